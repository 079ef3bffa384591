#include "emu/emusymhooks.h"

namespace {

// Registrations are part of the start-up, not of the program state: a
// reset keeps them.
EmuSymbolHooks& Hooks() {
  static EmuSymbolHooks hooks;
  return hooks;
}

}  // namespace

void EMU_RegisterSymbolHooks(const EmuSymbolHooks& hooks) { Hooks() = hooks; }
const EmuSymbolHooks& EMU_Symbols() { return Hooks(); }
