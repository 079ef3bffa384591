// Synchronised run control between instances over the real InterCom
// channel, each kvnview program connected to its own QEMU through the GDB
// back-end: two programs, where Go and Break on the master start and stop
// the slave's target too; and a slave whose master the test plays from a UDP
// socket, where a datagram from a port the slave was not connected to
// changes nothing.  Skips when QEMU is not installed.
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
  // A QEMU with a loop in RAM, held at reset, and its monitor.
  struct Qemu {
    std::unique_ptr<peers::Process> process;
    std::string monitor;
    int gdbPort = 0;
  };

  void SetUp() override {
    if (!peers::OnPath("qemu-system-nios2")) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  }

  Qemu StartQemu(const std::string& name) const {
    const std::string bin = dir_ / "prog.bin";
    {
      std::ofstream out(bin, std::ios::binary);
      for (std::uint32_t w : {0x10800044u, 0x003FFE06u}) {  // loop: addi r2, r2, 1 ; br loop
        const char b[4] = {static_cast<char>(w), static_cast<char>(w >> 8), static_cast<char>(w >> 16),
                           static_cast<char>(w >> 24)};
        out.write(b, 4);
      }
    }
    Qemu q;
    q.gdbPort = peers::FreePort();
    q.monitor = dir_ / (name + ".sock");
    q.process = std::make_unique<peers::Process>(
        std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", bin, "-S", "-display",
                                 "none", "-serial", "none", "-monitor", "unix:" + q.monitor + ",server,nowait", "-gdb",
                                 "tcp:127.0.0.1:" + std::to_string(q.gdbPort)},
        dir_ / (name + ".out"));
    EXPECT_TRUE(peers::WaitForTcp(q.gdbPort)) << q.process->Output();
    return q;
  }

  // A kvnview program on the QEMU with its InterCom port, running the script.
  std::unique_ptr<peers::Process> StartKvnview(const std::string& name, const Qemu& q, int interComPort,
                                               const std::string& script) const {
    const std::string cfg = dir_ / (name + ".kvn");
    std::ofstream(cfg) << "OS=\nID=" << name << "\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nIC=NETASSIST\nPORT="
                       << interComPort << "\n\nKEZ=GDB tcp:127.0.0.1:" << q.gdbPort << "\n";
    const std::string cmm = dir_ / (name + ".cmm");
    std::ofstream(cmm) << script;
    return std::make_unique<peers::Process>(
        std::vector<std::string>{"env", "KVNSYS=" KVN_BINARY_DIR "/sys", "KVNTMP=" + dir_.path(),
                                 KVN_BINARY_DIR "/kvnview", "-c", cfg + "," + cmm},
        dir_ / (name + ".log"), 90);
  }

  // Script lines that create a file holding "up " and SYSTEM.UP().
  static std::string Mark(const std::string& path) {
    return "OPEN #1 " + path + " /Create\nWRITE #1 \"up \" SYSTEM.UP()\nCLOSE #1\n";
  }

  static std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
  }

  static std::string QemuStatus(const Qemu& q) {
    peers::Monitor monitor(q.monitor);
    return monitor.ok() ? monitor.Command("info status") : "no monitor";
  }

  static bool WaitForStatus(const Qemu& q, const std::string& word, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (QemuStatus(q).find(word) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  peers::TempDir dir_;
};

TEST_F(SynchProgramTest, GoAndBreakOnTheMasterStartAndStopBothTargets) {
  Qemu masterTarget = StartQemu("qemu-master");
  Qemu slaveTarget = StartQemu("qemu-slave");
  const int masterPort = peers::FreePort(SOCK_DGRAM);
  const int slavePort = peers::FreePort(SOCK_DGRAM);
  const std::string slaveReady = dir_ / "slave-ready.txt";
  const std::string masterReady = dir_ / "master-ready.txt";
  const std::string go = dir_ / "go.txt";
  const std::string started = dir_ / "started.txt";
  const std::string brk = dir_ / "break.txt";
  const std::string stopped = dir_ / "stopped.txt";

  auto slave = StartKvnview("slave", slaveTarget, slavePort,
                            "SYStem.Up\nSYnch.SlaveGo ON\nSYnch.SlaveBreak ON\nSYnch.Connect localhost:" +
                                std::to_string(masterPort) + "\n" + Mark(slaveReady) + "ENDDO\n");
  ASSERT_TRUE(peers::WaitForFile(slaveReady, 20000)) << slave->Output();
  // The master goes when the test says so, then breaks when it says so.
  auto master = StartKvnview("master", masterTarget, masterPort,
                             "SYStem.Up\nSYnch.MasterGo ON\nSYnch.MasterBreak ON\nSYnch.Connect localhost:" +
                                 std::to_string(slavePort) + "\n" + Mark(masterReady) + "WAIT OS.FILE(" + go +
                                 ") 60.s\nGo\n" + Mark(started) + "WAIT OS.FILE(" + brk + ") 60.s\nBreak\n" +
                                 Mark(stopped) + "ENDDO\n");
  ASSERT_TRUE(peers::WaitForFile(masterReady, 20000)) << master->Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(FirstLine(slaveReady).rfind("up TRUE", 0), 0u) << FirstLine(slaveReady);
  EXPECT_EQ(FirstLine(masterReady).rfind("up TRUE", 0), 0u) << FirstLine(masterReady);
  EXPECT_NE(QemuStatus(masterTarget).find("paused"), std::string::npos);
  EXPECT_NE(QemuStatus(slaveTarget).find("paused"), std::string::npos);

  std::ofstream(go) << "go\n";
  ASSERT_TRUE(peers::WaitForFile(started, 20000)) << master->Output() << slave->Output();
  EXPECT_TRUE(WaitForStatus(masterTarget, "running")) << master->Output();
  EXPECT_TRUE(WaitForStatus(slaveTarget, "running")) << slave->Output();

  std::ofstream(brk) << "break\n";
  ASSERT_TRUE(peers::WaitForFile(stopped, 20000)) << master->Output() << slave->Output();
  EXPECT_TRUE(WaitForStatus(masterTarget, "paused")) << master->Output();
  EXPECT_TRUE(WaitForStatus(slaveTarget, "paused")) << slave->Output();
}

TEST_F(SynchProgramTest, TheSlaveFollowsItsMasterAndNobodyElse) {
  Qemu target = StartQemu("qemu");
  InterComSocket master;
  InterComSocket stranger;
  const int slavePort = peers::FreePort(SOCK_DGRAM);
  const std::string ready = dir_ / "ready.txt";
  auto slave = StartKvnview("slave", target, slavePort,
                            "SYStem.Up\nSYnch.SlaveGo ON\nSYnch.SlaveBreak ON\nSYnch.Connect localhost:" +
                                std::to_string(master.port()) + "\n" + Mark(ready) + "ENDDO\n");
  ASSERT_TRUE(peers::WaitForFile(ready, 20000)) << slave->Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(FirstLine(ready).rfind("up TRUE", 0), 0u) << FirstLine(ready);
  EXPECT_NE(QemuStatus(target).find("paused"), std::string::npos);

  // A go from a port the slave was not connected to changes nothing.
  stranger.Send(static_cast<std::uint16_t>(slavePort), {16, 2, 'M', 'G'});
  EXPECT_EQ(stranger.Receive(1000), "");
  EXPECT_NE(QemuStatus(target).find("paused"), std::string::npos);

  // The master's go: acknowledged, released, started.
  master.Send(static_cast<std::uint16_t>(slavePort), {16, 2, 'M', 'G'});
  ASSERT_EQ(master.Receive(5000), "AG") << slave->Output();
  master.Send(static_cast<std::uint16_t>(slavePort), {16, 2, 'M', 'X'});
  ASSERT_EQ(master.Receive(5000), "AX") << slave->Output();
  master.Send(static_cast<std::uint16_t>(slavePort), {16, 2, 'M', 'A'});
  EXPECT_TRUE(WaitForStatus(target, "running")) << slave->Output();

  // The master's break stops it.
  master.Send(static_cast<std::uint16_t>(slavePort), {16, 2, 'M', 'B'});
  EXPECT_EQ(master.Receive(5000), "AB");
  EXPECT_TRUE(WaitForStatus(target, "paused")) << slave->Output();
}

}  // namespace
