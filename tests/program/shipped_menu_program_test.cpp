// Every entry of the shipped menu file runs its command: the real program,
// headless on the built-in simulator with a program loaded, runs the
// commands of all MENUITEM and TOOLITEM lines of sys/kvn.men in file order
// from a start-up script, and notes each one that ran without an error
// (a script stops at its first error); an entry that needs the target
// running finds it running.  Left out: the entries that wait in the file
// dialog for a name ("*"; File > Load Program is worked by mouse in the X
// tests), and QUIT and STOP, which would end the walk itself.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

struct MenuCommand {
  int line = 0;
  std::string statement;  // MENUITEM or TOOLITEM
  std::string command;    // its last quoted text
};

// The entries of a menu file that carry a command.
std::vector<MenuCommand> Commands(const std::string& path) {
  std::vector<MenuCommand> found;
  std::ifstream in(path);
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    std::istringstream words(text);
    std::string statement;
    words >> statement;
    if (statement != "MENUITEM" && statement != "TOOLITEM") continue;
    std::vector<std::string> quoted;
    for (std::size_t at = text.find('"'); at != std::string::npos;) {
      const std::size_t end = text.find('"', at + 1);
      if (end == std::string::npos) break;
      quoted.push_back(text.substr(at + 1, end - at - 1));
      at = text.find('"', end + 1);
    }
    if (quoted.size() >= 2) found.push_back({n, statement, quoted.back()});
  }
  return found;
}

class ShippedMenuProgramTest : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
};

TEST_F(ShippedMenuProgramTest, EveryEntryRunsItsCommand) {
  const std::vector<MenuCommand> all = Commands(KVN_SOURCE_DIR "/sys/kvn.men");
  ASSERT_FALSE(all.empty());
  // The program stopped in a function that main calls, so that the run
  // commands (step, return, up) have somewhere to go.
  std::string script = "SYStem.Up\nData.LOAD.Elf " KVN_SOURCE_DIR "/tests/views/fixtures/varrun.elf\n"
                       "Go fact\nWAIT !STATE.RUN() 5.s\n";
  std::vector<MenuCommand> run;
  for (const MenuCommand& c : all) {
    // STOP ends the running script: the one of this walk too.
    if (c.command.find('*') != std::string::npos || c.command.rfind("QUIT", 0) == 0 || c.command == "STOP") continue;
    run.push_back(c);
    // Break stops a running target; the steps and returns start in fact(),
    // called from main.
    if (c.command == "Break") script += "Go\n";
    if (c.command.rfind("Step", 0) == 0 || c.command.rfind("Go.", 0) == 0)
      script += "Register.Set PC main\nGo fact\nWAIT !STATE.RUN() 5.s\n";
    script += c.command + "\n";
    // Go runs for good (the program ends in a loop); the others stop by
    // themselves.
    if (c.command == "Go") script += "Break\n";
    script += "WAIT !STATE.RUN() 5.s\n";
    script += "OPEN #1 ran.txt /Append\nWRITE #1 \"" + std::to_string(run.size() - 1) + "\"\nCLOSE #1\n";
  }
  script += "QUIT 0\n";
  Write("walk.cmm", script);
  const progtest::RunResult r = Run("walk.cmm");
  std::istringstream ran(Read("ran.txt"));
  std::size_t done = 0;
  for (std::string n; std::getline(ran, n) && n == std::to_string(done);) ++done;
  ASSERT_EQ(done, run.size()) << "kvn.men line " << run[std::min(done, run.size() - 1)].line << ": \""
                              << run[std::min(done, run.size() - 1)].command << "\" did not run\n"
                              << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
