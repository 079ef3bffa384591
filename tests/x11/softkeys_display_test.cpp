// The softkey rows on a real X server (Xvfb): the main row under the command
// line and the local row of a window show the labels the core sends, keep
// the keys beyond the entries hidden, and a press reports the command line
// with the key's code (or, in pick mode, asks for the key's help).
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
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

struct DisplayDeleter {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayDeleter>;

struct Box {
  Window window = 0;
  int x = 0, y = 0, width = 0, height = 0;  // x and y on the root window
};

// A softkey request: the entries (flags, label) and the end byte.
Bytes Softkeys(const std::vector<std::pair<std::uint8_t, std::string>>& entries, int window = -1) {
  StreamBuilder b;
  if (window < 0) {
    b.Op(32);
  } else {
    b.Op(45).Byte(static_cast<std::uint8_t>(window));
  }
  for (const auto& [flags, label] : entries) b.Byte(flags).Text(label);
  b.Byte(0);
  return b.bytes();
}

class SoftkeysDisplayTest : public X11Test {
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
  }
  void TearDown() override {
    player_.Stop();
    display_.reset();
    server_.Stop();
    X11Test::TearDown();
  }

  Box Where(Window w) {
    Display* d = display_.get();
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    Box b;
    b.window = w;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &b.x, &b.y, &child);
    b.width = a.width;
    b.height = a.height;
    return b;
  }

  // The window below w that holds a softkey row: the one with fifty
  // softkeys among its children.
  Window RowHolder(Window w) {
    Display* d = display_.get();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    Window found = n >= 50 ? w : 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = RowHolder(children[i]);
    if (children) XFree(children);
    return found;
  }

  // The shown softkeys of the row below w, left to right: the viewable
  // narrow children of the row's holder on its lowest line.
  std::vector<Box> ShownKeys(Window w) {
    std::vector<Box> keys;
    Display* d = display_.get();
    XSync(d, False);
    const Window holder = RowHolder(w);
    if (!holder) return keys;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, holder, &root, &parent, &children, &n)) return keys;
    XWindowAttributes whole{};
    XGetWindowAttributes(d, holder, &whole);
    int lowest = -1;
    std::vector<std::pair<XWindowAttributes, Window>> shown;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      // The command line and message frames span the holder; keys do not.
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width < whole.width / 2) {
        shown.push_back({a, children[i]});
        lowest = std::max(lowest, a.y);
      }
    }
    if (children) XFree(children);
    for (const auto& [a, child] : shown)
      if (a.y == lowest) keys.push_back(Where(child));
    std::sort(keys.begin(), keys.end(), [](const Box& a, const Box& b) { return a.x < b.x; });
    return keys;
  }

  // Waits until the row below w shows n keys.
  std::vector<Box> WaitForKeys(Window w, std::size_t n) {
    std::vector<Box> keys;
    for (int i = 0; i < 50 && (keys = ShownKeys(w)).size() != n; ++i) std::this_thread::sleep_for(100ms);
    return keys;
  }

  // The pixels inside a key (its shadows left out) that differ from the
  // key's face.
  int Ink(const Box& key) {
    const int inset = 4;
    const int width = key.width - 2 * inset, height = key.height - 2 * inset;
    XImage* image = XGetImage(display_.get(), key.window, inset, inset, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return -1;
    const unsigned long face = XGetPixel(image, 0, 0);
    int n = 0;
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) n += XGetPixel(image, i, j) != face;
    XDestroyImage(image);
    return n;
  }

  // The ink of a key once its label has been drawn: a key is mapped before
  // the label is drawn into it, so this waits up to 5 s for more than 10
  // pixels of ink and then returns what the key shows.
  int DrawnInk(const Box& key) {
    int n = Ink(key);
    for (int i = 0; i < 50 && n <= 10; ++i) {
      std::this_thread::sleep_for(100ms);
      n = Ink(key);
    }
    return n;
  }

  void Click(const Box& key) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(key.x + key.width / 2), std::to_string(key.y + key.height / 2),
                         "click", "1"}));
  }
  bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all{"timeout", "10", "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all, server_.display()).code == 0;
  }

  // True when some command-line record with the code arrived.
  bool SentCode(int code) {
    const std::vector<std::uint16_t>& w = player_.Words();
    for (std::size_t i = 0; i + 3 < w.size(); ++i)
      if (w[i] == 0x6202 && w[i + 3] == code) return true;
    return false;
  }

  Xvfb server_;
  DisplayPtr display_;
  Player player_;
};

TEST_F(SoftkeysDisplayTest, MainRowShowsTheLabelsAndReportsPresses) {
  const Window shell = player_.Main().shell;
  // 51 entries: the last is read but not shown, and the request goes on
  // with the title after it.
  std::vector<std::pair<std::uint8_t, std::string>> entries;
  for (int i = 0; i < 51; ++i) entries.push_back({1, "K" + std::to_string(i)});
  entries[2].second = "";    // blank
  entries[3].first = 0x81;   // disabled
  Bytes request = Softkeys(entries);
  const Bytes title = StreamBuilder().Op(56).Text("Softkey Main").Op(13).bytes();
  request.insert(request.end(), title.begin(), title.end());
  ASSERT_TRUE(player_.Send(request));
  std::vector<Box> keys = WaitForKeys(shell, 50);
  ASSERT_EQ(keys.size(), 50u);
  char* name = nullptr;
  for (int i = 0; i < 50; ++i) {
    if (name) XFree(name);
    name = nullptr;
    XSync(display_.get(), False);
    if (XFetchName(display_.get(), shell, &name) && name && std::string(name) == "Softkey Main") break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "Softkey Main");
  XFree(name);

  // The keys sit side by side under the command line, each as wide as the
  // first, and show their labels; the blank one shows nothing.
  const Box line = Where(player_.Main().commandLine);
  EXPECT_GT(keys[0].y, line.y + line.height);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(keys[i].x - keys[i - 1].x, keys[0].width) << i;
  EXPECT_GT(DrawnInk(keys[0]), 10);
  EXPECT_GT(DrawnInk(keys[1]), 10);
  EXPECT_EQ(Ink(keys[2]), 0);

  // A press of key 4 reports the (empty) command line with code 256 + 4; the
  // disabled key 3 sends nothing.
  Click(keys[3]);
  Click(keys[4]);
  EXPECT_TRUE(player_.WaitForRecord({0x6202, 0, 0, 260}));
  EXPECT_FALSE(SentCode(259));

  // Fewer entries hide the keys beyond them; a longer row shows them again.
  ASSERT_TRUE(player_.Send(Softkeys({{1, "A"}, {1, "B"}, {1, "C"}})));
  EXPECT_EQ(WaitForKeys(shell, 3).size(), 3u);
  ASSERT_TRUE(player_.Send(Softkeys({{1, "A"}, {1, "B"}, {1, "C"}, {1, "D"}, {1, "E"}})));
  keys = WaitForKeys(shell, 5);
  ASSERT_EQ(keys.size(), 5u);

  // In pick mode a press asks for the key's help instead.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(57).bytes()));
  Click(keys[1]);
  EXPECT_TRUE(player_.WaitForRecord({0x621D, 0xFFFF, 257}));
  EXPECT_FALSE(SentCode(257));
}

TEST_F(SoftkeysDisplayTest, KeysSentAgainAfterACommandLineCanBePressed) {
  // Return in the command line blanks the row until the core sends its keys
  // again; the same keys sent again are pressable.
  const Window shell = player_.Main().shell;
  ASSERT_TRUE(player_.Send(Softkeys({{1, "A"}, {1, "B"}})));
  ASSERT_EQ(WaitForKeys(shell, 2).size(), 2u);
  const Box line = Where(player_.Main().commandLine);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(line.x + line.width / 2), std::to_string(line.y + line.height / 2),
                       "click", "1"}));
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "x"}));
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  EXPECT_TRUE(player_.WaitForRecord({0x6202}));
  ASSERT_TRUE(player_.Send(Softkeys({{1, "A"}, {1, "B"}})));
  const std::vector<Box> keys = WaitForKeys(shell, 2);
  ASSERT_EQ(keys.size(), 2u);
  bool drawn = false;
  for (int i = 0; i < 50 && !drawn; ++i) {
    drawn = Ink(keys[1]) > 10;
    if (!drawn) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(drawn);
  Click(keys[1]);
  EXPECT_TRUE(player_.WaitForRecord({0x6202, 0, 0, 257}));
}

TEST_F(SoftkeysDisplayTest, LocalRowShowsTheWindowsLabels) {
  // A cell window with a softkey row.
  StreamBuilder b;
  b.Op(30).Byte(4).Byte(0).Byte(1);
  b.U16(0x0208).Byte(0).Byte(0).Byte(3).Byte(3);
  b.Byte(8).Byte(16).Byte(0).Byte(0).Byte(0).Byte(0);
  b.U16(300).U16(400);
  b.Byte(40).Byte(10).Byte(0).Byte(0);
  b.Text("Softkey Window").Byte(0);
  ASSERT_TRUE(player_.Send(b.bytes()));
  Window shell = 0;
  for (int i = 0; i < 50 && !(shell = player_.Window(4).shell); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_NE(shell, 0u);
  ASSERT_TRUE(player_.Send(Softkeys({{1, "One"}, {1, ""}, {1, "Three"}}, 4)));
  const std::vector<Box> keys = WaitForKeys(shell, 3);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_GT(DrawnInk(keys[0]), 10);
  EXPECT_GT(DrawnInk(keys[2]), 10);
  EXPECT_EQ(Ink(keys[1]), 0);
  // The main row is not touched by a window's request.
  EXPECT_TRUE(ShownKeys(player_.Main().shell).empty());
}

}  // namespace
