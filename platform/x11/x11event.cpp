// The event pump of the display back end and the orderly end of the program.
#include "platform/x11/x11.h"

#include <unistd.h>

#include "core/state.h"
#include "platform/x11/x11console.h"

namespace {

struct EventState {
  unsigned long waitTimer = 0;  // the pending wait timer, 0 when none
};

EventState g;

void Reset() { g = EventState{}; }
KvnResetRegistration g_reset(&Reset);

}  // namespace

// Minimal until the event pump exists: without a started toolkit every
// operation gives its empty result, and a wait returns its time-out unchanged.
int X11_WaitEvent(int, std::uint32_t ms) { return static_cast<int>(ms); }
void X11_DrainEvents() {}
void X11_FlushPendingInput() {}
void X11_CancelTimer() {}
int X11_EventsPending() { return 0; }
void X11_WaitTimerExpired() { g.waitTimer = 0; }

void OS_ShutdownAndExit() {
  X11_DrainEvents();
  DRV_ShutdownAll(0);
  OS_Exit(0);
}

int OS_PhysMemoryLoad() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long available = sysconf(_SC_AVPHYS_PAGES);
  if (pages <= 0 || available < 0) return 0;
  return static_cast<int>((pages - available) * 1000 / pages);
}
