// The record access of the Glandover module: Gray-coded timestamps and the
// time base across a counter wrap, this processor's bus-cycle records, and
// against the analyzer emulator of the loopback box: the Fifo mapping after
// a wrap, blocks that wrap at the top of the trace RAM, one block read per
// 128 samples, failing block reads, the pair of units, the counter reads
// with and without the counter diagnostic, the trace RAM access and the
// trace PC.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "drivers/link.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "simul/simrec.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/link_session.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anahw.h"

namespace {

// The timestamp field of a sample that carries the counter value.
AnalyzerSample CounterSample(std::uint64_t counter) {
  AnalyzerSample s{};
  ANAEMU_SetGrayCounter(s, counter);
  return s;
}

std::uint8_t* Bytes(TraceRecord& r) { return reinterpret_cast<std::uint8_t*>(&r); }
const std::uint8_t* Bytes(const TraceRecord& r) { return reinterpret_cast<const std::uint8_t*>(&r); }

void SetRange(std::int32_t first, std::int32_t last) {
  ANA_Analyzer().first = first;
  ANA_Analyzer().last = last;
}

constexpr std::int64_t kWrapUnits = std::int64_t{1280} << 35;  // the 35-bit counter at 100 ns

class GlandoverTimeTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    ANA_BuildGrayTable();
    ANA_Control().samplePeriod = 1280;
  }
};

TEST_F(GlandoverTimeTest, GrayCodedCountersDecodeToTimes) {
  AnalyzerControl& c = ANA_Control();
  c.baseA = 7 * kWrapUnits;
  c.baseB = 8 * kWrapUnits;
  struct Case {
    std::uint64_t counter;
    std::int64_t base;  // bit 34 set: base A
  };
  const Case cases[] = {
      {0, c.baseB},           {1, c.baseB},           {2, c.baseB},           {0xFF, c.baseB},
      {0x100, c.baseB},       {0x1FF, c.baseB},       {0x12345678, c.baseB},  {0x80808080, c.baseB},
      {0xFFFFFFFF, c.baseB},  {0x100000000, c.baseB}, {0x2FEDCBA98, c.baseB}, {0x3FFFFFFFF, c.baseB},
      {0x400000000, c.baseA}, {0x455555555, c.baseA}, {0x7FFFFFFFF, c.baseA},
  };
  for (const Case& k : cases) {
    const AnalyzerSample s = CounterSample(k.counter);
    std::int64_t out = -1;
    const std::int64_t time = ANA_DecodeTimestamp(&out, s.data() + 10);
    EXPECT_EQ(time, static_cast<std::int64_t>(k.counter) * 1280 + k.base) << std::hex << k.counter;
    EXPECT_EQ(out, time);
  }
}

TEST_F(GlandoverTimeTest, RawTimestampSwitchGivesTheGrayValue) {
  ANA_Control().diagRawTimestamps = true;
  const std::uint64_t counter = 0x523456789;
  const std::uint64_t gray = counter ^ (counter >> 1);
  const AnalyzerSample s = CounterSample(counter);
  EXPECT_EQ(ANA_DecodeTimestamp(nullptr, s.data() + 10),
            static_cast<std::int64_t>((gray >> 32 & 7) << 32 | (gray & 0xFFFFFFFF)));
}

TEST_F(GlandoverTimeTest, TimeBaseFollowsTheCounterWraps) {
  // The wrap span in ms and an eighth of it (the margin the arm and stop
  // times are widened by).
  const std::int64_t m = kWrapUnits / 12800000;
  const std::int64_t q = m / 8;
  struct Case {
    const char* name;
    int mode;
    std::int64_t arm, stop;
    std::int64_t baseA, baseB;  // in wraps
  };
  const Case cases[] = {
      {"one wrap", 0, m - 2 * q, m + 1000, 0, 1},
      {"within the third span", 0, 2 * m + 2 * q, 2 * m + 3 * q, 2, 2},
      {"several wraps, Fifo keeps the last", 0, q + 10, 3 * m, 3, 3},
      {"several wraps, Stack keeps the first", 1, q + 10, 3 * m, 0, 0},
      {"arm within the margin of the start", 0, q / 2, q, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetRange(-10, -1);
    ANA_Analyzer().mode = k.mode;
    ANA_Control().armTime = static_cast<std::int32_t>(k.arm);
    ANA_Control().stopTime = static_cast<std::int32_t>(k.stop);
    ANA_ComputeTimeBase();
    EXPECT_EQ(ANA_Control().baseA, k.baseA * kWrapUnits);
    EXPECT_EQ(ANA_Control().baseB, k.baseB * kWrapUnits);
  }
  // After one wrap the samples with bit 34 belong to the first span.
  ANA_Analyzer().mode = 0;
  ANA_Control().armTime = static_cast<std::int32_t>(m - 2 * q);
  ANA_Control().stopTime = static_cast<std::int32_t>(m + 1000);
  ANA_ComputeTimeBase();
  const AnalyzerSample late = CounterSample(0x7FFFFFF00);
  const AnalyzerSample early = CounterSample(0x000000100);
  EXPECT_EQ(ANA_DecodeTimestamp(nullptr, late.data() + 10), std::int64_t{0x7FFFFFF00} * 1280);
  EXPECT_EQ(ANA_DecodeTimestamp(nullptr, early.data() + 10), kWrapUnits + 0x100 * 1280);
  // An empty range leaves the bases alone.
  SetRange(0, -1);
  ANA_Control().stopTime = static_cast<std::int32_t>(5 * m);
  ANA_ComputeTimeBase();
  EXPECT_EQ(ANA_Control().baseB, kWrapUnits);
}

TEST_F(GlandoverTimeTest, BusCycleSamplesBecomeTheSimulatorsBusRecords) {
  using Kind = AnalyzerCycle::Kind;
  struct Case {
    AnalyzerCycle cycle;
    std::uint32_t value;  // the value the core moved
    int width;
    std::uint8_t cycleType;
    std::uint32_t flags, access;
  };
  const Case cases[] = {
      {{Kind::Fetch, 0x1000, 0x00C00004, 0xF, 0}, 0x00C00004, 4, 2, 2, 0x11100000u},
      {{Kind::Read, 0x2004, 0x12345678, 0xF, 0}, 0x12345678, 4, 4, 1, 0x21100000u},
      {{Kind::Write, 0x2007, 0xAB000000, 0x8, 0}, 0xAB, 1, 5, 65, 0x21100000u},
      {{Kind::Write, 0x2002, 0xBEEF0000, 0xC, 0}, 0xBEEF, 2, 5, 65, 0x21100000u},
      {{Kind::Read, 0x2001, 0x0000CD00, 0x2, 0}, 0xCD, 1, 4, 1, 0x21100000u},
  };
  // The simulator's trace layer records the same cycles.
  SIMUL_SetTraceDepths(16, -1, true);
  SIMUL_AllocRecordRings();
  SIMUL_ClearBusRecords();
  SIMUL_SetBusRecording(true, 0, 16);
  for (const Case& k : cases)
    SIMUL_RecordBusCycle(k.cycle.address, k.value, SIMUL_AccessWord(k.cycleType, k.width));
  const std::int32_t n = static_cast<std::int32_t>(std::size(cases));
  for (std::int32_t i = 0; i < n; ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.cycle.address);
    const AnalyzerSample s = ANAEMU_MakeSample(k.cycle, 1280);
    TraceRecord r;
    TRACE_ClearRecord(r);
    std::memcpy(Bytes(r) + 64, s.data(), 10);
    ANA_NiosRecordHook(nullptr, 0, &r, nullptr, kTraceReadAll);
    EXPECT_EQ(r.address, k.cycle.address);
    EXPECT_EQ(r.control[2], k.cycleType);
    EXPECT_EQ(r.flags, k.flags);
    EXPECT_EQ(r.addressValue.offset, k.cycle.address);
    EXPECT_EQ(r.addressValue.access, k.access);
    EXPECT_EQ(r.logicalAddress.offset, k.cycle.address);
    EXPECT_EQ(r.laneMask, k.cycle.lanes);
    EXPECT_EQ(r.width, k.width);
    EXPECT_EQ(LoadU32LE(r.data), k.cycle.data);
    TraceRecord sim;
    TRACE_ClearRecord(sim);
    ASSERT_EQ(SIMUL_ReadBusRecord(n - 1 - i, Bytes(sim)), k.cycleType);
    ANA_CompleteBusCycle(&sim);
    EXPECT_EQ(r.control[3], sim.control[3]);
    EXPECT_EQ(r.flags, sim.flags);
    EXPECT_EQ(r.laneMask, sim.laneMask);
    EXPECT_EQ(r.width, sim.width);
    EXPECT_EQ(r.addressValue.offset, sim.addressValue.offset);
    EXPECT_EQ(r.addressValue.access, sim.addressValue.access);
    for (int lane = 0; lane < 4; ++lane)
      if (k.cycle.lanes & (1 << lane)) {
        EXPECT_EQ(r.data[lane], sim.data[lane]) << lane;
      }
  }
  // A sample without byte lanes is no bus cycle: the record stays empty.
  TraceRecord r;
  TRACE_ClearRecord(r);
  ANA_NiosRecordHook(nullptr, 0, &r, nullptr, kTraceReadAll);
  EXPECT_EQ(r.flags, 0u);
  EXPECT_EQ(r.control[2], 0);
}

// ---- Against the analyzer emulator ----------------------------------------------------------------

constexpr std::uint16_t kUnit0Address = 0x7FFF;
constexpr std::uint16_t kUnit1Address = 0xBFFF;
constexpr std::int32_t kDepth = 0x20000;  // module 21

// The sample the emulator's RAM holds at index i: its address word is i.
AnalyzerSample RamSample(std::uint32_t i, std::uint32_t tag = 0) {
  AnalyzerCycle c;
  c.kind = AnalyzerCycle::Kind::Read;
  c.address = i;
  c.data = tag ^ (i * 0x01010101u);
  c.time = std::int64_t{i} * 320;
  return ANAEMU_MakeSample(c, 320);
}

class GlandoverBoxTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    ANA_BuildGrayTable();
  }
  void TearDown() override {
    LINK_ModuleAddresses().analyzer = -1;
    LINK_ModuleAddresses().analyzerB = -1;
    BoxEmulatorTest::TearDown();
  }
  // One module 21 (two with pair), its RAM filled with RamSample (unit 1
  // with its own tag), the host set up as the detection leaves it.
  void Fit(bool pair = false) {
    {
      auto lock = box_.Lock();
      box_.analyzer.units.resize(pair ? 2 : 1);
      for (std::size_t u = 0; u < box_.analyzer.units.size(); ++u) {
        AnalyzerEmulator::Unit& unit = box_.analyzer.units[u];
        unit.moduleId = 21;
        unit.moduleAddress = u == 0 ? kUnit0Address : kUnit1Address;
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kDepth); ++i)
          unit.At(i) = RamSample(i, u == 0 ? 0 : 0x5A5A5A5Au);
      }
    }
    AnalyzerHardware& h = ANA_Hardware();
    h.present = true;
    h.hardwareAnalyzer = true;
    h.glandoverId = 21;
    h.maxDepth = kDepth;
    h.readMode = 15;
    h.secondGlandover = pair ? 2 : 0;
    h.sampleSize = pair ? 32 : 16;
    LINK_ModuleAddresses().analyzerB = kUnit0Address;
    LINK_ModuleAddresses().analyzer = pair ? kUnit1Address : -1;
    AnalyzerControl& c = ANA_Control();
    c.hardwareDepth = kDepth;
    c.recordsPerSample = 1;
    c.halfRecords = false;
    c.samplePeriod = 320;
    ANA_AllocSampleCache();
  }
  // A Fifo recording that ended with the sample at lastWrite and holds
  // valid samples.
  void Fifo(std::int32_t lastWrite, std::int32_t valid) {
    ANA_Analyzer().mode = 0;
    ANA_Control().counter[0].lastWritePosition = lastWrite;
    ANA_Control().validSamples = valid;
    SetRange(-valid, -1);
    ANA_ClearSampleFlags();
  }
  std::size_t BlockReads(int unit = -1) {
    auto lock = box_.Lock();
    return box_.analyzer.Count(kAnaMsgReadBlock, unit);
  }
  std::vector<AnalyzerEmulator::Entry> Log() {
    auto lock = box_.Lock();
    return box_.analyzer.log;
  }
  static TraceRecord Read(std::int32_t record, std::uint32_t mask = kTraceReadAll) {
    TraceRecord r;
    ANA_RiscReadSingle(&ANA_Source(), record, &r, mask);
    return r;
  }
};

TEST_F(GlandoverBoxTest, FifoRecordsMapBackFromTheLastWritePosition) {
  Fit();
  struct Case {
    const char* name;
    std::int32_t lastWrite, valid, record;
    std::uint32_t ram;  // the RAM index of the record's sample
    std::uint32_t end;  // the end address of its block read
  };
  const Case cases[] = {
      // After a wrap the oldest record lies valid samples back from the last write.
      {"oldest after a wrap", 100, kDepth - 1, -(kDepth - 1), 102, 229},
      {"newest after a wrap", 100, kDepth - 1, -1, 100, 101},
      {"without a wrap", 999, 1000, -1000, 0, 127},
      // A block that passes the top of the RAM goes on at the bottom.
      {"block wrapping at the top", 30, 100, -100, kDepth - 69, 58},
      {"wrapped part of that block", 30, 100, -31, 0, 58},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fifo(k.lastWrite, k.valid);
    const std::size_t before = Log().size();
    const TraceRecord r = Read(k.record);
    EXPECT_EQ(r.address, k.ram);
    EXPECT_EQ(r.formatWord68, k.ram * 0x01010101u);
    const auto log = Log();
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back().code, kAnaMsgReadBlock);
    EXPECT_EQ(log.back().unit, 0);
    EXPECT_EQ(log.back().p0, 0x2F000000u + k.end);
    EXPECT_EQ(log.back().p1, 128u);
  }
}

TEST_F(GlandoverBoxTest, StackRecordsReadFromTheStartOfTheRam) {
  Fit();
  ANA_Analyzer().mode = 1;
  SetRange(1, 300);
  const TraceRecord r = Read(130);
  EXPECT_EQ(r.address, 129u);
  EXPECT_EQ(Log().back().p0, 0x2F000000u + 255);
  // Outside the range: an empty record, and nothing is sent.
  const std::size_t reads = BlockReads();
  const TraceRecord none = Read(301);
  EXPECT_EQ(none.formatWord64, 0u);
  EXPECT_EQ(none.flags, 0u);
  EXPECT_EQ(BlockReads(), reads);
}

TEST_F(GlandoverBoxTest, WithoutACacheReadsAnswerEmptyRecords) {
  Fit();
  ANA_Hardware().maxDepth = 0;  // nothing to allocate: no cache
  ANA_AllocSampleCache();
  Fifo(999, 1000);
  const TraceRecord r = Read(-1000);
  EXPECT_EQ(r.formatWord64, 0u);
  EXPECT_EQ(r.control[0], 1);
  EXPECT_EQ(ANA_GetSample(0), nullptr);
  EXPECT_EQ(BlockReads(), 0u);
}

TEST_F(GlandoverBoxTest, HalfRecordsSplitEachSampleInTwo) {
  Fit();
  ANA_Control().halfRecords = true;
  ANA_Analyzer().mode = 1;
  SetRange(1, 20);
  const AnalyzerSample s = RamSample(3);
  const TraceRecord first = Read(7), second = Read(8);  // sample 3, halves 0 and 1
  EXPECT_EQ(std::memcmp(Bytes(first) + 64, s.data(), 5), 0);
  EXPECT_EQ(std::memcmp(Bytes(second) + 64, s.data() + 5, 5), 0);
  for (const TraceRecord* r : {&first, &second}) {
    EXPECT_EQ(r->flags, 0x40008u);
    EXPECT_EQ(r->timestamp, 3 * 320);
    EXPECT_EQ(Bytes(*r)[113], Bytes(*r)[64]);
  }
}

TEST_F(GlandoverBoxTest, AProgramsFetchesReadBackInOrderAcrossTheRamWrap) {
  // The fetches QEMU executed for the array program, with its opcode words.
  const std::string fixtures = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/simrec/";
  const std::vector<AnalyzerCycle> cycles =
      ANAEMU_FetchCycles(fixtures + "array.elf", fixtures + "array_pcs.txt", 320 * 1000, 320 * 3);
  ASSERT_GT(cycles.size(), 300u);
  Fit();
  const std::int32_t n = static_cast<std::int32_t>(cycles.size());
  const std::int32_t lastWrite = 200;  // the recording wrapped below the bottom of the RAM
  {
    auto lock = box_.Lock();
    for (std::int32_t i = 0; i < n; ++i)
      box_.analyzer.units[0].At(static_cast<std::uint32_t>((kDepth + lastWrite - (n - 1) + i) % kDepth)) =
          ANAEMU_MakeSample(cycles[static_cast<std::size_t>(i)], 320);
  }
  Fifo(lastWrite, n);
  for (std::int32_t i = 0; i < n; ++i) {
    const AnalyzerCycle& c = cycles[static_cast<std::size_t>(i)];
    const TraceRecord r = Read(i - n);
    ASSERT_EQ(r.address, c.address) << i;
    ASSERT_EQ(LoadU32LE(r.data), c.data) << i;
    ASSERT_EQ(r.flags, 2u) << i;
    ASSERT_EQ(r.timestamp, c.time) << i;
  }
  EXPECT_EQ(BlockReads(), static_cast<std::size_t>((n + 127) / 128));
}

TEST_F(GlandoverBoxTest, RecordsCarryTheDecodedTimeAndTheBusCycle) {
  Fit();
  Fifo(999, 1000);
  const TraceRecord r = Read(-500);  // sample 500 = RAM 500
  EXPECT_EQ(r.control[0], 1);
  EXPECT_EQ(r.control[1], 0x6F);
  EXPECT_EQ(r.timestamp, 500 * 320);
  EXPECT_EQ(r.addressValue.access, 0x21100000u);
  EXPECT_EQ(r.flags, 1u);
  EXPECT_EQ(r.width, 4);
  // Without the time bit the time stays unset.
  EXPECT_TRUE(TRACE_TimeIsUnset(Read(-500, kTraceReadAddress).timestamp));
}

TEST_F(GlandoverBoxTest, AListScrollCostsOneMessagePer128Samples) {
  Fit();
  Fifo(999, 1000);
  for (std::int32_t r = -1000; r <= -1; ++r) Read(r);
  EXPECT_EQ(BlockReads(), 8u);
  for (std::int32_t r = -1; r >= -1000; --r) Read(r);
  EXPECT_EQ(BlockReads(), 8u);
  // A range read anew reads them again.
  ANA_ClearSampleFlags();
  Read(-1000);
  EXPECT_EQ(BlockReads(), 9u);
}

TEST_F(GlandoverBoxTest, AFailingBlockReadShowsNoStaleBytesAndIsReadAgain) {
  Fit();
  Fifo(999, 1000);
  EXPECT_EQ(Read(-1000).address, 0u);
  EXPECT_EQ(Read(-999).address, 1u);
  // The next recording holds other samples; its first block read fails.
  {
    auto lock = box_.Lock();
    auto& unit = box_.analyzer.units[0];
    for (std::uint32_t i = 0; i < 128; ++i) unit.At(i) = RamSample(i, 0xFFFFFFFFu);
    unit.failBlockReads = 1;
    unit.blockReadStatus = 6;
  }
  ANA_ClearSampleFlags();
  EMU_ReportError(1);  // nothing pending
  const std::size_t reads = BlockReads();
  for (std::int32_t r = -1000; r < -1000 + 128; ++r) {
    const TraceRecord e = Read(r);
    EXPECT_EQ(e.formatWord64, 0u);
    EXPECT_EQ(e.formatWord68, 0u);
    EXPECT_EQ(e.flags, 0u);
  }
  // One message and one error for the whole block.
  EXPECT_EQ(BlockReads(), reads + 1);
  EXPECT_EQ(EMU_PendingCode(), 6);
  // The next range update reads it again and shows the new samples.
  ANA_ClearSampleFlags();
  const TraceRecord again = Read(-999);
  EXPECT_EQ(again.address, 1u);
  EXPECT_EQ(again.formatWord68, 0xFFFFFFFFu ^ 0x01010101u);
  EXPECT_EQ(BlockReads(), reads + 2);
}

TEST_F(GlandoverBoxTest, AShortBlockReplyIsRefused) {
  Fit();
  Fifo(999, 1000);
  {
    auto lock = box_.Lock();
    box_.analyzer.units[0].cutReply[kAnaMsgReadBlock] = 100;
  }
  EMU_ReportError(1);  // nothing pending
  const TraceRecord r = Read(-1000 + 3);
  EXPECT_EQ(r.formatWord64, 0u);
  EXPECT_EQ(r.formatWord68, 0u);
  EXPECT_GT(EMU_PendingCode(), 1);
}

TEST_F(GlandoverBoxTest, ThePairReaderFillsBothUnitsFromOneBlockReadEach) {
  Fit(true);
  Fifo(999, 1000);
  TraceRecord r;
  ANA_RiscReadPair(&ANA_Source(), -990, &r, kTraceReadAll);  // sample 10
  const AnalyzerSample u0 = RamSample(10), u1 = RamSample(10, 0x5A5A5A5Au);
  const std::uint8_t* d = Bytes(r);
  EXPECT_EQ(std::memcmp(d + 64, u0.data(), 10), 0);
  EXPECT_EQ(d[74], u0[14] & ~7u);
  EXPECT_EQ(d[75], u0[15]);
  EXPECT_EQ(std::memcmp(d + 80, u1.data(), 10), 0);
  EXPECT_EQ(d[90], u1[14]);
  EXPECT_EQ(d[91], u1[15]);
  EXPECT_EQ(r.timestamp, 10 * 320);
  EXPECT_EQ(BlockReads(0), 1u);
  EXPECT_EQ(BlockReads(1), 1u);
  // The neighbour reader fills the same bytes without a further message.
  TraceRecord n;
  TRACE_ClearRecord(n);
  ANA_ReadPairNeighbour(&ANA_Source(), -990, &n);
  EXPECT_EQ(std::memcmp(Bytes(n) + 64, d + 64, 28), 0);
  EXPECT_EQ(BlockReads(), 2u);
  // Outside the depth it zeroes the data area.
  std::memset(Bytes(n) + 64, 0xEE, 32);
  ANA_ReadPairNeighbour(&ANA_Source(), kDepth, &n);
  for (int i = 64; i < 96; ++i) EXPECT_EQ(Bytes(n)[i], 0) << i;
}

TEST_F(GlandoverBoxTest, TraceRamAccessGoesInFiveByteUnits) {
  Fit();
  std::vector<std::uint8_t> data(12);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
  EXPECT_EQ(ANA_AccessTraceMemory(1, 0x11000000u + 50, 12, data.data()), 1);
  auto log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().code, kAnaMsgWriteRam);
  EXPECT_EQ(log.back().p0, 0x11000000u + 10);
  EXPECT_EQ(log.back().p1, 3u);
  ASSERT_EQ(log.back().payload.size(), 15u);
  EXPECT_EQ(std::vector<std::uint8_t>(log.back().payload.begin(), log.back().payload.begin() + 12), data);
  EXPECT_EQ(log.back().payload[12], 0);
  // Read back: never more than asked for.
  std::vector<std::uint8_t> back(13, 0xEE);
  EXPECT_EQ(ANA_AccessTraceMemory(0, 0x11000000u + 50, 12, back.data()), 1);
  log = Log();
  EXPECT_EQ(log.back().code, kAnaMsgReadRam);
  EXPECT_EQ(log.back().p1, 3u);
  EXPECT_EQ(back[12], 0xEE);
  // Without a Glandover module a read gives zeros and nothing is sent.
  ANA_Hardware().glandoverId = 0;
  const std::size_t sent = Log().size();
  std::vector<std::uint8_t> zeros(8, 0xEE);
  EXPECT_EQ(ANA_AccessTraceMemory(0, 0x11000000u, 8, zeros.data()), 1);
  EXPECT_EQ(zeros, std::vector<std::uint8_t>(8, 0));
  EXPECT_EQ(Log().size(), sent);
}

TEST_F(GlandoverBoxTest, CounterReadsGiveWritePositionsAndCountsWithinTheDepth) {
  Fit(true);
  struct Case {
    const char* name;
    int unit;
    std::uint8_t id;
    int mode;
    std::uint32_t position;  // where the unit writes next
    bool overflow;
    std::int32_t lastWrite, samples;
    bool overflowBit;
  };
  const std::int32_t depth21 = kDepth, depth19 = 0x10000;
  const Case cases[] = {
      {"module 21 Fifo", 0, 21, 0, 1000, false, 999, 1000, false},
      // Bit 16 of the counter comes from the reply's high byte, bit 7 of
      // which is the overflow.
      {"module 21 overflow", 0, 21, 0, 0x1ABCD, true, 0x1ABCC, depth21 - 1, true},
      {"module 21 second unit", 1, 21, 1, 0x10002, false, 0x10001, 0x10002, false},
      {"module 19 Fifo with an odd counter", 0, 19, 0, 1001, false, 998, 999, false},
      {"module 19 Stack", 0, 19, 1, 1000, false, 995, 996, false},
      {"module 19 overflow", 0, 19, 0, 8, true, 7, depth19 - 2, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    {
      auto lock = box_.Lock();
      for (auto& unit : box_.analyzer.units) {
        unit.moduleId = k.id;
        unit.writePosition = k.position;
        unit.overflow = k.overflow;
      }
    }
    ANA_Hardware().glandoverId = k.id;
    ANA_Hardware().maxDepth = k.id == 19 ? depth19 : depth21;
    ANA_Analyzer().mode = k.mode;
    const int status = ANA_ReadCounter(k.unit);
    const AnalyzerControl::Counter& c = ANA_Control().counter[k.unit];
    EXPECT_EQ(status >= 0 && (status & 0x100) != 0, k.overflowBit);
    EXPECT_EQ(c.lastWritePosition, k.lastWrite);
    EXPECT_EQ(c.samples, k.samples);
    EXPECT_EQ(c.writeCounter, k.position % static_cast<std::uint32_t>(ANA_Hardware().maxDepth));
    const auto log = Log();
    EXPECT_EQ(log.back().code, kAnaMsgCounter);
    EXPECT_EQ(log.back().unit, k.unit);
  }
  // A short reply is refused: the last values stay.
  {
    auto lock = box_.Lock();
    box_.analyzer.units[0].cutReply[kAnaMsgCounter] = 3;
    box_.analyzer.units[0].writePosition = 77;
  }
  const AnalyzerControl::Counter before = ANA_Control().counter[0];
  EXPECT_EQ(ANA_ReadCounter(0), -1);
  EXPECT_EQ(ANA_Control().counter[0].samples, before.samples);
  EXPECT_EQ(ANA_Control().counter[0].lastWritePosition, before.lastWritePosition);
}

// The counter diagnostic (switch 0x1100): every counter read shows the
// counter the unit answered as an information line, and takes it without
// correction; switch 0 ends it.  The older analyzer (no module id) shows
// the word of its reply with the status byte.
TEST_F(GlandoverBoxTest, CounterDiagnosticShowsTheRawCounterAndAppliesNoCorrection) {
  Fit(true);
  struct Case {
    const char* name;
    int unit;
    std::uint8_t id;  // 0: the older analyzer
    int mode;
    std::uint32_t position;
    bool overflow;
  };
  const std::int32_t depth21 = kDepth, depth19 = 0x10000;
  const Case cases[] = {
      {"module 21 Fifo", 0, 21, 0, 1000, false},
      {"module 21 overflow", 0, 21, 0, 0x1ABCD, true},
      {"module 21 second unit", 1, 21, 1, 0x10002, false},
      {"module 19 Stack", 0, 19, 1, 1000, false},
      {"module 19 Fifo with an odd counter", 0, 19, 0, 1001, false},
      {"module 19 overflow", 0, 19, 0, 8, true},
      {"older analyzer", 0, 0, 0, 1000, false},
      {"older analyzer overflow", 0, 0, 0, 0x2004, true},
  };
  const auto message = [] {
    char text[kMessageCells + 1] = {};
    WIN_CopyMessageText(text, sizeof text);
    return std::string(text);
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::uint32_t raw = 0;
    {
      auto lock = box_.Lock();
      for (auto& unit : box_.analyzer.units) {
        unit.moduleId = k.id ? k.id : 21;
        unit.writePosition = k.position;
        unit.overflow = k.overflow;
        unit.recording = k.unit == 1;
      }
      raw = box_.analyzer.units[static_cast<std::size_t>(k.unit)].RawCounter();
    }
    ANA_Hardware().glandoverId = static_cast<std::uint8_t>(k.id);
    const std::int32_t depth = k.id == 19 ? depth19 : depth21;
    ANA_Hardware().maxDepth = depth;
    ANA_Analyzer().mode = k.mode;
    for (const bool on : {true, false}) {
      SCOPED_TRACE(on ? "switch 0x1100" : "after switch 0");
      ANA_DiagSwitch(on ? 0x1100 : 0, 0);
      WIN_ClearMessageLine();
      const int status = ANA_ReadCounter(k.unit);
      ASSERT_GE(status, 0);
      const AnalyzerEmulator::Entry served = Log().back();
      ASSERT_EQ(served.code, k.id ? kAnaMsgCounter : kAnaMsgCounterV0);
      ASSERT_GE(served.reply.size(), 5u);
      const AnalyzerControl::Counter& c = ANA_Control().counter[k.unit];
      char line[64];
      if (k.id) {
        std::snprintf(line, sizeof line, "cnt %d: %08x, ovf: %02x", k.unit + 1, raw, k.overflow ? 1 : 0);
      } else {
        std::snprintf(line, sizeof line, "cnt: %08x, state: %02x", LoadU16LE(served.reply.data() + 2),
                      served.reply[0]);
      }
      EXPECT_EQ(message(), on ? std::string(line) : std::string());
      if (!on || !k.id) continue;
      // Uncorrected: the counter the unit answered is the write counter,
      // the sample before it the last one written.
      const auto d = static_cast<std::uint32_t>(depth);
      EXPECT_EQ(c.writeCounter, raw % d);
      EXPECT_EQ(c.lastWritePosition, static_cast<std::int32_t>((raw + d - 1) % d));
      EXPECT_EQ(c.samples, k.overflow ? depth - 1 : std::min<std::int32_t>(static_cast<std::int32_t>(raw), depth - 1));
    }
    if (k.id) {
      // The corrected read gives the write position the unit stands at.
      EXPECT_EQ(ANA_Control().counter[k.unit].writeCounter, k.position % static_cast<std::uint32_t>(depth));
    }
  }
}

TEST_F(GlandoverBoxTest, BufferPointersOfTheTraceUnitAreBoundedByTheDepth) {
  EMU_SelectMessageEntry(0x20);
  EMU_System().systemState = kSysUp;
  using Kind = AnalyzerEmulator::TraceKind;
  struct Case {
    const char* name;
    Kind kind;
    int state;
    std::uint32_t count;
    bool full;
    std::int32_t wantCount, wantPosition;
  };
  const Case cases[] = {
      {"QORN", Kind::Qorn, 1, 300, false, 300, 40},
      {"QORN full", Kind::Qorn, 0, 300, true, 0x10000, 40},
      {"QORN count beyond the depth", Kind::Qorn, 0, 0x7FFFFFFF, false, 0x10000, 40},
      {"Ombrelquin recording: the write position", Kind::Ombrelquin, 1, 500, false, 500, 40},
      {"Ombrelquin stopped: the trigger position", Kind::Ombrelquin, 0, 500, false, 500, 12},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    {
      auto lock = box_.Lock();
      AnalyzerEmulator::TraceUnit& t = box_.analyzer.trace;
      t.kind = k.kind;
      t.count = k.count;
      t.full = k.full;
      t.writePosition = 40;
      t.triggerPosition = 12;
      t.pointerState = 0x33;
    }
    AnalyzerHardware& h = ANA_Hardware();
    h.present = h.hardwareAnalyzer = true;
    h.qorn = k.kind == Kind::Qorn;
    h.ombrelquin = k.kind == Kind::Ombrelquin;
    h.maxDepth = h.qorn ? 0x10000 : 0x1000000;
    ANA_Analyzer().state = static_cast<std::uint8_t>(k.state);
    std::int32_t count = -5, position = -5;
    EXPECT_EQ(ANA_ReadBufferPointers(&count, &position), 0x33);
    EXPECT_EQ(count, k.wantCount);
    EXPECT_EQ(position, k.wantPosition);
    EXPECT_EQ(Log().back().code, kAnaMsgBufferPointers);
    EXPECT_EQ(Log().back().unit, AnalyzerEmulator::kTraceUnit);
  }
  // A reply without the state byte is refused.
  {
    auto lock = box_.Lock();
    box_.analyzer.trace.cutReply[kAnaMsgBufferPointers] = 5;
  }
  std::int32_t count = -5, position = -5;
  EXPECT_EQ(ANA_ReadBufferPointers(&count, &position), 0);
  EXPECT_EQ(count, -5);
  EXPECT_EQ(position, -5);
}

// ---- Trace PC -------------------------------------------------------------------------------

// The range the analyzer's state callback gives in these tests.
std::int32_t g_records = 0;
int FixedRange(TraceObject* o, const void*) {
  *o->firstCell = -g_records;
  *o->lastCell = -1;
  return 1;
}

TEST_F(GlandoverBoxTest, TracePcIsTheLastFetchOfTheLastTenSamples) {
  Fit();
  using Kind = AnalyzerCycle::Kind;
  const auto fetch = [](std::uint32_t a) { return AnalyzerCycle{Kind::Fetch, a, 0x00C00004, 0xF, 0}; };
  const auto read = [](std::uint32_t a) { return AnalyzerCycle{Kind::Read, a, 7, 0xF, 0}; };
  struct Case {
    const char* name;
    std::int32_t records;
    std::vector<AnalyzerCycle> last10;  // oldest first
    int found;
    std::uint32_t pc;
  };
  std::vector<AnalyzerCycle> fetches, reads, mixed;
  for (std::uint32_t i = 0; i < 10; ++i) {
    fetches.push_back(fetch(0x1000 + 4 * i));
    reads.push_back(read(0x8000 + 4 * i));
    mixed.push_back(i == 6 ? fetch(0x2040) : i < 6 ? fetch(0x2000 + 4 * i) : read(0x9000 + i));
  }
  const Case cases[] = {
      {"ten records or fewer", 10, fetches, 0, 0},
      {"no fetch among the ten", 200, reads, 0, 0},
      {"the newest is a fetch", 200, fetches, 1, 0x1024},
      {"data cycles after the last fetch", 200, mixed, 1, 0x2040},
  };
  ANA_Source().stateFn = &FixedRange;
  ANA_Control().current = &ANA_Source();
  const std::int32_t lastWrite = 5;  // the ten samples wrap at the bottom of the RAM
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_records = k.records;
    {
      auto lock = box_.Lock();
      for (std::uint32_t i = 0; i < 10; ++i)
        box_.analyzer.units[0].At((kDepth + lastWrite - 9 + i) % kDepth) = ANAEMU_MakeSample(k.last10[i], 320);
    }
    ANA_Control().counter[0].lastWritePosition = lastWrite;
    ANA_Analyzer().state = 1;
    const std::size_t reads = BlockReads();
    AddressValue pc{0xDEAD, 0};
    EXPECT_EQ(ANA_GetTracePC(&pc), k.found);
    if (k.found) {
      EXPECT_EQ(pc.offset, k.pc);
      EXPECT_EQ(pc.access, 0x11100000u);
      // The block read of the ten samples (the new recording sends more after it).
      const auto log = Log();
      const auto read = std::find_if(log.rbegin(), log.rend(), [](const auto& e) { return e.code == kAnaMsgReadBlock; });
      ASSERT_NE(read, log.rend());
      EXPECT_EQ(read->p0, 0x2F000000u + lastWrite);
      EXPECT_EQ(read->p1, 10u);
    }
    EXPECT_EQ(BlockReads(), reads + (k.records > 10 ? 1u : 0u));
    // Reading the trace PC ends the recording and starts a new one.
    EXPECT_EQ(ANA_StateValue(), 1);
  }
}

TEST_F(GlandoverBoxTest, APcTriesTwentyTimesBeforeItGivesUp) {
  Fit();
  ANA_Source().stateFn = &FixedRange;
  ANA_Control().current = &ANA_Source();
  ANA_Control().counter[0].lastWritePosition = 100;
  ANA_Analyzer().state = 1;
  g_records = 500;
  const auto eval = [](const char* expression) {
    DEV_SetCurrent(DEV_Debugger());
    EXPECT_TRUE(CBF_Execute((std::string("EVAL ") + expression).c_str()));
    std::uint64_t v = 0;
    ZEV_GetEvalValue(&v);
    return v;
  };
  {
    auto lock = box_.Lock();
    for (std::uint32_t i = 0; i < 10; ++i)
      box_.analyzer.units[0].At(91 + i) =
          ANAEMU_MakeSample({AnalyzerCycle::Kind::Write, 0x8000 + 4 * i, 1, 0xF, 0}, 320);
  }
  std::size_t reads = BlockReads();
  EXPECT_EQ(eval("A.PC()"), ~std::uint64_t{0});
  EXPECT_EQ(BlockReads(), reads + 20);
  {
    auto lock = box_.Lock();
    box_.analyzer.units[0].At(97) = ANAEMU_MakeSample({AnalyzerCycle::Kind::Fetch, 0x10000020, 0x3a883a00, 0xF, 0}, 320);
  }
  reads = BlockReads();
  EXPECT_EQ(eval("A.PC()"), 0x10000020u);
  EXPECT_EQ(BlockReads(), reads + 1);
}

// A decoder of the trace unit's samples for the trace PC test: word A the
// address, bit 0 of word B a program record.
void FlowDecoder(TraceObject*, std::int32_t, TraceRecord* r) {
  r->addressValue = AddressValue{r->formatWord64, 0x11100000u};
  r->flags = (r->formatWord68 & 1) ? 2 : 1;
}

TEST_F(GlandoverBoxTest, TracePcOfTheTraceUnitReadsItsLastTenSamples) {
  EMU_SelectMessageEntry(0x20);
  EMU_System().systemState = kSysUp;
  {
    auto lock = box_.Lock();
    AnalyzerEmulator::TraceUnit& t = box_.analyzer.trace;
    t.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
    for (std::uint32_t i = 0; i < 12; ++i) {
      std::array<std::uint8_t, 20> sample{};
      StoreU32LE(sample.data(), 0x4000 + 4 * i);
      StoreU32LE(sample.data() + 4, i == 8 ? 1 : 0);  // the last program record of the ten
      StoreU32LE(sample.data() + 8, 0xC0DE0000u + i);
      t.lastSamples.push_back(sample);
    }
  }
  AnalyzerHardware& h = ANA_Hardware();
  h.present = h.hardwareAnalyzer = h.ombrelquin = true;
  ANA_Source().stateFn = &FixedRange;
  ANA_Control().current = &ANA_Source();
  ANA_Control().decoder = &FlowDecoder;
  ANA_Analyzer().state = 1;
  g_records = 100;
  AddressValue pc;
  ASSERT_EQ(ANA_GetTracePC(&pc), 1);
  EXPECT_EQ(pc.offset, 0x4000u + 4 * 8);
  const auto log = Log();
  const auto read = std::find_if(log.begin(), log.end(), [](const auto& e) { return e.code == 80 && e.sub == 0; });
  ASSERT_NE(read, log.end());
  EXPECT_EQ(read->p0, static_cast<std::uint32_t>(-1 - 10));
  EXPECT_EQ(read->p1, 10u);
  // The words of the samples reach the records.
  TraceRecord records[10];
  ANA_ReadLastOq2Records(records, 10);
  EXPECT_EQ(records[9].formatWord64, 0x4000u + 4 * 11);
  EXPECT_EQ(records[9].formatWord72, 0xC0DE0000u + 11);
  EXPECT_EQ(records[0].formatWord72, 0xC0DE0000u + 2);
}

TEST_F(GlandoverBoxTest, TracePcWithoutAnAnalyzerModuleAnswersAtOnce) {
  Fit();
  ANA_Hardware().glandoverId = 0;
  ANA_Analyzer().state = 0;
  const std::size_t sent = Log().size();
  AddressValue pc;
  EXPECT_EQ(ANA_GetTracePC(&pc), 0);
  EXPECT_EQ(Log().size(), sent);
  EXPECT_EQ(ANA_StateValue(), 0);
}

}  // namespace
