// Assembler listings of the four dialects: hand-made listings of
// fixtures/lst/asmcode.s whose addresses come from nios2-elf-objdump of the
// same code; the switch comments, the bad-input positions, the load into
// a program of cn.elf, and the language chosen after a C++ load.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/message.h"
#include "symbols/ldlisting.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "symbols/symsettings.h"
#include "tests/support/load_fixture.h"

namespace {

std::string FixturePath(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The instruction addresses of the disassembly, in order.
std::vector<std::uint32_t> ObjdumpAddresses() {
  std::vector<std::uint32_t> out;
  const std::regex row(R"(^\s*([0-9a-f]+):\t)");
  std::istringstream in(ReadFile(FixturePath("lst/asmcode.objdump.txt")));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) out.push_back(static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)));
  }
  return out;
}

// The listing lines of the six instructions: 2, 3, 4, 6, 7 and 9; 6 and 7
// lie between KVN-OFF and KVN-ON.
std::vector<std::pair<std::uint32_t, std::uint32_t>> ExpectedRecords() {
  const std::vector<std::uint32_t> a = ObjdumpAddresses();
  EXPECT_EQ(a.size(), 6u);
  if (a.size() != 6) return {};
  return {{2, a[0]}, {3, a[1]}, {4, a[2]}, {9, a[5]}};
}

struct DialectCase {
  ListingDialect dialect;
  const char* file;
  const char* command;
};
const DialectCase kDialects[] = {
    {ListingDialect::Hp, "asmcode_hpasm.lst", "HPASM"},
    {ListingDialect::Hp2, "asmcode_hpasm2.lst", "HPASM2"},
    {ListingDialect::Iar, "asmcode_iar.lst", "IAR"},
    {ListingDialect::Ghills, "asmcode_ghills.lst", "GHILLS"},
};

TEST(ListingReader, DialectsGiveTheObjdumpAddressesAndSkipSwitchedOffLines) {
  const auto expected = ExpectedRecords();
  for (const DialectCase& c : kDialects) {
    SCOPED_TRACE(c.file);
    const ListingResult r = SYM_ReadListing(c.dialect, ReadFile(FixturePath(std::string("lst/") + c.file)));
    EXPECT_EQ(r.errorPosition, -1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const ListingLine& l : r.lines) got.emplace_back(l.line, l.address);
    EXPECT_EQ(got, expected);
    // Each record's text runs from the first line copied since the record
    // before it, and holds its instruction.
    for (std::size_t k = 0; k < r.lines.size(); ++k) {
      const std::uint32_t from = r.lines[k].textPosition;
      ASSERT_LT(from, r.text.size());
      const std::size_t to = k + 1 < r.lines.size() ? r.lines[k + 1].textPosition : r.text.size();
      const std::string text = r.text.substr(from, to - from);
      const std::uint32_t line = r.lines[k].line;
      EXPECT_NE(text.find(line == 9 ? "ret" : (line == 4 ? "add" : "movi")), std::string::npos) << text;
    }
    EXPECT_EQ(r.lines.front().textPosition, 0u);
    const bool hp = c.dialect == ListingDialect::Hp || c.dialect == ListingDialect::Hp2;
    // The HP dialects copy nothing of the switched-off lines; the others do.
    EXPECT_EQ(r.text.find("br done") != std::string::npos, !hp);
    EXPECT_EQ(r.text.find("expansion"), std::string::npos);
  }
}

TEST(ListingReader, EdgeCasesAndMalformedItems) {
  struct Case {
    ListingDialect dialect;
    std::string text;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
    long errorPosition;
    std::string copied;
  };
  const std::string pad(25, ' ');
  const std::vector<Case> cases = {
      // Column 29 is no digit: the line is ignored.
      {ListingDialect::Ghills, "00000010 1234                 x  add\n", {}, -1, ""},
      // An address with a character that is no hexadecimal digit.
      {ListingDialect::Ghills, "0000G010 1234" + std::string(12, ' ') + "    7  add\n", {}, 4, ""},
      // More than eight digits.
      {ListingDialect::Ghills, "000000010" + std::string(16, ' ') + "    7  add\n", {}, 8, ""},
      // Without any "*" the text column stays 0: whole lines are copied.
      {ListingDialect::Iar, "    3  0010 1234  add\n", {{3, 0x10}}, -1, "    3  0010 1234  add\n"},
      // The line number of the second HP dialect must end in a blank.
      {ListingDialect::Hp2, "12x  0010 ; x\n", {}, 2, ""},
      {ListingDialect::Hp, " 0010 1234          7x add\n", {}, 21, ""},
      // Four digits at most in the HP dialects.
      {ListingDialect::Hp2, "1    00100 1234  ; x\n", {}, 9, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ListingResult r = SYM_ReadListing(c.dialect, c.text);
    EXPECT_EQ(r.errorPosition, c.errorPosition);
    if (c.errorPosition >= 0) continue;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const ListingLine& l : r.lines) got.emplace_back(l.line, l.address);
    EXPECT_EQ(got, c.records);
    EXPECT_EQ(r.text, c.copied);
  }
}

TEST(ListingReader, LongLinesAreCut) {
  const std::string line = "    3  0010 1234  *" + std::string(3000, 'x') + "\n    4  0014 1234  * next\n";
  const ListingResult r = SYM_ReadListing(ListingDialect::Iar, line);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[1].line, 4u);
  const std::string first = r.text.substr(0, r.text.find('\n') + 1);
  EXPECT_EQ(first.size(), kListingLineMax - 18);
}

TEST(ListingReader, UserBreakAbandonsTheReading) {
  std::string text;
  for (int n = 1; n < 3000; ++n) text += "    " + std::to_string(n % 10) + "  0010 1234  * x\n";
  static int asked;
  asked = 0;
  const ListingResult r = SYM_ReadListing(ListingDialect::Iar, text, 0, [] { return ++asked == 2; });
  EXPECT_TRUE(r.interrupted);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(r.lines.size(), 1024u);
  EXPECT_FALSE(SYM_ReadListing(ListingDialect::Iar, text, 0, [] { return false; }).interrupted);
}

class ListingLoadTest : public LoadTest {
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
  static std::string HllFixture(const std::string& name) {
    return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name;
  }
  static const LineRecord* LineAt(std::uint32_t address) {
    return SYM_FindLineRecord(AddressValue{address, SYM_ResolveSymbolPath("\\\\cn")->access});
  }
};

TEST_F(ListingLoadTest, ListingsOfEveryDialectBecomeModulesWithLines) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
  const auto expected = ExpectedRecords();
  std::uint32_t base = 0x30000000;
  for (const DialectCase& c : kDialects) {
    SCOPED_TRACE(c.command);
    const std::string file = FixturePath(std::string("lst/") + c.file);
    char address[16];
    std::snprintf(address, sizeof address, "0x%X", base);
    ASSERT_EQ(Run(std::string("sYmbol.LSTLOAD.") + c.command + " \\\\cn " + file + " " + address), "") << Message();
    EXPECT_NE(Message().find("(ASM) loaded"), std::string::npos) << Message();
    // The module is named after the listing.
    std::string module = c.file;
    module = module.substr(0, module.find('.'));
    const SymbolRecord* m = SYM_ResolveSymbolPath(("\\\\cn\\" + module).c_str());
    ASSERT_NE(m, nullptr) << module;
    EXPECT_EQ(m->kind, kSymKindModule);
    EXPECT_EQ(m->start, base);
    for (const auto& [line, offset] : expected) {
      const LineRecord* l = LineAt(base + offset);
      ASSERT_NE(l, nullptr) << line;
      EXPECT_EQ(l->firstLine, line);
      EXPECT_EQ(l->start, base + offset);
    }
    // The switched-off instructions belong to the line before them.
    const LineRecord* off = LineAt(base + 0xc);
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->firstLine, 4u);
    base += 0x1000;
  }
  // The lines of cn.elf are still found.
  const SymbolRecord* main = SYM_ResolveSymbolPath("main");
  ASSERT_NE(main, nullptr);
  EXPECT_NE(LineAt(main->start), nullptr);
  // Into a module: no new module, the base is the module's start.
  const std::size_t modules = SYM_Indexes().module.entries.size();
  const std::size_t lineCount = SYM_Indexes().line.entries.size();
  const std::string asm2 = FixturePath("lst/asmcode_hpasm2.lst");
  ASSERT_EQ(Run("sYmbol.LSTLOAD.HPASM2 \\\\cn\\asmcode_iar " + asm2), "") << Message();
  EXPECT_EQ(SYM_Indexes().module.entries.size(), modules);
  EXPECT_EQ(SYM_Indexes().line.entries.size(), lineCount + expected.size());
  ASSERT_NE(LineAt(0x30002008), nullptr);
  EXPECT_EQ(LineAt(0x30002008)->firstLine, 4u);
  // "LOAD" reaches the same commands.
  ASSERT_EQ(Run("sYmbol.LOAD.IAR \\\\cn " + FixturePath("lst/asmcode_iar.lst") + " 0x30008000"), "") << Message();
  ASSERT_NE(LineAt(0x30008014), nullptr);
  EXPECT_EQ(LineAt(0x30008014)->firstLine, 9u);
}

TEST_F(ListingLoadTest, BadInputLeavesTheProgramAsItWas) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
  const std::size_t lines = SYM_Indexes().line.entries.size();
  const std::size_t modules = SYM_Indexes().module.entries.size();
  Write("bad.lst", "00000000 1234            " "    2  movi\n" "0000Z004 1234            " "    3  add\n");
  EXPECT_EQ(Run("sYmbol.LSTLOAD.GHILLS \\\\cn " + Path("bad.lst") + " 0x30000000"), "#load_wrongitem");
  // The file and the position of the bad address.
  EXPECT_EQ(WIN_MessageArg(0), Path("bad.lst"));
  EXPECT_EQ(WIN_MessageArg(1), "41");
  EXPECT_EQ(SYM_Indexes().line.entries.size(), lines);
  EXPECT_EQ(SYM_Indexes().module.entries.size(), modules);
  EXPECT_EQ(SYM_ResolveSymbolPath("\\\\cn\\bad"), nullptr);
  // Not a module or a program; no address.
  EXPECT_EQ(Run("sYmbol.LSTLOAD.GHILLS main " + Path("bad.lst")), "##sym_notmodul");
  EXPECT_EQ(SYM_Indexes().line.entries.size(), lines);
}

TEST_F(ListingLoadTest, CppProgramSelectsTheCppLanguage) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("geo.elf")), "") << Message();
  const LoadedFileEntry* e = SYM_CurrentLanguage();
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->languageBits & 2u, 0u);
  EXPECT_NE(SYM_CurrentLanguageIndex(), 0);
  // Another C++ entry beside a C entry: the C++ one is chosen.
  const int c = SYMLOAD_RegisterLoadedFile("plain.c", 1);
  EXPECT_EQ(SYM_CurrentLanguageIndex(), c);
  SYM_SelectDefaultLanguage();
  EXPECT_NE(SYM_CurrentLanguage()->languageBits & 2u, 0u);
  EXPECT_NE(SYM_LanguageStateText().find(SYM_CurrentLanguage()->name), std::string::npos);
}

TEST_F(ListingLoadTest, DefaultLanguageFollowsTheOrderOfTheLanguageBits) {
  struct Case {
    std::vector<std::uint32_t> bits;
    int chosen;  // index into bits, -1 for entry 0
  };
  const std::vector<Case> cases = {
      {{1, 0x40, 4}, 2},    {{0x100, 8}, 1},  {{0x40, 1}, 1},       {{0x200, 0x40}, 1},
      {{0x200}, 0},         {{1, 0x80}, 1},   {{0x20, 0x80, 2}, 2}, {{}, -1},
  };
  for (const Case& c : cases) {
    SYM_Init();
    std::vector<int> index;
    for (std::size_t k = 0; k < c.bits.size(); ++k)
      index.push_back(SYMLOAD_RegisterLoadedFile(("f" + std::to_string(k)).c_str(), c.bits[k]));
    SYM_SetCurrentLanguageIndex(0);
    SYM_SelectDefaultLanguage();
    EXPECT_EQ(SYM_CurrentLanguageIndex(), c.chosen < 0 ? 0 : index[static_cast<std::size_t>(c.chosen)])
        << testing::PrintToString(c.bits);
  }
}

}  // namespace
