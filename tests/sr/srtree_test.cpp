// The shared-resource tree: the type registry and the factory, the
// components with their child index and event bits, and two trees in one
// process kept equal by transfers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "sr/srcomponent.h"
#include "sr/srtransfer.h"
#include "sr/srtypes.h"
#include "tests/support/core_fixture.h"
#include "core/message.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> DiagFrom(std::size_t from) {
  const auto& lines = DIAG_OutputLines();
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end());
}

class SRTreeTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SR_InitTypeRegistry();
    broadcasts_.clear();
    SR_SetBroadcast(&Capture);
  }
  void TearDown() override {
    SR_SetBroadcast(nullptr);
    SR_FreeTypeRegistry();
    CoreTest::TearDown();
  }
  static int Capture(CPackageTreeWriter& w) {
    broadcasts_.emplace_back(w.levels[0].base, w.levels[0].base + w.levels[0].used);
    return 1;
  }
  // A component that the caller's tree owns.
  static CSRComponent* Make(CSRComponent* parent, std::int32_t type, std::int32_t uid, std::int32_t idx,
                            std::uint32_t flags = 0) {
    return std::make_unique<CSRComponent>(SRComponentParams{nullptr, type, uid, idx, parent, flags}).release();
  }
  // The dump of a tree, one string per line.
  static std::vector<std::string> Dumped(const CSRComponent& root) {
    const std::size_t from = DIAG_OutputLines().size();
    DumpTree(root, "", true);
    return DiagFrom(from);
  }
  // Writes the marked parts of a tree (as many packages as needed).
  static std::vector<Bytes> Store(CSRComponent& root, std::uint32_t mode, std::uint32_t room = 1024) {
    std::vector<Bytes> packages;
    for (;;) {
      Bytes buffer(room);
      CPackageTreeWriter w;
      PKG_InitWriter(w, buffer.data(), room);
      SRStoreContext s{&w, false};
      EXPECT_EQ(StoreTree(root, mode, s), 1);
      PKG_LeaveAllSubLists(w);
      buffer.resize(w.levels[0].used);
      packages.push_back(buffer);
      if (!s.full) return packages;
    }
  }
  // Applies a package to a tree; the result and the notification status.
  static std::pair<int, std::uint32_t> Apply(CSRComponent& root, const Bytes& package) {
    CPackageTreeReader r;
    PKG_InitReader(r, package.data(), static_cast<std::uint32_t>(package.size()));
    SRProcessContext x{&r, 1};
    const int result = ProcessEntries(root, x);
    return {result, x.notificationStatus};
  }
  // Applies a path-addressed message (entry 17) at the root.
  static int ApplyMessage(CSRComponent& root, const Bytes& package) {
    CPackageTreeReader r;
    PKG_InitReader(r, package.data(), static_cast<std::uint32_t>(package.size()));
    if (!PKG_EnterSubListIf(r, kSREntryPathMessage)) return -1;
    SRProcessContext x{&r, 1};
    return ProcessEntries(root, x);
  }
  static inline std::vector<Bytes> broadcasts_;
};

TEST_F(SRTreeTest, TheRegistryHoldsTheBuiltInTypes) {
  CSRTypeInfo* registry = SR_GetTypeRegistry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry->Count(), 19u);
  for (std::int32_t id : {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}) {
    const CSRTypeInfoNode* n = registry->Find(id);
    ASSERT_NE(n, nullptr) << id;
    EXPECT_TRUE(n->IsA(id) && n->IsA(0)) << id;
  }
  EXPECT_STREQ(registry->Find(6)->m_name.c_str(), "Pheripheral");
  EXPECT_EQ(registry->Find(8), nullptr);

  // The factory item found for a type and UID, from a component of type Root.
  CSRComponent* root = Make(nullptr, 1, 0, -1);
  struct Case {
    std::int32_t type, uid, key;
  };
  for (const Case& c : {Case{3, 5, 0}, Case{3, -2, 0}, Case{19, 1, 19}, Case{13, 1, 13}, Case{7, -1, 7}, Case{0, 0, 0}}) {
    const CSRComponentFactoryItemBase* item = FindFactoryItem(root, c.type, c.uid);
    ASSERT_NE(item, nullptr) << c.type;
    EXPECT_EQ(item->m_nKey, c.key) << c.type;
  }
  EXPECT_EQ(FindFactoryItem(root, 8, 1), nullptr);
  // An own factory is asked first, and an exact UID wins over any UID.
  root->m_pOwnFactory = std::make_unique<CSRComponentFactory>();
  root->m_pOwnFactory->InsertSafe(std::make_unique<CSRComponentFactoryItem<CSRComponent>>(3, 9));
  EXPECT_EQ(FindFactoryItem(root, 3, 9)->m_nUID, 9);
  EXPECT_EQ(FindFactoryItem(root, 3, 8)->m_nKey, 0);
  // The packed unsigned 32-bit value is created with the runtime type of the unpacked one.
  auto value = FindFactoryItem(root, 19, 1)->Create({nullptr, 19, 1, -1, root, 0});
  EXPECT_EQ(value->GetTypeId(), 19);
  EXPECT_EQ(value->m_pRuntimeType->m_nId, 13);
  value.release();
  std::unique_ptr<CSRComponent> owner(root);
}

TEST_F(SRTreeTest, DuplicateTypesAndFactoryKeysAreReported) {
  CSRTypeInfo* registry = SR_GetTypeRegistry();
  const CSRTypeInfoNode* link = registry->Find(7);
  struct Case {
    std::int32_t id, parent;
    std::initializer_list<std::int32_t> interfaces;
    const char* line;
  };
  for (const Case& c : {Case{7, 0, {}, "Host:AddChild: item already exists 7"},
                        Case{30, 8, {}, "Host:AddChild: can't find parent 8"},
                        Case{31, 0, {3, 9}, "Host:AddChild: can't find interface 9"}}) {
    const std::size_t from = DIAG_OutputLines().size();
    EXPECT_EQ(registry->AddChild(c.id, "again", c.parent, c.interfaces), nullptr);
    EXPECT_EQ(DiagFrom(from), std::vector<std::string>{c.line});
  }
  EXPECT_EQ(registry->Find(7), link);
  EXPECT_EQ(registry->Count(), 19u);
  // A type with an interface takes the interface's ancestry.
  const CSRTypeInfoNode* both = registry->AddChild(40, "both", 3, {5});
  ASSERT_NE(both, nullptr);
  EXPECT_TRUE(both->IsA(40) && both->IsA(3) && both->IsA(5) && both->IsA(0));
  EXPECT_FALSE(both->IsA(4));

  CSRComponentFactory& factory = registry->Find(0)->m_factory;
  const std::size_t items = factory.Count();
  const CSRComponentFactoryItemBase* first = factory.Find(10, -2);
  EXPECT_EQ(factory.InsertSafe(std::make_unique<CSRComponentFactoryItem<CSRComponent>>(10, -2)), 0);
  EXPECT_EQ(WIN_MessageHelpKey(), "!!Host:InsertSafe: item with key ID 10, UID -2 already exists");
  EXPECT_EQ(factory.Find(10, -2), first);
  EXPECT_EQ(factory.Count(), items);
}

TEST_F(SRTreeTest, ComponentsTheirIndexAndEventBits) {
  std::unique_ptr<CSRComponent> root(Make(nullptr, 1, 0, -1, kSRNoNewStart));
  // Unknown UID and IDX, or no registry node: a LOCALE component.
  std::unique_ptr<CSRComponent> loose(Make(nullptr, 3, -1, -1));
  EXPECT_TRUE(loose->IsLocale());
  std::unique_ptr<CSRComponent> untyped(Make(nullptr, 8, 1, 1));
  EXPECT_TRUE(untyped->IsLocale());
  EXPECT_EQ(untyped->GetTypeId(), -1);

  // A new component marks itself and its ancestors up to the first that
  // has the bit: the second sibling stops at the parent.
  CSRComponent* chip = Make(root.get(), 3, 0, 0);
  EXPECT_EQ(root->m_nEventBits, kSREventChanged);
  root->m_nEventBits = 0;
  CSRComponent* core = Make(chip, 5, 0, 0);
  chip->m_nEventBits = 0;
  chip->m_nEventBits |= kSREventChanged;
  Make(chip, 5, 0, 1);
  EXPECT_EQ(root->m_nEventBits, 0u);
  EXPECT_EQ(core->m_nEventBits, kSREventChanged);

  // (UID, IDX) is unique under a parent; the copy is not valid and LOCALE.
  std::unique_ptr<CSRComponent> twin(Make(chip, 5, 0, 0));
  EXPECT_FALSE(twin->IsValid());
  EXPECT_TRUE(twin->IsLocale());
  EXPECT_EQ(twin->m_pParent, nullptr);
  EXPECT_EQ(chip->ChildCount(), 2u);
  EXPECT_EQ(CSRComponent::FindChild(chip, 0, 0), core);
  EXPECT_EQ(CSRComponent::FindChild(chip, 0, 2), nullptr);
  EXPECT_EQ(CSRComponent::FindChild(nullptr, 0, 0), nullptr);

  // Marking down stops at LOCALE components; on a LOCALE root nothing changes.
  CSRComponent* hidden = Make(chip, 6, 4, -1, kSRLocale);
  CSRComponent* below = Make(hidden, 6, 1, -1);
  root->MarkEventBits(0x12);
  EXPECT_EQ(core->m_nEventBits & 0x12, 0x12u);
  EXPECT_EQ(hidden->m_nEventBits, 0u);
  EXPECT_TRUE(below->IsLocale());  // under a LOCALE parent
  loose->MarkEventBits(0x12);
  EXPECT_EQ(loose->m_nEventBits, 0u);

  // Filtered iteration over the chip's children: the cores with IDX 1.
  auto second = [](const CSRComponent* c) -> std::int32_t { return c->m_nIDX == 1; };
  EXPECT_EQ(chip->CountMatching(second), 1u);
  EXPECT_EQ(chip->IndexOfMatching(0, second), 1);
  std::size_t at = 0;
  chip->NextMatching(at, second);
  EXPECT_EQ(at, 1u);
  EXPECT_EQ(core->FirstMatchingAncestor([](const CSRComponent* c) -> std::int32_t { return c->GetTypeId() == 1; }),
            root.get());

  // Common ancestors.
  EXPECT_EQ(CommonAncestor(chip, core), chip);
  EXPECT_EQ(CommonAncestor(core, chip->ChildAt(1)), chip);
  EXPECT_EQ(CommonAncestor(core, loose.get()), nullptr);

  // The dump line of a new component with event bits.
  std::unique_ptr<CSRComponent> fresh(Make(nullptr, 3, 7, 2));
  fresh->m_nEventBits = 0x11;
  const std::size_t from = DIAG_OutputLines().size();
  fresh->Dump("> ", "");
  EXPECT_EQ(DiagFrom(from), std::vector<std::string>{"> N:Chip UID:7 IDX:2 TN:Chip TID:3 RTN:Component RTID:0 NEW EV:0x11"});
  const std::size_t from2 = DIAG_OutputLines().size();
  untyped->Dump("", "");
  EXPECT_EQ(DiagFrom(from2), std::vector<std::string>{"N:Component UID:1 IDX:1 T:NULL RTN:Component RTID:0 LOCALE"});
}

TEST_F(SRTreeTest, NameAndAddressTables) {
  EXPECT_EQ(ConnectionAddress(0, 0x123456, 0), 0x01123456u);
  EXPECT_EQ(ConnectionAddress(0, 0xAB123456, 2), 0x03123456u);
  EXPECT_EQ(ConnectionAddress(1, 0xAB123456, 2), 0x00123456u);
  EXPECT_EQ(ConnectionAddress(2, 1, 1), 0xFFFFFFFFu);
  EXPECT_STREQ(ConnectionKindName(1), "DRIVER");
  EXPECT_STREQ(ConnectionKindName(5), "?");
  EXPECT_STREQ(ValueTypeName(9), "SINT64");
  EXPECT_STREQ(ValueTypeName(250), "COMPONENT");
  EXPECT_STREQ(ValueTypeName(10), "unknown");
  // Path elements: UID -2 and IDX -1 carry 2 and 0.
  Bytes buffer(16);
  PackageTreeWriterLevel l;
  PKG_InitWriterLevel(l, buffer.data(), 16);
  WritePathElement(l, 5, -2, -1);
  WritePathElement(l, 300, 70000, 0);
  buffer.resize(static_cast<std::size_t>(l.write - l.base));
  EXPECT_EQ(buffer, (Bytes{7, 2, 0, 0xFF, 0x2E, 0x01, 0xFF, 0xFF, 0xFF, 0x74, 0x11, 0x01, 0x00, 1}));
}

// Drops the lines of LOCALE components (the trees here keep them off the
// last places, so no other line changes).
std::vector<std::string> WithoutLocale(std::vector<std::string> lines) {
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find(" LOCALE") != std::string::npos; }),
              lines.end());
  return lines;
}

// Strips the mark that received components carry.
std::vector<std::string> WithoutNoNewStart(std::vector<std::string> lines) {
  for (std::string& l : lines)
    for (auto at = l.find(" NONEWSTART"); at != std::string::npos; at = l.find(" NONEWSTART")) l.erase(at, 11);
  return lines;
}

TEST_F(SRTreeTest, TwoTreesStayEqualThroughTransfers) {
  std::unique_ptr<CSRComponent> first(Make(nullptr, 1, 0, -1, kSRNoNewStart));
  std::unique_ptr<CSRComponent> second(Make(nullptr, 1, 0, -1, kSRNoNewStart));
  CSRComponent* system = Make(first.get(), 2, 0, -1);
  CSRComponent* chip = Make(system, 3, 0, 0);
  Make(chip, 5, 0, 0);
  Make(chip, 5, 1, 0);
  Make(system, 6, 9, -1, kSRLocale);  // never written
  CSRComponent* peripheral = Make(system, 6, 12, 3);
  Make(peripheral, 6, 300, 70000);

  std::vector<Bytes> packages = Store(*first, kSREventChanged);
  ASSERT_EQ(packages.size(), 1u);
  for (const Bytes& p : packages) EXPECT_EQ(Apply(*second, p), (std::pair<int, std::uint32_t>{1, 1}));
  EXPECT_EQ(WithoutNoNewStart(Dumped(*second)), WithoutNoNewStart(WithoutLocale(Dumped(*first))));
  EXPECT_EQ(CSRComponent::FindChild(system, 9, -1)->IsLocale(), true);
  EXPECT_EQ(CSRComponent::FindChild(CSRComponent::FindChild(second.get(), 0, -1), 9, -1), nullptr);

  // Nothing changed since: the next transfer is an empty list; a new
  // child sends its path as entries 9 and itself as entry 8.
  EXPECT_EQ(Store(*first, kSREventChanged), std::vector<Bytes>{Bytes{0}});
  CSRComponent* late = Make(chip, 5, 2, 0);
  packages = Store(*first, kSREventChanged);
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0], (Bytes{9, 0xFF, 24, 0, 4, 4, 0,        // the target system,
                                9, 0xFF, 16, 0, 5, 4, 1,        // the chip,
                                8, 0xFF, 8, 0, 7, 6, 1, 0,      // the new core with its empty list kept,
                                0, 0, 0}));                     // the ends of the lists
  Apply(*second, packages[0]);
  EXPECT_NE(CSRComponent::FindChild(CSRComponent::FindChild(CSRComponent::FindChild(second.get(), 0, -1), 0, 0), 2, 0),
            nullptr);

  // A deleted subtree sends one removal; applied to the second tree it
  // removes the copy there, which announces nothing back.
  (void)late;
  broadcasts_.clear();
  CSRComponent* mirror = CSRComponent::FindChild(CSRComponent::FindChild(second.get(), 0, -1), 0, 0);
  std::unique_ptr<CSRComponent>{chip};  // deleted while in the tree
  ASSERT_EQ(broadcasts_.size(), 1u);
  EXPECT_EQ(broadcasts_[0], (Bytes{17, 0xFF, 0xFF, 0xFF, 24, 0, 0, 0,  // the message,
                                   14, 0xFF, 15, 0, 4, 4, 0,            // the path to the target system,
                                   15, 0xFF, 7, 0, 5, 4, 1,             // in it the removal of the chip
                                   0, 0, 0}));
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(ApplyMessage(*second, broadcasts_[0]), 1);
  EXPECT_EQ(broadcasts_.size(), 1u);
  EXPECT_EQ(CSRComponent::FindChild(CSRComponent::FindChild(second.get(), 0, -1), 0, 0), nullptr);

  // Many changes go out in several packages when one is too small.
  for (int i = 0; i < 80; ++i) Make(peripheral, 6, 1000 + i, 0);
  packages = Store(*first, kSREventChanged, 200);
  EXPECT_GT(packages.size(), 2u);
  for (const Bytes& p : packages) {
    EXPECT_LE(p.size(), 200u);
    Apply(*second, p);
  }
  EXPECT_EQ(WithoutNoNewStart(Dumped(*CSRComponent::FindChild(second.get(), 0, -1))),
            [&] {
              return WithoutLocale(Dumped(*system));
            }());

  // A full transfer (the whole tree marked, then the two passes) gives a
  // newly connected tree everything; its bits are cleared as it goes.
  std::unique_ptr<CSRComponent> third(Make(nullptr, 1, 0, -1, kSRNoNewStart));
  first->MarkEventBits(kSREventSendAll | kSREventSecondPass);
  for (std::uint32_t mode : {kSREventSendAll, kSREventSecondPass})
    for (const Bytes& p : Store(*first, mode, 300)) EXPECT_EQ(Apply(*third, p).first, 1);
  EXPECT_EQ(WithoutNoNewStart(Dumped(*third)), WithoutNoNewStart(WithoutLocale(Dumped(*first))));
  EXPECT_EQ(system->m_nEventBits, 0u);
}

TEST_F(SRTreeTest, ReceivedEntriesAgainstTheTree) {
  std::unique_ptr<CSRComponent> root(Make(nullptr, 1, 0, -1, kSRNoNewStart));
  Make(root.get(), 3, 1, 0, kSRNoNewStart);
  // Entry 9 for (1, 0) as a Core, then an entry 8 that would create (2, 0):
  // the mismatch stops the apply.
  const Bytes mismatch = {9, 6, 7, 5, 1, 0, 8, 6, 7, 6, 1, 0, 0};
  std::size_t from = DIAG_OutputLines().size();
  EXPECT_EQ(Apply(*root, mismatch).first, 255);
  std::vector<std::string> lines = DiagFrom(from);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Component type (5) does not match");
  EXPECT_EQ(lines[1].rfind(" * +-+ N:Root", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind(" *   +-- N:Chip UID:1 IDX:0", 0), 0u) << lines[2];
  EXPECT_EQ(root->ChildCount(), 1u);

  // Unregistered types are skipped (entry 8 says so); unknown entries set
  // status 10; a LOCALE component ignores everything.
  const Bytes unknown = {8, 6, 10, 13, 1, 0, 9, 6, 10, 14, 1, 0, 99, 2, 0};
  from = DIAG_OutputLines().size();
  EXPECT_EQ(Apply(*root, unknown), (std::pair<int, std::uint32_t>{1, 10}));
  EXPECT_EQ(DiagFrom(from), (std::vector<std::string>{
                                "Host:ProcessPackage_Notification: SRType not registred, ID 8 -> incompatible file set, unexpected behavior",
                                "Host:ProcessPackage_Notification: unknown command 0x63"}));
  EXPECT_EQ(root->ChildCount(), 1u);
  CSRComponent locale(0);
  EXPECT_EQ(Apply(locale, {8, 6, 5, 5, 1, 0, 0}).first, 1);
  EXPECT_EQ(locale.ChildCount(), 0u);

  // A created child is not new, and its creation is told to the parent's
  // receivers.
  struct Watch : CObserverEventReceiver_SRComponentNotificationBase {
    std::vector<CSRComponent*> seen;
    int Notify(CSRComponent*, std::uint32_t, void* data) override {
      seen.push_back(static_cast<CSRComponent*>(data));
      return 7;
    }
  } watch;
  watch.SetObserver(&root->GetObserverTable()->lists[static_cast<int>(SREvent::NewSubcomponent)]);
  EXPECT_EQ(Apply(*root, {8, 6, 7, 6, 1, 0, 0}), (std::pair<int, std::uint32_t>{1, 7}));
  CSRComponent* created = CSRComponent::FindChild(root.get(), 2, 0);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(watch.seen, std::vector<CSRComponent*>{created});
  EXPECT_FALSE(created->m_bNew);
  EXPECT_EQ(created->m_nEventBits, 0u);
  EXPECT_EQ(created->GetTypeId(), 5);
}

// A component whose data entry is a block of bytes.
struct Blob : CSRComponent {
  Bytes data;
  Blob(const SRComponentParams& p, std::size_t n) : CSRComponent(p), data(n, 0x5A) {}
  int StoreToPackage(std::uint32_t, SRStoreContext& s) override {
    PackageTreeWriterLevel& l = PKG_WriterLevel(*s.writer);
    PKG_BeginEntry(l, kSREntryValueData, 240);
    PKG_WriteBytes(l, data.data(), static_cast<std::uint32_t>(data.size()), false);
    return 1;
  }
};

TEST_F(SRTreeTest, AnEntryThatDoesNotFitGoesIntoTheNextPackage) {
  std::unique_ptr<CSRComponent> root(Make(nullptr, 1, 0, -1, kSRNoNewStart));
  Blob* blob = std::make_unique<Blob>(SRComponentParams{nullptr, 6, 1, -1, root.get(), 0}, 100).release();
  // 80 bytes: the component is announced, its data does not fit and stays marked.
  {
    Bytes buffer(80);
    CPackageTreeWriter w;
    PKG_InitWriter(w, buffer.data(), 80);
    SRStoreContext s{&w, false};
    EXPECT_EQ(StoreTree(*root, kSREventChanged, s), 1);
    EXPECT_TRUE(s.full);
    PKG_LeaveAllSubLists(w);
    buffer.resize(w.levels[0].used);
    EXPECT_EQ(buffer, (Bytes{8, 6, 8, 5, 0, 0, 0}));
  }
  EXPECT_EQ(blob->m_nEventBits & kSREventChanged, kSREventChanged);
  EXPECT_FALSE(blob->m_bNew);
  // A package with room takes the data as an update.
  const std::vector<Bytes> next = Store(*root, kSREventChanged, 200);
  ASSERT_EQ(next.size(), 1u);
  ASSERT_EQ(next[0].size(), 109u);
  EXPECT_EQ(Bytes(next[0].begin(), next[0].begin() + 7), (Bytes{9, 108, 8, 5, 0, 21, 102}));
  EXPECT_EQ(blob->m_nEventBits, 0u);
}

}  // namespace
