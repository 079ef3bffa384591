// A hidden address group in the printed trace list of the real program:
// kvnview, headless on the built-in simulator, records the trace search
// program (fixtures/tracefind/: run() calls step() twelve times), makes a
// group of every function and prints Trace.List with the instructions.
// Hiding "step" leaves a group line where step() is entered and drops its
// instructions; showing it again brings the list back as it was.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/program/run_kvnview.h"

namespace {

const std::string kProgram = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/tracefind/p.elf";

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A symbol column that ends with the symbol: the line ends there or the
// next column follows.
int Symbol(const std::string& text, const std::string& symbol) {
  return Count(text, symbol + "\n") + Count(text, symbol + " ");
}

class GroupHideProgram : public progtest::ProgramDirTest {};

TEST_F(GroupHideProgram, AHiddenGroupLeavesItsGroupLineAndDropsItsInstructions) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("kvn.cmm",
        "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf " + kProgram +
            "\nAnalyzer.SIZE 4096.\nAnalyzer.Mode Stack\nAnalyzer.Init\nAnalyzer.Arm\nGo\n"
            "WAIT !STATE.RUN() 60.s\n"
            "GROUP.CreateFunctions\n"
            "WinPrint.Trace.List List.Asm DEFault\nCOPY kvn.lst shown.lst\n"
            "GROUP.HIDE \"step\"\n"
            "WinPrint.Trace.List List.Asm DEFault\nCOPY kvn.lst hidden.lst\n"
            "GROUP.SHOW \"step\"\n"
            "WinPrint.Trace.List List.Asm DEFault\nCOPY kvn.lst again.lst\n"
            "QUIT 0\nfailed:\nQUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm", {});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string shown = Read("shown.lst"), hidden = Read("hidden.lst"), again = Read("again.lst");
  // step() is entered twelve times: a group line each time, hidden or not.
  EXPECT_EQ(Count(shown, "group \"step\""), 12) << shown;
  EXPECT_EQ(Count(hidden, "group \"step\""), 12) << hidden;
  // Its instructions after the entry are gone: their fetches name step+0x4
  // and on; the entry's own fetch stays in front of the group line.
  EXPECT_GT(Count(shown, "\\p\\step+0x"), 0) << shown;
  EXPECT_EQ(Count(hidden, "\\p\\step+0x"), 0) << hidden;
  EXPECT_EQ(Symbol(hidden, "\\p\\step"), Symbol(shown, "\\p\\step"));
  // The other groups keep their rows, except the fetch of the return
  // address in run(), which comes while step() is still the current group.
  EXPECT_EQ(Count(hidden, "\\p\\run+0x"), Count(shown, "\\p\\run+0x") - 12);
  EXPECT_EQ(Symbol(shown, "\\p\\run+0x20"), 12) << shown;
  EXPECT_EQ(Symbol(hidden, "\\p\\run+0x20"), 0);
  EXPECT_EQ(Count(hidden, "group \"run\""), Count(shown, "group \"run\""));
  EXPECT_EQ(again, shown);
}

}  // namespace
