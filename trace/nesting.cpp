/*
 * Runs a window's nesting analysis in slices and answers lookups over the lists held in its
 * TraceNestingContext. TRACE_InitNesting creates the analysis, repeated TRACE_NestingSlice calls
 * advance it, and the slice that finishes turns its event list into function blocks.
 * TRACE_RestartNesting begins the same analysis again, while after TRACE_FreeNesting only a new
 * TRACE_InitNesting provides one. The lookups are binary searches, so they depend on lists already
 * sorted by the key they search.
 */
#include "trace/nesting.h"

#include <algorithm>
#include <map>

#include "trace/core/traceobj.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statlookup.h"
#include "trace/stat/statnest.h"
#include "trace/stat/statnestrun.h"

#include "window/winout.h"

namespace {

// The kind word of the analysis behind the function blocks: the nesting
// events without entry table.
constexpr std::uint32_t kNestingListKind = 0x002;

// The entries and exits of the analysis' event list as function blocks.
void CollectBlocks(TraceNestingContext& context) {
  context.functionBlocks.clear();
  StatContext* a = context.nestAnalysis.get();
  // The list is already cleared here, so an absent analysis or one with an entry table leaves no
  // old blocks behind.
  if (!a || a->HasEntries()) return;
  std::map<const StatEvent*, std::size_t> index;
  for (StatEvent* e = a->eventHead; e; e = e->next) {
    if (!(e->eventFlags & 0x3)) continue;
    TraceNestingBlock b;
    b.start = e->position;
    b.flags = static_cast<std::uint8_t>(e->eventFlags & 0x3);
    b.levels = static_cast<std::uint16_t>(e->word32);
    // An exit closes one level more than the event's count: with second = 2 an exit gets 3 and an
    // entry 2.
    b.indent = static_cast<std::uint8_t>(e->second + ((e->eventFlags & 0x2) ? 1 : 0));
    b.value = NEST_EventTail(*e).measured;
    index[e] = context.functionBlocks.size();
    context.functionBlocks.push_back(b);
  }
  // Partners need a second pass: push_back may move the blocks while the list grows, and an
  // event's partner may come later in the list. The event filter must match the first pass, or i
  // would point at the wrong block.
  std::size_t i = 0;
  for (StatEvent* e = a->eventHead; e; e = e->next) {
    if (!(e->eventFlags & 0x3)) continue;
    const auto partner = index.find(NEST_EventTail(*e).partner);
    // A partner outside the collected events leaves the link null. The links point into
    // functionBlocks itself, so adding blocks later would invalidate them.
    if (partner != index.end()) context.functionBlocks[i].partner = &context.functionBlocks[partner->second];
    ++i;
  }
}

}  // namespace

void TRACE_InitNesting(TraceNestingContext& context, TraceSlot slot, std::int32_t mode, std::uint32_t engineFlags,
                       std::int32_t, std::int32_t) {
  // The assignment below resets the whole context; nestingList is the one setting carried across.
  const std::uint8_t list = context.nestingList;
  context = TraceNestingContext{};
  context.nestingList = list;
  context.slot = slot;
  context.mode = mode;
  context.engineFlags = engineFlags;
  // Energy wins when both bits are set: flags 0x6 give kind 1, not 2.
  context.kind = (engineFlags & 0x2) ? 1 : (engineFlags & 0x4) ? 2 : 0;
  context.running = true;
  auto analysis = std::make_shared<StatContext>();
  const std::uint32_t timeFlags = context.kind == 1 ? kStatTimeEnergy : context.kind == 2 ? kStatTimeCounter : 0;
  STAT_InitContext(*analysis, slot, kNestingListKind, nullptr, timeFlags, -1, -1, 0);
  if (STAT_ResetAnalysis(*analysis, 1) != 0) analysis->state = kStatStateNoMemory;
  context.nestAnalysis = std::move(analysis);
}

int TRACE_NestingSlice(TraceObject* object, TraceNestingContext& context, bool) {
  StatContext* a = context.nestAnalysis.get();
  if (!a || !context.running) return 0;
  const int r = NEST_RunAnalysis(object, *a, false);
  // running stays set, so the next call resumes the analysis; until then only the progress record
  // is updated.
  if (r == kNestAgain || r == kNestEngineBusy) {
    context.analysedRecord = a->resumeRecord;
    return r;
  }
  if (r != 0) return r;
  // Later calls now return 0 at once, so the blocks are collected once per run.
  context.running = false;
  context.errorCode = a->state > 0 ? a->state : 0;
  context.errorRecord = a->overflowRecord;
  if (object) context.analysedRecord = object->Last();
  CollectBlocks(context);
  return 0;
}

int TRACE_NestingArgSlice(TraceObject* object, TraceNestingContext& context, std::int32_t) {
  return TRACE_NestingSlice(object, context, false);
}

// Keeps slot, mode and kind, and drops the blocks at once, so lookups find nothing until the
// slices have finished again.
int TRACE_RestartNesting(TraceNestingContext& context, int) {
  context.running = true;
  context.errorCode = 0;
  context.analysedRecord = 0;
  context.functionBlocks.clear();
  if (context.nestAnalysis && STAT_ResetAnalysis(*context.nestAnalysis, 1) != 0)
    context.nestAnalysis->state = kStatStateNoMemory;
  return 0;
}

const TraceNestingBlock* TRACE_FindBlock(const TraceNestingContext& context, TracePosition position) {
  const auto& blocks = context.functionBlocks;
  // Finds the first block starting at or after the position; the equality test then rejects a
  // block that merely follows it.
  const auto it = std::lower_bound(blocks.begin(), blocks.end(), position,
                                   [](const TraceNestingBlock& b, TracePosition p) { return b.start < p; });
  return it != blocks.end() && it->start == position ? &*it : nullptr;
}

const TraceMarkBlock* TRACE_FindMarkBlock(const TraceNestingContext& context, TracePosition position) {
  const auto& blocks = context.markBlocks;
  const auto it = std::lower_bound(blocks.begin(), blocks.end(), position,
                                   [](const TraceMarkBlock& b, TracePosition p) { return b.end < p; });
  return it == blocks.end() ? nullptr : &*it;
}

// No statistics are built yet, so no record carries a mark.
std::int32_t TRACE_GetStatMark(const TraceObject*, std::int32_t) { return -1; }

// A record spans 65536 positions. With blocks starting at 131080 and 196700, record 3 begins at
// 196608 and matches the second exactly; record 4 falls back to that same block with *exact false;
// record 1 lies before both and gives null.
const TraceNestingBlock* TRACE_FindNestingBlock(const TraceNestingContext& context, std::int32_t record,
                                                bool* exact) {
  if (exact) *exact = false;
  const auto& blocks = context.functionBlocks;
  const TracePosition first = static_cast<TracePosition>(record) * 65536;
  const auto it = std::lower_bound(blocks.begin(), blocks.end(), first,
                                   [](const TraceNestingBlock& b, TracePosition p) { return b.start < p; });
  if (it != blocks.end() && it->start < first + 65536) {
    if (exact) *exact = true;
    return &*it;
  }
  return it == blocks.begin() ? nullptr : &*(it - 1);
}

StatEvent* TRACE_FindBlock(StatTimeLine& line, TracePosition position, std::vector<std::uint32_t>* activeBits) {
  return statlookup::Find<statlookup::Key::position>(line, position, activeBits);
}

StatEvent* TRACE_FindNestingBlock(StatTimeLine& line, std::int32_t record, bool* exact) {
  if (exact) *exact = false;
  // The search stops at or before the record's first position, so the loop walks on through the
  // record's own events. The result is the last event of the record, whereas the context overload
  // returns the first block.
  StatEvent* e = TRACE_FindBlock(line, TRACE_RecordPosition(record), nullptr);
  if (!e) return nullptr;
  while (e->next && TRACE_PositionRecord(e->next->position) <= record) e = e->next;
  if (exact) *exact = TRACE_PositionRecord(e->position) == record;
  return e;
}

// The function blocks stay usable, since they hold copied values and link only to each other.
void TRACE_FreeNesting(TraceNestingContext& context) {
  context.running = false;
  context.nestAnalysis.reset();
}

// The width only selects the short or full form and is not passed on, so it has no effect on
// counts.
void TRACE_PrintNestingTime(std::int64_t value, int width, int kind) {
  const bool full = width >= 20;
  switch (kind) {
    case 0:
      if (full)
        WIN_PrintTimeFull(value);
      else
        WIN_PrintTime(value);
      break;
    case 1:
      if (full)
        WIN_PrintEnergyFull(value);
      else
        WIN_PrintEnergy(value);
      break;
    default: WIN_PrintSignedDec64(value); break;
  }
}

// ---- Chart analysis blocks ------------------------------------------------------------------------

void TRACE_LinkBlocks(TraceNestingContext& context) {
  // The links are addresses inside markBlocks and must be set again whenever that list grows or is
  // refilled.
  auto& m = context.markBlocks;
  for (std::size_t i = 0; i < m.size(); ++i) m[i].next = i + 1 < m.size() ? &m[i + 1] : nullptr;
}

const TraceAnalysisBlock* TRACE_FindBlockByTime(const TraceNestingContext& context, std::int64_t time) {
  const auto& b = context.blocks;
  // Among equal times the last block wins: for times 0, 256, 256, 512 a search for 256 returns the
  // third.
  auto it = std::upper_bound(b.begin(), b.end(), time,
                             [](std::int64_t t, const TraceAnalysisBlock& block) { return t < block.time; });
  return it == b.begin() ? nullptr : &*(it - 1);
}

const TraceAnalysisBlock* TRACE_FindAnalysisBlock(const TraceNestingContext& context, TracePosition position) {
  const auto& b = context.blocks;
  // Needs the blocks in ascending position as well as time order.
  auto it = std::upper_bound(b.begin(), b.end(), position,
                             [](TracePosition p, const TraceAnalysisBlock& block) { return p < block.position; });
  return it == b.begin() ? nullptr : &*(it - 1);
}

std::int32_t TRACE_FindProfileSample(const TraceNestingContext& context, std::int64_t time, std::int32_t* count) {
  const auto& samples = context.profileSamples;
  if (count) *count = static_cast<std::int32_t>(samples.size());
  auto it = std::upper_bound(samples.begin(), samples.end(), time,
                             [](std::int64_t t, const TraceProfileSample& sample) { return t < sample.time; });
  // With samples at 0, 256 and 512, time 300 gives 2 - 1 = 1; a time before the first sample, or
  // an empty list, gives -1.
  return static_cast<std::int32_t>(it - samples.begin()) - 1;
}

// Accepts the -1 of TRACE_FindProfileSample and returns 0 for it.
std::int64_t TRACE_ProfileSampleTime(const TraceNestingContext& context, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= context.profileSamples.size()) return 0;
  return context.profileSamples[static_cast<std::size_t>(index)].time;
}

// Counters are cumulative, so the count over a span is the difference between two samples; index
// -1 reads as 0, which makes it a valid starting point.
std::uint64_t TRACE_ProfileCounter(const TraceNestingContext& context, std::int32_t index, std::int32_t object) {
  if (index < 0 || object < 0 || static_cast<std::size_t>(index) >= context.profileSamples.size()) return 0;
  const auto& counters = context.profileSamples[static_cast<std::size_t>(index)].counters;
  return static_cast<std::size_t>(object) < counters.size() ? counters[static_cast<std::size_t>(object)] : 0;
}

// Must run after any change of visibility. Objects visible, hidden, visible give rows 0 and 2, so
// a row number is not an object index.
void TRACE_UpdateRows(TraceNestingContext& context) {
  context.rowToObject.clear();
  for (std::size_t i = 0; i < context.objects.size(); ++i)
    if (context.objects[i].visible) context.rowToObject.push_back(static_cast<std::int32_t>(i));
}

int TRACE_GetCycleFlag(const TraceObject* object) { return object ? object->hasTimestamps : 0; }

