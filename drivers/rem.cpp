// Remote-control, assistant and inter-instance channels.
//
// Minimal until the UDP channels exist: a channel is marked started and
// never connects, so the services around each driver call find nothing to
// mirror or merge, and no channel ever has input.
#include "drivers/rem.h"

#include <array>

#include "core/state.h"

namespace {

struct Channel {
  int mode = 0;
  int retries = 20;
  bool connected = false;
};

struct RemState {
  std::array<Channel, kRemChannels> channels{};
  bool merging = false;
};

RemState g;

void Reset() { g = RemState{}; }
KvnResetRegistration g_reset(&Reset);

bool Valid(int channel) { return channel >= 0 && channel < kRemChannels; }

}  // namespace

void REM_StartChannel(int channel) {
  if (!Valid(channel)) return;
  Channel& c = g.channels[channel];
  if (channel < kChannelRemote) {
    c.mode = 2;
    if (channel > 0) g.merging = true;
  } else if (channel == kChannelAssist) {
    c.mode = 1;
  } else if (channel == kChannelInterCom) {
    c.mode = 3;
  } else if (channel == kChannelGdb) {
    c.mode = 4;
  }
  c.retries = 20;
  c.connected = false;
}

void REM_BeforeDispatch(int, DrvRecord) {}
int REM_AfterDispatch(int, DrvRecord, std::uint32_t) { return 0; }
int REM_PollChannels() { return 0; }
void REM_SendNotify(int, std::uint8_t, std::uint32_t, const std::uint8_t*) {}

int REM_ChannelMode(int channel) { return Valid(channel) ? g.channels[channel].mode : 0; }
bool REM_ClientMerging() { return g.merging; }

// The driver of an RCL section before its value names the channel driver.
void DRV_EmptyRclDriver(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }

// Minimal until the UDP channels exist: accepts its settings and starts
// without a socket.
void DRV_NetAssistDriver(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }
