// Minimal for now: element windows are defined and opened, but their
// elements are neither laid out nor drawn yet.
#include "window/winelem.h"

#include "window/win.h"

int WIN_RefreshContent(WindowRecord&) { return 1; }
int WIN_ElementCommand(WindowRecord&, int) { return 0; }
int WIN_ElementBandHeight(const WindowRecord&) { return 0; }
