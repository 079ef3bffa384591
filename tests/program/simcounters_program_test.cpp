// Several instances of one peripheral model on the built-in simulator: the
// real program with "KEZ=SIM" loads the counter plug-in
// (tests/emu/plugins/counter_plugin.c, built against the public plug-in
// header alone) twice from one file and once from a copy, refuses a fourth
// load over the first one's word, and runs a cross-compiled program
// (fixtures/counters.c) that reads every counter; then it unloads one of
// the two instances of the file by its address and runs on.  Each read
// gives the next value of its instance's sequence, the refused load changes
// none of them, and the instance left of the file counts on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

const std::string kPlugins = std::string(KVN_BINARY_DIR) + "/tests/plugins/";
const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/";

class SimCountersProgram : public progtest::ProgramDirTest {
 protected:
  // The little-endian words of a file.
  std::vector<std::uint32_t> Words(const std::string& name) const {
    const std::string bytes = Read(name);
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      std::uint32_t w = 0;
      for (int k = 0; k < 4; ++k) w |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
      words.push_back(w);
    }
    return words;
  }
};

TEST_F(SimCountersProgram, ARefusedLoadAndAnUnloadedInstanceLeaveTheOtherCountersCounting) {
  struct Instance {
    const char* file;
    std::uint32_t address, start, step;
  };
  const Instance instances[] = {
      {"counterplugin.so", 0x20000000, 0x100, 1},
      {"counterplugin.so", 0x20000100, 0x200, 2},
      {"countercopy.so", 0x20000200, 0x300, 3},
  };
  std::string loads;
  for (const Instance& i : instances)
    loads += "SIM.LOAD " + kPlugins + i.file + " " + std::to_string(i.address) + ". " + std::to_string(i.start) +
             ". " + std::to_string(i.step) + ".\n";
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("kvn.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "AREA.OPEN A000 sim.log\n"
        "Data.LOAD.Elf " + kFixtures + "counters.elf\n" + loads +
        "ON ERROR GOTO refused\n"
        "SIM.LOAD " + kPlugins + "counterplugin.so 0x20000000 0x900 9\n"
        "QUIT 5\n"
        "refused:\n"
        "ON ERROR GOTO failed\n"
        "Register.Set PC 0x10000000\n"
        "Break.Set phase_done\n"
        "Go\n"
        "WAIT !STATE.RUN() 10.s\n"
        "Data.SAVE.Binary first.bin 0x10010000++0x5F\n"
        "SIM.UNLOAD " + kPlugins + "counterplugin.so 0x20000000\n"
        "Go\n"
        "WAIT !STATE.RUN() 10.s\n"
        "Data.SAVE.Binary second.bin 0x10010100++0x1F\n"
        "SIM.UNLOAD\n"
        "AREA.CLOSE A000\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output << Read("sim.log");
  const std::string log = Read("sim.log");
  const std::string refusal = "kvn.cmm, line 9: SIM.LOAD refused: read callback 20000000--20000003 overlaps "
                              "20000000--20000003\n";
  EXPECT_NE(log.find(refusal), std::string::npos) << log;

  // Eight reads of each instance in turn, as its source counts.
  std::vector<std::uint32_t> first;
  for (const Instance& i : instances)
    for (std::uint32_t k = 0; k < 8; ++k) first.push_back(i.start + k * i.step);
  EXPECT_EQ(Words("first.bin"), first);
  // Then four of the instance left of the file, which counts on from its
  // ninth value, and four of the unloaded one's word: memory, never written.
  std::vector<std::uint32_t> second;
  for (std::uint32_t k = 8; k < 12; ++k) second.push_back(instances[1].start + k * instances[1].step);
  second.insert(second.end(), 4, 0);
  EXPECT_EQ(Words("second.bin"), second);
  // The refused instance went before any read; each other one went with
  // the reads it answered.
  for (const char* line : {"counter 20000000 unloaded after 0 reads\n", "counter 20000000 unloaded after 8 reads\n",
                           "counter 20000100 unloaded after 12 reads\n", "counter 20000200 unloaded after 8 reads\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "in:\n" << log;
}

}  // namespace
