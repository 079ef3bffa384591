// The item statistic window on a real X server: "Trace.STATistic.sYmbol"
// over a program-record trace file of the synthetic walk
// (tests/support/walk_trace.h, written into the test's directory), its
// functions entered as symbols.  The core draws on the recording display and
// the requests are played to the display back end on Xvfb.  What is checked
// is what the server shows: the text of the status line and of the entry
// lines read back from the pane's pixels with the glyphs of the window font,
// cell by cell against the cells the window sent, and the colours of the
// status line.  The walk is fast, so the analysis runs on a clock that moves
// on at every read: the slices end after a fixed number of records and the
// display interval of an incremental window passes after a fixed number of
// slices, whatever the speed of the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/host/os.h"
#include "core/sys.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/support/sim_debugger.h"
#include "tests/support/walk_trace.h"
#include "tests/trace_core/trace_writer.h"
#include "tests/trace_stat/recording.h"
#include "tests/x11/pane_display.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statitemwin.h"
#include "trace/stat/statnestwin.h"
#include "trace/stat/statwindow.h"
#include "views/loadrows.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;

// The analysis clock: 0.1 ms per read.  The record engines read it every
// 100 records, so a slice of 100 ms is 100000 records and an incremental
// window draws its table about every ten slices.
std::uint64_t g_us = 0;
std::uint64_t StepUs() { return g_us += 100; }
std::uint64_t NoWall() { return 0; }
void NoSleep(std::uint64_t us) { g_us += us; }
const OsClockHooks kStepClock{&StepUs, &NoWall, &NoSleep};
// Goes on from the time of the clock in use.
void UseStepClock() {
  g_us = OS_GetMicros64();
  OS_SetClockHooks(&kStepClock);
}

using Shot = PaneDisplayTest::Shot;

class StatWindowDisplayTest : public PaneDisplayTest {
 protected:
  StatWindowDisplayTest() : PaneDisplayTest("x11_statwin_unmatched.png") {}
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseSimulator();
    ASSERT_EQ(simtest::Run("SYStem.Up"), "");
    started_ = true;
    SYM_Init();
    display_.reset(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(display_);
  }
  void TearDown() override {
    OS_SetClockHooks(simtest::TickingClock());
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      SYM_Init();
      simtest::ReleaseSimulator();
    }
    display_.reset();
    DebuggerDisplayTest::TearDown();
  }

  // The walk's functions as symbols, n of them.
  static void EnterFunctions(int n) {
    for (int k = 0; k < n; ++k) {
      const std::uint32_t start = walktrace::kBase + static_cast<std::uint32_t>(k) * walktrace::kFunctionSize;
      ASSERT_NE(SYM_NewFunction(AddressValue{start, 0}, start + walktrace::kFunctionSize - 1,
                                walktrace::FunctionName(k).c_str()),
                nullptr);
    }
    ASSERT_NE(SYMLOAD_CommitChanges(), nullptr);
  }
  // Opens the statistic window at the left of the screen, wide enough for
  // its names, columns and status line.
  WindowRecord* Open(const std::string& command, int (*draw)(WindowRecord&) = &STAT_DrawItemWindow) {
    WinPendingDefinition& p = WIN_PendingDefinition();
    p.x = 0;
    p.y = 120;
    p.width = 116;
    p.height = 30;
    EXPECT_EQ(simtest::Run(command), "") << command;
    WindowRecord* found = nullptr;
    for (int i = 0; i < WIN_Count() && !found; ++i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == draw) found = w;
    return found;
  }

  // Passes until the window's walk is done.
  void RunToEnd(WindowRecord& w) {
    for (int i = 0; i < 2000 && (STAT_WindowStateOf(w)->processing || WIN_DrawIncomplete()); ++i) Pass();
    ASSERT_FALSE(STAT_WindowStateOf(w)->processing);
    Pass();
  }


  // The line of a shot that holds the text (-1 none).
  static int LineWith(const Shot& shot, const std::string& text) {
    for (std::size_t i = 0; i < shot.lines.size(); ++i)
      if (shot.lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  // The count per function of the entry lines of a shot.
  static std::map<std::string, std::int64_t> Counts(const Shot& shot) {
    std::map<std::string, std::int64_t> counts;
    const std::regex row(R"(^\s*\S*?(f\d{4})\s+(\d+)\.)");
    for (const std::string& line : shot.lines) {
      std::smatch m;
      if (std::regex_search(line, m, row)) counts[m[1]] = std::stoll(m[2]);
    }
    return counts;
  }

  bool started_ = false;
};

// The status line of a shot: what stands at its samples, its state field
// (the progress share while the walk runs) and its colours.
struct StatusShown {
  std::int64_t samples = -1;
  std::string state;
  std::int64_t share = -1;  // thousandths of a percent, -1 none shown
};

// INCremental over five million records: partial tables appear while the
// walk runs, each with the samples so far and the share of the records
// done; they grow and differ, and the final table carries the walk's
// counts.  Three moments: the first two partial tables and the final one.
TEST_F(StatWindowDisplayTest, AnIncrementalWindowShowsGrowingPartialTables) {
  constexpr std::int64_t kRecords = 5'000'000;
  constexpr int kFunctions = 24;
  const std::string path = dir_ / "walk.ad";
  const walktrace::Counts walk = walktrace::Write(path, "", "", {kRecords, kFunctions, 7});
  ASSERT_EQ(walk.records.size(), static_cast<std::size_t>(kFunctions));
  EnterFunctions(kFunctions);
  ASSERT_EQ(simtest::Run("Trace.FILE " + path), "");
  UseStepClock();
  WindowRecord* w = Open("Trace.STATistic.sYmbol Count /FILE /INCremental");
  ASSERT_NE(w, nullptr);
  Pass();

  // The state field: 12 cells ending 1 cell before the name column's end.
  const int stateColumn = w->bufferLeft - 13;
  const auto statusOf = [&](const Shot& shot) {
    StatusShown s;
    const int line = LineWith(shot, "samples: ");
    if (line < 0) return s;
    const std::string& text = shot.lines[static_cast<std::size_t>(line)];
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"(samples: (\d+))"))) s.samples = std::stoll(m[1]);
    s.state = text.substr(static_cast<std::size_t>(stateColumn), 12);
    if (std::regex_match(s.state, m, std::regex(R"(\s*(\d+)\.(\d{3})%\s*)")))
      s.share = std::stoll(m[1]) * 1000 + std::stoll(m[2]);
    return s;
  };

  std::vector<Shot> partial;
  std::string lastRows;
  for (int pass = 0; pass < 2000 && STAT_WindowStateOf(*w)->processing && partial.size() < 2; ++pass) {
    Pass();
    // A pass that drew a table: the entry lines the display holds changed.
    const std::vector<std::string> sent = Sent(*w, w->geometry.height);
    std::string rows;
    for (std::size_t i = 2; i < sent.size(); ++i) rows += sent[i] + "\n";
    if (rows == lastRows || rows.find_first_not_of(" \n") == std::string::npos) continue;
    lastRows = rows;
    if (STAT_WindowStateOf(*w)->processing) partial.push_back(Shown(*w));
  }
  ASSERT_EQ(partial.size(), 2u) << "fewer than two partial tables";
  RunToEnd(*w);
  const Shot done = Shown(*w);
  OS_SetClockHooks(simtest::TickingClock());
  Screenshot("x11_statwin_incremental.png");

  // The pixels are those of the window's own cells.
  for (int line = 0; line < w->geometry.height; ++line)
    EXPECT_EQ(Printable(decoder_.RowText(w->number, line)), CellLine(*w, line + 1)) << line;

  std::vector<StatusShown> status;
  for (const Shot* shot : std::vector<const Shot*>{&partial[0], &partial[1], &done}) status.push_back(statusOf(*shot));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const StatusShown& s = status[static_cast<std::size_t>(i)];
    // While the walk runs: the share of the records done, which is the
    // samples counted so far.
    ASSERT_GT(s.samples, 0) << Joined(partial[static_cast<std::size_t>(i)].lines);
    ASSERT_LT(s.samples, kRecords);
    EXPECT_EQ(s.share, s.samples * 100000 / kRecords) << "'" << s.state << "'";
  }
  EXPECT_GT(status[1].samples, status[0].samples);
  EXPECT_GT(status[1].share, status[0].share);
  EXPECT_EQ(status[2].samples, kRecords);
  EXPECT_EQ(status[2].share, -1) << "'" << status[2].state << "'";

  // The tables grow: no count goes down, and each table differs from the
  // one before it, in the text and in the pixels of the entry lines.
  const auto first = Counts(partial[0]), second = Counts(partial[1]), last = Counts(done);
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(last.size(), static_cast<std::size_t>(kFunctions)) << Joined(done.lines);
  for (const auto& [name, count] : last) {
    SCOPED_TRACE(name);
    const std::int64_t a = first.count(name) ? first.at(name) : 0, b = second.count(name) ? second.at(name) : 0;
    EXPECT_LE(a, b);
    EXPECT_LE(b, count);
  }
  EXPECT_NE(first, second);
  EXPECT_NE(second, last);
  const int heading = LineWith(done, "address");
  ASSERT_GE(heading, 0);
  const auto rowsPixels = [&](const Shot& shot) {
    const int from = (heading + 1) * cellHeight_ * shot.image.width;
    return std::vector<unsigned long>(shot.image.pixels.begin() + from, shot.image.pixels.end());
  };
  EXPECT_NE(rowsPixels(partial[0]), rowsPixels(partial[1]));
  EXPECT_NE(rowsPixels(partial[1]), rowsPixels(done));
  // The final table: how often each function became current.
  for (int k = 0; k < kFunctions; ++k) {
    const std::string name = walktrace::FunctionName(k);
    ASSERT_TRUE(last.count(name)) << name;
    EXPECT_EQ(last.at(name), walk.intervals[static_cast<std::size_t>(k)]) << name;
  }
  // The status line while the walk runs has the colours of a busy window,
  // the final one those of a finished one.
  const int line = LineWith(done, "samples: ");
  const int column = static_cast<int>(done.lines[static_cast<std::size_t>(line)].find("samples: "));
  const auto busy = CellColours(partial[0].image, column, line);
  EXPECT_EQ(CellColours(partial[1].image, column, line), busy);
  EXPECT_NE(CellColours(done.image, column, line), busy);
}

// FULL: while the walk runs the window shows its status line with the
// share done and nothing below the heading, the rows' region without a
// pixel of ink; at the end the table.
TEST_F(StatWindowDisplayTest, AFullWindowShowsNoRowsUntilTheEnd) {
  constexpr std::int64_t kRecords = 1'000'000;
  constexpr int kFunctions = 24;
  const std::string path = dir_ / "walk.ad";
  const walktrace::Counts walk = walktrace::Write(path, "", "", {kRecords, kFunctions, 3});
  EnterFunctions(kFunctions);
  ASSERT_EQ(simtest::Run("Trace.FILE " + path), "");
  UseStepClock();
  WindowRecord* w = Open("Trace.STATistic.sYmbol Count /FILE /FULL");
  ASSERT_NE(w, nullptr);
  Pass();
  int looks = 0;
  std::int64_t lastShare = -1;
  for (int pass = 0; pass < 2000 && STAT_WindowStateOf(*w)->processing; ++pass) {
    Pass();
    if (!STAT_WindowStateOf(*w)->processing) break;
    SCOPED_TRACE(pass);
    const Shot shot = Shown(*w);
    ++looks;
    const int status = LineWith(shot, "samples: ");
    const int heading = LineWith(shot, "address");
    ASSERT_GE(status, 0) << Joined(shot.lines);
    ASSERT_GT(heading, status) << Joined(shot.lines);
    std::smatch m;
    const std::string& text = shot.lines[static_cast<std::size_t>(status)];
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"((\d+)\.(\d{3})%)"))) << text;
    const std::int64_t share = std::stoll(m[1]) * 1000 + std::stoll(m[2]);
    EXPECT_GT(share, lastShare);
    lastShare = share;
    // Below the heading one colour only.
    const std::size_t from = static_cast<std::size_t>((heading + 1) * cellHeight_) * shot.image.width;
    ASSERT_LT(from, shot.image.pixels.size());
    const unsigned long paper = shot.image.pixels[from];
    EXPECT_TRUE(std::all_of(shot.image.pixels.begin() + static_cast<std::ptrdiff_t>(from), shot.image.pixels.end(),
                            [&](unsigned long p) { return p == paper; }))
        << Joined(shot.lines);
  }
  EXPECT_GE(looks, 3);
  RunToEnd(*w);
  const Shot done = Shown(*w);
  OS_SetClockHooks(simtest::TickingClock());
  Screenshot("x11_statwin_full.png");
  const auto counts = Counts(done);
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(kFunctions)) << Joined(done.lines);
  for (int k = 0; k < kFunctions; ++k)
    EXPECT_EQ(counts.at(walktrace::FunctionName(k)), walk.intervals[static_cast<std::size_t>(k)]) << k;
}

// The status line by the state of the analysis, at its place (42 cells
// into the status line): "ACCUMULATE" for an accumulating window; for an
// entry table that overflows at record 123456, the record with the decimal
// mark, "  OVERFLOW  " in the state field and the entries found before it.
// The trace: three functions in turn up to record 123455, three others
// from record 123456 on.
TEST_F(StatWindowDisplayTest, TheStatusLineNamesAccumulationAndAnOverflow) {
  constexpr std::int32_t kOverflowAt = 123456;
  constexpr std::int32_t kRecords = 130000;
  std::vector<std::uint32_t> pcs;
  for (std::int32_t i = 0; i < kRecords; ++i) {
    const std::int32_t k = i < kOverflowAt ? (i / 8) % 3 : 3 + ((i - kOverflowAt) / 8) % 3;
    pcs.push_back(walktrace::kBase + static_cast<std::uint32_t>(k) * walktrace::kFunctionSize +
                  static_cast<std::uint32_t>(i % 8) * 4);
  }
  const std::string path = dir_ / "turns.ad";
  tracewriter::WriteFile(path, tracewriter::Build(statrecording::ProgramRecords(pcs)));
  EnterFunctions(6);
  ASSERT_EQ(simtest::Run("Trace.FILE " + path), "");
  struct Case {
    const char* command;
    std::int32_t entryLimit;  // 0: as set up
    const char* status;
    const char* state;  // the state field ("" not checked)
    std::size_t rows;
  };
  const Case cases[] = {
      {"Trace.STATistic.sYmbol Count /FILE /Accumulate", 0, "ACCUMULATE", "", 6},
      // Room for three functions beside the root and "(other)".
      {"Trace.STATistic.sYmbol Count /FILE", 5, "function overflow at 123456.", "  OVERFLOW  ", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    UseStepClock();
    WindowRecord* w = Open(c.command);
    ASSERT_NE(w, nullptr);
    if (c.entryLimit) STAT_WindowStateOf(*w)->context->entryLimit = c.entryLimit;
    Pass();
    RunToEnd(*w);
    OS_SetClockHooks(simtest::TickingClock());
    const Shot shot = Shown(*w);
    const int line = LineWith(shot, "samples: ");
    ASSERT_GE(line, 0) << Joined(shot.lines);
    const std::string& text = shot.lines[static_cast<std::size_t>(line)];
    const std::size_t column = text.find("samples: ");
    EXPECT_EQ(text.find(c.status), column + 42) << text;
    EXPECT_EQ(text.substr(column + 42), c.status) << text;
    if (*c.state) {
      EXPECT_EQ(text.substr(static_cast<std::size_t>(w->bufferLeft - 13), 12), c.state) << text;
    }
    EXPECT_EQ(Counts(shot).size(), c.rows) << Joined(shot.lines);
  }
  Screenshot("x11_statwin_overflow.png");
}

// The call tree of the -O0 reference run (a program-record trace file with
// the fetched instruction words, the program loaded): a double click on
// the line of an open node (the select, open and toggle events the window
// system sends for it) closes the node, whose call paths leave the window,
// and a second one opens it again.  Checked on the pixels: the text of the
// lines and the colours of the expander cell, those of its line, which is
// shown selected after the click.
TEST_F(StatWindowDisplayTest, ADoubleClickClosesAndOpensANodeOfTheCallTree) {
  LOAD_RegisterCommands();
  ASSERT_EQ(simtest::Run("Data.LOAD.Elf " + statrecording::Path("stat_O0.elf")), "");
  const std::string path = dir_ / "stat_O0.ad";
  statrecording::WriteProgramRecordsWithCode(path, "stat_O0");
  ASSERT_EQ(simtest::Run("Trace.FILE " + path), "");
  WindowRecord* w = Open("Trace.STATistic.TREE TREE Count /FILE", &STAT_DrawNestingWindow);
  ASSERT_NE(w, nullptr);
  Pass();
  RunToEnd(*w);
  // The heading's cells beside the tree column show its separator line:
  // the rows are compared from the first line below the header.
  const Shot open = Shown(*w, w->headerLines);
  // Below the status line, where the status begins, the time convention.
  ASSERT_GT(open.lines.size(), 1u);
  EXPECT_EQ(open.lines[1].find("call time: entry to return instruction; the return is the caller's"),
            open.lines[0].find("funcs: "))
      << Joined(open.lines);
  EXPECT_EQ(open.lines[1].find_first_not_of(' '), open.lines[0].find("funcs: ")) << Joined(open.lines);
  const int mainLine = LineWith(open, "- main");
  ASSERT_GE(mainLine, 0) << Joined(open.lines);
  ASSERT_GE(LineWith(open, "- fib"), mainLine) << Joined(open.lines);
  // main's line in the window's content.
  const StatContext& c = *STAT_WindowStateOf(*w)->context;
  int content = -1;
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (e && !e->newer && std::string(e->displayBuffer, e->nameLength).ends_with("\\main"))
      content = c.positionOf[static_cast<std::size_t>(i)];
  }
  ASSERT_GE(content, 0);
  const auto doubleClick = [&] {
    WIN_Pointer().contentLine = content;
    ASSERT_EQ(STAT_WindowEvent(*w, 2), 1);
    ASSERT_EQ(STAT_WindowEvent(*w, 4), 1);
    ASSERT_EQ(STAT_WindowEvent(*w, 102), 1);
    Pass();
  };
  doubleClick();
  const Shot closed = Shown(*w, w->headerLines);
  Screenshot("x11_nestwin_closed.png");
  EXPECT_EQ(LineWith(closed, "+ main"), mainLine) << Joined(closed.lines);
  EXPECT_EQ(LineWith(closed, " fib"), -1) << Joined(closed.lines);
  EXPECT_LT(std::count_if(closed.lines.begin(), closed.lines.end(), [](const std::string& l) { return !l.empty(); }),
            std::count_if(open.lines.begin(), open.lines.end(), [](const std::string& l) { return !l.empty(); }));
  const std::size_t expander = closed.lines[static_cast<std::size_t>(mainLine)].find("+ main");
  ASSERT_NE(expander, std::string::npos);
  const int column = static_cast<int>(expander);
  // The expander has the colours of the name beside it; the line clicked
  // is the selected one, in the inverse colours.
  const auto before = CellColours(open.image, column, mainLine);
  EXPECT_EQ(CellColours(open.image, column + 2, mainLine), before);
  const std::pair<unsigned long, unsigned long> selected{before.second, before.first};
  EXPECT_EQ(CellColours(closed.image, column, mainLine), selected);
  EXPECT_EQ(CellColours(closed.image, column + 2, mainLine), selected);
  doubleClick();
  const Shot reopened = Shown(*w, w->headerLines);
  Screenshot("x11_nestwin_open.png");
  EXPECT_EQ(reopened.lines, open.lines);
  EXPECT_EQ(CellColours(reopened.image, column, mainLine), selected);
}

}  // namespace
