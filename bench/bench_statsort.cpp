// Sorting a finished statistic of 100000 entries by count (the engine's
// order fill and STAT_SortEntries), side by side with sort(1) ordering the
// same table as text ("name,count" lines, `sort -t, -k2,2nr FILE`, run by
// fork and exec with its output thrown away).  The table file is written
// next to this program in the build tree.  Each row shows the figure of
// the sort here (statsort_ms) and the median of sort(1) over five runs
// (sort_ms).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "trace/stat/statctx.h"
#include "trace/stat/statsort.h"

namespace {

constexpr std::int32_t kEntries = 100000;

struct Table {
  std::vector<StatEntry> storage;
  StatContext c;
  std::string path;

  Table() : storage(kEntries) {
    std::mt19937 random(85);
    // Counts with many ties, as a symbol statistic of a real program has
    // them (most functions called a few times, some very often).
    std::uniform_int_distribution<std::uint32_t> low(1, 200), high(1, 2000000);
    c.entries.resize(kEntries);
    c.order.resize(kEntries);
    c.positionOf.resize(kEntries);
    for (std::int32_t i = 0; i < kEntries; ++i) {
      StatEntry& e = storage[static_cast<std::size_t>(i)];
      e.index = i;
      e.address = 0x10000000u + static_cast<std::uint32_t>(i) * 16;
      e.count = random() % 4 == 0 ? high(random) : low(random);
      e.totalTime = static_cast<std::int64_t>(e.count) * 128 * (1 + random() % 8);
      std::snprintf(e.displayBuffer, sizeof e.displayBuffer, "func_%06d", static_cast<int>(i));
      e.displayName = e.displayBuffer;
      e.displayLength = e.nameLength = 11;
      c.entries[static_cast<std::size_t>(i)] = &e;
    }
    c.entryCount = kEntries;
    c.sortMode = kStatSortCount;
    c.groupInView = 0;
    path = (std::filesystem::canonical("/proc/self/exe").parent_path() / "bench_statsort_table.csv").string();
    std::ofstream out(path, std::ios::trunc);
    for (const StatEntry& e : storage) out << e.displayBuffer << ',' << e.count << '\n';
  }
  ~Table() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  void Fill() {
    c.orderCount = kEntries;
    for (std::int32_t i = 0; i < kEntries; ++i) c.order[static_cast<std::size_t>(i)] = i;
  }
};

Table& Shared() {
  static Table table;
  return table;
}

// One run of sort(1) over the table file in milliseconds; -1 when it
// could not be run.
double RunSortCommand(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
    // The C locale: byte comparisons for the last-resort line order, the
    // fastest that sort(1) offers.
    char* const argv[] = {const_cast<char*>("sort"), const_cast<char*>("-t,"), const_cast<char*>("-k2,2nr"),
                          const_cast<char*>(path.c_str()), nullptr};
    char* const envp[] = {const_cast<char*>("LC_ALL=C"), nullptr};
    execve("/usr/bin/sort", argv, envp);
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_SortByCountVsSortCommand(benchmark::State& state) {
  Table& t = Shared();
  std::vector<double> command;
  for (int i = 0; i < 5; ++i) command.push_back(RunSortCommand(t.path));
  std::sort(command.begin(), command.end());
  std::vector<double> own;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    t.Fill();
    STAT_SortEntries(t.c);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    own.push_back(elapsed * 1000);
    benchmark::DoNotOptimize(t.c.order.data());
  }
  std::sort(own.begin(), own.end());
  state.counters["statsort_ms"] = own.empty() ? 0 : own[own.size() / 2];
  state.counters["sort_ms"] = command[command.size() / 2];
  state.counters["entries"] = kEntries;
  // Keep the result checked: the first shown entry has the largest count.
  const StatEntry* first = t.c.entries[static_cast<std::size_t>(t.c.order[0])];
  for (const StatEntry& e : t.storage)
    if (e.count > first->count) state.SkipWithError("not sorted by count");
}
BENCHMARK(BM_SortByCountVsSortCommand)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
