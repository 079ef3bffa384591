// Paging through the CTS list of a long trace.  The goal: on a trace of ten
// million records, a page of the list (its lines from the result store,
// the values of the source lines included) is ready in under 200 ms once
// the intervals it shows have been collected.
//
// The trace: bench/nestprog/calls.elf as qemu-system-nios2 executes it
// (bench/calls_run.h), its first million instructions cut into flow
// records, and those records again and again until the trace holds ten
// million (generated here, never stored).  The analysis is incremental:
// the view update processes a window around a position in the middle of the
// trace.  The pages from there on are filled once to collect their
// intervals; each iteration then fills the same pages again, 40 rows each,
// from the first to the last.  Without QEMU the benchmark is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "bench/calls_run.h"
#include "cpu/cputarget.h"
#include "trace/core/tracemethod.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctslines.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsstore.h"
#include "trace/cts/ctsview.h"
#include "trace/display/listwin.h"

namespace {

constexpr std::size_t kRunLength = 1'000'000;
constexpr std::int32_t kRecords = 10'000'000;
constexpr std::int32_t kRows = 40;
constexpr int kPages = 400;

[[noreturn]] void Fail(const std::string& what) { BENCH_SetUpFailed(what); }

struct LongTrace : callsrun::Run {
  LongTrace() : callsrun::Run("ctslist", kRunLength) {
    if (!missing.empty()) return;
    // The run's records (without the closing one) again and again, each
    // copy later by the time of the whole run.
    nestflow::FlowTrace& t = *trace;
    const nestflow::Run closing = t.runs.back();
    t.runs.pop_back();
    const std::size_t once = t.runs.size();
    if (once == 0) Fail("the run has no records");
    t.runs.reserve(static_cast<std::size_t>(kRecords) + 1);
    for (std::size_t i = 0; t.runs.size() < static_cast<std::size_t>(kRecords); ++i) {
      const std::size_t copy = i / once + 1;
      nestflow::Run r = t.runs[i % once];
      r.time += static_cast<std::int64_t>(copy) * closing.time;
      t.runs.push_back(r);
    }
    nestflow::Run end = closing;
    end.time = t.runs.back().time + nestflow::kTick;
    t.runs.push_back(end);
    t.object.recordCount = static_cast<std::int32_t>(t.runs.size());
    *t.object.lastCell = t.object.recordCount - 1;
    *t.object.lastTime = end.time;
    CtsOptions& o = CTS_Options();
    o.useMemory = o.useRegister = o.useCache = 0;
    o.incremental = 1;
    CTS_State().active = false;
    CTS_ReleaseAll();
    CTS_TraceObject() = t.cell;
    TRACE_CurrentObject = t.cell;
    EmuRegisterImage& image = CPU_RegisterImage();
    std::fill(std::begin(image.regs), std::end(image.regs), 0u);
    std::fill(std::begin(image.validity), std::end(image.validity), kRegKnown);
    image.regs[kCtsPcWord] = pcs.front();
  }
};

LongTrace& Shared() {
  static LongTrace trace;
  return trace;
}

struct Page {
  std::vector<TraceListLine> lines = std::vector<TraceListLine>(kRows * 16 + 1);
  std::vector<TraceRecord> records = std::vector<TraceRecord>(kRows * 16);

  // The lines of a page from a position: the rows before it that a window
  // asks for, and the page; the position of the page after it.
  std::int64_t Fill(TraceObject* object, std::int64_t position) {
    int r = -1;
    for (int tries = 0; r != 0 && tries < 100; ++tries)
      r = CTS_FillListLines(object, lines.data(), static_cast<std::int32_t>(lines.size() - 1), records.data(),
                            static_cast<std::int32_t>(records.size()), position, kRows + 1, kRows + 2);
    if (r != 0) Fail("the list fill did not end");
    // The page after: from the last anchor line within this page's rows.
    std::int32_t rows = 0;
    std::int64_t next = position;
    for (const TraceListLine& l : lines) {
      if (l.flags == 0 || rows >= kRows) break;
      if (l.position <= position) continue;
      if (l.IsAnchor()) next = l.position;
      rows += l.lines;
    }
    return next;
  }
};

void BM_CtsListPages(benchmark::State& state) {
  LongTrace& t = Shared();
  if (!t.missing.empty()) {
    state.SkipWithError(t.missing.c_str());
    return;
  }
  TraceObject* object = t.trace->cell;
  const std::int64_t start = std::int64_t{object->recordCount / 2} << 16;
  // The view update: the window around the position (outside the timing).
  int r = 0;
  for (int i = 0; i < 100000 && r == 0; ++i) r = CTS_UpdateForView(object, start, 0);
  if (r == 0) Fail("the view update did not end");
  Page page;
  std::vector<std::int64_t> positions{start};
  for (int k = 1; k < kPages; ++k) positions.push_back(page.Fill(object, positions.back()));
  if (positions.back() <= start) Fail("the pages did not move on");
  for (auto _ : state)
    for (const std::int64_t p : positions) benchmark::DoNotOptimize(page.Fill(object, p));
  state.SetItemsProcessed(state.iterations() * kPages);
  state.counters["s_per_page"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kPages), benchmark::Counter::kIsRate |
                                                                                 benchmark::Counter::kInvert);
  state.counters["records"] = static_cast<double>(object->recordCount);
  state.counters["records_paged"] = static_cast<double>((positions.back() - start) >> 16);
  state.counters["intervals"] = static_cast<double>(CTS_ViewStore().intervals.size());
}
BENCHMARK(BM_CtsListPages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
