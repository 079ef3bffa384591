// The port analyzer's memory as the host keeps it: the records uploaded from
// the module in blocks of 128, one loaded flag per block, and the reading of
// memory records as trace records (two samples of a 100MHZ record, the
// multiplexer words of a MUX cycle).
//
// A memory record (16 bytes as the module delivers it): bytes 0-3 the
// direct-channel word, 4-7 the multiplexer word, 8-14 the 56-bit timestamp,
// 15 the cycle byte (in MUX rate mode its low 5 bits: how many records back
// the first record of the record's multiplexer cycle lies).  In 100MHZ mode
// bytes 0-1 hold the later sample of 16 channels, bytes 2-3 the earlier one,
// taken 10 ns before the timestamp.  Memory index 0 holds the newest record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "trace/core/traceobj.h"

inline constexpr std::size_t kPortSampleSize = 16;
inline constexpr std::int32_t kPortBlockRecords = 128;
inline constexpr std::int32_t kPortGroupBlocks = 8;
inline constexpr std::int32_t kPortGroupRecords = kPortBlockRecords * kPortGroupBlocks;

// Unpacks one compressed block (the payload of an upload reply) into 128
// memory records: column by column, for each byte position 0 to 15 the 128
// bytes of that position in record order.  Control bytes: below 0x80 copy
// control + 1 bytes; 0xC0 and up copy (control & 3) + 1 bytes, then repeat
// the last value ((control >> 2) & 0xF) + 1 times; 0x80 to 0xBF repeat the
// last value (control & 0x3F) + 1 times.  The last value starts at 0 and
// carries over between runs and columns; a run stops at the block's end.
// A payload that ends early leaves the rest of the block as it was.
void PORT_UnpackBlock(std::span<const std::uint8_t> payload, std::uint8_t* records);

// How memory records become trace records.
struct PortReadMode {
  bool mhz100 = false;  // two samples per memory record
  bool mux = false;     // MUX rate mode: assemble the multiplexer words of the cycle
  std::uint8_t format = 1;
};

class PortMemory {
 public:
  // Loads the blocks of the group that holds a memory index (the owner's
  // upload; it calls Block() for each block it receives).
  using Fetcher = std::function<void(PortMemory& memory, std::int32_t index)>;

  // Storage for a memory of depth records; every block not loaded.
  void Allocate(std::int32_t depth);
  std::int32_t Depth() const { return depth_; }
  bool Allocated() const { return depth_ > 0; }
  void InvalidateAll();
  void SetFetcher(Fetcher fetcher) { fetcher_ = std::move(fetcher); }

  // The 128 records of the block that starts at a memory index (a multiple
  // of 128), to be filled; marks the block loaded.
  std::uint8_t* Block(std::int32_t start);
  bool Loaded(std::int32_t index) const;
  // A memory record, loaded when needed; null outside the memory or when
  // the fetch did not load it.
  const std::uint8_t* Record(std::int32_t index);

  // Trace record d back from the newest (0 the newest) of a recording of
  // memoryRecords memory records into out; false (out not valid: byte 0
  // 255, byte 1 0) outside the memory.
  bool Read(std::int32_t d, std::int32_t memoryRecords, const PortReadMode& mode, TraceRecord* out);

 private:
  std::vector<std::uint8_t> records_;
  std::vector<std::uint8_t> loaded_;
  std::int32_t depth_ = 0;
  Fetcher fetcher_;
};

// The fields of a memory record.
inline std::uint8_t PORT_SampleCycle(const std::uint8_t* sample) { return sample[15]; }
std::int64_t PORT_SampleTime(const std::uint8_t* sample);
