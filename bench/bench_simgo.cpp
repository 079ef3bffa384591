// Speed of a user's Go on the built-in simulator, through the whole
// program: the configuration "KEZ=SIM" read and the drivers started as
// kvnview starts them, the commands typed into the command line, and the
// main loop stepped as it runs, with a register, a dump and a list window
// open (drawn on every update pass, with no display attached).  Figures
// are simulated instructions per second of wall time from the typed Go to
// the stop at the breakpoint, less the time of a Go of one loop pass or
// one round (items_per_second).
//
//   BM_GoToBreakpoint      the loop "addi; stw; ldw; bne" to a breakpoint
//                          at its end (decoded:0 with the core executing
//                          one instruction at a time, as it did before it
//                          ran decoded straight-line runs; translated:0
//                          with the translator to host code off,
//                          SYStem.Option SIMXLATE OFF; translated runs go
//                          ten times as many passes)
//   BM_ProgramToBreakpoint bench/simprog/embedded.elf (gcc -O2: a linked
//                          list searched and sorted, a matrix multiply, a
//                          state machine over a byte string, CRCs; built by
//                          bench/simprog/build.sh) to a breakpoint at
//                          bench_done, after `rounds` rounds (translated
//                          as above)
//
// The analyzer does not record (Analyzer.AutoArm OFF), but in the program's
// autoarm:1, where each Go arms it as it does by default: the simulator
// then records its bus cycles, which the interpreter does, not the
// translator.
//
// Beside them, in the same run, the same work in QEMU's NIOS II system
// emulator (skipped when qemu-system-nios2 or nios2-elf-gdb is absent):
// the loop running free to a semihosting exit and under nios2-elf-gdb
// with the breakpoint, the program running free to a semihosting exit in
// place of its call of bench_done and under nios2-elf-gdb with the
// breakpoint at bench_done, each less a run of one pass or one round.
// They run first; kvnview's benchmarks show their figures as counters
// (M instructions per second) with kvnview's ratio to them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/platform.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/mem.h"
#include "core/sys.h"
#include "emu/simcore.h"
#include "drivers/cfg.h"
#include "drivers/drv.h"
#include "core/host/os.h"
#include "emu/emudev.h"
#include "flash/flash.h"
#include "tools/toolsdevice.h"
#include "trace/tracedevice.h"
#include "views/viewsdevice.h"
#include "emu/emurun.h"
#include "simul/simul.h"
#include "symbols/load.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "symbols/symtarget.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"
#include "tools/hostreg.h"
#include "views/loadrows.h"
#include "window/win.h"

namespace {

// loop: addi r2, r2, 1 ; stw r2, 0(r3) ; ldw r4, 0(r3) ; bne r2, r5, loop
// end:  br end
constexpr const char* kProgram = "Data.Set P:0x100 %Long 0x10800044 0x18800015 0x19000017 0x117FFC1E 0x003FFF06";
constexpr std::uint32_t kPasses = 25'000'000;  // 4 instructions each
constexpr std::uint32_t kTranslatedPasses = 250'000'000;
constexpr std::uint32_t kEnd = 0x110;
constexpr const char* kElf = KVN_SOURCE_DIR "/bench/simprog/embedded.elf";
constexpr std::uint32_t kRounds = 4000;

// The peers' figures of this run in M instructions per second (0: not run).
struct PeerFigures {
  double loopFree = 0;
  double loopGdb = 0;
  double programFree = 0;
  double programGdb = 0;
};
PeerFigures g_peers;
double g_programFreeSeconds = 0;
std::int64_t g_programFreeRuns = 0;
// The instructions of the program are counted by kvnview's benchmark, which
// runs after the peer's: the peer's time is kept until its figure can be
// made.
double g_programGdbSeconds = 0;
std::int64_t g_programGdbRuns = 0;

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
  TRACE_RegisterDevice();
  VIEWS_RegisterDevice();
  TOOLS_RegisterDevice();
  FLASH_RegisterDevice();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  SYM_RegisterTargetHooks();
  LOAD_RegisterCommands();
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

// Types the lines; false (with the benchmark skipped) when one is refused.
bool TypedAll(benchmark::State& state, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!Typed(line)) {
      state.SkipWithError(("refused: " + line).c_str());
      return false;
    }
  }
  return true;
}

// One typed Go after the set-up lines, until the main loop has seen the
// stop; the wall time in seconds.
double TimedGo(const std::vector<std::string>& setup) {
  for (const std::string& line : setup)
    if (!Typed(line)) return -1;
  const auto start = std::chrono::steady_clock::now();
  if (!Typed("Go")) return -1;
  while (EMU_RunState() != 0) SYS_RunStep();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One Go from the loop's start with r5 = passes; the wall time in seconds,
// or a negative value when the run did not end at the breakpoint after
// the loop.
double GoOnce(std::uint32_t passes) {
  const double seconds = TimedGo({"Register.Set PC 0x100", "Register.Set R2 0",
                                  "Register.Set R5 " + std::to_string(passes) + "."});
  if (seconds < 0 || Register(kRegWordPc) != kEnd || Register(2) != passes) return -1;
  return seconds;
}

// Opens the windows a user watches while the target runs.
bool OpenWindows(benchmark::State& state, const std::string& dumpAddress, const std::string& listAddress) {
  if (!TypedAll(state, {"Register.view", "Data.dump " + dumpAddress, "Data.List " + listAddress})) return false;
  for (int i = 0; i < 3; ++i) SYS_RunStep();
  if (WIN_Count() < 3) {
    state.SkipWithError("the windows did not open");
    return false;
  }
  return true;
}

void ShowPeer(benchmark::State& state, const char* name, double peer, double ours) {
  if (peer <= 0) return;
  state.counters[std::string(name) + "_Mips"] = peer;
  state.counters[std::string("ratio_to_") + name] = ours / peer;
}

void BM_GoToBreakpoint(benchmark::State& state) {
  if (!StartProgram()) {
    state.SkipWithError("the program did not start");
    return;
  }
  SIMCORE_UseDecodedRuns(state.range(0) != 0);
  const std::uint32_t passes = state.range(1) != 0 ? kTranslatedPasses : kPasses;
  if (!TypedAll(state, {state.range(1) != 0 ? "SYStem.Option SIMXLATE ON" : "SYStem.Option SIMXLATE OFF", "SYStem.Up",
                        "Analyzer.AutoArm OFF", kProgram, "Register.Set R3 0x2000", "Break.Set P:0x110"}) ||
      !OpenWindows(state, "0x2000", "0x100"))
    return;
  const std::uint32_t passesBefore = SYS_UpdateCounter();
  // The time of a Go of one pass (the command, the first and the last
  // loop pass) is taken off, so that what is left is the simulation with
  // the windows drawn and the target polled between the slices.
  double seconds = 0;
  for (auto _ : state) {
    const double brief = GoOnce(1);
    const double full = GoOnce(passes);
    if (brief < 0 || full < 0) {
      state.SkipWithError("the run did not stop at the breakpoint after the loop");
      return;
    }
    state.SetIterationTime(std::max(full - brief, 1e-6));
    seconds += std::max(full - brief, 1e-6);
  }
  const double instructions = 4.0 * (passes - 1);
  const double ours = instructions * static_cast<double>(state.iterations()) / seconds / 1e6;
  state.counters["updates"] = static_cast<double>(SYS_UpdateCounter() - passesBefore);
  ShowPeer(state, "qemu_free", g_peers.loopFree, ours);
  ShowPeer(state, "qemu_gdb", g_peers.loopGdb, ours);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4 * (passes - 1));
  Typed("Break.Delete");
  Typed("SYStem.Option SIMXLATE ON");
  SIMCORE_UseDecodedRuns(true);
}

// The instructions of a Go of the program with `rounds` rounds from its
// start to bench_done, counted one instruction at a time in the core.
std::uint64_t CountInstructions(std::uint32_t rounds, std::uint32_t start, std::uint32_t done) {
  if (!Typed("Data.Set rounds %Long " + std::to_string(rounds) + ".")) return 0;
  NiosSimState& s = SIMCORE_State();
  s.registers[kNiosRegPc] = start;
  SIMUL_CallGoCallbacks();
  std::uint64_t n = 0;
  while (s.registers[kNiosRegPc] != done && n < 100'000'000) {
    SIMCORE_Run(1);
    SIMUL_CallGoCallbacks();
    ++n;
  }
  SIMUL_CallBreakCallbacks();
  return s.registers[kNiosRegPc] == done ? n : 0;
}

std::uint32_t SymbolAddress(const char* name) {
  const SymbolRecord* symbol = SYM_ResolveSymbolPath(name);
  return symbol ? symbol->start : 0;
}

// One Go of the program with the rounds from its start; the wall time, or
// negative when it did not stop at bench_done.
double ProgramOnce(std::uint32_t rounds, std::uint32_t done) {
  const double seconds =
      TimedGo({"Data.Set rounds %Long " + std::to_string(rounds) + ".", "Register.Set PC _start"});
  if (seconds < 0 || Register(kRegWordPc) != done) return -1;
  return seconds;
}

void BM_ProgramToBreakpoint(benchmark::State& state) {
  if (!StartProgram()) {
    state.SkipWithError("the program did not start");
    return;
  }
  if (!TypedAll(state, {state.range(0) != 0 ? "SYStem.Option SIMXLATE ON" : "SYStem.Option SIMXLATE OFF",
                        "SYStem.Up", state.range(1) != 0 ? "Analyzer.AutoArm ON" : "Analyzer.AutoArm OFF",
                        std::string("Data.LOAD.Elf ") + kElf}) ||
      !OpenWindows(state, "result", "main"))
    return;
  const std::uint32_t start = SymbolAddress("_start");
  const std::uint32_t done = SymbolAddress("bench_done");
  // Every round executes the same instructions: the count of a Go of n
  // rounds is that of one round more for each round more.
  const std::uint64_t one = CountInstructions(1, start, done);
  const std::uint64_t two = CountInstructions(2, start, done);
  if (start == 0 || done == 0 || one == 0 || two <= one) {
    state.SkipWithError("the program did not run to bench_done");
    return;
  }
  if (!TypedAll(state, {"Break.Set bench_done"})) return;
  const double instructions = static_cast<double>(two - one) * (kRounds - 1);
  double seconds = 0;
  for (auto _ : state) {
    const double brief = ProgramOnce(1, done);
    const double full = ProgramOnce(kRounds, done);
    if (brief < 0 || full < 0) {
      state.SkipWithError("the run did not stop at bench_done");
      return;
    }
    state.SetIterationTime(std::max(full - brief, 1e-6));
    seconds += std::max(full - brief, 1e-6);
  }
  const double ours = instructions * static_cast<double>(state.iterations()) / seconds / 1e6;
  state.counters["instructions"] = instructions;
  if (g_programGdbRuns > 0)
    g_peers.programGdb = instructions * static_cast<double>(g_programGdbRuns) / g_programGdbSeconds / 1e6;
  if (g_programFreeRuns > 0)
    g_peers.programFree = instructions * static_cast<double>(g_programFreeRuns) / g_programFreeSeconds / 1e6;
  ShowPeer(state, "qemu_free", g_peers.programFree, ours);
  ShowPeer(state, "qemu_gdb", g_peers.programGdb, ours);
  state.SetItemsProcessed(static_cast<std::int64_t>(instructions) * static_cast<std::int64_t>(state.iterations()));
  Typed("Break.Delete");
  Typed("SYStem.Option SIMXLATE ON");
}

// ---- The peers --------------------------------------------------------------------------------

// The loop of BM_GoToBreakpoint at 0x10000000 (r3 = 0x10002000), then a
// semihosting exit: break 1 with r4 = 0.
std::vector<std::uint8_t> LoopImage(std::uint32_t passes) {
  const std::uint32_t words[] = {
      0x01400034u | ((passes >> 16) << 6),         // movhi r5, %hi(passes)
      0x29400014u | ((passes & 0xFFFFu) << 6),     // ori r5, r5, %lo(passes)
      0x00C40034u, 0x18C80014u,                    // movia r3, 0x10002000
      0x0005883Au,                                 // mov r2, zero
      0x10800044u, 0x18800015u, 0x19000017u, 0x117FFC1Eu,  // loop
      0x0009883Au,                                 // end: mov r4, zero
      0x01440034u, 0x29440014u,                    // movia r5, 0x10001000
      0x003DA07Au,                                 // break 1
      0x003FFB06u};                                // br end
  std::vector<std::uint8_t> bytes;
  for (const std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  return bytes;
}
constexpr std::uint32_t kLoopEnd = 0x10000024;

bool PeersAvailable(benchmark::State& state, bool gdb) {
  if (!qemugdb::Available() || (gdb && !qemugdb::GdbAvailable())) {
    state.SkipWithError(gdb ? "qemu-system-nios2 or nios2-elf-gdb is not installed"
                            : "qemu-system-nios2 is not installed");
    return false;
  }
  return true;
}

// Seconds of QEMU running the image free until its semihosting exit.
double QemuFree(const std::string& image) {
  const auto start = std::chrono::steady_clock::now();
  const int status = peers::RunToEnd({"timeout", "300", "qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel",
                                      image, "-display", "none", "-serial", "none", "-monitor", "none",
                                      "-semihosting"});
  if (status < 0 || status == 124) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of nios2-elf-gdb attaching to QEMU held at reset with the file,
// running the commands (a breakpoint and continue) and killing it.
double QemuUnderGdb(const peers::TempDir& dir, const std::string& file, const std::vector<std::string>& commands) {
  const int port = peers::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", file, "-display", "none",
                       "-serial", "none", "-monitor", "none", "-S", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                      dir / "qemu.out", 300);
  if (!peers::WaitForTcp(port)) return -1;
  std::vector<std::string> args = {"timeout", "300", "nios2-elf-gdb", "-nx", "-batch", file,
                                   "-ex", "target remote 127.0.0.1:" + std::to_string(port)};
  for (const std::string& c : commands) args.insert(args.end(), {"-ex", c});
  args.insert(args.end(), {"-ex", "kill"});
  const auto start = std::chrono::steady_clock::now();
  const int status = peers::RunToEnd(args);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status == 0 ? seconds : -1;
}

void BM_QemuLoopFree(benchmark::State& state) {
  if (!PeersAvailable(state, false)) return;
  // QEMU translates the loop: it needs many more passes to take a time
  // well above that of its start.
  constexpr std::uint32_t kFreePasses = 500'000'000;
  peers::TempDir dir;
  const std::string full = qemugdb::WriteElfImage(dir / "full.elf", 0x10000000, LoopImage(kFreePasses));
  const std::string brief = qemugdb::WriteElfImage(dir / "brief.elf", 0x10000000, LoopImage(1));
  double seconds = 0;
  for (auto _ : state) {
    const double b = QemuFree(brief);
    const double f = QemuFree(full);
    if (b < 0 || f < 0) {
      state.SkipWithError("QEMU did not run the loop to its exit");
      return;
    }
    state.SetIterationTime(std::max(f - b, 1e-6));
    seconds += std::max(f - b, 1e-6);
  }
  const double instructions = 4.0 * (kFreePasses - 1);
  g_peers.loopFree = instructions * static_cast<double>(state.iterations()) / seconds / 1e6;
  state.SetItemsProcessed(static_cast<std::int64_t>(instructions) * static_cast<std::int64_t>(state.iterations()));
}

void BM_QemuGdbLoopToBreakpoint(benchmark::State& state) {
  if (!PeersAvailable(state, true)) return;
  peers::TempDir dir;
  const std::string full = qemugdb::WriteElfImage(dir / "full.elf", 0x10000000, LoopImage(kPasses));
  const std::string brief = qemugdb::WriteElfImage(dir / "brief.elf", 0x10000000, LoopImage(1));
  char at[40];
  std::snprintf(at, sizeof at, "break *0x%x", kLoopEnd);
  double seconds = 0;
  for (auto _ : state) {
    const double b = QemuUnderGdb(dir, brief, {at, "continue"});
    const double f = QemuUnderGdb(dir, full, {at, "continue"});
    if (b < 0 || f < 0) {
      state.SkipWithError("nios2-elf-gdb did not run QEMU to the breakpoint");
      return;
    }
    state.SetIterationTime(std::max(f - b, 1e-6));
    seconds += std::max(f - b, 1e-6);
  }
  const double instructions = 4.0 * (kPasses - 1);
  g_peers.loopGdb = instructions * static_cast<double>(state.iterations()) / seconds / 1e6;
  state.SetItemsProcessed(static_cast<std::int64_t>(instructions) * static_cast<std::int64_t>(state.iterations()));
}

void BM_QemuGdbProgramToBreakpoint(benchmark::State& state) {
  if (!PeersAvailable(state, true)) return;
  peers::TempDir dir;
  const auto go = [&](std::uint32_t rounds) {
    return QemuUnderGdb(dir, kElf,
                        {"set var rounds = " + std::to_string(rounds), "break bench_done", "continue"});
  };
  for (auto _ : state) {
    const double b = go(1);
    const double f = go(kRounds);
    if (b < 0 || f < 0) {
      state.SkipWithError("nios2-elf-gdb did not run QEMU to bench_done");
      return;
    }
    state.SetIterationTime(std::max(f - b, 1e-6));
    g_programGdbSeconds += std::max(f - b, 1e-6);
  }
  g_programGdbRuns = static_cast<std::int64_t>(state.iterations());
  state.counters["rounds_per_second"] =
      (kRounds - 1) * static_cast<double>(state.iterations()) / g_programGdbSeconds;
}

// The program's ELF file with `rounds` set and, in place of the call of
// bench_done after the rounds, a semihosting exit (r4 = 0, r5 an argument
// block, break 1), written into the directory; empty when the file or its
// symbols cannot be read.
std::string ExitingProgram(const peers::TempDir& dir, const std::string& name, std::uint32_t rounds) {
  std::ifstream in(kElf, std::ios::binary);
  std::vector<std::uint8_t> f{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (f.size() < 52) return {};
  const auto u16 = [&](std::size_t at) { return at + 2 <= f.size() ? LoadU16LE(&f[at]) : 0u; };
  const auto u32 = [&](std::size_t at) { return at + 4 <= f.size() ? LoadU32LE(&f[at]) : 0u; };
  // The file offset of an address of a loaded segment.
  const auto offsetOf = [&](std::uint32_t address) -> std::size_t {
    for (std::uint32_t i = 0; i < u16(44); ++i) {
      const std::size_t h = u32(28) + static_cast<std::size_t>(i) * u16(42);
      if (u32(h) == 1 && address >= u32(h + 8) && address - u32(h + 8) + 4 <= u32(h + 16))
        return u32(h + 4) + (address - u32(h + 8));
    }
    return 0;
  };
  // The symbols bench_done and rounds.
  std::uint32_t done = 0, roundsAt = 0;
  for (std::uint32_t i = 0; i < u16(48); ++i) {
    const std::size_t sh = u32(32) + static_cast<std::size_t>(i) * u16(46);
    if (u32(sh + 4) != 2) continue;  // SHT_SYMTAB
    const std::size_t strings = u32(u32(32) + static_cast<std::size_t>(u32(sh + 24)) * u16(46) + 16);
    for (std::size_t sym = u32(sh + 16); sym + 16 <= u32(sh + 16) + u32(sh + 20); sym += 16) {
      const std::size_t nameAt = strings + u32(sym);
      if (nameAt >= f.size()) continue;
      const std::string symbol(reinterpret_cast<const char*>(&f[nameAt]));
      if (symbol == "bench_done") done = u32(sym + 4);
      if (symbol == "rounds") roundsAt = u32(sym + 4);
    }
  }
  const std::size_t roundsOffset = roundsAt ? offsetOf(roundsAt) : 0;
  if (done == 0 || roundsOffset == 0) return {};
  StoreU32LE(&f[roundsOffset], rounds);
  // The call of bench_done: call's target field is bits 2-27 of the address.
  const std::uint32_t call = ((done >> 2) & 0x3FFFFFFu) << 6;
  bool patched = false;
  for (std::uint32_t i = 0; i < u16(44) && !patched; ++i) {
    const std::size_t h = u32(28) + static_cast<std::size_t>(i) * u16(42);
    if (u32(h) != 1 || !(u32(h + 24) & 1)) continue;  // a loaded, executable segment
    for (std::size_t at = u32(h + 4); at + 16 <= u32(h + 4) + u32(h + 16); at += 4) {
      if (u32(at) != call) continue;
      const std::uint32_t exit[] = {0x0009883Au, 0x01440034u, 0x29440014u, 0x003DA07Au};  // as LoopImage
      for (std::size_t k = 0; k < 4; ++k) StoreU32LE(&f[at + 4 * k], exit[k]);
      patched = true;
      break;
    }
  }
  if (!patched) return {};
  const std::string path = dir / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  return path;
}

void BM_QemuProgramFree(benchmark::State& state) {
  if (!PeersAvailable(state, false)) return;
  peers::TempDir dir;
  const std::string full = ExitingProgram(dir, "full.elf", kRounds);
  const std::string brief = ExitingProgram(dir, "brief.elf", 1);
  if (full.empty() || brief.empty()) {
    state.SkipWithError("the program's symbols or its call of bench_done were not found");
    return;
  }
  for (auto _ : state) {
    const double b = QemuFree(brief);
    const double f = QemuFree(full);
    if (b < 0 || f < 0) {
      state.SkipWithError("QEMU did not run the program to its exit");
      return;
    }
    state.SetIterationTime(std::max(f - b, 1e-6));
    g_programFreeSeconds += std::max(f - b, 1e-6);
  }
  g_programFreeRuns = static_cast<std::int64_t>(state.iterations());
  state.counters["rounds_per_second"] =
      (kRounds - 1) * static_cast<double>(state.iterations()) / g_programFreeSeconds;
}

BENCHMARK(BM_QemuLoopFree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QemuGdbLoopToBreakpoint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QemuProgramFree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QemuGdbProgramToBreakpoint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GoToBreakpoint)
    ->ArgNames({"decoded", "translated"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ProgramToBreakpoint)
    ->ArgNames({"translated", "autoarm"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
