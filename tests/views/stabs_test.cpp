// The stabs reader on programs of the host's gcc (tests/symbols/fixtures/
// stabs, made by its regen.sh): functions, variables, blocks and line rows
// against gdb and objdump -G, C++ classes, the file with stabs and DWARF
// units, the dump of "DIAG", and stab strings of the edge cases entered one
// by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/host/file.h"
#include "core/host/trap.h"
#include "symbols/ldelf.h"
#include "symbols/ldstabs.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "symbols/symtype.h"
#include "tests/support/load_fixture.h"

namespace {

std::string Text(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("stabs/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uint32_t Hex(const std::string& s) { return static_cast<std::uint32_t>(std::strtoul(s.c_str(), nullptr, 16)); }

// One row of objdump -G.
struct StabRow {
  std::string type;
  std::uint32_t desc = 0, value = 0;
  std::string text;
};

std::vector<StabRow> StabRows(const std::string& file) {
  std::vector<StabRow> rows;
  std::istringstream in(Text(file));
  const std::regex row(R"(^(-?\d+)\s+(\S+)\s+\d+\s+(\d+)\s+([0-9a-f]{8})\s+\d+\s*(.*)$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    rows.push_back({m[2], static_cast<std::uint32_t>(std::stoul(m[3])), Hex(m[4]), m[5]});
  }
  return rows;
}

class StabsTest : public LoadTest {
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
  void Load(const std::string& file, const std::string& options = "") {
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("stabs/" + file) + " /NoCODE" + options), "") << Message();
  }
  static const SymbolRecord* Symbol(const std::string& path) { return SYM_ResolveSymbolPath(path.c_str()); }
  static std::string TypeName(const SymbolRecord* r) {
    TypeRecord* t = nullptr;
    if (r->kind == kSymKindFunction) t = static_cast<const FunctionRecord*>(r)->type;
    else if (r->kind == kSymKindVariable) t = static_cast<const GlobalRecord*>(r)->type;
    if (!t) return {};
    std::string out;
    SYM_MakeTypeName(t, out);
    return out;
  }
  static std::uint32_t LineAt(std::uint32_t address) {
    const LineRecord* l = SYM_FindLineRecord(AddressValue{address, LOAD_Settings().codeAccess});
    return l ? l->lastLine : 0;
  }
};

TEST_F(StabsTest, FunctionsVariablesAndLinesAgreeWithGdbAndObjdump) {
  Load("dst.elf");
  EXPECT_EQ(LOAD_CurrentJob().formatName, "ELF/STABS");
  const std::string gdb = Text("dst.gdb");
  std::smatch m;
  // Addresses of gdb's "info address".
  for (const char* name : {"accumulate", "counter", "ratio"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::regex_search(gdb, m, std::regex(std::string("Symbol \"") + name + "\" is .* at address 0x([0-9a-f]+)")));
    const SymbolRecord* r = Symbol(name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->start, Hex(m[1]));
  }
  // Sizes of gdb's "print sizeof".
  ASSERT_TRUE(std::regex_search(gdb, m, std::regex(R"(\$2 = (\d+)\n\$3 = (\d+)\n\$4 = (\d+)\n\$5 = (\d+))")));
  const struct { const char* name; int gdbIndex; } sizes[] = {{"counter", 2}, {"origin", 3}, {"name", 4}};
  for (const auto& s : sizes) {
    const SymbolRecord* r = Symbol(s.name);
    ASSERT_NE(r, nullptr) << s.name;
    EXPECT_EQ(r->end - r->start + 1, std::stoul(m[s.gdbIndex - 1])) << s.name;
  }
  EXPECT_EQ(Symbol("wide")->end - Symbol("wide")->start + 1, 8u);
  // The static local of gdb's "info scope".
  ASSERT_TRUE(std::regex_search(gdb, m, std::regex(R"(Symbol total is in static storage at address 0x([0-9a-f]+), length (\d+))")));
  const SymbolRecord* total = Symbol("accumulate\\total");
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->start, Hex(m[1]));
  EXPECT_EQ(total->end - total->start + 1, std::stoul(m[2]));
  const SymbolRecord* step = Symbol("accumulate\\step");
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->start, 8u);  // "an argument at stack/frame offset 8"
  // The function ends where the next one begins.
  const SymbolRecord* f = Symbol("accumulate");
  const SymbolRecord* half = Symbol("half");
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(f->end + 1, half->start);
  EXPECT_EQ(TypeName(half).substr(0, 5), "float");
  // The last function ends with its unit (the closing N_SO of objdump -G).
  const SymbolRecord* main = Symbol("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->end + 1, StabRows("dst.stabs").back().value);
  // Every line row of objdump -G gives its address its line (the last row
  // of an address wins).
  std::uint32_t functionStart = 0;
  std::map<std::uint32_t, std::uint32_t> rows;
  for (const StabRow& r : StabRows("dst.stabs")) {
    if (r.type == "FUN" && !r.text.empty()) functionStart = r.value;
    if (r.type == "SLINE") rows[functionStart + r.value] = r.desc;
  }
  ASSERT_GT(rows.size(), 10u);
  for (const auto& [address, line] : rows) EXPECT_EQ(LineAt(address), line) << std::hex << address;
  // gdb's "info line".
  const std::regex info(R"(Line (\d+) of "dst.c" starts at address 0x([0-9a-f]+))");
  int seen = 0;
  for (std::sregex_iterator i(gdb.begin(), gdb.end(), info), e; i != e; ++i, ++seen)
    EXPECT_EQ(LineAt(Hex((*i)[2])), std::stoul((*i)[1])) << (*i)[0];
  EXPECT_GE(seen, 5);
}

TEST_F(StabsTest, TypesAgreeWithGdbPtype) {
  Load("dst.elf");
  const SymbolRecord* origin = Symbol("origin");
  ASSERT_NE(origin, nullptr);
  const TypeRecord* t = static_cast<const GlobalRecord*>(origin)->type;
  for (int i = 0; t && t->kind == 12 && i < 10; ++i) t = static_cast<const TypeRecord*>(t->first);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->kind, 6);
  ASSERT_EQ(t->count, 5u);
  const auto* members = static_cast<const TypeMember*>(t->first);
  // gdb: x, y, flags : 3, mode : 5, next.
  const struct { const char* name; std::uint32_t position; int bitSize; } expected[] = {
      {"x", 0, 0}, {"y", 32, 0}, {"flags", 64, -3}, {"mode", 67, -5}, {"next", 96, 0}};
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(std::string(members[i].name, members[i].nameLength), expected[i].name);
    EXPECT_EQ(members[i].bitPosition, expected[i].position) << expected[i].name;
    EXPECT_EQ(members[i].bitSize, expected[i].bitSize) << expected[i].name;
  }
  EXPECT_EQ(members[4].type->kind, 1);
  // gdb: enum colour {RED, GREEN = 5, BLUE = -1}
  const TypeRecord* shade = static_cast<const GlobalRecord*>(Symbol("shade"))->type;
  for (int i = 0; shade && shade->kind == 12 && i < 10; ++i) shade = static_cast<const TypeRecord*>(shade->first);
  ASSERT_EQ(shade->kind, 9);
  ASSERT_EQ(SYM_EnumeratorCount(shade), 3u);
  EXPECT_FALSE(SYM_EnumIsUnsigned(shade));
  const auto* e = static_cast<const TypeEnumerator*>(shade->first);
  EXPECT_EQ(e[1].value, 5u);
  EXPECT_EQ(static_cast<std::int32_t>(e[2].value), -1);
  // gdb: unsigned char bytes[4] in a union of 4 bytes.
  const TypeRecord* word = static_cast<const GlobalRecord*>(Symbol("packed"))->type;
  EXPECT_EQ(word->kind, 7);
  EXPECT_EQ(word->size, 4u);
  EXPECT_EQ(Symbol("name")->end - Symbol("name")->start + 1, 16u);
}

TEST_F(StabsTest, OptimisedProgramAgreesWithGdbAndObjdump) {
  Load("dsto2.elf");
  const std::string gdb = Text("dsto2.gdb");
  // Functions at gdb's addresses, main of ".text.startup" in front of the
  // first unit among them.
  for (const char* name : {"accumulate", "half", "main"}) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(gdb, m, std::regex(std::string("Symbol \"") + name + "\" is a function at address 0x([0-9a-f]+)")));
    const SymbolRecord* r = Symbol(name);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(r->start, Hex(m[1])) << name;
    EXPECT_GT(r->end, r->start) << name;
  }
  // gdb: "i is a local variable in register $eax" (register 0).
  const SymbolRecord* i = Symbol("accumulate\\i");
  ASSERT_NE(i, nullptr);
  EXPECT_TRUE(i->flags & kSymFlagRegister);
  EXPECT_EQ(i->start, 0u);
  // gdb: "step is a local variable in register $ebx" beside the argument
  // step: the copy lives from the block on, the argument before it.
  const SymbolRecord* f = Symbol("accumulate");
  const LocalRecord* argument = nullptr;
  const LocalRecord* copy = nullptr;
  for (const SymbolRecord* r = static_cast<const FunctionRecord*>(f)->bodyBlock; r; r = r->next) {
    if (r != static_cast<const FunctionRecord*>(f)->bodyBlock && r->kind != kSymKindVariable) break;
    if (std::string(r->name, r->nameLength) != "step") continue;
    (r->flags & kSymFlagParameter ? argument : copy) = static_cast<const LocalRecord*>(r);
  }
  ASSERT_NE(argument, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->start, 3u);
  const SymbolRecord* body = static_cast<const FunctionRecord*>(f)->bodyBlock;
  EXPECT_EQ(argument->codeStart, f->start + 4);
  EXPECT_EQ(argument->codeEnd, body->start);
  EXPECT_EQ(copy->codeStart, body->start + 1);
  EXPECT_EQ(copy->codeEnd, body->end + 1);
  std::uint32_t functionStart = 0;
  std::map<std::uint32_t, std::uint32_t> rows;
  for (const StabRow& r : StabRows("dsto2.stabs")) {
    if (r.type == "FUN" && !r.text.empty()) functionStart = r.value;
    if (r.type == "SLINE") rows[functionStart + r.value] = r.desc;
  }
  ASSERT_GT(rows.size(), 15u);
  for (const auto& [address, line] : rows) EXPECT_EQ(LineAt(address), line) << std::hex << address;
}

TEST_F(StabsTest, PlacedObjectsWithAndWithoutStabRelocations) {
  // dst.o carries ".rel.stab"; dstnorel.o is the same without it, so that
  // the reader moves the values by the places of ".text", ".data" and ".bss".
  const std::string placement = " /RELOC .text AT 0x10000000 /RELOC .data AT 0x10004000 /RELOC .bss AT 0x10008000";
  const std::vector<StabRow> rows = StabRows("dst.stabs");
  for (const char* file : {"dst.o", "dstnorel.o"}) {
    SCOPED_TRACE(file);
    Load(file, placement);
    EXPECT_EQ(LOAD_CurrentJob().formatName, "ELF/STABS");
    const SymbolRecord* f = Symbol("accumulate");
    const SymbolRecord* half = Symbol("half");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(f->start, 0x10000000u);
    // objdump -G of the linked file: half lies 0x51 behind accumulate, the
    // line rows at the same offsets in the function.
    EXPECT_EQ(half->start, 0x10000051u);
    std::uint32_t function = 0, linked = 0;
    for (const StabRow& r : rows) {
      if (r.type == "FUN" && r.text.rfind("accumulate:", 0) == 0) {
        function = 1;
        linked = r.value;
      } else if (r.type == "FUN") {
        function = 0;
      }
      if (r.type == "SLINE" && function) {
        EXPECT_EQ(LineAt(0x10000000 + r.value), r.desc) << r.value;
      }
    }
    EXPECT_NE(linked, 0u);
    // The static local in ".bss" (offset 4), the file static in ".data".
    const SymbolRecord* total = Symbol("accumulate\\total");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->start, 0x10008004u);
    const SymbolRecord* hidden = Symbol("hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->start & 0xFFFFF000u, 0x10004000u);
  }
}

TEST_F(StabsTest, IncludedFilesGiveTheirLinesWithInclude) {
  // objdump -G: the rows after "SOL hdr.h" belong to the header, those
  // after "SOL h1.c" (or h2.c) to the unit again.
  struct Row {
    std::uint32_t address, line;
    std::string file, unit;
  };
  std::vector<Row> expected;
  std::uint32_t function = 0;
  std::string file, unit;
  for (const StabRow& r : StabRows("hdr.stabs")) {
    if (r.type == "SO" && !r.text.empty()) file = unit = r.text;
    if (r.type == "SOL") file = r.text;
    if (r.type == "FUN" && !r.text.empty()) function = r.value;
    if (r.type == "SLINE") expected.push_back({function + r.value, r.desc, file, unit});
  }
  ASSERT_GT(expected.size(), 10u);
  for (const char* options : {" /INCLUDE", ""}) {
    SCOPED_TRACE(options);
    Load("hdr.elf", options);
    std::map<std::uint32_t, Row> last;
    for (const Row& r : expected) last[r.address] = r;
    int inHeader = 0;
    for (const auto& [address, row] : last) {
      const LineRecord* l = SYM_FindLineRecord(AddressValue{address, LOAD_Settings().codeAccess});
      ASSERT_NE(l, nullptr) << std::hex << address;
      ASSERT_NE(l->source, nullptr);
      EXPECT_EQ(l->lastLine, row.line) << std::hex << address;
      const std::string name(l->source->name, l->source->nameLength);
      // Without "INCLUDE" the header's rows stay with their unit.
      if (row.file == "hdr.h") ++inHeader;
      EXPECT_EQ(name, *options || row.file != "hdr.h" ? row.file : row.unit) << std::hex << address;
    }
    EXPECT_EQ(inHeader, 6);
    // Both units have the structure of the header.
    for (const char* global : {"first", "second"}) {
      const SymbolRecord* g = Symbol(global);
      ASSERT_NE(g, nullptr) << global;
      EXPECT_EQ(g->end - g->start + 1, 12u) << global;
    }
  }
}

TEST_F(StabsTest, OneStringTableOfALinkedFileWithChainedStabs) {
  // The linker's table has a string at 1 in its second entry: not chained.
  Load("dst.elf", " /CHAINEDSTAB");
  const SymbolRecord* origin = Symbol("origin");
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(origin->end - origin->start + 1, 16u);
  EXPECT_NE(Symbol("accumulate\\total"), nullptr);
}

TEST_F(StabsTest, StabsAndDwarfUnitsOfOneFile) {
  Load("mixed.elf");
  EXPECT_EQ(LOAD_CurrentJob().formatName, "ELF/MIXED");
  const std::string gdb = Text("mixed.gdb");
  std::smatch m;
  for (const char* name : {"stabs_value", "dwarf_value"}) {
    ASSERT_TRUE(std::regex_search(gdb, m, std::regex(std::string("Symbol \"") + name + "\" is .* at address 0x([0-9a-f]+)")));
    const SymbolRecord* r = Symbol(name);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(r->start, Hex(m[1])) << name;
    EXPECT_EQ(r->end - r->start + 1, 4u) << name;
  }
  for (const char* function : {"main", "dwarf_twice"}) {
    ASSERT_TRUE(std::regex_search(gdb, m, std::regex(std::string("Line (\\d+) of \"[a-z]+\\.c\" starts at address 0x([0-9a-f]+) <") + function + ">")));
    EXPECT_EQ(LineAt(Hex(m[2])), std::stoul(m[1])) << function;
    EXPECT_NE(Symbol(function), nullptr) << function;
  }
  // The next file has stabs only: nothing of the DWARF units stays.
  Load("dst.elf");
  EXPECT_EQ(LOAD_CurrentJob().formatName, "ELF/STABS");
}

TEST_F(StabsTest, CppClassesWithBasesAndMethods) {
  Load("cls.elf", " /CPP");
  const SymbolRecord* box = Symbol("box");
  ASSERT_NE(box, nullptr);
  const TypeRecord* rect = static_cast<const GlobalRecord*>(box)->type;
  for (int i = 0; rect && rect->kind == 12 && i < 10; ++i) rect = static_cast<const TypeRecord*>(rect->first);
  ASSERT_NE(rect, nullptr);
  ASSERT_EQ(rect->kind, 6);
  ASSERT_TRUE(rect->flags & kTypeFlagClassHeader);
  const ClassHeader* h = SYM_ClassHeaderOf(rect->first);
  EXPECT_EQ(h->baseCount, 1);
  const auto* m = static_cast<const TypeMember*>(rect->first);
  EXPECT_EQ(std::string(m[0].type->name, m[0].type->nameLength), "Shape");
  bool area = false;
  for (std::uint16_t i = 0; i < h->methodCount; ++i)
    if (std::string(h->methods[i].name, h->methods[i].nameLength) == "area") area = (h->methods[i].access & 0x04) != 0;
  EXPECT_TRUE(area);
  // gdb's ptype /o: the data members with their offsets, the static member
  // and the sizes of both classes.
  const std::string gdb = Text("cls.gdb");
  std::smatch g;
  ASSERT_TRUE(std::regex_search(gdb, g, std::regex("Symbol \"box\" is static storage at address 0x([0-9a-f]+)")));
  EXPECT_EQ(box->start, Hex(g[1]));
  const TypeRecord* shape = m[0].type;
  for (int i = 0; shape && shape->kind == 12 && i < 10; ++i) shape = static_cast<const TypeRecord*>(shape->first);
  ASSERT_NE(shape, nullptr);
  for (const TypeRecord* t : {shape, rect}) {
    const std::string name(t->name, t->nameLength);
    SCOPED_TRACE(name);
    const std::size_t from = gdb.find("type = struct " + name);
    ASSERT_NE(from, std::string::npos);
    const std::string block = gdb.substr(from, gdb.find("total size", from) + 40 - from);
    ASSERT_TRUE(std::regex_search(block, g, std::regex(R"(total size \(bytes\): +(\d+))")));
    EXPECT_EQ(t->size, std::stoul(g[1]));
    const auto* members = static_cast<const TypeMember*>(t->first);
    const std::regex member(R"(/\* +(\d+) +\| +(\d+) \*/ +int (\w+);)");
    int seen = 0;
    for (std::sregex_iterator i(block.begin(), block.end(), member), e; i != e; ++i, ++seen) {
      const TypeMember* found = nullptr;
      for (std::uint32_t k = 0; k < t->count; ++k)
        if (std::string(members[k].name, members[k].nameLength) == (*i)[3]) found = &members[k];
      ASSERT_NE(found, nullptr) << (*i)[3];
      EXPECT_EQ(found->bitPosition, 8 * std::stoul((*i)[1])) << (*i)[3];
    }
    EXPECT_GE(seen, 1);
  }
  bool staticCount = false;
  const auto* sm = static_cast<const TypeMember*>(shape->first);
  for (std::uint32_t k = 0; k < shape->count; ++k)
    if (std::string(sm[k].name, sm[k].nameLength) == "count") staticCount = (sm[k].access & kMemberStatic) != 0;
  EXPECT_TRUE(staticCount);  // gdb: "static int count;"
}

TEST_F(StabsTest, DiagnosticDumpHoldsTheRowsOfObjdump) {
  Load("dst.elf", " /DIAG");
  char path[kPathBuffer];
  FILE_ExpandPathTemp(path, "diagdbx.kvn");
  std::ifstream in(path);
  std::vector<std::string> dumped;
  for (std::string line; std::getline(in, line);) dumped.push_back(line);
  const std::vector<StabRow> rows = StabRows("dst.stabs");
  // The header row of objdump comes first (symbol number -1).
  ASSERT_EQ(dumped.size(), rows.size());
  static const std::map<std::string, int> kTypes = {{"HdrSym", 0}, {"SO", 0x64}, {"OPT", 0x3c}, {"GSYM", 0x20},
                                                    {"LSYM", 0x80}, {"STSYM", 0x26}, {"FUN", 0x24}, {"PSYM", 0xa0},
                                                    {"SLINE", 0x44}, {"LCSYM", 0x28}, {"LBRAC", 0xc0}, {"RBRAC", 0xe0}};
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const StabRow& r = rows[i];
    char expected[512];
    std::snprintf(expected, sizeof expected, "%02x %08x %04x %s", kTypes.at(r.type), r.value, r.desc, r.text.c_str());
    EXPECT_EQ(dumped[i], expected);
  }
}

// Stab strings entered on their own into a program.
class StabStringTest : public StabsTest {
 protected:
  void SetUp() override {
    StabsTest::SetUp();
    ELF_ResetLoadSettings();
    SYMLOAD_NewProgram();
    STABS_BeginStrings();
    Enter(0x64, 0x1000, 0, "t.c");
  }
  void TearDown() override {
    STABS_Close();
    StabsTest::TearDown();
  }
  static void Enter(std::uint8_t type, std::uint32_t value, std::uint16_t desc, const std::string& text) {
    STABS_EnterString(type, value, desc, text);
  }
  // A type string entered with the tag letter; its record.
  static TypeRecord* Define(const std::string& text, StabTypeNumber number) {
    Enter(0x80, 0, 0, text);
    return STABS_TypeOf(number);
  }
};

TEST_F(StabStringTest, RangesAndFloatingTypes) {
  const struct {
    const char* text;
    StabTypeNumber number;
    std::uint8_t kind;
    std::uint32_t size;
  } cases[] = {
      {"int:t1=r1;-2147483648;2147483647;", 1, 2, 4},
      {"char:t2=r2;0;127;", 2, 3, 1},
      {"long long:t3=r3;01000000000000000000000;0777777777777777777777;", 3, 2, 8},
      {"unsigned long long:t4=r4;0;01777777777777777777777;", 4, 3, 8},
      {"long long int:t5=r5;-9223372036854775808;9223372036854775807;", 5, 2, 8},
      {"short:t6=r6;-32768;32767;", 6, 2, 2},
      {"float:t12=r1;4;0;", 12, 8, 4},
      {"double:t13=r1;8;0;", 13, 8, 8},
      {"x:t14=R1;16;0;", 14, 8, 8},
      {"void:t15=15", 15, 13, 0},
      {"bool:t16=@s8;-16;", 16, 19, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TypeRecord* t = Define(c.text, c.number);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, c.kind);
    EXPECT_EQ(t->size, c.size);
  }
  EXPECT_EQ(std::string(STABS_TypeOf(15)->name, STABS_TypeOf(15)->nameLength), "void");
}

TEST_F(StabStringTest, MalformedDefinitionsStopWithAWarning) {
  for (const char* text : {"x:t15=R1;16;1;", "x:t20=Q3", "x:t21=ar1;0;", "x:t22=s4a:1,0;", "x:t23=*"}) {
    SCOPED_TRACE(text);
    LOAD_CurrentJob().withWarnings = false;
    Enter(0x80, 0, 0, text);
    EXPECT_TRUE(LOAD_CurrentJob().withWarnings);
    EXPECT_NE(Message().find("#load_wwrongitem"), std::string::npos) << Message();
  }
  LOAD_CurrentJob().withWarnings = false;
  Define("y:t24=r24;0;255;", 24);
  EXPECT_FALSE(LOAD_CurrentJob().withWarnings);
  // Type numbers far beyond what the strings could define end the load
  // before the tables grow to them.
  for (const char* text : {"x:t(1,1000000)=r1;0;255;", "x:t(2,1000000)=r1;0;255;", "x:t1048576=r1;0;255;",
                           "x:t(4096,1)=r1;0;255;"}) {
    SCOPED_TRACE(text);
    bool refused = false;
    try {
      Enter(0x80, 0, 0, text);
    } catch (const TrapJump&) {
      refused = true;
    }
    EXPECT_EQ(refused, std::string(text).find("(1,") == std::string::npos);
    if (refused) {
      EXPECT_NE(Message().find("#load_typeov"), std::string::npos) << Message();
    }
  }
  // A chain of pointers deeper than the parser goes is malformed, not a
  // stack overflow.
  std::string deep = "p:t1000=";
  for (int i = 1; i < 5000; ++i) deep += "*" + std::to_string(1000 + i) + "=";
  deep += "1";
  Enter(0x80, 0, 0, deep);
  EXPECT_TRUE(LOAD_CurrentJob().withWarnings);
  EXPECT_EQ(STABS_TypeOf(1001), nullptr);
  // The strings after it are read as before.
  const TypeRecord* after = Define("k:t7=r7;0;255;", 7);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->size, 1u);
}

TEST_F(StabStringTest, PointersForwardReferencesStructuresAndEnumerations) {
  Define("int:t1=r1;-2147483648;2147483647;", 1);
  // x:t20=*21 before 21 is defined: completed in place later.
  const TypeRecord* p = Define("x:t20=*21", 20);
  ASSERT_NE(p, nullptr);
  const auto* target = static_cast<const TypeRecord*>(p->first);
  EXPECT_EQ(target->kind, 15);
  Define("y:t21=r21;0;255;", 21);
  EXPECT_EQ(target, STABS_TypeOf(21));
  EXPECT_EQ(target->kind, 3);
  // Bit fields: f:1,0,3; gets the bit-size byte -3, f:1,0,32; 0.
  const TypeRecord* s = Define("s:T30=s8f:1,0,3;g:1,32,32;;", 30);
  ASSERT_EQ(s->kind, 6);
  ASSERT_EQ(s->count, 2u);
  const auto* m = static_cast<const TypeMember*>(s->first);
  EXPECT_EQ(m[0].bitSize, -3);
  EXPECT_EQ(m[1].bitSize, 0);
  EXPECT_FALSE(s->flags & kTypeFlagClassHeader);
  EXPECT_EQ(std::string(s->name, s->nameLength), "struct s");
  // A structure defined twice with the same name and kind: in place.
  const TypeRecord* again = Define("s:T30=s8f:1,0,3;g:1,32,32;;", 30);
  EXPECT_EQ(again, s);
  // An encoded operator method keeps its name without the marker.
  const TypeRecord* plain = Define("o:T66=s4a:1,0,32;__pl::67=##1;:_x;2A.;;", 66);
  ASSERT_TRUE(plain->flags & kTypeFlagClassHeader);
  const ClassHeader* hp = SYM_ClassHeaderOf(plain->first);
  ASSERT_EQ(hp->methodCount, 1);
  EXPECT_EQ(std::string(hp->methods[0].name, hp->methods[0].nameLength), "__pl");
  // A method gives a class header with one method entry.
  Enter(0x3c, 0, 0, "gcc2_compiled.");
  const TypeRecord* c = Define("c:T31=s8a:1,0,32;m::32=##1;:_x;2A.;;", 31);
  ASSERT_TRUE(c->flags & kTypeFlagClassHeader);
  const ClassHeader* h = SYM_ClassHeaderOf(c->first);
  ASSERT_EQ(h->methodCount, 1);
  // Units of a GNU compiler of version 2: the physical name gets the
  // method's name and class in front; a mangled "_Z" name stays.
  EXPECT_EQ(std::string(h->methods[0].linkageName, h->methods[0].linkageNameLength), "m__1c_x");
  // Units of a GNU compiler of version 2 write operators encoded; the
  // physical name keeps the encoded form.
  for (const auto& [encoded, decoded, number] :
       {std::tuple<const char*, const char*, StabTypeNumber>{"__pl", "operator+", 60},
        {"__aml", "operator*=", 62}, {"__nothing", "__nothing", 64}}) {
    SCOPED_TRACE(encoded);
    const TypeRecord* o = Define("p" + std::to_string(number) + ":T" + std::to_string(number) + "=s4a:1,0,32;" +
                                     encoded + "::" + std::to_string(number + 1) + "=##1;:_x;2A.;;",
                                 number);
    ASSERT_TRUE(o->flags & kTypeFlagClassHeader);
    const ClassHeader* ho = SYM_ClassHeaderOf(o->first);
    ASSERT_EQ(ho->methodCount, 1);
    EXPECT_EQ(std::string(ho->methods[0].name, ho->methods[0].nameLength), decoded);
    const std::string linkage(ho->methods[0].linkageName, ho->methods[0].linkageNameLength);
    EXPECT_EQ(linkage.rfind(encoded, 0), 0u) << linkage;
  }
  const TypeRecord* z = Define("z:T33=s4m::34=##1;:_ZN1z1mEv;2A.;;", 33);
  const ClassHeader* hz = SYM_ClassHeaderOf(z->first);
  ASSERT_EQ(hz->methodCount, 1);
  EXPECT_EQ(std::string(hz->methods[0].linkageName, hz->methods[0].linkageNameLength), "_ZN1z1mEv");
  // An enumeration with a negative value is signed.
  const TypeRecord* e = Define("e:T40=eA:0,B:-2,;", 40);
  ASSERT_EQ(e->kind, 9);
  EXPECT_EQ(SYM_EnumeratorCount(e), 2u);
  EXPECT_FALSE(SYM_EnumIsUnsigned(e));
  EXPECT_TRUE(SYM_EnumIsUnsigned(Define("u:T41=eA:0,B:2,;", 41)));
}

TEST_F(StabStringTest, LiveRangeReferencesCopyALocalOverTheirAddresses) {
  Define("int:t1=r1;-2147483648;2147483647;", 1);
  Enter(0x24, 0x1000, 0, "f:F1");
  Enter(0x44, 0x10, 0, "#1=");   // the address of reference 1
  Enter(0x44, 0x20, 0, "#2=");
  Enter(0x40, 5, 0, "#3=x:r1");  // the local of reference 3
  Enter(0x40, 6, 0, "#3:x;l(#1,#2)");
  LOAD_CurrentJob().withWarnings = false;
  Enter(0x40, 6, 0, "#3?");
  EXPECT_TRUE(LOAD_CurrentJob().withWarnings);
  const ProgramRecord* p = SYM_CurrentProgram();
  std::vector<const LocalRecord*> x;
  for (const SymbolRecord* r = p->locals.head; r; r = r->next)
    if (std::string(r->name, r->nameLength) == "x") x.push_back(static_cast<const LocalRecord*>(r));
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[0]->start, 5u);
  EXPECT_EQ(x[1]->start, 6u);
  EXPECT_EQ(x[1]->codeStart, 0x1010u);
  EXPECT_EQ(x[1]->codeEnd, 0x101Fu);
}

// Global functions of objects without relocations (value 0) take the
// address of the label of their name; functions of one name take the
// labels of that name in their order, the search wrapping once.
TEST_F(StabStringTest, FunctionsWithoutAddressTakeTheirLabelsInOrder) {
  Define("int:t1=r1;-2147483648;2147483647;", 1);
  for (const std::uint32_t address : {0x3000u, 0x4000u}) {
    SymbolRecord label;
    label.kind = kSymKindLabel;
    label.start = address;
    label.end = address - 1;
    label.flags = 0x41;
    SYMLOAD_AddGlobal(label, "f", 1);
  }
  const std::uint32_t expected[] = {0x3000, 0x4000, 0x3000};
  for (const std::uint32_t address : expected) {
    Enter(0x24, 0, 0, "f:F1");
    const SymbolRecord* last = nullptr;
    for (const SymbolRecord* r = SYM_CurrentProgram()->globals.head; r; r = r->next)
      if (r->kind == kSymKindFunction) last = r;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->start, address);
  }
  // A name without label keeps the value 0.
  Enter(0x24, 0, 0, "g:F1");
  const SymbolRecord* g = nullptr;
  for (const SymbolRecord* r = SYM_CurrentProgram()->globals.head; r; r = r->next)
    if (r->kind == kSymKindFunction && std::string(r->name, r->nameLength) == "g") g = r;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->start, 0u);
}

// cfront units: structures and unions get the flags 0x30, a structure a
// class header of mode 8 with two slots behind its members for each member
// whose name begins with "P".
TEST_F(StabStringTest, CfrontStructuresAreClasses) {
  Define("int:t1=r1;-2147483648;2147483647;", 1);
  struct Case {
    bool cfront;
    const char* text;
    StabTypeNumber number;
    std::uint8_t kind;
    bool header;
    std::uint8_t extra;
  };
  const Case cases[] = {
      {false, "s:T2=s8Pa:1,0,32;b:1,32,32;;", 2, 6, false, 0},
      {true, "s:T3=s12Pa:1,0,32;b:1,32,32;Pc:1,64,32;;", 3, 6, true, 4},
      {true, "t:T4=s4a:1,0,32;;", 4, 6, true, 0},
      {true, "u:T5=u4Pa:1,0,32;;", 5, 7, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ELF_Settings().cfront = c.cfront;
    const TypeRecord* t = Define(c.text, c.number);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, c.kind);
    EXPECT_EQ(t->flags & 0x30, c.cfront ? 0x30 : 0);
    ASSERT_EQ((t->flags & kTypeFlagClassHeader) != 0, c.header);
    if (c.header) {
      const ClassHeader* h = SYM_ClassHeaderOf(t->first);
      EXPECT_EQ(h->mode, 8);
      EXPECT_EQ(h->extraSlots, c.extra);
      EXPECT_EQ(h->methodCount, 0);
      EXPECT_EQ(h->vptrIndex, 0xFFFF);
    }
  }
  ELF_Settings().cfront = false;
}

// A method type written "##" and the return type names no class: at the
// end of the table it belongs to the class listing it; one written with its
// class keeps that class.
TEST_F(StabStringTest, MethodTypesGetTheirClassAtTheEnd) {
  Define("int:t1=r1;-2147483648;2147483647;", 1);
  const TypeRecord* other = Define("o:T2=s4a:1,0,32;;", 2);
  const TypeRecord* c = Define("c:T3=s4a:1,0,32;m::4=##1;:_x;2A.;n::5=#2,1;:_y;2A.;;", 3);
  ASSERT_TRUE(c->flags & kTypeFlagClassHeader);
  const ClassHeader* h = SYM_ClassHeaderOf(c->first);
  ASSERT_EQ(h->methodCount, 2);
  const TypeRecord* integer = STABS_TypeOf(1);
  STABS_EndStrings();
  ASSERT_EQ(h->methods[0].type->kind, 23);
  EXPECT_EQ(h->methods[0].type->containingClass, c);
  EXPECT_EQ(static_cast<const TypeRecord*>(h->methods[0].type->first), integer);
  EXPECT_EQ(h->methods[1].type->containingClass, other);
  STABS_BeginStrings();
}

TEST_F(StabStringTest, CfrontNamesAreTrimmedAtTheEnd) {
  ELF_Settings().cfront = true;
  Define("int:t1=r1;-2147483648;2147483647;", 1);
  const TypeRecord* e = Define("e:T2=eRED__1e:0,BLUE__1e:1,;", 2);
  Enter(0x24, 0x1000, 0, "f:F1");
  Enter(0x80, 8, 0, "__1count:1");
  STABS_EndStrings();
  const auto* list = static_cast<const TypeEnumerator*>(e->first);
  EXPECT_EQ(std::string(list[0].name, list[0].nameLength), "RED");
  EXPECT_EQ(std::string(list[1].name, list[1].nameLength), "BLUE");
  bool trimmed = false;
  for (const SymbolRecord* r = SYM_CurrentProgram()->locals.head; r; r = r->next)
    if (std::string(r->name, r->nameLength) == "count") trimmed = r->start == 8;
  EXPECT_TRUE(trimmed);
  STABS_BeginStrings();
}

TEST_F(StabStringTest, ContinuedStringsAndLongNames) {
  Define("int:t1=r1;-2147483648;2147483647;", 1);
  // A string of at most 3 characters without a colon at 1 or 2: empty name.
  Enter(0x20, 0x2000, 0, "G1");
  Enter(0x20, 0x2004, 0, std::string(5000, 'v') + ":G1");
  STABS_EndStrings();
  ProgramRecord* p = SYM_CurrentProgram();
  ASSERT_NE(p, nullptr);
  bool replaced = false;
  for (const SymbolRecord* r = p->globals.head; r; r = r->next)
    if (std::string(r->name, r->nameLength) == "@1") replaced = r->start == 0x2004;
  EXPECT_TRUE(replaced);
  STABS_BeginStrings();
}

// A stab table built entry by entry, read as the ELF loader hands it over.
class StabTableTest : public StabsTest {
 protected:
  struct Entry {
    std::uint8_t type;
    std::uint16_t desc;
    std::uint32_t value;
    std::string text;
  };
  ProgramRecord* Read(const std::vector<Entry>& entries, bool chained = false, int packing = 0) {
    ELF_ResetLoadSettings();
    STABS_ResetOptions();
    ELF_Settings().packing = packing;
    ProgramRecord* p = SYMLOAD_NewProgram();
    std::vector<std::uint8_t> table;
    std::vector<char> strings(1, '\0');
    std::uint32_t unitBase = 0;
    for (const Entry& e : entries) {
      std::uint32_t strx = 0;
      if (e.type == 0 && chained) {
        // A unit header: the strings of the unit start behind the last,
        // with the unit's name at 1.
        if (!table.empty()) {
          unitBase = static_cast<std::uint32_t>(strings.size());
          strings.push_back('\0');
        }
        strx = 1;
        strings.insert(strings.end(), {'u', '\0'});
      } else if (!e.text.empty()) {
        strx = static_cast<std::uint32_t>(strings.size()) - unitBase;
        strings.insert(strings.end(), e.text.begin(), e.text.end());
        strings.push_back('\0');
      }
      const std::uint8_t bytes[12] = {static_cast<std::uint8_t>(strx), static_cast<std::uint8_t>(strx >> 8), 0, 0,
                                      e.type, 0, static_cast<std::uint8_t>(e.desc), static_cast<std::uint8_t>(e.desc >> 8),
                                      static_cast<std::uint8_t>(e.value), static_cast<std::uint8_t>(e.value >> 8),
                                      static_cast<std::uint8_t>(e.value >> 16), static_cast<std::uint8_t>(e.value >> 24)};
      table.insert(table.end(), bytes, bytes + 12);
    }
    if (chained) ELF_Settings().chainedStabs = 1;
    STABS_Begin(std::move(table), std::move(strings), false);
    while (STABS_LoadStep()) {
    }
    STABS_Close();
    return p;
  }
  static const SymbolRecord* Global(const ProgramRecord* p, const std::string& name) {
    for (const SymbolRecord* r = p->globals.head; r; r = r->next)
      if (std::string(r->name, r->nameLength) == name) return r;
    return nullptr;
  }
};

TEST_F(StabTableTest, ContinuationsSizesAndUnitsOfTheTable) {
  const ProgramRecord* p = Read({
      {0x64, 0, 0x1000, "/src/"},
      {0x64, 0, 0x1000, "a.c"},
      {0x80, 0, 0, "int:t1=r1;-2147483648;2147483647;"},
      // A string ending in "\\" goes on in the next entry's string.
      {0x80, 0, 0, "pair:T2=s8lo:1,0,32;\\"},
      {0x80, 0, 0, "hi:1,32,32;;"},
      {0x80, 0, 0, "double:t3=r1;4;0;"},
      {0x20, 0, 0x3000, "both:G2"},
      {0x24, 0, 0x1000, "f:F1"},
      {0x44, 7, 0, ""},
      {0x44, 8, 6, ""},
      {0x24, 0, 0x10, ""},  // N_FUN without a string: the function's size
      {0x64, 0, 0x1010, ""},
      // The same source again: its module is taken again.
      {0x64, 0, 0x1010, "/src/a.c"},
      {0x24, 0, 0x1010, "g:F1"},
      {0x44, 9, 0, ""},
      {0x64, 0, 0x1020, ""},
  });
  const SymbolRecord* both = Global(p, "both");
  ASSERT_NE(both, nullptr);
  const TypeRecord* pair = static_cast<const GlobalRecord*>(both)->type;
  ASSERT_EQ(pair->kind, 6);
  EXPECT_EQ(pair->count, 2u);
  EXPECT_EQ(both->end - both->start + 1, 8u);
  const SymbolRecord* f = Global(p, "f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->start, 0x1000u);
  EXPECT_EQ(f->end, 0x100Fu);
  std::uint32_t modules = 0;
  for (const ModuleRecord* m = p->modules.head; m; m = static_cast<const ModuleRecord*>(m->next))
    if (std::string(m->name, m->nameLength) == "a") {
      ++modules;
      EXPECT_EQ(std::string(m->primarySource->translatedPath), "/src/a.c");
    }
  EXPECT_EQ(modules, 1u);
  EXPECT_EQ(Global(p, "g")->parent, Global(p, "f")->parent);
  // The typedef "double" of 4 bytes makes the basic double single.
  bool single = false;
  for (const TypeRecord* t = p->types.head; t; t = static_cast<const TypeRecord*>(t->next))
    if ((t->flags & kTypeFlagBasic) && std::string(t->name, t->nameLength) == "double") single = t->size == 4;
  EXPECT_TRUE(single);
}

TEST_F(StabTableTest, ChainedStringTablesOfUnits) {
  const ProgramRecord* p = Read(
      {
          {0x00, 3, 0, ""},
          {0x64, 0, 0x1000, "a.c"},
          {0x20, 0, 0x2000, "x:G(0,1)=r(0,1);0;255;"},
          {0x00, 3, 0, ""},
          {0x64, 0, 0x1100, "b.c"},
          {0x20, 0, 0x2004, "y:G(0,1)=r(0,1);-128;127;"},
      },
      true);
  ASSERT_NE(Global(p, "x"), nullptr);
  ASSERT_NE(Global(p, "y"), nullptr);
  EXPECT_EQ(static_cast<const GlobalRecord*>(Global(p, "y"))->type->kind, 2);
}

TEST_F(StabTableTest, FaultsOfTheTableEndTheLoad) {
  const Entry so{0x64, 0, 0x1000, "a.c"};
  const Entry function{0x24, 0, 0x1000, "f:F1"};
  const Entry integer{0x80, 0, 0, "int:t1=r1;-2147483648;2147483647;"};
  const struct {
    const char* what;
    std::vector<Entry> entries;
    int packing;
    const char* key;
  } cases[] = {
      {"unknown stab kind", {so, {0x30, 0, 0, ""}}, 0, "#load_wrongitem"},
      {"shared header with PACK", {so, {0x82, 0, 0x1234, "h.h"}}, 1, "#load_onmatch"},
      {"shared header with FASTPACK", {so, {0x82, 0, 0x1234, "h.h"}}, 2, "#load_onmatch"},
      {"long source name", {{0x64, 0, 0x1000, std::string(250, 'a')}}, 0, "#load_wrongitem"},
      {"closing brace of no block", {so, integer, function, {0xE0, 0, 4, ""}, {0xE0, 0, 4, ""}}, 0, ""},
      {"type index beyond the tables", {so, {0x80, 0, 0, "x:t(0,1048576)=r1;0;1;"}}, 0, "#load_typeov"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string key = "none";
    try {
      Read(c.entries, false, c.packing);
    } catch (const TrapJump&) {
      key = Message();
    }
    STABS_Close();
    if (*c.key) {
      EXPECT_NE(key.find(c.key), std::string::npos) << key;
    } else {
      EXPECT_EQ(key, "none");
    }
  }
}

TEST_F(StabTableTest, RelocationOfPlacedLoads) {
  StabsRelocation r;
  r.installed = true;
  r.text = 0x100;
  r.data = 0x200;
  r.bss = 0x300;
  STABS_SetRelocation(r);
  const struct {
    std::uint8_t type;
    std::uint32_t relocated;
  } cases[] = {{0x24, 0x110}, {0x44, 0x110}, {0x64, 0x110}, {0xC0, 0x110}, {0xE0, 0x110}, {0x26, 0x210},
               {0x07, 0x210}, {0x28, 0x310}, {0x09, 0x310}, {0x04, 0x10}, {0x20, 0x10}, {0x80, 0x10}};
  for (const auto& c : cases) EXPECT_EQ(STABS_Relocate(c.type, 0x10), c.relocated) << int(c.type);
  STABS_ResetOptions();
  EXPECT_EQ(STABS_Relocate(0x24, 0x10), 0x10u);
}

}  // namespace
