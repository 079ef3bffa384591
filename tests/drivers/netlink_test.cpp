// The NetLink driver of slot 9: settings, capabilities, the socket, packet
// lists sent to one UDP address and the answer taken from that address only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "drivers/drvnetlink.h"
#include "tests/support/peers.h"

namespace {

// A UDP echo peer on 127.0.0.1: answers each datagram with itself after a
// delay, from its own port.
class EchoPeer {
 public:
  // The socket is bound and its port known before the thread starts, so Run never sees a
  // half-prepared peer and port() is valid as soon as the constructor returns.
  explicit EchoPeer(int delayMs = 0) : delayMs_(delayMs) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, which lets the system choose a free one. getsockname
    // then reads the choice back.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  // The order matters: the thread is told to stop and joined before the socket is closed, so Run
  // cannot use a descriptor that is already gone.
  ~EchoPeer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::uint16_t port() const { return port_; }
  // A datagram is counted before the delay and the reply, so once a sender holds its echo, that
  // datagram is included.
  int received() const { return received_; }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The timeout of 20 ms brings the loop back to stop_ even when nothing arrives. Without it
      // the destructor could wait forever in join.
      if (poll(&p, 1, 20) <= 0) continue;
      std::uint8_t buffer[2048];
      sockaddr_in from{};
      socklen_t n = sizeof from;
      const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
      if (got < 0) continue;
      ++received_;
      // The delay holds up the whole loop, so datagrams are answered one after another: with 300
      // ms, two sent together are answered after about 300 and 600 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
      // Sending from the bound socket gives the reply the source port the driver sent to.
      sendto(fd_, buffer, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), n);
    }
  }
  int fd_ = -1;
  std::uint16_t port_ = 0;
  int delayMs_;
  // Written by the test's thread and read by the peer's thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::atomic<int> received_{0};
  std::thread thread_;
};

class NetLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { KVN_ResetAll(); }
  // The driver is stopped through operation 1 before the reset, so a socket or log left open by a
  // test that ended early does not reach the next one.
  void TearDown() override {
    std::uint32_t state = 0;
    Call({1, 0}, state);
    KVN_ResetAll();
  }
  // Builds a request from a 16-bit little-endian length followed by the operation byte and its
  // data, then passes it to the driver. The reply's length field holds the capacity on entry and
  // the data length on return.
  static std::vector<std::uint8_t> Call(const std::vector<std::uint8_t>& opAndData, std::uint32_t& state,
                                        bool* written = nullptr) {
    std::vector<std::uint8_t> request(2 + opAndData.size());
    StoreU16LE(request.data(), static_cast<std::uint16_t>(opAndData.size()));
    std::copy(opAndData.begin(), opAndData.end(), request.begin() + 2);
    std::vector<std::uint8_t> reply(2 + 2048, 0xEE);
    StoreU16LE(reply.data(), 2048);
    DRV_NetLinkDriver(request, reply, state);
    // An untouched field still reads 2048, the capacity stored above, so that value counts as not
    // written.
    if (written) *written = !(reply[0] == 0xEE && reply[1] == 0xEE) && LoadU16LE(reply.data()) != 2048;
    // If the driver writes nothing, n is still 2048 and the caller gets 2048 filler bytes. An
    // expectation of an empty result therefore also proves that the driver stored a length of
    // zero.
    const std::size_t n = LoadU16LE(reply.data());
    if (n > 2048) return {};
    return std::vector<std::uint8_t>(reply.begin() + 2, reply.begin() + 2 + static_cast<std::ptrdiff_t>(n));
  }
  // Sends operation 2 with the line and a terminating zero. An accepted setting answers with no
  // data, a refused one with the 32-byte error block.
  static std::vector<std::uint8_t> Setting(const std::string& line) {
    std::vector<std::uint8_t> r{2};
    r.insert(r.end(), line.begin(), line.end());
    r.push_back(0);
    std::uint32_t state = 0;
    return Call(r, state);
  }
  // A transfer to 127.0.0.1 with the packets (each gets its big-endian
  // length in front) and the end mark.
  static std::vector<std::uint8_t> Transfer(const std::vector<std::string>& packets) {
    std::vector<std::uint8_t> r{4, 0, 0, 0, 0};
    StoreU32LE(r.data() + 1, 0x7F000001u);
    for (const std::string& p : packets) {
      // The length counts its own two bytes: "first" has 5 letters and is sent with 0, 7 in front.
      const std::size_t n = p.size() + 2;
      r.push_back(static_cast<std::uint8_t>(n >> 8));
      r.push_back(static_cast<std::uint8_t>(n));
      r.insert(r.end(), p.begin(), p.end());
    }
    r.push_back(0);
    r.push_back(0);
    std::uint32_t state = 0;
    return Call(r, state);
  }
  // The form in which an echoed packet comes back, length prefix included, so tests can compare it
  // directly with what Transfer returns.
  static std::vector<std::uint8_t> Packet(const std::string& p) {
    std::vector<std::uint8_t> v{static_cast<std::uint8_t>((p.size() + 2) >> 8), static_cast<std::uint8_t>(p.size() + 2)};
    v.insert(v.end(), p.begin(), p.end());
    return v;
  }
  // Operation 9 takes the address as text and answers with six bytes: the address and then the
  // port, both little-endian. A result of 0 means the answer had another size.
  static std::uint16_t LocalPort() {
    std::uint32_t state = 0;
    const std::vector<std::uint8_t> r = Call({9, '1', '2', '7', '.', '0', '.', '0', '.', '1', 0}, state);
    EXPECT_EQ(r.size(), 6u);
    if (r.size() != 6) return 0;
    EXPECT_EQ(LoadU32LE(r.data()), 0x7F000001u);
    return LoadU16LE(r.data() + 4);
  }
};

TEST_F(NetLinkTest, SettingsAndCapabilities) {
  // The expected error block is 32 bytes: two zeros, the 12 letters from offset 2, and zeros to
  // the end.
  const std::vector<std::uint8_t> syntax = [] {
    std::vector<std::uint8_t> v(32, 0);
    std::memcpy(v.data() + 2, "syntax error", 12);
    return v;
  }();
  EXPECT_TRUE(Setting("PORT=20001").empty());
  EXPECT_TRUE(Setting("PACKLEN=512").empty());
  // A value with a letter in it, an empty value and an unknown name are all refused with the same
  // block.
  EXPECT_EQ(Setting("PORT=2x"), syntax);
  EXPECT_EQ(Setting("PORT="), syntax);
  EXPECT_EQ(Setting("SPEED=3"), syntax);
  std::uint32_t state = 0;
  const std::vector<std::uint8_t> caps = Call({3}, state);
  ASSERT_EQ(caps.size(), 68u);
  EXPECT_EQ(caps[0], '5');
  EXPECT_EQ(caps[1], 0x10);
  EXPECT_EQ(caps[2], 0x10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&caps[3])), "NETLINK");
  EXPECT_EQ((std::vector<std::uint8_t>(caps.begin() + 64, caps.end())), (std::vector<std::uint8_t>{0, 0x41, 0, 0x64}));
  // Starts as true, so the later false can only come from Call.
  bool written = true;
  Call({7}, state, &written);
  EXPECT_FALSE(written);  // unknown operations write no reply
}

TEST_F(NetLinkTest, PacketsGoOutAndTheAnswerComesBack) {
  EchoPeer peer;
  EXPECT_TRUE(Setting("PORT=" + std::to_string(peer.port())).empty());
  std::uint32_t state = 0;
  EXPECT_TRUE(Call({5}, state).empty());
  EXPECT_TRUE(Call({5}, state).empty());  // a second open keeps the socket
  const std::vector<std::uint8_t> answer = Transfer({"first", "second"});
  // The peer echoes both datagrams, but a transfer returns just one answer, the first to arrive.
  EXPECT_EQ(answer, Packet("first"));
  // The other echo waits on the socket and is dropped by the next transfer.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Transfer({"third"}), Packet("third"));
  // Each packet of a list travels as its own datagram: two from the first transfer and one from
  // the second.
  EXPECT_EQ(peer.received(), 3);
}

TEST_F(NetLinkTest, AnswersFromOtherSendersAreIgnored) {
  // The peer waits 300 ms and the other sender only 50, so the foreign datagram reaches the socket
  // while the real answer is still outstanding.
  EchoPeer peer(300);
  EXPECT_TRUE(Setting("PORT=" + std::to_string(peer.port())).empty());
  std::uint32_t state = 0;
  ASSERT_TRUE(Call({5}, state).empty());
  const std::uint16_t local = LocalPort();
  ASSERT_NE(local, 0);
  // Another sender answers first.
  std::thread intruder([local] {
    // The pause lets the main thread enter Transfer first. A datagram that arrived earlier could
    // be dropped as a leftover, and the test would not show that the sender is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(local);
    sendto(fd, "\x00\x07forged", 8, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
  });
  const std::vector<std::uint8_t> answer = Transfer({"real"});
  // Joined before the result is checked, since destroying a thread that is still joinable ends the
  // program.
  intruder.join();
  EXPECT_EQ(answer, Packet("real"));
}

TEST_F(NetLinkTest, DiagLogsTheTraffic) {
  char pattern[] = "/tmp/netlinkXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::filesystem::path previous = std::filesystem::current_path();
  // The log is written to the current directory, so the test moves into its own. This affects the
  // whole process and is undone before the log is examined.
  std::filesystem::current_path(dir);
  {
    EchoPeer peer;
    EXPECT_TRUE(Setting("PORT=" + std::to_string(peer.port())).empty());
    EXPECT_TRUE(Setting("DIAG").empty());
    std::uint32_t state = 0;
    ASSERT_TRUE(Call({5}, state).empty());
    EXPECT_EQ(Transfer({"ABCD"}), Packet("ABCD"));
    Call({1, 0}, state);  // stop: the log is closed
  }
  std::filesystem::current_path(previous);
  std::ifstream in(dir / "diag.kvn");
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  // One line for each direction. "ABCD" with its prefix makes len 6, and the dump shows the first
  // four bytes: the prefix 0 6 and then 41 42 for 'A' and 'B'.
  EXPECT_EQ(log,
            "transmit to: 127.0.0.1 len: 6 msg: 0 6 41 42 ..., o.k.\n"
            "receive maxlen: 1472, from: 127.0.0.1 len: 6 msg: 0 6 41 42 ..., o.k.\n");
  std::filesystem::remove_all(dir);
}

TEST_F(NetLinkTest, AnEmptyListSendsNothingAndWaits) {
  EchoPeer peer;
  EXPECT_TRUE(Setting("PORT=" + std::to_string(peer.port())).empty());
  std::uint32_t state = 0;
  ASSERT_TRUE(Call({5}, state).empty());
  EXPECT_TRUE(Transfer({}).empty());
  // Shows that the end mark of the list is not sent as a datagram.
  EXPECT_EQ(peer.received(), 0);
  // Without a socket a transfer answers empty at once.
  Call({1, 0}, state);
  EXPECT_TRUE(Transfer({"x"}).empty());
}

// socat as the peer: every datagram is answered by "cat" from the peer's
// port after 300 ms; meanwhile another sender answers first. The log of the
// session and the answer are those of the peer.
TEST_F(NetLinkTest, SocatPeerAnswersThePacketListAndOtherSendersAreIgnored) {
  if (!peers::OnPath("socat")) GTEST_SKIP() << "socat is not installed";
  char pattern[] = "/tmp/netlinkXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  // The port is picked before the start because socat needs it on its command line.
  const int port = peers::FreePort(SOCK_DGRAM);
  peers::Process socat({"socat", "-d", "-d", "UDP4-RECVFROM:" + std::to_string(port) + ",bind=127.0.0.1,fork",
                        "SYSTEM:sleep 0.3; cat"},
                       (dir / "socat.out").string());
  // A datagram sent before socat listens would be lost, so the test waits until its output reports
  // that it is receiving.
  ASSERT_TRUE(socat.WaitForOutput("receiving on")) << socat.Output();
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  // Declared outside the block so that it can be checked after the driver has stopped and the
  // directory is restored.
  std::vector<std::uint8_t> answer;
  {
    EXPECT_TRUE(Setting("PORT=" + std::to_string(port)).empty());
    EXPECT_TRUE(Setting("DIAG").empty());
    std::uint32_t state = 0;
    EXPECT_TRUE(Call({5}, state).empty());
    const std::uint16_t local = LocalPort();
    std::thread intruder([local] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(local);
      sendto(fd, "\x00\x07forged", 8, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      close(fd);
    });
    answer = Transfer({"ABCD"});
    intruder.join();
    Call({1, 0}, state);  // stop: the log is closed
  }
  std::filesystem::current_path(previous);
  EXPECT_EQ(answer, Packet("ABCD"));
  std::ifstream in(dir / "diag.kvn");
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(log,
            "transmit to: 127.0.0.1 len: 6 msg: 0 6 41 42 ..., o.k.\n"
            "receive maxlen: 1472, from: 127.0.0.1 len: 6 msg: 0 6 41 42 ..., o.k.\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
