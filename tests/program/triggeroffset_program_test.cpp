// TRIGGER.OFFSET() on the built-in simulator: the real program with
// "KEZ=SIM" runs a cross-compiled program (tests/views/fixtures/accessobj.c,
// see make_accessobj.sh) to write breakpoints on its globals, one after the
// other.  After each stop the function gives the address that the stopping
// write went to, as nios2-elf-nm places the variable (for an array, the
// element that nios2-elf-gdb names), without an access class; before the
// first hit it gives 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/program/run_kvnview.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/";

std::uint32_t NmAddress(const std::string& symbol) {
  for (const std::string& line : progtest::Lines(progtest::ReadFile(kFixtures + "accessobj.nm.txt"))) {
    unsigned address = 0;
    char kind = 0;
    char name[64] = {};
    if (std::sscanf(line.c_str(), "%x %c %63s", &address, &kind, name) == 3 && symbol == name) return address;
  }
  ADD_FAILURE() << symbol << " is not in accessobj.nm.txt";
  return 0;
}

// The address of the element of g_table that churn writes first, as gdb
// printed it.
std::uint32_t GdbFirstElement() {
  for (const std::string& line : progtest::Lines(progtest::ReadFile(kFixtures + "accessobj.gdb.txt"))) {
    unsigned address = 0;
    if (std::sscanf(line.c_str(), "element|0x%x", &address) == 1) return address;
  }
  ADD_FAILURE() << "accessobj.gdb.txt names no element";
  return 0;
}

class TriggerOffsetProgram : public progtest::ProgramDirTest {};

TEST_F(TriggerOffsetProgram, EachStopGivesTheAddressThatItsWriteWentTo) {
  struct Case {
    std::string set;         // the breakpoint of this run
    std::uint32_t expected;  // TRIGGER.OFFSET() after its stop
  } cases[] = {
      // The whole array: churn fills it from its last element down.
      {"Var.Break.Set g_table /Write", GdbFirstElement()},
      {"Break.Set g_count /Write", NmAddress("g_count")},
      // Another variable, written after the return to main.
      {"Break.Set g_other /Write", NmAddress("g_other")},
  };
  EXPECT_EQ(GdbFirstElement(), NmAddress("g_table") + 5 * 4);
  std::string script = "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf " + kFixtures +
                       "accessobj.elf\n"
                       "PRINT \"before \" ADDRESS.OFFSET(TRIGGER.OFFSET()) \" \" ADDRESS.ACCESS(TRIGGER.OFFSET())\n";
  for (std::size_t i = 0; i < std::size(cases); ++i)
    script += "Break.Delete\n" + cases[i].set + "\nGo\nWAIT !STATE.RUN() 30.s\nPRINT \"hit " + std::to_string(i) +
              " \" ADDRESS.OFFSET(TRIGGER.OFFSET()) \" \" ADDRESS.ACCESS(TRIGGER.OFFSET())\n";
  script += "QUIT 0\nfailed:\nQUIT 4\n";
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("kvn.cmm", script);
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The printed offset and access word of a line "<label> OFFSET ACCESS".
  const auto printed = [&](const std::string& label, unsigned* offset, unsigned* access) {
    for (const std::string& line : progtest::Lines(r.output))
      if (line.rfind(label + " ", 0) == 0)
        return std::sscanf(line.c_str() + label.size(), "%x %x", offset, access) == 2;
    return false;
  };
  unsigned offset = 1, access = 1;
  ASSERT_TRUE(printed("before", &offset, &access)) << r.output;
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(access, 0u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(printed("hit " + std::to_string(i), &offset, &access)) << r.output;
    EXPECT_EQ(offset, cases[i].expected) << cases[i].set;
    EXPECT_EQ(access, 0u) << cases[i].set;
  }
}

}  // namespace
