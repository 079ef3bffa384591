// Set-up and release of the analysis contexts.
#include "trace/stat/statctx.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "trace/core/tracefile.h"
#include "trace/stat/statnestrun.h"

namespace {

// Allocates the tables an analysis needs according to its kind and gives them back.
// STAT_InitContext frees the context, rebuilds it in place and then sizes the tables from
// TablesOf; a failure shows only in state, so callers must look there. The contexts of windows sit
// in one static list keyed by the window's address: made on first use by STAT_WindowContext,
// removed by STAT_CloseStatWindow. The block cache of a trace object is shared, and its users
// count is kept by hand next to the shared_ptr.
std::int32_t g_contextCounter = 0;
std::int32_t g_lastContextSerial = 0;

// Which tables a kind gets.
struct KindTables {
  bool stacks = false;
  bool events = false;
  bool entries = false;      // sized entryLimit
  bool taskEntries = false;  // sized taskLimit
  bool slots = false;
  bool keepsExpected = false;  // keeps the record count for its pre-sized index
};

// The six values follow the member order of KindTables, so a new member must go into each row.
// Kind 4, for example, gets stacks, events and entries and keeps the record count.
KindTables TablesOf(std::uint8_t kind) {
  switch (kind) {
    case 0: return {true, false, true, false, false, false};
    case 1: return {false, false, true, false, false, false};
    case 2:
    case 3: return {true, true, false, false, false, true};
    case 4: return {true, true, true, false, false, true};
    case 5: return {false, false, false, true, false, false};
    case 6: return {false, true, false, true, false, true};
    case 7: return {true, false, true, false, false, false};
    case 8:
    case 9: return {false, true, true, false, false, true};
    case 10: return {false, false, true, false, true, true};
    case 11: return {true, false, true, false, true, true};
    default: return {};
  }
}

bool FixedRows(const TraceObject* object) {
  return object && static_cast<std::uint32_t>(object->kind) == kStatFixedRowsKind;
}

// Rounds up in 64 bits: 257 records at 256 per row give (257 + 255) / 256 = 2 rows, 0 records give
// 0. A negative count ends as 0 rows.
std::int32_t RowsFor(std::int64_t records, std::int64_t per) {
  return static_cast<std::int32_t>(std::max<std::int64_t>(0, (records + per - 1) / per));
}

// The reset at the end makes a second call return at once, so STAT_FreeContext followed by the
// destructor counts the user down only once.
void ReleaseBlockCache(StatContext& c) {
  if (!c.blockCache) return;
  TraceFileCache& cache = *c.blockCache;
  if (cache.users > 0 && --cache.users == 0) {
    // The cache is empty again; its slots are kept, because the list windows
    // and the file reader still read through them.
    for (TraceBlockSlot& slot : cache.blockCache) slot.valid = false;
    cache.lastSlot = -1;
  }
  c.blockCache.reset();
}

template <typename T>
void Drop(std::vector<T>& v) {
  // Swapping with an empty vector returns the memory at once; clear() would keep the capacity.
  std::vector<T>().swap(v);
}

}  // namespace

std::int32_t& STAT_LastContextSerial() { return g_lastContextSerial; }

StatContext::~StatContext() {
  NEST_ReleaseEngine(*this);
  ReleaseBlockCache(*this);
}

// Only objects of the fixed-rows kind can have an open range. In all other cases the flag becomes
// 0, which counts as a change if it was set before.
int STAT_CheckRangeChange(StatContext& c) {
  const TraceObject* object = c.Object();
  std::uint8_t open = 0;
  if (FixedRows(object) && object->statFirstCell && object->statLastCell) {
    switch (c.analysisKind) {
      case 0:
      case 7:
        open = *object->statFirstCell == TRACE_UNSET && *object->statLastCell == TRACE_UNSET;
        break;
      case 4:
      case 11: open = c.variant == 2 || c.variant == 4; break;
      default: break;
    }
  }
  const bool changed = open != c.openRange;
  c.openRange = open;
  return changed ? 1 : 0;
}

void STAT_InitContext(StatContext& c, TraceSlot slot, std::uint32_t kindWord, const void* accumulate,
                      std::uint32_t timeFlags, std::int32_t sortMode, std::int32_t groupInView, int splitCore) {
  // A context set up again first gives back what it owns.
  STAT_FreeContext(c);
  // The context cannot be assigned, so it is destroyed and built again at the same address:
  // members return to their defaults and references held elsewhere stay usable.
  c.~StatContext();
  new (&c) StatContext();

  TraceObject* object = slot ? *slot : nullptr;
  c.analysisKind = static_cast<std::uint8_t>(kindWord & 0xff);
  // A kind word of 0x20B, for example, means kind 11 and variant 2.
  c.variant = static_cast<std::int32_t>((kindWord >> 8) & 0x7);
  c.coreMode = object && (object->hardwareVariant & kTraceVariantMultiCore) ? (splitCore ? 2u : 1u) : 0u;
  // Counted up before use, so the first serial is 1 and 0 stays free for "no context".
  c.contextSerial = ++g_contextCounter;
  c.traceSlot = slot;
  c.entryLimit = kStatEntryLimit;
  c.nameLimit = kStatNameLimit;
  c.expectedRecords = object ? object->recordCount : 0;
  c.taskLimit = c.variant != 0 ? kStatTaskLimit : 1;
  if (c.analysisKind > kStatLastKind) {
    c.state = kStatStateNoMemory;
    return;
  }
  STAT_CheckRangeChange(c);

  c.sortMode = sortMode;
  c.groupInView = groupInView;
  c.fromCts = (timeFlags & kStatTimeFromCts) ? 1 : 0;
  // Energy wins when both the energy and the counter flag are set.
  if (timeFlags & kStatTimeEnergy)
    c.timeMode = 1;
  else if (timeFlags & kStatTimeCounter)
    c.timeMode = 2;

  if (object && object->fileCache) {
    c.blockCache = object->fileCache;
    // Counted before the tables are allocated. If an allocation fails, blockCache is still set, so
    // the later release finds its user to count down.
    ++c.blockCache->users;
  }

  const KindTables tables = TablesOf(c.analysisKind);
  if (!tables.keepsExpected) c.expectedRecords = 0;
  try {
    c.entryPool = MEM_PoolCreate(0, 0, false);
    if (!c.entryPool) c.state = kStatStateNoMemory;
    // Each task place has its own 200 frames: 204800 with tasks, 200 for variant 0.
    if (tables.stacks)
      c.nestStacks.resize(static_cast<std::size_t>(c.variant != 0 ? c.taskLimit : 1) * kStatStackFrames);
    if (tables.events) {
      c.eventPool = MEM_PoolCreateOrDie(0, 0, false);
      const std::int32_t rows = c.analysisKind == 4 && FixedRows(object)
                                    ? 256
                                    : RowsFor(c.expectedRecords, kStatEventsPerRow);
      c.eventIndex.resize(static_cast<std::size_t>(rows));
      c.eventIndexCapacity = rows;
    }
    if (tables.slots) {
      const std::int32_t slots = FixedRows(object) ? 256 : RowsFor(c.expectedRecords, 256);
      c.timeSlots.resize(static_cast<std::size_t>(slots));
      c.timeSlotCapacity = slots;
    }
    const std::int32_t places = tables.entries ? c.entryLimit : tables.taskEntries ? c.taskLimit : 0;
    if (places > 0) {
      // For the kinds with task entries entryLimit drops from 100000 to taskLimit; savedEntries
      // below is sized by the new value.
      c.entryLimit = places;
      c.entries.assign(static_cast<std::size_t>(places), nullptr);
      c.order.assign(static_cast<std::size_t>(places), 0);
      c.positionOf.assign(static_cast<std::size_t>(places), 0);
      c.entryHash.assign(kStatHashSize, nullptr);
    }
    c.taskRecords.assign(static_cast<std::size_t>(c.taskLimit), nullptr);
    if (accumulate) {
      c.savedTaskRecords.assign(static_cast<std::size_t>(c.taskLimit), nullptr);
      if (c.HasEntries()) c.savedEntries.assign(static_cast<std::size_t>(c.entryLimit), nullptr);
    }
  } catch (const std::bad_alloc&) {
    // Tables allocated so far stay in the context until STAT_FreeContext drops them.
    c.state = kStatStateNoMemory;
  }
}

// Counts are zeroed together with their tables, so that no loop over a count runs into an empty
// vector. Settings such as analysisKind and state keep their values; only STAT_InitContext renews
// them.
void STAT_FreeContext(StatContext& c) {
  NEST_ReleaseEngine(c);
  if (c.contextSerial != 0 && g_lastContextSerial == c.contextSerial) g_lastContextSerial = 0;
  for (StatCoreBlock& block : c.coreBlocks) Drop(block.buffer);
  Drop(c.taskRecords);
  Drop(c.savedTaskRecords);
  if (c.eventPool) MEM_PoolReset(c.eventPool);
  c.eventPool = MemoryPool();
  c.eventHead = c.eventTail = c.lastFound = nullptr;
  c.eventCount = 0;
  Drop(c.eventIndex);
  c.eventIndexCapacity = 0;
  Drop(c.timeSlots);
  c.timeSlotCapacity = c.timeSlotCount = 0;
  Drop(c.entries);
  c.entryCount = 0;
  Drop(c.savedEntries);
  c.savedEntryCount = 0;
  c.taskRecordCount = c.savedTaskCount = 0;
  Drop(c.entryHash);
  Drop(c.nestStacks);
  Drop(c.order);
  Drop(c.positionOf);
  Drop(c.visibleList);
  // These arrays outlive the tables, so their pointers are cleared before the pools are replaced.
  c.currentEntries.fill(nullptr);
  c.currentTask.fill(nullptr);
  c.entryPool = MemoryPool();
  c.accumulationPool = MemoryPool();
  ReleaseBlockCache(c);
}

namespace {
struct WindowContext {
  const WindowRecord* window;
  // Held by pointer so that a context keeps its address when the vector grows or another window's
  // entry is erased.
  std::unique_ptr<StatContext> context;
};
std::vector<WindowContext>& WindowContexts() {
  static std::vector<WindowContext> contexts;
  return contexts;
}
}  // namespace

StatContext* STAT_FindWindowContext(const WindowRecord& window) {
  for (WindowContext& w : WindowContexts())
    if (w.window == &window) return w.context.get();
  return nullptr;
}

StatContext& STAT_WindowContext(WindowRecord& window) {
  if (StatContext* c = STAT_FindWindowContext(window)) return *c;
  // The new context is only default-constructed and has no tables; STAT_InitContext must run
  // before an analysis uses it.
  WindowContexts().push_back(WindowContext{&window, std::make_unique<StatContext>()});
  return *WindowContexts().back().context;
}

void STAT_CloseStatWindow(WindowRecord& window) {
  auto& contexts = WindowContexts();
  const auto it = std::find_if(contexts.begin(), contexts.end(),
                               [&](const WindowContext& w) { return w.window == &window; });
  if (it == contexts.end()) return;
  STAT_FreeContext(*it->context);
  contexts.erase(it);
}
