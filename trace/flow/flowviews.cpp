// The readers of the derived views that show decoded compressed trace as
// trace records, and the assignment of the data accesses of an instruction
// run to the loads and stores that made them.
//
// A view's reader first takes the source record from its parent, then the
// decoded FlowCell of the record from the flow cache, and writes the cell's
// meaning over the record: an instruction run becomes the record's flow part
// (flow address, executed-byte count, branch bits), a data access its
// address and byte lanes, a decoding error a flag.
#include <algorithm>
#include <cstdint>

#include "trace/flow/flowcache.h"
#include "trace/flow/flowtypes.h"
#include "trace/flow/flowview.h"

namespace {

// Cycle flags the program-flow view sets.
constexpr std::uint32_t kRecData = 0x1;
constexpr std::uint32_t kRecWrite = 0x40;
constexpr std::uint32_t kRecUnassigned = 0x400;
constexpr std::uint32_t kRecValueMissing = 0x8000;
constexpr std::uint32_t kRecFlow = 0x10000;
constexpr std::uint32_t kRecException = 0x20000;
constexpr std::uint32_t kRecAddressMissing = 0x40000;
constexpr std::uint32_t kRecNoDataMatch = 0x100000;
constexpr std::uint32_t kRecError = 0x200000;
constexpr std::uint32_t kRecFlowRecord = 0x1000000;
constexpr std::uint32_t kRecTarget = 0x2000000;
constexpr std::uint32_t kRecSecondException = 0x8000000;
constexpr std::uint32_t kRecContext = 0x20000000;
constexpr std::uint32_t kRecNeutral = 0x8;
constexpr std::uint32_t kRecBreak = 0x4;  // the flow restarts here
constexpr std::uint32_t kLaneMissing = 0x80000000u;
// A cell mark of the program-flow view: a 16-bit value is given in the
// data value.
constexpr std::uint32_t kCellHalfValue = 0x800;
// Instruction size of the processor.
constexpr std::uint32_t kInsn = 4;
// Access byte of a decoded instruction: size in bits 0-6, bit 7 a write.
constexpr std::uint8_t kAccessSize = 0x7f;
constexpr std::uint8_t kAccessWrite = 0x80;

using BlockLookup = FlowCell* (*)(TraceObject* view, std::int32_t record, std::int32_t* count);

// The cell of record i (relative to the view's first record) through the
// block lookup; null beyond the records of the view.
FlowCell* CellThrough(BlockLookup lookup, TraceObject* view, std::int32_t i) {
  const FlowViewCache* cache = ANA_FlowCacheOf(view);
  if (!cache || i < 0) return nullptr;
  std::int32_t count = 0;
  FlowCell* base = lookup(view, i, &count);
  const std::int32_t k = i & cache->blockMask;
  return base && k < count ? base + k : nullptr;
}

// The cell, its block loaded when absent.
FlowCell* CellAt(TraceObject* view, std::int32_t i) { return CellThrough(&ANA_GetFlowBlock, view, i); }

// Bit n of a 32-bit mask; 0 past its end.
std::uint32_t MaskBit(std::uint32_t mask, std::uint32_t n) { return n < 32 ? (mask >> n) & 1u : 0u; }

// The entry that holds the block of view record a is final.
bool BlockFinal(const FlowViewCache& cache, std::int32_t a) {
  const auto b = static_cast<std::size_t>(a >> cache.shift);
  if (b >= cache.blocks.size()) return false;
  const FlowCacheEntry* e = cache.blocks[b].entry;
  return e && e->status == kFlowEntryFinal;
}

// Cells of a view for a walk over records near each other: the block of
// the last cell found is kept while the cache takes no entry for another
// block (its age stays), so that cells of that block need no lookup.
class CellCursor {
 public:
  explicit CellCursor(TraceObject* view) : view_(view), cache_(ANA_FlowCacheOf(view)) {}
  // As CellThrough with the same lookup.
  FlowCell* At(BlockLookup lookup, std::int32_t i) {
    if (!cache_ || i < 0) return nullptr;
    if (base_ && age_ == cache_->age && i >= first_ && i < first_ + count_) return base_ + (i - first_);
    std::int32_t count = 0;
    FlowCell* base = lookup(view_, i, &count);
    const std::int32_t k = i & cache_->blockMask;
    if (!base || k >= count) return nullptr;
    base_ = base;
    first_ = i - k;
    count_ = count;
    age_ = cache_->age;
    return base + k;
  }
  FlowCell* Cell(std::int32_t i) { return At(&ANA_GetFlowBlock, i); }
  FlowCell* Present(std::int32_t i) { return At(&ANA_FlowBlockBase, i); }
  // The cache's age: it changes whenever a block is loaded (and may then
  // have read from the source).
  std::uint32_t Age() const { return cache_ ? cache_->age : 0; }

 private:
  TraceObject* view_;
  const FlowViewCache* cache_;
  FlowCell* base_ = nullptr;
  std::int32_t first_ = 0;
  std::int32_t count_ = 0;
  std::uint32_t age_ = 0;
};

// A part of a run written into the cell that owns it.
void WritePart(CellCursor& cells, std::int32_t owner, std::uint32_t mark, std::uint32_t start, std::uint32_t access,
               std::uint32_t bytes, std::uint32_t taken) {
  FlowCell* c = cells.Present(owner);
  if (!c) return;
  c->flags |= mark;
  c->runAddress = start;
  c->runAccess = access;
  c->runBytes = static_cast<std::uint16_t>(bytes);
  c->taken = taken;
}

}  // namespace

// ---- Readers -------------------------------------------------------------------------------------

int ANA_ReadParentRecord(TraceObject* view, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
  TraceObject* parent = view->parent;
  if (parent && parent->readFn) parent->readFn(parent, record, out, mask);
  return 0;
}

int ANA_ReadNoRecord(TraceObject*, std::int32_t, TraceRecord*, std::uint32_t) { return 0; }

int ANA_ReadFlowFramesView(TraceObject* view, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
  ANA_ReadParentRecord(view, record, out, mask);
  if (!(mask & kTraceReadAddress)) return 0;
  FlowViewCache* cache = ANA_FlowCacheOf(view);
  if (!cache) return 0;
  const std::int64_t index = std::int64_t{record} - view->First();
  if (index < 0 || index >= cache->recordCount) return 0;
  const auto a = static_cast<std::int32_t>(index);
  if (!BlockFinal(*cache, a)) {
    const int rc = ANA_GenerateFlow(view, a, mask, &ANA_InitFlowFramesState, &ANA_DecodeFlowFrames,
                                    &ANA_FillCellsFromSource);
    if (rc) return rc;
    cache = ANA_FlowCacheOf(view);
    if (!cache || !BlockFinal(*cache, a)) return 0;
  }
  const FlowCell& c = cache->blocks[static_cast<std::size_t>(a >> cache->shift)].entry->cells[a & cache->blockMask];
  const std::uint32_t m = c.flags;
  out->flowByte = static_cast<std::uint8_t>(m >> 24);
  // The frame control byte alone is no mark.
  if ((m & ~0xffu) == 0) return 0;
  if (m & kCellError) out->flags |= kRecError;
  if (m & kCellSync) out->flags |= kRecContext | kRecBreak;
  const AddressValue run{c.runAddress, c.runAccess};
  if (m & kCellRun) {
    FLOW_SetAddress(*out, run);
    out->flags = (out->flags & ~(kRecAddressMissing | kRecNeutral)) | kRecFlowRecord | kRecFlow;
    if (!(m & kCellMatchable)) out->flags |= kRecNoDataMatch;
    if (m & kCellException) {
      out->flags |= kRecException;
      out->flowFields[3] = static_cast<std::int16_t>(c.dataValue & 0xffff);
      if (m & kCellTrap) out->flags |= kRecSecondException;
    }
    out->logicalAddress = run;
    FLOW_SetExecutedBytes(*out, c.runBytes);
    out->flowFields[0] = static_cast<std::int16_t>(c.secondCount);
    FLOW_SetBranchBits(*out, c.taken);
    out->control[0] &= static_cast<std::uint8_t>(~1u);
  } else {
    if (m & (kCellTarget | kCellException | kCellHalfValue)) out->control[0] &= static_cast<std::uint8_t>(~1u);
    if (m & kCellTarget) {
      out->flags |= kRecTarget;
      out->flowByte |= 0x40;
      FLOW_SetAddress(*out, run);
      out->flowFields[0] = static_cast<std::int16_t>(c.secondCount);
    }
    if (m & kCellReturn) {
      out->flowByte |= 0x40;
      out->flags |= kRecTarget | kRecBreak;
      FLOW_SetAddress(*out, run);
      out->flowFields[0] = static_cast<std::int16_t>(c.secondCount);
    }
    if (m & kCellException) {
      out->flags |= (m & kCellTrap) ? kRecSecondException | kRecException | kRecFlow : kRecException | kRecFlow;
      FLOW_SetExecutedBytes(*out, c.runBytes);
      FLOW_SetBranchBits(*out, 0);
      out->flowFields[3] = static_cast<std::int16_t>(c.dataValue & 0xffff);
    }
    if (m & kCellHalfValue) {
      out->width = 2;
      out->laneMask = 12;
      out->flags = (out->flags & 0xfefffff7u) | 0x80040000u;
      for (int i = 0; i < 4; ++i) out->data[i] = static_cast<std::uint8_t>(c.dataValue >> (24 - 8 * i));
      // A value cell carries no instructions.
      FLOW_SetExecutedBytes(*out, 0);
    }
  }
  if (m & (kCellDataValue | kCellDataAddress)) {
    const std::uint32_t w = c.width & 0x7fu;
    out->width = static_cast<std::uint8_t>(w);
    out->laneMask = w >= 1 && w <= 4 ? kLaneMissing | ((1u << w) - 1) : kLaneMissing;
    out->flags = (out->flags & 0xfefffff7u) | kRecAddressMissing | kRecValueMissing | kRecData;
    if (m & kCellWrite) out->flags |= kRecWrite;
    if (!(m & kCellAssigned)) out->flags |= kRecUnassigned;
    if (m & kCellDataValue) {
      out->flags &= ~kRecValueMissing;
      out->laneMask &= ~kLaneMissing;
      for (int i = 0; i < 4; ++i) out->data[i] = static_cast<std::uint8_t>(c.dataValue >> (8 * i));
    }
    if (m & kCellDataAddress) {
      out->flags &= ~kRecAddressMissing;
      out->logicalAddress = AddressValue{c.dataAddress, c.dataAccess};
      out->addressValue = out->logicalAddress;
    }
  }
  return 0;
}

// ---- Data to instructions ------------------------------------------------------------------------

std::uint32_t ANA_DataAccessKind(TraceObject* view, std::uint32_t kind, std::int32_t cell) {
  switch (kind) {
    case 4: return kCellDataAddress;
    case 5: return kCellDataAddress | kCellWrite;
    case 6:
    case 7: {
      // A value frame right after its address frame continues that access.
      const FlowCell* previous = cell > 0 ? CellAt(view, cell - 1) : nullptr;
      if (previous && (previous->flags & 0x7u) == kind - 2) return 0;
      return kind == 6 ? kCellDataAddress : kCellDataAddress | kCellWrite;
    }
    default: return 0;
  }
}

int ANA_AssignDataToRuns(TraceObject* view, std::int32_t owner, std::int32_t end, std::int32_t firstData,
                         std::int32_t expected, std::uint32_t kinds) {
  if (expected <= 0) return 0;
  CellCursor cells(view);
  const FlowCell* r = cells.Present(owner);
  if (!r) return 0;
  const AddressValue start{r->runAddress, r->runAccess};
  const std::uint32_t total = r->runBytes;
  const std::uint32_t taken = r->taken;

  AddressValue at = start;
  std::uint32_t walked = 0;    // bytes of the run walked
  std::uint32_t branch = 0;    // branch bits of the run consumed
  std::int32_t partOwner = owner;
  std::uint32_t partStart = start.offset;
  std::uint32_t partBytes = 0;
  std::uint32_t partTaken = 0;
  std::uint32_t partBit = 0;
  std::int32_t search = firstData;
  std::int32_t found = 0;
  // A kind that was searched for in vain from some cell on is not found
  // later either (the search only moves on): each cell is looked at about
  // once, however long the run and the data group.
  bool exhausted[2] = {false, false};
  // The code line of the last lookup, read directly while the walk stays in
  // it and no block was loaded since (a fill may look up other lines).
  CodeLineWords line;
  std::uint32_t lineAge = 0;
  while (walked < total && found < expected) {
    std::uint32_t word = at.offset - line.base;
    if (!line.cls || word >= kCodeLineBytes || lineAge != cells.Age()) {
      if (!ANA_LookupCodeLine(at, &line)) break;
      lineAge = cells.Age();
      word = at.offset - line.base;
    }
    word >>= 2;
    if (const std::uint32_t quiet = line.quiet[word]) {
      // Words without a branch or an access only lengthen the part.
      const std::uint32_t words = std::min(quiet, (total - walked + kInsn - 1) / kInsn);
      walked += words * kInsn;
      partBytes += words * kInsn;
      at.offset += words * kInsn;
      continue;
    }
    const int cls = line.cls[word];
    const std::uint8_t access = line.access[word];
    walked += kInsn;
    partBytes += kInsn;
    std::uint32_t next = at.offset + kInsn;
    if (cls & kCodeChangeOfFlow) {
      if (MaskBit(taken, branch)) {
        if (partBit < 32) partTaken |= 1u << partBit;
        next = line.target[word];
      }
      ++branch;
      ++partBit;
    }
    const std::uint32_t size = access & kAccessSize;
    const bool write = (access & kAccessWrite) != 0;
    if (size && (kinds & (write ? 2u : 1u)) && !exhausted[write]) {
      exhausted[write] = true;
      for (std::int32_t i = search; i < end; ++i) {
        FlowCell* d = cells.Cell(i);
        if (!d) continue;
        std::uint32_t kind = d->flags;
        if (!(kind & kCellDecoded)) kind = ANA_DataAccessKind(view, kind & 0x7u, i);
        if (!(kind & (kCellDataAddress | kCellDataValue))) continue;
        if (((kind & kCellWrite) != 0) != write) continue;
        d = cells.Cell(i);  // the kind lookup may have moved blocks
        if (!d) continue;
        d->flags |= kCellAssigned;
        d->width = static_cast<std::uint8_t>(std::min<std::uint32_t>(size, 4));
        search = i + 1;
        ++found;
        exhausted[write] = false;
        // The access of the cell that owns the part (a run owned by a data
        // frame) stays in that part: the part goes on to the next access.
        if (i == partOwner) break;
        WritePart(cells, partOwner, kCellRun | kCellMatchable, partStart, start.access, partBytes, partTaken);
        partOwner = i;
        partStart = next;
        partBytes = 0;
        partTaken = 0;
        partBit = 0;
        break;
      }
    }
    at.offset = next;
  }

  if (found < expected) {
    // Not every access was found: the run stays whole on its own cell.
    for (std::int32_t i = owner; i < end; ++i)
      if (FlowCell* c = cells.Present(i)) c->flags &= ~(kCellRun | kCellMatchable);
    for (std::int32_t i = std::max(firstData, 0); i < end; ++i)
      if (FlowCell* c = cells.Present(i)) c->flags &= ~kCellAssigned;
    WritePart(cells, owner, kCellRun, start.offset, start.access, total, taken);
    return 0;
  }
  if (walked < total) {
    // The current part takes the rest of the run.
    const std::uint32_t rest = branch < 32 && partBit < 32 ? (taken >> branch) << partBit : 0;
    WritePart(cells, partOwner, kCellRun, partStart, start.access, partBytes + total - walked, partTaken | rest);
  }
  return 0;
}
