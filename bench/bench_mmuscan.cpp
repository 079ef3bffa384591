// MMU.SCAN of a "LINUX" page table of 1024 mapped pages in the RAM of
// QEMU's 10m50-ghrd board (a NIOS II with MMU) through the GDB back-end,
// beside nios2-elf-gdb reading the same second-level table with
// "x/1024wx" (its start, attach and detach included).  Each scan starts
// with an empty translation table and an empty memory cache.  Skips when
// QEMU is not installed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/qemu_gdb_peer.h"
#include "bench/sim_session.h"
#include "cpu/mmu.h"
#include "emu/emusystem.h"
#include "emu/litecache.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

constexpr std::uint32_t kPages = 1024;

class Session {
 public:
  static Session& Get() {
    static Session s;
    return s;
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  int port() const { return target_->port(); }

 private:
  Session() {
    if (!qemugdb::Available()) {
      why_ = "qemu-system-nios2 is not installed";
      return;
    }
    BENCH_StartSimulatorDebugger(dir_.path());
    target_ = std::make_unique<qemugdb::Target>();
    const std::string image = KVN_SOURCE_DIR "/tests/views_live/fixtures/mmutable.bin";
    why_ = target_->StartMachine({"-M", "10m50-ghrd", "-device", "loader,file=" + image + ",addr=0x08000000,force-raw=on",
                                  "-device", "loader,addr=0xc8000000,cpu-num=0"},
                                 dir_.path());
    if (!why_.empty()) return;
    EMU_LockSystemModes();
    CBF_Execute("B::SYStem.Option SIMMMU 0x848");
    CBF_Execute("B::SYStem.Option MMUSPACES ON");
    // First level at 0x08100000, its entry 1 on the second level at
    // 0x08101000; 1024 pages on the frames from 0x08400.
    CBF_Execute("B::Data.Set D:0xC8100004 %Long 0xC8101000");
    for (std::uint32_t i = 0; i < kPages; ++i) {
      char line[80];
      std::snprintf(line, sizeof line, "B::Data.Set D:0x%X %%Long 0x%X", 0xC8101000u + 4 * i, 0x01C08400u + i);
      if (CBF_Execute(line) != 1) {
        why_ = "the table could not be written";
        return;
      }
    }
    if (CBF_Execute("B::MMU.FORMAT LINUX A:0x08100000") != 1) {
      why_ = "MMU.FORMAT failed";
      return;
    }
    ok_ = true;
  }
  peers::TempDir dir_;
  std::unique_ptr<qemugdb::Target> target_;
  std::string why_;
  bool ok_ = false;
};

void BM_MmuScan1024Pages(benchmark::State& state) {
  Session& s = Session::Get();
  if (!s.ok()) {
    state.SkipWithError(s.why().c_str());
    return;
  }
  for (auto _ : state) {
    MMU_ClearTable();
    LITECACHE_Flush();
    if (CBF_Execute("B::MMU.SCAN 0x0--0x7FFFFFFF") != 1) state.SkipWithError("MMU.SCAN failed");
  }
  if (MMU_LogicalIndex().size() != 1) state.SkipWithError("the scan did not find the one run of pages");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPages);
}
BENCHMARK(BM_MmuScan1024Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

// nios2-elf-gdb on a QEMU of its own.
QemuGdbPeer& GdbPeer() {
  static QemuGdbPeer p({"-M", "10m50-ghrd", "-device",
                        "loader,file=" KVN_SOURCE_DIR "/tests/views_live/fixtures/mmutable.bin,addr=0x08000000,force-raw=on",
                        "-device", "loader,addr=0xc8000000,cpu-num=0"});
  return p;
}

void BM_GdbRead1024Words(benchmark::State& state) {
  QemuGdbPeer& g = GdbPeer();
  if (!g.ok()) {
    state.SkipWithError("qemu-system-nios2 or nios2-elf-gdb is not installed");
    return;
  }
  for (auto _ : state) {
    if (qemugdb::RunGdb(g.port(), {"x/1024wx 0xC8101000"}) != 0) state.SkipWithError("nios2-elf-gdb failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPages);
}
BENCHMARK(BM_GdbRead1024Words)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
