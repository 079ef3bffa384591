// The call-frame tables of programs that the NIOS II cross compiler builds
// afresh (the sources of the DWARF fixtures) at several debugging and
// optimisation levels, and of the assembler's frames.s: the rule set of
// every row that nios2-elf-readelf lists is the one it shows.  Skipped
// without the tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "symbols/symlife.h"
#include "tests/support/frames_interp.h"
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

class FrameTablesLive : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    for (const char* tool : {"nios2-elf-gcc", "nios2-elf-readelf"})
      if (!Have(tool)) GTEST_SKIP() << tool << " is not on the path";
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
};

TEST_F(FrameTablesLive, EveryListedRowGivesTheToolsRules) {
  const std::string dwarf = Fixture("dwarf/");
  const std::string c = dwarf + "start.s " + dwarf + "prog.c " + dwarf + "two.c";
  const std::string lines = Fixture("dwarf/lines/");
  const std::string l = lines + "start.s " + lines + "lmain.c " + lines + "lutil.c";
  const struct {
    const char* flags;
    std::string sources;
  } builds[] = {
      {"-gdwarf-2 -O0", c}, {"-gdwarf-2 -O2", c}, {"-gdwarf-3 -O1", c},  {"-gdwarf-3 -Os", c},
      {"-gdwarf-3 -O0", l}, {"-gdwarf-2 -O1 -fomit-frame-pointer", l}, {"-gdwarf-2 -O1 -fomit-frame-pointer", c},
      {"-gdwarf-3", Fixture("dwarf/frames/frames.s")},
  };
  for (const auto& b : builds) {
    SCOPED_TRACE(b.flags + (" " + b.sources));
    Capture(Path(""), std::string("nios2-elf-gcc ") + b.flags +
                          " -ffreestanding -nostdlib -Wl,-N -Wl,-Ttext=0x10000000 -Wl,-e,_start -o live.elf " +
                          b.sources);
    ASSERT_FALSE(Read("live.elf").empty());
    const std::string listing = Capture(Path(""), "nios2-elf-readelf --debug-dump=frames-interp live.elf");
    ASSERT_NE(listing.find(" FDE "), std::string::npos);
    ASSERT_EQ(Cmd("Data.LOAD.Elf @live.elf"), "") << Message();
    frametest::ExpectListedRules(listing, 0x11100000u);
  }
}

}  // namespace
