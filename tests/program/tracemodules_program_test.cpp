// The trace modules of the target on the simulator ("KEZ=SIM"): the STM,
// SDTI and OCP bases point into simulator RAM, a script types the set-up
// commands, and the words at the bases read back afterwards are the
// register values the commands program.  Commands typed while the system is
// down only change the settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

constexpr std::uint32_t kUnset = 0xFFFFFFFFu;

struct Word {
  std::uint32_t address;
  std::uint32_t value;
};

struct Case {
  const char* what;
  std::vector<const char*> commands;  // typed with the system up, the bases filled with all ones
  std::vector<Word> expected;
};

class TraceModulesProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    progtest::ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }

  // Runs the commands and answers the words read at the addresses.
  std::vector<std::uint32_t> RunCase(const std::vector<const char*>& before, const std::vector<const char*>& commands,
                                     const std::vector<Word>& words) {
    std::string script = "ON ERROR GOTO failed\nSYStem.CpuAccess Enable\n";
    for (const char* line : before) script += std::string(line) + "\n";
    script +=
        "SYStem.Up\n"
        "Data.Set D:0x2000++0xFF %Long 0xFFFFFFFF\n"
        "Data.Set D:0x3000++0xFFF %Long 0xFFFFFFFF\n"
        // An OCP unit that identifies itself, is unlocked and has revision 0x12.
        "Data.Set D:0x3000 %Long 0x12\n"
        "Data.Set D:0x3FB4 %Long 0\n"
        "Data.Set D:0x3FE0 %Long 0x20 0x71 0x9\n";
    for (const char* line : commands) script += std::string(line) + "\n";
    script += "OPEN #1 words.txt /Create\n";
    for (const Word& w : words) {
      char line[64];
      std::snprintf(line, sizeof line, "WRITE #1 Data.Long(D:0x%x)\n", w.address);
      script += line;
    }
    script += "CLOSE #1\nQUIT 0\nfailed:\nQUIT 4\n";
    Write("kvn.cmm", script);
    const progtest::RunResult r = Run("kvn.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(Read("words.txt"));
    std::vector<std::uint32_t> out;
    std::string word;
    while (in >> word) out.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
    return out;
  }
};

TEST_F(TraceModulesProgram, RegisterValuesOfTheCommandsTyped) {
  const std::uint32_t dsp = 0x30000;  // initiators 0x30 and 0x31 in the high word
  const std::vector<Case> cases = {
      {"STM: RESET writes the auto-idle register, INIT releases the module",
       {"SYStem.CONFIG TISTMBASE D:0x2000", "STM.OCPAI ON", "STM.RESET", "STM.PORTSIZE 2", "STM.INIT"},
       {{0x2010, 2}, {0x2024, 0}, {0x2028, 0}, {0x2000, kUnset}, {0x202C, kUnset}}},
      {"SDTI: INIT writes only the ownership word",
       {"SYStem.CONFIG SDTIBASE D:0x2000", "STM.RESET", "STM.INIT"},
       {{0x2010, 2}, {0x2024, 0}, {0x2028, kUnset}}},
      {"STM: INIT alone, without a RESET typed",
       {"SYStem.CONFIG TISTMBASE D:0x2000", "STM.INIT"},
       {{0x2010, kUnset}, {0x2024, 0}, {0x2028, 0}}},
      {"OCP: settings, a trace-enable range, on and INIT",
       {"SYStem.CONFIG TIOCPBASE D:0x3000", "OCP.RESET", "OCP.DP SDRC", "OCP.TB 07", "OCP.TI DSP ARM9",
        "OCP.TDMAC 0--7", "OCP.TE 0x1000--0x10FF", "OCP.ETW 5.", "OCP.TC OFF", "OCP.ON", "OCP.INIT"},
       {{0x3010, 0}, {0x3024, 3 | 0xA0000000u}, {0x3028, 0x400}, {0x302C, 0x43F}, {0x3030, 3}, {0x3034, dsp},
        {0x3038, 0xFF}, {0x303C, 0}, {0x3040, 0x81}, {0x3044, 2}, {0x3048, 0}, {0x304C, 5}, {0x3014, kUnset}}},
      {"OCP: a new qualifier removes the trace-on address; off releases",
       {"SYStem.CONFIG TIOCPBASE D:0x3000", "OCP.RESET", "OCP.ON", "OCP.TON 0x100", "OCP.TOFF 0x200 MC READ MRS 1",
        "OCP.TRI MRSEC", "OCP.AIDLE ON", "OCP.OFF"},
       {{0x3010, 1}, {0x3024, 0}, {0x3028, 0x40}, {0x302C, 0x80}, {0x303C, 2 | 8 | (1u << 8) | (1u << 9) | (1u << 7)},
        {0x3040, 0x2FF}, {0x3044, 3 | 8}, {0x3030, 0xFFFFFFFFu}, {0x3034, 0xFFFFFFFFu}}},
      {"OCP: an event-trace range drives trigger output 0",
       {"SYStem.CONFIG TIOCPBASE D:0x3000", "OCP.RESET", "OCP.ETON 0x2000--0x2FFF", "OCP.TO1 0x2FFF", "OCP.ON"},
       {{0x3024, 0xA0000000u}, {0x3028, 0x800}, {0x302C, 0xBFF}, {0x3044, 3 | 0x40 | 0x10000 | 0x800000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Word> words = c.expected;
    const std::vector<std::uint32_t> got = RunCase({}, c.commands, words);
    ASSERT_EQ(got.size(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
      EXPECT_EQ(got[i], words[i].value) << std::hex << "at 0x" << words[i].address;
  }
}

// Commands typed while the system is down change only the settings: the
// STM registers keep what the test wrote after the system came up, and the
// OCP registers get the settings typed while down at the first OCP command
// after it.
TEST_F(TraceModulesProgram, WithTheSystemDownNothingIsWritten) {
  const std::vector<const char*> down = {"SYStem.CONFIG TISTMBASE D:0x2000", "SYStem.CONFIG TIOCPBASE D:0x3000",
                                         "STM.RESET", "STM.INIT", "OCP.RESET", "OCP.TB 07", "OCP.TON 0x100",
                                         "OCP.ON", "OCP.INIT"};
  const std::vector<Word> words = {{0x2010, kUnset}, {0x2024, kUnset}, {0x2028, kUnset},  {0x3010, 0},
                                   {0x3024, 0xA0000000u}, {0x3028, 0x40}, {0x3040, 0x281}, {0x3044, 3 | 4}};
  const std::vector<std::uint32_t> got = RunCase(down, {"OCP.INIT"}, words);
  ASSERT_EQ(got.size(), words.size());
  for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(got[i], words[i].value) << std::hex << words[i].address;
}

}  // namespace
