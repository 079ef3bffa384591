#include "flash/flash.h"

#include "core/state.h"

namespace {
FlashWorkArea g_workArea;
void WorkAreaReset() { g_workArea = FlashWorkArea{}; }
KvnResetRegistration g_workAreaReset(WorkAreaReset);
}  // namespace

FlashWorkArea& FLASH_WorkArea() { return g_workArea; }

// Minimal for now: flash programming is off.
std::uint8_t FLASH_ProgrammingState() { return 0; }
EmuMessage* FLASH_ReadTarget(const AddressValue*, std::uint32_t, int) { return nullptr; }
EmuMessage* FLASH_WriteTarget(const AddressValue*, std::uint32_t, int, const std::uint8_t*) {
  return nullptr;
}
