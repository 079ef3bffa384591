// A tree list window on a real X server: "FLAG.ListModule" over a loaded
// program shows each module with a closed tree box in front of its name;
// a click on the box opens it, the module's functions follow indented with
// boxes of their own, and the module's box shows the open form.  The cells
// sent to the display carry the box characters and attribute at the place
// of the tree prefix, and the pixels drawn for them are the box in its
// colour, distinct from the label's text.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/uiint.h"
#include "emu/emumsg.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "views/loadrows.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

constexpr std::uint32_t kMarkerAttribute = 0x56;

class TreeListDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped()) return;
    LOAD_RegisterCommands();
    SYM_Init();
  }
  void TearDown() override {
    SYM_Init();
    DebuggerDisplayTest::TearDown();
  }
  // Draws, decodes what was sent so far and plays it to the back end.
  void Show(const std::string& name) {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) {
      decoder_.Apply(requests[sent_].stream);
      ASSERT_TRUE(player_.Send(requests[sent_].stream));
    }
    ASSERT_TRUE(decoder_.Errors().empty()) << decoder_.Errors().front();
    std::this_thread::sleep_for(300ms);
    Screenshot(name);
  }
  // The line and column of an entry's label in the window; line -1 when
  // not shown.
  std::pair<int, int> Place(int window, const std::string& label, int from = 0) const {
    for (int line = from; line < 50; ++line) {
      const std::string row = decoder_.RowText(window, line);
      // Behind the tree box, whose second cell is the box's right half.
      const std::size_t at = row.find("\x27" + label + " ");
      if (at != std::string::npos) return {line, static_cast<int>(at) + 1};
    }
    return {-1, -1};
  }
  std::uint32_t Cell(int window, int column, int line) const { return decoder_.Cell(window, column, line); }

  ScreenDecoder decoder_;
  std::size_t sent_ = 0;
};

// The pixels of one cell of a pane.
std::vector<unsigned long> CellPixels(Display* d, unsigned long pane, int column, int line, int width, int height) {
  std::vector<unsigned long> pixels;
  XImage* image = XGetImage(d, pane, column * width, line * height, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

// The colours of a run of cells: the most frequent one (the paper) and the
// most frequent other one (the ink).
std::pair<unsigned long, unsigned long> Colours(const std::vector<unsigned long>& pixels) {
  std::map<unsigned long, int> count;
  for (unsigned long p : pixels) ++count[p];
  std::vector<std::pair<int, unsigned long>> byCount;
  for (const auto& [pixel, n] : count) byCount.emplace_back(n, pixel);
  std::sort(byCount.rbegin(), byCount.rend());
  if (byCount.empty()) return {0, 0};
  return {byCount[0].second, byCount.size() > 1 ? byCount[1].second : byCount[0].second};
}

TEST_F(TreeListDisplayTest, ModulesOpenOnAClickOfTheirTreeBox) {
  const std::string program = std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/dwarf/d3o0.elf";
  ASSERT_EQ(CBF_Execute(("B::Data.LOAD.Elf " + program).c_str()), 1);
  // The FLAG commands are offered with FLAG memory; the memory image then
  // answers the window's reads (it holds no marks).
  EMU_SelectMessageEntry(0x40);
  WIN_PendingDefinition().width = 90;
  WIN_PendingDefinition().height = 16;
  const int opened = CBF_Execute("B::FLAG.ListModule");
  EMU_SelectMessageEntry(0);
  ASSERT_EQ(opened, 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Show("x11_tree_list_closed.png");

  // Each module: two blank cells, the closed box ("+" and the box's right
  // half) in the marker attribute, then the name in the plain attribute.
  const auto [line, column] = Place(w->number, "prog");
  ASSERT_GE(line, 0) << decoder_.RowText(w->number, 0) << "\n" << decoder_.RowText(w->number, 1) << "\n"
                     << decoder_.RowText(w->number, 2) << "\n" << decoder_.RowText(w->number, 3);
  ASSERT_GE(column, 4);
  EXPECT_EQ(Cell(w->number, column - 2, line) & 0xFFFF, (kMarkerAttribute << 8) | 0x2B);
  EXPECT_EQ(Cell(w->number, column - 1, line) & 0xFFFF, (kMarkerAttribute << 8) | 0x27);
  EXPECT_EQ(Cell(w->number, column - 3, line) & 0xFF, static_cast<std::uint32_t>(' '));
  EXPECT_EQ(Cell(w->number, column - 5, line) & 0xFF, 0x10u);  // the separator of the address column
  EXPECT_EQ((Cell(w->number, column, line) >> 8) & 0xFF, 0u);
  EXPECT_EQ(Place(w->number, "scale").first, -1);

  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  const int cw = info.cellWidth, ch = info.cellHeight;
  // The decoded rows and columns are those of the pane.
  const int paneLine = line;
  const auto cells = [&](int first, int count) {
    std::vector<unsigned long> all;
    for (int c = first; c < first + count; ++c) {
      const std::vector<unsigned long> one = CellPixels(d.get(), info.pane, c, paneLine, cw, ch);
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  };
  const std::vector<unsigned long> closedBox = cells(column - 2, 2);
  ASSERT_FALSE(closedBox.empty());
  // The box is drawn in the ink of the marker colour, the name in the text
  // ink, both on the paper of the window.
  const auto [boxPaper, boxInk] = Colours(closedBox);
  const auto [namePaper, nameInk] = Colours(cells(column, 4));
  EXPECT_EQ(boxInk, player_.PaletteEntry(3));
  EXPECT_EQ(nameInk, player_.PaletteEntry(0));
  EXPECT_NE(boxInk, nameInk);
  EXPECT_EQ(boxPaper, namePaper);
  // A box, not the characters "+'" of the font: the same picture for every
  // closed module.
  const auto [twoLine, twoColumn] = Place(w->number, "two");
  ASSERT_GT(twoLine, line);
  EXPECT_EQ(twoColumn, column);

  // A click on the box (press and release) opens the module.
  const int x = (column - 2) * std::max(w->cellWidth, 1) + 1;
  const int y = line * std::max(w->cellHeight, 1) + 1;
  UiPointerEvent(*w, 2, x, y);
  UiPointerEvent(*w, 3, x, y);
  Show("x11_tree_list_open.png");
  EXPECT_EQ(Cell(w->number, column - 2, line) & 0xFFFF, (kMarkerAttribute << 8) | 0x2D);
  EXPECT_EQ(Cell(w->number, column - 1, line) & 0xFFFF, (kMarkerAttribute << 8) | 0x27);
  // The functions follow, two cells further right, closed boxes in front.
  int next = line + 1;
  for (const char* name : {"add", "scale", "make_point", "touch", "main"}) {
    const auto [l, c] = Place(w->number, name, next);
    EXPECT_EQ(l, next) << name;
    EXPECT_EQ(c, column + 2) << name;
    EXPECT_EQ(Cell(w->number, c - 2, l) & 0xFFFF, (kMarkerAttribute << 8) | 0x2B) << name;
    EXPECT_EQ((Cell(w->number, c, l) >> 8) & 0xFF, 0x1Cu) << name;  // the function colour
    next = l + 1;
  }
  EXPECT_EQ(Place(w->number, "two").first, next);
  // The open box looks otherwise than the closed one, in the same colours;
  // the closed box of the next module is the picture the first one had.
  const std::vector<unsigned long> openBox = cells(column - 2, 2);
  EXPECT_NE(openBox, closedBox);
  EXPECT_EQ(Colours(openBox).second, player_.PaletteEntry(3));
  const int twoPane = next;
  std::vector<unsigned long> twoBox;
  for (int c = column - 2; c < column; ++c) {
    const std::vector<unsigned long> one = CellPixels(d.get(), info.pane, c, twoPane, cw, ch);
    twoBox.insert(twoBox.end(), one.begin(), one.end());
  }
  EXPECT_EQ(twoBox, closedBox);
  // The function's name is drawn in its own colour.
  const auto [fl, fc] = Place(w->number, "scale", line + 1);
  std::vector<unsigned long> nameCells;
  for (int c = fc; c < fc + 5; ++c) {
    const std::vector<unsigned long> one = CellPixels(d.get(), info.pane, c, fl, cw, ch);
    nameCells.insert(nameCells.end(), one.begin(), one.end());
  }
  EXPECT_EQ(Colours(nameCells).second, player_.PaletteEntry(8));

  // A second click closes it again.
  UiPointerEvent(*w, 2, x, y);
  UiPointerEvent(*w, 3, x, y);
  Show("x11_tree_list_closed_again.png");
  EXPECT_EQ(Cell(w->number, column - 2, line) & 0xFFFF, (kMarkerAttribute << 8) | 0x2B);
  EXPECT_EQ(Place(w->number, "two").first, twoLine);
}

}  // namespace
