// Display texts of symbols over programs made with the builder: name +
// distance texts up to 0x3FFFF, scoped paths and paths in scope, the cut
// mark 0x1D in fields, backquoted names, storage classes and line texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "cpu/mmu.h"
#include "emu/emucmd.h"
#include "symbols/symbuild.h"
#include "symbols/symdisplay.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"
#include "window/winout.h"

namespace {

AddressValue g_scope{};
bool g_haveScope = false;
bool TestScope(AddressValue* out) {
  *out = g_scope;
  return g_haveScope;
}

constexpr AccessWord kAccess = 0x10000000u;
AddressValue At(std::uint32_t offset) { return AddressValue{offset, kAccess}; }

class SymDisplayTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    provider_ = SYM_ScopeProvider();
    SYM_SetScopeProvider(&TestScope);
    g_scope = AddressValue{};
    g_haveScope = false;
  }
  void TearDown() override {
    SYM_SetScopeProvider(provider_);
    SYM_NameSettings() = SymNameSettings{};
    SYM_DisplaySettings() = SymDisplaySettings{};
    SYMLOAD_EnableColumns(false);
    SYM_Init();
    LoadTest::TearDown();
  }
  SymScopeProvider provider_ = nullptr;

  static SymbolRecord Head(std::uint32_t start, std::uint32_t end, std::uint8_t kind, std::uint8_t flags,
                           SymbolRecord* parent) {
    SymbolRecord h;
    h.start = start;
    h.end = end;
    h.access = kAccess;
    h.kind = kind;
    h.flags = flags;
    h.parent = parent;
    return h;
  }
  static ProgramRecord* Program(const char* name) {
    ProgramRecord* p = SYMLOAD_NewProgram();
    std::snprintf(p->programName, sizeof p->programName, "%s", name);
    p->nameLength = static_cast<std::uint16_t>(std::strlen(name));
    return p;
  }
  static ModuleRecord* Module(std::uint32_t start, std::uint32_t end, const char* name) {
    ModuleRecord m;
    static_cast<SymbolRecord&>(m) = Head(start, end, kSymKindModule, kSymFlagsDefault, SYM_CurrentProgram());
    return SYMLOAD_AddModule(m, name, static_cast<std::uint32_t>(std::strlen(name)));
  }
  static SourceFileRecord* Source(ModuleRecord* module, const char* path) {
    SourceFileRecord s;
    s.kind = kSymKindRange;
    s.flags = kSymFlagsDefault;
    s.parent = module;
    SourceFileRecord* r = SYMLOAD_AddSourceFile(s, path, static_cast<std::uint32_t>(std::strlen(path)));
    module->primarySource = r;
    return r;
  }
  static LineRecord* Line(SourceFileRecord* source, std::uint32_t start, std::uint32_t end, std::uint32_t first,
                          std::uint32_t last, std::uint16_t firstColumn = 0xFFFF, std::uint16_t lastColumn = 0xFFFF) {
    LineRecordColumns l;
    l.start = start;
    l.end = end;
    l.firstLine = first;
    l.lastLine = last;
    l.source = source;
    l.access = kAccess;
    l.firstColumn = firstColumn;
    l.lastColumn = lastColumn;
    return SYMLOAD_AddLine(l);
  }
  static SymbolRecord* Global(std::uint32_t start, std::uint32_t end, std::uint8_t kind, const char* name,
                              SymbolRecord* parent, std::uint8_t flags = kSymFlagGlobal | kSymFlagMemory) {
    return SYMLOAD_AddGlobal(Head(start, end, kind, flags, parent), name, static_cast<std::uint32_t>(std::strlen(name)));
  }
  static LocalRecord* Local(const char* name, SymbolRecord* parent, std::uint8_t flags, std::uint32_t codeStart,
                            std::uint32_t codeEnd, TypeRecord* type = nullptr) {
    LocalRecord l;
    static_cast<SymbolRecord&>(l) = Head(0, 3, kSymKindVariable, flags, parent);
    l.codeStart = codeStart;
    l.codeEnd = codeEnd;
    l.type = type;
    return static_cast<LocalRecord*>(SYMLOAD_AddLocal(l, name, static_cast<std::uint32_t>(std::strlen(name))));
  }
  static TypeRecord* Type(const char* name) {
    TypeRecord t;
    t.kind = 1;
    t.size = 4;
    return SYMLOAD_AddNamedType(t, name, static_cast<std::uint32_t>(std::strlen(name)));
  }

  // Program "app": module "dc" (dc.c) with the function add (0x1000..0x10FF)
  // and its local sum, the label far at 0x100000 (nothing above it), the
  // function with a 30-character name and the variables of the storage
  // classes; program "boot" when two are asked for.
  struct Built {
    SymbolRecord* add = nullptr;
    LocalRecord* sum = nullptr;
    SourceFileRecord* source = nullptr;
  };
  Built Build(bool twoPrograms = false) {
    Built b;
    Program("app");
    ModuleRecord* dc = Module(0x1000, 0x1FFFFF, "dc");
    b.source = Source(dc, "src/dc.c");
    b.add = Global(0x1000, 0x10FF, kSymKindFunction, "add", dc);
    Global(0x1100, 0x11FF, kSymKindFunction, "a_function_with_thirty_chars_x", dc);
    b.sum = Local("sum", b.add, kSymFlagLocal | kSymFlagBased, 0x1008, 0x10FF, Type("int"));
    Global(0x100000, 0x0FFFFF, kSymKindLabel, "far", dc);
    Line(b.source, 0x1000, 0x1007, 10, 10);
    Line(b.source, 0x1008, 0x101F, 11, 13);
    Line(b.source, 0x1020, 0x10FF, 15, 15, 5, 9);
    SYMLOAD_MergeNewProgram();
    if (twoPrograms) {
      Program("boot");
      ModuleRecord* start = Module(0x400000, 0x400FFF, "start");
      Global(0x400000, 0x4000FF, kSymKindFunction, "reset", start);
      SYMLOAD_MergeNewProgram();
    }
    return b;
  }

  static std::string Text(int (*format)(char*, std::size_t, const AddressValue&), std::uint32_t offset) {
    char buffer[512];
    const int n = format(buffer, sizeof buffer, At(offset));
    EXPECT_EQ(static_cast<std::size_t>(n), std::strlen(buffer));
    return std::string(buffer, static_cast<std::size_t>(n));
  }
  template <class Print>
  static std::string Printed(Print print) {
    char buffer[600] = {};
    WIN_OutputToBuffer(buffer, sizeof buffer - 1);
    print();
    WIN_ResetOutput();
    return std::string(buffer, std::strlen(buffer));
  }
};

std::string NearestSymbol(std::uint32_t offset) {
  char buffer[512];
  return std::string(buffer, static_cast<std::size_t>(SYM_FormatNearestSymbol(buffer, sizeof buffer, At(offset))));
}
std::string AddressSymbol(std::uint32_t offset) {
  char buffer[512];
  const SymbolRecord* symbol = nullptr;
  int pathLength = -1;
  const int n = SYM_FormatAddressSymbol(buffer, sizeof buffer, At(offset), &symbol, &pathLength);
  if (n == 0) {
    EXPECT_EQ(symbol, nullptr);
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}
std::string RangeSymbol(std::uint32_t offset, std::uint32_t size) {
  char buffer[512];
  return std::string(buffer, static_cast<std::size_t>(SYM_FormatRangeSymbol(buffer, sizeof buffer, At(offset), size)));
}

TEST_F(SymDisplayTest, DistancesAreWrittenUpTo0x3FFFFAndNoTextBeyond) {
  Build();
  struct Case {
    std::uint32_t offset;
    const char* nearest;
    const char* function;
  };
  const Case cases[] = {
      {0x1000, "\\dc\\add", "\\dc\\add"},                  // at the start: no distance
      {0x1004, "\\dc\\add+0x4", "\\dc\\add+0x4"},
      {0x10FF, "\\dc\\add+0xFF", "\\dc\\add+0xFF"},
      {0x100000, "\\dc\\far", "\\dc\\far"},
      {0x100001, "\\dc\\far+0x1", "\\dc\\far+0x1"},
      {0x13FFFF, "\\dc\\far+0x3FFFF", "\\dc\\far+0x3FFFF"},  // the largest distance
      {0x140000, "", ""},                                   // 0x40000: no symbolic text
      {0x0FFF, "", ""},                                     // below every symbol
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestSymbol(c.offset), c.nearest) << std::hex << c.offset;
    EXPECT_EQ(AddressSymbol(c.offset), c.function) << std::hex << c.offset;
  }
  // With the full-path setting the program leads.
  SYM_DisplaySettings().fullPath = true;
  EXPECT_EQ(NearestSymbol(0x1004), "\\\\app\\dc\\add+0x4");
  SYM_DisplaySettings().fullPath = false;
  // The symbol of an access: a distance below the symbol is not limited.
  EXPECT_EQ(RangeSymbol(0x1004, 4), "add+0x4");
  EXPECT_EQ(RangeSymbol(0x0FFE, 4), "add-0x2");  // the last byte lies in add
  EXPECT_EQ(RangeSymbol(0x13FFFF, 1), "far+0x3FFFF");
  EXPECT_EQ(RangeSymbol(0x140000, 1), "");
  char buffer[64];
  EXPECT_EQ(SYM_FormatAccessSymbol(nullptr, 0, At(0x1004), 4, false), 1);
  EXPECT_EQ(SYM_FormatAccessSymbol(buffer, sizeof buffer, At(0x1004), 4, true), 11);
  EXPECT_STREQ(buffer, "\\dc\\add+0x4");
  // A small buffer cuts the text and stays terminated.
  EXPECT_EQ(SYM_FormatNearestSymbol(buffer, 5, At(0x1004)), 4);
  EXPECT_STREQ(buffer, "\\dc\\");
}

TEST_F(SymDisplayTest, FieldsMarkTheirCutWith0x1D) {
  Build();
  const std::string cut(1, kSymCutMark);
  // A 30-character name in a 10-character field: the mark and the last 9.
  EXPECT_EQ(Printed([] { SYM_PrintAddressSymbol(At(0x1100), 10); }), cut + "y_chars_x");
  EXPECT_EQ(Printed([] { SYM_PrintAddressSymbol(At(0x1104), 10); }), cut + "ars_x+0x4");
  EXPECT_EQ(Printed([] { SYM_PrintAddressSymbol(At(0x1004), 20); }), "\\dc\\add+0x4");
  EXPECT_EQ(Printed([] { SYM_PrintAddressSymbolPadded(At(0x1004), 14); }), "\\dc\\add+0x4   ");
  EXPECT_EQ(Printed([] { SYM_PrintAddressSymbol(At(0x140000), 20); }), "");
  // Labels: name and ":" when shorter than the column, else width - 2
  // characters, the mark and ":".
  EXPECT_EQ(Printed([] { SYM_PrintLabelColumn(At(0x1000), 8); }), "add:    ");
  EXPECT_EQ(Printed([] { SYM_PrintLabelColumn(At(0x1100), 8); }), "a_func" + cut + ":");
  EXPECT_EQ(Printed([] { SYM_PrintLabelColumn(At(0x1002), 4); }), "    ");
  // The name of a value: first n - 1 characters and the mark.
  char name[16];
  ASSERT_EQ(SYM_CopySymbolName(name, At(0x1000), 0x1100, -1, 8), 8);
  EXPECT_EQ(std::string(name, 8), "a_funct" + cut);
  ASSERT_EQ(SYM_CopySymbolName(name, At(0x1000), 0x1000, -1, 8), 3);
  EXPECT_EQ(std::string(name, 3), "add");
}

TEST_F(SymDisplayTest, PathsInScopeAreAsShortAsResolvable) {
  const Built b = Build(true);
  auto path = [](const SymbolRecord* s) {
    char buffer[512];
    return std::string(buffer, static_cast<std::size_t>(SYM_FormatSymbolPath(buffer, sizeof buffer, s)));
  };
  char buffer[512];
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(SYM_FormatScopedName(buffer, sizeof buffer, b.sum))),
            "\\dc\\add\\sum");
  int last = 0;
  SYM_FormatScopedPath(buffer, sizeof buffer, b.sum, &last, kSymPathSourceNames);
  EXPECT_STREQ(buffer, "\\src/dc.c\\add\\sum");
  EXPECT_EQ(last, 3);
  SYM_FormatFullPath(buffer, sizeof buffer, b.sum);
  EXPECT_STREQ(buffer, "\\dc\\add\\sum");
  // Inside add the local is its bare name; from elsewhere (two programs
  // loaded) the path names the program too.
  g_haveScope = true;
  g_scope = At(0x1010);
  EXPECT_EQ(path(b.sum), "sum");
  EXPECT_EQ(path(b.add), "add");
  g_scope = At(0x400010);
  EXPECT_EQ(path(b.sum), "\\\\app\\dc\\add\\sum");
  // Another scope than the current one: the scoped name.
  SYM_FormatSymbolPathFrom(buffer, sizeof buffer, b.sum, At(0x1010));
  EXPECT_STREQ(buffer, "\\dc\\add\\sum");
  SYM_FormatPathInScope(buffer, sizeof buffer, b.sum, At(0x1010));
  EXPECT_STREQ(buffer, "sum");
  // The nearest symbol by its shortest path.
  g_scope = At(0x1010);
  EXPECT_EQ(Text(SYM_FormatNearestSymbolPath, 0x1004), "add+0x4");
  EXPECT_EQ(Text(SYM_FormatNearestSymbolPath, 0x140000), "");
}

TEST_F(SymDisplayTest, NamesAreBackquotedWhereThePathSyntaxNeedsIt) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case names[] = {
      {"add", "add"},
      {"_x$1", "_x$1"},
      {"ns::add", "ns::add"},
      {"\\dc\\add", "\\dc\\add"},
      {"\\dc\\ns::add", "`\\dc\\ns::add`"},  // both "\" and "::"
      {"\\dc\\12", "`\\dc\\12`"},            // "\" before a digit
      {"operator+", "`operator+`"},
      {"a`b c", "`a``b c`"},                 // backquotes inside doubled
      {"a:b", "`a:b`"},
  };
  for (const Case& c : names) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s", c.text);
    const int n = SYM_QuoteName(buffer, static_cast<int>(std::strlen(buffer)), sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.quoted) << c.text;
  }
  const Case paths[] = {
      {"\\dc\\add", "\\dc\\add"},
      {"\\dc\\12", "`\\dc\\12`"},
      {"\\dc\\ x", "`\\dc\\ x`"},
      {"\\m\\operator +", "`\\m\\operator +`"},  // a blank after a "\"
      {"a b\\1", "a b\\1"},                     // a blank before any "\" stops the scan
      {"`already`", "`already`"},
      {"(int*)p", "(int*)p"},
      {"a+\\1", "a+\\1"},  // the scan stops at "+"
  };
  for (const Case& c : paths) {
    char buffer[64];
    const int n = SYM_QuotePathText(buffer, sizeof buffer, c.text);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.quoted) << c.text;
  }
  // A quoted text that would not fit its buffer stays as it is.
  char small[8] = "a b";
  EXPECT_EQ(SYM_QuoteName(small, 3, 5), 3);
  EXPECT_STREQ(small, "a b");
}

TEST_F(SymDisplayTest, StorageClassesFollowTheFlagByte) {
  Program("app");
  ModuleRecord* m = Module(0x1000, 0x1FFF, "m");
  SymbolRecord* f = Global(0x1000, 0x10FF, kSymKindFunction, "f", m);
  TypeRecord* type = Type("long");
  struct Case {
    std::uint8_t flags;
    const char* text;
  };
  const Case cases[] = {
      {0x11, "(global register long)"}, {0x91, "(global register long)"}, {0x12, "(static register long)"},
      {0x14, "(register long)"},        {0x94, "(register long)"},        {0x21, "(global based long)"},
      {0x22, "(static based long)"},    {0x24, "(auto long)"},            {0xA4, "(auto long)"},
      {0x41, "(long)"},                 {0x42, "(static long)"},          {0xC4, "(static long)"},
      {0x64, "(overlay long)"},         {0xE4, "(overlay long)"},         {0x00, "(const long)"},
      {0x48, "(const long)"},
  };
  for (const Case& c : cases) {
    LocalRecord* v = Local("v", f, c.flags, 0x1000, 0x10FF, type);
    char buffer[64];
    const int n = SYM_FormatStorageClass(buffer, sizeof buffer, v);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.text) << std::hex << int{c.flags};
  }
  LocalRecord* untyped = Local("u", f, 0x24, 0x1000, 0x10FF);
  char buffer[64];
  EXPECT_EQ(SYM_FormatStorageClass(buffer, sizeof buffer, untyped), 0);
  LocalRecord* autoLong = Local("w", f, 0x24, 0x1000, 0x10FF, type);
  EXPECT_EQ(Printed([&] { SYM_PrintStorageClassField(autoLong, 8); }), "(auto l\x1D");
  EXPECT_EQ(Printed([&] { SYM_PrintStorageClassField(autoLong, 13); }), "(auto long)  ");
  // Location classes of variable elements.
  const struct {
    SymLocation location;
    const char* text;
  } locations[] = {
      {{0, {}, type, -1}, "(long)"},          {{1, {}, type, -1}, "(static long)"},
      {{1, {}, type, 8}, "(auto long)"},      {{2, {}, type, -1}, "(register long)"},
      {{3, {}, type, -1}, "(internal long)"},
  };
  for (const auto& l : locations) {
    const int n = SYM_FormatLocationClass(buffer, sizeof buffer, l.location);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), l.text);
  }
}

TEST_F(SymDisplayTest, DisplayNamesDropPrefixAndPostfix) {
  SymNameSettings& s = SYM_NameSettings();
  s.prefix = '_';
  EXPECT_EQ(SYM_DisplayName("_main"), "main");
  EXPECT_EQ(SYM_DisplayName("__main"), "__main");  // a doubled prefix stays
  EXPECT_EQ(SYM_DisplayName("main"), "main");
  s = SymNameSettings{};
  s.postfix = '_';
  EXPECT_EQ(SYM_DisplayName("main_"), "main");
  s = SymNameSettings{};
  EXPECT_EQ(SYM_DisplayName(std::string(300, 'x')).size(), kSymDisplayNameMax);
}

TEST_F(SymDisplayTest, LineTextsNameFileLinesAndDistance) {
  // Extended line records: a column of 0xFFFF is not written.
  SYMLOAD_EnableColumns(true);
  Build();
  EXPECT_EQ(Text(SYM_FormatLineRecordText, 0x1000), "\\src/dc.c\\10--10");
  EXPECT_EQ(Text(SYM_FormatLineRecordText, 0x100C), "\\src/dc.c\\11--13+0x4");
  EXPECT_EQ(Text(SYM_FormatLineRecordText, 0x2000), "");
  EXPECT_EQ(Text(SYM_FormatLineRecordText, 0x1020), "\\src/dc.c\\15\\5--15\\9");
  // Function-relative: lines counted from the function's first record,
  // the function by its shortest path in the current scope.
  g_haveScope = true;
  g_scope = At(0x1000);
  EXPECT_EQ(Text(SYM_FormatLineAddress, 0x1000), "add");
  EXPECT_EQ(Text(SYM_FormatLineAddress, 0x100C), "add\\1+0x4");
  EXPECT_EQ(Text(SYM_FormatLineAddress, 0x1024), "add\\5\\5+0x4");  // with its column
}

}  // namespace

namespace {

// Names of addresses against gdb's "info symbol" on the DWARF fixtures
// (fixtures/dwarf/symbols/regen.sh): the last element of the scoped name
// and the distance agree, and the path leads through the module.
class SymDisplayFixtureTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
};

TEST_F(SymDisplayFixtureTest, NamesOfAddressesAgreeWithGdb) {
  for (const char* name : {"d2o0", "d3o0"}) {
    const std::string file = Fixture(std::string("dwarf/") + name + ".elf");
    ASSERT_EQ(Run("Data.LOAD.Elf " + file), "") << name << " " << Message();
    std::ifstream in(Fixture(std::string("dwarf/symbols/") + name + ".symbols"));
    ASSERT_TRUE(in) << name;
    int compared = 0;
    const std::regex answer("(0x[0-9a-f]+)\t([A-Za-z_0-9.]+)( \\+ ([0-9]+))? in section (\\S+)");
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, answer)) << line;
      const std::uint32_t address = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
      const std::string symbol = m[2];
      const std::uint32_t distance = m[4].matched ? static_cast<std::uint32_t>(std::stoul(m[4])) : 0;
      char text[512];
      const int n = SYM_FormatAddressSymbol(text, sizeof text, AddressValue{address, 0x10000000u}, nullptr, nullptr);
      ASSERT_GT(n, 0) << line;
      std::string shown(text, static_cast<std::size_t>(n));
      std::uint32_t shownDistance = 0;
      const std::size_t plus = shown.find('+');
      if (plus != std::string::npos) {
        EXPECT_EQ(shown.compare(plus + 1, 2, "0x"), 0) << shown;
        shownDistance = static_cast<std::uint32_t>(std::stoul(shown.substr(plus + 3), nullptr, 16));
        shown.resize(plus);
      }
      // "\module\name" or deeper for statics of functions; gdb names the
      // static "calls" of scale as the ELF symbol without its ".0".
      ASSERT_EQ(shown.front(), '\\') << shown;
      const std::string last = shown.substr(shown.rfind('\\') + 1);
      EXPECT_EQ(last.substr(0, symbol.size()), symbol) << line << " -> " << text;
      EXPECT_GE(std::count(shown.begin(), shown.end(), '\\'), 2) << line << " -> " << text;
      EXPECT_EQ(shownDistance, distance) << line << " -> " << text;
      ++compared;
    }
    EXPECT_GE(compared, 30) << name;
    SYM_Init();
  }
}

}  // namespace

namespace {

// A record's physical address is shown under its logical name where the
// MMU's table has one (with space ids on); else nothing is printed for it.
TEST_F(SymDisplayTest, RecordSymbolsOfPhysicalAddressesGoThroughTheMmuTable) {
  // Space ids are switched before symbols are loaded, and off again
  // however the test ends.
  struct Restore {
    ~Restore() {
      SYM_Init();
      SYM_SetSpaceMode(0);
      MMU_Reset();
    }
  } restore;
  SYM_SetSpaceMode(1);
  Build();
  MMU_AddEntry({0x1000, kAccess}, {0x1FFF, kAccess}, {0x80000, kMmuGeneric}, {0x80FFF, kMmuGeneric}, 0);
  MMU_RebuildIndexes();
  MMU_State().translationOn = true;
  const std::string logical = Printed([] { SYM_PrintSymbolField(At(0x1004), 20, 1, true); });
  ASSERT_NE(logical.find("add+0x4"), std::string::npos) << logical;
  struct Case {
    const char* name;
    AddressValue address;
    bool printsLogical;  // the logical address and a blank before the symbol
    bool empty;
  };
  const Case cases[] = {
      {"logical address: the symbol only", At(0x1004), false, false},
      {"physical address in the table", {0x80004, kAccess | kAccessA}, true, false},
      {"physical address outside the table", {0x90004, kAccess | kAccessA}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AddressValue a = c.address;
    const std::string text = Printed([a] { SYM_PrintRecordSymbol(a, 20); });
    if (c.empty) {
      EXPECT_EQ(text, "");
      continue;
    }
    ASSERT_GE(text.size(), logical.size());
    EXPECT_EQ(text.substr(text.size() - logical.size()), logical);
    const std::string before = text.substr(0, text.size() - logical.size());
    if (c.printsLogical) {
      EXPECT_NE(before.find("1004"), std::string::npos) << text;
      EXPECT_EQ(before.back(), ' ') << text;
    } else {
      EXPECT_EQ(before, "") << text;
    }
  }
  // Without space ids a physical address prints nothing.
  SYM_Init();
  SYM_SetSpaceMode(0);
  EXPECT_EQ(Printed([] { SYM_PrintRecordSymbol({0x80004, kAccess | kAccessA}, 20); }), "");
}

}  // namespace
