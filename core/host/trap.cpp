#include "core/host/trap.h"

namespace {
TrapReporter g_reporter;  // registered once; not program state
}  // namespace

void TRAP_SetReporter(const TrapReporter& reporter) { g_reporter = reporter; }

void TRAP_Error(const char* key) {
  if (g_reporter.error) g_reporter.error(key);
  throw TrapJump{TrapJump::Kind::Error, key ? key : ""};
}

void TRAP_Warning(const char* key) {
  if (g_reporter.warning) g_reporter.warning(key);
}

void TRAP_ShowError(const char* key) {
  if (g_reporter.show) g_reporter.show(key);
}

void TRAP_FatalError(std::string_view text) {
  if (g_reporter.fatal) g_reporter.fatal(text);
}

void TRAP_SetSearchItem(std::string_view text) {
  if (g_reporter.searchItem) g_reporter.searchItem(text);
}

void TRAP_SetMessageArg(int slot, std::string_view text) {
  if (g_reporter.messageArg) g_reporter.messageArg(slot, text);
}
