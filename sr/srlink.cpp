// Links of the shared-resource tree (see sr/srlink.h).
#include "sr/srlink.h"

#include <cstdio>
#include <vector>

#include "core/host/diag.h"
#include "sr/srtransfer.h"
#include "sr/srtypes.h"

namespace {

// The free bytes a link entry needs at least.
constexpr std::uint32_t kLinkRoom = 464;
constexpr std::int32_t kLinkType = 7;

}  // namespace

CSRComponentLink::CSRComponentLink(const SRComponentParams& params)
    : CSRComponent(params), m_deleteReceiver(this, &CSRComponentLink::OnTargetDelete) {
  SetRuntimeType(kLinkType);
}

CSRComponentLink::CSRComponentLink(CSRComponent* parent, std::int32_t uid, std::int32_t idx)
    : CSRComponentLink(SRComponentParams{nullptr, kLinkType, uid, idx, parent, 0}) {}

CSRComponentLink::~CSRComponentLink() { m_deleteReceiver.SetObserver(nullptr); }

void CSRComponentLink::OnTargetDelete(CSRComponent* component) {
  if (component != m_pTarget) return;
  m_deleteReceiver.SetObserver(nullptr);
  m_pTarget = nullptr;
}

bool CSRComponentLink::Attach(CSRComponent* target) {
  SRObserverTable* table = target->GetObserverTable();
  return table && m_deleteReceiver.SetObserver(&table->deleteObservers) == 1;
}

int CSRComponentLink::SetTarget(CSRComponent* target) {
  if (target == m_pTarget) return 1;
  if (m_pTarget) m_deleteReceiver.SetObserver(nullptr);
  m_pTarget = target;
  const int result = !target || Attach(target) ? 1 : 0;
  MarkEventBitUp(kSREventLinkChanged);
  return result;
}

int CSRComponentLink::StoreToPackage(std::uint32_t mode, SRStoreContext& s) {
  if (!s.writer) return 1;
  if (mode != kSREventLinkChanged && !(mode == kSREventSecondPass && m_pTarget)) return 1;
  CSRComponent* common = m_pTarget ? CommonAncestor(this, m_pTarget) : nullptr;
  PackageTreeWriterLevel& level = PKG_WriterLevel(*s.writer);
  const std::uint32_t free = PKG_FreeBytes(level);
  if (free < kLinkRoom) {
    s.full = true;
    return 1;
  }
  PKG_BeginEntry(level, kSREntryLinkData, free - 15);
  if (!m_pTarget || !common) {
    PKG_WriteByte(level, kSRLinkNone);
    return 1;
  }
  if (m_pTarget == this) {
    PKG_WriteByte(level, kSRLinkEnd);
    return 1;
  }
  std::vector<const CSRComponent*> down;
  const CSRComponent* c = m_pTarget;
  for (; c && c != common; c = c->m_pParent) down.push_back(c);
  if (c != common) {
    PKG_DiscardEntry(level);
    return kSRFailure;
  }
  for (const CSRComponent* up = this; up && up != common; up = up->m_pParent) PKG_WriteByte(level, kSRLinkUp);
  for (auto it = down.rbegin(); it != down.rend(); ++it) {
    PKG_WriteVar(level, static_cast<std::uint32_t>((*it)->m_nUID) + 4);
    PKG_WriteVar(level, static_cast<std::uint32_t>((*it)->m_nIDX) + 1);
  }
  PKG_WriteByte(level, kSRLinkEnd);
  return 1;
}

int CSRComponentLink::ProcessPackage_Notification(SRProcessContext& x) {
  if (!x.reader) return 1;
  PackageTreeReaderLevel& level = PKG_ReaderLevel(*x.reader);
  if (level.entryType != kSREntryLinkData || IsLocale()) return CSRComponent::ProcessPackage_Notification(x);
  CSRComponent* const old = m_pTarget;
  CSRComponent* found = nullptr;
  CSRComponent* at = this;
  for (std::uint32_t step = 0; at && PKG_ReadVar(level, step);) {
    if (step == kSRLinkEnd) {
      found = at;
      break;
    }
    if (step == kSRLinkNone) break;
    if (step == kSRLinkUp) {
      at = at->m_pParent;
      continue;
    }
    std::uint32_t idx = 0;
    if (!PKG_ReadVar(level, idx)) break;
    at = FindChild(at, static_cast<std::int32_t>(step - 4), static_cast<std::int32_t>(idx - 1));
  }
  if (found == old) return 1;
  if (old) m_deleteReceiver.SetObserver(nullptr);
  m_pTarget = found;
  if (found && !Attach(found)) return kSRNoMemory;
  MarkEventBitUp(kSREventLinkReplaced);
  return 1;
}

void CSRComponentLink::Dump(const char* prefix, const char* continuation) const {
  CSRComponent::Dump(prefix, continuation);
  VUKO::CString line = VUKO::CString::Format("%sLink:", prefix);
  if (!m_pTarget) {
    line.AppendText("NULL");
  } else {
    const CSRComponent& t = *m_pTarget;
    line.AppendFormat(true, "ADR:0x%llx  UID:", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&t)));
    if (t.m_nUID == -1) {
      line.AppendText("UNKNOWN");
    } else if (t.m_nUID == kSRAnyUid) {
      line.AppendText("ANY");
    } else {
      line.AppendFormat(true, "%d", static_cast<int>(t.m_nUID));
    }
    line.AppendText(" IDX:");
    if (t.m_nIDX == -1) {
      line.AppendText("NONE");
    } else {
      line.AppendFormat(true, "%d", static_cast<int>(t.m_nIDX));
    }
    if (t.m_pType) {
      line.AppendFormat(true, " TN:%s TID:%d", t.m_pType->m_name.c_str(), static_cast<int>(t.m_pType->m_nId));
    } else {
      line.AppendText(" T:NULL");
    }
  }
  DIAG_Printf("%s", line.c_str());
}
