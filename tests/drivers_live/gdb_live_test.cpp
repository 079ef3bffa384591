// The GDB back-end against real servers: QEMU's NIOS II system emulator
// (over TCP, a datagram bridge and a pseudo terminal) and QEMU's user-mode
// emulator running a program that exits.  Each test skips when its peer is
// not installed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/drvgdb.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/drivers/gdb_request.h"
#include "core/host/state.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"
#include "tests/support/kvn_test.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kRam = 0xC8000000;      // virtual, kernel region
constexpr std::uint32_t kRamPhysical = 0x08000000;

using gdbtest::Request;

Request Connect(const std::string& text) {
  Request c(1, 4);
  std::copy(text.begin(), text.end(), c.payload());
  c.Run();
  return c;
}

bool Traced(const std::string& text) {
  const auto& lines = GDBRSP_TraceLines();
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

std::vector<std::string> SentPackets(const char* prefix) {
  std::vector<std::string> out;
  for (const std::string& line : GDBRSP_TraceLines())
    if (line.compare(0, 8, "putpkt: ") == 0 && line.compare(8, std::strlen(prefix), prefix) == 0)
      out.push_back(line.substr(8));
  return out;
}

class GdbLiveTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    if (!peers::OnPath("qemu-system-nios2")) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  }
  // QEMU held at reset, its stub on a loopback port; extra arguments replace
  // the "-gdb" option when given.
  std::unique_ptr<peers::Process> StartQemu(std::vector<std::string> gdb = {}) {
    port_ = peers::FreePort();
    monitorPath_ = dir_ / "monitor.sock";
    std::vector<std::string> args = {"qemu-system-nios2", "-M", "10m50-ghrd", "-S", "-display", "none",
                                     "-serial", "none", "-monitor", "unix:" + monitorPath_ + ",server,nowait"};
    if (gdb.empty()) gdb = {"-gdb", "tcp:127.0.0.1:" + std::to_string(port_)};
    args.insert(args.end(), gdb.begin(), gdb.end());
    auto qemu = std::make_unique<peers::Process>(args, dir_ / "qemu.out");
    return qemu;
  }
  peers::TempDir dir_;
  int port_ = 0;
  std::string monitorPath_;
};

TEST_F(GdbLiveTest, MemoryRegistersStopAndKillAgainstQemu) {
  auto qemu = StartQemu();
  ASSERT_TRUE(peers::WaitForTcp(port_)) << qemu->Output();
  peers::Monitor monitor(monitorPath_);
  ASSERT_TRUE(monitor.ok());

  Request connect = Connect("tcp:127.0.0.1:" + std::to_string(port_));
  ASSERT_EQ(connect.status(), kGdbStatusDone) << connect.text();
  EXPECT_TRUE(GDBRSP_Connected());

  // Write 500 bytes and read them back: QEMU names a packet size of 0x1000
  // characters, and 500 bytes go in one piece.
  Bytes data(500);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 1);
  Request write(11, 0, kRam, 500);
  std::copy(data.begin(), data.end(), write.payload());
  write.Run();
  ASSERT_EQ(write.status(), kGdbStatusDone);
  Request read(10, 0, kRam, 500);
  EXPECT_EQ(read.Run(), 144 + 500);
  ASSERT_EQ(read.status(), kGdbStatusDone);
  EXPECT_EQ(Bytes(read.payload(), read.payload() + 500), data);
  EXPECT_EQ(SentPackets("mc8"), (std::vector<std::string>{"mc8000000,1f4"}));
  // The monitor sees the same bytes.
  std::vector<std::uint32_t> words = monitor.Words(kRamPhysical, 125);
  ASSERT_EQ(words.size(), 125u);
  for (int i = 0; i < 125; ++i) EXPECT_EQ(words[i], LoadU32LE(data.data() + 4 * i)) << i;

  // Unmapped memory fails.
  Request bad(10, 0, 0xD0000000, 4);
  bad.Run();
  EXPECT_EQ(bad.status(), kGdbStatusFailed);

  // Set the PC; the monitor and a register read show it.
  Request pc(31, 0, 256, 4);
  StoreU32LE(pc.payload(), kRam + 0x40);
  pc.Run();
  EXPECT_EQ(pc.status(), kGdbStatusDone);
  std::string regs = monitor.Command("info registers");
  EXPECT_NE(regs.find("c8000040"), std::string::npos) << regs;
  Request all(30);
  all.Run();
  EXPECT_EQ(all.status(), kGdbStatusDone);
  EXPECT_EQ(LoadU32LE(all.payload() + 256), kRam + 0x40);

  // An endless loop at the PC ("br ." is 0x00000006 with offset -4: 0x3FFFF06).
  Request loop(11, 0, kRam + 0x40, 4);
  StoreU32LE(loop.payload(), 0x003FFF06);
  loop.Run();
  Request go(44);
  go.Run();
  EXPECT_EQ(go.status(), kGdbStatusDone);
  Request state(2);
  state.Run();
  EXPECT_EQ(state.payload()[0], 1);  // running
  Request stop(45);
  stop.Run();
  EXPECT_EQ(stop.status(), kGdbStatusDone);
  state.Run();
  EXPECT_EQ(state.payload()[0], 0);
  // QEMU stops with SIGINT: the debugger's own interrupt is no news.
  EXPECT_FALSE(Traced("Program received signal 0x2"));

  // "k" ends the connection cleanly: QEMU answers and exits.
  Request disconnect(1, 1);
  disconnect.Run();
  EXPECT_EQ(disconnect.status(), kGdbStatusDone);
  EXPECT_FALSE(GDBRSP_Connected());
  EXPECT_TRUE(qemu->WaitExit(10000));
}

TEST_F(GdbLiveTest, TheDatagramBridgeConnectsAndReadsMemory) {
  if (!peers::OnPath("socat")) GTEST_SKIP() << "socat is not installed";
  auto qemu = StartQemu();
  ASSERT_TRUE(peers::WaitForTcp(port_)) << qemu->Output();
  // Datagram mode belongs to the link's own port, so the bridge listens there.
  peers::Process bridge({"socat", "-d", "-d", "UDP4-LISTEN:6443,bind=127.0.0.1,reuseaddr",
                         "TCP4:127.0.0.1:" + std::to_string(port_)},
                        dir_ / "socat.out");
  // The bridge takes one connection: it says when it listens, it is not probed.
  ASSERT_TRUE(bridge.WaitForOutput("listening on")) << bridge.Output();
  Request connect = Connect("udp::6443");
  ASSERT_EQ(connect.status(), kGdbStatusDone) << connect.text();
  EXPECT_TRUE(GDBRSP_DatagramMode());
  Request read(10, 0, kRam, 64);
  read.Run();
  EXPECT_EQ(read.status(), kGdbStatusDone);
}

TEST_F(GdbLiveTest, APseudoTerminalConnectsAndReadsMemory) {
  auto qemu = StartQemu({"-gdb", "pty"});
  ASSERT_TRUE(qemu->WaitForOutput("char device redirected to")) << qemu->Output();
  std::string output = qemu->Output();
  std::size_t at = output.find("redirected to /dev/pts/");
  ASSERT_NE(at, std::string::npos) << output;
  at += std::strlen("redirected to ");
  std::string device = output.substr(at, output.find_first_of(" \n", at) - at);
  Request connect = Connect(device + " BAUD=115200");
  ASSERT_EQ(connect.status(), kGdbStatusDone) << connect.text();
  Request read(10, 0, kRam, 300);
  read.Run();
  EXPECT_EQ(read.status(), kGdbStatusDone);
}

TEST_F(GdbLiveTest, AMissingServerFailsTheConnect) {
  Request connect = Connect("tcp:127.0.0.1:" + std::to_string(peers::FreePort()));
  EXPECT_EQ(connect.status(), kGdbStatusNotSupported);
  EXPECT_EQ(connect.text(), "Cannot establish ethernet connection");
}

TEST_F(GdbLiveTest, TheMessageLayerRunsItsMessagesThroughTheBackEnd) {
  auto qemu = StartQemu();
  ASSERT_TRUE(peers::WaitForTcp(port_)) << qemu->Output();
  peers::Monitor monitor(monitorPath_);
  ASSERT_TRUE(monitor.ok());
  GDBRSP_RegisterBackEnd();
  EMU_SelectMessageEntry(kEmuModeGdb);

  EmuMessage* connect = EMU_NewMessage();
  connect->SetCode(1);
  connect->SetSub(4);
  const std::string text = "tcp:127.0.0.1:" + std::to_string(port_);
  std::memcpy(connect->Payload(), text.c_str(), text.size() + 1);
  EMU_ExecuteMessage(connect, EMU_LengthWord(static_cast<std::uint32_t>(kEmuHeaderSize + text.size() + 1), 200), 0);
  ASSERT_EQ(connect->Status(), kGdbStatusDone);

  // The bring-up of the system is not in place yet: mark it up.
  EMU_System().systemState = kSysUp;
  Bytes data(500);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(255 - i);
  AddressValue a{kRam, 0};
  EXPECT_EQ(EMU_WriteMemory(&a, 500, 0, data.data(), 0), kEmuStatusDone);
  Bytes back(500);
  EXPECT_EQ(EMU_ReadMemory(&a, back.data(), 500), kEmuStatusDone);
  EXPECT_EQ(back, data);
  EXPECT_EQ(SentPackets("mc8"), (std::vector<std::string>{"mc8000000,1f4"}));
  std::vector<std::uint32_t> words = monitor.Words(kRamPhysical, 125);
  ASSERT_EQ(words.size(), 125u);
  for (int i = 0; i < 125; ++i) EXPECT_EQ(words[i], LoadU32LE(data.data() + 4 * i)) << i;
  Request disconnect(1, 1);
  disconnect.Run();
  EXPECT_TRUE(qemu->WaitExit(10000));
}

// ---- The start of a connect, seen on the line ----------------------------------------

using Clock = std::chrono::steady_clock;

// Passes the bytes between the back-end and QEMU and notes when each of the
// back-end's bytes arrived: the line's packet trace with its times.  The
// back-end's side is a loopback socket the tap listens on, or the master of
// a pseudo terminal pair (a serial line); QEMU's side is opened once the
// back-end is there.
class LineTap {
 public:
  // On loopback: listens; QEMU's stub is at the port.
  explicit LineTap(int qemuPort) : qemuPort_(qemuPort) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    listen(listen_, 1);
    name_ = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    thread_ = std::thread([this] { Run(); });
  }
  // On a serial line: QEMU's stub is the terminal device.
  explicit LineTap(const std::string& qemuDevice) {
    back_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (back_ >= 0 && grantpt(back_) == 0 && unlockpt(back_) == 0) name_ = std::string(ptsname(back_)) + " BAUD=115200";
    target_ = open(qemuDevice.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (target_ >= 0 && tcgetattr(target_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(target_, TCSANOW, &t);
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~LineTap() {
    stop_ = true;
    thread_.join();
    for (int fd : {listen_, back_, target_})
      if (fd >= 0) close(fd);
  }
  LineTap(const LineTap&) = delete;
  LineTap& operator=(const LineTap&) = delete;

  // The connection text of the back-end's side.
  const std::string& name() const { return name_; }
  // The time from the arrival of the first text to that of the second one
  // after it; negative when they did not come.
  double SecondsBetween(const std::string& first, const std::string& second) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t a = sent_.find(first);
        const std::size_t b = a == std::string::npos ? a : sent_.find(second, a + first.size());
        if (b != std::string::npos) return std::chrono::duration<double>(ArrivalOf(b) - ArrivalOf(a)).count();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  std::string Sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }

 private:
  Clock::time_point ArrivalOf(std::size_t at) const {
    auto chunk = std::upper_bound(starts_.begin(), starts_.end(), at,
                                  [](std::size_t offset, const auto& s) { return offset < s.first; });
    return std::prev(chunk)->second;
  }
  bool Forward(int from, int to, bool note) {
    char buffer[4096];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    if (note) {
      std::lock_guard<std::mutex> lock(mutex_);
      starts_.emplace_back(sent_.size(), Clock::now());
      sent_.append(buffer, static_cast<std::size_t>(n));
    }
    for (ssize_t at = 0; at < n;) {
      const ssize_t w = write(to, buffer + at, static_cast<std::size_t>(n - at));
      if (w <= 0) return false;
      at += w;
    }
    return true;
  }
  void Run() {
    if (listen_ >= 0) {
      while (!stop_ && back_ < 0) {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) back_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      }
      if (back_ < 0) return;
      target_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(qemuPort_));
      if (connect(target_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
      const int one = 1;
      setsockopt(target_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      setsockopt(back_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    while (!stop_ && back_ >= 0 && target_ >= 0) {
      pollfd p[2] = {{back_, POLLIN, 0}, {target_, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      // A pseudo terminal whose other side nobody holds reports a hang-up.
      if ((p[0].revents & POLLIN) && !Forward(back_, target_, true)) break;
      if ((p[1].revents & POLLIN) && !Forward(target_, back_, false)) break;
      if ((p[0].revents | p[1].revents) & (POLLERR | POLLNVAL)) break;
      if (listen_ >= 0 && ((p[0].revents | p[1].revents) & POLLHUP)) break;
    }
    // QEMU's stub takes its next debugger once this one has gone.
    if (listen_ >= 0) {
      for (int* fd : {&back_, &target_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
      }
    }
  }

  int qemuPort_ = 0;
  int listen_ = -1, back_ = -1, target_ = -1;
  std::string name_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string sent_;
  std::vector<std::pair<std::size_t, Clock::time_point>> starts_;
  std::thread thread_;
};

// The register values of nios2-elf-gdb's "info registers", in its order (the
// order of the "g" reply); empty when gdb could not attach.
std::vector<std::uint32_t> GdbRegisters(int port, const peers::TempDir& dir) {
  // The stub takes gdb once the back-end's connection has gone.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const std::string out = dir / ("gdb" + std::to_string(attempt) + ".out");
    peers::Process gdb({"nios2-elf-gdb", "-nx", "-batch", "-ex", "target remote 127.0.0.1:" + std::to_string(port),
                        "-ex", "info registers", "-ex", "detach"},
                       out, 60);
    int status = 0;
    if (!gdb.WaitExit(60000, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) continue;
    std::vector<std::uint32_t> values;
    std::istringstream lines(gdb.Output());
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string name, value;
      if (words >> name >> value && value.compare(0, 2, "0x") == 0)
        values.push_back(static_cast<std::uint32_t>(std::stoul(value, nullptr, 16)));
    }
    if (!values.empty()) return values;
  }
  return {};
}

// The connect begins with the probe 0x02 and its wait, then the wait for a
// quiet line, then "?": 20 ms each on a loopback connection, 200 ms each on
// a serial line (a pseudo terminal pair; its raw read of a second is not
// waited).  What the back-end then reads of the target is what gdb sees.
TEST_F(GdbLiveTest, TheConnectBeginsWithTheProbeAndTheLineWaits) {
  enum class Line { kLoopback, kSerial };
  struct Case {
    const char* name;
    Line line;
    int waitMs;      // each of the two waits
    int notAboveMs;  // below the two waits of the longer kind
  };
  const Case cases[] = {
      {"loopback", Line::kLoopback, 20, 200},
      {"serial line", Line::kSerial, 200, 1000},
  };
  const std::string image = qemugdb::WriteImage(dir_ / "loop.bin", {0x003FFF06u});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KVN_ResetAll();
    const int port = peers::FreePort();
    std::vector<std::string> args = {"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", image, "-S",
                                     "-display", "none", "-serial", "none", "-monitor", "none", "-gdb",
                                     c.line == Line::kLoopback ? "tcp:127.0.0.1:" + std::to_string(port) : "pty"};
    peers::Process qemu(args, dir_ / "qemu.out");
    std::unique_ptr<LineTap> tap;
    if (c.line == Line::kLoopback) {
      ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
      tap = std::make_unique<LineTap>(port);
    } else {
      ASSERT_TRUE(qemu.WaitForOutput("char device redirected to")) << qemu.Output();
      const std::string output = qemu.Output();
      std::size_t at = output.find("redirected to /dev/pts/");
      ASSERT_NE(at, std::string::npos) << output;
      at += std::strlen("redirected to ");
      tap = std::make_unique<LineTap>(output.substr(at, output.find_first_of(" \n", at) - at));
    }
    Request connect = Connect(tap->name());
    ASSERT_EQ(connect.status(), kGdbStatusDone) << connect.text();
    const std::string sent = tap->Sent();
    EXPECT_EQ(sent.compare(0, 6, "\x02$?#3f"), 0) << sent;
    const double waited = tap->SecondsBetween("\x02", "$?#3f");
    // The tap stamps the probe when it has passed it on, a little after the
    // back end began to wait, later on a loaded host: a tenth of each wait
    // is allowed for that.
    EXPECT_GE(waited, 2 * 0.9 * c.waitMs / 1000.0);
    EXPECT_LT(waited, 2 * c.notAboveMs / 1000.0);

    Request state(2);
    state.Run();
    EXPECT_EQ(state.payload()[0], 0);  // stopped at reset
    Request registers(30);
    registers.Run();
    ASSERT_EQ(registers.status(), kGdbStatusDone);
    EXPECT_EQ(LoadU32LE(registers.payload() + 256), 0x10000000u);  // the PC at the image
    if (c.line != Line::kLoopback || !qemugdb::GdbAvailable()) continue;
    // Let go of the stub without ending QEMU; gdb reads the registers.
    GDBRSP_Close();
    const std::vector<std::uint32_t> gdb = GdbRegisters(port, dir_);
    ASSERT_EQ(gdb.size(), 49u);
    for (int r = 0; r < 49; ++r) {
      const int offset = r < 32 ? r * 4 : r == 32 ? 256 : 128 + (r - 33) * 4;
      EXPECT_EQ(LoadU32LE(registers.payload() + offset), gdb[static_cast<std::size_t>(r)]) << "register " << r;
    }
  }
}

// A static NIOS II Linux program of the instruction words, loaded at 0x10000.
Bytes LinuxProgram(const std::vector<std::uint32_t>& code) {
  Bytes elf(84 + 4 * code.size(), 0);
  std::uint8_t* e = elf.data();
  const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0};
  std::memcpy(e, ident, sizeof ident);
  StoreU16LE(e + 16, 2);     // executable
  StoreU16LE(e + 18, 113);   // NIOS II
  StoreU32LE(e + 20, 1);
  StoreU32LE(e + 24, 0x10000 + 84);  // entry
  StoreU32LE(e + 28, 52);    // program headers
  StoreU16LE(e + 40, 52);
  StoreU16LE(e + 42, 32);
  StoreU16LE(e + 44, 1);
  StoreU16LE(e + 46, 40);
  std::uint8_t* p = e + 52;
  StoreU32LE(p + 0, 1);  // PT_LOAD
  StoreU32LE(p + 4, 0);
  StoreU32LE(p + 8, 0x10000);
  StoreU32LE(p + 12, 0x10000);
  StoreU32LE(p + 16, static_cast<std::uint32_t>(elf.size()));
  StoreU32LE(p + 20, static_cast<std::uint32_t>(elf.size()));
  StoreU32LE(p + 24, 5);  // read, execute
  StoreU32LE(p + 28, 0x1000);
  for (std::size_t i = 0; i < code.size(); ++i) StoreU32LE(e + 84 + 4 * i, code[i]);
  return elf;
}

// exit_group(7).
Bytes ExitProgram() {
  return LinuxProgram({
      0x00801784,  // movi r2, 94 (exit_group)
      0x010001C4,  // movi r4, 7
      0x003B683A,  // trap
  });
}

// Reads the word at address 0: a segmentation fault.
Bytes FaultProgram() {
  return LinuxProgram({
      0x00800017,  // ldw r2, 0(zero)
      0x00801784,  // movi r2, 94 (exit_group)
      0x003B683A,  // trap
  });
}

// The program in QEMU's user-mode emulator, its GDB stub bridged to a
// loopback TCP port; the back-end connected.  Empty on success.
class UserModeTarget {
 public:
  UserModeTarget(const peers::TempDir& dir, const Bytes& elf) {
    const std::string program = dir / "prog";
    std::ofstream(program, std::ios::binary)
        .write(reinterpret_cast<const char*>(elf.data()), static_cast<std::streamsize>(elf.size()));
    chmod(program.c_str(), 0700);
    const std::string sock = dir / "g.sock";
    user_ = std::make_unique<peers::Process>(std::vector<std::string>{"qemu-nios2", "-g", sock, program},
                                             dir / "user.out");
    if (!peers::WaitForFile(sock)) {
      failure_ = "no stub: " + user_->Output();
      return;
    }
    const int port = peers::FreePort();
    bridge_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"socat", "-d", "-d", "TCP4-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1",
                                 "UNIX-CONNECT:" + sock},
        dir / "socat.out");
    if (!bridge_->WaitForOutput("listening on")) {
      failure_ = "no bridge: " + bridge_->Output();
      return;
    }
    Request connect = Connect("tcp:127.0.0.1:" + std::to_string(port));
    if (connect.status() != kGdbStatusDone) failure_ = connect.text() + user_->Output();
  }
  const std::string& failure() const { return failure_; }
  std::string Output() const { return user_->Output(); }

 private:
  std::unique_ptr<peers::Process> user_;
  std::unique_ptr<peers::Process> bridge_;
  std::string failure_;
};

// Polls the state until the target stops or exits; the last status.
std::uint8_t RunToStop() {
  Request go(44);
  go.Run();
  Request state(2);
  for (int i = 0; i < 100; ++i) {
    state.Run();
    if (state.status() != kGdbStatusDone || state.payload()[0] == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return state.status();
}

TEST_F(GdbLiveTest, AnExitedProgramAnswersTheNextStateRequest) {
  if (!peers::OnPath("qemu-nios2") || !peers::OnPath("socat")) GTEST_SKIP() << "qemu-nios2 or socat missing";
  UserModeTarget target(dir_, ExitProgram());
  ASSERT_EQ(target.failure(), "");
  Request go(44);
  go.Run();
  Request state(2);
  int length = 0;
  for (int i = 0; i < 100 && state.status() != kGdbStatusExited; ++i) {
    length = state.Run();
    if (state.status() != kGdbStatusExited) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(state.status(), kGdbStatusExited);
  EXPECT_EQ(length, 194);
  EXPECT_EQ(state.text(), "gdbserver exited with status 7");
}

TEST_F(GdbLiveTest, ASignalOfTheProgramIsReported) {
  if (!peers::OnPath("qemu-nios2") || !peers::OnPath("socat")) GTEST_SKIP() << "qemu-nios2 or socat missing";
  UserModeTarget target(dir_, FaultProgram());
  ASSERT_EQ(target.failure(), "");
  EXPECT_EQ(RunToStop(), kGdbStatusDone) << target.Output();
  EXPECT_TRUE(Traced("Program received signal 0xb"));
}

}  // namespace
