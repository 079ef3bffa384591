// The trace analyzer's trigger compiler up to the end of pass 1: the
// scanner's tokens, the syntax and pass-1 errors with their place in the
// program text, and what pass 1 leaves for pass 2 (names, levels, counter
// slots, data comparators, address declarations as breakpoints).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emubreak.h"
#include "tests/support/core_fixture.h"
#include "tests/support/message_line.h"
#include "trace/methods/anahw.h"
#include "tools/help.h"
#include "tools/helpdb.h"
#include "trace/trigger/fana.h"

namespace {

using namespace fana;

// Fixture for the front-end tests. The compiler, its pass-1 result, the radix and the hardware
// revision are global state, so a test reads its results through FANA_Compiler() and FANA_Pass1()
// after Compile, and the next compilation replaces them.
class FanaFrontTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartDebugger();
    // With radix 16 a number without a prefix is read as hex. EVCNT E1 3--10 therefore ends at
    // 0x10, which CounterSlotsAndValues relies on. The colon operators such as :A: are errors in
    // this mode and need radix 0.
    CBF_SetRadixMode(16);
    Hardware(8);
  }
  // Any argument other than 8 selects the four-level revision. A compilation with it allocates 4
  // levels instead of 8.
  static void Hardware(int levels) { ANA_Hardware().triggerRevision = levels == 8 ? 4 : 3; }

  // Compiles; on failure the key and place of the error.
  static bool Compile(const std::string& text, bool quiet = false) {
    // Cleared first, so that an empty Key() after a compilation means that this compilation showed
    // nothing, not that an older message was kept.
    WIN_ClearMessageLine();
    return FANA_TryCompileText(text, quiet);
  }
  static std::string Key() {
    const std::string key(WIN_MessageHelpKey());
    // Internal errors share one key and carry the detail in their first argument. The argument is
    // appended so that the tables can tell them apart, as in "##FANA_Intern_Error
    // ##FANA_NameNr.i0".
    if (key == "##FANA_Intern_Error") return key + " " + std::string(WIN_MessageArg(0));
    return key;
  }
  static std::vector<std::string> WarningKeys() {
    std::vector<std::string> keys;
    // Key and argument are joined with one blank, so an expected entry reads "#FANA_2P1.6 C1". The
    // order is that of the compiler's list, and the tests compare it exactly.
    for (const TriggerWarning& w : FANA_Compiler().warnings) keys.push_back(w.key + " " + w.argument);
    return keys;
  }
  static TriggerNameEntry& Name(const char* name) {
    TriggerCompiler& c = FANA_Compiler();
    // User names occupy the entries 1 to TRIG_NameCount. Entry 0 is no name and serves below as
    // the return value when the search fails.
    for (int i = 1; i <= TRIG_NameCount(c); ++i)
      if (c.names[static_cast<std::size_t>(i)].name == name) return c.names[static_cast<std::size_t>(i)];
    // ADD_FAILURE marks the test as failed but does not leave it, and a reference has to be
    // returned, so the caller goes on with entry 0.
    ADD_FAILURE() << "no name " << name;
    return c.names[0];
  }
  // The token of a user name is its negated table index: the first name entered is -1, the second
  // -2. A missing name gives 0, which no name can have. Unlike Name, this records no failure.
  static int Token(const char* name) {
    TriggerCompiler& c = FANA_Compiler();
    for (int i = 1; i <= TRIG_NameCount(c); ++i)
      if (c.names[static_cast<std::size_t>(i)].name == name) return -i;
    return 0;
  }
  // The tokens of a text as the scanner reads them (from formula mode, and
  // back to it at every line end, when formula is set), up to the end of
  // the text or a slash.
  static std::vector<int> Tokens(const std::string& text, bool formula = false) {
    // The scanning runs inside the callback of FILE_LoadText. The callback receives just a const
    // char*, so the formula flag goes in and the tokens come out through the static members of the
    // fixture.
    struct Scan {
      static void Run(void*) {
        TriggerCompiler& c = FANA_Compiler();
        TRIG_BeginText(c);
        g_tokens.clear();
        // Set after TRIG_BeginText, so that the requested mode holds whatever that call leaves in
        // the flag.
        c.formula = g_formula;
        do {
          TRIG_GetSymbol(c);
          // The token is stored before the end test, so an expected list includes the kEnd or
          // kSlash that stopped the scan. The limit of 100 tokens ends the loop if neither
          // arrives.
          g_tokens.push_back(c.token);
          if (g_formula && c.token == kEol) c.formula = true;
        } while (c.token != kEnd && c.token != kSlash && g_tokens.size() < 100);
      }
      static int Load(const char*) { return TRIG_RunTrapped(FANA_Compiler(), &Run, nullptr); }
    };
    g_formula = formula;
    // Run clears the list too. Clearing it here as well keeps the tokens of an earlier call from
    // being returned if Run is never reached.
    g_tokens.clear();
    FILE_LoadText("", text, &Scan::Load);
    return g_tokens;
  }
  // Exchange area between Tokens and its callback. Tokens returns a copy, so a later scan does not
  // change a list already obtained.
  static std::vector<int> g_tokens;
  static bool g_formula;
};
std::vector<int> FanaFrontTest::g_tokens;
bool FanaFrontTest::g_formula = false;

}  // namespace

TEST_F(FanaFrontTest, ScannerTokens) {
  struct Case {
    const char* text;
    bool formula;
    std::vector<int> tokens;
  };
  // Name tokens count down in order of first appearance, and the numbering starts again at -1 for
  // every case. In the formula case TRIGGER is the predefined 2068, while SAMPLE is no predefined
  // name and so becomes -1.
  const int x = -1, y = -2;
  const Case cases[] = {
      {"X&&Y\n", true, {x, kAnd, y, kEol, kEnd}},
      {"X^^Y\n", true, {x, kXor, y, kEol, kEnd}},
      {"X||Y\n", true, {x, kOr, y, kEol, kEnd}},
      {"X || Y\n", true, {x, kBlank, kOr, kBlank, y, kEol, kEnd}},
      {"!X\n", true, {kNot, x, kEol, kEnd}},
      // Outside formula mode a colon is a token of its own.
      {"X:A:Y\n", false, {x, kColon, kA, kColon, y, kEol, kEnd}},
      // Blanks after a comma belong to it; two commas are two tokens.
      {", , X\n", false, {kComma, kComma, x, kEol, kEnd}},
      {"X ,Y\n", false, {x, kComma, y, kEol, kEnd}},
      // A comment runs to the end of the line; the blanks before it are no token.
      {"X ; note\nY // more\n", false, {x, kEol, y, kEol, kEnd}},
      {"X/Y", false, {x, kSlash}},
      {"alphabreak AlPhAbReAk AB ab\n", false, {kAlphaBreak, kBlank, kAlphaBreak, kBlank, kAlphaBreak, kBlank, kAlphaBreak, kEol, kEnd}},
      // In a formula keywords other than the events are names; input lines
      // are names too outside an expansion; predefined names stay.
      {"TRIGGER SAMPLE _ST0 TRUE AB\n", true, {2068, kBlank, x, kBlank, 2107, kBlank, 2069, kBlank, kAlphaBreak, kEol, kEnd}},
      {"TRIGGER SAMPLE\n", false, {kTrigger, kBlank, kSample, kEol, kEnd}},
      {"(X).Y\n", false, {kOpen, x, kClose, kDot, y, kEol, kEnd}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.text, c.formula), c.tokens) << c.text;
}

TEST_F(FanaFrontTest, OperatorFormsOfTheClassicRadix) {
  // Radix 0 turns on the colon operators. In X:A:Y:X:Y:O:N:Y the parts are X, :A:, Y, :X:, Y, :O:,
  // N: and Y. The X between two colons is therefore the XOR operator and not the name -1.
  CBF_SetRadixMode(0);
  EXPECT_EQ(Tokens("X:A:Y:X:Y:O:N:Y\n", true), (std::vector<int>{-1, kAnd, -2, kXor, -2, kOr, kNot, -2, kEol, kEnd}));
  // N: is read as NOT outside formula mode too, whereas the :A: of ScannerTokens, also outside it
  // but under radix 16, stays colon, keyword, colon.
  EXPECT_EQ(Tokens("N:X\n", false), (std::vector<int>{kNot, -1, kEol, kEnd}));
  // A colon in a formula that starts no operator.
  EXPECT_EQ(Tokens("X:Y\n", true), (std::vector<int>{-1, kColon, -2, kEol, kEnd}));
}

TEST_F(FanaFrontTest, ABlankBeforeASlashLeavesThePointerOnTheSlash) {
  // The first TRIG_GetSymbol reads X, the second starts at the blank. It must return the slash
  // rather than kBlank and leave c.p on the slash itself, so that the option text can be read from
  // there with its slash.
  struct Probe {
    static int Load(const char*) {
      TriggerCompiler& c = FANA_Compiler();
      // The lambda captures nothing, which lets it convert to a plain function pointer. That is
      // why it fetches the compiler again instead of using the outer c.
      return TRIG_RunTrapped(c, [](void*) {
        TriggerCompiler& c = FANA_Compiler();
        TRIG_BeginText(c);
        TRIG_GetSymbol(c);
        TRIG_GetSymbol(c);
        EXPECT_EQ(c.token, kSlash);
        EXPECT_EQ(std::string(c.p), "/Onchip\n");
      }, nullptr);
    }
  };
  EXPECT_TRUE(FILE_LoadText("", "X /Onchip\n", &Probe::Load));
}

// Each error ends the compilation at its token with its key: line and
// column from 1.
TEST_F(FanaFrontTest, ErrorTable) {
  // One faulty program with the hardware levels and radix it is compiled under. The text is a
  // std::string because some rows are built at run time.
  struct Case {
    int levels;
    std::uint8_t radix;
    std::string text;
    std::string key;
    int line;
    int column;
  };
  std::string names;
  for (int i = 0; i < 128; ++i) names += "EVCNT C" + std::to_string(i) + "\n";
  // One character over the longest name. 255 characters compile in NamesUpToTheLimitsCompile.
  const std::string longName(256, 'N');
  // The column is that of the offending character: in "SAMPLE IF AB&BB" the single & is character
  // 13. If something is missing at the line end, it is the place of the newline, 5 for "DATA".
  // Checks that need the whole program, such as a GOTO to an unknown label, report the line after
  // the last one at column 1. The row with 1001 exclamation marks fails on the last of them: 10
  // characters before them plus 1001 gives column 1011.
  const std::vector<Case> cases = {
      // Scanner.
      {8, 16, "SAMPLE IF AB&BB\n", "##FANA_GetSymbol.7", 1, 13},
      {8, 16, "SAMPLE IF AB|BB\n", "##FANA_GetSymbol.5", 1, 13},
      {8, 16, "SAMPLE IF AB^BB\n", "##FANA_GetSymbol.6", 1, 13},
      {8, 16, "SAMPLE\n1SAMPLE\n", "##FANA_GetSymbol.1", 2, 1},
      {8, 16, "SAMPLE #\n", "##FANA_GetSymbol.3", 1, 8},
      {8, 0, "SAMPLE IF AB:AX\n", "##FANA_GetSymbol.2", 1, 13},
      {8, 16, "SAMPLE IF AB:A:BB\n", "##FANA_GetSymbol.9", 1, 13},
      {8, 16, "SAMPLE IF N:AB\n", "##FANA_GetSymbol.9", 1, 11},
      {8, 16, "SAMPLE IF AB", "##FANA_GetSymbol.4", 1, 11},
      {8, 16, "SAMPLE ; no end", "##FANA_GetSymbol.4", 1, 7},
      {8, 16, names, "##FANA_NameNr.2", 128, 7},
      {8, 16, "EVCNT " + longName + "\n", "##FANA_Intern_Error ##FANA_NameNr.i0", 1, 7},
      // Program and declarations.
      {8, 16, "SAMPLE\nEVCNT C1\n", "##FANA_Mod_TrProg.2", 2, 1},
      {8, 16, "A: SAMPLE\n", "##FANA_Mod_TrProg.3", 1, 1},
      // A command keyword at the start of a line begins a command line,
      // also when a colon follows.
      {8, 16, "TRIGGER: SAMPLE\n", "##FANA_CmdTrigger.2", 1, 8},
      {8, 16, "SAMPLE\n)\n", "##FANA_Mod_TrProg.1", 2, 1},
      {4, 16, "DATA.B D1 1\n", "##FANA_Mod_Decls.1", 1, 1},
      {8, 16, "EVCNT C1 10 X\n", "##FANA_Mod_Decls.3", 1, 13},
      {8, 16, "VDATA X 1\n", "##FANA_Mod_Decls.4", 1, 1},
      {8, 16, "ADDRESS\n", "##FANA_Mod_AdrDec.8", 1, 8},
      {8, 16, "ADDR,AB\n", "##FANA_Mod_AdrDec.7", 1, 5},
      {8, 16, "ADDRESS FOO 0x100\n", "##FANA_Mod_AdrDec.1", 1, 9},
      {8, 16, "ADDRESS AB\n", "##FANA_Mod_AdrDec.9", 1, 11},
      {8, 16, "ADDRESS AB,0x100\n", "##FANA_Mod_AdrDec.6", 1, 11},
      {8, 16, "ADDRESS AB \"text\"\n", "##FANA_Mod_AdrDec.2", 1, 12},
      {8, 16, "ADDRESS AB 0x100,\"text\"\n", "##FANA_Mod_AdrDec.0", 1, 18},
      {8, 16, "ADDRESS AB 0x100,\n", "##FANA_Mod_AdrDec.0", 1, 18},
      // Errors of the expression parser keep their keys and places.
      {8, 16, "EVCNT C1 5\nADDRESS AB 0x100 0x200+\n", "##PAR_253", 2, 24},
      {8, 16, "EVCNT C1 1--\n", "##PAR_253", 1, 13},
      {8, 16, "EVCNT C1 nosuchsymbol\n", "##sym_notfnd", 1, 10},
      {8, 16, "DATA\n", "##FANA_Mod_DatDec.1", 1, 5},
      {8, 16, "DATA B\n", "##FANA_Mod_DatDec.2", 1, 5},
      {8, 16, "DATA.\n", "##FANA_Mod_DatDec.3", 1, 6},
      {8, 16, "DATA.X D1 1\n", "##FANA_Mod_DatDec.4", 1, 6},
      {8, 16, "DATA.B\n", "##FANA_Mod_DatDec.5", 1, 7},
      {8, 16, "DATA.B,D1 1\n", "##FANA_Mod_DatDec.6", 1, 7},
      {8, 16, "DATA.B SAMPLE 1\n", "##FANA_Mod_DatDec.7", 1, 8},
      {8, 16, "DATA.B TRUE 1\n", "##FANA_Mod_DatDec.7", 1, 8},
      {8, 16, "DATA.B ( 1\n", "##FANA_Mod_DatDec.8", 1, 8},
      {8, 16, "DATA.B D1\n", "##FANA_Mod_DatDec.9", 1, 10},
      {8, 16, "DATA.B D1,1\n", "##FANA_Mod_DatDe.10", 1, 10},
      {8, 16, "DATA.B D1 1--2\n", "##FANA_Mod_DatDe.11", 1, 11},
      {8, 16, "EVCNT\n", "##FANA_Mod_EveDec.3", 1, 6},
      {8, 16, "EVENT,C1\n", "##FANA_Mod_EveDec.6", 1, 6},
      {8, 16, "EVCNT SAMPLE\n", "##FANA_Mod_EveDec.5", 1, 7},
      {8, 16, "EVCNT (\n", "##FANA_Mod_EveDec.1", 1, 7},
      {8, 16, "EVCNT C1 \"text\"\n", "##FANA_Mod_EveDec.2", 1, 10},
      {8, 16, "TICNT\n", "##FANA_Mod_TimDec.3", 1, 6},
      {8, 16, "TIME,T1\n", "##FANA_Mod_TimDec.6", 1, 5},
      {8, 16, "TICNT RB\n", "##FANA_Mod_TimDec.5", 1, 7},
      {8, 16, "TICNT )\n", "##FANA_Mod_TimDec.1", 1, 7},
      {8, 16, "TICNT TC1 100\n", "##FANA_Mod_TimDec.2", 1, 11},
      // Levels and command lists.
      {8, 16, "L1\n", "##FANA_Mod_Label.1", 1, 3},
      {8, 16, "SAMPLE,\n", "##FANA_Mod_Comlst.3", 1, 8},
      {8, 16, "SAMPLE IF\n", "##FANA_Mod_Comlst.2", 1, 10},
      {8, 16, "SAMPLE IF(AB)\n", "##FANA_Mod_Comlst.1", 1, 10},
      {8, 16, "SAMPLE IF AB && BB\n", "##FANA_Mod_Instr.1", 1, 14},
      {8, 16, "SAMPLE,X\n", "##FANA_Mod_Cmd.2", 1, 8},
      {8, 16, "TRIGGER\n", "##FANA_CmdTrigger.1", 1, 8},
      {8, 16, "TRIGGER A\n", "##FANA_CmdTrigger.2", 1, 8},
      {8, 16, "T.\n", "##FANA_CmdTrigger.3", 1, 3},
      {8, 16, "TRIGGER.B\n", "##FANA_CmdTrigger.4", 1, 9},
      {8, 16, "OUT.B\n", "##FANA_CommandOut.4", 1, 5},
      {8, 16, "O\n", "##FANA_CommandOut.1", 1, 2},
      {8, 16, "BUS.E\n", "##FANA_CommandBus.4", 1, 5},
      {8, 16, "B.\n", "##FANA_CommandBus.3", 1, 3},
      {8, 16, "BREAK.A\n", "##FANA_CmdBreak.4", 1, 7},
      {8, 16, "BREAK,\n", "##FANA_CmdBreak.2", 1, 6},
      {8, 16, "MARK.D\n", "##FANA_CmdMark.4", 1, 6},
      {8, 16, "SAMPLE.\n", "##FANA_CmdSample.1", 1, 8},
      {8, 16, "S.A\n", "##FANA_CmdSample.2", 1, 3},
      {8, 16, "GOTO\n", "##FANA_CmdGoto.1", 1, 5},
      {8, 16, "GOTO,X\n", "##FANA_CmdGoto.2", 1, 5},
      {8, 16, "GOTO SAMPLE\n", "##FANA_CmdGoto.3", 1, 6},
      {8, 16, "COUNTER.\n", "##FANA_CommandCnt.1", 1, 9},
      {8, 16, "COUNTER.X C1\n", "##FANA_CommandCnt.2", 1, 9},
      {8, 16, "COUNTER\n", "##FANA_CommandCnt.3", 1, 8},
      {8, 16, "C,C1\n", "##FANA_CommandCnt.4", 1, 2},
      {8, 16, "COUNTER SAMPLE\n", "##FANA_CommandCnt.5", 1, 9},
      {8, 16, "SAMPLE IF )\n", "##FANA_Mod_T3.2", 1, 11},
      {8, 16, "SAMPLE IF (AB\n", "##FANA_Mod_T3.4", 1, 14},
      {8, 16, "SAMPLE IF (AB BB)\n", "##FANA_Mod_T3.1", 1, 14},
      {8, 16, "CONTINUE\n", "##FANA_CmdCont.1", 1, 1},
      {8, 16, "SAMPLE IF " + std::string(1001, '!') + "AB\n", "##FANA_Intern_Error #FANA_Mod_T3.i2", 1, 1011},
      // Pass 1.
      {8, 16, "EVCNT C1\nEVCNT C1\n", "##FANA_9P1.1", 2, 7},
      {8, 16, "START:\nSTART:\n", "##FANA_4P1.1", 2, 1},
      {8, 16, "EVCNT C1\nC1: SAMPLE\n", "##FANA_4P1.1", 2, 1},
      {4, 16, "LA:\nLB:\nLC:\nLD:\nLE:\n", "##FANA_4P1.2", 5, 1},
      {8, 16, "EVCNT C1\nGOTO C1\n", "##FANA_13P1.1", 2, 6},
      {8, 16, "COUNTER C1\n", "##FANA_5P1.1", 1, 9},
      {8, 16, "L1: COUNTER L1\n", "##FANA_5P1.2", 1, 13},
      {8, 16, "SAMPLE IF X\n", "##FANA_3P1.1", 1, 11},
      {8, 16, "DATA.B D1 1\nDATA.B D2 2\nDATA.B D3 3\nSAMPLE IF D1&&D2&&D3\n", "##FANA_3P1.7", 4, 19},
      {8, 16, "SAMPLE\nGOTO L9\n", "#FANA_2P1.1", 3, 1},
      {8, 16, "GOTO START\n", "#FANA_2P1.8", 2, 1},
      {8, 16, "TICNT TC1 1.us--2.us\nTICNT TC2 3.us--4.us\n", "#FANA_2P1.31", 3, 1},
      {8, 16, "TICNT TC1 1.us\nTICNT TC2 3.us--4.us\n", "#FANA_2P1.31", 3, 1},
      {8, 16, "EVCNT E1 1--10\nEVCNT E2 5\n", "#FANA_2P1.32", 3, 1},
      // The lower slot of a second event counter would be a time counter's.
      {8, 16, "EVCNT E1 5\nEVCNT E2 1--10\n", "#FANA_2P1.32", 3, 1},
      // Value checks.
      {8, 16, "EVCNT C1 0\n", "##FANA_IsDeclTyp.10", 1, 10},
      {8, 16, "EVCNT C1 0--5\n", "##FANA_IsDeclTyp.10", 1, 10},
      {8, 16, "EVCNT C1 0xFFFFFF8\n", "##FANA_IsDeclTyp.8", 1, 10},
      {8, 16, "TICNT TC1 0.s\n", "##FANA_IsDeclTyp.10", 1, 11},
      {8, 16, "TICNT TC1 1000.s\n", "##FANA_IsDeclTyp.9", 1, 11},
      {8, 16, "DATA.B D1 0x100\n", "##FANA_IsDeclType.2", 1, 11},
      {8, 16, "DATA.W0 D1 0x10000\n", "##FANA_IsDeclType.4", 1, 12},
      {8, 16, "DATA.T1 D1 0x1000000\n", "##FANA_IsDeclType.5", 1, 12},
      {8, 16, "DATA.L0 D1 -1\n", "##FANA_IsDeclType.7", 1, 12},
      {8, 16, "DATA.W D1 0y1111xxxx\n", "##FANA_IsDeclType.3", 1, 11},
      {8, 16, "DATA.B D1 0y1xxxxxxxx\n", "##FANA_IsDeclType.2", 1, 11},
  };
  for (const Case& c : cases) {
    // Both settings are global and vary between rows, so they are set for each row. Otherwise a
    // row with 4 levels or radix 0 would carry over into the next.
    Hardware(c.levels);
    CBF_SetRadixMode(c.radix);
    EXPECT_FALSE(Compile(c.text)) << c.text;
    EXPECT_EQ(Key(), c.key) << c.text;
    EXPECT_EQ(FANA_ErrorLine(), c.line) << c.text;
    EXPECT_EQ(FANA_ErrorColumn(), c.column) << c.text;
  }
}

TEST_F(FanaFrontTest, NamesUpToTheLimitsCompile) {
  std::string names;
  for (int i = 0; i < 127; ++i) names += "DATA.B D" + std::to_string(i) + " 1\n";
  // Quiet, because none of the 127 names is used and each declaration brings a warning. The
  // declarations are dropped, but their names stay in the table, so the count is still 127.
  EXPECT_TRUE(Compile(names, true)) << Key();
  EXPECT_EQ(TRIG_NameCount(FANA_Compiler()), 127);
  const std::string longName(255, 'N');
  // The long name is declared, counted and tested in a condition, so the full length has to match
  // in all three places. Entry 1 must hold it uncut.
  EXPECT_TRUE(Compile("EVCNT " + longName + "\nCOUNTER " + longName + " IF " + longName + "\n")) << Key();
  EXPECT_EQ(FANA_Compiler().names[1].name, longName);
}

TEST_F(FanaFrontTest, ErrorInTheEditorPass) {
  EXPECT_FALSE(FANA_TryEditorPass("L1: X SAMPLE\n"));
  EXPECT_EQ(Key(), "##FANA_Mod_LocZ.1");
  // Lines checked on their own, in any order, values by their syntax.
  for (const char* text : {"ADDRESS AB 0x100--0x1FF 0x300 /Onchip\n", "DATA.B D1 0x12\n", "DATA.W D1 0y1x\n",
                           "EVCNT C1 5\n", "EVCNT C1 1--5\n", "TICNT TC1 1.us\n", "L1: SAMPLE IF C1&&AB\n",
                           "GOTO L1\n", " TRIGGER.A IF TRUE\n"}) {
    // The error shown before the loop would otherwise still be on the message line and appear as
    // the key of the first text. The loop judges by the key and ignores the return value.
    WIN_ClearMessageLine();
    FANA_TryEditorPass(text);
    EXPECT_EQ(Key(), "") << text;
  }
  // A time counter needs a value with a time unit, so 5 is an error of form and is found without
  // the rest of the program. The full compilation gives the same key for TICNT TC1 100.
  EXPECT_FALSE(FANA_TryEditorPass("TICNT TC1 5\n"));
  EXPECT_EQ(Key(), "##FANA_Mod_TimDec.2");
  // A text that ends inside a construct ends the preview without an error.
  for (const char* text : {"SAMPLE IF ALPHA", "TRIGGER.", "EVCNT C1 ", "ADDRESS AB 0x100 /", "SAMPLE ; note"}) {
    WIN_ClearMessageLine();
    FANA_TryEditorPass(text);
    EXPECT_EQ(Key(), "") << text;
  }
}

TEST_F(FanaFrontTest, LevelsLabelsAndJumps) {
  // START is level 0, L2 level 1 and L3 level 2. The level masks checked below have one bit for
  // each level, bit n for level n. ASSERT is used because the rest reads the result of this
  // compilation.
  ASSERT_TRUE(Compile("START: SAMPLE\n"
                      " GOTO L2 IF AB\n"
                      "L2:\n"
                      " TRIGGER.A\n"
                      " CONTINUE\n"
                      "L3: GOTO START\n"
                      " GOTO L2\n"))
      << Key();
  const FanaLevelState& l = FANA_Pass1().level;
  EXPECT_EQ(l.count, 3);
  EXPECT_TRUE(l.startDefined);
  EXPECT_EQ(l.startLevel, 0);
  EXPECT_TRUE(l.startReferenced);
  // START is jumped to from L3 alone, level 2, hence 1 << 2 = 0x4.
  EXPECT_EQ(l.startMask, 0x4);
  // START is a keyword token and not an entry of the name table. Its level and references are
  // therefore kept in the level state, while those of L2 and L3 are in their name entries.
  EXPECT_EQ(l.labels[0], kStart);
  EXPECT_EQ(l.labels[1], Token("L2"));
  EXPECT_EQ(l.labels[2], Token("L3"));
  const TriggerNameEntry& l2 = Name("L2");
  // L2 is a label and the target of a GOTO. L3 further down is entered by CONTINUE alone and so
  // lacks kNameJumpTarget.
  EXPECT_EQ(l2.kind, kNameLabel | kNameJumpTarget);
  EXPECT_EQ(l2.level, 1);
  // GOTO L2 stands in level 0 and in level 2, which gives 0x1 | 0x4.
  EXPECT_EQ(l2.refLevels, 0x1 | 0x4);
  const TriggerNameEntry& l3 = Name("L3");
  EXPECT_EQ(l3.kind, kNameLabel);
  EXPECT_EQ(l3.level, 2);
  EXPECT_EQ(l3.refLevels, 0x2) << "reached by the CONTINUE of level 1";
  EXPECT_EQ(l3.auxLevels, 0x2) << "level 2 jumps to level 1";
  // AB appears in one condition, that of level 0.
  EXPECT_EQ(FANA_Pass1().events[0].levels, 0x1);
  // Only pass 2's: AlphaBreak has neither a breakpoint unit nor an ADDRESS
  // declaration, so its condition is FALSE.
  EXPECT_EQ(WarningKeys(), std::vector<std::string>{"##FANA_12P2.4 AlphaBreak"});
}

TEST_F(FanaFrontTest, LevelsOfTheHardware) {
  // Five labels, one more than the smaller hardware holds. Every level is the target of a jump or
  // jumps itself, and the same text is compiled for both revisions.
  const std::string five = "LA: SAMPLE\n GOTO LE\nLB: GOTO LA\nLC: GOTO LA\nLD: GOTO LA\nLE: GOTO LA\n";
  Hardware(8);
  EXPECT_TRUE(Compile(five, true)) << Key();
  EXPECT_EQ(FANA_Pass1().allocatedLevels, 8);
  Hardware(4);
  EXPECT_FALSE(Compile(five));
  EXPECT_EQ(Key(), "##FANA_4P1.2");
  // The pass-1 state can still be read after a failed compilation and shows the level count that
  // the fifth label exceeded.
  EXPECT_EQ(FANA_Pass1().allocatedLevels, 4);
}

TEST_F(FanaFrontTest, CounterSlotsAndValues) {
  // There are four slots. Event counters are placed from slot 3 downwards; the two time counters
  // take slots 1 and 0. E1 has a range and so needs two slots, 3 for its start and 2 for its end.
  ASSERT_TRUE(Compile("EVCNT E1 3--10\n"
                      "TICNT TC1 2.us\n"
                      "TIMECOUNTER TC2\n"
                      "COUNTER E1 TC1 IF E1&&TC1\n"
                      "COUNTER.RESTART TC2 IF TC2\n"))
      << Key();
  const FanaCounterSlot* s = FANA_Pass1().counters;
  const int e1 = Token("E1");
  EXPECT_EQ(s[3].name, e1);
  EXPECT_EQ(s[3].reload, 3u);
  EXPECT_TRUE(s[3].pair);
  // The two halves of a range point at each other: slot 3 names 2 and slot 2 names 3. A counter
  // without a range has partner -1.
  EXPECT_EQ(s[3].partner, 2);
  EXPECT_EQ(s[2].name, e1);
  EXPECT_EQ(s[2].reload, 0x11u) << "the end 0x10 plus one";
  EXPECT_EQ(s[2].partner, 3);
  for (int i = 2; i < 4; ++i) {
    EXPECT_EQ(s[i].kind, kEvCnt);
    EXPECT_EQ(s[i].mode, 2);
  }
  // decl is declared with a more general type, hence the cast. It is valid for a name whose
  // declaration was kept; a dropped declaration leaves decl null, as with D3 in DataComparators.
  const auto& d1 = static_cast<const FanaDeclaration&>(*Name("E1").decl);
  EXPECT_EQ(d1.firstSlot, 3);
  EXPECT_EQ(d1.secondSlot, 2);
  EXPECT_EQ(s[1].name, Token("TC1"));
  EXPECT_EQ(s[1].kind, kTiCnt);
  // Times are stored in counter steps, 12800 for a microsecond, so 2.us becomes 25600.
  EXPECT_EQ(s[1].reload, 2u * 12800u);
  EXPECT_FALSE(s[1].pair);
  EXPECT_EQ(s[1].partner, -1);
  EXPECT_EQ(s[0].name, Token("TC2"));
  EXPECT_EQ(s[0].reload, kDefaultTime);
  // The action of the last COUNTER command is what remains. Here that is COUNTER.RESTART; in
  // CommandsAndConditionsInEveryForm a plain COUNTER comes last and leaves kIncrement.
  EXPECT_EQ(FANA_Pass1().countAction, kRestart);
  // Without a value an event counter counts to its default; one without a
  // range takes slot 3 alone.
  ASSERT_TRUE(Compile("EVCNT E2\nCOUNTER E2 IF E2\n")) << Key();
  const auto& d2 = static_cast<const FanaDeclaration&>(*Name("E2").decl);
  EXPECT_EQ(d2.firstValue, kDefaultCount);
  EXPECT_EQ(d2.firstSlot, 3);
  EXPECT_EQ(d2.secondSlot, -1);
  EXPECT_EQ(FANA_Pass1().counters[3].reload, kDefaultCount);
  // Name 0 marks a free slot. Slot 2 held the end of E1 in the previous compilation, so this also
  // shows that the slots are set up anew.
  EXPECT_EQ(FANA_Pass1().counters[2].name, 0);
}

TEST_F(FanaFrontTest, CounterWarnings) {
  struct Case {
    const char* text;
    std::vector<std::string> warnings;
  };
  // A counter can be declared but unused, used in a condition but never counted, or counted but
  // never used in a condition. Each of the three has its own key, and event and time counters have
  // different ones. Used both ways, it gives no warning.
  const Case cases[] = {
      {"EVCNT C1\nSAMPLE\n", {"#FANA_2P1.6 C1"}},
      {"EVCNT C1\nSAMPLE IF C1\n", {"#FANA_2P1.14 C1"}},
      {"EVCNT C1\nCOUNTER C1\n", {"#FANA_2P1.23 C1"}},
      {"EVCNT C1\nCOUNTER C1 IF C1\n", {}},
      {"TICNT C1\nSAMPLE\n", {"#FANA_2P1.4 C1"}},
      {"TICNT C1\nSAMPLE IF C1\n", {"#FANA_2P1.5 C1"}},
      {"TICNT C1\nCOUNTER C1\n", {"#FANA_2P1.13 C1"}},
      {"SAMPLE\nL1: SAMPLE\nL2: SAMPLE\n", {"#FANA_2P1.24 L2"}},
      {"L1: SAMPLE\nSTART: SAMPLE\n", {"#FANA_2P1.24 L1"}},
      {"ADDRESS AB 0x100\nSAMPLE\n", {"#FANA_2P1.10 AlphaBreak"}},
      {"DATA.B D1 1\nSAMPLE\n", {"#FANA_2P1.2 D1"}},
  };
  for (const Case& c : cases) {
    // Warnings do not fail a compilation. Quiet keeps them off the message line but still collects
    // them in the compiler's list.
    EXPECT_TRUE(Compile(c.text, true)) << c.text << ": " << Key();
    EXPECT_EQ(WarningKeys(), c.warnings) << c.text;
    // Quiet: nothing shown.
    EXPECT_EQ(Key(), "") << c.text;
  }
  // Not quiet: the warning is shown.
  EXPECT_TRUE(Compile("EVCNT C1\nSAMPLE\n"));
  EXPECT_EQ(Key(), "#FANA_2P1.6");
}

TEST_F(FanaFrontTest, DataComparators) {
  // Two comparators are available for three declarations. D3 is in no condition and is dropped
  // before the comparators are given out, so D1 and D2 fit. With all three in use the compilation
  // fails, as the ##FANA_3P1.7 row of ErrorTable shows.
  ASSERT_TRUE(Compile("DATA.B D1 0x12\n"
                      "DATA.W0 D2 0y10000000xxxxxxxx\n"
                      "DATA.L0 D3 5\n"
                      "SAMPLE IF D2\n"
                      "L1: TRIGGER.A IF D1&&!D2\n",
                      true))
      << Key();
  const FanaPass1& p = FANA_Pass1();
  EXPECT_EQ(WarningKeys(), std::vector<std::string>{"#FANA_2P1.2 D3"});
  const int d1 = Token("D1"), d2 = Token("D2");
  // This list follows the first use in a condition, so D2 from the SAMPLE line precedes D1. The
  // comparators below follow the name table instead.
  EXPECT_EQ(p.dataNames[0], d2);
  EXPECT_EQ(p.dataNames[1], d1);
  // In name-table order: D1 the first comparator (multiplexer 0, "_DSEL"),
  // D2 the second (multiplexer 4, "_DSEL2"); D3 was dropped.
  EXPECT_EQ(p.dataComparator[0], d1);
  EXPECT_EQ(p.dataComparator[1], d2);
  EXPECT_EQ(p.mux.operand[0], d1);
  EXPECT_EQ(p.mux.line[0], 16);
  EXPECT_EQ(p.mux.operand[4], d2);
  EXPECT_EQ(p.mux.line[4], 25);
  // The dropped name keeps its entry but loses its declaration, so code that follows decl has to
  // allow for null.
  EXPECT_EQ(Name("D3").decl, nullptr);
  int declarations = 0;
  // The comparison yields 0 or 1, so the sum is the number of data declarations left.
  for (const FanaDeclaration& d : p.decls) declarations += d.kind == kData;
  EXPECT_EQ(declarations, 2);
  const auto& v1 = static_cast<const FanaDeclaration&>(*Name("D1").decl);
  EXPECT_EQ(v1.width, kB);
  EXPECT_EQ(v1.value.value, 0x12u);
  const auto& v2 = static_cast<const FanaDeclaration&>(*Name("D2").decl);
  EXPECT_EQ(v2.width, kW0);
  // The bit pattern 10000000xxxxxxxx has its fixed top bit in value, 0x8000, and a mask bit for
  // each x: eight of them give 0xFF. A set mask bit thus means that the data bit is ignored.
  EXPECT_EQ(v2.value.type, kParBitmask);
  EXPECT_EQ(v2.value.value, 0x8000u);
  EXPECT_EQ(v2.value.mask, 0xFFu);
}

namespace {

// The part of a breakpoint entry that the tests compare: address range, type bits and option bits.
struct BpRow {
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t types;
  std::uint32_t options;
};

std::vector<BpRow> Breakpoints() {
  std::vector<BpRow> rows;
  BreakpointTable& t = EMU_MainBreakpointTable();
  // Listed goes through the sorted list, so the table is sorted first. Rows then come in address
  // order, whatever the order in which the breakpoints were set.
  EMU_SortBreakpointTable(t, &EMU_CompareByAddress);
  for (std::size_t i = 0; i < t.sorted.size(); ++i) {
    const BreakpointEntry& e = t.Listed(i);
    rows.push_back({e.start.offset, e.end.offset, e.types, e.options});
  }
  return rows;
}

// This operator and the one for output stand in the namespace of BpRow, where argument-dependent
// lookup finds them from inside std::vector and gtest.
bool operator==(const BpRow& a, const BpRow& b) {
  return a.start == b.start && a.end == b.end && a.types == b.types && a.options == b.options;
}
std::ostream& operator<<(std::ostream& o, const BpRow& r) {
  return o << std::hex << "{0x" << r.start << ",0x" << r.end << ",0x" << r.types << ",0x" << r.options << "}";
}

}  // namespace

TEST_F(FanaFrontTest, AddressDeclarationsBecomeBreakpoints) {
  const AddressValue at500{0x500, 0}, at600{0x600, 0};
  // Both breakpoints exist before the compilation. AB is declared in the program, so the one at
  // 0x500 has to go; BB is not, so the one at 0x600 has to stay.
  EMU_SetBreakpointSimple(at500, nullptr, kBpAlpha);
  EMU_SetBreakpointSimple(at600, nullptr, kBpBeta);
  ASSERT_TRUE(Compile("ADDRESS AB 0x1000 0x2000--0x2FFF,0x3000\n"
                      "ADDR WB 0x4000 /Onchip\n"
                      "ADDRESS AB 0x5000\n"
                      "SAMPLE IF AB||WB\n"))
      << Key();
  // The second ADDRESS AB brings a warning but adds to the first: 0x5000 is expected beside 0x1000
  // to 0x3000. /Onchip applies to the declaration of WB alone.
  EXPECT_EQ(WarningKeys(), std::vector<std::string>{"##FANA_9P1.4 AlphaBreak"});
  // The declared events' breakpoints are replaced; BetaBreak stays.
  const std::vector<BpRow> expected = {
      {0x600, 0x600, kBpBeta, 0},          {0x1000, 0x1000, kBpAlpha, 0}, {0x2000, 0x2FFF, kBpAlpha, 0},
      {0x3000, 0x3000, kBpAlpha, 0},       {0x4000, 0x4000, kBpWrite, kBpOptOnchip},
      {0x5000, 0x5000, kBpAlpha, 0},
  };
  EXPECT_EQ(Breakpoints(), expected);
  // Compiled again as the stored program after a planning: the breakpoints
  // set since then stay.
  ASSERT_EQ(CBF_Execute("Break.Delete 0x1000"), 1);
  FANA_ReProgramFlag() = true;
  EXPECT_TRUE(Compile("ADDRESS AB 0x1000\nSAMPLE IF AB\n", true)) << Key();
  // The flag is global and is taken back, so that later compilations set their breakpoints again.
  FANA_ReProgramFlag() = false;
  std::vector<BpRow> after = expected;
  // Element 1 is the row of 0x1000, the breakpoint deleted above.
  after.erase(after.begin() + 1);
  EXPECT_EQ(Breakpoints(), after);
}

// The option block of the breakpoint options goes with every address of
// its declaration.
TEST_F(FanaFrontTest, BreakpointOptionsOfAnAddressDeclaration) {
  ASSERT_TRUE(Compile("ADDRESS RB 0x100--0x1FF 0x300 /COUNT 3.\nSAMPLE IF RB\n")) << Key();
  const std::vector<BpRow> expected = {{0x100, 0x1FF, kBpRead, kBpOptCount}, {0x300, 0x300, kBpRead, kBpOptCount}};
  EXPECT_EQ(Breakpoints(), expected);
  for (const BreakpointEntry& e : EMU_Breakpoints()) {
    // The table also holds entries with state 0, which are left out of the check.
    if (e.state == 0) continue;
    EXPECT_EQ(e.countLimit, 3u);
  }
  const FanaDeclaration& d = FANA_Pass1().decls.front();
  // A range is one item, so 0x100--0x1FF and 0x300 make two. Each carries its own copy of the
  // option word and count.
  ASSERT_EQ(d.items.size(), 2u);
  for (const FanaAddressItem& item : d.items) {
    EXPECT_EQ(item.optionWord, kBpOptCount);
    EXPECT_EQ(item.options.count, 3u);
  }
}

TEST_F(FanaFrontTest, CommandsAndConditionsInEveryForm) {
  // One program with blank lines, both comment styles, a tab, indentation, abbreviated commands
  // and lists with and without commas. The commands before START belong to no single level; the
  // masks below show them as 0xFFFF.
  ASSERT_TRUE(Compile("\n\n ; a program\n"
                      "ADDRESS AB 0x100\n"
                      "  ADDRESS BB 0x200 // and\n\n"
                      "EVCNT E1 5\n"
                      "TICNT TC1 1.ms\n"
                      " SAMPLE.ENABLE, MARK.A BUS.D IF AB&&!(BB^^E1)||TC1\n"
                      "START:\tBREAK.PROGRAM,OUT.A\n"
                      " COUNTER.R E1 TC1, S.E IF TRUE||RUNFOREGROUND\n"
                      " T.PULSEHIGH GOTO L1 IF BUSA&&EXTA\n"
                      "L1: COUNTER E1, T.TETRIG IF !TC1\n"
                      " CONT\n"
                      "L2: SAMPLE IF FALSE&&TRIGGER&&TVALID\n"
                      " BREAK.TRACE GOTO START\n\n\n",
                      true))
      << Key() << " " << FANA_ErrorLine() << ":" << FANA_ErrorColumn();
  // START, L1 and L2 are counted. The unlabelled commands ahead of START add no level.
  EXPECT_EQ(FANA_Pass1().level.count, 3);
  // For a counter, auxLevels holds the levels that count it. E1 is counted in START and in L1,
  // giving 0x1 | 0x2; TC1 in START alone.
  EXPECT_EQ(Name("E1").auxLevels, 0x3);
  EXPECT_EQ(Name("TC1").auxLevels, 0x1);
  // TC1 is tested in the condition ahead of START, which sets all 16 bits, and again in L1, whose
  // bit 0x2 is already among them.
  EXPECT_EQ(Name("TC1").refLevels, 0xFFFF | 0x2);
  EXPECT_EQ(FANA_Pass1().events[1].levels, 0xFFFF);
  EXPECT_EQ(FANA_Pass1().countAction, kIncrement);
}

TEST_F(FanaFrontTest, ATextThatIsNotTextFailsWithAKey) {
  // The length 11 of the first text takes in the embedded zero byte, the bytes after it and the
  // terminator of the literal. A plain const char* would end at the zero byte.
  const std::string texts[] = {
      std::string("SAMPLE\n\0\xFF\n", 11),
      "SAMPLE\x1A TRIGGER.A\n",
      "\xC3\xA4:\n",
      "SAMPLE IF " + std::string(600, '(') + "AB\n",
      std::string("SAMPLE"),
  };
  for (const std::string& text : texts) {
    WIN_ClearMessageLine();
    // Either result is accepted. What must not happen is a failure that leaves no key on the
    // message line.
    const bool ok = FANA_TryCompileText(text);
    if (!ok) {
      EXPECT_NE(Key(), "") << text;
    }
  }
}

namespace {

// The calls of pass 2 in order, as text.
std::vector<std::string> g_calls;
void Call(const std::string& text) { g_calls.push_back(text); }

// Builds a set of pass-2 operations that write down each call and do nothing else. Operators
// appear as bare numbers, other calls with a word in front.
FanaPass2Ops RecordingOps() {
  FanaPass2Ops o;
  o.begin = [] { Call("begin"); };
  o.init = [] { Call("init"); };
  o.prepareBreakEvents = [] { Call("events"); };
  o.openList = [] { Call("open"); };
  o.closeList = [](bool condition) { Call(condition ? "close if" : "close"); };
  o.setCommand = [](int k) { Call("cmd " + std::to_string(k)); };
  o.setCmdBit = [](int k) { Call("bit " + std::to_string(k)); };
  o.usage = [](int k) { Call("usage " + std::to_string(k)); };
  // The token is a user name, so -t is its index in the name table. The operand recorder also
  // receives predefined operands, which are positive, and prints those as numbers.
  o.counter = [](int t) { Call("counter " + FANA_Compiler().names[static_cast<std::size_t>(-t)].name); };
  o.gotoLevel = [](int t) { Call("goto " + std::to_string(t)); };
  o.continueLevel = [] { Call("continue"); };
  o.nextLevel = [] { Call("level"); };
  o.openFormula = [] { Call("formula"); };
  o.operand = [](int t) {
    Call("operand " + (t < 0 ? FANA_Compiler().names[static_cast<std::size_t>(-t)].name : std::to_string(t)));
  };
  o.pushOperator = [](int item) { Call(std::to_string(item)); };
  o.backEnd = [] { Call("back end"); };
  return o;
}

}  // namespace

// What pass 2 is told, at which point: a condition arrives in reverse
// Polish order, predefined names as their expansion, and CONTINUE opens a
// list of its own.
TEST_F(FanaFrontTest, PassTwoCallPoints) {
  // The operations are global. They are put back right after the compilation and before
  // ASSERT_TRUE, which leaves the test on failure and would otherwise keep the recorders in place
  // for later tests.
  const FanaPass2Ops saved = FANA_Pass2Ops();
  FANA_Pass2Ops() = RecordingOps();
  g_calls.clear();
  const bool ok = Compile("EVCNT E1\n"
                          "SAMPLE IF AB&&!(BB^^E1)\n"
                          "L1: COUNTER.R E1, TRIGGER.A CONTINUE IF TRUE\n"
                          "L2: MARK.B GOTO L1 IF RUNFOREGROUND\n",
                          true);
  FANA_Pass2Ops() = saved;
  ASSERT_TRUE(ok) << Key();
  // For AB&&!(BB^^E1) the operands 263, 275 and E1 come first, then -22 for ^^, -20 for ! and -21
  // for &&. No "level" precedes the first list, since it stands before any label. On the L1 line
  // the first list closes without a condition, and the formula goes to the list of CONTINUE. "goto
  // -2" is the token of L1, the second name after E1.
  const std::vector<std::string> expected = {
      "begin", "init", "events",
      // SAMPLE IF AB&&!(BB^^E1)
      "open", "cmd 361", "bit 302", "usage 302", "formula", "operand 263", "operand 275", "operand E1", "-22", "-20",
      "-21", "close if",
      // L1: COUNTER.R E1, TRIGGER.A CONTINUE IF TRUE ("_ST0||!_ST0")
      "level", "open", "cmd 284", "bit 350", "counter E1", "cmd 378", "bit 260", "close", "open", "cmd 282",
      "continue", "formula", "operand 546", "operand 546", "-20", "-23", "close if",
      // L2: MARK.B GOTO L1 IF RUNFOREGROUND (via RUNF to "_RUNFOR")
      "level", "open", "cmd 331", "bit 270", "usage 270", "cmd 315", "goto -2", "formula", "operand 530", "close if",
      "back end"};
  EXPECT_EQ(g_calls, expected);
}

TEST_F(FanaFrontTest, MessageArgumentsAreCut) {
  const std::string longName(255, 'D');
  // D is declared but never used, which gives the one warning whose argument is examined.
  ASSERT_TRUE(Compile("DATA.B " + longName + " 1\nSAMPLE\n", true)) << Key();
  ASSERT_EQ(FANA_Compiler().warnings.size(), 1u);
  // The name of 255 characters is legal and kept whole in the name table, but a message argument
  // holds at most 254.
  EXPECT_EQ(FANA_Compiler().warnings[0].argument, longName.substr(0, 254));
}

// The message line shows the text of the key; a warning's text names its
// argument.
TEST_F(FanaFrontTest, MessageLineShowsTheTexts) {
  // With the built help database, whose texts the messages show.
  FILE_Init();
  HLP_Init();
  // The texts compared below come from the help database, so the test stops here if it was not
  // opened.
  ASSERT_EQ(HLP_State(), kHelpContainer);
  EXPECT_FALSE(Compile("SAMPLE\nGOTO\n"));
  EXPECT_EQ(msgline::Text(), "GOTO: line ends before the target");
  EXPECT_FALSE(Compile("EVCNT " + std::string(300, 'N') + "\n"));
  EXPECT_EQ(msgline::Text(), "internal error of the trigger compiler: ##FANA_NameNr.i0");
  // Not quiet, so the warning reaches the message line although the compilation succeeds.
  EXPECT_TRUE(Compile("DATA.B D1 1\nSAMPLE\n"));
  EXPECT_EQ(msgline::Text(), "Warning: data D1 is never used in a condition; dropped");
}
