// Record conditions: a two-item condition list ("Address <range> Data
// <value>", as a search or a /Mark option gives it) evaluated against
// records already read, the goal being 20 million records per second or
// more.  Beside it the same two tests written out by hand, the least a
// search over the records can cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/sim_session.h"
#include "trace/display/listwin.h"
#include "trace/items/itemops.h"
#include "trace/items/itemparse.h"

namespace {

constexpr std::int32_t kRecords = 1 << 16;
constexpr std::uint32_t kLow = 0x1000, kHigh = 0x1FFF;
constexpr std::uint8_t kValue = 0x55;

std::vector<ListItem> g_list;

int ConditionCommand(std::uintptr_t) {
  std::vector<ListItem> parsed(16);
  const int n = ANA_ParseListItems(kItemArgsNone, kUseCondition, parsed.data(), 14);
  g_list.assign(parsed.begin(), parsed.begin() + n + 1);
  return 1;
}

CommandEntry kTable[] = {
    {kCmdCommand, "COND", nullptr, "  COND   ", 0, &ConditionCommand, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Data reads of one byte over addresses around the range and data bytes of
// every value; the slot behind the last record stays free.
struct Trace {
  std::vector<TraceRecordSlot> slots = std::vector<TraceRecordSlot>(kRecords + 1);
  TraceObject object;
  Trace() {
    for (std::int32_t i = 0; i < kRecords; ++i) {
      TraceRecord& r = slots[static_cast<std::size_t>(i)].record;
      TRACE_ClearRecord(r);
      const auto u = static_cast<std::uint32_t>(i);
      r.address = 0x800 + (u * 52) % 0x2000;
      r.addressValue = {r.address, 0x21100000u};
      r.logicalAddress = r.addressValue;
      r.flags = 1;
      r.laneMask = 1;
      r.width = 1;
      r.data[0] = static_cast<std::uint8_t>(u * 7 + (u >> 8));
    }
    ANA_InitObject(&object);
    object.own.first = 0;
    object.own.last = kRecords - 1;
  }
  const TraceRecord& At(std::int32_t i) const { return slots[static_cast<std::size_t>(i)].record; }
  TraceRecord* Record(std::int32_t i) { return &slots[static_cast<std::size_t>(i)].record; }
};

Trace& TheTrace() {
  static Trace* trace = [] {
    BENCH_StartSimulatorDebugger(BENCH_TempDirectory("condition"));
    CommandEntry* root = DEV_Debugger()->rootTable;
    DEV_Debugger()->rootTable = kTable;
    CBF_Execute(("COND Address " + std::to_string(kLow) + ".--" + std::to_string(kHigh) + ". Data " +
                 std::to_string(kValue) + ".")
                    .c_str());
    DEV_Debugger()->rootTable = root;
    return new Trace;
  }();
  return *trace;
}

std::int64_t Expected(const Trace& t) {
  std::int64_t n = 0;
  for (std::int32_t i = 0; i < kRecords; ++i) {
    const TraceRecord& r = t.At(i);
    n += r.logicalAddress.offset >= kLow && r.logicalAddress.offset <= kHigh && r.data[0] == kValue;
  }
  return n;
}

void BM_EvalTwoItems(benchmark::State& state) {
  Trace& t = TheTrace();
  if (g_list.size() != 5) {
    state.SkipWithError("the condition list did not parse");
    return;
  }
  const std::int64_t expected = Expected(t);
  std::int64_t records = 0;
  for (auto _ : state) {
    std::int64_t hits = 0;
    for (std::int32_t i = 0; i < kRecords; ++i)
      hits += TRACE_EvalRecordItems(&t.object, i, t.Record(i), g_list.data(), kTraceReadAll) == 0;
    if (hits != expected) {
      state.SkipWithError("the evaluation selected other records");
      return;
    }
    records += kRecords;
  }
  state.SetItemsProcessed(records);
  state.counters["hits"] = static_cast<double>(expected);
}
BENCHMARK(BM_EvalTwoItems);

void BM_HandWrittenTests(benchmark::State& state) {
  Trace& t = TheTrace();
  std::int64_t records = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Expected(t));
    records += kRecords;
  }
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_HandWrittenTests);

}  // namespace
