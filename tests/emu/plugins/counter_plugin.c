/* A counter device for the simulator, built against the public plug-in
 * header alone.  Loaded as
 *   SIM.LOAD counterplugin.so <address> [<start> [<step>]]
 * it answers reads of the word at <address> (bus 0, <address> to
 * <address> + 3) with <start> (default 0), then <start> + <step> (default 1),
 * and so on: each read the next value of the sequence.  Writes go to
 * memory.  The model name is "counter <address>" (hex); when it is
 * unloaded it prints "counter <address> unloaded after <reads> reads"
 * through SIMUL_Printf. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "simulapi.h"

typedef struct Counter {
  uint32_t address;
  uint32_t value;
  uint32_t step;
  uint32_t reads;
} Counter;

static void Print(SimulApiTable* h, const char* format, ...) {
  va_list args;
  va_start(args, format);
  h->SIMUL_Printf(h, format, args);
  va_end(args);
}

static int OnRead(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  Counter* self = (Counter*)user;
  (void)h;
  r->bus.data = self->value;
  self->value += self->step;
  ++self->reads;
  return 1;
}

static int OnExit(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  const Counter* self = (const Counter*)user;
  (void)r;
  Print(h, "counter %x unloaded after %u reads", (unsigned)self->address, (unsigned)self->reads);
  return 0;
}

int SIMUL_Interface(SimulApiTable* h, SimulCallbackStruct* r) {
  const SimulArguments* a = &r->arguments;
  Counter* self;
  uint32_t last;
  if (a->count < 2) return 0;
  self = (Counter*)h->SIMUL_Alloc(h, (int)sizeof(Counter));
  if (!self) return 0;
  self->address = a->a[1];
  self->value = a->count > 2 ? a->a[2] : 0;
  self->step = a->count > 3 ? a->a[3] : 1;
  self->reads = 0;
  last = self->address + 3;
  h->SIMUL_RegisterBusReadCallback(h, &OnRead, self, 0, &self->address, &last, 4);
  h->SIMUL_RegisterExitCallback(h, &OnExit, self);
  snprintf(a->modelName, 256, "counter %x", (unsigned)self->address);
  return 1;
}
