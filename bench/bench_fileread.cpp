// A 64 MB file read through kvnview's file-system driver in slot 3, in the
// buffered file layer's 16 KB windows (bench/fileread.h).  Figures are
// bytes of the file per second.  kvnview-win's driver runs the same reads
// under wine in bench_fileread_win (bench/fileread_win.cpp): its goal is
// within twice this time on the same machine.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/fileread.h"

namespace {

void BM_ReadThroughSlot3(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "kvn_bench_fileread.bin").string();
  if (!fileread::MakeFile(path)) {
    state.SkipWithError("cannot write the file");
    return;
  }
  fileread::Reader reader;
  if (!reader.Open(path)) {
    state.SkipWithError("the driver cannot open the file");
    std::filesystem::remove(path);
    return;
  }
  std::uint32_t sum = 0;
  for (auto _ : state) {
    const std::uint64_t n = reader.ReadAll(&sum);
    if (n != fileread::kFileBytes) {
      state.SkipWithError("a read failed");
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fileread::kFileBytes));
  reader.Close();
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadThroughSlot3)->Unit(benchmark::kMillisecond);

}  // namespace
