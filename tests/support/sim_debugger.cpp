#include "tests/support/sim_debugger.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/os.h"
#include "emu/simcore.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "core/message.h"

namespace simtest {

namespace {
std::uint64_t g_clockUs = 1'000'000'000;
std::uint64_t TickingMonotonic() { return g_clockUs += 1000; }
std::uint64_t TickingWall() { return g_clockUs; }
void TickingSleep(std::uint64_t us) { g_clockUs += us; }
const OsClockHooks kTickingClock{&TickingMonotonic, &TickingWall, &TickingSleep};
}  // namespace

const OsClockHooks* TickingClock() { return &kTickingClock; }

void SelectSimulator() {
  ASSERT_EQ(EMU_ParseKezMode("SIM"), 1);
  SIMCORE_RegisterBackEnd();
}

void ReleaseSimulator() { EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, nullptr); }

std::string Run(const std::string& line) {
  WIN_ClearMessageLine();
  DEV_SetCurrent(DEV_Debugger());
  return CBF_Execute(line.c_str()) ? std::string() : std::string(WIN_MessageHelpKey());
}

}  // namespace simtest

void SimDebuggerTest::SetUp() {
  CoreTest::SetUp();
  OS_SetClockHooks(simtest::TickingClock());
  simtest::SelectSimulator();
  DEV_InitAll();
  DEV_SetCurrent(DEV_Debugger());
}

void SimDebuggerTest::TearDown() {
  simtest::ReleaseSimulator();
  CoreTest::TearDown();
}
