// The icon editor in the real program on X (Xvfb, no window manager): the
// start-up script opens BITMAPEDIT on a menu file; a number typed into the
// editor's number field loads that icon, and the editor's cells show every
// pixel of it in the colour of its letter.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

class BitmapEditProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    // Icon 2: its top eight rows red ("R", standard colour 73), the others
    // blue ("B", 76) up to a green last column ("G", 74).
    std::ofstream menu(dir_ + "/icons.men");
    menu << "MENU\n(\n  MENUITEM \"[rr,gg]One\" \"A\"\n  MENUITEM \"[";
    for (int r = 0; r < 16; ++r) menu << (r < 8 ? "16R" : "15BG") << (r < 15 ? "," : "");
    menu << "]Two\" \"B\"\n)\n";
    menu.close();
    std::ostringstream script;
    script << "WinPOS 0. 0. 66. 26.\nBITMAPEDIT " << dir_ << "/icons.men\n";
    return ScriptArguments(script.str());
  }
};

// The colour most pixels of a cell have.
unsigned long CellColour(const ProgramDisplayTest::Image& image, int cellWidth, int cellHeight, int column, int line) {
  std::map<unsigned long, int> count;
  for (int y = line * cellHeight; y < (line + 1) * cellHeight && y < image.height; ++y)
    for (int x = column * cellWidth; x < (column + 1) * cellWidth && x < image.width; ++x) ++count[image.At(x, y)];
  unsigned long best = 0;
  int most = -1;
  for (const auto& [pixel, n] : count)
    if (n > most) best = pixel, most = n;
  return best;
}

TEST_F(BitmapEditProgramTest, TypedNumberLoadsTheIconAndItsPixelsShowInTheirColours) {
  ASSERT_TRUE(WindowNamed("BITMAPEDIT", 60s)) << ::testing::PrintToString(Titles(std::regex(".*"))) << program_.Stop();
  const unsigned long editor = WindowId("BITMAPEDIT");
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_GT(glyphs.cellWidth, 0);
  const unsigned long area = WaitForWholeCellArea(editor, glyphs);
  ASSERT_NE(area, 0u);
  // The number field: on the second row of the controls, the one control
  // made of a text part and a list button.
  const Geometry g = WindowGeometry(editor);
  const Geometry cells = WindowGeometry(area);
  unsigned long field = 0;
  for (const unsigned long w : Descendants(editor)) {
    const Geometry d = WindowGeometry(w);
    const std::vector<unsigned long> parts = Descendants(w);
    if (d.y - g.y > glyphs.cellHeight && d.y < cells.y && d.y - g.y < 3 * glyphs.cellHeight && parts.size() == 2)
      field = parts.front();
  }
  ASSERT_NE(field, 0u) << "no number field";
  const Geometry f = WindowGeometry(field);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(f.x + f.width / 3), std::to_string(f.y + f.height / 2), "click", "1"}));
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "2."}));
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  // Pixel (c, r) of the icon: its letter at cell column 3 + 2c, line r + 1;
  // the palette shows "R" on line 2, "G" on line 4 and "B" on line 6 at column 37.
  Image image;
  unsigned long red = 0, green = 0, blue = 0;
  bool shown = false;
  for (auto end = std::chrono::steady_clock::now() + 30s; !shown && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(100ms);
    image = Capture(area);
    red = CellColour(image, glyphs.cellWidth, glyphs.cellHeight, 37, 2);
    green = CellColour(image, glyphs.cellWidth, glyphs.cellHeight, 37, 4);
    blue = CellColour(image, glyphs.cellWidth, glyphs.cellHeight, 37, 6);
    shown = CellColour(image, glyphs.cellWidth, glyphs.cellHeight, 3, 1) == red &&
            CellColour(image, glyphs.cellWidth, glyphs.cellHeight, 3, 16) == blue;
  }
  Screenshot("x11_bitmapedit_icon.png");
  ASSERT_TRUE(shown) << "icon 2 not shown";
  EXPECT_NE(red, blue);
  EXPECT_NE(red, green);
  EXPECT_GT(red >> 16 & 0xFF, 0x80u);
  EXPECT_LT(red & 0xFF, 0x40u);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      const unsigned long want = r < 8 ? red : c == 15 ? green : blue;
      EXPECT_EQ(CellColour(image, glyphs.cellWidth, glyphs.cellHeight, 3 + 2 * c, r + 1), want) << c << " " << r;
      EXPECT_EQ(CellColour(image, glyphs.cellWidth, glyphs.cellHeight, 2 + 2 * c, r + 1), want) << c << " " << r;
    }
}

}  // namespace
