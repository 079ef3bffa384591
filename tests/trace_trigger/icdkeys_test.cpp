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

// The level that the softkey pass left for the word at an offset of the
// typed text, the first one there (the option parser may push its own
// above it); null when there is none.
const ParseLevel* PostedAt(std::size_t start) {
  for (int i = 1; i <= CBF_ParseDepth(); ++i) {
    const ParseLevel& level = CBF_ParseLevelAt(i);
    if (level.accepted && level.start == start) return &level;
  }
  return nullptr;
}

}  // namespace

TEST_F(IcdKeysTest, TypingSampleEPostsTheEnableEntry) {
  EXPECT_EQ(ANAICD_EditorCheck("SAMPLE.E "), 1) << WIN_MessageHelpKey();
  const ParseLevel* level = PostedAt(7);
  ASSERT_NE(level, nullptr);
  const CommandEntry* accepted = level->accepted;
  // On a level of its own that holds the operands of SAMPLE.
  EXPECT_EQ(level->table, ANAICD_SoftkeyTable(IcdKeys::SampleOperands));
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

// Every word the softkey pass reads has a level of its own: from where the
// word begins to behind it, or to its last character for the operators,
// ".", "/", a blank, a break name, a program name and a macro name; its
// entry row is accepted there (the short command keywords post the rows of
// their full keywords).
TEST_F(IcdKeysTest, EveryWordTypedIsPostedWithItsEntryAndWhereItEnds) {
  struct Case {
    const char* text;
    std::size_t at;     // where the word begins
    const char* label;  // of the entry posted for it
    const char* help;   // the entry's help key ("" none)
    std::size_t end;    // where its level ends
    std::uint8_t radix = 16;
  };
  const std::vector<Case> cases = {
      // Declarations: the short keywords post the full ones; a value ends
      // behind it, a blank and a break name on their last character.
      {"ADDR AB 0x100,0x200 /", 0, "ADDRESS", "__A_PROG__ADDRESS", 4},
      {"ADDR AB 0x100,0x200 /", 4, "<space>", "", 4},
      {"ADDR AB 0x100,0x200 /", 5, "AlphaBreak", "__A_PROG__ADDRESS", 6},
      {"ADDR AB 0x100,0x200 /", 8, "<address>", "__A_PROG__ADDRESS", 13},
      {"ADDR AB 0x100,0x200 /", 13, "<komma>", "", 14},
      {"ADDR AB 0x100,0x200 /", 14, "<address>", "__A_PROG__ADDRESS", 19},
      // The "/" of the options, not the blank before it.
      {"ADDR AB 0x100,0x200 /", 20, "/", "", 20},
      {"EVENT C1 10 ", 0, "EVENTCOUNTER", "__A_PROG__EVENTCOUNTER", 5},
      {"EVENT C1 10 ", 6, "<name>", "", 7},
      {"EVENT C1 10 ", 9, "<event>", "__A_PROG__EVENTCOUNTER", 11},
      {"TIME T1 1.us ", 0, "TIMECOUNTER", "__A_PROG__TIMECOUNTER", 4},
      {"TIME T1 1.us ", 8, "<time>", "__A_PROG__TIMECOUNTER", 12},
      {"FLAGS F1,F2 ", 0, "FLAGS", "__A_PROG__FLAGS", 5},
      {"FLAGS F1,F2 ", 8, "<komma>", "", 9},
      {"FLAGS F1,F2 ", 9, "<name>", "", 10},
      // A declaration on a later line.
      {"TIME T1 1.us\nFLAGS F1\n", 13, "FLAGS", "__A_PROG__FLAGS", 18},
      // Commands and their operands.
      {"SAMPLE.E ", 0, "Sample", "__A_PROG__S", 6},
      {"SAMPLE.E ", 6, ".", "", 6},
      {"SAMPLE.E ", 7, "Enable", "", 8},
      {"SAMPLE.E ", 8, "<space>", "", 8},
      {" S.ON ", 1, "Sample", "__A_PROG__S", 2},
      {" S.ON ", 3, "ON", "", 5},
      {" B.A ", 1, "Bus", "__A_PROG__B", 2},
      {" B.A ", 3, "A", "", 4},
      {" O.C ", 1, "OUT", "__A_PROG__O", 2},
      {" O.C ", 3, "C", "__A_PROG__O", 4},
      {" M.B ", 1, "Mark", "__A_PROG__M", 2},
      {" T.P ", 1, "Trigger", "__A_PROG__T", 2},
      {" T.P ", 3, "Pulse", "__A_PROG__TRIG", 4},
      {" TRIGGER.TORVIX ", 9, "TORVIX", "__A_PROG__TRIG", 15},
      {" BREAK.PROGRAM ", 1, "BREAK", "__A_PROG__BREAK", 6},
      {" BREAK.PROGRAM ", 7, "PROGRAM", "__A_PROG__BREAK", 14},
      // The comma with the blanks the scanner reads with it.
      {" BREAK.TRACE, CONT ", 12, "<komma>", "", 14},
      {" BREAK.TRACE, CONT ", 14, "CONTinue", "__A_PROG__CONT", 18},
      {" F.T F1 F2 ", 1, "Flag", "__A_PROG__F", 2},
      {" F.T F1 F2 ", 3, "Toggle", "__A_PROG__F", 4},
      {" F.T F1 F2 ", 5, "<name>", "", 6},
      {" F.T F1 F2 ", 7, "<space>", "", 7},
      {" F.T F1 F2 ", 8, "<name>", "", 9},
      {" FLAG.TRUE F1 ", 6, "TRUE", "__A_PROG__F", 10},
      {" COUNT.R C1 ", 1, "Counter", "__A_PROG__C", 6},
      {" COUNT.R C1 ", 7, "Restart", "__A_PROG__C", 8},
      {" C.INCREMENT C1 ", 3, "Increment", "__A_PROG__C", 12},
      // Labels with their colon, and jump targets.
      {"START: GOTO L1 ", 0, "START", "__A_PROG_Startlevel", 6},
      {"L1: GOTO START ", 0, "START", "__A_PROG_Startlevel", 2},
      {"L1: GOTO START ", 4, "GOTO", "__A_PROG__GOTO", 8},
      {"L1: GOTO START ", 9, "START", "__A_PROG_Startlevel", 14},
      {"START: GOTO L1 ", 12, "START", "__A_PROG_Startlevel", 13},
      // Conditions: IF, where the condition begins, the operators, break,
      // program and macro names.
      {" OUT.A IF (AB&&!F1)||TRUE", 7, "IF", "+State_Analyzer", 9},
      {" OUT.A IF (AB&&!F1)||TRUE", 9, "<cond>", "+State_Analyzer", 10},
      {" OUT.A IF (AB&&!F1)||TRUE", 10, "(", "__A_PROG_Conditions", 10},
      {" OUT.A IF (AB&&!F1)||TRUE", 11, "AlphaBreak", "__A_PROG__ADDRESS", 12},
      {" OUT.A IF (AB&&!F1)||TRUE", 13, "&&", "__A_PROG_Conditions", 14},
      {" OUT.A IF (AB&&!F1)||TRUE", 15, "!", "__A_PROG_Conditions", 15},
      {" OUT.A IF (AB&&!F1)||TRUE", 16, "<name>", "", 17},
      {" OUT.A IF (AB&&!F1)||TRUE", 18, ")", "__A_PROG_Conditions", 18},
      {" OUT.A IF (AB&&!F1)||TRUE", 19, "||", "__A_PROG_Conditions", 20},
      {" OUT.A IF (AB&&!F1)||TRUE", 21, "TRUE", "", 24},
      {" OUT.A IF AB ^^ BUSA", 13, "^^", "__A_PROG_Conditions", 14},
      {" OUT.A IF AB ^^ BUSA", 16, "BUSA", "", 19},
      // The colon forms of the Classic radix.
      {" OUT.A IF N:AB:A:BB ", 10, "!", "__A_PROG_Conditions", 11, 0},
      {" OUT.A IF N:AB:A:BB ", 14, "&&", "__A_PROG_Conditions", 16, 0},
      // A comment start.
      {" OUT.A ; note", 7, "/", "", 7},
      {" OUT.A // note", 7, "/", "", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.at));
    CBF_SetRadixMode(c.radix);
    WIN_ClearMessageLine();
    ASSERT_EQ(ANAICD_EditorCheck(c.text), 1) << WIN_MessageHelpKey();
    const ParseLevel* level = PostedAt(c.at);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(std::string(level->accepted->label), c.label);
    EXPECT_EQ(std::string(level->accepted->helpKey ? level->accepted->helpKey : ""), c.help);
    EXPECT_EQ(level->end, static_cast<int>(c.end));
  }
}

// A macro name typed in a condition posts its row of the generated table
// (the one its softkey shows), on a level that holds the table offered
// where the name stands; nothing inside its expansion is posted.
TEST_F(IcdKeysTest, AMacroNameTypedPostsItsGeneratedRow) {
  ASSERT_EQ(ANAICD_EditorCheck("OUT.A IF TRUE "), 1) << WIN_MessageHelpKey();
  const ParseLevel* level = PostedAt(9);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->end, 12);
  EXPECT_EQ(level->table, ANAICD_SoftkeyTable(IcdKeys::Condition));
  const CommandEntry* rows = ANAICD_MacroSoftkeys();
  ASSERT_NE(rows, nullptr);
  const CommandEntry* shown = nullptr;
  for (int i = 0; rows[i].flags != 0; ++i)
    if (std::string(rows[i].shortName) == "TRUE") shown = &rows[i];
  EXPECT_EQ(level->accepted, shown);
  // The words of its expansion ("_ZEROCNT0||!_ZEROCNT0") have no levels:
  // the next one is the blank behind the name.
  for (int i = 1; i <= CBF_ParseDepth(); ++i)
    EXPECT_FALSE(CBF_ParseLevelAt(i).start > 9 && CBF_ParseLevelAt(i).start < 13) << CBF_ParseLevelAt(i).start;
}
