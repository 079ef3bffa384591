// A UDP client on 127.0.0.1 for the channel tests: it plays a remote-control
// client, an assistant or another instance.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace udptest {

using Bytes = std::vector<std::uint8_t>;

// A UDP port on 127.0.0.1 that was free a moment ago.
inline std::uint16_t FreeUdpPort() {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

class UdpClient {
 public:
  explicit UdpClient(std::uint32_t bindAddress = INADDR_LOOPBACK) {
    sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(bindAddress);
    ok_ = bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    socklen_t len = sizeof a;
    getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~UdpClient() { close(sock_); }
  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }

  void Send(std::uint16_t to, const Bytes& data) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(to);
    sendto(sock_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // One datagram, or nothing (empty with received false) after the time-out.
  Bytes Receive(int timeoutMs = 1000, bool* received = nullptr) const {
    pollfd p{sock_, POLLIN, 0};
    if (received) *received = false;
    if (poll(&p, 1, timeoutMs) <= 0) return {};
    Bytes b(70000);
    ssize_t n = recv(sock_, b.data(), b.size(), 0);
    if (n < 0) return {};
    if (received) *received = true;
    b.resize(static_cast<std::size_t>(n));
    return b;
  }
  // Datagrams other than acknowledgements.
  Bytes ReceiveNoAck(int timeoutMs = 1000) const {
    for (;;) {
      bool got = false;
      Bytes b = Receive(timeoutMs, &got);
      if (!got || !(b.size() == 1 && b[0] == '+')) return b;
    }
  }

 private:
  int sock_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
};

// Control packets of the channel protocol.
inline Bytes Control(std::uint8_t type, std::uint16_t word2 = 0, std::uint16_t word4 = 0, std::uint16_t word6 = 0) {
  Bytes b(16, 0);
  b[0] = type;
  b[2] = static_cast<std::uint8_t>(word2);
  b[3] = static_cast<std::uint8_t>(word2 >> 8);
  b[4] = static_cast<std::uint8_t>(word4);
  b[5] = static_cast<std::uint8_t>(word4 >> 8);
  b[6] = static_cast<std::uint8_t>(word6);
  b[7] = static_cast<std::uint8_t>(word6 >> 8);
  std::memcpy(b.data() + 8, "KORVANE", 8);
  return b;
}
inline Bytes ConnectPacket(std::uint16_t receivePort) { return Control(3, 0, receivePort, receivePort); }
inline Bytes SyncPacket(std::uint16_t clientBytes) { return Control(2, clientBytes); }
inline Bytes SyncDonePacket() { return Control(34); }
inline Bytes DisconnectPacket() { return Control(4); }

// A data packet of the client: type 17, more flag, sequence number, payload.
inline Bytes DataPacket(std::uint16_t sequence, bool more, const Bytes& payload) {
  Bytes b = {17, static_cast<std::uint8_t>(more ? 1 : 0), static_cast<std::uint8_t>(sequence),
             static_cast<std::uint8_t>(sequence >> 8)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// Input words as bytes, low byte first.
inline Bytes Words(const std::vector<std::uint16_t>& words) {
  Bytes b;
  for (std::uint16_t w : words) {
    b.push_back(static_cast<std::uint8_t>(w));
    b.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return b;
}

// Waits for a packet of the type, skipping acknowledgements; empty when none
// comes.
inline Bytes Expect(const UdpClient& client, std::uint8_t type, int ms = 10000) {
  for (int round = 0; round < 50; ++round) {
    bool got = false;
    Bytes b = client.Receive(ms, &got);
    if (!got) return {};
    if (!b.empty() && b[0] == type) return b;
  }
  return {};
}

// Connects and synchronises as a remote-control client does.  A connect
// sent before the program bound its port is lost, so it is repeated.
inline bool Handshake(const UdpClient& client, std::uint16_t port) {
  bool answered = false;
  for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
    client.Send(port, ConnectPacket(client.port()));
    answered = !Expect(client, 19, 3000).empty();
  }
  if (!answered) return false;
  client.Send(port, SyncPacket(0x0101));
  if (Expect(client, 18).empty()) return false;
  client.Send(port, SyncDonePacket());
  return true;
}

// A remote-control client of the debug-API: the requests of kind 't' and
// their reply word and data.
class RapiClient {
 public:
  explicit RapiClient(std::uint16_t port) : port_(port) {}
  bool Connect() { return Handshake(udp_, port_); }
  // One request; the reply word and data (the payload after flags, slot and operation).
  Bytes Ask(const std::vector<std::uint16_t>& words) {
    Bytes payload = {0xFF, 0, 0, 0};
    Bytes w = Words(words);
    payload.insert(payload.end(), w.begin(), w.end());
    udp_.Send(port_, DataPacket(sequence_++, false, payload));
    Bytes reply = Expect(udp_, 1);
    if (reply.size() < 7) return {};
    return Bytes(reply.begin() + 7, reply.end());
  }
  // A debug-API message: command, identifier and argument words.
  Bytes Message(std::uint8_t command, std::uint8_t id, const std::vector<std::uint16_t>& args) {
    std::vector<std::uint16_t> words = {static_cast<std::uint16_t>(('t' << 8) | (2 + 2 * args.size())),
                                        static_cast<std::uint16_t>((id << 8) | command)};
    words.insert(words.end(), args.begin(), args.end());
    return Ask(words);
  }
  // A message whose arguments are bytes (the byte count may be odd).
  Bytes MessageBytes(std::uint8_t command, std::uint8_t id, const Bytes& args) {
    std::vector<std::uint16_t> words = {static_cast<std::uint16_t>(('t' << 8) | (2 + args.size())),
                                        static_cast<std::uint16_t>((id << 8) | command)};
    for (std::size_t i = 0; i < args.size(); i += 2)
      words.push_back(static_cast<std::uint16_t>(args[i] | (i + 1 < args.size() ? args[i + 1] << 8 : 0)));
    return Ask(words);
  }

 private:
  UdpClient udp_;
  std::uint16_t port_;
  std::uint16_t sequence_ = 0;
};

}  // namespace udptest
