/* A simulator plug-in for the tests of the bus map, built against the
 * public plug-in header alone.  Loaded as
 *   SIM.LOAD busplugin.so "<mode>" <bus> <first>--<last> [<result> [<clocks>]]
 * it registers, for the range of the bus, a read callback (mode "read"), a
 * write callback ("write"), both ("both"), or both as wide callbacks
 * ("wide").  Each call prints through SIMUL_Printf
 *   "read <address> <width> <cycle> <clocks> <time>" or
 *   "write <address> <data> <width> <cycle> <clocks> <time>"
 * (numbers in hex, width in bits, clocks as given to the callback, time in
 * ps) and returns <result> (default 1); a read answers the data
 * 0xD0000000 + the address's low 16 bits.  With <clocks> it answers that
 * many cycles for the access.
 * Loaded as
 *   SIM.LOAD busplugin.so "port" <port> <width> [<result>]
 * it watches width bits from the port on and prints at each change
 *   "port <port> new=<bits after> old=<bits before>" (hex),
 * returning <result> (default 0). */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "simulapi.h"

typedef struct Instance {
  int port;
  int result;
  int setClocks;
  uint32_t clocks;
} Instance;

static void Print(SimulApiTable* h, const char* format, ...) {
  va_list args;
  va_start(args, format);
  h->SIMUL_Printf(h, format, args);
  va_end(args);
}

static int OnRead(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  const Instance* self = (const Instance*)user;
  Print(h, "read %x %u %u %u %llx", (unsigned)r->bus.address, (unsigned)r->bus.width, (unsigned)r->bus.cycle,
        (unsigned)r->bus.clocks, (unsigned long long)r->time);
  r->bus.data = 0xD0000000u + (r->bus.address & 0xFFFFu);
  if (self->setClocks) r->bus.clocks = self->clocks;
  return self->result;
}

static int OnWrite(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  const Instance* self = (const Instance*)user;
  Print(h, "write %x %x %u %u %u %llx", (unsigned)r->bus.address, (unsigned)r->bus.data, (unsigned)r->bus.width,
        (unsigned)r->bus.cycle, (unsigned)r->bus.clocks, (unsigned long long)r->time);
  if (self->setClocks) r->bus.clocks = self->clocks;
  return self->result;
}

static int OnReadWide(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  const Instance* self = (const Instance*)user;
  Print(h, "read %x %u %u %u %llx", (unsigned)r->busWide.address, (unsigned)r->busWide.width,
        (unsigned)r->busWide.cycle, (unsigned)r->busWide.clocks, (unsigned long long)r->time);
  r->busWide.data = 0xD0000000u + (r->busWide.address & 0xFFFFu);
  if (self->setClocks) r->busWide.clocks = self->clocks;
  return self->result;
}

static int OnWriteWide(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  const Instance* self = (const Instance*)user;
  Print(h, "write %x %x %u %u %u %llx", (unsigned)r->busWide.address, (unsigned)r->busWide.data,
        (unsigned)r->busWide.width, (unsigned)r->busWide.cycle, (unsigned)r->busWide.clocks,
        (unsigned long long)r->time);
  if (self->setClocks) r->busWide.clocks = self->clocks;
  return self->result;
}

static int OnPort(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  const Instance* self = (const Instance*)user;
  Print(h, "port %d new=%llx old=%llx", self->port, (unsigned long long)r->portWide.newValue,
        (unsigned long long)r->portWide.oldValue);
  return self->result;
}

int SIMUL_Interface(SimulApiTable* h, SimulCallbackStruct* r) {
  const SimulArguments* a = &r->arguments;
  Instance* self;
  const char* mode;
  int bus;
  uint32_t first, last;
  if (a->count < 4) return 0;
  self = (Instance*)h->SIMUL_Alloc(h, (int)sizeof(Instance));
  if (!self) return 0;
  mode = a->texts[1];
  if (strstr(mode, "port")) {
    self->port = (int)a->a[2];
    self->result = a->count > 4 ? (int)a->a[4] : 0;
    h->SIMUL_RegisterPortChangeCallback(h, &OnPort, self, self->port, (int)a->a[3], 8);
    snprintf(a->modelName, 256, "port");
    return 1;
  }
  bus = (int)a->a[2];
  first = a->a[3];
  last = a->i[3];
  self->result = a->count > 4 ? (int)a->a[4] : 1;
  self->setClocks = a->count > 5;
  self->clocks = a->count > 5 ? a->a[5] : 0;
  if (strstr(mode, "wide")) {
    h->SIMUL_RegisterBusReadCallback(h, &OnReadWide, self, bus, &first, &last, 8);
    h->SIMUL_RegisterBusWriteCallback(h, &OnWriteWide, self, bus, &first, &last, 8);
  } else {
    if (strstr(mode, "read") || strstr(mode, "both"))
      h->SIMUL_RegisterBusReadCallback(h, &OnRead, self, bus, &first, &last, 4);
    if (strstr(mode, "write") || strstr(mode, "both"))
      h->SIMUL_RegisterBusWriteCallback(h, &OnWrite, self, bus, &first, &last, 4);
  }
  snprintf(a->modelName, 256, "bus");
  return 1;
}
