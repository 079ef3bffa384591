// The group list (GROUP.List) of the real program on X (Xvfb, no window
// manager), worked with xdotool as a user works it.  Two address groups,
// "alpha" (WHITE, two ranges) and "beta" (RED, one range), are made by the
// start-up script, which also opens the command log: every click in the
// list runs a GROUP command as a command of the window, and the log shows
// it.  What the list shows is read from the picture of its cell area
// through the glyphs of the window font.
//
// - A click in the hide column of a summary line hides the whole group
//   (GROUP.HIDE with the quoted name): the hide column then carries a check
//   mark on the summary and on both members, and on no line of "beta".
// - A click in the enable column of a member line disables the entries
//   of that member's range (GROUP.DISABLE with the range): the member line
//   loses its check mark and turns grey, the other member stays as it was.
// - A double click in the colour column of the WHITE group makes it NONE
//   (GROUP.COLOR with the quoted name and NONE): the colour column of its
//   lines empties, "beta" stays RED.
// - The marker cell at the left of each line shows the group's colour.
// - A trace list of the ticker program's recording on the built-in
//   simulator (tests/program/fixtures/ticker/) marks the rows of the
//   fetches of its idle loop, which a RED group holds, with a red cell
//   after the record number, and the rows of other addresses without.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/timing_expect.h"
#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

constexpr int kColumns = 100;
constexpr int kLines = 12;
const std::string kTitle = "B::GROUP.List";

class GroupListProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "ChDir " << dir_ << "\n"
           << "LOG.OPEN " << dir_ << "/run.log\n"
           << "SYStem.Up\n"
           << "GROUP.Create \"alpha\" 0x1000--0x10ff 0x2000--0x20ff /WHITE\n"
           << "GROUP.Create \"beta\" 0x3000--0x30ff /RED\n"
           << "WinPOS 0. 14. " << kColumns << ". " << kLines << ".\n"
           << kTitle.substr(3) << "\n";
    return ScriptArguments(script.str());
  }

  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(WindowNamed(kTitle, 60s)) << program_.Stop();
    window_ = WindowId(kTitle);
    ASSERT_NE(window_, 0u);
    glyphs_ = ListFontGlyphs();
    ASSERT_FALSE(glyphs_.masks.empty());
    area_ = WaitForWholeCellArea(window_, glyphs_);
    ASSERT_NE(area_, 0u) << "no cell area of the group list";
  }


  // Where the list's parts are: the header's column starts and the lines
  // of the entries, found by their texts.
  struct Layout {
    int enable = -1, hide = -1, merge = -1, colour = -1;  // first cell of each field
    int alpha = -1, alpha1 = -1, alpha2 = -1, beta = -1, beta1 = -1, other = -1;
    bool Complete() const {
      return enable >= 0 && hide > enable && merge > hide && colour > merge && alpha >= 0 && alpha1 > alpha &&
             alpha2 > alpha && beta > alpha && beta1 > beta && other > beta1;
    }
  };
  static Layout Find(const std::vector<std::string>& text) {
    Layout l;
    if (text.empty()) return l;
    const std::string& header = text[0];
    // The header's frame lines may hide the odd glyph: the first letters
    // of each title find it.
    auto column = [&](const char* title) {
      const std::size_t at = header.find(title);
      return at == std::string::npos ? -1 : static_cast<int>(at);
    };
    l.enable = column("enabl");
    l.hide = column("hide");
    l.merge = column("merg");
    l.colour = column("colo");
    for (std::size_t i = 1; i < text.size(); ++i) {
      const std::string& t = text[i];
      const int line = static_cast<int>(i);
      if (t.find("\"alpha\"") != std::string::npos) l.alpha = line;
      else if (t.find("\"beta\"") != std::string::npos) l.beta = line;
      else if (t.find("other") != std::string::npos) l.other = line;
      else if (std::regex_search(t, std::regex("0*1000--0*10[fF][fF]"))) l.alpha1 = line;
      else if (std::regex_search(t, std::regex("0*2000--0*20[fF][fF]"))) l.alpha2 = line;
      else if (std::regex_search(t, std::regex("0*3000--0*30[fF][fF]"))) l.beta1 = line;
    }
    return l;
  }

  // Looks at the list until the check of its text holds (30 s at most);
  // the text last seen.
  std::vector<std::string> WaitForText(const std::function<bool(const std::vector<std::string>&)>& check) {
    return WaitForCellText(area_, glyphs_, check);
  }

  // Whether a six-cell flag field of a line carries ink (the check mark).
  static bool Marked(const std::vector<std::string>& text, int line, int field) {
    if (line < 0 || line >= static_cast<int>(text.size())) return false;
    const std::string& t = text[static_cast<std::size_t>(line)];
    for (int c = field; c < field + 6 && c < static_cast<int>(t.size()); ++c)
      if (t[static_cast<std::size_t>(c)] != ' ') return true;
    return false;
  }
  // The word in the colour field of a line.
  static std::string ColourWord(const std::vector<std::string>& text, int line, int field) {
    if (line < 0 || line >= static_cast<int>(text.size())) return "";
    const std::string& t = text[static_cast<std::size_t>(line)];
    if (field >= static_cast<int>(t.size())) return "";
    std::smatch m;
    const std::string rest = t.substr(static_cast<std::size_t>(field), 6);
    static const std::regex word("[A-Z]+");
    return std::regex_search(rest, m, word) ? m.str() : "";
  }

  // The two colours of the cells of a line from `from` to `to`: the paper
  // (the most common colour) and the ink (the most common other colour).
  std::pair<unsigned long, unsigned long> Colours(int line, int from, int to) {
    const Image image = Capture(area_, from * glyphs_.cellWidth, line * glyphs_.cellHeight,
                                (to - from) * glyphs_.cellWidth, glyphs_.cellHeight);
    std::map<unsigned long, int> counts;
    for (const unsigned long p : image.pixels) ++counts[p];
    std::vector<std::pair<int, unsigned long>> byCount;
    for (const auto& [p, n] : counts) byCount.emplace_back(n, p);
    std::sort(byCount.rbegin(), byCount.rend());
    if (byCount.size() < 2) return {byCount.empty() ? 0 : byCount[0].second, 0};
    return {byCount[0].second, byCount[1].second};
  }

  // The colours of the pixels of a cell of the list, by how many pixels
  // have them.
  std::map<unsigned long, int> CellColours(int column, int line) {
    const Image image = Capture(area_, column * glyphs_.cellWidth, line * glyphs_.cellHeight, glyphs_.cellWidth,
                                glyphs_.cellHeight);
    std::map<unsigned long, int> counts;
    for (const unsigned long p : image.pixels) ++counts[p];
    return counts;
  }
  static std::string Describe(const std::map<unsigned long, int>& colours) {
    std::ostringstream out;
    for (const auto& [p, n] : colours) out << " " << std::hex << p << std::dec << " x" << n;
    return out.str();
  }
  // Whether a cell shows a colour of the group colour table: some pixels
  // in exactly that colour (the marker's ink).
  bool Shows(int column, int line, unsigned long rgb) {
    const std::map<unsigned long, int> colours = CellColours(column, line);
    return colours.count(rgb) && colours.at(rgb) >= 2;
  }

  // Clicks (count 1 or 2) in the middle of a cell of the list.
  void ClickCell(int column, int line, int count = 1) {
    const Geometry g = WindowGeometry(area_);
    const std::string x = std::to_string(g.x + column * glyphs_.cellWidth + glyphs_.cellWidth / 2);
    const std::string y = std::to_string(g.y + line * glyphs_.cellHeight + glyphs_.cellHeight / 2);
    ASSERT_TRUE(Xdotool({"mousemove", x, y}));
    ASSERT_TRUE(Xdotool({"click", "--repeat", std::to_string(count), "--delay", "80", "1"}));
  }

  std::vector<std::string> Log() const { return LinesOfLog(dir_ + "/run.log"); }
  // Waits for a logged line that matches the pattern (case ignored; 30 s
  // at most, or the timeout); empty when none came.
  std::string Logged(const std::string& pattern, std::chrono::milliseconds timeout = 30s) const {
    return WaitForLogLine(dir_ + "/run.log", pattern, 0, timeout);
  }

  unsigned long window_ = 0, area_ = 0;
  Glyphs glyphs_;
};

TEST_F(GroupListProgramTest, ClicksInTheColumnsRunTheGroupCommands) {
  Layout at;
  std::vector<std::string> text = WaitForText([&](const std::vector<std::string>& t) {
    at = Find(t);
    return at.Complete();
  });
  ASSERT_TRUE(at.Complete()) << Joined(text);
  Screenshot("x11_grouplist_made.png");
  // The titles of the fixed flag columns fit their fields whole.
  for (const char* title : {"enable", "hide", "merge", "color"})
    EXPECT_NE(text[0].find(title), std::string::npos) << "the header lacks " << title << ":\n" << text[0];
  // Every entry is enabled and shown; the colours stand on their lines.
  for (const int line : {at.alpha, at.alpha1, at.alpha2, at.beta, at.beta1, at.other}) {
    EXPECT_TRUE(Marked(text, line, at.enable)) << "line " << line << ":\n" << Joined(text);
    EXPECT_FALSE(Marked(text, line, at.hide)) << "line " << line << ":\n" << Joined(text);
    EXPECT_FALSE(Marked(text, line, at.merge)) << "line " << line << ":\n" << Joined(text);
  }
  for (const int line : {at.alpha, at.alpha1, at.alpha2}) EXPECT_EQ(ColourWord(text, line, at.colour), "WHITE");
  for (const int line : {at.beta, at.beta1}) EXPECT_EQ(ColourWord(text, line, at.colour), "RED");
  EXPECT_EQ(ColourWord(text, at.other, at.colour), "");
  // The marker cells at the left: the group colours, WHITE and RED.
  constexpr unsigned long kWhite = 0xFFFFFF, kRed = 0xFF0000;
  for (const int line : {at.alpha, at.alpha1, at.alpha2})
    EXPECT_TRUE(Shows(0, line, kWhite)) << "marker of line " << line << ":" << Describe(CellColours(0, line));
  for (const int line : {at.beta, at.beta1})
    EXPECT_TRUE(Shows(0, line, kRed)) << "marker of line " << line << ":" << Describe(CellColours(0, line));
  const auto enabledLook = Colours(at.alpha2, 3, at.enable);
  EXPECT_EQ(Colours(at.alpha1, 3, at.enable), enabledLook);

  // Hide on the summary line: the whole group.
  ASSERT_NO_FATAL_FAILURE(ClickCell(at.hide + 3, at.alpha));
  EXPECT_NE(Logged(R"(GROUP\.HIDE\s+"alpha"\s*$)"), "") << Joined(Log());
  text = WaitForText([&](const std::vector<std::string>& t) {
    return Marked(t, at.alpha, at.hide) && Marked(t, at.alpha1, at.hide) && Marked(t, at.alpha2, at.hide);
  });
  for (const int line : {at.alpha, at.alpha1, at.alpha2})
    EXPECT_TRUE(Marked(text, line, at.hide)) << "line " << line << ":\n" << Joined(text);
  for (const int line : {at.beta, at.beta1, at.other})
    EXPECT_FALSE(Marked(text, line, at.hide)) << "line " << line << ":\n" << Joined(text);
  Screenshot("x11_grouplist_hidden.png");

  // Enable on the second member line: that range only.  A machine under
  // load may bring this click within the double click's time of the one
  // before, which makes it a double click: it is given again while nothing ran.
  const std::string disableCommand = R"(GROUP\.DISABLE\s+\S*0*2000--\S*0*20FF\s*$)";
  for (int attempt = 0; attempt < 3 && Logged(disableCommand, 0s).empty(); ++attempt) {
    ASSERT_NO_FATAL_FAILURE(ClickCell(at.enable + 3, at.alpha2));
    Logged(disableCommand, 5s);
  }
  EXPECT_NE(Logged(disableCommand), "") << Joined(Log());
  text = WaitForText([&](const std::vector<std::string>& t) { return !Marked(t, at.alpha2, at.enable); });
  EXPECT_FALSE(Marked(text, at.alpha2, at.enable)) << Joined(text);
  for (const int line : {at.alpha1, at.beta, at.beta1, at.other})
    EXPECT_TRUE(Marked(text, line, at.enable)) << "line " << line << ":\n" << Joined(text);
  // The summary of members that differ still shows its mark.
  EXPECT_TRUE(Marked(text, at.alpha, at.enable)) << Joined(text);
  // The disabled line is drawn in other colours than the enabled member.
  const auto disabledLook = Colours(at.alpha2, 3, at.enable);
  EXPECT_NE(disabledLook, enabledLook);
  EXPECT_EQ(Colours(at.alpha1, 3, at.enable), enabledLook);
  EXPECT_GT(Luminance(disabledLook.second), Luminance(enabledLook.second) + 40)
      << std::hex << "ink " << disabledLook.second << " on " << disabledLook.first << ", enabled ink "
      << enabledLook.second << " on " << enabledLook.first;
  Screenshot("x11_grouplist_disabled.png");

  // A double click on WHITE: the next colour, NONE.
  // A machine under load may stretch the two clicks beyond the double
  // click's time: the double click is given again while nothing ran.
  const std::string colourCommand = R"(GROUP\.COLOR\s+"alpha"\s+\w+\s*$)";
  for (int attempt = 0; attempt < 3 && Logged(colourCommand, 0s).empty(); ++attempt) {
    ASSERT_NO_FATAL_FAILURE(ClickCell(at.colour + 2, at.alpha, 2));
    Logged(colourCommand, 5s);
  }
  EXPECT_NE(Logged(R"(GROUP\.COLOR\s+"alpha"\s+NONE\s*$)"), "") << Joined(Log());
  text = WaitForText([&](const std::vector<std::string>& t) { return ColourWord(t, at.alpha, at.colour).empty(); });
  for (const int line : {at.alpha, at.alpha1, at.alpha2})
    EXPECT_EQ(ColourWord(text, line, at.colour), "") << "line " << line << ":\n" << Joined(text);
  for (const int line : {at.beta, at.beta1})
    EXPECT_EQ(ColourWord(text, line, at.colour), "RED") << "line " << line << ":\n" << Joined(text);
  // Colour NONE: a blank marker cell.
  for (const int line : {at.alpha, at.alpha1, at.alpha2})
    EXPECT_EQ(CellColours(0, line).size(), 1u) << "marker of line " << line << ":" << Describe(CellColours(0, line));
  EXPECT_TRUE(Shows(0, at.beta, kRed)) << Describe(CellColours(0, at.beta));
  Screenshot("x11_grouplist_colour.png");
}

// ---- The group colour in a trace list -------------------------------------------------------------

// Records of the timer interrupt's handler amid those of the idle loop.
const std::string kTraceTitle = "B::Trace.List (805.)--(830.) Address CYcle Data";

class GroupColourTraceProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    // The idle loop's branch at 0x4C.
    return ScriptArguments(timingexpect::PrintedTickerScript(dir_) + "GROUP.Create \"idle\" 0x40--0x4f /RED\n" +
                           timingexpect::WinPos(14, kColumns, kLines) + kTraceTitle.substr(3) + "\n");
  }
};

TEST_F(GroupColourTraceProgramTest, RowsOfAGroupsAddressesCarryItsColour) {
  ASSERT_TRUE(WindowNamed(kTraceTitle, 90s)) << program_.Stop();
  const unsigned long list = WindowId(kTraceTitle);
  std::string chars;
  for (char c = '!'; c <= '~'; ++c) chars.push_back(c);
  const Glyphs glyphs = FontGlyphs("kvn-lsys-16", chars);
  ASSERT_FALSE(glyphs.masks.empty());
  // The cell area: the largest window of whole cells.
  unsigned long area = 0;
  for (int i = 0; i < 300 && !area; ++i) {
    long best = 0;
    for (const unsigned long w : Descendants(list)) {
      const Geometry g = WindowGeometry(w);
      if (g.width % glyphs.cellWidth || g.height % glyphs.cellHeight) continue;
      if (static_cast<long>(g.width) * g.height > best) best = static_cast<long>(g.width) * g.height, area = w;
    }
    if (!area) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(area, 0u);
  // Rows of the idle loop and rows of other addresses, each with the cells
  // behind its record number: the one after the number carries the colour.
  static const std::regex row(R"(^\s*([+-]\d+))");
  std::vector<std::string> text;
  std::vector<std::pair<int, int>> inGroup, outside;  // line, column after the number
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  do {
    inGroup.clear();
    outside.clear();
    text = TextOfCells(Capture(area), glyphs);
    for (std::size_t l = 0; l < text.size(); ++l) {
      std::smatch m;
      if (!std::regex_search(text[l], m, row)) continue;
      const int after = static_cast<int>(m.position(1) + m.length(1));
      if (text[l].find(":0000004C") != std::string::npos)
        inGroup.emplace_back(static_cast<int>(l), after);
      else if (text[l].find(":0000") != std::string::npos || text[l].find("D:") != std::string::npos)
        outside.emplace_back(static_cast<int>(l), after);
    }
    if (!inGroup.empty() && !outside.empty()) break;
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < deadline);
  Screenshot("x11_grouplist_trace.png");
  std::string all;
  for (const std::string& t : text) all += t + "\n";
  ASSERT_FALSE(inGroup.empty()) << all;
  ASSERT_FALSE(outside.empty()) << all;
  auto red = [&](int line, int column) {
    const Image image = Capture(area, column * glyphs.cellWidth, line * glyphs.cellHeight, glyphs.cellWidth,
                                glyphs.cellHeight);
    return std::count(image.pixels.begin(), image.pixels.end(), 0xFF0000ul) >= 2;
  };
  for (const auto& [line, column] : inGroup) EXPECT_TRUE(red(line, column)) << "line " << line << ":\n" << all;
  for (const auto& [line, column] : outside) EXPECT_FALSE(red(line, column)) << "line " << line << ":\n" << all;
}

}  // namespace
