// Slot drivers of the display back end: mouse, keyboard and sound (the
// screen driver is in x11screen.cpp).
#include <cstring>

#include "core/host/state.h"
#include "core/host/os.h"
#include "platform/x11/x11.h"
#include "platform/x11/x11priv.h"

namespace {

// Capability records share one layout: capability byte, two level bytes,
// the driver name from byte 3 and a flag block of seven ones at byte 97.
bool CapabilityRecord(DrvRecord reply, std::size_t size, std::uint8_t cap, std::uint8_t level2,
                      const char* name) {
  if (!DrvReplySet(reply, size)) {
    DrvReplyEmpty(reply);
    return false;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, size);
  d[0] = cap;
  d[1] = 0x10;
  d[2] = level2;
  std::memcpy(d + 3, name, std::strlen(name));
  std::memset(d + 97, 0x01, 7);
  return true;
}

std::uint8_t Operation(DrvRecord request) { return DrvRequestLength(request) >= 1 ? request[2] : 0xFF; }

X11BellGate g_bell;
void ResetBell() { g_bell = X11BellGate{}; }
KvnResetRegistration g_reset(&ResetBell);

}  // namespace

// Mouse input reaches the core through the display's events, so the mouse
// driver answers everything empty and is never polled.
void DRV_MouseDriver(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }

// The keyboard answers its capability record ("!": polled) and nothing else;
// its empty answer to operation 255 means the user never terminates on a
// link error through this driver.
void DRV_KeyboardDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  if (Operation(request) == kDrvOpCapability) {
    CapabilityRecord(reply, 120, '!', 0x14, "CDE KEYB");
    return;
  }
  DrvReplyEmpty(reply);
}

// The sound driver rings the X bell, at most once per 400 ms; its start
// counts as a bell.
void DRV_SoundDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  const std::uint8_t op = Operation(request);
  DrvReplyEmpty(reply);
  if (op == kDrvOpStart) {
    g_bell.Start(OS_GetTimeMs());
  } else if (op == kDrvOpCapability) {
    if (CapabilityRecord(reply, 113, ' ', 0x12, "X-Window Bell")) DrvReplyData(reply)[88] = 3;
  } else if (op == 16 && X11_DisplayOpen()) {
    const auto volume = static_cast<std::int8_t>(DrvRequestLength(request) >= 2 ? request[3] : 0);
    if (g_bell.Ring(OS_GetTimeMs())) {
      XBell(X11_Session().display, X11_BellPercent(volume));
      XFlush(X11_Session().display);
    }
  }
}
