// Our decoder and assembler against the reference tools' listing of words
// that cover every OP and OPX code with boundary immediates (committed
// fixtures, see fixtures/regen.sh).
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "tests/cpu/cpu_test.h"
#include "tests/cpu/nios_listing.h"

namespace {

std::string Fixture(const char* name) { return std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/" + name; }

std::vector<std::uint32_t> ReadWords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
    words.push_back(bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) |
                    (static_cast<std::uint32_t>(bytes[i + 3]) << 24));
  return words;
}

class ReferenceListing : public CpuTest {
 protected:
  void SetUp() override {
    CpuTest::SetUp();
    lines_ = nioslst::ReadListing(Fixture("words.lst"));
    words_ = ReadWords(Fixture("words.bin"));
    ASSERT_GT(lines_.size(), 5000u);
    ASSERT_EQ(lines_.size(), words_.size());
  }
  std::vector<nioslst::RefLine> lines_;
  std::vector<std::uint32_t> words_;
};

TEST_F(ReferenceListing, FixtureCoversEveryOpAndOpx) {
  std::set<std::uint32_t> ops, opxs;
  for (std::uint32_t w : words_) {
    ops.insert(w & 63);
    if ((w & 63) == 0x3A) opxs.insert((w >> 11) & 63);
  }
  EXPECT_EQ(ops.size(), 64u);
  EXPECT_EQ(opxs.size(), 64u);
}

TEST_F(ReferenceListing, OurTextEqualsTheReferenceOnEveryDecodedWord) {
  int compared = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const nioslst::RefLine& ref = lines_[i];
    ASSERT_EQ(ref.word, words_[i]);
    const Listing ours = Format(ref.word, ref.address);
    if (ref.mnemonic.empty()) continue;  // the reference shows a raw word
    EXPECT_EQ(nioslst::Compare(ref, ours.text), "")
        << std::hex << ref.address << ": " << ref.word << " ours '" << ours.text << "' reference '"
        << ref.mnemonic << " " << ref.operands << "'";
    ++compared;
  }
  EXPECT_GT(compared, 3000);
}

TEST_F(ReferenceListing, UndefinedOnlyWhereTheReferenceHasNoInstruction) {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Listing ours = Format(words_[i], lines_[i].address);
    if (ours.d.flags & kDisFlagUndefined) {
      EXPECT_TRUE(lines_[i].mnemonic.empty())
          << std::hex << words_[i] << " " << lines_[i].mnemonic;
    }
  }
}

// The reference assembler turns every listed line back into its word
// (regen.sh checks that); ours must do the same with the line in its syntax.
TEST_F(ReferenceListing, OurAssemblerReproducesTheReferenceWords) {
  int assembled = 0;
  for (const nioslst::RefLine& ref : lines_) {
    if (ref.mnemonic.empty()) continue;
    const std::string line = nioslst::ToOurSyntax(ref);
    const Assembled a = Assemble(line, ref.address);
    ASSERT_TRUE(a.ok) << line << ": " << a.error;
    ASSERT_EQ(a.words.size(), 1u) << line;
    EXPECT_EQ(a.words[0], ref.word) << std::hex << line << " gave " << a.words[0];
    ++assembled;
  }
  EXPECT_GT(assembled, 3000);
}

}  // namespace

namespace {

// One statement of the assembler table (fixtures/genasm.py) with the words
// the reference assembler made of it.
struct TableLine {
  std::uint32_t address = 0;
  std::vector<std::uint32_t> words;
  std::string statement;
};

std::vector<TableLine> ReadTable(const std::string& path) {
  std::vector<TableLine> lines;
  std::ifstream in(path);
  std::string row;
  while (std::getline(in, row)) {
    const std::size_t t1 = row.find('\t');
    const std::size_t t2 = row.find('\t', t1 + 1);
    if (t1 == std::string::npos || t2 == std::string::npos) continue;
    TableLine l;
    l.address = static_cast<std::uint32_t>(std::stoul(row.substr(0, t1), nullptr, 16));
    std::istringstream words(row.substr(t1 + 1, t2 - t1 - 1));
    std::string w;
    while (words >> w) l.words.push_back(static_cast<std::uint32_t>(std::stoul(w, nullptr, 16)));
    l.statement = row.substr(t2 + 1);
    lines.push_back(l);
  }
  return lines;
}

// Every mnemonic with each of its operand forms, the pseudo-instructions,
// the control register names and constant expressions, as the reference
// assembler encodes them.
TEST_F(CpuTest, AssemblerTableGivesTheReferenceWords) {
  const auto table = ReadTable(Fixture("asm.lst"));
  ASSERT_GT(table.size(), 500u);
  std::set<std::string> mnemonics;
  for (const TableLine& l : table) {
    const Assembled a = Assemble(l.statement, l.address);
    ASSERT_TRUE(a.ok) << l.statement << ": " << a.error;
    EXPECT_EQ(a.words, l.words) << std::hex << l.address << " " << l.statement;
    mnemonics.insert(l.statement.substr(0, l.statement.find(' ')));
  }
  // Every mnemonic of the assembler but the directives EQU and ORG.
  EXPECT_EQ(mnemonics.size(), 106u);
}

TEST_F(CpuTest, AssemblerTableStatementsTheReferenceRefusesAreRefused) {
  std::ifstream in(Fixture("asm_refused.lst"));
  std::string statement;
  int refused = 0;
  while (std::getline(in, statement)) {
    if (statement.empty()) continue;
    const Assembled a = Assemble(statement, 0x10000000);
    EXPECT_FALSE(a.ok) << statement;
    EXPECT_EQ(a.error.rfind("##", 0), 0u) << statement << ": " << a.error;
    ++refused;
  }
  EXPECT_GT(refused, 20);
}

// The reference disassembler's text of the table's words: ours agrees, and
// the text in our syntax assembles back to the word.
TEST_F(CpuTest, AssemblerTableWordsDisassembleAsTheReference) {
  const auto lines = nioslst::ReadListing(Fixture("asm_dis.lst"));
  ASSERT_GT(lines.size(), 500u);
  for (const nioslst::RefLine& ref : lines) {
    ASSERT_FALSE(ref.mnemonic.empty()) << std::hex << ref.word;
    const Listing ours = Format(ref.word, ref.address);
    EXPECT_EQ(nioslst::Compare(ref, ours.text), "") << std::hex << ref.word << " '" << ours.text << "'";
    const std::string line = nioslst::ToOurSyntax(ref);
    const Assembled a = Assemble(line, ref.address);
    ASSERT_TRUE(a.ok) << line << ": " << a.error;
    EXPECT_EQ(a.words, std::vector<std::uint32_t>{ref.word}) << line;
  }
}

}  // namespace
