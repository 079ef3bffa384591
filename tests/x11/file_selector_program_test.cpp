// The real program's file selector (Xvfb, the shipped configuration): a
// start-up script asks for a file with a wildcard, waits while the file
// dialog is open, and writes the name the user chose (empty when the user
// cancelled) to a result file before it quits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

class FileSelectorProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::filesystem::create_directories(dir_ + "/pick");
    // The one file the pattern matches, with a blank in its name.
    std::ofstream(dir_ + "/pick/my pick.txt") << "x\n";
    std::ofstream(dir_ + "/pick/other.cmm") << "PRINT 1\n";
    std::ofstream(dir_ + "/start.cmm") << "DIALOG.File " + dir_ + "/pick/*.txt\n"
                                       << "ENTRY %LINE &f\n"
                                       << "OPEN #1 " + dir_ + "/result.txt /Create\n"
                                       << "WRITE #1 \"[&f]\"\n"
                                       << "CLOSE #1\n"
                                       << "QUIT\n";
    return {"-c", std::string(KVN_SOURCE_DIR "/sys/config.kvn,") + dir_ + "/start.cmm"};
  }

  // The file dialog, titled with the command that asked for it.
  unsigned long FileDialog() {
    for (int i = 0; i < 200; ++i) {
      const ToolResult r = RunTool({"timeout", "10", "xdotool", "search", "--onlyvisible", "--name", "DIALOG.File "},
                                   server_.display());
      if (r.code == 0) {
        const unsigned long w = std::strtoul(r.output.c_str(), nullptr, 10);
        XWindowAttributes a{};
        if (w && XGetWindowAttributes(display(), w, &a) && a.map_state == IsViewable && a.width > 100) return w;
      }
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }

  bool Click(int x, int y, int count = 1) {
    return Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", std::to_string(count),
                    "--delay", "80", "1"});
  }

  std::string Result() const {
    std::ifstream in(dir_ + "/result.txt");
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
};

TEST_F(FileSelectorProgramTest, ChosenFileReachesTheScript) {
  expectRunning_ = false;
  const unsigned long dialog = FileDialog();
  ASSERT_NE(dialog, 0u) << program_.Stop();
  const Geometry b = WindowGeometry(dialog);
  // The file list on the right holds the one file that matches: a double
  // click on its line chooses it, and the script goes on and quits.
  int code = -1;
  for (int y = b.y + 80; y < b.y + b.height * 2 / 3 && code < 0; y += 8) {
    ASSERT_TRUE(Click(b.x + b.width * 3 / 4, y, 2));
    code = program_.Wait(700ms);
  }
  ASSERT_EQ(code, 0) << "the script did not go on";
  EXPECT_EQ(Result(), "[" + dir_ + "/pick/my pick.txt]");
}

TEST_F(FileSelectorProgramTest, CancelGivesAnEmptyName) {
  expectRunning_ = false;
  const unsigned long dialog = FileDialog();
  ASSERT_NE(dialog, 0u) << program_.Stop();
  // The script waits while the dialog is open.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/result.txt"));
  const Geometry b = WindowGeometry(dialog);
  // OK, Filter, Cancel, Help share the bottom row.
  ASSERT_TRUE(Click(b.x + b.width * 5 / 8, b.y + b.height - 32));
  ASSERT_EQ(program_.Wait(10s), 0) << "the script did not go on";
  EXPECT_EQ(Result(), "[]");
}

}  // namespace
