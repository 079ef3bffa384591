// MMU address translation of the target and the memory-image setting of the
// MMU commands.
//
// The debugger keeps its own model of the target's translation: a table of
// entries that map ranges of logical addresses (offset plus access word,
// whose low 16 bits are the space id) to physical ones.  The entries come
// from the MMU commands and from scans of the target's page tables.  Every
// access that is not already physical (bit 30, "A:") passes through
// MMU_TranslateLogical, so its results are cached in a hash of translated
// ranges with a last-hit shortcut; the cache is dropped in constant time by
// advancing a generation number.
//
// What this layer cannot do itself (reading page tables, flushing the memory
// cache, asking the symbol database whether space ids are on) it reaches
// through the hooks that the upper layers register (MMU_SetHooks).
#pragma once

#include <cstdint>
#include <vector>

#include "core/host/address.h"

// The memory-image setting: which logical addresses the memory image serves.
inline constexpr std::uint8_t kMmuImageOff = 0;
inline constexpr std::uint8_t kMmuImageOn = 1;
inline constexpr std::uint8_t kMmuImageAny = 2;

// Flags of MMU_TranslateLogical.
inline constexpr std::uint8_t kMmuFlagAutoScan = 0x01;
inline constexpr std::uint8_t kMmuFlagTableWalk = 0x02;
inline constexpr std::uint8_t kMmuFlagAlways = 0x10;

// Access words of the table.
inline constexpr AccessWord kMmuAnyClass = 0x00100000u;      // bit 20: serves every class
inline constexpr AccessWord kMmuGeneric = 0x3F100000u;       // the generic class
inline constexpr AccessWord kMmuClassMask = 0x3FFF0000u;     // class bits of a lookup
inline constexpr AccessWord kMmuMatchMask = 0x3F100000u;     // class bits of a reverse lookup
inline constexpr AccessWord kMmuTransparent = 0xFFFFFFFFu;   // physical side of MMU.TRANS
inline constexpr AccessWord kMmuProtected = 0xFFFFFFFEu;     // physical side of MMU.PROTECT

// Entry kinds and modes.
inline constexpr std::uint8_t kMmuKindDeleted = 0;
inline constexpr std::uint8_t kMmuKindBoth = 1;
inline constexpr std::uint8_t kMmuKindLogical = 2;
inline constexpr std::uint8_t kMmuKindPhysical = 3;
inline constexpr std::uint8_t kMmuModeNormal = 0;
inline constexpr std::uint8_t kMmuModeTransparent = 1;
inline constexpr std::uint8_t kMmuModeProtected = 2;

// One translation entry; ends are inclusive.
struct MmuTableEntry {
  std::uint32_t logicalStart = 0;
  AccessWord logicalStartAccess = 0;
  std::uint32_t logicalEnd = 0;
  AccessWord logicalEndAccess = 0;
  std::uint32_t physicalStart = 0;
  AccessWord physicalStartAccess = 0;
  std::uint32_t physicalEnd = 0;
  AccessWord physicalEndAccess = 0;
  std::uint8_t kind = kMmuKindDeleted;
  std::uint8_t mode = kMmuModeNormal;
};

struct MmuState {
  bool translationOn = false;
  std::uint8_t memoryImage = kMmuImageOff;
  // Translation without a covering table entry gives no access.
  bool protection = false;
  // The scan mode (0 none, 1 autoscan, 2 table walk): the flags that the
  // callers pass to MMU_TranslateLogical.
  std::uint8_t option = 0;
  // The two mirror windows of the memory image (first and last offset;
  // a window whose last offset is below its first is empty).
  std::uint32_t mirrorStart[2] = {1, 1};
  std::uint32_t mirrorEnd[2] = {0, 0};
  // Logical ranges shared by every space (0, 1 or 2 of them, inclusive
  // ends); looked up with space id 0.
  int commonCount = 0;
  std::uint32_t commonStart[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  std::uint32_t commonEnd[2] = {0, 0};
  // Applied to untranslated results; all ones is none.
  std::uint32_t addressMask = 0xFFFFFFFFu;
  // Set while the debug hardware reports that the target runs untranslated.
  bool targetUntranslated = false;
  // Set while an automatic scan runs or after one succeeded.
  bool scanGuard = false;
};
MmuState& MMU_State();

// What the layers above provide.  Every hook may be null: then no space
// ids, target access allowed, no context tracking, no page tables.
struct MmuHooks {
  bool (*spaceIdsOn)() = nullptr;
  bool (*noTargetAccess)() = nullptr;
  bool (*contextTracking)() = nullptr;
  // Walks the page tables for one address (kernel table, then the task
  // table of its space); true when it is mapped there.
  bool (*probeTables)(const AddressValue& address) = nullptr;
  // Scans every page table into the table (MMU.SCANALL).
  void (*scanAll)() = nullptr;
  // The per-address walk: 1 translated, 0 not mapped, -1 refused.
  int (*walkTranslate)(const AddressValue& in, AddressValue* out, std::uint32_t* start, std::uint32_t* end) = nullptr;
  // Flushes the memory cache (which calls MMU_ForgetScanMisses).
  void (*flushMemoryCache)() = nullptr;
  // Shows "FATAL ERROR: out of memory".
  void (*outOfMemory)() = nullptr;
  // Clears what MMU_Reset clears beside the table (the space-id list).
  void (*resetTables)() = nullptr;
  // Drops the TLB views with the cache when the target has run.
  void (*invalidateViews)() = nullptr;
  // Reads the current space id again after translation was switched.
  void (*updateContext)() = nullptr;
};
void MMU_SetHooks(const MmuHooks& hooks);
const MmuHooks& MMU_Hooks();

int MMU_TranslationOn();
std::uint8_t MMU_MemoryImageSetting();
// Whether the offset lies in one of the memory image's mirror windows.
bool MMU_InMirrorWindow(std::uint32_t offset);

// The physical address (or the input unchanged while the hardware reports
// the target untranslated), with the scan mode as flags; returns the range
// length.  An output access word of 0 means that the address does not
// translate.
std::uint32_t MMU_TranslateAddress(const AddressValue* in, AddressValue* out, std::uint32_t* length = nullptr);
// Translates one address.  count receives the bytes from the input offset
// to the end of the range that translates the same way (0x40000000 when the
// range is unbounded), start the first offset of that range.
void MMU_TranslateLogical(const AddressValue* in, AddressValue* out, std::uint32_t* count,
                          std::uint32_t* start, std::uint8_t flags);
// MMU_TranslateLogical with flags 0; the range length, cut at the next 4 KB
// boundary of the result.
std::uint32_t MMU_TranslatePage(const AddressValue* in, AddressValue* out, std::uint32_t* length = nullptr);
// Reverse translation of a physical address: 0 when it produced a result or
// had nothing to do, -1 when no entry covers it (the output is the input).
int MMU_ResolveSpaceId(const AddressValue* in, AddressValue* out);
// Calls back with every logical address that maps to the physical one.
void MMU_ForEachAlias(const AddressValue* physical, void (*callback)(const AddressValue&, void*), void* context);

// Drops every cached translation; a non-zero flag also clears the scan
// guard.
void MMU_InvalidateTranslation(int flag);
// Empties the list of pages that an automatic table scan did not find
// (called by the memory cache on every reset and flush).
void MMU_ForgetScanMisses();
// Whether an automatic scan found nothing at the page (tests, the views).
bool MMU_IsScanMiss(std::uint32_t offset, AccessWord access);

// Appends an entry (origin 0 both directions, 1 logical only, 2 physical
// only); 1, or -1 when memory ran out.  The caller rebuilds the indexes.
int MMU_AddEntry(const AddressValue& logicalStart, const AddressValue& logicalEnd, const AddressValue& physicalStart,
                 const AddressValue& physicalEnd, int origin);
// Deletes the first live entry that overlaps the logical range and fits its
// class; 1 when it deleted one.
int MMU_RemoveOverlapping(const AddressValue& start, const AddressValue& end);
void MMU_RebuildIndexes();
// Flushes the memory cache and rebuilds the indexes.
void MMU_TablesChanged();
void MMU_ClearTable();
// The processor reset of the translation (MMU.RESet).
void MMU_Reset();
// Switches translation and reads the current space id again.
void MMU_SetTranslation(bool on);
// Sets the common ranges (count 0, 1 or 2).
void MMU_SetCommonRanges(int count, const std::uint32_t* starts, const std::uint32_t* ends);
bool MMU_InCommonRange(std::uint32_t offset);
bool MMU_InFirstCommonRange(std::uint32_t offset);

// The entry that the last reverse translation took (null after none).
MmuTableEntry* MMU_LastReverseHit();
// The sorted indexes: kinds 1 and 2 by logical start; mode 0, kinds 1 and 3
// by physical start.
const std::vector<MmuTableEntry*>& MMU_LogicalIndex();
const std::vector<MmuTableEntry*>& MMU_PhysicalIndex();
// Every entry in creation order, deleted ones included.
std::vector<MmuTableEntry*> MMU_AllEntries();
// Counts of the translation cache (tests): the generation number.
std::uint32_t MMU_CacheGeneration();
// Whether the last translation was served from the cache (tests).
bool MMU_LastWasCached();
