// kvnview: the debugger front-end for Linux.
#include "drivers/main/registrations.h"

int main(int argc, char** argv) {
  KVN_RegisterComponents();
  SYS_Main(argc, argv);
}
