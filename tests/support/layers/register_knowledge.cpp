// The knowledge layer's tests: the target layer's owners and the symbol
// database's hooks into the target, in the order of the program's start-up.
#include "tests/support/kvn_test.h"

#include "drivers/drv.h"
#include "emu/emudev.h"
#include "symbols/symtarget.h"

void KvnTest_RegisterLayers() {
  EMU_RegisterDevice();
  DRV_RegisterDrivers();
  SYM_RegisterTargetHooks();
}
