// The performance analyser's list and view windows of the real program on
// X (Xvfb, no window manager).  On the built-in simulator the hot-loop
// program (tests/trace_perf/fixtures) runs while PERF samples the value of
// its variable "mark" (DISTRIBUTION), which the debugger sets: 5 during a
// gate of 1 s, then, in a gate of 100 s, 7.  What the windows show is read
// from the pictures of their cell areas through the glyphs of the window
// font.
//
// - The list shows the "(other)" row and one row per value, its value
//   right-aligned in the left column; the row of 5 shows its ratio (100 %,
//   the only value of the first gate), time and watch time in the columns
//   under their headings; the row of 7, added in the current gate, shows
//   its name and blank value fields until that gate ends.
// - The view of 5 shows its values beside the labels in their order.
// - In FUNCTION mode, the "(other)" row is drawn in another colour than the
//   functions' rows, and the ratios of the functions and "(other)" are
//   shown in the ratio column.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

const std::string kListTitle = "B::PERF.List Name Ratio TIme WatchTIme";
const std::string kViewTitle = "B::PERF.View 0x5";

class PerfListProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "ChDir " << dir_ << "\n"
           << "SYStem.Up\n"
           << "Data.LOAD.Elf " << KVN_SOURCE_DIR << "/tests/trace_perf/fixtures/hotloop.elf\n"
           << "Data.Set D:mark %Long 5\n"
           << "PERF.RESet\n"
           << "PERF.SnoopAddress mark\n"
           << "PERF.SnoopSize Long\n"
           << "PERF.Mode DISTRIBUTION\n"
           << "PERF.METHOD StopAndGo\n"
           << "PERF.Gate 1.s\n"
           << "WinPOS 0. 14. 100. 8.\n"
           << kListTitle.substr(3) << "\n"
           << "SCREEN.ALways\n"
           << "Go\n"
           << "WAIT 1.5s\n"
           << "PERF.Gate 100.s\n"
           << "WAIT 0.3s\n"
           << "Break\n"
           << "Data.Set D:mark %Long 7\n"
           << "Go\n"
           << "WinPOS 0. 26. 40. 13.\n"
           << kViewTitle.substr(3) << "\n";
    return ScriptArguments(script.str());
  }

  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(WindowNamed(kListTitle, 60s)) << program_.Stop();
    ASSERT_TRUE(WindowNamed(kViewTitle, 60s)) << program_.Stop();
    glyphs_ = ListFontGlyphs();
    ASSERT_FALSE(glyphs_.masks.empty());
    listArea_ = WaitForWholeCellArea(WindowId(kListTitle), glyphs_);
    viewArea_ = WaitForWholeCellArea(WindowId(kViewTitle), glyphs_);
    ASSERT_NE(listArea_, 0u) << "no cell area of the list";
    ASSERT_NE(viewArea_, 0u) << "no cell area of the view";
  }

  static int LineWith(const std::vector<std::string>& lines, const std::regex& pattern) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (std::regex_search(lines[i], pattern)) return static_cast<int>(i);
    return -1;
  }

  // The darkest pixel of a run of cells of a line: the ink of their text.
  static unsigned long Ink(const Image& image, const Glyphs& g, int line, int first, int count) {
    unsigned long ink = 0xFFFFFF;
    for (int x = first * g.cellWidth; x < (first + count) * g.cellWidth && x < image.width; ++x)
      for (int y = line * g.cellHeight; y < (line + 1) * g.cellHeight && y < image.height; ++y)
        if (Luminance(image.At(x, y)) < Luminance(ink)) ink = image.At(x, y);
    return ink;
  }

  Glyphs glyphs_;
  unsigned long listArea_ = 0;
  unsigned long viewArea_ = 0;
};

TEST_F(PerfListProgramTest, TheNewValueShowsBlankFieldsBesideTheMeasuredOne) {
  // A separator reads as "?", the blanks of header cells as "_".
  const std::regex five(R"(00000005\?0x5 )"), seven(R"(00000007\?0x7 )");
  const std::vector<std::string> text = WaitForCellText(listArea_, glyphs_, [&](const std::vector<std::string>& l) {
    const int a = LineWith(l, five), b = LineWith(l, seven);
    return a >= 0 && b >= 0 && l[static_cast<std::size_t>(a)].find('%') != std::string::npos;
  });
  const int heading = LineWith(text, std::regex(R"(range.*name.*ratio.*time.*watchtime)"));
  const int other = LineWith(text, std::regex(R"(\(other\))"));
  const int measured = LineWith(text, five);
  const int added = LineWith(text, seven);
  ASSERT_GE(heading, 0) << Joined(text);
  ASSERT_GE(other, 0) << Joined(text);
  ASSERT_GE(measured, 0) << Joined(text);
  ASSERT_GE(added, 0) << Joined(text);
  EXPECT_LT(heading, other);
  EXPECT_LT(other, measured);
  const std::string& head = text[static_cast<std::size_t>(heading)];
  const std::string& m = text[static_cast<std::size_t>(measured)];
  const std::string& a = text[static_cast<std::size_t>(added)];
  // The value right-aligned in the left column, before the separator at 22.
  EXPECT_EQ(m.substr(14, 8), "00000005") << m;
  EXPECT_EQ(a.substr(14, 8), "00000007") << a;
  // The ratio of 5 ends under the heading "ratio"; a time follows.
  const std::size_t ratioAt = head.find("ratio");
  ASSERT_NE(ratioAt, std::string::npos);
  ASSERT_GT(m.size(), ratioAt + 8);
  EXPECT_NE(m.substr(ratioAt, 9).find("100.000%"), std::string::npos) << m;
  EXPECT_TRUE(std::regex_search(m.substr(ratioAt + 9), std::regex(R"([0-9.]+m?s)"))) << m;
  // The row of 7: its name, then only blanks and separators.
  const std::size_t name = a.find("0x7");
  ASSERT_NE(name, std::string::npos);
  EXPECT_TRUE(std::regex_match(a.substr(name + 3), std::regex(R"([ ?|]*)"))) << a;
  // The names of both rows in the same colour.
  const Image image = Capture(listArea_);
  const int nameColumn = static_cast<int>(name);
  EXPECT_EQ(Ink(image, glyphs_, measured, nameColumn, 3), Ink(image, glyphs_, added, nameColumn, 3));
}

TEST_F(PerfListProgramTest, TheViewShowsTheValuesOfItsEntry) {
  const std::vector<std::string> text = WaitForCellText(viewArea_, glyphs_, [](const std::vector<std::string>& l) {
    return std::any_of(l.begin(), l.end(), [](const std::string& s) { return s.find("100.000%") != std::string::npos; });
  });
  const int name = LineWith(text, std::regex(R"(symbolname.*0x5)"));
  const int ratio = LineWith(text, std::regex(R"(^[_ ]+ratio\?100\.000%)"));
  const int time = LineWith(text, std::regex(R"(^[_ ]+time\? *[0-9.]+m?s)"));
  const int address = LineWith(text, std::regex(R"(address.*0x5)"));
  EXPECT_GE(name, 0) << Joined(text);
  EXPECT_GE(ratio, 0) << Joined(text);
  EXPECT_GE(time, 0) << Joined(text);
  EXPECT_GE(address, 0) << Joined(text);
  EXPECT_LT(name, time);
  EXPECT_LT(time, ratio);
  EXPECT_LT(ratio, address);
}

// FUNCTION mode while the program runs.
class PerfFunctionListProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "ChDir " << dir_ << "\n"
           << "SYStem.Up\n"
           << "Data.LOAD.Elf " << KVN_SOURCE_DIR << "/tests/trace_perf/fixtures/hotloop.elf\n"
           << "PERF.RESet\n"
           << "PERF.Mode FUNCTION\n"
           << "PERF.METHOD StopAndGo\n"
           << "PERF.Gate 0.5s\n"
           << "WinPOS 0. 14. 100. 10.\n"
           << kTitle.substr(3) << "\n"
           << "SCREEN.ALways\n"
           << "Go\n";
    return ScriptArguments(script.str());
  }
  const std::string kTitle = "B::PERF.List Name Ratio";
};

TEST_F(PerfFunctionListProgramTest, TheOtherRowStandsOutFromTheFunctions) {
  ASSERT_TRUE(WindowNamed(kTitle, 60s)) << program_.Stop();
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());
  const unsigned long area = WaitForWholeCellArea(WindowId(kTitle), glyphs);
  ASSERT_NE(area, 0u);
  const std::regex ratio(R"(work_a +\? *[0-9]+\.[0-9]{3}%)");
  const std::vector<std::string> text = WaitForCellText(area, glyphs, [&](const std::vector<std::string>& l) {
    return std::any_of(l.begin(), l.end(), [&](const std::string& s) {
      std::smatch m;
      return std::regex_search(s, m, ratio) && s.find("  0.000%") == std::string::npos;
    });
  });
  int other = -1, work = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i].find("(other)") != std::string::npos) other = static_cast<int>(i);
    if (text[i].find("work_a") != std::string::npos) work = static_cast<int>(i);
  }
  ASSERT_GE(other, 0) << Joined(text);
  ASSERT_GE(work, 0) << Joined(text);
  // The name column starts after the range field and its separator.
  EXPECT_EQ(text[static_cast<std::size_t>(other)].find("(other)"), 23u) << Joined(text);
  EXPECT_EQ(text[static_cast<std::size_t>(work)].find("work_a"), 23u) << Joined(text);
  // The background of the name cells: the colour that most of a cell has.
  const Image image = Capture(area);
  auto background = [&](int line) {
    std::map<unsigned long, int> counts;
    for (int x = 23 * glyphs.cellWidth; x < 30 * glyphs.cellWidth; ++x)
      for (int y = line * glyphs.cellHeight; y < (line + 1) * glyphs.cellHeight; ++y) ++counts[image.At(x, y)];
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  };
  // The ink: the colour of the pixels not in the background.
  auto ink = [&](int line) {
    const unsigned long back = background(line);
    std::map<unsigned long, int> counts;
    for (int x = 23 * glyphs.cellWidth; x < 29 * glyphs.cellWidth; ++x)
      for (int y = line * glyphs.cellHeight; y < (line + 1) * glyphs.cellHeight; ++y)
        if (image.At(x, y) != back) ++counts[image.At(x, y)];
    if (counts.empty()) return back;
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  };
  EXPECT_TRUE(background(other) != background(work) || ink(other) != ink(work))
      << std::hex << background(other) << " " << ink(other) << " / " << background(work) << " " << ink(work);
}

}  // namespace
