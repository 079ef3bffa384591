// Speed of the record search over a long loaded trace: "Trace.Find" of a
// condition on two items (an address and a data value that no record
// holds, so that every record is read) over 10 million records of a trace
// file loaded with "Trace.LOAD" on the built-in simulator, beside grep
// counting the same address and data bytes in the channel dump of those
// two items ("Trace.EXPORT <file> Address Data /RAW") of the same records.
//   BM_TraceFind        the Find, in records per second (goal: 10 million
//                       records per second or more)
//   BM_TraceFindAll     the same condition as a FindAll result list,
//                       scanned slice by slice by its draw passes
//   BM_GrepChannelDump  grep -c -a -P of the address and data bytes over
//                       the dump, in records per second (skipped without grep)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/host/bytes.h"
#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "window/win.h"

namespace {

constexpr std::int32_t kRecords = 10'000'000;
// An address and a data value that the records never hold together.
constexpr std::uint32_t kAddress = 0x10000100;
constexpr std::uint32_t kData = 0xDEADBEEF;

bool Run(const std::string& line) { return CBF_Execute(("B::" + line).c_str()) == 1; }

std::uint32_t AddressOf(std::uint32_t i) { return 0x10000000u + 4u * (i % 4096u); }
std::uint32_t DataOf(std::uint32_t i) {
  const std::uint32_t d = i * 2654435761u;
  return d == kData ? d + 1 : d;
}

// The session, the trace file written and loaded (once).
bool Start() {
  static int state = 0;
  if (state != 0) return state > 0;
  state = -1;
  if (!BENCH_StartSimulatorSession("tracefind")) return false;
  TRACE_RegisterSearchCommands();
  WIN_SetDisplayMaximum(160, 80, 8, 16);
  WIN_SetScreenSize(160, 80);
  const std::string file = BENCH_TempDirectory("tracefind") + "/find.ad";
  {
    tracewriter::Spec spec;
    spec.recordSize = 20;
    spec.packing = 1;
    spec.header.timestamps = 1;
    spec.header.recordFormat = 0;
    spec.header.last = kRecords - 1;
    spec.records.resize(static_cast<std::size_t>(kRecords) * 20);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kRecords); ++i) {
      std::uint8_t* r = &spec.records[static_cast<std::size_t>(i) * 20];
      StoreU64LE(r, 128ull * (i + 1));
      StoreU32LE(r + 8, AddressOf(i));
      StoreU32LE(r + 12, DataOf(i));
      r[16] = 0;
      r[18] = 2;  // a program fetch
    }
    const tracewriter::Bytes content = tracewriter::Build(spec);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  if (!Run("Trace.LOAD " + file)) return false;
  const TraceObject* o = TRACE_Current();
  if (!o || o->Last() - o->First() + 1 != kRecords) return false;
  state = 1;
  return true;
}

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

std::string Condition() { return "Address " + Hex(kAddress) + " Data " + Hex(kData); }

void BM_TraceFind(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no loaded trace of 10 million records");
    return;
  }
  const std::string line = "Trace.Find " + Condition();
  for (auto _ : state) {
    if (!Run(line) || ZEV_FoundFlag() != 0) {
      state.SkipWithError("the Find failed or found a record");
      return;
    }
  }
  char text[kMessageCells + 1] = {};
  WIN_CopyMessageText(text, sizeof text);
  state.SetLabel(text);
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TraceFind)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TraceFindAll(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no loaded trace of 10 million records");
    return;
  }
  std::int64_t slices = 0;
  for (auto _ : state) {
    while (WindowRecord* old = WIN_At(0)) WIN_Close(*old);
    if (!Run("Trace.FindAll " + Condition())) {
      state.SkipWithError("FindAll failed");
      return;
    }
    WindowRecord* w = WIN_At(0);
    FindAllScan* scan = w ? TRACE_FindAllScanOf(*w) : nullptr;
    if (!scan) {
      state.SkipWithError("no result list");
      return;
    }
    while (!scan->done) {
      TRACE_ListDraw(*w);
      ++slices;
    }
  }
  state.counters["slices"] = benchmark::Counter(static_cast<double>(slices), benchmark::Counter::kAvgIterations);
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TraceFindAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepChannelDump(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no loaded trace of 10 million records");
    return;
  }
  if (std::system("grep -V >/dev/null 2>&1") != 0) {
    state.SkipWithError("no grep");
    return;
  }
  const std::string dump = BENCH_TempDirectory("tracefind") + "/find.dump";
  if (!std::filesystem::exists(dump) && !Run("Trace.EXPORT " + dump + " Address Data /RAW")) {
    state.SkipWithError("no channel dump");
    return;
  }
  // The dump rows: the time, then the address and the data, little-endian.
  std::string pattern;
  for (std::uint32_t v : {kAddress, kData})
    for (int k = 0; k < 4; ++k) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", (v >> (8 * k)) & 0xFF);
      pattern += b;
    }
  const std::string command = "LC_ALL=C grep -c -a -P '" + pattern + "' " + dump + " >/dev/null";
  for (auto _ : state) {
    // grep answers 1 when it counted no line.
    const int rc = std::system(command.c_str());
    if (rc == -1) {
      state.SkipWithError("grep did not run");
      return;
    }
  }
  state.counters["dump_bytes"] = static_cast<double>(std::filesystem::file_size(dump));
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GrepChannelDump)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
