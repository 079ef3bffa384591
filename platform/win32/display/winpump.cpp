// The message pump.
#include "platform/win32/display/winpump.h"

#include "core/host/drvslot.h"
#include "core/host/os.h"
#include "core/host/platform.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winmenu.h"
#include "platform/win32/display/winrecords.h"

namespace {

bool g_waitTimer = false;
HWND g_findDialog = nullptr;

[[noreturn]] void EndProgram(int code) {
  DRV_ShutdownAll(0);
  WIN32_RemoveFontFile();
  OS_Exit(code);
}

}  // namespace

LRESULT WIN32_DispatchMessage(MSG& message) {
  const Win32DisplayState& d = WIN32_Display();
  if (message.message == WM_QUIT) EndProgram(static_cast<int>(message.wParam));
  if (d.mdiClient && TranslateMDISysAccel(d.mdiClient, &message)) return 0;
  if (g_findDialog && IsWindow(g_findDialog) && IsDialogMessageA(g_findDialog, &message)) return 0;
  if (HACCEL table = WIN32_AcceleratorTable(); table && d.frame && TranslateAcceleratorA(d.frame, table, &message)) return 0;
  TranslateMessage(&message);
  return DispatchMessageA(&message);
}

void WIN32_WaitMessage(std::uint32_t ms) {
  Win32DisplayState& d = WIN32_Display();
  if (ms != 0) {
    d.idleInterval = ms;
    if (d.frame) {
      if (!g_waitTimer) g_waitTimer = SetTimer(d.frame, kWin32WaitTimer, ms, nullptr) != 0;
      KillTimer(d.frame, kWin32IdleTimer);
    } else {
      // Without a frame there is no timer to end the wait.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
      MSG message;
      if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) WIN32_DispatchMessage(message);
      return;
    }
  }
  MSG message;
  const BOOL got = GetMessageA(&message, nullptr, 0, 0);
  if (got == -1) return;
  if (got == 0) EndProgram(static_cast<int>(message.wParam));
  WIN32_DispatchMessage(message);
}

LRESULT WIN32_DrainMessages() {
  LRESULT result = 0;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    result = WIN32_DispatchMessage(message);
    if (message.message == WM_TIMER) break;
  }
  return result;
}

void WIN32_Quit(int code) {
  static bool quitting = false;
  if (quitting) return;
  quitting = true;
  // What the windows post while the queue drains is still taken.
  WIN32_Display().frontEnd = Win32FrontEnd::Waiting;
  PostQuitMessage(code);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) WIN32_DispatchMessage(message);
  EndProgram(0);
}


void WIN32_SetFindDialog(HWND dialog) { g_findDialog = dialog; }

void WIN32_StopTimers() {
  const Win32DisplayState& d = WIN32_Display();
  if (!d.frame) return;
  KillTimer(d.frame, kWin32DragTimer);
  if (g_waitTimer) KillTimer(d.frame, kWin32WaitTimer);
  g_waitTimer = false;
}
