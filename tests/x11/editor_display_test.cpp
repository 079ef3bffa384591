// Editor windows on a real X server (Xvfb): the core loads a text into a
// window's text pane in pieces, moves its cursor and replaces lines; what the
// user types there is reported as the current line, and the window's softkey
// row reports presses with the current line too or shows a message.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/x11_test_util.h"
#include "tests/x11/xvfb_harness.h"

// The back end's own header and Xlib last: they define macros such as None.
#include "platform/x11/x11priv.h"
#include <X11/Xlib.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

TEST(CurrentLineTest, LineAroundTheCursor) {
  struct Case {
    std::string text;
    std::size_t cursor;
    std::string line;
    int column;
  };
  const std::vector<Case> cases = {
      {"one\ntwo\nthree", 0, "one", 0},
      {"one\ntwo\nthree", 3, "one", 3},      // at the newline: still the first line
      {"one\ntwo\nthree", 4, "two", 0},
      {"one\ntwo\nthree", 10, "three", 2},
      {"one\ntwo\nthree", 99, "three", 5},   // past the end: the last line
      {"", 0, "", 0},
      {"a\n\nb", 2, "", 0},
      {std::string(1500, 'x'), 1200, std::string(1023, 'x'), 1200},  // cut to 1023 characters
  };
  for (const Case& c : cases) {
    const X11CurrentLine line = X11_LineAround(c.text, c.cursor);
    EXPECT_EQ(line.text, c.line) << c.cursor;
    EXPECT_EQ(line.column, c.column) << c.cursor;
  }
}

struct DisplayDeleter {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayDeleter>;

constexpr int kWindow = 7;

std::vector<std::uint16_t> CurrentLine(const std::string& text, int column, int code) {
  std::vector<std::uint16_t> r{0x6211, kWindow, static_cast<std::uint16_t>(text.size()),
                               static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(code)};
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint16_t w = static_cast<std::uint8_t>(text[i]);
    if (i + 1 < text.size()) w |= static_cast<std::uint16_t>(static_cast<std::uint8_t>(text[i + 1]) << 8);
    r.push_back(w);
  }
  return r;
}

// One piece of a text transfer: sub-code 1 starts it (with the sizes), 2
// ends it.
Bytes Piece(int sub, const std::string& text, std::uint32_t size = 0, std::uint32_t lines = 0) {
  StreamBuilder b;
  b.Op(40).Byte(kWindow).Byte(static_cast<std::uint8_t>(sub));
  if (sub & 1) {
    for (std::uint32_t v : {size, lines})
      b.Byte(static_cast<std::uint8_t>(v)).Byte(static_cast<std::uint8_t>(v >> 8)).Byte(static_cast<std::uint8_t>(v >> 16))
          .Byte(static_cast<std::uint8_t>(v >> 24));
  }
  b.Text(text);
  return b.bytes();
}

class EditorDisplayTest : public X11Test {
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
    // An editor window with a softkey row.
    StreamBuilder w;
    w.Op(30).Byte(kWindow).Byte(0).Byte(1);
    w.U16(0x0210).Byte(0).Byte(0).Byte(0).Byte(0);
    w.Byte(8).Byte(16).Byte(0).Byte(0).Byte(0).Byte(0);
    w.U16(100).U16(100);
    w.Byte(40).Byte(10).Byte(0).Byte(0);
    w.Text("Editor").Byte(0);
    ASSERT_TRUE(player_.Send(w.bytes()));
    for (int i = 0; i < 50 && !(info_ = player_.Window(kWindow)).pane; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_NE(info_.pane, 0u);
  }
  void TearDown() override {
    player_.Stop();
    display_.reset();
    server_.Stop();
    X11Test::TearDown();
  }

  bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all{"timeout", "10", "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all, server_.display()).code == 0;
  }
  // Puts the pointer on a window's middle (no window manager: the keys go
  // where the pointer is) and clicks when asked.
  void PointAt(unsigned long window, bool click) {
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display_.get(), window, &a));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_.get(), window, DefaultRootWindow(display_.get()), a.width / 2, a.height / 2, &x, &y,
                          &child);
    std::vector<std::string> args{"mousemove", std::to_string(x), std::to_string(y)};
    if (click) args.insert(args.end(), {"click", "1"});
    ASSERT_TRUE(Xdotool(args));
  }

  Xvfb server_;
  DisplayPtr display_;
  Player player_;
  Player::WindowInfo info_;
};

TEST_F(EditorDisplayTest, TextPiecesCursorAndTypingReportTheCurrentLine) {
  // Two pieces: the text shows once the last one arrived, and its first
  // line is reported.
  ASSERT_TRUE(player_.Send(Piece(1, "one\ntw", 13, 3)));
  ASSERT_TRUE(player_.Send(Piece(2, "o\nthree")));
  EXPECT_TRUE(player_.WaitForRecord(CurrentLine("one", 0, 0x8000)));

  // Go to line 2 (from 0; 0xFFFF announces a 32-bit line), column 1, then
  // type: the edited line is reported with the cursor's column.
  StreamBuilder go;
  go.Op(40).Byte(kWindow).Byte(4).U16(0xFFFF).Bytes({2, 0, 0, 0}).U16(1);
  ASSERT_TRUE(player_.Send(go.bytes()));
  PointAt(info_.pane, false);
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "X"}));
  EXPECT_TRUE(player_.WaitForRecord(CurrentLine("tXhree", 2, 0x8000)));

  // The core replaces the cursor's line; the next key shows the new line.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(40).Byte(kWindow).Byte(6).Text("new").bytes()));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(Xdotool({"key", "End"}));
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "!"}));
  EXPECT_TRUE(player_.WaitForRecord(CurrentLine("new!", 4, 0x8000)));

  // A local softkey reports the current line with its own code.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(45).Byte(kWindow).Byte(1).Text("K0").Byte(1).Text("K1").Byte(0)
                               .Op(13).bytes()));
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  // The softkeys: the second viewable child of the row holder (fifty keys).
  std::function<Window(Window)> holder = [&](Window w) -> Window {
    Window r = 0, p = 0, *c = nullptr;
    unsigned int k = 0;
    if (!XQueryTree(display_.get(), w, &r, &p, &c, &k)) return 0;
    Window found = k >= 50 ? w : 0;
    for (unsigned int i = 0; i < k && !found; ++i) found = holder(c[i]);
    if (c) XFree(c);
    return found;
  };
  std::this_thread::sleep_for(300ms);
  const Window row = holder(info_.shell);
  ASSERT_NE(row, 0u);
  ASSERT_TRUE(XQueryTree(display_.get(), row, &root, &parent, &children, &n));
  Window second = 0;
  int secondX = -1;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display_.get(), children[i], &a) && a.map_state == IsViewable && a.x > 0 &&
        (secondX < 0 || a.x < secondX)) {
      second = children[i];
      secondX = a.x;
    }
  }
  if (children) XFree(children);
  ASSERT_NE(second, 0u);
  PointAt(second, true);
  EXPECT_TRUE(player_.WaitForRecord(CurrentLine("new!", 4, 0x8101)));
}

TEST_F(EditorDisplayTest, APieceBeyondTheAnnouncedSizeIsDropped) {
  ASSERT_TRUE(player_.Send(Piece(1, "abc", 2, 0)));
  ASSERT_TRUE(player_.Send(Piece(2, std::string(40, 'z'))));
  // 2 + 0 + 10 characters are kept.
  EXPECT_TRUE(player_.WaitForRecord(CurrentLine("abczzzzzzzzz", 0, 0x8000)));
  bool line = false;
  for (const std::string& l : player_.ConsoleLines()) line = line || l.find("announced size") != std::string::npos;
  EXPECT_TRUE(line);
}

}  // namespace
