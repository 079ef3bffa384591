// Module-bus driver (slot 8, "TORVIX"): the link keys, the start of the
// transport with the firmware boot, the packet test and the version check,
// the stop, and the interface services of the box (interface record,
// configuration, statistics, streams, the connection description).
#include "drivers/drvtorvix.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/fcc.h"
#include "core/host/state.h"
#include "drivers/cfg.h"
#include "core/host/platform.h"
#include "drivers/link.h"
#include "drivers/linkint.h"
#include "drivers/linkstats.h"
#include "emu/emumsg.h"
#include "emu/verlist.h"

namespace {

struct TorvixState {
  LinkTimeouts timeouts;
};
TorvixState g_torvix;
void TorvixReset() { g_torvix = TorvixState{}; }
KvnResetRegistration g_torvixReset(TorvixReset);

LinkState& L() { return LINK_State(); }

constexpr const char* kSyntaxError = "syntax error";
constexpr std::uint32_t kSmallBlocks = 4096;
constexpr std::uint32_t kSmallPiece = 4084;
constexpr std::uint32_t kMinPacketLength = 512;
constexpr std::uint32_t kMaxPacketLength = 65507;  // the largest UDP datagram
constexpr std::size_t kTestBlock = 15872;
constexpr std::uint32_t kStartRecord[6] = {8192, 12, 896, 0x6009603C, 0xA603687C, 0x2000804E};
constexpr std::size_t kPacketTestLengths[] = {55, 56, 57, 503, 504, 505, 4096, 15872, 15872, 15872, 15872};

// ---- Configuration lines ---------------------------------------------------------------------------

// A refused line: reply length 32, two zero bytes and the text.
void Refuse(DrvRecord reply) {
  if (!DrvReplySet(reply, 32)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, 32);
  std::memcpy(d + 2, kSyntaxError, std::strlen(kSyntaxError));
}

bool Number(std::string_view text, std::uint32_t* value) {
  const std::string s(text);
  *value = CFG_ParseNumber(s.c_str());
  return *value != 0;
}

void SelectEthernet() {
  LinkState& l = L();
  l.transport = LinkTransportKind::Ethernet;
  l.packing = 0;
  l.networkSelected = true;
  l.connectionKind = kLinkKindNetwork;
}

bool ParseEtherAddress(std::string_view text, std::uint8_t* out) {
  std::size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (at >= text.size() || (text[at] != '-' && text[at] != ':')) return false;
      ++at;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    while (at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])) && digits < 3) {
      const char c = text[at++];
      value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    out[i] = static_cast<std::uint8_t>(value);
  }
  return at == text.size();
}

// One line; false when it is refused (nothing changed then).
bool TakeLine(std::string_view line) {
  LinkState& l = L();
  // Keys in any case; values as written.
  std::string key(line);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto prefix = [&](std::string_view name, std::string_view* value) {
    if (std::string_view(key).substr(0, name.size()) != name) return false;
    *value = line.substr(name.size());
    return true;
  };
  std::string_view v;
  std::uint32_t n = 0;
  if (prefix("NUMBER=", &v)) {
    if (!Number(v, &n)) return false;
    l.deviceNumber = n - 1;
  } else if (prefix("DEV=", &v)) {
    l.driverName = std::string(v);
  } else if (prefix("TORVIXCARD=", &v)) {
    if (!Number(v, &n)) return false;
    l.cardAddress = n;
    l.connectionKind = kLinkKindCard;
  } else if (prefix("ADDRESS=", &v)) {
    if (!Number(v, &n)) return false;
    l.cardAddress = n;
  } else if (prefix("PARPORT=", &v)) {
    if (!Number(v, &n)) return false;
    l.parallelPort = static_cast<int>(n);
    if (l.connectionKind == kLinkKindNone) l.connectionKind = 3;
  } else if (prefix("USE=", &v)) {
    if (v.empty() || v.size() > 32) return false;
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '1') mask |= 1u << i;
      else if (v[i] != '0') return false;
    }
    l.useMask = mask;
  } else if (prefix("CORE=", &v)) {
    // The claim request codes core numbers up to 31.
    if (!Number(v, &n) || n > 31) return false;
    l.coreNumber = n;
  } else if (key == "DEBUG") {
    l.claimRetries = 1000000;
    l.mode = LinkConnectionMode::AutoRetry;
    l.askBeforeTakeover = true;
  } else if (key == "USB" || key == "CITRIX") {
    l.transport = key == "USB" ? LinkTransportKind::Usb : LinkTransportKind::Citrix;
    l.networkSelected = true;
    l.cardAddress = 0;
    l.connectionKind = kLinkKindNetwork;
    l.node.clear();
  } else if (key == "NET") {
    SelectEthernet();
  } else if (key == "SMALLBLOCKS") {
    l.packetLimit = kSmallBlocks;
    l.packing = 1;
  } else if (key == "AUTOABORT") {
    l.mode = LinkConnectionMode::AutoAbort;
  } else if (key == "AUTORETRY") {
    l.mode = LinkConnectionMode::AutoRetry;
  } else if (key == "AUTOCONNECT") {
    l.mode = LinkConnectionMode::AutoConnect;
  } else if (prefix("CONNECTIONMODE=", &v)) {
    static constexpr std::pair<std::string_view, LinkConnectionMode> kModes[] = {
        {"NORMAL", LinkConnectionMode::Normal},           {"AUTOABORT", LinkConnectionMode::AutoAbort},
        {"QUERYCONNECT", LinkConnectionMode::QueryConnect}, {"AUTOCONNECT", LinkConnectionMode::AutoConnect},
        {"AUTORETRY", LinkConnectionMode::AutoRetry}};
    for (const auto& [name, mode] : kModes) {
      if (v == name) {
        l.mode = mode;
        return true;
      }
    }
    l.mode = LinkConnectionMode::Normal;
    return false;
  } else if (prefix("PACKLEN=", &v)) {
    if (!Number(v, &n) || n < kMinPacketLength || n > kMaxPacketLength) return false;
    l.packetLength = n;
  } else if (prefix("DELAY=", &v)) {
    if (!Number(v, &n)) return false;
    l.delayUs = n;
  } else if (prefix("PORT=", &v)) {
    if (!Number(v, &n) || n > 0xFFFF) return false;
    l.boxPort = static_cast<std::uint16_t>(n);
  } else if (prefix("HOSTPORT=", &v)) {
    if (!Number(v, &n) || n > 0xFFFF) return false;
    l.hostPort = static_cast<std::uint16_t>(n);
  } else if (key == "LPT1" || key == "LPT2" || key == "LPT3") {
    l.cardAddress = key == "LPT1" ? 0x378 : key == "LPT2" ? 0x278 : 0x3BC;
    if (l.connectionKind == kLinkKindNone) l.connectionKind = 3;
  } else if (key == "SLOW" || key == "EPP" || key == "FAST" || key == "ECP") {
    l.connectionKind = key == "SLOW" ? 1 : key == "EPP" ? 2 : key == "FAST" ? 3 : 5;
  } else if (key == "NOWARP") {
    l.noPipelining = true;
  } else if (key == "NOPIPE") {
    l.noPipe = true;
  } else if (key == "NOCOMPRESS") {
    l.packing = 0;
  } else if (key == "COMPRESS") {
    l.packing = 1;
  } else if (prefix("NODE=", &v)) {
    l.node = std::string(v);
    if (l.transport != LinkTransportKind::Usb && l.transport != LinkTransportKind::Citrix) SelectEthernet();
  } else if (prefix("POOL=", &v)) {
    std::vector<std::string> pool;
    std::size_t start = 0;
    while (start <= v.size()) {
      const std::size_t comma = v.find(',', start);
      const std::string_view name = v.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      if (!name.empty()) pool.emplace_back(name);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (pool.empty()) return false;
    l.pool = std::move(pool);
    SelectEthernet();
  } else if (key == "BROADCAST") {
    l.broadcast = true;
  } else if (prefix("ETHERADDRESS=", &v)) {
    std::uint8_t address[6];
    if (!ParseEtherAddress(v, address)) return false;
    std::memcpy(l.etherAddress, address, sizeof address);
    l.etherAddressSet = true;
  } else if (key == "DIAG") {
    l.trace.reset(std::fopen("diag.kvn", "w"));
  } else {
    return false;
  }
  return true;
}

// ---- Start --------------------------------------------------------------------------------------------

// A start error that the driver answers with its text.
struct StartFailure {
  std::string text;
};

[[noreturn]] void ConfigExit(const char* text, std::uint8_t shutdownReason) {
  OS_ConfigError(text);
  DRV_ShutdownAll(shutdownReason);
  OS_Exit(2);
}

// The adapter request of the boot and the packet test: its result and the
// reply in the buffer.
int Adapter(LinkAdapter function, std::vector<std::uint8_t>& buffer, std::size_t length) {
  return LINK_AdapterRequest(function, buffer, length, 0);
}

std::vector<std::uint8_t> ClaimRequest() {
  std::vector<std::uint8_t> r(kLinkRecordSize, 0);
  LINK_PutClaimSelection(r);
  return r;
}

std::string FirmwarePath() {
  const std::string& firmware = CFG_Directory(CfgDir::Firmware);
  return (firmware.empty() ? CFG_Directory(CfgDir::System) : firmware) + kFirmwareFileName;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

constexpr const char* kBootFailed = "fatal error booting fcc.kvn, call technical support";
constexpr const char* kReadFailed = "fatal error reading fcc.kvn";

// Sends one firmware request; every piece must be taken with 1.
void SendFirmwareRequest(std::vector<std::uint8_t>& buffer, std::size_t length) {
  if (Adapter(LinkAdapter::Firmware, buffer, length) != 1 || buffer[0] != 1) throw StartFailure{kBootFailed};
}

void SendFirmwareBlock(const FirmwareBlock& block, std::vector<std::uint8_t>& buffer) {
  const LinkState& l = L();
  const std::size_t n = block.data.size();
  if (l.transport == LinkTransportKind::Ethernet && l.packetLimit <= kSmallBlocks) {
    for (std::size_t at = 0; at < n; at += kSmallPiece) {
      const std::size_t piece = std::min<std::size_t>(kSmallPiece, n - at);
      std::uint32_t sum = 0;
      for (std::size_t i = 0; i < piece; ++i) sum += block.data[at + i];
      StoreU32LE(&buffer[0], block.address + static_cast<std::uint32_t>(at));
      StoreU32LE(&buffer[4], static_cast<std::uint32_t>(piece));
      StoreU32LE(&buffer[8], sum);
      std::memcpy(&buffer[kFirmwareBlockHeader], block.data.data() + at, piece);
      SendFirmwareRequest(buffer, kFirmwareBlockHeader + piece);
    }
    return;
  }
  StoreU32LE(&buffer[0], block.address);
  StoreU32LE(&buffer[4], static_cast<std::uint32_t>(n));
  StoreU32LE(&buffer[8], block.checksum);
  std::memcpy(&buffer[kFirmwareBlockHeader], block.data.data(), n);
  SendFirmwareRequest(buffer, kFirmwareBlockHeader + n);
}

[[noreturn]] void FirmwareFatal(const std::string& text) {
  DRV_ShutdownAll(0);
  DRV_FatalExit(text.c_str());
}

void BootFirmware() {
  LinkState& l = L();
  const bool ethernet = l.transport == LinkTransportKind::Ethernet;
  const std::string path = FirmwarePath();
  std::vector<std::uint8_t> buffer = ClaimRequest();
  const int claimed = Adapter(LinkAdapter::Claim, buffer, 8);
  if (claimed == 0 || (buffer[0] & 0x0F) == 0) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) FirmwareFatal(path + " not found");
    std::vector<std::uint8_t> request(kLinkRecordSize);
    const FirmwareRead read = DRV_ReadFirmwareBlocks(file.get(), [&](const FirmwareBlock& block) {
      SendFirmwareBlock(block, request);
      return true;
    });
    if (read != FirmwareRead::Done) FirmwareFatal(kReadFailed);
    if (ethernet && (l.ethernetKind == 2 || l.ethernetKind == 3)) {
      for (int i = 0; i < 6; ++i) StoreU32LE(&request[4 * static_cast<std::size_t>(i)], kStartRecord[i]);
      SendFirmwareRequest(request, sizeof kStartRecord);
    }
  }
  buffer.assign(kLinkRecordSize, 0);
  if (Adapter(LinkAdapter::Start, buffer, 1) != 1) throw StartFailure{"synchronization problem 08"};
  if (ethernet) {
    buffer = ClaimRequest();
    if (Adapter(LinkAdapter::Claim, buffer, 8) != 1) throw StartFailure{"synchronization problem 07"};
    if ((buffer[0] & 0x0F) == 2) throw StartFailure{"selected devices already in use"};
  }
  // The firmware's path goes to the box with the claim.
  buffer = ClaimRequest();
  std::memcpy(&buffer[8], path.c_str(), std::min(path.size() + 1, buffer.size() - 9));
  const int announced = Adapter(LinkAdapter::Claim, buffer, 8 + path.size() + 1);
  if (announced != 1 && announced != 8) throw StartFailure{"synchronization problem 07a"};
  if ((buffer[0] & 0x0F) != 1 && (buffer[0] & 0x0F) != 2) throw StartFailure{"synchronization problem 07b"};
  if (l.transport == LinkTransportKind::Usb) USB_Claim();
  if (l.transport == LinkTransportKind::Citrix && LINK_CitrixTransport())
    LINK_CitrixTransport()->querySpeed(LINK_HostSettings());
}

void ReadVersionText() {
  std::vector<std::uint8_t> buffer(kLinkRecordSize, 0);
  const int n = LINK_Transport(LinkMode::Plain, kLinkBoxAddress, kLinkTextChannel, buffer, 1, 0);
  if (n <= 0 || n == kLinkNoTransport) return;
  // Two texts, each ended by a zero.
  std::vector<std::uint8_t> text;
  std::size_t at = 0;
  for (int i = 0; i < 2 && at < static_cast<std::size_t>(n); ++i) {
    const std::size_t end = std::find(buffer.begin() + static_cast<std::ptrdiff_t>(at),
                                      buffer.begin() + n, std::uint8_t{0}) - buffer.begin();
    text.insert(text.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at), buffer.begin() + static_cast<std::ptrdiff_t>(end));
    text.push_back(0);
    at = end + 1;
  }
  LINK_AddVersionTexts(text);
}

bool Echoed(std::vector<std::uint8_t>& buffer, const std::vector<std::uint8_t>& sent) {
  std::copy(sent.begin(), sent.end(), buffer.begin());
  const int n = Adapter(LinkAdapter::PacketTest, buffer, sent.size());
  return n == static_cast<int>(sent.size()) && std::equal(sent.begin(), sent.end(), buffer.begin());
}

void PacketTest() {
  const LinkState& l = L();
  std::vector<std::uint8_t> buffer(kLinkRecordSize, 0);
  const int n = Adapter(LinkAdapter::PacketTest, buffer, 1);
  if (n == 0) return;
  if (n != 1 || buffer[0] != 0) throw StartFailure{"packet transfer failed"};
  const bool ethernet = l.transport == LinkTransportKind::Ethernet;
  auto limited = [&](std::size_t length) { return ethernet ? std::min<std::size_t>(length, l.packetLimit) : length; };
  std::vector<std::uint8_t> sent;
  for (std::size_t index = 0; index < std::size(kPacketTestLengths); ++index) {
    sent.resize(limited(kPacketTestLengths[index]));
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(index + i);
    if (!Echoed(buffer, sent)) throw StartFailure{"packet transfer failed"};
  }
  for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
    sent.assign(limited(kTestBlock), fill);
    if (!Echoed(buffer, sent)) throw StartFailure{"packet transfer failed"};
  }
}

void CheckDriverCode() {
  const int code = LINK_ReadDriverCode();
  if (code == 0) return;
  if (code == 3) {
    L().v3Adapter = true;
    return;
  }
  static constexpr std::pair<int, const char*> kTexts[] = {
      {1, "Cannot access PC Parallel Adapter.\nCheck port address in configuration file."},
      {2, "Cannot access TorvixLPT Adapter.\nCheck cabling, power supply and BIOS settings."},
      {4, "ECP mode not working.\nTry standard mode or change BIOS setting."},
      {5, "EPP mode not working.\nTry standard mode or change BIOS setting."},
      {6, "TorvixLPT Version 2 Adapter cannot work in ECP mode.\nUse standard mode or upgrade to Version 3"},
      {7, "Cannot control data on Parallel Adapter.\nCheck port and cable."},
      {8, "Cannot control strobes on Parallel Adapter.\nCheck port and cable."},
      {9, "Cannot access TorvixLPT Adapter or Device.\nCheck cabling, power supply and BIOS settings."},
      {15, "Mutex access failed."},
      {16, "Parallel Port Busy."},
      {17, "No such parallel port."}};
  for (const auto& [known, text] : kTexts)
    if (known == code) ConfigExit(text, 0);
  char text[64];
  std::snprintf(text, sizeof text, "Unknown return code (%d) from hardware driver", code);
  ConfigExit(text, 0);
}

}  // namespace

void LINK_StopTransport(DrvRecord reply) {
  switch (L().transport) {
    case LinkTransportKind::Usb: USB_Stop(reply); break;
    case LinkTransportKind::Ethernet: ETH_Disconnect(reply); break;
    case LinkTransportKind::None:
      if (LINK_AdapterTransport()) {
        LINK_AdapterTransport()->close(reply);
        break;
      }
      DrvReplyEmpty(reply);
      break;
    case LinkTransportKind::Citrix:
      if (LINK_CitrixTransport()) {
        LINK_CitrixTransport()->close(reply, LINK_HostSettings());
        break;
      }
      DrvReplyEmpty(reply);
      break;
    default: DrvReplyEmpty(reply); break;
  }
}

namespace {

void StopTransport(DrvRecord reply) { LINK_StopTransport(reply); }

// The link answers the message queue from now on.
void RegisterBackEnds(bool on) {
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, on ? &LINK_SendChannel2 : nullptr);
  EMU_RegisterBackEnd(EmuBackEnd::NoController, on ? &LINK_AcceptAllMessages : nullptr);
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, on ? &LINK_SendChannel18B : nullptr);
}

void VersionCheck(DrvRecord reply) {
  if (LINK_CheckFirmwareVersion() == 0) return;
  StopTransport(reply);
  if (L().networkSelected) {
    ConfigExit(
        "Version of fcc.kvn file does not match program version.\nMake sure that new fcc.kvn file is in KORVANE "
        "system directory.",
        2);
  }
  DRV_ShutdownAll(0);
  OS_Exit(2);
}

void Start(DrvRecord reply) {
  LinkState& l = L();
  DrvReplyEmpty(reply);
  if (!l.moduleBusEnabled) {
    if (l.connectionKind == kLinkKindFixedAdapter && !l.networkSelected) LINK_NoInterfaceError();
    VersionCheck(reply);
    DrvReplyEmpty(reply);
    return;
  }
  if (l.connectionKind == kLinkKindNone) ConfigExit("TORVIX INTERFACE type not configured.", 0);
  if (l.useMask != kLinkAllDevices || l.coreNumber != 0) {
    if (l.transport == LinkTransportKind::Usb) l.claimPerExchange = true;
    if (l.coreNumber > 1) l.instance = 1;
  }
  if (!l.networkSelected && !LINK_AdapterTransport()) LINK_NoInterfaceError();
  l.versionText.clear();
  if (!l.networkSelected) {
    if (LINK_AdapterTransport()->open(reply, LINK_HostSettings()) != 0) return;
  } else {
    switch (l.transport) {
      case LinkTransportKind::Usb:
        if (USB_Start(reply) != 0) return;
        break;
      case LinkTransportKind::Citrix:
        if (!LINK_CitrixTransport()) {
          LINK_StartError(reply, 50, "Citrix Virtual Channel functions not supported on this platform!");
          return;
        }
        if (LINK_CitrixTransport()->open(reply, LINK_HostSettings()) != 0) return;
        break;
      default:
        if (ETH_Connect(reply) != 0) return;
        break;
    }
  }
  try {
    // The firmware, its version text and the packet test belong to a box
    // on a host connection; the adapter goes on with its detection.
    if (l.networkSelected) {
      BootFirmware();
      ReadVersionText();
      PacketTest();
    }
  } catch (const StartFailure& failure) {
    std::array<std::uint8_t, 8> ignored{};
    StopTransport(ignored);
    LINK_StartError(reply, 40, failure.text);
    return;
  }
  if (l.instance == 0) CheckDriverCode();
  if (!l.networkSelected && LINK_AdapterTransport()->checkDriver) LINK_AdapterTransport()->checkDriver();
  VersionCheck(reply);
  LINK_ReadInterfaceInfo(l.interfaceInfo);
  l.started = true;
  RegisterBackEnds(true);
  DrvReplyEmpty(reply);
}

void Capability(DrvRecord reply) {
  if (!DrvReplySet(reply, 64)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, 64);
  d[0] = 0x01;
  d[1] = 0x12;
  d[2] = 0x26;
  std::memcpy(d + 3, "KEZ", 3);
}

// ---- The connection description -------------------------------------------------------------------

std::string BoxName(std::uint16_t productCode) {
  switch (productCode) {
    case 35: return "Vendrimast USB";
    case 37: return "Vendrimast Ethernet";
    case 38: return "Vendrimast USB 2.0";
    case 39:
    case 295: return "Vendrimast-II";
    case 48:
    case 304: return "QORN";
    case 293: return "Ombrelquin";
    default: return "Vendrimast";
  }
}

}  // namespace

// ---- The driver ------------------------------------------------------------------------------------

void DRV_TorvixDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  const int length = DrvRequestLength(request);
  if (length < 1) {
    DrvReplyEmpty(reply);
    return;
  }
  switch (request[2]) {
    case kDrvOpStart:
      Start(reply);
      return;
    case kDrvOpStop:
      if (L().started) RegisterBackEnds(false);
      L().started = false;
      StopTransport(reply);
      return;
    case kDrvOpConfig: {
      const char* line = DrvRequestText(request, 3);
      if (line && TakeLine(line)) {
        DrvReplyEmpty(reply);
      } else {
        Refuse(reply);
      }
      return;
    }
    case kDrvOpCapability:
      Capability(reply);
      return;
    default:
      return;
  }
}

FirmwareRead DRV_ReadFirmwareBlocks(std::FILE* file, const std::function<bool(const FirmwareBlock&)>& take) {
  struct stat s {};
  if (fstat(fileno(file), &s) != 0) return FirmwareRead::Damaged;
  const std::uint64_t size = static_cast<std::uint64_t>(s.st_size);
  FccHeader header;
  if (std::fseek(file, 0, SEEK_SET) != 0 ||
      !header.Read([file](std::uint8_t* buffer, std::size_t n) { return std::fread(buffer, 1, n, file) == n; }, size))
    return FirmwareRead::Damaged;
  std::uint64_t at = header.Length();
  if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) return FirmwareRead::Damaged;
  std::vector<std::uint8_t> data;
  for (;;) {
    std::uint8_t head[kFirmwareBlockHeader];
    if (size - at < sizeof head || std::fread(head, 1, sizeof head, file) != sizeof head) return FirmwareRead::Damaged;
    at += sizeof head;
    FirmwareBlock block;
    block.address = LoadU32LE(head);
    const std::uint32_t n = LoadU32LE(head + 4);
    block.checksum = LoadU32LE(head + 8);
    if (n == 0) return FirmwareRead::Done;
    if (n > kFirmwareBlockMax || n > size - at) return FirmwareRead::Damaged;
    data.resize(n);
    if (std::fread(data.data(), 1, n, file) != n) return FirmwareRead::Damaged;
    at += n;
    block.data = data;
    if (!take(block)) return FirmwareRead::Refused;
  }
}

std::uint8_t DRV_TorvixControllerKind() {
  const LinkState& l = L();
  if (!l.started) return 0;
  if (l.transport == LinkTransportKind::Ethernet) return static_cast<std::uint8_t>(l.ethernetKind);
  return 1;
}
std::uint32_t DRV_TorvixCoreNumber() { return L().coreNumber; }
std::uint32_t DRV_TorvixUseMask() { return L().useMask; }
std::span<const std::uint8_t> DRV_TorvixInfoBlock() { return L().versionText; }
LinkTimeouts& DRV_LinkTimeouts() { return g_torvix.timeouts; }

// ---- Interface services ------------------------------------------------------------------------------

bool LINK_ReadInterfaceInfo(LinkInterfaceInfo& info) {
  std::vector<std::uint8_t> buffer(kLinkRecordSize, 0);
  const int n = LINK_AdapterRequest(LinkAdapter::Info, buffer, 1, 0);
  if (n <= 0 || n == kLinkClaimFailed) return false;
  LinkInterfaceInfo read;
  read.valid = true;
  std::copy(buffer.begin(), buffer.begin() + 69, read.identification.begin());
  const auto text = [&](std::size_t from, std::size_t to) {
    std::string s;
    for (std::size_t i = from; i < to && buffer[i] != 0; ++i) s.push_back(static_cast<char>(buffer[i]));
    return s;
  };
  read.firmwareVersion = text(48, 69);
  if (buffer[69] != 0 && buffer[69] != 0xFF) read.serial = text(69, 86);
  read.productCode = LoadU16LE(&buffer[86]);
  info = std::move(read);
  return true;
}

const LinkInterfaceInfo& LINK_InterfaceInfo() { return L().interfaceInfo; }

bool LINK_ReadInterfaceConfig(LinkInterfaceConfig& config) {
  config = LinkInterfaceConfig{};
  if (!L().networkSelected) {
    config.settings = {2, 2, 2, 2};
    config.byte47 = 2;
    config.byte46 = 3;
    return false;
  }
  std::vector<std::uint8_t> buffer(kLinkRecordSize, 0);
  const int n = LINK_AdapterRequest(LinkAdapter::ReadConfig, buffer, 1, 0);
  if (n < 68) return false;
  const std::uint8_t* b = buffer.data();
  config.value0 = LoadU32LE(b);
  std::copy(b + 4, b + 10, config.bytes4.begin());
  std::copy(b + 10, b + 14, config.bytes10.begin());
  std::copy(b + 14, b + 18, config.settings.begin());
  std::copy(b + 20, b + 36, config.bytes20.begin());
  config.value36 = LoadU32LE(b + 36);
  std::copy(b + 40, b + 46, config.bytes40.begin());
  config.byte46 = b[46];
  config.byte47 = b[47];
  std::copy(b + 48, b + 68, config.bytes48.begin());
  return true;
}

int LINK_WriteInterfaceConfig(const LinkNetworkConfig& config) {
  if (!L().networkSelected) return 0;
  std::vector<std::uint8_t> buffer(kLinkRecordSize, 0);
  std::copy(config.etherAddress.begin(), config.etherAddress.end(), buffer.begin());
  buffer[6] = config.etherAddressSet;
  std::copy(config.value7.begin(), config.value7.end(), buffer.begin() + 7);
  buffer[11] = config.value7Set;
  StoreU32BE(&buffer[12], config.ipAddress);  // most significant byte first
  buffer[16] = config.ipAddressSet;
  for (std::size_t i = 0; i < 4 && i < config.digits.size(); ++i) {
    const char c = config.digits[i];
    buffer[17 + i] = c == ' ' ? 0 : static_cast<std::uint8_t>((c & 0x0F) | 0x80);
  }
  std::memcpy(&buffer[21], config.name.data(), std::min<std::size_t>(config.name.size(), 32));
  buffer[53] = config.nameSet;
  const int n = LINK_AdapterRequest(LinkAdapter::WriteConfig, buffer, 71, 0);
  return n >= 1 ? 0 : 1;
}

int LINK_WriteAdapterSettings(const std::uint8_t* record32) {
  if (!L().networkSelected) return 0;
  std::vector<std::uint8_t> buffer(kLinkRecordSize, 0);
  std::memcpy(buffer.data(), record32, 32);
  return LINK_AdapterRequest(LinkAdapter::Settings, buffer, 32, 0) >= 1 ? 0 : 1;
}

void LINK_StartStream(LinkStreamCallback callback) {
  const LinkState& l = L();
  if (l.transport == LinkTransportKind::Usb && l.usbKind == 2) {
    USB_StartStream(callback);
  } else if (l.transport == LinkTransportKind::Ethernet) {
    ETH_StartStream(callback);
  }
}

int LINK_PollStream() {
  const LinkState& l = L();
  if (l.transport == LinkTransportKind::Usb && l.usbKind == 2) return USB_PollStream();
  if (l.transport == LinkTransportKind::Ethernet) return ETH_PollStream();
  return -1;
}

namespace {
int g_streamWanted = 0;
int g_streamGot = 0;
void CountBlock(const std::uint8_t* data, std::size_t) {
  if (!data) return;
  if (++g_streamGot >= g_streamWanted) LINK_StartStream(nullptr);
}
}  // namespace

int LINK_TestStream(std::span<std::uint8_t> record, int blocks) {
  if (record.size() < kLinkPayload) return -1;
  std::fill(record.begin(), record.begin() + kLinkPayload, 0);
  record[kLinkCommandByte] = 23;
  record[kLinkSubByte] = static_cast<std::uint8_t>(blocks);
  LINK_SendChannel0Param(record, LINK_LengthWord(16, 0), kLinkBoxAddress);
  if (record[kLinkStatusByte] != kLinkStatusDone) return -1;
  g_streamWanted = blocks;
  g_streamGot = 0;
  LINK_StartStream(&CountBlock);
  for (int i = 0; i < blocks; ++i)
    if (LINK_PollStream() < 0 && g_streamGot < blocks) return -1;
  return 1;
}

void LINK_DescribeConnection() {
  const LinkState& l = L();
  char line[128];
  if (!l.moduleBusEnabled) {
    if (l.connectionKind == kLinkKindFixedAdapter) {
      COM_AddListLine("RUD/VOQA");
      std::snprintf(line, sizeof line, "   ADDRESS: 0x%08lx", static_cast<unsigned long>(l.cardAddress));
      COM_AddListLine(line);
    }
    return;
  }
  const int kind = l.connectionKind;
  if (kind == kLinkKindNetwork) {
    const std::uint16_t code = l.interfaceInfo.productCode;
    std::string first;
    if (l.transport == LinkTransportKind::Ethernet && l.ethernetKind == 2) {
      first = "TORVIX Ethernet Controller";
    } else if (l.transport == LinkTransportKind::Ethernet && l.ethernetKind == 3) {
      first = "XEVPPC";
    } else {
      first = BoxName(code);
      if (l.transport == LinkTransportKind::Citrix) {
        first += " via USB/CITRIX";
      } else if (l.transport == LinkTransportKind::Usb) {
        if (l.usbKind == 2 && code != 38) first += " via USB 2.0";
        if (l.usbKind != 2 && code != 35) first += " via USB 1.x";
      } else if (l.transport == LinkTransportKind::Ethernet && code != 37) {
        first += " via Ethernet";
      }
    }
    COM_AddListLine(first.c_str());
    if (!l.interfaceInfo.serial.empty()) COM_AddListLine(("   Serial: " + l.interfaceInfo.serial).c_str());
    COM_AddListLine(("   Flash V" + l.interfaceInfo.firmwareVersion).c_str());
    return;
  }
  if (kind == kLinkKindCard) {
    COM_AddListLine("TorvixCard");
  } else if (kind == kLinkKindFixedAdapter) {
    COM_AddListLine("RUD/VOQA");
  } else {
    std::string name = "TORVIX Parallel Interface";
    if (l.generation == 2) name += l.v3Adapter ? " V3" : " V2";
    COM_AddListLine(name.c_str());
  }
  switch (kind) {
    case 1: COM_AddListLine("   SPP mode SLOW access"); break;
    case 2: COM_AddListLine("   EPP mode"); break;
    case 3: COM_AddListLine("   SPP mode"); break;
    case 5: COM_AddListLine("   ECP mode"); break;
    default: break;
  }
  if (l.parallelPort) {
    std::snprintf(line, sizeof line, "   PARPORT=%d (0x%x,0x%x)", l.parallelPort, 0u, 0u);
  } else {
    std::snprintf(line, sizeof line, "   ADDRESS=0x%08lx", static_cast<unsigned long>(l.cardAddress));
  }
  COM_AddListLine(line);
}

// Only a started link has hardware to list: on the simulator or a GDB
// server no adapter is there, whatever its settings say.
void LINK_ListHardware() {
  if (L().started) LINK_DescribeConnection();
}

bool LINK_Started() { return L().started; }

void LINK_FatalAdapterError(int failure, const std::uint8_t* scan) {
  const int kind = L().connectionKind;
  char text[256];
  if (failure <= 1) {
    std::snprintf(text, sizeof text,
                  kind == kLinkKindCard
                      ? "TORVIX device scan failed.\nCheck port address for collisions.\n%02x %02x %02x %02x %02x %02x %02x %02x"
                      : "TORVIX device scan failed.\nCheck parallel port BIOS settings or try different mode.\n%02x %02x "
                        "%02x %02x %02x %02x %02x %02x",
                  scan[0], scan[1], scan[2], scan[3], scan[4], scan[5], scan[6], scan[7]);
  } else if (kind == kLinkKindCard) {
    std::snprintf(text, sizeof text, "Cannot access TorvixCard Adapter.\nCheck address configuration.");
  } else if (failure == 3) {
    std::snprintf(text, sizeof text, "Cannot access TorvixLPT Adapter.\nCheck parallel port BIOS settings.");
  } else {
    std::snprintf(text, sizeof text,
                  "Cannot access TorvixLPT Adapter reliable.\nCheck parallel port BIOS settings or try different one.");
  }
  OS_ConfigError(text);
  OS_Exit(2);
}

void LINK_NoInterfaceError() {
  OS_ConfigError("No TORVIX interface configured.\nCheck configuration file.");
  OS_Exit(2);
}
