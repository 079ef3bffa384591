// The context-tracking state model: the current context, its memory tree and
// the pool it is carved from (see trace/cts/ctsmodel.h).
#include "trace/cts/ctsmodel.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/host/state.h"
#include "core/message.h"
#include "emu/map.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctsservice.h"

namespace {

CtsArena g_arena;
MemoryPool* g_poolCell = nullptr;
CtsMemoryUsage g_usage;
void CtsArenaReset() {
  MEM_PoolReset(g_arena.pool);
  g_arena.current = CtsContext{};
  g_usage = CtsMemoryUsage{};
}
KvnResetRegistration g_ctsArenaReset(CtsArenaReset);

// Bits 24-20, 19-15, 14-10 and 9-5: the entries of the four table levels.
constexpr int kCtsTableLevels = 4;
int TableIndex(std::uint32_t address, int level) { return static_cast<int>((address >> (20 - 5 * level)) & 0x1F); }

// A copy of a block in the current pool, owned by the current context.
template <class T>
T* Make(const T& from) {
  T* block = std::construct_at(static_cast<T*>(CTS_Alloc(sizeof(T))), from);
  block->owner = CTS_ContextNumber;
  return block;
}
CtsPageTable* MakeTable(const CtsPageTable& from) {
  ++g_usage.tables;
  return Make(from);
}

// A copy of a counter block of the given granules, counted.
CtsCounterBlock* CopyCounters(const CtsCounterBlock* from, std::uint32_t granuleShift) {
  const std::size_t bytes = CTS_CounterBlockBytes(granuleShift);
  auto* block = static_cast<CtsCounterBlock*>(CTS_Alloc(bytes));
  std::memcpy(static_cast<void*>(block), from, bytes);
  ++g_usage.counterBlocks;
  g_usage.counterBytes += bytes;
  return block;
}

CtsByteState MapClass(MapAttributes attributes) {
  if (attributes & kMapVolatile) return kCtsReadOnly;
  if (attributes & kMapConst) return kCtsConst;
  if (attributes & kMapInitVar) return kCtsRead;
  if (attributes & kMapDenyAccess) return kCtsNoAccess;
  return 0;
}

// ORs the memory-map class of each byte into the states of a page, asked for
// each run of bytes with equal attributes.
void ApplyMapClasses(CtsPage& page) {
  int i = 0;
  while (i < kCtsPageBytes) {
    const AddressValue address{page.base + static_cast<std::uint32_t>(i), kCtsAccessClass};
    std::uint32_t count = 0;
    AddressValue start;
    const CtsByteState add = MapClass(MAP_GetAttributes(&address, &count, &start));
    const int run = static_cast<int>(std::clamp<std::uint32_t>(count, 1, static_cast<std::uint32_t>(kCtsPageBytes - i)));
    for (int k = 0; k < run; ++k) page.state[i + k] |= add;
    i += run;
  }
}

template <class Fn>
void ForEachPage(CtsPageTable* table, int level, Fn&& fn) {
  if (!table) return;
  for (void* entry : table->entries) {
    if (!entry) continue;
    if (level + 1 == kCtsTableLevels)
      fn(*static_cast<CtsPage*>(entry));
    else
      ForEachPage(static_cast<CtsPageTable*>(entry), level + 1, fn);
  }
}

}  // namespace

void CTS_ForEachPage(const CtsContext& context, const std::function<void(const CtsPage&)>& fn) {
  for (CtsPageTable* root : context.roots) ForEachPage(root, 0, fn);
}
void CTS_ForEachPage(CtsContext& context, const std::function<void(CtsPage&)>& fn) {
  for (CtsPageTable* root : context.roots) ForEachPage(root, 0, fn);
}
void CTS_ApplyMapClasses(CtsPage& page) { ApplyMapClasses(page); }

CtsArena& CTS_Arena() { return g_arena; }
CtsContext& CTS_CurrentContext() { return g_arena.current; }
CtsModelInterface* CTS_GetModelInterface() { return &g_arena.current.modelInterface; }
MemoryPool*& CTS_CurrentPool() { return g_poolCell; }
CtsMemoryUsage& CTS_MemoryUsage() { return g_usage; }

void* CTS_Alloc(std::size_t size) {
  MemoryPool* pool = g_poolCell;
  if (!pool) {
    if (!g_arena.pool) {
      g_arena.pool = MEM_PoolCreate(0, 0, false);
      if (!g_arena.pool) WIN_ErrMemory();
    }
    pool = &g_arena.pool;
  }
  void* block = MEM_PoolAlloc8(*pool, size);
  if (!block) WIN_ErrMemory();
  return block;
}

CtsPage* CTS_GetPage(std::uint32_t address, std::uint32_t base, bool create) {
  // Walk the tables; with create a missing table is made and one owned by
  // another context is copied into the current one.
  CtsPageTable** root = &g_arena.current.roots[address >> 25];
  if (!*root) {
    if (!create) return nullptr;
    *root = MakeTable(CtsPageTable{});
  } else if (create && (*root)->owner != CTS_ContextNumber) {
    *root = MakeTable(**root);
  }
  CtsPageTable* table = *root;
  for (int level = 0; level + 1 < kCtsTableLevels; ++level) {
    void*& entry = table->entries[TableIndex(address, level)];
    CtsPageTable* next = static_cast<CtsPageTable*>(entry);
    if (!next) {
      if (!create) return nullptr;
      next = MakeTable(CtsPageTable{});
      entry = next;
    } else if (create && next->owner != CTS_ContextNumber) {
      next = MakeTable(*next);
      entry = next;
    }
    table = next;
  }
  void*& entry = table->entries[TableIndex(address, kCtsTableLevels - 1)];
  CtsPage* page = static_cast<CtsPage*>(entry);
  if (!page) {
    if (!create) return nullptr;
    CtsPage fresh;
    fresh.base = base & ~std::uint32_t{kCtsPageBytes - 1};
    page = Make(fresh);
    ++g_usage.pages;
    ApplyMapClasses(*page);
    entry = page;
  } else if (create && page->owner != CTS_ContextNumber) {
    // The copy gets counter blocks of its own, each in its slot.
    page = Make(*page);
    ++g_usage.pages;
    if (const CtsCounterSlots::Array* shared = page->counters.Release())
      for (std::size_t slot = 0; slot < shared->size(); ++slot)
        if (const CtsCounterBlock* block = (*shared)[slot])
          page->counters.Set(slot, CopyCounters(block, page->granuleShift));
    entry = page;
  }
  return page;
}

void CtsCounterSlots::Set(std::size_t slot, CtsCounterBlock* block) {
  if (!array_) {
    if (!block) return;
    array_ = std::construct_at(static_cast<Array*>(CTS_Alloc(sizeof(Array))));
    g_usage.counterBytes += sizeof(Array);
  }
  (*array_)[slot] = block;
}

namespace {

// A cache model block begins with its descriptor, whose first two words are
// the owner and blockSize of the model block head.
CtsCacheConfig* CacheBlock(CtsModelUnit unit) {
  return reinterpret_cast<CtsCacheConfig*>(g_arena.current.model.blocks[static_cast<std::size_t>(unit)]);
}
CtsCacheConfig* SetCacheBlock(CtsModelUnit unit, CtsCacheConfig* block) {
  g_arena.current.model.blocks[static_cast<std::size_t>(unit)] = reinterpret_cast<CtsModelBlock*>(block);
  return block;
}

// A copy of a cache block (blockSize bytes) in the current pool; its table
// pointers still lead into the original.
CtsCacheConfig* CopyCacheBlock(const CtsCacheConfig& from) {
  const std::size_t bytes = std::max<std::size_t>(from.blockSize, sizeof(CtsCacheConfig));
  auto* copy = static_cast<CtsCacheConfig*>(CTS_Alloc(bytes));
  std::memcpy(static_cast<void*>(copy), &from, bytes);
  return copy;
}

// A zeroed block of the configuration's size, the descriptor copied in.
CtsCacheConfig* NewCacheBlock(const CtsCacheConfig& config) {
  const std::size_t bytes = std::max<std::size_t>(config.blockSize, kCtsCacheBlockHead);
  void* at = CTS_Alloc(bytes);
  std::memset(at, 0, bytes);
  CtsCacheConfig* block = std::construct_at(static_cast<CtsCacheConfig*>(at), config);
  block->blockSize = static_cast<std::uint32_t>(bytes);
  return block;
}

// The instruction-side block of the current context, copied or made first.
CtsCacheConfig* WritableInstructionBlock() {
  CtsCacheConfig* block = CacheBlock(CtsModelUnit::IC);
  if (block && block->owner == CTS_ContextNumber) return block;
  block = block ? CopyCacheBlock(*block) : NewCacheBlock(*CTS_GetCacheConfig(0));
  CTS_SetUpModelBlock(*block);
  return SetCacheBlock(CtsModelUnit::IC, block);
}

}  // namespace

CtsCacheConfig* CTS_GetDataCacheBlock() {
  CtsCacheConfig* shared = CacheBlock(CtsModelUnit::DC);
  if (shared && shared->owner == CTS_ContextNumber) return shared;
  const bool split = CTS_CacheModel().l1Architecture == kCtsArchUnifiedSplit;
  CtsCacheConfig* instruction = split ? WritableInstructionBlock() : nullptr;
  CtsCacheConfig* block = nullptr;
  if (shared) {
    block = CopyCacheBlock(*shared);
  } else if (split) {
    // The tables are the instruction block's: the data block is its
    // descriptor alone.
    constexpr std::size_t kBytes = (sizeof(CtsCacheConfig) + 7) & ~std::size_t{7};
    block = std::construct_at(static_cast<CtsCacheConfig*>(CTS_Alloc(kBytes)), *instruction);
    block->blockSize = kBytes;
    block->counters.fill(0);
  } else {
    block = NewCacheBlock(*CTS_GetCacheConfig(1));
  }
  if (split)
    CTS_ShareModelTables(*block, *instruction);
  else
    CTS_SetUpModelBlock(*block);
  return SetCacheBlock(CtsModelUnit::DC, block);
}

CtsCacheConfig* CTS_WritableCacheBlock(CtsModelUnit unit) {
  switch (unit) {
    case CtsModelUnit::IC:
      return WritableInstructionBlock();
    case CtsModelUnit::DC:
      return CTS_GetDataCacheBlock();
    case CtsModelUnit::L2:
    case CtsModelUnit::L3: {
      if (CacheBlock(unit)) return reinterpret_cast<CtsCacheConfig*>(CTS_WritableModelBlock(unit));
      CtsCacheConfig* block = NewCacheBlock(*CTS_GetCacheConfig(unit == CtsModelUnit::L2 ? 2 : 3));
      CTS_SetUpModelBlock(*block);
      return SetCacheBlock(unit, block);
    }
    default:
      return nullptr;
  }
}

CtsModelBlock* CTS_WritableModelBlock(CtsModelUnit unit) {
  CtsModelBlock*& block = g_arena.current.model.blocks[static_cast<std::size_t>(unit)];
  if (!block || block->owner == CTS_ContextNumber) return block;
  switch (unit) {
    case CtsModelUnit::DC:
      // The data side may share the tables of the instruction side.
      return reinterpret_cast<CtsModelBlock*>(CTS_GetDataCacheBlock());
    case CtsModelUnit::IC:
    case CtsModelUnit::L2:
    case CtsModelUnit::L3: {
      // A cache block's table pointers lead into the block itself: the copy
      // gets its own.
      CtsCacheConfig* copy = CopyCacheBlock(*reinterpret_cast<const CtsCacheConfig*>(block));
      CTS_SetUpModelBlock(*copy);
      block = reinterpret_cast<CtsModelBlock*>(copy);
      return block;
    }
    default:
      break;
  }
  const std::size_t bytes = std::max<std::size_t>(block->blockSize, sizeof(CtsModelBlock));
  auto* copy = static_cast<CtsModelBlock*>(CTS_Alloc(bytes));
  std::memcpy(static_cast<void*>(copy), block, bytes);
  copy->owner = CTS_ContextNumber;
  ++g_usage.modelBlocks;
  g_usage.modelBytes += bytes;
  block = copy;
  return block;
}


CtsCounterBlock* CTS_NewCounterBlock(std::uint32_t granuleShift) {
  const std::size_t bytes = CTS_CounterBlockBytes(granuleShift);
  auto* block = static_cast<CtsCounterBlock*>(CTS_Alloc(bytes));
  std::uninitialized_value_construct_n(block->entries.data(), std::size_t{32} >> granuleShift);
  ++g_usage.counterBlocks;
  g_usage.counterBytes += bytes;
  return block;
}

void CTS_SplitCounterBlock(CtsCounterBlock** slot, std::uint32_t newShift, std::uint32_t oldShift) {
  CtsCounterBlock* fresh = CTS_NewCounterBlock(newShift);
  if (newShift < oldShift && oldShift <= 2) {
    const std::size_t entries = std::size_t{32} >> newShift;
    const std::uint32_t cover = 1u << (oldShift - newShift);
    for (std::size_t i = 0; i < entries; ++i) fresh->entries[i] = (*slot)->entries[i / cover];
  } else {
    WIN_Warning("!!fatal cts error #1250");
  }
  *slot = fresh;
}

void CTS_SetGranularity(CtsPage* page, std::uint32_t flags) {
  const std::uint32_t oldShift = page->granuleShift;
  if (flags & 1) {
    page->granuleShift = 0;
    page->granuleMask = 0;
  } else if ((flags & 2) && page->granuleShift > 1) {
    page->granuleShift = 1;
    page->granuleMask = 1;
  }
  if (page->granuleShift == oldShift) return;
  for (std::size_t slot = 0; slot < page->counters.size(); ++slot) {
    CtsCounterBlock* block = page->counters.Get(slot);
    if (!block) continue;
    CTS_SplitCounterBlock(&block, page->granuleShift, oldShift);
    page->counters.Set(slot, block);
  }
}

CtsContext* CTS_ClearContextCounters(CtsContext* context) {
  context->counters = CtsContextCounters{};
  context->fetch = CtsFetchState{};
  context->statistics = CtsBusStatistics{};
  return context;
}

void CTS_ClearCurrentContext() {
  if (g_arena.pool) MEM_PoolReset(g_arena.pool);
  CtsContext& context = g_arena.current;
  context.roots.fill(nullptr);
  context.model = CtsModelBlocks{};
  CTS_ClearContextCounters(&context);
}

void CTS_RenewCurrentContext() {
  CtsContext& context = g_arena.current;
  // The pages are changed through CTS_GetPage so that pages of other
  // contexts are copied first.
  std::vector<std::uint32_t> bases;
  for (CtsPageTable* root : context.roots) ForEachPage(root, 0, [&](const CtsPage& page) { bases.push_back(page.base); });
  for (std::uint32_t base : bases) {
    CtsPage& page = *CTS_GetPage(base, base, true);
    for (CtsByteState& s : page.state)
      s = (s & (kCtsWritten | kCtsUndefined)) ? kCtsUndefined : static_cast<CtsByteState>(s & kCtsValid);
    ApplyMapClasses(page);
  }
  // Without a cache model the model blocks are made afresh on first use.
  context.model.blocks.fill(nullptr);
  CTS_ClearContextCounters(&context);
}
