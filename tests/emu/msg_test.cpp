// The message queue: buffers, execution, status classification, waiting and
// asynchronous completion.
#include <cstring>
#include <vector>

#include "core/area.h"
#include "core/host/file.h"
#include "core/host/trap.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emuvm.h"
#include "tests/support/emu_fixture.h"
#include "window/wininput.h"

namespace {

class MsgTest : public EmuTest {};

// A back-end that answers with one fixed status and records nothing else.
std::uint8_t g_answer = 1;
int g_calls = 0;
int AnswerWith(EmuMessage& m, std::uint32_t, std::int32_t) {
  ++g_calls;
  m.SetStatus(g_answer);
  return 16;
}

TEST_F(MsgTest, HeaderLayoutIsTheWireFormat) {
  EXPECT_EQ(sizeof(EmuMessage), 144u + 16400u);
  EXPECT_EQ(sizeof(EmuQueueSlot), 16568u);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(10);
  m->SetWord(kEmuParam0, 0x12345678);
  EXPECT_EQ(m->bytes[8], 10);
  EXPECT_EQ(m->bytes[16], 0x78);
  EXPECT_EQ(m->bytes[19], 0x12);
  EXPECT_EQ(m->Payload(), m->bytes + 144);
}

TEST_F(MsgTest, OutsideTheQueueModesEveryMessageIsTheSameClearedBuffer) {
  EmuMessage* a = EMU_NewMessage();
  a->SetCode(44);
  a->SetWord(kEmuParam2, 99);
  a->SetStatus(7);
  EmuMessage* b = EMU_NewMessage();
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->Code(), 0);
  EXPECT_EQ(b->Word(kEmuParam2), 0u);
  EXPECT_EQ(b->Status(), 0);
  EXPECT_EQ(b->bytes[kEmuHeaderByte], 255);  // the module byte: none
}

TEST_F(MsgTest, TheMemoryImageAnswersWhileNoBackEndIsRegistered) {
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, nullptr);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(2);
  EXPECT_EQ(EMU_ExecuteMessage(m, EMU_LengthWord(16, 148), 16), 1);
  EXPECT_EQ(m->ReplyLength(), 4);
  m = EMU_NewMessage();
  m->SetCode(77);
  EXPECT_EQ(EMU_ExecuteMessage(m, EMU_LengthWord(16, 144), 16), 255);
  EXPECT_EQ(EMU_PendingKey(), std::string("#emu_errfatal"));
}

TEST_F(MsgTest, ReplyLengthsAreClampedToTheReplyLimitAndTheSlot) {
  target_.forcedReplyLength = 0xFFFF;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(13);
  EMU_ExecuteMessage(m, EMU_LengthWord(16, 144 + 20), 16);
  EXPECT_EQ(m->ReplyLength(), 20);
  m = EMU_NewMessage();
  m->SetCode(13);
  EMU_ExecuteMessage(m, EMU_LengthWord(16, 0), 16);
  EXPECT_EQ(m->ReplyLength(), kEmuSlotPayload);
}

TEST_F(MsgTest, TheSystemLockRefusesWithoutExecuting) {
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, &AnswerWith);
  g_calls = 0;
  EMU_SelectMessageEntry(0x100);
  EMU_System().systemLock = true;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(13);
  EXPECT_EQ(EMU_ExecuteMessage(m, 0, 16), 123);
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(EMU_PendingCode(), 123);
}

TEST_F(MsgTest, MonitorStateChangesComeBackAsTimeout) {
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, &AnswerWith);
  EMU_SelectMessageEntry(0);
  g_answer = 24;
  EmuRegisterImage& image = EMU_RegisterImage();
  image.blockWritten = true;
  image.regs[5] = 77;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(41);
  EXPECT_EQ(EMU_ExecuteMessage(m, 0, 16), 6);
  EXPECT_EQ(m->Status(), 6);
  EXPECT_FALSE(image.blockWritten);
  EXPECT_EQ(image.regs[5], 0u);
  EXPECT_EQ(image.validity[5], kRegKnown);
  EXPECT_EQ(EMU_PendingCode(), 6);

  g_answer = 23;
  m = EMU_NewMessage();
  m->SetCode(41);
  EXPECT_EQ(EMU_ExecuteMessage(m, 0, 16), 6);
  EXPECT_EQ(image.validity[5], kRegUnknown);
  g_answer = 1;
}

TEST_F(MsgTest, AFatalStatusTakesTheSystemDown) {
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, &AnswerWith);
  EMU_SelectMessageEntry(0);
  g_answer = 130;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(13);
  EXPECT_EQ(EMU_ExecuteMessage(m, 0, 16), 130);
  EXPECT_EQ(EMU_System().systemState, kSysDown);
  EXPECT_EQ(EMU_PendingKey(), std::string("#emu_errdpf"));
  EXPECT_EQ(Key(), "#emu_errdpf");  // shown with a beep
  g_answer = 1;
}

TEST_F(MsgTest, TheExecutorFollowsTheModeFlags) {
  struct Case {
    std::uint32_t flags;
    bool queue;
    bool dual;
    bool terminal;
  };
  const Case cases[] = {
      {0x10, false, true, false},   {0x200, false, false, false}, {0x20000, false, true, false},
      {0x20, true, true, false},    {0x8000, true, true, false},  {0x40, true, false, false},
      {0x4, false, false, true},    {0x2000, false, false, false}, {0, false, false, true},
  };
  for (const Case& c : cases) {
    EMU_SelectMessageEntry(c.flags);
    EXPECT_EQ(EMU_QueueMode(), c.queue) << std::hex << c.flags;
    EXPECT_EQ(EMU_BackEndDualPort(), c.dual) << std::hex << c.flags;
    EXPECT_EQ(EMU_TerminalPolling(), c.terminal) << std::hex << c.flags;
  }
}

TEST_F(MsgTest, TheGdbBackEndPlugsInForItsModeFlag) {
  g_calls = 0;
  EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, &AnswerWith);
  EMU_SelectMessageEntry(kEmuModeGdb);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(2);
  EXPECT_EQ(EMU_ExecuteMessage(m, 0, 16), 1);
  EXPECT_EQ(g_calls, 1);
  EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, nullptr);
  // Without it the memory image answers again.
  m = EMU_NewMessage();
  m->SetCode(2);
  EXPECT_EQ(EMU_ExecuteMessage(m, EMU_LengthWord(16, 148), 16), 1);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(m->ReplyLength(), 4);
}

// ---- The queue modes --------------------------------------------------------------------

class QueueTest : public EmuTest {
 protected:
  void SetUp() override {
    EmuTest::SetUp();
    FILE_SetCurrentDir(dir_.path());  // where a core dump goes
    EMU_AllocateQueue(true);
    EMU_SelectMessageEntry(0x20);
    EMU_SetAsyncCompletion(true);
    target_.deferAnswers = true;
  }
  // Takes a message, sends it flagged and leaves it to a callback.
  EmuMessage* Launch(std::uint8_t code, EmuCompletionFn callback, void* user) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(code);
    EMU_SendMessageFlagged(m, EMU_LengthWord(36, 144), 36);
    if (callback) EMU_CompleteMessageAsync(m, callback, user);
    return m;
  }
};

struct Completion {
  std::vector<int> codes;
  std::vector<int> statuses;
};
void Collect(EmuMessage* m, void* user) {
  auto* c = static_cast<Completion*>(user);
  c->codes.push_back(m->Code());
  c->statuses.push_back(m->Status());
  EMU_CompleteMessage(m);  // the callback collects the answer
}

TEST_F(QueueTest, SlotsCarryTheirControllerBuffersAndHostWordsGoOutAsZero) {
  EXPECT_EQ(EMU_QueueSlotCount(), 6);
  EXPECT_EQ(LoadU32LE(EMU_QueueSlot(0).head + 4), 0x4100u);
  EXPECT_EQ(LoadU32LE(EMU_QueueSlot(5).head + 4), 0x1B940u);
  EXPECT_EQ(LoadU32LE(EMU_QueueSlot(0).head), 0u);  // the next-slot word stays on the host
  Completion c;
  EmuMessage* m = Launch(13, &Collect, &c);
  for (std::size_t i = 128; i < 144; ++i) EXPECT_EQ(m->bytes[i], 0) << i;
  EXPECT_EQ(m->bytes[kEmuQueueByte] & kEmuQueueIndexMask, 0);
  EXPECT_EQ(m->bytes[kEmuHeaderByte], 36);
}

TEST_F(QueueTest, TheSeventhMessageRunsTheOldestCallbackOnce) {
  Completion c;
  for (int i = 0; i < 6; ++i) Launch(static_cast<std::uint8_t>(20 + i), &Collect, &c);
  EXPECT_EQ(target_.sent.size(), 6u);
  EXPECT_TRUE(c.codes.empty());
  EXPECT_EQ(EMU_QueueIndex(), 0);

  EmuMessage* seventh = EMU_NewMessage();
  ASSERT_EQ(c.codes.size(), 1u);
  EXPECT_EQ(c.codes[0], 20);
  EXPECT_EQ(c.statuses[0], 1);
  EXPECT_EQ(target_.polls, 1);  // the answer was asked for once
  EXPECT_EQ(seventh, &EMU_QueueSlot(0).message);
  EXPECT_EQ(seventh->Code(), 0);

  // The rest run from the processing loop, each once.
  EXPECT_EQ(EMU_ProcessAsyncMessages(), 5);
  EXPECT_EQ(c.codes, (std::vector<int>{20, 21, 22, 23, 24, 25}));
  EXPECT_EQ(EMU_ProcessAsyncMessages(), 0);
}

TEST_F(QueueTest, AMessageInFlightWithoutCallbackOverflowsTheQueue) {
  Completion c;
  Launch(13, nullptr, nullptr);
  for (int i = 0; i < 5; ++i) Launch(14, &Collect, &c);
  EXPECT_EQ(Raised([] { EMU_NewMessage(); }), "#suco_overflow");
  EXPECT_EQ(EMU_System().lastCoreDumpReason, 1);
}

TEST_F(QueueTest, ALinkErrorKeepsTheSlot) {
  target_.deferAnswers = false;
  target_.status = 154;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(13);
  EMU_ExecuteMessage(m, 0, 16);
  EXPECT_EQ(EMU_QueueIndex(), 0);
  EXPECT_EQ(EMU_QueueSentCount(), 0u);
  target_.status = 0;
  m = EMU_NewMessage();
  m->SetCode(13);
  EMU_ExecuteMessage(m, 0, 16);
  EXPECT_EQ(EMU_QueueIndex(), 1);
  EXPECT_EQ(EMU_QueueSentCount(), 1u);
}

TEST_F(QueueTest, AnUnflaggedMessageIsWaitedForWhenSent) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(13);
  EXPECT_EQ(EMU_ExecuteMessage(m, 0, 16), 1);  // the answer was collected by polling
  EXPECT_EQ(target_.polls, 1);
  EXPECT_EQ(EMU_CompleteMessage(m), 1);
  EXPECT_EQ(m->Code(), 0);
}

TEST_F(QueueTest, WithoutAsyncCompletionTheCallbackRunsAtOnce) {
  EMU_SetAsyncCompletion(false);
  Completion c;
  Launch(13, &Collect, &c);
  ASSERT_EQ(c.codes.size(), 1u);
  EXPECT_EQ(c.statuses[0], 1);
}

TEST_F(QueueTest, NoAnswerWithinFortySecondsTimesOut) {
  target_.neverAnswer = true;
  EmuMessage* m = Launch(13, nullptr, nullptr);
  const std::uint64_t start = FakeClock::NowUs();
  EXPECT_EQ(Raised([m] { EMU_WaitMessage(m); }), "#suco_timeout");
  EXPECT_GT(FakeClock::NowUs() - start, 40'000'000u);
  EXPECT_LT(FakeClock::NowUs() - start, 41'000'000u);
  EXPECT_EQ(EMU_System().lastCoreDumpReason, 3);
}

TEST_F(QueueTest, WithoutTimeOutsOnlyAUserBreakEndsTheWait) {
  target_.neverAnswer = true;
  EMU_DisableMessageTimeout();
  EmuMessage* m = Launch(13, nullptr, nullptr);
  FakeClock::AdvanceMs(100000);
  WIN_SetBreakFlag(true);
  bool thrown = false;
  try {
    EMU_WaitMessage(m);
  } catch (const TrapJump&) {
    thrown = true;
  }
  EXPECT_TRUE(thrown);
  char text[64];
  WIN_CopyMessageText(text, sizeof text);
  EXPECT_STREQ(text, "interrupted");
}

TEST_F(QueueTest, PendingTellsAboutTheCurrentSlot) {
  target_.neverAnswer = true;
  EXPECT_EQ(EMU_MessagePending(), 0);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(13);
  m->bytes[kEmuQueueByte] |= kEmuQueueInFlight;
  EXPECT_EQ(EMU_MessagePending(), 1);
  target_.neverAnswer = false;
  EXPECT_EQ(EMU_MessagePending(), 0);
}

// ---- Diagnostic blocks ----------------------------------------------------------------------

class DiagTest : public MsgTest {
 protected:
  static int WithBlock(EmuMessage& m, std::uint32_t, std::int32_t) {
    std::memcpy(m.Payload() + 16, g_block.data(), g_block.size());
    m.SetStatus(26);
    return 16;
  }
  static std::vector<std::uint8_t> g_block;
  std::vector<std::string> Run(const std::vector<std::uint8_t>& block) {
    g_block = block;
    EMU_RegisterBackEnd(EmuBackEnd::SimulatorPlugin, &WithBlock);
    EMU_SelectMessageEntry(kEmuModePlugin);
    EMU_System().messageDiagnostics = true;
    const std::size_t before = AREA_LineCount(0);
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(13);
    EMU_ExecuteMessage(m, 0, 16);
    EMU_RegisterBackEnd(EmuBackEnd::SimulatorPlugin, nullptr);
    std::vector<std::string> lines;
    for (std::size_t i = before; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
    return lines;
  }
};
std::vector<std::uint8_t> DiagTest::g_block;

TEST_F(DiagTest, PairsBecomeInformationLines) {
  const auto lines = Run({8, 0, 0, 0xAB, 0, 0xCD, 3, 0x12, 42, 0x34});
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "dump: AB CD");  // the area keeps no trailing blanks
  EXPECT_EQ(lines[1], "wrong id 12");
  EXPECT_EQ(lines[2], "undefined message 2A 34");
}

TEST_F(DiagTest, AnOverlongBlockShowsOnlyItsLength) {
  const auto lines = Run({0x01, 0x10});  // 4097
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "too long diagmessage");
}

}  // namespace
