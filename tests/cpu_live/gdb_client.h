// A small GDB remote-protocol client for the live comparisons: it starts
// QEMU's NIOS II system emulator on a loopback port and talks to its stub.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peers.h"

extern char** environ;

namespace live {

using peers::FreePort;
using peers::OnPath;

// QEMU held at reset with its GDB stub on a loopback port.
class Qemu {
 public:
  explicit Qemu(const std::string& kernel) {
    port_ = FreePort();
    const std::string gdb = "tcp:127.0.0.1:" + std::to_string(port_);
    std::vector<std::string> args = {"timeout", "120", "qemu-system-nios2", "-M", "nios2-generic-nommu",
                                     "-kernel", kernel, "-display", "none", "-serial", "none",
                                     "-monitor", "none", "-S", "-gdb", gdb};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "timeout", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Qemu() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  Qemu(const Qemu&) = delete;
  Qemu& operator=(const Qemu&) = delete;
  int port() const { return port_; }
  bool started() const { return pid_ > 0 && port_ > 0; }

 private:
  pid_t pid_ = -1;
  int port_ = -1;
};

class GdbClient {
 public:
  ~GdbClient() {
    if (fd_ >= 0) close(fd_);
  }
  // Connects, retrying while the server starts.
  bool Connect(int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(port));
      if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval tv{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return true;
      }
      close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the server is starting
    }
    return false;
  }

  // Sends a packet and returns the reply packet's data ("" on failure).
  std::string Transact(const std::string& data) {
    if (!Send(data)) return {};
    return Receive();
  }

  // The 49 registers of the "g" reply (r0-r31, pc, status ...).
  bool ReadRegisters(std::uint32_t (&regs)[49]) {
    const std::string g = Transact("g");
    if (g.size() < 49 * 8) return false;
    for (int i = 0; i < 49; ++i) {
      std::uint32_t v = 0;
      for (int b = 0; b < 4; ++b)
        v |= static_cast<std::uint32_t>(std::stoul(g.substr(i * 8 + b * 2, 2), nullptr, 16)) << (8 * b);
      regs[i] = v;
    }
    return true;
  }

 private:
  bool Send(const std::string& data) {
    unsigned sum = 0;
    for (unsigned char c : data) sum += c;
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    const std::string packet = "$" + data + tail;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (write(fd_, packet.data(), packet.size()) != static_cast<ssize_t>(packet.size())) return false;
      char ack = 0;
      if (read(fd_, &ack, 1) != 1) return false;
      if (ack == '+') return true;
    }
    return false;
  }
  std::string Receive() {
    std::string data;
    char c = 0;
    do {
      if (read(fd_, &c, 1) != 1) return {};
    } while (c != '$');
    for (;;) {
      if (read(fd_, &c, 1) != 1) return {};
      if (c == '#') break;
      if (c == '*' && !data.empty()) {  // run-length encoding: repeat the last character
        char n = 0;
        if (read(fd_, &n, 1) != 1) return {};
        data.append(static_cast<std::size_t>(n - 29), data.back());
        continue;
      }
      data += c;
    }
    char sum[2];
    if (read(fd_, sum, 2) != 2) return {};
    if (write(fd_, "+", 1) != 1) return {};
    return data;
  }
  int fd_ = -1;
};

}  // namespace live
