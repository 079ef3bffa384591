// The sYmbol.AddInfo commands over tests/symbols/fixtures/addinfo/addinfo.elf
// (cross-compiled at -O2) in the simulator's memory: a ZSTRING type makes
// its char array print as a string, a scaled variable gets its scaled form,
// the list shows each record's format, Delete and RESet remove them, and
// Y.EXIT gives the return of add that nios2-elf-objdump -d shows.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "symbols/symaddcmd.h"
#include "symbols/symaddinfo.h"
#include "symbols/symbuild.h"
#include "symbols/symclass.h"
#include "symbols/symlife.h"
#include "symbols/symtype.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"
#include "views/varwin.h"

namespace {

std::string AddInfoFixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/addinfo/" + name;
}

class SymAddInfoCmdTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    VAR_ResetDefaultFormat();
    ASSERT_EQ(Run("Data.LOAD.Elf " + AddInfoFixture("addinfo.elf")), "") << Message();
  }
  void TearDown() override {
    Run("sYmbol.AddInfo.RESet");
    SYM_Init();
    LoadTest::TearDown();
  }
  std::string Show(const std::string& command) {
    WIN_ClearMessageLine();
    const std::string error = Run(command);
    EXPECT_EQ(error, "") << command;
    return Message();
  }
};

TEST_F(SymAddInfoCmdTest, ZStringRecordsMakeTheArrayAString) {
  const std::string before = Show("Var.PRINT greeting");
  EXPECT_EQ(before.find("hello"), std::string::npos) << before;
  // On the variable: every output shows the string.
  ASSERT_EQ(Run("sYmbol.AddInfo.Var greeting ZSTRING"), "") << Message();
  EXPECT_NE(Show("Var.PRINT greeting").find("hello"), std::string::npos) << Message();
  ASSERT_EQ(Run("sYmbol.AddInfo.Delete greeting"), "") << Message();
  EXPECT_EQ(Show("Var.PRINT greeting"), before);
  // On the array's type: the formatter's type lookup finds the record.
  const TypeRecord* type = SYM_FindTypeByName("name_t");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(SYM_FindTypeAddInfo(type), nullptr);
  ASSERT_EQ(Run("sYmbol.AddInfo.Type name_t ZSTRING"), "") << Message();
  const AddInfoEntry* e = SYM_FindTypeAddInfo(type);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kindWord & 0xFF, 1u);
}

TEST_F(SymAddInfoCmdTest, ScaledVariableAddsTheScaledForm) {
  ASSERT_EQ(Run("sYmbol.AddInfo.Var sensor Scaled 0.5 10 \"mV\""), "") << Message();
  // 40 * 0.5 + 0x10 (integers are hexadecimal unless written "10."),
  // behind the form separator.
  EXPECT_EQ(Show("Var.PRINT %SCALED sensor"), "40 \x1B 36.0mV");
  EXPECT_EQ(Show("Var.PRINT %SCALED.OFF sensor"), "40");
  ASSERT_EQ(Run("sYmbol.AddInfo.Var sensor RScaled 2 10. \"V\""), "") << Message();
  ASSERT_EQ(Run("sYmbol.AddInfo.Delete sensor"), "");
  EXPECT_EQ(Show("Var.PRINT %SCALED sensor"), "40");
  // A record on the address: the scaled form without a unit.
  ASSERT_EQ(Run("sYmbol.AddInfo.Address sensor Scaled 0.5 10."), "") << Message();
  EXPECT_EQ(Show("Var.PRINT %SCALED sensor"), "40 \x1B 30.0");
  ASSERT_EQ(Run("sYmbol.AddInfo.RESet"), "");
  EXPECT_EQ(Show("Var.PRINT %SCALED sensor"), "40");
}

TEST_F(SymAddInfoCmdTest, ListShowsTheFormatOfEachRecord) {
  const struct {
    const char* command;
    const char* row;
  } cases[] = {
      {"sYmbol.AddInfo.Type \"struct s\" ZSTRING", "ZSTRING"},
      {"sYmbol.AddInfo.Type \"struct n\" NSTRING", "NSTRING"},
      {"sYmbol.AddInfo.Type \"struct j\" JSTRING", "JSTRING"},
      {"sYmbol.AddInfo.Type \"struct b\" MostDerived \"struct d\"", "MostDerived = struct d"},
      {"sYmbol.AddInfo.Member \"struct p\" x Scaled", "Scaled "},
      {"sYmbol.AddInfo.Var sensor Scaled 2 -2", "Scaled *2.0 -2.0 "},
      {"sYmbol.AddInfo.Var greeting RScaled 1 2 \"V\"", "Scaled +2.0 \"V\""},
      {"sYmbol.AddInfo.Address 0x100 Scaled 3", "Scaled *3.0 "},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Run("sYmbol.AddInfo.RESet"), "");
    ASSERT_EQ(Run(c.command), "") << c.command << ": " << Message();
    const std::vector<std::string> rows = SYM_AddInfoListRows();
    ASSERT_EQ(rows.size(), 1u) << c.command;
    EXPECT_NE(rows[0].find(c.row), std::string::npos) << c.command << " -> " << rows[0];
  }
  // The member record names its member; the others their scope (rows by
  // name).
  ASSERT_EQ(Run("sYmbol.AddInfo.RESet"), "");
  ASSERT_EQ(Run("sYmbol.AddInfo.Member \"struct p\" x ZSTRING"), "");
  ASSERT_EQ(Run("sYmbol.AddInfo.Var sensor ZSTRING"), "");
  const std::vector<std::string> rows = SYM_AddInfoListRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].substr(0, 24 + 2), "struct p                x ");
  EXPECT_EQ(rows[0].rfind("sensor ", 0), 0u) << rows[0];
  EXPECT_NE(rows[0].find("(variable)"), std::string::npos);
  // Delete of a name without records changes nothing.
  ASSERT_EQ(Run("sYmbol.AddInfo.Delete nothing"), "");
  EXPECT_EQ(SYM_AddInfoListRows().size(), 2u);
  ASSERT_EQ(Run("sYmbol.AddInfo.List"), "") << Message();
}

TEST_F(SymAddInfoCmdTest, RefusedArgumentsAddNothing) {
  for (const char* line : {"sYmbol.AddInfo.Type char", "sYmbol.AddInfo.Type char Scaled",
                           "sYmbol.AddInfo.Var sensor MostDerived", "sYmbol.AddInfo.Address 0x100 ZSTRING"}) {
    EXPECT_NE(Run(line), "") << line;
    EXPECT_TRUE(SYM_AddInfoListRows().empty()) << line;
  }
}

TEST_F(SymAddInfoCmdTest, LoadAsap2OfAFileWithoutIdentifiersEntersNothing) {
  Write("demo.a2l", "ASAP2_VERSION 1 61\n/begin PROJECT demo \"\"\n/end PROJECT\n");
  EXPECT_EQ(Run("sYmbol.AddInfo.LOADASAP2 " + Path("demo.a2l")), "") << Message();
  EXPECT_TRUE(SYM_AddInfoListRows().empty());
  EXPECT_NE(Run("sYmbol.AddInfo.LOADASAP2 " + Path("missing.a2l")), "");
}

TEST_F(SymAddInfoCmdTest, ExitOfAddIsItsReturnInTheObjdumpListing) {
  std::ifstream in(AddInfoFixture("addinfo.rets.txt"));
  std::map<std::string, std::string> rets;
  for (std::string name, address; in >> name >> address;) rets[name] = address;
  ASSERT_EQ(rets.count("add"), 1u);
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  ASSERT_EQ(EMU_FetchRegisterBlock(0, regs, 1), 1);
  ASSERT_NE(CBF_EvaluateAddressText("ADDRESS.OFFSET(Y.EXIT(add))", 0x7FFF), 0) << Message();
  EXPECT_EQ(PAR_Result().I(), std::stoll(rets["add"], nullptr, 16));
  // Not a function, or no symbol at all: errors of the function.
  for (const char* bad : {"Y.EXIT(sensor)", "Y.EXIT(nothing_here)"}) {
    WIN_ClearMessageLine();
    EXPECT_EQ(CBF_EvaluateAddressText(bad, 0x7FFF), 0) << bad;
    EXPECT_FALSE(Message().empty()) << bad;
  }
}

}  // namespace
