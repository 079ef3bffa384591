// Configuration blocks of the probe module worked out by hand from the
// module's block table: the block a 64K module gets after its
// initialisation, and fields set beside it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "trace/probe/probe.h"

namespace probeblocks {

using Block = std::vector<std::uint8_t>;

struct Field {
  std::size_t offset;
  int width;
  std::uint64_t value;
};

inline void Put(Block& b, const Field& f) {
  if (b.size() < f.offset + static_cast<std::size_t>(f.width)) b.resize(f.offset + static_cast<std::size_t>(f.width));
  for (int i = 0; i < f.width; ++i) b[f.offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(f.value >> (8 * i));
}

// The block after the initialisation of a 64K module: 100-MHz base, no
// Sync inputs, pulse polarity "-" (1 in bits 5-6), the ASYNC masks all
// don't care with inverted values 0xFFFF, ASYNC time 0 (count 0x7FFF, unit
// 3), clock polarity "-", no trigger source in use, no clock-select, every
// trigger-sync bit don't care, TRANSIENT (divider 0xFF, transient mask all
// ones), both delays DEFAULT (65535 / 20 = 3276), no multiplexed lanes.
inline Block Baseline() {
  Block b(kProbeBlockFixed, 0);
  for (const Field& f : std::initializer_list<Field>{
           {0, 1, 3}, {5, 1, 3}, {6, 1, 3}, {10, 1, 0x20}, {12, 2, 0xFF}, {14, 2, 0xFFFF}, {16, 2, 0xFF},
           {18, 2, 0xFFFF}, {20, 3, 0x7FFF}, {23, 1, 3}, {25, 1, 1}, {29, 1, 0x7F}, {30, 1, 0xFF},
           {32, 8, ~0ull}, {59, 1, 0xFF}, {64, 4, 3276}, {68, 4, 3276}, {76, 8, ~0ull}})
    Put(b, f);
  for (std::size_t h = 0; h < 32; ++h) b[100 + h] = 0xFF;
  return b;
}

// The baseline with the fields set.
inline Block BaselineWith(std::initializer_list<Field> fields) {
  Block b = Baseline();
  for (const Field& f : fields) Put(b, f);
  return b;
}

// The bytes in which two blocks differ (empty when they are equal).
inline std::string Differences(const Block& got, const Block& want) {
  std::string out;
  if (got.size() != want.size()) out += " length " + std::to_string(got.size()) + " want " + std::to_string(want.size());
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
    if (got[i] != want[i]) out += " [" + std::to_string(i) + "] " + std::to_string(got[i]) + " want " + std::to_string(want[i]);
  return out;
}

}  // namespace probeblocks
