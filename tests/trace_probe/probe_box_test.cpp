// The probe back-end against the probe module of the loopback box
// emulator: the detection of the three variants, the configuration blocks
// that set-ups send (compared byte for byte with blocks worked out by hand
// from the module's block table), and recordings that the emulator's
// sample memory holds, uploaded in 1024-record blocks and listed with
// their values, record numbers and times.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/os.h"
#include "core/message.h"
#include "emu/emubox.h"
#include "tests/support/box_fixture.h"
#include "tests/support/kvn_test.h"
#include "tests/support/probe_blocks.h"
#include "tests/support/sim_debugger.h"
#include "trace/core/traceobj.h"
#include "trace/probe/probe.h"
#include "trace/tracecore.h"
#include "window/win.h"

namespace {

using probeblocks::Baseline;
using probeblocks::Block;
using probeblocks::Differences;
using probeblocks::Field;
using probeblocks::Put;

class ProbeBoxTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    Module(65536, false, false);
  }
  void TearDown() override {
    EMU_SetModuleList({});
    EMU_AssignModuleRoles({}, 0);
    BoxEmulatorTest::TearDown();
  }
  // A box with the probe module after its debug module, initialised.
  void Module(std::uint32_t records, bool large, bool soc, std::vector<std::uint8_t> types = {1, 0x50}) {
    {
      auto lock = box_.Lock();
      box_.probe.records = records;
      box_.probe.largeBit = large;
      box_.probe.soc = soc;
      box_.probe.Resize();
      box_.probe.log.clear();
    }
    EMU_SetModuleList(types);
    EMU_AssignModuleRoles(types, 0xFF);
    PROBE_Init(0);
  }
  std::vector<std::uint8_t> Codes() {
    auto lock = box_.Lock();
    return box_.probe.Codes();
  }
  void ClearLog() {
    auto lock = box_.Lock();
    box_.probe.log.clear();
  }
  Block LastBlock(std::uint8_t code) {
    auto lock = box_.Lock();
    return box_.probe.LastPayload(code);
  }
};

TEST_F(ProbeBoxTest, DetectionTellsTheVariantsApartAndFindsNothingWithoutTheModule) {
  struct Case {
    const char* what;
    std::uint32_t records;
    bool largeBit, soc;
    std::vector<std::uint8_t> types;
    std::uint8_t state;
    std::int32_t slot, maxRecords;
    bool large, socFound;
  };
  // The module at position 1 is selected by bit 14 clear: 0xFFFF7FFF >> 1.
  const std::vector<Case> cases = {
      {"standard", 65536, false, false, {1, 0x50}, kProbeDisable, 0xBFFF, 65536, false, false},
      {"128K", 131072, false, false, {1, 0x50}, kProbeDisable, 0xBFFF, 131072, false, false},
      {"LARGE", 262144, true, false, {1, 0x50}, kProbeDisable, 0xBFFF, 262144, true, false},
      {"SOC", 262144, true, true, {1, 0x50}, kProbeDisable, 0xBFFF, 262144, true, true},
      {"SOC bit without the large memory", 131072, true, true, {1, 0x50}, kProbeDisable, 0xBFFF, 131072, false, false},
      {"third position", 65536, false, false, {1, 12, 0x50}, kProbeDisable, 0xDFFF, 65536, false, false},
      {"no module of type 0x50", 65536, false, false, {1, 12}, kProbeAbsent, -1, 65536, false, false},
  };
  for (const Case& c : cases) {
    Module(c.records, c.largeBit, c.soc, c.types);
    EXPECT_EQ(PROBE_StateByte(), c.state) << c.what;
    EXPECT_EQ(PROBE_Config().slot, c.slot) << c.what;
    EXPECT_EQ(PROBE_Config().large, c.large) << c.what;
    EXPECT_EQ(PROBE_Config().soc, c.socFound) << c.what;
    if (c.state == kProbeAbsent) {
      EXPECT_TRUE(Codes().empty()) << c.what;
      continue;
    }
    EXPECT_EQ(PROBE_Config().maxRecords, c.maxRecords) << c.what;
    EXPECT_EQ(PROBE_Setup().size, c.maxRecords - 1) << c.what;
    // Type, size, the set-up twice, the disabling stop, the status.
    const std::vector<std::uint8_t> codes = Codes();
    ASSERT_GE(codes.size(), 4u) << c.what;
    EXPECT_EQ(codes[0], 2) << c.what;
    EXPECT_EQ(codes[1], 1) << c.what;
    EXPECT_EQ(codes[2], 20) << c.what;
    EXPECT_EQ(codes[3], 20) << c.what;
  }
}

TEST_F(ProbeBoxTest, SetUpsSendTheBlocksWorkedOutByHand) {
  struct Case {
    const char* what;
    void (*change)(ProbeSetup& s);
    std::vector<Field> fields;  // beside the baseline
  };
  const std::vector<Case> cases = {
      {"the initialisation", [](ProbeSetup&) {}, {}},
      // 50-MHz base: byte 0 is 1 and byte 9 marks the change of the base.
      {"50MHZ", [](ProbeSetup& s) { s.speed = ProbeSpeed::Mhz50; }, {{0, 1, 1}, {9, 1, 1}}},
      // Fixed rate: divider 100 MHz / 25 MHz = 4, written less one.
      {"a fixed 25 MHz", [](ProbeSetup& s) {
         s.clockMode = ProbeClockMode::Fix;
         s.rate = 25000000;
       }, {{59, 1, 3}, {76, 8, 0}}},
      // 400MHZ at 20 MHz fixed falls back to 100MHZ: divider 5.
      {"400MHZ at a fixed 20 MHz", [](ProbeSetup& s) {
         s.clockMode = ProbeClockMode::Fix;
         s.rate = 20000000;
         s.speed = ProbeSpeed::Mhz400;
       }, {{59, 1, 4}, {76, 8, 0}}},
      // 400MHZ packing in TRANSIENT mode: channel 3 HIGH spread into the
      // four 16-bit sub-sample lanes.
      {"400MHZ with a trigger-sync level", [](ProbeSetup& s) {
         s.speed = ProbeSpeed::Mhz400;
         s.sync = {{3, ProbeCondition::High}};
       }, {{28, 1, 1}, {30, 1, 0xFD}, {32, 8, 0xFFF7FFF7FFF7FFF7ull}, {40, 8, 0x0008000800080008ull}, {56, 1, 0x41}}},
      // Two edges: bit 7 of byte 56.
      {"two edges at 100MHZ", [](ProbeSetup& s) {
         s.sync = {{1, ProbeCondition::Rising}, {2, ProbeCondition::Falling}};
       }, {{28, 1, 1}, {30, 1, 0xFD}, {32, 8, ~0b110ull}, {40, 8, 0b010}, {48, 8, 0b110}, {56, 1, 0x80}}},
      {"percentage and time delays", [](ProbeSetup& s) {
         s.delay = {40, 0};
         s.preDelay = {kProbeDelayTime, 128000};
       }, {{57, 1, 4}, {64, 4, 100}, {68, 4, 40 * 65535 / 1000}}},
      // ASYNC times: 500 units give e = (500 - 89) / 72 = 5, 1 us is 100
      // ticks, 1 ms does not fit 16 bits of ticks: 0xFFFF - 10000 in 100 ns.
      {"ASYNC time of 500 units", [](ProbeSetup& s) { s.asyncTime = 500; }, {{20, 3, 0x3FF}}},
      {"ASYNC time of 1 us", [](ProbeSetup& s) { s.asyncTime = 12800; }, {{20, 3, 0xFFFF - 100}, {23, 1, 0}}},
      {"ASYNC time of 1 ms", [](ProbeSetup& s) { s.asyncTime = 12800000; }, {{20, 3, 0xFFFF - 10000}, {23, 1, 4}}},
      {"ASYNC patterns", [](ProbeSetup& s) {
         s.source(ProbeTriggerSource::Async) = 1;
         s.asyncMode = ProbeAsyncMode::Glitch;
         s.asyncData = {0x50, 0x0F, 1};
         s.asyncClock = {0x80, 0x7E, 0};
       }, {{12, 2, 0x0F}, {14, 2, 0xFFAF}, {16, 2, 0x7E}, {18, 2, 0xFF7F}, {24, 1, 1}, {25, 1, 0}, {26, 1, 7},
           {27, 1, 1}, {28, 1, 1}, {30, 1, 0xFB}}},
      {"outputs", [](ProbeSetup& s) {
         s.out(ProbeTriggerOut::A) = kProbeOutNegative;
         s.out(ProbeTriggerOut::E) = kProbeOutNegative;
         s.out(ProbeTriggerOut::F) = kProbeOutOn;
         s.out(ProbeTriggerOut::BusA) = kProbeOutOn;
       }, {{10, 1, 0xA1}, {31, 1, 0x70}}},
      {"F negative", [](ProbeSetup& s) { s.out(ProbeTriggerOut::F) = kProbeOutNegative; }, {{11, 1, 1}, {31, 1, 0x20}}},
      {"clock-select CLOCK", [](ProbeSetup& s) { s.clockSelect = kProbeClockClock; }, {{8, 1, 1}, {29, 1, 0xC3}}},
      {"clock-select channel 5", [](ProbeSetup& s) { s.clockSelect = 5; }, {{29, 1, 0x85}}},
      {"program and pattern triggering", [](ProbeSetup& s) {
         s.source(ProbeTriggerSource::Tsync) = 0;
         s.source(ProbeTriggerSource::Program) = 1;
         s.source(ProbeTriggerSource::Pattern) = 1;
       }, {{28, 1, 1}, {30, 1, 0xD7}}},
      {"width, count, STACK", [](ProbeSetup& s) {
         s.triggerWidth = 1280;
         s.triggerCount = 7;
         s.stack = 1;
       }, {{57, 1, 2}, {60, 1, 10}, {72, 4, 7}}},
  };
  for (const Case& c : cases) {
    PROBE_Init(0);
    ClearLog();
    c.change(PROBE_Setup());
    PROBE_UpdateConfig();
    Block want = Baseline();
    for (const Field& f : c.fields) Put(want, f);
    EXPECT_EQ(Differences(LastBlock(20), want), "") << c.what;
  }
}

TEST_F(ProbeBoxTest, SocLanesFollowTheSelectionAndTheMultiplexerSteps) {
  Module(262144, true, true);
  ASSERT_TRUE(PROBE_Config().soc);
  ProbeSetup& s = PROBE_Setup();
  // Groups 0 (32-63) and 2 (96-127); the lanes sorted by the place within
  // the group: 96 (0), 33 (1), 40 (8).
  s.selected = {40, 96, 33};
  ClearLog();
  PROBE_UpdateConfig();
  Block want = Baseline();
  for (const Field& f : std::initializer_list<Field>{
           {56, 1, 0x20}, {64, 4, 262143 / 20}, {68, 4, 262143 / 20}, {76, 8, 0x00000007FFFFFFFFull}, {100, 1, 0},
           {101, 1, 1}, {102, 1, 8}, {132, 4, 0b110}, {136, 4, 0b001}, {260, 1, 2}, {261, 1, 4},
           // Step 0 group 0; step 1, the last used, group 2 with the depth 2
           // ORed in: bits 0 and 1, one per byte.
           {262, 1, 0}, {263, 1, 0}, {264, 1, 0}, {265, 1, 1}})
    Put(want, f);
  EXPECT_EQ(Differences(LastBlock(20), want), "");
  EXPECT_EQ(PROBE_EntryLane(PROBE_Config().map[96]), 0);
  EXPECT_EQ(PROBE_EntryByte(PROBE_Config().map[40]), 4);
  EXPECT_EQ(PROBE_EntryMask(PROBE_Config().map[40]), 1 << 2);
  EXPECT_EQ(PROBE_Config().map[64], kProbeUnmapped);

  // 33 inputs: the first 32 get lanes, all their groups are marked.
  s.selected.clear();
  for (int n = 0; n < 33; ++n) s.selected.push_back(32 + 32 * (n % 4) + n / 4);
  PROBE_UpdateConfig();
  EXPECT_EQ(PROBE_Config().muxCount, 4);
  EXPECT_EQ(PROBE_Config().map[static_cast<std::size_t>(s.selected[32])], kProbeUnmapped);
  // MUX clock mode with no selection uses every group.
  s.selected.clear();
  s.clockMode = ProbeClockMode::Mux;
  PROBE_UpdateConfig();
  EXPECT_EQ(PROBE_Config().muxCount, PROBE_Config().muxDepth);
  EXPECT_EQ(PROBE_Config().groupList[31], 31);
  const Block mux = LastBlock(20);
  ASSERT_GE(mux.size(), 140u);
  EXPECT_EQ(mux[131], 31);
  EXPECT_EQ(LoadU32LE(&mux[132]), 0xFFFFFFFFu);
}

// ---- Recordings ----------------------------------------------------------------------------------

class ProbeRecordingBoxTest : public ProbeBoxTest {
 protected:
  // Arms, lets the emulator record n records (the sample of record i is
  // sample(i), its delta delta(i)) and stop, and reads them out.
  template <class Sample, class Delta>
  void Record(int n, Sample sample, Delta delta, int newerThanTrigger = 0) {
    PROBE_Arm();
    ASSERT_EQ(PROBE_StateByte(), kProbeArm);
    {
      auto lock = box_.Lock();
      ProbeEmulator& p = box_.probe;
      for (int i = 0; i < n; ++i) {
        ProbeEmulator::Record r;
        StoreU64LE(r.sample.data(), sample(i));
        r.delta = delta(i);
        r.flags = i >= n - newerThanTrigger ? 0x80 : 0;
        p.Write(r);
      }
      p.state = 0;
      p.timestamp = 1000;
      p.pipeline = 3;
      p.activity = ~0ull;
      p.log.clear();
    }
    PROBE_StatusPoll();
    ASSERT_EQ(PROBE_StateByte(), kProbeOff);
    ASSERT_EQ(PROBE_GetState(&PROBE_Source(), nullptr), 1);
  }
  static TraceRecord Read(std::int32_t n) {
    TraceRecord r;
    PROBE_ReadRecord(&PROBE_Source(), n, &r, 0);
    return r;
  }
  int Uploads() {
    auto lock = box_.Lock();
    int n = 0;
    for (const auto& e : box_.probe.log)
      if (e.code == 10) {
        EXPECT_EQ(e.words[2], 1024u);
        EXPECT_EQ(e.sub, 1);
        ++n;
      }
    return n;
  }
};

TEST_F(ProbeRecordingBoxTest, FifoRecordsListNewestLastWithTheirTimes) {
  const auto sample = [](int i) { return 0x0102030400000000ull | static_cast<std::uint64_t>(i); };
  const auto delta = [](int i) { return static_cast<std::uint32_t>(i % 3); };
  Record(3000, sample, delta);
  const TraceObject& s = PROBE_Source();
  EXPECT_EQ(s.First(), -3000);
  EXPECT_EQ(s.Last(), -1);
  // The newest record lies (pipeline + 27) ticks before the timestamp
  // counter (units of 100 ns); each older one (delta + 1) ticks earlier.
  std::int64_t time = 1000 * 1280 - (3 + 27) * 128;
  for (int d = 0; d < 3000; ++d) {
    const int i = 2999 - d;
    const TraceRecord r = Read(-1 - d);
    ASSERT_EQ(r.formatWord64, static_cast<std::uint32_t>(sample(i))) << d;
    ASSERT_EQ(r.formatWord68, 0x01020304u) << d;
    ASSERT_EQ(r.timestamp, time) << d;
    ASSERT_EQ(r.objectFlags, 6) << d;
    time -= (delta(i) + 1) * 128;
  }
  // Three blocks of 1024 records were uploaded.
  EXPECT_EQ(Uploads(), 3);
}

TEST_F(ProbeRecordingBoxTest, StackModeAndTriggerNumberTheRecords) {
  const auto sample = [](int i) { return static_cast<std::uint64_t>(i); };
  const auto delta = [](int) { return 0u; };
  PROBE_Setup().stack = 1;
  PROBE_UpdateConfig();
  Record(500, sample, delta);
  EXPECT_EQ(PROBE_Source().First(), 1);
  EXPECT_EQ(PROBE_Source().Last(), 500);
  EXPECT_EQ(Read(500).formatWord64, 499u);
  EXPECT_EQ(Read(1).formatWord64, 0u);

  // 100 records newer than the trigger: the oldest of them is record 99.
  PROBE_Setup().stack = 0;
  PROBE_UpdateConfig();
  Record(500, sample, delta, 100);
  EXPECT_EQ(PROBE_Source().Last(), 99);
  EXPECT_EQ(PROBE_Source().First(), 99 - 500 + 1);
  EXPECT_EQ(Read(99).formatWord64, 499u);
  EXPECT_EQ(Read(0).formatWord64, 400u);
}

TEST_F(ProbeRecordingBoxTest, FourSamplesPerEntryAt400Mhz) {
  PROBE_Setup().speed = ProbeSpeed::Mhz400;
  PROBE_UpdateConfig();
  ASSERT_EQ(PROBE_Config().shift, 2);
  // Each entry holds four 16-bit samples, the newest in the low lane.
  const auto sample = [](int i) {
    const auto v = static_cast<std::uint64_t>(i) * 4;
    return v | (v + 1) << 16 | (v + 2) << 32 | (v + 3) << 48;
  };
  Record(8, sample, [](int) { return 0u; });
  EXPECT_EQ(PROBE_Source().First(), -32);
  const std::int64_t newest = Read(-1).timestamp;
  for (int b = 0; b < 8; ++b) {
    const TraceRecord r = Read(-1 - b);
    EXPECT_EQ(r.formatWord64 & 0xFFFF, static_cast<std::uint32_t>((7 - b / 4) * 4 + b % 4)) << b;
    EXPECT_EQ(r.timestamp, newest - (b / 4) * 128 - (b % 4) * 32) << b;
  }
}

// The fill in the trace windows' header: none while the probe is disabled
// or a loaded file stands for the recording; else the used part of the
// size in 1/200 with the record count, and while the armed memory is full
// the trigger mark where the raw count lies in the size.
TEST_F(ProbeRecordingBoxTest, TheTraceWindowsFillFollowsTheRecording) {
  TraceFillGauge g;
  PROBE_Disable();
  EXPECT_FALSE(TRACE_MethodFillGauge(&PROBE_Source(), &g));
  Record(3000, [](int) { return 0ull; }, [](int) { return 0u; });
  ASSERT_TRUE(TRACE_MethodFillGauge(&PROBE_Source(), &g));
  EXPECT_EQ(g.bar, 3000 * 200 / 65535);
  EXPECT_EQ(g.records, 3000);
  EXPECT_EQ(g.triggerMark, 0);

  const std::string path = dir_.path() + "/fill.ad";
  ASSERT_EQ(PROBE_SaveFile(path.c_str(), PROBE_Source().First(), PROBE_Source().Last(), ProbeFilePacking::Plain), 1);
  ASSERT_EQ(PROBE_LoadFile(path.c_str(), false, false), 1);
  EXPECT_FALSE(TRACE_MethodFillGauge(&PROBE_Source(), &g));
  PROBE_LeaveFileMode();

  PROBE_Arm();
  {
    auto lock = box_.Lock();
    box_.probe.counter = 70000;
    box_.probe.full = true;
  }
  EXPECT_EQ(PROBE_GetState(&PROBE_Source(), nullptr), -1);
  ASSERT_TRUE(TRACE_MethodFillGauge(&PROBE_Source(), &g));
  EXPECT_EQ(g.bar, 200);
  EXPECT_EQ(g.records, 65535);
  EXPECT_EQ(g.triggerMark, 70000 % 65535 * 200 / 65535 + 1);
}

// A read-out asked with a progress pointer stops after about 100 ms with
// the rest left for the next query (the trace core learns that work is
// left); one asked without completes at once.  Each block here takes 60 ms
// to read.
TEST_F(ProbeRecordingBoxTest, AReadOutWithProgressGoesOnAtTheNextQuery) {
  {
    auto lock = box_.Lock();
    box_.probe.onRead = [] { FakeClock::AdvanceMs(60); };
  }
  PROBE_Arm();
  {
    auto lock = box_.Lock();
    for (int i = 0; i < 3000; ++i) box_.probe.Write({});
    box_.probe.state = 0;
    box_.probe.activity = ~0ull;
  }
  PROBE_StatusPoll();
  ASSERT_EQ(PROBE_StateByte(), kProbeOff);
  TRACE_TakeMoreWork();
  int progress = -1;
  // Blocks 0 and 1 take 120 ms: the query stops at record 1280.
  EXPECT_EQ(PROBE_GetState(&PROBE_Source(), &progress), -1);
  EXPECT_EQ(progress, 1280 * 200 / 3000);
  EXPECT_TRUE(TRACE_TakeMoreWork());
  EXPECT_EQ(PROBE_GetState(&PROBE_Source(), &progress), 1);
  EXPECT_FALSE(TRACE_TakeMoreWork());
  EXPECT_EQ(PROBE_Source().First(), -3000);
  EXPECT_EQ(Uploads(), 3);
  auto lock = box_.Lock();
  box_.probe.onRead = nullptr;
}

// A display that begins to read a self-arming probe stops it and marks it
// stopped for the trace core until the last display ends; then the
// periodic poll arms it again.
TEST_F(ProbeBoxTest, ReadingDisplaysPauseTheSelfArm) {
  TRACE_SelectMethod(kTraceMethodProbe);
  ASSERT_EQ(TRACE_CurrentMethod(), kTraceMethodProbe);
  PROBE_Arm();
  PROBE_Setup().selfArm = 1;
  TRACE_DisplayBegin();
  TRACE_DisplayBegin();
  EXPECT_EQ(PROBE_StateByte(), kProbeOff);
  EXPECT_EQ(PROBE_Setup().selfArm, 2);
  EXPECT_TRUE(TRACE_SelfArmStopped());
  TRACE_DisplayEnd();
  EXPECT_TRUE(TRACE_SelfArmStopped());
  PROBE_SelfArmPoll();
  EXPECT_EQ(PROBE_StateByte(), kProbeOff);  // a display still reads
  TRACE_DisplayEnd();
  EXPECT_FALSE(TRACE_SelfArmStopped());
  EXPECT_EQ(PROBE_Setup().selfArm, 1);
  PROBE_SelfArmPoll();
  EXPECT_EQ(PROBE_StateByte(), kProbeArm);
}

// The draw of P.List pauses the self-arming probe, whichever method is
// the current one: the recording is stopped before the records are
// uploaded, nothing arms it while the list reads, and the poll arms it
// again after the draw.
TEST_F(ProbeBoxTest, AListDrawOfTheProbePausesItsSelfArm) {
  {
    auto lock = box_.Lock();
    box_.probe.armRecording.assign(1500, ProbeEmulator::Record{});
  }
  ASSERT_EQ(simtest::Run("P.OFF"), "");
  ASSERT_EQ(simtest::Run("P.SelfArm ON"), "");
  ASSERT_EQ(simtest::Run("P.List"), "");
  WindowRecord* list = WIN_At(0);
  ASSERT_NE(list, nullptr);
  TRACE_SelectMethod(kTraceMethodAnalyzer);
  ASSERT_NE(TRACE_CurrentMethod(), kTraceMethodProbe);
  PROBE_SelfArmPoll();
  ASSERT_EQ(PROBE_StateByte(), kProbeArm);
  ClearLog();

  list->draw(*list);
  EXPECT_EQ(TRACE_DisplaysReading(), 0);
  EXPECT_EQ(PROBE_StateByte(), kProbeOff);
  EXPECT_EQ(PROBE_Setup().selfArm, 1);
  EXPECT_EQ(PROBE_Source().Last() - PROBE_Source().First() + 1, 1500);
  {
    auto lock = box_.Lock();
    std::vector<std::pair<int, int>> controls;  // code, sub of the stop and the uploads
    for (const ProbeEmulator::Entry& e : box_.probe.log)
      if (e.code == kProbeMsgControl || e.code == 10) controls.emplace_back(e.code, e.sub);
    ASSERT_GE(controls.size(), 2u);
    EXPECT_EQ(controls[0], (std::pair<int, int>{kProbeMsgControl, kProbeControlStop}));
    for (std::size_t i = 1; i < controls.size(); ++i) EXPECT_EQ(controls[i].first, 10) << i;
  }
  PROBE_SelfArmPoll();
  EXPECT_EQ(PROBE_StateByte(), kProbeArm);
  ASSERT_EQ(simtest::Run("P.SelfArm OFF"), "");
}

}  // namespace

namespace {

TEST_F(ProbeBoxTest, TheDetectedModuleOpensItsChannelNamesAndPatternGenerator) {
  EXPECT_EQ(simtest::Run("NAME.Set X.3 clk"), "");
  EXPECT_EQ(simtest::Run("PATTERN.RESet"), "");
  Module(65536, false, false, {1, 12});
  ASSERT_EQ(PROBE_StateByte(), kProbeAbsent);
  EXPECT_NE(simtest::Run("NAME.Set X.3 clk"), "");
  EXPECT_NE(simtest::Run("PATTERN.RESet"), "");
}

}  // namespace

namespace {

// The control messages (code 50) that the transitions send, by sub-code.
TEST_F(ProbeBoxTest, TransitionsSendTheirControlMessages) {
  struct Case {
    const char* what;
    void (*before)();
    void (*action)();
    std::vector<std::uint8_t> controls;
    std::uint8_t state;
  };
  const std::vector<Case> cases = {
      {"arming while triggered stops first", [] { PROBE_Trigger(); }, [] { PROBE_Arm(); }, {0, 1}, kProbeArm},
      {"arming when stopped", [] { PROBE_Stop(); }, [] { PROBE_Arm(); }, {1}, kProbeArm},
      {"break", [] { PROBE_Arm(); }, [] { PROBE_Break(); }, {3}, kProbeBreak},
      {"trigger", [] { PROBE_Arm(); }, [] { PROBE_Trigger(); }, {2}, kProbeTrigger},
      {"disable", [] { PROBE_Arm(); }, [] { PROBE_Disable(); }, {0}, kProbeDisable},
      {"init while armed", [] { PROBE_Arm(); }, [] { PROBE_InitRecording(); }, {0, 4}, kProbeOff},
      {"a go while disabled does not arm", [] {}, [] { PROBE_AutoArmAtGo(0); }, {}, kProbeDisable},
      {"a go after a stop arms", [] { PROBE_Stop(); }, [] { PROBE_AutoArmAtGo(0); }, {1}, kProbeArm},
      {"a go without AUTOARM", [] {
         PROBE_Stop();
         PROBE_Setup().autoArm = 0;
       }, [] { PROBE_AutoArmAtGo(0); }, {}, kProbeOff},
      {"a break of the target stops the armed probe", [] { PROBE_Arm(); }, [] { PROBE_StopAtBreak(0); }, {0}, kProbeOff},
      {"a reading display pauses self-arming", [] {
         PROBE_Arm();
         PROBE_Setup().selfArm = 1;
       }, [] { PROBE_SelfArmPause(); }, {0}, kProbeOff},
      {"self-arming re-arms", [] {
         PROBE_Stop();
         PROBE_Setup().selfArm = 1;
       }, [] { PROBE_SelfArmPoll(); }, {1}, kProbeArm},
  };
  for (const Case& c : cases) {
    PROBE_Init(0);
    c.before();
    ClearLog();
    c.action();
    std::vector<std::uint8_t> controls;
    {
      auto lock = box_.Lock();
      for (const auto& e : box_.probe.log)
        if (e.code == 50) controls.push_back(e.sub);
    }
    EXPECT_EQ(controls, c.controls) << c.what;
    EXPECT_EQ(PROBE_StateByte(), c.state) << c.what;
  }
  // The pause lasts until the display has read; a disabled probe is not
  // paused.
  PROBE_SelfArmPause();
  EXPECT_EQ(PROBE_Setup().selfArm, 2);
  PROBE_SelfArmPoll();
  EXPECT_EQ(PROBE_StateByte(), kProbeOff);
  PROBE_SelfArmResume();
  EXPECT_EQ(PROBE_Setup().selfArm, 1);
  PROBE_Disable();
  PROBE_SelfArmPause();
  EXPECT_EQ(PROBE_Setup().selfArm, 1);
}

TEST_F(ProbeBoxTest, TheStatusPollFollowsTheModule) {
  PROBE_Arm();
  {
    auto lock = box_.Lock();
    box_.probe.state = 3;
  }
  WIN_ClearMessageLine();
  PROBE_StatusPoll();
  EXPECT_EQ(PROBE_StateByte(), kProbeTrigger);
  char text[256] = {};
  WIN_CopyMessageText(text, sizeof text);
  EXPECT_EQ(std::string(text), "timing analyzer triggered");
  {
    auto lock = box_.Lock();
    box_.probe.state = 0;
  }
  PROBE_StatusPoll();
  EXPECT_EQ(PROBE_StateByte(), kProbeOff);
  WIN_CopyMessageText(text, sizeof text);
  EXPECT_EQ(std::string(text), "timing analyzer stopped");
  // A stopped probe is not polled.
  ClearLog();
  PROBE_StatusPoll();
  EXPECT_TRUE(Codes().empty());
}

}  // namespace

namespace {

// A clock whose sleeps pass a hundred times their length: the snapshot's
// second passes in a few polls.
std::uint64_t g_fakeUs = 5'000'000'000;
const OsClockHooks kFastSleeps{[] { return g_fakeUs; }, [] { return g_fakeUs; },
                               [](std::uint64_t us) { g_fakeUs += 100 * us; }};

TEST_F(ProbeBoxTest, SnapShotEndsAfterASecondOrWithAFullMemory) {
  struct Case {
    const char* what;
    std::uint32_t perStatus;  // records the emulated module writes between two status replies
    std::uint8_t state;       // after the snapshot
  };
  for (const Case& c : {Case{"the memory never fills", 0, kProbeArm}, Case{"the memory fills", 30000, kProbeOff}}) {
    PROBE_Init(0);
    {
      auto lock = box_.Lock();
      box_.probe.recordsPerStatus = c.perStatus;
      box_.probe.log.clear();
    }
    OS_SetClockHooks(&kFastSleeps);
    const std::uint64_t start = g_fakeUs;
    PROBE_SnapShot();
    const std::uint64_t took = g_fakeUs - start;
    OS_SetClockHooks(nullptr);
    EXPECT_EQ(PROBE_StateByte(), c.state) << c.what;
    if (c.perStatus == 0) {
      EXPECT_GE(took, 1000000u) << c.what;
    } else {
      EXPECT_LT(took, 1000000u) << c.what;
    }
    auto lock = box_.Lock();
    box_.probe.recordsPerStatus = 0;
  }
}

}  // namespace

namespace {

TEST_F(ProbeBoxTest, ModuleMemoryAndTheHardwareListLine) {
  const std::string digits = "12345678901";
  ASSERT_EQ(PROBE_WriteModuleMemory(0x2000000, reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()), 1);
  std::uint8_t back[11] = {};
  PROBE_ReadModuleMemory(0x2000000, back, sizeof back);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back), 11), digits);
  EXPECT_EQ(PROBE_HardwareListLine(), "Zarnhollow 64K\n   Serial: C12345678901");
  Module(262144, true, true);
  EXPECT_EQ(PROBE_HardwareListLine(), "Zarnhollow 256K LARGE SOC\n   Serial: C12345678901");
  // A failed read fills the destination with 0xDE.
  {
    auto lock = box_.Lock();
    box_.probe.status = 4;
  }
  PROBE_ReadModuleMemory(0x2000000, back, sizeof back);
  {
    auto lock = box_.Lock();
    box_.probe.status = 1;
  }
  for (std::uint8_t b : back) EXPECT_EQ(b, 0xDE);
}

}  // namespace
