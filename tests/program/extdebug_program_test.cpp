// The debugger link of RTOS extensions in a real kvnview: while the program
// loads an extension, a debugger on loopback, speaking InterCom datagrams as
// another instance does, attaches, finds the initialization routine stopped,
// reads its registers and memory, writes a register, single-steps it and
// resumes it.  A sender that the InterCom channel does not accept is not
// heard: the routine runs through unattached.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/peers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Text and data of tests/rtos/ppcsim/debuglink/debuglink.s.
constexpr std::uint32_t kDataAddress = 0x20000;

// A UDP socket that sends InterCom datagrams (0x44, index, own port, message)
// to the program and takes the ones it sends back.
class InterComSocket {
 public:
  explicit InterComSocket(const std::string& address = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~InterComSocket() { close(fd_); }
  InterComSocket(const InterComSocket&) = delete;
  InterComSocket& operator=(const InterComSocket&) = delete;
  bool bound() const { return bound_; }

  void Send(const std::string& address, int port, const Bytes& message) const {
    Bytes packet = {0x44, 0, static_cast<std::uint8_t>(port_), static_cast<std::uint8_t>(port_ >> 8)};
    packet.insert(packet.end(), message.begin(), message.end());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // The message of the next InterCom datagram within ms, or none.
  std::optional<Bytes> Receive(int ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) > 0) {
        std::uint8_t buffer[2048];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n >= 4 && buffer[0] == 0x44) return Bytes(buffer + 4, buffer + n);
      } else if (left.count() <= 0) {
        return std::nullopt;
      }
    }
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
  std::uint16_t port_ = 0;
};

Bytes Request(std::uint8_t command, std::size_t size, std::uint32_t address = 0, std::uint16_t count = 0) {
  Bytes m(size, 0);
  m[0] = 16;
  m[1] = 3;
  m[8] = command;
  if (size >= 26) {
    for (int b = 0; b < 4; ++b) m[16 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(address >> (8 * b));
    m[24] = static_cast<std::uint8_t>(count);
    m[25] = static_cast<std::uint8_t>(count >> 8);
  }
  return m;
}

std::uint32_t Be32(const Bytes& m, std::size_t at) {
  return (std::uint32_t{m[at]} << 24) | (std::uint32_t{m[at + 1]} << 16) | (std::uint32_t{m[at + 2]} << 8) | m[at + 3];
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first IPv4 address of this machine that is not a loopback address;
// empty when there is none.
std::string OtherLocalAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string found;
  for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const in_addr a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    if ((ntohl(a.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &a, text, sizeof text)) found = text;
  }
  freeifaddrs(list);
  return found;
}

class ExtensionDebugProgram : public ::testing::Test {
 protected:
  // The program waits for the file "go", loads the extension (its
  // initialization routine runs), writes "done", and quits once "finish"
  // is there; its messages go to log.txt.
  std::unique_ptr<peers::Process> Start(int port, const std::string& extra = "") {
    const std::string cfg = dir_ / "target.kvn";
    std::ofstream(cfg) << "OS=\nID=target\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nIC=NETASSIST\nPORT=" << port << "\n"
                       << extra << "\nKEZ=SIM\n";
    const std::string cmm = dir_ / "target.cmm";
    std::ofstream(cmm) << "AREA.OPEN A000 " << Path("log.txt") << "\n"
                       << "OPEN #1 " << Path("ready") << " /Create\nCLOSE #1\n"
                       << "WAIT OS.FILE(" << Path("go") << ") 60.s\n"
                       << "EXTension.CONFIG " KVN_SOURCE_DIR "/tests/rtos/ppcsim/debuglink/debuglink.kvn\n"
                       << "OPEN #1 " << Path("done") << " /Create\nCLOSE #1\n"
                       << "WAIT OS.FILE(" << Path("finish") << ") 60.s\n"
                       << "AREA.CLOSE A000\nQUIT 0\n";
    return std::make_unique<peers::Process>(
        std::vector<std::string>{"env", "KVNSYS=" KVN_BINARY_DIR "/sys", "KVNTMP=" + dir_.path(),
                                 KVN_BINARY_DIR "/kvnview", "-c", cfg + "," + cmm},
        dir_ / "target.log", 90);
  }
  std::string Path(const std::string& name) const { return dir_ / name; }
  void Touch(const std::string& name) const { std::ofstream(Path(name)) << "\n"; }
  peers::TempDir dir_;
};

TEST_F(ExtensionDebugProgram, ADebuggerOnLoopbackAttachesReadsAndSteps) {
  const int port = peers::FreePort(SOCK_DGRAM);
  auto target = Start(port);
  ASSERT_TRUE(peers::WaitForFile(Path("ready"), 20000)) << target->Output();
  InterComSocket debugger;
  ASSERT_TRUE(debugger.bound());
  // Each request is answered in place: 16, 4, ..., the status at byte 12.
  auto exchange = [&](const Bytes& request) {
    debugger.Send("127.0.0.1", port, request);
    std::optional<Bytes> reply = debugger.Receive(10000);
    if (!reply) {
      ADD_FAILURE() << "no answer to command " << int{request[8]} << "\n" << target->Output();
      return Bytes(request.size(), 0);
    }
    EXPECT_EQ((*reply)[0], 16);
    EXPECT_EQ((*reply)[1], 4);
    EXPECT_EQ((*reply)[8], request[8]);
    return *reply;
  };
  auto registers = [&] {
    const Bytes r = exchange(Request(30, 176));
    EXPECT_EQ(r.size(), 176u);
    EXPECT_EQ(r[12], 1);
    return r;
  };
  auto read = [&](std::uint32_t address) {
    const Bytes r = exchange(Request(10, 32, address, 4));
    EXPECT_EQ(r.size(), 20u);
    EXPECT_EQ(r[12], 1);
    return r.size() >= 20 ? Be32(r, 16) : 0u;
  };
  // A step runs one instruction; the routine stops again before the next
  // request is read.
  auto step = [&] { EXPECT_EQ(exchange(Request(41, 16))[12], 1); };

  Bytes attach = Request(1, 16);
  attach[9] = 2;  // stop before the next instruction
  const Bytes attached = exchange(attach);
  EXPECT_EQ(attached.size(), 16u);
  EXPECT_EQ(attached[12], 1);

  Touch("go");
  // The load's routine stops before its first instruction.
  bool stopped = false;
  for (int tries = 0; tries < 500 && !stopped; ++tries) {
    const Bytes state = exchange(Request(2, 18));
    ASSERT_EQ(state.size(), 18u);
    stopped = state[16] == 0;
  }
  ASSERT_TRUE(stopped) << target->Output();
  Bytes r = registers();
  EXPECT_EQ(Be32(r, 148), 0u);  // PC at the entry
  EXPECT_EQ(read(0), 0x38600011u);  // li r3, 0x11
  EXPECT_EQ(read(kDataAddress), 0xCAFEF00Du);

  step();
  r = registers();
  EXPECT_EQ(Be32(r, 148), 4u);
  EXPECT_EQ(Be32(r, 16 + 4 * 3), 0x11u);

  // r4 = 0x100 for the add that comes next.
  Bytes setR4 = Request(31, 148, 0, 1);
  setR4[16] = 4 * 4;
  setR4[146] = 0x01;
  EXPECT_EQ(exchange(setR4)[12], 1);
  step();
  r = registers();
  EXPECT_EQ(Be32(r, 148), 8u);
  EXPECT_EQ(Be32(r, 16 + 4 * 3), 0x111u);

  step();  // lis r5, 2
  step();  // stw r3, 0(r5)
  EXPECT_EQ(Be32(registers(), 148), 16u);
  EXPECT_EQ(read(kDataAddress), 0x111u);

  // Resumed, the routine returns and the load completes.
  EXPECT_EQ(exchange(Request(44, 16))[12], 1);
  ASSERT_TRUE(peers::WaitForFile(Path("done"), 20000)) << target->Output();
  // No routine runs now: the register request is refused.
  const Bytes idle = exchange(Request(30, 176));
  EXPECT_EQ(idle.size(), 18u);
  EXPECT_EQ(idle[12], 16);

  Touch("finish");
  int status = -1;
  EXPECT_TRUE(target->WaitExit(20000, &status)) << target->Output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << target->Output();
  const std::string log = ReadAll(Path("log.txt"));
  EXPECT_NE(log.find("Hyperprocessor Debugger Attached."), std::string::npos) << log;
  EXPECT_EQ(log.find("PPCSIM"), std::string::npos) << log;
}

// The program listens on every interface; the debugger sends from an
// address that is neither loopback nor a configured peer.
TEST_F(ExtensionDebugProgram, ADebuggerTheInterComChannelDoesNotAcceptIsIgnored) {
  const std::string address = OtherLocalAddress();
  if (address.empty()) GTEST_SKIP() << "no interface besides loopback";
  const int port = peers::FreePort(SOCK_DGRAM);
  auto target = Start(port, "BIND=0.0.0.0\n");
  ASSERT_TRUE(peers::WaitForFile(Path("ready"), 20000)) << target->Output();
  InterComSocket stranger(address);
  ASSERT_TRUE(stranger.bound());
  Bytes attach = Request(1, 16);
  attach[9] = 2;
  stranger.Send(address, port, attach);
  // A loopback sender is heard: its answer comes after the stranger's
  // datagram was taken off the socket.
  InterComSocket local;
  local.Send("127.0.0.1", port, Request(2, 18));
  const std::optional<Bytes> state = local.Receive(10000);
  ASSERT_TRUE(state) << target->Output();
  EXPECT_EQ((*state)[16], 1);  // nothing stopped
  ASSERT_TRUE(target->WaitForOutput("WARNING: other system tried to connect")) << target->Output();

  // Not attached: the load's routine runs through.
  Touch("go");
  ASSERT_TRUE(peers::WaitForFile(Path("done"), 20000)) << target->Output();
  Touch("finish");
  int status = -1;
  EXPECT_TRUE(target->WaitExit(20000, &status)) << target->Output();
  EXPECT_FALSE(stranger.Receive(0)) << "the stranger got an answer";
  const std::string log = ReadAll(Path("log.txt"));
  EXPECT_EQ(log.find("Hyperprocessor Debugger Attached."), std::string::npos) << log;
}

}  // namespace
