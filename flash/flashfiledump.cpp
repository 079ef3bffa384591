// FLASHFILE.DUMP: the dump window of the flash device.
#include "core/cbf.h"
#include "core/message.h"
#include "flash/flashfiledev.h"

int FLASHFILE_CmdDump(std::uintptr_t) {
  CBF_EndOfArgs();
  WIN_Error("#emu_errnotimp");
}
