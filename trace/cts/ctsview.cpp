// Context tracking: the view store and its services (see trace/cts/ctsview.h).
#include "trace/cts/ctsview.h"

#include <algorithm>
#include <iterator>

#include "core/host/state.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/flow/flowengine.h"
#include "window/winout.h"

namespace {

// Keeps the state of the list views in one resettable object and answers questions about the trace
// from the checkpoints of the analysis. Two interval numberings meet here: the analysis counts
// from the start of its window, the view store from the start of the trace, and firstCheckpoint is
// the offset between them. The event queries turn a position into a record, the record into an
// interval and that into a checkpoint's item list. The view decisions start from a trace interval
// and weigh its checkpoint against its summary flags. Without an analysis they answer 1, so an
// unknown interval is built rather than skipped.
struct ViewState {
  CtsViewStore store;
  CtsRecordBuffer records;
  CtsForegroundPosition foreground;
};
ViewState g_view;
void ViewReset() { g_view = ViewState{}; }
KvnResetRegistration g_viewReset(ViewReset);

// The checkpoint of interval k of the analysis window, or null.
const CtsContext* Checkpoint(const CtsAnalysis& a, std::int64_t k) {
  if (k < 0 || static_cast<std::size_t>(k) >= a.checkpoints.size()) return nullptr;
  return a.checkpoints[static_cast<std::size_t>(k)];
}

// The checkpoint of interval i of the trace (the view store's numbering),
// null before the window or when it is not built.
const CtsContext* TraceCheckpoint(const CtsAnalysis& a, std::int32_t interval) {
  if (interval < a.firstCheckpoint) return nullptr;
  // With firstCheckpoint 10, trace interval 12 is checkpoint 2 of the window.
  return Checkpoint(a, std::int64_t{interval} - a.firstCheckpoint);
}

// The record number sits above the low 16 bits of a position: 0x50003 belongs to record 5.
std::int32_t RecordOf(std::int64_t position) { return static_cast<std::int32_t>(position >> 16); }

}  // namespace

CtsViewStore& CTS_ViewStore() { return g_view.store; }
CtsRecordBuffer& CTS_ListRecordBuffer() { return g_view.records; }
const CtsForegroundPosition& CTS_ForegroundPosition() { return g_view.foreground; }

void CtsRecordBuffer::Reset(std::size_t capacity) {
  // Resizing keeps the records already there, so the loop clears every slot and not just the new
  // ones. It may also move the storage, so slot pointers handed out earlier must not be used
  // afterwards.
  slots.resize(capacity + 1);
  for (TraceRecord& r : slots) TRACE_ClearRecord(r);
  cursor = 0;
}

// The view store goes with the analysis it was built from (called by
// CTS_ReleaseAll and whenever the trace snapshot changed).
void CTS_FreeIntervalTable() {
  CtsViewStore& s = g_view.store;
  // The two eviction limits are settings, not results, so they survive the reset. Everything else
  // returns to its default, and pointers to nodes in the pools or in the loose map become invalid.
  const std::int32_t limit = s.poolLimit, lowMark = s.poolLowMark;
  s = CtsViewStore{};
  s.poolLimit = limit;
  s.poolLowMark = lowMark;
}

// ---- Nesting statistics -----------------------------------------------------------------------

int CTS_ReplayNestingEvents(std::int32_t record, std::int32_t* next, CtsNestingCallback callback) {
  if (!CTS_TraceObject() || !CTS_AnalysisCell()) return 0;
  const CtsAnalysis& a = *CTS_AnalysisCell();
  // For k = 2, a window start of 1000 and a shift of 4, next becomes 1000 + (3 << 4) = 1048, or
  // the window end if that is smaller. The sum is formed in 64 bits before the minimum is taken.
  const std::int32_t k = a.IntervalOf(record);
  // A missing checkpoint replays nothing but still advances next, so a caller that walks from
  // interval to interval gets past the gap.
  if (const CtsContext* checkpoint = Checkpoint(a, k)) {
    const CtsIntervalLists& lists = checkpoint->interval;
    for (std::uint32_t i = 0; i < lists.itemCount; ++i) {
      const CtsIntervalItem& item = lists.items[i];
      if (const int r = callback(0, item.address, item.kind, item.position, item.time)) return r;
    }
  }
  *next = static_cast<std::int32_t>(
      std::min<std::int64_t>(a.windowEnd, a.windowStart + ((std::int64_t{k} + 1) << a.shift)));
  return 0;
}

// The result points into the checkpoint's own list and is no copy, so it must not outlive that
// checkpoint.
const CtsIntervalItem* CTS_FindIntervalEvent(std::int64_t position, bool wantNext) {
  if (!CTS_AnalysisCell()) return nullptr;
  const CtsAnalysis& a = *CTS_AnalysisCell();
  const std::int32_t k = a.IntervalOf(RecordOf(position));
  const CtsContext* checkpoint = Checkpoint(a, k);
  if (!checkpoint) return nullptr;
  const CtsIntervalLists& lists = checkpoint->interval;
  const CtsIntervalItem* begin = lists.items;
  const CtsIntervalItem* end = begin + lists.itemCount;
  const CtsIntervalItem* item =
      std::find_if(begin, end, [&](const CtsIntervalItem& i) { return i.position == position; });
  if (item == end) return nullptr;
  // The search stopped at the first item with this position, so if several share it, the following
  // item can carry the same position.
  if (!wantNext) return item;
  if (item + 1 != end) return item + 1;
  // Intervals with an empty list are skipped. The loop needs no bound of its own because
  // Checkpoint answers null behind the end of the table.
  for (std::int64_t j = std::int64_t{k} + 1;; ++j) {
    const CtsContext* later = Checkpoint(a, j);
    if (!later) return nullptr;
    if (later->interval.itemCount != 0) return later->interval.items;
  }
}

// ---- View decisions ---------------------------------------------------------------------------

int CTS_IntervalHasEvents(std::int32_t interval) {
  if (!CTS_AnalysisCell()) return 1;
  const CtsContext* checkpoint = TraceCheckpoint(*CTS_AnalysisCell(), interval);
  if (!checkpoint) return 1;
  const CtsIntervalLists& l = checkpoint->interval;
  return (l.taskSwitch || l.groupChange || l.event || l.itemCount != 0) ? 1 : 0;
}

int CTS_IntervalNeedsView(std::int32_t interval) {
  if (!CTS_AnalysisCell()) return 1;
  const CtsContext* checkpoint = TraceCheckpoint(*CTS_AnalysisCell(), interval);
  const std::vector<CtsViewInterval>& table = g_view.store.intervals;
  // An interval the table does not hold yet has no summary to show.
  if (!checkpoint || static_cast<std::size_t>(interval) >= table.size()) return 1;
  const CtsViewInterval& v = table[static_cast<std::size_t>(interval)];
  // The flags are tested from the most to the least detailed and the first match decides: the
  // initial flags 0x09 (shown and values) fall under the rule for values.
  if (v.displayFlags & (kCtsViewInstructions | kCtsViewRecords)) return 1;
  // The comparison is for equality, not a bit test: pool flags 0x3, a pool with line nodes, still
  // need the view, while 0x1 without events does not.
  if (v.displayFlags & kCtsViewValues) return (v.poolFlags == kCtsViewPool && !CTS_IntervalHasEvents(interval)) ? 0 : 1;
  if (v.displayFlags & kCtsViewShown) return CTS_IntervalHasEvents(interval);
  return (checkpoint->interval.taskSwitch || checkpoint->interval.groupChange) ? 1 : 0;
}

void CTS_ClearViewMarks(bool restart) {
  CtsViewStore& s = g_view.store;
  // Without restart an existing stale mark stays set; it is not cleared here.
  if (restart) s.stale = true;
  for (CtsViewInterval& v : s.intervals) {
    v.poolFlags = 0;
    v.state = kCtsViewNotCollected;
    v.searchStamp = 0;
  }
}

void CTS_MarkViewsCurrent() {
  // There is room for one saved position only, so a second call overwrites the first.
  g_view.foreground.owned = CTS_State().active;
  g_view.foreground.position = CTS_Engine().position;
}

TraceRecord* CTS_BufferRecord(TraceObject* object, std::int64_t position) {
  CtsRecordBuffer& b = g_view.records;
  // Before the first Reset there is not even the spare slot, so callers must expect null.
  if (b.slots.empty()) return nullptr;
  TraceRecord* slot = &b.slots[b.cursor];
  if (b.Full()) return slot;
  // A record the object cannot read stays cleared.
  TRACE_ClearRecord(*slot);
  if (object && object->readFn) object->readFn(object, RecordOf(position), slot, kTraceReadAll);
  // The cursor moves on even if nothing could be read, so an unreadable record takes up a slot
  // too.
  ++b.cursor;
  return slot;
}

// ---- Tree marks -------------------------------------------------------------------------------

void CTS_PrintOpenMark() {
  // The character fills the low byte of the cell, which the mark constants leave zero, so an OR
  // joins the two.
  WIN_PutCell(kCtsMarkCell | '-');
  WIN_PutCell(kCtsMarkCell | WIN_QuoteChar());
}

void CTS_PrintClosedMark() {
  WIN_PutCell(kCtsMarkCell | '+');
  WIN_PutCell(kCtsMarkCell | '\'');
}

void CTS_PrintNoMark() {
  // Two cells, as wide as the marks, so that the text behind them starts in the same column.
  WIN_PutCell(kCtsNoMarkCell | ' ');
  WIN_PutCell(kCtsNoMarkCell | ' ');
}

// ---- Rebuild and display positions ------------------------------------------------------------

void CTS_ForceRebuild() {
  g_view.store.resultsSnapshot = g_view.store.updatingSnapshot = -1;
  // The analyses are only marked here, not freed, so pointers to them stay valid until something
  // rebuilds them.
  if (CTS_AnalysisCell()) CTS_AnalysisCell()->snapshot = -1;
  if (CTS_BackgroundCell()) CTS_BackgroundCell()->snapshot = -1;
}

void CTS_SaveDisplayPositions() {
  if (!CTS_AnalysisCell()) return;
  CtsReplayState& replay = CTS_AnalysisCell()->replay;
  // The order is resume, match, end; whoever restores the positions must use the same one.
  replay.positions = {TRACE_FlowResumePos, TRACE_FlowMatchPos, TRACE_FlowEndPos};
  replay.time = CTS_Engine().lastProcessedTime;
}
