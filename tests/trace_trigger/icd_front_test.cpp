// The ICD trigger compiler up to the end of pass 1: the scanner's tokens,
// the syntax and pass-1 errors with their place in the program text, and
// what pass 1 leaves for pass 2 (names, levels, counter and flag slots,
// multiplexer positions, address breaks).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/message.h"
#include "emu/emubreak.h"
#include "tests/support/core_fixture.h"
#include "trace/trigger/icd.h"
#include "trace/trigger/icdimage.h"

namespace {

using namespace icd;

class IcdFrontTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartDebugger();
    CBF_SetRadixMode(16);
    ANAICD_Download() = IcdDownload{nullptr, nullptr};
  }

  static bool Compile(const std::string& text, bool quiet = false) {
    WIN_ClearMessageLine();
    return ANAICD_TryCompileText(text, quiet);
  }
  static std::string Key() {
    const std::string key(WIN_MessageHelpKey());
    if (key == "##ANAICD_INTERN_ERROR") return key + " " + std::string(WIN_MessageArg(0));
    return key;
  }
  static std::vector<std::string> Warnings() {
    std::vector<std::string> keys;
    for (const TriggerWarning& w : ANAICD_Compiler().warnings) keys.push_back(w.key + " " + w.argument);
    return keys;
  }
  static int Token(const char* name) {
    TriggerCompiler& c = ANAICD_Compiler();
    for (int i = 1; i <= TRIG_NameCount(c); ++i)
      if (c.names[static_cast<std::size_t>(i)].name == name) return -i;
    return 0;
  }
  // The tokens of a text as the scanner reads them (in condition mode when
  // formula is set), up to the end of the text.
  static std::vector<int> Tokens(const std::string& text, bool formula = false) {
    struct Scan {
      static void Run(void*) {
        TriggerCompiler& c = ANAICD_Compiler();
        TRIG_BeginText(c);
        g_tokens.clear();
        c.formula = g_formula;
        do {
          TRIG_GetSymbol(c);
          g_tokens.push_back(c.token);
        } while (c.token != kEnd && g_tokens.size() < 100);
      }
      static int Load(const char*) { return TRIG_RunTrapped(ANAICD_Compiler(), &Run, nullptr); }
    };
    g_formula = formula;
    g_tokens.clear();
    FILE_LoadText("", text, &Scan::Load);
    return g_tokens;
  }
  static std::vector<int> g_tokens;
  static bool g_formula;
};
std::vector<int> IcdFrontTest::g_tokens;
bool IcdFrontTest::g_formula = false;

constexpr int kTrueMacro = kMacroBase + 2;
constexpr int kBusaMacro = kMacroBase;

}  // namespace

TEST_F(IcdFrontTest, ScannerTokens) {
  struct Case {
    const char* text;
    bool formula;
    std::vector<int> tokens;
  };
  const int x = -1, y = -2;
  const Case cases[] = {
      {"X&&Y\n", true, {x, kAnd, y, kEol, kEnd}},
      {"X^^Y||!Y\n", true, {x, kXor, y, kOr, kNot, y, kEol, kEnd}},
      // Outside a condition the break names are keywords, TRUE a macro
      // name; inside one a keyword that is no break name is looked up after
      // the macro names.
      {"AB alphabreak TRUE BUSA OUT\n", false,
       {kAlphaBreak, kBlank, kAlphaBreak, kBlank, kTrueMacro, kBlank, kBusaMacro, kBlank, kOut, kEol, kEnd}},
      {"AB TRUE OUT\n", true, {kAlphaBreak, kBlank, kTrueMacro, kBlank, kOut, kEol, kEnd}},
      // Internal names are program names outside a macro text.
      {"_SEL0\n", true, {x, kEol, kEnd}},
      // The blanks before a comma, a comment or a line end are no token.
      {"X , Y ; note\nY // more\n", false, {x, kComma, y, kEol, y, kEol, kEnd}},
      // A lone slash leaves the position after it.
      {"X /Y\n", false, {x, kSlash, y, kEol, kEnd}},
      {"L1: GOTO\n", false, {x, kColon, kBlank, kGoto, kEol, kEnd}},
      // EVENT, TIME and ADDR are their long forms.
      {"EVENT EVCNT TIME TICNT ADDR\n", false,
       {kEventCounter, kBlank, kEventCounter, kBlank, kTimeCounter, kBlank, kTimeCounter, kBlank, kAddress, kEol, kEnd}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.text, c.formula), c.tokens) << c.text;
}

TEST_F(IcdFrontTest, ColonFormsOfTheClassicRadix) {
  CBF_SetRadixMode(0);
  EXPECT_EQ(Tokens("X:A:Y:X:Y:O:N:Y\n", true), (std::vector<int>{-1, kAnd, -2, kXor, -2, kOr, kNot, -2, kEol, kEnd}));
  // "N:" is NOT everywhere, so no label can be called N.
  EXPECT_EQ(Tokens("N: OUT.A\n", false), (std::vector<int>{kNot, kBlank, kOut, kDot, kA, kEol, kEnd}));
  // Both forms of one condition give the same program.
  ASSERT_TRUE(Compile("ADDRESS AB 0x100\nADDRESS BB 0x200\nOUT.A IF AB&&BB\n", true)) << Key();
  const std::vector<std::uint64_t> symbols = ANAICD_Image();
  ASSERT_TRUE(Compile("ADDRESS AB 0x100\nADDRESS BB 0x200\nOUT.A IF AB :A: BB\n", true)) << Key();
  EXPECT_EQ(ANAICD_Image(), symbols);
}

// Each error ends the compilation at its token with its key: line and
// column from 1.
TEST_F(IcdFrontTest, ErrorTable) {
  struct Case {
    std::uint8_t radix;
    std::string text;
    std::string key;
    int line;
    int column;
  };
  std::string names;
  for (int i = 0; i < 128; ++i) names += "FLAGS F" + std::to_string(i) + "\n";
  const std::string sel4 = "__SEL0||__SEL1||__SEL2||__SEL3";
  const std::vector<Case> cases = {
      // Scanner.
      {16, "OUT.A IF AB&BB\n", "##ANAICD_GetSymbol.7", 1, 12},
      {16, "OUT.A IF AB|BB\n", "##ANAICD_GetSymbol.5", 1, 12},
      {16, "OUT.A IF AB^BB\n", "##ANAICD_GetSymbol.6", 1, 12},
      {16, "OUT.A #\n", "##ANAICD_GetSymbol.3", 1, 7},
      {0, "OUT.A IF AB:AX\n", "##ANAICD_GetSymbol.2", 1, 12},
      {16, "OUT.A IF AB :A: BB\n", "##ANAICD_GetSymbol.9", 1, 13},
      {16, "OUT.A IF N:AB\n", "##ANAICD_GetSymbol.9", 1, 10},
      {16, "OUT.A\n; last line", "##ANAICD_GetSymbol.4", 2, 12},
      {16, "OUT.A IF AB", "##ANAICD_GetSymbol.4", 1, 10},
      {16, names, "##ANAICD_NameNr.2", 128, 7},
      // Program and declarations.
      {16, "OUT.A\nEVENTCOUNTER C1\n", "##ANAICD_Mod_TrProg.1", 2, 1},
      {16, "OUT.A\nTRUE\n", "##ANAICD_Mod_TrProg.2", 2, 1},
      {16, "OUT.A\n)\n", "##ANAICD_Mod_TrProg.3", 2, 1},
      {16, "EVENTCOUNTER C1 10 X\n", "##ANAICD_Mod_Decls.2", 1, 20},
      {16, "TIMECOUNTER\n", "##ANAICD_Mod_TimDec.1", 1, 12},
      {16, "TIMECOUNTER,T1\n", "##ANAICD_Mod_TimDec.2", 1, 12},
      {16, "TIMECOUNTER BUSA\n", "##ANAICD_Mod_TimDec.3", 1, 13},
      {16, "TIMECOUNTER OUT\n", "##ANAICD_Mod_TimDec.3", 1, 13},
      {16, "TIMECOUNTER (\n", "##ANAICD_Mod_TimDec.4", 1, 13},
      {16, "TIMECOUNTER T1,1.us\n", "##ANAICD_Mod_TimDec.2", 1, 15},
      {16, "TIMECOUNTER T1 5\n", "##ANAICD_Mod_TimDec.5", 1, 16},
      {16, "EVENTCOUNTER\n", "##ANAICD_Mod_EveDec.1", 1, 13},
      {16, "EVENT E1 1.us\n", "##ANAICD_Mod_EveDec.5", 1, 10},
      {16, "FLAGS\n", "##ANAICD_Mod_FlgDec.1", 1, 6},
      {16, "FLAGS,F1\n", "##ANAICD_Mod_FlgDec.2", 1, 6},
      {16, "FLAGS TRUE\n", "##ANAICD_Mod_FlgDec.3", 1, 7},
      {16, "FLAGS (\n", "##ANAICD_Mod_FlgDec.4", 1, 7},
      {16, "FLAGS F1,(\n", "##ANAICD_Mod_FlgDec.5", 1, 10},
      // A separator after the last flag name.
      {16, "FLAGS F1,\n", "##ANAICD_Mod_FlgDec.1", 1, 10},
      {16, "ADDRESS\n", "##ANAICD_Mod_AdrDec.8", 1, 8},
      {16, "ADDR,AB\n", "##ANAICD_Mod_AdrDec.7", 1, 5},
      {16, "ADDRESS XB 0x100\n", "##ANAICD_Mod_AdrDec.1", 1, 9},
      {16, "ADDRESS AB\n", "##ANAICD_Mod_AdrDec.9", 1, 11},
      {16, "ADDRESS AB,0x100\n", "##ANAICD_Mod_AdrDec.6", 1, 11},
      {16, "ADDRESS AB \"text\"\n", "##ANAICD_Mod_AdrDec.2", 1, 12},
      {16, "ADDRESS AB 0x100,\"text\"\n", "##ANAICD_Mod_AdrDec.0", 1, 18},
      // Instructions, levels, commands.
      {16, "OUT.A GOTO L1\n", "##ANAICD_Mod_Instr.1", 1, 7},
      {16, "L1:\nOUT.A\nSTART:\nOUT.B\n", "##ANAICD_Mod_Label.1", 3, 1},
      {16, "OUT.A\nL1 OUT.B\n", "##ANAICD_Mod_Label.2", 2, 3},
      {16, "OUT.A,\n", "##ANAICD_Mod_Comlist.1", 1, 7},
      {16, "OUT.A IF\n", "##ANAICD_Mod_Comlist.2", 1, 9},
      {16, "OUT.A IF,AB\n", "##ANAICD_Mod_Comlist.3", 1, 9},
      {16, "OUT.A,IF\n", "##ANAICD_Mod_Command.1", 1, 7},
      {16, "TRIGGER\n", "##ANAICD_CommandTrigger.1", 1, 8},
      {16, "TRIGGER A\n", "##ANAICD_CommandTrigger.2", 1, 8},
      {16, "TRIGGER.\n", "##ANAICD_CommandTrigger.3", 1, 9},
      {16, "T.A\n", "##ANAICD_CommandTrigger.4", 1, 3},
      {16, "OUT.D\n", "##ANAICD_CommandOut.4", 1, 5},
      {16, "MARK.C\n", "##ANAICD_CommandMark.4", 1, 6},
      {16, "BUS.\n", "##ANAICD_CommandBus.1", 1, 5},
      {16, "BUS.B\n", "##ANAICD_CommandBus.2", 1, 5},
      {16, "BREAK.A\n", "##ANAICD_CommandBreak.2", 1, 7},
      {16, "SAMPLE.X\n", "##ANAICD_CommandSample.2", 1, 8},
      {16, "GOTO\n", "##ANAICD_CommandGoto.1", 1, 5},
      {16, "GOTO,L1\n", "##ANAICD_CommandGoto.2", 1, 5},
      {16, "GOTO (\n", "##ANAICD_CommandGoto.3", 1, 6},
      {16, "FLAG\n", "##ANAICD_CommandFlag.1", 1, 5},
      {16, "FLAG ON F1\n", "##ANAICD_CommandFlag.2", 1, 5},
      {16, "FLAG.\n", "##ANAICD_CommandFlag.3", 1, 6},
      {16, "FLAG.E F1\n", "##ANAICD_CommandFlag.4", 1, 6},
      {16, "FLAGS F1\nFLAG.ON\n", "##ANAICD_CommandFlag.5", 2, 8},
      {16, "FLAGS F1\nFLAG.ON,F1\n", "##ANAICD_CommandFlag.6", 2, 8},
      {16, "FLAG.ON (\n", "##ANAICD_CommandFlag.7", 1, 9},
      {16, "COUNTER.\n", "##ANAICD_CommandCounter.1", 1, 9},
      {16, "COUNTER.T C1\n", "##ANAICD_CommandCounter.2", 1, 9},
      {16, "COUNTER\n", "##ANAICD_CommandCounter.3", 1, 8},
      {16, "COUNTER,C1\n", "##ANAICD_CommandCounter.4", 1, 8},
      {16, "COUNTER (\n", "##ANAICD_CommandCounter.5", 1, 9},
      {16, "CONTINUE\n", "##ANAICD_CommandContinue.1", 1, 1},
      {16, "OUT.A IF (AB\n", "##ANAICD_Mod_T3.1", 1, 13},
      {16, "OUT.A IF (AB BB)\n", "##ANAICD_Mod_T3.2", 1, 14},
      {16, "OUT.A IF &&AB\n", "##ANAICD_Mod_T3.8", 1, 10},
      {16, "OUT.A IF AB&&\n", "##ANAICD_Mod_T3.7", 1, 14},
      {16, "OUT.A IF " + std::string(1001, '!') + "AB\n", "##ANAICD_INTERN_ERROR #ANAICD_Mod_T3.i2", 1, 1010},
      // Pass 1.
      {16, "EVENTCOUNTER C1\nTIMECOUNTER C1\n", "##ANAICD_9P1.1", 2, 13},
      {16, "EVENTCOUNTER C1\nFLAGS C1\n", "##ANAICD_9P1.1", 2, 7},
      {16, "EVENTCOUNTER C1\nC1: OUT.A\n", "##ANAICD_4P1.1", 2, 1},
      {16, "LA:\nLB:\nLC:\nLD:\nLE:\n", "##ANAICD_4P1.2", 5, 1},
      {16, "OUT.A IF X\n", "##ANAICD_3P1.1", 1, 10},
      {16, "COUNTER C1\n", "##ANAICD_5P1.1", 1, 9},
      // A COUNTER command on a flag is refused.
      {16, "FLAGS F1\nCOUNTER F1\n", "##ANAICD_5P1.2", 2, 9},
      {16, "FLAG.ON X\n", "##ANAICD_18P1.1", 1, 9},
      {16, "EVENTCOUNTER C1\nFLAG.ON C1\n", "##ANAICD_18P1.2", 2, 9},
      {16, "EVENTCOUNTER C1\nGOTO C1\n", "##ANAICD_13P1.1", 2, 6},
      {16, "L1:\nGOTO START\n", "##ANAICD_13P1.2", 2, 6},
      {16, "OUT.A IF " + sel4 + "||__SEL4\n", "##ANAICD_21P1.1", 1, 42},
      {16, "OUT.A IF __SEL0\nL1:\nOUT.B IF __SEL1||__SEL2||__SEL3||__SEL4\n", "##ANAICD_21P1.2", 3, 34},
      {16, "OUT.A\nGOTO L9\n", "#ANAICD_2P1.1", 3, 1},
      {16, "GOTO START\n", "#ANAICD_2P1.12", 2, 1},
      {16, "EVENTCOUNTER E1 1--5\nEVENTCOUNTER E2 1--5\n", "#ANAICD_2P1.13", 3, 1},
      {16, "EVENTCOUNTER E1\nEVENTCOUNTER E2\nEVENTCOUNTER E3\nEVENTCOUNTER E4\n", "#ANAICD_2P1.13", 5, 1},
      {16, "EVENTCOUNTER E1 1--5\nEVENTCOUNTER E2 1--5\nOUT.A IF E1&&E2\n", "##ANAICD_3P1.2", 3, 14},
      {16, "FLAGS F1 F2 F3\nFLAG.ON F1 F2 F3\n", "#ANAICD_2P1.14", 3, 1},
      {16, "FLAGS F1\nFLAG.ON F1 IF F1\nL1:\nOUT.B IF " + sel4 + "\n", "#ANAICD_2P1.16", 5, 1},
      // Pass 2.
      {16, "ADDRESS AB 0x100\nL1:\nOUT.A IF " + sel4 + "||AB\n", "##ANAICD_12P2.2", 3, 42},
      // A break in the global instructions when a level's own entries
      // begin at its multiplexer position.
      {16, "ADDRESS AB 0x100\nOUT.A IF AB\nL1:\nOUT.B IF __SEL5\n", "##ANAICD_12P2.2", 2, 10},
      // Values.
      {16, "EVENTCOUNTER C1 0x1FFFFFFFFFFF\n", "##ANAICD_IsDeclType.2", 1, 17},
      {16, "EVENTCOUNTER C1 5--0x1FFFFFFFFFFF\n", "##ANAICD_IsDeclType.2", 1, 17},
      {16, "TIMECOUNTER T1 0.s\n", "##ANAICD_IsDeclType.3", 1, 16},
      {16, "TIMECOUNTER T1 0.s--1.us\n", "##ANAICD_IsDeclType.3", 1, 16},
      {16, "TIMECOUNTER T1 100000000.s\n", "##ANAICD_IsDeclType.2", 1, 16},
  };
  for (const Case& c : cases) {
    CBF_SetRadixMode(c.radix);
    EXPECT_FALSE(Compile(c.text, true)) << c.text;
    EXPECT_EQ(Key(), c.key) << c.text;
    EXPECT_EQ(ANAICD_ErrorLine(), c.line) << c.text;
    EXPECT_EQ(ANAICD_ErrorColumn(), c.column) << c.text;
  }
}

// Warnings do not end the compilation; each names what it is about.
TEST_F(IcdFrontTest, WarningsNameWhatIsNotFullyUsed) {
  struct Case {
    std::string text;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"EVENTCOUNTER E1\nTIMECOUNTER T1\nOUT.A\n", {"#ANAICD_2P1.6 E1", "#ANAICD_2P1.3 T1"}},
      {"EVENTCOUNTER E1\nTIMECOUNTER T1\nCOUNTER E1 T1\n", {"#ANAICD_2P1.8 E1", "#ANAICD_2P1.5 T1"}},
      {"EVENTCOUNTER E1\nTIMECOUNTER T1\nOUT.A IF E1||T1\n", {"#ANAICD_2P1.7 E1", "#ANAICD_2P1.4 T1"}},
      {"FLAGS F1 F2 F3\nFLAG.ON F1\nOUT.A IF F2\n", {"#ANAICD_2P1.11 F1", "#ANAICD_2P1.10 F2", "#ANAICD_2P1.9 F3"}},
      {"ADDRESS AB 0x100\nADDRESS AB 0x200\nOUT.A IF AB\n", {"##ANAICD_9P1.4 AlphaBreak"}},
      {"L1:\nL2:\nL3:\nGOTO L2,GOTO L3\n", {"##ANAICD_7P2.1 L3"}},
      {"OUT.A IF EB\n", {"##ANAICD_12P2.3 EchoBreak"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Compile(c.text, true)) << c.text << Key();
    std::vector<std::string> got = Warnings();
    EXPECT_EQ(got, c.warnings) << c.text;
  }
}

TEST_F(IcdFrontTest, WhatPassOneLeaves) {
  // A flag that is neither set nor tested takes no hardware flag; a range
  // takes two neighbouring counter slots; START is level 0 without a label.
  ASSERT_TRUE(Compile("FLAGS F0 F1 F2\nEVENTCOUNTER E1 0--7\nEVENTCOUNTER E2 3--5\n"
                      "FLAG.ON F1 IF E2\nFLAG.OFF F2 IF F1&&E1\nCOUNTER E1 E2 IF F2\nL1:\nOUT.B\n",
                      true))
      << Key();
  const IcdPass1& p = ANAICD_Pass1();
  EXPECT_EQ(p.flags[0], Token("F1"));
  EXPECT_EQ(p.flags[1], Token("F2"));
  EXPECT_EQ(p.startLevel, 0);
  EXPECT_EQ(p.levelCount, 1);
  // E2 is tested first (slots 0 and 1), E1 from 0 takes slot 2 with mode 1.
  EXPECT_EQ(p.counters[0].name, Token("E2"));
  EXPECT_EQ(p.counters[0].value, 3u);
  EXPECT_EQ(p.counters[1].value, 6u);
  EXPECT_EQ(p.counters[1].partner, 0);
  EXPECT_EQ(p.counters[2].name, Token("E1"));
  EXPECT_EQ(p.counters[2].value, 8u);
  EXPECT_EQ(p.counters[2].mode, 1);
  // The two flags tested in the global instructions: global multiplexer
  // entries on _FLAG0 and _FLAG1.
  EXPECT_EQ(p.globalMux.count, 2);
  EXPECT_EQ(p.globalMux.selector[0], 9);
  EXPECT_EQ(p.globalMux.selector[1], 10);
  // The same break twice: both addresses.
  ASSERT_TRUE(Compile("ADDRESS AB 0x100\nADDRESS AB 0x200 /Onchip\nOUT.A IF AB\n", true)) << Key();
  std::vector<std::uint32_t> alpha;
  for (const BreakpointEntry& e : EMU_Breakpoints())
    if (e.state != 0 && (e.types & kBpAlpha)) alpha.push_back(e.start.offset);
  EXPECT_EQ(alpha, (std::vector<std::uint32_t>{0x100, 0x200}));
  // A program that fails in pass 1 leaves the breakpoint table alone.
  EXPECT_FALSE(Compile("ADDRESS AB 0x300\nGOTO L9\n", true));
  alpha.clear();
  for (const BreakpointEntry& e : EMU_Breakpoints())
    if (e.state != 0 && (e.types & kBpAlpha)) alpha.push_back(e.start.offset);
  EXPECT_EQ(alpha, (std::vector<std::uint32_t>{0x100, 0x200}));
}
