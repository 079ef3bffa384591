// Icon labels on a real X server (Xvfb): a menu entry, a dialog button and
// a button-row button named "[:go]..." show the built-in green "go" icon in
// front of their text; an unknown icon leaves the text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "tests/x11/x11_test_util.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

struct DisplayDeleter {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayDeleter>;

class IconLabelDisplayTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    std::string why;
    if (!Xvfb::Available(why) || !ToolExists("xdotool")) GTEST_SKIP() << why << " (or no xdotool)";
    ASSERT_TRUE(server_.Start(true));
    display_.reset(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(display_);
    // A capture outside the screen fails the expectation, not the program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ASSERT_TRUE(player_.Start(server_.display())) << player_.error();
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(254).Text("Ready").bytes()));
    ASSERT_TRUE(player_.WaitForRecord({0x6217}));
  }
  void TearDown() override {
    player_.Stop();
    display_.reset();
    server_.Stop();
    X11Test::TearDown();
  }

  // Green pixels (the "go" icon) in a rectangle of the screen.
  int Green(int x, int y, int width, int height) {
    Display* d = display_.get();
    XSync(d, False);
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return -1;
    int n = 0;
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) {
        const unsigned long p = XGetPixel(image, i, j);
        const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        n += g > 100 && r < g / 2 && b < g / 2;
      }
    XDestroyImage(image);
    return n;
  }
  int WaitGreen(int x, int y, int width, int height) {
    int n = 0;
    for (int i = 0; i < 50 && (n = Green(x, y, width, height)) <= 10; ++i) std::this_thread::sleep_for(100ms);
    return n;
  }
  struct Box {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Box Where(unsigned long w) {
    XWindowAttributes a{};
    XGetWindowAttributes(display_.get(), w, &a);
    Box b;
    Window child = 0;
    XTranslateCoordinates(display_.get(), w, DefaultRootWindow(display_.get()), 0, 0, &b.x, &b.y, &child);
    b.width = a.width;
    b.height = a.height;
    return b;
  }
  bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all{"timeout", "10", "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all, server_.display()).code == 0;
  }

  Xvfb server_;
  DisplayPtr display_;
  Player player_;
};

TEST_F(IconLabelDisplayTest, MenuEntryShowsItsIcon) {
  StreamBuilder m;
  m.Op(20).Byte(1);
  m.Byte(4).U16(0).Text("&File");
  m.Byte(2).U16(5).Text("[:go]&Go");
  m.Byte(2).U16(6).Text("[:nosuchicon]Plain");
  m.Byte(8).U16(0).Byte(0);
  m.Byte(0);
  ASSERT_TRUE(player_.Send(m.bytes()));
  std::this_thread::sleep_for(300ms);
  const Box bar = Where(player_.Main().menuBar);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(bar.x + 20), std::to_string(bar.y + bar.height / 2), "click", "1"}));
  // The first row of the pull-down holds the icon; the second has none.
  EXPECT_GT(WaitGreen(bar.x, bar.y + bar.height, 60, 26), 10);
  EXPECT_EQ(Green(bar.x, bar.y + bar.height + 26, 60, 20), 0);
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
}

TEST_F(IconLabelDisplayTest, DialogAndRowButtonsShowTheirIcons) {
  // A cell window with a dialog area and a button row.
  StreamBuilder w;
  w.Op(30).Byte(3).Byte(0).Byte(1);
  w.U16(0x000C).Byte(0).Byte(0).Byte(3).Byte(3);
  w.Byte(8).Byte(16).Byte(0).Byte(0).Byte(0).Byte(0);
  w.U16(100).U16(100);
  w.Byte(40).Byte(10).Byte(0).Byte(0);
  w.Byte(2);  // dialog lines
  w.Text("Icons").Byte(1);
  ASSERT_TRUE(player_.Send(w.bytes()));
  Player::WindowInfo info;
  for (int i = 0; i < 50 && !(info = player_.Window(3)).shell; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_NE(info.shell, 0u);
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(49).Byte(3).Byte(3).Bytes({19, 3, 0, 0}).Text("[:go]Run,more").Byte(0)
                               .Op(39).Byte(3).Byte(2).Byte(0).Byte(0).Text("[:go]Go").Byte(0).Op(13).bytes()));
  const Box shell = Where(info.shell);
  // Both icons: somewhere in the top part of the window.
  EXPECT_GT(WaitGreen(shell.x, shell.y, shell.width, 80), 20);
}

}  // namespace
