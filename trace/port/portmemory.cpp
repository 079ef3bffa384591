// The port analyzer's memory cache and its reading (see portmemory.h).
#include "trace/port/portmemory.h"

#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "trace/port/portformat.h"

// Keeps the module's records in a block cache and presents them as trace records. Allocate sizes
// the storage; Block hands out a block to fill and flags it loaded, and PORT_UnpackBlock can
// expand a compressed payload into such a block. Read gets its records through Record, which calls
// the fetcher for blocks not yet loaded, so reading may trigger an upload. Indices grow towards
// older records.
void PORT_UnpackBlock(std::span<const std::uint8_t> payload, std::uint8_t* records) {
  std::size_t at = 0;
  // Declared outside the column loop because a repeat may refer to the last byte of the previous
  // column.
  std::uint8_t last = 0;
  const std::size_t length = payload.size();
  const std::uint8_t* p = payload.data();
  for (std::size_t column = 0; column < kPortSampleSize; ++column) {
    std::uint8_t* out = records + column;
    std::int32_t n = 0;
    while (n < kPortBlockRecords) {
      if (at >= length) return;
      const std::uint8_t c = p[at++];
      std::int32_t copies = 0;
      std::int32_t repeats = 0;
      if (c < 0x80) {
        copies = c + 1;
      } else if ((c & 0xC0) == 0xC0) {
        // For example, 0xC5 copies 2 bytes and then repeats the second one 2 times, filling 4
        // records.
        copies = (c & 3) + 1;
        repeats = ((c >> 2) & 0xF) + 1;
      } else {
        repeats = (c & 0x3F) + 1;
      }
      for (std::int32_t i = 0; i < copies; ++i) {
        if (at >= length) return;
        last = p[at++];
        // Bytes beyond the column's end are still consumed, which keeps the next control byte in
        // step.
        if (n < kPortBlockRecords) out[static_cast<std::size_t>(n++) * kPortSampleSize] = last;
      }
      for (std::int32_t i = 0; i < repeats && n < kPortBlockRecords; ++i)
        out[static_cast<std::size_t>(n++) * kPortSampleSize] = last;
    }
  }
}

std::int64_t PORT_SampleTime(const std::uint8_t* sample) {
  std::uint64_t t = 0;
  // Starts at byte 14, the highest, and ends at byte 8; byte 15 is the cycle byte and stays out.
  for (int i = 6; i >= 0; --i) t = t << 8 | sample[8 + i];
  return static_cast<std::int64_t>(t);
}

void PortMemory::Allocate(std::int32_t depth) {
  depth_ = std::max<std::int32_t>(depth, 0);
  const auto blocks = static_cast<std::size_t>((depth_ + kPortBlockRecords - 1) / kPortBlockRecords);
  // The spare 127 records let a block starting at the last valid index be filled whole. Depth 130
  // has 2 blocks, and the second one runs to record 255.
  records_.assign(kPortSampleSize * (static_cast<std::size_t>(depth_) + kPortBlockRecords - 1), 0);
  loaded_.assign(blocks, 0);
}

// Only the flags are cleared; the old bytes stay until a block is filled again.
void PortMemory::InvalidateAll() { std::fill(loaded_.begin(), loaded_.end(), 0); }

std::uint8_t* PortMemory::Block(std::int32_t start) {
  if (start < 0 || start >= depth_ || start % kPortBlockRecords != 0) return nullptr;
  // The flag is set before the data arrives, so the caller must fill the block it asked for.
  loaded_[static_cast<std::size_t>(start / kPortBlockRecords)] = 1;
  return records_.data() + kPortSampleSize * static_cast<std::size_t>(start);
}

bool PortMemory::Loaded(std::int32_t index) const {
  return index >= 0 && index < depth_ && loaded_[static_cast<std::size_t>(index / kPortBlockRecords)] != 0;
}

const std::uint8_t* PortMemory::Record(std::int32_t index) {
  if (index < 0 || index >= depth_) return nullptr;
  if (!Loaded(index)) {
    if (fetcher_) fetcher_(*this, index);
    // The fetcher may not have delivered the block, so the flag decides, not the call.
    if (!Loaded(index)) return nullptr;
  }
  return records_.data() + kPortSampleSize * static_cast<std::size_t>(index);
}

bool PortMemory::Read(std::int32_t d, std::int32_t memoryRecords, const PortReadMode& mode, TraceRecord* out) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  bytes[0] = 255;
  bytes[1] = 0;
  if (d < 0) return false;
  const std::int32_t c = mode.mhz100 ? d >> 1 : d;
  const std::uint8_t* s = Record(c);
  if (!s) return false;
  std::uint32_t direct = LoadU32LE(s);
  const std::uint8_t cycle = PORT_SampleCycle(s);
  out->timestamp = PORT_SampleTime(s);
  // Counting back from the newest, the odd number is the earlier sample: d 6 and 7 share memory
  // record 3, and 7 is the earlier.
  if (mode.mhz100 && (d & 1)) {
    // The earlier of the two samples.
    out->timestamp -= kPortHalfSample;
    direct = (direct & 0xFFFF0000u) | (direct >> 16);
  }
  std::uint32_t words[kPortMuxWords] = {LoadU32LE(s + 4)};
  std::size_t count = 1;
  if (mode.mux) {
    // The multiplexer words of the record's cycle: from its first record
    // (older, a higher index) towards the newer ones.
    std::int32_t i = c + (cycle & 0x1F);
    const std::uint8_t* start = nullptr;
    // The start lies outside the recording: with 100 records, index 98 and cycle 3 point to 101.
    // The search then runs from 97 towards newer records for a cycle byte of 0; if none turns up,
    // the record keeps its own word.
    if (i >= memoryRecords) {
      i = c - 1;
      while (i >= 0) {
        const std::uint8_t* r = Record(i);
        if (!r || PORT_SampleCycle(r) == 0) break;
        --i;
      }
    }
    if (i >= 0) start = Record(i);
    if (start && PORT_SampleCycle(start) == 0) {
      count = 0;
      words[count++] = LoadU32LE(start + 4);
      for (std::int32_t j = i - 1; j >= 0 && count < kPortMuxWords; --j) {
        const std::uint8_t* r = Record(j);
        if (!r || PORT_SampleCycle(r) == 0) break;
        words[count++] = LoadU32LE(r + 4);
      }
    }
  }
  PORT_PutChannelWords(out, direct, {words, count});
  bytes[kPortCycleByte] = cycle;
  bytes[0] = 1;
  bytes[1] = 111;
  out->objectFlags = mode.format;
  return true;
}
