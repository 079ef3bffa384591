// The instruction statistic against awk, and its file.  The goals:
// ISTATistic.ADD (ISTAT_AddFromTrace over the reconstructed program flow:
// flow reconstruction and the collector) counts 10 million instructions per
// second or more; SAVE and LOAD of a table covering 64 MB of code run at
// 200 MB of code per second or more.  Beside ADD, the time awk needs to
// count the runs per address from QEMU's exec log of the same run:
//   awk '{ n[substr($4, 11, 8)]++ } END { for (p in n) print p, n[p] }' calls.log
// Both report instructions per second (items_per_second); the awk figure is
// the wall time of the awk process, from its start to its exit.
//
// The program is bench/nestprog/calls.elf (bench/nestprog/build.sh).  When
// the bench starts, qemu-system-nios2 runs it single-stepped with its exec
// log, from _start up to the first arrival at "done" (about 10.06 million
// instructions); the log goes into the program's temporary directory, the
// executed addresses are cut into one flow record per block of code, at
// instruction i x 128 time units (bench/nest_flow.h).  Without QEMU or awk
// the ADD benchmarks are skipped.  Before the first figure is reported, ADD
// is checked against awk: every address has as many runs (execCount +
// notExecCount) as awk counted.  The bench fails (exit status 1) when they differ.
//
// The file benchmarks make a table of 64 MB of code: every word an executed
// instruction (flags 0x03 on its first byte, 0x01 on the others) with a
// count from 1 to 1000, a time of 128 units per run and, on every eighth
// word, a branch with runs not taken; SAVE writes it into the temporary
// directory (bytes_per_second: bytes of code), LOAD reads that file back
// and checks that it saves to the same bytes once.  Beside them the
// encoder alone and the parser alone, in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/calls_log.h"
#include "core/cbf.h"
#include "trace/flow/flowexpand.h"
#include "trace/stat/istat.h"
#include "trace/stat/istatfile.h"

namespace {

constexpr const char* kName = "istat";
const char* const kAwkProgram = "{ n[substr($4, 11, 8)]++ } END { for (p in n) print p, n[p] }";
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

double RunAwk(const std::string& log, std::map<std::string, std::int64_t>* counts) {
  return callslog::RunAwk(kName, kAwkProgram, log, counts);
}

// The runs per address of the table against awk's counts.
void Check(const Recorded& r) {
  std::map<std::string, std::int64_t> awked;
  RunAwk(r.log, &awked);
  const IstatTable* t = ISTAT_Table();
  if (!t) Fail("no table");
  std::int64_t all = 0;
  for (const auto& [pc, want] : awked) {
    const auto a = static_cast<std::uint32_t>(std::stoul(pc, nullptr, 16));
    const IstatEntry e = t->Entry(a, kAccessProgram);
    const auto got = static_cast<std::int64_t>(e.execCount + e.notExecCount);
    if (got != want) Fail(pc + ": " + std::to_string(got) + " runs, awk counted " + std::to_string(want));
    all += want;
  }
  if (all != r.trace->instructions) Fail("awk counted " + std::to_string(all) + " instructions");
}

void BM_IstatAddQemuRun(benchmark::State& state) {
  Recorded& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    ISTAT_Close();
    state.ResumeTiming();
    if (!ISTAT_AddFromTrace(r.trace->cell, false)) Fail("ADD was interrupted");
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
BENCHMARK(BM_IstatAddQemuRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AwkCountRunsPerAddress(benchmark::State& state) {
  Recorded& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(RunAwk(r.log, nullptr));
  state.SetItemsProcessed(state.iterations() * r.trace->instructions);
}
BENCHMARK(BM_AwkCountRunsPerAddress)->Unit(benchmark::kMillisecond)->UseManualTime();

// ---- The file ---------------------------------------------------------------------------------

// The table of 64 MB of code.
IstatTable BigTable() {
  IstatTable t;
  std::uint32_t seed = 12345;
  for (std::uint32_t page = 0; page < kCodeBytes; page += kIstatPageBytes) {
    IstatPage* p = t.GetPage(kCodeBase + page, kAccessProgram);
    for (std::uint32_t low = 0; low < kIstatPageBytes; low += 4) {
      seed = seed * 1103515245u + 12345u;
      const std::uint64_t runs = 1 + (seed >> 16) % 1000;
      const bool branch = (low & 0x1C) == 0x1C;
      const std::uint64_t notTaken = branch ? runs / 3 : 0;
      p->flags[low] = static_cast<std::uint8_t>(branch ? 0x07 : 0x03);
      p->flags[low + 1] = p->flags[low + 2] = p->flags[low + 3] = 0x01;
      p->Counts(low) = IstatCounts{runs - notTaken, notTaken, runs * 128};
    }
  }
  return t;
}

std::string FilePath() { return (Dir() / "big.acd").string(); }

void BM_IstatSave64MB(benchmark::State& state) {
  Up();
  ISTAT_Replace(BigTable());
  for (auto _ : state) {
    if (CBF_Execute(("B::Analyzer.ISTAT.SAVE " + FilePath()).c_str()) != 1) Fail("SAVE failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kCodeBytes);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(FilePath())) / (1 << 20);
  ISTAT_Close();
}
BENCHMARK(BM_IstatSave64MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_IstatLoad64MB(benchmark::State& state) {
  Up();
  ISTAT_Replace(BigTable());
  if (CBF_Execute(("B::Analyzer.ISTAT.SAVE " + FilePath()).c_str()) != 1) Fail("SAVE failed");
  const std::vector<std::uint8_t> saved = ISTAT_FileBytes(*ISTAT_Table());
  ISTAT_Close();
  bool checked = false;
  for (auto _ : state) {
    if (CBF_Execute(("B::Analyzer.ISTAT.LOAD " + FilePath()).c_str()) != 1) Fail("LOAD failed");
    if (!checked) {
      state.PauseTiming();
      if (!ISTAT_Table() || ISTAT_FileBytes(*ISTAT_Table()) != saved) Fail("LOAD gave another table");
      checked = true;
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kCodeBytes);
  ISTAT_Close();
}
BENCHMARK(BM_IstatLoad64MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

// The parts of SAVE and LOAD: the records of the table encoded into one
// reused buffer (no file), and the file's bytes in memory parsed into a new
// table.
void BM_IstatEncode64MB(benchmark::State& state) {
  const IstatTable table = BigTable();
  std::vector<std::uint8_t> record(kIstatRecordBuild + 4);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = kIstatFileHeadBytes;
    table.ForEachPage([&](std::uint32_t space, std::uint32_t address, const IstatPage& page) {
      bytes += ISTAT_EncodeRecord(record.data(), false, space, address, page);
      return true;
    });
    benchmark::DoNotOptimize(record.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kCodeBytes);
  state.counters["file_MB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_IstatEncode64MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_IstatParse64MB(benchmark::State& state) {
  const std::vector<std::uint8_t> file = ISTAT_FileBytes(BigTable());
  for (auto _ : state) {
    IstatTable table;
    if (ISTAT_ParseFile(file, table) != IstatFileStatus::Ok) Fail("the bytes did not parse");
    state.PauseTiming();
    table = IstatTable();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kCodeBytes);
}
BENCHMARK(BM_IstatParse64MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
