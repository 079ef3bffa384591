// The named-event statistic over the events of a decoded protocol: a stage
// written here is registered through the protocol services with a name
// function, the protocol engine decodes it, and the statistic books how
// long each name lasts on a trace whose records lie 10 time units apart.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/slice_clock.h"
#include "trace/analyzer/protoengine.h"
#include "trace/items/proto.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statnamed.h"

namespace {

// The analysis kind of the protocol statistic: entries and events.
constexpr std::uint32_t kNamedKind = 8;

struct Event {
  std::int64_t time;
  std::uint32_t name;
  std::uint32_t spare;
};
static_assert(sizeof(Event) == 16);

constexpr std::array<const char*, 3> kNames = {"IDLE", "READ", "WRITE"};
std::vector<Event> g_events;

std::int32_t Stage(ProtoAnalysisState*, void* buffer, std::int32_t capacity, const void*, std::int32_t, void*) {
  const auto n = static_cast<std::int32_t>(g_events.size());
  if (n > capacity) return PROTO_STAGE_FULL;
  auto* out = static_cast<Event*>(buffer);
  for (std::int32_t i = 0; i < n; ++i) out[i] = g_events[static_cast<std::size_t>(i)];
  return n;
}
const char* Name(ProtoAnalysisState*, const void* event, void*) {
  return kNames[static_cast<const Event*>(event)->name % kNames.size()];
}
std::int32_t NoSamples(ProtoAnalysisState*, std::int64_t, std::int64_t* time, std::uint32_t*) {
  *time = 0;
  return 0;
}

// A trace of `records` records at times 0, 10, 20 ... (as records of no kind).
std::vector<TraceRecord> Records(int records) {
  std::vector<TraceRecord> list(static_cast<std::size_t>(records));
  for (int i = 0; i < records; ++i) {
    TRACE_ClearRecord(list[static_cast<std::size_t>(i)]);
    list[static_cast<std::size_t>(i)].timestamp = 10 * i;
  }
  return list;
}

class StatNamedTest : public ::testing::Test {
 protected:
  void Decode(std::vector<Event> events) {
    g_events = std::move(events);
    PROTO_InitState(state_);
    state_.services.allocate = &PROTO_AllocBlock;
    state_.services.release = &PROTO_FreeBlock;
    state_.services.breakCheck = &PROTO_CheckBreak;
    state_.services.sample = &NoSamples;
    state_.sampleReader = &NoSamples;
    PROTO_SetLevelDecoder(&state_, &Stage, nullptr, sizeof(Event), 1);
    PROTO_SetNameFunction(&state_, &Name, nullptr, 1);
    ASSERT_EQ(PROTO_AllocBuffers(state_, nullptr, 1, 10 + 17, 0, 10), 1);
    ASSERT_EQ(state_.levelCount[1], static_cast<std::int32_t>(g_events.size()));
  }
  void TearDown() override {
    PROTO_Unload(state_);
    g_events.clear();
  }
  static const StatEntry* Named(const StatContext& c, const char* name) {
    for (std::int32_t i = 0; i < c.entryCount; ++i)
      if (std::string(c.entries[static_cast<std::size_t>(i)]->name) == name) return c.entries[static_cast<std::size_t>(i)];
    return nullptr;
  }
  ProtoAnalysisState state_{};
};

TEST_F(StatNamedTest, EachChangeOfNameEndsTheRunningOne) {
  // IDLE 0..12 (the repeat at 5 adds nothing), READ 12..30, IDLE 30..45,
  // WRITE 45..70 (repeated at 60), IDLE from 70 on.
  Decode({{0, 0, 0}, {5, 0, 0}, {12, 1, 0}, {30, 0, 0}, {45, 2, 0}, {60, 2, 0}, {70, 0, 0}});
  heldtrace::FlowTrace trace(Records(11), false);
  StatContext c;
  STAT_InitContext(c, &trace.cell, kNamedKind, nullptr, 0, -1, -1, 0);
  ASSERT_EQ(c.state, kStatStateRunning);
  ASSERT_EQ(STAT_SampleNamedEvents(trace.cell, c, STAT_ProtocolEventSource(state_)), 0);
  EXPECT_EQ(c.processedCount, 7);
  EXPECT_EQ(c.endRecord, 7);
  EXPECT_EQ(c.sourceTime, 70);
  ASSERT_EQ(c.entryCount, 3);
  struct Expected {
    const char* name;
    std::uint64_t count;
    std::int64_t sum, min, max;
    TracePosition maxPosition;
  };
  const Expected expected[] = {
      {"IDLE", 2, 12 + 15, 12, 15, TracePosition{4} << 16},
      {"READ", 1, 18, 18, 18, TracePosition{3} << 16},
      {"WRITE", 1, 25, 25, 25, TracePosition{7} << 16},
  };
  for (const Expected& k : expected) {
    SCOPED_TRACE(k.name);
    const StatEntry* e = Named(c, k.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->count, k.count);
    EXPECT_EQ(e->sumTime, k.sum);
    EXPECT_EQ(e->totalTime, k.sum);
    EXPECT_EQ(e->minTime, k.min);
    EXPECT_EQ(e->maxTime, k.max);
    EXPECT_EQ(e->maxPosition, k.maxPosition);
    EXPECT_EQ(e->openStartCount, 0);
  }
  // The running entry is the last name; one switch event per change.
  EXPECT_EQ(c.currentEntries[0], Named(c, "IDLE"));
  std::vector<std::int32_t> switches;
  for (const StatEvent* e = c.eventHead; e; e = e->next) {
    switches.push_back(e->entry);
    EXPECT_EQ(e->CoreEntries()[0], -1);
  }
  EXPECT_EQ(switches, (std::vector<std::int32_t>{0, 1, 0, 2, 0}));
}

TEST_F(StatNamedTest, TheFirstSwitchInTheFirstRecordCountsAnOpenStart) {
  Decode({{2, 1, 0}, {8, 2, 0}, {25, 1, 0}});
  heldtrace::FlowTrace trace(Records(5), false);
  StatContext c;
  STAT_InitContext(c, &trace.cell, kNamedKind, nullptr, 0, -1, -1, 0);
  ASSERT_EQ(STAT_SampleNamedEvents(trace.cell, c, STAT_ProtocolEventSource(state_)), 0);
  const StatEntry* read = Named(c, "READ");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->openStartCount, 1);
  EXPECT_EQ(read->sumTime, 6);
  EXPECT_EQ(Named(c, "WRITE")->openStartCount, 0);
}

TEST_F(StatNamedTest, AFullTableStopsAtTheRecordOfTheEvent) {
  Decode({{0, 0, 0}, {31, 1, 0}, {40, 0, 0}});
  heldtrace::FlowTrace trace(Records(6), false);
  StatContext c;
  STAT_InitContext(c, &trace.cell, kNamedKind, nullptr, 0, -1, -1, 0);
  c.entryLimit = 2;  // room for one entry
  ASSERT_EQ(STAT_SampleNamedEvents(trace.cell, c, STAT_ProtocolEventSource(state_)), 0);
  EXPECT_EQ(c.state, kStatStateFull);
  EXPECT_EQ(c.overflowRecord, 3);
  EXPECT_EQ(c.entryCount, 1);
}

// A conversion that refuses a position accounts nothing there; the name
// still becomes the running one.
int RefuseRecordTwo(StatContext&, TracePosition position, std::int64_t* time) {
  if (position >> 16 == 2) return -1;
  *time *= 2;
  return 0;
}

TEST_F(StatNamedTest, TheTimeConversionDecidesWhatIsAccounted) {
  Decode({{0, 0, 0}, {20, 1, 0}, {35, 2, 0}, {50, 0, 0}});
  heldtrace::FlowTrace trace(Records(6), false);
  StatContext c;
  STAT_InitContext(c, &trace.cell, kNamedKind, nullptr, 0, -1, -1, 0);
  c.timeConvert = &RefuseRecordTwo;
  ASSERT_EQ(STAT_SampleNamedEvents(trace.cell, c, STAT_ProtocolEventSource(state_)), 0);
  // The switch to READ at 20 (record 2) is not accounted: IDLE is not
  // closed, and READ runs on the books from the time of IDLE's start until
  // WRITE at 35 (70 converted).
  EXPECT_EQ(Named(c, "IDLE")->count, 0u);
  EXPECT_EQ(Named(c, "READ")->count, 1u);
  EXPECT_EQ(Named(c, "READ")->sumTime, 70);
  EXPECT_EQ(Named(c, "WRITE")->sumTime, 100 - 70);
}

// Slices end at their deadline and resume at the next event: the books
// equal those of one walk.
TEST_F(StatNamedTest, SlicesResumeWhereTheyEnded) {
  std::vector<Event> events;
  for (std::uint32_t i = 0; i < 5000; ++i) events.push_back({static_cast<std::int64_t>(i) * 3, (i / 2) % 3, 0});
  Decode(events);
  heldtrace::FlowTrace trace(Records(1501), false);
  auto run = [&](const OsClockHooks* clock, int* slices) {
    statclock::ClockGuard guard(clock);
    auto c = std::make_unique<StatContext>();
    STAT_InitContext(*c, &trace.cell, kNamedKind, nullptr, 0, -1, -1, 0);
    int rc = 0;
    *slices = 0;
    while ((rc = STAT_SampleNamedEvents(trace.cell, *c, STAT_ProtocolEventSource(state_))) == kStatSliceAgain) {
      ++*slices;
      EXPECT_EQ(c->lastFoundRecord, static_cast<std::int32_t>(c->sourceTime / 10));
      if (*slices > 100) break;
    }
    EXPECT_EQ(rc, 0);
    return c;
  };
  int sliced = 0, whole = 0;
  const auto a = run(&statclock::kTicking, &sliced);
  const auto b = run(&statclock::kStill, &whole);
  EXPECT_GE(sliced, 1);
  EXPECT_EQ(whole, 0);
  EXPECT_EQ(a->processedCount, 5000);
  EXPECT_EQ(b->processedCount, 5000);
  EXPECT_EQ(a->eventCount, b->eventCount);
  ASSERT_EQ(a->entryCount, 3);
  for (std::int32_t i = 0; i < 3; ++i) {
    const StatEntry& x = *a->entries[static_cast<std::size_t>(i)];
    const StatEntry& y = *b->entries[static_cast<std::size_t>(i)];
    EXPECT_EQ(x.count, y.count);
    EXPECT_EQ(x.sumTime, y.sumTime);
    EXPECT_EQ(x.maxPosition, y.maxPosition);
  }
}

}  // namespace
