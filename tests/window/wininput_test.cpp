#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/host/trap.h"
#include "core/host/os.h"
#include "tests/support/core_fixture.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

class InputQueueTest : public CoreTest {
 protected:
  static std::vector<std::uint16_t> Pending() {
    std::vector<std::uint16_t> out;
    for (int i = 0; i < SYS_PendingInputWords(); ++i) out.push_back(SYS_InputWord(kInputFirstPending + i));
    return out;
  }
  static std::vector<std::uint8_t> Record(const std::vector<std::uint16_t>& words, std::size_t skip = 0) {
    std::vector<std::uint8_t> r(2 + skip + 2 * words.size(), 0);
    StoreU16LE(r.data(), static_cast<std::uint16_t>(skip + 2 * words.size()));
    for (std::size_t i = 0; i < words.size(); ++i) StoreU16LE(r.data() + 2 + skip + 2 * i, words[i]);
    return r;
  }
};

TEST_F(InputQueueTest, StartsWithIdleWordsAndAnEmptyQueue) {
  EXPECT_TRUE(SYS_InputQueueEmpty());
  EXPECT_EQ(SYS_InputFill(), kInputFirstPending);
  EXPECT_EQ(SYS_CurrentInputWord(), kInputIdle);
  EXPECT_EQ(SYS_PreviousInputWord(), kInputIdle);
}

TEST_F(InputQueueTest, WordsArriveInOrderAndTheEndHoldsZero) {
  Feed({0x1111, 0x2222});
  Feed({0x3333});
  EXPECT_EQ(Pending(), (std::vector<std::uint16_t>{0x1111, 0x2222, 0x3333}));
  EXPECT_EQ(SYS_InputWord(SYS_InputFill()), 0);
  EXPECT_TRUE(SCR_InputArrived());
}

TEST_F(InputQueueTest, TakingWordsKeepsThePreviousNonIdleWord) {
  Feed({0x1111});
  EXPECT_EQ(SYS_NextInputWord(), 0x1111);
  EXPECT_EQ(SYS_NextInputWord(), kInputIdle);  // empty: the idle word stands in
  EXPECT_EQ(SYS_PreviousInputWord(), 0x1111);
  EXPECT_EQ(SYS_NextInputWord(), kInputIdle);
  EXPECT_EQ(SYS_PreviousInputWord(), 0x1111);
  EXPECT_TRUE(SYS_InputQueueEmpty());
}

TEST_F(InputQueueTest, BatchThatWouldReachTheLimitBecomesTheOverflowWord) {
  std::vector<std::uint16_t> many(16380, 0x1234);
  Feed(many);
  ASSERT_EQ(SYS_InputFill(), 16382);
  Feed({0x4444});
  EXPECT_EQ(SYS_InputFill(), 16383);
  EXPECT_EQ(SYS_InputWord(16382), kInputOverflow);
  // Full since the overflow: a further batch is dropped without storing.
  Feed({0x5555, 0x6666});
  EXPECT_EQ(SYS_InputFill(), 16383);
  EXPECT_EQ(SYS_InputWord(16382), kInputOverflow);
  // The words already queued are kept; the overflow word raises its error.
  WIN_ConsumeInput(16380);
  EXPECT_EQ(SYS_NextInputWord(), kInputOverflow);
  EXPECT_THROW(SYS_DispatchInput(), TrapJump);
  EXPECT_EQ(WIN_MessageHelpKey(), "#win_queueover");
}

TEST_F(InputQueueTest, BreakIsSeenEvenWhenItsBatchOverflows) {
  Feed(std::vector<std::uint16_t>(16000, 0x1234));
  EXPECT_FALSE(WIN_BreakFlag());
  Feed(std::vector<std::uint16_t>(1000, kInputBreak));
  EXPECT_TRUE(WIN_BreakFlag());
  EXPECT_EQ(SYS_InputWord(SYS_InputFill() - 1), kInputOverflow);
}

TEST_F(InputQueueTest, ReplyLengthBeyondTheRecordIsClamped) {
  std::vector<std::uint8_t> r = Record({0x1111, 0x2222});
  StoreU16LE(r.data(), 5000);  // claims far more than the record holds
  SCR_QueueEvents(r);
  EXPECT_EQ(Pending(), (std::vector<std::uint16_t>{0x1111, 0x2222}));
}

TEST_F(InputQueueTest, HostRepliesSkipTheirOwnFourBytes) {
  auto withInput = Record({0x7777}, 4);
  SCR_QueueHostReply(withInput);
  EXPECT_EQ(Pending(), (std::vector<std::uint16_t>{0x7777}));
  auto ownBytesOnly = Record({}, 4);
  SCR_QueueHostReply(ownBytesOnly);
  auto empty = Record({});
  SCR_QueueHostReply(empty);
  EXPECT_EQ(Pending(), (std::vector<std::uint16_t>{0x7777}));
}

struct SizeCase {
  std::vector<std::uint16_t> event;
  int words;
};

class EventSizes : public InputQueueTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(EventSizes, CountsTheEventWordItself) {
  // Behind a key in the same batch: only a batch's first word is looked at
  // on arrival, and events consumed there would not stay in the queue.
  std::vector<std::uint16_t> words{0x0041};
  words.insert(words.end(), GetParam().event.begin(), GetParam().event.end());
  Feed(words);
  EXPECT_EQ(SYS_EventWords(kInputFirstPending + 1), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EventSizes,
    ::testing::Values(SizeCase{{0x6202, 5, 3, 1}, 7}, SizeCase{{0x6203, 1}, 2}, SizeCase{{0x6204}, 4},
                      SizeCase{{0x620C, 0x0301}, 4}, SizeCase{{0x620E, 2, 3}, 5},
                      SizeCase{{0x6210, 2}, 18}, SizeCase{{0x6211, 1, 6}, 8},
                      SizeCase{{0x6213, 1, 2, 0x0203}, 7}, SizeCase{{0x6217}, 1},
                      SizeCase{{0x6218, 1, 0, 0, 9}, 10}, SizeCase{{0x621A}, 6},
                      SizeCase{{0x6222, 4}, 4}, SizeCase{{0x7305}, 4}, SizeCase{{0x7000}, 1},
                      SizeCase{{0x6200}, 4}, SizeCase{{0x1234}, 0}));

TEST_F(InputQueueTest, KeySizeIsOneWhileAPageWordIsDispatched) {
  Feed({0x4103, 0x1234});
  SYS_NextInputWord();
  EXPECT_EQ(SYS_EventWords(kInputFirstPending), 1);
}

TEST_F(InputQueueTest, ConsumingMoreThanPendingEmptiesTheQueue) {
  Feed({1, 2, 3});
  WIN_ConsumeInput(1);
  EXPECT_EQ(Pending(), (std::vector<std::uint16_t>{2, 3}));
  WIN_ConsumeInput(50);
  EXPECT_TRUE(SYS_InputQueueEmpty());
  EXPECT_EQ(SYS_InputWord(kInputFirstPending), 0);
}

TEST_F(InputQueueTest, EventTextIsCopiedWithinQueueAndBuffer) {
  Feed({0x620E, 3, 5, 'h' | ('e' << 8), 'l' | ('l' << 8), 'o'});
  char text[16];
  EXPECT_EQ(SYS_CopyEventText(text, sizeof text, kInputFirstPending + 3, 5), 5u);
  EXPECT_STREQ(text, "hello");
  // A length that runs past the queued words stops at them.
  EXPECT_EQ(SYS_CopyEventText(text, sizeof text, kInputFirstPending + 3, 200), 6u);
  // A small buffer gets what fits and its zero.
  char small[3];
  EXPECT_EQ(SYS_CopyEventText(small, sizeof small, kInputFirstPending + 3, 5), 2u);
  EXPECT_STREQ(small, "he");
}

TEST_F(InputQueueTest, ConsumeAndPeekTakesAWordInRange) {
  Feed({0x6204, 1, 49, 7, 0x6204, 1, 49, 9});
  SYS_NextInputWord();
  EXPECT_EQ(SYS_ConsumeAndPeek(3, 0x6204, 0x6204), 1);
  EXPECT_EQ(SYS_CurrentInputWord(), 0x6204);
  EXPECT_EQ(SYS_InputWord(kInputFirstPending + 2), 9);
  EXPECT_EQ(SYS_ConsumeAndPeek(3, 0x6204, 0x6204), 0);
}

TEST_F(InputQueueTest, CommandLineEventsAtTheFrontAreDropped) {
  Feed({0x6202, 2, 0, 0, 'a' | ('b' << 8), 0x6202, 0, 0, 0, 0x1234, 0x6202, 0, 0, 0});
  SCR_DropCommandLineEvents();
  EXPECT_EQ(Pending(), (std::vector<std::uint16_t>{0x1234, 0x6202, 0, 0, 0}));
}

TEST_F(InputQueueTest, PruneKeepsCommandLineEventsAndRemoteRequests) {
  Feed({0x1234, 0x6203, 5, 0x6202, 0, 0, 0, 0x6217, 0x7001, 0x0100, 0x4321, 0x6203, 6});
  SCR_PruneQueue();
  EXPECT_EQ(Pending(), (std::vector<std::uint16_t>{0x6202, 0, 0, 0, 0x7001, 0x0100, 0x4321, 0x6203, 6}));
}

std::vector<std::string> g_log;

TEST_F(InputQueueTest, InputLogWritesOneLinePerDispatchedWord) {
  g_log.clear();
  SYS_SetInputLog([](std::string_view line) { g_log.emplace_back(line); });
  Feed({0x1234, 0xABCD});
  FakeClock::AdvanceMs(25);
  SYS_NextInputWord();
  SYS_NextInputWord();
  SYS_NextInputWord();  // the idle word is not logged
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_EQ(g_log[0].substr(g_log[0].find(' ')), " " + std::to_string(OS_GetTimeMs()) +
                                                      " 1234 abcd 0000 0000 0000 0000 0000 0000");
  EXPECT_EQ(g_log[0].rfind("time: ", 0), 0u);
}

TEST_F(InputQueueTest, RemoteWordIsNotedForItsChannelWhenQueued) {
  Feed({0x7301, 0x0100});
  EXPECT_EQ(SYS_PendingReply(0), 0x7300);
  Feed({0x7706, 0x7001, 0x0200});
  EXPECT_EQ(SYS_PendingReply(6), 0x7000);
}

TEST_F(InputQueueTest, PostedInputIsQueuedWithoutTouchingPendingCount) {
  SCR_SetBusy();
  std::vector<std::uint8_t> r = Record({0x7001, 0x0100});
  SCR_DeliverPostedInput(r);
  EXPECT_EQ(Pending(), (std::vector<std::uint16_t>{0x7001, 0x0100}));
  EXPECT_FALSE(SCR_InputArrived());
  EXPECT_EQ(SYS_PendingReply(0), -1);  // no request noted
  EXPECT_TRUE(RemoteReplies().empty());  // busy: nothing dispatched
}

TEST_F(InputQueueTest, PostedWindowEventIsDispatchedAtOnceWhenNotBusy) {
  std::vector<std::uint8_t> r = Record({0x6203, 4});
  SCR_DeliverPostedInput(r);
  EXPECT_EQ(SYS_CurrentInputWord(), 0x6203);
  EXPECT_TRUE(Pending().empty());  // dispatched with its argument
}

TEST_F(InputQueueTest, PostedRemoteRequestIsServedAtOnce) {
  auto r = Record({0x7001, 0x3900});
  SCR_DeliverPostedInput(r);
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x3900}));
  EXPECT_TRUE(SYS_InputQueueEmpty());
}

}  // namespace
