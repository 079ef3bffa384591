// NetLink driver (slot 9): a relay that sends prepared datagrams to one UDP
// address and returns the answer, with an optional diagnostic log.
#include "drivers/drvnetlink.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/host/ossocket.h"
#include "core/host/bytes.h"
#include "core/host/state.h"
#include "drivers/linkudp.h"

namespace {

constexpr std::uint16_t kDefaultPort = 20000;
constexpr std::uint32_t kDefaultPacketLength = 1024;
constexpr int kBufferSize = 18000;
constexpr int kReceiveTimeoutMs = 2000;
constexpr std::size_t kReceiveMax = 1472;
constexpr const char* kLogName = "diag.kvn";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct NetLinkState {
  LinkSocket socket;
  std::uint16_t port = kDefaultPort;
  std::uint32_t packetLength = kDefaultPacketLength;
  std::uint16_t localPort = 0;
  std::unique_ptr<std::FILE, FileCloser> log;
};
NetLinkState g_netlink;
void NetLinkReset() { g_netlink = NetLinkState{}; }
KvnResetRegistration g_netlinkReset(NetLinkReset);

void ReplyText(DrvRecord reply, const char* text, std::size_t length) {
  if (!DrvReplySet(reply, length)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::memset(DrvReplyData(reply), 0, length);
  std::memcpy(DrvReplyData(reply), text, std::min(length - 1, std::strlen(text)));
}

void SyntaxError(DrvRecord reply) {
  if (!DrvReplySet(reply, 32)) return;
  std::memset(DrvReplyData(reply), 0, 32);
  std::memcpy(DrvReplyData(reply) + 2, "syntax error", 12);
}

// A decimal number of digits only.
bool Decimal(const char* text, std::uint32_t* value) {
  if (!*text) return false;
  std::uint64_t v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    if (v > 0xFFFFFFFFu) return false;
  }
  *value = static_cast<std::uint32_t>(v);
  return true;
}

void Setting(const char* line, DrvRecord reply) {
  DrvReplyEmpty(reply);
  std::uint32_t v = 0;
  if (std::strncmp(line, "DIAG", 4) == 0) {
    g_netlink.log.reset(std::fopen(kLogName, "w"));
  } else if (std::strncmp(line, "PORT=", 5) == 0) {
    if (!Decimal(line + 5, &v) || v > 0xFFFF) return SyntaxError(reply);
    g_netlink.port = static_cast<std::uint16_t>(v);
  } else if (std::strncmp(line, "PACKLEN=", 8) == 0) {
    if (!Decimal(line + 8, &v)) return SyntaxError(reply);
    g_netlink.packetLength = v;
  } else {
    SyntaxError(reply);
  }
}

void Capability(DrvRecord reply) {
  if (!DrvReplySet(reply, 68)) return DrvReplyEmpty(reply);
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, 68);
  d[0] = '5';
  d[1] = 0x10;
  d[2] = 0x10;
  std::memcpy(d + 3, "NETLINK", 7);
  d[65] = 0x41;
  d[67] = 0x64;
}

void OpenSocket(DrvRecord reply) {
  DrvReplyEmpty(reply);
  if (g_netlink.socket.open()) return;
  std::uint32_t packetLength = kReceiveMax;
  const char* error = UDP_OpenSocket(g_netlink.socket, 0, kBufferSize, &packetLength, &g_netlink.localPort);
  if (!error) return;
  g_netlink.socket.Close();
  if (std::strcmp(error, "cannot create socket") == 0) return ReplyText(reply, "cannot create read socket", 30);
  if (std::strcmp(error, "cannot bind socket") == 0) return ReplyText(reply, "cannot bind read socket", 30);
  ReplyText(reply, error, std::strncmp(error, "cannot alloc", 12) == 0 ? 50 : 30);
}

void LogPacket(const char* head, std::uint32_t address, const std::uint8_t* p, std::size_t n) {
  std::FILE* log = g_netlink.log.get();
  if (!log) return;
  unsigned b[4] = {};
  for (std::size_t i = 0; i < 4 && i < n; ++i) b[i] = p[i];
  std::fprintf(log, "%s%u.%u.%u.%u len: %zu msg: %x %x %x %x ..., ", head, address >> 24, (address >> 16) & 0xFF,
               (address >> 8) & 0xFF, address & 0xFF, n, b[0], b[1], b[2], b[3]);
}

void LogEnd(const char* text) {
  if (std::FILE* log = g_netlink.log.get()) {
    std::fprintf(log, "%s\n", text);
    std::fflush(log);
  }
}

void Transfer(DrvRecord request, DrvRecord reply) {
  DrvReplyEmpty(reply);
  const int length = DrvRequestLength(request);
  if (!g_netlink.socket.open() || length < 5) return;
  const std::size_t end = 2 + static_cast<std::size_t>(length);  // after the operation byte's count
  const std::uint8_t* data = request.data() + 3;
  const std::uint32_t destination = LoadU32LE(data);
  const int fd = g_netlink.socket.fd();
  // Only the destination is heard: connecting drops datagrams of any other
  // sender, and what waited before is discarded.
  if (!UDP_ConnectTo(fd, destination, g_netlink.port)) return;
  std::size_t at = 3 + 4;
  while (at + 2 <= end) {
    const std::size_t n = (static_cast<std::size_t>(request[at]) << 8) | request[at + 1];
    if (n == 0 || n < 2 || at + n > end) break;
    if (g_netlink.log) {
      LogPacket("transmit to: ", destination, request.data() + at, n);
      LogEnd("o.k.");
    }
    OS_SocketSend(fd, request.data() + at, n, 0);
    at += n;
  }
  pollfd p = OS_SocketPollEntry(fd, POLLIN);
  if (OS_SocketPoll(&p, 1, kReceiveTimeoutMs) <= 0) return;
  if (!DrvReplySet(reply, kReceiveMax)) return DrvReplyEmpty(reply);
  if (g_netlink.log) std::fprintf(g_netlink.log.get(), "receive maxlen: %zu, ", kReceiveMax);
  const ssize_t got = OS_SocketReceive(fd, DrvReplyData(reply), kReceiveMax, 0);
  if (got < 0) {
    LogEnd("failed");
    return DrvReplyEmpty(reply);
  }
  DrvReplySet(reply, static_cast<std::size_t>(got));
  if (g_netlink.log) {
    LogPacket("from: ", destination, DrvReplyData(reply), static_cast<std::size_t>(got));
    LogEnd("o.k.");
  }
}

void Resolve(DrvRecord request, DrvRecord reply) {
  DrvReplyEmpty(reply);
  const char* text = DrvRequestText(request, 3);
  std::uint32_t address = 0;
  if (!text || !UDP_ResolveNode(text, &address) || !DrvReplySet(reply, 6)) return DrvReplyEmpty(reply);
  StoreU32LE(DrvReplyData(reply), address);
  StoreU16LE(DrvReplyData(reply) + 4, g_netlink.localPort);
}

}  // namespace

void DRV_NetLinkDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  if (DrvRequestLength(request) < 1) return DrvReplyEmpty(reply);
  switch (request[2]) {
    case 0: return DrvReplyEmpty(reply);
    case 1:
      g_netlink.socket.Close();
      g_netlink.log.reset();
      return DrvReplyEmpty(reply);
    case 2: {
      const char* line = DrvRequestText(request, 3);
      if (!line) return SyntaxError(reply);
      return Setting(line, reply);
    }
    case 3: return Capability(reply);
    case 4: return Transfer(request, reply);
    case 5: return OpenSocket(reply);
    case 9: return Resolve(request, reply);
    default: return;  // no reply is written
  }
}
