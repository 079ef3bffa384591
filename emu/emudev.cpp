// The debugger device: initialisation, the reset of all components, exit,
// the hooks around every redraw pass, the run-state notifications and the
// trace control around a run.
#include "emu/emujtag.h"
#include "emu/emupulse.h"
#include "emu/emudev.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "drivers/fdx.h"
#include "drivers/link.h"
#include "core/host/os.h"
#include "drivers/rapi.h"
#include "emu/vmmode.h"
#include "emu/emuaddr.h"
#include "emu/emuboot.h"
#include "emu/emuapuhooks.h"
#include "emu/emuhooks.h"
#include "emu/emuinv.h"
#include "emu/emubreak.h"
#include "emu/emubus.h"
#include "emu/emuchange.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emucores.h"
#include "emu/emumsg.h"
#include "emu/mapcmd.h"
#include "emu/emunios.h"
#include "emu/emupoll.h"
#include "emu/emuquery.h"
#include "emu/emurun.h"
#include "emu/emurunint.h"
#include "emu/emustatus.h"
#include "emu/emustep.h"
#include "emu/emusynch.h"
#include "emu/emusystem.h"
#include "emu/emuvco.h"
#include "emu/emusys.h"
#include "emu/emusysfunc.h"
#include "emu/map.h"
#include "emu/verlist.h"
#include "sr/srclient.h"
#include "simul/simplugin.h"
#include "window/scr.h"

namespace {

EmuDeviceState g_dev;
void DeviceReset() { g_dev = EmuDeviceState{}; }
KvnResetRegistration g_deviceReset(DeviceReset);

constexpr const char* kVersionText = "Apr 23 2009   Debugger ";
constexpr std::uint32_t kTraceEnable = 0x40;

bool TimePassed(std::uint32_t when) { return static_cast<std::int32_t>(OS_GetTimeMs() - when) >= 0; }

bool Stopped() { return EMU_RunState() == 0; }

// The state-line fields as the status bar shows them.
void PaintStatusFields(std::vector<ScrSoftkeyField>& out) {
  if (DEV_Current() != DEV_Debugger()) return;
  std::vector<EmuStateField> fields;
  EMU_StateLineFields(fields);
  for (const EmuStateField& f : fields) out.push_back(ScrSoftkeyField{f.width, f.attribute, f.text});
}

// The back-end names of the hardware list, tested in this order.
struct BackEndName {
  std::uint32_t flags;
  const char* name;
};
constexpr BackEndName kBackEndNames[] = {
    {0x80, "RUD"},
    {0x1000, "VOQA"},
    {0x200000, "Crevalline"},
    {0x2000, "GDB Interface"},
    {0x8000000, "QNX PDebug Interface"},
    {0x4000000, "Windows Host Process Debugger"},
    {0x80000, "DAS Interface"},
    {0x20000, "OSE Interface"},
    {0x1000000 | 0x200, "GDI Interface"},
    {0x10000, "MDI Interface"},
    {0x40000, "VIRTIO Interface"},
    {0x2000000, "CADI Interface"},
    {0x100000, "VAST Interface"},
    {0x2, "ZOV Monitor"},
    {0x4, "Serial Monitor"},
    {0x10, "Simulator"},
};

// The hardware list of the debug interface: its model, the passive mode,
// the debug cable and the trace module.
void AddInterfaceLines(const EmuHardwareFacts& facts, std::uint32_t flags, bool detailed) {
  static constexpr const char* kModels[] = {"Debug Interface",    "Debug Interface", "Vendrimast Interface",
                                            "Vendrimast USB",     "Ombrelquin",      "Vendrimast USB 2.0",
                                            "Vendrimast-II"};
  const bool traceModule = (flags & 0x8000u) != 0;
  const int model = facts.interfaceModel;
  if (model >= 0 && model < static_cast<int>(std::size(kModels))) {
    COM_AddListLine(model == 4 && !traceModule ? "Vendrimast Ethernet" : kModels[model]);
    if (model == 0 && detailed) COM_AddListLine("   FPGA: EPF8282");
  } else {
    COM_AddListLine("Debug Device");
  }
  if (detailed && !(flags & 0x800020u)) COM_AddListLine("   Mode: passive");
  char line[128];
  if (!facts.cableName.empty()) {
    std::string text = facts.cableName;
    if (detailed) {
      const std::string serial = facts.cableSerial;
      long number = 0;
      for (char c : serial)
        if (c >= '0' && c <= '9') number = (number * 10 + (c - '0')) % 1000000;
      std::snprintf(line, sizeof line, " (%.6s_%ld, mod.%i)", serial.c_str(), number % 1000, facts.cableModule);
      text += line;
    }
    COM_AddListLine(text.c_str());
  } else if (facts.cableId != 0) {
    const int version = static_cast<int>(facts.cableVersion);
    static constexpr const char* kArmVersions[] = {"", " V1", " V2", " V3", " V3a", " V3b", " V4a"};
    switch (facts.cableId) {
      case 1: std::snprintf(line, sizeof line, "OCDS Uni-Dir Debug Cable V%d", version); break;
      case 2: std::snprintf(line, sizeof line, "KestoWrand"); break;
      case 3:
        std::snprintf(line, sizeof line, "ARM Debug Cable%s",
                      version >= 0 && version < static_cast<int>(std::size(kArmVersions)) ? kArmVersions[version] : "");
        break;
      case 4: std::snprintf(line, sizeof line, "MIPS Debug Cable"); break;
      default: std::snprintf(line, sizeof line, "Debug Cable V%d", version); break;
    }
    COM_AddListLine(line);
  }
  if (traceModule) {
    if (detailed) COM_AddListLine("   -----------------------------------");
    COM_AddListLine("Ombrelquin-II");
  }
}

// The lines of attached analyzer hardware (all back-ends).
void AddAnalyzerLines(const EmuHardwareFacts& facts) {
  if (facts.analyzerDepthKiB == 0) return;
  const char* depth = "";
  switch (facts.analyzerDepthKiB) {
    case 64: depth = " 64K"; break;
    case 128: depth = " 128K"; break;
    case 256: depth = " 256K"; break;
    case 512: depth = " 512K"; break;
    default: break;
  }
  COM_AddListLine((std::string("ICD Glandover") + depth).c_str());
  EMU_Trace().analyzerListLines();
}

// Sends the trace-control word when it changed; the word, or status - 1.
int SendTraceControl(bool on) {
  std::uint32_t word = EMU_BuildTraceControlWord();
  if (on && !g_dev.traceHoldOff) {
    word |= kTraceEnable;
  } else {
    word &= ~kTraceEnable;
  }
  g_dev.traceControl = word;
  if (!(EMU_ModeFlags() & kEmuModeGdb) && !(g_dev.traceControlKnown && word == g_dev.traceControlSent)) {
    EmuMessage* m = EMU_NewRunMessage(66, 2);
    m->SetWord(kEmuParam0, 0);
    m->SetWord(kEmuParam1, 0);
    m->SetWord(kEmuParam2, 4);
    m->SetWord(kEmuParam3, 4);
    m->SetWord(kEmuPayload, word);
    const int status = EMU_ExecuteMessage(m, EMU_LengthWord(148, 32), 32);
    if (status != 1) return status - 1;
  }
  g_dev.traceControlSent = word;
  g_dev.traceControlKnown = true;
  return static_cast<int>(word);
}

}  // namespace

EmuDeviceState& EMU_DeviceState() { return g_dev; }
void EMU_NoteSystemUp() {
  g_dev.ranSinceUp = false;
  EMU_SuppressChannels(false);  // a monitor's data flows again
  EMU_Trace().clearAll();
  EMU_Trace().updateMethodList();  // the hardware inventory is in: the default method
  // The access sequences start afresh; the STARTUP sequence runs once the
  // registers are in, on a target that is not found running.
  EMU_Views().reenableSequences();
  EMU_Views().disableUserAccess();
  if (EMU_RunState() == 0 && EMU_System().systemState >= 5) EMU_Views().runStartupSequence();
}
void EMU_NoteProgramEntry() {
  EMU_ClearStopReason();
  EMU_ForgetStopInlinedCalls();
  g_dev.ranSinceUp = false;
  g_dev.goingIndicator = 0;
  EMU_MarkStateChanged();
}
int EMU_CpuFamilyCode() { return 30; }

// ---- Initialisation and reset ---------------------------------------------------------------------

namespace {

// The script-function table is the program's wiring: a reset keeps it.
const ScriptFunctionEntry* g_functions = nullptr;

void RegisterOwner() {
  SystemDeviceOwner owner;
  owner.rootTable = EMU_DebuggerTable;
  owner.serviceTable = g_functions;
  owner.init = &EMU_DeviceInit;
  owner.exit = &EMU_DeviceExit;
  owner.query = &EMU_HardwareListHook;
  owner.statusPainter = &EMU_StateLinePcField;
  owner.beforeUpdate = &EMU_PreRedrawHook;
  owner.afterUpdate = &EMU_IdleHook;
  DEV_RegisterOwner(DEV_Debugger(), owner);
}

}  // namespace

void EMU_SetDebuggerFunctions(const ScriptFunctionEntry* table) {
  g_functions = table;
  RegisterOwner();
}

void EMU_RegisterDevice() {
  RegisterOwner();
  BUS_ProvideScriptFunctions();
}

void EMU_DeviceInit() {
  SystemDevice* device = DEV_Debugger();
  DEV_SetCurrent(device);
  DEV_SelectServices();
  EmuCoreState& core = EMU_CoreState();
  core.targetLittleEndian = 1;
  core.registerWidth = 4;
  EMU_Setup().prefetch = 0;
  EMU_Setup().alignment = 1;
  core.disListRefresh = 16;
  core.softwareRunState = 0;
  g_dev.runPending = 0;
  core.updateFlags = 0xFFFFFFFFu;
  EMU_ResetHardwareLayer();
  core.programAccessDefault = kAccessSP;
  core.dataAccessDefault = kAccessSD;
  EMU_ResetAllComponents(1);
  if (EMU_ModeFlags() & 0x40) {
    // The in-circuit emulator's device answers as "F::".
    device->prompt[0] = 'F';
    device->longPrompt[0] = 'F';
    device->shortName[0] = 'F';
    device->longName[0] = 'F';
    for (char& c : device->label)
      if (c == 'B') c = 'F';
    CBF_ResetCommandLine();
  }
  EMU_SetHelpFilter();
  SCR_SetSoftkeyPainter(&PaintStatusFields);
  g_dev.initialised = true;
}

void EMU_ResetAllComponents(int mode) {
  SYS_RegisterInterComHandler(&EMU_InterInstanceHandler);
  if ((mode & 3) || (EMU_ModeFlags() & 0x400)) EMU_StartUp(mode == 2, mode == 1);
  EMU_InstallBusAccess();
  g_dev.debugMode = 1;
  if (mode == 4) EMU_ResetSystem(4);
  SYNCH_Reset();
  // The resets in their order; the components that this build does not have
  // yet take their place in it when they come.
  EMU_ResetException();
  EMU_ResetCores();
  SIMUL_UnloadAll();
  EMU_Apu().reset();
  EMU_ResetRunTime();
  EMU_ResetJtag();
  EMU_ResetPulse();
  EMU_ResetPulse2();
  MAP_Init();
  EMU_ResetBreakpoints();
  EMU_Views().resetRegisterSettings();
  EMU_Trace().resetSettings();
  EMU_Tools().resetSettings();
  g_dev.traceControlKnown = false;
  EMU_PollStatus(0);
}

int EMU_CmdReset(std::uintptr_t value) {
  CBF_EndOfArgs();
  EMU_SystemDown();
  EMU_ResetBreakpoints();
  EMU_ResetAllComponents(static_cast<int>(value));
  return 1;
}

int EMU_CmdCoreDump(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_SaveCoreDump(16);
  return 1;
}

void EMU_DeviceExit(int) {
  // The shared-resource client says goodbye while the connection still stands.
  SR_Shutdown();
  if (EMU_System().systemState != kSysNoDebug) EMU_SystemDown();
  EMU_Views().releaseDumpItems();
}

void EMU_InterInstanceHandler(const std::uint8_t* message, std::size_t length, const IntercomPeer& sender) {
  // Trace time bases, SYnch and the RTOS extension's debugger channel are
  // the receivers of these messages; of them this build has SYnch and the
  // extension's channel.
  if (length < 2 || message[0] != 0x10) return;
  if (message[1] == 2) SYNCH_HandleMessage(message, length, sender);
  if (message[1] == 3) EMU_Tasks().extensionDebugRequest(message, length, sender);
}

int EMU_HardwareListHook(int kind) {
  if (kind == 1) {
    // A remote-control client selects the debugger: its debug-API messages
    // go to the remote-API server from now on.
    SYS_SetRemoteHandler(&RAPI_Server);
    return 1;
  }
  if (kind > 0) return 0;
  if (kind == -4) {
    COM_AddListLineIndented(kVersionText);
    EMU_FirmwareInfoLines();
    INV_AddModuleVersions();
    EMU_MonitorListLine();
    return 1;
  }
  if (kind != -3 && kind != -2) return 1;
  const bool detailed = kind == -2;
  const std::uint32_t flags = EMU_ModeFlags();
  const CoreSelection& cores = EMU_CoreSelection();
  const EmuHardwareFacts& facts = EMU_HardwareFacts();
  char line[96];
  if (facts.useMask != -1) {
    std::snprintf(line, sizeof line, "   UseMask: 0x%04x", static_cast<unsigned>(facts.useMask & 0xFFFFFFFF));
    COM_AddListLine(line);
  }
  if (cores.coreCount > 1) {
    std::snprintf(line, sizeof line, "   UseCore: %d.", static_cast<int>(cores.currentCore));
    COM_AddListLine(line);
  }
  if (flags & 0x808120u) {
    AddInterfaceLines(facts, flags, detailed);
  } else if (flags & 0x40) {
    COM_AddListLine("QORN");
  } else {
    for (const BackEndName& b : kBackEndNames) {
      if (flags & b.flags) {
        COM_AddListLine(b.name);
        break;
      }
    }
  }
  // The records and serial numbers of the box, read over its link.
  if (LINK_Started()) INV_AddHardwareLines(detailed);
  AddAnalyzerLines(facts);
  return 1;
}

// ---- Registers -------------------------------------------------------------------------------------------

void EMU_ReadRegisters() {
  EMU_FetchRegisterBlock(EMU_System().currentCore, EMU_RegisterContext(kRegCurrent), 0);
}

int EMU_CheckRegistersValid() {
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  if (EMU_ContextValid(regs)) return 1;
  int status = static_cast<int>(regs[kRegWordStatusCode]);
  // Registers that were never read have no status of their own.
  if (status <= 1) status = 14;
  return EMU_ReportError(status);
}

// ---- Redraw hooks ------------------------------------------------------------------------------------------

void EMU_PreRedrawHook() {
  if (EMU_PollIfDue()) EMU_RemoveSoftwareBreakpoints(1);
  EMU_PollMonitorEvents();
  const EmuSystemSettings& s = EMU_System();
  // Registers made stale by a run, a core switch or the system coming up
  // are read again; a read that the back-end refused is not repeated at
  // every pass (a GDB server would be flooded) but at the next change.
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  const std::uint32_t last = regs[kRegWordStatusCode];
  if (s.systemState >= 5 && s.runState == 0 && !EMU_ContextValid(regs) && (last <= 1 || last == 4 || last == 6))
    EMU_ReadRegisters();
  if (EMU_StopEvaluation().stopRequested || g_dev.goingIndicator != 0) EMU_SchedulePoll(0);
  if (EMU_StopEvaluation().commandIndex != -1 && g_dev.spotted && !g_dev.commandStarted) {
    g_dev.commandStarted = true;
    g_dev.resumePending = true;
  }
}

void EMU_IdleHook(int afterRedraw) {
  EmuSystemSettings& s = EMU_System();
  if (afterRedraw) {
    EMU_CoreIdleStep();
    EMU_MonitorTargetPower();
    EMU_Trace().periodicCheck();
    EMU_Apu().poll();
  }
  if (g_dev.runPending != 0 && s.systemState != kSysStandBy) {
    if (Stopped() || g_dev.resumePending) g_dev.runningRefreshSet = false;
    // A pending condition may start the target again instead of the report.
    if (!g_dev.resumePending && Stopped() && !EMU_HandleRunEnd(EMU_BreakState().stepFlag)) {
      g_dev.runPending = 0;
      EMU_NotifyTraceMethods(0);
      if (!SCR_IsBusy()) SCR_MarkSync();
      EMU_Views().refreshRegisterWindows();
      EMU_Views().logAfterStop();
      EMU_RemoveSoftwareBreakpoints(1);
      EmuStopEvaluation& e = EMU_StopEvaluation();
      if (e.commandIndex != -1 && Stopped()) {
        e.commandIndex = -1;
        g_dev.goingIndicator = 1;
        g_dev.commandStarted = false;
        const std::string text = e.commandText;
        if (EMU_RunCommandBlock(text.c_str(), e.commandResume ? 1 : 0)) g_dev.spotted = true;
      }
      if (!g_dev.resumePending && !g_dev.spotted) EMU_RunBreakpointEvent();
    }
  }
  if (!Stopped() && g_dev.runningRefreshSet && OS_GetTimeMs() - g_dev.runningRefresh >= 1000) {
    EMU_CoreState().updateFlags |= kUpdRunning2;
    g_dev.runningRefresh = OS_GetTimeMs();
  }
  if (EMU_CoreState().softwareRunState != 0) {
    // No software-driven run control is active in this build that could
    // still be working: the software run has ended.
    EMU_CoreState().softwareRunState = 0;
    EMU_Views().refreshRegisterWindows();
  }
  if (++g_dev.idleCount > 10) {
    g_dev.goingIndicator = 0;
    if (TimePassed(g_dev.pollDeadline)) {
      g_dev.pollDeadline = OS_GetTimeMs() + 500;
      g_dev.idleCount = 0;
    }
  }
  if (g_dev.resumePending) {
    g_dev.resumePending = false;
    if (g_dev.spotted) {
      g_dev.spotted = false;
      EMU_Views().saveRegisterSet();
      EMU_UpdateBreakpointsInTarget(12);
      if (!Stopped()) EMU_Views().restoreRegisterSet();
    }
  }
}

// ---- Notifications ------------------------------------------------------------------------------------------

int EMU_NotifyTraceMethods(int) {
  EMU_Trace().notifyStop();
  return 1;
}

void EMU_NotifyRunStateChange(std::uint32_t startWord) {
  // The step recorder notes the step with the registers it starts from.
  EMU_Trace().recordStep(startWord);
  EMU_ClearStopReason();
  EMU_ForgetStopInlinedCalls();
  EMU_Views().noteNewLocation();
  if (g_dev.runPending == 0) g_dev.runPending = 1;
  EMU_CoreState().updateFlags |= 0xA05;
  g_dev.runningRefresh = OS_GetTimeMs();
  g_dev.runningRefreshSet = true;
  g_dev.ranSinceUp = true;
  if (EMU_RunState() == 0) EMU_Views().flushRegisters();
  RAPI_NotifyStateChange();  // registered remote clients learn of the start
  EMU_Tools().counterGo();
  EMU_Trace().notifyStart();
}

int EMU_TraceControlOff() { return SendTraceControl(false); }
int EMU_TraceControlOn() { return SendTraceControl(true); }
int EMU_TraceControlInit() {
  // The word always carries bits 0x18; it goes out even when unchanged.
  g_dev.traceControlKnown = false;
  return SendTraceControl((g_dev.traceControl & kTraceEnable) != 0);
}

void EMU_StopAnalyzers() {
  EMU_Trace().analyzerStop();
  EMU_TraceControlOff();
}

void EMU_ArmAnalyzers(std::uint32_t startWord) {
  EMU_Trace().analyzerStart(startWord);
  EMU_TraceControlOn();
}

void EMU_PrepareSoftwareRun() {}

// ---- Root rows ------------------------------------------------------------------------------------------

CommandEntry EMU_RunControlRows[] = {
    // The register rows (EMU_FillRow).
    {kCmdNested | kCmdDisabled | kCmdHidden, nullptr, nullptr, "register ", CBF_TableValue(EMU_UnfilledRows),
     nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, "  cores  ", CBF_TableValue(EMU_CoreRootRows), nullptr, nullptr},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 4, &EMU_CmdReset, "emu:reset"},
    {kCmdCommand, "SELFTEST", nullptr, "SELFTEST ", 2, &EMU_CmdReset, "emu:selftest"},
    {kCmdCommand | kCmdHidden, "CORESCC", nullptr, nullptr, 0, &EMU_CmdCoreDump, nullptr},
    {kCmdGroup, "TASK", nullptr, "  TASK   ", CBF_TableValue(EMU_TaskTable), &CBF_SubCommand, "emu:task."},
    {kCmdGroup, "EXT", "EXTENSION", "EXTension", CBF_TableValue(EMU_TaskTable), &CBF_SubCommand, "emu:ext"},
    {kCmdGroup, "VM", nullptr, "   VM    ", CBF_TableValue(VM_CommandTable), &CBF_SubCommand, "emu:vm"},
    {kCmdNested, nullptr, nullptr, "  stubs  ", CBF_TableValue(EMU_StubCommands), nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
