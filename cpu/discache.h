// Disassembler cache: the decode-only results of recently decoded
// instructions, keyed by address, access word, request word and opcode
// bytes, so that a repeated decode costs one hash probe.  Fixed size, no
// allocation: 4096 buckets, a pool of 16384 nodes, and a generation counter
// that empties the whole cache in one step.
#pragma once

#include <cstdint>

#include "cpu/dis.h"

inline constexpr int kDisCacheBuckets = 4096;
inline constexpr int kDisCacheNodes = 16384;
inline constexpr int kDisCacheChainMax = 4;
inline constexpr int kDisCacheEntrySize = 128;  // bytes per node, as reported
inline constexpr std::uint32_t kDisStatisticsSelector = 0x2000;

// The cached decode-only record of the instruction.  It stays valid until its
// node is reused by a later look-up: copy what is needed before the next one.
// opcode points at the instruction's 4 bytes.
const DecodedInstruction* DIS_CacheLookup(const AddressValue& address, const std::uint8_t* opcode,
                                          std::uint32_t request);

// Empties the cache (one increment of the generation).
void DIS_InvalidateCache();

// Registers the statistics with the diagnostic handlers and empties every
// bucket and node; must run once before the first look-up.
void DIS_ResetCache();

// Diagnostic handler: prints the statistics for the selector 0x2000.
void DIS_PrintCacheStatistics(std::uint32_t selector, std::uint32_t value1, std::uint32_t value2,
                              std::uint32_t value3);

// The figures that the statistics print.
struct DisCacheStatistics {
  int usedSlots = 0;
  int singleEntrySlots = 0;
  int entries = 0;
  int maxEntriesInSlot = 0;
  int usedKb = 0;
};
DisCacheStatistics DIS_GetCacheStatistics();

// Bucket of an address offset.
inline std::uint32_t DIS_CacheBucket(std::uint32_t offset) { return (offset ^ (offset >> 8)) & 0xFFF; }
