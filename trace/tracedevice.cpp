#include "trace/tracedevice.h"

#include "core/cbf.h"
#include "core/host/state.h"
#include "drivers/fdx.h"
#include "trace/fdxtrace.h"
#include "trace/group.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslasource.h"
#include "emu/emubus.h"
#include "emu/emucmd.h"
#include "emu/emuhooks.h"
#include "emu/emuvalue.h"
#include "emu/map.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anadownload.h"
#include "trace/analyzer/anaoq2.h"
#include "trace/art.h"
#include "trace/bookmark.h"
#include "trace/core/tracemethod.h"
#include "trace/cts.h"
#include "trace/display/listwin.h"
#include "trace/display/names.h"
#include "trace/ctsrun.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsmemsvc.h"
#include "trace/cts/ctsservice.h"
#include "trace/cts/ctsstatewin.h"
#include "trace/items/columns.h"
#include "trace/items/itemparse.h"
#include "trace/jaxtel/jaxtel.h"
#include "trace/pod/pod.h"
#include "trace/logger.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"
#include "trace/stat/etacmd.h"
#include "trace/stat/statcmd.h"
#include "trace/methods/anasim.h"
#include "trace/methods/la.h"
#include "trace/methods/onchip.h"
#include "trace/methods/snoop.h"
#include "trace/methods/trpod.h"
#include "trace/ocp.h"
#include "trace/perf/perfcmd.h"
#include "trace/jaxtel/jaxtel.h"
#include "trace/port/portrec.h"
#include "trace/stm.h"
#include "trace/port/portrec.h"
#include "trace/port/portsetup.h"
#include "trace/probe/probe.h"
#include "trace/probe/probecmd.h"
#include "trace/stream/systrace.h"
#include "trace/stream/systracepipe.h"
#include "trace/tracecore.h"
#include "trace/trigger.h"
#include "trace/trigger/fanacmd.h"
#include "trace/trigger/fanapass2.h"

namespace {

// The analyzer state code of the last status poll.
int g_analyzerCode = 0;
KvnResetRegistration g_reset([] { g_analyzerCode = 0; });

EmuTraceHooks TraceHooks() {
  EmuTraceHooks h;
  h.notifyStart = &TRACE_NotifyStart;
  h.notifyStop = &TRACE_NotifyStop;
  h.periodicCheck = &TRACE_PeriodicCheck;
  h.clearAll = &TRACE_ClearAll;
  h.updateMethodList = [] {
    ANA_DetectModules();
    TRACE_UpdateMethodList();
  };
  h.resetAll = &TRACE_ResetAll;
  h.resetSettings = [] {
    TRONCHIP_Reset();
    TRPOD_Reset();
    ANA_ResetSettings();
    EMU_ResetAnalyzers(0);
    // Groups, bookmarks and channel names go with the reset of the whole
    // system.
    GROUP_Reset();
    BOOKMARK_Reset();
    NAME_Changed();
    NAME_RefreshChannelLists();
  };
  h.recordStep = &ART_RecordStep;
  h.recording = &ART_IsEnabled;
  h.noteInstruction = &ART_NoteInstruction;
  h.recordHllStep = &ART_RecordHllStep;
  h.pcDisplay = &SNOOP_PcDisplay;
  h.samplePc = &SNOOP_SamplePc;
  h.findBookmark = &BOOKMARK_AddressOfName;
  h.rebuildTriggerProgram = &ANA_RebuildTriggerProgram;
  h.loadAnalyzerImage = &ANA_LoadImage;
  h.modulesRead = &ANA_DetectModules;
  h.analyzerListLines = &ANA_PrintPreprocessor;
  h.ctsOwnsRunControl = &CtsRunControl;
  h.ctsBusy = &CtsBusy;
  h.ctsReadMemory = &CTS_ServeMemoryRead;
  h.ctsGo = &CTS_Go;
  h.ctsStepSingle = &CTS_StepSingle;
  h.ctsBackStep = &CTS_BackStep;
  h.ctsBackStepOver = &CTS_BackStepOver;
  h.ctsGoUntilRanges = &CTS_GoUntilRanges;
  h.ctsGoTillWarning = &CTS_GoTillWarning;
  h.ctsGoTillViolation = &CTS_GoTillViolation;
  h.ctsInvalidate = &CTS_Invalidate;
  h.ctsStatusText = &CTS_StatusText;
  h.ctsFillTlbEntry = &CTS_FillTlbViewEntry;
  h.analyzerStart = [](std::uint32_t) { ANA_RunStart(1); };
  h.analyzerStop = [] { ANA_HookTargetStopped(0); };
  // The analyzer state of the status poll; the streaming analyzer follows
  // its changes.
  h.analyzerStatus = [](int code) {
    ANA_SyncHardwareState(code);
    if (code == g_analyzerCode) return;
    g_analyzerCode = code;
    SYSTRACE_UpdateState(code);
  };
  h.jaxtelStatus = &ANAPROBE_UpdateState;
  return h;
}

}  // namespace

void TRACE_RegisterDevice() {
  EMU_RegisterTraceHooks(TraceHooks());
  EMU_FillRow(EMU_DebuggerTable, "T", CBF_TableValue(TRACE_TraceList), &TRACE_Dispatch);
  // The CTS group, at the top and in the trace groups.
  CTS_RegisterCommands();
  CTS_RegisterServices();
  EMU_FillRow(EMU_SetupTable, "ALIST", 0, &ANA_CmdSetupAlist);
  EMU_SetStoreWriter(EmuStoreItem::Analyzer, &ANA_StoreSettings);
  // The statistics' lines in the analyzer's STOre block and their reset.
  STAT_RegisterSettings();
  EmuBusAnalyzerHooks bus;
  bus.present = &ANA_Present;
  bus.reinitTraceDepth = &ANA_ReinitTraceDepth;
  bus.reconfigurePreprocessor = &ANA_ReconfigurePreprocessor;
  EMU_SetBusAnalyzerHooks(bus);
  // The map computation refreshes the trace hardware's set-up.
  MAP_SetAnalyzerRefreshHook([] { ANA_ConfigureHardware(); });
  // Pass 2 and the back end of the trace analyzer's trigger compiler.
  FANA_InstallPass2();
  // Its commands, and the stored program after every breakpoint planning.
  FANA_RegisterCommands();
  // The trace methods of this system.
  ART_RegisterMethod();
  LOGGER_RegisterMethod();
  SNOOP_RegisterMethod();
  // The performance analyser's commands.
  PERF_RegisterCommands();
  // The energy analysis's commands.
  ETA_RegisterCommands();
  // The set-up of the target's trace modules.
  STM_Register();
  OCP_Register();
  ANA_RegisterMethod();
  ANA_RegisterSimulatorLayers();
  ONCHIP_RegisterMethod();
  LA_RegisterMethod();
  PORT_RegisterRecording();
  FDX_RegisterTraceMethod();
  TRPOD_RegisterCommands();
  // The port analyzer's commands and set-up.
  PORT_RegisterCommands();
  // The streaming analyzer: its method row, commands and record packer.
  SYSTRACE_Register();
  // Its stream channels for remote-control clients.
  SYSTRACE_RegisterRemoteChannels();
  // The Jaxtel probe: its method, commands, reset and STOre writer.
  ANAPROBE_Register();
  // The probe module's back end (after the port's NAME rebuild hook).
  PROBE_RegisterBackend();
  // Its commands, script functions and STOre writer.
  PROBE_RegisterCommands();
  // The integrator's back end: its method, reset and script functions.
  HSLA_RegisterBackend();
  // Its upload, record readers and trace files.
  HSLA_RegisterSource();
  // The pods of the probe, the integrator and the Jaxtel.
  POD_Register();
  // The operations of the trace list's columns.
  ANA_InstallColumnOperations();
  TRACE_InstallConditionOperations();
}
