// The dump window of a start-up script in the real program on X (Xvfb, no
// window manager): its rows as the cells show them, read through the
// glyphs of the list font.  kvnview-win shows the same cells under wine
// (tests/win32/dumprows_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/dump_rows.h"
#include "tests/x11/program_display.h"

#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

class DumpRowsProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override { return ScriptArguments(dumprows::kScript); }
};

bool ShowsCells(const std::vector<std::string>& lines) {
  for (const dumprows::Cells& c : dumprows::kCells) {
    const std::string want = c.text;
    if (static_cast<int>(lines.size()) <= c.line) return false;
    const std::string& line = lines[static_cast<std::size_t>(c.line)];
    if (line.size() < c.column + want.size() || line.compare(c.column, want.size(), want) != 0) return false;
  }
  return true;
}

TEST_F(DumpRowsProgramTest, TheScriptsDumpWindowShowsItsRowsInTheirCells) {
  ASSERT_TRUE(WindowNamed(dumprows::kTitle, 60s)) << program_.Stop();
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_GT(glyphs.cellWidth, 0);
  const unsigned long area = WaitForWholeCellArea(WindowId(dumprows::kTitle), glyphs);
  ASSERT_NE(area, 0u);
  const std::vector<std::string> text = WaitForCellText(area, glyphs, &ShowsCells);
  Screenshot("x11_dump_rows.png");
  EXPECT_TRUE(ShowsCells(text)) << Joined(text);
}

}  // namespace
