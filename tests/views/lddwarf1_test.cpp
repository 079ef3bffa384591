// DWARF version 1 in an ELF file: the ".debug" and ".line" sections that
// tests/symbols/fixtures/dwarf1/gen_dwarf1.py writes from the DWARF 1
// layout (there is no producer of it today), checked against what the
// generator says they describe (d1.expect); and damaged entries.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symclass.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"

namespace {

// Binary mode keeps the bytes as stored, since callers index the result by file offset. A file
// that cannot be opened gives an empty string, not a failure here.
std::string FixtureBytes(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("dwarf1/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads four bytes, least significant first: 34 12 00 00 gives 0x1234. The cast to an unsigned
// byte matters, because a plain char of 0x80 or more could be sign-extended and set the upper
// bits. All four bytes from "at" must lie inside the string.
std::uint32_t Get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// Offset and size of a section of the ELF file.
std::pair<std::uint32_t, std::uint32_t> Section(const std::string& f, const char* wanted) {
  // These are ELF32 header fields: the section table offset at 32, the section count at 48 and the
  // index of the name table at 50. The last two are 16 bits wide, so the 32-bit read is masked;
  // unmasked, the count would carry the index in its upper half.
  const std::uint32_t shoff = Get32(f, 32), count = Get32(f, 48) & 0xFFFF, strndx = Get32(f, 50) & 0xFFFF;
  // A section header takes 40 bytes, with the name offset at +0, the address at +12, the file
  // offset at +16 and the size at +20.
  const std::uint32_t names = Get32(f, shoff + 40 * strndx + 16);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t h = shoff + 40 * i;
    if (std::strcmp(f.c_str() + names + Get32(f, h), wanted) == 0) return {Get32(f, h + 16), Get32(f, h + 20)};
  }
  // No section of that name gives offset and size 0, so a caller has to check the size before it
  // uses the offset.
  return {0, 0};
}

// DWARF 1 entries built here.
using Bytes = std::string;
// The braces pick the list constructor, which gives exactly two characters; parentheses would mean
// a count and a fill character. The casts drop the higher bits, which Le32 relies on: 0x2000
// becomes 00 20 00 00.
Bytes Le16(std::uint32_t v) { return Bytes{static_cast<char>(v), static_cast<char>(v >> 8)}; }
Bytes Le32(std::uint32_t v) { return Le16(v) + Le16(v >> 16); }
// DWARF 1 keeps the form of a value in the low four bits of the attribute name, so code 3 with
// form 8 is written as 0x0038. A reader can therefore step over an attribute it does not know, as
// long as it knows the form.
Bytes Attr(std::uint32_t code, std::uint32_t form, const Bytes& value) { return Le16(code << 4 | form) + value; }
// The terminating zero is added as a character of its own, because it is part of the value and
// ends the string for the reader.
Bytes Str(std::uint32_t code, const std::string& text) { return Attr(code, 8, text + '\0'); }
Bytes Data4(std::uint32_t code, std::uint32_t v) { return Attr(code, 6, Le32(v)); }
Bytes Addr(std::uint32_t code, std::uint32_t v) { return Attr(code, 1, Le32(v)); }
Bytes Fund(std::uint32_t ft) { return Attr(5, 5, Le16(ft)); }
// Form 3 has a 16-bit length in front of the data, and that length does not count itself. The
// location of a global is one 5-byte atom, so it is written as 05 00, then 03 and the address.
Bytes Block(std::uint32_t code, const Bytes& data) {
  return Attr(code, 3, Le16(static_cast<std::uint32_t>(data.size())) + data);
}
// Location atoms with an operand take five bytes and those without take one. The tests use 2 for a
// register, 3 for an address, 4 for a constant and 7 for an addition, which has no operand.
Bytes Atom(std::uint8_t op, std::uint32_t v) { return Bytes(1, static_cast<char>(op)) + Le32(v); }
Bytes Atom(std::uint8_t op) { return Bytes(1, static_cast<char>(op)); }
// The length of an entry counts its own four bytes and the two of the tag, hence the 6: an entry
// without attributes has length 6. Siblings and type references are computed from these sizes.
Bytes Entry(std::uint32_t tag, const Bytes& attributes) {
  return Le32(static_cast<std::uint32_t>(6 + attributes.size())) + Le16(tag) + attributes;
}
// A global variable v at 0x2000 (or an address given).
Bytes Global(const Bytes& type, std::uint32_t address = 0x2000, const std::string& name = "v") {
  // The type comes in as a finished attribute, so the same helper serves fundamental, modified and
  // user-defined types.
  return Entry(0x0007, Str(3, name) + type + Block(2, Atom(3, address)));
}
// Builds a compile unit entry followed by its body. References in DWARF 1 count from the start of
// the section, so "at" must be the offset at which the unit will stand; a unit that is not first
// needs it for a correct sibling. The code range is always 0x1000 to 0x1100.
Bytes Unit(const std::string& name, const Bytes& body, std::uint32_t at = 0, std::uint32_t language = 1) {
  Bytes u =
      Entry(0x0011, Attr(1, 2, Le32(0)) + Str(3, name) + Addr(17, 0x1000) + Addr(18, 0x1100) + Data4(19, language));
  // The sibling: the end of the unit's entries.
  const std::uint32_t end = at + static_cast<std::uint32_t>(u.size() + body.size());
  // The sibling is the first attribute, so its value stands at 8: four bytes of length, two of
  // tag, two of attribute name. It is filled in afterwards because it depends on the size of the
  // whole unit. With the name "e.c" the head has 36 bytes, so an empty unit at 0 gets the sibling
  // 36.
  u.replace(8, 4, Le32(end));
  return u + body;
}

class Dwarf1LoadTest : public LoadTest {
 protected:
  // The base class is set up first and taken down last, so the symbol tables are initialized while
  // the support of LoadTest is in place. Tests that load more than once call SYM_Init again before
  // each load, so that symbols of an earlier load cannot satisfy a later check.
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
  // An unknown path gives null, which is why the tests assert on the result before they read it.
  static const SymbolRecord* Symbol(const std::string& path) { return SYM_ResolveSymbolPath(path.c_str()); }
};

// Loads the linked fixture without and with INCLUDE and walks the lines of d1.expect. The first
// word of a line selects the check, the other fields are its operands.
TEST_F(Dwarf1LoadTest, EntriesAndRowsAreWhatTheGeneratorDescribes) {
  for (const bool include : {false, true}) {
    SCOPED_TRACE(include ? "INCLUDE" : "");
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("dwarf1/d1.elf") + " /NOCODE" + (include ? " /INCLUDE" : "")), "")
        << Message();
    EXPECT_EQ(Message(), "file '" + Fixture("dwarf1/d1.elf") + "' (ELF/DWARF) loaded.");
    // The unit is the module of its code, named by the unit's file name.
    const ModuleRecord* module = SYM_FindModuleAt(AddressValue{Symbol("add")->start, LOAD_Settings().programAccess});
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(std::string(module->name, module->nameLength), "d1.c");
    ASSERT_NE(module->primarySource, nullptr);
    EXPECT_EQ(std::string(module->primarySource->name, module->primarySource->nameLength), "/src/d1.c");
    std::istringstream in(FixtureBytes("d1.expect"));
    int checked = 0;
    for (std::string line; std::getline(in, line); ++checked) {
      std::istringstream f(line);
      std::string what, a, b, c;
      // A line with fewer fields leaves the remaining strings empty, so each branch reads just the
      // fields its kind of line has.
      f >> what >> a >> b >> c;
      if (what == "function") {
        const SymbolRecord* s = Symbol(a);
        ASSERT_NE(s, nullptr) << line;
        EXPECT_EQ(s->kind, kSymKindFunction) << line;
        EXPECT_EQ(s->start, std::stoul(b, nullptr, 16)) << line;
        EXPECT_EQ(s->end, std::stoul(c, nullptr, 16)) << line;
      } else if (what == "variable") {
        const SymbolRecord* s = Symbol(a);
        ASSERT_NE(s, nullptr) << line;
        EXPECT_EQ(s->kind, kSymKindVariable) << line;
        EXPECT_EQ(s->start, std::stoul(b, nullptr, 16)) << line;
      } else if (what == "size") {
        const SymbolRecord* s = Symbol(a);
        ASSERT_NE(s, nullptr) << line;
        // The cast is not checked at run time, so a "size" line has to name a variable and not a
        // function.
        const TypeRecord* t = static_cast<const GlobalRecord*>(s)->type;
        ASSERT_NE(t, nullptr) << line;
        EXPECT_EQ(t->size, std::stoul(b)) << line;
      } else if (what == "member" || what == "enumerator") {
        // A C unit names its structures "struct ...".
        const TypeRecord* t = SYM_FindTypeFirst(a.c_str());
        // The plain name is tried first, which finds the enumerations; the structures of a C unit
        // need the prefix.
        if (!t) t = SYM_FindTypeFirst(("struct " + a).c_str());
        ASSERT_NE(t, nullptr) << line;
        // Without this flag a missing member or enumerator would compare nothing and the line
        // would pass.
        bool found = false;
        if (what == "member") {
          const auto* m = static_cast<const TypeMember*>(t->first);
          for (std::uint32_t i = 0; i < t->count; ++i)
            if (std::string(m[i].name, m[i].nameLength) == b) {
              found = true;
              EXPECT_EQ(m[i].bitPosition, std::stoul(c)) << line;
            }
        } else {
          const auto* e = static_cast<const TypeEnumerator*>(t->first);
          for (std::uint32_t i = 0; i < SYM_EnumeratorCount(t); ++i)
            if (std::string(e[i].name, e[i].nameLength) == b) {
              found = true;
              EXPECT_EQ(e[i].value, std::stoul(c)) << line;
            }
        }
        EXPECT_TRUE(found) << line;
      } else if (what == "local") {
        // A local is reached by the path of its function, a backslash and its own name.
        const SymbolRecord* s = Symbol(a + "\\" + b);
        ASSERT_NE(s, nullptr) << line;
        // The start of a local is an offset that may be negative but is held unsigned: -8 is
        // stored as 0xFFFFFFF8. The cast brings the sign back before the comparison.
        EXPECT_EQ(static_cast<std::int32_t>(s->start), std::stoi(c)) << line;
      } else if (what == "line") {
        const LineRecord* l = SYM_FindLineRecord(
            AddressValue{static_cast<std::uint32_t>(std::stoul(a, nullptr, 16)), LOAD_Settings().programAccess});
        ASSERT_NE(l, nullptr) << line;
        EXPECT_EQ(l->lastLine, std::stoul(b)) << line;
        // The file of the row: with "INCLUDE" the one its run names, else
        // the unit's.
        ASSERT_NE(l->source, nullptr) << line;
        // The fourth field of a "line" row is the file name. Without INCLUDE the rows are expected
        // to point to the unit's file even if the row names another.
        EXPECT_EQ(std::string(l->source->name, l->source->nameLength), "/src/" + (include ? c : std::string("d1.c")))
            << line;
      }
    }
    // Guards against an empty or unreadable d1.expect, with which the loop would check nothing and
    // the test would pass.
    EXPECT_GT(checked, 20);
  }
}

// The object file of the fixture, its ".debug" and ".line" relocated when
// the load places its sections; what the generator describes, moved.
TEST_F(Dwarf1LoadTest, PlacedObjectRelocatesEntriesAndRows) {
  // The two bases differ, so an address relocated against the wrong section shows up as a wrong
  // start.
  const std::string placed = " /RELOC .text AT 0x10000000 /RELOC .data AT 0x10008000";
  ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("dwarf1/d1r.o") + " /NOCODE" + placed), "") << Message();
  EXPECT_EQ(Message(), "file '" + Fixture("dwarf1/d1r.o") + "' (ELF/DWARF) loaded.");
  std::istringstream in(FixtureBytes("d1r.expect"));
  int functions = 0, variables = 0, rows = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string what, a, b, c;
    f >> what >> a >> b >> c;
    // The expected addresses are relative to their section: 0xA in .text becomes 0x1000000A, and
    // the same offset in .data becomes 0x1000800A.
    const auto at = [](const std::string& hex, std::uint32_t base) {
      return base + static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
    };
    if (what == "function") {
      const SymbolRecord* s = Symbol(a);
      ASSERT_NE(s, nullptr) << line;
      EXPECT_EQ(s->start, at(b, 0x10000000)) << line;
      EXPECT_EQ(s->end, at(c, 0x10000000)) << line;
      ++functions;
    } else if (what == "variable") {
      const SymbolRecord* s = Symbol(a);
      ASSERT_NE(s, nullptr) << line;
      EXPECT_EQ(s->start, at(b, 0x10008000)) << line;
      ++variables;
    } else if (what == "line") {
      const LineRecord* l = SYM_FindLineRecord(AddressValue{at(a, 0x10000000), LOAD_Settings().programAccess});
      ASSERT_NE(l, nullptr) << line;
      EXPECT_EQ(l->lastLine, std::stoul(b)) << line;
      ++rows;
    }
  }
  // The exact counts prove that each kind of line was present in d1r.expect, since a kind that is
  // absent would otherwise go unnoticed.
  EXPECT_EQ(functions, 3);
  EXPECT_EQ(variables, 5);
  EXPECT_EQ(rows, 5);

  // Not placed: the relocations are not applied.  A ".debug" at address 0
  // needs none; at another address the load warns, except for METROWERKS,
  // whose files carry relocations of that kind.  (The object made an
  // executable file that kept its relocations, as "ld -q" writes them: an
  // object loaded as it is gets a warning of its own.)
  std::string object = FixtureBytes("d1r.o");
  // Byte 16 is the low byte of the ELF file type; 1 is a relocatable object and 2 an executable.
  // The rest of the file, relocation sections included, stays as it is.
  object[16] = 2;
  Write("kept.o", object);
  // Returns the file offset of the section header itself, not of the section's data, because the
  // address field in it is to be changed. Offset 0 holds the ELF header, so 0 can stand for "not
  // found".
  const auto header = [&](const char* wanted) {
    const std::uint32_t shoff = Get32(object, 32), count = Get32(object, 48) & 0xFFFF;
    const std::uint32_t strndx = Get32(object, 50) & 0xFFFF;
    const std::uint32_t names = Get32(object, shoff + 40 * strndx + 16);
    for (std::uint32_t i = 0; i < count; ++i)
      if (std::strcmp(object.c_str() + names + Get32(object, shoff + 40 * i), wanted) == 0) return shoff + 40 * i;
    return 0u;
  };
  const std::uint32_t debugHeader = header(".debug");
  ASSERT_NE(debugHeader, 0u);
  Bytes moved = object;
  // The address field is at +12 of the section header. Replacing four bytes by four keeps all file
  // offsets valid.
  moved.replace(debugHeader + 12, 4, Le32(0x400));
  Write("moved.o", moved);
  struct Case {
    std::string file, options;
    bool warned;
  };
  // The first two cases differ in the section address alone and the last two in the option alone,
  // so each pair isolates one condition for the warning.
  const Case cases[] = {
      {Path("kept.o"), "", false},
      {Path("moved.o"), "", true},
      {Path("moved.o"), " /METROWERKS", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + c.options);
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.Elf " + c.file + " /NOCODE" + c.options), "") << Message();
    // Compared in both directions: a warning that is missing and one that is not expected both
    // fail.
    EXPECT_EQ(Message().find("with warnings") != std::string::npos, c.warned) << Message();
    // The entries hold the object's own addresses.
    const SymbolRecord* add = Symbol("add");
    ASSERT_NE(add, nullptr);
    // Equal in all three cases: neither the moved section header nor the option may shift the
    // addresses inside the entries.
    EXPECT_EQ(add->start, 0xAu);
  }
}

// A type as text: name, kind, size and what it is made of.
std::string Describe(const TypeRecord* t, int depth) {
  // Text is used because record addresses cannot be compared between two loads. A structure s of
  // kind 6 and size 4 with one int member begins "s/6/4 {a@0 int/".
  if (!t) return "-";
  std::string s = std::string(t->name, t->nameLength) + "/" + std::to_string(t->kind) + "/" + std::to_string(t->size);
  // The depth ends the recursion, which a structure that holds a pointer to itself would otherwise
  // never leave.
  if (depth == 0) return s;
  // Kinds 6 and 7 hold an array of members, kind 4 a dimension with its element type, and kinds 1,
  // 11 and 12 point to a single further type. The kind decides how "first" may be cast; other
  // kinds end with name, kind and size.
  if (t->kind == 6 || t->kind == 7) {
    const auto* m = static_cast<const TypeMember*>(t->first);
    for (std::uint32_t i = 0; i < t->count; ++i)
      s += " {" + std::string(m[i].name, m[i].nameLength) + "@" + std::to_string(m[i].bitPosition) + " " +
           Describe(m[i].type, depth - 1) + "}";
  } else if (t->kind == 4) {
    const auto* d = static_cast<const TypeDimension*>(t->first);
    s += " [" + std::to_string(d->upper) + "] " + Describe(d->element, depth - 1);
  } else if (t->kind == 1 || t->kind == 11 || t->kind == 12) {
    s += " -> " + Describe(static_cast<const TypeRecord*>(t->first), depth - 1);
  }
  return s;
}

// The load without options has to be the first round, because it supplies the description and the
// record count that both packed loads are measured against.
TEST_F(Dwarf1LoadTest, PackedLoadsDescribeTheSameTypesWithFewerRecords) {
  std::map<std::string, std::string> plain;
  std::uint32_t plainRecords = 0;
  for (const char* options : {"", " /PACK", " /FASTPACK"}) {
    SCOPED_TRACE(options);
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("dwarf1/d1.elf") + " /NOCODE" + options), "") << Message();
    const ProgramRecord* p = SYM_ProgramAt(0);
    ASSERT_NE(p, nullptr);
    std::map<std::string, std::string> types;
    for (const char* name : {"counter", "values", "origin", "shade", "label", "add", "main", "twice"}) {
      const SymbolRecord* s = Symbol(name);
      ASSERT_NE(s, nullptr) << name;
      // Functions and variables keep their type in different record classes, so the kind has to be
      // tested before the cast.
      types[name] = Describe(s->kind == kSymKindFunction ? static_cast<const FunctionRecord*>(s)->type
                                                         : static_cast<const GlobalRecord*>(s)->type,
                             3);
    }
    // True for the empty option string, that is, for the reference round.
    if (!*options) {
      plain = types;
      plainRecords = p->types.count;
      continue;
    }
    EXPECT_EQ(types, plain);
    // Equal descriptions alone would not show that packing saves anything; the bound allows one
    // record more than the plain load.
    EXPECT_LE(p->types.count, plainRecords + 1);
  }
}

// Each case patches a few bytes at the start of a valid ".debug" section and checks the key that
// the load returns.
TEST_F(Dwarf1LoadTest, DamagedEntries) {
  const std::string original = FixtureBytes("d1.elf");
  const auto section = Section(original, ".debug");
  const std::uint32_t debug = section.first, size = section.second;
  // The patches reach up to 63 bytes into the section, so it must be large enough for them to stay
  // inside it.
  ASSERT_GT(size, 100u);
  // The first entry is the compile unit; its first attribute is the
  // sibling (name 0x0012), then the name (0x0038) "d1.c".
  ASSERT_EQ(Get32(original, debug + 4) & 0xFFFF, 0x11u);
  // Offsets from the start of the unit: 0 is the length, 4 the tag, 6 the name of the first
  // attribute, 8 its value and 12 the name of the second. Writing F8 03 at 12 makes code 0x3F of
  // form 8, a string that can still be skipped by its zero. F9 03 at 6 has form 9, whose size is
  // not known, so the load has to stop. Setting byte 3 to 0x10 makes the length at least
  // 0x10000000.
  struct Case {
    const char* what;
    std::function<void(std::string&)> apply;
    // An empty key means that the load must succeed in spite of the change.
    const char* key;
  } cases[] = {
      {"entry length 2", [&](std::string& f) { f[debug] = 2, f[debug + 1] = 0, f[debug + 2] = 0, f[debug + 3] = 0; },
       "#load_wrongitem"},
      {"entry length beyond the section", [&](std::string& f) { f[debug + 3] = 0x10; }, "#load_wrongitem"},
      {"unknown attribute of form 9", [&](std::string& f) { f[debug + 6] = static_cast<char>(0xF9), f[debug + 7] = 3; },
       "#load_wrongitem"},
      {"attribute code 0", [&](std::string& f) { f[debug + 6] = 0x00, f[debug + 7] = 0; }, "#load_wrongitem"},
      {"unknown attribute of form 8 is skipped",
       [&](std::string& f) { f[debug + 12] = static_cast<char>(0xF8), f[debug + 13] = 3; }, ""},
      {"name without its end",
       [&](std::string& f) {
         // The text of the name starts at 14, behind its two-byte attribute name. Every zero up to
         // offset 63 is overwritten, the one that ends "d1.c" included, so the string runs on
         // through the data that follows.
         for (std::uint32_t i = debug + 14; i < debug + 64; ++i)
           if (f[i] == 0) f[i] = 'x';
       },
       "#load_wrongitem"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that the damage of one does not carry over to the next.
    std::string f = original;
    c.apply(f);
    Write("bad.elf", f);
    SYM_Init();
    EXPECT_EQ(Run("Data.LOAD.Elf " + Path("bad.elf") + " /NOCODE"), c.key) << c.what << ": " << Message();
  }
}

// The entries replace the section of d1.elf (appended to the file, the
// section header moved to them).
std::string WithDebug(const std::string& original, const Bytes& debug) {
  std::string f = original;
  const std::uint32_t shoff = Get32(f, 32), count = Get32(f, 48) & 0xFFFF, strndx = Get32(f, 50) & 0xFFFF;
  const std::uint32_t names = Get32(f, shoff + 40 * strndx + 16);
  // Taken before anything is appended, this is the offset at which the new entries will start.
  // Appending leaves every other section at its old place, also when the new entries are longer
  // than the old ones.
  const auto at = static_cast<std::uint32_t>(f.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t h = shoff + 40 * i;
    // Only the offset and size of ".debug" change. The other sections, ".line" among them, remain
    // those of the original file.
    if (std::strcmp(f.c_str() + names + Get32(f, h), ".debug") != 0) continue;
    f.replace(h + 16, 4, Le32(at));
    f.replace(h + 20, 4, Le32(static_cast<std::uint32_t>(debug.size())));
  }
  return f + debug;
}

// Runs small hand-built units through the load. The first part is a table of cases with options
// and checks; the second loads single type entries through the global v; the last loads two units
// of the same name.
TEST_F(Dwarf1LoadTest, EntriesAndAttributesEdgeCases) {
  const std::string original = FixtureBytes("d1.elf");
  const auto typeOf = [](const char* name) -> const TypeRecord* {
    const SymbolRecord* s = SYM_ResolveSymbolPath(name);
    return s ? static_cast<const GlobalRecord*>(s)->type : nullptr;
  };
  // A missing type becomes "(none)", so a comparison fails with a readable text and does not read
  // through a null pointer.
  const auto typeName = [](const TypeRecord* t) { return t ? std::string(t->name, t->nameLength) : "(none)"; };
  struct Case {
    const char* what;
    Bytes debug;
    // Either options for the load or, if it starts with '#', the error key that the load must
    // return.
    const char* options;
    std::function<void()> check;
  };
  // Pairs of a 32-bit value and a name. The zero is added separately because a '\0' inside a
  // literal would end it during the conversion. The list has 18 bytes: 4 + 4 for RED and 4 + 6 for
  // GREEN.
  const Bytes list = Le32(0) + "RED" + '\0' + Le32(5) + "GREEN" + '\0';
  const Bytes colors =
      Entry(0x0004, Str(3, "color") + Data4(11, 4) + Attr(15, 4, Le32(static_cast<std::uint32_t>(list.size())) + list));
  // Variables of the unit outside any function (a memory location).
  const auto fileStatic = [](const std::string& name, std::uint32_t address) {
    return Entry(0x000C, Str(3, name) + Fund(7) + Block(2, Atom(3, address)));
  };
  // Only the first name ends in '$' and digits. The other two, with nothing or a letter behind the
  // '$', show that METROWERKS must leave such names whole.
  const Bytes fileStatics = fileStatic("count$12", 0x2000) + fileStatic("odd$", 0x2004) + fileStatic("a$b", 0x2008);
  // In the first case the unit stands behind a 6-byte entry, so it is built with offset 6; its
  // sibling would otherwise point 6 bytes too low. That short entry has the tag of a compile unit,
  // which shows that the length is what decides.
  const Case cases[] = {
      {"entries of 4 to 7 bytes are skipped, also with a tag", Le32(6) + Le16(0x11) + Unit("e.c", Global(Fund(7)), 6),
       "", [&] { EXPECT_NE(typeOf("v"), nullptr); }},
      {"AT_fund_type 0x8208 is unsigned long long", Unit("e.c", Global(Fund(0x8208))), "",
       [&] { EXPECT_EQ(typeName(typeOf("v")), "unsigned long long"); }},
      {"an unknown fundamental type is void with a warning", Unit("e.c", Global(Fund(0x9000))), "",
       [&] {
         EXPECT_EQ(typeName(typeOf("v")), "void");
         // The load still succeeds, so the warning is the only sign of the unknown type.
         EXPECT_NE(Message().find("with warnings"), std::string::npos) << Message();
       }},
      {"pointer, const and int: a pointer to int", Unit("e.c", Global(Block(6, Bytes{1, 3} + Le16(7)))), "",
       [&] {
         const TypeRecord* t = typeOf("v");
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->kind, 1);
         // The pointer leads straight to int: the const modifier between them leaves no type
         // record of its own in the chain.
         EXPECT_EQ(typeName(static_cast<const TypeRecord*>(t->first)), "int");
       }},
      {"a global at address 0 is dropped", Unit("e.c", Global(Fund(7), 0)), "",
       [&] { EXPECT_EQ(SYM_ResolveSymbolPath("v"), nullptr); }},
      {"a global at address 0 with ZEROSYM", Unit("e.c", Global(Fund(7), 0)), " /ZEROSYM",
       [&] { EXPECT_NE(SYM_ResolveSymbolPath("v"), nullptr); }},
      {"a subroutine at address 0 makes no function",
       Unit("e.c", Entry(0x0006, Attr(1, 2, Le32(0)) + Str(3, "f") + Addr(17, 0) + Addr(18, 0x10))), "",
       [&] { EXPECT_EQ(SYM_ResolveSymbolPath("f"), nullptr); }},
      {"a location of register 30 and offset 8",
       // Without a sibling f reaches to the end (a warning).
       Unit("e.c", Entry(0x0006, Str(3, "f") + Addr(17, 0x1000) + Addr(18, 0x1010)) +
                       Entry(0x000C, Str(3, "x") + Fund(7) + Block(2, Atom(2, 30) + Atom(4, 8) + Atom(7)))),
       "",
       [&] {
         const SymbolRecord* x = SYM_ResolveSymbolPath("f\\x");
         ASSERT_NE(x, nullptr);
         // The constant 8 becomes the start of the symbol and register 30 its access.
         EXPECT_EQ(x->start, 8u);
         EXPECT_EQ(x->access, 30u);
         EXPECT_EQ(x->flags & 0x20, 0x20);
       }},
      {"GHS: the base of a register-relative location is the frame register",
       Unit("e.c", Entry(0x0006, Str(3, "f") + Addr(17, 0x1000) + Addr(18, 0x1010)) +
                       Entry(0x000C, Str(3, "x") + Fund(7) + Block(2, Atom(2, 30) + Atom(4, 8) + Atom(7)))),
       " /GHS",
       [&] {
         const SymbolRecord* x = SYM_ResolveSymbolPath("f\\x");
         ASSERT_NE(x, nullptr);
         EXPECT_EQ(x->start, 8u);
         // The same entries as in the case before, but register 30 is not taken over: with GHS the
         // access is 82, while the offset 8 stays.
         EXPECT_EQ(x->access, 82u);
       }},
      {"a skipped string of 400 characters", Unit("e.c", Entry(0x0018, Str(0x3F, std::string(400, 'y')))), "", nullptr},
      {"a location of an unknown sequence",
       Unit("e.c", Global(Fund(7)) + Entry(0x0007, Str(3, "w") + Fund(7) + Block(2, Atom(7) + Atom(7)))),
       "#load_wrongitem", nullptr},
      {"a modifier 9", Unit("e.c", Global(Block(6, Bytes{9} + Le16(7)))), "#load_wrongitem", nullptr},
      {"a block over 320 bytes", Unit("e.c", Entry(0x0018, Block(0x3F, Bytes(321, 'z')))), "#load_wrongitem", nullptr},
      {"enumerators are no symbols without ENUMCONSTS", Unit("e.c", colors), "",
       [&] { EXPECT_EQ(SYM_ResolveSymbolPath("GREEN"), nullptr); }},
      {"ENUMCONSTS enters the enumerators as constants", Unit("e.c", colors), " /ENUMCONSTS",
       [&] {
         const SymbolRecord* green = SYM_ResolveSymbolPath("GREEN");
         ASSERT_NE(green, nullptr);
         EXPECT_EQ(static_cast<const ConstantRecord*>(green)->value[0], 5u);
         EXPECT_NE(SYM_ResolveSymbolPath("RED"), nullptr);
       }},
      {"a GHS temporary is dropped", Unit("e.c", Global(Fund(7), 0x2000, "__T12") + Global(Fund(7), 0x2004, "__x")),
       " /GHS",
       // (Its globals lose their first underscore at the end of the load.)
       [&] {
         // Looked up without the first underscore, since that is the name "__T12" would have if it
         // had been kept. Finding "_x" shows that the unit was loaded and that just the temporary
         // is gone.
         EXPECT_EQ(SYM_ResolveSymbolPath("_T12"), nullptr);
         EXPECT_NE(SYM_ResolveSymbolPath("_x"), nullptr);
       }},
      {"a GHS temporary is kept with ANYSYM", Unit("e.c", Global(Fund(7), 0x2000, "__T12")), " /GHS /ANYSYM",
       [&] { EXPECT_NE(SYM_ResolveSymbolPath("_T12"), nullptr); }},
      {"a temporary name of another compiler is kept", Unit("e.c", Global(Fund(7), 0x2000, "__T12")), "",
       [&] { EXPECT_NE(SYM_ResolveSymbolPath("__T12"), nullptr); }},
      {"METROWERKS drops the number of a static", Unit("e.c", fileStatics), " /METROWERKS",
       [&] {
         EXPECT_NE(SYM_ResolveSymbolPath("count"), nullptr);
         EXPECT_EQ(SYM_ResolveSymbolPath("count$12"), nullptr);
         EXPECT_NE(SYM_ResolveSymbolPath("odd$"), nullptr);
         // Names without a number behind the '$' have to be found unchanged.
         EXPECT_NE(SYM_ResolveSymbolPath("a$b"), nullptr);
       }},
      {"without METROWERKS the number stays", Unit("e.c", fileStatics), "",
       [&] {
         EXPECT_NE(SYM_ResolveSymbolPath("count$12"), nullptr);
         EXPECT_EQ(SYM_ResolveSymbolPath("count"), nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes& debug = c.debug;
    Write("e.elf", WithDebug(original, debug));
    SYM_Init();
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix '#'.
    const bool error = std::string(c.options).rfind("#", 0) == 0;
    // An expected error key must not reach the command line as an option, so such a case runs
    // without options.
    const std::string key = Run("Data.LOAD.Elf " + Path("e.elf") + " /NOCODE" + (error ? "" : c.options));
    EXPECT_EQ(key, error ? c.options : "") << Message();
    if (c.check && !error) c.check();
  }

  // Types that the global v refers to: the first entry behind the unit's.
  const auto at = static_cast<std::uint32_t>(Unit("e.c", "").size());
  // Loads one type entry with a global v that refers to it and returns the type of v. Each call
  // initializes the symbol tables again, so the checks on a result are made before the next call.
  const auto load = [&](const Bytes& type) {
    Write("e.elf", WithDebug(original, Unit("e.c", type + Global(Attr(7, 2, Le32(at))))));
    SYM_Init();
    EXPECT_EQ(Run("Data.LOAD.Elf " + Path("e.elf") + " /NOCODE"), "") << Message();
    return typeOf("v");
  };
  // Subscripts (int, 0, 9) of char.
  const TypeRecord* array = load(
      Entry(0x0001, Block(10, Bytes(1, 0) + Le16(7) + Le32(0) + Le32(9) + Bytes(1, 8) + Le16(5 << 4 | 5) + Le16(1))));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->kind, 4);
  // The entry has no byte size; 10 follows from the bounds 0 to 9 and elements of one byte.
  EXPECT_EQ(array->size, 10u);
  const auto* d = static_cast<const TypeDimension*>(array->first);
  EXPECT_EQ(d->lower, 0u);
  EXPECT_EQ(d->upper, 9u);
  EXPECT_EQ(typeName(d->element), "char");
  // An unnamed structure (its sibling right behind it: no members).
  const Bytes structure = Data4(11, 4);
  // The size is measured on an entry with sibling 0, because the true value depends on the size.
  // Both are four bytes wide, so the size stays the same: 18 here, which makes the sibling 36 + 18
  // = 54.
  const auto structureSize = static_cast<std::uint32_t>(Entry(0x0013, Attr(1, 2, Le32(0)) + structure).size());
  const TypeRecord* unnamed = load(Entry(0x0013, Attr(1, 2, Le32(at + structureSize)) + structure));
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(typeName(unnamed), "struct");
  // "struct" is just a text to show; the flag is what tells an unnamed structure from one with a
  // name.
  EXPECT_EQ(unnamed->flags & kTypeFlagNamed, 0);
  // An unnamed class is "class"; a set type holds its element type.
  const auto classSize = static_cast<std::uint32_t>(Entry(0x0002, Attr(1, 2, Le32(0)) + structure).size());
  const TypeRecord* unnamedClass = load(Entry(0x0002, Attr(1, 2, Le32(at + classSize)) + structure));
  ASSERT_NE(unnamedClass, nullptr);
  EXPECT_EQ(typeName(unnamedClass), "class");
  // A class has kind 6, with "class" as its text in place of "struct".
  EXPECT_EQ(unnamedClass->kind, 6);
  const TypeRecord* set = load(Entry(0x0020, Fund(7) + Data4(11, 4)));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->kind, 17);
  EXPECT_EQ(typeName(static_cast<const TypeRecord*>(set->first)), "int");
  // Enumerations of one byte: -1 is signed, 255 unsigned.
  for (const std::uint32_t value : {0xFFFFFFFFu, 255u}) {
    // The value is always 32 bits wide in the list, even if the enumeration has one byte. So
    // 0xFFFFFFFF stands for -1 and 255 for itself, although both have the low byte 0xFF.
    const Bytes list = Le32(value) + "E" + '\0';
    const TypeRecord* e = load(Entry(
        0x0004, Str(3, "small") + Data4(11, 1) + Attr(15, 4, Le32(static_cast<std::uint32_t>(list.size())) + list)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, 9);
    EXPECT_EQ(SYM_EnumIsUnsigned(e), value == 255u) << value;
  }
  // Two units of one name: one chain of two module records with one source.
  const Bytes first = Unit("e.c", Global(Fund(7), 0x2000, "v1"));
  Write("e.elf", WithDebug(original, first + Unit("e.c", Global(Fund(7), 0x2004, "v2"),
                                                  static_cast<std::uint32_t>(first.size()))));
  SYM_Init();
  ASSERT_EQ(Run("Data.LOAD.Elf " + Path("e.elf") + " /NOCODE"), "") << Message();
  // (The fix-ups at the end of the load join the chain into one module.)
  int sources = 0;
  // Adds one for each source named "e.c" in the program's list, so a second record for the same
  // file would give 2.
  for (const SourceFileRecord* f = SYM_ProgramAt(0)->sources.head; f; f = static_cast<const SourceFileRecord*>(f->next))
    sources += std::string(f->name, f->nameLength) == "e.c";
  EXPECT_EQ(sources, 1);
  const SymbolRecord* v1 = SYM_ResolveSymbolPath("v1");
  const SymbolRecord* v2 = SYM_ResolveSymbolPath("v2");
  ASSERT_NE(v1, nullptr);
  ASSERT_NE(v2, nullptr);
  // Both units cover 0x1000 to 0x1100; the module found there has to be the one that v1 belongs
  // to.
  EXPECT_EQ(SYM_FindModuleAt(AddressValue{0x1000, LOAD_Settings().programAccess}), v1->parent);
}

// A C++ unit with a base class, a derived class with a protected member, a
// static member, a virtual and a plain member function, and a class with a
// virtual base; the globals d and w have the two classes as types.
Bytes ClassUnit() {
  // The offset of the first class, directly behind the unit's head. It is 37 for "c.cc", one more
  // than for a three-letter name. Language 4 is C++.
  const auto at = static_cast<std::uint32_t>(Unit("c.cc", "", 0, 4).size());
  // One zero byte, that is, an empty string. Access and virtual attributes count by being present,
  // but the byte is still needed: without it the reader would take the following bytes as the
  // string.
  const Bytes empty(1, '\0');
  const auto sib = [](std::uint32_t to) { return Attr(1, 2, Le32(to)); };
  // A data member of type int at a byte offset, written as a constant and an addition. Further
  // attributes, such as an access, go at the end.
  const auto member = [](const std::string& name, std::uint32_t offset, const Bytes& more = {}) {
    return Entry(0x000D, Str(3, name) + Fund(7) + Block(2, Atom(4, offset) + Atom(7)) + more);
  };
  const auto size = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };
  const Bytes baseMembers = member("b", 0);
  // The end of Base serves both as its sibling and as the offset of the next class. The head has
  // 25 bytes and the member b 24, so it is 37 + 25 + 24 = 86.
  const std::uint32_t baseEnd = at + size(Entry(0x0002, sib(0) + Str(3, "Base") + Data4(11, 4))) + size(baseMembers);
  const Bytes base = Entry(0x0002, sib(baseEnd) + Str(3, "Base") + Data4(11, 4)) + baseMembers;
  // The base refers to the entry at "at" with offset 0. The member "count" has a linkage name but
  // no location, which makes it static. "get" is virtual with table offset 8. "count", "set" and
  // "Pnext" state no access and so get the default of a class. "Pnext" stands behind the functions
  // to show that members and methods are collected separately.
  const Bytes derivedMembers =
      Entry(0x001C, Attr(7, 2, Le32(at)) + Block(2, Atom(4, 0) + Atom(7)) + Attr(40, 8, empty)) +
      member("d", 4, Attr(38, 8, empty)) +
      Entry(0x000D, Str(3, "count") + Fund(7) + Str(80, "_ZN7Derived5countE")) +
      Entry(0x0006, Str(3, "get") + Str(80, "_ZN7Derived3getEv") + Fund(7) + Block(48, Atom(4, 8) + Atom(7)) +
                        Attr(40, 8, empty)) +
      Entry(0x0006, Str(3, "set") + Str(80, "_ZN7Derived3setEv") + Fund(0x14)) + member("Pnext", 8);
  const Bytes derivedHead = Str(3, "Derived") + Data4(11, 12);
  // The head is measured with sibling 0, as for Base, since the sibling's value does not change
  // the size.
  const std::uint32_t derivedEnd = baseEnd + size(Entry(0x0002, sib(0) + derivedHead)) + size(derivedMembers);
  const Bytes derived = Entry(0x0002, sib(derivedEnd) + derivedHead) + derivedMembers;
  // The attribute with code 48 marks the base as virtual. No access is given, so the base is
  // private.
  const Bytes virtMembers = Entry(0x001C, Attr(7, 2, Le32(at)) + Block(2, Atom(4, 4) + Atom(7)) + Attr(48, 8, empty));
  const Bytes virtHead = Str(3, "Virt") + Data4(11, 8);
  const std::uint32_t virtEnd = derivedEnd + size(Entry(0x0002, sib(0) + virtHead)) + size(virtMembers);
  const Bytes virt = Entry(0x0002, sib(virtEnd) + virtHead) + virtMembers;
  // The end of one class is the start of the next: baseEnd is the offset of Derived and derivedEnd
  // that of Virt. The order of the classes in the unit must therefore match these offsets.
  const Bytes globals = Global(Attr(7, 2, Le32(baseEnd)), 0x2000, "d") + Global(Attr(7, 2, Le32(derivedEnd)), 0x2010, "w");
  return Unit("c.cc", base + derived + virt + globals, 0, 4);
}

// Loads the same classes with three sets of options and compares the member array and the class
// header that belongs to it.
TEST_F(Dwarf1LoadTest, ClassesWithBasesMethodsAndStaticMembers) {
  const std::string original = FixtureBytes("d1.elf");
  Write("c.elf", WithDebug(original, ClassUnit()));
  const auto typeOf = [](const char* name) -> const TypeRecord* {
    const SymbolRecord* s = SYM_ResolveSymbolPath(name);
    return s ? static_cast<const GlobalRecord*>(s)->type : nullptr;
  };
  const auto text = [](const char* p, std::size_t n) { return p ? std::string(p, n) : std::string("(none)"); };
  struct Case {
    const char* options;
    std::uint16_t methods;  // in the class header
    bool vptr;              // a "__vptr" member behind the data members
    std::uint8_t mode, extraDerived, extraVirt;
  };
  // NOMETHODS removes the methods and with them the virtual-table pointer. CFRONT keeps both, but
  // sets mode 8 and adds one extra slot to Derived. The two slots of Virt are the same in all
  // cases.
  const Case cases[] = {
      {"", 2, true, 0, 0, 2},
      {" /NOMETHODS", 0, false, 0, 0, 2},
      {" /CFRONT", 2, true, 8, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.Elf " + Path("c.elf") + " /NOCODE" + c.options), "") << Message();
    const TypeRecord* d = typeOf("d");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text(d->name, d->nameLength), "Derived");
    EXPECT_EQ(d->kind, 6);
    EXPECT_EQ(d->size, 12u);
    ASSERT_TRUE(d->flags & kTypeFlagClassHeader);
    EXPECT_TRUE(d->flags & kTypeFlagComplete);
    EXPECT_EQ(d->flags & 0x20, std::string(c.options) == " /CFRONT" ? 0x20 : 0);
    auto* members = static_cast<TypeMember*>(d->first);
    // The header is reached from the member array and not through a field of the type. That is
    // valid only for types with the class header flag, hence the assertion above.
    const ClassHeader* h = SYM_ClassHeaderOf(members);
    EXPECT_EQ(h->baseCount, 1);
    EXPECT_EQ(h->methodCount, c.methods);
    EXPECT_EQ(h->mode, c.mode);
    EXPECT_EQ(h->extraSlots, c.extraDerived);
    // The base, d, count, Pnext and the virtual-table pointer.
    ASSERT_EQ(d->count, c.vptr ? 5u : 4u);
    // A base class is held as a member without a name, in front of the data members; its type
    // identifies it.
    EXPECT_EQ(members[0].nameLength, 0);
    EXPECT_EQ(text(members[0].type->name, members[0].type->nameLength), "Base");
    EXPECT_EQ(members[0].bitPosition, 0u);
    EXPECT_EQ(members[0].access, 0) << "public";
    EXPECT_EQ(text(members[1].name, members[1].nameLength), "d");
    // Positions count bits, so byte offset 4 is 32.
    EXPECT_EQ(members[1].bitPosition, 32u);
    EXPECT_EQ(members[1].access, 1) << "protected";
    EXPECT_EQ(text(members[2].name, members[2].nameLength), "count");
    // The low value 2 is private, as for Pnext; 0x28 is what a static member has in addition.
    EXPECT_EQ(members[2].access, 0x28 | 2);
    EXPECT_STREQ(members[2].qualifiedName, "_ZN7Derived5countE");
    // Index 3 although two functions stand before it in the entries: those go to the method table
    // and take no place among the members.
    EXPECT_EQ(text(members[3].name, members[3].nameLength), "Pnext");
    EXPECT_EQ(members[3].access, 2) << "private by default";
    if (c.vptr) {
      // The pointer has no entry in the unit; the load adds it as the last member, and the header
      // records its index. 0xFFFF means that there is none.
      EXPECT_EQ(h->vptrIndex, 4);
      EXPECT_EQ(text(members[4].name, members[4].nameLength), "__vptr");
      EXPECT_EQ(members[4].access, 0x10);
    } else {
      EXPECT_EQ(h->vptrIndex, 0xFFFF);
    }
    if (c.methods) {
      // Methods keep the order of their entries, so "get" is first and "set" second.
      const MethodEntry& get = h->methods[0];
      EXPECT_EQ(text(get.name, get.nameLength), "get");
      EXPECT_EQ(text(get.linkageName, get.linkageNameLength), "_ZN7Derived3getEv");
      EXPECT_EQ(get.vtableSlot, 2) << "offset 8 of 4-byte pointers";
      // The access has a bit of value 4 for virtual, added to 0 for public. "set", private and not
      // virtual, has 2.
      EXPECT_EQ(get.access, 4) << "public and virtual";
      ASSERT_NE(get.type, nullptr);
      EXPECT_EQ(get.type->kind, 11);
      const MethodEntry& set = h->methods[1];
      EXPECT_EQ(text(set.name, set.nameLength), "set");
      EXPECT_EQ(set.access, 2);
    }
    const TypeRecord* w = typeOf("w");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->flags & kTypeFlagClassHeader);
    const ClassHeader* wh = SYM_ClassHeaderOf(w->first);
    EXPECT_EQ(wh->baseCount, 1);
    EXPECT_EQ(wh->extraSlots, c.extraVirt) << "two slots for a virtual base";
    // The same bits as for a method: 2 for private, the default here, and 4 for virtual.
    EXPECT_EQ(static_cast<const TypeMember*>(w->first)[0].access, 2 | 4);
    EXPECT_EQ(static_cast<const TypeMember*>(w->first)[0].bitPosition, 32u);
  }
}

// Three units that each define the same structure and a pointer to it:
// packed, the program keeps each once.
TEST_F(Dwarf1LoadTest, PackingMergesEqualTypesOfUnits) {
  const std::string original = FixtureBytes("d1.elf");
  Bytes debug;
  for (int u = 0; u < 3; ++u) {
    // The units follow one another in one section, so each reference has to include the bytes of
    // the units before it.
    const auto base = static_cast<std::uint32_t>(debug.size());
    const std::string unit = "u" + std::to_string(u) + ".c";
    const auto head = static_cast<std::uint32_t>(Unit(unit, "").size());
    const Bytes member = Entry(0x000D, Str(3, "a") + Fund(7) + Block(2, Atom(4, 0) + Atom(7)));
    const Bytes structure = Str(3, "s") + Data4(11, 4);
    const auto structureAt = base + head;
    // Measured with a placeholder for the sibling: 22 bytes. With the member's 24 bytes the
    // structure of the first unit runs from 37 to 83, and its pointer entry starts at 83.
    const auto structureSize = static_cast<std::uint32_t>(Entry(0x0013, Attr(1, 2, Le32(0)) + structure).size());
    const Bytes s =
        Entry(0x0013,
              Attr(1, 2, Le32(structureAt + structureSize + static_cast<std::uint32_t>(member.size()))) + structure) +
        member;
    const Bytes pointer = Entry(0x000F, Attr(7, 2, Le32(structureAt)));
    const auto pointerAt = structureAt + static_cast<std::uint32_t>(s.size());
    const std::string name = "p" + std::to_string(u);
    // Each unit gets its own name, global and address, so that the structure and the pointer are
    // the parts repeated between them.
    debug += Unit(unit, s + pointer + Global(Attr(7, 2, Le32(pointerAt)), 0x2000 + 4 * u, name), base);
  }
  Write("u.elf", WithDebug(original, debug));
  // Index 0 is the plain load and index 1 the packed one.
  std::uint32_t records[2] = {};
  std::string texts[2];
  for (int packed = 0; packed < 2; ++packed) {
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.Elf " + Path("u.elf") + " /NOCODE" + (packed ? " /PACK" : "")), "") << Message();
    records[packed] = SYM_ProgramAt(0)->types.count;
    for (const char* n : {"p0", "p1", "p2"}) {
      const SymbolRecord* v = Symbol(n);
      ASSERT_NE(v, nullptr) << n;
      texts[packed] += Describe(static_cast<const GlobalRecord*>(v)->type, 3) + "\n";
    }
  }
  EXPECT_EQ(texts[1], texts[0]);
  // Makes sure that the texts really reach the structure behind the pointer; two equal but empty
  // descriptions would pass the comparison above.
  EXPECT_NE(texts[0].find("s/6/4 {a@0 int/"), std::string::npos) << texts[0];
  // Three units have three structures and three pointers. Keeping one of each removes two of both,
  // so the packed load has at least 4 records fewer.
  EXPECT_LE(records[1] + 4, records[0]);
}

}  // namespace
