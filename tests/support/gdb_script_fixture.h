// The debugger started as the program starts it, on the GDB back-end
// ("KEZ=GDB <connection>"), with scripts run through the main loop: for the
// tests of what a script and the message log see of the connection.
#pragma once

#include <string>
#include <vector>

#include "tests/support/core_fixture.h"

class GdbScriptTest : public CoreTest {
 protected:
  void TearDown() override;

  // Configures the connection text, starts the core and selects a message
  // area "OUT" for PRINT.
  void StartOn(const std::string& connection);
  // Runs a command line on the debugger; 1 on success.
  static int Run(const std::string& line);
  // Runs a script through the main loop until it ends (at most 20 s).
  void RunScript(const std::string& text);
  // Main-loop steps for a while, as an idle program makes them.
  static void Idle(int ms);
  // The lines PRINT wrote.
  static std::vector<std::string> Printed();
  // The lines of the message log that hold the text.
  static std::vector<std::string> Logged(const std::string& text);
  // A script that runs the body under "ON ERROR GOTO": it prints "went on"
  // when the body ran through and "caught" when the handler ran.
  static std::string Catching(const std::string& body);
};
