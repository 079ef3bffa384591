// The Var services that other parts of the system use, over
// tests/hll/fixtures/cn.elf (NIOS II C) in the simulator: expressions of
// its source lines found and evaluated, lvalues taken as address ranges
// (the references of varsvc.gdb.txt come from gdb), breakpoints on
// variables and with HLL conditions, and the rules of access paths.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "hll/hll.h"
#include "views/varformat.h"
#include "views/varwin.h"
#include "symbols/symsource.h"
#include "symbols/srcpath.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "views/vargroup.h"
#include "views/varsel.h"
#include "views/varsvc.h"

namespace {

std::string HllFixtures() { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures"; }

// What the test command saw of VAR_ParseLvalueRange.
struct LvalueResult {
  // The value VAR_ParseLvalueRange returned: the number of characters it took as the expression, 0
  // when there was none.
  int length = 0;
  // Reads -1 for an lvalue in memory, and -2 both for a register variable and for an empty
  // argument.
  int reg = 0;
  AddressValue start;
  AddressValue end;
};
// A command handler returns just a status, so the parsed range reaches the tests through this
// global. Each run of the command overwrites it, so it must be read before the next one.
LvalueResult g_lvalue;

// Runs as a real command because VAR_ParseLvalueRange takes its text from the arguments of the
// command being executed, not from a parameter.
int TestLvalueCommand(std::uintptr_t) {
  // Cleared before parsing, so that a command that fails midway cannot leave the range of an
  // earlier one to be compared.
  g_lvalue = LvalueResult{};
  // The scope lets names local to that function resolve; the register test below asks for its
  // variable i.
  const AddressValue scope{0x10000100, kAccessProgram};  // inside locals()
  g_lvalue.length = VAR_ParseLvalueRange(&scope, &g_lvalue.reg, &g_lvalue.start, &g_lvalue.end);
  CBF_EndOfArgs();
  return 1;
}

// The row with the null name ends the table; new test commands go before it.
CommandEntry g_testRows[] = {
    {kCmdCommand, "TESTLVALUE", nullptr, nullptr, 0, &TestLvalueCommand, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// "expression|address|size" lines of gdb.
struct GdbLvalue {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
};
// Reads the reference file into a map keyed by expression. The address is hexadecimal and the size
// decimal: "v|100|16" gives address 0x100 and size 16. A file that cannot be opened gives an empty
// map, which callers have to check for themselves.
std::map<std::string, GdbLvalue> GdbReference() {
  std::map<std::string, GdbLvalue> out;
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/varsvc.gdb.txt");
  for (std::string line; std::getline(in, line);) {
    const std::size_t a = line.find('|');
    const std::size_t b = line.find('|', a + 1);
    // Lines without two bars are skipped; a field that is no number makes std::stoul throw
    // instead.
    if (a == std::string::npos || b == std::string::npos) continue;
    out[line.substr(0, a)] = GdbLvalue{static_cast<std::uint32_t>(std::stoul(line.substr(a + 1, b - a - 1), nullptr, 16)),
                                       static_cast<std::uint32_t>(std::stoul(line.substr(b + 1)))};
  }
  return out;
}

class VarSvcTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    // Maps the path prefix recorded in the ELF file to the fixture directory, so that the tests
    // can read the text of cn.c as well as its line records.
    SPATH_SetTranslation("/fixture", HllFixtures().c_str());
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixtures() + "/cn.elf"), "") << Message();
    // Makes the test row available as Var.TESTLVALUE, under the same prefix as the regular Var
    // commands.
    VAR_RegisterCommandRows(g_testRows);
  }
  void TearDown() override {
    // The translation is global state and would otherwise carry over into later tests.
    SPATH_ResetPath();
    SYM_Init();
    LoadTest::TearDown();
  }

  // The source file of cn.c (through the line record of main's call).
  static const SourceFileRecord* Source() {
    const LineRecord* r = SYM_FindLineRecord(AddressValue{0x1000025C, kAccessProgram});
    // Null when no line record covers the address. The first test asserts on this before it uses
    // the file.
    return r ? r->source : nullptr;
  }
  // The text that SYM_MatchBraces finds at the column of a line of cn.c
  // ("{}" for a brace, "" for nothing).
  static std::string Match(std::uint32_t line, int column) {
    // Both bounds are inclusive columns, set by the matcher when it finds something.
    int first = -1, last = -1;
    const int kind = SYM_MatchBraces(Source(), line, column, &first, &last);
    if (kind == 2) return "{}";
    if (kind != 1) return "";
    // The text goes through the selection instead of being cut out of the line here, so both steps
    // are tested together. The selection stays set afterwards, and a later test evaluates it from
    // there.
    VAR_SetSelectionExpression(Source(), line, first, last);
    return VAR_SelectionExpression();
  }
  // The first entry in use that has a type, or null. Tests run Break.RESet before setting a
  // breakpoint, so that the entry found is the one they have just made.
  static BreakpointEntry* Entry() {
    for (BreakpointEntry& e : EMU_Breakpoints())
      if (e.state != 0 && e.types) return &e;
    return nullptr;
  }
};

TEST_F(VarSvcTest, ExpressionsOfTheLinesOfTheSourceAtAColumn) {
  ASSERT_NE(Source(), nullptr);
  // Turns a word and an offset into a column, so the table needs no counted columns. The
  // occurrence counts from 0. For "u.b[0]" with offset 5 the result is the column of the "]". A
  // missing word is reported, but the lambda still returns a number, as EXPECT does not leave it.
  const auto column = [&](std::uint32_t line, const std::string& word, int occurrence, int offset) {
    std::string s;
    EXPECT_TRUE(SYM_SourceLineText(Source(), line, s));
    std::size_t at = s.find(word);
    for (int k = 0; k < occurrence && at != std::string::npos; ++k) at = s.find(word, at + 1);
    EXPECT_NE(at, std::string::npos) << line << " " << word;
    return static_cast<int>(at) + offset;
  };
  struct Case {
    std::uint32_t line;
    const char* word;
    int occurrence;
    int offset;
    const char* expected;
  };
  // The match runs from the start of the access path to the part under the column, not to the end
  // of the path. In u.b[0], the "b" gives u.b, while either bracket gives u.b[0]. An opening or
  // closing parenthesis gives the whole group, with the function name left out, and a binary
  // operator gives nothing.
  const Case cases[] = {
      // total = inner + p.x + p.y + (int)s + (int)d + *ip + u.b[0];
      {94, "p.x", 0, 2, "p.x"},
      {94, "p.y", 0, 0, "p"},
      {94, "*ip", 0, 0, "*ip"},
      {94, "u.b[0]", 0, 3, "u.b[0]"},
      {94, "u.b[0]", 0, 5, "u.b[0]"},
      {94, "u.b[0]", 0, 2, "u.b"},
      {94, "(int)s", 0, 0, "(int)"},
      {94, "+ p.x", 0, 0, ""},
      // total += arr[i];
      {91, "arr[i]", 0, 3, "arr[i]"},
      {91, "arr[i]", 0, 4, "i"},
      // c_record.st = c_state;
      {105, "st ", 0, 1, "c_record.st"},
      {105, "c_state", 0, 0, "c_state"},
      // r = locals(c_array[2], c_short, c_char);
      {112, "(c_array", 0, 0, "(c_array[2], c_short, c_char)"},
      {112, ");", 0, 0, "(c_array[2], c_short, c_char)"},
      {112, "[2]", 0, 2, "c_array[2]"},
      {112, "c_array", 0, 2, "c_array"},
      // c_zero = c_record.handler(r);
      {113, "handler", 0, 3, "c_record.handler"},
      // c_record.pos = c_point;  (the "." itself)
      {102, ".pos", 0, 0, "c_record.pos"},
      // struct node *next;
      {29, "*next", 0, 0, "*next"},
      // {  of add_one's body
      {74, "{", 0, 0, "{}"},
      {97, "}", 0, 0, "{}"},
  };
  for (const Case& c : cases) {
    const int col = column(c.line, c.word, c.occurrence, c.offset);
    EXPECT_EQ(Match(c.line, col), c.expected) << c.line << " " << c.word << "+" << c.offset;
  }
  // An empty line, a column outside the line, a line beyond the file.
  EXPECT_EQ(Match(3, 0), "");
  // Columns and lines out of range must give "nothing found" and not read outside the text.
  EXPECT_EQ(Match(94, -1), "");
  EXPECT_EQ(Match(94, 500), "");
  EXPECT_EQ(Match(5000, 0), "");
}

TEST_F(VarSvcTest, MatchingOnTextsAndUnbalancedBrackets) {
  struct Case {
    const char* line;
    int column;
    int kind;
    const char* expected;
  };
  // Kind 0 is no match, 1 an expression and 2 a single brace. The unbalanced rows expect 0: a
  // bracket without its partner must not yield a partial expression.
  const Case cases[] = {
      {"a->b[i].c", 8, 1, "a->b[i].c"},
      {"a->b[i].c", 3, 1, "a->b"},
      {"a->b[i].c", 4, 1, "a->b[i]"},
      {"a->b[i].c", 6, 1, "a->b[i]"},
      {"x = *(p+1);", 4, 1, "*(p+1)"},
      {"x = *(p+1);", 5, 1, "(p+1)"},
      {"x = &  val;", 4, 1, "&  val"},
      {"m[1][2].f", 8, 1, "m[1][2].f"},
      {"m[1][2].f", 4, 1, "m[1][2]"},
      {"f(a).b", 5, 1, "f(a).b"},
      {"ns::v + 1", 4, 1, "ns::v"},
      {"p->*pm", 5, 1, "p->*pm"},
      {"s.$x", 3, 1, "s.$x"},
      {"  { ", 2, 2, ""},
      {"a = b;", 2, 0, ""},
      {"a = b;", 1, 0, ""},
      {"x = (a+b;", 4, 0, ""},
      {"x = a+b);", 7, 0, ""},
      {"x = a[1;", 5, 0, ""},
      {"x = a]1;", 5, 0, ""},
      {"x = *", 4, 0, ""},
      {"", 0, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string line = c.line;
    int first = -1, last = -1;
    // This overload works on a bare line of text, without a source file.
    const int kind = SYM_MatchBraces(std::string_view(line), c.column, &first, &last);
    EXPECT_EQ(kind, c.kind) << c.line << " @" << c.column;
    // Both kinds are tested so that a wrong result is reported once, by the check above, and
    // substr is never called with bounds that were not set.
    if (kind == 1 && c.kind == 1) {
      // The end is inclusive, hence the + 1: column 4 of "a->b[i].c" gives first 0 and last 6,
      // which are the seven characters "a->b[i]".
      EXPECT_EQ(line.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1)), c.expected)
          << c.line << " @" << c.column;
    }
    if (kind == 2) {
      EXPECT_EQ(first, c.column);
      EXPECT_EQ(last, c.column);
    }
  }
}

TEST_F(VarSvcTest, ExpressionTextsAsThirtyTwoBitValues) {
  struct Case {
    const char* text;
    int result;
    std::int32_t value;
  };
  // Unsigned values keep their bits, so 0xDEADBEEF is expected as -559038737. A structure such as
  // c_point has no 32-bit value and fails like an unknown name.
  const Case cases[] = {
      {"c_array[2]", 1, 3},
      {"c_short", 1, -1234},
      {"c_char", 1, 65},
      {"c_int", 1, -100000},
      {"c_uint", 1, static_cast<std::int32_t>(0xDEADBEEFu)},
      {"c_node1.next->value", 1, 2},
      {"c_flags.level", 1, -3},
      {"*c_intptr", 1, -100000},
      {"c_point.x + c_point.y", 1, -10},
      {"sizeof(c_record)", 1, 56},
      {"nosuch", 0, 0},
      {"c_point", 0, 0},
      {"c_array[", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    std::int32_t value = 0;
    EXPECT_EQ(VAR_EvalHllToInt32(c.text, &value), c.result) << c.text;
    if (c.result == 1) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // Too long for an expression: refused without evaluating.
  std::int32_t value = 7;
  EXPECT_EQ(VAR_EvalHllToInt32(std::string(5000, '1').c_str(), &value), 0);
  // A refused text leaves the caller's variable as it was.
  EXPECT_EQ(value, 7);
  EXPECT_EQ(VAR_EvalHllToInt32(nullptr, &value), 0);
  // The expression found in a source line evaluates: c_array[2] of main.
  std::string line;
  ASSERT_TRUE(SYM_SourceLineText(Source(), 112, line));
  // The column of the "[" selects the array together with its index; on the name alone the match
  // would be c_array.
  const int col = static_cast<int>(line.find("[2]"));
  ASSERT_EQ(Match(112, col), "c_array[2]");
  EXPECT_EQ(VAR_EvalHllToInt32(VAR_SelectionExpression().c_str(), &value), 1);
  EXPECT_EQ(value, 3);
}

TEST_F(VarSvcTest, ExpressionEntriesAsNumbersForTheDataCommands) {
  struct Case {
    std::vector<const char*> texts;
    int result;
    std::vector<std::int32_t> values;
    std::int64_t first;
  };
  // The result follows the first entry: 1 when it evaluates, even if a later one fails, and -1
  // when it fails. A failed entry gets -1 in the values while the others are still computed, so a
  // -1 there can also be a real value. The 64-bit first value is the 32-bit one without sign
  // extension: -100000 becomes 0xFFFE7960.
  const Case cases[] = {
      {{"c_int", "c_array[2]", "&c_point"}, 1, {-100000, 3, 0x10001cd0}, 0xFFFE7960},
      {{"c_array[4]", "nosuch", "c_short"}, 1, {5, -1, -1234}, 5},
      {{"nosuch", "c_char"}, -1, {-1, 65}, 0},
  };
  for (const Case& c : cases) {
    // Owns the entries, while the vector below holds the plain pointers that the call takes.
    std::vector<std::unique_ptr<VarExpr>> owned;
    std::vector<VarExpr*> entries;
    for (const char* t : c.texts) {
      owned.push_back(std::make_unique<VarExpr>());
      owned.back()->SetText(t);
      owned.back()->format = VAR_CurrentFormat;
      entries.push_back(owned.back().get());
    }
    std::vector<std::int32_t> values(entries.size(), 0);
    std::int64_t first = 0;
    EXPECT_EQ(VAR_EvalExprLines(entries.data(), static_cast<int>(entries.size()), &first, values.data()), c.result)
        << c.texts[0];
    EXPECT_EQ(values, c.values) << c.texts[0];
    if (c.result == 1) {
      EXPECT_EQ(first, c.first) << c.texts[0];
    }
    // HLL_ExprContextFree takes no argument and works on the current context, so each entry's
    // context is made current for the call and the previous one put back. This has to happen while
    // the entries still exist.
    for (auto& e : owned) {
      HllContext* saved = HLL_CurrentContext;
      HLL_CurrentContext = &e->context;
      HLL_ExprContextFree();
      HLL_CurrentContext = saved;
    }
  }
  // A first entry that fails reading the target (the system is down): the
  // emulator's code, and no value.
  ASSERT_EQ(Run("SYStem.Down"), "");
  std::vector<std::unique_ptr<VarExpr>> owned;
  for (const char* t : {"c_int", "c_char"}) {
    owned.push_back(std::make_unique<VarExpr>());
    owned.back()->SetText(t);
    owned.back()->format = VAR_CurrentFormat;
  }
  VarExpr* entries[] = {owned[0].get(), owned[1].get()};
  std::int32_t values[2] = {0, 0};
  std::int64_t first = 0;
  const int code = VAR_EvalExprLines(entries, 2, &first, values);
  // Above 1, so that an emulator code cannot be mistaken for the success value 1.
  EXPECT_GT(code, 1);
  EXPECT_EQ(code, EMU_PendingCode());
  EXPECT_EQ(values[0], -1);
  // The second entry gets no value either, although it was the first one that failed.
  EXPECT_EQ(values[1], -1);
  for (auto& e : owned) {
    HllContext* saved = HLL_CurrentContext;
    HLL_CurrentContext = &e->context;
    HLL_ExprContextFree();
    HLL_CurrentContext = saved;
  }
}

TEST_F(VarSvcTest, LvaluesAsAddressRangesEqualGdb) {
  const std::map<std::string, GdbLvalue> gdb = GdbReference();
  // With a missing reference file the loop below would have nothing to compare and the test would
  // pass.
  ASSERT_GE(gdb.size(), 9u);
  for (const auto& [expression, ref] : gdb) {
    ASSERT_EQ(Run("Var.TESTLVALUE " + expression), "") << expression << " " << Message();
    EXPECT_EQ(g_lvalue.length, static_cast<int>(expression.size())) << expression;
    EXPECT_EQ(g_lvalue.reg, -1) << expression;
    EXPECT_EQ(g_lvalue.start.offset, ref.address) << expression;
    // The end is the last byte of the object, not the one after it: 4 bytes at 0x100 end at 0x103.
    EXPECT_EQ(g_lvalue.end.offset, ref.address + ref.size - 1) << expression;
    EXPECT_EQ(g_lvalue.start.access, g_lvalue.end.access) << expression;
  }
  // Not an lvalue; not compiling; empty.
  EXPECT_EQ(Run("Var.TESTLVALUE c_int+1"), "#hll_nolvalue");
  EXPECT_EQ(Run("Var.TESTLVALUE 42"), "#hll_nolvalue");
  EXPECT_NE(Run("Var.TESTLVALUE nosuch"), "");
  // No argument is not an error: the command succeeds with length 0 and a zero address.
  ASSERT_EQ(Run("Var.TESTLVALUE"), "");
  EXPECT_EQ(g_lvalue.length, 0);
  EXPECT_EQ(g_lvalue.reg, -2);
  EXPECT_EQ(g_lvalue.start.offset, 0u);
}

TEST_F(VarSvcTest, AVariableInARegisterGivesItsRegisterNumber) {
  // The fixture (built without optimisation) keeps every variable in
  // memory: the local i of locals() is made a register variable
  // (register 6) here.
  auto* s = const_cast<SymbolRecord*>(SYM_FindVariableInScope("i", AddressValue{0x10000100, kAccessProgram}));
  ASSERT_NE(s, nullptr);
  const SymbolRecord saved = *s;
  // Replaces the bits under 0x70 and keeps the rest: flags of 0x35 would become 0x15.
  s->flags = static_cast<std::uint8_t>((s->flags & ~0x70) | 0x10);
  s->start = 6;
  // The result is kept and checked after the record has been restored, since a failing ASSERT
  // returns at once and would leave the symbol changed.
  const std::string result = Run("Var.TESTLVALUE i");
  *s = saved;
  ASSERT_EQ(result, "") << Message();
  // The register number arrives in the start and end offsets, not in reg.
  EXPECT_EQ(g_lvalue.reg, -2);
  EXPECT_EQ(g_lvalue.start.offset, 6u);
  EXPECT_EQ(g_lvalue.start.access, 0u);
  EXPECT_EQ(g_lvalue.end.offset, 6u);
}

TEST_F(VarSvcTest, BreakpointsOnVariablesTakeTheRangeOfTheMember) {
  // Set before the first Break.Set, as the variable options used below depend on this capability.
  EMU_BreakpointCapabilities() |= 0x1000;
  const std::map<std::string, GdbLvalue> gdb = GdbReference();
  struct Case {
    const char* option;
    std::uint32_t types;
  };
  // Reading and writing combines the two single bits: 0x1000 | 0x2000 = 0x3000. The comparison
  // masks with 0x3C00, so the two lower bits of that mask must be clear as well.
  const Case options[] = {{"/VarWrite", 0x2000}, {"/VarRead", 0x1000}, {"/VarReadWrite", 0x3000}};
  for (const Case& o : options) {
    for (const char* expression : {"c_record.pos.y", "c_record.raw.h[1]", "c_record.name[3]", "c_node1.label"}) {
      ASSERT_EQ(Run("Break.RESet"), "");
      ASSERT_EQ(Run(std::string("Break.Set main ") + o.option + " " + expression), "") << expression << Message();
      const BreakpointEntry* e = Entry();
      ASSERT_NE(e, nullptr) << expression;
      // at() throws for an expression that the gdb file lacks, so a new one in the list above
      // needs its reference line too.
      const GdbLvalue& ref = gdb.at(expression);
      EXPECT_EQ(e->types & 0x3C00, o.types) << o.option << " " << expression;
      EXPECT_NE(e->options & kBpOptVariableAccess, 0u) << expression;
      EXPECT_EQ(e->dataValue, ref.address) << expression;
      EXPECT_EQ(e->dataValue2, ref.address + ref.size - 1) << expression;
    }
  }
  // What is no variable is refused and sets nothing.
  ASSERT_EQ(Run("Break.RESet"), "");
  EXPECT_EQ(Run("Break.Set main /VarWrite c_int+1"), "#hll_nolvalue");
  EXPECT_EQ(Entry(), nullptr);
}

TEST_F(VarSvcTest, AFalseVarConditionDoesNotStop) {
  struct Case {
    const char* condition;
    const char* stopAt;
  };
  // The program reaches locals before add_one, so the place of the stop tells how the condition
  // came out. A true one stops at locals; a false one lets the program run on to the unconditional
  // breakpoint at add_one.
  const Case cases[] = {
      {"c_zero==1", "add_one"},
      {"(c_int==-100000)", "locals"},
      {"c_node1.next->value!=2", "add_one"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("Break.RESet"), "");
    // Each case starts again from main with a fresh stack, because the previous one left the
    // program stopped further on.
    ASSERT_EQ(Run("Register.Set PC main"), "");
    ASSERT_EQ(Run("Register.Set SP 0x10010000"), "");
    ASSERT_EQ(Run(std::string("Break.Set locals /VarCONDition ") + c.condition), "") << c.condition << Message();
    ASSERT_EQ(Run("Break.Set add_one"), "");
    ASSERT_EQ(Run("Go"), "");
    // The number of waits is bounded, so a program that never stops makes the comparison below
    // fail instead of hanging the test.
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    // Evaluating the name leaves its address in result slot 0, which the next line reads; no other
    // evaluation may come between them.
    ASSERT_NE(CBF_EvaluateAddressText(c.stopAt, 0x7FFF), 0);
    EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], EMU_ResultAddress(0).offset) << c.condition;
  }
  // A condition that does not compile is reported when it is set.
  ASSERT_EQ(Run("Break.RESet"), "");
  EXPECT_NE(Run("Break.Set locals /VarCONDition nosuch==1"), "");
  EXPECT_EQ(Entry(), nullptr);
  // The condition is kept without its outer parentheses, as HLL condition.
  ASSERT_EQ(Run("Break.Set locals /VarCONDition (c_zero==0)"), "");
  ASSERT_NE(Entry(), nullptr);
  EXPECT_EQ(Entry()->condition, "c_zero==0");
  EXPECT_EQ(Entry()->conditionKind, 1);
}

TEST_F(VarSvcTest, TheDropOfTheBreakpointListTellsVariablesFromSymbols) {
  struct Case {
    const char* text;
    int expression;
  };
  // Only a text that names a variable or one of its members counts. Functions, plain addresses,
  // unknown names and computed values such as c_int+1 give 0.
  const Case cases[] = {
      {"c_record.pos.y", 1}, {"c_int", 1},    {"main", 0},  {"add_one", 0},
      {"0x10000000", 0},     {"P:0x100", 0}, {"nosuch", 0}, {"c_int+1", 0},
  };
  const BreakpointHllServices& hll = EMU_BreakpointHllServices();
  ASSERT_NE(hll.isExpression, nullptr);
  for (const Case& c : cases) EXPECT_EQ(hll.isExpression(c.text), c.expression) << c.text;
}

TEST(VarSvcRules, ParentExpressions) {
  struct Case {
    const char* text;
    int result;
    const char* parent;
  };
  // The last access step is removed, with brackets matched as pairs: "a.b[c[1]]" loses the whole
  // "[c[1]]" and leaves "a.b". Outer parentheses are dropped when they enclose the whole text, as
  // in "((a.b))", but kept when they belong to the parent, as in "(*p).x".
  const Case cases[] = {
      {"a.b[3]", 1, "a.b"},     {"a.b", 1, "a"},         {"(*p).x", 1, "(*p)"}, {"p->x", 1, "p"},
      {"x", 0, ""},             {"*p", 1, "p"},          {"((a.b))", 1, "a"},   {"a.b[c[1]]", 1, "a.b"},
      {"*p.x", 1, "p"},         {"a->b->c", 1, "a->b"},  {"a.b  \t", 1, "a"},   {"", 0, ""},
      {"m[1][2]", 1, "m[1]"},   {"x]", 0, ""},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(VAR_ParentExpression(&out, c.text), c.result) << c.text;
    if (c.result) {
      EXPECT_EQ(out, c.parent) << c.text;
    }
    // The output is optional: null asks whether there is a parent, with the same result.
    EXPECT_EQ(VAR_ParentExpression(nullptr, c.text), c.result) << c.text;
  }
}

TEST(VarSvcRules, RelatedTypes) {
  TypeRecord i32;
  i32.name = "int";
  i32.nameLength = 3;
  i32.kind = 2;
  i32.size = 4;
  // A second record with equal contents at another address, so the cases that use it can match by
  // description but not by pointer.
  TypeRecord i32copy = i32;
  TypeRecord u8;
  u8.name = "u8";
  u8.nameLength = 2;
  u8.kind = 2;
  u8.size = 1;
  TypeDimension dim;
  dim.element = &i32;
  TypeRecord array;
  array.kind = 4;
  array.first = &dim;
  array.size = 16;
  TypeMember members[2];
  members[0].type = &u8;
  members[1].type = &array;
  // The record holds int only inside its array member, so relating the two means going through the
  // member, the array and its element type.
  TypeRecord record;
  record.name = "rec";
  record.nameLength = 3;
  record.kind = 6;
  record.first = members;
  record.count = 2;
  record.size = 20;
  struct Case {
    const TypeRecord* a;
    const TypeRecord* b;
    int related;
  };
  // The relation has a direction: the first type must be the second or be contained in it. int is
  // related to the record, but the record is not related to int. Null on either side gives 0.
  const Case cases[] = {
      {&i32, &i32, 1},    {&i32copy, &i32, 1}, {&u8, &i32, 0},    {&i32, &array, 1}, {&i32copy, &array, 1},
      {&u8, &array, 0},   {&u8, &record, 1},   {&i32, &record, 1}, {&array, &record, 1}, {&record, &i32, 0},
      {nullptr, &i32, 0}, {&i32, nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VAR_IsRelatedType(c.a, c.b), c.related);
}

}  // namespace
