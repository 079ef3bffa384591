// Reading the recorded data of the OQ2 trace unit over WARP streaming: one
// million records of the emulated unit of the loopback box emulator
// (Ethernet transport on 127.0.0.1, packet length 1024 and 1472), read with ANA_GetOq2Sample record by
// record from an empty cache, the blocks requested 16 at a time and
// received on the link's stream channel.  The rate counted is that of the
// packed data the link carries (MB/s, the goal is 40 MB/s or more).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/link.h"
#include "drivers/linkint.h"
#include "emu/emumsg.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anaoq2.h"
#include "trace/methods/anahw.h"
#include "tests/support/analyzer_emulator.h"
#include "bench/ethernet_session.h"

namespace {

constexpr std::uint32_t kRecords = 1u << 20;

// The bus cycles of a program in a loop: the fetches of a 24-instruction
// loop body with a write every eighth cycle, 100 ns apart.
std::vector<AnalyzerCycle> LoopCycles(std::uint32_t n) {
  std::vector<AnalyzerCycle> cycles(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    AnalyzerCycle& c = cycles[k];
    const std::uint32_t step = k % 24;
    if (step % 8 == 7) {
      c.kind = AnalyzerCycle::Kind::Write;
      c.address = 0x10002000u + 4 * ((k / 24) % 256);
      c.data = k;
    } else {
      c.kind = AnalyzerCycle::Kind::Fetch;
      c.address = 0x10000100u + 4 * step;
      c.data = 0x00800000u * step + 0x3A;
    }
    c.time = static_cast<std::int64_t>(k) * 1280;
  }
  return cycles;
}

// The packed blocks of the records for the OQ2 unit of the box (10 ns
// resolution); packedBytes gets what the link carries of them.
void HoldPackedRecords(LinkBoxEmulator& box, std::size_t* packedBytes) {
  auto lock = box.Lock();
  AnalyzerEmulator::TraceUnit& t = box.analyzer.trace;
  t.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
  t.depth = kRecords;
  const std::vector<Oq2Sample> samples = ANAEMU_Oq2Samples(LoopCycles(kRecords), 1);
  for (std::uint32_t first = 0; first < kRecords; first += kOq2BlockRecords) {
    std::vector<std::uint8_t> block = ANAEMU_PackOq2Block(&samples[first], kOq2BlockRecords);
    *packedBytes += block.size() + 4;  // with the packet's first-record word
    t.packedBlocks[first] = std::move(block);
  }
}

void BM_Oq2WarpRead1M(benchmark::State& state) {
  std::size_t packedBytes = 0;
  benchlink::EthernetSession session(state.range(0),
                                     [&](LinkBoxEmulator& box) { HoldPackedRecords(box, &packedBytes); });
  if (session.error()) {
    state.SkipWithError(session.error());
    return;
  }
  ANA_Hardware().ombrelquin = true;
  ANA_Oq2().depth = static_cast<std::int32_t>(kRecords);
  ANA_Oq2().resolution = Oq2Resolution::Ns10;
  ANA_Control().compressionMode = 2;
  ANA_Control().warpBlocks = 16;
  ANA_AllocOq2Buffers();
  std::uint64_t sum = 0;
  const std::uint32_t resyncs = LINK_State().resyncCount;
  for (auto _ : state) {
    ANA_ResetOq2Cache();
    for (std::uint32_t r = 0; r < kRecords; ++r) {
      const std::uint8_t* s = ANA_GetOq2Sample(static_cast<std::int32_t>(r), 0);
      if (!s) {
        state.SkipWithError(("record " + std::to_string(r) + " not read").c_str());
        return;
      }
      sum += s[0];
    }
    if (ANA_Control().warpBlocks != 16) {
      state.SkipWithError("the WARP block count was reduced");
      return;
    }
  }
  benchmark::DoNotOptimize(sum);
  ANA_ResetOq2Cache();
  const double bytes = static_cast<double>(packedBytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packedBytes));
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * bytes / 1e6, benchmark::Counter::kIsRate);
  state.counters["packedMB"] = bytes / 1e6;
  // Streams broken by a lost datagram (each costs a poll timeout).
  state.counters["streamErrors"] = static_cast<double>(LINK_State().resyncCount - resyncs);
}
// The link's packet length: the default 1024 and the most an Ethernet frame
// carries (1472).
BENCHMARK(BM_Oq2WarpRead1M)->Arg(1024)->Arg(1472)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
