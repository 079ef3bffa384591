// GOTO, REF, the statistic bounds and the record View window.
#include <algorithm>

#include "trace/display/chartwin.h"
#include "trace/display/tracesearch.h"
#include "trace/methods/anasettings.h"
#include "core/message.h"
#include "window/win.h"

std::int32_t TRACE_SeekRecord(TraceObject* object, std::int32_t record) {
  if (!CHART_HoldsRecords(object)) return TRACE_UNSET;
  record = std::clamp(record, object->First(), object->Last());
  if (object->wantedCell) *object->wantedCell = record;
  ANA_MarkDisplays();
  return record;
}

std::int32_t TRACE_ParseRecordArg() { return TRACE_UNSET; }
int TRACE_CmdGoto(std::uintptr_t) { WIN_Error("##cbf_lockcomm"); }
int TRACE_CmdRef(std::uintptr_t) { WIN_Error("##cbf_lockcomm"); }
int TRACE_CmdStatBound(std::uintptr_t) { WIN_Error("##cbf_lockcomm"); }
int TRACE_CmdView(std::uintptr_t) { WIN_Error("##cbf_lockcomm"); }
int TRACE_ViewPrev(std::uintptr_t) { return 0; }
int TRACE_ViewNext(std::uintptr_t) { return 0; }
