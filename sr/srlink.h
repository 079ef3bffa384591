// Links of the shared-resource tree and the receivers through which code
// observes components.  A link refers to another component of the same
// tree; peers share no memory, so it travels (entry 20) as a relative path:
// steps up to the nearest common ancestor, then (UID, IDX) steps down to the
// target.  A link learns of its target's deletion through a delete receiver
// attached to the target and then simply has no target.
#pragma once

#include <cstdint>
#include <memory>

#include "sr/srcomponent.h"

// The steps of a link path (a down step is UID + 4 followed by IDX + 1).
inline constexpr std::uint32_t kSRLinkEnd = 0;
inline constexpr std::uint32_t kSRLinkUp = 1;
inline constexpr std::uint32_t kSRLinkNone = 3;

// A delete receiver that calls a member of its owner.
template <class Owner>
class CObserverEventReceiver_NotifySRComponentDelete : public CObserverEventReceiver_NotifySRComponentDeleteBase {
 public:
  using Handler = void (Owner::*)(CSRComponent* component);
  CObserverEventReceiver_NotifySRComponentDelete(Owner* owner, Handler handler)
      : m_pOwner(owner), m_pfnHandler(handler) {}
  void OnComponentDelete(CSRComponent* component) override { (m_pOwner->*m_pfnHandler)(component); }

  Owner* m_pOwner;
  Handler m_pfnHandler;
};

// A notification receiver that calls a member of a target object with the
// component, the event code and the data, and gives its result.
template <class Target>
class CObserverEventReceiver_SRComponentNotification : public CObserverEventReceiver_SRComponentNotificationBase {
 public:
  using Member = int (Target::*)(CSRComponent* component, std::uint32_t code, void* data);
  CObserverEventReceiver_SRComponentNotification(Target* target, Member member)
      : m_pTarget(target), m_pfnMember(member) {}
  int Notify(CSRComponent* component, std::uint32_t code, void* data) override {
    return (m_pTarget->*m_pfnMember)(component, code, data);
  }

  Target* m_pTarget;
  Member m_pfnMember;
};

// A notification receiver that calls a plain function.
class CObserverEventReceiver_CFunc_SRComponentNotification : public CObserverEventReceiver_SRComponentNotificationBase {
 public:
  using Function = int (*)(CSRComponent* component, std::uint32_t code, void* data);
  explicit CObserverEventReceiver_CFunc_SRComponentNotification(Function function) : m_pfnFunction(function) {}
  int Notify(CSRComponent* component, std::uint32_t code, void* data) override {
    return m_pfnFunction ? m_pfnFunction(component, code, data) : 1;
  }

  Function m_pfnFunction;
};

using SRNotificationList = VUKO::CObserver<CObserverEventReceiver_SRComponentNotificationBase>;

// Attaches a receiver calling the target's member to the list, owned by the
// list.  With unique set, a receiver already there for the same target and
// member (or for the target without member) makes the result 1 with
// nothing added.  1, or 0 when the attach fails.
template <class Target>
int RegisterNotificationReceiver(SRNotificationList& list, Target* target,
                                 typename CObserverEventReceiver_SRComponentNotification<Target>::Member member,
                                 bool unique) {
  using Receiver = CObserverEventReceiver_SRComponentNotification<Target>;
  if (unique) {
    for (std::size_t i = 0; i < list.Count(); ++i) {
      const auto* r = dynamic_cast<const Receiver*>(list.At(i));
      if (r && r->m_pTarget == target && (r->m_pfnMember == member || !r->m_pfnMember)) return 1;
    }
  }
  auto receiver = std::make_unique<Receiver>(target, member);
  return list.AdoptReceiver(std::move(receiver)) ? 1 : 0;
}

class CSRComponentLink : public CSRComponent {
 public:
  explicit CSRComponentLink(const SRComponentParams& params);
  CSRComponentLink(CSRComponent* parent, std::int32_t uid, std::int32_t idx);
  ~CSRComponentLink() override;

  CSRComponent* Target() const { return m_pTarget; }
  // 1 when the delete receiver is attached to the new target (or nothing
  // had to be attached), 0 when that failed (the target is set all the same).
  int SetTarget(CSRComponent* target);

  int ProcessPackage_Notification(SRProcessContext& context) override;
  int StoreToPackage(std::uint32_t mode, SRStoreContext& context) override;
  void Dump(const char* prefix, const char* continuation) const override;

 private:
  void OnTargetDelete(CSRComponent* component);
  // Attaches the delete receiver to the target's delete list; false when
  // that fails.
  bool Attach(CSRComponent* target);

  CSRComponent* m_pTarget = nullptr;
  CObserverEventReceiver_NotifySRComponentDelete<CSRComponentLink> m_deleteReceiver;
};
