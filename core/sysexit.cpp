// The program's exit paths: the devices' exit hooks, then the host driver's
// exit operation.
#include "core/sysexit.h"

#include <cstdint>

#include "core/host/bytes.h"
#include "core/dev.h"
#include "core/host/drvslot.h"
#include "core/host/file.h"
#include "core/host/os.h"
#include "core/host/platform.h"
#include "window/scr.h"

namespace {

constexpr std::uint8_t kHostOpExit = 4;

// The host driver's exit operation stops all drivers and ends the program;
// should a host driver return from it, the program ends here the same way.
[[noreturn]] void HostExit(int code) {
  // Unpacked copies of packed files and the other temporaries go first,
  // while the host driver still serves file requests.
  FILE_DeleteTemporaries();
  std::uint8_t request[8];
  StoreU16LE(request, 6);
  request[2] = 0;
  request[3] = kHostOpExit;
  StoreU32LE(request + 4, static_cast<std::uint32_t>(code));
  HOST_SendRequest(request);
  DRV_ShutdownAll(0);
  OS_Exit(code);
}

}  // namespace

void SYS_Quit(int code) {
  DEV_ExitAll(code);
  HostExit(code);
}

void SYS_ExitByKey() {
  DEV_ExitAll(-1);
  SCR_SetBusy();
  HostExit(0);
}
