// kvnview: the debugger front-end for Linux.
#include "drivers/drv.h"
#include "symbols/load.h"

int main(int argc, char** argv) {
  // Owners above the core enter their commands before the program starts.
  LOAD_RegisterCommands();
  SYS_Main(argc, argv);
}
