/*
 * Tests a byte ring that doubles its storage up to a fixed maximum. Writes and reads answer how
 * many bytes they really moved, so a short count is normal. A second way in reserves a stretch of
 * the storage, lets the caller fill it directly and then commits it; between the two calls
 * ordinary writes take nothing.
 */
#include <cstring>
#include <numeric>
#include <vector>

#include "core/host/ring.h"
#include "tests/support/kvn_test.h"

namespace {

class Ring : public KvnTest {};

std::vector<std::uint8_t> Bytes(int n, int start = 0) {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
  // The counter is a byte and wraps after 255, so Bytes(300) starts again at 0 for its last 44
  // values.
  std::iota(v.begin(), v.end(), static_cast<std::uint8_t>(start));
  return v;
}

TEST_F(Ring, CapacityIsBoundedByTheMaximum) {
  RingBufferPtr ring = RING_Create(100, 50);
  EXPECT_EQ(RING_Capacity(ring.get()), 50);
  EXPECT_EQ(RING_MaxCapacity(ring.get()), 50);
  const auto data = Bytes(80);
  EXPECT_EQ(RING_Write(ring.get(), data.data(), 80), 50);
  EXPECT_EQ(RING_Used(ring.get()), 50);
  EXPECT_EQ(RING_Write(ring.get(), data.data(), 1), 0);
  RING_Free(ring);
  RING_Free(ring);  // a null ring is ignored
}

TEST_F(Ring, GrowsByDoublingAndKeepsOrder) {
  RingBufferPtr ring = RING_Create(100, 1000);
  const auto data = Bytes(300);
  EXPECT_EQ(RING_Write(ring.get(), data.data(), 300), 300);
  // Doubling goes 100, 200, 400, the first size that holds 300 bytes.
  EXPECT_EQ(RING_Capacity(ring.get()), 400);
  std::vector<std::uint8_t> out(300);
  EXPECT_EQ(RING_Read(ring.get(), out.data(), 1000), 300);
  EXPECT_EQ(out, data);
  EXPECT_EQ(RING_Used(ring.get()), 0);
}

TEST_F(Ring, WrappedContentsSurviveReadsAndGrowth) {
  RingBufferPtr ring = RING_Create(10, 100);
  const auto first = Bytes(8);
  ASSERT_EQ(RING_Write(ring.get(), first.data(), 8), 8);
  // After 6 of the 8 bytes are read, 6 and 7 remain. Seven more make 9, which fits the capacity of
  // 10, so the ring wraps instead of growing. RING_Grow must then put both parts back in order.
  std::vector<std::uint8_t> out(8);
  ASSERT_EQ(RING_Read(ring.get(), out.data(), 6), 6);
  const auto second = Bytes(7, 100);  // wraps past the end of the storage
  ASSERT_EQ(RING_Write(ring.get(), second.data(), 7), 7);
  EXPECT_LT(ring->write, ring->read);
  ASSERT_EQ(RING_Grow(ring.get(), 40), 40);
  std::vector<std::uint8_t> all(9);
  ASSERT_EQ(RING_Read(ring.get(), all.data(), 9), 9);
  EXPECT_EQ(all, (std::vector<std::uint8_t>{6, 7, 100, 101, 102, 103, 104, 105, 106}));
}

TEST_F(Ring, ZeroSizedRingStillGrows) {
  RingBufferPtr ring = RING_Create(0, 16);
  EXPECT_EQ(RING_Capacity(ring.get()), 0);
  const auto data = Bytes(5);
  EXPECT_EQ(RING_Write(ring.get(), data.data(), 5), 5);
  // Doubling alone cannot leave zero, so growth needs a starting size; five bytes end at 8.
  EXPECT_EQ(RING_Capacity(ring.get()), 8);
}

TEST_F(Ring, ReservationBlocksWritesAndCommitIsClamped) {
  RingBufferPtr ring = RING_Create(16, 16);
  std::int32_t free = -1;
  std::uint8_t* place = RING_Reserve(ring.get(), &free);
  EXPECT_EQ(free, 16);  // up to the end of the storage but the last byte
  const auto data = Bytes(4);
  EXPECT_EQ(RING_Write(ring.get(), data.data(), 4), 0);
  EXPECT_EQ(RING_Grow(ring.get(), 10), 16);
  std::memcpy(place, data.data(), 4);
  RING_Commit(ring.get(), 1000);  // more than was reserved
  // The commit is cut to the 16 reserved bytes. Only 4 of them were filled, so only those are
  // compared below.
  EXPECT_EQ(RING_Used(ring.get()), 16);
  EXPECT_EQ(RING_Write(ring.get(), data.data(), 4), 0);  // full at its maximum
  std::uint8_t out[4];
  EXPECT_EQ(RING_Read(ring.get(), out, 4), 4);
  EXPECT_EQ(std::memcmp(out, data.data(), 4), 0);
  EXPECT_EQ(RING_Write(ring.get(), data.data(), 4), 4);
  RING_Reserve(ring.get(), &free);
  EXPECT_EQ(free, 0);
  // Even an empty reservation is closed by a commit.
  RING_Commit(ring.get(), 0);
}

TEST_F(Ring, ReserveGrowsAFullRing) {
  RingBufferPtr ring = RING_Create(4, 64);
  const auto data = Bytes(4);
  ASSERT_EQ(RING_Write(ring.get(), data.data(), 4), 4);
  std::int32_t free = 0;
  RING_Reserve(ring.get(), &free);
  // A full ring below its maximum doubles from 4 to 8 on a reservation, which leaves 4 bytes free.
  EXPECT_EQ(RING_Capacity(ring.get()), 8);
  EXPECT_EQ(free, 4);
  RING_Commit(ring.get(), 2);
  EXPECT_EQ(RING_Used(ring.get()), 6);
}

}  // namespace
