// The memory model of context tracking around the accessors: recorded bus
// cycles, access classes, the counter columns and the target read cache
// (see trace/cts/ctsmem.h).
#include "trace/cts/ctsmem.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "core/host/state.h"
#include "core/host/strmem.h"
#include "emu/emubpmap.h"
#include "emu/emumem.h"
#include "emu/map.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctsref.h"
#include "trace/flow/flowengine.h"

namespace {

// Rewritten by each cycle that CTS_ApplyBusCycle gets as far as applying, so it describes that one
// cycle and not a history.
CtsBusUndo g_undo;

// The counter result buffer and the range it serves: the fetched range, and
// the piece of at most 16384 bytes of it whose counters the buffer holds.
struct CounterResults {
  std::vector<CtsCounterEntry> entry;  // allocated on first use
  int slot = 0;
  AddressValue start;
  // Kept as the last byte and not one past it, so that a range reaching 0xFFFFFFFF still fits in
  // 32 bits.
  std::uint32_t end = 0;  // the last byte of the range
  std::uint32_t pieceStart = 0;
  std::uint32_t pieceLength = 0;
  bool held = false;
};
CounterResults g_results;

struct ReadCacheEntry {
  std::uint32_t address = 0;
  AccessWord access = 0;
  // The value of ReadCache::fills when the entry was read from the target. A hit does not renew
  // it, so replacement goes by the age of the data and not by the last use.
  std::uint32_t stamp = 0;
  int status = 0;
  std::array<std::uint8_t, kCtsReadCacheBytes> data{};
};
// A hash table of indexes: slot is what gets probed and reordered, while the data stays put in
// entry. Slots are not emptied while the cache lives, and an entry is taken from used only for an
// empty slot, so used cannot exceed kCtsReadCacheSlots.
struct ReadCache {
  std::array<std::int32_t, kCtsReadCacheSlots> slot{};  // entry index, -1 empty
  std::array<ReadCacheEntry, kCtsReadCacheSlots> entry{};
  std::int32_t used = 0;
  std::uint32_t fills = 0;
  std::int32_t last = -1;  // the entry found last
};
std::unique_ptr<ReadCache> g_readCache;

void CtsMemoryReset() {
  g_undo = CtsBusUndo{};
  g_results = CounterResults{};
  g_readCache.reset();
}
KvnResetRegistration g_ctsMemoryReset(CtsMemoryReset);

// ---- Counters ---------------------------------------------------------------------------------

bool HaveCounterData() { return CTS_Engine().cacheModel && CTS_Active(); }

// The page of the reference copy of the state (taken by CTS_TakeReference)
// and whether the reference lies after the current position.
const CtsPage* ReferencePage(std::uint32_t address) { return CTS_ReferencePage(address); }
bool ReferenceIsLater() { return CTS_ReferenceIsLater(); }

// Calls fn(address, sign, counters) for the granule starts of the bytes
// begin..last that have a counter block in the slot: the later page's
// counters count positive, the earlier page's negative.
template <class Fn>
void ForEachGranule(int slot, std::uint32_t begin, std::uint32_t last, Fn&& fn) {
  std::uint32_t a = begin;
  for (;;) {
    // The OR gives the last byte of the page that holds a. With 32-byte pages, a = 0x1234 gives
    // 0x123F, and the next round starts at 0x1240.
    const std::uint32_t pieceLast = std::min(last, a | (kCtsPageBytes - 1));
    const CtsPage* current = CTS_GetPage(a, a, false);
    const CtsPage* reference = ReferencePage(a);
    // Without a reference, or with an earlier one, the current page counts positive; a missing
    // page on either side adds nothing. With no reference the result is therefore the plain
    // counters.
    const CtsPage* later = reference && ReferenceIsLater() ? reference : current;
    const CtsPage* earlier = later == current ? reference : current;
    for (const auto& [page, sign] : {std::pair{later, 1}, std::pair{earlier, -1}}) {
      const CtsCounterBlock* block = page ? page->counters[slot] : nullptr;
      if (!block) continue;
      for (std::uint32_t i = a & (kCtsPageBytes - 1); i <= (pieceLast & (kCtsPageBytes - 1)); ++i) {
        // A granule's counters are reported once, at its first byte. With a mask of 3 and a shift
        // of 2, page bytes 4 to 7 are represented by byte 4 and entry 1; a range that begins at
        // byte 5 does not include them.
        if (i & page->granuleMask) continue;
        fn((a & ~std::uint32_t{kCtsPageBytes - 1}) | i, sign,
           block->entries[std::min<std::uint32_t>(i >> page->granuleShift, kCtsPageBytes - 1)]);
      }
    }
    // Tested before the increment, since a range that ends at 0xFFFFFFFF would otherwise wrap to
    // address 0 and never finish.
    if (pieceLast == last) return;
    a = pieceLast + 1;
  }
}

// The values words of the bytes begin..last (values[0] for begin), and
// with results the counters of those bytes.
void FillCounters(int slot, std::uint32_t begin, std::uint32_t last, std::uint32_t* values,
                  CtsCounterEntry* results) {
  // Cleared first because up to two pages, later and earlier, add into the same result.
  if (results) std::fill_n(results, last - begin + 1, CtsCounterEntry{});
  ForEachGranule(slot, begin, last, [&](std::uint32_t b, int sign, const CtsCounterEntry& e) {
    if (!e.hits && !e.misses) return;
    const std::uint32_t k = b - begin;
    // ORed in, so breakpoint flags already in the word survive. The mark stays even when the later
    // and earlier counts cancel to zero.
    if (values) values[k] |= kCtsCounterPresent;
    if (!results) return;
    const auto s = static_cast<std::uint32_t>(sign);
    results[k].hits += s * e.hits;
    results[k].misses += s * e.misses;
    results[k].victims += s * e.victims;
  });
}

// The bytes of a range up to the end of the address space (the rest has
// no counters).
std::uint32_t InAddressSpace(std::uint32_t offset, std::uint32_t length) {
  // The subtraction is done in 64 bits: offset 0xFFFFFFF0 leaves 16 bytes, so a length of 32
  // becomes 16. Callers can then form the last byte without wrapping, once they have ruled out
  // length 0.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(length, (std::uint64_t{1} << 32) - offset));
}

bool AllocateResults() {
  if (!g_results.entry.empty()) return true;
  try {
    g_results.entry.resize(kCtsCounterResults);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// ---- Access classes ---------------------------------------------------------------------------

// The class of memory without pages from its map attributes (all that
// apply).
CtsByteState MapClasses(MapAttributes attributes) {
  CtsByteState s = 0;
  if (attributes & kMapConst) s |= kCtsConst;
  if (attributes & kMapVolatile) s |= kCtsReadOnly;
  if (attributes & kMapInitVar) s |= kCtsRead;
  if (attributes & kMapDenyAccess) s |= kCtsNoAccess;
  return s;
}

}  // namespace

const CtsBusUndo& CTS_BusUndo() { return g_undo; }

// ---- Bus cycles -------------------------------------------------------------------------------

// The driver installs it as the replay callback of the flow reconstruction.
static_assert(std::is_same_v<decltype(&CTS_ApplyBusCycle), decltype(FlowCtsHooks::replay)>);

bool CTS_StoreRecordedByte(std::uint32_t address, std::uint8_t data, std::uint8_t* previous, bool* mismatch) {
  CtsPage* page = CTS_GetPage(address, address, true);
  const std::uint32_t k = address & (kCtsPageBytes - 1);
  CtsByteState& s = page->state[k];
  // Tested before anything is written: for a read-only byte neither *previous nor *mismatch is
  // touched.
  if (s & kCtsReadOnly) return false;
  *previous = page->data[k];
  // A byte that was not valid cannot disagree with the trace, so it only gains the valid bit. The
  // mismatch flag is set here but never cleared, which lets one flag gather the result over a
  // whole cycle.
  if (!(s & kCtsValid))
    s |= kCtsValid;
  else if (page->data[k] != data)
    *mismatch = true;
  page->data[k] = data;
  return true;
}

int CTS_ClaimPosition(TracePosition position, std::int64_t time) {
  CtsEngine& e = CTS_Engine();
  if (position <= e.lastProcessedPosition) return -1;
  e.lastProcessedPosition = position;
  e.lastProcessedTime = time;
  return CTS_ModeStopped(e.mode) ? 0 : 1;
}

int CTS_ApplyBusCycle(const FlowSlot* items, std::int32_t count, TracePosition position, std::int64_t time) {
  // A repeated position (-1) becomes 1, so the replay passes over it and goes on; a stopped engine
  // (0) ends the replay.
  if (const int claim = CTS_ClaimPosition(position, time); claim <= 0) return claim < 0 ? 1 : 0;
  CtsEngine& e = CTS_Engine();
  // The stopping cycle is not applied: memory and the undo record remain as the preceding cycle
  // left them, while the engine position moves to this cycle.
  if (position >= e.stopPosition) {
    e.position = position;
    e.time = kCtsNoTime;
    e.mode = CtsMode::LimitReached;
    return 0;
  }
  // Cleared even when the cycle then stores nothing, so an unused kind or an oversized cycle
  // leaves an empty record instead of the previous one.
  g_undo.count = 0;
  g_undo.mismatch = false;
  // A cycle of more than a word is no data the memory model knows.
  if (count > 0 && count <= 4) {
    const bool write = (items[0].flags & kFlowWrite) != 0;
    if (write ? e.useWriteCycle : e.useReadCycle) {
      for (std::int32_t i = 0; i < count; ++i) {
        // The count moves only for stored bytes, so read-only bytes leave no gap: if the second of
        // four bytes is read-only, previous holds the old data of bytes one, three and four.
        if (CTS_StoreRecordedByte(items[i].address.offset, items[i].data,
                                  &g_undo.previous[static_cast<std::size_t>(g_undo.count)], &g_undo.mismatch))
          ++g_undo.count;
      }
    }
  }
  switch (e.mode) {
    case CtsMode::Step:
    case CtsMode::StepLine:
    case CtsMode::StepBytecode:
      // The step ends at the next cycle: one applied at position 100 sets the stop to 101, and the
      // next claimed position, 101 or later, meets the limit test above.
      e.stopPosition = position + 1;
      break;
    case CtsMode::BackStep:
    case CtsMode::BackStepLine:
    case CtsMode::BackStepOver:
    case CtsMode::BackStepOverLine:
    case CtsMode::BackStepBytecode:
      // Going backwards replays forwards up to the stop position. Each cycle overwrites the match,
      // so the one left at the end is the last cycle before the stop.
      e.lastMatch = position;
      break;
    default:
      break;
  }
  return 1;
}

// ---- Access class -----------------------------------------------------------------------------

const char* CTS_AccessClassText(CtsByteState all, CtsByteState any) {
  // A bit in all holds for every byte, a bit in any for at least one. Denied classes are tested
  // before reads and writes; a denied bit that only some bytes carry falls through to the read and
  // write texts.
  const auto has = [](CtsByteState s, CtsByteState bits) { return (s & bits) == bits; };
  if (has(all, kCtsNoAccess)) return "  noaccess";
  if ((all & kCtsNoRead) && !(any & kCtsNoWrite)) return "    noread";
  if ((all & kCtsNoAccess) && (!(all & kCtsNoWrite) || (any & kCtsNoRead))) {
    if (has(any, kCtsNoAccess)) return "p-noaccess";
    if (any & kCtsNoRead) return "  p-noread";
    return " p-nowrite";
  }
  if (all & kCtsNoWrite) return "   nowrite";
  const CtsByteState readWrite = kCtsRead | kCtsWritten;
  if (!(any & readWrite)) return "     never";
  if (has(all, readWrite)) return " readwrite";
  if ((all & kCtsRead) && !(any & kCtsWritten)) return "      read";
  if (!(all & kCtsWritten) || (any & kCtsRead)) {
    // Mixed ranges: one byte only read and another only written give all = 0 and any = both, hence
    // " p-rd p-wr". If the second byte was both read and written, all keeps the read bit and the
    // text is " p-wr read".
    if (has(any, readWrite)) {
      if (all & kCtsRead) return " p-wr read";
      if (all & kCtsWritten) return "p-rd write";
      return " p-rd p-wr";
    }
    if (any & kCtsRead) return "    p-read";
    return "   p-write";
  }
  return "     write";
}

const char* CTS_DescribeAccess(const AddressValue* address, std::uint32_t length) {
  AddressValue at = *address;
  ANA_FixRecordAddressClass(&at);
  CtsByteState all = 0xFF;
  CtsByteState any = 0;
  // A length of 0 is described as one byte; otherwise the loop would not run and the starting
  // values of all and any would be classified.
  std::uint32_t left = std::max<std::uint32_t>(length, 1);
  while (left > 0) {
    std::uint32_t run = 0;
    AddressValue start;
    const MapAttributes attributes = MAP_GetAttributes(&at, &run, &start);
    const std::uint32_t toBoundary = kCtsPageBytes - (at.offset & (kCtsPageBytes - 1));
    // A step stays within one page and one map run, so a single lookup of each holds for all its
    // bytes. A run of 0 counts as 1 so that the loop advances. At offset 0x3A with 32-byte pages,
    // at most 6 bytes are taken.
    const std::uint32_t n = std::min({left, toBoundary, std::max<std::uint32_t>(run, 1)});
    if (const CtsPage* page = CTS_GetPage(at.offset, at.offset, false)) {
      const std::uint32_t k = at.offset & (kCtsPageBytes - 1);
      for (std::uint32_t i = 0; i < n; ++i) {
        all &= page->state[k + i];
        any |= page->state[k + i];
      }
    } else {
      const CtsByteState s = MapClasses(attributes);
      all &= s;
      any |= s;
    }
    left -= n;
    at.offset += n;
  }
  return CTS_AccessClassText(all, any);
}

// ---- Counter columns --------------------------------------------------------------------------

int CTS_FetchCounters(int slot, const AddressValue* address, std::uint32_t length, std::uint32_t* values, int mode) {
  if (mode == -2 || mode == 2) {
    // A failure returns before g_results is touched, so the range fetched earlier can still be
    // queried.
    const int rc = EMU_GetBreakpointMap(values, address, length, mode);
    if (rc != 1) return rc;
  } else {
    MEM_FillWords(values, 0, static_cast<int>(length));
  }
  // Dropped before the early returns below, so that CTS_CounterResult cannot answer from an older
  // range after this fetch ends without counters.
  g_results.held = false;
  length = InAddressSpace(address->offset, length);
  if (length == 0 || slot < 0 || slot >= kCtsCounterSlots) return 1;
  g_results.slot = slot;
  g_results.start = *address;
  g_results.end = address->offset + (length - 1);
  if (!HaveCounterData() || !AllocateResults()) return kCtsNoCounterData;
  // The buffer holds 16384 bytes: the values words of a longer range are
  // filled piece by piece, and the buffer keeps the counters of the first
  // piece (CTS_CounterResult fetches the others when they are asked for).
  for (std::uint32_t done = 0; done < length; done += kCtsCounterResults) {
    // A length of 40000 is handled as pieces of 16384, 16384 and 7232 bytes.
    const std::uint32_t n = std::min(length - done, kCtsCounterResults);
    const std::uint32_t begin = address->offset + done;
    FillCounters(slot, begin, begin + (n - 1), values + done, done == 0 ? g_results.entry.data() : nullptr);
    if (done == 0) {
      g_results.pieceStart = begin;
      g_results.pieceLength = n;
    }
  }
  g_results.held = true;
  return 1;
}

int CTS_FetchInstrCounters(const AddressValue* address, std::uint32_t length, std::uint32_t* values, int mode) {
  return CTS_FetchCounters(kCtsSlotInstruction, address, length, values, mode);
}

int CTS_FetchDataCounters(const AddressValue* address, std::uint32_t length, std::uint32_t* values, int mode) {
  return CTS_FetchCounters(kCtsSlotData, address, length, values, mode);
}

bool CTS_CounterResult(std::uint32_t address, CtsCounterEntry* counters) {
  CounterResults& r = g_results;
  if (!r.held || !HaveCounterData()) return false;
  // Unsigned wrap lets one comparison reject both sides: for a start of 0x1000, address 0x0FFF
  // gives 0xFFFFFFFF, which is beyond any shorter range.
  const std::uint32_t offset = address - r.start.offset;
  if (offset > r.end - r.start.offset) return false;
  if (address - r.pieceStart >= r.pieceLength) {
    // Pieces are counted from the start of the range, not from aligned addresses: with start
    // 0x1000, address 0x6000 has offset 0x5000, lies in piece 1 and gives begin 0x5000. The
    // counters are read from the pages now, not as they stood at the fetch.
    const std::uint32_t begin = r.start.offset + offset / kCtsCounterResults * kCtsCounterResults;
    const std::uint32_t last = std::min(r.end - begin, kCtsCounterResults - 1) + begin;
    FillCounters(r.slot, begin, last, nullptr, r.entry.data());
    r.pieceStart = begin;
    r.pieceLength = last - begin + 1;
  }
  *counters = r.entry[address - r.pieceStart];
  return true;
}

int CTS_SumCounters(int slot, const AddressValue* address, std::uint32_t length, std::uint32_t* totals) {
  // Totals are added to and never cleared, so the caller zeroes them and may sum several ranges.
  // Word 0 takes the full length, before the cut at the end of the address space and even when 37
  // is returned.
  totals[0] += length;
  if (!HaveCounterData() || !AllocateResults()) return kCtsNoCounterData;
  length = InAddressSpace(address->offset, length);
  if (length == 0 || slot < 0 || slot >= kCtsCounterSlots) return 1;
  ForEachGranule(slot, address->offset, address->offset + (length - 1),
                 [&](std::uint32_t, int sign, const CtsCounterEntry& e) {
                   // A sign of -1 becomes 0xFFFFFFFF, and multiplying by it subtracts modulo 2^32:
                   // 7 later hits and 3 earlier ones leave 4, whichever page is visited first.
                   const auto s = static_cast<std::uint32_t>(sign);
                   totals[1] += s * e.hits;
                   totals[2] += s * e.misses;
                   totals[4] += s * e.victims;
                   totals[5] += s * (e.hits + e.misses);
                 });
  return 1;
}

int CTS_SumInstrCounters(const AddressValue* address, std::uint32_t length, std::uint32_t* totals) {
  return CTS_SumCounters(kCtsSlotInstruction, address, length, totals);
}

int CTS_SumDataCounters(const AddressValue* address, std::uint32_t length, std::uint32_t* totals) {
  return CTS_SumCounters(kCtsSlotData, address, length, totals);
}

// ---- Target read cache ------------------------------------------------------------------------

int CTS_ReadTargetCached(const AddressValue* address, std::uint8_t* out32) {
  // Repeated reads of one address skip the hashing. The shortcut holds an entry index, not a slot,
  // so the swap below does not invalidate it.
  if (g_readCache && g_readCache->last >= 0) {
    const ReadCacheEntry& e = g_readCache->entry[static_cast<std::size_t>(g_readCache->last)];
    if (e.address == address->offset && e.access == address->access) {
      std::memcpy(out32, e.data.data(), kCtsReadCacheBytes);
      return e.status;
    }
  }
  if (!g_readCache) {
    try {
      g_readCache = std::make_unique<ReadCache>();
      // Needed because the slots start as 0, which would be a valid entry index.
      g_readCache->slot.fill(-1);
    } catch (const std::bad_alloc&) {
      return EMU_ReadMemory(address, out32, kCtsReadCacheBytes);
    }
  }
  ReadCache& c = *g_readCache;
  // Serves as the clock for the stamps; it advances on each lookup that passes the shortcut, hits
  // included.
  ++c.fills;
  const std::uint32_t home = address->offset / 4 % kCtsReadCacheSlots;
  std::uint32_t at = home;
  std::uint32_t oldest = home;
  std::int32_t found = -1;
  bool fill = true;
  // At most 16 slots are tried, 3 apart: address 0x1000 has home 1024 and then tries 1027, 1030
  // and so on.
  for (int probe = 0; probe < 16; ++probe, at = (at + 3) % kCtsReadCacheSlots) {
    const std::int32_t index = c.slot[at];
    if (index < 0) {
      found = c.used++;
      c.slot[at] = found;
      break;
    }
    const ReadCacheEntry& e = c.entry[static_cast<std::size_t>(index)];
    if (e.address == address->offset && e.access == address->access) {
      found = index;
      fill = false;
      break;
    }
    if (e.stamp < c.entry[static_cast<std::size_t>(c.slot[oldest])].stamp) oldest = at;
  }
  // All probed slots belong to other addresses, so the entry with the oldest data among them is
  // overwritten in place.
  if (found < 0) {
    at = oldest;
    found = c.slot[at];
  }
  ReadCacheEntry& e = c.entry[static_cast<std::size_t>(found)];
  if (fill) {
    // The status is kept with the data, so a failed read is also answered from the cache until the
    // entry is replaced or the cache is freed.
    e.status = EMU_ReadMemoryUncached(address, kCtsReadCacheBytes, e.data.data());
    e.address = address->offset;
    e.access = address->access;
    e.stamp = c.fills;
  }
  // Moves the entry to its home slot, where the next lookup finds it on the first probe. Only the
  // indexes change places.
  if (at != home) std::swap(c.slot[at], c.slot[home]);
  c.last = found;
  std::memcpy(out32, e.data.data(), kCtsReadCacheBytes);
  return e.status;
}

void CTS_FreeReadCache() { g_readCache.reset(); }

