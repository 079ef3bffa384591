// The boxes of kvnview-win and the console of the core on Windows.
#include "platform/win32/display/winconsole.h"

#include <windows.h>

#include "core/host/platform.h"
#include "platform/win32/display/winrecords.h"

namespace {
Win32BoxHook g_box = nullptr;
}  // namespace

void WIN32_SetBoxHook(Win32BoxHook hook) { g_box = hook; }

int WIN32_Box(Win32BoxKind kind, const std::string& text) {
  if (g_box) return g_box(kind, text);
  Win32DisplayState& d = WIN32_Display();
  if (d.owner) FlashWindow(d.owner, TRUE);
  const UINT buttons = kind == Win32BoxKind::Question ? MB_YESNO | MB_DEFBUTTON2 : MB_OK;
  const int answer = MessageBoxA(d.owner, text.c_str(), d.caption.c_str(), MB_ICONWARNING | buttons);
  return answer == IDOK || answer == IDYES ? 1 : 0;
}

void WIN32_WarningBox(const std::string& text) { WIN32_Box(Win32BoxKind::Warning, text); }

void WIN32_ConsolePrint(const std::string& text) { WIN32_Box(Win32BoxKind::Warning, text); }

int WIN32_ConsoleAsk(const std::string& text) { return WIN32_Box(Win32BoxKind::Question, text); }

void WIN32_FatalEnd(int code) {
  DRV_ShutdownAll(0);
  OS_Exit(code);
}

void OS_HostConsoleBox(const std::string& text) { WIN32_ConsolePrint(text); }
int OS_HostConsoleQuestion(const std::string& text) { return WIN32_ConsoleAsk(text); }
