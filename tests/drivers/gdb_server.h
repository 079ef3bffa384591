// A GDB server on a loopback TCP port that answers each packet through a
// handler, for the tests of the connect sequence (which waits on timings
// that a pre-written script cannot follow).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/drivers/gdb_peer.h"

namespace gdbtest {

class GdbServer {
 public:
  // The reply body for a request body; the interrupt 0x03 comes as "\x03".
  // Two replies are not packets: "\x01" sends nothing, and a reply that
  // starts with "\x02" sends the rest as it stands (junk on the line).
  using Handler = std::function<std::string(const std::string& request)>;

  explicit GdbServer(Handler handler) : handler_(std::move(handler)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listen_, 1);
    thread_ = std::thread([this] { Run(); });
  }
  ~GdbServer() {
    stop_ = true;
    thread_.join();
    close(listen_);
  }
  GdbServer(const GdbServer&) = delete;
  GdbServer& operator=(const GdbServer&) = delete;

  int port() const { return port_; }
  // Closes the connection as a server that goes away does.
  void HangUp() {
    hangUp_ = true;
    // A loaded machine may take a while to run the server thread.
    for (int i = 0; i < 2000 && !hungUp_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  bool Wait(int fd) {
    while (!stop_ && !hangUp_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  void Run() {
    if (!Wait(listen_)) return;
    int fd = accept(listen_, nullptr, nullptr);
    // As a real server does: the reply does not wait for the peer's
    // acknowledgement of the "+" before it.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string in;
    while (Wait(fd)) {
      char buffer[4096];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      in.append(buffer, static_cast<std::size_t>(n));
      for (;;) {
        if (in.empty()) break;
        if (in[0] == '+' || in[0] == '-') {
          in.erase(0, 1);
          continue;
        }
        if (in[0] == '\x02') {  // not a process server
          in.erase(0, 1);
          continue;
        }
        if (in[0] == '\x03') {
          in.erase(0, 1);
          Answer(fd, "\x03");
          continue;
        }
        if (in[0] != '$') {
          in.erase(0, 1);
          continue;
        }
        std::size_t hash = in.find('#');
        if (hash == std::string::npos || in.size() < hash + 3) break;
        std::string body = in.substr(1, hash - 1);
        in.erase(0, hash + 3);
        Send(fd, "+");
        Answer(fd, body);
      }
    }
    close(fd);
    hungUp_ = true;
  }
  void Answer(int fd, const std::string& body) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(body);
    }
    std::string reply = handler_(body);
    if (reply == "\x01") return;
    Send(fd, !reply.empty() && reply[0] == '\x02' ? reply.substr(1) : Packet(reply));
  }
  static void Send(int fd, const std::string& bytes) {
    if (write(fd, bytes.data(), bytes.size()) < 0) return;
  }

  Handler handler_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hangUp_{false};
  std::atomic<bool> hungUp_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace gdbtest
