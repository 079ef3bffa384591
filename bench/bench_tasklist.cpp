// TASK.List of the 1000 tasks of rr1000.elf (the round-robin kernel of
// tests/rtos/programs) in QEMU's NIOS II emulator through the GDB back end,
// its TCB ring read by a task source as a loaded definition reads it; beside
// it nios2-elf-gdb walking the same ring with a "while" loop of "print"
// commands over the same kind of connection (its start, attach and detach
// included).  Each list starts with an empty task list and memory cache.
// Skips when QEMU is not installed.
#include <benchmark/benchmark.h>

#include "bench/rr_qemu_session.h"
#include "emu/litecache.h"
#include "rtos/task.h"

namespace {

using rrbench::kTasks;

void BM_TaskList1000FromTheTcbRing(benchmark::State& state) {
  rrbench::Session& s = rrbench::Session::Get();
  if (!s.ok) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  // The task source reads the ring as a loaded definition does.
  static const bool registered = (rr::Source::Register(rr::Symbols("rr1000").at("task_list")), true);
  (void)registered;
  for (auto _ : state) {
    LITECACHE_Flush();
    if (CBF_Execute("B::TASK.List") != 1) state.SkipWithError("TASK.List failed");
  }
  if (TASK_TaskList().size() != static_cast<std::size_t>(kTasks)) state.SkipWithError("the list is not complete");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTasks);
}
BENCHMARK(BM_TaskList1000FromTheTcbRing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdbWalks1000Tcbs(benchmark::State& state) { rrbench::GdbWalk(state); }
BENCHMARK(BM_GdbWalks1000Tcbs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
