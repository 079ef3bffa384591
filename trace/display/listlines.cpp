// Line building of the trace list windows: the driver that picks the line
// source by list kind and learns how many records a fill must read, and the
// line source of protocol lists.
//
// The read-ahead amount K is the number of records read per 100 rows asked
// for.  A fill that comes up short doubles K within the call and raises the
// window's stored amount by 20; every other fill lowers the stored amount by
// K / 100, down to 100.  A table that overflows halves K until the fill fits.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "trace/cts.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"

namespace {

// The function rows of a method's ListNesting: one before the record line
// at which a nesting block (a function's entry or exit) starts.  Rows
// that no longer fit the table are left out.
void AddFunctionRows(const TraceWindowState& state, TraceListLine* lines, std::int32_t capacity) {
  const std::vector<TraceNestingBlock>& blocks = state.nesting.functionBlocks;
  if (state.nestingMode == 0 || state.nesting.errorCode >= 10 || blocks.empty() || capacity <= 1) return;
  std::int32_t count = 0;
  while (count < capacity && lines[count].flags != 0) ++count;
  if (count == 0) return;
  std::vector<TraceListLine> out;
  out.reserve(static_cast<std::size_t>(capacity));
  auto block = std::lower_bound(blocks.begin(), blocks.end(), lines[0].position,
                                [](const TraceNestingBlock& b, TracePosition p) { return b.start < p; });
  for (std::int32_t i = 0; i < count; ++i) {
    const TraceListLine& line = lines[i];
    for (; block != blocks.end() && block->start <= line.position; ++block) {
      if (!line.IsAnchor() || line.IsOutside() || out.size() + 1 >= static_cast<std::size_t>(capacity - (count - i)))
        continue;
      TraceListLine row = line;
      row.flags = static_cast<std::uint16_t>(kLineKindFunction << 8);
      row.lines = 1;
      row.position = block->start;
      row.value = 1;
      row.cells = nullptr;
      row.cellCount = 0;
      row.ctsEntry = nullptr;
      out.push_back(row);
    }
    out.push_back(line);
  }
  if (out.size() == static_cast<std::size_t>(count)) return;
  std::copy(out.begin(), out.end(), lines);
  lines[out.size()] = TraceListLine{};
}

constexpr std::int32_t kMinReadAhead = 100;
constexpr std::int32_t kMaxStoredReadAhead = 9999;
// Records of the cache that the flow builder keeps for its look-back and
// look-ahead.
constexpr std::int64_t kFlowCacheReserve = 258;
// Nesting lists double K while it is at most this when the position is not
// in the lines.
constexpr std::int32_t kNestingRetryLimit = 399;

std::int32_t Doubled(std::int32_t k) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(2 * std::int64_t{k}, 1, std::numeric_limits<std::int32_t>::max()));
}

std::int64_t Scaled(std::int32_t rows, std::int32_t k) { return std::int64_t{std::max(rows, 0)} * k / 100; }

std::int32_t ToRecord(std::int64_t r) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(r, std::int64_t{TRACE_UNSET} + 1, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t Capacity(std::int32_t declared, std::size_t available) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(declared, 0, static_cast<std::int64_t>(available)));
}

// The rows of the entries before the position and from it on (entries whose
// flags are exactly the placeholder flag do not count).
void CountRows(const TraceListLine* lines, std::int32_t capacity, TracePosition position, std::int64_t* before,
               std::int64_t* from) {
  *before = *from = 0;
  for (std::int32_t i = 0; i < capacity && lines[i].flags != 0; ++i) {
    if (lines[i].flags == kLinePlaceholder) continue;
    (lines[i].position < position ? *before : *from) += lines[i].lines;
  }
}

void AdaptReadAhead(TraceWindowState& state, std::int32_t k) {
  std::int32_t& s = state.readAhead;
  if (k > s && s <= kMaxStoredReadAhead)
    s += 20;
  else if (s > kMinReadAhead)
    s = std::max(kMinReadAhead, s - k / 100);
}

// ---- Protocol lines ------------------------------------------------------------------------

class ProtocolFill {
 public:
  ProtocolFill(const TraceProtocolSource* source, TraceObject* object, TraceListLine* lines, std::int32_t lineCapacity,
               std::int32_t recordCapacity)
      : source_(source ? *source : TraceProtocolSource{}),
        object_(object),
        lines_(lines),
        // One entry stays for the end of the table; two record slots stay
        // empty (before the first and after the last).
        room_(std::max(lineCapacity - 1, 0)),
        recordRoom_(std::max(recordCapacity - 2, 0)),
        first_(object->First()),
        last_(object->Last()) {}

  int Build(TracePosition position, std::int32_t rowsBefore, std::int32_t rowsAfter, TraceRecord* records) {
    const std::int64_t at = position >> 16;
    bool cut = !Backward(at, rowsBefore);
    // The entries written from the end of the table downwards go to its start.
    std::copy(lines_ + back_, lines_ + room_, lines_);
    count_ = room_ - back_;
    back_ = room_;
    if (!cut) cut = !Forward(at + 1, rowsAfter, std::int64_t{rowsAfter} + count_);
    lines_[count_] = TraceListLine{};
    const int read = ReadRecords(records);
    if (read != 0) return read;
    return cut ? kListTableFull : 0;
  }

 private:
  bool Outside(std::int64_t r) const { return r < first_ || r > last_; }

  // Room for one more entry (with a record slot when it has the record bit).
  bool Room(std::uint16_t flags) const {
    return count_ < back_ && (!(flags & kLineRecord) || recordsUsed_ < recordRoom_);
  }

  static TraceListLine Line(std::uint16_t flags, std::int64_t record, std::int32_t rows) {
    TraceListLine l;
    l.flags = flags;
    l.lines = static_cast<std::uint16_t>(std::clamp(rows, 0, 0xFFFF));
    l.position = static_cast<TracePosition>(record) * 65536;
    return l;
  }
  static TraceListLine EventLine(const TraceProtocolEvent& e, std::int64_t cursor, std::int32_t rows) {
    TraceListLine l = Line(static_cast<std::uint16_t>(kLineKindProtocol << 8 | kLineRecord),
                           e.record == TRACE_UNSET ? cursor : e.record, rows);
    l.time = e.time;
    l.value = e.words[0];
    l.valueFlag = e.words[1];
    return l;
  }
  static TraceListLine RecordLine(std::int64_t record) {
    TraceListLine l = Line(kLineRecord, record, 1);
    l.value = 0xFFFFFFFFu;
    return l;
  }

  // Backward: below the entries written so far; forward: after them.
  bool PutBack(const TraceListLine& l) {
    if (!Room(l.flags)) return false;
    lines_[--back_] = l;
    if (l.flags & kLineRecord) ++recordsUsed_;
    return true;
  }
  bool PutForward(const TraceListLine& l) {
    if (!Room(l.flags)) return false;
    lines_[count_++] = l;
    if (l.flags & kLineRecord) ++recordsUsed_;
    return true;
  }

  void Position(std::int64_t record) {
    if (source_.position) source_.position(source_.engine, ToRecord(record), source_.selector);
  }

  // One event of a walker, 0 when none.
  static std::int32_t Ask(std::int32_t (*walk)(void*, std::int32_t*, std::int32_t, TraceProtocolEvent*), void* engine,
                          std::int64_t* cursor, std::int32_t argument, TraceProtocolEvent* e) {
    if (!walk) return 0;
    std::int32_t c = ToRecord(*cursor);
    *e = TraceProtocolEvent{};
    const std::int32_t rows = walk(engine, &c, argument, e);
    *cursor = c;
    return std::max(rows, 0);
  }

  // The records from `at` back until rowsBefore rows lie before the rows of
  // `at` itself; then the earlier events by element index.  False when the
  // table filled up first.
  bool Backward(std::int64_t at, std::int32_t rowsBefore) {
    Position(at);
    std::int64_t rows = -1000;  // the rows of the position's own record do not count
    std::int64_t cursor = at;
    TraceProtocolEvent e;
    for (;; --cursor) {
      if (Outside(cursor)) {
        if (!PutBack(Line(kLineOutside, cursor, 1))) return false;
        rows = std::max<std::int64_t>(rows + 1, 0);
      } else {
        if (source_.selector == 0) {
          if (!PutBack(RecordLine(cursor))) return false;
          ++rows;
        }
        while (std::int32_t n = Ask(source_.previous, source_.engine, &cursor, source_.selector, &e)) {
          if (!PutBack(EventLine(e, cursor, n))) return false;
          rows += n;
        }
        rows = std::max<std::int64_t>(rows, 0);
      }
      if (rows >= rowsBefore) break;
    }
    for (std::int64_t index = 1; cursor >= first_ && index <= source_.elementCount;) {
      const std::int32_t n = Ask(source_.previousElement, source_.engine, &cursor, static_cast<std::int32_t>(index), &e);
      if (n == 0) break;
      if (!PutBack(EventLine(e, cursor, n))) return false;
      index = std::max<std::int64_t>(index + 1, std::int64_t{e.words[1]} + 1);
    }
    return true;
  }

  // The records from `from` on until `wanted` rows are written; the rows
  // beyond `needed` are welcome but not required.  Then the later events by
  // element index.  False when the table filled up before `needed` rows.
  bool Forward(std::int64_t from, std::int64_t needed, std::int64_t wanted) {
    Position(from);
    std::int64_t rows = 0;
    std::int64_t cursor = from;
    TraceProtocolEvent e;
    auto put = [&](const TraceListLine& l) {
      if (PutForward(l)) return true;
      full_ = true;
      return false;
    };
    std::int64_t reached = from;
    for (; rows < wanted && !full_; ++cursor) {
      reached = cursor;
      if (Outside(cursor)) {
        if (!put(Line(kLineOutside, cursor, 1))) break;
        ++rows;
        continue;
      }
      while (std::int32_t n = Ask(source_.next, source_.engine, &cursor, source_.selector, &e)) {
        if (!put(EventLine(e, cursor, n))) break;
        rows += n;
      }
      reached = cursor;
      if (!full_ && source_.selector == 0 && put(RecordLine(cursor))) ++rows;
    }
    if (full_) return rows >= needed;
    cursor = reached;
    for (std::int64_t index = 1; cursor <= last_ && index <= source_.elementCount;) {
      const std::int32_t n = Ask(source_.nextElement, source_.engine, &cursor, static_cast<std::int32_t>(index), &e);
      if (n == 0) break;
      if (!PutForward(EventLine(e, cursor, n))) return false;
      index = std::max<std::int64_t>(index + 1, std::int64_t{e.words[1]} + 1);
    }
    return true;
  }

  // Gives every entry with the record bit the next record slot and reads its
  // record; the slots before the first and after the last are empty.
  int ReadRecords(TraceRecord* records) {
    auto empty = [](TraceRecord& r) {
      TRACE_ClearRecord(r);
      r.timestamp = kTraceTimeUnset;
    };
    empty(records[0]);
    std::int32_t slot = 1;
    for (std::int32_t i = 0; i < count_; ++i) {
      TraceListLine& l = lines_[i];
      if (!(l.flags & kLineRecord)) continue;
      TraceRecord& r = records[slot++];
      TRACE_ClearRecord(r);
      l.record = &r;
      if (Outside(l.Record()) || !object_->readFn) continue;
      if (const int rc = object_->readFn(object_, l.Record(), &r, kTraceReadAll); rc != 0) {
        empty(records[slot]);
        return rc;
      }
      if (TRACE_TimeIsUnset(l.time)) l.time = r.timestamp;
    }
    empty(records[slot]);
    return 0;
  }

  TraceProtocolSource source_;
  TraceObject* object_;
  TraceListLine* lines_;
  std::int32_t room_;
  std::int32_t recordRoom_;
  std::int64_t first_;
  std::int64_t last_;
  std::int32_t count_ = 0;   // entries at the start of the table
  std::int32_t back_ = room_;  // the lowest entry written downwards
  std::int32_t recordsUsed_ = 0;
  bool full_ = false;
};

}  // namespace

int TRACE_BuildProtocolLines(const TraceProtocolSource* protocol, TraceObject* object, TraceListLine* lines,
                             std::int32_t lineCapacity, TraceRecord* records, std::int32_t recordCapacity,
                             TracePosition position, std::int32_t rowsBefore, std::int32_t rowsAfter) {
  if (!object || !object->firstCell || !object->lastCell) return -1;
  if (!lines || !records || lineCapacity < 1 || recordCapacity < 2) return kListTableFull;
  ProtocolFill fill(protocol, object, lines, lineCapacity, recordCapacity);
  return fill.Build(position, rowsBefore, rowsAfter, records);
}

int TRACE_BuildListLines(TraceWindowState& state, std::int32_t* line, std::int32_t* rowOffset, TracePosition position,
                         std::int32_t rowsBefore, std::int32_t rowsAfter) {
  TraceObject* object = state.Object();
  if (!object || state.lines.empty()) return -1;
  // The capacities, never beyond what the buffers hold: L entries (the
  // line builders get L + 1 with the end entry), R records behind the
  // cache's first slot.
  const std::int32_t lineCapacity = Capacity(state.lineCapacity, state.lines.size() - 1);
  const std::int32_t recordCapacity = Capacity(state.recordCapacity, state.records.size() - 1);
  TraceListLine* lines = state.lines.data();

  if (state.findList || state.kind == TraceListKind::FindAll) {
    // One line per listed record, from the entry before the first row.
    const std::int64_t rows = std::min<std::int64_t>(std::int64_t{std::max(rowsBefore, 0)} + std::max(rowsAfter, 0),
                                                     std::min(lineCapacity, recordCapacity) - 2);
    if (rows < 0) return kListTableFull;
    const int rc = TRACE_ReadRecordListLines(object, lines, state.records.data(), state.verticalOrigin,
                                             static_cast<std::int32_t>(rows),
                                             state.findAll ? static_cast<const void*>(&state.findAll->head)
                                             : state.extra.empty() ? nullptr
                                                                   : state.extra.data());
    // The rows start after the entry before the first one; nothing written
    // (the origin beyond the hits) leaves no rows.
    *line = state.firstLine = lines[0].flags != 0 ? 1 : 0;
    return rc;
  }

  const bool nesting = state.IsNestingList();
  const bool kind6 = !nesting && (state.kind6 || state.kind == TraceListKind::Kind6);
  const bool protocol = !nesting && !kind6 && (state.protocolList || state.kind == TraceListKind::Protocol);
  const bool flow = !nesting && !kind6 && !protocol;
  std::int32_t k = state.readAhead;
  bool clipped = false;
  bool halved = false;
  std::int32_t entry = 0;
  std::int32_t offset = 0;
  for (;;) {
    std::int64_t firstRead = 0;
    if (!flow) {
      state.busy = false;
      int rc = 0;
      lines[0] = TraceListLine{};  // a source that writes nothing leaves an empty table
      if (nesting) {
        rc = CTS_BuildListLines(state, position, static_cast<std::int32_t>(Scaled(rowsBefore, k)),
                                static_cast<std::int32_t>(Scaled(rowsAfter, k)));
      } else if (protocol) {
        rc = TRACE_BuildProtocolLines(state.protocol.get(), object, lines, lineCapacity + 1, state.records.data(),
                                      recordCapacity + 1, position, static_cast<std::int32_t>(Scaled(rowsBefore, k)),
                                      static_cast<std::int32_t>(Scaled(rowsAfter, k)));
        // A table too small for the rows asked for is read again with fewer.
        if (rc == kListTableFull) {
          if (k == 0) return kListTableFull;
          k /= 2;
          halved = true;
          continue;
        }
      }
      if (rc != 0) {
        state.busy = true;
        return rc;
      }
    } else {
      const std::int64_t reach = std::max<std::int64_t>(recordCapacity - kFlowCacheReserve, 0);
      const std::int64_t at = position >> 16;
      std::int64_t before = Scaled(rowsBefore, k);
      if (before > reach) {
        before = reach;
        clipped = true;
      }
      firstRead = at - before;
      std::int64_t lastRead = at + Scaled(rowsAfter, k);
      if (lastRead > firstRead + reach) {
        lastRead = firstRead + reach;
        clipped = true;
      }
      const std::int32_t bytes = static_cast<std::int32_t>(std::min<std::int64_t>(
          {std::max(state.byteCapacity, 0), static_cast<std::int64_t>(state.codeBytes.size()),
           static_cast<std::int64_t>(state.readBytes.size()), static_cast<std::int64_t>(state.writeBytes.size())}));
      const int rc = TRACE_BuildFlowLines(
          object, lines, lineCapacity + 1, state.records.data() + 1, std::max(recordCapacity - 1, 0),
          state.codeBytes.data(), state.readBytes.data(), state.writeBytes.data(), bytes, state.slots.data(),
          Capacity(state.slotCapacity, state.slots.size()), ToRecord(firstRead), ToRecord(lastRead),
          state.taskContext.empty() ? nullptr : state.taskContext.data(), state.options);
      if (state.kind == TraceListKind::Nesting && (rc == 0 || rc == kListTableFull))
        AddFunctionRows(state, lines, lineCapacity + 1);
      if (rc == kListTableFull && !clipped) {
        if (k == 0) return kListTableFull;
        k /= 2;
        halved = true;
        continue;
      }
      // A clipped fill that filled the table goes on with the lines built.
      if (rc != 0 && rc != kListTableFull) return rc;
      if (!clipped && !halved) {
        std::int64_t rowsBeforeBuilt = 0;
        std::int64_t rowsFromBuilt = 0;
        CountRows(lines, lineCapacity + 1, position, &rowsBeforeBuilt, &rowsFromBuilt);
        if (rowsBeforeBuilt < rowsBefore || rowsFromBuilt < rowsAfter) {
          k = Doubled(k);
          continue;
        }
      }
    }
    offset = *rowOffset;
    if (TRACE_FindListLine(&entry, &offset, position, lines, false) < 0) {
      if (nesting && k <= kNestingRetryLimit) {
        k = Doubled(k);
        continue;
      }
      return -1;
    }
    if (flow && !clipped && !halved && lines[entry].Record() < firstRead) {
      // The table started too late.
      k = Doubled(k);
      continue;
    }
    break;
  }
  *line = state.firstLine = entry;
  *rowOffset = offset;
  AdaptReadAhead(state, k);
  return 0;
}
