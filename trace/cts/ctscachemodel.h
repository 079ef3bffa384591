// Context tracking: the cache access model.  In cache mode (CTS.Mode CACHE)
// every data write, data read and instruction fetch of the replay runs
// through up to three cache levels kept in the model blocks of the current
// context (so that checkpoints keep and share them).  Each access is a hit,
// a miss or unknown (-2: a way of the set has never been seen, so the real
// cache may have held the line); victims are chosen by the replacement of
// the cache with its locked ways; dirty lines are written back; the model
// counts per cache, per address granule (the counter blocks of the pages)
// and per bus, and hands export records to a sink.
//
// The maintenance operations of the caches are here for the instruction
// model to call; no instruction of the processor model triggers them yet.
//
// Translated instruction fetches and data accesses are looked up in the
// TLBs: fetches in the ITLB, data accesses in the DTLB (in the ITLB when the
// TLB architecture is not Harvard), then in TLB0 and TLB1 when the first
// one has no hit.  The TLB and branch-prediction operations map to NIOS II
// instructions as follows: a `wrctl tlbacc` with tlbmisc.WE set replaces
// the TLB0 entry that tlbmisc.WAY and pteaddr.VPN select (CTS_TlbWriteEntry).
// NIOS II has no instruction that invalidates a TLB entry, a space or a
// whole TLB, nor one for the branch predictors: CTS_TlbInvalidateEntry,
// CTS_TlbInvalidateSpace, CTS_TlbInvalidateAll, CTS_BtacInvalidateEntry and
// CTS_BpuInvalidateAll are reached only through this interface.
#pragma once

#include <array>
#include <cstdint>

#include "trace/cts/ctscache.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsservice.h"

// Line states of a model block.
inline constexpr std::uint8_t kCtsLineValid = 0x01;
inline constexpr std::uint8_t kCtsLineDirty = 0x02;      // set by a write hit in copy-back mode
inline constexpr std::uint8_t kCtsLineDirtyBits = 0x1E;
inline constexpr std::uint8_t kCtsLineDataLock = 0x20;   // locked against data replacement
inline constexpr std::uint8_t kCtsLineCodeLock = 0x40;   // locked against instruction replacement
inline constexpr std::uint8_t kCtsLineKnown = 0x80;
inline constexpr std::uint8_t kCtsLineFilled = kCtsLineKnown | kCtsLineValid;

// Lookup results besides a way.
inline constexpr int kCtsLineMiss = -1;
inline constexpr int kCtsLineUnknown = -2;

// The policy record of a cache block, right after its descriptor.
struct CtsPolicyRecord {
  std::uint32_t lruClock = 0;
  std::uint32_t firstWay = 0;       // ways below it are never victims
  std::uint32_t globalPointer = 0;  // the pseudo-cyclic policies
  std::int32_t lfsr = 0;
  std::uint64_t random = 0;         // CTS_NextRandom
};
CtsPolicyRecord& CTS_PolicyRecord(CtsCacheConfig& block);

// Replacement values (CTS.CACHE.Replacement).
enum class CtsReplacement : std::uint8_t {
  Cyclic = 0,
  FreeCyclic = 1,
  PseudoCyclic = 2,
  FreePseudoCyclic = 3,
  Random = 4,
  FreeRandom = 5,
  Lru = 6,
  Mmu = 7,
  FreePseudoCyclic2 = 8,
  Lfsr = 9,
};

// Fetch flags.
inline constexpr std::uint32_t kCtsFetchSequential = 0x2;
inline constexpr std::uint32_t kCtsFetchNotKept = 0x400;
// The last fetch result.
inline constexpr int kCtsFetchHit = 16;
inline constexpr int kCtsFetchMiss = 32;
inline constexpr int kCtsFetchUnknown = 64;
int& CTS_LastFetchResult();

// Bus transfer kinds.
enum class CtsBusKind : int { Unknown, Read, ReadSeq, ReadLine, Write, WriteSeq, WriteLine, WriteHalf };

// A cache without sets or without ways models nothing.
inline bool CTS_HasLines(const CtsCacheConfig& block) { return block.sets != 0 && block.ways != 0; }
inline std::uint32_t CTS_LineSet(const CtsCacheConfig& block, std::uint32_t address) {
  return (address >> block.lineShift) & block.setMask;
}
inline std::uint32_t CTS_LineTag(const CtsCacheConfig& block, std::uint32_t address) {
  return address & ~block.lineMask;
}

// The way of the set that holds the address (its LRU stamp refreshed),
// kCtsLineMiss when every way is known and none holds it, kCtsLineUnknown
// when none holds it but a way is in an unknown state.  The set is stored.
int CTS_LookupLine(CtsCacheConfig& block, std::uint32_t address, std::uint32_t* set);
// Makes a line of the set hold the tag (state 0x81) and returns its way;
// -1 when every way is locked by the mask or the replacement is MMU.  With
// a counter entry (a miss) a dirty victim is written back and a valid one
// counted as a victim; without one (unknown) neither.
int CTS_ChooseVictim(CtsCacheConfig& block, std::uint32_t set, std::uint32_t tag, CtsCounterEntry* entry,
                     std::uint8_t lockMask);
// Writes a dirty line back: one writeline transfer, copybacks + the number
// of dirty bits (1 with NonSequential cycles without the special flag).
void CTS_WriteBackLine(CtsCacheConfig& block, std::uint32_t set, std::uint32_t way);

// The accesses.  The write hook: CTS_WriteCheck, then (sizes 1 to 8) the
// cache side.
void CTS_CachedWrite(std::uint32_t address, std::uint32_t size, std::uint32_t value, std::int32_t access,
                     std::uint32_t defined);
// The cache side of a data read, from the first-level data block.
void CTS_CachedRead(CtsCacheConfig& block, std::uint32_t address, std::uint32_t size, std::uint32_t* out,
                    std::int32_t access);
// The cache side of an instruction fetch; returns the policy word.
std::uint32_t CTS_InstructionFetch(CtsCacheConfig& block, std::uint32_t address, std::uint32_t size,
                                   std::uint32_t flags);

// ---- Maintenance --------------------------------------------------------------------------------
// Each works on the data side (side 1, unless the L1 architecture is
// Unified) or the first block, made writable first, and does nothing unless
// the cache model runs.  The operations with an access argument act only
// for -1; those with an operation code write a cache-operation export
// record with it first.
inline constexpr int kCtsSideInstruction = 0;
inline constexpr int kCtsSideData = 1;
void CTS_FlushLineByIndex(int side, std::uint32_t set, std::uint32_t way, std::int32_t access);       // 18
void CTS_InvalidateLineByIndex(int side, std::uint32_t set, std::uint32_t way, std::int32_t access);  // 2
void CTS_FlushLineByAddress(int side, std::uint32_t address, std::int32_t access);                    // 17
void CTS_InvalidateLineByAddress(int side, std::uint32_t address, std::int32_t access);               // 1
// Ways whose mask bit is set become locked (0x60) in every set, the others
// unlocked.
void CTS_LockWays(int side, std::uint32_t mask, std::int32_t access);
// The first n ways (modulo the ways) are never victims and are locked.
void CTS_LockFirstWays(int side, std::uint32_t n, std::int32_t access);
void CTS_FlushAll(int side);  // 16
// With allocate, a miss or unknown access fills the line (lock kind 0 data,
// else instruction replacement); then the line is locked (lock) or
// unlocked.
void CTS_TouchLine(int side, std::uint32_t address, int lockKind, bool allocate, bool lock);
// Flag bit 0 locks the way against instruction, bit 1 against data
// replacement, in every set.
void CTS_LockWay(int side, std::uint32_t way, std::uint32_t flags);
void CTS_UnlockAll(int side);
void CTS_InvalidateAll(int side);
// With access -1 a data read (side data) or fetch of the address; else an
// unknown access of the first block.
void CTS_ICacheOp(int side, std::uint32_t address, std::int32_t access);

// ---- TLBs ---------------------------------------------------------------------------------------
// A TLB model block is its descriptor, its counters (CTS_TlbCounters:
// hits, misses, unknown, flushes, victims) and its replacement state in the
// first kCtsTlbBlockHead bytes, then its entries (CtsTlbModelEntry,
// trace/cts/ctsservice.h): entry = set x ways + way, the set of an address
// (address >> 12) & (sets - 1), one set of all entries when sets is 0.
enum class CtsTlbCounter : int { Hits, Misses, Unknown, Flushes, Victims };
// TLB replacement values (CTS.CACHE.Replacement of a TLB).  NONE fills only
// entries that are not known to be valid; MMU never fills on a miss (the
// program writes the entries).
enum class CtsTlbReplacement : std::uint8_t { None = 0, Cyclic = 1, Random = 2, Lru = 3, Mmu = 4 };
struct CtsTlbPolicy {
  std::uint32_t pointer = 0;  // Cyclic: the next way
  std::uint32_t reserved = 0;
  std::uint64_t random = 0;   // Random: the state of CTS_NextRandom
};
CtsTlbPolicy& CTS_TlbPolicy(CtsTlbConfig& block);
// Entry states besides kCtsTlbKnown.
inline constexpr std::uint8_t kCtsTlbValid = 0x01;
inline constexpr std::uint8_t kCtsTlbGlobal = 0x02;
inline constexpr std::uint8_t kCtsTlbFilled = 0x81;
// The NIOS II MMU: 4 KB pages; addresses up to 0xBFFFFFFF are translated.
inline constexpr std::uint32_t kCtsPageMask = 0xFFFFF000u;
inline constexpr std::uint32_t kCtsLastTranslated = 0xBFFFFFFFu;
// TLB numbers of the operations: 0 ITLB, 1 DTLB (the ITLB when the TLB
// architecture is not Harvard), 2 TLB0 and 3 TLB1.
inline constexpr int kCtsTlbInstruction = 0;
inline constexpr int kCtsTlbData = 1;
inline constexpr int kCtsTlbMain0 = 2;
inline constexpr int kCtsTlbMain1 = 3;

// The TLB block of a TLB number in the current context, ready to be changed
// (made from its descriptor when missing); null for TLB0 and TLB1 without
// entries and for other numbers.
CtsTlbConfig* CTS_WritableTlbBlock(int tlb);
CtsTlbModelEntry* CTS_TlbEntries(CtsTlbConfig& block);
std::uint32_t& CTS_Count(CtsTlbConfig& block, CtsTlbCounter c);
// The entry that translates the address in the space (a known valid entry
// whose space number matches or that is global, its masked tag the masked
// address), kCtsLineMiss when every entry of the set is known, else
// kCtsLineUnknown.
int CTS_TlbLookup(CtsTlbConfig& block, std::uint32_t address, std::uint32_t space);
// The address-space number of the accesses: the low byte of tlbmisc.PID.
std::uint32_t CTS_CurrentSpace();
// The lookup of a fetch (instruction true) or data access in the cache
// model: without an MMU architecture, for an address that is not
// translated or without TLB entries nothing; an access argument other than
// -1 counts unknown in the first TLB.  A hit ends the lookup; a miss or
// unknown looks up the next TLB (TLB0, then TLB1).  The main TLBs fill by
// their replacement; the first TLB fills unless the last TLB looked up
// knows the page is missing and did not fill it.  Victims count only on a
// miss.
void CTS_TranslateAccess(bool instruction, std::uint32_t address, std::int32_t access);
// The TLB write of NIOS II: replaces the TLB0 entry of the way (modulo the
// ways) in the set of the virtual page number by the page, the space and
// the tlbacc word (bits 0-19 the physical page, 20 global, 21-24 the
// permission and cache bits); a valid entry replaced is a victim.  With
// known false the entry becomes unknown.
void CTS_TlbWriteEntry(std::uint32_t way, std::uint32_t vpn, std::uint32_t space, std::uint32_t tlbacc, bool known);
// The TLB write of an instruction before it executes: `wrctl tlbacc` with
// tlbmisc.WE set, from the model's registers.  True when it was one.
bool CTS_TlbWriteOfInstruction(const std::uint8_t* code);

// The TLB operations: each does nothing unless the cache model runs.
// With access -1 the first known valid entry of the current space (or a
// global one) that holds the address, resp. the first known valid
// non-global entry of the space, becomes invalid (0x80) and counts a flush;
// with another access argument unknown + 1 when an entry is valid or
// unknown.
void CTS_TlbInvalidateEntry(int tlb, std::uint32_t address, std::int32_t access);
void CTS_TlbInvalidateSpace(int tlb, std::uint32_t space, std::int32_t access);
// Every entry becomes invalid (a flush for each valid one), the
// replacement starts again.
void CTS_TlbInvalidateAll(int tlb);

// ---- Branch prediction --------------------------------------------------------------------------
// A branch-prediction model block: its descriptor, its counters
// (CTS_BpuCounters) and the count of invalidated entries in the first 64
// bytes, then its entries.
struct CtsBpuModelEntry {
  std::uint32_t address = 0;
  std::uint32_t target = 0;
  std::uint8_t state = 0;  // bit 7 known, bit 0 valid
  std::array<std::uint8_t, 3> reserved{};
};
static_assert(sizeof(CtsBpuModelEntry) == 12);
inline constexpr std::uint32_t kCtsBpuBlockHead = 64;
inline constexpr int kCtsBtacShift = 2;  // the BTAC entry of an address: (address >> 2) & (sets - 1)
// The block of BTAC, STATIC or RSTACK with entries in the current context,
// ready to be changed (made when missing); null without entries.
CtsBpuConfig* CTS_WritableBpuBlock(CtsModelUnit unit);
CtsBpuModelEntry* CTS_BpuEntries(CtsBpuConfig& block);
std::uint32_t& CTS_BpuInvalidations(CtsBpuConfig& block);
// With access -1 the BTAC entry of the address becomes invalid (0x80),
// counted when it was valid.
void CTS_BtacInvalidateEntry(std::uint32_t address, std::int32_t access);
// Every entry of the BTAC and the return stack becomes invalid.
void CTS_BpuInvalidateAll();

// The first-level blocks of the current context, ready to be changed (made
// from the configuration when missing): the data side is the data block
// with the L1 architectures Harvard and UnifiedSplit, else the first block.
CtsCacheConfig& CTS_FirstLevelDataBlock();
CtsCacheConfig& CTS_FirstLevelInstructionBlock();

// The memory hooks of an analysis: with the cache model the cached read and
// write, else the plain checks.
void CTS_SelectMemoryHooks(CtsModelInterface& hooks, bool cacheModel);
// The read hook of the cache model (CTS_ReadCheckCached without a result).
void CTS_CachedReadHook(std::uint32_t address, std::uint32_t size, std::uint32_t* value, std::int32_t access,
                        std::uint32_t* known);

// The fetch of an instruction in cache mode (with the snapshot of the step
// counters, CTS_SnapshotStepCounters): counts the branch of the last
// instruction (taken or nottaken) and, after a taken branch or when the
// address does not follow the last fetch, fetches two words through the
// instruction cache (2 fstalls).  Without opcode bytes it forgets the last
// fetch and branch.
void CTS_CacheFetchStep(const AddressValue& address, const std::uint8_t* code);
// Before the simulator runs the instruction: the prefetch of the word at
// address + 8; the instruction's word becomes the last fetch; then the TLB
// write of the instruction (CTS_TlbWriteOfInstruction).
void CTS_Prefetch(const AddressValue& address, const std::uint8_t* code);
// After it ran: the classification word of the instruction from its
// instruction flags (the branch classes 0x0F) and whether it branched (or
// left the program counter unknown).  The fetch of the next instruction
// counts the branch as taken when that instruction does not follow it.
void CTS_ClassifyStep(std::uint32_t instructionFlags, bool taken);
inline constexpr std::uint32_t kCtsClassBranches = 0x0F;
inline constexpr std::uint32_t kCtsClassTaken = 0x80000000u;

// The cycle model's access counter: line fills and bus writes of the first
// level.
std::uint32_t& CTS_CacheAccessCounter();

// ---- Export ---------------------------------------------------------------------------------------
// The export bits the model tests are kCtsExportCache and kCtsExportBus
// (trace/cts/ctsmem.h).
// Cache record kinds.
inline constexpr std::uint32_t kCtsExportCacheWrite = 0x241;
inline constexpr std::uint32_t kCtsExportCacheRead = 0x201;
inline constexpr std::uint32_t kCtsExportCacheFetch = 0x202;
struct CtsCacheExportRecord {
  bool bus = false;        // a bus record (else a cache record)
  std::uint32_t kind = 0;  // cache: the kind word or operation code; bus: CtsBusKind
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::uint32_t unit = 0;  // cache: the unit bit; bus: the bus number (-1: no bus)
  std::int64_t position = 0;
  std::int64_t time = 0;
};
using CtsCacheExportSink = void (*)(const CtsCacheExportRecord&);
// The sink the export file installs (null: records are dropped).
CtsCacheExportSink& CTS_CacheExportSink();
void CTS_ExportCacheOp(std::uint32_t kind, const CtsCacheConfig* block, std::uint32_t address, std::uint32_t size);
void CTS_ExportBusCycle(CtsBusKind kind, std::int32_t bus, std::uint32_t address, std::uint32_t bytes);
