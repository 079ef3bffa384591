// The shared-resource client (see sr/srhost.h).
#include "sr/srhost.h"

#include <array>
#include <cstdio>
#include <new>
#include <vector>

#include "core/diagcmd.h"
#include "core/host/diag.h"
#include "core/host/state.h"
#include "core/message.h"
#include "emu/emumsg.h"
#include "sr/srtransfer.h"
#include "sr/srvalue.h"

namespace {

// Keeps a component tree in step with the peers of a client. Outgoing changes are stored from the
// tree into stack packages, wrapped in an envelope (entry 5) that lists the receivers, and copied
// into the queues of the direct connections, where they wait for a flush. Incoming entries go to
// ProcessPackageNotification, or to ProcessPackage when a reply can be written. The m_bSelected
// flags of the connections carry the choice of receivers from one method to the next. A status of
// 1 means success nearly everywhere, and ConnectHost must have obtained the own ID before the
// client sends under it.
CSharedResourceClient* g_current = nullptr;
void CurrentReset() { g_current = nullptr; }
KvnResetRegistration g_currentReset(CurrentReset);

// Without a client this reports 1, as if sent, so a broadcast then counts as done and not as an
// error.
int BroadcastThroughClient(CPackageTreeWriter& w) { return g_current ? g_current->BroadcastPackage(w) : 1; }

// Sizes of the stack buffers. A tree that outgrows its buffer goes out in several packages, not in
// a larger one.
constexpr std::uint32_t kChangePackage = 1039;
constexpr std::uint32_t kTreePackage = 1024;
constexpr std::uint32_t kSmallPackage = 100;
// A value sent to the peers: the package, the room its entry needs more
// than and the entry's declared length.
constexpr std::uint32_t kValuePackage = 1615;
constexpr std::uint32_t kValueRoom = 1038;
constexpr std::uint32_t kValueDeclared = 1024;

// Enters the nested list of the reader's current entry; false when it has none.
bool EnterList(CPackageTreeReader& reader) {
  // A changed depth is the sign that a list was entered. On false the caller must not leave a
  // list, or it would leave its own level.
  const std::uint32_t depth = reader.m_nLevelCount;
  PackageTreeReader_EnterSubPackageList(reader);
  return reader.m_nLevelCount != depth;
}

// Keeps the first failure: (1, 44) gives 44 and (44, 1) gives 44. The argument next is evaluated
// before the call, so the later work is done even after a failure.
int Combine(int result, int next) { return result == 1 ? next : result; }

}  // namespace

CSharedResourceClient* SR_GetClient() { return g_current; }
CSharedResourceClientHost* SR_GetClientHost() { return dynamic_cast<CSharedResourceClientHost*>(g_current); }

// The newest client becomes the current one and takes over the broadcast hook, which reaches it
// through g_current.
CSharedResourceClient::CSharedResourceClient()
    : CSRComponent(SRComponentParams{nullptr, -1, -1, -1, nullptr, kSRLocale}) {
  m_name = "SharedResourceClient";
  g_current = this;
  SR_SetBroadcast(&BroadcastThroughClient);
}

CSharedResourceClient::~CSharedResourceClient() {
  // An older client that is no longer current must leave the hook alone, or it would cut off the
  // newer one.
  if (g_current == this) {
    g_current = nullptr;
    SR_SetBroadcast(nullptr);
  }
  m_connections.clear();
}

CSharedResourceClientConnection* CSharedResourceClient::FindConnection(std::int32_t id) const {
  auto it = m_connections.find(id);
  return it == m_connections.end() ? nullptr : it->second.get();
}

// Removes a peer together with its queued messages and finds a new route for the delegations that
// sent through it. An unknown ID is ignored.
void CSharedResourceClient::RemovePeer(std::int32_t id) {
  auto it = m_connections.find(id);
  if (it == m_connections.end()) return;
  // Taken out of the map but kept alive to the end of the method, because the loop still compares
  // against its address and reads its instance.
  std::unique_ptr<CSharedResourceClientConnection> leaving = std::move(it->second);
  m_connections.erase(it);
  CSharedResourceClientConnection* l = leaving.get();
  for (auto d = m_connections.begin(); d != m_connections.end();) {
    CSharedResourceClientConnection& c = *d->second;
    if (c.m_pTarget != l) {
      ++d;
      continue;
    }
    CSharedResourceClientConnection* carrier = nullptr;
    for (const auto& [xid, x] : m_connections) {
      // A carrier must not itself depend on the leaving connection, which also rules out c, and
      // must have flags 0. For a delegation with flags 1 it must share the instance of the leaving
      // peer, for flags 0 it must not be of the host kind, and with other flags no carrier fits.
      if (x->m_pTarget == l || x->m_record.flags != 0) continue;
      const bool fits = c.m_record.flags == 1   ? x->m_record.instance == l->m_record.instance
                        : c.m_record.flags == 0 ? x->m_record.kind != kSRKindHost
                                                : false;
      if (fits) {
        carrier = x.get();
        break;
      }
    }
    if (carrier) {
      // A carrier that is a delegation passes on its own target, so routes stay one step long.
      // SendBroadcast relies on this, since it looks at m_pTarget once and follows no chain.
      c.m_pTarget = carrier->m_pTarget ? carrier->m_pTarget : carrier;
      ++d;
    } else {
      // No route is left, so the delegation is deleted too; erase returns the next position.
      d = m_connections.erase(d);
    }
  }
}

// Mode 15 or bit 0 flushes each connection; bit 1 alone flushes those whose record has flag bit 0.
// Mode 2 thus takes a connection with flags 1 and passes over one with flags 0. One failure does
// not keep the others from being flushed, and the first is returned.
int CSharedResourceClient::TransferAll(std::uint32_t mode) {
  int result = 1;
  for (const auto& [id, c] : m_connections) {
    if (mode == 15 || (mode & 1) || ((mode & 2) && (c->m_record.flags & 1))) result = Combine(result, c->Flush());
  }
  return result;
}

int CSharedResourceClient::TransferChanges(std::uint32_t code, std::uint32_t mode) {
  if (!m_pRoot) return 1;
  int status = 1;
  bool full = true;
  // Each pass starts again at the root with an empty package, so the loop ends when a pass no
  // longer reports full or a status other than 1 appears.
  while (full && status == 1) {
    std::array<std::uint8_t, kChangePackage> buffer{};
    CPackageTreeWriter w;
    PKG_InitWriter(w, buffer.data(), kChangePackage);
    PKG_BeginSubList(w, code, kPackageOpenLength);
    SRStoreContext s{&w, false};
    status = StoreTree(*m_pRoot, mode, s);
    full = s.full;
    // A package whose storing failed is not sent.
    if (status == 1) status = BroadcastPackage(w);
  }
  return status;
}

// Two separate walks over the tree, link changes after the other changes; a failure of the first
// leaves out the second. No flush is called here.
int CSharedResourceClient::TransferPending() {
  const int status = TransferChanges(kSRMsgChanges, kSREventChanged);
  if (status != 1) return status;
  return TransferChanges(kSRMsgChanges, kSREventLinkChanged);
}

int CSharedResourceClient::TransferPendingAndFlush(std::uint32_t mode) {
  const int status = TransferPending();
  if (status != 1) return status;
  return TransferAll(mode);
}

// Stores the tree for one peer without an envelope. The entries are gathered on the stack first,
// so the block can be requested at the size they really take, with 15 bytes more for the entry put
// around them.
int CSharedResourceClient::TransferToConnection(std::uint32_t code, std::uint32_t mode,
                                                CSharedResourceClientConnection& c) {
  if (!m_pRoot) return 1;
  int result = 1;
  bool full = true;
  while (full && result == 1) {
    std::array<std::uint8_t, kTreePackage> buffer{};
    CPackageTreeWriter w;
    PKG_InitWriter(w, buffer.data(), kTreePackage);
    SRStoreContext s{&w, false};
    result = StoreTree(*m_pRoot, mode, s);
    full = s.full;
    PKG_LeaveAllSubLists(w);
    const std::uint32_t size = w.levels[0].used;
    // One byte or less counts as an empty package. The continue goes back to the loop condition,
    // so another pass follows only if this one reported full.
    if (size <= 1) continue;
    std::uint8_t* block = c.GetSendBuffer(size + 15);
    // A delegation gives no block, so c must be a direct connection; a delegation ends here as
    // soon as there is something to send.
    if (!block) return kSRNoMemory;
    CPackageTreeWriter m;
    PKG_InitWriter(m, block, size + 15);
    PKG_BeginSubList(m, code, kPackageOpenLength);
    PKG_WriteBytes(PKG_WriterLevel(m), buffer.data(), size, true);
    PKG_LeaveAllSubLists(m);
    // The block belongs to the connection, and its message counts as empty until the used size is
    // set.
    c.SetLastMessageSize(m.levels[0].used);
  }
  return result;
}

int CSharedResourceClient::BroadcastPackage(CPackageTreeWriter& w) {
  // With the lists closed, levels[0] covers the whole package, and its used count is the length to
  // send.
  PKG_LeaveAllSubLists(w);
  const std::uint32_t size = w.levels[0].used;
  if (size <= 1) return 1;
  // SendBroadcast takes its receivers from these flags and does not reset them, so each caller
  // sets them anew.
  for (const auto& [id, c] : m_connections) c->m_bSelected = true;
  return SendBroadcast(w.levels[0].base, size, m_own.id);
}

// Queues one envelope on each direct connection that leads to a selected peer. With a host H and
// two delegations through it, all selected, H gets one message listing three IDs, not three
// messages.
int CSharedResourceClient::SendBroadcast(const std::uint8_t* data, std::uint32_t n, std::uint32_t sender) {
  if (n <= 1) return 1;
  for (const auto& [cid, c] : m_connections) {
    if (c->m_pTarget) continue;
    std::vector<std::uint32_t> ids;
    for (const auto& [xid, x] : m_connections)
      if (x->m_bSelected && (x.get() == c.get() || x->m_pTarget == c.get())) ids.push_back(static_cast<std::uint32_t>(xid));
    if (ids.empty()) continue;
    const std::uint32_t j = static_cast<std::uint32_t>(ids.size());
    // The sender, the IDs and the closing zero take 4 * j + 8 bytes; the rest is for the length
    // and the entry's own framing. With n = 100 and three IDs the room is 136 and the declared
    // length 121.
    const std::uint32_t room = n + 4 * j + 24;
    std::uint8_t* block = c->GetSendBuffer(room);
    // Connections earlier in the map have their copy queued by now, so this status does not mean
    // that nobody gets the message.
    if (!block) return kSRNoMemory;
    CPackageTreeWriter w;
    PKG_InitWriter(w, block, room);
    PackageTreeWriterLevel& level = PKG_WriterLevel(w);
    PKG_BeginEntry(level, kSRMsgEnvelope, n + 4 * j + 9);
    PKG_WriteU32(level, sender);
    for (std::uint32_t id : ids) PKG_WriteU32(level, id);
    // Zero ends the ID list for ReceiveBroadcast, so no receiver may have the ID 0.
    PKG_WriteU32(level, 0);
    PKG_WriteVar(level, n);
    CPackageTreeWriter_EnterSubPackageList(w);
    PKG_WriteBytes(PKG_WriterLevel(w), data, n, true);
    PKG_LeaveAllSubLists(w);
    c->SetLastMessageSize(w.levels[0].used);
  }
  return 1;
}

// Passes an envelope on to the listed peers and, if the own ID is among them, handles its entries
// here. IDs without a connection are ignored, and the original sender's ID is kept when
// forwarding.
int CSharedResourceClient::ReceiveBroadcast(CPackageTreeReader& reader) {
  for (const auto& [id, c] : m_connections) c->m_bSelected = false;
  PackageTreeReaderLevel& level = PKG_ReaderLevel(reader);
  const std::uint32_t sender = PKG_ReadU32(level);
  bool local = false;
  for (;;) {
    // PKG_ReadU32 hands back just a number, so one byte is read first to learn whether data is
    // left. The position is then put back so that the ID is read whole.
    std::uint8_t probe = 0;
    const std::uint8_t* before = level.read;
    if (!PKG_ReadByte(level, probe)) return kSRUnknownEntry;  // no end of the ID list
    level.read = before;
    const std::uint32_t id = PKG_ReadU32(level);
    if (id == 0) break;
    if (CSharedResourceClientConnection* c = FindConnection(static_cast<std::int32_t>(id))) c->m_bSelected = true;
    if (id == m_own.id) local = true;
  }
  std::uint32_t n = 0;
  if (!PKG_ReadVar(level, n)) return kSRUnknownEntry;
  const std::uint8_t* list = level.read;
  const std::uint8_t* end = level.entryStart + level.entryLength;
  // SendBroadcast copies n bytes straight from the reader's memory, so a length beyond the entry
  // must stop here: with 20 bytes left, n = 21 is refused.
  if (n > static_cast<std::uint32_t>(end - list)) return kSRUnknownEntry;
  int result = SendBroadcast(list, n, sender);
  for (const auto& [id, c] : m_connections)
    if (c->m_bSelected) result = Combine(result, c->Flush());
  // Handled last because the entries may change what the steps above use: a nested envelope resets
  // m_bSelected, and entry 7 removes connections. It is done even if forwarding failed.
  if (local && EnterList(reader)) {
    result = Combine(result, ProcessEntryList(reader));
    PKG_ReaderLeaveSubList(reader, 0);
  }
  return result;
}

// An empty list has entry type 0 and gives 1. The first other status ends the walk with the
// remaining entries unread. Handlers must leave each list they enter, since the next step
// continues on this same level.
int CSharedResourceClient::ProcessEntryList(CPackageTreeReader& reader) {
  PackageTreeReaderLevel& level = PKG_ReaderLevel(reader);
  if (level.entryType == 0) return 1;
  int result = 1;
  do {
    result = ProcessPackageNotification(reader);
  } while (result == 1 && PKG_NextEntry(level));
  return result;
}

int CSharedResourceClient::ProcessEntryListViaRequests(PackageTransaction& t) {
  if (PKG_ReaderLevel(t.reader).entryType == 0) return 1;
  int result = 1;
  do {
    result = ProcessPackage(t);
  } while (result == 1 && PKG_NextEntry(PKG_ReaderLevel(t.reader)));
  return result;
}

// Unlike the other senders it returns 0 for every failure. The package holds the path of c first,
// then the value entry.
int CSharedResourceClient::SendValueToPeers(const CSRComponent& c, const SRDiagValue& v, bool transferFirst) {
  std::array<std::uint8_t, kValuePackage> buffer{};
  CPackageTreeWriter w;
  PKG_InitWriter(w, buffer.data(), kValuePackage);
  PKG_BeginSubList(w, kSREntryPathMessage, kPackageOpenLength);
  if (WritePath(c, w, 0) != 1) return 0;
  PackageTreeWriterLevel& level = PKG_WriterLevel(w);
  // Measured after the path is written, because the path's length varies with the component.
  if (PKG_FreeBytes(level) <= kValueRoom) return 0;
  PKG_BeginEntry(level, kSREntryDiagValue, kValueDeclared);
  PKG_WriteVar(level, v.number);
  PKG_WriteByte(level, v.type);
  if (SRVariantData_StoreToPackageWriter(level, v.type, &v.value, false) != 1) {
    // A value that cannot travel: nothing is sent.
    PKG_DiscardEntry(level);
    return 0;
  }
  // Pending tree changes are queued ahead of the value, so the peers receive them first.
  if (transferFirst && TransferPending() != 1) return 0;
  return BroadcastPackage(w) == 1 ? 1 : 0;
}

// Handles entries that get no reply. An unknown type is reported but gives 1, so the entries after
// it are still processed.
int CSharedResourceClient::ProcessPackageNotification(CPackageTreeReader& reader) {
  PackageTreeReaderLevel& level = PKG_ReaderLevel(reader);
  const std::uint32_t type = level.entryType;
  switch (type) {
    case kSRMsgEnvelope:
      return ReceiveBroadcast(reader);
    case kSRMsgAnnounce: {
      if (!EnterList(reader)) return kSRFailure;
      SRConnectionRecord r;
      int result = kSRFailure;
      if (ReadConnectionRecord(r, PKG_ReaderLevel(reader))) {
        auto* host = dynamic_cast<CSharedResourceClientHost*>(this);
        // Peers are added by a client host; another kind of client accepts the record and does
        // nothing with it.
        result = host ? host->AddConnection(r) : 1;
      }
      PKG_ReaderLeaveSubList(reader, 0);
      return result;
    }
    case kSRMsgLeave:
      RemovePeer(static_cast<std::int32_t>(PKG_ReadU32(level)));
      return 1;
    case kSRMsgTreeData:
    case kSRMsgLeaveTransfer:
    case kSRMsgChanges: {
      if (!m_pRoot || !EnterList(reader)) return 1;
      SRProcessContext x{&reader, 1};
      const int result = ProcessEntries(*m_pRoot, x);
      PKG_ReaderLeaveSubList(reader, 0);
      // A failure of ProcessEntries takes precedence; otherwise the notification status left in x
      // decides.
      return result == 1 ? static_cast<int>(x.notificationStatus) : result;
    }
    case kSRMsgTestBroadcast: {
      // The counterpart of TestBroadcast in sr/srdiag.cpp, which writes the sender's ID and then
      // the counter.
      const std::uint32_t sender = PKG_ReadU32(level);
      const std::uint32_t number = PKG_ReadU32(level);
      DIAG_Printf("Received Test Broadcast from 0x%x data %d", static_cast<unsigned>(sender), static_cast<int>(number));
      return 1;
    }
    default: {
      char text[48];
      std::snprintf(text, sizeof text, "unknown command 0x%x", static_cast<unsigned>(type));
      DIAG_HostMessage(kSROriginNotification, text);
      return 1;
    }
  }
}

int CSharedResourceClient::SendAllToPeer(CPackageTreeReader& reader) {
  SRConnectionRecord r;
  bool known = false;
  if (EnterList(reader)) {
    known = ReadConnectionRecord(r, PKG_ReaderLevel(reader)) == 1;
    PKG_ReaderLeaveSubList(reader, 0);
  }
  if (!known) return 1;
  CSharedResourceClientConnection* c = FindConnection(static_cast<std::int32_t>(r.id));
  if (!c) return kSRFailure;
  if (!m_pRoot) return 1;
  // Both marks are set before the first pass, and each pass then selects by one of them, so the
  // second pass follows in the queue behind the whole of the first.
  m_pRoot->MarkEventBits(kSREventSendAll | kSREventSecondPass);
  const int status = TransferToConnection(kSRMsgTreeData, kSREventSendAll, *c);
  if (status != 1) return status;
  return TransferToConnection(kSRMsgTreeData, kSREventSecondPass, *c);
}

int CSharedResourceClient::ProcessPackage(PackageTransaction& t) {
  CPackageTreeReader& reader = t.reader;
  PackageTreeReaderLevel& level = PKG_ReaderLevel(reader);
  const std::uint32_t type = level.entryType;
  switch (type) {
    case kSRMsgRecords: {
      if (!EnterList(reader)) return kSRFailure;
      PKG_BeginSubList(t.writer, kSRMsgRecords, kPackageOpenLength);
      // The answer is written before the sender is added below, so a newcomer does not find itself
      // in the list. The own record is not in it either; entry 4 asks for that.
      for (const auto& [id, c] : m_connections) WriteConnectionRecord(c->m_record, PKG_WriterLevel(t.writer));
      SRConnectionRecord r;
      int result = kSRFailure;
      if (ReadConnectionRecord(r, PKG_ReaderLevel(reader))) {
        auto* host = dynamic_cast<CSharedResourceClientHost*>(this);
        result = host ? host->AddConnection(r) : 1;
      }
      PKG_ReaderLeaveSubList(reader, 0);
      PKG_LeaveSubList(t.writer, 1);
      return result;
    }
    case kSRMsgOwnRecord:
      OnRecordRequested();
      WriteConnectionRecord(m_own, PKG_WriterLevel(t.writer));
      return 1;
    case kSRMsgEnvelope:
      return ReceiveBroadcast(reader);
    case kSRMsgSendAll:
      return SendAllToPeer(reader);
    case kSRMsgPoll: {
      std::uint32_t count = PKG_ReadU32(level);
      SRConnectionRecord r;
      bool known = false;
      if (EnterList(reader)) {
        known = ReadConnectionRecord(r, PKG_ReaderLevel(reader)) == 1;
        PKG_ReaderLeaveSubList(reader, 0);
      }
      if (!known) return kSRFailure;
      CSharedResourceClientConnection* c = FindConnection(static_cast<std::int32_t>(r.id));
      if (!c) return kSRFailure;
      PackageTreeWriterLevel& out = PKG_WriterLevel(t.writer);
      const std::uint32_t free = PKG_FreeBytes(out);
      // 16 bytes are held back from the reply entry. With 16 or fewer free the declared length
      // would be zero or wrap to a huge number.
      if (free <= 16) return kSRFailure;
      PKG_BeginEntry(out, kSRMsgPollReply, free - 16);
      CPackageTreeWriter_EnterSubPackageList(t.writer);
      // GetBroadcastMessages overwrites count with the number still owed, so the request is kept
      // for the check below.
      const std::uint32_t asked = count;
      const int result = c->GetBroadcastMessages(t.writer, count);
      // Leaving the list first puts the count behind the messages, inside entry 13 itself.
      PKG_WriteU32(PKG_LeaveSubList(t.writer, 1), count);
      // Asked for 5 with 3 moved leaves 2, which is fine; 5 still owed means no progress. A
      // request of 0 has no number to compare with and is exempt.
      if (asked != 0 && count == asked) {
        WIN_HostError(kSROriginRequest, "could not transfer any message");
        return kSRFailure;
      }
      return result;
    }
    default: {
      char text[48];
      std::snprintf(text, sizeof text, "unknown command 0x%x", static_cast<unsigned>(type));
      DIAG_HostMessage(kSROriginRequest, text);
      // The requester learns that this request is not served here.
      if (t.message && t.message->Status() == 1) t.message->SetStatus(kSRUnknownEntry);
      // The failure travels in the message status, set only if none was there, while 1 lets the
      // other entries of the request be served.
      return 1;
    }
  }
}

// Sends the last changes, then entry 7 with the own ID, on which the peers drop this client. The
// leave message is tried even if the changes failed, and the first failure is returned.
int CSharedResourceClient::AnnounceLeave() {
  int status = TransferChanges(kSRMsgLeaveTransfer, kSREventLeave);
  if (m_pRoot) m_pRoot->SetSendRemoveOnDelete(false);
  std::array<std::uint8_t, kSmallPackage> buffer{};
  CPackageTreeWriter w;
  PKG_InitWriter(w, buffer.data(), kSmallPackage);
  PKG_BeginEntry(PKG_WriterLevel(w), kSRMsgLeave, 4);
  PKG_WriteU32(PKG_WriterLevel(w), m_own.id);
  const int sent = BroadcastPackage(w);
  if (sent == 1) status = Combine(status, TransferAll(15));
  return Combine(status, sent);
}

// ---- The client host -------------------------------------------------------------------------

CSharedResourceClientHost::CSharedResourceClientHost(std::uint32_t kind, std::uint32_t index) {
  // Instance and ID stay 0 until ConnectHost learns them from the other side.
  m_own.kind = kind;
  m_own.index = index;
}

int CSharedResourceClientHost::AddConnection(const SRConnectionRecord& r) {
  const auto id = static_cast<std::int32_t>(r.id);
  // A known peer keeps its old record, and the own ID is passed over, so lists that repeat records
  // may be fed in unfiltered.
  if (FindConnection(id) || r.id == m_own.id) return 1;
  try {
    // New peers are reached through the host connection, so m_pHostConnection must be set before
    // the first record arrives.
    auto d = std::make_unique<CSharedResourceClientConnectionDelegation>(this, m_pHostConnection);
    d->m_record = r;
    m_connections.emplace(id, std::move(d));
  } catch (const std::bad_alloc&) {
    return kSRNoMemory;
  }
  return 1;
}

int CSharedResourceClientHost::ConnectHost() {
  // The map is keyed by ID, and the host's ID is unknown until it answers, so the connection is
  // held here meanwhile. Moving the unique_ptr into the map later leaves the object in place, and
  // host stays valid.
  m_pUnenteredHost = std::make_unique<CSharedResourceClientConnectionHost_EmuVOJ>(this);
  CSharedResourceClientConnectionHost_EmuVOJ* host = m_pUnenteredHost.get();
  m_pHostConnection = host;

  // The other side's own record.
  PackageTransaction t;
  PKG_Reset(t);
  PackageTreeWriterLevel& ask = host->OpenPackage(t);
  PKG_BeginEntry(ask, kSRMsgOwnRecord, 240);
  int status = host->Transact(t, kPackageQuiet);
  if (status != 1) {
    PKG_Close(t);
    return status;
  }
  // Read before PKG_Close, while the reader still has the reply.
  const bool known = ReadConnectionRecord(host->m_record, PKG_ReaderLevel(t.reader)) == 1;
  PKG_Close(t);
  if (!known) return kSRFailure;
  m_own.instance = host->m_record.instance;
  // The own ID depends on the instance the other side reported, so it must be formed before the
  // own record is sent below.
  m_own.id = ConnectionAddress(kSRKindHost, m_own.instance, m_own.index);
  const auto hostId = static_cast<std::int32_t>(host->m_record.id);
  if (m_connections.count(hostId)) return kSRFailure;
  m_connections.emplace(hostId, std::move(m_pUnenteredHost));

  // Our record for theirs and those of all peers known there.
  PKG_Reset(t);
  host->OpenPackage(t);
  PKG_BeginSubList(t.writer, kSRMsgRecords, kPackageOpenLength);
  WriteConnectionRecord(m_own, PKG_WriterLevel(t.writer));
  status = host->Transact(t, kPackageQuiet);
  if (status == 1 && PKG_EnterSubListIf(t.reader, kSRMsgRecords)) {
    PackageTreeReaderLevel& r = PKG_ReaderLevel(t.reader);
    for (int more = r.entryType != 0; more && status == 1; more = PKG_NextEntry(r)) {
      SRConnectionRecord peer;
      if (ReadConnectionRecord(peer, r)) status = AddConnection(peer);
    }
  }
  PKG_Close(t);
  if (status != 1) return status;

  // The announcement to every peer, and the request for the whole tree.
  for (std::uint32_t code : {kSRMsgAnnounce, kSRMsgSendAll}) {
    std::array<std::uint8_t, kSmallPackage> buffer{};
    CPackageTreeWriter w;
    PKG_InitWriter(w, buffer.data(), kSmallPackage);
    PKG_BeginSubList(w, code, kPackageOpenLength);
    WriteConnectionRecord(m_own, PKG_WriterLevel(w));
    // Both packages hold the own record and differ in route: the announcement goes to each known
    // peer in an envelope, the request for the tree straight into the host's queue. SendAllToPeer
    // serves known IDs only, hence the exchange of records before it.
    status = code == kSRMsgAnnounce ? BroadcastPackage(w) : host->StorePackage(w);
    if (status != 1) return status;
  }
  status = TransferAll(15);
  if (status != 1) return status;
  // The flush above sends the request for the tree; polling then fetches what the other side has
  // queued in answer.
  return host->PollMessages();
}
