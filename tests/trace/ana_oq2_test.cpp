// The block cache of the OQ2 trace unit without the link: unpacking of
// packed blocks, blocks of compression mode 0, the last block used, the
// ring of unpacked blocks, the freeing of groups at high memory load and
// the records the readers make of the samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "tests/support/core_fixture.h"
#include "tests/support/message_line.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anaoq2.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anahw.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The defaulted equality compares all five words, so whole samples and vectors of them can be
// checked with a single EXPECT_EQ.
struct Sample {
  std::uint32_t a = 0, b = 0, c = 0, d = 0, t = 0;
  bool operator==(const Sample&) const = default;
};

// The 20 bytes of a sample hold A, B and C in bytes 0-11, D unaligned in bytes 13-16 and a 24-bit
// T in bytes 17-19. The load at 16 also picks up the top byte of D, which the shift drops. Byte 12
// is not decoded, so a test that cares about it has to look at it itself.
Sample Decode(const std::uint8_t* p) {
  Sample s;
  s.a = LoadU32LE(p);
  s.b = LoadU32LE(p + 4);
  s.c = LoadU32LE(p + 8);
  s.d = LoadU32LE(p + 13);
  s.t = LoadU32LE(p + 16) >> 8;
  return s;
}

void Put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Gives the slot, 0 to 63, where the unpacker is expected to keep a triple, worked out here
// independently of it. For A = 0x99 and B = C = 0, x stays 0x99, x ^ (x >> 6) is 0x9B, and the low
// six bits give slot 27.
unsigned Index(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const std::uint32_t y = a ^ b ^ c;
  const std::uint32_t x = y ^ (y >> 12) ^ (y >> 24);
  return (x ^ (x >> 6)) & 0x3F;
}

// A block of n samples: every triple given whole, D as four bytes.
Bytes PackWhole(int n, std::uint32_t seed) {
  // The T step takes 5 bytes and each sample 18 (two control bytes, twelve for the triple, four
  // for D), so the stream is 5 + 18 * n bytes long. The cut and padding tests depend on these
  // lengths.
  Bytes out{0x0F};
  Put32(out, 0x123456);
  for (int i = 0; i < n; ++i) {
    out.push_back(0xFB);
    out.push_back(0xFF);
    Put32(out, seed + 4u * static_cast<std::uint32_t>(i));
    Put32(out, 0x1000u + static_cast<std::uint32_t>(i));
    Put32(out, 0x14);
    Put32(out, static_cast<std::uint32_t>(i) << 4);
  }
  return out;
}

// Must stay in step with PackWhole: it is what sample i of such a block unpacks to, including the
// T that the block sets once at its start.
Sample WholeSample(int i, std::uint32_t seed) {
  return {seed + 4u * static_cast<std::uint32_t>(i), 0x1000u + static_cast<std::uint32_t>(i), 0x14,
          static_cast<std::uint32_t>(i) << 4, 0x123456};
}

TEST(Oq2Unpack, StreamsGiveTheirSamples) {
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Sample> samples;
  };
  // In these streams the low two bits of a control byte are 3 when a mask of given bytes follows,
  // otherwise the rest is a table slot. Bits 2-3 then choose a D of one, two or four bytes, or a T
  // step. The high nibble masks the bytes of A, the next byte those of B and C: 0x27, 0x21 gives A
  // byte 1, B byte 0, C byte 1 and a two-byte D. Bytes not given keep their value from the sample
  // before.
  const std::vector<Case> cases = {
      {"T then a triple of nothing", {0x0F, 0x78, 0x56, 0x34, 0x12, 0x03, 0x00, 0x05}, {{0, 0, 0, 5, 0x345678}}},
      {"all bytes given, D of four bytes",
       {0xFB, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xD1, 0xD2, 0xD3, 0xD4},
       {{0x04030201, 0x08070605, 0x0C0B0A09, 0xD4D3D2D1, 0}}},
      {"some bytes replaced, D forms of one and two bytes",
       {0xF3, 0xFF, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 0, 0, 0, 0, 0, 0x44,   // A, D low byte
        0x27, 0x21, 0x11, 0x22, 0x33, 0x55, 0x66},                           // A byte 1, B byte 0, C byte 1; D low half
       {{0xDDCCBBAA, 0, 0, 0x44, 0}, {0xDDCC11AA, 0x22, 0x3300, 0x6655, 0}}},
      {"a T step clears the table and the words",
       {0x13, 0x00, 0x99, 0x07, 0x0F, 1, 0, 0, 0, static_cast<std::uint8_t>(Index(0x99, 0, 0) << 2), 0x08},
       {{0x99, 0, 0, 0x07, 0}, {0, 0, 0, 0x08, 1}}},
  };
  for (const Case& c : cases) {
    // The 0xEE filling makes the later check of byte 12 mean something: it is zero only if the
    // unpacker wrote it.
    std::vector<std::uint8_t> out(20 * 8, 0xEE);
    const int n = ANA_UnpackOq2Block(c.stream.data(), c.stream.size(), out.data(), 8);
    std::vector<Sample> got;
    for (int i = 0; i < n; ++i) got.push_back(Decode(out.data() + 20 * i));
    EXPECT_EQ(got, c.samples) << c.name;
    for (int i = 0; i < n; ++i) EXPECT_EQ(out[20 * i + 12], 0) << c.name;
  }
}

TEST(Oq2Unpack, TableHitsRepeatTheStoredTriple) {
  const std::uint32_t a = 0x01000020, b = 0x00C0FFEE, c = 0x14;
  // The first sample, given whole, puts its triple into this slot. The steps after it name the
  // slot in their upper six bits and the form of D in the lower two: 0 for one byte, 1 for two, 2
  // for four.
  const unsigned i = Index(a, b, c);
  Bytes s{0xFB, 0xFF};
  Put32(s, a);
  Put32(s, b);
  Put32(s, c);
  Put32(s, 0x11223344);
  s.push_back(static_cast<std::uint8_t>(i << 2 | 0));
  s.push_back(0x55);
  s.push_back(static_cast<std::uint8_t>(i << 2 | 1));
  s.push_back(0x66);
  s.push_back(0x77);
  s.push_back(static_cast<std::uint8_t>(i << 2 | 2));
  Put32(s, 0x8899AABB);
  std::uint8_t out[20 * 4];
  ASSERT_EQ(ANA_UnpackOq2Block(s.data(), s.size(), out, 4), 4);
  EXPECT_EQ(Decode(out), (Sample{a, b, c, 0x11223344, 0}));
  // A short D replaces only the low bytes of the previous one: 0x11223344 becomes 0x11223355 with
  // one byte, then 0x11227766 with two.
  EXPECT_EQ(Decode(out + 20), (Sample{a, b, c, 0x11223355, 0}));
  EXPECT_EQ(Decode(out + 40), (Sample{a, b, c, 0x11227766, 0}));
  EXPECT_EQ(Decode(out + 60), (Sample{a, b, c, 0x8899AABB, 0}));
}

TEST(Oq2Unpack, StopsAtTheLimitAndAtACutStep) {
  const Bytes s = PackWhole(600, 0x1000);
  // Room for eight samples more than the limit, filled with 0xEE, so that a write past sample 511
  // shows up.
  std::vector<std::uint8_t> out(20 * 520, 0xEE);
  EXPECT_EQ(ANA_UnpackOq2Block(s.data(), s.size(), out.data(), 512), 512);
  for (std::size_t k = 20 * 512; k < out.size(); ++k) ASSERT_EQ(out[k], 0xEE) << k;
  EXPECT_EQ(Decode(out.data() + 20 * 511), WholeSample(511, 0x1000));
  // A stream cut inside a step ends before it.
  struct Cut {
    std::size_t length;
    int samples;
  };
  // Length 3 cuts the T step and 5 holds nothing else, so neither gives a sample. 5 + 17 lacks the
  // last byte of D, 5 + 18 completes the first sample, and one further byte starts a step that
  // cannot finish.
  for (const Cut& c : {Cut{5, 0}, Cut{3, 0}, Cut{5 + 17, 0}, Cut{5 + 18, 1}, Cut{5 + 18 + 1, 1}, Cut{5 + 36, 2}})
    EXPECT_EQ(ANA_UnpackOq2Block(s.data(), c.length, out.data(), 512), c.samples) << c.length;
}

// ---- The cache --------------------------------------------------------------------------------------

class Oq2CacheTest : public CoreTest {
 protected:
  // The mode has to be in place before a test stores a block, because a block is unpacked by the
  // mode it was stored under. The depth of 1 << 20 records spans two groups of 1 << 19.
  void SetUp() override {
    CoreTest::SetUp();
    ANA_Control().warpBlocks = 0;
    ANA_Control().compressionMode = 2;
    ANA_Oq2().depth = 1 << 20;
    ANA_AllocOq2Buffers();
  }
  // Splits a record number into its group (1 << 19 records) and the block within it (1024 blocks
  // of 512). Record 4096 is group 0, block 8; the low nine bits are dropped, so any record of a
  // block names it.
  static void Store(std::int32_t record, const Bytes& data) {
    ANA_StoreOq2Block(record >> 19, (record >> 9) & 0x3FF, data.data(), data.size());
  }
};

TEST_F(Oq2CacheTest, ABlockOfOtherThan512SamplesWarnsAndStaysWithoutSamples) {
  struct Case {
    int samples;
    std::size_t pad;  // zero bytes after the data (the unit pads to whole words)
    bool whole;
  };
  // Each case gets a block of its own, so no result comes from what an earlier case left in the
  // cache.
  std::int32_t at = 0;
  // Up to four bytes left over after sample 512 pass as padding, five do not. A 513th sample
  // leaves 18 bytes and fails the same way, while 511 samples end too early.
  for (const Case& c : {Case{512, 0, true}, Case{512, 1, true}, Case{512, 4, true}, Case{512, 5, false},
                        Case{511, 0, false}, Case{513, 0, false}, Case{1000, 0, false}}) {
    WIN_Message("");
    Bytes data = PackWhole(c.samples, 0x100);
    data.resize(data.size() + c.pad, 0);
    Store(at, data);
    const std::uint8_t* p = ANA_GetOq2Sample(at + 10, 0);
    if (c.whole) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(Decode(p), WholeSample(10, 0x100));
      EXPECT_EQ(msgline::Text().find("decompression"), std::string::npos);
    } else {
      EXPECT_EQ(p, nullptr) << c.samples;
      EXPECT_NE(msgline::Text().find("internal decompression error"), std::string::npos) << c.samples;
      EXPECT_EQ(ANA_Oq2BlockState(at), 3);
      // Read again: still none, without a second warning.
      WIN_Message("");
      // Another record of the same block, so the failure is remembered for the block and not just
      // for the record first asked for.
      EXPECT_EQ(ANA_GetOq2Sample(at + 11, 0), nullptr);
      EXPECT_EQ(msgline::Text().find("decompression"), std::string::npos) << c.samples;
    }
    at += 512;
  }
}

TEST_F(Oq2CacheTest, CompressionModeZeroCopiesTheBlock) {
  ANA_Control().compressionMode = 0;
  Bytes raw(kOq2BlockBytes);
  // Bytes 20 apart differ by 140 modulo 256, so a read that is off by one sample cannot match.
  for (std::size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<std::uint8_t>(k * 7 + 3);
  Store(1024, raw);
  for (int r : {1024, 1024 + 300, 1024 + 511}) {
    const std::uint8_t* p = ANA_GetOq2Sample(r, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, raw.data() + 20 * (r - 1024), 20), 0) << r;
  }
  // A reply that held less than a block is no block.
  Store(2048, Bytes(raw.begin(), raw.end() - 20));
  // The stored data was 20 bytes, one sample, short of a block.
  EXPECT_EQ(ANA_GetOq2Sample(2048, 0), nullptr);
  // A block is unpacked by the mode it came in, whatever the mode is now.
  ANA_Control().compressionMode = 2;
  Store(4096, PackWhole(512, 0x100));
  ANA_Control().compressionMode = 0;
  const std::uint8_t* p = ANA_GetOq2Sample(4096 + 10, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Decode(p), WholeSample(10, 0x100));
  // The opposite direction: a block copied in under mode 0 is read while the mode is 2.
  ANA_Control().compressionMode = 2;
  p = ANA_GetOq2Sample(1024 + 300, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, raw.data() + 20 * 300, 20), 0);
}

TEST_F(Oq2CacheTest, TheLastBlockUsedServesWithoutTheTable) {
  Store(512 * 5, PackWhole(512, 0x200));
  // This read makes block 5 the last one used; storing alone is not what the next step relies on.
  ASSERT_NE(ANA_GetOq2Sample(512 * 5 + 1, 0), nullptr);
  // With the depth gone the table answers nothing, the last block still does.
  ANA_Oq2().depth = 0;
  const std::uint8_t* p = ANA_GetOq2Sample(512 * 5 + 400, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Decode(p), WholeSample(400, 0x200));
  // Block 6 is not the last block used, so it has to go through the table, which with a depth of 0
  // finds nothing.
  EXPECT_EQ(ANA_GetOq2Sample(512 * 6, 0), nullptr);
  // A reset forgets it.
  ANA_ResetOq2Cache();
  EXPECT_EQ(ANA_GetOq2Sample(512 * 5 + 400, 0), nullptr);
}

TEST_F(Oq2CacheTest, TheRingReusesItsOldestSlot) {
  struct Case {
    std::uint32_t mask;
    int slots;
  };
  // The mask passed to ANA_GetOq2Sample selects the ring, so the same steps run against the full
  // ring and the small one.
  for (const Case& c : {Case{0, kOq2RingSlots}, Case{kOq2SmallCache, kOq2SmallRingSlots}}) {
    ANA_ResetOq2Cache();
    std::vector<const std::uint8_t*> first;
    // Runs one block past the number of slots, so the last block must displace the first. The seed
    // differs per block, which lets the later checks tell whose samples a slot holds.
    for (int k = 0; k <= c.slots; ++k) {
      Store(512 * k, PackWhole(512, 0x10000u * static_cast<std::uint32_t>(k)));
      const std::uint8_t* p = ANA_GetOq2Sample(512 * k, c.mask);
      ASSERT_NE(p, nullptr);
      first.push_back(p);
    }
    // Has to come before the sort, after which the front is no longer the slot of block 0. The
    // last entry is left out of the sort because it repeats the first by design.
    EXPECT_EQ(first.back(), first.front());
    std::sort(first.begin(), first.end() - 1);
    EXPECT_EQ(std::unique(first.begin(), first.end() - 1), first.end() - 1) << "distinct slots " << c.slots;
    // Block c.slots took the slot of block 0; block 0 is unpacked anew (from
    // its packed data) into the next slot, which block 1 loses.
    const std::uint8_t* again = ANA_GetOq2Sample(3, c.mask);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Decode(again), WholeSample(3, 0));
    const std::uint8_t* last = ANA_GetOq2Sample(512 * c.slots + 3, c.mask);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(Decode(last), WholeSample(3, 0x10000u * static_cast<std::uint32_t>(c.slots)));
    const std::uint8_t* one = ANA_GetOq2Sample(512 + 3, c.mask);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(Decode(one), WholeSample(3, 0x10000u));
  }
}

int g_loads = 0;
int g_highLoads = 0;
// Stands in for the memory load: the first g_highLoads calls since g_loads was zeroed report 950,
// later ones 400. The cache treats the first as high and the second as not.
int TestLoad() {
  ++g_loads;
  return g_loads <= g_highLoads ? 950 : 400;
}

TEST_F(Oq2CacheTest, HighMemoryLoadFreesTheOldestGroupsFirst) {
  // Fourteen groups, so that group 12, whose arrival triggers the freeing, lies within the depth.
  ANA_Oq2().depth = 14 << 19;
  ANA_AllocOq2Buffers();
  ANA_Oq2MemoryLoad() = &TestLoad;
  struct Case {
    int highLoads;
    std::vector<int> freed;
  };
  // Each high answer frees one group, in the order the groups were stored and not by number. Even
  // with 100 high answers the freeing stops at ten, leaving groups 10 and 11 besides the new one.
  const std::vector<Case> cases = {
      {0, {}}, {1, {2}}, {2, {2, 0}}, {100, {2, 0, 1, 3, 4, 5, 6, 7, 8, 9}}};
  const std::vector<int> order = {2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  for (const Case& c : cases) {
    ANA_ResetOq2Cache();
    // Keeps the load low while the twelve groups are filled, so none is freed before the case
    // begins.
    g_highLoads = 0;
    for (int g : order) Store(g << 19, PackWhole(512, 0x300));
    // The record of group 2 is the last block used.
    ASSERT_NE(ANA_GetOq2Sample((2 << 19) + 7, 0), nullptr);
    // Zeroed right before the store under test, so that the high answers are counted from that
    // store on.
    g_loads = 0;
    g_highLoads = c.highLoads;
    Store(12 << 19, PackWhole(512, 0x300));
    for (int g : order) {
      const bool freed = std::find(c.freed.begin(), c.freed.end(), g) != c.freed.end();
      EXPECT_EQ(ANA_Oq2BlockState(g << 19), freed ? 0 : 1) << "group " << g << " high " << c.highLoads;
    }
    EXPECT_EQ(ANA_Oq2BlockState(12 << 19), 1);
    // Group 2 is the first freed in every case that frees at all, although it was read last:
    // reading does not make a group younger. A depth of 0 leaves only the last-block path to
    // answer, and the depth is restored for the next case.
    if (!c.freed.empty()) {
      // The freed group's unpacked block is gone with it.
      ANA_Oq2().depth = 0;
      EXPECT_EQ(ANA_GetOq2Sample((2 << 19) + 7, 0), nullptr);
      ANA_Oq2().depth = 14 << 19;
    }
  }
}

// ---- Readers ------------------------------------------------------------------------------------------

class Oq2ReaderTest : public Oq2CacheTest {
 protected:
  void SetUp() override {
    Oq2CacheTest::SetUp();
    // The object reaches its range through pointers to the fixture's own members. With the range
    // -2000 to -1, record first_ + n is the n-th from the start.
    object_.firstCell = &first_;
    object_.lastCell = &last_;
    ANA_Control().recordHook = nullptr;
  }
  // A block whose samples carry the time value v (bytes 12-19).
  static Bytes TimedBlock(std::uint64_t v) {
    // T takes bits 40-63 of v and D bits 8-39. The low byte of v has no place in the stream, so v
    // must end in 00. Adding i to D makes the time of sample i equal to v + (i << 8).
    Bytes out{0x0F};
    Put32(out, static_cast<std::uint32_t>(v >> 40));
    for (int i = 0; i < 512; ++i) {
      out.push_back(0xFB);
      out.push_back(0xFF);
      Put32(out, 0x1000u + 4u * static_cast<std::uint32_t>(i));
      Put32(out, 0xA5A50000u | static_cast<std::uint32_t>(i));
      Put32(out, 0x1F);
      Put32(out, static_cast<std::uint32_t>(v >> 8) + static_cast<std::uint32_t>(i));
    }
    return out;
  }
  std::int32_t first_ = -2000, last_ = -1;
  TraceObject object_;
};

TEST_F(Oq2ReaderTest, RawRecordsCarryTheWordsAndTheTimeOfTheResolution) {
  const std::uint64_t v = 0x0012345678ABCD00ull;
  Store(512, TimedBlock(v));
  struct Case {
    Oq2Resolution resolution;
    int shift;
  };
  // The finer the resolution, the further the raw time is shifted right: not at all at 20 ns, by
  // one bit at 10 ns, by two at 5 ns.
  for (const Case& c : {Case{Oq2Resolution::Ns20, 0}, Case{Oq2Resolution::Ns10, 1}, Case{Oq2Resolution::Ns5, 2}}) {
    ANA_Oq2().resolution = c.resolution;
    TraceRecord r;
    // Record first + 512 + 9 is sample 521.
    ASSERT_EQ(ANA_Oq2RawRead(&object_, first_ + 521, &r, kTraceReadAll), 0);
    // Sample 521 is number 9 of block 1, hence 4 * 9 = 36 in the first word and 9 in the low half
    // of the second.
    EXPECT_EQ(r.formatWord64, 0x1000u + 36);
    EXPECT_EQ(r.formatWord68, 0xA5A50009u);
    EXPECT_EQ(r.formatWord72, 0x1Fu);
    EXPECT_EQ(r.objectFlags, 0);
    EXPECT_EQ(r.timestamp, static_cast<std::int64_t>((v + (9ull << 8)) >> c.shift)) << c.shift;
    // Without the time bit there is no time.
    ASSERT_EQ(ANA_Oq2RawRead(&object_, first_ + 521, &r, kTraceReadAddress), 0);
    // The upper half 0x80000000 is the mark of a record without a time.
    EXPECT_EQ(static_cast<std::uint64_t>(r.timestamp) >> 32, 0x80000000u);
  }
  // Outside the range, or where no block is held: an empty record.
  TraceRecord r;
  ANA_Oq2RawRead(&object_, first_ - 1, &r, kTraceReadAll);
  EXPECT_EQ(r.formatWord64, 0u);
  ANA_Oq2RawRead(&object_, last_ + 1, &r, kTraceReadAll);
  EXPECT_EQ(r.formatWord72, 0u);
}

int g_hookCalls = 0;
std::uint32_t g_neighbourWord = 0;
void TestHook(TraceObject* o, std::int32_t r, TraceRecord*, AnaNeighbourFn neighbour, std::uint32_t) {
  ++g_hookCalls;
  TraceRecord n;
  // Cleared first, so a neighbour read that fills in nothing leaves 0 and cannot pass for the
  // expected word.
  TRACE_ClearRecord(n);
  neighbour(o, r - 1, &n);
  g_neighbourWord = n.formatWord64;
}

TEST_F(Oq2ReaderTest, TheRecordHookReadsNeighbours) {
  Store(0, TimedBlock(0));
  ANA_Control().recordHook = &TestHook;
  ANA_Control().recordsPerSample = 1;
  TraceRecord r;
  g_hookCalls = 0;
  ANA_Oq2RawRead(&object_, first_ + 5, &r, kTraceReadAll);
  // Exactly one call: reading the neighbour from inside the hook does not run the hook again.
  EXPECT_EQ(g_hookCalls, 1);
  // The neighbour of record 5 is sample 4, whose first word is 0x1000 + 4 * 4.
  EXPECT_EQ(g_neighbourWord, 0x1000u + 16);
}

TEST_F(Oq2ReaderTest, TwoRecordsPerSampleSplitTheSample) {
  Store(0, TimedBlock(0x0000000100000000ull));
  TraceRecord r;
  struct Case {
    int record;
    std::size_t from;
  };
  // Records 20 and 21 both belong to sample 10. The even one carries bytes 0-4 and the odd one
  // bytes 5-9, while bytes 10 and 11 and the time are the same in both.
  for (const Case& c : {Case{first_ + 20, 0}, Case{first_ + 21, 5}}) {
    ASSERT_EQ(ANA_Oq2Read(&object_, c.record, &r, kTraceReadAll), 0);
    const std::uint8_t* p = ANA_GetOq2Sample(10, 0);
    ASSERT_NE(p, nullptr);
    const std::uint8_t* d = reinterpret_cast<const std::uint8_t*>(&r);
    EXPECT_EQ(std::memcmp(d + 64, p + c.from, 5), 0) << c.record;
    EXPECT_EQ(d[74], p[10]);
    EXPECT_EQ(d[75], p[11]);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[1], 0x6F);
    EXPECT_EQ(r.flags, 0x40008u);
    EXPECT_EQ(r.timestamp, static_cast<std::int64_t>(LoadU64LE(p + 12)));
  }
  // Without a sample: the empty pattern.
  ANA_Oq2Read(&object_, first_ + 3000, &r, kTraceReadAll);
  // Record first_ + 3000 is 1000, past last_, and its sample 1500 lies in a block that was not
  // stored. Byte 74 then holds 0x20 in place of sample data.
  const std::uint8_t* d = reinterpret_cast<const std::uint8_t*>(&r);
  EXPECT_EQ(d[74], 0x20);
  EXPECT_EQ(d[75], 0);
  EXPECT_EQ(d[64], 0);
}

}  // namespace
