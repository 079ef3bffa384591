#include "trace/cts.h"

#include <algorithm>

#include "core/host/state.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctsview.h"
#include "trace/ctsrun.h"
#include "trace/nesting.h"

namespace {
CtsState g_cts;
CtsNestingRequest g_nestingRequest;
void CtsReset() {
  g_cts = CtsState{};
  g_nestingRequest = CtsNestingRequest{};
}
KvnResetRegistration g_ctsReset(CtsReset);
}  // namespace

CtsState& CTS_State() { return g_cts; }
bool CTS_Active() { return g_cts.active; }
bool CtsRunControl() { return g_cts.active; }

namespace {
// The samples of an analysis in cache mode stand before the snapshots kept
// here.
bool AnalysisSamples() {
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  return a && a->cacheMode;
}
}  // namespace

std::int32_t CTS_FindCacheSample(std::int32_t cacheKind, std::int64_t time, std::int32_t* count) {
  if (AnalysisSamples()) return CTS_FindSampleByTime(time, nullptr, count);
  const auto kind = g_cts.cacheSamples.find(cacheKind);
  if (kind == g_cts.cacheSamples.end()) {
    if (count) *count = 0;
    return -1;
  }
  const auto& samples = kind->second;
  if (count) *count = static_cast<std::int32_t>(samples.size());
  auto it = std::upper_bound(samples.begin(), samples.end(), time,
                             [](std::int64_t t, const CtsCacheSample& sample) { return t < sample.time; });
  return static_cast<std::int32_t>(it - samples.begin()) - 1;
}

bool CTS_ReadCacheSample(std::int32_t cacheKind, std::int32_t index, CtsCacheSample* sample) {
  if (AnalysisSamples()) {
    std::array<std::uint32_t, 6> values{};
    std::int64_t time = 0;
    if (!CTS_ReadSample(index, static_cast<CtsUnit>(cacheKind), &time, values)) return false;
    sample->time = time;
    std::copy(values.begin(), values.end(), sample->counters.begin());
    return true;
  }
  const auto kind = g_cts.cacheSamples.find(cacheKind);
  if (kind == g_cts.cacheSamples.end() || index < 0 || static_cast<std::size_t>(index) >= kind->second.size())
    return false;
  *sample = kind->second[static_cast<std::size_t>(index)];
  return true;
}

void CTS_ResetView(int flag) {
  // The lists build their table afresh at their next view update; with the
  // flag the analysis behind it is redone in full as well.
  CTS_FreeIntervalTable();
  if (flag) CTS_ViewStore().stale = true;
}
void CTS_ResetContext() {
  // The tracked registers and memory go with the analysis; the next
  // processing loads the simulator from the start of the trace again and
  // the lists collect their nodes afresh.
  if (!CTS_AnalysisCell() && !CTS_Active()) return;
  CTS_Invalidate();
  CTS_ReleaseAll();
  CTS_RecomputeModel();
}

void CTS_SetNestingView(TraceObject*, TraceNestingContext&, std::int64_t position, int field, int mode, std::int32_t*) {
  g_nestingRequest = CtsNestingRequest{1, position, field, mode, false};
}

void CTS_MoreLess(TraceObject*, TraceNestingContext&, std::int32_t*, bool less) {
  g_nestingRequest = CtsNestingRequest{2, 0, -1, 0, less};
}

const CtsNestingRequest& CTS_LastNestingRequest() { return g_nestingRequest; }

int CTS_GetRecordSpan(TraceObject* object, const TraceNestingContext& context, std::int64_t position,
                      std::int64_t* begin, std::int64_t* end) {
  if (context.errorCode >= 10) return 0;
  const TraceNestingBlock* here = TRACE_FindBlock(context, position);
  if (!here || here->start != position || (here->flags & 0x3) == 0x3) return 0;
  const bool entry = (here->flags & 0x1) != 0;
  if (here->partner) {
    *begin = entry ? position : here->partner->start;
    *end = entry ? here->partner->start : position;
  } else if (entry) {
    *begin = position;
    *end = std::int64_t{object ? object->Last() : 0} << 16;
  } else {
    *begin = std::int64_t{object ? object->First() : 0} << 16;
    *end = position;
  }
  return 1;
}

void CTS_PrintCacheColumn(std::string& out, const std::uint8_t* figures) {
  auto figure = [figures](int i) { return static_cast<int>(static_cast<std::int8_t>(figures[i])); };
  const int a = figure(12), b = figure(13), c = figure(14), d = figure(15), e = figure(16);
  out += std::to_string(a) + ' ' + std::to_string(b) + '/' + std::to_string(e - c - d) + '/' + std::to_string(c) +
         '/' + std::to_string(d);
}

int CTS_FindBlockEnd(TraceObject*, const TraceNestingContext& context, std::int64_t position, int button,
                     std::int64_t* found, const TraceNestingBlock** block) {
  if (button < 0 || button > 3) return 0;
  const TraceNestingBlock* here = TRACE_FindBlock(context, position);
  if (!here) return 0;
  const bool entry = (here->flags & 0x1) != 0;
  const bool wantStart = button % 2 == 0;
  const TraceNestingBlock* end = entry == wantStart ? here : here->partner;
  if (!end) return 0;
  if (found) *found = end->start;
  if (block) *block = end;
  return 1;
}
