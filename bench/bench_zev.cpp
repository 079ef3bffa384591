// Speed of the script interpreter: a 100,000-iteration WHILE loop whose
// block increments a macro and tests it with an IF, run from a text block
// through the command processor as the main loop runs scripts (figures are
// script statements per second); and a 1,000,000-step counting loop, run in
// this process, by the program headless, and by nios2-elf-gdb's CLI "while"
// on the same loop beside it (figures are loop iterations per second).
//
// nios2-elf-gdb is taken from PATH; without it its benchmark is skipped.
// The whole-program runs last seconds each: take several repetitions
// (--benchmark_repetitions=5) and compare the medians.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/dev.h"
#include "core/state.h"
#include "core/wincmd.h"
#include "core/zev.h"
#include "drivers/drv.h"
#include "drivers/drvhost.h"

namespace {

constexpr int kIterations = 100000;

// The host and a display that answers nothing; the command line as the main
// loop starts it, with the host's prompt, so every line runs as in the
// program.
void StartHeadless() {
  KVN_ResetAll();
  DRV_SetSlot(kSlotHost, &DRV_HostDriver, "HOST");
  DRV_SetSlot(kSlotScreen, &DRV_NullDriver, "SCREEN");
  DEV_SetCurrent(DEV_Host());
  DEV_SelectServices();
  CBF_Init();
}

constexpr const char* kLoop =
    "GLOBAL &high\n"
    "&i=0.\n"
    "&high=0.\n"
    "WHILE &i<100000.\n"
    "(\n"
    "  &i=&i+1.\n"
    "  IF &i>50000.\n"
    "    &high=&high+1.\n"
    ")\n";

// Statements run: GLOBAL and the two assignments, the WHILE once more than the loop
// runs, then per pass "(", the increment, the IF and ")", and the second
// assignment in half of the passes.
constexpr std::int64_t kStatements = 3 + (kIterations + 1) + 4 * std::int64_t{kIterations} + kIterations / 2;

void BM_WhileLoop(benchmark::State& state) {
  StartHeadless();
  std::int64_t statements = 0;
  for (auto _ : state) {
    ZEV_PushTextBlock(kLoop, std::strlen(kLoop), 0, nullptr, nullptr);
    while (ZEV_IsRunning()) ZEV_RunStep();
    const char* high = ZEV_MacroValue("&high");
    if (ZEV_HasScriptLevel() || !high || std::strcmp(high, "50000.") != 0) {
      state.SkipWithError("the loop did not run to its end");
      break;
    }
    statements += kStatements;
  }
  state.SetItemsProcessed(statements);
  KVN_ResetAll();
}
BENCHMARK(BM_WhileLoop)->Unit(benchmark::kMillisecond);

// ---- 1,000,000 steps of integer arithmetic ---------------------------------------------------

constexpr std::int64_t kSteps = 1000000;

constexpr const char* kCountLoop =
    "GLOBAL &i\n"
    "&i=0.\n"
    "WHILE &i<1000000.\n"
    "(\n"
    "  &i=&i+1.\n"
    ")\n";

// The same loop in nios2-elf-gdb's command language.
constexpr const char* kGdbLoop =
    "set $i=0\n"
    "while $i<1000000\n"
    "  set $i=$i+1\n"
    "end\n"
    "printf \"%d\\n\", $i\n";

void BM_CountLoop(benchmark::State& state) {
  StartHeadless();
  for (auto _ : state) {
    ZEV_PushTextBlock(kCountLoop, std::strlen(kCountLoop), 0, nullptr, nullptr);
    while (ZEV_IsRunning()) ZEV_RunStep();
    const char* i = ZEV_MacroValue("&i");
    if (ZEV_HasScriptLevel() || !i || std::strcmp(i, "1000000.") != 0) {
      state.SkipWithError("the loop did not run to its end");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
  KVN_ResetAll();
}
BENCHMARK(BM_CountLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace fs = std::filesystem;

// A directory of its own for a whole-program run, removed at the end.
class RunDir {
 public:
  RunDir() : path_(fs::temp_directory_path() / ("kvn_bench_zev_" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~RunDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return (path_ / name).string();
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The program headless: start-up, the loop, the value written to a file,
// QUIT.
void BM_CountLoopProgram(benchmark::State& state) {
  RunDir dir;
  dir.Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  dir.Write("loop.cmm", std::string(kCountLoop) + "OPEN #1 out.txt /Create\nWRITE #1 &i\nCLOSE #1\nQUIT\n");
  const std::string command = "cd '" + dir.Path().string() + "' && KVNSYS='" KVN_BINARY_DIR "/sys' KVNTMP=. '" KVN_BINARY_DIR
                              "/kvnview' -c cfg.kvn,loop.cmm > /dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0 || dir.Read("out.txt") != "1000000\n") {
      state.SkipWithError("kvnview did not run the loop to its end");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_CountLoopProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// nios2-elf-gdb's CLI "while" on the same loop, without a target.
void BM_GdbCliWhile(benchmark::State& state) {
  if (std::system("command -v nios2-elf-gdb > /dev/null 2>&1") != 0) {
    state.SkipWithError("nios2-elf-gdb is not on PATH");
    return;
  }
  RunDir dir;
  const std::string script = dir.Write("loop.gdb", kGdbLoop);
  const std::string command = "nios2-elf-gdb -nx -batch -x '" + script + "' > '" + (dir.Path() / "out.txt").string() + "' 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0 || dir.Read("out.txt") != "1000000\n") {
      state.SkipWithError("nios2-elf-gdb did not run the loop to its end");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_GdbCliWhile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
