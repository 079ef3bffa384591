// Commands of the debug box's hardware on the simulator, as a user meets
// them headless: a locked command says what it needs, and a tool device's
// name used as a command group says that it is a device and how its
// commands are given.  Other unknown commands keep the plain message.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/run_kvnview.h"

namespace {

class LockedReasonProgram : public progtest::ProgramDirTest {};

TEST_F(LockedReasonProgram, TheMessageNamesWhatTheCommandNeeds) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  struct Case {
    const char* command;
    const char* message;
  };
  const Case cases[] = {
      {"CACHE.DUMP", "command locked: needs context tracking (CTS), whose cache state it shows"},
      {"MAP.RAM", "command locked: needs the debug box; not on the simulator"},
      {"MAP.FRAG 1 0 0x1000--0x1FFF", "command locked: needs the debug box; not on the simulator"},
      {"COUNT.state", "command locked: needs the debug box; not on the simulator"},
      {"COUNT.GATE 1s", "command locked: needs the debug box; not on the simulator"},
      {"ZOV.state", "unknown command: ZOV is a device of the debug box (not on the simulator): ZOV::"},
      {"Data.Nosuch", "unknown command: Nosuch"},
  };
  std::string s = "SYStem.Up\n";
  int n = 0;
  for (const Case& c : cases) {
    const std::string label = "next" + std::to_string(n++);
    s += "ON ERROR GOTO " + label + "\nPRINT \"> " + c.command + "\"\n" + c.command + "\nPRINT \"accepted\"\n" + label +
         ":\n";
  }
  s += "QUIT 0\n";
  Write("t.cmm", s);
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> lines = progtest::Lines(r.output);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != std::string("> ") + c.command) ++i;
    // The script's error line (progress lines of the start may come first),
    // before the next command or its acceptance.
    for (++i; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      if (l.rfind("t.cmm, line", 0) == 0 || l.rfind("> ", 0) == 0 || l == "accepted") break;
    }
    ASSERT_LT(i, lines.size()) << r.output;
    ASSERT_EQ(lines[i].rfind("t.cmm, line", 0), 0u) << r.output;
    const std::string& answer = lines[i];
    const std::size_t at = answer.find(": ");
    ASSERT_NE(at, std::string::npos) << answer;
    EXPECT_EQ(answer.substr(at + 2), c.message) << answer;
  }
}

}  // namespace
