// The probe's step buffer as the trace object "PATTERN": each step of the
// compiled program is a record (its pattern in the record's data field and
// in the channel area, its time stamp, its flags and delay field), so that
// the trace list, timing and search commands show the program.  Asking the
// object for its state polls the generator's status.
#include <algorithm>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "tools/pattern.h"
#include "trace/core/tracemethod.h"
#include "trace/tracecore.h"

namespace {

struct PatternTrace {
  TraceSource source;
  TraceObject* cell = nullptr;  // the slot the commands of the group point at
  std::int32_t first = 0, last = -1, ref = TRACE_UNSET;
  std::int32_t wanted = TRACE_UNSET, seek = 0;
  bool made = false;
};
PatternTrace g_trace;

void ResetTrace() { g_trace = PatternTrace{}; }
KvnResetRegistration g_reset(&ResetTrace);

// The steps that make the program (a failed compile may have left more in
// the buffer than the download holds).
std::int32_t StepCount(const PatGenerator& g) {
  const auto steps = static_cast<std::int32_t>(g.program.steps.size());
  return std::min(g.lastStep + 1, steps);
}

int StateFn(TraceObject*, const void*) {
  PatGenerator& g = PAT_ProbeGenerator();
  PAT_Poll(g, OS_GetTimeMs());
  return StepCount(g) > 0 ? 0 : -1;
}

int ReadFn(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  TRACE_ClearRecord(*out);
  const PatGenerator& g = PAT_ProbeGenerator();
  if (n < 0 || n >= StepCount(g)) return 0;
  const PatStep& s = g.program.steps[static_cast<std::size_t>(n)];
  const auto pattern = static_cast<std::uint16_t>(s.pattern & 0x1FF);
  out->data[0] = static_cast<std::uint8_t>(pattern);
  out->data[1] = static_cast<std::uint8_t>(pattern >> 8);
  // The channel columns read the pattern bits from the channel area.
  out->formatWord64 = pattern;
  out->control[0] = s.flags;
  out->formatWord68 = s.delay;
  out->timestamp = static_cast<std::int64_t>(s.time);
  out->objectFlags = static_cast<std::uint8_t>(TraceKind::Pattern);
  return 0;
}

TraceObject& Object() {
  PatternTrace& t = g_trace;
  if (!t.made) {
    TraceSource& s = t.source;
    s = TraceSource{};
    s.kind = TraceKind::Pattern;
    s.name = "PATTERN";
    s.hasTimestamps = 1;
    s.recordFlags = static_cast<std::uint8_t>(0x80 | static_cast<unsigned>(TraceKind::Pattern));
    s.firstCell = &t.first;
    s.lastCell = &t.last;
    s.refCell = &t.ref;
    s.wantedCell = &t.wanted;
    s.seekCell = &t.seek;
    ANA_InitObject(&s);
    s.timeFormatShort = "   0.001us";
    s.timeFormatLong = "        0.000000001s";
    s.stateFn = &StateFn;
    s.readFn = &ReadFn;
    ANA_ClearObject(&s);
    ANA_ResetTimeRefs(&s);
    t.cell = &s;
    t.made = true;
  }
  return t.source;
}

// Runs a row of the generic trace commands on the pattern object; the
// commands of the other traces keep their object.
int RunTraceRow(const char* name) {
  CommandEntry* row = CBF_FindByName(TRACE_GenericCommands, name);
  if (!row || !row->handler) WIN_Error("##cbf_lockcomm");
  Object();
  struct SlotGuard {
    TraceSlot kept = TRACE_CurrentSlot;
    ~SlotGuard() { TRACE_CurrentSlot = kept; }
  } guard;
  TRACE_CurrentSlot = &g_trace.cell;
  return row->handler(row->value);
}

}  // namespace

TraceObject& PAT_TraceObject() { return Object(); }

void PAT_TraceProgramChanged() {
  TraceObject& o = Object();
  const std::int32_t count = StepCount(PAT_ProbeGenerator());
  ANA_ClearObject(&o);
  g_trace.first = 0;
  g_trace.last = count - 1;
  ANA_ResetTimeRefs(&o);
  ANA_RecordsChanged(&o);
}

int PAT_CmdTraceList(std::uintptr_t) { return RunTraceRow("LIST"); }
int PAT_CmdTraceTiming(std::uintptr_t) { return RunTraceRow("TIMING"); }
int PAT_CmdTraceRef(std::uintptr_t) { return RunTraceRow("REF"); }
int PAT_CmdTraceFind(std::uintptr_t) { return RunTraceRow("FIND"); }
int PAT_CmdTraceFindAll(std::uintptr_t) { return RunTraceRow("FINDALL"); }
int PAT_CmdTraceGoto(std::uintptr_t) { return RunTraceRow("GOTO"); }
