// The hash tables of the help database's error list and links list.
//
// Both the reader (tools/helpdb.cpp) and the program that writes "help.kvn"
// use these functions, so that the writer can prove that every key it
// stores is found by the reader.  A table is an array of row numbers (-1 an
// empty slot) with a fixed size; a lookup starts at the key's hashed slot
// and steps kHelpProbeStep slots further while the slot holds another key;
// after kHelpProbeLimit slots in all the key is given up (it can be neither
// found nor stored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr std::uint32_t kHelpErrorSlots = 32779;
inline constexpr std::uint32_t kHelpLinkSlots = 44257;
inline constexpr std::uint32_t kHelpProbeStep = 9337;
inline constexpr int kHelpProbeLimit = 49;

namespace helphash {

// The little-endian 32-bit word at byte i of the key (bytes beyond its end
// read as 0).
inline std::uint32_t Word(std::string_view key, std::size_t i) {
  std::uint32_t w = 0;
  for (std::size_t b = 0; b < 4; ++b) {
    std::uint32_t byte = i + b < key.size() ? static_cast<std::uint8_t>(key[i + b]) : 0;
    w |= byte << (8 * b);
  }
  return w;
}

// L * 31 + the last character (a signed byte) * 683; empty keys hash to 0.
inline std::uint32_t Base(std::string_view key) {
  if (key.empty()) return 0;
  const std::uint32_t length = static_cast<std::uint32_t>(key.size());
  const std::int32_t last = static_cast<signed char>(key.back());
  return length * 31u + static_cast<std::uint32_t>(last * 683);
}

}  // namespace helphash

// The slot where the lookup of an error-list key starts.
inline std::uint32_t HLP_ErrorHash(std::string_view key) {
  if (key.empty()) return 0;
  const std::size_t n = key.size();
  std::uint32_t h = helphash::Base(key);
  if (n < 6) {
    h += static_cast<std::uint8_t>(key[0]);
  } else {
    h += helphash::Word(key, 2);
    if (n > 9) h += helphash::Word(key, 6) + helphash::Word(key, n - 4) + helphash::Word(key, n / 2);
  }
  return h % kHelpErrorSlots;
}

// The slot where the lookup of a links-list key starts.
inline std::uint32_t HLP_LinkHash(std::string_view key) {
  if (key.empty()) return 0;
  const std::size_t n = key.size();
  std::uint32_t h = helphash::Base(key);
  if (n < 5) {
    h += static_cast<std::uint8_t>(key[0]);
  } else {
    h += helphash::Word(key, 1);
    if (n > 8) h += helphash::Word(key, n / 2) + helphash::Word(key, 5) + helphash::Word(key, n - 4);
  }
  return h % kHelpLinkSlots;
}

// The number of slots of the bookmark table and the slot where the lookup of
// a bookmark key starts.
inline constexpr std::uint32_t kHelpBookmarkSlots = 32779;
inline std::uint32_t HLP_BookmarkHash(std::string_view key) {
  if (key.empty()) return 0;
  const std::size_t n = key.size();
  std::uint32_t h = helphash::Base(key);
  if (n < 4) {
    h += static_cast<std::uint8_t>(key[0]);
  } else {
    h += helphash::Word(key, 0);
    if (n > 7) h += helphash::Word(key, 4) + helphash::Word(key, n - 4) + helphash::Word(key, n / 2);
  }
  return h % kHelpBookmarkSlots;
}

// Walks the probe sequence of a key from its hashed slot.  `same(row)` tells
// whether a row holds the key.  Returns the slot of the key when found; else
// the empty slot where it would be inserted, with *found false; -1 when the
// sequence gives up (the key can be neither found nor inserted).
template <class Same>
long HLP_ProbeSlot(const std::vector<std::int32_t>& slots, std::uint32_t start, Same same, bool* found) {
  *found = false;
  const std::size_t size = slots.size();
  if (size == 0) return -1;
  std::size_t at = start % size;
  for (int step = 0; step < kHelpProbeLimit; ++step) {
    const std::int32_t row = slots[at];
    if (row < 0) return static_cast<long>(at);
    if (same(row)) {
      *found = true;
      return static_cast<long>(at);
    }
    at = (at + kHelpProbeStep) % size;
  }
  return -1;
}
