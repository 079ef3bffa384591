// The bookmark queries that the trace list makes for every line it draws:
// 1000 record bookmarks, 1000 time bookmarks and 1000 address bookmarks,
// asked for the lines of a list (consecutive records with their time
// intervals and addresses) and for scattered records.  Figures are queries
// per second; the goal is a binary search over the sorted tables (well above
// 5 million per second), whatever the number of bookmarks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/host/state.h"
#include "trace/bookmark.h"
#include "trace/core/traceobj.h"

namespace {

constexpr int kMarks = 1000;
constexpr std::int64_t kRecordTime = 1280;  // 100 ns a record

TraceSource g_trace;

void MakeBookmarks() {
  KVN_ResetAll();
  ANA_InitObject(&g_trace);
  for (int i = 0; i < kMarks; ++i) {
    const TracePosition position = static_cast<TracePosition>(i * 97) << 16;
    BOOKMARK_Set(0, "", nullptr, nullptr, nullptr, 0, &g_trace, &position, nullptr);
    const std::int64_t time = (i * 89 + 13) * kRecordTime + 5;
    BOOKMARK_Set(0, "", nullptr, nullptr, nullptr, 0, nullptr, nullptr, &time);
    const AddressValue address{0x10000000u + static_cast<std::uint32_t>(i) * 0x40u, 0};
    BOOKMARK_Set(0, "", &address, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  }
}

// One list line: its record mark, else its time interval, else its address.
int LineMark(std::int32_t record) {
  const std::int64_t t0 = record * kRecordTime;
  if (BOOKMARK_IsMarked(&g_trace, static_cast<TracePosition>(record) << 16, t0, t0 + kRecordTime)) return 1;
  return BOOKMARK_AnyInRange(AddressValue{0x10000000u + static_cast<std::uint32_t>(record) * 4u, 0}, 4) ? 2 : 0;
}

void BM_BookmarkMarksOfConsecutiveLines(benchmark::State& state) {
  MakeBookmarks();
  std::int32_t record = 0;
  std::int64_t sum = 0;
  for (auto _ : state) {
    sum += LineMark(record);
    if (++record >= kMarks * 97) record = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  KVN_ResetAll();
}
BENCHMARK(BM_BookmarkMarksOfConsecutiveLines);

void BM_BookmarkMarksOfScatteredLines(benchmark::State& state) {
  MakeBookmarks();
  std::vector<std::int32_t> records(4096);
  std::uint32_t x = 12345;
  for (std::int32_t& r : records) {
    x = x * 1664525u + 1013904223u;
    r = static_cast<std::int32_t>(x % (kMarks * 97));
  }
  std::size_t i = 0;
  std::int64_t sum = 0;
  for (auto _ : state) {
    sum += LineMark(records[i]);
    i = (i + 1) & (records.size() - 1);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  KVN_ResetAll();
}
BENCHMARK(BM_BookmarkMarksOfScatteredLines);

}  // namespace
