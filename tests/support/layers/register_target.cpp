// The target layer's tests: the simulator back end and the drivers, in the
// order of the program's start-up, and the host's own command rows in place
// of the host tools' table.
#include "tests/support/kvn_test.h"

#include "drivers/drv.h"
#include "emu/emudev.h"
#include "tests/support/host_rows.h"

void KvnTest_RegisterLayers() {
  EMU_RegisterDevice();
  DRV_RegisterDrivers();
  KvnTest_RegisterHostRows();
}
