// Script functions through the expression evaluator: strings, conversions,
// formatting, floating point, RANDOM(), the interpreter's values, the device
// and product queries, the tables and the errors handlers raise.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "core/host/os.h"
#include "tests/core/par_fixture.h"

namespace {

class ZevFuncTest : public ParTest {
 protected:
  // Evaluates a string-valued expression; the text, or the error key.
  static std::string Text(const std::string& expression) {
    if (!Eval(expression)) return Key();
    if (R().type != kParString) return "(not a string)";
    return R().S();
  }
  // Evaluates inside a command that first runs `before`.
  static bool EvalAfter(const std::string& expression, const std::function<void()>& before) {
    return Run(expression, [before] {
      before();
      PAR_Evaluate(CBF_ParseText() + CBF_ParseCursor(), 0);
    });
  }
  // Makes the host's table the current device's table.
  static void HostTableCurrent() {
    DEV_Debugger()->serviceTable = DEV_HostFunctions;
    DEV_SelectServices();
  }
};

constexpr const char* kMinusOne = "0xFFFFFFFFFFFFFFFF";

struct TextCase {
  const char* expression;
  const char* text;
};

struct ValueCase {
  const char* expression;
  const char* value;
};

TEST_F(ZevFuncTest, StringFunctions) {
  const TextCase texts[] = {
      {"STRING.CUT(\"abcdef\",2)", "cdef"},   {"STRING.CUT(\"abcdef\",-2)", "abcd"},
      {"STRING.CUT(\"ab\",5)", ""},           {"STRING.CUT(\"ab\",-5)", ""},
      {"STRING.CUT(\"ab\",0)", "ab"},         {"STRING.CUT(\"ab\",2)", ""},
      {"STRING.CUT(\"ab\",-2)", ""},          {"STRING.CUT(\"ab\",0x8000000000000000)", ""},
      {"STRING.MID(\"abcdef\",2,3)", "cde"},  {"STRING.MID(\"abcdef\",5,10)", "f"},
      {"STRING.MID(\"abcdef\",0,100)", "abcdef"}, {"STRING.MID(\"abcdef\",6,1)", ""},
      {"STRING.MID(\"abcdef\",-1,2)", ""},    {"STRING.MID(\"abcdef\",1,0)", ""},
      {"STRING.MID(\"abcdef\",1,-3)", ""},    {"STRING.UPR(\"aBz-1\")", "ABZ-1"},
      {"STRING.LWR(\"AbZ-1\")", "abz-1"},     {"CONV.TOUPPER(\"x.y\")", "X.Y"},
      {"STRING.CUT(\"abc\",1)+\"!\"", "bc!"},
  };
  for (const TextCase& c : texts) EXPECT_EQ(Text(c.expression), c.text) << c.expression;

  const ValueCase values[] = {
      {"STRING.LEN(\"abc\")", "0x3"},          {"STRING.LEN(\"\")", "0x0"},
      {"STRING.CHAR(\"abc\",1)", "0x62"},      {"STRING.CHAR(\"abc\",3)", kMinusOne},
      {"STRING.CHAR(\"abc\",-1)", kMinusOne},  {"STRING.CHAR(\"\",0)", kMinusOne},
      {"STRING.SCAN(\"abcabc\",\"c\",3)", "0x5"}, {"STRING.SCAN(\"abcabc\",\"c\",0)", "0x2"},
      {"STRING.SCAN(\"abcabc\",\"bc\",5)", kMinusOne}, {"STRING.SCAN(\"abcabc\",\"\",0)", kMinusOne},
      {"STRING.SCAN(\"abcabc\",\"x\",0)", kMinusOne}, {"STRING.SCAN(\"abcabc\",\"a\",-1)", kMinusOne},
      {"STRING.SCAN(\"abc\",\"c\",9)", kMinusOne},
      {"STRING.FIND(\"hello\",\"xo\")", "0x1"}, {"STRING.FIND(\"hello\",\"xyz\")", "0x0"},
      {"STRING.FIND(\"\",\"a\")", "0x0"},      {"STRING.FIND(\"a\",\"\")", "0x0"},
      {"STRING.LEN(1)", "##PAR_273"},          {"STRING.CUT(\"a\",\"b\")", "##PAR_273"},
  };
  for (const ValueCase& c : values) EXPECT_EQ(Value(c.expression), c.value) << c.expression;
}

TEST_F(ZevFuncTest, LongTextsStayWithinTheResult) {
  const std::string long4000(4000, 'x');
  ASSERT_TRUE(Eval("STRING.UPR(\"" + long4000 + "\")"));
  EXPECT_EQ(std::string(R().S()), std::string(4000, 'X'));
  EXPECT_EQ(Value("STRING.LEN(STRING.MID(\"" + long4000 + "\",3990.,100.))"), "0xA");
}

TEST_F(ZevFuncTest, Conversions) {
  const ValueCase values[] = {
      {"CONV.TIMESTOINT(2.5s)", "0x2"},
      {"CONV.TIMEMSTOINT(1.5s)", "0x5DC"},
      {"CONV.TIMEUSTOINT(1.5ms)", "0x5DC"},
      {"CONV.TIMEMSTOINT(0s-1.5s)", "0xFFFFFFFFFFFFFA24"},  // -1500: towards zero
      {"CONV.TIMESTOINT(0s-999ms)", "0x0"},
      {"CONV.SIGNEDBYTE(0x80)", "0xFFFFFFFFFFFFFF80"},
      {"CONV.SB(0x17F)", "0x7F"},
      {"CONV.SIGNEDWORD(0x8000)", "0xFFFFFFFFFFFF8000"},
      {"CONV.SW(0x12345)", "0x2345"},
      {"CONV.SIGNEDLONG(0x80000000)", "0xFFFFFFFF80000000"},
      {"CONV.SL(0x123456789)", "0x23456789"},
      {"CONV.CHAR(0x141)", "0x41"},
      {"CONV.MASKTOINT(CONV.INTTOMASK(0x12,0xF0))", "0x12"},
      {"CONV.MASKMTOINT(CONV.INTTOMASK(0x12,0xF0))", "0xF0"},
      {"CONV.FLOATTOINT(2.75)", "0x2"},
      {"CONV.FLOATTOINT(0.0-2.75)", "0xFFFFFFFFFFFFFFFE"},
      {"CONV.TIMESTOINT(5)", "##PAR_273"},
  };
  for (const ValueCase& c : values) EXPECT_EQ(Value(c.expression), c.value) << c.expression;

  ASSERT_TRUE(Eval("CONV.CHAR(0x41)"));
  EXPECT_EQ(R().type, kParAscii);
  ASSERT_TRUE(Eval("CONV.INTTOMASK(1,3)"));
  EXPECT_EQ(R().type, kParBitmask);
  EXPECT_EQ(R().Word2(0), 1u);
  EXPECT_EQ(R().Word2(1), 3u);
  ASSERT_TRUE(Eval("CONV.TIMEMSTOINT(1.5s)"));
  EXPECT_EQ(R().type, kParInteger);
}

TEST_F(ZevFuncTest, Formatting) {
  const TextCase texts[] = {
      {"FORMAT.HEX(4,0x1F)", "001F"},
      {"FORMAT.HEX(0,0)", "0"},
      {"FORMAT.HEX(2,0x12345)", "12345"},
      {"FORMAT.HEX(40,1)", "0000000000000001"},
      {"FORMAT.HEX(-3,0xAB)", "AB"},
      {"FORMAT.HEX(1,-1)", "FFFFFFFFFFFFFFFF"},
      {"FORMAT.DECIMAL(5,-12.)", "  -12"},
      {"FORMAT.DECIMAL(0,42.)", "42"},
      {"FORMAT.DECIMAL(-7,42.)", "42"},
      {"FORMAT.DECIMAL(99,1)", "                    1"},
      {"FORMAT.UDECIMAL(3,-1)", "18446744073709551615"},
      {"FORMAT.UDECIMAL(99,7)", "                   7"},
      {"FORMAT.BINARY(0,0)", ""},
      {"FORMAT.BINARY(1,0)", "0"},
      {"FORMAT.BINARY(4,5)", "0101"},
      {"FORMAT.BINARY(1,5)", "101"},
  };
  for (const TextCase& c : texts) EXPECT_EQ(Text(c.expression), c.text) << c.expression;
  EXPECT_EQ(Text("FORMAT.BINARY(999,1)"), std::string(63, '0') + "1");
  EXPECT_EQ(Text("FORMAT.BINARY(0,0x8000000000000000)"), "1" + std::string(63, '0'));
  // Fixed form: digits + 2 characters with the given fraction digits.
  EXPECT_EQ(Text("FORMAT.FLOAT(6,2,3.14159)"), "    3.14");
  EXPECT_EQ(Text("FORMAT.FLOAT(999999,999999,1.0)").size(), 21u);  // clamped, never longer
  EXPECT_EQ(Text("FORMAT.FLOAT(5,2,1)"), "##PAR_273");
}

TEST_F(ZevFuncTest, FloatingPointFunctions) {
  const ValueCase values[] = {
      {"CONV.FLOATTOINT(FSQRT(16.0)*1000.0+0.5)", "0xFA0"},  // 4000
      {"FEXP(0.0)==1.0", "0x1"},
      {"FLOG(1.0)==0.0", "0x1"},
      {"FSIN(0.0)==0.0", "0x1"},
      {"FCOS(0.0)==1.0", "0x1"},
      {"CONV.FLOATTOINT(FEXP10(2.0)+0.5)", "0x64"},
      {"CONV.FLOATTOINT(FLOG10(1000.0)+0.5)", "0x3"},
      {"CONV.FLOATTOINT(FLOG(FEXP(5.0))+0.5)", "0x5"},
      {"CONV.FLOATTOINT(FSQRT(2.0)*1000.0)", "0x586"},  // 1414
      {"FSQRT(2)", "##PAR_273"},
  };
  for (const ValueCase& c : values) EXPECT_EQ(Value(c.expression), c.value) << c.expression;
  ASSERT_TRUE(Eval("FSQRT(2.0)"));
  EXPECT_EQ(R().type, kParFloat);
}

// The generator against the C library's jrand48 from the same state: each
// RANDOM() is two steps, upper half first.
TEST_F(ZevFuncTest, RandomFollowsJrand48SeededFromTheMillisecondClock) {
  FakeClock::AdvanceMs(0x12345678);
  const std::uint32_t ms = OS_GetTimeMs();
  ASSERT_NE(ms, 0u);
  unsigned short x[3] = {0, static_cast<unsigned short>(ms & 0xFFFF), static_cast<unsigned short>(ms >> 16)};
  for (int i = 0; i < 4; ++i) {
    const auto high = static_cast<std::uint32_t>(jrand48(x));
    const auto low = static_cast<std::uint32_t>(jrand48(x));
    ASSERT_TRUE(Eval("RANDOM()"));
    EXPECT_EQ(R().type, kParHex);
    EXPECT_EQ(R().I(), std::uint64_t{high} << 32 | low) << i;
    FakeClock::AdvanceMs(1000);  // the clock only seeds
  }
}

TEST_F(ZevFuncTest, EvaluationResults) {
  ZEV_SetEvalResult(0x89ABCDEF, 0x01234567, kParHex);
  EXPECT_EQ(Value("EVAL()"), "0x123456789ABCDEF");
  EXPECT_EQ(Value("EVAL.TYPE()"), "0x4");
  EXPECT_EQ(Text("EVAL.STRING()"), "");
  std::uint64_t value = 0;
  ZEV_GetEvalValue(&value);
  EXPECT_EQ(value, 0x0123456789ABCDEFu);

  ZEV_SetEvalText("hello", kParString);
  EXPECT_EQ(Value("EVAL()"), "0x0");
  EXPECT_EQ(Value("EVAL.TYPE()"), "0x40");
  EXPECT_EQ(Text("EVAL.STRING()"), "hello");

  // The host's table has no EVAL rows: the common rows answer the same.
  HostTableCurrent();
  EXPECT_EQ(Text("EVAL.STRING()"), "hello");
  ZEV_SetEvalResult(7, 0, kParInteger);
  EXPECT_EQ(Value("EVAL()"), "0x7");
}

TEST_F(ZevFuncTest, InterpreterAndMessageLineValues) {
  EXPECT_EQ(Value("RADIX()"), "0x10");
  CBF_SetRadixMode(10);
  EXPECT_EQ(Value("RADIX()"), "0xA");
  CBF_SetRadixMode(16);

  ZEV_FoundFlag() = -1;
  EXPECT_EQ(Value("FOUND()"), kMinusOne);
  ZEV_FoundFlag() = 0;
  EXPECT_EQ(Value("FOUND()"), "0x0");

  ZEV_SetTrackTime(5000, 1000);
  ZEV_SetTrackLine(7, 3);
  ASSERT_TRUE(Eval("TRACK.TIME()"));
  EXPECT_EQ(R().type, kParTime);
  EXPECT_EQ(R().I(), 4000u);
  EXPECT_EQ(Value("TRACK.LINE()"), "0x7");
  EXPECT_EQ(Value("TRACK.COLUMN()"), "0x3");

  // At the command level.
  EXPECT_EQ(Value("__LINE__()"), "0x0");
  EXPECT_EQ(Text("__FILE__()"), "");
  EXPECT_EQ(Text("OS.PPF()"), "");
  EXPECT_EQ(Text("OS.PPD()"), "");
  EXPECT_EQ(Value("EOF()"), "0x0");

  EXPECT_EQ(Value("WARNINGS()"), "0x0");
  ASSERT_TRUE(EvalAfter("WARNINGS()", [] { WIN_Warning("#any_warning"); }));
  EXPECT_EQ(R().I(), 1u);
  ASSERT_TRUE(EvalAfter("HELP.MESSAGE()", [] { WIN_Message("all is well"); }));
  EXPECT_STREQ(R().S(), "all is well");
  ASSERT_TRUE(EvalAfter("WARNINGS()", [] { WIN_Message("all is well"); }));
  EXPECT_EQ(R().I(), 0u);
}

TEST_F(ZevFuncTest, RowsOfOtherSubsystemsAreRefusedUntilFilled) {
  const char* pending[] = {"SELECTION.STRING()",
                           "JAM_EXIT_CODE()",     "BUS_DATA(1,2)",
                           "BUS_FTWORD(1)",       "JAM_EXPORT_VALUE(1)", "IFTEST.UPLOAD()"};
  for (const char* expression : pending) EXPECT_EQ(Value(expression), "##PAR_264") << expression;
  EXPECT_STREQ(PAR_MessageArgument(0), "IFTEST.UPLOAD");
  // A window that does not exist.
  EXPECT_EQ(Value("WIN.EXIST(NOSUCHWIN)"), "0x0");
  EXPECT_EQ(Value("WINDOW.NAME(\"NOSUCHWIN\")"), "0x0");
}

TEST_F(ZevFuncTest, InternalCrashFunctionOnlyReportsAnError) {
  EXPECT_FALSE(Eval("_INTERNAL_CRASH_FCT()"));
  EXPECT_EQ(Key(), "#notimp");
  EXPECT_EQ(Value("1+1"), "0x2");  // the parser goes on working
}

// ---- The tables --------------------------------------------------------------------------

std::vector<std::string> Names(const ScriptFunctionEntry* table) {
  std::vector<std::string> out;
  for (; table->name[0] != '\0'; ++table) out.emplace_back(table->name);
  return out;
}

TEST_F(ZevFuncTest, TablesAreWellFormed) {
  const ScriptFunctionEntry* common = ZEV_CommonFunctionTable();
  const std::vector<std::string> names = Names(common);
  EXPECT_EQ(names.size(), 163u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(names.front(), "FOUND");
  EXPECT_EQ(names.back(), "_INTERNAL_CRASH_FCT");
  for (const ScriptFunctionEntry* row = common; row->name[0]; ++row) {
    SCOPED_TRACE(row->name);
    EXPECT_LE(row->argumentCount, 5u);
    EXPECT_EQ(row->rawArguments >> row->argumentCount, 0u);
    EXPECT_TRUE(row->flags != 0 || row->handler != nullptr);
    for (std::uint32_t k = 0; k < row->argumentCount; ++k) EXPECT_NE(row->argumentTypes[k], 0u);
  }

  // The service rows that the parser and the help system reach by position.
  const char* service[] = {"_SYMBOL", "_ACCESS", "_SEGMENT", "CPUHELP", "CPUDERIVATE"};
  // (The debugger's table belongs to the list views; its tests check it.)
  for (const ScriptFunctionEntry* table :
       std::initializer_list<const ScriptFunctionEntry*>{DEV_HostFunctions, DEV_ZovFunctions, DEV_JexFunctions}) {
    const std::size_t rows = table == DEV_HostFunctions ? 5 : 3;
    for (std::size_t i = 0; i < rows; ++i) EXPECT_STREQ(table[i].name, service[i]);
  }
  EXPECT_EQ(Names(DEV_HostFunctions).size(), 5u);
  EXPECT_EQ(Names(DEV_ZovFunctions), (std::vector<std::string>{"_SYMBOL", "_ACCESS", "_SEGMENT", "COUNT.VALUE",
                                                                "COUNT.LEVEL"}));
  EXPECT_EQ(Names(DEV_JexFunctions).size(), 11u);
}

// ---- Errors that handlers raise -----------------------------------------------------------

void RaiseWithArgument(void*, const void* const* args) {
  std::uint64_t n;
  std::memcpy(&n, args[0], sizeof n);
  PAR_FunctionSyntaxErrorWithArgN("##test_badarg", std::string(300, 'q').c_str(), static_cast<int>(n));
}
void RaiseKey(void*, const void* const*) { PAR_FunctionValueError("##test_badvalue"); }

class ZevFuncErrorTest : public ZevFuncTest {
 protected:
  void SetUp() override {
    ZevFuncTest::SetUp();
    // The service rows of a device with addresses, then the test's own.
    table_.assign(DEV_HostFunctions, DEV_HostFunctions + 5);
    table_[1] = ZEV_AccessRow(&PAR_Type32Descriptor);
    table_.push_back(ZEV_FunctionRow("T.ARGERR", &RaiseWithArgument, kParTHex, {kParTHex}));
    table_.push_back(ZEV_FunctionRow("T.VALERR", &RaiseKey, kParTHex));
    table_.push_back(ScriptFunctionEntry{});
    DEV_Debugger()->serviceTable = table_.data();
    DEV_SelectServices();
  }
  std::vector<ScriptFunctionEntry> table_;
};

TEST_F(ZevFuncErrorTest, HandlersRaiseKeysWithMessageArguments) {
  EXPECT_FALSE(Eval("T.ARGERR(3)"));
  EXPECT_EQ(Key(), "##test_badarg");
  EXPECT_EQ(std::string(PAR_MessageArgument(3)), std::string(254, 'q'));
  EXPECT_FALSE(Eval("T.ARGERR(12)"));
  EXPECT_STREQ(PAR_MessageArgument(0), "internal error PAR_FunctionSyntaxErrorWithArgN");
  EXPECT_FALSE(Eval("T.VALERR()"));
  EXPECT_EQ(Key(), "##test_badvalue");
  // The common table is still searched behind the device's.
  EXPECT_EQ(Value("STRING.LEN(\"ab\")"), "0x2");
}

}  // namespace
