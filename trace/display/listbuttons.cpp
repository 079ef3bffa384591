// The command lines of the trace windows' toolbar buttons and menu entries.
#include "trace/display/tracesearch.h"

int TRACE_BtnSetup(std::uintptr_t) { return 0; }
int TRACE_BtnInit(std::uintptr_t) { return 0; }
int TRACE_BtnSnapshot(std::uintptr_t) { return 0; }
int TRACE_BtnArm(std::uintptr_t) { return 0; }
int TRACE_BtnOff(std::uintptr_t) { return 0; }
int TRACE_BtnName(std::uintptr_t) { return 0; }
int TRACE_BtnCts(std::uintptr_t) { return 0; }
int TRACE_BtnStatTree(std::uintptr_t) { return 0; }
int TRACE_BtnCtsStatTree(std::uintptr_t) { return 0; }
int TRACE_BtnCtsChart(std::uintptr_t) { return 0; }
int TRACE_BtnCtsChartFunc(std::uintptr_t) { return 0; }
int TRACE_BtnChart(std::uintptr_t) { return 0; }
int TRACE_BtnChartZoomTrack(std::uintptr_t) { return 0; }
int TRACE_BtnUndoRedo(std::uintptr_t) { return 0; }
int TRACE_MenuSetRef(std::uintptr_t) { return 0; }
int TRACE_MenuSetZero(std::uintptr_t) { return 0; }
int TRACE_MenuToggleBookmark(std::uintptr_t) { return 0; }
int TRACE_BtnSetCts(std::uintptr_t) { return 0; }
int TRACE_MenuOpenAt(std::uintptr_t) { return 0; }
int TRACE_MenuStatMark(std::uintptr_t) { return 0; }
int TRACE_SetRefCommand(std::int32_t) { return 0; }
int TRACE_SetZeroCommand(std::int32_t, TraceObject*, std::int64_t) { return 0; }
int TRACE_BookmarkCommand(TracePosition, TraceObject*, std::int64_t) { return 0; }
int TRACE_FindKeywordStub() { return 0; }
TraceFindDialogState& TRACE_FindDialog() {
  static TraceFindDialogState state;
  return state;
}
int TRACE_FindDialogPageRadio(int, const char*) { return 0; }
int TRACE_FindDialogRadio2(int, const char*) { return 0; }
std::uint32_t TRACE_FindDialogPageMask() { return 3; }
int TRACE_FindDialogHasInput() { return 0; }
