// A window's button row on a real X server (Xvfb): local buttons side by
// side, a labelled input field and a text button; a press reports the
// button, typed text reports the field, and a shorter row hides the surplus
// buttons and keeps them for the next longer one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/x11_test_util.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

struct DisplayDeleter {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayDeleter>;

constexpr int kWindow = 5;

struct Child {
  Window window = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool shown = false;
};

// A button-row request: (flags, text) entries.
Bytes Row(const std::vector<std::pair<std::uint8_t, std::string>>& entries) {
  StreamBuilder b;
  b.Op(39).Byte(kWindow);
  for (const auto& [flags, text] : entries) b.Byte(flags).Byte(0).Byte(0).Text(text);
  b.Byte(0).Op(13);
  return b.bytes();
}

class ButtonRowDisplayTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    std::string why;
    if (!Xvfb::Available(why) || !ToolExists("xdotool")) GTEST_SKIP() << why << " (or no xdotool)";
    ASSERT_TRUE(server_.Start(true));
    display_.reset(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(display_);
    ASSERT_TRUE(player_.Start(server_.display())) << player_.error();
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(254).Text("Ready").bytes()));
    ASSERT_TRUE(player_.WaitForRecord({0x6217}));
    // A cell window with a button row.
    StreamBuilder w;
    w.Op(30).Byte(kWindow).Byte(0).Byte(1);
    w.U16(0x0008).Byte(0).Byte(0).Byte(3).Byte(3);
    w.Byte(8).Byte(16).Byte(0).Byte(0).Byte(0).Byte(0);
    w.U16(100).U16(100);
    w.Byte(60).Byte(10).Byte(0).Byte(0);
    w.Text("Row Window").Byte(1);
    ASSERT_TRUE(player_.Send(w.bytes()));
    for (int i = 0; i < 50 && !(shell_ = player_.Window(kWindow).shell); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_NE(shell_, 0u);
  }
  void TearDown() override {
    player_.Stop();
    display_.reset();
    server_.Stop();
    X11Test::TearDown();
  }

  std::vector<Child> ChildrenOf(Window w) {
    std::vector<Child> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_.get(), w, &root, &parent, &children, &n)) return out;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display_.get(), children[i], &a))
        out.push_back({children[i], a.x, a.y, a.width, a.height, a.map_state == IsViewable});
    }
    if (children) XFree(children);
    std::sort(out.begin(), out.end(), [](const Child& a, const Child& b) { return a.x < b.x; });
    return out;
  }
  // The row: the window below the shell with n shown children, all at the
  // row's top.
  Window FindRow(Window w, std::size_t n) {
    std::vector<Child> c = ChildrenOf(w);
    std::size_t shown = 0;
    bool top = true;
    for (const Child& k : c)
      if (k.shown) {
        ++shown;
        top = top && k.y <= 1;
      }
    if (shown == n && top) return w;
    for (const Child& k : c)
      if (Window found = FindRow(k.window, n)) return found;
    return 0;
  }
  std::vector<Child> Shown(Window row) {
    std::vector<Child> out;
    XSync(display_.get(), False);
    for (const Child& c : ChildrenOf(row))
      if (c.shown) out.push_back(c);
    return out;
  }
  bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all{"timeout", "10", "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all, server_.display()).code == 0;
  }
  void Click(const Child& c) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_.get(), c.window, DefaultRootWindow(display_.get()), c.width / 2, c.height / 2, &x, &y,
                          &child);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
  }

  Xvfb server_;
  DisplayPtr display_;
  Player player_;
  unsigned long shell_ = 0;
};

TEST_F(ButtonRowDisplayTest, ButtonsFieldAndReuse) {
  // Five local buttons (the third disabled), an input field with its label.
  ASSERT_TRUE(player_.Send(Row({{2, "A"}, {2, "B"}, {0x82, "C"}, {6, "D"}, {7, "E"}, {3, "Find"}})));
  Window row = 0;
  for (int i = 0; i < 50 && !(row = FindRow(shell_, 7)); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_NE(row, 0u);
  std::vector<Child> shown = Shown(row);
  ASSERT_EQ(shown.size(), 7u);
  // Side by side: full, full, full, a third and two thirds of a softkey width.
  const int W = shown[0].width;
  EXPECT_EQ(shown[1].x, W);
  EXPECT_EQ(shown[3].x, 3 * W);
  EXPECT_EQ(shown[3].width, W / 3);
  EXPECT_EQ(shown[4].width, 2 * W / 3);
  EXPECT_EQ(shown[5].x, 3 * W + W / 3 + 2 * W / 3);  // the label after them

  // The second button reports 0x8000 + 1; the disabled third sends nothing.
  Click(shown[2]);
  Click(shown[1]);
  EXPECT_TRUE(player_.WaitForRecord({0x620A, kWindow, 0x8001}));
  const std::vector<std::uint16_t>& words = player_.Words();
  const std::vector<std::uint16_t> third{0x620A, kWindow, 0x8002};
  EXPECT_EQ(std::search(words.begin(), words.end(), third.begin(), third.end()), words.end());

  // Typing into the field reports its whole text.
  Click(shown[6]);
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "ab"}));
  EXPECT_TRUE(player_.WaitForRecord({0x620E, kWindow, 2, 'a' | ('b' << 8)}));

  // Three buttons: the fourth and fifth are hidden but kept; five again
  // shows the same windows.
  const Window fourth = shown[3].window, fifth = shown[4].window;
  ASSERT_TRUE(player_.Send(Row({{2, "A"}, {2, "B"}, {2, "C"}})));
  std::vector<Child> three;
  for (int i = 0; i < 50 && (three = Shown(row)).size() != 5; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(three.size(), 5u);  // three buttons, the label and the field
  bool kept = false;
  for (const Child& c : ChildrenOf(row)) kept = kept || (c.window == fourth && !c.shown);
  EXPECT_TRUE(kept);
  ASSERT_TRUE(player_.Send(Row({{2, "A"}, {2, "B"}, {2, "C"}, {6, "D"}, {7, "E"}})));
  std::vector<Child> again;
  for (int i = 0; i < 50 && (again = Shown(row)).size() != 7; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(again.size(), 7u);
  EXPECT_EQ(again[3].window, fourth);
  EXPECT_EQ(again[4].window, fifth);
}

}  // namespace
