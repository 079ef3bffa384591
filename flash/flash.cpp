#include "flash/flash.h"

#include "core/state.h"

namespace {
FlashWorkArea g_workArea;
void WorkAreaReset() { g_workArea = FlashWorkArea{}; }
KvnResetRegistration g_workAreaReset(WorkAreaReset);
}  // namespace

FlashWorkArea& FLASH_WorkArea() { return g_workArea; }

// The programming modes come with FLASH.Program, ReProgram and AUTO; until
// then flash programming is off.
std::uint8_t FLASH_ProgrammingState() { return 0; }
EmuMessage* FLASH_ReadTarget(const AddressValue*, std::uint32_t, int) { return nullptr; }
EmuMessage* FLASH_WriteTarget(const AddressValue*, std::uint32_t, int, const std::uint8_t*) {
  return nullptr;
}

bool FLASH_SpecialMode() { return false; }

void FLASH_ClearProgramState() {
  for (FlashSector* s : FLASH_Sectors()) s->state = kFlashStateOff;
  FLASH_NoteChange();
}
