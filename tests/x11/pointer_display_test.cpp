// The pointer's shape on a real X server (Xvfb): the watch while the core is
// busy, the question arrow in pick mode, the inherited cursor otherwise; over
// the main window and over a window of the core.  The shape shown is read
// back with the XFixes extension and compared with the server's own font
// cursors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/x11_test_util.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

struct DisplayDeleter {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayDeleter>;

// The picture of a cursor as the server shows it.
struct Shape {
  int width = 0, height = 0, xhot = 0, yhot = 0;
  std::vector<unsigned long> pixels;
  bool operator==(const Shape&) const = default;
};

Shape Showing(Display* d) {
  Shape s;
  XSync(d, False);
  XFixesCursorImage* image = XFixesGetCursorImage(d);
  if (!image) return s;
  s.width = image->width;
  s.height = image->height;
  s.xhot = image->xhot;
  s.yhot = image->yhot;
  s.pixels.assign(image->pixels, image->pixels + static_cast<std::size_t>(image->width) * image->height);
  XFree(image);
  return s;
}

bool Xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> all{"timeout", "10", "xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool(all, display).code == 0;
}

Bytes CreateWindow(int window, const std::string& title) {
  StreamBuilder b;
  b.Op(30).Byte(static_cast<std::uint8_t>(window)).Byte(0).Byte(1);
  b.U16(0x0008).Byte(0).Byte(0).Byte(3).Byte(3);
  b.Byte(8).Byte(16).Byte(0).Byte(0).Byte(0).Byte(0);
  b.U16(100).U16(400);
  b.Byte(40).Byte(10).Byte(0).Byte(0);
  b.Text(title).Byte(0);
  return b.bytes();
}

class PointerDisplayTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    std::string why;
    if (!Xvfb::Available(why) || !ToolExists("xdotool")) GTEST_SKIP() << why << " (or no xdotool)";
    // Cursor themes draw the watch as an animation: the back end and the
    // test get the cursor font's still pictures.
    setenv("XCURSOR_CORE", "1", 1);
    ASSERT_TRUE(server_.Start(true));
    display_.reset(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(display_);
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display_.get(), &event, &error)) GTEST_SKIP() << "the server has no XFixes";
    ASSERT_TRUE(player_.Start(server_.display())) << player_.error();
    // A first request opens the input path, as the core's first request does.
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(254).Text("Ready").bytes()));
    ASSERT_TRUE(player_.WaitForRecord({0x6217}));
    ASSERT_TRUE(player_.Send(CreateWindow(3, "Pointer Window")));
    ASSERT_TRUE(Shown(3));
    ReferenceShapes();
  }
  void TearDown() override {
    player_.Stop();
    display_.reset();
    server_.Stop();
    unsetenv("XCURSOR_CORE");
    X11Test::TearDown();
  }

  // The root window's cursor, the watch and the question arrow, seen with
  // the pointer over a window of the test's own in the screen's corner.
  void ReferenceShapes() {
    Display* d = display_.get();
    const int screen = DefaultScreen(d);
    const int x = DisplayWidth(d, screen) - 40, y = DisplayHeight(d, screen) - 40;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window probe = XCreateWindow(d, DefaultRootWindow(d), x, y, 40, 40, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect, &attributes);
    XMapRaised(d, probe);
    XWarpPointer(d, 0, probe, 0, 0, 0, 0, 20, 20);
    plain_ = Showing(d);
    const Cursor watch = XCreateFontCursor(d, XC_watch), question = XCreateFontCursor(d, XC_question_arrow);
    XDefineCursor(d, probe, watch);
    watch_ = Showing(d);
    XDefineCursor(d, probe, question);
    question_ = Showing(d);
    XDestroyWindow(d, probe);
    XFreeCursor(d, watch);
    XFreeCursor(d, question);
    XSync(d, False);
    ASSERT_GT(plain_.width, 0);
    ASSERT_NE(watch_, plain_);
    ASSERT_NE(question_, plain_);
    ASSERT_NE(question_, watch_);
  }

  // Waits until the window's pane is on the screen.
  bool Shown(int window) {
    for (int i = 0; i < 50; ++i) {
      XWindowAttributes a{};
      const unsigned long pane = player_.Window(window).pane;
      if (pane && XGetWindowAttributes(display_.get(), pane, &a) && a.map_state == IsViewable) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Moves the pointer into the middle of an X window with XTEST.
  void PointAt(unsigned long window) {
    Display* d = display_.get();
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d, window, &a));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &child);
    ASSERT_TRUE(Xdotool(server_.display(), {"mousemove", std::to_string(x), std::to_string(y)}));
  }

  // Whether the shape shown over each place becomes the expected one.
  void ExpectShape(const Shape& expected, const char* what) {
    for (unsigned long place : places_) {
      PointAt(place);
      Shape shown;
      for (int i = 0; i < 50 && !((shown = Showing(display_.get())) == expected); ++i) std::this_thread::sleep_for(100ms);
      EXPECT_TRUE(shown == expected) << what << " over window " << place << ": shows " << Name(shown) << " instead of "
                                     << Name(expected);
    }
  }

  std::string Name(const Shape& shape) const {
    if (shape == plain_) return "the inherited cursor";
    if (shape == watch_) return "the watch";
    if (shape == question_) return "the question arrow";
    return "a " + std::to_string(shape.width) + " x " + std::to_string(shape.height) + " cursor";
  }

  // The busy state as the core sends it, ending its batch.
  void Busy(bool busy) { ASSERT_TRUE(player_.Send(StreamBuilder().Op(8).Byte(busy ? 0x10 : 0x00).Op(13).bytes())); }
  void Pick() { ASSERT_TRUE(player_.Send(StreamBuilder().Op(57).bytes())); }
  // Escape typed into the main command line.
  void Escape() {
    PointAt(player_.Main().commandLine);
    ASSERT_TRUE(Xdotool(server_.display(), {"click", "1", "key", "Escape"}));
  }

  Xvfb server_;
  DisplayPtr display_;
  Player player_;
  Shape plain_, watch_, question_;
  std::vector<unsigned long> places_;
};

TEST_F(PointerDisplayTest, WatchWhileBusyQuestionArrowWhilePickingInheritedCursorOtherwise) {
  const Player::MainInfo main = player_.Main();
  const Player::WindowInfo window = player_.Window(3);
  places_ = {main.mainPane, main.commandLine, main.statusBar, window.pane, window.vScroll};
  for (unsigned long place : places_) ASSERT_NE(place, 0u);

  ExpectShape(plain_, "idle");
  Busy(true);
  ExpectShape(watch_, "busy");
  Busy(false);
  ExpectShape(plain_, "after busy");

  // The watch stands above the question arrow while the core is busy.
  Busy(true);
  Pick();
  ExpectShape(watch_, "busy and picking");
  Busy(false);
  ExpectShape(question_, "picking");
  Escape();
  ExpectShape(plain_, "after the pick");

  // Leaving the pick while the core is still busy returns to the watch.
  Pick();
  Busy(true);
  Escape();
  ExpectShape(watch_, "busy after the pick");
  Busy(false);
  ExpectShape(plain_, "after all");
  EXPECT_TRUE(player_.ConsoleLines().empty()) << player_.ConsoleLines().front();
}

// A window made while the core is busy shows the watch from the start and
// loses it with the others.
TEST_F(PointerDisplayTest, WindowMadeWhileBusyShowsTheWatch) {
  Busy(true);
  ASSERT_TRUE(player_.Send(CreateWindow(4, "Busy Window")));
  ASSERT_TRUE(Shown(4));
  const Player::WindowInfo window = player_.Window(4);
  places_ = {window.pane};
  ExpectShape(watch_, "busy");
  Busy(false);
  ExpectShape(plain_, "after busy");
}

}  // namespace
