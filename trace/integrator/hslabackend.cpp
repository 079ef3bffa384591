// The integrator back-end's place in the trace core: the trace method
// "Integrator" with its hooks (run control, the periodic state follow-up
// and self-arm, the display hooks), the analyzer reset, the channel rebuild
// of the NAME commands and the script functions of its state.
#include <string>

#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "emu/emuaux.h"
#include "emu/emubpnios.h"
#include "emu/emuinv.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/tracemethod.h"
#include "trace/display/names.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslaanalog.h"
#include "trace/integrator/hslacmd.h"
#include "trace/integrator/hslascan.h"
#include "trace/integrator/hslaint.h"
#include "trace/methods/anasettings.h"

namespace {

bool g_namesChanged = false;
bool g_registered = false;
TraceMethodHooks g_hooks;

void Select() { HSLA_SelectMethod(1); }
// The system came up: a reset with the quick self test.
void Clear() { HSLA_Reset(1); }
void Off() {
  HSLA_Settings().selfArm = 0;
  HSLA_Off();
}
void Init() {
  HSLA_Settings().selfArm = 0;
  HSLA_Prepare();
}
void Arm() { HSLA_Arm(0); }
void Start() { HSLA_OnGo(); }
void Stop() { HSLA_OffIfArmed(0); }
int State() { return HSLA_StateByte(); }

bool FillGauge(const TraceObject* object, TraceFillGauge* gauge) {
  if (object != &HSLA_Source()) return false;
  int state = 0;
  HSLA_FillLevel(&gauge->bar, &gauge->triggerMark, &state);
  if (state == 3) return false;
  gauge->records = object->Last() - object->First() + 1;
  return true;
}

// The input levels and clocks of a stopped module.
int LiveSample(const TraceObject* object, TraceRecord* slots) {
  if (object != &HSLA_Source()) return 0;
  return HSLA_ReadLevelsIfStopped(slots);
}

}  // namespace

void HSLA_RegisterBackend() {
  TraceMethodHooks& h = g_hooks;
  h = TraceMethodHooks{};
  h.name = "Integrator";
  h.index = kTraceMethodIntegrator;
  h.select = &Select;
  h.clear = &Clear;
  h.off = &Off;
  h.init = &Init;
  h.arm = &Arm;
  h.start = &Start;
  h.stop = &Stop;
  h.periodic = &HSLA_RearmStep;
  h.state = &State;
  h.displayBegin = &HSLA_ReadHold;
  h.displayEnd = &HSLA_ReadRelease;
  h.fillGauge = &FillGauge;
  h.liveSample = &LiveSample;
  h.stateGroups = HSLA_GetStateWindowMask();
  // "Trace" reaches the INTEGRATOR group while the integrator is the method.
  h.groupHandler = &HSLA_GroupHandler;
  h.groupTable = HSLA_CommandTable();
  h.viaTrace = HSLA_ViaTraceCell();
  TRACE_RegisterMethod(h);
  g_registered = true;
  ANA_RegisterBackendReset(AnaBackend::Integrator, &HSLA_Reset);
  ANA_SetIntegratorMemoryAccess(&HSLA_AccessTraceMemory);
  EMU_SetSelectorTablesSender(&INT_SendPreprocessorTables);
  EMU_RegisterIntegratorFlashWriter(&INT_WriteFlash);
  // The version line of the software list, for either generation's module.
  for (const std::uint8_t kind : {kHslaModuleClassic, kHslaModuleNewer})
    INV_RegisterModuleLines(kind, {.hardware = nullptr,
                                   .version = +[] { return HSLA_Present() ? HSLA_VersionLine() : std::string(); }});
  HSLA_RegisterFocusOwner();
  HSLA_RegisterAnalog();
  NameBackendHooks names = NAME_GetBackendHooks();
  names.hslaConfigChanged = [] { g_namesChanged = true; };
  names.hslaBuildConfig = [] {
    if (!g_namesChanged) return;
    g_namesChanged = false;
    HSLA_ApplyConfig();
  };
  NAME_SetBackendHooks(names);
  ZEV_ProvideCommonFunction("INTEGRATOR", &HSLA_FnPresent);
  ZEV_ProvideCommonFunction("HALVERMOORSTEAD", &HSLA_FnPresent);
  HSLA_RegisterCommands();
}

void HSLA_UpdateStateGroups() {
  const std::uint32_t groups = HSLA_GetStateWindowMask();
  if (!g_registered || g_hooks.stateGroups == groups) return;
  g_hooks.stateGroups = groups;
  TRACE_RegisterMethod(g_hooks);
}

void HSLA_FnPresent(void* result, const void* const*) { ZevResultBool(result, HSLA_Present()); }

void HSLA_FnState(void* result, const void* const*) {
  if (HSLA_Present() && !(HSLA_StateByte() & kHslaLoaded)) HSLA_QueryState();
  ZevResult64(result, HSLA_StateByte());
}
