// The analysis behind the distribution charts (Chart.sYmbol, Line, GROUP,
// Var, DatasYmbol, DistriB): the item statistic of the trace, run in
// slices with its list of switch events, turned into the chart's objects
// (one per item met) and blocks (one per change of the running item).
//
// The statistic books every executed program address (or every record of
// the items) to its item and appends an event whenever the running item
// changes; the chart takes the events as they come, so that a partly
// analysed trace already shows the bars of its beginning.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "trace/display/chartwin.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitem.h"

namespace {

// The kind word of an item statistic that keeps its event list.
constexpr std::uint32_t kChartItemStatistic = 8;
// Names end three columns before the end of the 25 columns of the name column.
constexpr std::int32_t kChartNameRoom = 22;

StatContext* Context(ChartWindowState& s) { return s.analysis.nestAnalysis.get(); }

// The chart time of an event: its time stamp, or in record mode the
// position of its record from the trace's first record.
std::int64_t BlockTime(const ChartWindowState& s, const StatEvent& e, const TraceObject* object,
                       std::int64_t previous) {
  if (s.timestampMode == 0 || TRACE_TimeIsUnset(e.time)) {
    if (s.timestampMode != 0) return previous;
    const std::int64_t first = object ? object->First() : 0;
    return (static_cast<std::int64_t>(e.position >> 16) - first) * 256;
  }
  return e.time;
}

// The objects of the entries found so far; entries keep their index.
void TakeObjects(ChartWindowState& s, const StatContext& c) {
  auto& objects = s.analysis.objects;
  for (std::int32_t i = static_cast<std::int32_t>(objects.size()); i < c.entryCount; ++i) {
    const StatEntry* e = static_cast<std::size_t>(i) < c.entries.size() ? c.entries[static_cast<std::size_t>(i)] : nullptr;
    TraceAnalysisObject o;
    if (e) {
      o.name.assign(e->displayBuffer, std::min<std::size_t>(e->nameLength, sizeof e->displayBuffer));
      const int tail = e->displayLength + e->taskNameLength + e->coreNameLength;
      o.partLengths[0] = std::max(e->nameLength - tail, 0);
      o.partLengths[1] = e->displayLength;
      o.partLengths[2] = e->taskNameLength;
      o.partLengths[3] = e->coreNameLength;
      // Pseudo items ("(other)", unknown addresses) have no address of their own.
      o.hasRange = e->accessWord != 0;
      o.address = AddressValue{e->address, e->accessWord};
      o.colour = static_cast<std::int32_t>(e->colour);
    }
    objects.push_back(std::move(o));
  }
}

// The blocks of the events appended since the last call.
void TakeBlocks(ChartWindowState& s, StatContext& c) {
  const TraceObject* object = s.Object();
  // A split analysis keeps a slot per core in its events.
  const int cores = c.coreMode == 2 ? std::min(kStatCores, kAnalysisMaxCores) : 1;
  auto& blocks = s.analysis.blocks;
  const StatEvent* e = s.lastEventTaken ? s.lastEventTaken->next : c.eventHead;
  for (; e; e = e->next) {
    TraceAnalysisBlock b;
    b.time = BlockTime(s, *e, object, blocks.empty() ? 0 : blocks.back().time);
    b.position = e->position;
    b.flags = 0;  // a switch: the block's item becomes the running one
    b.core = e->second;
    if (cores > 1) {
      for (int k = 0; k < cores; ++k) b.items[k] = e->CoreEntries()[k];
    } else {
      b.items[0] = e->entry;
    }
    // Blocks stay in time order, whatever a misplaced record said.
    if (!blocks.empty() && b.time < blocks.back().time) b.time = blocks.back().time;
    blocks.push_back(b);
    s.lastEventTaken = e;
  }
  TRACE_LinkBlocks(s.analysis);
}

}  // namespace

bool CHART_IsDistributionKind(std::uint32_t statKind) {
  return (ChartStatKind(statKind) & 0xFF) == kChartStatDistrib;
}

int CHART_StartDistribution(ChartWindowState& s) {
  auto context = std::make_shared<StatContext>();
  const ChartAnalysisSetup& setup = s.analysisSetup;
  STAT_InitContext(*context, s.traceSlot, kChartItemStatistic, nullptr, setup.ctsFlag ? kStatTimeFromCts : 0,
                   setup.sort[0], -1, setup.coreMode == 1 ? 1 : 0);
  StatContext& c = *context;
  c.analysisFlags = setup.grouping;
  c.nameLimit = kChartNameRoom;
  if (!setup.items.empty()) {
    c.itemList = setup.items.data();
    c.itemCount = static_cast<std::int32_t>(
        std::count_if(setup.items.begin(), setup.items.end(), [](const ListItem& item) { return item.flags != 0; }));
  }
  if (!setup.filterA.empty() && setup.filterA.front().flags != 0) c.filterItems = setup.filterA;
  if (c.state == kStatStateNoMemory || STAT_ResetAnalysis(c, 1) != 0) return 1;
  s.analysis.nestAnalysis = std::move(context);
  s.analysis.blocks.clear();
  s.analysis.objects.clear();
  s.analysis.rowToObject.clear();
  s.analysis.coreCount = c.coreMode == 2 ? std::min(kStatCores, kAnalysisMaxCores) : 1;
  s.analysis.multiCore = c.coreMode == 2;
  s.analysis.running = true;
  s.lastEventTaken = nullptr;
  return 0;
}

int CHART_DistributionSlice(ChartWindowState& s) {
  StatContext* c = Context(s);
  if (!c || !s.analysis.running) return 0;
  TraceObject* object = s.Object();
  int r = STAT_AnalyseStep(object, *c, nullptr);
  if (r != 0 && r != kStatSliceAgain && !TRACE_TimeIsUnset(c->currentTime)) {
    // A record that cannot be read ends the walk before it; the open
    // intervals close at the last record read.
    c->lastRecord = c->resumeRecord - 1;
    r = STAT_AnalyseStep(object, *c, nullptr);
  }
  TakeObjects(s, *c);
  TakeBlocks(s, *c);
  s.analysis.overflow = c->state == kStatStateFull ? 1 : 0;
  s.analysis.analysedRecord = c->resumeRecord;
  if (r == kStatSliceAgain) return r;
  s.analysis.running = false;
  return 0;
}
