// The coverage listings: COVerage.List (the address space as ranges of
// equal coverage class), ListModule, ListFunc, ListLine and ListVar (symbol
// items with their summary and counts) and the coverage column of the code
// list and dump windows (/COVerage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/stat/coverage.h"

// One range of equal class.
struct CoverageRange {
  std::uint32_t end = 0;     // the address after the range
  AccessWord access = 0;     // the access word of the range's space
  std::uint32_t length = 0;  // bytes (wraps at 2^32 as the address does)
  std::uint8_t cls = 0;      // flags of its first byte without 0x02 and 0x04
  std::uint32_t Start() const { return end - length; }
};
// Ranges are kept in blocks of 4096, at most 4096 blocks.
inline constexpr std::size_t kCovRangesPerBlock = 4096;
inline constexpr std::size_t kCovRangeBlocks = 4096;

// Builds the ranges of every space of a table in ascending space id;
// singleAccess is the access word of a table without spaces.  false when
// more than maxRanges would be needed ("memory overflow").
bool COV_BuildRanges(const CoverageTable& table, AccessWord singleAccess, std::vector<CoverageRange>& out,
                     std::size_t maxRanges = kCovRangesPerBlock * kCovRangeBlocks);
// The 16-character text of a range class.
const char* COV_RangeClassText(std::uint8_t cls);

// The summary of a run of flag bytes: the OR and the AND of them.
struct CoverageSummary {
  std::uint8_t orFlags = 0;
  std::uint8_t andFlags = 0xFF;
};
// The 10-character summary text; *marked tells whether the line wants
// attention (never executed, partial, pending branches).
const char* COV_SummaryText(const CoverageSummary& s, bool* marked = nullptr);

// The counts of the symbol lists over the bytes of an item.
struct CoverageCounts {
  std::uint64_t bytes = 0;
  std::uint64_t ok = 0;        // executed bytes not of an instruction with a pending bit
  std::uint64_t taken = 0;     // bytes with 0x08 pending
  std::uint64_t notTaken = 0;  // bytes with 0x10 pending
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  CoverageSummary summary;
  bool inPending = false;      // inside an instruction whose first byte is pending
  void Add(const std::uint8_t* flags, std::size_t n);
};
// The counts over start..end (inclusive) of the program's table.
CoverageCounts COV_CountRange(std::uint32_t start, std::uint32_t end, AccessWord access);
// A share in 1/1000 percent (-1 for a share above 0 that rounds to 0).
std::int32_t COV_Share(std::uint64_t part, std::uint64_t whole);

// The lines of an address list window (tests): null when the window is none.
const std::vector<CoverageRange>* COV_ListRanges(int windowNumber);

// Commands.
int COV_CmdList(std::uintptr_t value);
// value 0 modules, 0x100 functions, 0x400 lines, 0x200 variables.
int COV_CmdListSymbols(std::uintptr_t value);
// The COVerage option of the code list and dump windows.
int COV_OptCoverageColumn(std::uintptr_t value);
struct MarksColumn;
const MarksColumn* COV_CoverageColumn();
