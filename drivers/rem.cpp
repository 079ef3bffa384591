// Remote-control, assistant and inter-instance channels: the channel driver
// with its UDP sockets, connect and sync handshakes, message transfer, and
// the channel services that the dispatcher runs around every driver call.
#include "drivers/rem.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "core/host/ossocket.h"
#include "core/host/bytes.h"
#include "core/host/state.h"
#include "drivers/drvhost.h"
#include "core/host/os.h"
#include "core/host/platform.h"

namespace {

constexpr char kMagic[] = "KORVANE";  // at offset 8 of every control packet, with its zero
constexpr std::size_t kControlLength = 16;
constexpr std::size_t kPollReceiveMax = 1472;
constexpr std::size_t kInterComReceiveMax = 1000;
// The input word 0x7E04 + datagram length stays an InterCom request word
// (0x7Exx) only up to this datagram length.
constexpr long kInterComDatagramMax = 251;
constexpr std::size_t kNotifyLimit = 1471;
constexpr std::size_t kMirrorLimit = 4351;  // poll and screen requests mirrored for a client
constexpr std::size_t kDatagramMax = 65536;
constexpr int kStrangerRounds = 64;         // packets taken away unread on the converter-less GDB channel
// The longest a channel spends in one go taking datagrams it does not act on
// off its socket; a flood is drained well before it fills the socket's buffer
// ahead of the client's packets, and a flood that does not stop still leaves
// the main loop its turn.
constexpr std::uint64_t kDrainBudgetUs = 20000;
// The warning about a stranger's packet goes to the console at most this often.
constexpr std::uint64_t kStrangerWarningUs = 1000000;
constexpr std::size_t kInterComPeersMax = 64;
constexpr std::uint16_t kGdbConnectPort = 30000;

enum PacketType : std::uint8_t {
  kData = 1,
  kSync = 2,
  kConnect = 3,
  kDisconnect = 4,
  kNotify = 6,
  kDataFromClient = 17,
  kSyncAnswer = 18,
  kConnectAnswer = 19,
  kSyncDone = 34,
  kInterCom = 0x44,
};

struct Peer {
  std::uint32_t address = 0;  // host order: first octet most significant
  std::uint16_t port = 0;
  bool known = false;
  bool operator==(const Peer& o) const { return known == o.known && address == o.address && port == o.port; }
};

struct Channel {
  int sock = -1;
  std::uint16_t expectedSequence = 0;
  std::uint8_t clientBytes[2] = {0, 0};
  std::uint16_t localPort = 0;
  std::uint16_t configuredPort = 0;
  std::uint16_t transmitPort = 0;
  std::uint16_t clientReceivePort = 0;
  Peer peer;
  std::vector<std::uint8_t> mirror;  // dispatcher-form copy of the mirrored request
  std::vector<std::uint8_t> merge;   // the client's answer (reply record)
  bool buffers = false;
  bool connected = false;
  int exchange = -1;
  bool toggle = false;
  int retries = kRemRetries;
  int mode = 0;
  bool gdbWake = false;
  bool strangerWarned = false;
  std::uint64_t strangerWarningUs = 0;  // when the stranger warning was last printed
  std::uint32_t bindAddress = INADDR_LOOPBACK;
  bool bindSet = false;
  std::vector<std::uint32_t> interComPeers;  // accepted InterCom senders besides loopback
  std::vector<Peer> connectPeers;            // the only senders a connect is taken from (port 0: any)
};

struct LogCloser {
  void operator()(std::FILE* f) const {
    if (f && f != stdout) std::fclose(f);
  }
};

struct RemState {
  std::array<Channel, kRemChannels> channels{};
  bool merging = false;
  std::uint32_t packetLength = 1024;
  std::unique_ptr<std::FILE, LogCloser> log;
  bool gdbBreak = false;
  std::vector<int> sockets;
  std::string lastModeName;  // the GDB channel answers the name of the previous query
  RemGdbRequestConverter gdbRequest = nullptr;
  RemGdbReplyConverter gdbReply = nullptr;
  std::vector<std::uint8_t> datagram;  // receive buffer of every channel
};

RemState g;

void Reset() {
  for (Channel& c : g.channels)
    if (c.sock >= 0) OS_SocketClose(c.sock);
  g = RemState{};
}
KvnResetRegistration g_reset(&Reset);

bool Valid(int channel) { return channel >= 0 && channel < kRemChannels; }

std::uint8_t* Datagram() {
  if (g.datagram.size() < kDatagramMax) g.datagram.assign(kDatagramMax, 0);
  return g.datagram.data();
}

// ---- Diagnostic log ------------------------------------------------------------

#ifdef _WIN32
// The C99 formats of the C library's printf (__USE_MINGW_ANSI_STDIO).
void Log(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
void Log(const char* format, ...) {
  if (!g.log) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(g.log.get(), format, args);
  va_end(args);
}

void LogBytes(const std::uint8_t* data, long length, bool ok) {
  if (!g.log) return;
  for (long i = 0; i < length; ++i) std::fprintf(g.log.get(), " %02x", data[i]);
  std::fprintf(g.log.get(), ok ? " o.k.\n" : " failed\n");
  std::fflush(g.log.get());
}

void LogPeer(const char* what, const Peer& p, const std::uint8_t* data, long length, bool ok) {
  Log("%s %d.%d.%d.%d:%d len: %ld msg:", what, static_cast<int>(p.address >> 24),
      static_cast<int>((p.address >> 16) & 0xFF), static_cast<int>((p.address >> 8) & 0xFF),
      static_cast<int>(p.address & 0xFF), p.port, length);
  LogBytes(data, std::max(0L, length), ok);
}

// ---- Sockets ---------------------------------------------------------------------

sockaddr_in ToSockaddr(const Peer& p) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(p.address);
  a.sin_port = htons(p.port);
  return a;
}

Peer FromSockaddr(const sockaddr_in& a) {
  Peer p;
  p.address = ntohl(a.sin_addr.s_addr);
  p.port = ntohs(a.sin_port);
  p.known = true;
  return p;
}

// 1 when the socket has data within the time-out, 0 when not, -1 on error.
int WaitReadable(int sock, std::uint32_t timeoutUs) {
  if (sock < 0) return -1;
  pollfd p = OS_SocketPollEntry(sock, POLLIN);
  int r;
#ifdef _WIN32
  // WinSock waits in milliseconds.
  do {
    r = OS_SocketPoll(&p, 1, static_cast<int>((timeoutUs + 999) / 1000));
  } while (r < 0 && errno == EINTR);
#else
  timespec t{static_cast<time_t>(timeoutUs / 1000000), static_cast<long>(timeoutUs % 1000000) * 1000};
  do {
    r = ppoll(&p, 1, &t, nullptr);
  } while (r < 0 && errno == EINTR);
#endif
  if (r < 0) return -1;
  return r > 0 && (p.revents & (POLLIN | POLLERR)) ? 1 : 0;
}

// Time left of a budget: what the clock says has passed, at least `spent`.
std::uint32_t Remaining(std::uint32_t budgetUs, std::uint64_t startUs) {
  std::uint64_t used = OS_GetMicros64() - startUs;
  return used >= budgetUs ? 0 : static_cast<std::uint32_t>(budgetUs - used);
}

// Receives one datagram (MSG_PEEK with peek); its full length (a datagram
// longer than max is cut, the length tells), -1 on error.
long ReceiveFrom(int sock, std::uint8_t* buffer, std::size_t max, Peer& from, bool peek = false) {
  sockaddr_in a{};
  socklen_t alen = sizeof a;
  ssize_t n;
  do {
    n = OS_SocketReceiveFrom(sock, buffer, max, MSG_TRUNC | MSG_DONTWAIT | (peek ? MSG_PEEK : 0),
                 reinterpret_cast<sockaddr*>(&a), &alen);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  from = FromSockaddr(a);
  return static_cast<long>(n);
}

bool SendTo(Channel& c, const Peer& to, const std::uint8_t* data, std::size_t length, const char* what) {
  if (c.sock < 0 || !to.known) return false;
  sockaddr_in a = ToSockaddr(to);
  ssize_t n;
  do {
    n = OS_SocketSendTo(c.sock, data, length, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } while (n < 0 && errno == EINTR);
  bool ok = n == static_cast<ssize_t>(length);
  if (what) LogPeer((std::string(what) + " to:").c_str(), to, data, static_cast<long>(length), ok);
  return ok;
}

void SendAck(Channel& c) {
  const std::uint8_t plus = '+';
  SendTo(c, c.peer, &plus, 1, nullptr);
}

// A control packet of the type: "KORVANE" and its zero at offset 8.
bool IsControl(const std::uint8_t* p, long length, std::uint8_t type) {
  return length >= static_cast<long>(kControlLength) && p[0] == type && std::memcmp(p + 8, kMagic, 8) == 0;
}

bool IsLoopback(std::uint32_t address) { return (address >> 24) == 127; }

// A stranger's packet is reported on the console; a flood of them once a
// second, not once a datagram.
void WarnStranger(Channel& c) {
  const std::uint64_t now = OS_GetMicros64();
  if (c.strangerWarned && now - c.strangerWarningUs < kStrangerWarningUs) return;
  c.strangerWarned = true;
  c.strangerWarningUs = now;
  OS_ConsolePrint("WARNING: other system tried to connect");
}

bool InterComAllowed(const Channel& c, const Peer& from) {
  if (IsLoopback(from.address)) return true;
  return std::find(c.interComPeers.begin(), c.interComPeers.end(), from.address) != c.interComPeers.end();
}

// A connect is taken from anyone who reaches the channel's socket unless its
// section names the peers with "PEER="; then only from those.
bool ConnectAllowed(const Channel& c, const Peer& from) {
  if (c.mode == 3 || c.connectPeers.empty()) return true;
  return std::any_of(c.connectPeers.begin(), c.connectPeers.end(), [&](const Peer& p) {
    return p.address == from.address && (p.port == 0 || p.port == from.port);
  });
}

void AddInterComPeer(Channel& c, std::uint32_t address) {
  if (IsLoopback(address) || InterComAllowed(c, Peer{address, 0, true})) return;
  if (c.interComPeers.size() >= kInterComPeersMax) c.interComPeers.erase(c.interComPeers.begin());
  c.interComPeers.push_back(address);
}

void WatchSocket(int sock) {
  if (std::find(g.sockets.begin(), g.sockets.end(), sock) == g.sockets.end()) g.sockets.push_back(sock);
}

void UnwatchSocket(int sock) { g.sockets.erase(std::remove(g.sockets.begin(), g.sockets.end(), sock), g.sockets.end()); }

std::string Dotted(std::uint32_t a) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  return text;
}

// ---- Driver replies --------------------------------------------------------------

// A start error: the text with its zero, at least 20 bytes, cut to the room.
void ReplyText(DrvRecord reply, const char* text) {
  std::size_t length = std::strlen(text);
  std::size_t n = std::min(std::max<std::size_t>(20, length + 1), DrvReplyRoom(reply));
  if (n == 0 || !DrvReplySet(reply, n)) return;
  std::memset(DrvReplyData(reply), 0, n);
  std::memcpy(DrvReplyData(reply), text, std::min(length, n));
}

void ReplySyntaxError(DrvRecord reply) {
  if (!DrvReplySet(reply, 32)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, 32);
  std::memcpy(d + 2, "syntax error", 12);
}

// A decimal number of at most max; false for any other character.
bool ParseDecimal(const char* text, std::uint32_t max, std::uint32_t& value) {
  value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(*p - '0');
    if (value > max) return false;
  }
  return true;
}

bool ParseAddress(const char* text, std::uint32_t& address) {
  in_addr a{};
  if (inet_pton(AF_INET, text, &a) != 1) return false;
  address = ntohl(a.s_addr);
  return true;
}

// ---- Operations ------------------------------------------------------------------

void Setting(Channel& c, DrvRecord request, DrvRecord reply) {
  const char* line = DrvRequestText(request, 3);
  if (!line) {
    ReplySyntaxError(reply);
    return;
  }
  std::uint32_t value = 0;
  if (std::strncmp(line, "DIAG=", 5) == 0) {
    g.log.reset();
    if (line[5] == '\0') {
      g.log.reset(stdout);
    } else {
      g.log.reset(std::fopen(line + 5, "w"));
    }
  } else if (std::strncmp(line, "PORT=", 5) == 0) {
    if (!ParseDecimal(line + 5, 65535, value)) return ReplySyntaxError(reply);
    c.configuredPort = static_cast<std::uint16_t>(value);
  } else if (std::strncmp(line, "PACKLEN=", 8) == 0) {
    // Each packet carries four header bytes and at least one payload byte.
    if (!ParseDecimal(line + 8, kRemBufferSize, value) || value < 5) return ReplySyntaxError(reply);
    g.packetLength = value;
  } else if (std::strncmp(line, "BIND=", 5) == 0) {
    if (!ParseAddress(line + 5, value)) return ReplySyntaxError(reply);
    c.bindAddress = value;
    c.bindSet = true;
  } else if (std::strncmp(line, "PEER=", 5) == 0) {
    // An address, on the channels that take connects optionally with the
    // port the peer sends from: "PEER=127.0.0.1:40000".
    std::string text = line + 5;
    std::uint32_t port = 0;
    std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
      if (!ParseDecimal(text.c_str() + colon + 1, 65535, port) || colon + 1 == text.size() || port == 0)
        return ReplySyntaxError(reply);
      text.resize(colon);
    }
    if (!ParseAddress(text.c_str(), value)) return ReplySyntaxError(reply);
    AddInterComPeer(c, value);
    if (c.connectPeers.size() >= kInterComPeersMax) c.connectPeers.erase(c.connectPeers.begin());
    c.connectPeers.push_back(Peer{value, static_cast<std::uint16_t>(port), true});
  } else {
    return ReplySyntaxError(reply);
  }
  DrvReplyEmpty(reply);
}

void Start(int channel, Channel& c, DrvRecord reply) {
  if (!c.buffers) {
    Log("init client %d\n", channel);
    try {
      c.mirror.assign(kRemBufferSize, 0);
      c.merge.assign(kRemBufferSize + 2, 0);
    } catch (const std::bad_alloc&) {
      DRV_FatalExit("NOT ENOUGH MEMORY");
    }
    c.buffers = true;
  }
  if (c.sock < 0) {
    int s = OS_SocketOpen(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return ReplyText(reply, "cannot create read socket");
    Peer local{c.bindAddress, c.configuredPort, true};
    sockaddr_in a = ToSockaddr(local);
    if (OS_SocketBind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      OS_SocketClose(s);
      return ReplyText(reply, "cannot bind read socket");
    }
    socklen_t alen = sizeof a;
    if (OS_SocketName(s, reinterpret_cast<sockaddr*>(&a), &alen) != 0) {
      OS_SocketClose(s);
      return ReplyText(reply, "cannot identify port");
    }
    c.sock = s;
    c.localPort = ntohs(a.sin_port);
    c.peer = Peer{};
    c.gdbWake = false;
    if (c.bindAddress != INADDR_LOOPBACK) {
      std::string text = "Remote channel " + std::to_string(channel) + " listens on " + Dotted(c.bindAddress) +
                         " port " + std::to_string(c.localPort);
      OS_ConsolePrint(text.c_str());
    }
  }
  int size = 0;
  socklen_t slen = sizeof size;
  bool ok = OS_SocketGetOption(c.sock, SOL_SOCKET, SO_RCVBUF, &size, &slen) == 0;
  if (ok && size > 0 && static_cast<std::uint32_t>(size) < g.packetLength) g.packetLength = static_cast<std::uint32_t>(size);
  if (ok && size < 6000) {
    int want = 6000;
    ok = OS_SocketSetOption(c.sock, SOL_SOCKET, SO_RCVBUF, &want, sizeof want) == 0;
  }
  int send = static_cast<int>(kRemMessageLimit);
  if (ok) ok = OS_SocketSetOption(c.sock, SOL_SOCKET, SO_SNDBUF, &send, sizeof send) == 0;
  if (!ok) return ReplyText(reply, "cannot allocate buffer for socket");
  WatchSocket(c.sock);
  DrvReplyEmpty(reply);
}

void Stop(Channel& c, DrvRecord reply) {
  if (c.sock >= 0) {
    UnwatchSocket(c.sock);
    OS_SocketClose(c.sock);
  }
  c.sock = -1;
  c.localPort = 0;
  c.connected = false;
  c.peer = Peer{};
  g.log.reset();
  DrvReplyEmpty(reply);
}

void Capabilities(const Channel& c, DrvRecord reply) {
  if (!DrvReplySet(reply, 70)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, 70);
  d[0] = static_cast<std::uint8_t>('0' + c.mode);
  d[1] = 0x24;
  d[2] = 0x40;
  std::memcpy(d + 3, "Sockets-", 8);
  static const char* const kNames[] = {"REMOTE", "ASSIST", "RCL", "IC"};
  if (c.mode >= 0 && c.mode < 4) g.lastModeName = kNames[c.mode];
  std::memcpy(d + 11, g.lastModeName.c_str(), std::min<std::size_t>(g.lastModeName.size(), 56));
  StoreU16LE(d + 68, c.configuredPort);
}

// Sends a message to the client as data packets of at most packet length - 4
// payload bytes each.
bool SendMessage(Channel& c, const std::uint8_t* data, std::size_t length) {
  if (!c.peer.known) return false;
  const std::size_t piece = g.packetLength - 4;
  std::vector<std::uint8_t> packet(4 + std::min(piece, length));
  std::size_t at = 0;
  do {
    std::size_t k = std::min(piece, length - at);
    packet.resize(4 + k);
    packet[0] = kData;
    packet[1] = at + k < length ? 1 : 0;
    packet[2] = c.clientBytes[0];
    packet[3] = c.clientBytes[1];
    if (k) std::memcpy(packet.data() + 4, data + at, k);
    if (!SendTo(c, c.peer, packet.data(), packet.size(), "transmit")) return false;
    at += k;
  } while (at < length);
  return true;
}

// Receives one message of data packets into out (at most room bytes); the
// joined length, or -1 when it failed.
long ReceiveMessage(int channel, Channel& c, std::uint8_t* out, std::size_t room) {
  std::uint8_t* packet = Datagram();
  std::size_t total = 0;
  // Each packet is awaited for one receive time-out; packets dropped on the
  // way do not extend it.
  std::uint64_t since = OS_GetMicros64();
  for (;;) {
    bool ack = total + 2 * static_cast<std::size_t>(g.packetLength) > 6000;
    long n = REM_ReceivePacket(channel, Remaining(kRemReceiveTimeoutUs, since), packet, kDatagramMax, ack);
    if (n < 5 || packet[0] != kDataFromClient) return -1;
    std::uint16_t sequence = LoadU16LE(packet + 2);
    if (sequence != c.expectedSequence) {
      // A repeated or stray packet: wait for the one expected.
      if (Remaining(kRemReceiveTimeoutUs, since) == 0) return -1;
      continue;
    }
    ++c.expectedSequence;
    since = OS_GetMicros64();
    std::size_t payload = static_cast<std::size_t>(n) - 4;
    if (total + payload > kRemMessageLimit || total + payload > room) return -1;
    std::memcpy(out + total, packet + 4, payload);
    total += payload;
    if (packet[1] == 0) return static_cast<long>(total);
  }
}

void SyncOperation(int channel, Channel& c, DrvRecord reply) {
  DrvReplyEmpty(reply);
  if (!c.connected) {
    if (channel != kChannelRemote) return;
    if (HOST_RemoteExitFlag()) DRV_FatalExit("connection to REMOTE broken");
    OS_ConsolePrint("waiting for REMOTE connection ...");
    while (!c.connected) {
      if (c.sock < 0) return;
      WaitReadable(c.sock, kRemReceiveTimeoutUs);
      REM_AcceptConnect(channel);
    }
    // The connect synchronised the channel already.
    if (DrvReplySet(reply, 1)) DrvReplyData(reply)[0] = 1;
    return;
  }
  std::uint8_t packet[kControlLength];
  std::uint8_t* buffer = Datagram();
  long n = REM_ReceivePacket(channel, kRemReceiveTimeoutUs, buffer, kDatagramMax, false);
  if (n != static_cast<long>(kControlLength) || !IsControl(buffer, n, kSync)) return;
  c.clientBytes[0] = buffer[2];
  c.clientBytes[1] = buffer[3];
  std::memset(packet, 0, sizeof packet);
  packet[0] = kSyncAnswer;
  packet[2] = c.clientBytes[0];
  packet[3] = c.clientBytes[1];
  std::memcpy(packet + 8, kMagic, 8);
  SendTo(c, c.peer, packet, sizeof packet, "transmit sync");
  for (int i = 0; i < 3; ++i) {
    n = REM_ReceivePacket(channel, kRemReceiveTimeoutUs, buffer, kDatagramMax, false);
    if (n == static_cast<long>(kControlLength) && IsControl(buffer, n, kSyncDone)) {
      if (DrvReplySet(reply, 1)) DrvReplyData(reply)[0] = 1;
      return;
    }
    if (!c.connected) return;
  }
}

void Resolve(DrvRecord request, DrvRecord reply) {
  DrvReplyEmpty(reply);
  const char* name = DrvRequestText(request, 3);
  if (!name) return;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return;
  std::uint32_t address = ntohl(reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(list);
  if (DrvReplySet(reply, 4)) StoreU32LE(DrvReplyData(reply), address);
}

void InterComSend(Channel& c, DrvRecord request, int length, DrvRecord reply) {
  DrvReplyEmpty(reply);
  // address (4), port (2), kind (1), sub-kind (1), payload
  if (length < 9) return;
  const std::uint8_t* a = request.data() + 3;
  Peer to{LoadU32LE(a), LoadU16LE(a + 4), true};
  std::size_t payload = static_cast<std::size_t>(length) - 9;
  std::vector<std::uint8_t> packet(4 + payload);
  packet[0] = kInterCom;
  packet[1] = static_cast<std::uint8_t>((a[6] & 0x0F) | ((a[7] & 0x0F) << 4));
  StoreU16LE(packet.data() + 2, c.configuredPort);
  if (payload) std::memcpy(packet.data() + 4, a + 8, payload);
  c.peer = to;
  // Answers from an instance addressed here are expected.
  AddInterComPeer(c, to.address);
  SendTo(c, to, packet.data(), packet.size(), "transmit intercom");
}

// ---- Connections -----------------------------------------------------------------

void ConnectAnswer(int channel, Channel& c, const Peer& from, std::uint8_t* packet, long length) {
  c.transmitPort = LoadU16LE(packet + 4);
  c.clientReceivePort = LoadU16LE(packet + 6);
  c.peer = from;
  if (c.clientReceivePort != 0) c.peer.port = c.clientReceivePort;
  Log("receive port: %d, transmit port: %d\n", c.clientReceivePort, c.transmitPort);
  c.connected = true;
  c.expectedSequence = 0;
  packet[0] = kConnectAnswer;
  SendTo(c, c.peer, packet, static_cast<std::size_t>(length), "connect response send");
  REM_Sync(channel);
  if (!c.connected) return;
  char host[NI_MAXHOST] = "???";
  sockaddr_in a = ToSockaddr(c.peer);
  if (getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
    std::strcpy(host, "???");
  std::string text = std::string("KORVANE Assistant ") + host + " (" + Dotted(c.peer.address) + ") connected.";
  OS_ConsolePrint(text.c_str());
}

// True for a datagram of the connected client that carries nothing for the
// channel between two messages: a data packet that is out of sequence (a
// repeat of one taken already, or one whose predecessors never came) or too
// short for a payload, an acknowledgement, an empty datagram, or a notify.
// Dropping it costs the session nothing: the client repeats what it still
// wants answered under the sequence number expected.
bool IdleForChannel(const Channel& c, const std::uint8_t* head, long length) {
  if (c.mode == 3 || c.mode == 4) return false;
  if (length == 0) return true;
  if (head[0] == kDataFromClient) return length < 5 || LoadU16LE(head + 2) != c.expectedSequence;
  if (length == 1 && head[0] == '+') return true;
  return head[0] == kNotify && c.connected;
}

// Takes the datagrams that the channel does not act on off the socket: those
// of senders other than the connected client (on the InterCom channel, of
// senders not accepted) and the client's own idle ones.  True when the next
// datagram is one to read; false when the socket is empty, or when the drain
// budget ran out with more of them still coming.
bool DrainForeign(int channel, Channel& c) {
  const std::uint64_t start = OS_GetMicros64();
  std::uint8_t head[16];
  for (;;) {
    Peer from;
    long n = ReceiveFrom(c.sock, head, sizeof head, from, true);
    if (n < 0) return false;
    bool accepted = channel == kChannelInterCom ? InterComAllowed(c, from)
                    : c.mode == 4               ? !c.peer.known || from == c.peer
                                                : from == c.peer;
    if (accepted && !IdleForChannel(c, head, n)) return true;
    ReceiveFrom(c.sock, Datagram(), kDatagramMax, from);
    if (!accepted) WarnStranger(c);
    if (OS_GetMicros64() - start >= kDrainBudgetUs) return false;
  }
}

void CopyIntoMirror(Channel& c, DrvRecord request, std::size_t length, int state) {
  std::uint8_t* m = c.mirror.data();
  if (state == -3) {
    // Operation 37 becomes operation 34 without the channel byte.
    std::size_t args = length > 3 ? length - 3 : 0;
    StoreU16LE(m, static_cast<std::uint16_t>(2 + args));
    m[2] = 0;
    m[3] = 34;
    if (args) std::memcpy(m + 4, request.data() + 5, args);
  } else {
    std::memcpy(m, request.data(), length + 2);
  }
}

// Appends the client's data after its first four bytes to the reply.
bool Append(int channel, Channel& c, DrvRecord reply, const std::uint8_t* data, std::size_t length) {
  (void)c;
  if (length == 0) return false;
  std::size_t have = DrvReplyLength(reply);
  std::size_t prefix = g.merging && channel < kMaxRclChannels ? 2 : 0;
  std::size_t total = have + prefix + length;
  if (total > kRemMessageLimit || total > DrvReplyRoom(reply)) {
    if (have < 6 && DrvReplyRoom(reply) >= 6) {
      std::memset(DrvReplyData(reply) + have, 0, 6 - have);
      DrvReplySet(reply, 6);
    }
    if (DrvReplyLength(reply) >= 6) {
      DrvReplyData(reply)[4] = 0x00;
      DrvReplyData(reply)[5] = 0x20;
    }
    return false;
  }
  std::uint8_t* d = DrvReplyData(reply) + have;
  if (prefix) {
    StoreU16LE(d, static_cast<std::uint16_t>(0x7700 + channel));
    Log("merging client %d, length: %zu\n", channel, length);
  }
  std::memcpy(d + prefix, data, length);
  DrvReplySet(reply, total);
  return true;
}

void MergePoll(std::uint8_t* local, const std::uint8_t* client) {
  if (client[0] == 0xFF || local[0] == 1) return;
  if (local[0] == 0xFF) {
    std::memcpy(local, client, 4);
    return;
  }
  local[0] = std::max(local[0], client[0]);
  local[1] = std::max(local[1], client[1]);
  local[2] = std::min(local[2], client[2]);
  local[3] = std::min(local[3], client[3]);
}

// Receives an InterCom datagram and turns it into an input record.
bool InterComMerge(Channel& c, DrvRecord reply) {
  std::uint8_t* d = c.merge.data() + 10;
  Peer from;
  Log("receive merge maxlen: %zu, ", kInterComReceiveMax);
  long n = ReceiveFrom(c.sock, d, kInterComReceiveMax, from);
  LogPeer("from:", from, d, std::min<long>(n, static_cast<long>(kInterComReceiveMax)), n >= 0);
  if (n < 4 || n > kInterComDatagramMax || d[0] != kInterCom) return false;
  if (!InterComAllowed(c, from)) {
    WarnStranger(c);
    return false;
  }
  // word 0x7E04 + length, sender address, kind, sub-kind, sender port, payload
  std::uint8_t* r = c.merge.data();
  std::uint8_t kind = d[1] & 0x0F;
  std::uint8_t subKind = d[1] >> 4;
  std::uint16_t port = LoadU16LE(d + 2);
  std::size_t payload = static_cast<std::size_t>(n) - 4;
  std::memmove(r + 10, d + 4, payload);
  StoreU16LE(r, static_cast<std::uint16_t>(0x7E04 + n));
  StoreU32LE(r + 2, from.address);
  r[6] = kind;
  r[7] = subKind;
  StoreU16LE(r + 8, port);
  std::size_t length = 10 + payload;
  if (length & 1) r[length++] = 0;
  std::size_t have = DrvReplyLength(reply);
  if (have + length > kRemMessageLimit || have + length > DrvReplyRoom(reply)) {
    if (have >= 6) {
      DrvReplyData(reply)[4] = 0x00;
      DrvReplyData(reply)[5] = 0x20;
    }
    return false;
  }
  std::memcpy(DrvReplyData(reply) + have, r, length);
  DrvReplySet(reply, have + length);
  return true;
}

// Sends one driver-form request to the channel's driver (the REMOTE channel's
// through its slot) and answers the reply length.
std::size_t CallChannelDriver(int channel, DrvRecord request, DrvRecord reply) {
  DrvReplyEmpty(reply);
  if (channel == kChannelRemote) {
    DRV_CallRemoteSlot(request, reply);
  } else {
    std::uint32_t state = static_cast<std::uint32_t>(channel);
    DRV_NetAssistDriver(request, reply, state);
  }
  return DrvReplyLength(reply);
}

bool GdbExchange(Channel& c, DrvRecord request, DrvRecord reply, int direction) {
  if (direction == 1) {
    if (!g.gdbRequest) return false;
    std::vector<std::uint8_t> text;
    int r = g.gdbRequest(request, text);
    if (r == 1) {
      c.gdbWake = true;
    } else if (r == 2) {
      g.gdbBreak = true;
    } else if (r == 0 && !text.empty()) {
      return SendTo(c, c.peer, text.data(), text.size(), "transmit");
    }
    return true;
  }
  std::uint8_t* packet = Datagram();
  if (!g.gdbReply) {
    // Nothing converts the client's packets: they are taken away unread,
    // so that they do not keep the channel readable.
    Peer from;
    for (int round = 0; round < kStrangerRounds && WaitReadable(c.sock, 0) > 0; ++round)
      ReceiveFrom(c.sock, packet, kDatagramMax, from);
    c.gdbWake = false;
    return false;
  }
  long n;
  if (c.gdbWake) {
    c.gdbWake = false;
    packet[0] = '?';
    n = 1;
  } else {
    n = REM_ReceivePacket(kChannelGdb, kRemReceiveTimeoutUs, packet, kDatagramMax, false);
    if (n <= 0) return false;
  }
  std::uint8_t answer[4] = {0, 0, 0, 0};
  if (g.gdbReply(packet, static_cast<std::size_t>(n), request, reply, answer) != 0)
    SendTo(c, c.peer, answer, 4, "transmit");
  ++c.expectedSequence;
  return true;
}

}  // namespace

// ---- Channel services ---------------------------------------------------------------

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
  c.retries = kRemRetries;
  c.connected = false;
}

int REM_ReceivePacket(int channel, std::uint32_t timeoutUs, std::uint8_t* buffer, std::size_t max, bool acknowledge) {
  if (!Valid(channel)) return -2;
  Channel& c = g.channels[channel];
  if (c.sock < 0) return -2;
  const std::uint64_t start = OS_GetMicros64();
  // Packets passed over (strangers' above all) are taken away as they come,
  // however many, until the time-out is over: they never make the client's
  // packet look late.
  for (bool first = true;; first = false) {
    std::uint32_t left = Remaining(timeoutUs, start);
    if (!first && left == 0) return 0;
    int w = WaitReadable(c.sock, left);
    if (w == 0) return 0;
    if (w < 0) return -2;
    Peer from;
    Log("receive maxlen: %zu, ", max);
    long n = ReceiveFrom(c.sock, buffer, max, from);
    LogPeer("from:", from, buffer, std::min<long>(n, static_cast<long>(max)), n >= 0 && n <= static_cast<long>(max));
    if (n < 0) return -2;
    if (n > static_cast<long>(max)) continue;  // cut: not a packet of this protocol
    if (c.mode == 4) {
      // The GDB channel adopts the first sender and then keeps to it.
      if (c.peer.known && !(from == c.peer)) {
        WarnStranger(c);
        continue;
      }
      c.peer = from;
      if (n > 0) SendAck(c);
      return static_cast<int>(n);
    }
    if (!c.peer.known || !(from == c.peer)) {
      // Only a channel without a client takes a new connect.
      if (!c.connected && (c.mode == 2 || c.mode == 3) && IsControl(buffer, n, kConnect) &&
          ConnectAllowed(c, from)) {
        ConnectAnswer(channel, c, from, buffer, n);
        return -1;
      }
      WarnStranger(c);
      continue;
    }
    if (n == 0) continue;
    if (buffer[0] == kData) return static_cast<int>(n);
    if (buffer[0] == kNotify && c.connected) continue;
    if (IsControl(buffer, n, kDisconnect)) {
      REM_Disconnect(channel);
      return -1;
    }
    if (IsControl(buffer, n, kConnect)) {
      buffer[0] = kConnectAnswer;
      SendTo(c, c.peer, buffer, static_cast<std::size_t>(n), "connect2 response send");
      return -1;
    }
    if (acknowledge) SendAck(c);
    return static_cast<int>(n);
  }
}

namespace {
void TakeConnect(int channel, Channel& c);
}

void REM_AcceptConnect(int channel) {
  if (!Valid(channel)) return;
  Channel& c = g.channels[channel];
  if (c.sock < 0 || !(HOST_ChannelOptions() & 4)) return;
  TakeConnect(channel, c);
}

bool REM_AwaitRemote(std::uint32_t timeoutUs) {
  Channel& c = g.channels[kChannelRemote];
  const std::uint64_t since = OS_GetMicros64();
  while (!c.connected && c.sock >= 0) {
    std::uint32_t left = Remaining(timeoutUs, since);
    if (left == 0) break;
    if (WaitReadable(c.sock, left) <= 0) break;
    TakeConnect(kChannelRemote, c);
  }
  return c.connected;
}

namespace {
void TakeConnect(int channel, Channel& c) {
  if (c.mode == 4) {
    c.transmitPort = kGdbConnectPort;
    c.peer = Peer{};
    c.peer.port = kGdbConnectPort;
    c.connected = true;
    return;
  }
  if (WaitReadable(c.sock, 0) <= 0) return;
  // Whatever waits ahead of a connect (what a client that went away still
  // sent, or a stranger's datagrams) is taken away in one go, so that the
  // connect behind it is answered now and not one main-loop pass per
  // datagram later.
  const std::uint64_t start = OS_GetMicros64();
  std::uint8_t* buffer = Datagram();
  do {
    Peer from;
    long n = ReceiveFrom(c.sock, buffer, kPollReceiveMax, from);
    if (n < 0) return;
    Log("receive poll maxlen: %zu, ", kPollReceiveMax);
    LogPeer("from:", from, buffer, std::min<long>(n, static_cast<long>(kPollReceiveMax)), true);
    if (n <= static_cast<long>(kPollReceiveMax) && IsControl(buffer, n, kConnect)) {
      if (ConnectAllowed(c, from)) {
        ConnectAnswer(channel, c, from, buffer, n);
        return;
      }
      WarnStranger(c);
    }
  } while (OS_GetMicros64() - start < kDrainBudgetUs);
}
}  // namespace

void REM_Disconnect(int channel) {
  if (!Valid(channel)) return;
  Channel& c = g.channels[channel];
  if (!c.connected) return;
  c.connected = false;
  c.peer = Peer{};
  OS_ConsolePrint("KORVANE Assistant disconnected.");
}

void REM_Sync(int channel) {
  if (!Valid(channel)) return;
  Channel& c = g.channels[channel];
  std::array<std::uint8_t, 4> request{};
  StoreU16LE(request.data(), 1);
  request[2] = 6;
  std::array<std::uint8_t, 64> reply{};
  while (c.retries >= 2) {
    --c.retries;
    if (CallChannelDriver(channel, request, reply) != 0) return;
    if (!c.connected) return;
  }
  c.retries = kRemRetries;
  DRV_LinkError(channel == kChannelRemote ? "REMOTE SYNCHRONISATION FAILED" : "ASSIST SYNCHRONISATION FAILED");
  OS_ConsolePrint("KORVANE Assistant failed.");
  REM_Disconnect(channel);
}

bool REM_Exchange(int channel, DrvRecord request, DrvRecord reply, int direction) {
  if (!Valid(channel)) return false;
  Channel& c = g.channels[channel];
  if (c.mode == 4) return GdbExchange(c, request, reply, direction);
  if (request.size() < 4) return false;
  std::size_t length = std::min<std::size_t>(LoadU16LE(request.data()), request.size() - 2);
  // The wrapped record: a flags byte ahead of the slot byte, as operation 4.
  std::vector<std::uint8_t> wrapped(3 + 1 + length);
  StoreU16LE(wrapped.data(), static_cast<std::uint16_t>(2 + length));
  wrapped[2] = 4;
  if (direction == 1) c.toggle = !c.toggle;
  std::uint8_t flags = c.toggle ? 0x10 : 0x00;
  wrapped[3] = flags;
  std::memcpy(wrapped.data() + 4, request.data() + 2, length);
  std::array<std::uint8_t, 3> receive{};
  StoreU16LE(receive.data(), 1);
  receive[2] = 5;
  std::array<std::uint8_t, 16> sent{};
  for (;;) {
    bool ok = true;
    if (direction != 2) ok = CallChannelDriver(channel, wrapped, sent) != 0;
    if (ok && direction != 1) ok = CallChannelDriver(channel, receive, reply) != 0;
    if (ok) {
      c.retries = kRemRetries;
      return true;
    }
    if (!c.connected) return false;
    if (--c.retries <= 0) {
      DRV_LinkError("FATAL ASSIST TRANSPORT ERROR");
      c.retries = kRemRetries;
      return false;
    }
    REM_Sync(channel);
    if (!c.connected) return false;
    flags |= 0x08;
    wrapped[3] = flags;
    if (direction == 2) direction = 0;
  }
}

void REM_BeforeDispatch(int channel, DrvRecord request) {
  if (!Valid(channel)) return;
  Channel& c = g.channels[channel];
  c.exchange = -1;
  if (c.sock < 0 || !c.buffers) return;
  if (!c.connected && channel != kChannelInterCom) {
    REM_AcceptConnect(channel);
    return;
  }
  if (request.size() < 4) return;
  std::size_t length = std::min<std::size_t>(LoadU16LE(request.data()), request.size() - 2);
  int slot = request[2];
  int op = request[3];
  int state = -1;
  bool send = channel != kChannelInterCom;
  if (slot == 0 && (op == 33 || op == 35)) {
    if (channel == kChannelAssist) {
      state = op;
    } else if (length <= kMirrorLimit && REM_Readable(channel, 0)) {
      state = op;
      send = false;
    }
  } else if (slot == 0 && op == 34) {
    state = channel == 0 ? -2 : channel == kChannelGdb ? -4 : -1;
  } else if (slot == 0 && op == 37) {
    if (length >= 3 && request[4] == channel) state = -3;
  } else if (slot == kSlotScreen && channel == kChannelAssist && op > 3) {
    state = 4;
  }
  if (state == -1) return;
  // A request too long for the mirror is not mirrored.
  if (length + 2 > c.mirror.size()) return;
  c.exchange = state;
  CopyIntoMirror(c, request, length, state);
  if (send) REM_Exchange(channel, c.mirror, DrvRecord(c.merge), 1);
}

int REM_AfterDispatch(int channel, DrvRecord reply, std::uint32_t timeoutUs) {
  if (!Valid(channel)) return 0;
  Channel& c = g.channels[channel];
  if (c.exchange == -2 || c.exchange == -3) c.exchange = REM_Readable(channel, timeoutUs) ? 34 : -1;
  if (c.gdbWake) c.exchange = 35;
  if (c.exchange == -1 || c.sock < 0 || !c.buffers) {
    c.exchange = -1;
    return 0;
  }
  const int state = c.exchange;
  int merged = 0;
  if (channel == kChannelInterCom) {
    merged = InterComMerge(c, reply) ? 1 : 0;
  } else {
    DrvRecord answer(c.merge);
    DrvReplyEmpty(answer);
    REM_Exchange(channel, c.mirror, answer, 2);
    const std::size_t m = DrvReplyLength(answer);
    const std::uint8_t* a = DrvReplyData(answer);
    const std::size_t extra = m > 4 ? m - 4 : 0;
    switch (state) {
      case 33:
        if (m >= 4 && DrvReplyLength(reply) >= 4) {
          if (a[0] == 1 && DrvReplyData(reply)[0] != 1) {
            DrvReplyData(reply)[0] = 2;
            break;
          }
          MergePoll(DrvReplyData(reply), a);
        }
        merged = Append(channel, c, reply, a + 4, extra) ? 1 : 0;
        break;
      case 34:
        merged = Append(channel, c, reply, a + 4, extra) ? 1 : 0;
        break;
      case 35:
        if (channel == kChannelAssist) {
          std::size_t have = DrvReplyLength(reply);
          if (m == 0) break;
          if (have + m <= kRemMessageLimit && have + m <= DrvReplyRoom(reply)) {
            std::memcpy(DrvReplyData(reply) + have, a, m);
            DrvReplySet(reply, have + m);
            merged = 1;
          } else if (have >= 2) {
            DrvReplyData(reply)[0] = 0x00;
            DrvReplyData(reply)[1] = 0x20;
          }
        } else {
          merged = Append(channel, c, reply, a + 4, extra) ? 1 : 0;
        }
        break;
      default:
        break;
    }
  }
  c.exchange = -1;
  return merged;
}

bool REM_Readable(int channel, std::uint32_t timeoutUs) {
  if (!Valid(channel)) return false;
  Channel& c = g.channels[channel];
  if (c.sock < 0 || !(HOST_ChannelOptions() & 4)) return false;
  if (!c.connected && channel != kChannelInterCom) return false;
  const std::uint64_t start = OS_GetMicros64();
  for (;;) {
    if (WaitReadable(c.sock, Remaining(timeoutUs, start)) <= 0) return false;
    if (DrainForeign(channel, c)) return true;
    if (Remaining(timeoutUs, start) == 0) return false;
  }
}

int REM_PollChannels() {
  for (int ch = 0; ch <= kChannelInterCom; ++ch)
    if (g.channels[ch].sock >= 0 && REM_Readable(ch, 0)) return 1;
  return 0;
}

void REM_SendNotify(int channel, std::uint8_t value, std::uint32_t length, const std::uint8_t* data) {
  if (!Valid(channel)) return;
  Channel& c = g.channels[channel];
  if (channel == kChannelGdb) {
    if (g.gdbBreak) c.gdbWake = true;
    return;
  }
  if (channel >= kMaxRclChannels || !c.connected) return;
  std::vector<std::uint8_t> packet(16, 0);
  packet[0] = kNotify;
  packet[1] = value;
  std::memcpy(packet.data() + 8, kMagic, 8);
  if (data && 16 + static_cast<std::size_t>(length) <= kNotifyLimit) packet.insert(packet.end(), data, data + length);
  SendTo(c, c.peer, packet.data(), packet.size(), "transmit notify");
}

int REM_ChannelMode(int channel) { return Valid(channel) ? g.channels[channel].mode : 0; }
bool REM_ClientMerging() { return g.merging; }
bool REM_Connected(int channel) { return Valid(channel) && g.channels[channel].connected; }
int REM_RetryCounter(int channel) { return Valid(channel) ? g.channels[channel].retries : 0; }
int REM_ExchangeState(int channel) { return Valid(channel) ? g.channels[channel].exchange : -1; }
std::uint16_t REM_LocalPort(int channel) { return Valid(channel) ? g.channels[channel].localPort : 0; }
std::uint32_t REM_PacketLength() { return g.packetLength; }
bool REM_GdbBreakRequested() { return g.gdbBreak; }
bool REM_GdbWakeFlag() { return g.channels[kChannelGdb].gdbWake; }
const std::vector<int>& REM_ChannelSockets() { return g.sockets; }

void REM_SetGdbConverters(RemGdbRequestConverter request, RemGdbReplyConverter reply) {
  g.gdbRequest = request;
  g.gdbReply = reply;
}

// ---- Drivers ----------------------------------------------------------------------------

// The driver of an RCL section before its value names the channel driver.
void DRV_EmptyRclDriver(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }

void DRV_NetAssistDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  int length = DrvRequestLength(request);
  if (length < 1 || !Valid(static_cast<int>(state))) {
    DrvReplyEmpty(reply);
    return;
  }
  const int channel = static_cast<int>(state);
  Channel& c = g.channels[channel];
  if (c.configuredPort == 0) c.configuredPort = kRemDefaultPort;
  switch (request[2]) {
    case 0:
      Start(channel, c, reply);
      return;
    case 1:
      Stop(c, reply);
      return;
    case 2:
      Setting(c, request, reply);
      return;
    case 3:
      Capabilities(c, reply);
      return;
    case 4:
    case 7: {
      std::size_t n = static_cast<std::size_t>(length) - 1;
      if (!SendMessage(c, request.data() + 3, n)) {
        DrvReplyEmpty(reply);
        return;
      }
      // The length tells the bytes sent; no data follow.
      if (!DrvReplySet(reply, n)) DrvReplySet(reply, std::max<std::size_t>(1, DrvReplyRoom(reply)));
      return;
    }
    case 5: {
      long n = ReceiveMessage(channel, c, DrvReplyData(reply), DrvReplyRoom(reply));
      if (n <= 0 || !DrvReplySet(reply, static_cast<std::size_t>(n))) DrvReplyEmpty(reply);
      return;
    }
    case 6:
      SyncOperation(channel, c, reply);
      return;
    case 8:
      return;
    case 9:
      Resolve(request, reply);
      return;
    case 10:
      InterComSend(c, request, length, reply);
      return;
    default:
      DrvReplyEmpty(reply);
      return;
  }
}
