// FIND over a 100 MB file against `grep -c -F` on the same file.  The
// pattern is not in the file, so both read all of it.  Figures are bytes of
// the file searched per second (real time); FIND's goal is 80 percent or
// more of grep's figure.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/platform.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "drivers/drv.h"
#include "drivers/drvfile.h"
#include "drivers/drvhost.h"
#include "tests/support/sample_data.h"
#include "tools/fileview.h"
#include "tools/hostreg.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSize = 100u << 20;
constexpr const char* kPattern = "no such text anywhere";

const fs::path& DataFile() {
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / ("kvn_bench_find_" + std::to_string(::getpid()) + ".txt");
    const std::vector<std::uint8_t> data = sample::TextData(kSize, 3);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p;
  }();
  return path;
}

void SetUpFiles() {
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  DRV_SetSlot(kSlotHost, &DRV_HostDriver, "HOST");
  DRV_SetSlot(kSlotFile, &DRV_FileSystemDriver, "FILE");
  DRV_SetSlot(kSlotScreen, &DRV_NullDriver, "SCREEN");
  DEV_SetCurrent(DEV_Host());
}

void BM_Find(benchmark::State& state) {
  const fs::path& path = DataFile();
  SetUpFiles();
  const bool noCase = state.range(0) != 0;
  for (auto _ : state) {
    BufferedFile* f = FILE_Open(path.c_str(), kFileRead);
    if (!f) {
      state.SkipWithError("the file did not open");
      break;
    }
    const std::int64_t found = VIEW_FindInFile(f, kPattern, 0, 0, -1, false, noCase);
    FILE_Close(f);
    if (found != -1) {
      state.SkipWithError("the pattern was found");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  KVN_ResetAll();
}
BENCHMARK(BM_Find)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepCount(benchmark::State& state) {
  const fs::path& path = DataFile();
  const std::string command =
      std::string("grep -c -F ") + (state.range(0) ? "-i " : "") + "'" + kPattern + "' " + path.string() + " > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) > 1 * 256) state.SkipWithError("grep failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_GrepCount)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The data file goes when the program ends.
struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove(fs::temp_directory_path() / ("kvn_bench_find_" + std::to_string(::getpid()) + ".txt"), ec);
  }
} g_cleanup;

}  // namespace
