// Minimal for now: windows, the command line and their events come with the
// window system; until then no event is taken on arrival or dispatched here,
// and the main loop handles every word itself.
#include "core/ui.h"

int WIN_HandleWindowEvent(int position) {
  (void)position;
  return 0;
}

int WIN_DispatchUiEvent() { return 0; }
