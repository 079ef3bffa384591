// The drivers' side of the slot table: the program entry, the default
// assignment and the drivers selected by name, the extra channels and direct
// services registered with the slot table, and the drivers of a remote
// front-end.
#include "drivers/drv.h"

#include <array>
#include <cstring>

#include "core/host/state.h"
#include "core/sys.h"
#include "drivers/cfg.h"
#include "drivers/drvfile.h"
#include "drivers/drvhost.h"
#include "drivers/drvnet.h"
#include "drivers/drvnetlink.h"
#include "drivers/drvtorvix.h"
#include "core/host/os.h"
#include "core/host/platform.h"
#include "drivers/linkstats.h"
#include "drivers/rem.h"

namespace {

struct DrvState {
  std::uint32_t remoteSecond = 0xFFFFFFFF;  // clock second of the last remote poll
};
DrvState g_drv;
void DrvReset() { g_drv = DrvState{}; }
KvnResetRegistration g_drvReset(&DrvReset);

const DrvDefaultSlot kDefaults[] = {
    {kSlotHost, &DRV_HostDriver, "operating system"},
    {kSlotBoot, &DRV_BootDriver, "boot and line-test"},
    {kSlotTransport, &DRV_Rs232Driver, "transport layer"},
    {kSlotFile, &DRV_FileSystemDriver, "file system"},
    {kSlotScreen, &OS_DisplayScreenDriver, "screen output"},
    {kSlotMouse, &OS_DisplayMouseDriver, "mouse"},
    {kSlotKeyboard, &OS_DisplayKeyboardDriver, "keyboard"},
    {kSlotSound, &OS_DisplaySoundDriver, "sound"},
    {kSlotTorvix, &DRV_TorvixDriver, "TORVIX"},
    {kSlotNetLink, &DRV_NetLinkDriver, "NetLink"},
};

const DrvSelection kSelections[] = {
    {2, "RS232", &DRV_Rs232Driver},    {2, "SCSI", &DRV_ScsiDriver},
    {2, "FOI", &DRV_FoiDriver},        {2, "NET", &DRV_NetDriver},
    {8, "NETASSIST", &DRV_NetAssistDriver}, {8, "NETLINK", &DRV_NetLinkDriver},
};

bool AwaitRemote() { return REM_AwaitRemote(kRemoteStartWaitUs); }

std::uint32_t LinkCounter(int index) {
  return index >= 0 && index < kLinkCounters ? LINK_Counters()[static_cast<std::size_t>(index)] : 0;
}

// The forwarding of a remote front-end: an empty reply without a remote
// transport.
void Forward(int slot, DrvRecord request, DrvRecord reply) {
  DrvReplyEmpty(reply);
  OS_ForwardHook(slot, request, reply);
}

}  // namespace

static_assert(kLinkCounters == kLinkCounterCount);

void DRV_RegisterDrivers() {
  OS_SetConfigNameHook(&CFG_ConfigFileName);
  DRV_RegisterDefaultSlots(kDefaults);
  DRV_RegisterSelections(kSelections);
  DrvChannelServices channels;
  channels.start = &REM_StartChannel;
  channels.beforeDispatch = &REM_BeforeDispatch;
  channels.afterDispatch = &REM_AfterDispatch;
  channels.awaitRemote = &AwaitRemote;
  channels.poll = &REM_PollChannels;
  channels.screenReplyPending = &HOST_ScreenReplyPending;
  DRV_RegisterChannelServices(channels);
  DrvDirectServices direct;
  direct.fileSetDirectData = &DRV_FileSetDirectData;
  direct.fileRead = &DRV_FileReadDirect;
  direct.fileWrite = &DRV_FileWriteDirect;
  direct.fileSeek = &DRV_FileSeekDirect;
  direct.torvixControllerKind = &DRV_TorvixControllerKind;
  direct.torvixCoreNumber = &DRV_TorvixCoreNumber;
  direct.linkCounter = &LinkCounter;
  DRV_RegisterDirectServices(direct);
}

// ---- Program entry ---------------------------------------------------------------

void SYS_Main(int argc, char** argv) {
  CFG_TakeProgramArguments(argc, argv);  // the configuration reader keeps the "-c" name
  CFG_ReadConfigFile();
  OS_DisplayInit();
  DRV_StartAll();
  SYS_RunMain();
}

// ---- Drivers of a remote front-end -------------------------------------------------

void DRV_RemoteHostDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  int n = DrvRequestLength(request);
  if (n < 1) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t op = request[2];
  switch (op) {
    case 0:
    case 1:
    case 2:
    case 255:
      DRV_HostDriver(request, reply, state);
      return;
    case 3: {
      Forward(kSlotHost, request, reply);
      // The display, mouse, keyboard and sound stay local.
      if (DrvReplyLength(reply) >= 74)
        for (int i = 0; i < 4; ++i) DrvReplyData(reply)[70 + i] = DRV_SlotCapability(kSlotScreen + i);
      return;
    }
    case 4:
    case 9:
      HOST_SetRemoteExitFlag();
      Forward(kSlotHost, request, reply);
      return;
    case 5: {
      std::uint8_t mode = n >= 2 ? request[3] : 0;
      if (mode != 0) {
        const char* command = DrvRequestText(request, 4);
        if (command && command[0] == '!') {
          // "!command" runs here: drop the "!" and shorten the record.
          std::size_t len = std::strlen(command);
          std::memmove(request.data() + 4, request.data() + 5, len);
          StoreU16LE(request.data(), static_cast<std::uint16_t>(n - 1));
          DRV_HostDriver(request, reply, state);
          return;
        }
        Forward(kSlotHost, request, reply);
        return;
      }
      if (HOST_CaptureOpen()) {
        DRV_HostDriver(request, reply, state);
      } else {
        Forward(kSlotHost, request, reply);
      }
      return;
    }
    case 32:
    case 33: {
      std::uint32_t second = OS_GetTimeMs() / 1000;
      if (second != g_drv.remoteSecond) {
        g_drv.remoteSecond = second;
        std::array<std::uint8_t, 6> poll{};
        StoreU16LE(poll.data(), 3);  // driver form of: length 4, slot 0, op 32, 0, 0
        poll[2] = 32;
        std::array<std::uint8_t, 64> ignored{};
        Forward(kSlotHost, poll, ignored);
      }
      DRV_HostDriver(request, reply, state);
      return;
    }
    default:
      Forward(kSlotHost, request, reply);
      return;
  }
}

void DRV_RemoteFileDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  int n = DrvRequestLength(request);
  if (n < 1) {
    DrvReplyEmpty(reply);
    return;
  }
  if (request[2] <= kDrvOpConfig) {
    DRV_FileSystemDriver(request, reply, state);
    return;
  }
  Forward(kSlotFile, request, reply);
}
