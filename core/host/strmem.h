// Small byte and string routines with the limits and return conventions the
// callers count on: copies that stop at a delimiter and return the count
// without writing a terminator, comparisons that return a distance, searches
// that return an index or -1.  Characters are bytes.
#pragma once

#include <cstdint>

void MEM_FillShortsMinus1(std::uint16_t* array, std::uint16_t value, int count);
void MEM_FillWords(std::uint32_t* array, std::uint32_t value, int count);
void MEM_FillWordsMinus1(std::uint32_t* array, std::uint32_t value, int count);

// Copies bytes until the delimiter (each source byte taken as a signed
// character) or limit bytes; no delimiter and no terminator are written.
int MEM_CopyUntil(char* destination, const char* source, int limit, int delimiter);
// Copies at most limit characters up to the source's terminator (not copied).
int STR_CopyN(char* destination, const char* source, int limit);

// 0 when equal, else count minus the index of the first difference.
int MEM_CompareBytes(const void* a, const void* b, int count);

// Compares through a 256-byte fold table; the difference of the mapped bytes
// at the first mapped difference (a minus b), 0 when equal through the table.
// Sets the exact-match flag (STR_ExactMatch) to 1 only for byte-equal texts.
int STR_CompareIgnoreCase(const char* a, const char* b, const std::uint8_t* foldTable);
int STR_ExactMatch();

int MEM_FindByte(const void* buffer, int value, int count);
int MEM_FindLastByte(const void* buffer, int value, int count);

// In-place case conversion (ASCII letters); returns the string.
char* STR_ToUpper(char* text);
char* STR_LowerCase(char* text);
