// What a user sees after loading another program, and a handful of smaller
// things of run control, the register window, the messages and the command
// line, on a real X server: the debugger runs on the built-in simulator, a
// main-loop pass draws the windows, and the recorded requests are played to
// the display back end on Xvfb.  The references are nios2-elf-gdb's answers
// on qemu-system-nios2 (tests/x11/fixtures/make_reload.sh wrote them into
// reload.gdb.txt): "bt" at the new program's entry, and where "finish" from
// __divsi3 stops.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/host/os.h"
#include "core/sys.h"
#include "core/uiint.h"
#include "core/zev.h"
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
#include "views/register.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

bool Xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> all{"timeout", "10", "xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool(all, display).code == 0;
}

std::string Fixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/x11/fixtures/" + name; }
const std::string kExample = std::string(KVN_SOURCE_DIR) + "/sys/example/demo.elf";

// The answers of reload.gdb.txt: per "bt <elf>" the frames' functions, per
// "finish <elf> <function>" the PC.
struct GdbAnswers {
  std::map<std::string, std::vector<std::string>> frames;
  std::map<std::string, std::uint32_t> finish;
};
GdbAnswers ReadGdbAnswers() {
  GdbAnswers answers;
  std::ifstream in(Fixture("reload.gdb.txt"));
  std::string key;
  bool bt = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "bt" || first == "finish") {
      std::string elf, function;
      words >> elf >> function;
      bt = first == "bt";
      key = function.empty() ? elf : elf + " " + function;
    } else if (first == "frame" && bt) {
      std::string level, pc, function;
      words >> level >> pc >> function;
      answers.frames[key].push_back(function);
    } else if (first == "pc" && !bt) {
      std::string pc;
      words >> pc;
      answers.finish[key] = static_cast<std::uint32_t>(std::stoul(pc, nullptr, 16));
    }
  }
  return answers;
}

class ReloadDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    started_ = true;
    UseSimulator();
    LOAD_RegisterCommands();
    SYM_Init();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_EQ(Run("Data.LOAD.Elf " + kExample), "");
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
  // Runs the commands, each to the target's stop.
  static void RunAll(const std::vector<std::string>& commands) {
    for (const std::string& c : commands) {
      ASSERT_EQ(Run(c), "") << c;
      ASSERT_TRUE(WaitStopped()) << c;
    }
  }

  // One pass of the main loop's window update, then the requests played on
  // the server.
  void Pass() {
    SYS_UpdateWindows(1);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }
  // A pass as the main loop makes it between two inputs (its end drops a
  // typed line's message that nothing holds).
  void LoopPass() {
    SYS_UpdateWindows(0);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }
  // The going/stepping indicator goes after ten idle passes.
  void Settle() {
    for (int i = 0; i < 11; ++i) Pass();
  }

  // Opens a window with the command at a place of the screen of its own.
  static WindowRecord* Open(const std::string& command, int x, int y, int width, int height) {
    WinPendingDefinition& p = WIN_PendingDefinition();
    p.x = x;
    p.y = y;
    p.width = width;
    p.height = height;
    if (!Run(command).empty()) return nullptr;
    return WIN_At(0);
  }
  // The rows of a window's cells (the body, below its header), trailing
  // blanks cut, up to the last one with text.
  static std::vector<std::string> Rows(WindowRecord& w, int count) {
    std::vector<std::string> rows;
    for (int line = 0; line < count && line < w.bufferHeight; ++line) {
      const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth - w.headerColumns;
      std::string s;
      for (int i = 0; i < w.bufferWidth; ++i) {
        const auto c = static_cast<unsigned char>(row[i] & 0xFF);
        s += (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c);
      }
      s.erase(s.find_last_not_of(' ') + 1);
      rows.push_back(s);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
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
  // The state field's text as the core sent it, and the field's pixels
  // compared with those of the text drawn into it by itself.
  std::string StateText() {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    const auto it = decoder.statusFields.find(kStateField);
    if (it == decoder.statusFields.end()) return "?";
    std::string text = it->second.second;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  std::vector<unsigned long> DrawnState(const std::string& text) {
    std::vector<std::uint8_t> s{21, static_cast<std::uint8_t>(kStateField), 0};
    s.insert(s.end(), text.begin(), text.end());
    s.push_back(0);
    s.push_back(13);
    EXPECT_TRUE(player_.Send(s));
    return Settled(player_.StatusField(kStateField));
  }
  // The state field shows the text: the core's text, and on the screen the
  // pixels that the text alone gives (the field drawn as shown, then with
  // the text by itself, then as shown again).
  void ExpectStateShown(const std::string& text) {
    EXPECT_EQ(StateText(), text);
    const std::vector<unsigned long> shown = Settled(player_.StatusField(kStateField));
    EXPECT_EQ(DrawnState(text), shown) << text;
    Pass();
  }

  // The message log (area 0), from line `from` on.
  static std::vector<std::string> LogLines(std::size_t from = 0) {
    std::vector<std::string> lines;
    for (std::size_t i = from; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
    return lines;
  }

  // The state field is the first field of the debugger's state line.
  static constexpr int kStateField = 1;
  bool started_ = false;
  std::size_t sent_ = 0;
};

// Frames of a Var.Frame window's rows: the rows that begin a level ("-00").
std::vector<std::string> FrameFunctions(const std::vector<std::string>& rows) {
  std::vector<std::string> functions;
  for (const std::string& r : rows) {
    if (r.size() < 5 || r[0] != '-' || !std::isdigit(static_cast<unsigned char>(r[1]))) continue;
    std::istringstream words(r.substr(3));
    std::string name;
    words >> name;
    functions.push_back(name.substr(0, name.find('(')));
  }
  return functions;
}

// The example stopped at a breakpoint with breakpoints by function, by line,
// by address and on a variable, a symbol window on one of its functions
// open; then another program is loaded.  The state field, Var.Frame and
// Break.List then show what a fresh start with that program shows (with the
// breakpoints that it has names for set again): "system ready", the one
// frame that gdb's bt gives at the entry, main at its new address and the
// plain address where it was.  One message names each breakpoint's fate,
// and the symbol window says that its symbol is gone.
TEST_F(ReloadDisplayTest, AnotherProgramLooksAsAFreshStartWithIt) {
  const GdbAnswers gdb = ReadGdbAnswers();
  ASSERT_EQ(gdb.frames.count("reload.elf"), 1u);
  RunAll({"Break.Set main", "Break.Set mean", "Break.Set \\demo\\39", "Break.Set 0x100001A0",
          "Var.Break.Set rounds /Write", "Go"});
  WindowRecord* frame = Open("Var.Frame /Locals /Caller", 0, 220, 80, 12);
  ASSERT_NE(frame, nullptr);
  WindowRecord* list = Open("Break.List", 0, 460, 100, 10);
  ASSERT_NE(list, nullptr);
  WindowRecord* info = Open("sYmbol.INFO \\demo\\mean", 0, 660, 80, 6);
  ASSERT_NE(info, nullptr);
  Settle();
  ASSERT_EQ(StateText(), "stopped at breakpoint");
  ASSERT_EQ(Rows(*list, 10).size(), 6u) << ::testing::PrintToString(Rows(*list, 10));

  const std::size_t logged = AREA_LineCount(0);
  ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("reload.elf")), "");
  Settle();
  ExpectStateShown("system ready");
  const std::vector<std::string> frameRows = Rows(*frame, 12);
  const std::vector<std::string> listRows = Rows(*list, 10);
  EXPECT_EQ(FrameFunctions(frameRows), gdb.frames.at("reload.elf")) << ::testing::PrintToString(frameRows);
  EXPECT_EQ(Rows(*info, 6), std::vector<std::string>{"symbol not found: \\demo\\mean"});
  // One message, after the load's own, names every breakpoint.
  std::string fates;
  for (const std::string& line : LogLines(logged))
    if (line.rfind("breakpoints: ", 0) == 0) fates = line;
  for (const char* fate : {"mean deleted: not found", "\\demo\\39 deleted: not found", "rounds deleted: not found",
                           "main moved to SP:0x1000001C", "SP:0x100001A0 kept"})
    EXPECT_NE(fates.find(fate), std::string::npos) << fate << "\n" << fates;
  Screenshot("x11_reload_loaded.png");

  // A fresh start with the new program and the breakpoints it has names for.
  ASSERT_EQ(Run("Break.Delete"), "");
  ASSERT_EQ(Run("SYStem.Down"), "");
  ASSERT_EQ(Run("SYStem.Up"), "");
  ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("reload.elf")), "");
  ASSERT_EQ(Run("Break.Set main"), "");
  ASSERT_EQ(Run("Break.Set 0x100001A0"), "");
  Settle();
  ExpectStateShown("system ready");
  EXPECT_EQ(Rows(*frame, 12), frameRows);
  EXPECT_EQ(Rows(*list, 10), listRows);
}

// Smaller things a new user meets, one row each: Go.Return in code without
// debug information stops where gdb's finish does; a write breakpoint's stop
// is named in the state field; a double click on a register's value puts
// its edit command into the command line; an error of a script names the
// file and the line; Ctrl+A and Ctrl+U edit the command line and insert
// nothing.
TEST_F(ReloadDisplayTest, SmallerThingsOfRunControlRegistersMessagesAndInput) {
  const GdbAnswers gdb = ReadGdbAnswers();
  WindowRecord* regs = Open("Register", 0, 220, 80, 44);
  ASSERT_NE(regs, nullptr);
  WindowRecord* area = Open("AREA", 0, 700, 100, 8);
  ASSERT_NE(area, nullptr);
  Settle();
  const std::string bad = dir_ / "bad.cmm";
  {
    std::ofstream out(bad);
    out << "PRINT \"one\"\nPRINT \"two\"\nBreak.Set nosuchsymbol\nPRINT \"after\"\n";
  }

  // The pixel position in the window's pane of the middle of R4's value:
  // its field begins with the name, the eight digits of the value end it.
  auto r4 = [&](int* x, int* y) {
    for (int line = 0; line < 40; ++line)
      for (int column = 0; column < 80; ++column)
        if (REG_RegisterAt(*regs, column, line, nullptr) == 4) {
          const int value = column + 9;
          *x = (value - regs->geometry.scrollColumn + regs->geometry.shownLeft) * regs->cellWidth + regs->cellWidth / 2;
          *y = (line - regs->geometry.scrollLine + regs->geometry.shownTop) * regs->cellHeight + regs->cellHeight / 2;
          return true;
        }
    return false;
  };
  // The main command line of the display, clicked so that typed keys reach it.
  auto clickCommandLine = [&] {
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
    ASSERT_TRUE(d);
    const unsigned long line = player_.Main().commandLine;
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d.get(), line, &a));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d.get(), line, DefaultRootWindow(d.get()), a.width / 2, a.height / 2, &x, &y, &child);
    ASSERT_TRUE(Xdotool(server_.display(), {"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
  };
  auto commandLineShows = [&](const std::string& text) {
    std::string shown;
    for (int i = 0; i < 50 && (shown = player_.CommandLineText()) != text; ++i) std::this_thread::sleep_for(100ms);
    return shown;
  };

  struct Case {
    const char* name;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"Go.Return in __divsi3 stops where gdb's finish does",
       [&] {
         RunAll({"Break.Set __divsi3", "Go", "Break.Delete", "Go.Return"});
         ASSERT_EQ(gdb.finish.count("demo.elf __divsi3"), 1u);
         EXPECT_EQ(Pc(), gdb.finish.at("demo.elf __divsi3"));
         Settle();
         ExpectStateShown("stopped");
       }},
      {"a write breakpoint's stop",
       [&] {
         RunAll({"Var.Break.Set rounds /Write", "Go", "Break.Delete"});
         Settle();
         ExpectStateShown("stopped by r/w break");
       }},
      {"a double click on R4's value",
       [&] {
         ASSERT_EQ(Run("Register.Set R4 5"), "");
         Settle();
         int x = 0, y = 0;
         ASSERT_TRUE(r4(&x, &y));
         UiPointerEvent(*regs, 2, x, y);
         UiPointerEvent(*regs, 3, x, y);
         UiPointerEvent(*regs, 4, x, y);
         Pass();
         EXPECT_EQ(commandLineShows("R.S R4 0x5"), "R.S R4 0x5");
       }},
      {"an error of a script names its file and line",
       [&] {
         const std::size_t from = AREA_LineCount(0);
         Run("DO " + bad);
         for (int i = 0; i < 1000 && ZEV_IsRunning(); ++i) {
           try {
             ZEV_RunStep();
           } catch (...) {
           }
         }
         AREA_RefreshWindows();
         Settle();
         // The message's text comes from the help database, which this
         // test has not (tests/program/messages_named_program_test.cpp
         // has it); the place comes first.
         const std::vector<std::string> log = LogLines(from);
         ASSERT_FALSE(log.empty());
         EXPECT_EQ(log.back().rfind("bad.cmm, line 3: ", 0), 0u) << log.back();
         const std::vector<std::string> shown = Rows(*area, 8);
         ASSERT_FALSE(shown.empty());
         EXPECT_EQ(shown.back(), log.back());
       }},
      {"Var.View of a name that is not known gives the reason on the message line",
       [&] {
         // Typed: the window opens (" = ?") and the warning stays after the passes.
         CBF_SetTypedText("Var.View poinst", -1);
         ASSERT_EQ(CBF_RunTypedLine(), 1);
         for (int i = 0; i < 3; ++i) LoopPass();
         ScreenDecoder decoder;
         for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
         EXPECT_NE(decoder.MessageText().find("sym_notfnd"), std::string::npos) << decoder.MessageText();
         WIN_Close(*WIN_At(0));
       }},
      {"Ctrl+A goes to the line's start, Ctrl+U deletes to it, no control character",
       [&] {
         ASSERT_NO_FATAL_FAILURE(clickCommandLine());
         ASSERT_TRUE(Xdotool(server_.display(), {"key", "Escape"}));
         EXPECT_EQ(commandLineShows(""), "");
         ASSERT_TRUE(Xdotool(server_.display(), {"key", "ctrl+e"}));  // taken by nothing: dropped
         ASSERT_TRUE(Xdotool(server_.display(), {"type", "--delay", "30", "Data.dump"}));
         ASSERT_TRUE(Xdotool(server_.display(), {"key", "ctrl+a"}));
         ASSERT_TRUE(Xdotool(server_.display(), {"type", "--delay", "30", "W"}));
         EXPECT_EQ(commandLineShows("WData.dump"), "WData.dump");
         ASSERT_TRUE(Xdotool(server_.display(), {"key", "End", "ctrl+b", "ctrl+u"}));
         EXPECT_EQ(commandLineShows(""), "");
         ASSERT_TRUE(Xdotool(server_.display(), {"type", "--delay", "30", "Go"}));
         EXPECT_EQ(commandLineShows("Go"), "Go");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
  Screenshot("x11_reload_smaller.png");
}

}  // namespace
