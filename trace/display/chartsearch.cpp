// Chart times and trace records: the record, trace position and analysis
// block under a chart time, the time of a record, the trace's wanted
// record, and the search for the next change of one chart row.
#include <algorithm>
#include <cstdint>

#include "core/message.h"
#include "core/winstatus.h"
#include "trace/display/chartwin.h"
#include "trace/display/tracesearch.h"
#include "trace/methods/anasettings.h"
#include "window/scr.h"
#include "window/win.h"

namespace {

// The record of a record-mode chart position: positions far outside the
// trace (high word beyond +-0x4000) stand for the records just outside it.
std::int32_t RecordOfPosition(const TraceObject* object, std::int64_t position) {
  // A record-mode position counts 256 steps per record from First(), the scale that
  // CHART_RecordTime returns: 640 falls in record First() + 2. The shift rounds down, so -1 gives
  // First() - 1 and not First().
  const std::int64_t high = position >> 32;
  if (high < -0x4000) return object->First() - 1;
  if (high > 0x4000) return object->Last() + 1;
  // Within that the record number can exceed 32 bits: beyond the trace it
  // stands for the record just outside.
  const std::int64_t record = object->First() + (position >> 8);
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(record, std::int64_t{object->First()} - 1, std::int64_t{object->Last()} + 1));
}

}  // namespace

// Returns 0 or the error of the time search. A return of 0 does not promise a record inside the
// trace: without records *record is TRACE_UNSET, and in record mode it can be First() - 1 or
// Last() + 1, so callers check the range before they use it.
int CHART_RecordAtTime(WindowRecord& window, std::int64_t time, std::int32_t* record) {
  ChartWindowState* s = CHART_State(window);
  TraceObject* object = s ? s->Object() : nullptr;
  if (!CHART_HoldsRecords(object)) {
    *record = TRACE_UNSET;
    return 0;
  }
  if (s->timestampMode != 0) return ANA_FindRecordByTime(object, time, record, s->readMaskLong);
  *record = RecordOfPosition(object, time);
  return 0;
}

// With timestamps the block is looked up by time; in record mode the chart time is turned into a
// record first and the block is looked up by the trace position where that record starts. Null
// when the window has no chart state or, in record mode, no trace object.
const TraceAnalysisBlock* CHART_BlockAtTime(WindowRecord& window, std::int64_t time) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return nullptr;
  if (s->timestampMode != 0) return TRACE_FindBlockByTime(s->analysis, time);
  TraceObject* object = s->Object();
  if (!object) return nullptr;
  const std::int32_t record = RecordOfPosition(object, time);
  return TRACE_FindAnalysisBlock(s->analysis, static_cast<TracePosition>(record) * 65536);
}

int CHART_PositionAtTime(WindowRecord& window, std::int64_t time, std::int32_t* record, TracePosition* position) {
  const int rc = CHART_RecordAtTime(window, time, record);
  // On an error *position is left as the caller had it.
  if (rc != 0) return rc;
  *position = static_cast<TracePosition>(*record) * 65536;
  ChartWindowState* s = CHART_State(window);
  TraceObject* object = s ? s->Object() : nullptr;
  // Only statistic charts refine the position to the start of the block, which can lie within a
  // record. For a record outside the trace the plain record position stays, so that it is not
  // replaced by that of a block inside the trace.
  if (s && s->statKind != 0 && object && *record >= object->First() && *record <= object->Last()) {
    if (const TraceAnalysisBlock* block = CHART_BlockAtTime(window, time)) *position = block->position;
  }
  return 0;
}

// The low half of a byte holds the even entry: 0x53 unpacks to 3, then 5. Entries are written in
// pairs, so states needs room for count rounded up to an even number; a count of 3 writes 4
// entries.
void CHART_UnpackStates(const std::uint8_t* packed, std::uint8_t* states, std::int32_t count) {
  for (std::int32_t i = 0; i < (count + 1) / 2; ++i) {
    states[2 * i] = packed[i] & 0xF;
    states[2 * i + 1] = static_cast<std::uint8_t>(packed[i] >> 4);
  }
}

// In record mode this is the reverse of RecordOfPosition: First() + 2 gives 512. The record is not
// checked against the trace there, while with timestamps a record outside it, or one that cannot
// be read, gives kTraceTimeUnset.
std::int64_t CHART_RecordTime(WindowRecord& window, std::int32_t record) {
  ChartWindowState* s = CHART_State(window);
  TraceObject* object = s ? s->Object() : nullptr;
  if (!object) return kTraceTimeUnset;
  if (s->timestampMode == 0) return (static_cast<std::int64_t>(record) - object->First()) * 256;
  if (!object->readFn || record < object->First() || record > object->Last()) return kTraceTimeUnset;
  TraceRecord r;
  TRACE_ClearRecord(r);
  // The low byte of the mask is cleared before kTraceReadTime is set, so the field choices held
  // there are dropped for this read and the higher bits stay in force.
  if (object->readFn(object, record, &r, (s->readMaskLong & ~0xFFu) | kTraceReadTime) != 0) return kTraceTimeUnset;
  return r.timestamp;
}

// Returns the record actually taken, which is the nearest end of the trace for a number outside
// it, or TRACE_UNSET when there are no records.
std::int32_t CHART_SeekRecord(TraceObject* object, std::int32_t record) {
  if (!CHART_HoldsRecords(object)) return TRACE_UNSET;
  // Charts only move the current record: the record selection (tracking
  // time, address cursor) stays with the chart's own cursor handling.
  record = std::clamp(record, object->First(), object->Last());
  if (object->wantedCell) *object->wantedCell = record;
  if (object->seekCell) *object->seekCell = 1;
  ANA_MarkDisplays();
  return record;
}

// ---- Change search ---------------------------------------------------------------------------

namespace {

constexpr std::int32_t kNotMoved = TRACE_UNSET;
constexpr const char* kProgressText = "Searching Change...";

// Shows the progress of a search that covered `covered` of `total` steps;
// false when the user asked for a break (the search ends).
bool Progress(std::int64_t covered, std::int64_t total) {
  // Searches of fewer than 256 steps show no progress, which also keeps a total of 0 out of the
  // division. The break is checked in either case. 256 of 1000 steps shows 25 percent.
  if (total / 256 > 0) WIN_SetProgress(static_cast<int>(100 * covered / total), kProgressText);
  if (WIN_CheckBreak() == 0) return true;
  WIN_SetProgress(0, nullptr);
  WIN_ErrInterrupted();
  return false;
}

std::int32_t NoMoreChanges() {
  WIN_SetProgress(0, nullptr);
  WIN_Message("no more changes");
  return kNotMoved;
}

std::int32_t ObjectOfRow(const ChartWindowState& s, std::int32_t row) {
  const auto& rows = s.analysis.rowToObject;
  // Rows outside the table give -1, which RowValue takes as a row without an object.
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return -1;
  return rows[static_cast<std::size_t>(row)];
}

// The value of a row at one record, by the chart's kind.
class RowValue {
 public:
  RowValue(ChartWindowState& s, TraceObject* object, std::int32_t row) : s_(s), object_(object) {
    const std::uint32_t kind = ChartStatKind(s.statKind);
    if (kind == ChartStatKind(kChartStatTaskState)) {
      kind_ = Kind::TaskState;
      entry_ = ObjectOfRow(s, row);
    } else if (kind == ChartStatKind(kChartStatVarState)) {
      kind_ = Kind::VarState;
      entry_ = ObjectOfRow(s, row);
    } else if (row >= 0 && static_cast<std::size_t>(row) < s.items.size()) {
      item_ = &s.items[static_cast<std::size_t>(row)];
      // A value function set on the item itself goes before the one of its column. For a row
      // beyond the items both pointers stay null.
      value_ = item_->value ? item_->value : ANA_ColumnOperations(item_->column).value;
    }
  }

  // The value at a record; false on a read error.
  bool At(std::int32_t record, std::uint64_t* value) {
    switch (kind_) {
      case Kind::Item: {
        // Every record then reads as 0, so the search finds no difference and runs to the end of
        // the trace.
        if (!value_ || !object_->readFn) {
          *value = 0;
          return true;
        }
        TraceRecord r;
        TRACE_ClearRecord(r);
        if (object_->readFn(object_, record, &r, s_.readMask) != 0) return false;
        *value = static_cast<std::uint64_t>(value_(r, *item_, object_));
        return true;
      }
      case Kind::TaskState: {
        const TraceAnalysisBlock* block = BlockOf(record);
        *value = 0;
        // Two states share a byte, as in CHART_UnpackStates: entry 5 is the high half of byte 2. A
        // record without a block or without states reads as 0.
        if (block && block->TaskStates() && entry_ >= 0)
          *value = (block->TaskStates()[entry_ / 2] >> (4 * (entry_ % 2))) & 0xF;
        return true;
      }
      case Kind::VarState: {
        const TraceAnalysisBlock* block = BlockOf(record);
        *value = kAnalysisNoValue;
        // Rows without an object, records without a block and entries beyond the block's values
        // keep kAnalysisNoValue, so the step from no value to a real one counts as a change.
        if (block && entry_ >= 0 && entry_ < block->ValueCount()) *value = block->Values()[entry_];
        return true;
      }
    }
    return true;
  }

 private:
  enum class Kind { Item, TaskState, VarState };
  const TraceAnalysisBlock* BlockOf(std::int32_t record) const {
    return TRACE_FindAnalysisBlock(s_.analysis, static_cast<TracePosition>(record) * 65536);
  }
  ChartWindowState& s_;
  TraceObject* object_;
  Kind kind_ = Kind::Item;
  std::int32_t entry_ = -1;
  const ListItem* item_ = nullptr;
  ItemValueFn value_ = nullptr;
};

// The record under the cursor that a change search starts from.
std::int32_t StartRecord(WindowRecord& window, const ChartWindowState& s, const TraceObject* object,
                         int direction) {
  // Works in pixels because neighbouring records can share one. A cursor strictly between two
  // records starts from the left one in both directions.
  const std::int32_t first = object->First(), last = object->Last();
  const std::int32_t record = std::clamp(s.markRecord, first, last);
  auto pixel = [&](std::int32_t r) { return CHART_TimeToPixel(window, CHART_RecordTime(window, r)); };
  if (record != last) {
    const std::int32_t next = pixel(record + 1);
    if (pixel(record) < s.markX && next > s.markX) return record;
    if (next <= s.markX) return record + 1;
  }
  // Going back from a cursor that stands on a record, the search starts one record earlier. If a
  // value holds for records 80 to 99 and changes at 100, a start at 100 would find 99 different
  // and land on 100 again; a start at 99 goes on to 80.
  return direction != 0 && record > first ? record - 1 : record;
}

std::int32_t FindRecordChange(WindowRecord& window, ChartWindowState& s, TraceObject* object, std::int32_t row,
                              int direction) {
  const std::int32_t first = object->First(), last = object->Last();
  const std::int32_t start = StartRecord(window, s, object, direction);
  RowValue value(s, object, row);
  std::uint64_t reference = 0;
  if (!value.At(start, &reference)) return kNotMoved;
  const std::int32_t step = direction != 0 ? -1 : 1;
  const std::int64_t total = direction != 0 ? std::int64_t{start} - first : std::int64_t{last} - start;
  std::int64_t covered = 0;
  // The counter has 64 bits so that the step beyond the last possible record number cannot
  // overflow.
  for (std::int64_t r = std::int64_t{start} + step; r >= first && r <= last; r += step) {
    if (++covered % 256 == 0 && !Progress(covered, total)) return kNotMoved;
    std::uint64_t v = 0;
    if (!value.At(static_cast<std::int32_t>(r), &v)) {
      // A record that cannot be read ends the search where it stands.
      WIN_SetProgress(0, nullptr);
      return kNotMoved;
    }
    if (v == reference) continue;
    if (s.trackMode == 0) s.trackMode = 4;
    // Going back, r is the last record with another value, so the change lies at r + 1, where the
    // reference value begins. Going forward it is r itself.
    const std::int32_t found = CHART_SeekRecord(object, static_cast<std::int32_t>(r + (direction != 0 ? 1 : 0)));
    WIN_SetProgress(0, nullptr);
    return found;
  }
  return NoMoreChanges();
}

// Presence of an object in a block: how many of its per-core entries name it.
std::int32_t Presence(const ChartWindowState& s, const TraceAnalysisBlock* block, std::int32_t objectIndex) {
  if (!block) return 0;
  // The clamp keeps the core index within the entries of a block, and at least one core is looked
  // at.
  const int cores = s.analysis.multiCore ? std::clamp(s.analysis.coreCount, 1, kAnalysisMaxCores) : 1;
  std::int32_t n = 0;
  for (int core = 0; core < cores; ++core) n += block->Item(core) == objectIndex;
  return n;
}

// Compares counts and not just presence: an object that goes from two cores to one is a change
// too. The result is 1 after a move, not a record number.
std::int32_t FindBlockChange(ChartWindowState& s, TraceObject* object, std::int32_t row, int direction) {
  const auto& blocks = s.analysis.blocks;
  const std::int32_t objectIndex = ObjectOfRow(s, row);
  const TraceAnalysisBlock* begin = blocks.data();
  const TraceAnalysisBlock* end = begin + blocks.size();
  // The block after one (null at the end); before the first block, the first.
  auto following = [&](const TraceAnalysisBlock* b) -> const TraceAnalysisBlock* {
    if (!b) return begin != end ? begin : nullptr;
    return b + 1 < end ? b + 1 : nullptr;
  };
  const TraceAnalysisBlock* current = nullptr;
  if (direction == 0) {
    current = TRACE_FindAnalysisBlock(s.analysis, s.markPosition);
  } else {
    // The position before the mark leaves out a block that starts exactly there, so a repeated
    // search back does not stop at the same change. If no block is found, the search starts from
    // the last one.
    current = TRACE_FindAnalysisBlock(s.analysis, s.markPosition - 1);
    if (!current && begin != end) current = end - 1;
    if (!current) return NoMoreChanges();
  }
  const std::int32_t reference = Presence(s, current, objectIndex);
  const std::int64_t index = current ? current - begin : -1;
  // A search forward from before the first block has index -1, so all blocks count: with 10 blocks
  // the total is 10, and from index 3 it is 6.
  const std::int64_t total = direction != 0 ? index : static_cast<std::int64_t>(blocks.size()) - 1 - index;
  std::int64_t covered = 0;
  for (;;) {
    const TraceAnalysisBlock* next =
        direction == 0 ? following(current) : TRACE_FindAnalysisBlock(s.analysis, current->position - 1);
    if (!next) return NoMoreChanges();
    ++covered;
    if (covered >= 2000 && covered % 1000 == 0 && !Progress(covered, total)) return kNotMoved;
    current = next;
    if (Presence(s, current, objectIndex) == reference) continue;
    // Going back, the change is where the block after the one found begins.
    const TraceAnalysisBlock* at = direction == 0 ? current : following(current);
    if (!at) return NoMoreChanges();
    if (s.trackMode == 0) s.trackMode = 4;
    CHART_SeekRecord(object, static_cast<std::int32_t>(at->position / 65536));
    // The tracking time follows only if one is already set. The position set after it keeps the
    // part within the record that the division by 65536 drops for the seek.
    if (!TRACE_TimeIsUnset(ANA_Settings().trackTime)) ANA_SetTrackingTime(TRACE_LiveTime(object, at->time));
    ANA_SetTrackPosition(at->position);
    WIN_SetProgress(0, nullptr);
    return 1;
  }
}

}  // namespace

// Direction 0 searches forward, any other value back. The result is 0 when there is nothing to
// search, kNotMoved when the search ends without a change, the new record after a record search
// and 1 after a block search. Charts without a statistic and the task and variable state charts
// compare values record by record; the other kinds go by analysis blocks.
std::int32_t CHART_FindChange(WindowRecord& window, std::int32_t row, int direction) {
  WIN_ClearPending();
  ChartWindowState* s = CHART_State(window);
  TraceObject* object = s ? s->Object() : nullptr;
  if (!object || (object->stateFn && object->stateFn(object, nullptr) == -1) || !CHART_HoldsRecords(object)) return 0;
  const std::uint32_t kind = ChartStatKind(s->statKind);
  if (s->statKind == 0 || kind == ChartStatKind(kChartStatTaskState) || kind == ChartStatKind(kChartStatVarState))
    return FindRecordChange(window, *s, object, row, direction);
  return FindBlockChange(*s, object, row, direction);
}
