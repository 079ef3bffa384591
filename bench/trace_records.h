// Records that imitate a program-flow trace, and trace files of them, for
// the trace benchmarks: program counters of a loop nest with calls (the
// address word; with 20-byte records also a data word and a control word)
// and times that advance by a few cycles, with an occasional long stall.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/host/bytes.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracepack.h"

namespace benchtrace {

// n records of `size` bytes (12 or 20), drawn from the seed; the first
// time follows `start`.
inline std::vector<std::uint8_t> FlowRecords(std::size_t n, unsigned size, std::uint32_t seed = 12345,
                                             std::uint64_t start = 0x2'0000'0000ull) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(n * size);
  std::uint64_t t = start;
  std::uint32_t pc = 0x10000100;
  std::uint32_t data = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned r = rng() % 64;
    if (r == 0) pc = 0x10002000 + 4 * (rng() % 64);       // a call
    else if (r < 6) pc = 0x10000100 + 4 * (rng() % 24);   // a loop branch
    else pc += 4;
    if (pc > 0x10002400) pc = 0x10000100;
    t += rng() % 500 == 0 ? 2000 + rng() % 100000 : 1 + rng() % 4;
    if (rng() % 8 == 0) data = rng() % 4 ? data + 1 : static_cast<std::uint32_t>(rng());
    std::uint8_t* p = &out[i * size];
    StoreU64LE(p, t);
    StoreU32LE(p + 8, pc);
    if (size == 20) {
      StoreU32LE(p + 12, data);
      StoreU32LE(p + 16, 0x21u | ((pc >> 2) & 1u) << 8);
    }
  }
  return out;
}

// The content of a trace file of the records (records 1 to n): raw blocks
// with packing 0, else packed ones.
inline std::vector<std::uint8_t> TraceFileContent(const std::vector<std::uint8_t>& records, unsigned size,
                                                  unsigned packing) {
  const std::size_t count = records.size() / size;
  TraceFileHeader h;
  h.flags = static_cast<std::uint8_t>(packing << 1);
  h.timestamps = 1;
  h.recordFormat = size == 20 ? 7 : 0;
  h.sizeWord = size;
  h.count = static_cast<std::uint32_t>(count);
  h.last = static_cast<std::int32_t>(count);
  std::vector<std::uint8_t> out(kTraceAnalyzerMagic, kTraceAnalyzerMagic + kTraceMagicSize);
  out.resize(kTraceDataOffset);
  h.Encode(out.data() + kTraceMagicSize);
  if (!packing) {
    out.insert(out.end(), records.begin(), records.end());
    return out;
  }
  std::vector<std::uint32_t> index{0};
  std::vector<std::uint8_t> block(kPackBlock20Bound);
  for (std::size_t b = 0; b < count; b += kTraceBlockRecords) {
    const std::size_t n = std::min(kTraceBlockRecords, count - b);
    const std::size_t len = size == 20 ? ANA_PackBlock20(block.data(), &records[b * size], n)
                                       : ANA_PackBlock12(block.data(), &records[b * size], n);
    out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(len));
    index.push_back(static_cast<std::uint32_t>(out.size() - kTraceDataOffset));
  }
  for (std::uint32_t v : index) {
    std::uint8_t w[4];
    StoreU32LE(w, v);
    out.insert(out.end(), w, w + 4);
  }
  return out;
}

}  // namespace benchtrace
