// The call-tree statistic over 100000 call paths.  The goal: STATistic.TREE
// (NEST_RunAnalysis over the reconstructed program flow) with 100000 call
// paths stays within 2 GB of peak resident memory.  peak_rss_MB is the
// peak resident size of the whole benchmark program (getrusage ru_maxrss)
// after the analysis; the time is that of the analysis run to its end.
//
// The program is written into the simulator's memory: a root function
// calls 46 functions a0..a45 and then the leaves d0.., each a calls the 46
// functions b0..b45, each b the 46 leaves c0..c45 (a call per instruction,
// then ret; a leaf is a nop and ret).  Every b under every a, and every c
// under every a and b, is a call path of its own: 1 + 46 + 46^2 + 46^3
// paths and one more per leaf d.  Its run (the addresses the code
// executes, cut into flow records) is the trace.
//
// The entry table holds at most 99999 entries, one of them the root of the
// task: BM_NestTreeFullTable has 99998 call paths, as many as fit, and is
// checked (one entry per path, every c path called once, the analysis
// complete); BM_NestTree100000Paths has 100000 and ends in "function
// overflow" when the table is full, with the memory it has taken by then.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "bench/nest_flow.h"
#include "bench/sim_session.h"
#include "core/host/bytes.h"
#include "cpu/discache.h"
#include "emu/emumem.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statnest.h"
#include "trace/stat/statnestrun.h"

namespace {

constexpr std::uint32_t kBase = 0x10000000;
constexpr int kFanOut = 46;
constexpr std::uint32_t kCallOpcode = 0x00;  // call IMM26: IMM26 << 6
constexpr std::uint32_t kRet = 0xf800283a;
constexpr std::uint32_t kNop = 0x0001883a;  // add r0, r0, r0
constexpr std::uint32_t kTreeKind = 0x007;
// Paths that fill the table: 99999 entries, one of them the task's root.
constexpr int kFullTablePaths = kStatEntryLimit - 2;

[[noreturn]] void Fail(const std::string& what) { BENCH_SetUpFailed(what); }

struct Function {
  std::string name;
  std::vector<int> callees;  // none: a leaf
  std::uint32_t start = 0;
  std::uint32_t Words() const { return static_cast<std::uint32_t>(callees.empty() ? 2 : callees.size() + 1); }
};

// The functions of a program with the given number of call paths (at least
// those of the three levels of 46).
std::vector<Function> Program(int paths) {
  std::vector<Function> f(1);
  f[0].name = "root";
  const auto level = [&](const char* prefix) {
    const int first = static_cast<int>(f.size());
    for (int k = 0; k < kFanOut; ++k) f.push_back({prefix + std::to_string(k), {}, 0});
    return first;
  };
  const int a = level("a"), b = level("b"), c = level("c");
  for (int k = 0; k < kFanOut; ++k) {
    f[0].callees.push_back(a + k);
    for (int j = 0; j < kFanOut; ++j) {
      f[static_cast<std::size_t>(a + k)].callees.push_back(b + j);
      f[static_cast<std::size_t>(b + k)].callees.push_back(c + j);
    }
  }
  const int tree = 1 + kFanOut + kFanOut * kFanOut + kFanOut * kFanOut * kFanOut;
  for (int k = 0; k < paths - tree; ++k) {
    f[0].callees.push_back(static_cast<int>(f.size()));
    f.push_back({"d" + std::to_string(k), {}, 0});
  }
  std::uint32_t at = kBase;
  for (Function& g : f) {
    g.start = at;
    at += (g.Words() * 4 + 15) & ~15u;
  }
  return f;
}

// The code and symbols of the program in the simulator.
void Install(const std::vector<Function>& f) {
  for (const Function& g : f) {
    std::vector<std::uint8_t> code;
    const auto put = [&](std::uint32_t word) {
      code.resize(code.size() + 4);
      StoreU32LE(code.data() + code.size() - 4, word);
    };
    for (const int callee : g.callees) put((f[static_cast<std::size_t>(callee)].start >> 2) << 6 | kCallOpcode);
    if (g.callees.empty()) put(kNop);
    put(kRet);
    const AddressValue at{g.start, kAccessProgram};
    if (EMU_WriteMemory(&at, static_cast<std::uint32_t>(code.size()), 1, code.data(), 0) != 1)
      Fail("the code of " + g.name + " was not written");
  }
  ANA_ResetCodeLines();
  DIS_ResetCache();
  SYM_Init();
  for (const Function& g : f)
    if (!SYM_NewFunction(AddressValue{g.start, 0}, g.start + g.Words() * 4 - 1, g.name.c_str()))
      Fail("symbol " + g.name);
  if (!SYMLOAD_CommitChanges()) Fail("the symbols");
}

// The addresses the program executes from the root's start to its ret.
void Execute(const std::vector<Function>& f, int k, std::vector<std::uint32_t>* pcs) {
  const Function& g = f[static_cast<std::size_t>(k)];
  std::uint32_t pc = g.start;
  for (const int callee : g.callees) {
    pcs->push_back(pc);
    pc += 4;
    Execute(f, callee, pcs);
  }
  if (g.callees.empty()) {
    pcs->push_back(pc);
    pc += 4;
  }
  pcs->push_back(pc);
}

struct Tree {
  int paths = 0;
  std::vector<Function> functions;
  std::unique_ptr<nestflow::FlowTrace> trace;
};

// The program of that many paths in the simulator, and its trace.
Tree& Make(int paths) {
  static std::unique_ptr<Tree> tree;
  if (!tree) {
    if (!BENCH_StartSimulatorSession("stattree")) Fail("the simulator did not come up");
    FLOW_RegisterCacheServices();
  }
  if (!tree || tree->paths != paths) {
    tree.reset();
    tree = std::make_unique<Tree>();
    tree->paths = paths;
    tree->functions = Program(paths);
    Install(tree->functions);
    std::vector<std::uint32_t> pcs;
    Execute(tree->functions, 0, &pcs);
    tree->trace = std::make_unique<nestflow::FlowTrace>(pcs);
    if (tree->trace->RecordedInstructions() != tree->trace->instructions) Fail("the flow records lost instructions");
  }
  return *tree;
}

double PeakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
}

// TREE over the run, slice after slice as the window runs it, until done.
std::unique_ptr<StatContext> RunTree(Tree& t) {
  auto c = std::make_unique<StatContext>();
  STAT_InitContext(*c, &t.trace->cell, kTreeKind, nullptr, 0, -1, -1, 0);
  if (STAT_ResetAnalysis(*c, 1) != 0) Fail("the reset failed");
  c->nestOptions = kNestIntrRoot;
  int rc = 0;
  bool first = true;
  do {
    rc = NEST_RunAnalysis(t.trace->cell, *c, first);
    first = false;
  } while (rc == kNestAgain);
  if (rc != 0) Fail("the analysis ended with " + std::to_string(rc));
  return c;
}

// One entry per call path, each c path called once, the analysis complete.
void Check(const StatContext& c) {
  if (c.state != kStatStateRunning) Fail("the analysis stopped in state " + std::to_string(c.state));
  if (c.entryCount != kFullTablePaths + 1)
    Fail(std::to_string(c.entryCount) + " entries for " + std::to_string(kFullTablePaths) + " paths");
  std::int64_t leafPaths = 0;
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    int depth = 0;
    for (const StatEntry* p = e->parent; p && !p->isRoot; p = p->parent) ++depth;
    if (depth == 3) {
      if (e->count != 1) Fail("a path to a leaf was called " + std::to_string(e->count) + " times");
      ++leafPaths;
    }
  }
  if (leafPaths != static_cast<std::int64_t>(kFanOut) * kFanOut * kFanOut) Fail("paths to the leaves c are missing");
}

void BM_NestTreeFullTable(benchmark::State& state) {
  Tree& t = Make(kFullTablePaths);
  bool checked = false;
  for (auto _ : state) {
    auto c = RunTree(t);
    state.PauseTiming();
    if (!checked) Check(*c);
    checked = true;
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * t.trace->instructions);
  state.counters["paths"] = kFullTablePaths;
  state.counters["peak_rss_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_NestTreeFullTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NestTree100000Paths(benchmark::State& state) {
  Tree& t = Make(100000);
  std::int32_t entries = 0;
  for (auto _ : state) {
    auto c = RunTree(t);
    state.PauseTiming();
    if (c->state != kStatStateFull) Fail("100000 paths did not overflow the table");
    entries = c->entryCount;
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * t.trace->instructions);
  state.counters["paths"] = 100000;
  state.counters["entries"] = entries;
  state.counters["peak_rss_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_NestTree100000Paths)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
