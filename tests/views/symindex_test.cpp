// The global indexes: merging programs made with the builder, the tie and
// name orders, module pieces, the line clean-up, postponed sorting and the
// removal of a program, each checked with a walk over every index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/host/trap.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"
#include "tests/support/load_fixture.h"

namespace {

class SymIndexTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYMLOAD_FreeAll();
    SYMLOAD_ClearIndexes();
    SYM_SetSortEnabled(true);
  }
  void TearDown() override {
    SYMLOAD_ClearIndexes();
    SYMLOAD_FreeAll();
    LoadTest::TearDown();
  }
  static SymbolRecord Head(std::uint32_t start, std::uint32_t end, std::uint8_t kind, SymbolRecord* parent) {
    SymbolRecord h;
    h.start = start;
    h.end = end;
    h.access = 0x10000000u;
    h.kind = kind;
    h.flags = kSymFlagsDefault;
    h.parent = parent;
    return h;
  }
  static SymbolRecord* Global(std::uint32_t start, std::uint32_t end, std::uint8_t kind, const std::string& name) {
    return SYMLOAD_AddGlobal(Head(start, end, kind, SYM_CurrentProgram()), name.data(),
                             static_cast<std::uint32_t>(name.size()));
  }
  static ModuleRecord* Module(std::uint32_t start, std::uint32_t end, const std::string& name,
                              ModuleRecord* primary = nullptr) {
    ModuleRecord m;
    static_cast<SymbolRecord&>(m) = Head(start, end, kSymKindModule, SYM_CurrentProgram());
    ModuleRecord* r = SYMLOAD_AddModule(m, name.data(), static_cast<std::uint32_t>(name.size()));
    r->primaryPiece = primary;
    return r;
  }
  static SourceFileRecord* Source(ModuleRecord* module, const std::string& path) {
    SourceFileRecord s;
    s.kind = kSymKindRange;
    s.flags = kSymFlagsDefault;
    s.parent = module;
    return SYMLOAD_AddSourceFile(s, path.data(), static_cast<std::uint32_t>(path.size()));
  }
  static LineRecord* Line(SourceFileRecord* source, std::uint32_t start, std::uint32_t end, std::uint32_t line) {
    LineRecord l;
    l.start = start;
    l.end = end;
    l.firstLine = l.lastLine = line;
    l.source = source;
    return SYMLOAD_AddLine(l);
  }
  // A program of n functions from base in steps of 0x40, with one module,
  // one source and a line per function.
  static ProgramRecord* Program(const std::string& name, std::uint32_t base, int n) {
    ProgramRecord* p = SYMLOAD_NewProgram();
    std::snprintf(p->programName, sizeof p->programName, "%s", name.c_str());
    ModuleRecord* m = Module(base, base + 0x40 * static_cast<std::uint32_t>(n) - 1, name + "_mod");
    SourceFileRecord* s = Source(m, name + ".c");
    for (int i = n; i-- > 0;) {  // added backwards: the sort has work to do
      const std::uint32_t a = base + 0x40 * static_cast<std::uint32_t>(i);
      Global(a, a + 0x3F, kSymKindFunction, name + "_f" + std::to_string(i));
      Line(s, a, a + 0x3F, static_cast<std::uint32_t>(10 + i));
    }
    SYMLOAD_BuildLineIndex(0);
    SYMLOAD_MergeNewProgram();
    return p;
  }

  // Every index in order, every entry owned by a live program, the address
  // and line chains following their index, counts matching the programs.
  static void ExpectConsistent() {
    const SymIndexes& ix = SYM_Indexes();
    std::set<const ProgramRecord*> live;
    std::uint32_t globals = 0, lines = 0, modules = 0;
    for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i) {
      live.insert(p);
      globals += p->globals.count;
      lines += p->lines.count;
      modules += p->modules.count;
      EXPECT_EQ(p->next, SYM_ProgramAt(i + 1));
    }
    EXPECT_EQ(ix.address.entries.size(), globals);
    EXPECT_EQ(ix.line.entries.size(), lines);
    EXPECT_LE(ix.module.entries.size(), modules);
    EXPECT_EQ(SYM_IsUnsorted(ix.address.entries.data(), ix.address.entries.size(), &SYM_SymbolTieOrder), 0);
    EXPECT_EQ(SYM_IsUnsorted(ix.function.entries.data(), ix.function.entries.size(), &SYM_SymbolTieOrder), 0);
    for (std::size_t i = 0; i < ix.address.entries.size(); ++i) {
      EXPECT_TRUE(live.count(SYM_ProgramOf(ix.address.entries[i])));
      EXPECT_EQ(ix.address.entries[i]->next, i + 1 < ix.address.entries.size() ? ix.address.entries[i + 1] : nullptr);
    }
    for (std::size_t i = 0; i < ix.line.entries.size(); ++i) {
      const LineRecord* l = ix.line.entries[i];
      EXPECT_TRUE(live.count(SYM_ProgramOf(l->source)));
      if (i) {
        EXPECT_LE(ix.line.entries[i - 1]->start, l->start);
      }
      EXPECT_EQ(SYM_NextLine(l), i + 1 < ix.line.entries.size() ? ix.line.entries[i + 1] : nullptr);
    }
    for (const ModuleRecord* m : ix.module.entries) EXPECT_TRUE(live.count(SYM_ProgramOf(m)));
    for (const SourceFileRecord* s : ix.source) EXPECT_TRUE(live.count(SYM_ProgramOf(s)));
    for (const SymbolRecord* s : ix.searchList) EXPECT_TRUE(live.count(SYM_ProgramOf(s)));
    for (const TypeRecord* t : ix.type) EXPECT_TRUE(live.count(static_cast<const ProgramRecord*>(t->next)));
    EXPECT_FALSE(ix.unsorted && ix.sortEnabled);
  }
  static std::vector<std::string> AddressNames() {
    std::vector<std::string> v;
    for (const SymbolRecord* r : SYM_Indexes().address.entries) v.emplace_back(r->name);
    return v;
  }
};

TEST_F(SymIndexTest, EqualStartsFollowTheTieOrder) {
  SYMLOAD_NewProgram();
  Global(0x100, 0x0FF, kSymKindLabel, "label");
  Global(0x100, 0x103, kSymKindVariable, "var");
  Global(0x200, 0x20F, kSymKindFunction, "short");
  Global(0x200, 0x2FF, kSymKindFunction, "long");
  Global(0x080, 0x08F, kSymKindFunction, "first");
  SYMLOAD_MergeNewProgram();
  EXPECT_EQ(AddressNames(), (std::vector<std::string>{"first", "var", "label", "long", "short"}));
  ASSERT_EQ(SYM_Indexes().function.entries.size(), 3u);
  EXPECT_STREQ(SYM_Indexes().function.entries[1]->name, "long");
  ExpectConsistent();
}

TEST_F(SymIndexTest, NamesSortThroughTheCollation) {
  SYMLOAD_NewProgram();
  ModuleRecord* m = Module(0, 0xFF, "m");
  for (const char* path : {"b.c", "A.c", "a.c", "_x.c", "ab.c"}) Source(m, path);
  SYMLOAD_MergeNewProgram();
  std::vector<std::string> names;
  for (const SourceFileRecord* s : SYM_Indexes().source) names.emplace_back(s->name);
  EXPECT_EQ(names, (std::vector<std::string>{"_x.c", "a.c", "A.c", "ab.c", "b.c"}));
  SYM_NameSettings().caseInsensitive = true;
  EXPECT_EQ(SYM_CompareCollated("a.c", 3, "A.c", 3), 0);
  SYM_NameSettings().caseInsensitive = false;
  EXPECT_LT(SYM_CompareCollated("a.c", 3, "A.c", 3), 0);
  SYM_NameSettings().prefix = '_';
  EXPECT_LT(SYM_CompareCollated("a", 1, "b", 1), 0);
  SymbolRecord a, b;
  a.name = "_main";
  a.nameLength = 5;
  b.name = "main";
  b.nameLength = 4;
  EXPECT_GT(SYM_SymbolNameOrder(&a, &b), 0);  // equal rests: the one without prefix first
  SYM_NameSettings().prefix = 0;
}

TEST_F(SymIndexTest, AdjacentModulePiecesBecomeOneEntry) {
  SYMLOAD_NewProgram();
  ModuleRecord* first = Module(0x1000, 0x1FFF, "piece");
  ModuleRecord* second = Module(0x2000, 0x27FF, "piece", first);
  ModuleRecord* far = Module(0x8000, 0x80FF, "piece", first);
  SYMLOAD_MergeNewProgram();
  const auto& v = SYM_Indexes().module.entries;
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], first);
  EXPECT_EQ(first->end, 0x27FFu);
  EXPECT_EQ(v[1], far);
  EXPECT_EQ(first->nextPiece, far);
  (void)second;
}

TEST_F(SymIndexTest, LineCleanUpDropsRepeatsAndClosesRanges) {
  SYMLOAD_NewProgram();
  ModuleRecord* m = Module(0x100, 0x1FF, "m");
  SourceFileRecord* s = Source(m, "m.c");
  SourceFileRecord* t = Source(m, "n.c");
  Line(s, 0x100, 0x0FF, 1);   // no range: closed at the next start
  Line(s, 0x100, 0x0FF, 1);   // the same again: dropped
  Line(s, 0x110, 0x10F, 2);   // next in the same file
  Line(s, 0x5000, 0x4FFF, 3); // far away: 0x110 stays without range
  Line(t, 0x5000, 0x4FFF, 9); // equal start, other file
  SYMLOAD_BuildLineIndex(0);
  const ProgramRecord* p = SYM_CurrentProgram();
  std::vector<std::vector<std::uint32_t>> got;
  for (const LineRecord* l = p->lines.head; l; l = SYM_NextLine(l)) got.push_back({l->start, l->end, l->firstLine});
  EXPECT_EQ(got, (std::vector<std::vector<std::uint32_t>>{
                     {0x100, 0x10F, 1}, {0x110, 0x10F, 2}, {0x5000, 0x4FFF, 3}, {0x5000, 0x4FFF, 9}}));
  EXPECT_EQ(p->lines.count, 4u);
  EXPECT_NE(s->textCheck, nullptr);
}

TEST_F(SymIndexTest, OverlappingProgramsMergeAndRemoveCleanly) {
  Program("one", 0x10000, 200);
  ProgramRecord* two = Program("two", 0x12000, 300);  // overlaps "one"
  Program("three", 0x100, 50);
  ExpectConsistent();
  EXPECT_EQ(SYM_Indexes().address.entries.size(), 550u);
  EXPECT_EQ(SYM_Indexes().address.entries.front()->start, 0x100u);

  SYMLOAD_RemoveProgram(two);
  for (const SymbolRecord* r : SYM_Indexes().address.entries) EXPECT_NE(SYM_ProgramOf(r), two);
  EXPECT_EQ(SYM_Indexes().address.entries.size(), 250u);
  EXPECT_EQ(SYM_Indexes().line.entries.size(), 250u);
  EXPECT_EQ(SYM_Indexes().module.entries.size(), 2u);
  for (const SymbolRecord* r : SYM_Indexes().searchList) EXPECT_NE(SYM_ProgramOf(r), two);
}

TEST_F(SymIndexTest, PostponedSortingIsCaughtUpByTheNextSortedMerge) {
  SYM_SetSortEnabled(false);
  Program("one", 0x10000, 100);
  Program("two", 0x100, 100);
  EXPECT_TRUE(SYM_Indexes().unsorted);
  EXPECT_EQ(SYM_IsUnsorted(SYM_Indexes().address.entries.data(), 200, &SYM_SymbolTieOrder), 1);
  EXPECT_TRUE(SYM_Indexes().searchList.empty());
  SYM_SetSortEnabled(true);
  Program("three", 0x50000, 10);
  EXPECT_FALSE(SYM_Indexes().unsorted);
  ExpectConsistent();
  EXPECT_EQ(SYM_Indexes().searchList.size(), 3u + 3u + 210u);
}

TEST_F(SymIndexTest, InconsistentGlobalCountLeavesTheIndexesAlone) {
  Program("one", 0x10000, 20);
  const std::uint32_t counter = SYM_Indexes().changeCounter;
  SYMLOAD_NewProgram();
  Global(0x100, 0x1FF, kSymKindFunction, "f");
  ++SYM_CurrentProgram()->globals.count;
  bool trapped = false;
  try {
    SYMLOAD_MergeNewProgram();
  } catch (const TrapJump&) {
    trapped = true;
  }
  EXPECT_TRUE(trapped);
  EXPECT_NE(Message().find("inconsp"), std::string::npos) << Message();
  EXPECT_EQ(SYM_Indexes().address.entries.size(), 20u);
  EXPECT_EQ(SYM_Indexes().changeCounter, counter);
}

TEST_F(SymIndexTest, NamedTypesSortAheadOfTheUnnamed) {
  SYMLOAD_NewProgram();
  TypeRecord t;
  t.kind = 6;
  SYMLOAD_AddType(t);
  t.flags = kTypeFlagNamed;
  SYMLOAD_AddNamedType(t, "zeta", 4);
  SYMLOAD_AddNamedType(t, "alpha", 5);
  ProgramRecord* p = SYM_CurrentProgram();
  SYMLOAD_MergeNewProgram();
  const SymIndexes& ix = SYM_Indexes();
  ASSERT_EQ(ix.type.size(), 3u);
  EXPECT_EQ(ix.namedTypes, 2u);
  EXPECT_STREQ(ix.type[0]->name, "alpha");
  EXPECT_STREQ(ix.type[1]->name, "zeta");
  EXPECT_EQ(ix.type[2]->nameLength, 0u);
  for (const TypeRecord* r : ix.type) EXPECT_EQ(r->next, p);
  SYMLOAD_RemoveProgram(p);
  EXPECT_TRUE(SYM_Indexes().type.empty());
  EXPECT_EQ(SYM_Indexes().namedTypes, 0u);
}

TEST_F(SymIndexTest, FrameRowsOfEqualStartKeepOneCodeUnlessTheyDiffer) {
  struct Case {
    std::string first, second;           // the codes of two rows at one address
    std::vector<std::string> remaining;  // the codes left there, in index order
    bool warned;
  };
  const std::string none(1, '\0');
  const Case cases[] = {
      {none, "\x05" "a", {"\x05" "a"}, false},            // a row without code goes
      {none, none, {""}, false},
      {"\x01" "a", "\x02" "b", {"\x02" "b"}, false},      // the later one begins with 2
      {"\x02" "x", "\x05" "y", {"\x02" "x"}, false},      // the earlier one does: its code moves on
      {"\x07" "a", "\x07" "a", {"\x07" "a"}, false},      // equal codes
      {"\x07" "a", "\x07" "b", {"\x07" "a", "\x07" "b"}, true},
  };
  for (const Case& c : cases) {
    SYMLOAD_FreeAll();
    SYMLOAD_ClearIndexes();
    WIN_ClearMessageLine();
    ProgramRecord* p = SYMLOAD_NewProgram();
    std::snprintf(p->programName, sizeof p->programName, "frames");
    for (const std::string* code : {&c.first, &c.second})
      SYMLOAD_AddFrameRow(0x100, 0, reinterpret_cast<const std::uint8_t*>(code->data()),
                          static_cast<std::uint32_t>(code->size()));
    SYMLOAD_AddFrameRow(0x200, 0, reinterpret_cast<const std::uint8_t*>("\x07"), 1);
    SYMLOAD_MergeNewProgram();
    std::vector<std::string> at100;
    for (const FrameRow* r : SYM_Indexes().frame.entries)
      if (r->address == 0x100) at100.emplace_back(reinterpret_cast<const char*>(r->code));
    EXPECT_EQ(at100, c.remaining) << testing::PrintToString(c.first) << " " << testing::PrintToString(c.second);
    EXPECT_EQ(SYM_Indexes().frame.entries.back()->address, 0x200u);
    EXPECT_EQ(WIN_MessageHelpKey() == "#load_frameoverlap", c.warned) << WIN_MessageHelpKey();
  }
}

TEST_F(SymIndexTest, OverlappingLoadsAreReportedWithTheLoad) {
  Up();
  Write("a.bin", "abcdefgh");
  ASSERT_EQ(Cmd("Data.LOAD.Binary @a.bin 0x10000000"), "") << Message();
  EXPECT_EQ(Message().find("with warnings"), std::string::npos) << Message();
  ASSERT_EQ(Cmd("Data.LOAD.Binary @a.bin 0x10000100 /NoClear"), "") << Message();
  EXPECT_EQ(Message().find("with warnings"), std::string::npos) << Message();
  ASSERT_EQ(Cmd("Data.LOAD.Binary @a.bin 0x10000004 /NoClear"), "") << Message();
  EXPECT_NE(Message().find("with warnings"), std::string::npos) << Message();
  EXPECT_EQ(SYM_ProgramCount(), 3);
}

TEST_F(SymIndexTest, LoaderSortsOrderFunctionsAndListsByStartAndSpace) {
  SYMLOAD_NewProgram();
  struct Row {
    std::uint32_t start, end;
    std::uint8_t kind;
    std::uint16_t space;
    const char* name;
  };
  const Row rows[] = {
      {0x300, 0x3FF, kSymKindFunction, 2, "c"}, {0x100, 0x1FF, kSymKindFunction, 1, "a"},
      {0x100, 0x17F, kSymKindFunction, 2, "a2"}, {0x200, 0x1FF, kSymKindLabel, 1, "l"},
      {0x100, 0x0FF, kSymKindLabel, 2, "m"},      {0x050, 0x053, kSymKindVariable, 2, "v"},
  };
  for (const Row& r : rows) {
    SymbolRecord h = Head(r.start, r.end, r.kind, SYM_CurrentProgram());
    h.access = 0x10000000u | r.space;
    SYMLOAD_AddGlobal(h, r.name, static_cast<std::uint32_t>(std::strlen(r.name)));
  }
  const auto names = [](const SymbolRecord* head, std::uint32_t count) {
    std::string out;
    for (std::uint32_t i = 0; head && i < count; ++i, head = head->next) out += std::string(head->name) + " ";
    return out;
  };
  std::vector<SymbolRecord*> functions;
  ASSERT_EQ(SYMLOAD_FunctionArray(functions), 3u);
  std::string order;
  for (const SymbolRecord* f : functions) order += std::string(f->name) + " ";
  EXPECT_EQ(order, "a a2 c ");  // equal starts: the larger end first

  ProgramRecord* p = SYM_CurrentProgram();
  SymbolRecord* tail = nullptr;
  p->globals.head = SYMLOAD_SortListByAddress(p->globals.count, p->globals.head, &tail);
  p->globals.tail = tail;
  EXPECT_EQ(names(p->globals.head, p->globals.count), "v a a2 m l c ");
  EXPECT_EQ(tail->next, nullptr);
  EXPECT_STREQ(tail->name, "c");
  p->globals.head = SYMLOAD_SortListBySpace(p->globals.count, p->globals.head, &tail);
  EXPECT_EQ(names(p->globals.head, p->globals.count), "a l v a2 m c ");
  EXPECT_STREQ(tail->name, "c");
  // Only count records take part; the rest of the list stays behind them.
  SymbolRecord* head = SYMLOAD_SortListByAddress(3, p->globals.head, &tail);
  EXPECT_EQ(names(head, 6), "v a l a2 m c ");
  EXPECT_STREQ(tail->name, "l");
  EXPECT_EQ(SYMLOAD_SortListByAddress(0, nullptr, &tail), nullptr);
  EXPECT_EQ(tail, nullptr);
}

TEST_F(SymIndexTest, CleanUpRemovesDuplicateModulesWithTheirRecordsAndDuplicateGlobals) {
  const auto program = [](const char* name, bool extras) {
    ProgramRecord* p = SYMLOAD_NewProgram();
    std::snprintf(p->programName, sizeof p->programName, "%s", name);
    SYMLOAD_AddGlobalModule();
    ModuleRecord* m = Module(0x1000, 0x10FF, "m");
    SourceFileRecord* s = Source(m, "m.c");
    SYMLOAD_AddGlobal(Head(0x1000, 0x103F, kSymKindFunction, m), "f", 1);
    Line(s, 0x1000, 0x103F, 5);
    if (extras) {
      SYMLOAD_AddGlobal(Head(0x2000, 0x1FFF, kSymKindLabel, m), "g", 1);
      SYMLOAD_AddGlobal(Head(0x2000, 0x1FFF, kSymKindLabel, m), "g", 1);
      SYMLOAD_AddGlobal(Head(0x2000, 0x2003, kSymKindLabel, m), "g", 1);  // another end: stays
      SYMLOAD_AddGlobal(Head(0x3000, 0x2FFF, kSymKindLabel, p), "@x", 2);
    }
    SYMLOAD_BuildLineIndex(0);
    SYMLOAD_MergeNewProgram();
    return p;
  };
  ProgramRecord* first = program("first", true);
  program("again", false);
  const auto count = [](const char* name) {
    int n = 0;
    for (const SymbolRecord* r : SYM_Indexes().address.entries) n += std::strcmp(r->name, name) == 0;
    return n;
  };
  ASSERT_EQ(SYM_Indexes().module.entries.size(), 4u);
  ASSERT_EQ(count("f"), 2);
  SYM_RemoveDuplicateModules();
  EXPECT_EQ(SYM_Indexes().module.entries.size(), 3u);  // both "Global" modules stay
  EXPECT_EQ(SYM_Indexes().source.size(), 1u);
  EXPECT_EQ(SYM_Indexes().line.entries.size(), 1u);
  EXPECT_EQ(count("f"), 1);
  ASSERT_TRUE(SYM_FindSymbolAtAddress(AddressValue{0x1010, 0x10000000u}));
  EXPECT_EQ(SYM_ProgramOf(SYM_FindSymbolAtAddress(AddressValue{0x1010, 0x10000000u})), first);
  ASSERT_TRUE(SYM_FindLineRecord(AddressValue{0x1010, 0x10000000u}));
  EXPECT_EQ(SYM_ProgramOf(SYM_FindLineRecord(AddressValue{0x1010, 0x10000000u})->source), first);
  for (const SymbolRecord* r : SYM_Indexes().searchList) EXPECT_NE(SYM_ProgramOf(r), nullptr);

  ASSERT_EQ(count("g"), 3);
  SYM_RemoveDuplicateGlobals();
  EXPECT_EQ(count("g"), 2);
  EXPECT_EQ(count("f"), 1);
  std::vector<std::uint32_t> starts;
  for (const SymbolRecord* r : SYM_Indexes().address.entries) starts.push_back(r->start);
  EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));

  // The tag program goes with every "@" name.
  ProgramRecord* tags = SYMLOAD_NewProgram();
  std::snprintf(tags->programName, sizeof tags->programName, "(tags)");
  SYMLOAD_AddGlobal(Head(0x4000, 0x3FFF, kSymKindLabel, tags), "@t", 2);
  SYMLOAD_AddGlobal(Head(0x4010, 0x400F, kSymKindLabel, tags), "plain", 5);
  SYMLOAD_MergeNewProgram();
  const int programs = SYM_ProgramCount();
  SYMLOAD_RemoveTagProgram(tags);
  EXPECT_EQ(SYM_ProgramCount(), programs - 1);
  for (const SymbolRecord* r : SYM_Indexes().address.entries) {
    EXPECT_NE(r->name[0], '@') << r->name;
    EXPECT_NE(SYM_ProgramOf(r), nullptr) << r->name;
  }
  for (const SymbolRecord* r : SYM_Indexes().searchList) EXPECT_NE(r->name[0], '@') << r->name;
  EXPECT_EQ(count("g"), 2);
}

}  // namespace
