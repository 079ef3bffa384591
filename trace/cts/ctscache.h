// Context tracking: the configuration of the cache model (CTS.CACHE).
//
// In cache mode (CTS.Mode CACHE) the replay models up to four caches, four
// translation look-aside buffers, three branch-prediction units, four buses
// and a cycle model.  This file holds one descriptor per unit with its
// defaults, the set-up commands of CTS.CACHE and the values derived from the
// settings (CTS_RecomputeModel).  The engine copies a descriptor into the
// head of the unit's model block in every checkpoint context; a change takes
// effect when the contexts are built again.
//
// The view rows of CTS.CACHE are trace/cts/ctscacheview.h, the list rows
// trace/cts/ctscachelist.h; the state window's row stays locked.
#pragma once

#include <array>
#include <cstdint>

#include "trace/cts/ctsmodel.h"

struct CommandEntry;

// Unit numbers: the values of the unit keywords.  Number 5 names no unit.
enum class CtsUnit : std::uint8_t {
  IC = 0,
  DC = 1,
  L2 = 2,
  L3 = 3,
  Stalls = 4,
  Bus0 = 6,
  Bus1 = 7,
  Bus2 = 8,
  Bus3 = 9,
  Itlb = 10,
  Dtlb = 11,
  Tlb0 = 12,
  Tlb1 = 13,
  Mips = 14,
  Btac = 15,
  Static = 16,
  Rstack = 17,
};

inline constexpr int kCtsCaches = 4;
inline constexpr int kCtsTlbs = 4;
inline constexpr int kCtsBpus = 3;
inline constexpr int kCtsCacheCounterCount = 11;

// Cache modes, tags, replacements and allocations (the byte fields).
inline constexpr std::uint8_t kCtsModeCopyBack = 0;
inline constexpr std::uint8_t kCtsModeWriteThrough = 1;
inline constexpr std::uint8_t kCtsModeMmu = 2;
inline constexpr std::uint8_t kCtsTagsPipt = 1;
inline constexpr std::uint8_t kCtsReplacementLru = 6;
inline constexpr std::uint8_t kCtsAllocationReadAlloc = 0;
inline constexpr std::uint8_t kCtsAllocationWriteAlloc = 1;

// L1 and TLB architectures.
inline constexpr std::uint8_t kCtsArchUnified = 0;
inline constexpr std::uint8_t kCtsArchHarvard = 1;
inline constexpr std::uint8_t kCtsArchUnifiedSplit = 2;

// The descriptor of IC, DC, L2 and L3.  The fields after setMask serve only
// the copy in a model block (the access model); they are 0 here.
struct CtsCacheConfig {
  std::int32_t owner = 0;
  std::uint32_t blockSize = 0;  // derived
  std::uint32_t policy = 0;     // derived, IC and DC
  std::uint32_t sets = 0;       // 0: the cache is absent
  std::uint32_t ways = 0;
  std::uint32_t lineWidth = 0;
  std::uint8_t mode = 0;          // 0 CopyBack, 1 WriteThrough, 2 MMU
  std::uint8_t mmuModes = 0;      // derived, IC and DC: bit 0 this cache, 1 L2, 2 L3 in mode MMU
  std::uint8_t tags = 0;          // 0 VIVT, 1 PIPT, 2 VIPT, 3 AVIVT
  std::uint8_t replacement = 0;   // 0 Cyclic ... 6 LRU, 7 MMU
  std::uint8_t allocation = 0;    // 0 ReadAlloc, 1 WriteAlloc
  std::uint8_t hasNextLevel = 0;  // derived
  std::uint8_t level = 0;         // derived: 0 IC and DC, 1 L2, 2 L3
  std::uint8_t unitBit = 0;       // IC 1, DC 2, L2 4, L3 8
  std::uint8_t lfsr = 0;
  std::uint32_t lineMask = 0;       // derived
  std::uint32_t reserved = 0;       // derived
  std::uint32_t lineWidthCopy = 0;  // derived
  std::uint32_t lineShift = 0;      // derived
  std::uint32_t setMask = 0;        // derived
  // In a model block only: the table area (CTS_SetUpModelBlock).
  std::uint32_t* tagWords = nullptr;
  std::uint8_t* lineStates = nullptr;
  std::uint32_t* lruStamps = nullptr;
  std::uint16_t* setWords = nullptr;
  std::uint32_t* policyRecord = nullptr;
  std::uint32_t lastSet = 0;
  std::uint32_t fillBitmap = 0;
  // hits, misses, unknown, victims, copybacks, writethrus, nawrites, reads,
  // writes, flushes, trashes
  std::array<std::uint32_t, kCtsCacheCounterCount> counters{};
  std::uint32_t lastPolicy = 0;
};

// The descriptor of ITLB, DTLB, TLB0 and TLB1.
struct CtsTlbConfig {
  std::int32_t owner = 0;
  std::uint32_t blockSize = 0;  // derived: entries * 16 + 96
  std::uint32_t sets = 0;       // only TLB0 and TLB1 can be set
  std::uint32_t ways = 0;
  std::uint32_t entries = 0;       // derived
  std::uint8_t replacement = 0;    // 0 NONE, 1 Cyclic, 2 Random, 3 LRU, 4 MMU
  std::uint8_t hasNextLevel = 0;   // derived
  std::array<std::int32_t, 5> work{};
  std::array<std::int32_t, 2> work2{};
};

// The descriptor of BTAC, STATIC and RSTACK.  No command sets them: they
// stay without entries.
struct CtsBpuConfig {
  std::int32_t owner = 0;
  std::uint32_t blockSize = 0;  // derived: entries * 12 + 64
  std::uint32_t extra = 0;
  std::uint32_t sets = 0;
  std::uint32_t ways = 0;
  std::uint32_t entries = 0;  // derived
};

// One bus slot (BUS0 to BUS3).
struct CtsBusConfig {
  std::uint32_t start = 0;
  std::uint32_t end = 0xFFFFFFFFu;
  std::uint32_t reserved = 0;
  std::uint32_t sides = 1;  // 1 instruction, 2 data, 15 both
  std::uint32_t width = 0;  // 4 or 8 bytes; 0: the bus is not defined
  std::uint64_t clock = 0;  // Hz, 0: not given
  // unknown, read, readseq, readline, write, writeseq, writeline, writehalf
  std::array<std::uint32_t, kCtsBusTransferKinds> cycles{1, 1, 1, 1, 1, 1, 1, 1};
};

// The whole model configuration with its derived flags.
struct CtsCacheModel {
  std::array<CtsCacheConfig, kCtsCaches> caches{};  // IC, DC, L2, L3
  std::array<CtsTlbConfig, kCtsTlbs> tlbs{};        // ITLB, DTLB, TLB0, TLB1
  std::array<CtsBpuConfig, kCtsBpus> bpus{};        // BTAC, STATIC, RSTACK
  std::array<CtsBusConfig, kCtsBuses> buses{};
  std::uint8_t busCount = 0;
  std::uint8_t cycleMode = 0;  // 0 Core ... 6 Special
  std::uint8_t l1Architecture = kCtsArchHarvard;
  std::uint8_t tlbArchitecture = kCtsArchHarvard;
  std::uint8_t mmuArchitecture = 0;  // 0 NONE, 1 NIOS2E, 2 NIOS2S, 3 NIOS2F
  std::uint8_t sort = 0;             // 0 OFF, 1 Address, 2 Victims; kept by RESet
  // Derived by CTS_RecomputeModel.
  std::uint8_t cycleBase = 0;
  bool cycleHom = false;
  bool cycleSpecial = false;
  bool memoryMode = false;
  bool cacheMode = false;
  bool simulate = false;
};
CtsCacheModel& CTS_CacheModel();

// The processor's cache and MMU configuration that RESet takes its defaults
// from.  On the built-in simulator it is the simulated core's (SIM.CACHE:
// the geometry, replacement and tags of its caches, the entries and
// replacement of its translation buffers).  Elsewhere this build has no
// table of processor cache configurations: it answers none (no caches,
// their line width the 16 bytes of CTS.CACHE.Width, no TLBs, MMU
// architecture NONE).
struct CpuCacheConfig {
  struct Cache {
    std::uint32_t sets = 0;
    std::uint32_t ways = 0;
    std::uint32_t lineWidth = 16;
    std::uint8_t replacement = 0;
    std::uint8_t tags = 0;
  };
  Cache instruction, data, second, third;
  std::uint32_t microTlbInstructionEntries = 0;
  std::uint32_t microTlbDataEntries = 0;
  std::uint8_t microTlbReplacement = 0;
  std::uint32_t mainTlbSets[2] = {0, 0};
  std::uint32_t mainTlbWays[2] = {0, 0};
  std::uint8_t mainTlbReplacement[2] = {0, 0};
  std::uint8_t mmuArchitecture = 0;
};
CpuCacheConfig EMU_CpuCacheConfig();

// Recomputes every derived value from the settings.
void CTS_RecomputeModel();
// Defaults from the processor's configuration, then CTS_RecomputeModel.
void CTS_ResetCacheModel();
// The same at a reset of the whole program, when the processor's
// configuration is being reset too: no caches and no TLBs.
void CTS_ResetCacheModelAtStart();
// The descriptor of cache number 0 IC, 1 DC (IC with the L1 architecture
// UnifiedSplit), 2 L2, 3 L3; null for any other number.
CtsCacheConfig* CTS_GetCacheConfig(int cache);
// Enables the unit keywords a command accepts (IC, DC, L2 and L3 always;
// STALLS; TLB choice 1 all four TLBs, 2 TLB0 and TLB1, 0 none; the buses;
// MIPS and the branch-prediction units), sets the current unit to the
// default and parses the optional unit keyword.  Returns the unit.
CtsUnit CTS_SelectUnit(CtsUnit defaultUnit, bool allowStalls, int tlbChoice, bool allowBuses, bool allowBpus);

// The group CTS.CACHE and its keyword tables (the CTS mode table is read by
// CTS.Mode).
extern CommandEntry CTS_CacheTable[];
extern CommandEntry CTS_ModeTable[];
int CTS_CmdCache(std::uintptr_t value);
int CTS_CmdCacheParameter(std::uintptr_t value);
int CTS_CmdCacheSort(std::uintptr_t value);
int CTS_CmdL1Architecture(std::uintptr_t value);
int CTS_CmdTlbArchitecture(std::uintptr_t value);
int CTS_CmdMmuArchitecture(std::uintptr_t value);
int CTS_CmdCycles(std::uintptr_t value);
int CTS_CmdDefineBus(std::uintptr_t value);
int CTS_CmdCacheReset(std::uintptr_t value);
