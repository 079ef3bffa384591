// The input queue at its limits: the overflow word, full queues, and events
// whose declared size runs past the words that are there.
#include <vector>

#include "core/host/bytes.h"
#include "core/sys.h"
#include "tests/support/core_fixture.h"
#include "window/wininput.h"

namespace {

class QueueLimitTest : public CoreTest {
 protected:
  static std::vector<std::uint16_t> Pending() {
    std::vector<std::uint16_t> out;
    for (int i = 0; i < SYS_PendingInputWords(); ++i) out.push_back(SYS_InputWord(kInputFirstPending + i));
    return out;
  }
};

struct FillCase {
  int queued;      // words queued before the batch
  int batch;       // words in the batch
  int fill;        // fill index afterwards
  bool overflow;   // the batch became the overflow word
};

class QueueFill : public QueueLimitTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(QueueFill, BatchesNeverBringTheFillIndexTo16383) {
  const FillCase& c = GetParam();
  if (c.queued > 0) Feed(std::vector<std::uint16_t>(static_cast<std::size_t>(c.queued), 0x1111));
  Feed(std::vector<std::uint16_t>(static_cast<std::size_t>(c.batch), 0x2222));
  EXPECT_EQ(SYS_InputFill(), c.fill);
  EXPECT_EQ(SYS_InputWord(c.fill - 1), c.overflow ? kInputOverflow : 0x2222);
  EXPECT_EQ(SYS_InputWord(c.fill), 0);
  EXPECT_LT(SYS_InputFill(), kInputQueueWords);
}

INSTANTIATE_TEST_SUITE_P(Table, QueueFill,
                         ::testing::Values(FillCase{16380, 1, 16383, true},   // fill 16382 plus one word
                                           FillCase{16379, 1, 16382, false},
                                           FillCase{16379, 2, 16382, true},
                                           FillCase{0, 16380, 16382, false},
                                           FillCase{0, 16381, 3, true},
                                           FillCase{100, 20000, 103, true}));

TEST_F(QueueLimitTest, AFullQueueDropsFurtherBatchesWithoutStoring) {
  Feed(std::vector<std::uint16_t>(16380, 0x1111));
  Feed({0x2222});
  ASSERT_EQ(SYS_InputFill(), 16383);
  Feed({0x3333});
  Feed({kInputBreak});
  EXPECT_EQ(SYS_InputFill(), 16383);
  EXPECT_EQ(SYS_InputWord(16382), kInputOverflow);
  EXPECT_EQ(SYS_InputWord(16383), 0);
  EXPECT_TRUE(WIN_BreakFlag());  // the break is seen all the same
}

TEST_F(QueueLimitTest, ACommandLineEventLongerThanTheQueueIsDroppedWhole) {
  Feed({0x6202, 0xFFFF, 0, 0, 'a' | ('b' << 8)});
  // Its size is as declared; reading its arguments stops at the fill index.
  EXPECT_EQ(SYS_EventWords(kInputFirstPending), (0xFFFF + 1) / 2 + 4);
  char text[64];
  EXPECT_EQ(SYS_CopyEventText(text, sizeof text, kInputFirstPending + 4, 0xFFFF), 2u);
  EXPECT_EQ(SYS_NextInputWord(), kInputHandled);
  EXPECT_TRUE(SYS_InputQueueEmpty());
}

TEST_F(QueueLimitTest, SizeFieldsBeyondTheFillIndexReadAsZero) {
  Feed({0x6211, 1});  // the text length word has not arrived
  EXPECT_EQ(SYS_EventWords(kInputFirstPending), 5);
  EXPECT_EQ(SYS_NextInputWord(), kInputHandled);
  EXPECT_TRUE(SYS_InputQueueEmpty());
}

TEST_F(QueueLimitTest, CompleteEventsAreTakenAsTheyAre) {
  Feed({0x6204, 3, 49, 7, 0x1234});
  EXPECT_EQ(SYS_NextInputWord(), 0x6204);
  EXPECT_EQ(Pending(), (std::vector<std::uint16_t>{3, 49, 7, 0x1234}));
}

struct ArrivalCase {
  std::vector<std::uint16_t> event;
  int words;
};

class ArrivalEventSizes : public QueueLimitTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(ArrivalEventSizes, HaveTheirTableSizes) {
  // Behind a key in the same batch: only a batch's first word is looked at
  // on arrival, and events consumed there would not stay in the queue.
  std::vector<std::uint16_t> words{0x0041};
  words.insert(words.end(), GetParam().event.begin(), GetParam().event.end());
  Feed(words);
  EXPECT_EQ(SYS_EventWords(kInputFirstPending + 1), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Table, ArrivalEventSizes,
                         ::testing::Values(ArrivalCase{{0x6200, 1, 80, 25}, 4},
                                           ArrivalCase{{0x6201, 1, 79, 24, 0, 0}, 6},
                                           ArrivalCase{{0x6207, 1, 100, 200}, 4},
                                           ArrivalCase{{0x620D, 1, 0, 0, 5, 0, 0, 0}, 8}));

TEST_F(QueueLimitTest, ABatchBehindAnArrivalEventIsNotMisread) {
  // The frame position's arguments look like a command-line event.
  Feed({0x6207, 5, 0x6202, 3});
  SCR_PruneQueue();
  EXPECT_TRUE(SYS_InputQueueEmpty());
}

TEST_F(QueueLimitTest, WindowEventsAreTakenWithTheirArguments) {
  // Window 99 does not exist: the event is ignored, its argument is not
  // read as a key of its own.
  Feed({0x6203, 99, 0x6204, 99, 50, 3, 0x1234});
  SYS_NextInputWord();
  EXPECT_EQ(SYS_DispatchInput(), 1);
  SYS_NextInputWord();
  EXPECT_EQ(SYS_DispatchInput(), 1);
  EXPECT_EQ(Pending(), (std::vector<std::uint16_t>{0x1234}));
}

}  // namespace
