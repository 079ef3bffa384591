// Links of the shared-resource tree: their paths on the wire, the target
// found by a peer, losing the target, and the notification receivers.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "sr/srcomponent.h"
#include "sr/srlink.h"
#include "sr/srtransfer.h"
#include "sr/srtypes.h"
#include "sr/srvalue.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sr_peer.h"

namespace {

using sr_peer::Apply;
using sr_peer::Bytes;

// root (1) +- chip 0 (3, UID 0, IDX 0) +- core (5, UID 0, IDX 1) +- value (13, UID 13)
//          +- chip 1 (3, UID 0, IDX 1) +- link l (7, UID 2)
//                                      +- link m (7, UID 3)
//                                      +- link p (7, UID 300) +- q (3, UID 9, IDX 2)
struct LinkTree {
  std::unique_ptr<CSRComponent> root;
  CSRComponent *chip0, *core, *value, *chip1, *q;
  CSRComponentLink *l, *m, *p;
  LinkTree() {
    root = std::make_unique<CSRComponent>(SRComponentParams{nullptr, 1, 0, -1, nullptr, 0});
    chip0 = Make(root.get(), 3, 0, 0);
    core = Make(chip0, 5, 0, 1);
    value = std::make_unique<CSRUInt32Value>(core, 13, 0).release();
    chip1 = Make(root.get(), 3, 0, 1);
    l = std::make_unique<CSRComponentLink>(chip1, 2, 0).release();
    m = std::make_unique<CSRComponentLink>(chip1, 3, 0).release();
    p = std::make_unique<CSRComponentLink>(chip1, 300, 0).release();
    q = Make(p, 3, 9, 2);
  }
  static CSRComponent* Make(CSRComponent* parent, std::int32_t type, std::int32_t uid, std::int32_t idx) {
    return std::make_unique<CSRComponent>(SRComponentParams{nullptr, type, uid, idx, parent, 0}).release();
  }
};

class SRLinkTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SR_InitTypeRegistry();
  }
  void TearDown() override {
    SR_FreeTypeRegistry();
    CoreTest::TearDown();
  }
  // The payload of the link's entry 20 in the mode; none when nothing is written.
  static std::optional<Bytes> PathBytes(CSRComponentLink& link, std::uint32_t mode, int* result = nullptr) {
    Bytes buffer(1024);
    CPackageTreeWriter w;
    PKG_InitWriter(w, buffer.data(), 1024);
    SRStoreContext s{&w, false};
    const int r = link.StoreToPackage(mode, s);
    if (result) *result = r;
    PKG_LeaveAllSubLists(w);
    CPackageTreeReader reader;
    PKG_InitReader(reader, buffer.data(), w.levels[0].used);
    PackageTreeReaderLevel& level = PKG_ReaderLevel(reader);
    if (level.entryType != kSREntryLinkData) return std::nullopt;
    Bytes out;
    for (std::uint8_t b = 0; PKG_ReadByte(level, b);) out.push_back(b);
    return out;
  }
};

TEST_F(SRLinkTest, PathBytes) {
  LinkTree t;
  LinkTree other;
  struct Case {
    const char* what;
    CSRComponentLink* link;
    CSRComponent* target;
    Bytes bytes;
  };
  const Case cases[] = {
      {"sibling", t.l, t.m, {1, 3 + 4, 0 + 1, 0}},
      {"itself", t.l, t.l, {0}},
      {"other branch", t.l, t.core, {1, 1, 4, 1, 4, 2, 0}},
      {"value below the other branch", t.m, t.value, {1, 1, 4, 1, 4, 2, 17, 1, 0}},
      {"below the link", t.p, t.q, {9 + 4, 2 + 1, 0}},
      {"wide UID", t.l, t.p, {1, 0xFF, 0x30, 0x01, 1, 0}},
      {"another tree", t.m, other.core, {3}},
      {"no target", t.l, nullptr, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.link->SetTarget(c.target), 1);
    EXPECT_EQ(PathBytes(*c.link, kSREventLinkChanged), c.bytes);
  }
  // A full transfer writes a link only when it has a target; other modes never.
  EXPECT_EQ(PathBytes(*t.l, kSREventSecondPass), std::nullopt);
  t.l->SetTarget(t.m);
  EXPECT_EQ(PathBytes(*t.l, kSREventSecondPass), (Bytes{1, 7, 1, 0}));
  EXPECT_EQ(PathBytes(*t.l, kSREventChanged), std::nullopt);
  EXPECT_EQ(PathBytes(*t.l, kSREventSendAll), std::nullopt);
}

TEST_F(SRLinkTest, APeerFindsTheSameTarget) {
  LinkTree a;
  auto b = std::make_unique<CSRComponent>(SRComponentParams{nullptr, 1, 0, -1, nullptr, 0});
  for (const Bytes& package : sr_peer::Store(*a.root, kSREventChanged)) ASSERT_EQ(Apply(*b, package).first, 1);
  CSRComponent* bChip1 = CSRComponent::FindChild(b.get(), 0, 1);
  ASSERT_NE(bChip1, nullptr);
  auto* bl = dynamic_cast<CSRComponentLink*>(CSRComponent::FindChild(bChip1, 2, 0));
  ASSERT_NE(bl, nullptr);
  CSRComponent* bValue = CSRComponent::FindChild(CSRComponent::FindChild(CSRComponent::FindChild(b.get(), 0, 0), 0, 1), 13, 0);
  ASSERT_NE(bValue, nullptr);

  // Setting the target marks the link for the link pass.
  a.l->SetTarget(a.value);
  EXPECT_TRUE(a.l->m_nEventBits & kSREventLinkChanged);
  EXPECT_TRUE(a.root->m_nEventBits & kSREventLinkChanged);
  const auto links = sr_peer::Store(*a.root, kSREventLinkChanged);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(Apply(*b, links[0]).first, 1);
  EXPECT_EQ(bl->Target(), bValue);
  EXPECT_TRUE(bl->m_nEventBits & kSREventLinkReplaced);
  // A received link is not sent back; the same target again changes nothing.
  EXPECT_FALSE(bl->m_nEventBits & kSREventLinkChanged);
  bl->m_nEventBits = 0;
  EXPECT_EQ(Apply(*b, links[0]).first, 1);
  EXPECT_EQ(bl->m_nEventBits, 0u);

  // Paths that lead nowhere leave the link without target.
  const std::vector<sr_peer::PathStep> toL{{3, 0, 1}, {7, 2, 0}};
  for (const Bytes& path : {Bytes{1, 1, 1, 0}, Bytes{1, 4 + 7, 1, 0}, Bytes{3}, Bytes{1, 1}, Bytes{}}) {
    bl->SetTarget(bValue);
    EXPECT_EQ(Apply(*b, sr_peer::EntryAt(toL, kSREntryLinkData, path)).first, 1);
    EXPECT_EQ(bl->Target(), nullptr) << path.size();
  }

  // Deleting the target leaves the link without one; the link then writes
  // nothing in a full transfer.
  a.core->RemoveAndDeleteChild(a.value);
  EXPECT_EQ(a.l->Target(), nullptr);
  EXPECT_EQ(PathBytes(*a.l, kSREventSecondPass), std::nullopt);
  // The link dies before its target: the target's delete list is left clean.
  a.m->SetTarget(a.core);
  a.chip1->RemoveAndDeleteChild(a.m);
  EXPECT_EQ(a.core->GetObserverTable()->deleteObservers.Dispatch([](auto&) { return 2; }), 1);
}

struct Watcher {
  int Changed(CSRComponent* component, std::uint32_t code, void* data) {
    seen.push_back({component, code, *static_cast<SRValueChange*>(data)});
    return 1;
  }
  struct Seen {
    CSRComponent* component;
    std::uint32_t code;
    SRValueChange change;
  };
  std::vector<Seen> seen;
};

TEST_F(SRLinkTest, ReceiversOfValueChanges) {
  LinkTree t;
  auto* value = static_cast<CSRUInt32Value*>(t.value);
  Watcher w;
  SRNotificationList& list = value->GetObserverTable()->lists[static_cast<std::size_t>(SREvent::DataUpdated)];
  EXPECT_EQ(RegisterNotificationReceiver(list, &w, &Watcher::Changed, true), 1);
  EXPECT_EQ(RegisterNotificationReceiver(list, &w, &Watcher::Changed, true), 1);
  EXPECT_EQ(list.Count(), 1u);
  Watcher other;
  EXPECT_EQ(RegisterNotificationReceiver(list, &other, &Watcher::Changed, true), 1);
  EXPECT_EQ(list.Count(), 2u);

  int calls = 0;
  static int* s_calls = nullptr;
  s_calls = &calls;
  ASSERT_EQ(list.AdoptReceiver(std::make_unique<CObserverEventReceiver_CFunc_SRComponentNotification>(
                [](CSRComponent*, std::uint32_t, void*) { return ++*s_calls, 1; })),
            1);

  value->SetValue(3);
  const Bytes package = sr_peer::EntryAt({{3, 0, 0}, {5, 0, 1}, {13, 13, 0}}, kSREntryValueData, {0x10, 0, 0, 0});
  EXPECT_EQ(Apply(*t.root, package).first, 1);
  ASSERT_EQ(w.seen.size(), 1u);
  EXPECT_EQ(w.seen[0].component, t.value);
  EXPECT_EQ(w.seen[0].code, static_cast<std::uint32_t>(SREvent::DataUpdated));
  EXPECT_EQ(w.seen[0].change.type, kSRVariantUInt32);
  EXPECT_EQ(w.seen[0].change.oldTransferred, 0u);
  EXPECT_EQ(w.seen[0].change.oldCurrent, 3u);
  EXPECT_EQ(w.seen[0].change.newValue, 0x10u);
  EXPECT_EQ(other.seen.size(), 1u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(value->Value(), 0x10u);
  EXPECT_EQ(value->Transferred(), 0x10u);
}

}  // namespace
