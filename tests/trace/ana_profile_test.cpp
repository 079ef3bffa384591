// The profile window of the analyzer's counters on the loopback box: the
// emulated Ombrelquin unit counts a known number of events (or of busy
// time) in every second of its time stamp, Analyzer.PROfile and
// Trace.PROfile plot that rate at its pixel row, the names are checked
// against the unit's counters, and redefined counters empty the window.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "tests/support/kvn_test.h"
#include "tools/profwin.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracemethod.h"
#include "trace/methods/anahw.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

using Kind = AnalyzerEmulator::TraceKind;

// Fixture that runs PROfile commands against the box emulator. The host's counter table and the
// box's levels share their indexes: entry 0, EVENTS, goes with levels[0] and entry 1, BUSY, with
// levels[1]. Second can therefore drive a counter that a command picks by name.
class AnaProfileBoxTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure is asked
    // for here before the box is used.
    if (HasFatalFailure()) return;
    EMU_SelectMessageEntry(0x20);
    EMU_System().systemState = kSysUp;
    AnalyzerHardware& h = ANA_Hardware();
    h.present = h.hardwareAnalyzer = true;
    ANA_Analyzer().state = 0;
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.kind = Kind::Ombrelquin;
    }
    h.ombrelquin = true;
    h.qorn = false;
    AnalyzerCounterTables& t = ANA_CounterTables();
    t.ombrelquin[0] = {"EVENTS", 1};
    t.ombrelquin[1] = {"BUSY", kAnaTimeCounterToken};
    t.ombrelquin[2] = {"OTHER", 1};
  }
  // Closing index 0 until the count is 0 avoids walking a list that shrinks. It comes before the
  // base TearDown, while the fixture is still up.
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    BoxEmulatorTest::TearDown();
  }
  static std::string Run(const std::string& line) {
    DEV_SetCurrent(DEV_Debugger());
    // Cleared first, so that a key left by an earlier command is not returned as this command's
    // error.
    WIN_ClearMessageLine();
    return CBF_Execute(line.c_str()) ? "" : std::string(WIN_MessageHelpKey());
  }
  static WindowRecord* Profile() {
    for (int i = 0; i < WIN_Count(); ++i)
      if (PROF_State(*WIN_At(i))) return WIN_At(i);
    return nullptr;
  }
  // One second of the unit: the counters move on, the time stamp by 1 s.
  void Second(std::uint64_t events, std::uint64_t busyTicks) {
    {
      // The lock covers the update of the levels and ends with the block, before the redraw.
      auto lock = box_.Lock();
      box_.analyzer.trace.levels[0] += events;
      box_.analyzer.trace.levels[1] += busyTicks;
      // The time stamp counts microseconds: 1000000 is the same second by which the fake clock
      // advances below.
      box_.analyzer.trace.levelWord += 1000000;
    }
    FakeClock::AdvanceMs(1000);
    WIN_DrawAll(1);
  }
  static std::vector<int> ColumnRows(WindowRecord& w, int x) {
    std::vector<int> rows;
    // Rows count down from the top of the body. Comparing the result with a one-element vector
    // also checks that nothing else is set in that column.
    for (int y = 0; y < CHART_BodyPixelHeight(w); ++y)
      if (CHART_PixelSet(w, x, y, 0)) rows.push_back(y);
    return rows;
  }
};

TEST_F(AnaProfileBoxTest, TheRateOfTheUnitsCountersIsPlottedAtItsRow) {
  struct Case {
    const char* command;
    std::uint64_t events, busyTicks;  // per second
    bool ratio;
    int shown;                        // events per second, or percent
  };
  // BUSY moves by 300000 * 12800 = 3840000000 ticks, and a full second has 12800000000, which
  // gives 30 percent. The ull suffix matters because the product does not fit a 32-bit int.
  const Case cases[] = {
      {"Analyzer.PROfile EVENTS 1s 100.", 42, 0, false, 42},
      {"Analyzer.PROfile events 1s 100.", 7, 0, false, 7},
      {"Trace.PROfile EVENTS 1s 100.", 60, 0, false, 60},
      // 0.3 s of every second busy, in ticks of 1/12.8 ns.
      {"Analyzer.PROfile BUSY 1s 100.", 0, 300000ull * 12800, true, 30},
  };
  // Trace.PROfile runs the selected method's row.
  TRACE_MethodIndex = kTraceMethodAnalyzer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    ASSERT_EQ(Run(c.command), "");
    WindowRecord* w = Profile();
    ASSERT_NE(w, nullptr);
    ProfileWindow& p = *PROF_State(*w);
    EXPECT_EQ(p.source, kProfSourceAnalyzer);
    EXPECT_EQ(p.ratio, c.ratio);
    EXPECT_EQ(p.channels, 1);
    EXPECT_EQ(p.interval, 10);
    FakeClock::AdvanceMs(1);
    for (int i = 0; i < 4; ++i) Second(c.events, c.busyTicks);
    EXPECT_FALSE(WIN_InvalidMark(*w));
    // Plot values are scaled by 256: 42 events per second are stored as 10752, 30 percent as 7680.
    EXPECT_EQ(p.plot[0][1022], std::int64_t{c.shown} * 256);
    const int width = CHART_BodyPixelWidth(*w), height = CHART_BodyPixelHeight(*w);
    // One unit is one pixel here, so the body must be higher than the value or the expected row
    // would be negative.
    ASSERT_GT(height, c.shown);
    // Value 0 lies on the bottom row, height - 1, and 42 lies 42 rows above it.
    EXPECT_EQ(ColumnRows(*w, width - 2), std::vector<int>{height - 1 - c.shown});
    EXPECT_EQ(ColumnRows(*w, width - 3), std::vector<int>{height - 1 - c.shown});
  }
}

TEST_F(AnaProfileBoxTest, CounterNamesMustBeCountersOfOneKind) {
  struct Case {
    const char* command;
    const char* error;
    int channels;
  };
  // Mixing an event counter with the time counter is refused in either order. Naming a counter
  // twice is allowed and gives it a second channel, hence 3 for EVENTS OTHER EVENTS.
  const Case cases[] = {
      {"Analyzer.PROfile", "##ana_prowc", 0},
      {"Analyzer.PROfile NOSUCH", "##ana_prowc", 0},
      {"Analyzer.PROfile EVENTS BUSY", "##ana_prowc", 0},
      {"Analyzer.PROfile BUSY EVENTS 1s", "##ana_prowc", 0},
      {"Analyzer.PROfile EVENTS OTHER", "", 2},
      {"Analyzer.PROfile EVENTS OTHER EVENTS 10s", "", 3},
      {"Analyzer.PROfile EVENTS 0.5s", "##cbf_invval", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    EXPECT_EQ(Run(c.command), c.error);
    WindowRecord* w = Profile();
    // A refused command must not leave a window behind.
    if (*c.error) {
      EXPECT_EQ(w, nullptr);
      continue;
    }
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(PROF_State(*w)->channels, c.channels);
    // The accepted rows all name EVENTS first, so one expected code serves them.
    EXPECT_EQ(PROF_State(*w)->words[0][0], PROF_AnalyzerCounterCode("EVENTS"));
  }
}

TEST_F(AnaProfileBoxTest, RedefinedCountersEmptyTheWindow) {
  ASSERT_EQ(Run("Analyzer.PROfile EVENTS 1s 100."), "");
  WindowRecord* w = Profile();
  ASSERT_NE(w, nullptr);
  FakeClock::AdvanceMs(1);
  for (int i = 0; i < 3; ++i) Second(10, 0);
  const int width = CHART_BodyPixelWidth(*w), height = CHART_BodyPixelHeight(*w);
  EXPECT_EQ(ColumnRows(*w, width - 2), std::vector<int>{height - 1 - 10});
  // Renames the counter under the open window while the box goes on counting; the next redraw must
  // notice it.
  ANA_CounterTables().ombrelquin[0] = {"RENAMED", 1};
  Second(10, 0);
  EXPECT_TRUE(WIN_InvalidMark(*w));
  EXPECT_TRUE(ColumnRows(*w, width - 2).empty());
  // Putting the old name back is enough: the same window, with no new command, drops its mark and
  // plots again within two seconds.
  ANA_CounterTables().ombrelquin[0] = {"EVENTS", 1};
  for (int i = 0; i < 2; ++i) Second(10, 0);
  EXPECT_FALSE(WIN_InvalidMark(*w));
  EXPECT_EQ(ColumnRows(*w, width - 2), std::vector<int>{height - 1 - 10});
}

}  // namespace
