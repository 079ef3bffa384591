// The real program worked by pointer and keys: keys typed over a dump pane
// reach the command line, the clipboard takes the stored settings, and the
// PRIMARY selection is pasted into the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class ProgramPointerTest : public ProgramDisplayTest {
 protected:
  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!ToolExists("xclip")) GTEST_SKIP() << "no xclip";
  }
  std::string Read(const std::string& selection) {
    return RunTool({"timeout", "10", "xclip", "-o", "-selection", selection}, server_.display()).output;
  }
  // The dump window of the address, open; its geometry.
  Geometry OpenDump(const std::string& address) {
    const std::string title = "B::Data.dump " + address;
    EXPECT_TRUE(OpenByTyping({"SYStem.Up", "Data.dump " + address}, title)) << program_.Stop();
    const Geometry g = WindowGeometry(WindowId(title));
    std::this_thread::sleep_for(500ms);
    return g;
  }
};

TEST_F(ProgramPointerTest, KeysTypedOverADumpPaneRunInTheCommandLine) {
  const Geometry g = OpenDump("0x1000");
  ASSERT_GT(g.width, 0);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 3), std::to_string(g.y + g.height / 2)}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "AREA"}));
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  EXPECT_TRUE(WindowNamed("B::AREA"));
}

TEST_F(ProgramPointerTest, ClipStoreGivesTheClipboardWhatStoreWritesToAFile) {
  const std::string file = dir_ + "/stored.cmm";
  ASSERT_TRUE(OpenByTyping({"STOre " + file + " HELP NODATE", "AREA"}, "B::AREA"));
  PointAtCommandArea();
  TypeLine("ClipSTOre HELP NODATE");
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  std::stringstream stored;
  stored << in.rdbuf();
  ASSERT_FALSE(stored.str().empty());
  std::string clip;
  for (int i = 0; i < 50; ++i) {
    clip = Read("clipboard");
    if (!clip.empty() && clip.back() == '\0') clip.pop_back();
    if (clip == stored.str()) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(clip, stored.str());
}

// A right button press on a dump byte pops up the core's context menu at
// the pointer; released on its last entry, "Modify here ...", it puts a
// Data.Set command for the byte into the command line.
TEST_F(ProgramPointerTest, TheContextMenuOfADumpPopsUpAtThePointerAndItsChoiceRuns) {
  const Geometry g = OpenDump("0x1000");
  ASSERT_GT(g.width, 0);
  const Geometry m = WindowGeometry(main_);
  const Image emptyLine = Capture(main_, 40, 75, m.width - 80, 20);
  const int px = g.x + 140, py = g.y + 30;
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(px), std::to_string(py)}));
  std::this_thread::sleep_for(300ms);
  // The button is held while the menu comes up and released on the entry.
  ASSERT_TRUE(Xdotool({"mousedown", "3"}));
  unsigned long menu = 0;
  for (int i = 0; i < 50 && menu == 0; ++i) {
    const std::vector<unsigned long> popups = Popups(display());
    if (!popups.empty()) menu = popups.back();
    else std::this_thread::sleep_for(100ms);
  }
  Screenshot("x11_dump_context_menu.png");
  ASSERT_NE(menu, 0u) << "no context menu";
  const Geometry p = WindowGeometry(menu);
  EXPECT_LE(std::abs(p.x - px), 20);
  EXPECT_LE(std::abs(p.y - py), 20);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(p.x + p.width / 2), std::to_string(p.y + p.height - 10)}));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(Xdotool({"mouseup", "3"}));
  Image line = emptyLine;
  for (int i = 0; i < 50 && line == emptyLine; ++i) {
    std::this_thread::sleep_for(100ms);
    line = Capture(main_, 40, 75, m.width - 80, 20);
  }
  Screenshot("x11_dump_context_choice.png");
  EXPECT_TRUE(line != emptyLine) << "the command line stayed empty";
}

// Dragging the vertical scroll bar's slider scrolls the dump: the address of
// the first row changes.
TEST_F(ProgramPointerTest, DraggingTheVerticalSliderScrollsTheDump) {
  const Geometry g = OpenDump("0x1000");
  ASSERT_GT(g.width, 0);
  const unsigned long dump = WindowId("B::Data.dump 0x1000");
  const Image first = Capture(dump, 5, 20, 90, 16);
  // The slider of an endless dump sits in the middle of the bar at the right.
  const int x = g.x + g.width - 12, y = g.y + g.height / 2;
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y)}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  for (int dy = 10; dy <= 60; dy += 10) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y + dy)}));
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  Image now = first;
  for (int i = 0; i < 50 && now == first; ++i) {
    std::this_thread::sleep_for(100ms);
    now = Capture(dump, 5, 20, 90, 16);
  }
  EXPECT_TRUE(now != first) << "the first row did not change";
}

// A drag over dump bytes selects them; released, the text shown for them is
// offered as the PRIMARY selection to other clients.
TEST_F(ProgramPointerTest, ADragOverDumpBytesOffersThemAsThePrimarySelection) {
  const Geometry g = OpenDump("0x1000");
  ASSERT_GT(g.width, 0);
  const unsigned long dump = WindowId("B::Data.dump 0x1000");
  const Image before = Capture(dump);
  PointAtCommandArea();
  TypeLine("Data.Set 0x1000 %Long 0x11223344 0x55667788 0x99AABBCC 0xDDEEFF00");
  // The dump shows the new bytes before they are dragged over.
  Image now = before;
  for (int i = 0; i < 50 && now == before; ++i) {
    std::this_thread::sleep_for(100ms);
    now = Capture(dump);
  }
  ASSERT_TRUE(now != before) << "the dump did not change";
  const int y = g.y + 30;
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + 140), std::to_string(y)}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  for (int dx = 150; dx <= 260; dx += 10) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + dx), std::to_string(y)}));
    std::this_thread::sleep_for(60ms);
  }
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  std::string primary;
  for (int i = 0; i < 50 && primary.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    primary = Read("primary");
  }
  Screenshot("x11_dump_drag_selection.png");
  // The three groups dragged over, then their characters.
  EXPECT_EQ(primary.substr(0, 26), "11223344 55667788 99AABBCC") << primary;
  EXPECT_NE(primary.find("D3\"."), std::string::npos) << primary;
}

// The popup menu that is up besides those listed, or 0 after a while.
unsigned long NewPopup(Display* d, const std::vector<unsigned long>& known) {
  for (int i = 0; i < 50; ++i) {
    for (unsigned long w : Popups(d))
      if (std::find(known.begin(), known.end(), w) == known.end()) return w;
    std::this_thread::sleep_for(100ms);
  }
  return 0;
}

// A text on the clipboard pasted through the Paste entry of a window's menu
// arrives in the command line: run there, it opens its window.
TEST_F(ProgramPointerTest, TheClipboardPastedThroughAWindowArrivesInTheCommandLine) {
  const Geometry g = OpenDump("0x1000");
  ASSERT_GT(g.width, 0);
  SelectionWatch watch(server_.display(), "CLIPBOARD");
  ASSERT_EQ(RunTool({"sh", "-c", "printf AREA | xclip -i -selection clipboard >/dev/null 2>&1"}, server_.display()).code,
            0);
  ASSERT_TRUE(watch.WaitForNewOwner()) << "xclip does not own the clipboard";
  // The window menu of the manage button in the lower right corner, its
  // first entry "Edit", and in that "Paste", the third entry from the end.
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width - 8), std::to_string(g.y + g.height - 9), "click", "3"}));
  const unsigned long menu = NewPopup(display(), {});
  ASSERT_NE(menu, 0u) << "no window menu";
  const Geometry m = WindowGeometry(menu);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(m.x + 40), std::to_string(m.y + 12), "click", "1"}));
  const unsigned long edit = NewPopup(display(), {menu});
  ASSERT_NE(edit, 0u) << "no Edit menu";
  const Geometry e = WindowGeometry(edit);
  const Geometry main = WindowGeometry(main_);
  auto commandLine = [&] { return Capture(main_, 40, 75, main.width - 80, 20); };
  const Image emptyLine = commandLine();
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(e.x + e.width / 3), std::to_string(e.y + e.height - 62), "click", "1"}));
  // The pasted text comes from the clipboard's owner in its own time.
  Image line = emptyLine;
  for (int i = 0; i < 50 && line == emptyLine; ++i) {
    std::this_thread::sleep_for(100ms);
    line = commandLine();
  }
  Screenshot("x11_paste_entry.png");
  EXPECT_TRUE(line != emptyLine) << "nothing was pasted into the command line";
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  EXPECT_TRUE(WindowNamed("B::AREA"));
}

// A right click in the dialog of File > Dialog... pops up the dialog's
// context menu at the pointer; its "Close" closes the dialog.
TEST_F(ProgramPointerTest, TheContextMenuOfADialogPopsUpAndItsCloseClosesTheDialog) {
  // The dialog's title is the program's name, as the hidden application
  // shell's and the main window's are: look for the visible one that is not
  // the main window.
  auto shown = [&] {
    const ToolResult r =
        RunTool({"timeout", "10", "xdotool", "search", "--onlyvisible", "--name", "^kvnview$"}, server_.display());
    if (r.code != 0) return 0UL;
    std::istringstream in(r.output);
    for (unsigned long w = 0; in >> w;)
      if (w != main_) return w;
    return 0UL;
  };
  const Geometry main = WindowGeometry(main_);
  unsigned long dialog = 0;
  for (int attempt = 0; attempt < 3 && !dialog; ++attempt) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(main.x + 20), std::to_string(main.y + 16), "click", "1"}));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(main.x + 40), std::to_string(main.y + 43), "click", "1"}));
    for (int i = 0; i < 30 && !(dialog = shown()); ++i) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(dialog, 0u) << "no dialog";
  std::this_thread::sleep_for(500ms);
  // The free form right of the radio buttons.
  const Geometry d = WindowGeometry(dialog);
  const int px = d.x + d.width - 40, py = d.y + d.height / 2 + 10;
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(px), std::to_string(py)}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Xdotool({"mousedown", "3"}));
  const unsigned long menu = NewPopup(display(), {});
  Screenshot("x11_dialog_context_menu.png");
  if (menu == 0) {
    ASSERT_TRUE(Xdotool({"mouseup", "3"}));
  }
  ASSERT_NE(menu, 0u) << "no context menu";
  const Geometry m = WindowGeometry(menu);
  EXPECT_LE(std::abs(m.x - px), 20);
  EXPECT_LE(std::abs(m.y - py), 20);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(m.x + m.width / 2), std::to_string(m.y + m.height / 2)}));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(Xdotool({"mouseup", "3"}));
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    std::this_thread::sleep_for(100ms);
    gone = RunTool({"timeout", "10", "xwininfo", "-id", std::to_string(dialog)}, server_.display()).code != 0;
  }
  EXPECT_TRUE(gone) << "the dialog is still there";
  EXPECT_EQ(shown(), 0UL);
}

}  // namespace
