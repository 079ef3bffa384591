// A Java program as a user meets it: the test interpreter runs the byte code
// of the class Steps (tests/views/fixtures/javasteps, made by
// make_javasteps.sh from Steps.java), whose J2ME_CLDC tables in the ELF's
// data name the class and its methods.  Java.CONFIG and Java.LOAD read them
// from target memory and the line numbers from Steps.class on the source
// path; the steps then go by the lines that javap prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "emu/emucore.h"
#include "emu/emurun.h"
#include "symbols/ldjava.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "views/javamap.h"
#include "views/varunwind.h"

namespace {

std::string Dir() { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/javasteps"; }

// Where javasteps.elf has its parts (make_javasteps.sh).
constexpr std::uint32_t kCode = 0x10001000;
constexpr std::uint32_t kTwice = kCode + 0x10;
constexpr std::uint32_t kSum = kCode + 0x20;
constexpr std::uint32_t kRun = kCode + 0x40;

class JavaProgramTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    JAVA_MapReset();
    for (const std::string& c : {
             "Data.LOAD.Elf " + Dir() + "/javasteps.elf",
             std::string("Java.CONFIG J2ME_CLDC cldc_names cldc_classes"),
             "sYmbol.SPATH.SetBaseDir " + Dir(),
             std::string("Java.LOAD"),
             std::string("Java.MAP.VM P:0x10000100--0x100002FF"),
             std::string("Java.MAP.IP REGISTER R4 P:0x10000100--0x100002FF"),
             std::string("Java.MAP.FP REGISTER R5 P:0x10000100--0x100002FF"),
             std::string("Java.MAP.SP REGISTER R6 P:0x10000100--0x100002FF"),
             std::string("Java.MAP.VMSTOP P:0x10000100"),
             std::string("Java.ON"),
         })
      ASSERT_EQ(Run(c), "") << c << ": " << Message();
  }
  void TearDown() override {
    Run("Java.RESet");
    LoadTest::TearDown();
  }
  static const std::uint32_t* Frame() { return EMU_RegisterContext(kRegCurrent); }
  static std::uint32_t Ip() { return Frame()[kFrameWordVmPc]; }
  static std::uint32_t LineAt(std::uint32_t ip) {
    const LineRecord* r = SYM_FindLineRecord(AddressValue{ip, kJavaAccess});
    return r ? r->lastLine : 0;
  }
  static std::string FunctionAt(std::uint32_t at) {
    const SymbolRecord* s = SYM_FindSymbolAtAddress(AddressValue{at, kJavaAccess});
    return s ? std::string(s->name, s->nameLength) : "";
  }
};

// The methods are named with their argument types at their byte code, and
// each has the lines of javap's LineNumberTable.
TEST_F(JavaProgramTest, LoadNamesTheMethodsAndGivesThemTheirLines) {
  const struct {
    std::uint32_t at;
    const char* function;
    std::uint32_t line;
  } cases[] = {
      {kTwice, "Steps.twice(int)", 3}, {kSum, "Steps.sum(int)", 7},       {kSum + 2, "Steps.sum(int)", 8},
      {kSum + 17, "Steps.sum(int)", 12}, {kRun, "Steps.run()", 16},       {kRun + 2, "Steps.run()", 17},
      {kRun + 7, "Steps.run()", 18},   {kRun + 20, "Steps.run()", 22},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FunctionAt(c.at), c.function) << std::hex << c.at;
    EXPECT_EQ(LineAt(c.at), c.line) << std::hex << c.at;
  }
}

// Go.JAVA stops at the first byte code of run; Step runs one byte code, a
// line step in HLL mode reaches the next line, Go.Return stops at the
// return of the method and one Step more is in the caller.
TEST_F(JavaProgramTest, StepsGoByByteCodesLinesAndReturns) {
  ASSERT_EQ(Run("Go.JAVA"), "") << Message();
  ASSERT_EQ(Ip(), kRun);
  ASSERT_EQ(Run("Step"), "");
  EXPECT_EQ(Ip(), kRun + 1);
  ASSERT_EQ(Run("Mode.Hll"), "");
  ASSERT_EQ(Run("Step"), "");
  EXPECT_EQ(Ip(), kRun + 2);  // line 17
  ASSERT_EQ(Run("Step.Over"), "");
  EXPECT_EQ(Ip(), kRun + 7);  // line 18, over twice
  ASSERT_EQ(Run("Step"), "");
  EXPECT_EQ(Ip(), kSum);      // into sum, line 7
  ASSERT_EQ(Run("Go.Return"), "");
  EXPECT_EQ(Ip(), kSum + 18); // its ireturn
  ASSERT_EQ(Run("Mode.Asm"), "");
  ASSERT_EQ(Run("Step"), "");
  EXPECT_EQ(Ip(), kRun + 11); // istore_2 in run, after the invocation
}

// The steps of a user in HLL mode: a line step into the invoked method,
// Go.Return to its return, a byte-code step into the caller.
TEST_F(JavaProgramTest, HllStepGoesIntoTheInvokedMethodAndGoReturnBack) {
  ASSERT_EQ(Run("Go.JAVA"), "") << Message();
  ASSERT_EQ(Run("Step"), "");
  EXPECT_EQ(Ip(), kRun + 1);
  ASSERT_EQ(Run("Mode.Hll"), "");
  ASSERT_EQ(Run("Step"), "");
  EXPECT_EQ(Ip(), kRun + 2);   // line 17
  ASSERT_EQ(Run("Step"), "");
  EXPECT_EQ(Ip(), kTwice);     // line 3
  ASSERT_EQ(Run("Go.Return"), "");
  EXPECT_EQ(Ip(), kTwice + 3); // ireturn
  ASSERT_EQ(Run("Mode.Asm"), "");
  ASSERT_EQ(Run("Step"), "");
  EXPECT_EQ(Ip(), kRun + 6);   // istore_1 in run
}

}  // namespace
