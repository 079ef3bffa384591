// Run control for target calls from expressions: the evaluator plants the
// call and asks here to run to its return slot, to wait and to put the
// registers back.
#include "emu/emuhooks.h"
#include "hll/emucall.h"

#include "core/cbf.h"
#include "core/winstatus.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "hll/hllcall.h"

namespace {

constexpr int kStopWaits = 40;
constexpr std::uint32_t kStopWaitMs = 50;

int WriteBack(const std::uint32_t* words) {
  const int status = EMU_WriteAllRegisters(kRegCurrent, words);
  EMU_ReadRegisters();
  EMU_Views().refreshRegisterWindows();
  return status;
}

// Breaks a running target and waits until it stands; 1 when it does.
int StopTarget() {
  if (EMU_RunState() == 0) return 1;
  CBF_TryCall([](void*) { EMU_Break(0); }, nullptr);
  for (int i = 0; i < kStopWaits && EMU_RunState() != 0; ++i) EMU_WaitForStop(kStopWaitMs);
  return EMU_RunState() == 0 ? 1 : 0;
}

}  // namespace

void EMU_InstallTargetCalls() {
  HllCallHooks hooks;
  hooks.useOwnRegisters = [] { EMU_Views().flushRegisters(); };
  hooks.reloadRegisters = &EMU_ReadRegisters;
  hooks.runToAddress = &EMU_RunToAddress;
  hooks.waitForStop = &EMU_WaitForStop;
  hooks.checkBreak = &WIN_CheckBreak;
  hooks.writeBackRegisters = &WriteBack;
  hooks.stopTarget = &StopTarget;
  hooks.stackGrowsUp = false;  // NIOS II
  HLL_SetCallHooks(hooks);
}
