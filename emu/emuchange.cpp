// Conditional runs: the rows of the Step, Go and Break tables, the stop
// handling that asks the condition, and the runs that start and restart it.
#include "emu/emuchange.h"

#include "core/cbf.h"
#include "core/message.h"
#include "core/host/state.h"
#include "cpu/vmmode.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emustep.h"
#include "trace/cts.h"
#include "trace/ctsrun.h"

namespace {

RunConditionServices g_services;

int CmdChange(std::uintptr_t kind) {
  if (!g_services.startChange) CBF_Error("##cbf_lockcomm");
  return g_services.startChange(static_cast<int>(kind));
}

int CmdTill(std::uintptr_t kind) {
  if (!g_services.startTill) CBF_Error("##cbf_lockcomm");
  return g_services.startTill(static_cast<int>(kind));
}

}  // namespace

void EMU_SetRunConditionServices(const RunConditionServices& services) { g_services = services; }

CommandEntry EMU_StepConditionRows[] = {
    {kCmdCommand, "C", "CHANGE", "  Change ", kChangeStep, &CmdChange, "emu:s.c"},
    {kCmdCommand, "T", "TILL", "  Till   ", kTillStep, &CmdTill, "emu:s.t"},
    {kCmdCommand, "BC", "BACKCHANGE", "BackChange", kChangeStepBack, &CmdChange, "emu:s.bc"},
    {kCmdCommand, "BT", "BACKTILL", "BackTill ", kTillStepBack, &CmdTill, "emu:s.bt"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry EMU_GoConditionRows[] = {
    {kCmdCommand, "C", "CHANGE", " Change  ", kChangeGo, &CmdChange, "emu:g.c"},
    {kCmdCommand, "T", "TILL", "  Till   ", kTillGo, &CmdTill, "emu:g.t"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry EMU_BreakConditionRows[] = {
    {kCmdCommand, "P", "PASS", "  Pass   ", kTillPass, &CmdTill, "emu:b.p"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int EMU_HandleRunEnd(bool stoppedByStep) {
  if (!g_services.check) return 0;
  return g_services.check(stoppedByStep ? 1 : 0);
}

int EMU_CompleteRunCondition() {
  if (!g_services.complete || !g_services.pending || g_services.pending() == 0) return 0;
  return g_services.complete();
}

bool EMU_RunConditionStepping() {
  // Bits 0x200 and 0x400 of the condition word: it restarts with steps.
  return g_services.pending && (g_services.pending() & 0x600u) != 0;
}

void EMU_ConditionStep() {
  if (CtsRunControl()) {
    // The trace engine moves its position; its stops come back through the
    // engine.
    CTS_StepSingle(false, false);
    EMU_DeviceState().goingIndicator = 2;
    return;
  }
  if (VM_IsOn()) {
    VM_StepOnce();
    EMU_DeviceState().goingIndicator = 2;
    EMU_VmRunEnded();
    // The simulator's step ends at once: the stop is judged as any other.
    if (EMU_DeviceState().runPending == 0) EMU_DeviceState().runPending = 1;
    return;
  }
  if (EMU_PlanResult() < 0) WIN_Error("#emu_bpinvalid");
  EMU_MarkStateChanged();
  EMU_DeviceState().goingIndicator = 2;
  if (EMU_StepOnce() != 1) EMU_RaiseLastError();
}

void EMU_ConditionStepBack() {
  if (!CtsRunControl()) CBF_Error("##cbf_lockcomm");
  CTS_BackStep(false, false);
  EMU_DeviceState().goingIndicator = 2;
}

void EMU_ConditionGo() {
  if (VM_IsOn()) EMU_RaiseVmActive();
  if (CtsRunControl()) EMU_RaiseCtsActive();
  EMU_Go();
}

void EMU_ConditionRestartGo() { EMU_UpdateBreakpointsInTarget(0); }
