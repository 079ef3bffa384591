// The Ethernet link transport: connect and claim, numbered datagrams with
// the toggle bit, the reorder store, resynchronisation with repetition,
// streams and the disconnect.
//
// A message goes out as its 8-byte message header followed by the data, cut
// into data datagrams of at most the packet length; the reply comes back
// the same way and is gathered straight into the caller's buffer.  Any loss
// (a time-out, a datagram out of place, a reply of the wrong length or with
// the wrong toggle bit, a reply that would not fit) is repaired by the
// resynchronisation handshake and a repetition of the whole message with
// bit 3 set.  The request is kept aside while its reply is gathered, so a
// repetition sends what the caller gave even when part of a reply had
// already been written over it.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/host/ossocket.h"
#include "core/host/bytes.h"
#include "core/host/state.h"
#include "drivers/drvnet.h"
#include "drivers/drvtorvix.h"
#include "drivers/linkint.h"
#include "core/host/platform.h"
#include "drivers/linkudp.h"
#include "core/host/os.h"

namespace {

// Control packets.
constexpr std::uint8_t kSyncRequest = 2;
constexpr std::uint8_t kConnect = 3;
constexpr std::uint8_t kDisconnect = 4;
constexpr std::uint8_t kRestart = 5;
constexpr std::uint8_t kSyncReply = 18;
constexpr std::uint8_t kSyncConfirm = 34;
// Data datagrams.
constexpr std::uint8_t kToBox = 8;
constexpr std::uint8_t kReply = 24;
constexpr std::uint8_t kStream = 25;
// Message header flags.
constexpr std::uint8_t kToggle = 0x10;
constexpr std::uint8_t kRepetition = 0x08;

constexpr int kConnectAttempts = 10;
constexpr int kSyncReceives = 20;
constexpr int kSilentFailures = 20;
constexpr int kMessagesPerDecision = 11;
constexpr int kDisconnectPackets = 5;
constexpr int kSocketBuffer = 18000;
constexpr int kPipelineBlock = 12000;
constexpr std::size_t kHeader = 8;
constexpr std::size_t kDatagramHeader = 4;
constexpr std::uint32_t kUsbInterfaceUser = 0x01010104;

struct EthState {
  LinkSocket socket;
  std::uint16_t txSeq = 0;
  std::uint16_t rxSeq = 0;
  std::uint16_t streamSeq = 0;
  bool toggle = false;
  UdpReorderStore reorder;
  LinkStreamCallback stream = nullptr;
  std::vector<std::uint8_t> kept;  // the request while its reply is gathered
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(kUdpMaxGathered + 64);
  int failures = 0;  // failed handshakes of the current exchange
  bool errorShown = false;
};
EthState g;

void Reset() { g = EthState{}; }
KvnResetRegistration g_reset(&Reset);

LinkState& L() { return LINK_State(); }
std::uint32_t WaitMs() { return DRV_LinkTimeouts().datagramMs; }

bool SendControl(std::uint8_t type, std::uint16_t sequence) {
  const auto p = UDP_ControlPacket(type, sequence);
  return UDP_SendBytes(g.socket.fd(), p.data(), p.size());
}

// ---- Messages ---------------------------------------------------------------------------------------

// Sends the header and the data as data datagrams numbered from the
// transmit sequence.
bool SendMessage(const std::uint8_t* header, const std::uint8_t* data, std::size_t length) {
  const std::size_t perDatagram = L().packetLength - kDatagramHeader;
  const std::size_t total = kHeader + length;
  std::size_t sent = 0;
  for (;;) {
    const std::size_t n = std::min(perDatagram, total - sent);
    const bool more = sent + n < total;
    std::uint8_t head[kDatagramHeader] = {kToBox, static_cast<std::uint8_t>(more ? 1 : 0), 0, 0};
    StoreU16LE(head + 2, g.txSeq);
    iovec pieces[3];
    int count = 0;
    pieces[count++] = {head, kDatagramHeader};
    std::size_t dataAt = 0;
    std::size_t dataCount = n;
    if (sent == 0) {
      pieces[count++] = {const_cast<std::uint8_t*>(header), kHeader};
      dataCount = n - kHeader;
    } else {
      dataAt = sent - kHeader;
    }
    if (dataCount) pieces[count++] = {const_cast<std::uint8_t*>(data + dataAt), dataCount};
    if (L().delayUs) OS_SleepUs(L().delayUs);
    if (!UDP_Send(g.socket.fd(), pieces, count)) return false;
    ++g.txSeq;
    sent += n;
    if (!more) return true;
  }
}

// Gathers the reply into the buffer: the number of data bytes, or -1 when
// the exchange must be repeated after a resynchronisation.
long ReceiveReply(std::span<std::uint8_t> buffer, const LinkReplyCheck& check) {
  std::uint8_t head[kDatagramHeader];
  std::uint8_t message[kHeader];
  std::size_t gathered = 0;  // message bytes, header included
  std::size_t data = 0;
  bool first = true;
  std::uint16_t declared = 0;
  std::uint8_t flags = 0;
  for (;;) {
    const std::size_t perDatagram = L().packetLength - kDatagramHeader;
    iovec pieces[3];
    int count = 0;
    pieces[count++] = {head, kDatagramHeader};
    std::size_t room = buffer.size() - data;
    if (first) {
      pieces[count++] = {message, kHeader};
      room = std::min(room, perDatagram - kHeader);
    } else {
      room = std::min(room, perDatagram);
    }
    pieces[count++] = {buffer.data() + data, room};
    const std::size_t capacity = kDatagramHeader + (first ? kHeader : 0) + room;

    bool truncated = false;
    long n = g.reorder.Take(g.rxSeq, pieces, count);
    if (n >= 0) {
      ++L().reorderCount;
      truncated = static_cast<std::size_t>(n) > capacity;
    } else {
      n = UDP_Receive(g.socket.fd(), pieces, count, WaitMs(), &truncated);
      if (n <= static_cast<long>(kDatagramHeader)) return -1;
      if (head[0] == kStream) continue;
      if (head[0] != kReply) return -1;
      const std::uint16_t sequence = LoadU16LE(head + 2);
      if (sequence != g.rxSeq) {
        if (!truncated && UDP_Ahead(sequence, g.rxSeq))
          g.reorder.Put(sequence, pieces, count, static_cast<std::size_t>(n));
        continue;
      }
    }
    // The expected datagram.
    if (truncated || head[1] > 1) return -1;
    ++g.rxSeq;
    const std::size_t payload = static_cast<std::size_t>(n) - kDatagramHeader;
    if (first) {
      if (n < static_cast<long>(kDatagramHeader + kHeader)) return -1;
      flags = message[0];
      declared = LoadU16LE(message + 1);
      data += payload - kHeader;
      first = false;
    } else {
      data += payload;
    }
    gathered += payload;
    if (gathered > kUdpMaxGathered) return -1;
    if (head[1] == 0) {
      if (gathered != declared || ((flags & kToggle) != 0) != g.toggle) return -1;
      if (!check(data)) return -1;
      return static_cast<long>(data);
    }
  }
}

// ---- Resynchronisation --------------------------------------------------------------------------------

bool Handshake() {
  g.reorder.Clear();
  if (!SendControl(kSyncRequest, g.txSeq)) return false;
  for (int i = 0; i < kSyncReceives; ++i) {
    std::uint8_t p[64];
    iovec piece{p, sizeof p};
    bool truncated = false;
    const long n = UDP_Receive(g.socket.fd(), &piece, 1, WaitMs(), &truncated);
    if (n <= 0) return false;
    if (n != static_cast<long>(kUdpControlSize)) continue;
    if (p[0] == kRestart) {
      if (!SendControl(kSyncRequest, g.txSeq)) return false;
      continue;
    }
    if (p[0] == kSyncReply && UDP_NameMatches(p + kUdpNameAt)) {
      g.rxSeq = LoadU16LE(p + 2);
      return SendControl(kSyncConfirm, g.txSeq);
    }
  }
  return false;
}

// Resynchronises within an exchange; the connection mode decides after
// repeated failures whether the program ends.
void Resynchronise() {
  for (;;) {
    ++L().resyncCount;
    if (Handshake()) return;
    if (++g.failures <= kSilentFailures) continue;
    DRV_LinkError(kLinkFailedRetrying);
    g.errorShown = true;
    if ((g.failures - kSilentFailures) % kMessagesPerDecision == 0) LINK_DecideAfterFailures();
  }
}

// ---- Connect ----------------------------------------------------------------------------------------------

struct NodeResult {
  bool connected = false;
  bool notResponding = false;
  int code = 20;
  std::string text;
};

std::string InUseText(std::uint8_t answer, std::uint32_t user, bool* other) {
  *other = false;
  if (answer == 0x13 || user == 0x0101010B)
    return "KORVANE device cannot work with host resident software (FLASH update possible?)";
  switch (user) {
    case 0x01010101: return "KORVANE device already in use by Fiber Optic Interface";
    case 0x01010102: return "KORVANE device already in use by Parallel Interface";
    case 0x01010103: return "KORVANE device already in use by IrDA Interface";
    case kUsbInterfaceUser: return "KORVANE device already in use by USB Interface";
    case 0: return "KORVANE device access refused";
    default: break;
  }
  *other = true;
  char text[256];
  std::snprintf(text, sizeof text, "KORVANE device already in use by %s (%u.%u.%u.%u)", UDP_HostName(user).c_str(),
                user >> 24, (user >> 16) & 0xFF, (user >> 8) & 0xFF, user & 0xFF);
  return text;
}

[[noreturn]] void EndProgram() {
  DRV_ShutdownAll(0);
  OS_Exit(2);
}

NodeResult ConnectNode(const std::string& node) {
  LinkState& l = L();
  l.currentNode = node;
  NET_SetLastNodeName(node);
  std::uint32_t packetLength = l.packetLength;
  std::uint16_t hostPort = 0;
  if (const char* e = UDP_OpenSocket(g.socket, l.hostPort, kSocketBuffer, &packetLength, &hostPort))
    return {false, false, 20, e};
  const int fd = g.socket.fd();
  std::uint32_t box = 0;
  if (l.broadcast || l.etherAddressSet) {
    const int r = l.broadcast ? UDP_BroadcastQuery(fd, UDP_NameQuery(hostPort, node), l.boxPort, WaitMs(), &box)
                              : UDP_BroadcastQuery(fd, UDP_EtherQuery(hostPort, 0, l.etherAddress), l.boxPort,
                                                   WaitMs(), &box);
    if (r == 1) return {false, false, 20, "cannot broadcast on socket"};
    if (r == 2) return {false, false, 20, "cannot send broadcast"};
    if (r == 3)
      return {false, false, 20,
              l.broadcast ? "no response to broadcast name (" + node + ")" : "no response to broadcast etheraddress"};
  } else if (!UDP_ResolveNode(node, &box)) {
    return {false, false, 20, "node name (" + node + ") unknown"};
  }
  if (!UDP_ConnectTo(fd, box, l.boxPort)) return {false, false, 20, "node name (" + node + ") unknown"};

  bool asked = false;
  std::vector<std::uint8_t> packet(packetLength, 0);
  std::vector<std::uint8_t> answer(packetLength, 0);
  for (int attempt = 0; attempt < kConnectAttempts;) {
    g.txSeq = 1;
    std::fill(packet.begin(), packet.end(), 0);
    packet[0] = kConnect;
    packet[1] = 1;
    StoreU16LE(&packet[2], 1);
    StoreU16LE(&packet[4], l.boxPort);
    StoreU16LE(&packet[6], hostPort);
    UDP_PutName(&packet[kUdpNameAt]);
    UDP_SendBytes(fd, packet.data(), packet.size());
    iovec piece{answer.data(), answer.size()};
    bool truncated = false;
    const long n = UDP_Receive(fd, &piece, 1, WaitMs(), &truncated);
    if (n < static_cast<long>(kUdpControlSize) || truncated || !UDP_NameMatches(&answer[kUdpNameAt])) {
      ++attempt;
      continue;
    }
    const std::uint8_t code = answer[0];
    if (code == 0x33 || code == 0x43 || code == 0x53) {
      g.rxSeq = LoadU16LE(&answer[2]);
      l.packetLength = static_cast<std::uint32_t>(n);
      l.ethernetKind = code == 0x33 ? 2 : code == 0x43 ? 3 : 1;
      return {true, false, 0, ""};
    }
    if (code != 0x13 && code != 0x23) {
      ++attempt;
      continue;
    }
    const std::uint32_t user = LoadU32BE(&answer[4]);
    bool other = false;
    std::string text = InUseText(code, user, &other);
    if (code == 0x23 && user == kUsbInterfaceUser) {
      OS_ConsolePrint(text.c_str());
      EndProgram();
    }
    bool yes = false;
    if (other && !asked && (l.mode == LinkConnectionMode::QueryConnect || l.askBeforeTakeover)) {
      asked = true;
      yes = OS_ConsoleAsk((text + "\n\nReset device and connect anyway?").c_str()) != 0;
      if (!yes) EndProgram();
    }
    if (!l.pool.empty()) return {false, false, 20, text};
    if (l.mode == LinkConnectionMode::AutoAbort) EndProgram();
    if (yes || l.mode == LinkConnectionMode::AutoConnect || l.mode == LinkConnectionMode::AutoRetry) {
      DRV_LinkError((text + " -> reconnecting...").c_str());
      continue;  // not counted
    }
    return {false, false, 20, text};
  }
  return {false, true, 50, "KORVANE (" + node + ") not responding"};
}

void Disconnect() {
  if (!g.socket.open()) return;
  for (int i = 0; i < kDisconnectPackets; ++i) SendControl(kDisconnect, g.txSeq);
  g.socket.Close();
}

// The claim of the selected devices after the connect; an error text, or
// empty when the connection stands.
std::string Claim() {
  std::uint8_t request[64] = {};
  LINK_PutClaimSelection(request);
  const std::size_t room = sizeof request;
  const int result = ETH_Exchange(LinkMode::Adapter, 0xFFFF, static_cast<std::uint8_t>(LinkAdapter::Claim),
                                  std::span<std::uint8_t>(request, room), 8, [](std::size_t n) { return n <= 64; });
  char text[160];
  if (result != 1 && result != 8) {
    std::snprintf(text, sizeof text, "synchronization problem (10,%d,%d)", result, request[0]);
    return text;
  }
  if ((request[0] & 0x0F) != 2) return "";
  if (result < 8) return "selected devices already in use";
  const std::uint32_t user = LoadU32BE(request + 4);
  if (user == kUsbInterfaceUser) return "selected devices already in use by USB Interface";
  std::snprintf(text, sizeof text, "selected devices already in use by %s (%u.%u.%u.%u)", UDP_HostName(user).c_str(),
                user >> 24, (user >> 16) & 0xFF, (user >> 8) & 0xFF, user & 0xFF);
  return text;
}

}  // namespace

// ---- Transport entries ---------------------------------------------------------------------------------------

int ETH_Connect(DrvRecord reply) {
  LinkState& l = L();
  g.toggle = false;
  g.reorder.Clear();
  g.stream = nullptr;
  const std::vector<std::string> nodes = l.pool.empty() ? std::vector<std::string>{l.node} : l.pool;
  NodeResult last;
  bool connected = false;
  while (!connected) {
    for (const std::string& node : nodes) {
      last = ConnectNode(node);
      if (last.connected) {
        DRV_ShowStatus((node + ": connected.").c_str());
        connected = true;
        break;
      }
      DRV_ShowStatus((node + ": " + last.text).c_str());
      Disconnect();
      if (!l.pool.empty()) continue;
      if (last.notResponding && l.mode == LinkConnectionMode::AutoAbort) EndProgram();
      if (last.notResponding && l.mode == LinkConnectionMode::AutoRetry) {
        DRV_LinkError(last.text.c_str());
        break;  // the whole connect loop again
      }
      LINK_StartError(reply, last.code, last.text);
      return -1;
    }
    if (!connected && !l.pool.empty()) {
      LINK_StartError(reply, last.code, last.text);
      return -1;
    }
  }
  while (!Handshake()) DRV_LinkError("Communication with KORVANE failed, trying...");
  const std::string claim = Claim();
  if (!claim.empty()) {
    Disconnect();
    LINK_StartError(reply, 40, claim);
    return -1;
  }
  return 0;
}

int ETH_Exchange(LinkMode mode, std::uint16_t moduleAddress, std::uint8_t channel, std::span<std::uint8_t> buffer,
                 std::size_t length, const LinkReplyCheck& check) {
  while (g.stream) ETH_PollStream();
  if (!g.socket.open()) return 0;
  length = std::min(length, buffer.size());
  std::uint8_t header[kHeader];
  header[0] = g.toggle ? kToggle : 0;
  StoreU16LE(header + 1, static_cast<std::uint16_t>(length + kHeader));
  header[3] = static_cast<std::uint8_t>(mode);
  StoreU16LE(header + 4, moduleAddress);
  header[6] = channel;
  header[7] = 0;
  g.kept.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
  g.failures = 0;
  for (;;) {
    if (SendMessage(header, buffer.data(), length)) {
      const long n = ReceiveReply(buffer, check);
      if (n >= 0) {
        g.toggle = !g.toggle;
        if (g.errorShown) {
          g.errorShown = false;
          DRV_LinkError("");
        }
        return static_cast<int>(n);
      }
    }
    Resynchronise();
    header[0] |= kRepetition;
    std::copy(g.kept.begin(), g.kept.end(), buffer.begin());
  }
}

int ETH_PollStream() {
  if (!g.stream) return -1;
  std::uint8_t* block = g.block.data();
  std::size_t gathered = 0;
  std::uint16_t firstSequence = 0;
  bool error = false;
  for (;;) {
    std::uint8_t head[kDatagramHeader];
    iovec pieces[2] = {{head, kDatagramHeader}, {block + gathered, g.block.size() - gathered}};
    bool truncated = false;
    long n = g.reorder.Take(g.streamSeq, pieces, 2);
    if (n < 0) {
      n = UDP_Receive(g.socket.fd(), pieces, 2, WaitMs(), &truncated);
      if (n <= static_cast<long>(kDatagramHeader) || head[0] != kStream) {
        error = true;
        break;
      }
      const std::uint16_t sequence = LoadU16LE(head + 2);
      if (sequence != g.streamSeq) {
        if (!truncated && UDP_Ahead(sequence, g.streamSeq))
          g.reorder.Put(sequence, pieces, 2, static_cast<std::size_t>(n));
        continue;
      }
    } else {
      truncated = static_cast<std::size_t>(n) > kDatagramHeader + g.block.size() - gathered;
    }
    if (truncated || head[1] > 1) {
      error = true;
      break;
    }
    if (gathered == 0) firstSequence = g.streamSeq;
    ++g.streamSeq;
    gathered += static_cast<std::size_t>(n) - kDatagramHeader;
    if (gathered > kUdpMaxGathered) {
      error = true;
      break;
    }
    if (head[1] == 0) break;
  }
  if (!error && gathered == 0) return 1;
  if (!error && (gathered < 2 || LoadU16LE(block + gathered - 2) != firstSequence)) error = true;
  if (error) {
    ++L().resyncCount;
    const LinkStreamCallback callback = g.stream;
    g.stream = nullptr;
    callback(nullptr, 0);
    return -1;
  }
  g.stream(block, gathered - 2);
  return 1;
}

void ETH_StartStream(LinkStreamCallback callback) {
  g.stream = callback;
  g.streamSeq = static_cast<std::uint16_t>(g.rxSeq << 8);
  g.reorder.Clear();
}

void ETH_Disconnect(DrvRecord reply) {
  Disconnect();
  DrvReplyEmpty(reply);
}

int ETH_PipelineDepth(int n) {
  if (!g.socket.open()) return 0;
  const int want = n * kPipelineBlock;
  int size = 0;
  socklen_t length = sizeof size;
  OS_SocketGetOption(g.socket.fd(), SOL_SOCKET, SO_RCVBUF, &size, &length);
  if (size < want) {
    if (OS_SocketSetOption(g.socket.fd(), SOL_SOCKET, SO_RCVBUF, &want, sizeof want) != 0) return 0;
    length = sizeof size;
    OS_SocketGetOption(g.socket.fd(), SOL_SOCKET, SO_RCVBUF, &size, &length);
  }
  return size >= want ? n : 0;
}

bool ETH_Connected() { return g.socket.open(); }

void ETH_AttachSocket(int fd, std::uint16_t receiveSequence) {
  g = EthState{};
  g.socket = LinkSocket(fd);
  g.txSeq = 1;
  g.rxSeq = receiveSequence;
}
