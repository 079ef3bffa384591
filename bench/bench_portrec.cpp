// The port analyzer's recording read from the port-analyzer module of the
// loopback box emulator (Ethernet transport on 127.0.0.1, packet length
// 1472): a full memory of 65536 records uploaded in compressed blocks of
// 128 and unpacked (the rate counted is that of the record data, 16 bytes a
// record; the goal is 50 MB/s or more), then read sequentially as trace
// records through the live object's read callback (the goal is 10 million
// records/s or more).  Beside them, sigrok-cli converts the same samples
// (32 channels of binary input) into VCD: the program prints both rates.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ethernet_session.h"
#include "core/host/bytes.h"
#include "emu/emubox.h"
#include "trace/port/portmemory.h"
#include "trace/port/portrec.h"
#include "trace/port/portrecint.h"

namespace {

constexpr std::uint32_t kRecords = 65536;

// The samples of a busy port: every channel toggles at its own rate, the
// multiplexer word counts, one sample every 20 ns.
std::vector<PortEmulator::Sample> Samples() {
  std::vector<PortEmulator::Sample> out(kRecords);
  for (std::uint32_t i = 0; i < kRecords; ++i) {
    PortEmulator::Sample& s = out[i];
    std::uint32_t direct = 0;
    for (int c = 0; c < 32; ++c)
      if ((i >> (c % 12)) & 1) direct |= 1u << c;
    StoreU32LE(s.data(), direct);
    StoreU32LE(s.data() + 4, i / 16);
    const std::uint64_t t = 256ull * i;
    for (int k = 0; k < 7; ++k) s[8 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(t >> (8 * k));
  }
  return out;
}

// The module holds the recording; the host resets, arms and stops the port
// analyzer so that its record range covers the whole memory.
bool Recorded(benchmark::State& state) {
  EMU_SetModuleList({1, 7});
  PORT_Reset();
  PORT_Off();
  PORT_Arm();
  PORT_Off();
  PORT_UpdateRecords(&PORT_Source(), nullptr);
  if (PORT_Source().First() != -static_cast<std::int32_t>(kRecords)) {
    state.SkipWithError("the port analyzer did not take the module's recording");
    return false;
  }
  return true;
}

void Prepare(LinkBoxEmulator& box) {
  auto lock = box.Lock();
  box.portAnalyzer.depth = kRecords;
  box.portAnalyzer.Record(Samples());
}

void BM_PortUploadFullMemory(benchmark::State& state) {
  benchlink::EthernetSession session(1472, &Prepare);
  if (session.error()) {
    state.SkipWithError(session.error());
    return;
  }
  if (!Recorded(state)) return;
  PortMemory& memory = PORT_Memory();
  for (auto _ : state) {
    memory.InvalidateAll();
    for (std::int32_t index = 0; index < static_cast<std::int32_t>(kRecords); index += kPortGroupRecords)
      PORT_FetchBlocks(index);
  }
  for (std::int32_t index = 0; index < static_cast<std::int32_t>(kRecords); index += kPortBlockRecords)
    if (!memory.Loaded(index)) {
      state.SkipWithError("a block was not loaded");
      return;
    }
  const double bytes = static_cast<double>(kRecords) * kPortSampleSize;
  state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * bytes));
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * bytes / 1e6, benchmark::Counter::kIsRate);
  EMU_SetModuleList({});
}
BENCHMARK(BM_PortUploadFullMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PortReadRecordSequential(benchmark::State& state) {
  benchlink::EthernetSession session(1472, &Prepare);
  if (session.error()) {
    state.SkipWithError(session.error());
    return;
  }
  if (!Recorded(state)) return;
  TraceSource& source = PORT_Source();
  TraceRecord record;
  std::uint64_t sum = 0;
  // The first pass loads the memory; the iterations read it.
  for (std::int32_t n = source.First(); n <= source.Last(); ++n)
    PORT_ReadRecord(&source, n, &record, kTraceReadAll | kTraceReadSequential);
  for (auto _ : state) {
    for (std::int32_t n = source.First(); n <= source.Last(); ++n) {
      PORT_ReadRecord(&source, n, &record, kTraceReadAll | kTraceReadSequential);
      sum += record.control[0] + LoadU32LE(reinterpret_cast<const std::uint8_t*>(&record) + 64);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
  EMU_SetModuleList({});
}
BENCHMARK(BM_PortReadRecordSequential)->Unit(benchmark::kMillisecond);

// sigrok-cli converting the same samples (4 bytes of 32 channels each) from
// binary input into VCD, for comparison.
void BM_SigrokBinaryToVcd(benchmark::State& state) {
  char dir[] = "/tmp/kvnportXXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no directory");
    return;
  }
  const std::string input = std::string(dir) + "/samples.bin";
  const std::string output = std::string(dir) + "/samples.vcd";
  {
    std::ofstream out(input, std::ios::binary);
    for (const PortEmulator::Sample& s : Samples()) out.write(reinterpret_cast<const char*>(s.data()), 4);
  }
  const std::string command = "sigrok-cli -I binary:numchannels=32:samplerate=50000000 -i " + input + " -O vcd -o " +
                              output + " >/dev/null 2>&1";
  if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) {
    state.SkipWithError("sigrok-cli not found");
  } else {
    for (auto _ : state) {
      if (std::system(command.c_str()) != 0) {
        state.SkipWithError("sigrok-cli failed");
        break;
      }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
  }
  std::remove(input.c_str());
  std::remove(output.c_str());
  rmdir(dir);
}
BENCHMARK(BM_SigrokBinaryToVcd)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
