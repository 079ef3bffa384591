// Console reports and program exit.
#include "core/host/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/host/state.h"

namespace {

struct ConsoleState {
  OsConsoleHook console = nullptr;
  OsExitHook exit = nullptr;
};

ConsoleState g;

// Registered once by the configuration reader at start-up; not part of the
// state that a reset clears.
OsConfigNameHook g_configName = nullptr;

void Reset() { g = ConsoleState{}; }
KvnResetRegistration g_reset(&Reset);

enum class Report { Box, Stream };

void PutLine(std::string_view line, std::FILE* stream = stdout, Report report = Report::Box) {
  if (g.console) {
    g.console(line);
    return;
  }
#ifdef _WIN32
  // A program without a console: its reports are boxes.
  if (stream == stdout && report == Report::Box) {
    OS_HostConsoleBox(std::string(line));
    return;
  }
#else
  (void)report;
#endif
  // One write for the line and its newline (standard error is unbuffered);
  // reports must show up at once, also when the output is a pipe.
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void OS_ConsolePrint(const char* text) { PutLine(text); }

void OS_ConsoleMessage(const char* text) { PutLine(text, stderr); }

void OS_ConsoleProgress(const char* text) { PutLine(text, stdout, Report::Stream); }

int OS_ConsoleAsk(const char* text) {
#ifdef _WIN32
  if (!g.console) return OS_HostConsoleQuestion(text);
#endif
  PutLine(text);
  return 0;
}

void OS_ConfigError(const char* text) {
  const std::string config = "CONFIG: " + (g_configName ? g_configName() : std::string());
#ifdef _WIN32
  // One box with the text, the file and the system directory.
  if (!g.console) {
    OS_HostConfigError(text, g_configName ? g_configName() : std::string());
    return;
  }
#endif
  PutLine(text);
  PutLine(config);
}

void OS_ReportAt(const char* text, const char* fileName, int line) {
  PutLine(std::string(text) + " at " + fileName + ":" + std::to_string(line));
}

void OS_Exit(int code) {
  if (g.exit) g.exit(code);
#ifdef _WIN32
  OS_HostExit(code);
#endif
  std::exit(code);
}

void OS_SetConsoleHook(OsConsoleHook hook) { g.console = hook; }
void OS_SetExitHook(OsExitHook hook) { g.exit = hook; }
void OS_SetConfigNameHook(OsConfigNameHook hook) { g_configName = hook; }
