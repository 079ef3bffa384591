// The main window's title and the program's console on the shipped
// configuration, as a new user meets them: the title, as `xwininfo -root
// -tree` lists it, names the program and the program loaded for debugging;
// opening the breakpoint dialog of the Break menu prints nothing on the
// console.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class TitleConsoleProgramTest : public ProgramDisplayTest {
 protected:
  // The main window's title in the listing of `xwininfo -root -tree`.
  std::string ListedMainTitle() {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx ", main_);
    const ToolResult r = RunTool({"timeout", "10", "xwininfo", "-root", "-tree"}, server_.display());
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
      const std::size_t at = line.find(id);
      if (at == std::string::npos) continue;
      const std::size_t open = line.find('"', at), close = line.find("\":", at);
      if (open == std::string::npos || close == std::string::npos || close <= open) return {};
      return line.substr(open + 1, close - open - 1);
    }
    return {};
  }
  std::string WaitForMainTitle(const std::string& wanted) {
    std::string title = ListedMainTitle();
    for (int i = 0; i < 100 && title != wanted; ++i) {
      std::this_thread::sleep_for(100ms);
      title = ListedMainTitle();
    }
    return title;
  }
};

TEST_F(TitleConsoleProgramTest, TheTitleNamesTheProgramAndTheProgramLoaded) {
  struct Case {
    std::string command;  // typed before ("" none)
    std::string title;
  };
  const Case cases[] = {
      {"", "kvnview"},
      {"SYStem.Up", "kvnview"},
      {"Data.LOAD.Elf " KVN_SOURCE_DIR "/tests/x11/fixtures/cvalues.elf", "kvnview - cvalues"},
      {"Data.LOAD.Elf " KVN_SOURCE_DIR "/sys/example/demo.elf", "kvnview - demo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    if (!c.command.empty()) {
      PointAtCommandArea();
      TypeLine(c.command);
    }
    EXPECT_EQ(WaitForMainTitle(c.title), c.title);
  }
}

// Break -> Set... opens the breakpoint dialog, whose fields are made inside
// the dialog window's drop site; the toolkit has nothing to say about it.
TEST_F(TitleConsoleProgramTest, TheBreakpointDialogPrintsNothingOnTheConsole) {
  // Places in the main window with the shipped menus (the test fonts): the
  // menu bar's "Break" and its first row, "Set...".
  constexpr int kBarY = 16, kBreakX = 113, kSetY = 43;
  const Geometry m = WindowGeometry(main_);
  bool open = false;
  for (int attempt = 0; attempt < 3 && !open; ++attempt) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(m.x + kBreakX), std::to_string(m.y + kBarY), "click", "1"}));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(m.x + kBreakX + 20), std::to_string(m.y + kSetY), "click", "1"}));
    open = WindowNamed("Breakpoint", 5s);
  }
  ASSERT_TRUE(open) << "no breakpoint dialog";
  // The dialog is made whole: its controls stop coming.
  const unsigned long dialog = WindowId("Breakpoint");
  std::size_t controls = 0;
  for (int i = 0; i < 100; ++i) {
    const std::size_t now = Descendants(dialog).size();
    if (now > 0 && now == controls) break;
    controls = now;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GT(controls, 0u);
  Screenshot("x11_breakpoint_dialog.png");
  expectRunning_ = false;
  const bool running = program_.Running();
  const std::string console = program_.Stop();
  EXPECT_TRUE(running);
  EXPECT_EQ(console, "");
}

}  // namespace
