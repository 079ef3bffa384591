// The performance analyser sampling the simulator while it runs a loop of
// two functions: StopAndGo and Snoop samples land in the functions in
// proportion to their instructions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/os.h"
#include "emu/emucore.h"
#include "emu/emufeature.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "core/sys.h"
#include "trace/core/tracemethod.h"
#include "trace/display/lastpos.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasim.h"
#include "trace/perf/perf.h"
#include "trace/stat/statstatus.h"
#include "trace/stat/istat.h"
#include "trace/stat/istatview.h"

namespace {

constexpr std::uint32_t kNop = 0x0001883Au;     // add r0, r0, r0
constexpr std::uint32_t kBranchBack = 0x003FF006u;  // br . - 0x3C (to the loop's start)

}  // namespace

class PerfSimTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    // 12 instructions of "busy" and 4 of "idle" (the branch back included).
    std::vector<std::uint8_t> code(64);
    for (int i = 0; i < 16; ++i) StoreU32LE(&code[4 * static_cast<std::size_t>(i)], i == 15 ? kBranchBack : kNop);
    Fill(0x10000000, code);
    ASSERT_EQ(Run("sYmbol.NEW.Function busy 0x10000000--0x1000002F"), "");
    ASSERT_EQ(Run("sYmbol.NEW.Function idle 0x10000030--0x1000003F"), "");
    // Sampling is paced by the host's real clock.
    OS_SetClockHooks(nullptr);
    EMU_SetFeatureFlags(0);
    PERF_Settings() = PerfSettings{};
    PERF_Reset();
    PERF_Settings().gate = 300;
  }
  void TearDown() override {
    PERF_SetModeAndMethod(PerfMode::Off, PerfMethod::StopAndGo);
    if (EMU_System().runState != 0) Run("Break");
    SYM_Init();
    LoadTest::TearDown();
  }
  static const PerfEntry* Entry(const std::string& name) {
    const PerfState* st = PERF_GetState();
    for (int i = 0; i < st->count; ++i)
      if (name == st->entries[static_cast<std::size_t>(i)].displayName) return &st->entries[static_cast<std::size_t>(i)];
    return nullptr;
  }
  // Evaluates as the list window's refreshes do until enough samples were taken.
  void Measure(PerfMethod method) {
    PERF_SetModeAndMethod(PerfMode::Function, method);
    ASSERT_EQ(PERF_Settings().method, method);
    ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
    ASSERT_EQ(Run("Go"), "");
    ASSERT_NE(EMU_System().runState, 0);
    const std::uint32_t until = OS_GetTimeMs() + 20000;
    while (PERF_GetState()->totalSamples < 2000 && static_cast<std::int32_t>(OS_GetTimeMs() - until) < 0) {
      PERF_Evaluate();
      ASSERT_NE(EMU_System().runState, 0);
    }
    ASSERT_GE(PERF_GetState()->totalSamples, 2000);
  }
};

TEST_F(PerfSimTest, StopAndGoSharesFollowTheInstructions) {
  Measure(PerfMethod::StopAndGo);
  const PerfEntry* busy = Entry("busy");
  const PerfEntry* idle = Entry("idle");
  const PerfEntry* other = Entry("(other)");
  ASSERT_TRUE(busy && idle && other);
  EXPECT_EQ(other->hits, 0);  // every sample lies in the loop
  EXPECT_NEAR(busy->ratio, 75000, 5000);
  EXPECT_NEAR(idle->ratio, 25000, 5000);
  EXPECT_EQ(busy->hits + idle->hits, PERF_GetState()->totalSamples);
  // The target keeps running between the samples.
  EXPECT_NE(EMU_System().runState, 0);
}

TEST_F(PerfSimTest, SnoopSamplesTheRunningTarget) {
  Measure(PerfMethod::Snoop);
  const PerfEntry* busy = Entry("busy");
  const PerfEntry* idle = Entry("idle");
  ASSERT_TRUE(busy && idle);
  EXPECT_EQ(Entry("(other)")->hits, 0);
  EXPECT_NEAR(busy->ratio, 75000, 5000);
  EXPECT_NEAR(idle->ratio, 25000, 5000);
}

TEST_F(PerfSimTest, ABurstEndsWhenTheTargetStops) {
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::StopAndGo);
  ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
  // Stopped target: the evaluation takes no sample and returns at once.
  PERF_GetState()->nextDeadline = OS_GetTimeMs() + 100000;
  const std::uint32_t before = OS_GetTimeMs();
  EXPECT_EQ(PERF_Evaluate(), 0);
  EXPECT_LT(OS_GetTimeMs() - before, 50u);
  for (int i = 0; i < PERF_GetState()->count; ++i) EXPECT_EQ(PERF_GetState()->counters[static_cast<std::size_t>(i)], 0);
}

TEST_F(PerfSimTest, IstatModeSamplesIntoTheInstructionStatistic) {
  PERF_SetModeAndMethod(PerfMode::Istat, PerfMethod::StopAndGo);
  ASSERT_EQ(PERF_Settings().method, PerfMethod::StopAndGo);
  const int slot = SYS_FindIdle(&PERF_IstatSampler);
  ASSERT_GE(slot, 0);
  ASSERT_NE(ISTAT_Table(), nullptr);
  ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
  ASSERT_EQ(Run("Go"), "");
  // The main loop's idle pass calls the sampler.
  const std::uint32_t until = OS_GetTimeMs() + 20000;
  while (PERF_Settings().samples < 2000 && static_cast<std::int32_t>(OS_GetTimeMs() - until) < 0)
    SYS_CallIdleSlot(slot);
  ASSERT_GE(PERF_Settings().samples, 2000u);
  const IstatTable& t = *ISTAT_Table();
  const AccessWord code = EMU_CoreState().programAccessDefault;
  std::uint64_t busy = 0, idle = 0, total = 0;
  for (std::uint32_t a = 0x10000000; a < 0x10000040; ++a) {
    const IstatEntry e = t.Entry(a, code);
    if (a % 4 != 0) {
      EXPECT_EQ(e.timeSum, 0u) << std::hex << a;
      continue;
    }
    EXPECT_EQ(e.flags & 0x03, 0x03) << std::hex << a;  // every instruction of the loop was sampled
    EXPECT_EQ(e.execCount, 0u);
    (a < 0x10000030 ? busy : idle) += e.timeSum;
  }
  total = busy + idle;
  EXPECT_EQ(total, PERF_Settings().samples);  // nothing outside the loop
  EXPECT_NEAR(static_cast<double>(busy) / static_cast<double>(total), 0.75, 0.05);
  // A table filled by the analyser: no counts, and no clocks per instruction.
  ISTAT_State().owner = kIstatSourcePerf;
  ISTAT_State().timeBase = kIstatTimeBaseSamples;
  const std::string cells = ISTAT_RangeCells(AddressValue{0x10000000, code}, 4, IstatColumns::Clocks);
  EXPECT_EQ(cells.substr(0, 9), "        0") << cells;  // the count column
  EXPECT_NE(cells.find("  -  "), std::string::npos) << cells;
  std::int32_t flag = 1;
  std::int64_t perSample = -1, clocks = -1, run = -1;
  PERF_GetIstatRates(&flag, &perSample, &clocks, &run);
  EXPECT_EQ(flag, 0);
  EXPECT_GE(perSample, 0);
  // Init empties the table; leaving the mode removes the sampler and closes it.
  PERF_ClearMeasurement();
  EXPECT_EQ(ISTAT_Table()->Entry(0x10000000, code).timeSum, 0u);
  EXPECT_EQ(PERF_Settings().samples, 0u);
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::StopAndGo);
  EXPECT_LT(SYS_FindIdle(&PERF_IstatSampler), 0);
  EXPECT_EQ(ISTAT_Table(), nullptr);
}

TEST_F(PerfSimTest, TraceSamplesTheLastProgramPositionOfTheRecording) {
  ANA_RegisterSimulatorLayers();
  ASSERT_TRUE(ANA_Hardware().present);
  TRACE_SelectMethod(kTraceMethodAnalyzer);
  ASSERT_EQ(Run("Analyzer.SIZE 8192."), "");
  ASSERT_EQ(Run("Analyzer.Init"), "");
  ASSERT_EQ(Run("Analyzer.Arm"), "");
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::Trace);
  ASSERT_EQ(PERF_Settings().method, PerfMethod::Trace);
  EXPECT_EQ(PERF_UsesTrace(), 1);
  ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
  ASSERT_EQ(Run("Go"), "");
  const std::uint32_t until = OS_GetTimeMs() + 20000;
  while (PERF_GetState()->totalSamples < 150 && static_cast<std::int32_t>(OS_GetTimeMs() - until) < 0) {
    PERF_Evaluate();
    ASSERT_NE(EMU_System().runState, 0);
  }
  ASSERT_GE(PERF_GetState()->totalSamples, 150);
  const PerfEntry* busy = Entry("busy");
  const PerfEntry* idle = Entry("idle");
  ASSERT_TRUE(busy && idle);
  // A sample that finds no program position in the recording (on a loaded
  // machine the simulator may not have recorded past the last search) is a
  // fail and counts for "(other)"; such samples stay rare.
  EXPECT_EQ(Entry("(other)")->hits, static_cast<std::int64_t>(PERF_Settings().fails));
  EXPECT_LE(static_cast<std::int64_t>(PERF_Settings().fails), PERF_GetState()->totalSamples / 50);
  EXPECT_NEAR(busy->ratio, 75000, 10000);
  EXPECT_NEAR(idle->ratio, 25000, 10000);
  TRACE_ReleaseFlowBuffer();
}

TEST_F(PerfSimTest, SamplingGoesOnAfterABreakAndAnotherGo) {
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::StopAndGo);
  ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Run("Go"), "");
    ASSERT_NE(EMU_System().runState, 0);
    PerfState& st = *PERF_GetState();
    st.nextDeadline = OS_GetTimeMs() + 100000;
    for (int i = 0; i < st.count; ++i) st.counters[static_cast<std::size_t>(i)] = 0;
    PERF_Evaluate();
    std::int64_t samples = 0;
    for (int i = 0; i < st.count; ++i) samples += st.counters[static_cast<std::size_t>(i)];
    EXPECT_GT(samples, 50);
    ASSERT_EQ(Run("Break"), "");
    for (int i = 0; i < 100 && EMU_System().runState != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_System().runState, 0);
  }
}

// The simulator's analyzer keeps no program position that the debug
// hardware could read back: each sample counts for "(other)".
TEST_F(PerfSimTest, BusSnoopWithoutSnooperCountsSamplesWithoutAPositionForOther) {
  ANA_RegisterSimulatorLayers();
  ASSERT_TRUE(ANA_Hardware().present);
  TRACE_SelectMethod(kTraceMethodAnalyzer);
  ASSERT_EQ(Run("Analyzer.Init"), "");
  ASSERT_EQ(Run("Analyzer.Arm"), "");
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::BusSnoop);
  ASSERT_EQ(PERF_Settings().method, PerfMethod::BusSnoop);
  EXPECT_EQ(PERF_UsesTrace(), 1);
  ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
  ASSERT_EQ(Run("Go"), "");
  const std::uint32_t until = OS_GetTimeMs() + 20000;
  while (PERF_GetState()->totalSamples < 50 && static_cast<std::int32_t>(OS_GetTimeMs() - until) < 0) {
    PERF_Evaluate();
    ASSERT_NE(EMU_System().runState, 0);
  }
  ASSERT_GE(PERF_GetState()->totalSamples, 50);
  EXPECT_EQ(Entry("(other)")->hits, PERF_GetState()->totalSamples);
  EXPECT_EQ(Entry("(other)")->ratio, 100000);
}
