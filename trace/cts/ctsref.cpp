// Context tracking: the reference of the cache statistics (see
// trace/cts/ctsref.h).
#include "trace/cts/ctsref.h"

#include <cstring>
#include <utility>

#include "core/host/state.h"
#include "core/message.h"

namespace {

// Keeps one deep copy of the tracked context, against which later cache figures are compared. The
// copying walks the current context and duplicates its model blocks, page tables, pages and
// counter blocks into a pool of its own, so later replay cannot alter the copy. Clearing forgets
// the pointers and resets that pool. The lookups walk the same four-level tree and answer from the
// copy while the reference is marked as set, a mark that the copying itself leaves to its caller.
CtsReference g_reference;
void ReferenceReset() { CTS_ClearReference(); }
KvnResetRegistration g_referenceReset(ReferenceReset);

// Everything allocated while it lives comes from the reference pool.
class ReferencePoolScope {
 public:
  explicit ReferencePoolScope(MemoryPool& pool) : saved_(std::exchange(CTS_CurrentPool(), &pool)) {}
  ~ReferencePoolScope() { CTS_CurrentPool() = saved_; }
  ReferencePoolScope(const ReferencePoolScope&) = delete;
  ReferencePoolScope& operator=(const ReferencePoolScope&) = delete;

 private:
  MemoryPool* saved_;
};

// Copies raw bytes, so pointers inside the block still lead to the source until the caller
// replaces them.
template <class T>
T* CopyBlock(const T* source, std::size_t size) {
  void* copy = CTS_Alloc(size);
  std::memcpy(copy, source, size);
  return static_cast<T*>(copy);
}

CtsPage* CopyPage(const CtsPage* page) {
  CtsPage* copy = CopyBlock(page, sizeof(CtsPage));
  // The copy gets counter blocks of its own.
  CtsCounterSlots::Array blocks{};
  for (std::size_t slot = 0; slot < kCtsCounterSlots; ++slot) blocks[slot] = page->counters[slot];
  // The byte copy took over the slots of the source, so they are given up before the new blocks
  // are entered.
  copy->counters.Release();
  for (std::size_t slot = 0; slot < kCtsCounterSlots; ++slot)
    if (blocks[slot]) copy->counters[slot] = CopyBlock(blocks[slot], CTS_CounterBlockBytes(page->granuleShift));
  return copy;
}

// A table of level 1 to 4 with everything below it; the entries of level 4
// are pages.
CtsPageTable* CopyTable(const CtsPageTable* table, int level) {
  CtsPageTable* copy = CopyBlock(table, sizeof(CtsPageTable));
  // The entries start as the source's pointers and are replaced in place; empty ones stay null.
  for (void*& entry : copy->entries) {
    if (!entry) continue;
    entry = level < 4 ? static_cast<void*>(CopyTable(static_cast<const CtsPageTable*>(entry), level + 1))
                      : static_cast<void*>(CopyPage(static_cast<const CtsPage*>(entry)));
  }
  return copy;
}

}  // namespace

CtsReference& CTS_Reference() { return g_reference; }

void CTS_ClearReference() {
  CtsReference& r = g_reference;
  r.set = false;
  r.position = kCtsNoPosition;
  r.time = kCtsNoTime;
  r.counters = CtsContextCounters{};
  r.blocks.fill(nullptr);
  r.statistics = CtsBusStatistics{};
  r.context = CtsContext{};
  // Reset last, when no field points into the pool any more.
  if (r.pool) MEM_PoolReset(r.pool);
}

void CTS_CopyContextToReference() {
  CtsReference& r = g_reference;
  if (!r.pool) {
    r.pool = MEM_PoolCreate(0, 0, false);
    if (!r.pool) WIN_ErrMemory();
  }
  const CtsContext& current = CTS_CurrentContext();
  const ReferencePoolScope scope(r.pool);
  r.counters = current.counters;
  r.statistics = current.statistics;
  r.context = current;
  for (std::size_t i = 0; i < kCtsModelBlocks; ++i) {
    const CtsModelBlock* block = current.model.blocks[i];
    // A block whose stated size is smaller than its descriptor counts as absent.
    r.blocks[i] = block && block->blockSize >= sizeof(CtsModelBlock) ? CopyBlock(block, block->blockSize) : nullptr;
    r.context.model.blocks[i] = r.blocks[i];
  }
  for (CtsPageTable*& root : r.context.roots)
    if (root) root = CopyTable(root, 1);
}

const CtsPage* CTS_FindContextPage(const CtsContext& context, std::uint32_t filedAddress) {
  // Seven bits choose the root, then four groups of five bits the entries; the low five bits play
  // no part. 0x02100420 takes root 1, then entries 1, 0, 1 and 1.
  const CtsPageTable* table = context.roots[filedAddress >> 25];
  for (int level = 0; table && level < 3; ++level)
    table = static_cast<const CtsPageTable*>(table->entries[(filedAddress >> (20 - 5 * level)) & 31]);
  return table ? static_cast<const CtsPage*>(table->entries[(filedAddress >> 5) & 31]) : nullptr;
}

const CtsPage* CTS_ReferencePage(std::uint32_t filedAddress) {
  return g_reference.set ? CTS_FindContextPage(g_reference.context, filedAddress) : nullptr;
}

// At equal positions the answer is false.
bool CTS_ReferenceIsLater() { return g_reference.set && g_reference.position > CTS_Engine().position; }
