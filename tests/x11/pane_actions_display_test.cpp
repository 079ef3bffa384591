// Pointer actions in a window's pane, its window menu and gauges on a real X
// server: clicks and double clicks, the context-menu press, a press in pick
// mode, menu entries and the pixels of a gauge.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/x11_test_util.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

constexpr int kWindow = 5;

Bytes CreateWindow(int window, const std::string& title, std::uint16_t style = 0x0008) {
  StreamBuilder b;
  b.Op(30).Byte(static_cast<std::uint8_t>(window)).Byte(0).Byte(1);
  b.U16(style).Byte(0).Byte(0).Byte(3).Byte(3);
  b.Byte(8).Byte(16).Byte(0).Byte(0).Byte(0).Byte(0);
  b.U16(100).U16(300);
  b.Byte(40).Byte(10).Byte(0).Byte(0);
  b.Text(title).Byte(0);
  return b.bytes();
}

struct DisplayDeleter {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

class PaneActionsTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    std::string why;
    if (!Xvfb::Available(why) || !ToolExists("xdotool")) GTEST_SKIP() << why << " (or no xdotool)";
    ASSERT_TRUE(server_.Start(true));
    display_.reset(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(display_);
    ASSERT_TRUE(player_.Start(server_.display())) << player_.error();
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(56).Text("Pane Test Main").Op(254).Text("Ready").bytes()));
    ASSERT_TRUE(player_.WaitForRecord({0x6217}));
  }
  void TearDown() override {
    player_.Stop();
    display_.reset();
    server_.Stop();
    X11Test::TearDown();
  }

  bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"timeout", "10", "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all, server_.display()).code == 0;
  }

  // Opens the window and answers the root position of its pane.
  void OpenWindow(int& paneX, int& paneY, std::uint16_t style = 0x0008) {
    ASSERT_TRUE(player_.Send(CreateWindow(kWindow, "Pane Window", style)));
    Player::WindowInfo info;
    for (int i = 0; i < 50 && info.pane == 0; ++i) {
      info = player_.Window(kWindow);
      if (info.pane == 0) std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(info.pane, 0u);
    XWindowAttributes a{};
    for (int i = 0; i < 50; ++i) {
      XGetWindowAttributes(display_.get(), info.pane, &a);
      if (a.map_state == IsViewable) break;
      std::this_thread::sleep_for(100ms);
    }
    Window child = 0;
    XTranslateCoordinates(display_.get(), info.pane, DefaultRootWindow(display_.get()), 0, 0, &paneX, &paneY, &child);
    shell_ = info.shell;
  }

  Xvfb server_;
  std::unique_ptr<Display, DisplayDeleter> display_;
  Player player_;
  unsigned long shell_ = 0;
};

std::uint16_t W(int v) { return static_cast<std::uint16_t>(v); }

TEST_F(PaneActionsTest, ClicksDoubleClicksAndTheContextMenuPress) {
  int px = 0, py = 0;
  OpenWindow(px, py);
  const int x = 30, y = 20;
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(px + x), std::to_string(py + y)}));
  std::this_thread::sleep_for(300ms);
  // A single click: press and release.
  ASSERT_TRUE(Xdotool({"click", "1"}));
  EXPECT_TRUE(player_.WaitForRecord({0x620B, kWindow, 2, x, y, 0x620B, kWindow, 3, x, y}));
  std::this_thread::sleep_for(1000ms);  // past the multi-click interval
  // A double click: the second press reports 4.
  ASSERT_TRUE(Xdotool({"click", "--repeat", "2", "--delay", "50", "1"}));
  EXPECT_TRUE(player_.WaitForRecord({0x620B, kWindow, 2, x, y, 0x620B, kWindow, 3, x, y, 0x620B, kWindow, 4, x, y}));
  std::this_thread::sleep_for(1000ms);
  // The context-menu press: code 5, then code 1 at the same place.
  ASSERT_TRUE(Xdotool({"click", "3"}));
  EXPECT_TRUE(player_.WaitForRecord({0x620B, kWindow, 5, x, y, 0x620B, kWindow, 1, x, y}));
}

TEST_F(PaneActionsTest, APressInPickModeAnswersThePickAndLeavesPickMode) {
  int px = 0, py = 0;
  OpenWindow(px, py);
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(57).bytes()));
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(px + 12), std::to_string(py + 7)}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Xdotool({"click", "1"}));
  EXPECT_TRUE(player_.WaitForRecord({0x620B, kWindow, 21, 12, 7}));
  std::this_thread::sleep_for(1000ms);
  ASSERT_TRUE(Xdotool({"click", "1"}));
  EXPECT_TRUE(player_.WaitForRecord({0x620B, kWindow, 2, 12, 7})) << "pick mode is over";
}

TEST_F(PaneActionsTest, WindowMenuEntriesPostTheirCommandsOrTheirHelpCodes) {
  int px = 0, py = 0;
  OpenWindow(px, py);
  // The manage button sits in the window's lower right corner.
  XWindowAttributes a{};
  XGetWindowAttributes(display_.get(), shell_, &a);
  int sx = 0, sy = 0;
  Window child = 0;
  XTranslateCoordinates(display_.get(), shell_, DefaultRootWindow(display_.get()), 0, 0, &sx, &sy, &child);
  struct Case {
    const char* label;
    bool pick;
    std::vector<std::uint16_t> record;
  };
  const Case cases[] = {
      {"Print", false, {0x6208, kWindow, W(-2)}},
      {"Print all", false, {0x6208, kWindow, W(-10)}},
      {"Freeze", false, {0x6208, kWindow, W(-1)}},
      {"Large Font", false, {0x6208, kWindow, W(-5)}},
      {"Reset Position", false, {0x6213, kWindow, 8, 0}},
      {"Store Command", true, {0x621C, 130}},
  };
  for (const Case& c : cases) {
    if (c.pick) ASSERT_TRUE(player_.Send(StreamBuilder().Op(57).bytes()));
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(sx + a.width - 8), std::to_string(sy + a.height - 8), "click", "3"}));
    int ex = -1, ey = -1;
    for (int i = 0; i < 30 && !player_.MenuEntry(kWindow, c.label, ex, ey); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_GE(ex, 0) << c.label;
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(ex), std::to_string(ey), "click", "1"}));
    EXPECT_TRUE(player_.WaitForRecord(c.record)) << c.label;
  }
}

TEST_F(PaneActionsTest, GaugePixels) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> record;
    int bottomFrom, bottomTo;  // columns in the bottom shadow colour
    int marker;                // the column in the top shadow colour, -1 none
  };
  const Case cases[] = {
      {"a = 0, e = 100", {0, 0, 0, 100}, 0, 100, -1},
      {"marker 1", {1, 0, 1, 200}, 1, 201, 0},
      {"text form", {2, 0, 'x', ' ', 'x', 0}, 0, 67, -1},
  };
  for (const Case& c : cases) {
    const Player::GaugeInfo g = player_.Gauge(c.record);
    ASSERT_NE(g.window, 0u) << c.name;
    XImage* image = XGetImage(display_.get(), g.window, 0, 0, 201, 10, AllPlanes, ZPixmap);
    ASSERT_TRUE(image) << c.name;
    for (int x = 0; x < 201; ++x) {
      unsigned long want = x >= c.bottomFrom && x < c.bottomTo ? g.bottom : g.background;
      if (x == c.marker) want = g.top;
      if (std::string(c.name) == "text form" && x >= 134) want = g.bottom;
      for (int y : {0, 9}) EXPECT_EQ(XGetPixel(image, x, y), want) << c.name << " column " << x;
    }
    XDestroyImage(image);
  }
}

}  // namespace

namespace {

TEST_F(PaneActionsTest, KeysOfAPaneThatTakesKeys) {
  int px = 0, py = 0;
  OpenWindow(px, py, 0x0108);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(px + 20), std::to_string(py + 20)}));
  std::this_thread::sleep_for(300ms);
  struct Case {
    const char* keys;
    std::vector<std::uint16_t> record;
  };
  const Case cases[] = {
      {"ctrl+c", {0x620B, kWindow, 3 + 256, 0, 0}},
      {"a", {0x620B, kWindow, 'a' + 256, 0, 0}},
      {"ctrl+shift+at", {0x620B, kWindow, 0 + 256, 0, 0}},
      {"Next", {0x6204, kWindow, 98, 0}},
      {"Left", {0x6204, kWindow, 84, 0}},
      {"Home", {0x6204, kWindow, 116, 0}},
      {"F1", {0x6214}},
      {"Escape", {0x6203, kWindow}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Xdotool({"key", c.keys}));
    EXPECT_TRUE(player_.WaitForRecord(c.record)) << c.keys << " " << ::testing::PrintToString(player_.Words());
  }
}

TEST_F(PaneActionsTest, KeysOfAnOrdinaryPaneGoToTheMainCommandLine) {
  int px = 0, py = 0;
  OpenWindow(px, py);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(px + 20), std::to_string(py + 20)}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Xdotool({"key", "ctrl+c", "Return"}));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(player_.CommandLineText(), "") << "control characters and Return insert nothing";
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(px + 20), std::to_string(py + 20)}));
  ASSERT_TRUE(Xdotool({"key", "a"}));
  std::string text;
  for (int i = 0; i < 30 && (text = player_.CommandLineText()) != "a"; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(text, "a");
  // The main window's command line has the keyboard focus now: a key typed
  // without the pointer over the pane lands there too.
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_.get(), &focus, &revert);
  EXPECT_EQ(focus, player_.Main().commandLine);
}

}  // namespace

namespace {

// Bells of the real server, counted by a client subscribed to the XKB bell
// notifications.
TEST_F(PaneActionsTest, TheBellRingsAtMostOncePer400Ms) {
  Display* d = display_.get();
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(d, &opcode, &event, &error, &major, &minor)) GTEST_SKIP() << "the server has no XKB";
  ASSERT_TRUE(XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask));
  XSync(d, False);
  auto bells = [&] {
    std::this_thread::sleep_for(200ms);
    XSync(d, False);
    int n = 0;
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == event && reinterpret_cast<XkbAnyEvent*>(&e)->xkb_type == XkbBellNotify) ++n;
    }
    return n;
  };
  bells();
  ASSERT_TRUE(player_.Sound(0));
  ASSERT_TRUE(player_.Sound(16, 10));
  EXPECT_EQ(bells(), 0) << "within 400 ms of the start";
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(player_.Sound(16, 10));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(player_.Sound(16, 10));
  EXPECT_EQ(bells(), 1) << "two bells 300 ms apart";
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(player_.Sound(16, 10));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(player_.Sound(16, 0xF5));
  EXPECT_EQ(bells(), 2) << "two bells 500 ms apart, the second at volume byte 0xF5";
  player_.Main();  // a round trip: an error of the bell is reported by now
  for (const std::string& line : player_.ConsoleLines()) EXPECT_EQ(line.find("protocol error"), std::string::npos) << line;
}

}  // namespace
