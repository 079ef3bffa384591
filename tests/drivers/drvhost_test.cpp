// Host driver (slot 0).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "drivers/cfg.h"
#include "drivers/drv.h"
#include "drivers/drvhost.h"
#include "core/host/os.h"
#include "tests/drivers/drv_helpers.h"

namespace {

using namespace drvtest;

class HostTest : public DrvTest {
 protected:
  static Bytes Host(std::uint8_t op, const Bytes& args = {}, std::size_t room = 20000) {
    return Invoke(&DRV_HostDriver, DriverForm(op, args), room);
  }
  static Bytes Setting(const std::string& line) { return Host(kDrvOpConfig, Text(line)); }
  static bool IsSyntaxError(const Bytes& reply) {
    Bytes d = ReplyData(reply);
    return d.size() == 32 && d[0] == 0 && d[1] == 0 &&
           std::string(reinterpret_cast<const char*>(d.data() + 2)) == "syntax error";
  }
  // Runs a shell command with capture and reads the captured output back.
  static std::string Capture(const std::string& command) {
    Bytes reply = Host(5, Cat({2}, Text(command)));
    EXPECT_EQ(ReplyLength(reply), 8u);
    std::string out;
    for (int i = 0; i < 1000; ++i) {
      Bytes part = ReplyData(Host(5, Cat({0}, Text(""))));
      EXPECT_GE(part.size(), 1u);
      if (part.size() <= 1) break;
      out.append(part.begin() + 1, part.end());
    }
    return out;
  }
  void SetUp() override {
    DrvTest::SetUp();
    CFG_SetProgramArguments({"kvnview"}, "");
    tmpEnv_ = std::make_unique<ScopedEnv>("KVNTMP", tmp_.path().c_str());
    CFG_ReadEnvironment();
  }
  void TearDown() override {
    tmpEnv_.reset();
    DrvTest::TearDown();
  }
  static std::size_t Entries(const std::string& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
  }
  TempDir tmp_;
  std::unique_ptr<ScopedEnv> tmpEnv_;
};

TEST_F(HostTest, SettingsAreAcceptedOrAnsweredWithSyntaxError) {
  struct Case {
    std::string line;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"NOPIPE", true},           {"NOPIPEX", false},     {"NOSELFTEST", true},  {"SHELL=/bin/true", true},
      {"SYS=/opt/kvn", true},     {"SYSFCC=~~/fcc", true}, {"SYSFCCCPU=/c", true}, {"TMP=/var/tmp", true},
      {"HELP=/h", true},          {"TMP=" + std::string(200, 'x'), false},       {"UNKNOWN=1", false},
      {"", false},
  };
  for (const Case& c : cases) {
    Bytes reply = Setting(c.line);
    if (c.accepted) EXPECT_EQ(ReplyLength(reply), 0u) << c.line;
    else EXPECT_TRUE(IsSyntaxError(reply)) << c.line;
  }
  EXPECT_EQ(CFG_Directory(CfgDir::System), "/opt/kvn/");
  EXPECT_EQ(CFG_Directory(CfgDir::Firmware), "/opt/kvn/fcc/");
  EXPECT_EQ(CFG_Directory(CfgDir::Temp), "/var/tmp/");
}

TEST_F(HostTest, IdReplacesTheDefaultThenAppends) {
  EXPECT_EQ(ReplyLength(Setting("ID=core")), 0u);
  EXPECT_EQ(CFG_InstanceId(), "core");
  EXPECT_EQ(ReplyLength(Setting("ID=1")), 0u);
  EXPECT_EQ(CFG_InstanceId(), "core1");
  EXPECT_TRUE(IsSyntaxError(Setting("ID=" + std::string(35, 'x'))));  // 40 characters
  EXPECT_EQ(CFG_InstanceId(), "core1");
  EXPECT_EQ(ReplyLength(Setting("ID=" + std::string(34, 'x'))), 0u);  // 39 characters
}

TEST_F(HostTest, UnterminatedSettingIsRefused) {
  Bytes request = DriverForm(kDrvOpConfig, {'I', 'D', '=', 'x'});  // no zero inside the record
  EXPECT_TRUE(IsSyntaxError(Invoke(&DRV_HostDriver, request)));
  EXPECT_EQ(CFG_InstanceId(), "kvn");
}

TEST_F(HostTest, SelfTestNoticeShowsStatusAndAnswersTheSwitch) {
  DRV_SetScreenOff(true);
  EXPECT_EQ(ReplyData(Host(255)), (Bytes{0}));
  EXPECT_EQ(Console(), (std::vector<std::string>{"selftest in progress, please be patient..."}));
  Setting("NOSELFTEST");
  EXPECT_EQ(ReplyData(Host(255)), (Bytes{1}));
}

TEST_F(HostTest, CapabilityRecordListsTheSlotCapabilities) {
  DRV_SetScreenOff(true);
  DRV_SetSlotEntry(kSlotScreen, &DRV_NullDriver);  // as "SCREEN=OFF" configures it
  DRV_SetSlotEntry(kSlotTorvix, &DRV_NullDriver);  // as "KEZ=SIM" configures it
  DRV_StartAll();
  Bytes d = ReplyData(Host(3));
  ASSERT_EQ(d.size(), 88u);
  EXPECT_EQ(d[0], 0x01);
  EXPECT_EQ(d[1], 0x15);
  EXPECT_EQ(d[2], 0x26);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + 3)), "LINUX");
  EXPECT_EQ(d[64], 3);
  EXPECT_EQ(d[65], 0);
  // One byte per slot up to the first empty one, then three zero bytes.
  Bytes caps(d.begin() + 66, d.begin() + 76);
  // (Slot 9, NetLink, answers its capability record: its first byte is "5".)
  EXPECT_EQ(caps, (Bytes{0x01, 0xFF, 0xFF, 0x03, 0xFF, 0xFF, '!', ' ', 0xFF, '5'}));
  EXPECT_EQ(Bytes(d.begin() + 76, d.begin() + 79), (Bytes{0, 0, 0}));
  DRV_ShutdownAll(0);
}

TEST_F(HostTest, CapabilityRecordNeedsRoom) {
  EXPECT_EQ(ReplyLength(Host(3, {}, 40)), 0u);
}

TEST_F(HostTest, DateAndTimeFollowTheWallClock) {
  const std::time_t t = 1234567890;  // a Friday in February 2009
  FakeClock::SetWallUs(static_cast<std::uint64_t>(t) * 1000000 + 250000);
  Bytes d = ReplyData(Host(6));
  ASSERT_EQ(d.size(), 49u);
  EXPECT_EQ(LoadU32LE(d.data()), static_cast<std::uint32_t>(t));
  std::tm local{};
  localtime_r(&t, &local);
  const int expected[9] = {local.tm_sec, local.tm_min,  local.tm_hour, local.tm_mday, local.tm_mon,
                           local.tm_year, local.tm_wday, local.tm_yday, local.tm_isdst};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(LoadU16LE(d.data() + 4 + 2 * i), expected[i]) << "field " << i;
  std::string text(reinterpret_cast<const char*>(d.data() + 22));
  EXPECT_EQ(text, Shell("LC_ALL=C date -d @1234567890 '+%a %b %e %H:%M:%S %Y'"));
  EXPECT_EQ(text.size(), 24u);
}

TEST_F(HostTest, ProgramArgumentsLeaveOutTheConfigOption) {
  std::vector<std::string> argvText = {"kvnview", "-c", "my.kvn", "one", "two words"};
  std::vector<char*> argv;
  for (std::string& s : argvText) argv.push_back(s.data());
  CFG_TakeProgramArguments(static_cast<int>(argv.size()), argv.data());
  Bytes d = ReplyData(Host(10));
  EXPECT_EQ(d, Cat(Cat(U16(2), Text("one")), Text("two words")));
  // Arguments that do not fit the reply are left out whole.
  d = ReplyData(Host(10, {}, 10));
  EXPECT_EQ(d, Cat(U16(1), Text("one")));
}

TEST_F(HostTest, EnvironmentVariable) {
  ScopedEnv env("KVNHOSTTEST", "some value");
  EXPECT_EQ(ReplyData(Host(11, Text("KVNHOSTTEST"))), Text("some value"));
  EXPECT_EQ(ReplyLength(Host(11, Text("KVNHOSTUNSET"))), 0u);
  EXPECT_EQ(ReplyLength(Host(11, Text("KVNHOSTTEST"), 6)), 0u);  // no room: empty
}

TEST_F(HostTest, HostIdentityMatchesTheSystem) {
  Bytes id = ReplyData(Host(13));
  ASSERT_EQ(id.size(), 8u);
  EXPECT_EQ(LoadU32LE(id.data()), 0u);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", LoadU32BE(id.data() + 4));
  EXPECT_EQ(std::string(hex), Shell("hostid"));

  Bytes pid = ReplyData(Host(19));
  ASSERT_EQ(pid.size(), 5u);
  EXPECT_EQ(LoadU32LE(pid.data()), static_cast<std::uint32_t>(getpid()));

  EXPECT_EQ(ReplyData(Host(18)), (Bytes{16, 0, 0, 0, 0}));
  EXPECT_EQ(ReplyLength(Host(16)), 0u);  // no debug box reached

  Bytes address = ReplyData(Host(12));
  EXPECT_TRUE(address.empty() || address.size() == 4u);
}

TEST_F(HostTest, VersionCarriesProgramPathAndBuildText) {
  CFG_SetProgramArguments({"/usr/bin/kvnview"}, "");
  CFG_ReadEnvironment();
  Bytes d = ReplyData(Host(14));
  EXPECT_EQ(d, Cat(Text("/usr/bin/kvnview"), Text("Apr 23 2009   Host")));
}

TEST_F(HostTest, UnknownOperationsAnswerEmpty) {
  for (std::uint8_t op : {7, 15, 20, 31, 39, 100, 254}) EXPECT_EQ(ReplyLength(Host(op)), 0u) << int(op);
}

TEST_F(HostTest, ExitStopsTheDriversAndEndsWithTheCode) {
  for (int s = 0; s < kDrvSlots; ++s) DRV_SetSlot(s, s < 3 ? &RecordingDriver : nullptr, nullptr);
  DRV_SetScreenOff(true);
  DRV_StartAll();
  Calls().clear();
  EXPECT_EQ(ExitCodeOf([] { Host(4, U32(7)); }), 7);
  EXPECT_EQ(Calls().size(), 3u);  // all three stopped
  EXPECT_EQ(DRV_StartedCount(), -1);
}

TEST_F(HostTest, ExitRequestNeedsImmediateExitFirst) {
  EXPECT_EQ(ExitCodeOf([] { Host(9, U32(5)); }), -1);
  EXPECT_EQ(ReplyLength(Host(8)), 0u);
  EXPECT_EQ(ExitCodeOf([] { Host(9, U32(5)); }), 5);
}

// ---- Shell commands --------------------------------------------------------------------------

TEST_F(HostTest, RunReportsTheWaitStatus) {
  Bytes d = ReplyData(Host(5, Cat({1}, Text("exit 3"))));
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(d[0], 1);
  int status = static_cast<int>(LoadU32LE(d.data() + 4));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST_F(HostTest, EmptyRunTextRunsTheShellSetting) {
  TempDir dir;
  Setting("SHELL=touch " + (dir / "shell-ran"));
  Host(5, Cat({1}, Text("")));
  EXPECT_TRUE(std::filesystem::exists(dir / "shell-ran"));
}

TEST_F(HostTest, CapturedOutputIsReadBackAndTheFileRemoved) {
  EXPECT_EQ(Capture("echo out; echo err 1>&2; printf last"), "out\nerr\nlast");
  EXPECT_EQ(Entries(tmp_.path()), 0u);
  EXPECT_FALSE(HOST_CaptureOpen());
}

TEST_F(HostTest, LargeOutputComesInChunks) {
  Bytes reply = Host(5, Cat({2}, Text("head -c 10000 /dev/zero | tr '\\0' x")));
  ASSERT_EQ(ReplyLength(reply), 8u);
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
  for (;;) {
    Bytes part = ReplyData(Host(5, Cat({0}, Text(""))));
    if (part.size() <= 1) break;
    sizes.push_back(part.size() - 1);
    total += part.size() - 1;
  }
  EXPECT_EQ(total, 10000u);
  EXPECT_EQ(sizes.front(), 4096u);
  // A small reply record gets smaller chunks, never more than it holds.
  Host(5, Cat({2}, Text("printf abcdefgh")));
  Bytes part = ReplyData(Host(5, Cat({0}, Text("")), 6));
  EXPECT_EQ(part, (Bytes{0, 'a', 'b', 'c'}));
}

TEST_F(HostTest, CaptureFileIsPrivateAndUniquelyNamed) {
  Host(5, Cat({2}, Text("echo hi")));
  ASSERT_EQ(Entries(tmp_.path()), 1u);
  auto entry = *std::filesystem::directory_iterator(tmp_.path());
  std::string name = entry.path().filename().string();
  EXPECT_EQ(name.rfind("kvn", 0), 0u);
  EXPECT_NE(name, "kvn90000");
  struct stat st {};
  ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A new capture replaces the old one.
  Host(5, Cat({2}, Text("echo again")));
  EXPECT_EQ(Entries(tmp_.path()), 1u);
  Host(kDrvOpStop, {0});
  EXPECT_EQ(Entries(tmp_.path()), 0u);
}

TEST_F(HostTest, EmptyCaptureCommandGivesAnEmptyCapture) {
  Bytes d = ReplyData(Host(5, Cat({2}, Text(""))));
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(LoadU32LE(d.data() + 4), 0u);
  EXPECT_TRUE(HOST_CaptureOpen());
  EXPECT_EQ(ReplyData(Host(5, Cat({0}, Text("")))), (Bytes{0}));
  EXPECT_FALSE(HOST_CaptureOpen());
  EXPECT_EQ(Entries(tmp_.path()), 0u);
}

TEST_F(HostTest, ReadWithoutCaptureAnswersLengthOne) {
  EXPECT_EQ(ReplyData(Host(5, Cat({0}, Text("")))), (Bytes{0}));
}

TEST_F(HostTest, CaptureWithoutATemporaryDirectoryFails) {
  ASSERT_EQ(ReplyLength(Setting("TMP=/nonexistent-kvn-dir")), 0u);
  Bytes d = ReplyData(Host(5, Cat({2}, Text("echo x"))));
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(LoadU32LE(d.data() + 4), 0xFFFFFFFFu);
  EXPECT_FALSE(HOST_CaptureOpen());
}

TEST_F(HostTest, UnterminatedCommandRunsNothing) {
  TempDir dir;
  std::string command = "touch " + (dir / "x");
  Bytes args = {1};
  args.insert(args.end(), command.begin(), command.end());  // no zero
  EXPECT_EQ(ReplyLength(Host(5, args)), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

// Without a terminal (as under setsid) the capture works and the program's
// own standard output is untouched.
TEST_F(HostTest, CaptureWorksWithoutTerminalAndKeepsStandardOutput) {
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  std::fflush(nullptr);  // the child must not repeat what the parent has buffered
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipefd[0]);
    dup2(pipefd[1], STDOUT_FILENO);
    setsid();
    std::string captured = Capture("echo captured text");
    std::printf("[%s]\n", captured.c_str());
    std::printf("own output after the command\n");
    std::fflush(stdout);
    _exit(0);
  }
  close(pipefd[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(out, "[captured text\n]\nown output after the command\n");
}

// ---- Polling and the remote-channel operations -----------------------------------------------

class HostPollTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Slot 4 records screen requests; slots 10 and 11 are polled drivers.
    DRV_SetSlot(kSlotScreen, &RecordingDriver, "screen output");
    DRV_SetSlot(10, &PolledA, nullptr);
    DRV_SetSlot(11, &PolledB, nullptr);
    DRV_SetSlotEntry(kSlotTorvix, &DRV_NullDriver);  // as "KEZ=SIM" configures it
    DRV_SetScreenOff(true);
    DRV_StartAll();
    Calls().clear();
  }
  void TearDown() override {
    DRV_ShutdownAll(0);
    HostTest::TearDown();
  }
  static Bytes& PollA() {
    static Bytes data;
    return data;
  }
  static Bytes& PollB() {
    static Bytes data;
    return data;
  }
  static void Polled(const Bytes& data, DrvRecord request, DrvRecord reply) {
    std::uint8_t op = request[2];
    if (op == kDrvOpCapability) {
      DrvReplySet(reply, 1);
      DrvReplyData(reply)[0] = '1';
      return;
    }
    if ((op == 32 || op == kDrvOpPoll) && DrvReplySet(reply, data.size())) {
      std::copy(data.begin(), data.end(), DrvReplyData(reply));
      return;
    }
    DrvReplyEmpty(reply);
  }
  static void PolledA(DrvRecord request, DrvRecord reply, std::uint32_t&) { Polled(PollA(), request, reply); }
  static void PolledB(DrvRecord request, DrvRecord reply, std::uint32_t&) { Polled(PollB(), request, reply); }
};

TEST_F(HostPollTest, CollectJoinsThePollDataWithoutGaps) {
  PollA() = {'A', 'B'};
  PollB() = {'C', 'D', 'E'};
  DRV_SetLinkErrorFlag(true);
  EXPECT_EQ(ReplyData(Host(32)), (Bytes{'A', 'B', 'C', 'D', 'E'}));
  EXPECT_FALSE(DRV_LinkErrorFlag());
  PollA() = {};
  EXPECT_EQ(ReplyData(Host(32)), (Bytes{'C', 'D', 'E'}));
  PollB() = {};
  EXPECT_EQ(ReplyLength(Host(32)), 0u);
}

TEST_F(HostPollTest, ScreenPollPassesTheScreenRequestAndKeepsItsReply) {
  PollA() = {'x'};
  PollB() = {};
  // Offsets 3-4 free, the screen request (operation 0x50, two bytes) from 5.
  Bytes d = ReplyData(Host(33, {0, 0, 0x50, 7, 8}));
  EXPECT_EQ(d, (Bytes{0xFF, 0, 0, 0, 'x'}));
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].slot, kSlotScreen);
  EXPECT_EQ(Calls()[0].request, (Bytes{3, 0, 0x50, 7, 8}));
  EXPECT_TRUE(DRV_DispatchActivity());
  EXPECT_FALSE(HOST_ScreenReplyPending());

  // A screen reply with data waits for the next poll.
  Answer(kSlotScreen, 0x50) = {1, 2, 3, 4, 5, 6};
  Host(33, {0, 0, 0x50});
  EXPECT_TRUE(HOST_ScreenReplyPending());
  EXPECT_EQ(DRV_PollChain(), 1);
  Answer(kSlotScreen, 0x50) = {};
  d = ReplyData(Host(33, {0, 0, 0x50}));
  EXPECT_EQ(d, (Bytes{1, 2, 3, 4, 'x'}));
  EXPECT_FALSE(HOST_ScreenReplyPending());
  d = ReplyData(Host(33, {0, 0, 0x50}));
  EXPECT_EQ(d[0], 0xFF);
}

TEST_F(HostPollTest, WaitForChannelReplyReportsPendingInput) {
  PollA() = {};
  PollB() = {};
  EXPECT_EQ(ReplyData(Host(34)), (Bytes{0xFF, 0, 0, 0}));
  PollB() = {1};
  EXPECT_EQ(ReplyData(Host(37)), (Bytes{0xFF, 0, 0, 0, 1, 'a'}));
}

TEST_F(HostPollTest, ScreenRequestGoesToSlotFourWithTheCallersReply) {
  Answer(kSlotScreen, 0x60) = {9, 9};
  Bytes reply = Host(35, {0x60, 1, 2});
  EXPECT_EQ(ReplyData(reply), (Bytes{9, 9}));
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].request, (Bytes{3, 0, 0x60, 1, 2}));
}

TEST_F(HostPollTest, ChannelMessageAnswersFfAndChecksItsLength) {
  EXPECT_EQ(ReplyData(Host(36, Cat({0, 5}, Cat(U32(2), {7, 7})))), (Bytes{0xFF, 0, 0, 0}));
  // A length beyond the record is not sent anywhere, still answered.
  EXPECT_EQ(ReplyData(Host(36, Cat({0, 5}, U32(1000)))), (Bytes{0xFF, 0, 0, 0}));
}

TEST_F(HostPollTest, ChannelOptionsAreKept) {
  EXPECT_EQ(ReplyLength(Host(38, U32(4))), 0u);
  EXPECT_EQ(HOST_ChannelOptions(), 4u);
}

}  // namespace
