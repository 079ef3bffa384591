// The nesting analysis over context-tracking results: the task switches
// that context tracking kept per checkpoint interval are replayed interval
// by interval into the task analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "rtos/tasktrace.h"
#include "tests/trace/cts_fixture.h"
#include "trace/core/traceobj.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsmodel.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statnestrun.h"

namespace {

constexpr std::int64_t kStep = 128;
constexpr std::int32_t kRecords = 10;
constexpr std::uint32_t kTaskSwitch = 0x400;

int ReadTimed(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  if (n < 0 || n >= kRecords) return 0x400;
  TRACE_ClearRecord(*out);
  out->timestamp = n * kStep;
  return 0;
}

// A trace of ten records, record k at time k x 128, whose CTS analysis has
// four records per interval.
class NestFromCtsTest : public CtsModelTest {
 protected:
  void SetUp() override {
    CtsModelTest::SetUp();
    CTS_ReleaseAll();
    CTS_ForcedShift() = 2;
    object_.readFn = &ReadTimed;
    object_.hasTimestamps = 1;
    SetRecords(kRecords);
    *object_.firstTime = 0;
    *object_.lastTime = (kRecords - 1) * kStep;
    CTS_PrepareAnalysis(false);
  }
  // Checkpoint k with task switches at the records given.
  static void Build(std::int32_t k, const std::vector<std::pair<std::int32_t, std::uint32_t>>& switches) {
    CTS_CreateCheckpoint(k);
    CtsIntervalBuffers& buffers = CTS_IntervalBuffers();
    buffers.itemCount = 0;
    for (const auto& [record, task] : switches)
      buffers.items[buffers.itemCount++] =
          CtsIntervalItem{task, 0, std::int64_t{record} << 16, record * kStep, kTaskSwitch};
    CTS_StoreIntervalLists(k);
  }
  TraceObject* cell_ = &object_;
};

}  // namespace

// A runs from 2 to 5 and from 7 to the end (9), B from 5 to 7; the switches
// lie in the first two intervals, the third holds none.
TEST_F(NestFromCtsTest, TheTaskAnalysisTakesTheSwitchesOfEveryInterval) {
  constexpr std::uint32_t kA = 0x100, kB = 0x200;
  ASSERT_EQ(CTS_AnalysisCell()->count, 3);
  Build(0, {{2, kA}});
  Build(1, {{5, kB}, {7, kA}});
  Build(2, {});
  auto c = std::make_unique<StatContext>();
  STAT_InitContext(*c, &cell_, 0x200, nullptr, kStatTimeFromCts, -1, -1, 0);
  ASSERT_EQ(c->fromCts, 1);
  ASSERT_EQ(STAT_ResetAnalysis(*c, 1), 0);
  int r = 0;
  int calls = 0;
  do r = NEST_RunAnalysis(cell_, *c, calls == 0);
  while (r == kNestAgain && ++calls < 1000);
  ASSERT_EQ(r, 0);
  // Per task the intervals counted and their time.
  std::map<std::uint32_t, std::pair<std::uint64_t, std::int64_t>> booked;
  for (std::int32_t i = 0; i < c->entryCount; ++i)
    if (const StatEntry* e = c->entries[static_cast<std::size_t>(i)]) booked[e->address] = {e->count, e->sumTime};
  ASSERT_EQ(booked.count(kA) + booked.count(kB) + booked.count(TASK_RootId()), 3u);
  EXPECT_EQ(booked[kA], std::make_pair(std::uint64_t{2}, 5 * kStep)) << "the open interval is not counted";
  EXPECT_EQ(booked[kB], std::make_pair(std::uint64_t{1}, 2 * kStep));
  EXPECT_EQ(booked[TASK_RootId()].second, 2 * kStep);
}
