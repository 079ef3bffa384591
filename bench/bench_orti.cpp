// Speed of the ORTI reader: MB/s of a description with 10,000 objects (a
// TASK, its STACK and its CONTEXT for each of 3,334 tasks) of the layout of
// tests/rtos/fixtures/rr.orti, parsed into the item table.
//
// Then the task list of the 1000-task kernel (rr1000.elf) from its ORTI
// description on qemu-system-nios2 through the GDB back end: TASK.ORTI and
// the task list that TASK.List shows (magics and names of 1000 tasks),
// beside nios2-elf-gdb walking the same TCB ring with a "while" loop of
// "print" commands (left out without nios2-elf-gdb).  Skips without QEMU.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/rr_qemu_session.h"
#include "rtos/orti.h"
#include "rtos/task.h"

namespace {

std::string Description(int objects) {
  std::string text =
      "VERSION { KOIL = \"2.1\"; OSSEMANTICS = \"ORTI\", \"2.1\"; };\n"
      "IMPLEMENTATION kvn_rr {\n"
      "  OS { ENUM \"struct tcb *\" [ \"idle\" : idle = \"&tcbs[0]\" ] RUNNINGTASK, \"running task\"; };\n"
      "  TASK { INT32 ID, \"id\"; UINT32 COUNT, \"count\"; ADDRESS SAVEDPC, \"saved pc\";\n"
      "         ENUM [ \"idle_ctx\" : idle_ctx = \"&tcbs[0]\" ] CONTEXT, \"context\"; };\n"
      "  CONTEXT { ADDRESS PC; ADDRESS SP; ADDRESS FP; };\n"
      "  STACK { ADDRESS BASEADDRESS, \"base\"; UINT32 SIZE, \"size\"; };\n"
      "}\n"
      "OS rr_os { RUNNINGTASK = \"current_task\"; };\n";
  for (int i = 0; 3 * i < objects; ++i) {
    const std::string n = std::to_string(i);
    text += "/* task " + n + " */\nTASK t" + n + " {\n    ID = \"tcbs[" + n + "].id\"; COUNT = \"tcbs[" + n +
            "].count\"; SAVEDPC = \"tcbs[" + n + "].pc\"; CONTEXT = \"&tcbs[" + n + "]\";\n};\n";
    text += "STACK s" + n + " { BASEADDRESS = \"(unsigned)&stacks[" + n + "][0]\"; SIZE = \"sizeof(stacks[" + n +
            "])\"; };  // its stack\n";
    text += "CONTEXT c" + n + " { PC = \"tcbs[" + n + "].pc\"; SP = \"tcbs[" + n + "].sp\"; FP = \"tcbs[" + n +
            "].fp\"; };\n";
  }
  return text;
}

void BM_OrtiParse10000Objects(benchmark::State& state) {
  const std::string text = Description(10000);
  for (auto _ : state) {
    const OrtiError e = ORTI_Parse(ORTI_TextSource(text), [](const std::string&) {});
    if (e) {
      state.SkipWithError(e.key.c_str());
      break;
    }
    benchmark::DoNotOptimize(ORTI_ItemCount());
  }
  ORTI_Reset();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_OrtiParse10000Objects)->Unit(benchmark::kMillisecond);

// The ORTI description of rr1000.elf: the RUNNINGTASK enumeration names the
// TCBs as the kernel does ("idle", "producer", "consumer", "task0003" ...).
std::string TaskDescription(int tasks) {
  std::string text = "IMPLEMENTATION kvn_rr {\n  OS { ENUM \"struct tcb *\" [\n";
  for (int i = 0; i < tasks; ++i) {
    char name[16];
    if (i < 3)
      std::snprintf(name, sizeof name, "%s", i == 0 ? "idle" : i == 1 ? "producer" : "consumer");
    else
      std::snprintf(name, sizeof name, "task%04x", i);
    text += std::string(i ? ",\n" : "") + "    \"" + name + "\" = \"&tcbs[" + std::to_string(i) + "]\"";
  }
  text += "\n  ] RUNNINGTASK; };\n}\nOS rr_os { RUNNINGTASK = \"current_task\"; };\n";
  return text;
}

void BM_OrtiTaskList1000Qemu(benchmark::State& state) {
  rrbench::Session& s = rrbench::Session::Get();
  if (!s.ok) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  const std::string path = s.dir.path() + "/rr1000.orti";
  std::ofstream(path) << TaskDescription(1000);
  for (auto _ : state) {
    if (!rrbench::Run("TASK.ORTI " + path)) {
      state.SkipWithError("TASK.ORTI failed");
      break;
    }
    TASK_InvalidateTaskList();
    TASK_RefreshTaskList();
    if (TASK_TaskList().size() != 1000) {
      state.SkipWithError("not 1000 tasks");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
  state.SetLabel("items/s = tasks/s");
}
BENCHMARK(BM_OrtiTaskList1000Qemu)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdbWalk1000Qemu(benchmark::State& state) { rrbench::GdbWalk(state); }
BENCHMARK(BM_GdbWalk1000Qemu)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
