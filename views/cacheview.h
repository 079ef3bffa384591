// Cache views: the contents of the instruction cache (IC), the data cache
// (DC), the second-level cache (L2) and a fourth cache model.
//
// The contents are not read from the processor: context tracking
// reconstructs the cache state along the trace and hands it over set by set
// (CTS_FillCacheViewSet), with each known line's data read from memory.  Without
// context tracking every set reads as status 10, and the CACHE commands stay
// locked.  The views give the CACHE group with its window, the script
// functions CACHE.<IC|DC|L2>.<VALID|VALIDMASK|DIRTY|DIRTYMASK|TAG>, and the
// marks columns "ICACHE", "DCACHE" and "L2CACHE" of the memory views.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/host/address.h"

struct CommandEntry;
struct MarksColumn;
struct WindowRecord;

inline constexpr int kCacheIc = 0;
inline constexpr int kCacheDc = 1;
inline constexpr int kCacheL2 = 2;
inline constexpr int kCacheFourth = 3;
inline constexpr int kCacheViews = 4;

inline constexpr std::uint32_t kCacheNoLine = 0xFFFFFFFFu;

// One way of a set.
struct CacheLineRecord {
  std::uint8_t valid = 0;
  std::uint8_t dirty = 0;     // non-zero: dirty
  std::uint8_t lock = 0;      // non-zero: locked
  std::uint8_t dataRead = 0;  // the data bytes were read
  std::uint32_t address = kCacheNoLine;
  std::vector<std::uint8_t> data;  // line size bytes, in target order
};

struct CacheSet {
  bool loaded = false;
  std::vector<CacheLineRecord> ways;
};

struct CacheView {
  int cache = kCacheIc;
  std::uint8_t physical = 0;  // 1 or 2: indexed by physical addresses
  std::uint8_t valid = 0;
  std::uint8_t status = 1;
  std::int32_t sets = 0;
  std::int32_t ways = 0;
  std::int32_t lineShift = 0;
  std::int32_t lineSize = 0;
  std::vector<CacheSet> storage;  // allocated on first use
};

// The geometry of one cache as the core describes it.
struct CacheGeometry {
  std::int32_t sets = 0;  // a power of two, 0: no cache
  std::int32_t ways = 0;
  std::int32_t lineSize = 0;
  std::uint8_t physical = 0;
};

// The live views (shadow false) and the copies taken when a recording
// starts (shadow true).
CacheView& CACHE_View(int cache, bool shadow = false);

// Sets the geometry of all eight views (L2 and the fourth cache are always
// physical) and invalidates the live views; a view whose geometry is
// unchanged keeps its storage.
void CACHE_SetupViews(const std::array<CacheGeometry, kCacheViews>& geometry);
// Gives one view the geometry of a cache (mode 1: physical tags); nothing
// happens when sets, ways and line size are unchanged, otherwise the view is
// cleared first.
void CACHE_BindView(CacheView& view, std::int32_t sets, std::int32_t ways, std::int32_t lineSize, std::uint8_t mode);
void CACHE_InvalidateViews();
// Fills the line records of one set: 1 or the status of the failure.
int CACHE_ReadSet(CacheView& view, int set);
void CACHE_SnapshotViews();
// Reads every set of every live view; a failure raises the pending error.
void CACHE_ReadAll();
void CACHE_FreeViews();

// The marks columns of the memory views (cache 0 IC, 1 DC, 2 L2).
const MarksColumn* CACHE_MarksColumn(int cache);
// Flag words of the column fill.
inline constexpr std::uint32_t kCacheHit = 0x400;
inline constexpr std::uint32_t kCacheDirty = 0x200;
inline constexpr std::uint32_t kCacheLocked = 0x100;
inline constexpr std::uint32_t kCacheNoSets = 0x1000000;
inline constexpr std::uint32_t kCacheNoView = 0x2000000;
int CACHE_FillColumn(int cache, const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int mode);
// The address range that the last fill stands for: [start, end).  A fill of
// 4096 bytes or more with no cached byte widens it to the gap between the
// nearest cached lines around it.
struct CacheFillRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};
CacheFillRange CACHE_LastFillRange();

// The options "ICACHE", "DCACHE" and "L2CACHE" of Data.List, Data.dump and
// Data.View: the cache's marks column for the window.
int CACHE_MarksOption(std::uintptr_t cache);

// The CACHE command group; its rows stay locked while context tracking is
// not active.
extern CommandEntry CACHE_CommandTable[];
int CACHE_Command(std::uintptr_t value);
// Adds the "CACHE" row to the root table; called once at start-up.
void CACHE_Register();

// Script functions (set, way).
void CACHE_FnIcValid(void* result, const void* const* args);
void CACHE_FnIcValidMask(void* result, const void* const* args);
void CACHE_FnIcDirty(void* result, const void* const* args);
void CACHE_FnIcDirtyMask(void* result, const void* const* args);
void CACHE_FnIcTag(void* result, const void* const* args);
void CACHE_FnDcValid(void* result, const void* const* args);
void CACHE_FnDcValidMask(void* result, const void* const* args);
void CACHE_FnDcDirty(void* result, const void* const* args);
void CACHE_FnDcDirtyMask(void* result, const void* const* args);
void CACHE_FnDcTag(void* result, const void* const* args);
void CACHE_FnL2Valid(void* result, const void* const* args);
void CACHE_FnL2ValidMask(void* result, const void* const* args);
void CACHE_FnL2Dirty(void* result, const void* const* args);
void CACHE_FnL2DirtyMask(void* result, const void* const* args);
void CACHE_FnL2Tag(void* result, const void* const* args);
