// kvnview: the debugger front-end for Linux.
#include "drivers/drv.h"
#include "emu/emudev.h"

int main(int argc, char** argv) {
  // The owners of the system devices register their tables and hooks
  // before the configuration is read and the devices start.
  EMU_RegisterDevice();
  SYS_Main(argc, argv);
}
