// Command lines of the trace windows' menu entries that act on one record:
// each is built from the window's method prefix and run as a command of the
// window, so that a click is also a command that scripts can give.
#include <cstdint>
#include <string>

#include "core/wincmd.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "window/win.h"

namespace {

// The slot of a trace window (list, chart or View); null for other windows.
TraceSlot SlotOf(WindowRecord& window) {
  if (const ChartWindowState* chart = CHART_State(window)) return chart->traceSlot;
  if (const TraceWindowState* list = TRACE_ListState(window)) return list->slot;
  if (const TraceViewState* view = TRACE_ViewState(window)) return view->slot;
  return nullptr;
}

// The current window when it is a trace window, else the one of the last
// window event.
WindowRecord* TraceWindow() {
  WindowRecord* w = WIN_Current();
  if (!w || !SlotOf(*w)) w = WIN_LastEventWindow();
  return w && SlotOf(*w) ? w : nullptr;
}

std::string FileSuffix(TraceSlot slot) {
  const TraceObject* o = slot ? *slot : nullptr;
  return o && o->role == kTraceRoleFile ? " /FILE" : "";
}

std::string HtSuffix(TraceSlot slot) { return slot == &TRACE_HtObject ? " /HT" : ""; }

std::string RecordText(std::int32_t record) { return std::to_string(record) + "."; }

int Run(WindowRecord& window, const std::string& line) {
  WIN_SetCurrent(&window);
  return WIN_ExecWindowCommand(line.c_str());
}

}  // namespace

int TRACE_OpenViewAt(std::int32_t record, char letter) {
  if (letter != 'V' && letter != 'L' && letter != 'T') return 0;
  WindowRecord* w = TraceWindow();
  if (!w) return 0;
  const TraceSlot slot = SlotOf(*w);
  std::string line = TRACE_SlotMethodName(slot) + "." + letter + " " + RecordText(record);
  if (letter != 'V') line += " ALL";
  return Run(*w, line + FileSuffix(slot) + HtSuffix(slot));
}

int TRACE_StatMarkCommand(std::int32_t record, int value) {
  static constexpr const char* kCommands[] = {".STAT.I ", ".STAT.U ", ".STAT.FIRST ", ".STAT.LAST "};
  if (value < 0 || value > 3) return 0;
  WindowRecord* w = TraceWindow();
  if (!w) return 0;
  const TraceSlot slot = SlotOf(*w);
  return Run(*w, TRACE_SlotMethodName(slot) + kCommands[value] + RecordText(record) + FileSuffix(slot));
}
