// The real program worked by mouse (Xvfb, the shipped configuration): the
// shipped menu bar, toolbar and softkeys are drawn; a menu entry and a
// toolbar button open the message area; a menu file loaded by a start-up
// script runs its entries by click and by accelerator; three lines pasted
// into the command line run as three commands; a question box of a script
// is answered by a click.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

// A menu file of the tests: one pull-down with two ways to quit.
const char* const kTestMenu =
    "MENU\n"
    "(\n"
    "  POPUP \"&Test\"\n"
    "  (\n"
    "    MENUITEM \"QUIT 7\" \"QUIT 7\"\n"
    "    MENUITEM \"QUIT 9,CTRL+SHIFT+F5\" \"QUIT 9\"\n"
    "  )\n"
    ")\n";

// A dialog file of the tests: its button quits with the length of the
// field's text, plus ten times the length of the chosen list item, plus 100
// when the box is ticked.
const char* const kTestDialog =
    "HEADER \"Quit Test\"\n"
    "POS 1. 0. 20. 1.\n"
    "NAME: EDIT \"\" \"\"\n"
    "POS 1. 1.5 20. 1.\n"
    "ON: CHECKBOX \"on\" \"\"\n"
    "POS 1. 3. 20. 1.\n"
    "P: PULLDOWN \"x,y,zz\" \"\"\n"
    "POS 1. 5. 10. 1.\n"
    "BUTTON \"Quit\"\n"
    "(\n"
    "  &n=STRING.LEN(DIALOG.STRING(NAME))+10.*STRING.LEN(DIALOG.STRING(P))\n"
    "  IF DIALOG.BOOLEAN(ON)\n"
    "  (\n"
    "    &n=&n+100.\n"
    "  )\n"
    "  QUIT &n\n"
    ")\n";

class MenusProgramTest : public ProgramDisplayTest {
 protected:
  // The start-up script of each test (none: the shipped configuration alone).
  std::string Script() {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (test.find("ReProgrammed") != std::string::npos) return "MENU.ReProgram " + dir_ + "/test.men\n";
    if (test.find("DialogFile") != std::string::npos) return "DIALOG.view " + dir_ + "/test.dlg\n";
    if (test.find("QuestionBox") != std::string::npos)
      return "WAIT 1.s\nDIALOG.YESNO \"Quit with three?\"\nENTRY &a\nIF &a\n  QUIT 3\nENDDO\nQUIT 4\n";
    return {};
  }
  std::vector<std::string> ProgramArguments() override {
    std::ofstream(dir_ + "/test.men") << kTestMenu;
    std::ofstream(dir_ + "/test.dlg") << kTestDialog;
    const std::string script = Script();
    if (script.empty()) return ProgramDisplayTest::ProgramArguments();
    std::ofstream(dir_ + "/start.cmm") << script;
    return {"-c", std::string(KVN_SOURCE_DIR "/sys/config.kvn,") + dir_ + "/start.cmm"};
  }

  // Clicks at a place of the main window.
  void ClickMain(int x, int y) {
    const Geometry m = WindowGeometry(main_);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(m.x + x), std::to_string(m.y + y), "click", "1"}));
  }

  // Pixels of a band of the main window that differ from its most common
  // pixel.
  int Ink(int x, int y, int width, int height) {
    const Image band = Capture(main_, x, y, width, height);
    std::map<unsigned long, int> counts;
    for (unsigned long p : band.pixels) ++counts[p];
    int paper = 0;
    for (const auto& [pixel, n] : counts) paper = std::max(paper, n);
    return static_cast<int>(band.pixels.size()) - paper;
  }

  // Whether a band of the main window shows more than least pixels of ink
  // within five seconds (the program may still be drawing it).
  bool InkAppears(int x, int y, int width, int height, int least) {
    for (int i = 0; i < 50; ++i) {
      if (Ink(x, y, width, height) > least) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
};

// Places in the main window with the shipped menus (the test fonts):
// the menu bar's titles, its pull-down rows, the toolbar's buttons.
constexpr int kBarY = 16, kViewX = 171, kRowPitch = 24, kFirstRowY = 43, kToolY = 51, kToolMessagesX = 204;

TEST_F(MenusProgramTest, ShippedMenuBarToolbarAndSoftkeysAreDrawn) {
  // Labels in the menu bar, icons on the toolbar's buttons, labels on the
  // softkey row (once the core sent its softkeys).
  EXPECT_TRUE(InkAppears(0, 4, 300, 24, 100)) << "no menu titles";
  EXPECT_TRUE(InkAppears(2, 40, 230, 22, 200)) << "no toolbar buttons";
  bool keys = false;
  for (int i = 0; i < 50 && !keys; ++i) {
    const Geometry m = WindowGeometry(main_);
    keys = Ink(0, m.height - 54, 200, 22) > 100;
    if (!keys) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(keys) << "no softkey row";
  Screenshot("x11_shipped_menus.png");
}

TEST_F(MenusProgramTest, ViewMessagesOpensTheMessageArea) {
  bool open = false;
  for (int attempt = 0; attempt < 3 && !open; ++attempt) {
    ClickMain(kViewX, kBarY);
    std::this_thread::sleep_for(300ms);
    ClickMain(kViewX + 20, kFirstRowY + 4 * kRowPitch);  // the fifth row: Messages
    open = WindowNamed("B::AREA");
  }
  EXPECT_TRUE(open);
}

TEST_F(MenusProgramTest, AltMnemonicsOpenTheViewMenuAndChooseMessages) {
  // Alt held while V is typed opens View; M then chooses Messages.
  bool open = false;
  for (int attempt = 0; attempt < 3 && !open; ++attempt) {
    PointAtCommandArea();
    ASSERT_TRUE(Xdotool({"keydown", "Alt_L"}));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(Xdotool({"key", "v"}));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(Xdotool({"keyup", "Alt_L"}));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(Xdotool({"key", "m"}));
    open = WindowNamed("B::AREA");
    if (!open) {
      ASSERT_TRUE(Xdotool({"key", "Escape"}));
    }
  }
  EXPECT_TRUE(open);
}

TEST_F(MenusProgramTest, ToolbarMessagesButtonOpensTheMessageArea) {
  bool open = false;
  for (int attempt = 0; attempt < 3 && !open; ++attempt) {
    ClickMain(kToolMessagesX, kToolY);
    open = WindowNamed("B::AREA");
  }
  EXPECT_TRUE(open);
}

TEST_F(MenusProgramTest, ThreePastedLinesRunAsThreeCommands) {
  if (!ToolExists("xclip")) GTEST_SKIP() << "no xclip";
  // xclip keeps serving the selection in the background until it is ended.
  Background clip;
  // The paste needs xclip owning the clipboard.
  SelectionWatch watch(server_.display(), "CLIPBOARD");
  ASSERT_TRUE(clip.Start({"sh", "-c", "printf 'Register\\nData.List\\nAREA\\n' | xclip -i -selection clipboard -loops 1"},
                         server_.display()));
  ASSERT_TRUE(watch.WaitForNewOwner()) << "xclip does not own the clipboard";
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"key", "shift+Insert"}));
  EXPECT_TRUE(WindowNamed("B::Register"));
  EXPECT_TRUE(WindowNamed("B::Data.List"));
  EXPECT_TRUE(WindowNamed("B::AREA"));
  clip.Stop();
}

TEST_F(MenusProgramTest, ReProgrammedMenuItemQuitsWithItsCode) {
  expectRunning_ = false;
  int code = -1;
  for (int attempt = 0; attempt < 3 && code < 0; ++attempt) {
    ClickMain(20, kBarY);
    std::this_thread::sleep_for(300ms);
    ClickMain(40, kFirstRowY);
    code = program_.Wait(3s);
    if (code < 0) {
      ASSERT_TRUE(Xdotool({"key", "Escape"}));
    }
  }
  EXPECT_EQ(code, 7);
}

TEST_F(MenusProgramTest, ReProgrammedAcceleratorWorksOverALaterWindow) {
  expectRunning_ = false;
  // The menu is loaded by the start-up script; the AREA window opens after it.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(OpenByTyping({"AREA"}, "B::AREA")) << program_.Stop();
  const Geometry area = WindowGeometry(WindowId("B::AREA"));
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(area.x + area.width / 2), std::to_string(area.y + area.height / 2)}));
  ASSERT_TRUE(Xdotool({"key", "ctrl+shift+F5"}));
  EXPECT_EQ(program_.Wait(5s), 9);
}

// A dialog file shown by the start-up script: typing "abcde", ticking the
// box, choosing the third list item and pressing the button quits with
// 5 + 10 * 2 + 100.
TEST_F(MenusProgramTest, DialogFileControlsGiveTheQuitCode) {
  expectRunning_ = false;
  ASSERT_TRUE(WindowNamed("Quit Test")) << program_.Stop();
  const unsigned long dialog = WindowId("Quit Test");
  // The controls from the top: field, check box, list, button.
  std::vector<Geometry> controls;
  for (int i = 0; i < 50 && controls.size() < 4; ++i) {
    controls.clear();
    std::function<void(Window)> walk = [&](Window w) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(display(), w, &root, &parent, &children, &n)) return;
      if (n >= 4 && controls.empty()) {
        for (unsigned int k = 0; k < n; ++k) {
          XWindowAttributes a{};
          if (XGetWindowAttributes(display(), children[k], &a) && a.map_state == IsViewable && a.width > 20)
            controls.push_back(WindowGeometry(children[k]));
        }
      }
      for (unsigned int k = 0; k < n && controls.empty(); ++k) walk(children[k]);
      if (children) XFree(children);
    };
    walk(dialog);
    if (controls.size() < 4) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(controls.size(), 4u);
  std::sort(controls.begin(), controls.end(), [](const Geometry& a, const Geometry& b) { return a.y < b.y; });
  auto click = [&](const Geometry& g, int dx, int dy) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + dx), std::to_string(g.y + dy), "click", "1"}));
  };
  click(controls[0], controls[0].width / 2, controls[0].height / 2);
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "abcde"}));
  click(controls[1], 10, controls[1].height / 2);
  std::this_thread::sleep_for(300ms);
  // The list opens with its current item over it; items are as high as the
  // control less two pixels.
  click(controls[2], controls[2].width / 2, controls[2].height / 2);
  std::this_thread::sleep_for(400ms);
  click(controls[2], controls[2].width / 2, controls[2].height / 2 + 2 * (controls[2].height - 2));
  std::this_thread::sleep_for(300ms);
  click(controls[3], controls[3].width / 2, controls[3].height / 2);
  EXPECT_EQ(program_.Wait(5s), 125);
}

// File > Dialog... opens the shipped dialog; clicking "Decimal" sets that
// radix, and the radio button shows it.
TEST_F(MenusProgramTest, FileDialogRadioButtonSetsTheRadix) {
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
  unsigned long dialog = 0;
  for (int attempt = 0; attempt < 3 && !dialog; ++attempt) {
    ClickMain(20, kBarY);
    std::this_thread::sleep_for(300ms);
    ClickMain(40, kFirstRowY);
    for (int i = 0; i < 30 && !(dialog = shown()); ++i) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(dialog, 0u);
  // The radio buttons: three controls of one column, one above the other.
  std::vector<Geometry> controls;
  std::function<void(Window)> walk = [&](Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display(), w, &root, &parent, &children, &n)) return;
    if (n >= 4 && controls.empty())
      for (unsigned int k = 0; k < n; ++k) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display(), children[k], &a) && a.map_state == IsViewable && a.width > 20)
          controls.push_back(WindowGeometry(children[k]));
      }
    for (unsigned int k = 0; k < n && controls.empty(); ++k) walk(children[k]);
    if (children) XFree(children);
  };
  for (int i = 0; i < 50 && controls.size() < 5; ++i) {
    controls.clear();
    walk(dialog);
    if (controls.size() < 5) std::this_thread::sleep_for(100ms);
  }
  std::sort(controls.begin(), controls.end(), [](const Geometry& a, const Geometry& b) { return a.y < b.y; });
  std::size_t first = controls.size();
  for (std::size_t i = 0; i + 2 < controls.size() && first == controls.size(); ++i)
    if (controls[i].x == controls[i + 1].x && controls[i].x == controls[i + 2].x &&
        controls[i].height == controls[i + 1].height && controls[i].height == controls[i + 2].height)
      first = i;
  ASSERT_LT(first, controls.size()) << "no column of radio buttons";
  const Geometry decimal = controls[first + 1];
  auto pixels = [&] {
    return Capture(DefaultRootWindow(display()), decimal.x, decimal.y, decimal.height, decimal.height).pixels;
  };
  const std::vector<unsigned long> before = pixels();
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(decimal.x + 10), std::to_string(decimal.y + decimal.height / 2),
                       "click", "1"}));
  bool changed = false;
  for (int i = 0; i < 50 && !changed; ++i) {
    changed = pixels() != before;
    if (!changed) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(changed) << "the radio button does not show the new radix";
}

// The question box of a script (it has the main window's title): Yes, the
// left one of its two buttons, makes the script quit with 3.
TEST_F(MenusProgramTest, ScriptQuestionBoxAnsweredYes) {
  expectRunning_ = false;
  unsigned long box = 0;
  for (int i = 0; i < 100 && !box; ++i) {
    const ToolResult r = RunTool({"timeout", "10", "xdotool", "search", "--classname", "notice_popup"}, server_.display());
    if (r.code == 0) box = std::strtoul(r.output.c_str(), nullptr, 10);
    if (!box) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(box, 0u) << "no question box";
  bool viewable = false;
  for (int i = 0; i < 50 && !viewable; ++i) {
    XWindowAttributes a{};
    viewable = XGetWindowAttributes(display(), box, &a) && a.map_state == IsViewable && a.width > 50;
    if (!viewable) std::this_thread::sleep_for(100ms);
  }
  const Geometry b = WindowGeometry(box);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(b.x + b.width / 4), std::to_string(b.y + b.height - 32), "click", "1"}));
  EXPECT_EQ(program_.Wait(5s), 3);
}

}  // namespace
