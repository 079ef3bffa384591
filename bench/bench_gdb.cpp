// Speed of the GDB back-end against QEMU's NIOS II stub: requests per second
// (one "m" packet each), MB/s of a 1 MiB memory read in the message layer's
// 4096-byte requests and of a 1 MiB write in requests of its payload limit
// (what QEMU's packet size makes it), the register flush that precedes the first go or step
// after a stop, and the time of a connect beside nios2-elf-gdb's "target
// remote".  QEMU is started once, held at
// reset, on a loopback port; every benchmark skips when it is not installed.
//
// Then the user's transfers after SYStem.Up, each on a QEMU of its own:
// Data.SAVE.Binary of 1 and 16 MiB, Data.LOAD.Binary of 1, 4 and 16 MiB and
// Data.LOAD.Elf of 1 and 4 MiB images, each iteration beside nios2-elf-gdb's "dump binary
// memory", "restore" and "load" of the same (left out without
// nios2-elf-gdb), and reads of 16 MiB by Data.Find and Data.Test.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/host/platform.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "drivers/cfg.h"
#include "drivers/drv.h"
#include "drivers/drvfile.h"
#include "drivers/drvgdb.h"
#include "drivers/drvhost.h"
#include "emu/emudev.h"
#include "flash/flash.h"
#include "tools/toolsdevice.h"
#include "trace/tracedevice.h"
#include "views/viewsdevice.h"
#include "emu/emukez.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "symbols/load.h"
#include "symbols/symtarget.h"
#include "tools/hostreg.h"
#include "views/loadrows.h"
#include "window/win.h"
#include "window/windef.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

constexpr std::uint32_t kRam = 0x10000000;
constexpr std::uint32_t kMiB = 1u << 20;
constexpr std::uint32_t kBlock = 4096;        // the largest request of the message layer
constexpr std::uint32_t kLoop = 0x003FFF06;  // "br ." at the start of RAM

// One QEMU for the whole run, connected through the message layer as
// "KEZ=GDB" and SYStem.Up do.
class Session {
 public:
  static Session& Get() {
    static Session s;
    return s;
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

  // Connects again (message 1, sub-command 4).
  bool Connect() const {
    const std::string text = "tcp:127.0.0.1:" + std::to_string(target_->port());
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(1);
    m->SetSub(4);
    std::memcpy(m->Payload(), text.c_str(), text.size() + 1);
    return EMU_ExecuteMessage(m, EMU_LengthWord(144 + static_cast<std::uint32_t>(text.size()) + 1, 200), 16) == 1;
  }

 private:
  Session() {
    if (!qemugdb::Available()) {
      why_ = "qemu-system-nios2 is not installed";
      return;
    }
    KVN_ResetAll();
    target_ = std::make_unique<qemugdb::Target>();
    why_ = target_->Start(qemugdb::WriteImage(dir_ / "loop.bin", {kLoop}), dir_.path());
    ok_ = why_.empty();
  }

  peers::TempDir dir_;
  std::unique_ptr<qemugdb::Target> target_;
  std::string why_;
  bool ok_ = false;
};

bool Ready(benchmark::State& state) {
  Session& s = Session::Get();
  if (!s.ok()) state.SkipWithError(s.why().c_str());
  return s.ok();
}

// A memory read request as the message layer sends it; false on failure.
bool Read(std::uint32_t address, std::uint32_t length) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(10);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam2, length);
  return EMU_ExecuteMessage(m, EMU_LengthWord(16, 144 + length), 16) == 1;
}

// Round trips: a 4-byte read is one "m" packet and its reply.
void BM_GdbPackets(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    if (!Read(kRam, 4)) {
      state.SkipWithError("read failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetLabel("items/s = packets/s");
}
BENCHMARK(BM_GdbPackets)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 1 MiB of RAM in 4096-byte requests, as Data.dump or a save reads it.
void BM_GdbRead1MiB(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    for (std::uint32_t at = 0; at < kMiB; at += kBlock) {
      if (!Read(kRam + at, kBlock)) {
        state.SkipWithError("read failed");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMiB);
}
BENCHMARK(BM_GdbRead1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A memory write request as the message layer sends it; false on failure.
bool Write(std::uint32_t address, const std::uint8_t* data, std::uint32_t length) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(11);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam2, length);
  std::memcpy(m->Payload(), data, length);
  return EMU_ExecuteMessage(m, EMU_LengthWord(144 + length, 16), 16) == 1;
}

// 1 MiB written in requests of the message payload limit, as a load writes.
void BM_GdbWrite1MiB(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::vector<std::uint8_t> data = qemugdb::Pattern(kMiB);
  const std::uint32_t block = std::min<std::uint32_t>(EMU_PayloadLimit(), kBlock);
  for (auto _ : state) {
    for (std::uint32_t at = 0; at < kMiB; at += block) {
      if (!Write(kRam + 0x100000 + at, data.data() + at, std::min(block, kMiB - at))) {
        state.SkipWithError("write failed");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMiB);
  state.SetLabel("requests of " + std::to_string(block) + " bytes");
}
BENCHMARK(BM_GdbWrite1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The register block written back once after a stop, before the next go
// or step.
void BM_GdbRegisterFlush(benchmark::State& state) {
  if (!Ready(state)) return;
  EMU_ReadRegisters();
  for (auto _ : state) {
    EMU_SetRegisterBlockWritten(false);
    if (EMU_FlushPendingRegisters() != 1) {
      state.SkipWithError("flush failed");
      break;
    }
  }
}
BENCHMARK(BM_GdbRegisterFlush)->Unit(benchmark::kMicrosecond)->UseRealTime();

// nios2-elf-gdb's "target remote" to a QEMU of its own: a gdb run that
// connects and detaches, less a gdb run that does nothing.
class GdbConnectPeer {
 public:
  GdbConnectPeer() {
    if (!qemugdb::Available() || !qemugdb::GdbAvailable()) return;
    port_ = peers::FreePort();
    qemu_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel",
                                 qemugdb::WriteImage(dir_ / "loop.bin", {kLoop}), "-S", "-display", "none",
                                 "-serial", "none", "-monitor", "none", "-gdb",
                                 "tcp:127.0.0.1:" + std::to_string(port_)},
        dir_ / "qemu.out", 600);
    // QEMU's stub takes its next debugger only once the probe of the wait
    // has gone: a first gdb run that connects shows that it is ready.
    ok_ = peers::WaitForTcp(port_);
    for (int i = 0; ok_ && i < 50 && qemugdb::RunGdb(port_, {}) != 0; ++i) {
    }
  }
  bool ok() const { return ok_; }
  // The seconds of one connect, nothing when gdb failed.  One difference
  // of two whole runs may be below zero on a busy machine (gdb's connect
  // takes a millisecond or two): the mean of several is the figure.
  std::optional<double> Run() const {
    const auto t0 = std::chrono::steady_clock::now();
    const int a = peers::RunToEnd({"timeout", "600", "nios2-elf-gdb", "-nx", "-batch"});
    const auto t1 = std::chrono::steady_clock::now();
    const int b = qemugdb::RunGdb(port_, {});
    const auto t2 = std::chrono::steady_clock::now();
    if (a != 0 || b != 0) {
      std::fprintf(stderr, "gdb alone %d, with target remote %d\n", a, b);
      return std::nullopt;
    }
    return std::chrono::duration<double>((t2 - t1) - (t1 - t0)).count();
  }

 private:
  peers::TempDir dir_;
  std::unique_ptr<peers::Process> qemu_;
  int port_ = 0;
  bool ok_ = false;
};

// A connect to a server that listens: closing the socket leaves QEMU's stub
// waiting for the next debugger (goal: within gdb's time and the two line
// waits, "waits_ms", and 50 ms; "rest_ms" is the connect without the waits).  Each iteration then
// lets nios2-elf-gdb connect to a QEMU of its own: "gdb_ms" is its time and
// "vs_gdb" its time over ours (left out without nios2-elf-gdb).
void BM_GdbConnect(benchmark::State& state) {
  if (!Ready(state)) return;
  const GdbConnectPeer gdb;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    GDBRSP_Close();
    const auto t0 = std::chrono::steady_clock::now();
    if (!Session::Get().Connect()) {
      state.SkipWithError("connect failed");
      break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    ours += seconds;
    if (gdb.ok()) {
      const std::optional<double> t = gdb.Run();
      if (!t) {
        state.SkipWithError("nios2-elf-gdb failed");
        break;
      }
      theirs += *t;
    }
  }
  // The two line waits of a connect on loopback (the probe's answer and the
  // quiet line, 20 ms each), shown apart from the rest.
  constexpr double kWaitsMs = 2 * 20;
  if (state.iterations() > 0) {
    state.counters["waits_ms"] = kWaitsMs;
    state.counters["rest_ms"] = ours * 1000 / static_cast<double>(state.iterations()) - kWaitsMs;
  }
  if (gdb.ok() && ours > 0 && state.iterations() > 0) {
    state.counters["gdb_ms"] = theirs * 1000 / static_cast<double>(state.iterations());
    state.counters["vs_gdb"] = theirs / ours;
  }
}
BENCHMARK(BM_GdbConnect)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The devices started as the program starts them on "KEZ=GDB" and
// SYStem.Up, on a QEMU of their own.
class ProgramOnQemu {
 public:
  bool Start(benchmark::State& state) {
    if (!qemugdb::Available()) {
      state.SkipWithError("qemu-system-nios2 is not installed");
      return false;
    }
    const int port = peers::FreePort();
    qemu_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel",
                                 qemugdb::WriteImage(dir_ / "loop.bin", {kLoop}), "-S", "-display", "none", "-serial",
                                 "none", "-monitor", "none", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
        dir_ / "qemu.out", 600);
    if (!peers::WaitForTcp(port)) {
      state.SkipWithError("QEMU does not listen");
      return false;
    }
    KVN_ResetAll();
    EMU_RegisterDevice();
    TRACE_RegisterDevice();
    VIEWS_RegisterDevice();
    TOOLS_RegisterDevice();
    FLASH_RegisterDevice();
    OS_RegisterDisplay();
    DRV_RegisterDrivers();
    COM_RegisterHost();
    SYM_RegisterTargetHooks();
    DRV_SetSlot(kSlotHost, &DRV_HostDriver, "HOST");
    DRV_SetSlot(kSlotFile, &DRV_FileSystemDriver, "FILE");
    DRV_SetSlot(kSlotScreen, &DRV_NullDriver, "SCREEN");
    DRV_SetSlot(kSlotSound, &DRV_NullDriver, "SOUND");
    CFG_SetDirectory(CfgDir::Temp, dir_.path() + "/");
    EMU_ParseKezMode(("GDB tcp:127.0.0.1:" + std::to_string(port)).c_str());
    GDBRSP_RegisterBackEnd();
    FILE_Init();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    DEV_InitAll();
    DEV_SetCurrent(DEV_Debugger());
    LOAD_RegisterCommands();
    if (!CBF_Execute("SYStem.Up")) {
      state.SkipWithError(("SYStem.Up failed: " + std::string(WIN_MessageHelpKey())).c_str());
      return false;
    }
    return true;
  }
  ~ProgramOnQemu() {
    if (qemu_) CBF_Execute("SYStem.Down");
  }
  const peers::TempDir& dir() const { return dir_; }

 private:
  peers::TempDir dir_;
  std::unique_ptr<peers::Process> qemu_;
};

// ---- Whole transfers beside nios2-elf-gdb --------------------------------------------
// Data.SAVE.Binary, Data.LOAD.Binary and Data.LOAD.Elf after SYStem.Up; each
// iteration then lets nios2-elf-gdb do the same on a QEMU of its own ("dump
// binary memory", "restore" and "load"), so that both see the same load of
// the machine.  The time is ours; "gdb_ms" is gdb's and "vs_gdb" gdb's time
// over ours (goal: 1.0 or more).  Without nios2-elf-gdb only ours is taken.

// The files of a transfer: a pattern as a raw image and as an ELF
// executable of the same bytes at the start of RAM.
struct TransferFiles {
  explicit TransferFiles(std::uint32_t size) : bytes(qemugdb::Pattern(size)) {
    std::ofstream(dir / "image.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    qemugdb::WriteElfImage(dir / "image.elf", kRam, bytes);
  }
  peers::TempDir dir;
  std::vector<std::uint8_t> bytes;
  std::string bin() const { return dir / "image.bin"; }
  std::string elf() const { return dir / "image.elf"; }
  std::string out() const { return dir / "out.bin"; }
  std::string gdbOut() const { return dir / "gdb.bin"; }
};

enum class Transfer { Save, LoadBinary, LoadElf };

std::string CommandLine(Transfer kind, const TransferFiles& files, std::uint32_t size) {
  char line[512];
  switch (kind) {
    case Transfer::Save:
      std::snprintf(line, sizeof line, "Data.SAVE.Binary %s 0x%x--0x%x", files.out().c_str(), kRam, kRam + size - 1);
      break;
    case Transfer::LoadBinary:
      std::snprintf(line, sizeof line, "Data.LOAD.Binary %s 0x%x", files.bin().c_str(), kRam);
      break;
    case Transfer::LoadElf:
      std::snprintf(line, sizeof line, "Data.LOAD.Elf %s", files.elf().c_str());
      break;
  }
  return line;
}

using Clock = std::chrono::steady_clock;

// nios2-elf-gdb doing the transfer on a QEMU of its own; a run's time is that
// of a gdb run with the command less that of the same run without it.
class GdbTransfer {
 public:
  GdbTransfer(Transfer kind, const TransferFiles& files, std::uint32_t size) {
    if (!qemugdb::Available() || !qemugdb::GdbAvailable()) return;
    port_ = peers::FreePort();
    qemu_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel",
                                 qemugdb::WriteImage(dir_ / "loop.bin", {kLoop}), "-S", "-display", "none",
                                 "-serial", "none", "-monitor", "none", "-gdb",
                                 "tcp:127.0.0.1:" + std::to_string(port_)},
        dir_ / "qemu.out", 1200);
    if (!peers::WaitForTcp(port_)) return;
    char command[512];
    switch (kind) {
      case Transfer::Save:
        std::snprintf(command, sizeof command, "dump binary memory %s 0x%x 0x%x", files.gdbOut().c_str(), kRam,
                      kRam + size);
        break;
      case Transfer::LoadBinary:
        std::snprintf(command, sizeof command, "restore %s binary 0x%x", files.bin().c_str(), kRam);
        break;
      case Transfer::LoadElf:
        std::snprintf(command, sizeof command, "load");
        file_ = files.elf();
        break;
    }
    command_ = command;
    ok_ = true;
  }
  bool ok() const { return ok_; }
  // The seconds of one transfer, nothing when gdb failed.
  std::optional<double> Run() const {
    const auto t0 = Clock::now();
    const int a = qemugdb::RunGdb(port_, {}, file_);
    const auto t1 = Clock::now();
    const int b = qemugdb::RunGdb(port_, {command_}, file_);
    const auto t2 = Clock::now();
    if (a != 0 || b != 0) {
      std::fprintf(stderr, "gdb alone %d, with target remote %d\n", a, b);
      return std::nullopt;
    }
    return std::chrono::duration<double>((t2 - t1) - (t1 - t0)).count();
  }

 private:
  peers::TempDir dir_;
  std::unique_ptr<peers::Process> qemu_;
  int port_ = 0;
  std::string command_, file_;
  bool ok_ = false;
};

void BM_GdbTransfer(benchmark::State& state, Transfer kind) {
  const auto size = static_cast<std::uint32_t>(state.range(0)) * kMiB;
  TransferFiles files(size);
  ProgramOnQemu program;
  if (!program.Start(state)) return;
  const std::string command = CommandLine(kind, files, size);
  if (kind == Transfer::Save && !CBF_Execute(CommandLine(Transfer::LoadBinary, files, size).c_str())) {
    state.SkipWithError("the pattern was not loaded");
    return;
  }
  const GdbTransfer gdb(kind, files, size);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!CBF_Execute(command.c_str())) {
      state.SkipWithError(("the transfer failed: " + std::string(WIN_MessageHelpKey())).c_str());
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(seconds);
    ours += seconds;
    if (gdb.ok()) {
      const std::optional<double> t = gdb.Run();
      if (!t) {
        state.SkipWithError("nios2-elf-gdb failed");
        break;
      }
      theirs += *t;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
  if (gdb.ok() && ours > 0 && state.iterations() > 0) {
    state.counters["gdb_ms"] = theirs * 1000 / static_cast<double>(state.iterations());
    state.counters["vs_gdb"] = theirs / ours;
  }
}

// Sizes in MiB.
BENCHMARK_CAPTURE(BM_GdbTransfer, SaveBinary, Transfer::Save)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_GdbTransfer, SaveBinary, Transfer::Save)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_GdbTransfer, LoadBinary, Transfer::LoadBinary)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_GdbTransfer, LoadBinary, Transfer::LoadBinary)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_GdbTransfer, LoadBinary, Transfer::LoadBinary)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_GdbTransfer, LoadElf, Transfer::LoadElf)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_GdbTransfer, LoadElf, Transfer::LoadElf)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

// 16 MiB: a plain read through the memory access layer, and Data.Find and
// Data.Test /Prime (verifying) over the same memory.  Goal: the commands
// stay within 20 % of the plain read.
constexpr std::uint32_t k16MiB = 16u << 20;
void BM_Gdb16MiB(benchmark::State& state, const char* command) {
  ProgramOnQemu program;
  if (!program.Start(state)) return;
  char line[160];
  std::snprintf(line, sizeof line, "Data.Test D:0x%x--0x%x /Prime /WriteOnly", kRam, kRam + k16MiB - 1);
  if (!CBF_Execute(line)) {
    state.SkipWithError("the pattern was not written");
    return;
  }
  std::vector<std::uint8_t> buffer(k16MiB);
  for (auto _ : state) {
    if (command) {
      std::snprintf(line, sizeof line, command, kRam, kRam + k16MiB - 1);
      if (!CBF_Execute(line)) state.SkipWithError(WIN_MessageHelpKey().data());
    } else {
      const AddressValue at{kRam, 0};
      if (EMU_ReadMemoryInBlocks(&at, buffer.data(), k16MiB, 0) != 1) state.SkipWithError("read failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * k16MiB);
}
BENCHMARK_CAPTURE(BM_Gdb16MiB, PlainRead, nullptr)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(BM_Gdb16MiB, Find, "Data.Find D:0x%x--0x%x 0xA5 0x5A 0xC3")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Gdb16MiB, TestPrimeVerify, "Data.Test D:0x%x--0x%x /Prime /ReadOnly")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
