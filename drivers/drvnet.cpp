// NET transport-layer driver: byte blocks to and from a debug box that runs
// the controller-resident software, as numbered UDP datagrams with a
// retransmission trigger.
#include "drivers/drvnet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/host/ossocket.h"
#include "core/host/bytes.h"
#include "core/host/state.h"
#include "drivers/drvtorvix.h"
#include "drivers/linkudp.h"
#include "core/host/os.h"
#include "drivers/rem.h"

namespace {

// Control packets.
constexpr std::uint8_t kSyncRequest = 2;
constexpr std::uint8_t kConnect = 3;
constexpr std::uint8_t kDisconnect = 4;
constexpr std::uint8_t kRestart = 5;
constexpr std::uint8_t kNotify = 6;
constexpr std::uint8_t kContinue = 7;
constexpr std::uint8_t kSyncReply = 18;
constexpr std::uint8_t kSyncConfirm = 34;
// Connect answers.
constexpr std::uint8_t kConnected = 19;
constexpr std::uint8_t kInUse = 35;
constexpr std::uint8_t kRefused = 83;
// Data datagrams.
constexpr std::uint8_t kToBox = 17;
constexpr std::uint8_t kFromBox = 1;
constexpr std::uint8_t kMoreAndContinue = 2;

constexpr std::size_t kDatagramHeader = 4;
constexpr int kConnectAttempts = 10;
constexpr int kSyncReceives = 20;
constexpr int kDisconnectPackets = 5;
constexpr int kBuffer = 18000;
constexpr int kSmallBuffer = 6000;
constexpr std::uint16_t kTriggerDistance = 100;
constexpr std::uint32_t kMaxPacketLength = 65507;

struct NetState {
  LinkSocket socket;
  std::string lastNode;  // the node name last used to reach a box
  // Settings.
  std::string node = "kvn";
  std::vector<std::string> pool;
  bool broadcast = false;
  bool etherAddressSet = false;
  std::uint8_t etherAddress[6] = {};
  std::uint16_t boxPort = 20000;
  std::uint16_t hostPort = 0;
  std::uint32_t packetLength = 1024;
  std::uint8_t blockCode = 65;
  bool handshake = false;
  bool scramble = false;
  // Connection.
  std::uint16_t txSeq = 0;
  std::uint16_t rxSeq = 0;
  std::uint16_t trigger = 0;
  // The last block sent, kept for a retransmission.
  std::vector<std::uint8_t> lastBlock;
  std::uint16_t lastFirstSeq = 0;
  std::size_t lastSendCount = 0;
  UdpReorderStore reorder;
};

NetState g;

void Reset() { g = NetState{}; }
KvnResetRegistration g_reset(&Reset);

std::uint32_t WaitMs() { return DRV_LinkTimeouts().datagramMs; }

bool SendControl(std::uint8_t type, std::uint16_t sequence, std::uint8_t byte1 = 0) {
  const auto p = UDP_ControlPacket(type, sequence, byte1);
  return UDP_SendBytes(g.socket.fd(), p.data(), p.size());
}

void Disconnect() {
  if (!g.socket.open()) return;
  for (int i = 0; i < kDisconnectPackets; ++i) SendControl(kDisconnect, g.txSeq);
  g.socket.Close();
}

// A text answer: the text after the reply's length word, its length at
// least the code.
void ReplyText(DrvRecord reply, int code, const std::string& text) {
  const std::size_t n = std::min(std::max<std::size_t>(static_cast<std::size_t>(code), text.size() + 1), DrvReplyRoom(reply));
  if (!DrvReplySet(reply, n)) return;
  std::memset(DrvReplyData(reply), 0, n);
  std::memcpy(DrvReplyData(reply), text.data(), std::min(text.size(), n ? n - 1 : 0));
}

// ---- Configuration ------------------------------------------------------------------------

bool Digits(std::string_view text, std::uint32_t* value) {
  if (text.empty() || text.size() > 9) return false;
  std::uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  *value = n;
  return true;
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
    while (at < text.size() && digits < 3) {
      const char c = text[at];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else break;
      value = value * 16 + static_cast<unsigned>(d);
      ++at;
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    out[i] = static_cast<std::uint8_t>(value);
  }
  return at == text.size();
}

bool TakeLine(std::string_view line) {
  auto prefix = [&](std::string_view key, std::string_view* value) {
    if (line.substr(0, key.size()) != key) return false;
    *value = line.substr(key.size());
    return true;
  };
  std::string_view v;
  std::uint32_t n = 0;
  if (prefix("NODE=", &v)) {
    g.node = std::string(v);
  } else if (prefix("POOL=", &v)) {
    std::vector<std::string> pool;
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = v.find(',', start);
      const std::string_view name = v.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      if (!name.empty()) pool.emplace_back(name);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (pool.empty()) return false;
    g.pool = std::move(pool);
  } else if (line == "BROADCAST") {
    g.broadcast = true;
  } else if (prefix("ETHERADDRESS=", &v)) {
    if (!ParseEtherAddress(v, g.etherAddress)) return false;
    g.etherAddressSet = true;
  } else if (prefix("PORT=", &v)) {
    if (!Digits(v, &n) || n > 0xFFFF) return false;
    g.boxPort = static_cast<std::uint16_t>(n);
  } else if (prefix("HOSTPORT=", &v)) {
    if (!Digits(v, &n) || n > 0xFFFF) return false;
    g.hostPort = static_cast<std::uint16_t>(n);
  } else if (prefix("PACKLEN=", &v)) {
    // A datagram carries its 4-byte header and at least one byte.
    if (!Digits(v, &n) || n <= kDatagramHeader || n > kMaxPacketLength) return false;
    g.packetLength = n;
  } else if (line == "SMALLBLOCKS") {
    g.blockCode = 17;
  } else if (line == "HANDSHAKE") {
    g.handshake = true;
  } else if (line == "SCRAMBLE") {
    g.scramble = true;
  } else if (line == "POLLING" || line == "NOBLOCKINGHOOK") {
  } else if (prefix("POLLTIME=", &v) || prefix("POLLTIME2=", &v) || prefix("TIMEOUT=", &v)) {
    if (!Digits(v, &n)) return false;
  } else {
    return false;
  }
  return true;
}

// ---- Connect ---------------------------------------------------------------------------------

struct NodeResult {
  bool connected = false;
  int code = 20;
  std::string text;
};

std::string InUseText(std::uint32_t user) {
  switch (user) {
    case 0x01010101: return "KORVANE already in use by Fiber Optic Interface";
    case 0x01010102: return "KORVANE already in use by Parallel Interface";
    case 0x01010103: return "KORVANE already in use by IrDA Interface";
    case 0x01010104: return "KORVANE already in use by USB Interface";
    case 0x0101010B: return "this KORVANE unit cannot work with controller resident software";
    case 0: return "KORVANE access refused";
    default: break;
  }
  char text[256];
  std::snprintf(text, sizeof text, "KORVANE already in use by %s (%u.%u.%u.%u)", UDP_HostName(user).c_str(), user >> 24,
                (user >> 16) & 0xFF, (user >> 8) & 0xFF, user & 0xFF);
  return text;
}

NodeResult ConnectNode(const std::string& node) {
  g.lastNode = node;
  std::uint32_t packetLength = g.packetLength;
  std::uint16_t hostPort = 0;
  if (const char* e = UDP_OpenSocket(g.socket, g.hostPort, g.blockCode == 17 ? kSmallBuffer : kBuffer, &packetLength,
                                     &hostPort))
    return {false, 20, e};
  const int fd = g.socket.fd();
  std::uint32_t box = 0;
  if (g.broadcast) {
    const int r = UDP_BroadcastQuery(fd, UDP_NameQuery(hostPort, node), g.boxPort, WaitMs(), &box);
    if (r == 1) return {false, 20, "cannot broadcast on socket"};
    if (r == 2) return {false, 20, "cannot send broadcast"};
    if (r == 3) return {false, 20, "no response to broadcast name (" + node + ")"};
  } else if (!UDP_ResolveNode(node, &box)) {
    return {false, 20, "node name (" + node + ") unknown"};
  }
  if (g.etherAddressSet) {
    const int r = UDP_BroadcastQuery(fd, UDP_EtherQuery(hostPort, box, g.etherAddress), g.boxPort, WaitMs(), &box);
    if (r == 1) return {false, 20, "cannot broadcast on socket"};
    if (r == 2) return {false, 20, "cannot send broadcast"};
    if (r == 3) return {false, 20, "no response to broadcast etheraddress"};
  }
  if (!UDP_ConnectTo(fd, box, g.boxPort)) return {false, 20, "node name (" + node + ") unknown"};
  std::vector<std::uint8_t> packet(packetLength, 0);
  std::vector<std::uint8_t> answer(packetLength, 0);
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    g.txSeq = 1;
    std::fill(packet.begin(), packet.end(), 0);
    packet[0] = kConnect;
    StoreU16LE(&packet[2], 1);
    StoreU16LE(&packet[4], g.boxPort);
    StoreU16LE(&packet[6], hostPort);
    UDP_PutName(&packet[kUdpNameAt]);
    UDP_SendBytes(fd, packet.data(), packet.size());
    iovec piece{answer.data(), answer.size()};
    bool truncated = false;
    const long n = UDP_Receive(fd, &piece, 1, WaitMs(), &truncated);
    if (n < static_cast<long>(kUdpControlSize) || truncated || !UDP_NameMatches(&answer[kUdpNameAt])) continue;
    switch (answer[0]) {
      case kConnected:
        g.rxSeq = LoadU16LE(&answer[2]);
        g.trigger = static_cast<std::uint16_t>(g.rxSeq - kTriggerDistance);
        g.packetLength = static_cast<std::uint32_t>(n);
        return {true, 0, ""};
      case kRefused:
        return {false, 20, "this KORVANE unit cannot work with controller resident software"};
      case kInUse:
        return {false, 20, InUseText(LoadU32BE(&answer[4]))};
      default:
        break;
    }
  }
  return {false, 50, "KORVANE (" + node + ") not responding"};
}

void Start(DrvRecord reply) {
  g.reorder.Clear();
  const std::vector<std::string> nodes = g.pool.empty() ? std::vector<std::string>{g.node} : g.pool;
  NodeResult last;
  for (const std::string& node : nodes) {
    last = ConnectNode(node);
    if (!g.pool.empty()) DRV_ShowStatus((node + ": " + (last.connected ? "connected." : last.text)).c_str());
    if (last.connected) {
      DrvReplyEmpty(reply);
      return;
    }
    Disconnect();
  }
  ReplyText(reply, last.code, last.text);
}

// ---- Blocks ---------------------------------------------------------------------------------------

// Sends a block as data datagrams numbered from first; last piece first
// with SCRAMBLE.
bool SendBlock(const std::uint8_t* data, std::size_t length, std::uint16_t first) {
  const std::size_t per = g.packetLength - kDatagramHeader;
  const std::size_t pieces = std::max<std::size_t>(1, (length + per - 1) / per);
  for (std::size_t k = 0; k < pieces; ++k) {
    const std::size_t i = g.scramble ? pieces - 1 - k : k;
    const std::size_t at = i * per;
    const std::size_t n = std::min(per, length - std::min(at, length));
    std::uint8_t head[kDatagramHeader] = {kToBox, static_cast<std::uint8_t>(i + 1 < pieces ? 1 : 0), 0, 0};
    StoreU16LE(head + 2, static_cast<std::uint16_t>(first + i));
    iovec parts[2] = {{head, kDatagramHeader}, {const_cast<std::uint8_t*>(data + at), n}};
    if (!UDP_Send(g.socket.fd(), parts, n ? 2 : 1)) return false;
  }
  return true;
}

void SendRequestBlock(DrvRecord request, DrvRecord reply) {
  const int length = DrvRequestLength(request);
  const std::size_t n = length > 1 ? static_cast<std::size_t>(length - 1) : 0;
  const std::uint8_t* data = request.data() + 3;
  if (!g.socket.open()) {
    DrvReplyEmpty(reply);
    return;
  }
  const std::size_t per = g.packetLength - kDatagramHeader;
  const std::size_t pieces = std::max<std::size_t>(1, (n + per - 1) / per);
  g.lastBlock.assign(data, data + n);
  g.lastFirstSeq = g.txSeq;
  g.lastSendCount = n;
  const bool sent = SendBlock(g.lastBlock.data(), n, g.txSeq);
  g.txSeq = static_cast<std::uint16_t>(g.txSeq + pieces);
  if (!sent || !DrvReplySet(reply, n)) DrvReplyEmpty(reply);
}

// Keeps the display and the remote-control channels served while the box
// computes, until the link socket has input.
void WaitForBox() {
  if (OS_EventWaitMarker() != 0) return;
  if (DRV_LinkErrorFlag()) {
    OS_WaitEvents(0);
    return;
  }
  if (!DRV_DispatchActivity()) return;
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign(1, OS_SocketPollEntry(g.socket.fd(), POLLIN));
    for (int s : REM_ChannelSockets()) fds.push_back(OS_SocketPollEntry(s, POLLIN));
    if (OS_SocketPoll(fds.data(), fds.size(), 0) > 0) {
      if (!(fds[0].revents & POLLIN)) NET_WaitHook();
      break;
    }
    if (DRV_LinkErrorFlag()) break;
    OS_WaitEvents(10);
  }
  OS_ClearEventMarker();
}

void ReceiveBlock(DrvRecord reply) {
  DrvReplyEmpty(reply);
  if (!g.socket.open()) return;
  WaitForBox();
  std::uint8_t* out = DrvReplyData(reply);
  const std::size_t room = std::min(DrvReplyRoom(reply), kUdpMaxGathered);
  std::size_t gathered = 0;
  const std::uint16_t begin = g.rxSeq;
  for (;;) {
    std::uint8_t head[kDatagramHeader];
    iovec pieces[2] = {{head, kDatagramHeader}, {out + gathered, std::min(room - gathered, g.packetLength - kDatagramHeader)}};
    const std::size_t capacity = kDatagramHeader + pieces[1].iov_len;
    bool truncated = false;
    long n = g.reorder.Take(g.rxSeq, pieces, 2);
    if (n >= 0) {
      truncated = static_cast<std::size_t>(n) > capacity;
    } else {
      n = UDP_Receive(g.socket.fd(), pieces, 2, DRV_LinkTimeouts().blockMs, &truncated);
      if (n <= static_cast<long>(kDatagramHeader) || head[0] != kFromBox) return;
      const std::uint16_t sequence = LoadU16LE(head + 2);
      if (sequence == g.trigger) {
        // The box repeats its previous answer: it missed the last block.
        SendBlock(g.lastBlock.data(), g.lastBlock.size(), g.lastFirstSeq);
        continue;
      }
      if (sequence != g.rxSeq) {
        if (!truncated && UDP_Ahead(sequence, g.rxSeq)) g.reorder.Put(sequence, pieces, 2, static_cast<std::size_t>(n));
        continue;
      }
    }
    // The expected datagram; a block that would not fit is not taken.
    if (truncated || head[1] > kMoreAndContinue) return;
    ++g.rxSeq;
    gathered += static_cast<std::size_t>(n) - kDatagramHeader;
    if (gathered > kUdpMaxGathered) return;
    if (head[1] == kMoreAndContinue && !SendControl(kContinue, g.txSeq)) return;
    if (head[1] == 0) {
      g.trigger = begin;
      DrvReplySet(reply, gathered);
      return;
    }
  }
}

void Resynchronise(DrvRecord reply) {
  DrvReplyEmpty(reply);
  if (!g.socket.open() || !SendControl(kSyncRequest, g.txSeq)) return;
  g.reorder.Clear();
  for (int i = 0; i < kSyncReceives; ++i) {
    std::uint8_t p[64];
    iovec piece{p, sizeof p};
    bool truncated = false;
    const long n = UDP_Receive(g.socket.fd(), &piece, 1, WaitMs(), &truncated);
    if (n <= 0) return;
    if (n != static_cast<long>(kUdpControlSize)) continue;
    if (p[0] == kRestart) {
      if (!SendControl(kSyncRequest, g.txSeq)) return;
      continue;
    }
    if (p[0] == kSyncReply && UDP_NameMatches(p + kUdpNameAt)) {
      g.rxSeq = LoadU16LE(p + 2);
      g.trigger = static_cast<std::uint16_t>(g.rxSeq - kTriggerDistance);
      if (SendControl(kSyncConfirm, g.txSeq, g.handshake ? 1 : 0) && DrvReplySet(reply, 1)) DrvReplyData(reply)[0] = 1;
      return;
    }
  }
}

void Capability(DrvRecord reply) {
  if (!DrvReplySet(reply, 68)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, 68);
  d[0] = 0x01;
  d[1] = 0x21;
  d[2] = 0x34;
  std::memcpy(d + 3, "UNIX UDP", 8);
  d[65] = g.blockCode;
  d[66] = 0;
  d[67] = 100;
}

}  // namespace

void DRV_NetDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  const int length = DrvRequestLength(request);
  if (length < 1) {
    DrvReplyEmpty(reply);
    return;
  }
  switch (request[2]) {
    case 0:
      Start(reply);
      return;
    case 1:
      // The stop reason follows the operation byte.
      if (request.size() < 4 || request[3] == 0) Disconnect();
      DrvReplyEmpty(reply);
      return;
    case 2: {
      const char* line = DrvRequestText(request, 3);
      if (line && TakeLine(line)) {
        DrvReplyEmpty(reply);
      } else if (DrvReplySet(reply, 32)) {
        std::memset(DrvReplyData(reply), 0, 32);
        std::memcpy(DrvReplyData(reply) + 2, "syntax error", 12);
      }
      return;
    }
    case 3:
      Capability(reply);
      return;
    case 4:
    case 7:
      SendRequestBlock(request, reply);
      return;
    case 5:
      ReceiveBlock(reply);
      return;
    case 6:
      Resynchronise(reply);
      return;
    case 8:
      if (!DrvReplySet(reply, g.lastSendCount)) DrvReplyEmpty(reply);
      return;
    case 9:
      if (g.socket.open()) SendControl(kNotify, g.txSeq);
      DrvReplyEmpty(reply);
      return;
    case 10:
      if (g.socket.open() && UDP_DataWaiting(g.socket.fd())) {
        if (DrvReplySet(reply, 1)) DrvReplyData(reply)[0] = 1;
      } else {
        DrvReplyEmpty(reply);
      }
      return;
    default:
      return;
  }
}

const std::string& NET_LastNodeName() { return g.lastNode; }
void NET_SetLastNodeName(const std::string& node) { g.lastNode = node; }

void NET_AttachSocket(int fd, std::uint16_t receiveSequence) {
  g.socket = LinkSocket(fd);
  g.reorder.Clear();
  g.txSeq = 1;
  g.rxSeq = receiveSequence;
  g.trigger = static_cast<std::uint16_t>(receiveSequence - kTriggerDistance);
}
