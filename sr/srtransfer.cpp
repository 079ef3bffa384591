// The transfer of the shared-resource tree (see sr/srtransfer.h).
#include "sr/srtransfer.h"

#include <array>
#include <cstdio>

#include "core/diagcmd.h"
#include "core/host/diag.h"
#include "core/host/state.h"
#include "sr/srtypes.h"
#include "sr/srvalue.h"

namespace {

SRBroadcastFn g_broadcast = nullptr;
void BroadcastReset() { g_broadcast = nullptr; }
KvnResetRegistration g_broadcastReset(BroadcastReset);

// The bytes a path step or an entry of the tree writer needs at least.
constexpr std::uint32_t kPathRoom = 36;
// The bytes of a removal package.
constexpr std::size_t kRemovalPackage = 591;

void HostMessage(const char* format, std::uint32_t value) {
  char text[160];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
  DIAG_HostMessage("ProcessPackage_Notification", text);
}

// Entry 22: the number, the value type and the value (unpacked; a bool
// reads as 1 for any non-zero byte).  A type this side cannot read is a
// fault of the package, not of the running command: no host error.
bool ReadDiagValue(PackageTreeReaderLevel& level, SRDiagValue& v) {
  if (!PKG_ReadVar(level, v.number) || !PKG_ReadByte(level, v.type)) return false;
  if (SRVariantData_Size(v.type) < 0) return false;
  return SRVariantData_LoadFromPackageReader(level, v.type, &v.value, false) == 1;
}

}  // namespace

void SR_SetBroadcast(SRBroadcastFn broadcast) { g_broadcast = broadcast; }
SRBroadcastFn SR_GetBroadcast() { return g_broadcast; }

void WritePathElement(PackageTreeWriterLevel& level, std::int32_t type, std::int32_t uid, std::int32_t idx) {
  PKG_WriteVar(level, static_cast<std::uint32_t>(type) + 2);
  PKG_WriteVar(level, static_cast<std::uint32_t>(uid) + 4);
  PKG_WriteVar(level, static_cast<std::uint32_t>(idx) + 1);
}

bool ReadPathElement(PackageTreeReaderLevel& level, std::int32_t& type, std::int32_t& uid, std::int32_t& idx) {
  std::uint32_t t = 0, u = 0, i = 0;
  const bool ok = PKG_ReadVar(level, t) && PKG_ReadVar(level, u) && PKG_ReadVar(level, i);
  type = static_cast<std::int32_t>(t - 2);
  uid = static_cast<std::int32_t>(u - 4);
  idx = static_cast<std::int32_t>(i - 1);
  return ok;
}

int WritePath(const CSRComponent& c, CPackageTreeWriter& writer, std::uint32_t needed) {
  if (!c.m_pParent) return 1;
  if (!WritePath(*c.m_pParent, writer, needed + kPathRoom)) return 0;
  PackageTreeWriterLevel& level = PKG_WriterLevel(writer);
  const std::uint32_t free = PKG_FreeBytes(level);
  if (free < needed + kPathRoom) return 0;
  PKG_BeginEntry(level, kSREntryPathStep, free - 15);
  WritePathElement(level, c.GetTypeId(), c.m_nUID, c.m_nIDX);
  CPackageTreeWriter_EnterSubPackageList(writer);
  return 1;
}

int StoreTree(CSRComponent& c, std::uint32_t mode, SRStoreContext& s) {
  if (c.IsLocale() || !s.writer) return 1;
  CPackageTreeWriter& w = *s.writer;
  if (mode == kSREventChanged && (c.m_nEventBits & kSREventPropagate)) c.PropagateChanges();
  int result = 1;
  for (std::size_t i = 0; i < c.ChildCount(); ++i) {
    CSRComponent* k = c.ChildAt(i);
    if (!k || (k->m_nEventBits & mode) != mode) continue;
    const bool announce = (k->m_bNew || (k->m_nEventBits & kSREventSendAll)) && !(k->m_nFlags & kSRNoNew);
    const std::uint32_t free = PKG_FreeBytes(PKG_WriterLevel(w));
    if (free < kPathRoom) {
      s.full = true;
      return result;
    }
    PKG_BeginEntry(PKG_WriterLevel(w), announce ? kSREntryNew : kSREntryUpdate, free - 15);
    WritePathElement(PKG_WriterLevel(w), k->GetTypeId(), k->m_nUID, k->m_nIDX);
    const std::uint32_t depth = w.m_nLevelCount;
    CPackageTreeWriter_EnterSubPackageList(w);
    if (w.m_nLevelCount == depth) {  // too deep: the subtree is not sent
      PKG_DiscardEntry(PKG_WriterLevel(w));
      continue;
    }
    result = StoreTree(*k, mode, s);
    if (announce) {
      if (mode & kSREventChanged) k->m_bNew = false;
      PKG_LeaveSubList(w, 1);
    } else {
      PKG_LeaveSubList(w, 0);
    }
    if (result != 1 || s.full) return result;
  }
  if (!(c.m_nEventBits & mode)) return result;
  PackageTreeWriterLevel& level = PKG_WriterLevel(w);
  if (PKG_FreeBytes(level) > 14) {
    const bool before = level.overflowed;
    result = c.StoreToPackage(mode, s);
    if (!before && PKG_WriterLevel(w).overflowed) {
      // A write that did not fit: the data entry is dropped and the rest
      // goes into the next package.
      PKG_DiscardEntry(PKG_WriterLevel(w));
      s.full = true;
    }
    if (!s.full) c.m_nEventBits &= ~mode;
    return result;
  }
  s.full = true;
  return result;
}

int ProcessEntries(CSRComponent& k, SRProcessContext& x) {
  if (!x.reader) return 1;
  PackageTreeReaderLevel& level = PKG_ReaderLevel(*x.reader);
  if (level.entryType == 0) return 1;
  int result = 1;
  do {
    result = k.ProcessPackage_Notification(x);
  } while (result == 1 && PKG_NextEntry(level));
  return result;
}

int CSRComponent::ProcessPackage_Notification(SRProcessContext& x) {
  if (IsLocale() || !x.reader) return 1;
  CPackageTreeReader& reader = *x.reader;
  PackageTreeReaderLevel& level = PKG_ReaderLevel(reader);
  const std::uint32_t entry = level.entryType;
  switch (entry) {
    case kSREntryNew:
    case kSREntryUpdate:
    case kSREntryPathStep: {
      bool created = entry == kSREntryNew;
      std::int32_t t = 0, u = 0, i = 0;
      if (!ReadPathElement(level, t, u, i)) {
        if (x.notificationStatus == 1) x.notificationStatus = kSRUnknownEntry;
        return 1;
      }
      CSRComponent* k = FindChild(this, u, i);
      if (k) {
        if (k->GetTypeId() != t) {
          DIAG_Printf("Component type (%d) does not match", static_cast<int>(t));
          DumpPath(*k, " * ");
          return kSRFailure;
        }
      } else {
        const CSRTypeInfo* registry = SR_GetTypeRegistry();
        if (!registry || !registry->Find(t)) {
          if (entry == kSREntryNew)
            HostMessage("SRType not registred, ID %d -> incompatible file set, unexpected behavior",
                        static_cast<std::uint32_t>(t));
          return 1;
        }
        created = true;
        const SRComponentParams params{nullptr, t, u, i, this, kSRNoNewStart};
        std::unique_ptr<CSRComponent> made;
        try {
          const CSRComponentFactoryItemBase* item = FindFactoryItem(this, t, u);
          made = item ? item->Create(params) : std::make_unique<CSRComponent>(params);
        } catch (const std::bad_alloc&) {
          return kSRNoMemory;
        }
        if (!made || !made->IsValid()) return kSRNoMemory;  // an invalid component is deleted here
        k = made.release();  // owned by this component from now on
      }
      int result = 1;
      const std::uint32_t depth = reader.m_nLevelCount;
      PackageTreeReader_EnterSubPackageList(reader);
      if (reader.m_nLevelCount != depth) {
        result = ProcessEntries(*k, x);
        PKG_ReaderLeaveSubList(reader, 0);
      }
      if (created) {
        int n = k->NotifyEvent7(nullptr);
        const int parent = NotifyNewSubcomponent(k);
        if (n == 1) n = parent;
        if (n != 1 && x.notificationStatus == 1) x.notificationStatus = static_cast<std::uint32_t>(n);
      }
      return result;
    }
    case kSREntryRemove: {
      std::int32_t t = 0, u = 0, i = 0;
      ReadPathElement(level, t, u, i);
      if (CSRComponent* child = FindChild(this, u, i)) {
        NotifyRemoveSubcomponent(child);
        child->SetSendRemoveOnDelete(false);
        const int at = IndexOfChild(child);
        if (at >= 0 && m_children[static_cast<std::size_t>(at)].owned && !(child->m_nFlags & kSRStatic)) {
          std::default_delete<CSRComponent>()(child);  // leaves the tree as it goes
        } else {
          RemoveChild(child);
        }
      }
      return 1;
    }
    case kSREntryDiagValue: {
      SRDiagValue v;
      if (!ReadDiagValue(level, v) && x.notificationStatus == 1) x.notificationStatus = kSRUnknownEntry;
      NotifyEvent6(&v);
      return 1;
    }
    default:
      HostMessage("unknown command 0x%x", entry);
      if (x.notificationStatus == 1) x.notificationStatus = kSRUnknownEntry;
      return 1;
  }
}

void SendRemoval(const CSRComponent& c) {
  if (!c.m_pParent || !g_broadcast) return;
  std::array<std::uint8_t, kRemovalPackage> buffer{};
  CPackageTreeWriter w;
  PKG_InitWriter(w, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  PKG_BeginSubList(w, kSREntryPathMessage, kPackageOpenLength);
  if (WritePath(*c.m_pParent, w, 0) != 1) return;
  PackageTreeWriterLevel& level = PKG_WriterLevel(w);
  const std::uint32_t free = PKG_FreeBytes(level);
  if (free <= 35) return;
  PKG_BeginEntry(level, kSREntryRemove, free - 15);
  WritePathElement(level, c.GetTypeId(), c.m_nUID, c.m_nIDX);
  PKG_LeaveAllSubLists(w);
  g_broadcast(w);
}
