// The list models of the list and tree windows over real programs: the
// fills of every kind against nm, gdb and addr2line references of the
// fixtures, the address filter, expansion and collapse with the owner's
// callback, the prefix cells and labels, and the model's storage calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "symbols/srclines.h"
#include "symbols/srcpath.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlist.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kLabelAttrMask = 0xFFFF00u;

// The text of an entry's label alone (prefix and padding dropped).
std::string Label(const ListItem& item) {
  char buffer[600] = {};
  WIN_OutputToBuffer(buffer, sizeof buffer - 1);
  SYMLIST_DrawItemPrefix(item, 400);
  std::string text(buffer);
  const std::size_t prefix = item.kind ? static_cast<std::size_t>(SYMLIST_Indentation(item.kind) + 2) : 0;
  text = text.substr(std::min(prefix, text.size()));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One line per entry: the kind's letter, flags and label.
std::vector<std::string> Rows(const ListModel& m) {
  static const char kLetters[] = "?MFLVLP";
  std::vector<std::string> rows;
  for (int i = 0; i < m.Count(); ++i) {
    const ListItem& e = m.items[static_cast<std::size_t>(i)];
    rows.push_back(std::string(1, kLetters[e.kind < 7 ? e.kind : 0]) + std::to_string(e.flags) + " " + Label(e));
  }
  return rows;
}

// Finds the entry of a kind with that label; -1 when there is none.
int Find(const ListModel& m, std::uint8_t kind, const std::string& label, int from = 0) {
  for (int i = from; i < m.Count(); ++i)
    if (m.items[static_cast<std::size_t>(i)].kind == kind && Label(m.items[static_cast<std::size_t>(i)]) == label)
      return i;
  return -1;
}

struct NmSymbol {
  std::uint32_t start = 0;
  std::uint32_t size = 0;
  char type = 0;
  std::string name;
};

// "nm -S -n" lines with a size.
std::vector<NmSymbol> ReadNm(const std::string& path) {
  std::vector<NmSymbol> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::string address, size, type, name;
    if (!(s >> address >> size >> type >> name)) continue;
    out.push_back({static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)),
                   static_cast<std::uint32_t>(std::stoul(size, nullptr, 16)), type[0], name});
  }
  return out;
}

// gdb's "info scope" of every function: the names of its non-label symbols.
std::map<std::string, std::set<std::string>> ReadScopes(const std::string& path) {
  std::map<std::string, std::set<std::string>> out;
  std::ifstream in(path);
  std::string function;
  const std::regex scope("^Scope for ([A-Za-z_0-9]+):"), symbol("^Symbol ([A-Za-z_0-9]+) is (.*)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, scope)) function = m[1];
    else if (std::regex_search(line, m, symbol) && m[2].str().rfind("a label", 0) != 0) out[function].insert(m[1]);
  }
  return out;
}

class SymListTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SPATH_ResetPath();
    SYMLOAD_EnableColumns(false);
    SYM_Init();
    LoadTest::TearDown();
  }
  void LoadDwarf() { ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("dwarf/d3o0.elf")), "") << Message(); }
  void LoadLines(const std::string& options = "") {
    SPATH_SetTranslation("/fixture", Fixture("dwarf/lines").c_str());
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("dwarf/lines/l20.elf") + " /INCLUDE" + options), "") << Message();
  }
  static ListModel Filled(int kind, const AddressValue* from = nullptr, const AddressValue* to = nullptr) {
    ListModel m;
    SYMLIST_InitListModel(m, kind);
    EXPECT_EQ(SYMLIST_FillModel(m, from, to), 1);
    return m;
  }
};

// ---- Fills -------------------------------------------------------------------------------------

// Functions by module: each module with functions, then its functions in
// address order with the ranges nm gives them; the start module has no
// function and does not appear.
TEST_F(SymListTest, FunctionFillListsEachModuleWithItsFunctionsAsNmGivesThem) {
  LoadDwarf();
  const ListModel m = Filled(kListModelFunctions);
  const std::vector<std::string> expected = {"M3 prog", "F2 add",  "F2 scale", "F2 make_point",
                                             "F2 touch", "F2 main", "M3 two",  "F2 combine"};
  EXPECT_EQ(Rows(m), expected);
  std::map<std::string, NmSymbol> nm;
  for (const NmSymbol& s : ReadNm(Fixture("dwarf/d3o0.nm"))) nm[s.name] = s;
  for (int i = 0; i < m.Count(); ++i) {
    AddressValue from, to;
    const ListItem* e = SYMLIST_GetItem(m, i, &from, &to);
    if (e->kind != kListItemFunction) continue;
    const NmSymbol& s = nm.at(Label(*e));
    EXPECT_TRUE(s.type == 'T' || s.type == 't') << s.name;
    EXPECT_EQ(from.offset, s.start) << s.name;
    EXPECT_EQ(to.offset, s.start + s.size - 1) << s.name;
    EXPECT_EQ(SYMLIST_GetItemObject(m, i), e->Symbol());
  }
}

// Variables by module: the variables of the global index, each under the
// module that defines it; nm's data symbols with their ranges.
TEST_F(SymListTest, VariableFillListsTheGlobalVariablesUnderTheirModules) {
  LoadDwarf();
  const ListModel m = Filled(kListModelVariables);
  // The static of a block names its function.
  const std::vector<std::string> expected = {"M3 prog",  "V0 origin", "V0 counter",     "V0 hidden",
                                             "V0 paint", "V0 word_value", "V0 scale\\calls", "V0 table",
                                             "M3 two",   "V0 stash",  "V0 total"};
  EXPECT_EQ(Rows(m), expected);
  std::map<std::string, NmSymbol> nm;
  for (const NmSymbol& s : ReadNm(Fixture("dwarf/d3o0.nm"))) nm[s.name] = s;
  for (int i = 0; i < m.Count(); ++i) {
    AddressValue from, to;
    const ListItem* e = SYMLIST_GetItem(m, i, &from, &to);
    if (e->kind != kListItemVariable) continue;
    const std::string label = Label(*e);
    const NmSymbol& s = nm.at(label == "scale\\calls" ? "calls.0" : label);
    EXPECT_EQ(from.offset, s.start) << s.name;
    EXPECT_EQ(to.offset, s.start + s.size - 1) << s.name;
  }
}

// Lines by function: every function is followed by its line records, whose
// addresses, files and lines are those of addr2line; the lines of the
// header's inline function go to each of its two copies, and the lines of
// the start module (which has no function) are not shown.
TEST_F(SymListTest, LineFillFollowsEachFunctionWithTheLinesAddr2lineGivesIt) {
  LoadLines();
  const ListModel m = Filled(kListModelLines);
  struct Reference {
    std::string file;
    std::uint32_t line;
  };
  std::map<std::uint32_t, Reference> reference;
  std::ifstream in(Fixture("dwarf/lines/l20.addr2line"));
  for (std::string address, place; in >> address >> place;) {
    const std::size_t colon = place.rfind(':'), slash = place.rfind('/');
    reference[static_cast<std::uint32_t>(std::stoul(address, nullptr, 16))] =
        Reference{place.substr(slash + 1, colon - slash - 1), static_cast<std::uint32_t>(std::stoul(place.substr(colon + 1)))};
  }
  ASSERT_FALSE(reference.empty());
  std::set<std::uint32_t> shown;
  const SymbolRecord* function = nullptr;
  std::vector<std::string> outline;
  for (int i = 0; i < m.Count(); ++i) {
    AddressValue from, to;
    const ListItem* e = SYMLIST_GetItem(m, i, &from, &to);
    if (e->kind != kListItemLine) {
      outline.push_back(Rows(m)[static_cast<std::size_t>(i)]);
      function = e->kind == kListItemFunction ? e->Symbol() : nullptr;
      continue;
    }
    ASSERT_NE(function, nullptr) << i;
    EXPECT_GE(from.offset, function->start);
    EXPECT_LE(from.offset, function->end);
    const auto ref = reference.find(from.offset);
    ASSERT_NE(ref, reference.end()) << std::hex << from.offset;
    EXPECT_EQ(SYM_RecordSourceLine(e->Line()), ref->second.line) << std::hex << from.offset;
    EXPECT_EQ(Label(*e).rfind(ref->second.file + "\\", 0), 0u) << Label(*e);
    shown.insert(from.offset);
  }
  const std::vector<std::string> expected = {"M3 lmain", "F3 twice", "F3 main", "M3 lutil", "F3 twice", "F3 scale"};
  EXPECT_EQ(outline, expected);
  for (const auto& [address, ref] : reference)
    EXPECT_EQ(shown.count(address), ref.file == "start.s" ? 0u : 1u) << std::hex << address;
}

// The line label: file, "\", first line, "--", last line; with columns on,
// "\" and the column behind each line number that has one.
TEST_F(SymListTest, LineLabelsShowTheFileTheLinesAndTheColumns) {
  SourceFileRecord source;
  source.name = "a.c";
  source.nameLength = 3;
  LineRecordColumns line;  // the extended form
  line.rowFlags = kLineRowColumns;
  line.source = &source;
  line.firstLine = 7;
  line.lastLine = 9;
  line.firstColumn = 3;
  line.lastColumn = 0xFFFF;
  ListItem e;
  e.object = &line;
  e.kind = kListItemLine;
  EXPECT_EQ(Label(e), "a.c\\7--9");
  SYMLOAD_EnableColumns(true);
  EXPECT_EQ(Label(e), "a.c\\7\\3--9");
  line.lastColumn = 12;
  EXPECT_EQ(Label(e), "a.c\\7\\3--9\\12");
}

// The top level of kinds 0, 3 and 5: the modules while one program is
// loaded; with two, kinds 3 and 5 list the programs and kind 0 still the
// modules; a program expands to its modules.
TEST_F(SymListTest, TreeKindsListProgramsOnlyWhenSeveralAreLoaded) {
  LoadDwarf();
  const std::vector<std::string> modules = {"M2 start", "M2 prog", "M2 two", "M2 Global"};
  for (int kind : {kListModelModules, kListModelTree, kListModelVariableTree})
    EXPECT_EQ(Rows(Filled(kind)), modules) << kind;
  LoadLines(" /NoClear");
  ASSERT_EQ(SYM_ProgramCount(), 2);
  const std::vector<std::string> both = Rows(Filled(kListModelModules));
  // Both programs' modules in the order of the module index (by address).
  const std::vector<std::string> all = {"M2 start", "M2 start", "M2 lmain",  "M2 prog",
                                        "M2 lutil", "M2 two",   "M2 Global", "M2 Global"};
  EXPECT_EQ(both, all);
  for (int kind : {kListModelTree, kListModelVariableTree}) {
    ListModel m = Filled(kind);
    ASSERT_EQ(m.Count(), 2) << kind;
    EXPECT_EQ(m.items[0].kind, kListItemProgram);
    EXPECT_EQ(m.items[1].kind, kListItemProgram);
    const int before = m.Count();
    SYMLIST_ExpandItems(m, 0, 0);
    const std::vector<std::string> rows = Rows(m);
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.begin() + 5), modules);
    EXPECT_EQ(m.items[static_cast<std::size_t>(m.Count() - 1)].kind, kListItemProgram);
    SYMLIST_ExpandItems(m, 0, 0);
    EXPECT_EQ(m.Count(), before);
  }
}

// The address filter: a record is taken when its start or its end lies in
// the range; a range inside a function takes neither; modules without a
// function in the range disappear.
TEST_F(SymListTest, TheRangeTakesRecordsWhoseStartOrEndItHolds) {
  LoadDwarf();
  const AccessWord p = kAccessProgram;
  struct Case {
    std::uint32_t from, to;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {0x10000060, 0x10000070, {}},                                       // inside scale
      {0x10000054, 0x10000060, {"M3 prog", "F2 scale"}},                  // scale's start
      {0x10000260, 0x10000270, {"M3 prog", "F2 main", "M3 two", "F2 combine"}},  // main's end, combine's start
      {0x100002d7, 0x100002d7, {"M3 two", "F2 combine"}},                 // combine's last byte
      {0x20000000, 0x2FFFFFFF, {}},
  };
  for (const Case& c : cases) {
    const AddressValue from{c.from, p}, to{c.to, p};
    EXPECT_EQ(Rows(Filled(kListModelFunctions, &from, &to)), c.rows) << std::hex << c.from;
  }
  const AddressValue from{0x100002e0, p}, to{0x100002ea, p};
  const std::vector<std::string> variables = {"M3 prog", "V0 origin", "V0 counter", "V0 hidden"};
  EXPECT_EQ(Rows(Filled(kListModelVariables, &from, &to)), variables);
  const std::vector<std::string> modules = {"M2 two"};
  const AddressValue inTwo{0x10000270, p}, inTwoEnd{0x100002d7, p};
  EXPECT_EQ(Rows(Filled(kListModelModules, &inTwo, &inTwoEnd)), modules);
  // The line list of the same range: two with combine and its lines only.
  const std::vector<std::string> lines = Rows(Filled(kListModelLines, &inTwo, &inTwoEnd));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "M3 two");
  EXPECT_EQ(lines[1], "F3 combine");
  for (std::size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, 3), "L0 ") << lines[i];
}

// With space-qualified addresses the range also selects the space.
TEST_F(SymListTest, WithAddressSpacesTheRangeSelectsTheSpace) {
  SYM_SetSpaceMode(1);
  LoadDwarf();
  const AccessWord access = SYM_Indexes().function.entries.front()->access;
  const AddressValue from{0x10000000, access}, to{0x100002FF, access};
  const std::vector<std::string> all = Rows(Filled(kListModelFunctions, &from, &to));
  EXPECT_EQ(all.size(), 8u);
  const AddressValue otherFrom{0x10000000, access ^ 1}, otherTo{0x100002FF, access ^ 1};
  EXPECT_TRUE(Rows(Filled(kListModelFunctions, &otherFrom, &otherTo)).empty());
  SYM_Init();
  SYM_SetSpaceMode(0);
}

// A fill over an unchanged database keeps the expansions; after a change it
// rebuilds the top level only; an unknown kind does nothing.
TEST_F(SymListTest, AFillRebuildsOnlyAfterTheDatabaseChanged) {
  LoadDwarf();
  ListModel m = Filled(kListModelModules);
  SYMLIST_ExpandItems(m, 1, 0);
  const std::vector<std::string> expanded = Rows(m);
  ASSERT_GT(expanded.size(), 4u);
  EXPECT_EQ(SYMLIST_FillModel(m), 0);
  EXPECT_EQ(Rows(m), expanded);
  LoadLines();
  EXPECT_EQ(SYMLIST_FillModel(m), 1);
  const std::vector<std::string> top = {"M2 start", "M2 lmain", "M2 lutil", "M2 Global"};
  EXPECT_EQ(Rows(m), top);
  ListModel unknown;
  SYMLIST_InitListModel(unknown, 6);
  EXPECT_EQ(SYMLIST_FillModel(unknown), 0);
  EXPECT_EQ(unknown.Count(), 0);
}

// ---- Expansion ----------------------------------------------------------------------------------

// The locals of every function in the tree kind: its scope block, its
// parameters and locals and its inner blocks, as gdb's "info scope" names
// them; a collapse of the module takes everything up to the next module.
TEST_F(SymListTest, TreeFunctionsExpandToTheLocalsGdbShows) {
  LoadDwarf();
  ListModel m = Filled(kListModelTree);
  const int prog = Find(m, kListItemModule, "prog");
  const int two = Find(m, kListItemModule, "two");
  ASSERT_GE(two, 0);
  SYMLIST_ExpandItems(m, two, 0);
  SYMLIST_ExpandItems(m, prog, 0);
  const std::map<std::string, std::set<std::string>> scopes = ReadScopes(Fixture("dwarf/d3o0.scope"));
  ASSERT_EQ(scopes.size(), 6u);
  for (const auto& [name, symbols] : scopes) {
    const int f = Find(m, kListItemFunction, name);
    ASSERT_GE(f, 0) << name;
    const int before = m.Count();
    SYMLIST_ExpandItems(m, f, 0);
    EXPECT_EQ(m.items[static_cast<std::size_t>(f)].flags, kListItemExpanded | kListItemExpandable);
    std::set<std::string> shown;
    int i = f + 1;
    for (; i < m.Count() && m.items[static_cast<std::size_t>(i)].kind == kListItemLocal; ++i) {
      const SymbolRecord* r = m.items[static_cast<std::size_t>(i)].Symbol();
      if (r->kind == kSymKindBlock) EXPECT_EQ(Label(m.items[static_cast<std::size_t>(i)]), "");
      else shown.insert(Label(m.items[static_cast<std::size_t>(i)]));
    }
    EXPECT_EQ(m.items[static_cast<std::size_t>(f + 1)].Symbol()->kind, kSymKindBlock) << name;
    for (const std::string& s : symbols) EXPECT_EQ(shown.count(s), 1u) << name << " " << s;
    EXPECT_EQ(i - f - 1, m.Count() - before) << name;
  }
  // The inner block of scale with its static and its local.
  const int scale = Find(m, kListItemFunction, "scale");
  EXPECT_GE(Find(m, kListItemLocal, "calls", scale), 0);
  EXPECT_GE(Find(m, kListItemLocal, "step", scale), 0);
  // Collapsing prog removes its functions, their locals and its variables.
  const int grown = m.Count();
  const int removed = Find(m, kListItemModule, "two") - prog - 1;
  SYMLIST_ExpandItems(m, prog, 0);
  EXPECT_EQ(m.Count(), grown - removed);
  EXPECT_EQ(m.items[static_cast<std::size_t>(prog + 1)].kind, kListItemModule);
  EXPECT_EQ(Label(m.items[static_cast<std::size_t>(prog + 1)]), "two");
  EXPECT_EQ(m.items[static_cast<std::size_t>(prog)].flags, kListItemExpandable);
}

// Module children by kind, and the function list of mode bit 0: its
// entries come first and the variables of kinds 2 and 5 go behind them.
TEST_F(SymListTest, ModulesExpandByTheKindOfTheModel) {
  LoadDwarf();
  struct Case {
    int kind;
    std::vector<std::string> children;
  };
  const std::vector<Case> cases = {
      {kListModelModules, {"F2 combine"}},
      {kListModelTree, {"F2 combine", "V0 total", "V0 stash"}},
      {kListModelVariableTree, {"V0 total", "V0 stash"}},
  };
  for (const Case& c : cases) {
    ListModel m = Filled(c.kind);
    const int two = Find(m, kListItemModule, "two");
    SYMLIST_ExpandItems(m, two, 0);
    const std::vector<std::string> rows = Rows(m);
    std::vector<std::string> children(rows.begin() + two + 1, rows.begin() + two + 1 + static_cast<long>(c.children.size()));
    std::sort(children.begin(), children.end());
    std::vector<std::string> expected = c.children;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(children, expected) << c.kind;
    EXPECT_EQ(rows[static_cast<std::size_t>(two) + 1 + c.children.size()], "M2 Global") << c.kind;
  }
  // Kind 5: the function list first, then the variables behind it.
  std::vector<std::pair<int, int>> calls;
  ListModel m;
  SYMLIST_InitListModel(m, kListModelVariableTree, [&](ListModel&, int index, int delta) { calls.emplace_back(index, delta); });
  ASSERT_EQ(SYMLIST_FillModel(m), 1);
  const int two = Find(m, kListItemModule, "two");
  SYMLIST_ExpandItems(m, two, 1);
  EXPECT_EQ(m.items[static_cast<std::size_t>(two)].flags, kListItemFunctionsShown | kListItemExpandable);
  EXPECT_EQ(Rows(m)[static_cast<std::size_t>(two) + 1], "F0 combine");
  SYMLIST_ExpandItems(m, two, 0);
  EXPECT_EQ(Rows(m)[static_cast<std::size_t>(two) + 1], "F0 combine");
  EXPECT_EQ(Rows(m)[static_cast<std::size_t>(two) + 2].substr(0, 2), "V0");
  // The owner hears where the entries went: behind the function entry.
  const std::vector<std::pair<int, int>> expected = {{two, 1}, {two + 1, 2}};
  EXPECT_EQ(calls, expected);
  // Mode bit 0 again takes the function entries away; the collapse takes
  // the variables.
  SYMLIST_ExpandItems(m, two, 1);
  EXPECT_EQ(Rows(m)[static_cast<std::size_t>(two) + 1].substr(0, 2), "V0");
  SYMLIST_ExpandItems(m, two, 0);
  EXPECT_EQ(Rows(m)[static_cast<std::size_t>(two) + 1], "M2 Global");
  EXPECT_EQ(m.items[static_cast<std::size_t>(two)].flags, kListItemExpandable);
  const std::vector<std::pair<int, int>> all = {{two, 1}, {two + 1, 2}, {two, -1}, {two, -2}};
  EXPECT_EQ(calls, all);
}

// A function of the other kinds expands to its line records (the same as
// the line fill gives it); expanding the last entry and collapsing it
// again restores the list; indexes past the end are refused.
TEST_F(SymListTest, FunctionsExpandToTheirLinesAndCollapseBack) {
  LoadLines();
  const ListModel lines = Filled(kListModelLines);
  ListModel m = Filled(kListModelFunctions);
  const std::vector<std::string> before = Rows(m);
  const int last = m.Count() - 1;
  ASSERT_EQ(Label(m.items[static_cast<std::size_t>(last)]), "scale");
  EXPECT_EQ(SYMLIST_ExpandItems(m, last, 0), 1);
  const int scaleInLines = Find(lines, kListItemFunction, "scale");
  const std::vector<std::string> all = Rows(lines);
  std::vector<std::string> expected(all.begin() + scaleInLines + 1, all.end());
  for (std::string& row : expected) row[1] = '0';
  const std::vector<std::string> rows = Rows(m);
  EXPECT_EQ(std::vector<std::string>(rows.begin() + last + 1, rows.end()), expected);
  SYMLIST_ExpandItems(m, last, 0);
  EXPECT_EQ(Rows(m), before);
  EXPECT_EQ(SYMLIST_ExpandItems(m, m.Count(), 0), 0);
  EXPECT_EQ(SYMLIST_ExpandItems(m, -1, 0), 0);
  // A line entry neither expands nor collapses.
  ListModel l = Filled(kListModelLines);
  const int count = l.Count();
  EXPECT_EQ(SYMLIST_ExpandItems(l, 2, 0), 1);
  EXPECT_EQ(l.Count(), count);
}

// The order of the sorted fills.
TEST_F(SymListTest, EntriesCompareByModuleThenByAddress) {
  LoadDwarf();
  const ListModel m = Filled(kListModelFunctions);
  const auto at = [&](const char* name) { return m.items[static_cast<std::size_t>(Find(m, kListItemFunction, name))]; };
  EXPECT_LT(SYMLIST_CompareByModule(at("add"), at("scale")), 0);
  EXPECT_GT(SYMLIST_CompareByModule(at("main"), at("add")), 0);
  EXPECT_LT(SYMLIST_CompareByModule(at("main"), at("combine")), 0);  // module prog before two
  EXPECT_EQ(SYMLIST_CompareByModule(at("main"), at("main")), 0);
  // Modules of equal start go by name, ignoring case.
  ModuleRecord a, b;
  a.kind = b.kind = kSymKindModule;
  a.name = "alpha";
  b.name = "BETA";
  SymbolRecord fa, fb;
  fa.parent = &a;
  fb.parent = &b;
  fa.start = 8;
  fb.start = 4;
  ListItem ea, eb;
  ea.object = &fa;
  eb.object = &fb;
  ea.kind = eb.kind = kListItemFunction;
  EXPECT_LT(SYMLIST_CompareByModule(ea, eb), 0);
  b.name = "ALPHA";
  EXPECT_GT(SYMLIST_CompareByModule(ea, eb), 0);  // the same module name: by address
}

// ---- Entries and storage ------------------------------------------------------------------------

// The ranges of entries: a module standing for a group has none; a line
// entry takes its own access word only while columns are kept.
TEST_F(SymListTest, GetItemGivesTheRangeAndAccessWordOfTheRecord) {
  ModuleRecord owner, piece;
  owner.kind = piece.kind = kSymKindModule;
  owner.start = piece.start = 0x100;
  owner.end = piece.end = 0x1FF;
  owner.access = piece.access = 0x1234;
  piece.primaryPiece = &owner;
  SourceFileRecord source;
  source.access = 0x2000;
  LineRecordColumns line;  // the extended form
  line.rowFlags = kLineRowColumns;
  line.start = 0x300;
  line.end = 0x30F;
  line.access = 0x3000;
  line.source = &source;
  LineRecordColumns orphan = line;
  orphan.source = nullptr;
  ListModel m;
  SYMLIST_InitListModel(m, kListModelModules);
  for (const void* r : {static_cast<const void*>(&owner), static_cast<const void*>(&piece)}) {
    ListItem e;
    e.object = r;
    e.kind = kListItemModule;
    m.items.push_back(e);
  }
  for (const void* r : {static_cast<const void*>(&line), static_cast<const void*>(&orphan)}) {
    ListItem e;
    e.object = r;
    e.kind = kListItemLine;
    m.items.push_back(e);
  }
  AddressValue from, to;
  ASSERT_NE(SYMLIST_GetItem(m, 0, &from, &to), nullptr);
  EXPECT_EQ(from.offset, 0x100u);
  EXPECT_EQ(to.offset, 0x1FFu);
  EXPECT_EQ(from.access, 0x1234u);
  SYMLIST_GetItem(m, 1, &from, &to);
  EXPECT_EQ(from.offset, 0xFFFFFFFFu);
  EXPECT_EQ(to.offset, 0u);
  owner.nextPiece = &piece;
  SYMLIST_GetItem(m, 0, &from, &to);
  EXPECT_EQ(from.offset, 0xFFFFFFFFu);
  SYMLIST_GetItem(m, 2, &from, &to);
  EXPECT_EQ(from.offset, 0x300u);
  EXPECT_EQ(to.offset, 0x30Fu);
  EXPECT_EQ(from.access, 0x2000u);  // the source file's
  SYMLIST_GetItem(m, 3, &from, &to);
  EXPECT_EQ(from.access, SYMLOAD_DefaultProgramAccess());
  SYMLOAD_EnableColumns(true);
  SYMLIST_GetItem(m, 2, &from, &to);
  EXPECT_EQ(from.access, 0x3000u);  // its own
  EXPECT_EQ(SYMLIST_GetItemObject(m, 0), &owner);
  EXPECT_EQ(SYMLIST_GetItemObject(m, 2), nullptr);
  EXPECT_EQ(SYMLIST_GetItem(m, 4), nullptr);
  EXPECT_EQ(SYMLIST_GetItem(m, -1), nullptr);
  EXPECT_EQ(SYMLIST_GetItemObject(m, 4), nullptr);
}

TEST_F(SymListTest, ReserveAndInsertKeepTheEntriesInUse) {
  ListModel m;
  SYMLIST_InitListModel(m, kListModelTree);
  EXPECT_EQ(m.items.capacity(), 0u);
  EXPECT_EQ(SYMLIST_InsertItems(m, 0, 3), 0);  // nothing to insert behind
  EXPECT_EQ(SYMLIST_Reserve(m, 10), 1);
  EXPECT_GE(m.items.capacity(), 510u);
  EXPECT_EQ(SYMLIST_Reserve(m, 10), 0);
  for (std::uint16_t i = 0; i < 3; ++i) {
    ListItem e;
    e.kind = kListItemLocal;
    e.line = i;
    m.items.push_back(e);
  }
  EXPECT_EQ(SYMLIST_InsertItems(m, 1, 2), 1);
  ASSERT_EQ(m.Count(), 5);
  const std::vector<int> lines = {0, 1, 0, 0, 2}, kinds = {5, 5, 0, 0, 5};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m.items[static_cast<std::size_t>(i)].line, lines[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(m.items[static_cast<std::size_t>(i)].kind, kinds[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_EQ(SYMLIST_InsertItems(m, 1, -2), 1);
  ASSERT_EQ(m.Count(), 3);
  EXPECT_EQ(m.items[2].line, 2);
  // A removal past the end removes what is there.
  EXPECT_EQ(SYMLIST_InsertItems(m, 1, -100), 1);
  EXPECT_EQ(m.Count(), 2);
  EXPECT_EQ(SYMLIST_InsertItems(m, 2, 1), 0);
  SYM_FreeAndClear(m.items);
  EXPECT_EQ(m.items.capacity(), 0u);
}

// ---- Prefix -------------------------------------------------------------------------------------

// The cells of the prefix by kind and flags, the label's attribute, and the
// cut mark of a label wider than its field.
TEST_F(SymListTest, PrefixCellsAndLabels) {
  LoadDwarf();
  const ListModel m = Filled(kListModelFunctions);
  const ListItem module = m.items[0];
  const ListItem function = m.items[1];
  const std::uint32_t blank = kListIndentCell;
  const std::uint32_t plus = 0x0300562B, minus = 0x0300562D, tree = 0x03005627;
  struct Case {
    ListItem item;
    std::uint8_t flags;
    std::vector<std::uint32_t> prefix;
    std::uint32_t attribute;
  };
  ListItem empty;
  const std::vector<Case> cases = {
      {module, kListItemExpandable, {blank, blank, plus, tree}, kAttrPlainLabel},
      {module, kListItemExpandable | kListItemExpanded, {blank, blank, minus, tree}, kAttrPlainLabel},
      {module, 0, {blank, blank, blank, blank}, kAttrPlainLabel},
      {function, kListItemExpandable, {blank, blank, blank, blank, plus, tree}, kAttrFunctionLabel},
      {function, 0, {blank, blank, blank, blank, blank, blank}, kAttrFunctionLabel},
      {empty, kListItemExpandable, {}, 0},
  };
  for (const Case& c : cases) {
    ListItem item = c.item;
    item.flags = c.flags;
    std::vector<std::uint32_t> cells(40, 0);
    WIN_OutputToCells(cells.data(), static_cast<int>(cells.size()));
    WIN_SetAttribute(0x4400);
    SYMLIST_DrawItemPrefix(item, 0);
    EXPECT_EQ(WIN_Cursor().column, static_cast<int>(c.prefix.size()));
    EXPECT_EQ(std::vector<std::uint32_t>(cells.begin(), cells.begin() + static_cast<long>(c.prefix.size())), c.prefix);
    if (!item.object) continue;
    WIN_OutputToCells(cells.data(), static_cast<int>(cells.size()));
    SYMLIST_DrawItemPrefix(item, 10);
    const std::size_t at = c.prefix.size();
    EXPECT_EQ(cells[at] & kLabelAttrMask, c.attribute);
    EXPECT_EQ(WIN_Cursor().column, 10);  // the field starts with the prefix
    EXPECT_EQ(WIN_Cursor().attribute, 0x4400u);  // the caller's attribute again
    const std::string name = Label(item);
    for (std::size_t i = 0; i < name.size(); ++i) EXPECT_EQ(cells[at + i] & 0xFF, static_cast<std::uint8_t>(name[i]));
  }
  // A label wider than its field: cut mark in the field's last cell, the
  // cursor behind the field.
  std::vector<std::uint32_t> cells(40, 0);
  ListItem scale = m.items[2];
  ASSERT_EQ(Label(scale), "scale");
  WIN_OutputToCells(cells.data(), static_cast<int>(cells.size()));
  WIN_GoTo(2, 0);
  SYMLIST_DrawItemPrefix(scale, 8);  // prefix 6, two cells left for the label
  EXPECT_EQ(WIN_Cursor().column, 2 + 8);
  EXPECT_EQ(cells[2 + 6] & 0xFF, static_cast<std::uint32_t>('s'));
  EXPECT_EQ(cells[2 + 7] & 0xFF, 0x1Du);
  EXPECT_EQ(cells[2 + 7] & kLabelAttrMask, kAttrFunctionLabel);
  // Exactly fitting: no mark.
  WIN_OutputToCells(cells.data(), static_cast<int>(cells.size()));
  SYMLIST_DrawItemPrefix(scale, 11);
  EXPECT_EQ(cells[10] & 0xFF, static_cast<std::uint32_t>('e'));
  EXPECT_EQ(WIN_Cursor().column, 11);
}

}  // namespace
