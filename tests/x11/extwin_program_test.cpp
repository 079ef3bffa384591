// A window of an RTOS extension in the real program on X (Xvfb, no window
// manager), started with the shipped configuration (the built-in
// simulator).  The start-up script loads the extension of
// tests/rtos/fixtures/extcmd (EXTension.CONFIG), whose routines run in the
// program's own PowerPC simulator with its own service traps, and opens
// its table window with EXTension.TASKS.  Read from the picture of the
// window's cells:
//
// - the header "object" and "state" and the line "kernel" "running", each
//   column ended by the column separator, a vertical line in the cell
//   behind the column's width, in the header as in the line;
// - in front of "kernel" the closed tree toggle, a 2-cell box showing '+';
//   a click on it opens it: the box shows '-' and the line of the task
//   "idle" "ready" appears below;
// - after EXTension.RESet typed in the command line the window stays open
//   and shows its invalid mark: the text is gone and every cell of its
//   lines looks the same.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

const std::string kTitle = "B::EXTension.TASKS";
// The first column: "object" padded to 15 cells, then the separator.
constexpr int kSeparatorColumn = 15;

class ExtWindowProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "ChDir " << dir_ << "\n"
           << "SYStem.Up\n"
           << "EXTension.CONFIG " << KVN_SOURCE_DIR << "/tests/rtos/fixtures/extcmd.kvn\n"
           << "WinPOS 0. 14. 40. 6.\n"
           << kTitle.substr(3) << "\n";
    return ScriptArguments(script.str());
  }

  // The pixels of one cell of a picture of cells.
  static std::vector<unsigned long> Cell(const Image& image, int cw, int ch, int column, int line) {
    std::vector<unsigned long> pixels;
    for (int y = line * ch; y < (line + 1) * ch && y < image.height; ++y)
      for (int x = column * cw; x < (column + 1) * cw && x < image.width; ++x) pixels.push_back(image.At(x, y));
    return pixels;
  }
  // The colour most pixels of a cell have (its background) and the other
  // colour most of the rest have (its ink; the background when none).
  static std::pair<unsigned long, unsigned long> Colours(const std::vector<unsigned long>& cell) {
    std::map<unsigned long, int> count;
    for (const unsigned long p : cell) ++count[p];
    unsigned long back = 0, ink = 0;
    int most = -1, next = -1;
    for (const auto& [p, n] : count)
      if (n > most) back = p, most = n;
    ink = back;
    for (const auto& [p, n] : count)
      if (p != back && n > next) ink = p, next = n;
    return {back, ink};
  }
  // Whether a cell holds a vertical line: one pixel column with ink on at
  // least three quarters of its rows.
  static bool VerticalLine(const Image& image, int cw, int ch, int column, int line) {
    const std::vector<unsigned long> cell = Cell(image, cw, ch, column, line);
    const unsigned long back = Colours(cell).first;
    for (int x = 0; x < cw; ++x) {
      int ink = 0;
      for (int y = 0; y < ch; ++y) ink += cell[static_cast<std::size_t>(y * cw + x)] != back ? 1 : 0;
      if (4 * ink >= 3 * ch) return true;
    }
    return false;
  }
  static int LineWith(const std::vector<std::string>& text, const std::string& what) {
    for (std::size_t l = 0; l < text.size(); ++l)
      if (text[l].find(what) != std::string::npos) return static_cast<int>(l);
    return -1;
  }
};

TEST_F(ExtWindowProgramTest, TheTableShowsItsToggleAndSeparatorsAndAResetMarksItInvalid) {
  ASSERT_TRUE(WindowNamed(kTitle, 60s)) << program_.Stop();
  const unsigned long window = WindowId(kTitle);
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());
  const unsigned long area = WaitForWholeCellArea(window, glyphs);
  ASSERT_NE(area, 0u) << "no cell area of the extension's window";
  const int cw = glyphs.cellWidth, ch = glyphs.cellHeight;

  std::vector<std::string> text = WaitForCellText(area, glyphs, [](const std::vector<std::string>& t) {
    return LineWith(t, "kernel") >= 0 && LineWith(t, "object") >= 0;
  });
  Screenshot("x11_extension_table.png");
  const int header = LineWith(text, "object"), kernel = LineWith(text, "kernel");
  ASSERT_GE(header, 0) << Joined(text);
  ASSERT_GT(kernel, header) << Joined(text);
  // The text and its place: the header's columns, the line behind the
  // 2-cell toggle, the second column behind the separator.
  EXPECT_EQ(text[static_cast<std::size_t>(header)].find("object"), 0u) << Joined(text);
  EXPECT_EQ(text[static_cast<std::size_t>(header)].find("state"), std::size_t{kSeparatorColumn + 1}) << Joined(text);
  EXPECT_EQ(text[static_cast<std::size_t>(kernel)].find("kernel"), 2u) << Joined(text);
  EXPECT_EQ(text[static_cast<std::size_t>(kernel)].find("running"), std::size_t{kSeparatorColumn + 1})
      << Joined(text);
  EXPECT_EQ(LineWith(text, "idle"), -1) << Joined(text);

  Image before = Capture(area);
  // The separators: a vertical line in the cell behind each column, in the
  // header and in the line; none in the padding in front of it.
  for (const int line : {header, kernel}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(VerticalLine(before, cw, ch, kSeparatorColumn, line));
    EXPECT_TRUE(VerticalLine(before, cw, ch, kSeparatorColumn + 1 + 9, line));
    EXPECT_FALSE(VerticalLine(before, cw, ch, kSeparatorColumn - 1, line));
  }
  // The colours on the window's background: the text and the closed
  // toggle in front of "kernel" (a '+' box of 2 cells) in dark ink, the
  // separator as a grey line; the padding in front of it has no ink.
  const auto blank = Colours(Cell(before, cw, ch, kSeparatorColumn - 1, kernel));
  EXPECT_EQ(blank.first, blank.second);
  const auto letter = Colours(Cell(before, cw, ch, 2, kernel));
  const auto box = Colours(Cell(before, cw, ch, 0, kernel));
  const auto separator = Colours(Cell(before, cw, ch, kSeparatorColumn, kernel));
  for (const auto& colours : {letter, box, separator}) EXPECT_EQ(colours.first, blank.first);
  EXPECT_LT(Luminance(letter.second), 60);
  EXPECT_EQ(box.second, letter.second);
  EXPECT_NE(separator.second, letter.second);
  EXPECT_GT(Luminance(separator.second), 60);
  EXPECT_LT(Luminance(separator.second), Luminance(blank.first));
  EXPECT_EQ(text[static_cast<std::size_t>(kernel)].substr(0, 1), "+") << Joined(text);
  const std::vector<unsigned long> closed = Cell(before, cw, ch, 0, kernel);
  EXPECT_NE(closed, Cell(before, cw, ch, 1, kernel));

  // A click on the box opens it.
  const Geometry g = WindowGeometry(area);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + cw / 2), std::to_string(g.y + kernel * ch + ch / 2),
                       "click", "1"}));
  text = WaitForCellText(area, glyphs, [](const std::vector<std::string>& t) { return LineWith(t, "idle") >= 0; });
  const int idle = LineWith(text, "idle");
  ASSERT_EQ(idle, kernel + 1) << Joined(text);
  EXPECT_EQ(text[static_cast<std::size_t>(idle)].find("ready"), std::size_t{kSeparatorColumn + 1}) << Joined(text);
  const Image opened = Capture(area);
  EXPECT_NE(Cell(opened, cw, ch, 0, kernel), closed);
  EXPECT_EQ(text[static_cast<std::size_t>(kernel)].substr(0, 1), "-") << Joined(text);
  EXPECT_EQ(text[static_cast<std::size_t>(kernel)].find("kernel"), 2u) << Joined(text);
  EXPECT_TRUE(VerticalLine(opened, cw, ch, kSeparatorColumn, idle));
  Screenshot("x11_extension_table_open.png");

  // Unloaded, the extension's window stays and shows its invalid mark.
  PointAtCommandArea();
  TypeLine("EXTension.RESet");
  const std::vector<unsigned long> blankBefore = Cell(opened, cw, ch, kSeparatorColumn - 1, kernel);
  bool marked = false;
  Image after;
  for (int i = 0; i < 100 && !marked; ++i) {
    if (i) std::this_thread::sleep_for(100ms);
    after = Capture(area);
    const std::vector<unsigned long> first = Cell(after, cw, ch, 2, kernel);
    marked = first != Cell(opened, cw, ch, 2, kernel);
    for (const int line : {kernel, idle})
      for (int column = 0; column < kSeparatorColumn + 10 && marked; ++column)
        marked = Cell(after, cw, ch, column, line) == first;
  }
  Screenshot("x11_extension_table_invalid.png");
  EXPECT_TRUE(marked) << Joined(TextOfCells(after, glyphs));
  EXPECT_NE(Cell(after, cw, ch, kSeparatorColumn - 1, kernel), blankBefore);
  EXPECT_EQ(LineWith(TextOfCells(after, glyphs), "kernel"), -1) << Joined(TextOfCells(after, glyphs));
  EXPECT_TRUE(WindowNamed(kTitle, 1s));
}

}  // namespace
