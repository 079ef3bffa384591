// The analysis behind the statistic charts: the statistic engine of the
// chart's kind, run in slices with its list of events, turned into the
// chart's objects (one per entry of the statistic) and blocks (one per
// event).  The distribution charts (Chart.sYmbol, Line, GROUP, Var,
// DatasYmbol, DistriB) run the item statistic, the function and task charts
// (Func, TASKFunc, TASK, TASKKernel, TASKSRV) the nesting analysis and
// TASKState the task-state statistic: the same engines, with the same
// bookings, as the statistic windows of those kinds, with their event lists
// kept.
//
// The engines append an event whenever the running entry changes (or the
// task states do); the chart takes the events as they come, so that a
// partly analysed trace already shows the bars of its beginning.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "trace/display/chartwin.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statnestrun.h"
#include "trace/stat/stattaskstate.h"

namespace {

// The kind word of an item statistic that keeps its event list.
constexpr std::uint32_t kChartItemStatistic = 8;
// Names end three columns before the end of the 25 columns of the name column.
constexpr std::int32_t kChartNameRoom = 22;

StatContext* Context(ChartWindowState& s) { return s.analysis.nestAnalysis.get(); }

// The engine behind a chart's statistic kind.
enum class Engine { none, items, nesting, taskState };

Engine EngineOf(std::uint32_t statKind) {
  switch (ChartStatKind(statKind) & 0xFF) {
    case kChartStatDistrib:
    case kChartStatProfile: return Engine::items;
    case kChartStatFunc:
    case kChartStatTaskProfile: return Engine::nesting;
    case kChartStatTaskState & 0xFF: return Engine::taskState;
    default: return Engine::none;
  }
}

// The profiles: the engine keeps time slots (the cumulative time of each
// entry at the boundaries of a time grid) instead of an event list.
bool IsProfile(std::uint32_t statKind) {
  const std::uint32_t kind = ChartStatKind(statKind) & 0xFF;
  return kind == kChartStatProfile || kind == kChartStatTaskProfile;
}

// The profile samples of the time slots written so far: the slot's
// boundary (record mode: the slot's index times 256) and the cumulative
// time of each entry the slot holds.
void TakeSamples(ChartWindowState& s, const StatContext& c) {
  auto& samples = s.analysis.profileSamples;
  const std::int32_t count = std::min<std::int32_t>(c.timeSlotCount, static_cast<std::int32_t>(c.timeSlots.size()));
  samples.resize(static_cast<std::size_t>(std::max(count, 0)));
  for (std::int32_t i = 0; i < count; ++i) {
    const StatTimeSlot& slot = c.timeSlots[static_cast<std::size_t>(i)];
    TraceProfileSample& sample = samples[static_cast<std::size_t>(i)];
    sample.time = s.timestampMode == 0 ? std::int64_t{i} * 256 : slot.time;
    const int held = std::clamp(slot.entryCount, 0, kStatSlotEntries);
    sample.counters.assign(static_cast<std::size_t>(held), 0);
    for (int k = 0; k < held; ++k) sample.counters[static_cast<std::size_t>(k)] = static_cast<std::uint64_t>(slot.totals[k]);
  }
  s.analysis.profileAvailable = true;
}

// The object of a statistic entry: its name parts, range and colour.
TraceAnalysisObject ObjectOf(const StatEntry& e) {
  TraceAnalysisObject o;
  o.name.assign(e.displayBuffer, std::min<std::size_t>(e.nameLength, sizeof e.displayBuffer));
  const int tail = e.displayLength + e.taskNameLength + e.coreNameLength;
  o.partLengths[0] = std::max(e.nameLength - tail, 0);
  o.partLengths[1] = e.displayLength;
  o.partLengths[2] = e.taskNameLength;
  o.partLengths[3] = e.coreNameLength;
  // Pseudo items ("(other)", unknown addresses) have no address of their own.
  o.hasRange = e.accessWord != 0;
  o.address = AddressValue{e.address, e.accessWord};
  o.colour = static_cast<std::int32_t>(e.colour);
  return o;
}

// The objects of the entries found so far; entries keep their index.
void TakeObjects(ChartWindowState& s, const StatContext& c) {
  auto& objects = s.analysis.objects;
  for (std::int32_t i = static_cast<std::int32_t>(objects.size()); i < c.entryCount; ++i) {
    const StatEntry* e = static_cast<std::size_t>(i) < c.entries.size() ? c.entries[static_cast<std::size_t>(i)] : nullptr;
    objects.push_back(e ? ObjectOf(*e) : TraceAnalysisObject{});
  }
}

// The objects of a task-state chart: one per task record, at the record's
// index, which is the task's place in the packed states of the events.
void TakeTaskObjects(ChartWindowState& s, const StatContext& c) {
  auto& objects = s.analysis.objects;
  if (objects.size() < static_cast<std::size_t>(c.taskRecordCount))
    objects.resize(static_cast<std::size_t>(c.taskRecordCount));
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry* e = static_cast<std::size_t>(i) < c.entries.size() ? c.entries[static_cast<std::size_t>(i)] : nullptr;
    const auto* t = e ? static_cast<const StatTaskRecord*>(e->key) : nullptr;
    if (!t || t->recordIndex < 0 || static_cast<std::size_t>(t->recordIndex) >= objects.size()) continue;
    TraceAnalysisObject& o = objects[static_cast<std::size_t>(t->recordIndex)];
    if (!o.name.empty()) continue;
    const bool visible = o.visible;
    o = ObjectOf(*e);
    o.visible = visible;
    o.isTask = true;
    o.task = static_cast<std::uint32_t>(t->recordIndex);
  }
}

// The blocks of the events appended since the last call.
void TakeBlocks(ChartWindowState& s, StatContext& c, Engine engine) {
  const TraceObject* object = s.Object();
  // A split analysis keeps a slot per core in its events.
  const int cores = c.coreMode == 2 ? std::min(kStatCores, kAnalysisMaxCores) : 1;
  auto& blocks = s.analysis.blocks;
  // One block per event: the list grows by half of what it holds at least.
  const auto events = static_cast<std::size_t>(std::max(c.eventCount, 0));
  if (events > blocks.capacity()) blocks.reserve(std::max(events, blocks.capacity() + blocks.capacity() / 2));
  const StatEvent* e = s.lastEventTaken ? s.lastEventTaken->next : c.eventHead;
  for (; e; e = e->next) {
    TraceAnalysisBlock b;
    b.time = CHART_EventTime(s, *e, object, blocks.empty() ? 0 : blocks.back().time);
    b.position = e->position;
    b.core = e->second;
    if (engine == Engine::taskState) {
      // The packed states follow the event in the engine's pool.
      b.SetTaskStates(reinterpret_cast<const std::uint8_t*>(e->CoreEntries()));
    } else if (engine == Engine::nesting) {
      // A call (1) keeps the caller active, a return (2) ends the callee;
      // a switch of the running entry by the nesting analysis ends nothing.
      b.flags = static_cast<std::uint8_t>(e->eventFlags & kStatEventActivates);
      b.core = 0;
      b.item = e->entry;
    } else if (cores > 1) {
      b.SetCoreItems(e->CoreEntries());
    } else {
      b.item = e->entry;
    }
    // Blocks stay in time order, whatever a misplaced record said.
    if (!blocks.empty() && b.time < blocks.back().time) b.time = blocks.back().time;
    blocks.push_back(b);
    s.lastEventTaken = e;
  }
}

}  // namespace

bool CHART_IsDistributionKind(std::uint32_t statKind) {
  return (ChartStatKind(statKind) & 0xFF) == kChartStatDistrib;
}

bool CHART_HasStatisticAnalysis(std::uint32_t statKind) { return EngineOf(statKind) != Engine::none; }

int CHART_StartDistribution(ChartWindowState& s) {
  auto context = std::make_shared<StatContext>();
  const ChartAnalysisSetup& setup = s.analysisSetup;
  const Engine engine = EngineOf(s.statKind);
  // The item statistic of the distributions; the nesting and task-state
  // engines with the chart's kind word (kind and task variant).
  const std::uint32_t kindWord =
      engine == Engine::items && !IsProfile(s.statKind) ? kChartItemStatistic : ChartStatKind(s.statKind);
  STAT_InitContext(*context, s.traceSlot, kindWord, nullptr, setup.ctsFlag ? kStatTimeFromCts : 0,
                   setup.sort[0], -1, setup.coreMode == 1 && engine == Engine::items ? 1 : 0);
  StatContext& c = *context;
  if (engine == Engine::items) c.analysisFlags = setup.grouping;
  c.nameLimit = kChartNameRoom;
  if (engine == Engine::items && !setup.items.empty()) {
    c.itemList = setup.items.data();
    c.itemCount = static_cast<std::int32_t>(
        std::count_if(setup.items.begin(), setup.items.end(), [](const ListItem& item) { return item.flags != 0; }));
  }
  if (engine == Engine::items && !setup.filterA.empty() && setup.filterA.front().flags != 0)
    c.filterItems = setup.filterA;
  if (c.state == kStatStateNoMemory || STAT_ResetAnalysis(c, 1) != 0) return 1;
  s.analysis.nestAnalysis = std::move(context);
  s.analysis.blocks.clear();
  s.analysis.objects.clear();
  s.analysis.rowToObject.clear();
  s.analysis.profileSamples.clear();
  s.analysis.profileAvailable = false;
  s.analysis.coreCount = engine == Engine::items && c.coreMode == 2 ? std::min(kStatCores, kAnalysisMaxCores) : 1;
  s.analysis.multiCore = engine == Engine::items && c.coreMode == 2;
  s.analysis.running = true;
  s.lastEventTaken = nullptr;
  return 0;
}

int CHART_DistributionSlice(ChartWindowState& s) {
  StatContext* c = Context(s);
  if (!c || !s.analysis.running) return 0;
  TraceObject* object = s.Object();
  const Engine engine = EngineOf(s.statKind);
  int r = 0;
  if (engine == Engine::nesting) {
    r = NEST_RunAnalysis(object, *c, false);
    // Another window's nesting analysis holds the engine: wait for it.
    if (r == kNestEngineBusy) r = kStatSliceAgain;
  } else if (engine == Engine::taskState) {
    r = STAT_TaskStateEngine(object, *c);
  } else {
    // The protocol Chart books the named events of its decoder.
    const StatNamedEventSource* names = CHART_ProtocolNames(s);
    r = STAT_AnalyseStep(object, *c, names);
    if (r != 0 && r != kStatSliceAgain && !TRACE_TimeIsUnset(c->currentTime)) {
      // A record that cannot be read ends the walk before it; the open
      // intervals close at the last record read.
      c->lastRecord = c->resumeRecord - 1;
      r = STAT_AnalyseStep(object, *c, names);
    }
  }
  if (engine == Engine::taskState)
    TakeTaskObjects(s, *c);
  else
    TakeObjects(s, *c);
  if (engine == Engine::nesting && r != kStatSliceAgain) {
    // A return past the first caller gives the events already made a new
    // root entry: the finished analysis is taken again as a whole.
    s.analysis.blocks.clear();
    s.lastEventTaken = nullptr;
  }
  if (IsProfile(s.statKind))
    TakeSamples(s, *c);
  else
    TakeBlocks(s, *c, engine);
  if (engine == Engine::items)
    s.analysis.overflow = c->state == kStatStateFull ? 1 : 0;
  else if (c->state == kStatStateFull)
    s.analysis.overflow = 1;
  s.analysis.analysedRecord = c->resumeRecord;
  if (r == kStatSliceAgain) return r;
  // The finished list keeps no room to grow.
  s.analysis.blocks.shrink_to_fit();
  s.analysis.running = false;
  return 0;
}

std::int64_t CHART_EventTime(const ChartWindowState& s, const StatEvent& e, const TraceObject* object,
                             std::int64_t previous) {
  if (s.timestampMode == 0 || TRACE_TimeIsUnset(e.time)) {
    if (s.timestampMode != 0) return previous;
    const std::int64_t first = object ? object->First() : 0;
    return (static_cast<std::int64_t>(e.position >> 16) - first) * 256;
  }
  return e.time;
}
