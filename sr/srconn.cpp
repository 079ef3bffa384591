// Connections of the shared-resource client (see sr/srconn.h).
#include "sr/srconn.h"

#include <array>
#include <new>

#include "core/host/diag.h"
#include "core/message.h"
#include "sr/srhost.h"

namespace {

constexpr std::uint32_t kRecordDeclared = 240;

void CorruptSlot(const CSharedResourceClientConnectionMessage& m) {
  DIAG_Printf("Message Size %d > Data Size %d, possible memory curruption!", static_cast<int>(m.size),
              static_cast<int>(m.Capacity()));
}

void TooLarge(std::uint32_t size) {
  DIAG_Printf("Message Size %d > EMU_CBMAXDATASIZE %d, can process!", static_cast<int>(size),
              static_cast<int>(EMU_CBMAXDATASIZE));
}

}  // namespace

void WriteConnectionRecord(const SRConnectionRecord& r, PackageTreeWriterLevel& level) {
  PKG_BeginEntry(level, kSRMsgRecord, kRecordDeclared);
  for (std::uint32_t v : {r.kind, r.index, r.id, r.flags, r.instance}) PKG_WriteU32(level, v);
  PKG_CommitEntry(level);
}

int ReadConnectionRecord(SRConnectionRecord& r, PackageTreeReaderLevel& level) {
  if (level.entryType != kSRMsgRecord) return 0;
  r.kind = PKG_ReadU32(level);
  r.index = PKG_ReadU32(level);
  r.id = PKG_ReadU32(level);
  r.flags = PKG_ReadU32(level);
  r.instance = PKG_ReadU32(level);
  return 1;
}

// ---- The ring of a direct connection ---------------------------------------------------------

std::uint8_t* CSharedResourceClientConnectionHost::GetSendBuffer(std::uint32_t n) {
  CSharedResourceClientConnectionMessage* slot = m_ring.Append();
  if (!slot) return nullptr;
  if (slot->Capacity() < n) {
    try {
      slot->data.resize(n);
    } catch (const std::bad_alloc&) {
      m_ring.PopBack();
      return nullptr;
    }
  }
  return slot->data.data();
}

void CSharedResourceClientConnectionHost::SetLastMessageSize(std::uint32_t n) {
  if (!m_ring.Empty()) m_ring.Back().size = n;
}

int CSharedResourceClientConnectionHost::StorePackage(CPackageTreeWriter& w) {
  PKG_LeaveAllSubLists(w);
  const std::uint32_t size = w.levels[0].used;
  std::uint8_t* block = GetSendBuffer(size);
  if (!block) return 44;
  CPackageTreeWriter copy;
  PKG_InitWriter(copy, block, size);
  PKG_WriteBytes(PKG_WriterLevel(copy), w.levels[0].base, size, true);
  PKG_LeaveAllSubLists(copy);
  SetLastMessageSize(copy.levels[0].used);
  return 1;
}

int CSharedResourceClientConnectionHost::GetBroadcastMessages(CPackageTreeWriter& w, std::uint32_t& count) {
  if (m_ring.Empty()) return 1;
  if (count == 0) count = static_cast<std::uint32_t>(m_ring.Count());
  while (count != 0 && !m_ring.Empty()) {
    CSharedResourceClientConnectionMessage& m = m_ring.Front();
    if (m.size > m.Capacity()) {
      CorruptSlot(m);
      return 255;
    }
    if (m.size > EMU_CBMAXDATASIZE) {
      // Set aside so that the messages behind it still go.
      TooLarge(m.size);
      m_ring.PopFront();
      --count;
      continue;
    }
    PackageTreeWriterLevel& level = PKG_WriterLevel(w);
    if (m.size != 0) {
      if (m.size >= PKG_FreeBytes(level)) return 1;
      PKG_WriteBytes(level, m.data.data(), m.size, true);
    }
    m_ring.PopFront();
    --count;
  }
  return 1;
}

// ---- The host connection over the message channel ---------------------------------------------

PackageTreeWriterLevel& CSharedResourceClientConnectionHost_EmuVOJ::OpenPackage(PackageTransaction& t) {
  PKG_Attach(t, 0);
  PKG_EnterOrBegin(t, true, kSRMsgEnvelope, kPackageOpenLength);
  return PKG_WriterLevel(t.writer);
}

int CSharedResourceClientConnectionHost_EmuVOJ::Transact(PackageTransaction& t, int flags) {
  const int status = PKG_Transact(t, flags);
  if (!(flags & kPackageNoReply)) PKG_EnterSubListIf(t.reader, kSRMsgEnvelope);
  return status;
}

int CSharedResourceClientConnectionHost_EmuVOJ::Flush() {
  PackageTransaction t;
  PKG_Reset(t);
  bool open = false;   // a package is being filled
  bool filled = false;  // it holds a message
  while (!m_ring.Empty()) {
    CSharedResourceClientConnectionMessage& m = m_ring.Front();
    if (m.size == 0) {
      m_ring.PopFront();
      continue;
    }
    if (m.size > m.Capacity()) {
      CorruptSlot(m);
      PKG_Close(t);
      return 255;
    }
    if (m.size + kSRPackageOverhead > EMU_CBMAXDATASIZE) {
      TooLarge(m.size + kSRPackageOverhead);
      m_ring.PopFront();
      continue;
    }
    if (!open) {
      OpenPackage(t);
      if (!t.message) break;
      open = true;
      filled = false;
    }
    PackageTreeWriterLevel& level = PKG_WriterLevel(t.writer);
    bool full = false;
    if (m.size < PKG_FreeBytes(level)) {
      PKG_WriteBytes(level, m.data.data(), m.size, true);
      m_ring.PopFront();
      filled = true;
      full = m_ring.Empty();
    } else if (!filled) {
      // Not even an empty package of the channel holds it.
      TooLarge(m.size + kSRPackageOverhead);
      m_ring.PopFront();
      continue;
    } else {
      full = true;
    }
    if (full) {
      Transact(t, kPackageNoReply);
      open = false;
    }
  }
  if (open) {
    if (filled) {
      Transact(t, kPackageNoReply);
    }
  }
  PKG_Close(t);
  return 1;
}

int CSharedResourceClientConnectionHost_EmuVOJ::PollMessages() {
  std::uint32_t count = 0;
  int result = 1;
  int unanswered = 0;
  std::vector<std::uint8_t> reply(EMU_CBMAXDATASIZE);
  PackageTransaction t;
  while (result == 1) {
    PKG_Reset(t);
    PackageTreeWriterLevel& level = OpenPackage(t);
    if (!t.message) return 255;
    PKG_BeginEntry(level, kSRMsgPoll, 240);
    PKG_WriteU32(level, count);
    CPackageTreeWriter_EnterSubPackageList(t.writer);
    if (m_pClient) WriteConnectionRecord(m_pClient->m_own, PKG_WriterLevel(t.writer));
    PKG_LeaveSubList(t.writer, 0);
    PKG_SetReplyBuffer(t, reply.data(), static_cast<std::uint32_t>(reply.size()));
    const int status = Transact(t, kPackageQuiet);
    if (status != 1) {
      PKG_Close(t);
      return status;
    }
    PackageTreeReaderLevel& r = PKG_ReaderLevel(t.reader);
    if (r.entryType != kSRMsgPollReply) {
      if (++unanswered >= kSRPollRepeats) {
        DIAG_Printf("PollMessages: no messages in %d replies to the poll", unanswered);
        result = 255;
      }
      continue;
    }
    unanswered = 0;
    const std::uint32_t depth = t.reader.m_nLevelCount;
    PackageTreeReader_EnterSubPackageList(t.reader);
    if (t.reader.m_nLevelCount != depth) {
      if (m_pClient) result = m_pClient->ProcessEntryList(t.reader);
      PKG_ReaderLeaveSubList(t.reader, 0);
    }
    count = PKG_ReadU32(PKG_ReaderLevel(t.reader));
    if (count == 0) break;
  }
  PKG_Close(t);
  return result;
}

// ---- Delegations -----------------------------------------------------------------------------

int CSharedResourceClientConnectionDelegation::Flush() { return m_pTarget ? m_pTarget->Flush() : 1; }

int CSharedResourceClientConnectionDelegation::GetBroadcastMessages(CPackageTreeWriter&, std::uint32_t& count) {
  count = 0;
  WIN_HostError(kSROriginGetMessages, "GetBroadcastMessages only supported for direct connections ID %d",
                static_cast<int>(m_record.id));
  return 255;
}

int CSharedResourceClientConnectionDelegation::StorePackage(CPackageTreeWriter&) {
  WIN_HostError(kSROriginStorePackage, "StorePackage only supported for direct connections ID %d",
                static_cast<int>(m_record.id));
  return 255;
}
