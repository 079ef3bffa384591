// The port analyzer's file format: the head and records as written, the
// checks of a content against its length, and the trace records read back
// (two samples of a 100MHZ file, multiplexer words of a MUX file).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "trace/port/portformat.h"

namespace {

std::uint32_t Word(const TraceRecord& r, int word) {
  return LoadU32LE(reinterpret_cast<const std::uint8_t*>(&r) + 64 + 4 * word);
}

std::vector<std::uint8_t> Content(const PortFileHead& h, const std::vector<PortFileRecord>& records) {
  std::vector<std::uint8_t> out(kPortFileHeadSize + kPortFileRecordSize * records.size());
  PORT_EncodeFileHead(h, out.data());
  for (std::size_t i = 0; i < records.size(); ++i)
    PORT_EncodeFileRecord(records[i], out.data() + kPortFileHeadSize + kPortFileRecordSize * i);
  return out;
}

PortFileHead Head(std::uint32_t count, std::int32_t last) {
  PortFileHead h;
  h.count = count;
  h.last = last;
  h.map.fill(0xFFFF);
  for (int c = 0; c < 32; ++c) h.map[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(c);
  return h;
}

TEST(PortFileFormat, HeadAndRecordsLieWhereTheFormatPutsThem) {
  PortFileHead h = Head(2, -1);
  h.timeReference = 0x1122334455667788;
  h.samplePeriod = 512;
  h.rateMode = 2;
  h.latch = true;
  h.ref = -2;
  h.map[40] = 3;
  const std::vector<std::uint8_t> c = Content(h, {{0x0102030405060708, 0xA0A1A2A3, 0xB0B1B2B3, 7}, {}});
  EXPECT_EQ(0, std::memcmp(c.data(), "korvane port analyzer2 data   \x1a", 32));
  EXPECT_EQ(LoadU64LE(c.data() + 32), 0x1122334455667788u);
  EXPECT_EQ(LoadU64LE(c.data() + 40), 512u);
  EXPECT_EQ(c[56], 2);
  EXPECT_EQ(c[57], 0);
  EXPECT_EQ(c[58], 1);
  EXPECT_EQ(LoadU32LE(c.data() + 64), 17u);
  EXPECT_EQ(LoadU32LE(c.data() + 68), 2u);
  EXPECT_EQ(LoadU32LE(c.data() + 72), 0xFFFFFFFFu);
  EXPECT_EQ(LoadU32LE(c.data() + 76), 0xFFFFFFFEu);
  EXPECT_EQ(LoadU16LE(c.data() + 80 + 2 * 5), 5u);
  EXPECT_EQ(LoadU16LE(c.data() + 80 + 2 * 40), 3u);
  EXPECT_EQ(LoadU16LE(c.data() + 80 + 2 * 1055), 0xFFFFu);
  EXPECT_EQ(LoadU64LE(c.data() + 2192), 0x0102030405060708u);
  EXPECT_EQ(LoadU32LE(c.data() + 2200), 0xA0A1A2A3u);
  EXPECT_EQ(LoadU32LE(c.data() + 2204), 0xB0B1B2B3u);
  EXPECT_EQ(c[2208], 7);
  EXPECT_EQ(c.size(), 2192u + 34u);

  PortFileHead back;
  ASSERT_TRUE(PORT_DecodeFileHead(c, &back));
  EXPECT_EQ(back.timeReference, h.timeReference);
  EXPECT_EQ(back.rateMode, 2);
  EXPECT_TRUE(back.latch);
  EXPECT_EQ(back.ref, -2);
  EXPECT_EQ(back.map, h.map);
  EXPECT_EQ(PORT_FileFormatByte(back), 0x81 | 0x10 | 0x20);
}

TEST(PortFileFormat, ContentsThatDoNotHoldWhatTheirHeadDeclaresAreRefused) {
  const std::vector<std::uint8_t> good = Content(Head(3, -1), std::vector<PortFileRecord>(3));
  struct Case {
    const char* name;
    void (*spoil)(std::vector<std::uint8_t>&);
  };
  const Case cases[] = {
      {"other magic", [](std::vector<std::uint8_t>& c) { c[8] = 'X'; }},
      {"magic without its end byte", [](std::vector<std::uint8_t>& c) { c[31] = ' '; }},
      {"record size 16", [](std::vector<std::uint8_t>& c) { c[64] = 16; }},
      {"count the file cannot hold", [](std::vector<std::uint8_t>& c) { StoreU32LE(c.data() + 68, 4); }},
      {"huge count", [](std::vector<std::uint8_t>& c) { StoreU32LE(c.data() + 68, 0xFFFFFFFFu); }},
      {"first record below the numbers", [](std::vector<std::uint8_t>& c) {
         StoreU32LE(c.data() + 72, 0x80000001u);
       }},
      {"reference outside the records", [](std::vector<std::uint8_t>& c) { StoreU32LE(c.data() + 76, 5); }},
      {"head cut short", [](std::vector<std::uint8_t>& c) { c.resize(2000); }},
      {"last record cut short", [](std::vector<std::uint8_t>& c) { c.pop_back(); }},
  };
  PortFileHead h;
  ASSERT_TRUE(PORT_DecodeFileHead(good, &h));
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bad = good;
    c.spoil(bad);
    EXPECT_FALSE(PORT_DecodeFileHead(bad, &h)) << c.name;
    PortFileContent content;
    EXPECT_FALSE(content.Take(bad)) << c.name;
    EXPECT_FALSE(content.Loaded()) << c.name;
  }
  // Only the low byte of the record size counts; a 100MHZ file holds half
  // its count, and bytes after the records do no harm.
  std::vector<std::uint8_t> wide = good;
  wide[65] = 1;
  EXPECT_TRUE(PORT_DecodeFileHead(wide, &h));
  std::vector<std::uint8_t> twoSamples = Content(Head(6, -1), std::vector<PortFileRecord>(3));
  twoSamples[57] = 1;
  EXPECT_TRUE(PORT_DecodeFileHead(twoSamples, &h));
  twoSamples.push_back(0);
  EXPECT_TRUE(PORT_DecodeFileHead(twoSamples, &h));
  std::uint64_t length = 0;
  ASSERT_TRUE(PORT_DeclaredContentLength(twoSamples, &length));
  EXPECT_EQ(length, 2192u + 3 * 17u);
}

TEST(PortFileFormat, RecordsReadBackWithNumbersTimesAndFormat) {
  PortFileHead h = Head(3, -1);
  const std::vector<PortFileRecord> records = {{100, 0x11, 0x21, 0}, {200, 0x12, 0x22, 0}, {300, 0x13, 0x23, 0}};
  PortFileContent c;
  ASSERT_TRUE(c.Take(Content(h, records)));
  EXPECT_EQ(c.First(), -3);
  EXPECT_EQ(c.Last(), -1);
  TraceRecord r;
  for (std::int32_t n = -3; n <= -1; ++n) {
    ASSERT_TRUE(c.Read(n, &r)) << n;
    const PortFileRecord& f = records[static_cast<std::size_t>(n + 3)];
    EXPECT_EQ(r.timestamp, f.time);
    EXPECT_EQ(Word(r, 0), f.direct);
    EXPECT_EQ(Word(r, 1), f.mux);
    EXPECT_EQ(r.control[0], 1);
    EXPECT_EQ(r.control[1], 111);
    EXPECT_EQ(r.objectFlags, 0x81);
  }
  EXPECT_FALSE(c.Read(0, &r));
  EXPECT_EQ(r.control[0], 255);
  EXPECT_FALSE(c.Read(-4, &r));
}

TEST(PortFileFormat, TwoSampleFilesGiveTheEarlierSampleFirst) {
  // Records -2000 to -1 in 1000 file records: record -2000 is the earlier
  // sample of the first file record, 10 ns before its time.
  PortFileHead h = Head(2000, -1);
  h.mhz100 = true;
  std::vector<PortFileRecord> records(1000);
  for (std::size_t i = 0; i < records.size(); ++i)
    records[i] = {static_cast<std::int64_t>(1000 + 256 * i), 0xBEEF0000u | static_cast<std::uint32_t>(i), 0, 0};
  PortFileContent c;
  ASSERT_TRUE(c.Take(Content(h, records)));
  EXPECT_EQ(c.First(), -2000);
  TraceRecord r;
  ASSERT_TRUE(c.Read(-2000, &r));
  EXPECT_EQ(r.timestamp, 1000 - 128);
  EXPECT_EQ(Word(r, 0) & 0xFFFFu, 0xBEEFu);
  ASSERT_TRUE(c.Read(-1999, &r));
  EXPECT_EQ(r.timestamp, 1000);
  EXPECT_EQ(Word(r, 0) & 0xFFFFu, 0u);
  ASSERT_TRUE(c.Read(-1, &r));
  EXPECT_EQ(r.timestamp, 1000 + 256 * 999);
  EXPECT_EQ(Word(r, 0) & 0xFFFFu, 999u);
  // An odd count: the last trace record has no file record.
  PortFileHead odd = Head(5, -1);
  odd.mhz100 = true;
  ASSERT_TRUE(c.Take(Content(odd, std::vector<PortFileRecord>(2))));
  EXPECT_TRUE(c.Read(-2, &r));
  EXPECT_FALSE(c.Read(-1, &r));
}

TEST(PortFileFormat, MuxFilesAssembleTheCycleInFileOrder) {
  // Oldest first: a cycle begins at file record 1 and runs over 2 and 3;
  // record 4 begins the next one.  Record 0 lies in a cycle that began
  // before the file: the next cycle start is taken.
  PortFileHead h = Head(6, 5);
  h.rateMode = 2;
  const std::vector<PortFileRecord> records = {{0, 0, 0x30, 2}, {0, 0, 0x31, 0}, {0, 0, 0x32, 1},
                                               {0, 0, 0x33, 2}, {0, 0, 0x34, 0}, {0, 0, 0x35, 3}};
  PortFileContent c;
  ASSERT_TRUE(c.Take(Content(h, records)));
  EXPECT_EQ(c.First(), 0);
  struct Case {
    std::int32_t n;
    std::vector<std::uint32_t> words;
  };
  const Case cases[] = {
      {0, {0x31, 0x32, 0x33}},  // cycle start before the file
      {1, {0x31, 0x32, 0x33}},
      {3, {0x31, 0x32, 0x33}},
      {4, {0x34, 0x35}},       // up to the end of the file
      {5, {0x35}},              // back 3 is record 2, not a cycle start: its own word
  };
  for (const Case& k : cases) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    ASSERT_TRUE(c.Read(k.n, &r)) << k.n;
    EXPECT_EQ(r.objectFlags, 0x81 | 0x20);
    for (std::size_t j = 0; j < k.words.size(); ++j)
      EXPECT_EQ(Word(r, 1 + static_cast<int>(j)), k.words[j]) << "record " << k.n << " word " << j + 1;
    EXPECT_EQ(Word(r, 1 + static_cast<int>(k.words.size())), 0u) << k.n;
  }
}

TEST(PortFileFormat, MapEntriesOfDirectAndMultiplexedChannels) {
  struct Case {
    int channel;
    std::uint16_t bit;
    std::int32_t entry;
  };
  const Case cases[] = {
      {0, 0, 0x00000001},    {13, 13, 0x000D0120},  {31, 31, 0x001F0380},
      {32, 0, 0x00000401},   {100, 9, 0x00090502},  {1055, 31, 0x001F0780},
      {40, 0xFFFF, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(PORT_MapEntryOfSampleBit(c.channel, c.bit), c.entry) << c.channel;
}

}  // namespace
