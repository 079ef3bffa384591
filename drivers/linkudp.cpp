// Sockets, addresses, control packets and the reorder store of the
// datagram protocols to the debug box.
#include "drivers/linkudp.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/host/ossocket.h"
#include "core/host/bytes.h"
#include "core/host/os.h"

namespace {

constexpr char kName[8] = {'K', 'O', 'R', 'V', 'A', 'N', 'E', 0};

sockaddr_in Address(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  return a;
}

// Copies up to n bytes of the pieces into out (or out into the pieces).
std::size_t Gather(const iovec* pieces, int count, std::uint8_t* out, std::size_t n) {
  std::size_t at = 0;
  for (int i = 0; i < count && at < n; ++i) {
    const std::size_t k = std::min(pieces[i].iov_len, n - at);
    std::memcpy(out + at, pieces[i].iov_base, k);
    at += k;
  }
  return at;
}

std::size_t Scatter(const std::uint8_t* in, std::size_t n, iovec* pieces, int count) {
  std::size_t at = 0;
  for (int i = 0; i < count && at < n; ++i) {
    const std::size_t k = std::min(pieces[i].iov_len, n - at);
    std::memcpy(pieces[i].iov_base, in + at, k);
    at += k;
  }
  return at;
}

}  // namespace

LinkSocket& LinkSocket::operator=(LinkSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void LinkSocket::Close() {
  if (fd_ >= 0) OS_SocketClose(fd_);
  fd_ = -1;
}

void UDP_PutName(std::uint8_t* at) { std::memcpy(at, kName, sizeof kName); }
bool UDP_NameMatches(const std::uint8_t* at) { return std::memcmp(at, kName, sizeof kName) == 0; }

std::array<std::uint8_t, kUdpControlSize> UDP_ControlPacket(std::uint8_t type, std::uint16_t sequence,
                                                             std::uint8_t byte1) {
  std::array<std::uint8_t, kUdpControlSize> p{};
  p[0] = type;
  p[1] = byte1;
  StoreU16LE(&p[2], sequence);
  UDP_PutName(&p[kUdpNameAt]);
  return p;
}

const char* UDP_OpenSocket(LinkSocket& socket, std::uint16_t hostPort, int bufferSize, std::uint32_t* packetLength,
                           std::uint16_t* boundPort) {
  socket = LinkSocket(OS_SocketOpen(AF_INET, SOCK_DGRAM, 0));
  if (!socket.open()) return "cannot create socket";
  const sockaddr_in local = Address(INADDR_ANY, hostPort);
  if (OS_SocketBind(socket.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return "cannot bind socket";
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (OS_SocketName(socket.fd(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return "cannot identify port";
  if (boundPort) *boundPort = ntohs(bound.sin_port);
  for (int option : {SO_RCVBUF, SO_SNDBUF}) {
    int size = 0;
    socklen_t n = sizeof size;
    OS_SocketGetOption(socket.fd(), SOL_SOCKET, option, &size, &n);
    if (option == SO_RCVBUF && size > 0 && static_cast<std::uint32_t>(size) < *packetLength)
      *packetLength = static_cast<std::uint32_t>(size);
    if (size < bufferSize &&
        OS_SocketSetOption(socket.fd(), SOL_SOCKET, option, &bufferSize, sizeof bufferSize) != 0)
      return option == SO_RCVBUF ? "cannot alloc buffer for rcvsocket" : "cannot alloc buffer for sndsocket";
  }
  return nullptr;
}

bool UDP_ParseDotted(std::string_view text, std::uint32_t* address) {
  std::uint32_t value = 0;
  bool nonzero = false;
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    std::uint32_t n = 0;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
      n = n * 10 + static_cast<std::uint32_t>(text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || n > 255) return false;
    nonzero = nonzero || n != 0;
    value = (value << 8) | n;
  }
  if (at != text.size() || !nonzero) return false;
  *address = value;
  return true;
}

bool UDP_ResolveNode(const std::string& node, std::uint32_t* address) {
  if (UDP_ParseDotted(node, address)) return true;
  if (node.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(node.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
  *address = ntohl(reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(list);
  return true;
}

std::string UDP_HostName(std::uint32_t address) {
  const sockaddr_in a = Address(address, 0);
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
    return "unknown";
  return host;
}

std::string UDP_Dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

bool UDP_ConnectTo(int fd, std::uint32_t address, std::uint16_t port) {
  const sockaddr_in box = Address(address, port);
  if (OS_SocketConnect(fd, reinterpret_cast<const sockaddr*>(&box), sizeof box) != 0) return false;
  // Whatever came before from elsewhere is not the box's.
  std::uint8_t scrap[64];
  while (OS_SocketReceive(fd, scrap, sizeof scrap, MSG_DONTWAIT) >= 0) {
  }
  return true;
}

std::vector<std::uint8_t> UDP_NameQuery(std::uint16_t hostPort, const std::string& node) {
  std::vector<std::uint8_t> q(17 + node.size(), 0);
  q[0] = 0xAA;
  q[4] = 0;
  StoreU16LE(&q[6], hostPort);
  UDP_PutName(&q[kUdpNameAt]);
  std::memcpy(&q[16], node.data(), node.size());
  return q;
}

std::vector<std::uint8_t> UDP_EtherQuery(std::uint16_t hostPort, std::uint32_t address, const std::uint8_t* ether) {
  std::vector<std::uint8_t> q(26, 0);
  q[0] = 0xAA;
  q[4] = 1;
  StoreU16LE(&q[6], hostPort);
  UDP_PutName(&q[kUdpNameAt]);
  StoreU32BE(&q[16], address);
  std::memcpy(&q[20], ether, 6);
  return q;
}

bool UDP_TakeBroadcastAnswer(const std::uint8_t* datagram, std::size_t length, std::uint32_t sender,
                             std::uint32_t* boxAddress) {
  if (length < 8 || datagram[0] != 0xBB) return false;
  const std::uint32_t announced = LoadU32BE(datagram + 4);
  if (announced != sender || announced == 0) return false;
  *boxAddress = announced;
  return true;
}

int UDP_BroadcastQuery(int fd, const std::vector<std::uint8_t>& query, std::uint16_t boxPort, std::uint32_t timeoutMs,
                       std::uint32_t* box) {
  const int on = 1;
  if (OS_SocketSetOption(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return 1;
  const sockaddr_in to = Address(kUdpBroadcastAddress, boxPort);
  if (OS_SocketSendTo(fd, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
      static_cast<ssize_t>(query.size()))
    return 2;
  const std::uint64_t deadline = OS_GetMicros64() + std::uint64_t{timeoutMs} * 1000;
  for (;;) {
    const std::uint64_t now = OS_GetMicros64();
    if (now >= deadline) return 3;
    pollfd p = OS_SocketPollEntry(fd, POLLIN);
    if (OS_SocketPoll(&p, 1, static_cast<int>((deadline - now + 999) / 1000)) <= 0) return 3;
    std::uint8_t answer[64];
    sockaddr_in from{};
    socklen_t n = sizeof from;
    const ssize_t got = OS_SocketReceiveFrom(fd, answer, sizeof answer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &n);
    if (got < 0) continue;
    if (UDP_TakeBroadcastAnswer(answer, static_cast<std::size_t>(got), ntohl(from.sin_addr.s_addr), box)) return 0;
  }
}

long UDP_Receive(int fd, iovec* pieces, int count, std::uint32_t timeoutMs, bool* truncated) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const long n = OS_SocketReceivePieces(fd, pieces, count, MSG_DONTWAIT | MSG_TRUNC, truncated);
    if (n >= 0) return n;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (attempt == 1) break;
    pollfd p = OS_SocketPollEntry(fd, POLLIN);
    const int r = OS_SocketPoll(&p, 1, static_cast<int>(timeoutMs));
    if (r == 0) return 0;
    if (r < 0) return errno == EINTR ? 0 : -1;
  }
  return 0;
}

bool UDP_Send(int fd, const iovec* pieces, int count) {
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  return OS_SocketSendPieces(fd, pieces, count, MSG_NOSIGNAL) == static_cast<long>(total);
}

bool UDP_SendBytes(int fd, const std::uint8_t* data, std::size_t n) {
  iovec piece{const_cast<std::uint8_t*>(data), n};
  return UDP_Send(fd, &piece, 1);
}

bool UDP_DataWaiting(int fd) {
  pollfd p = OS_SocketPollEntry(fd, POLLIN);
  return OS_SocketPoll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool UdpReorderStore::Put(std::uint16_t sequence, const iovec* pieces, int count, std::size_t length) {
  if (used_ >= entries_.size() || length > kUdpReorderBytes) return false;
  Entry& e = entries_[used_];
  if (Gather(pieces, count, e.bytes.data(), length) != length) return false;
  e.sequence = sequence;
  e.length = length;
  ++used_;
  return true;
}

long UdpReorderStore::Take(std::uint16_t sequence, iovec* pieces, int count) {
  for (std::size_t i = 0; i < used_; ++i) {
    if (entries_[i].sequence != sequence) continue;
    const Entry& e = entries_[i];
    const long length = static_cast<long>(e.length);
    std::size_t capacity = 0;
    for (int k = 0; k < count; ++k) capacity += pieces[k].iov_len;
    Scatter(e.bytes.data(), std::min(e.length, capacity), pieces, count);
    entries_[i] = entries_[--used_];
    return length;
  }
  return -1;
}
