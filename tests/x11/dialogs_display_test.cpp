// The standard dialogs and menus on a real X server (Xvfb): question and
// message boxes and the file selection dialog that the core asks for,
// answered by clicks; the main window's close, which asks the core or, while
// the core cannot take input, the user; the menu bar, its accelerators and
// the history pane.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

TEST(FilePatternTest, SplitsDirectoryAndPattern) {
  struct Case {
    const char* pattern;
    const char* cwd;
    const char* directory;
    const char* filter;
  };
  const Case cases[] = {
      {"*.cmm", "/home/u", "/home/u", "*.cmm"},
      {"sub/dir/*.elf", "/home/u", "/home/u/sub/dir", "*.elf"},
      {"sub/*.elf", "/", "/sub", "*.elf"},
      {"/opt/kvn/*.men", "/home/u", "/opt/kvn", "*.men"},
      {"/*", "/home/u", "/", "*"},
      {"sub/", "/home/u", "/home/u/sub", ""},
      {"", "/home/u", "/home/u", ""},
  };
  for (const Case& c : cases) {
    const X11FilePattern r = X11_SplitFilePattern(c.pattern, c.cwd);
    EXPECT_EQ(r.directory, c.directory) << c.pattern;
    EXPECT_EQ(r.pattern, c.filter) << c.pattern;
  }
}

TEST(FindInTextTest, SearchesFromTheSelectionAndWrapsOnce) {
  struct Case {
    const char* text;
    const char* what;
    std::size_t start;
    bool up, matchCase;
    long found;
  };
  const Case cases[] = {
      {"one two one two", "two", 0, false, false, 4},
      {"one two one two", "two", 4, false, false, 12},   // the selected occurrence is skipped
      {"one two one two", "two", 12, false, false, 4},   // past the end: wraps to the start
      {"one two one two", "one", 8, true, false, 0},
      {"one two one two", "one", 0, true, false, 8},     // up from the first: wraps to the end
      {"xx abc yy", "abc", 3, false, false, 3},          // the only one, selected: found after the wrap
      {"abc yy", "abc", 0, false, false, -1},            // ... unless it starts at position 0
      {"Abc abc", "abc", 0, false, true, 4},             // Match case
      {"Abc ABC", "abc", 1, false, false, 4},
      {"Abc ABC", "abc", 1, false, true, -1},
      {"abc", "", 0, false, false, -1},
      {"ab", "abc", 0, false, false, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(X11_FindInText(c.text, c.what, c.start, c.up, c.matchCase), c.found)
        << c.text << " / " << c.what << " from " << c.start << (c.up ? " up" : " down");
}

struct DisplayDeleter {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayDeleter>;

bool Xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"timeout", "10", "xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool(all, display).code == 0;
}

class DialogsDisplayTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    std::string why;
    if (!Xvfb::Available(why) || !ToolExists("xdotool")) GTEST_SKIP() << why << " (or no xdotool)";
    ASSERT_TRUE(server_.Start(true));
    display_.reset(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(display_);
    ASSERT_TRUE(player_.Start(server_.display())) << player_.error();
  }
  void TearDown() override {
    player_.Stop();
    display_.reset();
    server_.Stop();
    X11Test::TearDown();
  }

  // A first request opens the input path, as the core's first request does.
  void OpenInput() {
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(56).Text("Dialog Test Main").Op(254).Text("Ready").bytes()));
    ASSERT_TRUE(player_.WaitForRecord({0x6217}));
  }

  // The viewable top-level windows with the name, searched below the root.
  std::vector<Window> Named(const std::string& name) {
    std::vector<Window> found;
    Display* d = display_.get();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return found;
    for (unsigned int i = 0; i < n; ++i) {
      char* title = nullptr;
      XWindowAttributes a{};
      if (XFetchName(d, children[i], &title) && title) {
        if (name == title && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
          found.push_back(children[i]);
        XFree(title);
      }
    }
    if (children) XFree(children);
    return found;
  }
  Window WaitNamed(const std::string& name) {
    for (int i = 0; i < 100; ++i) {
      std::vector<Window> w = Named(name);
      if (!w.empty()) return w.front();
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }
  bool Gone(const std::string& name) {
    for (int i = 0; i < 50; ++i) {
      if (Named(name).empty()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  struct Box {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Box Where(Window w) {
    Display* d = display_.get();
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    Box b;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &b.x, &b.y, &child);
    b.width = a.width;
    b.height = a.height;
    return b;
  }

  void Click(int x, int y, int count = 1) {
    ASSERT_TRUE(Xdotool(server_.display(), {"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat",
                                            std::to_string(count), "--delay", "80", "1"}));
  }

  // Clicks button i of the n buttons that share the bottom row of a box.
  void ClickButton(Window box, int i, int n) {
    const Box b = Where(box);
    Click(b.x + b.width * (2 * i + 1) / (2 * n), b.y + b.height - 32);
  }

  // The number of pixels of a rectangle that differ from its first pixel.
  int Ink(Window w, int x, int y, int width, int height) {
    XImage* image = XGetImage(display_.get(), w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return -1;
    const unsigned long paper = XGetPixel(image, 0, 0);
    int n = 0;
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) n += XGetPixel(image, i, j) != paper;
    XDestroyImage(image);
    return n;
  }

  void Request22(int kind, const std::string& text1, const std::string& text2) {
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(22).Byte(static_cast<std::uint8_t>(kind)).Text(text1).Text(text2)
                                 .Text("").Text("").bytes()));
  }

  // Asks the window manager's way to close a top-level window.
  void DeleteRequest(Window w) {
    Display* d = display_.get();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &event);
    XFlush(d);
  }

  Xvfb server_;
  DisplayPtr display_;
  Player player_;
};

TEST_F(DialogsDisplayTest, BoxButtonsAnswerTheCore) {
  OpenInput();
  struct Case {
    int kind;
    int buttons;
    int press;
    std::uint16_t answer;
  };
  const Case cases[] = {
      {3, 3, 0, 3}, {3, 3, 1, 2}, {3, 3, 2, 1},  // Yes, No, Cancel
      {6, 2, 0, 3}, {6, 2, 1, 2},                // Yes, No
      {7, 1, 0, 3}, {9, 1, 0, 3},                // OK
  };
  int round = 0;
  for (const Case& c : cases) {
    const std::string title = "Box " + std::to_string(++round);
    Request22(c.kind, "Stop the target now?", title);
    const Window box = WaitNamed(title);
    ASSERT_NE(box, 0u) << title;
    const Box b = Where(box);
    // The message is drawn in the upper part of the box.
    int ink = 0;
    for (int i = 0; i < 50 && (ink = Ink(box, 0, 0, b.width, b.height / 2)) < 50; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_GT(ink, 50) << title;
    ClickButton(box, c.press, c.buttons);
    EXPECT_TRUE(player_.WaitForRecord({0x620C, 0x0301, 0, c.answer})) << title;
    EXPECT_TRUE(Gone(title)) << title;
  }
}

TEST_F(DialogsDisplayTest, BoxWithoutTitleShowsTheDefaultTitle) {
  OpenInput();
  const std::size_t before = Named("KORVANE").size();
  Request22(7, "Done.", "");
  for (int i = 0; i < 100 && Named("KORVANE").size() == before; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Named("KORVANE").size(), before + 1);
}

TEST_F(DialogsDisplayTest, OtherKindsOpenNothing) {
  OpenInput();
  Request22(5, "nothing", "Kind Five");
  Request22(7, "marker", "Kind Seven");
  ASSERT_NE(WaitNamed("Kind Seven"), 0u);
  EXPECT_TRUE(Named("Kind Five").empty());
}

class FileDialogTest : public DialogsDisplayTest {
 protected:
  void SetUp() override {
    DialogsDisplayTest::SetUp();
    if (IsSkipped()) return;
    dir_ = std::filesystem::path(KVN_BINARY_DIR) / ("filedlg-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "sub" / "alpha.cmm") << "PRINT 1\n";
    std::ofstream(dir_ / "sub" / "other.txt") << "x\n";
    OpenInput();
  }
  void TearDown() override {
    DialogsDisplayTest::TearDown();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

std::vector<std::uint16_t> DialogResult(int kind, const std::string& name) {
  std::vector<std::uint16_t> record = {0x620C, static_cast<std::uint16_t>((kind << 8) | (name.size() & 0xFF)), 0};
  for (std::size_t i = 0; i < name.size(); i += 2)
    record.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(name[i]) |
                                                (i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) << 8 : 0)));
  return record;
}

TEST_F(FileDialogTest, OkHandsTheChosenNameToTheCore) {
  Request22(1, "Pick Script", (dir_ / "sub" / "*.cmm").string());
  const Window dialog = WaitNamed("Pick Script");
  ASSERT_NE(dialog, 0u);
  const Box b = Where(dialog);
  // The file list on the right holds the one file that matches the pattern:
  // a double click on its line chooses it.
  const auto record = DialogResult(1, (dir_ / "sub" / "alpha.cmm").string());
  bool answered = false;
  for (int y = b.y + 80; y < b.y + b.height * 2 / 3 && !answered; y += 8) {
    Click(b.x + b.width * 3 / 4, y, 2);
    answered = player_.WaitForRecord(record, 700ms);
  }
  EXPECT_TRUE(answered);
  EXPECT_TRUE(Gone("Pick Script"));
  EXPECT_FALSE(player_.WaitForRecord({0x620C}, 500ms)) << "a second answer followed";
}

TEST_F(FileDialogTest, ANameTooLongForTheAnswerKeepsTheDialogOpen) {
  // The answer carries the name's length in one byte: a longer name would
  // reach the core cut and name another file.
  const std::filesystem::path deep = dir_ / std::string(120, 'a') / std::string(120, 'b');
  std::filesystem::create_directories(deep);
  std::ofstream(deep / "z.cmm") << "PRINT 1\n";
  ASSERT_GT((deep / "z.cmm").string().size(), 255u);
  Request22(17, "Pick Deep", (deep / "*.cmm").string());
  const Window dialog = WaitNamed("Pick Deep");
  ASSERT_NE(dialog, 0u);
  const Box b = Where(dialog);
  const std::size_t notices = Named("KORVANE").size();
  for (int y = b.y + 80; y < b.y + b.height * 2 / 3 && Named("KORVANE").size() == notices; y += 8) {
    Click(b.x + b.width * 3 / 4, y, 2);
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(Named("KORVANE").size(), notices + 1) << "no message box";
  EXPECT_FALSE(player_.WaitForRecord({0x620C}, 500ms));
  EXPECT_NE(WaitNamed("Pick Deep"), 0u);
}

TEST_F(FileDialogTest, CancelAndCloseGiveAnEmptyNameOnce) {
  Request22(24, "Pick Directory", (dir_ / "*").string());
  Window dialog = WaitNamed("Pick Directory");
  ASSERT_NE(dialog, 0u);
  // OK, Filter, Cancel, Help share the bottom row.
  ClickButton(dialog, 2, 4);
  EXPECT_TRUE(player_.WaitForRecord({0x620C, 24 << 8, 0}));
  EXPECT_TRUE(Gone("Pick Directory"));
  EXPECT_FALSE(player_.WaitForRecord({0x620C}, 500ms)) << "a second answer followed";

  Request22(2, "Save As", (dir_ / "*").string());
  dialog = WaitNamed("Save As");
  ASSERT_NE(dialog, 0u);
  DeleteRequest(dialog);
  EXPECT_TRUE(player_.WaitForRecord({0x620C, 2 << 8, 0}));
  EXPECT_TRUE(Gone("Save As"));
  EXPECT_FALSE(player_.WaitForRecord({0x620C}, 500ms)) << "a second answer followed";
}

TEST_F(DialogsDisplayTest, ClosingTheMainWindowAsksTheCore) {
  OpenInput();
  DeleteRequest(player_.Main().shell);
  EXPECT_TRUE(player_.WaitForRecord({0x6215}));
  EXPECT_TRUE(Named("KORVANE").empty() || Named("KORVANE").front() == player_.Main().shell);
}

TEST_F(DialogsDisplayTest, ClosingTheMainWindowWithoutTheCoreAsksTheUser) {
  // Before the core's first request input is blocked: the user is asked.
  const unsigned long main = player_.Main().shell;
  ASSERT_NE(main, 0u);
  std::vector<Window> before = Named("KORVANE");
  DeleteRequest(main);
  Window notice = 0;
  for (int i = 0; i < 100 && !notice; ++i) {
    for (Window w : Named("KORVANE"))
      if (std::find(before.begin(), before.end(), w) == before.end()) notice = w;
    if (!notice) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(notice, 0u);
  // Yes, Cancel (Help stays, insensitive): Cancel leaves the program running.
  ClickButton(notice, 1, 3);
  EXPECT_FALSE(player_.WaitForRecord({0x6215}, 500ms));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(254).Text("still here").bytes()));
}

// A main menu: "&File" with "&Quit" (accelerator CTRL+SHIFT+F5, identifier
// 5), a separator and "Stop" without identifier; "&Window" as windows pane
// and "&History" as history pane.
Bytes MainMenu() {
  StreamBuilder b;
  b.Op(20).Byte(1);
  b.Byte(4).U16(0).Text("&File");
  b.Byte(2).U16(5).Text("&Quit,CTRL+SHIFT+F5");
  b.Byte(16).U16(0).Text("");
  b.Byte(2).U16(0xFFFF).Text("Stop");
  b.Byte(8).U16(0).Byte(0);
  b.Byte(4).U16(0).Byte(1).Text("&History");
  b.Byte(8).U16(0).Byte(0);
  b.Byte(4).U16(0).Byte(3).Text("&Window");
  b.Byte(8).U16(0).Byte(0);
  b.Byte(0);
  return b.bytes();
}

Bytes CellWindow(int window, const std::string& title) {
  StreamBuilder b;
  b.Op(30).Byte(static_cast<std::uint8_t>(window)).Byte(0).Byte(1);
  b.U16(0x0008).Byte(0).Byte(0).Byte(3).Byte(3);
  b.Byte(8).Byte(16).Byte(0).Byte(0).Byte(0).Byte(0);
  b.U16(300).U16(400);
  b.Byte(40).Byte(10).Byte(0).Byte(0);
  b.Text(title).Byte(0);
  return b.bytes();
}

TEST_F(DialogsDisplayTest, MenuBarItemsAcceleratorsAndHistoryReachTheCore) {
  OpenInput();
  const unsigned long bar = player_.Main().menuBar;
  ASSERT_TRUE(player_.Send(MainMenu()));
  const unsigned long newBar = player_.Main().menuBar;
  ASSERT_NE(newBar, 0u);
  EXPECT_NE(newBar, bar);
  const Box b = Where(newBar);
  // The labels are drawn at the left of the bar.
  int ink = 0;
  for (int i = 0; i < 50 && (ink = Ink(newBar, 0, 0, 200, b.height)) < 30; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_GT(ink, 30);

  // File, then Quit: the item's identifier plus 256 as input word 0x4100 + n.
  Click(b.x + 20, b.y + b.height / 2);
  std::this_thread::sleep_for(300ms);
  Click(b.x + 40, b.y + b.height + 14);
  EXPECT_TRUE(player_.WaitForRecord({0x4205}));

  // The accelerator works over a window opened after the menu.
  ASSERT_TRUE(player_.Send(CellWindow(4, "Accel Window")));
  const Window window = WaitNamed("Accel Window");
  ASSERT_NE(window, 0u);
  const Box w = Where(window);
  ASSERT_TRUE(Xdotool(server_.display(), {"mousemove", std::to_string(w.x + w.width / 2), std::to_string(w.y + w.height / 2)}));
  ASSERT_TRUE(Xdotool(server_.display(), {"key", "ctrl+shift+F5"}));
  EXPECT_TRUE(player_.WaitForRecord({0x4205}));

  // The history pane lists the names; choosing the second sends 0x4181.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(66).Text("Data.dump 0x100").Text("Register").Text("").Op(13).bytes()));
  ASSERT_TRUE(Xdotool(server_.display(), {"mousemove", std::to_string(b.x + 70), std::to_string(b.y + b.height / 2)}));
  bool chosen = false;
  for (int dx = 60; dx < 140 && !chosen; dx += 20) {
    Click(b.x + dx, b.y + b.height / 2);
    std::this_thread::sleep_for(300ms);
    Click(b.x + dx + 20, b.y + b.height + 14 + 24);
    chosen = player_.WaitForRecord({0x4181}, 700ms);
    if (!chosen) {
      ASSERT_TRUE(Xdotool(server_.display(), {"key", "Escape"}));
    }
  }
  EXPECT_TRUE(chosen);
}

// A new list of history names replaces all entries of the last one, also
// when there are three and more of them: the first entry is the first name.
TEST_F(DialogsDisplayTest, HistoryNamesReplaceAllEntriesOfTheLastList) {
  OpenInput();
  ASSERT_TRUE(player_.Send(MainMenu()));
  const Box b = Where(player_.Main().menuBar);
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(66).Text("one").Text("two").Text("three").Text("").Op(13).bytes()));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(66).Text("four").Text("five").Text("six").Text("").Op(13).bytes()));
  bool chosen = false;
  for (int dx = 60; dx < 140 && !chosen; dx += 20) {
    Click(b.x + dx, b.y + b.height / 2);
    std::this_thread::sleep_for(300ms);  // past the multi-click interval
    Click(b.x + dx + 20, b.y + b.height + 14);
    chosen = player_.WaitForRecord({0x4180}, 700ms);
    if (!chosen) {
      ASSERT_TRUE(Xdotool(server_.display(), {"key", "Escape"}));
    }
  }
  EXPECT_TRUE(chosen) << ::testing::PrintToString(player_.Words());
}

TEST_F(DialogsDisplayTest, ToolbarButtonsShowTheirIconsAndActAsMenuItems) {
  OpenInput();
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(53).Byte(1).Byte(1).bytes()));
  const Box bar = Where(player_.Main().menuBar);
  const Window shell = player_.Main().shell;
  const Box main = Where(shell);
  const int top = bar.y + bar.height - main.y;
  // A button with the built-in "area" icon (identifier 5) after a separator
  // and the stop button (no identifier).
  StreamBuilder b;
  b.Op(52).Byte(1);
  b.Byte(2).U16(0xFFFF).Text("Stop").Text(":stop");
  b.Byte(16).U16(0).Text("").Text("");
  b.Byte(2).U16(5).Text("Messages").Text(":area");
  b.Byte(0);
  ASSERT_TRUE(player_.Send(b.bytes()));
  // The icon of the second button: pixels that differ from its face.
  int ink = 0;
  for (int i = 0; i < 50 && (ink = Ink(shell, 2 + 28 + 10 + 4, top + 6, 20, 20)) <= 20; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_GT(ink, 20) << "no icon in the toolbar";
  // The second button sits after the first (28) and the separator (10).
  Click(bar.x + 2 + 28 + 10 + 14, bar.y + bar.height + 16);
  EXPECT_TRUE(player_.WaitForRecord({0x4205}));
}

}  // namespace
