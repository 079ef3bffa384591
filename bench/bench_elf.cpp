// Speed of Data.LOAD.Elf and of symbol paths: an ELF file of 500,000 sized
// function symbols loaded (symbols only), with the peak resident memory of
// the process as a counter; then plain names and full paths resolved from
// the name index.  The file is the one named by KVN_BENCH_ELF (made with
// the cross tools by bench/elf_symbols.sh, which also measures nios2-elf-gdb
// on it), else one generated here with the same symbols.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "core/host/platform.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "emu/simcore.h"
#include "drivers/cfg.h"
#include "drivers/drv.h"
#include "drivers/drvfile.h"
#include "drivers/drvhost.h"
#include "emu/emudev.h"
#include "emu/emukez.h"
#include "symbols/load.h"
#include "symbols/sympath.h"
#include "tools/hostreg.h"
#include "window/win.h"
#include "window/windef.h"
#include "bench/sim_session.h"

namespace {

constexpr std::uint32_t kSymbols = 500000;
constexpr std::uint32_t kBase = 0x10000000;

// Stores the low `bytes` bytes of v, lowest first, over characters that already exist. The string
// never grows, so it must be sized beforehand, and more than 4 bytes would shift past the width of
// v. Put(f, 18, 113, 2) writes 0x71, 0x00.
void Put(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// A little-endian NIOS II executable: .text of 16 bytes per symbol (not
// loaded by the benchmark), the symbols "f<n>" of 16 bytes each.
std::string Generate() {
  // ELF reserves string offset 0 for the empty name and symbol 0 for the null symbol, so both
  // tables start with zeros.
  std::string strtab(1, '\0');
  std::string symtab(16, '\0');
  symtab.reserve(16 * (kSymbols + 1));
  for (std::uint32_t i = 0; i < kSymbols; ++i) {
    std::string e(16, '\0');
    // The name offset is read before the name is appended: f0 gets 1, f1 gets 4.
    Put(e, 0, static_cast<std::uint32_t>(strtab.size()), 4);
    Put(e, 4, kBase + 16 * i, 4);
    Put(e, 8, 16, 4);
    // Global binding (1) in the high nibble, function type (2) in the low one; the section index 1
    // below is .text.
    e[12] = 0x12;
    Put(e, 14, 1, 2);
    strtab += "f" + std::to_string(i) + '\0';
    symtab += e;
  }
  // The explicit length keeps the embedded zeros; 34 also takes in the literal's own terminator.
  // Names start at 1, 7, 15 and 23, as passed to header() below.
  const std::string shstrtab("\0.text\0.symtab\0.strtab\0.shstrtab\0", 34);
  const std::uint32_t code = 16 * kSymbols;
  // These offsets must follow the order in which the parts are appended below: .text at 84, the
  // symbols at 8,000,084.
  const std::uint32_t textOff = 52 + 32, symOff = textOff + code;
  const std::uint32_t strOff = symOff + static_cast<std::uint32_t>(symtab.size());
  const std::uint32_t shsOff = strOff + static_cast<std::uint32_t>(strtab.size());
  // Rounded up to a multiple of 4; the resize before the section headers fills the gap with zeros.
  const std::uint32_t shoff = (shsOff + 34 + 3) & ~3u;
  std::string f(52, '\0');
  f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F', f[4] = 1, f[5] = 1, f[6] = 1;
  Put(f, 16, 2, 2), Put(f, 18, 113, 2), Put(f, 20, 1, 4), Put(f, 24, kBase, 4), Put(f, 28, 52, 4);
  Put(f, 32, shoff, 4), Put(f, 40, 52, 2), Put(f, 42, 32, 2), Put(f, 44, 1, 2), Put(f, 46, 40, 2);
  Put(f, 48, 5, 2), Put(f, 50, 4, 2);
  std::string ph(32, '\0');
  Put(ph, 0, 1, 4), Put(ph, 4, textOff, 4), Put(ph, 8, kBase, 4), Put(ph, 12, kBase, 4), Put(ph, 16, code, 4);
  Put(ph, 20, code, 4), Put(ph, 24, 5, 4);
  f += ph;
  f.append(code, '\0');
  f += symtab + strtab + shstrtab;
  f.resize(shoff, '\0');
  // Appends one section header to f, so the calls must directly follow the resize to shoff. Their
  // order sets the section indices: symbols refer to 1, .symtab links to 3, and the file header
  // names 4 for section names.
  const auto header = [&](std::uint32_t name, std::uint32_t type, std::uint32_t flags, std::uint32_t address,
                          std::uint32_t offset, std::uint32_t size, std::uint32_t link) {
    std::string h(40, '\0');
    Put(h, 0, name, 4), Put(h, 4, type, 4), Put(h, 8, flags, 4), Put(h, 12, address, 4), Put(h, 16, offset, 4);
    Put(h, 20, size, 4), Put(h, 24, link, 4), Put(h, 36, type == 2 ? 16 : 0, 4);
    f += h;
  };
  header(0, 0, 0, 0, 0, 0, 0);
  header(1, 1, 6, kBase, textOff, code, 0);
  header(7, 2, 0, 0, symOff, static_cast<std::uint32_t>(symtab.size()), 3);
  header(15, 3, 0, 0, strOff, static_cast<std::uint32_t>(strtab.size()), 0);
  header(23, 3, 0, 0, shsOff, 34, 0);
  return f;
}

// Owns the temporary directory, which is made even when the environment names the file, because
// Start() needs it. A file named there is not itself deleted.
struct File {
  std::string dir, path;
  File() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvnbenchXXXXXX").string();
    if (!mkdtemp(pattern.data())) BENCH_SetUpFailed("no temporary directory");
    dir = pattern;
    if (const char* given = std::getenv("KVN_BENCH_ELF")) {
      path = given;
    } else {
      path = dir + "/symbols.elf";
      // The temporary stream closes at the end of this statement, so the file is complete before
      // anything loads it.
      std::ofstream(path, std::ios::binary) << Generate();
    }
  }
  ~File() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};
// Built on the first call and shared by both benchmarks; Start() makes that call ahead of the
// timed loops.
const File& TheFile() {
  static const File file;
  return file;
}

void Start() {
  BENCH_StartSimulatorDebugger(TheFile().dir);
  CBF_Execute("SYStem.Up");
}

// Linux gives ru_maxrss in KiB. It is a high-water mark for the whole process, so memory used
// earlier, including by Generate(), counts too.
double PeakRssMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

bool Load() { return CBF_Execute(("Data.LOAD.Elf " + TheFile().path + " /NOCODE").c_str()) != 0; }

void BM_LoadElfSymbols(benchmark::State& state) {
  Start();
  for (auto _ : state) {
    if (!Load()) {
      state.SkipWithError(("the load failed: " + std::string(WIN_MessageHelpKey())).c_str());
      break;
    }
  }
  // Looks up the last symbol, f499999, outside the timing, to catch a load that reported success
  // without the full table.
  if (!SYM_ResolveSymbolPath(("f" + std::to_string(kSymbols - 1)).c_str())) state.SkipWithError("symbols missing");
  state.counters["peak_rss_MiB"] = PeakRssMiB();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSymbols);
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
}
BENCHMARK(BM_LoadElfSymbols)->Unit(benchmark::kMillisecond)->Iterations(3);

// state.range(0): 0 plain names, 1 paths with program and module.
void BM_ResolvePaths(benchmark::State& state) {
  Start();
  if (!Load()) {
    state.SkipWithError("the load failed");
    return;
  }
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < 4096; ++i) {
    // 7919 shares no factor with 500,000, so the 4096 names are distinct and scattered: i = 64
    // gives 506,816 % 500,000, or f6816. The product stays within 32 bits.
    const std::string name = "f" + std::to_string((i * 7919u) % kSymbols);
    names.push_back(state.range(0) ? "\\\\symbols\\Global\\" + name : name);
  }
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    found += SYM_ResolveSymbolPath(names[i].c_str()) != nullptr;
    // The mask wraps 4095 to 0 and relies on the name count being a power of two.
    i = (i + 1) & 4095;
  }
  // Each iteration adds at most 1, so equality means every lookup succeeded.
  if (found != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a name did not resolve");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
}
BENCHMARK(BM_ResolvePaths)->ArgNames({"path"})->Arg(0)->Arg(1);

}  // namespace
