// The analyzer's trace source and the callbacks of its variants.
#include "trace/core/analyzer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/host/state.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/tracefile.h"
#include "trace/flow/flowview.h"

namespace {

// The cell pointers of source refer to fields of a, and flowView can have source as its parent, so
// these members have to keep their addresses across resets; a reset therefore assigns to them in
// place.
struct AnalyzerSourceState {
  AnalyzerTraceState a;
  TraceSource source;
  TraceObject flowView;
  AnalyzerTraceLayer layer;
};
AnalyzerSourceState g_ana;

// Can run again at a reset, since it clears the source before filling it. firstCell has to be set
// before ANA_InitDerivedObjects, which can call ANA_Source: with firstCell still null that call
// would enter MakeSource again without end.
void MakeSource() {
  TraceSource& s = g_ana.source;
  s = TraceSource{};
  s.kind = TraceKind::Analyzer;
  s.name = "Analyzer";
  s.firstCell = &g_ana.a.first;
  s.lastCell = &g_ana.a.last;
  s.refCell = &g_ana.a.ref;
  s.depthCell = &g_ana.a.depth;
  s.savedCountCell = &g_ana.a.depth;
  s.hasTimestamps = 1;
  ANA_InitObject(&s);
  ANA_ResetTimeRefs(&s);
  ANA_InstallSourceCallbacks();
  ANA_InitDerivedObjects();
}

// The trace layer registration stays across resets.
void Reset() {
  g_ana.a = AnalyzerTraceState{};
  MakeSource();
}
KvnResetRegistration g_reset(&Reset);

// In FIFO mode stopped records are numbered backwards from -1, the newest; in the other modes they
// count up from 1.
bool Fifo() { return g_ana.a.mode == 0; }

}  // namespace

AnalyzerTraceState& ANA_Analyzer() { return g_ana.a; }

TraceSource& ANA_Source() {
  if (!g_ana.source.firstCell) MakeSource();
  return g_ana.source;
}

void ANA_SetTraceLayer(const AnalyzerTraceLayer& layer) { g_ana.layer = layer; }

void ANA_SimulatorTraceSetup(bool recording, int mode, std::int32_t depth) {
  if (g_ana.layer.setup) g_ana.layer.setup(recording, mode, depth);
}

bool ANA_SimulatorTraceResize(std::int32_t depth, std::uint64_t* needed) {
  // Zeroed before the query so that the caller reads a defined value even when no layer is
  // registered; any depth is then accepted.
  if (needed) *needed = 0;
  return !g_ana.layer.resize || g_ana.layer.resize(depth, needed);
}

bool ANA_SimulatorRecordingEnded() {
  std::int32_t written = 0;
  std::int64_t total = 0;
  return g_ana.layer.fillLevel && g_ana.layer.fillLevel(&written, &total) == 1;
}

void ANA_InstallSourceCallbacks() {
  g_ana.source.stateFn = &ANA_SourceState;
  g_ana.source.readFn = &ANA_SourceRead;
}

// Returns -1 while recording, 1 when new data was taken and 0 when there is none. During recording
// the range ends at -1 in every mode: 300 records written at a depth of 1000 give -300 to -1.
int ANA_SourceState(TraceObject* o, const void*) {
  AnalyzerTraceState& a = g_ana.a;
  std::int32_t written = 0;
  std::int64_t total = 0;
  const auto fill = g_ana.layer.fillLevel ? g_ana.layer.fillLevel : &ANA_NoFillLevel;
  if (a.state == 1) {
    fill(&written, &total);
    const std::int32_t n = std::min(written, a.depth);
    *o->firstCell = -n;
    *o->lastCell = -1;
    // A total of 2500 at a depth of 1000 gives 500; the depth test avoids a division by zero.
    a.wrapPosition = a.depth > 0 ? static_cast<std::int32_t>(total % a.depth) : -1;
    return -1;
  }
  if (!a.dataPending) return 0;
  a.dataPending = false;
  fill(&written, &total);
  std::int32_t n = std::max(written, 0);
  // An empty memory gives 1 to 0 here and 0 to -1 for FIFO; in both last lies below first, so
  // ANA_SourceRead finds no record in range.
  if (!Fifo()) {
    n = std::min(n, a.depth);
    *o->lastCell = n;
    *o->firstCell = 1;
  } else {
    if (n >= a.depth) {
      n = a.depth;
      ANA_InvalidateStartSnapshot(o);  // the oldest data was overwritten
    }
    *o->firstCell = -n;
    *o->lastCell = -1;
  }
  a.readError = 0;
  if (g_ana.layer.taken) g_ana.layer.taken();
  ANA_RecordsChanged(o);
  return 1;
}

// Follows the return values of ANA_SourceState with a written count fixed at 0, so for depths of 0
// and above the ranges come out empty.
int ANA_VariantState(TraceObject* o, const void*) {
  AnalyzerTraceState& a = g_ana.a;
  if (a.state == 4) {
    *o->firstCell = 0;
    *o->lastCell = -1;
    a.readError = 0;
    return -1;
  }
  if (a.state == 1) {
    *o->firstCell = -std::min(a.depth, 0);
    *o->lastCell = -1;
    a.wrapPosition = -1;
    return -1;
  }
  if (!a.dataPending) return 0;
  a.dataPending = false;
  if (!Fifo()) {
    *o->lastCell = std::min(a.depth, 0);
    *o->firstCell = 1;
  } else {
    *o->lastCell = -1;
    *o->firstCell = -std::min(a.depth, 0);
    if (a.depth <= 0) ANA_InvalidateStartSnapshot(o);
  }
  a.readError = 0;
  ANA_RecordsChanged(o);
  return 1;
}

// The layer counts back from the newest record, so the number is turned into a distance: with last
// -1, record -5 has distance 4. A number out of range gives a default record, and the result is 0
// there too.
int ANA_SourceRead(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
  TRACE_ClearRecord(*out);
  const std::int32_t last = *o->lastCell;
  if (n < *o->firstCell || n > last) {
    *out = TraceRecord{};
    return 0;
  }
  out->objectFlags = 0;
  if (g_ana.layer.readRecord) g_ana.layer.readRecord(last - n, out);
  ANA_CompleteBusCycle(out);
  // Has to follow ANA_CompleteBusCycle, which fills addressValue.
  if (mask & kTraceReadAddress) out->logicalAddress = out->addressValue;
  return 0;
}

void ANA_CompleteBusCycle(TraceRecord* out) {
  out->addressValue.offset = out->address;
  // The lane bits are active low: a low nibble of 1100 gives lane mask 0011 and width 2.
  out->laneMask = ~out->control[3] & 0xfu;
  out->width = static_cast<std::uint8_t>(std::popcount(out->laneMask));
  // Bit 1 takes precedence; bit 0 is looked at only when bit 1 is clear.
  if (out->control[2] & 0x2) {
    out->flags = 2;
    out->addressValue.access = 0x11100000u;
  } else {
    out->addressValue.access = 0x21100000u;
    out->flags = (out->control[2] & 0x1) ? 65 : 1;
  }
}

namespace {
bool (*g_portSecondMode)() = nullptr;
std::uint8_t g_portSetting = 0;
// Clears the setting but not the query, which therefore survives a reset.
KvnResetRegistration g_portSettingReset([] { g_portSetting = 0; });
}  // namespace

bool ANA_PortSecondMode() { return g_portSecondMode && g_portSecondMode(); }
void ANA_SetPortSecondMode(bool (*query)()) { g_portSecondMode = query; }
std::uint8_t ANA_PortSetting() { return g_portSetting; }
void ANA_SetPortSetting(std::uint8_t setting) { g_portSetting = setting; }

TraceObject& ANA_FlowView() { return g_ana.flowView; }

// The views of the sources present in this system: the analyzer's
// program-flow view.  While the flow-file diagnostic switch is on it decodes
// the program-flow frames of the loaded file into flow records, which the
// analyses expand into instructions (option bit 0x4); otherwise its parent
// is the analyzer source, whose records are bus cycles, and it shows them as
// they are.
void ANA_InitDerivedObjects() {
  g_ana.flowView = TraceObject{};
  // The switch is read here and not while the view is in use, so a change takes effect when this
  // function runs again.
  if (ANA_Control().diagFlowFile)
    ANA_InitView(&g_ana.flowView, &ANA_LoadObject(), &ANA_FlowViewStateLarge, &ANA_ReadFlowFramesView);
  else
    ANA_InitView(&g_ana.flowView, &ANA_Source(), &ANA_ViewStateFn, &ANA_ReadParentRecord);
}
