// The real kvnview program with a remote-control channel: a UDP client
// connects, synchronises, sends requests and reads the answers, while a
// second sender is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/drivers/udp_client.h"
#include "tests/support/peers.h"

namespace {

using udptest::Bytes;
using udptest::Expect;
using udptest::Handshake;
using udptest::UdpClient;

// Sends one request message and returns the payload of the reply message:
// flags, slot 0, operation 34, reply word, data.
Bytes Ask(const UdpClient& client, std::uint16_t port, std::uint16_t& sequence, const std::vector<std::uint16_t>& words) {
  Bytes payload = {0xFF, 0, 0, 0};
  Bytes w = udptest::Words(words);
  payload.insert(payload.end(), w.begin(), w.end());
  client.Send(port, udptest::DataPacket(sequence++, false, payload));
  Bytes reply = Expect(client, 1);
  if (reply.size() < 4) return {};
  return Bytes(reply.begin() + 4, reply.end());
}

TEST(RclLiveTest, AClientConnectsPingsAndKeepsItsChannel) {
  std::string program = KVN_BINARY_DIR "/kvnview";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "kvnview is not built";
  peers::TempDir dir;
  int port = peers::FreePort(SOCK_DGRAM);
  std::string config = dir / "rcl.kvn";
  std::ofstream(config) << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=OFF\n\nRCL=NETASSIST\nPORT=" << port << "\n";
  setenv("KVNSYS", dir.path().c_str(), 1);
  setenv("KVNTMP", dir.path().c_str(), 1);
  peers::Process kvnview({program, "-c", config}, dir / "kvnview.out", 60);
  ASSERT_TRUE(kvnview.WaitForOutput("Starting up link...")) << kvnview.Output();

  // The connect waits in the socket until the main loop lets the channel listen.
  UdpClient client;
  ASSERT_TRUE(Handshake(client, static_cast<std::uint16_t>(port))) << kvnview.Output();
  ASSERT_TRUE(kvnview.WaitForOutput("(127.0.0.1) connected.")) << kvnview.Output();

  // The channel listens on loopback only.
  if (peers::OnPath("ss")) {
    std::string ss = dir / "ss.out";
    std::system(("ss -ulpn > " + ss).c_str());
    std::ifstream in(ss);
    std::string line, mine;
    while (std::getline(in, line))
      if (line.find(":" + std::to_string(port) + " ") != std::string::npos) mine += line + "\n";
    EXPECT_NE(mine.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << mine;
    EXPECT_EQ(mine.find("0.0.0.0:" + std::to_string(port)), std::string::npos) << mine;
  }

  std::uint16_t sequence = 0;
  Bytes ping = Ask(client, static_cast<std::uint16_t>(port), sequence, {0x7302, 0x4100});
  EXPECT_EQ(ping, Bytes({0x10, 0, 34, 0x00, 0x41}));
  // The message line says what the ping did ('v' answers its text); a
  // message of the start-up may still come first, so the ping is repeated.
  std::string line;
  for (int round = 0; round < 3 && line != "remote PING received"; ++round) {
    if (round > 0) Ask(client, static_cast<std::uint16_t>(port), sequence, {0x7302, 0x4100});
    Bytes message = Ask(client, static_cast<std::uint16_t>(port), sequence, {0x7602, 0x4200});
    ASSERT_GT(message.size(), 9u);
    line = reinterpret_cast<const char*>(message.data() + 9);
  }
  // Without a help database in the test's system directory the help
  // layer may take the message line over with its own complaint.
  const bool helpMissing = line.rfind("Could not load online help", 0) == 0;
  if (!helpMissing) {
    EXPECT_EQ(line, "remote PING received");
  }

  // A second sender is refused; the first client goes on.
  UdpClient other;
  other.Send(static_cast<std::uint16_t>(port), udptest::ConnectPacket(other.port()));
  EXPECT_TRUE(kvnview.WaitForOutput("WARNING: other system tried to connect")) << kvnview.Output();
  bool got = true;
  other.Receive(300, &got);
  EXPECT_FALSE(got);
  Bytes again = Ask(client, static_cast<std::uint16_t>(port), sequence, {0x7302, 0x4300});
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again[4], 0x43);
}

// The program with a remote-control channel on a free port, headless.
class RclProgram {
 public:
  RclProgram() : port_(peers::FreePort(SOCK_DGRAM)) {
    std::string config = dir_ / "rcl.kvn";
    std::ofstream(config) << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=OFF\n\nRCL=NETASSIST\nPORT=" << port_ << "\n";
    setenv("KVNSYS", dir_.path().c_str(), 1);
    setenv("KVNTMP", dir_.path().c_str(), 1);
    process_ = std::make_unique<peers::Process>(std::vector<std::string>{Program(), "-c", config}, dir_ / "kvnview.out", 120);
  }
  static std::string Program() { return KVN_BINARY_DIR "/kvnview"; }
  std::uint16_t port() const { return static_cast<std::uint16_t>(port_); }
  peers::Process& process() { return *process_; }

 private:
  peers::TempDir dir_;
  int port_;
  std::unique_ptr<peers::Process> process_;
};

// A ping ('s') with the tag; true when its reply word comes back.  Like any
// client over UDP it repeats the packet under the same sequence number while
// no reply comes (a flood may have filled the socket's buffer, where the
// system drops what does not fit); the program drops a repeat of a packet it
// took already.
bool Pings(const UdpClient& client, std::uint16_t port, std::uint16_t& sequence, std::uint8_t tag) {
  const Bytes packet = udptest::DataPacket(sequence++, false, Bytes({0xFF, 0, 0, 0, 0x02, 0x73, 0x00, tag}));
  for (int attempt = 0; attempt < 20; ++attempt) {
    client.Send(port, packet);
    // flags, slot 0, operation 34, then the reply word with the tag high
    Bytes reply = Expect(client, 1, 500);
    if (reply.size() == 9) return reply[8] == tag;
  }
  return false;
}

TEST(RclLiveTest, AFloodAndStalePacketsLeaveTheSessionAndANewClientGetsInAtOnce) {
  if (access(RclProgram::Program().c_str(), X_OK) != 0) GTEST_SKIP() << "kvnview is not built";
  RclProgram kvn;
  peers::Process& kvnview = kvn.process();
  ASSERT_TRUE(kvnview.WaitForOutput("Starting up link...")) << kvnview.Output();
  const std::uint16_t port = kvn.port();
  UdpClient client;
  ASSERT_TRUE(Handshake(client, port)) << kvnview.Output();
  std::uint16_t sequence = 0;
  ASSERT_TRUE(Pings(client, port, sequence, 0x41)) << kvnview.Output();

  // 100,000 datagrams from another local port, shaped like requests.
  {
    UdpClient stranger;
    const Bytes junk = udptest::DataPacket(0, false, Bytes({0xFF, 0, 0, 0, 0x02, 0x73, 0x00, 0x4F}));
    for (int i = 0; i < 100000; ++i) stranger.Send(port, junk);
  }
  EXPECT_TRUE(Pings(client, port, sequence, 0x42)) << kvnview.Output();

  // Packets of the client's own that are out of sequence, each left alone
  // long enough for the program to take it before anything follows.
  for (int offset : {-1, 7}) {
    client.Send(port, udptest::DataPacket(static_cast<std::uint16_t>(sequence + offset), false,
                                          Bytes({0xFF, 0, 0, 0, 0x02, 0x73, 0x00, 0x4E})));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(Pings(client, port, sequence, static_cast<std::uint8_t>(0x43 + (offset > 0)))) << offset << kvnview.Output();
  }
  std::string output = kvnview.Output();
  EXPECT_EQ(output.find("disconnected"), std::string::npos) << output;
  EXPECT_EQ(output.find("LINK ERROR"), std::string::npos) << output;
  EXPECT_NE(output.find("WARNING: other system tried to connect"), std::string::npos) << output;

  // The session ends with the client's retransmissions still on their way;
  // the next client's first connect is answered.
  client.Send(port, udptest::DisconnectPacket());
  for (int i = 0; i < 150; ++i)
    client.Send(port, udptest::DataPacket(static_cast<std::uint16_t>(sequence - 1), false,
                                          Bytes({0xFF, 0, 0, 0, 0x02, 0x73, 0x00, 0x4D})));
  ASSERT_TRUE(kvnview.WaitForOutput("KORVANE Assistant disconnected.")) << kvnview.Output();
  UdpClient next;
  next.Send(port, udptest::ConnectPacket(next.port()));
  ASSERT_FALSE(Expect(next, 19, 3000).empty()) << kvnview.Output();
  next.Send(port, udptest::SyncPacket(0x0202));
  ASSERT_FALSE(Expect(next, 18).empty()) << kvnview.Output();
  next.Send(port, udptest::SyncDonePacket());
  std::uint16_t nextSequence = 0;
  EXPECT_TRUE(Pings(next, port, nextSequence, 0x45)) << kvnview.Output();
}

}  // namespace
