// Synchronised run control between instances over the real InterCom
// channel: a kvnview program, connected to its own QEMU through the GDB
// back-end, is the slave; the test plays its master from a UDP socket of its
// own.  The slave's target runs and stops when the master asks, and a
// datagram from a port the slave was not connected to changes nothing.
// Skips when QEMU is not installed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peers.h"

namespace {

// A UDP socket on loopback that speaks the InterCom datagram form: 0x44,
// kind, the sender's port, then the message.
class InterComSocket {
 public:
  InterComSocket() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~InterComSocket() { close(fd_); }
  std::uint16_t port() const { return port_; }

  void Send(std::uint16_t to, std::vector<std::uint8_t> message) const {
    std::vector<std::uint8_t> packet = {0x44, 0, static_cast<std::uint8_t>(port_), static_cast<std::uint8_t>(port_ >> 8)};
    packet.insert(packet.end(), message.begin(), message.end());
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(to);
    sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

  // The next SYnch message (its two letters), "" after the time-out.
  std::string Receive(int ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      std::uint8_t buffer[512];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n >= 8 && buffer[0] == 0x44 && buffer[4] == 16 && buffer[5] == 2)
        return std::string(reinterpret_cast<char*>(buffer + 6), 2);
    }
    return "";
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class SynchProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peers::OnPath("qemu-system-nios2")) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  }

  std::string QemuStatus() const {
    peers::Monitor monitor(monitor_);
    return monitor.ok() ? monitor.Command("info status") : "no monitor";
  }

  bool WaitForStatus(const std::string& word, int ms = 5000) const {
    for (int waited = 0; waited < ms; waited += 50) {
      if (QemuStatus().find(word) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  peers::TempDir dir_;
  std::string monitor_;
};

TEST_F(SynchProgramTest, TheSlaveFollowsItsMasterAndNobodyElse) {
  // QEMU with a loop in RAM, held at reset.
  const std::string bin = dir_ / "prog.bin";
  {
    std::ofstream out(bin, std::ios::binary);
    for (std::uint32_t w : {0x10800044u, 0x003FFE06u}) {
      const char b[4] = {static_cast<char>(w), static_cast<char>(w >> 8), static_cast<char>(w >> 16),
                         static_cast<char>(w >> 24)};
      out.write(b, 4);
    }
  }
  const int gdbPort = peers::FreePort();
  monitor_ = dir_ / "monitor.sock";
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", bin, "-S", "-display", "none",
                       "-serial", "none", "-monitor", "unix:" + monitor_ + ",server,nowait", "-gdb",
                       "tcp:127.0.0.1:" + std::to_string(gdbPort)},
                      dir_ / "qemu.out");
  ASSERT_TRUE(peers::WaitForTcp(gdbPort)) << qemu.Output();

  InterComSocket master;
  InterComSocket stranger;
  const int slavePort = peers::FreePort(SOCK_DGRAM);
  const std::string cfg = dir_ / "cfg.kvn";
  std::ofstream(cfg) << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nIC=NETASSIST\nPORT=" << slavePort
                     << "\n\nKEZ=GDB tcp:127.0.0.1:" << gdbPort << "\n";
  const std::string script = dir_ / "slave.cmm";
  const std::string ready = dir_ / "ready.txt";
  std::ofstream(script) << "SYStem.Up\nSYnch.SlaveGo ON\nSYnch.SlaveBreak ON\nSYnch.Connect localhost:"
                        << master.port() << "\nOPEN #1 " << ready << " /Create\nWRITE #1 \"up \" SYSTEM.UP()\nCLOSE #1\nENDDO\n";
  peers::Process slave({"env", "KVNSYS=" KVN_BINARY_DIR "/sys", "KVNTMP=" + dir_.path(), KVN_BINARY_DIR "/kvnview",
                        "-c", cfg + "," + script},
                       dir_ / "slave.out", 60);
  ASSERT_TRUE(peers::WaitForFile(ready, 20000)) << slave.Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::ifstream readyFile(ready);
  std::string upLine;
  std::getline(readyFile, upLine);
  EXPECT_EQ(upLine.rfind("up TRUE", 0), 0u) << upLine;
  EXPECT_NE(QemuStatus().find("paused"), std::string::npos);

  // A go from a port the slave was not connected to changes nothing.
  stranger.Send(static_cast<std::uint16_t>(slavePort), {16, 2, 'M', 'G'});
  EXPECT_EQ(stranger.Receive(1000), "");
  EXPECT_NE(QemuStatus().find("paused"), std::string::npos);

  // The master's go: acknowledged, released, started.
  master.Send(static_cast<std::uint16_t>(slavePort), {16, 2, 'M', 'G'});
  ASSERT_EQ(master.Receive(5000), "AG") << slave.Output();
  master.Send(static_cast<std::uint16_t>(slavePort), {16, 2, 'M', 'X'});
  ASSERT_EQ(master.Receive(5000), "AX") << slave.Output();
  master.Send(static_cast<std::uint16_t>(slavePort), {16, 2, 'M', 'A'});
  EXPECT_TRUE(WaitForStatus("running")) << slave.Output();

  // The master's break stops it.
  master.Send(static_cast<std::uint16_t>(slavePort), {16, 2, 'M', 'B'});
  EXPECT_EQ(master.Receive(5000), "AB");
  EXPECT_TRUE(WaitForStatus("paused")) << slave.Output();
}

}  // namespace
