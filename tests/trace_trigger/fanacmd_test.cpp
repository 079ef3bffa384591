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
