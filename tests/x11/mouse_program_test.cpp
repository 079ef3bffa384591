// The real program worked by mouse alone (Xvfb, the shipped configuration,
// a program stopped in the simulator): a right click (press and release)
// on a window posts its context menu and leaves it posted, the menu's
// entries and its cascades' entries are drawn, and a chosen entry acts on
// what was under the pointer; double clicks set a breakpoint on a code
// line and offer the edit of a dump byte or a register; the File menu
// loads a program through the file dialog; a softkey folder shows its
// keys; the toolbar's run-control buttons show pictures, not names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

// One entry of a posted menu as drawn: the rows of its ink, and whether a
// cascade arrow is drawn at its right end.
struct Entry {
  int top = 0, bottom = 0;
  bool cascade = false;
  int Middle() const { return (top + bottom) / 2; }
};

class MouseProgramTest : public ProgramDisplayTest {
 protected:
  std::string Elf() const { return dir_ + "/prog/varrun.elf"; }
  std::vector<std::string> ProgramArguments() override {
    std::filesystem::create_directories(dir_ + "/prog");
    std::filesystem::copy_file(KVN_SOURCE_DIR "/tests/views/fixtures/varrun.elf", Elf());
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The File menu test starts with no program, in the directory of the
    // one the file dialog is to offer; the others stop the program in fact().
    std::string script = "CD " + dir_ + "/prog\nSYStem.Up\n";
    if (test.find("FileMenu") == std::string::npos)
      script += "Data.LOAD.Elf " + Elf() + "\nGo fact\nWAIT !STATE.RUN() 5.s\nBreak.Set main\n";
    std::ofstream(dir_ + "/start.cmm") << script;
    return {"-c", std::string(KVN_SOURCE_DIR "/sys/config.kvn,") + dir_ + "/start.cmm"};
  }

  // The viewable override-redirect windows on the screen: posted menus.
  std::vector<unsigned long> Popups() {
    std::vector<unsigned long> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &children, &n)) return found;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display(), children[i], &a) && a.map_state == IsViewable && a.override_redirect &&
          a.width > 20)
        found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
  }
  // The menu posted besides the known ones, once it is drawn; 0 after 5 s.
  // (Up to 20 s: a loaded machine running the sanitizer build can take
  // seconds to post a menu.)
  unsigned long NewPopup(const std::vector<unsigned long>& known, int tenths = 200) {
    for (int i = 0; i < tenths; ++i) {
      for (unsigned long w : Popups())
        if (std::find(known.begin(), known.end(), w) == known.end() && !Entries(w).empty()) return w;
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }
  bool Viewable(unsigned long w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(display(), w, &a) && a.map_state == IsViewable;
  }
  // The entries drawn in a menu, top to bottom (its title too): bands of
  // dark rows at least 6 pixels high; separators are thinner.
  std::vector<Entry> Entries(unsigned long menu) {
    std::vector<Entry> entries;
    const Image image = Capture(menu);
    if (image.width < 40) return entries;
    auto dark = [&](int x, int y) { return Luminance(image.At(x, y)) < 120; };
    Entry run;
    bool open = false;
    for (int y = 0; y <= image.height; ++y) {
      bool ink = false, arrow = false;
      for (int x = 4; y < image.height && x < image.width - 4; ++x) {
        if (!dark(x, y)) continue;
        if (x < image.width - 26) ink = true;
        else arrow = true;
      }
      if (ink || arrow) {
        if (!open) run = Entry{y, y, false};
        open = true;
        run.bottom = y;
        run.cascade = run.cascade || arrow;
      } else if (open) {
        open = false;
        if (run.bottom - run.top + 1 >= 6) entries.push_back(run);
      }
    }
    return entries;
  }
  void MoveAndClick(int x, int y, const std::string& button, int count = 1) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", std::to_string(count),
                         "--delay", "80", button}));
  }
  // A right click at the place and the menu it posts. A press that reaches
  // the window before the pointer's arrival has been taken is clicked again
  // (at most three times, 7 s each).
  unsigned long RightClickMenu(int x, int y) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      MoveAndClick(x, y, "3");
      if (const unsigned long menu = NewPopup({}, 70)) return menu;
    }
    return 0;
  }
  // Clicks the entry of a posted menu.
  void Choose(unsigned long menu, const Entry& e) {
    const Geometry g = WindowGeometry(menu);
    MoveAndClick(g.x + 60, g.y + e.Middle(), "1");
  }
  // A top-level window whose title begins with the text, once viewable.
  unsigned long TitledWindow(const std::string& start) {
    std::string pattern = "^";
    for (char c : start) {
      if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
      pattern += c;
    }
    for (int i = 0; i < 100; ++i) {
      const ToolResult r =
          RunTool({"timeout", "10", "xdotool", "search", "--onlyvisible", "--name", pattern}, server_.display());
      if (r.code == 0 && !r.output.empty()) return std::strtoul(r.output.c_str(), nullptr, 10);
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }
  // The pixels of a window band that differ from its most common pixel.
  int Ink(unsigned long window, int x, int y, int width, int height) {
    const Image band = Capture(window, x, y, width, height);
    std::map<unsigned long, int> counts;
    for (unsigned long p : band.pixels) ++counts[p];
    int paper = 0;
    for (const auto& [pixel, n] : counts) paper = std::max(paper, n);
    return static_cast<int>(band.pixels.size()) - paper;
  }
  // Opens a window by typing its command; its geometry, once drawn.
  Geometry Open(const std::string& command, const std::string& title) {
    EXPECT_TRUE(OpenByTyping({command}, title)) << program_.Stop();
    const unsigned long w = WindowId(title);
    for (int i = 0; i < 50 && Ink(w, 0, 20, 0, 0) < 100; ++i) std::this_thread::sleep_for(100ms);
    return WindowGeometry(w);
  }
};

// A right click on a place of a window, the entry of its menu (or of the
// cascade of that entry, by its place among the cascade's entries) chosen,
// and the window that the choice opens.
struct ContextCase {
  const char* command;  // opens the window
  const char* title;
  int x, y;             // the click, from the window's top left corner
  int entry;            // in the menu (its title counts); -1 the last
  int cascadeEntry;     // -1: the entry itself is chosen
  const char* opened;   // the start of the title of the window opened; none:
                        // the line clicked is emptied
};

TEST_F(MouseProgramTest, ARightClickPostsTheMenuOfWhatIsUnderThePointer) {
  const ContextCase cases[] = {
      // A dump byte: Display Memory > List.
      {"Data.dump 0x1000", "B::Data.dump 0x1000", 140, 30, 4, 0, "B::Data.List C:0x1000"},
      // A code line of fact(): Display Memory > List.
      {"Data.List", "B::Data.List", 300, 190, 4, 0, "B::Data.List SP:"},
      // The line of the frame of fact(): Display Memory > Dump at its PC.
      {"Var.Frame /Locals /Caller", "B::Var.Frame /Locals /Caller", 60, 55, 4, 2, "B::Data.dump "},
      // A register: Indirect Dump of r1 (behind Set Value... and Indirect
      // List and View).
      {"Register", "B::Register", 40, 28, 4, -1, "B::Data.dump r(R1)"},
      // The member x of g: Add to Watch Window.
      {"Var.View g", "B::Var.View g", 60, 11, 1, -1, "B::Var.Watch"},
      // The breakpoint at main: Delete.
      {"Break.List", "B::Break.List", 90, 29, 2, -1, nullptr},
  };
  for (const ContextCase& c : cases) {
    SCOPED_TRACE(c.command);
    const Geometry g = Open(c.command, c.title);
    ASSERT_GT(g.width, 0);
    const unsigned long menu = RightClickMenu(g.x + c.x, g.y + c.y);
    ASSERT_NE(menu, 0u) << "no menu";
    // Released, the menu stays posted.
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(Viewable(menu)) << "the menu went after the release";
      std::this_thread::sleep_for(100ms);
    }
    const std::vector<Entry> entries = Entries(menu);
    ASSERT_GE(entries.size(), 3u) << "a menu without its entries";
    const Entry chosen = entries[c.entry < 0 ? entries.size() - 1 : static_cast<std::size_t>(c.entry)];
    Choose(menu, chosen);
    if (c.cascadeEntry >= 0) {
      EXPECT_TRUE(chosen.cascade);
      const unsigned long sub = NewPopup({menu});
      ASSERT_NE(sub, 0u) << "no cascade";
      const std::vector<Entry> subEntries = Entries(sub);
      ASSERT_GT(subEntries.size(), static_cast<std::size_t>(c.cascadeEntry)) << "an empty cascade";
      Choose(sub, subEntries[static_cast<std::size_t>(c.cascadeEntry)]);
    }
    if (c.opened) {
      EXPECT_NE(TitledWindow(c.opened), 0u) << "no window " << c.opened;
    } else {
      const unsigned long w = WindowId(c.title);
      int ink = 1000;
      for (int i = 0; i < 50 && ink > 10; ++i) {
        std::this_thread::sleep_for(100ms);
        ink = Ink(w, 8, c.y - 6, 300, 12);
      }
      EXPECT_LE(ink, 10) << "the line is still shown";
    }
    std::string name = std::string("x11_context_") + (c.title + 3);
    for (char& ch : name)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    Screenshot(name + ".png");
  }
}

TEST_F(MouseProgramTest, TheSymbolBrowserMenuActsOnTheRowRightClicked) {
  const Geometry g = Open("sYmbol.Browse", "B::sYmbol.Browse");
  ASSERT_GT(g.width, 0);
  // The rows of the program's symbols, sorted by path: the variable g is
  // selected first, then the row of fact just above it is right-clicked;
  // its View Details is for fact.
  MoveAndClick(g.x + 160, g.y + 194, "1");
  const unsigned long menu = RightClickMenu(g.x + 160, g.y + 178);
  ASSERT_NE(menu, 0u) << "no menu";
  const std::vector<Entry> entries = Entries(menu);
  ASSERT_FALSE(entries.empty());
  Choose(menu, entries[0]);
  EXPECT_NE(TitledWindow("B::Y.INFO fact"), 0u);
}

TEST_F(MouseProgramTest, TheMessageAreaMenuClearsTheMessages) {
  ASSERT_TRUE(OpenByTyping({"PRINT \"a message\"", "AREA"}, "B::AREA")) << program_.Stop();
  const unsigned long area = WindowId("B::AREA");
  const Geometry g = WindowGeometry(area);
  // The lines of the pane, inside its frame.
  int shown = 0;
  for (int i = 0; i < 50 && shown <= 50; ++i) {
    shown = Ink(area, 8, 7, g.width - 40, g.height - 30);
    if (shown <= 50) std::this_thread::sleep_for(100ms);
  }
  ASSERT_GT(shown, 50) << "no message shown";
  const unsigned long menu = RightClickMenu(g.x + 100, g.y + 14);
  ASSERT_NE(menu, 0u) << "no menu";
  const std::vector<Entry> entries = Entries(menu);
  ASSERT_FALSE(entries.empty());
  Choose(menu, entries[0]);  // Clear
  int ink = 1000;
  for (int i = 0; i < 50 && ink > 10; ++i) {
    std::this_thread::sleep_for(100ms);
    ink = Ink(area, 8, 7, g.width - 40, g.height - 30);
  }
  EXPECT_LE(ink, 10) << "the messages are still shown";
}

TEST_F(MouseProgramTest, ADoubleClickOnACodeLineSetsABreakpoint) {
  const Geometry list = Open("Data.List", "B::Data.List");
  ASSERT_GT(list.width, 0);
  const Geometry breaks = Open("Break.List", "B::Break.List");
  ASSERT_GT(breaks.width, 0);
  ASSERT_TRUE(Xdotool({"windowmove", std::to_string(WindowId("B::Break.List")), "700", "600"}));
  const unsigned long breakList = WindowId("B::Break.List");
  // The list of breakpoints: the one at main, then the new one.
  auto rows = [&] { return Ink(breakList, 4, 36, 300, 16); };
  const int before = rows();
  // The line of fact() at 0x10000044, the 18th of the list.
  MoveAndClick(list.x + 300, list.y + 29 + 17 * 16, "1", 2);
  int now = before;
  for (int i = 0; i < 50 && now == before; ++i) {
    std::this_thread::sleep_for(100ms);
    now = rows();
  }
  Screenshot("x11_double_click_breakpoint.png");
  EXPECT_GT(now, before + 50) << "Break.List shows no second breakpoint";
}

// A double click on a value (a dump byte, a register, a member of a
// variable) puts the command that edits it into the command line.
TEST_F(MouseProgramTest, ADoubleClickOnAValueOffersItsEdit) {
  struct Case {
    const char* command;
    const char* title;
    int x, y;
  };
  const Case cases[] = {{"Data.dump 0x1000", "B::Data.dump 0x1000", 140, 30},
                       {"Register", "B::Register", 40, 28},
                       {"Var.View g", "B::Var.View g", 60, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Geometry g = Open(c.command, c.title);
    ASSERT_GT(g.width, 0);
    PointAtCommandArea();
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    const Geometry m = WindowGeometry(main_);
    const Image empty = Capture(main_, 40, 75, m.width - 80, 20);
    MoveAndClick(g.x + c.x, g.y + c.y, "1", 2);
    Image line = empty;
    for (int i = 0; i < 50 && line == empty; ++i) {
      std::this_thread::sleep_for(100ms);
      line = Capture(main_, 40, 75, m.width - 80, 20);
    }
    EXPECT_TRUE(line != empty) << "the command line stayed empty";
    PointAtCommandArea();
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
  }
}

// File > Load Program... opens the file dialog over the current directory;
// a double click on the one program there loads it.
TEST_F(MouseProgramTest, TheFileMenuLoadsAProgramThroughTheFileDialog) {
  const Geometry m = WindowGeometry(main_);
  unsigned long dialog = 0;
  for (int attempt = 0; attempt < 3 && !dialog; ++attempt) {
    MoveAndClick(m.x + 20, m.y + 16, "1");
    const unsigned long menu = NewPopup({});
    if (!menu) continue;
    const std::vector<Entry> entries = Entries(menu);
    ASSERT_GE(entries.size(), 2u);
    Choose(menu, entries[1]);
    dialog = TitledWindow("B::Data.LOAD.Elf *");
  }
  ASSERT_NE(dialog, 0u) << "no file dialog";
  const Geometry b = WindowGeometry(dialog);
  // The file list on the right holds the program.
  bool loaded = false;
  for (int y = b.y + 80; y < b.y + b.height * 2 / 3 && !loaded; y += 8) {
    MoveAndClick(b.x + b.width * 3 / 4, y, "1", 2);
    for (int i = 0; i < 10 && !loaded; ++i) {
      std::this_thread::sleep_for(100ms);
      loaded = !Viewable(dialog);
    }
  }
  ASSERT_TRUE(loaded) << "the dialog is still open";
  // The program's functions are known: its source list opens at main.
  EXPECT_TRUE(OpenByTyping({"Data.List main"}, "B::Data.List main"));
  const Geometry list = WindowGeometry(WindowId("B::Data.List main"));
  EXPECT_GT(Ink(WindowId("B::Data.List main"), 4, 20, list.width - 30, list.height - 60), 500);
}

// The function keys of the Run menu's entries work while the pointer is on
// the command line: F2 steps, and the PC shown in the status bar moves on.
TEST_F(MouseProgramTest, AFunctionKeyStepsFromTheCommandLine) {
  const Geometry m = WindowGeometry(main_);
  auto pcField = [&] { return Capture(main_, 4, m.height - 24, 200, 16); };
  Image before = pcField();
  for (int i = 0; i < 50 && Ink(main_, 4, m.height - 24, 200, 16) < 50; ++i) {
    std::this_thread::sleep_for(100ms);
    before = pcField();
  }
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"key", "F2"}));
  Image now = before;
  for (int i = 0; i < 50 && now == before; ++i) {
    std::this_thread::sleep_for(100ms);
    now = pcField();
  }
  EXPECT_TRUE(now != before) << "the PC did not move";
}

// The softkey row under the command line follows what is typed: "Data."
// shows the keys of the Data group; Escape empties the line and brings
// the first row back.
TEST_F(MouseProgramTest, TheSoftkeyRowFollowsTheTypedLine) {
  const Geometry m = WindowGeometry(main_);
  // The keys' faces, below the message line, whose text (the start-up
  // script's message, which the typing clears) reaches a few rows further.
  auto row = [&] { return Capture(main_, 0, m.height - 46, m.width, 22); };
  // The first row, once the core has sent it.
  for (int i = 0; i < 50 && Ink(main_, 0, m.height - 54, 200, 22) < 100; ++i) std::this_thread::sleep_for(100ms);
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  // The row of the empty line, once it has settled (the start-up script
  // may still be running): the same over a second of looks, which a row
  // drawn in pieces on a loaded machine is not.
  Image first = row();
  for (int i = 0, same = 0; i < 100 && same < 5; ++i) {
    std::this_thread::sleep_for(200ms);
    const Image again = row();
    same = again == first ? same + 1 : 0;
    first = again;
  }
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "Data."}));
  Image now = first;
  for (int i = 0; i < 50 && now == first; ++i) {
    std::this_thread::sleep_for(100ms);
    now = row();
  }
  Screenshot("x11_softkeys_data.png");
  EXPECT_TRUE(now != first) << "the softkeys stayed those of the first level";
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  for (int i = 0; i < 50 && now != first; ++i) {
    std::this_thread::sleep_for(100ms);
    now = row();
  }
  EXPECT_TRUE(now == first) << "the first row did not come back";
}

// A click on a softkey folder of the first row ("run ctrl") puts the
// folder's keys on the row: a label on each of its seven keys, none of them
// what the first row showed there, the keys behind them blank and the last
// one labelled ("previous"); a key of the folder then does what its row
// does: "RESet" puts "RESET " into the command line, drawn as typed text is.
TEST_F(MouseProgramTest, ASoftkeyFolderShowsItsKeysAndTheyAct) {
  // The holder of the row: the window with fifty softkeys among its children.
  std::function<unsigned long(unsigned long)> holderOf = [&](unsigned long w) -> unsigned long {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display(), w, &root, &parent, &children, &n)) return 0;
    unsigned long found = n >= 50 ? w : 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = holderOf(children[i]);
    if (children) XFree(children);
    return found;
  };
  const unsigned long holder = holderOf(main_);
  ASSERT_NE(holder, 0u);
  // The shown keys left to right (the narrow viewable children on the
  // holder's lowest line) and the command line (the topmost wide one).
  unsigned long line = 0;
  auto shownKeys = [&] {
    std::vector<std::pair<int, unsigned long>> keys;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    XSync(display(), False);
    if (!XQueryTree(display(), holder, &root, &parent, &children, &n)) return std::vector<unsigned long>{};
    XWindowAttributes whole{};
    XGetWindowAttributes(display(), holder, &whole);
    int lowest = -1, top = 0;
    std::vector<std::pair<XWindowAttributes, Window>> shown;
    line = 0;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display(), children[i], &a) || a.map_state != IsViewable) continue;
      if (a.width < whole.width / 2) {
        shown.push_back({a, children[i]});
        lowest = std::max(lowest, a.y);
      } else if (!line || a.y < top) {
        line = children[i];
        top = a.y;
      }
    }
    if (children) XFree(children);
    for (const auto& [a, child] : shown)
      if (a.y == lowest) keys.push_back({a.x, child});
    std::sort(keys.begin(), keys.end());
    std::vector<unsigned long> out;
    for (const auto& k : keys) out.push_back(k.second);
    return out;
  };
  auto face = [&](unsigned long key) {
    const Geometry g = WindowGeometry(key);
    return Capture(key, 4, 4, g.width - 8, g.height - 8);
  };
  auto ink = [](const Image& image) {
    int n = 0;
    for (unsigned long p : image.pixels) n += p != image.pixels.front();
    return n;
  };
  auto faces = [&](const std::vector<unsigned long>& keys) {
    std::vector<Image> out;
    for (unsigned long k : keys) out.push_back(face(k));
    return out;
  };
  auto click = [&](unsigned long key) {
    const Geometry g = WindowGeometry(key);
    MoveAndClick(g.x + g.width / 2, g.y + g.height / 2, "1");
  };

  // The first row of the empty line, once it has settled.
  for (int i = 0; i < 50 && Ink(main_, 0, WindowGeometry(main_).height - 54, 200, 22) < 100; ++i)
    std::this_thread::sleep_for(100ms);
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  std::vector<unsigned long> keys = shownKeys();
  std::vector<Image> first = faces(keys);
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(200ms);
    keys = shownKeys();
    std::vector<Image> again = faces(keys);
    if (again == first && keys.size() >= 9 && ink(first[1]) > 10) break;
    first = std::move(again);
  }
  ASSERT_GE(keys.size(), 9u) << "too few softkeys shown";
  ASSERT_GT(ink(first[1]), 10) << "the first row has no \"run ctrl\" key";

  // The command line as typing "RESET " draws it (both phases of the
  // blinking cursor), then the empty line again.
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "RESET "}));
  std::vector<Image> typed;
  for (int i = 0; i < 50 && typed.size() < 2; ++i) {
    std::this_thread::sleep_for(100ms);
    shownKeys();
    const Image now = Capture(line);
    if (std::find(typed.begin(), typed.end(), now) == typed.end()) typed.push_back(now);
  }
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  for (int i = 0; i < 50 && faces(keys) != first; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(faces(keys) == first) << "the first row did not come back";

  click(keys[1]);
  std::vector<Image> folder = faces(keys);
  for (int i = 0; i < 50 && (folder[0] == first[0] || ink(folder[7]) <= 10); ++i) {
    std::this_thread::sleep_for(100ms);
    folder = faces(keys);
  }
  Screenshot("x11_softkeys_folder.png");
  // register, cores, RESet, SELFTEST, TASK, EXTension, VM, stubs.
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(ink(folder[i]), 10) << "a blank key in the folder";
    EXPECT_TRUE(folder[i] != first[i]) << "the key shows what the first row showed";
    for (std::size_t j = 0; j < i; ++j) EXPECT_TRUE(folder[i] != folder[j]) << "two keys look alike: " << j;
  }
  for (std::size_t i = 8; i + 1 < keys.size(); ++i) EXPECT_LE(ink(folder[i]), 10) << "key " << i << " is not blank";
  EXPECT_GT(ink(folder.back()), 10) << "no \"previous\" on the last key";

  click(keys[2]);
  bool same = false;
  for (int i = 0; i < 50 && !same; ++i) {
    std::this_thread::sleep_for(100ms);
    const Image now = Capture(line);
    same = std::find(typed.begin(), typed.end(), now) != typed.end();
  }
  EXPECT_TRUE(same) << "the command line does not show \"RESET \" as typed";
}

// The run-control buttons of the toolbar: Break as two red bars, Step,
// Step Over and Go Return as blue arrows, Messages as a page with a red
// line; none of them a name in black letters.
TEST_F(MouseProgramTest, RunControlToolbarButtonsShowTheirPictures) {
  struct Case {
    const char* button;
    int x;  // the button's left edge in the main window
    bool red, blue;
  };
  const Case cases[] = {
      {"Break", 68, true, false},     {"Step", 96, false, true},      {"Step Over", 124, false, true},
      {"Go Return", 152, false, true}, {"Messages", 190, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Image icon;
    int red = 0, blue = 0;
    for (int i = 0; i < 50 && red + blue == 0; ++i) {
      icon = Capture(main_, c.x + 6, 43, 16, 16);
      red = blue = 0;
      for (unsigned long p : icon.pixels) {
        const int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF),
                  b = static_cast<int>(p & 0xFF);
        if (r > 180 && g < 80 && b < 80) ++red;
        if (b > 180 && r < 80 && g < 80) ++blue;
      }
      if (red + blue == 0) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(red > 10, c.red) << red;
    EXPECT_EQ(blue > 10, c.blue) << blue;
  }
}

}  // namespace
