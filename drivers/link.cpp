// The link message layer: packing of repeated words, the exchange through
// the connected transport, claim and release of a shared USB box, adapter
// requests and chunked blocks, the per-channel senders and the box-level
// requests.
#include "drivers/link.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "drivers/linkint.h"
#include "drivers/linkusb.h"
#include "core/host/os.h"
#include "core/host/platform.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"

namespace {

LinkState g_link;
LinkModuleAddresses g_addresses;

void Reset() {
  g_link = LinkState{};
  g_addresses = LinkModuleAddresses{};
}
KvnResetRegistration g_reset(&Reset);

constexpr std::uint32_t kRunGroup = 0x80000000u;
constexpr std::size_t kMaxGroupCount = 0x8000;  // literals of a run group, repeats of a run
constexpr std::size_t kExchangeRecordMin = kLinkPayload;  // every record has the full header

std::uint16_t WireAddress(std::int32_t moduleAddress) { return static_cast<std::uint16_t>(moduleAddress & 0xFFFF); }

// The packer's output: groups of a control word and literal words.
class Packer {
 public:
  explicit Packer(std::uint8_t* out) : out_(out) {}

  void Literal(std::uint32_t word) {
    if (literals_ == kMaxGroupCount) {
      CloseLiterals();
      Open();
    }
    StoreU32LE(out_ + 4 * at_++, word);
    ++literals_;
  }
  // Closes the open group as a run group (its last literal repeated).
  void CloseRun(std::size_t repeats) {
    StoreU32LE(out_ + 4 * control_, kRunGroup | static_cast<std::uint32_t>(literals_ - 1) |
                                        (static_cast<std::uint32_t>(repeats - 1) << 16));
    Open();
  }
  void CloseLiterals() { StoreU32LE(out_ + 4 * control_, static_cast<std::uint32_t>(literals_ - 1)); }
  void Open() {
    control_ = at_++;
    literals_ = 0;
  }
  std::size_t Finish(std::size_t repeats) {
    if (repeats > 0) {
      CloseRun(repeats);
      --at_;  // the group opened after it stays empty
    } else if (literals_ > 0) {
      CloseLiterals();
    } else {
      --at_;
    }
    return at_;
  }

 private:
  std::uint8_t* out_;
  std::size_t at_ = 0;
  std::size_t control_ = 0;
  std::size_t literals_ = 0;
};

// Walks a packed stream; calls literals(words, n) and repeat(word, n); false
// when the stream is malformed or a callback refuses.
template <typename Literals, typename Repeat>
bool WalkPacked(const std::uint8_t* packed, std::size_t bytes, Literals literals, Repeat repeat) {
  if (bytes % 4 != 0) return false;
  const std::size_t words = bytes / 4;
  std::size_t at = 0;
  while (at < words) {
    const std::uint32_t control = LoadU32LE(packed + 4 * at++);
    std::uint64_t count;
    std::uint64_t repeats = 0;
    if (control & kRunGroup) {
      count = (control & 0x7FFF) + 1;
      repeats = ((control >> 16) & 0x7FFF) + 1;
    } else {
      count = static_cast<std::uint64_t>(control) + 1;
    }
    if (count > words - at) return false;
    if (!literals(packed + 4 * at, static_cast<std::size_t>(count))) return false;
    at += static_cast<std::size_t>(count);
    if (repeats && !repeat(LoadU32LE(packed + 4 * (at - 1)), static_cast<std::size_t>(repeats))) return false;
  }
  return true;
}

void TraceSend(std::uint8_t command, std::size_t length, std::size_t packedLength, std::int32_t replyLimit) {
  if (!g_link.trace) return;
  std::fprintf(g_link.trace.get(), "send:: cmd: %02x, len: %d(%d), maxreturn: %d\n", command, static_cast<int>(length),
               static_cast<int>(packedLength), static_cast<int>(replyLimit));
  std::fflush(g_link.trace.get());
}

// The packed path of the exchange: the request packed into the layer's
// buffer, the packed reply unpacked over the record.
int PackedExchange(int channel, std::span<std::uint8_t> record, std::size_t length, std::int32_t replyLimit,
                   std::int32_t moduleAddress) {
  // A trailing partial word takes the bytes that follow it in the record.
  std::size_t words = (length + 3) / 4;
  words = std::min(words, record.size() / 4);
  std::uint8_t* local = g_link.packed.data();
  const std::size_t packedWords = words ? LINK_PackWords(record.data(), words, local) : 0;
  const std::size_t packedBytes = packedWords * 4;
  TraceSend(record.size() > kLinkCommandByte ? record[kLinkCommandByte] : 0, length, packedBytes, replyLimit);
  const std::size_t room = record.size();
  const LinkReplyCheck fits = [&](std::size_t n) {
    const long unpacked = LINK_UnpackedSize(local, n);
    return unpacked >= 0 && static_cast<std::size_t>(unpacked) <= room;
  };
  std::span<std::uint8_t> buffer(local, kLinkPackedBytes);
  int n = 0;
  switch (g_link.transport) {
    case LinkTransportKind::Usb:
      n = USB_Exchange(LinkMode::Packed, WireAddress(moduleAddress), static_cast<std::uint8_t>(channel), buffer,
                       packedBytes, replyLimit, fits);
      break;
    case LinkTransportKind::Citrix:
      n = LINK_CitrixExchange(LinkMode::Packed, WireAddress(moduleAddress), static_cast<std::uint8_t>(channel), buffer,
                              packedBytes, replyLimit, fits);
      break;
    case LinkTransportKind::Ethernet:
      n = ETH_Exchange(LinkMode::Packed, WireAddress(moduleAddress), static_cast<std::uint8_t>(channel), buffer,
                       packedBytes, fits);
      break;
    default:
      return 0;
  }
  const long unpacked = LINK_UnpackWords(local, static_cast<std::size_t>(n), record.data(), record.size());
  return unpacked < 0 ? 0 : static_cast<int>(unpacked);
}

}  // namespace

LinkState& LINK_State() { return g_link; }

void LINK_PutClaimSelection(std::span<std::uint8_t> request) {
  request[4] = static_cast<std::uint8_t>(g_link.useMask);
  request[5] = static_cast<std::uint8_t>(g_link.useMask >> 8);
  request[6] = static_cast<std::uint8_t>(g_link.useMask >> 16);
  request[7] = static_cast<std::uint8_t>((g_link.coreNumber & 7) | ((g_link.coreNumber & 0x18) << 2));
}
LinkModuleAddresses& LINK_ModuleAddresses() { return g_addresses; }

// ---- Packing -------------------------------------------------------------------------------------

std::size_t LINK_PackWords(const std::uint8_t* words, std::size_t count, std::uint8_t* out) {
  if (count == 0) return 0;
  Packer p(out);
  p.Open();
  // The first word is never a repeat.
  std::uint32_t previous = ~LoadU32LE(words);
  std::size_t repeats = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t w = LoadU32LE(words + 4 * i);
    if (w == previous) {
      if (repeats == kMaxGroupCount) {
        p.CloseRun(repeats);
        p.Literal(w);
        repeats = 0;
      } else {
        ++repeats;
      }
      continue;
    }
    if (repeats >= 2) {
      p.CloseRun(repeats);
    } else if (repeats == 1) {
      p.Literal(previous);  // one repeat stays literal
    }
    p.Literal(w);
    repeats = 0;
    previous = w;
  }
  return p.Finish(repeats);
}

long LINK_UnpackedSize(const std::uint8_t* packed, std::size_t bytes) {
  std::uint64_t total = 0;
  const bool ok = WalkPacked(
      packed, bytes,
      [&](const std::uint8_t*, std::size_t n) {
        total += 4 * static_cast<std::uint64_t>(n);
        return total <= 0x7FFFFFFF;
      },
      [&](std::uint32_t, std::size_t n) {
        total += 4 * static_cast<std::uint64_t>(n);
        return total <= 0x7FFFFFFF;
      });
  return ok ? static_cast<long>(total) : -1;
}

long LINK_UnpackWords(const std::uint8_t* packed, std::size_t bytes, std::uint8_t* out, std::size_t room) {
  if (LINK_UnpackedSize(packed, bytes) < 0) return -1;
  std::size_t at = 0;
  const bool ok = WalkPacked(
      packed, bytes,
      [&](const std::uint8_t* words, std::size_t n) {
        if (4 * n > room - at) return false;
        std::memcpy(out + at, words, 4 * n);
        at += 4 * n;
        return true;
      },
      [&](std::uint32_t word, std::size_t n) {
        if (4 * n > room - at) return false;
        std::uint8_t bytes4[4];
        StoreU32LE(bytes4, word);
        for (std::size_t i = 0; i < n; ++i, at += 4) std::memcpy(out + at, bytes4, 4);
        return true;
      });
  return ok ? static_cast<long>(at) : -1;
}

// ---- The registered Citrix transport ----------------------------------------------------------

namespace {
const LinkHostTransport* g_citrix = nullptr;
const LinkAdapterTransport* g_adapter = nullptr;
}  // namespace

void LINK_SetCitrixTransport(const LinkHostTransport* transport) { g_citrix = transport; }
const LinkHostTransport* LINK_CitrixTransport() { return g_citrix; }
void LINK_SetAdapterTransport(const LinkAdapterTransport* transport) { g_adapter = transport; }
const LinkAdapterTransport* LINK_AdapterTransport() { return g_adapter; }

LinkHostSettings LINK_HostSettings() {
  const LinkState& l = g_link;
  LinkHostSettings s;
  s.unitNumber = l.deviceNumber;
  s.node = l.node;
  s.unitMask = l.useMask == kLinkAllDevices ? 0 : l.useMask;
  s.coreNumber = l.coreNumber;
  s.lockTimeoutMs = static_cast<std::uint32_t>(l.claimRetries);
  s.instance = l.instance;
  s.portAddress = l.cardAddress;
  s.portNumber = l.parallelPort;
  s.connectionKind = l.connectionKind;
  s.deviceName = l.driverName;
  s.multiInstance = l.useMask != kLinkAllDevices || l.coreNumber != 0;
  s.noPipe = l.noPipe;
  return s;
}

void LINK_AddVersionTexts(std::span<const std::uint8_t> texts) {
  g_link.versionText.insert(g_link.versionText.end(), texts.begin(), texts.end());
  // The list ends with a whole text.
  if (!texts.empty() && texts.back() != 0) g_link.versionText.push_back(0);
}

void LINK_AddVersionText(const std::string& text) {
  g_link.versionText.insert(g_link.versionText.end(), text.begin(), text.end());
  g_link.versionText.push_back(0);
}

int LINK_CitrixExchange(LinkMode mode, std::uint16_t moduleAddress, std::uint8_t channel,
                        std::span<std::uint8_t> buffer, std::size_t length, std::int32_t replyLimit,
                        const LinkReplyCheck& check) {
  if (!g_citrix) return 0;
  const int n = g_citrix->exchange(mode, moduleAddress, channel, buffer, length, replyLimit);
  if (n <= 0 || static_cast<std::size_t>(n) > buffer.size() || !check(static_cast<std::size_t>(n))) return 0;
  return n;
}

// ---- The exchange ----------------------------------------------------------------------------------

int LINK_Transport(LinkMode mode, std::int32_t moduleAddress, int channel, std::span<std::uint8_t> buffer,
                   std::size_t length, std::int32_t replyLimit) {
  if (!g_link.networkSelected) {
    // Without a host connection the parallel-port adapter, where there is one.
    if (!g_adapter) return kLinkNoTransport;
    return g_adapter->transfer(moduleAddress, channel, buffer, std::min(length, buffer.size()));
  }
  length = std::min(length, buffer.size());
  const std::size_t room = buffer.size();
  const LinkReplyCheck fits = [room](std::size_t n) { return n <= room; };
  switch (g_link.transport) {
    case LinkTransportKind::Citrix:
      return LINK_CitrixExchange(mode, WireAddress(moduleAddress), static_cast<std::uint8_t>(channel), buffer, length,
                                 replyLimit, fits);
    case LinkTransportKind::Usb:
      return USB_Exchange(mode, WireAddress(moduleAddress), static_cast<std::uint8_t>(channel), buffer, length,
                          replyLimit, fits);
    case LinkTransportKind::Ethernet:
      return ETH_Exchange(mode, WireAddress(moduleAddress), static_cast<std::uint8_t>(channel), buffer, length, fits);
    default:
      return 0;
  }
}

int LINK_Exchange(int channel, std::span<std::uint8_t> record, std::uint32_t lengthWord, std::int32_t moduleAddress) {
  g_link.lastChannel = channel;
  const std::size_t length = std::min<std::size_t>(lengthWord & 0xFFFF, record.size());
  const std::int32_t replyLimit = static_cast<std::int32_t>(lengthWord) >> 16;
  if (record.size() < kExchangeRecordMin) return 0;  // not a link record
  if (LINK_ClaimDevice()) {
    record[kLinkStatusByte] = kLinkStatusLinkFailure;
    return kLinkClaimFailed;
  }
  int result;
  // A request longer than the packing buffer takes goes out as it stands.
  const bool packable = (length + 3) / 4 + 1 <= kLinkPackedBytes / 4;
  if (g_link.networkSelected && g_link.packing != 0 && packable) {
    result = PackedExchange(channel, record, length, replyLimit, moduleAddress);
  } else {
    result = LINK_Transport(LinkMode::Plain, moduleAddress, channel, record, length, replyLimit);
  }
  if (record[kLinkStatusByte] != 0 && !(record[kLinkFlagsByte] & kLinkKeepClaimed)) {
    if (LINK_ReleaseDevice()) {
      record[kLinkStatusByte] = kLinkStatusLinkFailure;
      return kLinkClaimFailed;
    }
  }
  return result;
}

namespace {

// The shared lock of the Citrix channel or of the adapter, where the
// transport has one.
struct SharedLock {
  bool (*take)(std::uint32_t timeoutMs) = nullptr;
  void (*release)() = nullptr;
};
SharedLock TransportLock() {
  if (!g_link.networkSelected) return g_adapter ? SharedLock{g_adapter->takeShared, g_adapter->releaseShared} : SharedLock{};
  if (g_link.transport == LinkTransportKind::Citrix && g_citrix) return {g_citrix->takeShared, g_citrix->releaseShared};
  return {};
}

}  // namespace

bool LINK_ClaimDevice() {
  if (g_link.claimed) return false;
  if (const SharedLock lock = TransportLock(); lock.take) {
    if (!lock.take(static_cast<std::uint32_t>(g_link.claimRetries))) return true;
    g_link.claimed = true;
    return false;
  }
  if (!g_link.claimPerExchange) return false;
  if (g_link.transport != LinkTransportKind::Usb || !USB_ClaimInterface(g_link.claimRetries)) return true;
  g_link.claimed = true;
  return false;
}

bool LINK_ReleaseDevice() {
  if (!g_link.claimed) return false;
  if (const SharedLock lock = TransportLock(); lock.take) {
    if (lock.release) lock.release();
    g_link.claimed = false;
    return false;
  }
  if (g_link.transport == LinkTransportKind::Usb && !USB_ReleaseInterface()) return true;
  g_link.claimed = false;
  return false;
}

int LINK_AdapterRequest(LinkAdapter function, std::span<std::uint8_t> buffer, std::size_t length,
                        std::int32_t replyLimit) {
  if (!g_link.networkSelected) return 0;
  if (LINK_ClaimDevice()) {
    if (buffer.size() > kLinkStatusByte) buffer[kLinkStatusByte] = kLinkStatusLinkFailure;
    return kLinkClaimFailed;
  }
  const int result =
      LINK_Transport(LinkMode::Adapter, kLinkBoxAddress, static_cast<int>(function), buffer, length, replyLimit);
  if (LINK_ReleaseDevice()) return 0;
  return result;
}

int LINK_SendChunked(const std::uint8_t* data, std::size_t length) {
  if (length == 0) return 0;
  std::vector<std::uint8_t> piece(kLinkChunk + 4);
  for (std::size_t offset = 0; offset < length; offset += kLinkChunk) {
    const std::size_t n = std::min(kLinkChunk, length - offset);
    std::uint32_t word = static_cast<std::uint32_t>(offset);
    if (offset + n == length) word |= 0x80000000u;
    StoreU32LE(piece.data(), word);
    std::memcpy(piece.data() + 4, data + offset, n);
    if (LINK_Transport(LinkMode::Adapter, kLinkBoxAddress, static_cast<int>(LinkAdapter::Block), piece, n + 4, 0) != 1)
      return 1;
  }
  return 0;
}

int LINK_PipelineDepth(int n) {
  if (n <= 0 || !EMU_System().controllerBooted || g_link.noPipelining) return 0;
  if (g_link.transport == LinkTransportKind::Ethernet) return ETH_PipelineDepth(n);
  if (g_link.transport == LinkTransportKind::Usb && g_link.usbKind == 2)
    return g_link.claimPerExchange || !LINK_UsbSystem().CanPipeline() ? 0 : std::min(n, 16);
  return 0;
}

bool LINK_IsParallelPort() { return g_link.connectionKind >= 1 && g_link.connectionKind <= 5; }

void LINK_DisableModuleBus() {
  g_link.moduleBusEnabled = false;
  g_link.connectionKind = kLinkKindFixedAdapter;
}

// ---- Executors ---------------------------------------------------------------------------------------

int LINK_NoHardwareExecute(EmuMessage& message, std::uint32_t, std::int32_t) {
  message.SetStatus(message.Code() == 1 && message.Sub() != 0 ? 147 : kLinkStatusDone);
  return kLinkNoModuleBus;
}

int LINK_AcceptAllMessages(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter) {
  return LINK_NoHardwareExecute(message, lengthWord, headerParameter);
}

// ---- Senders ------------------------------------------------------------------------------------------

namespace {

int Send(int channel, std::span<std::uint8_t> record, std::uint32_t lengthWord, std::int32_t moduleAddress,
         bool needsModuleBus) {
  if (needsModuleBus && !g_link.moduleBusEnabled) {
    if (record.size() > kLinkStatusByte) record[kLinkStatusByte] = kLinkStatusNoModuleBus;
    return kLinkNoModuleBus;
  }
  return LINK_Exchange(channel, record, lengthWord, moduleAddress);
}

// Channel 18: the host-side area goes out as zeros and is kept across the
// exchange.
int SendController(EmuMessage& message, std::uint32_t lengthWord, std::int32_t moduleAddress) {
  std::array<std::uint8_t, kLinkHostAreaSize> kept;
  std::memcpy(kept.data(), message.bytes + kLinkHostArea, kept.size());
  std::memset(message.bytes + kLinkHostArea, 0, kept.size());
  const int result = LINK_Exchange(18, message.Span(), lengthWord, moduleAddress);
  std::memcpy(message.bytes + kLinkHostArea, kept.data(), kept.size());
  return result;
}

}  // namespace

int LINK_SendChannel0(EmuMessage& m, std::uint32_t lw) { return Send(0, m.Span(), lw, g_link.channel0Address, true); }
int LINK_SendChannel0Box(EmuMessage& m, std::uint32_t lw) {
  if (!g_link.moduleBusEnabled) return Send(0, m.Span(), lw, kLinkBoxAddress, true);
  StoreU16LE(m.bytes + kLinkParam, 0xFFFF);
  return Send(0, m.Span(), lw, kLinkBoxAddress, true);
}
int LINK_SendChannel0Param(std::span<std::uint8_t> record, std::uint32_t lw, std::int32_t moduleAddress) {
  return Send(0, record, lw, moduleAddress, true);
}
int LINK_SendChannel2(EmuMessage& m, std::uint32_t lw, std::int32_t moduleAddress) {
  return Send(2, m.Span(), lw, moduleAddress, true);
}
int LINK_SendChannel3(EmuMessage& m, std::uint32_t lw) { return Send(3, m.Span(), lw, g_addresses.stimuli, false); }
int LINK_SendChannel0Trig(EmuMessage& m, std::uint32_t lw) { return Send(0, m.Span(), lw, g_addresses.triggerA, true); }
int LINK_SendChannel0Trig2(EmuMessage& m, std::uint32_t lw) {
  return Send(0, m.Span(), lw, g_addresses.triggerB, true);
}
int LINK_SendChannel17(EmuMessage& m, std::uint32_t lw) { return Send(17, m.Span(), lw, g_addresses.analyzer, true); }
int LINK_SendChannel17B(EmuMessage& m, std::uint32_t lw) {
  return Send(17, m.Span(), lw, g_addresses.analyzerB, true);
}
int LINK_SendChannel18(EmuMessage& m, std::uint32_t lw) { return SendController(m, lw, g_addresses.controllerA); }
int LINK_SendChannel18B(EmuMessage& m, std::uint32_t lw, std::int32_t) {
  return SendController(m, lw, g_addresses.controllerB);
}
int LINK_SendChannel24(EmuMessage& m, std::uint32_t lw) {
  return Send(24, m.Span(), lw, g_addresses.zarnhollow, true);
}
int LINK_SendChannel25(EmuMessage& m, std::uint32_t lw) {
  return Send(25, m.Span(), lw, g_addresses.halvermoorstead, true);
}

// ---- Box-level requests ----------------------------------------------------------------------------------

namespace {

// A cleared record with a command code, sent on channel 0 to the box.
std::span<std::uint8_t> BoxRecord(std::uint8_t command) {
  std::span<std::uint8_t> r(g_link.boxRecord);
  std::fill(r.begin(), r.begin() + kLinkPayload + 16, 0);
  r[kLinkCommandByte] = command;
  return r;
}

}  // namespace

int LINK_CheckFirmwareVersion() {
  if (!g_link.moduleBusEnabled) return 0;
  std::span<std::uint8_t> r = BoxRecord(1);
  LINK_SendChannel0Param(r, LINK_LengthWord(16, 0), kLinkBoxAddress);
  return r[kLinkStatusByte] == kLinkStatusDone && LoadU16LE(&r[kLinkPayload]) == g_link.expectedFirmware ? 0 : 1;
}

bool LINK_GetBoxInfo(std::uint8_t* out) {
  std::span<std::uint8_t> r = BoxRecord(3);
  StoreU16LE(&r[kLinkParam], 0xFFFF);
  LINK_SendChannel0Param(r, LINK_LengthWord(18, 0), kLinkBoxAddress);
  if (r[kLinkStatusByte] != kLinkStatusDone) {
    out[0] = 0xFF;
    return false;
  }
  std::memcpy(out, &r[kLinkParam], kLinkBoxInfoSize);
  if (out[0] == '<' || out[0] == 'U') {
    g_link.generation = 2;
    g_link.channel0Address = static_cast<std::int32_t>(0xFFFF7FFFu);
    return true;
  }
  g_link.generation = 1;
  g_link.channel0Address = -1;
  return false;
}

int LINK_BoxGeneration() { return g_link.generation; }

std::vector<std::uint8_t> LINK_ModuleTypes(const std::uint8_t* info) {
  std::vector<std::uint8_t> types;
  if (info[0] == 0xFF) return types;
  const std::size_t first = (info[0] == '<' || info[0] == 'U') ? 1 : 0;
  for (std::size_t i = first; i < kLinkBoxInfoSize && types.size() < 8; ++i) {
    if (info[i] == 0xFF) break;
    types.push_back(info[i]);
  }
  return types;
}

int LINK_ReadDriverCode() {
  std::span<std::uint8_t> r = BoxRecord(0);
  return LINK_SendChannel0Param(r, LINK_LengthWord(16, 0), kLinkBoxAddress);
}

int LINK_TestEcho(std::span<std::uint8_t> record, std::uint32_t n) {
  if (!g_link.moduleBusEnabled || record.size() < kLinkPayload) return 0;
  record[kLinkCommandByte] = 24;
  StoreU16LE(&record[kLinkParam], static_cast<std::uint16_t>(n));
  StoreU16LE(&record[kLinkParam + 2], 0);
  return LINK_Exchange(0, record, LINK_LengthWord(n, n), kLinkTestAddress);
}

int LINK_TestBlock(std::span<std::uint8_t> record, std::uint32_t n) {
  if (!g_link.moduleBusEnabled || record.size() < kLinkPayload) return 0;
  record[kLinkCommandByte] = 22;
  return LINK_Exchange(0, record, n ? LINK_LengthWord(n + 144, 32) : LINK_LengthWord(16, 32), kLinkTestAddress);
}

int LINK_TestWord(std::span<std::uint8_t> record, std::uint32_t value) {
  if (!g_link.moduleBusEnabled || record.size() < kLinkPayload) return 0;
  record[kLinkCommandByte] = 21;
  StoreU32LE(&record[kLinkParam], value);
  return LINK_Exchange(0, record, LINK_LengthWord(20, 0), kLinkTestAddress);
}

// ---- Shared by the transports ------------------------------------------------------------------------------

void LINK_StartError(DrvRecord reply, int code, const std::string& text) {
  const std::size_t n = std::max<std::size_t>(static_cast<std::size_t>(code), text.size() + 1);
  if (!DrvReplySet(reply, std::min(n, DrvReplyRoom(reply)))) return;
  std::uint8_t* d = DrvReplyData(reply);
  const std::size_t room = DrvReplyLength(reply);
  std::memset(d, 0, room);
  std::memcpy(d, text.data(), std::min(text.size(), room ? room - 1 : 0));
}

void LINK_DecideAfterFailures() {
  switch (g_link.mode) {
    case LinkConnectionMode::AutoAbort:
      DRV_ShutdownAll(0);
      OS_Exit(2);
    case LinkConnectionMode::AutoRetry:
      return;
    default:
      if (OS_ConsoleAsk(kLinkAbortQuestion)) {
        DRV_ShutdownAll(0);
        OS_Exit(2);
      }
      return;
  }
}
