// The probe back-end's place in the trace core: the trace method "Probe"
// with its hooks (run control, the periodic poll, the display
// hooks of self-arming), the channel rebuild of the NAME commands and the
// fill gauge and live inputs of the trace windows.
#include "trace/core/tracemethod.h"
#include "trace/display/names.h"
#include "trace/methods/anasettings.h"
#include "trace/probe/probe.h"
#include "trace/probe/probeint.h"

namespace {

TraceObject* g_busCell = nullptr;
TraceObject* g_fileCell = nullptr;
TraceObject* g_currentCell = nullptr;

void SelectProbe() {
  g_currentCell = PROBE_CurrentObject();
  g_busCell = g_currentCell;
  g_fileCell = &PROBE_FileObject();
  TRACE_BusSlot = &g_busCell;
  TRACE_HtSlot = nullptr;
  TRACE_FlowSlot = nullptr;
  TRACE_CtsSlot = &g_fileCell;
  TRACE_CurrentSlot = &g_currentCell;
}

void Clear() { PROBE_Init(1); }
void Off() {
  PROBE_Setup().selfArm = 0;
  PROBE_Stop();
}
void Init() {
  PROBE_Setup().selfArm = 0;
  PROBE_InitRecording();
}
void Start() { PROBE_AutoArmAtGo(0); }
void Stop() { PROBE_StopAtBreak(0); }
void Periodic() {
  PROBE_StatusPoll();
  PROBE_SelfArmPoll();
}
int State() { return PROBE_StateByte(); }

bool FillGauge(const TraceObject* object, TraceFillGauge* gauge) {
  if (object != &PROBE_Source() || (PROBE_StateByte() & kProbeLoaded)) return false;
  int state = 0;
  PROBE_FillLevel(&gauge->bar, &gauge->triggerMark, &state);
  if (state == 3 && PROBE_StateByte() != kProbeTrigger) return false;
  gauge->records = object->Last() - object->First() + 1;
  return true;
}

int LiveSample(const TraceObject* object, TraceRecord* slots) {
  if (object != &PROBE_Source() || !PROBE_Present()) return 0;
  return PROBE_ReadInputs(reinterpret_cast<TraceRecordSlot*>(slots)) == 0 ? 1 : 0;
}

}  // namespace

void PROBE_RegisterBackend() {
  TraceMethodHooks h;
  h.name = "Probe";
  h.index = kTraceMethodProbe;
  h.select = &SelectProbe;
  h.clear = &Clear;
  h.off = &Off;
  h.init = &Init;
  h.arm = &PROBE_Arm;
  h.start = &Start;
  h.stop = &Stop;
  h.periodic = &Periodic;
  h.state = &State;
  h.displayBegin = &PROBE_SelfArmPause;
  h.displayEnd = &PROBE_SelfArmResume;
  h.fillGauge = &FillGauge;
  h.liveSample = &LiveSample;
  TRACE_RegisterMethod(h);
  // The reset of all analyzers initialises the probe with its level.
  ANA_RegisterBackendReset(AnaBackend::Probe, &PROBE_Init);
  NameBackendHooks names = NAME_BackendHooks();
  names.probeUpdateConfig = &PROBE_UpdateConfig;
  NAME_SetBackendHooks(names);
}
