// Pointer actions in a window's pane, its window menu and gauges on a real X
// server: clicks and double clicks, the context-menu press, a press in pick
// mode, menu entries and the pixels of a gauge.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/x11_test_util.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;
using ::testing::PrintToString;

// Number of the window most tests open. It goes out as one byte in the create request and comes
// back as the second word of the expected records; the drag test takes kWindow + 1 for its second
// window.
constexpr int kWindow = 5;

// Builds the byte stream that creates a window. The fields are positional, so an added, dropped or
// resized field shifts everything behind it. The window number is cut to one byte and x to 16
// bits; callers must stay within those ranges. Windows differ in number, title, style, drop target
// and x, while the second coordinate is fixed at 300.
Bytes CreateWindow(int window, const std::string& title, std::uint16_t style = 0x0008, bool dropTarget = false,
                   int x = 100) {
  StreamBuilder b;
  b.Op(30).Byte(static_cast<std::uint8_t>(window)).Byte(0).Byte(1);
  b.U16(style).Byte(dropTarget ? 1 : 0).Byte(0).Byte(3).Byte(3);
  b.Byte(8).Byte(16).Byte(0).Byte(0).Byte(0).Byte(0);
  b.U16(static_cast<std::uint16_t>(x)).U16(300);
  b.Byte(40).Byte(10).Byte(0).Byte(0);
  b.Text(title).Byte(0);
  return b.bytes();
}

// unique_ptr calls this only for a non-null pointer, so XCloseDisplay is not reached when the
// display was never opened, as after a skipped SetUp.
struct DisplayDeleter {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// GoogleTest builds a new fixture for each test, so each one gets its own X server, its own client
// connection and its own player, and no window, selection or recorded word carries over.
class PaneActionsTest : public X11Test {
 protected:
  // The order matters: the server must run before the test's connection and the player can reach
  // it, and BeforePlayer must have finished before the player starts. A skip or a fatal failure
  // here keeps the test body from running.
  void SetUp() override {
    X11Test::SetUp();
    std::string why;
    if (!Xvfb::Available(why) || !ToolExists("xdotool")) GTEST_SKIP() << why << " (or no xdotool)";
    ASSERT_TRUE(server_.Start(true));
    display_.reset(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(display_);
    BeforePlayer();
    ASSERT_TRUE(player_.Start(server_.display())) << player_.error();
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(56).Text("Pane Test Main").Op(254).Text("Ready").bytes()));
    // The test body starts only after the player has answered the two opening requests, so later
    // requests do not race with its startup.
    ASSERT_TRUE(player_.WaitForRecord({0x6217}));
  }
  // Releases in the reverse order of SetUp, clients before the server. GoogleTest calls this after
  // a skip or a failure in SetUp too, so both Stop calls also happen on objects that were never
  // started.
  void TearDown() override {
    player_.Stop();
    display_.reset();
    server_.Stop();
    X11Test::TearDown();
  }

  // Hook for derived fixtures, called when the server is up but the player is not. Whatever the
  // player's toolkit reads once at startup has to be set here.
  virtual void BeforePlayer() {}

  // Runs one xdotool command chain on the test server. The timeout tool ends it after 10 seconds
  // with a non-zero exit code, so a hanging xdotool becomes a false result instead of a stuck
  // test.
  bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"timeout", "10", "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all, server_.display()).code == 0;
  }

  // Opens the window and answers the root position of its pane.
  void OpenWindow(int& paneX, int& paneY, std::uint16_t style = 0x0008, int window = kWindow, bool dropTarget = false,
                  int x = 100) {
    // The ASSERT macros need a function that returns void, which is why the pane position leaves
    // through reference parameters.
    ASSERT_TRUE(player_.Send(CreateWindow(window, "Pane Window " + std::to_string(window), style, dropTarget, x)));
    Player::WindowInfo info;
    // The player creates the window in its own time, so the pane is polled for, up to 50 times at
    // 100 ms, about 5 seconds.
    for (int i = 0; i < 50 && info.pane == 0; ++i) {
      info = player_.Window(window);
      if (info.pane == 0) std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(info.pane, 0u);
    XWindowAttributes a{};
    // A pane can exist before it is mapped, and X delivers pointer events only to viewable
    // windows, so the map state is polled as well.
    for (int i = 0; i < 50; ++i) {
      XGetWindowAttributes(display_.get(), info.pane, &a);
      if (a.map_state == IsViewable) break;
      std::this_thread::sleep_for(100ms);
    }
    Window child = 0;
    // xdotool moves the pointer in root coordinates, while the records carry positions within the
    // pane. Translating the pane's corner (0, 0) gives the offset that tests add to a pane
    // position.
    XTranslateCoordinates(display_.get(), info.pane, DefaultRootWindow(display_.get()), 0, 0, &paneX, &paneY, &child);
    shell_ = info.shell;
  }

  // Members are destroyed in reverse order: player, connection, server. Keep this declaration
  // order, so that the server outlives its clients.
  Xvfb server_;
  std::unique_ptr<Display, DisplayDeleter> display_;
  Player player_;
  // Shell of the window opened last; a second OpenWindow call overwrites it. The menu tests use it
  // to find the window's corner.
  unsigned long shell_ = 0;
};

// Turns a negative command number into the 16-bit word seen in a record: W(-2) is 0xFFFE and
// W(-10) is 0xFFF6. Without the cast a negative constant in a braced list of 16-bit words does not
// compile.
std::uint16_t W(int v) { return static_cast<std::uint16_t>(v); }

TEST_F(PaneActionsTest, ClicksDoubleClicksAndTheContextMenuPress) {
  int px = 0, py = 0;
  OpenWindow(px, py);
  const int x = 30, y = 20;
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(px + x), std::to_string(py + y)}));
  std::this_thread::sleep_for(300ms);
  // A single click: press and release.
  ASSERT_TRUE(Xdotool({"click", "1"}));
  EXPECT_TRUE(player_.WaitForRecord({0x620B, kWindow, 2, x, y, 0x620B, kWindow, 3, x, y}));
  std::this_thread::sleep_for(1000ms);  // past the multi-click interval
  // A double click: the second press reports 4.
  ASSERT_TRUE(Xdotool({"click", "--repeat", "2", "--delay", "50", "1"}));
  // Press, release and second press report 2, 3 and 4. The second release is not part of the
  // expectation.
  EXPECT_TRUE(player_.WaitForRecord({0x620B, kWindow, 2, x, y, 0x620B, kWindow, 3, x, y, 0x620B, kWindow, 4, x, y}));
  std::this_thread::sleep_for(1000ms);
  // The context-menu press: code 5, then code 1 at the same place.
  ASSERT_TRUE(Xdotool({"click", "3"}));
  EXPECT_TRUE(player_.WaitForRecord({0x620B, kWindow, 5, x, y, 0x620B, kWindow, 1, x, y}));
}

TEST_F(PaneActionsTest, APressInPickModeAnswersThePickAndLeavesPickMode) {
  int px = 0, py = 0;
  OpenWindow(px, py);
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(57).bytes()));
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(px + 12), std::to_string(py + 7)}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Xdotool({"click", "1"}));
  // The same button press that reports code 2 in normal mode reports 21 here, with the position
  // within the pane.
  EXPECT_TRUE(player_.WaitForRecord({0x620B, kWindow, 21, 12, 7}));
  // The pause makes the next press a single click again; too soon after the first it could count
  // as a double click and report 4 instead of 2.
  std::this_thread::sleep_for(1000ms);
  ASSERT_TRUE(Xdotool({"click", "1"}));
  EXPECT_TRUE(player_.WaitForRecord({0x620B, kWindow, 2, 12, 7})) << "pick mode is over";
}

TEST_F(PaneActionsTest, WindowMenuEntriesPostTheirCommandsOrTheirHelpCodes) {
  int px = 0, py = 0;
  OpenWindow(px, py);
  // The manage button sits in the window's lower right corner.
  XWindowAttributes a{};
  XGetWindowAttributes(display_.get(), shell_, &a);
  int sx = 0, sy = 0;
  Window child = 0;
  XTranslateCoordinates(display_.get(), shell_, DefaultRootWindow(display_.get()), 0, 0, &sx, &sy, &child);
  struct Case {
    const char* label;
    bool pick;
    std::vector<std::uint16_t> record;
  };
  // The first four rows expect the entry's own record, the last one the answer given in pick mode.
  // The pick row stands last, so the mode it switches on cannot affect another row.
  const Case cases[] = {
      {"Print", false, {0x6208, kWindow, W(-2)}},
      {"Print all", false, {0x6208, kWindow, W(-10)}},
      {"Freeze", false, {0x6208, kWindow, W(-1)}},
      {"Large Font", false, {0x6208, kWindow, W(-5)}},
      {"Reset Position", false, {0x6213, kWindow, 8, 0}},
      {"Store Command", true, {0x621C, 130}},
  };
  for (const Case& c : cases) {
    if (c.pick) {
      ASSERT_TRUE(player_.Send(StreamBuilder().Op(57).bytes()));
    }
    // Aims 8 pixels inside the right and lower edges. For a shell at (100, 300) of 400 by 200
    // pixels that is (492, 492).
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(sx + a.width - 8), std::to_string(sy + a.height - 8), "click", "3"}));
    int ex = -1, ey = -1;
    // The menu appears some time after the click, so the entry is polled for, up to about 3
    // seconds. The start value -1 lets the assertion below tell an entry that was never located.
    for (int i = 0; i < 30 && !player_.MenuEntry(kWindow, c.label, ex, ey); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_GE(ex, 0) << c.label;
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(ex), std::to_string(ey), "click", "1"}));
    EXPECT_TRUE(player_.WaitForRecord(c.record)) << c.label;
  }
}

TEST_F(PaneActionsTest, GaugePixels) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> record;
    // The range is half open: 0 to 100 covers columns 0 to 99, and column 100 is already
    // background.
    int bottomFrom, bottomTo;  // columns in the bottom shadow colour
    int marker;                // the column in the top shadow colour, -1 none
  };
  // The gauge is 201 columns wide. In the second row column 0 is the marker and columns 1 to 200
  // are filled. The text form splits the width into three parts of 67: 0 to 66 filled, 67 to 133
  // background, 134 to 200 filled; the last part does not fit the two range fields and is handled
  // in the loop.
  const Case cases[] = {
      {"a = 0, e = 100", {0, 0, 0, 100}, 0, 100, -1},
      {"marker 1", {1, 0, 1, 200}, 1, 201, 0},
      {"text form", {2, 0, 'x', ' ', 'x', 0}, 0, 67, -1},
  };
  for (const Case& c : cases) {
    const Player::GaugeInfo g = player_.Gauge(c.record);
    ASSERT_NE(g.window, 0u) << c.name;
    // XGetImage copies the pixels to the client and fails if the window is not viewable. The copy
    // belongs to the test and must be freed with XDestroyImage.
    XImage* image = XGetImage(display_.get(), g.window, 0, 0, 201, 10, AllPlanes, ZPixmap);
    ASSERT_TRUE(image) << c.name;
    for (int x = 0; x < 201; ++x) {
      // Later rules override earlier ones: first the filled range, then the marker column, then
      // the last third of the text form.
      unsigned long want = x >= c.bottomFrom && x < c.bottomTo ? g.bottom : g.background;
      if (x == c.marker) want = g.top;
      if (std::string(c.name) == "text form" && x >= 134) want = g.bottom;
      // Checks the top and bottom rows of the 10-pixel strip. EXPECT does not leave the loop on a
      // mismatch, so the image is still freed.
      for (int y : {0, 9}) EXPECT_EQ(XGetPixel(image, x, y), want) << c.name << " column " << x;
    }
    XDestroyImage(image);
  }
}

}  // namespace

namespace {

TEST_F(PaneActionsTest, KeysOfAPaneThatTakesKeys) {
  int px = 0, py = 0;
  // Style 0x0108 is the default 0x0008 with bit 0x0100 added. With it keys are reported as records
  // of this window; the next test shows the default style, where they go to the main command line.
  OpenWindow(px, py, 0x0108);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(px + 20), std::to_string(py + 20)}));
  std::this_thread::sleep_for(300ms);
  struct Case {
    const char* keys;
    std::vector<std::uint16_t> record;
  };
  // Characters arrive as their code plus 256, which keeps them apart from the pointer codes in the
  // same 0x620B record: ctrl+c is 3 + 256 = 259, and a zero character is still visible as 256. The
  // navigation keys use 0x6204 with numbers of their own.
  const Case cases[] = {
      {"ctrl+c", {0x620B, kWindow, 3 + 256, 0, 0}},
      {"a", {0x620B, kWindow, 'a' + 256, 0, 0}},
      {"ctrl+shift+at", {0x620B, kWindow, 0 + 256, 0, 0}},
      {"Next", {0x6204, kWindow, 98, 0}},
      {"Left", {0x6204, kWindow, 84, 0}},
      {"Home", {0x6204, kWindow, 116, 0}},
      // The help key first tells that the pointer is in this window.
      {"F1", {0x620B, kWindow, 6, 0, 0, 0x6214}},
      {"Escape", {0x6203, kWindow}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Xdotool({"key", c.keys}));
    EXPECT_TRUE(player_.WaitForRecord(c.record)) << c.keys << " " << ::testing::PrintToString(player_.Words());
  }
}

TEST_F(PaneActionsTest, KeysOfAnOrdinaryPaneGoToTheMainCommandLine) {
  int px = 0, py = 0;
  OpenWindow(px, py);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(px + 20), std::to_string(py + 20)}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Xdotool({"key", "ctrl+c", "Return"}));
  // Nothing is expected to appear, so there is no event to wait for; a fixed pause gives a wrong
  // insertion time to show up.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(player_.CommandLineText(), "") << "control characters and Return insert nothing";
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(px + 20), std::to_string(py + 20)}));
  ASSERT_TRUE(Xdotool({"key", "a"}));
  std::string text;
  for (int i = 0; i < 30 && (text = player_.CommandLineText()) != "a"; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(text, "a");
  // The main window's command line has the keyboard focus now: a key typed
  // without the pointer over the pane lands there too.
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_.get(), &focus, &revert);
  EXPECT_EQ(focus, player_.Main().commandLine);
}

}  // namespace

namespace {

// Bells of the real server, counted by a client subscribed to the XKB bell
// notifications.
TEST_F(PaneActionsTest, TheBellRingsAtMostOncePer400Ms) {
  Display* d = display_.get();
  // major and minor are read as well as written: they must hold the version the test was compiled
  // with before the query. event receives the event number that all XKB events share.
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(d, &opcode, &event, &error, &major, &minor)) GTEST_SKIP() << "the server has no XKB";
  ASSERT_TRUE(XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask));
  // The bell is rung over the player's connection. XSync makes sure the server has processed this
  // subscription before the first Sound call.
  XSync(d, False);
  // Counts the bells since the previous call, because it empties the event queue. It takes at
  // least 200 ms itself, which is part of the spacing between the Sound calls below. XSync with
  // False keeps the queued events.
  auto bells = [&] {
    std::this_thread::sleep_for(200ms);
    XSync(d, False);
    int n = 0;
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      // The shared event number only says that this is an XKB event; the kind is in xkb_type,
      // which the XEvent union does not offer, hence the cast.
      if (e.type == event && reinterpret_cast<XkbAnyEvent*>(&e)->xkb_type == XkbBellNotify) ++n;
    }
    return n;
  };
  // Discards notifications from the startup, so the counts below begin at zero.
  bells();
  ASSERT_TRUE(player_.Sound(0));
  ASSERT_TRUE(player_.Sound(16, 10));
  EXPECT_EQ(bells(), 0) << "within 400 ms of the start";
  // With the 200 ms spent in bells(), the next request comes about 500 ms after the silent one and
  // rings. The one after it follows by only 300 ms and is swallowed, which makes the count 1.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(player_.Sound(16, 10));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(player_.Sound(16, 10));
  EXPECT_EQ(bells(), 1) << "two bells 300 ms apart";
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(player_.Sound(16, 10));
  std::this_thread::sleep_for(500ms);
  // An X bell takes a percentage from -100 to 100. The byte 0xF5 is -11 when read as signed but
  // 245 when read as unsigned; the latter would cause a protocol error, which the console check
  // below would find.
  ASSERT_TRUE(player_.Sound(16, 0xF5));
  EXPECT_EQ(bells(), 2) << "two bells 500 ms apart, the second at volume byte 0xF5";
  player_.Main();  // a round trip: an error of the bell is reported by now
  for (const std::string& line : player_.ConsoleLines()) EXPECT_EQ(line.find("protocol error"), std::string::npos) << line;
}

}  // namespace

namespace {

// The clipboard's or a selection's text as another client reads it.
std::string Read(const std::string& display, const std::string& selection) {
  // Returns the raw output, including a trailing zero byte if the owner supplies one. The exit
  // code is not looked at: a failed or timed out xclip shows up as a text that does not match.
  return RunTool({"timeout", "10", "xclip", "-o", "-selection", selection}, display).output;
}

// A selection offered by another client until the end of the test.
class Offer {
 public:
  Offer(const std::string& display, const std::string& selection, const std::string& text,
        const std::string& type = "STRING") {
    // The offer stands once xclip owns the selection (an earlier offer's
    // owner may still be going away).
    SelectionWatch watch(display, selection == "clipboard" ? "CLIPBOARD" : "PRIMARY");
    // The text travels in an environment variable, so the shell does not interpret its characters;
    // type and selection are pasted into the command and must be plain words. printf %s adds no
    // newline, exec puts xclip in the shell's place, and -quiet keeps it in the foreground, so bg_
    // holds the selection's owner itself.
    started_ = bg_.Start({"sh", "-c", "printf %s \"$OFFER\" | exec xclip -i -quiet -t " + type + " -selection " + selection},
                         display, {{"OFFER", text}}) &&
               watch.WaitForNewOwner();
  }
  bool started() const { return started_; }

 private:
  Background bg_;
  bool started_ = false;
};

TEST_F(PaneActionsTest, ClipboardCopyAndTextCollectedInPieces) {
  if (!ToolExists("xclip")) GTEST_SKIP() << "no xclip";
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(46).Text("copied text").bytes()));
  // The zero byte belongs to the clipboard's content. It is appended as a character because a
  // string built from a literal would end before it.
  EXPECT_EQ(Read(server_.display(), "clipboard"), std::string("copied text") + '\0');
  struct Piece {
    int mode;
    const char* text;
  };
  // Mode 0 begins a new text and modes 1 and 2 add to it. The first piece comes before any mode 0,
  // so it must not appear in the result.
  for (const Piece& p : {Piece{1, "dropped"}, Piece{0, "one "}, Piece{1, "two "}, Piece{2, "three"}})
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(59).Byte(static_cast<std::uint8_t>(p.mode)).Text(p.text).bytes()));
  EXPECT_EQ(Read(server_.display(), "clipboard"), std::string("one two three") + '\0');
}

TEST_F(PaneActionsTest, PasteOfTheClipboardAndOfThePrimarySelection) {
  if (!ToolExists("xclip")) GTEST_SKIP() << "no xclip";
  // Builds the expected paste record: a header of four words ending in the length in characters,
  // then two characters per word, the first in the low byte. An odd length leaves the last high
  // byte zero: five times 'p' gives 0x7070, 0x7070, 0x0070. The cast to an unsigned byte keeps
  // characters from 0x80 up from being sign-extended.
  auto record = [](int window, int code, const std::string& text) {
    std::vector<std::uint16_t> words = {0x6213, static_cast<std::uint16_t>(window), static_cast<std::uint16_t>(code),
                                        static_cast<std::uint16_t>(text.size())};
    for (std::size_t i = 0; i < text.size(); i += 2)
      words.push_back(static_cast<std::uint16_t>(static_cast<std::uint8_t>(text[i]) |
                                                 (i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) << 8 : 0)));
    return words;
  };
  {
    Offer clip(server_.display(), "clipboard", "from the clipboard");
    ASSERT_TRUE(clip.started());
    // The byte after opcode 54 picks the source: 1 for the clipboard, 0 for the PRIMARY selection.
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(54).Byte(1).bytes()));
    EXPECT_TRUE(player_.WaitForRecord(record(0, 7, "from the clipboard"))) << PrintToString(player_.Words());
  }
  struct Case {
    std::size_t length;
    std::size_t arrives;
  };
  // Checks both sides of the limit: 254 characters arrive whole, while 255 give a record of length
  // 0 with no text words. The clipboard row further down differs: 300 characters there give no
  // record at all.
  for (const Case c : {Case{5, 5}, Case{254, 254}, Case{255, 0}}) {
    const std::string text(c.length, 'p');
    Offer primary(server_.display(), "primary", text);
    ASSERT_TRUE(primary.started());
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(54).Byte(0).bytes()));
    EXPECT_TRUE(player_.WaitForRecord(record(0, 7, text.substr(0, c.arrives)))) << c.length;
  }
  // What does not fit or is no STRING sends nothing.
  struct Refused {
    const char* selection;
    int source;
    std::string text;
    const char* type;
  };
  const Refused refused[] = {
      {"clipboard", 1, std::string(300, 'c'), "STRING"},
      {"primary", 0, "not a string", "UTF8_STRING"},
  };
  for (const Refused& r : refused) {
    Offer offer(server_.display(), r.selection, r.text, r.type);
    ASSERT_TRUE(offer.started());
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(54).Byte(static_cast<std::uint8_t>(r.source)).bytes()));
    // The three words are the start of a paste record of any length, so even an empty one would be
    // noticed. Earlier steps of this test received records with the same start; the wait must not
    // see those again.
    EXPECT_FALSE(player_.WaitForRecord({0x6213, 0, 7}, 1500ms)) << r.selection << " " << r.type;
  }
  // The paste key of a pane asks for the PRIMARY selection for the window.
  int px = 0, py = 0;
  OpenWindow(px, py);
  Offer primary(server_.display(), "primary", "into the pane");
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(px + 20), std::to_string(py + 20)}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Xdotool({"key", "SunFind"}));
  // A paste asked for by the pane's key carries the window number and code 6, unlike the requests
  // above, which answer with window 0 and code 7.
  EXPECT_TRUE(player_.WaitForRecord(record(kWindow, 6, "into the pane"))) << PrintToString(player_.Words());
}

TEST_F(PaneActionsTest, EditEntriesOfAWindowWithoutTextPaneGoToTheCore) {
  int px = 0, py = 0;
  OpenWindow(px, py);
  XWindowAttributes a{};
  XGetWindowAttributes(display_.get(), shell_, &a);
  int sx = 0, sy = 0;
  Window child = 0;
  XTranslateCoordinates(display_.get(), shell_, DefaultRootWindow(display_.get()), 0, 0, &sx, &sy, &child);
  struct Case {
    const char* label;
    std::vector<std::uint16_t> record;
  };
  const Case cases[] = {
      {"Copy", {0x620B, kWindow, 12, 0, 0}},
      {"Paste", {0x620B, kWindow, 17, 0, 0}},
      {"Store Position", {0x6213, kWindow, 4, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(sx + a.width - 8), std::to_string(sy + a.height - 8), "click", "3"}));
    // The entries sit one level down, so "Edit" has to be found and clicked before its submenu can
    // be searched.
    int ex = -1, ey = -1;
    for (int i = 0; i < 30 && !player_.MenuEntry(kWindow, "Edit", ex, ey); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_GE(ex, 0);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(ex), std::to_string(ey), "click", "1"}));
    // Resetting ex keeps the position of "Edit" from passing as that of the submenu entry.
    ex = -1;
    for (int i = 0; i < 30 && !player_.MenuEntry(kWindow, c.label, ex, ey); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_GE(ex, 0) << c.label;
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(ex), std::to_string(ey), "click", "1"}));
    EXPECT_TRUE(player_.WaitForRecord(c.record)) << c.label;
  }
}

// With its default protocol and drag-over mode the toolkit grabs the server
// while a drag is in progress, which would stop the test's input tools: the
// drags of this test use the dynamic protocol and the plain cursor.
class DragDropTest : public PaneActionsTest {
 protected:
  void BeforePlayer() override {
    Background xrdb;
    ASSERT_TRUE(xrdb.Start({"sh", "-c",
                            "printf '*dragReceiverProtocolStyle: drag_dynamic\\n"
                            "*dragInitiatorProtocolStyle: drag_dynamic\\n*dragOverMode: cursor\\n' | xrdb -merge"},
                           server_.display()));
    // Waits for xrdb to finish. The toolkit reads the resources when it connects, so a player
    // started before the merge is complete would run with the default protocol.
    EXPECT_EQ(xrdb.Wait(10s), 0);
  }
};

TEST_F(DragDropTest, TextDraggedFromOnePaneIsDroppedOnAnother) {
  int ax = 0, ay = 0, bx = 0, by = 0;
  OpenWindow(ax, ay, 0x0008, kWindow, false, 50);
  OpenWindow(bx, by, 0x0008, kWindow + 1, true, 600);
  struct Case {
    std::string dragged, dropped;
  };
  const Case cases[] = {
      {"dragged text", "dragged text"},
      {std::string(300, 'd'), std::string(255, 'd')},  // the drag text holds 255 characters
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(ax + 20), std::to_string(ay + 20)}));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(Xdotool({"mousedown", "1"}));
    // The move must not begin before the player has handled the press, or there would be no
    // button-down state to start the drag from.
    ASSERT_TRUE(player_.WaitForRecord({0x620B, kWindow, 2, 20, 20}));
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(ax + 30), std::to_string(ay + 22)}));
    // The core starts the drag once the pointer moves with the button down.
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(51).Byte(0).Text(c.dragged).bytes()));
    // Moves in five steps, so the toolkit sees motion on the way and not just a jump. With panes
    // at x 50 and 600 the stops are 192, 304, 416, 528 and 640. Multiplying before dividing makes
    // the last step land exactly on the target.
    for (int step = 1; step <= 5; ++step) {
      ASSERT_TRUE(Xdotool({"mousemove", std::to_string(ax + 30 + (bx + 40 - ax - 30) * step / 5),
                           std::to_string(ay + 22 + (by + 30 - ay - 22) * step / 5)}));
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    const std::string& text = c.dropped;
    // The end of the expected drop record: the length, then the text packed as in the paste test.
    // The 255 characters of the second case need 128 words, the last with a zero high byte.
    std::vector<std::uint16_t> tail = {static_cast<std::uint16_t>(text.size())};
    for (std::size_t i = 0; i < text.size(); i += 2)
      tail.push_back(static_cast<std::uint16_t>(static_cast<std::uint8_t>(text[i]) |
                                                (i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) << 8 : 0)));
    bool found = false;
    // Searches by hand because the two words between the window number and the length are not
    // predicted. The bound is written as a sum: subtracting from the unsigned size would wrap
    // around while only a few words have arrived.
    for (int i = 0; i < 50 && !found; ++i) {
      player_.Main();
      const auto& w = player_.Words();
      for (std::size_t k = 0; k + 4 + tail.size() <= w.size() && !found; ++k)
        found = w[k] == 0x6218 && w[k + 1] == kWindow + 1 &&
                std::equal(tail.begin(), tail.end(), w.begin() + static_cast<std::ptrdiff_t>(k + 4));
      if (!found) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(found) << c.dropped.size() << " " << PrintToString(player_.Words());
    std::this_thread::sleep_for(500ms);
  }
}

}  // namespace
