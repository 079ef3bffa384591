// A growable first-in first-out byte queue with a maximum size.  A producer
// either copies bytes in (RING_Write) or reserves the free space at the write
// position, writes there itself and commits what it wrote.  The storage of
// size bytes holds at most size - 1 bytes, so equal positions mean empty.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct RingBuffer {
  std::vector<std::uint8_t> buffer;  // the storage, size bytes
  std::int32_t write = 0;            // index where the next byte goes
  std::int32_t read = 0;             // index of the oldest byte held
  std::int32_t size = 0;             // storage size; the capacity is size - 1
  std::int32_t maxSize = 0;          // largest storage size allowed
  std::int32_t reserved = 0;         // 1 between RING_Reserve and RING_Commit
  std::int32_t reservedFree = 0;     // bytes handed out by the open reservation
};
using RingBufferPtr = std::unique_ptr<RingBuffer>;

// Storage of min(size, max) + 1 bytes; a ring never grows beyond a capacity
// of max.  Running out of memory abandons the command ("out of memory").
RingBufferPtr RING_Create(std::int32_t size, std::int32_t max);
void RING_Free(RingBufferPtr& ring);  // a null ring is ignored

std::int32_t RING_Capacity(const RingBuffer* ring);
std::int32_t RING_MaxCapacity(const RingBuffer* ring);
std::int32_t RING_Used(const RingBuffer* ring);

// Copies up to n bytes in, growing the ring as needed up to its maximum;
// returns the count stored (0 while a reservation is open).
std::int32_t RING_Write(RingBuffer* ring, const void* source, std::int32_t n);
// Copies out and removes up to n bytes, oldest first; returns the count.
std::int32_t RING_Read(RingBuffer* ring, void* destination, std::int32_t n);
// The write position and, in free, how many bytes may be written there
// without a wrap; opens a reservation.
std::uint8_t* RING_Reserve(RingBuffer* ring, std::int32_t* free);
// Closes the reservation, adding the n bytes written (at most those reserved).
void RING_Commit(RingBuffer* ring, std::int32_t n);
// Resizes the storage for a capacity of n (at least the bytes held, at most
// the maximum); returns the new capacity.
std::int32_t RING_Grow(RingBuffer* ring, std::int32_t n);
