// DWARF version 1 in an ELF file: the ".debug" and ".line" sections that
// tests/symbols/fixtures/dwarf1/gen_dwarf1.py writes from the DWARF 1
// layout (there is no producer of it today), checked against what the
// generator says they describe (d1.expect); and damaged entries.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symclass.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("dwarf1/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uint32_t Get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// Offset and size of a section of the ELF file.
std::pair<std::uint32_t, std::uint32_t> Section(const std::string& f, const char* wanted) {
  const std::uint32_t shoff = Get32(f, 32), count = Get32(f, 48) & 0xFFFF, strndx = Get32(f, 50) & 0xFFFF;
  const std::uint32_t names = Get32(f, shoff + 40 * strndx + 16);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t h = shoff + 40 * i;
    if (std::strcmp(f.c_str() + names + Get32(f, h), wanted) == 0) return {Get32(f, h + 16), Get32(f, h + 20)};
  }
  return {0, 0};
}

class Dwarf1LoadTest : public LoadTest {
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
};

TEST_F(Dwarf1LoadTest, EntriesAndRowsAreWhatTheGeneratorDescribes) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("dwarf1/d1.elf") + " /NOCODE"), "") << Message();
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
      const TypeRecord* t = static_cast<const GlobalRecord*>(s)->type;
      ASSERT_NE(t, nullptr) << line;
      EXPECT_EQ(t->size, std::stoul(b)) << line;
    } else if (what == "member" || what == "enumerator") {
      // A C unit names its structures "struct ...".
      const TypeRecord* t = SYM_FindTypeFirst(a.c_str());
      if (!t) t = SYM_FindTypeFirst(("struct " + a).c_str());
      ASSERT_NE(t, nullptr) << line;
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
      const SymbolRecord* s = Symbol(a + "\\" + b);
      ASSERT_NE(s, nullptr) << line;
      EXPECT_EQ(static_cast<std::int32_t>(s->start), std::stoi(c)) << line;
    } else if (what == "line") {
      const LineRecord* l = SYM_FindLineRecord(AddressValue{static_cast<std::uint32_t>(std::stoul(a, nullptr, 16)),
                                                            LOAD_Settings().programAccess});
      ASSERT_NE(l, nullptr) << line;
      EXPECT_EQ(l->lastLine, std::stoul(b)) << line;
    }
  }
  EXPECT_GT(checked, 20);
}

TEST_F(Dwarf1LoadTest, DamagedEntries) {
  const std::string original = FixtureBytes("d1.elf");
  const auto section = Section(original, ".debug");
  const std::uint32_t debug = section.first, size = section.second;
  ASSERT_GT(size, 100u);
  // The first entry is the compile unit; its first attribute is the
  // sibling (name 0x0012), then the name (0x0038) "d1.c".
  ASSERT_EQ(Get32(original, debug + 4) & 0xFFFF, 0x11u);
  struct Case {
    const char* what;
    std::function<void(std::string&)> apply;
    const char* key;
  } cases[] = {
      {"entry length 2", [&](std::string& f) { f[debug] = 2, f[debug + 1] = 0, f[debug + 2] = 0, f[debug + 3] = 0; },
       "#load_wrongitem"},
      {"entry length beyond the section", [&](std::string& f) { f[debug + 3] = 0x10; }, "#load_wrongitem"},
      {"unknown attribute of form 9", [&](std::string& f) { f[debug + 6] = static_cast<char>(0xF9), f[debug + 7] = 3; },
       "#load_wrongitem"},
      {"attribute code 0", [&](std::string& f) { f[debug + 6] = 0x00, f[debug + 7] = 0; }, "#load_wrongitem"},
      {"unknown attribute of form 8 is skipped", [&](std::string& f) {
         f[debug + 12] = static_cast<char>(0xF8), f[debug + 13] = 3;
       }, ""},
      {"name without its end", [&](std::string& f) {
         for (std::uint32_t i = debug + 14; i < debug + 64; ++i)
           if (f[i] == 0) f[i] = 'x';
       }, "#load_wrongitem"},
  };
  for (const Case& c : cases) {
    std::string f = original;
    c.apply(f);
    Write("bad.elf", f);
    SYM_Init();
    EXPECT_EQ(Run("Data.LOAD.Elf " + Path("bad.elf") + " /NOCODE"), c.key) << c.what << ": " << Message();
  }
}

}  // namespace
