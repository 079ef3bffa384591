// Weak stand-ins for the handlers that chart windows install but whose
// drawing, view and scrolling these tests do not exercise; the real ones
// take their place wherever they are linked.
#include <cstdint>

#include "trace/display/chartwin.h"

#define KVN_WEAK __attribute__((weak))

KVN_WEAK int CHART_DrawWindow(WindowRecord&) { return 1; }
KVN_WEAK int CHART_UpdateCheck(WindowRecord&) { return 0; }
KVN_WEAK int CHART_ScrollHandler(WindowRecord&) { return 0; }
KVN_WEAK int CHART_StatusText(WindowRecord&) { return 0; }
KVN_WEAK int CHART_BtnZoomIn(std::uintptr_t) { return 1; }
KVN_WEAK int CHART_BtnZoomOut(std::uintptr_t) { return 1; }
KVN_WEAK int CHART_BtnZoomFull(std::uintptr_t) { return 1; }
KVN_WEAK int CHART_BtnValueZoomIn(std::uintptr_t) { return 1; }
KVN_WEAK int CHART_BtnValueZoomOut(std::uintptr_t) { return 1; }
KVN_WEAK int CHART_BtnValueZoomFull(std::uintptr_t) { return 1; }
