// HLL expressions of Modula-2 family and PL/M programs: tables of texts and
// the prefix item lists (or the error key and column) they give, with the
// language flags of the loaded program switched to each language; and the
// values of Modula-2 constant expressions beside nios2-elf-gdb's answers
// after "set language modula-2" (tests/hll/fixtures/wirth.gdb.txt, made by
// make_wirth.sh).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/message.h"
#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "tests/hll/cexpr_table.h"
#include "tests/support/load_fixture.h"

// Checks how the parser reads Modula-2 family and PL/M texts, and which values the evaluator gives
// them. The fixture loads a C program and overwrites the language flags of its entry, so the
// grammar changes while symbols such as counter and types such as int stay those of the C program.
// Parse returns a dumped item list or an error key with its column, using the dump function
// defined with the C tests; Print goes through the Var.PRINT command and returns the message it
// shows. The flags must be chosen with Use before parsing and are restored when the test ends.
std::string HllDumpItems(const HllItemList* list);

namespace {

// These are single bits of languageBits and can be combined. When the PL/M and Modula-2 bits are
// both set, the PL/M reading is expected to win.
constexpr std::uint32_t kModula2 = 0x04;
constexpr std::uint32_t kPascal = 0x08;
constexpr std::uint32_t kPlm = 0x10;
constexpr std::uint32_t kAda = 0x20;
constexpr std::uint32_t kChill = 0x80;

class HllParseWirthTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    const std::string file = Fixture("dwarf/d3o0.elf");
    ASSERT_EQ(Run("Data.LOAD.Elf \"" + file + "\""), "") << Message();
    // The entry exists only once a program is loaded, so this has to follow the load. Its original
    // flags are kept both for TearDown and for switching back to C within a test.
    language_ = SYM_CurrentLanguage();
    ASSERT_TRUE(language_);
    saved_ = language_->languageBits;
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after an ASSERT in SetUp has failed, so language_ may still be
    // null here.
    if (language_) language_->languageBits = saved_;
    HLL_ExprContextFree();
    HLL_CurrentContext = nullptr;
    SYM_Init();
    LoadTest::TearDown();
  }
  // The whole flag word is replaced, so bits from an earlier call do not linger.
  void Use(std::uint32_t flags) { language_->languageBits = flags; }
  std::string Parse(const std::string& text) {
    std::snprintf(context_.text, sizeof context_.text, "%s", text.c_str());
    if (HLL_Try([&] { HLL_ExprParse(); })) return HllDumpItems(context_.items);
    return std::string(HLL_PendingErrorKey) + "@" + std::to_string(HLL_ErrorColumn);
  }
  static std::string Print(const std::string& text) {
    // The message line is cleared first so that the text returned comes from this command and not
    // from an earlier one. A failed command is marked with "error ", which keeps it apart from any
    // printed value.
    WIN_ClearMessageLine();
    const std::string key = Run("Var.PRINT " + text);
    return key.empty() ? Message() : "error " + key;
  }
  LoadedFileEntry* language_ = nullptr;
  std::uint32_t saved_ = 0;
  HllContext context_;
};

// Shared by the parser tables and the value tables further down: expected is a dumped list or
// key@column in the former and printed text in the latter.
struct Case {
  const char* text;
  const char* expected;
};

TEST_F(HllParseWirthTest, ModulaTextsGiveTheirItemLists) {
  // Plain numbers are unsigned unless a minus stands directly before them: "-5" holds an int, but
  // in "-a + 5" the sign belongs to a and the 5 stays unsigned. OR binds tighter than a
  // comparison, and := groups from the left, unlike = in C. "17B" and "101C" are octal, giving 15
  // and the character 65. A range counts as one element, so "[1, 3..5]" is SET[2].
  static const Case kCases[] = {
      // Numbers: radix suffixes, character codes, reals, the sign state.
      {"0FFH", "INT(unsigned int,255)"},
      {"17B", "INT(unsigned int,15)"},
      {"101C", "INT(char,65)"},
      {"0x1F", "INT(unsigned int,31)"},
      {"1.5E3", "FLOAT(double)"},
      {"09B", "##hll_invdigit@0"},
      {"12AB", "##hll_invdigit@0"},
      {"1.5H", "##hll_invdigit@0"},
      {"5", "INT(unsigned int,5)"},
      {"-5", "NEG INT(int,5)"},
      {"-(5)", "NEG INT(int,5)"},
      {"-a + 5", "ADD NEG ?a INT(unsigned int,5)"},
      {"-a * 5", "MUL NEG ?a INT(unsigned int,5)"},
      {"2 - 5", "SUB INT(unsigned int,2) INT(unsigned int,5)"},
      // Quoted constants.
      {"'A'", "INT(char,65)"},
      {"\"A\"", "INT(char,65)"},
      {"\"AB\"", "STR(AB)"},
      {"'it''", "##hll_invccons@4"},
      {"\"open", "##hll_invccons@0"},
      // Precedence and associativity.
      {"a < b OR c", "LT ?a LOR ?b ?c"},
      {"x := 1 + 2 * 3", "ASSIGN ?x ADD INT(unsigned int,1) MUL INT(unsigned int,2) INT(unsigned int,3)"},
      {"a := b := c", "ASSIGN ASSIGN ?a ?b ?c"},
      {"a - b - c", "SUB SUB ?a ?b ?c"},
      {"a DIV b MOD c / d * e", "MUL DIV MOD IDIV ?a ?b ?c ?d ?e"},
      {"a AND b & c OR d", "LOR LAND LAND ?a ?b ?c ?d"},
      {"a = b # c <> d", "NE NE EQ ?a ?b ?c ?d"},
      {"a IN b", "IN ?a ?b"},
      {"NOT a = ~b", "EQ NOT ?a NOT ?b"},
      {"+a", "PLUS ?a"},
      {"SIZE a", "SIZEOF ?a"},
      {"SIZE(int)", "INT(int,4)"},
      // Postfix forms.
      {"p^.next^", "DEREF MEMBER(next) DEREF ?p"},
      {"-p^", "NEG DEREF ?p"},
      {"m[1, i]", "MINDEX[2] ?m INT(unsigned int,1) ?i"},
      {"m[1..3]", "MINDEX[1] ?m RANGE INT(unsigned int,1) INT(unsigned int,3)"},
      {"f(a, b..c)", "CALL[2] ?f ?a RANGE ?b ?c"},
      {"f()", "CALL[0] ?f"},
      {"f(x := 1 .. 2)", "CALL[1] ?f RANGE ASSIGN ?x INT(unsigned int,1) INT(unsigned int,2)"},
      // Sets, INC and DEC, casts and types.
      {"[1, 3..5]", "SET[2] INT(unsigned int,1) RANGE INT(unsigned int,3) INT(unsigned int,5)"},
      {"[]", "SET[0]"},
      {"i IN [2]", "IN ?i SET[1] INT(unsigned int,2)"},
      {"INC(i)", "PREINC ?i"},
      {"DEC(i, 2)", "ASSIGNOP[2] ?i INT(unsigned int,2)"},
      {"INC(i, 1, 2)", "##hll_syntax@12"},
      {"int(c)", "CAST(int) ?c"},
      {"int", "TYPE(int)"},
      {"^int", "TYPE(int *)"},
      {"(^int(1000H)^)", "DEREF CAST(int *) INT(unsigned int,4096)"},
      {"a + int", "##hll_syntax@7"},
      {"^a", "##hll_syntax@2"},
      // Names qualified by their module and procedure.
      {"prog.counter", "SYM(counter)"},
      {"two.combine.local", "SYM(local)"},
      {"prog.nothing", "?prog.nothing"},
      {"counter.x", "MEMBER(x) SYM(counter)"},
      {"(1 + 2)", "ADD INT(unsigned int,1) INT(unsigned int,2)"},
      // Errors: reserved words, braces, ranges out of place.
      {"ABS(x)", "##hll_syntax@3"},
      {"{1}", "##hll_syntax@1"},
      {"(1..2)", "##hll_syntax@4"},
      {"a[1..2..3]", "##hll_syntax@8"},
      {"a ;", "##hll_invchar@2"},
      {"a +", "##hll_syntax@3"},
      {"f(1", "##hll_syntax@3"},
      {"a]", "##hll_syntax@2"},
  };
  // The four languages share one table, so a change to the grammar for one of them alone fails
  // here; the flags in the message tell which.
  for (const std::uint32_t flags : {kModula2, kPascal, kChill, kAda}) {
    Use(flags);
    for (const Case& c : kCases) EXPECT_EQ(Parse(c.text), c.expected) << c.text << " (flags " << flags << ")";
    // Pointer types nested past the bound of the expression's nesting.
    EXPECT_EQ(Parse(std::string(1000, '^') + "int").substr(0, 5), "TYPE(") << " (flags " << flags << ")";
    // Together with the line before this fixes the bound exactly: 1000 pointer levels are accepted
    // and 1001 refused.
    EXPECT_EQ(Parse(std::string(1001, '^') + "int").substr(0, 12), "#hll_nesting") << " (flags " << flags << ")";
  }
}

TEST_F(HllParseWirthTest, PlmTextsGiveTheirItemLists) {
  Use(kPlm);
  // Suffixes differ from Modula-2: B is binary here, so "0101B" is 5 and "0102B" has an invalid
  // digit. Parentheses after a name give CALLIDX, since a call and an index are written alike. OR
  // and XOR share one level and group from the left, while AND binds tighter. DIV is an ordinary
  // name, so "a DIV b" fails at column 5, just past it.
  static const Case kCases[] = {
      {"0101B", "INT(unsigned int,5)"},
      {"17O", "INT(unsigned int,15)"},
      {"17Q", "INT(unsigned int,15)"},
      {"12D", "INT(unsigned int,12)"},
      {"0FFH", "INT(unsigned int,255)"},
      {"12", "INT(unsigned int,12)"},
      {"-12", "NEG INT(int,12)"},
      {"0102B", "##hll_invdigit@0"},
      {"101C", "##hll_invdigit@0"},
      {".x", "ADDROF ?x"},
      {"@x", "ADDROF ?x"},
      {"a(3)", "CALLIDX[1] ?a INT(unsigned int,3)"},
      {"a(1..2, i)", "CALLIDX[2] ?a RANGE INT(unsigned int,1) INT(unsigned int,2) ?i"},
      {"a[i]", "MINDEX[1] ?a ?i"},
      {"s.f^", "DEREF MEMBER(f) ?s"},
      {"a OR b XOR c AND d", "LXOR LOR ?a ?b LAND ?c ?d"},
      {"a PLUS b MINUS c - d + e", "ADD SUB SUB ADD ?a ?b ?c ?d ?e"},
      {"a MOD b * c", "MUL MOD ?a ?b ?c"},
      {"x := a <> b", "ASSIGN ?x NE ?a ?b"},
      {"NOT a", "NOT ?a"},
      {"int(c)", "CAST(int) ?c"},
      {"'AB'", "STR(AB)"},
      // Modula-2 forms that PL/M has not.
      {"[1]", "##hll_syntax@1"},
      {"INC(i)", "CALLIDX[1] ?INC ?i"},
      {"a DIV b", "##hll_syntax@5"},
      {"a # b", "##hll_invchar@2"},
      {"a : b", "##hll_invchar@2"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Parse(c.text), c.expected) << c.text;
}

// The grammar follows the language: C texts read as C again.
TEST_F(HllParseWirthTest, TheLanguageChoosesTheGrammar) {
  Use(kModula2);
  EXPECT_EQ(Parse("a # b"), "NE ?a ?b");
  // With the program's own flags back, '#' is an invalid character again, which shows that the
  // choice is made for each parse and not kept from the last one.
  Use(saved_);
  EXPECT_EQ(Parse("a # b"), "##hll_invchar@2");
  EXPECT_EQ(Parse("a != b"), "NE ?a ?b");
  Use(kPlm | kModula2);
  EXPECT_EQ(Parse("a XOR b"), "LXOR ?a ?b");
}

// Every constant of the table prints the value gdb gives it.
TEST_F(HllParseWirthTest, ModulaConstantsEqualGdb) {
  Use(kModula2);
  const std::vector<std::string> lines = cexpr::Lines(cexpr::FileText(cexpr::FixturePath("wirth.gdb.txt")));
  // Without this an empty or unreadable table would pass, as the loop would compare nothing.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    // The last bar separates the text from the answer, so a bar within the expression would stay
    // part of it.
    const std::size_t bar = line.rfind('|');
    ASSERT_NE(bar, std::string::npos) << line;
    const std::string text = line.substr(0, bar);
    std::string answer = line.substr(bar + 1);
    // The comparisons of this table print as numbers here, so gdb's truth words are turned into 1
    // and 0 first.
    if (answer == "TRUE") answer = "1";
    if (answer == "FALSE") answer = "0";
    // gdb shows a character as its code and the character.
    if (const std::size_t quote = answer.find(" '"); quote != std::string::npos) answer.resize(quote);
    // The parentheses keep a text with blanks together as one command argument.
    std::string ours = Print("(" + text + ")");
    // A whole real number prints with ".0" here, so "3.0" is shortened to "3" before it is
    // compared.
    if (ours.size() > 2 && ours.ends_with(".0")) ours.resize(ours.size() - 2);
    EXPECT_EQ(ours, answer) << text;
  }
}

}  // namespace

namespace {

// Values the evaluator gives the Modula-2 forms that gdb does not take.
TEST_F(HllParseWirthTest, ModulaFormsBeyondGdbEvaluate) {
  Use(kModula2);
  // The fifth row shows the precedence at work: 1 & 3 is 1, then 2 > 1 is 1, and 1 > 2 is 0. In
  // the last row 101C is octal for 65, the code of 'A', so the difference is 0.
  static const Case kCases[] = {
      {"(3 IN [1, 3])", "TRUE"},
      {"(2 IN [1, 3..5])", "FALSE"},
      {"(4 IN [1, 3..5])", "TRUE"},
      {"(6 IN [])", "FALSE"},
      {"(2 > 1 & 3 > 2)", "0"},  // 2 > (1 & 3) > 2
      {"(0x1F + 1)", "32"},
      {"(101C - 'A')", "0"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Print(c.text), c.expected) << c.text;
}

}  // namespace

namespace {

TEST_F(HllParseWirthTest, PlmConstantsEvaluate) {
  Use(kPlm);
  // The first rows mix bases: 5 + 15 = 20, and 12 MOD 5 = 2, times 255 = 510. XOR works on truth
  // values, not bits: 3 and 1 both count as true, so the result is 0, where a bitwise form would
  // give 2. 1 MINUS 2 wraps to 4294967295, which is not below 0.
  static const Case kCases[] = {
      {"(0101B PLUS 17O)", "20"},
      {"(12D MOD 5 * 0FFH)", "510"},
      {"(3 XOR 0)", "1"},
      {"(3 XOR 1)", "0"},
      {"(1 MINUS 2 < 0)", "0"},  // constants are unsigned
      {"(-1 < 0)", "0"},         // compared with an unsigned 0
  };
  for (const Case& c : kCases) EXPECT_EQ(Print(c.text), c.expected) << c.text;
}

}  // namespace
