// Fixture for the script engine: a started core (no display), scripts
// written as files of a temporary directory and run through the main loop,
// and a large message area that PRINT writes to.
#pragma once

#include <string>
#include <vector>

#include "core/zev.h"
#include "tests/support/core_fixture.h"

class ZevTest : public CoreTest {
 protected:
  void SetUp() override;

  // Writes a script file and returns its path.
  std::string Script(const std::string& name, const std::string& text);
  // Runs a command line as a program line; 1 when it succeeded.
  static int Exec(const std::string& line);
  // Runs loop steps while the interpreter runs (bounded).
  static void RunLoop(int maxSteps = 1000);
  // Writes the script, starts it with DO (and the arguments) and runs it.
  void Run(const std::string& text, const std::string& arguments = "");
  // The lines PRINT wrote since the fixture started (its area "OUT").
  static std::vector<std::string> Printed();
  // The message line and its help key.
  static std::string Line();
  static std::string Key();
  // Reads a file of the test's directory.
  std::string ReadFile(const std::string& name) const;
};
