// Run control for target calls from expressions: the evaluator plants the
// call and asks here to run to its return slot, to wait and to put the
// registers back.
#include "emu/emuhooks.h"
#include "hll/emucall.h"

#include "core/winstatus.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "hll/hllcall.h"

namespace {

int WriteBack(const std::uint32_t* words) {
  const int status = EMU_WriteAllRegisters(kRegCurrent, words);
  EMU_ReadRegisters();
  EMU_Views().refreshRegisterWindows();
  return status;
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
  hooks.stackGrowsUp = false;  // NIOS II
  HLL_SetCallHooks(hooks);
}
