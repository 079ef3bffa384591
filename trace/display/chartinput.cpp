// Keys and the pointer in chart windows.
#include "trace/display/chartwin.h"

int CHART_HandleEvent(WindowRecord&, int) { return 0; }

int CHART_CancelSelection(WindowRecord&) { return 1; }
