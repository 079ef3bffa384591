// The type fixtures built afresh with the tools (regen-types.sh in a
// temporary copy of tests/symbols/fixtures/dwarf) and also as DWARF 2: the
// loaded types agree with what nios2-elf-gdb and gdb show of the new files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "tests/support/dwarf_types.h"
#include "tests/support/load_fixture.h"

namespace {

bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

int Shell(const std::string& dir, const std::string& command) {
  return std::system(("cd '" + dir + "' && timeout 120 " + command + " >/dev/null 2>&1").c_str());
}

class DwTypeLive : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    for (const char* tool : {"nios2-elf-gcc", "nios2-elf-gdb", "g++", "gdb", "ld"})
      if (!Have(tool)) GTEST_SKIP() << tool << " is not on the path";
    const std::string fixtures = Fixture("dwarf/");
    for (const char* f : {"types.c", "types.cc", "regen-types.sh"})
      ASSERT_EQ(Shell(Path(""), "cp '" + fixtures + f + "' ."), 0) << f;
    ASSERT_EQ(Shell(Path(""), "sh regen-types.sh"), 0);
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
};

TEST_F(DwTypeLive, NewlyBuiltProgramsAgreeWithTheDebuggers) {
  const std::vector<dwtypes::RefType> c = dwtypes::ReadReference(Path("types-nios2.gdb"));
  ASSERT_FALSE(c.empty());
  // The same program as DWARF 2 shows the same types.
  ASSERT_EQ(Shell(Path(""), "nios2-elf-gcc -g -gdwarf-2 -O0 -ffreestanding -nostdlib -Wl,-Ttext=0x10000000 "
                            "-o types-d2.elf types.c"),
            0);
  for (const char* file : {"types-nios2.elf", "types-d2.elf"}) {
    SCOPED_TRACE(file);
    SYM_Init();
    ASSERT_EQ(Cmd(std::string("Data.LOAD.Elf @") + file), "") << Message();
    dwtypes::Compare(c, [](const dwtypes::RefType& r) { return r.keyword + " " + r.name; });
  }
  const std::vector<dwtypes::RefType> cpp = dwtypes::ReadReference(Path("types-cpp.gdb"));
  ASSERT_FALSE(cpp.empty());
  SYM_Init();
  ASSERT_EQ(Cmd("Data.LOAD.Elf @types-cpp.elf /NoCODE"), "") << Message();
  dwtypes::Compare(
      cpp,
      [](const dwtypes::RefType& r) {
        return r.keyword == "class" ? r.name.substr(r.name.rfind("::") + 2) : r.name;
      },
      false);
}

}  // namespace
