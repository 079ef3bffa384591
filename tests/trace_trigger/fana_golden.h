// Golden trigger-RAM images of the trace analyzer's trigger compiler: each
// level given as the word it holds at every RAM address.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/host/bytes.h"

namespace fanagolden {

using Bytes = std::vector<std::uint8_t>;
using LevelWords = std::function<std::uint32_t(std::uint32_t address)>;
using Descriptor = Bytes;

inline constexpr std::uint32_t kLevelWords = 0x4000;
inline constexpr std::uint32_t kPreset = 0xF00100;

// The first word of a downloaded image (little-endian words) that differs
// from the levels given (levels beyond them hold the preset word); "" when
// all agree.
inline std::string FirstMismatch(const Bytes& image, const std::vector<LevelWords>& levels) {
  if (image.size() % (4 * kLevelWords)) return "the image is not a whole number of levels";
  const std::size_t words = image.size() / 4;
  for (std::size_t i = 0; i < words; ++i) {
    const std::size_t level = i / kLevelWords;
    const auto address = static_cast<std::uint32_t>(i % kLevelWords);
    const std::uint32_t want = level < levels.size() ? levels[level](address) : kPreset;
    const std::uint32_t got = LoadU32LE(image.data() + 4 * i);
    if (got != want) {
      char text[96];
      std::snprintf(text, sizeof text, "level %zu address 0x%04X: 0x%08X, expected 0x%08X", level, address, got, want);
      return text;
    }
  }
  return "";
}

}  // namespace fanagolden
