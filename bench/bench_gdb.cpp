// Speed of the GDB back-end against QEMU's NIOS II stub: requests per second
// (one "m" packet each), MB/s of a 1 MiB memory read in the message layer's
// 4096-byte requests, the register flush that precedes every go or step
// after a stop, and the time of a connect.  QEMU is started once, held at
// reset, on a loopback port; every benchmark skips when it is not installed.
//
// Beside these figures, nios2-elf-gdb's "dump binary memory" of the same
// 1 MiB on the same QEMU is the reference for MB/s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/state.h"
#include "drivers/drvgdb.h"
#include "emu/emudev.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "tests/support/peers.h"

namespace {

constexpr std::uint32_t kRam = 0x10000000;
constexpr std::uint32_t kMiB = 1u << 20;
constexpr std::uint32_t kBlock = 4096;  // the largest request of the message layer

// One QEMU for the whole run, connected through the message layer as
// "KEZ=GDB" and SYStem.Up do.
class Qemu {
 public:
  static Qemu& Get() {
    static Qemu q;
    return q;
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  const std::string& connection() const { return connection_; }

  // Connects (or connects again) with message 1, sub-command 4.
  bool Connect() {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(1);
    m->SetSub(4);
    std::memcpy(m->Payload(), connection_.c_str(), connection_.size() + 1);
    return EMU_ExecuteMessage(m, EMU_LengthWord(144 + static_cast<std::uint32_t>(connection_.size()) + 1, 200), 16) ==
           1;
  }

 private:
  Qemu() {
    if (!peers::OnPath("qemu-system-nios2")) {
      why_ = "qemu-system-nios2 is not installed";
      return;
    }
    // "br ." at the start of RAM.
    const std::string image = dir_ / "loop.bin";
    {
      std::ofstream out(image, std::ios::binary);
      const char loop[4] = {0x06, static_cast<char>(0xFF), 0x3F, 0x00};
      out.write(loop, 4);
    }
    const int port = peers::FreePort();
    qemu_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", image, "-S", "-display",
                                 "none", "-serial", "none", "-monitor", "none", "-gdb",
                                 "tcp:127.0.0.1:" + std::to_string(port)},
        dir_ / "qemu.out", 3600);
    if (!peers::WaitForTcp(port)) {
      why_ = "QEMU does not listen";
      return;
    }
    connection_ = "tcp:127.0.0.1:" + std::to_string(port);
    KVN_ResetAll();
    GDBRSP_RegisterBackEnd();
    EMU_SelectMessageEntry(kEmuModeGdb);
    EMU_System().systemState = kSysUp;
    ok_ = Connect();
    if (!ok_) why_ = "the GDB back-end does not connect";
  }

  peers::TempDir dir_;
  std::unique_ptr<peers::Process> qemu_;
  std::string connection_;
  std::string why_;
  bool ok_ = false;
};

bool Ready(benchmark::State& state) {
  Qemu& q = Qemu::Get();
  if (!q.ok()) state.SkipWithError(q.why().c_str());
  return q.ok();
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

// The register block written back once after a stop, before the next go
// or step (registers 0 to 64, one write request each).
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

// A connect to a server that listens: closing the socket leaves QEMU's stub
// waiting for the next debugger.
void BM_GdbConnect(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    GDBRSP_Close();
    if (!Qemu::Get().Connect()) {
      state.SkipWithError("connect failed");
      break;
    }
  }
}
BENCHMARK(BM_GdbConnect)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
