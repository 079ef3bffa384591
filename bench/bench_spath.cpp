// Speed of the source search path: "sYmbol.SourcePATH.SetRecurseDir" over
// /usr/include (each iteration clears the path and reads the whole tree),
// beside `find /usr/include -type f | wc -l` on the same tree ("find_ms",
// "find_files"; "files" is the number of files the tree holds, links
// followed as `find -L` follows them), then one
// lookup in the cached tree in microseconds, of a file that is there and of
// one that is not (the whole tree searched).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/setup_failure.h"
#include "core/cbf.h"
#include "core/host/platform.h"
#include "core/host/state.h"
#include "drivers/drv.h"
#include "symbols/srcpath.h"
#include "tools/hostreg.h"
#include "bench/sim_session.h"

namespace {

constexpr const char* kTree = "/usr/include";

double Ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::size_t Files(const SourcePathTree& t) {
  std::size_t n = t.files.size();
  for (const auto& d : t.directories)
    if (d) n += Files(*d);
  return n;
}

double FindMs(long* files) {
  const auto start = std::chrono::steady_clock::now();
  FILE* p = popen("find /usr/include -type f | wc -l", "r");
  if (!p) return -1;
  if (std::fscanf(p, "%ld", files) != 1) *files = -1;
  pclose(p);
  return Ms(start);
}

class Session {
 public:
  Session() {
    dir_ = (std::filesystem::temp_directory_path() / "kvnbenchXXXXXX").string();
    if (!mkdtemp(dir_.data())) BENCH_SetUpFailed("no temporary directory");
    BENCH_StartSimulatorDebugger(dir_);
  }
  ~Session() {
    KVN_ResetAll();
    OS_RegisterDisplay();
    DRV_RegisterDrivers();
    COM_RegisterHost();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
};

const SourcePathTree* ReadTree() {
  CBF_Execute("sYmbol.SPATH.RESet");
  CBF_Execute((std::string("sYmbol.SPATH.SetRecurseDir ") + kTree).c_str());
  return SPATH_Entries().empty() ? nullptr : SPATH_Entries().back().tree.get();
}

void BM_SetRecurseDir(benchmark::State& state) {
  if (!std::filesystem::is_directory(kTree)) {
    state.SkipWithError("no /usr/include");
    return;
  }
  Session session;
  const SourcePathTree* tree = nullptr;
  for (auto _ : state) tree = ReadTree();
  if (!tree) {
    state.SkipWithError("the tree was not read");
    return;
  }
  long findFiles = 0;
  state.counters["files"] = static_cast<double>(Files(*tree));
  state.counters["find_ms"] = FindMs(&findFiles);
  state.counters["find_files"] = static_cast<double>(findFiles);
}
BENCHMARK(BM_SetRecurseDir)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CachedLookup(benchmark::State& state) {
  if (!std::filesystem::is_directory(kTree)) {
    state.SkipWithError("no /usr/include");
    return;
  }
  Session session;
  const SourcePathTree* tree = ReadTree();
  if (!tree) {
    state.SkipWithError("the tree was not read");
    return;
  }
  const char* name = state.range(0) ? "no-such-file.h" : "stdio.h";
  char found[kPathBuffer];
  for (auto _ : state) benchmark::DoNotOptimize(SPATH_FindInTree(found, kTree, tree, name));
}
// 0: a file that is there, 1: a file that is not.
BENCHMARK(BM_CachedLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
