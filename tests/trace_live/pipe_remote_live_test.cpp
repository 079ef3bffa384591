// The real kvnview program in PIPE mode with a remote-control channel: a
// UDP client opens three stream channels of the streaming analyzer, has a
// PipeSAVE file replayed, and reads the routed messages framed, unframed
// and cut to a small buffer; closed channels refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/drivers/udp_client.h"
#include "tests/support/peers.h"

namespace {

using udptest::Bytes;

std::uint16_t Lo(std::uint32_t v) { return static_cast<std::uint16_t>(v); }
std::uint16_t Hi(std::uint32_t v) { return static_cast<std::uint16_t>(v >> 16); }

std::uint32_t Word(const Bytes& reply) {
  return reply.size() >= 6 ? static_cast<std::uint32_t>(reply[2] | (reply[3] << 8) | (reply[4] << 16) |
                                                        (static_cast<std::uint32_t>(reply[5]) << 24))
                           : 0u;
}

// A RAW message: the 64-bit time, then the four samples.
Bytes Raw(std::uint64_t time, Bytes samples) {
  Bytes m;
  for (int i = 0; i < 8; ++i) m.push_back(static_cast<std::uint8_t>(time >> (8 * i)));
  m.insert(m.end(), samples.begin(), samples.end());
  return m;
}

TEST(PipeRemoteLiveTest, AClientReadsStreamChannelsOfAReplay) {
  const std::string program = KVN_BINARY_DIR "/kvnview";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "kvnview is not built";
  peers::TempDir dir;
  const int port = peers::FreePort(SOCK_DGRAM);
  const std::string config = dir / "pipe.kvn";
  std::ofstream(config) << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\nRCL=NETASSIST\nPORT="
                        << port << "\n";
  // Three data words on base 1, one on base 2.
  const std::string replay = dir / "in.psave";
  {
    std::ofstream out(replay, std::ios::binary);
    std::string head("korvane wexlantor PipeSAVE    \x1a\0", 32);
    head += std::string(16, '\0');
    out << head;
    for (const std::uint32_t w : {0x00010021u, 0x00000003u, 0x00000005u, 0x80000001u, 0x00020654u, 0x80000002u})
      for (int i = 0; i < 4; ++i) out.put(static_cast<char>(w >> (8 * i)));
  }
  const std::string script = dir / "up.cmm";
  std::ofstream(script) << "SYStem.Up\nDIAG 0x1502\nWX.DM RAW\nWX.MODE PIPE\n";
  setenv("KVNSYS", dir.path().c_str(), 1);
  setenv("KVNTMP", dir.path().c_str(), 1);
  peers::Process kvnview({program, "-c", config + "," + script}, dir / "kvnview.out", 60);
  ASSERT_TRUE(kvnview.WaitForOutput("Starting up link...")) << kvnview.Output();
  udptest::RapiClient client(static_cast<std::uint16_t>(port));
  ASSERT_TRUE(client.Connect()) << kvnview.Output();
  client.Ask({static_cast<std::uint16_t>(('q' << 8) | 2), 0x2001});

  Bytes name = {'@', 'k', 'e', 's', 't', 'o', 'w', 'r', 'a', 'n', 'd', ':', 't', 0, 'r'};
  // Until the start-up script has reached PIPE mode, an open answers 1.
  std::uint32_t first = 1;
  for (int round = 0; round < 200 && first == 1; ++round) {
    first = Word(client.MessageBytes(161, 0x40, name));
    if (first == 1) usleep(20000);
  }
  ASSERT_EQ(first, 0xFFFFFF00u) << kvnview.Output();
  const std::uint32_t second = Word(client.MessageBytes(161, 0x41, name));
  const std::uint32_t third = Word(client.MessageBytes(161, 0x42, name));
  EXPECT_EQ(second, 0xFFFFFF01u);
  EXPECT_EQ(third, 0xFFFFFF02u);

  // The replay, as a command line of the client.
  const std::string command = "WX.PRP \"" + replay + "\"";
  std::vector<std::uint16_t> words = {static_cast<std::uint16_t>(('r' << 8) | (2 + command.size() + 1)), 0x5002};
  for (std::size_t i = 0; i <= command.size(); i += 2)
    words.push_back(static_cast<std::uint16_t>(static_cast<std::uint8_t>(command[i]) |
                                               (i + 1 < command.size() ? command[i + 1] << 8 : 0)));
  client.Ask(words);

  const Bytes m0 = Raw(1u << 20, {1, 2, 255, 255}), m1 = Raw(1u << 20, {3, 255, 255, 255}),
              m2 = Raw(1u << 20, {5, 255, 255, 255}), m3 = Raw(2u << 20, {4, 5, 6, 255});
  // Receives without waiting until the replay's messages are there.
  const auto receive = [&](std::uint32_t handle, std::uint16_t flags, std::uint16_t length, std::uint8_t id) {
    return client.Message(162, id, {Lo(handle), Hi(handle), flags, length});
  };
  const auto answer = [](std::uint8_t status, std::uint8_t id, std::initializer_list<Bytes> parts) {
    Bytes out = {status, id};
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const auto framed = [](const Bytes& m) {
    Bytes out = {static_cast<std::uint8_t>(m.size()), 0};
    out.insert(out.end(), m.begin(), m.end());
    return out;
  };
  Bytes r;
  for (int round = 0; round < 200; ++round) {
    r = receive(first, 0, 4096, 0x43);
    if (r.size() > 2) break;
    usleep(20000);
  }
  ASSERT_EQ(r, answer(0, 0x43, {m0})) << kvnview.Output();
  EXPECT_EQ(receive(first, 0, 4096, 0x44), answer(0, 0x44, {m1}));
  // Framed: every waiting block with its length word.
  EXPECT_EQ(receive(second, 0x40, 4096, 0x45), answer(0, 0x45, {framed(m0), framed(m1), framed(m2), framed(m3)}));
  // A framed buffer of 8 bytes takes the first 6 bytes of the block; the
  // rest of it is gone.
  EXPECT_EQ(receive(third, 0x40, 8, 0x46), answer(0, 0x46, {Bytes{6, 0}, Bytes(m0.begin(), m0.begin() + 6)}));
  EXPECT_EQ(receive(third, 0, 4096, 0x47), answer(0, 0x47, {m1}));
  // Closed, the channel refuses; its number is the next open's again.
  EXPECT_EQ(client.Message(166, 0x48, {Lo(second), Hi(second)}), Bytes({0x00, 0x48}));
  EXPECT_EQ(receive(second, 0, 4096, 0x49), Bytes({0x01, 0x49}));
  EXPECT_EQ(Word(client.MessageBytes(161, 0x4A, name)), 0xFFFFFF01u);
}

}  // namespace
