// The nesting analysis over context-tracking results: the task switches
// that context tracking kept per checkpoint interval are replayed interval
// by interval into the task analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "rtos/tasktrace.h"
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

int LoadedState(TraceObject*, const void*) { return 1; }
int ReadTimed(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  if (n < 0 || n >= kRecords) return 0x400;
  TRACE_ClearRecord(*out);
  out->timestamp = n * kStep;
  return 0;
}

// A trace of ten records, record k at time k x 128, whose CTS analysis has
// four records per interval.
class NestFromCtsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ANA_InitObject(&object_);
    object_.readFn = &ReadTimed;
    object_.stateFn = &LoadedState;
    object_.hasTimestamps = 1;
    object_.recordCount = kRecords;
    *object_.firstCell = 0;
    *object_.lastCell = kRecords - 1;
    *object_.firstTime = 0;
    *object_.lastTime = (kRecords - 1) * kStep;
    CTS_TraceObject() = &object_;
    CTS_ForcedShift() = 2;
    CTS_PrepareAnalysis(false);
  }
  void TearDown() override {
    CTS_ReleaseAll();
    CTS_TraceObject() = nullptr;
    CTS_ForcedShift() = 0;
    CTS_ContextNumber = -1;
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
  TraceSource object_;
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
  const auto task = [&](std::uint32_t id) -> const StatEntry* {
    for (std::int32_t i = 0; i < c->entryCount; ++i) {
      const StatEntry* e = c->entries[static_cast<std::size_t>(i)];
      if (e && e->address == id) return e;
    }
    return nullptr;
  };
  const StatEntry* a = task(kA);
  const StatEntry* b = task(kB);
  const StatEntry* root = task(TASK_RootId());
  ASSERT_TRUE(a && b && root);
  EXPECT_EQ(a->count, 2u) << "the open interval is not counted";
  EXPECT_EQ(a->sumTime, 3 * kStep + 2 * kStep);
  EXPECT_EQ(b->count, 1u);
  EXPECT_EQ(b->sumTime, 2 * kStep);
  EXPECT_EQ(root->sumTime, 2 * kStep);
}
