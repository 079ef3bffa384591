// Context tracking: the line and range lists of the cache model
// (CTS.CACHE.ListAddress, ListSet, ListRequests; ListModule, ListFunc,
// ListLine, ListVar).  They show where the hits, misses and victims of a
// cache happened between the reference (REF) and the current CTS position:
// per address line, per set, per line of one set and per symbol range.
//
// The line lists are computed at every redraw from the counter blocks of
// all pages of the later of the two states (current context and reference
// copy), the earlier one serving as base.  The range lists are the range
// list window of the memory views with a cache hit column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/host/address.h"

struct CommandEntry;
struct MarksColumn;
struct WindowRecord;

// One line of a line list.
struct CtsLineEntry {
  std::uint32_t address = 0;
  AccessWord access = 0;
  std::uint32_t hits = 0;
  std::uint32_t misses = 0;
  std::uint32_t victims = 0;
};

enum class CtsLineListKind : std::uint8_t { Address = 0, Set = 1, Requests = 2 };

// Sort modes (CTS.CACHE.Sort).
inline constexpr std::uint8_t kCtsSortNone = 0;
inline constexpr std::uint8_t kCtsSortAddress = 1;
inline constexpr std::uint8_t kCtsSortVictims = 2;

// Tables of more lines are not made: the list stays invalid as after a
// failed allocation.
inline constexpr std::uint64_t kCtsMaxListLines = std::uint64_t{1} << 26;

// What a line list window keeps.  The selected line is the one the
// CTS.CACHE windows share (CTS_CacheViewSelection).
struct CtsLineList {
  CtsLineListKind kind = CtsLineListKind::Address;
  int cache = 0;  // 0 IC, 1 DC, 2 L2, 3 L3
  std::uint32_t shift = 16;
  std::uint64_t firstLine = 0;
  std::uint64_t lines = 0;  // ListRequests: the most lines listed
  std::uint64_t start = 0;
  std::uint64_t end = 0xFFFFFFFFu;
  AccessWord startAccess = 0;
  AccessWord endAccess = 0;
  std::vector<CtsLineEntry> table;
  std::size_t entries = 0;
  bool valid = false;
};

// The smallest shift i (at most 30) with 2^i not below the granularity.
std::uint32_t CTS_GranularityShift(std::uint64_t granularity);
// The lines of shift size that cover start..end (64-bit, no wrap).
std::uint64_t CTS_LineCount(std::uint64_t start, std::uint64_t end, std::uint32_t shift);
// Sets the first line and the number of lines of a ListAddress from its
// range and shift.
void CTS_SetLineRange(CtsLineList& list);

// The order of the sorts: address ascending; victims descending, equal
// victims by address ascending.
bool CTS_CompareLineAddress(const CtsLineEntry& a, const CtsLineEntry& b);
bool CTS_CompareLineVictims(const CtsLineEntry& a, const CtsLineEntry& b);
void CTS_SortLines(CtsLineList& list, std::uint8_t mode);

// Computes the entries of a list from the cache model's counter blocks (the
// walk of every page); false, with the list invalid, without cache-mode
// results, for a cache without sets, and when the table would be too large
// or cannot be allocated.  The entries are sorted by the sort mode.
bool CTS_FillLineList(CtsLineList& list);

// More (less false: the shift goes down) and Less for a ListAddress: the
// line that shows an address (line, or -1 for the top line top) is
// converted to the line of the same address; returned.
std::int64_t CTS_ZoomLines(CtsLineList& list, bool less, std::int64_t line);

// The list of a line list window (null for any other window).
CtsLineList* CTS_LineListOf(WindowRecord& window);

// Commands: CTS.CACHE.ListAddress [unit] [range [granularity]],
// ListSet [unit], ListRequests [unit] address (value: the kind);
// ListModule, ListFunc, ListLine, ListVar [unit] [range] (value 0, 1, 4, 2).
int CTS_CmdLineList(std::uintptr_t kind);
int CTS_CmdRangeList(std::uintptr_t kind);

// The content routines of the line list windows.
int CTS_DrawLineList(WindowRecord& window);
int CTS_LineListEvent(WindowRecord& window, int code);
void CTS_CloseLineList(WindowRecord& window);
// Toolbar handlers: More (0) and Less (1); the other lists (0 ListAddress,
// 1 ListFunc, 2 ListVar, 3 ListSet, 4 ListLine) of the window's cache; the
// list configuration ("Cache List Config") and the goto dialog.
int CTS_ZoomLineList(std::uintptr_t value);
int CTS_LineListButton(std::uintptr_t value);
int CTS_OpenListConfig(std::uintptr_t value);
int CTS_CmdGotoDialog(std::uintptr_t value);

// The cache hit columns: "   ic hits" (ICACHEHITS), "   dc hits"
// (DCACHEHITS), "   l2 hits" and "   l3 hits" by cache 0 to 3.
const MarksColumn* CTS_CacheHitsColumn(int cache);
// The option handlers of Data.List and Data.View (value: the cache).
int CTS_OptCacheHits(std::uintptr_t cache);
// The hit ratio cell of a symbol range from the column's totals (word 1
// hits, word 5 hits plus misses, word 3 set without counter data): two
// blanks and the percentage, ten blanks without accesses, "  ????????"
// without data; null prints the heading.
void CTS_PrintRangeHits(const std::uint64_t* totals);
// The four columns of a line (cached, hits with their share, misses,
// victims) or, for null, their headings; an invalid line leaves them blank.
struct CtsLineHits {
  bool valid = false;
  std::uint32_t hits = 0;
  std::uint32_t misses = 0;
  std::uint32_t victims = 0;
};
void CTS_PrintLineHits(const CtsLineHits* line);
