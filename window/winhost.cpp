#include "window/winhost.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "core/dev.h"
#include "core/state.h"
#include "core/sys.h"
#include "drivers/drv.h"
#include "drivers/os.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

struct HostChannelState {
  int icSlot = -1;  // -1: not looked up yet, 0: none
  std::uint16_t icPort = 0;
  const std::uint8_t* pluginData = nullptr;
  std::uint32_t pluginLength = 0;
  std::uint16_t icStatusLength = 0;
  std::uint32_t icStatus = 0;
};
HostChannelState g_hc;

void HostChannelReset() { g_hc = HostChannelState{}; }
KvnResetRegistration g_hostChannelReset(HostChannelReset);

// A request built in place in the host request buffer.  Put never writes past
// the buffer; Room tells how many more bytes fit.
class HostRequest {
 public:
  HostRequest(std::uint8_t slot, std::uint8_t op) : rec_(HOST_GetRequestRecord()) {
    rec_[2] = slot;
    rec_[3] = op;
    pos_ = 4;
  }
  std::size_t Room() const { return rec_.size() - pos_; }
  void Put(std::uint8_t b) {
    if (pos_ < rec_.size()) rec_[pos_++] = b;
  }
  void Put16(std::uint16_t v) {
    Put(static_cast<std::uint8_t>(v));
    Put(static_cast<std::uint8_t>(v >> 8));
  }
  void Put32(std::uint32_t v) {
    Put16(static_cast<std::uint16_t>(v));
    Put16(static_cast<std::uint16_t>(v >> 16));
  }
  void PutBytes(const std::uint8_t* data, std::size_t n) {
    n = std::min(n, Room());
    if (n) std::memcpy(rec_.data() + pos_, data, n);
    pos_ += n;
  }
  void Finish() { StoreU16LE(rec_.data(), static_cast<std::uint16_t>(pos_ - 2)); }

 private:
  DrvRecord rec_;
  std::size_t pos_ = 0;
};

int KeepIntercomStatus(DrvRecord reply) {
  std::size_t n = reply.size() >= 2 ? std::min<std::size_t>(LoadU16LE(reply.data()), reply.size() - 2) : 0;
  g_hc.icStatusLength = static_cast<std::uint16_t>(n);
  g_hc.icStatus = n >= 4 ? LoadU32LE(reply.data() + 2) : 0;
  return 0;
}

int IgnoreReply(DrvRecord) { return 0; }

}  // namespace

void HOST_SendRemoteReply(int channel, std::uint16_t value, const std::uint8_t* data, std::size_t length) {
  if (channel < 0 || channel >= kRemoteChannels) return;
  SYS_ClearPendingReply(channel);
  HostRequest r(0, channel == 0 ? kHostOpRemoteReply : kHostOpRemoteReplyN);
  if (channel != 0) r.Put(static_cast<std::uint8_t>(channel));
  r.Put16(value);
  if (data) r.PutBytes(data, length);
  r.Finish();
  SCR_SendBuilt(&SCR_QueueHostReply);
}

void HOST_SendRemoteStatus(int channel, std::uint16_t value) {
  HOST_SendRemoteReply(channel, static_cast<std::uint16_t>((value & 0xFF00) | 0xFE), nullptr, 0);
}

void HOST_SetPluginData(const std::uint8_t* data, std::uint32_t length) {
  g_hc.pluginData = data;
  g_hc.pluginLength = length;
}

void HOST_SendPluginMessage(int kind, int value) {
  HostRequest r(0, kHostOpPluginMessage);
  r.Put(static_cast<std::uint8_t>(kind));
  r.Put(static_cast<std::uint8_t>(value));
  // The length field tells what follows; data that would not fit the
  // request is cut, and the field says so.
  std::uint32_t length = g_hc.pluginLength;
  if (g_hc.pluginData) length = static_cast<std::uint32_t>(std::min<std::size_t>(length, r.Room() - 4));
  r.Put32(length);
  if (g_hc.pluginData) r.PutBytes(g_hc.pluginData, length);
  r.Finish();
  SCR_SendBuilt(&SCR_QueueHostReply);
}

int IC_FindSlot() {
  if (g_hc.icSlot >= 0) return g_hc.icSlot;
  g_hc.icSlot = 0;
  const char* list = SYS_DriverListText();
  std::size_t n = std::strlen(list);
  for (std::size_t slot = 4; slot < n && slot < kDrvSlots; ++slot) {
    if (list[slot] == '3') {
      g_hc.icSlot = static_cast<int>(slot);
      break;
    }
  }
  if (g_hc.icSlot == 0) return 0;
  const std::uint8_t request[] = {3, 0, static_cast<std::uint8_t>(g_hc.icSlot), 3, 0};
  HOST_SendRequest(request);
  std::uint8_t caps[2 + 128];
  StoreU16LE(caps, 128);
  HOST_GetReply(caps);
  std::size_t len = std::min<std::size_t>(LoadU16LE(caps), 128);
  g_hc.icPort = len >= 70 ? LoadU16LE(caps + 2 + 68) : 0;
  return g_hc.icSlot;
}

std::uint16_t IC_OwnPort() { return g_hc.icPort; }

void IC_SendReply(const std::uint8_t* data, std::size_t length, const IntercomPeer& peer) {
  if (peer.handle == kIntercomNoPeer) return;
  int slot = IC_FindSlot();
  if (slot == 0) return;
  HostRequest r(static_cast<std::uint8_t>(slot), 10);
  r.Put32(peer.handle);
  r.Put16(peer.port);
  r.Put(peer.flags);
  r.Put(static_cast<std::uint8_t>(SYS_DeviceInstanceNumber()));
  if (data) r.PutBytes(data, length);
  r.Finish();
  HOST_SendBuiltRequest(&KeepIntercomStatus);
}

std::uint16_t IC_LastStatusLength() { return g_hc.icStatusLength; }
std::uint32_t IC_LastStatus() { return g_hc.icStatus; }

void HOST_SetStartState(std::uint32_t state) {
  HostRequest r(0, kHostOpStartState);
  r.Put32(state);
  r.Finish();
  HOST_SendBuiltRequest(&IgnoreReply);
}

int SYS_DeviceInstanceNumber() { return DEV_InterComIndex(DEV_Current()); }
