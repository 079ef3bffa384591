// Record lists of the debug controllers' firmware files for tests: each
// record is its address, length and byte sum, then its data; a record of
// length 0 ends the list.
#pragma once

#include <cstdint>
#include <vector>

#include "core/host/bytes.h"

namespace fwtest {

// A record of length bytes of fill.
inline void AppendRecord(std::vector<std::uint8_t>& file, std::uint32_t address, std::uint32_t length,
                         std::uint8_t fill) {
  std::uint8_t head[12];
  StoreU32LE(head, address);
  StoreU32LE(head + 4, length);
  StoreU32LE(head + 8, length * fill);
  file.insert(file.end(), head, head + 12);
  file.insert(file.end(), length, fill);
}

inline void EndList(std::vector<std::uint8_t>& file) { file.insert(file.end(), 12, 0); }

}  // namespace fwtest
