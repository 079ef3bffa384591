// ComPare.
#include "trace/display/tracesearch.h"
#include "core/message.h"
#include "window/win.h"

int TRACE_CmdCompare(std::uintptr_t) { WIN_Error("##cbf_lockcomm"); }
void TRACE_CompareStep() {}
int TRACE_OptTolerance(std::uintptr_t) { return 1; }
