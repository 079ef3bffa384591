// Driver slots and dispatch: the slot table, start-up and shutdown of the
// drivers, the capability query and poll chain, the dispatcher with its
// channel servicing, status and fatal messages, and the forwarding driver of
// a remote front-end.
#include "core/host/drvslot.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/state.h"
#include "core/host/os.h"
#include "core/host/platform.h"

namespace {

struct Slot {
  DriverEntry entry = nullptr;
  std::string name;  // empty: none
  bool named = false;
  std::uint32_t state = 0;
};

struct DrvState {
  std::array<Slot, kDrvSlots> slots;
  // One more than the slots: the byte after the last started slot ends the
  // capability string.
  std::array<std::uint8_t, kDrvSlots + 1> capability{};
  int started = 0;
  int current = 0;
  std::array<DriverEntry, kDrvSlots + 1> pollChain{};
  int pollLength = 0;
  int rclCount = 0;
  std::array<int, 4> channelSlot{};  // REMOTE, ASSIST, InterCom, GDB (channels 8..11)
  bool screenOff = false;
  bool dispatchActivity = false;
  bool linkError = false;
  std::uint32_t scratchState = 0;  // answers a state request for no slot
};

DrvState g;

// What the driver layer registered; kept through resets.
struct DriverLayer {
  std::span<const DrvDefaultSlot> defaults;
  std::vector<std::span<const DrvSelection>> selections;
  DrvChannelServices channels;
  DrvDirectServices direct;
};

DriverLayer& Layer() {
  static DriverLayer layer;  // registered before or during static initialisation of others
  return layer;
}

bool ValidSlot(int slot) { return slot >= 0 && slot < kDrvSlots; }

void ApplyDefaults() {
  for (const DrvDefaultSlot& row : Layer().defaults) {
    if (!ValidSlot(row.slot)) continue;
    Slot& s = g.slots[static_cast<std::size_t>(row.slot)];
    s.entry = row.entry;
    s.name = row.name ? row.name : "";
    s.named = row.name != nullptr;
  }
}

void Reset() {
  g = DrvState{};
  ApplyDefaults();
}

KvnResetRegistration g_reset(&Reset);

void BeforeDispatch(int channel, DrvRecord request) {
  if (Layer().channels.beforeDispatch) Layer().channels.beforeDispatch(channel, request);
}
int AfterDispatch(int channel, DrvRecord reply, std::uint32_t timeoutUs) {
  return Layer().channels.afterDispatch ? Layer().channels.afterDispatch(channel, reply, timeoutUs) : 0;
}
void StartChannel(int channel) {
  if (Layer().channels.start) Layer().channels.start(channel);
}

// Sends one common operation (no arguments) to a slot.  The request and the
// reply are separate records here, so no driver ever reads a request that
// its own reply has overwritten.
void SendCommon(int slot, std::uint8_t op, DrvRecord reply, std::uint8_t extra = 0) {
  std::array<std::uint8_t, 4> request{};
  StoreU16LE(request.data(), 1);
  request[2] = op;
  request[3] = extra;  // the stop reason, not counted by the length
  DrvReplyEmpty(reply);
  g.current = slot;
  g.slots[slot].entry(request, reply, g.slots[slot].state);
}

// The reply data as a text: at most the reply length, up to a zero byte.
std::string ReplyText(DrvRecord reply, std::size_t skip) {
  std::size_t n = DrvReplyLength(reply);
  if (n <= skip) return {};
  const char* p = reinterpret_cast<const char*>(DrvReplyData(reply)) + skip;
  return std::string(p, strnlen(p, n - skip));
}

void ServiceBefore(DrvRecord request) {
  for (int ch = 0; ch < g.rclCount; ++ch) BeforeDispatch(ch, request);
  for (int ch : {kChannelAssist, kChannelInterCom, kChannelGdb})
    if (DRV_ChannelSlot(ch) != 0) BeforeDispatch(ch, request);
}

// Sends a fixed-size text record to the screen driver: operation op, then
// the text in a zero-padded field of fieldSize bytes (the text is cut to
// leave room for its terminating zero).
template <std::size_t FieldSize>
void SendScreenText(std::uint8_t op, const char* text) {
  if (!g.slots[kSlotScreen].entry) return;
  std::array<std::uint8_t, 3 + FieldSize> request{};
  StoreU16LE(request.data(), static_cast<std::uint16_t>(1 + FieldSize));
  request[2] = op;
  std::size_t n = strnlen(text, FieldSize - 1);
  std::memcpy(request.data() + 3, text, n);
  std::array<std::uint8_t, 64> reply{};
  DRV_CallSlot(kSlotScreen, request, reply);
}

// Forwards a driver-form request to the remote front-end.  Without a remote
// transport the caller gets an empty reply.
void Forward(int slot, DrvRecord request, DrvRecord reply) {
  DrvReplyEmpty(reply);
  OS_ForwardHook(slot, request, reply);
}

}  // namespace

// ---- Record helpers ------------------------------------------------------------

int DrvRequestLength(DrvRecord request) {
  if (request.size() < 3) return -1;
  std::size_t n = LoadU16LE(request.data());
  if (n < 1 || n + 2 > request.size()) return -1;
  return static_cast<int>(n);
}

const char* DrvRequestText(DrvRecord request, std::size_t at) {
  int n = DrvRequestLength(request);
  if (n < 0) return nullptr;
  std::size_t end = static_cast<std::size_t>(n) + 2;
  if (at >= end) return nullptr;
  const void* zero = std::memchr(request.data() + at, 0, end - at);
  return zero ? reinterpret_cast<const char*>(request.data() + at) : nullptr;
}

bool DrvReplySet(DrvRecord reply, std::size_t n) {
  if (reply.size() < 2 || n > 0xFFFF || n > reply.size() - 2) return false;
  StoreU16LE(reply.data(), static_cast<std::uint16_t>(n));
  return true;
}

void DrvReplyEmpty(DrvRecord reply) {
  if (reply.size() >= 2) StoreU16LE(reply.data(), 0);
}

std::size_t DrvReplyLength(DrvRecord reply) {
  if (reply.size() < 2) return 0;
  return std::min<std::size_t>(LoadU16LE(reply.data()), reply.size() - 2);
}

// ---- Dispatch ----------------------------------------------------------------------

int DRV_Dispatch(DrvRecord request, DrvRecord reply) {
  g.dispatchActivity = false;
  // A record too short for its slot and operation bytes, or whose length
  // claims more than it holds, never reaches a driver.
  if (request.size() < 4) {
    DrvReplyEmpty(reply);
    return 0;
  }
  std::size_t length = LoadU16LE(request.data());
  int slot = request[2];
  if (length < 2 || length + 2 > request.size() || !ValidSlot(slot) || !g.slots[slot].entry) {
    DrvReplyEmpty(reply);
    return 0;
  }
  ServiceBefore(request);
  g.current = slot;
  // Driver form in place: L-1 over the high length byte and the slot byte.
  StoreU16LE(request.data() + 1, static_cast<std::uint16_t>(length - 1));
  g.slots[slot].entry(request.subspan(1), reply, g.slots[slot].state);
  return DRV_ServiceChannels(reply, 0, true);
}

int DRV_PollChannels() { return Layer().channels.poll ? Layer().channels.poll() : 0; }

int DRV_ServiceChannels(DrvRecord reply, std::uint32_t timeoutUs, bool includeGdb) {
  int result = 0;
  for (int ch = 0; ch < g.rclCount; ++ch) result = AfterDispatch(ch, reply, timeoutUs);
  for (int ch : {kChannelAssist, kChannelInterCom, kChannelGdb}) {
    if (ch == kChannelGdb && !includeGdb) continue;
    if (DRV_ChannelSlot(ch) != 0) result = AfterDispatch(ch, reply, timeoutUs);
  }
  return result;
}

void DRV_CallSlot(int slot, DrvRecord request, DrvRecord reply) {
  if (!ValidSlot(slot) || !g.slots[slot].entry) {
    DrvReplyEmpty(reply);
    return;
  }
  g.current = slot;
  g.slots[slot].entry(request, reply, g.slots[slot].state);
}

void DRV_CallRemoteSlot(DrvRecord request, DrvRecord reply) {
  int slot = DRV_ChannelSlot(kChannelRemote);
  if (slot == 0 || !g.slots[slot].entry) {
    DrvReplyEmpty(reply);
    return;
  }
  g.slots[slot].entry(request, reply, g.slots[slot].state);
}

// ---- Start-up and shutdown ------------------------------------------------------------

void DRV_StartAll() {
  g.pollLength = 0;
  g.started = 0;
  std::array<std::uint8_t, 1024> reply{};
  while (g.started < kDrvSlots && g.slots[g.started].entry) {
    int slot = g.started;
    if (slot == kSlotHost) DRV_ShowStatus("Starting up host...");
    if (slot == kSlotTransport) DRV_ShowStatus("Starting up link...");
    SendCommon(slot, kDrvOpStart, reply);
    if (DrvReplyLength(reply) != 0) {
      const Slot& s = g.slots[slot];
      std::string message = "FATAL ERROR from ";
      message += s.named ? s.name : std::string("device");
      message += "-driver: ";
      message += ReplyText(reply, 0);
      DRV_ShutdownAll(0);
      OS_ConfigError(message.c_str());
      OS_Exit(2);
    }
    ++g.started;
  }
  g.capability[g.started] = 0;

  for (int ch = 0; ch < g.rclCount; ++ch) StartChannel(ch);
  if (DRV_ChannelSlot(kChannelRemote) != 0) {
    OS_StartupHook();
    // The front-end has a moment to connect; without it the program says so
    // once and goes on (the forwarded requests get no answer), and with no
    // display, where nobody could go on with it, it ends.
    if (!Layer().channels.awaitRemote || !Layer().channels.awaitRemote()) {
      if (g.screenOff) DRV_FatalExit("no REMOTE connection");
      OS_ConsolePrint("no REMOTE connection");
    }
  }
  for (int ch : {kChannelAssist, kChannelInterCom, kChannelGdb})
    if (DRV_ChannelSlot(ch) != 0) StartChannel(ch);

  DRV_QueryCapabilities();
}

void DRV_ShutdownAll(std::uint8_t reason) {
  if (g.started <= 0) return;
  std::array<std::uint8_t, 256> reply{};
  for (int i = g.started - 1; i >= 0; --i) {
    g.started = i;
    if (g.slots[i].entry) SendCommon(i, kDrvOpStop, reply, reason);
    // A driver whose stop ended in a nested shutdown has had the rest stopped.
    if (g.started < 0) return;
  }
  g.started = -1;
}

void DRV_QueryCapabilities() {
  g.pollLength = 0;
  std::array<std::uint8_t, 1024> reply{};
  for (int slot = 0; slot < kDrvSlots && g.slots[slot].entry; ++slot) {
    SendCommon(slot, kDrvOpCapability, reply);
    if (DrvReplyLength(reply) == 0) {
      g.capability[slot] = 0xFF;
      continue;
    }
    std::uint8_t cap = DrvReplyData(reply)[0];
    g.capability[slot] = cap;
    if (cap == '1' || cap == '!') g.pollChain[g.pollLength++] = g.slots[slot].entry;
  }
  g.pollChain[g.pollLength] = nullptr;
}

int DRV_PollChain() {
  if (Layer().channels.screenReplyPending && Layer().channels.screenReplyPending()) return 1;
  std::array<std::uint8_t, 3> request{};
  std::array<std::uint8_t, 1024> reply{};
  std::uint32_t noState = 0;
  for (int i = 0; i < g.pollLength; ++i) {
    StoreU16LE(request.data(), 1);
    request[2] = kDrvOpPoll;
    DrvReplyEmpty(reply);
    g.pollChain[i](request, reply, noState);
    if (DrvReplyLength(reply) != 0) return 1;
  }
  return 0;
}

void DRV_SelectByName(const char* name, int slot) {
  if (slot == kSlotKeyboard || !ValidSlot(slot)) return;
  int slotClass = slot < 8 ? slot : 8;
  for (std::span<const DrvSelection> rows : Layer().selections) {
    for (const DrvSelection& row : rows) {
      if (row.slotClass == slotClass && std::strcmp(row.name, name) == 0) {
        g.slots[slot].entry = row.entry;
        return;
      }
    }
  }
  DRV_ShutdownAll(0);
  std::string message = "FATAL ERROR selecting device-driver ";
  message += name;
  OS_ConfigError(message.c_str());
  OS_Exit(2);
}

// ---- Status and fatal messages -----------------------------------------------------------

void DRV_ShowStatus(const char* text) {
  if (!text) text = "";
  if (g.screenOff) {
    // No display: a headless run shows its status texts on the console.
    if (text[0] != '\0') OS_ConsoleProgress(text);
    return;
  }
  // 120-byte record: 3 header bytes and a 117-byte text field.
  SendScreenText<117>(254, text);
}

void DRV_ShowFatal(const char* text) {
  if (!text) text = "";
  if (g.started <= 4 || g.screenOff) {
    OS_ConsolePrint(text);
    return;
  }
  SendScreenText<253>(255, text);
}

void DRV_ShowMessage(const char* text) {
  // Without a display nobody sees the message line: its texts go to the
  // console, so that a headless run is never silent.
  if (g.screenOff && text) OS_ConsoleMessage(text);
}

void DRV_FatalExit(const char* text) {
  DRV_ShutdownAll(0);
  DRV_ShowFatal(text);
  OS_Exit(2);
}

void DRV_LinkError(const char* text) {
  if (text == nullptr || text[0] == '\0') {
    DRV_ShowStatus("");
    return;
  }
  g.linkError = true;
  std::string message = "LINK ERROR: ";
  message += text;
  DRV_ShowFatal(message.c_str());
  // Ask the keyboard driver whether the user chose to terminate.
  std::array<std::uint8_t, 4> request{};
  StoreU16LE(request.data(), 2);
  request[2] = 255;
  std::array<std::uint8_t, 256> reply{};
  DRV_CallSlot(kSlotKeyboard, request, reply);
  if ((LoadU16LE(reply.data()) & 0xFF) != 0) {
    DRV_ShutdownAll(0);
    DRV_ShowStatus("terminated by user");
    OS_Exit(1);
  }
}

// ---- Drivers of this layer -----------------------------------------------------------------

void DRV_NullDriver(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }

void DRV_RemoteForward(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  int n = DrvRequestLength(request);
  if (n < 1) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t op = request[2];
  if (op <= kDrvOpConfig) {
    DrvReplyEmpty(reply);
    return;
  }
  Forward(g.current, request, reply);
}

// ---- Slot table and state ---------------------------------------------------------------------

void DRV_SetSlot(int slot, DriverEntry entry, const char* name) {
  if (!ValidSlot(slot)) return;
  g.slots[slot].entry = entry;
  g.slots[slot].named = name != nullptr;
  g.slots[slot].name = name ? name : "";
}

void DRV_SetSlotEntry(int slot, DriverEntry entry) {
  if (ValidSlot(slot)) g.slots[slot].entry = entry;
}

DriverEntry DRV_SlotEntry(int slot) { return ValidSlot(slot) ? g.slots[slot].entry : nullptr; }

const char* DRV_SlotName(int slot) {
  if (!ValidSlot(slot) || !g.slots[slot].named) return nullptr;
  return g.slots[slot].name.c_str();
}

std::uint32_t& DRV_SlotState(int slot) {
  if (!ValidSlot(slot)) {
    g.scratchState = 0;
    return g.scratchState;
  }
  return g.slots[slot].state;
}

std::uint8_t DRV_SlotCapability(int slot) {
  return slot >= 0 && slot <= kDrvSlots ? g.capability[slot] : 0;
}

int DRV_FirstFreeSlot() {
  for (int slot = 8; slot < kDrvSlots; ++slot)
    if (!g.slots[slot].entry) return slot;
  return -1;
}

int DRV_StartedCount() { return g.started; }
int DRV_CurrentSlot() { return g.current; }
void DRV_SetCurrentSlot(int slot) { g.current = slot; }
int DRV_PollChainLength() { return g.pollLength; }
DriverEntry DRV_PollChainEntry(int index) {
  return index >= 0 && index < g.pollLength ? g.pollChain[index] : nullptr;
}

bool DRV_ScreenOff() { return g.screenOff; }
void DRV_SetScreenOff(bool off) { g.screenOff = off; }
bool DRV_DispatchActivity() { return g.dispatchActivity; }
void DRV_SetDispatchActivity(bool on) { g.dispatchActivity = on; }
bool DRV_LinkErrorFlag() { return g.linkError; }
void DRV_SetLinkErrorFlag(bool on) { g.linkError = on; }

int DRV_RclChannelCount() { return g.rclCount; }

int DRV_AddRclChannel() {
  if (g.rclCount >= kMaxRclChannels) return -1;
  return g.rclCount++;
}

int DRV_ChannelSlot(int channel) {
  if (channel < kChannelRemote || channel > kChannelGdb) return 0;
  return g.channelSlot[channel - kChannelRemote];
}

void DRV_SetChannelSlot(int channel, int slot) {
  if (channel < kChannelRemote || channel > kChannelGdb) return;
  g.channelSlot[channel - kChannelRemote] = slot;
}

// ---- The driver layer's part -------------------------------------------------------------------

void DRV_RegisterDefaultSlots(std::span<const DrvDefaultSlot> rows) {
  Layer().defaults = rows;
  ApplyDefaults();
}

void DRV_RegisterSelections(std::span<const DrvSelection> rows) {
  std::vector<std::span<const DrvSelection>>& all = Layer().selections;
  const bool known = std::any_of(all.begin(), all.end(), [&](std::span<const DrvSelection> r) {
    return r.data() == rows.data() && r.size() == rows.size();
  });
  if (!known && !rows.empty()) all.push_back(rows);
}

void DRV_RegisterChannelServices(const DrvChannelServices& services) { Layer().channels = services; }

void DRV_RegisterDirectServices(const DrvDirectServices& services) { Layer().direct = services; }

const DrvDirectServices& DRV_Direct() { return Layer().direct; }
