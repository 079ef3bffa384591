// The time line of a statistic: the event list with its index rows and
// active-entry bitmaps, the lookups by time and by trace position, the time
// slots on their grid and the collection of flagged records.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "trace/stat/statevent.h"

namespace {

TEST(StatEventList, EveryThousandTwentyFourthEventGetsAnIndexRow) {
  StatTimeLine line;
  std::vector<StatEvent*> events;
  for (int i = 0; i < 2049; ++i) {
    StatEvent* e = STAT_AppendEvent(line);
    ASSERT_NE(e, nullptr);
    e->position = static_cast<TracePosition>(i) << 16;
    events.push_back(e);
  }
  EXPECT_EQ(line.eventCount, 2049);
  EXPECT_EQ(line.eventHead, events.front());
  EXPECT_EQ(line.eventTail, events.back());
  ASSERT_GE(line.eventIndexCapacity, 4096);
  EXPECT_EQ(line.eventIndex[0].event, events[0]);
  EXPECT_EQ(line.eventIndex[1].event, events[1024]);
  EXPECT_EQ(line.eventIndex[2].event, events[2048]);
  EXPECT_EQ(line.eventIndex[3].event, nullptr);
  EXPECT_EQ(events[1023]->next, events[1024]);
}

}  // namespace
