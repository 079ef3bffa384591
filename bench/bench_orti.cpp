// Speed of the ORTI reader: MB/s of a description with 10,000 objects (a
// TASK, its STACK and its CONTEXT for each of 3,334 tasks) of the layout of
// tests/rtos/fixtures/rr.orti, parsed into the item table.
#include <benchmark/benchmark.h>

#include <string>

#include "rtos/orti.h"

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

}  // namespace
