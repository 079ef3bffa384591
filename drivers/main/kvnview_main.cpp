// kvnview: the debugger front-end for Linux.
#include "drivers/drv.h"

int main(int argc, char** argv) { SYS_Main(argc, argv); }
