// C and C++ expressions as C says, on the built-in simulator stopped where
// nios2-elf-gdb stopped on QEMU (tests/hll/fixtures/make_cexpr.sh): every
// expression of narrow.exprs.txt (C: integer promotions of the types
// narrower than int, bit fields and enums in arithmetic, shifts,
// comparisons and casts; a structure local in part optimised out) and
// geo.exprs.txt (C++: namespace-qualified types in casts and sizeof,
// template types and functions, static members, base-class members of a
// derived object, virtual calls through a base reference) is written by
// Var.PRINT plain and %Hex, and every leaf must equal gdb's answer.  The
// errors where C refuses what gdb allows, optimised-out values in
// arithmetic, bare enumerators and the spelling of template arguments
// follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "hll/hll.h"
#include "hll/hllcall.h"
#include "hll/hlleval.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/hll/cexpr_table.h"
#include "tests/support/load_fixture.h"
#include "views/varformat.h"

namespace {

// The simulator on the test clock runs few instructions per "second": a
// target call waits until the target stops.
int WaitLong(std::uint32_t) {
  int still = 1;
  for (int i = 0; i < 4000 && still; ++i) still = EMU_WaitForStop(50);
  return still;
}

class CExprTest : public LoadTest {
 protected:
  // Loads the program and runs it to the stop of its gdb answers.
  void StartProgram(const cexpr::Program& p) {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    VAR_ResetDefaultFormat();
    gdb_ = cexpr::ParseAnswers(cexpr::FileText(cexpr::FixturePath(std::string(p.name) + ".gdb.txt")));
    ASSERT_TRUE(gdb_.failures.empty()) << gdb_.failures.front();
    ASSERT_NE(gdb_.stop, 0u);
    ASSERT_EQ(Run("Data.LOAD.Elf " + cexpr::FixturePath(std::string(p.name) + ".elf") + " " + p.options), "")
        << Message();
    ASSERT_EQ(Run("Register.Set PC _start"), "");
    char stop[32];
    std::snprintf(stop, sizeof stop, "P:0x%08X", gdb_.stop);
    ASSERT_EQ(Run(std::string("Break.Set ") + stop), "");
    ASSERT_EQ(Run("Go"), "");
    for (int i = 0; i < 2000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
    ASSERT_EQ(Run("Break.Delete"), "");
    ASSERT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], gdb_.stop);
    hooks_ = HLL_CallHooks();
    HllCallHooks hooks = hooks_;
    hooks.waitForStop = &WaitLong;
    HLL_SetCallHooks(hooks);
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
    started_ = true;
  }
  void TearDown() override {
    if (!started_) return LoadTest::TearDown();
    HLL_SetCallHooks(hooks_);
    if (EMU_RunState() != 0) Run("Break");
    for (int i = 0; i < 2000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    HLL_CurrentContext = &context_;
    HLL_ExprContextFree();
    HLL_CurrentContext = nullptr;
    SYM_Init();
    LoadTest::TearDown();
  }

  // The message line of Var.PRINT, or "error KEY".
  static std::string Print(const std::string& items) {
    WIN_ClearMessageLine();
    const std::string key = Run("Var.PRINT " + items);
    return key.empty() ? Message() : "error " + key;
  }

  // Evaluates the text in the context of the test: "" or the error key.
  std::string Eval(const std::string& text) {
    return InContext(text, [] { HLL_ExprEval(); });
  }
  std::string EvalTypeOnly(const std::string& text) {
    return InContext(text, [this] { typed_ = HLL_ExprEvalTypeOnly(); });
  }
  std::string InContext(const std::string& text, const std::function<void()>& evaluate) {
    HLL_CurrentContext = &context_;
    HLL_SetAccessMode(kHllFullAccess);
    std::strncpy(context_.text, text.c_str(), sizeof context_.text - 1);
    context_.text[sizeof context_.text - 1] = 0;
    if (HLL_Try(evaluate)) return "";
    return HLL_PendingErrorKey ? HLL_PendingErrorKey : "?";
  }

  cexpr::Answers gdb_;
  HllCallHooks hooks_{};
  bool started_ = false;
  HllContext context_;
  HllValue* typed_ = nullptr;
};

class CExprGdbTest : public CExprTest, public ::testing::WithParamInterface<cexpr::Program> {
 protected:
  void SetUp() override { StartProgram(GetParam()); }
};

TEST_P(CExprGdbTest, EveryLeafIsGdbs) {
  const std::vector<std::string> expressions = cexpr::Expressions(GetParam());
  ASSERT_FALSE(expressions.empty());
  for (const std::string& e : expressions) {
    for (const std::string& form : cexpr::Forms()) {
      const std::string line = Print(form + e);
      for (const std::string& problem : cexpr::Check(e, line, gdb_))
        ADD_FAILURE() << form << e << ": " << problem << "\n  " << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, CExprGdbTest,
                         ::testing::ValuesIn(cexpr::Programs()),
                         [](const ::testing::TestParamInfo<cexpr::Program>& p) { return std::string(p.param.label); });

class CExprNarrowTest : public CExprTest {
 protected:
  void SetUp() override { StartProgram(cexpr::Programs()[0]); }
};

// What C refuses and gdb does: casts between a structure and a scalar.
TEST_F(CExprNarrowTest, StructureCastsOfScalarsAreRefused) {
  struct Case {
    const char* text;
    const char* key;
    const char* name;
  } cases[] = {
      {"(struct pair)g_int", "#hll_invcast", "struct pair"},
      {"(struct bits)g_uchar", "#hll_invcast", "struct bits"},
      {"(int)g_pair", "#hll_invcast", "int"},
      {"(char *)g_pair", "#hll_invcast", "char *"},
      {"g_pair=g_int", "#hll_invcast", "struct pair"},
      {"(void)g_pair", "", nullptr},
      {"(struct pair)g_pair", "", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.text), c.key) << c.text;
    if (c.name) {
      EXPECT_STREQ(HLL_ErrorName, c.name) << c.text;
    }
  }
  // Nothing was written.
  EXPECT_EQ(Print("g_pair"), "(a = -3, b = 4)");
}

// A part of a variable that was optimised out is a value without
// contents: shown as "?", its type known, but nothing to compute with.
TEST_F(CExprNarrowTest, OptimisedOutValuesAreNotAvailable) {
  ASSERT_EQ(Eval("p.b"), "");
  EXPECT_EQ(context_.result->status, kHllStatusNoContents);
  EXPECT_EQ(context_.result->cacheLength, 0);
  EXPECT_EQ(Print("p.b"), "?");
  EXPECT_EQ(Print("%Hex p"), "(a = 0x8AD0, b = ?)");
  for (const char* text : {"p.b+1", "-p.b", "p.b==0", "(int)p.b", "!p.b", "p.a*p.b"})
    EXPECT_EQ(Eval(text), "#emu_errvnotexist") << text;
  // The type is known without the contents.
  ASSERT_EQ(EvalTypeOnly("p.b*2"), "");
  EXPECT_EQ(typed_->type->size, 4u);
  ASSERT_EQ(Eval("sizeof(p.b)"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 2);
  // The part that is there computes.
  ASSERT_EQ(Eval("p.a+1"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), -29999);
}

// An enumerator on its own is a constant of its enum; with an enum
// expected, of that enum.
TEST_F(CExprNarrowTest, BareEnumeratorsAreTheirConstants) {
  ASSERT_EQ(Eval("GREEN"), "");
  const TypeRecord* t = HLL_PlainType(context_.result->type);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, 9);
  EXPECT_EQ(std::string(t->name, t->nameLength), "enum colour");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 5);
  ASSERT_EQ(Eval("NONE*10"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), -10);
  ASSERT_EQ(EvalTypeOnly("NEG"), "");
  EXPECT_EQ(HLL_PlainType(typed_->type)->kind, 9);
  EXPECT_EQ(Eval("PURPLE"), "##sym_notfnd");
  EXPECT_STREQ(HLL_ErrorName, "PURPLE");
  EXPECT_EQ(Print("NEG"), "NEG");
}

class CExprGeoTest : public CExprTest {
 protected:
  void SetUp() override { StartProgram(cexpr::Programs()[1]); }
};

// Types by the names a user writes: qualified by their namespace or
// class, with template arguments spelt in any way the language allows.
TEST_F(CExprGeoTest, TypesAsWritten) {
  struct Case {
    const char* text;
    int size;
  } cases[] = {
      {"sizeof(geo::Square)", 16},
      {"sizeof(util::Buf<short,2>)", 8},
      {"sizeof(util::Buf<short int, 2>)", 8},
      {"sizeof(util::Buf< short , 0x2 >)", 8},
      {"sizeof(util::Buf<signed short,2>)", 8},
      {"sizeof(util::Buf<int,3>)", 16},
      {"sizeof(util::Buf<int,4>)", -1},  // no such instance: a name of no type
      {"sizeof(nowhere::Square)", -1},   // the scope must be a namespace or class
      {"sizeof(geo::Square*)", 4},
      {"sizeof((geo::Square*)g_ptr)", 4},
  };
  for (const Case& c : cases) {
    const std::string key = Eval(c.text);
    if (c.size < 0) {
      EXPECT_NE(key, "") << c.text;
      continue;
    }
    ASSERT_EQ(key, "") << c.text;
    EXPECT_EQ(HLL_ValueAsInt32(context_.result), c.size) << c.text;
  }
  // Class::name without an object: the static member and the method itself.
  ASSERT_EQ(Eval("geo::Rect::count"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 2);
  ASSERT_EQ(Eval("&geo::Rect::perimeter"), "");
  ASSERT_EQ(Eval("(unsigned)geo::Rect::perimeter==(unsigned)&g_rect.perimeter"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 1);
  EXPECT_EQ(Eval("geo::Rect::nothing"), "#hll_nofield");
  // A virtual method named by its class is that class's own: called
  // through a qualified name it is not dispatched (C++; gdb dispatches it).
  const SymbolRecord* area = SYM_ResolveSymbolPath("geo::Rect::area");
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(Eval("(unsigned)geo::Rect::area"), "");
  EXPECT_EQ(static_cast<std::uint32_t>(HLL_ValueAsInt32(context_.result)), area->start);
  ASSERT_EQ(Eval("g_square.geo::Rect::area()"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 49);
  ASSERT_EQ(Eval("g_ref.area()"), "");
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), 1049);
  // Inherited members print with the base's name; %INherited.OFF leaves
  // them out.
  EXPECT_EQ(Print("g_square"), "(Rect::w = 7, Rect::h = 7, Rect::count = 2, tag = 83)");
  EXPECT_EQ(Print("%INherited.OFF g_square"), "(tag = 83)");
}

// The compiler's spelling of template arguments, which the debug
// information names template instances by.
TEST(HllTypeNameSpelling, TemplateArgumentsAsTheCompilerWritesThem) {
  struct Case {
    const char* written;
    const char* spelt;
  } cases[] = {
      {"Buf<short,2>", "Buf<short int, 2>"},
      {"Buf<short int, 2>", "Buf<short int, 2>"},
      {"util::Buf< short ,2 >", "util::Buf<short int, 2>"},
      {"A<unsigned>", "A<unsigned int>"},
      {"A<signed>", "A<int>"},
      {"A<unsigned short>", "A<short unsigned int>"},
      {"A<long>", "A<long int>"},
      {"A<unsigned long>", "A<long unsigned int>"},
      {"A<long long>", "A<long long int>"},
      {"A<unsigned long long>", "A<long long unsigned int>"},
      {"A<signed char>", "A<signed char>"},
      {"A<unsigned char *>", "A<unsigned char*>"},
      {"A<const char *>", "A<char const*>"},
      {"A<char const *>", "A<char const*>"},
      {"A<volatile int>", "A<int volatile>"},
      {"A<int &>", "A<int&>"},
      {"A<A<int>>", "A<A<int> >"},
      {"A<A<int>*>", "A<A<int>*>"},
      {"A<n::S,11>", "A<n::S, 11>"},
      {"I<0x10>", "I<16>"},
      {"I<-3>", "I<-3>"},
      {"A<long double>", "A<long double>"},
      {"A<bool>", "A<bool>"},
      {"geo::Square", "geo::Square"},
      {" plain ", "plain"},
      {"A<unbalanced", "A<unbalanced"},
  };
  for (const Case& c : cases) EXPECT_EQ(HLL_SpellTypeName(c.written), c.spelt) << c.written;
}

}  // namespace
