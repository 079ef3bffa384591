// The format dialog of SETUP.Var on a real X server: the dialog that
// "SETUP.Var" opens is drawn by the display back end on Xvfb with its check
// boxes set from the default format; a click on a check box reaches the
// core, which sets the dialog's byte, and Ok makes it the default.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cbf.h"
#include "core/sys.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "views/varformat.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winelem.h"
#include "window/wininput.h"

// The back end's own header and Xlib last: they define macros such as None.
#include "platform/x11/x11priv.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

class VarFormatDialogDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped()) return;
    if (!ToolExists("xdotool")) GTEST_SKIP() << "no xdotool";
    display_.reset(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(display_);
  }
  void TearDown() override {
    display_.reset();
    DebuggerDisplayTest::TearDown();
  }

  // One redraw pass of the core, played to the back end.
  void Show() {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    for (const auto& r : ScreenRecorder::Requests()) ASSERT_TRUE(player_.Send(r.stream));
    ScreenRecorder::Clear();
  }

  // The element index of the control with that label, and its entry.
  static int Index(const char* label) {
    WindowRecord* w = VAR_FormatDialogWindow();
    for (int i = 0; w; ++i) {
      const ElementEntry* e = WIN_FindElementInWindow(*w, i);
      if (!e) break;
      if (std::strcmp(WIN_ElementLabel(*e), label) == 0) return i;
    }
    return -1;
  }
  static const ElementEntry& Entry(const char* label) {
    static const ElementEntry none;
    WindowRecord* w = VAR_FormatDialogWindow();
    const ElementEntry* e = w ? WIN_FindElementInWindow(*w, Index(label)) : nullptr;
    EXPECT_NE(e, nullptr) << label;
    return e ? *e : none;
  }

  // The pixels of a control on the root window: its cells, from the first
  // column to the exclusive end, one line high.
  Rect Place(const ElementEntry& e, int columns = -1) {
    const int end = columns < 0 ? e.endColumn : e.column + columns;
    const X11DialogRect r =
        X11_DialogRect(2 * end - 1, 4 * e.row + 3, 2 * e.column, 4 * e.row, info_.cellWidth, info_.cellHeight);
    Rect out;
    Window child = 0;
    XTranslateCoordinates(display_.get(), info_.pane, DefaultRootWindow(display_.get()), r.left, r.top, &out.x,
                          &out.y, &child);
    out.width = r.right - r.left;
    out.height = r.bottom - r.top;
    return out;
  }
  std::vector<unsigned long> Pixels(const Rect& r) {
    std::vector<unsigned long> out;
    XSync(display_.get(), False);
    XImage* image = XGetImage(display_.get(), DefaultRootWindow(display_.get()), r.x, r.y,
                              static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (!image) return out;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
  }
  int Ink(const Rect& r) {
    const std::vector<unsigned long> p = Pixels(r);
    std::vector<unsigned long> sorted = p;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return 0;
    const unsigned long paper = sorted[sorted.size() / 2];
    return static_cast<int>(std::count_if(p.begin(), p.end(), [&](unsigned long v) { return v != paper; }));
  }
  // The indicator of a check box: its first two cells.
  std::vector<unsigned long> Indicator(const char* label) { return Pixels(Place(Entry(label), 2)); }
  // Waits (about five seconds) until the condition holds.
  template <typename F>
  static bool Eventually(F condition) {
    for (int i = 0; i < 50; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return condition();
  }

  int Viewable() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    XSync(display_.get(), False);
    if (!XQueryTree(display_.get(), info_.pane, &root, &parent, &children, &n)) return 0;
    int viewable = 0;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      viewable += XGetWindowAttributes(display_.get(), children[i], &a) && a.map_state == IsViewable;
    }
    if (children) XFree(children);
    return viewable;
  }

  // A click on a control of the dialog: the display's event for it goes
  // through the core's input queue.
  void Click(const char* label) {
    const Rect r = Place(Entry(label));
    const int index = Index(label);
    WindowRecord* w = VAR_FormatDialogWindow();
    ASSERT_NE(w, nullptr);
    const auto number = static_cast<std::uint16_t>(w->number);
    ASSERT_EQ(RunTool({"timeout", "10", "xdotool", "mousemove", std::to_string(r.x + info_.cellWidth),
                       std::to_string(r.y + r.height / 2), "click", "1"},
                      server_.display())
                  .code,
              0);
    ASSERT_TRUE(player_.WaitForRecord({0x620A, number, static_cast<std::uint16_t>(index)}))
        << label << " " << ::testing::PrintToString(player_.Words());
    Feed({0x620A, number, static_cast<std::uint16_t>(index)});
    SYS_NextInputWord();
    SYS_DispatchInput();
  }

  struct DisplayDeleter {
    void operator()(Display* d) const { XCloseDisplay(d); }
  };
  std::unique_ptr<Display, DisplayDeleter> display_;
  Player::WindowInfo info_;
};

TEST_F(VarFormatDialogDisplayTest, TheBoxesShowTheDefaultAndAClickSetsTheByte) {
  ASSERT_EQ(CBF_Execute("B::SETUP.Var %Hex %Open.2"), 1);
  ASSERT_EQ(CBF_Execute("B::SETUP.Var"), 1);
  WindowRecord* w = VAR_FormatDialogWindow();
  ASSERT_NE(w, nullptr);
  Show();
  ASSERT_TRUE(Eventually([&] { return (info_ = player_.Window(w->number)).pane != 0; }));
  ASSERT_GT(info_.cellWidth, 0);
  // Five groups, 23 check boxes, two labels, two choices, three buttons.
  ASSERT_TRUE(Eventually([&] { return Viewable() >= 30; })) << Viewable();

  // Every check box shows its label; Hex is ticked, Decimal and BINary are
  // not (their indicators look alike, Hex's differs).
  for (const char* label : {"Decimal", "Hex", "BINary", "SpotLight", "MEthods"})
    EXPECT_TRUE(Eventually([&] { return Ink(Place(Entry(label))) > 20; })) << label;
  for (const char* title : {"  radix", " display"})
    EXPECT_TRUE(Eventually([&] { return Ink(Place(Entry(title))) > 10; })) << title;
  EXPECT_TRUE(Eventually([&] { return Ink(Place(Entry("   Ok    "))) > 20; }));
  EXPECT_EQ(Indicator("Decimal"), Indicator("BINary"));
  EXPECT_NE(Indicator("Hex"), Indicator("Decimal"));
  // The standard format has Name on: ticked like Hex.
  EXPECT_EQ(Indicator("Name"), Indicator("Hex"));
  // The two level choices show their levels: "2" and "OFF".
  const Rect open = Place(Entry("OFF,1,2,3,4,5,"));
  const Rect recursive = Place(Entry("OFF,1,2,3,4,5"));
  ASSERT_EQ(open.width, recursive.width);
  EXPECT_TRUE(Eventually([&] { return Ink(open) > 10 && Ink(recursive) > 10; }));
  EXPECT_NE(Pixels(open), Pixels(recursive));
  EXPECT_LT(Ink(open), Ink(recursive));  // one digit is less ink than three letters
  Screenshot("x11_varformat_dialog.png");

  // A click on Decimal sets the dialog's byte, not yet the default's.
  Click("Decimal");
  EXPECT_EQ(VAR_FormatDialogCopy().decimal, 1);
  EXPECT_EQ(VAR_DefaultFormat.decimal, 0);
  Show();
  EXPECT_TRUE(Eventually([&] { return Indicator("Decimal") == Indicator("Hex"); }));
  // A second click clears it again, and a third sets it.
  Click("Decimal");
  EXPECT_EQ(VAR_FormatDialogCopy().decimal, 0);
  Show();
  EXPECT_TRUE(Eventually([&] { return Indicator("Decimal") == Indicator("BINary"); }));
  Click("Decimal");
  EXPECT_EQ(VAR_FormatDialogCopy().decimal, 1);

  // Ok makes the copy the default and closes the dialog.
  Click("   Ok    ");
  EXPECT_EQ(VAR_FormatDialogWindow(), nullptr);
  EXPECT_EQ(VAR_DefaultFormat.decimal, 1);
  EXPECT_EQ(VAR_DefaultFormat.hex, 1);
  EXPECT_EQ(VAR_DefaultFormat.plainRadix, 0);
  EXPECT_EQ(VAR_DefaultFormat.open, 2);
}

}  // namespace
