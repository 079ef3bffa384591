// The bus dump window (BUS).
#include "emu/emubus.h"

int BUS_CmdBus(std::uintptr_t) { return 1; }
