// Context tracking: the cache access model (see trace/cts/ctscachemodel.h).
#include "trace/cts/ctscachemodel.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/host/state.h"
#include "cpu/niossim.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctsservice.h"

// Simulates set-associative caches, TLBs and branch prediction tables for traced memory accesses,
// keeping line states and event counts rather than the cached data. A first-level write, read or
// fetch looks up its line, counts the result, picks a victim if needed and then walks the lower
// levels. The tables live in model blocks of the current context and may hold entries of unknown
// content, so a lookup ends in a hit, a miss or "unknown". For each instruction CTS_CacheFetchStep
// has to run before CTS_Prefetch, because it compares with the address stored by the previous
// prefetch, and CTS_ClassifyStep leaves the flags that the next fetch step consumes. The
// maintenance functions change the same blocks and do nothing while the cache model is off.
static_assert(sizeof(CtsCacheConfig) + sizeof(CtsPolicyRecord) <= kCtsCacheBlockHead,
              "the descriptor and the policy record lie before the tag words");
// Pins the record's size, because it is reached by a cast into the raw bytes of the cache block
// and not through a typed member.
static_assert(sizeof(CtsPolicyRecord) == 24);

namespace {

// Process-wide state beside the per-context blocks: the result of the last fetch, the export
// callback and a throwaway counter entry.
struct ModelGlobals {
  int lastFetch = 0;
  CtsCacheExportSink sink = nullptr;
  CtsCounterEntry scratch;  // the counts of accesses without a counter block
};
ModelGlobals g_model;
// Clears the fetch result and the scratch counts but carries the sink over, so an installed export
// callback survives a reset.
void ModelReset() {
  const CtsCacheExportSink sink = g_model.sink;
  g_model = ModelGlobals{};
  g_model.sink = sink;
}
KvnResetRegistration g_modelReset(ModelReset);

using Counter = CtsCacheCounter;


std::uint32_t& Count(CtsCacheConfig& b, Counter c) { return CTS_Count(b, c); }

// The sum is taken in 64 bits so that a pointer plus one cannot overflow before the modulo. The
// number of ways must not be zero.
std::uint32_t Wrap(std::uint64_t way, std::uint32_t ways) { return static_cast<std::uint32_t>(way % ways); }

// The bit of an address is its byte offset in the line modulo 32. With a line mask of 0x1F,
// address 0x104 has bit 4; in a 64-byte line, offsets 4 and 36 share that bit.
std::uint32_t FillBit(const CtsCacheConfig& b, std::uint32_t address) { return (address & b.lineMask) % 32; }
// A set bit means that this offset has not been accessed since the fill. CTS_ChooseVictim sets the
// whole bitmap, so the access that caused the fill has to clear its own bit afterwards.
void ClearFillBit(CtsCacheConfig& b, std::uint32_t address) { b.fillBitmap &= ~(1u << FillBit(b, address)); }

// A hit, or by the HOM rule a miss on the line still being filled.
void CountHit(CtsCacheConfig& b, std::uint32_t set, std::uint32_t address, CtsCounterEntry* entry, bool clearBit) {
  // The miss rule needs three things: cycleHom is on, the set is still the one filled last, and
  // the offset's bit is still set. After a fill caused by offset 0, a first access to offset 4
  // counts as a miss and clears bit 4, and a second one counts as a hit. CTS_LookupLine ends the
  // rule by resetting lastSet as soon as another set is looked up.
  const CtsCacheModel& m = CTS_CacheModel();
  const std::uint32_t bit = 1u << FillBit(b, address);
  if (m.cycleHom && static_cast<std::int32_t>(b.lastSet) == static_cast<std::int32_t>(set) && (b.fillBitmap & bit)) {
    if (clearBit) b.fillBitmap &= ~bit;
    ++Count(b, Counter::Misses);
    if (entry) ++entry->misses;
    return;
  }
  ++Count(b, Counter::Hits);
  if (entry) ++entry->hits;
}

// A transfer of the first level (or of an access without first-level
// block: data side, level 0) on every bus that carries it.
void BusTransfer(const CtsCacheConfig* b, std::uint32_t address, CtsBusKind kind, std::uint32_t bytes) {
  // Blocks of the lower levels are ignored here, so callers such as CTS_WriteBackLine can pass a
  // block of any level.
  if (b && b->level != 0) return;
  const CtsCacheModel& m = CTS_CacheModel();
  const std::uint32_t side = b ? b->unitBit : 2u;
  const std::uint32_t level = b ? b->level : 0u;
  CtsBusStatistics& s = CTS_CurrentContext().statistics;
  const auto k = static_cast<std::size_t>(kind);
  for (std::size_t i = 0; i < m.busCount && i < kCtsBuses; ++i) {
    const CtsBusConfig& bus = m.buses[i];
    // The unit bit is tested against the bus's side mask, so one bus can serve both sides. A width
    // of zero disables the entry.
    if (!(bus.sides & side) || bus.reserved != level || bus.width == 0) continue;
    // Both ends of the range are inclusive. Buses may overlap, and the transfer is then counted on
    // each one that matches.
    if (address < bus.start || address > bus.end) continue;
    ++s.transfers[i][k];
    // The cost is per transfer of this kind and does not depend on the number of bytes.
    s.clocks[i] += bus.cycles[k];
    s.bytes[i] += bytes;
    if (CTS_Engine().exportSelection & kCtsExportBus) CTS_ExportBusCycle(kind, static_cast<std::int32_t>(i), address, bytes);
  }
}

// A line fill or bus write of the first level for the cycle model.
void CountAccess(const CtsCacheConfig& b) {
  if (b.level == 0) ++CTS_CacheAccessCounter();
}

// The counter entry of an address's granule in a slot; the scratch entry
// while preparing.
CtsCounterEntry* CounterEntry(std::uint32_t address, int slot, std::uint32_t size) {
  // The scratch entry is cleared and handed out so that callers can increment without a null test.
  // Its counts are lost, and the next such call reuses the same entry.
  if (CTS_ContextNumber < -1) {
    g_model.scratch = CtsCounterEntry{};
    return &g_model.scratch;
  }
  CtsPage* page = CTS_GetPage(address, address, true);
  if (!page) {
    g_model.scratch = CtsCounterEntry{};
    return &g_model.scratch;
  }
  // An address that is not aligned to the page's granule forces a finer one: one byte for an odd
  // address, two bytes for an even one. This must come before the index is computed, since the
  // index uses granuleShift.
  if (address & page->granuleMask) CTS_SetGranularity(page, (address & 1) ? 1u : 2u);
  if (!page->counters[static_cast<std::size_t>(slot)]) {
    // The first access in a slot sets the granule from its size. It has to happen before the block
    // is allocated, because CTS_NewCounterBlock takes the shift as it stands then.
    if (size == 1 || size == 2) CTS_SetGranularity(page, size);
    page->counters[static_cast<std::size_t>(slot)] = CTS_NewCounterBlock(page->granuleShift);
  }
  CtsCounterBlock* block = page->counters[static_cast<std::size_t>(slot)];
  // The page offset divided by the granule selects the entry. With a granule shift of 2, offset
  // 0x44 gives entry 17. The mask keeps the index between 0 and 31.
  return &block->entries[((address & (kCtsPageBytes - 1)) >> page->granuleShift) & 31];
}

bool LockedBy(const CtsCacheConfig& b, std::uint32_t line, std::uint8_t lockMask) {
  return (b.lineStates[line] & lockMask) != 0;
}

// From way w on (not below the first way), the first way not locked by the
// mask, wrapping; -1 when every way is.
int SkipLocked(const CtsCacheConfig& b, std::uint32_t base, std::uint32_t w, std::uint32_t firstWay,
               std::uint8_t lockMask) {
  // The search wraps to firstWay and not to 0, so ways below it are never returned. With 4 ways,
  // firstWay 1 and a start at 3, the order is 3, 1, 2. The loop makes as many steps as there are
  // ways, enough to test each candidate whatever the start. A firstWay outside the set counts as
  // 0.
  const std::uint32_t ways = b.ways;
  if (firstWay >= ways) firstWay = 0;
  w = std::max(w, firstWay);
  if (w >= ways) w = firstWay;
  for (std::uint32_t step = 0; step < ways; ++step) {
    if (!LockedBy(b, base + w, lockMask)) return static_cast<int>(w);
    w = w + 1 >= ways ? firstWay : w + 1;
  }
  return -1;
}

// Level 0 leads to L2 and any other level to L3, so the L3 block must have hasNextLevel clear for
// the walk in LowerLevels to end.
CtsCacheConfig* NextLevel(const CtsCacheConfig& b) {
  if (!b.hasNextLevel) return nullptr;
  return CTS_WritableCacheBlock(b.level == 0 ? CtsModelUnit::L2 : CtsModelUnit::L3);
}

// The policy bits of a level (bit 0 used, 1 write-through, 2 read-allocate).
std::uint32_t LevelPolicy(std::uint32_t policy, std::uint32_t level) { return (policy >> (8 * level)) & 0xFF; }

enum class Access { Write, Read, Fetch };

// The second and third level of an access.
void LowerLevels(const CtsCacheConfig& first, std::uint32_t policy, std::uint32_t address, Access kind) {
  // Fetches respect the code lock and data accesses the data lock, so a way locked for one kind
  // can still be replaced by the other.
  const std::uint8_t lockMask = kind == Access::Fetch ? kCtsLineCodeLock : kCtsLineDataLock;
  // A hit ends the walk, because nothing further down is needed. After a miss or an unknown result
  // it goes on, since the line has to come from the next level.
  for (CtsCacheConfig* b = NextLevel(first); b; b = NextLevel(*b)) {
    const std::uint32_t bits = LevelPolicy(policy, b->level);
    // A level that is unused or has no line table only counts the access, and the walk ends there
    // even if a further level exists.
    if (!(bits & 1) || !CTS_HasLines(*b)) {
      ++Count(*b, kind == Access::Write ? Counter::Writes : Counter::Reads);
      return;
    }
    // First-level data and instruction accesses have their own slots. A lower level selects its
    // slot by its level number.
    CtsCounterEntry* entry = CounterEntry(address, 1 + b->level, 4);
    std::uint32_t set = 0;
    const int way = CTS_LookupLine(*b, address, &set);
    const bool readAllocate = (bits & 4) != 0;
    const bool writeThrough = (bits & 2) != 0;
    CtsCounterEntry* victimEntry = nullptr;
    if (way >= 0) {
      CountHit(*b, set, address, entry, true);
      if (kind == Access::Write) {
        // Write-through counts the write at this level and leaves the line unmodified. Otherwise
        // the line turns dirty and the write is counted later as a copyback.
        if (writeThrough)
          ++Count(*b, Counter::Writethrus);
        else
          b->lineStates[set * b->ways + static_cast<std::uint32_t>(way)] |= kCtsLineDirty;
      }
      return;
    }
    if (way == kCtsLineMiss) {
      // A level that allocates on reads only passes the write down without touching its lines, so
      // it is counted as Nawrites and not as a miss.
      if (kind == Access::Write && readAllocate) {
        ++Count(*b, Counter::Nawrites);
        continue;
      }
      ++Count(*b, Counter::Misses);
      ++entry->misses;
      // The entry is handed to CTS_ChooseVictim only after a definite miss. With a null entry the
      // replacement skips the victim count and the writeback, as is done when the state of the set
      // was not known.
      victimEntry = entry;
    } else {
      ++Count(*b, Counter::Unknown);
      if (kind == Access::Write && readAllocate) continue;
    }
    const int v = CTS_ChooseVictim(*b, set, CTS_LineTag(*b, address), victimEntry, lockMask);
    ClearFillBit(*b, address);
    // The dirty bit must be set after CTS_ChooseVictim, which overwrites the whole line state with
    // kCtsLineFilled. A negative v means that no way could take the line.
    if (kind == Access::Write && v >= 0) {
      if (writeThrough)
        ++Count(*b, Counter::Writethrus);
      else
        b->lineStates[set * b->ways + static_cast<std::uint32_t>(v)] |= kCtsLineDirty;
    }
  }
}

CtsContext* Current() { return &CTS_CurrentContext(); }

}  // namespace

CtsPolicyRecord& CTS_PolicyRecord(CtsCacheConfig& block) {
  return *reinterpret_cast<CtsPolicyRecord*>(block.policyRecord);
}
int& CTS_LastFetchResult() { return g_model.lastFetch; }
CtsCacheExportSink& CTS_CacheExportSink() { return g_model.sink; }
// The counter is a slot of the current context's model interface, so it follows a change of
// context.
std::uint32_t& CTS_CacheAccessCounter() { return Current()->modelInterface.execution[0]; }

// Returns the way of the matching line, kCtsLineMiss, or kCtsLineUnknown when nothing matches but
// some way has unknown content. A hit also renews the LRU stamp, and any lookup can reset lastSet,
// so lookups made for maintenance influence later replacement and hit counting too.
int CTS_LookupLine(CtsCacheConfig& b, std::uint32_t address, std::uint32_t* set) {
  const std::uint32_t s = CTS_LineSet(b, address);
  const std::uint32_t tag = CTS_LineTag(b, address);
  *set = s;
  // Looking at a different set ends the fill that CountHit tracks. The value -1 matches no set.
  if (static_cast<std::int32_t>(b.lastSet) != static_cast<std::int32_t>(s)) b.lastSet = static_cast<std::uint32_t>(-1);
  const std::uint32_t base = s * b.ways;
  bool unknown = false;
  for (std::uint32_t w = 0; w < b.ways; ++w) {
    const std::uint8_t state = b.lineStates[base + w];
    // The address might be in this way, so the result can no longer be a definite miss. The search
    // goes on because a later way can still prove a hit.
    if (!(state & kCtsLineKnown)) {
      unknown = true;
      continue;
    }
    if ((state & kCtsLineValid) && b.tagWords[base + w] == tag) {
      // Stamps come from one clock per block, so a smaller stamp means an older use.
      if (b.lruStamps) b.lruStamps[base + w] = CTS_PolicyRecord(b).lruClock++;
      return static_cast<int>(w);
    }
  }
  return unknown ? kCtsLineUnknown : kCtsLineMiss;
}

// Selects a way by the block's replacement policy, advances the pointers, accounts for the line
// replaced and installs the new tag. Returns the way, or -1 if there are no lines, the policy has
// no model or the ways are locked; no line is changed then. The caller clears the fill bit and
// sets the dirty bit afterwards.
int CTS_ChooseVictim(CtsCacheConfig& b, std::uint32_t set, std::uint32_t tag, CtsCounterEntry* entry,
                     std::uint8_t lockMask) {
  if (!CTS_HasLines(b)) return -1;
  CtsPolicyRecord& r = CTS_PolicyRecord(b);
  const std::uint32_t ways = b.ways;
  const std::uint32_t base = set * ways;
  int firstFree = -1;
  for (std::uint32_t w = 0; w < ways; ++w) {
    const std::uint8_t state = b.lineStates[base + w];
    // An unknown way counts as free as well as an invalid one, so the Free policies fill these
    // first.
    if (!(state & lockMask) && (!(state & kCtsLineKnown) || !(state & kCtsLineValid))) {
      firstFree = static_cast<int>(w);
      break;
    }
  }
  const std::uint32_t p = b.setWords[set];
  const std::uint32_t g = r.globalPointer;
  std::uint32_t v = 0;
  std::uint32_t n = 0;
  // In each case v is the way wanted now and n the pointer for the next replacement. Locked ways
  // are skipped later for both.
  switch (static_cast<CtsReplacement>(b.replacement)) {
    case CtsReplacement::Cyclic:
      v = p;
      // With 4 ways and a set pointer of 3, way 3 is replaced and the pointer returns to 0.
      n = Wrap(std::uint64_t{p} + 1, ways);
      break;
    case CtsReplacement::FreeCyclic:
      v = firstFree >= 0 ? static_cast<std::uint32_t>(firstFree) : p;
      // The set pointer advances even if a free way was used. The pseudo-cyclic variant below
      // leaves its pointer alone in that case.
      n = Wrap(std::uint64_t{p} + 1, ways);
      break;
    case CtsReplacement::PseudoCyclic:
      // The pointer is shared by the sets of the block: a replacement in one set moves the
      // position for the others.
      v = g;
      n = Wrap(std::uint64_t{g} + 1, ways);
      break;
    case CtsReplacement::FreePseudoCyclic:
    case CtsReplacement::FreePseudoCyclic2:
      v = firstFree >= 0 ? static_cast<std::uint32_t>(firstFree) : g;
      n = firstFree >= 0 ? g : Wrap(std::uint64_t{g} + 1, ways);
      break;
    case CtsReplacement::Random:
      v = p;
      // The random number chooses the way of the next replacement; the current one uses the number
      // drawn last time.
      n = Wrap(CTS_NextRandom(r.random), ways);
      break;
    case CtsReplacement::FreeRandom:
      v = firstFree >= 0 ? static_cast<std::uint32_t>(firstFree) : p;
      n = Wrap(CTS_NextRandom(r.random), ways);
      break;
    case CtsReplacement::Lru: {
      int chosen = -1;
      // An invalid way is preferred to any stamp, whatever its lock bits. If it is locked,
      // SkipLocked moves on from it.
      for (std::uint32_t w = 0; w < ways && chosen < 0; ++w)
        if (!(b.lineStates[base + w] & kCtsLineValid)) chosen = static_cast<int>(w);
      if (chosen < 0) {
        for (std::uint32_t w = 0; w < ways; ++w) {
          // Locked ways are left out of the comparison, as otherwise the oldest line could be one
          // that cannot be replaced. On equal stamps the lower way wins.
          if (LockedBy(b, base + w, lockMask)) continue;
          if (chosen < 0 || b.lruStamps[base + w] < b.lruStamps[base + static_cast<std::uint32_t>(chosen)])
            chosen = static_cast<int>(w);
        }
      }
      if (chosen < 0) return -1;
      v = n = static_cast<std::uint32_t>(chosen);
      break;
    }
    case CtsReplacement::Lfsr: {
      const std::int32_t s = r.lfsr;
      // The step is 1 plus bits 1 and 2 of the register. With register 6, pointer 1 and 4 ways,
      // the step is 4 and the pointer becomes (3 + 1 + 1) % 4 = 1.
      v = p;
      n = Wrap(static_cast<std::uint64_t>((s >> 1) & 3) + p + 1, ways);
      // Shifts the register left with bit 0 inverted and feeds in the XNOR of bits 1 and 2.
      // Register 6 becomes 14 with a new low bit of 1, that is 15. The shift is done unsigned so
      // that a high bit cannot overflow a signed value.
      r.lfsr = static_cast<std::int32_t>(static_cast<std::uint32_t>(s ^ 1) << 1) | (~((s >> 2) ^ (s >> 1)) & 1);
      break;
    }
    case CtsReplacement::Mmu:
    default:
      return -1;
  }
  // Tested before any pointer is stored, so a fully locked set leaves both pointers as they were.
  // The search for the victim uses the same limits and therefore fails in the same cases.
  const int next = SkipLocked(b, base, n, r.firstWay, lockMask);
  if (next < 0) return -1;
  // Both pointers are stored under every policy, so the block-wide and the per-set position stay
  // usable whichever of them the policy reads.
  r.globalPointer = static_cast<std::uint32_t>(next);
  b.setWords[set] = static_cast<std::uint16_t>(next);
  const int victim = SkipLocked(b, base, v, r.firstWay, lockMask);
  if (victim < 0) return -1;
  const std::uint32_t line = base + static_cast<std::uint32_t>(victim);
  // The new line counts as just used. Without this it would keep the stamp of its predecessor and
  // be replaced again at once.
  if (b.lruStamps && static_cast<CtsReplacement>(b.replacement) == CtsReplacement::Lru)
    b.lruStamps[line] = r.lruClock++;
  // The old line must be accounted for before its tag and state are overwritten below. The state
  // is copied first because CTS_WriteBackLine changes it, while the victim test refers to the line
  // as it was.
  if (entry) {
    const std::uint8_t state = b.lineStates[line];
    if (state & kCtsLineDirtyBits) {
      // The valid known line with the victim's tag (the victim itself).
      std::uint32_t holder = static_cast<std::uint32_t>(victim);
      for (std::uint32_t w = 0; w < ways; ++w)
        if ((b.lineStates[base + w] & kCtsLineFilled) == kCtsLineFilled && b.tagWords[base + w] == b.tagWords[line]) {
          holder = w;
          break;
        }
      if (b.lruStamps) b.lruStamps[base + holder] = r.lruClock++;
      CTS_WriteBackLine(b, set, holder);
    }
    if ((state & kCtsLineFilled) == kCtsLineFilled) {
      ++Count(b, Counter::Victims);
      ++entry->victims;
    }
  }
  // The plain assignment drops the dirty and lock bits of the old line. The full bitmap and
  // lastSet start the tracking of the new fill for CountHit.
  b.tagWords[line] = tag;
  b.lineStates[line] = kCtsLineFilled;
  b.fillBitmap = ~0u;
  b.lastSet = set;
  return victim;
}

// Counts the copybacks of a dirty line and marks it unmodified; a line without dirty bits is left
// alone. The set and way are not checked, so callers must pass indices inside the table.
void CTS_WriteBackLine(CtsCacheConfig& b, std::uint32_t set, std::uint32_t way) {
  std::uint8_t& state = b.lineStates[set * b.ways + way];
  if (!(state & kCtsLineDirtyBits)) return;
  // One copyback is counted for each dirty bit, so a line with two of them counts twice unless the
  // cycle settings below reduce it to one.
  std::uint32_t c = static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(state & kCtsLineDirtyBits)));
  // The tag word serves as the address of the line when the bus ranges are compared. The bus sees
  // one line transfer, however many dirty bits there are.
  BusTransfer(&b, b.tagWords[set * b.ways + way], CtsBusKind::WriteLine, b.lineWidth);
  const CtsCacheModel& m = CTS_CacheModel();
  if (c >= 2 && m.cycleBase == 2 && !m.cycleSpecial) c = 1;
  Count(b, Counter::Copybacks) += c;
  // Clears bits 1 to 4 and keeps the others, so the line stays in place after the writeback.
  state &= 0xE1;
}

CtsCacheConfig& CTS_FirstLevelInstructionBlock() { return *CTS_WritableCacheBlock(CtsModelUnit::IC); }
// Unless the first level is split, data accesses share the instruction block and so compete with
// fetches for the same lines.
CtsCacheConfig& CTS_FirstLevelDataBlock() {
  const std::uint8_t arch = CTS_CacheModel().l1Architecture;
  if (arch == kCtsArchHarvard || arch == kCtsArchUnifiedSplit) return *CTS_GetDataCacheBlock();
  return CTS_FirstLevelInstructionBlock();
}

// Write hook used with the cache model on. The memory check runs first and for any size; only
// sizes of 1 to 8 bytes go on to the TLBs and caches.
void CTS_CachedWrite(std::uint32_t address, std::uint32_t size, std::uint32_t value, std::int32_t access,
                     std::uint32_t defined) {
  CTS_WriteCheck(address, size, value, access, defined);
  if (size < 1 || size > 8) return;
  CTS_TranslateAccess(false, address, access);
  CtsCacheConfig& b = CTS_FirstLevelDataBlock();
  if (!CTS_HasLines(b)) {
    ++Count(b, Counter::Writes);
    BusTransfer(nullptr, address, CtsBusKind::Write, size);
    return;
  }
  CTS_ExportCacheOp(kCtsExportCacheWrite, &b, address, size);
  b.lastPolicy = b.policy;
  // Any access value but -1 leaves the effect on the cache open, so one unknown access is counted
  // and the line table stays as it is.
  if (access != -1) {
    ++Count(b, Counter::Unknown);
    BusTransfer(&b, address, CtsBusKind::Unknown, size);
    return;
  }
  CtsCounterEntry* entry = CounterEntry(address, kCtsSlotData, size);
  const std::uint32_t bits = LevelPolicy(b.policy, 0);
  const bool writeThrough = (bits & 2) != 0;
  const bool readAllocate = (bits & 4) != 0;
  std::uint32_t set = 0;
  const int way = CTS_LookupLine(b, address, &set);
  // Shared by the hit and the allocating path: one write-through is counted together with its bus
  // write and its access for the cycle model.
  auto writeThru = [&] {
    ++Count(b, Counter::Writethrus);
    BusTransfer(&b, address, CtsBusKind::Write, size);
    CountAccess(b);
  };
  if (way >= 0) {
    CountHit(b, set, address, entry, true);
    if (writeThrough)
      writeThru();
    else
      b.lineStates[set * b.ways + static_cast<std::uint32_t>(way)] |= kCtsLineDirty;
    return;
  }
  CtsCounterEntry* victimEntry = nullptr;
  if (way == kCtsLineUnknown) {
    ++Count(b, Counter::Unknown);
    BusTransfer(&b, address, CtsBusKind::Unknown, size);
    if (readAllocate) {
      LowerLevels(b, b.policy, address, Access::Write);
      return;
    }
  } else {
    // With read-allocate the missed write goes past this level: it is a bus write of the given
    // size, and no line is filled or replaced.
    if (readAllocate) {
      ++Count(b, Counter::Nawrites);
      BusTransfer(&b, address, CtsBusKind::Write, size);
      CountAccess(b);
      LowerLevels(b, b.policy, address, Access::Write);
      return;
    }
    ++Count(b, Counter::Misses);
    ++entry->misses;
    victimEntry = entry;
  }
  const int v = CTS_ChooseVictim(b, set, CTS_LineTag(b, address), victimEntry, kCtsLineDataLock);
  ClearFillBit(b, address);
  // An allocating write first reads the whole line, so the transfer has the line width and not the
  // size of the write.
  BusTransfer(&b, address, CtsBusKind::ReadLine, b.lineWidth);
  CountAccess(b);
  if (writeThrough)
    writeThru();
  else if (v >= 0)
    b.lineStates[set * b.ways + static_cast<std::uint32_t>(v)] |= kCtsLineDirty;
  // The lower levels see the access after this level has been settled. A hit has returned before
  // this point, so it does not reach them.
  LowerLevels(b, b.policy, address, Access::Write);
}

// Models a data read in the given block. The value pointer has no name because the model tracks
// lines and not contents.
void CTS_CachedRead(CtsCacheConfig& b, std::uint32_t address, std::uint32_t size, std::uint32_t*, std::int32_t access) {
  CTS_ExportCacheOp(kCtsExportCacheRead, &b, address, size);
  b.lastPolicy = b.policy;
  if (!CTS_HasLines(b)) {
    ++Count(b, Counter::Reads);
    BusTransfer(nullptr, address, CtsBusKind::Read, size);
    return;
  }
  if (access != -1) {
    ++Count(b, Counter::Unknown);
    BusTransfer(&b, address, CtsBusKind::Unknown, size);
    return;
  }
  CtsCounterEntry* entry = CounterEntry(address, kCtsSlotData, size);
  std::uint32_t set = 0;
  const int way = CTS_LookupLine(b, address, &set);
  if (way >= 0) {
    CountHit(b, set, address, entry, true);
    return;
  }
  // A definite miss is charged to the address and its victim is accounted for. An unknown result
  // passes a null entry, yet still installs the line, so the next access to it can be a definite
  // hit.
  if (way == kCtsLineMiss) {
    ++Count(b, Counter::Misses);
    ++entry->misses;
    CTS_ChooseVictim(b, set, CTS_LineTag(b, address), entry, kCtsLineDataLock);
    BusTransfer(&b, address, CtsBusKind::ReadLine, b.lineWidth);
    CountAccess(b);
  } else {
    ++Count(b, Counter::Unknown);
    CTS_ChooseVictim(b, set, CTS_LineTag(b, address), nullptr, kCtsLineDataLock);
    BusTransfer(&b, address, CtsBusKind::Unknown, size);
  }
  ClearFillBit(b, address);
  LowerLevels(b, b.policy, address, Access::Read);
}

// Models one fetch and returns the block's policy word. The result is left in lastFetch, which
// keeps its older value when the block has no lines.
std::uint32_t CTS_InstructionFetch(CtsCacheConfig& b, std::uint32_t address, std::uint32_t size, std::uint32_t flags) {
  if (!CTS_HasLines(b)) {
    ++Count(b, Counter::Reads);
    // The bus record of the read is written with its transfer.
    BusTransfer(nullptr, address, CtsBusKind::Read, size);
    return b.policy;
  }
  // A sequential fetch inside a line is not counted with NonSequential
  // cycles: it changes the model, not the counts.
  const bool counted =
      !((flags & kCtsFetchSequential) && (address & b.lineMask) != 0 && CTS_CacheModel().cycleBase > 1);
  CTS_ExportCacheOp(kCtsExportCacheFetch, &b, address, size);
  // An uncounted fetch increments the scratch entry, so the counters of the address stay untouched
  // without a test at each increment.
  CtsCounterEntry* entry = counted ? CounterEntry(address, kCtsSlotInstruction, size) : &g_model.scratch;
  // The full copy lets the code below run as for a counted fetch and take the counts back at the
  // end.
  const std::array<std::uint32_t, kCtsCacheCounterCount> before = b.counters;
  std::uint32_t set = 0;
  const int way = CTS_LookupLine(b, address, &set);
  const bool kept = !(flags & kCtsFetchNotKept);
  if (way >= 0) {
    g_model.lastFetch = kCtsFetchHit;
    CountHit(b, set, address, entry, kept);
    if (!counted) b.counters = before;
    return b.policy;
  }
  if (way == kCtsLineMiss) {
    g_model.lastFetch = kCtsFetchMiss;
    // The address is charged with a miss in either case. The block counts a fetch that is not kept
    // as Trashes, and no line is replaced for it.
    ++entry->misses;
    if (kept) {
      ++Count(b, Counter::Misses);
      CTS_ChooseVictim(b, set, CTS_LineTag(b, address), entry, kCtsLineCodeLock);
    } else {
      ++Count(b, Counter::Trashes);
    }
    BusTransfer(&b, address, CtsBusKind::ReadLine, b.lineWidth);
    CountAccess(b);
  } else {
    g_model.lastFetch = kCtsFetchUnknown;
    ++Count(b, Counter::Unknown);
    CTS_ChooseVictim(b, set, CTS_LineTag(b, address), nullptr, kCtsLineCodeLock);
    BusTransfer(&b, address, CtsBusKind::Unknown, size);
  }
  ClearFillBit(b, address);
  if (!counted) {
    // The victim and copyback counts of the change stay.
    for (Counter c : {Counter::Hits, Counter::Misses, Counter::Unknown, Counter::Trashes})
      Count(b, c) = before[static_cast<std::size_t>(c)];
  }
  // The lower levels are walked even for an uncounted fetch, and their counts are not taken back.
  LowerLevels(b, b.policy, address, Access::Fetch);
  return b.policy;
}

// Read hook used with the cache model on. It performs only the translation itself and hands the
// read to CTS_ReadCheckCached; sizes outside 1 to 8 skip the translation.
void CTS_CachedReadHook(std::uint32_t address, std::uint32_t size, std::uint32_t* value, std::int32_t access,
                        std::uint32_t* known) {
  if (size >= 1 && size <= 8) CTS_TranslateAccess(false, address, access);
  CTS_ReadCheckCached(address, size, value, access, known);
}

// Chooses both hooks together, so reads and writes are either modelled or only checked.
void CTS_SelectMemoryHooks(CtsModelInterface& hooks, bool cacheModel) {
  hooks.readMemory = cacheModel ? &CTS_CachedReadHook : &CTS_ReadCheck;
  hooks.writeMemory = cacheModel ? &CTS_CachedWrite : &CTS_WriteCheck;
}

// Runs at the start of an instruction: it settles the branch of the previous one and refills the
// prefetch after a break in the flow. A null code pointer clears the state, so the next
// instruction is treated as the start of a new flow.
void CTS_CacheFetchStep(const AddressValue& address, const std::uint8_t* code) {
  CTS_SnapshotStepCounters();
  CtsContext& c = CTS_CurrentContext();
  CtsFetchState& f = c.fetch;
  if (!code) {
    f.flags = 0;
    f.lastAddress = 0;
    f.count = 0;
    return;
  }
  // The branch of the last instruction is counted when the next one is
  // fetched: taken when the next instruction does not follow it.  The flow
  // is what the target did; the simulator's outcome rests on the model's
  // registers, which may be unknown or not the target's.
  if (f.flags & kCtsClassBranches) {
    // With a last address of 0x100 and a count of 4, an instruction at 0x104 means not taken and
    // one at 0x120 means taken. A count of 0 means that there is no predecessor, which is treated
    // as a break.
    const bool taken = f.count == 0 || address.offset != f.lastAddress + f.count;
    f.flags = (f.flags & ~kCtsClassTaken) | (taken ? kCtsClassTaken : 0u);
  }
  if (f.flags & kCtsClassBranches) ++((f.flags & kCtsClassTaken) ? c.counters.taken : c.counters.nottaken);
  // The core fetches two words after a taken branch or a jump in the
  // addresses; otherwise the word is in the prefetch of the last step.
  if ((f.flags & kCtsClassTaken) || f.count == 0 || address.offset != f.lastAddress + f.count) {
    CtsCacheConfig& ic = CTS_FirstLevelInstructionBlock();
    CTS_TranslateAccess(true, address.offset, -1);
    // The first word is fetched as non-sequential and the second as sequential. CTS_Prefetch then
    // adds the word at +8, so in straight code each step needs only one new word.
    CTS_InstructionFetch(ic, address.offset, 4, 0);
    CTS_TranslateAccess(true, address.offset + 4, -1);
    CTS_InstructionFetch(ic, address.offset + 4, 4, kCtsFetchSequential);
    c.counters.fstalls += 2;
  }
}

// Fetches the word two ahead and records this instruction for the comparison in the next
// CTS_CacheFetchStep. Calling it before that step would overwrite the address still needed there.
void CTS_Prefetch(const AddressValue& address, const std::uint8_t* code) {
  CtsFetchState& f = CTS_CurrentContext().fetch;
  CTS_TranslateAccess(true, address.offset + 8, -1);
  CTS_InstructionFetch(CTS_FirstLevelInstructionBlock(), address.offset + 8, 4, kCtsFetchSequential);
  f.lastAddress = address.offset;
  f.count = 4;
  // A TLB write is decoded here from the register values the model holds at this moment, so they
  // must be those the instruction reads.
  CTS_TlbWriteOfInstruction(code);
}

// Stores the class of the instruction for the next fetch step, and zero for anything but a branch.
// The taken bit is provisional, since CTS_CacheFetchStep replaces it by what the flow shows.
void CTS_ClassifyStep(std::uint32_t instructionFlags, bool taken) {
  std::uint32_t& word = CTS_CurrentContext().fetch.flags;
  word = 0;
  if (instructionFlags & kCtsClassBranches) word = (instructionFlags & 0x4F) | (taken ? kCtsClassTaken : 0u);
}

// Sends a cache record to the sink if the selection asks for it, outside preparation. Operations
// by index pass the set and the way in the address and size fields.
void CTS_ExportCacheOp(std::uint32_t kind, const CtsCacheConfig* block, std::uint32_t address, std::uint32_t size) {
  if (!(CTS_Engine().exportSelection & kCtsExportCache) || CTS_ContextNumber < -1 || !g_model.sink) return;
  const CtsEngine& e = CTS_Engine();
  g_model.sink(CtsCacheExportRecord{false, kind, address, size, block ? block->unitBit : 0u, e.position, e.time});
}

// Does not test the export selection itself; BusTransfer does so before the call.
void CTS_ExportBusCycle(CtsBusKind kind, std::int32_t bus, std::uint32_t address, std::uint32_t bytes) {
  if (CTS_ContextNumber < -1 || !g_model.sink) return;
  const CtsEngine& e = CTS_Engine();
  g_model.sink(CtsCacheExportRecord{true, static_cast<std::uint32_t>(kind), address, bytes,
                                    static_cast<std::uint32_t>(bus), e.position, e.time});
}

// ---- Maintenance --------------------------------------------------------------------------------

namespace {

// The block a maintenance function works on, or null with the model off or without lines. The
// callers' null test thus covers both cases, and they can use the line table freely afterwards.
CtsCacheConfig* MaintainedBlock(int side) {
  if (!CTS_Engine().cacheModel) return nullptr;
  CtsCacheConfig& b = side == kCtsSideData && CTS_CacheModel().l1Architecture != kCtsArchUnified
                          ? *CTS_GetDataCacheBlock()
                          : CTS_FirstLevelInstructionBlock();
  return CTS_HasLines(b) ? &b : nullptr;
}

// Also serves as the range check for indices that come from the target, since a set or way outside
// the table gives null.
std::uint8_t* LineState(CtsCacheConfig& b, std::uint32_t set, std::uint32_t way) {
  if (set >= b.sets || way >= b.ways) return nullptr;
  return &b.lineStates[set * b.ways + way];
}

// Passes the state by reference, so the callback can change the line in place.
template <class Fn>
void ForEachLine(CtsCacheConfig& b, Fn fn) {
  for (std::uint32_t set = 0; set < b.sets; ++set)
    for (std::uint32_t way = 0; way < b.ways; ++way) fn(set, way, b.lineStates[set * b.ways + way]);
}

constexpr std::uint8_t kLocks = kCtsLineDataLock | kCtsLineCodeLock;

}  // namespace

// The operation is exported even if it has no effect on the model, as with an index out of range
// or an access other than -1.
void CTS_FlushLineByIndex(int side, std::uint32_t set, std::uint32_t way, std::int32_t access) {
  CtsCacheConfig* b = MaintainedBlock(side);
  if (!b) return;
  CTS_ExportCacheOp(18, b, set, way);
  if (access == -1 && LineState(*b, set, way)) CTS_WriteBackLine(*b, set, way);
}

void CTS_InvalidateLineByIndex(int side, std::uint32_t set, std::uint32_t way, std::int32_t access) {
  CtsCacheConfig* b = MaintainedBlock(side);
  if (!b) return;
  CTS_ExportCacheOp(2, b, set, way);
  std::uint8_t* state = LineState(*b, set, way);
  if (access != -1 || !state) return;
  // Only a line that is both known and valid counts as flushed. The assignment that follows drops
  // every other bit, so a dirty line is discarded without a copyback and a locked one loses its
  // lock.
  if ((*state & kCtsLineFilled) == kCtsLineFilled) ++Count(*b, Counter::Flushes);
  *state = kCtsLineKnown;
}

void CTS_FlushLineByAddress(int side, std::uint32_t address, std::int32_t access) {
  CtsCacheConfig* b = MaintainedBlock(side);
  if (!b) return;
  CTS_ExportCacheOp(17, b, address, 0);
  if (access != -1) return;
  std::uint32_t set = 0;
  // An unknown result changes nothing: the line may be in one of the unknown ways, but not which
  // one can be told.
  if (const int way = CTS_LookupLine(*b, address, &set); way >= 0)
    CTS_WriteBackLine(*b, set, static_cast<std::uint32_t>(way));
}

void CTS_InvalidateLineByAddress(int side, std::uint32_t address, std::int32_t access) {
  CtsCacheConfig* b = MaintainedBlock(side);
  if (!b) return;
  CTS_ExportCacheOp(1, b, address, 0);
  if (access != -1) return;
  std::uint32_t set = 0;
  if (const int way = CTS_LookupLine(*b, address, &set); way >= 0) {
    b->lineStates[set * b->ways + static_cast<std::uint32_t>(way)] = kCtsLineKnown;
    ++Count(*b, Counter::Flushes);
  }
}

// Sets the lock state of the whole cache from a mask of ways. Mask 0x5 locks ways 0 and 2 in each
// set and unlocks the others.
void CTS_LockWays(int side, std::uint32_t mask, std::int32_t access) {
  CtsCacheConfig* b = MaintainedBlock(side);
  if (!b || access != -1) return;
  ForEachLine(*b, [mask](std::uint32_t, std::uint32_t way, std::uint8_t& state) {
    // The mask has 32 bits, and a shift by 32 or more is undefined, so higher ways are treated as
    // not locked.
    const bool locked = way < 32 && ((mask >> way) & 1);
    state = static_cast<std::uint8_t>(locked ? state | kLocks : state & ~kLocks);
  });
}

void CTS_LockFirstWays(int side, std::uint32_t n, std::int32_t access) {
  CtsCacheConfig* b = MaintainedBlock(side);
  if (!b || access != -1) return;
  // The modulo keeps at least one way open. With 4 ways, n = 3 leaves way 3, while n = 4 gives 0
  // and locks nothing.
  const std::uint32_t first = n % b->ways;
  CtsPolicyRecord& r = CTS_PolicyRecord(*b);
  // The pointers move up with firstWay so that the next replacement starts inside the open ways.
  r.firstWay = r.globalPointer = first;
  for (std::uint32_t set = 0; set < b->sets; ++set) b->setWords[set] = static_cast<std::uint16_t>(first);
  ForEachLine(*b, [first](std::uint32_t, std::uint32_t way, std::uint8_t& state) {
    state = static_cast<std::uint8_t>(way < first ? state | kLocks : state & ~kLocks);
  });
}

void CTS_FlushAll(int side) {
  CtsCacheConfig* b = MaintainedBlock(side);
  if (!b) return;
  CTS_ExportCacheOp(16, b, 0, 0);
  ForEachLine(*b, [b](std::uint32_t set, std::uint32_t way, std::uint8_t&) { CTS_WriteBackLine(*b, set, way); });
}

// Optionally brings the line in and then locks or unlocks it for both code and data. Only this
// level is involved; the lower levels are not walked.
void CTS_TouchLine(int side, std::uint32_t address, int lockKind, bool allocate, bool lock) {
  CtsCacheConfig* b = MaintainedBlock(side);
  if (!b) return;
  if (allocate) {
    std::uint32_t set = 0;
    const int way = CTS_LookupLine(*b, address, &set);
    if (way < 0) {
      ++Count(*b, way == kCtsLineMiss ? Counter::Misses : Counter::Unknown);
      CTS_ChooseVictim(*b, set, CTS_LineTag(*b, address), nullptr,
                       lockKind == 0 ? kCtsLineDataLock : kCtsLineCodeLock);
      BusTransfer(b, address, way == kCtsLineMiss ? CtsBusKind::ReadLine : CtsBusKind::Unknown, b->lineWidth);
    }
  }
  std::uint32_t set = 0;
  // The second lookup finds the line whether it was there already or has just been filled. If no
  // way could take it, the lookup fails and nothing is locked.
  if (const int way = CTS_LookupLine(*b, address, &set); way >= 0) {
    std::uint8_t& state = b->lineStates[set * b->ways + static_cast<std::uint32_t>(way)];
    state = static_cast<std::uint8_t>(lock ? state | kLocks : state & ~kLocks);
  }
}

// Adds locks to one way in each set: bit 0 of the flags for code, bit 1 for data. It never removes
// one, and flags of 0 change nothing.
void CTS_LockWay(int side, std::uint32_t way, std::uint32_t flags) {
  CtsCacheConfig* b = MaintainedBlock(side);
  if (!b || way >= b->ways) return;
  for (std::uint32_t set = 0; set < b->sets; ++set) {
    std::uint8_t& state = b->lineStates[set * b->ways + way];
    if (flags & 1) state |= kCtsLineCodeLock;
    if (flags & 2) state |= kCtsLineDataLock;
  }
}

// Clears the lock bits but leaves firstWay alone, so ways set aside by CTS_LockFirstWays still
// take no new lines.
void CTS_UnlockAll(int side) {
  CtsCacheConfig* b = MaintainedBlock(side);
  if (!b) return;
  ForEachLine(*b, [](std::uint32_t, std::uint32_t, std::uint8_t& state) { state &= static_cast<std::uint8_t>(~kLocks); });
}

void CTS_InvalidateAll(int side) {
  CtsCacheConfig* b = MaintainedBlock(side);
  if (!b) return;
  // Unknown lines become known and invalid as well, so lookups after this give definite misses.
  // Only lines known to be valid count as flushed.
  ForEachLine(*b, [b](std::uint32_t, std::uint32_t, std::uint8_t& state) {
    if ((state & kCtsLineFilled) == kCtsLineFilled) ++Count(*b, Counter::Flushes);
    state = kCtsLineKnown;
  });
  CtsPolicyRecord& r = CTS_PolicyRecord(*b);
  // Replacement restarts at firstWay and not at way 0, which keeps the ways below it reserved.
  for (std::uint32_t set = 0; set < b->sets; ++set) b->setWords[set] = static_cast<std::uint16_t>(r.firstWay);
  r.globalPointer = r.firstWay;
}

// Runs the operation as a read or fetch of size 0, so the usual lookup, counts and line fill
// apply. The local value only satisfies the parameter of CTS_CachedRead.
void CTS_ICacheOp(int side, std::uint32_t address, std::int32_t access) {
  CtsCacheConfig* b = MaintainedBlock(side);
  if (!b) return;
  if (access != -1) {
    ++Count(CTS_FirstLevelInstructionBlock(), Counter::Unknown);
    return;
  }
  std::uint32_t value = 0;
  if (side == kCtsSideData)
    CTS_CachedRead(*b, address, 0, &value, -1);
  else
    CTS_InstructionFetch(*b, address, 0, 0);
}

// ---- TLBs ---------------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kTlbCountersBytes = 5 * sizeof(std::uint32_t);
// The policy state follows the descriptor and its five counters, rounded up to a multiple of 8 for
// alignment; an end at 84 would put it at 88.
constexpr std::size_t kTlbPolicyOffset = (sizeof(CtsTlbConfig) + kTlbCountersBytes + 7) & ~std::size_t{7};
static_assert(kTlbPolicyOffset + sizeof(CtsTlbPolicy) <= kCtsTlbBlockHead,
              "the TLB descriptor, counters and replacement state lie before the entries");
constexpr std::size_t kBpuInvalidationsOffset = sizeof(CtsBpuConfig) + 4 * sizeof(std::uint32_t);
static_assert(kBpuInvalidationsOffset + sizeof(std::uint32_t) <= kCtsBpuBlockHead);

constexpr CtsModelUnit kTlbUnits[] = {CtsModelUnit::ITLB, CtsModelUnit::DTLB, CtsModelUnit::TLB0, CtsModelUnit::TLB1};

// tlbmisc and pteaddr fields.
constexpr std::uint32_t kMiscPidShift = 4;
constexpr std::uint32_t kMiscWe = 1u << 18;
constexpr std::uint32_t kMiscWayShift = 20;
constexpr std::uint32_t kMiscWayMask = 0xFu << kMiscWayShift;
constexpr std::uint32_t kPteVpnMask = 0xFFFFFu << 2;
constexpr std::uint32_t kTlbaccGlobal = 1u << 20;

// A new block of a descriptor: zeroed, the descriptor copied in, owned by
// the current context and counted.
void* NewUnitBlock(const void* descriptor, std::size_t descriptorBytes, std::uint32_t blockSize,
                   std::uint32_t head) {
  const std::size_t bytes = std::max<std::size_t>(blockSize, head);
  void* at = CTS_Alloc(bytes);
  std::memset(at, 0, bytes);
  std::memcpy(at, descriptor, descriptorBytes);
  auto* block = static_cast<CtsModelBlock*>(at);
  // Must follow the copy of the descriptor, whose first bytes are the block header and would
  // overwrite the owner and the size.
  block->owner = CTS_ContextNumber;
  block->blockSize = static_cast<std::uint32_t>(bytes);
  ++CTS_MemoryUsage().modelBlocks;
  CTS_MemoryUsage().modelBytes += bytes;
  return at;
}

// The unit of a TLB number (the DTLB is the ITLB unless Harvard).
CtsModelUnit TlbUnit(int tlb) {
  if (tlb == kCtsTlbData && CTS_CacheModel().tlbArchitecture != kCtsArchHarvard) return CtsModelUnit::ITLB;
  // Indexes the table directly, so the number must be checked beforehand, as CTS_WritableTlbBlock
  // does.
  return kTlbUnits[tlb];
}

// The entries of the set of an address: [first, first + ways).
std::uint32_t SetBase(const CtsTlbConfig& b, std::uint32_t address) {
  if (b.sets == 0) return 0;
  return ((address >> 12) & (b.sets - 1)) * b.ways;
}
std::uint32_t SetWays(const CtsTlbConfig& b) { return b.sets == 0 ? b.entries : b.ways; }

// The entry becomes the one of its set used last.
void Touch(CtsTlbConfig& b, std::uint32_t index) {
  if (static_cast<CtsTlbReplacement>(b.replacement) != CtsTlbReplacement::Lru) return;
  CtsTlbModelEntry* e = CTS_TlbEntries(b);
  const std::uint32_t ways = SetWays(b);
  const std::uint32_t base = index - index % std::max<std::uint32_t>(ways, 1);
  const std::uint16_t rank = e[index].rank;
  for (std::uint32_t i = base; i < base + ways; ++i)
    if (e[i].rank < rank) ++e[i].rank;
  e[index].rank = 0;
}

bool Filled(const CtsTlbModelEntry& e) { return (e.state & kCtsTlbFilled) == kCtsTlbFilled; }

// The entry that takes a new page in the set, or -1 (MMU, or NONE without a
// free entry).
int TlbVictim(CtsTlbConfig& b, std::uint32_t base) {
  CtsTlbModelEntry* e = CTS_TlbEntries(b);
  const std::uint32_t ways = SetWays(b);
  if (ways == 0) return -1;
  auto firstFree = [&]() -> int {
    for (std::uint32_t i = base; i < base + ways; ++i)
      if (!Filled(e[i])) return static_cast<int>(i);
    return -1;
  };
  CtsTlbPolicy& p = CTS_TlbPolicy(b);
  switch (static_cast<CtsTlbReplacement>(b.replacement)) {
    case CtsTlbReplacement::None:
      return firstFree();
    case CtsTlbReplacement::Cyclic: {
      // The pointer belongs to the whole TLB and not to a set, and free entries are not preferred.
      const std::uint32_t way = p.pointer % ways;
      p.pointer = (way + 1) % ways;
      return static_cast<int>(base + way);
    }
    case CtsTlbReplacement::Random:
      return static_cast<int>(base + CTS_NextRandom(p.random) % ways);
    case CtsTlbReplacement::Lru: {
      // Free entries are used first; otherwise the highest rank is the entry unused for longest.
      if (const int free = firstFree(); free >= 0) return free;
      std::uint32_t oldest = base;
      for (std::uint32_t i = base; i < base + ways; ++i)
        if (e[i].rank > e[oldest].rank) oldest = i;
      return static_cast<int>(oldest);
    }
    default:
      return -1;
  }
}

// Puts the page into an entry; a valid entry replaced counts as a victim
// when counted.
void FillTlbEntry(CtsTlbConfig& b, std::uint32_t index, std::uint32_t tag, std::uint32_t data, bool global,
                  bool counted) {
  CtsTlbModelEntry& e = CTS_TlbEntries(b)[index];
  // Counted before the entry is overwritten. Callers pass false when the lookup was unknown, since
  // the victim is then not certain either.
  if (counted && Filled(e)) ++CTS_Count(b, CtsTlbCounter::Victims);
  // The tag holds the page in its upper bits and the address space in its low eight, the form
  // CTS_TlbLookup compares.
  e.tag = tag;
  e.physical = data;
  e.mask = kCtsPageMask;
  e.state = static_cast<std::uint8_t>(kCtsTlbFilled | (global ? kCtsTlbGlobal : 0));
  Touch(b, index);
}

bool HasEntries(int tlb) { return CTS_CacheModel().tlbs[static_cast<std::size_t>(tlb)].entries != 0; }

}  // namespace

CtsTlbPolicy& CTS_TlbPolicy(CtsTlbConfig& block) {
  return *reinterpret_cast<CtsTlbPolicy*>(reinterpret_cast<std::uint8_t*>(&block) + kTlbPolicyOffset);
}
CtsTlbModelEntry* CTS_TlbEntries(CtsTlbConfig& block) {
  return CTS_TlbModelEntries(reinterpret_cast<CtsModelBlock*>(&block));
}
std::uint32_t& CTS_Count(CtsTlbConfig& block, CtsTlbCounter c) {
  return CTS_TlbCounters(reinterpret_cast<CtsModelBlock*>(&block))[static_cast<int>(c)];
}

// The block of a TLB in the current context, created at first use. Null for a number out of range
// and for a main TLB without entries.
CtsTlbConfig* CTS_WritableTlbBlock(int tlb) {
  if (tlb < kCtsTlbInstruction || tlb > kCtsTlbMain1) return nullptr;
  if (tlb >= kCtsTlbMain0 && !HasEntries(tlb)) return nullptr;
  const CtsModelUnit unit = TlbUnit(tlb);
  CtsModelBlock*& slot = CTS_CurrentContext().model.blocks[static_cast<std::size_t>(unit)];
  if (slot) return reinterpret_cast<CtsTlbConfig*>(CTS_WritableModelBlock(unit));
  // The configuration is chosen by the unit and not by the number, so a shared data TLB gets that
  // of the instruction TLB.
  const CtsTlbConfig& config = CTS_CacheModel().tlbs[static_cast<std::size_t>(static_cast<int>(unit) - static_cast<int>(CtsModelUnit::ITLB))];
  auto* block = static_cast<CtsTlbConfig*>(NewUnitBlock(&config, sizeof config, config.blockSize, kCtsTlbBlockHead));
  // LRU ranks start as the order of the ways in each set.
  CtsTlbModelEntry* e = CTS_TlbEntries(*block);
  const std::uint32_t ways = std::max<std::uint32_t>(SetWays(*block), 1);
  // Touch only permutes ranks, so they must be distinct from the start; all zero would never give
  // an order.
  for (std::uint32_t i = 0; i < block->entries; ++i) e[i].rank = static_cast<std::uint16_t>(i % ways);
  slot = reinterpret_cast<CtsModelBlock*>(block);
  return block;
}

// Returns the index in the whole table and not the way. A global entry matches in any address
// space. As in the cache lookup, an unknown entry turns a miss into "unknown", but a match still
// wins.
int CTS_TlbLookup(CtsTlbConfig& b, std::uint32_t address, std::uint32_t space) {
  const CtsTlbModelEntry* e = CTS_TlbEntries(b);
  const std::uint32_t base = SetBase(b, address);
  const std::uint32_t ways = SetWays(b);
  bool unknown = false;
  for (std::uint32_t i = base; i < base + ways; ++i) {
    const CtsTlbModelEntry& entry = e[i];
    if (!(entry.state & kCtsTlbKnown)) {
      unknown = true;
      continue;
    }
    if (!(entry.state & kCtsTlbValid) || ((entry.tag ^ address) & entry.mask) != 0) continue;
    if ((entry.state & kCtsTlbGlobal) || (entry.tag & 0xFF) == space) return static_cast<int>(i);
  }
  return unknown ? kCtsLineUnknown : kCtsLineMiss;
}

std::uint32_t CTS_CurrentSpace() {
  return (CTS_CurrentContext().modelInterface.registers[kNiosRegTlbmisc] >> kMiscPidShift) & 0xFF;
}

// Looks an access up in the micro-TLB and then in the main TLBs, stopping at the first hit, and
// refills the levels that lacked the page. Nothing happens without an MMU, without TLBs or above
// the last translated address.
void CTS_TranslateAccess(bool instruction, std::uint32_t address, std::int32_t access) {
  const CtsCacheModel& m = CTS_CacheModel();
  if (m.mmuArchitecture == 0) return;
  // The TLBs of the access in the order they are looked up.
  std::array<int, 3> chain{};
  std::size_t n = 0;
  const int first = instruction ? kCtsTlbInstruction : kCtsTlbData;
  if (m.tlbs[static_cast<std::size_t>(TlbUnit(first)) - static_cast<std::size_t>(CtsModelUnit::ITLB)].entries != 0)
    chain[n++] = first;
  for (int tlb : {kCtsTlbMain0, kCtsTlbMain1})
    if (HasEntries(tlb)) chain[n++] = tlb;
  if (n == 0) return;
  if (access != -1) {
    ++CTS_Count(*CTS_WritableTlbBlock(chain[0]), CtsTlbCounter::Unknown);
    return;
  }
  if (address > kCtsLastTranslated) return;
  const std::uint32_t space = CTS_CurrentSpace();
  std::array<int, 3> results{};
  // Without a hit the page is taken to map to itself and not to be global. A hit replaces both
  // values, so the micro-TLB inherits the translation of the main TLB.
  std::uint32_t data = address & kCtsPageMask;
  bool global = false;
  std::size_t looked = 0;
  while (looked < n) {
    CtsTlbConfig& b = *CTS_WritableTlbBlock(chain[looked]);
    const int r = CTS_TlbLookup(b, address, space);
    results[looked++] = r;
    if (r >= 0) {
      ++CTS_Count(b, CtsTlbCounter::Hits);
      Touch(b, static_cast<std::uint32_t>(r));
      const CtsTlbModelEntry& e = CTS_TlbEntries(b)[r];
      data = e.physical;
      global = (e.state & kCtsTlbGlobal) != 0;
      break;
    }
    ++CTS_Count(b, r == kCtsLineUnknown ? CtsTlbCounter::Unknown : CtsTlbCounter::Misses);
  }
  // Without a hit the first main TLB takes the page by its replacement; the
  // first TLB, a micro-TLB, takes it unless the main TLBs know that it is
  // missing (the access faults).
  const std::uint32_t tag = (address & kCtsPageMask) | space;
  const bool micro = chain[0] < kCtsTlbMain0;
  bool translated = results[looked - 1] >= 0;
  if (!translated) {
    // A micro-TLB with no main TLB behind it has nothing to contradict it, so the page is
    // accepted. Otherwise a single unknown main TLB is enough, because the page may be there.
    translated = micro && n == 1;
    for (std::size_t k = micro ? 1 : 0; k < n; ++k) translated = translated || results[k] == kCtsLineUnknown;
    if (const std::size_t k = micro ? 1 : 0; k < n) {
      CtsTlbConfig& b = *CTS_WritableTlbBlock(chain[k]);
      // If both TLBs miss and the main one has MMU replacement, there is no victim. The page then
      // stays untranslated, and the micro-TLB is not filled either.
      if (const int v = TlbVictim(b, SetBase(b, address)); v >= 0) {
        FillTlbEntry(b, static_cast<std::uint32_t>(v), tag, data, false, results[k] == kCtsLineMiss);
        translated = true;
      }
    }
  }
  // Done last because it depends on the outcome in the main TLBs and on the data found there.
  if (micro && results[0] < 0 && translated) {
    CtsTlbConfig& b = *CTS_WritableTlbBlock(chain[0]);
    if (const int v = TlbVictim(b, SetBase(b, address)); v >= 0)
      FillTlbEntry(b, static_cast<std::uint32_t>(v), tag, data, global, results[0] == kCtsLineMiss);
  }
}

// Models a TLB write of the target into the first main TLB. If the contents are not known, the
// entry chosen turns unknown instead of being filled.
void CTS_TlbWriteEntry(std::uint32_t way, std::uint32_t vpn, std::uint32_t space, std::uint32_t tlbacc, bool known) {
  if (!CTS_Engine().cacheModel) return;
  CtsTlbConfig* b = CTS_WritableTlbBlock(kCtsTlbMain0);
  if (!b || b->ways == 0) return;
  const std::uint32_t address = vpn << 12;
  // The way is reduced modulo the set's size, so the index stays inside the set of the page.
  const std::uint32_t index = SetBase(*b, address) + way % SetWays(*b);
  if (!known) {
    CtsTlbModelEntry& e = CTS_TlbEntries(*b)[index];
    if (Filled(e)) ++CTS_Count(*b, CtsTlbCounter::Victims);
    // State 0 lacks the known bit, so later lookups in this set that find no match give "unknown"
    // and not a miss.
    e.state = 0;
    return;
  }
  // Moves the frame number to the upper 20 bits and the five bits above it to the bottom. A tlbacc
  // of 0x00700123 becomes 0x00123007, and its bit 20 makes the entry global.
  const std::uint32_t data = ((tlbacc & 0xFFFFFu) << 12) | ((tlbacc >> 20) & 0x1Fu);
  FillTlbEntry(*b, index, (address & kCtsPageMask) | (space & 0xFF), data, (tlbacc & kTlbaccGlobal) != 0, true);
}

// Recognises a write to tlbacc that stores a TLB entry and applies it. The return value says
// whether the instruction is such a write, even if the entry could not be identified.
bool CTS_TlbWriteOfInstruction(const std::uint8_t* code) {
  if (!code) return false;
  const std::uint32_t w = static_cast<std::uint32_t>(code[0]) | static_cast<std::uint32_t>(code[1]) << 8 |
                          static_cast<std::uint32_t>(code[2]) << 16 | static_cast<std::uint32_t>(code[3]) << 24;
  // wrctl: R-type (op 0x3A), opx 0x2E, the control register in bits 6-10.
  constexpr std::uint32_t kTlbaccNumber = kNiosRegTlbacc - 32;
  if ((w & 0x3F) != 0x3A || ((w >> 11) & 0x3F) != 0x2E || ((w >> 6) & 0x1F) != kTlbaccNumber) return false;
  const CtsModelInterface& m = CTS_CurrentContext().modelInterface;
  const std::uint32_t misc = m.registers[kNiosRegTlbmisc];
  const std::uint32_t miscKnown = m.registerKnown[kNiosRegTlbmisc];
  // The write counts only if the write-enable bit is both known and set.
  if (!(miscKnown & kMiscWe) || !(misc & kMiscWe)) return false;
  const std::uint32_t pte = m.registers[kNiosRegPteaddr];
  // Without the way or the page the entry written is not known.
  if ((miscKnown & kMiscWayMask) != kMiscWayMask || (m.registerKnown[kNiosRegPteaddr] & kPteVpnMask) != kPteVpnMask)
    return true;
  // The top five bits of the word name the source register. The entry is known only if that
  // register and bits 4 to 17 of tlbmisc are fully known.
  const std::uint32_t a = w >> 27;
  const bool known = m.registerKnown[a] == ~0u && (miscKnown & 0x3FFF0u) == 0x3FFF0u;
  // A tlbmisc of 0x00340050 gives way 3, write enable set and address space 5. Register 0 always
  // reads as zero, so its stored value is not used.
  CTS_TlbWriteEntry((misc & kMiscWayMask) >> kMiscWayShift, (pte & kPteVpnMask) >> 2, (misc >> kMiscPidShift) & 0xFF,
                    a == 0 ? 0u : m.registers[a], known);
  return true;
}

void CTS_TlbInvalidateEntry(int tlb, std::uint32_t address, std::int32_t access) {
  if (!CTS_Engine().cacheModel) return;
  CtsTlbConfig* b = CTS_WritableTlbBlock(tlb);
  if (!b) return;
  CtsTlbModelEntry* e = CTS_TlbEntries(*b);
  if (access != -1) {
    // The effect is open, so no entry changes. One unknown event is counted, and only if the TLB
    // holds something that the operation could have removed.
    for (std::uint32_t i = 0; i < b->entries; ++i)
      if (!(e[i].state & kCtsTlbKnown) || (e[i].state & kCtsTlbValid)) {
        ++CTS_Count(*b, CtsTlbCounter::Unknown);
        break;
      }
    return;
  }
  const std::uint32_t space = CTS_CurrentSpace();
  // Searches the whole table and not just the set of the address, so it does not depend on how the
  // TLB is organised.
  for (std::uint32_t i = 0; i < b->entries; ++i) {
    CtsTlbModelEntry& entry = e[i];
    if (!Filled(entry) || ((entry.tag ^ address) & entry.mask) != 0) continue;
    if (!(entry.state & kCtsTlbGlobal) && (entry.tag & 0xFF) != space) continue;
    entry.state = kCtsTlbKnown;
    ++CTS_Count(*b, CtsTlbCounter::Flushes);
    return;
  }
}

void CTS_TlbInvalidateSpace(int tlb, std::uint32_t space, std::int32_t access) {
  if (!CTS_Engine().cacheModel) return;
  CtsTlbConfig* b = CTS_WritableTlbBlock(tlb);
  if (!b) return;
  CtsTlbModelEntry* e = CTS_TlbEntries(*b);
  if (access != -1) {
    for (std::uint32_t i = 0; i < b->entries; ++i)
      if (!(e[i].state & kCtsTlbKnown) || (e[i].state & kCtsTlbValid)) {
        ++CTS_Count(*b, CtsTlbCounter::Unknown);
        break;
      }
    return;
  }
  for (std::uint32_t i = 0; i < b->entries; ++i) {
    CtsTlbModelEntry& entry = e[i];
    // Global entries belong to no single address space and are passed over.
    if (!Filled(entry) || (entry.state & kCtsTlbGlobal) || (entry.tag & 0xFF) != (space & 0xFF)) continue;
    entry.state = kCtsTlbKnown;
    ++CTS_Count(*b, CtsTlbCounter::Flushes);
    return;
  }
}

void CTS_TlbInvalidateAll(int tlb) {
  if (!CTS_Engine().cacheModel) return;
  CtsTlbConfig* b = CTS_WritableTlbBlock(tlb);
  if (!b) return;
  CtsTlbModelEntry* e = CTS_TlbEntries(*b);
  for (std::uint32_t i = 0; i < b->entries; ++i) {
    if (Filled(e[i])) ++CTS_Count(*b, CtsTlbCounter::Flushes);
    // Applies to unknown entries too, so the content of the TLB is definite after this. The cyclic
    // pointer then restarts at the first way.
    e[i].state = kCtsTlbKnown;
  }
  CTS_TlbPolicy(*b).pointer = 0;
}

// ---- Branch prediction --------------------------------------------------------------------------

CtsBpuConfig* CTS_WritableBpuBlock(CtsModelUnit unit) {
  const int k = static_cast<int>(unit) - static_cast<int>(CtsModelUnit::BTAC);
  if (k < 0 || k >= kCtsBpus) return nullptr;
  const CtsBpuConfig& config = CTS_CacheModel().bpus[static_cast<std::size_t>(k)];
  if (config.entries == 0) return nullptr;
  CtsModelBlock*& slot = CTS_CurrentContext().model.blocks[static_cast<std::size_t>(unit)];
  if (slot) return reinterpret_cast<CtsBpuConfig*>(CTS_WritableModelBlock(unit));
  auto* block = static_cast<CtsBpuConfig*>(NewUnitBlock(&config, sizeof config, config.blockSize, kCtsBpuBlockHead));
  slot = reinterpret_cast<CtsModelBlock*>(block);
  return block;
}

CtsBpuModelEntry* CTS_BpuEntries(CtsBpuConfig& block) {
  return reinterpret_cast<CtsBpuModelEntry*>(reinterpret_cast<std::uint8_t*>(&block) + kCtsBpuBlockHead);
}
std::uint32_t& CTS_BpuInvalidations(CtsBpuConfig& block) {
  return *reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(&block) + kBpuInvalidationsOffset);
}

// Invalidates the BTAC entry an address selects. The entry is found by index alone and no tag is
// compared, so it is cleared whichever branch it holds.
void CTS_BtacInvalidateEntry(std::uint32_t address, std::int32_t access) {
  if (!CTS_Engine().cacheModel || access != -1) return;
  CtsBpuConfig* b = CTS_WritableBpuBlock(CtsModelUnit::BTAC);
  if (!b || b->sets == 0) return;
  // The mask needs a power of two as the number of sets.
  const std::uint32_t i = (address >> kCtsBtacShift) & (b->sets - 1);
  if (i >= b->entries) return;
  CtsBpuModelEntry& e = CTS_BpuEntries(*b)[i];
  // Counted only if both bits of 0x81 are set; the entry is then left with 0x80 alone.
  if ((e.state & 0x81) == 0x81) ++CTS_BpuInvalidations(*b);
  e.state = 0x80;
}

// Resets the BTAC and the RSTACK where they are configured. Unlike the invalidation of one entry,
// this adds nothing to the invalidation count.
void CTS_BpuInvalidateAll() {
  if (!CTS_Engine().cacheModel) return;
  for (CtsModelUnit unit : {CtsModelUnit::BTAC, CtsModelUnit::RSTACK}) {
    CtsBpuConfig* b = CTS_WritableBpuBlock(unit);
    if (!b) continue;
    CtsBpuModelEntry* e = CTS_BpuEntries(*b);
    for (std::uint32_t i = 0; i < b->entries; ++i) e[i].state = 0x80;
  }
}
