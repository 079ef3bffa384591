/*
 * Turns trace records into a flat list of slots: data lanes first, then executed instructions,
 * whose bytes lie in a separate array the slots point into. Instructions come from items stored
 * with the record or from a walk over looked-up code words, steered by the record's branch bits.
 * Once they are counted, the time up to the next timestamped record is divided among them. The
 * single-record service runs the same expansion through one shared buffer and copies the result
 * out, so its entries survive the next expansion.
 */
#include "trace/flow/flowexpand.h"

#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "trace/core/tracesave.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowview.h"
#include "trace/items/columns.h"

namespace {

// Lane slots a record can make.
constexpr std::size_t kLaneSlots = 8;

// Upper bound of the instruction slots of a record: one per executed byte
// for stored items (an item may be one byte long), one per word otherwise.
std::size_t InstructionBound(const TraceObject* object, const TraceRecord& r) {
  const std::size_t bytes = FLOW_ExecutedBytes(r);
  // Rounds up so that a partial word still gets a slot: 10 bytes give 3 slots, or 10 for stored
  // items.
  return FLOW_HoldsStoredFlow(object, r) ? bytes : (bytes + 3) / 4;
}

bool HasEndTime(const TraceRecord& r) { return (r.flags & 0x410000u) && !TRACE_TimeIsUnset(r.timestamp); }

// The end time of the instructions of record n: the time of the next
// timestamped record in the array (records[0] is record first, ended by a
// record of flags 0) or, past its end, read from the object; the record's
// own time when there is none within 4096 records.  Records are asked for in
// increasing order, so what a search found (or did not find) serves the
// following records as well.
class EndTimeFinder {
 public:
  EndTimeFinder(TraceObject* object, const TraceRecord* records, std::int32_t first)
      : object_(object), records_(records), first_(first) {
    while (records_[arrayCount_].flags != 0) ++arrayCount_;
  }
  std::int64_t Find(std::int32_t n, std::int64_t own) {
    // The last hit still serves n while it lies after n and within the look-ahead, so a run of
    // untimed records costs one search.
    if (found_ != TRACE_UNSET && found_ > n && found_ - n <= kFlowTimeLookAhead) return foundTime_;
    std::int64_t limit = static_cast<std::int64_t>(n) + kFlowTimeLookAhead;
    if (object_ && object_->lastCell) limit = std::min<std::int64_t>(limit, object_->Last());
    std::int64_t m = n + 1;
    // Records after clearFrom_ up to clearTo_ are known to have no time. If a search from 100
    // failed up to 4196, the one for 101 starts at 4197 and tests just that record.
    if (clearTo_ != TRACE_UNSET && clearFrom_ <= n && clearTo_ >= m) m = static_cast<std::int64_t>(clearTo_) + 1;
    TraceRecord scratch;
    // The object's last record bounds the reads, but records already in the array are examined
    // even beyond it.
    for (; m <= limit || m - first_ < static_cast<std::int64_t>(arrayCount_); ++m) {
      if (m - n > kFlowTimeLookAhead) break;
      const std::int64_t index = m - first_;
      const TraceRecord* r = nullptr;
      if (index >= 0 && index < static_cast<std::int64_t>(arrayCount_)) {
        r = &records_[index];
      } else {
        if (!object_ || !object_->readFn) break;
        if (object_->readFn(object_, static_cast<std::int32_t>(m), &scratch, kTraceReadAddress | kTraceReadTime) != 0)
          break;
        r = &scratch;
      }
      if (HasEndTime(*r)) {
        found_ = static_cast<std::int32_t>(m);
        foundTime_ = r->timestamp;
        return foundTime_;
      }
    }
    clearFrom_ = n;
    // m is the record where the search stopped, untested or unreadable, so it stays outside the
    // cleared range and a later search tries it again.
    clearTo_ = static_cast<std::int32_t>(m - 1);
    return own;
  }

 private:
  TraceObject* object_;
  const TraceRecord* records_;
  std::int32_t first_;
  std::size_t arrayCount_ = 0;
  std::int32_t found_ = TRACE_UNSET;
  std::int64_t foundTime_ = 0;
  std::int32_t clearFrom_ = TRACE_UNSET;
  std::int32_t clearTo_ = TRACE_UNSET;
};

}  // namespace

// The slots keep pointers into records and code, so both arrays must outlive their use. Of mask,
// only kTraceReadTime matters here: without it the instructions keep the record's own time.
int ANA_ExpandFlowRecords(TraceObject* object, std::int32_t first, std::int32_t last, std::span<FlowSlot> slots,
                          TraceRecord* records, std::span<std::uint8_t> code, std::uint32_t mask, std::int32_t* made) {
  std::size_t s = 0;        // slots made
  std::size_t c = 0;        // code bytes used
  int result = 0;
  EndTimeFinder times(object, records, first);
  // Even an empty result needs one slot for the terminator.
  if (slots.empty()) {
    *made = 0;
    return kFlowBufferFull;
  }
  std::size_t i = 0;
  // 64 bits: the record after the last may lie past INT32_MAX.
  for (std::int64_t n = first; n <= last && records[i].flags != 0; ++n, ++i) {
    TraceRecord& r = records[i];
    const bool flow = (r.flags & kFlowRecord) != 0;
    const std::size_t executed = flow ? FLOW_ExecutedBytes(r) : 0;
    // The record must fit whole: its lane slots, its instructions and the
    // terminator.
    if (code.size() - c < executed || slots.size() - s < kLaneSlots + (flow ? InstructionBound(object, r) : 0) + 1) {
      // Nothing of this record has been written yet, so the caller can resume with it without
      // getting duplicate slots.
      result = kFlowBufferFull;
      break;
    }
    // The record number sits above 16 bits of index within the record: the second lane slot of
    // record 3 gets position 0x30001.
    const TracePosition base = static_cast<TracePosition>(n) << 16;
    const AddressValue cycle = FLOW_CycleAddress(r);
    const std::uint8_t core = FLOW_CoreByte(r);
    std::uint32_t flags = r.flags;
    const std::size_t firstSlot = s;
    auto laneSlot = [&](std::uint8_t data) {
      FlowSlot& x = slots[s];
      x = FlowSlot{};
      x.flags = flags;
      x.start = s == firstSlot ? kSlotFirst : 0;
      x.size = 1;
      x.data = data;
      x.core = core;
      x.position = base + static_cast<TracePosition>(s - firstSlot);
      x.time = r.timestamp;
      x.address = AddressValue{cycle.offset + static_cast<std::uint32_t>(s - firstSlot), cycle.access};
      x.record = &r;
      x.code = code.data() + c;
      ++s;
    };
    if (r.laneMask & 0xff) {
      for (int lane = 0; lane < 8; ++lane) {
        if (!(r.laneMask & (1u << lane))) continue;
        laneSlot(r.data[lane]);
        // Bits 0x22020000 stay on the record's first slot only; later lanes must not repeat them.
        flags &= 0xddfdffffu;
      }
    } else {
      // A record without lanes still gets one slot, so kSlotFirst marks the start of each expanded
      // record.
      laneSlot(0);
    }
    if (!flow) continue;
    const std::uint32_t instrFlags = kFlowFetch | (r.flags & kFlowNoDataMatch);
    const bool stored = FLOW_HoldsStoredFlow(object, r);
    const std::uint32_t branches = FLOW_BranchBits(r);
    int branch = 0;
    AddressValue at = FLOW_Address(r);
    const std::size_t firstInstr = s;
    std::size_t covered = 0;
    for (std::uint32_t k = 0; covered < executed; ++k) {
      std::uint8_t* dest = code.data() + c;
      // Both paths below move at on to the next instruction, so the slot's address is saved first.
      const AddressValue here = at;
      int item;
      if (stored) {
        std::uint8_t bytes[kStoredItemMax];
        item = ANA_NextStoredItem(&at, bytes, r, static_cast<std::uint32_t>(covered));
        if (item < 0) break;
        const std::size_t len = std::min<std::size_t>(item & 0xff, code.size() - c);
        std::memcpy(dest, bytes, len);
        // The low byte of item is the length and the higher bits are kept, as 0x1000 is tested
        // below.
        item = (item & ~0xff) | static_cast<int>(len);
      } else {
        CodeWord w;
        if (ANA_LookupCodeWord(at, &w) < 0) break;
        // The fit test reserved only the executed bytes, and a whole last word may need more.
        if (code.size() - c < 4) break;
        StoreU32BE(dest, w.opcode);
        if (w.cls & kCodeChangeOfFlow) {
          // Each change of flow uses up one bit, lowest first. With branches 0b01 the first goes
          // to its target and the second falls through to the next word. From the 33rd on they
          // count as not taken, which also keeps the shift within 32 bits.
          const bool taken = branch < 32 && ((branches >> branch) & 1);
          ++branch;
          item = taken ? 0x2204 : 0x1204;
          at.offset = taken ? w.target : at.offset + 4;
        } else {
          item = 4;
          at.offset += 4;
        }
      }
      const std::size_t len = static_cast<std::size_t>(item & 0xff);
      // A zero length would never advance covered and the loop would not end; the last slot stays
      // free for the terminator.
      if (len == 0 || s + 1 >= slots.size()) break;
      FlowSlot& x = slots[s++];
      x = FlowSlot{};
      x.flags = instrFlags | ((item & 0x1000) ? kFlowNotTaken : 0);
      x.start = kSlotInstruction;
      x.size = static_cast<std::uint8_t>(len);
      x.core = core;
      x.position = base + kFlowInstructionIndex + k;
      x.time = r.timestamp;
      x.address = here;
      x.record = &r;
      x.code = dest;
      c += len;
      covered += len;
    }
    const std::size_t count = s - firstInstr;
    // Runs after the loop because the step needs the final count. From time 1000 to 1400, four
    // instructions get 1000, 1100, 1200 and 1300. If no end time is found, the step is 0 and they
    // share the record's time.
    if ((mask & kTraceReadTime) && count > 1 && !TRACE_TimeIsUnset(r.timestamp)) {
      const std::int64_t end = times.Find(static_cast<std::int32_t>(n), r.timestamp);
      const std::int64_t step = (end - r.timestamp) / static_cast<std::int64_t>(count);
      for (std::size_t k = 0; k < count; ++k) slots[firstInstr + k].time = r.timestamp + static_cast<std::int64_t>(k) * step;
    }
  }
  // The fit test and the check in the instruction loop leave this slot free, also after an early
  // stop.
  slots[s] = FlowSlot{};
  *made = static_cast<std::int32_t>(s);
  return result;
}

int ANA_AllocExpandBuffer() {
  FlowExpandBuffer& b = ANA_ExpandBuffer();
  // Sized only once, so pointers into the buffer stay valid across calls, though each expansion
  // overwrites the contents.
  if (b.slots.empty()) {
    b.slots.resize(kFlowExpandSlots);
    b.code.resize(kFlowExpandBytes);
  }
  return 0;
}

FlowExpandBuffer& ANA_ExpandBuffer() {
  static FlowExpandBuffer buffer;
  return buffer;
}

int ANA_ExpandFlowEntries(TraceObject* object, std::int32_t record, std::vector<TraceFlowEntry>& out) {
  out.clear();
  if (!object || !object->readFn) return -1;
  TraceRecord records[2];
  TRACE_ClearRecord(records[0]);
  TRACE_ClearRecord(records[1]);
  // The expansion scans the array up to a record of flags 0, so this end mark must be there.
  records[1].flags = 0;
  const int read = object->readFn(object, record, &records[0], kTraceReadAll | kTraceReadSequential);
  if (read != 0) return read;
  // An empty record is a success with no entries.
  if (records[0].flags == 0) return 0;
  ANA_AllocExpandBuffer();
  FlowExpandBuffer& b = ANA_ExpandBuffer();
  std::int32_t made = 0;
  const int result = ANA_ExpandFlowRecords(object, record, record, b.slots, records, b.code,
                                           kTraceReadAddress | kTraceReadTime, &made);
  if (result != 0) return result;
  for (std::int32_t k = 0; k < made; ++k) {
    const FlowSlot& x = b.slots[static_cast<std::size_t>(k)];
    TraceFlowEntry e;
    e.instruction = x.start == kSlotInstruction;
    e.flags = x.flags;
    e.length = x.size;
    e.time = x.time;
    e.address = x.address.offset;
    // Copied because x.code points into the shared buffer. A lane slot's pointer leads to the
    // record's instruction bytes, not its own data, so it is skipped.
    if (e.instruction) std::memcpy(e.bytes, x.code, std::min<std::size_t>(x.size, sizeof e.bytes));
    out.push_back(e);
  }
  return 0;
}

void FLOW_RegisterCacheServices() {
  // Starts from the services already registered, so that only this one member is replaced.
  TraceSaveServices services = ANA_SaveServices();
  services.expandFlowRecords = &ANA_ExpandFlowEntries;
  ANA_RegisterSaveServices(services);
  FLOW_RegisterStoreServices();
  // Records of the Wexlantor trace carry a bus-transaction code (the
  // processors served here have none of the bus types whose records name
  // their cycles otherwise).
  ANA_SetCycleNameHook(TraceKind::Wexlantor, [](const TraceRecord& record, const TraceObject*, char* name) {
    ANA_CycleMnemonic(name, record);
    return true;
  });
  TRACE_InitLookupCache();
  // Hooks are added rather than replaced, so a repeated call must not add a second one.
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    ANA_AddRecordsChangedHook([](TraceObject*) {
      TRACE_ClearLookupCache();
      ANA_ResetCodeLines();
    });
  }
}
