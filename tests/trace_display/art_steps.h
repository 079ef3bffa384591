// The ART trace of the built-in simulator for the list window tests: one
// add instruction per step, as run control reports a single step.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "emu/emucore.h"
#include "emu/emurun.h"
#include "tests/support/sim_debugger.h"
#include "trace/art.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"

namespace listtest {

// The list and chart commands (as at start-up), the system up and the ART
// trace as the current method with `count` steps (records -count to -1);
// step i (1 to count) executes at pc(i).
template <class Pc>
void StartArtTrace(std::uint32_t count, Pc pc) {
  TRACE_RegisterListCommands();
  CHART_RegisterCommands();
  ASSERT_EQ(simtest::Run("SYStem.Up"), "");
  ASSERT_EQ(simtest::Run("Trace.METHOD ART"), "");
  ASSERT_EQ(simtest::Run("ART.RESET"), "");
  const std::uint8_t add[4] = {0x44, 0x00, 0x80, 0x10};
  for (std::uint32_t i = 1; i <= count; ++i) {
    ART_NoteInstruction(add, 4);
    EMU_RegisterContext(kRegCurrent)[kRegWordPp] = pc(i);
    ART_RecordStep(3);
    ART_NotifyStop();
  }
  ASSERT_GE(ART_Source().stateFn(&ART_Source(), nullptr), 0);
  ASSERT_EQ(ART_Source().First(), -static_cast<std::int32_t>(count));
  ASSERT_EQ(ART_Source().Last(), -1);
}

}  // namespace listtest
