// The shared-resource client against the loopback box emulator: the
// connections' queues and packages, the start-up handshake, broadcasts
// relayed to and from another participant, the diagnostic commands, peers
// leaving and the leave at shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurunint.h"
#include "sr/srclient.h"
#include "sr/srconn.h"
#include "sr/srdiag.h"
#include "sr/srhost.h"
#include "sr/srlink.h"
#include "sr/srtypes.h"
#include "sr/srvalue.h"
#include "tests/support/box_fixture.h"
#include "tests/support/sr_box_peer.h"
#include "tests/support/sr_peer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Peer = SharedResourceBoxPeer;

std::vector<std::string> DiagFrom(std::size_t from) {
  const auto& lines = DIAG_OutputLines();
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end());
}
bool Has(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// A finished package tree of one entry with a payload of n bytes.
Bytes OneEntryTree(std::uint32_t type, std::uint32_t n) {
  Bytes out;
  Peer::PutEntry(out, type, Bytes(n, 0x5A));
  out.push_back(0);
  return out;
}

void Queue(CSharedResourceClientConnectionHost& c, const Bytes& tree) {
  std::uint8_t* block = c.GetSendBuffer(static_cast<std::uint32_t>(tree.size()));
  ASSERT_NE(block, nullptr);
  std::copy(tree.begin(), tree.end(), block);
  c.SetLastMessageSize(static_cast<std::uint32_t>(tree.size()));
}

class SRConnectionTest : public CoreTest {};

TEST_F(SRConnectionTest, TheRingGrowsAndHandsOutMessages) {
  CSharedResourceClientConnectionHost_EmuVOJ c(nullptr);
  // Slots: 2 on the first message, 5 on the third, 9 on the sixth.
  const std::size_t capacity[] = {2, 2, 5, 5, 5, 9, 9};
  for (std::size_t i = 0; i < std::size(capacity); ++i) {
    Queue(c, OneEntryTree(40 + static_cast<std::uint32_t>(i), 3));
    EXPECT_EQ(c.m_ring.Capacity(), capacity[i]) << i;
  }
  // Two of them into a list, in their order: their entries join the list.
  Bytes buffer(256);
  CPackageTreeWriter w;
  PKG_InitWriter(w, buffer.data(), 256);
  std::uint32_t count = 2;
  EXPECT_EQ(c.GetBroadcastMessages(w, count), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(c.m_ring.Count(), 5u);
  PKG_LeaveAllSubLists(w);
  buffer.resize(w.levels[0].used);
  Bytes expected = OneEntryTree(40, 3);
  expected.pop_back();
  const Bytes second = OneEntryTree(41, 3);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(buffer, expected);
  // A list too small for the next message takes none and owes both.
  Bytes small(6);
  PKG_InitWriter(w, small.data(), 6);
  count = 2;
  EXPECT_EQ(c.GetBroadcastMessages(w, count), 1);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(c.m_ring.Count(), 5u);

  // A package stored on the connection is queued as the same tree.
  Bytes source(64);
  PKG_InitWriter(w, source.data(), 64);
  PKG_BeginSubList(w, 10, kPackageOpenLength);
  WriteConnectionRecord({0, 2, 0x123456, 0x03123456, 0}, PKG_WriterLevel(w));
  EXPECT_EQ(c.StorePackage(w), 1);
  source.resize(w.levels[0].used);
  const auto& last = c.m_ring.Back();
  EXPECT_EQ(Bytes(last.data.begin(), last.data.begin() + last.size), source);

  // A delegation neither queues nor hands out.
  CSharedResourceClientConnectionDelegation d(nullptr, &c);
  count = 3;
  EXPECT_EQ(d.GetBroadcastMessages(w, count), 255);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(d.StorePackage(w), 255);
  EXPECT_EQ(d.GetSendBuffer(10), nullptr);
}

// A direct connection that keeps what is queued.
class Keep : public CSharedResourceClientConnectionHost {
 public:
  using CSharedResourceClientConnectionHost::CSharedResourceClientConnectionHost;
  int Flush() override { return 1; }
  PackageTreeWriterLevel& OpenPackage(PackageTransaction& t) override { return PKG_WriterLevel(t.writer); }
  int Transact(PackageTransaction&, int) override { return 1; }
};

// A request: one entry of the type with a count (when given) and a nested
// list holding the record.
Bytes Request(std::uint32_t type, std::optional<std::uint32_t> count, const SRConnectionRecord& r) {
  Bytes list;
  Peer::PutRecord(list, {r.kind, r.index, r.id, r.flags, r.instance});
  list.push_back(0);
  Bytes payload;
  if (count) Peer::PutU32(payload, *count);
  payload.insert(payload.end(), list.begin(), list.end());
  Bytes out;
  Peer::PutEntry(out, type, payload);
  out.push_back(0);
  return out;
}

// Serves a request; the reply tree.
Bytes Serve(CSharedResourceClient& server, const Bytes& request, int expected) {
  PackageTransaction t;
  PKG_Reset(t);
  Bytes reply(EMU_CBMAXDATASIZE);
  PKG_InitReader(t.reader, request.data(), static_cast<std::uint32_t>(request.size()));
  PKG_InitWriter(t.writer, reply.data(), static_cast<std::uint32_t>(reply.size()));
  EXPECT_EQ(server.ProcessPackage(t), expected);
  PKG_LeaveAllSubLists(t.writer);
  reply.resize(t.writer.levels[0].used);
  return reply;
}

TEST_F(SRConnectionTest, AServedPeerGetsTheWholeTreeByPolling) {
  SR_InitTypeRegistry();
  auto tree = [] {
    return std::make_unique<CSRComponent>(SRComponentParams{nullptr, 1, 0, -1, nullptr, kSRNoNew});
  };
  auto rootS = tree();
  auto* system = std::make_unique<CSRComponent>(SRComponentParams{nullptr, 2, 0, -1, rootS.get(), 0}).release();
  std::vector<CSRComponent*> chips;
  for (int c = 0; c < 2; ++c) {
    chips.push_back(std::make_unique<CSRComponent>(SRComponentParams{nullptr, 3, 0, c, system, 0}).release());
    for (int v = 0; v < 60; ++v)
      std::make_unique<CSRUInt32Value>(chips.back(), v, -1).release()->SetValue(static_cast<std::uint32_t>(v * 7));
  }
  std::make_unique<CSRComponentLink>(chips[0], 500, -1).release()->SetTarget(CSRComponent::FindChild(chips[1], 3, -1));
  // The values agreed on so far: a full transfer sends these.
  auto rootY = tree();
  {
    CSharedResourceClientHost server(kSRKindDriver, 0);
    server.m_pRoot = rootS.get();
    server.TransferPending();
    const SRConnectionRecord requester{0, 2, 0x123456, 0x03123456, 0};
    {
      auto direct = std::make_unique<Keep>(&server);
      direct->m_record = requester;
      server.m_connections.emplace(static_cast<std::int32_t>(requester.id), std::move(direct));
    }
    // The own record; an unknown request.
    const Bytes own = Serve(server, {4, 2, 0}, 1);
    EXPECT_EQ(own[0], 1);
    // Request 10 queues the tree on the requester's connection.
    EXPECT_TRUE(Serve(server, Request(10, std::nullopt, requester), 1).size() <= 1u);
    auto* direct = static_cast<Keep*>(server.FindConnection(static_cast<std::int32_t>(requester.id)));
    const std::size_t queued = direct->m_ring.Count();
    ASSERT_GT(queued, 2u);
    // A poll for two messages, then for the rest.
    CSharedResourceClientHost requesterClient(0, 2);
    requesterClient.m_pRoot = rootY.get();
    for (std::uint32_t count : {2u, 0u}) {
      const Bytes reply = Serve(server, Request(11, count, requester), 1);
      CPackageTreeReader r;
      PKG_InitReader(r, reply.data(), static_cast<std::uint32_t>(reply.size()));
      ASSERT_EQ(PKG_ReaderLevel(r).entryType, kSRMsgPollReply);
      ASSERT_EQ(PKG_EnterSubListIf(r, kSRMsgPollReply), 1);
      EXPECT_EQ(requesterClient.ProcessEntryList(r), 1);
      PKG_ReaderLeaveSubList(r, 0);
      const std::uint32_t left = PKG_ReadU32(PKG_ReaderLevel(r));
      EXPECT_EQ(left, 0u);
      if (count == 2) {
        EXPECT_EQ(direct->m_ring.Count(), queued - 2);
      }
    }
    EXPECT_TRUE(direct->m_ring.Empty());
    // Nothing left: a poll for one message transfers none.
    Serve(server, Request(11, 1u, requester), 255);
    // A poll from a participant not known here.
    Serve(server, Request(11, 0u, {0, 5, 0x123456, 0x06123456, 0}), 255);
    requesterClient.m_pRoot = nullptr;
    server.m_pRoot = nullptr;
  }
  EXPECT_EQ(sr_peer::Dumped(*rootY), sr_peer::Dumped(*rootS));
  auto* link = dynamic_cast<CSRComponentLink*>(
      CSRComponent::FindChild(CSRComponent::FindChild(CSRComponent::FindChild(rootY.get(), 0, -1), 0, 0), 500, -1));
  ASSERT_NE(link, nullptr);
  ASSERT_NE(link->Target(), nullptr);
  EXPECT_EQ(link->Target()->m_nUID, 3);
  rootY.reset();
  rootS.reset();
  SR_FreeTypeRegistry();
}

TEST_F(SRConnectionTest, ALeavingPeerTakesItsDelegationsUnlessAnotherCanCarryThem) {
  struct Conn {
    std::int32_t id;
    std::uint32_t kind, instance, flags;
    std::int32_t target;  // 0: direct
  };
  struct Case {
    const char* what;
    std::vector<Conn> connections;
    std::int32_t leaving;
    std::map<std::int32_t, std::int32_t> after;  // id -> target id (0 direct)
  };
  const Case cases[] = {
      {"carried by others",
       {{10, 1, 5, 0, 0}, {11, 0, 5, 0, 10}, {12, 0, 5, 1, 10}, {20, 0, 6, 0, 0}, {21, 1, 5, 0, 0}},
       10,
       {{11, 21}, {12, 21}, {20, 0}, {21, 0}}},
      {"a host kind carries no flag-0 delegation; the same instance carries flag 1",
       {{10, 1, 5, 0, 0}, {11, 0, 5, 0, 10}, {12, 0, 6, 1, 10}, {20, 0, 5, 0, 0}},
       10,
       {{12, 20}, {20, 0}}},
      {"no carrier", {{10, 1, 5, 0, 0}, {11, 0, 5, 0, 10}, {12, 0, 5, 2, 10}}, 10, {}},
      {"through a delegation's own target", {{10, 1, 5, 0, 0}, {11, 0, 5, 0, 10}, {40, 0, 7, 0, 0}, {30, 1, 5, 0, 40}},
       10, {{11, 40}, {30, 40}, {40, 0}}},
      {"an unknown peer", {{10, 1, 5, 0, 0}}, 99, {{10, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSharedResourceClientHost client(0, 0);
    for (const Conn& k : c.connections) {
      std::unique_ptr<CSharedResourceClientConnection> made;
      if (k.target)
        made = std::make_unique<CSharedResourceClientConnectionDelegation>(&client, client.FindConnection(k.target));
      else
        made = std::make_unique<Keep>(&client);
      made->m_record = {k.kind, 0, k.instance, static_cast<std::uint32_t>(k.id), k.flags};
      client.m_connections.emplace(k.id, std::move(made));
    }
    client.RemovePeer(c.leaving);
    std::map<std::int32_t, std::int32_t> after;
    for (const auto& [id, conn] : client.m_connections)
      after[id] = conn->m_pTarget ? static_cast<std::int32_t>(conn->m_pTarget->m_record.id) : 0;
    EXPECT_EQ(after, c.after);
  }
}

// The events of kind 6 (values sent to the peers) seen by the receiver.
std::vector<SRDiagValue> g_sentValues;
int SeeValue(CSRComponent*, std::uint32_t, void* data) {
  g_sentValues.push_back(*static_cast<const SRDiagValue*>(data));
  return 1;
}
void WatchSentValues(CSRComponent& c) {
  SRNotificationList& list = c.GetObserverTable()->lists[static_cast<std::size_t>(SREvent::Event6)];
  ASSERT_EQ(list.AdoptReceiver(std::make_unique<CObserverEventReceiver_CFunc_SRComponentNotification>(&SeeValue)), 1);
}

// A root with the TargetSystem and one chip.
std::unique_ptr<CSRComponent> ChipTree() {
  auto root = std::make_unique<CSRComponent>(SRComponentParams{nullptr, 1, 0, -1, nullptr, kSRNoNew});
  auto* system = std::make_unique<CSRComponent>(SRComponentParams{nullptr, 2, 0, -1, root.get(), kSRNoNew}).release();
  std::make_unique<CSRComponent>(SRComponentParams{nullptr, 3, 0, 0, system, kSRNoNew}).release();
  return root;
}
CSRComponent* Chip(CSRComponent& root) { return CSRComponent::FindChild(CSRComponent::FindChild(&root, 0, -1), 0, 0); }

TEST_F(SRConnectionTest, AValueSentToThePeersReachesTheComponentOnTheirSide) {
  SR_InitTypeRegistry();
  constexpr std::uint32_t kSender = 0x02123456, kReceiver = 0x03123456;
  auto senderTree = ChipTree();
  auto receiverTree = ChipTree();
  {
    CSharedResourceClientHost sender(0, 1);
    sender.m_own.id = kSender;
    sender.m_pRoot = senderTree.get();
    auto peer = std::make_unique<Keep>(&sender);
    peer->m_record = {0, 2, 0x123456, kReceiver, 0};
    Keep* queue = peer.get();
    sender.m_connections.emplace(static_cast<std::int32_t>(kReceiver), std::move(peer));
    CSharedResourceClientHost receiver(0, 2);
    receiver.m_own.id = kReceiver;
    receiver.m_pRoot = receiverTree.get();
    // Applies what the sender queued for the receiver, in order.
    const auto deliver = [&] {
      while (!queue->m_ring.Empty()) {
        const auto& m = queue->m_ring.Front();
        const Bytes message(m.data.begin(), m.data.begin() + m.size);
        CPackageTreeReader r;
        PKG_InitReader(r, message.data(), static_cast<std::uint32_t>(message.size()));
        EXPECT_EQ(receiver.ProcessEntryList(r), 1);
        queue->m_ring.PopFront();
      }
    };
    WatchSentValues(*Chip(*receiverTree));

    struct Case {
      SRDiagValue value;
      int result;
    };
    const Case cases[] = {
        {{7, kSRVariantUInt16, 0xBEEF}, 1},
        {{300, kSRVariantSInt64, 0xFFFFFFFFFFFFFFFEull}, 1},
        {{1, kSRVariantBool, 1}, 1},
        {{2, kSRVariantNone, 0}, 1},
        {{3, kSRVariantComponent, 0}, 0},  // cannot travel: nothing sent
        {{4, 77, 0}, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.value.number);
      g_sentValues.clear();
      EXPECT_EQ(sender.SendValueToPeers(*Chip(*senderTree), c.value, false), c.result);
      EXPECT_EQ(queue->m_ring.Count(), c.result == 1 ? 1u : 0u);
      deliver();
      if (c.result != 1) {
        EXPECT_TRUE(g_sentValues.empty());
        continue;
      }
      ASSERT_EQ(g_sentValues.size(), 1u);
      EXPECT_EQ(g_sentValues[0].number, c.value.number);
      EXPECT_EQ(g_sentValues[0].type, c.value.type);
      EXPECT_EQ(g_sentValues[0].value, c.value.value);
    }

    // A component the peers do not know yet: with the transfer first, its
    // announcement goes before the value, so that the value finds it.
    auto* fresh = std::make_unique<CSRUInt8Value>(Chip(*senderTree), 60, -1).release();
    fresh->SetValue(5);
    g_sentValues.clear();
    EXPECT_EQ(sender.SendValueToPeers(*fresh, {9, kSRVariantUInt32, 0x12345678}, true), 1);
    EXPECT_EQ(queue->m_ring.Count(), 2u);
    CSRComponent* known = nullptr;
    {
      const auto& m = queue->m_ring.Front();
      const Bytes message(m.data.begin(), m.data.begin() + m.size);
      CPackageTreeReader r;
      PKG_InitReader(r, message.data(), static_cast<std::uint32_t>(message.size()));
      EXPECT_EQ(receiver.ProcessEntryList(r), 1);
      queue->m_ring.PopFront();
      known = CSRComponent::FindChild(Chip(*receiverTree), 60, -1);
      ASSERT_NE(known, nullptr);
      WatchSentValues(*known);
    }
    deliver();
    EXPECT_EQ(static_cast<CSRUInt8Value*>(known)->Value(), 5);
    ASSERT_EQ(g_sentValues.size(), 1u);
    EXPECT_EQ(g_sentValues[0].value, 0x12345678u);
    receiver.m_pRoot = nullptr;
    sender.m_pRoot = nullptr;
  }
  receiverTree.reset();
  senderTree.reset();
  SR_FreeTypeRegistry();
}

TEST_F(SRConnectionTest, RequestsInOneListAreServedInOrderUntilOneFails) {
  CSharedResourceClientHost server(kSRKindDriver, 0);
  server.m_own = {kSRKindDriver, 0, 0x123456, 0x123456, 0};
  const SRConnectionRecord requester{0, 2, 0x123456, 0x03123456, 0};
  // The own record, then the records exchange.
  Bytes list;
  Peer::PutEntry(list, kSRMsgOwnRecord, {});
  const Bytes records = Request(kSRMsgRecords, std::nullopt, requester);
  list.insert(list.end(), records.begin(), records.end());
  // A poll from a participant unknown here stops the list: the own record
  // asked after it is not written.
  Bytes failing = Request(kSRMsgPoll, 0u, {0, 6, 0x123456, 0x07123456, 0});
  failing.pop_back();
  Peer::PutEntry(failing, kSRMsgOwnRecord, {});
  failing.push_back(0);

  struct Case {
    const char* what;
    Bytes request;
    int result;
    std::vector<std::uint32_t> replies;  // the entry types of the reply
  };
  const Case cases[] = {
      {"served in order", list, 1, {kSRMsgRecord, kSRMsgRecords}},
      {"stops at the first failure", failing, 255, {}},
      {"an empty list", Bytes{0}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageTransaction t;
    PKG_Reset(t);
    Bytes reply(1024);
    PKG_InitReader(t.reader, c.request.data(), static_cast<std::uint32_t>(c.request.size()));
    PKG_InitWriter(t.writer, reply.data(), static_cast<std::uint32_t>(reply.size()));
    EXPECT_EQ(server.ProcessEntryListViaRequests(t), c.result);
    PKG_LeaveAllSubLists(t.writer);
    reply.resize(t.writer.levels[0].used);
    CPackageTreeReader r;
    PKG_InitReader(r, reply.data(), static_cast<std::uint32_t>(reply.size()));
    std::vector<std::uint32_t> types;
    for (int more = PKG_ReaderLevel(r).entryType != 0; more; more = PKG_NextEntry(PKG_ReaderLevel(r)))
      types.push_back(PKG_ReaderLevel(r).entryType);
    EXPECT_EQ(types, c.replies);
  }
  // The records exchange made the requester known.
  EXPECT_NE(server.FindConnection(static_cast<std::int32_t>(requester.id)), nullptr);

  // A request not served here: the list goes on, and the message that
  // carried it reports that it was not served.
  auto message = std::make_unique<EmuMessage>();
  message->SetStatus(1);
  Bytes unknown;
  Peer::PutEntry(unknown, 99, {1, 2});
  Peer::PutEntry(unknown, kSRMsgOwnRecord, {});
  unknown.push_back(0);
  PackageTransaction t;
  PKG_Reset(t);
  t.message = message.get();
  Bytes reply(256);
  PKG_InitReader(t.reader, unknown.data(), static_cast<std::uint32_t>(unknown.size()));
  PKG_InitWriter(t.writer, reply.data(), static_cast<std::uint32_t>(reply.size()));
  EXPECT_EQ(server.ProcessEntryListViaRequests(t), 1);
  EXPECT_EQ(message->Status(), 10);
  PKG_LeaveAllSubLists(t.writer);
  EXPECT_EQ(reply[0], kSRMsgRecord);
}

TEST_F(SRConnectionTest, TheValueTestStepsAValueOfAnyKindThatAPeerMade) {
  SR_InitTypeRegistry();
  struct Case {
    const char* what;
    std::function<CSRComponent*(CSRComponent*)> make;  // under the core, UID 124
    std::function<std::int64_t(CSRComponent*)> read;
    std::int64_t after;
    int status;
  };
  const auto value = [](auto* v, auto start) {
    v->SetValue(start);
    return v;
  };
  const Case cases[] = {
      {"unsigned 8-bit", [&](CSRComponent* p) { return value(std::make_unique<CSRUInt8Value>(p, 124, -1).release(), std::uint8_t{41}); },
       [](CSRComponent* c) -> std::int64_t { return static_cast<CSRUInt8Value*>(c)->Value(); }, 42, 1},
      {"packed unsigned 32-bit", [&](CSRComponent* p) { return value(std::make_unique<CSRUInt32PackedValue>(p, 124, -1).release(), 0xFFFFFFFFu); },
       [](CSRComponent* c) -> std::int64_t { return static_cast<CSRUInt32PackedValue*>(c)->Value(); }, 0, 1},
      {"signed 16-bit", [&](CSRComponent* p) { return value(std::make_unique<CSRSInt16Value>(p, 124, -1).release(), std::int16_t{-3}); },
       [](CSRComponent* c) -> std::int64_t { return static_cast<CSRSInt16Value*>(c)->Value(); }, -2, 1},
      {"bool", [&](CSRComponent* p) { return value(std::make_unique<CSRBoolValue>(p, 124, -1).release(), true); },
       [](CSRComponent* c) -> std::int64_t { return static_cast<CSRBoolValue*>(c)->Value(); }, 0, 1},
      {"no value", [](CSRComponent* p) { return std::make_unique<CSRComponent>(SRComponentParams{nullptr, 3, 124, -1, p, 0}).release(); },
       nullptr, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = ChipTree();
    CSRComponent* core = Chip(*root);
    for (std::int32_t type : {4, 5})
      core = std::make_unique<CSRComponent>(SRComponentParams{nullptr, type, 0, 0, core, kSRNoNew}).release();
    CSRComponent* v = c.make(core);  // owned by the core
    CSharedResourceClientHost client(0, 0);
    client.m_pRoot = root.get();
    EXPECT_EQ(SR_DiagCommand(client, kSRDiagBase, 0x1F03), c.status);
    EXPECT_EQ(CSRComponent::FindChild(core, 124, -1), v);
    if (c.read) {
      EXPECT_EQ(c.read(v), c.after);
    }
    client.m_pRoot = nullptr;
  }
  SR_FreeTypeRegistry();
}

class SRClientBoxTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    EMU_AllocateAuxQueue(6);
  }
  void TearDown() override {
    SR_Shutdown();
    BoxEmulatorTest::TearDown();
  }
  // The box's packages of message 69 as it decoded them.
  std::vector<PackageTreePeer::Request> Requests() {
    auto lock = box_.Lock();
    return box_.packageTrees.requests;
  }
};

TEST_F(SRClientBoxTest, FlushPacksTheQueueIntoPackages) {
  if (HasFatalFailure()) return;
  {
    auto lock = box_.Lock();
    box_.packageTrees.on = true;
  }
  CSharedResourceClientConnectionHost_EmuVOJ c(nullptr);
  EXPECT_EQ(c.Flush(), 1);
  EXPECT_TRUE(Requests().empty());
  // Three messages travel in one package: its entry 5 holds their entries.
  for (std::uint32_t n : {20, 30, 40}) Queue(c, OneEntryTree(n, n - 2));
  EXPECT_EQ(c.Flush(), 1);
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_TRUE(requests[0].root && requests[0].root->size() == 1u);
  EXPECT_EQ((*requests[0].root)[0].type, 5u);
  const Bytes& five = (*requests[0].root)[0].payload;
  const auto inner = DecodePackageList(five.data(), five.size());
  ASSERT_TRUE(inner && inner->size() == 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*inner)[i].type, 20u + 10 * i);
    EXPECT_EQ((*inner)[i].length, 20u + 10 * i);
  }

  // The limit of one message with its package overhead: 15326 bytes fit,
  // 15327 are set aside with a line and the message behind still goes.
  EMU_SetPayloadLimit(16400);
  const std::size_t from = DIAG_OutputLines().size();
  for (std::uint32_t size : {15326u, 15327u, 50u}) {
    Bytes tree;
    for (std::uint32_t n = size - 8; tree.size() != size && n < size; ++n) tree = OneEntryTree(70, n);
    ASSERT_EQ(tree.size(), size);
    Queue(c, tree);
  }
  EXPECT_EQ(c.Flush(), 1);
  EXPECT_TRUE(c.m_ring.Empty());
  EXPECT_EQ(DiagFrom(from), std::vector<std::string>{"Message Size 15361 > EMU_CBMAXDATASIZE 15360, can process!"});
  requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_TRUE(requests[1].root && requests[1].root->size() == 1u);
  const Bytes& p = (*requests[1].root)[0].payload;
  const auto in5 = DecodePackageList(p.data(), p.size());
  ASSERT_TRUE(in5 && in5->size() == 2u);
  EXPECT_EQ((*in5)[0].length, 15325u);
  EXPECT_EQ((*in5)[1].length, 49u);
}

// The box's own tree: the TargetSystem with two chips, each with a thread
// compound holding a core.
Bytes Node(std::int32_t type, std::int32_t uid, std::int32_t idx, const std::vector<Bytes>& children) {
  Bytes p;
  Peer::PutVar(p, static_cast<std::uint32_t>(type + 2));
  Peer::PutVar(p, static_cast<std::uint32_t>(uid + 4));
  Peer::PutVar(p, static_cast<std::uint32_t>(idx + 1));
  for (const Bytes& c : children) p.insert(p.end(), c.begin(), c.end());
  p.push_back(0);
  Bytes out;
  Peer::PutEntry(out, 8, p);
  return out;
}

Bytes BoxTree() {
  auto chip = [](std::int32_t idx) { return Node(3, 0, idx, {Node(4, 0, 0, {Node(5, 0, 0, {})})}); };
  Bytes t = Node(2, 0, -1, {chip(0), chip(1)});
  t.push_back(0);
  return t;
}

constexpr std::uint32_t kBoxId = 0x123456;
constexpr std::uint32_t kPeerB = 0x02123456;

TEST_F(SRClientBoxTest, JoinsRelaysAndLeaves) {
  if (HasFatalFailure()) return;
  {
    auto lock = box_.Lock();
    box_.sharedResources.on = true;
    box_.sharedResources.tree = BoxTree();
    box_.sharedResources.participants[kPeerB] = {0, 1, kPeerB, 0, 0x123456};
  }
  ASSERT_EQ(SR_Startup(0, 3), 1) << ::testing::PrintToString(box_.sharedResources.requests);
  CSharedResourceClientHost* host = SR_GetClientHost();
  ASSERT_NE(host, nullptr);
  const std::uint32_t self = 0x03123456;
  EXPECT_EQ(host->m_own.id, self);
  // The box and the other participant are known; the box knows this one,
  // and B has the announcement waiting.
  ASSERT_NE(host->FindConnection(kBoxId), nullptr);
  ASSERT_NE(host->FindConnection(kPeerB), nullptr);
  EXPECT_EQ(host->FindConnection(kPeerB)->m_pTarget, host->m_pHostConnection);
  {
    auto lock = box_.Lock();
    EXPECT_TRUE(box_.sharedResources.participants.count(self));
    ASSERT_EQ(box_.sharedResources.queues[kPeerB].size(), 1u);
    const Bytes& env = box_.sharedResources.queues[kPeerB][0];
    // Sender, the one recipient, 0.
    EXPECT_EQ(Bytes(env.begin() + 2, env.begin() + 14),
              (Bytes{0x56, 0x34, 0x12, 0x03, 0x56, 0x34, 0x12, 0x02, 0, 0, 0, 0}));
  }
  // The box's tree arrived in answer to the request for everything.
  CSRComponent* system = CSRComponent::FindChild(SR_GetRoot(), 0, -1);
  ASSERT_NE(system, nullptr);
  CSRComponent* p = CSRComponent::FindChild(CSRComponent::FindChild(CSRComponent::FindChild(system, 0, 0), 0, 0), 0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetTypeId(), 5);

  // The listing.
  std::size_t from = DIAG_OutputLines().size();
  DIAG_CallHandlers(1, 0, 0, 0);
  EXPECT_EQ(DiagFrom(from), (std::vector<std::string>{"General Diag Commands - SharedResourceClient",
                                                       "0x1f00 Enumerate Component Tree", "0x1f01 Test Broad Cast",
                                                       "0x1f02 Test SRLink", "0x1f03 Test Simple Value"}));
  from = DIAG_OutputLines().size();
  DIAG_CallHandlers(0x1F05, 0, 0, 0);
  DIAG_CallHandlers(0x1F10, 0, 0, 0);
  EXPECT_EQ(DiagFrom(from), std::vector<std::string>{"0x1f10 VUKO_Test"});

  // The value test: created with -10 and sent to the box and B.
  DIAG_CallHandlers(0x1F03, 0, 0, 0);
  auto* v = dynamic_cast<CSRSInt64Value*>(CSRComponent::FindChild(p, 124, -1));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Value(), -10);
  EXPECT_EQ(v->Transferred(), -10);
  {
    auto lock = box_.Lock();
    EXPECT_FALSE(box_.sharedResources.delivered.empty());
    EXPECT_EQ(box_.sharedResources.queues[kPeerB].size(), 2u);
  }
  // B increments it: its envelope comes with the next poll and the watcher
  // prints the change.
  Bytes change;
  Bytes minus9;
  for (int i = 0; i < 8; ++i) minus9.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(-9) >> (8 * i)));
  {
    Bytes value;
    Peer::PutEntry(value, 21, minus9);
    value.push_back(0);
    auto step = [](std::int32_t type, std::int32_t uid, std::int32_t idx, const Bytes& inner) {
      Bytes p2;
      Peer::PutVar(p2, static_cast<std::uint32_t>(type + 2));
      Peer::PutVar(p2, static_cast<std::uint32_t>(uid + 4));
      Peer::PutVar(p2, static_cast<std::uint32_t>(idx + 1));
      p2.insert(p2.end(), inner.begin(), inner.end());
      Bytes out;
      Peer::PutEntry(out, 9, p2);
      out.push_back(0);
      return out;
    };
    Bytes path = step(18, 124, -1, value);
    path = step(5, 0, 0, path);
    path = step(4, 0, 0, path);
    path = step(3, 0, 0, path);
    path = step(2, 0, -1, path);
    Peer::PutEntry(change, 17, path);
    change.push_back(0);
  }
  {
    auto lock = box_.Lock();
    box_.sharedResources.queues[self].push_back(Peer::Envelope(kPeerB, {self}, change));
  }
  from = DIAG_OutputLines().size();
  EXPECT_EQ(SR_Poll(), 1);
  EXPECT_EQ(v->Value(), -9);
  EXPECT_EQ(v->Transferred(), -9);
  const auto seen = DiagFrom(from);
  EXPECT_TRUE(Has(seen, "Receive Event <ON_DATA_UPDATED> from : ")) << ::testing::PrintToString(seen);
  EXPECT_TRUE(Has(seen, "  New Value -9(0xfffffffffffffff7)"));
  EXPECT_TRUE(Has(seen, "  Old Value -10(0xfffffffffffffff6)"));
  // The tree print lists the value.
  from = DIAG_OutputLines().size();
  DIAG_CallHandlers(0x1F00, 0, 0, 0);
  const auto tree = DiagFrom(from);
  EXPECT_EQ(tree.front(), "0x1f00 Enumerate Component Tree");
  EXPECT_NE(std::find_if(tree.begin(), tree.end(),
                         [](const std::string& l) { return l.find("VALUE <-9(0xfffffffffffffff7)>") != std::string::npos; }),
            tree.end());

  // The link test succeeds once: the second link of the same name cannot join.
  DIAG_CallHandlers(0x1F02, 0, 0, 0);
  auto* link = dynamic_cast<CSRComponentLink*>(CSRComponent::FindChild(p, 123, -1));
  ASSERT_NE(link, nullptr);
  CSRComponent* target =
      CSRComponent::FindChild(CSRComponent::FindChild(CSRComponent::FindChild(system, 0, 1), 0, 0), 0, 0);
  EXPECT_EQ(link->Target(), target);
  const std::size_t children = p->ChildCount();
  DIAG_CallHandlers(0x1F02, 0, 0, 0);
  EXPECT_EQ(p->ChildCount(), children);
  EXPECT_EQ(CSRComponent::FindChild(p, 123, -1), link);

  // B leaves: its connection goes.
  Bytes leave;
  Bytes id;
  Peer::PutU32(id, kPeerB);
  Peer::PutEntry(leave, 7, id);
  leave.push_back(0);
  {
    auto lock = box_.Lock();
    box_.sharedResources.queues[self].push_back(Peer::Envelope(kPeerB, {self}, leave));
  }
  EXPECT_EQ(SR_Poll(), 1);
  EXPECT_EQ(host->FindConnection(kPeerB), nullptr);
  EXPECT_NE(host->FindConnection(kBoxId), nullptr);
  // A change made afterwards reaches the box's own client only.
  std::size_t toB = 0, atBox = 0;
  {
    auto lock = box_.Lock();
    toB = box_.sharedResources.queues[kPeerB].size();
    atBox = box_.sharedResources.delivered.size();
  }
  v->SetValue(77);
  EXPECT_EQ(host->TransferPendingAndFlush(15), 1);
  {
    auto lock = box_.Lock();
    EXPECT_EQ(box_.sharedResources.queues[kPeerB].size(), toB);
    EXPECT_EQ(box_.sharedResources.delivered.size(), atBox + 1);
  }

  // An envelope listing only unknown participants is dropped; one that
  // reaches this client through a status block's packages is applied.
  {
    auto lock = box_.Lock();
    box_.sharedResources.delivered.clear();
  }
  const Bytes lost = Peer::Envelope(kBoxId, {0x7777}, change);
  CPackageTreeReader r;
  PKG_InitReader(r, lost.data(), static_cast<std::uint32_t>(lost.size()));
  v->SetValue(5);
  v->m_nEventBits = 0;
  EXPECT_EQ(SR_ProcessPackages(r), 1);
  EXPECT_EQ(v->Value(), 5);
  // Tagged status block: the mark, then entries of type and payload size.
  const Bytes packages = Peer::Envelope(kBoxId, {self}, change);
  Bytes block{0xF7, 21};
  Peer::PutVar(block, static_cast<std::uint32_t>(packages.size()));
  block.insert(block.end(), packages.begin(), packages.end());
  block.push_back(0);
  EMU_DecodeStatusBlock(block.data(), block.size());
  EXPECT_EQ(v->Value(), -9);

  // Shutdown announces the leave to the box.
  SR_Shutdown();
  EXPECT_EQ(SR_GetClient(), nullptr);
  EXPECT_EQ(SR_GetRoot(), nullptr);
  auto lock = box_.Lock();
  EXPECT_FALSE(box_.sharedResources.participants.count(self));
}

// A package 17 that sets the test value (below the first chip's core) to v.
Bytes TestValueChange(std::int64_t v) {
  Bytes bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
  Bytes inner;
  Peer::PutEntry(inner, 21, bytes);
  inner.push_back(0);
  const sr_peer::PathStep path[] = {{18, 124, -1}, {5, 0, 0}, {4, 0, 0}, {3, 0, 0}, {2, 0, -1}};
  for (const sr_peer::PathStep& step : path) {
    Bytes p;
    for (std::int32_t n : {step.type + 2, step.uid + 4, step.idx + 1}) Peer::PutVar(p, static_cast<std::uint32_t>(n));
    p.insert(p.end(), inner.begin(), inner.end());
    inner.clear();
    Peer::PutEntry(inner, 9, p);
    inner.push_back(0);
  }
  Bytes out;
  Peer::PutEntry(out, 17, inner);
  out.push_back(0);
  return out;
}

// The box hands this client its messages in the status block of a status
// poll, whether the controller answers the poll with a state byte or not.
TEST_F(SRClientBoxTest, AStatusPollBringsTheMessagesWaitingForThisClient) {
  if (HasFatalFailure()) return;
  {
    auto lock = box_.Lock();
    box_.sharedResources.on = true;
    box_.sharedResources.tree = BoxTree();
  }
  ASSERT_EQ(SR_Startup(0, 3), 1);
  const std::uint32_t self = SR_GetClientHost()->m_own.id;
  DIAG_CallHandlers(0x1F03, 0, 0, 0);
  CSRComponent* core = CSRComponent::FindChild(
      CSRComponent::FindChild(CSRComponent::FindChild(CSRComponent::FindChild(SR_GetRoot(), 0, -1), 0, 0), 0, 0), 0, 0);
  ASSERT_NE(core, nullptr);
  auto* v = dynamic_cast<CSRSInt64Value*>(CSRComponent::FindChild(core, 124, -1));
  ASSERT_NE(v, nullptr);
  struct Case {
    int running;  // the controller's run state (-1: the poll answers nothing)
    std::int64_t value;
  };
  for (const Case& c : {Case{-1, 5}, Case{0, 6}}) {
    SCOPED_TRACE(c.running);
    std::size_t before = 0;
    {
      auto lock = box_.Lock();
      box_.controller.running = c.running;
      box_.sharedResources.queues[self].push_back(Peer::Envelope(kBoxId, {self}, TestValueChange(c.value)));
      before = box_.sharedResources.statusDeliveries[self];
    }
    // The status request of a poll, and the decoding of its block.
    EmuMessage* m = EMU_NewRunMessage(2, 0);
    ASSERT_EQ(EMU_ExecuteMessage(m, EMU_LengthWord(16, kEmuHeaderSize + kEmuSlotPayload), 16), 1);
    const EmuPollOutcome out =
        EMU_DecodeStatusBlock(m->Payload(), std::min<std::size_t>(m->ReplyLength(), kEmuSlotPayload));
    EXPECT_EQ(v->Value(), c.value);
    // The state byte survives as the tagged block's state entry.
    EXPECT_EQ(out.runningKnown, c.running >= 0);
    if (out.runningKnown) {
      EXPECT_FALSE(out.running);
    }
    auto lock = box_.Lock();
    EXPECT_TRUE(box_.sharedResources.queues[self].empty());
    EXPECT_EQ(box_.sharedResources.statusDeliveries[self], before + 1);
  }
}

TEST_F(SRClientBoxTest, OwnIdsAndOneChangePackage) {
  if (HasFatalFailure()) return;
  {
    auto lock = box_.Lock();
    box_.sharedResources.on = true;
    box_.sharedResources.tree = BoxTree();
  }
  // The core number in the top byte (less one, 0 staying 0, plus one) over
  // the box's instance.
  struct Case {
    std::uint32_t core, id;
  };
  for (const Case& c : {Case{0, 0x01123456}, Case{1, 0x01123456}, Case{3, 0x03123456}, Case{7, 0x07123456}}) {
    ASSERT_EQ(SR_Startup(0, c.core), 1) << c.core;
    EXPECT_EQ(SR_GetClientHost()->m_own.id, c.id) << c.core;
    EXPECT_EQ(SR_GetClientHost()->m_own.index, c.core == 0 ? 0 : c.core - 1);
    SR_Shutdown();
  }
  // Two values changed under different chips travel in one package 17
  // holding both paths.
  ASSERT_EQ(SR_Startup(0, 2), 1);
  CSRComponent* system = CSRComponent::FindChild(SR_GetRoot(), 0, -1);
  ASSERT_NE(system, nullptr);
  std::vector<CSRUInt8Value*> values;
  for (std::int32_t chip : {0, 1}) {
    CSRComponent* core =
        CSRComponent::FindChild(CSRComponent::FindChild(CSRComponent::FindChild(system, 0, chip), 0, 0), 0, 0);
    ASSERT_NE(core, nullptr);
    values.push_back(std::make_unique<CSRUInt8Value>(core, 40 + chip, -1).release());
  }
  ASSERT_EQ(SR_GetClientHost()->TransferPendingAndFlush(15), 1);
  values[0]->SetValue(9);
  values[1]->SetValue(10);
  {
    auto lock = box_.Lock();
    box_.sharedResources.delivered.clear();
  }
  ASSERT_EQ(SR_GetClientHost()->TransferPendingAndFlush(15), 1);
  auto lock = box_.Lock();
  ASSERT_EQ(box_.sharedResources.delivered.size(), 1u);
  const Bytes& list = box_.sharedResources.delivered[0];
  const auto entries = DecodePackageList(list.data(), list.size());
  ASSERT_TRUE(entries && entries->size() == 1u);
  EXPECT_EQ((*entries)[0].type, 17u);
  // Below the TargetSystem's update: both chips, each down to its value's data.
  const Bytes& in17 = (*entries)[0].payload;
  const auto top = DecodePackageList(in17.data(), in17.size());
  ASSERT_TRUE(top && top->size() == 1u);
  const Bytes& sys = (*top)[0].payload;
  const auto chips = DecodePackageList(sys.data() + 3, sys.size() - 3);
  ASSERT_TRUE(chips);
  EXPECT_EQ(chips->size(), 2u);
}

}  // namespace
