// The knowledge layer's tests: the target layer's owners and the symbol
// database's hooks into the target, in the order of the program's start-up,
// and the host's own command rows in place of the host tools' table.
#include "tests/support/kvn_test.h"
#include "tests/support/host_rows.h"
#include "tests/support/load_fixture.h"

#include "drivers/drv.h"
#include "emu/emudev.h"
#include "symbols/symbrowse.h"
#include "symbols/symedit.h"
#include "symbols/symsettings.h"
#include "symbols/symtarget.h"

void KvnTest_RegisterLayers() {
  EMU_RegisterDevice();
  DRV_RegisterDrivers();
  KvnTest_RegisterHostRows();
  SYM_RegisterTargetHooks();
}

// The symbol database's own command groups, in the order the views'
// registration of the load rows enters them (those rows, Data.LOAD,
// Data.SAVE and Register.RELOAD, are not linked here).
void LoadTest_RegisterCommands() {
  SYM_RegisterCommands();
  SYM_RegisterBrowseCommands();
  SYM_RegisterEditCommands();
}
