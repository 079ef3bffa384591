// The CTS option of Data.dump and Data.List: the access column of the
// context tracking, headed "    access", with the access text of each line's
// bytes from the memory model.
#include <stdexcept>
#include <string>

#include "emu/map.h"
#include "tests/views/views_fixture.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsservice.h"
#include "views/dislist.h"
#include "views/dump.h"
#include "window/win.h"

namespace {

constexpr std::uint32_t kBase = 0x2000;

class DumpCtsTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    Poke(AddressValue{kBase, kData}, std::vector<std::uint8_t>(0x60, 0x5A));
    CTS_ClearCurrentContext();
  }
  void TearDown() override {
    CTS_ClearCurrentContext();
    ViewsTest::TearDown();
  }
  WindowRecord* Open(const std::string& command) {
    EXPECT_TRUE(Run(command)) << command << ": " << Key();
    WindowRecord* w = Top();
    if (!w) throw std::runtime_error("no window: " + command);
    DrawAll();
    return w;
  }
  // The byte states of [from, from + count) in the model.
  static void States(std::uint32_t from, std::uint32_t count, CtsByteState state) {
    for (std::uint32_t a = from; a < from + count; ++a)
      CTS_GetPage(a, a, true)->state[a % kCtsPageBytes] = state;
  }
  // The header row over the left area and the body.
  static std::string FullHeader(WindowRecord& w) {
    const std::uint32_t* row =
        w.Body() - static_cast<std::ptrdiff_t>(w.headerLines) * w.bufferWidth - w.headerColumns;
    std::string s;
    for (int i = 0; i < w.bufferWidth; ++i) s += static_cast<char>(row[i] & 0xFF);
    return s;
  }
};

TEST_F(DumpCtsTest, TheAccessColumnDescribesEachLineFromTheModel) {
  States(kBase, 16, kCtsRead);
  States(kBase + 16, 16, kCtsRead | kCtsWritten);
  States(kBase + 32, 8, kCtsRead);
  States(kBase + 40, 8, kCtsWritten);
  States(kBase + 48, 16, kCtsNoRead | kCtsNoWrite);
  WindowRecord* w = Open("Data.dump D:0x2000 /Byte /WIDTH 16. /CTS");
  ASSERT_EQ(DATA_DumpData(*w).bytesPerLine, 16);
  EXPECT_EQ(FullHeader(*w).substr(0, 22), "    access     address");
  const char* const texts[] = {
      "      read", " readwrite", " p-rd p-wr", "  noaccess",
      "     never",  // no page and no memory-map class
  };
  for (int line = 0; line < 5; ++line) {
    SCOPED_TRACE(line);
    EXPECT_EQ(LeftLine(*w, line).substr(0, 10), texts[line]);
  }
  EXPECT_EQ(LeftLine(*w, 0).substr(10), "   D:00002000.");
  // The bytes themselves are read from memory as always.
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 6), " 5A 5A");
}

TEST_F(DumpCtsTest, MemoryMapClassesDescribeBytesWithoutPages) {
  const AddressValue from{kBase + 0x40, 0};
  const AddressValue to{kBase + 0x4F, 0};
  ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapDenyAccess, kMapDenyAccess, 0, 0), 1);
  MAP_Compute(0);
  WindowRecord* w = Open("Data.dump D:0x2040 /Byte /CTS");
  EXPECT_EQ(LeftLine(*w, 0).substr(0, 10), "  noaccess");
}

TEST_F(DumpCtsTest, DataListTakesTheColumnToo) {
  WindowRecord* w = Open("Data.List P:0x2000 /CTS");
  EXPECT_EQ(DIS_ListState(*w).provider, CTS_AccessColumn());
  EXPECT_EQ(FullHeader(*w).substr(0, 10), "    access");
}

}  // namespace
