// Dialogs of the real program with native controls (Xvfb, the shipped
// configuration): the breakpoint dialog that "Break.Set" opens takes an
// address typed into its field, and its "Ok" sets the breakpoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class DialogProgramTest : public ProgramDisplayTest {
 protected:
  // The window below w that holds a dialog's controls: the first one with at
  // least n children.
  Window ControlForm(Window w, unsigned int n) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display(), w, &root, &parent, &children, &count)) return 0;
    Window found = count >= n ? w : 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = ControlForm(children[i], n);
    if (children) XFree(children);
    return found;
  }

  // The viewable children of a window with their places.
  struct Child {
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::vector<Child> Children(Window w) {
    std::vector<Child> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display(), w, &root, &parent, &children, &count)) return out;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display(), children[i], &a) && a.map_state == IsViewable)
        out.push_back({children[i], a.x, a.y, a.width, a.height});
    }
    if (children) XFree(children);
    return out;
  }

  void ClickChild(const Child& c) {
    const Geometry g = WindowGeometry(c.window);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2), "click",
                         "1"}));
  }

  // Pixels of a band of a window that differ from its most common pixel.
  int Ink(unsigned long window, int y, int height) {
    const Image band = Capture(window, 8, y, 300, height);
    std::map<unsigned long, int> counts;
    for (unsigned long p : band.pixels) ++counts[p];
    int paper = 0;
    for (const auto& [pixel, n] : counts) paper = std::max(paper, n);
    return static_cast<int>(band.pixels.size()) - paper;
  }
};

TEST_F(DialogProgramTest, BreakpointDialogSetsTheTypedAddress) {
  ASSERT_TRUE(OpenByTyping({"SYStem.Up", "Break.List"}, "B::Break.List")) << program_.Stop();
  const unsigned long list = WindowId("B::Break.List");
  // Once the header is painted, the first row is empty.
  for (int i = 0; i < 50 && Ink(list, 4, 12) < 30; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Ink(list, 24, 10), 0) << "the list is not empty to begin with";

  PointAtCommandArea();
  TypeLine("Break.Set");
  ASSERT_TRUE(WindowNamed("Breakpoint")) << program_.Stop();
  const unsigned long dialog = WindowId("Breakpoint");
  Window form = 0;
  for (int i = 0; i < 50 && !(form = ControlForm(dialog, 10)); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_NE(form, 0u) << "no native controls in the dialog";
  std::vector<Child> controls;
  for (int i = 0; i < 50 && (controls = Children(form)).size() < 10; ++i) std::this_thread::sleep_for(100ms);

  // The address field is the topmost wide control (frame lines are two
  // pixels thin); "Ok" is the lowest control near the left edge.
  const Child* field = nullptr;
  const Child* ok = nullptr;
  for (const Child& c : controls) {
    if (c.height < 10 || c.width < 20) continue;
    if (c.width > 200 && (!field || c.y < field->y)) field = &c;
    if (c.x < 20 && (!ok || c.y > ok->y)) ok = &c;
  }
  ASSERT_NE(field, nullptr);
  ASSERT_NE(ok, nullptr);
  EXPECT_GT(field->width, 200);
  ClickChild(*field);
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "0x1234"}));
  ClickChild(*ok);

  // The dialog closes and the list shows the breakpoint.
  bool shown = false;
  for (int i = 0; i < 50 && !(shown = Ink(list, 24, 10) > 30); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(shown) << "no breakpoint in the list";
  Screenshot("x11_breakpoint_dialog.png");
}

}  // namespace
