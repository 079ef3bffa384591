// Speed of the trace list over a long bus trace: the QEMU run of the -O2
// trace program (tests/trace_core/fixtures/flow2.elf, its fetches repeated)
// as a trace file of one opcode fetch per instruction, loaded with
// "Trace.LOAD" on the built-in simulator with the program in its memory.
// The lists show the default items with the reconstructed instructions.
//   BM_TraceListRedraw/0   a redraw pass of a 60-row list at a position in
//                          the middle of 10 million records, after the
//                          first pass there (goal: 20 ms or less)
//   BM_TraceListRedraw/1   the same at a new position in every pass
//   BM_TraceListPaging     paging down through 100,000 records; the
//                          read-ahead at the end and the largest one seen
//                          (they must not grow past what a page needs)
//   BM_TraceListPrint      "WinPrint.Trace.List" of 100,000 reconstructed
//                          instructions into kvn.lst, beside the
//                          reference disassembler (nios2-elf-objdump -D of
//                          the same 100,000 instruction words in their
//                          executed order; skipped without the tool)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/host/platform.h"
#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "tests/support/peers.h"
#include "tests/trace_display/list_reference.h"
#include "trace/display/listwin.h"
#include "window/win.h"

namespace {

constexpr int kRows = 60;
constexpr std::size_t kLongTrace = 10'000'000;
constexpr std::size_t kPrintedInstructions = 100'000;
constexpr std::int32_t kPagedRecords = 100'000;
// The default items with the disassembly of the reconstructed instructions
// in front.
constexpr const char* kItems = "List.Asm DEFault";

bool Run(const std::string& line) { return CBF_Execute(("B::" + line).c_str()) == 1; }

// The session with the program loaded and a trace file of `records`
// fetches written into its temporary directory (once per size).
bool Start(std::size_t records, std::string* file) {
  static bool up = false;
  if (!up) {
    // The print file kvn.lst goes into the working directory.
    std::filesystem::current_path(BENCH_TempDirectory("tracelist"));
    if (!BENCH_StartSimulatorSession("tracelist") || !BENCH_LoadProgram("tests/trace_core/fixtures/flow2.elf"))
      return false;
    WIN_SetDisplayMaximum(160, kRows + 20, 8, 16);
    WIN_SetScreenSize(160, kRows + 20);
    up = true;
  }
  *file = BENCH_TempDirectory("tracelist") + "/flow2_" + std::to_string(records) + ".ad";
  if (!std::filesystem::exists(*file)) {
    const std::vector<std::uint32_t> pcs = listref::Pcs();
    if (pcs.empty()) return false;
    listref::WriteFile(*file, tracewriter::Build(listref::FetchTrace(pcs, listref::Code(), records)));
  }
  return true;
}

// A list window of kRows body rows over the loaded file.
WindowRecord* OpenList(std::size_t records) {
  std::string file;
  if (!Start(records, &file)) return nullptr;
  while (WindowRecord* old = WIN_At(0)) WIN_Close(*old);
  if (!Run("Trace.LOAD " + file)) return nullptr;
  WIN_PendingDefinition().width = 120;
  WIN_PendingDefinition().height = kRows + 2;
  if (!Run(std::string("Trace.List ") + kItems)) return nullptr;
  WindowRecord* w = WIN_At(0);
  if (!w || !TRACE_ListState(*w)) return nullptr;
  return w;
}

int Draw(WindowRecord& w) {
  w.redraw |= kRedrawFull;
  WIN_SetCurrent(&w);
  return TRACE_ListDraw(w);
}

// Puts the anchor (the bottom row) on the record `offset` records after
// the first.
void Place(WindowRecord& w, std::int32_t offset) {
  TraceWindowState& s = *TRACE_ListState(w);
  s.followLast = false;
  s.anchor = static_cast<TracePosition>(s.Object()->First() + offset) << 16;
  s.rowOffset = 0;
  s.drawn = false;
}

void BM_TraceListRedraw(benchmark::State& state) {
  WindowRecord* w = OpenList(kLongTrace);
  if (!w) {
    state.SkipWithError("no list window over the long trace");
    return;
  }
  const bool move = state.range(0) != 0;
  std::int32_t offset = static_cast<std::int32_t>(kLongTrace / 2 + 12345);
  Place(*w, offset);
  Draw(*w);  // the first pass at the position
  std::uint32_t seed = 12345;
  int result = 0;
  for (auto _ : state) {
    if (move) {
      seed = seed * 1103515245u + 12345u;
      offset = static_cast<std::int32_t>((seed >> 4) % (kLongTrace - 1000)) + 500;
      Place(*w, offset);
    }
    result = Draw(*w);
  }
  const TraceWindowState& s = *TRACE_ListState(*w);
  state.counters["more_follow"] = result == 2;
  state.counters["records_shown"] = s.lastDrawnRecord - s.topRecord + 1;
  state.counters["rows"] = kRows;
  state.counters["read_ahead"] = s.readAhead;
}
BENCHMARK(BM_TraceListRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TraceListPaging(benchmark::State& state) {
  WindowRecord* w = OpenList(kLongTrace);
  if (!w) {
    state.SkipWithError("no list window over the long trace");
    return;
  }
  const std::int32_t start = static_cast<std::int32_t>(kLongTrace / 3);
  const std::int32_t first = TRACE_ListState(*w)->Object()->First();
  std::int32_t largest = 0;
  std::int64_t pages = 0;
  for (auto _ : state) {
    Place(*w, start);
    Draw(*w);
    while (TRACE_ListState(*w)->topRecord < first + start + kPagedRecords) {
      std::int32_t doneColumns = 0;
      std::int32_t doneRows = 0;
      WIN_SetCurrent(w);
      if (TRACE_ListScroll(*w, 0, kRows, &doneColumns, &doneRows, -1) < 0 || doneRows == 0) {
        state.SkipWithError("paging stopped");
        return;
      }
      Draw(*w);
      largest = std::max(largest, TRACE_ListState(*w)->readAhead);
      ++pages;
    }
  }
  state.counters["pages"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kAvgIterations);
  state.counters["read_ahead_end"] = TRACE_ListState(*w)->readAhead;
  state.counters["read_ahead_max"] = largest;
}
BENCHMARK(BM_TraceListPaging)->Unit(benchmark::kMillisecond)->Iterations(3);

// Seconds of the reference disassembler printing the instruction words of
// the printed trace in their executed order (0: the tool is absent).
double ObjdumpSeconds() {
  static double seconds = -1;
  if (seconds >= 0) return seconds;
  seconds = 0;
  if (!peers::OnPath("nios2-elf-objdump")) return seconds;
  const std::vector<std::uint32_t> pcs = listref::Pcs();
  const std::vector<std::uint8_t> code = listref::Code();
  if (pcs.empty()) return seconds;
  tracewriter::Bytes words;
  for (std::size_t i = 0; i < kPrintedInstructions; ++i) {
    const std::size_t at = pcs[i % pcs.size()] - 0x10000000u;
    for (int k = 0; k < 4; ++k) words.push_back(at + k < code.size() ? code[at + k] : 0);
  }
  const std::string dir = BENCH_TempDirectory("tracelist");
  listref::WriteFile(dir + "/words.bin", words);
  const auto begin = std::chrono::steady_clock::now();
  // -D: a raw binary has no section marked as code for -d.
  const int rc = peers::RunToEnd({"nios2-elf-objdump", "-D", "-b", "binary", "-m", "nios2", "-EL",
                                  "--adjust-vma=0x10000000", dir + "/words.bin"});
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  if (rc == 0) seconds = s;
  return seconds;
}

void BM_TraceListPrint(benchmark::State& state) {
  std::string file;
  if (!Start(kPrintedInstructions, &file) || !Run("Trace.LOAD " + file)) {
    state.SkipWithError("no trace of the printed instructions");
    return;
  }
  const std::string dir = BENCH_TempDirectory("tracelist");
  const double peer = ObjdumpSeconds();
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::filesystem::remove(dir + "/kvn.lst");
    if (!Run(std::string("WinPrint.Trace.List ") + kItems)) {
      state.SkipWithError("WinPrint.Trace.List failed");
      break;
    }
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::error_code ec;
  state.counters["lst_bytes"] = static_cast<double>(std::filesystem::file_size(dir + "/kvn.lst", ec));
  if (state.iterations() > 0 && ours > 0)
    state.counters["instructions_per_s"] = kPrintedInstructions * static_cast<double>(state.iterations()) / ours;
  if (peer > 0) state.counters["objdump_instructions_per_s"] = kPrintedInstructions / peer;
}
BENCHMARK(BM_TraceListPrint)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
