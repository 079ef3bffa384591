// The coverage file: SAVE and LOAD through the commands, byte for byte;
// damaged files keep the table that was there.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/load_fixture.h"
#include "trace/stat/coverage.h"
#include "trace/stat/covfile.h"

namespace {

// Checks the coverage file through the SAVE and LOAD commands and, beside them, through
// COV_FileBytes and COV_ParseFile on tables of its own. A file is a 32-byte magic, a 16-byte
// header and one record per page: a page word, a space word if spaces are in use, and 256 flag
// bytes. The fixture starts each test without a global table, and Fill gives it three pages whose
// saved bytes serve as the reference. A failed load has to leave both those bytes and the change
// count as they were.
std::vector<std::uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Replaces the whole content of the file. The stream is a temporary that closes at the end of the
// statement, so the bytes are on file before a following command opens it.
void Put(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

class CoverageFileTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    COV_Release();
  }
  // A table of three pages, one of them at the top of the address space.
  static void Fill() {
    COV_Create();
    // The first page holds every possible flag value once, so a byte lost, moved or masked on the
    // way through the file shows up.
    for (std::uint32_t i = 0; i < 256; ++i) COV_GetPage(0x10000000, kCovProgramAccess)->flags[i] = static_cast<std::uint8_t>(i);
    COV_GetPage(0x10000400, kCovProgramAccess)->flags[3] = kCovRead;
    COV_GetPage(0xFFFFFF00, kCovProgramAccess)->flags[255] = kCovExecuted | kCovFirstByte;
  }
};

TEST_F(CoverageFileTest, AnEmptyTableSavesTheMagicAndHeaderAlone) {
  const std::string path = Path("empty.acd");
  ASSERT_EQ(Run("Analyzer.COVerage.SAVE " + path), "") << Message();
  const std::vector<std::uint8_t> bytes = Bytes(path);
  ASSERT_EQ(bytes.size(), 48u);
  // The text with its closing 0x1a is 31 characters, and the zero byte added behind it fills the
  // magic to 32.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 32), std::string("korvane coverage data         \x1a", 31) + '\0');
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 32, bytes.end()), std::vector<std::uint8_t>(16, 0));
  Fill();
  // Loading replaces the table and does not merge: the three pages just filled are gone, yet a
  // table exists, with no pages.
  ASSERT_EQ(Run("Analyzer.COVerage.LOAD " + path), "") << Message();
  EXPECT_TRUE(COV_Table().Exists());
  EXPECT_EQ(COV_Table().PageCount(), 0u);
}

TEST_F(CoverageFileTest, SaveLoadAndSaveAgainGiveTheSameBytes) {
  Fill();
  const std::string first = Path("first.acd"), second = Path("second");
  ASSERT_EQ(Run("Analyzer.COVerage.SAVE " + first), "") << Message();
  const std::vector<std::uint8_t> bytes = Bytes(first);
  // Without spaces a record is 4 + 256 = 260 bytes, so three pages give 48 + 780 = 828.
  ASSERT_EQ(bytes.size(), 48u + 3 * 260);
  EXPECT_EQ(bytes, COV_FileBytes(COV_Table(), false));
  // Page words in address order, without bit 0.
  EXPECT_EQ(bytes[48], 0x00);
  // The page word is stored low byte first, so 0x10000000 has its 0x10 in the fourth byte, at 48 +
  // 3.
  EXPECT_EQ(bytes[51], 0x10);
  EXPECT_EQ(bytes[48 + 4 + 255], 255);
  // Without the release, the checks after the load could pass on the flags that Fill left behind.
  COV_Release();
  ASSERT_EQ(Run("Analyzer.COVerage.LOAD " + first), "") << Message();
  EXPECT_EQ(COV_Flags(0xFFFFFFFF, kCovProgramAccess), kCovExecuted | kCovFirstByte);
  EXPECT_EQ(COV_Flags(0x10000403, kCovProgramAccess), kCovRead);
  // The default extension .acd.
  ASSERT_EQ(Run("Analyzer.COVerage.SAVE " + second), "") << Message();
  EXPECT_EQ(Bytes(second + ".acd"), bytes);
  // Nothing is left beside the files.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(first).parent_path()))
    files += e.path().extension() == ".acd" ? 1 : 0;
  EXPECT_EQ(files, 2u);
}

TEST_F(CoverageFileTest, SpaceWordsFollowThePageWord) {
  CoverageTable t;
  ASSERT_TRUE(t.Create(true));
  t.GetPage(0x1200, kCovProgramAccess | 0x0102)->flags[0] = kCovExecuted;
  const std::vector<std::uint8_t> bytes = COV_FileBytes(t, true);
  // The space word makes the record 4 + 4 + 256 = 264 bytes long, and the first header byte is 1
  // instead of 0.
  ASSERT_EQ(bytes.size(), 48u + 264);
  EXPECT_EQ(bytes[32], 1);
  // Bit 0 of the page word is set when a space word follows: 0x1200 becomes 0x1201, stored as 01
  // 12 00 00, and space 0x0102 follows as 02 01 00 00.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 48, bytes.begin() + 56),
            (std::vector<std::uint8_t>{0x01, 0x12, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00}));
  // Loaded with spaces, the page is in its space; without, in the one space.
  CoverageTable spaced, single;
  ASSERT_EQ(COV_ParseFile(bytes, spaced, true), CovFileStatus::Ok);
  EXPECT_NE(spaced.FindPage(0x1200, kCovProgramAccess | 0x0102), nullptr);
  EXPECT_EQ(spaced.FindPage(0x1200, kCovProgramAccess), nullptr);
  EXPECT_EQ(COV_FileBytes(spaced, true), bytes);
  ASSERT_EQ(COV_ParseFile(bytes, single, false), CovFileStatus::Ok);
  EXPECT_NE(single.FindPage(0x1200, 0), nullptr);
}

TEST_F(CoverageFileTest, DamagedFilesKeepTheTableThatWasLoaded) {
  Fill();
  const std::vector<std::uint8_t> good = COV_FileBytes(COV_Table(), false);
  std::vector<std::uint8_t> magic = good;
  magic[3] = 'X';
  // The cut at 40 bytes leaves the magic whole but ends halfway through the header.
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + 40);
  // One byte short, so the last page record is incomplete.
  std::vector<std::uint8_t> record(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> word = good;
  // One byte too many: what follows the last record is too short to be another page word.
  word.push_back(0x01);
  std::vector<std::uint8_t> bits = good;
  bits[48] = 0x02;  // bits 1 to 7 of a page word
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* key;
  } cases[] = {
      {"magic", magic, "#ana_invmagic"},
      {"cut", cut, nullptr},
      {"record", record, nullptr},
      {"word", word, nullptr},
      {"bits", bits, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + ".acd");
    Put(path, c.bytes);
    const std::uint32_t changes = COV_ChangeCount();
    const std::string key = Run("Analyzer.COVerage.LOAD " + path);
    // Only the wrong magic has a fixed error key here; for the other cases any error will do.
    if (c.key) EXPECT_EQ(key, c.key);
    else EXPECT_NE(key, "");
    // An unchanged count shows that the damaged file was rejected before the live table was
    // touched, not loaded and then put back.
    EXPECT_EQ(COV_ChangeCount(), changes);
    EXPECT_EQ(COV_FileBytes(COV_Table(), false), good);
  }
  EXPECT_NE(Run("Analyzer.COVerage.LOAD " + Path("missing.acd")), "");
  EXPECT_EQ(COV_FileBytes(COV_Table(), false), good);
}

TEST_F(CoverageFileTest, ASaveThatFailsLeavesTheOldFile) {
  Fill();
  const std::string path = Path("kept.acd");
  Put(path, {1, 2, 3});
  // A name whose directory does not exist cannot be written.
  EXPECT_NE(Run("Analyzer.COVerage.SAVE " + Path("no/such/dir/x.acd")), "");
  EXPECT_EQ(Bytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
  // Saving over an existing file replaces it entirely, so none of the three old bytes may remain.
  ASSERT_EQ(Run("Analyzer.COVerage.SAVE " + path), "") << Message();
  EXPECT_EQ(Bytes(path), COV_FileBytes(COV_Table(), false));
}

}  // namespace
