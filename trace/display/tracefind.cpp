// Find, FindChange and FindAll.
#include "trace/display/tracesearch.h"
#include "core/message.h"
#include "window/win.h"

int TRACE_CmdFind(std::uintptr_t) { WIN_Error("##cbf_lockcomm"); }
int TRACE_CmdFindChange(std::uintptr_t) { WIN_Error("##cbf_lockcomm"); }
int TRACE_CmdFindAll(std::uintptr_t) { WIN_Error("##cbf_lockcomm"); }
void TRACE_SetupFind(bool) {}
std::int32_t TRACE_SearchStep(TraceObject*) { return TRACE_UNSET; }
void TRACE_FreeSearch() {}
int TRACE_ScanFindAll(FindAllScan&, std::int32_t*, std::int32_t*) { return 0; }
FindAllScan* TRACE_FindAllScanOf(WindowRecord&) { return nullptr; }
