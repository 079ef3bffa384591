// Calls that the evaluator makes for class operators and for functions
// whose parameters steer their arguments, over the C++ fixture
// tests/hll/fixtures/hostops.elf (a 32-bit host program: the calls are
// seen as they reach the target call, the code is not run).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "emu/emurun.h"
#include "hll/hll.h"
#include "hll/hllcall.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symindex.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"

namespace {

std::string OpsFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }

// The address of a symbol of the fixture as nm lists it.
std::uint32_t NmAddress(const std::string& mangled) {
  static const std::map<std::string, std::uint32_t> table = [] {
    std::map<std::string, std::uint32_t> t;
    std::ifstream in(OpsFixture("hostops.nm.txt"));
    std::string line;
    while (std::getline(in, line))
      if (line.size() > 11) t[line.substr(11)] = static_cast<std::uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16));
    return t;
  }();
  const auto it = table.find(mangled);
  EXPECT_NE(it, table.end()) << mangled;
  return it == table.end() ? 0 : it->second;
}

// The last call as it reached the target call: the callee's address and
// each argument as an address (pointers and objects in memory) or a number.
struct SeenCall {
  bool made = false;
  std::uint32_t callee = 0;
  std::vector<std::uint32_t> arguments;
};
SeenCall g_call;
bool g_refuse = true;

void Observe(HllValue* callee, std::int32_t count, HllValue** arguments) {
  g_call = SeenCall{};
  g_call.made = true;
  HLL_Try([&] {
    const TypeRecord* t = callee ? HLL_PlainType(callee->type) : nullptr;
    if (callee)
      g_call.callee = t && t->kind == 1 ? HLL_ValueAsAddress(callee).offset
                                        : callee->address.offset + static_cast<std::uint32_t>(callee->offset);
    for (std::int32_t i = 0; i < count; ++i) {
      HllValue* a = HLL_PrepareOperand(arguments[i]);
      const TypeRecord* at = HLL_PlainType(a->type);
      if (at && at->kind == 1)
        g_call.arguments.push_back(HLL_ValueAsAddress(a).offset);
      else if (at && at->kind == 6)  // an object: where it lies
        g_call.arguments.push_back(a->address.offset + static_cast<std::uint32_t>(a->offset));
      else
        g_call.arguments.push_back(static_cast<std::uint32_t>(HLL_ValueAsInt32(a)));
    }
  });
  if (g_refuse) HLL_Throw("#hll_fcnoni");
}

class HllOpCallTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
    HLL_SetAccessMode(kHllFullAccess);
    ASSERT_EQ(Run("Data.LOAD.Elf " + OpsFixture("hostops.elf") + " /GCC3"), "") << Message();
    ASSERT_EQ(Run("sYmbol.DEMangle ON ON"), "") << Message();
    g_refuse = true;
    previous_ = HLL_SetCallObserver(Observe);
  }
  void TearDown() override {
    HLL_SetCallObserver(previous_);
    HLL_SetAccessMode(kHllFullAccess);
    HLL_ExprContextFree();
    HLL_CurrentContext = nullptr;
    SYM_Init();
    LoadTest::TearDown();
  }

  std::string Eval(const std::string& text) {
    std::strncpy(context_.text, text.c_str(), sizeof context_.text - 1);
    context_.text[sizeof context_.text - 1] = 0;
    g_call = SeenCall{};
    if (HLL_Try([] { HLL_ExprEval(); })) return "";
    return HLL_PendingErrorKey ? HLL_PendingErrorKey : "?";
  }

  HllContext context_;
  HllCallObserver previous_ = nullptr;
};

// A class operand calls the operator function of its class, chosen by the
// other operand's type, with "this" first.
TEST_F(HllOpCallTest, ClassOperatorsCallTheirFunctions) {
  const std::uint32_t va = NmAddress("va"), vb = NmAddress("vb"), vc = NmAddress("vc");
  struct Case {
    const char* text;
    const char* function;  // mangled name of the callee
    std::vector<std::uint32_t> arguments;
  } cases[] = {
      {"va + vb", "_ZNK3VecplERKS_", {va, vb}},
      {"va - vc", "_ZNK3VecmiERKS_", {va, vc}},
      {"va * vb", "_ZNK3VecmlERKS_", {va, vb}},  // overloads told apart by the operand
      {"va * 3", "_ZNK3VecmlEi", {va, 3}},
      {"vb * 'a'", "_ZNK3VecmlEi", {vb, 'a'}},
      {"va == vc", "_ZNK3VeceqERKS_", {va, vc}},
      {"vb < va", "_ZNK3VecltERKS_", {vb, va}},
      {"va += 4", "_ZN3VecpLEi", {va, 4}},
      {"va[1]", "_ZNK3VecixEi", {va, 1}},
      {"-va", "_ZNK3VecngEv", {va}},
      {"!vb", "_ZNK3VecntEv", {vb}},
      {"++vc", "_ZN3VecppEv", {vc}},
      {"(*&vb) + va", "_ZNK3VecplERKS_", {vb, va}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Eval(c.text), "#hll_fcnoni") << c.text;
    ASSERT_TRUE(g_call.made) << c.text;
    EXPECT_EQ(g_call.callee, NmAddress(c.function)) << c.text;
    EXPECT_EQ(g_call.arguments, c.arguments) << c.text;
  }
}

// Operators the class lacks, or a class operand on the wrong side, are
// refused before anything is called.
TEST_F(HllOpCallTest, MissingOperatorsAreRefused) {
  struct Case {
    const char* text;
    const char* key;
    const char* name;  // the name reported with the key, or null
  } cases[] = {
      {"va != vb", "#hll_faterr", "operator!="},
      {"va / 2", "#hll_faterr", "operator/"},
      {"~va", "#hll_faterr", "operator~"},
      {"3 + va", "#hll_faterr", nullptr},  // the left operand is no class
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.text), c.key) << c.text;
    EXPECT_FALSE(g_call.made) << c.text;
    if (c.name) {
      EXPECT_EQ(std::string(HLL_ErrorName), c.name) << c.text;
    }
  }
}

// An operator call is a target call: refused without side effects, run
// (program counter at the operator, "this" and the operand in r4 and r5)
// with full access.
TEST_F(HllOpCallTest, OperatorCallsFollowTheAccessMode) {
  g_refuse = false;
  static bool ran = false;
  static std::uint32_t pc = 0, r4 = 0, r5 = 0;
  ran = false;
  const HllCallHooks old = HLL_CallHooks();
  HllCallHooks hooks = old;
  hooks.runToAddress = [](const AddressValue&) {
    ran = true;
    const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    pc = regs[kRegWordPc];
    r4 = regs[4];
    r5 = regs[5];
    HLL_Throw("#hll_callfail");  // the test's target never runs
  };
  hooks.waitForStop = [](std::uint32_t) { return 0; };
  HLL_SetCallHooks(hooks);
  HLL_SetAccessMode(kHllNoSideEffects);
  EXPECT_EQ(Eval("va + vb"), "#hll_fcnoni");
  EXPECT_FALSE(ran);
  EXPECT_EQ(Eval("-va"), "#hll_fcnoni");
  EXPECT_FALSE(ran);
  HLL_SetAccessMode(kHllFullAccess);
  EXPECT_EQ(Eval("va + vb"), "#hll_callfail");
  EXPECT_TRUE(ran);
  EXPECT_EQ(pc, NmAddress("_ZNK3VecplERKS_"));
  EXPECT_EQ(r4, NmAddress("va"));
  EXPECT_EQ(r5, NmAddress("vb"));  // a reference parameter gets the address
  HLL_SetCallHooks(old);
}

// The result of an operator call is a value without an address: it can
// be an operand by value, not the object of a member function or the
// argument of a reference parameter.  (The run is faked: the target
// "returns" at once with the result words in r2 and r3.)
TEST_F(HllOpCallTest, ResultsOfOperatorCallsAreValuesWithoutAddress) {
  g_refuse = false;
  static int runs = 0;
  runs = 0;
  const HllCallHooks old = HLL_CallHooks();
  HllCallHooks hooks = old;
  hooks.runToAddress = [](const AddressValue& slot) {
    ++runs;
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    regs[kRegWordPc] = slot.offset;
    regs[2] = 11;
    regs[3] = 22;
  };
  hooks.waitForStop = [](std::uint32_t) { return 0; };
  HLL_SetCallHooks(hooks);
  struct Case {
    const char* text;
    const char* key;
    std::int64_t value;
    int runs;
  } cases[] = {
      {"(vb + vc).y", "", 22, 1},
      {"va * (vb + vc).x", "", 11, 2},             // by value: called
      {"va * (vb + vc)", "#hll_nolvalue", 0, 1},    // by reference: refused before the run
      {"(vb + vc) + va", "#hll_nolvalue", 0, 1},    // no object for "this"
      {"-(va - vb)", "#hll_nolvalue", 0, 1},
  };
  for (const Case& c : cases) {
    runs = 0;
    ASSERT_EQ(Eval(c.text), c.key) << c.text;
    EXPECT_EQ(runs, c.runs) << c.text;
    if (!*c.key) {
      std::int64_t n = 0;
      EXPECT_TRUE(HLL_Try([&] { n = HLL_ValueAsInt64(context_.result); })) << c.text;
      EXPECT_EQ(n, c.value) << c.text;
    }
  }
  HLL_SetCallHooks(old);
}

// The arguments of a function named by its symbol are evaluated with their
// parameters' types expected: enumerator names of an enum parameter, the
// address of the argument of a reference parameter.  An enumerator for an
// int parameter is the constant it names (as gdb takes it: without
// DW_AT_enum_class the enumerators of a scoped enum are known bare too).
TEST_F(HllOpCallTest, ArgumentsTakeTheirParametersTypes) {
  const std::uint32_t counter = NmAddress("counter"), vb = NmAddress("vb");
  struct Case {
    const char* text;
    const char* function;
    std::vector<std::uint32_t> arguments;
  } cases[] = {
      {"shade(Blue, 1)", "_Z5shade6Colouri", {6, 1}},
      {"shade(paint, 4)", "_Z5shade6Colouri", {5, 4}},
      {"shade(Blue, Green)", "_Z5shade6Colouri", {6, 5}},
      {"shade(Blue, Medium)", nullptr, {}},  // a name of nothing for an int parameter
      {"speed(Fast)", "_Z5speed4Mode", {7}},
      {"speed(Slow)", "_Z5speed4Mode", {3}},
      {"speed(speed(Off))", "_Z5speed4Mode", {0}},  // the inner call is the one seen
      {"bump(counter, 2)", "_Z4bumpRii", {counter, 2}},
      {"bump(*&counter, Slow)", "_Z4bumpRii", {counter, 3}},
      {"span(vb)", "_Z4spanRK3Vec", {vb}},
  };
  for (const Case& c : cases) {
    const std::string key = Eval(c.text);
    if (!c.function) {
      EXPECT_NE(key, "#hll_fcnoni") << c.text;
      EXPECT_FALSE(g_call.made) << c.text;
      continue;
    }
    ASSERT_EQ(key, "#hll_fcnoni") << c.text;
    ASSERT_TRUE(g_call.made) << c.text;
    EXPECT_EQ(g_call.callee, NmAddress(c.function)) << c.text;
    EXPECT_EQ(g_call.arguments, c.arguments) << c.text;
  }
  // A name that is no enumerator of the parameter's type.
  EXPECT_EQ(Eval("speed(Medium)"), "#hll_nosenmem");
  EXPECT_EQ(std::string(HLL_ErrorName), "Medium");
  EXPECT_FALSE(g_call.made);
  // A reference parameter needs an lvalue.
  EXPECT_EQ(Eval("bump(3, 1)"), "#hll_nolvalue");
  EXPECT_FALSE(g_call.made);
  // A callee that is no function symbol gives its arguments no types: a
  // name that is no enumerator anywhere is not found.
  EXPECT_EQ(Eval("(&speed)(Medium)"), "##sym_notfnd");
  EXPECT_FALSE(g_call.made);
}

}  // namespace
