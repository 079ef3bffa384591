// The entry points of the ICD trigger compiler with the analyzer model of
// the loopback box emulator: with bit 15 of the system mode flags the
// Analyzer commands reach the ICD compiler (and the trace analyzer's
// downloads stay untouched), a program with an error leaves the default
// program and no file name, and the dead-time commands and the reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "core/toolsvc.h"
#include "core/ui.h"
#include "emu/emumsg.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "trace/methods/anahw.h"
#include "trace/trigger.h"
#include "trace/trigger/fanacmd.h"
#include "trace/trigger/icd.h"
#include "trace/trigger/icdcmd.h"
#include "trace/trigger/icdkeys.h"
#include "tools/edit.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class IcdCmdTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
    }
    FANA_RegisterCommands();
    CBF_SetRadixMode(16);
    IcdMode(true);
  }
  static void IcdMode(bool on) {
    const std::uint32_t flags = EMU_ModeFlags();
    EMU_SelectMessageEntry(on ? flags | 0x8000u : flags & ~0x8000u);
  }
  int Memories() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.icdTriggerMemories;
  }
  int TraceImages() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.triggerImages + box_.analyzer.trace.triggerChunks;
  }
  std::uint64_t Word(int level, int input) {
    auto lock = box_.Lock();
    const Bytes& m = box_.analyzer.trace.icdTriggerMemory;
    const std::size_t at = 8 * static_cast<std::size_t>(level * 128 + input);
    if (m.size() < at + 8) return ~0ull;
    return LoadU32LE(m.data() + at) | std::uint64_t{LoadU32LE(m.data() + at + 4)} << 32;
  }
  std::uint8_t SubCode() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.icdSubCode;
  }
  // The default program: SAMPLE.ENABLE in every word of level 0, sent with
  // the download sub-code 1.
  bool DefaultProgram() {
    for (int a = 0; a < 128; ++a)
      if (Word(0, a) != 0x1000 || Word(1, a) != 0) return false;
    return SubCode() == 1;
  }
  std::string Path(const char* name) { return dir_.path() + "/" + name; }
  static int Run(const std::string& command) {
    WIN_ClearMessageLine();
    return CBF_Execute(command.c_str());
  }
  static std::string Key() { return std::string(WIN_MessageHelpKey()); }
  // Feeds the words as the display sends them and dispatches them as the
  // main loop does.
  static void Dispatch(const std::vector<std::uint16_t>& words) {
    Feed(words);
    for (int guard = 0; guard < 100 && !SYS_InputQueueEmpty(); ++guard) {
      SYS_NextInputWord();
      WIN_DispatchUiEvent();
    }
  }
};

}  // namespace

TEST_F(IcdCmdTest, ReProgramCompilesAFileAndAnErrorLeavesTheDefaultProgram) {
  WriteFile(Path("good.ts"), "OUT.A\n");
  WriteFile(Path("bad.ts"), "OUT.A\nGOTO NOWHERE\n");
  const int memories = Memories();
  const int traceImages = TraceImages();
  ASSERT_EQ(Run("Analyzer.ReProgram " + Path("good.ts")), 1) << Key();
  EXPECT_EQ(Memories(), memories + 1);
  EXPECT_EQ(Word(0, 5), 0x1000u | (1u << 22));
  EXPECT_EQ(SubCode(), 0);
  EXPECT_NE(ANA_TriggerProgramInfo().fileName.find("good.ts"), std::string::npos);
  // The error, then the default program and no file name.
  Run("Analyzer.ReProgram " + Path("bad.ts"));
  EXPECT_EQ(Key(), "#ANAICD_2P1.1");
  EXPECT_TRUE(DefaultProgram());
  EXPECT_EQ(ANA_TriggerProgramInfo().fileName, "");
  // Without a file and an editor: the default program.
  ASSERT_EQ(Run("Analyzer.ReProgram " + Path("good.ts")), 1) << Key();
  ASSERT_EQ(Run("Analyzer.ReProgram"), 1) << Key();
  EXPECT_TRUE(DefaultProgram());
  // The trace analyzer's compiler was never reached.
  EXPECT_EQ(TraceImages(), traceImages);
  // Without the mode bit it is.
  IcdMode(false);
  const int icd = Memories();
  Run("Analyzer.ReProgram " + Path("good.ts"));
  EXPECT_EQ(Memories(), icd);
}

TEST_F(IcdCmdTest, DeadTimesTakeEffectAtTheNextCompileAndTheResetRestoresThem) {
  WriteFile(Path("levels.ts"), "START:\nGOTO L1\nL1:\nOUT.A\n");
  EXPECT_EQ(Run("Analyzer.SET_DT_LV 17."), 0);
  EXPECT_EQ(Key(), "##COMEMU_ANAICD_Set_Deadtimes_Parse.1");
  EXPECT_EQ(ANAICD_DeadTimes().lv, 1);
  ASSERT_EQ(Run("Analyzer.SET_DT_LV 16."), 1) << Key();
  ASSERT_EQ(Run("Analyzer.ReProgram " + Path("levels.ts")), 1) << Key();
  // The level change of level 0 carries sixteen one-bits from bit 48.
  EXPECT_EQ(Word(0, 0), 0x1000u | (1ull << 26) | (1ull << 15) | (0xFFFFull << 48));
  ASSERT_EQ(Run("Analyzer.SET_DT_MUXLV 3."), 1) << Key();
  EXPECT_EQ(ANAICD_DeadTimes().muxlv, 3);
  ASSERT_EQ(Run("Analyzer.RESet"), 1) << Key();
  EXPECT_EQ(ANAICD_DeadTimes().lv, 1);
  EXPECT_EQ(ANAICD_DeadTimes().muxlv, 10);
  EXPECT_EQ(ANAICD_DeadTimes().cr, 2);
  EXPECT_EQ(ANAICD_DeadTimes().f, 2);
  EXPECT_TRUE(DefaultProgram());
  EXPECT_EQ(ANA_TriggerProgramInfo().fileName, "");
  ASSERT_EQ(Run("Analyzer.SET_DT_CR 5."), 1) << Key();
  ASSERT_EQ(Run("Analyzer.SET_DT_DEFAULTS"), 1) << Key();
  EXPECT_EQ(ANAICD_DeadTimes().cr, 2);
}

// The displays read the ICD program through the one accessor while the
// mode bit is set.
TEST_F(IcdCmdTest, TheDisplaysReadTheIcdProgram) {
  WriteFile(Path("counters.ts"), "TIMECOUNTER T1 1.us\nSTART:\nCOUNTER T1\nOUT.A IF T1\n");
  ASSERT_EQ(Run("Analyzer.ReProgram " + Path("counters.ts")), 1) << Key();
  const TriggerProgramInfo& info = ANA_TriggerProgramInfo();
  EXPECT_TRUE(info.known);
  EXPECT_STREQ(info.counters[0].name, "T1");
  EXPECT_EQ(info.counters[0].kind, 375);
  EXPECT_STREQ(info.levelNames[0], "START");
  EXPECT_NE(info.fileName.find("counters.ts"), std::string::npos);
}

// A compile while the analyzer is armed ends with it armed again; while it
// is off it stays off.
TEST_F(IcdCmdTest, ACompileLeavesTheAnalyzerArmedOrOffAsItWas) {
  WriteFile(Path("good.ts"), "OUT.A\n");
  ANA_Hardware().present = true;
  ASSERT_EQ(Run("Analyzer.Arm"), 1) << Key();
  ASSERT_EQ(ANA_StateValue(), 1);
  ASSERT_EQ(Run("Analyzer.ReProgram " + Path("good.ts")), 1) << Key();
  EXPECT_EQ(ANA_StateValue(), 1);
  ASSERT_EQ(Run("Analyzer.OFF"), 1) << Key();
  ASSERT_EQ(ANA_StateValue(), 0);
  ASSERT_EQ(Run("Analyzer.ReProgram " + Path("good.ts")), 1) << Key();
  EXPECT_EQ(ANA_StateValue(), 0);
}

// Analyzer.Program opens the ICD program editor; Analyzer.ReProgram
// without a file compiles its text, and the editor's compile an error
// there leaves the default program.
TEST_F(IcdCmdTest, ProgramOpensTheIcdEditorWhoseTextIsCompiled) {
  ASSERT_EQ(Run("Analyzer.Program"), 1) << Key();
  WindowRecord* window = WIN_Current();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(EDIT_WindowKind(window), &ANAICD_EditorKind());
  EDIT_SetText(*window, "OUT.B\n");
  ASSERT_EQ(Run("Analyzer.ReProgram"), 1) << Key();
  EXPECT_EQ(Word(0, 0), 0x1000u | (1u << 23));
  EXPECT_EQ(SubCode(), 0);
  EDIT_SetText(*window, "OUT.B\nGOTO NOWHERE\n");
  WIN_ClearMessageLine();
  EXPECT_EQ(ANAICD_EditorKind().compile("kvn.ts"), 0);
  EXPECT_EQ(Key(), "#ANAICD_2P1.1");
  EXPECT_TRUE(DefaultProgram());
}

namespace {

std::vector<const CommandEntry*> g_helped;
int HelpForRow(const CommandEntry* row, const char*) {
  g_helped.push_back(row);
  return 1;
}

// The lines handed to the editor as typed (the display's line follows),
// each checked by the editor as before.
std::vector<std::pair<std::string, int>> g_typed;
int (*g_editTypedLine)(WindowRecord&, const std::string&, int) = nullptr;
int EditTypedLine(WindowRecord& w, const std::string& line, int column) {
  g_typed.emplace_back(line, column);
  return g_editTypedLine(w, line, column);
}

// The line of an editor as the display reports it typed, the cursor at a
// column.
std::vector<std::uint16_t> Typed(const WindowRecord& w, const std::string& line, int column) {
  std::vector<std::uint16_t> words{0x6211, static_cast<std::uint16_t>(w.number),
                                   static_cast<std::uint16_t>(line.size()), static_cast<std::uint16_t>(column),
                                   0x8000};
  for (std::size_t i = 0; i < line.size(); i += 2) {
    std::uint16_t word = static_cast<unsigned char>(line[i]);
    if (i + 1 < line.size()) word |= static_cast<std::uint16_t>(static_cast<unsigned char>(line[i + 1]) << 8);
    words.push_back(word);
  }
  return words;
}

}  // namespace

// In the ICD program editor a softkey pressed puts its word in place of
// the word begun at the cursor, and the help key gives the topic of the
// last word before the cursor that has one.
TEST_F(IcdCmdTest, TheEditorsSoftkeysReplaceTheWordAtTheCursorAndF1HelpsOnTheWordBefore) {
  ASSERT_EQ(Run("Analyzer.Program"), 1) << Key();
  WindowRecord* window = WIN_Current();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(EDIT_WindowKind(window), &ANAICD_EditorKind());
  ASSERT_NE(window->defineFlags & kDefLineCheck, 0u);
  // The services come back however the test ends.
  struct Restore {
    ToolServices saved = TOOL_Services();
    ~Restore() { TOOL_RegisterServices(saved); }
  } restore;
  const ToolServices& saved = restore.saved;
  ToolServices services = saved;
  services.helpForCommandEntry = &HelpForRow;
  g_editTypedLine = saved.editTypedLine;
  services.editTypedLine = &EditTypedLine;
  TOOL_RegisterServices(services);
  g_helped.clear();

  // The help of what stands before the cursor: after "OUT.B IF AB&&" the
  // operator, after "OUT.B" the operand of OUT, after "COUNTER.R C1" the
  // operation (the name has no topic).
  struct Case {
    const char* line;
    const char* help;
  };
  for (const Case& c : {Case{" OUT.B IF AB&&", "__A_PROG_Conditions"}, Case{" OUT.B", "__A_PROG__O"},
                        Case{" COUNTER.R C1 ", "__A_PROG__C"}, Case{"ADDRESS AB ", "__A_PROG__ADDRESS"},
                        Case{"L1: ", "__A_PROG_Startlevel"}}) {
    SCOPED_TRACE(c.line);
    g_helped.clear();
    Dispatch(Typed(*window, c.line, static_cast<int>(std::string(c.line).size())));
    Dispatch({0x6214});
    ASSERT_EQ(g_helped.size(), 1u);
    ASSERT_NE(g_helped[0], nullptr);
    EXPECT_EQ(std::string(g_helped[0]->helpKey), c.help);
  }

  // The cursor behind the "E" of SAMPLE: the first softkey (Enable) puts
  // ENABLE in place of it, the cursor behind it; the rest of the line
  // stays.  The editor checks the new line: what may follow a command.
  Dispatch(Typed(*window, " SAMPLE.E, OUT.A", 9));
  g_typed.clear();
  Dispatch({0x6202, 0, 0, 256});
  ASSERT_EQ(g_typed.size(), 1u);
  EXPECT_EQ(g_typed[0], (std::pair<std::string, int>{" SAMPLE.ENABLE , OUT.A", 15}));
  EXPECT_EQ(CBF_TopLevel().table, ANAICD_SoftkeyTable(IcdKeys::AfterCommand));
  EXPECT_EQ(CBF_TopLevel().start, 15u);
}
