// The analyses over a deep recording of the simulator's analyzer: the loop
// program of tests/trace/fixtures/deeprec run ten times as long
// (deep10.elf, about 10 million bus records from its entry to "done"),
// recorded once when the program starts with Analyzer.SIZE 16777216.
//   BM_DeepFind/0        "Trace.Find Address" of an address no record
//                        holds (goal: 12 million records per second or
//                        more, as over a loaded file)
//   BM_DeepFind/1        the same address and a data value, the condition
//                        of the Find benchmark over a loaded file
//   BM_DeepCoverage      Analyzer.COVerage.ADD of the recording
//   BM_DeepIstat         Analyzer.ISTATistic.ADD of the recording
//   BM_DeepFunc          STATistic.Func of the recording, slice after slice
//                        as its window runs it, until done
//   BM_AwkSelfAndEntries awk over the recorded instruction addresses, one
//                        a line, counting the instructions of each function
//                        and the arrivals at its start:
//     awk 'NR == FNR { f[$1] = $2; if ($3) s[$1] = $2; next }
//          $1 in f { n[f[$1]]++; if ($1 in s) e[s[$1]]++ }
//          END { for (k in n) print k, n[k]; for (k in e) print k ":entries", e[k] }' fn.txt pcs.txt
//                        (fn.txt: each instruction address of a function,
//                        its name, 1 at the start); the goal of each of
//                        the three analyses is to take less time than awk
//   BM_DeepListWindows   three 60-row list windows (their last rows at
//                        the 60th record, the middle and the end of the
//                        recording) drawn and printed with WINPRT (goal:
//                        under 0.2 s of work for all three); /0 with the
//                        list's default items, /1 with the reconstructed
//                        instructions in front ("List.Asm DEFault", as the
//                        list benchmark over a file shows them)
// Every benchmark states the records and the peak resident memory while it
// ran, and the host memory per record (goal: at most 24 bytes per record):
//   host_bytes_per_record       that peak over the resident memory before
//                               the recording
//   recording_bytes_per_record  the same for the recording run alone
//   ring_bytes_per_record       what the bus ring holds
//   added_MiB                   how far the benchmark raised the resident
//                               memory from its start (tables and buffers
//                               of the analysis or the windows)
//
// Before its first figure each analysis is checked against the recorded
// instruction addresses: COVerage marks exactly the executed instructions,
// ISTAT gives each function its instruction count, STATistic.Func the
// arrivals at its start as its calls; awk's counts are checked to be the
// same.  The program ends with exit status 1 when they differ or the
// recording fails; without awk only the awk benchmark is skipped.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/awk_count.h"
#include "bench/deep_session.h"
#include "bench/setup_failure.h"
#include "bench/sim_session.h"
#include "core/zevfunc.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "simul/simrec.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/flow/flowexpand.h"
#include "trace/methods/anahw.h"
#include "trace/stat/coverage.h"
#include "trace/stat/istat.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statnest.h"
#include "trace/stat/statnestrun.h"
#include "window/win.h"

namespace {

constexpr std::uint32_t kEntry = 0x10000000;
constexpr std::uint32_t kDone = 0x10000014;
// An address outside the program and its data.
constexpr std::uint32_t kAbsent = 0x13579BDC;
constexpr int kRows = 60;
constexpr const char* kFunctions[] = {"add", "twice", "sum", "main"};
const char* const kAwkProgram =
    "NR == FNR { f[$1] = $2; if ($3) s[$1] = $2; next } "
    "$1 in f { n[f[$1]]++; if ($1 in s) e[s[$1]]++ } "
    "END { for (k in n) print k, n[k]; for (k in e) print k \":entries\", e[k] }";

using deepbench::Eval;
using deepbench::ResetPeak;
using deepbench::Run;
using deepbench::StatusBytes;

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

struct Function {
  std::string name;
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // inclusive
};

// The recording and what the checks compare with.
struct Recording {
  std::uint64_t records = 0;
  std::uint64_t instructions = 0;  // fetch records
  double rssBefore = 0;            // before the recording
  double recordingPeak = 0;        // the peak of the recording run
  std::vector<Function> functions;
  std::map<std::uint32_t, std::uint64_t> runs;  // fetches per address
  std::string pcs;                              // the awk files
  std::string table;
  // Per function as awk prints them: "<name>" its instructions,
  // "<name>:entries" the arrivals at its start.
  std::map<std::string, std::int64_t> counts;
};

[[noreturn]] void Fail(const std::string& what) { BENCH_SetUpFailed("bench_deeptrace: " + what); }

// One run from the entry to "done" with the analyzer recording.
void Record(Recording& r) {
  // The print file kvn.lst goes into the working directory.
  std::filesystem::current_path(BENCH_TempDirectory("deeptrace"));
  if (!BENCH_StartSimulatorSession("deeptrace") || !BENCH_LoadProgram("tests/trace/fixtures/deeprec/deep10.elf"))
    Fail("the simulator session or deep10.elf did not come up");
  FLOW_RegisterCacheServices();
  TRACE_RegisterSearchCommands();
  WIN_SetDisplayMaximum(160, kRows + 20, 8, 16);
  WIN_SetScreenSize(160, kRows + 20);
  for (const char* name : kFunctions) {
    const SymbolRecord* s = SYM_ResolveSymbolPath(name);
    if (!s || s->end < s->start) Fail(std::string("no function ") + name);
    r.functions.push_back({name, s->start, s->end});
  }
  if (!Run("Break.Set " + std::to_string(kDone) + ".") || !Run("Analyzer.SIZE 16777216.") ||
      !Run("Analyzer.AutoArm ON") || !Run("Analyzer.Init") || !Run("Analyzer.Arm"))
    Fail("the analyzer did not arm");
  r.rssBefore = ResetPeak();
  if (!Run("Register.Set PC " + std::to_string(kEntry) + ".") || !Run("Go")) Fail("the run did not start");
  for (int i = 0; i < 6000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  if (EMU_RunState() != 0 || EMU_RegisterContext(kRegCurrent)[kRegWordPc] != kDone)
    Fail("the run did not stop at done");
  r.recordingPeak = StatusBytes("VmHWM:");
  if (ANA_StateValue() == 1) Run("Analyzer.OFF");
  r.records = Eval("A.RECORDS()");
  if (r.records < 9'000'000) Fail("only " + std::to_string(r.records) + " records");
  if (!Run("Trace.METHOD Analyzer") || !TRACE_Current()) Fail("no analyzer trace");
  const TraceObject* o = TRACE_Current();
  if (static_cast<std::uint64_t>(o->Last() - o->First() + 1) != r.records) Fail("the trace does not hold the records");

  // The recorded instruction addresses, oldest first, for awk and for the
  // checks; the fetch at "done", where the run stopped, is none.
  const std::string& dir = BENCH_TempDirectory("deeptrace");
  r.pcs = dir + "/pcs.txt";
  r.table = dir + "/fn.txt";
  {
    std::ofstream out(r.pcs);
    BusCycleRecord b;
    for (std::int64_t n = static_cast<std::int64_t>(r.records) - 1; n >= 0; --n) {
      if (!SIMUL_BusRecordAt(static_cast<std::int32_t>(n), &b)) Fail("a record is missing");
      if (((b.access >> 16) & 0xFFu) != kSimulCycleFetch || b.address == kDone) continue;
      ++r.instructions;
      ++r.runs[b.address];
      out << Hex(b.address) << '\n';
    }
    if (!out) Fail("the addresses were not written");
  }
  for (const Function& f : r.functions) {
    std::int64_t& self = r.counts[f.name];
    for (auto it = r.runs.lower_bound(f.start); it != r.runs.end() && it->first <= f.end; ++it)
      self += static_cast<std::int64_t>(it->second);
    r.counts[f.name + ":entries"] = static_cast<std::int64_t>(r.runs.count(f.start) ? r.runs[f.start] : 0);
  }
  std::ofstream table(r.table);
  for (const Function& f : r.functions)
    for (std::uint32_t a = f.start; a <= f.end; a += 4) table << Hex(a) << ' ' << f.name << ' ' << (a == f.start) << '\n';
  if (!table) Fail("the function table was not written");
}

// The recording, made by the first benchmark.
Recording& Shared() {
  static Recording recording = [] {
    Recording r;
    Record(r);
    return r;
  }();
  return recording;
}

std::int64_t Count(const Recording& r, const std::string& key) {
  const auto it = r.counts.find(key);
  return it == r.counts.end() ? 0 : it->second;
}

// The records, the peak resident memory of the benchmark, the host memory
// per record (that peak over the resident memory before the recording),
// the same of the recording run alone, what the bus ring holds per record,
// and how far the benchmark raised the resident memory from its start
// (start: the resident memory then).
void Counters(benchmark::State& state, const Recording& r, double start) {
  const double peak = StatusBytes("VmHWM:");
  const double records = static_cast<double>(r.records);
  state.counters["records"] = records;
  state.counters["peak_rss_MiB"] = peak / (1024.0 * 1024.0);
  state.counters["host_bytes_per_record"] = (peak - r.rssBefore) / records;
  state.counters["recording_bytes_per_record"] = (r.recordingPeak - r.rssBefore) / records;
  state.counters["ring_bytes_per_record"] = static_cast<double>(SIMUL_BusRingHeldBytes()) / records;
  state.counters["added_MiB"] = (peak - start) / (1024.0 * 1024.0);
}

void BM_DeepFind(benchmark::State& state) {
  Recording& r = Shared();
  const double start = ResetPeak();
  char address[32];
  std::snprintf(address, sizeof address, "0x%08X", kAbsent);
  const std::string line = std::string("Trace.Find Address ") + address + (state.range(0) ? " Data 0xDEADBEEF" : "");
  for (auto _ : state)
    if (!Run(line) || ZEV_FoundFlag() != 0) Fail("the Find failed or found a record");
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(r.records), benchmark::Counter::kIsIterationInvariantRate);
  Counters(state, r, start);
}
BENCHMARK(BM_DeepFind)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every recorded address an executed instruction, and nothing else.
void CheckCoverage(const Recording& r) {
  for (const auto& [a, n] : r.runs)
    if ((COV_Flags(a, kAccessProgram) & (kCovExecuted | kCovFirstByte)) != (kCovExecuted | kCovFirstByte))
      Fail(Hex(a) + " is not an executed instruction start");
  std::uint64_t executed = 0;
  COV_Table().ForEachPage([&](std::uint32_t, std::uint32_t, const CoveragePage& page) {
    for (std::uint8_t f : page.flags) executed += f & kCovExecuted;
    return true;
  });
  // The fetch at "done" where the run stopped is the last record: coverage
  // counts it as the trace shows it.
  if (COV_Flags(kDone, kAccessProgram) & kCovExecuted) executed -= 4;
  if (executed != 4 * r.runs.size())
    Fail(std::to_string(executed) + " executed bytes for " + std::to_string(r.runs.size()) + " addresses");
}

// Times a command that analyses the whole recording, its result released
// before each run and checked once after the first.
template <typename Release, typename Check>
void TimeAnalysisCommand(benchmark::State& state, const char* command, Release release, Check check) {
  Recording& r = Shared();
  const double start = ResetPeak();
  bool checked = false;
  for (auto _ : state) {
    state.PauseTiming();
    release();
    state.ResumeTiming();
    if (!Run(command)) Fail(std::string(command) + " failed");
    if (!checked) {
      state.PauseTiming();
      check(r);
      checked = true;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(r.instructions));
  Counters(state, r, start);
  release();
}

void BM_DeepCoverage(benchmark::State& state) {
  TimeAnalysisCommand(state, "Analyzer.COVerage.ADD", [] { COV_Release(); }, &CheckCoverage);
}
BENCHMARK(BM_DeepCoverage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each function's runs in the table are its recorded instructions.
void CheckIstat(const Recording& r) {
  const IstatTable* t = ISTAT_Table();
  if (!t) Fail("no instruction statistic");
  for (const Function& f : r.functions) {
    std::int64_t got = 0;
    for (std::uint32_t a = f.start; a <= f.end; a += 4) {
      const IstatEntry e = t->Entry(a, kAccessProgram);
      got += static_cast<std::int64_t>(e.execCount + e.notExecCount);
    }
    const std::int64_t want = Count(r, f.name);
    if (want == 0 || got != want)
      Fail("ISTAT " + f.name + ": " + std::to_string(got) + " runs, " + std::to_string(want) + " recorded");
  }
}

void BM_DeepIstat(benchmark::State& state) {
  TimeAnalysisCommand(state, "Analyzer.ISTATistic.ADD", [] { ISTAT_Close(); }, &CheckIstat);
}
BENCHMARK(BM_DeepIstat)->Unit(benchmark::kMillisecond)->UseRealTime();

// The calls of each function are the recorded arrivals at its start.
void CheckFunc(const Recording& r, const StatContext& c) {
  std::map<std::uint32_t, std::int64_t> calls;
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (!e->isRoot) calls[e->address] += static_cast<std::int64_t>(e->count);
  }
  for (const Function& f : r.functions) {
    const std::int64_t want = Count(r, f.name + ":entries");
    const std::int64_t got = calls.count(f.start) ? calls[f.start] : 0;
    if (want == 0 || got != want)
      Fail("STATistic.Func " + f.name + ": " + std::to_string(got) + " calls, " + std::to_string(want) + " arrivals recorded");
  }
}

void BM_DeepFunc(benchmark::State& state) {
  Recording& r = Shared();
  const double start = ResetPeak();
  static TraceObject* cell = nullptr;
  cell = TRACE_Current();
  bool checked = false;
  std::int64_t slices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<StatContext>();
    STAT_InitContext(*c, &cell, 0, nullptr, 0, -1, -1, 0);
    if (STAT_ResetAnalysis(*c, 1) != 0) Fail("the reset failed");
    c->nestOptions = kNestIntrRoot;
    state.ResumeTiming();
    int rc = 0;
    bool first = true;
    do {
      rc = NEST_RunAnalysis(cell, *c, first);
      first = false;
      ++slices;
    } while (rc == kNestAgain);
    state.PauseTiming();
    if (rc != 0 || c->state != kStatStateRunning) Fail("the analysis ended with " + std::to_string(rc));
    if (!checked) {
      CheckFunc(r, *c);
      checked = true;
    }
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(r.instructions));
  state.counters["slices"] = benchmark::Counter(static_cast<double>(slices), benchmark::Counter::kAvgIterations);
  Counters(state, r, start);
}
BENCHMARK(BM_DeepFunc)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AwkSelfAndEntries(benchmark::State& state) {
  Recording& r = Shared();
  const double start = ResetPeak();
  if (::access(benchawk::kAwk, X_OK) != 0) {
    state.SkipWithError("no awk");
    return;
  }
  bool checked = false;
  for (auto _ : state) {
    std::map<std::string, std::int64_t> counts;
    std::string error;
    state.SetIterationTime(benchawk::Run({kAwkProgram, r.table, r.pcs}, &counts, &error));
    if (!error.empty()) Fail(error);
    // awk counted what the analyses are checked against.
    if (!checked && counts != r.counts) Fail("awk counted otherwise");
    checked = true;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(r.instructions));
  Counters(state, r, start);
}
BENCHMARK(BM_AwkSelfAndEntries)->Unit(benchmark::kMillisecond)->UseManualTime();

// Whether the printed window holds its header and kRows rows, the last
// record among them `bottom`.
bool PrintedRows(std::int32_t bottom) {
  char last[16];
  std::snprintf(last, sizeof last, "%c%09d", bottom < 0 ? '-' : ' ', bottom < 0 ? -bottom : bottom);
  std::ifstream in("kvn.lst");
  int rows = -1;
  std::string final;
  for (std::string line; std::getline(in, line); ++rows)
    if (rows >= 0 && line.size() > 10 && line[10] == '*' && line[1] >= '0' && line[1] <= '9') final = line.substr(0, 10);
  return rows == kRows && final == last;
}

// Three list windows of kRows rows, their bottom rows at the start, the
// middle and the end of the recording, each drawn and then printed.
void BM_DeepListWindows(benchmark::State& state) {
  Recording& r = Shared();
  const double start = ResetPeak();
  const std::int32_t count = static_cast<std::int32_t>(r.records);
  const std::int32_t places[] = {kRows - 1, count / 2, count - 1};
  const std::string items = state.range(0) ? "Trace.List List.Asm DEFault" : "Trace.List";
  bool checked = false;
  for (auto _ : state) {
    for (std::int32_t place : places) {
      while (WindowRecord* old = WIN_At(0)) WIN_Close(*old);
      WIN_PendingDefinition().width = 120;
      WIN_PendingDefinition().height = kRows + 1;  // and the header
      if (!Run(items)) Fail(items + " failed");
      WindowRecord* w = WIN_At(0);
      TraceWindowState* s = w ? TRACE_ListState(*w) : nullptr;
      if (!s) Fail("no list window");
      const std::int32_t bottom = s->Object()->First() + place;
      s->followLast = false;
      s->anchor = static_cast<TracePosition>(bottom) << 16;
      s->rowOffset = 0;
      s->drawn = false;
      w->redraw |= kRedrawFull;
      WIN_SetCurrent(w);
      TRACE_ListDraw(*w);
      if (!Run("WINPRT")) Fail("WINPRT failed");
      if (!checked) {
        state.PauseTiming();
        if (!PrintedRows(bottom)) Fail("the print of the list at " + std::to_string(bottom) + " is not its window");
        state.ResumeTiming();
      }
    }
    checked = true;
  }
  Counters(state, r, start);
}
BENCHMARK(BM_DeepListWindows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
