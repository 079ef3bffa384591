// Text search and small string helpers: a Boyer-Moore-Horspool search, a
// table-driven bit counter, in-place case conversion and a bounded compare.
#pragma once

#include <cstddef>
#include <cstdint>

// The offset of the first occurrence of the pattern in the text, or -1 (also
// when the tables cannot be allocated: the out-of-memory message is shown).
// tableSize is the size of the shift table (256 for bytes); mode 1 compares
// exactly, any other mode ignores the case of ASCII letters.  An empty
// pattern is found at offset 0.
long STR_FindText(const char* pattern, long patternLength, const char* text, long textLength, int tableSize,
                  int mode);

// The number of set bits.
int MATH_PopCount(std::uint32_t value);

// In-place conversion of ASCII letters; each returns the string.
char* STR_Upper(char* text);
char* STR_ToLower(char* text);

// 0 when the first n characters of a and b are equal, else 1; mode 1 ignores
// the case of letters.  n = 0 compares as many characters as the shorter
// string has; with n given, a string shorter than n gives 1.
int STR_CompareN(const char* a, const char* b, int mode, std::size_t n);
