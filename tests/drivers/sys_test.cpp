#include <algorithm>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/host/trap.h"
#include "core/zev.h"
#include "core/host/drvslot.h"
#include "core/host/os.h"
#include "tests/support/core_fixture.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winhost.h"
#include "window/wininput.h"

namespace {

class SysTest : public CoreTest {
 protected:
  // Start-up and loop entry, then forget what start-up sent.
  void Start() {
    SYS_Startup();
    SYS_EnterLoop();
    SlotRecorder::Clear();
  }
  static std::string Line() {
    char text[300];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  static bool ConsoleHas(const std::string& text) {
    const auto& c = Console();
    return std::find(c.begin(), c.end(), text) != c.end();
  }
  static std::vector<std::uint32_t> StateWords() {
    std::vector<std::uint32_t> out;
    for (const auto& c : SlotRecorder::CallsOf(kSlotHost, 0x26)) out.push_back(LoadU32LE(c.args.data()));
    return out;
  }
  static int ScreenPolls() {
    int n = 0;
    for (const auto& c : SlotRecorder::CallsOf(kSlotScreen)) n += c.op == 13 && c.args.empty();
    return n;
  }
};

// ---- Start-up ------------------------------------------------------------------

TEST_F(SysTest, HeadlessStartShowsItsTextsOnTheConsoleAndReportsTheStateWord) {
  DRV_SetScreenOff(true);
  SYS_Startup();
  SYS_EnterLoop();
  EXPECT_TRUE(ConsoleHas("Starting up system..."));
  EXPECT_TRUE(ConsoleHas("Loading default menu..."));
  EXPECT_TRUE(ConsoleHas("Executing startup script..."));
  EXPECT_EQ(StateWords(), (std::vector<std::uint32_t>{0, kStartCoreReady, kStartCoreReady | kStartLoopEntered}));
  EXPECT_EQ(SYS_StartupState(), 5u);
  EXPECT_EQ(DEV_Current(), DEV_Debugger());
  EXPECT_EQ(WIN_MessageKind(), kMsgBanner);  // nothing replaced the start-up banner
  // The loop keeps running: steps pass time and take the idle word.
  std::uint64_t before = FakeClock::NowUs();
  for (int i = 0; i < 50; ++i) SYS_RunStep();
  EXPECT_GE(FakeClock::NowUs() - before, 50u * 90'000u);
  EXPECT_EQ(SYS_CurrentInputWord(), kInputIdle);
}

TEST_F(SysTest, StartupScriptFromSystemDirectoryIsRun) {
  WriteFile(systemDir_ + "/kvn.cmm", "PRINT \"hello\"\n");
  Start();
  // The script runs in the loop; its PRINT reaches the message line.
  SYS_RunStep();
  EXPECT_EQ(Line(), "hello");
}

class HostLevels : public SysTest, public ::testing::WithParamInterface<int> {};

TEST_P(HostLevels, ProgramArgumentsArePassedOnlyAboveLevel18) {
  const int level = GetParam();
  WriteFile(systemDir_ + "/kvn.cmm", "ENDDO\n");
  SlotRecorder::Answer(kSlotHost, 3, HostCapabilities(level));
  SYS_Startup();
  EXPECT_EQ(SYS_HostLevel(), level);
  EXPECT_EQ(SlotRecorder::CallsOf(kSlotHost, 10).size(), level > 18 ? 1u : 0u);
  EXPECT_EQ(SYS_HostHasEnvironment(), level > 19);
}

INSTANTIATE_TEST_SUITE_P(Levels, HostLevels, ::testing::Values(18, 19, 20));

TEST_F(SysTest, StartupDropsInputThatIsNotAWindowEvent) {
  // The display answers its first poll after the screen start with input.
  static bool started = false;
  static bool delivered = false;
  started = delivered = false;
  SlotRecorder::SetHandler(kSlotScreen, [](const SlotRecorder::Call& c, std::vector<std::uint8_t>& data) {
    if (c.op == 3) started = true;
    if (c.op != 13 || !started || delivered) return false;
    delivered = true;
    for (std::uint16_t w : {0x1234, 0x6217, 0x7001, 0x4400}) {
      data.push_back(static_cast<std::uint8_t>(w));
      data.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return true;
  });
  Start();
  EXPECT_TRUE(delivered);
  EXPECT_TRUE(SYS_InputQueueEmpty());
  EXPECT_EQ(WIN_MessageKind(), kMsgBanner);
  EXPECT_EQ(SYS_PendingReply(0), -1);  // a dropped request gets no keep-alives
}

// ---- The loop ---------------------------------------------------------------------

TEST_F(SysTest, IdleStepWaitsUntilTheNextScreenUpdateThenTakesTheIdleWord) {
  Start();
  std::uint64_t before = FakeClock::NowUs();
  SYS_RunStep();
  std::uint64_t waited = FakeClock::NowUs() - before;
  EXPECT_GE(waited, 95'000u);
  EXPECT_LE(waited, 110'000u);
  EXPECT_EQ(SYS_CurrentInputWord(), kInputIdle);
  EXPECT_EQ(WIN_MessageKind(), kMsgBanner);
}

int BusyIdle(int) {
  FakeClock::AdvanceMs(10);
  return 1;
}

TEST_F(SysTest, BusyIdleHandlerRunsFiveHundredMillisecondsWithPollsEvery50) {
  Start();
  ASSERT_EQ(SYS_AddIdle(&BusyIdle), 0);
  std::uint64_t before = FakeClock::NowUs();
  SYS_RunStep();
  std::uint64_t elapsed = FakeClock::NowUs() - before;
  EXPECT_GE(elapsed, 500'000u);
  EXPECT_LT(elapsed, 700'000u);
  // A poll whenever more than 50 ms have passed: every 60 ms at 10 ms a call.
  EXPECT_GE(ScreenPolls(), 8);
  EXPECT_LE(ScreenPolls(), 10);
}

struct WordCase {
  std::uint16_t word;
  const char* key;  // the error raised, or null
};

class DispatchWords : public SysTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(DispatchWords, RaisesOrIgnores) {
  Start();
  Feed({GetParam().word});
  SYS_NextInputWord();
  if (GetParam().key) {
    EXPECT_THROW(SYS_DispatchInput(), TrapJump);
    EXPECT_EQ(WIN_MessageHelpKey(), GetParam().key);
  } else {
    EXPECT_NO_THROW(SYS_DispatchInput());
    EXPECT_EQ(WIN_MessageKind(), kMsgBanner);
  }
}

INSTANTIATE_TEST_SUITE_P(Words, DispatchWords,
                         ::testing::Values(WordCase{0x6101, nullptr}, WordCase{0x6102, nullptr},
                                           WordCase{0x22F1, nullptr}, WordCase{0x2211, nullptr},
                                           WordCase{0x2000, "#win_queueover"},
                                           WordCase{0x2280, "#zev_notrun"},
                                           WordCase{0x4185, "#win_illegalchar"},
                                           WordCase{0x4300, "#win_illegalchar"},
                                           WordCase{0x0041, "#win_illegalchar"}));

// ---- Remote control ----------------------------------------------------------------

TEST_F(SysTest, RemotePingShowsItsMessage) {
  Start();
  Feed(Remote('s', 1, {0x3400}));
  SYS_RunStep();
  EXPECT_EQ(Line(), "remote PING received");
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x3400}));
}

struct BadRequest {
  const char* name;
  std::vector<std::uint16_t> words;
};

class MalformedRemote : public SysTest, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(MalformedRemote, IsAnsweredFailedAndDropped) {
  Start();
  Feed(GetParam().words);
  SYS_RunStep();
  auto replies = RemoteReplies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], 0x0CFF);
  EXPECT_TRUE(SYS_InputQueueEmpty());
  EXPECT_EQ(WIN_MessageKind(), kMsgBanner);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, MalformedRemote,
    ::testing::Values(BadRequest{"WindowCommandTooShort", {0x7504, 0x0C02, 0x0001}},
                      BadRequest{"InterComTooShort", {0x7E07, 0x0C00, 0x0000, 0x0001, 0x0000}},
                      BadRequest{"InterComNoIndexTooShort", {0x7F05, 0x0C00, 0x0000, 0x0001}},
                      BadRequest{"ControlTruncated", {0x7209, 0x0C02, 0x4142}},
                      BadRequest{"NotifyTruncated", {0x7803, 0x0C00}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- InterCom --------------------------------------------------------------------------

class InterComTest : public SysTest {
 protected:
  static constexpr int kInterComSlot = 10;
  void StartWithInterCom() {
    // Slot letters: the InterCom channel answers its capability with "3".
    SlotRecorder::Answer(kSlotHost, 3, HostCapabilities(21, "a1!30000003"));
    SlotRecorder::Install(kInterComSlot);
    std::vector<std::uint8_t> caps(80, 0);
    caps[0] = '3';
    StoreU16LE(caps.data() + 68, 7777);
    SlotRecorder::Answer(kInterComSlot, 3, caps);
    Start();
  }
  // A '~' request: sender handle 0x11223344, port 0x5566, flags 2, index.
  static std::vector<std::uint16_t> Message(int index, const std::vector<std::uint8_t>& message) {
    std::vector<std::uint16_t> words{0x3344, 0x1122, static_cast<std::uint16_t>(0x0200 | index), 0x5566};
    for (std::size_t i = 0; i < message.size(); i += 2) {
      std::uint16_t hi = i + 1 < message.size() ? message[i + 1] : 0;
      words.push_back(static_cast<std::uint16_t>(message[i] | (hi << 8)));
    }
    return Remote('~', static_cast<int>(8 + message.size()), words);
  }
  static std::vector<std::vector<std::uint8_t>> Answers() {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& c : SlotRecorder::CallsOf(kInterComSlot, 10)) out.push_back(c.args);
    return out;
  }
};

TEST_F(InterComTest, PingIsAnsweredToItsSender) {
  StartWithInterCom();
  Feed(Message(0, {0}));
  SYS_RunStep();
  EXPECT_EQ(Line(), "InterCom PING received");
  auto answers = Answers();
  ASSERT_EQ(answers.size(), 1u);
  // Handle, port, flags, sending instance, then the message.
  EXPECT_EQ(answers[0], (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 2, 0, 1}));
  EXPECT_TRUE(RemoteReplies().empty());
  EXPECT_EQ(SYS_PendingReply(0), -1);
}

std::vector<std::uint8_t> g_handled;

TEST_F(InterComTest, RegisteredHandlersGetTheirCodesAndIndexesStayInTheTable) {
  DEV_Debugger()->number = -4;  // InterCom index 3
  DEV_Debugger()->init = [] {
    DEV_SetCurrent(DEV_Debugger());
    SYS_RegisterInterComHandler([](const std::uint8_t* m, std::size_t n, const IntercomPeer&) {
      g_handled.assign(m, m + n);
    });
  };
  StartWithInterCom();
  g_handled.clear();
  Feed(Message(3, {42, 1, 2}));
  SYS_RunStep();
  EXPECT_EQ(g_handled, (std::vector<std::uint8_t>{42, 1, 2}));
  // Index 0 got the same handler, an index above 15 reaches none.
  g_handled.clear();
  Feed(Message(0, {43}));
  SYS_RunStep();
  EXPECT_EQ(g_handled, (std::vector<std::uint8_t>{43}));
  g_handled.clear();
  Feed(Message(200, {44}));
  SYS_RunStep();
  EXPECT_TRUE(g_handled.empty());
  EXPECT_EQ(WIN_MessageKind(), kMsgBanner);
}

TEST_F(InterComTest, NoReplyWithoutInterComChannel) {
  Start();  // the host names no InterCom slot
  Feed(Message(0, {0}));
  SYS_RunStep();
  EXPECT_EQ(Line(), "InterCom PING received");
  EXPECT_TRUE(Answers().empty());
}

}  // namespace
