// A scripted GDB server for the back-end tests: one end of a socket pair is
// the back-end's command connection, the test holds the other.  The server's
// bytes are written before the back-end runs; since the back-end always
// reads what it waits for in order, a script of replies plays a whole
// conversation deterministically, and everything the back-end sent is read
// back afterwards.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "drivers/drvgdb.h"

namespace gdbtest {

// "$" body "#" checksum.
inline std::string Packet(const std::string& body) {
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
  return "$" + body + tail;
}

// An acknowledgement followed by the reply packet.
inline std::string Ack(const std::string& body) { return "+" + Packet(body); }

class ScriptedPeer {
 public:
  ScriptedPeer() {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    GDBRSP_AttachDescriptor(fds[0], true);
    peer_ = fds[1];
  }
  ~ScriptedPeer() { close(peer_); }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  void Send(const std::string& bytes) const {
    std::size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = write(peer_, bytes.data() + at, bytes.size() - at);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }
  // Everything the back-end sent so far.
  std::string Received() const {
    std::string out;
    char buffer[4096];
    for (;;) {
      pollfd p{peer_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      ssize_t n = read(peer_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  void CloseSide() {
    close(peer_);
    peer_ = -1;
  }

 private:
  int peer_ = -1;
};

}  // namespace gdbtest
