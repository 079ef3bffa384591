/* A simulator plug-in for the tests, built against the public plug-in
 * header alone.  Each load is one instance with its own state (a block from
 * SIMUL_Alloc given to its callbacks as user data); it reports through
 * SIMUL_Printf what it was given:
 *   at the load:   "init <model> count=<n> a=<table A> i=<table I> t<n-1>=<last argument text>"
 *   on a command:  "command <model> <argument text>"; it takes the command
 *                  (returns 1) when its model name begins with "take"
 *   at its exit:   "exit <model>"
 *   from terminal 3: "terminal <model> <value>", and it answers value + 1
 * The model name is the first load argument without its quotation marks,
 * "plain" without arguments.  A command "long" prints a text of 6000
 * characters, "warn" warns through SIMUL_Warning, "tick <n>" starts its
 * timer every n cycles of clock 0, and "ticks" stops it and prints
 * "ticks <count> last <time of the last> now <time>".
 * Loaded with the model "probe" and a file name (a string) it calls, during
 * its initialisation, the services that are refused there and prints
 *   "probe <WriteMemory> <SetPort> <GetPort> <seek origin 3> <seek end>"
 * after writing the line "first line" into that file (created), which it
 * keeps open until it is unloaded.
 * Loaded with the model "port" and a port number it watches that port's bit
 * and prints "port <n> new=<value> old=<value>" at each change; it answers
 * -5 for port 9, else 0.
 * Built with SIM_PLUGIN_REFUSE it registers its callbacks and returns 2;
 * with SIM_PLUGIN_NO_ENTRY it has no entry. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "simulapi.h"

#ifndef SIM_PLUGIN_NO_ENTRY
typedef struct Instance {
  char model[64];
  int port;
  SimulCallback* timer;
  unsigned ticks;
  uint64_t lastTick;
} Instance;

static void Print(SimulApiTable* h, const char* format, ...) {
  va_list args;
  va_start(args, format);
  h->SIMUL_Printf(h, format, args);
  va_end(args);
}

static void Warn(SimulApiTable* h, const char* format, ...) {
  va_list args;
  va_start(args, format);
  h->SIMUL_Warning(h, format, args);
  va_end(args);
}

static int OnTimer(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  Instance* self = (Instance*)user;
  (void)h;
  ++self->ticks;
  self->lastTick = r->time;
  return 0;
}

static int OnCommand(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  Instance* self = (Instance*)user;
  const SimulArguments* a = &r->arguments;
  if (strcmp(a->texts[0], "tick") == 0 && a->count > 1) {
    /* Every a[1] cycles of clock 0 from now. */
    const uint64_t cycles = a->c[1];
    h->SIMUL_StartTimer(h, self->timer, SIMUL_TIMER_PERIODIC | SIMUL_TIMER_CYCLES, &cycles);
    return 1;
  }
  if (strcmp(a->texts[0], "ticks") == 0) {
    uint64_t now = 0;
    h->SIMUL_GetTime(h, &now);
    h->SIMUL_StopTimer(h, self->timer);
    Print(h, "ticks %u last %llu now %llu", self->ticks, (unsigned long long)self->lastTick,
          (unsigned long long)now);
    return 1;
  }
  if (strcmp(a->texts[0], "long") == 0) {
    static char text[6001];
    memset(text, 'x', sizeof text - 1);
    Print(h, "%s%s", text, text);
    return 1;
  }
  if (strcmp(a->texts[0], "warn") == 0) {
    Warn(h, "%s warns", self->model);
    return 1;
  }
  Print(h, "command %s %s", self->model, a->text);
  return strncmp(self->model, "take", 4) == 0;
}

static int OnTerminal(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  Print(h, "terminal %s %u", ((const Instance*)user)->model, (unsigned)r->terminal.value);
  return (int)r->terminal.value + 1;
}

static int OnPort(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  const Instance* self = (const Instance*)user;
  Print(h, "port %d new=%u old=%u", self->port, (unsigned)r->port.newValue, (unsigned)r->port.oldValue);
  return self->port == 9 ? -5 : 0;
}

static int OnExit(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  (void)r;
  Print(h, "exit %s", ((const Instance*)user)->model);
  return 0;
}

int SIMUL_Interface(SimulApiTable* h, SimulCallbackStruct* r) {
  const SimulArguments* a = &r->arguments;
  Instance* self = (Instance*)h->SIMUL_Alloc(h, (int)sizeof(Instance));
  char tableA[128] = "";
  char tableI[128] = "";
  uint32_t n;
  if (!self) return 0;
  if (a->count > 1) {
    const char* m = a->texts[1];
    size_t length;
    if (*m == '"') ++m;
    length = strcspn(m, "\"");
    if (length >= sizeof self->model) length = sizeof self->model - 1;
    memcpy(self->model, m, length);
  } else {
    strcpy(self->model, "plain");
  }
  snprintf(a->modelName, 256, "%s", self->model);
  for (n = 0; n < a->count && n < 8; ++n) {
    size_t at = strlen(tableA);
    snprintf(tableA + at, sizeof tableA - at, "%s%x", n ? "," : "", (unsigned)a->a[n]);
    at = strlen(tableI);
    snprintf(tableI + at, sizeof tableI - at, "%s%x", n ? "," : "", (unsigned)a->i[n]);
  }
  if (strcmp(self->model, "probe") == 0 && a->count > 2) {
    const uint32_t address = 0x100;
    const uint32_t value = 1;
    uint32_t port = 0;
    char name[256];
    const char* quoted = a->texts[2];
    size_t length = strlen(quoted);
    SimulFile* file;
    int written;
    if (length < 2 || length - 2 >= sizeof name) return 0;
    memcpy(name, quoted + 1, length - 2); /* without the quotation marks */
    name[length - 2] = '\0';
    file = h->SIMUL_OpenFile(h, name, 0x10);
    written = h->SIMUL_WriteLineFile(h, file, "first line");
    Print(h, "probe %d %d %d %d %d", h->SIMUL_WriteMemory(h, 0, &address, 32, 0, &value),
          h->SIMUL_SetPort(h, 0, 1, &value), h->SIMUL_GetPort(h, 0, 1, &port), h->SIMUL_SeekFile(h, file, 0, 3),
          written < 0 ? -1 : h->SIMUL_SeekFile(h, file, 0, 2));
  }
  if (strcmp(self->model, "port") == 0 && a->count > 2) {
    self->port = (int)a->a[2];
    h->SIMUL_RegisterPortChangeCallback(h, &OnPort, self, self->port, 1, 4);
  }
  h->SIMUL_RegisterExitCallback(h, &OnExit, self);
  h->SIMUL_RegisterCommandCallback(h, &OnCommand, self, 4);
  h->SIMUL_RegisterTerminalCallback(h, &OnTerminal, self, 3);
  self->timer = h->SIMUL_RegisterTimerCallback(h, &OnTimer, self);
#ifdef SIM_PLUGIN_REFUSE
  return 2;
#else
  Print(h, "init %s count=%u a=%s i=%s t%u=%s", self->model, (unsigned)a->count, tableA, tableI,
        (unsigned)(a->count - 1), a->texts[a->count - 1]);
  return 1;
#endif
}
#else
/* Something else than the entry. */
int SIMUL_Other(void) { return 0; }
#endif
