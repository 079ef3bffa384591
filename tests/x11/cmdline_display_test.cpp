// The main command line on a real X server (Xvfb): what the user types goes
// to the core as command-line records, the core's command-line request sets
// the prompt, text and cursor, and the real program runs typed commands.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"
#include "tests/x11/x11_test_util.h"
#include "tests/x11/xvfb_harness.h"

// The back end's own header and Xlib last: they define macros such as None.
#include "platform/x11/x11priv.h"
#include <X11/Xlib.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

// The player draws in its own process: a condition on the screen holds once
// the server has caught up, or not within about five seconds.
template <typename Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 50; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

// ---- Splitting the text into lines ------------------------------------------------------------

struct SplitCase {
  std::string text;
  int code;
  std::vector<std::string> lines;
  int expectedCode;
};

TEST(CommandTextSplit, LinesAndCodes) {
  const std::vector<SplitCase> cases = {
      {"Data.List", 0, {"Data.List"}, 0},
      {"Data.List", 1, {"Data.List"}, 1},
      {"", 0, {}, 0},
      {"Step\n", 0, {"Step"}, 1},                      // a final newline executes
      {"a\nb\nc\n", 0, {"a", "b", "c"}, 1},             // a pasted block of three commands
      {"Go\n\n\n", 0, {"Go"}, 1},                      // trailing empty lines are dropped
      {"a\n\nb", 0, {"a", "", "b"}, 1},                // empty lines inside stay
      {"x\ny", 2, {"x", "y"}, 2},                      // only the preview code turns into execute
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12", 0, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, 1},
  };
  for (const SplitCase& c : cases) {
    int code = c.code;
    std::vector<std::string_view> lines = X11_SplitCommandText(c.text, code);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.lines) << c.text;
    EXPECT_EQ(code, c.expectedCode) << c.text;
  }
}

// ---- The back end alone (screen player) --------------------------------------------------------

struct DisplayDeleter {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayDeleter>;

// The command-line record of a text: length, cursor, code, text padded to words.
std::vector<std::uint16_t> TextLine(std::string_view text, int cursor, int code) {
  std::vector<std::uint16_t> r{0x6202, static_cast<std::uint16_t>(text.size()), static_cast<std::uint16_t>(cursor),
                               static_cast<std::uint16_t>(code)};
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint16_t w = static_cast<std::uint8_t>(text[i]);
    if (i + 1 < text.size()) w |= static_cast<std::uint16_t>(static_cast<std::uint8_t>(text[i + 1]) << 8);
    r.push_back(w);
  }
  return r;
}

bool Xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> all{"timeout", "10", "xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool(all, display).code == 0;
}

class CommandLineDisplayTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    std::string why;
    if (!Xvfb::Available(why) || !ToolExists("xdotool")) GTEST_SKIP() << why << " (or no xdotool)";
    ASSERT_TRUE(server_.Start(true));
    ASSERT_TRUE(player_.Start(server_.display())) << player_.error();
    // A first request opens the input path, as the core's first request does.
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(254).Text("Ready").bytes()));
    ASSERT_TRUE(player_.WaitForRecord({0x6217}));
    ClickCommandLine();
  }
  void TearDown() override {
    player_.Stop();
    server_.Stop();
    X11Test::TearDown();
  }

  // Puts the pointer on the command line and clicks it, so that typed keys
  // reach it without a window manager.
  void ClickCommandLine() {
    DisplayPtr d(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(d);
    const unsigned long line = player_.Main().commandLine;
    ASSERT_NE(line, 0u);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d.get(), line, &a));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d.get(), line, DefaultRootWindow(d.get()), a.width / 2, a.height / 2, &x, &y, &child);
    ASSERT_TRUE(Xdotool(server_.display(), {"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
  }

  void Type(const std::string& text) { ASSERT_TRUE(Xdotool(server_.display(), {"type", "--delay", "30", text})); }
  void Key(const std::string& key) { ASSERT_TRUE(Xdotool(server_.display(), {"key", key})); }

  Xvfb server_;
  Player player_;
};

TEST_F(CommandLineDisplayTest, ReturnExecutesTheTypedTextAndEmptiesTheLine) {
  Type("Step");
  // Every edit is previewed with code 0.
  EXPECT_TRUE(player_.WaitForRecord(TextLine("Step", 4, 0)));
  Key("Return");
  EXPECT_TRUE(player_.WaitForRecord(TextLine("Step", 4, 1)));
  // The line was emptied: the next Return sends an empty text.
  Key("Return");
  EXPECT_TRUE(player_.WaitForRecord(TextLine("", 0, 1)));
  EXPECT_TRUE(player_.ConsoleLines().empty()) << player_.ConsoleLines().front();
}

TEST_F(CommandLineDisplayTest, TheHelpKeyAsksForTheTypedCommandOrTheAreaUnderThePointer) {
  DisplayPtr d(XOpenDisplay(server_.display().c_str()));
  ASSERT_TRUE(d);
  const Player::MainInfo main = player_.Main();
  // The pointer on the middle of a window of the main window.
  auto pointAt = [&](unsigned long w) {
    XWindowAttributes a{};
    if (!w || !XGetWindowAttributes(d.get(), w, &a) || a.map_state != IsViewable) return false;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d.get(), w, DefaultRootWindow(d.get()), a.width / 2, a.height / 2, &x, &y, &child);
    return Xdotool(server_.display(), {"mousemove", std::to_string(x), std::to_string(y)});
  };
  struct Case {
    const char* typed;
    unsigned long over;
    std::vector<std::uint16_t> record;
  };
  const Case cases[] = {
      {"", main.commandLine, {0x621C, 4}},
      {"", main.messagePane, {0x621C, 3}},
      {"", main.statusBar, {0x621C, 5}},
      {"Break.S", main.commandLine, {0x6214}},
      {"Break.S", main.statusBar, {0x6214}},  // a typed command comes first
      {"Break.S", main.messagePane, {0x621C, 3}},  // but the message pointed at is asked about
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " over " + std::to_string(c.over));
    ClickCommandLine();
    Key("Escape");
    if (*c.typed) {
      Type(c.typed);
      ASSERT_TRUE(player_.WaitForRecord(TextLine(c.typed, static_cast<int>(std::string(c.typed).size()), 0)));
    }
    ASSERT_TRUE(pointAt(c.over)) << "the main window does not show the area";
    Key("F1");
    EXPECT_TRUE(player_.WaitForRecord(c.record)) << ::testing::PrintToString(player_.Words());
  }
}

TEST_F(CommandLineDisplayTest, CoreSetsPromptTextAndCursorWithoutPreviews) {
  DisplayPtr d(XOpenDisplay(server_.display().c_str()));
  ASSERT_TRUE(d);
  const unsigned long line = player_.Main().commandLine;
  auto geometry = [&] {
    XWindowAttributes a{};
    XGetWindowAttributes(d.get(), line, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d.get(), line, DefaultRootWindow(d.get()), 0, 0, &x, &y, &child);
    return std::vector<int>{x, y, a.width, a.height};
  };
  const std::vector<int> before = geometry();
  // Prompt "B::", text "Data.List", cursor 4.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(36).Byte(1 | 2 | 4).Text("B::").Text("Data.List").U16(4).bytes()));
  // The wider prompt pushes the text field right; the field keeps its place
  // and height in the command area.
  std::vector<int> after;
  EXPECT_TRUE(Eventually([&] { return (after = geometry())[0] > before[0]; }));
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[3], before[3]);
  Key("Return");
  EXPECT_TRUE(player_.WaitForRecord(TextLine("Data.List", 4, 1)));
  // The request itself sent nothing: the execute record is the first one.
  for (std::uint16_t w : player_.Words()) EXPECT_NE(w, 0x6202);
  // The cursor alone moves (flags 4): Return then reports the new cursor on an empty line.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(36).Byte(2).Text("Register").bytes()));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(36).Byte(4).U16(3).bytes()));
  Key("Return");
  EXPECT_TRUE(player_.WaitForRecord(TextLine("Register", 3, 1)));
}

TEST_F(CommandLineDisplayTest, HistoryKeysAndEscape) {
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(36).Byte(2 | 4).Text("Go").U16(2).bytes()));
  Key("Up");
  EXPECT_TRUE(player_.WaitForRecord(TextLine("Go", 2, 2)));
  Key("Down");
  EXPECT_TRUE(player_.WaitForRecord(TextLine("Go", 2, 3)));
  // In pick mode Escape only leaves the mode: the text stays and Return runs it.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(57).bytes()));
  Key("Escape");
  Key("Return");
  EXPECT_TRUE(player_.WaitForRecord(TextLine("Go", 2, 1)));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(36).Byte(2 | 4).Text("Go").U16(2).bytes()));
  Key("Escape");
  EXPECT_TRUE(player_.WaitForRecord(TextLine("", 0, 4)));
}

// The core hands back a failed line (flags bit 4) with the cursor at the
// error: the first typed character starts a new line in its place, while a
// cursor move or a deletion first edits the failed line as it stands.
TEST_F(CommandLineDisplayTest, TheFirstCharacterTypedIntoAFailedLineReplacesIt) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // xdotool key names
    std::string text;               // the line afterwards
    int cursor;
  };
  const std::vector<Case> cases = {
      {"a letter", {"R"}, "R", 1},
      {"two letters: the second goes on the new line", {"R", "e"}, "Re", 2},
      {"a blank", {"space"}, " ", 1},
      {"a cursor move first", {"Left", "x"}, "Data.dumxpp 0x1000", 9},
      {"a deletion first", {"BackSpace", "x"}, "Data.dumxp 0x1000", 9},
      {"Escape empties the line", {"Escape", "x"}, "x", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "Data.dumpp 0x1000" failed at its tenth character.
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(36).Byte(2 | 4 | 16).Text("Data.dumpp 0x1000").U16(9).bytes()));
    ASSERT_TRUE(Eventually([&] { return player_.CommandLineText() == "Data.dumpp 0x1000"; }));
    for (const std::string& key : c.keys) Key(key);
    EXPECT_TRUE(player_.WaitForRecord(TextLine(c.text, c.cursor, 0))) << ::testing::PrintToString(player_.Words());
    EXPECT_EQ(player_.CommandLineText(), c.text);
  }
  // A line the core sets without the flag is edited where its cursor stands.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(36).Byte(2 | 4).Text("Data.dumpp 0x1000").U16(9).bytes()));
  ASSERT_TRUE(Eventually([&] { return player_.CommandLineText() == "Data.dumpp 0x1000"; }));
  Key("x");
  EXPECT_TRUE(player_.WaitForRecord(TextLine("Data.dumpxp 0x1000", 10, 0)));
}

TEST_F(CommandLineDisplayTest, FocusRequestCapturesOneKey) {
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(42).bytes()));
  // The pointer leaves the command line: the focus request alone must bring
  // the keys there.
  ASSERT_TRUE(Xdotool(server_.display(), {"mousemove", "0", "0"}));
  Type("y");
  // The core takes the key record on arrival: it stands as "handled" in the queue.
  EXPECT_TRUE(player_.WaitForRecord({0x6102})) << ::testing::PrintToString(player_.Words());
  // The captured key was not inserted; the next one is.
  Type("z");
  EXPECT_TRUE(player_.WaitForRecord(TextLine("z", 1, 0))) << ::testing::PrintToString(player_.Words());
}

TEST_F(CommandLineDisplayTest, WindowCommandFieldReportsItsTextOnReturn) {
  constexpr int kWindow = 5;
  // A cell window of 40 x 10 at 100, 300.
  StreamBuilder create;
  create.Op(30).Byte(kWindow).Byte(0).Byte(1).U16(0x0008).Byte(0).Byte(0).Byte(3).Byte(3);
  create.Byte(8).Byte(16).Byte(0).Byte(0).Byte(0).Byte(0).U16(100).U16(300).Byte(40).Byte(10).Byte(0).Byte(0);
  create.Text("Find").Byte(0);
  ASSERT_TRUE(player_.Send(create.bytes()));
  ASSERT_NE(player_.Window(kWindow).pane, 0u);
  // The field at column 2 of line 1, 20 characters wide, with "abc"; it takes the focus.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(41).Byte(kWindow).Byte(1).Byte(2).Byte(1).Byte(20).Text("abc").bytes()));
  Type("d");
  Key("Return");
  EXPECT_TRUE(player_.WaitForRecord({0x620E, kWindow, 4, 'a' | 'b' << 8, 'c' | 'd' << 8}))
      << ::testing::PrintToString(player_.Words());
  // Ctrl+A goes to the field's start and Ctrl+U deletes to it; other
  // control characters (Ctrl+E, Ctrl+B) are not inserted.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(41).Byte(kWindow).Byte(1).Byte(2).Byte(1).Byte(20).Text("abc").bytes()));
  Key("ctrl+a");
  Type("X");
  Key("ctrl+e");
  Key("Return");
  EXPECT_TRUE(player_.WaitForRecord({0x620E, kWindow, 4, 'X' | 'a' << 8, 'b' | 'c' << 8}))
      << ::testing::PrintToString(player_.Words());
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(41).Byte(kWindow).Byte(1).Byte(2).Byte(1).Byte(20).Text("abc").bytes()));
  Key("End");
  Key("ctrl+u");
  Key("ctrl+b");
  Type("Y");
  Key("Return");
  EXPECT_TRUE(player_.WaitForRecord({0x620E, kWindow, 1, 'Y'})) << ::testing::PrintToString(player_.Words());
  // Removing the field, and removing it again, is quiet.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(41).Byte(kWindow).Byte(0).bytes()));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(41).Byte(kWindow).Byte(0).bytes()));
  EXPECT_TRUE(player_.ConsoleLines().empty()) << player_.ConsoleLines().front();
}

// Pixels of a window that differ from its top left pixel.
int CountInk(Display* d, unsigned long window) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, window, &a)) return -1;
  XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned int>(a.width), static_cast<unsigned int>(a.height),
                            AllPlanes, ZPixmap);
  if (!image) return -1;
  const unsigned long paper = XGetPixel(image, 0, 0);
  int n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) n += XGetPixel(image, x, y) != paper;
  XDestroyImage(image);
  return n;
}

// The pixels of a window.
std::vector<unsigned long> Pixels(Display* d, unsigned long window) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, window, &a)) return {};
  XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned int>(a.width), static_cast<unsigned int>(a.height),
                            AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<unsigned long> pixels;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

// A window over the main window that goes away again leaves the message
// line as it was: its text is painted again where it was uncovered.
TEST_F(CommandLineDisplayTest, TheMessageLineIsRepaintedWhereAWindowUncoversIt) {
  DisplayPtr d(XOpenDisplay(server_.display().c_str()));
  ASSERT_TRUE(d);
  const unsigned long pane = player_.Main().messagePane;
  ASSERT_NE(pane, 0u);
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(37).Byte(0).Raw("stopped by the user: message line text").Byte(4).bytes()));
  std::vector<unsigned long> shown;
  ASSERT_TRUE(Eventually([&] { return CountInk(d.get(), pane) > 100 && (shown = Pixels(d.get(), pane)) == Pixels(d.get(), pane); }));
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(d.get(), pane, &a));
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d.get(), pane, DefaultRootWindow(d.get()), 0, 0, &x, &y, &child);
  struct Cover {
    const char* name;
    int dx, dy, width, height;
  };
  // The whole line, its left half, and a strip through the middle of its text.
  for (const Cover& c : {Cover{"whole", -10, -10, a.width + 20, a.height + 20},
                         Cover{"left half", -10, -10, a.width / 2, a.height + 20},
                         Cover{"strip", 40, a.height / 3, 120, a.height / 3}}) {
    SCOPED_TRACE(c.name);
    XSetWindowAttributes wa{};
    wa.override_redirect = True;
    wa.background_pixel = WhitePixel(d.get(), DefaultScreen(d.get()));
    Window cover = XCreateWindow(d.get(), DefaultRootWindow(d.get()), x + c.dx, y + c.dy,
                                 static_cast<unsigned>(c.width), static_cast<unsigned>(c.height), 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &wa);
    XMapRaised(d.get(), cover);
    XSync(d.get(), False);
    EXPECT_TRUE(Eventually([&] { return Pixels(d.get(), pane) != shown; }));
    XDestroyWindow(d.get(), cover);
    XSync(d.get(), False);
    EXPECT_TRUE(Eventually([&] { return Pixels(d.get(), pane) == shown; }));
  }
}

TEST_F(CommandLineDisplayTest, StatusFieldZeroReplacesTheStartUpText) {
  DisplayPtr d(XOpenDisplay(server_.display().c_str()));
  ASSERT_TRUE(d);
  const unsigned long label = player_.Main().statusLabel;
  ASSERT_NE(label, 0u);
  auto ink = [&] { return CountInk(d.get(), label); };
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(254).Text("Starting up link...").bytes()));
  EXPECT_TRUE(Eventually([&] { return ink() > 20; }));
  // The core's status text (field 0) after start-up: empty.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(21).Byte(0).Byte(0).Text("").Op(13).bytes()));
  EXPECT_TRUE(Eventually([&] { return ink() == 0; }));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(21).Byte(0).Byte(0).Text("SP:00000000").Op(13).bytes()));
  EXPECT_TRUE(Eventually([&] { return ink() > 20; }));
  // The layout and the fields right of the message area leave it alone.
  ASSERT_TRUE(player_.Send(
      StreamBuilder().Op(21).Byte(255).Byte(0).Bytes({255, 8, 3, 0}).Op(21).Byte(1).Byte(2).Text("x").Op(13).bytes()));
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(ink(), 20);
  EXPECT_TRUE(player_.ConsoleLines().empty()) << player_.ConsoleLines().front();
}

TEST(StatusFieldWidth, UnitsOfTheWidthCodes) {
  struct Case {
    int code, cellWidth, pixels;
  };
  for (const Case& c : {Case{0, 10, 4}, Case{8, 10, 87}, Case{3, 10, 39}, Case{1, 9, 15}, Case{24, 9, 185},
                        Case{25, 9, 190}}) {
    EXPECT_EQ(X11_StatusFieldWidth(c.code, c.cellWidth), c.pixels) << c.code;
  }
}

// The fields right of the message area show what the core puts into them:
// the debugger's state line sends its layout (the state field 24 wide, then
// three one-character fields) and then the state texts.
TEST_F(CommandLineDisplayTest, StatusFieldsShowTheStateTextsOfTheCore) {
  DisplayPtr d(XOpenDisplay(server_.display().c_str()));
  ASSERT_TRUE(d);
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(21).Byte(255).Byte(0).Bytes({255, 24, 1, 1, 5, 0}).Op(13).bytes()));
  const unsigned long state = player_.StatusField(1);
  ASSERT_NE(state, 0u);
  ASSERT_NE(player_.StatusField(4), 0u);
  EXPECT_EQ(player_.StatusField(5), 0u);
  // The fields line up from the right edge of the status bar, the state
  // field first; the message area keeps the rest.
  auto left = [&](unsigned long w) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d.get(), w, DefaultRootWindow(d.get()), 0, 0, &x, &y, &child);
    return x;
  };
  auto width = [&](unsigned long w) {
    XWindowAttributes a{};
    XGetWindowAttributes(d.get(), w, &a);
    return a.width;
  };
  const unsigned long bar = player_.Main().statusBar;
  const unsigned long last = player_.StatusField(4);
  EXPECT_GT(left(state), left(player_.Main().statusLabel) + width(player_.Main().statusLabel));
  EXPECT_LT(left(state), left(last));
  EXPECT_LE(left(bar) + width(bar) - (left(last) + width(last)), 8);
  EXPECT_GE(width(state), 100);

  struct Case {
    const char* text;
    int colour;
  };
  std::vector<unsigned long> before = Pixels(d.get(), state);
  for (const Case& c : {Case{"system ready", 0}, Case{"running", 5}, Case{"stopped at breakpoint", 0},
                        Case{"stopped", 0}}) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(21).Byte(1).Byte(static_cast<std::uint8_t>(c.colour)).Text(c.text)
                                 .Op(13).bytes()));
    // The field is cleared first and its text drawn after: wait for both.
    std::vector<unsigned long> now;
    EXPECT_TRUE(Eventually([&] {
      return (now = Pixels(d.get(), state)) != before && CountInk(d.get(), state) > 20;
    }));
    before = now;
  }
  // The running colour fills the field; an empty text leaves the field bare.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(21).Byte(1).Byte(5).Text("running").Op(13).bytes()));
  EXPECT_TRUE(Eventually([&] { return Pixels(d.get(), state) != before && CountInk(d.get(), state) > 20; }));
  const unsigned long running = Pixels(d.get(), state).front();
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(21).Byte(1).Byte(0).Text("").Op(13).bytes()));
  EXPECT_TRUE(Eventually([&] { return CountInk(d.get(), state) == 0; }));
  EXPECT_NE(Pixels(d.get(), state).front(), running);
  // A field number without a field is ignored; a new layout replaces the fields.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(21).Byte(9).Byte(0).Text("x").Op(13).bytes()));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(21).Byte(255).Byte(0).Bytes({255, 3, 0}).Op(13).bytes()));
  EXPECT_NE(player_.StatusField(1), 0u);
  EXPECT_EQ(player_.StatusField(2), 0u);
  EXPECT_TRUE(player_.ConsoleLines().empty()) << player_.ConsoleLines().front();
}

// ---- The program ----------------------------------------------------------------------------------

using CommandLineProgramTest = ProgramDisplayTest;

TEST_F(CommandLineProgramTest, TypedCommandsRunInTheDebuggerAndAStepMovesTheListsBar) {
  if (!ToolExists("xwd")) GTEST_SKIP() << "no xwd";
  // The pointer on the command area: the main window hands the keys to its
  // command line.
  EXPECT_TRUE(OpenByTyping({"SYStem.Up", "Register"}, "B::Register"));

  // A small program in the simulator, its list window, and a step that
  // moves the execution bar: the window's image changes with the step.
  TypeLine("Data.Set P:0x100 %Long 0x10800044 0x10800044 0x10800044 0x10800044 0x003FFF06");
  TypeLine("Register.Set PC 0x100");
  TypeLine("Data.List");
  ASSERT_TRUE(WindowNamed("B::Data.List")) << program_.Stop();
  auto image = [&] { return RunTool({"timeout", "10", "xwd", "-silent", "-name", "B::Data.List"}, server_.display()).output; };
  // Settled once two images in a row agree.
  std::string before = image();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(100ms);
    std::string again = image();
    if (!again.empty() && again == before) break;
    before = std::move(again);
  }
  ASSERT_FALSE(before.empty());
  TypeLine("Step");
  bool moved = false;
  for (int i = 0; i < 50 && !moved; ++i) {
    std::this_thread::sleep_for(100ms);
    const std::string after = image();
    moved = !after.empty() && after != before;
  }
  EXPECT_TRUE(moved);
}

// The message line of the main window: the widest viewable child of the
// command area (the window with the fifty softkeys among its children)
// below the command line.
Window MessageLineOf(Display* d, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  if (n >= 50) {
    int bottom = -1, widest = 0;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      if (a.width > widest || (a.width == widest && a.y > bottom)) {
        found = children[i];
        widest = a.width;
        bottom = a.y;
      }
    }
    // The command line's frame is as wide: the lower of the two.
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width == widest && a.y > bottom) {
        found = children[i];
        bottom = a.y;
      }
    }
  }
  for (unsigned int i = 0; i < n && !found; ++i) found = MessageLineOf(d, children[i]);
  if (children) XFree(children);
  return found;
}

// A window of the program moved over the main window and away again leaves
// the message line's text drawn.
TEST_F(CommandLineProgramTest, AWindowMovedOverTheMainWindowAndAwayLeavesTheMessageLineDrawn) {
  EXPECT_TRUE(OpenByTyping({"SYStem.Up", "Register"}, "B::Register"));
  const unsigned long reg = WindowId("B::Register");
  ASSERT_NE(reg, 0u);
  const Window line = MessageLineOf(display(), main_);
  ASSERT_NE(line, 0u);
  PointAtCommandArea();
  TypeLine("PRINT \"the message line keeps this text\"");
  // The message is drawn once the line has ink and stays the same.
  Image shown;
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(100ms);
    Image now = Capture(line);
    int ink = 0;
    for (unsigned long p : now.pixels) ink += p != now.pixels.front();
    if (ink > 100 && now == shown) break;
    shown = std::move(now);
  }
  ASSERT_FALSE(shown.pixels.empty());
  const Geometry main = WindowGeometry(main_);
  const Geometry away = WindowGeometry(reg);
  struct Place {
    const char* name;
    int x, y;
  };
  const Geometry message = WindowGeometry(line);
  for (const Place& p : {Place{"over the whole main window", main.x, main.y},
                         Place{"over the message line's middle", main.x + main.width / 3, message.y - 5}}) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(Xdotool({"windowmove", std::to_string(reg), std::to_string(p.x), std::to_string(p.y)}));
    bool covered = false;
    for (int i = 0; i < 50 && !covered; ++i) {
      std::this_thread::sleep_for(100ms);
      covered = Capture(line) != shown;
    }
    EXPECT_TRUE(covered);
    ASSERT_TRUE(Xdotool({"windowmove", std::to_string(reg), std::to_string(away.x), std::to_string(away.y)}));
    bool back = false;
    for (int i = 0; i < 50 && !back; ++i) {
      std::this_thread::sleep_for(100ms);
      back = Capture(line) == shown;
    }
    EXPECT_TRUE(back);
  }
  Screenshot("x11_message_line_uncovered.png");
}

// A mistyped command fails; the next command typed right after it runs by
// itself, and the failed one is the first that the history brings back.
TEST_F(CommandLineProgramTest, TheCommandTypedAfterAFailedOneRuns) {
  EXPECT_TRUE(OpenByTyping({"SYStem.Up", "Data.List"}, "B::Data.List"));
  TypeLine("Data.dumpp 0x1000");
  TypeLine("Register");
  EXPECT_TRUE(WindowNamed("B::Register")) << program_.Stop();
  // Up recalls the last line (Register), Up again the failed one; with its
  // error fixed it runs.
  EXPECT_TRUE(Xdotool({"key", "Up", "Up", "End", "Left", "Left", "Left", "Left", "Left", "Left", "Left",
                       "BackSpace", "Return"}));
  EXPECT_TRUE(WindowNamed("B::Data.dump 0x1000")) << program_.Stop();
}

}  // namespace
