// A command history of the test's own for tests of the core and the window
// model.  While an object lives, the history entries of the tool services
// record into it and answer from it as the history tool does (age 0 is the
// newest line); the services in force before come back when it goes.
#pragma once

#include <string>
#include <vector>

#include "core/toolsvc.h"

class FakeHistory {
 public:
  FakeHistory();
  ~FakeHistory();
  FakeHistory(const FakeHistory&) = delete;
  FakeHistory& operator=(const FakeHistory&) = delete;

  // Logs a line as the history tool's own entry does.
  static void Log(const char* line);
  // The lines logged, oldest first.
  static const std::vector<std::string>& Lines();

 private:
  ToolServices saved_;
};
