// The probe back-end's place in the trace core: the trace method "Probe"
// with its hooks (run control, the periodic poll, the display
// hooks of self-arming), the channel rebuild of the NAME commands and the
// fill gauge and live inputs of the trace windows.
#include <algorithm>
#include <string>
#include <vector>

#include "emu/emuaux.h"
#include "emu/emuinv.h"
#include "trace/analyzer/disconfig.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/display/names.h"
#include "trace/items/itemparse.h"
#include "trace/methods/anasettings.h"
#include "trace/probe/probe.h"
#include "trace/probe/probeint.h"
#include "trace/probe/probewin.h"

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

// A probe file given to the generic trace loader on a system without debug
// hardware: the probe is made present without a module and loads it.
int LoadHandedOver(const char* path, int toFile) {
  if (PROBE_Config().slot < 0) PROBE_InitOffline();
  TRACE_SelectMethod(kTraceMethodProbe);
  return PROBE_LoadFile(path, false, toFile != 0);
}

// The default list columns: the probe's channels, or the bus cycles while
// DisConfig decodes them.
int DefaultChannels(const ListItem** out, int room) {
  std::vector<const ListItem*> items;
  const int n = std::min(PROBE_ListItems(items), room);
  std::copy_n(items.begin(), n, out);
  return n;
}

TraceMethodHooks g_hooks;

constexpr char kProbeFileMagic[kTraceMagicSize] = "korvane zarn hollow data      \x1a";

}  // namespace

void PROBE_RegisterBackend() {
  TraceMethodHooks& h = g_hooks;
  h = TraceMethodHooks{};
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
  h.source = +[]() -> const TraceObject* { return &PROBE_Source(); };
  h.fillGauge = &FillGauge;
  h.liveSample = &LiveSample;
  h.stateGroups = 0x3;
  TRACE_RegisterMethod(h);
  ItemSelectionHooks& items = ANA_ItemSelectionHooks();
  items.probeChannels = &DefaultChannels;
  items.probeObjectExists = +[] { return PROBE_Present() && PROBE_CurrentObject() != nullptr; };
  items.probeDirect = +[] { return TRACE_IsDirectRecordAccess(PROBE_CurrentObject()) != 0; };
  // The reset of all analyzers initialises the probe with its level.
  ANA_RegisterBackendReset(AnaBackend::Probe, &PROBE_Init);
  NameBackendHooks names = NAME_GetBackendHooks();
  names.probeUpdateConfig = &PROBE_UpdateConfig;
  NAME_SetBackendHooks(names);
  ANA_RegisterFileHandOver(kProbeFileMagic, &LoadHandedOver);
  // The probe's lines of the hardware and software lists.
  INV_RegisterModuleLines(kProbeModuleType,
                          {.hardware = +[] { return PROBE_Present() ? PROBE_HardwareListLine() : std::string(); },
                           .version = +[] { return PROBE_Present() ? PROBE_VersionLine() : std::string(); }});
  // Writes of the box's internal memory at the module's addresses.
  EMU_RegisterModuleFlashWriters(
      [](std::uint32_t address, const std::uint8_t* data, std::uint32_t length) {
        return PROBE_WriteModuleMemory(address, data, length);
      },
      nullptr);
}

void PROBE_SetGroupHooks(int (*groupHandler)(std::uintptr_t), CommandEntry* groupTable, bool* viaTrace,
                         void (*refresh)(), std::uint32_t stateGroups) {
  g_hooks.groupHandler = groupHandler;
  g_hooks.groupTable = groupTable;
  g_hooks.viaTrace = viaTrace;
  g_hooks.refresh = refresh;
  g_hooks.stateGroups = stateGroups;
  TRACE_RegisterMethod(g_hooks);
}
