// Speed of sYmbol.RELOCate over a program of 200,000 functions, made at run
// time with the cross assembler into a temporary directory (the bench is
// skipped when nios2-elf-gcc is not on the path): each iteration moves all
// records by 0x1000 and back.  Beside it nios2-elf-gdb loads the same file
// with "symbol-file -o 0x1000" and with plain "symbol-file": "gdb_offset_ms"
// and "gdb_plain_ms" are its times, "kvn_load_ms" our Data.LOAD.Elf.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/setup_failure.h"
#include "core/cbf.h"
#include "core/host/platform.h"
#include "core/host/state.h"
#include "core/message.h"
#include "drivers/drv.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tools/hostreg.h"
#include "bench/sim_session.h"

namespace {

constexpr int kFunctions = 200000;

double Ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool MakeProgram(const std::string& dir, std::string* elf) {
  const std::string source = dir + "/many.s";
  std::ofstream out(source);
  out << "\t.text\n";
  for (int i = 0; i < kFunctions; ++i)
    out << "\t.globl f" << i << "\n\t.type f" << i << ", @function\nf" << i << ":\n\tret\n\t.size f" << i
        << ", 4\n";
  out.close();
  *elf = dir + "/many.elf";
  const std::string command =
      "nios2-elf-gcc -nostdlib -Wl,-Ttext=0x10000000 -Wl,-e,f0 -o '" + *elf + "' '" + source + "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

double GdbMs(const std::string& elf, const std::string& load) {
  const std::string command = "nios2-elf-gdb -nx -batch -ex '" + load + " " + elf + "' -ex 'info address f199999' > /dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Ms(start);
}

void BM_RelocateProgram(benchmark::State& state) {
  if (std::system("nios2-elf-gcc --version > /dev/null 2>&1") != 0) {
    state.SkipWithError("nios2-elf-gcc is not on the path");
    return;
  }
  std::string dir = (std::filesystem::temp_directory_path() / "kvnbenchXXXXXX").string();
  if (!mkdtemp(dir.data())) BENCH_SetUpFailed("no temporary directory");
  std::string elf;
  if (!MakeProgram(dir, &elf)) {
    state.SkipWithError("the program could not be built");
    return;
  }
  BENCH_StartSimulatorDebugger(dir);
  CBF_Execute("SYStem.Up");
  auto start = std::chrono::steady_clock::now();
  if (!CBF_Execute(("Data.LOAD.Elf " + elf + " /NOCODE").c_str())) {
    state.SkipWithError(("the load failed: " + std::string(WIN_MessageHelpKey())).c_str());
    return;
  }
  const double load = Ms(start);
  const SymbolRecord* last = SYM_ResolveSymbolPath("f199999");
  if (!last) state.SkipWithError("f199999 missing");
  for (auto _ : state) {
    CBF_Execute("sYmbol.RELOCate 0x1000");
    CBF_Execute("sYmbol.RELOCate -0x1000");
  }
  // The moves reached the last function.
  if (last) {
    const std::uint32_t before = last->start;
    CBF_Execute("sYmbol.RELOCate 0x1000");
    if (last->start != before + 0x1000) state.SkipWithError("f199999 did not move");
  }
  state.counters["symbols"] = kFunctions;
  state.counters["kvn_load_ms"] = load;
  state.counters["gdb_offset_ms"] = GdbMs(elf, "symbol-file -o 0x1000");
  state.counters["gdb_plain_ms"] = GdbMs(elf, "symbol-file");
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
// Each iteration is two moves of every record.
BENCHMARK(BM_RelocateProgram)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
