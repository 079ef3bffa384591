// The sound slot's driver of the display back end (the screen driver is in
// x11screen.cpp; mouse and keyboard are the platform interface's own).
#include "core/host/state.h"
#include "core/host/os.h"
#include "platform/x11/x11.h"
#include "platform/x11/x11priv.h"

namespace {

std::uint8_t Operation(DrvRecord request) { return DrvRequestLength(request) >= 1 ? request[2] : 0xFF; }

X11BellGate g_bell;
void ResetBell() { g_bell = X11BellGate{}; }
KvnResetRegistration g_reset(&ResetBell);

}  // namespace

// The sound driver rings the X bell, at most once per 400 ms; its start
// counts as a bell.
void DRV_SoundDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  const std::uint8_t op = Operation(request);
  DrvReplyEmpty(reply);
  if (op == kDrvOpStart) {
    g_bell.Start(OS_GetTimeMs());
  } else if (op == kDrvOpCapability) {
    OS_DisplaySoundCapability(reply);
  } else if (op == 16 && X11_DisplayOpen()) {
    const auto volume = static_cast<std::int8_t>(DrvRequestLength(request) >= 2 ? request[3] : 0);
    if (g_bell.Ring(OS_GetTimeMs())) {
      XBell(X11_Session().display, X11_BellPercent(volume));
      XFlush(X11_Session().display);
    }
  }
}
