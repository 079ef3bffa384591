// The memory map: a partition of the 32-bit target address space into
// ranges, each with one attribute word (ROM modules, emulation RAM, flag
// memory, wait states, bus width and the access properties that memory
// accesses, breakpoints and views consult).  The debugger and the EPROM
// simulator tool each have one (see MapInstance below).
//
// Every memory access asks MAP_GetAttributes for the attributes of its
// address; a cache of the last block and a cursor into the sorted range list
// make repeated and sequential lookups cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/host/address.h"

// ---- Attribute word ---------------------------------------------------------------------
using MapAttributes = std::uint32_t;
inline constexpr MapAttributes kMapWidthMask = 0x7;  // 0 none, 1 8-bit ... 4 32-bit
inline constexpr MapAttributes kMapRom = 0x8;
inline constexpr MapAttributes kMapWord = 0x10;
inline constexpr MapAttributes kMapPage = 0x20;
inline constexpr MapAttributes kMapFrag = 0x40;
inline constexpr MapAttributes kMapGap = 0x80;
inline constexpr MapAttributes kMapRomKinds = 0xF8;  // ROM and what implies it
inline constexpr MapAttributes kMapBonchip = 0x100;
inline constexpr MapAttributes kMapRam = 0x200;
inline constexpr MapAttributes kMapIntern = 0x400;
inline constexpr MapAttributes kMapReadFlag = 0x2000;
inline constexpr MapAttributes kMapWriteFlag = 0x4000;
inline constexpr MapAttributes kMapUpdateOnce = 0x8000;
inline constexpr MapAttributes kMapMonitor = 0x100000;
inline constexpr MapAttributes kMapOpfetch = 0x200000;
inline constexpr MapAttributes kMapVolatile = 0x400000;
inline constexpr MapAttributes kMapProtect = 0x800000;
inline constexpr MapAttributes kMapInitVar = 0x8000000;
inline constexpr MapAttributes kMapConst = 0x20000000;
inline constexpr MapAttributes kMapDenyAccess = 0x40000000;
// The mask of MAP_ApplyRange that sets the wait states.
inline constexpr std::uint32_t kMapWaitMask = 0xF0000002;

inline constexpr AccessWord kMapDefaultClass = 0x3F100000;  // applies to every access
inline constexpr AccessWord kMapModuleClass = 0x200000;     // bit 21: a ROM-module address
inline constexpr std::uint32_t kMapCountCap = 0x40000000;

// One range of the map.
struct MapRange {
  std::uint32_t startOffset = 0;
  AccessWord startAccess = 0;
  std::uint32_t endOffset = 0;  // inclusive
  AccessWord endAccess = 0;
  std::uint32_t imageOffset = 0;  // ROM: offset in the group's image at the start
  MapAttributes attributes = 0;
  std::uint32_t pool = 0;      // bit 0: POOL
  std::uint32_t changed = 0;   // attribute bits changed since the last computation
  std::uint32_t waitStates = 0;
  std::int32_t group = 0;
  std::uint32_t page = 0;
  std::uint32_t moduleCount = 0;
  std::uint32_t sizeClass = 0;
  std::uint32_t configCode = 0;
  std::uint32_t firstModule = 0;  // 1-based module-half index
  std::uint32_t inUse = 0;
};

// The ROM-module halves found in the debug hardware (two per module: the
// low half "L" at the odd 1-based index, the high half "H" at the next).
struct RomModuleTable {
  std::vector<std::uint32_t> descriptor;   // per half (index 0 is half 1)
  std::vector<std::uint32_t> configCode;   // per half
  std::vector<std::uint8_t> lineControl;   // per module
  // Set when a module configuration with a nonzero mode was sent; cleared
  // when the map computation changes the codes and by module detection.
  bool configured = false;
  std::size_t Count() const { return descriptor.size(); }
};
RomModuleTable& MAP_Modules();

// ---- Instances --------------------------------------------------------------------------
// The debugger and the EPROM-simulator tool each keep their own map: ranges,
// lookup cache, module table, communication area, swap flag, monitor range,
// group counter, computation result and settings.  Every MAP_ function works
// on the current instance; the debugger's is current unless a scope selects
// the tool's.
enum class MapInstance { Debugger, Zov };
MapInstance MAP_CurrentInstance();
// Selects an instance for its lifetime and restores the one before it, also
// when an error unwinds through it.
class MapInstanceScope {
 public:
  explicit MapInstanceScope(MapInstance instance);
  ~MapInstanceScope();
  MapInstanceScope(const MapInstanceScope&) = delete;
  MapInstanceScope& operator=(const MapInstanceScope&) = delete;

 private:
  MapInstance previous_;
};
// A command handler that runs in the given instance (for the rows of a
// device's command table).
template <MapInstance Instance, int (*Handler)(std::uintptr_t)>
int MAP_InInstance(std::uintptr_t value) {
  const MapInstanceScope scope(Instance);
  return Handler(value);
}

// ---- Lookups ---------------------------------------------------------------------------
// The attributes of the address's range, the bytes from the address to the
// end of its range (at most 0x40000000, kMapCountMax) and the range start
// expressed in the caller's address.  Addresses outside every range give 0.
inline constexpr std::uint32_t kMapCountMax = kMapCountCap;
MapAttributes MAP_GetAttributes(const AddressValue* address, std::uint32_t* count, AddressValue* start);
// Flags: bit 0 the address lies in ROM-module memory and was translated to a
// module address, bit 1 the range has BONCHIP.  count: the contiguous size
// for the next access.
inline constexpr int kMapBlockModule = 1;
inline constexpr int kMapBlockBonchip = 2;
int MAP_GetBlock(const AddressValue* address, AddressValue* translated, std::uint32_t* count);
// What the last MAP_GetBlock found for the simulator's bus tables.
struct MapBlockInfo {
  std::uint32_t waitStates = 0;
  std::uint32_t widthCode = 0;
  bool protect = false;
};
const MapBlockInfo& MAP_LastBlockInfo();
// 1 when any range has VOLATILE and the address's range has it.
int MAP_IsVolatile(const AddressValue* address);
// The sum of the module sizes of all modules (MAP.ROMSIZE()).
std::uint64_t MAP_RomSize();
// The script function "MAP.ROMSIZE" (no argument, 64-bit result).
void MAP_FnRomSize(void* result, const void* const* arguments);
// The next block of POOL ranges at or after the cursor's start: 0 and the
// block in the cursor, or 1 when none is left.
struct MapPoolCursor {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};
int MAP_NextPoolBlock(MapPoolCursor& cursor);

// ---- Changes --------------------------------------------------------------------------
// Applies (attributes AND NOT mask) OR value and the pool bits to [start,
// end] (the whole space with wholeSpace); 1 on success, else a status.  With
// the mask kMapWaitMask the value is the number of wait states.  The
// command's group, image offset and page go with the value when it has the
// bits that need them (MAP_SetCommandArgs, by the MAP commands, before they
// call it).
int MAP_ApplyRange(int wholeSpace, const AddressValue* start, const AddressValue* end, std::uint32_t mask,
                   std::uint32_t value, std::uint32_t poolMask, std::uint32_t poolValue);
struct MapCommandArgs {
  std::int32_t group = 0;
  std::uint32_t imageOffset = 0;
  std::uint32_t page = 0;
};
void MAP_SetCommandArgs(const MapCommandArgs& args);
// The map reset: one range over the whole space with attributes 0.
void MAP_Init();
// Computes the map after a change (module assignment, mapping messages,
// summary flags, merging of equal neighbours).
void MAP_Compute(int analyzerRefresh);
// What the last computation found: the communication area in the modules
// (select word -1: no ROM range holds it), the flag-memory mode and, for the
// retry of MAP_ApplyRange, the bounds the mapping hardware asked for
// (lowest start all ones and highest end 0: none) and its first error.
struct MapComputeResult {
  std::uint32_t commAreaStart = 0;
  std::uint32_t commAreaEnd = 0;
  AccessWord commAreaAccess = 0;
  std::int32_t commSelect = -1;
  bool flagMemoryUsed = false;
  bool flagMemoryWrite = false;
  bool flagsChanged = false;
  std::uint32_t lowestStart = 0xFFFFFFFFu;
  std::uint32_t highestEnd = 0;
  int error = 0;
  bool failed = false;  // the ROM ranges did not fit the modules
};
const MapComputeResult& MAP_LastCompute();
// The communication area: its start in the modules' image (default 0x1000)
// and its size (1 KB with small, else 4 KB); MAP.COMSTART sets them.
void MAP_SetCommArea(std::uint32_t start, bool small);
std::uint32_t MAP_CommAreaStart();
bool MAP_CommAreaSmall();
// The swap flag: reversed lane order for interleaved modules.
void MAP_SetSwap(bool on);
bool MAP_Swap();
// Called by the computation with the analyzer refresh flag (the trace
// hardware registers its set-up at start-up; null: none).
void MAP_SetAnalyzerRefreshHook(void (*hook)());
// The next group number of a ROM command without a group (-1, -2, ...).
std::int32_t MAP_NextGroup();

// The ranges in order of start (tests and the list window).
std::vector<MapRange> MAP_Ranges();
// Summary flags: whether any range has the property.
struct MapSummary {
  bool ram = false, bonchip = false, opfetch = false, volatileAny = false, constAny = false, initVar = false,
       updateOnce = false, pool = false, monitor = false, denyAccess = false, waitStates = false;
};
const MapSummary& MAP_Summary();
// The update-once enable flag: set while at least one range has UPDATEONCE
// (the memory cache keeps and serves update-once bytes only then).
bool MAP_UpdateOnceEnabled();

// ---- Module memory ----------------------------------------------------------------------
struct EmuMessage;
// Runs a module-memory read (command code 10) or write (11) message for a
// translated module address, split over interleaved module halves; each
// part goes on link channel 2 to the select word of its module half (the
// direct-link back-end of the message layer).  Returns the status.
int ZOV_ModuleAccess(EmuMessage* message);
// Runs a memory message on the emulation-memory modules (status 28 when
// there are none).
int MAP_AccessEmulationMemory(EmuMessage* message);
// The header parameter of direct-link messages: the select word of the
// module that holds the communication area (-1: none).
std::int32_t MAP_HeaderParameter();
// The monitor range (MAP.MONITOR); 0 when none is set.
int MAP_MonitorRange(AddressValue* start, AddressValue* end);

// ---- Settings of the MAP commands -----------------------------------------------------
// Whether flag memory is present (always after the first map reset).
bool MAP_FlagMemoryPresent();
// The mask of valid addresses.
std::uint32_t MAP_AddressMask();
// The monitor range of MAP.MONITOR (its start and end).
void MAP_SetMonitorRange(std::uint32_t start, std::uint32_t end);
