// The UDP sockets of the box emulators: the thread that takes the host's
// datagrams on 127.0.0.1 and the broadcast responder.  The same code runs
// on the sockets of Linux and on WinSock (the emulator in the tests of
// kvnview-win); the few calls that differ are named once here.
#include "tests/support/box_emulator.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>

#include "core/host/bytes.h"

namespace {

// Runs two UDP endpoints, each with its own thread: one hands the host's datagrams to Take and
// sends back to the latest sender, the other answers broadcast queries. Both follow the same life
// cycle: Start opens and binds before the thread begins, and Stop joins the thread before closing
// the sockets. The threads wait in short polls so that they notice the stop flag, and handle each
// datagram under the mutex that guards what they share with the test.
constexpr char kName[8] = {'K', 'O', 'R', 'V', 'A', 'N', 'E', 0};

#ifdef _WIN32
using SockLen = int;
constexpr int kDatagram = SOCK_DGRAM;
// WinSock is started once for the process and stays.
bool SocketsStarted() {
  // A local static is initialised once even when several threads arrive together; a failed start
  // is remembered too.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
std::intptr_t OpenSocket() {
  if (!SocketsStarted()) return -1;
  const SOCKET s = ::socket(AF_INET, kDatagram, 0);
  // Failure becomes -1 here so that callers can test for a negative value on both platforms.
  return s == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(s);
}
SOCKET Native(std::intptr_t s) { return static_cast<SOCKET>(s); }
void CloseSocket(std::intptr_t s) { closesocket(Native(s)); }
bool Readable(std::intptr_t s, int timeoutMs) {
  WSAPOLLFD p{Native(s), POLLRDNORM, 0};
  // A timeout and a failed poll both count as nothing to read; the receive loops then simply check
  // the stop flag again.
  return WSAPoll(&p, 1, timeoutMs) > 0;
}
#else
using SockLen = socklen_t;
// SOCK_CLOEXEC keeps programs started by the tests from inheriting the socket and holding its
// port.
constexpr int kDatagram = SOCK_DGRAM | SOCK_CLOEXEC;
std::intptr_t OpenSocket() { return ::socket(AF_INET, kDatagram, 0); }
int Native(std::intptr_t s) { return static_cast<int>(s); }
void CloseSocket(std::intptr_t s) { ::close(Native(s)); }
bool Readable(std::intptr_t s, int timeoutMs) {
  pollfd p{Native(s), POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0;
}
#endif

template <typename T>
void SetOption(std::intptr_t s, int level, int name, const T& value) {
  // WinSock declares the value as const char*, Linux as const void*; this cast suits both.
  setsockopt(Native(s), level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

long ReceiveFrom(std::intptr_t s, std::uint8_t* data, std::size_t size, sockaddr_in* from, SockLen* n) {
  return static_cast<long>(recvfrom(Native(s), reinterpret_cast<char*>(data), static_cast<int>(size), 0,
                                    reinterpret_cast<sockaddr*>(from), n));
}

// True only when the whole datagram was accepted for sending, which says nothing about its
// arrival.
bool SendTo(std::intptr_t s, const std::uint8_t* data, std::size_t length, const void* to, std::size_t toLength) {
  return sendto(Native(s), reinterpret_cast<const char*>(data), static_cast<int>(length), 0,
                reinterpret_cast<const sockaddr*>(to), static_cast<SockLen>(toLength)) == static_cast<long>(length);
}

}  // namespace

// ---- The socket thread ---------------------------------------------------------------------------

UdpEmulatorBase::~UdpEmulatorBase() { Stop(); }

bool UdpEmulatorBase::Start(std::uint16_t port) {
  socket_ = OpenSocket();
  if (socket_ < 0) return false;
  const int size = 1 << 21;
  const int on = 1;  // a broadcast responder may listen on the same port
  SetOption(socket_, SOL_SOCKET, SO_REUSEADDR, on);
  SetOption(socket_, SOL_SOCKET, SO_RCVBUF, size);
  SetOption(socket_, SOL_SOCKET, SO_SNDBUF, size);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (bind(Native(socket_), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  SockLen n = sizeof a;
  // Port 0 lets the system choose a free port, so the real number has to be read back after the
  // bind.
  getsockname(Native(socket_), reinterpret_cast<sockaddr*>(&a), &n);
  port_ = ntohs(a.sin_port);
  // Cleared before the thread exists; a flag left set by an earlier Stop would end Run at once.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// May be called repeatedly. The caller must not hold mutex_, because Run may be waiting for it
// while join waits for Run.
void UdpEmulatorBase::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) CloseSocket(socket_);
  socket_ = -1;
}

void UdpEmulatorBase::Run() {
  // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut off.
  std::vector<std::uint8_t> buffer(70000);
  while (!stop_) {
    if (!Readable(socket_, 20)) continue;
    sockaddr_in from{};
    SockLen n = sizeof from;
    const long got = ReceiveFrom(socket_, buffer.data(), buffer.size(), &from, &n);
    if (got < 0) continue;
    // Held throughout Take, so code reached from there must not lock mutex_ again.
    std::lock_guard<std::mutex> lock(mutex_);
    // The sender's address is stored as raw bytes and replaced with every datagram, so answers
    // follow a host that reconnects from another port.
    host_.assign(reinterpret_cast<std::uint8_t*>(&from), reinterpret_cast<std::uint8_t*>(&from) + n);
    Take(buffer.data(), static_cast<std::size_t>(got));
  }
}

// Does nothing until a first datagram has given the host's address. On an error the rest is
// dropped, while datagrams already sent stay sent.
void UdpEmulatorBase::SendManyToHost(const std::vector<std::vector<std::uint8_t>>& datagrams) {
  if (host_.empty() || datagrams.empty()) return;
#ifdef _WIN32
  for (const std::vector<std::uint8_t>& d : datagrams)
    if (!SendTo(socket_, d.data(), d.size(), host_.data(), host_.size())) return;
#else
  // Both vectors get their full size first, because the headers keep pointers into pieces that a
  // reallocation would break.
  std::vector<iovec> pieces(datagrams.size());
  std::vector<mmsghdr> headers(datagrams.size());
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    pieces[i] = {const_cast<std::uint8_t*>(datagrams[i].data()), datagrams[i].size()};
    headers[i] = {};
    headers[i].msg_hdr.msg_name = host_.data();
    headers[i].msg_hdr.msg_namelen = static_cast<socklen_t>(host_.size());
    headers[i].msg_hdr.msg_iov = &pieces[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  for (std::size_t at = 0; at < headers.size();) {
    // One call may take only part of the batch: Linux accepts at most 1024 messages, so 1500 need
    // a second call for the remaining 476.
    const int sent = sendmmsg(Native(socket_), &headers[at], static_cast<unsigned>(headers.size() - at), 0);
    if (sent <= 0) return;
    at += static_cast<std::size_t>(sent);
  }
#endif
}

void UdpEmulatorBase::SendToHost(const std::uint8_t* data, std::size_t length) {
  if (host_.empty()) return;
  SendTo(socket_, data, length, host_.data(), host_.size());
}

// ---- Broadcast answers ------------------------------------------------------------------------------

BroadcastResponder::~BroadcastResponder() { Stop(); }

bool BroadcastResponder::Start(std::uint16_t port) {
  listen_ = OpenSocket();
  answer_ = OpenSocket();
  if (listen_ < 0 || answer_ < 0) return false;
  const int on = 1;
  SetOption(listen_, SOL_SOCKET, SO_REUSEADDR, on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  if (bind(Native(listen_), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (bind(Native(answer_), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  port_ = port;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void BroadcastResponder::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // Each socket is checked by itself because Start may have failed after opening just one.
  for (std::intptr_t* s : {&listen_, &answer_}) {
    if (*s >= 0) CloseSocket(*s);
    *s = -1;
  }
}

// Finds out whether this machine delivers broadcasts to the responder, which must be running. The
// probe's first byte is not 0xAA, so Run counts it without answering.
bool BroadcastResponder::BroadcastsArrive() {
  const std::intptr_t s = OpenSocket();
  if (s < 0) return false;
  const int on = 1;
  // Without this option the system refuses to send to a broadcast address.
  SetOption(s, SOL_SOCKET, SO_BROADCAST, on);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  to.sin_port = htons(port_);
  const std::uint8_t probe[4] = {0x5A, 0, 0, 0};
  const bool sent = SendTo(s, probe, sizeof probe, &to, sizeof to);
  CloseSocket(s);
  // Waits up to about one second, 100 rounds of 10 ms. The lock is released before each sleep so
  // that Run can count the probe.
  for (int i = 0; sent && i < 100; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (probes_ > 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void BroadcastResponder::Run() {
  std::uint8_t buffer[2048];
  while (!stop_) {
    if (!Readable(listen_, 20)) continue;
    sockaddr_in from{};
    SockLen n = sizeof from;
    const long got = ReceiveFrom(listen_, buffer, sizeof buffer, &from, &n);
    // Empty datagrams are dropped as well, since the first byte is examined next.
    if (got <= 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer[0] != 0xAA) {
      ++probes_;
      continue;
    }
    queries.emplace_back(buffer, buffer + got);
    std::vector<std::uint8_t> answer(16, 0);
    answer[0] = 0xBB;
    StoreU32BE(&answer[4], announce);
    std::memcpy(&answer[8], kName, 8);
    SendTo(answer_, answer.data(), answer.size(), &from, n);
  }
}
