// The code statistics over traces with program flow.  The flow trace of
// each QEMU reference recording, expanded instruction by instruction, gives
// the table of its program-record file (by symbol and by line) and the time
// slots of the profile chart, also when the walk is cut into slices or
// stopped by a read error; records that carry their program address give
// the table as well; two interleaved runs on two cores give per-core entries
// with SplitCORE and their sums with MergeCORE.  Small traces over straight
// code show what each record kind books: error records, records without an
// address, pure flow records, repeated flow records (also on another core
// and with stored flow), records that cannot be placed in time, and the
// records of the program-record engine.  The flow form of the walk trace of
// the speed goals runs through the instructions its log lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/host/os.h"
#include "cpu/discache.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/support/walk_trace.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/recording.h"
#include "tests/trace_stat/slice_clock.h"
#include "trace/core/tracefile.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowtypes.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statdump.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statprogram.h"

namespace {

using statrecording::kTick;

using heldtrace::FlowTrace;
using heldtrace::Records;

using statclock::ClockGuard;
using statclock::kStill;
using statclock::kTicking;

// A code statistic over the trace in the slot, run slice after slice to
// the end; errors of the read callback are retried.
struct Analysis {
  std::unique_ptr<StatContext> context = std::make_unique<StatContext>();
  int slices = 0;
  int errors = 0;
  int result = 0;
};
Analysis Analyse(TraceObject** cell, std::uint32_t flags, int splitCore = 0, const OsClockHooks* clock = nullptr,
                 std::uint32_t kindWord = 1, std::int64_t slotWidth = 0) {
  Analysis a;
  StatContext& c = *a.context;
  STAT_InitContext(c, cell, kindWord, nullptr, 0, -1, -1, splitCore);
  EXPECT_EQ(STAT_ResetAnalysis(c, 1), 0);
  c.analysisFlags = flags;
  c.nameLimit = 60;
  if (slotWidth) c.slotWidth = slotWidth;
  ClockGuard guard(clock ? clock : &kStill);
  do {
    a.result = STAT_AnalyseStep(*cell, c, nullptr);
    ++a.slices;
    if (a.result != 0 && a.result != kStatSliceAgain) ++a.errors;
  } while (a.result != 0 && a.slices < 100000);
  return a;
}

constexpr std::uint32_t kSymbols = kStatItemCode | kStatItemSymbols;
constexpr std::uint32_t kLines = kStatItemCode;

// One row of a result table.
struct Row {
  std::string name;
  std::uint64_t count = 0;
  std::int64_t total = 0;
  std::int64_t min = 0;
  std::int64_t max = 0;
  const StatEntry* entry = nullptr;
};
std::vector<Row> Table(const StatContext& c) {
  std::vector<Row> rows;
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (e->newer) continue;
    rows.push_back({std::string(e->displayBuffer, e->nameLength), e->count, e->totalTime, e->minTime, e->maxTime, e});
  }
  return rows;
}

// A flow record: n instructions from start on the core at time t (unset:
// without time stamp), no change of flow taken.
TraceRecord Flow(std::int64_t t, std::uint32_t start, std::uint32_t n, AccessWord access, std::uint8_t core = 0) {
  TraceRecord r = flowref::Record({start, n * 4, 0}, t);
  const AddressValue a{start, access};
  FLOW_SetAddress(r, a);
  r.logicalAddress = a;
  r.formatDigits[0] = core;
  return r;
}

// The flow trace of executed addresses with the program's access word,
// closed by a flow record without instructions at the time after the last
// one (the end of the trace).
std::vector<TraceRecord> FlowTraceOf(const std::vector<std::uint32_t>& pcs, AccessWord access,
                                     std::int64_t offset = 0, std::uint8_t core = 0) {
  std::vector<TraceRecord> records = statrecording::FlowRecords(pcs);
  for (TraceRecord& r : records) {
    const AddressValue a{FLOW_Address(r).offset, access};
    FLOW_SetAddress(r, a);
    r.logicalAddress = a;
    r.timestamp = r.timestamp + offset;
    r.formatDigits[0] = core;
  }
  records.push_back(Flow(static_cast<std::int64_t>(pcs.size()) * kTick + offset, pcs.back(), 0, access, core));
  return records;
}

// The program-record trace file of a recording, loaded.
struct ProgramFile {
  TraceSource source;
  TraceObject file;
  TraceObject* cell = &file;
  bool loaded = false;

  explicit ProgramFile(const std::string& path, const std::string& recording) {
    statrecording::WriteProgramRecords(path, recording);
    ANA_InitObject(&source);
    ANA_InitFromDescriptor(&file, &source, 0);
    loaded = ANA_LoadTraceFileInto(&file, path.c_str(), kTraceAnalyzerMagic) == 1 && file.stateFn(&file, nullptr) == 1;
  }
  ~ProgramFile() { ANA_FreeObjectBuffers(&file); }
  // The access word of the program fetches.
  AccessWord Access() {
    TraceRecord r;
    TRACE_ClearRecord(r);
    file.readFn(&file, file.First(), &r, kTraceReadAll);
    return r.addressValue.access;
  }
};

// The function of every address by the ranges of nm -S.
struct Functions {
  struct Range {
    std::uint32_t low, size;
    std::string name;
  };
  std::vector<Range> ranges;
  explicit Functions(const std::string& recording) {
    std::ifstream in(statrecording::Path(recording + ".syms"));
    std::string address, size, type, name;
    while (in >> address >> size >> type >> name)
      ranges.push_back({static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)),
                        static_cast<std::uint32_t>(std::stoul(size, nullptr, 16)), name});
  }
  const Range* Of(std::uint32_t pc) const {
    for (const Range& f : ranges)
      if (pc >= f.low && pc - f.low < f.size) return &f;
    return nullptr;
  }
  // How often each function became current in the executed addresses.
  std::map<std::uint32_t, std::int64_t> Intervals(const std::vector<std::uint32_t>& pcs) const {
    std::map<std::uint32_t, std::int64_t> out;
    const Range* previous = nullptr;
    for (std::size_t i = 0; i < pcs.size(); ++i) {
      const Range* f = Of(pcs[i]);
      if (f && (i == 0 || f != previous)) ++out[f->low];
      previous = f;
    }
    return out;
  }
};

class StatFlowRecordingTest : public flowref::CacheTest {
 protected:
  // Loads the recording's program (code and symbols) with empty code caches.
  void Load(const std::string& recording) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path(recording + ".elf")), "") << Message();
    ANA_ResetCodeLines();
    DIS_ResetCache();
  }
};

// Instruction i of the flow trace runs at i x kTick as the record i of the
// program-record file does; the flow trace ends one tick after its last
// instruction, the file at the last record.  So every entry has the same
// count and times, except that the entry current at the end runs one tick
// longer over the flow trace, and the flow trace's figures are those of the
// script over the QEMU log.
TEST_F(StatFlowRecordingTest, FlowTraceGivesTheTableOfTheProgramRecords) {
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    Load(recording);
    ProgramFile program(Path("program.ad"), recording);
    ASSERT_TRUE(program.loaded);
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
    for (const std::uint32_t flags : {kSymbols, kLines}) {
      SCOPED_TRACE(flags == kSymbols ? "sYmbol" : "Line");
      const Analysis byRecords = Analyse(&program.cell, flags);
      ASSERT_EQ(byRecords.result, 0);
      const std::vector<Row> want = Table(*byRecords.context);
      const StatEntry* last = byRecords.context->currentEntries[0];

      FlowTrace trace(FlowTraceOf(pcs, program.Access()), true, false);
      const Analysis byFlow = Analyse(&trace.cell, flags);
      ASSERT_EQ(byFlow.result, 0);
      const StatContext& c = *byFlow.context;
      EXPECT_EQ(c.state, kStatStateRunning);
      EXPECT_EQ(c.processedCount, static_cast<std::int32_t>(Records().records.size()));
      const std::vector<Row> got = Table(c);
      ASSERT_EQ(got.size(), want.size());
      ASSERT_GT(got.size(), 8u);
      for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].count, want[i].count);
        EXPECT_EQ(got[i].min, want[i].min);
        const std::int64_t longer = want[i].entry == last ? kTick : 0;
        EXPECT_EQ(got[i].total, want[i].total + longer);
        if (!longer) {
          EXPECT_EQ(got[i].max, want[i].max);
        }
      }
      if (flags == kSymbols) {
        for (const auto& [name, f] : statrecording::ReadExpected(recording).functions) {
          SCOPED_TRACE(name);
          const std::uint32_t low = f.low;
          const auto row = std::find_if(got.begin(), got.end(), [&](const Row& r) {
            return r.entry->accessWord != 0 && r.entry->address == low;
          });
          ASSERT_NE(row, got.end());
          EXPECT_EQ(static_cast<std::int64_t>(row->count), f.figures.intervals);
          EXPECT_EQ(row->total, f.figures.total);
        }
      }
    }
  }
}

// A trace with program flow whose records carry the executed address (one
// per instruction, with a pure flow record after every seventh, which is
// not counted) gives the program-record file's table.
TEST_F(StatFlowRecordingTest, RecordsWithTheirProgramAddressGiveTheTableOfTheProgramRecords) {
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    Load(recording);
    ProgramFile program(Path("program.ad"), recording);
    ASSERT_TRUE(program.loaded);
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
    std::vector<TraceRecord> records;
    for (std::size_t i = 0; i < pcs.size(); ++i) {
      TraceRecord r;
      TRACE_ClearRecord(r);
      r.flags = 0x80000;
      r.timestamp = static_cast<std::int64_t>(i) * kTick;
      r.addressValue = AddressValue{pcs[i], program.Access()};
      records.push_back(r);
      if (i % 7 == 6) {
        r.flags = 0x40008;
        records.push_back(r);
      }
    }
    for (const std::uint32_t flags : {kSymbols, kLines}) {
      SCOPED_TRACE(flags == kSymbols ? "sYmbol" : "Line");
      const Analysis byFile = Analyse(&program.cell, flags);
      ASSERT_EQ(byFile.result, 0);
      FlowTrace trace(records, false, false);
      const Analysis byRecords = Analyse(&trace.cell, flags);
      ASSERT_EQ(byRecords.result, 0);
      EXPECT_EQ(byRecords.context->state, kStatStateRunning);
      EXPECT_EQ(byRecords.context->processedCount, static_cast<std::int32_t>(pcs.size()));
      const std::vector<Row> want = Table(*byFile.context), got = Table(*byRecords.context);
      ASSERT_EQ(got.size(), want.size());
      ASSERT_GT(got.size(), 8u);
      for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].count, want[i].count);
        EXPECT_EQ(got[i].total, want[i].total);
        EXPECT_EQ(got[i].min, want[i].min);
        EXPECT_EQ(got[i].max, want[i].max);
      }
    }
  }
}

// The profile chart's time slots (kind 10) over the flow trace are those
// over the program-record file up to the last instruction: the slots are
// written before the instructions, also inside repeated flow records, which
// a table would not expand again.  (Only the slot at the end of the trace
// differs, which lies one tick later over the flow trace.)
TEST_F(StatFlowRecordingTest, TimeSlotsOfTheFlowTraceAreThoseOfTheProgramRecords) {
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    Load(recording);
    ProgramFile program(Path("program.ad"), recording);
    ASSERT_TRUE(program.loaded);
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
    const std::int64_t lastInstruction = static_cast<std::int64_t>(pcs.size() - 1) * kTick;
    // The slot lines before the last instruction.
    auto slots = [&](const StatContext& c) {
      std::vector<std::string> out;
      for (const std::string& line : STAT_DumpContext(c)) {
        long long n = 0, t = 0;
        if (std::sscanf(line.c_str(), "slot %lld time %lld", &n, &t) == 2 && t < lastInstruction) out.push_back(line);
      }
      return out;
    };
    for (const std::int64_t width : {std::int64_t{5000}, std::int64_t{3 * kTick}}) {
      SCOPED_TRACE(width);
      const Analysis byRecords = Analyse(&program.cell, kSymbols, 0, nullptr, 10, width);
      ASSERT_EQ(byRecords.result, 0);
      const std::vector<std::string> want = slots(*byRecords.context);
      ASSERT_GT(want.size(), 20u);
      FlowTrace trace(FlowTraceOf(pcs, program.Access()), true, false);
      const Analysis byFlow = Analyse(&trace.cell, kSymbols, 0, nullptr, 10, width);
      ASSERT_EQ(byFlow.result, 0);
      const std::vector<std::string> got = slots(*byFlow.context);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]);
    }
  }
}

// A window's walk: slices cut by the clock between blocks, or a read
// error in the middle after which the walk goes on at the same block, give
// the dump of the walk in one slice.
TEST_F(StatFlowRecordingTest, AWalkCutIntoSlicesOrStoppedByAReadErrorGivesTheSameResult) {
  Load("stat_O0");
  ProgramFile program(Path("program.ad"), "stat_O0");
  ASSERT_TRUE(program.loaded);
  // The program run four times over.
  const std::vector<std::uint32_t> run = statrecording::Pcs("stat_O0");
  std::vector<std::uint32_t> pcs;
  for (int i = 0; i < 4; ++i) pcs.insert(pcs.end(), run.begin(), run.end());
  const std::vector<TraceRecord> records = FlowTraceOf(pcs, program.Access());
  ASSERT_GT(records.size(), 3u * 128u);
  std::vector<std::string> one;
  {
    FlowTrace trace(records, true, false);
    const Analysis a = Analyse(&trace.cell, kSymbols);
    EXPECT_EQ(a.slices, 1);
    one = STAT_DumpContext(*a.context);
  }
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one.front().rfind("state 0 ", 0), 0u) << one.front();
  {
    FlowTrace trace(records, true, false);
    const Analysis a = Analyse(&trace.cell, kSymbols, 0, &kTicking);
    EXPECT_GE(a.slices, 2);
    EXPECT_EQ(STAT_DumpContext(*a.context), one);
  }
  {
    FlowTrace trace(records, true, false);
    Records().failAt = 300;
    const Analysis a = Analyse(&trace.cell, kSymbols);
    EXPECT_EQ(a.errors, 1);
    EXPECT_EQ(STAT_DumpContext(*a.context), one);
  }
}

// Two cores run the program, the second from 37 ticks later, and the trace
// ends with the first: the second core's part is a prefix of the run.
// SplitCORE gives each function an entry per core (":0", ":1") with that
// core's intervals; MergeCORE one entry per function with the sums.
TEST_F(StatFlowRecordingTest, TwoCoresGiveEntriesPerCoreAndTheirSumsMerged) {
  const std::string recording = "stat_O2";
  Load(recording);
  ProgramFile program(Path("program.ad"), recording);
  ASSERT_TRUE(program.loaded);
  const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
  const std::int64_t lag = 37 * kTick;
  std::vector<TraceRecord> first = FlowTraceOf(pcs, program.Access(), 0, 0);
  std::vector<TraceRecord> second = FlowTraceOf(pcs, program.Access(), lag, 1);
  const std::int64_t end = first.back().timestamp;
  second.erase(std::remove_if(second.begin(), second.end(), [&](const TraceRecord& r) { return r.timestamp >= end; }),
               second.end());
  std::size_t secondInstructions = 0;
  for (const TraceRecord& r : second) secondInstructions += FLOW_ExecutedBytes(r) / 4;
  ASSERT_LT(secondInstructions, pcs.size());
  std::vector<TraceRecord> both;
  std::merge(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(both),
             [](const TraceRecord& a, const TraceRecord& b) { return a.timestamp < b.timestamp; });
  const std::vector<std::uint32_t> prefix(pcs.begin(), pcs.begin() + static_cast<std::ptrdiff_t>(secondInstructions));
  const Functions functions(recording);
  const std::map<std::uint32_t, std::int64_t> want[2] = {functions.Intervals(pcs), functions.Intervals(prefix)};

  FlowTrace trace(both, true, true);
  const Analysis split = Analyse(&trace.cell, kSymbols, 1);
  ASSERT_EQ(split.result, 0);
  const Analysis merged = Analyse(&trace.cell, kSymbols, 0);
  ASSERT_EQ(merged.result, 0);
  EXPECT_EQ(split.context->coreMode, 2u);
  EXPECT_EQ(merged.context->coreMode, 1u);

  std::map<std::uint32_t, const StatEntry*> perCore[2], together;
  std::int64_t coreTotal[2] = {};
  for (const Row& r : Table(*split.context)) {
    const int core = r.entry->core;
    ASSERT_GE(r.name.size(), 2u);
    EXPECT_EQ(r.name.substr(r.name.size() - 2), ":" + std::to_string(core)) << r.name;
    if (r.entry->accessWord == 0) continue;  // "(other)" of each core
    ASSERT_TRUE(core == 0 || core == 1) << r.name;
    coreTotal[core] += r.total;
    perCore[core][r.entry->address] = r.entry;
  }
  for (const Row& r : Table(*merged.context)) {
    EXPECT_EQ(r.name.find(':'), std::string::npos) << r.name;
    if (r.entry->accessWord != 0) together[r.entry->address] = r.entry;
  }
  // Each core's time runs from its first instruction to the end.
  EXPECT_EQ(coreTotal[0], end);
  EXPECT_EQ(coreTotal[1], end - lag);
  for (int core = 0; core < 2; ++core) {
    SCOPED_TRACE(core);
    ASSERT_EQ(perCore[core].size(), want[core].size());
    for (const auto& [low, intervals] : want[core]) {
      SCOPED_TRACE(functions.Of(low)->name);
      ASSERT_EQ(perCore[core].count(low), 1u);
      EXPECT_EQ(static_cast<std::int64_t>(perCore[core][low]->count), intervals);
    }
  }
  ASSERT_EQ(together.size(), perCore[0].size());
  for (const auto& [low, e] : together) {
    SCOPED_TRACE(functions.Of(low)->name);
    const StatEntry* a = perCore[0][low];
    const StatEntry* b = perCore[1].count(low) ? perCore[1][low] : nullptr;
    EXPECT_EQ(e->count, a->count + (b ? b->count : 0));
    EXPECT_EQ(e->totalTime, a->totalTime + (b ? b->totalTime : 0));
    EXPECT_EQ(e->minTime, b ? std::min(a->minTime, b->minTime) : a->minTime);
    EXPECT_EQ(e->maxTime, b ? std::max(a->maxTime, b->maxTime) : a->maxTime);
  }
}

}  // namespace

namespace {

// Straight code (nop) in two functions of 64 instructions: f0 at F, g1 at G.
constexpr std::uint32_t F = 0x10000000, G = 0x10000100;
// The access word the analyzer gives program fetches.
constexpr AccessWord kFetchAccess = 0x11100000u;
constexpr std::int64_t kNoTime = kTraceTimeUnset;

TraceRecord FlowAt(std::int64_t t, std::uint32_t start, std::uint32_t n, std::uint8_t core = 0) {
  return Flow(t, start, n, kFetchAccess, core);
}
// The end of a trace: a flow record without instructions.
TraceRecord End(std::int64_t t, std::uint8_t core = 0) { return FlowAt(t, G, 0, core); }
TraceRecord Kind(std::int64_t t, std::uint32_t flags, std::uint32_t address = 0) {
  TraceRecord r;
  TRACE_ClearRecord(r);
  r.flags = flags;
  r.timestamp = t;
  r.addressValue = AddressValue{address, kFetchAccess};
  return r;
}
TraceRecord Error(std::int64_t t) { return Kind(t, 0x200000); }
TraceRecord Unknown(std::int64_t t) { return Kind(t, 0x400000); }
TraceRecord PureFlow(std::int64_t t) { return Kind(t, 0x40008); }
TraceRecord DataAccess(std::int64_t t) { return Kind(t, 0x1); }
TraceRecord Program(std::int64_t t, std::uint32_t address) { return Kind(t, 0x80000, address); }
// A flow record without instructions that also carries a program address.
TraceRecord EmptyFlowAt(std::int64_t t, std::uint32_t address) {
  TraceRecord r = FlowAt(t, G, 0);
  r.flags |= 0x80000;
  r.addressValue = AddressValue{address, kFetchAccess};
  return r;
}
// Stored flow of two instructions: straight on, or the first one jumping to G.
constexpr std::uint8_t kStraight[] = {0x04, 0x3a, 0x88, 0x01, 0x00, 0x04, 0x3a, 0x88, 0x01, 0x00};
constexpr std::uint8_t kToG[] = {0x24, 0x3a, 0x88, 0x01, 0x00, 0x00, 0x01, 0x00, 0x10, 0x04, 0x3a, 0x88, 0x01, 0x00};
// A flow record of two instructions whose path is in its stored flow.
template <std::size_t N>
TraceRecord Stored(std::int64_t t, const std::uint8_t (&flow)[N]) {
  TraceRecord r = FlowAt(t, F, 2);
  r.flowRest = flow;
  r.flowRestLength = N;
  return r;
}

class StatProgramEngineTest : public flowref::CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    std::vector<std::uint8_t> nops;
    for (int i = 0; i < 128; ++i) nops.insert(nops.end(), {0x3a, 0x88, 0x01, 0x00});  // add r0,r0,r0
    Fill(F, nops);
    ANA_ResetCodeLines();
    DIS_ResetCache();
    SYM_Init();
    ASSERT_NE(SYM_NewFunction(AddressValue{F, 0}, F + 0xff, "f0"), nullptr);
    ASSERT_NE(SYM_NewFunction(AddressValue{G, 0}, G + 0xff, "g1"), nullptr);
    ASSERT_NE(SYMLOAD_CommitChanges(), nullptr);
  }
  void TearDown() override {
    SYM_Init();
    CacheTest::TearDown();
  }
};

// An entry as the cases name it: item, core, count, total time.
struct Want {
  std::string item;
  int core;
  std::uint64_t count;
  std::int64_t total;
  bool operator==(const Want&) const = default;
  bool operator<(const Want& o) const { return std::tie(item, core) < std::tie(o.item, o.core); }
};
void PrintTo(const Want& w, std::ostream* os) {
  *os << w.item << ":" << w.core << " count " << w.count << " total " << w.total;
}

// The entries of a context other than "(other)".
std::vector<Want> Entries(const StatContext& c) {
  std::vector<Want> out;
  for (const Row& r : Table(c)) {
    const StatEntry& e = *r.entry;
    std::string item;
    if (e.accessWord != 0) {
      item = e.address == F ? "f0" : e.address == G ? "g1" : r.name;
    } else if (e.address == kStatItemOther) {
      continue;
    } else {
      item = e.address == kStatItemError ? "(ERROR)" : "(UNKNOWN)";
      EXPECT_EQ(r.name.substr(0, item.size()), item);
    }
    out.push_back({item, e.core, r.count, r.total});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What each record kind books.  Instruction times are spread from a flow
// record's time to the time of the next flow record (or record without a
// known address); the trace ends at the time of its last record.
TEST_F(StatProgramEngineTest, EachRecordKindBooksItsItem) {
  struct Case {
    const char* name;
    bool expand;  // flow records expanded (else records carry their address)
    int split;    // -1: one core, 0 merged cores, 1 split cores
    bool stored;  // the trace holds stored flow
    std::vector<TraceRecord> records;
    std::vector<Want> entries;
    std::int32_t processed;
    std::int32_t state = kStatStateRunning;
    std::int32_t overflowRecord = 0;
    std::int32_t entryLimit = kStatEntryLimit;
  };
  const std::vector<Case> cases = {
      // f0 runs 0..45 (its instructions lie at 0, 15, 30, 45), the error
      // record books it there, f0 again from 60 to 100, g1 to the end.
      {"an error record inside a function books the time so far and makes (ERROR) current",
       true, -1, false, {FlowAt(0, F, 4), Error(40), FlowAt(60, F + 16, 4), FlowAt(100, G, 2), End(140)},
       {{"(ERROR)", 0, 1, 15}, {"f0", 0, 2, 85}, {"g1", 0, 1, 40}}, 5},
      {"a record without a known address books (UNKNOWN) and ends the time of the instructions before",
       true, -1, false, {FlowAt(0, F, 4), Unknown(40), FlowAt(60, F + 16, 4), FlowAt(100, G, 2), End(140)},
       {{"(UNKNOWN)", 0, 1, 20}, {"f0", 0, 2, 80}, {"g1", 0, 1, 40}}, 5},
      {"pure flow records are not counted, other records are counted only",
       true, -1, false, {FlowAt(0, F, 4), PureFlow(20), DataAccess(30), FlowAt(40, G, 2), End(80)},
       {{"f0", 0, 1, 40}, {"g1", 0, 1, 40}}, 4},
      {"repeated flow records inside a function book nothing",
       true, -1, false, {FlowAt(0, F, 4), FlowAt(40, F, 4), FlowAt(80, F, 4), FlowAt(120, G, 2), End(160)},
       {{"f0", 0, 1, 120}, {"g1", 0, 1, 40}}, 5},
      {"a repeated flow record after an error record books its function again",
       true, -1, false, {FlowAt(0, F, 4), FlowAt(40, F, 4), Error(80), FlowAt(90, F, 4), FlowAt(130, G, 2), End(170)},
       {{"(ERROR)", 0, 1, 10}, {"f0", 0, 2, 120}, {"g1", 0, 1, 40}}, 6},
      {"the same flow record on another core books there",
       true, 1, false, {FlowAt(0, F, 4, 0), FlowAt(40, F, 4, 0), FlowAt(80, F, 4, 1), FlowAt(120, G, 2, 0), End(160)},
       {{"f0", 0, 1, 120}, {"f0", 1, 1, 80}, {"g1", 0, 1, 40}}, 5},
      {"merged cores book into one entry per function, each core from its own switch time",
       true, 0, false, {FlowAt(0, F, 4, 0), FlowAt(40, G, 4, 1), FlowAt(80, G, 4, 0), FlowAt(120, F, 2, 1), End(160)},
       {{"f0", 0, 2, 120}, {"g1", 1, 2, 160}}, 5},
      // The untimed record's instructions run at 75, the last known time.
      {"a flow record without time stamp runs at the last known time",
       true, -1, false, {FlowAt(0, F, 4), FlowAt(kNoTime, G, 2), FlowAt(100, F, 1), End(140)},
       {{"f0", 0, 2, 115}, {"g1", 0, 1, 25}}, 4},
      {"a flow record earlier than the walk is skipped",
       true, -1, false, {FlowAt(0, F, 4), FlowAt(100, G, 2), FlowAt(50, F, 2), FlowAt(140, F + 64, 1), End(180)},
       {{"f0", 0, 2, 140}, {"g1", 0, 1, 40}}, 4, -1, 2},
      {"a repeated flow record with other stored flow books its path",
       true, -1, true, {Stored(0, kStraight), Stored(40, kStraight), Stored(80, kToG), End(160)},
       {{"f0", 0, 1, 120}, {"g1", 0, 1, 40}}, 4},
      {"a record of a core beyond the cores is skipped",
       true, 1, false, {FlowAt(0, F, 4, 0), FlowAt(40, G, 2, 9), End(80, 0)},
       {{"f0", 0, 1, 80}}, 2, -1, 1},
      {"a full table stops the walk at the record",
       true, -1, false, {FlowAt(0, F, 4), FlowAt(40, G, 2), End(80)},
       {{"f0", 0, 1, 40}}, 2, kStatStateFull, 1, 3},
      // Flow word 0 at 20: counted, nothing booked; the flow target G at
      // 30; the data access is counted only, the pure flow record not at all.
      {"records with a program address, a flow target, an error or no address",
       false, -1, false,
       {Program(0, F), Program(10, F + 4), FlowAt(20, G, 0), FlowAt(30, G, 2), Error(40), Unknown(50),
        DataAccess(60), PureFlow(65), Program(70, F)},
       {{"(ERROR)", 0, 1, 10}, {"(UNKNOWN)", 0, 1, 20}, {"f0", 0, 2, 30}, {"g1", 0, 1, 10}}, 8},
      {"a flow record with flow word 0 books nothing, also with a program address",
       false, -1, false, {Program(0, F), EmptyFlowAt(10, G), Program(20, F + 4), Program(30, G), DataAccess(40)},
       {{"f0", 0, 1, 30}, {"g1", 0, 1, 10}}, 5},
      {"the record engine books a record without time stamp at the last known time",
       false, -1, false, {Program(0, F), Program(10, F + 4), Program(kNoTime, G), Program(30, F), DataAccess(40)},
       {{"f0", 0, 2, 20}, {"g1", 0, 1, 20}}, 5},
      {"the record engine skips records earlier than the walk and records without a time before the first",
       false, -1, false, {Program(kNoTime, G), Program(10, F), Program(5, G), Program(30, G), DataAccess(40)},
       {{"f0", 0, 1, 20}, {"g1", 0, 1, 10}}, 3, -1, 2},
      {"the record engine books per core",
       false, 1, false, {Program(0, F), FlowAt(10, G, 1, 1), Program(20, G), FlowAt(30, F, 1, 1), Program(50, F)},
       {{"f0", 0, 2, 20}, {"f0", 1, 1, 20}, {"g1", 0, 1, 30}, {"g1", 1, 1, 20}}, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<TraceRecord> records = k.records;
    if (k.split < 0)
      for (TraceRecord& r : records) r.formatDigits[0] = 0;
    FlowTrace trace(records, k.expand, k.split >= 0);
    trace.object.hasFlow = k.stored ? 1 : 0;
    StatContext c;
    STAT_InitContext(c, &trace.cell, 1, nullptr, 0, -1, -1, k.split > 0 ? 1 : 0);
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    c.analysisFlags = kSymbols;
    c.nameLimit = 60;
    c.entryLimit = k.entryLimit;
    int rc = 0, n = 0;
    do rc = STAT_AnalyseStep(&trace.object, c, nullptr);
    while (rc == kStatSliceAgain && ++n < 1000);
    EXPECT_EQ(rc, 0);
    std::vector<Want> want = k.entries;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Entries(c), want);
    EXPECT_EQ(c.processedCount, k.processed);
    EXPECT_EQ(c.state, k.state);
    if (k.state != kStatStateRunning) {
      EXPECT_EQ(c.overflowRecord, k.overflowRecord);
    }
  }
}

}  // namespace

namespace {

// The flow form of the walk trace of the speed goals runs through the
// instructions its log lists, one straight run per record, and counts as
// the trace file does.
TEST(StatWalkFlow, FlowRunsCoverTheLoggedInstructions) {
  const std::string log = testing::TempDir() + "statflow_walk.log";
  const walktrace::Options options{30000, 2000, 5};
  const walktrace::Counts logged = walktrace::Write("", log, "", options);
  std::vector<walktrace::FlowRun> runs;
  const walktrace::Counts counts = walktrace::FlowRuns(&runs, options);
  EXPECT_EQ(counts.records, logged.records);
  EXPECT_EQ(counts.intervals, logged.intervals);
  std::ifstream in(log);
  std::string line;
  std::int64_t i = 0;
  for (const walktrace::FlowRun& r : runs) {
    ASSERT_EQ(r.time, i * walktrace::kTick);
    ASSERT_GE(r.instructions, 1u);
    ASSERT_LE((r.start - walktrace::kBase) % walktrace::kFunctionSize + r.instructions * 4, walktrace::kFunctionSize);
    for (std::uint32_t k = 0; k < r.instructions; ++k, ++i) {
      ASSERT_TRUE(std::getline(in, line));
      const std::size_t slash = line.find('/');
      ASSERT_EQ(std::stoul(line.substr(slash + 1, 8), nullptr, 16), r.start + 4 * k) << i;
    }
  }
  EXPECT_EQ(i, options.records);
  EXPECT_FALSE(std::getline(in, line));
  std::remove(log.c_str());
}

}  // namespace
