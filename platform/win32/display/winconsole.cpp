// The boxes of kvnview-win and the console of the core on Windows.
#include "platform/win32/display/winconsole.h"

#include <windows.h>

#include "core/host/platform.h"
#include "platform/win32/display/winrecords.h"

namespace {
// Shows the program's message boxes and turns each answer into 1, 0 or -1. WIN32_Box picks the
// owner window and the caption and passes them to WIN32_BoxWith, where a hook, if set, answers
// instead of a real box. The console functions, and the OS_Host functions above them, are thin
// layers over WIN32_Box.
Win32BoxHook g_box = nullptr;
}  // namespace

void WIN32_SetBoxHook(Win32BoxHook hook) { g_box = hook; }

namespace {

UINT StyleOf(Win32BoxKind kind) {
  switch (kind) {
    case Win32BoxKind::Question: return MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2;
    case Win32BoxKind::ConfigError: return MB_ICONWARNING | MB_OKCANCEL;
    case Win32BoxKind::YesNoCancel: return MB_ICONWARNING | MB_YESNOCANCEL;
    case Win32BoxKind::YesNo: return MB_ICONEXCLAMATION | MB_YESNO;
    case Win32BoxKind::Information: return MB_ICONINFORMATION | MB_OK;
    case Win32BoxKind::Error: return MB_OK;
    default: return MB_ICONWARNING | MB_OK;
  }
}

}  // namespace

// The hook gets only the kind and the text, so neither the caption nor the owner reaches it.
int WIN32_BoxWith(Win32BoxKind kind, const std::string& text, const std::string& caption, HWND owner) {
  if (g_box) return g_box(kind, text);
  if (owner) FlashWindow(owner, TRUE);
  const int answer = MessageBoxA(owner, text.c_str(), caption.c_str(), StyleOf(kind));
  if (answer == IDOK || answer == IDYES) return 1;
  // Whatever is not OK, Yes or No ends as -1, including the 0 that MessageBoxA returns when it
  // fails.
  return answer == IDNO ? 0 : -1;
}

int WIN32_Box(Win32BoxKind kind, const std::string& text) {
  const Win32DisplayState& d = WIN32_Display();
  // Questions belong to the frame, the other boxes to the owner window.
  const HWND owner = kind == Win32BoxKind::Question && d.frame ? d.frame : d.owner;
  return WIN32_BoxWith(kind, text, d.caption, owner);
}

void WIN32_WarningBox(const std::string& text) { WIN32_Box(Win32BoxKind::Warning, text); }

void WIN32_ConsolePrint(const std::string& text) { WIN32_Box(Win32BoxKind::Warning, text); }

// A -1 counts as No here.
int WIN32_ConsoleAsk(const std::string& text) { return WIN32_Box(Win32BoxKind::Question, text) == 1 ? 1 : 0; }

void WIN32_FatalEnd(int code) {
  DRV_ShutdownAll(0);
  OS_Exit(code);
}

void OS_HostConsoleBox(const std::string& text) { WIN32_ConsolePrint(text); }
int OS_HostConsoleQuestion(const std::string& text) { return WIN32_ConsoleAsk(text); }
