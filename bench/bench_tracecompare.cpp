// ComPare of a trace with a trace file of the same records: 10 million
// records held in memory (the live trace) against a packed trace file of
// them loaded for reference (/FILE).  No record differs, so every pass
// compares all of them.  Figures are records compared per second; the goal
// is 10 million records per second or more.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/sim_session.h"
#include "bench/trace_records.h"
#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracepack.h"
#include "trace/display/tracesearch.h"

namespace {

constexpr std::size_t kRecords = 10'000'000;
constexpr unsigned kSize = 12;

// The live trace: the stored records in memory, unpacked as the file
// reader unpacks them.
struct MemoryTrace {
  TraceObject object;
  const std::vector<std::uint8_t>* records = nullptr;
};

int MemoryRead(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
  const auto* t = static_cast<const MemoryTrace*>(o->backEndPointers[0]);
  if (n < o->First() || n > o->Last()) return 0x55;
  TRACE_ClearRecord(*out);
  ANA_UnpackStoredRecord(o, 0, &(*t->records)[static_cast<std::size_t>(n - 1) * kSize], out);
  return 0;
}

CommandEntry g_table[] = {
    {kCmdCommand, "CP", "COMPARE", " ComPare ", 0, &TRACE_CmdCompare, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void BM_CompareWithFile(benchmark::State& state) {
  const std::string dir = BENCH_TempDirectory("tracecompare");
  BENCH_StartSimulatorDebugger(dir);
  CommandEntry* root = DEV_Debugger()->rootTable;
  DEV_Debugger()->rootTable = g_table;
  DEV_InitAll();

  const std::vector<std::uint8_t> records = benchtrace::FlowRecords(kRecords, kSize, 4711, 0x1'0000'0000ull);
  const std::string path = dir + "/compare.ad";
  {
    const std::vector<std::uint8_t> content = benchtrace::TraceFileContent(records, kSize, 2);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  TraceSource source;
  ANA_InitObject(&source);
  source.name = "Analyzer";
  TraceObject file;
  ANA_InitFromDescriptor(&file, &source, 0);
  if (ANA_LoadTraceFileInto(&file, path.c_str(), kTraceAnalyzerMagic) != 1 || file.stateFn(&file, nullptr) < 0) {
    state.SkipWithError("the file did not load");
    return;
  }
  MemoryTrace live;
  ANA_InitObject(&live.object);
  live.object.name = "Analyzer";
  live.object.own.first = 1;
  live.object.own.last = static_cast<std::int32_t>(kRecords);
  live.object.recordCount = static_cast<std::int32_t>(kRecords);
  live.object.hasTimestamps = 1;
  live.object.recordSize = static_cast<std::int32_t>(kSize);
  live.object.readFn = &MemoryRead;
  live.object.stateFn = [](TraceObject*, const void*) { return 0; };
  live.object.backEndPointers[0] = &live;
  live.records = &records;

  TraceObject* liveCell = &live.object;
  TraceObject* fileCell = &file;
  for (auto _ : state) {
    TRACE_CurrentSlot = &liveCell;
    TRACE_CtsSlot = &fileCell;
    WIN_ClearMessageLine();
    if (!CBF_Execute("CP Address /FILE") || ZEV_FoundFlag() != 0) {
      char text[kMessageCells + 1] = {};
      WIN_CopyMessageText(text, sizeof text);
      state.SkipWithError(("the compare failed or found a difference: " + std::string(text) + " " +
                           std::string(WIN_MessageHelpKey()))
                              .c_str());
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
  ANA_FreeObjectBuffers(&file);
  DEV_Debugger()->rootTable = root;
  std::remove(path.c_str());
}
BENCHMARK(BM_CompareWithFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
