// Context tracking: the result store of the CTS list views (see
// trace/cts/ctsstore.h).
#include "trace/cts/ctsstore.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>

#include "core/host/os.h"
#include "core/message.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctstiming.h"
#include "trace/cts/ctsvalues.h"
#include "trace/flow/flowengine.h"
#include "window/scr.h"

namespace {

// The display flag bits that an interval can hold for all its nodes. They are copied into the
// interval when its nodes go, so nodes made later start with the same state.
constexpr std::uint16_t kSummaryBits = 0xC9;
constexpr std::int64_t kLargest = kCtsNoMatch;

CtsViewStore& Store() { return CTS_ViewStore(); }

// Null for an index outside the table, so the unclamped result of CTS_IntervalOfPosition can be
// passed in directly. Callers fetch the pointer again after a collection instead of holding it
// across.
CtsViewInterval* IntervalAt(std::int32_t i) {
  auto& table = Store().intervals;
  if (i < 0 || static_cast<std::size_t>(i) >= table.size()) return nullptr;
  return &table[static_cast<std::size_t>(i)];
}

// The use counter is only read here; CTS_InsertNode advances it. Intervals touched between two
// advances therefore tie, and Evict then takes the one with the lower index. The search stamp
// protects the interval from Evict for as long as the search generation stays the same.
void Touch(CtsViewInterval& v, bool search) {
  v.lastUse = Store().useCounter;
  if (search) v.searchStamp = Store().searchGeneration;
}

std::int32_t PoolsInUse() {
  std::int32_t n = 0;
  for (const CtsViewInterval& v : Store().intervals) n += v.nodes.empty() ? 0 : 1;
  return n;
}

// The flow work buffer of the CTS trace object while a collection runs.
class FlowBuffer {
 public:
  explicit FlowBuffer(TraceObject* object) { TRACE_AllocFlowBuffer(object); }
  ~FlowBuffer() { TRACE_FreeFlowBuffer(); }
  FlowBuffer(const FlowBuffer&) = delete;
  FlowBuffer& operator=(const FlowBuffer&) = delete;
};

// The view store's busy flag for the time of a view update.
class BusyFlag {
 public:
  // While this is set, a nested CTS_UpdateForView returns 0. The destructor clears it on an
  // exception too, before the handler there runs.
  BusyFlag() { Store().busy = true; }
  ~BusyFlag() { Store().busy = false; }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;
};

// Evicts the least recently used intervals while too many own a pool.
void Evict() {
  // Nothing happens below the pool limit; from there on intervals are dropped down to the low
  // mark, so that not every collection has to evict. With a limit of 10 and a low mark of 7, the
  // tenth pool causes three drops.
  CtsViewStore& s = Store();
  std::int32_t pools = PoolsInUse();
  if (pools < s.poolLimit) return;
  for (;;) {
    CtsViewInterval* oldest = nullptr;
    // The interval being collected and those stamped by the current search are passed over, since
    // callers may still hold pointers to their nodes.
    for (CtsViewInterval& v : s.intervals)
      if (!v.nodes.empty() && v.state != kCtsViewCollecting && v.searchStamp != s.searchGeneration &&
          (!oldest || v.lastUse < oldest->lastUse))
        oldest = &v;
    if (!oldest) return;
    std::uint16_t flags = 0;
    if (!CTS_CommonDisplayFlags(*oldest, &flags)) {
      // Its nodes carry a fold state of their own: it stays.
      oldest->lastUse = s.useCounter;
      return;
    }
    // Has to come before the drop: afterwards the interval is the only place that still holds the
    // fold state.
    oldest->displayFlags = static_cast<std::uint16_t>((oldest->displayFlags & ~kSummaryBits) | flags);
    CTS_DropIntervalNodes(*oldest);
    if (--pools <= s.poolLowMark) return;
  }
}

// Replays the interval with the driver in engine mode Collect.
int ProcessInterval(const CtsAnalysis& a, std::int32_t i) {
  CTS_PrepareAnalysis(a.reduced != 0);
  CTS_ResetTiming();
  CTS_ResetLineValues();
  TraceObject* object = CTS_TraceObject();
  // Must outlive the replay in the return statement; the destructor frees the buffer on an
  // exception as well.
  FlowBuffer buffer(object);
  // Widened to 64 bits before shifting, as the record number moves up another 16 bits to become a
  // position. With first record 1000, shift 8 and interval 3 the replay starts at record 1000 +
  // 768 = 1768.
  const std::int64_t record = std::int64_t{a.firstRecord} + (std::int64_t{i} << a.shift);
  return CTS_Process(CtsMode::Collect, record << 16, 0, 0);
}

}  // namespace

// An interval without nodes answers with its own flags. When the nodes disagree the result is
// false and the output is left unwritten.
bool CTS_CommonDisplayFlags(const CtsViewInterval& v, std::uint16_t* flags) {
  if (v.nodes.empty()) {
    *flags = v.displayFlags & kSummaryBits;
    return true;
  }
  const std::uint16_t first = v.nodes.begin()->second.displayFlags & kSummaryBits;
  for (const auto& [position, node] : v.nodes)
    if ((node.displayFlags & kSummaryBits) != first) return false;
  *flags = first;
  return true;
}

// Invalidates all pointers to the interval's nodes. The interval's display flags stay, and the
// state makes the next on-demand search collect it again.
void CTS_DropIntervalNodes(CtsViewInterval& v) {
  v.nodes.clear();
  v.poolFlags = 0;
  v.state = kCtsViewNotCollected;
}

// The low 16 bits of a position lie below the record number and are shifted out. With first record
// 1000 and shift 8, record 1600 gives 600 >> 8 = 2. The result is not clamped: records before the
// first give a negative index, records past the end one beyond the table.
std::int32_t CTS_IntervalOfPosition(std::int64_t position) {
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  if (!a) return -1;
  return static_cast<std::int32_t>(((position >> 16) - a->firstRecord) >> a->shift);
}

// Each fold state is a pair of bits, one for shown and one for hidden. A pair is filled from the
// node's shown flag only while both bits are clear, so a state carried over from earlier survives
// and repeated calls change nothing.
void CTS_MarkTreeNode(CtsViewNode& node) {
  constexpr std::uint32_t kItemEntry = 0x10, kItemExit = 0x20;
  const bool shown = (node.displayFlags & kCtsViewShown) != 0;
  if (node.eventBits & kCtsNodeLineStart) {
    if (CtsViewInterval* v = IntervalAt(CTS_IntervalOfPosition(node.position))) v->poolFlags |= kCtsViewLineNodes;
    if (!(node.displayFlags & 0x30)) node.displayFlags |= shown ? 0x10 : 0x20;
  }
  const CtsIntervalItem* item = CTS_FindIntervalEvent(node.position, false);
  if (!item) return;
  if (item->kind & kItemEntry) {
    node.eventBits |= kCtsNodeEntry;
    if (!(node.displayFlags & 0x06)) node.displayFlags |= shown ? 0x02 : 0x04;
  }
  if (item->kind & kItemExit) node.eventBits |= kCtsNodeExit;
}

// ---- Collection -------------------------------------------------------------------------------

int CTS_CollectInterval(std::int32_t i) {
  CtsViewStore& s = Store();
  CtsViewInterval* v = IntervalAt(i);
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  // Collections do not nest: a request made while one is running gets 0.
  if (!v || !a || !CTS_TraceObject() || s.collecting >= 0) return 0;
  // Set before Evict, which would otherwise be free to drop the very nodes whose flags are saved
  // below. It also lets Ready accept this interval during the replay without collecting it again.
  v->state = kCtsViewCollecting;
  CTS_MarkViewsCurrent();
  Evict();
  v = IntervalAt(i);
  // Nodes of an earlier collection lend their display flags to the new ones.
  std::map<std::int64_t, CtsViewNode> old = std::move(v->nodes);
  // A moved-from map is valid but not guaranteed to be empty.
  v->nodes.clear();
  v->poolFlags = 0;
  // CTS_InsertNode routes nodes by this index, so it must be set before the replay starts.
  s.collecting = i;
  int done = 0;
  try {
    done = ProcessInterval(*a, i);
  } catch (...) {
    // Left set, this index would make every later collection return 0.
    s.collecting = -1;
    s.loose.clear();
    CTS_ResetLineValues();
    CTS_DropIntervalNodes(*IntervalAt(i));
    CTS_RestorePosition();
    throw;
  }
  s.collecting = -1;
  // The nodes beyond the interval served only to complete its last line.
  s.loose.clear();
  CTS_ResetLineValues();
  v = IntervalAt(i);
  if (!v) return 0;
  // Flags are matched by exact position. A node without a predecessor keeps what CTS_InsertNode
  // gave it from the interval.
  for (auto& [position, node] : v->nodes) {
    const auto it = old.find(position);
    if (it != old.end()) node.displayFlags = it->second.displayFlags;
  }
  if (done) {
    v->state = kCtsViewCollected;
  } else {
    // An interrupted collection: the interval stays a summary line.
    CTS_DropIntervalNodes(*v);
  }
  CTS_RestorePosition();
  return done;
}

// ---- Nodes ------------------------------------------------------------------------------------

CtsViewNode* CTS_InsertNode(std::int64_t position) {
  // Finds or makes the node of a position. Being a map element, it keeps its address while others
  // are inserted, until its interval is dropped or the loose nodes are cleared.
  CtsViewStore& s = Store();
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  // A collection outside a view update makes the table it fills.
  if (a && s.intervals.empty() && a->endRecord > a->firstRecord) {
    const std::int64_t span = std::int64_t{1} << a->shift;
    // Rounded up, so a partial last interval gets an entry: 1000 records in spans of 256 give
    // (1000 + 255) >> 8 = 4.
    s.intervals.resize(static_cast<std::size_t>((a->endRecord - a->firstRecord + span - 1) >> a->shift));
    for (CtsViewInterval& v : s.intervals) v.displayFlags = a->reduced ? kCtsViewReducedFlags : kCtsViewInitialFlags;
  }
  const std::int32_t i = CTS_IntervalOfPosition(position);
  CtsViewInterval* v = IntervalAt(i);
  std::map<std::int64_t, CtsViewNode>* nodes = &s.loose;
  std::uint16_t summary = a && a->reduced ? kCtsViewReducedFlags : kCtsViewInitialFlags;
  // A node enters its interval's own map when no collection is running or when that interval is
  // the one being collected. Otherwise it goes to the loose nodes, which the collection discards
  // at its end.
  if (v && (s.collecting < 0 || s.collecting == i || v->state == kCtsViewNotCollected)) {
    if (s.collecting >= 0 && s.collecting != i) {
      // Beyond the interval being collected: the next collection makes it.
      nodes = &s.loose;
    } else {
      if (v->nodes.empty()) {
        // The first node of an empty interval advances the counter, which ranks this interval as
        // more recent than those touched before.
        ++s.useCounter;
        Touch(*v, false);
      }
      v->poolFlags |= kCtsViewPool;
      nodes = &v->nodes;
      summary = v->displayFlags;
    }
  }
  auto [it, made] = nodes->try_emplace(position);
  CtsViewNode& node = it->second;
  // A node that already exists is returned with its flags and event bits untouched.
  if (made) {
    node.position = position;
    node.displayFlags = static_cast<std::uint16_t>(summary | kCtsNodeFlag);
  }
  return &node;
}

namespace {

// Whether the store collects on demand: it holds the results of a view
// update (a collection made outside one is only searched).
bool CollectsOnDemand() { return Store().resultsSnapshot != -1; }

// Interval i ready to be searched: collected when needed.  False when it
// is not collected and could not be.
bool Ready(std::int32_t i, bool search) {
  CtsViewInterval* v = IntervalAt(i);
  if (!v) return false;
  // A search made from within the replay sees the nodes made so far.
  if (v->state == kCtsViewCollecting) return true;
  if (v->state != kCtsViewCollected && CollectsOnDemand() && !CTS_CollectInterval(i)) return false;
  v = IntervalAt(i);
  Touch(*v, search);
  return true;
}

// A deadline of 0 means no limit. The signed difference keeps the test right when the millisecond
// count wraps; at exactly the deadline the time is not yet up. The timed-out mark tells a null
// result caused by the clock from a real miss.
bool PastDeadline() {
  CtsViewStore& s = Store();
  // Only the clock ends a fill: pending window events do not, or a list
  // window whose own redraw is queued would give up on every pass.
  if (s.deadline == 0 || static_cast<std::int32_t>(OS_GetTimeMs() - s.deadline) <= 0) return false;
  s.timedOut = true;
  return true;
}

}  // namespace

// Kind 0 wants the exact position, 1 the nearest node at or before it, 2 the nearest at or after
// it. With nodes at 10, 20 and 30, position 25 gives null, 20 and 30. Other kinds give null.
CtsViewNode* CTS_FindNode(std::int64_t position, int kind) {
  CtsViewStore& s = Store();
  // Without a table the nodes are all loose, and nothing is collected or timed.
  if (s.intervals.empty()) {
    auto& nodes = s.loose;
    if (kind == 0) {
      const auto it = nodes.find(position);
      return it == nodes.end() ? nullptr : &it->second;
    }
    if (kind == 1) {
      auto it = nodes.upper_bound(position);
      return it == nodes.begin() ? nullptr : &std::prev(it)->second;
    }
    if (kind == 2) {
      const auto it = nodes.lower_bound(position);
      return it == nodes.end() ? nullptr : &it->second;
    }
    return nullptr;
  }
  const std::int32_t last = static_cast<std::int32_t>(s.intervals.size()) - 1;
  const std::int32_t at = CTS_IntervalOfPosition(position);
  switch (kind) {
    case 0: {
      if (!Ready(at, false)) return nullptr;
      auto& nodes = IntervalAt(at)->nodes;
      const auto it = nodes.find(position);
      return it == nodes.end() ? nullptr : &it->second;
    }
    case 1:
      // A position past the end starts at the last interval. An interval that cannot be collected
      // is skipped here, whereas CTS_NextLine and CTS_PrevLine give up on it.
      for (std::int32_t i = std::min(at, last); i >= 0; --i) {
        if (PastDeadline()) return nullptr;
        if (!Ready(i, false)) continue;
        auto& nodes = IntervalAt(i)->nodes;
        auto it = nodes.upper_bound(position);
        if (it != nodes.begin()) {
          // Only the interval with the result is stamped, which keeps the returned node from
          // eviction during this search. Those merely passed through stay evictable.
          IntervalAt(i)->searchStamp = s.searchGeneration;
          return &std::prev(it)->second;
        }
      }
      return nullptr;
    case 2:
      for (std::int32_t i = std::max(at, 0); i <= last; ++i) {
        if (PastDeadline()) return nullptr;
        if (!Ready(i, false)) continue;
        auto& nodes = IntervalAt(i)->nodes;
        const auto it = nodes.lower_bound(position);
        if (it != nodes.end()) {
          IntervalAt(i)->searchStamp = s.searchGeneration;
          return &it->second;
        }
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// Moves to the first line of a later interval; the rest of the starting interval is not looked at.
// A line without a node stands for a whole uncollected interval. Mode 0 returns such a line at
// once, mode 2 only if the interval has no events, and mode 1 collects whatever it meets.
// Collected intervals without nodes are passed over.
CtsViewLine CTS_NextLine(const CtsViewLine& line, int mode, bool search) {
  CtsViewStore& s = Store();
  const std::int32_t from = line.node ? CTS_IntervalOfPosition(line.node->position) : line.interval;
  const std::int32_t end = static_cast<std::int32_t>(s.intervals.size());
  for (std::int32_t i = std::max(from + 1, 0); i < end; ++i) {
    CtsViewInterval& v = *IntervalAt(i);
    const bool collected = v.state == kCtsViewCollected;
    if (mode == 0 && !collected) return {nullptr, i};
    if (mode == 2 && !collected && !CTS_IntervalHasEvents(i)) return {nullptr, i};
    if (search && PastDeadline()) return {};
    if (!Ready(i, search)) return {};
    // Looked up again because Ready may have run a collection.
    CtsViewInterval& w = *IntervalAt(i);
    if (!w.nodes.empty()) return {&w.nodes.begin()->second, i};
  }
  return {};
}

CtsViewLine CTS_PrevLine(const CtsViewLine& line, int mode, bool search, bool onlyUnbuilt) {
  CtsViewStore& s = Store();
  const std::int32_t from = line.node ? CTS_IntervalOfPosition(line.node->position) : line.interval;
  // An index at or past the table's end is cut to its size, so the walk starts at the last
  // interval.
  for (std::int32_t i = std::min(from, static_cast<std::int32_t>(s.intervals.size())) - 1; i >= 0; --i) {
    CtsViewInterval& v = *IntervalAt(i);
    const bool collected = v.state == kCtsViewCollected;
    if (mode == 0 && !collected) return {nullptr, i};
    if (mode == 2 && !collected && !CTS_IntervalHasEvents(i)) return {nullptr, i};
    if (search && PastDeadline()) return {};
    // Equality, not a bit test: an interval also flagged for line nodes is not skipped.
    if (onlyUnbuilt && !collected && v.poolFlags == kCtsViewPool) continue;
    if (!Ready(i, search)) return {};
    CtsViewInterval& w = *IntervalAt(i);
    if (!w.nodes.empty()) return {&std::prev(w.nodes.end())->second, i};
  }
  return {};
}

// Stays within the node's interval while it can, which needs no collection. Crossing into the next
// one may collect and evict; the node's position is read before that.
CtsViewNode* CTS_NextNode(const CtsViewNode* node) {
  if (!node) return nullptr;
  const std::int32_t i = CTS_IntervalOfPosition(node->position);
  if (CtsViewInterval* v = IntervalAt(i)) {
    const auto it = v->nodes.upper_bound(node->position);
    if (it != v->nodes.end()) return &it->second;
  }
  return CTS_NextLine({const_cast<CtsViewNode*>(node), i}, 1, false).node;
}

CtsViewNode* CTS_PrevNode(const CtsViewNode* node) {
  if (!node) return nullptr;
  const std::int32_t i = CTS_IntervalOfPosition(node->position);
  if (CtsViewInterval* v = IntervalAt(i)) {
    const auto it = v->nodes.lower_bound(node->position);
    if (it != v->nodes.begin()) return &std::prev(it)->second;
  }
  return CTS_PrevLine({const_cast<CtsViewNode*>(node), i}, 1, false, false).node;
}

// ---- View update ------------------------------------------------------------------------------

int CTS_UpdateForView(TraceObject* object, std::int64_t position, std::int32_t reducedArg) {
  // Returns 0 when there are no results, 1 after a new run, 2 when the results cover a limited
  // window, and 3 when nothing had to be done.
  CtsViewStore& s = Store();
  const bool reduced = reducedArg != 0;
  CtsAnalysis* a = CTS_AnalysisCell().get();
  if (!object) return 3;
  // Reduced results cannot serve a full request, but full results do serve a reduced one.
  if (a && a->reduced && !reduced) s.stale = true;
  if (object == CTS_TraceObject() && object->generation == s.resultsSnapshot && !s.stale && !s.intervals.empty())
    return a && a->windowLimited ? 2 : 3;
  if (!reduced && CTS_TargetBlocksProcessing()) return 0;
  // Intervals of another trace generation are useless. The generation being updated is exempt, so
  // a nested call does not free the table under the running update; it leaves at the busy test.
  if (object->generation != s.resultsSnapshot && object->generation != s.updatingSnapshot) CTS_FreeIntervalTable();
  if (s.busy) return 0;
  const bool taken = !CTS_TraceObject();
  if (taken) CTS_TraceObject() = object;
  if (CTS_TraceObject() != object) return 0;
  int r = 0;
  try {
    const BusyFlag busy;
    if (s.stale) {
      if (!s.intervals.empty()) {
        // The table survives a stale result to preserve the fold state. Uniform flags move into
        // the interval and its nodes go; mixed nodes stay, so that CTS_CollectInterval can hand
        // their flags on by position.
        for (CtsViewInterval& v : s.intervals) {
          std::uint16_t flags = 0;
          if (!v.nodes.empty() && CTS_CommonDisplayFlags(v, &flags)) {
            v.displayFlags = static_cast<std::uint16_t>((v.displayFlags & ~kSummaryBits) | flags);
            v.nodes.clear();
            v.poolFlags = 0;
          }
          v.state = kCtsViewNotCollected;
        }
        s.firstInterval = s.intervalCount = s.poolCount = 0;
        s.resultsSnapshot = s.updatingSnapshot = -1;
        s.stale = false;
      } else {
        CTS_FreeIntervalTable();
        // The flag has to hold during the run below, whatever state the freeing left it in.
        s.busy = true;
      }
    }
    CTS_MarkViewsCurrent();
    s.updatingSnapshot = object->generation;
    // Switches off collecting on demand until the run has succeeded, and makes the next call run
    // again if it fails.
    s.resultsSnapshot = -1;
    r = CTS_Run(CtsMode::Background, kLargest, position < 0 ? kCtsNoWindow : position, 0,
                OS_GetTimeMs() + 100, reduced);
    CTS_RestorePosition();
  } catch (...) {
    // A refused object is not kept as the CTS trace object.
    s.updatingSnapshot = -1;
    if (taken) CTS_TraceObject() = nullptr;
    throw;
  }
  if (r == 0) return 0;
  // Read again, since the run may have made a new analysis.
  a = CTS_AnalysisCell().get();
  if (!a) return 0;
  s.resultsSnapshot = object->generation;
  s.updatingSnapshot = -1;
  WIN_InvalidateAll();
  const std::int64_t span = std::int64_t{1} << a->shift;
  s.firstInterval = static_cast<std::int32_t>((std::int64_t{a->windowStart} - a->firstRecord) >> a->shift);
  // An exclusive end index counted from the first record, not the number of intervals in the
  // window. With first record 0, span 256 and a window of 300 to 600, the first index is 1 and
  // this is (600 + 255) >> 8 = 3.
  s.intervalCount = static_cast<std::int32_t>((std::int64_t{a->windowEnd} - a->firstRecord + span - 1) >> a->shift);
  if (s.intervals.empty()) {
    // Covers the whole trace, not just the window, as positions index the table from the first
    // record.
    const std::int64_t total = (std::int64_t{a->endRecord} - a->firstRecord + span - 1) >> a->shift;
    try {
      s.intervals.resize(static_cast<std::size_t>(std::max<std::int64_t>(total, 0)));
    } catch (const std::bad_alloc&) {
      // The empty table also fails the early-return test above, so the next call tries again.
      s.intervals.clear();
      WIN_ErrMemory();
    }
    for (CtsViewInterval& v : s.intervals) v.displayFlags = reduced ? kCtsViewReducedFlags : kCtsViewInitialFlags;
  }
  return a->windowLimited ? 2 : 1;
}
