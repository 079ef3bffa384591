// The platform hooks of kvnview-win: the screen driver in slot 4 and the
// waits on the Windows message queue.
#include <windows.h>

#include "core/host/platform.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"

namespace {

void Init() {}

// Handles the messages that are there.
void Drain() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) OS_ShutdownAndExit();
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Waits for a message or the end of the time, then handles what came.
int Wait(int, std::uint32_t ms) {
  Win32DisplayState& d = WIN32_Display();
  d.frontEnd = Win32FrontEnd::Waiting;
  MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
  Drain();
  d.frontEnd = Win32FrontEnd::Running;
  return 0;
}

// The sound slot answers its capability record and beeps.
void SoundDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  const int n = DrvRequestLength(request);
  DrvReplyEmpty(reply);
  if (n >= 1 && request[2] == 3) OS_DisplaySoundCapability(reply);
  if (n >= 1 && request[2] == 16) MessageBeep(MB_OK);
}

void Nothing() {}
int Pending() {
  MSG message;
  return PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) ? 1 : 0;
}

const OsDisplayHooks kHooks{&Init,   &Wait,          &Drain,           &Nothing,          &Nothing,
                            &Pending, &WIN32_ScreenDriver, &WIN32_MouseDriver, &WIN32_KeyboardDriver, &SoundDriver};

}  // namespace

void OS_RegisterDisplay() { OS_SetDisplayHooks(&kHooks); }
