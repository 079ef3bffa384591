// The program engines of the code statistics: the executed program
// addresses of a trace with program flow, read from its records or
// expanded from its flow records, booked per core.
#include "trace/stat/statprogram.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/os.h"
#include "trace/flow/flowexpand.h"
#include "trace/flow/flowtypes.h"
#include "trace/stat/statitem.h"

namespace {

inline constexpr std::uint32_t kProgramFields = 0x2103;
inline constexpr std::uint32_t kExpandOptions = 0x2003;
inline constexpr std::uint32_t kPureFlowRecord = 0x40008;
inline constexpr std::uint32_t kErrorRecord = 0x200000;
inline constexpr std::uint32_t kUnknownAddress = 0x400000;
inline constexpr std::uint32_t kProgramAddress = 0x80000;
inline constexpr std::uint32_t kSliceMs = 100;
// The record engine looks at the clock after the first 128 records, then
// every 100.
inline constexpr std::int32_t kFirstClock = 128;
inline constexpr std::int32_t kClockEvery = 100;
// The flow engine reads the records of a block, then up to the record
// 1023 after the block start until a flow record completes the flow
// context of the block's last records.
inline constexpr std::int32_t kBlockRecords = 128;
inline constexpr std::int32_t kBlockReach = 1023;
// Records whose time ends the time spread of the instructions before them.
inline constexpr std::uint32_t kEndsInstructions = kFlowRecord | kUnknownAddress;
// The key offset of records without a known program address.
inline constexpr std::uint32_t kUnknownKey = 2;

TracePosition PositionOf(std::int32_t record) { return static_cast<TracePosition>(record) * 65536; }

bool InCache(const StatContext& c, const AddressValue& a, int core) {
  const StatContext::ItemRange& r = c.itemCache[static_cast<std::size_t>(core)];
  return r.valid && a.offset >= r.start && a.offset <= r.end &&
         static_cast<std::uint16_t>(a.access & kAccessSpaceMask) == r.space;
}

// The core of a record: its core number on a trace of several cores, else
// 0; -1 for a number beyond the per-core state of the context.
int CoreOf(const StatContext& c, const TraceRecord& r) {
  if (c.coreMode == 0) return 0;
  const int core = FLOW_CoreByte(r);
  return core < kStatCores ? core : -1;
}

// A record that cannot be placed on the time line.
void Misplaced(StatContext& c, std::int32_t record) {
  c.state = -1;
  c.overflowRecord = record;
}

// Books the item of address a at record k, raw time t on the core: inside
// the core's cached item range nothing happens; else the item lookup, its
// entry and the change.  0 to go on, 1 when the walk ends (state 1 or 10).
// Pseudo keys (access word 0) are always looked up: the cached range of a
// real item says nothing about them.
int BookAddress(StatContext& c, const AddressValue& a, std::int32_t k, std::int64_t t, int core) {
  if (a.access != 0 && InCache(c, a, core)) return 0;
  AddressValue key;
  const char* groupName = nullptr;
  if (!STAT_LookupItem(c, a, core, &key, &groupName)) return 0;
  StatEntry* entry =
      STAT_FindOrAddNestEntry(c, &key, groupName, c.currentTask[0], nullptr, core, 0, 0, PositionOf(k));
  if (!entry) {
    c.state = kStatStateFull;
    c.overflowRecord = k;
    c.resumeRecord = c.resumeRecordCopy = k + 1;
    return 1;
  }
  return STAT_BookChange(c, entry, k, t, core) < 0 ? 1 : 0;
}

// The time slots due before time t; false when their memory ran out.
bool SlotsBefore(StatContext& c, std::int64_t t) {
  if (c.timeSlotCapacity <= 0) return true;
  STAT_FillTimeSlots(c, t);
  return c.state != kStatStateNoMemory;
}

// What makes two flow records expand into the same instructions.
struct FlowKey {
  std::uint32_t flags = 0;
  std::uint32_t address[2] = {};
  std::uint16_t fields[5] = {};
  int core = -1;

  static FlowKey Of(const TraceRecord& r, int core) {
    FlowKey k;
    k.flags = r.flags;
    k.address[0] = r.flowAddress[0];
    k.address[1] = r.flowAddress[1];
    k.fields[0] = r.flowField;
    for (int i = 0; i < 4; ++i) k.fields[i + 1] = static_cast<std::uint16_t>(r.flowFields[i]);
    k.core = core;
    return k;
  }
  bool operator==(const FlowKey& o) const {
    return flags == o.flags && address[0] == o.address[0] && address[1] == o.address[1] && core == o.core &&
           std::memcmp(fields, o.fields, sizeof fields) == 0;
  }
};

// The block of records and the instruction slots of one flow record: room
// for the largest record (one slot per executed byte of stored flow).
struct FlowBlockBuffer {
  std::vector<TraceRecord> records;
  std::vector<FlowSlot> slots;
  std::vector<std::uint8_t> code;
};

FlowBlockBuffer& BlockBuffer() {
  static FlowBlockBuffer b;
  if (b.records.empty()) {
    b.records.resize(static_cast<std::size_t>(kBlockReach) + 2);
    b.slots.resize(0x10000 + 16);
    b.code.resize(0x10000 + 16);
  }
  return b;
}

}  // namespace

int STAT_ProgramRecordEngine(TraceObject* object, StatContext& c) {
  if (!object || !object->readFn) return 0;
  const std::uint32_t deadline = OS_GetTimeMs() + kSliceMs;
  std::int32_t walked = 0;
  std::int32_t nextClock = kFirstClock;
  for (std::int64_t n = c.resumeRecord; n <= c.lastRecord; ++n) {
    const auto k = static_cast<std::int32_t>(n);
    if (walked == nextClock) {
      nextClock += kClockEvery;
      if (OS_TimeoutReached(deadline)) {
        c.resumeRecord = c.resumeRecordCopy = k;
        return kStatSliceAgain;
      }
    }
    ++walked;
    TraceRecord r;
    TRACE_ClearRecord(r);
    if (const int rc = object->readFn(object, k, &r, kProgramFields); rc != 0) {
      c.resumeRecord = c.resumeRecordCopy = k;
      return rc;
    }
    if (r.flags == kPureFlowRecord) continue;
    const std::int64_t own = r.timestamp;
    const int core = CoreOf(c, r);
    // A record without a time stamp runs at the last known time; one that
    // lies before the last record, or before any time is known, cannot be
    // placed.
    const std::int64_t t = TRACE_TimeIsUnset(own) ? c.currentTime : own;
    if (core < 0 || TRACE_TimeIsUnset(t) || (!TRACE_TimeIsUnset(c.currentTime) && t < c.currentTime)) {
      Misplaced(c, k);
      continue;
    }
    if (!SlotsBefore(c, t)) return 0;
    ++c.processedCount;
    c.currentRecord = k;
    c.currentTime = t;
    c.lastEventRecord = k;
    AddressValue a;
    if (r.flags & kErrorRecord) {
      a = AddressValue{kStatItemError, 0};
    } else if (r.flags & kUnknownAddress) {
      a = AddressValue{kUnknownKey, 0};
    } else if (r.flags & kFlowRecord) {
      // A flow record books its flow target; with flow word 0 it is counted
      // but books nothing, whatever else it carries.
      if (FLOW_ExecutedBytes(r) == 0) continue;
      a = FLOW_Address(r);
    } else if (r.flags & kProgramAddress) {
      a = r.addressValue;
    } else {
      continue;
    }
    if (BookAddress(c, a, k, t, core)) return 0;
  }
  c.resumeRecord = c.resumeRecordCopy = c.lastRecord + 1;
  if (c.timeSlotCapacity > 0) STAT_CloseTimeSlots(c);
  return 0;
}

int STAT_ProgramFlowEngine(TraceObject* object, StatContext& c) {
  if (!object || !object->readFn) return 0;
  const std::uint32_t deadline = OS_GetTimeMs() + kSliceMs;
  FlowBlockBuffer& b = BlockBuffer();
  bool firstBlock = true;
  while (c.resumeRecord <= c.lastRecord) {
    const std::int32_t start = c.resumeRecord;
    // Every slice gets through at least one block, also while events wait.
    if (!firstBlock && OS_TimeoutReached(deadline)) {
      c.resumeRecordCopy = start;
      return kStatSliceAgain;
    }
    firstBlock = false;
    const std::int64_t blockEnd = std::min<std::int64_t>(c.lastRecord, std::int64_t{start} + kBlockRecords - 1);
    const std::int64_t reach = std::min<std::int64_t>(c.lastRecord, std::int64_t{start} + kBlockReach);
    std::size_t count = 0;  // records of the block
    std::size_t held = 0;   // with the extra ones
    for (std::int64_t n = start; n <= reach; ++n) {
      TraceRecord& r = b.records[held];
      TRACE_ClearRecord(r);
      if (const int rc = object->readFn(object, static_cast<std::int32_t>(n), &r, kProgramFields); rc != 0) {
        c.resumeRecordCopy = start;
        return rc;
      }
      ++held;
      if (n <= blockEnd) {
        count = held;
      } else if (r.flags & kFlowRecord) {
        break;
      }
    }
    TRACE_ClearRecord(b.records[held]);
    b.records[held].flags = 0;

    bool quietValid = false;  // the last expanded flow record made no lookup
    FlowKey quiet;
    for (std::size_t i = 0; i < count; ++i) {
      TraceRecord& r = b.records[i];
      const std::int32_t k = start + static_cast<std::int32_t>(i);
      if (r.flags == kPureFlowRecord) continue;
      const std::int64_t own = r.timestamp;
      const bool timed = !TRACE_TimeIsUnset(own);
      const bool later = timed && (TRACE_TimeIsUnset(c.currentTime) || own >= c.currentTime);
      const int core = CoreOf(c, r);
      // The instructions before end at the time of a flow record or a
      // record without a known address: such a record that lies before
      // them cannot be placed.  The times of other records may lie inside
      // the spread of the instructions before; they count from the last one.
      if (core < 0 || (timed && !later && (r.flags & kEndsInstructions))) {
        Misplaced(c, k);
        continue;
      }
      ++c.processedCount;
      c.currentRecord = k;
      // A record without a time stamp runs at the last known time.
      if (later) c.currentTime = own;
      if (r.flags & (kErrorRecord | kUnknownAddress)) {
        quietValid = false;
        const std::int64_t t = c.currentTime;
        if (TRACE_TimeIsUnset(t)) {
          Misplaced(c, k);
          continue;
        }
        if (!SlotsBefore(c, t)) return 0;
        const AddressValue key =
            (r.flags & kErrorRecord) ? AddressValue{kStatItemError, 0} : AddressValue{kUnknownKey, 0};
        if (BookAddress(c, key, k, t, core)) return 0;
        continue;
      }
      if (!(r.flags & kFlowRecord)) continue;
      const FlowKey key = FlowKey::Of(r, core);
      // Its instructions all lie in the item ranges the same record kept
      // before: nothing to book.  Time slots still need its instruction
      // times: a slot boundary among them gets its own slot only when they
      // are walked.  A record with stored flow carries its path in the
      // stored bytes, which the fields do not show: it is always walked.
      const bool stored = FLOW_HoldsStoredFlow(object, r);
      if (quietValid && !stored && key == quiet && c.timeSlotCapacity <= 0) continue;
      std::int32_t made = 0;
      ANA_ExpandFlowRecords(object, k, k, b.slots, &r, b.code, kExpandOptions, &made);
      bool looked = false;
      for (std::int32_t s = 0; s < made; ++s) {
        const FlowSlot& x = b.slots[static_cast<std::size_t>(s)];
        if (!(x.start & kSlotInstruction) || !(x.flags & kFlowFetch)) continue;
        std::int64_t t = x.time;
        if (TRACE_TimeIsUnset(t) || (!TRACE_TimeIsUnset(c.currentTime) && t < c.currentTime)) t = c.currentTime;
        if (TRACE_TimeIsUnset(t)) {
          Misplaced(c, k);
          continue;
        }
        c.currentTime = t;
        if (!SlotsBefore(c, t)) return 0;
        if (x.address.access != 0 && InCache(c, x.address, core)) continue;
        looked = true;
        if (BookAddress(c, x.address, k, t, core)) return 0;
      }
      quietValid = !looked && !stored;
      quiet = key;
    }
    c.resumeRecord = c.resumeRecordCopy = start + static_cast<std::int32_t>(count);
  }
  c.resumeRecord = c.resumeRecordCopy = c.lastRecord + 1;
  if (c.timeSlotCapacity > 0) STAT_CloseTimeSlots(c);
  return 0;
}
