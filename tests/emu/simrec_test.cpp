// The simulator's bus-cycle and port-state rings: their modes, the port
// records of changes, the links between the two, the read-out into trace
// records, and the cycles the core offers on its fast and slow paths.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "emu/simcore.h"
#include "simul/simplugin.h"
#include "simul/simrec.h"
#include "simul/simtime.h"
#include "simul/simul.h"
#include "tests/cpu/cpu_test.h"

namespace {

using Record = std::array<std::uint8_t, kSimulTraceRecordBytes>;

// The bytes are copied in host order with no alignment demand on the offset. The caller keeps
// offset + 4 within the record, as nothing is checked here.
std::uint32_t U32(const Record& r, std::size_t offset) {
  std::uint32_t v = 0;
  std::memcpy(&v, r.data() + offset, 4);
  return v;
}
std::uint64_t U64(const Record& r, std::size_t offset) {
  std::uint64_t v = 0;
  std::memcpy(&v, r.data() + offset, 8);
  return v;
}

// The break callback is a plain function with an unused context pointer, so its count lives at
// file scope. SetUp clears it for each test, and a test that runs several cases has to clear it
// between them.
int g_breaks = 0;
void CountBreak(void*) { ++g_breaks; }

// Base of the ring tests. Its helpers pass on the record numbering of the simulator: record 0 is
// the newest, and higher numbers go back in time.
class SimRecTest : public CpuTest {
 protected:
  void SetUp() override {
    CpuTest::SetUp();
    g_breaks = 0;
    // This comes after the base set-up. Tests that call KVN_ResetAll and depend on the byte order
    // set it again after the reset.
    EMU_CoreState().targetLittleEndian = 1;
  }
  // Rings of the given depths, the bus ring recording in mode.
  static void Rings(std::int32_t bus, std::int32_t port, int mode = 0) {
    // The order matters: the depths are set first, the rings are then allocated to them, and
    // recording is switched on last, because a request to record without a ring leaves recording
    // off.
    SIMUL_SetTraceDepths(bus, port, true);
    SIMUL_AllocRecordRings();
    SIMUL_SetBusRecording(true, mode, bus);
  }
  static Record ReadBus(std::int32_t n) {
    Record r;
    // Zeroed first, so bytes that the read-out leaves alone compare equal between two records, and
    // a read without any record gives an all-zero result.
    r.fill(0);
    SIMUL_ReadBusRecord(n, r.data());
    return r;
  }
  static Record ReadPort(std::int32_t n) {
    Record r;
    r.fill(0);
    // A port record that was read has 1 in byte 0, so a 255 left there shows that the call wrote
    // nothing.
    r[0] = 255;
    SIMUL_ReadPortRecord(n, r.data());
    return r;
  }
  static std::int32_t BusCount() {
    std::int32_t count = 0;
    SIMUL_BusTraceState(&count, nullptr);
    return count;
  }
  // Each output pointer may be null when its value is not wanted; here just the count is taken.
  static std::int32_t PortCount() {
    std::int32_t count = 0;
    SIMUL_PortSnapshot(&count, nullptr, nullptr, nullptr);
    return count;
  }
  // A word read with data 0. Tests pass a running number as the address, which then identifies the
  // record in the read-out.
  static void Read(std::uint32_t address) { SIMUL_RecordBusAccess(address, 0, kSimulCycleRead, 4); }
};

// ---- Read-out of bus records -------------------------------------------------------------

TEST_F(SimRecTest, BusRecordsGiveTheirLanesAndByteEnables) {
  // One bus cycle and its expected read-out. A clear bit in enables marks an active byte: a half
  // at 0x102 on the 32-bit bus clears bits 2 and 3, giving 0xF3. Bytes and aligned halves are
  // repeated over the four lanes, while three-byte values appear once, from their starting lane.
  struct Case {
    const char* name;
    std::uint32_t address;
    std::uint32_t data;
    std::uint32_t width;
    std::uint32_t portWidth;  // 0: the core's bus width
    bool little;
    std::uint8_t enables;
    std::array<std::uint8_t, 6> lanes;  // record bytes 8 to 13
  };
  // The port width decides how much of the address picks the lane. Three bytes at 0x107 on a
  // 4-byte port start at lane 3, so bits 3 to 5 are clear (0xC7) and the value runs on into lanes
  // 4 and 5. At 0x105 on a 2-byte port, bits 5 to 7 are clear (0x1F), yet the data sits in lanes 1
  // to 3.
  const Case cases[] = {
      {"word", 0x100, 0x11223344, 4, 0, true, 0xF0, {0x44, 0x33, 0x22, 0x11, 0, 0}},
      {"word_big_endian", 0x100, 0x11223344, 4, 0, false, 0xF0, {0x11, 0x22, 0x33, 0x44, 0, 0}},
      {"half_in_the_upper_lanes", 0x102, 0xAABB, 2, 0, true, 0xF3, {0xBB, 0xAA, 0xBB, 0xAA, 0, 0}},
      {"half_at_an_odd_address", 0x101, 0xAABB, 2, 4, true, 0xF9, {0, 0xBB, 0xAA, 0xBB, 0xAA, 0}},
      {"half_big_endian", 0x100, 0xAABB, 2, 4, false, 0xFC, {0xAA, 0xBB, 0xAA, 0xBB, 0, 0}},
      {"half_on_a_16_bit_port", 0x102, 0xAABB, 2, 2, true, 0xFC, {0xBB, 0xAA, 0xBB, 0xAA, 0, 0}},
      {"byte_at_an_odd_address_on_a_16_bit_port", 0x101, 0x5A, 1, 2, true, 0xFD, {0x5A, 0x5A, 0x5A, 0x5A, 0, 0}},
      {"byte_on_an_8_bit_port", 0x103, 0x5A, 1, 1, true, 0xFE, {0x5A, 0x5A, 0x5A, 0x5A, 0, 0}},
      {"byte_in_the_top_lane", 0x103, 0x5A, 1, 0, true, 0xF7, {0x5A, 0x5A, 0x5A, 0x5A, 0, 0}},
      {"three_bytes", 0x101, 0x112233, 3, 4, true, 0xF1, {0, 0x33, 0x22, 0x11, 0, 0}},
      {"three_bytes_past_the_word", 0x107, 0x112233, 3, 4, true, 0xC7, {0, 0, 0, 0x33, 0x22, 0x11}},
      {"three_bytes_on_a_16_bit_port", 0x105, 0x112233, 3, 2, true, 0x1F, {0, 0x33, 0x22, 0x11, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KVN_ResetAll();
    EMU_CoreState().targetLittleEndian = c.little ? 1 : 0;
    Rings(16, 16);
    // The access word holds the cycle type from bit 16 up, the port width in bits 8 to 15 and the
    // access width in the low byte. A half on a 16-bit port thus has 0x0202 in its low 16 bits.
    SIMUL_RecordBusCycle(c.address, c.data, kSimulCycleWrite << 16 | c.portWidth << 8 | c.width);
    Record r;
    r.fill(0);
    // The read-out returns the cycle type of the record; with no record to read it returns 0.
    EXPECT_EQ(SIMUL_ReadBusRecord(0, r.data()), static_cast<int>(kSimulCycleWrite));
    EXPECT_EQ(r[3], c.enables);
    EXPECT_EQ((std::array<std::uint8_t, 6>{r[8], r[9], r[10], r[11], r[12], r[13]}), c.lanes);
    EXPECT_EQ(r[108], c.width);
    EXPECT_EQ(U32(r, 16), c.address);
    // The first four lanes appear a second time at byte 164, so both places must change together.
    EXPECT_EQ(U32(r, 164), U32(r, 8));
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 111);
    EXPECT_EQ(r[2], kSimulCycleWrite);
    EXPECT_EQ(U32(r, 152), 0xFFFFFFFFu);
  }
}

TEST_F(SimRecTest, AnErrorMarkStaysInTheCycleType) {
  Rings(16, 16);
  SIMUL_RecordBusAccess(0x200, 1, kSimulCycleRead, 4, true);
  Record r = ReadBus(0);
  // The mark is or-ed into the type byte, so code that compares types has to allow for the extra
  // bit.
  EXPECT_EQ(r[2], kSimulCycleRead | kSimulCycleError);
}

TEST_F(SimRecTest, TimesAreInTraceUnits) {
  Rings(16, 16);
  // The times rise because the clock is advanced to absolute picoseconds. 5,000,000 ps make 64,000
  // units; 10^12 ps make 12,800,000,000, which no longer fits 32 bits and so checks the full
  // 64-bit field.
  for (const std::int64_t ps : {std::int64_t{5'000'000}, std::int64_t{1'000'000'000'000}}) {
    SIMUL_AdvanceTo(ps);
    Read(0x10);
    // 1/12.8 ns: 12.8 units per ns, at most one unit short.
    const std::int64_t units = static_cast<std::int64_t>(U64(ReadBus(0), 24));
    const std::int64_t exact = ps * 128 / 10000;
    EXPECT_LE(units, exact) << ps;
    EXPECT_GE(units, exact - 1) << ps;
  }
}

TEST_F(SimRecTest, NoRingNoRecords) {
  // The request is made before any ring exists. It must leave recording off, and the read that
  // follows must be dropped without harm.
  SIMUL_SetBusRecording(true, 0, 100);
  EXPECT_FALSE(SIMUL_BusRecordingOn());
  Read(0x10);
  Record r = ReadBus(0);
  EXPECT_EQ(SIMUL_ReadBusRecord(0, r.data()), 0);
  EXPECT_EQ(r, Record{});
  r = ReadPort(0);
  EXPECT_EQ(r[0], 255);  // as the caller prepared it
  // Storage suppressed by the trace: the rings stay absent.
  SIMUL_SetTraceDepths(64, 64, false);
  SIMUL_AllocRecordRings();
  EXPECT_EQ(SIMUL_BusRingStorage(), 0);
  EXPECT_EQ(SIMUL_PortRingStorage(), 0);
}

// Timed accesses through the bus services (the plug-ins' reads and writes,
// the core's slow paths) are recorded with their cycle type at the time of
// the access; untimed ones (the debugger's) are not.
TEST_F(SimRecTest, TheBusServicesOfferTimedAccessesOnly) {
  Rings(16, 16);
  SIMUL_AdvanceTo(7000);
  std::uint32_t v = 0;
  // The fourth argument is the cycle type, and 0 makes the access untimed. Of these four calls the
  // first two carry a type (9 and 8), hence the count of 2 below.
  ASSERT_EQ(SIMUL_BusWrite(0, 0x300, 2, 9, 0xBEEF), 1);
  ASSERT_EQ(SIMUL_BusRead(0, 0x300, 2, 8, &v), 1);
  ASSERT_EQ(SIMUL_BusRead(0, 0x300, 4, 0, &v), 1);
  ASSERT_EQ(SIMUL_BusWrite(0, 0x304, 4, 0, 1), 1);
  ASSERT_EQ(BusCount(), 2);
  BusCycleRecord b;
  // Record 1 is the older of the two, the write. Its type 9 is kept as passed, and the port width
  // bits stay 0.
  ASSERT_TRUE(SIMUL_BusRecordAt(1, &b));
  EXPECT_EQ(b.access, 9u << 16 | 2u);
  EXPECT_EQ(b.address, 0x300u);
  EXPECT_EQ(b.data, 0xBEEFu);
  EXPECT_EQ(b.time, 7000);
  ASSERT_TRUE(SIMUL_BusRecordAt(0, &b));
  EXPECT_EQ(b.access, 8u << 16 | 2u);
  EXPECT_EQ(b.data, 0xBEEFu);
  EXPECT_EQ(b.time, 7000);
  EXPECT_EQ(ReadBus(0)[2], 8);
}

// ---- Ring modes ---------------------------------------------------------------------------

TEST_F(SimRecTest, RingModesKeepStopAndStopTheCore) {
  // One ring mode with its capacity and the state expected after the appends. Mode 0 overwrites,
  // mode 1 stops when full, and mode 2 also stops when full but stops the core on the way there.
  struct Case {
    const char* name;
    int mode;
    std::int32_t capacity;
    int appended;
    std::int32_t count;
    bool stillOn;
    int breaks;
    std::uint32_t newest;  // address of record 0
  };
  // With capacity 40 in mode 2, the 8th record is the first to stop the core and the 40th the
  // last, which makes 33 breaks. Records 41 to 45 are dropped without a break, so the newest
  // address is 39. The same margin gives 33 in the deep cases, where it crosses the chunk limit at
  // 65536 or begins there.
  const Case cases[] = {
      {"ring_overwrites_the_oldest", 0, 8, 11, 8, true, 0, 10},
      {"ring_not_yet_full", 0, 8, 5, 5, true, 0, 4},
      {"stack_stops_when_full", 1, 8, 11, 8, false, 0, 7},
      // From 32 records before the end every record stops the core.
      {"leash_stops_the_core_near_the_end", 2, 40, 45, 40, false, 33, 39},
      {"leash_before_the_margin", 2, 40, 7, 7, true, 0, 6},
      // Deeper rings are kept in chunks of 65536 records.
      {"ring_over_two_chunks_overwrites_the_oldest", 0, 70000, 150000, 70000, true, 0, 149999},
      {"stack_over_two_chunks_stops_when_full", 1, 70000, 80000, 70000, false, 0, 69999},
      {"leash_margin_across_a_chunk_end", 2, 65546, 65600, 65546, false, 33, 65545},
      {"leash_margin_from_a_chunk_start", 2, 65568, 65600, 65568, false, 33, 65567},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KVN_ResetAll();
    g_breaks = 0;
    // Added afresh after each reset, since the expected numbers hold for one count per stop of the
    // core.
    SIMUL_AddBreakCallback(&CountBreak, nullptr);
    Rings(c.capacity, 16, c.mode);
    for (int k = 0; k < c.appended; ++k) Read(static_cast<std::uint32_t>(k));
    EXPECT_EQ(BusCount(), c.count);
    EXPECT_EQ(SIMUL_BusTraceState(nullptr, nullptr), c.stillOn);
    EXPECT_EQ(SIMUL_BusRecordingOn(), c.stillOn);
    EXPECT_EQ(g_breaks, c.breaks);
    EXPECT_EQ(U32(ReadBus(0), 16), c.newest);
    // The oldest record kept shows which end was dropped. Eleven appends to a ring of 8 leave
    // addresses 3 to 10, so record 7 has 10 - 7 = 3; a stack of 8 keeps 0 to 7 and gives 0.
    EXPECT_EQ(U32(ReadBus(c.count - 1), 16), c.newest - static_cast<std::uint32_t>(c.count - 1));
  }
}

// A deep ring takes host memory as its records are written, one chunk of
// 65536 records at a time.
TEST_F(SimRecTest, ADeepRingHoldsTheMemoryOfWhatWasWritten) {
  constexpr std::uint64_t kChunkBytes = 65536 * sizeof(BusCycleRecord);
  SIMUL_SetTraceDepths(1 << 24, 16, true);
  SIMUL_AllocRecordRings();
  // The storage figure is the depth agreed on, 2^24 records or 256 chunks, and says nothing about
  // memory in use. The held bytes tell that, and they are still 0 after allocation.
  EXPECT_EQ(SIMUL_BusRingStorage(), 1 << 24);
  EXPECT_EQ(SIMUL_BusRingHeldBytes(), 0u);
  // Switched on, it has the chunk of its first record.
  SIMUL_SetBusRecording(true, 0, 1 << 24);
  EXPECT_EQ(SIMUL_BusRingHeldBytes(), kChunkBytes);
  Read(0);
  EXPECT_EQ(SIMUL_BusRingHeldBytes(), kChunkBytes);
  // Together with the read before it this makes 65537 records, one more than a chunk holds, so the
  // last one brings in the second chunk.
  for (std::uint32_t k = 1; k < 65537; ++k) Read(k);
  EXPECT_EQ(SIMUL_BusRingHeldBytes(), 2 * kChunkBytes);
  EXPECT_EQ(BusCount(), 65537);
  EXPECT_EQ(U32(ReadBus(0), 16), 65536u);
  // The oldest record lies in the first chunk and the newest in the second, so the two reads check
  // the lookup on both sides of the limit.
  EXPECT_EQ(U32(ReadBus(65536), 16), 0u);
  // A new recording of the same depth writes over the same chunks.
  SIMUL_ClearBusRecords();
  for (std::uint32_t k = 0; k < 10; ++k) Read(k);
  EXPECT_EQ(SIMUL_BusRingHeldBytes(), 2 * kChunkBytes);
  EXPECT_EQ(BusCount(), 10);
}

TEST_F(SimRecTest, AWrappedRingReadsRoundAgain) {
  Rings(8, 16);
  // Thirteen reads leave addresses 5 to 12 in the ring. Record 8 is one past the oldest and comes
  // round to the newest, address 12; record 9 gives address 11 again.
  for (std::uint32_t k = 0; k < 13; ++k) Read(k);
  EXPECT_EQ(ReadBus(8), ReadBus(0));
  EXPECT_EQ(ReadBus(9), ReadBus(1));
}

TEST_F(SimRecTest, AFullStackStaysOffUntilCleared) {
  Rings(4, 16, 1);
  for (std::uint32_t k = 0; k < 4; ++k) Read(k);
  // The fourth read filled the stack and switched recording off. Switching it on again has no
  // effect while the stack is full; it takes a clear first and then a new request.
  SIMUL_SetBusRecording(true, 1, 4);
  EXPECT_FALSE(SIMUL_BusRecordingOn());
  SIMUL_ClearBusRecords();
  SIMUL_SetBusRecording(true, 1, 4);
  EXPECT_TRUE(SIMUL_BusRecordingOn());
  Read(0x77);
  EXPECT_EQ(BusCount(), 1);
  EXPECT_EQ(U32(ReadBus(0), 16), 0x77u);
}

TEST_F(SimRecTest, ADeeperTraceReplacesTheRingAtOnce) {
  Rings(8, 16);
  for (std::uint32_t k = 0; k < 5; ++k) Read(k);
  SIMUL_SetTraceDepths(32, -1, true);
  // The new depth differs from the storage in place, so the ring is replaced and its five records
  // are lost.
  SIMUL_AllocRecordRings();
  EXPECT_EQ(SIMUL_BusRingStorage(), 32);
  EXPECT_EQ(BusCount(), 0);
  // The same depth again keeps what was recorded.
  SIMUL_SetBusRecording(true, 0, 32);
  Read(0x40);
  // Allocation may be called repeatedly: when the depth is unchanged, the ring and its record
  // stay.
  SIMUL_AllocRecordRings();
  EXPECT_EQ(BusCount(), 1);
}

TEST_F(SimRecTest, ACapacityBeyondTheStorageIsCut) {
  Rings(8, 16);
  // The capacity asked for may exceed the allocated depth; the ring then works with the 8 records
  // it has, and 20 reads wrap within them.
  SIMUL_SetBusRecording(true, 0, 1000);
  for (std::uint32_t k = 0; k < 20; ++k) Read(k);
  EXPECT_EQ(BusCount(), 8);
}

// ---- Port records --------------------------------------------------------------------------

TEST_F(SimRecTest, PortChangesAtOneTimeMakeOneRecord) {
  Rings(16, 16);  // the port ring follows: its first record is the state at the start
  ASSERT_EQ(PortCount(), 1);
  SIMUL_AdvanceTo(1000);
  SIMUL_SetPortBit(-3, 1, 1);
  // Both changes fall at 1000 ps, so the second one updates the record made by the first, and the
  // count goes from 1 to 2, not to 3.
  SIMUL_SetPortBit(-4, 1, 1);
  EXPECT_EQ(PortCount(), 2);
  SIMUL_SetPortBit(-4, 1, 1);  // no change
  EXPECT_EQ(PortCount(), 2);
  SIMUL_AdvanceTo(2000);
  SIMUL_SetPortBit(-3, 1, 0);
  ASSERT_EQ(PortCount(), 3);
  PortStateRecord p;
  ASSERT_TRUE(SIMUL_PortRecordAt(1, &p));
  EXPECT_EQ(p.time, 1000);
  EXPECT_EQ(p.length, 4u);
  // Pin -n is bit n - 1 of image byte 0: pin -3 gives 0x04 and pin -4 gives 0x08. Each record
  // holds the whole state and not just the change, so 0x08 remains when pin -3 falls at 2000.
  EXPECT_EQ(p.image[0], 0x0C);  // pins -3 and -4
  ASSERT_TRUE(SIMUL_PortRecordAt(0, &p));
  EXPECT_EQ(p.time, 2000);
  EXPECT_EQ(p.image[0], 0x08);
  const Record r = ReadPort(0);
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[1], 111);
  EXPECT_EQ(r[5], 0x08);
}

TEST_F(SimRecTest, PortsStopWhenFullInAStoppingMode) {
  Rings(16, 3, 1);  // follows the bus ring's stopping mode
  for (std::uint32_t k = 1; k <= 4; ++k) {
    SIMUL_AdvanceTo(1000 * k);
    // The level alternates, so each step is a real change. The start state and the changes at 1000
    // and 2000 fill the three places; those at 3000 and 4000 are dropped, which leaves 2000 as the
    // newest time.
    SIMUL_SetPortBit(-3, 1, k & 1);
  }
  EXPECT_EQ(PortCount(), 3);
  PortStateRecord p;
  ASSERT_TRUE(SIMUL_PortRecordAt(0, &p));
  EXPECT_EQ(p.time, 2000);
}

// Image bytes 0 to 67: byte i holds i + 1 (pin -1, the reset input, low).
void FillImage() {
  for (int i = 0; i < kSimulPortImageBytes + 2; ++i) {
    const std::uint32_t v = static_cast<std::uint32_t>(i + 1) & (i == 0 ? 0xFEu : 0xFFu);
    // Image bytes 0 to 3 hold the negative pins, as ports -1, -9, -17 and -25. From byte 4 on come
    // the pins from 0 up, so byte 5 is port 8. The loop runs two bytes past the image size to try
    // writes beyond its end.
    const int port = i < 4 ? -1 - 8 * i : 8 * i - 32;
    // A failed assertion leaves this helper alone; the calling test goes on.
    ASSERT_EQ(SIMUL_SetPortInternal(port, 8, &v), 1) << i;
  }
}

TEST_F(SimRecTest, AFullImageFillsBothAreasAndDropsTheRest) {
  Rings(16, 16);
  SIMUL_AdvanceTo(500);
  FillImage();
  const Record r = ReadPort(0);
  EXPECT_EQ(r[5], 0x00);
  // The read-out splits the image: byte 0 goes to record byte 5, bytes 1 to 32 go to record bytes
  // 64 to 95, and bytes 33 to 64 go to record bytes 32 to 63. The later half of the image thus
  // comes first in the record.
  for (int i = 1; i <= 32; ++i) EXPECT_EQ(r[64 + i - 1], i + 1) << i;
  for (int i = 33; i <= 64; ++i) EXPECT_EQ(r[32 + i - 33], i + 1) << i;
  // Bytes 65 to 67 (values 66 to 68) are shown nowhere.
  for (std::size_t i = 32; i < 96; ++i) EXPECT_LT(r[i], 66) << i;
  std::uint8_t byte0 = 0xFF;
  std::array<std::uint8_t, 32> low{}, high{};
  std::int32_t count = 0;
  // The snapshot gives the same split without a trace record: low starts at image byte 1, which
  // holds 2, and high at image byte 33, which holds 34.
  EXPECT_TRUE(SIMUL_PortSnapshot(&count, &byte0, low.data(), high.data()));
  EXPECT_EQ(byte0, 0);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(low[static_cast<std::size_t>(i)], i + 2);
    EXPECT_EQ(high[static_cast<std::size_t>(i)], i + 34);
  }
}

TEST_F(SimRecTest, AShortImageLeavesTheRestOfTheAreasZero) {
  Rings(16, 16);
  SIMUL_AdvanceTo(500);
  const std::uint32_t v = 0x5A;
  ASSERT_EQ(SIMUL_SetPortInternal(8, 8, &v), 1);  // image byte 5
  Record r;
  // A non-zero fill shows that the read-out itself clears the area bytes beyond the image, instead
  // of leaving what the caller had there.
  r.fill(0xAA);
  SIMUL_ReadPortRecord(0, r.data());
  EXPECT_EQ(r[5], 0);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(r[static_cast<std::size_t>(64 + i)], i == 4 ? 0x5A : 0) << i;
  for (int i = 0; i < 32; ++i) EXPECT_EQ(r[static_cast<std::size_t>(32 + i)], 0) << i;
}

// ---- Links ----------------------------------------------------------------------------------

TEST_F(SimRecTest, BusRecordsLinkToThePortStateOfTheirTime) {
  // The links have to come out alike in the overwriting and the stopping mode; neither ring fills
  // up here.
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    KVN_ResetAll();
    EMU_CoreState().targetLittleEndian = 1;
    Rings(16, 16, mode);  // the port state at 0: its first record
    struct Step {
      std::int64_t time;
      int pin;  // a port change of pin -pin, else a bus read
    };
    // At 100 and 300 the port change comes before the read of the same time, so that read must see
    // the new state. No read falls between 200 and 300, so the state of 200, with both pins high,
    // is not expected in any bus record.
    const Step steps[] = {{0, 0}, {100, 3}, {100, 0}, {150, 0}, {200, 4}, {300, 3}, {300, 0}, {400, 0}};
    for (const Step& s : steps) {
      SIMUL_AdvanceTo(s.time);
      if (s.pin) SIMUL_SetPortBit(-s.pin, 1, s.time == 300 ? 0 : 1);
      else Read(static_cast<std::uint32_t>(s.time));
    }
    // The range takes in all five reads. A read links to the latest port record not later than
    // itself, so the one at 150 gets the state of 100.
    SIMUL_LinkPortRecords(-5, -1);
    // Newest first: the state at 300 (pin -4 only), at 300, at 100 (pin -3), at 100, at 0.
    const std::uint8_t levels[] = {0x08, 0x08, 0x04, 0x04, 0x00};
    for (std::int32_t n = 0; n < 5; ++n) EXPECT_EQ(ReadBus(n)[5], levels[n]) << n;
  }
}

TEST_F(SimRecTest, ABusRecordOlderThanEveryPortRecordHasNone) {
  SIMUL_SetTraceDepths(16, 16, true);
  SIMUL_AllocRecordRings();
  // Port recording is turned off before the bus ring starts; otherwise it would follow and hold a
  // record at time 0, and the read would find a state to link to.
  SIMUL_SetPortRecording(false, false, 0, 16);
  SIMUL_SetBusRecording(true, 0, 16);
  Read(0x10);  // at 0
  SIMUL_AdvanceTo(100);
  SIMUL_SetPortRecording(true, true, 0, 16);  // follows from now: its first record at 100
  SIMUL_SetPortBit(-3, 1, 1);
  SIMUL_LinkPortRecords(-1, -1);
  BusCycleRecord b;
  ASSERT_TRUE(SIMUL_BusRecordAt(0, &b));
  // -1 stands for no port record. The read-out then has to write zeros to the port bytes, which
  // the 0xAA fill below makes visible.
  EXPECT_EQ(b.portRecord, -1);
  Record r;
  r.fill(0xAA);
  SIMUL_ReadBusRecord(0, r.data());
  EXPECT_EQ(r[5], 0);
  for (std::size_t i = 32; i < 96; ++i) EXPECT_EQ(r[i], 0) << i;
}

TEST_F(SimRecTest, WithoutFollowingEveryBusRecordIsUnlinked) {
  Rings(16, 16);
  SIMUL_AdvanceTo(100);
  SIMUL_SetPortBit(-3, 1, 1);
  Read(0x10);
  SIMUL_LinkPortRecords(-1, -1);
  BusCycleRecord b;
  ASSERT_TRUE(SIMUL_BusRecordAt(0, &b));
  EXPECT_GE(b.portRecord, 0);
  // The first argument is the following and the second the recording itself. Ports are still
  // recorded here, but linking again must take back the link made before.
  SIMUL_SetPortRecording(false, true, 0, 16);
  SIMUL_LinkPortRecords(-1, -1);
  ASSERT_TRUE(SIMUL_BusRecordAt(0, &b));
  EXPECT_EQ(b.portRecord, -1);
}

// ---- The core's cycles ------------------------------------------------------------------------

constexpr std::uint32_t kRamBase = 0x10000000;

// A file that cannot be opened gives an empty vector and no error, so callers have to check for
// that, as Start does.
std::vector<std::uint8_t> Fixture(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The part of a bus record that two runs are compared by. The link to a port record is left out.
struct Cycle {
  std::int64_t time;
  std::uint32_t address;
  std::uint32_t data;
  std::uint32_t access;
  bool operator==(const Cycle&) const = default;
};
// Lets a failed comparison print the cycle, with the time in decimal and the rest in hex. The
// stream is set back to decimal at the end.
std::ostream& operator<<(std::ostream& os, const Cycle& c) {
  return os << std::hex << "t " << std::dec << c.time << std::hex << " a " << c.address << " d " << c.data << " w "
            << c.access << std::dec;
}

// Adds a running core to the ring tests: Start loads a program and begins recording, Run executes
// it, and Cycles returns what was recorded.
class CoreCycleTest : public SimRecTest {
 protected:
  void Send(std::uint8_t code, std::uint8_t sub) {
    // The message is reused, so what the previous command left in it is wiped before the new code
    // is set.
    std::memset(m_->bytes, 0, sizeof m_->bytes);
    m_->SetCode(code);
    m_->SetSub(sub);
    ISS_ExecuteMessage(*m_, EMU_LengthWord(16, 16544), 16);
    ASSERT_EQ(m_->Status(), 1);
  }
  // The program at the RAM base, system up with rings deep enough, the
  // bus ring recording.
  void Start(const std::string& fixture, bool decoded, std::uint32_t options = 3) {
    m_ = std::make_unique<EmuMessage>();
    const std::vector<std::uint8_t> image = Fixture(fixture);
    ASSERT_FALSE(image.empty()) << fixture;
    EMU_SystemConfig().excAddr = kRamBase + 0x20;
    EMU_SystemConfig().mulDiv = static_cast<int>(options);
    // The depths have to be set before the two messages: Start makes no allocation call of its own
    // and relies on the rings being there once the system is up.
    SIMUL_SetTraceDepths(1 << 16, 1 << 10, true);
    Send(1, 0);
    Send(1, 8);
    ASSERT_EQ(SIMUL_WriteBlock(image.data(), 0, kRamBase, static_cast<std::uint32_t>(image.size()), 4), 1);
    NiosSimState& s = SIMCORE_State();
    // Register 0 is left out, as it reads as zero on this core. The others are cleared so that
    // each run starts from the same state.
    for (int r = 1; r < 32; ++r) s.registers[r] = 0;
    s.registers[kNiosRegPc] = kRamBase;
    SIMCORE_UseDecodedRuns(decoded);
    // Switched on last, so that loading the program leaves no records and the ring begins with the
    // first fetch.
    SIMUL_SetBusRecording(true, 0, 1 << 16);
    ASSERT_TRUE(SIMUL_BusRecordingOn());
  }
  static std::vector<Cycle> Cycles() {
    std::vector<Cycle> list;
    std::int32_t count = 0;
    SIMUL_BusTraceState(&count, nullptr);
    // Record numbers go back in time, so counting down from the oldest gives a list in the order
    // of execution.
    for (std::int32_t n = count - 1; n >= 0; --n) {
      BusCycleRecord b;
      EXPECT_TRUE(SIMUL_BusRecordAt(n, &b));
      list.push_back({b.time, b.address, b.data, b.access});
    }
    return list;
  }
  static void Run(std::uint32_t count) {
    SIMUL_CallGoCallbacks();
    SIMCORE_Run(count);
  }
  std::unique_ptr<EmuMessage> m_;
};

// The same program records the same cycles at the same times whether the
// core runs decoded straight-line runs or one instruction at a time.
TEST_F(CoreCycleTest, FastAndSlowPathsOfferTheSameCycles) {
  for (const char* fixture :
       {"lockstep_mem.bin", "lockstep_loop.bin", "lockstep_smc.bin", "lockstep_alu.bin", "lockstep_pairs.bin"}) {
    SCOPED_TRACE(fixture);
    std::vector<Cycle> runs[2];
    // The flag is also the index: runs[0] is the one-at-a-time path and runs[1] the decoded one.
    for (const bool decoded : {false, true}) {
      KVN_ResetAll();
      EMU_CoreState().targetLittleEndian = 1;
      Start(fixture, decoded);
      for (int k = 0; k < 10; ++k) Run(100);
      runs[decoded] = Cycles();
    }
    // The 1000 instructions account for 1000 fetches, so a larger count proves that data cycles
    // were recorded too. The sizes are compared before the elements, which keeps the indexing
    // below in range.
    ASSERT_GT(runs[0].size(), 1000u);
    ASSERT_EQ(runs[1].size(), runs[0].size());
    for (std::size_t k = 0; k < runs[0].size(); ++k) ASSERT_EQ(runs[1][k], runs[0][k]) << "cycle " << k;
  }
}

// Every instruction fetch is offered once, at the PC of the instruction,
// one core cycle after the one before; each data cycle carries the time of
// its instruction.
TEST_F(CoreCycleTest, FetchesFollowThePcOneCycleApart) {
  for (const bool decoded : {false, true}) {
    SCOPED_TRACE(decoded);
    KVN_ResetAll();
    EMU_CoreState().targetLittleEndian = 1;
    Start("lockstep_mem.bin", decoded);
    // The PCs one instruction at a time, from a second core run.
    std::vector<std::uint32_t> pcs;
    for (int k = 0; k < 300; ++k) {
      // The PC is taken before the step, so the list holds the address of each instruction about
      // to be fetched.
      pcs.push_back(SIMCORE_State().registers[kNiosRegPc]);
      Run(1);
    }
    const std::vector<Cycle> stepped = Cycles();
    KVN_ResetAll();
    EMU_CoreState().targetLittleEndian = 1;
    Start("lockstep_mem.bin", decoded);
    Run(300);
    const std::vector<Cycle> cycles = Cycles();
    // Running 300 instructions in one call must give the same cycles and times as 300 calls of
    // one, so the run limits leave no trace.
    EXPECT_EQ(cycles, stepped);
    const std::int64_t period = SIMUL_CoreCycles(1);
    ASSERT_GT(period, 0);
    std::vector<std::uint32_t> fetched;
    // Starting from 0 puts the first fetch at one period, the second at two, and so on. A data
    // cycle does not move this time on, since it shares that of its fetch.
    std::int64_t fetchTime = 0;
    for (const Cycle& c : cycles) {
      if ((c.access >> 16) == kSimulCycleFetch) {
        fetched.push_back(c.address);
        EXPECT_EQ(c.time, fetchTime + period) << c;
        fetchTime = c.time;
        EXPECT_EQ(c.access & 0xFF, 4u);
        std::uint32_t word = 0;
        // Type 0 makes this an untimed read, which adds no record. It sees memory as it is after
        // the run, so the check needs a program that does not overwrite its own code.
        SIMUL_BusRead(0, c.address, 4, 0, &word);
        EXPECT_EQ(c.data, word) << c;
      } else {
        EXPECT_EQ(c.time, fetchTime) << c;
      }
    }
    EXPECT_EQ(fetched, pcs);
  }
}

// The copy loop of lockstep_mem: ldbu, ldb, stb of the 16 source bytes.
TEST_F(CoreCycleTest, DataCyclesCarryAddressValueWidthAndDirection) {
  for (const bool decoded : {false, true}) {
    SCOPED_TRACE(decoded);
    KVN_ResetAll();
    EMU_CoreState().targetLittleEndian = 1;
    Start("lockstep_mem.bin", decoded);
    Run(40);
    std::vector<Cycle> data;
    for (const Cycle& c : Cycles())
      if ((c.access >> 16) != kSimulCycleFetch) data.push_back(c);
    // Six data cycles are two passes of the loop: entries 0 to 2 are the first byte and entries 3
    // to 5 the next, with both addresses one higher.
    ASSERT_GE(data.size(), 6u);
    // ldbu, ldb from the source byte, stb of it to the target.
    EXPECT_EQ(data[0].access, kSimulCycleRead << 16 | 1u);
    EXPECT_EQ(data[1].access, kSimulCycleRead << 16 | 1u);
    EXPECT_EQ(data[2].access, kSimulCycleWrite << 16 | 1u);
    EXPECT_EQ(data[0].address, data[1].address);
    EXPECT_EQ(data[0].data, data[2].data);
    // The cycle carries the byte as it is on the bus; a sign extension done by the load must not
    // show in the data.
    EXPECT_LE(data[0].data, 0xFFu);
    EXPECT_EQ(data[3].address, data[0].address + 1);
    EXPECT_EQ(data[5].address, data[2].address + 1);
    std::uint32_t stored = 0;
    SIMUL_BusRead(0, data[2].address, 1, 0, &stored);
    EXPECT_EQ(stored, data[2].data);
  }
}

TEST_F(CoreCycleTest, NothingIsOfferedWhileRecordingIsOff) {
  Start("lockstep_loop.bin", true);
  SIMUL_SetBusRecording(false, 0, 1 << 16);
  Run(500);
  EXPECT_TRUE(Cycles().empty());
  // The PC has moved, so the empty list comes from recording being off and not from a core that
  // stood still.
  EXPECT_NE(SIMCORE_State().registers[kNiosRegPc], kRamBase);
}

}  // namespace
