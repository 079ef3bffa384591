// Editing the symbol database by command over tests/hll/fixtures/cn.elf:
// typed variables made by hand and written through Var, renamed and
// deleted with the user program; labels, functions, modules, macros and
// markers; the commit modes of NEW and CREATE; the rows of sYmbol.Modify;
// sYmbol.Delete and sYmbol.RESet.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "symbols/symbuild.h"
#include "symbols/symedit.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "symbols/symsettings.h"
#include "tests/support/load_fixture.h"

namespace {

// Drives the symbol database with command strings and then reads the result back from the symbol
// records, the target memory or the script function Y.EXIST. The fixture loads cn.elf before each
// test, so hand-made symbols go in beside those of a loaded program. Run gives back the error of a
// command, and an empty string means it succeeded. Some tests keep a record pointer across later
// commands, so they also require that an edit changes the record in place. Inside a test the
// commands build on each other and their order matters.
std::string HllFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }

class SymEditTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
  }
  void TearDown() override {
    // Name settings outlive a test's symbols. The prefix set in the last test would change name
    // handling in later tests if that test stopped before its RESet.
    SYM_NameSettings() = SymNameSettings{};
    SYM_Init();
    LoadTest::TearDown();
  }
  static const SymbolRecord* Find(const char* path) { return SYM_ResolveSymbolPath(path); }
  // Asks through the expression evaluator instead of Find, so a rename or delete must also show
  // there. The evaluation itself has to succeed; the answer is then taken from PAR_Result.
  static bool Exists(const std::string& name) {
    EXPECT_NE(CBF_EvaluateAddressText(("Y.EXIST(" + name + ")").c_str(), 0x7FFF), 0) << name;
    return PAR_Result().I() != 0;
  }
  // Walks the programs by index until SYM_ProgramAt gives null, so a null result means that no
  // loaded program has exactly this name.
  static ProgramRecord* Program(const char* name) {
    for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i)
      if (std::strcmp(p->programName, name) == 0) return p;
    return nullptr;
  }
};

TEST_F(SymEditTest, TypedVariableIsWrittenRenamedAndDeleted) {
  ASSERT_EQ(Run("sYmbol.NEW.Var myv 0x10002000 struct point"), "") << Message();
  const SymbolRecord* v = Find("myv");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->kind, kSymKindVariable);
  EXPECT_EQ(v->start, 0x10002000u);
  // Ends are inclusive: 0x10002000 plus 8 bytes minus 1 gives 0x10002007.
  EXPECT_EQ(v->end, 0x10002007u);  // two ints
  // The address was typed without a class prefix, so the symbol is valid in all classes.
  EXPECT_EQ(v->access, kSymAllClasses);
  // Var writes its members.
  ASSERT_EQ(Run("Var.set myv.x=1234"), "") << Message();
  ASSERT_EQ(Run("Var.set myv.y=-5"), "") << Message();
  const std::vector<std::uint8_t> m = Memory(0x10002000, 8);
  // The target is little-endian: 1234 is 0x04D2, stored as D2 04, and 0xD2 | 0x04 << 8 gives 1234
  // again.
  EXPECT_EQ(m[0] | m[1] << 8, 1234);
  // y starts 4 bytes in, and -5 is 0xFFFFFFFB, whose lowest byte comes first.
  EXPECT_EQ(m[4], 0xFB);
  const std::string file = Path("myv.txt");
  ASSERT_EQ(Run("OPEN #3 " + file + " /Create"), "") << Message();
  ASSERT_EQ(Run("Var.WRITE #3 myv.x"), "") << Message();
  ASSERT_EQ(Run("CLOSE #3"), "");
  EXPECT_EQ(Read("myv.txt"), "1234\n");
  // Renamed.
  ASSERT_EQ(Run("sYmbol.Modify.NAME myv myw"), "") << Message();
  EXPECT_TRUE(Exists("myw"));
  EXPECT_FALSE(Exists("myv"));
  // The write through the new name must reach the old address, so the rename has kept both place
  // and type.
  ASSERT_EQ(Run("Var.set myw.x=77"), "") << Message();
  EXPECT_EQ(Memory(0x10002000, 1)[0], 77);
  // The user program goes; the loaded program stays.
  ASSERT_NE(Program("User"), nullptr);
  ASSERT_EQ(Run("sYmbol.Delete \\\\User"), "") << Message();
  EXPECT_EQ(Program("User"), nullptr);
  EXPECT_FALSE(Exists("myw"));
  EXPECT_TRUE(Exists("c_int"));
  // An address of a program selects it too.
  ASSERT_EQ(Run("sYmbol.Delete 0x10000000"), "") << Message();
  EXPECT_FALSE(Exists("c_int"));
}

TEST_F(SymEditTest, ErrorsOfTypesLeaveTheLabel) {
  // The command fails on the unknown type, but only after the symbol was entered, so a label
  // without a type remains.
  EXPECT_NE(Run("sYmbol.NEW.Var v2 0x10002100 struct nosuch"), "");
  const SymbolRecord* v = Find("v2");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->kind, kSymKindLabel);
  // An end one below the start marks a symbol without a range, here 0x100020FF for 0x10002100.
  EXPECT_EQ(v->end, v->start - 1);
  // TYPE gives it a type, and without one makes it a label again.
  ASSERT_EQ(Run("sYmbol.Modify.TYPE v2 int"), "") << Message();
  // v is not looked up again: the command must have changed this very record.
  EXPECT_EQ(v->kind, kSymKindVariable);
  EXPECT_EQ(v->end, v->start + 3);
  ASSERT_EQ(Run("sYmbol.Modify.TYPE v2"), "") << Message();
  EXPECT_EQ(v->kind, kSymKindLabel);
  EXPECT_EQ(v->end, v->start - 1);
  // Functions take no type.
  EXPECT_EQ(Run("sYmbol.Modify.TYPE main int"), "##cbf_serror");
  EXPECT_EQ(Run("sYmbol.Modify.TYPE nosuch int"), "##sym_notfnd");
}

TEST_F(SymEditTest, LabelsFunctionsModulesMacrosAndMarkers) {
  struct Case {
    std::string command;
    std::string error;
  };
  // The commands run in this order on one database, and the checks below rely on the symbols they
  // leave. The label next exists to bound lab.
  const Case cases[] = {
      {"sYmbol.NEW.Label lab 0x1000", ""},
      {"sYmbol.NEW.Label next 0x1010", ""},
      {"sYmbol.NEW.Label rng 0x2000--0x20FF", ""},
      {"sYmbol.NEW.Function fun 0x3000--0x303F", ""},
      {"sYmbol.NEW.Function fun1 0x3100", ""},
      {"sYmbol.NEW.Module mod 0x4000--0x4FFF", ""},
      {"sYmbol.NEW.MACRO mac a + b", ""},
      {"sYmbol.NEW.MARKER KENTRY 0x5000", ""},
      {"sYmbol.NEW.MARKER NOSUCH 0x5000", "##cbf_invcomm"},
      {"sYmbol.NEW.ATTRibute JAVA 0x5000", "##cbf_invcomm"},
      {"sYmbol.NEW.Label", "##cbf_morearg"},
      {"sYmbol.NEW.Label " + std::string(300, 'n') + " 0x1000", "##cbf_toolongspec"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.command), c.error) << c.command;
  const SymbolRecord* lab = Find("lab");
  ASSERT_NE(lab, nullptr);
  EXPECT_EQ(lab->end, 0xFFFu);
  EXPECT_EQ(lab->kind, kSymKindLabel);
  EXPECT_EQ(Find("rng")->end, 0x20FFu);
  EXPECT_EQ(Find("fun")->kind, kSymKindFunction);
  EXPECT_EQ(Find("fun1")->end, 0x30FFu);
  const MarkerEntry* marker = SYM_FindMarkerAt(AddressValue{0x5000, kSymAllClasses});
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->flagWord, kMarkerKEntry);
  bool macro = false;
  // Macros are looked for in their own index. Name and content are compared by their stored
  // lengths, and the blanks in "a + b" must survive.
  for (const MacroRecord* m : SYM_Indexes().macro)
    if (std::string(m->name, m->nameLength) == "mac") macro = std::string(m->content, m->contentLength) == "a + b";
  EXPECT_TRUE(macro);
  // AddressToRange ends the label before the next symbol; RangeToAddress
  // takes the range away again.
  ASSERT_EQ(Run("sYmbol.Modify.AddressToRange lab"), "") << Message();
  // The next symbol starts at 0x1010, so the last address of lab is 0x100F.
  EXPECT_EQ(lab->end, 0x100Fu);
  ASSERT_EQ(Run("sYmbol.Modify.RangeToAddress 0x1000--0x1FFF"), "") << Message();
  EXPECT_EQ(lab->end, 0xFFFu);
  EXPECT_EQ(Find("rng")->end, 0x20FFu);  // outside the range
  // CutFunction.
  ASSERT_EQ(Run("sYmbol.Modify.CutFunction fun"), "") << Message();
  // Cutting leaves the function its start but no range: 0x3000 - 1.
  EXPECT_EQ(Find("fun")->end, 0x2FFFu);
  // ADDRess keeps the size of a moved symbol.
  ASSERT_EQ(Run("sYmbol.Modify.ADDRess rng 0x6000"), "") << Message();
  EXPECT_EQ(Find("rng")->start, 0x6000u);
  // The old range 0x2000--0x20FF spans 0x100 bytes, so the new end is 0x6000 + 0xFF.
  EXPECT_EQ(Find("rng")->end, 0x60FFu);
  // A lookup by address inside the new range shows that the address index follows the move, not
  // just the record.
  EXPECT_EQ(SYM_FindNearestSymbol(AddressValue{0x6080, kSymAllClasses}), Find("rng"));
}

TEST_F(SymEditTest, RangeLabelsBecomeFunctions) {
  ASSERT_EQ(Run("sYmbol.NEW.Label code P:0x7000--0x703F"), "") << Message();
  ASSERT_EQ(Run("sYmbol.NEW.Label data D:0x7100--0x713F"), "") << Message();
  // Both labels lie within these offsets, so only the class tells them apart: the P: label is
  // converted and the D: label is left alone.
  ASSERT_EQ(Run("sYmbol.Modify.RangeToFunction 0x7000--0x7FFF"), "") << Message();
  EXPECT_EQ(Find("code")->kind, kSymKindFunction);
  EXPECT_EQ(Find("data")->kind, kSymKindLabel);
  EXPECT_EQ(SYM_FindSymbolAtAddress(AddressValue{0x7010, kAccessProgram})->kind, kSymKindFunction);
}

TEST_F(SymEditTest, CreateWaitsForDone) {
  ASSERT_EQ(Run("sYmbol.CREATE.Label pending 0x8000"), "") << Message();
  // A created record stays invisible to lookups until Done commits it.
  EXPECT_EQ(Find("pending"), nullptr);
  ASSERT_EQ(Run("sYmbol.CREATE.Done"), "") << Message();
  EXPECT_NE(Find("pending"), nullptr);
  // NEW commits at once again.
  ASSERT_EQ(Run("sYmbol.NEW.Label now 0x8100"), "") << Message();
  EXPECT_NE(Find("now"), nullptr);
  // Done belongs to CREATE; NEW has nothing left to commit and rejects the word.
  EXPECT_EQ(Run("sYmbol.NEW.Done"), "##cbf_invcomm");
  // RESet takes the user program's records away.
  ASSERT_EQ(Run("sYmbol.NEW.RESet"), "") << Message();
  EXPECT_EQ(Find("now"), nullptr);
  EXPECT_NE(Find("c_int"), nullptr);
}

TEST_F(SymEditTest, NameChangesAndTheirRefusals) {
  // An empty new name changes nothing and raises nothing.
  ASSERT_EQ(Run("sYmbol.Modify.NAME c_int"), "");
  EXPECT_NE(Find("c_int"), nullptr);
  EXPECT_EQ(Run("sYmbol.Modify.NAME nosuch x"), "##sym_notfnd");
  EXPECT_EQ(Run("sYmbol.Modify.SOURCE main x.c"), "##sym_notmodul");
  ASSERT_EQ(Run("sYmbol.Modify.NAME main start_here"), "") << Message();
  EXPECT_NE(Find("start_here"), nullptr);
}

TEST_F(SymEditTest, AccessClassesAndAlienFunctions) {
  ASSERT_EQ(Run("sYmbol.NEW.Label acc 0x9000--0x90FF"), "") << Message();
  ASSERT_EQ(Run("sYmbol.Modify.Access D:0 acc"), "") << Message();
  // Only the top four bits are compared, as they hold the class.
  EXPECT_EQ(Find("acc")->access & 0xF0000000u, kAccessData);  // the class of "D:"
  ASSERT_EQ(Run("sYmbol.Modify.AlienFunction main"), "") << Message();
  const auto* main = static_cast<const FunctionRecord*>(Find("main"));
  // The information block can be absent, so it is checked before its flag word is read.
  ASSERT_NE(main->information, nullptr);
  EXPECT_NE(main->information->words[kFunctionInfoFlags] & kFunctionFlagAlien, 0u);
}

TEST_F(SymEditTest, DeleteAloneAndResetEmptyEverything) {
  ASSERT_EQ(Run("sYmbol.NEW.Label x 0x1000"), "");
  // Without an argument Delete takes every program, the loaded one as well as the user program.
  ASSERT_EQ(Run("sYmbol.Delete"), "");
  EXPECT_EQ(SYM_ProgramCount(), 0);
  // Loaded again so that RESet has a program to remove, along with the prefix set next.
  ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
  ASSERT_EQ(Run("sYmbol.PREFIX _"), "");
  ASSERT_EQ(Run("sYmbol.RESet"), "");
  EXPECT_EQ(SYM_ProgramCount(), 0);
  EXPECT_EQ(SYM_NameSettings().prefix, 0);
}

}  // namespace
