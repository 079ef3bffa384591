// The symbol browsers over tests/hll/fixtures/cn.elf: Y.COUNT() against
// nios2-elf-nm (counts in fixtures/browse, written by make_counts.sh),
// Y.MATCHES(), sYmbol.NAME and its "##sym_notfnd", sYmbol.ForEach with
// command templates and kind filters, the quoting of paths in templates,
// the browse window's descent and choice, and the type browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emusym.h"
#include "symbols/symbrowse.h"
#include "symbols/symdisplay.h"
#include "emu/emucmd.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symsettings.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

std::string HllFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }
std::string BrowseFixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/browse/" + name;
}

// A command of the tests that records the arguments it was given: one word
// each, read as the symbol commands read symbol arguments.
std::vector<std::string> g_recorded;
int CmdRecord(std::uintptr_t) {
  std::vector<std::string> words;
  while (!CBF_AtEnd()) words.push_back(SYM_ReadPathArgument());
  CBF_EndOfArgs();
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : "|") + w;
  g_recorded.push_back(joined);
  return 1;
}
const CommandEntry kRecordRows[] = {
    {kCmdCommand, "RECARG", nullptr, " RECARG  ", 0, &CmdRecord, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

class SymBrowseTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    EMU_RegisterRootRows(kRecordRows);
    g_recorded.clear();
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
  }
  void TearDown() override {
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i)) WIN_Close(*w);
    SYM_Init();
    LoadTest::TearDown();
  }
  static std::int64_t Matches(const char* pattern) {
    std::int64_t n = 0;
    SYM_ForEachMatch(pattern, [&n](const SymbolRecord*) { ++n; });
    return n;
  }
  static std::int64_t Value(const std::string& expression) {
    EXPECT_NE(CBF_EvaluateAddressText(expression.c_str(), 0x7FFF), 0) << expression;
    return static_cast<std::int64_t>(PAR_Result().I());
  }
};

TEST_F(SymBrowseTest, CountAgreesWithNm) {
  std::ifstream in(BrowseFixture("cn.counts.txt"));
  ASSERT_TRUE(in) << "cn.counts.txt";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string pattern;
    std::int64_t expected = -1;
    fields >> pattern >> expected;
    EXPECT_EQ(Value("Y.COUNT(" + pattern + ")"), expected) << pattern;
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

TEST_F(SymBrowseTest, CountOfPathsAndInvalidPatterns) {
  // Paths with program and module components.
  EXPECT_EQ(Value("Y.COUNT(\\\\cn\\*\\main)"), 1);
  EXPECT_EQ(Value("Y.COUNT(\\\\nosuch\\*\\main)"), 0);
  EXPECT_EQ(Value("Y.COUNT(\\*\\c_int)"), 1);
  // An invalid pattern raises the splitter's key as the function's error.
  EXPECT_EQ(CBF_EvaluateAddressText("Y.COUNT(main\\12)", 0x7FFF), 0);
  const char* key = nullptr;
  EXPECT_EQ(SYM_CountMatches("main\\12", &key), -1);
  EXPECT_STREQ(key, "##sym_isline");
  EXPECT_EQ(SYM_CountMatches(std::string(5000, 'a').c_str(), &key), -1);
}

TEST_F(SymBrowseTest, MatchesFollowTheLastSearch) {
  // Every record counts: the debug information's variables and the symbol
  // table's labels of the same names.
  ASSERT_EQ(Run("sYmbol.NAME c_u*"), "");
  EXPECT_EQ(Value("Y.MATCHES()"), Matches("c_u*"));
  EXPECT_EQ(Value("Y.MATCHES()"), 8);
  // The group's default command is NAME.
  ASSERT_EQ(Run("sYmbol c_*"), "");
  EXPECT_EQ(Value("Y.MATCHES()"), Matches("c_*"));
  // A selection list that finds nothing opens no window.
  const int windows = WIN_Count();
  EXPECT_EQ(Run("sYmbol.NAME nosuch*"), "##sym_notfnd");
  EXPECT_EQ(WIN_Count(), windows);
  EXPECT_EQ(Value("Y.MATCHES()"), 0);
  ASSERT_EQ(Run("sYmbol.Browse.Struct *"), "");
  EXPECT_GE(Value("Y.MATCHES()"), 4);  // point, flags, node, record
  EXPECT_EQ(Run("sYmbol.NAME main\\12"), "##sym_isline");
}

TEST_F(SymBrowseTest, ForEachRunsTheTemplateOncePerMatch) {
  ASSERT_EQ(Run("sYmbol.ForEach \"RECARG *\" c_u*"), "") << Message();
  ASSERT_EQ(static_cast<std::int64_t>(g_recorded.size()), Matches("c_u*"));
  EXPECT_EQ(g_recorded[0].front(), '`');
  // Each path resolves to the symbol it came from.
  for (const std::string& path : g_recorded) {
    const SymbolRecord* r = SYM_ResolveSymbolPath(path.c_str());
    ASSERT_NE(r, nullptr) << path;
    EXPECT_EQ(std::string(r->name, r->nameLength).substr(0, 3), "c_u");
  }
  // Kind filters: only functions, only variables.
  g_recorded.clear();
  ASSERT_EQ(Run("sYmbol.ForEach \"RECARG *\" *a* /FUNCTION"), "");
  for (const std::string& path : g_recorded)
    EXPECT_EQ(SYM_ResolveSymbolPath(path.c_str())->kind, kSymKindFunction) << path;
  EXPECT_FALSE(g_recorded.empty());
  g_recorded.clear();
  ASSERT_EQ(Run("sYmbol.ForEach \"RECARG *\" c_* /VAR"), "");
  EXPECT_EQ(g_recorded.size(), 25u);
  // A template with text behind the marker, and the element walk.
  g_recorded.clear();
  ASSERT_EQ(Run("sYmbol.ForEach \"RECARG * tail\" c_point /VAR /MEMBERS"), "");
  ASSERT_EQ(g_recorded.size(), 2u);
  EXPECT_NE(g_recorded[0].find("c_point.x|tail"), std::string::npos) << g_recorded[0];
  EXPECT_NE(g_recorded[1].find("c_point.y|tail"), std::string::npos) << g_recorded[1];
  // Without matches and without error.
  g_recorded.clear();
  EXPECT_EQ(Run("sYmbol.ForEach \"RECARG *\" nosuch*"), "##sym_notfnd");
  EXPECT_TRUE(g_recorded.empty());
}

TEST_F(SymBrowseTest, ForEachDefaultTemplateSetsBreakpoints) {
  // "b.s `*`": one program breakpoint per function.
  ASSERT_EQ(Run("sYmbol.ForEach , ma* /FUNCTION"), "") << Message();
  const SymbolRecord* f = SYM_ResolveSymbolPath("main");
  ASSERT_NE(f, nullptr);
  bool found = false;
  for (const BreakpointEntry& e : EMU_Breakpoints())
    if (e.types && e.start.offset == f->start) found = true;
  EXPECT_TRUE(found);
}

TEST_F(SymBrowseTest, NamesWithBackquotesAndBlanksStayOneArgument) {
  ASSERT_EQ(Run("sYmbol.NEW.Label `odd``name x` 0x10003000"), "") << Message();
  const SymbolRecord* label = SYM_ResolveSymbolPath("`odd``name x`");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(std::string(label->name, label->nameLength), "odd`name x");
  ASSERT_EQ(Run("sYmbol.ForEach \"RECARG * end\" odd*"), "") << Message();
  ASSERT_EQ(g_recorded.size(), 1u);
  const std::string recorded = g_recorded[0];
  ASSERT_EQ(recorded.substr(recorded.size() - 4), "|end") << recorded;
  const std::string path = recorded.substr(0, recorded.size() - 4);
  EXPECT_EQ(path.find('|'), std::string::npos) << recorded;
  EXPECT_EQ(SYM_ResolveSymbolPath(path.c_str()), label) << path;
  // A real command with the quoted path moves the label.
  ASSERT_EQ(Run("sYmbol.ForEach \"sYmbol.Modify.ADDRess * 0x10003100\" odd*"), "") << Message();
  EXPECT_EQ(label->start, 0x10003100u);
}

TEST(SymBrowseTemplate, SubstitutionQuotesAndRefuses) {
  SymbolRecord program;
  program.kind = kSymKindProgram;
  program.name = "p";
  program.nameLength = 1;
  SymbolRecord module;
  module.kind = kSymKindModule;
  module.name = "m";
  module.nameLength = 1;
  module.parent = &program;
  SymbolRecord label;
  label.kind = kSymKindLabel;
  label.parent = &module;
  struct Case {
    const char* name;
    const char* tmpl;
    int result;
    const char* expected;
  };
  const Case cases[] = {
      {"a", "b.s `*`", 0, "b.s `\\m\\a`"},
      {"a`b", "b.s `*`", 0, "b.s `\\m\\a``b`"},
      {"a b", "Data.List *", 0, "Data.List `\\\\p\\m\\a b`"},
      {"a", "Data.List", 0, "Data.List `\\\\p\\m\\a`"},
      {"a", "Data.List * /x", 0, "Data.List `\\\\p\\m\\a` /x"},
      {"a", "Go ?", 3, "Go `\\\\p\\m\\a`"},
      {"a\nb", "Data.List *", -1, ""},
      {"a\x1b", "b.s `*`", -1, ""},
  };
  for (const Case& c : cases) {
    label.name = c.name;
    label.nameLength = static_cast<std::uint16_t>(std::strlen(c.name));
    std::string out;
    EXPECT_EQ(SYM_SubstituteClickTemplate(out, c.tmpl, &label), c.result) << c.tmpl;
    if (c.result >= 0) {
      EXPECT_EQ(out, c.expected) << c.tmpl;
    }
  }
  EXPECT_EQ(SYM_QuoteNameForCommand("x``y"), "`x````y`");
  EXPECT_EQ(SYM_QuoteNameForCommand("x\ty"), "");
  EXPECT_EQ(SYM_UnquoteName("`a``b c`d"), "a`b cd");
}

TEST_F(SymBrowseTest, BrowseWindowDescendsAndChooses) {
  ASSERT_EQ(Run("sYmbol.Browse.Function"), "");
  EXPECT_EQ(SYM_NewestBrowsePattern(), "");
  // A choice of the program descends one level; a function runs the click
  // template.
  ASSERT_EQ(Run("sYmbol.Browse.Function * /CLICK \"RECARG *\" /DELETE"), "");
  const SymbolRecord* main = SYM_ResolveSymbolPath("main");
  ASSERT_NE(main, nullptr);
  const int windows = WIN_Count();
  ASSERT_TRUE(SYM_BrowseChoose(main));
  ASSERT_EQ(g_recorded.size(), 1u);
  EXPECT_EQ(SYM_ResolveSymbolPath(g_recorded[0].c_str()), main);
  EXPECT_EQ(WIN_Count(), windows - 1);  // /DELETE closed it
  // The callers of other subsystems get the chosen symbol's path.
  static std::string picked;
  SYM_OpenBrowse(2, "ma*", nullptr, [](const char* path) { picked = path; });
  EXPECT_STREQ(SYM_LastBrowsePattern(), "ma*");
  SYM_BrowsePick("main");
  EXPECT_EQ(SYM_ResolveSymbolPath(picked.c_str()), main) << picked;
}

// The text of a body line of the top window: control characters as '.',
// trailing blanks dropped.
std::string BodyLine(int line) {
  WindowRecord& w = *WIN_At(0);
  const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
  std::string text;
  for (int i = 0; i < std::min<int>(w.contentWidth, w.bufferWidth - w.bufferLeft); ++i) {
    const auto c = static_cast<unsigned char>(row[i] & 0xFF);
    text += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST_F(SymBrowseTest, WindowsShowNamesKindsAndAddresses) {
  ASSERT_EQ(Run("sYmbol.Browse.Var c_ui*"), "");
  WIN_DrawAll(1);
  std::string all;
  for (int i = 0; i < 4; ++i) all += BodyLine(i) + "\n";
  EXPECT_NE(all.find("c_uint"), std::string::npos) << all;
  EXPECT_NE(all.find("(static var)"), std::string::npos) << all;
  EXPECT_NE(all.find("D:0x1000"), std::string::npos) << all;  // nm: 10001ca4 G c_uint
  ASSERT_EQ(Run("sYmbol.Browse.Struct *poi*"), "");
  WIN_DrawAll(1);
  EXPECT_EQ(BodyLine(0).substr(0, 12), "struct point") << BodyLine(0);
  EXPECT_EQ(BodyLine(1).find("struct"), std::string::npos) << BodyLine(1);
  EXPECT_EQ(Value("Y.MATCHES()"), 1);
}

TEST_F(SymBrowseTest, TypedPatternsCompleteTheLine) {
  const SymbolRecord* main = SYM_ResolveSymbolPath("main");
  ASSERT_NE(main, nullptr);
  const auto breakpointAtMain = [main] {
    for (const BreakpointEntry& e : EMU_Breakpoints())
      if (e.types && e.start.offset == main->start) return true;
    return false;
  };
  // The argument of a typed line ends in "*": the browse list opens and the
  // command waits.
  CBF_ExecuteAsTyped("Break.Set mai*");
  EXPECT_EQ(SYM_NewestBrowsePattern(), "mai*");
  EXPECT_FALSE(breakpointAtMain());
  // The choice runs the line again with the symbol in place of the pattern.
  ASSERT_TRUE(SYM_BrowseChoose(main));
  EXPECT_TRUE(breakpointAtMain());
  EXPECT_EQ(SYM_NewestBrowsePattern(), "");  // the list closed
  // Without "*" nothing happens; a pattern (also one in backquotes) outside
  // a typed line has no line to complete: the caller abandons the argument.
  EXPECT_EQ(SYM_BrowseOnWildcard("c_ui", 4, 9, kBrowseLabels), 0);
  EXPECT_EQ(SYM_BrowseOnWildcard("`c_ui*`", 7, 9, kBrowseLabels), 1);
  EXPECT_EQ(SYM_NewestBrowsePattern(), "");
}

}  // namespace
