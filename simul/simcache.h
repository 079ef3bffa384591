// The cache settings of the simulated core (SIM.CACHE): the geometry and
// policies of its caches, translation buffers and tightly coupled memories,
// the number of MPU regions, whether cache simulation is on and what the
// simulator's trace records.  The settings are kept, checked and shown in a
// settings window whose fields run the same commands; the simulated
// accesses do not consult them.
#pragma once

#include <cstdint>

struct CommandEntry;
struct WindowRecord;

// The units, in the order of their keyword values.
enum class SimCacheUnit : std::uint8_t { IC, DC, L2, L3, ITLB, DTLB, TLB0, TLB1, ITCM, DTCM };
inline constexpr int kSimCacheUnits = 10;

struct SimCacheConfig {
  std::uint32_t sets = 0;  // 0: the cache is absent
  std::uint32_t ways = 0;
  std::uint32_t width = 16;       // line width in bytes
  std::uint8_t mode = 0;          // 0 COPYBACK, 1 WRITETHROUGH, 2 MMU
  std::uint8_t tags = 0;          // 0 VIVT, 1 PIPT, 2 VIPT, 3 AVIVT
  std::uint8_t replacement = 0;   // 0 CYCLIC ... 7 MMU
  std::uint8_t allocation = 0;    // 0 READALLOC, 1 WRITEALLOC
};
struct SimTlbConfig {
  std::uint32_t sets = 0;
  std::uint32_t ways = 0;
  std::uint8_t replacement = 0;  // 0 NONE, 1 CYCLIC, 2 RANDOM, 3 LRU, 4 MMU
};
struct SimTcmConfig {
  std::uint32_t size = 0;  // bytes, 0: absent
  std::uint32_t base = 0;
};
inline constexpr std::uint8_t kSimCacheModeCopyBack = 0;
inline constexpr std::uint8_t kSimCacheModeWriteThrough = 1;
inline constexpr std::uint8_t kSimCacheModeMmu = 2;

struct SimCacheSettings {
  SimCacheConfig caches[4];  // IC, DC, L2, L3
  SimTlbConfig tlbs[4];      // ITLB, DTLB, TLB0, TLB1
  SimTcmConfig tcms[2];      // ITCM, DTCM
  std::uint8_t on = 0;       // cache simulation
  std::uint8_t trace = 0;    // 0 BusTrace, 1 CoreTrace
  std::uint32_t mpuRegions = 0;  // 0, 8 or 12
};
SimCacheSettings& SIMUL_CacheSettings();

// The SIM.CACHE group.
extern CommandEntry SIMUL_CacheTable[];

// The settings window (SIM.CACHE.STATE), null while it is closed.
WindowRecord* SIMUL_CacheWindow();
