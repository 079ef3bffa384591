// The evaluation walk and the operators on a real program: expressions
// over the globals of tests/hll/fixtures/cn.elf (NIOS II C) in the
// simulator's memory, their result types, the errors they raise, and the
// target accesses that skipped operands, type walks and the no-side-effects
// mode must not make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllitem.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "emu/map.h"
#include "trace/cts.h"

namespace {

std::string HllFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }

class HllEvalTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
    HLL_SetAccessMode(kHllFullAccess);
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
  }
  void TearDown() override {
    // No stop position is left behind for the next test.
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    std::fill(regs, regs + kRegContextWords, 0u);
    HLL_SetAccessMode(kHllFullAccess);
    HLL_ExprContextFree();
    HLL_CurrentContext = nullptr;
    SYM_Init();
    LoadTest::TearDown();
  }

  static std::string KeyOf(const std::function<void()>& f) {
    if (HLL_Try(f)) return "";
    return HLL_PendingErrorKey ? HLL_PendingErrorKey : "?";
  }
  void SetText(const std::string& text) {
    std::strncpy(context_.text, text.c_str(), sizeof context_.text - 1);
    context_.text[sizeof context_.text - 1] = 0;
  }
  // Evaluates the text; the key of a failure, "" otherwise.
  std::string Eval(const std::string& text) {
    SetText(text);
    return KeyOf([] { HLL_ExprEval(); });
  }
  std::string EvalTypeOnly(const std::string& text) {
    SetText(text);
    return KeyOf([this] { typed_ = HLL_ExprEvalTypeOnly(); });
  }
  static std::uint32_t Address(const char* name) { return SYM_ResolveSymbolPath(name)->start; }
  std::uint32_t Word(std::uint32_t address) const {
    const std::vector<std::uint8_t> b = Memory(address, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }

  HllContext context_;
  HllValue* typed_ = nullptr;
};

std::int64_t AsInt64(HllValue* v) {
  std::int64_t n = 0;
  EXPECT_TRUE(HLL_Try([&] { n = HLL_ValueAsInt64(v); }));
  return n;
}

// Expressions, their values and the kind and size of the result type.
TEST_F(HllEvalTest, ValuesAndResultTypes) {
  struct Case {
    const char* text;
    std::int64_t value;
    int kind;  // type kind of the result: 2 signed, 3 unsigned, 1 pointer; 0 not checked
    int size;  // 0 not checked
  } cases[] = {
      {"7/2", 3, 2, 4},
      {"-7/2", -3, 2, 4},
      {"7u/2", 3, 3, 4},
      {"-7%2", -1, 2, 4},
      {"1<<32", 0, 2, 4},
      {"-8>>40", -1, 2, 4},
      {"(unsigned)-8>>40", 0, 3, 4},
      {"(unsigned)-8>>1", 0x7FFFFFFC, 3, 4},
      {"(-2147483647-1)/-1", -2147483647LL - 1, 2, 4},  // wraps, no trap
      {"(-2147483647-1)%-1", 0, 2, 4},
      {"(-9223372036854775807LL-1)/-1", INT64_MIN, 2, 8},
      {"(-9223372036854775807LL-1)%-1", 0, 2, 8},
      {"2147483647+1", -2147483647LL - 1, 2, 4},
      {"c_int+1", -99999, 2, 4},
      {"c_uchar+1", 201, 2, 4},           // narrower than int: promoted to int
      {"c_uchar-201", -1, 2, 4},
      {"c_ushort+c_short", 53087, 2, 4},
      {"-c_schar", 5, 2, 4},              // negation of the promoted operand
      {"~c_uchar", -201, 2, 4},
      {"c_uchar<<24", -939524096, 2, 4},  // a shift has its promoted left operand's type
      {"c_int>>1u", -50000, 2, 4},
      {"c_uint<c_int", 1, 2, 4},          // both unsigned
      {"c_uint<c_llong", 0, 2, 4},        // both long long
      {"c_llong*2", -0x2468ACF134LL, 2, 8},
      {"c_ullong>>60", 0xF, 3, 8},        // unsigned long long
      {"c_llong/3u", -26062497843LL, 2, 8},
      {"c_uint/0x10", 0x0DEADBEE, 3, 4},
      {"c_array[2]", 3, 2, 4},
      // A function or an array cast to a pointer or a number is its address.
      {"(int*)c_array-&c_array[0]", 0, 2, 4},
      {"(unsigned)c_array==(unsigned)&c_array[0]", 1, 0, 0},
      {"(int (*)(int, short, char))locals==&locals", 1, 0, 0},
      {"(unsigned)locals==(unsigned)&locals", 1, 0, 0},
      {"c_matrix[1][2]", 6, 2, 4},
      {"c_point.y", -20, 2, 4},
      {"c_node1.next->value", 2, 2, 4},
      {"c_node1.next->next", 0, 1, 4},
      {"*c_intptr", -100000, 2, 4},
      {"&c_array[3]-&c_array[0]", 3, 2, 4},
      {"*(c_array+4)", 5, 2, 4},
      {"c_flags.ready", 1, 0, 0},
      {"c_flags.mode", 5, 0, 0},
      {"c_flags.level", -3, 0, 0},
      {"c_flags.rest", 0x1234, 0, 0},
      {"c_word.b[0]", 0x44, 0, 1},
      {"c_word[0]", 0x11223344, 3, 4},  // a union indexed by member number
      {"c_word[1][1]", 0x1122, 3, 2},
      {"sizeof(c_point)", 8, 2, 4},
      {"sizeof c_array", 20, 2, 4},
      {"sizeof *c_int", 1, 2, 4},       // no pointer: one byte
      {"sizeof *c_intptr", 4, 2, 4},
      {"c_state==RUNNING", 1, 2, 4},    // the enumerator found through the expected enum
      {"c_int<0 && c_uint>0", 1, 2, 4},
      {"c_int>0 || c_zero", 0, 2, 4},
      {"0 ? c_int : 2", 2, 0, 0},
      {"c_zero ? 1 : c_short", -1234, 0, 0},
      {"(char)300", 44, 0, 1},
      {"(c_int, c_short)", -1234, 2, 2},
      {"c_string==\"hello nios\"", 1, 2, 4},
      {"c_string==\"hello\"", 0, 2, 4},
      {"c_string!=\"hello\"", 1, 2, 4},
      {"c_strptr==\"pointer text\"", 1, 2, 4},
      {"c_point==(10,-20)", 1, 2, 4},
      {"c_point==(10,-21)", 0, 2, 4},
      {"c_point!=(10,-20)", 0, 2, 4},
      {"c_double*2 < -4", 1, 2, 4},
      {"c_float+1 == 2.5", 1, 2, 4},
      {"c_intptr==0", 0, 2, 4},
      {"c_intptr<0u", 0, 2, 4},
      {"!c_zero", 1, 2, 4},
      {"c_array[1..3]==(2,3,4)", 1, 2, 4},
      {"c_array[1..3]==(2,3,5)", 0, 2, 4},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Eval(c.text), "") << c.text;
    HllValue* v = context_.result;
    EXPECT_EQ(AsInt64(v), c.value) << c.text;
    const TypeRecord* t = HLL_PlainType(v->type);
    if (c.kind) {
      EXPECT_EQ(t->kind, c.kind) << c.text;
    }
    if (c.size) {
      EXPECT_EQ(static_cast<int>(t->size), c.size) << c.text;
    }
  }
}

TEST_F(HllEvalTest, PointersAndSlices) {
  // Pointer arithmetic keeps the pointer's access class and steps by elements.
  ASSERT_EQ(Eval("c_intptr+1"), "");
  HllValue* p = context_.result;
  EXPECT_EQ(HLL_ValueAsAddress(p).offset, Address("c_int") + 4);
  ASSERT_EQ(Eval("c_intptr-1"), "");
  EXPECT_EQ(HLL_ValueAsAddress(context_.result).offset, Address("c_int") - 4);
  ASSERT_EQ(Eval("(int *)0x1000"), "");
  EXPECT_EQ(context_.result->address.access, 0x21100000u);

  // arr[1..3] is the extract of three elements from element 1 on.
  ASSERT_EQ(Eval("c_array[1..3]"), "");
  EXPECT_EQ(context_.result->type->kind, 21);
  AddressValue range{};
  std::int32_t size = 0;
  ASSERT_EQ(KeyOf([&] { size = HLL_ExprGetAddressRange(&range); }), "");
  EXPECT_EQ(size, 12);
  EXPECT_EQ(range.offset, Address("c_array") + 4);

  // Doubles.
  ASSERT_EQ(Eval("c_double*2"), "");
  SoftFloat f{};
  ASSERT_TRUE(HLL_Try([&] { f = HLL_ValueToFloat(context_.result); }));
  EXPECT_TRUE(MATH_FloatEqual(f, MATH_IntToFloat(-4)) == 0);  // -4.5
  EXPECT_TRUE(MATH_FloatLess(f, MATH_IntToFloat(-4)));
}

TEST_F(HllEvalTest, Errors) {
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {"10/0", "#sym_divzero"},
      {"10%0", "#sym_divzero"},
      {"10LL%0", "#sym_divzero"},
      {"10LL/0", "#sym_divzero"},
      {"c_strptr==0u", "#hll_invop"},
      {"c_intptr-c_strptr", "#hll_incoptr"},
      {"c_intptr-c_double", "#hll_incoptr"},
      // A struct operand goes to an operator function of that name: none here.
      {"c_point+1", "#hll_faterr"},
      {"-c_point", "#hll_faterr"},
      {"c_int&&c_point", "#hll_faterr"},
      {"~c_double", "#hll_nonumber"},
      {"c_double%2", "#hll_invop"},
      {"c_point.z", "#hll_nofield"},
      {"c_int.x", "#hll_smnotstr"},
      {"c_int->x", "#hll_smnotstrp"},
      {"*c_point", "#hll_noptr"},
      {"c_point=(1,2,3)", "#hll_tmvalues"},
      {"c_string=\"a literal longer than the array\"", "#hll_tmvalues"},
      {"c_string=\"exactly 16 bytes\"", "#hll_tmvalues"},
      {"c_point(1)", "#hll_noftype"},
      {"5=3", "#hll_nolvalue"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.key) << c.text;
}

TEST_F(HllEvalTest, TypeOnlyGivesTypesWithoutTarget) {
  struct Case {
    const char* text;
    int kind;
    int size;
  } cases[] = {
      {"c_int/0", 2, 4},  // no division
      {"c_int%0", 2, 4},
      {"c_uchar+1", 2, 4},
      {"c_uchar/2", 2, 4},  // the type of a quotient without the division
      {"c_llong+1", 2, 8},
      {"c_node1.next->label", 1, 4},
      {"c_array[2]", 2, 4},
      {"*c_intptr", 2, 4},
      {"&c_point", 1, 4},
      {"c_point", 6, 8},
      {"c_int = 7", 2, 4},
      {"c_strptr == \"abc\"", 2, 4},
      {"c_point == (1, 2)", 2, 4},
      {"c_array[0..1] == (1, 2)", 2, 4},
      {"c_int > 0 && c_uint", 2, 4},
  };
  for (const Case& c : cases) {
    HllTargetAccessFlags = 0;
    const std::uint32_t before = Word(Address("c_int"));
    ASSERT_EQ(EvalTypeOnly(c.text), "") << c.text;
    EXPECT_EQ(HllTargetAccessFlags, 0u) << c.text;
    EXPECT_EQ(Word(Address("c_int")), before) << c.text;
    const TypeRecord* t = HLL_PlainType(typed_->type);
    EXPECT_EQ(t->kind, c.kind) << c.text;
    EXPECT_EQ(static_cast<int>(t->size), c.size) << c.text;
  }
}

TEST_F(HllEvalTest, SkippedOperandsReadNothing) {
  for (const char* text : {"0 && c_int", "1 || c_int", "0 ? c_int : 2", "1 ? 2 : c_array[c_int]",
                           "0 && c_node1.next->value + *c_intptr", "sizeof(c_int + c_array[1])"}) {
    HllTargetAccessFlags = 0;
    ASSERT_EQ(Eval(text), "") << text;
    EXPECT_EQ(HllTargetAccessFlags, 0u) << text;
  }
  // The operands that count are read.
  HllTargetAccessFlags = 0;
  ASSERT_EQ(Eval("1 && c_int"), "");
  EXPECT_NE(HllTargetAccessFlags & 2, 0u);
}

TEST_F(HllEvalTest, AssignmentsWriteByAccessMode) {
  const std::uint32_t at = Address("c_int");
  // No side effects: the result is the new value, memory stays.
  for (int mode : {kHllNoSideEffects, 0, 3}) {
    HLL_SetAccessMode(mode);
    ASSERT_EQ(Eval("c_int = 5"), "");
    EXPECT_EQ(HLL_ValueAsInt32(context_.result), 5);
    EXPECT_EQ(Word(at), static_cast<std::uint32_t>(-100000)) << mode;
    ASSERT_EQ(Eval("c_string = \"abc\""), "");
    EXPECT_EQ(Memory(Address("c_string"), 4), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l'}));
    ASSERT_EQ(Eval("c_int++"), "");
    EXPECT_EQ(Word(at), static_cast<std::uint32_t>(-100000));
  }
  HLL_SetAccessMode(kHllFullAccess);
  ASSERT_EQ(Eval("c_int = 5"), "");
  EXPECT_EQ(Word(at), 5u);
  ASSERT_EQ(Eval("c_int += 10"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 15);
  EXPECT_EQ(Word(at), 15u);
  // Post forms yield the value before, pre forms the new one.
  ASSERT_EQ(Eval("c_int++"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 15);
  EXPECT_EQ(Word(at), 16u);
  ASSERT_EQ(Eval("--c_int"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 15);
  // Casts to the left's type: a char takes the low byte.
  ASSERT_EQ(Eval("c_char = 300"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 44);
  EXPECT_EQ(Memory(Address("c_char"), 1)[0], 44);
  // A string fits with its zero, then compares equal.
  ASSERT_EQ(Eval("c_string = \"abc\""), "");
  EXPECT_EQ(Memory(Address("c_string"), 5), (std::vector<std::uint8_t>{'a', 'b', 'c', 0, 'o'}));
  ASSERT_EQ(Eval("c_string == \"abc\""), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 1);
  // Escapes count as one character each: 15 characters fit in 16 bytes.
  ASSERT_EQ(Eval("c_string = \"\\t2345678901234\\n\""), "");
  EXPECT_EQ(Memory(Address("c_string"), 1)[0], '\t');
  EXPECT_EQ(Memory(Address("c_string") + 14, 2), (std::vector<std::uint8_t>{'\n', 0}));
  ASSERT_EQ(Eval("c_string == \"\\t2345678901234\\n\""), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 1);
  // A struct from a list; a slice from a list and from one value.
  ASSERT_EQ(Eval("c_point = (3, 4)"), "");
  EXPECT_EQ(Word(Address("c_point")), 3u);
  EXPECT_EQ(Word(Address("c_point") + 4), 4u);
  ASSERT_EQ(Eval("c_array[1..2] = (20, 30)"), "");
  EXPECT_EQ(Word(Address("c_array") + 4), 20u);
  EXPECT_EQ(Word(Address("c_array") + 8), 30u);
  ASSERT_EQ(Eval("c_array[3..4] = 7"), "");
  EXPECT_EQ(Word(Address("c_array") + 12), 7u);
  EXPECT_EQ(Word(Address("c_array") + 16), 7u);
  EXPECT_EQ(Word(Address("c_array")), 1u);
}

TEST_F(HllEvalTest, BitFieldStoresKeepTheirNeighbours) {
  const std::uint32_t before = Word(Address("c_flags"));
  ASSERT_EQ(Eval("c_flags.level = 300"), "");
  // 300 cut to five signed bits is 12.
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 12);
  ASSERT_EQ(Eval("c_flags.level"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 12);
  ASSERT_EQ(Eval("c_flags.level = -1"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), -1);
  for (const char* text : {"c_flags.ready", "c_flags.mode", "c_flags.rest"}) {
    ASSERT_EQ(Eval(text), "");
    const std::int32_t v = HLL_ValueAsInt32(context_.result);
    EXPECT_EQ(v, std::string(text) == "c_flags.ready" ? 1 : std::string(text) == "c_flags.mode" ? 5 : 0x1234) << text;
  }
  const std::uint32_t after = Word(Address("c_flags"));
  EXPECT_EQ(before & ~(0x1Fu << 4), after & ~(0x1Fu << 4));
}

}  // namespace

// ---- A 32-bit C++ program --------------------------------------------------------------------------

namespace {

class HllEvalCppTest : public HllEvalTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
    HLL_SetAccessMode(kHllFullAccess);
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("host32.elf") + " /GCC3"), "") << Message();
  }
};

TEST_F(HllEvalCppTest, MembersOfClassesAndBases) {
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"gDer.d", 22},
      {"gDer.b", 11},           // a member of the base
      {"gMulti.o", 3},          // of the second base, at its offset
      {"gMulti.m", 'm'},
      {"gBits.lo", 5},
      {"gBits.mid", -9},
      {"gBits.hi", 0x12345},
      {"gBoxLL.value", 0x1122334455667788LL},
      {"gBoxLL.value >> 32", 0x11223344},
      {"gArray.items[3] - gArray.items[0]", 0},
      {"gColour == Blue", 1},   // the enumerator through the expected enum type
      {"gColour", 6},
      {"sizeof(gDer)", 16},
      {"sizeof gArray.items", 8},
      {"&gMulti.m - (char *)&gMulti", 12},
      {"(char *)(Other *)&gMulti - (char *)&gMulti", 8},  // a base that is not the first one
      {"((Other *)&gMulti)->o", 3},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Eval(c.text), "") << c.text;
    EXPECT_EQ(AsInt64(context_.result), c.value) << c.text;
  }
}

TEST_F(HllEvalCppTest, ClassOperandsGoToOperatorFunctions) {
  // No operator function of that name: refused with the name.
  EXPECT_EQ(Eval("gBase + 1"), "#hll_faterr");
  EXPECT_EQ(std::string(HLL_ErrorName), "operator+");
  EXPECT_EQ(Eval("++gDer"), "#hll_faterr");
  EXPECT_EQ(std::string(HLL_ErrorName), "operator++");
  // Assignment never calls one; the type walk calls nothing.
  EXPECT_EQ(EvalTypeOnly("gBase == gBase"), "");
}

}  // namespace

namespace {

TEST_F(HllEvalTest, EdgeCasesOfTheWalk) {
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"c_zero && locals(1,2,3)", 0},    // the call is skipped, never made
      {"c_int || locals(1,2,3)", 1},
      {"0 ? locals(1,2,3) : 2", 2},
      {"c_word[9] == c_word", 1},        // a union index past its members: the union itself
      {"c_word[-1] == c_word", 1},
      {"c_word[2][0]", 0x44},
      {"c_strptr != \"pointer\"", 1},
      {"*(int *)&c_int", -100000},
      {"&*c_intptr == c_intptr", 1},
      {"*&c_point.y", -20},
      {"c_matrix[1][0..1] == (4, 5)", 1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Eval(c.text), "") << c.text;
    EXPECT_EQ(AsInt64(context_.result), c.value) << c.text;
  }
  // Reads are always allowed, also without side effects.
  HLL_SetAccessMode(kHllNoSideEffects);
  HllTargetAccessFlags = 0;
  ASSERT_EQ(Eval("*(int *)" + std::to_string(Address("c_int"))), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), -100000);
  EXPECT_NE(HllTargetAccessFlags & 2, 0u);
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Chains of operators that fit the text limit: up to the nesting bound they
// evaluate (the walk recurses once per level), past it the parser refuses
// them, with the message that names the bound, before the walk could run out
// of stack.
// Sizes that no 32-bit size holds are refused, never wrapped.
TEST_F(HllEvalTest, DeepChainsAndHugeSizesAreRefused) {
  struct Case {
    std::string text;
    std::string key;
    std::int64_t value;
  } cases[] = {
      {Repeat("!", 999) + "1", "", 0},
      {Repeat("- ", 1000) + "1", "", 1},
      {Repeat("-(", 499) + "1" + Repeat(")", 499), "", -1},
      {Repeat("(", 2000) + "7" + Repeat(")", 2000), "", 7},  // plain parentheses add no level
      {Repeat("1+", 1500) + "0", "", 1500},  // left-associative: flat
      {Repeat("!", 2000) + "1", "#hll_nesting", 0},
      {Repeat("!", 4000) + "1", "#hll_nesting", 0},
      {Repeat("- ", 2000) + "1", "#hll_nesting", 0},
      {Repeat("*&", 1000) + "c_int", "#hll_nesting", 0},
      {Repeat("*&", 1500) + "c_int", "#hll_nesting", 0},
      {Repeat("-(", 1200) + "1" + Repeat(")", 1200), "#hll_nesting", 0},
      {Repeat("c_int=", 600) + "5", "", 5},
      {Repeat("1?1:", 1001) + "1", "#hll_nesting", 0},  // right-associative
      {Repeat("(", 2000) + "1", "##hll_syntax", 0},      // unclosed: an error of the text, not of its depth
      {"sizeof(int[0x10000000])", "", 0x40000000},
      {"sizeof(int[0x40000000])", "#hll_restool", 0},
      {"sizeof(char[0x80000000])", "#hll_restool", 0},
      {"sizeof(char[0x100000000])", "#hll_restool", 0},
      {"sizeof(int[0x10000][0x10000])", "#hll_restool", 0},
  };
  for (const Case& c : cases) {
    ASSERT_LT(c.text.size(), kHllTextSize) << c.text.substr(0, 20);
    ASSERT_EQ(Eval(c.text), c.key) << c.text.substr(0, 40);
    if (c.key.empty()) {
      EXPECT_EQ(AsInt64(context_.result), c.value) << c.text.substr(0, 40);
    }
  }
}

}  // namespace

namespace {

TEST_F(HllEvalCppTest, QualifiedNames) {
  ASSERT_EQ(Run("sYmbol.DEMangle ON ON"), "") << Message();
  ASSERT_EQ(Eval("ns::inner::twice"), "");
  EXPECT_EQ(context_.result->address.offset, 0x10001000u);
  EXPECT_EQ(Eval("ns::inner::nothing"), "#hll_nofield");
  // A member function by its class.
  ASSERT_EQ(Eval("ns::Der::f"), "");
  EXPECT_EQ(context_.result->address.offset, 0x10001202u);
  ASSERT_EQ(EvalTypeOnly("ns::Der::f"), "");
  EXPECT_EQ(typed_->type->kind, 11);
}

}  // namespace

namespace {

TEST_F(HllEvalTest, SlicesFromSlices) {
  ASSERT_EQ(Eval("c_array[0..1] = c_array[3..4]"), "");
  EXPECT_EQ(Word(Address("c_array")), 4u);
  EXPECT_EQ(Word(Address("c_array") + 4), 5u);
  ASSERT_EQ(Eval("c_array[0..1] == c_array[3..4]"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 1);
  ASSERT_EQ(Eval("c_array[0..2] == c_array[2..4]"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 0);
  // One value against every element.
  ASSERT_EQ(Eval("c_array[1..4] = 9"), "");
  ASSERT_EQ(Eval("c_array[1..4] == 9"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 1);
  ASSERT_EQ(Eval("c_array[0..4] == 9"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 0);
  // Without side effects nothing of the slice changes.
  HLL_SetAccessMode(kHllNoSideEffects);
  ASSERT_EQ(Eval("c_array[0..4] = 1"), "");
  EXPECT_EQ(Word(Address("c_array")), 4u);
}

}  // namespace

// ---- Items of the other grammars, as item lists ------------------------------------------------------

namespace {

HllItemList* Items(const std::vector<HllItemCell>& cells) {
  auto* list = static_cast<HllItemList*>(
      HLL_ArenaAlloc(static_cast<std::uint32_t>(sizeof(HllItemList) + cells.size() * sizeof(HllItemCell))));
  list->count = static_cast<std::uint32_t>(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) list->cells()[i] = cells[i];
  return list;
}
HllItemCell Pointer(const void* p) {
  HllItemCell c;
  HLL_SetCellPointer(c, p);
  return c;
}
HllItemCell Kind(std::uint32_t kind) { return HllItemCell{kind, 0, 0}; }

class HllEvalItemTest : public HllEvalTest {
 protected:
  std::vector<HllItemCell> Int(std::int32_t v) const {
    return {Kind(HLLITEM_INTCONST), Pointer(HLL_BasicType(static_cast<int>(BasicType::Int))),
            {static_cast<std::uint32_t>(v), 0, 0}, Kind(HLLITEM_INTCONST)};
  }
  static std::vector<HllItemCell> Symbol(const char* name) {
    return {Kind(HLLITEM_SYMBOL), Pointer(SYM_ResolveSymbolPath(name)), Kind(HLLITEM_SYMBOL)};
  }
  static std::vector<HllItemCell> Join(std::initializer_list<std::vector<HllItemCell>> parts) {
    std::vector<HllItemCell> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
  // The value of the list (Evaluate, or the type walk), or the key.
  std::string Run(const std::vector<HllItemCell>& cells, std::int64_t* value, bool typeOnly = false) {
    return KeyOf([&] {
      HllItemList* list = Items(cells);
      HllValue* v = typeOnly ? HLL_EvalTypeOnly(list) : HLL_EvalItems(list);
      typed_ = v;
      if (!typeOnly) *value = HLL_ValueAsInt64(v);
    });
  }
};

TEST_F(HllEvalItemTest, SetsAndMembership) {
  std::int64_t v = 0;
  // v in [1, 3..5]: the set takes its type from the left operand.
  const auto set = Join({{Kind(HLLITEM_SET), {1, 0, 0}, Kind(HLLITEM_SET)}, Int(1), {Kind(HLLITEM_RANGE)}, Int(3), Int(5)});
  for (const auto& [n, in] : std::vector<std::pair<int, int>>{{1, 1}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 0}, {-1, 0}, {300, 0}}) {
    ASSERT_EQ(Run(Join({{Kind(HLLITEM_IN)}, Int(n), set}), &v), "") << n;
    EXPECT_EQ(v, in) << n;
  }
  // Without a set expected the constructor means nothing.
  EXPECT_EQ(Run(set, &v), "#hll_notset");
  EXPECT_EQ(Run(Join({{Kind(HLLITEM_IN)}, Int(1), Int(2)}), &v), "#hll_notset");
  // The type walk reads nothing and gives bool.
  HllTargetAccessFlags = 0;
  ASSERT_EQ(Run(Join({{Kind(HLLITEM_IN)}, Symbol("c_int"), set}), &v, true), "");
  EXPECT_EQ(HllTargetAccessFlags, 0u);
  EXPECT_EQ(typed_->type->kind, 19);
}

TEST_F(HllEvalItemTest, SubscriptsOfSeveralDimensions) {
  std::int64_t v = 0;
  for (std::uint32_t kind : {HLLITEM_MULTIINDEX, HLLITEM_CALLORINDEX}) {
    ASSERT_EQ(Run(Join({{Kind(kind), {2, 0, 0}, Kind(kind)}, Symbol("c_matrix"), Int(1), Int(2)}), &v), "");
    EXPECT_EQ(v, 6);
    // A pointer is indexed by one and called by the other (a call that
    // the access mode refuses: it points to no code).
    HLL_SetAccessMode(kind == HLLITEM_MULTIINDEX ? kHllFullAccess : kHllNoSideEffects);
    const std::string key = Run(Join({{Kind(kind), {1, 0, 0}, Kind(kind)}, Symbol("c_intptr"), Int(0)}), &v);
    HLL_SetAccessMode(kHllFullAccess);
    if (kind == HLLITEM_MULTIINDEX) {
      ASSERT_EQ(key, "");
      EXPECT_EQ(v, -100000);
    } else {
      EXPECT_EQ(key, "#hll_fcnoni");
    }
    ASSERT_EQ(Run(Join({{Kind(kind), {2, 0, 0}, Kind(kind)}, Symbol("c_matrix"), Int(1), Int(2)}), &v, true), "");
    EXPECT_EQ(typed_->type->kind, 2);
    EXPECT_EQ(typed_->kind, HllValueKind::TargetMemory);
  }
  // A slice in the last dimension.
  ASSERT_EQ(Run(Join({{Kind(HLLITEM_MULTIINDEX), {2, 0, 0}, Kind(HLLITEM_MULTIINDEX)}, Symbol("c_matrix"), Int(1),
                      {Kind(HLLITEM_RANGE)}, Int(0), Int(1)}),
                &v),
            "");
  EXPECT_EQ(typed_->type->kind, 21);
  // Past the dimensions; a function is called instead.
  HLL_SetAccessMode(kHllNoSideEffects);
  EXPECT_EQ(Run(Join({{Kind(HLLITEM_MULTIINDEX), {2, 0, 0}, Kind(HLLITEM_MULTIINDEX)}, Symbol("c_array"), Int(1), Int(2)}),
                &v),
            "#hll_noarray");
  EXPECT_EQ(Run(Join({{Kind(HLLITEM_CALLORINDEX), {1, 0, 0}, Kind(HLLITEM_CALLORINDEX)}, Symbol("locals"), Int(1)}), &v),
            "#hll_fcnoni");
  HLL_SetAccessMode(kHllFullAccess);
  // A damaged kind is refused.
  EXPECT_EQ(Run({Kind(99)}, &v), "#hll_faterr");
}

}  // namespace

namespace {

TEST_F(HllEvalItemTest, PointersToDataMembers) {
  std::int64_t v = 0;
  TypeRecord* pm = HLL_ArenaNew<TypeRecord>();
  pm->kind = 25;
  pm->size = 4;
  pm->first = HLL_BasicType(static_cast<int>(BasicType::Int));
  const std::vector<HllItemCell> offset = {Kind(HLLITEM_INTCONST), Pointer(pm), {4, 0, 0}, Kind(HLLITEM_INTCONST)};
  // c_point.*pm and (&c_point)->*pm with pm at the offset of y.
  ASSERT_EQ(Run(Join({{Kind(HLLITEM_MEMBERPTR)}, Symbol("c_point"), offset}), &v), "");
  EXPECT_EQ(v, -20);
  ASSERT_EQ(Run(Join({{Kind(HLLITEM_MEMBERPTR_ARROW), Kind(HLLITEM_ADDROF)}, Symbol("c_point"), offset}), &v), "");
  EXPECT_EQ(v, -20);
  // The cfront convention counts from one.
  pm->flags = 0x08;
  const std::vector<HllItemCell> plusOne = {Kind(HLLITEM_INTCONST), Pointer(pm), {5, 0, 0}, Kind(HLLITEM_INTCONST)};
  ASSERT_EQ(Run(Join({{Kind(HLLITEM_MEMBERPTR)}, Symbol("c_point"), plusOne}), &v), "");
  EXPECT_EQ(v, -20);
  // No pointer on the left, no member pointer on the right.
  EXPECT_EQ(Run(Join({{Kind(HLLITEM_MEMBERPTR_ARROW)}, Symbol("c_point"), offset}), &v), "#hll_noptrtomem");
  EXPECT_EQ(Run(Join({{Kind(HLLITEM_MEMBERPTR)}, Symbol("c_point"), Int(4)}), &v), "#hll_noptrtomem");
}

TEST_F(HllEvalCppTest, DynamicDereferenceFindsTheMostDerivedClass) {
  ASSERT_EQ(Run("sYmbol.DEMangle ON ON"), "") << Message();
  ASSERT_EQ(Eval("*[(ns::Base *)&gMulti]"), "");
  EXPECT_EQ(context_.result->type->size, 16u);
  ASSERT_EQ(Eval("(*[(ns::Base *)&gMulti]).m"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 'm');
  // The static type without the brackets.
  ASSERT_EQ(Eval("*(ns::Base *)&gMulti"), "");
  EXPECT_EQ(context_.result->type->size, 8u);
  // No data member, and the class has no method of that name either.
  EXPECT_EQ(Eval("(*(ns::Base *)&gMulti).m"), "#hll_nomember");
  // A class in a namespace: its virtual table is "vtable for ns::Der".
  ASSERT_EQ(Eval("*[(ns::Base *)&gDer]"), "");
  EXPECT_EQ(context_.result->type, HLL_LookupType("ns::Der", true));
  ASSERT_EQ(Eval("(*[(ns::Base *)&gDer]).d"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 22);
}

}  // namespace

namespace {

std::string g_builtinArguments;
HllValue* CountingCaller(HllHostRecord*, std::int32_t count, HllValue** arguments) {
  g_builtinArguments.clear();
  for (std::int32_t i = 0; i < count; ++i) {
    const TypeRecord* t = arguments[i]->type;
    g_builtinArguments += t->kind == 29 ? std::string(static_cast<const char*>(t->first)) : std::string("#");
    g_builtinArguments += ";";
  }
  return HLL_MakeInteger(HLL_BasicType(static_cast<int>(BasicType::Int)), count);
}

TEST_F(HllEvalTest, BuiltinFunctionCalls) {
  // The result type without a call.
  ASSERT_EQ(EvalTypeOnly("\\STRING_LEN(\"abc\")"), "");
  EXPECT_EQ(typed_->type, HLL_BasicType(static_cast<int>(BasicType::LongLong)));
  // The script function itself, as registered at start-up.
  ASSERT_EQ(Eval("\\STRING_LEN(\"abc\")"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 3);
  // No caller registered: refused.
  const HllBuiltinCaller old = HLL_SetBuiltinCaller(nullptr);
  EXPECT_EQ(Eval("\\STRING_LEN(\"abc\")"), "#hll_fcnoni");
  HLL_SetBuiltinCaller(CountingCaller);
  // Literals come as string constants of their text.
  ASSERT_EQ(Eval("\\STRING_LEN(\"a\\tb\", c_int) + 1"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 3);
  EXPECT_EQ(g_builtinArguments, "a\tb;#;");
  // A skipped call is never made.
  g_builtinArguments = "none";
  ASSERT_EQ(Eval("0 && \\STRING_LEN(\"x\")"), "");
  EXPECT_EQ(g_builtinArguments, "none");
  HLL_SetBuiltinCaller(old);
}

}  // namespace

namespace {

// Locals of a stopped function: frame-relative arrays keep their lower bound
// and element addresses; values written there are read back.
TEST_F(HllEvalTest, ExpressionsOverLocalsOfAFrame) {
  const auto* arr = static_cast<const LocalRecord*>(SYM_ResolveSymbolPath("\\\\cn\\cn\\locals\\arr"));
  ASSERT_NE(arr, nullptr);
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  regs[kRegWordPc] = arr->codeStart;
  regs[kRegWordPp] = arr->codeStart;
  regs[27] = 0x10010000;
  regs[28] = 0x10010040;
  regs[kRegWordSp] = 0x10010000;
  regs[kRegWordValid] = 1;
  ASSERT_EQ(Eval("sizeof arr"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 16);
  ASSERT_EQ(Eval("arr[0..3] = (9, 8, 7, 6)"), "");
  ASSERT_EQ(Eval("arr[2] * 10 + arr[3]"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 76);
  ASSERT_EQ(Eval("&arr[3] - &arr[0]"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 3);
  ASSERT_EQ(Eval("p.y = -2"), "");
  ASSERT_EQ(Eval("p.y * p.y"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 4);
}

}  // namespace

// ---- A recording memory executor ----------------------------------------------------------------

namespace {

// Counts the messages to the target (and those that carry data to it)
// before the simulator runs them.
struct Recorder {
  static inline EmuMessageExecutor next = nullptr;
  static inline int messages = 0;
  static inline int writes = 0;
  static inline std::vector<std::uint32_t> counts;  // the byte count of each message
  static int Execute(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter) {
    ++messages;
    counts.push_back(message.bytes[kEmuParam2] | (message.bytes[kEmuParam2 + 1] << 8) |
                     (message.bytes[kEmuParam2 + 2] << 16) | (static_cast<std::uint32_t>(message.bytes[kEmuParam2 + 3]) << 24));
    if ((lengthWord & 0xFFFF) > kEmuHeaderSize) ++writes;
    return next(message, lengthWord, headerParameter);
  }
};

class HllEvalRecordedTest : public HllEvalTest {
 protected:
  void SetUp() override {
    HllEvalTest::SetUp();
    Recorder::next = EMU_RegisteredBackEnd(EmuBackEnd::InstructionSimulator);
    ASSERT_NE(Recorder::next, nullptr);
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, Recorder::Execute);
  }
  void TearDown() override {
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, Recorder::next);
    HllEvalTest::TearDown();
  }
  // Messages and writes of one evaluation.
  std::pair<int, int> Count(const std::function<std::string()>& evaluate) {
    Recorder::messages = Recorder::writes = 0;
    EXPECT_EQ(evaluate(), "");
    return {Recorder::messages, Recorder::writes};
  }
};

TEST_F(HllEvalRecordedTest, OnlyTheOperandsThatCountReachTheTarget) {
  // The recorder sees the reads that count.
  EXPECT_GT(Count([&] { return Eval("1 && c_int"); }).first, 0);
  for (const char* text : {"0 && c_int", "1 || c_node1.next->value", "0 ? c_array[c_int] : 2", "1 ? 2 : *c_intptr",
                           "sizeof(c_int + *c_intptr)", "c_zero && (c_int = 1)"}) {
    const auto [messages, writes] = Count([&] { return Eval(text); });
    // c_zero itself is read; nothing else.
    EXPECT_LE(messages, std::string(text).rfind("c_zero", 0) == 0 ? 1 : 0) << text;
    EXPECT_EQ(writes, 0) << text;
  }
  for (const char* text : {"c_int + c_array[2] * *c_intptr", "c_node1.next->value = 3", "c_int++", "c_flags.level = 1",
                           "c_point = (1, 2)", "c_array[0..4] = 0", "c_string = \"x\"",
                           "c_array[0..1] == c_array[3..4]", "c_array[0..4] == 7", "c_word[0]", "c_word[2][1]",
                           "c_strptr == \"abc\""}) {
    EXPECT_EQ(Count([&] { return EvalTypeOnly(text); }), std::make_pair(0, 0)) << text;
  }
}

TEST_F(HllEvalRecordedTest, ComparingWithALiteralReadsItsLengthAndZero) {
  Recorder::counts.clear();
  ASSERT_EQ(Eval("c_strptr == \"pointer\""), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 0);
  // The pointer, then the seven characters and the zero behind them.
  EXPECT_NE(std::find(Recorder::counts.begin(), Recorder::counts.end(), 8u), Recorder::counts.end());
}

TEST_F(HllEvalRecordedTest, NoSideEffectsWritesNothing) {
  const char* writes[] = {"c_int = 5",         "c_int += 2",          "c_int++",          "--c_short",
                          "c_flags.level = 1", "c_point = (1, 2)",    "c_array[0..4] = 0", "c_array[0..1] = c_array[3..4]",
                          "c_string = \"x\"",  "c_node1.next->value = 3"};
  HLL_SetAccessMode(kHllNoSideEffects);
  for (const char* text : writes) EXPECT_EQ(Count([&] { return Eval(text); }).second, 0) << text;
  // The same with writes allowed do write.
  HLL_SetAccessMode(kHllFullAccess);
  for (const char* text : writes) EXPECT_GT(Count([&] { return Eval(text); }).second, 0) << text;
}

}  // namespace

// ---- Host variables --------------------------------------------------------------------------------

namespace {

std::int32_t g_hostInt = 0;
char g_hostText[8] = {};
HllHostRecord g_intRecord, g_textRecord;
HllHostRecord* FindHostVariables(const char* name) {
  if (std::strcmp(name, "hi") == 0) return &g_intRecord;
  if (std::strcmp(name, "ht") == 0) return &g_textRecord;
  return nullptr;
}

TEST_F(HllEvalTest, HostVariablesAreAssignedInHostMemory) {
  const HllHostVariableFinder before = HLL_SetHostVariableFinder(&FindHostVariables);
  TypeRecord* intType = HLL_BasicType(static_cast<int>(BasicType::Int));
  HllValue intTemplate, textTemplate;
  intTemplate.type = intType;
  // Types of host variables outlive the evaluations (the arena does not).
  static TypeDimension dimension;
  dimension.lower = 0;
  dimension.upper = 7;
  dimension.element = HLL_BasicType(static_cast<int>(BasicType::Char));
  static TypeRecord textType;
  textType.kind = 4;
  textType.size = 8;
  textType.first = &dimension;
  textTemplate.type = &textType;
  g_intRecord = HllHostRecord{SYM_SymbolGeneration(), &intTemplate, &g_hostInt, nullptr};
  g_textRecord = HllHostRecord{SYM_SymbolGeneration(), &textTemplate, g_hostText, nullptr};
  g_hostInt = 40;
  ASSERT_EQ(Eval("\\hi + 2"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 42);
  ASSERT_EQ(Eval("\\hi = c_point.y"), "");
  EXPECT_EQ(g_hostInt, -20);
  ASSERT_EQ(Eval("\\hi *= 3"), "");
  EXPECT_EQ(g_hostInt, -60);
  // A host character array takes at most its size - 1 characters.
  ASSERT_EQ(Eval("\\ht = \"abcdefghij\""), "");
  EXPECT_STREQ(g_hostText, "abcdefg");
  ASSERT_EQ(Eval("\\ht == \"abcdefg\""), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 1);
  ASSERT_EQ(Eval("\\ht[1]"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 'b');
  // Arrays outside target memory take their elements from the cached bytes,
  // up to their size.
  EXPECT_EQ(context_.result->kind, HllValueKind::HostMemory);
  ASSERT_EQ(Eval("\\ht[7]"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 0);
  EXPECT_EQ(Eval("\\ht[8]"), "#hll_aidxovf");
  EXPECT_EQ(Eval("\\ht[-1]"), "#hll_aidxovf");
  // Without side effects the host bytes stay too.
  HLL_SetAccessMode(kHllNoSideEffects);
  ASSERT_EQ(Eval("\\hi = 1"), "");
  EXPECT_EQ(g_hostInt, -60);
  HLL_SetHostVariableFinder(before);
}

}  // namespace

namespace {

TEST_F(HllEvalCppTest, MemberPointerConstants) {
  ASSERT_EQ(Run("sYmbol.DEMangle ON ON"), "") << Message();
  ASSERT_EQ(Eval("&ns::Der::d"), "");
  EXPECT_EQ(context_.result->type->kind, 25);
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 8);
  ASSERT_EQ(Eval("gDer.*(&ns::Der::d)"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 22);
  ASSERT_EQ(Eval("(&gMulti)->*(&Multi::m)"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 'm');
  EXPECT_EQ(Eval("&ns::Der::nothing"), "#hll_nofield");
  EXPECT_EQ(Eval("&ns::Bits::mid"), "#hll_nolvalue");
}

}  // namespace

namespace {

// A text in cells as the parser lays it out: its bytes and a zero, then the
// length cell.
std::vector<HllItemCell> TextCells(const std::string& text) {
  std::vector<HllItemCell> cells(text.size() / 12 + 1);
  std::memcpy(cells.data(), text.data(), text.size());
  cells.push_back({static_cast<std::uint32_t>(text.size()), 0, 0});
  return cells;
}

std::vector<HllItemCell> Unknown(const std::string& key, const std::string& name) {
  std::vector<HllItemCell> cells{Kind(HLLITEM_UNKNOWN)};
  for (const HllItemCell& c : TextCells(key)) cells.push_back(c);
  cells.push_back({3, 0, 0});  // column
  for (const HllItemCell& c : TextCells(name)) cells.push_back(c);
  cells.push_back(Kind(HLLITEM_UNKNOWN));
  return cells;
}

TEST_F(HllEvalItemTest, NamesUnknownToTheParserTakeTheExpectedType) {
  std::int64_t v = 0;
  TypeRecord* boolType = HLL_BasicType(static_cast<int>(BasicType::Bool));
  const std::vector<HllItemCell> yes = {Kind(HLLITEM_INTCONST), Pointer(boolType), {1, 0, 0}, Kind(HLLITEM_INTCONST)};
  for (const auto& [text, equal] : std::vector<std::pair<std::string, int>>{{"TRUE", 1}, {"true", 1}, {"TrUe", 1}, {"false", 0}}) {
    ASSERT_EQ(Run(Join({{Kind(HLLITEM_EQ)}, yes, Unknown("#hll_nosym", text)}), &v), "") << text;
    EXPECT_EQ(v, equal) << text;
  }
  // Enumerators of an expected enum.
  ASSERT_EQ(Run(Join({{Kind(HLLITEM_EQ)}, Symbol("c_state"), Unknown("#hll_nosym", "RUNNING")}), &v), "");
  EXPECT_EQ(v, 1);
  ASSERT_EQ(Run(Join({{Kind(HLLITEM_NE)}, Symbol("c_state"), Unknown("#hll_nosym", "FAILED")}), &v), "");
  EXPECT_EQ(v, 1);
  EXPECT_EQ(Run(Join({{Kind(HLLITEM_EQ)}, Symbol("c_state"), Unknown("#hll_nosym", "WAITING")}), &v), "#hll_nosenmem");
  // Anything else: the stored key with the name.
  EXPECT_EQ(Run(Join({{Kind(HLLITEM_EQ)}, Symbol("c_int"), Unknown("#hll_nosym", "what")}), &v), "#hll_nosym");
  EXPECT_EQ(std::string(HLL_ErrorName), "what");
  // Skipped, it raises nothing.
  ASSERT_EQ(Run(Join({{Kind(HLLITEM_LAND)}, Int(0), Unknown("#hll_nosym", "what")}), &v), "");
}

}  // namespace

namespace {

TEST_F(HllEvalCppTest, MethodCallsGoToTheTarget) {
  ASSERT_EQ(Run("sYmbol.DEMangle ON ON"), "") << Message();
  // The fixture holds no NIOS II code: the calls are refused where they
  // would start.
  HLL_SetAccessMode(kHllNoSideEffects);
  EXPECT_EQ(Eval("gDer.g('a', 0)"), "#hll_fcnoni");
  EXPECT_EQ(Eval("(&gDer)->f(2)"), "#hll_fcnoni");
  EXPECT_EQ(Eval("gBoxI.get()"), "#hll_fcnoni");
  HLL_SetAccessMode(kHllFullAccess);
  EXPECT_EQ(Eval("gDer.nothing(1)"), "#hll_nofield");
  EXPECT_EQ(Eval("gColour.f(1)"), "#hll_smnotstr");
  // Skipped, nothing is called.
  ASSERT_EQ(Eval("0 && gDer.g('a', 0)"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 0);
}

}  // namespace

namespace {

TEST_F(HllEvalCppTest, MembersQualifiedByTheirBase) {
  ASSERT_EQ(Run("sYmbol.DEMangle ON ON"), "") << Message();
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"gMulti.Other::o", 3},
      {"gMulti.ns::Base::b", 11},
      {"(&gMulti)->Other::o", 3},
      {"gDer.ns::Der::d", 22},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Eval(c.text), "") << c.text;
    EXPECT_EQ(AsInt64(context_.result), c.value) << c.text;
  }
  EXPECT_EQ(Eval("gDer.Other::o"), "#hll_nosuchbase");
}


TEST_F(HllEvalRecordedTest, ExactWidthRegionsReadOnlyWhatIsAsked) {
  TypeRecord big;
  big.kind = 6;
  big.size = 200;
  const AddressValue from{0x10004000, 0};
  const AddressValue to{0x100040C7, 0};
  // Plain memory: bytes 150-157 come with the rest of the object, from the
  // word that holds 150; in an exact-width region only the 8 bytes asked.
  for (const bool exact : {false, true}) {
    ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapVolatile, exact ? kMapVolatile : 0, 0, 0), 1);
    MAP_Compute(0);
    Recorder::counts.clear();
    HllValue* v = nullptr;
    ASSERT_TRUE(HLL_Try([&] {
      v = HLL_MakeLvalue(&big, 0x10004000, 0);
      HLL_ValueFetch(v, 150, 8, 4);
    }));
    EXPECT_EQ(v->cacheStart, exact ? 150 : 148) << exact;
    EXPECT_EQ(v->cacheLength, exact ? 8 : 52) << exact;
    ASSERT_FALSE(Recorder::counts.empty());
    EXPECT_EQ(Recorder::counts.front(), exact ? 8u : 52u) << exact;
  }
  ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapVolatile, 0, 0, 0), 1);
  MAP_Compute(0);
}

TEST_F(HllEvalRecordedTest, CachedReadModeReadsThroughTheHostMemoryCache) {
  // Program memory is cached while context tracking supplies memory: in the
  // cached-read mode a second fetch of the same bytes sends nothing.
  CTS_State().active = true;
  TypeRecord word;
  word.kind = 3;
  word.size = 4;
  for (const int mode : {kHllFullAccess, kHllCachedRead}) {
    HLL_SetAccessMode(mode);
    const auto [messages, writes] = Count([&] {
      return HLL_Try([&] {
        HllValue* v = HLL_MakeLvalue(&word, 0x10000000, 0x11100000);  // P:
        HLL_ValueFetch(v, 0, 0, 0);
        v->refetch = 1;
        HLL_ValueFetch(v, 0, 0, 0);
      }) ? "" : "failed";
    });
    EXPECT_EQ(messages, mode == kHllCachedRead ? 1 : 2) << mode;
    EXPECT_EQ(writes, 0);
  }
  HLL_SetAccessMode(kHllFullAccess);
  CTS_State().active = false;
}

}  // namespace
