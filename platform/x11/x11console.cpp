// Console reports and program exit.
#include "platform/x11/x11console.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/state.h"
#include "drivers/cfg.h"

namespace {

struct ConsoleState {
  OsConsoleHook console = nullptr;
  OsExitHook exit = nullptr;
};

ConsoleState g;

void Reset() { g = ConsoleState{}; }
KvnResetRegistration g_reset(&Reset);

// A hook, when set, takes the line in place of stdout. It gets the bare text, since the newline is
// added on the stdout path only.
void PutLine(std::string_view line) {
  if (g.console) {
    g.console(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Reports must show up at once, also when the output is a pipe.
  std::fflush(stdout);
}

}  // namespace

void OS_ConsolePrint(const char* text) { PutLine(text); }

// Prints the question but reads no input, so the answer is 0 for every text.
int OS_ConsoleAsk(const char* text) {
  PutLine(text);
  return 0;
}

void OS_ConfigError(const char* text) {
  PutLine(text);
  PutLine("CONFIG: " + CFG_ConfigFileName());
}

void OS_ReportAt(const char* text, const char* fileName, int line) {
  PutLine(std::string(text) + " at " + fileName + ":" + std::to_string(line));
}

void OS_Exit(int code) {
  // A hook that returns does not stop the exit: std::exit follows with the same code.
  if (g.exit) g.exit(code);
  std::exit(code);
}

void OS_SetConsoleHook(OsConsoleHook hook) { g.console = hook; }
void OS_SetExitHook(OsExitHook hook) { g.exit = hook; }
