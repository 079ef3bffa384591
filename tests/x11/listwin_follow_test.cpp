// The list windows follow a compiled program on the built-in simulator and
// a real X server (tests/x11/fixtures/listloop.elf): the execution bar marks
// the line of the program counter in every address range of that line, a
// routine without source lines shows its code, the rows behind the end of
// the lines are blank, a selection stays with its line, and the lines
// between the records (function heads, declarations, comments) are listed.
// What is checked is what the display was sent (the cells of the window)
// and what it painted (the pixels of the window's pane).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/ui.h"
#include "core/wincmd.h"
#include "core/host/os.h"
#include "emu/simcore.h"
#include "emu/emucore.h"
#include "emu/emukez.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "symbols/load.h"
#include "symbols/srcpath.h"
#include "symbols/symlife.h"
#include "symbols/srclines.h"
#include "symbols/symlookup.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "views/dislist.h"
#include "views/loadrows.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"
#include "window/winsel.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

std::string FixtureDir() { return std::string(KVN_SOURCE_DIR) + "/tests/x11/fixtures"; }

class ListFollowTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseSimulator();
    started_ = true;
    ASSERT_EQ(Run("SYStem.Up"), "");
    LOAD_RegisterCommands();
    SYM_Init();
    SPATH_SetTranslation("/fixture", FixtureDir().c_str());
    ASSERT_EQ(Run("Data.LOAD.Elf " + FixtureDir() + "/listloop.elf"), "");
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      SPATH_ResetPath();
      SYM_Init();
      simtest::ReleaseSimulator();
    }
    DebuggerDisplayTest::TearDown();
  }

  static std::string Run(const std::string& line) { return simtest::Run(line); }
  // Runs a command of the run control and waits for the target to stop.
  static void Do(const std::string& line) {
    ASSERT_EQ(Run(line), "") << line;
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0) << line;
  }
  static std::uint32_t Pc() { return EMU_RegisterContext(kRegCurrent)[kRegWordPc]; }

  // Draws every window and plays the recorded requests on the server.
  void Show() {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
    std::this_thread::sleep_for(300ms);
  }
  // The cells of the window as the recorded requests left them.
  ScreenDecoder Decoded() const {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    return decoder;
  }
  // The window's rows as drawn: row 0 is the column header, the body
  // follows; the left part (flag column, address or line number) ends
  // where the body begins.
  struct Row {
    std::string left;
    std::string body;
    std::uint32_t trailing = 0;  // the attribute of a body cell behind the text
  };
  std::vector<Row> Rows(const WindowRecord& w) const {
    const ScreenDecoder decoder = Decoded();
    std::vector<Row> rows;
    const int bodyFirst = w.bufferLeft;
    const int shown = 1 + DIS_ListState(const_cast<WindowRecord&>(w)).visibleLines;
    for (int line = 0; line < shown; ++line) {
      Row r;
      r.left = decoder.RowText(w.number, line, 0, bodyFirst);
      r.body = Cut(decoder.RowText(w.number, line, bodyFirst, 60));
      r.trailing = (decoder.Cell(w.number, bodyFirst + 58, line) >> 8) & 0x1FFu;
      rows.push_back(r);
    }
    return rows;
  }
  // The whole body text of a row (a file's path may be longer than 60).
  std::string FullBody(const WindowRecord& w, int row) const {
    return Decoded().RowText(w.number, row, w.bufferLeft, w.bufferWidth - w.bufferLeft);
  }
  // A text as a row of 60 cells shows it: cut, without trailing blanks.
  static std::string Cut(std::string text) {
    if (text.size() > 60) text.resize(60);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // The line number of a source row (0 for other rows).
  static unsigned Number(const Row& r) {
    std::size_t end = r.left.find_last_not_of(' ');
    if (end == std::string::npos || r.left[end] < '0' || r.left[end] > '9') return 0;
    std::size_t begin = end;
    while (begin > 0 && r.left[begin - 1] >= '0' && r.left[begin - 1] <= '9') --begin;
    return static_cast<unsigned>(std::stoul(r.left.substr(begin, end - begin + 1)));
  }
  static std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
    return b;
  }
  // The attributes of a body cell on the execution bar, selected, and both.
  static std::uint32_t BarAttribute() { return (WIN_MarkerMapCell(kAttrBody, 0) >> 8) & 0x1FFu; }
  static std::uint32_t SelectedAttribute() { return ((kAttrBody ^ 0x100u) >> 8) & 0x1FFu; }

  // The pixel rows of the window's pane whose main colour is not the
  // paper's, as bands (first pixel row, count).
  std::vector<std::pair<int, int>> Bands(unsigned long pane) {
    std::vector<std::pair<int, int>> bands;
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
    if (!d) return bands;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d.get(), pane, &a)) return bands;
    XImage* image = XGetImage(d.get(), pane, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return bands;
    std::map<unsigned long, long> all;
    std::vector<unsigned long> rowMain(static_cast<std::size_t>(a.height));
    for (int y = 0; y < a.height; ++y) {
      std::map<unsigned long, int> row;
      for (int x = 0; x < a.width; ++x) ++row[XGetPixel(image, x, y)];
      unsigned long best = 0;
      int count = -1;
      for (const auto& [pixel, n] : row) {
        if (n > count) best = pixel, count = n;
        all[pixel] += n;
      }
      rowMain[static_cast<std::size_t>(y)] = best;
    }
    XDestroyImage(image);
    unsigned long paper = 0;
    long most = -1;
    for (const auto& [pixel, n] : all)
      if (n > most) paper = pixel, most = n;
    for (int y = 0; y < a.height; ++y) {
      if (rowMain[static_cast<std::size_t>(y)] == paper) continue;
      if (!bands.empty() && bands.back().first + bands.back().second == y) ++bands.back().second;
      else bands.emplace_back(y, 1);
    }
    return bands;
  }
  // The most frequent pixel of a rectangle of the pane (its paper) and the
  // most frequent other one (its ink).
  std::pair<unsigned long, unsigned long> Colours(unsigned long pane, int x, int y, int width, int height) {
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
    if (!d) return {0, 0};
    XImage* image = XGetImage(d.get(), pane, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return {0, 0};
    std::map<unsigned long, int> count;
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) ++count[XGetPixel(image, i, j)];
    XDestroyImage(image);
    std::vector<std::pair<int, unsigned long>> byCount;
    for (const auto& [pixel, n] : count) byCount.emplace_back(n, pixel);
    std::sort(byCount.rbegin(), byCount.rend());
    return {byCount[0].second, byCount.size() > 1 ? byCount[1].second : byCount[0].second};
  }
  // Opens a list window of a known size at the top of the stack.
  static WindowRecord* Open(const std::string& command, int height = 26) {
    WIN_PendingDefinition().width = 90;
    WIN_PendingDefinition().height = height;
    EXPECT_EQ(Run(command), "") << command;
    return WIN_At(0);
  }
  static std::vector<std::string> SourceLines(const std::string& file) {
    std::ifstream in(FixtureDir() + "/" + file);
    std::vector<std::string> lines{""};
    for (std::string l; std::getline(in, l);) lines.push_back(Cut(l));
    return lines;
  }

  bool started_ = false;
  std::size_t sent_ = 0;
};

// Step.Over through two iterations of the loop in total(): after each step
// the execution bar is on the line of the program counter, also while the
// program counter is in the second or third address range of the "for"
// line (its increment and its test), in the cells sent and in the pixels.
TEST_F(ListFollowTest, TheBarMarksTheProgramCounterLineInEveryRangeOfTheLoop) {
  struct Case {
    const char* mode;
    const char* command;
    bool sourceRows;  // the bar is on a source line (else on an instruction)
  };
  const Case cases[] = {
      {"Mode.Hll", "Data.ListHll", true},
      {"Mode.Hll", "Data.List", true},
      {"Mode.Hll", "Data.ListMix", false},
  };
  const std::vector<std::string> source = SourceLines("listloop.c");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The program from its start.
    ASSERT_EQ(Run("Data.LOAD.Elf " + FixtureDir() + "/listloop.elf"), "");
    ASSERT_EQ(Run("Break.Set P:0x10000038"), "");  // listloop.c:15, the loop's body
    Do("Go");
    ASSERT_EQ(Pc(), 0x10000038u);
    ASSERT_EQ(Run("Break.Delete"), "");
    ASSERT_EQ(Run(c.mode), "");
    WindowRecord* w = Open(c.command);
    ASSERT_NE(w, nullptr);
    Show();
    const Player::WindowInfo info = player_.Window(w->number);
    ASSERT_NE(info.pane, 0u);
    std::set<std::uint32_t> stops;
    for (int step = 0; step < 6; ++step) {
      Do("Step.Over");
      Show();
      const std::uint32_t pc = Pc();
      stops.insert(pc);
      const LineRecord* record = SYM_FindLineRecord(AddressValue{pc, EMU_CoreState().programAccessDefault});
      ASSERT_NE(record, nullptr) << Hex(pc);
      const unsigned line = SYM_RecordSourceLine(record);
      const std::vector<Row> rows = Rows(*w);
      std::string shown;
      int expected = -1;
      for (std::size_t i = 1; i < rows.size(); ++i) {
        shown += rows[i].left + "|" + rows[i].body + "\n";
        const bool here = c.sourceRows ? Number(rows[i]) == line && rows[i].body == source[line]
                                       : rows[i].left.find(Hex(pc)) != std::string::npos;
        if (here) expected = static_cast<int>(i);
      }
      SCOPED_TRACE(Hex(pc) + " line " + std::to_string(line) + "\n" + shown);
      ASSERT_GT(expected, 0);
      // The cells: the bar's attribute on the program counter's row, and
      // on no other row.
      for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].trailing == BarAttribute(), static_cast<int>(i) == expected) << "row " << i;
      // The pixels: one band of the bar's colour, on that row; other bands
      // only on the header and on the rows that name a file (whose underline
      // makes a band where the name is longer than half the row).
      std::set<int> named;
      for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].left.find_first_not_of(' ') == std::string::npos && !rows[i].body.empty())
          named.insert(static_cast<int>(i));
      const auto bands = Bands(info.pane);
      int bars = 0;
      for (const auto& band : bands) {
        bars += band.first == expected * info.cellHeight && band.second == info.cellHeight;
        const int row = band.first / info.cellHeight;
        EXPECT_TRUE(row == 0 || row == expected || named.count(row)) << "a band on row " << row;
      }
      EXPECT_EQ(bars, 1);
    }
    // The steps went through the loop's increment and its test.
    EXPECT_TRUE(stops.count(0x10000038) && (stops.count(0x10000058) || stops.count(0x10000064)));
    Screenshot(std::string("x11_list_follow_") + (c.sourceRows ? "hll" : "mix") + ".png");
    WIN_Close(*w);
    Show();
  }
}

// Break in __divdi3, a routine of libgcc without source lines: the source
// list shows its code with the bar on the program counter, and the wheel
// scrolls it.
TEST_F(ListFollowTest, ARoutineWithoutSourceShowsItsCodeAndScrolls) {
  for (const char* command : {"Data.ListHll", "Data.List"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
    ASSERT_EQ(Run("Break.Set __divdi3"), "");
    Do("Go");
    ASSERT_EQ(Run("Break.Delete"), "");
    const std::uint32_t pc = Pc();
    ASSERT_EQ(pc, 0x10000230u);
    ASSERT_EQ(Run("Mode.Hll"), "");
    WindowRecord* w = Open(command);
    ASSERT_NE(w, nullptr);
    Show();
    std::vector<Row> rows = Rows(*w);
    std::string shown;
    for (const Row& r : rows) shown += r.left + "|" + r.body + "\n";
    SCOPED_TRACE(shown);
    int bar = -1;
    int coded = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      if (rows[i].trailing == BarAttribute()) bar = static_cast<int>(i);
      coded += rows[i].left.find("P:") != std::string::npos && !rows[i].body.empty();
    }
    ASSERT_GT(bar, 0);
    EXPECT_NE(rows[bar].left.find(Hex(pc)), std::string::npos);
    EXPECT_NE(rows[bar].body.find("__divdi3"), std::string::npos);
    EXPECT_NE(rows[bar].body.find("addi"), std::string::npos);
    EXPECT_EQ(coded, static_cast<int>(rows.size()) - 1);
    // A notch of the wheel away from the user moves the lines up by three,
    // one towards the user back.
    const std::string first = rows[1].left;
    const std::string fourth = rows[4].left;
    WIN_HandleScroll(*w, kScrollWheel, 120);
    Show();
    rows = Rows(*w);
    EXPECT_EQ(rows[1].left, fourth);
    WIN_HandleScroll(*w, kScrollWheel, -120);
    Show();
    rows = Rows(*w);
    EXPECT_EQ(rows[1].left, first);
    // The scroll bar's thumb dragged down moves the code up.
    const auto address = [](const Row& r) { return std::stoul(r.left.substr(r.left.find("P:") + 2, 8), nullptr, 16); };
    const unsigned long top = address(rows[1]);
    WIN_HandleScroll(*w, kScrollThumbV, w->vBar.position + 64);
    Show();
    rows = Rows(*w);
    ASSERT_NE(rows[1].left.find("P:"), std::string::npos) << rows[1].left;
    EXPECT_GT(address(rows[1]), top);
    WIN_Close(*w);
    Show();
  }
}

// The rows behind the last line of a short file are blank, also in the
// left columns where longer lists drew their line numbers before.
TEST_F(ListFollowTest, RowsBehindTheLastLineAreBlank) {
  ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
  WindowRecord* w = Open("Data.ListHll total");
  ASSERT_NE(w, nullptr);
  Show();
  const std::vector<std::string> ratio = SourceLines("listratio.c");
  // Down the list until listratio.c's last line shows.
  for (int i = 0; i < 20; ++i) {
    const std::vector<Row> rows = Rows(*w);
    bool last = false;
    for (const Row& r : rows) last = last || (Number(r) == ratio.size() - 1 && r.body == ratio.back());
    if (last) break;
    WIN_HandleScroll(*w, kScrollWheel, 120);
    Show();
  }
  for (int notch = 0; notch < 3; ++notch) {
    // The wheel moves on as far as the last line.
    WIN_HandleScroll(*w, kScrollWheel, 120);
    Show();
    const std::vector<Row> rows = Rows(*w);
    std::string shown;
    int end = -1;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      shown += rows[i].left + "|" + rows[i].body + "\n";
      if (Number(rows[i]) == ratio.size() - 1 && rows[i].body == ratio.back()) end = static_cast<int>(i);
    }
    SCOPED_TRACE(shown);
    ASSERT_GT(end, 0);
    ASSERT_LT(end + 1, static_cast<int>(rows.size()));
    for (std::size_t i = static_cast<std::size_t>(end) + 1; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].left.find_first_not_of(' '), std::string::npos) << "row " << i;
      EXPECT_EQ(rows[i].body, "") << "row " << i;
    }
  }
}

// The lines between the line records are listed: the comments, the
// declarations and the head of a function, in both files, with the second
// file's lines from its first one after the last line of the first and a
// row that names the second file.
TEST_F(ListFollowTest, SourceListsShowEveryLineOfTheFiles) {
  const std::vector<std::string> loop = SourceLines("listloop.c");
  const std::vector<std::string> ratio = SourceLines("listratio.c");
  struct Case {
    const char* command;
    const char* file;
    unsigned from, to;  // the lines shown in a row, in order
  };
  const Case cases[] = {
      {"Data.ListHll total", "listloop.c", 9, 17},   // the comment and the head of total()
      {"Data.ListHll ratio", "listratio.c", 1, 8},   // the second file from its first line
      {"Data.ListMix total", "listloop.c", 10, 12},  // before the function's first instruction
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    WindowRecord* w = Open(c.command);
    ASSERT_NE(w, nullptr);
    Show();
    const std::vector<std::string>& text = std::string(c.file) == "listloop.c" ? loop : ratio;
    const std::vector<Row> rows = Rows(*w);
    std::string shown;
    for (const Row& r : rows) shown += r.left + "|" + r.body + "\n";
    SCOPED_TRACE(shown);
    std::size_t at = 0;
    while (at < rows.size() && !(Number(rows[at]) == c.from && rows[at].body == text[c.from])) ++at;
    ASSERT_LT(at, rows.size());
    for (unsigned line = c.from; line <= c.to; ++line, ++at) {
      ASSERT_LT(at, rows.size());
      EXPECT_EQ(Number(rows[at]), line);
      EXPECT_EQ(rows[at].body, text[line]);
    }
    WIN_Close(*w);
    Show();
  }
  // Behind listloop.c's last line, listratio.c begins with its first.
  WindowRecord* w = Open("Data.ListHll main");
  ASSERT_NE(w, nullptr);
  Show();
  const std::vector<Row> rows = Rows(*w);
  std::string shown;
  int end = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    shown += rows[i].left + "|" + rows[i].body + "\n";
    if (Number(rows[i]) == loop.size() - 1 && rows[i].body == loop.back()) end = static_cast<int>(i);
  }
  ASSERT_GT(end, 0) << shown;
  ASSERT_LT(end + 3, static_cast<int>(rows.size())) << shown;
  // A row names listratio.c where the list passes into it.
  EXPECT_EQ(rows[end + 1].left.find_first_not_of(' '), std::string::npos) << shown;
  EXPECT_NE(FullBody(*w, end + 1).find("listratio.c"), std::string::npos) << shown;
  EXPECT_EQ(Number(rows[end + 2]), 1u) << shown;
  EXPECT_EQ(rows[end + 2].body, ratio[1]) << shown;
}

// With sYmbol.CUTLINE a record of more lines shows only its last ones, the
// first of them as the skip marker "...".
TEST_F(ListFollowTest, ACutRecordShowsItsLastLinesAfterTheSkipMarker) {
  ASSERT_EQ(Run("sYmbol.CUTLINE 4"), "");
  const std::vector<std::string> loop = SourceLines("listloop.c");
  WindowRecord* w = Open("Data.ListHll total");
  ASSERT_NE(w, nullptr);
  Show();
  const std::vector<Row> rows = Rows(*w);
  std::string shown;
  for (const Row& r : rows) shown += r.left + "|" + r.body + "\n";
  SCOPED_TRACE(shown);
  // total()'s first record begins listloop.c (a row names the file) and
  // stands for lines 1 to 12: "..." and 10 to 12; the records of one line
  // follow unchanged.
  ASSERT_GE(rows.size(), 8u);
  EXPECT_NE(FullBody(*w, 1).find("listloop.c"), std::string::npos);
  EXPECT_EQ(rows[2].body, "...");
  for (unsigned line = 10; line <= 14; ++line) {
    EXPECT_EQ(Number(rows[line - 7]), line);
    EXPECT_EQ(rows[line - 7].body, loop[line]);
  }
  ASSERT_EQ(Run("sYmbol.CUTLINE"), "");
}

// Stopped at a breakpoint in the mixed list: the cells of the program
// counter's row stay readable on the bar, the address as the code, also
// with the list scrolled to the right.
TEST_F(ListFollowTest, TheAddressOfTheProgramCounterLineIsReadableOnTheBar) {
  ASSERT_EQ(Run("Break.Set P:0x10000038"), "");
  Do("Go");
  ASSERT_EQ(Pc(), 0x10000038u);
  WindowRecord* w = Open("Data.ListMix");
  ASSERT_NE(w, nullptr);
  for (int scrolled = 0; scrolled < 2; ++scrolled) {
    SCOPED_TRACE(scrolled);
    if (scrolled) WIN_HandleScroll(*w, 1, 0);  // one column to the right
    Show();
    const Player::WindowInfo info = player_.Window(w->number);
    ASSERT_NE(info.pane, 0u);
    const ScreenDecoder decoder = Decoded();
    int row = -1;
    std::size_t column = std::string::npos;
    for (int line = 1; line < 30 && row < 0; ++line) {
      const std::string text = decoder.RowText(w->number, line);
      column = text.find(Hex(Pc()));
      if (column != std::string::npos) row = line;
    }
    ASSERT_GT(row, 0);
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
    ASSERT_TRUE(d);
    auto luminance = [&](unsigned long pixel) {
      XColor c{};
      c.pixel = pixel;
      XQueryColor(d.get(), DefaultColormap(d.get(), DefaultScreen(d.get())), &c);
      return (299 * (c.red >> 8) + 587 * (c.green >> 8) + 114 * (c.blue >> 8)) / 1000;
    };
    const auto [paper, ink] = Colours(info.pane, static_cast<int>(column) * info.cellWidth, row * info.cellHeight,
                                      8 * info.cellWidth, info.cellHeight);
    EXPECT_GE(std::abs(luminance(paper) - luminance(ink)), 64)
        << "attribute " << std::hex << ((decoder.Cell(w->number, static_cast<int>(column), row) >> 8) & 0x1FF);
  }
  Screenshot("x11_list_mix_breakpoint.png");
}

// A selected line keeps its selection while the list scrolls: it moves
// with the line, is not drawn while the line is out of the window, and
// comes back with it.  On the program counter's line the bar stays
// visible under the selection.
TEST_F(ListFollowTest, TheSelectionStaysWithItsLine) {
  ASSERT_EQ(Run("Break.Set P:0x10000038"), "");
  Do("Go");
  ASSERT_EQ(Run("Break.Delete"), "");
  WindowRecord* w = Open("Data.ListHll total", 15);
  ASSERT_NE(w, nullptr);
  Show();
  const std::vector<std::string> source = SourceLines("listloop.c");
  auto rowOf = [&](unsigned line) {
    const std::vector<Row> rows = Rows(*w);
    for (std::size_t i = 1; i < rows.size(); ++i)
      if (Number(rows[i]) == line && rows[i].body == source[line]) return static_cast<int>(i);
    return -1;
  };
  auto selectedRows = [&] {
    std::vector<int> out;
    const std::vector<Row> rows = Rows(*w);
    for (std::size_t i = 1; i < rows.size(); ++i)
      if (rows[i].trailing == SelectedAttribute()) out.push_back(static_cast<int>(i));
    return out;
  };
  auto select = [&](int row) {
    WIN_Pointer().contentLine = w->geometry.scrollLine + row - 1;
    WIN_Pointer().column = -12;
    WIN_Pointer().contentColumn = 0;
    ASSERT_EQ(DIS_ListWindowEvent(*w, 13), 1);
    Show();
  };
  // Line 13 ("int sum = 0;"), away from the program counter.
  const int row = rowOf(13);
  ASSERT_GT(row, 3);
  select(row);
  ASSERT_EQ(selectedRows(), std::vector<int>{row});
  WIN_HandleScroll(*w, kScrollWheel, 120);
  Show();
  EXPECT_EQ(rowOf(13), row - 3);
  EXPECT_EQ(selectedRows(), std::vector<int>{row - 3});
  // Out of the window, and back.
  int notches = 1;
  for (; notches < 6 && rowOf(13) > 0; ++notches) {
    WIN_HandleScroll(*w, kScrollWheel, 120);
    Show();
  }
  EXPECT_EQ(rowOf(13), -1);
  EXPECT_EQ(selectedRows(), std::vector<int>{});
  WIN_HandleScroll(*w, kScrollWheel, -120 * notches);
  Show();
  ASSERT_GT(rowOf(13), 0);
  EXPECT_EQ(selectedRows(), std::vector<int>{rowOf(13)});
  // One notch down again, so that the program counter's line shows too.
  WIN_HandleScroll(*w, kScrollWheel, 120);
  Show();
  const int back = rowOf(13);
  ASSERT_GT(back, 0);
  EXPECT_EQ(selectedRows(), std::vector<int>{back});

  // The program counter's line selected: its text shows as a selection, and
  // the bar still shows in the pixels of the rest of its row.
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  const int pcRow = rowOf(15);
  ASSERT_GT(pcRow, 0);
  const std::string& text = source[15];
  const int textFirst = static_cast<int>(text.find_first_not_of(' '));
  const int textWidth = static_cast<int>(text.size()) - textFirst;
  auto colours = [&](int r, int first, int columns) {
    return Colours(info.pane, (w->bufferLeft + first) * info.cellWidth, r * info.cellHeight, columns * info.cellWidth,
                   info.cellHeight);
  };
  const auto selectedText = colours(back, 0, 40);
  const auto barText = colours(pcRow, textFirst, textWidth);
  const auto barBlank = colours(pcRow, 45, 10);
  ASSERT_NE(selectedText.first, barText.first);
  select(pcRow);
  EXPECT_EQ(selectedRows(), std::vector<int>{});
  // The selection moved: the earlier line is plain again.
  EXPECT_NE(colours(back, 0, 40).first, selectedText.first);
  EXPECT_EQ(colours(pcRow, textFirst, textWidth).first, selectedText.first);
  EXPECT_EQ(colours(pcRow, 45, 10).first, barBlank.first);
  Screenshot("x11_list_selected_bar.png");
}

}  // namespace
namespace {

// The scroll bar of a mixed or source list stands for the source line at
// the top (a mixed list's in twenty steps per line): a slider moved a window
// height or more away puts the top on the line moved to, shown from its
// record's last line moving down and from its first moving up.
TEST_F(ListFollowTest, TheSliderMovedFarPutsTheTopOnTheLineMovedTo) {
  struct Case {
    const char* mode;
    const char* command;
    int perLine;  // bar units per source line, and the units before line 1
    int before;
    int named;    // rows naming the file before its first line (source lists)
  };
  const std::vector<std::string> loop = SourceLines("listloop.c");
  const int lines = static_cast<int>(loop.size()) - 1;
  for (const Case& c :
       {Case{"Mode.Hll", "Data.ListHll total", 1, 0, 1}, Case{"Mode.Mix", "Data.ListMix total", 20, lines, 0}}) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
    ASSERT_EQ(Run(c.mode), "");
    WindowRecord* w = Open(c.command, 12);
    ASSERT_NE(w, nullptr);
    Show();
    // Down to line 21 (main's loop; its record shows lines 19 to 21).
    WIN_HandleScroll(*w, kScrollThumbV, c.before + c.perLine * 20);
    Show();
    std::vector<Row> rows = Rows(*w);
    EXPECT_EQ(Number(rows[1]), 21u) << rows[1].left << "|" << rows[1].body;
    EXPECT_EQ(rows[1].body, loop[21]);
    EXPECT_EQ(w->vBar.position, c.before + c.perLine * 20);
    // Up to line 5 (the record of total's head shows lines 1 to 11).
    WIN_HandleScroll(*w, kScrollThumbV, c.before + c.perLine * 4);
    Show();
    rows = Rows(*w);
    const std::size_t first = 1 + static_cast<std::size_t>(c.named);
    EXPECT_EQ(Number(rows[first]), 1u) << rows[first].left << "|" << rows[first].body;
    EXPECT_EQ(rows[first].body, loop[1]);
    WIN_Close(*w);
    Show();
  }
}

// Dragging the slider of the vertical scroll bar of a source list with the
// pointer (xdotool on the list's X window; the display reports the drag and
// the core takes the report) scrolls the list as far as dragged: to the
// bottom of the bar shows the last line of the file at the top, the second
// file's lines below it and blank rows past the end; back to the top shows
// the first line.
TEST_F(ListFollowTest, DraggingTheSliderOfASourceListScrollsAsFarAsDragged) {
  if (!ToolExists("xdotool")) GTEST_SKIP() << "no xdotool";
  ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
  ASSERT_EQ(Run("Mode.Hll"), "");
  WindowRecord* w = Open("Data.ListHll total", 12);
  ASSERT_NE(w, nullptr);
  Show();
  const std::vector<std::string> loop = SourceLines("listloop.c");
  const std::vector<std::string> ratio = SourceLines("listratio.c");
  std::vector<Row> rows = Rows(*w);
  ASSERT_EQ(rows[1].body, loop[10]);  // total's comment, the first of its lines
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.vScroll, 0u);
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  // Drags the slider from its middle to the pixel row of the bar, then
  // hands the display's last report of the slider's place to the core.
  auto drag = [&](bool down) {
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d.get(), info.vScroll, &a));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d.get(), info.vScroll, DefaultRootWindow(d.get()), 0, 0, &x, &y, &child);
    const Player::FrameInfo f = player_.Frame(w->number);
    ASSERT_GT(f.maximum, 0);
    // The arrows are as high as the bar is wide; the slider lies between.
    const int trough = a.height - 2 * a.width;
    const int from = y + a.width + trough * f.value / f.maximum + std::max(trough * f.slider / f.maximum / 2, 1);
    const int to = down ? y + a.height - a.width - 1 : y + a.width;
    const int column = x + a.width / 2;
    ASSERT_EQ(RunTool({"timeout", "10", "xdotool", "mousemove", std::to_string(column), std::to_string(from),
                       "mousedown", "1"},
                      server_.display())
                  .code,
              0);
    const int stepPixels = down ? 8 : -8;
    for (int at = from; down ? at < to : at > to; at += stepPixels)
      ASSERT_EQ(RunTool({"timeout", "10", "xdotool", "mousemove", std::to_string(column), std::to_string(at)},
                        server_.display())
                    .code,
                0);
    ASSERT_EQ(RunTool({"timeout", "10", "xdotool", "mousemove", std::to_string(column), std::to_string(to),
                       "mouseup", "1"},
                      server_.display())
                  .code,
              0);
    // The slider at its end of the bar: the report of that place, in the
    // units of the window's bar.
    const std::uint16_t end = static_cast<std::uint16_t>(down ? w->vBar.total - w->vBar.size : 0);
    ASSERT_TRUE(player_.WaitForRecord({0x6204, static_cast<std::uint16_t>(w->number), kScrollThumbV, end}))
        << ::testing::PrintToString(player_.Words());
    Feed({0x6204, static_cast<std::uint16_t>(w->number), kScrollThumbV, end});
    while (!SYS_InputQueueEmpty()) {
      SYS_NextInputWord();
      WIN_DispatchUiEvent();
    }
    Show();
    rows = Rows(*w);
  };
  drag(true);
  std::string shown;
  for (const Row& r : rows) shown += r.left + "|" + r.body + "\n";
  SCOPED_TRACE(shown);
  // The last line of listloop.c at the top, a row naming listratio.c and
  // its lines after it.
  EXPECT_EQ(Number(rows[1]), loop.size() - 1);
  EXPECT_EQ(rows[1].body, loop.back());
  EXPECT_NE(FullBody(*w, 2).find("listratio.c"), std::string::npos);
  std::size_t row = 3;
  for (unsigned line = 1; line < ratio.size() && row < rows.size(); ++line, ++row) {
    EXPECT_EQ(Number(rows[row]), line) << "row " << row;
    EXPECT_EQ(rows[row].body, ratio[line]) << "row " << row;
  }
  ASSERT_LT(row, rows.size());
  for (; row < rows.size(); ++row) {
    EXPECT_EQ(rows[row].left.find_first_not_of(' '), std::string::npos) << "row " << row;
    EXPECT_EQ(rows[row].body, "") << "row " << row;
  }
  // On the screen: the last row is blank, unlike the first.
  const int h = info.cellHeight;
  const int last = static_cast<int>(rows.size()) - 1;
  auto band = [&](int r) {
    XWindowAttributes a{};
    XGetWindowAttributes(d.get(), info.pane, &a);
    XImage* image = XGetImage(d.get(), info.pane, 0, r * h, static_cast<unsigned>(a.width), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    if (!image) return pixels;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < a.width; ++x) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
  };
  const auto blank = [](const std::vector<unsigned long>& pixels) {
    return !pixels.empty() && std::count(pixels.begin(), pixels.end(), pixels.front()) ==
                                  static_cast<std::ptrdiff_t>(pixels.size());
  };
  EXPECT_TRUE(blank(band(last)));
  EXPECT_FALSE(blank(band(1)));
  Screenshot("x11_list_follow_drag.png");
  // Back to the top of the bar: the row naming listloop.c, its first line.
  drag(false);
  EXPECT_NE(FullBody(*w, 1).find("listloop.c"), std::string::npos);
  EXPECT_EQ(Number(rows[2]), 1u);
  EXPECT_EQ(rows[2].body, loop[1]);
}

}  // namespace
