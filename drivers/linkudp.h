// What the two datagram protocols to the debug box share (the Ethernet link
// transport and the NET transport-layer driver): the socket and its set-up,
// the box's address from a node name or a broadcast query, control packets
// with their name field, receiving with a time-out and the reorder store of
// datagrams that arrive early.
//
// Only the box is heard: once its address is known the socket is connected
// to it, so the system drops datagrams of other senders, and a broadcast
// answer counts only when it comes from the address it announces.
#pragma once

#include "core/host/ossocket.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A socket descriptor that closes itself.
class LinkSocket {
 public:
  LinkSocket() = default;
  explicit LinkSocket(int fd) : fd_(fd) {}
  LinkSocket(const LinkSocket&) = delete;
  LinkSocket& operator=(const LinkSocket&) = delete;
  LinkSocket(LinkSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LinkSocket& operator=(LinkSocket&& other) noexcept;
  ~LinkSocket() { Close(); }
  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void Close();

 private:
  int fd_ = -1;
};

inline constexpr std::size_t kUdpControlSize = 16;
inline constexpr std::size_t kUdpNameAt = 8;  // "KORVANE" and a zero byte
inline constexpr std::size_t kUdpReorderEntries = 10;
inline constexpr std::size_t kUdpReorderBytes = 1484;
inline constexpr std::size_t kUdpMaxGathered = 16640;
inline constexpr std::uint32_t kUdpBroadcastAddress = 0xFFFFFFFFu;

void UDP_PutName(std::uint8_t* at);
bool UDP_NameMatches(const std::uint8_t* at);
// A 16-byte control packet: type, byte 1, the sequence, the name field.
std::array<std::uint8_t, kUdpControlSize> UDP_ControlPacket(std::uint8_t type, std::uint16_t sequence,
                                                             std::uint8_t byte1 = 0);

// Creates the socket, binds it to the host port (0: any) and reads the port
// back; lowers the packet length to a smaller receive buffer and raises both
// buffers to bufferSize.  The error text, or null.
const char* UDP_OpenSocket(LinkSocket& socket, std::uint16_t hostPort, int bufferSize, std::uint32_t* packetLength,
                           std::uint16_t* boundPort);

// Four decimal numbers of which at least one is nonzero (host byte order).
bool UDP_ParseDotted(std::string_view text, std::uint32_t* address);
// The node as a dotted address, else looked up as a host name.
bool UDP_ResolveNode(const std::string& node, std::uint32_t* address);
// The host name of an address by reverse lookup, "unknown" when none.
std::string UDP_HostName(std::uint32_t address);
std::string UDP_Dotted(std::uint32_t address);

// Connects the socket to the box and drops what other senders queued before.
bool UDP_ConnectTo(int fd, std::uint32_t address, std::uint16_t port);

// The broadcast queries: by node name, or by address and Ethernet address.
std::vector<std::uint8_t> UDP_NameQuery(std::uint16_t hostPort, const std::string& node);
std::vector<std::uint8_t> UDP_EtherQuery(std::uint16_t hostPort, std::uint32_t address, const std::uint8_t* ether);
// Takes an answer: 0xBB with the box's address at 4-7 (most significant
// first), which must be the sender's own address.
bool UDP_TakeBroadcastAnswer(const std::uint8_t* datagram, std::size_t length, std::uint32_t sender,
                             std::uint32_t* boxAddress);
// Sends a query to the broadcast address (the socket allows broadcasts
// first) and waits once for an answer.  0: the box's address in *box; 1: the
// socket does not allow broadcasts; 2: the send failed; 3: no answer.
int UDP_BroadcastQuery(int fd, const std::vector<std::uint8_t>& query, std::uint16_t boxPort, std::uint32_t timeoutMs,
                       std::uint32_t* box);

// Receives one datagram into the pieces, waiting at most timeoutMs: its
// whole length (more than the pieces hold when *truncated), 0 on time-out,
// -1 on error.
long UDP_Receive(int fd, iovec* pieces, int count, std::uint32_t timeoutMs, bool* truncated);
bool UDP_Send(int fd, const iovec* pieces, int count);
bool UDP_SendBytes(int fd, const std::uint8_t* data, std::size_t n);
bool UDP_DataWaiting(int fd);

// Sequence numbers 1 to 9 ahead of the expected one go into the store.
inline bool UDP_Ahead(std::uint16_t sequence, std::uint16_t expected) {
  const std::uint16_t d = static_cast<std::uint16_t>(sequence - expected);
  return d >= 1 && d <= 9;
}

// Datagrams that arrived early, with their sequence numbers (at most 10 of
// at most 1484 bytes; a longer one is not kept).
class UdpReorderStore {
 public:
  // False when the store is full or the datagram too long.
  bool Put(std::uint16_t sequence, const iovec* pieces, int count, std::size_t length);
  // Copies the datagram of that sequence into the pieces and removes it;
  // its length, or -1 when it is not there.
  long Take(std::uint16_t sequence, iovec* pieces, int count);
  void Clear() { used_ = 0; }
  std::size_t size() const { return used_; }

 private:
  struct Entry {
    std::uint16_t sequence = 0;
    std::size_t length = 0;
    std::array<std::uint8_t, kUdpReorderBytes> bytes{};
  };
  std::array<Entry, kUdpReorderEntries> entries_{};
  std::size_t used_ = 0;
};
