#include "emu/emucore.h"

#include "core/state.h"

namespace {
EmuCoreState g_core;
void CoreReset() { g_core = EmuCoreState{}; }
KvnResetRegistration g_coreReset(CoreReset);
}  // namespace

EmuCoreState& EMU_CoreState() { return g_core; }

int EMU_IsLittleEndian() { return g_core.targetLittleEndian ? 1 : 0; }

EmuRegisterImage& EMU_RegisterImage() { return g_core.registerImage; }
