// The display back end on a real X server (Xvfb): the main window, a cell
// window with its text, the input records of exposes, scroll bars, the wheel
// and the window manager's close, and the start-up failures of the program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"
#include "tests/x11/x11_test_util.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

constexpr int kWindow = 5;
constexpr int kColumns = 40, kLines = 10;

// The create-window request of a cell window at a given place.
Bytes CreateWindow(int window, const std::string& title, std::uint16_t style = 0x0008, int scrollFlags = 3,
                   int x = 100, int y = 300) {
  StreamBuilder b;
  b.Op(30).Byte(static_cast<std::uint8_t>(window)).Byte(0).Byte(1);
  b.U16(style).Byte(0).Byte(0).Byte(static_cast<std::uint8_t>(scrollFlags)).Byte(3);  // x and y given
  b.Byte(8).Byte(16).Byte(0).Byte(0).Byte(0).Byte(0);
  b.U16(static_cast<std::uint16_t>(x)).U16(static_cast<std::uint16_t>(y));
  b.Byte(kColumns).Byte(kLines).Byte(0).Byte(0);
  b.Text(title).Byte(0);
  return b.bytes();
}

// Rows of the window: "HELLO" at the top left, "X" at column 0 of line 2.
Bytes HelloRows(int window) {
  return StreamBuilder()
      .Op(31).Byte(static_cast<std::uint8_t>(window))
      .Bytes({1, 0, 2, 0, 0}).Raw("HELLO").Bytes({2, 0, 2}).Raw("X").Byte(4)
      .Op(13)
      .bytes();
}

struct DisplayDeleter {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayDeleter>;

// Counts the pixels of a rectangle of a window that have the given value.
int CountPixels(Display* d, unsigned long window, int x, int y, int width, int height, unsigned long pixel) {
  XImage* image = XGetImage(d, window, x, y, static_cast<unsigned int>(width), static_cast<unsigned int>(height),
                            AllPlanes, ZPixmap);
  if (!image) return -1;
  int n = 0;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) n += XGetPixel(image, i, j) == pixel;
  XDestroyImage(image);
  return n;
}

// Counts the pixels of a rectangle that differ from its first pixel.
int CountInk(Display* d, unsigned long window, int width, int height) {
  XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned int>(width), static_cast<unsigned int>(height),
                            AllPlanes, ZPixmap);
  if (!image) return -1;
  unsigned long paper = XGetPixel(image, 0, 0);
  int n = 0;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) n += XGetPixel(image, i, j) != paper;
  XDestroyImage(image);
  return n;
}

bool Viewable(Display* d, unsigned long window) {
  XWindowAttributes a{};
  return window != 0 && XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable;
}

// Waits until xwininfo finds a viewable window of that name.
bool WindowNamed(const std::string& display, const std::string& name, std::chrono::milliseconds timeout = 10000ms) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    ToolResult r = RunTool({"timeout", "10", "xwininfo", "-name", name}, display);
    if (r.code == 0 && r.output.find("IsViewable") != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Waits until the program's main window on the display is viewable; its id
// (0 after the timeout).
unsigned long ProgramMainWindow(const std::string& display, std::chrono::milliseconds timeout) {
  DisplayPtr d(XOpenDisplay(display.c_str()));
  if (!d) return 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    if (const unsigned long w = MainWindowOf(d.get())) return w;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return 0;
}

// One server with the font aliases for all tests of this program; null and
// the reason when there is none.
Xvfb* SharedServer(std::string& why) {
  static std::unique_ptr<Xvfb> server;
  static std::string reason;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (Xvfb::Available(reason)) {
      server = std::make_unique<Xvfb>();
      if (!server->Start(true)) {
        server.reset();
        reason = "Xvfb did not start";
      }
    }
  }
  why = reason;
  return server.get();
}

class DisplayTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    std::string why;
    server_ = SharedServer(why);
    if (!server_) GTEST_SKIP() << why;
  }
  void TearDown() override {
    player_.Stop();
    X11Test::TearDown();
  }

  const std::string& display() const { return server_->display(); }

  DisplayPtr Connect() { return DisplayPtr(XOpenDisplay(display().c_str())); }

  // The player with the cell window of HelloRows on it.
  void StartWithWindow() {
    ASSERT_TRUE(player_.Start(display())) << player_.error();
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(56).Text("KvnTest Main").Op(13).bytes()));
    ASSERT_TRUE(player_.Send(CreateWindow(kWindow, "Data Dump")));
    ASSERT_TRUE(player_.Send(HelloRows(kWindow)));
    info_ = player_.Window(kWindow);
    ASSERT_NE(info_.pane, 0u);
    ASSERT_TRUE(WindowNamed(display(), "Data Dump"));
  }

  // The root position of a window's top left corner and its size.
  static void Geometry(Display* d, unsigned long window, int& x, int& y, int& width, int& height) {
    XWindowAttributes a{};
    XGetWindowAttributes(d, window, &a);
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    width = a.width;
    height = a.height;
  }

  void Click(int x, int y, int button) {
    ToolResult r = RunTool({"timeout", "10", "xdotool", "mousemove", std::to_string(x), std::to_string(y), "click",
                            std::to_string(button)},
                           display());
    ASSERT_EQ(r.code, 0) << r.output;
  }

  void Screenshot(const std::string& name) {
    if (!ToolExists("import")) return;
    std::string path = std::string(KVN_BINARY_DIR) + "/" + name;
    ToolResult r = RunTool({"timeout", "20", "import", "-window", "root", path}, display(), 30000ms);
    EXPECT_EQ(r.code, 0) << r.output;
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
  }

  Xvfb* server_ = nullptr;
  Player player_;
  Player::WindowInfo info_;
};

TEST_F(DisplayTest, MainWindowShowsMenuBarCommandLineAndStatusBar) {
  ASSERT_TRUE(player_.Start(display())) << player_.error();
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(254).Text("Ready for commands").bytes()));
  ASSERT_TRUE(WindowNamed(display(), "KORVANE"));
  Player::MainInfo main = player_.Main();
  DisplayPtr d = Connect();
  ASSERT_TRUE(d);
  EXPECT_TRUE(Viewable(d.get(), main.shell));
  EXPECT_TRUE(Viewable(d.get(), main.menuBar));
  EXPECT_TRUE(Viewable(d.get(), main.commandLine));
  EXPECT_TRUE(Viewable(d.get(), main.statusBar));
  // The status text is drawn on the status bar.
  int x, y, w, h;
  Geometry(d.get(), main.statusLabel, x, y, w, h);
  EXPECT_GT(CountInk(d.get(), main.statusLabel, w, h), 20);
  Screenshot("x11_main_window.png");
  // The status text is followed by its notice at the next input flush.
  EXPECT_TRUE(player_.WaitForRecord({0x6217}));
  EXPECT_TRUE(player_.ConsoleLines().empty()) << player_.ConsoleLines().front();
}

TEST_F(DisplayTest, CellWindowShowsItsText) {
  StartWithWindow();
  ASSERT_TRUE(WindowNamed(display(), "KvnTest Main"));
  Player::MainInfo main = player_.Main();
  DisplayPtr d = Connect();
  ASSERT_TRUE(d);
  EXPECT_EQ(info_.cellWidth, 8);
  EXPECT_EQ(info_.cellHeight, 16);
  int x, y, w, h;
  Geometry(d.get(), info_.pane, x, y, w, h);
  EXPECT_EQ(w, kColumns * 8);
  EXPECT_EQ(h, kLines * 16);
  XSync(d.get(), False);
  auto ink = [&](int column, int line) { return CountPixels(d.get(), info_.pane, column * 8, line * 16, 8, 16, main.ink); };
  EXPECT_GT(ink(0, 0), 5);   // H
  EXPECT_GT(ink(4, 0), 5);   // O
  EXPECT_GT(ink(0, 2), 5);   // X
  EXPECT_EQ(ink(7, 0), 0);   // never written
  EXPECT_EQ(ink(1, 2), 0);
  // A written blank shows the background of its style.
  EXPECT_EQ(CountPixels(d.get(), info_.pane, 5 * 8, 0, 8, 16, main.ink), 0);
  Screenshot("x11_cell_window.png");
  EXPECT_TRUE(player_.ConsoleLines().empty()) << player_.ConsoleLines().front();
}

TEST_F(DisplayTest, CellsOfTheSameStyleChangeNoGraphicsContext) {
  StartWithWindow();
  auto changes = [&](const Bytes& rows) {
    // Each paint starts from the same style (0).
    EXPECT_TRUE(player_.Send({31, kWindow, 1, 0, 4, 13}));
    long before = player_.GcChanges();
    StreamBuilder stream;
    stream.Op(31).Byte(kWindow);
    for (std::uint8_t b : rows) stream.Byte(b);
    EXPECT_TRUE(player_.Send(stream.Op(13).bytes()));
    return player_.GcChanges() - before;
  };
  long once = changes({1, 2, 'a', 'b', 'c', 'd', 4});
  long repeated = changes({1, 2, 'a', 1, 2, 'b', 1, 2, 'c', 1, 2, 'd', 4});
  EXPECT_GT(once, 0);
  EXPECT_EQ(repeated, once);
  // A different style (other colours and font) does change it.
  EXPECT_GT(changes({1, 2, 'a', 1, 4, 'b', 4}), once);
}

TEST_F(DisplayTest, ExposeAsksTheCoreToRedrawTheCells) {
  StartWithWindow();
  DisplayPtr d = Connect();
  ASSERT_TRUE(d);
  XClearArea(d.get(), info_.pane, 16, 32, 8, 16, True);
  XFlush(d.get());
  // Right column, bottom line, left column, top line of the exposed cells.
  EXPECT_TRUE(player_.WaitForRecord({0x6201, kWindow, 3, 3, 2, 2}));
  XClearArea(d.get(), info_.pane, 0, 0, 0, 0, True);
  XFlush(d.get());
  EXPECT_TRUE(player_.WaitForRecord({0x6201, kWindow, kColumns, kLines, 0, 0}));
}

TEST_F(DisplayTest, ScrollBarArrowsAndTheWheelScroll) {
  StartWithWindow();
  DisplayPtr d = Connect();
  ASSERT_TRUE(d);
  int x, y, w, h;
  Geometry(d.get(), info_.vScroll, x, y, w, h);
  ASSERT_GT(h, 30);
  Click(x + w / 2, y + h - 4, 1);  // down arrow
  EXPECT_TRUE(player_.WaitForRecord({0x6204, kWindow, 2, 0}));
  Click(x + w / 2, y + 3, 1);  // up arrow
  EXPECT_TRUE(player_.WaitForRecord({0x6204, kWindow, 8, 0}));
  Geometry(d.get(), info_.hScroll, x, y, w, h);
  Click(x + w - 4, y + h / 2, 1);  // right arrow
  EXPECT_TRUE(player_.WaitForRecord({0x6204, kWindow, 1, 0}));

  Geometry(d.get(), info_.pane, x, y, w, h);
  Click(x + w / 2, y + h / 2, 5);  // wheel down
  EXPECT_TRUE(player_.WaitForRecord({0x6204, kWindow, 52, 120}));
  Click(x + w / 2, y + h / 2, 4);  // wheel up
  EXPECT_TRUE(player_.WaitForRecord({0x6204, kWindow, 52, 0xFF88}));
}

TEST_F(DisplayTest, WindowManagerCloseAsksTheCoreToCloseTheWindow) {
  StartWithWindow();
  DisplayPtr d = Connect();
  ASSERT_TRUE(d);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = info_.shell;
  event.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d.get(), info_.shell, False, NoEventMask, &event);
  XFlush(d.get());
  EXPECT_TRUE(player_.WaitForRecord({0x6203, kWindow}));
  // The window stays until the core closes it.
  EXPECT_TRUE(Viewable(d.get(), info_.shell));
  ASSERT_TRUE(player_.Send({35, kWindow}));
  XSync(d.get(), False);
  EXPECT_EQ(player_.Window(kWindow).shell, 0u);
  EXPECT_FALSE(WindowNamed(display(), "Data Dump", 500ms));
}

TEST_F(DisplayTest, InvisibleMainWindowAppearsWithTheFirstWindow) {
  ASSERT_TRUE(player_.Start(display(), {"INVISIBLE", "HEADER=Hidden Main"})) << player_.error();
  EXPECT_FALSE(WindowNamed(display(), "Hidden Main", 500ms));
  // While hidden, the status text only ends the request.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(254).Text("hidden").bytes()));
  ASSERT_TRUE(player_.Send(CreateWindow(7, "First Window")));
  EXPECT_TRUE(WindowNamed(display(), "Hidden Main"));
  EXPECT_TRUE(WindowNamed(display(), "First Window"));
}

TEST_F(DisplayTest, WindowsWithoutAPositionCascadeOrCentre) {
  ASSERT_TRUE(player_.Start(display())) << player_.error();
  Player::MainInfo main = player_.Main();
  DisplayPtr d = Connect();
  ASSERT_TRUE(d);
  int mx, my, mw, mh;
  Geometry(d.get(), main.shell, mx, my, mw, mh);
  // Cell windows cascade below the main window: the offset grows by 10 for
  // each axis placed.
  for (int i = 0; i < 3; ++i) {
    Bytes create = CreateWindow(10 + i, "Cascade " + std::to_string(i));
    create[9] = 0;  // no position given
    ASSERT_TRUE(player_.Send(create));
    Player::WindowInfo info = player_.Window(10 + i);
    ASSERT_TRUE(WindowNamed(display(), "Cascade " + std::to_string(i)));
    XWindowAttributes a{};
    XGetWindowAttributes(d.get(), info.shell, &a);
    EXPECT_EQ(a.x, mx + 20 * i) << i;
    EXPECT_EQ(a.y, (20 * i + 10) % 100 + mh + my + 20) << i;
  }
  // A pure dialog window is centred, has dialog cells and no scroll bars.
  Bytes dialog = CreateWindow(20, "Dialog", 0x0004, 0);
  dialog[9] = 0;
  ASSERT_TRUE(player_.Send(dialog));
  Player::WindowInfo info = player_.Window(20);
  ASSERT_TRUE(WindowNamed(display(), "Dialog"));
  EXPECT_EQ(info.vScroll, 0u);
  EXPECT_EQ(info.cellWidth, 9);
  EXPECT_EQ(info.cellHeight, 20);
  XWindowAttributes a{};
  XGetWindowAttributes(d.get(), info.shell, &a);
  EXPECT_EQ(a.x, (1280 - kColumns * 9 - 10) / 2);
  EXPECT_EQ(a.y, (1024 - kLines * 20 - 10) / 2);
}

TEST_F(DisplayTest, WindowTitleMarks) {
  StartWithWindow();
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(44).Byte(kWindow).Byte(0x06).Op(0).bytes()));
  EXPECT_TRUE(WindowNamed(display(), "[Data Dump]"));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(44).Byte(kWindow).Byte(0x02).Op(0).bytes()));
  EXPECT_TRUE(WindowNamed(display(), "Data Dump"));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(44).Byte(kWindow).Byte(0x80).Text("Renamed").Op(0).bytes()));
  EXPECT_TRUE(WindowNamed(display(), "Renamed"));
}

TEST_F(DisplayTest, ProtocolErrorsAreReportedAndTheProgramGoesOn) {
  ASSERT_TRUE(player_.Start(display())) << player_.error();
  ASSERT_TRUE(player_.ProvokeProtocolError());
  ASSERT_EQ(player_.ConsoleLines().size(), 1u);
  EXPECT_EQ(player_.ConsoleLines()[0].rfind("X protocol error: ", 0), 0u) << player_.ConsoleLines()[0];
  EXPECT_TRUE(player_.Send(CreateWindow(2, "After Error")));
  EXPECT_TRUE(WindowNamed(display(), "After Error"));
}

// Every prefix of a request, and random bytes after known operations, on a
// live display: each ends with at most a console line, and the back end
// goes on working (run under AddressSanitizer in CI).
TEST_F(DisplayTest, CutAndRandomRequestsOnTheDisplay) {
  ASSERT_TRUE(player_.Start(display())) << player_.error();
  Bytes valid = CreateWindow(6, "Fuzz Window", 0x020C, 0x0F);
  Bytes tail = StreamBuilder()
                   .Op(31).Byte(6).Bytes({1, 2, 2, 1, 1, 'a', 0, 26, 0, 26, 1, 0xF7, 0x60, 0x01, 'b', 4})
                   .Op(44).Bytes({6, 0x85}).Text("Marked")
                   .Op(67).Byte(6).bytes();
  tail.resize(tail.size() + 768, 0x80);
  tail.push_back(13);
  for (std::size_t cut = 1; cut <= valid.size(); cut += 3)
    ASSERT_TRUE(player_.Send(Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cut)))) << cut;
  ASSERT_TRUE(player_.Send(valid));
  for (std::size_t cut = 1; cut <= tail.size(); cut += 37)
    ASSERT_TRUE(player_.Send(Bytes(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(cut)))) << cut;
  ASSERT_TRUE(player_.Send(tail));
  EXPECT_TRUE(WindowNamed(display(), "[Marked]"));
  std::uint32_t seed = 7;
  for (int round = 0; round < 300; ++round) {
    Bytes stream;
    static const std::uint8_t kOps[] = {5, 31, 37, 44, 49, 50, 33, 17, 61, 67, 53};
    seed = seed * 1103515245 + 12345;
    stream.push_back(kOps[(seed >> 16) % std::size(kOps)]);
    stream.push_back(6);
    for (int i = 0; i < 40; ++i) {
      seed = seed * 1103515245 + 12345;
      stream.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    // Unknown codes end the program: keep to known ones after the first.
    for (std::uint8_t& b : stream)
      if (b == 4 || b == 6 || b == 7 || (b >= 9 && b <= 12) || b == 15 || b == 16 || (b >= 23 && b <= 29) || b == 58 ||
          (b >= 78 && b <= 253))
        b = 60;
    ASSERT_TRUE(player_.Send(stream)) << round;
  }
  EXPECT_NE(player_.Window(6).shell, 0u);
}

// Other visuals: 16-bit true colour and an 8-bit colour map.
TEST_F(DisplayTest, TextOnOtherDepths) {
  for (const char* screen : {"1024x768x16", "1024x768x8"}) {
    Xvfb other;
    ASSERT_TRUE(other.Start(true, screen)) << screen;
    Player player;
    ASSERT_TRUE(player.Start(other.display())) << player.error();
    ASSERT_TRUE(player.Send(CreateWindow(3, "Depth Window")));
    ASSERT_TRUE(player.Send(HelloRows(3)));
    Player::WindowInfo info = player.Window(3);
    Player::MainInfo main = player.Main();
    ASSERT_TRUE(WindowNamed(other.display(), "Depth Window")) << screen;
    DisplayPtr d(XOpenDisplay(other.display().c_str()));
    ASSERT_TRUE(d);
    EXPECT_GT(CountPixels(d.get(), info.pane, 0, 0, 8, 16, main.ink), 5) << screen;
    EXPECT_EQ(CountPixels(d.get(), info.pane, 7 * 8, 0, 8, 16, main.ink), 0) << screen;
    EXPECT_NE(main.ink, main.paper) << screen;
    player.Stop();
  }
}

// ---- The program -------------------------------------------------------------------------

class ProgramDisplayTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    char pattern[] = "/tmp/kvnx11XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    config_ = dir_ + "/x.kvn";
    std::ofstream(config_) << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=OFF\n";
  }
  void TearDown() override {
    if (!dir_.empty()) RunTool({"rm", "-rf", dir_}, "");
    X11Test::TearDown();
  }

  EnvList Env() const { return {{"KVNSYS", KVN_SOURCE_DIR "/sys"}, {"KVNTMP", dir_}}; }
  std::string dir_, config_;
};

TEST_F(ProgramDisplayTest, ProgramOpensItsMainWindow) {
  std::string why;
  const Xvfb* server = SharedServer(why);
  if (!server) GTEST_SKIP() << why;
  // The shipped configuration, as "make run" starts the program.
  Background program;
  ASSERT_TRUE(program.Start({KVN_BINARY_DIR "/kvnview", "-c", KVN_SOURCE_DIR "/sys/config.kvn"}, server->display(), Env()));
  EXPECT_NE(ProgramMainWindow(server->display(), 20000ms), 0u);
  EXPECT_TRUE(program.Running());
  std::string output = program.Stop();
  EXPECT_EQ(output.find("FATAL"), std::string::npos) << output;
  EXPECT_EQ(output.find("X protocol error"), std::string::npos) << output;
}

TEST_F(ProgramDisplayTest, LostDisplayEndsTheProgramInOrder) {
  std::string why;
  if (!Xvfb::Available(why)) GTEST_SKIP() << why;
  Xvfb own;
  ASSERT_TRUE(own.Start(true));
  Background program;
  ASSERT_TRUE(program.Start({KVN_BINARY_DIR "/kvnview", "-c", config_}, own.display(), Env()));
  ASSERT_NE(ProgramMainWindow(own.display(), 20000ms), 0u);
  own.Stop();
  int code = program.Wait(20000ms);
  std::string output = program.Stop();
  EXPECT_EQ(code, 1) << output;
  EXPECT_NE(output.find("FATAL ERROR from X-windows: connection to the display lost\n"), std::string::npos) << output;
}

// The size of a top-level window (0 x 0 when there is none).
std::pair<int, int> WindowSize(const std::string& display, unsigned long window) {
  DisplayPtr d(XOpenDisplay(display.c_str()));
  XWindowAttributes a{};
  if (!d || !window || !XGetWindowAttributes(d.get(), window, &a)) return {0, 0};
  return {a.width, a.height};
}

// The number of different pixel values in a window: a window with text and
// frames drawn has many, an empty one a few.
int DistinctPixels(const std::string& display, unsigned long window) {
  if (!window) return 0;
  DisplayPtr d(XOpenDisplay(display.c_str()));
  if (!d) return 0;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d.get(), window, &a)) return 0;
  XImage* image = XGetImage(d.get(), window, 0, 0, static_cast<unsigned int>(a.width),
                            static_cast<unsigned int>(a.height), AllPlanes, ZPixmap);
  if (!image) return 0;
  std::vector<unsigned long> seen;
  for (int y = 0; y < a.height; y += 2)
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
    }
  XDestroyImage(image);
  return static_cast<int>(seen.size());
}

// The cell fonts are found without the font aliases on the server's font
// path: a server that has only its own default path (and forgets what xset
// added once its last client leaves) gets the standard fonts the shipped
// aliases stand for, so the main window has the size it has with the
// aliases; a server that lacks those fonts too ends the start with the name
// of the font and what to install.
TEST_F(ProgramDisplayTest, CellFontsWithoutTheAliasesOnTheFontPath) {
  std::string why;
  const Xvfb* shared = SharedServer(why);
  if (!shared) GTEST_SKIP() << why;
  const std::vector<std::string> args = {KVN_BINARY_DIR "/kvnview", "-c", KVN_SOURCE_DIR "/sys/config.kvn"};
  Background reference;
  ASSERT_TRUE(reference.Start(args, shared->display(), Env()));
  const unsigned long referenceMain = ProgramMainWindow(shared->display(), 20000ms);
  ASSERT_NE(referenceMain, 0u) << reference.Stop();

  Xvfb plain;
  ASSERT_TRUE(plain.StartWith("1280x1024x24", {}));
  // A connection of the test's own for the whole start: this server resets
  // whenever its last client leaves, and each look of the test's tools
  // would otherwise be such a last client, with the program's connection
  // refused if it came during the reset.
  DisplayPtr keep(XOpenDisplay(plain.display().c_str()));
  ASSERT_TRUE(keep);
  Background program;
  ASSERT_TRUE(program.Start(args, plain.display(), Env()));
  const unsigned long plainMain = ProgramMainWindow(plain.display(), 20000ms);
  ASSERT_NE(plainMain, 0u) << program.Stop();
  // The window takes its final size once the start-up layout is done.
  std::pair<int, int> own, expected;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  do {
    own = WindowSize(plain.display(), plainMain);
    expected = WindowSize(shared->display(), referenceMain);
    if (own == expected && own.second > 0) break;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(own, expected);
  // Drawn in its colours once the window has been exposed.
  int distinct = 0;
  do {
    distinct = DistinctPixels(plain.display(), plainMain);
    if (distinct > 4) break;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline + 10s);
  EXPECT_GT(distinct, 4);
  EXPECT_TRUE(program.Running());
  const std::string output = program.Stop();
  EXPECT_EQ(output.find("FATAL"), std::string::npos) << output;
  reference.Stop();

  // Only the server's built-in fonts: nothing the aliases name exists.
  Xvfb bare;
  ASSERT_TRUE(bare.StartWith("1280x1024x24", {"-fp", "built-ins", "-noreset"}));
  ToolResult r = RunTool(args, bare.display(), 20000ms, Env());
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.output.rfind("FATAL ERROR from X-windows: font not found: kvn-lsys-16 (the alias of "
                           "-sony-fixed-medium-r-normal--16-120-100-100-c-80-iso8859-1); install the X fonts (Debian: "
                           "xfonts-base",
                           0),
            0u)
      << r.output;
  EXPECT_NE(r.output.find("\nCONFIG: " KVN_SOURCE_DIR "/sys/config.kvn\n"), std::string::npos) << r.output;
}

TEST_F(ProgramDisplayTest, NoDisplayEndsTheStart) {
  ToolResult r = RunTool({KVN_BINARY_DIR "/kvnview", "-c", config_}, "", 20000ms, Env());
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.output, "FATAL ERROR from X-windows: cannot access display\nCONFIG: " + config_ + "\n");
}

}  // namespace
