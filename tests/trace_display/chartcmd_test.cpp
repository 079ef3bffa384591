// The chart commands of the trace methods on the built-in simulator: which
// options each command accepts, what the options leave for the window, the
// kind word the window opens with, and that every command starts from its
// defaults.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/cbf.h"
#include "emu/emucores.h"
#include "rtos/task.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/task_awareness.h"
#include "trace/art.h"
#include "trace/display/chartwin.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr int kRecords = 20;  // the ART trace: records -20 to -1

class ChartCommandTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    listtest::StartArtTrace(kRecords, [](std::uint32_t i) { return 0x1000 + 4 * i; });
    CHART_RegisterCommands();
  }

  struct Outcome {
    std::string error;
    WindowRecord* window = nullptr;
    ChartWindowState* state = nullptr;
  };
  // Runs a chart command; the chart window it opened, if any.
  static Outcome Open(const std::string& line) {
    Outcome o;
    const int before = WIN_Count();
    o.error = Run(line);
    if (WIN_Count() == before + 1) {
      o.window = WIN_At(0);  // a new window opens on top
      o.state = o.window ? CHART_State(*o.window) : nullptr;
    }
    return o;
  }
};

std::uint64_t Decode(int i) { return CHART_Options().decodeCycles[static_cast<std::size_t>(i)]; }

// Each line opens a chart (error "") or is refused with the error; the
// options and the window's kind are those the line asks for.
TEST_F(ChartCommandTest, OptionsAndKindsByCommand) {
  struct Case {
    const char* line;
    const char* error;
    std::uint32_t kind;       // of the window opened
    std::int32_t drawStyle;   // -1: not checked
    std::int32_t fillFlags;
    std::int32_t trackMode;
  };
  const Case cases[] = {
      {"Trace.Chart.sYmbol", "", 0x7008, -1, 0, 0},
      {"Trace.Chart", "", 0x7008, -1, 0, 0},  // the first row is the default
      {"Trace.Chart.DistriB", "", 0x1008, -1, 0, 0},
      {"Trace.PROfileChart.DistriB", "", 0x900100a, -1, 0, 0},
      {"Trace.Chart.Func /Track", "", 0x4, -1, 0, 1},
      {"Trace.Chart.TASKState /ZoomTrack", "", 0x206, -1, 0, 5},
      {"Trace.Chart.VarState /FILL /FillFirst", "", 0x9, -1, 3, 0},
      {"Trace.Chart.VarState /FILL /DECODE 1. 2.", "", 0x9, -1, 5, 0},
      {"Trace.PROfileChart.Rate", "", 0x4000000, -1, 0, 0},
      {"Trace.Chart.DRAW", "", 0x1000000, -1, 0, 0},
      {"Trace.DRAW Address /Color /Steps", "", 0x1000000, 0xb, 0, 0},
      {"Trace.DRAW Address /Steps /Color", "", 0x1000000, 0xb, 0, 0},
      {"Trace.DRAW Address /Steps /Points", "", 0x1000000, 0, 0, 0},
      {"Trace.DRAW Address", "", 0x1000000, kChartStyleVector, 0, 0},
      {"Trace.DRAW Address Data.B", "", 0x1000000, kChartStyleVector | kChartStyleColor, 0, 0},
      {"Trace.Timing", "", 0, kChartStylePoints, 0, 0},
      {"Trace.Timing Address /Track", "", 0, kChartStylePoints, 0, 1},
      {"ART.Chart.sYmbol", "", 0x7008, -1, 0, 0},
      // Refused options and text left over.
      {"Trace.Chart.Func /MergeCORE", "##cbf_invcomm", 0, -1, 0, 0},
      {"Trace.Chart.sYmbol /MergeCORE", "##cbf_lockcomm", 0, -1, 0, 0},
      {"Trace.Chart.sYmbol /SplitCORE", "##cbf_lockcomm", 0, -1, 0, 0},
      {"Trace.Timing /CTS", "##cbf_invcomm", 0, -1, 0, 0},
      {"Trace.Timing /FULL", "##cbf_invcomm", 0, -1, 0, 0},
      {"Trace.Chart.sYmbol /Steps", "##cbf_invcomm", 0, -1, 0, 0},
      {"Trace.Chart.Func /FILL", "##cbf_invcomm", 0, -1, 0, 0},
      {"Trace.PROfileChart.Rate /FULL", "##cbf_invcomm", 0, -1, 0, 0},
      {"Trace.DRAW Address /LOG Address", "##cbf_nomorearg", 0, -1, 0, 0},
      {"Trace.Timing /Track Address", "##cbf_nomorearg", 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome o = Open(c.line);
    EXPECT_EQ(o.error, c.error);
    if (*c.error) {
      EXPECT_EQ(o.window, nullptr);
      continue;
    }
    ASSERT_NE(o.state, nullptr);
    EXPECT_EQ(o.state->kind, c.kind);
    if (c.drawStyle >= 0) {
      EXPECT_EQ(o.state->drawStyle, c.drawStyle);
    }
    EXPECT_EQ(o.state->analysisSetup.fillFlags & 7, (c.kind & 0xFFF) ? c.fillFlags : 0);
    EXPECT_EQ(o.state->trackMode, c.trackMode);
    WIN_Close(*o.window);
    EXPECT_EQ(CHART_State(*o.window), nullptr);
  }
}

// DECODE takes at most seven values: an eighth is left on the line, where
// it is text after the options.
TEST_F(ChartCommandTest, DecodeReadsAtMostSevenValues) {
  ASSERT_EQ(Open("Trace.Chart.VarState /DECODE 1. 2. 3.").error, "");
  EXPECT_EQ(Decode(0), 1u);
  EXPECT_EQ(Decode(2), 3u);
  EXPECT_EQ(Decode(3), kChartDecodeEmpty);
  EXPECT_EQ(Decode(7), kChartDecodeEmpty);
  EXPECT_EQ(Open("Trace.Chart.VarState /DECODE 1. 2. 3. 4. 5. 6. 7.").error, "");
  EXPECT_EQ(Decode(6), 7u);
  EXPECT_EQ(Decode(7), kChartDecodeEmpty);
  const Outcome eighth = Open("Trace.Chart.VarState /DECODE 11. 12. 13. 14. 15. 16. 17. 18.");
  EXPECT_EQ(eighth.error, "##cbf_nomorearg");
  EXPECT_EQ(eighth.window, nullptr);
  EXPECT_EQ(Decode(6), 17u);
  EXPECT_EQ(Decode(7), kChartDecodeEmpty);
}

// What one command set is gone at the next: LOG, styles, tracking, edges.
TEST_F(ChartCommandTest, EveryCommandStartsFromItsDefaults) {
  Outcome o = Open("Trace.DRAW Address /LOG /Steps /Track");
  ASSERT_NE(o.state, nullptr);
  EXPECT_TRUE(o.state->valueLog);
  EXPECT_EQ(o.state->valueScaleExp, -4);
  o = Open("Trace.DRAW Data.B");
  ASSERT_NE(o.state, nullptr);
  EXPECT_FALSE(o.state->valueLog);
  EXPECT_EQ(o.state->drawStyle, kChartStyleVector);
  EXPECT_EQ(o.state->trackMode, 0);
  EXPECT_EQ(o.state->incremental, 1);

  o = Open("Trace.PROfileChart.DURation /BTOA");
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->analysisSetup.edgeStart, 32);
  EXPECT_EQ(o.state->analysisSetup.edgeEnd, 16);
  o = Open("Trace.PROfileChart.DURation");  // ATOB by default
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->analysisSetup.edgeStart, 16);
  EXPECT_EQ(o.state->analysisSetup.edgeEnd, 32);
  EXPECT_EQ(o.state->readMask, 255u);
  o = Open("Trace.PROfileChart.Rate");
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->analysisSetup.edgeStart, 0);
  EXPECT_EQ(o.state->analysisSetup.edgeEnd, 256);
  EXPECT_EQ(o.state->readMask, 14u);
  EXPECT_EQ(o.state->readMaskLong, 14u + 256u);

  // A refused command leaves nothing for the next one either.
  EXPECT_EQ(Open("Trace.Chart.sYmbol /FULL /Steps").error, "##cbf_invcomm");
  o = Open("Trace.Chart.sYmbol");
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->incremental, 1);

  // The timing diagram draws in full and in points; the CTS flag of a
  // chart command does not reach it.
  o = Open("Trace.Timing");
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->incremental, 0);
  EXPECT_EQ(o.state->drawStyle, kChartStylePoints);
  EXPECT_EQ(o.state->analysisSetup.ctsFlag, 0);
}

// A range and a scale give the time window and the forced time per pixel
// (a scale without a range follows an empty range, ","); without them the
// chart shows the whole trace at an automatic scale.
TEST_F(ChartCommandTest, RangeAndScaleOfThePlainCharts) {
  Outcome o = Open("Trace.Chart.sYmbol");
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->view.follow, kChartFollowWhole);
  EXPECT_EQ(o.state->forcedScale, 0);
  o = Open("Trace.Chart.sYmbol (-15.)--(-5.)");
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->view.follow, kChartFollowRange);
  EXPECT_EQ(o.state->forcedScale, 0);
  o = Open("Trace.Chart.Func (-15.)--(-5.) 1.us");
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->view.follow, kChartFollowRange);
  EXPECT_EQ(o.state->forcedScale, 12800);
  o = Open("Trace.Chart.Func , 1.us");
  EXPECT_EQ(o.error, "");
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->view.follow, kChartFollowWhole);
  EXPECT_EQ(o.state->forcedScale, 12800);
}

// With a task awareness function nesting is task-aware; without one, and
// for every other kind, the kind stays.
TEST_F(ChartCommandTest, TaskAwarenessMakesFunctionChartsTaskAware) {
  Outcome o = Open("Trace.Chart.Func");
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->kind, 0x4u);
  {
    listtest::TaskAwareness awareness;
    ASSERT_TRUE(TASK_IsAwarenessActive());
    o = Open("Trace.Chart.Func /Track");
    ASSERT_NE(o.state, nullptr);
    EXPECT_EQ(o.state->kind, 0x104u);
    EXPECT_EQ(o.state->statKind, 0x104u);
    EXPECT_EQ(o.state->analysis.statKind, 0x104u);
    o = Open("Trace.Chart.TASK");
    ASSERT_NE(o.state, nullptr);
    EXPECT_EQ(o.state->kind, 0x204u);
  }
}

// Filter lists go to the chart's analysis and make it read whole records;
// a chart without one reads the fields it needs.
TEST_F(ChartCommandTest, FiltersReachTheAnalysis) {
  Outcome o = Open("Trace.Chart.DistriB Address /Filter Address 0x1010");
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->kind, 0x8u);
  ASSERT_GE(o.state->analysisSetup.filterA.size(), 2u);
  EXPECT_NE(o.state->analysisSetup.filterA.front().flags, 0u);
  EXPECT_EQ(o.state->analysisSetup.filterA.back().flags, 0u);
  EXPECT_EQ(o.state->analysisSetup.filterB.size(), 1u);
  EXPECT_EQ(o.state->readMask, 255u);
  EXPECT_EQ(o.state->readMaskLong, 255u + 256u);
  ASSERT_EQ(o.state->analysisSetup.items.size(), 2u);  // the item and the end row
  EXPECT_EQ(o.state->analysisSetup.grouping, 0u);

  o = Open("Trace.PROfileChart.DURation /FilterB Address 0x1010");
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->analysisSetup.filterA.size(), 1u);
  EXPECT_GE(o.state->analysisSetup.filterB.size(), 2u);

  // The next command starts without filters.
  o = Open("Trace.Chart.DistriB Address");
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->analysisSetup.filterA.size(), 1u);
  EXPECT_EQ(o.state->readMask, 15u);
  EXPECT_EQ(Open("Trace.Chart.Func /Filter Address 0x1010").error, "##cbf_invcomm");
}

// The fields a chart reads of its records: all of them for durations and
// filters, the address as well for value items, else the few it needs.
TEST_F(ChartCommandTest, ReadMaskByItemsAndKind) {
  struct Case {
    const char* line;
    std::uint32_t readMask;
  };
  const Case cases[] = {
      {"Trace.PROfileChart.Rate", 14},
      {"Trace.Chart.DistriB", 14},
      {"Trace.Chart.DistriB Address", 15},
      {"Trace.Timing Data.B", 15},
      {"Trace.DRAW Address", 15},
      {"Trace.PROfileChart.DURation", 255},
      {"Trace.Chart.DistriB /Filter Address 0x1010", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome o = Open(c.line);
    ASSERT_NE(o.state, nullptr);
    EXPECT_EQ(o.state->readMask, c.readMask);
    EXPECT_EQ(o.state->readMaskLong, c.readMask + 256);
  }
}

// MergeCORE and SplitCORE belong to the distributions of a trace of
// several cores.
TEST_F(ChartCommandTest, CoreModesOfMultiCoreDistributions) {
  struct Cores {
    std::int32_t saved = EMU_CoreSelection().coreCount;
    Cores() { EMU_CoreSelection().coreCount = 2; }
    ~Cores() { EMU_CoreSelection().coreCount = saved; }
  } cores;
  Outcome o = Open("Trace.Chart.sYmbol /SplitCORE");
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->analysisSetup.coreMode, 1);
  EXPECT_TRUE(o.state->analysis.multiCore);
  o = Open("Trace.Chart.sYmbol /SplitCORE /MergeCORE");
  ASSERT_NE(o.state, nullptr);
  EXPECT_EQ(o.state->analysisSetup.coreMode, 0);
  EXPECT_FALSE(o.state->analysis.multiCore);
  EXPECT_EQ(Open("Trace.Chart.Func /SplitCORE").error, "##cbf_invcomm");
}

}  // namespace
