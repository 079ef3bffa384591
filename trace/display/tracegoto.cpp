// The "Trace Goto" dialog.
#include "trace/display/tracesearch.h"

void TRACE_OpenGotoDialog(WindowRecord&) {}
void TRACE_DialogClosed(WindowRecord&) {}
int TRACE_BtnGoto(std::uintptr_t) { return 0; }
