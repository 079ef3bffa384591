// Data.LOG: the ring of accesses, the log file with its " D.S " lines, and
// the stop at the first error.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/zev.h"
#include "emu/emustatus.h"
#include "tests/views/views_fixture.h"
#include "views/datalog.h"
#include "window/win.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class DataLogTest : public ViewsTest {
 protected:
  std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
};

TEST_F(DataLogTest, A300ByteWriteIsOneEntryAndTwoCommandLines) {
  Bytes data(300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::string path = dir_ / "access.log";
  ASSERT_TRUE(Run("Data.LOG \"" + path + "\"")) << Key() << MessageText();
  EXPECT_EQ(MessageText(), "log file opened.");
  DATA_ClearLog();
  Poke(AddressValue{0x1000, kData}, data);
  const std::vector<LogEntry> entries = DATA_LogEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, kDataLogWrite + 1);
  EXPECT_EQ(entries[0].length, 300u);
  EXPECT_EQ(entries[0].dataValid, 1);
  EXPECT_EQ(Bytes(entries[0].data, entries[0].data + 8), Bytes(data.begin(), data.begin() + 8));
  ASSERT_TRUE(Run("Data.LOG")) << Key();
  EXPECT_EQ(MessageText(), "log file closed.");

  const std::vector<std::string> lines = FileLines(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "// WRITE    D:00001000--0000112B");
  EXPECT_EQ(lines[1].rfind(" D.S D:0x1000 0x1 0x8 0x0F ", 0), 0u) << lines[1].substr(0, 40);
  EXPECT_EQ(lines[2].rfind("  D.S D:0x1100 ", 0), 0u);

  // Run as a script, the lines write the same bytes again.
  Poke(AddressValue{0x1000, kData}, Bytes(300, 0));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string script = text.str();
  ZEV_PushTextBlock(script.c_str(), script.size(), 0, nullptr, nullptr);
  ZEV_RunTextNow();
  EXPECT_EQ(Peek(AddressValue{0x1000, kData}, 300), data);
}

TEST_F(DataLogTest, TheRingKeepsTheNewestEntriesOldestFirst) {
  ASSERT_TRUE(Run("Data.LOG 4.")) << Key();
  EXPECT_EQ(DATA_LogSize(), 4);
  for (std::uint32_t i = 0; i < 6; ++i) Poke(AddressValue{0x2000 + i, kData}, {static_cast<std::uint8_t>(i)});
  const std::vector<LogEntry> entries = DATA_LogEntries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].address.offset, 0x2002u);
  EXPECT_EQ(entries[3].address.offset, 0x2005u);
  // The same size again only clears the ring.
  ASSERT_TRUE(Run("Data.LOG 4.")) << Key();
  EXPECT_TRUE(DATA_LogEntries().empty());
}

TEST_F(DataLogTest, TheFirstErrorStopsTheRing) {
  const struct {
    int code;
    bool stops;
  } cases[] = {{4, false}, {6, false}, {114, false}, {115, true}};
  for (const auto& c : cases) {
    DATA_ClearLog();
    Poke(AddressValue{0x3000, kData}, {1});
    EMU_ReportError(c.code);
    Poke(AddressValue{0x3001, kData}, {2});
    EXPECT_EQ(DATA_LogStopState() != 0, c.stops) << c.code;
    EXPECT_EQ(DATA_LogEntries().size(), c.stops ? 1u : 2u) << c.code;
  }
  EXPECT_EQ(DATA_LogStopState(), 115);
  DATA_ClearLog();
  EXPECT_EQ(DATA_LogStopState(), 0);
}

TEST_F(DataLogTest, ErrorsGoToTheFileAsComments) {
  const std::string path = dir_ / "errors.log";
  ASSERT_TRUE(Run("Data.LOG \"" + path + "\"")) << Key() << MessageText();
  EMU_ReportError(115);
  ASSERT_TRUE(Run("Data.LOG"));
  const std::vector<std::string> lines = FileLines(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("// ERROR: ", 0), 0u);
}

TEST_F(DataLogTest, AFileNameWhileAFileIsOpenOnlyClosesIt) {
  const std::string first = dir_ / "first.log";
  const std::string second = dir_ / "second.log";
  ASSERT_TRUE(Run("Data.LOG \"" + first + "\"")) << Key();
  EXPECT_TRUE(DATA_LogFileOpen());
  ASSERT_TRUE(Run("Data.LOG \"" + second + "\"")) << Key();
  EXPECT_EQ(MessageText(), "log file closed.");
  EXPECT_FALSE(DATA_LogFileOpen());
  EXPECT_FALSE(std::ifstream(second).good());
}

TEST_F(DataLogTest, WithoutArgumentsTheWindowOpens) {
  ASSERT_TRUE(Run("Data.LOG")) << Key();
  ASSERT_NE(Top(), nullptr);
  Poke(AddressValue{0x4000, kData}, {0xAB, 0xCD});
  DrawAll();
  EXPECT_EQ(BodyLine(*Top(), 0).substr(0, 6), "WRITE ");
  EXPECT_NE(BodyLine(*Top(), 0).find("AB CD"), std::string::npos);
}

}  // namespace
