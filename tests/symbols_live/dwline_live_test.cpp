// The line tables of programs that the NIOS II cross compiler builds afresh
// (the sources of tests/symbols/fixtures/dwarf/lines) at several debugging
// and optimisation levels: every row that nios2-elf-objdump decodes is a
// line record of the loaded program, those without is_stmt marked.
// Skipped without the tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "tests/support/decoded_lines.h"
#include "tests/support/load_fixture.h"

namespace {

bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string Capture(const std::string& dir, const std::string& command) {
  std::string out;
  FILE* p = popen(("cd '" + dir + "' && timeout 60 " + command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

class LineTablesLive : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    for (const char* tool : {"nios2-elf-gcc", "nios2-elf-objdump"})
      if (!Have(tool)) GTEST_SKIP() << tool << " is not on the path";
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
};

TEST_F(LineTablesLive, EveryDecodedRowIsALineRecord) {
  const std::string source = Fixture("dwarf/lines/");
  for (const char* flags : {"-gdwarf-2 -O0", "-gdwarf-2 -O2", "-gdwarf-3 -O1", "-gdwarf-3 -Os"}) {
    for (const bool headers : {false, true}) {
      SCOPED_TRACE(std::string(flags) + (headers ? " /INCLUDE" : ""));
      Capture(Path(""), std::string("nios2-elf-gcc -g ") + flags +
                            " -ffreestanding -nostdlib -Wl,-N -Wl,-Ttext=0x10000000 -Wl,-e,_start -o live.elf " +
                            source + "start.s " + source + "lmain.c " + source + "lutil.c");
      ASSERT_FALSE(Read("live.elf").empty());
      const std::string decoded = Capture(Path(""), "nios2-elf-objdump --dwarf=decodedline live.elf");
      ASSERT_NE(decoded.find("lmain.c"), std::string::npos);
      ASSERT_EQ(Cmd(std::string("Data.LOAD.Elf @live.elf") + (headers ? " /INCLUDE" : "")), "") << Message();
      // The merge sorts the line chain by address and folds rows equal in
      // address and line.
      std::vector<linetest::Row> loaded = linetest::LineRows(SYM_ProgramAt(0)->lines.head);
      std::vector<linetest::Row> expected = linetest::DecodedRows(decoded, headers, true);
      linetest::FoldEqualRows(loaded);
      linetest::FoldEqualRows(expected);
      EXPECT_EQ(loaded, expected);
    }
  }
}

}  // namespace
