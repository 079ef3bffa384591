// Slot drivers of the display back end: mouse, keyboard and sound (the
// screen driver is in x11screen.cpp).
#include <cstring>

#include "platform/x11/x11.h"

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

// Minimal until the display back end exists: the capability record; the bell
// needs a display and rings nothing without one.
void DRV_SoundDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  if (Operation(request) == kDrvOpCapability) {
    if (CapabilityRecord(reply, 113, ' ', 0x12, "X-Window Bell")) DrvReplyData(reply)[88] = 3;
    return;
  }
  DrvReplyEmpty(reply);
}
