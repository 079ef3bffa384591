// The debugger on the built-in simulator target ("KEZ=SIM") for tests that
// drive it with command lines.
#pragma once

#include <string>

#include "tests/support/core_fixture.h"

struct OsClockHooks;

namespace simtest {

// A clock that moves on by 1 ms each time it is read: a run slice of the
// simulator ends after a known number of looks at the clock, without waiting.
const OsClockHooks* TickingClock();

// Selects the simulator back end as the configuration line "KEZ=SIM" does.
void SelectSimulator();
// Gives the simulator's message slot back.
void ReleaseSimulator();

// Runs a command line on the debugger device: empty on success, else the
// help key of the error.
std::string Run(const std::string& line);

}  // namespace simtest

// The core with its devices, the debugger current, on the simulator with the
// ticking clock.  The system is still down.
class SimDebuggerTest : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  static std::string Run(const std::string& line) { return simtest::Run(line); }
};
