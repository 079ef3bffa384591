#include "emu/emuapuhooks.h"

namespace {
// The program's wiring: a reset keeps it.
EmuApuHooks g_apuHooks;
}  // namespace

void EMU_RegisterApuHooks(const EmuApuHooks& hooks) { g_apuHooks = hooks; }
const EmuApuHooks& EMU_Apu() { return g_apuHooks; }
