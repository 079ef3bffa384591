#include "views/viewsdevice.h"

#include "core/cbf.h"
#include "emu/emucmd.h"
#include "emu/emudev.h"
#include "emu/emuhooks.h"
#include "emu/emuvalue.h"
#include "symbols/symautoload.h"
#include "trace/items/itemparse.h"
#include "views/apu.h"
#include "views/datawin.h"
#include "views/javaframe.h"
#include "views/javamap.h"
#include "views/javastep.h"
#include "views/bmc.h"
#include "views/cacheview.h"
#include "views/datacmd.h"
#include "views/datalog.h"
#include "views/dataview.h"
#include "views/diagper.h"
#include "views/dataseq.h"
#include "views/dislist.h"
#include "views/dump.h"
#include "views/javacmd.h"
#include "views/mmucmd.h"
#include "views/per.h"
#include "views/register.h"
#include "views/var.h"
#include "views/varexport.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/varframe.h"
#include "views/varout.h"
#include "views/varsmall.h"
#include "views/varsvc.h"
#include "views/vartype.h"
#include "views/varwin.h"

static_assert(kEmuLogRead == kDataLogRead && kEmuLogWrite == kDataLogWrite);
static_assert(kEmuEventAtRest == kVarLogAtRest && kEmuEventStarted == kVarLogStarted &&
              kEmuEventStopping == kVarLogStopping);

namespace {

EmuViewHooks ViewHooks() {
  EmuViewHooks h;
  h.flushRegisters = &REG_FlushIfDirty;
  h.refreshRegisterWindows = &REG_RefreshWindows;
  h.logAfterStop = [] {
    REG_LogAfterStop();
    SYM_AfterTargetStop();
  };
  h.resetRegisterSettings = [] {
    REG_ResetSettings();
    BMC_Reset();
  };
  h.saveRegisterSet = &REG_SaveRegisterSet;
  h.restoreRegisterSet = &REG_RestoreSavedSet;
  h.holdsRegisters = &REG_HoldsRegisters;
  h.notePcChanged = &REG_NotePcChanged;
  h.frameLevelText = &REG_FrameLevelText;
  h.taskLoaded = &REG_TaskLoaded;
  h.runPrologSequence = &DATA_RunPrologSequence;
  h.runEpilogSequence = &DATA_RunEpilogSequence;
  h.runStartupSequence = &DATA_RunStartupSequence;
  h.runSoftPrologue = &DATA_RunSoftPrologue;
  h.runSoftEpilogue = &DATA_RunSoftEpilogue;
  h.runTimerSequence = &DATA_RunTimerSequence;
  h.epilogRunsInHardware = &DATA_EpilogRunsInHardware;
  h.runTimeWindowOpen = &RT_WindowOpen;
  h.reenableSequences = &DATA_ReenableSequences;
  h.disableUserAccess = &DATA_DisableUserAccess;
  h.trackWrittenSequenceData = &DATA_TrackWrittenSequenceData;
  h.userRead = &DATA_UserRead;
  h.userWrite = &DATA_UserWrite;
  h.accessBegin = &DATA_LogAccessBegin;
  h.accessData = &DATA_LogAccessData;
  h.logError = &DATA_LogError;
  h.noteNewLocation = &DIS_NoteNewLocation;
  h.clearLocationHistory = &DIS_ClearLocationHistory;
  h.recordLocation = &DIS_RecordLocation;
  h.setRegisterFrameLevel = &REG_SetFrameLevel;
  static_assert(kEmuRegisterLevelVm == kRegLevelVm);
  h.releaseDumpItems = &DATA_ReleaseAllDumpItems;
  // A processor selection also locks the benchmark counter again.
  h.reloadPeripherals = [] {
    PER_ReloadDefault();
    BMC_Reset();
  };
  h.eventLog = &VAR_LogEvent;
  h.unwindFrame = &VAR_UnwindFrame;
  h.unwindToLevel = &VAR_UnwindToLevel;
  h.readVmState = [](std::uint32_t* context) { JAVA_ReadVmState(context); };
  h.javaAwarenessOn = [] { return JAVA_AwarenessOn() != 0; };
  h.javaFrameInVm = &JAVA_CurrentFrameInVm;
  h.javaStep = &JAVA_RunControlStep;
  h.javaBreakpointAtIp = &JAVA_BreakpointAtIp;
  return h;
}

}  // namespace

void VIEWS_RegisterDevice() {
  EMU_RegisterViewHooks(ViewHooks());
  // The command groups and SETUP options of the views.
  EMU_FillRow(EMU_DebuggerTable, "D", CBF_TableValue(DATA_CommandTable), &CBF_SubCommand);
  EMU_FillRow(EMU_DebuggerTable, "PER", CBF_TableValue(PER_CommandTable), &CBF_SubCommand);
  EMU_FillRow(EMU_RunControlRows, "register ", CBF_TableValue(REG_RootRows), nullptr);
  EMU_FillRow(EMU_SetupTable, "DUMP", 0, &DATA_SetupDump);
  EMU_FillRow(EMU_SetupTable, "DIS", 0, &DIS_CmdSetupDis);
  EMU_FillRow(EMU_SetupTable, "ST", 0, &DIS_CmdSetupStepTrace);
  EMU_RegisterRootRows(RUNTIME_GroupRows);
  EMU_SetDebuggerFunctions(EMU_DebuggerFunctions);
  BMC_Register();
  CACHE_Register();
  // The box's bus commands and the diagnostic register window in the DIAG table.
  DIAGPER_RegisterRows();
  EMU_SetStoreWriter(EmuStoreItem::Registers, &REG_StoreRegister);
  // The list settings come before the windows: a list window copies them
  // when it opens.
  EMU_SetStoreWriter(EmuStoreItem::ListSetup, &DIS_StoreSetup);
  // A "%" format in the item list of a trace chart reads the memory views'
  // format keywords.
  ANA_SetItemValueFormatParser(&DATA_ItemValueFormat);
  // The variable views name the variables of the trace list's "Var" column.
  VAR_InstallTraceColumns();
  // The registers of caller frames for the evaluator.
  VAR_InstallFrameProvider();
  // The display formats of the variable views: SETUP.Var and its kin, and
  // the evaluator's view of the current format.
  VAR_InstallFormats();
  // The Var command group: its windows, output commands and V.STRING, and
  // the type windows.
  VAR_InstallWindows();
  VAR_InstallOutputCommands();
  VAR_InstallTypeCommands();
  VAR_InstallExportCommand();
  VAR_InstallSmallCommands();
  // The HLL services of the breakpoints (variables, conditions, drops).
  VAR_InstallServices();
  // The MMU group, its windows and the page-table walker.
  MMU_InstallCommands();
  // The Java group: the virtual machine's configuration and address map.
  JAVA_InstallCommands();
  // The debugger of an auxiliary processor.
  APU_Register();
}
