/* A simulator plug-in for the tests, built against the public plug-in
 * header alone: a periodic timer that toggles interrupt request 1 (CPU pin
 * -3) at each expiry.  Load argument: the period in cycles of clock 0
 * (default 50); the timer starts at the load. */
#include <stdint.h>

#include "simulapi.h"

typedef struct Line {
  SimulCallback* timer;
  uint32_t level;
} Line;

static int OnTimer(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  Line* self = (Line*)user;
  (void)r;
  self->level ^= 1u;
  return h->SIMUL_SetPort(h, -3, 1, &self->level) < 0 ? -1 : 0;
}

int SIMUL_Interface(SimulApiTable* h, SimulCallbackStruct* r) {
  const SimulArguments* a = &r->arguments;
  Line* self = (Line*)h->SIMUL_Alloc(h, (int)sizeof(Line));
  uint64_t cycles = 50;
  if (!self) return 0;
  if (a->count > 1 && a->a[1] != 0) cycles = a->a[1];
  self->timer = h->SIMUL_RegisterTimerCallback(h, &OnTimer, self);
  h->SIMUL_StartTimer(h, self->timer, SIMUL_TIMER_PERIODIC | SIMUL_TIMER_CYCLES, &cycles);
  return 1;
}
