// Flow records expanded into instruction slots: a flow trace of the QEMU
// reference run of fixtures/flow.elf (one record per basic block) gives the
// executed addresses in QEMU's order with their opcodes and interpolated
// times, also when small buffers cut the walk into pieces; EXPORT /FlowTrace
// writes one instruction record per executed instruction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "emu/emucore.h"
#include "emu/emupending.h"
#include "tests/support/load_fixture.h"
#include "tests/trace_core/trace_reader.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_flow/flow_reference.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/core/traceexport.h"
#include "trace/core/tracesave.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"

namespace {

// The records of the object under test.
std::vector<TraceRecord>& g_records = flowref::HeldRecords();

class FlowExpandTest : public flowref::CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    ANA_InitObject(&object_);
    object_.readFn = &flowref::ReadHeldRecord;
    object_.stateFn = &flowref::HeldRecordsState;
    object_.viewFlags = kTraceViewFileFlow;
    object_.hasTimestamps = 1;
    g_records.clear();
  }
  void SetRecords(std::vector<TraceRecord> records) {
    g_records = std::move(records);
    *object_.firstCell = 0;
    *object_.lastCell = static_cast<std::int32_t>(g_records.size()) - 1;
  }
  // The flow trace of the reference run: a timestamp on every third record.
  void ReferenceTrace() {
    ASSERT_EQ(Run("Data.LOAD.Elf " + flowref::Fixtures() + "flow.elf"), "") << Message();
    pcs_ = flowref::Pcs();
    ASSERT_GT(pcs_.size(), 10000u);
    blocks_ = flowref::Blocks(pcs_);
    std::vector<TraceRecord> records;
    for (std::size_t n = 0; n < blocks_.size(); ++n) records.push_back(flowref::Record(blocks_[n], flowref::Time(n)));
    SetRecords(std::move(records));
  }
  // Expands records first..last (read from the object) into the buffers.
  int Expand(std::int32_t first, std::int32_t last, std::vector<FlowSlot>& slots, std::vector<std::uint8_t>& code,
             std::int32_t* made) {
    chunk_.assign(g_records.begin() + first, g_records.begin() + last + 1);
    TraceRecord end;
    TRACE_ClearRecord(end);
    end.flags = 0;
    chunk_.push_back(end);
    return ANA_ExpandFlowRecords(&object_, first, last, slots, chunk_.data(), code, kTraceReadTime, made);
  }
  // The end time of the instructions of record n as the expansion gives it.
  std::int64_t EndTime(std::size_t n) const {
    for (std::size_t m = n + 1; m < g_records.size() && m - n <= 4096; ++m)
      if (!TRACE_TimeIsUnset(g_records[m].timestamp)) return g_records[m].timestamp;
    return g_records[n].timestamp;
  }
  TraceSource object_;
  std::vector<std::uint32_t> pcs_;
  std::vector<tracewriter::FlowBlock> blocks_;
  std::vector<TraceRecord> chunk_;
};

// The whole trace at once, then with small buffers: every chunk that fills
// up ends with 0x1000 and the walk goes on at the record after the last slot
// made, giving the same instructions without a gap or a repeat.
TEST_F(FlowExpandTest, ReferenceRunExpandsIntoTheExecutedInstructions) {
  ReferenceTrace();
  std::uint32_t largest = 0;
  for (const auto& b : blocks_) largest = std::max(largest, b.bytes);
  struct Capacity {
    std::size_t slots, code;
  };
  const Capacity capacities[] = {{pcs_.size() + 8 * blocks_.size() + 1, pcs_.size() * 4},
                                 {largest / 4 + 8 + 1, largest},
                                 {largest / 4 + 8 + 40, largest + 3}};
  for (const Capacity& cap : capacities) {
    SCOPED_TRACE(cap.slots);
    std::vector<FlowSlot> slots(cap.slots);
    std::vector<std::uint8_t> code(cap.code);
    std::size_t done = 0;  // instructions checked
    int fills = 0;
    std::int32_t start = 0;
    const std::int32_t last = object_.Last();
    while (start <= last) {
      std::int32_t made = -1;
      const int result = Expand(start, last, slots, code, &made);
      ASSERT_TRUE(result == 0 || result == kFlowBufferFull) << result;
      ASSERT_GT(made, 0);
      ASSERT_EQ(slots[static_cast<std::size_t>(made)].flags, 0u);
      std::vector<std::uint32_t> counts;  // instructions per record
      for (std::int32_t i = 0; i < made; ++i) {
        const FlowSlot& s = slots[static_cast<std::size_t>(i)];
        const std::size_t n = static_cast<std::size_t>(s.position >> 16);
        if (s.start != kSlotInstruction) {
          EXPECT_EQ(s.start == kSlotFirst, (s.position & 0xffff) == 0);
          continue;
        }
        ASSERT_LT(done, pcs_.size());
        ASSERT_EQ(s.address.offset, pcs_[done]) << done;
        ASSERT_EQ(s.size, 4);
        ASSERT_EQ(LoadU32LE(s.code), LoadU32LE(Memory(pcs_[done], 4).data())) << done;
        EXPECT_EQ(s.position & 0x8000, 0x8000);
        const std::uint32_t k = static_cast<std::uint32_t>(s.position & 0x7fff);
        const std::int64_t t = g_records[n].timestamp;
        if (k == 0) {
          EXPECT_EQ(s.time, t);
        } else if (!TRACE_TimeIsUnset(t)) {
          const std::int64_t count = blocks_[n].bytes / 4;
          EXPECT_EQ(s.time, t + k * ((EndTime(n) - t) / count)) << done;
        }
        ++done;
      }
      if (result == 0) break;
      ++fills;
      start = static_cast<std::int32_t>(slots[static_cast<std::size_t>(made - 1)].position >> 16) + 1;
    }
    EXPECT_EQ(done, pcs_.size());
    if (cap.code < pcs_.size() * 4) {
      EXPECT_GT(fills, 100);
    }
  }
}

// Lane slots, the record without executed bytes, and the times of three
// instructions: interpolated up to the next timestamped record when it lies
// within 4096 records (in the array or read from the object), else the
// record's own time.
TEST_F(FlowExpandTest, LaneSlotsAndInstructionTimes) {
  Fill(0x10000100, std::vector<std::uint8_t>{0x44, 0x00, 0x80, 0x10, 0x44, 0x00, 0x80, 0x10, 0x44, 0x00, 0x80, 0x10});
  struct Case {
    const char* name;
    std::int32_t next;  // record of the next timestamp
    std::int64_t nextTime;
    std::vector<std::int64_t> times;
  };
  const Case cases[] = {{"next record", 1, 1000, {0, 333, 666}},
                        {"4096 records on", 4096, 3000, {0, 1000, 2000}},
                        {"4097 records on", 4097, 3000, {0, 0, 0}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<TraceRecord> records(4200);
    for (TraceRecord& r : records) {
      TRACE_ClearRecord(r);
      r.flags = kFlowRecord;  // no executed bytes: no instruction slots
    }
    records[0] = flowref::Record({0x10000100, 12, 0}, 0);
    records[0].laneMask = 0x05;
    records[0].data[0] = 0x11;
    records[0].data[2] = 0x33;
    records[0].flags |= 0x20000000;
    records[static_cast<std::size_t>(k.next)].timestamp = k.nextTime;
    SetRecords(records);
    std::vector<FlowSlot> slots(64);
    std::vector<std::uint8_t> code(64);
    std::int32_t made = 0;
    ASSERT_EQ(Expand(0, 1, slots, code, &made), 0);
    ASSERT_EQ(made, 2 + 3 + 1);
    EXPECT_EQ(slots[0].data, 0x11);
    EXPECT_EQ(slots[0].flags, kFlowRecord | 0x20000000u);
    EXPECT_EQ(slots[1].data, 0x33);
    EXPECT_EQ(slots[1].flags, kFlowRecord);
    EXPECT_EQ(slots[1].address.offset, 0x10000101u);
    EXPECT_EQ(slots[1].position, 1);
    for (int i = 0; i < 3; ++i) {
      const FlowSlot& s = slots[static_cast<std::size_t>(2 + i)];
      EXPECT_EQ(s.start, kSlotInstruction);
      EXPECT_EQ(s.flags, kFlowFetch);
      EXPECT_EQ(s.position, 0x8000 + i);
      EXPECT_EQ(s.time, k.times[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(slots[5].position, 1 << 16);
    EXPECT_EQ(slots[5].start, kSlotFirst);
  }
}

// An object with stored flow takes opcodes, lengths and the way on from the
// record's instruction items, not from target memory, until the items cover
// the executed bytes.
TEST_F(FlowExpandTest, StoredItemsGiveTheInstructions) {
  std::vector<std::uint8_t> items = {0x04, 0x44, 0x00, 0x80, 0x10,                          // plain
                                     0x64, 0x26, 0xfe, 0xbf, 0x18, 0x00, 0x30, 0x00, 0x10,  // taken
                                     0x54, 0x26, 0xfe, 0xbf, 0x18,                          // not taken
                                     0x02, 0xaa, 0xbb};                                     // two bytes
  items.resize(kStoredFlowMax, 0x04);
  object_.hasFlow = 1;
  TraceRecord r = flowref::Record({0x10000100, 14, 0}, 0);
  r.flowRest = items.data();
  r.flowRestLength = static_cast<std::uint32_t>(items.size());
  SetRecords({r});
  std::vector<FlowSlot> slots(128);
  std::vector<std::uint8_t> code(128);
  std::int32_t made = 0;
  ASSERT_EQ(Expand(0, 0, slots, code, &made), 0);
  struct Want {
    std::uint32_t address, flags;
    std::uint8_t size, first;
  };
  const Want want[] = {{0x10000100, kFlowFetch, 4, 0x44},
                       {0x10000104, kFlowFetch, 4, 0x26},
                       {0x10003000, kFlowFetch | kFlowNotTaken, 4, 0x26},
                       {0x10003004, kFlowFetch, 2, 0xaa}};
  ASSERT_EQ(made, 1 + 4);
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const FlowSlot& x = slots[1 + i];
    EXPECT_EQ(x.address.offset, want[i].address) << i;
    EXPECT_EQ(x.flags, want[i].flags) << i;
    EXPECT_EQ(x.size, want[i].size) << i;
    EXPECT_EQ(x.code[0], want[i].first) << i;
  }
  // The first instruction copied as stored bytes: the executed bytes, as
  // many as the buffer holds.
  std::uint8_t out[32] = {};
  EXPECT_EQ(ANA_CopyInstruction(&object_, r, out), 14);
  EXPECT_EQ(std::memcmp(out, items.data(), 14), 0);
  EXPECT_EQ(ANA_CopyInstruction(&object_, r, std::span<std::uint8_t>(out, 8)), 8);
}

// A record whose code line cannot be read ends its instructions there, with
// the reason in the pending error; the records after it still expand.
TEST_F(FlowExpandTest, UnreadableCodeEndsTheRecordsInstructions) {
  ANA_AccessClass() = static_cast<std::int32_t>(kAccessVM);
  SetRecords({flowref::Record({0xf0000000u, 16, 0}, 0), flowref::Record({0xf0000100u, 0, 0}, 100)});
  std::vector<FlowSlot> slots(64);
  std::vector<std::uint8_t> code(64);
  std::int32_t made = 0;
  EMU_PendingError() = 0;
  EXPECT_EQ(Expand(0, 1, slots, code, &made), 0);
  ANA_AccessClass() = 0;
  EXPECT_EQ(made, 2);
  EXPECT_EQ(slots[1].position, 1 << 16);
  EXPECT_EQ(EMU_PendingError(), 114);
}

// EXPORT of a flow trace with the flow expansion: each record's bus record,
// then one instruction record per executed instruction.
TEST_F(FlowExpandTest, ExportWritesOneRecordPerExecutedInstruction) {
  ReferenceTrace();
  object_.options |= 4;
  constexpr std::int32_t kLast = 199;
  const std::string path = dir_ / "flow.ex";
  ASSERT_EQ(ANA_ExportData(&object_, path.c_str(), 0, kLast, false, false), 1);
  const tracewriter::Bytes c = tracereader::ReadFile(path);
  std::size_t at = 64;
  std::size_t pc = 0;
  for (std::int32_t n = 0; n <= kLast; ++n) {
    ASSERT_LE(at + 32, c.size());
    EXPECT_EQ(LoadU32LE(&c[at]), kFlowRecord) << n;  // the bus record
    at += 32;
    for (std::uint32_t k = 0; k < blocks_[static_cast<std::size_t>(n)].bytes / 4; ++k, ++pc, at += 32) {
      ASSERT_LE(at + 32, c.size());
      EXPECT_EQ(c[at + 6], 4);
      ASSERT_EQ(LoadU32LE(&c[at + 8]), pcs_[pc]) << pc;
    }
  }
  EXPECT_EQ(at, c.size());
}

}  // namespace
