#include "core/host/strmem.h"

#include "core/host/state.h"

namespace {
struct StrState {
  int exactMatch = 0;
};
StrState g_str;
void StrReset() { g_str = StrState{}; }
KvnResetRegistration g_strReset(StrReset);
}  // namespace

void MEM_FillShortsMinus1(std::uint16_t* array, std::uint16_t value, int count) {
  for (int i = 0; i < count; ++i) array[i] = value;
}

void MEM_FillWords(std::uint32_t* array, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) array[i] = value;
}

void MEM_FillWordsMinus1(std::uint32_t* array, std::uint32_t value, int count) {
  MEM_FillWords(array, value, count);
}

int MEM_CopyUntil(char* destination, const char* source, int limit, int delimiter) {
  int n = 0;
  while (n < limit && static_cast<signed char>(source[n]) != delimiter) {
    destination[n] = source[n];
    ++n;
  }
  return n;
}

int STR_CopyN(char* destination, const char* source, int limit) {
  int n = 0;
  while (n < limit && source[n] != '\0') {
    destination[n] = source[n];
    ++n;
  }
  return n;
}

int MEM_CompareBytes(const void* a, const void* b, int count) {
  const auto* pa = static_cast<const std::uint8_t*>(a);
  const auto* pb = static_cast<const std::uint8_t*>(b);
  for (int i = 0; i < count; ++i)
    if (pa[i] != pb[i]) return count - i;
  return 0;
}

int STR_CompareIgnoreCase(const char* a, const char* b, const std::uint8_t* foldTable) {
  const auto* pa = reinterpret_cast<const std::uint8_t*>(a);
  const auto* pb = reinterpret_cast<const std::uint8_t*>(b);
  std::size_t i = 0;
  while (pa[i] == pb[i]) {
    if (pa[i] == 0) {
      g_str.exactMatch = 1;
      return 0;
    }
    ++i;
  }
  g_str.exactMatch = 0;
  for (; pb[i] != 0; ++i) {
    if (foldTable[pa[i]] != foldTable[pb[i]]) break;
    if (pa[i] == 0) break;  // the first text ended where the table maps its end like a byte of b
  }
  return static_cast<int>(foldTable[pa[i]]) - static_cast<int>(foldTable[pb[i]]);
}

int STR_ExactMatch() { return g_str.exactMatch; }

int MEM_FindByte(const void* buffer, int value, int count) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  const auto v = static_cast<std::uint8_t>(value);
  for (int i = 0; i < count; ++i)
    if (p[i] == v) return i;
  return -1;
}

int MEM_FindLastByte(const void* buffer, int value, int count) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  const auto v = static_cast<std::uint8_t>(value);
  for (int i = count - 1; i >= 0; --i)
    if (p[i] == v) return i;
  return -1;
}

char* STR_ToUpper(char* text) {
  for (char* p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return text;
}

char* STR_LowerCase(char* text) {
  for (char* p = text; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  return text;
}
