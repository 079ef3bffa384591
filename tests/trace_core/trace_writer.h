// A test-side writer of trace files: magic, header, raw or packed record
// blocks with their block index, an optional flow section, and the
// whole-file LZW and gzip containers.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/gzip.h"
#include "core/host/lzw.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracepack.h"

namespace tracewriter {

using Bytes = std::vector<std::uint8_t>;

struct Spec {
  TraceFileHeader header;                 // packing, size and count are set from the fields below
  unsigned recordSize = 12;
  unsigned packing = 0;                   // 0 raw, 1 20-byte, 2 12-byte blocks
  Bytes records;                          // the stored records, recordSize bytes each
  std::vector<Bytes> flowRecords;         // one raw flow record per record: a flow section when not empty
  const char* magic = kTraceAnalyzerMagic;
};

inline void Put32(Bytes& out, std::uint32_t v) {
  std::uint8_t b[4];
  StoreU32LE(b, v);
  out.insert(out.end(), b, b + 4);
}

// The unpacked content of a trace file.
inline Bytes Build(const Spec& spec) {
  const std::size_t count = spec.records.size() / spec.recordSize;
  TraceFileHeader h = spec.header;
  h.flags = static_cast<std::uint8_t>((h.flags & ~7u) | (spec.packing << 1) | (spec.flowRecords.empty() ? 0 : 1));
  h.sizeWord = (h.sizeWord & ~0xFFu) | spec.recordSize;
  h.count = static_cast<std::uint32_t>(count);
  Bytes out(spec.magic, spec.magic + kTraceMagicSize);
  out.resize(kTraceDataOffset);
  h.Encode(out.data() + kTraceMagicSize);
  const std::size_t dataOffset = out.size();
  if (spec.packing == 0) {
    out.insert(out.end(), spec.records.begin(), spec.records.end());
  } else {
    std::vector<std::uint32_t> index{0};
    Bytes packed(kPackBlock20Bound);
    for (std::size_t b = 0; b < count; b += kTraceBlockRecords) {
      const std::size_t n = std::min(kTraceBlockRecords, count - b);
      const std::uint8_t* from = spec.records.data() + b * spec.recordSize;
      const std::size_t len = spec.packing == 1 ? ANA_PackBlock20(packed.data(), from, n)
                                                : ANA_PackBlock12(packed.data(), from, n);
      out.insert(out.end(), packed.begin(), packed.begin() + static_cast<long>(len));
      index.push_back(static_cast<std::uint32_t>(out.size() - dataOffset));
    }
    for (std::uint32_t v : index) Put32(out, v);
  }
  if (!spec.flowRecords.empty()) {
    const std::uint64_t dataLength = out.size() - dataOffset;
    const std::size_t flowOffset = out.size();
    std::vector<std::uint32_t> index{0};
    for (std::size_t b = 0; b < count; b += kTraceBlockRecords) {
      for (std::size_t i = b; i < std::min(count, b + kTraceBlockRecords); ++i)
        out.insert(out.end(), spec.flowRecords[i].begin(), spec.flowRecords[i].end());
      index.push_back(static_cast<std::uint32_t>(out.size() - flowOffset));
    }
    for (std::uint32_t v : index) Put32(out, v);
    Put32(out, static_cast<std::uint32_t>(dataLength));
    Put32(out, static_cast<std::uint32_t>(index.size()));
    Put32(out, static_cast<std::uint32_t>(dataLength >> 32));
    Put32(out, 0);
    out.insert(out.end(), spec.magic, spec.magic + kTraceMagicSize);
  }
  return out;
}

// A program fetch of a file of 20-byte records: its time stamp, address
// and data byte.
struct Fetch {
  std::int64_t time = 0;
  std::uint32_t address = 0;
  std::uint8_t data = 0;
};

// A file of program fetches with time stamps, records first to
// first + fetches.size() - 1.
inline Spec FetchSpec(std::int32_t first, const std::vector<Fetch>& fetches) {
  constexpr unsigned kSize = 20;
  Spec spec;
  spec.recordSize = kSize;
  spec.header.timestamps = 1;
  spec.header.recordFormat = 0;
  spec.header.last = first + static_cast<std::int32_t>(fetches.size()) - 1;
  spec.records.assign(fetches.size() * kSize, 0);
  for (std::size_t i = 0; i < fetches.size(); ++i) {
    std::uint8_t* r = &spec.records[i * kSize];
    StoreU64LE(r, static_cast<std::uint64_t>(fetches[i].time));
    StoreU32LE(r + 8, fetches[i].address);
    r[12] = fetches[i].data;
    r[18] = 2;  // a program fetch
  }
  return spec;
}

// Writes a content to a file.
inline void WriteFile(const std::string& path, const Bytes& content) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

// The "KVN" container of a content.
inline Bytes Lzw(const Bytes& content) {
  Bytes out = {'K', 'V', 'N', 0};
  Put32(out, static_cast<std::uint32_t>(content.size()));
  if (content.empty()) return out;
  LZW_PackBegin(content[0]);
  Bytes buffer(LZW_PackBound(content.size() - 1) + kLzwPackEndBound);
  const long n = LZW_Pack({content.data() + 1, content.size() - 1}, buffer);
  out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  const long m = LZW_PackEnd(buffer);
  out.insert(out.end(), buffer.begin(), buffer.begin() + m);
  return out;
}

// A gzip stream of a content (level 6).
inline Bytes Gzip(const Bytes& content) {
  Bytes out;
  Bytes buffer(content.size() + content.size() / 2 + 65536);
  long n = ZIP_DeflateBegin(buffer, 6);
  out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  for (std::size_t at = 0; at < content.size(); at += 65536) {
    const std::size_t len = std::min<std::size_t>(65536, content.size() - at);
    n = ZIP_DeflateChunk(content.data() + at, buffer, len);
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  n = ZIP_DeflateEnd(buffer);
  out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  return out;
}

// ---- Flow traces ------------------------------------------------------------------------------
// One record of a flow trace: where execution began, the code bytes that ran
// and the taken bits of its changes of flow (bit 0 for the first).
struct FlowBlock {
  std::uint32_t start = 0;
  std::uint32_t bytes = 0;
  std::uint32_t taken = 0;
};

// Cuts the executed addresses of a NIOS II program into flow records.
// classify(pc, &target) gives the class word of the instruction at pc (bit
// 0x8 a change of flow, 0x4 without a computed target, which then is set in
// target).  A record goes on over changes of flow whose target the code
// gives, up to maxBranches of them, and ends after any other change of flow
// and where the addresses do not go on as the code says.
template <class Classify>
std::vector<FlowBlock> FlowBlocks(const std::vector<std::uint32_t>& pcs, Classify classify, int maxBranches) {
  std::vector<FlowBlock> out;
  std::size_t i = 0;
  while (i < pcs.size()) {
    FlowBlock b;
    b.start = pcs[i];
    int branches = 0;
    for (;;) {
      const std::uint32_t pc = pcs[i];
      b.bytes += 4;
      std::uint32_t target = 0;
      const int cls = classify(pc, &target);
      ++i;
      const bool last = i >= pcs.size();
      const std::uint32_t next = last ? 0 : pcs[i];
      if (cls & 0x8) {
        const bool taken = next != pc + 4;
        if (taken) b.taken |= 1u << branches;
        ++branches;
        const bool follows = !(cls & 0x4) && (!taken || next == target);
        if (last || !follows || branches >= maxBranches) break;
      } else if (last || next != pc + 4) {
        break;
      }
    }
    out.push_back(b);
  }
  return out;
}

// The flow part of a stored record: address and access word of the first
// executed instruction, then the executed-byte count, a second count and
// the branch bits as two 16-bit halves (low half first).
inline Bytes FlowPart(const FlowBlock& b, std::uint32_t access) {
  Bytes out(16);
  StoreU32LE(out.data(), b.start);
  StoreU32LE(out.data() + 4, access);
  StoreU16LE(out.data() + 8, static_cast<std::uint16_t>(b.bytes));
  StoreU16LE(out.data() + 10, 0);
  StoreU16LE(out.data() + 12, static_cast<std::uint16_t>(b.taken));
  StoreU16LE(out.data() + 14, static_cast<std::uint16_t>(b.taken >> 16));
  return out;
}

}  // namespace tracewriter
