#include "window/winhost.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/host/bytes.h"
#include "core/dev.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/host/drvslot.h"
#include "core/host/os.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

struct HostChannelState {
  int icSlot = -1;  // -1: not looked up yet, 0: none
  int dlSlot = -1;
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

// The reply of the last host request: its data and byte count (clamped to
// the record).
std::pair<const std::uint8_t*, std::size_t> LastReply() {
  DrvRecord reply = HOST_GetReplyRecord();
  std::size_t n = reply.size() >= 2 ? std::min<std::size_t>(LoadU16LE(reply.data()), reply.size() - 2) : 0;
  return {reply.data() + 2, n};
}

// The first slot from 4 on whose letter in the host's driver list is c.
int FindChannelSlot(char c) {
  const char* list = SYS_DriverListText();
  std::size_t n = std::strlen(list);
  for (std::size_t slot = 4; slot < n && slot < kDrvSlots; ++slot)
    if (list[slot] == c) return static_cast<int>(slot);
  return 0;
}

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
  g_hc.icSlot = FindChannelSlot('3');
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

// ---- InterCom peers -----------------------------------------------------------------------

int IC_ParsePeer(const char* text, IntercomPeer& peer) {
  peer.text = text ? text : "";
  peer.handle = 0;
  peer.port = 0;
  peer.flags = 0;
  const std::string& t = peer.text;
  std::size_t colon = t.find(':');
  if (colon == std::string::npos || colon + 1 >= t.size() || t[colon + 1] < '0' || t[colon + 1] > '9') {
    peer.handle = kIntercomNoPeer;
    return -1;
  }
  std::size_t i = colon + 1;
  std::uint32_t port = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    port = port * 10 + static_cast<std::uint32_t>(t[i] - '0');
    if (port > 65535) {
      // Not a port: the peer cannot be addressed.
      peer.handle = kIntercomNoPeer;
      return -1;
    }
    ++i;
  }
  std::uint32_t flags = 0;
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && (t[i] == '0' || t[i] == '1'); ++i) flags = (flags << 1) | static_cast<std::uint32_t>(t[i] - '0');
    if (i < t.size() && t[i] != ' ' && t[i] != '\t') return -1;
  } else if (i < t.size() && t[i] != ' ' && t[i] != '\t') {
    return -1;
  }
  int slot = IC_FindSlot();
  if (slot == 0) return -1;
  HostRequest r(static_cast<std::uint8_t>(slot), 9);
  for (std::size_t k = 0; k < colon; ++k) r.Put(static_cast<std::uint8_t>(t[k]));
  r.Put(0);
  r.Finish();
  HOST_SendBuiltRequest(&IgnoreReply);
  auto [data, n] = LastReply();
  if (n >= 4) peer.handle = LoadU32LE(data);
  peer.port = static_cast<std::uint16_t>(port);
  peer.flags = static_cast<std::uint8_t>(flags);
  return n == 4 ? 0 : -1;
}

// ---- Download channel -----------------------------------------------------------------------

int DL_FindSlot() {
  if (g_hc.dlSlot < 0) g_hc.dlSlot = FindChannelSlot('5');
  return g_hc.dlSlot;
}

int DL_CheckAvailable() {
  int slot = DL_FindSlot();
  if (slot == 0) return -1;
  HostRequest r(static_cast<std::uint8_t>(slot), 5);
  r.Put(0);  // the two reserved bytes go as zeros
  r.Put(0);
  r.Finish();
  HOST_SendBuiltRequest(&IgnoreReply);
  return LastReply().second == 0 ? 0 : -2;
}

int DL_LoadFile(const char* name, std::uint32_t* handle, std::uint16_t* value) {
  int slot = DL_FindSlot();
  if (slot == 0) return -1;
  HostRequest r(static_cast<std::uint8_t>(slot), 9);
  std::size_t length = name ? std::strlen(name) : 0;
  // The name and its zero must fit the request.
  if (length + 1 > r.Room()) return -2;
  r.PutBytes(reinterpret_cast<const std::uint8_t*>(name), length);
  r.Put(0);
  r.Finish();
  HOST_SendBuiltRequest(&IgnoreReply);
  auto [data, n] = LastReply();
  if (n != 6) return -2;
  if (handle) *handle = LoadU32LE(data);
  if (value) *value = LoadU16LE(data + 4);
  return 0;
}

const char* DL_ErrorKey(int result) {
  if (result == -1) return "#emu_hipernotav";
  if (result == -2) return "#emu_hipernnf";
  return nullptr;
}

void DL_SendData(const std::uint8_t* data, std::size_t length, std::uint32_t target, DlReplyFn reply) {
  int slot = DL_FindSlot();
  if (slot == 0) return;
  HostRequest r(static_cast<std::uint8_t>(slot), 4);
  r.Put32(target);
  if (data) r.PutBytes(data, length);
  r.Finish();
  HOST_SendBuiltRequest(&IgnoreReply);
  auto [replyData, n] = LastReply();
  // A channel that left the reply empty has not answered.
  if (reply && n > 0) reply(replyData, n);
}

// ---- Host values -------------------------------------------------------------------------------

std::uint32_t HOST_GetProcessId() {
  HostRequest r(0, 0x13);
  r.Finish();
  HOST_SendBuiltRequest(&IgnoreReply);
  auto [data, n] = LastReply();
  return n >= 4 ? LoadU32LE(data) : 0;
}

void HOST_GetOsVersion(std::uint8_t* buffer) {
  HostRequest r(0, 0x12);
  r.Finish();
  HOST_SendBuiltRequest(&IgnoreReply);
  auto [data, n] = LastReply();
  if (n >= 5)
    std::memcpy(buffer, data, 5);
  else
    std::memset(buffer, 0, 5);
}
