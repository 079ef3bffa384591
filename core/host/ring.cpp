/*
 * Moves bytes through a circular store, with the read and write positions advancing modulo the
 * storage size. RING_Write enlarges the ring by doubling before it copies, while RING_Reserve
 * enlarges only a full one. An open reservation makes RING_Write and RING_Grow refuse, because the
 * caller holds a pointer into the storage; reading stays possible, and RING_Commit ends that
 * state.
 */
#include "core/host/ring.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/host/mem.h"

namespace {
std::vector<std::uint8_t> Storage(std::int64_t size) {
  try {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    MEM_FatalOutOfMemory();
  }
}
}  // namespace

RingBufferPtr RING_Create(std::int32_t size, std::int32_t max) {
  RingBufferPtr ring;
  try {
    ring = std::make_unique<RingBuffer>();
  } catch (const std::bad_alloc&) {
    MEM_FatalOutOfMemory();
  }
  // The cap lets max + 1 fit in 32 bits, and clamping max first gives size a valid range. Even
  // capacity 0 gets one byte, so the later modulo by size has a nonzero divisor.
  max = std::clamp(max, 0, 0x7FFFFFFE);
  size = std::clamp(size, 0, max);
  ring->buffer = Storage(size + 1);
  ring->size = size + 1;
  ring->maxSize = max + 1;
  return ring;
}

void RING_Free(RingBufferPtr& ring) { ring.reset(); }

std::int32_t RING_Capacity(const RingBuffer* ring) { return ring->size - 1; }
std::int32_t RING_MaxCapacity(const RingBuffer* ring) { return ring->maxSize - 1; }

std::int32_t RING_Used(const RingBuffer* ring) {
  // Wrapped case: size 5, read 3, write 1 gives 5 - 2 = 3 bytes held.
  return ring->write >= ring->read ? ring->write - ring->read : ring->size - (ring->read - ring->write);
}

std::int32_t RING_Grow(RingBuffer* ring, std::int32_t n) {
  if (ring->reserved) return RING_Capacity(ring);
  if (ring->buffer.empty()) return 0;
  const std::int32_t used = RING_Used(ring);
  const std::int64_t newSize = std::min<std::int64_t>(std::int64_t{std::max(n, used)} + 1, ring->maxSize);
  std::vector<std::uint8_t> fresh = Storage(newSize);
  // Reading through the old positions lays the bytes out oldest first from index 0, so the
  // positions below become 0 and used.
  RING_Read(ring, fresh.data(), used);
  ring->buffer.swap(fresh);
  ring->size = static_cast<std::int32_t>(newSize);
  ring->read = 0;
  ring->write = used;
  return RING_Capacity(ring);
}

std::int32_t RING_Write(RingBuffer* ring, const void* source, std::int32_t n) {
  if (ring->reserved || n <= 0) return 0;
  const std::int32_t used = RING_Used(ring);
  if (n > RING_Capacity(ring) - used) {
    const std::int64_t maxCapacity = RING_MaxCapacity(ring);
    // Starts at 1 because doubling 0 would never end. Capacity 4 with 3 held and n = 6 goes to 8,
    // then 16, unless the maximum stops it and n is cut.
    std::int64_t target = std::max(RING_Capacity(ring), 1);
    while (target - used < n && target < maxCapacity) target = std::min(target * 2, maxCapacity);
    RING_Grow(ring, static_cast<std::int32_t>(target));
    n = std::min(n, RING_Capacity(ring) - used);
  }
  const auto* src = static_cast<const std::uint8_t*>(source);
  const std::int32_t first = std::min(n, ring->size - ring->write);
  std::memcpy(ring->buffer.data() + ring->write, src, static_cast<std::size_t>(first));
  std::memcpy(ring->buffer.data(), src + first, static_cast<std::size_t>(n - first));
  ring->write = (ring->write + n) % ring->size;
  return n;
}

std::int32_t RING_Read(RingBuffer* ring, void* destination, std::int32_t n) {
  n = std::clamp(n, 0, RING_Used(ring));
  if (n == 0) return 0;
  auto* dst = static_cast<std::uint8_t*>(destination);
  const std::int32_t first = std::min(n, ring->size - ring->read);
  std::memcpy(dst, ring->buffer.data() + ring->read, static_cast<std::size_t>(first));
  std::memcpy(dst + first, ring->buffer.data(), static_cast<std::size_t>(n - first));
  ring->read = (ring->read + n) % ring->size;
  return n;
}

std::uint8_t* RING_Reserve(RingBuffer* ring, std::int32_t* free) {
  if (RING_Capacity(ring) - RING_Used(ring) == 0)
    RING_Grow(ring, static_cast<std::int32_t>(std::min<std::int64_t>(
                        std::max<std::int64_t>(std::int64_t{RING_Capacity(ring)} * 2, 1), RING_MaxCapacity(ring))));
  std::int32_t room;
  // With read at 0 the last byte stays free, since filling it would wrap write onto read and look
  // empty: size 8, write 5 gives 2 bytes, but 3 if read is 3.
  if (ring->write < ring->read)
    room = ring->read - ring->write - 1;
  else
    room = ring->size - ring->write - (ring->read == 0 ? 1 : 0);
  ring->reserved = 1;
  ring->reservedFree = room;
  if (free) *free = room;
  return ring->buffer.data() + ring->write;
}

void RING_Commit(RingBuffer* ring, std::int32_t n) {
  if (!ring->reserved) return;
  n = std::clamp(n, 0, ring->reservedFree);
  ring->write = (ring->write + n) % ring->size;
  ring->reserved = 0;
  ring->reservedFree = 0;
}
