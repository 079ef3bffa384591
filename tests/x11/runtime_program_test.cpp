// The RunTime window of the real program on X (Xvfb, no window manager):
// after SYStem.Up on the built-in simulator, "RunTime" opens the window;
// read from the picture of its cells through the glyphs of the list font,
// it shows the heading of the points over the cells and the four labels of
// the lines, each line with its cells (a time, or "-" while a point is not
// known), one cell for each later point.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

const std::string kTitle = "B::RunTime";

// The header attribute frames its cells with a line at the bottom, which
// the glyph reader sees in blank cells as "_": read as blanks here.
std::vector<std::string> Unframed(std::vector<std::string> lines) {
  for (std::string& line : lines)
    for (char& c : line)
      if (c == '_') c = ' ';
  return lines;
}

class RunTimeProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    return ScriptArguments("SYStem.Up\nWinPOS 0. 14. 60. 6.\nRunTime\n");
  }
};

TEST_F(RunTimeProgramTest, TheWindowShowsTheHeadingTheLabelsAndTheirCells) {
  ASSERT_TRUE(WindowNamed(kTitle, 60s)) << program_.Stop();
  const unsigned long window = WindowId(kTitle);
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());
  const unsigned long area = WaitForWholeCellArea(window, glyphs);
  ASSERT_NE(area, 0u);
  const char* labels[] = {"zero", "ref A", "ref B", "laststart"};
  const std::vector<std::string> text = Unframed(WaitForCellText(area, glyphs, [&](const std::vector<std::string>& framed) {
    const std::vector<std::string> lines = Unframed(framed);
    std::size_t found = 0;
    bool heading = false;
    for (const std::string& line : lines) {
      heading = heading || line.find("ref A       ref B       laststart   actual") != std::string::npos;
      if (found < 4 && line.rfind(labels[found], 0) == 0) ++found;
    }
    return heading && found == 4;
  }));
  Screenshot("x11_runtime_window.png");
  // The heading starts in the column after the labels and their separator.
  int row = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t at = text[i].find("ref A       ref B");
    if (at != std::string::npos) {
      EXPECT_EQ(at, 10u) << Joined(text);
      row = static_cast<int>(i);
      break;
    }
  }
  ASSERT_GE(row, 0) << Joined(text);
  // The four lines below it: the label, then 4, 3, 2 and 1 cells.
  static const std::regex cell(R"((-|[0-9.]+ ?[mnu]?s))");
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(labels[r]);
    ASSERT_LT(static_cast<std::size_t>(row + 1 + r), text.size()) << Joined(text);
    const std::string& line = text[static_cast<std::size_t>(row + 1 + r)];
    EXPECT_EQ(line.rfind(labels[r], 0), 0u) << Joined(text);
    const std::string cells = line.size() > 10 ? line.substr(10) : std::string();
    const auto n = std::distance(std::sregex_iterator(cells.begin(), cells.end(), cell), std::sregex_iterator());
    EXPECT_EQ(n, 4 - r) << Joined(text);
  }
}

}  // namespace
