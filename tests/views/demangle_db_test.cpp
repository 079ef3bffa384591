// The demangler in the symbol database: the style that a load chooses, the
// names shown through the registered demangler, and the search list that
// tells the "$" joiner from the "." joiner.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hll/demangle.h"
#include "hll/hllinstall.h"
#include "symbols/symbuild.h"
#include "symbols/symdemangle.h"
#include "symbols/symdisplay.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"

namespace {

class DemangleDatabaseTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    HLL_InstallServices();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
  // A program with one function of each name.
  static void Program(std::initializer_list<const char*> names) {
    ProgramRecord* p = SYMLOAD_NewProgram();
    std::snprintf(p->programName, sizeof p->programName, "program");
    p->nameLength = 7;
    SYMLOAD_RegisterLoadedFile("program", 1);
    ModuleRecord* m = SYMLOAD_AddGlobalModule();
    std::uint32_t at = 0x1000;
    for (const char* name : names) {
      SymbolRecord h;
      h.start = at;
      h.end = at + 0xF;
      h.kind = kSymKindFunction;
      h.flags = kSymFlagsDefault;
      h.parent = m;
      SYMLOAD_AddGlobal(h, name, static_cast<std::uint32_t>(std::char_traits<char>::length(name)));
      at += 0x10;
    }
    SYMLOAD_MergeNewProgram();
  }
};

TEST_F(DemangleDatabaseTest, LoadOfACppProgramSelectsTheItaniumStyle) {
  Up();
  const std::string file = std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/host32.elf";
  // The producer ("GNU C++17 12.2.0") names a compiler of the Itanium C++
  // ABI: its names are shown demangled, with the parameter lists that tell
  // overloads apart, without a load option.
  ASSERT_EQ(Run("Data.LOAD.Elf " + file + " /NOCODE"), "") << Message();
  EXPECT_EQ(SYM_DemangleSettings().style, kDemangleItanium);
  EXPECT_TRUE(SYM_DemanglingOn());
  EXPECT_EQ(SYM_DisplayName("_Z3sumii"), "sum(int, int)");
  SYM_DemangleSettings().args = -1;
  EXPECT_EQ(SYM_DisplayName("_Z3sumii"), "sum");
  EXPECT_EQ(SYM_DisplayName("gBase"), "gBase");
  // The reset of the database: the ARM style, switched off.
  SYMLOAD_ResetDatabase();
  EXPECT_EQ(SYM_DemangleSettings().style, kDemangleArm);
  EXPECT_FALSE(SYM_DemanglingOn());
  EXPECT_EQ(SYM_DisplayName("_Z3sumii"), "_Z3sumii");
}

TEST_F(DemangleDatabaseTest, TypeNamesThroughTheTypeNameDemangler) {
  SYM_DemangleSettings().style = kDemangleArm;
  SYM_EnableDemangling(true);
  char out[64] = {};
  const char name[] = "Foo__tm__2_i";
  const int n = SYM_CopyDemangledName(out, sizeof out, name, sizeof name - 1);
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), "Foo<int>");
}

TEST_F(DemangleDatabaseTest, FirstNameWithDollarLeavesTheDollarJoiner) {
  SYM_DemangleSettings().style = 0x0070;
  Program({"main", "_3Foo$count", "_$_3Foo"});
  EXPECT_EQ(SYM_DemangleSettings().style, 0x0030u);
  SYMLOAD_ResetDatabase();
  SYM_DemangleSettings().style = 0x0070;
  Program({"main", "_3Foo.count"});
  EXPECT_EQ(SYM_DemangleSettings().style, 0x0070u);
}

}  // namespace
