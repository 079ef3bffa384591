// The symbol browsers over tests/hll/fixtures/cn.elf: Y.COUNT() against
// nios2-elf-nm (counts in fixtures/browse, written by make_counts.sh),
// Y.MATCHES(), sYmbol.NAME and its "##sym_notfnd", sYmbol.ForEach with
// command templates and kind filters, the quoting of paths in templates,
// the browse window's descent and choice, and the type browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "symbols/emusym.h"
#include "symbols/symbrowse.h"
#include "symbols/symdisplay.h"
#include "emu/emucmd.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symsettings.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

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
  if (line < 0 || line >= w.bufferHeight - w.bufferTop) return {};  // below the buffer: nothing shown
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

namespace {

// ---- Header controls and context menus ---------------------------------------------------------

const ElementEntry* ControlOf(const ElementEntry* list, BrowseControl what) {
  for (const ElementEntry* e = list; e && e->enable; ++e)
    if (e->reserved == static_cast<std::uint32_t>(what)) return e;
  return nullptr;
}
void UseControl(const ElementEntry* list, BrowseControl what, const char* text = "") {
  const ElementEntry* e = ControlOf(list, what);
  ASSERT_NE(e, nullptr);
  ElementValueArgs args;
  args.call = ElementCall::Command;
  args.text = text;
  e->value(*e, args);
}
std::string ControlText(const ElementEntry* list, BrowseControl what) {
  const ElementEntry* e = ControlOf(list, what);
  if (!e) return "<none>";
  char text[256] = {};
  ElementValueArgs args;
  args.call = ElementCall::Text;
  args.buffer = text;
  args.capacity = sizeof text;
  e->value(*e, args);
  return text;
}
int ControlState(const ElementEntry* list, BrowseControl what) {
  const ElementEntry* e = ControlOf(list, what);
  if (!e) return -1;
  ElementValueArgs args;
  args.call = ElementCall::State;
  return e->value(*e, args);
}
std::string Rows(int count) {
  WIN_DrawAll(1);
  std::string all;
  for (int i = 0; i < count; ++i) all += BodyLine(i) + "\n";
  return all;
}

TEST_F(SymBrowseTest, HeaderControlsChangeTheSearch) {
  ASSERT_EQ(Run("sYmbol.Browse.sYmbol"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  const ElementEntry* band = SYM_BrowseControls(w->number);
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(w->geometry.elements, band);
  // The row, left to right, with its labels.
  const std::vector<std::pair<BrowseControl, std::uint32_t>> kinds = {
      {BrowseControl::Pattern, 36u}, {BrowseControl::Up, 3u},    {BrowseControl::Down, 3u},
      {BrowseControl::TypeLabel, 37u}, {BrowseControl::Type, 36u}, {BrowseControl::Kind, 19u},
      {BrowseControl::Source, 1u}};
  int column = -1;
  for (const auto& [what, kind] : kinds) {
    const ElementEntry* e = ControlOf(band, what);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, kind);
    EXPECT_GT(e->column, column);
    column = e->column;
  }
  EXPECT_STREQ(WIN_ElementLabel(*ControlOf(band, BrowseControl::Up)), "[:BACKTREE]");
  EXPECT_STREQ(WIN_ElementLabel(*ControlOf(band, BrowseControl::Down)), "[:DOWNTREE]");
  EXPECT_STREQ(WIN_ElementLabel(*ControlOf(band, BrowseControl::Source)), "Source");
  EXPECT_STREQ(ControlOf(band, BrowseControl::TypeLabel)->text, "Type:");
  EXPECT_STREQ(ControlOf(band, BrowseControl::Kind)->text, "Symbols,Variables,Functions,Modules");
  EXPECT_EQ(ControlText(band, BrowseControl::Pattern), "\\\\*\\*\\*");
  EXPECT_EQ(ControlText(band, BrowseControl::Kind), "Symbols");

  // The pattern field: its text is the new search.
  UseControl(band, BrowseControl::Pattern, "c_ui*");
  EXPECT_EQ(ControlText(band, BrowseControl::Pattern), "\\\\*\\*\\c_ui*");
  const std::string rows = Rows(4);
  EXPECT_NE(rows.find("c_uint"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("main"), std::string::npos) << rows;
  EXPECT_GT(SYM_LastMatchCount(), 0);
  UseControl(band, BrowseControl::Pattern, "nosuch*");
  EXPECT_EQ(SYM_LastMatchCount(), 0);  // a full browser stays open without matches
  const std::string none = Rows(1);
  EXPECT_EQ(std::count_if(none.begin(), none.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }), 0)
      << none;

  // The type field narrows by type.
  UseControl(band, BrowseControl::Pattern, "c_*");
  const std::int32_t all = SYM_LastMatchCount();
  UseControl(band, BrowseControl::Type, "*unsigned*");
  EXPECT_EQ(ControlText(band, BrowseControl::Type), "*unsigned*");
  EXPECT_GT(SYM_LastMatchCount(), 0);
  EXPECT_LT(SYM_LastMatchCount(), all);
  UseControl(band, BrowseControl::Type, "");

  // Down-tree appends a "*" level, back-tree drops it again.
  UseControl(band, BrowseControl::Down);
  EXPECT_EQ(ControlText(band, BrowseControl::Pattern), "\\\\*\\*\\c_*\\*");
  UseControl(band, BrowseControl::Up);
  EXPECT_EQ(ControlText(band, BrowseControl::Pattern), "\\\\*\\*\\*");
  UseControl(band, BrowseControl::Up);
  UseControl(band, BrowseControl::Up);
  EXPECT_EQ(ControlText(band, BrowseControl::Pattern), "\\\\*");
  UseControl(band, BrowseControl::Up);  // one level stays
  EXPECT_EQ(ControlText(band, BrowseControl::Pattern), "\\\\*");

  // The kind list and the Source box.
  UseControl(band, BrowseControl::Pattern, "\\\\*\\*\\*");
  UseControl(band, BrowseControl::Kind, "Functions");
  EXPECT_EQ(ControlText(band, BrowseControl::Kind), "Functions");
  const std::string functions = Rows(40);
  EXPECT_NE(functions.find("main"), std::string::npos) << functions;
  EXPECT_EQ(functions.find("c_uint"), std::string::npos) << functions;
  EXPECT_EQ(ControlState(band, BrowseControl::Source), 0);
  UseControl(band, BrowseControl::Source);
  EXPECT_EQ(ControlState(band, BrowseControl::Source), 1);
  EXPECT_EQ(ControlText(band, BrowseControl::Kind), "Functions");  // the kind stays
  UseControl(band, BrowseControl::Kind, "Variables");
  EXPECT_EQ(ControlState(band, BrowseControl::Source), 1);  // the Source bit stays
  UseControl(band, BrowseControl::Source);
  EXPECT_EQ(ControlState(band, BrowseControl::Source), 0);
}

TEST(SymBrowseKinds, ChoicesSetTheKindBits) {
  struct Case {
    std::uint32_t flags;
    const char* choice;
    std::uint32_t result;
  };
  const Case cases[] = {
      {0x002, "Modules", 0x010},   {0x002, "Variables", 0x004}, {0x002, "Functions", 0x008},
      {0x010, "Symbols", 0x002},   {0x108, "M", 0x110},          {0x104, "symbols", 0x102},
      {0x308, "v", 0x304},         {0x004, "", 0x002},           {0x010, "x", 0x002},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SYM_BrowseKindChoice(c.flags, c.choice), c.result) << c.flags << " " << c.choice;
    EXPECT_STREQ(SYM_BrowseKindText(c.result & ~0x300u), c.result & 0x4    ? "Variables"
                                                         : c.result & 0x8  ? "Functions"
                                                         : c.result & 0x10 ? "Modules"
                                                                           : "Symbols");
  }
  const std::pair<const char*, int> types[] = {{"Types", 0}, {"Enums", 1}, {"Structs", 2}, {"Classes", 3},
                                               {"s", 2},     {"t", 0},     {"", 3}};
  for (const auto& [choice, kind] : types) {
    EXPECT_EQ(SYM_TypeBrowseKindChoice(choice), kind) << choice;
    if (*choice == '\0' || *choice > 'Z') continue;
    EXPECT_STREQ(SYM_TypeBrowseKindText(kind), choice);
  }
}

TEST_F(SymBrowseTest, SelectionListsHaveNoHeaderControls) {
  ASSERT_EQ(Run("sYmbol.NAME c_u*"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(SYM_BrowseControls(w->number), nullptr);
  EXPECT_EQ(w->geometry.elements, nullptr);
  ASSERT_EQ(Run("sYmbol.Browse.Var c_u*"), "");
  EXPECT_NE(SYM_BrowseControls(WIN_At(0)->number), nullptr);
}

TEST_F(SymBrowseTest, BackTreeSelectsTheLevelLeft) {
  const SymbolRecord* main = SYM_ResolveSymbolPath("main");
  ASSERT_NE(main, nullptr);
  const SymbolRecord* module = main->parent;
  while (module && module->kind != kSymKindModule) module = module->parent;
  ASSERT_NE(module, nullptr);
  const std::string name(module->name, module->nameLength);
  ASSERT_EQ(Run("sYmbol.Browse.Function"), "");
  const int number = WIN_At(0)->number;
  const ElementEntry* band = SYM_BrowseControls(number);
  UseControl(band, BrowseControl::Pattern, ("\\\\*\\" + name + "\\*").c_str());
  EXPECT_NE(Rows(20).find("main"), std::string::npos);
  UseControl(band, BrowseControl::Up);
  EXPECT_EQ(ControlText(band, BrowseControl::Pattern), "\\\\*\\*");
  const SymbolRecord* current = SYM_BrowseCurrent(number);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current, module);
  // A double click on the module descends into it again.
  ASSERT_TRUE(SYM_BrowseChoose(current));
  EXPECT_EQ(ControlText(band, BrowseControl::Pattern), "\\\\*\\" + name + "\\*");
  EXPECT_NE(Rows(20).find("main"), std::string::npos);
}

int g_details = -1;
std::string g_detailsSelection;
int DetailsStub(int number, std::string_view selection) {
  g_details = number;
  g_detailsSelection = selection;
  return 1;
}

TEST_F(SymBrowseTest, MenuRowsAreEnabledForModulesAndFunctions) {
  SYM_SetDetailsHandler(&DetailsStub);
  ASSERT_EQ(Run("sYmbol.Browse.sYmbol"), "");
  WindowRecord* w = WIN_At(0);
  const ElementEntry* band = SYM_BrowseControls(w->number);
  const CommandEntry* menu = SYM_BrowseMenu(w->number);
  ASSERT_NE(menu, nullptr);
  EXPECT_STREQ(menu[0].label, "[:symbols]View Details");
  EXPECT_STREQ(menu[1].label, "[:newgroup]Create Group");
  EXPECT_STREQ(menu[2].label, "[:var]View Variables");
  EXPECT_EQ(menu[3].flags, 0u);
  struct Case {
    const char* pattern;
    std::uint32_t kindChoice;  // of the kind list
    bool enabled;
  };
  const Case cases[] = {{"main", 'F', true}, {"c_uint", 'V', false}, {"*", 'M', true}};
  for (const Case& c : cases) {
    const char choice[2] = {static_cast<char>(c.kindChoice), 0};
    UseControl(band, BrowseControl::Kind, choice);
    UseControl(band, BrowseControl::Pattern, c.pattern);
    ASSERT_GT(SYM_LastMatchCount(), 0) << c.pattern;
    WIN_Pointer().contentLine = 0;
    EXPECT_EQ(w->elementCommand(*w, 1), 1);
    menu = SYM_BrowseMenu(w->number);
    EXPECT_EQ((menu[1].flags & kCmdLocked) == 0, c.enabled) << c.pattern;
    EXPECT_EQ((menu[2].flags & kCmdLocked) == 0, c.enabled) << c.pattern;
    EXPECT_EQ(menu[0].flags & kCmdLocked, 0u);
  }
  // View Details runs for the row the menu was opened on.
  UseControl(band, BrowseControl::Kind, "F");
  UseControl(band, BrowseControl::Pattern, "main");
  WIN_Pointer().contentLine = 0;
  ASSERT_EQ(w->elementCommand(*w, 1), 1);
  g_details = -1;
  EXPECT_EQ(menu[0].handler(menu[0].value), 1);
  EXPECT_EQ(g_details, 22);
  EXPECT_NE(g_detailsSelection.find("main"), std::string::npos) << g_detailsSelection;
  SYM_SetDetailsHandler(nullptr);
}

// A selected row: its value tip (variables only), and event 107 copies its
// selection text into the command line.
TEST_F(SymBrowseTest, SelectedRowsGiveTipsAndCopyTheirPath) {
  ASSERT_EQ(Run("sYmbol.Browse.sYmbol"), "");
  WindowRecord* w = WIN_At(0);
  const ElementEntry* band = SYM_BrowseControls(w->number);
  ASSERT_NE(band, nullptr);
  struct Case {
    const char* kindChoice;
    const char* pattern;
    int tip;  // event 3's answer
  };
  const Case cases[] = {{"V", "c_uint", 1}, {"F", "main", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    UseControl(band, BrowseControl::Kind, c.kindChoice);
    UseControl(band, BrowseControl::Pattern, c.pattern);
    ASSERT_GT(SYM_LastMatchCount(), 0);
    WIN_Pointer().contentLine = 0;
    ASSERT_EQ(w->elementCommand(*w, 2), 1);
    EXPECT_EQ(w->elementCommand(*w, 3), c.tip);
    EXPECT_EQ(w->elementCommand(*w, 100), 1);  // a static symbol's address becomes the data track address
    ASSERT_EQ(w->elementCommand(*w, 107), 1);
    EXPECT_NE(CBF_TypedText().find(c.pattern), std::string::npos) << CBF_TypedText();
  }
}

TEST(SymBrowseMenu, CommandTexts) {
  SymbolRecord module, function, variable, longFunction;
  module.name = "cn";
  module.nameLength = 2;
  module.kind = kSymKindModule;
  function.name = "main";
  function.nameLength = 4;
  function.kind = kSymKindFunction;
  variable.name = "c_uint";
  variable.nameLength = 6;
  variable.kind = kSymKindVariable;
  const std::string longName(32, 'f');
  const std::string longVariables = "Var.PATTERN " + longName + "\\*";
  longFunction.name = longName.c_str();
  longFunction.nameLength = 32;
  longFunction.kind = kSymKindFunction;
  struct Case {
    const SymbolRecord* record;
    const char* selection;
    const char* group;
    const char* variables;
  };
  const Case cases[] = {
      {&module, "\\\\cn\\cn", "GROUP.Create \"cn\" \\\\cn\\cn /DIALOG", "Var.PATTERN \\cn\\*"},
      {&function, "\\\\cn\\cn\\main", "GROUP.Create \"main\" \\\\cn\\cn\\main /DIALOG", "Var.PATTERN main\\*"},
      {&variable, "\\\\cn\\cn\\c_uint", "", ""},
      {&longFunction, "\\\\cn\\cn\\f", "", longVariables.c_str()},
      {nullptr, "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SYM_CreateGroupCommand(c.record, c.selection), c.group) << c.selection;
    EXPECT_EQ(SYM_ViewVariablesCommand(c.record), c.variables) << c.selection;
  }
  const std::pair<int, const char*> types[] = {
      {0, "Var.TYPE % %m %l %hi %sp point"},   {1, "sYmbol.Class point"},
      {6, "sYmbol.Class point /Nested"},       {2, "sYmbol.Browse * *point*"},
      {3, "sYmbol.Browse point::*"},           {4, "sYmbol.Browse.Function point::*"},
      {5, "Var.PATTERN point::*"},             {7, ""}};
  for (const auto& [value, command] : types) EXPECT_EQ(SYM_TypeMenuCommand(value, "point"), command) << value;
  EXPECT_EQ(SYM_TypeMenuCommand(0, ""), "");
  const CommandEntry* menu = SYM_TypeBrowseMenu();
  const std::pair<const char*, std::uintptr_t> rows[] = {
      {"[:symbols]View Details", 0},          {"[:symbols]View Class Hierarchy", 1},
      {"[:symbols]View Type Hierarchy", 6},   {"[:symbols]Browse Symbols of this type", 2},
      {"[:symbols]Browse Class Symbols", 3},  {"[:symbols]Browse Class Methods", 4},
      {"[:var]View Static Class Members", 5}};
  for (const auto& [label, value] : rows) {
    EXPECT_STREQ(menu->label, label);
    EXPECT_EQ(menu->value, value);
    ++menu;
  }
  EXPECT_EQ(menu->flags, 0u);
}

TEST_F(SymBrowseTest, TypeBrowserControlsSearchAgain) {
  ASSERT_EQ(Run("sYmbol.Browse.Type"), "");
  const int number = WIN_At(0)->number;
  const ElementEntry* band = SYM_TypeBrowseControls(number);
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(ControlOf(band, BrowseControl::Pattern)->kind, 36u);
  EXPECT_EQ(ControlOf(band, BrowseControl::Kind)->kind, 19u);
  EXPECT_STREQ(ControlOf(band, BrowseControl::Kind)->text, "Types,Enums,Structs,Classes");
  EXPECT_EQ(ControlText(band, BrowseControl::Kind), "Types");
  const std::size_t all = SYM_TypeBrowseCount(number);
  EXPECT_GT(all, 1u);
  UseControl(band, BrowseControl::Pattern, "*poi*");
  EXPECT_EQ(ControlText(band, BrowseControl::Pattern), "*poi*");
  EXPECT_EQ(SYM_TypeBrowseCount(number), 1u);
  EXPECT_EQ(SYM_LastMatchCount(), 1);
  UseControl(band, BrowseControl::Kind, "Enums");
  EXPECT_EQ(ControlText(band, BrowseControl::Kind), "Enums");
  EXPECT_EQ(SYM_TypeBrowseCount(number), 0u);
  UseControl(band, BrowseControl::Kind, "Structs");
  EXPECT_EQ(SYM_TypeBrowseCount(number), 1u);
  EXPECT_EQ(Rows(1).substr(0, 12), "struct point");
}

}  // namespace

namespace {

// ---- Patterns as HLL expressions -----------------------------------------------------------------

// tests/hll/fixtures/wildcard.elf: an expression argument of a typed Var
// command that ends in "*", or a name in it, opens the variable browser on
// it, and the browser's choice runs the line again with the symbol.
class VarWildcardTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("wildcard.elf")), "") << Message();
  }
  void TearDown() override {
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i)) WIN_Close(*w);
    SYM_Init();
    LoadTest::TearDown();
  }
};

TEST_F(VarWildcardTest, TypedPatternsOpenTheVariableBrowser) {
  const SymbolRecord* maxCount = SYM_ResolveSymbolPath("max_count");
  ASSERT_NE(maxCount, nullptr);
  struct Case {
    const char* line;
    const char* pattern;
  };
  const Case cases[] = {
      {"Var.View ma*", "ma*"},
      {"Var.Watch %Hex ma*", "ma*"},
      {"Var.PRINT mas*", "mas*"},
      {"Var.View `max*`", "max*"},
      // A name in back quotes inside an expression, when it is looked up.
      {"Var.View `ma*`+1", "ma*"},
      {"Var.PRINT sizeof(`mag*`)", "mag*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const int before = WIN_Count();
    CBF_ExecuteAsTyped(c.line);
    EXPECT_EQ(SYM_NewestBrowsePattern(), c.pattern);
    // Only the browser opened, and the line waits in the command line.
    EXPECT_EQ(WIN_Count(), before + 1);
    EXPECT_EQ(CBF_TypedText(), c.line);
    // The choice runs the line with the symbol: the browser closes.
    ASSERT_TRUE(SYM_BrowseChoose(maxCount));
    EXPECT_EQ(SYM_NewestBrowsePattern(), "");
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i)) WIN_Close(*w);
  }
  // The shown value of the line that the choice ran.
  CBF_ExecuteAsTyped("Var.PRINT ma*");
  ASSERT_TRUE(SYM_BrowseChoose(maxCount));
  EXPECT_NE(Message().find("7"), std::string::npos) << Message();
}

TEST_F(VarWildcardTest, NothingOpensInPreviewOrWithoutATypedLine) {
  // While the line is typed.
  CBF_SetTypedText("Var.View ma*", -1);
  CBF_PreviewTypedLine();
  EXPECT_EQ(SYM_NewestBrowsePattern(), "");
  EXPECT_EQ(WIN_Count(), 0);
  // A line of a program has no command line to complete: the pattern is an
  // expression as any other (the window shows that it has no value).
  Run("Var.View ma*");
  EXPECT_EQ(SYM_NewestBrowsePattern(), "");
  for (int i = WIN_Count() - 1; i >= 0; --i)
    if (WindowRecord* w = WIN_At(i)) WIN_Close(*w);
  // A name without "*" is evaluated.
  ASSERT_EQ(Run("Var.PRINT max_count"), "") << Message();
  EXPECT_NE(Message().find("7"), std::string::npos) << Message();
  CBF_ExecuteAsTyped("Var.View main");
  EXPECT_EQ(SYM_NewestBrowsePattern(), "");
  EXPECT_EQ(WIN_Count(), 1);
}

}  // namespace
