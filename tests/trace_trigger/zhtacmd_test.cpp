// The commands of the timing-analyser compiler as the analyzer group gives
// them: dead times, lookups, the B-multiplexer routings of the integrator,
// and the script functions of the integrator that answer from the
// compiler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "tests/support/core_fixture.h"
#include "tests/trace_trigger/zhta_module.h"
#include "trace/trigger/zhta.h"

namespace {

using namespace zhta;

class ZhtaCmdTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartDebugger();
    CBF_SetRadixMode(16);
    ZhtaModuleReset();
  }
  void TearDown() override {
    ZhtaState& s = ZHTA_State();
    s.deadCR = 3;
    s.deadF = 4;
    s.deadLV = 2;
    s.deadMuxLV = 4;
    CoreTest::TearDown();
  }
  void ReadIntegrator() {
    hv_ = ZhtaIntegratorTable();
    ZHTA_HV_Reset(&hv_);
  }
  static int Run(const std::string& command) {
    WIN_ClearMessageLine();
    return CBF_Execute(command.c_str());
  }
  static std::string Key() { return std::string(WIN_MessageHelpKey()); }
  static std::string Line() {
    char text[300] = {};
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  // The value of a script-function call, or "error".
  static bool Evaluate(const std::string& expression) {
    static std::string text;
    text = expression;
    // Functions run only while a command is executed.
    const int mode = CBF_ExecutionMode();
    CBF_SetExecutionMode(kCbfExecute);
    WIN_ClearMessageLine();
    const bool ok = CBF_TryCall([](void*) { PAR_Evaluate(text.c_str(), 0); }, nullptr) != 0;
    CBF_SetExecutionMode(mode);
    return ok;
  }
  static std::int64_t Value(const std::string& expression) {
    if (!Evaluate(expression)) return -1000;
    return static_cast<std::int64_t>(PAR_Result().I());
  }
  static std::string Text(const std::string& expression) {
    if (!Evaluate(expression)) return "error " + std::string(WIN_MessageHelpKey());
    return PAR_Result().S();
  }
  HvExternalFunctionTable hv_{};
};

}  // namespace

TEST_F(ZhtaCmdTest, DeadTimesReachTheNextCompile) {
  ASSERT_EQ(Run("Analyzer.SET_ZHTA_DT_LV 16."), 1) << Key();
  EXPECT_EQ(ZHTA_State().deadLV, 16);
  EXPECT_NE(Run("Analyzer.SET_ZHTA_DT_LV 17."), 1);
  EXPECT_EQ(Key(), "##COMZHRN_ZHTA_Set_Deadtimes_Parse.1");
  EXPECT_EQ(ZHTA_State().deadLV, 16);
  // A jump to a level with the same multiplexers holds LV: all 16 bits.
  ZhExternalFunctionTable probe = ZhtaProbeTable();
  ZHTA_ZH_Reset(&probe);
  ASSERT_TRUE(ZHTA_CompileText(false, "L0: GOTO L1 IF BUSA\nL1: GOTO L0 IF BUSA\n", "d.tap")) << Key();
  const std::vector<std::uint8_t>& ram = ZhtaModule().ram;
  // Word 8 of level 0 (BUSA on multiplexer 0) changes the level; word 0 does not.
  EXPECT_EQ(ram[8 * 8 + 1] & 0x80, 0x80);
  EXPECT_EQ(ram[8 * 8 + 6], 0xFF);
  EXPECT_EQ(ram[8 * 8 + 7], 0xFF);
  EXPECT_EQ(ram[1], 0x30);
  EXPECT_EQ(ram[6], 0);
  // Dead time 0 leaves bytes 1, 6 and 7 of the word as they were.
  ASSERT_EQ(Run("Analyzer.SET_ZHTA_DT_LV 0."), 1) << Key();
  ASSERT_TRUE(ZHTA_CompileText(false, "L0: GOTO L1 IF BUSA\nL1: GOTO L0 IF BUSA\n", "d.tap")) << Key();
  EXPECT_EQ(ram[8 * 8 + 1], 0x30);
  EXPECT_EQ(ram[8 * 8 + 6], 0);
  EXPECT_EQ(ram[8 * 8 + 7], 0);
  // The defaults come back with the version shown.
  ASSERT_EQ(Run("Analyzer.SET_ZHTA_DT_DEFAULTS"), 1) << Key();
  EXPECT_EQ(ZHTA_State().deadCR, 3);
  EXPECT_EQ(ZHTA_State().deadF, 4);
  EXPECT_EQ(ZHTA_State().deadLV, 2);
  EXPECT_EQ(ZHTA_State().deadMuxLV, 4);
}

TEST_F(ZhtaCmdTest, LookupsBeforeAndAfterTheIntegratorTableWasRead) {
  EXPECT_EQ(Value("I.FIND.HV_CHANNEL(\"CH10000\")"), -5);
  EXPECT_EQ(Value("I.FIND.HV_WORD(\"BUS\")"), 0);
  EXPECT_EQ(Line(), "COMEMU_Function_Find_HV_Word(): internal error occured: -4 : Please execute I.P command once before first usage");
  ASSERT_EQ(Run("Analyzer.FIND_HV_CHANNEL CH10000"), 1) << Key();
  EXPECT_EQ(Line(), "searched channel: I.CH10000 = internal error occurred: -5");
  ReadIntegrator();
  struct Case {
    const char* name;
    std::int64_t channel;
  };
  const Case cases[] = {{"CH10000", 0x10000}, {"CH1010D", 0x1010D}, {"", -3}, {"NOPE", -1}, {"CH10000 X", -6}};
  for (const Case& c : cases) EXPECT_EQ(Value(std::string("I.FIND.HV_CHANNEL(\"") + c.name + "\")"), c.channel) << c.name;
  EXPECT_EQ(Value("I.FIND.HV_WORD(\"BUS\")"), 1);
  EXPECT_EQ(Value("I.FIND.HV_WORD(\"NOPE\")"), 0);
  WIN_ClearMessageLine();
  EXPECT_EQ(Value("I.FIND.HV_WORD(\"BUS X\")"), 0);
  EXPECT_EQ(Line(), "COMEMU_Function_Find_HV_Word(): internal error occured: -5");
  ASSERT_EQ(Run("Analyzer.FIND_HV_CHANNEL CH10001"), 1) << Key();
  EXPECT_EQ(Line(), "searched channel: I.CH10001 = 0x00010001");
  ASSERT_EQ(Run("Analyzer.FIND_HV_CHANNEL NOPE"), 1) << Key();
  EXPECT_EQ(Line(), "searched channel: I.NOPE = channel name not found");
  ASSERT_EQ(Run("Analyzer.FIND_HV_CHANNEL"), 1) << Key();
  EXPECT_EQ(Line(), "channelname omitted   (please enter name without leading 'I.')");
  ASSERT_EQ(Run("Analyzer.FIND_HV_WORD SPAN"), 1) << Key();
  EXPECT_EQ(Line(), "searched wordname: W.SPAN exist");
  ASSERT_EQ(Run("Analyzer.FIND_HV_WORD NOPE"), 1) << Key();
  EXPECT_EQ(Line(), "searched wordname: W.NOPE doesn't exist");
  EXPECT_EQ(Text("I.DSEL()"), "B0,B1,B2,B3,W0,W1,W2,T0,T1,L0");
  // The program file name: empty for the default program.
  EXPECT_EQ(Text("I.PROGRAMFILENAME()"), "");
  ASSERT_TRUE(ZHTA_CompileText(true, "s.on\n", "prog.tap"));
  EXPECT_EQ(Text("I.PROGRAMFILENAME()"), "prog.tap");
}

TEST_F(ZhtaCmdTest, BMuxImage) {
  ReadIntegrator();
  // Refused directly after a reset, accepted after one definition.
  ASSERT_EQ(Run("Analyzer.HV_MUX_RESET"), 1) << Key();
  EXPECT_EQ(ZhtaModule().bmuxDownloads, 1);
  EXPECT_EQ(ZhtaModule().bmux, std::vector<std::uint8_t>(kBmuxBytes, 0));
  EXPECT_NE(Run("Analyzer.HV_MUX_PROGRAM"), 1);
  EXPECT_EQ(Key(), "#COMZHRN_ZHTA_HV_A_BMUX_Program_Parse.0");
  // AMUX output 9 on channel 0x10010 (A input 14: group 2, bit 0 of the row).
  ASSERT_EQ(Run("Analyzer.HV_MUX AMUX.9 I.CH10010"), 1) << Key();
  // BMUX output 2 on channel 0x1000F (B input 30: group 6, bit 0).
  ASSERT_EQ(Run("Analyzer.HV_MUX BMUX.2 I.CH1000F"), 1) << Key();
  // Two base slots on channel 0x10001 share one B output (0, the first free).
  ASSERT_EQ(Run("Analyzer.HV_MUX BASE.0 I.CH10001 HIGH 0x12345678"), 1) << Key();
  ASSERT_EQ(Run("Analyzer.HV_MUX BASE.1 I.CH10001 LOW 0x9"), 1) << Key();
  EXPECT_NE(Run("Analyzer.HV_MUX BASE.1 I.CH10002 LOW 0x9"), 1);
  EXPECT_EQ(Key(), "##COMZHRN_ZHTA_HV_A_BMUX_Define_Parse.2");
  EXPECT_NE(Run("Analyzer.HV_MUX AMUX.1 I.CH10080"), 1);
  EXPECT_EQ(Key(), "##COMZHRN_ZHTA_HV_A_BMUX_Define_Parse.0");
  EXPECT_NE(Run("Analyzer.HV_MUX BMUX.18 I.CH10001"), 1);
  ASSERT_EQ(Run("Analyzer.HV_MUX_PROGRAM"), 1) << Key();
  const std::vector<std::uint8_t>& image = ZhtaModule().bmux;
  ASSERT_EQ(image.size(), kBmuxBytes);
  std::vector<std::uint8_t> expected(kBmuxBytes, 0);
  // A multiplexer: rows of group 2 (from 1280) with bit 0 set get bit 1 of byte 1.
  for (int k = 1; k < 128; k += 2) expected[1280 + 5 * static_cast<std::size_t>(k) + 1] |= 0x02;
  // B multiplexer: output 2 on input 30 (group 6, bit 0) and output 0 (the
  // base slots' channel 0x10001, input 1: group 0, bit 1).
  for (int k = 0; k < 32; ++k) {
    if (k & 1) expected[9600 + 6 * 96 + 3 * static_cast<std::size_t>(k)] |= 0x04;
    if (k & 2) expected[9600 + 3 * static_cast<std::size_t>(k)] |= 0x01;
  }
  // Base levels of output 0 (d 0, area 13632): slot 1 LOW is written first,
  // then slot 0 HIGH; every byte gets 9 one way or the other.
  for (int k = 0; k < 128; ++k) expected[13632 + static_cast<std::size_t>(k)] = 9;
  // Base values of output 0 at 14061: the last slot written (1) wins.
  expected[14061] = 9;
  for (std::size_t i = 0; i < kBmuxBytes; ++i) ASSERT_EQ(image[i], expected[i]) << i;
}
