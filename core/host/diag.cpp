#include "core/host/diag.h"

#include <cstdarg>
#include <cstdio>

#include "core/host/state.h"

namespace {
constexpr std::size_t kKeptLines = 1000;

struct DiagState {
  DiagCallback callbacks[kDiagMaxCallbacks] = {};
  int count = 0;
  std::deque<std::string> lines;  // the oldest line leaves at the front
  std::uint32_t options = 0;  // the diagnostic option word (DIAGOPT)
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;
  int area = 0;
  std::uint64_t lastTiming = 0;
  bool eeWrite = false;
};
DiagState g_diag;
// Registered once by the command language and the hardware layer; kept
// through resets.
DiagAreaPrinter g_printer = nullptr;
DiagCallback g_hardware = nullptr;
void DiagReset() { g_diag = DiagState{}; }
KvnResetRegistration g_diagReset(DiagReset);
}  // namespace

int DIAG_AddCallback(DiagCallback callback) {
  for (int i = 0; i < g_diag.count; ++i)
    if (g_diag.callbacks[i] == callback) return 0;
  if (g_diag.count >= kDiagMaxCallbacks) return -1;
  g_diag.callbacks[g_diag.count++] = callback;
  return 0;
}

void DIAG_CallHandlers(std::uint32_t selector, std::uint32_t value1, std::uint32_t value2,
                       std::uint32_t value3) {
  // The count is read again after every call: a handler may register others.
  for (int i = 0; i < g_diag.count; ++i) g_diag.callbacks[i](selector, value1, value2, value3);
}

void DIAG_PrintAreaLine(const char* text) {
  if (g_printer) g_printer(g_diag.area, text ? text : "");
  if (g_diag.lines.size() >= kKeptLines) g_diag.lines.pop_front();
  g_diag.lines.emplace_back(text ? text : "");
}

void DIAG_Printf(const char* format, ...) {
  char line[kDiagLineMax + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  DIAG_PrintAreaLine(line);
}

const std::deque<std::string>& DIAG_OutputLines() { return g_diag.lines; }

std::uint32_t DIAG_OptionWord() { return g_diag.options; }
void DIAG_SetOptionWord(std::uint32_t value) { g_diag.options = value; }

void DIAG_SetValue(int index, std::uint32_t value) { (index == 2 ? g_diag.value2 : g_diag.value1) = value; }
std::uint32_t DIAG_GetValue(int index) { return index == 2 ? g_diag.value2 : g_diag.value1; }

int DIAG_OutputArea() { return g_diag.area; }
void DIAG_SetOutputArea(int area) { g_diag.area = area < 0 ? 0 : area; }
void DIAG_SetAreaPrinter(DiagAreaPrinter printer) { g_printer = printer; }

std::uint64_t DIAG_LastTiming() { return g_diag.lastTiming; }
void DIAG_SetLastTiming(std::uint64_t microseconds) { g_diag.lastTiming = microseconds; }

bool DIAG_EeWriteEnabled() { return g_diag.eeWrite; }
void DIAG_SetEeWriteEnabled(bool on) { g_diag.eeWrite = on; }

void DIAG_SetHardwareHandler(DiagCallback handler) { g_hardware = handler; }
DiagCallback DIAG_HardwareHandler() { return g_hardware; }
int DIAG_CallbackCount() { return g_diag.count; }
