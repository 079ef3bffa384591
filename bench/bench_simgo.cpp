// Speed of a user's Go on the built-in simulator, through the whole
// program: the configuration "KEZ=SIM" read and the drivers started as
// kvnview starts them, the commands typed into the command line, and the
// main loop stepped as it runs, with a register, a dump and a list window
// open (drawn on every update pass, with no display attached).  The target
// runs the loop "addi; stw; ldw; bne" to a breakpoint at its end.  Figures
// are simulated instructions per second of wall time from the typed Go to
// the stop at the breakpoint, less the time of a Go of one loop pass
// (items_per_second).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/mem.h"
#include "core/sys.h"
#include "drivers/cfg.h"
#include "drivers/drv.h"
#include "drivers/os.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "window/win.h"

namespace {

// loop: addi r2, r2, 1 ; stw r2, 0(r3) ; ldw r4, 0(r3) ; bne r2, r5, loop
// end:  br end
constexpr const char* kProgram = "Data.Set P:0x100 %Long 0x10800044 0x18800015 0x19000017 0x117FFC1E 0x003FFF06";
constexpr std::uint32_t kPasses = 25'000'000;  // 4 instructions each
constexpr std::uint32_t kEnd = 0x110;

// The program's directory, removed when the benchmark ends.
struct ProgramDir {
  std::string path;
  ~ProgramDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};
ProgramDir g_dir;
bool g_started = false;

// Starts the program as kvnview's entry does, in a directory of its own
// with a configuration without display, mouse and sound.
bool StartProgram() {
  if (g_started) return true;
  char dir[] = "/tmp/bench_simgo.XXXXXX";
  if (!mkdtemp(dir)) return false;
  g_dir.path = dir;
  if (chdir(dir) != 0) return false;
  std::FILE* f = std::fopen("cfg.kvn", "w");
  if (!f) return false;
  std::fputs("OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n", f);
  std::fclose(f);
  setenv("KVNSYS", KVN_BENCH_SYSTEM_DIR, 1);
  char program[] = "kvnview";
  char option[] = "-c";
  char config[] = "cfg.kvn";
  char* argv[] = {program, option, config, nullptr};
  EMU_RegisterDevice();
  CFG_TakeProgramArguments(3, argv);
  CFG_ReadConfigFile();
  DRV_StartAll();
  DEV_RenumberDevices();
  OS_StartTimeBase();
  MEM_ResetTempCount();
  SYS_Startup();
  SYS_EnterLoop();
  g_started = true;
  return true;
}

bool Typed(const std::string& line) {
  DEV_SetCurrent(DEV_Debugger());
  return CBF_ExecuteAsTyped(line.c_str()) != 0;
}

std::uint32_t Register(int index) { return EMU_RegisterContext(kRegCurrent)[index]; }

// One Go from the loop's start with r5 = passes, until the main loop has
// seen the stop; the wall time in seconds, or a negative value when the
// run did not end at the breakpoint after the loop.
double GoOnce(std::uint32_t passes) {
  if (!Typed("Register.Set PC 0x100") || !Typed("Register.Set R2 0") ||
      !Typed("Register.Set R5 " + std::to_string(passes) + "."))
    return -1;
  const auto start = std::chrono::steady_clock::now();
  if (!Typed("Go")) return -1;
  while (EMU_RunState() != 0) SYS_RunStep();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (Register(kRegWordPc) != kEnd || Register(2) != passes) return -1;
  return seconds;
}

void BM_GoToBreakpoint(benchmark::State& state) {
  if (!StartProgram()) {
    state.SkipWithError("the program did not start");
    return;
  }
  const std::string setup[] = {"SYStem.Up",        kProgram,           "Register.Set R3 0x2000", "Break.Set P:0x110",
                               "Register.view",    "Data.dump 0x2000", "Data.List 0x100"};
  for (const std::string& line : setup) {
    if (!Typed(line)) {
      state.SkipWithError(("refused: " + line).c_str());
      return;
    }
  }
  for (int i = 0; i < 3; ++i) SYS_RunStep();
  if (WIN_Count() < 3) {
    state.SkipWithError("the windows did not open");
    return;
  }
  const std::uint32_t passesBefore = SYS_UpdateCounter();
  // The time of a Go of one pass (the command, the first and the last
  // loop pass) is taken off, so that what is left is the simulation with
  // the windows drawn and the target polled between the slices.
  for (auto _ : state) {
    const double brief = GoOnce(1);
    const double full = GoOnce(kPasses);
    if (brief < 0 || full < 0) {
      state.SkipWithError("the run did not stop at the breakpoint after the loop");
      return;
    }
    state.SetIterationTime(std::max(full - brief, 1e-6));
  }
  state.counters["updates"] = static_cast<double>(SYS_UpdateCounter() - passesBefore);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4 * (kPasses - 1));
}
BENCHMARK(BM_GoToBreakpoint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
