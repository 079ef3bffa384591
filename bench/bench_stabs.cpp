// Data.LOAD.Elf on a program with stabs: a program of 400 modules is
// generated at run time (C sources with the same types in every module,
// written out as the preprocessor would, so that no header-file stabs
// arise), compiled with gcc -m32 -gstabs+ -O2 and linked with ld -m
// elf_i386.  Each load runs in a child process of its own, so that its peak
// resident memory is its own: the load without options and with "PACK"
// (load time, peak RSS, type records), and gdb -nx -batch -readnow on the
// same file (time and peak RSS).  Without gcc -m32, ld or gdb the figures
// that need them are left out.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/sim_session.h"
#include "core/cbf.h"
#include "core/message.h"
#include "symbols/symbuild.h"
#include "symbols/sympath.h"

namespace {

constexpr int kModules = 400;

const char kTypes[] =
    "struct record { int key; unsigned short flags; unsigned char tag[8]; struct record *next, *prev;\n"
    "  double weight; long long stamp; unsigned bits : 3; unsigned more : 13; };\n"
    "union value { int i; float f; char c[4]; };\n"
    "enum mode { OFF, SLOW, FAST = 7, BROKEN = -1 };\n"
    "typedef struct record record_t;\n"
    "typedef int (*visit_t)(record_t *, void *);\n";

void WriteModule(const std::filesystem::path& dir, int i) {
  std::ofstream f(dir / ("m" + std::to_string(i) + ".c"));
  f << kTypes;
  f << "record_t table" << i << "[4];\nunion value current" << i << ";\nenum mode mode" << i << " = FAST;\n";
  f << "static int calls" << i << ";\n";
  for (int k = 0; k < 5; ++k) {
    f << "int walk" << i << "_" << k << "(record_t *r, visit_t v, void *c) {\n"
      << "  int n = 0; static int seen;\n"
      << "  for (; r; r = r->next) { int d = v(r, c); if (d) { n += d + r->key; seen++; } }\n"
      << "  calls" << i << "++; return n + seen;\n}\n";
  }
  if (i == 0) f << "int main(void) { return walk0_0(table0, 0, 0); }\n";
}

// The generated program, made once per run (empty: the tools are missing).
const std::string& Program() {
  static std::string file = [] {
    if (std::system("gcc -m32 -gstabs+ -x c -c -o /dev/null /dev/null > /dev/null 2>&1") != 0) return std::string();
    std::string dir = (std::filesystem::temp_directory_path() / "kvnstabsXXXXXX").string();
    if (!mkdtemp(dir.data())) return std::string();
    for (int i = 0; i < kModules; ++i) WriteModule(dir, i);
    const std::string command = "cd '" + dir +
                                "' && ls m*.c | xargs -P 4 -n 20 gcc -m32 -gstabs+ -O2 -w -fno-pic -c"
                                " && ld -m elf_i386 -e main -o program.elf m*.o > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return std::string();
    return dir + "/program.elf";
  }();
  return file;
}

struct ChildRun {
  bool ok = false;
  double ms = 0;
  double peakMiB = 0;
  long records = 0;
};

// Runs fn in a child process; its time, peak RSS and the number it writes.
template <class Fn>
ChildRun InChild(Fn fn) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    const long n = fn();
    if (write(pipeFds[1], &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(2);
    _exit(n < 0 ? 1 : 0);
  }
  close(pipeFds[1]);
  ChildRun r;
  int status = 0;
  rusage u{};
  if (pid > 0 && wait4(pid, &status, 0, &u) == pid) {
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.peakMiB = static_cast<double>(u.ru_maxrss) / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (read(pipeFds[0], &r.records, sizeof r.records) != static_cast<ssize_t>(sizeof r.records)) r.ok = false;
  }
  close(pipeFds[0]);
  return r;
}

// The load in the child; the type records of the program, -1 on failure.
long LoadInChild(const std::string& file, const char* options) {
  std::string dir = (std::filesystem::temp_directory_path() / "kvnbenchXXXXXX").string();
  if (!mkdtemp(dir.data())) return -1;
  BENCH_StartSimulatorDebugger(dir);
  CBF_Execute("SYStem.Up");
  const std::string command = "Data.LOAD.Elf " + file + " /NOCODE" + options;
  const bool loaded = CBF_Execute(command.c_str()) && SYM_ResolveSymbolPath("walk399_4");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (!loaded || !SYM_ProgramCount()) return -1;
  return static_cast<long>(SYM_ProgramAt(SYM_ProgramCount() - 1)->types.count);
}

void BM_LoadStabsProgram(benchmark::State& state) {
  const std::string& file = Program();
  if (file.empty()) {
    state.SkipWithError("gcc -m32 -gstabs+ or ld -m elf_i386 is not there");
    return;
  }
  const char* options = state.range(0) ? " /PACK" : "";
  ChildRun last;
  double total = 0;
  for (auto _ : state) {
    last = InChild([&] { return LoadInChild(file, options); });
    if (!last.ok) {
      state.SkipWithError("the load failed");
      return;
    }
    total += last.ms;
    state.SetIterationTime(last.ms / 1000.0);
  }
  state.counters["load_ms"] = total / static_cast<double>(state.iterations());
  state.counters["peak_rss_MiB"] = last.peakMiB;
  state.counters["type_records"] = static_cast<double>(last.records);
}
BENCHMARK(BM_LoadStabsProgram)->ArgNames({"pack"})->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GdbReadNow(benchmark::State& state) {
  const std::string& file = Program();
  if (file.empty() || std::system("gdb --version > /dev/null 2>&1") != 0) {
    state.SkipWithError("the program or gdb is not there");
    return;
  }
  ChildRun last;
  double total = 0;
  for (auto _ : state) {
    last = InChild([&] {
      if (!std::freopen("/dev/null", "w", stdout)) return -1L;
      execlp("gdb", "gdb", "-nx", "-batch", "-readnow", "-ex", "info line walk399_4", file.c_str(),
             static_cast<char*>(nullptr));
      return -1L;
    });
    total += last.ms;
    state.SetIterationTime(last.ms / 1000.0);
  }
  state.counters["load_ms"] = total / static_cast<double>(state.iterations());
  state.counters["peak_rss_MiB"] = last.peakMiB;
}
BENCHMARK(BM_GdbReadNow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
