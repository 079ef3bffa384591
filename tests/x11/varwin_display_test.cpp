// A Var.View window on a real X server: the command opens the window over
// tests/hll/fixtures/cn.elf in the memory image, the window system draws it
// and the display back end paints it.  The lines reach the screen in their
// rows, and the glyphs painted in the window are those of the text: equal
// letters at their places look the same, different ones differ, and the
// cells past the text stay blank.  A screenshot is kept in the build
// directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/cbf.h"
#include "core/uiint.h"
#include "hll/hll.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "trace/cts.h"
#include "views/loadrows.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/varsel.h"
#include "views/varwin.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class VarWinDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped()) return;
    saved_ = VAR_CurrentFormat;
    started_ = true;
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      VAR_CurrentFormat = saved_;
      VAR_Formatter() = VarFormatterState{};
      SYM_Init();
    }
    DebuggerDisplayTest::TearDown();
  }
  void Play() {
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
    std::this_thread::sleep_for(300ms);
  }

  VarFormat saved_;
  bool started_ = false;
  std::size_t sent_ = 0;
};

// The pixels of one cell of a window's pane.
std::vector<unsigned long> CellPixels(Display* d, unsigned long pane, int column, int line, int width, int height) {
  std::vector<unsigned long> out;
  XImage* image = XGetImage(d, pane, column * width, line * height, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return out;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) out.push_back(XGetPixel(image, i, j));
  XDestroyImage(image);
  return out;
}

bool HasInk(const std::vector<unsigned long>& cell, unsigned long paper) {
  for (unsigned long p : cell)
    if (p != paper) return true;
  return false;
}

// Reads element lists (operations 49 and 50) far enough for the decoder to
// go on past them; the descriptions' texts go to *texts.
ScreenDecoder::ElementParser ElementTexts(std::vector<std::string>* texts) {
  return [texts](std::uint8_t op, std::span<const std::uint8_t> f) -> std::size_t {
    std::size_t pos = 1;  // the window number
    if (f.empty()) return 0;
    const auto text = [&](std::string* out) {
      const std::size_t start = pos;
      while (pos < f.size() && f[pos] != 0) ++pos;
      if (pos >= f.size()) return false;
      if (out) out->assign(reinterpret_cast<const char*>(f.data() + start), pos - start);
      ++pos;
      return true;
    };
    while (pos < f.size()) {
      const int kind = f[pos++];
      if (kind == 0 || kind == 255) return pos;
      if (op == 49) {
        if (pos + 4 > f.size()) return 0;
        pos += 4;
        std::string label;
        if (!text(&label)) return 0;
        if (texts) texts->push_back(label);
      } else {
        if (pos + 3 > f.size()) return 0;
        pos += 3;
        if (kind == 8) {
          if (pos + 2 > f.size()) return 0;
          pos += 2;
        } else if (kind > 3 && !text(nullptr)) {
          return 0;
        }
      }
    }
    return 0;
  };
}

TEST_F(VarWinDisplayTest, ViewOfAStructureShowsItsLinesOnTheScreen) {
  const std::string elf = std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.elf";
  LOAD_RegisterCommands();
  ASSERT_EQ(CBF_Execute(("B::Data.LOAD.Elf " + elf).c_str()), 1);
  ASSERT_NE(SYM_ResolveSymbolPath("c_node1"), nullptr);

  ASSERT_EQ(CBF_Execute("B::Var.View %Open c_node1 %Open.off c_int"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(VAR_WindowOf(w), nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();

  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  ASSERT_TRUE(decoder.Errors().empty()) << decoder.Errors().front();
  const std::string first = decoder.RowText(w->number, 0);
  const std::string value = decoder.RowText(w->number, 2);
  const std::string last = decoder.RowText(w->number, 4);
  EXPECT_NE(first.find("c_node1 = ("), std::string::npos) << first;
  EXPECT_NE(value.find("value = 1,"), std::string::npos) << value;
  EXPECT_NE(last.find("c_int = -100000"), std::string::npos) << last;

  Play();
  Screenshot("x11_var_view.png");
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  const auto cell = [&](std::size_t column, int line) {
    return CellPixels(d.get(), info.pane, static_cast<int>(column), line, info.cellWidth, info.cellHeight);
  };
  // The paper: the most frequent colour of the pane.
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(d.get(), info.pane, &a));
  XImage* image = XGetImage(d.get(), info.pane, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  std::map<unsigned long, int> count;
  for (int j = 0; j < a.height; ++j)
    for (int i = 0; i < a.width; ++i) ++count[XGetPixel(image, i, j)];
  XDestroyImage(image);
  unsigned long paper = 0;
  int most = 0;
  for (const auto& [pixel, n] : count)
    if (n > most) most = n, paper = pixel;
  const std::size_t end = last.find_last_not_of(' ') + 1;
  ASSERT_GE(a.width, static_cast<int>(end + 3) * info.cellWidth);

  // "c_node1" on the first line and "value" on the third: their letters
  // are painted where the rows have them.
  const std::size_t node = first.find("c_node1");
  const std::size_t val = value.find("value");
  ASSERT_NE(node, std::string::npos);
  ASSERT_NE(val, std::string::npos);
  for (std::size_t k = 0; k < 7; ++k) EXPECT_TRUE(HasInk(cell(node + k, 0), paper)) << "column " << node + k;
  // The same letter looks the same on both lines ('e' of "node" and of
  // "value"), a different one does not ('n').
  const auto eNode = cell(node + 5, 0);
  const auto eValue = cell(val + 4, 2);
  const auto nNode = cell(node + 2, 0);
  EXPECT_EQ(eNode, eValue);
  EXPECT_NE(eNode, nNode);
  // "c_int" starts the fifth line; the "c" is the "c" of "c_node1".
  const std::size_t cInt = last.find("c_int");
  ASSERT_NE(cInt, std::string::npos);
  EXPECT_EQ(cell(cInt, 4), cell(node, 0));
  // Past the text of the last line the row stays blank.
  EXPECT_FALSE(HasInk(cell(end + 1, 4), paper));
  // No stray cells in the indent of the open structure's members.
  EXPECT_EQ(value.rfind("  ", 0), 0u) << value;
  EXPECT_FALSE(HasInk(cell(0, 2), paper));
}

TEST_F(VarWinDisplayTest, FixedTableShowsTitledColumnsOnTheScreen) {
  const std::string elf = std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.elf";
  LOAD_RegisterCommands();
  ASSERT_EQ(CBF_Execute(("B::Data.LOAD.Elf " + elf).c_str()), 1);
  ASSERT_EQ(CBF_Execute("B::WINPOS 0 0 110 8"), 1);
  ASSERT_EQ(CBF_Execute("B::Var.FixedTABle *(struct node (*)[2])&c_node2"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(VAR_WindowOf(w), nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();

  ScreenDecoder decoder;
  decoder.SetElementParser(ElementTexts(nullptr));
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  ASSERT_TRUE(decoder.Errors().empty()) << decoder.Errors().front();
  // The title row over the body: the member names in the title attribute,
  // each column ended by a separator cell that stands over the "," after
  // the member's value.
  const std::string title = decoder.RowText(w->number, 0);
  const std::string first = decoder.RowText(w->number, 1);
  const std::size_t next = title.find("next");
  const std::size_t value = title.find("value");
  const std::size_t label = title.find("label");
  ASSERT_NE(next, std::string::npos) << title;
  ASSERT_NE(value, std::string::npos) << title;
  ASSERT_NE(label, std::string::npos) << title;
  EXPECT_LT(next, value);
  EXPECT_LT(value, label);
  EXPECT_EQ(decoder.Cell(w->number, static_cast<int>(next), 0), 0xC800u | 'n');
  std::vector<std::size_t> separators;
  for (std::size_t c = next; c < title.size(); ++c)
    if (decoder.Cell(w->number, static_cast<int>(c), 0) == 0xCC10u) separators.push_back(c);
  ASSERT_EQ(separators.size(), 3u) << title;
  EXPECT_LT(separators[0], value);
  EXPECT_LT(separators[1], label);
  EXPECT_NE(first.find("2, 0x"), std::string::npos) << first;
  EXPECT_EQ(first[separators[0]], ',') << first;
  EXPECT_EQ(first[separators[1]], ',') << first;
  EXPECT_EQ(first[separators[2]], ')') << first;
  // Each element starts under the first column's title.
  EXPECT_EQ(first.substr(next - 1, 11), "(0x00000000") << first;

  Play();
  Screenshot("x11_var_fixedtable.png");
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  const auto cell = [&](std::size_t column, int line) {
    return CellPixels(d.get(), info.pane, static_cast<int>(column), line, info.cellWidth, info.cellHeight);
  };
  // The title paper: the most frequent colour of the cell before the
  // first title (the title row has a rule along its bottom edge).
  const auto blank = cell(next - 1, 0);
  ASSERT_FALSE(blank.empty());
  std::map<unsigned long, int> count;
  for (unsigned long p : blank) ++count[p];
  unsigned long paper = 0;
  int most = 0;
  for (const auto& [pixel, n] : count)
    if (n > most) most = n, paper = pixel;
  const auto ink = [&](const std::vector<unsigned long>& c) {
    return std::count_if(c.begin(), c.end(), [&](unsigned long p) { return p != paper; });
  };
  for (std::size_t k = 0; k < 4; ++k) EXPECT_GT(ink(cell(next + k, 0)), ink(blank)) << "column " << next + k;
  // The 'e' of "next" and of "value" look the same, the 'n' differs; the
  // separators are painted and alike.
  EXPECT_EQ(cell(next + 1, 0), cell(value + 4, 0));
  EXPECT_NE(cell(next + 1, 0), cell(next, 0));
  EXPECT_GT(ink(cell(separators[0], 0)), ink(blank));
  EXPECT_EQ(cell(separators[0], 0), cell(separators[1], 0));
  // Past the last column the title row is blank.
  EXPECT_EQ(cell(separators[2] + 3, 0), blank);
}

// A click on the tree marker of a TABle element opens that element's
// members on the screen, the other element keeps its one line, and the
// index margin follows: bars beside the further lines, no index left where
// an element stood before.  A second click closes it again.
TEST_F(VarWinDisplayTest, AClickOnATableElementsMarkerOpensItOnTheScreen) {
  const std::string elf = std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.elf";
  LOAD_RegisterCommands();
  ASSERT_EQ(CBF_Execute(("B::Data.LOAD.Elf " + elf).c_str()), 1);
  ASSERT_EQ(CBF_Execute("B::WINPOS 0 0 100 10"), 1);
  ASSERT_EQ(CBF_Execute("B::Var.TABle *(struct node (*)[2])&c_node2"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(VAR_WindowOf(w), nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();
  // The rows of the window as the display got them: the index margin
  // (unused cells 0x1A) and the body.
  const auto rows = [&] {
    ScreenDecoder decoder;
    decoder.SetElementParser(ElementTexts(nullptr));
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    EXPECT_TRUE(decoder.Errors().empty()) << decoder.Errors().front();
    std::vector<std::string> out;
    for (int i = 0; i < 6; ++i) {
      std::string row = decoder.RowText(w->number, i);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out.push_back(row);
    }
    return out;
  };
  const std::string unused(23, '\x1A');
  const std::string bar = std::string(29, '\x1A') + '\x10';
  const std::string blank(30, '\x1A');
  const std::vector<std::string> closed = rows();
  ASSERT_EQ(closed[0], unused + "0x0 (0)+ (next = 0x0, value = 2, label = 0x10000B34)");
  ASSERT_EQ(closed[1], unused + "0x1 (1)+ (next = 0x10001C80, value = 1, label = 0x10000B3C)");
  EXPECT_EQ(closed[2], blank);
  // Press and release on the marker of an element's line.
  const int cw = std::max(w->cellWidth, 1), ch = std::max(w->cellHeight, 1);
  const auto click = [&](int line) {
    const int x = (w->geometry.shownLeft + 1) * cw + 1, y = (w->geometry.shownTop + line) * ch + 1;
    UiPointerEvent(*w, 2, x, y);
    EXPECT_EQ(VAR_Selection().locateState, kLocateMarker);
    UiPointerEvent(*w, 3, x, y);
    WIN_DrawAll(1);
    WIN_RedrawPass();
  };
  struct Case {
    int line;  // the element's line
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {1,
       {closed[0], unused + "0x1 (1)- (", bar + "  + next = 0x10001C80,", bar + "  ( value = 1,",
        bar + "  + label = 0x10000B3C)", blank}},
      {0,
       {unused + "0x0 (0)- (", bar + "  + next = 0x0,", bar + "  ( value = 2,", bar + "  + label = 0x10000B34)",
        closed[1], blank}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    click(c.line);
    EXPECT_EQ(rows(), c.rows);
    if (c.line == 1) {
      Play();
      Screenshot("x11_var_table_open_element.png");
    }
    click(c.line);
    EXPECT_EQ(rows(), closed);
  }
}

}  // namespace

namespace {

// The viewable override-redirect windows on the screen: popup menus.
std::vector<unsigned long> Popups(Display* d) {
  std::vector<unsigned long> found;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return found;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.override_redirect && a.width > 20)
      found.push_back(children[i]);
  }
  if (children) XFree(children);
  return found;
}

// A right click on the value of a member in a Var.View line selects the
// member and pops up the "Variable" menu with the Format row of the window.
// The Watch window and the tables have their row of controls above the
// text: the controls are described to the display with their labels, and
// on the screen the pane starts below a band that holds their painted
// labels, while a Var.View pane has no such band.
TEST_F(VarWinDisplayTest, WatchAndTableWindowsShowTheirControlBand) {
  const std::string elf = std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.elf";
  LOAD_RegisterCommands();
  ASSERT_EQ(CBF_Execute(("B::Data.LOAD.Elf " + elf).c_str()), 1);
  ASSERT_EQ(CBF_Execute("B::WINPOS 0 0 80 6"), 1);
  ASSERT_EQ(CBF_Execute("B::Var.View c_int"), 1);
  WindowRecord* view = WIN_At(0);
  ASSERT_EQ(CBF_Execute("B::WINPOS 0 10 80 6"), 1);
  ASSERT_EQ(CBF_Execute("B::Var.Watch c_int"), 1);
  WindowRecord* watch = WIN_At(0);
  ASSERT_EQ(CBF_Execute("B::WINPOS 0 20 80 6"), 1);
  ASSERT_EQ(CBF_Execute("B::Var.TABle c_array"), 1);
  WindowRecord* table = WIN_At(0);
  for (WindowRecord* w : {view, watch, table}) ASSERT_NE(VAR_WindowOf(w), nullptr);
  ASSERT_TRUE(view != watch && watch != table && view != table);
  WIN_DrawAll(1);
  WIN_RedrawPass();

  std::vector<std::string> labels;
  ScreenDecoder decoder;
  decoder.SetElementParser(ElementTexts(&labels));
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  ASSERT_TRUE(decoder.Errors().empty()) << decoder.Errors().front();
  std::string all;
  for (const auto& l : labels) all += "[" + l + "]";
  for (const char* label : {"Watch", "View", "Find...", "Compress"})
    EXPECT_NE(all.find(label), std::string::npos) << label << " in " << all;
  EXPECT_NE(decoder.RowText(watch->number, 0).find("c_int = "), std::string::npos);

  Play();
  Screenshot("x11_var_bands.png");
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  // How far below its shell's top a window's pane starts, and how many
  // pixels of the band above it are darker than its paper.
  const auto band = [&](WindowRecord* w, int* top, int* ink) {
    const Player::WindowInfo info = player_.Window(w->number);
    ASSERT_NE(info.pane, 0u);
    // The top-level X window that holds the pane.
    ::Window top_level = info.pane;
    for (;;) {
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      ASSERT_TRUE(XQueryTree(d.get(), top_level, &root, &parent, &children, &n));
      if (children) XFree(children);
      if (parent == root || parent == 0) break;
      top_level = parent;
    }
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(d.get(), info.pane, top_level, 0, 0, &x, &y, &child);
    *top = y;
    *ink = 0;
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d.get(), top_level, &a));
    if (y <= 0) return;
    XImage* image = XGetImage(d.get(), top_level, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(y),
                              AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    for (int j = 0; j < y; ++j)
      for (int i = 0; i < a.width; ++i) {
        const unsigned long p = XGetPixel(image, i, j);
        if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x40) ++*ink;
      }
    XDestroyImage(image);
  };
  int viewTop = 0, viewInk = 0, watchTop = 0, watchInk = 0, tableTop = 0, tableInk = 0;
  band(view, &viewTop, &viewInk);
  band(watch, &watchTop, &watchInk);
  band(table, &tableTop, &tableInk);
  const int cell = player_.Window(watch->number).cellHeight;
  EXPECT_GE(watchTop, viewTop + cell) << viewTop << " " << watchTop;
  EXPECT_GE(tableTop, viewTop + cell) << viewTop << " " << tableTop;
  // The labels' letters are painted in the band.
  EXPECT_GT(watchInk, viewInk + 50) << viewInk << " " << watchInk;
  EXPECT_GT(tableInk, viewInk + 50) << viewInk << " " << tableInk;
}

TEST_F(VarWinDisplayTest, ARightClickOnAFieldPopsUpTheVariableMenu) {
  const std::string elf = std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.elf";
  LOAD_RegisterCommands();
  ASSERT_EQ(CBF_Execute(("B::Data.LOAD.Elf " + elf).c_str()), 1);
  ASSERT_EQ(CBF_Execute("B::Var.View c_point c_array"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(VAR_WindowOf(w), nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();
  Play();

  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  const std::string line = decoder.RowText(w->number, 0);
  const std::size_t y = line.find("-20");
  ASSERT_NE(y, std::string::npos) << line;
  const std::size_t before = ScreenRecorder::Requests().size();
  const int cw = std::max(w->cellWidth, 1), ch = std::max(w->cellHeight, 1);
  WIN_SetInputFocus(*w);
  UiPointerEvent(*w, 1, static_cast<int>(y + 1 + static_cast<std::size_t>(w->geometry.shownLeft)) * cw + 1,
                 w->geometry.shownTop * ch + 1);
  EXPECT_EQ(VAR_Selection().expression, "c_point.y");
  EXPECT_EQ(w->localTables[0], VAR_VariableMenu);
  // The menu sent to the display holds the rows of the Variable menu and
  // the window's Format row.
  std::string sent;
  const auto& requests = ScreenRecorder::Requests();
  for (std::size_t i = before; i < requests.size(); ++i)
    sent.append(reinterpret_cast<const char*>(requests[i].stream.data()), requests[i].stream.size());
  for (const char* row : {"Add to Watch Window", "View in Window", "Set Value...", "Modify Value...",
                          "Breakpoint...", "Display ", "Grep in Sourcefiles", "Format..."})
    EXPECT_NE(sent.find(row), std::string::npos) << row;
  Play();
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  std::vector<unsigned long> popups;
  for (int i = 0; i < 50 && popups.empty(); ++i) {
    popups = Popups(d.get());
    if (popups.empty()) std::this_thread::sleep_for(100ms);
  }
  Screenshot("x11_var_context_menu.png");
  ASSERT_FALSE(popups.empty()) << "no context menu";
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(d.get(), popups.back(), &a));
  // Fourteen rows at least: a tall menu.
  EXPECT_GT(a.height, 10 * ch) << a.height;
}

// The pixels of a whole window.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned long> pixels;
  unsigned long At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
Picture Grab(Display* d, unsigned long window) {
  Picture p;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, window, &a)) return p;
  XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
  if (!image) return p;
  p.width = a.width;
  p.height = a.height;
  for (int j = 0; j < a.height; ++j)
    for (int i = 0; i < a.width; ++i) p.pixels.push_back(XGetPixel(image, i, j));
  XDestroyImage(image);
  return p;
}
// The brightness of a pixel of a true-colour visual (0 black to 765 white).
int Brightness(unsigned long pixel) {
  return static_cast<int>((pixel >> 16) & 0xFF) + static_cast<int>((pixel >> 8) & 0xFF) +
         static_cast<int>(pixel & 0xFF);
}

// The rows of the "Variable" menu are greyed where the selection cannot use
// them, and the rows of run control by the trace engine are shown only
// while it owns run control: the pop-up menus differ just there.
TEST_F(VarWinDisplayTest, TheVariableMenuGreysAndHidesRowsForTheSelection) {
  const std::string elf = std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.elf";
  LOAD_RegisterCommands();
  ASSERT_EQ(CBF_Execute(("B::Data.LOAD.Elf " + elf).c_str()), 1);
  ASSERT_EQ(CBF_Execute("B::Var.View c_int (c_int+1)"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(VAR_WindowOf(w), nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();
  Play();
  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  const std::string variable = decoder.RowText(w->number, 0);
  const std::string sum = decoder.RowText(w->number, 1);
  const std::size_t x0 = variable.find("-100000");
  const std::size_t x1 = sum.find("-99999");
  ASSERT_NE(x0, std::string::npos) << variable;
  ASSERT_NE(x1, std::string::npos) << sum;
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  const int cw = std::max(w->cellWidth, 1), ch = std::max(w->cellHeight, 1);
  // Right click on a value; the picture of the pop-up menu shown for it,
  // which is then closed again.
  const auto menuFor = [&](int line, std::size_t column, const std::string& expected, const std::string& shot) {
    WIN_SetInputFocus(*w);
    UiPointerEvent(*w, 1, static_cast<int>(column + 1 + static_cast<std::size_t>(w->geometry.shownLeft)) * cw + 1,
                   (w->geometry.shownTop + line) * ch + 1);
    EXPECT_EQ(VAR_Selection().expression, expected);
    EXPECT_EQ(w->localTables[0], VAR_VariableMenu);
    Play();
    std::vector<unsigned long> popups;
    for (int i = 0; i < 50 && popups.empty(); ++i) {
      popups = Popups(d.get());
      if (popups.empty()) std::this_thread::sleep_for(100ms);
    }
    Picture p;
    if (popups.empty()) return p;
    Screenshot(shot);
    p = Grab(d.get(), popups.back());
    RunTool({"timeout", "10", "xdotool", "key", "Escape"}, server_.display());
    for (int i = 0; i < 50 && !Popups(d.get()).empty(); ++i) std::this_thread::sleep_for(100ms);
    return p;
  };
  const Picture withAddress = menuFor(0, x0, "c_int", "x11_var_menu_address.png");
  ASSERT_GT(withAddress.height, 0) << "no context menu";
  ASSERT_TRUE(Popups(d.get()).empty()) << "the menu stayed open";
  const Picture without = menuFor(1, x1, "((c_int+1))", "x11_var_menu_no_address.png");
  ASSERT_GT(without.height, 0) << "no context menu";
  // The same rows in the same places.
  ASSERT_EQ(without.width, withAddress.width);
  ASSERT_EQ(without.height, withAddress.height);
  // The pixel rows that differ form two bands ("Breakpoint..." and
  // "Display Memory", which need an address), each about one menu row
  // high; in the menu without an address their text is lighter.
  std::vector<std::pair<int, int>> bands;
  for (int y = 0; y < without.height; ++y) {
    bool differs = false;
    for (int x = 0; x < without.width && !differs; ++x) differs = without.At(x, y) != withAddress.At(x, y);
    if (!differs) continue;
    if (!bands.empty() && y - bands.back().second <= 2) bands.back().second = y;
    else bands.emplace_back(y, y);
  }
  std::string shown;
  for (const auto& [top, bottom] : bands) shown += std::to_string(top) + ".." + std::to_string(bottom) + " ";
  ASSERT_EQ(bands.size(), 2u) << shown << " menu height " << without.height << " cell " << ch;
  for (const auto& [top, bottom] : bands) {
    EXPECT_LT(bottom - top, 3 * ch) << top << ".." << bottom;
    // Dark pixels: the ink of the text and the icon.
    int dark[2] = {0, 0};
    for (int y = top; y <= bottom; ++y)
      for (int x = 0; x < without.width; ++x) {
        dark[0] += Brightness(withAddress.At(x, y)) < 200 ? 1 : 0;
        dark[1] += Brightness(without.At(x, y)) < 200 ? 1 : 0;
      }
    EXPECT_LT(dark[1], dark[0] * 3 / 4) << top << ".." << bottom << ": " << dark[0] << " " << dark[1];
  }
  // The trace engine owns run control: "Go Back Till" and its "Go Till"
  // take the place of the plain "Go Till", one row more.
  CTS_State().active = true;
  const Picture trace = menuFor(0, x0, "c_int", "x11_var_menu_trace.png");
  CTS_State().active = false;
  ASSERT_GT(trace.height, 0) << "no context menu";
  EXPECT_GT(trace.height, withAddress.height + ch / 2);
  EXPECT_LT(trace.height, withAddress.height + 3 * ch);
  // The first rows that differ are "Set Value..." and "Modify Value...",
  // greyed while the trace engine owns run control.
  const int row = (bands[1].first - bands[0].first) / 3;
  ASSERT_GT(row, ch / 2);
  int top = -1;
  for (int y = 0; y < withAddress.height && top < 0; ++y)
    for (int x = 0; x < withAddress.width && top < 0; ++x)
      if (trace.At(x, y) != withAddress.At(x, y)) top = y;
  ASSERT_GT(top, row);
  EXPECT_LT(top + 2 * row, bands[0].first);
  int dark[2] = {0, 0};
  for (int y = top; y < top + 2 * row - 2; ++y)
    for (int x = 0; x < trace.width; ++x) {
      dark[0] += Brightness(withAddress.At(x, y)) < 200 ? 1 : 0;
      dark[1] += Brightness(trace.At(x, y)) < 200 ? 1 : 0;
    }
  EXPECT_LT(dark[1], dark[0] * 3 / 4) << dark[0] << " " << dark[1];
}

}  // namespace
