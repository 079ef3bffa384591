// Context tracking: the lines of the CTS lists (see trace/cts/ctslines.h).
#include "trace/cts/ctslines.h"

#include <algorithm>
#include <vector>

#include "core/host/os.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctsfold.h"
#include "trace/cts/ctsstore.h"
#include "trace/cts/ctsvalues.h"
#include "trace/cts/ctsview.h"
#include "trace/display/listwin.h"
#include "trace/cts/ctsanalysis.h"
#include "window/winout.h"

namespace {

constexpr std::uint16_t kCodeEnd = 0;
// Bit 0 is also tested as a flag by the continuation pass of CTS_FillListLines. The line summary
// (0x1301) and the function line (0x5201) carry it as well; 0x5100, 0x1500 and 0x1600 do not.
constexpr std::uint16_t kCodeRecord = 0x0001;
constexpr std::uint16_t kCodeInstruction = 0x0002;
constexpr std::uint16_t kCodeInstructionWrite = 0x0402;
constexpr std::uint16_t kCodeSource = 0x0004;
constexpr std::uint16_t kCodeNoNode = 0x0010;
constexpr std::uint16_t kCodeLineSummary = 0x1301;
constexpr std::uint16_t kCodeEntrySummary = 0x1500;
constexpr std::uint16_t kCodeLineEnd = 0x1600;
constexpr std::uint16_t kCodeInstructionRecord = 0x5100;
constexpr std::uint16_t kCodeFunction = 0x5201;
constexpr std::uint16_t kCodeTask = 0x5400;
constexpr std::uint16_t kCodeGroup = 0x6100;
constexpr std::uint16_t kCodeFlowLost = 0x5F00;
// The event lines of event kinds 2 to 6.
constexpr std::uint16_t kEventCodes[] = {0x5800, 0x5D00, 0x5E00, 0x6300, 0x6000};

// The most source lines shown for one line (those of the trace list).
constexpr std::uint32_t kSourceRows = 10;

constexpr std::uint16_t kLineBits = kCtsNodeLineStart | kCtsNodeEntry | kCtsNodeExit;

// Appends lines while there is room.
class LineWriter {
 public:
  LineWriter(TraceListLine* out, TraceListLine* end, bool* endFlag) : out_(out), next_(out), end_(end), endFlag_(endFlag) {}
  TraceListLine* Add(std::uint16_t code, std::uint16_t rows, std::int64_t position) {
    // The end flag is raised when a line is refused, not when the last free one is filled. Callers
    // must test for null before they fill in fields.
    if (next_ >= end_) {
      if (endFlag_) *endFlag_ = true;
      return nullptr;
    }
    *next_ = TraceListLine{};
    next_->flags = code;
    next_->lines = rows;
    next_->position = static_cast<TracePosition>(position);
    return next_++;
  }
  std::int32_t Count() const { return static_cast<std::int32_t>(next_ - out_); }

 private:
  TraceListLine* out_;
  TraceListLine* next_;
  TraceListLine* end_;
  bool* endFlag_;
};

// A position holds the record number above its low 16 bits: record 3 starts at 0x30000, and
// position >> 16 gives 3 back.
std::int64_t RecordStart(std::int64_t record) { return record << 16; }

constexpr std::uint16_t kCodeValue = 0x1000;

// One line per value text.
void ValueLines(LineWriter& w, const std::vector<CtsValueCells>& texts, std::int64_t position) {
  for (const CtsValueCells& cells : texts) {
    TraceListLine* l = w.Add(kCodeValue, 1, position);
    if (!l) return;
    // The line points into the node's own texts, so they must stay in place as long as the line is
    // in use.
    l->cells = cells.data();
    l->cellCount = static_cast<std::int32_t>(cells.size());
  }
}

// The records from the one after first up to (not including) the record of
// the next node (the analysis end without one).
void RecordLines(TraceObject* object, LineWriter& w, std::int64_t first, const CtsViewNode* next) {
  std::int64_t last = object ? std::int64_t{object->Last()} : first;
  // Example: with first = 100 and the next node in record 105, last is 104 and records 101 to 104
  // are listed. A next node in record 100 gives last = 99 and no lines.
  if (next) last = (next->position >> 16) - 1;
  last = std::min(last, first + 4096);  // a long gap shows its start; the walk goes on with the next node
  for (std::int64_t r = first + 1; r <= last; ++r) {
    TraceListLine* l = w.Add(kCodeRecord, 1, RecordStart(r));
    if (!l) return;
    l->record = CTS_BufferRecord(object, RecordStart(r));
  }
}

// The last line-start node at or before a node, or null.
const CtsViewNode* LineNodeOf(const CtsViewNode& node) {
  // Takes the nearest line start in stored order, whatever its nesting depth; the node itself
  // qualifies.
  for (const CtsViewNode* n = &node; n; n = CTS_PrevNode(n))
    if (n->eventBits & kCtsNodeLineStart) return n;
  return nullptr;
}

}  // namespace

// Emits the lines in a fixed order: events, task, group, function entry, source line, instructions
// and records, function exit. A node that is both entry and exit thus has its own lines between
// its two function lines. Returns the number of lines written.
std::int32_t CTS_NodeLines(TraceObject* object, const CtsViewNode& node, TraceListLine* out, TraceListLine* end,
                           bool* endFlag) {
  LineWriter w(out, end, endFlag);
  const std::uint16_t e = node.eventBits;
  const std::uint16_t f = node.displayFlags;
  const std::int64_t p = node.position;
  const int kind = (e & kCtsNodeKindMask) >> 5;
  if ((f & kCtsViewShown) && kind >= 1) {
    // Kind 1 has its own code; kinds 2 to 6 index the table from 0, so kind 4 takes 0x5E00. Higher
    // kinds are clamped to 6, which keeps the index inside the five entries.
    if (TraceListLine* l = w.Add(kind == 1 ? kCodeFlowLost : kEventCodes[std::min(kind, 6) - 2], 1, p))
      if (kind == 1) l->time = node.time;
  }
  // Task and group lines do not depend on kCtsViewShown, so they stay in the list inside folded
  // calls.
  if (e & kCtsNodeTaskSwitch) {
    if (TraceListLine* l = w.Add(kCodeTask, 1, p)) {
      l->value = node.eventWords[0];
      l->valueFlag = node.eventWords[1];
    }
  }
  if (e & kCtsNodeGroupChange) {
    if (TraceListLine* l = w.Add(kCodeGroup, 1, p)) {
      l->address = AddressValue{node.address, node.access};
      l->record = CTS_BufferRecord(object, p);
      l->time = node.time;
    }
  }
  if ((e & kCtsNodeEntry) && (f & kCtsViewShown)) {
    if (TraceListLine* l = w.Add(kCodeFunction, 1, p)) {
      l->address = AddressValue{node.address, node.access};
      l->record = CTS_BufferRecord(object, p);
    }
    // The call values stand under the entry while the node's full values are switched off. A node
    // that is also an exit leaves them to the exit part below, which would otherwise list them
    // twice.
    if (node.values && !(f & kCtsViewValues) && !(e & kCtsNodeExit)) ValueLines(w, node.values->call, p);
  }
  if ((e & kCtsNodeLineStart) && (f & kCtsViewValues)) {
    if (node.values) ValueLines(w, node.values->atStart, p);
    // The source line takes a row for each source line the list shows of it.
    const AddressValue address{node.address, node.access};
    // The maximum with 1 keeps the line in the row count when no source row is found; a line of 0
    // rows would not be counted by Rows.
    const auto rows = static_cast<std::uint16_t>(std::max<std::uint32_t>(TRACE_SourceRowCount(address, kSourceRows), 1));
    if (TraceListLine* l = w.Add(kCodeSource, rows, p)) l->address = address;
    if (node.values) ValueLines(w, node.values->after, p);
    // The summary carries the record and time of the line. With instructions switched on, the
    // instruction lines below carry them instead.
    if (!(f & kCtsViewInstructions)) {
      if (TraceListLine* l = w.Add((e & kCtsNodeEntry) ? kCodeEntrySummary : kCodeLineSummary, 1, p)) {
        l->record = CTS_BufferRecord(object, p);
        l->time = node.time;
      }
    }
  }
  const CtsViewNode* next = nullptr;
  if ((f & (kCtsViewInstructions | kCtsViewRecords)) || (e & kCtsNodeInstruction))
    next = CTS_NextNode(&node);
  if ((f & kCtsViewInstructions) && (e & kCtsNodeInstruction)) {
    if (TraceListLine* l = w.Add((e & (kCtsNodeEntry | kCtsNodeExit)) ? kCodeInstructionRecord : kCodeRecord, 1, p))
      l->record = CTS_BufferRecord(object, p);
    if (TraceListLine* l = w.Add((node.accessFlags & 0x0002) ? kCodeInstructionWrite : kCodeInstruction, 1, p)) {
      l->address = AddressValue{node.address, node.access};
      l->time = node.time;
      // The line keeps a pointer to the node, not a copy, so the node must stay in the store while
      // the line is used.
      l->ctsEntry = &node;
    }
    if (f & kCtsViewRecords) RecordLines(object, w, p >> 16, next);
    // A line start in the next node makes this the last instruction before it. The added line
    // stores the record number where the current source line began: a start at 0x640000 gives 100.
    if (next && (next->eventBits & kCtsNodeLineStart))
      if (const CtsViewNode* line = LineNodeOf(node))
        if (TraceListLine* l = w.Add(kCodeLineEnd, 1, p)) {
          l->record = CTS_BufferRecord(object, p);
          l->value = static_cast<std::uint32_t>(line->position >> 16);
        }
  } else if ((f & kCtsViewRecords) && !(e & kLineBits)) {
    if (TraceListLine* l = w.Add(kCodeRecord, 1, p)) l->record = CTS_BufferRecord(object, p);
    RecordLines(object, w, p >> 16, next);
  }
  if ((e & kCtsNodeExit) && (f & kCtsViewShown)) {
    if (node.values) ValueLines(w, node.values->call, p);
    // The function line of an exit has 0 rows, so Rows adds nothing for it although it takes a
    // place in the table.
    if (TraceListLine* l = w.Add(kCodeFunction, 0, p)) {
      l->address = AddressValue{node.address, node.access};
      l->record = CTS_BufferRecord(object, p);
    }
  }
  return w.Count();
}

namespace {

// A node that fails this test gives an empty part, which the walks in CTS_FillListLines pass
// without counting rows.
bool TakesPart(const CtsViewNode& n) { return (n.eventBits & 0x1EF) || (n.displayFlags & kCtsViewInstructions); }

std::int32_t Rows(const std::vector<TraceListLine>& lines) {
  std::int32_t rows = 0;
  // Sums display rows, not table entries: a source line can count for several and an exit line for
  // none.
  for (const TraceListLine& l : lines) rows += l.lines;
  return rows;
}

// The lines of a node, or of the summary of an interval that is not
// collected (one line without a node at its first record).
void LinesOf(TraceObject* object, const CtsViewLine& at, std::vector<TraceListLine>& out, bool* full) {
  TraceListLine buffer[64];
  std::int32_t n = 0;
  if (at.node) {
    if (!TakesPart(*at.node)) return;
    n = CTS_NodeLines(object, *at.node, buffer, buffer + 64, full);
  } else {
    const CtsAnalysis* a = CTS_AnalysisCell().get();
    if (!a) return;
    buffer[0] = TraceListLine{};
    buffer[0].flags = kCodeNoNode;
    buffer[0].lines = 1;
    buffer[0].position =
        static_cast<TracePosition>((std::int64_t{a->firstRecord} + (std::int64_t{at.interval} << a->shift)) << 16);
    n = 1;
  }
  out.insert(out.end(), buffer, buffer + n);
}

// A line of a record without node (outside the trace).
TraceListLine OutsideLine(std::int64_t record) {
  TraceListLine l{};
  l.flags = kCodeNoNode;
  l.lines = 1;
  l.position = static_cast<TracePosition>(RecordStart(record));
  return l;
}

CtsViewLine LineAt(CtsViewNode* node) { return {node, node ? CTS_IntervalOfPosition(node->position) : -1}; }

// Intervals the list need not build stand as their summary line.
int WalkMode(const CtsViewLine& from, bool forward) {
  // Looks at the neighbour in the direction of the walk, because that is the interval the next
  // step may enter.
  const std::int32_t i = from.interval + (forward ? 1 : -1);
  return CTS_IntervalNeedsView(i) ? 1 : 0;
}

}  // namespace

// Collects the lines backward from the position, then forward, pads both ends with records outside
// the trace, marks continuations and copies the result to the caller. The table needs capacity + 1
// entries, the last for the end line. A timeout gives -1 before anything is written to lines or
// records.
int CTS_FillListLines(TraceObject* object, TraceListLine* lines, std::int32_t capacity, TraceRecord* records,
                      std::int32_t recordCapacity, std::int64_t position, std::int32_t linesBefore,
                      std::int32_t linesAfter) {
  CtsViewStore& s = CTS_ViewStore();
  ++s.searchGeneration;
  s.deadline = OS_GetTimeMs() + 1000;
  s.timedOut = false;
  CtsRecordBuffer& buffer = CTS_ListRecordBuffer();
  // The buffer is sized like the caller's record table, so that a slot number in one can serve as
  // the index in the other when the lines are copied.
  buffer.Reset(static_cast<std::size_t>(std::max(recordCapacity, 1)));
  bool full = false;

  // Backward part: the node at or before the position and those before it.
  std::vector<std::vector<TraceListLine>> back;
  std::int32_t rowsBefore = 0;
  CtsViewLine at = LineAt(CTS_FindNode(position, 1));
  const CtsViewLine cursor = at;
  while (at.Valid() && rowsBefore <= linesBefore && !full) {
    std::vector<TraceListLine> part;
    LinesOf(object, at, part, &full);
    // The lines of the cursor's own node are not before it.
    if (!back.empty()) rowsBefore += Rows(part);
    back.push_back(std::move(part));
    if (at.node) {
      CtsViewNode* prev = nullptr;
      if (CtsViewInterval* v = at.interval >= 0 && static_cast<std::size_t>(at.interval) < s.intervals.size()
                                   ? &s.intervals[static_cast<std::size_t>(at.interval)]
                                   : nullptr) {
        // lower_bound finds the node itself, so the element before it is the predecessor within
        // the interval. At the interval's first node the step goes through CTS_PrevLine instead.
        const auto it = v->nodes.lower_bound(at.node->position);
        if (it != v->nodes.begin()) prev = &std::prev(it)->second;
      }
      at = prev ? LineAt(prev) : CTS_PrevLine(at, WalkMode(at, false), true, false);
    } else {
      at = CTS_PrevLine(at, WalkMode(at, false), true, false);
    }
  }
  if (s.timedOut) return -1;
  std::vector<TraceListLine> all;
  // True when the walk ran out of nodes while rows were still wanted; only then may lines before
  // the trace be added.
  const bool backEnded = !at.Valid() && rowsBefore <= linesBefore && !full;
  // The parts were gathered from the cursor backwards, so their order is reversed, but the lines
  // inside a part are already in list order.
  for (auto it = back.rbegin(); it != back.rend(); ++it) all.insert(all.end(), it->begin(), it->end());

  // Forward part: the nodes after.
  std::int32_t rowsAfter = 0;
  // The cursor's lines are already in the backward part; it serves as the starting point and is
  // skipped once. Without such a node the walk starts at the one found after the position, and
  // that one is listed.
  at = cursor.node ? cursor : LineAt(CTS_FindNode(position, 2));
  bool first = cursor.node != nullptr;
  while (at.Valid() && rowsAfter <= linesAfter && !full) {
    if (!first) {
      std::vector<TraceListLine> part;
      LinesOf(object, at, part, &full);
      rowsAfter += Rows(part);
      all.insert(all.end(), part.begin(), part.end());
    }
    first = false;
    if (at.node) {
      CtsViewNode* next = nullptr;
      if (at.interval >= 0 && static_cast<std::size_t>(at.interval) < s.intervals.size()) {
        auto& nodes = s.intervals[static_cast<std::size_t>(at.interval)].nodes;
        const auto it = nodes.upper_bound(at.node->position);
        if (it != nodes.end()) next = &it->second;
      }
      at = next ? LineAt(next) : CTS_NextLine(at, WalkMode(at, true), true);
    } else {
      at = CTS_NextLine(at, WalkMode(at, true), true);
    }
  }
  if (s.timedOut) return -1;
  if (backEnded && !all.empty()) {
    // Before the first line: one line per record outside the trace.
    std::int64_t record = std::min<std::int64_t>(position >> 16, all.front().position >> 16);
    if (object) record = std::min<std::int64_t>(record, object->First());
    // Example: linesBefore 10 and rowsBefore 4 ask for 7 lines; with record 100 they stand for 93
    // to 99. Half the capacity is the limit, which leaves room for the real lines.
    const std::int64_t count = std::min<std::int64_t>(linesBefore - rowsBefore + 1, std::max(capacity / 2, 1));
    std::vector<TraceListLine> outside;
    for (std::int64_t r = record - count; r < record; ++r) outside.push_back(OutsideLine(r));
    all.insert(all.begin(), outside.begin(), outside.end());
  }
  if (!at.Valid() && rowsAfter <= linesAfter && !full && !all.empty()) {
    // After the last line: records outside the trace, where the list ends.
    std::int64_t record = position >> 16;
    for (const TraceListLine& l : all) record = std::max<std::int64_t>(record, l.position >> 16);
    if (object) record = std::max<std::int64_t>(record, object->Last());
    // Example: linesAfter 5 and rowsAfter 3 add three lines, for record + 1 to record + 3, unless
    // half the capacity is reached first.
    for (std::int32_t k = 1; rowsAfter <= linesAfter && k < capacity / 2; ++k, ++rowsAfter)
      all.push_back(OutsideLine(record + k));
  }

  // Two instruction lines of one record: one instruction and a continuation.
  TraceListLine* previous = nullptr;
  for (TraceListLine& l : all) {
    const bool part = (l.flags & kCodeRecord) || l.flags == kCodeEntrySummary || l.flags == kCodeLineEnd ||
                      l.flags == kCodeInstructionRecord;
    if (!part) continue;
    if ((l.flags & kCodeRecord) && previous && (previous->flags & kCodeRecord) &&
        (previous->position >> 16) == (l.position >> 16)) {
      l.flags = l.flags == kCodeRecord ? kCodeInstructionRecord : static_cast<std::uint16_t>(l.flags & ~kCodeRecord);
    }
    previous = &l;
  }

  // Into the window's tables: the lines, and the records they point at.
  const std::size_t n = std::min<std::size_t>(all.size(), static_cast<std::size_t>(std::max(capacity, 0)));
  for (std::size_t i = 0; i < n; ++i) {
    TraceListLine l = all[i];
    if (l.record && records && !buffer.slots.empty()) {
      // The pointer's distance from the start of the shared buffer is the slot number. The record
      // is copied to the same index of the caller's table and the line redirected there, so that
      // the next Reset of the buffer does not affect it.
      const std::ptrdiff_t slot = l.record - buffer.slots.data();
      if (slot >= 0 && slot < recordCapacity) {
        records[slot] = *l.record;
        l.record = &records[slot];
      } else {
        l.record = nullptr;
      }
    }
    lines[i] = l;
  }
  lines[n] = TraceListLine{};
  lines[n].flags = kCodeEnd;
  s.deadline = 0;
  return 0;
}

void CTS_DrawTreeMark(TraceObject*, std::int64_t position, int columnKind) {
  const CtsViewNode* node = CTS_FindNode(position, 0);
  if (!node) {
    CTS_PrintNoMark();
    return;
  }
  const std::uint16_t f = node->displayFlags;
  if (columnKind == 0 && (node->eventBits & kCtsNodeEntry)) {
    // The two characters show whether the entry's values are on; the fold mark after them is
    // independent of that. An exit node in this column falls through to the empty mark.
    WIN_PutChar((f & kCtsViewValues) ? '-' : '+');
    WIN_PutChar((f & kCtsViewValues) ? WIN_QuoteChar() : '\'');
    if (f & kCtsFoldEntryOpen)
      CTS_PrintOpenMark();
    else if (f & kCtsFoldEntryClosed)
      CTS_PrintClosedMark();
    else
      CTS_PrintNoMark();
    return;
  }
  if ((columnKind == 3 || columnKind == 4) && (node->eventBits & kCtsNodeLineStart)) {
    // Round brackets mean that neither instructions nor records are switched on for the line;
    // either one gives square brackets.
    const bool plain = !(f & (kCtsViewInstructions | kCtsViewRecords));
    WIN_PutChar(plain ? '(' : '[');
    WIN_PutChar(plain ? ')' : ']');
    if (f & kCtsFoldLineOpen)
      CTS_PrintOpenMark();
    else if (f & kCtsFoldLineClosed)
      CTS_PrintClosedMark();
    else
      CTS_PrintNoMark();
    return;
  }
  CTS_PrintNoMark();
}

int CTS_BuildListLines(TraceWindowState& state, std::int64_t position, std::int32_t recordsBefore,
                       std::int32_t recordsAfter) {
  // One entry for a line and one for the end line are the least the fill can work with.
  if (state.lines.size() < 2) return -1;
  // Without a CTS trace object there is nothing to list.
  if (!CTS_TraceObject()) {
    // A zeroed line has flags 0, which is kCodeEnd, so the list reads as empty.
    state.lines[0] = TraceListLine{};
    return 0;
  }
  // One entry is held back for the end line that CTS_FillListLines writes after the last line.
  const auto lineCapacity = static_cast<std::int32_t>(state.lines.size() - 1);
  const auto recordCapacity = static_cast<std::int32_t>(state.records.size());
  return CTS_FillListLines(CTS_TraceObject(), state.lines.data(), lineCapacity, state.records.data(), recordCapacity,
                           position, recordsBefore, recordsAfter);
}
