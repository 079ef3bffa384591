// The line builder of record and flow lists.
//
// For a stretch of records the builder reads the records into the window's
// record cache (a few before and after, so that the first and the last
// instruction are whole), expands them into slots and groups the code-byte
// slots into instructions in the flow engine's annotate mode, then walks the
// slots: every instruction marker gives an instruction (or source) line,
// every slot that starts a record gives the record's lines.  Only records of
// the stretch give lines, so two neighbouring stretches give the lines of
// the one that covers both.  Everything happens in the caller's buffers.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <span>

#include "rtos/tasklisthook.h"
#include "symbols/symdisplay.h"
#include "symbols/symlookup.h"
#include "trace/display/listwin.h"
#include "trace/flow/flowengine.h"
#include "trace/group.h"
#include "trace/items/columns.h"

namespace {

// Options that read records before and after the stretch, that expand the
// records into slots, and that reserve placeholder lines around the built ones.
constexpr std::uint32_t kNeedsNeighbours = kListAsm | kListHll | kListVar;
constexpr std::uint32_t kNeedsSlots = 0x1786;
constexpr std::uint32_t kNeedsReserve = 0x13c40;
constexpr std::uint32_t kListHideNeutral = 0x800;
constexpr std::int32_t kReservedLines = 256;
// Records read before the stretch at most, whatever the code-byte budget.
constexpr std::int32_t kLookBackRecords = kFlowLookAheadRecords;
constexpr std::uint32_t kReadMask = 511;
constexpr std::uint32_t kExpandMask = 255;
constexpr std::uint32_t kSourceLimit = 10;
// Record flags read here.
constexpr std::uint32_t kRecordAddressAbsent = 0x40000;
constexpr std::uint32_t kRecordDecodeError = 0x200000;
constexpr std::uint32_t kRecordContextMarker = 0x2000000;
constexpr std::uint32_t kRecordCtsReset = 0x20000000;
constexpr std::uint32_t kRecordTraceLost = 0x400000;
constexpr std::uint32_t kRecordTrap = 0x8000000;
constexpr std::uint32_t kRecordFetchLike = 0x1080002;
constexpr std::uint32_t kSlotExecUnknown = 0x40000000;

bool IsCycle(const TraceRecord& r) { return (r.control[1] & 0x2) != 0; }

int ByteCount(const TraceRecord& r) {
  const std::uint32_t lanes = r.laneMask & 0xff;
  return lanes == 0 ? 1 : std::popcount(lanes);
}

bool IsFlowObject(const TraceObject* object) { return (object->viewFlags & kTraceViewFlowMask) != 0; }

AddressValue UnsetAddress() { return AddressValue{0xFFFFFFFFu, 0xFFFFFFFFu}; }

TracePosition PositionOf(std::int32_t record) { return static_cast<TracePosition>(record) << 16; }

// "Var": the copied data of a record lives in its spare bytes.
constexpr int kVarRunCap = 240;
static_assert(sizeof(const std::uint8_t*) <= sizeof(TraceRecord::pad156));

void SetVarData(TraceRecord& r, const std::uint8_t* data, int run) {
  std::memcpy(r.pad156, &data, sizeof data);
  r.pad79 = static_cast<std::uint8_t>(run);
}

// Copies the lane bytes of the data accesses of records[0..count) into the
// read and write arrays (each `size` bytes; an access that no longer fits
// gets none).
void CopyVarData(TraceRecord* records, std::int32_t count, std::uint8_t* readData, std::uint8_t* writeData,
                 std::int32_t size) {
  struct Direction {
    std::uint8_t* bytes;
    std::int32_t used = 0;
    bool any = false;
    std::uint32_t end = 0;  // where the last access ended
    int run = 0;
  };
  Direction directions[2] = {{readData}, {writeData}};
  for (std::int32_t i = 0; i < count; ++i) {
    TraceRecord& r = records[i];
    SetVarData(r, nullptr, 0);
    const std::uint32_t lanes = r.laneMask & 0xff;
    if (!(r.flags & kFlowData) || lanes == 0 || (r.control[0] & 0x2)) continue;
    Direction& d = directions[(r.flags & kFlowWrite) ? 1 : 0];
    const int n = std::popcount(lanes);
    if (!d.bytes || d.used + n > size) continue;
    const std::uint32_t address = r.addressValue.offset;
    const int run = std::min((d.any && address == d.end ? d.run : 0) + n, kVarRunCap);
    std::uint8_t* at = d.bytes + d.used;
    for (int lane = 0; lane < 8; ++lane)
      if (lanes & (1u << lane)) d.bytes[d.used++] = r.data[lane];
    SetVarData(r, at, run);
    d.any = true;
    d.end = address + static_cast<std::uint32_t>(n);
    d.run = run;
  }
}

// The line table being filled; stops taking lines at its limit.
class LineTable {
 public:
  LineTable(TraceListLine* lines, std::int32_t limit) : lines_(lines), limit_(limit) {}

  // A fresh line, or null when the table is full (the lines so far stay).
  TraceListLine* Add(std::uint16_t flags, std::uint16_t rows, TracePosition position, std::int64_t time) {
    if (count_ >= limit_) {
      full_ = true;
      return nullptr;
    }
    TraceListLine& l = lines_[count_++];
    l = TraceListLine{};
    l.flags = flags;
    l.lines = rows;
    l.position = position;
    l.time = time;
    return &l;
  }
  std::int32_t Count() const { return count_; }
  bool Full() const { return full_; }
  TraceListLine& operator[](std::int32_t i) { return lines_[i]; }
  // Rows 0 for every line made so far.
  void HideAll() {
    for (std::int32_t i = 0; i < count_; ++i) lines_[i].lines = 0;
  }

 private:
  TraceListLine* lines_;
  std::int32_t limit_;
  std::int32_t count_ = 0;
  bool full_ = false;
};

// Reads records before the stretch (from `from` down, not before `floor`)
// into cache[0...] up to `room` records, until the code-byte budget is
// spent; they are left in increasing order.  The number read, or a read
// error in *error.
std::int32_t ReadLookBack(TraceObject* object, std::int64_t from, std::int64_t floor, TraceRecord* cache,
                          std::int32_t room, int* error) {
  const bool flow = IsFlowObject(object);
  int budget = kFlowLookAheadBytes;
  std::int32_t read = 0;
  for (std::int64_t n = from; n >= floor && read < room; --n) {
    TraceRecord& r = cache[read];
    const int rc = object->readFn(object, static_cast<std::int32_t>(n), &r, kReadMask);
    if (rc != 0) {
      *error = rc;
      return 0;
    }
    ++read;
    if (r.flags & kFlowBreak) budget = 0;
    if (flow) {
      if (r.flags & kFlowRecord) budget -= static_cast<int>(FLOW_ExecutedBytes(r));
    } else if (r.flags & 0x2006) {
      budget -= ByteCount(r);
    }
    if (budget < 0) break;
  }
  std::reverse(cache, cache + read);
  return read;
}

// The lines of the slot walk.
class SlotWalk {
 public:
  SlotWalk(LineTable& table, std::uint32_t options, void* taskContext, std::int32_t first, std::int32_t last,
           std::int32_t lastCached, bool flow)
      : table_(table),
        options_(options),
        taskContext_(taskContext),
        first_(first),
        last_(last),
        lastCached_(lastCached),
        flow_(flow) {}

  // Lines of the slots made; false when the table filled up.
  bool Run(FlowSlot* slots, std::size_t count);

 private:
  bool InStretch(const FlowSlot& s) const { return InStretch(s.position); }
  bool InStretch(TracePosition position) const {
    const std::int32_t n = static_cast<std::int32_t>(position >> 16);
    return n >= first_ && n <= last_;
  }
  // Where the line of a marked instruction stands: at its marker; for a
  // marker behind the last record read (the end of the trace or of the
  // cache) at the instruction, though not before that last record.
  TracePosition LinePosition(const FlowSlot& marker, const FlowSlot& insn) const {
    if ((marker.position >> 16) <= lastCached_) return marker.position;
    return std::max(insn.position, static_cast<TracePosition>(lastCached_) << 16);
  }
  // The group comparison of an instruction address: 1 its group is shown,
  // 0 hidden, -1 the table is full.
  int GroupOf(const FlowSlot& insn, TraceRecord* record);
  bool Instruction(const FlowSlot& insn, const FlowSlot& marker);
  bool Source(const FlowSlot& fetch);
  bool RecordLines(const FlowSlot& s);
  bool Add(std::uint16_t flags, std::uint16_t rows, const FlowSlot& s, TraceListLine** out = nullptr);

  LineTable& table_;
  std::uint32_t options_;
  void* taskContext_;
  std::int32_t first_;
  std::int32_t last_;
  std::int32_t lastCached_;
  // A flow trace: the instruction slots are exact, each one gives its own
  // line where it stands (the markers, placed from the data-match cursor,
  // would drift behind them by a slot per record).
  bool flow_;
  bool groupSeen_ = false;
  int group_ = 0;
  bool groupShown_ = true;
  AddressValue current_ = UnsetAddress();  // the address of the current instruction
};

bool SlotWalk::Add(std::uint16_t flags, std::uint16_t rows, const FlowSlot& s, TraceListLine** out) {
  TraceListLine* l = table_.Add(flags, rows, s.position, s.time);
  if (!l) return false;
  l->core = s.core;
  l->record = s.record;
  l->address = s.address;
  if (out) *out = l;
  return true;
}

int SlotWalk::GroupOf(const FlowSlot& insn, TraceRecord* record) {
  const AddressValue& address = insn.address;
  const int group = GROUP_IndexOfAddress(address);
  if (groupSeen_ && group == group_) return groupShown_ ? 1 : 0;
  groupShown_ = GROUP_IsShown(address) != 0;
  if (!groupSeen_) {
    // The first instruction in a hidden group: nothing before it is shown.
    if (!groupShown_) table_.HideAll();
  } else {
    TraceListLine* l = table_.Add(static_cast<std::uint16_t>(kLineKindGroup << 8), 1, insn.position, insn.time);
    if (!l) return -1;
    l->address = address;
    l->core = insn.core;
    l->record = record;
  }
  groupSeen_ = true;
  group_ = group;
  return groupShown_ ? 1 : 0;
}

bool SlotWalk::Instruction(const FlowSlot& insn, const FlowSlot& marker) {
  if (insn.flags & kFlowBreakpointFetch) {
    current_ = insn.address;
    TraceListLine* l = nullptr;
    if (!Add(kLineBreakpoint, 1, insn, &l)) return false;
    l->code = insn.code;
    return true;
  }
  if (insn.flags & kFlowPseudo) {
    const int kind = (insn.flags & kRecordTrap) ? kLineKindTrap : kLineKindInterrupt;
    TraceListLine* l = nullptr;
    if (!Add(static_cast<std::uint16_t>(kind << 8), 1, insn, &l)) return false;
    l->record = insn.record ? insn.record : marker.record;
    return true;
  }
  const int shown = GroupOf(insn, insn.record ? insn.record : marker.record);
  if (shown < 0) return false;
  current_ = insn.address;
  if (shown == 0) return true;
  std::uint16_t flags = kLineInstruction;
  int rows = 1;
  const bool resync = (insn.start & kSlotResync) != 0;
  if ((options_ & kListAsm) && (options_ & kListSymbol) && resync &&
      SYM_LabelAtAddress(nullptr, 0, insn.address, 0) != 0) {
    flags |= kLineLabel;
    ++rows;
  }
  if (resync) flags |= kLineResync;
  if (insn.flags & kFlowNotTaken) flags |= kLineNotExecuted;
  if (insn.flags & kSlotExecUnknown) flags |= kLineExecUnknown;
  if (options_ & kListHll) {
    const std::uint32_t sourceRows = TRACE_SourceRowCount(insn.address, kSourceLimit);
    if (sourceRows > 0) {
      rows += static_cast<int>(std::min(sourceRows, kSourceLimit));
      flags |= kLineSource;
    }
    if (!(options_ & (kListAsm | kListHllOnly))) {
      // Source lines alone: the instruction row goes.
      flags = kLineSource;
      --rows;
      if (rows <= 0) return true;
    }
  }
  // The line stands where its marker stands (in a bus trace behind its data
  // cycles or its code), so that positions grow along the table.
  TraceListLine* l = nullptr;
  if (!Add(flags, static_cast<std::uint16_t>(rows), insn, &l)) return false;
  l->position = LinePosition(marker, insn);
  if (l->position == marker.position) l->time = marker.time;
  if (!insn.record) l->record = marker.record;
  l->code = FLOW_CodeUnknown(insn) ? nullptr : insn.code;
  return true;
}

bool SlotWalk::Source(const FlowSlot& fetch) {
  const int shown = GroupOf(fetch, fetch.record);
  if (shown < 0) return false;
  if (shown == 0) return true;
  const std::uint32_t rows = TRACE_SourceRowCount(fetch.address, kSourceLimit);
  if (rows == 0) return true;
  TraceListLine* l = nullptr;
  if (!Add(kLineSource, static_cast<std::uint16_t>(std::min(rows, kSourceLimit)), fetch, &l)) return false;
  l->code = fetch.code;
  return true;
}

bool SlotWalk::RecordLines(const FlowSlot& s) {
  TraceRecord& r = *s.record;
  const std::int32_t n = static_cast<std::int32_t>(s.position >> 16);
  const TracePosition position = PositionOf(n);
  const auto marker = [&](int kind) {
    TraceListLine* l = table_.Add(static_cast<std::uint16_t>(kind << 8), 1, position, r.timestamp);
    if (!l) return false;
    l->address = current_;
    l->record = &r;
    return true;
  };
  const std::uint32_t f = r.flags;
  if (f & kRecordContextMarker) {
    int kind = kLineKindFifoOverflow;
    if (f & kRecordCtsReset)
      kind = kLineKindJoin;
    else if (f & kRecordTraceLost)
      kind = kLineKindFlowUnknown;
    else if (f & kFlowBreak)
      kind = kLineKindFlowLost;
    if (!marker(kind)) return false;
  } else if (f & kRecordCtsReset) {
    if (!marker((f & kFlowBreak) ? kLineKindGo : kLineKindTraceEnable)) return false;
  }
  if ((f & kRecordDecodeError) && !marker(kLineKindFlowError)) return false;
  if (options_ & kListTask) {
    if ((f & kFlowTaskValue) && !(f & kFlowData)) {
      std::uint32_t value = 0;
      int flag = 0;
      ANA_RecordValueAndFlag(r, &value, &flag);
      TraceListLine* l = table_.Add(static_cast<std::uint16_t>(kLineKindTaskValue << 8), 1, position, r.timestamp);
      if (!l) return false;
      l->value = value;
      l->valueFlag = static_cast<std::uint32_t>(flag);
      l->record = &r;
      l->address = current_;
    }
    std::uint32_t magic = 0;
    std::uint32_t extra = 0;
    const int rows = TASK_ListTaskSwitch(n, &TRACE_FlowRecordAccessor, taskContext_, &magic, &extra);
    if (rows > 0) {
      TraceListLine* l = table_.Add(static_cast<std::uint16_t>(kLineKindTask << 8),
                                    static_cast<std::uint16_t>(std::min(rows, 0xFFFF)), position, r.timestamp);
      if (!l) return false;
      l->value = magic;
      l->valueFlag = extra;
      l->record = &r;
      l->address = current_;
    }
  }
  TraceListLine* l = table_.Add(kLineRecord, 1, position, r.timestamp);
  if (!l) return false;
  l->address = current_;
  l->record = &r;
  l->core = s.core;
  if (IsCycle(r) && (((options_ & kListNoFetch) && (f & kRecordFetchLike)) || !groupShown_)) l->lines = 0;
  return true;
}

bool SlotWalk::Run(FlowSlot* slots, std::size_t count) {
  const bool instructions = (options_ & (kListAsm | kListHll)) != 0;
  for (std::size_t i = 0; i < count; ++i) {
    const FlowSlot& s = slots[i];
    if (s.flags == 0) break;
    if (instructions && !flow_ && (s.flags & kFlowMarker) && s.instruction &&
        InStretch(LinePosition(s, *s.instruction)) && !Instruction(*s.instruction, s))
      return false;
    if (!InStretch(s)) continue;
    if (instructions && flow_ && (s.start & kSlotInstruction) && !Instruction(s, s)) return false;
    if ((s.start & kSlotFirst) && s.record && !RecordLines(s)) return false;
    if ((options_ & kListHllOnly) && (s.flags & kFlowFetch) && !(s.flags & kFlowMarker) && !Source(s)) return false;
  }
  return true;
}

// Rows of record lines that the hiding options drop.
void HideRecordLines(LineTable& table, std::uint32_t options) {
  bool previousRecord = false;
  for (std::int32_t i = 0; i < table.Count(); ++i) {
    TraceListLine& l = table[i];
    if (l.flags == 0x0100 && i + 1 < table.Count() && (options & kListCondense1)) {
      TraceListLine& next = table[i + 1];
      if (next.flags == kLineRecord && next.record && (next.record->flags & kFlowNeutral)) {
        l.flags = 0x0800;
        next.lines = 0;
      }
    }
    const bool record = l.flags == kLineRecord && l.record;
    if (record && IsCycle(*l.record)) {
      const std::uint32_t f = l.record->flags;
      if (((options & kListNoDummy) && (f & kFlowNeutral)) || ((options & kListHideNeutral) && (f & 0x100)) ||
          (options & kListCondense2) || ((options & kListNoCycle) && previousRecord))
        l.lines = 0;
    }
    previousRecord = record;
  }
}

}  // namespace

const std::uint8_t* TRACE_VarData(const TraceRecord& record) {
  const std::uint8_t* data = nullptr;
  std::memcpy(&data, record.pad156, sizeof data);
  return data;
}

int TRACE_VarRunLength(const TraceRecord& record) { return record.pad79; }

int TRACE_BuildFlowLines(TraceObject* object, TraceListLine* lines, std::int32_t lineCapacity,
                         TraceRecord* records, std::int32_t recordCapacity, std::uint8_t* code,
                         std::uint8_t* readData, std::uint8_t* writeData, std::int32_t byteSize, FlowSlot* slots,
                         std::int32_t slotCapacity, std::int32_t first, std::int32_t last, void* taskContext,
                         std::uint32_t options) {
  if (!lines || lineCapacity <= 0) return kListTableFull;
  lines[0] = TraceListLine{};
  if (!object || !records || recordCapacity <= 0 || !object->readFn) return kListTableFull;
  if (options & kListTask) TASK_ResetListContext(taskContext);

  // The reserve before and after, and room for the end entry.
  const std::int32_t reserve = (options & kNeedsReserve) ? kReservedLines : 0;
  std::int32_t room = lineCapacity - 1 - reserve;
  if (room - reserve < 1) return kListTableFull;
  LineTable table(lines + reserve, room - reserve);
  const std::int32_t F = object->First();
  const std::int32_t L = object->Last();
  const bool empty = L < F;
  TraceRecord& sentinel = records[-1];
  TRACE_ClearRecord(sentinel);
  sentinel.flags = 0;
  // An error leaves an empty table.
  const auto fail = [lines](int rc) {
    lines[0] = TraceListLine{};
    return rc;
  };
  int result = 0;
  std::int32_t cached = 0;  // cache slots in use
  std::int64_t lastLine = static_cast<std::int64_t>(first) - 1;  // the last record that has lines

  // A stretch that begins before the trace: records outside it.
  std::int32_t from = first;
  if (first < F || empty) {
    const std::int32_t end = empty ? last : std::min(last, F - 1);
    for (std::int64_t n = first; n <= end; ++n) {
      if (cached >= recordCapacity - 1) {
        result = kListTableFull;
        break;
      }
      TraceRecord& copy = records[cached++];
      TRACE_ClearRecord(copy);
      if (!empty && object->readFn(object, F, &copy, kReadMask) != 0) TRACE_ClearRecord(copy);
      TraceListLine* l = table.Add(kLineOutside, 1, PositionOf(static_cast<std::int32_t>(n)), kTraceTimeUnset);
      if (!l) break;
      l->record = &copy;
      l->address = UnsetAddress();
      lastLine = n;
    }
    from = F;
    if (cached > 0) {
      // A sentinel before the records of the trace.
      TRACE_ClearRecord(records[cached]);
      records[cached].flags = 0;
      ++cached;
    }
  }

  const std::int32_t to = std::min(last, L);
  if (!empty && result == 0 && !table.Full() && from <= to) {
    TraceRecord* cache = records + cached;
    const std::int32_t capacity = recordCapacity - cached;
    // Records before the stretch that complete its first instructions.
    std::int32_t back = 0;
    if ((options & kNeedsNeighbours) && from > F) {
      const std::int64_t span = static_cast<std::int64_t>(to) - from + 1;
      const std::int32_t lookRoom =
          static_cast<std::int32_t>(std::clamp<std::int64_t>(capacity - span - 1, 0, kLookBackRecords));
      int error = 0;
      back = ReadLookBack(object, static_cast<std::int64_t>(from) - 1, F, cache, lookRoom, &error);
      if (error != 0) return fail(error);
    }
    // The stretch, then the records after it.
    std::int32_t count = back;
    std::int32_t stretchEnd = to;
    for (std::int64_t n = from; n <= to; ++n) {
      if (count >= capacity) {
        stretchEnd = static_cast<std::int32_t>(n - 1);
        result = kListTableFull;
        break;
      }
      const int rc = object->readFn(object, static_cast<std::int32_t>(n), &cache[count], kReadMask);
      if (rc != 0) return fail(rc);
      ++count;
    }
    if ((options & kNeedsNeighbours) && result == 0 && to < L) {
      const std::int32_t limit =
          static_cast<std::int32_t>(std::min<std::int64_t>(L, static_cast<std::int64_t>(to) + kFlowLookAheadRecords));
      int error = 0;
      // The span ends at the terminator slot (element capacity of the cache).
      count += TRACE_ReadLookAhead(object, to + 1, limit,
                                   std::span<TraceRecord>(cache, static_cast<std::size_t>(capacity) + 1),
                                   static_cast<std::size_t>(count), &error);
      if (error != 0) return fail(error);
    }
    TRACE_ClearRecord(cache[count]);
    cache[count].flags = 0;
    const std::int32_t firstCached = from - back;
    // The last record read (at most the trace's last, which may be INT32_MAX).
    const auto lastCached = static_cast<std::int32_t>(static_cast<std::int64_t>(firstCached) + count - 1);
    TRACE_SetFlowAccessorContext(object, cache, firstCached, lastCached);
    if (options & kListVar) CopyVarData(cache, count, readData, writeData, byteSize);

    if (options & kNeedsSlots) {
      FlowArea area;
      area.records = std::span<TraceRecord>(cache - 1, static_cast<std::size_t>(count) + 2);
      area.slots = std::span<FlowSlot>(slots, static_cast<std::size_t>(std::max(slotCapacity, 0)) + 2);
      area.slotCapacity = static_cast<std::size_t>(std::max(slotCapacity, 0));
      area.code = std::span<std::uint8_t>(code, static_cast<std::size_t>(std::max(byteSize, 0)));
      // The decoder reads a whole instruction from the last code byte copied.
      area.byteCapacity = area.code.size() > 8 ? area.code.size() - 8 : 0;
      std::size_t made = 0;
      const int rc = (slots && slotCapacity > 0 && area.byteCapacity > 0)
                         ? TRACE_ExpandBusRecords(object, firstCached, static_cast<std::size_t>(count), area,
                                                  kExpandMask, &made)
                         : kFlowBufferFull;
      if (rc != 0 && rc != kFlowBufferFull) return fail(rc);
      if (rc != 0) result = rc;
      if (made > 0 && (options & (kListAsm | kListHll))) {
        int score = 0;
        TRACE_GroupInstructions(object, area, &made, options, &score);
        TRACE_FlowAnomalyScore += score;
      }
      SlotWalk walk(table, options, taskContext, from, stretchEnd, lastCached, IsFlowObject(object));
      if (!walk.Run(slots, made)) result = kListTableFull;
      // The last record that has lines: the one of the last slot made (or
      // the stretch's end when all of it was expanded).
      if (result == 0) {
        lastLine = stretchEnd;
      } else if (made > 0) {
        for (std::int32_t i = table.Count() - 1; i >= 0; --i)
          if (table[i].flags != 0) {
            lastLine = std::max<std::int64_t>(lastLine, table[i].Record());
            break;
          }
      }
    } else {
      for (std::int32_t i = back; i < back + (stretchEnd - from + 1); ++i) {
        TraceRecord& r = cache[i];
        const std::int32_t n = firstCached + i;
        TraceListLine* l = table.Add(kLineRecord, 1, PositionOf(n), r.timestamp);
        if (!l) {
          result = kListTableFull;
          break;
        }
        l->record = &r;
        l->address = (r.flags & kRecordAddressAbsent) ? UnsetAddress() : r.addressValue;
        lastLine = n;
      }
    }
  }

  // Records beyond the end of the trace.
  if (result == 0 && !table.Full()) {
    for (std::int64_t n = std::max<std::int64_t>(lastLine + 1, first); n <= last; ++n) {
      TraceListLine* l = table.Add(kLineOutside, 1, PositionOf(static_cast<std::int32_t>(n)), kTraceTimeUnset);
      if (!l) break;
      l->record = &sentinel;
      l->address = UnsetAddress();
      lastLine = n;
    }
  }
  if (table.Full()) result = kListTableFull;

  HideRecordLines(table, options);

  std::int32_t end = reserve + table.Count();
  if (reserve) {
    // Placeholders after the last line and before the first one.
    for (std::int32_t k = 1; k <= kReservedLines; ++k) {
      const std::int64_t n = lastLine + k;
      TraceListLine& l = lines[end++];
      l = TraceListLine{};
      l.flags = n > L ? kLineOutside : kLinePlaceholder;
      l.lines = 1;
      l.position = PositionOf(static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX)));
      l.record = &sentinel;
      l.address = UnsetAddress();
    }
    const std::int32_t firstLine = table.Count() > 0 ? lines[reserve].Record() : first;
    for (std::int32_t k = 0; k < kReservedLines; ++k) {
      const std::int64_t n = static_cast<std::int64_t>(firstLine) - kReservedLines + k;
      TraceListLine& l = lines[k];
      l = TraceListLine{};
      l.flags = n < F ? kLineOutside : kLinePlaceholder;
      l.lines = 1;
      l.position = PositionOf(static_cast<std::int32_t>(std::max<std::int64_t>(n, INT32_MIN)));
      l.record = &sentinel;
      l.address = UnsetAddress();
    }
  }
  lines[end] = TraceListLine{};
  return result;
}
