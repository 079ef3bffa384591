// kvnview: the debugger front-end for Linux.
#include "drivers/drv.h"
#include "emu/emudev.h"
#include "flash/flash.h"
#include "tools/toolsdevice.h"
#include "trace/tracedevice.h"
#include "views/viewsdevice.h"
#include "symbols/load.h"
#include "tools/hostreg.h"

int main(int argc, char** argv) {
  // The owners of the system devices and of commands above the core register
  // their tables and hooks before the configuration is read and the devices
  // start.
  EMU_RegisterDevice();
  TRACE_RegisterDevice();
  VIEWS_RegisterDevice();
  TOOLS_RegisterDevice();
  FLASH_RegisterDevice();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  LOAD_RegisterCommands();
  SYS_Main(argc, argv);
}
