// The CTS settings in the real program on the built-in simulator
// ("KEZ=SIM"), headless: a script runs the CTS.CACHE set-up commands and the
// option commands, notes for each whether it was refused, and writes the
// settings read back with the CTS script functions; CTS.RESet brings every
// default back.  CTS.CAPTURE with a program loaded fills the VM pages of its
// sections as nios2-elf-objcopy -O binary writes them
// (tests/trace/fixtures/cts/make_capture.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

// Drives the CTS commands by scripts that the tests write into the test directory, then judges the
// files those scripts leave behind. One test builds its script from a table of steps and compares
// the whole output with a list of expected lines; the other compares saved memory with a fixture
// byte for byte. Both need exit code 0 first, as the output files mean little after a script that
// broke off.
class CtsProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
};

// A command that writes "ok" or "refused", then the values of the
// expressions that follow it.
struct Step {
  const char* command;
  std::vector<const char*> values;
};

// Gives switches and numbers the same decimal form, so that an option that is on reads 1 and one
// that is off reads 0.
std::string Decimal(const char* expression) { return std::string("FORMAT.DECIMAL(0.,") + expression + ")"; }

// Every option and the CTS mode, for the comparison after CTS.RESet.
const std::vector<const char*> kDefaults = {
    "CTS.OPTION(\"USESIM\")",        "CTS.OPTION(\"USEVM\")",         "CTS.OPTION(\"USECONST\")",
    "CTS.OPTION(\"USEMEMORY\")",     "CTS.OPTION(\"USEREGISTER\")",   "CTS.OPTION(\"USECACHE\")",
    "CTS.OPTION(\"USEREADCYCLE\")",  "CTS.OPTION(\"USEWRITECYCLE\")", "CTS.OPTION(\"SELECTIVETRACE\")",
    "CTS.OPTION(\"INCREMENTAL\")",   "CTS.MODE()",                    "CTS.CACHE.SETS(\"DC\")",
    "CTS.CACHE.WIDTH(\"L2\")",       "CTS.CACHE.ENTRIES(\"ITLB\")",   "CTS.CACHE.BUSES()",
    "CTS.CACHE.BUS(\"BUS2\",\"WIDTH\")"};

TEST_F(CtsProgram, CacheSetUpAndOptionsAreCheckedAndRead) {
  // The steps run in one program and in this order, and each starts from the settings the earlier
  // ones left. SETS DC 48. is refused and must still read 64 from the step before; UseRegister ON
  // is accepted but reads 0, because UseSIM is OFF by then.
  const std::vector<Step> steps = {
      {"CTS.CACHE.SETS DC 64.", {"CTS.CACHE.SETS(\"DC\")"}},
      {"CTS.CACHE.SETS DC 48.", {"CTS.CACHE.SETS(\"DC\")"}},
      {"CTS.CACHE.SETS DC 0", {"CTS.CACHE.SETS(\"DC\")"}},
      {"CTS.CACHE.SETS 0x10001", {"CTS.CACHE.SETS(\"IC\")"}},
      {"CTS.CACHE.SETS 0x10000", {"CTS.CACHE.SETS(\"IC\")"}},
      {"CTS.CACHE.Width L2 128.", {"CTS.CACHE.WIDTH(\"L2\")"}},
      {"CTS.CACHE.Width L2 64.", {"CTS.CACHE.WIDTH(\"L2\")"}},
      {"CTS.CACHE.SETS ITLB 4", {"CTS.CACHE.ENTRIES(\"ITLB\")"}},
      {"CTS.CACHE.WAYS ITLB 4", {"CTS.CACHE.ENTRIES(\"ITLB\")"}},
      {"CTS.CACHE.DefineBus BUS2 0x0--0xFFFF SIMPLE32D 50MHz 2 3",
       {"CTS.CACHE.BUSES()", "CTS.CACHE.BUS(\"BUS2\",\"SIDES\")", "CTS.CACHE.BUS(\"BUS2\",\"WIDTH\")",
        "CTS.CACHE.BUS(\"BUS2\",\"CLOCK\")", "CTS.CACHE.BUS(\"BUS2\",\"UNKNOWN\")", "CTS.CACHE.BUS(\"BUS2\",\"READ\")",
        "CTS.CACHE.BUS(\"BUS2\",\"WRITEHALF\")", "CTS.CACHE.BUS(\"BUS2\",\"END\")"}},
      {"CTS.CACHE.DefineBus BUS2 0x0--0xFF SIMPLE64 10MHz 101",
       {"CTS.CACHE.BUS(\"BUS2\",\"WIDTH\")", "CTS.CACHE.BUS(\"BUS2\",\"UNKNOWN\")"}},
      {"CTS.SelectiveTrace ON",
       {"CTS.OPTION(\"USEMEMORY\")", "CTS.OPTION(\"USEREGISTER\")", "CTS.OPTION(\"USECACHE\")"}},
      {"CTS.UseMemory ON", {"CTS.OPTION(\"SELECTIVETRACE\")", "CTS.OPTION(\"USEMEMORY\")"}},
      {"CTS.UseSIM OFF", {"CTS.OPTION(\"USEREGISTER\")", "CTS.OPTION(\"USECACHE\")"}},
      {"CTS.UseRegister ON", {"CTS.OPTION(\"USEREGISTER\")"}},
      {"CTS.Mode CACHE", {"CTS.MODE()"}},
      {"CTS.UseVM ON", {"CTS.OPTION(\"USEVM\")"}},
      {"CTS.RESet", kDefaults},
  };
  std::string script = "SYStem.Up\nOPEN #1 out.txt /Create\nWRITE #1 \"defaults\"";
  for (const char* v : kDefaults) script += " \" \" " + Decimal(v);
  script += "\n";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string n = std::to_string(i);
    // Each step gets its own error handler and labels, numbered to keep them apart. Both ways meet
    // at the values label, so a refused command is read back too. A step gives two lines: step 0
    // writes "ok" and then " 64", the blank coming from the separator before each value.
    script += "ON ERROR GOTO refused" + n + "\n" + steps[i].command + "\nWRITE #1 \"ok\"\nGOTO values" + n +
              "\nrefused" + n + ":\nWRITE #1 \"refused\"\nvalues" + n + ":\nWRITE #1 \"\"";
    for (const char* v : steps[i].values) script += " \" \" " + Decimal(v);
    script += "\n";
  }
  script += "CLOSE #1\nQUIT 0\n";
  Write("kvn.cmm", script);
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> lines = progtest::Lines(Read("out.txt"));
  // One value for each entry of kDefaults, in its order: USESIM is 1, USEVM is 0, and the 16 is
  // the width of L2. The text serves for the first line and for the one after CTS.RESet, so both
  // must agree.
  const std::string defaults = " 1 0 1 1 1 1 1 1 0 1 0 0 16 0 0 0";
  // The defaults line, then two lines for each step. After BUS2 alone is defined CTS.CACHE.BUSES()
  // reads 3, and the refused second definition must leave the width 4 and the 2 of the first.
  const std::vector<std::string> expected = {
      "defaults" + defaults,
      "ok", " 64",
      "refused", " 64",
      "ok", " 0",
      "refused", " 0",
      "ok", " 65536",
      "refused", " 16",
      "ok", " 64",
      "refused", " 0",
      "ok", " 4",
      "ok", " 3 2 4 50000000 2 3 1 65535",
      "refused", " 4 2",
      "ok", " 0 0 0",
      "ok", " 0 1",
      "ok", " 0 0",
      "ok", " 0",
      "ok", " 2",
      "ok", " 1",
      "ok", defaults,
  };
  EXPECT_EQ(lines, expected) << Read("out.txt") << r.output;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads raw bytes without skipping blanks or line ends. A file that cannot be opened gives an
  // empty string, so callers have to notice that by size or content.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CtsProgram, CaptureCopiesTheProgramSectionsIntoVm) {
  const std::string source = std::string(KVN_SOURCE_DIR) + "/tests/";
  const std::string sections = Bytes(source + "trace/fixtures/cts/varrun.bin");
  // 0x148 bytes are exactly the range 0x10000000--0x10000147 that the script saves, both ends
  // included.
  ASSERT_EQ(sections.size(), 0x148u);
  // The first save is meant to fail, which leads to "no page". The handler is changed before
  // CTS.CAPTURE; with the old one an error there would jump back to empty and run the capture
  // again instead of ending with exit code 4.
  Write("kvn.cmm",
        "SYStem.Up\n"
        "Data.LOAD.Elf " + source + "views/fixtures/varrun.elf\n"
        "OPEN #1 out.txt /Create\n"
        "ON ERROR GOTO empty\n"
        "Data.SAVE.Binary before.bin VM:0x10000000--0x10000147\n"
        "WRITE #1 \"saved\"\n"
        "GOTO capture\n"
        "empty:\n"
        "WRITE #1 \"no page\"\n"
        "capture:\n"
        "ON ERROR GOTO failed\n"
        "CTS.CAPTURE\n"
        "Data.SAVE.Binary vm.bin VM:0x10000000--0x10000147\n"
        "CLOSE #1\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // This shows that VM had no page there before the capture, so the bytes compared next can only
  // have come from CTS.CAPTURE.
  EXPECT_EQ(Read("out.txt"), "no page\n") << Bytes(dir_ + "/before.bin").size();
  EXPECT_EQ(Bytes(dir_ + "/vm.bin"), sections);
}

}  // namespace
