// The FDX trace method: packets of the trace channel decoded into records
// (the goal: 5 million packets per second or more), and one million
// records saved to an FDX file and loaded and read back (the goal: 200 MB/s
// or more of file).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/sim_session.h"
#include "core/host/bytes.h"
#include "drivers/fdx.h"
#include "trace/fdxtrace.h"
#include "trace/tracecore.h"

namespace {

constexpr int kRecords = 1 << 20;

// The debugger on the simulator with a trace channel of the size.
void Start(const std::string& dir, int size) {
  BENCH_StartSimulatorDebugger(dir);
  CBF_Execute("SYStem.Up");
  CBF_Execute("FDX.RATE 0 10000000.");
  CBF_Execute("FDX.TRACECHANNEL D:0x10000++0x3FF");
  CBF_Execute(("FDX.SIZE " + std::to_string(size) + ".").c_str());
  CBF_Execute("FDX.ARM");
}

std::vector<std::uint8_t> Packet(std::uint32_t i) {
  std::vector<std::uint8_t> p(15);
  p[0] = 0x24;
  StoreU32LE(p.data() + 3, i);
  StoreU32LE(p.data() + 7, 0x1000 + 4 * i);
  StoreU32LE(p.data() + 11, i);
  return p;
}

// Fills the host FIFO of the trace channel with up to n packets; the number put.
int Fill(int n, std::uint32_t first) {
  FdxChannel* c = FDX_TraceChannel();
  int k = 0;
  for (; k < n; ++k) {
    const auto p = Packet(first + static_cast<std::uint32_t>(k));
    if (!FDX_FifoPut(c->fifo, p.data(), 15)) break;
  }
  c->fifo.overflow = false;
  return k;
}

std::string TempDir() {
  char pattern[] = "/tmp/kvn-bench-fdx-XXXXXX";
  const char* d = mkdtemp(pattern);
  return d ? d : "/tmp";
}

void BM_DecodePackets(benchmark::State& state) {
  const std::string dir = TempDir();
  Start(dir, kRecords);
  std::int64_t packets = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int n = Fill(500000, static_cast<std::uint32_t>(packets));
    state.ResumeTiming();
    FDX_DecodeTrace();
    packets += n;
  }
  state.SetItemsProcessed(packets);
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_DecodePackets)->Unit(benchmark::kMillisecond);

void BM_SaveAndLoad(benchmark::State& state) {
  const std::string dir = TempDir();
  Start(dir, kRecords);
  for (int done = 0; done < kRecords;) {
    done += Fill(kRecords - done, static_cast<std::uint32_t>(done));
    FDX_DecodeTrace();
  }
  CBF_Execute("FDX.OFF");
  FDX_TraceState();
  const std::string path = dir + "/t.ad";
  std::int64_t bytes = 0;
  for (auto _ : state) {
    if (CBF_Execute(("FDX.SAVE " + path).c_str()) != 1) state.SkipWithError("SAVE failed");
    if (CBF_Execute(("FDX.FILE " + path).c_str()) != 1) state.SkipWithError("LOAD failed");
    TraceObject& o = FDX_FileObject();
    TraceRecord r;
    std::uint64_t sum = 0;
    for (std::int32_t n = o.First(); n <= o.Last(); ++n) {
      o.readFn(&o, n, &r, kTraceReadAll);
      sum += r.address;
    }
    benchmark::DoNotOptimize(sum);
    bytes += 2 * (64 + 32LL * kRecords);
  }
  state.SetBytesProcessed(bytes);
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_SaveAndLoad)->Unit(benchmark::kMillisecond);

}  // namespace
