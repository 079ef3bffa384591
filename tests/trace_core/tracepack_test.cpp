// Packed record blocks: the byte streams of the typical record sequences,
// round trips bit for bit, and corrupt blocks refused.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/host/bytes.h"
#include "trace/core/tracepack.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The compiler may pad this struct to 16 bytes, so it can't be copied into a block as it stands;
// Stored12 writes the 12-byte form field by field.
struct Rec12 {
  std::uint64_t time;
  std::uint32_t v;
};
struct Rec20 {
  std::uint64_t time;
  std::uint32_t a, b, c;
};

// Lays each record out as the 8-byte time followed by the value, low byte first. Record 2 starts
// at byte 24 with its value at byte 32.
Bytes Stored12(const std::vector<Rec12>& rs) {
  Bytes out(rs.size() * 12);
  for (std::size_t i = 0; i < rs.size(); ++i) {
    StoreU64LE(&out[i * 12], rs[i].time);
    StoreU32LE(&out[i * 12 + 8], rs[i].v);
  }
  return out;
}

// Same layout with three values after the time, at offsets 8, 12 and 16 of each 20-byte record.
Bytes Stored20(const std::vector<Rec20>& rs) {
  Bytes out(rs.size() * 20);
  for (std::size_t i = 0; i < rs.size(); ++i) {
    StoreU64LE(&out[i * 20], rs[i].time);
    StoreU32LE(&out[i * 20 + 8], rs[i].a);
    StoreU32LE(&out[i * 20 + 12], rs[i].b);
    StoreU32LE(&out[i * 20 + 16], rs[i].c);
  }
  return out;
}

// The buffer has one fixed size whatever the record count, so callers must pass no more than one
// block. The returned byte count trims it to the packed length.
Bytes Pack12(const Bytes& stored) {
  Bytes out(kPackBlock12Bound + 16);
  out.resize(ANA_PackBlock12(out.data(), stored.data(), stored.size() / 12));
  return out;
}

Bytes Pack20(const Bytes& stored) {
  Bytes out(kPackBlock20Bound + 16);
  out.resize(ANA_PackBlock20(out.data(), stored.data(), stored.size() / 20));
  return out;
}

// A refused block and a block of zero records both come back as an empty vector; pass count to
// tell them apart, since it receives the raw result, -1 on refusal.
Bytes Unpack12(const Bytes& packed, long* count = nullptr) {
  Bytes out(kTraceBlockRecords * 12);
  const long n = ANA_UnpackBlock12(out, packed);
  if (count) *count = n;
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n) * 12);
  return out;
}

Bytes Unpack20(const Bytes& packed, long* count = nullptr) {
  Bytes out(kTraceBlockRecords * 20);
  const long n = ANA_UnpackBlock20(out, packed);
  if (count) *count = n;
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n) * 20);
  return out;
}

// The table entry of a record, as the format defines it.
unsigned Key12(std::uint32_t v, std::uint32_t d) {
  // The time step d takes part in the slot, so one value occupies different slots for different
  // steps. For 0x12345678 the slot is 59 with d = 0 and 62 with d = 5.
  const std::uint32_t x = v ^ d ^ (v >> 24) ^ (v >> 12);
  return (x ^ (x >> 6)) & 63;
}
// No time step enters here, so a repeated 20-byte record finds its slot whatever its time, and the
// op has to carry any step itself.
unsigned Key20(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  std::uint32_t x = a ^ b ^ c;
  x ^= x >> 24;
  x ^= x >> 12;
  return (x ^ (x >> 6)) & 63;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Low byte first. Steps are signed 16-bit numbers, so 0xFFFF in the expected streams is a step of
// -1.
Bytes U16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
Bytes U32(std::uint32_t v) {
  Bytes b(4);
  StoreU32LE(b.data(), v);
  return b;
}
// A hit is 4 * slot + time code, at most 4 * 63 + 2 = 254, so it fits the byte. Low bits of 3 mark
// a new value instead.
Bytes Op(unsigned v) { return {static_cast<std::uint8_t>(v)}; }

constexpr std::uint64_t kHigh = 1ull << 32;  // times with h = 1: never "same high" as the block start

struct StreamCase12 {
  const char* name;
  std::vector<Rec12> records;
  Bytes expected;
};

// In a new-value op, bits 2-3 hold the time code (0 unchanged, 1 a 16-bit step, 2 the full time)
// and bits 4-7 say which value bytes follow. In the 5-step case the second record repeats v but is
// no hit, because its step selects slot k5, still unfilled; it goes out with an empty byte mask,
// and the later records then hit k5 in one byte each.
TEST(TracePack, Block12Streams) {
  const std::uint32_t v = 0x12345678;
  const unsigned k0 = Key12(v, 0), k5 = Key12(v, 5);
  // The expected streams rely on distinct slots: were k5 equal to k0, or v + 1 to land on k0,
  // other ops would be due.
  ASSERT_NE(k0, k5);
  ASSERT_NE(Key12(v + 1, 0), k0);
  // 3 + 8 + 16 * 15 = 0xFB: new value, full time, all four bytes present. The time kHigh + 1000
  // appears as low word 1000, then high word 1.
  const Bytes first = Cat({Op(3 + 8 + 16 * 15), U32(v), U32(1000), U32(1)});
  const std::vector<StreamCase12> cases = {
      {"identical records",
       {{kHigh + 1000, v}, {kHigh + 1000, v}, {kHigh + 1000, v}},
       Cat({first, Op(4 * k0 + 1), U16(0), Op(4 * k0 + 1), U16(0)})},
      {"5-step times",
       {{kHigh + 1000, v}, {kHigh + 1005, v}, {kHigh + 1010, v}, {kHigh + 1015, v}},
       Cat({first, Op(3 + 4), U16(5), Op(4 * k5), Op(4 * k5)})},
      {"70000 step, table hit",
       {{kHigh + 1000, v}, {kHigh + 71000, v}},
       Cat({first, Op(4 * k0 + 2), U32(71000), U32(1)})},
      {"70000 step, new value",
       {{kHigh + 1000, v}, {kHigh + 71000, v ^ 0xFF00}},
       Cat({first, Op(3 + 8 + 16 * 2), Op((v ^ 0xFF00) >> 8 & 0xFF), U32(71000), U32(1)})},
      {"backward step by 1",
       {{kHigh + 1000, v}, {kHigh + 999, v}},
       Cat({first, Op(4 * k0 + 1), U16(0xFFFF)})},
      {"new value, time unchanged",
       {{kHigh + 1000, v}, {kHigh + 1000, v + 1}, {kHigh + 1000, v}},
       Cat({first, Op(3 + 16 * 1), Op((v + 1) & 0xFF), Op(4 * k0 + 1), U16(0)})},
  };
  for (const StreamCase12& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stored = Stored12(c.records);
    const Bytes packed = Pack12(stored);
    EXPECT_EQ(packed, c.expected);
    EXPECT_EQ(Unpack12(packed), stored);
  }
}

struct StreamCase20 {
  const char* name;
  std::vector<Rec20> records;
  Bytes expected;
};

TEST(TracePack, Block20Streams) {
  const std::uint32_t a = 0x10000004, b = 0xCAFE, c = 0x80000000;
  const unsigned k = Key20(a, b, c);
  // A second op byte holds the masks of B (low half) and C (high half). Only bytes that differ
  // from zero are written for the first record: mask 9 gives bytes 0 and 3 of A, 3 the low two of
  // B, 8 the top one of C.
  const Bytes first = Cat({Op(3 + 8 + 16 * 9), Op(3 + 16 * 8), Op(0x04), Op(0x10), U16(0xCAFE), Op(0x80), U32(1000), U32(1)});
  const std::uint32_t a2 = a + 4;
  ASSERT_NE(Key20(a2, b, c), k);
  const std::vector<StreamCase20> cases = {
      {"identical records",
       {{kHigh + 1000, a, b, c}, {kHigh + 1000, a, b, c}, {kHigh + 1000, a, b, c}},
       Cat({first, Op(4 * k), Op(4 * k)})},
      {"5-step times",
       {{kHigh + 1000, a, b, c}, {kHigh + 1005, a, b, c}},
       Cat({first, Op(4 * k + 1), U16(5)})},
      {"70000 step",
       {{kHigh + 1000, a, b, c}, {kHigh + 71000, a, b, c}},
       Cat({first, Op(4 * k + 2), U32(71000), U32(1)})},
      {"backward step by 1",
       {{kHigh + 1000, a, b, c}, {kHigh + 999, a, b, c}},
       Cat({first, Op(4 * k + 1), U16(0xFFFF)})},
      {"new A, 5 later, then the old record again",
       {{kHigh + 1000, a, b, c}, {kHigh + 1005, a2, b, c}, {kHigh + 1010, a, b, c}},
       Cat({first, Op(3 + 4 + 16 * 1), Op(0), Op(a2 & 0xFF), U16(5), Op(4 * k + 1), U16(5)})},
  };
  for (const StreamCase20& cs : cases) {
    SCOPED_TRACE(cs.name);
    const Bytes stored = Stored20(cs.records);
    const Bytes packed = Pack20(stored);
    EXPECT_EQ(packed, cs.expected);
    EXPECT_EQ(Unpack20(packed), stored);
  }
}

// Random blocks of every kind of step: values from a small pool (table hits
// and collisions), fresh values, small, 16-bit, 32-bit and backward time
// steps, high-word changes; every length up to 512.
TEST(TracePack, RandomRoundTrip) {
  std::mt19937_64 rng(4711);
  for (int round = 0; round < 400; ++round) {
    // Round 0 covers the empty block and rounds 1 and 2 the full one; later rounds take 1 to 512
    // records.
    const std::size_t n = round == 0 ? 0 : round < 3 ? 512 : 1 + rng() % 512;
    std::vector<std::uint32_t> pool(1 + rng() % 100);
    for (auto& p : pool) p = static_cast<std::uint32_t>(rng());
    std::vector<Rec12> r12(n);
    std::vector<Rec20> r20(n);
    std::uint64_t time = rng();
    for (std::size_t i = 0; i < n; ++i) {
      switch (rng() % 8) {
        case 0: break;
        case 1: time += rng() % 256; break;
        // Steps up to 69999 fall on both sides of what a 16-bit step can hold.
        case 2: time += rng() % 70000; break;
        case 3: time -= rng() % 3; break;
        case 4: time = rng(); break;
        case 5: time += 1ull << 32; break;
        default: time += 1 + rng() % 8; break;
      }
      // Decided once per record, so its values are all fresh or all from the pool.
      const bool fresh = rng() % 4 == 0;
      auto value = [&] { return fresh ? static_cast<std::uint32_t>(rng()) : pool[rng() % pool.size()]; };
      r12[i] = {time, value()};
      r20[i] = {time, value(), value(), rng() % 3 ? 0u : value()};
    }
    const Bytes s12 = Stored12(r12), s20 = Stored20(r20);
    const Bytes p12 = Pack12(s12), p20 = Pack20(s20);
    // The largest record is op, 4 value bytes and 8 time bytes, 13 in all; with 20-byte records it
    // is 2 op bytes, 12 and 8, so 22.
    ASSERT_LE(p12.size(), n * 13);
    ASSERT_LE(p20.size(), n * 22);
    long count = -2;
    ASSERT_EQ(Unpack12(p12, &count), s12) << "round " << round;
    ASSERT_EQ(count, static_cast<long>(n));
    ASSERT_EQ(Unpack20(p20, &count), s20) << "round " << round;
    ASSERT_EQ(count, static_cast<long>(n));
  }
}

// Every byte of the worst case: all values fresh in every byte, every time a
// full one.
TEST(TracePack, WorstCaseFitsTheBound) {
  std::vector<Rec12> r12;
  std::vector<Rec20> r20;
  for (std::uint32_t i = 0; i < 512; ++i) {
    // Odd and even records differ in all four bytes, for example 0x01010101, 0xFFFFFFFE,
    // 0x01010103, so no byte can be left out. The high time word also changes with each record,
    // which forces the full time.
    const std::uint32_t x = (i % 2) ? 0xFFFFFFFFu - i : i + 0x01010101u;
    const std::uint64_t t = (static_cast<std::uint64_t>(i + 1) << 32) | (i * 70001u);
    r12.push_back({t, x});
    r20.push_back({t, x, ~x, x ^ 0x5A5A5A5Au});
  }
  const Bytes p12 = Pack12(Stored12(r12)), p20 = Pack20(Stored20(r20));
  EXPECT_EQ(p12.size(), 512u * 13);
  EXPECT_EQ(p20.size(), 512u * 22);
  EXPECT_EQ(Unpack12(p12), Stored12(r12));
  EXPECT_EQ(Unpack20(p20), Stored20(r20));
}

TEST(TracePack, CorruptBlocksAreRefused) {
  // 513 hits decode beyond the block's 512 records.
  const Bytes hits(513, 0);
  // A zero byte is a hit on slot 0 with time code 0, accepted even before anything was stored
  // there, so each byte yields one record.
  EXPECT_EQ(Unpack12(hits).size(), 0u);
  long n = 0;
  Unpack12(Bytes(512, 0), &n);
  EXPECT_EQ(n, 512);
  Unpack20(hits, &n);
  EXPECT_EQ(n, -1);

  // Every truncation of a valid block stops inside an op, or is a shorter valid block.
  std::vector<Rec12> r12 = {{kHigh + 1000, 0xAABBCCDD}, {kHigh + 71000, 0x11223344}, {kHigh + 71001, 0x11223344}};
  std::vector<Rec20> r20 = {{kHigh + 1000, 1, 2, 3}, {kHigh + 1100, 1, 2, 4}, {5 * kHigh, 1, 2, 3}};
  const Bytes p12 = Pack12(Stored12(r12)), p20 = Pack20(Stored20(r20));
  // Starts at 1 because an empty block is valid and gives 0 records. A cut at 13 falls just after
  // the first record and gives n = 1.
  for (std::size_t cut = 1; cut < p12.size(); ++cut) {
    Unpack12(Bytes(p12.begin(), p12.begin() + static_cast<long>(cut)), &n);
    EXPECT_TRUE(n == -1 || (n >= 1 && n < 3)) << cut;
  }
  for (std::size_t cut = 1; cut < p20.size(); ++cut) {
    Unpack20(Bytes(p20.begin(), p20.begin() + static_cast<long>(cut)), &n);
    EXPECT_TRUE(n == -1 || (n >= 1 && n < 3)) << cut;
  }

  struct Bad {
    const char* name;
    Bytes block;
  };
  // Each entry breaks one rule: 0x0F carries time code 3, 0xF3 promises four value bytes but has
  // three, 0x05 needs two step bytes, and 0x02 needs eight time bytes but has seven.
  const std::vector<Bad> bad12 = {
      {"time code 3", {0x0F}},
      {"new value without its bytes", {0xF3, 1, 2, 3}},
      {"short time", {0x05, 1}},
      {"full time cut", {0x02, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Bad& b : bad12) {
    Unpack12(b.block, &n);
    EXPECT_EQ(n, -1) << b.name;
  }
  // 0xF0 as second op byte announces four bytes of C and none of B; only three follow.
  const std::vector<Bad> bad20 = {
      {"second op byte missing", {0x03}},
      {"time code 3", {0x0F, 0x00}},
      {"changed bytes of C missing", {0x03, 0xF0, 1, 2, 3}},
  };
  for (const Bad& b : bad20) {
    Unpack20(b.block, &n);
    EXPECT_EQ(n, -1) << b.name;
  }

  // An output smaller than the block is never written past.
  Bytes small(2 * 12 + 5, 0xEE);
  // Three hits need 36 bytes, but 29 hold only two whole records. Byte 24, the first after those
  // two, must keep its fill value.
  EXPECT_EQ(ANA_UnpackBlock12(small, Bytes(3, 0)), -1);
  EXPECT_EQ(small[24], 0xEE);
}

}  // namespace
