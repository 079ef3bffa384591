// The trigger-program commands and the program editor's assistance, with
// the analyzer model of the loopback box emulator as the trace unit that
// takes the downloads: the table of what may follow where the typed text
// ends (with its locks by context), Analyzer.ReProgram of a file and of
// nothing, the empty program after an error, and the stored program
// compiled again on the planner's hook with the breakpoints left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "emu/emubreak.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "trace/methods/anahw.h"
#include "trace/trigger.h"
#include "trace/trigger/fana.h"
#include "trace/trigger/fanacmd.h"
#include "trace/trigger/fanaimage.h"
#include "trace/trigger/fanakeys.h"
#include "trace/trigger/fanapass2.h"

namespace {

class FanaCmdTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Qorn;
    }
    ANA_Hardware().hardwareAnalyzer = true;
    ANA_Hardware().triggerRevision = 4;
    FANA_InstallPass2();
    FANA_RegisterCommands();
    CBF_SetRadixMode(16);
  }
  int Images() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.triggerImages;
  }
  std::vector<std::uint8_t> Image() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.triggerImage;
  }
  std::string Path(const char* name) { return dir_.path() + "/" + name; }
  static int Run(const std::string& command) { return CBF_Execute(command.c_str()); }
  // Every word of level 0 is the preset word: the empty program.
  bool EmptyLevel0() {
    const std::vector<std::uint8_t> image = Image();
    if (image.size() < 0x4000 * 4) return false;
    for (std::size_t i = 0; i < 0x4000; ++i)
      if (LoadU32LE(image.data() + 4 * i) != kFanaPresetWord) return false;
    return true;
  }
};

// What the softkeys show where the text ends: the label of each row and
// whether it is locked ("-" in front).
std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  const CommandEntry* table = CBF_TopLevel().table;
  for (int i = 0; table && table[i].flags != 0; ++i) {
    if (table[i].flags & kCmdHidden) continue;
    std::string label = table[i].label ? table[i].label : "";
    while (!label.empty() && label.front() == ' ') label.erase(label.begin());
    while (!label.empty() && label.back() == ' ') label.pop_back();
    keys.push_back(((table[i].flags & kCmdLocked) ? "-" : "") + label);
  }
  return keys;
}

const std::vector<std::string> kCommandKeys = {"BREAK", "Bus.", "CONTinue", "Counter.", "GOTO",
                                               "Mark.", "Out.", "Sample.", "Trigger."};
std::vector<std::string> AfterCommand(const char* ifKey, const char* returnKey, const char* nameKey) {
  std::vector<std::string> keys = {ifKey, returnKey, nameKey};
  keys.insert(keys.end(), kCommandKeys.begin(), kCommandKeys.end());
  return keys;
}

TEST_F(FanaCmdTest, TheTypedLineEndsAtTheTableOfWhatMayFollow) {
  struct Case {
    const char* text;
    std::vector<std::string> keys;
    std::size_t start;  // where the table begins in the text
  };
  const std::vector<Case> cases = {
      {"", {"decl", "glob inst", "loc instr"}, 0},
      // After a comma only a command; without it IF and the line end too.
      {" TRIGGER.A,", AfterCommand("-IF", "-<return>", "-<name>"), 11},
      {" TRIGGER.A ", AfterCommand("IF", "<return>", "-<name>"), 11},
      {" SAMPLE, MARK.B ", AfterCommand("IF", "<return>", "-<name>"), 16},
      // A counter name may be followed by a further one.
      {" COUNTER C1 ", AfterCommand("IF", "<return>", "<name>"), 12},
      {" TRIGGER.", {"FSTOP", "Pulse", "PULSEHIGH", "TETRIG", "TRCNT"}, 9},
      // An unfinished word: the table where it began, for its completion.
      {" TRIGGER.PUL", {"FSTOP", "Pulse", "PULSEHIGH", "TETRIG", "TRCNT"}, 9},
      {" SAMPLE, TRIG", AfterCommand("-IF", "-<return>", "-<name>"), 9},
      {" TRIGGER.A", {"FSTOP", "Pulse", "PULSEHIGH", "TETRIG", "TRCNT"}, 9},
      {"L1: ", kCommandKeys, 4},
      {" GOTO ", {"<name:>", "START:"}, 6},
      {"DATA.", {"B", "W", "B0", "B1", "B2", "B3", "W0", "W1", "W2", "T0", "T1", "L0"}, 5},
      {"ADDRESS ", {"AlphaBreak", "BetaBreak", "CharlyBreak", "DeltaBreak", "EchoBreak", "ReadBreak", "SpotBreak",
                    "WriteBreak"}, 8},
      {"EVCNT E1 ", {"<integer>", "<range>", "<return>"}, 9},
      {" SAMPLE IF ", {"<usrdefined>", "cpuspec", "general", "operator"}, 11},
      // Outside the Classic radix the letter operators are locked.
      {" SAMPLE IF EXTA ", {"-!", "-(", "-N:", "&&", "^^", "||", ")", "-:A:", "-:X:", "-:O:", "<return>"}, 16},
      {" SAMPLE ; a note", {"comment", "<return>"}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WIN_ClearMessageLine();
    EXPECT_EQ(FANA_EditorCheck(c.text), 1) << WIN_MessageHelpKey();
    EXPECT_EQ(Keys(), c.keys);
    EXPECT_EQ(CBF_TopLevel().start, c.start);
  }
  // The letter operators of the Classic radix.
  CBF_SetRadixMode(0);
  FANA_EditorCheck(" SAMPLE IF EXTA ");
  EXPECT_EQ(Keys(), (std::vector<std::string>{"-!", "-(", "-N:", "&&", "^^", "||", ")", ":A:", ":X:", ":O:",
                                              "<return>"}));
  // The generated table of the predefined names shows those with a label.
  FANA_EditorCheck(" SAMPLE IF ");
  const CommandEntry* general = CBF_ValueTable(CBF_TopLevel().table[2].value);
  std::vector<std::string> shown;
  for (int i = 0; general[i].flags != 0; ++i)
    if (!(general[i].flags & kCmdHidden)) shown.push_back(general[i].label);
  EXPECT_EQ(shown, (std::vector<std::string>{"AlphaBreak", "BetaBreak", "BUSA", "BUSB", "BUSC", "BUSD", "CharlyBreak",
                                             "EXTA", "EXTB", "FALSE", "ReadBreak", "TRUE", "WriteBreak"}));
}

// The level that the editor's pass left for the word at an offset of the
// typed text, the first one there (a fetcher called for what follows may
// push its own); null when there is none.
const ParseLevel* PostedAt(std::size_t start) {
  for (int i = 1; i <= CBF_ParseDepth(); ++i) {
    const ParseLevel& level = CBF_ParseLevelAt(i);
    if (level.accepted && level.start == start) return &level;
  }
  return nullptr;
}

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST_F(FanaCmdTest, EveryWordTypedIsPostedWithItsRowAndWhereItEnds) {
  struct Case {
    const char* text;
    const char* word;  // its first occurrence in the text
    const char* label;  // of the row posted for it
    const char* help;   // the row's help key ("" none)
    std::size_t end;    // where its level ends
    int radix = 16;
  };
  const std::vector<Case> cases = {
      // Declarations: the short keywords post the declaration's row; a
      // value ends behind it, an event name on its last character.
      {"ADDR AB 0x100,0x200 ", "ADDR", "ADDRESS", "__A_PROG__ADDRESS", 4},
      {"ADDR AB 0x100,0x200 ", "AB", "AlphaBreak", "__A_PROG__ADDRESS", 6},
      {"ADDR AB 0x100,0x200 ", "0x100", "<address>", "__A_PROG__ADDRESS", 13},
      {"ADDR AB 0x100,0x200 ", ",", ",", "", 14},
      {"ADDR AB 0x100,0x200 ", "0x200", "<address>", "__A_PROG__ADDRESS", 19},
      {"EVENT E1 10 ", "EVENT", "EVentCouNTer", "__A_PROG__EVENTCOUNTER", 5},
      {"EVENT E1 10 ", "E1", "<name>", "", 7},
      {"EVENT E1 10 ", "10", "<integer>", "__A_PROG__EVENTCOUNTER", 11},
      {"TIME TC1 1.us ", "TIME", "TImeCouNTer", "__A_PROG__TIMECOUNTER", 4},
      {"TIME TC1 1.us ", "1.us", "<time>", "__A_PROG__TIMECOUNTER", 13},
      {"DATA.W D1 0x12 ", "DATA", "DATA", "__A_PROG__DATA", 4},
      {"DATA.W D1 0x12 ", "W", "W", "__A_PROG__DATA", 6},
      {"DATA.W D1 0x12 ", "0x12", "<data>", "__A_PROG__DATA", 14},
      // The short command keywords post the command's row.
      {" B.A ", "B", "Bus.", "__A_PROG__B", 2},
      {" B.A ", "A", "A", "", 4},
      {" C.R C1 ", "C", "Counter.", "__A_PROG__C", 2},
      {" C.R C1 ", "R", "Restart", "__A_PROG__C", 4},
      {" C.R C1 ", "C1", "<name>", "", 6},
      {" S.E ", "S", "Sample.", "__A_PROG__S", 2},
      {" S.E ", "E", "Enable", "", 4},
      {" T.P ", "T", "Trigger.", "__A_PROG__T", 2},
      {" T.P ", "P", "Pulse", "__A_PROG__T", 4},
      {" MARK.A, BREAK.PROGRAM OUT.A CONT ", "MARK", "Mark.", "__A_PROG__M", 5},
      {" MARK.A, BREAK.PROGRAM OUT.A CONT ", ",", ",", "", 9},
      {" MARK.A, BREAK.PROGRAM OUT.A CONT ", "BREAK", "BREAK", "__A_PROG__BREAK", 14},
      {" MARK.A, BREAK.PROGRAM OUT.A CONT ", "PROGRAM", "PROGRAM", "__A_PROG__BREAK", 22},
      {" MARK.A, BREAK.PROGRAM OUT.A CONT ", " ", "<blank>", "", 1},
      {" MARK.A, BREAK.PROGRAM OUT.A CONT ", "OUT", "Out.", "__A_PROG__O", 26},
      {" MARK.A, BREAK.PROGRAM OUT.A CONT ", "CONT", "CONTinue", "__A_PROG__CONT", 33},
      // Labels: the name, its colon and a jump target.
      {"L1: GOTO START ", "L1", "<name:>", "__A_PROG_Label", 1},
      {"L1: GOTO START ", ":", "label", "__A_PROG_Label", 3},
      {"L1: GOTO START ", "GOTO", "GOTO", "__A_PROG__GOTO", 8},
      {"L1: GOTO START ", "START", "START:", "__A_PROG_Label", 14},
      // Conditions: operators, event names, user names and predefined
      // names end on their last character.
      {" TRIGGER.FSTOP IF (AB&&!X1)||TRUE", "IF", "IF", "+State_Analyzer", 17},
      {" TRIGGER.FSTOP IF (AB&&!X1)||TRUE", "(", "(", "__A_PROG_Conditions", 18},
      {" TRIGGER.FSTOP IF (AB&&!X1)||TRUE", "AB", "AlphaBreak", "__A_PROG__ADDRESS", 20},
      {" TRIGGER.FSTOP IF (AB&&!X1)||TRUE", "&&", "&&", "__A_PROG_Conditions", 22},
      {" TRIGGER.FSTOP IF (AB&&!X1)||TRUE", "!", "!", "__A_PROG_Conditions", 23},
      {" TRIGGER.FSTOP IF (AB&&!X1)||TRUE", "X1", "<usrdefined>", "", 25},
      {" TRIGGER.FSTOP IF (AB&&!X1)||TRUE", ")", ")", "__A_PROG_Conditions", 26},
      {" TRIGGER.FSTOP IF (AB&&!X1)||TRUE", "||", "||", "__A_PROG_Conditions", 28},
      {" TRIGGER.FSTOP IF (AB&&!X1)||TRUE", "TRUE", "TRUE", "", 32},
      // The letter forms of the Classic radix post their own rows.
      {" SAMPLE IF N:AB:A:BB ", "N:", "N:", "__A_PROG_Conditions", 12, 0},
      {" SAMPLE IF N:AB:A:BB ", ":A:", ":A:", "__A_PROG_Conditions", 17, 0},
      // A comment start and the "/" of options post the "/" row.
      {" SAMPLE ; a note", ";", "/", "", 9},
      {"ADDRESS AB 0x100 /", "/", "/", "", 18},
      {" SAMPLE // a note", "/", "/", "", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + c.word);
    CBF_SetRadixMode(c.radix);
    WIN_ClearMessageLine();
    ASSERT_EQ(FANA_EditorCheck(c.text), 1) << WIN_MessageHelpKey();
    const std::size_t at = std::string(c.text).find(c.word);
    ASSERT_NE(at, std::string::npos);
    const ParseLevel* level = PostedAt(at);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(Trimmed(level->accepted->label), c.label);
    EXPECT_EQ(std::string(level->accepted->helpKey ? level->accepted->helpKey : ""), c.help);
    EXPECT_EQ(level->end, static_cast<int>(c.end));
  }
}

// What a softkey puts into the line: a word of a condition without a
// blank (a blank would end the condition), other words with what follows
// them.
TEST_F(FanaCmdTest, TheWordsOfAConditionArePutWithoutABlank) {
  struct Case {
    const char* text;
    const char* label;
    const char* word;
  };
  const std::vector<Case> cases = {
      {" SAMPLE IF AB", "&&", "&&"},   {" SAMPLE IF AB", ")", ")"},         {" SAMPLE IF ", "(", "("},
      {" SAMPLE IF ", "TRUE", "TRUE"}, {" SAMPLE IF ", "AlphaBreak", "ALPHABREAK"},
      {" SAMPLE ", "IF", "IF "},       {" SAMPLE ", "Trigger.", "TRIGGER."}, {" TRIGGER.", "Pulse", "PULSE "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.label);
    FANA_EditorCheck(c.text);
    // The row of the label in the table shown or in one of its folders.
    const CommandEntry* found = nullptr;
    std::vector<const CommandEntry*> tables = {CBF_TopLevel().table};
    for (std::size_t t = 0; t < tables.size() && !found; ++t) {
      for (const CommandEntry* row = tables[t]; row->flags != 0 && !found; ++row) {
        if (CBF_Kind(*row) == kCmdNested && row->value) tables.push_back(CBF_ValueTable(row->value));
        if (Trimmed(row->label) == c.label) found = row;
      }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(CBF_SoftkeyWord(*found), c.word);
  }
}

TEST_F(FanaCmdTest, APredefinedNameTypedPostsItsRowOfTheGeneratedTable) {
  ASSERT_EQ(FANA_EditorCheck(" SAMPLE IF TRUE"), 1);
  const ParseLevel* level = PostedAt(11);
  ASSERT_NE(level, nullptr);
  const CommandEntry* posted = level->accepted;
  EXPECT_EQ(level->end, 14);
  // The row is the generated table's, the one its softkey shows.
  FANA_EditorCheck(" SAMPLE IF ");
  const CommandEntry* general = CBF_ValueTable(CBF_TopLevel().table[2].value);
  const CommandEntry* shown = nullptr;
  for (int i = 0; general[i].flags != 0; ++i)
    if (std::strcmp(general[i].shortName, "TRUE") == 0) shown = &general[i];
  EXPECT_EQ(posted, shown);
}

TEST_F(FanaCmdTest, PostsWithoutARowAreInternalErrors) {
  // A predefined name beyond those of the generated table is a good word
  // without a row: no error while it is typed, and the compiler takes it.
  WIN_ClearMessageLine();
  FANA_EditorCheck(" SAMPLE IF _ST0");
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "") << WIN_MessageArg(0);
  EXPECT_EQ(CBF_TopLevel().accepted, nullptr);
  // A keyword that no table offers.
  WIN_ClearMessageLine();
  EXPECT_EQ(CBF_TryCall([](void*) { FANA_EntryPost(fana::kHard); }, nullptr), 0);
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "##FANA_Intern_Error");
  EXPECT_EQ(std::string(WIN_MessageArg(0)), "##FANA_EntryPost.i6");
}

TEST_F(FanaCmdTest, AnErrorWhileTypingIsShownAtItsPlace) {
  WIN_ClearMessageLine();
  EXPECT_EQ(FANA_EditorCheck(" SAMPLE, BUS.X "), 0);
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "##FANA_CommandBus.4");
  EXPECT_EQ(FANA_ErrorLine(), 1);
  EXPECT_EQ(FANA_ErrorColumn(), 14);
}

TEST_F(FanaCmdTest, ReProgramCompilesAFileAndAnErrorLeavesTheEmptyProgram) {
  WriteFile(Path("good.ts"), " SAMPLE\n");
  WriteFile(Path("bad.ts"), " SAMPLE\n GOTO NOWHERE\n");
  const int before = Images();
  ASSERT_EQ(Run("Analyzer.ReProgram " + Path("good.ts")), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(Images(), before + 1);
  EXPECT_FALSE(EmptyLevel0());
  EXPECT_NE(ANA_TriggerProgramInfo().fileName.find("good.ts"), std::string::npos);
  EXPECT_EQ(FANA_StoredText(), " SAMPLE\n");
  // The error, then the empty program and no file name.
  WIN_ClearMessageLine();
  Run("Analyzer.ReProgram " + Path("bad.ts"));
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#FANA_2P1.1") << WIN_MessageHelpKey();
  EXPECT_EQ(Images(), before + 2);
  EXPECT_TRUE(EmptyLevel0());
  EXPECT_EQ(ANA_TriggerProgramInfo().fileName, "");
  // Without a file: the empty program.
  ASSERT_EQ(Run("Analyzer.ReProgram " + Path("good.ts")), 1);
  ASSERT_EQ(Run("Analyzer.ReProgram"), 1) << WIN_MessageHelpKey();
  EXPECT_TRUE(EmptyLevel0());
  EXPECT_EQ(ANA_TriggerProgramInfo().fileName, "");
}

// The planner's hook compiles the stored program again: downloaded once
// more, the breakpoints of its ADDRESS declarations as they are (one
// deleted since stays deleted).
TEST_F(FanaCmdTest, ThePlannersHookCompilesTheStoredProgramAgain) {
  WriteFile(Path("addr.ts"), "ADDRESS AB 0x1000 0x2000\n SAMPLE IF AB\n");
  ASSERT_EQ(Run("Analyzer.ReProgram " + Path("addr.ts")), 1) << WIN_MessageHelpKey();
  ASSERT_EQ(CBF_Execute("Break.Delete 0x1000"), 1);
  const int images = Images();
  const int rebuilds = ANA_TriggerRebuildCount();
  ANA_RebuildTriggerProgram();
  EXPECT_EQ(ANA_TriggerRebuildCount(), rebuilds + 1);
  EXPECT_EQ(Images(), images + 1);
  std::vector<std::uint32_t> addresses;
  for (const BreakpointEntry& e : EMU_Breakpoints())
    if (e.state != 0) addresses.push_back(e.start.offset);
  EXPECT_EQ(addresses, std::vector<std::uint32_t>{0x2000});
  EXPECT_NE(ANA_TriggerProgramInfo().fileName.find("addr.ts"), std::string::npos);
}

}  // namespace
