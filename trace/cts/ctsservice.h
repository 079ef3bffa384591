// Context tracking: small services that other parts of the tracking and
// other subsystems call: the random generator of the replacement model, the
// set-up of cache model blocks, the invalidation of the CTS results, the
// options that connect CTS to exports and the cache column of trace lists.
#pragma once

#include <cstdint>
#include <string>

struct CtsCacheConfig;

// drand48 on a 48-bit state kept in bits 16-63: s := s * 0x5DEECE66D +
// 0xB0000 (mod 2^64); the result is the upper 32 bits of the new state.
std::uint32_t CTS_NextRandom(std::uint64_t& state);

// The bytes of a cache model block before its tag words: the descriptor and
// the policy record (which holds the random state of the replacement).
inline constexpr std::uint32_t kCtsCacheBlockHead = 160;

// A cache model block is its descriptor followed in memory by its table
// area (blockSize bytes in all): the policy record, the tag words (one per
// line), the per-set words (16-bit), the line states (one byte per line) and
// for replacement LRU the LRU stamps.  Points the five table pointers at the
// areas, makes the block the current context's and counts it.
void CTS_SetUpModelBlock(CtsCacheConfig& block);
// The data block of the L1 architecture UnifiedSplit: takes the table
// pointers of the instruction block, then owner and counts as above.
void CTS_ShareModelTables(CtsCacheConfig& dataBlock, const CtsCacheConfig& instructionBlock);

// The blocks made so far and their bytes (for the memory-usage report).
struct CtsMadeBlocks {
  std::uint32_t count = 0;
  std::uint64_t bytes = 0;
};
const CtsMadeBlocks& CTS_MadeBlocks();

// Drops the CTS results when they are valid: the views that showed them
// take the target's state again.  Nothing happens when they are not.
void CTS_DropResults();
// How often CTS_DropResults found results to drop.
std::uint32_t CTS_DropCount();
// CTS_Invalidate (trace/ctsrun.h) is CTS_DropResults and the redraw of the
// status line and the windows.

// Option handlers of the CTS commands: FILE after PROCESS, GOTO, SKIP, ON and
// OFF, and the kinds CORE (1), CACHE (2) and BUS (4) of CTS.EXPORT.
int CTS_OptFile(std::uintptr_t value);
int CTS_OptExportKind(std::uintptr_t value);

// One side of the cache column of a trace list line (prefix "I:" or "D:"):
// access 254 eight blanks, 255 the prefix and "?       ", else the write
// policy and the counts.  Appended to out.
void CTS_PrintCacheAccess(std::string& out, const char* prefix, int access, int unknown, int first, int second,
                          int third, int single);
// Both sides from the twelve figure bytes of a node, instruction side first.
void CTS_PrintCacheColumns(std::string& out, const std::uint8_t* figures);
