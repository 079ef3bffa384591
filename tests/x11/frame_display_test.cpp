// The second part of the display on a real X server (Xvfb): chart, timing,
// picture and control-glyph cells at depths 24, 16 and 8, scroll ranges,
// paging icons, column tabs, progress, the PRIMARY selection, and under a
// window manager (twm) the stacking report, the frame correction and tool
// tips.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/x11_test_util.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

template <typename Condition>
bool Eventually(Condition condition, int tries = 50) {
  for (int i = 0; i < tries; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

struct DisplayDeleter {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayDeleter>;

constexpr int kColumns = 40, kLines = 10;

Bytes CreateWindow(int window, const std::string& title, int scrollFlags = 3, int x = 100, int y = 300,
                   std::uint16_t style = 0x0008) {
  StreamBuilder b;
  b.Op(30).Byte(static_cast<std::uint8_t>(window)).Byte(0).Byte(1);
  b.U16(style).Byte(0).Byte(0).Byte(static_cast<std::uint8_t>(scrollFlags)).Byte(3);
  b.Byte(8).Byte(16).Byte(0).Byte(0).Byte(0).Byte(0);
  b.U16(static_cast<std::uint16_t>(x)).U16(static_cast<std::uint16_t>(y));
  b.Byte(kColumns).Byte(kLines).Byte(0).Byte(0);
  b.Text(title).Byte(0);
  return b.bytes();
}

// The pixels of a window's rectangle.
struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned long> p;
  unsigned long At(int x, int y) const {
    return p[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

Pixels Grab(Display* d, unsigned long window, int x, int y, int width, int height) {
  Pixels out;
  XSync(d, False);
  XImage* image = XGetImage(d, window, x, y, static_cast<unsigned int>(width), static_cast<unsigned int>(height),
                            AllPlanes, ZPixmap);
  if (!image) return out;
  out.width = width;
  out.height = height;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) out.p.push_back(XGetPixel(image, i, j));
  XDestroyImage(image);
  return out;
}

int InkCount(const Pixels& px) {
  int n = 0;
  for (unsigned long v : px.p) n += v != px.p.front();
  return n;
}

bool XErrors(const Player& player) {
  for (const std::string& line : player.ConsoleLines())
    if (line.find("X protocol error") != std::string::npos || line.find("X toolkit warning") != std::string::npos)
      return true;
  return false;
}

// ---- Chart, picture and control cells at three depths --------------------------------------------

// Styles: mode 4 plane cells, pixel cells, mode-22 timing cells with the
// line colour of entry 3, and control glyphs; all on entry 1.
const std::vector<std::string> kStyles = {
    "ATTR 20 = " + std::to_string(0x01000068),
    "ATTR 21 = " + std::to_string(0x01000064),
    "ATTR 22 = " + std::to_string(0x01000082),
    "ATTR 23 = " + std::to_string(0x01000024),
};

Bytes ChartRows(int window) {
  StreamBuilder b;
  b.Op(31).Byte(static_cast<std::uint8_t>(window));
  // Line 0: sixteen plane cells of mode 4, cell i with the value i.
  b.Bytes({2, 0, 0, 1, 20});
  for (int i = 0; i < 16; ++i) {
    b.Byte(static_cast<std::uint8_t>(0x40 | i));
    for (int plane = 0; plane < 4; ++plane) {
      if (!(i & (1 << plane))) continue;
      b.Byte(0x00);
      for (int r = 0; r < 16; ++r) b.Byte(0xFF);
      b.Byte(0xF0);
    }
  }
  // Line 1: two pixel cells of one colour each.
  b.Bytes({2, 0, 1, 1, 21});
  b.Bytes({0x05, 128, 0x40, 0x80, 0xC0, 0, 0x05, 128, 0x10, 0x20, 0x30, 0});
  // Line 2: timing cells, low level in all columns, the second repeated
  // four times.  A header below 5 that starts a run comes after the 0 escape.
  b.Bytes({2, 0, 2, 1, 22, 0x00, 0x01, 0xFF, 0x03, 0x04, 0x01, 0xFF});
  // Line 3: the sixteen colour swatches of the control glyphs.
  b.Bytes({2, 0, 3, 1, 23});
  for (int i = 0; i < 8; ++i) b.Byte(static_cast<std::uint8_t>(0xE0 + i));
  for (int i = 0; i < 8; ++i) b.Byte(static_cast<std::uint8_t>(0xF0 + i));
  b.Byte(4).Op(13);
  return b.bytes();
}

TEST(ChartDisplay, CellsShowThePaletteColoursTheyName) {
  std::string why;
  if (!Xvfb::Available(why)) GTEST_SKIP() << why;
  for (const char* screen : {"1024x768x24", "1024x768x16", "1024x768x8"}) {
    SCOPED_TRACE(screen);
    Xvfb server;
    ASSERT_TRUE(server.Start(true, screen));
    Player player;
    ASSERT_TRUE(player.Start(server.display(), kStyles)) << player.error();
    ASSERT_TRUE(player.Send(CreateWindow(3, "Chart Window")));
    ASSERT_TRUE(player.Send(ChartRows(3)));
    const Player::WindowInfo info = player.Window(3);
    ASSERT_NE(info.pane, 0u);
    DisplayPtr d(XOpenDisplay(server.display().c_str()));
    ASSERT_TRUE(d);
    std::vector<unsigned long> entry(96);
    for (int i : {1, 3, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79})
      entry[static_cast<std::size_t>(i)] = player.PaletteEntry(i);
    Pixels px;
    ASSERT_TRUE(Eventually([&] {
      px = Grab(d.get(), info.pane, 0, 0, 16 * 8, 4 * 16);
      return !px.p.empty() && px.At(8 * 15 + 4, 8) == entry[79];
    }));
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(px.At(i * 8 + 4, 8), entry[static_cast<std::size_t>(64 + i)]) << "plane cell " << i;
      EXPECT_EQ(px.At(i * 8 + 4, 3 * 16 + 8), entry[static_cast<std::size_t>(64 + i)]) << "swatch " << i;
    }
    // Pixel cells: the blue, green and red bytes at 24 bits, the background
    // elsewhere.
    if (std::string(screen).ends_with("x24")) {
      EXPECT_EQ(px.At(3, 16 + 5) & 0xFFFFFF, 0xC08040ul);
      EXPECT_EQ(px.At(11, 16 + 5) & 0xFFFFFF, 0x302010ul);
    } else {
      EXPECT_EQ(px.At(3, 16 + 5), entry[1]);
      EXPECT_EQ(px.At(11, 16 + 5), entry[1]);
    }
    // Timing cells: the low level (rows 12 and 13) in entry 3, five cells.
    for (int cell = 0; cell < 5; ++cell) {
      EXPECT_EQ(px.At(cell * 8 + 3, 32 + 13), entry[3]) << cell;
      EXPECT_EQ(px.At(cell * 8 + 3, 32 + 7), entry[1]) << cell;
    }
    EXPECT_EQ(px.At(5 * 8 + 3, 32 + 13), entry[1]);
    EXPECT_FALSE(XErrors(player));
    player.Stop();
  }
}

// ---- Frame services on the plain server ------------------------------------------------------------

class FrameDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!Xvfb::Available(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(server_.Start(true));
    d_.reset(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(d_);
  }
  void StartPlayer(const std::vector<std::string>& lines = {}) {
    ASSERT_TRUE(player_.Start(server_.display(), lines)) << player_.error();
  }
  Xvfb server_;
  Player player_;
  DisplayPtr d_;
};

TEST_F(FrameDisplayTest, ScrollRangeSetsTheBarAndItsSlider) {
  StartPlayer();
  ASSERT_TRUE(player_.Send(CreateWindow(4, "Scroll Window", 0x0F)));
  // Scroll mark 1, vertical bar: total 10, position 8, visible 5.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(33).Byte(4).Byte(0x21).Byte(2).U16(10).U16(8).U16(5).Op(13).bytes()));
  Player::FrameInfo f = player_.Frame(4);
  EXPECT_EQ(f.maximum, 41060);
  EXPECT_EQ(f.value, 32768);
  EXPECT_EQ(f.slider, 8192);
  // Position past the end: the last line, one visible.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(33).Byte(4).Byte(2).U16(10).U16(12).U16(5).Op(13).bytes()));
  f = player_.Frame(4);
  EXPECT_EQ(f.value, 9 * 4096);
  EXPECT_EQ(f.slider, 4096);
  // The paging strips show their arrows and grips.
  for (unsigned long w : f.paging) {
    ASSERT_NE(w, 0u);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d_.get(), w, &a));
    EXPECT_GT(InkCount(Grab(d_.get(), w, 0, 0, a.width, a.height)), 3) << w;
  }
  EXPECT_FALSE(XErrors(player_));
}

TEST_F(FrameDisplayTest, TabsProgressAndScale) {
  StartPlayer();
  ASSERT_TRUE(player_.Send(CreateWindow(4, "Tab Window")));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(34).Byte(4).Byte(3).Byte(2).Byte(1).Op(13).bytes()));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(62).Byte(4).Bytes({5, 10, 15, 20, 25, 255}).Op(13).bytes()));
  EXPECT_EQ(player_.Frame(4).tabs, 5);
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(62).Byte(4).Bytes({5, 10, 15, 255}).Op(13).bytes()));
  EXPECT_EQ(player_.Frame(4).tabs, 3);
  // More than 50 tabs: the rest is read and ignored, the stream goes on.
  StreamBuilder many;
  many.Op(62).Byte(4);
  for (int i = 0; i < 60; ++i) many.Byte(static_cast<std::uint8_t>(i + 1));
  many.Byte(255).Op(62).Byte(4).Bytes({7, 255}).Op(13);
  ASSERT_TRUE(player_.Send(many.bytes()));
  EXPECT_EQ(player_.Frame(4).tabs, 1);
  // Progress 254 with end 100 and start 50: the second quarter is filled.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(61).Bytes({254, 100, 50}).Text("").Op(13).bytes()));
  const Player::MainInfo main = player_.Main();
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(d_.get(), main.statusLabel, &a));
  Pixels bar;
  ASSERT_TRUE(Eventually([&] {
    bar = Grab(d_.get(), main.statusLabel, 0, 0, a.width, a.height);
    return bar.At(a.width * 3 / 8, a.height - 2) != bar.At(a.width / 8, a.height - 2);
  }));
  const int y = a.height - 2;
  const unsigned long paper = bar.At(a.width / 8, y), fill = bar.At(a.width * 3 / 8, y);
  EXPECT_EQ(bar.At(a.width / 4 + 1, y), fill);
  EXPECT_EQ(bar.At(a.width / 2 - 2, y), fill);
  EXPECT_EQ(bar.At(a.width / 4 - 2, y), paper);
  EXPECT_EQ(bar.At(a.width / 2 + 2, y), paper);
  EXPECT_EQ(bar.At(a.width * 7 / 8, y), paper);
  EXPECT_FALSE(XErrors(player_));
}

TEST_F(FrameDisplayTest, PrimarySelectionOffersTheText) {
  if (!ToolExists("xclip")) GTEST_SKIP() << "no xclip";
  StartPlayer();
  ASSERT_TRUE(player_.Send(CreateWindow(4, "Selection One")));
  ASSERT_TRUE(player_.Send(CreateWindow(5, "Selection Two", 3, 400, 300)));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(19).Byte(4).Text("0x1000--0x10FF").Op(13).bytes()));
  auto xclip = [&](std::vector<std::string> args) {
    std::vector<std::string> all{"timeout", "10", "xclip", "-o", "-selection", "primary"};
    all.insert(all.end(), args.begin(), args.end());
    // The player answers the requests from its own event loop.
    return RunTool(all, server_.display(), 15000ms);
  };
  ToolResult text = xclip({});
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.output, "0x1000--0x10FF");
  ToolResult targets = xclip({"-t", "TARGETS"});
  for (const char* t : {"STRING", "TEXT", "LENGTH"}) EXPECT_NE(targets.output.find(t), std::string::npos) << t;
  // A shorter text from another window changes the length.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(19).Byte(5).Text("abc").Op(13).bytes()));
  EXPECT_EQ(xclip({}).output, "abc");
  const ToolResult length = xclip({"-t", "LENGTH"});
  // xclip prints an INTEGER answer as decimal text.
  EXPECT_EQ(std::atoi(length.output.c_str()), 3) << length.output;
  // Longer texts are cut at 511 characters.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(19).Byte(4).Text(std::string(600, 'x')).Op(13).bytes()));
  EXPECT_EQ(xclip({}).output, std::string(511, 'x'));
  // A window without a record offers nothing and the stream goes on.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(19).Byte(99).Text("none").Op(19).Byte(5).Text("after").Op(13).bytes()));
  EXPECT_EQ(xclip({}).output, "after");
}

// The map state of a top-level window as the server has it.
int MapState(Display* d, unsigned long window) {
  XWindowAttributes a{};
  XSync(d, False);
  if (!XGetWindowAttributes(d, window, &a)) return -1;
  return a.map_state;
}

// The windows of the list in the root's stacking order, bottom first.
std::vector<unsigned long> Stacking(Display* d, const std::vector<unsigned long>& windows) {
  std::vector<unsigned long> order;
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return order;
  for (unsigned int i = 0; i < count; ++i)
    if (std::find(windows.begin(), windows.end(), children[i]) != windows.end()) order.push_back(children[i]);
  if (children) XFree(children);
  return order;
}

// A window shell unmapped and mapped again by someone else (as a window
// manager iconifies and restores it) reports 9 and 11; a resize of the
// shell reports the pane's size in cells, rounded up.
TEST_F(FrameDisplayTest, MappingAndResizeReachTheCore) {
  StartPlayer();
  ASSERT_TRUE(player_.Send(CreateWindow(4, "Mapped Window")));
  const Player::WindowInfo info = player_.Window(4);
  Display* d = d_.get();
  ASSERT_TRUE(Eventually([&] { return MapState(d, info.shell) == IsViewable; }));
  XUnmapWindow(d, info.shell);
  XSync(d, False);
  EXPECT_TRUE(player_.WaitForRecord({0x620B, 4, 9, 0, 0})) << ::testing::PrintToString(player_.Words());
  XMapWindow(d, info.shell);
  XSync(d, False);
  EXPECT_TRUE(player_.WaitForRecord({0x620B, 4, 11, 0, 0})) << ::testing::PrintToString(player_.Words());

  XWindowAttributes before{};
  ASSERT_TRUE(XGetWindowAttributes(d, info.shell, &before));
  XResizeWindow(d, info.shell, static_cast<unsigned>(before.width + 45), static_cast<unsigned>(before.height + 37));
  XWindowAttributes pane{};
  ASSERT_TRUE(Eventually([&] {
    XSync(d, False);
    return XGetWindowAttributes(d, info.pane, &pane) && pane.width > kColumns * info.cellWidth;
  }));
  const auto up = [](int size, int cell) { return static_cast<std::uint16_t>((size + cell - 1) / cell); };
  EXPECT_TRUE(player_.WaitForRecord({0x6200, 4, up(pane.width, info.cellWidth), up(pane.height, info.cellHeight)}))
      << pane.width << "x" << pane.height << " " << ::testing::PrintToString(player_.Words());
  EXPECT_FALSE(XErrors(player_));
}

// Unmapping the main window takes all windows away; mapping it again
// brings back those the core had not hidden, in their old stacking order.
TEST_F(FrameDisplayTest, MainWindowUnmappedHidesAllAndRestoresThemInOrder) {
  StartPlayer();
  ASSERT_TRUE(player_.Send(CreateWindow(4, "Window Four", 3, 100, 300)));
  ASSERT_TRUE(player_.Send(CreateWindow(5, "Window Five", 3, 300, 320)));
  ASSERT_TRUE(player_.Send(CreateWindow(6, "Window Six", 3, 500, 340)));
  const unsigned long four = player_.Window(4).shell, five = player_.Window(5).shell, six = player_.Window(6).shell;
  const unsigned long main = player_.Main().shell;
  Display* d = d_.get();
  ASSERT_TRUE(Eventually([&] { return MapState(d, six) == IsViewable; }));
  // The core hides window 5; window 4 goes to the top.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(47).Byte(5).Byte(0).Op(13).bytes()));
  ASSERT_TRUE(Eventually([&] { return MapState(d, five) == IsUnmapped; }));
  XRaiseWindow(d, four);
  XSync(d, False);
  ASSERT_EQ(Stacking(d, {four, six}), (std::vector<unsigned long>{six, four}));

  XUnmapWindow(d, main);
  XSync(d, False);
  EXPECT_TRUE(Eventually([&] { return MapState(d, four) == IsUnmapped && MapState(d, six) == IsUnmapped; }));
  XMapWindow(d, main);
  XSync(d, False);
  EXPECT_TRUE(Eventually([&] { return MapState(d, four) == IsViewable && MapState(d, six) == IsViewable; }));
  EXPECT_EQ(Stacking(d, {four, six}), (std::vector<unsigned long>{six, four}));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(MapState(d, five), IsUnmapped);
  EXPECT_FALSE(XErrors(player_));
}

// Dragging a column tab reports the column under the pointer.
TEST_F(FrameDisplayTest, DraggingAColumnTabReportsTheColumn) {
  if (!ToolExists("xdotool")) GTEST_SKIP() << "no xdotool";
  StartPlayer();
  ASSERT_TRUE(player_.Send(CreateWindow(4, "Tab Drag Window")));
  // Two left columns and one top line of margin, tabs at columns 5 and 12.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(34).Byte(4).Byte(3).Byte(2).Byte(1).Op(13).bytes()));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(62).Byte(4).Bytes({5, 12, 255}).Op(13).bytes()));
  ASSERT_EQ(player_.Frame(4).tabs, 2);
  const Player::WindowInfo info = player_.Window(4);
  Display* d = d_.get();
  ASSERT_TRUE(Eventually([&] { return MapState(d, info.shell) == IsViewable; }));
  int px = 0, py = 0;
  ::Window child = 0;
  XTranslateCoordinates(d, info.pane, DefaultRootWindow(d), 0, 0, &px, &py, &child);
  const int cw = info.cellWidth, hScale = 2 * cw;
  // The second tab: at x = margin + 12 cells - 1 cell, on the top line.
  const int tabX = px + hScale + 12 * cw - cw + cw / 2, tabY = py + info.cellHeight / 2;
  auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"timeout", "10", "xdotool"});
    return RunTool(args, server_.display()).code == 0;
  };
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(tabX), std::to_string(tabY)}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(tabX + 3 * cw), std::to_string(tabY)}));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  const auto column = static_cast<std::uint16_t>((tabX + 3 * cw - px - hScale + cw) / cw);
  EXPECT_TRUE(player_.WaitForRecord({0x6221, 4, 1, column})) << ::testing::PrintToString(player_.Words());
  EXPECT_FALSE(XErrors(player_));
}

// Dragging a split button reports the columns (horizontal) or lines
// (vertical) under the pointer, each on its own axis.
TEST_F(FrameDisplayTest, DraggingASplitButtonReportsItsAxis) {
  if (!ToolExists("xdotool")) GTEST_SKIP() << "no xdotool";
  StartPlayer();
  Bytes create = CreateWindow(4, "Split Window");
  create[14] = 1;  // horizontal split button
  create[15] = 1;  // vertical split button
  ASSERT_TRUE(player_.Send(create));
  const Player::WindowInfo info = player_.Window(4);
  Display* d = d_.get();
  ASSERT_TRUE(Eventually([&] { return MapState(d, info.shell) == IsViewable; }));
  XWindowAttributes shell{};
  ASSERT_TRUE(XGetWindowAttributes(d, info.shell, &shell));
  // The split buttons: the small squares at the bottom left and top right.
  unsigned long hSplit = 0, vSplit = 0;
  std::function<void(unsigned long, int, int)> walk = [&](unsigned long w, int x0, int y0) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      const int x = x0 + a.x, y = y0 + a.y;
      if (a.width <= 16 && a.height <= 16 && x < 4 && y + a.height > shell.height - 8) hSplit = children[i];
      if (a.width <= 16 && a.height <= 16 && y < 4 && x + a.width > shell.width - 8) vSplit = children[i];
      walk(children[i], x, y);
    }
    if (children) XFree(children);
  };
  walk(info.shell, 0, 0);
  ASSERT_NE(hSplit, 0u);
  ASSERT_NE(vSplit, 0u);
  auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"timeout", "10", "xdotool"});
    return RunTool(args, server_.display()).code == 0;
  };
  // The counts of the split records of the axis that arrived so far.
  auto counts = [&](int axis) {
    player_.GcChanges();  // a round trip takes in what the player delivered
    std::vector<int> out;
    const std::vector<std::uint16_t>& w = player_.Words();
    for (std::size_t i = 0; i + 3 < w.size(); ++i)
      if (w[i] == 0x6205 && w[i + 1] == 4 && w[i + 2] == axis) out.push_back(w[i + 3]);
    return out;
  };
  auto drag = [&](unsigned long button, int dx, int dy) {
    int rx = 0, ry = 0;
    ::Window child = 0;
    XTranslateCoordinates(d, button, DefaultRootWindow(d), 2, 2, &rx, &ry, &child);
    EXPECT_TRUE(xdotool({"mousemove", std::to_string(rx), std::to_string(ry)}));
    EXPECT_TRUE(xdotool({"mousedown", "1"}));
    // Two motions, the second dx and dy further than the first.
    const int sx = dx ? 2 * info.cellWidth : 0, sy = dy ? 2 * info.cellHeight : 0;
    EXPECT_TRUE(xdotool({"mousemove", std::to_string(rx + sx), std::to_string(ry + sy)}));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(xdotool({"mousemove", std::to_string(rx + sx + dx), std::to_string(ry + sy + dy)}));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(xdotool({"mouseup", "1"}));
  };
  drag(hSplit, 5 * info.cellWidth, 0);
  std::vector<int> columns;
  EXPECT_TRUE(Eventually([&] { return (columns = counts(1)).size() >= 2; })) << ::testing::PrintToString(player_.Words());
  if (columns.size() >= 2) {
    EXPECT_EQ(columns.back() - columns.front(), 5);
  }
  drag(vSplit, 0, 3 * info.cellHeight);
  std::vector<int> lines;
  EXPECT_TRUE(Eventually([&] { return (lines = counts(2)).size() >= 2; })) << ::testing::PrintToString(player_.Words());
  if (lines.size() >= 2) {
    EXPECT_EQ(lines.back() - lines.front(), 3);
  }
  EXPECT_EQ(counts(1).size(), columns.size()) << "the vertical drag reported columns";
  EXPECT_FALSE(XErrors(player_));
}

// Holding a paging button sends one scroll event; each empty request of
// the core then lets one repeat through, and releasing the button stops it.
TEST_F(FrameDisplayTest, HeldPagingButtonRepeatsOncePerEmptyRequest) {
  if (!ToolExists("xdotool")) GTEST_SKIP() << "no xdotool";
  StartPlayer();
  ASSERT_TRUE(player_.Send(CreateWindow(4, "Repeat Window", 0x0F)));
  const Player::FrameInfo f = player_.Frame(4);
  ASSERT_NE(f.paging[2], 0u);
  Display* d = d_.get();
  ASSERT_TRUE(Eventually([&] { return MapState(d, f.paging[2]) == IsViewable; }));
  auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"timeout", "10", "xdotool"});
    return RunTool(args, server_.display()).code == 0;
  };
  auto scrolls = [&] {
    player_.GcChanges();  // a round trip takes in what the player delivered
    int n = 0;
    const std::vector<std::uint16_t>& w = player_.Words();
    for (std::size_t i = 0; i + 1 < w.size(); ++i) n += w[i] == 0x6204 && w[i + 1] == 4;
    return n;
  };
  int rx = 0, ry = 0;
  ::Window child = 0;
  XTranslateCoordinates(d, f.paging[2], DefaultRootWindow(d), 3, 3, &rx, &ry, &child);
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(rx), std::to_string(ry)}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(Eventually([&] { return scrolls() >= 1; }));
  std::this_thread::sleep_for(1500ms);  // far beyond the first delay
  EXPECT_EQ(scrolls(), 1);
  ASSERT_TRUE(player_.Send({}));
  EXPECT_TRUE(Eventually([&] { return scrolls() >= 2; }));
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(scrolls(), 2);
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(player_.Send({}));
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(scrolls(), 2);
  EXPECT_FALSE(XErrors(player_));
}

// Resting the pointer on the status message shows it as a tool tip after
// a second; leaving the status bar takes the tip away.
TEST_F(FrameDisplayTest, StatusMessageToolTip) {
  if (!ToolExists("xdotool")) GTEST_SKIP() << "no xdotool";
  StartPlayer();
  ASSERT_TRUE(player_.Send(CreateWindow(4, "Some Window", 3, 600, 500)));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(254).Text("target stopped at breakpoint").bytes()));
  const Player::MainInfo main = player_.Main();
  Display* d = d_.get();
  ASSERT_TRUE(Eventually([&] { return MapState(d, main.statusLabel) == IsViewable; }));
  auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"timeout", "10", "xdotool"});
    return RunTool(args, server_.display()).code == 0;
  };
  int rx = 0, ry = 0;
  ::Window child = 0;
  XTranslateCoordinates(d, main.statusLabel, DefaultRootWindow(d), 20, 5, &rx, &ry, &child);
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(rx), std::to_string(ry)}));
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(player_.Frame(4).tooltipShown) << "the tip came before its time";
  Player::FrameInfo f;
  ASSERT_TRUE(Eventually([&] { return (f = player_.Frame(4)).tooltipShown; })) << "no tip";
  ASSERT_NE(f.tooltip, 0u);
  EXPECT_TRUE(Eventually([&] { return MapState(d, f.tooltip) == IsViewable; }));
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(d, f.tooltip, &a));
  EXPECT_GT(InkCount(Grab(d, f.tooltip, 0, 0, a.width, a.height)), 20) << "the tip shows no text";
  // Off the status bar: the pointer rests on the top of the main window.
  XWindowAttributes shell{};
  ASSERT_TRUE(XGetWindowAttributes(d, main.shell, &shell));
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(shell.x + 20), std::to_string(shell.y + 5)}));
  EXPECT_TRUE(Eventually([&] { return !player_.Frame(4).tooltipShown && MapState(d, f.tooltip) != IsViewable; }));
  EXPECT_FALSE(XErrors(player_));
}

// Closing a window destroys its shell and icon; the number can be used
// again at once.
TEST_F(FrameDisplayTest, ClosedWindowReleasesItsWindows) {
  StartPlayer();
  ASSERT_TRUE(player_.Send(CreateWindow(4, "Closing Window")));
  const unsigned long shell = player_.Window(4).shell;
  Display* d = d_.get();
  ASSERT_TRUE(Eventually([&] { return MapState(d, shell) == IsViewable; }));
  XWMHints* hints = XGetWMHints(d, shell);
  ASSERT_NE(hints, nullptr);
  const Pixmap icon = (hints->flags & IconPixmapHint) ? hints->icon_pixmap : 0;
  XFree(hints);
  ASSERT_NE(icon, 0u);
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(35).Byte(4).bytes()));
  EXPECT_EQ(player_.Window(4).shell, 0u);
  // The server no longer knows the shell or the icon, once the player's
  // requests to free them have reached it.
  static int errors = 0;
  auto unknown = [&] {
    errors = 0;
    XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return ++errors, 0; });
    XWindowAttributes a{};
    XGetWindowAttributes(d, shell, &a);
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(d, icon, &root, &x, &y, &width, &height, &border, &depth);
    XSync(d, False);
    XSetErrorHandler(old);
    return errors;
  };
  EXPECT_TRUE(Eventually([&] { return unknown() == 2; })) << "the server still knows " << 2 - errors << " of the two";
  ASSERT_TRUE(player_.Send(CreateWindow(4, "Closing Window Again")));
  const unsigned long again = player_.Window(4).shell;
  EXPECT_NE(again, 0u);
  EXPECT_TRUE(Eventually([&] { return MapState(d, again) == IsViewable; }));
  EXPECT_FALSE(XErrors(player_));
}

// The window icon at its configured size and depth, with a picture in it.
TEST_F(FrameDisplayTest, WindowIconSizeAndDepthFollowTheConfiguration) {
  struct Case {
    std::vector<std::string> lines;
    unsigned int size, depth;
    int colours;  // at least this many distinct pixels
  };
  const auto screenDepth = static_cast<unsigned>(DefaultDepth(d_.get(), DefaultScreen(d_.get())));
  for (const Case& c : {Case{{}, 48, screenDepth, 3}, Case{{"SMALLICONS"}, 16, screenDepth, 3},
                        Case{{"MONOICON"}, 48, 1, 2}}) {
    SCOPED_TRACE(c.lines.empty() ? "default" : c.lines[0]);
    Player player;
    ASSERT_TRUE(player.Start(server_.display(), c.lines)) << player.error();
    ASSERT_TRUE(player.Send(CreateWindow(4, "Icon Window")));
    const unsigned long shell = player.Window(4).shell;
    Display* d = d_.get();
    ASSERT_TRUE(Eventually([&] { return MapState(d, shell) == IsViewable; }));
    XWMHints* hints = XGetWMHints(d, shell);
    ASSERT_NE(hints, nullptr);
    const Pixmap icon = (hints->flags & IconPixmapHint) ? hints->icon_pixmap : 0;
    XFree(hints);
    ASSERT_NE(icon, 0u);
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    ASSERT_TRUE(XGetGeometry(d, icon, &root, &x, &y, &width, &height, &border, &depth));
    EXPECT_EQ(width, c.size);
    EXPECT_EQ(height, c.size);
    EXPECT_EQ(depth, c.depth);
    XImage* image = XGetImage(d, icon, 0, 0, width, height, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    std::vector<unsigned long> seen;
    for (unsigned int j = 0; j < height; ++j)
      for (unsigned int i = 0; i < width; ++i) {
        const unsigned long p = XGetPixel(image, static_cast<int>(i), static_cast<int>(j));
        if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
      }
    XDestroyImage(image);
    EXPECT_GE(static_cast<int>(seen.size()), c.colours);
    EXPECT_FALSE(XErrors(player));
    player.Stop();
  }
}

// A request that ends inside a tab list, a selection text or a tool-tip
// text ends with a console line; what was set before stays.
TEST_F(FrameDisplayTest, RequestsCutShortChangeNothing) {
  StartPlayer();
  ASSERT_TRUE(player_.Send(CreateWindow(4, "Cut Window")));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(62).Byte(4).Bytes({5, 10, 255}).Op(13).bytes()));
  ASSERT_EQ(player_.Frame(4).tabs, 2);
  struct Case {
    int op;
    Bytes bytes;
  };
  for (const Case& c : {Case{62, StreamBuilder().Op(62).Byte(4).Bytes({3, 6, 9, 12}).bytes()},
                        Case{19, StreamBuilder().Op(19).Byte(4).Bytes({'a', 'b'}).bytes()},
                        Case{68, StreamBuilder().Op(68).Bytes({4, 0, 9, 2, 0, 0, 't', 'i', 'p'}).bytes()},
                        Case{33, StreamBuilder().Op(33).Byte(4).Byte(2).U16(10).U16(8).bytes()}}) {
    SCOPED_TRACE(c.op);
    const std::size_t lines = player_.ConsoleLines().size();
    ASSERT_TRUE(player_.Send(c.bytes));
    const Player::FrameInfo f = player_.Frame(4);
    EXPECT_EQ(f.tabs, 2);
    EXPECT_FALSE(f.tooltipShown);
    ASSERT_GT(player_.ConsoleLines().size(), lines);
    EXPECT_EQ(player_.ConsoleLines().back(), "screen request cut short in operation " + std::to_string(c.op));
  }
  EXPECT_FALSE(XErrors(player_));
}

// The frame correction moves the frame that holds the main window.  The
// test plays the window manager's part itself: it reparents the main shell
// into a frame of its own, which, unlike a frame of a redirecting window
// manager, moves where it is told.
TEST_F(FrameDisplayTest, GeometryWithFrameCorrectionMovesTheFrame) {
  for (bool force : {true, false}) {
    SCOPED_TRACE(force ? "XFORCE" : "no XFORCE");
    Player player;
    ASSERT_TRUE(player.Start(server_.display(), force ? std::vector<std::string>{"XFORCE"} : std::vector<std::string>{}))
        << player.error();
    const unsigned long shell = player.Main().shell;
    ASSERT_NE(shell, 0u);
    Display* d = d_.get();
    const Window frame = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 40, 1000, 700, 0, 0, 0);
    XMapWindow(d, frame);
    XReparentWindow(d, shell, frame, 4, 20);
    XSync(d, False);
    ASSERT_TRUE(player.Send(StreamBuilder().Op(17).Bytes({80, 20}).U16(210).U16(160).Byte(0).Op(13).bytes()));
    // Only x given: y is taken from the frame.
    ASSERT_TRUE(player.Send(StreamBuilder().Op(17).Bytes({255, 255}).U16(230).U16(0xFFFF).Byte(0).Op(13).bytes()));
    XWindowAttributes a{};
    XSync(d, False);
    ASSERT_TRUE(XGetWindowAttributes(d, frame, &a));
    if (force) {
      EXPECT_EQ(a.x, 230);
      EXPECT_EQ(a.y, 160);
    } else {
      EXPECT_EQ(a.x, 50);
      EXPECT_EQ(a.y, 40);
    }
    EXPECT_FALSE(XErrors(player));
    player.Stop();
    XDestroyWindow(d, frame);
    XSync(d, False);
  }
}

// ---- Under a window manager -------------------------------------------------------------------------

class WindowManagerTest : public FrameDisplayTest {
 protected:
  void SetUp() override {
    FrameDisplayTest::SetUp();
    if (IsSkipped()) return;
    if (!ToolExists("twm")) GTEST_SKIP() << "no twm";
    char pattern[] = "/tmp/kvntwmXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/twmrc") << "RandomPlacement\nUsePPosition \"on\"\nNoGrabServer\n";
    ASSERT_TRUE(twm_.Start({"twm", "-f", dir_ + "/twmrc"}, server_.display()));
    // twm is up once it has selected SubstructureRedirect on the root.
    ASSERT_TRUE(Eventually([&] {
      XWindowAttributes a{};
      XGetWindowAttributes(d_.get(), DefaultRootWindow(d_.get()), &a);
      return (a.all_event_masks & SubstructureRedirectMask) != 0;
    }));
  }
  void TearDown() override {
    player_.Stop();
    twm_.Stop();
    if (!dir_.empty()) RunTool({"rm", "-rf", dir_}, "");
  }

  // The frame of a top-level window as xwininfo shows the tree: the
  // ancestor whose parent is the root, and its position.
  struct Frame {
    unsigned long id = 0;
    int x = -1, y = -1;
  };
  Frame FrameOf(unsigned long window) {
    Frame f;
    unsigned long current = window;
    for (int level = 0; level < 12; ++level) {
      ToolResult r = RunTool({"timeout", "10", "xwininfo", "-children", "-id", std::to_string(current)}, server_.display());
      const std::size_t root = r.output.find("Root window id: ");
      const std::size_t parent = r.output.find("Parent window id: ");
      if (root == std::string::npos || parent == std::string::npos) return f;
      const unsigned long rootId = std::strtoul(r.output.c_str() + root + 16, nullptr, 16);
      const unsigned long parentId = std::strtoul(r.output.c_str() + parent + 18, nullptr, 16);
      if (parentId == rootId) break;
      current = parentId;
    }
    f.id = current;
    ToolResult info = RunTool({"timeout", "10", "xwininfo", "-id", std::to_string(current)}, server_.display());
    // The frame is a child of the root: its relative position is the
    // position of its outer corner on the screen.
    const std::size_t ax = info.output.find("Relative upper-left X:");
    const std::size_t ay = info.output.find("Relative upper-left Y:");
    if (ax != std::string::npos) f.x = std::atoi(info.output.c_str() + ax + 22);
    if (ay != std::string::npos) f.y = std::atoi(info.output.c_str() + ay + 22);
    return f;
  }

  Background twm_;
  std::string dir_;
};

TEST_F(WindowManagerTest, StackingReportGivesTheFramePositions) {
  StartPlayer();
  ASSERT_TRUE(player_.Send(CreateWindow(4, "Stack One", 3, 120, 340)));
  ASSERT_TRUE(player_.Send(CreateWindow(6, "Stack Two", 3, 520, 360)));
  const unsigned long one = player_.Window(4).shell, two = player_.Window(6).shell;
  Frame f1, f2;
  ASSERT_TRUE(Eventually([&] {
    f1 = FrameOf(one);
    f2 = FrameOf(two);
    return f1.id != one && f2.id != two && f1.x >= 0 && f2.x >= 0;
  })) << "twm did not frame the windows";
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(43).bytes()));
  // The top window first: window 6 was mapped last.
  const std::vector<std::uint16_t> record = {0x6210, 2,
                                             6, 0, static_cast<std::uint16_t>(f2.x), static_cast<std::uint16_t>(f2.y), 0, 0, 0, 0,
                                             4, 0, static_cast<std::uint16_t>(f1.x), static_cast<std::uint16_t>(f1.y), 0, 0, 0, 0};
  EXPECT_TRUE(player_.WaitForRecord(record)) << ::testing::PrintToString(player_.Words());
  EXPECT_TRUE(player_.WaitForRecord({0x621A}));
}

TEST_F(WindowManagerTest, ToolTipMapsOverItsAreaAndGoesAway) {
  StartPlayer();
  ASSERT_TRUE(player_.Send(CreateWindow(4, "Tip Window", 3, 200, 300)));
  const unsigned long pane = player_.Window(4).pane;
  ASSERT_TRUE(Eventually([&] { return FrameOf(player_.Window(4).shell).x >= 0; }));
  // Columns 0-9, lines 0-2 have a tip.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(68).Bytes({4, 0, 9, 2, 0, 0}).Text("Address of the first byte").Op(13).bytes()));
  Window child = 0;
  int px = 0, py = 0;
  XTranslateCoordinates(d_.get(), pane, DefaultRootWindow(d_.get()), 0, 0, &px, &py, &child);
  ASSERT_EQ(RunTool({"timeout", "10", "xdotool", "mousemove", std::to_string(px + 20), std::to_string(py + 10)},
                    server_.display()).code, 0);
  ASSERT_EQ(RunTool({"timeout", "10", "xdotool", "mousemove", std::to_string(px + 22), std::to_string(py + 12)},
                    server_.display()).code, 0);
  Player::FrameInfo f;
  auto mapped = [&](unsigned long w) {
    ToolResult tree = RunTool({"timeout", "10", "xwininfo", "-root", "-tree"}, server_.display());
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", w);
    if (tree.output.find(id) == std::string::npos) return false;
    ToolResult info = RunTool({"timeout", "10", "xwininfo", "-id", id}, server_.display());
    return info.output.find("IsViewable") != std::string::npos;
  };
  ASSERT_TRUE(Eventually([&] {
    f = player_.Frame(4);
    return f.tooltip != 0 && mapped(f.tooltip);
  })) << "the tip did not appear";
  // Leaving the area takes it away.
  ASSERT_EQ(RunTool({"timeout", "10", "xdotool", "mousemove", std::to_string(px + 200), std::to_string(py + 120)},
                    server_.display()).code, 0);
  EXPECT_TRUE(Eventually([&] { return !mapped(f.tooltip); }));
  EXPECT_FALSE(XErrors(player_));
}

}  // namespace
