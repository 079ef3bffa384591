// Minimal for now: module detection over link channel 2 comes with the ROM
// module support; until then no module is found.
#include "emu/zovmod.h"

#include "emu/map.h"

int ZOV_DetectModules() {
  RomModuleTable& table = MAP_Modules();
  table = RomModuleTable{};
  return 0;
}
