// The host tools' registrations: the host device's table and hooks, the
// printer drivers, and the services that the core calls.
#include "tools/hostreg.h"

#include "core/dev.h"
#include "core/host/drvslot.h"
#include "core/toolsvc.h"
#include "tools/edit.h"
#include "tools/help.h"
#include "tools/hist.h"
#include "tools/hostcmd.h"
#include "tools/hostsys.h"
#include "tools/hostwin.h"
#include "tools/log.h"
#include "tools/prt.h"
#include "tools/prtdrivers.h"
#include "tools/quit.h"
#include "tools/setupcmd.h"
#include "window/win.h"

namespace {

const DrvSelection kPrinters[] = {
    {8, "RAW", &DRV_PrinterRaw},
    {8, "NEC", &DRV_PrinterNec},
    {8, "LJ", &DRV_PrinterLj},
    {8, "PS", &DRV_PrinterPs},
};

ToolServices Services() {
  ToolServices s;
  s.helpInit = &HLP_Init;
  s.helpShowErrorForKey = &HLP_ShowErrorForKey;
  s.helpForWindow = &HLP_ContextForWindow;
  s.helpForArea = &HLP_ContextForArea;
  s.helpForCommandEntry = &HLP_ContextForCommandEntry;
  s.helpForElement = &HLP_ContextForElement;
  s.helpForBarEntry = &HLP_ContextForBarEntry;
  s.helpForMenuEntry = &HLP_ContextForMenuEntry;
  s.helpForMessage = &HLP_ContextForMessage;
  s.helpOpenHintTarget = &HLP_OpenHintTarget;

  s.historyCreate = &HIST_Create;
  s.historyLogCommand = &HIST_LogCommand;
  s.historyCommandCount = &HIST_CommandCount;
  s.historyCommandAt = &HIST_CommandAt;
  s.historyPrevious = &HIST_Previous;
  s.historyNext = &HIST_Next;
  s.historyResetPosition = &HIST_ResetPosition;
  s.historySetFileIcon = &HIST_SetFileIcon;
  s.historyRecordFileCommand = &HIST_RecordFileCommand;
  s.historyRunEntry = &HIST_RunEntry;
  s.historyAddArgument = &HIST_AddArgument;
  s.historyArgumentEntry = &HIST_ArgumentEntry;
  s.logWriteCommand = &LOG_WriteCommand;
  s.logClose = &LOG_CloseLog;

  s.printActiveWindow = &PRT_Hardcopy;
  // The window menu's print items: through the window print, which asks
  // the display's print dialog where that prints.
  s.printWindow = [] {
    if (WindowRecord* w = WIN_Current()) PRT_WindowPrint(*w);
  };
  s.printWindowContent = [] {
    if (WindowRecord* w = WIN_Current()) PRT_WindowPrintAll(*w);
  };
  s.printWithMode = &PRT_PrintWithMode;
  s.printDialogAnswer = &PRT_DialogAnswer;

  s.editOpenSourceWindow = &EDIT_OpenSourceWindow;
  s.editFindSlot = &EDIT_FindSlot;
  s.editSlotText = &EDIT_SlotText;
  s.editGetWindowText = &EDIT_GetWindowText;
  s.editSetText = &EDIT_SetText;
  s.editReplaceLine = &EDIT_ReplaceLine;
  s.editCompile = &EDIT_Compile;
  s.editTypedLine = &EDIT_TypedLine;
  s.editSave = &EDIT_ButtonSave;
  s.editSaveAs = &EDIT_ButtonSaveAs;
  s.editSaveClose = &EDIT_ButtonSaveClose;
  s.editQuitClose = &EDIT_ButtonQuitClose;
  s.editSaveCompile = &EDIT_ButtonSaveCompile;
  s.editCompileButton = &EDIT_ButtonCompile;

  s.windowCommand = &COM_WindowCommand;
  s.quitRun = &COM_QuitRun;

  s.icRunCommand = &IC_RunCommand;
  s.icEvaluateAndAnswer = &IC_EvaluateAndAnswer;
  s.icRunAndAnswer = &IC_RunAndAnswer;
  s.icPingAnswered = &IC_PingAnswered;
  s.icExecutionAnswered = &IC_ExecutionAnswered;
  s.icEvaluationAnswered = &IC_EvaluationAnswered;
  s.icPeerIdle = &IC_PeerIdle;
  s.icAcknowledged = &IC_Acknowledged;
  return s;
}

}  // namespace

void COM_RegisterHost() {
  SystemDeviceOwner host;
  host.rootTable = COM_HostTable;
  host.init = &COM_HostInit;
  host.exit = &COM_HostExit;
  host.query = &COM_HostNotify;
  DEV_RegisterOwner(DEV_Host(), host);
  SETUP_RegisterRows();
  DRV_RegisterSelections(kPrinters);
  TOOL_RegisterServices(Services());
}
