// The flash part of the debugger device: the FLASH command group and the
// services that memory access and run control call while flash memory is
// being programmed.
#include "core/cbf.h"
#include "emu/emucmd.h"
#include "emu/emuhooks.h"
#include "flash/flash.h"
#include "flash/flashfiledev.h"
#include "views/datacmd.h"

void FLASH_RegisterDevice() {
  EmuFlashHooks h;
  h.programmingState = &FLASH_ProgrammingState;
  h.workArea = [] { return FLASH_WorkArea(); };
  h.readTarget = &FLASH_ReadTarget;
  h.writeTarget = &FLASH_WriteTarget;
  h.update = &FLASH_Update;
  h.updateBeforeStep = &FLASH_UpdateBeforeStep;
  h.reset = &FLASH_Reset;
  h.clearProgramState = &FLASH_ClearProgramState;
  EMU_RegisterFlashHooks(h);
  EMU_FillRow(EMU_DebuggerTable, "FLASH", CBF_TableValue(FLASH_CommandTable), &CBF_SubCommand);
  EMU_FillRow(EMU_DebuggerTable, "FLASHFILE", CBF_TableValue(FLASHFILE_CommandTable), &CBF_SubCommand);
  EMU_FillRow(DATA_CommandTable, "MSYS", 0, &FLASHFILE_CmdMsys);
}
