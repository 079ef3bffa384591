#include "core/wincmd.h"

#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/state.h"
#include "window/win.h"

namespace {

struct WinCmdState {
  WinScrollRequest scroll;
};
WinCmdState g_wincmd;

void WinCmdReset() { g_wincmd = WinCmdState{}; }
KvnResetRegistration g_winCmdReset(WinCmdReset);

// Puts the current device back when the command is done, also when it was
// abandoned by an error.
class DeviceScope {
 public:
  explicit DeviceScope(SystemDevice* device) : saved_(DEV_Current()) {
    if (device && device != saved_) {
      DEV_SetCurrent(device);
      DEV_SelectServices();
    }
  }
  ~DeviceScope() {
    if (DEV_Current() != saved_) {
      DEV_SetCurrent(saved_);
      DEV_SelectServices();
    }
  }
  DeviceScope(const DeviceScope&) = delete;
  DeviceScope& operator=(const DeviceScope&) = delete;

 private:
  SystemDevice* saved_;
};

}  // namespace

WinScrollRequest& WIN_ScrollRequest() { return g_wincmd.scroll; }

int WIN_ResetScrollRequest() {
  g_wincmd.scroll = WinScrollRequest{};
  return 1;
}

int WIN_ExecWindowCommand(const char* text) {
  if (!text) text = "";
  WindowRecord* window = WIN_Current();
  if (window) window->redraw |= kRedrawFull;
  SystemDevice* device = window && window->device ? window->device : DEV_Current();
  const std::size_t prompt = device ? std::strlen(device->prompt) : 0;
  if (prompt + std::strlen(text) >= kCbfLineMax + 1) {
    WIN_Warning("#cbf_linetoolong");
    return 0;
  }
  DeviceScope scope(device);
  return CBF_Execute(text);
}
