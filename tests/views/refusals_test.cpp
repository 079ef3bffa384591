// Arguments a command cannot take are refused with an error that names what
// is wrong, and change nothing; the same commands with good arguments go
// through.
#include <gtest/gtest.h>

#include <string>

#include "core/host/file.h"
#include "core/message.h"
#include "symbols/symaddinfo.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"
#include "tools/help.h"
#include "window/win.h"

namespace {

// With the built help database, whose texts the messages show, and a
// program whose symbols the commands name.
class RefusalTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    FILE_Init();
    HLP_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/memlist.elf"), "")
        << Message();
  }
  void TearDown() override {
    Run("sYmbol.AddInfo.RESet");
    Run("sYmbol.AutoLOAD.RESet");
    LoadTest::TearDown();
  }
};

bool HasAddInfo(const std::string& name) {
  for (const AddInfoEntry* e : SYM_AddInfoIndex())
    if (e->name && *e->name == name) return true;
  return false;
}

TEST_F(RefusalTest, BadArgumentsAreNamed) {
  struct Case {
    std::string command;
    const char* key;   // "" accepted
    std::string text;  // the message shown when refused
  };
  const std::string fixtures = std::string(KVN_SOURCE_DIR) + "/tests/";
  const Case cases[] = {
      {"MMU.FORMAT NOSUCH A:0x10000", "##cbf_invcomm", "unknown keyword: NOSUCH"},
      {"MMU.FORMAT STD A:0x10000", "", ""},
      {"sYmbol.AddInfo.Var nosuchsym ZSTRING", "##sym_notfnd", "symbol not found: nosuchsym"},
      {"sYmbol.AddInfo.Var head ZSTRING", "", ""},
      {"sYmbol.AddInfo.Var ring_?ead ZSTRING", "", ""},  // a pattern is taken as it is
      {"sYmbol.AutoLOAD.Create 0x2000--0x1000 \"rev\" \"PRINT 1\"", "##PAR_255",
       "address range not possible: its end lies below its start"},
      {"sYmbol.AutoLOAD.Create D:0x2000--0x1000 \"rev\" \"PRINT 1\"", "##PAR_255",
       "address range not possible: its end lies below its start"},
      {"sYmbol.AutoLOAD.Create 0x1000--0x1FFF||0x3000--0x3FFF \"two\" \"PRINT 1\"", "##cbf_simplerange",
       "simple range expected"},
      {"sYmbol.AutoLOAD.Create 0x1000--0x2000 \"fwd\" \"PRINT 1\"", "", ""},
      {"Data.CHAIN head 0 %Long", "##cbf_morearg", "argument missing"},
      {"Data.TABle 0x10001000--0x100010FF 16 %Long /Track", "##cbf_morearg", "argument missing"},
      {"Data.CHAIN head 0 %Long 4", "", ""},
      // Files of another kind than the command reads.
      {"Data.LOAD " + fixtures + "symbols/fixtures/s.tekhex", "#load_textfile",
       "text of unknown format: use Data.LOAD.TekHex, .IntelHex, .S3record or .Binary"},
      {"Data.LOAD.ASAP2 " + fixtures + "views/fixtures/probes.c", "#load_noasap2",
       "not an ASAP2 description: the file has no /begin PROJECT block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_NE(SYM_ResolveSymbolPath("head"), nullptr);
    WIN_ClearMessageLine();
    const int windows = WIN_Count();
    EXPECT_EQ(Run(c.command), c.key);
    if (*c.key) {
      EXPECT_EQ(Message(), c.text);
      EXPECT_EQ(WIN_Count(), windows);
    }
  }
  // What the refused commands would have added is not there.
  EXPECT_FALSE(HasAddInfo("nosuchsym"));
  EXPECT_TRUE(HasAddInfo("head"));
  ASSERT_EQ(SYM_AutoLoadIndex().size(), 1u);
  EXPECT_EQ(SYM_AutoLoadIndex()[0]->start, 0x1000u);
  EXPECT_EQ(SYM_AutoLoadIndex()[0]->end, 0x2000u);
}

}  // namespace
