// Context tracking: the start state after the preparation passes (see
// trace/cts/ctsstart.h).
#include "trace/cts/ctsstart.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "emu/emustatus.h"
#include "emu/emuvm.h"
#include "emu/mmuwalk.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscachemodel.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsservice.h"
#include "views/cacheview.h"

namespace {

// The line state that a view line stands for.
std::uint8_t StateOfViewLine(const CacheLineRecord& line) {
  // Set for invalid lines too: here it says that the state of the line is known, while bit 0 says
  // whether the line holds data.
  std::uint8_t state = kCtsValid;
  if (line.valid) state |= 0x01;
  // The four dirty bits land in bits 1 to 4, clear of the lock bits 5 and 6.
  state |= static_cast<std::uint8_t>((line.dirty & 0x0F) << 1);
  if (line.lock) {
    // With bit 2 set, bits 0 and 1 select the lock bits one by one: 5 gives 0x40 and 6 gives 0x20.
    // Any other nonzero value, such as 1, sets both.
    if (line.lock & 0x04) {
      if (line.lock & 0x01) state |= 0x40;
      if (line.lock & 0x02) state |= 0x20;
    } else {
      state |= 0x60;
    }
  }
  return state;
}

void MapSet(CtsCacheConfig& block, const CacheSet& set, std::uint32_t index) {
  const std::size_t first = std::size_t{index} * block.ways;
  // The smaller way count bounds the copy; ways that the view lacks keep their old contents.
  const std::size_t ways = std::min<std::size_t>(block.ways, set.ways.size());
  for (std::size_t w = 0; w < ways; ++w) {
    block.tagWords[first + w] = set.ways[w].address;
    block.lineStates[first + w] = StateOfViewLine(set.ways[w]);
  }
}

bool Locked(std::uint8_t state) { return (state & 0x60) != 0; }

// The cache block of a unit in the current context, ready to be changed.
CtsCacheConfig* WritableCacheBlock(int unit) {
  // The data cache has its own access function, which is called only if the block exists. A null
  // result makes CTS_LoadCacheFromView return null as well.
  if (unit == static_cast<int>(CtsModelUnit::DC))
    return CTS_CurrentContext().model.blocks[static_cast<std::size_t>(unit)] ? CTS_GetDataCacheBlock() : nullptr;
  return reinterpret_cast<CtsCacheConfig*>(CTS_WritableModelBlock(static_cast<CtsModelUnit>(unit)));
}

}  // namespace

// Rebuilds a model block from the captured view and returns it, or null if it cannot be used.
// Counters and policy record are reset even when the geometry check then fails.
CtsCacheConfig* CTS_LoadCacheFromView(CtsCacheConfig* block, CacheView* view, const CacheView* startView) {
  if (!block || !view || block->sets == 0) return nullptr;
  block->counters.fill(0);
  if (block->policyRecord) {
    CtsPolicyRecord& policy = CTS_PolicyRecord(*block);
    policy.lfsr = block->lfsr;
    policy.lruClock = policy.firstWay = policy.globalPointer = 0;
  }
  // The signs are tested before the casts, since a negative size would turn into a large unsigned
  // one.
  if (view->sets < 0 || static_cast<std::uint32_t>(view->sets) != block->sets || view->ways < 0 ||
      static_cast<std::uint32_t>(view->ways) != block->ways || view->lineSize < 0 ||
      static_cast<std::uint32_t>(view->lineSize) != block->lineWidth)
    return nullptr;
  const std::uint32_t ways = block->ways;
  const std::uint32_t firstWay = block->policyRecord ? CTS_PolicyRecord(*block).firstWay : 0;
  bool unreadable = false;
  for (std::uint32_t s = 0; s < block->sets; ++s) {
    std::uint8_t* states = block->lineStates + std::size_t{s} * ways;
    // A set with a locked line becomes unknown as a whole, as does each set after a failed read.
    if (unreadable || std::any_of(states, states + ways, Locked)) {
      std::fill(states, states + ways, std::uint8_t{0});
      continue;
    }
    // Must be determined before MapSet overwrites the states.
    const bool known = std::any_of(states, states + ways, [](std::uint8_t st) { return (st & kCtsValid) != 0; });
    if (block->lruStamps) std::fill_n(block->lruStamps + std::size_t{s} * ways, ways, 0u);
    if (block->setWords) block->setWords[s] = static_cast<std::uint16_t>(firstWay);
    if (const int status = CACHE_ReadSet(*view, static_cast<int>(s)); status != 1) {
      // Nothing more can be learnt from the view: this set and the later
      // ones stay unknown.
      CTS_ReportWarning(EMU_PendingText() ? EMU_PendingText() : EMU_StatusText(status), 0);
      unreadable = true;
      std::fill(states, states + ways, std::uint8_t{0});
      continue;
    }
    MapSet(*block, view->storage[s], s);
    // If the replay already knew a line of this set, only the locked lines of the view are kept.
    // With way 0 unlocked and way 1 locked, way 0 becomes unknown and way 1 stays.
    if (known)
      for (std::uint32_t w = 0; w < ways; ++w)
        if (!Locked(states[w])) states[w] = 0;
  }
  const CtsAnalysis* analysis = CTS_AnalysisCell().get();
  // The start view is laid over the result last, so its loaded sets also replace those made
  // unknown above. It is used only if its geometry matches.
  if (analysis && analysis->startSnapshot && startView && startView->valid && startView->sets == view->sets &&
      startView->ways == view->ways && startView->storage.size() == block->sets)
    for (std::uint32_t s = 0; s < block->sets; ++s)
      if (startView->storage[s].loaded) MapSet(*block, startView->storage[s], s);
  return block;
}

// Turns what the preparation passes left behind into the state the analysis starts from: first
// memory, then caches, and last the counters and interval lists.
void CTS_CompleteStartState() {
  const CtsAnalysis* analysis = CTS_AnalysisCell().get();
  const bool useVm = analysis && analysis->useVm;
  CtsContext& context = CTS_CurrentContext();
  CTS_ForEachPage(context, [useVm](CtsPage& page) {
    // A written byte no longer tells its value at the start, so it becomes undefined. Other bytes
    // keep nothing but their valid flag.
    for (CtsByteState& s : page.state)
      s = (s & (kCtsUndefined | kCtsWritten)) ? kCtsUndefined : static_cast<CtsByteState>(s & kCtsValid);
    CTS_ApplyMapClasses(page);
    if (const std::uint8_t* vm =
            useVm ? VM_GetPageBuffer(page.base, kCtsAccessClass, kCtsPageBytes, nullptr, false) : nullptr) {
      // Where the VM holds the page, its data replaces the replayed bytes and makes all of them
      // valid, including those just marked undefined. The other flags stay.
      std::copy_n(vm, kCtsPageBytes, page.data.begin());
      for (CtsByteState& s : page.state) s = static_cast<CtsByteState>((s & ~kCtsUndefined) | kCtsValid);
    }
    for (std::size_t slot = 0; slot < CtsCounterSlots::size(); ++slot) page.counters.Set(slot, nullptr);
  });
  // The cache views keep what was captured (they cannot be read again from
  // the target); the MMU views read the target afresh.
  MMU_InvalidateViews();
  // The entries start as null, so without useCache the context ends up with no cache blocks.
  std::array<CtsModelBlock*, kCtsCaches> caches{};
  if (analysis && analysis->useCache)
    for (int unit = 0; unit < kCtsCaches; ++unit)
      caches[static_cast<std::size_t>(unit)] = reinterpret_cast<CtsModelBlock*>(
          CTS_LoadCacheFromView(WritableCacheBlock(unit), &CACHE_View(unit), &CACHE_View(unit, true)));
  // The state part starts anew; the loaded cache blocks stay.
  CTS_InitContextState(context);
  // The reset has just cleared all model blocks, so the saved pointers go back in. Units beyond
  // the caches stay empty.
  std::copy(caches.begin(), caches.end(), context.model.blocks.begin());
}

namespace {

void MarkFrame(std::uint32_t start, std::uint32_t size, CtsByteState set, CtsByteState clear) {
  // A frame that is too large is reported and left entirely unmarked.
  if (size > 0xFFFF) {
    CTS_ReportWarning("stackframe too large", size);
    return;
  }
  // The 64-bit counter lets the loop end at the top of the address space: start 0xFFFFFFF0 with
  // size 0x20 marks 16 bytes and does not wrap to 0.
  for (std::uint64_t a = start; a < std::uint64_t{start} + size && a <= 0xFFFFFFFFu; ++a) {
    const auto address = static_cast<std::uint32_t>(a);
    // Looked up for each byte, because a frame may cross pages.
    CtsByteState& s = CTS_GetPage(address, address, true)->state[address % kCtsPageBytes];
    s = static_cast<CtsByteState>((s & ~clear) | set);
  }
}

}  // namespace

void CTS_MarkStackFrameNoRead(std::uint32_t start, std::uint32_t size) {
  // Also takes away kCtsNoWrite, so a frame marked that way before loses the flag.
  MarkFrame(start, size, kCtsNoRead, kCtsNoWrite);
}

void CTS_MarkStackFrameNoAccess(std::uint32_t start, std::uint32_t size) {
  // Clears nothing; flags already present stay beside the new one.
  MarkFrame(start, size, kCtsNoAccess, 0);
}
