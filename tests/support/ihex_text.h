// Intel HEX text for the tests of image loaders: one data record (type 0)
// with its checksum, and the records of a run of 16-byte rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ihextest {

// ":LLAAAA00<data>CC\n" for at most 255 bytes at a 16-bit address.
inline std::string DataRecord(std::uint32_t address, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> rec = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(address), 0};
  rec.insert(rec.end(), data.begin(), data.end());
  std::uint32_t sum = 0;
  for (std::uint8_t b : rec) sum += b;
  rec.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
  std::string line = ":";
  char hex[3];
  for (std::uint8_t b : rec) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  }
  return line + "\n";
}

// The row of 16 bytes first, first + 1, ... at an address.
inline std::string Row(std::uint32_t address, std::uint8_t first) {
  std::vector<std::uint8_t> data(16);
  for (int i = 0; i < 16; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + i);
  return DataRecord(address, data);
}

}  // namespace ihextest
