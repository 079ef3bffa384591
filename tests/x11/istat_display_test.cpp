// The ISTAT columns of the code list on a real X server: the -O2 reference
// program (tests/trace_stat/fixtures/stat_O2.elf) loaded on the simulator,
// ISTATistic.ADD over the flow trace of its QEMU run, then "Data.List" of
// main with /ISTAT COVerage and with /ISTAT (the clocks).  The core draws on
// the recording display and the requests are played to the display back
// end on Xvfb.  What is checked is what the server shows: the lines of the
// pane read back from its pixels with the glyphs of the window font, cell by
// cell against the cells the window sent; the heading of the column set,
// and in every code line the counts and the coverage of its instruction as
// the table holds them (each instruction executed as often as the QEMU log
// lists it).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cpu/discache.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/recording.h"
#include "tests/x11/pane_display.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"
#include "trace/stat/istat.h"
#include "trace/stat/istatview.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;

using Shot = PaneDisplayTest::Shot;

class IstatListDisplayTest : public PaneDisplayTest {
 protected:
  IstatListDisplayTest() : PaneDisplayTest("x11_istat_unmatched.png") {}
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseSimulator();
    LoadTest_RegisterCommands();
    ASSERT_EQ(simtest::Run("SYStem.Up"), "");
    started_ = true;
    SYM_Init();
    display_.reset(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(display_);
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      ISTAT_Close();
      SYM_Init();
      simtest::ReleaseSimulator();
    }
    display_.reset();
    DebuggerDisplayTest::TearDown();
  }

  // The program loaded with empty flow code caches, and ADD over the flow
  // trace of its run.
  void Collect() {
    FLOW_RegisterCacheServices();
    ASSERT_EQ(simtest::Run("Data.LOAD.Elf " + statrecording::Path("stat_O2.elf")), "");
    ANA_ResetCodeLines();
    DIS_ResetCache();
    ISTAT_Close();
    const std::vector<std::uint32_t> pcs = statrecording::Pcs("stat_O2");
    std::vector<TraceRecord> records = statrecording::FlowRecords(pcs);
    for (TraceRecord& r : records) heldtrace::ProgramAccess(r);
    records.push_back(heldtrace::ClosingRecord(pcs.back(), static_cast<std::int64_t>(pcs.size()) * statrecording::kTick));
    heldtrace::FlowTrace trace(std::move(records));
    ASSERT_TRUE(ISTAT_AddFromTrace(trace.cell, false));
  }

  // Opens the code list at the left of the screen.
  WindowRecord* Open(const std::string& command) {
    WinPendingDefinition& p = WIN_PendingDefinition();
    p.x = 0;
    p.y = 120;
    p.width = 110;
    p.height = 24;
    EXPECT_EQ(simtest::Run(command), "") << command;
    return WIN_Count() > 0 ? WIN_At(WIN_Count() - 1) : nullptr;
  }
  void Draw() {
    for (int i = 0; i < 50; ++i) {
      Pass();
      if (!WIN_DrawIncomplete()) break;
    }
    Pass();
  }

  bool started_ = false;
};

// The code lines of a shown list: the address the line shows after the
// ISTAT column (NIOS II instructions are 4 bytes) and the line.
struct CodeLine {
  std::uint32_t address = 0;
  std::uint32_t length = 4;
  std::string shown;
};
std::vector<CodeLine> CodeLines(const Shot& shot, int width) {
  std::vector<CodeLine> out;
  static const std::regex address(R"(^\s*[A-Z]+:([0-9A-F]{8})\b)");
  for (const std::string& line : shot.lines) {
    if (static_cast<int>(line.size()) <= width) continue;
    std::smatch m;
    const std::string rest = line.substr(static_cast<std::size_t>(width));
    if (!std::regex_search(rest, m, address)) continue;
    out.push_back({static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)), 4, line});
  }
  return out;
}

TEST_F(IstatListDisplayTest, TheCoverageAndClockColumnsShowTheCountsOfEachInstruction) {
  Collect();
  ASSERT_NE(ISTAT_Table(), nullptr);
  struct Case {
    const char* option;
    IstatColumns set;
  };
  const Case cases[] = {{"/ISTAT COVerage", IstatColumns::Coverage}, {"/ISTAT", IstatColumns::Clocks}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    WindowRecord* w = Open(std::string("Data.List main ") + c.option);
    ASSERT_NE(w, nullptr);
    Draw();
    const Shot shot = Shown(*w);
    Screenshot(std::string("x11_istat_list_") + (c.set == IstatColumns::Coverage ? "coverage" : "clocks") + ".png");
    ASSERT_GT(shot.lines.size(), 10u);
    // The heading of the column set at the left of the heading line.
    bool heading = false;
    for (const std::string& line : shot.lines)
      heading = heading || line.rfind(ISTAT_ColumnsHeading(c.set), 0) == 0 ||
                line.find(std::string(ISTAT_ColumnsHeading(c.set)).substr(0, 20)) != std::string::npos;
    EXPECT_TRUE(heading) << Joined(shot.lines);
    const std::vector<CodeLine> lines = CodeLines(shot, ISTAT_ColumnsWidth(c.set));
    ASSERT_GT(lines.size(), 8u) << Joined(shot.lines);
    int counted = 0;
    for (const CodeLine& l : lines) {
      SCOPED_TRACE(l.address);
      std::string want = ISTAT_RangeCells(AddressValue{l.address, kAccessProgram}, l.length, c.set);
      want.erase(want.find_last_not_of(' ') + 1);
      EXPECT_EQ(l.shown.substr(0, want.size()), want) << Joined(shot.lines);
      const IstatRangeFigures f = ISTAT_RangeFigures(AddressValue{l.address, kAccessProgram}, l.length);
      if (f.exec + f.notExec > 0) ++counted;
    }
    // main runs once, its loops more often: most lines have counts.
    EXPECT_GT(counted, static_cast<int>(lines.size()) / 2);
  }
}

}  // namespace
