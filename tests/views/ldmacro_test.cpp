// The macro tables of ".debug_macinfo" read with "MACRO" from a program of
// the host compiler (tests/symbols/fixtures/macro, made by its
// make_macro.sh): every macro as readelf lists it (later definitions
// replace earlier ones, undefinitions remove them), expressions with
// macros as gdb prints them, and damaged tables.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symmacro.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"

namespace {

// Binary mode keeps every byte as stored, which the ELF image needs because its bytes are patched
// by offset. A file that cannot be opened gives an empty string and no failure here.
std::string FixtureBytes(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("macro/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MacroLoadTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    // The context pointer is set before HLL_ExprContextInit, which takes no argument. TearDown
    // keeps the reverse order: it frees first and clears the pointer afterwards.
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
    HLL_SetAccessMode(kHllFullAccess);
  }
  void TearDown() override {
    HLL_ExprContextFree();
    HLL_CurrentContext = nullptr;
    SYM_Init();
    LoadTest::TearDown();
  }
  // Returns "" on success, otherwise the pending error key, or "?" when there is none or when the
  // result does not convert to an integer. *value is written only on success.
  std::string Eval(const std::string& text, std::int64_t* value) {
    // strncpy adds no terminator when the text fills the buffer, so the last byte is set by hand;
    // longer text is cut.
    std::strncpy(context_.text, text.c_str(), sizeof context_.text - 1);
    context_.text[sizeof context_.text - 1] = 0;
    if (!HLL_Try([] { HLL_ExprEval(); })) return HLL_PendingErrorKey ? HLL_PendingErrorKey : "?";
    if (!HLL_Try([&] { *value = HLL_ValueAsInt64(context_.result); })) return "?";
    return "";
  }
  HllContext context_;
};

// The macros of the database's index by their heads; a head seen twice
// is kept as "?".
std::map<std::string, std::string> Loaded() {
  std::map<std::string, std::string> out;
  for (const MacroRecord* m : SYM_Indexes().macro) {
    const std::string head(m->name, m->nameLength);
    // The right side of the assignment is evaluated first (C++17), so count() does not yet see the
    // entry that out[head] inserts. With the order reversed every macro would become "?".
    out[head] = out.count(head) ? "?" : std::string(m->content, m->contentLength);
  }
  return out;
}

TEST_F(MacroLoadTest, EveryMacroAsReadelfListsIt) {
  std::map<std::string, std::string> expected;
  std::istringstream in(FixtureBytes("m.macro"));
  // The head ends at the first space and the rest of the line is the content, which may be empty:
  // "macro : A(x) x+1" gives "A(x)" and "x+1". The undef pattern also stops at "(", so it yields
  // the bare name.
  const std::regex define("DW_MACINFO_define - lineno : \\d+ macro : ([^ ]+) (.*)$"),
      undef("DW_MACINFO_undef - lineno : \\d+ macro : ([^ (]+)");
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, m, define)) {
      const std::string head = m[1], name = head.substr(0, head.find('('));
      // Heads are compared by the name before "(", so a new A(x,y) also removes an earlier A(x),
      // though their keys differ. Without a "(" find gives npos and substr keeps the whole head.
      for (auto it = expected.begin(); it != expected.end();)
        it = it->first.substr(0, it->first.find('(')) == name ? expected.erase(it) : std::next(it);
      expected[head] = m[2];
    } else if (std::regex_search(line, m, undef)) {
      for (auto it = expected.begin(); it != expected.end();)
        it = it->first.substr(0, it->first.find('(')) == m[1].str() ? expected.erase(it) : std::next(it);
    }
  }
  // Guards the comparison below: a fixture that is empty or no longer matches the patterns would
  // otherwise equal an empty index.
  ASSERT_GT(expected.size(), 300u);
  ASSERT_EQ(expected.count("TWICE(x)"), 1u);
  // Without "MACRO" the section is not read.
  ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("macro/m.elf") + " /NOCODE"), "") << Message();
  EXPECT_TRUE(Loaded().empty());
  EXPECT_FALSE(SYM_HaveMacros());
  ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("macro/m.elf") + " /NOCODE /MACRO"), "") << Message();
  EXPECT_EQ(Loaded(), expected);
}

TEST_F(MacroLoadTest, ExpressionsWithMacrosEvaluateAsGdbPrintsThem) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("macro/m.elf") + " /NOCODE /MACRO"), "") << Message();
  const std::string gdb = FixtureBytes("m.gdb");
  const char* expressions[] = {"SCALE", "TWICE(SCALE) + LIMIT", "LIMIT * 2"};
  for (int i = 0; i < 3; ++i) {
    std::smatch m;
    // gdb numbers its results $1, $2 and so on, so the expressions must stand in the order in
    // which the fixture printed them.
    ASSERT_TRUE(std::regex_search(gdb, m, std::regex("\\$" + std::to_string(i + 1) + " = (-?\\d+)"))) << gdb;
    std::int64_t v = 0;
    ASSERT_EQ(Eval(expressions[i], &v), "") << expressions[i];
    EXPECT_EQ(v, std::stoll(m[1])) << expressions[i];
  }
}

// The section of the file (offset and size from its section header).
std::pair<std::uint32_t, std::uint32_t> MacinfoSection(const std::string& f) {
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    // Little-endian: the highest byte is taken first and shifted up. The cast stops a byte of 0x80
    // or more from being sign-extended.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(f[at + static_cast<std::size_t>(i)]);
    return v;
  };
  // The section count and the index of the name table are 16-bit fields at 48 and 50, so the mask
  // drops the neighbouring bytes that the 32-bit read brings along.
  const std::uint32_t shoff = u32(32), count = u32(48) & 0xFFFF, strndx = u32(50) & 0xFFFF;
  const std::uint32_t names = u32(shoff + 40 * strndx + 16);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t h = shoff + 40 * i;
    if (std::strcmp(f.c_str() + names + u32(h), ".debug_macinfo") == 0) return {u32(h + 16), u32(h + 20)};
  }
  // The size of 0 is what the caller's ASSERT_GT catches when there is no such section.
  return {0, 0};
}

TEST_F(MacroLoadTest, DamagedTablesEndWithWrongItem) {
  const std::string original = FixtureBytes("m.elf");
  const auto section = MacinfoSection(original);
  const std::uint32_t offset = section.first, size = section.second;
  ASSERT_GT(size, 100u);
  struct Case {
    const char* what;
    // Patches a copy of the file in place and keeps its length, so offset and size stay valid for
    // every case.
    std::function<void(std::string&)> apply;
    const char* key;
  } cases[] = {
      {"unknown record type", [&](std::string& f) { f[offset] = 9; }, "#load_wrongitem"},
      {"no end of the list", [&](std::string& f) { f[offset + size - 1] = 4; }, "#load_wrongitem"},
      {"text without its end",
       [&](std::string& f) {
         // Overwrites the zero bytes in the last 200 bytes of the section, the list's end
         // included, so a text that starts there finds no terminator inside the section.
         for (std::uint32_t i = offset + size - 200; i < offset + size; ++i)
           if (f[i] == 0) f[i] = 'x';
       },
       "#load_wrongitem"},
      {"number of eleven bytes",
       [&](std::string& f) {
         // Type 3 starts a file and is followed by LEB128 numbers. Each 0x80 carries no value bits
         // but announces another byte, and a 64-bit number needs at most ten bytes of seven bits.
         f[offset] = 3;
         for (int i = 1; i <= 11; ++i) f[offset + static_cast<std::uint32_t>(i)] = static_cast<char>(0x80);
       },
       "#load_wrongitem"},
      {"vendor record",
       [&](std::string& f) {
         // The first record (a definition of line 0) becomes a vendor
         // record with the same number and text: read and not stored.
         f[offset] = static_cast<char>(255);
       },
       ""},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so the damages do not add up.
    std::string f = original;
    c.apply(f);
    Write("bad.elf", f);
    SYM_Init();
    EXPECT_EQ(Run("Data.LOAD.Elf " + Path("bad.elf") + " /NOCODE /MACRO"), c.key) << c.what << ": " << Message();
  }
}

}  // namespace
