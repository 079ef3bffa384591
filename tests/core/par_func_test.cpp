// Functions called inside expressions: look-up through the current device's
// table and the tables chained to it, argument checks, raw arguments and the
// checks of returned values.
#include <cstring>
#include <string>

#include "core/dev.h"
#include "core/zevfunc.h"
#include "tests/core/par_fixture.h"

namespace {

// Handlers get each argument as an untyped pointer to its value. Copying the bytes instead of
// casting the pointer keeps the read valid at any alignment.
std::uint64_t Arg64(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void Put64(void* result, std::uint64_t v) { std::memcpy(result, &v, sizeof v); }

// The sum wraps modulo 2^64, as unsigned arithmetic does.
void Add(void* result, const void* const* a) { Put64(result, Arg64(a[0]) + Arg64(a[1])); }
void Length(void* result, const void* const* a) {
  Put64(result, std::strlen(static_cast<const char*>(a[0])));
}
void Echo(void* result, const void* const* a) {
  std::strcpy(static_cast<char*>(result), static_cast<const char*>(a[0]));
}
void Seven(void* result, const void* const*) { Put64(result, 7); }
void Twice(void* result, const void* const* a) { Put64(result, 2 * Arg64(a[0])); }

// Ranges: a count, then elements.
void BadRange(void* result, const void* const*) {
  // Announces three elements but writes none, so the result is a count alone; the case for T.BADR
  // expects ##PAR_256.
  const std::int32_t n = 3;
  std::memcpy(result, &n, sizeof n);
}
void DownRange(void* result, const void* const*) {
  const std::int32_t n = 2;
  std::memcpy(result, &n, sizeof n);
  // The elements start at offset 8 and are 8 bytes apart, while the count takes only the first 4
  // bytes. Here they run down from 9 to 3, which is refused with the same key as a wrong count;
  // GoodRange differs only in their order.
  Put64(static_cast<char*>(result) + 8, 9);
  Put64(static_cast<char*>(result) + 16, 3);
}
void GoodRange(void* result, const void* const*) {
  const std::int32_t n = 2;
  std::memcpy(result, &n, sizeof n);
  Put64(static_cast<char*>(result) + 8, 3);
  Put64(static_cast<char*>(result) + 16, 9);
}
// Fills the whole value area and leaves no room for a terminating zero, which the caller has to
// notice (##PAR_398).
void LongText(void* result, const void* const*) { std::memset(result, 'x', kParValueSize); }
void Here(void* result, const void* const*) { PAR_WriteAdr(result, ParAddress{32, 0x1000, 0x21100000}); }
void Absolute5(void* result, const void* const*) { PAR_WriteAdr(result, ParAddress{32, 0x1000, 0x61100005}); }

constexpr ScriptFunctionEntry Row(const char* name, ScriptFunctionHandler h, std::uint32_t result,
                                  std::uint32_t count = 0, std::uint32_t t0 = 0, std::uint32_t t1 = 0,
                                  std::uint32_t raw = 0) {
  ScriptFunctionEntry e;
  // Copies the characters without the terminator and without a length check, so a name must be
  // shorter than the array in the entry.
  for (std::size_t i = 0; name[i]; ++i) e.name[i] = name[i];
  e.handler = h;
  e.resultType = result;
  e.argumentCount = count;
  e.argumentTypes[0] = t0;
  e.argumentTypes[1] = t1;
  e.rawArguments = raw;
  return e;
}

ScriptFunctionEntry MakeOff() {
  ScriptFunctionEntry e = Row("T.OFF", &Seven, kParTHex);
  // The row has a working handler, so the refusal with ##PAR_264 can come only from the flag.
  e.flags = 1;
  return e;
}

ScriptFunctionEntry MakeFive() {
  ScriptFunctionEntry e = Row("T.FIVE", &Seven, kParTHex, 5);
  // Row fills only the first two argument types, so a function with five needs the rest set here.
  for (std::uint32_t& t : e.argumentTypes) t = kParTHex;
  return e;
}

const ScriptFunctionEntry kMore[] = {Row("T.MORE", &Seven, kParTInteger), ScriptFunctionEntry{}};

ScriptFunctionEntry EndWithNext() {
  ScriptFunctionEntry e;
  // The closing row of a table carries the link to the next one. T.MORE stands only in kMore, so a
  // call of it succeeds only when the look-up follows this pointer.
  e.next = kMore;
  return e;
}

// The position of the first rows matters: SetUp overwrites index 1. Several rows are malformed on
// purpose, such as T.NOH without a handler, T.SIX with six arguments, and T.ODD and T.BADT with
// the type 17; each has its own key in CallsAndTheirErrors.
const ScriptFunctionEntry kTable[] = {
    Row("_SYMBOL", nullptr, 0),
    ScriptFunctionEntry{},  // replaced: the "_ACCESS" row
    Row("_SEGMENT", nullptr, 0),
    Row("T.ADD", &Add, kParTInteger, 2, kParTHex, kParTInteger),
    Row("T.LEN", &Length, kParTInteger, 1, kParTString),
    Row("T.RAW", &Echo, kParTString, 1, kParTString, 0, 1),
    Row("T.SEVEN", &Seven, kParTHex),
    Row("T.TWICE", &Twice, kParTHex, 1, kParTAscii),
    Row("T.SIX", &Seven, kParTHex, 6),
    Row("T.NOH", nullptr, kParTHex),
    MakeOff(),
    Row("T.BADR", &BadRange, kParTRange),
    Row("T.DOWN", &DownRange, kParTRange),
    Row("T.RANGE", &GoodRange, kParTRange),
    Row("T.LONG", &LongText, kParTString),
    Row("T.HERE", &Here, kParTAddress),
    Row("T.ABS5", &Absolute5, kParTAddress),
    Row("T.ODD", &Seven, 17),
    Row("T.BADT", &Seven, kParTHex, 1, 17),
    MakeFive(),
    EndWithNext(),
};

class ParFuncTest : public ParTest {
 protected:
  // The base class must run first, since it initialises the debugger device. The constant table is
  // then copied because one row is known only at run time, and the device is given the copy. It
  // keeps a raw pointer to the vector's storage, so table_ must not grow or be reassigned
  // afterwards.
  void SetUp() override {
    ParTest::SetUp();
    table_.assign(std::begin(kTable), std::end(kTable));
    table_[1] = ZEV_AccessRow(&PAR_Type32Descriptor);  // the debugger's address description
    DEV_Debugger()->serviceTable = table_.data();
    DEV_SelectServices();
  }
  std::vector<ScriptFunctionEntry> table_;
};

// Values are compared as the text Value makes, so results and error keys share one table. 'a'
// counts as its character code: 0x61 + 2 is 0x63. A blank before the comma is accepted, but one
// after the opening parenthesis or before the closing one is an error.
TEST_F(ParFuncTest, CallsAndTheirErrors) {
  struct Call {
    const char* text;
    std::string value;
  } cases[] = {{"T.ADD(1,2)", "0x3"},          {"t.add(1, 2)", "0x3"},         {"T.ADD(1 ,2)", "0x3"},
               {"T.ADD('a',2)", "0x63"},       {"T.SEVEN()+1", "0x8"},         {"T.TWICE(T.ADD(1,2))", "0x6"},
               {"T.LEN(\"abc\")", "0x3"},      {"T.MORE()", "0x7"},            {"T.ADD( 1,2)", "##PAR_268"},
               {"T.ADD(1,,2)", "##PAR_253"},   {"T.ADD()", "##PAR_276"},       {"T.ADD(1)", "##PAR_275"},
               {"T.ADD(1,2,3)", "##PAR_274"},  {"T.ADD(\"x\",2)", "##PAR_273"}, {"T.ADD(1,2", "##PAR_246"},
               {"T.ADD(1,2 )", "##PAR_246"},   {"T.SEVEN(1)", "##PAR_272"},     {"T.SIX(1)", "##PAR_260"},
               {"T.NOH()", "##PAR_261"},       {"T.OFF()", "##PAR_264"},        {"NOPE()", "##PAR_265"},
               {"T.BADR()", "##PAR_256"},      {"T.DOWN()", "##PAR_256"},       {"T.LONG()", "##PAR_398"},
               {"T.ABS5()", "##PAR_256"},      {"T.ODD()", "##PAR_277"},       {"T.BADT(1)", "##PAR_262"},
               {"T.FIVE(1,2,3,4,5,6)", "##PAR_382"}};
  for (const Call& c : cases) EXPECT_EQ(Value(c.text), c.value) << c.text;
  // The loop ended with the error of another call, so this one is raised again before its message
  // argument is read.
  EXPECT_FALSE(Eval("T.ADD(\"x\",2)"));
  EXPECT_STREQ(PAR_MessageArgument(0), "INTNUMERIC");
  EXPECT_FALSE(Eval("NOPE()"));
  EXPECT_STREQ(PAR_MessageArgument(0), "NOPE");
}

// Parentheses and quotes inside a raw argument shield commas and closing parentheses, and the
// quotes stay part of the text. An open quote, an open inner parenthesis and a missing final
// parenthesis have different keys; an argument of blanks alone counts as missing.
TEST_F(ParFuncTest, RawArgumentsAreTextUpToTheirEnd) {
  ASSERT_TRUE(Eval("T.RAW(a b)"));
  EXPECT_STREQ(R().S(), "a b");
  EXPECT_FALSE(Eval("T.RAW(a b, 1)"));  // a comma ends the raw argument
  EXPECT_EQ(Key(), "##PAR_274");
  ASSERT_TRUE(Eval("T.RAW(f(x,y))"));
  EXPECT_STREQ(R().S(), "f(x,y)");
  ASSERT_TRUE(Eval("T.RAW(\"a,)\")"));
  EXPECT_STREQ(R().S(), "\"a,)\"");
  EXPECT_FALSE(Eval("T.RAW(\"a"));
  EXPECT_EQ(Key(), "##PAR_383");
  EXPECT_FALSE(Eval("T.RAW((a"));
  EXPECT_EQ(Key(), "##PAR_384");
  EXPECT_FALSE(Eval("T.RAW(a"));
  EXPECT_EQ(Key(), "##PAR_381");
  EXPECT_FALSE(Eval("T.RAW( )"));
  EXPECT_EQ(Key(), "##PAR_276");
}

TEST_F(ParFuncTest, ReturnedValuesAreTakenOver) {
  ASSERT_TRUE(Eval("T.RANGE()"));
  EXPECT_EQ(R().type, kParRange);
  EXPECT_EQ(R().Elem(1), 9u);
  ASSERT_TRUE(Eval("T.HERE()"));
  EXPECT_EQ(R().type, kParAddress);
  EXPECT_EQ(R().Adr().offset, 0x1000u);
  EXPECT_EQ(R().scaninfo.s_segment_scanned, 1u);
  // The returned address takes part in the expression like a literal one: 0x1000 + 0x10 is 0x1010.
  ASSERT_TRUE(Eval("T.HERE()+0x10"));
  EXPECT_EQ(R().Adr().offset, 0x1010u);
}

TEST_F(ParFuncTest, CheckingPassReadsArgumentsAsText) {
  ASSERT_TRUE(Check("T.ADD( 1)"));  // not refused before it runs
  EXPECT_EQ(R().f_types, 0x4FFFu);
  ASSERT_TRUE(Check("NOPE(a, (b,c))"));
  EXPECT_FALSE(Check("T.ADD(1,,2)"));
  EXPECT_EQ(Key(), "##PAR_253");
  EXPECT_FALSE(Check("T.ADD(1"));
  EXPECT_EQ(Key(), "##PAR_381");
}

}  // namespace
