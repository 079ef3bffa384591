// The real kvnview program on the built-in simulator with a remote-control
// channel: a UDP client selects the debugger and drives it with debug-API
// messages (breakpoint, go, target state, program counter).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/drivers/udp_client.h"
#include "tests/support/peers.h"

namespace {

using udptest::Bytes;
using udptest::Expect;
using udptest::Handshake;
using udptest::UdpClient;

class Client {
 public:
  explicit Client(std::uint16_t port) : port_(port) {}
  bool Connect() { return Handshake(udp_, port_); }
  // One request; the reply word and data (the payload after flags, slot and operation).
  Bytes Ask(const std::vector<std::uint16_t>& words) {
    Bytes payload = {0xFF, 0, 0, 0};
    Bytes w = udptest::Words(words);
    payload.insert(payload.end(), w.begin(), w.end());
    udp_.Send(port_, udptest::DataPacket(sequence_++, false, payload));
    Bytes reply = Expect(udp_, 1);
    if (reply.size() < 7) return {};
    return Bytes(reply.begin() + 7, reply.end());
  }
  // A debug-API message: command, identifier and arguments.
  Bytes Message(std::uint8_t command, std::uint8_t id, const std::vector<std::uint16_t>& args) {
    std::vector<std::uint16_t> words = {static_cast<std::uint16_t>(('t' << 8) | (2 + 2 * args.size())),
                                        static_cast<std::uint16_t>((id << 8) | command)};
    words.insert(words.end(), args.begin(), args.end());
    return Ask(words);
  }

 private:
  UdpClient udp_;
  std::uint16_t port_;
  std::uint16_t sequence_ = 0;
};

TEST(RapiLiveTest, AClientSetsABreakpointRunsToItAndReadsThePc) {
  std::string program = KVN_BINARY_DIR "/kvnview";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "kvnview is not built";
  peers::TempDir dir;
  int port = peers::FreePort(SOCK_DGRAM);
  std::string config = dir / "rapi.kvn";
  std::ofstream(config) << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\nRCL=NETASSIST\nPORT="
                        << port << "\n";
  // addi r2, r2, 1 (three times), then a branch to itself.
  std::string script = dir / "up.cmm";
  std::ofstream(script) << "SYStem.Up\n"
                           "Data.Set P:0x100 %Long 0x10800044 0x10800044 0x10800044 0x003FFF06\n"
                           "Register.Set PC 0x100\n"
                           "Register.Set R2 0\n";
  setenv("KVNSYS", dir.path().c_str(), 1);
  setenv("KVNTMP", dir.path().c_str(), 1);
  peers::Process kvnview({program, "-c", config + "," + script}, dir / "kvnview.out", 60);
  ASSERT_TRUE(kvnview.WaitForOutput("Starting up link...")) << kvnview.Output();

  Client client(static_cast<std::uint16_t>(port));
  ASSERT_TRUE(client.Connect()) << kvnview.Output();
  // The client selects the debugger for its debug-API messages.
  Bytes selected = client.Ask({static_cast<std::uint16_t>(('q' << 8) | 2), 0x2001});
  ASSERT_GE(selected.size(), 0u);

  // The start-up script may still run: wait until the target is up and stopped.
  std::uint8_t state = 0;
  for (int round = 0; round < 100 && state != 1; ++round) {
    Bytes r = client.Message(16, 0x30, {});
    ASSERT_EQ(r.size(), 3u) << kvnview.Output();
    ASSERT_EQ(r[1], 0x30);
    state = r[2];
  }
  ASSERT_EQ(state, 1) << kvnview.Output();

  // A program breakpoint on P:0x108, then go.
  Bytes set = client.Message(65, 0x31, {0x108, 0, 0x0101, 1});
  ASSERT_EQ(set, Bytes({0x00, 0x31})) << kvnview.Output();
  Bytes go = client.Message(80, 0x32, {});
  ASSERT_EQ(go, Bytes({0x00, 0x32})) << kvnview.Output();
  // The main loop's status polls notice the stop at the breakpoint.
  state = 0;
  for (int round = 0; round < 200 && state != 1; ++round) {
    Bytes r = client.Message(16, 0x33, {});
    ASSERT_EQ(r.size(), 3u) << kvnview.Output();
    state = r[2];
  }
  ASSERT_EQ(state, 1) << kvnview.Output();
  Bytes pc = client.Message(34, 0x34, {});
  ASSERT_EQ(pc, Bytes({0x00, 0x34, 0x08, 0x01, 0, 0})) << kvnview.Output();
  // r2 counted the two additions before the breakpoint.
  Bytes regs = client.Message(32, 0x35, {0x0004, 0, 0, 0});
  ASSERT_EQ(regs, Bytes({0x00, 0x35, 2, 0, 0, 0})) << kvnview.Output();
}

}  // namespace
