// The instruction statistic file: the bytes of an empty table and of a
// single set address, the LEB128 counters, round trips byte for byte (also
// with space levels and counts on unaligned bytes), and LOAD of damaged
// files: a wrong magic, a cut file, records shorter than their head, longer
// than the limit or running past their length or the file, numbers of more
// than 10 bytes or 64 bits, and page addresses off a page boundary, each
// keeping the old table with the error shown.  SAVE replaces a file only
// when it is complete and takes "kvn.acd" without a name.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/trace_flow/cache_test.h"
#include "trace/flow/flowclient.h"
#include "trace/stat/istat.h"
#include "trace/stat/istatfile.h"

namespace {

constexpr AccessWord kCode = kAccessProgram;
using Bytes = std::vector<std::uint8_t>;

Bytes Leb(std::uint64_t v) {
  Bytes out(10);
  out.resize(ISTAT_PutLeb128(out.data(), v));
  return out;
}

void Put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A file of the given records after the magic and header.
Bytes File(const std::vector<Bytes>& records, bool spaces = false) {
  Bytes out(ISTAT_FileMagic(), ISTAT_FileMagic() + kIstatFileMagicBytes);
  Put32(out, spaces ? 1 : 0);
  out.resize(kIstatFileHeadBytes, 0);
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// A record: its head and the entry bytes as given (lengthDelta moves the
// length word off the real length).
Bytes Record(std::uint32_t address, const Bytes& entries, std::uint32_t space = 0, int lengthDelta = 0) {
  Bytes out;
  Put32(out, static_cast<std::uint32_t>(16 + entries.size() + lengthDelta));
  Put32(out, address);
  Put32(out, 0);
  Put32(out, space);
  out.insert(out.end(), entries.begin(), entries.end());
  return out;
}

// The entries of a page whose first byte has the flags and counts given,
// the others 0.
Bytes FirstEntry(std::uint8_t flags, std::uint64_t e, std::uint64_t n, std::uint64_t t) {
  Bytes out{flags};
  for (const std::uint64_t v : {e, n, t}) {
    const Bytes b = Leb(v);
    out.insert(out.end(), b.begin(), b.end());
  }
  out.resize(out.size() + 255, 0);
  return out;
}

TEST(IstatFile, TheMagicTheEmptyFileAndTheNumbers) {
  const std::string magic(ISTAT_FileMagic(), kIstatFileMagicBytes);
  EXPECT_EQ(magic, std::string("korvane istat data         \x1a", 28) + std::string(4, '\0'));
  const Bytes empty = ISTAT_FileBytes(IstatTable());
  ASSERT_EQ(empty.size(), 48u);
  EXPECT_EQ(Bytes(empty.begin() + 32, empty.end()), Bytes(16, 0));
  EXPECT_EQ(ISTAT_FileBytes(IstatTable(true))[32], 1);
  IstatTable loaded;
  EXPECT_EQ(ISTAT_ParseFile(empty, loaded), IstatFileStatus::Ok);
  EXPECT_EQ(loaded.PageCount(), 0u);
  const std::pair<std::uint64_t, Bytes> numbers[] = {
      {0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x01}}, {300, {0xAC, 0x02}},
      {~std::uint64_t{0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}}};
  for (const auto& [value, bytes] : numbers) EXPECT_EQ(Leb(value), bytes) << value;
}

TEST(IstatFile, ASingleSetAddressIsOneRecordOf275Bytes) {
  IstatTable t;
  t.GetPage(0x10000000, kCode)->flags[0] = 0x01;
  const Bytes file = ISTAT_FileBytes(t);
  ASSERT_EQ(file.size(), 48u + 275u);
  Bytes want;
  Put32(want, 275);
  Put32(want, 0x10000000);
  Put32(want, 0);
  Put32(want, 0);
  want.insert(want.end(), {0x01, 0x00, 0x00, 0x00});
  want.resize(275, 0);
  EXPECT_EQ(Bytes(file.begin() + 48, file.end()), want);
  // A count of 300 is 0xAC 0x02.
  t.GetPage(0x10000000, kCode)->Counts(0).execCount = 300;
  const Bytes counted = ISTAT_FileBytes(t);
  EXPECT_EQ(Bytes(counted.begin() + 64, counted.begin() + 69), (Bytes{0x01, 0xAC, 0x02, 0x00, 0x00}));
}

// A table with counts on aligned and unaligned bytes, large numbers, pages
// across the address space.
IstatTable Varied(bool spaces) {
  IstatTable t(spaces);
  IstatCollector c(t);
  static const std::uint8_t code[4] = {};
  std::int64_t p = 0;
  for (std::uint32_t a : {0x10000000u, 0x10000004u, 0x10000000u, 0x100000FEu, 0x10000200u, 0xFFFFFF00u}) {
    FlowInstruction i;
    i.address = AddressValue{a, kCode};
    i.length = 4;
    i.code = code;
    i.position = ++p;
    i.time = p * 1000;
    i.cls = a == 0x10000004u ? 0x2 : 0;
    c.Instruction(i);
  }
  t.GetPage(0x20000000, kCode)->Counts(3) = IstatCounts{~std::uint64_t{0} >> 1, 1ull << 62, 12345};
  t.GetPage(0x20000000, kCode)->flags[3] = 0x3F;
  if (spaces) t.GetPage(0x10000000, kCode | 0x0102)->flags[7] = 0x01;
  return t;
}

TEST(IstatFile, TablesMakeTheSameBytesAfterARoundTrip) {
  for (const bool spaces : {false, true}) {
    SCOPED_TRACE(spaces);
    const IstatTable t = Varied(spaces);
    const Bytes file = ISTAT_FileBytes(t);
    IstatTable loaded(spaces);
    ASSERT_EQ(ISTAT_ParseFile(file, loaded), IstatFileStatus::Ok);
    EXPECT_EQ(loaded.PageCount(), t.PageCount());
    EXPECT_EQ(ISTAT_FileBytes(loaded), file);
    const IstatEntry e = loaded.Entry(0x20000003, kCode);
    EXPECT_EQ(e.flags, 0x3F);
    EXPECT_EQ(e.execCount, ~std::uint64_t{0} >> 1);
    EXPECT_EQ(e.notExecCount, 1ull << 62);
    EXPECT_EQ(e.timeSum, 12345u);
  }
  // Written with space levels, loaded into one space: pages of equal
  // addresses merge, the last record read wins.
  const Bytes file = File({Record(0x1000, FirstEntry(0x03, 1, 2, 3), 0x0001), Record(0x1000, FirstEntry(0x01, 7, 0, 0), 0x0102)},
                          true);
  IstatTable single(false);
  ASSERT_EQ(ISTAT_ParseFile(file, single), IstatFileStatus::Ok);
  EXPECT_EQ(single.PageCount(), 1u);
  EXPECT_EQ(single.Entry(0x1000, kCode).flags, 0x01);
  EXPECT_EQ(single.Entry(0x1000, kCode).execCount, 7u);
  EXPECT_EQ(single.Entry(0x1000, kCode).notExecCount, 0u);
}

TEST(IstatFile, DamagedFilesAreRefused) {
  Bytes elevenBytes{0x03};
  for (int i = 0; i < 10; ++i) elevenBytes.push_back(0x80);
  elevenBytes.push_back(0x00);
  elevenBytes.insert(elevenBytes.end(), {0, 0});
  elevenBytes.resize(elevenBytes.size() + 255, 0);
  Bytes over64{0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0};
  over64.resize(over64.size() + 255, 0);
  Bytes extra = FirstEntry(0x01, 0, 0, 0);
  extra.push_back(0);
  const Bytes good = FirstEntry(0x03, 300, 0, 5);
  const Bytes cutFile = File({Record(0x1000, good)});
  struct Case {
    const char* name;
    Bytes file;
    IstatFileStatus status;
  };
  const Case cases[] = {
      {"wrong magic", Bytes(48, 'x'), IstatFileStatus::WrongMagic},
      {"shorter than the magic", Bytes(ISTAT_FileMagic(), ISTAT_FileMagic() + 20), IstatFileStatus::WrongMagic},
      {"cut header", Bytes(ISTAT_FileMagic(), ISTAT_FileMagic() + 32), IstatFileStatus::Damaged},
      {"cut file", Bytes(cutFile.begin(), cutFile.end() - 10), IstatFileStatus::Damaged},
      {"cut length word", Bytes(cutFile.begin(), cutFile.begin() + 50), IstatFileStatus::Damaged},
      {"record shorter than its head", File({Record(0x1000, {}, 0, -4)}), IstatFileStatus::Damaged},
      {"record longer than 7696", File({Record(0x1000, Bytes(7681, 0))}), IstatFileStatus::Damaged},
      {"entries past the record", File({Record(0x1000, good, 0, -3)}), IstatFileStatus::Damaged},
      {"record past the file", File({Record(0x1000, good, 0, +3)}), IstatFileStatus::Damaged},
      {"number of 11 bytes", File({Record(0x1000, elevenBytes)}), IstatFileStatus::Damaged},
      {"number over 64 bits", File({Record(0x1000, over64)}), IstatFileStatus::Damaged},
      {"bytes left in the record", File({Record(0x1000, extra)}), IstatFileStatus::Damaged},
      {"page address off a page", File({Record(0x1010, good)}), IstatFileStatus::Damaged},
      {"space id over 16 bits", File({Record(0x1000, good, 0x10000)}), IstatFileStatus::Damaged},
  };
  for (const Case& k : cases) {
    IstatTable t;
    EXPECT_EQ(ISTAT_ParseFile(k.file, t), k.status) << k.name;
  }
  IstatTable t;
  EXPECT_EQ(ISTAT_ParseFile(cutFile, t), IstatFileStatus::Ok);
  EXPECT_EQ(t.Entry(0x1000, kCode).execCount, 300u);
}

// ---- SAVE and LOAD ---------------------------------------------------------------------------

class IstatFileCommandTest : public flowref::CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    ISTAT_Close();
  }
  void TearDown() override {
    ISTAT_Close();
    CacheTest::TearDown();
  }
  void WriteBytes(const std::string& name, const Bytes& b) const {
    Write(name, std::string(b.begin(), b.end()));
  }
  Bytes ReadBytes(const std::string& name) const {
    const std::string s = Read(name);
    return Bytes(s.begin(), s.end());
  }
};

TEST_F(IstatFileCommandTest, SaveAndLoadRoundTripAndDamagedFilesKeepTheTable) {
  ISTAT_Replace(Varied(false));
  const Bytes want = ISTAT_FileBytes(*ISTAT_Table());
  ASSERT_EQ(Cmd("Analyzer.ISTATistic.SAVE @table"), "") << Message();
  EXPECT_EQ(ReadBytes("table.acd"), want);
  ISTAT_Close();
  ASSERT_EQ(Cmd("Analyzer.ISTAT.LOAD @table.acd"), "") << Message();
  ASSERT_NE(ISTAT_Table(), nullptr);
  EXPECT_EQ(ISTAT_FileBytes(*ISTAT_Table()), want);

  const Bytes good = File({Record(0x1000, FirstEntry(0x03, 300, 0, 5))});
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  const Case cases[] = {
      {"wrong magic", Bytes(60, 'x'), "#ana_invmagic"},
      {"cut file", Bytes(good.begin(), good.end() - 1), nullptr},
      {"record past its length", File({Record(0x1000, FirstEntry(0x03, 300, 0, 5), 0, -2)}), nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    WriteBytes("bad.acd", k.file);
    const std::uint32_t changes = ISTAT_ChangeCount();
    const std::string rc = Cmd("Analyzer.ISTAT.LOAD @bad.acd");
    EXPECT_NE(rc, "");
    if (k.message) {
      EXPECT_EQ(rc, k.message);
    }
    EXPECT_FALSE(Message().empty());
    ASSERT_NE(ISTAT_Table(), nullptr);
    EXPECT_EQ(ISTAT_FileBytes(*ISTAT_Table()), want);
    EXPECT_EQ(ISTAT_ChangeCount(), changes);
  }
  EXPECT_NE(Cmd("Analyzer.ISTAT.LOAD @missing.acd"), "");
  EXPECT_EQ(ISTAT_FileBytes(*ISTAT_Table()), want);
}

TEST_F(IstatFileCommandTest, SaveReplacesAFileOnlyWhenCompleteAndTakesTheDefaultName) {
  WriteBytes("old.acd", Bytes{1, 2, 3});
  ISTAT_Open();
  ISTAT_GetPage(AddressValue{0x10000000, kCode})->flags[0] = 0x01;
  ASSERT_EQ(Cmd("Analyzer.ISTAT.SAVE @old.acd"), "") << Message();
  EXPECT_EQ(ReadBytes("old.acd").size(), 48u + 275u);
  // No other file is left beside it.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(Path("old.acd")).parent_path()))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"old.acd"});
  // A directory that does not exist: the error, no file.
  EXPECT_NE(Cmd("Analyzer.ISTAT.SAVE @nosuchdir/x.acd"), "");
  // SAVE without a table writes the empty file; without a name "kvn.acd".
  ISTAT_Close();
  ASSERT_EQ(Cmd("CD @"), "") << Message();
  ASSERT_EQ(Cmd("Analyzer.ISTAT.SAVE"), "") << Message();
  EXPECT_EQ(ReadBytes("kvn.acd").size(), 48u);
}

}  // namespace
