// The redraw of a symbol statistic window over a finished table as large as
// a statistic gets (99999 entries, the limit of 100000 less one): a program
// trace file that passes through 99998 functions (two instructions each), the functions as symbols, "Trace.STATistic.sYmbol
// /FILE" opened in a window of 60 body lines and drawn until its walk is
// complete; then each iteration is one redraw of the window (status line,
// heading and 60 rows of the default columns).  The goal: under 10 ms of CPU
// time per redraw (process CPU time, as reported).  The files are written
// into the program's temporary directory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/sim_session.h"
#include "core/host/bytes.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "trace/core/tracefile.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitemwin.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// The table holds at most 99999 entries: these functions and "(other)".
constexpr int kFunctions = 99998;
constexpr std::uint32_t kBase = 0x10000000;
constexpr std::uint32_t kFunctionSize = 0x10;
constexpr std::int64_t kTick = 128;
constexpr int kLines = 60;

// Two program fetches in every function, the functions in address order.
bool WriteTrace(const std::string& path) {
  constexpr unsigned kSize = 20;
  const std::uint32_t records = 2 * kFunctions;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!f) return false;
  TraceFileHeader h;
  h.timestamps = 1;
  h.recordFormat = 0;
  h.flags = static_cast<std::uint8_t>(h.flags & ~7u);
  h.sizeWord = (h.sizeWord & ~0xFFu) | kSize;
  h.count = records;
  h.last = static_cast<std::int32_t>(records - 1);
  std::vector<std::uint8_t> bytes(kTraceDataOffset, 0);
  std::copy(kTraceAnalyzerMagic, kTraceAnalyzerMagic + kTraceMagicSize, bytes.begin());
  h.Encode(bytes.data() + kTraceMagicSize);
  for (std::uint32_t i = 0; i < records; ++i) {
    std::uint8_t rec[kSize] = {};
    StoreU64LE(rec, static_cast<std::uint64_t>(i) * kTick);
    StoreU32LE(rec + 8, kBase + (i / 2) * kFunctionSize + (i % 2) * 4);
    rec[18] = 2;  // a program fetch
    bytes.insert(bytes.end(), rec, rec + kSize);
  }
  return std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
}

WindowRecord* ItemWindow() {
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* w = WIN_At(i); w && w->draw == &STAT_DrawItemWindow) return w;
  return nullptr;
}

// The window with its walk done; null (and the reason) when it could not
// be made.
WindowRecord* Prepare(std::string& failure) {
  if (!BENCH_StartSimulatorSession("statredraw")) return failure = "the system did not come up", nullptr;
  // A screen tall enough for the window.
  WIN_SetDisplayMaximum(200, kLines + 20, 8, 16);
  WIN_SetScreenSize(200, kLines + 20);
  char name[16];
  for (int k = 0; k < kFunctions; ++k) {
    std::snprintf(name, sizeof name, "f%06d", k);
    const std::uint32_t start = kBase + static_cast<std::uint32_t>(k) * kFunctionSize;
    if (!SYM_NewFunction(AddressValue{start, 0}, start + kFunctionSize - 1, name)) return failure = "a symbol", nullptr;
  }
  if (!SYMLOAD_CommitChanges()) return failure = "the symbols", nullptr;
  const std::string trace = BENCH_TempDirectory("statredraw") + "/redraw.ad";
  if (!WriteTrace(trace)) return failure = "the trace was not written", nullptr;
  if (CBF_Execute(("B::Trace.FILE " + trace).c_str()) != 1) return failure = "Trace.FILE", nullptr;
  WIN_PendingDefinition().width = 150;
  WIN_PendingDefinition().height = kLines + 3;
  if (CBF_Execute("B::Trace.STATistic.sYmbol /FILE") != 1) return failure = "the statistic command", nullptr;
  WindowRecord* w = ItemWindow();
  if (!w) return failure = "no statistic window", nullptr;
  w->geometry.height = static_cast<std::int16_t>(kLines + w->geometry.shownTop);
  for (int pass = 0; pass < 100000; ++pass) {
    WIN_SetCurrent(w);
    const int rc = w->draw(*w);
    WIN_AfterDraw(*w, rc);
    const StatWindowState* s = STAT_WindowStateOf(*w);
    if (rc != kStatDrawAgain && s && !s->processing) break;
  }
  const StatContext* c = STAT_FindWindowContext(*w);
  if (!c || c->entryCount <= kFunctions || c->state != kStatStateRunning) {
    failure = "the table is not complete: " + std::to_string(c ? c->entryCount : -1) + " entries, state " +
              std::to_string(c ? c->state : 0) + ", records " + std::to_string(c ? c->processedCount : 0);
    return nullptr;
  }
  // A redraw draws every visible line: the last one, emptied, shows its
  // entry again.
  WIN_SetCurrent(w);
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, w->geometry.scrollLine + kLines - 1);
  WIN_ClearToEol(WIN_Cell(' ', kAttrBody));
  w->draw(*w);
  const std::uint32_t* line = w->Body() + static_cast<std::size_t>(kLines - 1) * static_cast<std::size_t>(w->bufferWidth);
  int marks = 0;
  for (int x = 0; x < w->bufferWidth - w->bufferLeft; ++x) marks += (line[x] & 0xFF) == '.';
  if (marks == 0) return failure = "the redraw left the last line empty", nullptr;
  return w;
}

void BM_StatItemWindowRedraw(benchmark::State& state) {
  std::string failure;
  WindowRecord* w = Prepare(failure);
  if (!w) {
    state.SkipWithError(failure.c_str());
    KVN_ResetAll();
    return;
  }
  int drawn = 0;
  for (auto _ : state) {
    WIN_SetCurrent(w);
    benchmark::DoNotOptimize(drawn = w->draw(*w));
  }
  const StatContext* c = STAT_FindWindowContext(*w);
  state.counters["entries"] = c ? static_cast<double>(c->entryCount) : 0;
  state.counters["lines"] = static_cast<double>(w->geometry.height - w->geometry.shownTop);
  if (drawn != 2) state.SkipWithError("the redraw did not fill the visible lines");
  WIN_Close(*w);
  KVN_ResetAll();
}
BENCHMARK(BM_StatItemWindowRedraw)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
