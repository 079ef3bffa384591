/*
 * Drives the program's start-up, its input loop and the remote-control protocol against recorded
 * driver slots and a fake clock. A typical test calls Start, feeds 16-bit words into the input
 * queue and runs SYS_RunStep, or SYS_NextInputWord and then SYS_DispatchInput to handle a single
 * word. It then checks what went to the slots, the message state or the queue. A remote reply is a
 * word with the request's tag in the high byte and a status in the low byte: 00 success, FF
 * failure, FE keep-alive. The end of the program arrives as a CoreExit exception.
 */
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
    // Answers that start-up itself reads, such as driver capabilities, have to be set before this
    // call.
    SYS_Startup();
    SYS_EnterLoop();
    SlotRecorder::Clear();
  }
  static std::string Line() {
    char text[300];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  // The text has to equal a whole console line; a part of one does not match.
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

TEST_F(SysTest, ScreenDriverBelowLevel33IsRefused) {
  std::vector<std::uint8_t> caps(113, 0);
  // Byte 1 of the capability reply is the driver's level, and 20 is below the required 33.
  caps[1] = 20;
  SlotRecorder::Answer(kSlotScreen, 3, caps);
  try {
    SYS_Startup();
    FAIL() << "the program did not end";
  } catch (const CoreExit& e) {
    EXPECT_EQ(e.code, 2);
  }
  auto notice = SlotRecorder::CallsOf(kSlotScreen, 5);
  ASSERT_EQ(notice.size(), 1u);
  // The text lies between five leading and two trailing argument bytes.
  std::string text(notice[0].args.begin() + 5, notice[0].args.end() - 2);
  EXPECT_EQ(text, "SOFTWARE VERSION NOT COMPATIBLE !!!");
  EXPECT_EQ(SlotRecorder::CallsOf(kSlotScreen, 0xFE).size(), 1u);
}

TEST_F(SysTest, ProgramArgumentsAreAppendedWithBlanks) {
  // The reply starts with the count, low byte first. The arguments follow, and the + 1 below
  // copies each one's terminator along.
  std::vector<std::uint8_t> args{3, 0};
  for (const char* a : {"one", "two words", "3"}) {
    args.insert(args.end(), a, a + std::strlen(a) + 1);
  }
  SlotRecorder::Answer(kSlotHost, 10, args);
  char command[32] = "do x.cmm";
  SYS_AppendProgramArguments(command, sizeof command);
  EXPECT_STREQ(command, "do x.cmm one two words 3");
  // An argument that does not fit is left out whole.
  char small[14] = "do x.cmm";
  // "do x.cmm one" takes 13 bytes with its terminator. " two words" needs ten more, and " 3" would
  // bring the total to 15, so neither fits into 14.
  SYS_AppendProgramArguments(small, sizeof small);
  EXPECT_STREQ(small, "do x.cmm one");
}

TEST_F(SysTest, ArgumentCountBeyondTheReplyIsNotFollowed) {
  // The count claims 200 arguments but the data ends after one, so the length of the reply has to
  // bound the walk as well.
  SlotRecorder::Answer(kSlotHost, 10, {200, 0, 'a', 0});
  char command[64] = "do";
  SYS_AppendProgramArguments(command, sizeof command);
  EXPECT_STREQ(command, "do a");
}

TEST_F(SysTest, InaccessibleTemporaryDirectorySuppressesTheScript) {
  // The script is really there, so a missing file cannot be the reason why it does not run.
  WriteFile(systemDir_ + "/kvn.cmm", "ENDDO\n");
  HostSetting("TMP=" + dir_ / "missing/");
  DRV_SetScreenOff(true);
  Start();
  EXPECT_EQ(AREA_LineText(0, AREA_LineCount(0) - 1), "KVNTMP directory not accessible");
  // The high byte of a message cell holds its attribute.
  EXPECT_EQ(WIN_MessageCell(0) >> 8, kMsgAttrFatal);
  EXPECT_FALSE(ConsoleHas("Executing startup script..."));
  EXPECT_TRUE(ConsoleHas("Loading default menu..."));
}

TEST_F(SysTest, CriticalErrorDuringStartupStillEntersTheLoop) {
  // The error is raised inside start-up, and Start has no handler of its own, so SYS_Startup must
  // catch it for the loop to be entered.
  DEV_Debugger()->init = [] { WIN_Error("#emu_initfailed"); };
  DRV_SetScreenOff(true);
  Start();
  bool logged = false;
  // Other messages may follow the line, so the whole area is searched and not just its end.
  for (std::size_t i = 0; i < AREA_LineCount(0); ++i) {
    logged |= AREA_LineText(0, i) == "CRITICAL SYSTEM ERROR (check AREA window)";
  }
  EXPECT_TRUE(logged);
  // The window that the text points to is open on the message log.
  ASSERT_EQ(WIN_Count(), 1);
  EXPECT_TRUE(AREA_IsAreaWindow(*WIN_At(0)));
  EXPECT_EQ(AREA_WindowArea(*WIN_At(0)), 0);
  EXPECT_EQ(SYS_StartupState(), kStartCritical | kStartLoopEntered);
  EXPECT_FALSE(ConsoleHas("Loading default menu..."));
  EXPECT_FALSE(ConsoleHas("Executing startup script..."));
  EXPECT_NO_THROW(SYS_RunStep());
}

TEST_F(SysTest, InstanceIdentifierIsCopiedWithinTheBuffer) {
  Start();
  char id[16];
  SYS_CopyInstanceId(id, sizeof id);
  EXPECT_STREQ(id, "kvn");
  // Three bytes leave room for two characters and the terminator.
  char small[3];
  SYS_CopyInstanceId(small, sizeof small);
  EXPECT_STREQ(small, "kv");
}

// ---- The loop ---------------------------------------------------------------------

int BusyIdle(int) {
  FakeClock::AdvanceMs(10);
  return 1;
}

// None of the calls below passes 99, so a handler that was not called shows.
int g_idleArg = 99;
int RecordingIdle(int arg) {
  g_idleArg = arg;
  return 0;
}

TEST_F(SysTest, IdleSlots) {
  EXPECT_EQ(SYS_AddIdle(&RecordingIdle), 0);
  EXPECT_EQ(SYS_AddIdle(&BusyIdle), 1);
  // The same function may be registered many times; it gets a new slot each time until the table
  // is full.
  for (int i = 2; i < kIdleSlots; ++i) EXPECT_EQ(SYS_AddIdle(&BusyIdle), i);
  EXPECT_EQ(SYS_AddIdle(&BusyIdle), -1);
  EXPECT_EQ(SYS_FindIdle(&RecordingIdle), 0);
  EXPECT_EQ(SYS_CallIdleSlot(0), 0);
  // A direct call passes -1, while SYS_RunIdle passes 1 with an empty queue and 0 with input
  // waiting.
  EXPECT_EQ(g_idleArg, -1);
  // The table is full at this point, so -1 for slot 5 means an index outside it and not an empty
  // slot.
  EXPECT_EQ(SYS_RemoveIdle(5), -1);
  EXPECT_EQ(SYS_RemoveIdle(-1), -1);
  EXPECT_EQ(SYS_RemoveIdle(1), 1);
  EXPECT_EQ(SYS_CallIdleSlot(1), -1);
  EXPECT_EQ(SYS_CallIdleSlot(7), -1);
  SYS_ClearIdle();
  EXPECT_EQ(SYS_FindIdle(&RecordingIdle), -1);
  // Handlers learn whether input is pending.
  SYS_AddIdle(&RecordingIdle);
  SYS_RunIdle();
  EXPECT_EQ(g_idleArg, 1);
  Feed({0x1234});
  SYS_RunIdle();
  EXPECT_EQ(g_idleArg, 0);
}

TEST_F(SysTest, UnknownWordNamesItselfAsSearchItem) {
  Start();
  Feed({0x1234});
  SYS_RunStep();
  EXPECT_EQ(WIN_MessageHelpKey(), "#win_illegalchar");
  EXPECT_EQ(WIN_GetSearchItem(), "1234");
  Feed({0xABCD});
  SYS_RunStep();
  EXPECT_EQ(WIN_GetSearchItem(), "ABCD");
}

TEST_F(SysTest, BreakWordStopsTheRunningScript) {
  Start();
  ZEV_Run();
  Feed({0x5000});
  // The flag is already set while the word still waits in the queue; dispatching the word then
  // stops the script.
  EXPECT_TRUE(WIN_BreakFlag());
  SYS_NextInputWord();
  SYS_DispatchInput();
  EXPECT_FALSE(ZEV_IsRunning());
}

int g_exitHookCode = 0;

TEST_F(SysTest, ExitWordRunsExitHooksAndEndsTheProgram) {
  Start();
  g_exitHookCode = 0;
  // The lambda captures nothing, so it hands its argument out through a global, which is reset
  // above because it outlives a repeated run of the test.
  DEV_Debugger()->exit = [](int code) { g_exitHookCode = code; };
  Feed({0x22F0});
  SYS_NextInputWord();
  try {
    SYS_DispatchInput();
    FAIL() << "the program did not end";
  } catch (const CoreExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_EQ(g_exitHookCode, -1);
  EXPECT_EQ(SlotRecorder::CallsOf(kSlotHost, 4).size(), 1u);
}

int g_afterFlags = 0;

TEST_F(SysTest, UpdatePassesRunTheDeviceHooks) {
  Start();
  g_afterFlags = 0;
  // Each call appends the decimal digit flag + 1, so the result shows both the number and the
  // order of calls: 0 * 10 + 2 = 2, then 2 * 10 + 1 = 21.
  DEV_Debugger()->afterUpdate = [](int flag) { g_afterFlags = g_afterFlags * 10 + flag + 1; };
  std::uint32_t before = SYS_UpdateCounter();
  SYS_UpdateWindows(3);
  EXPECT_EQ(SYS_UpdateMode(), 3);
  EXPECT_FALSE(SYS_LightPass());
  SYS_LightUpdate();
  EXPECT_TRUE(SYS_LightPass());
  EXPECT_EQ(SYS_UpdateCounter(), before + 2);
  EXPECT_EQ(g_afterFlags, 21);  // with 1 after the full pass, 0 after the light one
}

TEST_F(SysTest, NestedLoopRunsStepsUntilItsCounterFallsBack) {
  Start();
  static int steps = 0;
  steps = 0;
  SYS_AddIdle([](int) {
    // SYS_NestingCounter returns a reference. The nested loop raises the counter on entry, so
    // taking one off in the fifth step makes it return.
    if (++steps == 5) --SYS_NestingCounter();
    return 0;
  });
  // An error inside the nested loop is caught by its own trap.
  Feed({0x1234});
  SYS_RunNestedLoop();
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(SYS_NestingCounter(), 0u);
  EXPECT_EQ(WIN_MessageHelpKey(), "#win_illegalchar");
}

TEST_F(SysTest, DrainInputDispatchesEveryQueuedWord) {
  Start();
  Feed({0x6101, 0x6102, 0x22F1});
  SYS_DrainInput();
  EXPECT_TRUE(SYS_InputQueueEmpty());
  // The word handled last stays the current one after the queue has run empty.
  EXPECT_EQ(SYS_CurrentInputWord(), 0x22F1);
}

// ---- Remote control ----------------------------------------------------------------

TEST_F(SysTest, PingRequestAnswersItsTag) {
  Start();
  Feed(Remote('p', 1, {0x1200}));
  SYS_RunStep();
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x1200}));
  EXPECT_TRUE(SYS_InputQueueEmpty());
  // -1 means that no request on channel 0 is still waiting for its reply.
  EXPECT_EQ(SYS_PendingReply(0), -1);
}

TEST_F(SysTest, TwentyQueuedRequestsAreAnsweredInOnePass) {
  Start();
  std::vector<std::uint16_t> words;
  for (int i = 0; i < 20; ++i) {
    // The tags run from 0x0100 to 0x1400, so the replies show their order as well as their number.
    auto r = Remote('p', 1, {static_cast<std::uint16_t>((i + 1) << 8)});
    words.insert(words.end(), r.begin(), r.end());
  }
  Feed(words);
  SYS_RunStep();
  auto replies = RemoteReplies();
  ASSERT_EQ(replies.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(replies[static_cast<std::size_t>(i)], (i + 1) << 8);
  EXPECT_TRUE(SYS_InputQueueEmpty());
}

TEST_F(SysTest, BatchStopsAtTheStepDeadlineAndGoesOnInTheNextPass) {
  Start();
  // Every reply takes 40 ms.
  SlotRecorder::SetHandler(kSlotHost, [](const SlotRecorder::Call& c, std::vector<std::uint8_t>&) {
    if (c.op == 0x22) FakeClock::AdvanceMs(40);
    return false;
  });
  std::vector<std::uint16_t> words;
  for (int i = 0; i < 20; ++i) {
    auto r = Remote('p', 1, {static_cast<std::uint16_t>((i + 1) << 8)});
    words.insert(words.end(), r.begin(), r.end());
  }
  Feed(words);
  SYS_RunStep();
  std::size_t first = RemoteReplies().size();
  // Twelve replies take 480 ms and fourteen 560 ms, which puts the deadline of a step near half a
  // second.
  EXPECT_GE(first, 12u);
  EXPECT_LE(first, 14u);
  SYS_RunStep();
  EXPECT_EQ(RemoteReplies().size(), 20u);
}

TEST_F(SysTest, DeviceSelectionAndDeviceRequests) {
  Start();
  static int served = 0;
  served = 0;
  DEV_Debugger()->query = [](int code) {
    // Returning 0 declines the code, and 1 takes it. Only a device that takes it installs the
    // handler for later 't' requests.
    if (code != 1) return 0;
    SYS_SetRemoteHandler([](int channel) {
      ++served;
      // The handler reads and answers the request itself.
      std::uint16_t tag = SYS_InputWord(kInputFirstPending) & 0xFF00;
      // The count matches the 2 given in the 't' request below; the tests that send 1 consume 1.
      // The queue must end up empty.
      WIN_ConsumeInput(2);
      HOST_SendRemoteReply(channel, tag, nullptr, 0);
      return 0;
    });
    return 1;
  };
  Feed(Remote('t', 2, {0x0100}));  // no handler yet
  SYS_RunStep();
  Feed(Remote('q', 1, {0x0207}));  // no device takes code 7
  SYS_RunStep();
  Feed(Remote('q', 1, {0x0301}));  // the debugger takes code 1
  SYS_RunStep();
  Feed(Remote('t', 2, {0x0400}));
  SYS_RunStep();
  Feed(Remote('q', 1, {0x0500}));  // code 0 removes the handler
  SYS_RunStep();
  // Status 3 tells that no handler was set and 2 that no device took the code. 0x0400 is the reply
  // that the handler sent itself.
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x0103, 0x0202, 0x0300, 0x0400, 0x0500}));
  EXPECT_EQ(served, 1);
  EXPECT_EQ(SYS_GetRemoteHandler(), nullptr);
  EXPECT_TRUE(SYS_InputQueueEmpty());
}

TEST_F(SysTest, ControlQueryTellsWhetherAScriptRuns) {
  Start();
  Feed(Remote('r', 1, {0x0803}));
  SYS_NextInputWord();
  SYS_DispatchInput();
  auto data = RemoteReplyData();
  ASSERT_EQ(data.size(), 1u);
  // The single data byte is 0 because no script was started.
  EXPECT_EQ(data[0], std::vector<std::uint8_t>{0});
  EXPECT_EQ(RemoteReplies().back(), 0x0800);
}

TEST_F(SysTest, ChannelPrefixAnswersOnThatChannel) {
  Start();
  // The low byte of 0x7705 names channel 5. The prefix goes directly in front of the request it
  // applies to.
  std::vector<std::uint16_t> words{0x7705};
  auto s = Remote('s', 1, {0x2100});
  words.insert(words.end(), s.begin(), s.end());
  Feed(words);
  SYS_RunStep();
  EXPECT_EQ(RemoteReplies(5), (std::vector<std::uint16_t>{0x2100}));
  EXPECT_TRUE(RemoteReplies(0).empty());
  // The prefix held for one request only.
  Feed(Remote('p', 1, {0x2200}));
  SYS_RunStep();
  EXPECT_EQ(RemoteReplies(0), (std::vector<std::uint16_t>{0x2200}));
}

TEST_F(SysTest, NotificationRequestsAndNotifications) {
  Start();
  std::vector<std::uint16_t> words{0x7703};
  auto x = Remote('x', 3, {0x0900, 0x0001});
  words.insert(words.end(), x.begin(), x.end());
  Feed(words);
  SYS_RunStep();
  // The mask has one bit per channel; bit 3 comes from the prefix 0x7703.
  EXPECT_EQ(SYS_NotifyMask(), 1u << 3);
  EXPECT_EQ(RemoteReplies(3), (std::vector<std::uint16_t>{0x0900}));
  SYS_NotifyRemoteChannels();
  auto plugin = SlotRecorder::CallsOf(kSlotHost, 0x24);
  ASSERT_EQ(plugin.size(), 1u);
  EXPECT_EQ(plugin[0].args.at(0), 3);  // the channel
  EXPECT_EQ(plugin[0].args.at(1), 1);  // the value
}

TEST_F(SysTest, QuitRequestAnswersThenEndsWithItsCode) {
  Start();
  // The 3 in this request is the exit code expected below.
  Feed(Remote('y', 3, {0x0A00}));
  try {
    SYS_RunStep();
    FAIL() << "the program did not end";
  } catch (const CoreExit& e) {
    EXPECT_EQ(e.code, 3);
  }
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x0A00}));
}

TEST_F(SysTest, RequestWithoutItsTagWordIsAnsweredFailed) {
  Start();
  // 0x7001 opens a request, but the queue ends there. With no tag to echo, the failure goes out
  // under tag 0.
  Feed({0x7001});
  SYS_RunStep();
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x00FF}));
}

TEST_F(SysTest, KeepAlivesWhileALongRequestPollsTheScreen) {
  Start();
  DEV_Debugger()->query = [](int) {
    SYS_SetRemoteHandler([](int channel) {
      std::uint16_t tag = SYS_InputWord(kInputFirstPending) & 0xFF00;
      WIN_ConsumeInput(1);
      // Five seconds of work, polling the screen as long operations do.
      for (int i = 0; i < 50; ++i) {
        FakeClock::AdvanceMs(100);
        // This poll gives keep-alives a chance to go out while the handler is still at work.
        SCR_PollInput();
      }
      HOST_SendRemoteReply(channel, tag, nullptr, 0);
      return 0;
    });
    return 1;
  };
  Feed(Remote('q', 1, {0x0101}));
  SYS_RunStep();
  Feed(Remote('t', 1, {0x0200}));
  SYS_RunStep();
  // Keep-alives are about two seconds apart, so five seconds of work give two of them, followed by
  // the final reply under the same tag.
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x0100, 0x02FE, 0x02FE, 0x0200}));
  EXPECT_EQ(SYS_PendingReply(0), -1);
}

TEST_F(SysTest, KeepAliveKeepsTheRequestOpen) {
  Start();
  Feed(Remote('p', 1, {0x3300}));  // noted as it is queued
  EXPECT_EQ(SYS_PendingReply(0), 0x7000);
  SYS_SendKeepAlives();
  EXPECT_TRUE(RemoteReplies().empty());
  FakeClock::AdvanceMs(2001);
  SYS_SendKeepAlives();
  // The tag word has not been read yet, so the keep-alive carries the high byte of the pending
  // value 0x7000; the final reply has the real tag 0x33.
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x70FE}));
  EXPECT_EQ(SYS_PendingReply(0), 0x7000);
  SYS_RunStep();
  EXPECT_EQ(RemoteReplies().back(), 0x3300);
  EXPECT_EQ(SYS_PendingReply(0), -1);
}

TEST_F(SysTest, RemoteWaitThatTimesOutWarns) {
  Start();
  DEV_Debugger()->query = [](int) {
    SYS_SetRemoteHandler([](int channel) {
      std::uint16_t tag = SYS_InputWord(kInputFirstPending) & 0xFF00;
      WIN_ConsumeInput(1);
      HOST_SendRemoteReply(channel, tag, nullptr, 0);
      // SYS_RemoteWait returns a reference to a time in milliseconds. Set after the reply, it
      // keeps the step waiting until the 800 ms have passed on the fake clock.
      SYS_RemoteWait() = 800;  // waits for an answer that never comes
      return 0;
    });
    return 1;
  };
  Feed(Remote('q', 1, {0x0101}));
  SYS_RunStep();
  std::uint64_t before = FakeClock::NowUs();
  Feed(Remote('t', 1, {0x0200}));
  SYS_RunStep();
  EXPECT_GE(FakeClock::NowUs() - before, 800'000u);
  EXPECT_EQ(WIN_MessageHelpKey(), "#win_ictimeout");
}

TEST_F(SysTest, WaitWhileSetReturnsZeroWhenTheFlagIsCleared) {
  Start();
  // The flag is static so that the lambda below can clear it without a capture, and it is set
  // again on each run.
  static std::int32_t flag = 1;
  flag = 1;
  SYS_AddIdle([](int) { return 0; });
  // A remote request that arrives meanwhile is served, and clears the flag here.
  DEV_Debugger()->query = [](int) {
    flag = 0;
    return 1;
  };
  Feed(Remote('q', 1, {0x0101}));
  EXPECT_EQ(SYS_WaitWhileSet(&flag, 5000, 0), 0);
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x0100}));
  flag = 2;
  // Nothing clears the flag this time, so the wait gives up after 100 ms and returns the flag's
  // value.
  EXPECT_EQ(SYS_WaitWhileSet(&flag, 100, 0), 2);
}

TEST_F(SysTest, RemoteRequestIsServedBeforeEarlierInput) {
  Start();
  SYS_RunStep();  // a step began: its deadline has not passed yet
  std::vector<std::uint16_t> words{0x1234, 0x6203, 0x0005};
  auto p = Remote('p', 1, {0x4400});
  words.insert(words.end(), p.begin(), p.end());
  words.push_back(0x4321);
  Feed(words);
  SYS_ServeRemoteFirst();
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x4400}));
  std::vector<std::uint16_t> rest;
  for (int i = 0; i < SYS_PendingInputWords(); ++i) rest.push_back(SYS_InputWord(kInputFirstPending + i));
  // The words in front of the request are put behind those that came after it, and keep their
  // order among themselves.
  EXPECT_EQ(rest, (std::vector<std::uint16_t>{0x4321, 0x1234, 0x6203, 0x0005}));
}

TEST_F(SysTest, ErrorDuringARequestIsAnsweredFailedAtTheSystemTrap) {
  Start();
  // WIN_Error does not return, so the lambda has no return statement and needs its result type
  // spelled out.
  DEV_Debugger()->query = [](int) -> int { WIN_Error("#emu_busy"); };
  Feed(Remote('q', 1, {0x0D01}));
  SYS_RunStep();
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x0DFF}));
  EXPECT_EQ(WIN_MessageHelpKey(), "#emu_busy");
}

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
    // The handle goes out low word first. The third word holds the flags in its high byte and the
    // index in its low byte.
    std::vector<std::uint16_t> words{0x3344, 0x1122, static_cast<std::uint16_t>(0x0200 | index), 0x5566};
    for (std::size_t i = 0; i < message.size(); i += 2) {
      // A message of odd length is filled up with a zero high byte, while the count below, 8 +
      // size, covers only its real bytes.
      std::uint16_t hi = i + 1 < message.size() ? message[i + 1] : 0;
      words.push_back(static_cast<std::uint16_t>(message[i] | (hi << 8)));
    }
    return Remote('~', static_cast<int>(8 + message.size()), words);
  }
  // Answers leave through operation 10 of the InterCom slot; the arguments of each call are one
  // answer.
  static std::vector<std::vector<std::uint8_t>> Answers() {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& c : SlotRecorder::CallsOf(kInterComSlot, 10)) out.push_back(c.args);
    return out;
  }
};

TEST_F(InterComTest, IdleQueryIsAnsweredOnlyWhileIdle) {
  StartWithInterCom();
  Feed(Message(0, {6}));
  SYS_RunStep();
  ASSERT_EQ(Answers().size(), 1u);
  // Message 6 is answered by 7, the last byte sent.
  EXPECT_EQ(Answers()[0].back(), 7);
  ZEV_Run();
  Feed(Message(0, {6}));
  SYS_NextInputWord();
  SYS_DispatchInput();
  // A running script means not idle, so the second query gets no answer and the count stays at 1.
  EXPECT_EQ(Answers().size(), 1u);
}

std::vector<std::uint8_t> g_handled;

TEST_F(InterComTest, MessageWithoutIndexUsesIndexZero) {
  StartWithInterCom();
  // The 7 counts four handle bytes, two port bytes and one message byte; the high byte of the last
  // word is only filling.
  Feed(Remote(0x7F, 7, {0x3344, 0x1122, 0x5566, 0x0000}));
  SYS_RunStep();
  auto answers = Answers();
  ASSERT_EQ(answers.size(), 1u);
  // The answer returns the handle and the port low byte first, then two zero bytes with the index
  // among them, and 1 as the reply to message 0.
  EXPECT_EQ(answers[0], (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0, 0, 1}));
}

}  // namespace
