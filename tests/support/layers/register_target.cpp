// The target layer's tests: the simulator back end and the drivers, in the
// order of the program's start-up.
#include "tests/support/kvn_test.h"

#include "drivers/drv.h"
#include "emu/emudev.h"

void KvnTest_RegisterLayers() {
  EMU_RegisterDevice();
  DRV_RegisterDrivers();
}
