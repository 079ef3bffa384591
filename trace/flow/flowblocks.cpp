// The flow cache of the derived views over compressed trace, and the small
// record utilities around it (cycle mnemonics, block lookup, fill
// operations, state initialisers).
//
// A view's records are split into blocks of 2^n records.  Every block has a
// descriptor that keeps the decoder state at its end; up to 256 blocks keep
// their decoded cells in an entry.  ANA_GenerateFlow decodes the block of a
// wanted record from the nearest saved state that can be trusted and walks
// further back, pass by pass, while the result still depends on context from
// before the place it began at.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "core/host/mem.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/art.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"
#include "trace/flow/flowview.h"
#include "trace/flow/systraceformats.h"
#include "trace/methods/anahw.h"

namespace {

// Bit 30 travels inside error counts next to the count itself, so code that adds or compares such
// values has to split the two as AddErrors does.
constexpr std::uint32_t kGapBit = 0x40000000u;
constexpr std::uint32_t kProgramAccess = 0x11100000u;
// Descriptors and states of the whole trace fit into this many bytes.
constexpr std::int64_t kDescriptorBudget = 0x10000000;
constexpr std::int32_t kStateSize = sizeof(FlowDecoderState);

// An offset of all ones in flowStart means that no start address is set. artGeneration is the ART
// generation the cache was last set up for, and stays at -1 until then.
struct Globals {
  AddressValue flowStart{0xffffffffu, 0};
  std::uint32_t secondaryStart = 0;
  std::int32_t artGeneration = -1;
};
Globals g;

void ResetGlobals() { g = Globals{}; }
KvnResetRegistration g_reset(&ResetGlobals);

bool FlowStartSet() { return g.flowStart.offset != 0xffffffffu; }

// Adds decoder errors to a count: bit 30 (a gap was met) stays once set.
std::uint32_t AddErrors(std::uint32_t count, std::uint32_t errors) {
  // The gap bit is taken out before adding and put back after: 0x40000003 plus 5 gives 0x40000008.
  // Masking the sum again drops a carry into bit 30, so a very large count cannot pass for a gap.
  const std::uint32_t gap = (count | errors) & kGapBit;
  return (((count & ~kGapBit) + (errors & ~kGapBit)) & ~kGapBit) | gap;
}

// The blocks the walk back may step over without a saved state before it
// begins there: the cluster of record blocks the analyzer reads together,
// which only the analyzer hardware variants (QORN, Glandover, Ombrelquin)
// set; 1 for the host back-ends and without an analyzer.
int ClusterSize() {
  const AnalyzerHardware& hw = ANA_Hardware();
  const int v = hw.variantByte;
  const bool variantSets = v == 1 || v == 4 || v == 5 || v == 7;
  return hw.present && variantSets ? std::max(1, hw.clusterSize) : 1;
}

// A deadline of 0 means that no time limit is running.
bool DeadlinePassed(const FlowViewCache& c) {
  return c.deadline != 0 && std::int64_t{OS_GetTimeMs()} >= c.deadline;
}

// Holds a lock on an entry for the lifetime of the holder.
class EntryLock {
 public:
  explicit EntryLock(FlowCacheEntry* entry = nullptr) { Take(entry); }
  ~EntryLock() { Release(); }
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;
  // Releases the entry held so far first, so one holder never keeps two entries locked. Locks are
  // counted, so several holders may share an entry.
  void Take(FlowCacheEntry* entry) {
    Release();
    entry_ = entry;
    if (entry_) ++entry_->locks;
  }
  void Release() {
    // The count may already be 0, because ANA_ResetFlowCache and a new use of the entry clear it
    // under a holder; the test keeps it from going below 0.
    if (entry_ && entry_->locks) --entry_->locks;
    entry_ = nullptr;
  }

 private:
  FlowCacheEntry* entry_ = nullptr;
};

void FillBlock(FlowViewCache& c, TraceObject* view, FlowCacheEntry& e, std::int32_t b);

// A block that already had final cells is decoded again into the spare
// entry (filled afresh); its descriptor and saved state come back when this
// ends.
class SpareDecode {
 public:
  SpareDecode(FlowViewCache& c, TraceObject* view, FlowBlockDesc& desc, std::int32_t block) : c_(c), desc_(&desc) {
    saved_ = desc;
    // The descriptor only points to its state, so copying the descriptor alone would not preserve
    // it. Both copies must be taken before the decoding pass writes through desc.
    state_ = *desc.state;
    FlowCacheEntry& spare = c.entries[kFlowSpareEntry];
    spare.status = kFlowEntryOpen;
    spare.locks = 0;
    spare.valid = 0;
    spare.block = block;
    desc.entry = &spare;
    // ANA_GetFlowBlock fills cells only when it assigns an entry. Here the descriptor already has
    // one, so the input must be loaded by hand.
    FillBlock(c, view, spare, block);
  }
  ~SpareDecode() {
    *desc_ = saved_;
    *desc_->state = state_;
    FlowCacheEntry& spare = c_.entries[kFlowSpareEntry];
    spare.block = -1;
    spare.locks = 0;
    spare.status = kFlowEntryOpen;
    spare.valid = 0;
  }
  SpareDecode(const SpareDecode&) = delete;
  SpareDecode& operator=(const SpareDecode&) = delete;

 private:
  FlowViewCache& c_;
  FlowBlockDesc* desc_;
  FlowBlockDesc saved_;
  FlowDecoderState state_;
};

// Clears the whole block, then lets the view's fill operation load the raw input from the parent.
// The range given is always a full block, also when the view's records end inside it.
void FillBlock(FlowViewCache& c, TraceObject* view, FlowCacheEntry& e, std::int32_t b) {
  std::fill_n(e.cells, c.blockSize, FlowCell{});
  if (c.fill && view->parent) c.fill(view->parent, e.cells, b, b + c.blockSize);
}

// Takes a record number, not a block index: with a shift of 9, record 1300 lies in block 2. A
// number past the last descriptor gives null, and callers that dereference the result directly
// rely on having checked the range.
FlowBlockDesc* DescOf(FlowViewCache& c, std::int32_t b) {
  const std::size_t index = static_cast<std::size_t>(b >> c.shift);
  return index < c.blocks.size() ? &c.blocks[index] : nullptr;
}

// The result of one decoding pass.
enum class PassEnd { Done, Impossible, Deadline };

// Serves one ANA_GenerateFlow call. Run chooses the place to begin with WalkBack and lets Pass
// decode from there, repeating until the wanted block is final. Results stay in the cache's
// descriptors and entries; only the error count is kept here.
class Generator {
 public:
  Generator(TraceObject* view, FlowViewCache& c, FlowStateInitFn init, FlowDecodeFn decode)
      : view_(view), c_(c), init_(init), decode_(decode) {}

  int Run(std::int32_t record);
  std::uint32_t Errors() const { return errors_; }

 private:
  std::int32_t WalkBack(std::int32_t begin) const;
  PassEnd Pass(std::int32_t start, std::int32_t end, std::int32_t requested);
  bool Final(std::int32_t b) const {
    const FlowBlockDesc* d = DescOf(c_, b);
    return d && d->entry && d->entry->status == kFlowEntryFinal;
  }

  TraceObject* view_;
  FlowViewCache& c_;
  FlowStateInitFn init_;
  FlowDecodeFn decode_;
  std::uint32_t errors_ = 0;
};

// Returns the first record of the block where decoding should begin. Stopping just behind a saved
// block makes Pass continue from that block's state; stopping behind an unsaved one makes it start
// afresh.
std::int32_t Generator::WalkBack(std::int32_t begin) const {
  const std::int32_t bs = c_.blockSize;
  const FlowBlockDesc* requested = DescOf(c_, begin);
  // Word 1 names, nibble by nibble, what the block still needed from before its beginning. A block
  // never decoded has no such list, so 0 is taken and the nearest usable state will do.
  std::uint32_t u = requested && requested->saved ? requested->state->word[1] : 0;
  std::int32_t start = begin;
  int missing = 0;
  const int cluster = ClusterSize();
  while (start >= bs) {
    const FlowBlockDesc& p = *DescOf(c_, start - bs);
    // An anchored state was decoded without a break from record 0, so going back further cannot
    // improve it.
    if (p.anchored) break;
    if (p.saved) {
      // A saved state with word 0 at zero holds nothing to continue from and is stepped over.
      const std::uint32_t mode = p.state->word[0];
      if (mode == 0) {
        start -= bs;
        continue;
      }
      if (u == 0) break;
      // A nonzero nibble in the earlier block's word 0 settles the same nibble of the need. With a
      // need of 0x21, a word 0 of 0x10 leaves 0x01 and the walk goes on; 0x11 leaves 0 and it
      // stops.
      for (int k = 0; k < 8; ++k)
        if (mode & (0xFu << (4 * k))) u &= ~(0xFu << (4 * k));
      if (u == 0) break;
      start -= bs;
      continue;
    }
    // With a cluster size of 4 the walk steps over three unsaved blocks and stops at the fourth;
    // with 1 it stops at the first.
    if (++missing >= cluster) break;
    start -= bs;
  }
  return start;
}

// Decodes the blocks from start up to end in order, handing one state on from block to block, and
// records each block's end state and how far its cells can be relied on. Start must be a block
// boundary.
PassEnd Generator::Pass(std::int32_t start, std::int32_t end, std::int32_t requested) {
  const std::int32_t bs = c_.blockSize;
  const std::int32_t count = c_.recordCount;
  const std::int32_t wantedEnd = std::min(requested + bs, count);
  FlowDecoderState state;
  bool anchored = false;
  const FlowBlockDesc* before = start >= bs ? DescOf(c_, start - bs) : nullptr;
  if (start == 0 || !before || !before->saved) {
    state = FlowDecoderState{};
    state.word[4] = 0xffffffffu;
    state.word[5] = kProgramAccess;
    // Word 2 is the next record to decode. It is compared with the block end below, so it has to
    // be right even without an initialiser.
    state.word[2] = static_cast<std::uint32_t>(start);
    if (start == 0) {
      if (FlowStartSet()) {
        state.word[4] = g.flowStart.offset;
        state.word[0] = 1;
      }
      anchored = true;
    }
    // Runs after the defaults and may overwrite them, including the start address just set; an
    // initialiser that does so has to apply that address itself.
    if (init_) init_(view_, &state, start);
  } else {
    state = *before->state;
    anchored = before->anchored != 0;
  }
  int blocksThisPass = 0;
  for (std::int32_t blk = start; blk < end; blk += bs) {
    FlowBlockDesc& d = *DescOf(c_, blk);
    const std::int32_t blockEnd = std::min(blk + bs, count);
    // An earlier block that was already entered with the same word 0 and the same anchoring ends
    // the pass here, before the wanted block is reached. Run then tries again from further back.
    if (blk < requested && d.saved && d.startWord == state.word[0] && (d.anchored != 0) == anchored)
      return PassEnd::Done;
    // Blocks behind the wanted one are decoded only to complete its overlap. If such a block
    // already has finished cells, the work goes to the spare entry so that they are not
    // overwritten.
    std::optional<SpareDecode> spare;
    if (blk >= wantedEnd && d.entry &&
        (d.entry->status == kFlowEntryFinal || d.entry->status == kFlowEntryDepends))
      spare.emplace(c_, view_, d, blk);
    FlowCacheEntry* previous = nullptr;
    EntryLock previousLock;
    // The previous block may be waiting for this one to complete its last records. Its entry is
    // locked before ANA_GetFlowBlock runs, which could otherwise evict it to make room for this
    // block.
    if (c_.overlap && blk >= bs) {
      FlowBlockDesc* p = DescOf(c_, blk - bs);
      if (p->entry && p->entry->status == kFlowEntryDepends) {
        previous = p->entry;
        previousLock.Take(previous);
      }
    }
    std::int32_t valid = 0;
    ANA_GetFlowBlock(view_, blk, &valid);
    FlowCacheEntry* e = d.entry;
    const std::uint32_t startWord = state.word[0];
    std::int32_t rc = 0;
    {
      // The lock keeps block lookups made during decoding from giving this entry to another block.
      EntryLock own(e);
      e->status = kFlowEntryDecoding;
      // Valid means only that decoding has reached the entry, which is what ANA_FlowBlockBaseValid
      // asks for; whether the cells are final is told by the status.
      e->valid = 1;
      // Needs are collected per block, so those of the previous block must not carry over.
      state.word[1] = 0;
      // The state may already stand at or beyond this block's end; then there is nothing to
      // decode, but the block still gets its status and saved state.
      if (static_cast<std::int32_t>(state.word[2]) < blockEnd) {
        ++c_.blocksDecoded;
        rc = decode_(view_, &state, blockEnd);
      }
    }
    if (rc == -1) {
      e->status = kFlowEntryOpen;
      return PassEnd::Impossible;
    }
    errors_ = AddErrors(errors_, static_cast<std::uint32_t>(rc));
    // Nothing lies before record 0, so an anchored block has no open needs, whatever the decoder
    // noted.
    if (anchored) state.word[1] = 0;
    std::uint8_t mark = 0;
    // A block without needs is final at once if it is the last one or the view has no overlap;
    // otherwise it waits for the next block. Any remaining need leaves it open for a pass from
    // further back.
    if (anchored || state.word[0] != 0)
      mark = (blockEnd >= count || c_.overlap == 0) ? kFlowEntryFinal : kFlowEntryDepends;
    e->status = state.word[1] == 0 ? mark : kFlowEntryOpen;
    // This block has now been decoded from the previous one's end state, which also completes the
    // records running over the boundary.
    if (previous && e->status != kFlowEntryOpen) previous->status = kFlowEntryFinal;
    d.saved = 1;
    d.startWord = startWord;
    d.anchored = anchored ? 1 : 0;
    *d.state = state;
    // Puts back the descriptor and saved state of a block decoded into the spare entry, undoing
    // the assignments just made. The local state is untouched and carries on into the next block.
    spare.reset();
    // Asks for the time once in 16 blocks, and only after this block's state is saved, so that a
    // later call can continue from the work done so far.
    if (++blocksThisPass % 16 == 0 && state.word[0] != 0 && (c_.flags & kFlowReadTimed) && DeadlinePassed(c_))
      return PassEnd::Deadline;
  }
  return PassEnd::Done;
}

// Repeats passes until the wanted block is final. A result of 0 does not prove that it is: it is
// also returned when a pass from record 0 left the block open.
int Generator::Run(std::int32_t a) {
  const std::int32_t bs = c_.blockSize;
  const std::int32_t count = c_.recordCount;
  const std::int32_t b = a & ~c_.blockMask;
  const std::int32_t wantedEnd = std::min(b + bs, count);
  // Rounds the overlap up to whole blocks. With blocks of 512, an overlap of 0 gives 511 & ~511 =
  // 0 extra records, and 100 gives 611 & ~511 = 512, one further block.
  const std::int32_t end = std::min(count, wantedEnd + ((bs - 1 + c_.overlap) & ~c_.blockMask));
  std::int32_t lastStart = -1;
  bool laterDone = false;
  for (;;) {
    if (Final(b)) return 0;
    const FlowBlockDesc& r = *DescOf(c_, b);
    std::int32_t begin = b;
    bool later = false;
    // The wanted block is decoded and lacks only its overlap, so the next block alone is tried
    // first. This happens once per call; if it does not help, the ordinary passes follow.
    if (!laterDone && r.entry && r.entry->status == kFlowEntryDepends && b + bs < count) {
      begin = b + bs;
      later = laterDone = true;
    }
    std::int32_t start = WalkBack(begin);
    if (!later) {
      // Every pass reaches further back than the one before.
      if (lastStart == 0) return 0;
      // Forces progress when the walk returns the same place: after a pass from 2048 with blocks
      // of 512, the next begins at 1536 at the latest. This is what makes the loop end, at record
      // 0 if need be.
      if (lastStart > 0 && start >= lastStart) start = lastStart - bs;
      lastStart = start;
    }
    const PassEnd rc = Pass(start, later ? std::min(count, begin + bs) : end, b);
    if (rc == PassEnd::Impossible) {
      if (!(c_.flags & 0x900)) EMU_ShowLastError();
      return kFlowReadImpossible;
    }
    if (Final(b)) return 0;
    if (c_.flags & kFlowReadTimed) {
      if (rc == PassEnd::Deadline || DeadlinePassed(c_)) return kFlowReadLater;
    } else if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      WIN_Error(nullptr);
    }
  }
}

// Clears the deadline and adds the errors of a generator call to the view's
// count whatever way the call ends.
class GeneratorFinish {
 public:
  GeneratorFinish(FlowViewCache& c, const Generator& gen) : c_(c), gen_(gen) {}
  ~GeneratorFinish() {
    c_.deadline = 0;
    // The display update is requested only when the view goes from no errors to some, not for
    // every further error.
    const bool before = c_.errors != 0 || c_.errors2 != 0;
    c_.errors = AddErrors(c_.errors, gen_.Errors());
    if (!before && (c_.errors != 0 || c_.errors2 != 0)) EMU_SetPendingUpdateFlags(kUpdTrace);
  }
  GeneratorFinish(const GeneratorFinish&) = delete;
  GeneratorFinish& operator=(const GeneratorFinish&) = delete;

 private:
  FlowViewCache& c_;
  const Generator& gen_;
};

}  // namespace

// ---- Flow cache -------------------------------------------------------------------------------

FlowViewCache* ANA_FlowCacheOf(TraceObject* view) { return view ? view->flowCells.get() : nullptr; }

// Adds the decoder errors of the object's own cache and of every parent below it, since errors in
// a lower view also affect what is derived from it.
TraceErrorFigures ANA_ObjectErrorFigures(const TraceObject* object) {
  TraceErrorFigures f = TRACE_ErrorFigures(object);
  for (const TraceObject* o = object; o; o = o->parent) {
    const FlowViewCache* c = o->flowCells.get();
    if (!c) continue;
    if (c->errors != 0) {
      f.errorCount = AddErrors(f.errorCount, c->errors);
      f.states |= kTraceErrorDecoder;
    }
    if (c->errors2 != 0) {
      f.fifoFullCount += c->errors2;
      f.states |= kTraceErrorFifoFull;
    }
  }
  return f;
}

// Callers get the variable itself and write through it. ANA_AllocFlowCache clears both start
// values, so they have to be set after the view's state is up to date, or be kept across that call
// as ANA_FlowProcess does.
AddressValue& ANA_FlowStartAddress() { return g.flowStart; }
std::uint32_t& ANA_FlowSecondaryStart() { return g.secondaryStart; }

// Returns the cells of the block containing the record and assigns an entry if it has none. A new
// entry holds only the raw input; decoding is left to Generator::Pass. Count is cut off at the end
// of the view, and a record outside it gives null with a count of 0.
FlowCell* ANA_GetFlowBlock(TraceObject* view, std::int32_t record, std::int32_t* count) {
  *count = 0;
  FlowViewCache* c = ANA_FlowCacheOf(view);
  if (!c || record < 0 || record >= c->recordCount) return nullptr;
  const std::int32_t b = record & ~c->blockMask;
  FlowBlockDesc* d = DescOf(*c, b);
  if (!d) return nullptr;
  if (!d->entry) {
    // Small reads and the others use separate ranges of entries, so neither can push out the
    // blocks of the other.
    const bool small = (c->flags & kFlowReadSmall) != 0;
    const int first = small ? 0 : kFlowSmallEntries;
    const int last = small ? kFlowSmallEntries : kFlowCacheEntries;
    FlowCacheEntry* best = nullptr;
    for (int i = first; i < last; ++i) {
      FlowCacheEntry& e = c->entries[static_cast<std::size_t>(i)];
      // Age is set when an entry is assigned, not when it is used, so the unlocked entry assigned
      // longest ago is replaced.
      if (e.locks == 0 && (!best || e.age < best->age)) best = &e;
    }
    if (!best) WIN_Error("!!fatal flowcache locks");
    // The old block loses its cells but keeps its saved state, so decoding can still continue from
    // it. The check leaves the descriptor alone if it no longer refers to this entry.
    if (best->block >= 0)
      if (FlowBlockDesc* old = DescOf(*c, best->block); old && old->entry == best) old->entry = nullptr;
    best->status = kFlowEntryOpen;
    best->locks = 0;
    best->valid = 0;
    best->block = b;
    best->age = ++c->age;
    d->entry = best;
    const std::int32_t index = b >> c->shift;
    // The range is empty while highBlock is below lowBlock. The first block then sets lowBlock
    // directly: a first index of 7 gives 7, where the minimum with the initial 0 would give 0.
    // ANA_ResetFlowCache clears only the descriptors in this range.
    c->lowBlock = c->highBlock < c->lowBlock ? index : std::min(c->lowBlock, index);
    c->highBlock = std::max(c->highBlock, index);
    FillBlock(*c, view, *best, b);
  }
  *count = std::min(c->blockSize, c->recordCount - b);
  return d->entry->cells;
}

int ANA_GenerateFlow(TraceObject* view, std::int32_t record, std::uint32_t mask, FlowStateInitFn init,
                     FlowDecodeFn decode, FlowFillFn fill) {
  FlowViewCache* c = ANA_FlowCacheOf(view);
  if (!c || !decode) return kFlowReadImpossible;
  // Flags and fill operation must be stored before Run, because ANA_GetFlowBlock and FillBlock
  // take them from the cache.
  c->flags = mask;
  c->fill = fill;
  if ((mask & kFlowReadTimed) && c->deadline == 0)
    c->deadline = std::int64_t{OS_GetTimeMs()} + 100;
  // The order matters: finish refers to gen and is destroyed first. It is also built before the
  // range check, so the deadline is cleared even for a record outside the view.
  Generator gen(view, *c, init, decode);
  GeneratorFinish finish(*c, gen);
  if (record < 0 || record >= c->recordCount) return 0;
  return gen.Run(record);
}

// Drops all decoded cells and saved states but keeps the memory. The lookup cache and code lines
// are reset even if the view has no cache.
void ANA_ResetFlowCache(TraceObject* view) {
  FlowViewCache* c = ANA_FlowCacheOf(view);
  if (c) {
    for (std::size_t i = 0; i < c->entries.size(); ++i) {
      FlowCacheEntry& e = c->entries[i];
      e.status = kFlowEntryOpen;
      e.locks = 0;
      e.valid = 0;
      e.age = 0;
      e.block = -1;
    }
    const std::int32_t lastBlock = c->recordCount > 0 ? (c->recordCount - 1) >> c->shift : -1;
    const std::int32_t high = std::min<std::int32_t>(std::min(c->highBlock, lastBlock),
                                                     static_cast<std::int32_t>(c->blocks.size()) - 1);
    for (std::int32_t i = std::max(0, c->lowBlock); i <= high; ++i) {
      FlowBlockDesc& d = c->blocks[static_cast<std::size_t>(i)];
      d.anchored = d.saved = d.spare = 0;
      d.startWord = 0;
      // Pass and WalkBack look at a state only while saved is set, so the remaining words may keep
      // old values.
      d.state->word[0] = d.state->word[1] = 0;
      d.entry = nullptr;
      *d.mark = 0;
    }
    // Blocks decoded past the range (a shorter record count since) keep no
    // entry either: every entry was just emptied.
    for (FlowBlockDesc& d : c->blocks) d.entry = nullptr;
    c->lowBlock = 0;
    c->highBlock = -1;
    c->errors = c->errors2 = 0;
    c->age = 0;
    c->deadline = 0;
  }
  TRACE_ClearLookupCache();
  ANA_ResetCodeLines();
  EMU_SetPendingUpdateFlags(kUpdTrace);
}

int ANA_EnsureFlowPools() {
  try {
    TRACE_InitLookupCache();
    ANA_ResetCodeLines();
    if (ANA_AllocExpandBuffer() < 0) return -1;
  } catch (const std::bad_alloc&) {
    MEM_ReportOutOfMemory();
    return -1;
  }
  return 1;
}

// Makes the cache large enough for the capacity or the view's records, whichever is more, and
// empties it. An existing cache that is large enough keeps its buffers and block size. Returns 1,
// or -1 when memory runs out.
int ANA_AllocFlowCache(TraceObject* view, std::int32_t capacity) {
  capacity = std::max({capacity, view->recordCount, std::int32_t{0}});
  FlowViewCache* c = ANA_FlowCacheOf(view);
  if (!c || c->capacity < capacity) {
    // The old cache is given up before the new one is built, so both need not fit at once. The
    // view gets the new one only when it is complete; after a failure it has none.
    view->flowCells.reset();
    try {
      auto cache = std::make_shared<FlowViewCache>();
      // Blocks start at 512 records and double until the descriptors fit the budget, so a longer
      // trace gets larger blocks, not more memory for descriptors.
      int n = 9;
      while (kDescriptorBudget / (kStateSize + 24) < (std::int64_t{capacity} >> n) + 8) ++n;
      // Rounds to a multiple of 8 with at least 8 blocks to spare: 65536 records in blocks of 512
      // need 128, and (128 + 15) & ~7 gives 136.
      const std::int32_t blocks = static_cast<std::int32_t>(((std::int64_t{capacity} >> n) + 15) & ~std::int64_t{7});
      cache->shift = n;
      cache->blockSize = std::int32_t{1} << n;
      cache->blockMask = cache->blockSize - 1;
      cache->capacity = capacity;
      cache->blocks.resize(static_cast<std::size_t>(blocks));
      cache->states.resize(static_cast<std::size_t>(blocks));
      cache->marks.resize(static_cast<std::size_t>(blocks));
      cache->cells.resize(static_cast<std::size_t>(kFlowCacheEntries + 1) * static_cast<std::size_t>(cache->blockSize));
      // Descriptors and entries point into these vectors, so the vectors must not be resized from
      // here on.
      for (std::size_t i = 0; i < cache->blocks.size(); ++i) {
        cache->blocks[i].state = &cache->states[i];
        cache->blocks[i].mark = &cache->marks[i];
      }
      for (std::size_t i = 0; i < cache->entries.size(); ++i)
        cache->entries[i].cells = cache->cells.data() + i * static_cast<std::size_t>(cache->blockSize);
      view->flowCells = std::move(cache);
    } catch (const std::bad_alloc&) {
      MEM_ReportOutOfMemory();
      return -1;
    }
    c = view->flowCells.get();
  }
  c->recordCount = std::max(0, view->recordCount);
  if (ANA_EnsureFlowPools() < 0) return -1;
  g.flowStart = AddressValue{0xffffffffu, 0};
  g.secondaryStart = 0;
  ANA_ResetFlowCache(view);
  return 1;
}

// Rebuilds the view when the parent's generation has changed, and otherwise passes on the parent's
// result with the cached cells intact. Each call also ends a running time limit.
int ANA_FlowViewState(TraceObject* view, const void* argument) {
  const int rc = ANA_ParentState(view, argument);
  if (rc == -1) return -1;
  TraceObject* parent = view->parent;
  FlowViewCache* c = ANA_FlowCacheOf(view);
  if (c) c->deadline = 0;
  if (c && parent->generation == view->generation) return rc;
  // Both ends are inclusive: first -99 and last 0 give 100 records. An empty range, with last one
  // below first, gives 0.
  view->recordCount = std::max(0, *view->lastCell - *view->firstCell + 1);
  // Sizing by the parent's depth lets the record count grow later without a new allocation.
  const std::int32_t capacity = std::max(view->recordCount, parent->depthCell ? *parent->depthCell : 0);
  if (ANA_AllocFlowCache(view, capacity) < 0) {
    // Keeps the next call from taking the incompletely set up view as current.
    view->generation = -1;
    return -1;
  }
  // The allocation may have replaced the cache, so the earlier pointer must not be used any more.
  c = ANA_FlowCacheOf(view);
  view->generation = parent->generation;
  view->options = parent->options;
  view->hasTimestamps = parent->hasTimestamps;
  c->settings = parent->recordFlags;
  c->overlap = 0;
  return rc;
}

int ANA_FlowViewStateLarge(TraceObject* view, const void* argument) {
  const int rc = ANA_FlowViewState(view, argument);
  // Set after every call, because a rebuild copies the options from the parent and would lose the
  // bit.
  view->options |= 0x4;
  return rc;
}

int ANA_SystemTraceViewState(TraceObject* view, const void* argument) {
  switch (SYSTRACE_DecodeMode()) {
    case 5:
    case 6:
      return ANA_FlowViewState(view, argument);
    case 7:
    case 64:
    case 65:
      return ANA_FlowViewStateLarge(view, argument);
    default: {
      // Messages and packets run over block ends: each block is finished
      // by decoding 100 records of the next one.
      const int rc = ANA_FlowViewState(view, argument);
      if (FlowViewCache* c = ANA_FlowCacheOf(view)) c->overlap = 100;
      return rc;
    }
  }
}

// Returns the source's own result while the generation is unchanged and a cache exists, and 1
// after a rebuild. The generation is noted only after the allocation succeeded, so a failure is
// tried again.
int ANA_UpdateArtFlowCache(TraceObject* view, const void* argument) {
  TraceSource& art = ART_Source();
  const int rc = ART_StateFn(&art, argument);
  if (rc == -1) return -1;
  if (art.generation == g.artGeneration && ANA_FlowCacheOf(view)) return rc;
  view->recordCount = std::max(0, art.Last() - art.First() + 1);
  if (ANA_AllocFlowCache(view, 65536) < 0) return -1;
  g.artGeneration = art.generation;
  return 1;
}

// ---- State initialisers and fill operations ---------------------------------------------------

std::int32_t ANA_InitFlowFramesState(TraceObject*, FlowDecoderState* state, std::int32_t start) {
  FlowDecoderState& s = *state;
  s.word[0] = 0;
  s.word[2] = static_cast<std::uint32_t>(start);
  s.word[3] = 0xffffffffu;
  s.word[4] = 0xffffffffu;
  s.word[5] = kProgramAccess;
  s.word[6] = 0;
  s.word[8] = 0;
  s.word[11] = 0xffffffffu;
  s.word[12] = 0xffffffffu;
  s.word[13] = 0;
  s.word[14] = 1;
  s.word[15] = 0;
  // Pass has already applied the start address, but the assignments above have overwritten it, so
  // it is set again. It holds only for record 0.
  if (start == 0 && FlowStartSet()) {
    s.word[4] = s.word[6] = g.flowStart.offset;
    s.word[0] = 1;
  }
  return start;
}

namespace {

// The initial state of the system-trace decoders: not synchronised, no
// current master or address (its access class given), the timestamp as
// given.
std::int32_t InitSystemTraceState(FlowDecoderState& s, std::int32_t start, std::uint32_t access,
                                  std::uint32_t time) {
  s.word[0] = 0;
  s.word[2] = static_cast<std::uint32_t>(start);
  s.word[4] = 0xffffffffu;
  s.word[5] = access;
  s.word[6] = s.word[7] = 0;
  s.word[16] = s.word[17] = time;
  return start;
}

// Words 0 and 1 of the cells of records first..end-1 from the frame control
// byte and payload that the reader gives.  Readers clear the record they
// fill; only the two words taken are cleared here, for a reader that leaves
// a record it has not got alone.
void FillFrames(TraceObject* parent, TraceReadFn read, FlowCell* cells, std::int32_t first, std::int32_t end) {
  // Cell ranges count from 0, while the parent's records may begin elsewhere: with a first record
  // of -1000, index 512 reads record -488.
  const std::int32_t base = parent->First();
  TraceRecord r;
  TRACE_ClearRecord(r);
  for (std::int32_t i = first; i < end; ++i) {
    r.formatWord64 = r.formatWord68 = 0;
    read(parent, base + i, &r, 8);
    FlowCell& cell = cells[i - first];
    cell.flags = r.formatWord68 & 0xFF;
    cell.raw = r.formatWord64;
  }
}

}  // namespace

std::int32_t ANA_InitXtiState(TraceObject*, FlowDecoderState* state, std::int32_t start) {
  // Time 0 holds only at the start of the trace; a start further in is marked with all ones.
  return InitSystemTraceState(*state, start, 0x61100000u, start != 0 ? 0xffffffffu : 0);
}

std::int32_t ANA_InitStpState(TraceObject*, FlowDecoderState* state, std::int32_t start) {
  return InitSystemTraceState(*state, start, 0x7F100000u, 0);
}

void ANA_FillCellsFromRecords(TraceObject* parent, FlowCell* cells, std::int32_t first, std::int32_t end) {
  if (parent->readFn) FillFrames(parent, parent->readFn, cells, first, end);
}

// The program-flow view over a loaded file of another source may read the
// file's records directly (the flow-file diagnostic switch).
void ANA_FillCellsFromSource(TraceObject* parent, FlowCell* cells, std::int32_t first, std::int32_t end) {
  if (parent->kind != TraceKind::Onchip && ANA_Control().diagFlowFile)
    FillFrames(parent, &ANA_FileReadRecord, cells, first, end);
  else
    ANA_FillCellsFromRecords(parent, cells, first, end);
}

void ANA_CollectRecordByte(TraceObject* parent, FlowCell* cells, std::int32_t first, std::int32_t end) {
  if (!parent->readFn) return;
  const std::int32_t base = parent->First();
  TraceRecord r;
  TRACE_ClearRecord(r);
  for (std::int32_t i = first; i < end; ++i) {
    // Preset before each read, so a reader that does not write this byte yields 16 and not the
    // value of the record before.
    r.pad112[1] = 16;
    parent->readFn(parent, base + i, &r, 8);
    FlowCell& cell = cells[i - first];
    cell.flags = 0;
    cell.raw = r.pad112[1];
  }
}

// ---- Record utilities -------------------------------------------------------------------------

FlowCell* ANA_FlowBlockBase(TraceObject* view, std::int32_t record, std::int32_t* count) {
  *count = 0;
  // Unlike ANA_GetFlowBlock, this only looks: a block without an entry gives null, and nothing is
  // assigned or evicted.
  FlowViewCache* c = ANA_FlowCacheOf(view);
  if (!c || record < 0) return nullptr;
  const std::int32_t b = record & ~c->blockMask;
  const FlowBlockDesc* d = DescOf(*c, b);
  if (!d || !d->entry || record >= c->recordCount) return nullptr;
  *count = std::min(c->blockSize, c->recordCount - b);
  return d->entry->cells;
}

FlowCell* ANA_FlowBlockBaseValid(TraceObject* view, std::int32_t record, std::int32_t* count) {
  *count = 0;
  FlowViewCache* c = ANA_FlowCacheOf(view);
  if (!c || record < 0) return nullptr;
  const FlowBlockDesc* d = DescOf(*c, record & ~c->blockMask);
  if (!d || !d->entry || !d->entry->valid) return nullptr;
  return ANA_FlowBlockBase(view, record, count);
}

std::size_t ANA_FlowProcessBufferSize() { return 4042828; }

// Cycle codes 16-31 name the XTIv2/SDTI message headers, 32-47 the STP
// packets (from their format tables), 48-63 the transactions below.
void ANA_CycleMnemonic(char* cell, const TraceRecord& record) {
  static constexpr const char* kTransactions[16] = {
      "mc-idle", "sr     ", "mc-wr  ", "sr-null", "mc-rd  ", "sr     ", "mc-rdex", "sr-dva ",
      "mc-rdl ", "sr     ", "mc-wrnp", "sr-fail", "mc-wrc ", "sr     ", "mc-bcst", "sr-err ",
  };
  // The code is in bits 8 to 13 of the flags: 0x3200 gives 50, the third transaction, "mc-wr".
  // Codes below 16 leave the column blank.
  const std::uint32_t code = (record.flags >> 8) & 0x3F;
  const char* name = "       ";
  if (code >= 48)
    name = kTransactions[code - 48];
  else if (code >= 32)
    name = systrace::kStpPackets[code - 32].mnemonic;
  else if (code >= 16)
    name = systrace::kXtiHeaders[code - 16].mnemonic;
  // Writes exactly 7 characters and no terminating zero, so the names must be padded to that width
  // and the caller's buffer must have room for them.
  std::memcpy(cell, name, 7);
}

// ---- FLOWSTART and FLOWPROCESS ----------------------------------------------------------------

int ANA_FlowProcess(int processAll) {
  TraceObject* view = TRACE_FlowSlot ? *TRACE_FlowSlot : nullptr;
  if (!view || !(view->viewFlags & kTraceViewDerived) || !view->stateFn) return 0;
  // The command set the start addresses just before: a new allocation of
  // the cache for new data must not drop them.
  const AddressValue start = g.flowStart;
  const std::uint32_t secondary = g.secondaryStart;
  const int state = view->stateFn(view, nullptr);
  g.flowStart = start;
  g.secondaryStart = secondary;
  if (state == -1) return 0;
  // Needed even if the records are unchanged, because existing cells and saved states were decoded
  // with the earlier start address.
  ANA_ResetFlowCache(view);
  if (processAll != 1 || !view->readFn) return 1;
  WIN_StatusText(0, "Processing...");
  const std::int32_t first = view->First();
  const std::int32_t last = view->Last();
  TraceRecord r;
  // Blocks hold at least 512 records, so a step of 256 touches every one of them. The 64-bit
  // counter cannot overflow when last is near the 32-bit limit.
  for (std::int64_t n = first; n <= last; n += 256) {
    view->readFn(view, static_cast<std::int32_t>(n), &r, 0x2001);
    if (last - first >= 256) {
      // The check above guarantees a span of at least 1 for the division. With 2560 records
      // between first and last the span is 10, and at 1280 the display shows 5 * 100 / 10 = 50.
      const std::int64_t span = (std::int64_t{last} - first) >> 8;
      WIN_StatusText(static_cast<int>(((n - first) >> 8) * 100 / span), "Processing...");
    }
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      break;
    }
  }
  return 1;
}
