// Speed of the script interpreter: a 100,000-iteration WHILE loop whose
// block increments a macro and tests it with an IF, run from a text block
// through the command processor as the main loop runs scripts (figures are
// script statements per second); and two loops of 1,000,000 passes, the
// counter "&i=&i+1." alone and the sum "&s=&s+&i*3." beside it, run in this
// process (the counter also by the program headless), beside the same loops
// in bash's "(( ))" arithmetic and in nios2-elf-gdb's CLI "while" (figures
// are loop passes per second).
//
// bash and nios2-elf-gdb are taken from PATH; without them their benchmarks
// are skipped.  The runs of other programs last seconds each: take several
// repetitions (--benchmark_repetitions=5) and compare the medians.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/host/platform.h"
#include "core/dev.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "core/zev.h"
#include "drivers/drv.h"
#include "drivers/drvhost.h"
#include "tools/hostreg.h"
#include "bench/screen_session.h"

namespace {

constexpr int kIterations = 100000;

// The host and a display that answers nothing; the command line as the main
// loop starts it, with the host's prompt, so every line runs as in the
// program.
void StartHeadless() {
  BENCH_StartHost();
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

// ---- 1,000,000 passes of integer arithmetic ---------------------------------------------------

constexpr std::int64_t kSteps = 1000000;

constexpr const char* kCountLoop =
    "GLOBAL &i\n"
    "&i=0.\n"
    "WHILE &i<1000000.\n"
    "(\n"
    "  &i=&i+1.\n"
    ")\n";

constexpr const char* kSumLoop =
    "GLOBAL &i &s\n"
    "&i=0.\n"
    "&s=0.\n"
    "WHILE &i<1000000.\n"
    "(\n"
    "  &s=&s+&i*3.\n"
    "  &i=&i+1.\n"
    ")\n";

// Runs a loop text to its end; false (and the benchmark skipped) when the
// macro does not hold the value then.
bool RunLoop(benchmark::State& state, const char* loop, const char* macro, const char* value) {
  ZEV_PushTextBlock(loop, std::strlen(loop), 0, nullptr, nullptr);
  while (ZEV_IsRunning()) ZEV_RunStep();
  const char* v = ZEV_MacroValue(macro);
  if (ZEV_HasScriptLevel() || !v || std::strcmp(v, value) != 0) {
    state.SkipWithError("the loop did not run to its end");
    return false;
  }
  return true;
}

void BM_CountLoop(benchmark::State& state) {
  StartHeadless();
  for (auto _ : state) {
    if (!RunLoop(state, kCountLoop, "&i", "1000000.")) break;
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
  KVN_ResetAll();
}
BENCHMARK(BM_CountLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SumLoop(benchmark::State& state) {
  StartHeadless();
  for (auto _ : state) {
    // 3 * (0 + 1 + ... + 999999).
    if (!RunLoop(state, kSumLoop, "&s", "1499998500000.")) break;
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
  KVN_ResetAll();
}
BENCHMARK(BM_SumLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same loops in bash's arithmetic and in nios2-elf-gdb's command language
// (whose int has 32 bits: the sum is a long long).
constexpr const char* kBashCountLoop =
    "i=0\n"
    "while (( i < 1000000 )); do\n"
    "  (( i = i + 1 ))\n"
    "done\n"
    "echo $i\n";

constexpr const char* kBashSumLoop =
    "i=0\n"
    "s=0\n"
    "while (( i < 1000000 )); do\n"
    "  (( s = s + i * 3 ))\n"
    "  (( i = i + 1 ))\n"
    "done\n"
    "echo $s\n";

constexpr const char* kGdbCountLoop =
    "set $i=0\n"
    "while $i<1000000\n"
    "  set $i=$i+1\n"
    "end\n"
    "printf \"%d\\n\", $i\n";

constexpr const char* kGdbSumLoop =
    "set $i=0\n"
    "set $s=(long long)0\n"
    "while $i<1000000\n"
    "  set $s=$s+$i*3\n"
    "  set $i=$i+1\n"
    "end\n"
    "printf \"%lld\\n\", $s\n";

namespace fs = std::filesystem;

// A directory of its own for a run of another program, removed at the end.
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

// A loop run by another program taken from PATH: `line` is the shell line
// that runs the script file and writes its output to the output file ("%s"
// the script, "%o" the output); the output must be `expected`.
void RunExternal(benchmark::State& state, const char* tool, const char* script, const char* expected,
                 const std::string& line) {
  if (std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) != 0) {
    state.SkipWithError((std::string(tool) + " is not on PATH").c_str());
    return;
  }
  RunDir dir;
  const std::string path = dir.Write("loop.txt", script);
  std::string command = line;
  command.replace(command.find("%s"), 2, path);
  command.replace(command.find("%o"), 2, (dir.Path() / "out.txt").string());
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0 || dir.Read("out.txt") != expected) {
      state.SkipWithError((std::string(tool) + " did not run the loop to its end").c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}

constexpr const char* kBashLine = "bash --norc --noprofile '%s' > '%o' 2>&1";
// Without a target.
constexpr const char* kGdbLine = "nios2-elf-gdb -nx -batch -x '%s' > '%o' 2>&1";

void BM_BashCountLoop(benchmark::State& state) {
  RunExternal(state, "bash", kBashCountLoop, "1000000\n", kBashLine);
}
BENCHMARK(BM_BashCountLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_BashSumLoop(benchmark::State& state) {
  RunExternal(state, "bash", kBashSumLoop, "1499998500000\n", kBashLine);
}
BENCHMARK(BM_BashSumLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_GdbCliWhile(benchmark::State& state) {
  RunExternal(state, "nios2-elf-gdb", kGdbCountLoop, "1000000\n", kGdbLine);
}
BENCHMARK(BM_GdbCliWhile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_GdbCliSumWhile(benchmark::State& state) {
  RunExternal(state, "nios2-elf-gdb", kGdbSumLoop, "1499998500000\n", kGdbLine);
}
BENCHMARK(BM_GdbCliSumWhile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
