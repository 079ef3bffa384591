// Speed of the HLL expression parser: a mixed table of C expressions over
// a program of 2000 globals and a structure type (names, calls, members,
// casts, constants of every form, ranges and unknown names), each parsed
// into its prefix item list in one evaluation context.  Figures are
// expressions per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/host/state.h"
#include "hll/hll.h"
#include "hll/hllitem.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"

namespace {

constexpr std::uint32_t kGlobals = 2000;
constexpr std::uint32_t kBase = 0x00100000;

constexpr const char* kExpressions[] = {
    "var_10 + var_20 * 3",
    "func_11(var_12, var_14 + 1)",
    "var_30[2..5]",
    "(unsigned char *) var_40",
    "sizeof(int) + 0x10",
    "var_50.x->y",
    "var_2 ? var_4 : var_6 ? 1 : 2",
    "1.5e3 / 2",
    "\"text\" ",
    "-2147483648",
    "(struct point *)var_60",
    "unknown_name + 1",
    "var_70 = var_72 = 0",
    "var_80 << 2 | 0xff & ~var_82",
    "*[var_90 + 4]",
    "((var_100 - 1) % 7) >= 0y1010",
};

void BuildProgram() {
  SYMLOAD_ResetDatabase();
  ProgramRecord* p = SYMLOAD_NewProgram();
  ModuleRecord module;
  module.start = kBase;
  module.end = kBase + kGlobals * 16 - 1;
  module.kind = kSymKindModule;
  module.flags = kSymFlagsDefault;
  module.parent = p;
  ModuleRecord* m = SYMLOAD_AddModule(module, "bench", 5);
  char name[32];
  for (std::uint32_t i = 0; i < kGlobals; ++i) {
    SymbolRecord h;
    h.start = kBase + i * 16;
    h.end = h.start + 15;
    h.kind = (i % 2) ? kSymKindFunction : kSymKindVariable;
    h.flags = kSymFlagsDefault;
    h.parent = m;
    const int n = std::snprintf(name, sizeof name, "%s_%u", (i % 2) ? "func" : "var", i);
    SYMLOAD_AddGlobal(h, name, static_cast<std::uint32_t>(n));
  }
  TypeRecord point;
  point.kind = 6;
  point.size = 8;
  point.flags = kTypeFlagNamed;
  SYMLOAD_AddNamedType(point, "struct point", 12);
  SYMLOAD_MergeNewProgram();
}

void BM_ParseExpressions(benchmark::State& state) {
  KVN_ResetAll();
  SYM_Init();
  BuildProgram();
  static HllContext context;
  HLL_CurrentContext = &context;
  if (!HLL_ExprContextInit()) {
    state.SkipWithError("no arena");
    return;
  }
  std::int64_t parsed = 0;
  std::uint32_t cells = 0;
  bool failed = false;
  for (auto _ : state) {
    for (const char* text : kExpressions) {
      std::strcpy(context.text, text);
      if (!HLL_Try([] { HLL_ExprParse(); })) failed = true;
      cells += context.items ? context.items->count : 0;
      ++parsed;
    }
  }
  benchmark::DoNotOptimize(cells);
  if (failed) state.SkipWithError(HLL_PendingErrorKey ? HLL_PendingErrorKey : "parse failed");
  state.SetItemsProcessed(parsed);
  HLL_ExprContextFree();
  HLL_CurrentContext = nullptr;
  KVN_ResetAll();
}
BENCHMARK(BM_ParseExpressions);

}  // namespace
