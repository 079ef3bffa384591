// The window records and the display state.
#include "platform/win32/display/winrecords.h"

namespace {
Win32DisplayState g_display;
constexpr std::size_t kScratchBytes = 64 * 1024;
}  // namespace

Win32DisplayState& WIN32_Display() { return g_display; }

void WIN32_CreateRecordTable() {
  if (g_display.records) return;
  g_display.records = std::make_unique<std::array<Win32WindowRecord, kWin32WindowRecords>>();
  g_display.scratch.assign(kScratchBytes, 0);
}

Win32WindowRecord* WIN32_Record(int number) {
  if (number < 0 || number >= kWin32WindowRecords || !g_display.records) return nullptr;
  return &(*g_display.records)[static_cast<std::size_t>(number)];
}

Win32WindowRecord* WIN32_RecordOfFrame(HWND frame) {
  const LONG word = frame ? LOWORD(GetWindowLongA(frame, 0)) : 0;
  if (word == 0) return g_display.creatingNumber >= 0 ? WIN32_Record(g_display.creatingNumber) : nullptr;
  return WIN32_Record(static_cast<int>(word) - kWin32WindowWordBase);
}

void WIN32_ClearRecord(int number) {
  if (Win32WindowRecord* r = WIN32_Record(number)) *r = Win32WindowRecord{};
}
