// Text search (Boyer-Moore-Horspool), bit counting and small string helpers.
#include "core/host/textsearch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "core/host/mem.h"
#include "core/host/strmem.h"

namespace {

constexpr unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; }
constexpr unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

constexpr std::array<std::uint8_t, 256> MakeBitCounts() {
  std::array<std::uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int n = 0;
    for (int b = v; b; b >>= 1) n += b & 1;
    t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(n);
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kBitCounts = MakeBitCounts();

}  // namespace

long STR_FindText(const char* pattern, long patternLength, const char* text, long textLength, int tableSize,
                  int mode) {
  if (!pattern || !text || patternLength < 0 || textLength < 0) return -1;
  const long p = patternLength;
  if (p > textLength) return -1;
  if (p == 0) return 0;
  const bool exact = mode == 1;
  const auto* pat = reinterpret_cast<const unsigned char*>(pattern);
  const auto* txt = reinterpret_cast<const unsigned char*>(text);

  // The shift table must cover every byte value the text may hold.
  const std::size_t entries = static_cast<std::size_t>(std::max(tableSize, 256));
  std::vector<long> shift;
  std::vector<unsigned char> upper, lower;
  try {
    shift.assign(entries, p);
    if (!exact) {
      upper.resize(static_cast<std::size_t>(p));
      lower.resize(static_cast<std::size_t>(p));
    }
  } catch (const std::bad_alloc&) {
    MEM_ReportOutOfMemory();
    return -1;
  }
  if (!exact) {
    for (long j = 0; j < p; ++j) {
      upper[static_cast<std::size_t>(j)] = Upper(pat[j]);
      lower[static_cast<std::size_t>(j)] = Lower(upper[static_cast<std::size_t>(j)]);
    }
  }
  for (long j = 0; j + 1 < p; ++j) {
    if (exact) {
      shift[pat[j]] = p - 1 - j;
    } else {
      shift[upper[static_cast<std::size_t>(j)]] = p - 1 - j;
      shift[lower[static_cast<std::size_t>(j)]] = p - 1 - j;
    }
  }

  for (long pos = 0; pos <= textLength - p;) {
    long j = p - 1;
    if (exact) {
      while (j >= 0 && txt[pos + j] == pat[j]) --j;
    } else {
      while (j >= 0 && (txt[pos + j] == upper[static_cast<std::size_t>(j)] ||
                        txt[pos + j] == lower[static_cast<std::size_t>(j)]))
        --j;
    }
    if (j < 0) return pos;
    pos += shift[txt[pos + p - 1]];
  }
  return -1;
}

int MATH_PopCount(std::uint32_t value) {
  if (value < 256) return kBitCounts[value];
  if (value < 65536) return kBitCounts[value & 0xFF] + kBitCounts[value >> 8];
  return kBitCounts[value & 0xFF] + kBitCounts[(value >> 8) & 0xFF] + kBitCounts[(value >> 16) & 0xFF] +
         kBitCounts[value >> 24];
}

char* STR_Upper(char* text) { return STR_ToUpper(text); }

char* STR_ToLower(char* text) { return STR_LowerCase(text); }

int STR_CompareN(const char* a, const char* b, int mode, std::size_t n) {
  if (!a || !b) return 1;
  const std::size_t la = std::strlen(a);
  const std::size_t lb = std::strlen(b);
  if (n == 0) {
    n = std::min(la, lb);
  } else if (la < n || lb < n) {
    return 1;
  }
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (mode == 1) {
      ca = Upper(ca);
      cb = Upper(cb);
    }
    if (ca != cb) return 1;
  }
  return 0;
}
