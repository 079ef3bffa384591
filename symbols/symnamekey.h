// Keys of the name order of symbols.
//
// Sorting a large index by name (the search list holds every symbol of
// every program) compares the same few names again and again: each local of
// a location list is a record of its own, and locals of one name occur in
// every function.  The keys make each comparison one of numbers: the names
// are taken once each, ranked in the name order (names that the order holds
// equal share a rank), and a record's key is its rank, kind and start in one
// 64-bit number.  Two keys compare as SYM_SymbolNameOrder compares the
// records, so a sort of the keys puts the records in the order that sorting
// the records themselves with the same algorithm gives.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "symbols/symindex.h"
#include "symbols/symrec.h"
#include "symbols/symsort.h"

class SymNameKeys {
 public:
  // The id of a name text (the same for equal texts).
  std::uint32_t Add(const char* name, std::uint32_t length);
  // After the last Add: ranks the names by the name order; false when there
  // are more names than a key has room for.
  bool Rank();
  // The key of a record of the name with the id (after Rank).
  std::uint64_t Key(std::uint32_t id, std::uint8_t kind, std::uint32_t start) const {
    return static_cast<std::uint64_t>(ranks_[id]) << 40 | static_cast<std::uint64_t>(kind) << 32 | start;
  }
  std::size_t NameCount() const { return names_.size(); }

 private:
  struct Name {
    const char* text;
    std::uint32_t length;
  };
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t id = kEmpty;
  };
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  void Grow();
  std::vector<Name> names_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> ranks_;
};

// Whether keys make a sort of the records faster: only where names repeat.
// Where nearly every name is a name of its own (the symbols of a large
// program without debug information) the keys would cost a second sort and
// their memory.  Judged on a sample spread over the records.
template <class T>
bool SYM_NameKeysPay(const std::vector<T*>& v) {
  constexpr std::size_t kSample = 1024;
  const std::size_t n = v.size();
  const std::size_t step = n > kSample ? n / kSample : 1;
  SymNameKeys sample;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < n; i += step, ++taken) sample.Add(v[i]->name, v[i]->nameLength);
  return sample.NameCount() * 2 <= taken;
}

// Sorts records by SYM_SymbolNameOrder through their name keys where names
// repeat; otherwise, or without room for the keys, by the order directly.
// Both give the same order.  A key is held with the position of its record
// (12 bytes, not the 16 of a key and a pointer): the records are put in the
// order of the sorted keys in place.
template <class T>
void SYM_SortByNameOrder(std::vector<T*>& v) {
  const std::size_t n = v.size();
  if (n < 2) return;
  struct Keyed {
    std::uint32_t high, low, index;
    std::uint64_t Key() const { return static_cast<std::uint64_t>(high) << 32 | low; }
  };
  bool keyed = false;
  std::vector<Keyed> keys;
  if (n <= 0xFFFFFFFFu && SYM_NameKeysPay(v)) {
    try {
      keys.resize(n);
      SymNameKeys names;
      for (std::size_t i = 0; i < n; ++i)
        keys[i] = Keyed{0, names.Add(v[i]->name, v[i]->nameLength), static_cast<std::uint32_t>(i)};
      if (names.Rank()) {
        for (Keyed& k : keys) {
          const T* r = v[k.index];
          const std::uint64_t key = names.Key(k.low, r->kind, r->start);
          k.high = static_cast<std::uint32_t>(key >> 32);
          k.low = static_cast<std::uint32_t>(key);
        }
        keyed = true;
      }
    } catch (const std::bad_alloc&) {
    }
  }
  if (!keyed) {
    std::vector<Keyed>().swap(keys);
    SYM_QuickSortPointers(v.data(), n, [](const T* a, const T* b) { return SYM_SymbolNameOrder(a, b); });
    return;
  }
  symsort_detail::QuickSortElements(keys.data(), n, [](const Keyed& a, const Keyed& b) {
    SYM_CountComparison();
    const std::uint64_t x = a.Key(), y = b.Key();
    return x == y ? 0 : (x < y ? -1 : 1);
  });
  // Place i takes the record at keys[i].index: each cycle of the
  // permutation is followed once, a place filled is marked by its own index.
  for (std::size_t i = 0; i < n; ++i) {
    if (keys[i].index == i) continue;
    T* const first = v[i];
    for (std::size_t at = i;;) {
      const std::size_t from = keys[at].index;
      keys[at].index = static_cast<std::uint32_t>(at);
      if (from == i) {
        v[at] = first;
        break;
      }
      v[at] = v[from];
      at = from;
    }
  }
}
