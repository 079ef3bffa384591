// The program editor's assistance for ICD trigger programs: the entry the
// softkey pass posts for what was typed, the table of what may follow
// where the text ends with its locks (the colon operators by radix mode),
// and the generated macro-name softkeys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "trace/trigger/icd.h"
#include "trace/trigger/icdcmd.h"
#include "trace/trigger/icdimage.h"
#include "trace/trigger/icdkeys.h"

namespace {

class IcdKeysTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartDebugger();
    CBF_SetRadixMode(16);
    ANAICD_Download() = IcdDownload{nullptr, nullptr};
  }
  // The labels of a table, a locked row marked "-".
  static std::vector<std::string> Labels(const CommandEntry* table) {
    std::vector<std::string> keys;
    for (int i = 0; table && table[i].flags != 0; ++i)
      keys.push_back(((table[i].flags & kCmdLocked) ? "-" : "") + std::string(table[i].label ? table[i].label : ""));
    return keys;
  }
  static std::vector<std::string> Shown() { return Labels(CBF_TopLevel().table); }
};

const std::vector<std::string> kCommands = {"CONTinue", "GOTO", "BREAK.", "Bus.", "Counter.",
                                            "Flag.",    "Mark.", "OUT.",  "Sample.", "Trigger."};

}  // namespace

TEST_F(IcdKeysTest, TypingSampleEPostsTheEnableEntry) {
  EXPECT_EQ(ANAICD_EditorCheck("SAMPLE.E "), 1) << WIN_MessageHelpKey();
  const CommandEntry* accepted = CBF_ParseLevelAt(0).accepted;
  ASSERT_NE(accepted, nullptr);
  EXPECT_STREQ(accepted->label, "Enable");
  EXPECT_STREQ(accepted->longName, "ENABLE");
  // What may follow a command: IF, the line end, a further command.
  std::vector<std::string> after = {"IF", "<return>"};
  after.insert(after.end(), kCommands.begin(), kCommands.end());
  after.push_back("-<name>");
  EXPECT_EQ(Shown(), after);
  // After a comma only a command.
  ANAICD_EditorCheck("SAMPLE.E,");
  after[0] = "-IF";
  after[1] = "-<return>";
  EXPECT_EQ(Shown(), after);
  // The operands of SAMPLE where the text ends after the point.
  ANAICD_EditorCheck("SAMPLE.");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Enable", "OFF", "ON"}));
}

TEST_F(IcdKeysTest, ColonOperatorsAreLockedOutsideTheClassicRadix) {
  struct Case {
    std::uint8_t radix;
    std::vector<std::string> operand;       // where an operand is expected
    std::vector<std::string> afterOperand;  // the operators after one
  };
  const Case cases[] = {
      {16,
       {"!", "-&&", "-^^", "-||", "(", "-)", "-N:", "-:A:", "-:X:", "-:O:"},
       {"-!", "&&", "^^", "||", "-(", ")", "-N:", "-:A:", "-:X:", "-:O:"}},
      {0,
       {"!", "-&&", "-^^", "-||", "(", "-)", "N:", "-:A:", "-:X:", "-:O:"},
       {"-!", "&&", "^^", "||", "-(", ")", "-N:", ":A:", ":X:", ":O:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.radix));
    CBF_SetRadixMode(c.radix);
    EXPECT_EQ(ANAICD_EditorCheck("OUT.A IF !"), 1) << WIN_MessageHelpKey();
    EXPECT_EQ(Shown(), c.operand);
    EXPECT_EQ(ANAICD_EditorCheck("OUT.A IF BUSA "), 1) << WIN_MessageHelpKey();
    ASSERT_EQ(Shown(), (std::vector<std::string>{"operator", "<return>"}));
    EXPECT_EQ(Labels(CBF_ValueTable(CBF_TopLevel().table[0].value)), c.afterOperand);
  }
}

// The macro names on the softkeys: those that begin with "__" are refused
// outside the compiler's debug mode, the others offered; the short break
// names have no softkey.
TEST_F(IcdKeysTest, MacroSoftkeysOutsideTheDebugMode) {
  ANAICD_EditorCheck("OUT.A IF ");
  const CommandEntry* rows = ANAICD_MacroSoftkeys();
  ASSERT_NE(rows, nullptr);
  std::vector<std::string> offered, refused;
  for (int i = 0; rows[i].flags != 0; ++i)
    (rows[i].flags == 0x11 ? offered : refused).push_back(rows[i].shortName);
  EXPECT_EQ(offered, (std::vector<std::string>{"BUSA", "FALSE", "TRUE", "ALPHABREAK", "BETABREAK", "CHARLYBREAK",
                                               "DELTABREAK", "ECHOBREAK"}));
  EXPECT_EQ(refused.size(), 28u);
  EXPECT_EQ(refused.front(), "__ZEROCNT0");
}

// A text that ends inside a construct ends the pass without an error; an
// error before the end is shown.
TEST_F(IcdKeysTest, TheSoftkeyPassEndsWhereTheTextEnds) {
  for (const char* text : {"OUT.A IF ALPHA", "TRIGGER.", "EVENTCOUNTER C1 ", "ADDRESS AB 0x100 /", "OUT.A ; note",
                           "FLAGS F1\nFLAG.T", "L1: GOTO ", "OUT.A IF (AB &", "TIMECOUNTER T1 1.us--2.us\n",
                           "FLAGS F1,F2\nL1:\n FLAG.ON F1 F2 "}) {
    WIN_ClearMessageLine();
    EXPECT_EQ(ANAICD_EditorCheck(text), 1) << text << " " << WIN_MessageHelpKey();
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), "") << text;
  }
  WIN_ClearMessageLine();
  EXPECT_EQ(ANAICD_EditorCheck("OUT.A, BUS.X "), 0);
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "##ANAICD_CommandBus.2");
  EXPECT_EQ(ANAICD_EditorCheck("L1: X OUT.A\n"), 0);
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "##ANAICD_Mod_LocalsZ.1");
}
