// The frame of a dump window in the real program: the vertical scroll bar's
// slider where the core's range puts it, the down arrow that scrolls the
// dump, and the paging strip and window icon that show their pictures.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class DumpFrameTest : public ProgramDisplayTest {
 protected:
  struct Child {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;  // relative to the top-level window
    int depth = 0;
  };
  // All windows inside a top-level window with their place in it.
  std::vector<Child> Tree(unsigned long top) {
    std::vector<Child> out;
    Walk(top, 0, 0, 0, out);
    return out;
  }

 private:
  void Walk(unsigned long window, int x, int y, int depth, std::vector<Child>& out) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display(), window, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display(), children[i], &a) || a.map_state != IsViewable) continue;
      Child c{children[i], x + a.x, y + a.y, a.width, a.height, depth + 1};
      out.push_back(c);
      Walk(children[i], c.x, c.y, depth + 1, out);
    }
    if (children) XFree(children);
  }
};

// The slider's extent along the middle column of a vertical scroll bar:
// the trough is the run of the trough colour below the top arrow, the
// slider the part of it drawn in other colours (its face and shadows).
struct SliderPlace {
  int troughTop = -1, troughEnd = -1;  // [top, end) of the trough
  int sliderTop = -1, sliderEnd = -1;  // [top, end) of the slider
};

SliderPlace FindSlider(const ProgramDisplayTest::Image& bar) {
  SliderPlace s;
  const int x = bar.width / 2, arrow = bar.width;  // the arrows are square
  if (bar.height <= 2 * arrow) return s;
  const unsigned long trough = bar.At(x, arrow + 1);
  s.troughTop = arrow;
  s.troughEnd = bar.height - arrow;
  for (int y = arrow; y < s.troughEnd; ++y) {
    if (bar.At(x, y) == trough) continue;
    if (s.sliderTop < 0) s.sliderTop = y;
    s.sliderEnd = y + 1;
  }
  return s;
}

// A dump of memory has no end, so the core asks for the slider in the
// middle third of the bar, and keeps it there while the rows scroll.
TEST_F(DumpFrameTest, SliderSitsWhereTheCoreRangePutsItAndTheDownArrowScrolls) {
  ASSERT_TRUE(OpenByTyping({"SYStem.Up", "Data.dump 0x0"}, "B::Data.dump 0x0")) << program_.Stop();
  const unsigned long dump = WindowId("B::Data.dump 0x0");
  const Geometry g = WindowGeometry(dump);
  // The vertical bar: the tall window of the scroll-bar thickness at the right.
  Child bar;
  for (const Child& c : Tree(dump))
    if (c.width == 15 && c.height > 100 && c.x + c.width > g.width - 20) bar = c;
  ASSERT_NE(bar.id, 0u) << "no vertical scroll bar";
  auto slider = [&] { return FindSlider(Capture(bar.id)); };
  SliderPlace s;
  for (int i = 0; i < 50 && (s = slider()).sliderTop < 0; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_GE(s.sliderTop, 0) << "no slider";
  // Value 1363968 and slider size 1363968 of 4096000.
  const double length = s.troughEnd - s.troughTop;
  EXPECT_NEAR(s.sliderTop, s.troughTop + length * 1363968 / 4096000, 1.0);
  EXPECT_NEAR(s.sliderEnd - s.sliderTop, length * 1363968 / 4096000, 1.0);

  // The address column before and after a click on the down arrow: the
  // rows move up by one line, the slider stays.
  auto addresses = [&] { return Capture(dump, 8, 40, 90, 160); };  // under the header row
  // The rows are drawn once the column holds text of more than one line.
  auto inked = [](const Image& image) {
    int rows = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (image.At(x, y) != image.pixels.front()) {
          ++rows;
          break;
        }
    return rows;
  };
  Image before = addresses();
  for (int i = 0; i < 50 && inked(before) < 40; ++i) {
    std::this_thread::sleep_for(100ms);
    before = addresses();
  }
  ASSERT_GE(inked(before), 40) << "the addresses are not drawn";
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + bar.x + bar.width / 2),
                       std::to_string(g.y + bar.y + bar.height - bar.width / 2), "click", "1"}));
  Image after = addresses();
  for (int i = 0; i < 50 && after == before; ++i) {
    std::this_thread::sleep_for(100ms);
    after = addresses();
  }
  ASSERT_FALSE(after == before) << "the down arrow did not scroll";
  // How far the rows moved up: the smallest shift under which the lower
  // part of before is the upper part of after.
  auto shiftedBy = [&](int shift) {
    for (int y = 0; y + shift < after.height; ++y)
      for (int x = 0; x < after.width; ++x)
        if (after.At(x, y) != before.At(x, y + shift)) return false;
    return true;
  };
  auto smallestShift = [&] {
    int shift = 1;
    while (shift < after.height / 2 && !shiftedBy(shift)) ++shift;
    return shift;
  };
  // The whole window is repainted in its own time.
  int shift = smallestShift();
  for (int i = 0; i < 50 && (shift < 12 || shift > 20); ++i) {
    std::this_thread::sleep_for(100ms);
    after = addresses();
    shift = smallestShift();
  }
  EXPECT_GE(shift, 12) << "the rows did not move up by one line";
  EXPECT_LE(shift, 20) << "the rows did not move up by one line";
  const SliderPlace moved = slider();
  EXPECT_NEAR(moved.sliderTop, s.sliderTop, 1);
  EXPECT_NEAR(moved.sliderEnd, s.sliderEnd, 1);
  Screenshot("x11_dump_scrolled.png");
}

// The icon the window manager shows for the dump window and the main
// window holds a picture, not a blank square.
TEST_F(DumpFrameTest, WindowIconsShowInk) {
  ASSERT_TRUE(OpenByTyping({"SYStem.Up", "Data.dump 0x0"}, "B::Data.dump 0x0")) << program_.Stop();
  for (unsigned long window : {WindowId("B::Data.dump 0x0"), main_}) {
    SCOPED_TRACE(window);
    XWMHints* hints = XGetWMHints(display(), window);
    ASSERT_NE(hints, nullptr);
    const bool hasPixmap = (hints->flags & IconPixmapHint) != 0;
    const Pixmap icon = hints->icon_pixmap;
    XFree(hints);
    ASSERT_TRUE(hasPixmap);
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    ASSERT_TRUE(XGetGeometry(display(), icon, &root, &x, &y, &width, &height, &border, &depth));
    EXPECT_GE(width, 16u);
    EXPECT_GE(height, 16u);
    XImage* image = XGetImage(display(), icon, 0, 0, width, height, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const unsigned long first = XGetPixel(image, 0, 0);
    int ink = 0;
    for (unsigned int j = 0; j < height; ++j)
      for (unsigned int i = 0; i < width; ++i) ink += XGetPixel(image, static_cast<int>(i), static_cast<int>(j)) != first;
    XDestroyImage(image);
    EXPECT_GT(ink, 10);
  }
}

}  // namespace
