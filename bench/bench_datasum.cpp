// Data.SUM /CRC32 over 16 MiB of the memory image (VM:), beside its CRC
// alone on a host buffer, a plain read of the same range and, where
// the library is there, zlib's crc32 of the same bytes.  Goal: the command
// reaches 80 % or more of zlib's rate (also to be held against python3 -c
// "import zlib; zlib.crc32(bytes.fromhex('44332211') * 4194304)" and the
// crc32 program of libarchive-zip-perl on a file of these bytes).  Also
// Data.SUM over the simulator's memory (D:), which the simulator reads bus
// access by bus access.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "core/message.h"
#include "emu/emuaddr.h"
#include "emu/emumem.h"
#include "views/datasum.h"

#ifdef KVN_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

constexpr std::uint32_t kSize = 16u << 20;
// The long word 0x11223344 over the range: bytes 44 33 22 11 repeated.

bool Start() {
  BENCH_StartSimulatorDebugger(BENCH_TempDirectory("datasum"));
  return CBF_Execute("B::SYStem.Up") == 1 &&
         CBF_Execute("B::Data.Set VM:0x1000000--0x1FFFFFF %Long 0x11223344") == 1 &&
         CBF_Execute("B::Data.Set D:0x1000000--0x1FFFFFF %Long 0x11223344") == 1;
}

std::vector<std::uint8_t> Pattern() {
  std::vector<std::uint8_t> bytes(kSize);
  for (std::uint32_t i = 0; i < kSize; i += 4) {
    bytes[i] = 0x44;
    bytes[i + 1] = 0x33;
    bytes[i + 2] = 0x22;
    bytes[i + 3] = 0x11;
  }
  return bytes;
}

std::uint32_t KernelCrc(const std::vector<std::uint8_t>& bytes) {
  DataChecksum sum(SumAlgorithm::Crc32, {}, true);
  sum.Add(bytes.data(), bytes.size());
  return sum.Result();
}

void BM_Crc32Kernel(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = Pattern();
  for (auto _ : state) benchmark::DoNotOptimize(KernelCrc(bytes));
  state.counters["crc"] = static_cast<double>(KernelCrc(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_Crc32Kernel)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KVN_HAVE_ZLIB
void BM_Crc32Zlib(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = Pattern();
  uLong crc = 0;
  for (auto _ : state) {
    crc = crc32(0L, bytes.data(), static_cast<uInt>(bytes.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.counters["crc"] = static_cast<double>(crc);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_PlainReadImage(benchmark::State& state) {
  if (!Start()) state.SkipWithError("start");
  std::vector<std::uint8_t> buffer(4096);
  char text[] = "VM:0x1000000";
  if (CBF_EvaluateAddressText(text, 0x100) == 0) state.SkipWithError("address");
  const AddressValue base = EMU_ResultAddress();
  for (auto _ : state) {
    for (std::uint32_t at = 0; at < kSize; at += 4096) {
      const AddressValue a{base.offset + at, base.access};
      if (EMU_ReadMemoryWidth(&a, 4096, 0, buffer.data()) != 1) state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_PlainReadImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Command(benchmark::State& state, const char* line) {
  if (!Start()) state.SkipWithError("start");
  const std::uint32_t expected = KernelCrc(Pattern());
  for (auto _ : state) {
    if (CBF_Execute(line) != 1) state.SkipWithError(line);
  }
  // The command's result is the CRC of the same bytes on the host.
  std::uint64_t result = 0;
  DATA_FnSum(&result, nullptr);
  if (result != expected) state.SkipWithError("wrong CRC");
  state.counters["crc"] = static_cast<double>(result);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}
BENCHMARK_CAPTURE(BM_Command, Crc32Image, "B::Data.SUM VM:0x1000000--0x1FFFFFF /CRC32")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Command, Crc32Simulator, "B::Data.SUM D:0x1000000--0x1FFFFFF /CRC32")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
