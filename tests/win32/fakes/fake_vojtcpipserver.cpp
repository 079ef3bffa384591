// A stand-in for the multicore server "vojtcpipserver.exe", written from the
// link's protocol alone: frames of a 32-bit big-endian command and length
// and the payload.  It listens on the port of its second argument and
// serves one connection after the other.  Behind it sits the loopback box
// emulator of the link tests (tests/support/box_emulator.h): every message
// (command 3) is handed to the emulator's message handling as a plain
// message on the message channel, and its reply goes back with command 4,
// so the front-end reads and writes the emulator's target memory.  The
// first argument (the library path of a real server) chooses how it
// behaves:
//   ...normal    answers the checks and the messages
//   ...badcheck  answers the connection check with command 12
//   ...badversion answers the version check with another version
//   ...oversize  answers messages with 64 bytes more than the reply holds
//   ...huge      answers messages with a length of 20000
// With a third argument, the file that it appends the commands it receives
// to, one number a line.  It ends at command 7 (the front-end closes), or
// when no connection comes for 30 seconds.
#include <winsock2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/box_emulator.h"

namespace {

constexpr std::uint32_t kVersionRequest = 0x4B565651;
constexpr std::uint32_t kVersionAnswer = 0x4B565641;
constexpr std::uint32_t kVersion = 0x00010202;

std::string g_mode;
std::string g_log;

bool Has(const char* word) { return g_mode.find(word) != std::string::npos; }

void Log(std::uint32_t command) {
  if (g_log.empty()) return;
  if (std::FILE* f = std::fopen(g_log.c_str(), "a")) {
    std::fprintf(f, "%u\n", command);
    std::fclose(f);
  }
}

bool ReceiveAll(SOCKET s, void* buffer, std::size_t n) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    const int got = recv(s, p, static_cast<int>(n), 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool SendAll(SOCKET s, const void* buffer, std::size_t n) {
  const auto* p = static_cast<const char*>(buffer);
  while (n > 0) {
    const int sent = send(s, p, static_cast<int>(n), 0);
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

std::uint32_t Be(const std::uint8_t* d) {
  return (std::uint32_t{d[0]} << 24) | (std::uint32_t{d[1]} << 16) | (std::uint32_t{d[2]} << 8) | d[3];
}
void PutBe(std::uint8_t* d, std::uint32_t v) {
  d[0] = static_cast<std::uint8_t>(v >> 24);
  d[1] = static_cast<std::uint8_t>(v >> 16);
  d[2] = static_cast<std::uint8_t>(v >> 8);
  d[3] = static_cast<std::uint8_t>(v);
}
bool Frame(SOCKET s, std::uint32_t command, const std::vector<std::uint8_t>& payload, std::uint32_t announced) {
  std::uint8_t header[8];
  PutBe(header, command);
  PutBe(header + 4, announced);
  if (!SendAll(s, header, 8)) return false;
  return payload.empty() || SendAll(s, payload.data(), payload.size());
}

// The emulated box behind the server.  Its UDP side is never started: the
// messages reach it through Exchange alone.
LinkBoxEmulator& Box() {
  static LinkBoxEmulator box;
  return box;
}

constexpr std::uint8_t kPlainMode = 0;
constexpr std::uint8_t kMessageChannel = 2;
constexpr std::uint8_t kNotImplemented = 10;

// The reply to one message: what the box answers, header and payload.  A
// message too short for the box to take comes back as its header with the
// status "not implemented" and no payload.
std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& message) {
  std::vector<std::uint8_t> reply = Box().Exchange(kPlainMode, 0, kMessageChannel, message);
  if (!reply.empty()) return reply;
  reply = message;
  reply.resize(144, 0);
  reply[12] = kNotImplemented;
  reply[14] = reply[15] = 0;
  return reply;
}

void Serve(SOCKET s) {
  for (;;) {
    std::uint8_t header[8];
    if (!ReceiveAll(s, header, 8)) return;
    const std::uint32_t command = Be(header);
    const std::uint32_t length = Be(header + 4);
    std::vector<std::uint8_t> payload(length);
    if (length && !ReceiveAll(s, payload.data(), length)) return;
    Log(command);
    if (command == 10) {
      if (!Frame(s, Has("badcheck") ? 12 : 11, {}, 0)) return;
    } else if (command == kVersionRequest) {
      std::vector<std::uint8_t> v(4);
      PutBe(v.data(), Has("badversion") ? kVersion + 1 : kVersion);
      if (!Frame(s, kVersionAnswer, v, 4)) return;
    } else if (command == 3) {
      std::vector<std::uint8_t> reply = Answer(payload);
      if (Has("huge")) {
        if (!Frame(s, 4, {}, 20000)) return;
        continue;
      }
      if (Has("oversize")) reply.resize(reply.size() + 64);
      if (!Frame(s, 4, reply, static_cast<std::uint32_t>(reply.size()))) return;
    } else if (command == 7) {
      // The front-end is done: a server that it started ends with it.
      std::exit(0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  g_mode = argv[1];
  if (argc > 3) g_log = argv[3];
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  BOOL on = TRUE;
  setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<u_short>(std::atoi(argv[2])));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 4) != 0) return 1;
  for (;;) {
    // Nobody for 30 seconds: the test that wanted it is gone.
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(listener, &ready);
    timeval idle{30, 0};
    if (select(0, &ready, nullptr, nullptr, &idle) <= 0) return 0;
    SOCKET s = accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) return 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    Serve(s);
    closesocket(s);
  }
}
