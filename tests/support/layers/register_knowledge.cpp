// The knowledge layer's tests: the target layer's owners and the symbol
// database's hooks into the target, in the order of the program's start-up.
#include "tests/support/kvn_test.h"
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
  SYM_RegisterTargetHooks();
}

// The views' rows of the load framework are not linked: only the sYmbol
// command groups, in the order the views' registration enters them.
void LoadTest_RegisterCommands() {
  SYM_RegisterCommands();
  SYM_RegisterBrowseCommands();
  SYM_RegisterEditCommands();
}
