// Remote-control, assistant and inter-instance channels over real UDP
// sockets on 127.0.0.1, with the test playing the clients.
#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "drivers/drvhost.h"
#include "drivers/rem.h"
#include "tests/drivers/drv_helpers.h"
#include "tests/drivers/udp_client.h"

namespace {

using namespace drvtest;
using udptest::ConnectPacket;
using udptest::DataPacket;
using udptest::FreeUdpPort;
using udptest::SyncDonePacket;
using udptest::SyncPacket;
using udptest::UdpClient;
using udptest::Words;

class RemTest : public DrvTest {
 protected:
  void SetUp() override {
    DrvTest::SetUp();
    for (int s = 1; s < 10; ++s) DRV_SetSlot(s, &RecordingDriver, nullptr);
    DRV_SetScreenOff(true);
  }

  // Configures and starts a channel (-1: the next RCL channel); answers the
  // channel number, or -1 with the start error in *error.
  int Open(int channel, const std::vector<std::string>& settings, std::string* error = nullptr) {
    int slot = DRV_FirstFreeSlot();
    if (channel < 0) {
      channel = DRV_AddRclChannel();
    } else {
      DRV_SetChannelSlot(channel, slot);
    }
    DRV_SetSlot(slot, &DRV_NetAssistDriver, "channel");
    DRV_SlotState(slot) = static_cast<std::uint32_t>(channel);
    for (const std::string& s : settings) {
      Bytes reply = CallSlot(slot, DriverForm(2, Text(s)));
      EXPECT_EQ(ReplyLength(reply), 0u) << s;
    }
    Bytes reply = CallSlot(slot, DriverForm(0));
    if (ReplyLength(reply) != 0) {
      if (error) *error = reinterpret_cast<const char*>(reply.data() + 2);
      return -1;
    }
    REM_StartChannel(channel);
    slots_[channel] = slot;
    return channel;
  }
  int SlotOf(int channel) { return slots_[channel]; }

  static Bytes CallSlot(int slot, Bytes request, std::size_t room = 1024) {
    Bytes reply(room, 0xEE);
    DRV_CallSlot(slot, request, reply);
    return reply;
  }

  static void Listen(bool on = true) {
    Invoke(&DRV_HostDriver, DriverForm(38, U32(on ? 4 : 0)));
  }

  // A screen request through the host driver (operation 35), as the core
  // sends one each redraw pass; answers the reply with what was merged.
  static Bytes ScreenRequest() {
    Bytes request = DispatcherForm(0, 35, {0x10});
    Bytes reply(20000, 0);
    DRV_Dispatch(request, reply);
    return ReplyData(reply);
  }
  // The collective poll with a screen request (operation 33).
  static Bytes PollWithScreen() {
    Bytes request = DispatcherForm(0, 33, {0, 0, 0x10});
    Bytes reply(20000, 0);
    DRV_Dispatch(request, reply);
    return ReplyData(reply);
  }
  static void Dispatch(const Bytes& record) {
    Bytes request = record;
    Bytes reply(20000, 0);
    DRV_Dispatch(request, reply);
  }

  // Connects a client: its connect and both sync packets are queued, then a
  // dispatch lets the channel take them.
  void Connect(const UdpClient& client, std::uint16_t port, std::uint16_t clientBytes = 0x3412) {
    client.Send(port, ConnectPacket(client.port()));
    client.Send(port, SyncPacket(clientBytes));
    client.Send(port, SyncDonePacket());
    ScreenRequest();
    Bytes answer = client.ReceiveNoAck();
    ASSERT_GE(answer.size(), 16u);
    EXPECT_EQ(answer[0], 19);
    Bytes sync = client.ReceiveNoAck();
    ASSERT_EQ(sync.size(), 16u);
    EXPECT_EQ(sync[0], 18);
    EXPECT_EQ(sync[2] | (sync[3] << 8), clientBytes);
  }

  static bool ConsoleHas(const std::string& text) {
    for (const std::string& line : Console())
      if (line == text) return true;
    return false;
  }

  std::array<int, kRemChannels> slots_{};
};

std::uint32_t BoundAddress(int sock) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohl(a.sin_addr.s_addr);
}

TEST_F(RemTest, ChannelsListenOnLoopbackUnlessBindIsGiven) {
  std::uint16_t port = FreeUdpPort();
  ASSERT_EQ(Open(-1, {"PORT=" + std::to_string(port)}), 0);
  EXPECT_EQ(REM_LocalPort(0), port);
  ASSERT_EQ(REM_ChannelSockets().size(), 1u);
  EXPECT_EQ(BoundAddress(REM_ChannelSockets()[0]), INADDR_LOOPBACK);
  EXPECT_TRUE(Console().empty());

  std::uint16_t other = FreeUdpPort();
  ASSERT_EQ(Open(kChannelInterCom, {"PORT=" + std::to_string(other), "BIND=0.0.0.0"}), kChannelInterCom);
  ASSERT_EQ(REM_ChannelSockets().size(), 2u);
  EXPECT_EQ(BoundAddress(REM_ChannelSockets()[1]), INADDR_ANY);
  EXPECT_TRUE(ConsoleHas("Remote channel 10 listens on 0.0.0.0 port " + std::to_string(other)));
}

TEST_F(RemTest, TwoChannelsOnOnePortFailWithTheBindError) {
  std::uint16_t port = FreeUdpPort();
  ASSERT_EQ(Open(-1, {"PORT=" + std::to_string(port)}), 0);
  std::string error;
  EXPECT_EQ(Open(kChannelAssist, {"PORT=" + std::to_string(port)}, &error), -1);
  EXPECT_EQ(error, "cannot bind read socket");
}

TEST_F(RemTest, SettingsAreCheckedAndUnknownLinesRefused) {
  struct Case {
    const char* line;
    bool accepted;
  };
  const Case cases[] = {
      {"PORT=20001", true},   {"PORT=2x", false},     {"PORT=70000", false}, {"PACKLEN=512", true},
      {"PACKLEN=4", false},   {"PACKLEN=99999", false}, {"DIAG=", true},     {"BIND=127.0.0.2", true},
      {"BIND=1.2.3", false},  {"PEER=10.1.2.3", true}, {"PEER=nohost", false}, {"SPEED=1", false},
  };
  std::uint32_t state = 0;
  for (const Case& c : cases) {
    Bytes request = DriverForm(2, Text(c.line));
    Bytes reply(256, 0xEE);
    DRV_NetAssistDriver(request, reply, state);
    if (c.accepted) {
      EXPECT_EQ(ReplyLength(reply), 0u) << c.line;
    } else {
      ASSERT_EQ(ReplyLength(reply), 32u) << c.line;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.data() + 4)), "syntax error") << c.line;
    }
  }
  EXPECT_EQ(REM_PacketLength(), 512u);
}

TEST_F(RemTest, CapabilityRecordGivesModePortAndName) {
  std::uint16_t rclPort = FreeUdpPort();
  Open(-1, {"PORT=" + std::to_string(rclPort)});
  Open(kChannelGdb, {"PORT=" + std::to_string(FreeUdpPort())});
  Bytes rcl = CallSlot(SlotOf(0), DriverForm(3), 128);
  Bytes d = ReplyData(rcl);
  ASSERT_EQ(d.size(), 70u);
  EXPECT_EQ(d[0], '2');
  EXPECT_EQ(d[1], 0x24);
  EXPECT_EQ(d[2], 0x40);
  EXPECT_EQ(std::string(d.begin() + 3, d.begin() + 11), "Sockets-");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d.data() + 11)), "RCL");
  EXPECT_EQ(d[68] | (d[69] << 8), rclPort);
  // The GDB channel has no name of its own: the previous one stays.
  Bytes gdb = CallSlot(SlotOf(kChannelGdb), DriverForm(3), 128);
  d = ReplyData(gdb);
  EXPECT_EQ(d[0], '4');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d.data() + 11)), "RCL");
}

TEST_F(RemTest, NothingIsReadUntilTheChannelOptionIsSet) {
  std::uint16_t port = FreeUdpPort();
  Open(-1, {"PORT=" + std::to_string(port)});
  UdpClient client;
  client.Send(port, ConnectPacket(client.port()));
  client.Send(port, SyncPacket(1));
  client.Send(port, SyncDonePacket());
  ScreenRequest();
  EXPECT_FALSE(REM_Connected(0));
  bool got = true;
  client.Receive(50, &got);
  EXPECT_FALSE(got);
  Listen();
  ScreenRequest();
  EXPECT_TRUE(REM_Connected(0));
}

TEST_F(RemTest, ClientConnectsSyncsAndItsWordsReachTheReply) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(-1, {"PORT=" + std::to_string(port)});
  UdpClient client;
  Connect(client, port);
  EXPECT_TRUE(REM_Connected(0));
  bool announced = false;
  const std::string tail = " (127.0.0.1) connected.";
  for (const std::string& line : Console())
    announced |= line.rfind("KORVANE Assistant ", 0) == 0 && line.size() > tail.size() + 18 &&
                 line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
  EXPECT_TRUE(announced);

  // Merge bytes, then a ping request with its tag word.
  client.Send(port, DataPacket(0, false, Cat({0xFF, 0, 0, 0}, Words({0x7302, 0x4100}))));
  EXPECT_EQ(ScreenRequest(), Words({0x7302, 0x4100}));
  EXPECT_TRUE(REM_Connected(0));
}

TEST_F(RemTest, ARepeatedSequenceNumberIsDropped) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(-1, {"PORT=" + std::to_string(port)});
  UdpClient client;
  Connect(client, port);
  client.Send(port, DataPacket(0, true, Cat({0xFF, 0, 0, 0}, Words({0x1111}))));
  client.Send(port, DataPacket(0, true, Words({0x2222})));  // a replay
  client.Send(port, DataPacket(1, false, Words({0x3333})));
  EXPECT_EQ(ScreenRequest(), Words({0x1111, 0x3333}));
  // The next message goes on from sequence 2.
  client.Send(port, DataPacket(1, false, Cat({0xFF, 0, 0, 0}, Words({0x4444}))));
  client.Send(port, DataPacket(2, false, Cat({0xFF, 0, 0, 0}, Words({0x5555}))));
  EXPECT_EQ(ScreenRequest(), Words({0x5555}));
}

TEST_F(RemTest, RepliesAreMirroredInPiecesWithTheClientBytes) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(-1, {"PORT=" + std::to_string(port), "PACKLEN=20"});
  UdpClient client;
  Connect(client, port, 0xBEEF);
  Bytes data(40);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  Dispatch(DispatcherForm(0, 34, data));
  // flags, slot 0, operation 34 and the 40 bytes: 43 bytes in pieces of 16.
  Bytes joined;
  std::vector<int> more;
  for (int i = 0; i < 3; ++i) {
    Bytes p = client.ReceiveNoAck();
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[2] | (p[3] << 8), 0xBEEF);
    more.push_back(p[1]);
    joined.insert(joined.end(), p.begin() + 4, p.end());
  }
  EXPECT_EQ(more, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(joined, Cat({0x10, 0, 34}, data));
  // The toggle bit alternates with each request sent.
  Dispatch(DispatcherForm(0, 34, {1, 2}));
  Bytes next = client.ReceiveNoAck();
  ASSERT_EQ(next.size(), 4u + 5u);
  EXPECT_EQ(next[4], 0x00);
}

TEST_F(RemTest, ChannelRepliesLoseTheirChannelByteAndAnswersAreAppended) {
  Listen();
  std::uint16_t port0 = FreeUdpPort();
  std::uint16_t port1 = FreeUdpPort();
  Open(-1, {"PORT=" + std::to_string(port0)});
  Open(-1, {"PORT=" + std::to_string(port1)});
  UdpClient client;
  Connect(client, port1);
  // The client's next request is already there when the reply goes out.
  client.Send(port1, DataPacket(0, false, Cat({0xFF, 0, 0, 0}, Words({0x7302, 0x4200}))));
  Bytes request = DispatcherForm(0, 37, Cat({1}, U16(0x4100)));
  Bytes reply(20000, 0);
  DRV_Dispatch(request, reply);
  Bytes mirrored = client.ReceiveNoAck();
  EXPECT_EQ(mirrored, Cat({1, 0, 0x12, 0x34}, {0x10, 0, 34, 0x00, 0x41}));
  // Two RCL channels merge: channel 1's words come after its word 0x7701.
  EXPECT_EQ(ReplyData(reply), Cat({0xFF, 0, 0, 0}, Words({0x7701, 0x7302, 0x4200})));
}

TEST_F(RemTest, PollBytesOfTheClientAreMergedWithTheLocalOnes) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(-1, {"PORT=" + std::to_string(port)});
  UdpClient client;
  Connect(client, port);
  struct Case {
    Bytes local;  // the pending screen reply's first bytes, empty for none
    Bytes client;
    Bytes merged;
    bool appended;
  };
  const Case cases[] = {
      {{}, {5, 6, 7, 8}, {5, 6, 7, 8}, true},        // nothing local: the client's bytes
      {{3, 9, 2, 2}, {4, 1, 5, 1}, {4, 9, 2, 1}, true}, // larger first two, smaller last two
      {{3, 9, 2, 2}, {0xFF, 1, 1, 1}, {3, 9, 2, 2}, true},
      {{1, 9, 2, 2}, {4, 1, 5, 1}, {1, 9, 2, 2}, true},
      {{3, 9, 2, 2}, {1, 0, 0, 0}, {2, 9, 2, 2}, false},
  };
  std::uint16_t sequence = 0;
  for (const Case& c : cases) {
    Answer(kSlotScreen, 0x10) = c.local;
    PollWithScreen();  // leaves the screen reply pending
    client.Send(port, DataPacket(sequence++, false, Cat(c.client, Words({0x7302, 0x4300}))));
    Bytes data = PollWithScreen();
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), c.merged);
    EXPECT_EQ(data.size() > 4, c.appended);
  }
}

TEST_F(RemTest, AStrangerIsRefusedWhileAClientIsConnected) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(-1, {"PORT=" + std::to_string(port)});
  UdpClient client;
  Connect(client, port);
  UdpClient stranger;
  stranger.Send(port, ConnectPacket(stranger.port()));
  stranger.Send(port, DataPacket(0, false, Cat({0xFF, 0, 0, 0}, Words({0x7302, 0x4400}))));
  EXPECT_TRUE(ScreenRequest().empty());
  EXPECT_TRUE(ConsoleHas("WARNING: other system tried to connect"));
  bool got = true;
  stranger.Receive(50, &got);
  EXPECT_FALSE(got);
  EXPECT_TRUE(REM_Connected(0));
  client.Send(port, DataPacket(0, false, Cat({0xFF, 0, 0, 0}, Words({0x7302, 0x4500}))));
  EXPECT_EQ(ScreenRequest(), Words({0x7302, 0x4500}));
}

TEST_F(RemTest, AFloodFromAnotherPortDoesNotCostTheClientItsSession) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(-1, {"PORT=" + std::to_string(port)});
  UdpClient client;
  Connect(client, port);
  // 100,000 datagrams from another local port, shaped like the client's
  // requests, while the main loop goes on dispatching.
  std::atomic<bool> done{false};
  std::thread flood([&] {
    UdpClient stranger;
    const Bytes junk = DataPacket(0, false, Cat({0xFF, 0, 0, 0}, Words({0x7302, 0x4400})));
    for (int i = 0; i < 100000; ++i) stranger.Send(port, junk);
    done = true;
  });
  int merged = 0;
  while (!done) merged += ScreenRequest().empty() ? 0 : 1;
  flood.join();
  ScreenRequest();  // what the flood left in the socket
  EXPECT_EQ(merged, 0);
  EXPECT_TRUE(REM_Connected(0));
  client.Send(port, DataPacket(0, false, Cat({0xFF, 0, 0, 0}, Words({0x7302, 0x4500}))));
  EXPECT_EQ(ScreenRequest(), Words({0x7302, 0x4500}));
  EXPECT_TRUE(REM_Connected(0));
  EXPECT_FALSE(ConsoleHas("KORVANE Assistant disconnected."));
  // The flood is reported, not echoed datagram by datagram.
  int warnings = 0;
  for (const std::string& line : Console()) warnings += line == "WARNING: other system tried to connect";
  EXPECT_GE(warnings, 1);
  EXPECT_LT(warnings, 100);
}

TEST_F(RemTest, AStaleOrOutOfSequencePacketAloneIsDroppedAndTheSessionGoesOn) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(-1, {"PORT=" + std::to_string(port)});
  UdpClient client;
  Connect(client, port);
  const Bytes request = Cat({0xFF, 0, 0, 0}, Words({0x7302, 0x4600}));
  struct Case {
    const char* what;
    int offset;  // from the sequence number expected next
    std::size_t cut;  // bytes kept of the packet, 0 for all
  };
  const Case cases[] = {
      {"the previous message repeated", -1, 0},
      {"a packet ahead of the sequence", 5, 0},
      {"a packet far behind", -200, 0},
      {"a data packet without payload", 0, 4},
  };
  std::uint16_t sequence = 0;
  client.Send(port, DataPacket(sequence++, false, request));
  ASSERT_EQ(ScreenRequest(), Words({0x7302, 0x4600}));
  std::uint16_t tag = 0x4700;
  for (const Case& c : cases) {
    Bytes bad = DataPacket(static_cast<std::uint16_t>(sequence + c.offset), false, request);
    if (c.cut) bad.resize(c.cut);
    client.Send(port, bad);
    EXPECT_TRUE(ScreenRequest().empty()) << c.what;
    EXPECT_TRUE(REM_Connected(0)) << c.what;
    client.Send(port, DataPacket(sequence++, false, Cat({0xFF, 0, 0, 0}, Words({0x7302, tag}))));
    EXPECT_EQ(ScreenRequest(), Words({0x7302, tag})) << c.what;
    tag = static_cast<std::uint16_t>(tag + 0x100);
  }
  EXPECT_FALSE(ConsoleHas("KORVANE Assistant disconnected."));
}

TEST_F(RemTest, DatagramsLeftBeforeAConnectDoNotDelayIt) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(-1, {"PORT=" + std::to_string(port)});
  // A client that went away left its requests behind.
  {
    UdpClient gone;
    for (std::uint16_t i = 0; i < 200; ++i)
      gone.Send(port, DataPacket(i, false, Cat({0xFF, 0, 0, 0}, Words({0x7302, 0x4100}))));
  }
  UdpClient client;
  Connect(client, port);  // one dispatch takes the connect behind them
  EXPECT_TRUE(REM_Connected(0));
  client.Send(port, DataPacket(0, false, Cat({0xFF, 0, 0, 0}, Words({0x7302, 0x4200}))));
  EXPECT_EQ(ScreenRequest(), Words({0x7302, 0x4200}));
}

TEST_F(RemTest, ADisconnectEndsTheConnection) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(-1, {"PORT=" + std::to_string(port)});
  UdpClient client;
  Connect(client, port);
  client.Send(port, udptest::DisconnectPacket());
  ScreenRequest();
  EXPECT_FALSE(REM_Connected(0));
  EXPECT_TRUE(ConsoleHas("KORVANE Assistant disconnected."));
  // A new client may connect now.
  UdpClient next;
  Connect(next, port);
  EXPECT_TRUE(REM_Connected(0));
}

TEST_F(RemTest, TheAssistantSeesScreenRequestsAndItsAnswerIsAppendedWhole) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(kChannelAssist, {"PORT=" + std::to_string(port)});
  UdpClient client;
  Connect(client, port);
  Answer(kSlotScreen, 0x10) = {7, 7};
  client.Send(port, DataPacket(0, false, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ScreenRequest(), Bytes({7, 7, 1, 2, 3, 4, 5, 6}));
  Bytes mirrored = client.ReceiveNoAck();
  EXPECT_EQ(mirrored, Cat({1, 0, 0x12, 0x34}, {0x10, 0, 35, 0x10}));
}

TEST_F(RemTest, InterComDatagramsBecomeInputRecords) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(kChannelInterCom, {"PORT=" + std::to_string(port)});
  UdpClient other;
  // Nine bytes: kind 1, sub-kind 2, the sender's port 0x1234, five bytes.
  other.Send(port, {0x44, 0x21, 0x34, 0x12, 'h', 'e', 'l', 'l', 'o'});
  Bytes expected = Cat(Words({0x7E0D}), Cat(U32(0x7F000001), {1, 2, 0x34, 0x12, 'h', 'e', 'l', 'l', 'o', 0}));
  EXPECT_EQ(ScreenRequest(), expected);
  // Something that is not an InterCom datagram is dropped.
  other.Send(port, {0x45, 0, 0, 0, 1});
  EXPECT_TRUE(ScreenRequest().empty());
}

TEST_F(RemTest, InterComSendsToTheResolvedPeer) {
  std::uint16_t port = FreeUdpPort();
  Open(kChannelInterCom, {"PORT=" + std::to_string(port)});
  Bytes resolved = CallSlot(SlotOf(kChannelInterCom), DriverForm(9, Text("localhost")), 64);
  EXPECT_EQ(ReplyData(resolved), U32(0x7F000001));
  Bytes unknown = CallSlot(SlotOf(kChannelInterCom), DriverForm(9, Text("no-such-host.invalid")), 64);
  EXPECT_EQ(ReplyLength(unknown), 0u);

  UdpClient other;
  Bytes reply = CallSlot(SlotOf(kChannelInterCom), DriverForm(10, Cat(Cat(U32(0x7F000001), U16(other.port())), {3, 5, 'x', 'y'})), 64);
  Bytes datagram = other.Receive();
  EXPECT_EQ(datagram, Cat({0x44, 0x53}, Cat(U16(port), {'x', 'y'})));
}

// A local address other than loopback, 0 when the host has none.
std::uint32_t OtherLocalAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  std::uint32_t found = 0;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK)) continue;
    std::uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    if ((a >> 24) != 127) found = a;
  }
  freeifaddrs(list);
  return found;
}

TEST_F(RemTest, InterComTakesOnlyLoopbackAndConfiguredPeers) {
  std::uint32_t address = OtherLocalAddress();
  if (address == 0) GTEST_SKIP() << "no address besides loopback";
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(kChannelInterCom, {"PORT=" + std::to_string(port), "BIND=0.0.0.0"});
  UdpClient remote(address);
  ASSERT_TRUE(remote.ok());
  remote.Send(port, {0x44, 0x01, 0, 0, 'r', 'u', 'n'});
  EXPECT_TRUE(ScreenRequest().empty());
  EXPECT_TRUE(ConsoleHas("WARNING: other system tried to connect"));
}

TEST_F(RemTest, NotifyCarriesItsDataOnlyWhenItFits) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(-1, {"PORT=" + std::to_string(port)});
  UdpClient client;
  Connect(client, port);
  Bytes small = {9, 8, 7};
  REM_SendNotify(0, 5, 3, small.data());
  Bytes p = client.ReceiveNoAck();
  ASSERT_EQ(p.size(), 19u);
  EXPECT_EQ(p[0], 6);
  EXPECT_EQ(p[1], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p.data() + 8)), "KORVANE");
  EXPECT_EQ(Bytes(p.begin() + 16, p.end()), small);
  Bytes large(1456, 1);
  REM_SendNotify(0, 6, static_cast<std::uint32_t>(large.size()), large.data());
  EXPECT_EQ(client.ReceiveNoAck().size(), 16u);
}

int g_requestCalls = 0;
int g_replyCalls = 0;
int RequestConverter(DrvRecord, std::vector<std::uint8_t>& text) {
  ++g_requestCalls;
  text = {'$', 'g', '#', '6', '7'};
  return 0;
}
int ReplyConverter(const std::uint8_t*, std::size_t, DrvRecord, DrvRecord, std::uint8_t answer[4]) {
  ++g_replyCalls;
  answer[0] = '+';
  return 1;
}

TEST_F(RemTest, TheGdbChannelExchangesOnlyThroughInstalledConverters) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(kChannelGdb, {"PORT=" + std::to_string(port)});
  UdpClient client;
  client.Send(port, {'$', '?', '#', '3', 'f'});
  Dispatch(DispatcherForm(0, 34, {1, 2}));  // connects at once, nothing to convert yet
  EXPECT_TRUE(REM_Connected(kChannelGdb));
  Dispatch(DispatcherForm(0, 34, {1, 2}));
  bool got = true;
  client.Receive(50, &got);
  EXPECT_FALSE(got);

  g_requestCalls = g_replyCalls = 0;
  REM_SetGdbConverters(&RequestConverter, &ReplyConverter);
  // Without converters the first packet was taken away unread.
  client.Send(port, {'$', '?', '#', '3', 'f'});
  // The client's packet makes it the peer; it is acknowledged and answered.
  Dispatch(DispatcherForm(0, 34, {1, 2}));
  EXPECT_EQ(g_replyCalls, 1);
  EXPECT_EQ(client.Receive(), Bytes({'+'}));
  EXPECT_EQ(client.Receive(), Bytes({'+', 0, 0, 0}));
  // Now that the peer is known, the request converter's text goes to it.
  Dispatch(DispatcherForm(0, 34, {1, 2}));
  EXPECT_EQ(g_requestCalls, 2);
  EXPECT_EQ(client.Receive(), Bytes({'$', 'g', '#', '6', '7'}));
}


TEST_F(RemTest, AFailedSyncReportsALinkErrorAndDisconnects) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(kChannelAssist, {"PORT=" + std::to_string(port)});
  UdpClient client;
  client.Send(port, ConnectPacket(client.port()));
  // Every sync attempt finds a packet that is not a sync packet.
  for (int i = 0; i < kRemRetries; ++i) client.Send(port, udptest::Control(7));
  ScreenRequest();
  EXPECT_FALSE(REM_Connected(kChannelAssist));
  EXPECT_TRUE(ConsoleHas("LINK ERROR: ASSIST SYNCHRONISATION FAILED"));
  EXPECT_TRUE(ConsoleHas("KORVANE Assistant failed."));
  EXPECT_TRUE(ConsoleHas("KORVANE Assistant disconnected."));
  EXPECT_EQ(REM_RetryCounter(kChannelAssist), kRemRetries);
  bool announced = false;
  for (const std::string& line : Console()) announced |= line.find(") connected.") != std::string::npos;
  EXPECT_FALSE(announced);
}

TEST_F(RemTest, TheDiagnosticLogRecordsThePackets) {
  TempDir dir;
  std::string log = dir / "diag.log";
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(-1, {"DIAG=" + log, "PORT=" + std::to_string(port)});
  UdpClient client;
  Connect(client, port);
  CallSlot(SlotOf(0), DriverForm(1, {0}));  // stop closes the log
  std::string text = Shell("cat " + log);
  EXPECT_NE(text.find("init client 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("receive poll maxlen: 1472, from: 127.0.0.1:" + std::to_string(client.port()) + " len: 16 msg: 03 00"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("connect response send to: 127.0.0.1:" + std::to_string(client.port()) + " len: 16 msg: 13 00"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("transmit sync to: 127.0.0.1"), std::string::npos) << text;
  EXPECT_NE(text.find(" o.k.\n"), std::string::npos) << text;
  EXPECT_FALSE(REM_Connected(0));
}

// A channel whose section names its peer takes a connect only from that
// sender; a flood of refused connects is reported once.
TEST_F(RemTest, AConnectIsTakenOnlyFromTheNamedPeer) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  UdpClient peer;
  UdpClient other;  // same address, another port
  Open(-1, {"PORT=" + std::to_string(port), "PEER=127.0.0.1:" + std::to_string(peer.port())});
  for (int i = 0; i < 5; ++i) {
    other.Send(port, ConnectPacket(other.port()));
    other.Send(port, SyncPacket(0x3412));
    other.Send(port, SyncDonePacket());
  }
  ScreenRequest();
  EXPECT_FALSE(REM_Connected(0));
  bool got = true;
  other.Receive(50, &got);
  EXPECT_FALSE(got);
  int warnings = 0;
  for (const std::string& line : Console()) warnings += line == "WARNING: other system tried to connect";
  EXPECT_EQ(warnings, 1);
  Connect(peer, port);
  EXPECT_TRUE(REM_Connected(0));
}

TEST_F(RemTest, APeerWithoutAPortMayConnectFromAnyPortOfItsAddress) {
  Listen();
  std::uint16_t port = FreeUdpPort();
  Open(-1, {"PORT=" + std::to_string(port), "PEER=127.0.0.2", "PEER=127.0.0.1"});
  UdpClient client;
  Connect(client, port);
  EXPECT_TRUE(REM_Connected(0));
}

TEST_F(RemTest, PeerSettingsAreChecked) {
  struct Case {
    const char* line;
    bool accepted;
  };
  const Case cases[] = {
      {"PEER=127.0.0.1", true},   {"PEER=127.0.0.1:5000", true}, {"PEER=127.0.0.1:65535", true},
      {"PEER=127.0.0.1:", false}, {"PEER=127.0.0.1:0", false},   {"PEER=127.0.0.1:65536", false},
      {"PEER=127.0.0.1:x", false}, {"PEER=:5000", false},        {"PEER=host:5000", false},
  };
  // A port of its own: the default one may be taken by a test running beside.
  int channel = Open(-1, {"PORT=" + std::to_string(FreeUdpPort())});
  ASSERT_GE(channel, 0);
  for (const Case& c : cases) {
    Bytes reply = CallSlot(SlotOf(channel), DriverForm(2, Text(c.line)));
    EXPECT_EQ(ReplyLength(reply) == 0, c.accepted) << c.line;
  }
}

// At start the REMOTE front-end gets a moment to connect; the wait ends at
// its time-out when nobody comes, and a stranger's connect does not end it.
TEST_F(RemTest, TheRemoteFrontEndIsAwaitedOnlyForAWhileAndOnlyFromItsPeer) {
  std::uint16_t port = FreeUdpPort();
  UdpClient peer;
  UdpClient other;
  Open(kChannelRemote, {"PORT=" + std::to_string(port), "PEER=127.0.0.1:" + std::to_string(peer.port())});
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(REM_AwaitRemote(100000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

  other.Send(port, ConnectPacket(other.port()));
  EXPECT_FALSE(REM_AwaitRemote(100000));
  EXPECT_TRUE(ConsoleHas("WARNING: other system tried to connect"));
  bool got = true;
  other.Receive(50, &got);
  EXPECT_FALSE(got);

  peer.Send(port, ConnectPacket(peer.port()));
  peer.Send(port, SyncPacket(0x1234));
  peer.Send(port, SyncDonePacket());
  EXPECT_TRUE(REM_AwaitRemote(5000000));
  EXPECT_TRUE(REM_Connected(kChannelRemote));
  Bytes answer = peer.ReceiveNoAck();
  ASSERT_GE(answer.size(), 16u);
  EXPECT_EQ(answer[0], 19);
}

}  // namespace
