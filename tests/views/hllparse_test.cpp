// HLL expressions of C programs parsed into item lists: one table of
// expression texts and the prefix item lists (or the error key and column)
// they give, over the NIOS II C program of the fixtures; the extent of
// expression arguments on a command line; escapes and the reorder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "hll/hllitem.h"
#include "hll/hllsym.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"

namespace {

// Checks the C side of the HLL expression parser by turning its item lists into compact text and
// comparing that with tables. The fixture loads a C program, adds macros and installs its own
// context as the current one; a parse reads its text from there and leaves an item list, or a
// pending error key and column. HllDumpItems walks such a list cell by cell and has external
// linkage because the Wirth tests call it too. Further tests call the argument scanner, the escape
// reader, the reorder and the type functions directly. The context pointer and format source are
// global and must be reset after use.
const char* KindName(std::uint32_t k) {
  switch (k) {
    case HLLITEM_ADD: return "ADD";
    case HLLITEM_SUB: return "SUB";
    case HLLITEM_MUL: return "MUL";
    case HLLITEM_DIV: return "DIV";
    case HLLITEM_MOD: return "MOD";
    case HLLITEM_SHL: return "SHL";
    case HLLITEM_SHR: return "SHR";
    case HLLITEM_LAND: return "LAND";
    case HLLITEM_LOR: return "LOR";
    case HLLITEM_BITAND: return "BITAND";
    case HLLITEM_BITOR: return "BITOR";
    case HLLITEM_BITXOR: return "BITXOR";
    case HLLITEM_EQ: return "EQ";
    case HLLITEM_NE: return "NE";
    case HLLITEM_LT: return "LT";
    case HLLITEM_GT: return "GT";
    case HLLITEM_LE: return "LE";
    case HLLITEM_GE: return "GE";
    case HLLITEM_ASSIGN: return "ASSIGN";
    case HLLITEM_COMMA: return "COMMA";
    case HLLITEM_INDEX: return "INDEX";
    case HLLITEM_MEMBERPTR: return "MEMBERPTR";
    case HLLITEM_MEMBERPTR_ARROW: return "MEMBERPTR_ARROW";
    case HLLITEM_RANGE: return "RANGE";
    case HLLITEM_COND: return "COND";
    case HLLITEM_NEG: return "NEG";
    case HLLITEM_NOT: return "NOT";
    case HLLITEM_BITNOT: return "BITNOT";
    case HLLITEM_DEREF: return "DEREF";
    case HLLITEM_ADDROF: return "ADDROF";
    case HLLITEM_PREINC: return "PREINC";
    case HLLITEM_POSTINC: return "POSTINC";
    case HLLITEM_PREDEC: return "PREDEC";
    case HLLITEM_POSTDEC: return "POSTDEC";
    case HLLITEM_SIZEOF: return "SIZEOF";
    case HLLITEM_DEREF_BRACKET: return "DEREF[]";
    case HLLITEM_IDIV: return "IDIV";
    case HLLITEM_IN: return "IN";
    case HLLITEM_LXOR: return "LXOR";
    case HLLITEM_PLUS: return "PLUS";
    case HLLITEM_ADDROF_BRACKET: return "ADDROF[]";
    default: return nullptr;
  }
}

// The cell holds a pointer to a type record, whose name is taken by its stored length and not up
// to a zero. A null pointer gives "null", so a constant without a type shows up as a mismatch in
// the table instead of a crash.
std::string TypeText(const HllItemCell& c) {
  const auto* t = HLL_CellPointer<const TypeRecord>(c);
  return t ? std::string(t->name, t->nameLength) : std::string("null");
}

// A string payload at i: its text; i moves past its length cell.
std::string StringAt(const HllItemCell* cells, std::uint32_t& i) {
  // The text lies across whole 12-byte cells and ends with a zero, which needs room too: 11
  // characters take one cell, 12 take two (12 / 12 + 1). The cell after them holds the length, and
  // the check there catches a payload whose two lengths disagree.
  const char* text = reinterpret_cast<const char*>(&cells[i]);
  const std::size_t n = std::strlen(text);
  i += static_cast<std::uint32_t>(n / 12 + 1);
  EXPECT_EQ(cells[i].w0, n);
  ++i;
  return std::string(text, n);
}

}  // namespace

// The item list in a compact text form, in list order.
std::string HllDumpItems(const HllItemList* list) {
  // An item with a payload is framed by its kind: kind cell, payload cells, the same kind again.
  // It can therefore be stepped over from its end as well as from its start. An operator without
  // payload is one cell, and its operands follow as items of their own.
  std::string out;
  const HllItemCell* cells = list->cells();
  std::uint32_t i = 0;
  while (i < list->count) {
    const std::uint32_t k = cells[i].w0;
    std::string item;
    // KindName decides the layout as well as the text: a name means a one-cell item, null means
    // that a payload and a closing cell follow. A kind with a payload must stay out of KindName,
    // or its payload cells would be read as kinds.
    if (const char* name = KindName(k)) {
      item = name;
      ++i;
    } else {
      ++i;
      switch (k) {
        case HLLITEM_INTCONST:
          item = "INT(" + TypeText(cells[i]) + "," + std::to_string(cells[i + 1].w0) + ")";
          i += 2;
          break;
        case HLLITEM_INT64CONST:
          // The low word is in w0 and the high word in w1, so 4294967296 is stored as w0 = 0, w1 =
          // 1. The high word is widened before the shift, since shifting a 32-bit value by 32 is
          // undefined.
          item = "INT64(" + TypeText(cells[i]) + "," +
                 std::to_string((std::uint64_t{cells[i + 1].w1} << 32) | cells[i + 1].w0) + ")";
          i += 2;
          break;
        case HLLITEM_FLOATCONST:
          item = "FLOAT(" + TypeText(cells[i]) + ")";
          i += 2;
          break;
        case HLLITEM_SYMBOL:
        case HLLITEM_OTHERSYMBOL: {
          const auto* s = HLL_CellPointer<const SymbolRecord>(cells[i]);
          item = std::string(k == HLLITEM_SYMBOL ? "SYM(" : "OSYM(") + s->name + ")";
          ++i;
          break;
        }
        case HLLITEM_HOSTNAME:
          item = "HOST";
          ++i;
          break;
        case HLLITEM_LINE:
          item = "LINE";
          ++i;
          break;
        case HLLITEM_CALL:
          item = "CALL[" + std::to_string(cells[i].w0) + "]";
          ++i;
          break;
        case HLLITEM_CALLORINDEX:
          item = "CALLIDX[" + std::to_string(cells[i].w0) + "]";
          ++i;
          break;
        case HLLITEM_MULTIINDEX:
          item = "MINDEX[" + std::to_string(cells[i].w0) + "]";
          ++i;
          break;
        case HLLITEM_SET:
          // The cell holds the number of elements minus one. The signed cast makes the empty set
          // work: its cell is 0xFFFFFFFF, read as -1, and prints as SET[0].
          item = "SET[" + std::to_string(static_cast<std::int32_t>(cells[i].w0) + 1) + "]";
          ++i;
          break;
        case HLLITEM_ASSIGNOP:
          item = "ASSIGNOP[" + std::to_string(cells[i].w0) + "]";
          ++i;
          break;
        case HLLITEM_CAST:
          item = "CAST(" + TypeText(cells[i]) + ")";
          ++i;
          break;
        case HLLITEM_TYPE:
          item = "TYPE(" + TypeText(cells[i]) + ")";
          ++i;
          break;
        case HLLITEM_QUALIFY_TYPE:
          item = "QUALIFY(" + TypeText(cells[i]) + ")";
          ++i;
          break;
        case HLLITEM_STRING:
          item = "STR(" + StringAt(cells, i) + ")";
          break;
        case HLLITEM_MEMBER:
          item = "MEMBER(" + StringAt(cells, i) + ")";
          break;
        case HLLITEM_MEMBER_ARROW:
          item = "ARROW(" + StringAt(cells, i) + ")";
          break;
        case HLLITEM_QUALIFY_NAME:
          item = "QNAME(" + StringAt(cells, i) + ")";
          break;
        case HLLITEM_GLOBAL_NAME:
          item = "GLOBAL(" + StringAt(cells, i) + ")";
          break;
        // This kind has no payload but is still framed, so i already stands on the closing cell
        // and must not move here.
        case HLLITEM_THIS:
          item = "THIS";
          break;
        case HLLITEM_SCOPED_TYPE: {
          // The type is read in a statement of its own because StringAt moves i, and the operands
          // of + may be evaluated in either order.
          const std::string type = TypeText(cells[i]);
          ++i;
          item = "SCOPED(" + type + "," + StringAt(cells, i) + ")";
          break;
        }
        case HLLITEM_SCOPED_NAME: {
          // Two strings follow each other, the scope first. Reading the scope into a variable
          // fixes the order; with both calls in one expression the second string could be read
          // first.
          const std::string scope = StringAt(cells, i);
          item = "SCOPED(" + scope + "," + StringAt(cells, i) + ")";
          break;
        }
        case HLLITEM_UNKNOWN: {
          // The first of the two strings is left out of the dump, but it must be read to move i
          // past it, and its length cell is still checked.
          StringAt(cells, i);
          ++i;  // column
          item = "?" + StringAt(cells, i);
          break;
        }
        default:
          return "bad kind " + std::to_string(k);
      }
      // After the payload i must stand on the closing cell with the same kind. The bound is tested
      // first so that a list cut short is reported, together with the items before it, and not
      // read past its count.
      if (i >= list->count || cells[i].w0 != k) return out + " <unclosed " + item + ">";
      ++i;
    }
    if (!out.empty()) out += ' ';
    out += item;
  }
  return out;
}

namespace {

std::string Dump(const HllItemList* list) { return HllDumpItems(list); }

// Each test gets a freshly loaded program and a freshly initialised expression context. Names the
// program defines, such as counter, come out as SYM(counter), while names it lacks, such as a,
// come out as ?a.
class HllParseTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    const std::string file = Fixture("dwarf/d3o0.elf");
    ASSERT_EQ(Run("Data.LOAD.Elf \"" + file + "\""), "") << Message();
    // Function-like and self-naming macros of a program made by command.
    SYMLOAD_NewMacro("(a)*(b)", "MUL2(a,b)");
    // SELF and TWICE contain their own names, so expanding them can never finish; the table
    // expects #hll_macexperr for both instead of an endless loop. The body is the first argument
    // and the name with its parameters the second.
    SYMLOAD_NewMacro("SELF+1", "SELF");
    SYMLOAD_NewMacro("TWICE+TWICE", "TWICE");
    SYMLOAD_NewMacro("counter", "VAR");
    SYMLOAD_CommitChanges();
    // The pointer is set before HLL_ExprContextInit, which takes no argument and so works on the
    // current context.
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
  }
  void TearDown() override {
    // The context is freed while HLL_CurrentContext still points at it, for the same reason as in
    // SetUp. Clearing the pointer first would leave the free with nothing to work on.
    HLL_ExprContextFree();
    HLL_CurrentContext = nullptr;
    SYM_Init();
    LoadTest::TearDown();
  }
  // The prefix item list of the text, or the error key and column.
  std::string Parse(const std::string& text) {
    // Text longer than the context's buffer is cut without notice, so the long inputs below have
    // to stay within it. The item list is read only when HLL_Try reports a normal return;
    // otherwise the pending key and column make up the result.
    std::snprintf(context_.text, sizeof context_.text, "%s", text.c_str());
    std::string result;
    if (HLL_Try([&] { HLL_ExprParse(); }))
      result = Dump(context_.items);
    else
      result = std::string(HLL_PendingErrorKey) + "@" + std::to_string(HLL_ErrorColumn);
    return result;
  }
  HllContext context_;
};

// One string holds either outcome: error keys start with '#', which no dumped item does, so a
// parse that fails cannot be taken for one that succeeds.
struct Case {
  const char* text;
  const char* expected;
};

TEST_F(HllParseTest, ExpressionsGiveTheirPrefixItemLists) {
  // Columns count from 0. For a syntax error the column lies just past the token that does not
  // fit: in "(1..3)" the ".." ends at 4. For an invalid character it is the character itself: '#'
  // stands at 8 in "counter # 1". Constants show their base: "0y1010.0101" is binary 10100101 =
  // 165, "010" is octal 8. "-2147483648" is a negation of 2147483648, which does not fit int and
  // so is unsigned.
  static const Case kCases[] = {
      // Calls, precedence and associativity.
      {"f(a, b+1)", "CALL[2] ?f ?a ADD ?b INT(int,1)"},
      {"scale(&origin, counter+1, 'x')", "CALL[3] SYM(scale) ADDROF SYM(origin) ADD SYM(counter) INT(int,1) INT(char,120)"},
      {"main()", "CALL[0] SYM(main)"},
      {"a = b = c", "ASSIGN ?a ASSIGN ?b ?c"},
      {"a - b - c", "SUB SUB ?a ?b ?c"},
      {"x ? y : z ? u : v", "COND ?x ?y COND ?z ?u ?v"},
      {"a || b && c | d ^ e & f == g < h << i + j * k",
       "LOR ?a LAND ?b BITOR ?c BITXOR ?d BITAND ?e EQ ?f LT ?g SHL ?h ADD ?i MUL ?j ?k"},
      {"counter += 2, counter <<= 1", "COMMA ASSIGNOP[1] SYM(counter) INT(int,2) ASSIGNOP[6] SYM(counter) INT(int,1)"},
      {"-counter++ * !~*hidden", "MUL NEG POSTINC SYM(counter) NOT BITNOT DEREF SYM(hidden)"},
      {"&table[2][1]", "ADDROF INDEX INDEX SYM(table) INT(int,2) INT(int,1)"},
      {"--counter", "PREDEC SYM(counter)"},
      {"(&origin)->y", "ARROW(y) ADDROF SYM(origin)"},
      {"word_value.half[1]", "INDEX MEMBER(half) SYM(word_value) INT(int,1)"},
      {"origin.*counter", "MEMBERPTR SYM(origin) SYM(counter)"},
      {"*[counter]", "DEREF[] SYM(counter)"},
      {"&[counter + 4]", "ADDROF[] ADD SYM(counter) INT(int,4)"},
      {"::counter", "GLOBAL(counter)"},
      {"ns::name", "SCOPED(ns,name)"},
      {"n1::n2::name", "SCOPED(n1::n2,name)"},
      // Constants.
      {"-2147483648", "NEG INT(unsigned int,2147483648)"},
      {"4294967296", "INT64(long long,4294967296)"},
      {"0xffffffffu", "INT(unsigned int,4294967295)"},
      {"5ull", "INT64(unsigned long long,5)"},
      {"7L", "INT(long,7)"},
      {"0y1010.0101", "INT(int,165)"},
      {"10.", "INT(int,10)"},
      {"010", "INT(int,8)"},
      {"1.5e3", "FLOAT(double)"},
      {".5", "FLOAT(double)"},
      {"'\\101'", "INT(char,65)"},
      {"\"a)\"", "STR(a))"},
      {"1lu", "##hll_invdigit@1"},
      {"09", "##hll_invdigit@1"},
      {"1.5.3", "##hll_invdigit@0"},
      {"'a", "##hll_invccons@0"},
      {"\"abc", "##hll_invccons@0"},
      {"counter # 1", "##hll_invchar@8"},
      // Ranges, casts, sizeof and type names.
      {"table[1..3]", "INDEX SYM(table) RANGE INT(int,1) INT(int,3)"},
      {"(1..3)", "##hll_syntax@4"},
      {"sizeof(int)", "INT(int,4)"},
      {"sizeof(int)counter", "SIZEOF CAST(int) SYM(counter)"},
      {"sizeof(int) - 1", "SUB INT(int,4) INT(int,1)"},
      {"sizeof origin", "SIZEOF SYM(origin)"},
      {"(unsigned char *) counter", "CAST(unsigned char *) SYM(counter)"},
      {"(long long)counter", "CAST(long long) SYM(counter)"},
      {"(unsigned long int)counter", "CAST(unsigned long) SYM(counter)"},
      {"(struct point *)0", "CAST(struct point *) INT(int,0)"},
      {"(struct nothing *)0", "#hll_nostype@15"},
      {"int", "TYPE(int)"},
      {"int *[3]", "TYPE(int * [3])"},
      {"int (*)[3]", "TYPE(int [3] *)"},
      {"int (*)(char, int *)", "TYPE(int (*)())"},
      {"position_t", "TYPE(position_t)"},
      // The end of the expression.
      {"a)", "#hll_eolexp@1"},
      {"a b", "##hll_syntax@3"},
      {"a +", "##hll_syntax@3"},
      {"", "#hll_noexpr@0"},
      {"f(,)", "##hll_syntax@3"},
      // Macros.
      {"MUL2(2,3)", "MUL INT(int,2) INT(int,3)"},
      {"VAR + 1", "ADD SYM(counter) INT(int,1)"},
      {"\"VAR\"", "STR(VAR)"},
      {"MUL2(1)", "#hll_macexperr@0"},
      {"MUL2 1", "#hll_macexperr@0"},
      {"MUL2((1),2)", "#hll_macexperr@0"},
      {"SELF", "#hll_macexperr@0"},
      {"TWICE", "#hll_macexperr@0"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the text is added to the message
  // because all rows share this line.
  for (const Case& c : kCases) EXPECT_EQ(Parse(c.text), c.expected) << c.text;
}

TEST_F(HllParseTest, DeepNestingParsesOrFailsWithoutRecursion) {
  // 2047 parentheses around a constant: 4095 characters.
  const std::string nested = std::string(2047, '(') + "1" + std::string(2047, ')');
  // The parentheses leave no items of their own, so 2047 levels shrink to the single constant and
  // do not count towards the nesting bound tested below.
  EXPECT_EQ(Parse(nested), "INT(int,1)");
  // Unclosed: the stacks grow in the arena and the parse fails.
  EXPECT_EQ(Parse(std::string(4095, '(')), "##hll_syntax@4095");
  // A chain of prefix operators and of right-associative assignments: each
  // is a level of the item tree, parsed up to the nesting bound and refused
  // past it (the evaluator walks the tree recursively).
  const std::string items = Parse(std::string(1000, '~') + "counter");
  // Only the two ends are compared: "BITNOT BITNOT " has 14 characters and "SYM(counter)" has 12.
  // In prefix order the operand comes last, after all 1000 operators.
  EXPECT_EQ(items.substr(0, 14), "BITNOT BITNOT ");
  EXPECT_EQ(items.substr(items.size() - 12), "SYM(counter)");
  // The key "#hll_nesting" is 12 characters long; cutting there leaves out the column, which this
  // test does not fix.
  EXPECT_EQ(Parse(std::string(4000, '~') + "counter").substr(0, 12), "#hll_nesting");
  // The text grows by two characters a step from length 1, so the first loop stops at 2001
  // characters with 1000 assignments, which parse. The second stops at 4001 with 2000 assignments,
  // which are refused.
  std::string assigns = "a";
  while (assigns.size() < 2000) assigns += "=a";
  EXPECT_EQ(Parse(assigns).substr(0, 16), "ASSIGN ?a ASSIGN");
  while (assigns.size() < 4000) assigns += "=a";
  EXPECT_EQ(Parse(assigns).substr(0, 12), "#hll_nesting");
  // Casts nested in type names.
  EXPECT_EQ(Parse("(int (*)(int (*)(char), long))0"), "CAST(int (*)()) INT(int,0)");
}

// The scanner returns the length of the expression, points start at its first character and moves
// the cursor to what follows. In "f(1, 2);g" the blank inside the parentheses does not end the
// expression, and the cursor ends up past the semicolon, at "g". In "x =" the operator without a
// right side is left out of the expression but still passed over.
TEST_F(HllParseTest, ExpressionArgumentsEndAtTheirBlank) {
  struct Arg {
    const char* line;
    const char* expression;
    const char* rest;
  };
  static const Arg kArgs[] = {
      {"a b", "a", "b"},         {"(a b) c", "(a b)", "c"},    {"x = 5", "x = 5", ""},
      {"x =", "x", ""},          {"x :=", "x", ""},            {"f(1, 2);g", "f(1, 2)", "g"},
      {"\"a b\" c", "\"a b\"", "c"}, {"x :", "x", ""},
  };
  for (const Arg& a : kArgs) {
    CBF_SetParseText(a.line);
    CBF_SetParseCursor(0);
    char* start = nullptr;
    const std::int32_t n = HLL_ScanExpressionArg(&start);
    // This must stop the test on a null start, since the next line builds a string from the
    // pointer.
    ASSERT_TRUE(start) << a.line;
    EXPECT_EQ(std::string(start, static_cast<std::size_t>(n)), a.expression) << a.line;
    EXPECT_STREQ(CBF_ParseText() + CBF_ParseCursor(), a.rest) << a.line;
  }
  // With the SPaces option of the current format the blank belongs to it.
  HLL_SetFormatSource([] {
    HllFormatOptions o;
    o.spaces = true;
    return o;
  });
  CBF_SetParseText("a b");
  CBF_SetParseCursor(0);
  EXPECT_EQ(HLL_ScanExpressionArg(nullptr), 3);
  // The format source is global, so it is taken back before the later checks and tests. The check
  // above is an EXPECT, so this line is reached even when it fails.
  HLL_SetFormatSource(nullptr);

  // More than 4096 characters is a command-line error.
  static std::string longLine;
  longLine = std::string(4097, 'a');
  CBF_SetParseText(longLine.c_str());
  CBF_SetParseCursor(0);
  // CBF_TryCall gives 0 when the call raised an error and 1 when it returned. The two halves pin
  // the limit from both sides: 4097 characters fail, 4096 pass.
  EXPECT_EQ(CBF_TryCall([](void*) { HLL_ScanExpressionArg(nullptr); }, nullptr), 0);
  EXPECT_EQ(WIN_MessageHelpKey(), "##cbf_serror");
  longLine = std::string(4096, 'a');
  CBF_SetParseText(longLine.c_str());
  CBF_SetParseCursor(0);
  EXPECT_EQ(CBF_TryCall([](void*) { EXPECT_EQ(HLL_ScanExpressionArg(nullptr), 4096); }, nullptr), 1);
}

// The texts start after the backslash. "777" gives 511, so an octal value is not cut to a byte.
// "^\\101" takes the control form of an escaped 'A', giving 1 after 5 characters. "x41" yields
// just 'x', as there is no hexadecimal form. At the end of the text the cursor stays where it is,
// so it does not run past the zero.
TEST_F(HllParseTest, EscapesAndBackquotedNames) {
  struct Escape {
    const char* text;
    std::int32_t value;
    std::size_t used;
  };
  static const Escape kEscapes[] = {
      {"101", 65, 3}, {"^A", 1, 2}, {"^?", 127, 2}, {"q", 'q', 1}, {"n", 10, 1},
      {"x41", 'x', 1}, {"\n", -2, 1}, {"", 0, 0}, {"^\\101", 1, 5}, {"777", 511, 3},
  };
  for (const Escape& e : kEscapes) {
    // A copy is needed because HLL_CEscape moves a pointer to writable characters, and the table
    // holds literals.
    std::string text = e.text;
    char* cursor = text.data();
    EXPECT_EQ(HLL_CEscape(&cursor), e.value) << e.text;
    EXPECT_EQ(static_cast<std::size_t>(cursor - text.data()), e.used) << e.text;
  }
  EXPECT_EQ(Parse("`counter` + 1"), "ADD SYM(counter) INT(int,1)");
  // Backquotes make everything between them one name, blank included; without them the two words
  // would be a syntax error.
  EXPECT_EQ(Parse("`no such`"), "?no such");
}

TEST_F(HllParseTest, ReorderRefusesListsWithMissingOperands) {
  // An addition with one operand, a call whose count reaches past the front.
  const std::vector<std::vector<HllItemCell>> kBroken = {
      {{HLLITEM_THIS, 0, 0}, {HLLITEM_THIS, 0, 0}, {HLLITEM_ADD, 0, 0}},
      {{HLLITEM_CALL, 0, 0}, {5, 0, 0}, {HLLITEM_CALL, 0, 0}},
      {{HLLITEM_STRING, 0, 0}, {0, 0, 0}, {400, 0, 0}, {HLLITEM_STRING, 0, 0}},
      {{99, 0, 0}},
  };
  for (const std::vector<HllItemCell>& cells : kBroken) {
    EXPECT_FALSE(HLL_Try([&] {
      // The block is laid out by hand: 4 bytes for the count, then 12 for each cell, so the
      // three-cell list takes 40.
      auto* list = static_cast<HllItemList*>(HLL_ArenaAlloc(static_cast<std::uint32_t>(4 + 12 * cells.size())));
      list->count = static_cast<std::uint32_t>(cells.size());
      std::memcpy(list->cells(), cells.data(), cells.size() * sizeof(HllItemCell));
      HLL_ReorderItems(list);
    }));
    EXPECT_STREQ(HLL_PendingErrorKey, "#hll_faterr");
  }
}

TEST_F(HllParseTest, TypeNodesAndPromotion) {
  HLL_Try([] {
    TypeRecord* i = HLL_BasicType(static_cast<int>(BasicType::Int));
    TypeRecord* c = HLL_BasicType(static_cast<int>(BasicType::Char));
    TypeRecord* a = HLL_NewArrayType(i, 5);
    EXPECT_EQ(a->kind, 4);
    // Sizes follow from the 4-byte int: five elements make 20 bytes, and the slice 2..5 has four
    // elements, so 16. With the bounds reversed one element is left, so 4.
    EXPECT_EQ(a->size, 20u);
    EXPECT_EQ(std::string(a->name, a->nameLength), "int [5]");
    TypeRecord* s = HLL_NewSliceType(a, 2, 5);
    EXPECT_EQ(s->kind, 21);
    EXPECT_EQ(s->size, 16u);
    EXPECT_EQ(HLL_NewSliceType(a, 5, 2)->size, 4u);  // clamped
    EXPECT_EQ(HLL_NewPointerTypeSized(HLL_NewFunctionType(i))->size, 4u);
    EXPECT_EQ(HLL_NewReferenceType(i)->kind, 20);
    EXPECT_EQ(HLL_NewSetType(c)->size, 32u);
    EXPECT_EQ(HLL_NewRangeType(i)->size, 8u);
    EXPECT_EQ(HLL_NewNameNode("abc", 3)->size, 3u);
    // Pointers are compared, not contents: a promotion hands back the shared record of the basic
    // type, so code may test types for identity.
    EXPECT_EQ(HLL_PromoteType(c), i);
    EXPECT_EQ(HLL_PromoteType(i), i);
    TypeRecord* f = HLL_BasicType(static_cast<int>(BasicType::Float));
    EXPECT_EQ(HLL_PromoteType(f), HLL_BasicType(static_cast<int>(BasicType::Double)));
    EXPECT_EQ(HLL_FindBasicType("UNSIGNED INT"), HLL_BasicType(static_cast<int>(BasicType::UnsignedInt)));
    EXPECT_EQ(HLL_FindBasicType("void *"), nullptr);  // not among the first fifteen
    TypeRecord* point = HLL_LookupStructType("point", false);
    // Inside the lambda a failed ASSERT leaves only the lambda; the checks after HLL_Try still
    // run.
    ASSERT_TRUE(point);
    EXPECT_STREQ(HLL_TypeTagName(point), "point");
    TypeRecord* y = HLL_FindMemberType(point, "y", true);
    ASSERT_TRUE(y);
    EXPECT_EQ(std::string(y->name, y->nameLength), "int");
    // With false as the last argument a missing member gives null, whereas the missing type looked
    // up below raises an error.
    EXPECT_EQ(HLL_FindMemberType(point, "z", false), nullptr);
  });
  EXPECT_FALSE(HLL_Try([] { HLL_LookupType("nothing", false); }));
  EXPECT_STREQ(HLL_PendingErrorKey, "#hll_nostype");
  EXPECT_STREQ(HLL_ErrorName, "nothing");
  // A scoped name becomes a prefix and its parts, each led by its length: a and bc give 1a and
  // 2bc. Null means there is nothing to mangle, as for a plain name or one with a single colon, so
  // callers must test for it.
  EXPECT_STREQ(HLL_MangleQualifiedTypeName("a::bc"), "__Q01a2bc");
  EXPECT_STREQ(HLL_MangleQualifiedTypeName("vec<int>"), "vec__pt__");
  EXPECT_STREQ(HLL_MangleQualifiedTypeName("vec<int>::it"), "__Q");
  EXPECT_EQ(HLL_MangleQualifiedTypeName("plain"), nullptr);
  EXPECT_EQ(HLL_MangleQualifiedTypeName("a:b"), nullptr);
}

}  // namespace
