// Symbols by name over programs made with the builder: the name search with
// prefix, postfix and case rules, plain names in scope, symbol and section
// paths with their error keys, splitting, wildcards and the collector.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emucmd.h"
#include "symbols/emusym.h"
#include "symbols/symbuild.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"


namespace {

// Builds small symbol databases in memory, runs the name, path, wildcard and range lookups over
// them and compares the answers with tables of expected texts. The fixture puts TestScope in place
// of the installed scope provider, so the two variables here decide which scope a resolver sees.
// Records hang on a parent: sections and modules on the current program, functions on modules,
// locals on functions, and SYMLOAD_MergeNewProgram closes a program before it is searched.
// Describe turns a record, or the error key left by a failed lookup, into one string. The
// demangling test adds a fake demangler that works from a fixed name table.
AddressValue g_scope{};
bool g_haveScope = false;
// The address is written even when the answer is false. The tests without a scope depend on this:
// they leave a tempting address behind and expect the resolver to go by the return value alone.
bool TestScope(AddressValue* out) {
  *out = g_scope;
  return g_haveScope;
}

class SymPathTest : public LoadTest {
 protected:
  // The old provider is read before it is replaced, so that TearDown can put it back. The scope
  // variables outlive a single test and are therefore reset here, which makes a test start without
  // a scope until it calls Scope().
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    provider_ = SYM_ScopeProvider();
    SYM_SetScopeProvider(&TestScope);
    g_scope = AddressValue{};
    g_haveScope = false;
  }
  // The name and path settings are shared state reached through references, so they are put back
  // to their defaults here; otherwise a prefix or match mode set by one test would change the
  // lookups of the next. The base class is torn down last, in the reverse order of SetUp.
  void TearDown() override {
    SYM_SetScopeProvider(provider_);
    SYM_NameSettings() = SymNameSettings{};
    SYM_PathSettings() = SymPathSettings{};
    SYM_Init();
    LoadTest::TearDown();
  }
  SymScopeProvider provider_ = nullptr;
  // The access value is the one Head() gives to records, so scope and records differ in their
  // offsets only.
  static void Scope(std::uint32_t offset) {
    g_scope = AddressValue{offset, 0x10000000u};
    g_haveScope = true;
  }
  // Fills the part that the record types share; the name is handed over separately when the record
  // is added. The end is inclusive, so a function of 0x100 bytes at 0x1000 ends at 0x10FF. Labels
  // are given an end one below their start, as in 0x2100 and 0x20FF, and so cover no bytes.
  static SymbolRecord Head(std::uint32_t start, std::uint32_t end, std::uint8_t kind, std::uint8_t flags,
                           SymbolRecord* parent) {
    SymbolRecord h;
    h.start = start;
    h.end = end;
    h.access = 0x10000000u;
    h.kind = kind;
    h.flags = flags;
    h.parent = parent;
    return h;
  }
  // Must come before Module() and Section(), which take SYM_CurrentProgram() as the parent of
  // their records. The stored length is that of the whole argument, so the name has to fit into
  // programName.
  static ProgramRecord* Program(const char* name) {
    ProgramRecord* p = SYMLOAD_NewProgram();
    std::snprintf(p->programName, sizeof p->programName, "%s", name);
    p->nameLength = static_cast<std::uint16_t>(std::strlen(name));
    return p;
  }
  // Use the returned record as the parent of functions and variables, not a copy of the local one,
  // which ends with this call.
  static ModuleRecord* Module(std::uint32_t start, std::uint32_t end, const char* name) {
    ModuleRecord m;
    static_cast<SymbolRecord&>(m) = Head(start, end, kSymKindModule, kSymFlagsDefault, SYM_CurrentProgram());
    return SYMLOAD_AddModule(m, name, static_cast<std::uint32_t>(std::strlen(name)));
  }
  // Also makes the file the module's primary source, so a second call for the same module replaces
  // the first one there.
  static SourceFileRecord* Source(ModuleRecord* module, const char* path) {
    SourceFileRecord s;
    s.kind = kSymKindRange;
    s.flags = kSymFlagsDefault;
    s.parent = module;
    SourceFileRecord* r = SYMLOAD_AddSourceFile(s, path, static_cast<std::uint32_t>(std::strlen(path)));
    module->primarySource = r;
    return r;
  }
  static void Line(SourceFileRecord* source, std::uint32_t start, std::uint32_t end, std::uint32_t line) {
    LineRecord l;
    l.start = start;
    l.end = end;
    l.firstLine = l.lastLine = line;
    l.source = source;
    SYMLOAD_AddLine(l);
  }
  // By default the record is global and in memory. Module statics pass kSymFlagStatic instead of
  // kSymFlagGlobal, which is what makes their visibility depend on the scope.
  static SymbolRecord* Global(std::uint32_t start, std::uint32_t end, std::uint8_t kind, const char* name,
                              SymbolRecord* parent, std::uint8_t flags = kSymFlagGlobal | kSymFlagMemory) {
    return SYMLOAD_AddGlobal(Head(start, end, kind, flags, parent), name, static_cast<std::uint32_t>(std::strlen(name)));
  }
  // A local has two ranges. The start and end are its location, 0 to 3 unless given, which is why
  // locals are described as "i@0"; codeStart to codeEnd is the stretch of code in which the name
  // is live.
  static LocalRecord* Local(const char* name, SymbolRecord* parent, std::uint8_t flags, std::uint32_t codeStart,
                            std::uint32_t codeEnd, std::uint32_t start = 0, std::uint32_t end = 3) {
    LocalRecord l;
    static_cast<SymbolRecord&>(l) = Head(start, end, kSymKindVariable, flags, parent);
    l.codeStart = codeStart;
    l.codeEnd = codeEnd;
    return static_cast<LocalRecord*>(SYMLOAD_AddLocal(l, name, static_cast<std::uint32_t>(std::strlen(name))));
  }
  static SymbolRecord* Section(std::uint32_t start, std::uint32_t end, const char* name) {
    RangeRecord r;
    static_cast<SymbolRecord&>(r) = Head(start, end, kSymKindRange, 65, SYM_CurrentProgram());
    return SYMLOAD_AddRangeRecord(r, name, static_cast<std::uint32_t>(std::strlen(name)));
  }

  // Two programs: "app" with the modules "main" (main.c) and "util"
  // (lib/util.c), and "boot" with a module "main" of its own.
  void BuildTwoPrograms() {
    Program("app");
    ModuleRecord* mainMod = Module(0x1000, 0x1FFF, "main");
    SourceFileRecord* mainSrc = Source(mainMod, "src/main.c");
    SymbolRecord* mainFn = Global(0x1000, 0x10FF, kSymKindFunction, "main", mainMod);
    SymbolRecord* addFn = Global(0x1100, 0x11FF, kSymKindFunction, "add", mainMod);
    Global(0x8000, 0x8003, kSymKindVariable, "counter", mainMod);
    // The same static name is added again in "util" at 0x8020. The pair lets tests see whether the
    // scope selects the right module and what happens when it selects neither.
    Global(0x8010, 0x8013, kSymKindVariable, "shared", mainMod, kSymFlagStatic | kSymFlagMemory);
    // This range stops at 0x107F while the function runs to 0x10FF, so 0x1090 is inside main but
    // has no live "i". In the same way "sum" becomes live only at 0x1180, well after the start of
    // add.
    Local("i", mainFn, kSymFlagLocal | kSymFlagBased, 0x1000, 0x107F);
    Local("i", addFn, kSymFlagLocal | kSymFlagBased, 0x1100, 0x11FF);
    Local("sum", addFn, kSymFlagLocal | kSymFlagBased, 0x1180, 0x11FF);
    Line(mainSrc, 0x1000, 0x100F, 10);
    Line(mainSrc, 0x1010, 0x101F, 12);
    Line(mainSrc, 0x1100, 0x110F, 20);
    Line(mainSrc, 0x1110, 0x111F, 25);
    ModuleRecord* util = Module(0x2000, 0x2FFF, "util");
    Source(util, "lib/util.c");
    Global(0x2000, 0x20FF, kSymKindFunction, "helper", util);
    Global(0x8020, 0x8023, kSymKindVariable, "shared", util, kSymFlagStatic | kSymFlagMemory);
    Global(0x2100, 0x20FF, kSymKindLabel, "Init_Board", util);
    Global(0x2200, 0x21FF, kSymKindLabel, "uart_isr", util);
    // The question mark is part of the name, so that a pattern can be tested that has to take it
    // literally.
    Global(0x2300, 0x22FF, kSymKindLabel, "what?", util);
    Section(0x1000, 0x2FFF, ".text");
    Section(0x8000, 0x8FFF, ".data");
    SYMLOAD_MergeNewProgram();

    Program("boot");
    ModuleRecord* bootMain = Module(0x40000, 0x40FFF, "main");
    Source(bootMain, "boot/main.c");
    Global(0x40000, 0x400FF, kSymKindFunction, "start", bootMain);
    Section(0x40000, 0x40FFF, ".text");
    SYMLOAD_MergeNewProgram();
  }

  // For a null record the text comes from SYM_PathResult(), which holds the outcome of the latest
  // resolve, so call this before another lookup is made. A missing key is shown as "-". The name
  // is cut by nameLength, and the start follows in upper-case hex, giving for example "add@1100".
  static std::string Describe(const SymbolRecord* r) {
    const SymPathResult& res = SYM_PathResult();
    if (!r) return std::string("none ") + (res.errorKey ? res.errorKey : "-");
    std::string s(r->name, r->nameLength);
    char buf[16];
    std::snprintf(buf, sizeof buf, "@%X", r->start);
    return s + buf;
  }
};

TEST_F(SymPathTest, SymbolPathsResolveOrFailWithTheirKeys) {
  BuildTwoPrograms();
  Scope(0x1104);  // inside add
  struct Case {
    const char* path;
    const char* expected;
  };
  // Two leading backslashes start a path at the program, one starts it at the module, and none
  // makes it a plain name. The key ##sym_notfnd stands for a name found nowhere, ##sym_notcfnd for
  // one that exists but not at that place: "helper" is in util, so looking for it below add gives
  // the second. A component that starts with a digit is a line number: an existing line gives
  // ##sym_isline, a missing one ##sym_lnotfnd, and trailing letters as in "12x" are a syntax
  // error.
  const Case cases[] = {
      {"main", "main@1000"},
      {"add", "add@1100"},
      {"i", "i@0"},                      // the local of add in scope
      {"nosuch", "none ##sym_notfnd"},
      {"\\\\app", "app@1000"},
      {"\\\\app\\main", "main@1000"},
      {"\\\\boot\\main", "main@40000"},
      {"\\\\app\\main\\add", "add@1100"},
      {"\\\\app\\main\\add\\sum", "sum@0"},
      {"\\\\nosuch\\main", "none ##sym_notfnd"},
      {"\\\\main", "none ##sym_notcfnd"},  // a module, no program of that name
      {"\\main", "main@1000"},  // in both programs: the one whose range holds the scope
      {"\\util\\helper", "helper@2000"},
      {"\\util\\main", "none ##sym_notcfnd"},
      {"\\util\\nosuch", "none ##sym_notfnd"},
      {"\\\"util.c\"\\helper", "helper@2000"},
      {"\\\"lib/util.c\"", "util@2000"},
      {"\\\"til.c\"", "none ##sym_notfnd"},  // not behind a separator
      {"\\\\app\\main\\counter\\x", "none ##sym_notfunc"},
      {"\\\\app\\main\\add\\nosuch", "none ##sym_notfnd"},
      {"\\\\app\\main\\add\\helper", "none ##sym_notcfnd"},
      {"\\\\app\\main\\10", "none ##sym_isline"},
      {"\\\\app\\main\\10\\3", "none ##sym_isline"},
      {"\\\\app\\main\\11", "none ##sym_lnotfnd"},
      {"\\\\app\\main\\12x", "none ##sym_syntax"},
      {"\\\\app\\main\\10\\x", "none ##sym_syntax"},
      {"\\\\app\\main\\add\\5", "none ##sym_isline"},   // 20 + 5
      {"\\\\app\\main\\add\\2", "none ##sym_lnotfnd"},  // 22
      {"\\\\app\\\\main", "none ##sym_syntax"},
      {"\\\\app\\main\\", "none ##sym_syntax"},
      {"\\\\", "none ##sym_syntax"},
      {"\\\"\"", "none ##sym_syntax"},
  };
  for (const Case& c : cases) {
    const SymbolRecord* r = SYM_ResolveSymbolPath(c.path);
    EXPECT_EQ(Describe(r), c.expected) << c.path;
  }
  // The line of a function-relative path is the record found.
  SYM_ResolveSymbolPath("\\\\app\\main\\add\\5");
  ASSERT_NE(SYM_PathResult().line, nullptr);
  EXPECT_EQ(SYM_PathResult().line->start, 0x1110u);
  // The error position is that of the failing component.
  SYM_ResolveSymbolPath("\\\\app\\main\\nosuch");
  // Counted from 0 over the unescaped text: two backslashes, "app", a backslash, "main" and
  // another backslash take positions 0 to 10, so "nosuch" begins at 11.
  EXPECT_EQ(SYM_PathResult().errorPos, 11u);
}

TEST_F(SymPathTest, NamesInScopeFollowLiveRangesAndModuleStatics) {
  BuildTwoPrograms();
  struct Case {
    std::uint32_t scope;
    const char* name;
    int result;
    const char* expected;
  };
  // The codes tell the failures apart: -1 when the name does not exist, -2 when it exists but is
  // not visible from the scope, and -3 when several modules have it and the scope picks none of
  // them. The text is compared only for results of 0 and above, so "-" is just a filler.
  const Case cases[] = {
      {0x1004, "i", 0, "i@0"},        // main's i
      {0x1090, "i", -2, "-"},         // main's i is dead there, add's i is out of range
      {0x1190, "sum", 0, "sum@0"},
      {0x1104, "sum", -2, "-"},       // before sum's live range
      {0x1004, "shared", 0, "shared@8010"},  // main's static; util's is out of its module
      {0x2004, "shared", 0, "shared@8020"},
      {0x9000, "shared", -3, "-"},    // two modules, neither in scope
      {0x1004, "nosuch", -1, "-"},
  };
  for (const Case& c : cases) {
    const SymbolRecord* r = nullptr;
    // The scope is an argument here, so the provider and Scope() play no part in these rows.
    const int got = SYM_ResolveInScope(c.name, true, AddressValue{c.scope, 0x10000000u}, &r);
    EXPECT_EQ(got, c.result) << c.name << " at " << std::hex << c.scope;
    if (got >= 0) {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(Describe(r), c.expected) << c.name;
      if (std::string(c.name) == "i") {
        // Both locals called "i" are at location 0 and describe alike, so only the live range
        // proves that the one of main was found.
        EXPECT_EQ(static_cast<const LocalRecord*>(r)->codeStart, 0x1000u);
      }
    }
  }
  // Match modes on the ambiguous plain name.
  Scope(0x9000);
  // The address 0x9000 is in neither module, so nothing prefers one "shared" over the other, and
  // both modes must report the name as not unique instead of picking one.
  SYM_PathSettings().matchMode = 0;
  EXPECT_EQ(Describe(SYM_ResolveSymbolPath("shared")), "none ##sym_notidy");
  SYM_PathSettings().matchMode = 2;
  EXPECT_EQ(Describe(SYM_ResolveSymbolPath("shared")), "none ##sym_notidy");
  EXPECT_TRUE(SYM_PathResult().ambiguous);
}

TEST_F(SymPathTest, NameSearchKeepsThePrefixPostfixAndCaseRules) {
  struct Case {
    char prefix;
    char postfix;
    bool caseInsensitive;
    const char* query;
    const char* expected;  // names found, in order
  };
  // Prefix and postfix are added to the typed name, never taken off it. With prefix "_", "main"
  // finds "main" and "_main", while "_main" finds "_main" and "__main" but not "main". The postfix
  // works alike: "x" also finds "x_", but "x_" does not find "x".
  const Case cases[] = {
      {'_', 0, false, "main", "main _main"},
      {'_', 0, false, "_main", "_main __main"},
      {0, '_', false, "x_", "x_"},
      {0, '_', false, "x", "x x_"},
      {0, 0, true, "MAIN", "main"},
      {0, 0, false, "MAIN", ""},
      {0, 0, false, "main", "main"},
  };
  for (const Case& c : cases) {
    // Each row needs an empty database, or the names of the rows before it would be found again.
    // The settings are in place before the program is merged; the demangling test changes them
    // afterwards and therefore rebuilds the search list itself.
    SYM_Init();
    SYM_NameSettings() = SymNameSettings{c.prefix, 0, c.postfix, c.caseInsensitive};
    Program("p");
    ModuleRecord* m = Module(0x100, 0x1FF, "m");
    std::uint32_t a = 0x100;
    // The names are packed four bytes apart from 0x100, so the fifth one ends at 0x113, still
    // inside the module.
    for (const char* n : {"main", "_main", "__main", "x", "x_"}) Global(a, a + 3, kSymKindVariable, n, m), a += 4;
    SYMLOAD_MergeNewProgram();
    std::string got;
    // No cursor is passed, so the search position is kept on the library's side. The next call
    // needs the same name and flag as the first, and the loop body must not start a search of its
    // own.
    for (const SymbolRecord* r = SYM_FindFirstByName(c.query, true); r; r = SYM_FindNextByName(c.query, true))
      got += (got.empty() ? "" : " ") + std::string(r->name, r->nameLength);
    EXPECT_EQ(got, c.expected) << c.query << " prefix " << c.prefix << " postfix " << c.postfix;
  }
}

TEST_F(SymPathTest, OverlongComponentsAreSyntaxErrors) {
  BuildTwoPrograms();
  const std::string longName(5000, 'a');
  // The long name is tried as a plain name, as the module component and as the component below a
  // function, because each position must refuse it with an error and not shorten it.
  for (const std::string& path : {longName, "\\\\app\\" + longName, "\\\\app\\main\\add\\" + longName}) {
    EXPECT_EQ(SYM_ResolveSymbolPath(path.c_str()), nullptr);
    EXPECT_STREQ(SYM_PathResult().errorKey, "##sym_syntax");
  }
  std::string parts[kSymPathComponents];
  EXPECT_EQ(SYM_SplitSymbolPath(("\\m\\" + longName).c_str(), parts), -1);
  EXPECT_STREQ(SYM_PathResult().errorKey, "##sym_syntax");
  // Two backquotes stand for one; a backquote and two backslashes switch
  // the prefix handling off.
  std::string component;
  // The return value is the rest of the text, beginning with the separator that ended the
  // component, so a caller can go on from there.
  EXPECT_STREQ(SYM_CopyPathComponent(component, "a``b\\c"), "\\c");
  EXPECT_EQ(component, "a`b");
  EXPECT_EQ(Describe(SYM_ResolveSymbolPath("`\\\\app\\main\\add")), "add@1100");
  EXPECT_EQ(Describe(SYM_ResolveSymbolPath("`add`")), "add@1100");
  EXPECT_EQ(Describe(SYM_ResolveSymbolPath("`\\\\app\\main`\\add`")), "add@1100");
}

TEST_F(SymPathTest, SplitPathsCountTheirComponents) {
  struct Case {
    const char* path;
    int count;
    const char* key;
    const char* components;  // "|"-joined from component 0
  };
  // Components have fixed places: program 0, module 1, name 2, with further parts behind. The
  // count is the last used place plus one, so "name" alone gives 3 with two empty strings in
  // front, and "\mod" gives 2 with one. The nine parts of the last row would start at place 2 and
  // need eleven places, which is refused. Line numbers fail with ##sym_isline although no program
  // has been built.
  const Case cases[] = {
      {"\\\\prog", 1, nullptr, "prog"},
      {"\\\\prog\\mod", 2, nullptr, "prog|mod"},
      {"\\\\prog\\mod\\name\\loc", 4, nullptr, "prog|mod|name|loc"},
      {"\\mod", 2, nullptr, "|mod"},
      {"\\mod\\na*", 3, nullptr, "|mod|na*"},
      {"name", 3, nullptr, "||name"},
      {"\\12", -1, "##sym_isline", ""},
      {"\\mod\\12", -1, "##sym_isline", ""},
      {"\\\\", -1, "##sym_syntax", ""},
      {"\\mod\\", -1, "##sym_syntax", ""},
      {"a\\b\\c\\d\\e\\f\\g\\h\\i", -1, "##sym_syntax", ""},
  };
  for (const Case& c : cases) {
    std::string parts[kSymPathComponents];
    EXPECT_EQ(SYM_SplitSymbolPath(c.path, parts), c.count) << c.path;
    if (c.count < 0) {
      EXPECT_STREQ(SYM_PathResult().errorKey, c.key) << c.path;
      continue;
    }
    std::string joined;
    for (int i = 0; i < c.count; ++i) joined += (i ? "|" : "") + parts[i];
    EXPECT_EQ(joined, c.components) << c.path;
  }
}

TEST_F(SymPathTest, SectionPathsNameOneSection) {
  BuildTwoPrograms();
  struct Case {
    const char* path;
    const char* expected;
  };
  // Both programs have a ".text", so without a program or a scope it is not unique, while ".data"
  // exists only in "app". The "main" row names a module where a section is expected and is a
  // syntax error, not a missing section.
  const Case cases[] = {
      {"\\\\app\\.text", ".text@1000"},
      {"\\\\boot\\.text", ".text@40000"},
      {".data", ".data@8000"},
      {".text", "none ##sym_notidy"},
      {"\\\\app\\.bss", "none ##sym_notfnd"},
      {"\\\\nosuch\\.text", "none ##sym_notfnd"},
      {"\\\\app\\main", "none ##sym_syntax"},
      {"", "none ##sym_syntax"},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(SYM_ResolveSectionPath(c.path)), c.expected) << c.path;
  // This offset lies in the ".text" of "boot" only, so the scope now settles which of the two
  // sections is meant.
  Scope(0x40010);
  EXPECT_EQ(Describe(SYM_ResolveSectionPath("\\.text")), ".text@40000");
}

TEST_F(SymPathTest, WildcardsMatchWholeTexts) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // The pattern has to cover the whole text, and letter case is ignored. Double quotes or
  // backquotes make a star literal, and two backquotes stand for one. A question mark normally
  // takes exactly one character, but directly after a star it stands for itself: "*?" matches
  // "what?" and not "what".
  const Case cases[] = {
      {"init*", "Init_Board", true}, {"init*", "init", true},      {"init*", "ini", false},
      {"*_isr", "uart_isr", true},   {"*_isr", "uart_isr2", false}, {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},      {"a?c", "abc", true},          {"a?c", "ac", false},
      {"\"a*b\"", "a*b", true},      {"\"a*b\"", "aXb", false},     {"*?", "what?", true},
      {"*?", "what", false},         {"a``b", "a`b", true},         {"`a*`", "a*", true},
      {"`a*`", "ab", false},         {"abc", "ABC", true},          {"", "", true},
      {"", "x", false},              {"*", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SYM_WildcardMatch(c.pattern, c.text) == 0, c.match) << c.pattern << " ~ " << c.text;
}

TEST_F(SymPathTest, CollectorSelectsByPathKindAndSourceFile) {
  BuildTwoPrograms();
  struct Case {
    const char* path;
    std::uint32_t flags;
    const char* expected;
  };
  // Without a program the path covers both programs, so "start" from "boot" appears beside the
  // names of "app". The results come sorted by name without regard to case, which puts
  // "Init_Board" between "helper" and "shared". Below a function the locals are listed. With
  // kSymMatchSourceFile the module place is compared with source files, so "*.c" reaches "helper"
  // through lib/util.c.
  const Case cases[] = {
      {"\\main\\*", 0, "add counter main shared start"},
      {"\\main\\*", kSymMatchNoVariables, "add main start"},
      {"\\\\app\\main\\*", kSymMatchNoFunctions, "counter shared"},
      {"\\util\\*", kSymMatchLabels, "helper Init_Board shared uart_isr what?"},
      {"init*", kSymMatchLabels, "Init_Board"},
      {"*_isr", 0, ""},  // labels need their flag
      {"\\*\\*?", kSymMatchLabels, "what?"},
      {"\\ma*\\*", 0, "add counter main shared start"},
      {"\\\\app\\main\\add\\*", 0, "i sum"},
      {"\\*.c\\h*", kSymMatchSourceFile, "helper"},
  };
  for (const Case& c : cases) {
    std::string parts[kSymPathComponents];
    const int n = SYM_SplitSymbolPath(c.path, parts);
    ASSERT_GT(n, 0) << c.path;
    const SymbolRecord* out[64];
    // The last argument limits the number of results and must not exceed the size of the output
    // array.
    const std::size_t count = SYM_FindMatchingSymbols(parts, n, out, nullptr, c.flags, 64);
    std::string got;
    for (std::size_t i = 0; i < count; ++i) got += (i ? " " : "") + std::string(out[i]->name, out[i]->nameLength);
    EXPECT_EQ(got, c.expected) << c.path;
  }
}

TEST_F(SymPathTest, ListingNumbers) {
  std::uint32_t v = 0;
  // The blank ends the number without an error, whereas the "G" in the next call makes the
  // conversion fail. The decimal variant returns the unread rest of the text instead of a status.
  EXPECT_EQ(SYM_ParseListingHex("1aF0 rest", &v, 8), 0);
  EXPECT_EQ(v, 0x1AF0u);
  EXPECT_EQ(SYM_ParseListingHex("12G", &v, 3), -1);
  EXPECT_STREQ(SYM_ParseListingDecimal("305:x", &v), ":x");
  EXPECT_EQ(v, 305u);
}

// The enumeration callback receives only the path and no user pointer, so the results are gathered
// in this variable. It must be cleared before each enumeration.
std::vector<std::string> g_enumerated;
void Enumerated(const char* path) { g_enumerated.push_back(path); }

TEST_F(SymPathTest, CompletionsEnumerateTheMatchingPaths) {
  BuildTwoPrograms();
  struct Case {
    const char* pattern;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"\\util\\h*", {"\\util\\helper"}},
      {"\\\\boot\\main\\s*", {"\\\\boot\\main\\start"}},
      {"ad*", {"add"}},
      {"uart*", {"uart_isr"}},
      {"\\12*", {}},
  };
  for (const Case& c : cases) {
    g_enumerated.clear();
    SYM_EnumerateMatching(c.pattern, &Enumerated);
    EXPECT_EQ(g_enumerated, c.expected) << c.pattern;
  }
}

TEST_F(SymPathTest, ScriptRangesOfSymbolsAndLines) {
  BuildTwoPrograms();
  ASSERT_EQ(Run("SYStem.Up"), "");
  Program("extra");
  ModuleRecord* m = Module(0x1000, 0x1FFF, "m");
  Global(0x1002, 0x1105, kSymKindVariable, "prange", m);
  SYMLOAD_MergeNewProgram();
  // A failed evaluation gives {0, 0}, which none of the expected ranges equals, so it shows up as
  // a mismatch. On success elements 0 and 1 are the first and the last address.
  const auto range = [](const std::string& e) -> std::pair<std::uint64_t, std::uint64_t> {
    if (CBF_EvaluateAddressText(e.c_str(), 0x7FFF) == 0) return {0, 0};
    return {PAR_Result().AdrElem(0).offset, PAR_Result().AdrElem(1).offset};
  };
  EMU_Setup().alignment = 4;
  // The range is narrowed to whole units of 4 bytes: the start 0x1002 goes up to 0x1004, and the
  // end 0x1105 goes down to 0x1103, the last byte before 0x1104.
  EXPECT_EQ(range("Y.PRANGE(prange)"), (std::pair<std::uint64_t, std::uint64_t>{0x1004, 0x1103}));
  EMU_Setup().alignment = 1;
  EXPECT_EQ(range("Y.RANGE(prange)"), (std::pair<std::uint64_t, std::uint64_t>{0x1002, 0x1105}));
  // A function and a line relative to it: the line's range.
  EXPECT_EQ(range("Y.RANGE(\\\\app\\main\\add\\5)"), (std::pair<std::uint64_t, std::uint64_t>{0x1110, 0x111F}));
  EXPECT_EQ(range("Y.RANGE(\\\\app\\main\\10)"), (std::pair<std::uint64_t, std::uint64_t>{0x1000, 0x100F}));
}

TEST_F(SymPathTest, PlainNamesTakeTheScopeOfTheProgramCounter) {
  BuildTwoPrograms();
  // Puts back the provider saved in SetUp, so the scope now follows the PC register and not the
  // test's own variables.
  SYM_SetScopeProvider(provider_);
  ASSERT_EQ(Run("SYStem.Up"), "");
  struct Case {
    const char* pc;
    std::uint32_t expected;
  };
  for (const Case& c : {Case{"0x1004", 0x8010}, Case{"0x2004", 0x8020}}) {
    ASSERT_EQ(Run(std::string("Register.Set PC ") + c.pc), "");
    const SymbolRecord* r = SYM_ResolveSymbolPath("shared");
    ASSERT_NE(r, nullptr) << c.pc;
    EXPECT_EQ(r->start, c.expected) << c.pc;
  }
}

// Without a scope (no provider, or one that answers false whatever it left
// in its argument) no local or static is visible: plain names find globals
// only, paths still name locals.
TEST_F(SymPathTest, PlainNamesWithoutAScopeFindNoLocals) {
  BuildTwoPrograms();
  Program("rom");
  ModuleRecord* rom = Module(0x0, 0xFFF, "rom");
  SymbolRecord* reset = Global(0x0, 0xFF, kSymKindFunction, "reset", rom);
  // Live from offset 0 on purpose: a resolver that took a zeroed address for a scope would find
  // this local.
  Local("k", reset, kSymFlagLocal | kSymFlagBased, 0x0, 0x7F);
  SYMLOAD_MergeNewProgram();
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"i", "none ##sym_notcfnd"},
      {"k", "none ##sym_notcfnd"},  // live from offset 0
      {"shared", "none ##sym_notidy"},
      {"counter", "counter@8000"},
      {"\\\\app\\main\\add\\i", "i@0"},
  };
  struct Situation {
    const char* what;
    SymScopeProvider provider;
    std::uint32_t left;  // what the provider leaves in its argument
  };
  // The addresses left behind are chosen to mislead: 0x1104 is where the "i" of add is live, 0x4
  // where "k" is live. If the false answer were ignored, those rows would find a local.
  const Situation situations[] = {
      {"no provider", nullptr, 0},
      {"false after 0x1104", &TestScope, 0x1104},
      {"false after 0x4", &TestScope, 0x4},
  };
  for (const Situation& s : situations) {
    SYM_SetScopeProvider(s.provider);
    // Set directly because Scope() would also declare the scope valid.
    g_scope = AddressValue{s.left, 0x10000000u};
    g_haveScope = false;
    for (const Case& c : cases) EXPECT_EQ(Describe(SYM_ResolveSymbolPath(c.path)), c.expected) << s.what << ": " << c.path;
  }
  // With the scope given, the same names are found.
  SYM_SetScopeProvider(&TestScope);
  Scope(0x1104);
  EXPECT_EQ(Describe(SYM_ResolveSymbolPath("i")), "i@0");
  EXPECT_EQ(Describe(SYM_ResolveSymbolPath("shared")), "shared@8010");
  Scope(0x4);
  EXPECT_EQ(Describe(SYM_ResolveSymbolPath("k")), "k@0");
}

}  // namespace

// ---- Demangled names ---------------------------------------------------------------------------------

namespace {

// A small demangler of a few Itanium names, and lookup names made the way
// the Itanium generator makes them: the mangled head of a qualified name at
// place 2, of an unqualified one at place 4.
struct FakeName {
  const char* mangled;
  const char* plain;
  const char* withArgs;
};
constexpr FakeName kFakeNames[] = {
    {"_ZN2ns3Der1fEi", "ns::Der::f", "ns::Der::f(int)"},
    {"_ZNK3BoxIxE3getEv", "Box<long long>::get", "Box<long long>::get() const"},
    {"_Z3sumii", "sum", "sum(int, int)"},
    {"_Z3sumd", "sum", "sum(double)"},
    {"_ZN2ns5inner1fEv", "ns::inner::f", "ns::inner::f()"},
    {"_Z1fv", "f", "f()"},
    {"__ZN2ns3Der1gEv", "ns::Der::g", "ns::Der::g()"},  // a target that puts "_" in front
};
// Counts every call, including those for names that are not in the table, so a test can see how
// many entries a search really demangled.
int g_demangled = 0;

// A negative args asks for the bare name, any other value for the one with its parameter list.
// Unknown names give null and leave the length untouched.
const char* FakeSymbol(const char* name, int args, int* length) {
  ++g_demangled;
  for (const FakeName& n : kFakeNames) {
    if (std::strcmp(n.mangled, name) != 0) continue;
    const char* text = args < 0 ? n.plain : n.withArgs;
    *length = static_cast<int>(std::strlen(text));
    return text;
  }
  return nullptr;
}

// The slot layout of the Itanium generator: unqualified names at slots 0
// to 5 (as typed, "_ZN" and "_Z" forms, each followed by its form with a
// "_" in front), qualified ones at slots 4 to 9 ("_ZN", "_ZNK", "_ZNV").
std::string g_buffers[6];
// Returns the slot at which the search starts: 4 for a qualified name, 0 otherwise. The parameter
// list is only noted and then cut off, since the candidates are just the beginnings of mangled
// names. For "stop" the end mark is already in the starting slot, so there is no candidate at all.
int FakeLookupNames(const char* typed) {
  SymLookupNames& ln = SYM_LookupNames();
  ln = SymLookupNames{};
  std::string t(typed);
  ln.parameterList = t.find('(') != std::string::npos;
  if (ln.parameterList) t.resize(t.find('('));
  ln.qualified = t.find("::") != std::string::npos;
  if (t == "stop") {
    ln.slot[4].text = kLookupEndMark;
    return 4;
  }
  std::string nested;
  for (std::size_t from = 0;;) {
    const std::size_t to = t.find("::", from);
    const std::string part = t.substr(from, to == std::string::npos ? std::string::npos : to - from);
    // Each part is written as its length and text, so "ns::Der::f" becomes "2ns3Der1f". The
    // template part has an encoding of its own and is given ready-made.
    nested += part == "Box<long long>" ? std::string("3BoxIxE") : std::to_string(part.size()) + part;
    if (to == std::string::npos) break;
    from = to + 2;
  }
  // One buffer serves two slots: the odd slot sees the whole string and the even one skips the
  // leading "_". For "_ZN2ns3Der1g" at slot 4 the lengths are 12 and, at slot 5, 13. The slots
  // point into the buffers, which therefore have to outlive the call; the next call overwrites
  // them.
  const auto put = [&](int slot, const std::string& text) {
    std::string& b = g_buffers[slot / 2];
    b = "_" + text;
    ln.slot[slot] = {b.c_str() + 1, static_cast<std::int32_t>(text.size())};
    ln.slot[slot + 1] = {b.c_str(), static_cast<std::int32_t>(text.size() + 1)};
  };
  if (ln.qualified) {
    put(4, "_ZN" + nested);
    put(6, "_ZNK" + nested);
    put(8, "_ZNV" + nested);
    ln.slot[10].text = kLookupEndMark;
    return 4;
  }
  put(0, t);
  put(2, "_ZN" + nested);
  put(4, "_Z" + nested);
  return 0;
}

}  // namespace

TEST_F(SymPathTest, DemangledNamesAreFoundThroughTheirLookupNames) {
  // A copy taken before the fake is installed, needed to restore the demangler at the end.
  const SymDemangler saved = SYM_Demangler();
  SymDemangler fake;
  fake.symbol = &FakeSymbol;
  fake.lookupNames = &FakeLookupNames;
  SYM_SetDemangler(fake);
  SYM_DemangleSettings().style = 0x4000;
  Program("p");
  ModuleRecord* m = Module(0x100, 0x1FF, "m");
  std::uint32_t a = 0x100;
  for (const FakeName& n : kFakeNames) Global(a, a + 3, kSymKindFunction, n.mangled, m), a += 4;
  Global(a, a + 3, kSymKindFunction, "main", m);
  SYMLOAD_MergeNewProgram();

  struct Case {
    bool demangling;
    const char* query;
    const char* expected;  // the names found, in order
  };
  // List order is by name, not by insertion: "_Z3sumii" is added before "_Z3sumd", yet "sum"
  // yields the latter. With demangling off, only the mangled spelling itself is found.
  const Case cases[] = {
      {true, "ns::Der::f", "_ZN2ns3Der1fEi"},
      {true, "Box<long long>::get", "_ZNK3BoxIxE3getEv"},  // through the second candidate
      {true, "ns::Der::f(int)", "_ZN2ns3Der1fEi"},        // parameter lists compared with them
      {true, "sum", "_Z3sumd"},                            // the first entry found, in list order
      {true, "f", "_Z1fv"},                                // qualified names are passed over
      {true, "main", "main"},                              // the typed name itself first
      {true, "ns::Der::h", ""},
      {true, "stop", ""},                                  // the end mark ends the search
      {false, "ns::Der::f", ""},
      {false, "_Z3sumii", "_Z3sumii"},
  };
  for (const Case& c : cases) {
    SYM_DemangleSettings().enabled = c.demangling;
    std::string got;
    for (const SymbolRecord* r = SYM_FindFirstByName(c.query, true); r; r = SYM_FindNextByName(c.query, true))
      got += (got.empty() ? "" : " ") + std::string(r->name, r->nameLength);
    EXPECT_EQ(got, c.expected) << c.query;
  }
  // Only the entries that begin with a candidate are demangled.
  SYM_DemangleSettings().enabled = true;
  // The searches above have already raised the counter. Of the eight names in the program only
  // "_ZN2ns3Der1fEi" begins with a candidate for this query, hence exactly one call.
  g_demangled = 0;
  EXPECT_NE(SYM_FindFirstByName("ns::Der::f", true), nullptr);
  EXPECT_EQ(g_demangled, 1);
  // A plain name that no lookup name finds comes through the plain rules.
  SYM_NameSettings().caseInsensitive = true;
  // The settings were changed after the program was merged, so the search list is rebuilt before
  // the next lookup.
  SYMLOAD_BuildSearchList();
  const SymbolRecord* r = SYM_FindFirstByName("MAIN", true);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->name, r->nameLength), "main");
  // With the prefix character "_", a name with the prefix in front of its
  // mangled form is found through the odd slot (the candidate with "_" in
  // front), and only with the prefix flag.
  SYM_NameSettings().caseInsensitive = false;
  SYM_NameSettings().prefix = '_';
  SYMLOAD_BuildSearchList();
  for (bool flag : {true, false}) {
    const SymbolRecord* g = SYM_FindFirstByName("ns::Der::g", flag);
    EXPECT_EQ(g ? std::string(g->name, g->nameLength) : std::string(), flag ? "__ZN2ns3Der1gEv" : "") << flag;
  }
  SYM_SetDemangler(saved);
  SYM_DemangleSettings() = SymDemangleSettings{};
}
