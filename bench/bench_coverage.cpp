// Coverage against awk, and the coverage file.  The goals: COVerage.add
// (COV_AddFromTrace over the reconstructed program flow: flow
// reconstruction and the collector) marks 20 million instructions per
// second or more; SAVE and LOAD of a table covering 64 MB of code run at
// 200 MB of code per second or more.  Beside add, the time awk needs to
// build the set of executed addresses from QEMU's exec log of the same run:
//   awk '{ s[substr($4, 11, 8)] = 1 } END { for (p in s) print p, 1 }' calls.log
// Both report instructions per second (items_per_second); the awk figure is
// the wall time of the awk process, from its start to its exit.
//
// The program is bench/nestprog/calls.elf (bench/nestprog/build.sh).  When
// the bench starts, qemu-system-nios2 runs it single-stepped with its exec
// log, from _start up to the first arrival at "done" (about 10 million
// instructions); the log goes into the program's temporary directory, the
// executed addresses are cut into one flow record per block of code, at
// instruction i x 128 time units (bench/nest_flow.h).  Without QEMU or awk
// the add benchmarks are skipped.  Before the first figure is reported, add
// is checked against awk: the executed bytes are awk's addresses, 4 bytes
// each, and each of them starts an instruction.  The bench fails (exit status 1) when they
// differ.
//
// The file benchmarks make a table of 64 MB of code (every word an executed
// instruction, flags 0x03 and 0x01, every eighth a branch taken only); SAVE
// writes it into the temporary directory (bytes_per_second: bytes of code),
// LOAD reads that file back and checks once that it gives the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/calls_log.h"
#include "core/cbf.h"
#include "cpu/dis.h"
#include "trace/flow/flowclient.h"
#include "trace/flow/flowexpand.h"
#include "trace/stat/coverage.h"
#include "trace/stat/covfile.h"

namespace {

constexpr const char* kName = "coverage";
const char* const kAwkProgram = "{ s[substr($4, 11, 8)] = 1 } END { for (p in s) print p, 1 }";
constexpr std::size_t kMostInstructions = 30'000'000;
constexpr std::uint32_t kCodeBytes = 64u << 20;
constexpr std::uint32_t kCodeBase = 0x10000000;
using callslog::Dir;
using callslog::Recorded;

[[noreturn]] void Fail(const std::string& what) { callslog::Fail(kName, what); }
void Up() { callslog::Up(kName); }

Recorded& Shared() {
  static Recorded recorded(kName, kMostInstructions);
  return recorded;
}

double RunAwk(const std::string& log, std::map<std::string, std::int64_t>* set) {
  return callslog::RunAwk(kName, kAwkProgram, log, set);
}

// The executed bytes of the table against awk's set of addresses.
void Check(const Recorded& r) {
  std::map<std::string, std::int64_t> awked;
  RunAwk(r.log, &awked);
  for (const auto& [pc, one] : awked) {
    const auto a = static_cast<std::uint32_t>(std::stoul(pc, nullptr, 16));
    if ((COV_Flags(a, kAccessProgram) & (kCovExecuted | kCovFirstByte)) != (kCovExecuted | kCovFirstByte))
      Fail(pc + " is not an executed instruction start");
  }
  std::uint64_t executed = 0;
  COV_Table().ForEachPage([&](std::uint32_t, std::uint32_t, const CoveragePage& page) {
    for (std::uint8_t f : page.flags) executed += f & kCovExecuted;
    return true;
  });
  if (executed != 4 * awked.size())
    Fail(std::to_string(executed) + " executed bytes, awk found " + std::to_string(awked.size()) + " addresses");
}

void BM_CoverageAddQemuRun(benchmark::State& state) {
  Recorded& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    COV_Release();
    state.ResumeTiming();
    if (!COV_AddFromTrace(r.trace->cell, {})) Fail("add was interrupted");
    state.PauseTiming();
    if (!r.checked) {
      Check(r);
      r.checked = true;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * r.trace->instructions);
  state.counters["instructions"] = static_cast<double>(r.trace->instructions);
}
BENCHMARK(BM_CoverageAddQemuRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The flow walk alone, with a client that only counts: what add costs
// beyond it is the collector's.
struct Counting final : FlowClient {
  std::int64_t n = 0;
  bool Instruction(const FlowInstruction&) override {
    ++n;
    return true;
  }
};

void BM_FlowWalkOnly(benchmark::State& state) {
  Recorded& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return;
  }
  for (auto _ : state) {
    Counting c;
    if (TRACE_WalkFlow(r.trace->cell, r.trace->cell->First(), r.trace->cell->Last(), kFlowModeCoverage, 0x2001, c) != 0 ||
        c.n != r.trace->instructions)
      Fail("the walk lost instructions");
  }
  state.SetItemsProcessed(state.iterations() * r.trace->instructions);
}
BENCHMARK(BM_FlowWalkOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The collector alone over the instructions of the run, as the walk hands
// them over (branches resolved by the next address).
void BM_CollectorOnly(benchmark::State& state) {
  Recorded& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return;
  }
  static const std::uint8_t code[4] = {0x3a, 0x88, 0x00, 0x00};
  const std::vector<std::uint32_t>& pcs = r.pcs;
  for (auto _ : state) {
    CoverageTable table;
    CoverageCollector c(table);
    FlowInstruction f;
    f.length = 4;
    f.code = code;
    for (std::size_t i = 0; i < pcs.size(); ++i) {
      f.address = AddressValue{pcs[i], kAccessProgram};
      f.discontinuity = i > 0 && pcs[i] != pcs[i - 1] + 4 ? 0x2000 : 0;
      // Every instruction before a jump counts as a conditional branch.
      f.cls = i + 1 < pcs.size() && pcs[i + 1] != pcs[i] + 4 ? kDisFlagBranch : 0;
      c.Add(f);
    }
    benchmark::DoNotOptimize(table.PageCount());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pcs.size()));
}
BENCHMARK(BM_CollectorOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AwkExecutedAddressSet(benchmark::State& state) {
  Recorded& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(RunAwk(r.log, nullptr));
  state.SetItemsProcessed(state.iterations() * r.trace->instructions);
}
BENCHMARK(BM_AwkExecutedAddressSet)->Unit(benchmark::kMillisecond)->UseManualTime();

// ---- The file ---------------------------------------------------------------------------------

CoverageTable BigTable() {
  CoverageTable t;
  if (!t.Create(false)) Fail("no memory");
  for (std::uint32_t page = 0; page < kCodeBytes; page += kCovPageBytes) {
    CoveragePage* p = t.GetPage(kCodeBase + page, kAccessProgram);
    if (!p) Fail("no memory");
    for (std::uint32_t low = 0; low < kCovPageBytes; low += 4) {
      const bool branch = (low & 0x1C) == 0x1C;
      p->flags[low] = static_cast<std::uint8_t>(branch ? 0x0F : 0x03);
      p->flags[low + 1] = p->flags[low + 2] = p->flags[low + 3] = 0x01;
    }
  }
  return t;
}

std::string FilePath() { return (Dir() / "big.acd").string(); }

void BM_CoverageSave64MB(benchmark::State& state) {
  Up();
  COV_Replace(BigTable());
  for (auto _ : state) {
    if (CBF_Execute(("B::Analyzer.COVerage.SAVE " + FilePath()).c_str()) != 1) Fail("SAVE failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kCodeBytes);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(FilePath())) / (1 << 20);
  COV_Release();
}
BENCHMARK(BM_CoverageSave64MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CoverageLoad64MB(benchmark::State& state) {
  Up();
  COV_Replace(BigTable());
  if (CBF_Execute(("B::Analyzer.COVerage.SAVE " + FilePath()).c_str()) != 1) Fail("SAVE failed");
  const std::vector<std::uint8_t> saved = COV_FileBytes(COV_Table(), false);
  COV_Release();
  bool checked = false;
  for (auto _ : state) {
    if (CBF_Execute(("B::Analyzer.COVerage.LOAD " + FilePath()).c_str()) != 1) Fail("LOAD failed");
    if (!checked) {
      state.PauseTiming();
      if (COV_FileBytes(COV_Table(), false) != saved) Fail("LOAD gave another table");
      checked = true;
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kCodeBytes);
  COV_Release();
}
BENCHMARK(BM_CoverageLoad64MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
