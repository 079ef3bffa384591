// Our decoder and assembler against the reference tools' listing of words
// that cover every OP and OPX code with boundary immediates (committed
// fixtures, see fixtures/regen.sh).
#include <fstream>
#include <iterator>
#include <set>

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

// The reference decodes rdprs and wrprs, which this decoder treats as
// undefined codes.
bool ShadowRegisterInstruction(const nioslst::RefLine& l) {
  return l.mnemonic == "rdprs" || l.mnemonic == "wrprs";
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
    if (ShadowRegisterInstruction(ref)) {
      EXPECT_NE(ours.d.flags & kDisFlagUndefined, 0u) << ours.text;
      continue;
    }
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
      EXPECT_TRUE(lines_[i].mnemonic.empty() || ShadowRegisterInstruction(lines_[i]))
          << std::hex << words_[i] << " " << lines_[i].mnemonic;
    }
  }
}

// The reference assembler turns every listed line back into its word
// (regen.sh checks that); ours must do the same with the line in its syntax.
TEST_F(ReferenceListing, OurAssemblerReproducesTheReferenceWords) {
  int assembled = 0;
  for (const nioslst::RefLine& ref : lines_) {
    if (ref.mnemonic.empty() || ShadowRegisterInstruction(ref)) continue;
    // Our trap takes no number; only trap 0 can come back.
    if (ref.mnemonic == "trap" && ref.operands != "0") continue;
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
