// The display of the platform interface: the entry points its back end
// registers, or no display.
#include "core/host/platform.h"

#include <cstring>

#include "core/host/os.h"

namespace {

void NoInit() {}
int NoWait(int, std::uint32_t ms) { return static_cast<int>(ms); }
void NoEvents() {}
int NonePending() { return 0; }
void EmptyDriver(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }

// Without a display the sound slot only answers its capability record.
void QuietSoundDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  DrvReplyEmpty(reply);
  if (DrvRequestLength(request) >= 1 && request[2] == kDrvOpCapability) OS_DisplaySoundCapability(reply);
}

const OsDisplayHooks kNoDisplay{&NoInit,      &NoWait,      &NoEvents,        &NoEvents,          &NoEvents,
                                &NonePending, &EmptyDriver, &DRV_MouseDriver, &DRV_KeyboardDriver, &QuietSoundDriver};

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

// Registered once by the back end at start-up; not part of the state that a
// reset clears.
const OsDisplayHooks* g_display = &kNoDisplay;

}  // namespace

void OS_SetDisplayHooks(const OsDisplayHooks* hooks) { g_display = hooks ? hooks : &kNoDisplay; }

void OS_DisplayInit() { g_display->init(); }
int OS_DisplayWaitEvent(int descriptor, std::uint32_t ms) { return g_display->waitEvent(descriptor, ms); }
void OS_DisplayDrainEvents() { g_display->drainEvents(); }
void OS_DisplayFlushPendingInput() { g_display->flushPendingInput(); }
void OS_DisplayCancelTimer() { g_display->cancelTimer(); }
int OS_DisplayEventsPending() { return g_display->eventsPending(); }
bool OS_EventsPending() { return OS_DisplayEventsPending() != 0; }

void OS_DisplayScreenDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  g_display->screen(request, reply, state);
}
void OS_DisplayMouseDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  g_display->mouse(request, reply, state);
}
void OS_DisplayKeyboardDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  g_display->keyboard(request, reply, state);
}
void OS_DisplaySoundDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  g_display->sound(request, reply, state);
}

// Mouse input reaches the core through the display's events, so the mouse
// driver answers everything empty and is never polled.
void DRV_MouseDriver(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }

// The keyboard answers its capability record ("!": polled) and nothing else;
// its empty answer to operation 255 means the user never terminates on a
// link error through this driver.
void DRV_KeyboardDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  if (DrvRequestLength(request) >= 1 && request[2] == kDrvOpCapability) {
    CapabilityRecord(reply, 120, '!', 0x14, "CDE KEYB");
    return;
  }
  DrvReplyEmpty(reply);
}

void OS_DisplaySoundCapability(DrvRecord reply) {
  if (CapabilityRecord(reply, 113, ' ', 0x12, "X-Window Bell")) DrvReplyData(reply)[88] = 3;
}
