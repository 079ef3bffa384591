// Steps of the built-in simulator's ART trace for the list window tests:
// one add instruction per step, as run control reports a single step.
#pragma once

#include <cstdint>

#include "emu/emucore.h"
#include "emu/emurun.h"
#include "trace/art.h"

namespace listtest {

// Records `count` steps; step i (1 to count) executes at pc(i).  The ART
// trace must be the current method and reset.
template <class Pc>
void RecordArtSteps(std::uint32_t count, Pc pc) {
  const std::uint8_t add[4] = {0x44, 0x00, 0x80, 0x10};
  for (std::uint32_t i = 1; i <= count; ++i) {
    ART_NoteInstruction(add, 4);
    EMU_RegisterContext(kRegCurrent)[kRegWordPp] = pc(i);
    ART_RecordStep(3);
    ART_NotifyStop();
  }
}

}  // namespace listtest
