// The platform hooks of kvnview-win: the screen driver in slot 4, the
// message pump that the host's waits run on and the simulator's shared block.
#include <windows.h>

#include "core/host/drvslot.h"
#include "core/host/platform.h"
#include "platform/win32/display/winbox.h"
#include "platform/win32/display/windefer.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winpump.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"
#include "platform/win32/multicore/hostvoj.h"
#include "platform/win32/services/winprint.h"
#include "platform/win32/services/winshared.h"

namespace {

void Init() {}

// The host's wait: input is taken while it runs (state 1); a time waits
// for the next message or the end of the time, none drains what is queued.
int Wait(int, std::uint32_t ms) {
  Win32DisplayState& d = WIN32_Display();
  d.frontEnd = Win32FrontEnd::Waiting;
  WIN32_StopTimers();
  if (ms != 0) WIN32_WaitMessage(ms);
  else WIN32_DrainMessages();
  d.frontEnd = Win32FrontEnd::Running;
  return 0;
}

void Drain() { Wait(-1, 0); }

void Nothing() {}
int Pending() {
  MSG message;
  return PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) ? 1 : 0;
}

// What the screen requests left for the wait runs before it.
const OsDisplayHooks kHooks{&Init,    &Wait,
                            &Drain,   &Nothing,
                            &WIN32_RunDeferredActions, &Pending,
                            &WIN32_ScreenDriver,       &WIN32_MouseDriver,
                            &WIN32_KeyboardDriver,     &WIN32_SoundDriver};

}  // namespace

void OS_RegisterDisplay() {
  OS_SetDisplayHooks(&kHooks);
  // The simulator instances of this host share their block.
  WIN32_RegisterSimShared();
  // The multicore server's driver and its message back-end.
  WIN32_RegisterHostVoj();
  // The "WINDOWS" printer.
  WIN32_RegisterPrinter();
}
