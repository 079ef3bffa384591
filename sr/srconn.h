// Connections of the shared-resource client to its peers.  A direct
// connection queues outgoing messages (each a complete package tree) in a
// ring and delivers them over its transport; a delegation stands for a peer
// reached through another connection and forwards its sends there.  The
// host connection packs its queued messages into packages of message 69 on
// the main message channel (one entry 5 holding the entries of the messages
// one after the other) and fetches incoming messages by polling (request 11).
#pragma once

#include <cstdint>
#include <vector>

#include "sr/pkgtree.h"

class CSharedResourceClient;

// The most one queued message may take together with the package around it.
inline constexpr std::uint32_t EMU_CBMAXDATASIZE = 15360;
inline constexpr std::uint32_t kSRPackageOverhead = 34;
// Poll requests answered without entry 13 before the poll gives up.
inline constexpr int kSRPollRepeats = 64;

// Message entry types of the client's protocol.
// The origins of the client's host errors and diagnostic lines: the Windows
// build names the class too.
#ifdef _WIN32
inline constexpr const char* kSROriginNotification = "CSharedResourceClient::ProcessPackageNotification";
inline constexpr const char* kSROriginRequest = "CSharedResourceClient::ProcessPackage";
inline constexpr const char* kSROriginGetMessages = "CSharedResourceClientConnectionDelegation::GetBroadcastMessages";
inline constexpr const char* kSROriginStorePackage = "CSharedResourceClientConnectionDelegation::StorePackage";
#else
inline constexpr const char* kSROriginNotification = "ProcessPackageNotification";
inline constexpr const char* kSROriginRequest = "ProcessPackage";
inline constexpr const char* kSROriginGetMessages = "GetBroadcastMessages";
inline constexpr const char* kSROriginStorePackage = "StorePackage";
#endif

inline constexpr std::uint32_t kSRMsgRecord = 1;
inline constexpr std::uint32_t kSRMsgRecords = 2;
inline constexpr std::uint32_t kSRMsgOwnRecord = 4;
inline constexpr std::uint32_t kSRMsgEnvelope = 5;
inline constexpr std::uint32_t kSRMsgAnnounce = 6;
inline constexpr std::uint32_t kSRMsgLeave = 7;
inline constexpr std::uint32_t kSRMsgSendAll = 10;
inline constexpr std::uint32_t kSRMsgPoll = 11;
inline constexpr std::uint32_t kSRMsgTreeData = 12;
inline constexpr std::uint32_t kSRMsgPollReply = 13;
inline constexpr std::uint32_t kSRMsgLeaveTransfer = 16;
inline constexpr std::uint32_t kSRMsgChanges = 17;
inline constexpr std::uint32_t kSRMsgTestBroadcast = 18;

// Connection kinds.
inline constexpr std::uint32_t kSRKindHost = 0;
inline constexpr std::uint32_t kSRKindDriver = 1;

// One participant of the protocol; on the wire (entry 1) five 32-bit
// numbers: kind, index, ID, flags, instance.
struct SRConnectionRecord {
  std::uint32_t kind = 0;
  std::uint32_t index = 0;
  std::uint32_t instance = 0;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;  // bit 0: flushed also by a transfer of mode 2
};
void WriteConnectionRecord(const SRConnectionRecord& record, PackageTreeWriterLevel& level);
// 1 when the current entry is 1 (the record is read), else 0; the reader
// stays on the entry.
int ReadConnectionRecord(SRConnectionRecord& record, PackageTreeReaderLevel& level);

namespace VUKO {

// A first-in first-out ring of slots that grows to count + (count + 2) / 2 + 1
// slots when a slot is needed and none is free, the live slots moved in
// order to its start.
template <class T>
class ringbuffer {
 public:
  std::size_t Count() const { return m_nCount; }
  std::size_t Capacity() const { return m_slots.size(); }
  bool Empty() const { return m_nCount == 0; }
  T& Front() { return m_slots[m_nRead]; }
  T& Back() { return m_slots[(m_nWrite + m_slots.size() - 1) % m_slots.size()]; }
  // The new slot at the end, or none when the ring cannot grow.
  T* Append() {
    if (m_nCount + 1 > m_slots.size()) {
      try {
        std::vector<T> grown(m_nCount + (m_nCount + 2) / 2 + 1);
        for (std::size_t i = 0; i < m_nCount; ++i) grown[i] = std::move(m_slots[(m_nRead + i) % m_slots.size()]);
        m_slots.swap(grown);
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
      m_nRead = 0;
      m_nWrite = m_nCount;
    }
    T& slot = m_slots[m_nWrite];
    slot = T{};
    m_nWrite = (m_nWrite + 1) % m_slots.size();
    ++m_nCount;
    return &slot;
  }
  void PopFront() {
    if (!m_nCount) return;
    m_slots[m_nRead] = T{};
    m_nRead = (m_nRead + 1) % m_slots.size();
    --m_nCount;
  }
  void PopBack() {
    if (!m_nCount) return;
    m_nWrite = (m_nWrite + m_slots.size() - 1) % m_slots.size();
    m_slots[m_nWrite] = T{};
    --m_nCount;
  }

 private:
  std::vector<T> m_slots;
  std::size_t m_nWrite = 0;
  std::size_t m_nRead = 0;
  std::size_t m_nCount = 0;
};

}  // namespace VUKO

// One queued message: its block (capacity bytes) and the bytes used (0: empty).
struct CSharedResourceClientConnectionMessage {
  std::vector<std::uint8_t> data;
  std::uint32_t size = 0;
  std::uint32_t Capacity() const { return static_cast<std::uint32_t>(data.size()); }
};

class CSharedResourceClientConnection {
 public:
  explicit CSharedResourceClientConnection(CSharedResourceClient* client) : m_pClient(client) {}
  CSharedResourceClientConnection(const CSharedResourceClientConnection&) = delete;
  CSharedResourceClientConnection& operator=(const CSharedResourceClientConnection&) = delete;
  virtual ~CSharedResourceClientConnection() = default;

  // Sends the queued messages; 1 or a status.
  virtual int Flush() = 0;
  // A block of at least n bytes for a new message, or none.
  virtual std::uint8_t* GetSendBuffer(std::uint32_t n) = 0;
  virtual void SetLastMessageSize(std::uint32_t n) = 0;
  // Moves up to count queued messages (0: all there are) into the writer's
  // current list; count receives the number of those still owed.
  virtual int GetBroadcastMessages(CPackageTreeWriter& writer, std::uint32_t& count) = 0;
  // Queues the finished package tree as a message; 1, 44 without room.
  virtual int StorePackage(CPackageTreeWriter& writer) = 0;

  CSharedResourceClient* m_pClient = nullptr;
  SRConnectionRecord m_record;
  CSharedResourceClientConnection* m_pTarget = nullptr;  // delegations: where they send
  bool m_bSelected = false;
};

// A direct connection with its ring of queued messages.
class CSharedResourceClientConnectionHost : public CSharedResourceClientConnection {
 public:
  using CSharedResourceClientConnection::CSharedResourceClientConnection;
  std::uint8_t* GetSendBuffer(std::uint32_t n) override;
  void SetLastMessageSize(std::uint32_t n) override;
  int GetBroadcastMessages(CPackageTreeWriter& writer, std::uint32_t& count) override;
  int StorePackage(CPackageTreeWriter& writer) override;
  // Takes a message of the main channel and enters its entry 5; the level
  // to write the request into.
  virtual PackageTreeWriterLevel& OpenPackage(PackageTransaction& t) = 0;
  // Sends the package; unless no reply is wanted, enters the reply's entry 5.
  virtual int Transact(PackageTransaction& t, int flags) = 0;

  VUKO::ringbuffer<CSharedResourceClientConnectionMessage> m_ring;
};

// The host connection over the message channel of the debug hardware.
class CSharedResourceClientConnectionHost_EmuVOJ : public CSharedResourceClientConnectionHost {
 public:
  using CSharedResourceClientConnectionHost::CSharedResourceClientConnectionHost;
  int Flush() override;
  PackageTreeWriterLevel& OpenPackage(PackageTransaction& t) override;
  int Transact(PackageTransaction& t, int flags) override;
  // Fetches the queued messages of the other side and applies them through
  // the owner; 1 or the first other status.
  int PollMessages();
};

// A peer reached through another connection.
class CSharedResourceClientConnectionDelegation : public CSharedResourceClientConnection {
 public:
  CSharedResourceClientConnectionDelegation(CSharedResourceClient* client, CSharedResourceClientConnection* target)
      : CSharedResourceClientConnection(client) {
    m_pTarget = target;
  }
  int Flush() override;
  std::uint8_t* GetSendBuffer(std::uint32_t) override { return nullptr; }
  void SetLastMessageSize(std::uint32_t) override {}
  int GetBroadcastMessages(CPackageTreeWriter& writer, std::uint32_t& count) override;
  int StorePackage(CPackageTreeWriter& writer) override;
};
