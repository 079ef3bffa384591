/*
 * Turns names into dense ranks so that records can be sorted by plain numbers. Adding a name looks
 * up its text in an open-addressed hash table and gives equal texts one id, counted up from 0.
 * Ranking sorts the ids once by the name order and stores a rank for each id. Names must be added
 * before ranking, which frees the hash table, and the texts must outlive the object, as it holds
 * pointers to them.
 */
#include "symbols/symnamekey.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// Room for the rank in the 24 high bits of a key.
constexpr std::size_t kMaxNames = std::size_t{1} << 24;

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

std::uint64_t HashText(const char* p, std::uint32_t n) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0x100000001B3ull;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  return Mix(h ^ tail);
}

}  // namespace

std::uint32_t SymNameKeys::Add(const char* name, std::uint32_t length) {
  // Growing at half full leaves free slots; the probe below ends at a match or a free slot and
  // would otherwise run forever.
  if (names_.size() * 2 >= slots_.size()) Grow();
  const std::uint64_t hash = HashText(name, length);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.id == kEmpty) {
      s.hash = hash;
      s.id = static_cast<std::uint32_t>(names_.size());
      names_.push_back(Name{name, length});
      return s.id;
    }
    if (s.hash != hash) continue;
    const Name& n = names_[s.id];
    if (n.length == length && std::memcmp(n.text, name, length) == 0) return s.id;
  }
}

void SymNameKeys::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(std::max<std::size_t>(old.size() * 2, 1024), Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.id == kEmpty) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].id != kEmpty) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

bool SymNameKeys::Rank() {
  std::vector<Slot>().swap(slots_);
  if (names_.size() > kMaxNames) return false;
  std::vector<std::uint32_t> order(names_.size());
  std::iota(order.begin(), order.end(), 0u);
  const auto compare = [this](std::uint32_t a, std::uint32_t b) {
    SYM_CountComparison();
    return SYM_NameTextOrder(names_[a].text, names_[a].length, names_[b].text, names_[b].length);
  };
  std::sort(order.begin(), order.end(), [&compare](std::uint32_t a, std::uint32_t b) { return compare(a, b) < 0; });
  ranks_.assign(names_.size(), 0);
  std::uint32_t rank = 0;
  for (std::size_t k = 1; k < order.size(); ++k) {
    // The first name has rank 0 from the assign. Sorted a, b, c with a and b equal in the order
    // get 0, 0, 1.
    if (compare(order[k - 1], order[k]) != 0) ++rank;
    ranks_[order[k]] = rank;
  }
  return true;
}
