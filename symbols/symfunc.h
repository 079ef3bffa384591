// The script functions of the symbol database: the service rows "_SYMBOL"
// and "_SEGMENT" of the expression parser and the "Y." rows that need the
// name and path resolution.
#pragma once

#include <cstdint>

// The range of a symbol path as "Y.RANGE" and its relatives see it: 0 and
// start, end, access word; else the message key of the failure.
struct SymRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t access = 0;
  const char* errorKey = nullptr;
};
SymRange SYM_RangeOfSymbol(const char* path);

void SYM_FnSymbol(void* result, const void* const* args);
void SYM_FnSegment(void* result, const void* const* args);
void SYM_FnExist(void* result, const void* const* args);
void SYM_FnType(void* result, const void* const* args);
void SYM_FnRange(void* result, const void* const* args);
void SYM_FnPRange(void* result, const void* const* args);
void SYM_FnEnd(void* result, const void* const* args);
void SYM_FnSizeOf(void* result, const void* const* args);
void SYM_FnSecAddress(void* result, const void* const* args);
void SYM_FnSecEnd(void* result, const void* const* args);
void SYM_FnSecRange(void* result, const void* const* args);
void SYM_FnSecPRange(void* result, const void* const* args);
void SYM_FnLoadedBytes(void* result, const void* const* args);
// Rows with an address argument: the scoped names of the function and of
// the nearest symbol, the source file and last line of the line record,
// the attribute value in force.
void SYM_FnFunction(void* result, const void* const* args);
void SYM_FnName(void* result, const void* const* args);
void SYM_FnSourceFile(void* result, const void* const* args);
void SYM_FnSourceLine(void* result, const void* const* args);
void SYM_FnAttribute(void* result, const void* const* args);
// The full name of a source file found along the search path (only while
// a command line executes).
void SYM_FnSearchFile(void* result, const void* const* args);
// The next type alias not returned yet.
void SYM_FnImport(void* result, const void* const* args);
