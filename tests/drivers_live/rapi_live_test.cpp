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

using Client = udptest::RapiClient;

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

// A client opens the FDX channels of a running program (fdx.c built
// without its breaks, on the simulator), sends packets to its input channel
// and receives them back from the echo channel; 4-byte elements marked
// big-endian arrive reversed on the little-endian target.
TEST(RapiLiveTest, AClientSendsAndReceivesThroughFdxChannels) {
  std::string program = KVN_BINARY_DIR "/kvnview";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "kvnview is not built";
  peers::TempDir dir;
  int port = peers::FreePort(SOCK_DGRAM);
  std::string config = dir / "rapi.kvn";
  std::ofstream(config) << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\nRCL=NETASSIST\nPORT="
                        << port << "\n";
  std::string script = dir / "up.cmm";
  std::ofstream(script) << "SYStem.Up\n"
                           "Data.LOAD.Elf " KVN_SOURCE_DIR "/tests/program/fixtures/fdx_nobreak.elf\n"
                           "Register.Set PC _start\n"
                           "Go\n";
  setenv("KVNSYS", dir.path().c_str(), 1);
  setenv("KVNTMP", dir.path().c_str(), 1);
  peers::Process kvnview({program, "-c", config + "," + script}, dir / "kvnview.out", 60);
  ASSERT_TRUE(kvnview.WaitForOutput("Starting up link...")) << kvnview.Output();
  Client client(static_cast<std::uint16_t>(port));
  ASSERT_TRUE(client.Connect()) << kvnview.Output();
  client.Ask({static_cast<std::uint16_t>(('q' << 8) | 2), 0x2001});

  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  auto word = [](const Bytes& r) {
    return r.size() >= 6 ? static_cast<std::uint32_t>(r[2] | (r[3] << 8) | (r[4] << 16) | (r[5] << 24)) : 0u;
  };
  // The start-up script may still run: open until the program is loaded.
  std::uint32_t in = 0xFFFFFFFFu;
  for (int round = 0; round < 100 && in == 0xFFFFFFFFu; ++round) {
    Bytes name = text("fdx_in");
    name.push_back(0);
    const Bytes w = text("W");
    name.insert(name.end(), w.begin(), w.end());
    in = word(client.MessageBytes(161, 0x40, name));
    if (in == 0xFFFFFFFFu) usleep(50000);
  }
  ASSERT_NE(in, 0xFFFFFFFFu) << kvnview.Output();
  Bytes echoName = text("fdx_echo");
  echoName.push_back(0);
  echoName.push_back('r');
  const std::uint32_t echo = word(client.MessageBytes(161, 0x41, echoName));
  ASSERT_NE(echo, 0xFFFFFFFFu);
  EXPECT_EQ(word(client.MessageBytes(160, 0x42, text("fdx_echo"))), echo);

  const auto lo = [](std::uint32_t v) { return static_cast<std::uint16_t>(v); };
  const auto hi = [](std::uint32_t v) { return static_cast<std::uint16_t>(v >> 16); };
  // Sends the bytes with the element format, then waits for the echo.
  auto roundTrip = [&](const Bytes& data, std::uint16_t sendFormat, std::uint16_t receiveFormat) {
    std::vector<std::uint16_t> args = {lo(in), hi(in), sendFormat};
    for (std::size_t i = 0; i < data.size(); i += 2)
      args.push_back(static_cast<std::uint16_t>(data[i] | (i + 1 < data.size() ? data[i + 1] << 8 : 0)));
    std::vector<std::uint16_t> words = {static_cast<std::uint16_t>(('t' << 8) | (8 + data.size())),
                                        static_cast<std::uint16_t>((0x43 << 8) | 165)};
    words.insert(words.end(), args.begin(), args.end());
    const Bytes sent = client.Ask(words);
    EXPECT_EQ(sent, Bytes({0x00, 0x43}));
    for (int round = 0; round < 100; ++round) {
      Bytes r = client.Message(163, 0x44, {lo(echo), hi(echo), receiveFormat});
      if (r.size() > 2) return Bytes(r.begin() + 2, r.end());
    }
    return Bytes();
  };
  EXPECT_EQ(roundTrip(text("hello, target"), 1, 1), text("hello, target")) << kvnview.Output();
  EXPECT_EQ(roundTrip({1, 2, 3, 4, 5, 6, 7, 8}, 0x84, 0x04), Bytes({4, 3, 2, 1, 8, 7, 6, 5}));
  EXPECT_EQ(roundTrip({1, 2, 3, 4, 5, 6, 7, 8}, 0x84, 0x84), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));

  EXPECT_EQ(client.Message(166, 0x45, {lo(echo), hi(echo)}), Bytes({0x00, 0x45}));
  EXPECT_EQ(client.Message(166, 0x46, {lo(echo), hi(echo)}), Bytes({0x01, 0x46}));
  EXPECT_EQ(word(client.MessageBytes(160, 0x47, text("fdx_echo"))), 0xFFFFFFFFu);
}

// The trace commands on the real program: the start-up script chooses ART
// (the simulator's default is its analyzer); METHOD in a start-up script
// switches to FDX, whose state the client then reads.
TEST(RapiLiveTest, AClientReadsTheTraceStateOfTheSimulator) {
  std::string program = KVN_BINARY_DIR "/kvnview";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "kvnview is not built";
  peers::TempDir dir;
  int port = peers::FreePort(SOCK_DGRAM);
  std::string config = dir / "rapi.kvn";
  std::ofstream(config) << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\nRCL=NETASSIST\nPORT="
                        << port << "\n";
  std::string script = dir / "up.cmm";
  std::ofstream(script) << "SYStem.Up\nTrace.METHOD ART\n";
  setenv("KVNSYS", dir.path().c_str(), 1);
  setenv("KVNTMP", dir.path().c_str(), 1);
  peers::Process kvnview({program, "-c", config + "," + script}, dir / "kvnview.out", 60);
  ASSERT_TRUE(kvnview.WaitForOutput("Starting up link...")) << kvnview.Output();
  Client client(static_cast<std::uint16_t>(port));
  ASSERT_TRUE(client.Connect()) << kvnview.Output();
  client.Ask({static_cast<std::uint16_t>(('q' << 8) | 2), 0x2001});
  std::uint8_t state = 0;
  for (int round = 0; round < 100 && state != 1; ++round) {
    Bytes r = client.Message(16, 0x30, {});
    ASSERT_EQ(r.size(), 3u) << kvnview.Output();
    state = r[2];
  }
  ASSERT_EQ(state, 1) << kvnview.Output();

  // ART, OFF, nothing recorded: records 0 .. -1.
  const Bytes art = client.Message(128, 0x40, {});
  ASSERT_EQ(art.size(), 18u) << kvnview.Output();
  EXPECT_EQ(art[2], 0);  // OFF
  EXPECT_EQ(Bytes(art.begin() + 10, art.end()), Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Record -1 lies outside; source 5 does not exist.
  const Bytes record = client.Message(129, 0x41, {0xFFFF, 0xFFFF, 16});
  ASSERT_EQ(record.size(), 18u);
  EXPECT_EQ(record[2], 254);
  const Bytes none = client.Message(130, 0x42, {5});
  ASSERT_EQ(none.size(), 18u);
  EXPECT_EQ(none[2], 0xFF);
  const Bytes list = client.Message(131, 0x43, {0, 0xFFFF, 0xFFFF, 1, 0, 2});
  EXPECT_EQ(list, Bytes({0x00, 0x43, 254, 0, 0, 0, 254, 0, 0, 0}));
}

}  // namespace
