// The task-state statistic: its walk over the records and its window.
#include "trace/stat/stattaskstate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "rtos/tasktrace.h"
#include "trace/display/listwin.h"
#include "trace/group.h"
#include "trace/nesting.h"
#include "trace/stat/statbuttons.h"
#include "trace/stat/statcolumn.h"
#include "trace/stat/statconfig.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statitemwin.h"
#include "trace/stat/statservice.h"
#include "trace/stat/statsort.h"
#include "trace/stat/statstatus.h"
#include "trace/stat/stattask.h"
#include "trace/stat/statwindow.h"
#include "window/windef.h"
#include "window/win.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Walks the trace records in short slices, books the time that tasks spend in their states, and
// shows the result in a window. The command parses columns and options and opens the window; the
// walk itself runs from the draw handler, which hands STAT_TaskStateEngine to the common window
// driver and then draws from the same StatContext. Between slices that context keeps the record to
// resume at, the task records, the running task and the packed state table, so a later redraw
// continues where the last one stopped. Running times are published into the entries whenever a
// slice ends, which lets a partial result be shown.
constexpr std::uint32_t kSliceMs = 100;
constexpr std::int32_t kClockEvery = 100;
constexpr std::uint32_t kFlagDataAccess = 0x1;
constexpr std::int32_t kStateTaskOverflow = 4;
constexpr std::uint32_t kLastState = kStatTaskSuspended;

// ---- The walk --------------------------------------------------------------------------------------

// A time of the walk in the context's time base; false when it cannot be
// converted.
bool Convert(StatContext& c, std::int32_t record, std::int64_t* time) {
  // An unset time passes through as a success, so callers still have to test for it themselves.
  if (!c.timeConvert || TRACE_TimeIsUnset(*time)) return true;
  // The record number sits above the low 16 bits of a position: record 3 becomes 196608. The cast
  // comes first so that the product is formed in the position's type.
  return c.timeConvert(c, static_cast<TracePosition>(record) * 65536, time) == 0;
}

// Two tasks share a byte, the even record index in the low half and the odd one in the high half.
// Record 5 in state 3 goes to byte 2 as 0x30, leaving record 4's half untouched. An index outside
// the table is ignored.
void SetTableState(StatContext& c, const StatTaskRecord& t, std::uint32_t state) {
  const auto byte = static_cast<std::size_t>(t.recordIndex / 2);
  if (t.recordIndex < 0 || byte >= c.taskStateTable.size()) return;
  std::uint8_t& b = c.taskStateTable[byte];
  if (t.recordIndex % 2 == 0)
    b = static_cast<std::uint8_t>((b & 0xF0) | (state & 0xF));
  else
    b = static_cast<std::uint8_t>((b & 0x0F) | ((state & 0xF) << 4));
}

// The time from the task's last change up to time goes to its current
// state: total and longest stay.
void BookStay(StatTaskRecord& t, std::int64_t time) {
  // The clamp keeps the index within the known states.
  StatStateTime& s = t.stateTimes[std::min(t.taskState, kLastState)];
  if (TRACE_TimeIsUnset(time) || TRACE_TimeIsUnset(t.stateSince)) return;
  const std::int64_t d = time - t.stateSince;
  s.total += d;
  if (d > s.longest) s.longest = d;
}

// Task t enters state at time.  A change to the state it is in books nothing.
void ChangeState(StatContext& c, StatTaskRecord& t, std::uint32_t state, std::int64_t time) {
  if (t.taskState == state) return;
  // The stay must be booked before taskState and stateSince are overwritten, because both describe
  // the state being left. A task ready since 100 that starts running at 160 adds 60 to ready.
  BookStay(t, time);
  t.taskState = state;
  t.stateSince = time;
  // The index is not clamped here, so callers must pass a state no greater than kLastState; the
  // engine maps larger ones to undefined first.
  ++t.stateTimes[state].count;
  SetTableState(c, t, state);
}

// The table of the task records' current states, as the records say.
void FillStateTable(StatContext& c) {
  // Half a byte per task and at least one byte: a limit of 10 gives 5 bytes. Zero is the undefined
  // state, so places without a record read as undefined.
  c.taskStateTable.assign(static_cast<std::size_t>(std::max(c.taskLimit, 2) / 2), 0);
  for (std::int32_t i = 0; i < c.taskRecordCount; ++i)
    if (const StatTaskRecord* t = c.taskRecords[static_cast<std::size_t>(i)])
      SetTableState(c, *t, std::min(t->taskState, kLastState));
}

// An event of a task-state chart: the table after the record.
int AddStateEvent(StatContext& c, std::int32_t record, std::int64_t time) {
  // Without an event pool no chart is being built, and the walk goes on without events.
  if (!c.eventPool) return 0;
  StatEvent* e = STAT_AppendEvent(c, time, static_cast<TracePosition>(record) * 65536, c.taskStateTable.size());
  if (!e) {
    // The state makes later engine calls return at once, and -1 makes the running walk stop.
    c.state = kStatStateNoMemory;
    return -1;
  }
  std::memcpy(e->CoreEntries(), c.taskStateTable.data(), c.taskStateTable.size());
  return 0;
}

// Every entry shows the running time of its task; then the display order,
// the ratios and the sort.
void PublishRunningTimes(StatContext& c) {
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    const auto* t = e ? static_cast<const StatTaskRecord*>(e->key) : nullptr;
    if (!t) continue;
    // Assigned, not added, so publishing again after every slice does not count the time twice.
    e->sumTime = e->totalTime = t->stateTimes[kStatTaskRunning].total;
  }
  c.orderCount = c.entryCount;
  // The order starts again as 0, 1, 2 and so on, which covers entries added since the last slice,
  // before the sort rearranges it.
  for (std::int32_t i = 0; i < c.entryCount && static_cast<std::size_t>(i) < c.order.size(); ++i)
    c.order[static_cast<std::size_t>(i)] = i;
  STAT_ComputeRatios(c);
  STAT_SortEntries(c);
}

// The end of the range: every task's current state lasts up to the end.
int CloseRange(StatContext& c) {
  // An empty range has no end to book up to, so no times are touched.
  if (c.lastRecord < c.firstRecord) {
    c.orderCount = c.entryCount;
    return 0;
  }
  std::int64_t start = c.startTime, end = c.endTime;
  Convert(c, c.firstRecord, &start);
  Convert(c, c.lastRecord, &end);
  c.rangeTotals[0] = TRACE_TimeIsUnset(start) || TRACE_TimeIsUnset(end) ? 0 : end - start;
  for (std::int32_t i = 0; i < c.taskRecordCount; ++i)
    if (StatTaskRecord* t = c.taskRecords[static_cast<std::size_t>(i)]) {
      BookStay(*t, end);
      // Moving stateSince to the end makes a repeated close harmless: a later engine call on the
      // finished range books end - end, which is 0.
      t->stateSince = end;
    }
  PublishRunningTimes(c);
  return 0;
}

// Leaves the slice at record k with result rc.
int EndSlice(StatContext& c, std::int32_t k, int rc) {
  // Stays still open are not booked here, so the published time of the running task lacks the part
  // since its last change until the range is closed.
  c.resumeRecord = c.resumeRecordCopy = k;
  PublishRunningTimes(c);
  return rc;
}

}  // namespace

int STAT_TaskStateEngine(TraceObject* object, StatContext& c) {
  if (c.state == kStatStateNoMemory) return 0;
  // After a task overflow the walk is complete.
  if (c.state == kStateTaskOverflow) return 0;
  // Both ends belong to the range, hence the + 1: records 0 to 99 are 100 records. An
  // expectedRecords of 0 skips the check.
  if (c.expectedRecords != 0 && c.expectedRecords < c.lastRecord - c.firstRecord + 1) {
    if (!STAT_ResizeEventIndex(c)) return 0;
  }
  // The table is rebuilt at the start of a walk; a resumed slice keeps it, since ChangeState has
  // kept it current.
  if (c.resumeRecord <= c.firstRecord || c.taskStateTable.empty()) FillStateTable(c);
  const std::uint32_t deadline = OS_GetTimeMs() + kSliceMs;
  // The task handled last in this slice; at its start the running one.
  const StatTaskRecord* running = c.currentTask[0];
  bool haveLast = running != nullptr;
  std::uint32_t lastId = running ? running->taskId : 0;
  std::uint32_t lastState = running ? running->taskState : 0;
  const std::int32_t first = object && object->firstCell ? object->First() : c.firstRecord;
  std::int32_t walked = 0;
  std::int32_t k = std::max(c.resumeRecord, c.firstRecord);
  // Without an object or a read callback the loop is skipped and the range is closed at once.
  while (object && object->readFn && k <= c.lastRecord) {
    // The clock is looked at on each hundredth record, before that record is read. A slice
    // therefore gets past 99 records before time can end it, unless a read fails or the range ends
    // first, so repeated slices make progress.
    if (++walked % kClockEvery == 0 && OS_TimeoutReached(deadline)) return EndSlice(c, k, kStatSliceAgain);
    TraceRecord r;
    TRACE_ClearRecord(r);
    // The failing record becomes the resume point, so the next slice tries the same record again.
    if (const int rc = object->readFn(object, k, &r, kStatTaskStateFields); rc != 0) return EndSlice(c, k, rc);
    int n = 0;
    std::uint32_t id = 0, reported = 0;
    if (r.flags & kFlagDataAccess) {
      // The reader is given a pointer to r, which lives for one pass of the loop, so it is taken
      // back right after decoding.
      STAT_SetRecordReader(object, k, &r);
      n = TASK_DecodeStateChange(k, &STAT_ReadRecordCached, &c.taskExtData, &id, &reported);
      STAT_SetRecordReader(nullptr, TRACE_UNSET, nullptr);
    }
    bool handled = false;
    // A record without time cannot be placed on the time line: its
    // change is not booked.
    if (n > 0 && id != TASK_RootId() && !TRACE_TimeIsUnset(r.timestamp)) {
      const std::uint32_t state = reported > kLastState ? kStatTaskUndefined : reported;
      // A quick way out for a repeated report of the task handled last. Repeats of other tasks get
      // past it, but ChangeState then books nothing for them.
      if (!(haveLast && id == lastId && state == lastState)) {
        std::int64_t time = r.timestamp;
        // Copies are converted, since the context keeps its start time in the unconverted base.
        std::int64_t start = c.startTime;
        if (!Convert(c, k, &time) || !Convert(c, c.firstRecord, &start)) return EndSlice(c, k, 0);
        // The task that runs now is ready from here on (one that has left
        // the running state by a report of its own keeps that state).
        StatTaskRecord* current = c.currentTask[0];
        // If task A has been running since 100 and B is reported running at 250, A gets 150 of
        // running time and becomes ready at 250, the moment B starts. This must come before
        // currentTask is replaced below, or A would be lost and keep running.
        if (state == kStatTaskRunning && current && current->taskId != id && current->taskState == kStatTaskRunning)
          ChangeState(c, *current, kStatTaskReady, time);
        StatTaskRecord* t = STAT_FindOrAddTask(c, 0, id, 0, nullptr, time, start);
        if (!t) {
          c.state = kStateTaskOverflow;
          c.overflowRecord = k;
          // Resuming past the end keeps a later call from walking the rest; the tasks known so far
          // are still booked up to the end of the range.
          c.resumeRecord = c.resumeRecordCopy = c.lastRecord + 1;
          return CloseRange(c);
        }
        // ChangeState returns early when the state is unchanged, so a new record first reported as
        // undefined gets its place in the table from this line.
        SetTableState(c, *t, t->taskState);
        ChangeState(c, *t, state, time);
        // currentTask is not cleared when the task leaves the running state, which is why the
        // switch above also tests its taskState.
        if (state == kStatTaskRunning) c.currentTask[0] = t;
        haveLast = true;
        lastId = id;
        lastState = state;
        handled = true;
      }
    }
    // Events are written at changes and also at the first and last record visited, so a chart has
    // a table at the ends even when nothing changes there.
    if ((handled || k == first || k == c.lastRecord) && AddStateEvent(c, k, r.timestamp) < 0) return 0;
    c.currentRecord = k;
    // The last known time is kept because the draw handler uses it as the end of the range when it
    // gives up on a record.
    if (!TRACE_TimeIsUnset(r.timestamp)) c.currentTime = r.timestamp;
    // A decoded change may span several records: with n = 3 at record 10 the walk goes on at 13.
    // Without a change it moves by one, so it cannot stand still.
    k += std::max(n, 1);
  }
  c.resumeRecord = c.resumeRecordCopy = c.lastRecord + 1;
  return CloseRange(c);
}

// ---- The window ------------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kDisplayIntervalMs = 1000;
constexpr std::uint32_t kAttrProcessing = 0xCE00;
constexpr std::uint32_t kAttrDone = 0xC400;
constexpr int kStatusLine = 0;
constexpr int kHeadingLine = 1;
constexpr int kStatusWidth = 80;
// The fields of the status line: the total, the state, the end of the line.
constexpr int kTotalColumn = 20;
constexpr int kStateColumn = 39;
constexpr int kStatusEnd = 69;
constexpr const char* kHeading = "task";

// What a task-state window keeps besides the common state and its context.
struct TaskStateWindow {
  StatColumnList columns;
};

// One table serves the task-state windows, created on first use. WindowOf doubles as the test
// whether a window is of this type.
StatWindowExtras<TaskStateWindow>& Windows() {
  static StatWindowExtras<TaskStateWindow> windows;
  return windows;
}
TaskStateWindow* WindowOf(const WindowRecord& window) { return Windows().Of(window); }
void Forget(const WindowRecord& window) { Windows().Forget(window); }

// Its address is what counts: a context that accumulates gets this pointer, the others get null.
const char kAccumulateMarker = 1;

int BtnSetup(std::uintptr_t) { return STAT_RunForWindow(".state"); }
int TaskStateLine(int form) {
  WindowRecord* w = STAT_ButtonWindow();
  StatButtonSource source;
  // No button window, a window of another type or a missing source ends the button press without
  // running a command.
  if (!w || !WindowOf(*w) || !STAT_ButtonSourceOf(*w, &source)) return 0;
  return STAT_ExecuteButtonLine(STAT_TaskStateButtonLine(source, form));
}
int BtnListAll(std::uintptr_t) { return TaskStateLine(kStatListAll); }
int BtnChart(std::uintptr_t) { return TaskStateLine(kStatChart); }
int BtnInit(std::uintptr_t) {
  WindowRecord* w = STAT_ButtonWindow();
  if (!w || !WindowOf(*w)) return 0;
  STAT_InitWindow(*w);
  return 1;
}

constexpr CommandEntry Btn(const char* label, CommandHandler handler) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, handler, nullptr};
}

CommandEntry g_toolbar[] = {
    Btn("[:aconfig]Setup...", &BtnSetup), Btn("[:wconfig]Config...", &STAT_ConfigButton), Btn("[:jumpto]Goto...", &STAT_OpenGoto),
    Btn("[:perf]List all", &BtnListAll), Btn("[:achart]Chart", &BtnChart), Btn("[:init]Init", &BtnInit),
    CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};


void DrawStatusLine(const WindowRecord&, const StatWindowState& s, const StatContext& c) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, kStatusLine);
  const std::uint32_t attribute = s.processing ? kAttrProcessing : kAttrDone;
  WIN_SetAttribute(attribute);
  char b[24];
  WIN_PutString("tasks: ");
  // The text is formatted into b first and its returned length is then used to print it.
  WIN_PutText(b, FMT_DecMark(b, static_cast<std::uint32_t>(std::max(c.orderCount, 0))));
  const TraceObject* object = c.Object();
  if (TRACE_GetCycleFlag(object)) {
    WIN_SetColumn(kTotalColumn);
    WIN_PutString("total: ");
    STAT_PrintTimeValue(c.rangeTotals[0], 10, c.timeMode, STAT_TimeBaseOf(object), false);
  }
  WIN_SetColumn(kStateColumn);
  if (c.state == kStateTaskOverflow || c.state == kStatStateNoMemory) STAT_DrawErrorState(c);
  // Blanks overwrite what a longer status text may have left behind; if the cursor is already past
  // the end, nothing is padded.
  if (WIN_Cursor().column < kStatusEnd) WIN_PrintRepeated(' ', kStatusEnd - WIN_Cursor().column);
  WIN_ClearToEol(WIN_Cell(' ', attribute));
}

// The task's name, right-aligned to end one cell before the end of the
// name column, then the colour marker.
void DrawName(const StatEntry& e, int nameLimit) {
  // A name that is too long keeps its tail, not its head. With a limit of 31, a name of 40
  // characters loses its first 9, and one of 6 starts at column 25.
  const int shown = std::min<int>(e.displayLength, nameLimit);
  WIN_SetColumn(nameLimit - shown);
  WIN_SetAttribute(kAttrDone);
  if (e.displayName && shown > 0) WIN_PutText(e.displayName + (e.displayLength - shown), shown);
  WIN_SetColumn(nameLimit);
  WIN_PutCell(GROUP_ColourCell(static_cast<int>(e.colour) + 1));
  WIN_SetAttribute(kAttrDone);
}

void DrawLines(WindowRecord& w, StatContext& c, TaskStateWindow& tw) {
  w.contentHeight = c.shownCount;
  StatCellFormat format;
  format.window = &w;
  format.sourceKind = c.timeMode;
  format.timeBase = STAT_TimeBaseOf(c.Object());
  format.printed = w.kind == kWinKindPrint;
  format.countBase = 1;
  WIN_SelectArea(kAreaBody);
  const int first = std::max(WIN_Cursor().firstLine, 0);
  const int last = WIN_Cursor().lastLine;
  // Bounded by the size of order as well, so a shownCount that is larger cannot index past it.
  const int shown = std::min<int>(c.shownCount, static_cast<int>(c.order.size()));
  for (int line = first; line <= last; ++line) {
    // Lines below the last entry get -1 and no entry, but are still cleared in both areas, so text
    // from an earlier, longer list disappears.
    const std::int32_t index = line < shown ? c.order[static_cast<std::size_t>(line)] : -1;
    const StatEntry* e = index >= 0 && index < c.entryCount ? c.entries[static_cast<std::size_t>(index)] : nullptr;
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, line);
    if (e) DrawName(*e, c.nameLimit);
    WIN_ClearToEol(WIN_Cell(' ', kAttrDone));
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, line);
    WIN_SetAttribute(kAttrDone);
    if (e) STAT_DrawColumns(tw.columns.columns.data(), *e, format);
    WIN_ClearToEol(WIN_Cell(' ', kAttrDone));
  }
  if (w.highlight.selFirst >= 0) WIN_EndSelection(w);
}

void DrawHeading(WindowRecord& w, const TaskStateWindow& tw) {
  WIN_SelectArea(kAreaRaw);
  // The header lines lie directly above the body in the raw area. With bufferTop 2 and two header
  // lines, the status line is row 0 and the heading row 1.
  WIN_GoTo(0, w.bufferTop - w.headerLines + kStatusLine);
  WIN_SetAttribute(kAttrHeader);
  WIN_PrintRepeated(' ', w.bufferLeft);
  WIN_GoTo(0, w.bufferTop - w.headerLines + kHeadingLine);
  const int length = static_cast<int>(std::strlen(kHeading));
  // Right-aligned over the name column: with bufferLeft 32, 27 blanks, the 4 letters of "task" and
  // one closing blank fill the 32 cells.
  WIN_PrintRepeated(' ', std::max(w.bufferLeft - 1 - length, 0));
  WIN_PutString(kHeading);
  WIN_PrintRepeated(' ', 1);
  STAT_DrawHeading(w, tw.columns, kHeadingLine);
  // Few columns can be narrower than the status line, so the content is widened to hold it and the
  // scroll range is set anew.
  if (w.contentWidth < kStatusWidth) {
    w.contentWidth = kStatusWidth;
    WIN_SetColumnScroll();
  }
}

}  // namespace

int STAT_CmdTaskState(std::uintptr_t) {
  STAT_BeginOptions(StatCommand::TaskState);
  STAT_BeginColumns();
  const int columns = STAT_ParseColumns(StatColumnTable::TaskState);
  STAT_ParseOptions(StatCommand::TaskState);
  CBF_EndOfArgs();
  // Defaults are added after the whole line has been parsed, and only if it named no columns.
  if (columns == 0) STAT_AddDefaultColumns(StatColumnTable::TaskState);
  StatTaskStateRequest request;
  request.options = STAT_Options();
  request.slot = TRACE_CurrentSlot;
  STAT_OpenTaskStateWindow(request);
  return 1;
}

WindowRecord* STAT_OpenTaskStateWindow(const StatTaskStateRequest& r) {
  TraceSlot slot = r.slot;
  TraceObject* object = slot ? *slot : nullptr;
  if (object && object->stateFn) object->stateFn(object, nullptr);
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefWideAttributes, kStatTaskStateNameWidth, 3,
                               kStatTaskStateNameWidth, 2, 0);
  if (!w) return nullptr;
  w->draw = &STAT_DrawTaskStateWindow;
  w->close = &STAT_CloseTaskStateWindow;
  w->elementCommand = &STAT_WindowEvent;
  w->update = &STAT_UpdateHook;
  w->helpKey = kHelpKeyTraceStatistic;
  w->buttonTable = g_toolbar;

  StatWindowState& s = STAT_MakeWindowState(*w);
  TaskStateWindow& tw = Windows().Make(*w);

  // The definition allows a window to be reused, so its earlier analysis is closed before a
  // context for the new one is taken.
  STAT_CloseStatWindow(*w);
  StatContext& c = STAT_WindowContext(*w);
  s.context = &c;
  s.slot = slot;
  s.source = r.options.source == kStatSourceCts ? StatWindowSource::Cts : StatWindowSource::Trace;
  s.taskVariant = true;
  s.accumulate = r.options.accumulate ? &kAccumulateMarker : nullptr;
  STAT_InitContext(c, slot, kStatTaskStateKind, s.accumulate, 0, r.options.sortMode, r.options.groupInView, 0);
  // Without cycle information there are no times to show, so the columns are laid out for counts.
  // A missing object does not count as this case.
  const bool countOnly = object && TRACE_GetCycleFlag(object) == 0;
  STAT_BuildColumnWidths(*w, tw.columns, countOnly);
  // This points into the window's own extras, so it is valid until Forget removes them on closing.
  s.columns = &tw.columns;
  s.columnTable = static_cast<int>(StatColumnTable::TaskState);
  // One cell of the name column is left for the colour marker.
  c.nameLimit = kStatTaskStateNameWidth - 1;
  w->contentWidth = std::max(tw.columns.lineLength, kStatusWidth);
  w->requestedWidth = kStatTaskStateNameWidth + w->contentWidth;

  s.incremental = r.options.incremental != 0;
  s.nextDisplay = OS_GetTimeMs() + kDisplayIntervalMs;
  s.track = r.options.track != 0;
  s.progressColumn = kStatTaskStateNameWidth - 13;
  // The walk does not start here: the restart bit makes the first draw begin it, so it has to be
  // set before the window opens.
  w->redraw |= kStatUpdateRestart | kRedrawFull;
  TRACE_SetWindowState(*w, object);
  WIN_Open();
  return w;
}

void STAT_CloseTaskStateWindow(WindowRecord& window) {
  // The window state points at both the columns and the context; it is released before the
  // context's analysis is closed.
  Forget(window);
  STAT_ReleaseWindowState(window);
  STAT_CloseStatWindow(window);
}

int STAT_DrawTaskStateWindow(WindowRecord& w) {
  StatWindowState* state = STAT_WindowStateOf(w);
  TaskStateWindow* tw = WindowOf(w);
  if (!state || !tw || !state->context) return kStatDrawNotReady;
  StatWindowState& s = *state;
  StatContext& c = *s.context;
  WIN_SetCurrent(&w);
  TraceObject* object = s.slot ? *s.slot : nullptr;
  if (STAT_CheckDataReady(object, w, 0, kStatusLine) != 0) return kStatDrawNotReady;
  // Cleared before the analysis runs, so a request for another round made during it survives until
  // the next redraw.
  w.redraw &= ~kStatUpdateAgain;
  DrawHeading(w, *tw);
  // The restart and one slice; a window being printed runs to the end
  // here.  A record that fails again and again ends the range before it.
  StatSliceSteps steps;
  steps.slice = [&] { return STAT_TaskStateEngine(object, c); };
  steps.giveUp = [&] {
    // resumeRecord is the failing record. If 120 cannot be read, the range now ends at 119 and at
    // the last time seen; the engine call then finds nothing left to walk and just closes the
    // range.
    c.lastRecord = c.resumeRecord - 1;
    c.endTime = TRACE_TimeIsUnset(c.currentTime) ? c.startTime : c.currentTime;
    return STAT_TaskStateEngine(object, c);
  };
  steps.drawBusy = [&] { DrawStatusLine(w, s, c); };
  if (const int rc = STAT_DriveWindowAnalysis(w, s, c, object, steps); rc != 0) return rc;
  DrawStatusLine(w, s, c);
  // A pending request to sort again is served after the analysis and before the lines are drawn,
  // since DrawLines follows c.order.
  if (w.redraw & kStatUpdateResort) {
    w.redraw &= ~kStatUpdateResort;
    STAT_SortEntries(c);
  }
  DrawLines(w, c, *tw);
  return kStatDrawDone;
}
