// Saving and exporting trace.  The goals, for 1 million 20-byte records
// (20 MB of raw record data):
// - SAVE with block packing at 100 MB/s of raw record data or more;
// - EXPORT to an export-data file at 50 MB/s of raw record data or more.
// The records come from a source whose read callback unpacks them from
// memory (as a recording does), and for SAVE also from a loaded trace file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/sim_session.h"
#include "core/host/bytes.h"
#include "trace/core/traceexport.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracesave.h"

namespace {

constexpr std::size_t kRecords = 1'000'000;
constexpr unsigned kSize = 20;

// Program-flow-like records of format 0: time, address, data, control.
std::vector<std::uint8_t> Records() {
  std::mt19937 rng(4711);
  std::vector<std::uint8_t> out(kRecords * kSize);
  std::uint64_t t = 0x1'0000'0000ull;
  std::uint32_t pc = 0x10000100, data = 0;
  for (std::size_t i = 0; i < kRecords; ++i) {
    const unsigned r = rng() % 64;
    if (r == 0) pc = 0x10002000 + 4 * (rng() % 64);
    else if (r < 6) pc = 0x10000100 + 4 * (rng() % 24);
    else pc += 4;
    if (pc > 0x10002400) pc = 0x10000100;
    t += rng() % 500 == 0 ? 2000 + rng() % 100000 : 1 + rng() % 4;
    if (rng() % 8 == 0) data = rng() % 4 ? data + 1 : static_cast<std::uint32_t>(rng());
    std::uint8_t* p = &out[i * kSize];
    StoreU64LE(p, t);
    StoreU32LE(p + 8, pc);
    StoreU32LE(p + 12, data);
    p[18] = static_cast<std::uint8_t>((pc >> 2) & 2);
  }
  return out;
}

const std::vector<std::uint8_t>& Stored() {
  static const std::vector<std::uint8_t> records = Records();
  return records;
}

TraceSource* g_source = nullptr;

int ReadMemory(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
  TRACE_ClearRecord(*out);
  ANA_UnpackStoredRecord(o, 0, &Stored()[static_cast<std::size_t>(n) * kSize], out);
  return 0;
}
int StateMemory(TraceObject*, const void*) { return 0; }

std::string TempDir() {
  char name[] = "/tmp/bench_tracesave.XXXXXX";
  return mkdtemp(name) ? name : "/tmp";
}

struct Session {
  std::string dir;
  TraceSource source;
  Session() {
    dir = TempDir();
    BENCH_StartSimulatorDebugger(dir);
    ANA_InitObject(&source);
    source.readFn = &ReadMemory;
    source.stateFn = &StateMemory;
    source.hasTimestamps = 1;
    source.recordSize = kSize;
    *source.firstCell = 0;
    *source.lastCell = static_cast<std::int32_t>(kRecords) - 1;
    g_source = &source;
  }
  ~Session() { std::system(("rm -rf " + dir).c_str()); }
};

void BM_SaveBlockPacked(benchmark::State& state) {
  Session s;
  const std::string path = s.dir + "/save.ad";
  for (auto _ : state) {
    if (ANA_SaveTraceFile(&s.source, path.c_str(), 0, static_cast<std::int32_t>(kRecords) - 1, true,
                          TraceWholePacking::None) != 1)
      state.SkipWithError("SAVE failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecords * kSize));
}
BENCHMARK(BM_SaveBlockPacked)->Unit(benchmark::kMillisecond);

// The same records saved again from the loaded file.
void BM_SaveFromLoadedFile(benchmark::State& state) {
  Session s;
  const std::string first = s.dir + "/first.ad", path = s.dir + "/again.ad";
  ANA_SaveTraceFile(&s.source, first.c_str(), 0, static_cast<std::int32_t>(kRecords) - 1, true,
                    TraceWholePacking::None);
  TraceObject file;
  ANA_InitFromDescriptor(&file, &s.source, 0);
  if (ANA_LoadTraceFileInto(&file, first.c_str(), kTraceAnalyzerMagic) != 1) {
    state.SkipWithError("the file did not load");
    return;
  }
  for (auto _ : state) ANA_SaveTraceFile(&file, path.c_str(), file.First(), file.Last(), true, TraceWholePacking::None);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecords * kSize));
  ANA_FreeObjectBuffers(&file);
}
BENCHMARK(BM_SaveFromLoadedFile)->Unit(benchmark::kMillisecond);

void BM_ExportData(benchmark::State& state) {
  Session s;
  const std::string path = s.dir + "/export.ad";
  for (auto _ : state) {
    if (ANA_ExportData(&s.source, path.c_str(), 0, static_cast<std::int32_t>(kRecords) - 1, false, false) != 1)
      state.SkipWithError("EXPORT failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecords * kSize));
}
BENCHMARK(BM_ExportData)->Unit(benchmark::kMillisecond);

}  // namespace
