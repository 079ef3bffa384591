// The windows that show the target's state follow it on a real X server:
// the debugger runs tests/cpu/fixtures/steps_O0.elf and steps_O2.elf on the
// built-in simulator, a main-loop pass draws the windows, and the recorded
// requests are played to the display back end on Xvfb.  What is checked is
// what the windows' cells and the screen show after a load, a register
// command, a step, a run and a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/host/os.h"
#include "emu/emubreakdlg.h"
#include "emu/emucore.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "views/loadrows.h"
#include "window/scr.h"
#include "window/dlg.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

std::string Fixture(const char* name) { return std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/" + name; }

class FollowDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    started_ = true;
    OS_SetClockHooks(simtest::TickingClock());
    simtest::SelectSimulator();
    EMU_ApplyKezMode();
    EMU_System().systemState = kSysDown;
    LOAD_RegisterCommands();
    SYM_Init();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_NE(EMU_ModeFlags() & kEmuModeSimulator, 0u);
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("steps_O0.elf")), "");
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      simtest::ReleaseSimulator();
      SYM_Init();
    }
    DebuggerDisplayTest::TearDown();
  }

  static std::string Run(const std::string& line) { return simtest::Run(line); }
  static std::uint32_t Pc() { return EMU_RegisterContext(kRegCurrent)[kRegWordPc]; }
  static bool WaitStopped() {
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }

  // One pass of the main loop's window update (the debugger's hooks before
  // and after it), then the requests played on the server.
  void Pass() {
    SYS_UpdateWindows(1);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }

  // The decoded cells of a window: its rows as text.
  std::string Rows(const WindowRecord& w, int count) {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    std::string screen;
    for (int line = 0; line < count; ++line) screen += decoder.RowText(w.number, line) + "\n";
    return screen;
  }
  static std::string Line(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth - w.headerColumns;
    std::string s;
    for (int i = 0; i < w.bufferWidth; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
  }
  // Opens a window with the command at a place of the screen of its own,
  // so that no window covers another.
  static WindowRecord* Open(const std::string& command, int x, int y, int width, int height) {
    WinPendingDefinition& p = WIN_PendingDefinition();
    p.x = x;
    p.y = y;
    p.width = width;
    p.height = height;
    if (!Run(command).empty()) return nullptr;
    return WIN_At(0);
  }
  void Passes(int n) {
    for (int i = 0; i < n; ++i) Pass();
  }
  static std::string Lines(WindowRecord& w, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += Line(w, i) + "\n";
    return s;
  }
  // The pixels of an X window once two looks in a row agree.
  std::vector<unsigned long> Settled(unsigned long window) {
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
    if (!d) return {};
    auto look = [&] {
      std::vector<unsigned long> pixels;
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d.get(), window, &a)) return pixels;
      XImage* image = XGetImage(d.get(), window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                AllPlanes, ZPixmap);
      if (!image) return pixels;
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) pixels.push_back(XGetPixel(image, x, y));
      XDestroyImage(image);
      return pixels;
    };
    std::vector<unsigned long> last = look();
    for (int i = 0; i < 30; ++i) {
      std::this_thread::sleep_for(100ms);
      std::vector<unsigned long> now = look();
      if (now == last) break;
      last = std::move(now);
    }
    return last;
  }
  // The status request that puts a text into the state field.
  static std::vector<std::uint8_t> StateFieldRequest(const std::string& text) {
    std::vector<std::uint8_t> s{21, static_cast<std::uint8_t>(StateFieldNumber()), 0};
    s.insert(s.end(), text.begin(), text.end());
    s.push_back(0);
    s.push_back(13);
    return s;
  }
  static std::string Padded(const std::string& text) { return text + std::string(24 - text.size(), ' '); }
  std::string StateField() {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    const auto it = decoder.statusFields.find(StateFieldNumber());
    return it == decoder.statusFields.end() ? std::string("?") : it->second.second;
  }
  // The state field is the first field of the debugger's state line (no
  // task, APU or core field in this configuration).
  static int StateFieldNumber() { return 1; }

  bool started_ = false;
  std::size_t sent_ = 0;
};

// After a load the register and frame windows show the new program's
// state at once, and after a register command its new place.
TEST_F(FollowDisplayTest, TheWindowsShowTheStateOfANewProgramAndOfARegisterCommand) {
  WindowRecord* reg = Open("Register", 0, 220, 80, 14);
  ASSERT_NE(reg, nullptr);
  WindowRecord* frame = Open("Var.Frame /Locals /Caller", 0, 560, 80, 14);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(Run("Break.Set fact"), "");
  ASSERT_EQ(Run("Go"), "");
  ASSERT_TRUE(WaitStopped());
  ASSERT_EQ(Run("Break.Delete"), "");
  Passes(2);
  ASSERT_EQ(Pc(), 0x10000044u);  // fact of the -O0 program
  ASSERT_NE(Rows(*reg, 12).find("PC    10000044"), std::string::npos) << Rows(*reg, 12);
  ASSERT_NE(Line(*frame, 0).find("fact("), std::string::npos) << Line(*frame, 0);
  const Player::WindowInfo regPane = player_.Window(reg->number);
  const Player::WindowInfo framePane = player_.Window(frame->number);
  ASSERT_NE(regPane.pane, 0u);
  ASSERT_NE(framePane.pane, 0u);
  const auto regBefore = Settled(regPane.pane);
  const auto frameBefore = Settled(framePane.pane);

  struct Step {
    std::string command;
    std::uint32_t pc;
    const char* registers;  // in the register window's cells
    const char* function;   // on the frame window's first line
  };
  // The -O2 program starts at _start (0x10000070); its main is at 0x10000000.
  const std::vector<Step> steps = {
      {"Data.LOAD.Elf " + Fixture("steps_O2.elf"), 0x10000070u, "PC    10000070", "_start"},
      {"Register.Set PC main", 0x10000000u, "PC    10000000", "main()"},
  };
  auto regShown = regBefore;
  auto frameShown = frameBefore;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    ASSERT_EQ(Run(step.command), "");
    // One pass of the main loop draws it.
    Passes(1);
    EXPECT_EQ(Pc(), step.pc);
    EXPECT_NE(Rows(*reg, 12).find(step.registers), std::string::npos) << Rows(*reg, 12);
    EXPECT_NE(Line(*frame, 0).find(step.function), std::string::npos) << Line(*frame, 0);
    // The screen shows the change too.
    const auto regNow = Settled(regPane.pane);
    const auto frameNow = Settled(framePane.pane);
    EXPECT_NE(regNow, regShown);
    EXPECT_NE(frameNow, frameShown);
    regShown = regNow;
    frameShown = frameNow;
  }
  Screenshot("x11_follow_load.png");
}

// The state field names why the target stopped: a step ends in "stopped"
// (once the "stepping" indicator has gone), a breakpoint of the user's in
// "stopped at breakpoint"; the field's pixels are those of that text.
TEST_F(FollowDisplayTest, TheStateFieldNamesTheCauseOfTheStop) {
  Passes(1);
  const unsigned long field = player_.StatusField(1);
  ASSERT_NE(field, 0u);
  // The field as the back end draws the two texts by themselves.
  std::map<std::string, std::vector<unsigned long>> drawn;
  for (const char* text : {"stopped at breakpoint", "stopped"}) {
    ASSERT_TRUE(player_.Send(StateFieldRequest(text)));
    drawn[text] = Settled(field);
  }
  ASSERT_NE(drawn["stopped"], drawn["stopped at breakpoint"]);
  struct Case {
    std::vector<std::string> commands;
    const char* state;
  };
  const std::vector<Case> cases = {
      {{"Step"}, "stopped"},
      {{"Break.Set main", "Go", "Break.Delete"}, "stopped at breakpoint"},
      {{"Step.Over"}, "stopped"},
      {{"Step.Over", "Step.Over"}, "stopped"},
      // Over the call of classify: the step's own breakpoint behind the call
      // ends it.
      {{"Break.Set P:0x100001A4", "Go", "Break.Delete"}, "stopped at breakpoint"},
      {{"Step.Over"}, "stopped"},
      {{"Break.Set fact", "Go"}, "stopped at breakpoint"},
      {{"Step"}, "stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands.front() + " ... " + c.commands.back());
    for (const std::string& command : c.commands) {
      ASSERT_EQ(Run(command), "") << command;
      ASSERT_TRUE(WaitStopped()) << command;
    }
    // The going/stepping indicator goes after ten idle passes.
    Passes(11);
    EXPECT_EQ(StateField(), Padded(c.state));
    EXPECT_EQ(Settled(field), drawn[c.state]);
  }
}

// While the target runs, Var.View and Var.Frame keep the values of the last
// stop (no error notice), drawn as not current: the same text in other
// colours; after Break they show the values of the new stop.
TEST_F(FollowDisplayTest, VariableWindowsKeepTheirValuesWhileTheTargetRuns) {
  ASSERT_EQ(Run("Break.Set classify"), "");
  ASSERT_EQ(Run("Go"), "");
  ASSERT_TRUE(WaitStopped());
  ASSERT_EQ(Run("Go"), "");
  ASSERT_TRUE(WaitStopped());
  ASSERT_EQ(Run("Break.Delete"), "");
  WindowRecord* view = Open("Var.View table[0] table[1]", 0, 220, 60, 6);
  ASSERT_NE(view, nullptr);
  WindowRecord* frame = Open("Var.Frame /Locals /Caller", 0, 420, 80, 14);
  ASSERT_NE(frame, nullptr);
  Passes(2);
  const std::string viewStopped = Lines(*view, 3);
  const std::string frameStopped = Lines(*frame, 6);
  ASSERT_NE(viewStopped.find("table[0] = 3"), std::string::npos) << viewStopped;
  ASSERT_NE(viewStopped.find("table[1] = 0"), std::string::npos) << viewStopped;
  ASSERT_NE(frameStopped.find("classify("), std::string::npos) << frameStopped;
  const Player::WindowInfo viewPane = player_.Window(view->number);
  const Player::WindowInfo framePane = player_.Window(frame->number);
  ASSERT_NE(viewPane.pane, 0u);
  ASSERT_NE(framePane.pane, 0u);
  const auto viewPixels = Settled(viewPane.pane);
  const auto framePixels = Settled(framePane.pane);

  // The program runs on into its endless loop at "done".
  ASSERT_EQ(Run("Go"), "");
  ASSERT_NE(EMU_RunState(), 0);
  for (int pass = 0; pass < 5; ++pass) {
    SCOPED_TRACE(pass);
    Passes(1);
    ASSERT_NE(EMU_RunState(), 0);
    EXPECT_EQ(Lines(*view, 3), viewStopped);
    EXPECT_EQ(Lines(*frame, 6), frameStopped);
  }
  EXPECT_NE(Settled(viewPane.pane), viewPixels);
  EXPECT_NE(Settled(framePane.pane), framePixels);
  Screenshot("x11_follow_running.png");

  ASSERT_EQ(Run("Break"), "");
  ASSERT_TRUE(WaitStopped());
  Passes(2);
  // main's loop is over: the first element holds the sum, the second
  // classify(1), and the frame window no longer shows classify.
  const std::string viewNow = Lines(*view, 3);
  EXPECT_EQ(viewNow.find("table[0] = 3"), std::string::npos) << viewNow;
  EXPECT_NE(viewNow.find("table[0] = "), std::string::npos) << viewNow;
  EXPECT_NE(viewNow.find("table[1] = 1"), std::string::npos) << viewNow;
  EXPECT_EQ(Lines(*frame, 6).find("classify("), std::string::npos) << Lines(*frame, 6);
  EXPECT_NE(Settled(viewPane.pane), viewPixels);
  EXPECT_NE(Settled(framePane.pane), framePixels);
}

}  // namespace
namespace {

// The X windows inside a window, with their places relative to it.
struct Child {
  unsigned long window;
  int x, y, width, height;
};
void Children(Display* d, Window top, Window w, std::vector<Child>& out) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, children[i], top, 0, 0, &x, &y, &child);
    out.push_back(Child{children[i], x, y, a.width, a.height});
    Children(d, top, children[i], out);
  }
  if (children) XFree(children);
}

// The Args, Locals and Caller check boxes of Var.Frame show the options in
// force: a set box is filled in the text colour, one that is not stays
// bare.
TEST_F(FollowDisplayTest, TheCheckBoxesOfVarFrameShowItsOptions) {
  struct Case {
    const char* command;
    bool args, locals, caller;
  };
  const std::vector<Case> cases = {
      {"Var.Frame", true, false, false},
      {"Var.Frame /Locals /Caller", true, true, true},
      {"Var.Frame /Caller", true, false, true},
      {"Var.Frame /Locals", true, true, false},
  };
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  // The dark pixels of a box: the left part of the toggle, where its
  // indicator is drawn.
  auto ink = [&](const Child& c) {
    const int width = std::min(c.width, c.height);
    XImage* image = XGetImage(d.get(), c.window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(c.height),
                              AllPlanes, ZPixmap);
    if (!image) return -1;
    int n = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        n += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 80;
      }
    XDestroyImage(image);
    return n;
  };
  std::vector<int> set, bare;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    WindowRecord* frame = Open(c.command, 0, 560, 80, 14);
    ASSERT_NE(frame, nullptr);
    Passes(2);
    const Player::WindowInfo info = player_.Window(frame->number);
    ASSERT_NE(info.shell, 0u);
    Settled(info.shell);
    // The controls of the header row, left to right: Up, Down, Args,
    // Locals, Caller, the task field.
    std::vector<Child> all, row;
    Children(d.get(), info.shell, info.shell, all);
    int top = 1 << 30;
    for (const Child& k : all)
      if (k.width < 200 && k.height >= 10) top = std::min(top, k.y);
    for (const Child& k : all)
      if (k.y == top && k.width < 200 && k.height >= 10) row.push_back(k);
    std::sort(row.begin(), row.end(), [](const Child& a, const Child& b) { return a.x < b.x; });
    ASSERT_GE(row.size(), 5u);
    const bool expected[3] = {c.args, c.locals, c.caller};
    for (int i = 0; i < 3; ++i) (expected[i] ? set : bare).push_back(ink(row[static_cast<std::size_t>(2 + i)]));
    WIN_Close(*frame);
    Passes(1);
  }
  ASSERT_FALSE(set.empty());
  ASSERT_FALSE(bare.empty());
  // Every set box has clearly more ink than every bare one.
  EXPECT_GT(*std::min_element(set.begin(), set.end()), *std::max_element(bare.begin(), bare.end()) + 30)
      << ::testing::PrintToString(set) << " / " << ::testing::PrintToString(bare);
}

}  // namespace
namespace {

// Break.List names each breakpoint's place by its symbol: a function, a
// place inside one with its offset, a variable of a data breakpoint.
TEST_F(FollowDisplayTest, TheBreakpointListNamesThePlacesBySymbol) {
  struct Case {
    const char* command;
    const char* address;  // the start of its line
    const char* symbol;   // the end of its line
  };
  const std::vector<Case> cases = {
      {"Break.Set fact", " SP:10000044", " fact"},
      {"Break.Set P:0x100001A4", " SP:100001A4", " \\steps\\main+0x20"},
      {"Break.Set table /Write", " SD:10001234", " \\steps\\table"},
      {"Break.Set P:0x10", " SP:00000010", " SP:0x10"},  // no symbol there
  };
  for (const Case& c : cases) ASSERT_EQ(Run(c.command), "") << c.command;
  WindowRecord* list = Open("Break.List", 0, 560, 100, 10);
  ASSERT_NE(list, nullptr);
  Passes(2);
  const std::string shown = Lines(*list, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    bool found = false;
    for (int line = 1; line <= static_cast<int>(cases.size()); ++line) {
      const std::string text = Line(*list, line);
      if (text.rfind(c.address, 0) != 0) continue;
      found = true;
      const std::string symbol = c.symbol;
      EXPECT_TRUE(text.size() >= symbol.size() && text.compare(text.size() - symbol.size(), symbol.size(), symbol) == 0)
          << text;
    }
    EXPECT_TRUE(found) << shown;
  }
  const Player::WindowInfo info = player_.Window(list->number);
  ASSERT_NE(info.pane, 0u);
  EXPECT_GT(WaitForInk(info.pane, 1500), 1500);
  Screenshot("x11_follow_break_list.png");
}

// Break.List names a range breakpoint that covers exactly one source line
// by the line; other ranges (also a line of two pieces of code) by the
// symbols of their ends; a breakpoint set on a line by the line, as it is
// set ("\module\line").  What the window shows is what the display is sent.
TEST_F(FollowDisplayTest, TheBreakpointListNamesLinesAndRanges) {
  struct Case {
    const char* command;
    const char* address;  // the start of its line
    const char* name;     // the end of its line
  };
  const std::vector<Case> cases = {
      // Line 17 of steps.c is one piece of code, 0x10000108 to 0x1000011B.
      {"Break.Set P:0x10000108--0x1000011B", " SP:10000108--", " \\steps.c\\17--17"},
      {"Break.Set \\steps\\17", " SP:10000108 ", " \\steps\\17"},
      // Line 9 is two pieces, 0x10000058 to 0x10000063 and on to 0x1000006B.
      {"Break.Set P:0x10000058--0x1000006B", " SP:10000058--", " (\\steps\\fact+0x14)--(\\steps\\fact+0x27)"},
      {"Break.Set (\\steps\\square)--(\\steps\\fact)", " SP:1000001C--", " (\\steps\\square)--(\\steps\\fact)"},
  };
  for (const Case& c : cases) ASSERT_EQ(Run(c.command), "") << c.command;
  WindowRecord* list = Open("Break.List", 0, 560, 100, 10);
  ASSERT_NE(list, nullptr);
  Passes(2);
  // The rows of the window's cells and the rows the display was sent.
  std::vector<std::string> cells, sent;
  for (int line = 1; line <= static_cast<int>(cases.size()); ++line) cells.push_back(Line(*list, line));
  std::istringstream rows(Rows(*list, static_cast<int>(cases.size()) + 1));
  for (std::string row; std::getline(rows, row);) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    sent.push_back(row);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string name = c.name;
    for (const std::vector<std::string>* shown : {&cells, &sent}) {
      int found = 0;
      for (const std::string& text : *shown) {
        if (text.rfind(c.address, 0) != 0) continue;
        ++found;
        EXPECT_TRUE(text.size() >= name.size() && text.compare(text.size() - name.size(), name.size(), name) == 0)
            << text;
      }
      EXPECT_EQ(found, 1) << ::testing::PrintToString(*shown);
    }
  }
  const Player::WindowInfo info = player_.Window(list->number);
  ASSERT_NE(info.pane, 0u);
  EXPECT_GT(WaitForInk(info.pane, 1500), 1500);
  Screenshot("x11_follow_break_lines.png");
}

}  // namespace
namespace {

// The dark pixels of the indicator of a toggle (its left, square part).
int IndicatorInk(Display* d, const Child& c) {
  const int width = std::min(c.width, c.height);
  XImage* image =
      XGetImage(d, c.window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(c.height), AllPlanes, ZPixmap);
  if (!image) return -1;
  int n = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      n += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 80;
    }
  XDestroyImage(image);
  return n;
}

// A dialog whose UPDATE block shows the program counter follows a step of
// the target: the step is a cause of the dialog's refresh, passes of the
// main loop without one are not.
TEST_F(FollowDisplayTest, ADialogWithAnUpdateFollowsAStep) {
  const std::string path = std::string(KVN_BINARY_DIR) + "/follow_pc.dlg";
  std::ofstream(path) << "PC: DYNTEXT \"none\"\n"
                         "UPDATE\n(\n  PRINT \"pc shown\"\n  DIALOG.Set PC FORMAT.HEX(8,Register(PC))\n)\n";
  SCR_SetUpdatePeriod(0);  // the loop's passes do not wait for the display
  auto shown = [] {
    int n = 0;
    for (std::size_t i = 0; i < AREA_LineCount(0); ++i) n += AREA_LineText(0, i).find("pc shown") != std::string::npos;
    return n;
  };
  const int before = shown();
  ASSERT_EQ(Run("DIALOG " + path), "");
  for (int i = 0; i < 50; ++i) SYS_LoopStep();
  const DialogElement* pc = DLG_FindElement("PC");
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(std::string(pc->data), "10000000");
  EXPECT_EQ(shown() - before, 1);
  ASSERT_EQ(Run("Step"), "");
  ASSERT_TRUE(WaitStopped());
  // The step is the only cause: no input of the user came with it (the
  // wait for the stop may have served the display's words).
  SYS_SetInputHandled(false);
  for (int i = 0; i < 50; ++i) SYS_LoopStep();
  EXPECT_EQ(std::string(pc->data), "10000004");
  EXPECT_EQ(shown() - before, 2);
  ASSERT_EQ(Run("DIALOG.END"), "");
}

// The breakpoint dialog opened for an address chooses the type by it: a
// data symbol or a data address reads and writes, a function is a program
// breakpoint, a type option given wins; the chosen radio button is the one
// drawn set.
TEST_F(FollowDisplayTest, TheBreakpointDialogChoosesTheTypeByTheAddress) {
  struct Case {
    const char* command;
    std::uint32_t type;
    int button;  // of the type group: Program, ReadWrite, Read, Write, default
  };
  const std::vector<Case> cases = {
      {"Break.Set table /DIALOG", kBpRead | kBpWrite, 1},
      {"Break.Set fact /DIALOG", kBpProgram, 0},
      {"Break.Set D:0x10001234 /DIALOG", kBpRead | kBpWrite, 1},
      {"Break.Set table /Write /DIALOG", kBpWrite, 3},
  };
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(Run(c.command), "");
    EXPECT_EQ(EMU_BreakpointDialog().type, c.type);
    WindowRecord* dialog = EMU_BreakpointDialogWindow();
    ASSERT_NE(dialog, nullptr);
    Passes(2);
    const Player::WindowInfo info = player_.Window(dialog->number);
    ASSERT_NE(info.shell, 0u);
    Settled(info.shell);
    // The type group: five controls of one width above each other.
    std::vector<Child> all, group;
    Children(d.get(), info.shell, info.shell, all);
    std::sort(all.begin(), all.end(), [](const Child& a, const Child& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    for (std::size_t i = 0; i + 5 <= all.size() && group.empty(); ++i) {
      bool column = all[i].height < 40;
      for (std::size_t k = 1; k < 5 && column; ++k)
        column = all[i + k].x == all[i].x && all[i + k].width == all[i].width && all[i + k].height == all[i].height &&
                 all[i + k].y - all[i + k - 1].y == all[i + 1].y - all[i].y && all[i + 1].y > all[i].y;
      if (column) group.assign(all.begin() + static_cast<std::ptrdiff_t>(i), all.begin() + static_cast<std::ptrdiff_t>(i + 5));
    }
    ASSERT_EQ(group.size(), 5u);
    std::vector<int> ink;
    for (const Child& k : group) ink.push_back(IndicatorInk(d.get(), k));
    for (int i = 0; i < 5; ++i) {
      if (i == c.button) continue;
      EXPECT_GT(ink[static_cast<std::size_t>(c.button)], ink[static_cast<std::size_t>(i)] + 20)
          << ::testing::PrintToString(ink);
    }
    EMU_CloseBreakpointDialog();
    Passes(1);
  }
}

}  // namespace
namespace {

// With SpotLight the register window marks the registers a step changed:
// their value cells carry the newest age colour, the others the plain one,
// on the screen as in the cells.
TEST_F(FollowDisplayTest, RegistersChangedByAStepAreMarked) {
  WindowRecord* reg = Open("Register /SpotLight", 0, 220, 80, 14);
  ASSERT_NE(reg, nullptr);
  Passes(2);
  // _start: "movhi gp, ..." sets R26 (gp) and nothing else but the PC.
  ASSERT_EQ(Run("Step"), "");
  ASSERT_TRUE(WaitStopped());
  Passes(1);
  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  // The value cells of a register: the eight characters behind its name.
  auto valueAttribute = [&](const std::string& name) -> std::uint32_t {
    for (int line = 0; line < 14; ++line) {
      const std::string row = decoder.RowText(reg->number, line);
      const std::size_t at = row.find(name + " ");
      if (at == std::string::npos) continue;
      const std::size_t value = row.find_first_not_of(' ', at + name.size());
      return decoder.Cell(reg->number, static_cast<int>(value), line) & 0xFFFFFF00u;
    }
    return 0;
  };
  const std::uint32_t changed = valueAttribute("R26");
  const std::uint32_t same = valueAttribute("R25");
  ASSERT_NE(changed, 0u);
  ASSERT_NE(same, 0u);
  EXPECT_NE(changed, same);
  EXPECT_EQ(valueAttribute("R24"), same);
  Screenshot("x11_follow_spotlight.png");
}

}  // namespace
