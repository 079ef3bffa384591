// The debugger's windows on a real X server: the core draws on a recording
// display (the memory image answers as the target), and the recorded
// requests are played to the display back end on Xvfb.
#pragma once

#include <string>

#include "tests/support/core_fixture.h"
#include "tests/x11/xvfb_harness.h"

struct _XDisplay;  // Xlib's Display

class DebuggerDisplayTest : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The built-in simulator as the target ("KEZ=SIM") with the ticking
  // clock, the system down (the caller brings it up).
  static void UseSimulator();
  // Keeps a picture of the whole screen as <build>/<name> (when the tool exists).
  void Screenshot(const std::string& name);
  // The ink of a window once it reaches wanted, or after about five seconds.
  int WaitForInk(unsigned long window, int wanted);

  x11test::Xvfb server_;
  x11test::Player player_;
};

// Counts the pixels of a window that differ from its first pixel.
int CountInk(_XDisplay* d, unsigned long window);
