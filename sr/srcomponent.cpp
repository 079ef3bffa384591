// The shared-resource component (see sr/srcomponent.h).
#include "sr/srcomponent.h"

#include <algorithm>
#include <vector>

#include "core/host/diag.h"
#include "sr/srtransfer.h"
#include "sr/srtypes.h"

namespace {

// Owned components are destroyed through their virtual destructor.
void DestroyComponent(CSRComponent* c) { std::default_delete<CSRComponent>()(c); }

std::pair<std::uint32_t, std::uint32_t> Key(const CSRComponent& c) {
  return {static_cast<std::uint32_t>(c.m_nUID), static_cast<std::uint32_t>(c.m_nIDX)};
}

}  // namespace

int DispatchEvent(SRObserverTable& table, CSRComponent* component, std::uint32_t code, void* data, bool stop) {
  if (code >= kSREventLists) return 1;
  return table.lists[code].Dispatch(
      [&](CObserverEventReceiver_SRComponentNotificationBase& r) { return r.Notify(component, code, data); }, stop);
}

void NotifySRComponentDelete(SRObserverTable& table, CSRComponent* component) {
  table.deleteObservers.Dispatch([&](CObserverEventReceiver_NotifySRComponentDeleteBase& r) {
    r.OnComponentDelete(component);
    return 1;
  });
}

// ---- Construction and destruction -----------------------------------------------------------------

CSRComponent::CSRComponent(std::uint32_t extraFlags) {
  m_nFlags |= extraFlags;
  SetType(0);
  SetRuntimeType(0);
  m_name.AssignText("Component");
}

CSRComponent::CSRComponent(const SRComponentParams& p, std::uint32_t extraFlags) {
  m_nFlags = extraFlags | p.flags;
  m_nUID = p.uid;
  m_nIDX = p.idx;
  SetRuntimeType(0);
  if (p.typeNode) {
    m_pType = p.typeNode;
  } else if (const CSRTypeInfo* registry = SR_GetTypeRegistry()) {
    m_pType = registry->Find(p.typeId);
  }
  if (m_pType) m_name = m_pType->m_name;
  if ((m_nUID == -1 && m_nIDX == -1) || !m_pType || !m_pRuntimeType) m_nFlags |= kSRLocale;
  if (p.parent) {
    if (p.parent->IsLocale()) m_nFlags |= kSRLocale;
    if (!SetParent(p.parent)) m_bValid = false;
  }
  if (!m_bValid) m_nFlags |= kSRLocale;
  m_bNew = !(m_nFlags & (kSRLocale | kSRNoNewStart));
  if (m_bNew) MarkEventBitUp(kSREventChanged);
  m_bNew = m_bNew && !(m_nFlags & kSRNoNew);
}

CSRComponent::~CSRComponent() {
  m_bBeingDestroyed = true;
  if (m_pObserverTable) {
    DispatchEvent(*m_pObserverTable, this, static_cast<std::uint32_t>(SREvent::Remove), nullptr, false);
    NotifySRComponentDelete(*m_pObserverTable, this);
  }
  DeleteChildren();
  // A deleted subtree is announced once, by its top component.
  if (m_bAnnounceRemoval && !IsLocale() && (!m_pParent || !m_pParent->m_bBeingDestroyed)) SendRemoval(*this);
  DetachFromParent();
}

// ---- Virtual operations -------------------------------------------------------------------------

void CSRComponent::PropagateChanges() {
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    CSRComponent* child = m_children[i].child;
    if (!child || !(child->m_nEventBits & kSREventPropagate)) continue;
    child->PropagateChanges();
    child->m_nEventBits &= ~kSREventPropagate;
  }
}

int CSRComponent::StoreToPackage(std::uint32_t, SRStoreContext&) { return 1; }

SRObserverTable* CSRComponent::GetObserverTable() {
  if (!m_pObserverTable) {
    m_pObserverTable = std::make_unique<SRObserverTable>();
    m_pObserverTable->owner = this;
  }
  return m_pObserverTable.get();
}

void CSRComponent::OnChildIndexRemoved(int, std::size_t) {}

int CSRComponent::OnChildIndexed(std::size_t) { return 1; }

int CSRComponent::Notify(SREvent code, void* data) {
  if (!m_pObserverTable) return 1;
  return DispatchEvent(*m_pObserverTable, this, static_cast<std::uint32_t>(code), data, false);
}

int CSRComponent::NotifySubcomponentDataUpdated(void* data) { return Notify(SREvent::SubcomponentDataUpdated, data); }
int CSRComponent::NotifyEvent5(void* data) { return Notify(SREvent::Event5, data); }
int CSRComponent::NotifyEvent6(void* data) { return Notify(SREvent::Event6, data); }
int CSRComponent::NotifyNewSubcomponent(void* data) { return Notify(SREvent::NewSubcomponent, data); }
int CSRComponent::NotifyEvent7(void* data) { return Notify(SREvent::Event7, data); }
int CSRComponent::NotifyRemoveSubcomponent(void* data) { return Notify(SREvent::RemoveSubcomponent, data); }
int CSRComponent::NotifyDataUpdated(void* data) { return Notify(SREvent::DataUpdated, data); }

void CSRComponent::Dump(const char* prefix, const char*) const {
  VUKO::CString line = VUKO::CString::Format("%sN:%s UID:", prefix, m_name.c_str());
  if (m_nUID == -1) {
    line.AppendText("UNKNOWN");
  } else if (m_nUID == -2) {
    line.AppendText("ANY");
  } else {
    line.AppendFormat(true, "%d", static_cast<int>(m_nUID));
  }
  line.AppendText(" IDX:");
  if (m_nIDX == -1) {
    line.AppendText("NONE");
  } else {
    line.AppendFormat(true, "%d", static_cast<int>(m_nIDX));
  }
  if (m_pType) {
    line.AppendFormat(true, " TN:%s TID:%d", m_pType->m_name.c_str(), static_cast<int>(m_pType->m_nId));
  } else {
    line.AppendText(" T:NULL");
  }
  if (m_pRuntimeType) {
    line.AppendFormat(true, " RTN:%s RTID:%d", m_pRuntimeType->m_name.c_str(), static_cast<int>(m_pRuntimeType->m_nId));
  } else {
    line.AppendText(" RT:NULL");
  }
  static const struct {
    std::uint32_t flag;
    const char* text;
  } kFlags[] = {{kSRLocale, " LOCALE"}, {kSRNoNew, " NONEW"}, {kSRNoNewStart, " NONEWSTART"}};
  for (const auto& f : kFlags)
    if (m_nFlags & f.flag) line.AppendText(f.text);
  if (m_bNew) line.AppendText(" NEW");
  if (m_nFlags & kSRStatic) line.AppendText(" STATIC");
  if (m_nEventBits) line.AppendFormat(true, " EV:0x%x", static_cast<unsigned>(m_nEventBits));
  DIAG_Printf("%s", line.c_str());
}

// ---- Children and parent --------------------------------------------------------------------------

int CSRComponent::SetParent(CSRComponent* parent) {
  if (parent == m_pParent) return 1;
  DetachFromParent();
  if (!parent) return 1;
  if (!parent->AttachChild(this, true)) return 0;
  m_pParent = parent;
  return 1;
}

int CSRComponent::AttachChild(CSRComponent* child, bool owned) {
  if (!child) return 1;
  if (m_children.size() == m_children.capacity()) {
    const std::size_t n = m_children.size();
    try {
      m_children.reserve(n + (n + 2) / 2 + 1);
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  m_children.push_back({child, owned});
  const std::size_t position = m_children.size() - 1;
  CSRComponent* oldParent = child->m_pParent;
  const bool moves = owned && oldParent != this;
  if (moves) child->m_pParent = this;  // for the indexing
  if (!IndexChild(position)) {
    m_children.pop_back();
    child->m_pParent = oldParent;
    return 0;
  }
  if (moves) {
    child->m_pParent = oldParent;
    child->DetachFromParent();
    child->m_pParent = this;
  }
  return 1;
}

int CSRComponent::EnsureChildIndex() {
  if (m_pChildIndex) return 1;
  try {
    m_pChildIndex = std::make_unique<std::map<std::pair<std::uint32_t, std::uint32_t>, CSRComponent*>>();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int CSRComponent::IndexChild(std::size_t position) {
  if (position >= m_children.size()) return 0;
  CSRComponent* child = m_children[position].child;
  if (child->m_nUID == -1) return 1;  // a child of unknown UID is not indexed
  if (!EnsureChildIndex()) return 0;
  try {
    if (!m_pChildIndex->emplace(Key(*child), child).second) return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (const int r = OnChildIndexed(position); r != 0) return r;
  m_pChildIndex->erase(Key(*child));
  return 0;
}

void CSRComponent::UnindexChildren(int all, std::size_t position) {
  OnChildIndexRemoved(all, position);
  if (!m_pChildIndex) return;
  if (all) {
    m_pChildIndex->clear();
    return;
  }
  if (position >= m_children.size()) return;
  CSRComponent* child = m_children[position].child;
  if (auto it = m_pChildIndex->find(Key(*child)); it != m_pChildIndex->end() && it->second == child)
    m_pChildIndex->erase(it);
}

void CSRComponent::RemoveChildAt(std::size_t position) {
  if (position >= m_children.size()) return;
  CSRComponent* child = m_children[position].child;
  if (child && child->m_pParent == this) child->m_pParent = nullptr;
  UnindexChildren(0, position);
  m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
}

void CSRComponent::RemoveAndDeleteChildAt(std::size_t position) {
  if (position >= m_children.size()) return;
  CSRComponent* child = m_children[position].child;
  const bool destroy = m_children[position].owned && child && !(child->m_nFlags & kSRStatic);
  RemoveChildAt(position);
  if (destroy) DestroyComponent(child);
}

void CSRComponent::RemoveChild(CSRComponent* child) {
  const int i = IndexOfChild(child);
  if (i >= 0) RemoveChildAt(static_cast<std::size_t>(i));
}

void CSRComponent::RemoveAndDeleteChild(CSRComponent* child) {
  const int i = IndexOfChild(child);
  if (i >= 0) RemoveAndDeleteChildAt(static_cast<std::size_t>(i));
}

void CSRComponent::DetachFromParent() {
  if (m_pParent) m_pParent->RemoveChild(this);
  m_pParent = nullptr;
}

void CSRComponent::ReleaseChildren(bool destroy) {
  if (m_pChildIndex) m_pChildIndex->clear();
  std::vector<SRChildEntry> children;
  children.swap(m_children);
  for (const SRChildEntry& e : children) {
    if (!e.child) continue;
    if (e.child->m_pParent == this) e.child->m_pParent = nullptr;
    if (destroy && e.owned && !(e.child->m_nFlags & kSRStatic)) DestroyComponent(e.child);
  }
}

void CSRComponent::DeleteChildren() { ReleaseChildren(true); }

void CSRComponent::ClearChildren() { ReleaseChildren(false); }

// ---- Navigation -----------------------------------------------------------------------------------

CSRComponent* CSRComponent::FindChild(const CSRComponent* component, std::int32_t uid, std::int32_t idx) {
  if (!component || !component->m_pChildIndex) return nullptr;
  auto it = component->m_pChildIndex->find({static_cast<std::uint32_t>(uid), static_cast<std::uint32_t>(idx)});
  return it == component->m_pChildIndex->end() ? nullptr : it->second;
}

std::int32_t CSRComponent::GetTypeId() const { return m_pType ? m_pType->m_nId : -1; }

int CSRComponent::IndexOfChild(const CSRComponent* child) const {
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (m_children[i].child == child) return static_cast<int>(i);
  return -1;
}

void CSRComponent::MarkEventBits(std::uint32_t bits) {
  if (IsLocale()) return;
  m_nEventBits |= bits;
  for (const SRChildEntry& e : m_children)
    if (e.child) e.child->MarkEventBits(bits);
}

void CSRComponent::MarkEventBitUp(std::uint32_t bit) {
  if (IsLocale()) return;
  for (CSRComponent* c = this; c && !(c->m_nEventBits & bit); c = c->m_pParent) c->m_nEventBits |= bit;
}

void CSRComponent::SetSendRemoveOnDelete(bool value) {
  m_bAnnounceRemoval = value;
  for (const SRChildEntry& e : m_children)
    if (e.child) e.child->SetSendRemoveOnDelete(value);
}

void CSRComponent::SetType(std::int32_t typeId) {
  const CSRTypeInfo* registry = SR_GetTypeRegistry();
  m_pType = registry ? registry->Find(typeId) : nullptr;
  if (m_pType) m_name = m_pType->m_name;
}

void CSRComponent::SetRuntimeType(std::int32_t typeId) {
  const CSRTypeInfo* registry = SR_GetTypeRegistry();
  m_pRuntimeType = registry ? registry->Find(typeId) : nullptr;
}

bool CSRComponent::Matches(SRComponentPredicate p) const {
  if (m_pfnPredicate != p) {
    m_nPredicateResult = p(this);
    m_pfnPredicate = p;
  }
  return m_nPredicateResult != 0;
}

std::size_t CSRComponent::CountMatching(SRComponentPredicate p) const {
  return static_cast<std::size_t>(std::count_if(m_children.begin(), m_children.end(),
                                                [p](const SRChildEntry& e) { return e.child && e.child->Matches(p); }));
}

void CSRComponent::NextMatching(std::size_t& position, SRComponentPredicate p) const {
  while (position < m_children.size() && !(m_children[position].child && m_children[position].child->Matches(p)))
    ++position;
}

std::int32_t CSRComponent::IndexOfMatching(std::size_t n, SRComponentPredicate p) const {
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (m_children[i].child && m_children[i].child->Matches(p) && n-- == 0) return static_cast<std::int32_t>(i);
  return -1;
}

CSRComponent* CSRComponent::FirstMatchingAncestor(SRComponentPredicate p) const {
  for (CSRComponent* a = m_pParent; a; a = a->m_pParent)
    if (a->Matches(p)) return a;
  return nullptr;
}

CSRComponent* CommonAncestor(CSRComponent* a, CSRComponent* b) {
  for (CSRComponent* x = a; x; x = x->m_pParent)
    for (CSRComponent* y = b; y; y = y->m_pParent)
      if (x == y) return x;
  return nullptr;
}

// ---- Diagnostic prints ----------------------------------------------------------------------------

namespace {

// The line and continuation prefixes of a component printed below prefix,
// and the prefix of its children.
void TreePrefixes(const CSRComponent& c, const VUKO::CString& prefix, bool last, VUKO::CString& line,
                  VUKO::CString& continuation, VUKO::CString& below) {
  line = prefix;
  continuation = prefix;
  below = prefix;
  if (c.ChildCount() > 0) {
    line.AppendText("+-+ ");
    continuation.AppendText(last ? "  | " : "| | ");
  } else {
    line.AppendText("+-- ");
    continuation.AppendText(last ? "    " : "|   ");
  }
  below.AppendText(last ? "  " : "| ");
}

}  // namespace

void DumpTree(const CSRComponent& component, const VUKO::CString& prefix, bool last) {
  VUKO::CString line, continuation, below;
  TreePrefixes(component, prefix, last, line, continuation, below);
  component.Dump(line.c_str(), continuation.c_str());
  for (std::size_t i = 0; i < component.ChildCount(); ++i)
    if (const CSRComponent* child = component.ChildAt(i)) DumpTree(*child, below, i + 1 == component.ChildCount());
}

void DumpPath(const CSRComponent& component, const char* prefix) {
  std::vector<const CSRComponent*> chain;
  for (const CSRComponent* c = &component; c; c = c->m_pParent) chain.push_back(c);
  VUKO::CString p = prefix;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    VUKO::CString line, continuation, below;
    TreePrefixes(**it, p, true, line, continuation, below);
    (*it)->Dump(line.c_str(), continuation.c_str());
    p = below;
  }
}

const char* ValueTypeName(std::uint32_t type) {
  static const char* const kNames[] = {"NONE",   "BOOL",  "UINT8", "UINT16", "UINT32",
                                       "UINT64", "SINT8", "SINT16", "SINT32", "SINT64"};
  if (type < std::size(kNames)) return kNames[type];
  return type == 250 ? "COMPONENT" : "unknown";
}

const char* ConnectionKindName(std::uint32_t kind) {
  static const char* const kNames[] = {"HOST", "DRIVER"};
  return kind < std::size(kNames) ? kNames[kind] : "?";
}

std::uint32_t ConnectionAddress(std::uint32_t kind, std::uint32_t instance, std::uint32_t index) {
  switch (kind) {
    case 0:
      return (instance & 0xFFFFFF) | ((index + 1) << 24);
    case 1:
      return instance & 0xFFFFFF;
    default:
      return 0xFFFFFFFFu;
  }
}
