// Data.LOAD.COFF on objects of real tools (tests/symbols/fixtures/coff, made
// by its make_coff.sh): the SDB directives of the H8/300 compiler carried
// onto x86 code and assembled by the x86 COFF assembler, checked against
// that assembler's objdump listing; the same program compiled with DWARF
// sections into COFF; damaged and big-endian files, which end with their
// key; and a symbol table of a million entries read in slices.
#include "symbols/ldcoff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "core/cbf.h"
#include "core/host/file.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symclass.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("coff/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void Put16(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
std::uint32_t Get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

class CoffLoadTest : public LoadTest {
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
  static const SymbolRecord* Symbol(const std::string& path) { return SYM_ResolveSymbolPath(path.c_str()); }
  static const TypeRecord* Type(const std::string& name) { return SYM_FindTypeFirst(name.c_str()); }
  static std::uint32_t LineAt(std::uint32_t address) {
    // The last line of the record: its first line reaches back over the
    // lines without code once the source text has completed it.
    const LineRecord* l = SYM_FindLineRecord(AddressValue{address, LOAD_Settings().programAccess});
    return l ? l->lastLine : 0;
  }
};

// The "-g" part of the listing: struct bodies with their members' bit
// positions, enumerations, functions with their line rows.
struct Listing {
  std::map<std::string, std::map<std::string, std::pair<int, int>>> members;  // bitpos, bitsize
  std::map<std::string, std::map<std::string, int>> enumerators;
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> functions;  // start, end + 1
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;                // address, line
};

Listing ReadListing() {
  Listing l;
  std::istringstream in(FixtureBytes("sdb.objdump"));
  std::string line, tag, function;
  const std::regex open("^(struct|union) _(\\w+) \\{.*"),
      member("^  .* \\*?_(\\w+)(\\[\\d+\\])?; /\\* (bitsize (\\d+), )?bitpos (\\d+) \\*/");
  const std::regex enumeration("^enum _(\\w+) \\{ (.*) \\};"), fn("^(static )?\\w+ _(\\w+) \\(.*"),
      row("file sdb.c line (\\d+) addr 0x([0-9a-f]+)"), brace("^\\{ /\\* 0x([0-9a-f]+) \\*/|^\\{ /\\* 0 \\*/"),
      close("^\\} /\\* 0x([0-9a-f]+) \\*/");
  std::smatch m;
  std::uint32_t start = 0;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, open)) {
      tag = m[2];
    } else if (!tag.empty() && std::regex_search(line, m, member)) {
      l.members[tag][m[1]] = {std::stoi(m[5]), m[4].matched ? std::stoi(m[4]) : 0};
    } else if (line.rfind("};", 0) == 0) {
      tag.clear();
    } else if (std::regex_match(line, m, enumeration)) {
      int value = 0;
      std::istringstream items(m[2].str());
      for (std::string item; std::getline(items, item, ',');) {
        const std::regex e("\\s*_(\\w+)( = (\\d+))?\\s*");
        std::smatch n;
        if (!std::regex_match(item, n, e)) continue;
        if (n[3].matched) value = std::stoi(n[3]);
        l.enumerators[m[1]][n[1]] = value++;
      }
    } else if (std::regex_match(line, m, fn)) {
      function = m[2];
    } else if (std::regex_search(line, m, brace)) {
      start = m[1].matched ? static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)) : 0;
    } else if (std::regex_search(line, m, row)) {
      l.lines.push_back({static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16)), std::stoul(m[1])});
    } else if (!function.empty() && std::regex_search(line, m, close)) {
      l.functions[function] = {start, static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16))};
      function.clear();
    }
  }
  return l;
}

TEST_F(CoffLoadTest, SdbObjectAgreesWithTheAssemblersListing) {
  const Listing l = ReadListing();
  ASSERT_EQ(l.members.size(), 3u);
  ASSERT_EQ(l.functions.size(), 3u);
  ASSERT_GE(l.lines.size(), 10u);
  ASSERT_EQ(Run("Data.LOAD.COFF " + Fixture("coff/sdb.o") + " /NOCODE /INT16"), "") << Message();
  EXPECT_EQ(Message(), "file '" + Fixture("coff/sdb.o") + "' (COFF) loaded.");
  for (const auto& [tag, members] : l.members) {
    const TypeRecord* t = Type(tag);
    ASSERT_NE(t, nullptr) << tag;
    ASSERT_EQ(t->count, members.size()) << tag;
    const auto* list = static_cast<const TypeMember*>(t->first);
    for (std::uint32_t i = 0; i < t->count; ++i) {
      const std::string name(list[i].name, list[i].nameLength);
      ASSERT_EQ(members.count(name), 1u) << tag << "." << name;
      EXPECT_EQ(static_cast<int>(list[i].bitPosition), members.at(name).first) << tag << "." << name;
      EXPECT_EQ(list[i].bitSize, members.at(name).second) << tag << "." << name;
    }
  }
  for (const auto& [tag, values] : l.enumerators) {
    const TypeRecord* t = Type(tag);
    ASSERT_NE(t, nullptr) << tag;
    ASSERT_EQ(t->kind, 9);
    ASSERT_EQ(SYM_EnumeratorCount(t), values.size());
    const auto* list = static_cast<const TypeEnumerator*>(t->first);
    for (std::uint32_t i = 0; i < SYM_EnumeratorCount(t); ++i)
      EXPECT_EQ(static_cast<int>(list[i].value), values.at(std::string(list[i].name, list[i].nameLength)));
  }
  for (const auto& [name, range] : l.functions) {
    const SymbolRecord* f = Symbol("_" + name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->kind, kSymKindFunction) << name;
    EXPECT_EQ(f->start, range.first) << name;
    EXPECT_EQ(f->end, range.second - 1) << name;
  }
  for (const auto& [address, line] : l.lines) EXPECT_EQ(LineAt(address), line) << std::hex << address;
  // The H8/300 listing of the original object has the same line numbers.
  const std::string h8 = FixtureBytes("sdb.h8.objdump");
  std::smatch m;
  std::string rest = h8;
  std::vector<std::uint32_t> h8lines;
  const std::regex row("file sdb.c line (\\d+) addr");
  for (; std::regex_search(rest, m, row); rest = m.suffix()) h8lines.push_back(std::stoul(m[1]));
  std::vector<std::uint32_t> ours;
  for (const auto& r : l.lines) ours.push_back(r.second);
  EXPECT_EQ(h8lines, ours);
  // Parameters and locals of scale, with their frame offsets.
  const SymbolRecord* factor = Symbol("_scale\\factor");
  ASSERT_NE(factor, nullptr);
  EXPECT_EQ(factor->start, 0xFFFFFFFCu);
  EXPECT_EQ(factor->flags & 0x80, 0x80);
  EXPECT_NE(Symbol("_scale\\r"), nullptr);
  // Globals of the types of the file.
  const SymbolRecord* table = Symbol("_table");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(static_cast<const GlobalRecord*>(table)->type, Type("rec"));
  EXPECT_EQ(Type("rec")->size, 20u);
  // A static in .bss; shade, at 0 of .data, is entered with ANYSYM only.
  const SymbolRecord* counter = Symbol("_counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->start, 2u);
  EXPECT_EQ(counter->end, 3u);
  EXPECT_EQ(Symbol("_shade"), nullptr);
  ASSERT_EQ(Run("Data.LOAD.COFF " + Fixture("coff/sdb.o") + " /NOCODE /INT16 /ANYSYM"), "") << Message();
  const SymbolRecord* shade = Symbol("_shade");
  ASSERT_NE(shade, nullptr);
  EXPECT_EQ(static_cast<const GlobalRecord*>(shade)->type, Type("color"));
  EXPECT_NE(Type("point_t"), nullptr);
}

// The value a function returns: a register variable of its body block,
// live behind the block; "ICC" keeps it to the block's last byte, "MCS2"
// to the block and places it behind the two frame parameters of scale.
TEST_F(CoffLoadTest, ReturnValueRangesByCompilerOption) {
  struct Case {
    const char* options;
    bool inside;       // live over the block rather than behind it
    bool icc;          // the block's last byte to the byte behind it
    std::uint32_t at;  // the location
  };
  const Case cases[] = {{"", false, false, 0}, {" /ICC", false, true, 0}, {" /MCS2", true, false, 8},
                        {" /MCS2 /ICC", true, false, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.COFF " + Fixture("coff/sdb.o") + " /NOCODE /INT16" + c.options), "") << Message();
    const SymbolRecord* scale = Symbol("_scale");
    ASSERT_NE(scale, nullptr);
    const LocalRecord* r = nullptr;
    for (const SymbolRecord* s = SYM_ProgramAt(0)->locals.head; s; s = s->next)
      if (std::string(s->name, s->nameLength) == "return" && s->parent && s->parent->parent == scale)
        r = static_cast<const LocalRecord*>(s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Symbol("_scale\\return"), r);
    // Behind the parameters.
    ASSERT_NE(r->next, nullptr);
    EXPECT_EQ(std::string(r->next->name, r->next->nameLength), "r");
    const SymbolRecord* body = r->parent;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(r->start, c.at);
    if (c.inside) {
      EXPECT_EQ(r->codeStart, body->start);
      EXPECT_EQ(r->codeEnd, body->end + 1);
    } else if (c.icc) {
      EXPECT_EQ(r->codeStart, body->end);
      EXPECT_EQ(r->codeEnd, body->end + 1);
    } else {
      EXPECT_EQ(r->codeStart, body->end + 1);
      ASSERT_NE(body->parent, nullptr);
      EXPECT_EQ(r->codeEnd, body->parent->end);
    }
  }
}

TEST_F(CoffLoadTest, DwarfSectionsGoToTheDwarfReaders) {
  // The code of the object starts at 0: ANYSYM keeps its unit.
  ASSERT_EQ(Run("Data.LOAD.COFF " + Fixture("coff/dw.o") + " /NOCODE /ANYSYM"), "") << Message();
  EXPECT_EQ(Message(), "file '" + Fixture("coff/dw.o") + "' (COFF/DWARF2) loaded.");
  // The tools' view: scale and main in .text with their DWARF ranges, and
  // the rows of the line program.
  const std::string dwarf = FixtureBytes("dw.dwarf");
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(dwarf, m, std::regex("DW_AT_name\\s*: main\\n(.*\\n){1,6}.*DW_AT_low_pc\\s*: 0x([0-9a-f]+)")));
  const std::uint32_t main = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
  const SymbolRecord* f = Symbol("main");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, kSymKindFunction);
  EXPECT_EQ(f->start, main);
  std::string rest = dwarf;
  const std::regex row("sdb\\.c\\s+(\\d+)\\s+0x([0-9a-f]+)\\s+x");
  int rows = 0;
  for (; std::regex_search(rest, m, row); rest = m.suffix(), ++rows)
    EXPECT_EQ(LineAt(static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16))), std::stoul(m[1])) << m[0];
  EXPECT_GT(rows, 10);
  // DW_AT_byte_size of struct rec.
  ASSERT_TRUE(std::regex_search(dwarf, m, std::regex("DW_AT_name\\s*: rec\\n.*DW_AT_byte_size\\s*: (\\d+)")));
  const SymbolRecord* table = Symbol("table");
  ASSERT_NE(table, nullptr);
  ASSERT_NE(static_cast<const GlobalRecord*>(table)->type, nullptr);
  EXPECT_EQ(static_cast<const GlobalRecord*>(table)->type->size, std::stoul(m[1]));
}

// A damaged copy of sdb.o.
struct Damage {
  const char* what;
  void (*apply)(std::string& f);
  const char* key;
};

std::size_t SymbolAt(const std::string& f, std::uint32_t index) { return Get32(f, 8) + 18 * index; }

// The index of the first entry of a storage class.
std::uint32_t FirstOfClass(const std::string& f, std::uint8_t cls) {
  for (std::uint32_t i = 0; i < Get32(f, 12); ++i)
    if (static_cast<std::uint8_t>(f[SymbolAt(f, i) + 16]) == cls) return i;
  return 0;
}

TEST_F(CoffLoadTest, DamagedFilesEndWithTheirKey) {
  const Damage cases[] = {
      {"intact", [](std::string&) {}, ""},
      {"two auxiliary entries", [](std::string& f) { f[SymbolAt(f, 0) + 17] = 2; }, "#load_wrongitem"},
      {"numaux 255 is none",
       [](std::string& f) {
         // The tag entry of point loses its auxiliary entry, which becomes a
         // label of its own (class 6, an unnamed entry at value 0).
         f[SymbolAt(f, 2) + 17] = static_cast<char>(255);
         std::memset(&f[SymbolAt(f, 3)], 0, 18);
         f[SymbolAt(f, 3)] = 'a';
         f[SymbolAt(f, 3) + 16] = 6;
       },
       ""},
      {"unknown storage class", [](std::string& f) { f[SymbolAt(f, FirstOfClass(f, 8)) + 16] = 77; },
       "#load_wrongitem"},
      {"class 0", [](std::string& f) { f[SymbolAt(f, FirstOfClass(f, 8)) + 16] = 0; }, "#load_wrongitem"},
      {"symbol count beyond the file", [](std::string& f) { Put32(f, 12, 0x00FFFFFF); }, "#load_wrongitem"},
      {"symbol count over the limit", [](std::string& f) { Put32(f, 12, 0x01000001); }, "#load_typeov"},
      {"symbol table beyond the file", [](std::string& f) { Put32(f, 8, 0x7FFFFFF0); }, "#load_wrongitem"},
      {"section count beyond the file", [](std::string& f) { Put16(f, 2, 0xFFFF); }, "#load_wrongitem"},
      {"string offset beyond the table",
       [](std::string& f) {
         const std::size_t e = SymbolAt(f, FirstOfClass(f, 2));
         Put32(f, e, 0);
         Put32(f, e + 4, 0x10000);
       },
       "#load_wrongitem"},
      {"contents beyond the file", [](std::string& f) { Put32(f, 20 + 20, 0x7FFFFF00); }, "#load_wrongitem"},
      {"line numbers beyond the file", [](std::string& f) { Put16(f, 20 + 34, 0x7FFF); }, "#load_wrongitem"},
      {"line count 0xFFFF: up to the symbol table", [](std::string& f) { Put16(f, 20 + 34, 0xFFFF); }, ""},
      {"truncated in the symbol table", [](std::string& f) { f.resize(Get32(f, 8) + 40); }, "#load_wrongitem"},
      {"C_FIELD without auxiliary entry",
       [](std::string& f) {
         const std::size_t e = SymbolAt(f, FirstOfClass(f, 18));
         f[e + 17] = 0;
         // Its old auxiliary entry is a member entry of its own.
         std::memcpy(&f[e + 18], &f[SymbolAt(f, FirstOfClass(f, 8))], 18);
       },
       "#load_wrongitem"},
      {"tag index beyond the table",
       [](std::string& f) {
         const std::uint32_t i = FirstOfClass(f, 13);
         Put32(f, SymbolAt(f, i + 1), 0x00FFFFFF);
       },
       ""},
      {".ef without .bf",
       [](std::string& f) {
         for (std::uint32_t i = 0; i < Get32(f, 12); ++i)
           if (std::memcmp(&f[SymbolAt(f, i)], ".bf", 4) == 0) {
             std::memcpy(&f[SymbolAt(f, i)], ".xx", 4);
             break;
           }
       },
       "#load_incons"},
  };
  const std::string original = FixtureBytes("sdb.o");
  for (const Damage& c : cases) {
    std::string f = original;
    c.apply(f);
    Write("bad.o", f);
    SYM_Init();
    EXPECT_EQ(Run("Data.LOAD.COFF " + Path("bad.o") + " /NOCODE /INT16"), c.key) << c.what << ": " << Message();
  }
}

// Names of tags, and a function without its auxiliary entry, in copies of
// sdb.o (entry 2 is the tag of point, 22 that of word, 38 the function
// scale with its auxiliary entry at 39).
TEST_F(CoffLoadTest, TagNamesAndFunctionsWithoutSize) {
  const std::string original = FixtureBytes("sdb.o");
  ASSERT_EQ(original.substr(SymbolAt(original, 2), 6), "_point");
  ASSERT_EQ(original.substr(SymbolAt(original, 22), 5), "_word");
  ASSERT_EQ(original.substr(SymbolAt(original, 38), 6), "_scale");
  const auto rename = [&](std::uint32_t index, const char* name) {
    std::string f = original;
    std::memset(&f[SymbolAt(f, index)], 0, 8);
    std::memcpy(&f[SymbolAt(f, index)], name, std::strlen(name));
    return f;
  };
  struct Case {
    std::string file;
    const char* options;
    const char* type;  // a type of that name exists
  } cases[] = {
      {rename(2, "_pt.12"), "", "struct pt"},
      {rename(2, "_pt.12"), " /GNUCPP", "pt"},
      {rename(2, "_pt."), "", "struct pt"},
      {rename(22, "_w.7"), " /GNUCPP", "union w"},
      {original, "", "point"},
  };
  for (const Case& c : cases) {
    Write("tag.o", c.file);
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.COFF " + Path("tag.o") + " /NOCODE /INT16" + c.options), "") << c.type;
    const TypeRecord* t = Type(c.type);
    ASSERT_NE(t, nullptr) << c.type << c.options;
    EXPECT_EQ(t->kind, std::string(c.type).rfind("union", 0) == 0 ? 7 : 6) << c.type;
  }
  // With "CFRONT" a structure with members is a class with its header; a
  // union is not.
  SYM_Init();
  ASSERT_EQ(Run("Data.LOAD.COFF " + Fixture("coff/sdb.o") + " /NOCODE /INT16 /CFRONT"), "") << Message();
  const TypeRecord* point = Type("point");
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->flags & (kTypeFlagClassHeader | 0x30), kTypeFlagClassHeader | 0x30);
  EXPECT_EQ(SYM_ClassHeaderOf(point->first)->vptrIndex, 0xFFFF);
  EXPECT_EQ(point->count, 2u);
  const TypeRecord* word = Type("word");
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->flags & kTypeFlagClassHeader, 0);
  // A tag named like a local label gets the bare kind as its name, without
  // the named flag.
  Write("tag.o", rename(22, ".3fake"));
  SYM_Init();
  ASSERT_EQ(Run("Data.LOAD.COFF " + Path("tag.o") + " /NOCODE /INT16 /ANYSYM"), "") << Message();
  const SymbolRecord* w = Symbol("_w");
  ASSERT_NE(w, nullptr);
  const TypeRecord* unnamed = static_cast<const GlobalRecord*>(w)->type;
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(std::string(unnamed->name, unnamed->nameLength), "union");
  EXPECT_EQ(unnamed->flags & kTypeFlagNamed, 0);
  EXPECT_EQ(unnamed->kind, 7);
  // Without its auxiliary entry scale has no size: it ends 3 bytes behind
  // its .ef (at 0x19); the old auxiliary entry reads as a label at 0.
  std::string f = original;
  f[SymbolAt(f, 38) + 17] = 0;
  std::memset(&f[SymbolAt(f, 39)], 0, 18);
  f[SymbolAt(f, 39)] = 'a';
  f[SymbolAt(f, 39) + 16] = 6;
  Write("nosize.o", f);
  SYM_Init();
  ASSERT_EQ(Run("Data.LOAD.COFF " + Path("nosize.o") + " /NOCODE /INT16"), "") << Message();
  const SymbolRecord* scale = Symbol("_scale");
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale->end, 0x19u + 3);
}

// A file entry without its auxiliary entry (entry 0 of sdb.o is the file
// sdb.c, its name in entry 1): the module takes the entry's own name, none
// for the ".file" that every file entry is called, and the load warns; the
// functions and lines of the file are read as before.
TEST_F(CoffLoadTest, FileEntryWithoutItsAuxiliaryEntry) {
  const std::string original = FixtureBytes("sdb.o");
  ASSERT_EQ(original.substr(SymbolAt(original, 0), 5), ".file");
  ASSERT_EQ(original.substr(SymbolAt(original, 1), 5), "sdb.c");
  struct Case {
    const char* own;     // the entry's name
    const char* module;  // the name of the module it makes
  } cases[] = {{".file", ""}, {"x.c", "x"}, {"longname", "longname"}};
  for (const Case& c : cases) {
    std::string f = original;
    std::memset(&f[SymbolAt(f, 0)], 0, 8);
    std::memcpy(&f[SymbolAt(f, 0)], c.own, std::strlen(c.own));
    f[SymbolAt(f, 0) + 17] = 0;
    // The old auxiliary entry reads as a label at 0.
    std::memset(&f[SymbolAt(f, 1)], 0, 18);
    f[SymbolAt(f, 1)] = 'a';
    f[SymbolAt(f, 1) + 16] = 6;
    Write("noaux.o", f);
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.COFF " + Path("noaux.o") + " /NOCODE /INT16"), "") << c.own << ": " << Message();
    EXPECT_TRUE(LOAD_CurrentJob().withWarnings) << c.own;
    const SymbolRecord* scale = Symbol("_scale");
    ASSERT_NE(scale, nullptr) << c.own;
    EXPECT_EQ(scale->kind, kSymKindFunction) << c.own;
    const ModuleRecord* m = SYM_FindModuleAt(AddressValue{scale->start, LOAD_Settings().programAccess});
    ASSERT_NE(m, nullptr) << c.own;
    EXPECT_EQ(std::string(m->name, m->nameLength), c.module) << c.own;
    EXPECT_NE(LineAt(scale->start), 0u) << c.own;
  }
}

TEST_F(CoffLoadTest, BigEndianObjectsAndOptionalHeaders) {
  // The H8/300 object is big-endian: its counts read as nonsense.
  EXPECT_EQ(Run("Data.LOAD.COFF " + Fixture("coff/sdb.h8.o") + " /NOCODE"), "#load_wrongitem") << Message();
  // An optional header before the section headers is skipped.
  std::string f = FixtureBytes("sdb.o");
  const std::uint32_t extra = 28;
  f.insert(20, std::string(extra, '\x5A'));
  Put16(f, 16, extra);
  Put32(f, 8, Get32(f, 8) + extra);
  const std::uint32_t sections = static_cast<std::uint8_t>(f[2]);
  for (std::uint32_t i = 0; i < sections; ++i) {
    const std::size_t h = 20 + extra + 40 * i;
    for (std::size_t field : {20u, 24u, 28u})
      if (Get32(f, h + field)) Put32(f, h + field, Get32(f, h + field) + extra);
  }
  Write("opt.o", f);
  ASSERT_EQ(Run("Data.LOAD.COFF " + Path("opt.o") + " /NOCODE /INT16"), "") << Message();
  const SymbolRecord* scale = Symbol("_scale");
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale->end, 0x18u);
  EXPECT_EQ(LineAt(0x6), 15u);
}

TEST_F(CoffLoadTest, ContentsGoToTheTarget) {
  ASSERT_EQ(Run("Data.LOAD.COFF " + Fixture("coff/sdb.o") + " 0x10000000 /INT16"), "") << Message();
  // Every instruction became a nop; .data, at 0 of the object as well,
  // holds shade (BLUE, 6) and is written after .text.
  const std::vector<std::uint8_t> code = Memory(0x10000000, 6);
  EXPECT_EQ(code, (std::vector<std::uint8_t>{0x06, 0x00, 0x00, 0x00, 0x90, 0x90}));
  const SymbolRecord* scale = Symbol("_scale");
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale->start, 0x10000000u);
}

// Placed sections: .text at 0x1000 and .data behind it, whatever the
// order of the options; symbols, line rows and contents move with them.
TEST_F(CoffLoadTest, RelocPlacesSections) {
  for (const char* options : {" /RELOC .data AFTER .text /RELOC .text AT 0x10001000",
                              " /RELOC .text AT 0x10001000 /RELOC .data AFTER .text"}) {
    SCOPED_TRACE(options);
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.COFF " + Fixture("coff/sdb.o") + " /INT16 /ANYSYM" + options), "") << Message();
    const SymbolRecord* scale = Symbol("_scale");
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->start, 0x10001000u);
    EXPECT_EQ(scale->end, 0x10001018u);
    EXPECT_EQ(LineAt(0x10001006), 15u);
    // .text is 0x30 bytes long: .data follows at 0x10001030.
    const SymbolRecord* shade = Symbol("_shade");
    ASSERT_NE(shade, nullptr);
    EXPECT_EQ(shade->start, 0x10001030u);
    // .bss is not placed.
    EXPECT_EQ(Symbol("_counter")->start, 2u);
    EXPECT_EQ(Memory(0x10001030, 2), (std::vector<std::uint8_t>{0x06, 0x00}));
    EXPECT_EQ(Memory(0x10001000, 2), (std::vector<std::uint8_t>{0x90, 0x90}));
  }
  // A further section name that the file does not have moves nothing.
  SYM_Init();
  ASSERT_EQ(Run("Data.LOAD.COFF " + Fixture("coff/sdb.o") + " /NOCODE /INT16 /RELOC .nosuch AT 0x5000"), "")
      << Message();
  EXPECT_EQ(Symbol("_scale")->start, 0u);
}

// The DWARF object placed: the relocations of its debugging sections move
// the functions and line rows of the DWARF information with .text.
TEST_F(CoffLoadTest, RelocatedDebuggingSections) {
  const std::string dwarf = FixtureBytes("dw.dwarf");
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(dwarf, m, std::regex("DW_AT_name\\s*: main\\n(.*\\n){1,6}.*DW_AT_low_pc\\s*: 0x([0-9a-f]+)")));
  const std::uint32_t main = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
  ASSERT_EQ(Run("Data.LOAD.COFF " + Fixture("coff/dw.o") + " /NOCODE /RELOC .text AT 0x10002000"), "") << Message();
  const SymbolRecord* f = Symbol("main");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->start, 0x10002000u + main);
  std::string rest = dwarf;
  const std::regex row("sdb\\.c\\s+(\\d+)\\s+0x([0-9a-f]+)\\s+x");
  int rows = 0;
  for (; std::regex_search(rest, m, row); rest = m.suffix(), ++rows)
    EXPECT_EQ(LineAt(0x10002000u + static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16))), std::stoul(m[1]))
        << m[0];
  EXPECT_GT(rows, 10);
  // An unknown relocation type of .debug_info ends the load.
  std::string f2 = FixtureBytes("dw.o");
  const std::uint32_t sections = static_cast<std::uint8_t>(f2[2]);
  for (std::uint32_t i = 0; i < sections; ++i) {
    const std::size_t h = 20 + 40 * i;
    if (f2[h] != 0 || Get32(f2, h + 24) == 0) continue;
    const std::uint32_t strings = Get32(f2, 8) + 18 * Get32(f2, 12);
    if (std::string(f2.c_str() + strings + Get32(f2, h + 4)) != ".debug_info") continue;
    Put16(f2, Get32(f2, h + 24) + 8, 0x77);
  }
  Write("badrel.o", f2);
  SYM_Init();
  EXPECT_EQ(Run("Data.LOAD.COFF " + Path("badrel.o") + " /NOCODE /RELOC .text AT 0x10002000"), "#load_wrongitem")
      << Message();
}

// A table of a million labels (and its loader run step by step as the
// framework runs it): every step reads at most ten entries once its
// slice has passed, so that no step holds the main loop.
TEST_F(CoffLoadTest, MillionEntriesLoadInSlices) {
  constexpr std::uint32_t kCount = 1000000;
  std::string f(20 + 40, '\0');
  Put16(f, 0, 0x14C);
  Put16(f, 2, 1);
  Put32(f, 8, 20 + 40 + 16);
  Put32(f, 12, kCount);
  std::memcpy(&f[20], ".text", 5);
  Put32(f, 20 + 16, 16);
  Put32(f, 20 + 20, 60);
  Put32(f, 20 + 36, 0x20);
  f += std::string(16, '\x90');
  std::string e(18, '\0');
  for (std::uint32_t i = 0; i < kCount; ++i) {
    const std::string name = "L" + std::to_string(i % 9999999);
    std::memset(&e[0], 0, 8);
    std::memcpy(&e[0], name.data(), std::min<std::size_t>(8, name.size()));
    // Labels at 0 are not entered: one in a thousand is.
    Put32(e, 8, i % 1000 == 0 ? 1 + i % 15 : 0);
    Put16(e, 12, 1);
    e[16] = 6;
    f += e;
  }
  f += std::string(4, '\0');
  Write("big.o", f);

  LOAD_InitJob(false);
  LoadJob& job = LOAD_CurrentJob();
  job.fileName = Path("big.o");
  job.progressInterval = 0;
  COFF_ResetOptions();
  LOAD_Settings().code = false;
  job.file = FILE_Open(job.fileName.c_str(), 0);
  ASSERT_NE(job.file, nullptr);
  SYMLOAD_NewProgram();
  std::uint64_t before = 0, widest = 0, steps = 0;
  for (int more = 1; more;) {
    more = COFF_Load();
    ++steps;
    const std::uint64_t done = LOAD_State().symbolDone;
    if (done > before) widest = std::max(widest, done - before);
    before = done;
  }
  COFF_Close();
  FILE_Close(job.file);
  job.file = nullptr;
  EXPECT_GE(steps, kCount / 10);
  EXPECT_LE(widest, 10u * 18u);
  ASSERT_NE(SYM_CurrentProgram(), nullptr);
  EXPECT_EQ(SYM_CurrentProgram()->globals.count, kCount / 1000);
  SYMLOAD_SortProgram(false);
}

TEST(CoffSupport, UnescapeName) {
  struct Case {
    const char* source;
    const char* text;
    std::ptrdiff_t end;  // -1: the final zero byte
  } cases[] = {
      {"AB.41C", "ABAC", -1}, {"X.4", "X", 2}, {"X.g1", "X", 2}, {"x.4a", "x", 2}, {"..e", "", 1}, {"", "", -1},
  };
  for (const Case& c : cases) {
    char buffer[32] = {};
    std::strcpy(buffer, c.source);
    char out[32];
    const char* end = COFF_UnescapeName(out, buffer);
    EXPECT_STREQ(out, c.text) << c.source;
    EXPECT_EQ(end - buffer, c.end < 0 ? static_cast<std::ptrdiff_t>(std::strlen(c.source)) : c.end) << c.source;
    // In place.
    COFF_UnescapeName(buffer, buffer);
    EXPECT_STREQ(buffer, c.text) << c.source;
  }
}

TEST(CoffSupport, RelocateStabBySection) {
  COFF_StabOffsets() = CoffStabOffsets{0x8000, 0x100000, 0x200000};
  struct Case {
    std::uint32_t type, expected;
  } cases[] = {{0x45, 0x8100},   {0x04, 0x100},    {0x05, 0x100},  {0x24, 0x8100}, {0x07, 0x100100}, {0x27, 0x100100},
               {0x08, 0x200100}, {0x29, 0x200100}, {0x64, 0x8100}, {0xC0, 0x8100}, {0xE1, 0x8100},   {0x80, 0x100}};
  for (const Case& c : cases) EXPECT_EQ(COFF_RelocateStab(0x100, c.type), c.expected) << std::hex << c.type;
  COFF_StabOffsets() = CoffStabOffsets{0xFFFFFFFFu, 0, 0};
  EXPECT_EQ(COFF_RelocateStab(0x100, 0x44), 0xFFu);
  COFF_StabOffsets() = CoffStabOffsets{};
}

}  // namespace
