// The node of the shared-resource tree: a typed component named under its
// parent by the pair (UID, IDX), with an index of its children by that
// pair, event bits that remember pending transfers, a table of observer
// lists created on demand and a diagnostic dump.  The transfer of the tree
// (StoreTree, ProcessPackage_Notification, removals) is in sr/srtransfer.h,
// the type registry and the factory in sr/srtypes.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "sr/framework/vuko.h"
#include "sr/pkgtree.h"

class CSRComponent;
class CSRTypeInfoNode;
class CSRComponentFactory;

// Flags.
inline constexpr std::uint32_t kSRStatic = 0x1;      // never deleted by its parent
inline constexpr std::uint32_t kSRLocale = 0x2;      // not shared: never written, never updated from packages
inline constexpr std::uint32_t kSRNoNew = 0x4;       // never announced as new
inline constexpr std::uint32_t kSRNoNewStart = 0x8;  // not new at creation

// Event bits.
inline constexpr std::uint32_t kSREventChanged = 0x1;
inline constexpr std::uint32_t kSREventSendAll = 0x2;
inline constexpr std::uint32_t kSREventLeave = 0x4;
inline constexpr std::uint32_t kSREventLinkChanged = 0x8;
inline constexpr std::uint32_t kSREventSecondPass = 0x10;
inline constexpr std::uint32_t kSREventPropagate = 0x20;
inline constexpr std::uint32_t kSREventLinkReplaced = 0x100;

// Statuses.
inline constexpr int kSRDone = 1;
inline constexpr int kSRUnknownEntry = 10;
inline constexpr int kSRNoMemory = 44;
inline constexpr int kSRFailure = 255;

// Event codes of the observer lists.
enum class SREvent : std::uint32_t {
  Remove = 0,
  NewSubcomponent = 1,
  RemoveSubcomponent = 2,
  DataUpdated = 3,
  SubcomponentDataUpdated = 4,
  Event5 = 5,
  Event6 = 6,
  Event7 = 7,
  Event8 = 8,
};
inline constexpr std::size_t kSREventLists = 9;

// The writer of a transfer and whether its package is full.
struct SRStoreContext {
  CPackageTreeWriter* writer = nullptr;
  bool full = false;
};
// The reader of a received package and the first result other than 1 of a
// notification called while applying it.
struct SRProcessContext {
  CPackageTreeReader* reader = nullptr;
  std::uint32_t notificationStatus = 1;
};

class INotifySRComponentDelete {
 public:
  virtual void OnComponentDelete(CSRComponent* component) = 0;
  virtual ~INotifySRComponentDelete() = default;
};

class ISRComponentNotification {
 public:
  virtual int Notify(CSRComponent* component, std::uint32_t code, void* data) = 0;
  virtual ~ISRComponentNotification() = default;
};

class CObserverEventReceiver_NotifySRComponentDeleteBase : public VUKO::CObserverEventReceiver,
                                                           public INotifySRComponentDelete {};
class CObserverEventReceiver_SRComponentNotificationBase : public VUKO::CObserverEventReceiver,
                                                           public ISRComponentNotification {};

struct SRObserverTable {
  CSRComponent* owner = nullptr;
  VUKO::CObserver<CObserverEventReceiver_NotifySRComponentDeleteBase> deleteObservers;
  VUKO::CObserver<CObserverEventReceiver_SRComponentNotificationBase> lists[kSREventLists];
};

// Calls Notify (component, code, data) on every receiver of the code's list:
// 1 or the first result other than 1 (stop: that result ends the dispatch).
int DispatchEvent(SRObserverTable& table, CSRComponent* component, std::uint32_t code, void* data, bool stop);
// Tells every delete observer of the table.
void NotifySRComponentDelete(SRObserverTable& table, CSRComponent* component);

struct SRComponentParams {
  const CSRTypeInfoNode* typeNode = nullptr;
  std::int32_t typeId = 0;
  std::int32_t uid = -1;
  std::int32_t idx = -1;
  CSRComponent* parent = nullptr;
  std::uint32_t flags = 0;
};

using SRComponentPredicate = std::int32_t (*)(const CSRComponent* component);

struct SRChildEntry {
  CSRComponent* child = nullptr;
  bool owned = false;  // the parent deletes the child
};

class CSRComponent {
 public:
  // A LOCALE component of type "Component".
  explicit CSRComponent(std::uint32_t extraFlags = 0);
  CSRComponent(const SRComponentParams& params, std::uint32_t extraFlags = 0);
  CSRComponent(const CSRComponent&) = delete;
  CSRComponent& operator=(const CSRComponent&) = delete;
  virtual ~CSRComponent();

  virtual bool IsValid() const { return m_bValid; }
  virtual void PropagateChanges();
  // Applies the current entry of the context's reader.
  virtual int ProcessPackage_Notification(SRProcessContext& context);
  // Writes the component's own data entry; this class writes nothing.
  virtual int StoreToPackage(std::uint32_t mode, SRStoreContext& context);
  virtual void Dump(const char* prefix, const char* continuation) const;
  virtual SRObserverTable* GetObserverTable();
  virtual void OnChildIndexRemoved(int all, std::size_t position);
  virtual int OnChildIndexed(std::size_t position);
  virtual int NotifySubcomponentDataUpdated(void* data);
  virtual int NotifyEvent5(void* data);
  virtual int NotifyEvent6(void* data);
  virtual int NotifyNewSubcomponent(void* data);
  virtual int NotifyEvent7(void* data);
  virtual int NotifyRemoveSubcomponent(void* data);
  virtual int NotifyDataUpdated(void* data);

  // ---- Children and parent (1 done, 0 failed) ----
  int SetParent(CSRComponent* parent);
  int AttachChild(CSRComponent* child, bool owned);
  int IndexChild(std::size_t position);
  int EnsureChildIndex();
  void UnindexChildren(int all, std::size_t position);
  void RemoveChildAt(std::size_t position);
  void RemoveChild(CSRComponent* child);
  void DetachFromParent();
  void RemoveAndDeleteChildAt(std::size_t position);
  void RemoveAndDeleteChild(CSRComponent* child);
  void DeleteChildren();
  void ClearChildren();

  // ---- Navigation ----
  static CSRComponent* FindChild(const CSRComponent* component, std::int32_t uid, std::int32_t idx);
  std::int32_t GetTypeId() const;
  int IndexOfChild(const CSRComponent* child) const;
  std::size_t ChildCount() const { return m_children.size(); }
  CSRComponent* ChildAt(std::size_t i) const { return m_children[i].child; }
  // ORs the bits into this component and, depth first, every component
  // below it; a LOCALE component stops the walk.
  void MarkEventBits(std::uint32_t bits);
  // Sets the bit on this component and its ancestors up to the first that
  // has it already (nothing when this component is LOCALE).
  void MarkEventBitUp(std::uint32_t bit);
  void SetSendRemoveOnDelete(bool value);
  // Types of the registry (none when the registry or the id is missing);
  // SetType also takes the type's name.
  void SetType(std::int32_t typeId);
  void SetRuntimeType(std::int32_t typeId);
  bool IsLocale() const { return (m_nFlags & kSRLocale) != 0; }

  // ---- Filtered iteration: each component keeps the last predicate asked
  // of it and its result ----
  std::size_t CountMatching(SRComponentPredicate p) const;
  // Moves the position to the next matching child at or after it (to the
  // count when none).
  void NextMatching(std::size_t& position, SRComponentPredicate p) const;
  // The position of match number n (from 0), or -1.
  std::int32_t IndexOfMatching(std::size_t n, SRComponentPredicate p) const;
  CSRComponent* FirstMatchingAncestor(SRComponentPredicate p) const;

  std::unique_ptr<CSRComponentFactory> m_pOwnFactory;
  bool m_bValid = true;
  std::uint32_t m_nFlags = kSRLocale;
  CSRComponent* m_pParent = nullptr;
  std::vector<SRChildEntry> m_children;
  const CSRTypeInfoNode* m_pType = nullptr;
  const CSRTypeInfoNode* m_pRuntimeType = nullptr;
  std::int32_t m_nUID = -1;
  std::int32_t m_nIDX = -1;
  // (UID, IDX) compared as unsigned numbers to the child; created on first use.
  std::unique_ptr<std::map<std::pair<std::uint32_t, std::uint32_t>, CSRComponent*>> m_pChildIndex;
  VUKO::CString m_name = "Component";
  std::uint32_t m_nEventBits = 0;
  bool m_bNew = false;
  bool m_bAnnounceRemoval = true;
  bool m_bBeingDestroyed = false;
  mutable SRComponentPredicate m_pfnPredicate = nullptr;
  mutable std::int32_t m_nPredicateResult = 0;
  std::unique_ptr<SRObserverTable> m_pObserverTable;

 private:
  int Notify(SREvent code, void* data);
  bool Matches(SRComponentPredicate p) const;
  void ReleaseChildren(bool destroy);
};

// The first component on the chain from a to the root that is also on the
// chain from b; none when the chains do not meet.
CSRComponent* CommonAncestor(CSRComponent* a, CSRComponent* b);

// Diagnostic prints: the tree below a component, and the chain from the
// root down to it.
void DumpTree(const CSRComponent& component, const VUKO::CString& prefix, bool last);
void DumpPath(const CSRComponent& component, const char* prefix);

// The names of the value types and of the connection kinds, and the peer
// address of a connection: the 24-bit instance and, for host connections,
// the index plus one in the top byte.
const char* ValueTypeName(std::uint32_t type);
const char* ConnectionKindName(std::uint32_t kind);
std::uint32_t ConnectionAddress(std::uint32_t kind, std::uint32_t instance, std::uint32_t index);

// The client and its connections to the peers: sr/srhost.h and sr/srconn.h.
class CSharedResourceClient;
class CSharedResourceClientConnection;
