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
//                          ran decoded straight-line runs; recording:1 with
//                          the analyzer armed by each Go, so that every
//                          bus cycle is recorded; translated:1 with the
//                          translator to host code allowed, 0 with
//                          SYStem.Option SIMXLATE OFF; translated runs,
//                          recorded or not, go ten times as many passes)
//   BM_ProgramToBreakpoint bench/simprog/embedded.elf (gcc -O2: a linked
//                          list searched and sorted, a matrix multiply, a
//                          state machine over a byte string, CRCs; built by
//                          bench/simprog/build.sh) to a breakpoint at
//                          bench_done, after `rounds` rounds (recording:1
//                          and translated as above)
//
// Beside them, in the same run, the same work in QEMU (each skipped when
// its program is absent): the loop and the program running free in the
// NIOS II system emulator to a semihosting exit (qemu_free), as Linux
// programs in the user-mode emulator qemu-nios2 to their exit (qemu_user:
// bench/simprog/loop_linux.elf, and embedded_linux.elf, the program's code
// with a start code of its own), and in the system emulator under nios2-elf-gdb
// with the breakpoint (qemu_gdb), each less a run of one pass or one
// round.  The passes and rounds of a free run are written into a copy of
// the program.
// The peers run first; kvnview's benchmarks show their figures as counters
// (M instructions per second) with kvnview's ratio to them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/host/platform.h"
#include "core/host/bytes.h"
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
constexpr const char* kLinuxElf = KVN_SOURCE_DIR "/bench/simprog/embedded_linux.elf";
constexpr const char* kLinuxLoop = KVN_SOURCE_DIR "/bench/simprog/loop_linux.elf";
constexpr std::uint32_t kRounds = 4000;
// QEMU running free needs many more rounds for a time well above that of its start.
constexpr std::uint32_t kFreeRounds = 20000;

// The peers' figures of this run in M instructions per second (0: not run).
struct PeerFigures {
  double loopFree = 0;
  double loopUser = 0;
  double loopGdb = 0;
};
PeerFigures g_peers;
// The instructions of the program are counted by kvnview's benchmark, which
// runs after the peers': a peer's rounds per second are kept until its
// figure can be made.
struct ProgramPeer {
  double roundsPerSecond = 0;
  double Mips(double instructionsPerRound) const { return roundsPerSecond * instructionsPerRound / 1e6; }
};
ProgramPeer g_programFree, g_programUser, g_programGdb;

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

// The analyzer's state before the Gos: off, so that each Go arms it and the
// simulator records every bus cycle of the run (as after a user's first
// stop), or disabled, so that no Go records.
std::string TraceOnGo(bool recording) { return recording ? "Analyzer.OFF" : "Analyzer.DISable"; }
// The simulator's translator to host code allowed, or the interpreter alone.
std::string Translator(bool on) { return on ? "SYStem.Option SIMXLATE ON" : "SYStem.Option SIMXLATE OFF"; }

void BM_GoToBreakpoint(benchmark::State& state) {
  if (!StartProgram()) {
    state.SkipWithError("the program did not start");
    return;
  }
  SIMCORE_UseDecodedRuns(state.range(0) != 0);
  const bool translated = state.range(2) != 0;
  const std::uint32_t passes = translated ? kTranslatedPasses : kPasses;
  if (!TypedAll(state, {Translator(translated), "SYStem.Up", kProgram, "Register.Set R3 0x2000", "Break.Set P:0x110",
                        TraceOnGo(state.range(1) != 0)}) ||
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
  ShowPeer(state, "qemu_user", g_peers.loopUser, ours);
  ShowPeer(state, "qemu_gdb", g_peers.loopGdb, ours);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4 * (passes - 1));
  Typed("Break.Delete");
  Typed(Translator(true));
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
  if (!TypedAll(state, {Translator(state.range(1) != 0), "SYStem.Up", std::string("Data.LOAD.Elf ") + kElf,
                        TraceOnGo(state.range(0) != 0)}) ||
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
  const double perRound = static_cast<double>(two - one);
  const double instructions = perRound * (kRounds - 1);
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
  ShowPeer(state, "qemu_free", g_programFree.Mips(perRound), ours);
  ShowPeer(state, "qemu_user", g_programUser.Mips(perRound), ours);
  ShowPeer(state, "qemu_gdb", g_programGdb.Mips(perRound), ours);
  state.SetItemsProcessed(static_cast<std::int64_t>(instructions) * static_cast<std::int64_t>(state.iterations()));
  Typed("Break.Delete");
  Typed(Translator(true));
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

// A copy of a little-endian ELF file at `to` with the word of the symbol
// `name` set to value (the program's rounds for a peer that cannot be told
// them); empty when the symbol or its bytes are not in the file.
std::string WithWord(const std::string& from, const std::string& to, const char* name, std::uint32_t value) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return {};
  std::vector<std::uint8_t> f;
  for (int ch; (ch = std::fgetc(in)) != EOF;) f.push_back(static_cast<std::uint8_t>(ch));
  std::fclose(in);
  const auto word = [&](std::size_t at) -> std::uint32_t { return at + 4 <= f.size() ? LoadU32LE(&f[at]) : 0; };
  const auto half = [&](std::size_t at) -> std::uint32_t { return at + 2 <= f.size() ? LoadU16LE(&f[at]) : 0; };
  if (f.size() < 52) return {};
  const std::uint32_t sections = word(32), sectionSize = half(46), sectionCount = half(48);
  std::uint32_t address = 0;
  for (std::uint32_t k = 0; k < sectionCount && !address; ++k) {
    const std::size_t sh = sections + k * sectionSize;
    if (word(sh + 4) != 2) continue;  // SHT_SYMTAB
    const std::size_t names = word(sections + word(sh + 24) * sectionSize + 16);
    for (std::uint32_t at = word(sh + 16); at + 16 <= word(sh + 16) + word(sh + 20); at += 16) {
      const std::size_t n = names + word(at);
      const std::size_t length = std::strlen(name);
      if (n + length < f.size() && std::memcmp(&f[n], name, length) == 0 && f[n + length] == 0) address = word(at + 4);
    }
  }
  const std::uint32_t programs = word(28), programSize = half(42), programCount = half(44);
  for (std::uint32_t k = 0; k < programCount && address; ++k) {
    const std::size_t ph = programs + k * programSize;
    const std::uint32_t at = word(ph + 4), start = word(ph + 8), size = word(ph + 16);
    if (word(ph) != 1 || address < start || address + 4 > start + size || at + (address - start) + 4 > f.size())
      continue;
    StoreU32LE(&f[at + (address - start)], value);
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) return {};
    const bool written = std::fwrite(f.data(), 1, f.size(), out) == f.size();
    return std::fclose(out) == 0 && written ? to : std::string();
  }
  return {};
}
constexpr std::uint32_t kLoopEnd = 0x10000024;

bool UserModeAvailable(benchmark::State& state) {
  if (!peers::OnPath("qemu-nios2")) {
    state.SkipWithError("qemu-nios2 is not installed");
    return false;
  }
  return true;
}

bool PeersAvailable(benchmark::State& state, bool gdb) {
  if (!qemugdb::Available() || (gdb && !qemugdb::GdbAvailable())) {
    state.SkipWithError(gdb ? "qemu-system-nios2 or nios2-elf-gdb is not installed"
                            : "qemu-system-nios2 is not installed");
    return false;
  }
  return true;
}

// Seconds of a whole run of the command; negative unless it exits with 0.
double TimedRun(const std::vector<std::string>& command) {
  std::vector<std::string> args = {"timeout", "300"};
  args.insert(args.end(), command.begin(), command.end());
  const auto start = std::chrono::steady_clock::now();
  const int status = peers::RunToEnd(args);
  if (status != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of QEMU running the image free until its semihosting exit.
double QemuFree(const std::string& image) {
  return TimedRun({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", image, "-display", "none", "-serial",
                   "none", "-monitor", "none", "-semihosting"});
}

// Seconds of the Linux program in QEMU's user-mode emulator until its exit
// (which loads only a file that may be executed).
double QemuUser(const std::string& program) {
  std::error_code ignored;
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add, ignored);
  return TimedRun({"qemu-nios2", program});
}

// The seconds of full less those of brief, over the iterations; false
// (with the benchmark skipped) when a run failed.
bool PairedRuns(benchmark::State& state, const char* failure, const std::function<double()>& brief,
                const std::function<double()>& full, double* seconds) {
  *seconds = 0;
  for (auto _ : state) {
    const double b = brief();
    const double f = full();
    if (b < 0 || f < 0) {
      state.SkipWithError(failure);
      return false;
    }
    state.SetIterationTime(std::max(f - b, 1e-6));
    *seconds += std::max(f - b, 1e-6);
  }
  return true;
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
  if (!PairedRuns(state, "QEMU did not run the loop to its exit", [&] { return QemuFree(brief); },
                  [&] { return QemuFree(full); }, &seconds))
    return;
  const double instructions = 4.0 * (kFreePasses - 1);
  g_peers.loopFree = instructions * static_cast<double>(state.iterations()) / seconds / 1e6;
  state.SetItemsProcessed(static_cast<std::int64_t>(instructions) * static_cast<std::int64_t>(state.iterations()));
}

void BM_QemuUserLoop(benchmark::State& state) {
  if (!UserModeAvailable(state)) return;
  constexpr std::uint32_t kUserPasses = 1'000'000'000;
  peers::TempDir dir;
  const std::string full = WithWord(kLinuxLoop, dir / "full.elf", "passes", kUserPasses);
  const std::string brief = WithWord(kLinuxLoop, dir / "brief.elf", "passes", 1);
  if (full.empty() || brief.empty()) {
    state.SkipWithError("no word `passes` in the loop program");
    return;
  }
  double seconds = 0;
  if (!PairedRuns(state, "qemu-nios2 did not run the loop to its exit", [&] { return QemuUser(brief); },
                  [&] { return QemuUser(full); }, &seconds))
    return;
  const double instructions = 4.0 * (kUserPasses - 1);
  g_peers.loopUser = instructions * static_cast<double>(state.iterations()) / seconds / 1e6;
  state.SetItemsProcessed(static_cast<std::int64_t>(instructions) * static_cast<std::int64_t>(state.iterations()));
}

// The program with kFreeRounds and with one round, run by `run` to its exit.
void ProgramRunningFree(benchmark::State& state, const char* elf, double (*run)(const std::string&),
                        ProgramPeer* peer) {
  peers::TempDir dir;
  const std::string full = WithWord(elf, dir / "full.elf", "rounds", kFreeRounds);
  const std::string brief = WithWord(elf, dir / "brief.elf", "rounds", 1);
  if (full.empty() || brief.empty()) {
    state.SkipWithError("no word `rounds` in the program");
    return;
  }
  double seconds = 0;
  if (!PairedRuns(state, "QEMU did not run the program to its exit", [&] { return run(brief); },
                  [&] { return run(full); }, &seconds))
    return;
  peer->roundsPerSecond = (kFreeRounds - 1) * static_cast<double>(state.iterations()) / seconds;
  state.counters["rounds_per_second"] = peer->roundsPerSecond;
}

void BM_QemuProgramFree(benchmark::State& state) {
  if (PeersAvailable(state, false)) ProgramRunningFree(state, kElf, &QemuFree, &g_programFree);
}

void BM_QemuUserProgram(benchmark::State& state) {
  if (UserModeAvailable(state)) ProgramRunningFree(state, kLinuxElf, &QemuUser, &g_programUser);
}

void BM_QemuGdbLoopToBreakpoint(benchmark::State& state) {
  if (!PeersAvailable(state, true)) return;
  peers::TempDir dir;
  const std::string full = qemugdb::WriteElfImage(dir / "full.elf", 0x10000000, LoopImage(kPasses));
  const std::string brief = qemugdb::WriteElfImage(dir / "brief.elf", 0x10000000, LoopImage(1));
  char at[40];
  std::snprintf(at, sizeof at, "break *0x%x", kLoopEnd);
  double seconds = 0;
  if (!PairedRuns(state, "nios2-elf-gdb did not run QEMU to the breakpoint",
                  [&] { return QemuUnderGdb(dir, brief, {at, "continue"}); },
                  [&] { return QemuUnderGdb(dir, full, {at, "continue"}); }, &seconds))
    return;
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
  double seconds = 0;
  if (!PairedRuns(state, "nios2-elf-gdb did not run QEMU to bench_done", [&] { return go(1); },
                  [&] { return go(kRounds); }, &seconds))
    return;
  g_programGdb.roundsPerSecond = (kRounds - 1) * static_cast<double>(state.iterations()) / seconds;
  state.counters["rounds_per_second"] = g_programGdb.roundsPerSecond;
}

BENCHMARK(BM_QemuLoopFree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QemuUserLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QemuProgramFree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QemuUserProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QemuGdbLoopToBreakpoint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QemuGdbProgramToBreakpoint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GoToBreakpoint)
    ->ArgNames({"decoded", "recording", "translated"})
    ->Args({1, 0, 1})
    ->Args({1, 0, 0})
    ->Args({0, 0, 0})
    ->Args({1, 1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ProgramToBreakpoint)
    ->ArgNames({"recording", "translated"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
