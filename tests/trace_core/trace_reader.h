// A test-side reader of trace files: unpacks a whole-file container (LZW or
// gzip) and gives the header and the stored records of every block, with
// the number of records each block held.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/gzip.h"
#include "core/host/lzw.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracepack.h"

namespace tracereader {

using Bytes = std::vector<std::uint8_t>;

// The stream buffer iterators take every byte, white space included. A file that can't be opened
// gives an empty result.
inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The unpacked content; lzwLength: the container's length field (0 when
// not an LZW container).
inline Bytes Content(const Bytes& file, std::uint64_t* lzwLength = nullptr) {
  if (lzwLength) *lzwLength = 0;
  if (file.size() >= 8 && file[0] == 'K' && file[1] == 'V' && file[2] == 'N' && file[3] == 0) {
    const std::uint32_t length = LoadU32LE(file.data() + 4);
    if (lzwLength) *lzwLength = length;
    // The 64 spare bytes let a stream that unpacks to more than its length field says show up as a
    // longer result instead of being cut to fit.
    Bytes out(length + 64);
    auto decoder = LZW_NewDecoder();
    std::size_t made = 0;
    long n = LZW_Decode(*decoder, file.data() + 8, file.size() - 8, std::span(out).subspan(made));
    while (n > 0) {
      made += static_cast<std::size_t>(n);
      if (made >= out.size()) break;
      // The first call handed over the whole input; the further calls pass none and only fetch
      // output still held by the decoder.
      n = LZW_Decode(*decoder, nullptr, 0, std::span(out).subspan(made));
    }
    out.resize(made);
    return out;
  }
  if (file.size() >= 2 && file[0] == 0x1F && file[1] == 0x8B) {
    // Room for 64 MiB of unpacked data, cut afterwards to the size the unpacker returns.
    Bytes out(64 << 20);
    out.resize(ZIP_GunzipBuffer(file, out));
    return out;
  }
  return file;
}

struct Parsed {
  TraceFileHeader header;
  std::vector<Bytes> records;       // stored records in order
  std::vector<std::size_t> blocks;  // records per block
  // Stays false on each early return of Parse(), so check it before using the records.
  bool ok = false;
};

// Analyzer-layout files (data at 56, no flow section).
inline Parsed Parse(const Bytes& c) {
  Parsed p;
  if (c.size() < kTraceDataOffset) return p;
  p.header = TraceFileHeader::Decode(c.data() + kTraceMagicSize);
  const unsigned size = p.header.RecordSize();
  const std::size_t count = p.header.count;
  const std::size_t data = kTraceDataOffset;
  if (p.header.Packing() == 0) {
    if (data + count * size > c.size()) return p;
    for (std::size_t i = 0; i < count; ++i) p.records.emplace_back(c.begin() + static_cast<long>(data + i * size),
                                                                   c.begin() + static_cast<long>(data + (i + 1) * size));
    // Raw files store no block sizes, so they are worked out: full blocks, then one with the rest.
    for (std::size_t b = 0; b < count; b += kTraceBlockRecords) p.blocks.push_back(std::min(kTraceBlockRecords, count - b));
    p.ok = true;
    return p;
  }
  const std::size_t blocks = (count + kTraceBlockRecords - 1) / kTraceBlockRecords;
  // Packed files end with an index of blocks + 1 offsets counted from the data start. Block b runs
  // from index[b] to index[b + 1], and the extra entry closes the last block.
  const std::size_t indexAt = c.size() - 4 * (blocks + 1);
  std::vector<std::uint32_t> index;
  for (std::size_t i = 0; i <= blocks; ++i) index.push_back(LoadU32LE(&c[indexAt + 4 * i]));
  // The first offset must be 0 and the last must lead exactly to the index, so a wrong count or a
  // cut file is noticed here.
  if (index.front() != 0 || data + index.back() != indexAt) return p;
  Bytes out(kTraceBlockRecords * size);
  for (std::size_t b = 0; b < blocks; ++b) {
    std::span<const std::uint8_t> packed(c.data() + data + index[b], index[b + 1] - index[b]);
    // Packing 1 holds 20-byte records; other packed files are taken as 12-byte ones.
    const long n = p.header.Packing() == 1 ? ANA_UnpackBlock20(out, packed) : ANA_UnpackBlock12(out, packed);
    if (n < 0) return p;
    p.blocks.push_back(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i)
      p.records.emplace_back(out.begin() + i * size, out.begin() + (i + 1) * size);
  }
  p.ok = p.records.size() == count;
  return p;
}

}  // namespace tracereader
