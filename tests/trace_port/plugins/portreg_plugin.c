/* A register that drives simulated ports, as a plug-in author would write it
 * against the public plug-in header alone.
 *   SIM.LOAD portregplugin.so <address> <port> <width>
 * A 32-bit write of the register at <address> (bus 0) sets the <width> ports
 * from <port> on to the bits of the value written (bit i to port <port> + i)
 * and prints through SIMUL_Printf
 *   "portreg <value> <time>"
 * with the value in hex and the time of the write in ps (decimal).  A read
 * gives the value written last. */
#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include "simulapi.h"

typedef struct Register {
  uint32_t address;
  int port;
  int width;
  uint32_t value;
} Register;

static void Print(SimulApiTable* h, const char* format, ...) {
  va_list args;
  va_start(args, format);
  h->SIMUL_Printf(h, format, args);
  va_end(args);
}

static int OnRead(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  (void)h;
  r->bus.data = ((const Register*)user)->value;
  return 1;
}

static int OnWrite(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  Register* self = (Register*)user;
  self->value = r->bus.data;
  h->SIMUL_SetPort(h, self->port, self->width, &self->value);
  Print(h, "portreg %x %llu", (unsigned)self->value, (unsigned long long)r->time);
  return 1;
}

int SIMUL_Interface(SimulApiTable* h, SimulCallbackStruct* r) {
  const SimulArguments* a = &r->arguments;
  Register* self;
  uint32_t last;
  if (a->count < 4 || a->c[3] == 0 || a->c[3] > 32) return 0;
  self = (Register*)h->SIMUL_Alloc(h, (int)sizeof(Register));
  if (!self) return 0;
  memset(self, 0, sizeof *self);
  self->address = a->a[1];
  self->port = (int)a->c[2];
  self->width = (int)a->c[3];
  last = self->address + 3;
  h->SIMUL_RegisterBusReadCallback(h, &OnRead, self, 0, &self->address, &last, 4);
  h->SIMUL_RegisterBusWriteCallback(h, &OnWrite, self, 0, &self->address, &last, 4);
  strcpy(a->modelName, "portreg");
  return 1;
}
