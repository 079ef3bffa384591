// Target function calls from expressions on the built-in simulator: the
// fixture tests/hll/fixtures/tcall.elf (NIOS II C built by GCC) stands at
// the entry of add(), called from main, when each test begins.  Results in
// registers and in memory, 1 to 6 arguments, narrow, floating, 64-bit,
// structure and string arguments, the registers after the call, the
// access modes, Var.Call and SETUP.VarCall, a breakpoint inside the called
// function, a function that never returns and a user break.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "hll/hll.h"
#include "hll/hllcall.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"

namespace {

std::string TcallFixture() { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/tcall.elf"; }

constexpr int kSp = 27, kRa = 31;

int g_rounds = 0;
// The simulator on the test clock runs few instructions per "second": a
// wait here lasts until the target stops.
int WaitLong(std::uint32_t) {
  int still = 1;
  for (int i = 0; i < 4000 && still; ++i, ++g_rounds) still = EMU_WaitForStop(50);
  return still;
}
constexpr std::uint32_t kReturnWord = 0x003FFF06u;

class HllCallTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
    HLL_SetAccessMode(kHllFullAccess);
    ASSERT_EQ(Run("Data.LOAD.Elf " + TcallFixture()), "") << Message();
    ASSERT_EQ(Run("Register.Set PC _start"), "");
    ASSERT_EQ(Run("Break.Set add"), "");
    ASSERT_EQ(Run("Go"), "");
    ASSERT_TRUE(WaitStopped());
    ASSERT_EQ(Run("Break.Delete"), "");
    ASSERT_EQ(Pc(), Address("add"));
    hooks_ = HLL_CallHooks();
    HllCallHooks hooks = hooks_;
    hooks.waitForStop = &WaitLong;
    HLL_SetCallHooks(hooks);
  }
  void TearDown() override {
    HLL_SetCallHooks(hooks_);
    if (EMU_RunState() != 0) Run("Break");
    WaitStopped();
    HLL_SetAccessMode(kHllFullAccess);
    HLL_ExprContextFree();
    HLL_CurrentContext = nullptr;
    SYM_Init();
    LoadTest::TearDown();
  }

  static bool WaitStopped() {
    for (int i = 0; i < 2000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static std::uint32_t Reg(int index) { return EMU_RegisterContext(kRegCurrent)[index]; }
  static std::uint32_t Pc() { return Reg(kRegWordPc); }
  static std::uint32_t Address(const char* name) { return SYM_ResolveSymbolPath(name)->start; }
  std::uint32_t Word(std::uint32_t address) const {
    const std::vector<std::uint8_t> b = Memory(address, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  static std::array<std::uint32_t, kRegBlockWords> Block() {
    std::array<std::uint32_t, kRegBlockWords> b{};
    std::copy(EMU_RegisterContext(kRegCurrent), EMU_RegisterContext(kRegCurrent) + kRegBlockWords, b.begin());
    return b;
  }

  // Evaluates the text; the key of a failure, "" otherwise.
  std::string Eval(const std::string& text) {
    std::strncpy(context_.text, text.c_str(), sizeof context_.text - 1);
    context_.text[sizeof context_.text - 1] = 0;
    if (HLL_Try([] { HLL_ExprEval(); })) return "";
    return HLL_PendingErrorKey ? HLL_PendingErrorKey : "?";
  }
  std::int64_t Value() {
    std::int64_t n = 0;
    EXPECT_TRUE(HLL_Try([&] { n = HLL_ValueAsInt64(context_.result); }));
    return n;
  }

  HllContext context_;
  HllCallHooks hooks_;
};

TEST_F(HllCallTest, ResultsOfCallsAreTheFunctionsResults) {
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"fact(4)", 24},
      {"fact(1)", 1},
      {"add(&origin, 10)", 9},
      {"args1(1)", 3},
      {"args2(1, 2)", 13},
      {"args3(1, 2, 3)", 34},
      {"args4(1, 2, 3, 4)", 78},
      {"args5(1, 2, 3, 4, 5)", 143},  // the fifth on the stack
      {"args6(1, 2, 3, 4, 5, 6)", 245},
      {"args6(-1, 0, 0, 0, 0, -1)", -20},
      {"small('a', 2, 3)", 9723},
      {"small(-1, -2, 255)", 135},        // narrow arguments keep their signs
      {"small(0x1FF, 0x10001, 0x101)", -89},  // and are cut to their parameters
      {"fdiv(1.5, 2.5)", 265},            // float and double parameters
      {"fdiv(2, 0.25)", 45},
      {"wide(1, 0x100000000LL)", 0x300000001LL},  // a 64-bit argument and result
      {"wide(-1, -1)", -4},
      {"sum_point(origin, 1)", 27},       // a structure by value in registers
      {"make_pair(1, 2).hi", 2},          // a small structure comes back in r2
      {"make_pair(-3, 9).lo", -3},
      {"make_big(1, 2).c", 2},            // a large one in memory
      {"make_big(5, 3).d", 2},
      {"big6(1, 2, 3, 4, 5, 6).a", 6},    // its address first, three arguments on the stack
      {"big6(1, 2, 3, 4, 5, 6).b", 15},
      {"big6(1, 2, 3, 4, 5, 6).c", -5},
      {"fact(fact(3))", 720},             // calls inside arguments
      {"add(&origin, fact(3)) + fact(2)", 7},
      {"length(\"abcde\")", 5},          // a string placed on the stack
      {"length(\"\") + length(\"xy\")", 2},
      {"find(\"abcdef\", 'e')", 4},
      {"find(\"abcdef\", find(\"xyz\", 'z') + 'a')", 2},  // the inner call keeps the outer string
      {"(*add)(&origin, 1)", 0},           // through a function
      {"((int(*)(int))&fact)(5)", 120},    // through a pointer
      {"gear(fast, 2)", 72},               // enumerators of the enum parameter
      {"gear(stop, gear(slow, 1))", 31},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Eval(c.text), "") << c.text;
    EXPECT_EQ(Value(), c.value) << c.text;
    EXPECT_EQ(Pc(), Address("add")) << c.text;
  }
}

TEST_F(HllCallTest, StructureResultHasEveryMember) {
  ASSERT_EQ(Eval("make_big(1, 2)"), "");
  HllValue* v = context_.result;
  ASSERT_EQ(v->size, 20);
  const std::uint8_t expected[20] = {1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 'B', 'C', 'D', 'E', 'F', 'G'};
  ASSERT_GE(v->cacheLength, 20);
  EXPECT_EQ(std::vector<std::uint8_t>(v->cache, v->cache + 20), std::vector<std::uint8_t>(expected, expected + 20));
}

TEST_F(HllCallTest, RegistersAndStackPointerAreAsBefore) {
  const auto before = Block();
  const std::uint32_t calls = Word(Address("calls"));
  for (const char* text : {"fact(4)", "make_big(7, 8)", "length(\"a string\")", "args6(1, 2, 3, 4, 5, 6)"}) {
    ASSERT_EQ(Eval(text), "") << text;
    const auto after = Block();
    for (int i = 0; i < kRegBlockWords; ++i) EXPECT_EQ(after[i], before[i]) << text << ": word " << i;
  }
  EXPECT_EQ(Word(Address("calls")), calls + 4);  // fact(4) counts four calls
  // The target goes on as if nothing had happened.
  ASSERT_EQ(Run("Go.Return"), "");
  ASSERT_TRUE(WaitStopped());
}

TEST_F(HllCallTest, RefusedAndFailedCalls) {
  const auto before = Block();
  struct Case {
    const char* text;
    int mode;
    const char* key;
  } cases[] = {
      {"fact(4)", kHllNoSideEffects, "#hll_fcnoni"},
      {"fact(4)", 0, "#hll_fcnoni"},
      {"origin(1)", kHllFullAccess, "#hll_noftype"},
      {"(1.5)(2)", kHllFullAccess, "#hll_noftype"},
      {"length(\"x\", table)", kHllFullAccess, "#hll_callipar"},  // no parameter for the array
      {"gear(medium, 1)", kHllFullAccess, "#hll_nosenmem"},         // no enumerator of the parameter's enum
      {"gear(slow, faster)", kHllFullAccess, "##sym_notfnd"},       // no enumerator anywhere
  };
  for (const Case& c : cases) {
    HLL_SetAccessMode(c.mode);
    EXPECT_EQ(Eval(c.text), c.key) << c.text;
    HLL_SetAccessMode(kHllFullAccess);
    EXPECT_EQ(EMU_RunState(), 0);
    EXPECT_EQ(Block(), before) << c.text;
  }
  EXPECT_EQ(Word(Address("calls")), 0u);
}

TEST_F(HllCallTest, ACallInABreakpointConditionIsRefused) {
  const auto before = Block();
  EXPECT_EQ(Run("Break.Set stopper /VarCONDition fact(2)==2"), "#hll_fcnoni");
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Block(), before);
  EXPECT_EQ(Word(Address("calls")), 0u);
}

TEST_F(HllCallTest, ABreakpointInTheCalledFunctionStopsThere) {
  // In the body: a breakpoint at the entry, where the call starts, is
  // stepped over as by every start.
  const std::uint32_t inside = Address("stopper") + 12;
  ASSERT_EQ(Run("Break.Set P:" + std::to_string(inside) + "."), "");
  const std::uint32_t sp = Reg(kSp);
  EXPECT_EQ(Eval("stopper(1)"), "#hll_callfail");
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Pc(), inside);
  // The call's frame stays: the return address is the slot below the stack.
  EXPECT_EQ(Reg(kRa), sp - 4);
  EXPECT_EQ(Reg(4), 1u);
  EXPECT_EQ(Word(sp - 4), kReturnWord);
  // The temporary breakpoint of the slot is gone with the stop.
  ASSERT_EQ(Run("Break.Delete P:" + std::to_string(inside) + "."), "");
  EXPECT_TRUE(EMU_MainBreakpointTable().sorted.empty());
}

std::vector<std::uint32_t> g_waits;
int NeverStops(std::uint32_t ms) {
  g_waits.push_back(ms);
  return 1;
}
int StopsAfterWaiting(std::uint32_t ms) {
  g_waits.push_back(ms);
  return EMU_WaitForStop(ms);
}
int UserBreaks() { return 1; }

TEST_F(HllCallTest, AFunctionThatNeverReturnsTimesOut) {
  HllCallHooks hooks = hooks_;
  hooks.waitForStop = &NeverStops;
  HLL_SetCallHooks(hooks);
  g_waits.clear();
  EXPECT_EQ(Eval("forever(1)"), "#hll_timeout");
  EXPECT_EQ(g_waits, std::vector<std::uint32_t>(kHllCallWaits, 1000u));
  EXPECT_NE(EMU_RunState(), 0);  // left running
  ASSERT_EQ(Run("Break"), "");
  ASSERT_TRUE(WaitStopped());
  EXPECT_GE(Pc(), Address("forever"));
  EXPECT_LT(Pc(), Address("main"));
}

TEST_F(HllCallTest, AUserBreakEndsTheCallWithoutAKey) {
  HllCallHooks hooks = hooks_;
  hooks.waitForStop = &StopsAfterWaiting;
  hooks.checkBreak = &UserBreaks;
  HLL_SetCallHooks(hooks);
  g_waits.clear();
  WIN_ClearMessageLine();
  EXPECT_EQ(Eval("forever(1)"), "?");
  EXPECT_EQ(HLL_PendingErrorKey, nullptr);
  EXPECT_EQ(g_waits.size(), 1u);
  EXPECT_EQ(Message(), "interrupted");
}

TEST_F(HllCallTest, VarCallLeavesTheCallPrepared) {
  const std::uint32_t sp = Reg(kSp);
  ASSERT_EQ(Run("Var.Call args6(1, 2, 3, 4, 5, 6)"), "") << Message();
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Pc(), Address("args6"));
  EXPECT_EQ(Reg(kRa), sp - 4);
  EXPECT_EQ(Word(sp - 4), kReturnWord);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Reg(4 + i), static_cast<std::uint32_t>(i + 1));
  // The fifth and sixth at the stack pointer.
  EXPECT_EQ(Reg(kSp), sp - 4 - 8);
  EXPECT_EQ(Word(Reg(kSp)), 5u);
  EXPECT_EQ(Word(Reg(kSp) + 4), 6u);
  // Run on, the function comes back to the slot.
  ASSERT_EQ(Run("Break.Set P:" + std::to_string(sp - 4) + "."), "");
  ASSERT_EQ(Run("Go"), "");
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(Pc(), sp - 4);
  EXPECT_EQ(Reg(2), 245u);
}

TEST_F(HllCallTest, ArgumentsWithoutParameterArePromoted) {
  ASSERT_EQ(Run("Var.Call args1(1, 'a', (float)1.5)"), "") << Message();
  EXPECT_EQ(Reg(4), 1u);
  EXPECT_EQ(Reg(5), 97u);          // a char as an int
  EXPECT_EQ(Reg(6), 0u);           // a float as a double
  EXPECT_EQ(Reg(7), 0x3FF80000u);
}

TEST_F(HllCallTest, VarCallOfAStructureResultPassesItsAreaFirst) {
  const std::uint32_t sp = Reg(kSp);
  ASSERT_EQ(Run("Var.Call big6(1, 2, 3, 4, 5, 6)"), "") << Message();
  // The slot, 20 bytes for the result, then three arguments on the stack.
  const std::uint32_t area = sp - 4 - 20;
  EXPECT_EQ(Reg(4), area);
  EXPECT_EQ(Reg(5), 1u);
  EXPECT_EQ(Reg(7), 3u);
  EXPECT_EQ(Reg(kSp), area - 12);
  EXPECT_EQ(Word(area - 12), 4u);
  EXPECT_EQ(Word(area - 4), 6u);
}

TEST_F(HllCallTest, SetupVarCallPlacesTheReturnSlot) {
  const std::uint32_t sp = Reg(kSp);
  const auto before = Block();
  ASSERT_EQ(Run("SETUP.VarCall 0x10008000"), "");
  ASSERT_EQ(Run("Var.Call args1(7)"), "") << Message();
  HLL_SetAccessMode(kHllFullAccess);
  EXPECT_EQ(Reg(kRa), 0x10008000u);
  EXPECT_EQ(Word(0x10008000), kReturnWord);
  EXPECT_EQ(Reg(kSp), sp);  // not lowered for the slot
  EXPECT_EQ(Reg(4), 7u);
  ASSERT_EQ(Run("Register.Set PC add"), "");
  ASSERT_EQ(Run("Register.Set SP " + std::to_string(sp) + "."), "");
  ASSERT_EQ(Run("Register.Set RA " + std::to_string(before[kRa]) + "."), "");
  ASSERT_EQ(Eval("fact(5)"), "");
  EXPECT_EQ(Value(), 120);
  EXPECT_EQ(Reg(kSp), sp);
  ASSERT_EQ(Run("SETUP.VarCall"), "");
}

TEST_F(HllCallTest, VarSetShowsTheResult) {
  WIN_ClearMessageLine();
  ASSERT_EQ(Run("Var.set fact(4)"), "") << Message();
  EXPECT_EQ(Message(), "fact(4) = 24");
  EXPECT_EQ(Pc(), Address("add"));
}

}  // namespace
