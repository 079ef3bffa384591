/*
 * Holds the context-tracking flag and the last nesting request in two objects of this unit, and
 * answers questions about nesting blocks from a context the caller passes in. The flag is handed
 * out by reference, so other units can switch it. The nesting request is a single note that each
 * new request overwrites, whichever of the two request functions it comes from. A registered reset
 * function puts both objects back to their defaults.
 */
#include "trace/cts.h"

#include "core/host/state.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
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
  // The block must start exactly at the position. One with both low flag bits set has no single
  // direction to span, so it is refused.
  if (!here || here->start != position || (here->flags & 0x3) == 0x3) return 0;
  const bool entry = (here->flags & 0x1) != 0;
  // Bit 0 marks an entry, so the partner supplies the far end. Without one the trace bounds stand
  // in as record numbers shifted by 16: a last record of 5 gives 0x50000.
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
  // The figures are signed bytes, so a stored 0xFF prints as -1.
  auto figure = [figures](int i) { return static_cast<int>(static_cast<std::int8_t>(figures[i])); };
  const int a = figure(12), b = figure(13), c = figure(14), d = figure(15), e = figure(16);
  // With a=1, b=2, c=3, d=4 and e=12 the text is "1 2/5/3/4", the 5 being 12-3-4.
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
  // Button 1 wants an end: an exit is its own answer, an entry goes to its partner.
  const TraceNestingBlock* end = entry == wantStart ? here : here->partner;
  if (!end) return 0;
  if (found) *found = end->start;
  if (block) *block = end;
  return 1;
}
