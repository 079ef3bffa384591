/* A UART and a periodic timer on the simulated core's bus, as a plug-in
 * author would write them against the public plug-in header alone.
 *   SIM.LOAD uartplugin.so <base> <period> [<size>]
 * Registers at base (bus 0, 32-bit registers; the callbacks answer <size>
 * bytes from base on, 16 by default, the rest reading 0):
 *   base + 0  data:    a write sends the low byte; a read gives 0
 *   base + 4  status:  bit 0 ready to send (always set)
 *   base + 8  timer:   a write acknowledges the timer interrupt
 *   base + 12 count:   a read gives the number of timer expiries
 * The timer expires every <period> cycles of clock 0 from the load on and
 * raises interrupt request 1 (CPU pin -3) until it is acknowledged.  Sent
 * characters are printed through SIMUL_Printf a line at a time as
 * "uart: <line>".  The command "SIM uart" prints
 *   "uart ticks=<expiries> start=<time of the load> now=<time> period=<ps>". */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "simulapi.h"

typedef struct Uart {
  uint32_t base;
  uint64_t period; /* cycles of clock 0 */
  uint64_t start;  /* ps */
  uint32_t ticks;
  SimulCallback* timer;
  char line[128];
  unsigned length;
} Uart;

static void Print(SimulApiTable* h, const char* format, ...) {
  va_list args;
  va_start(args, format);
  h->SIMUL_Printf(h, format, args);
  va_end(args);
}

static void Flush(SimulApiTable* h, Uart* u) {
  if (u->length == 0) return;
  u->line[u->length] = '\0';
  Print(h, "uart: %s", u->line);
  u->length = 0;
}

static int OnRead(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  Uart* u = (Uart*)user;
  (void)h;
  switch (r->bus.address - u->base) {
    case 4: r->bus.data = 1; break;
    case 12: r->bus.data = u->ticks; break;
    default: r->bus.data = 0; break;
  }
  return 1;
}

static int OnWrite(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  Uart* u = (Uart*)user;
  const uint32_t zero = 0;
  switch (r->bus.address - u->base) {
    case 0: {
      const char c = (char)(r->bus.data & 0xFF);
      if (c == '\n' || u->length + 1 >= sizeof u->line) Flush(h, u);
      if (c != '\n') u->line[u->length++] = c;
      break;
    }
    case 8: h->SIMUL_SetPort(h, -3, 1, &zero); break;
    default: break;
  }
  return 1;
}

static int OnTimer(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  Uart* u = (Uart*)user;
  const uint32_t one = 1;
  (void)r;
  ++u->ticks;
  h->SIMUL_SetPort(h, -3, 1, &one);
  return 0;
}

static int OnCommand(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  Uart* u = (Uart*)user;
  uint64_t now = 0, period = 0;
  if (strcmp(r->arguments.texts[0], "uart") != 0) return 0;
  h->SIMUL_GetTime(h, &now);
  h->SIMUL_GetClockPeriod(h, 0, &period);
  Print(h, "uart ticks=%u start=%llu now=%llu period=%llu", (unsigned)u->ticks, (unsigned long long)u->start,
        (unsigned long long)now, (unsigned long long)(period * u->period));
  return 1;
}

static int OnBreak(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  (void)r;
  Flush(h, (Uart*)user);
  return 0;
}

static int OnReset(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  Uart* u = (Uart*)user;
  (void)r;
  u->ticks = 0;
  h->SIMUL_GetTime(h, &u->start);
  h->SIMUL_StartTimer(h, u->timer, SIMUL_TIMER_PERIODIC | SIMUL_TIMER_CYCLES, &u->period);
  return 0;
}

int SIMUL_Interface(SimulApiTable* h, SimulCallbackStruct* r) {
  const SimulArguments* a = &r->arguments;
  Uart* u;
  uint32_t last;
  if (a->count < 3 || a->c[2] == 0) return 0;
  u = (Uart*)h->SIMUL_Alloc(h, (int)sizeof(Uart));
  if (!u) return 0;
  memset(u, 0, sizeof *u);
  u->base = a->a[1];
  u->period = a->c[2];
  last = u->base + (a->count > 3 && a->a[3] > 0 ? a->a[3] - 1 : 15);
  h->SIMUL_RegisterBusReadCallback(h, &OnRead, u, 0, &u->base, &last, 4);
  h->SIMUL_RegisterBusWriteCallback(h, &OnWrite, u, 0, &u->base, &last, 4);
  h->SIMUL_RegisterCommandCallback(h, &OnCommand, u, 4);
  h->SIMUL_RegisterBreakCallback(h, &OnBreak, u);
  h->SIMUL_RegisterResetCallback(h, &OnReset, u);
  u->timer = h->SIMUL_RegisterTimerCallback(h, &OnTimer, u);
  h->SIMUL_GetTime(h, &u->start);
  /* Timers may be started only once the plug-in is loaded: its first
   * expiry is one period after the load. */
  h->SIMUL_StartTimer(h, u->timer, SIMUL_TIMER_PERIODIC | SIMUL_TIMER_CYCLES, &u->period);
  snprintf(a->modelName, 256, "uart");
  return 1;
}
