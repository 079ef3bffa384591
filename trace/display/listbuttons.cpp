// The command lines of the trace windows' toolbar buttons and menu entries.
//
// A button or menu entry does not act on the trace itself: it builds the
// command line a user could type (the method prefix of the window's trace,
// a sub-command, arguments, " /FILE" for a loaded trace, " /HT" for the HT
// view) and runs it as a command of the window, so that every click reaches
// the command history and error reporting and can be replayed by a script.
// The small handlers of the Find dialog's choices and the empty callbacks of
// the condition keywords live here too.
#include <cstdint>
#include <limits>
#include <string>

#include "core/host/fmt.h"
#include "core/wincmd.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "window/win.h"

namespace {

// ---- The window of the event --------------------------------------------------------------------

// The slot of a trace window (list, chart or View); null for other windows.
TraceSlot SlotOf(WindowRecord& window) {
  if (const ChartWindowState* chart = CHART_State(window)) return chart->traceSlot;
  if (const TraceWindowState* list = TRACE_ListState(window)) return list->slot;
  return TRACE_ViewSlot(window);
}

// The current window when it is a trace window, else the one of the last
// window event; null when neither shows a trace.
WindowRecord* TraceWindow() {
  WindowRecord* w = WIN_Current();
  if (!w || !SlotOf(*w)) w = WIN_LastEventWindow();
  return w && SlotOf(*w) ? w : nullptr;
}

// The list window of the event (popup entries act on its cursor record).
WindowRecord* ListWindow() {
  WindowRecord* w = WIN_Current();
  if (!w || !TRACE_ListState(*w)) w = WIN_LastEventWindow();
  return w && TRACE_ListState(*w) ? w : nullptr;
}

const TraceObject* ObjectOf(TraceSlot slot) { return slot ? *slot : nullptr; }

std::string Prefix(TraceSlot slot) { return TRACE_SlotMethodName(slot); }

std::string FileSuffix(const TraceObject* object) {
  return object && object->role == kTraceRoleFile ? " /FILE" : "";
}

// Bit 0 of the object's options marks the HT view.
std::string HtSuffix(const TraceObject* object) { return object && (object->options & 1u) ? " /HT" : ""; }

std::string RecordText(std::int32_t record) { return std::to_string(record) + "."; }

int Run(WindowRecord& window, const std::string& line) {
  WIN_SetCurrent(&window);
  return WIN_ExecWindowCommand(line.c_str());
}

// Runs the line built from the window's slot as a command of the trace
// window of the event; nothing without one.
template <typename Build>
int RunForWindow(Build build) {
  WindowRecord* w = TraceWindow();
  if (!w) return 0;
  return Run(*w, build(SlotOf(*w)));
}

// A line that names no trace, with the file suffix of the window's trace.
int RunWithFileSuffix(const char* command) {
  return RunForWindow([command](TraceSlot slot) { return command + FileSuffix(ObjectOf(slot)); });
}

// A method sub-command without arguments or suffixes.
int RunMethod(const char* command) {
  return RunForWindow([command](TraceSlot slot) { return Prefix(slot) + command; });
}

// The time of a record for Set Zero and Toggle Bookmark: the record's
// timestamp when it lies in the trace (*inTrace set), replaced by a given
// time that is set; unset otherwise.
std::int64_t RecordTime(TraceObject* object, std::int32_t record, std::int64_t given, bool* inTrace) {
  std::int64_t time = kTraceTimeUnset;
  *inTrace = false;
  if (object->firstCell && object->lastCell && object->readFn && record >= object->First() &&
      record <= object->Last()) {
    *inTrace = true;
    TraceRecord r;
    TRACE_ClearRecord(r);
    if (object->readFn(object, record, &r, kTraceReadAll) == 0) time = r.timestamp;
  }
  if (*inTrace && TRACE_TimeIsUnset(time)) return kTraceTimeUnset;
  if (!TRACE_TimeIsUnset(given)) time = given;
  return time;
}

// A time relative to the zero point of the displays (of live data, or of
// the files for a file object), in seconds with the full fraction.
std::string RelativeTime(const TraceObject* object, std::int64_t time) {
  const std::int64_t zero = TRACE_DisplayZeroTime(object);
  if (!TRACE_TimeIsUnset(zero)) time -= zero;
  char text[32];
  const int n = FMT_TimeFullPlain(text, time);
  return std::string(text, static_cast<std::size_t>(n));
}

// The cursor record of the list window of the event.
std::int32_t CursorRecord(WindowRecord& window) { return TRACE_ListState(window)->cursorRecord; }

}  // namespace

// ---- Toolbar buttons ----------------------------------------------------------------------------

int TRACE_BtnSetup(std::uintptr_t) {
  return RunForWindow([](TraceSlot slot) { return Prefix(slot); });
}

int TRACE_BtnInit(std::uintptr_t) { return RunMethod(".INIT"); }
int TRACE_BtnSnapshot(std::uintptr_t) { return RunMethod(".SNAPSHOT"); }
int TRACE_BtnArm(std::uintptr_t) { return RunMethod(".ARM"); }
int TRACE_BtnOff(std::uintptr_t) { return RunMethod(".OFF"); }

int TRACE_BtnName(std::uintptr_t) {
  return RunForWindow([](TraceSlot) { return std::string("NAME"); });
}

int TRACE_BtnCts(std::uintptr_t) {
  return RunForWindow([](TraceSlot) { return std::string("CTS"); });
}

int TRACE_BtnStatTree(std::uintptr_t) {
  return RunForWindow([](TraceSlot slot) { return Prefix(slot) + ".STAT.TREE" + FileSuffix(ObjectOf(slot)); });
}

int TRACE_BtnCtsStatTree(std::uintptr_t) { return RunWithFileSuffix("CTS.STAT.TREE"); }
int TRACE_BtnCtsChart(std::uintptr_t) { return RunWithFileSuffix("CTS.Chart"); }
// The blank after Func stays: the command takes its items from there.
int TRACE_BtnCtsChartFunc(std::uintptr_t) { return RunWithFileSuffix("CTS.Chart.Func "); }

int TRACE_BtnChart(std::uintptr_t) {
  WindowRecord* w = TraceWindow();
  if (!w) return 0;
  const TraceSlot slot = SlotOf(*w);
  const TraceWindowState* list = TRACE_ListState(*w);
  if (!list || !list->protocolList) return Run(*w, Prefix(slot) + ".Chart.sYmbol" + FileSuffix(ObjectOf(slot)));

  // A protocol list charts what its command listed: the arguments of the
  // command that opened it, without its options.
  const std::string& text = w->title;
  const std::size_t blank = text.find(' ');
  if (blank == std::string::npos) return 0;
  std::size_t start = blank;
  while (start < text.size() && text[start] == ' ') ++start;
  std::size_t end = text.find(" /", blank);
  if (end == std::string::npos) end = text.size();
  std::string arguments = start < end ? text.substr(start, end - start) : std::string();
  while (!arguments.empty() && arguments.back() == ' ') arguments.pop_back();
  return Run(*w, Prefix(slot) + ".PROTOcol.Chart " + arguments + FileSuffix(ObjectOf(slot)));
}

int TRACE_BtnChartZoomTrack(std::uintptr_t) {
  return RunForWindow([](TraceSlot slot) {
    return Prefix(slot) + ".Chart /ZoomTrack" + FileSuffix(ObjectOf(slot)) + " /Sort Window";
  });
}

int TRACE_BtnUndoRedo(std::uintptr_t value) {
  if (value > 1) return 0;
  WindowRecord* w = TraceWindow();
  if (!w) return 0;
  // The window follows the record that the undone or redone step selects.
  if (TraceWindowState* list = TRACE_ListState(*w); list && list->trackMode == 0) list->trackMode = 2;
  return Run(*w, value == 0 ? "R.UNDO" : "R.REDO");
}

// ---- Popup menu entries -------------------------------------------------------------------------

int TRACE_MenuSetRef(std::uintptr_t) {
  WindowRecord* w = ListWindow();
  if (!w) return 0;
  WIN_SetCurrent(w);
  return TRACE_SetRefCommand(CursorRecord(*w));
}

int TRACE_MenuSetZero(std::uintptr_t) {
  WindowRecord* w = ListWindow();
  if (!w) return 0;
  WIN_SetCurrent(w);
  const TracePointedRow& pointed = TRACE_PointedRow();
  const std::int32_t record = CursorRecord(*w);
  // The pointed row's time, which can lie between records.
  const std::int64_t time = pointed.record == record ? pointed.time : kTraceTimeUnset;
  return TRACE_SetZeroCommand(record, TRACE_ListState(*w)->Object(), time);
}

int TRACE_MenuToggleBookmark(std::uintptr_t) {
  WindowRecord* w = ListWindow();
  if (!w) return 0;
  WIN_SetCurrent(w);
  const TracePointedRow& pointed = TRACE_PointedRow();
  return TRACE_BookmarkCommand(pointed.position, TRACE_ListState(*w)->Object(), pointed.time);
}

int TRACE_BtnSetCts(std::uintptr_t) {
  WindowRecord* w = ListWindow();
  if (!w) return 0;
  const std::int32_t record = CursorRecord(*w);
  if (record == TRACE_UNSET) return 0;
  return Run(*w, "CTS.GOTO " + RecordText(record) + FileSuffix(TRACE_ListState(*w)->Object()));
}

int TRACE_MenuOpenAt(std::uintptr_t value) {
  static constexpr char kLetters[] = {'V', 'L', 'T'};
  if (value > 2) return 0;
  WindowRecord* w = ListWindow();
  if (!w) return 0;
  WIN_SetCurrent(w);
  return TRACE_OpenViewAt(CursorRecord(*w), kLetters[value]);
}

int TRACE_MenuStatMark(std::uintptr_t value) {
  WindowRecord* w = ListWindow();
  if (!w) return 0;
  WIN_SetCurrent(w);
  return TRACE_StatMarkCommand(CursorRecord(*w), static_cast<int>(value));
}

// ---- Record-based builders ----------------------------------------------------------------------

int TRACE_SetRefCommand(std::int32_t record) {
  if (record == TRACE_UNSET) return 0;
  return RunForWindow([record](TraceSlot slot) {
    const TraceObject* o = ObjectOf(slot);
    return Prefix(slot) + ".REF " + RecordText(record) + FileSuffix(o) + HtSuffix(o);
  });
}

int TRACE_OpenViewAt(std::int32_t record, char letter) {
  if (letter != 'V' && letter != 'L' && letter != 'T') return 0;
  if (record == TRACE_UNSET) return 0;
  return RunForWindow([record, letter](TraceSlot slot) {
    const TraceObject* o = ObjectOf(slot);
    std::string line = Prefix(slot) + "." + letter + " " + RecordText(record);
    if (letter != 'V') line += " ALL";
    return line + FileSuffix(o) + HtSuffix(o);
  });
}

int TRACE_StatMarkCommand(std::int32_t record, int value) {
  static constexpr const char* kCommands[] = {".STAT.I ", ".STAT.U ", ".STAT.FIRST ", ".STAT.LAST "};
  if (value < 0 || value > 3 || record == TRACE_UNSET) return 0;
  return RunForWindow([record, value](TraceSlot slot) {
    return Prefix(slot) + kCommands[value] + RecordText(record) + FileSuffix(ObjectOf(slot));
  });
}

int TRACE_SetZeroCommand(std::int32_t record, TraceObject* object, std::int64_t time) {
  if (!object) return 0;
  bool inTrace = false;
  const std::int64_t t = RecordTime(object, record, time, &inTrace);
  if (TRACE_TimeIsUnset(t)) return 0;
  const std::string line = "ZERO " + RelativeTime(object, t) + FileSuffix(object);
  if (WindowRecord* w = TraceWindow()) return Run(*w, line);
  return WIN_ExecWindowCommand(line.c_str());
}

int TRACE_BookmarkCommand(TracePosition position, TraceObject* object, std::int64_t time) {
  if (!object) return 0;
  WindowRecord* w = TraceWindow();
  if (!w) return 0;
  using Limits = std::numeric_limits<std::int32_t>;
  const std::int64_t record64 = position >> 16;
  const std::int32_t record = record64 < Limits::min() || record64 > Limits::max()
                                  ? TRACE_UNSET
                                  : static_cast<std::int32_t>(record64);
  bool inTrace = false;
  std::int64_t t = RecordTime(object, record, kTraceTimeUnset, &inTrace);
  if (!TRACE_TimeIsUnset(time)) t = time;
  std::string line = Prefix(SlotOf(*w)) + ".BM , ";
  if (position != kTracePositionNone) line += TRACE_FormatPosition(position) + " ";
  if (!TRACE_TimeIsUnset(t)) line += RelativeTime(object, t);
  return Run(*w, line + FileSuffix(object));
}

// ---- Condition keywords -------------------------------------------------------------------------

int TRACE_FindKeywordStub(const TraceRecord&, const ListItem&, const ListItem&, TraceObject*, std::int32_t) {
  return 0;
}
int TRACE_FindKeywordStub(ListItem&, const ListItem&) { return 0; }

// ---- Find dialog choices ------------------------------------------------------------------------

TraceFindDialogState& TRACE_FindDialog() {
  static TraceFindDialogState state;
  return state;
}

namespace {
// A radio handler over a field of the dialog: a text sets the field to the
// value; without one, 1 when the field holds the value.
int RadioField(int& field, int value, const char* text) {
  if (text) {
    field = value;
    return 0;
  }
  return field == value ? 1 : 0;
}
}  // namespace

int TRACE_FindDialogPageRadio(int value, const char* text) {
  return RadioField(TRACE_FindDialog().kind, value, text);
}

int TRACE_FindDialogRadio2(int value, const char* text) {
  return RadioField(TRACE_FindDialog().direction, value, text);
}

std::uint32_t TRACE_FindDialogPageMask() {
  const int kind = TRACE_FindDialog().kind;
  // The page of the kind, and the elements every page shows.
  const std::uint32_t page = kind >= 0 && kind < 28 ? 4u << kind : 0u;
  return page | 3u;
}

int TRACE_FindDialogHasInput() {
  const TraceFindDialogState& d = TRACE_FindDialog();
  switch (d.kind) {
    case 0: return d.expression.empty() ? 0 : 1;
    case 1: return d.address.empty() && d.data.empty() && d.cycle.empty() ? 0 : 1;
    case 2: return d.group.empty() ? 0 : 1;
    case 3: return 1;
    case 4: return d.signal.empty() ? 0 : 1;
    default: return 0;
  }
}
