// Minimal for now: windows, the command line and their events come with the
// window system; until then no event is taken on arrival, and a window or
// command-line event is only taken off the queue with its argument words
// (so that none of them is read as input of its own).
#include "core/ui.h"

#include <algorithm>

#include "window/wininput.h"

int WIN_HandleWindowEvent(int position) {
  (void)position;
  return 0;
}

int WIN_DispatchUiEvent() {
  std::uint16_t w = SYS_CurrentInputWord();
  if (w < kInputEventFirst || w > kInputEventLast) return 0;
  // Events of every window, known or not, are ignored with their arguments.
  WIN_ConsumeInput(std::max(SYS_EventWords(1) - 1, 0));
  return 1;
}
