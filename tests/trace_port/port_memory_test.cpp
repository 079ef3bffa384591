// The port analyzer's memory: the unpacking of compressed upload blocks and
// the trace records that memory records give (FIFO numbering from the
// newest, the two samples of a 100MHZ record, the multiplexer words of a
// MUX cycle).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "tests/support/analyzer_emulator.h"
#include "trace/port/portformat.h"
#include "trace/port/portmemory.h"

namespace {

using Sample = std::array<std::uint8_t, kPortSampleSize>;

Sample MakeSample(std::uint32_t direct, std::uint32_t mux, std::int64_t time, std::uint8_t cycle) {
  Sample s{};
  StoreU32LE(s.data(), direct);
  StoreU32LE(s.data() + 4, mux);
  for (int i = 0; i < 7; ++i) s[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(time >> (8 * i));
  s[15] = cycle;
  return s;
}

std::uint32_t Word(const TraceRecord& r, int word) {
  return LoadU32LE(reinterpret_cast<const std::uint8_t*>(&r) + 64 + 4 * word);
}
std::uint8_t Byte(const TraceRecord& r, int offset) { return reinterpret_cast<const std::uint8_t*>(&r)[offset]; }

// A memory with every record loaded: records[i] at memory index i.
PortMemory Loaded(const std::vector<Sample>& records, std::int32_t depth) {
  PortMemory m;
  m.Allocate(depth);
  for (std::int32_t start = 0; start < depth; start += kPortBlockRecords) {
    std::uint8_t* block = m.Block(start);
    for (std::int32_t k = 0; k < kPortBlockRecords; ++k) {
      const auto i = static_cast<std::size_t>(start + k);
      if (i < records.size()) std::memcpy(block + kPortSampleSize * static_cast<std::size_t>(k), records[i].data(), 16);
    }
  }
  return m;
}

TEST(PortUnpackBlock, ControlBytesFillTheColumnsInOrder) {
  // Byte 0 of the records: a literal run of 3, then the last value repeated
  // to the end of the column; the later columns only repeat what the last
  // value is at that point, so that it carries over from column to column.
  std::vector<std::uint8_t> payload = {0x02, 0x11, 0x22, 0x33, 0x80 | 63, 0x80 | 60};
  // Column 1: 0xC0 form: one literal 0x44 and 16 repeats, then repeats.
  payload.push_back(0xC0 | (15 << 2));
  payload.push_back(0x44);
  for (int n = 17; n < 128; n += 64) payload.push_back(static_cast<std::uint8_t>(0x80 | (std::min(64, 128 - n) - 1)));
  // Columns 2-15: repeats of 0x44 (two runs of 64 each).
  for (int c = 2; c < 16; ++c) {
    payload.push_back(0x80 | 63);
    payload.push_back(0x80 | 63);
  }
  std::vector<std::uint8_t> records(128 * 16, 0xEE);
  PORT_UnpackBlock(payload, records.data());
  EXPECT_EQ(records[0 * 16], 0x11);
  EXPECT_EQ(records[1 * 16], 0x22);
  EXPECT_EQ(records[2 * 16], 0x33);
  EXPECT_EQ(records[127 * 16], 0x33);
  for (int k = 0; k < 128; ++k) {
    ASSERT_EQ(records[static_cast<std::size_t>(k) * 16 + 1], 0x44) << k;
    ASSERT_EQ(records[static_cast<std::size_t>(k) * 16 + 15], 0x44) << k;
  }
}

TEST(PortUnpackBlock, RunsStopAtTheBlockEndAndShortPayloadsLeaveTheRest) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> payload;
    std::uint8_t record127Byte0;  // the last record of column 0
    std::uint8_t record0Byte1;    // the first record of column 1
  };
  const Case cases[] = {
      // 127 literals then a repeat run of 64: only one of it fits; the next
      // control byte starts column 1.
      {"repeat past the end", [] {
         std::vector<std::uint8_t> p = {0x7E};
         for (int i = 0; i < 127; ++i) p.push_back(static_cast<std::uint8_t>(i));
         p.push_back(0x80 | 63);
         p.push_back(0x00);
         p.push_back(0x99);
         return p;
       }(),
       126, 0x99},
      // 126 literals, then four literals of which two fit: the other two
      // are consumed with the run and not written into column 1.
      {"literals past the end", [] {
         std::vector<std::uint8_t> p = {0x7D};
         for (int i = 0; i < 126; ++i) p.push_back(static_cast<std::uint8_t>(i));
         p.push_back(0x03);
         p.insert(p.end(), {0xA1, 0xA2, 0xA3, 0xA4});
         p.push_back(0x00);
         p.push_back(0x55);
         return p;
       }(),
       0xA2, 0x55},
      // The payload ends within column 0: what follows keeps its old bytes.
      {"short payload", {0x01, 0x10, 0x20}, 0xEE, 0xEE},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> records(128 * 16, 0xEE);
    PORT_UnpackBlock(c.payload, records.data());
    EXPECT_EQ(records[127 * 16], c.record127Byte0) << c.name;
    EXPECT_EQ(records[1], c.record0Byte1) << c.name;
  }
}

TEST(PortUnpackBlock, ReadsWhatTheEmulatorsColumnCoderWrites) {
  std::vector<std::vector<std::uint8_t>> block;
  for (int k = 0; k < 128; ++k) {
    const Sample s = MakeSample(k % 5 == 0 ? 0xFFFF0000u : 0x1234u + k / 9, 0x80000001u * (k & 1),
                                1000 + 256 * k, static_cast<std::uint8_t>(k % 3));
    block.emplace_back(s.begin(), s.end());
  }
  const std::vector<std::uint8_t> coded = ANAEMU_EncodeQornColumns(block, 16);
  std::vector<std::uint8_t> records(128 * 16);
  PORT_UnpackBlock(coded, records.data());
  for (int k = 0; k < 128; ++k)
    ASSERT_EQ(0, std::memcmp(records.data() + 16 * k, block[static_cast<std::size_t>(k)].data(), 16)) << k;
}

TEST(PortMemoryRead, FifoStackAndTwoSampleRecords) {
  std::vector<Sample> records;
  for (int i = 0; i < 1000; ++i)
    records.push_back(MakeSample(0xAAAA0000u | static_cast<std::uint32_t>(i), 0, 100000 - 256 * i, 0));
  PortMemory m = Loaded(records, 1024);
  TraceRecord r;
  // FIFO: records -1000 to -1, record -1 at memory index 0 (d = -1 - n).
  ASSERT_TRUE(m.Read(0, 1000, {}, &r));
  EXPECT_EQ(Byte(r, 0), 1);
  EXPECT_EQ(Byte(r, 1), 111);
  EXPECT_EQ(r.objectFlags, 1);
  EXPECT_EQ(r.timestamp, 100000);
  EXPECT_EQ(Word(r, 0), 0xAAAA0000u);
  ASSERT_TRUE(m.Read(999, 1000, {}, &r));
  EXPECT_EQ(Word(r, 0), 0xAAAA0000u | 999u);
  // 100MHZ: d = 1 is the earlier sample of memory index 0, 10 ns before it,
  // with the channel bytes 2 and 3 in place of 0 and 1.
  PortReadMode twoSamples;
  twoSamples.mhz100 = true;
  twoSamples.format = 1;
  ASSERT_TRUE(m.Read(1, 1000, twoSamples, &r));
  EXPECT_EQ(r.timestamp, 100000 - 128);
  EXPECT_EQ(Word(r, 0) & 0xFFFFu, 0xAAAAu);
  ASSERT_TRUE(m.Read(0, 1000, twoSamples, &r));
  EXPECT_EQ(r.timestamp, 100000);
  EXPECT_EQ(Word(r, 0) & 0xFFFFu, 0u);
  // Beyond the memory: no valid record.
  EXPECT_FALSE(m.Read(2048, 1000, twoSamples, &r));
  EXPECT_EQ(Byte(r, 0), 255);
  EXPECT_EQ(Byte(r, 1), 0);
  EXPECT_FALSE(m.Read(1024, 1000, {}, &r));
}

TEST(PortMemoryRead, MuxCyclesAssembleTheirMultiplexerWords) {
  // Memory index 0 is the newest.  A cycle of four records begins at index
  // 9 (cycle byte 0) and goes on at 8, 7, 6 (cycle bytes 1, 2, 3); index 5
  // begins the next cycle.  Index 12 is a record whose cycle byte points
  // beyond the recording.
  std::vector<Sample> records(16);
  for (int i = 0; i < 16; ++i) records[static_cast<std::size_t>(i)] = MakeSample(0, 0x100u + i, 1000 - i, 0);
  for (int i : {8, 7, 6}) records[static_cast<std::size_t>(i)][15] = static_cast<std::uint8_t>(9 - i);
  records[12][15] = 10;  // 12 + 10 lies beyond the 16 records
  records[11][15] = 1;
  records[10][15] = 0;
  PortMemory m = Loaded(records, 128);
  PortReadMode mux;
  mux.mux = true;
  mux.format = 33;
  struct Case {
    std::int32_t d;
    std::vector<std::uint32_t> words;  // channel data words 1 ...
  };
  const Case cases[] = {
      // Cycle byte 3: the words begin three records back and go on to the
      // record itself and beyond, up to the next record with cycle byte 0.
      {6, {0x109, 0x108, 0x107, 0x106}},
      {8, {0x109, 0x108, 0x107, 0x106}},
      {9, {0x109, 0x108, 0x107, 0x106}},
      // A cycle start beyond the recording: the next newer record that
      // begins a cycle is taken (index 10, a cycle of one record).
      {12, {0x10A}},
      // A cycle byte that leads to a record which does not begin a cycle:
      // no words are assembled, the record keeps its own.
      {11, {0x10B}},
  };
  for (const Case& c : cases) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    ASSERT_TRUE(m.Read(c.d, 16, mux, &r)) << c.d;
    EXPECT_EQ(r.objectFlags, 33);
    for (std::size_t j = 0; j < c.words.size(); ++j)
      EXPECT_EQ(Word(r, 1 + static_cast<int>(j)), c.words[j]) << "d " << c.d << " word " << j + 1;
    EXPECT_EQ(Byte(r, kPortCycleByte), records[static_cast<std::size_t>(c.d)][15]) << c.d;
  }
}

TEST(PortMemoryRead, AtMostEightMultiplexerWords) {
  std::vector<Sample> records(20);
  for (int i = 0; i < 20; ++i)
    records[static_cast<std::size_t>(i)] = MakeSample(0, 0x200u + i, 0, static_cast<std::uint8_t>(19 - i));
  PortMemory m = Loaded(records, 128);
  PortReadMode mux;
  mux.mux = true;
  TraceRecord r;
  TRACE_ClearRecord(r);
  r.flags = 0xDEADBEEFu;
  ASSERT_TRUE(m.Read(19, 20, mux, &r));
  for (int j = 0; j < kPortMuxWords; ++j) EXPECT_EQ(Word(r, 1 + j), 0x200u + 19 - j) << j;
  // Nothing is written past the eighth word.
  EXPECT_EQ(r.flags, 0xDEADBEEFu);
}

TEST(PortMemoryRead, UnloadedBlocksAreFetchedOnce) {
  PortMemory m;
  m.Allocate(4096);
  std::vector<std::int32_t> fetched;
  m.SetFetcher([&](PortMemory& memory, std::int32_t index) {
    fetched.push_back(index);
    const std::int32_t base = index / kPortGroupRecords * kPortGroupRecords;
    for (std::int32_t b = base; b < base + kPortGroupRecords; b += kPortBlockRecords) {
      std::uint8_t* block = memory.Block(b);
      for (int k = 0; k < kPortBlockRecords; ++k) {
        const Sample s = MakeSample(static_cast<std::uint32_t>(b + k), 0, b + k, 0);
        std::memcpy(block + 16 * k, s.data(), 16);
      }
    }
  });
  TraceRecord r;
  for (std::int32_t d : {3000, 3001, 2048, 3071}) {
    ASSERT_TRUE(m.Read(d, 4096, {}, &r));
    EXPECT_EQ(Word(r, 0), static_cast<std::uint32_t>(d));
  }
  EXPECT_EQ(fetched, std::vector<std::int32_t>{3000});
  EXPECT_TRUE(m.Loaded(2048));
  EXPECT_FALSE(m.Loaded(2047));
  m.InvalidateAll();
  EXPECT_FALSE(m.Loaded(3000));
}

}  // namespace
