// The entry points of the ICD trigger compiler with the analyzer model of
// the loopback box emulator: with bit 15 of the system mode flags the
// Analyzer commands reach the ICD compiler (and the trace analyzer's
// downloads stay untouched), a program with an error leaves the default
// program and no file name, and the dead-time commands and the reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "emu/emumsg.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "trace/methods/anahw.h"
#include "trace/trigger.h"
#include "trace/trigger/fanacmd.h"
#include "trace/trigger/icd.h"
#include "trace/trigger/icdcmd.h"
#include "tools/edit.h"
#include "window/win.h"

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
