// The logger's control block as the target leaves it in memory: 32 bytes of
// the block, then the host's ring size and ring address (u32 each) and a
// mode byte (bit 0 STACK, bit 1 big-endian target).  The status derived
// from the block, and the ring positions of every block of 128 records read
// from it, must stay inside the ring.
#include <cstdint>
#include <cstring>

#include "core/host/bytes.h"
#include "trace/logger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 41) return 0;
  const bool stack = (data[40] & 1) != 0;
  const bool little = (data[40] & 2) == 0;
  const LoggerControlBlock block = LOGGER_DecodeControlBlock(data, little);
  // A ring of at most 4096 records keeps a run short.
  const std::uint32_t ringSize = LoadU32LE(data + 32) % 4097;
  const std::uint32_t ring = LoadU32LE(data + 36);
  const LoggerRingStatus s = LOGGER_RingStatus(block, ringSize, ring, stack);
  if (!s.valid) return 0;
  if (s.count > ringSize || s.writeIndex >= ringSize || s.trigger >= static_cast<std::int64_t>(ringSize)) __builtin_trap();
  if (std::uint64_t{ring} + std::uint64_t{ringSize} * kLoggerRecordSize > 0x100000000ull) __builtin_trap();
  for (std::uint32_t b = 0; b < ringSize; b += kLoggerBlockRecords) {
    const std::uint32_t wanted = std::min(kLoggerBlockRecords, ringSize - b);
    std::uint32_t got = 0;
    LOGGER_ForEachRun(s.writeIndex, ringSize, b, wanted, [&](std::uint32_t p, std::uint32_t n) {
      if (n == 0 || std::uint64_t{p} + n > ringSize) __builtin_trap();
      got += n;
      return true;
    });
    if (got != wanted) __builtin_trap();
  }
  return 0;
}
