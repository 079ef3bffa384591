// The project's gzip packer over a whole buffer, for benchmarks that set
// their figures beside gzip.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/host/gzip.h"

namespace bench {

inline std::vector<std::uint8_t> GzipPack(const std::vector<std::uint8_t>& data, int level) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buffer(512u << 10);
  auto append = [&](long n) {
    if (n > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  };
  append(ZIP_DeflateBegin(buffer, level));
  for (std::size_t off = 0; off < data.size(); off += 65536)
    append(ZIP_DeflateChunk(data.data() + off, buffer, std::min<std::size_t>(65536, data.size() - off)));
  append(ZIP_DeflateEnd(buffer));
  return out;
}

}  // namespace bench
