// The reference recordings of the statistics: the program-record trace file
// written from a recording reads back through the trace model with one
// program fetch per executed instruction at its synthetic time, the expected
// figures agree with the executed addresses, the function ranges and the
// line table they were computed from, the loaded programs give the debugger
// those ranges, lines and variables, and the flow trace of a recording
// covers it block by block.  The walk trace of the speed goals agrees with
// its log and symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cpu/discache.h"
#include "emu/emucore.h"
#include "symbols/srclines.h"
#include "symbols/symfunc.h"
#include "symbols/symlookup.h"
#include "tests/support/core_fixture.h"
#include "tests/support/load_fixture.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/support/walk_trace.h"
#include "tests/trace_stat/recording.h"
#include "trace/core/tracefile.h"

namespace {

const char* const kRecordings[] = {"stat_O0", "stat_O2"};

class StatRecordingTest : public CoreTest {};

TEST_F(StatRecordingTest, ProgramRecordFileReadsBackEveryInstructionAtItsTime) {
  struct Case {
    const char* recording;
    std::int32_t first;  // record number of the first instruction
  };
  const Case cases[] = {{"stat_O0", 0}, {"stat_O2", 0}, {"stat_O2", -990}, {"stat_O0", 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.recording) + " from " + std::to_string(c.first));
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(c.recording);
    ASSERT_GT(pcs.size(), 500u);
    const std::string path = dir_ / "program.ad";
    statrecording::WriteProgramRecords(path, c.recording, c.first);
    TraceSource source;
    ANA_InitObject(&source);
    TraceObject file;
    ANA_InitFromDescriptor(&file, &source, 0);
    ASSERT_EQ(ANA_LoadTraceFileInto(&file, path.c_str(), kTraceAnalyzerMagic), 1);
    ASSERT_EQ(file.stateFn(&file, nullptr), 1);
    ASSERT_EQ(file.First(), c.first);
    ASSERT_EQ(file.Last() - file.First() + 1, static_cast<std::int32_t>(pcs.size()));
    TraceRecord r;
    for (std::size_t i = 0; i < pcs.size(); ++i) {
      ASSERT_EQ(file.readFn(&file, c.first + static_cast<std::int32_t>(i), &r, kTraceReadSequential | 0xff), 0) << i;
      ASSERT_EQ(r.address, pcs[i]) << i;
      ASSERT_EQ(std::int64_t{r.timestamp}, static_cast<std::int64_t>(i) * statrecording::kTick) << i;
      ASSERT_TRUE(r.flags & 2) << i;  // a program fetch
      ASSERT_FALSE(r.flags & 1) << i;
    }
    ANA_FreeObjectBuffers(&file);
  }
}

// The figures recounted here from the addresses with the function ranges
// (nm -S) and the lines (addr2line) equal the table of expected.py, and
// every record is counted once in each table.
TEST(StatRecording, ExpectedFiguresRecountFromTheAddresses) {
  for (const char* recording : kRecordings) {
    SCOPED_TRACE(recording);
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
    const statrecording::Expected expected = statrecording::ReadExpected(recording);
    const auto lines = statrecording::Lines(recording);
    ASSERT_EQ(expected.records, static_cast<std::int64_t>(pcs.size()));

    struct Range {
      std::uint32_t low, size;
      std::string name;
    };
    std::vector<Range> ranges;
    std::ifstream syms(statrecording::Path(std::string(recording) + ".syms"));
    std::string address, size, type, name;
    while (syms >> address >> size >> type >> name)
      ranges.push_back({static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)),
                        static_cast<std::uint32_t>(std::stoul(size, nullptr, 16)), name});
    ASSERT_FALSE(ranges.empty());
    auto functionOf = [&](std::uint32_t pc) -> std::string {
      for (const Range& f : ranges)
        if (pc >= f.low && pc - f.low < f.size) return f.name;
      return "(other)";
    };

    std::map<std::string, statrecording::Figures> byFunction, byLine;
    std::string previousFunction, previousLine;
    for (std::size_t i = 0; i < pcs.size(); ++i) {
      const std::string f = functionOf(pcs[i]);
      const auto at = lines.find(pcs[i]);
      ASSERT_NE(at, lines.end()) << std::hex << pcs[i];
      const std::string& l = at->second;
      if (i == 0 || f != previousFunction) ++byFunction[f].intervals;
      if (i == 0 || l != previousLine) ++byLine[l].intervals;
      byFunction[f].total += statrecording::kTick;
      byLine[l].total += statrecording::kTick;
      previousFunction = f;
      previousLine = l;
    }
    ASSERT_EQ(byFunction.size(), expected.functions.size());
    for (const auto& [name, figures] : byFunction) {
      const std::string n = name;
      SCOPED_TRACE(n);
      const auto e = expected.functions.find(n);
      ASSERT_NE(e, expected.functions.end());
      EXPECT_EQ(e->second.figures.intervals, figures.intervals);
      EXPECT_EQ(e->second.figures.total, figures.total);
      if (n != "(other)") {
        const auto r = std::find_if(ranges.begin(), ranges.end(), [&](const Range& x) { return x.name == n; });
        EXPECT_EQ(e->second.low, r->low);
        EXPECT_EQ(e->second.size, r->size);
      }
    }
    ASSERT_EQ(byLine.size(), expected.lines.size());
    for (const auto& [n, figures] : byLine) {
      SCOPED_TRACE(n);
      const auto e = expected.lines.find(n);
      ASSERT_NE(e, expected.lines.end());
      EXPECT_EQ(e->second.intervals, figures.intervals);
      EXPECT_EQ(e->second.total, figures.total);
    }
  }
}

// Each recording holds what the statistics are tried on: the traps reach
// the handler through the exception address, both targets of the call
// through a pointer run, the recursion and the fill loop run once each as
// functions of their own, and the start code's loop at "done" is not in it.
TEST(StatRecording, RecordingsHoldTheProgramsPaths) {
  struct Case {
    const char* function;
    std::int64_t intervals;
  };
  const Case cases[] = {{"trap_handler", 3}, {"twice", 3}, {"negate", 3}, {"middle", 3}, {"outer", 2}, {"fill", 1}, {"_start", 1}};
  for (const char* recording : kRecordings) {
    SCOPED_TRACE(recording);
    const statrecording::Expected expected = statrecording::ReadExpected(recording);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.function);
      const auto f = expected.functions.find(c.function);
      ASSERT_NE(f, expected.functions.end());
      EXPECT_EQ(f->second.figures.intervals, c.intervals);
    }
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
    EXPECT_EQ(std::count(pcs.begin(), pcs.end(), 0x10000020u), 3);
    const auto fib = expected.functions.find("fib");
    ASSERT_NE(fib, expected.functions.end());
    int selfCalls = 0;
    for (std::size_t i = 1; i < pcs.size(); ++i)
      if (pcs[i] == fib->second.low && pcs[i - 1] - fib->second.low < fib->second.size) ++selfCalls;
    EXPECT_GT(selfCalls, 10);
    EXPECT_EQ(expected.functions.count("(other)"), 0u);
    EXPECT_EQ(expected.lines.count("(other)"), 0u);
  }
}

}  // namespace

namespace {

// The walk trace of the speed goals, small: its trace file reads back with
// the log's addresses at their times, the log counted by awk per function
// gives the walk's record counts, and the records recounted by the symbol
// file's ranges give them too, with the intervals.
class WalkTraceTest : public CoreTest {};

TEST_F(WalkTraceTest, TraceLogAndSymbolsAgree) {
  struct Case {
    std::int64_t records;
    int functions;
    std::uint32_t seed;
  };
  const Case cases[] = {{20000, 50, 7}, {5000, 2000, 1}, {300, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records over " + std::to_string(c.functions));
    const std::string trace = dir_ / "walk.ad", log = dir_ / "walk.log", syms = dir_ / "walk.syms";
    const walktrace::Counts counts = walktrace::Write(trace, log, syms, {c.records, c.functions, c.seed});
    ASSERT_EQ(counts.records.size(), static_cast<std::size_t>(c.functions));

    std::vector<std::uint32_t> lows;
    {
      std::ifstream in(syms);
      std::string low, size, type, name;
      while (in >> low >> size >> type >> name) {
        EXPECT_EQ(name, walktrace::FunctionName(static_cast<int>(lows.size())));
        EXPECT_EQ(std::stoul(size, nullptr, 16), walktrace::kFunctionSize);
        lows.push_back(static_cast<std::uint32_t>(std::stoul(low, nullptr, 16)));
      }
    }
    ASSERT_EQ(lows.size(), static_cast<std::size_t>(c.functions));

    std::vector<std::uint32_t> logged;
    {
      std::ifstream in(log);
      std::string line;
      while (std::getline(in, line)) {
        const std::size_t slash = line.find('/');
        ASSERT_NE(slash, std::string::npos) << line;
        logged.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(slash + 1, 8), nullptr, 16)));
      }
    }
    ASSERT_EQ(logged.size(), static_cast<std::size_t>(c.records));

    TraceSource source;
    ANA_InitObject(&source);
    TraceObject file;
    ANA_InitFromDescriptor(&file, &source, 0);
    ASSERT_EQ(ANA_LoadTraceFileInto(&file, trace.c_str(), kTraceAnalyzerMagic), 1);
    ASSERT_EQ(file.stateFn(&file, nullptr), 1);
    ASSERT_EQ(file.First(), 0);
    ASSERT_EQ(file.Last(), c.records - 1);
    std::vector<std::int64_t> records(c.functions), intervals(c.functions);
    int previous = -1;
    TraceRecord r;
    for (std::int32_t i = 0; i < c.records; ++i) {
      ASSERT_EQ(file.readFn(&file, i, &r, kTraceReadSequential | 0xff), 0) << i;
      ASSERT_EQ(r.address, logged[i]) << i;
      ASSERT_EQ(std::int64_t{r.timestamp}, i * walktrace::kTick) << i;
      ASSERT_TRUE(r.flags & 2) << i;
      const auto k = static_cast<int>((r.address - walktrace::kBase) / walktrace::kFunctionSize);
      ASSERT_TRUE(k >= 0 && k < c.functions) << std::hex << r.address;
      ++records[k];
      if (k != previous) ++intervals[k];
      previous = k;
    }
    ANA_FreeObjectBuffers(&file);
    EXPECT_EQ(records, counts.records);
    EXPECT_EQ(intervals, counts.intervals);

    std::vector<std::int64_t> awked(c.functions);
    const std::string command = "awk '{ n[$NF]++ } END { for (f in n) print f, n[f] }' " + log;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    char name[32];
    long long n = 0;
    while (std::fscanf(pipe.get(), "%31s %lld", name, &n) == 2) awked[std::stoi(name + 1)] = n;
    EXPECT_EQ(awked, counts.records);
  }
}

}  // namespace

namespace {

// The programs of the recordings loaded as the statistics will see them:
// the debugger's function ranges are those of nm -S and its line of every
// executed address is addr2line's, so figures by symbol and by line over
// the recordings are the expected table's.
class StatProgramTest : public flowref::CacheTest {};

TEST_F(StatProgramTest, DebuggerSymbolsAndLinesAreThoseOfTheTables) {
  for (const char* recording : kRecordings) {
    SCOPED_TRACE(recording);
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path(std::string(recording) + ".elf")), "") << Message();
    std::ifstream syms(statrecording::Path(std::string(recording) + ".syms"));
    std::string address, size, type, name;
    int functions = 0;
    while (syms >> address >> size >> type >> name) {
      SCOPED_TRACE(name);
      const SymRange range = SYM_RangeOfSymbol(name.c_str());
      ASSERT_EQ(range.errorKey, nullptr);
      EXPECT_EQ(range.start, std::stoul(address, nullptr, 16));
      EXPECT_EQ(range.end - range.start + 1, std::stoul(size, nullptr, 16));
      ++functions;
    }
    EXPECT_GE(functions, 10);
    for (const auto& [pc, where] : statrecording::Lines(recording)) {
      const LineRecord* record = SYM_FindLineRecord(AddressValue{pc, EMU_CoreState().programAccessDefault});
      ASSERT_NE(record, nullptr) << std::hex << pc;
      EXPECT_EQ(std::to_string(SYM_RecordSourceLine(record)), where.substr(where.rfind(':') + 1))
          << std::hex << pc << " " << where;
    }
  }
}

}  // namespace

namespace {

// The flow trace of each recording: the blocks follow one another through
// all executed instructions, each at the time of its first one, and a block
// has a taken bit for every jump inside it (and one for a jump out).
TEST_F(StatProgramTest, FlowTraceCoversTheRecordingBlockByBlock) {
  for (const char* recording : kRecordings) {
    SCOPED_TRACE(recording);
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path(std::string(recording) + ".elf")), "") << Message();
    ANA_ResetCodeLines();
    DIS_ResetCache();
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
    const std::vector<TraceRecord> records = statrecording::FlowRecords(pcs);
    ASSERT_GT(records.size(), 20u);
    EXPECT_LT(records.size(), pcs.size() / 3);
    std::size_t at = 0;
    for (std::size_t n = 0; n < records.size(); ++n) {
      SCOPED_TRACE(n);
      const TraceRecord& r = records[n];
      ASSERT_LT(at, pcs.size());
      EXPECT_TRUE(r.flags & kFlowRecord);
      EXPECT_EQ(FLOW_Address(r).offset, pcs[at]);
      EXPECT_EQ(std::int64_t{r.timestamp}, static_cast<std::int64_t>(at) * statrecording::kTick);
      const std::size_t length = FLOW_ExecutedBytes(r) / 4;
      ASSERT_GT(length, 0u);
      ASSERT_LE(at + length, pcs.size());
      int jumps = 0;
      for (std::size_t i = at; i + 1 < at + length; ++i) jumps += pcs[i + 1] != pcs[i] + 4;
      // The taken bits: the jumps inside the block, and the one leaving it
      // when its last instruction changed the flow.
      const int taken = __builtin_popcount(FLOW_BranchBits(r));
      EXPECT_GE(taken, jumps);
      EXPECT_LE(taken, jumps + 1);
      at += length;
    }
    EXPECT_EQ(at, pcs.size());
  }
}

}  // namespace

namespace {

// The variables of the bus-cycle recording's program are where the
// debugger's symbols put them, with the size gdb gives.
TEST_F(StatProgramTest, ArrayVariablesAreWhereTheDebuggerFindsThem) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::ArrayProgram()), "") << Message();
  const std::vector<statrecording::Variable> variables = statrecording::Variables("array");
  ASSERT_EQ(variables.size(), 1u);
  for (const statrecording::Variable& v : variables) {
    SCOPED_TRACE(v.name);
    const SymRange range = SYM_RangeOfSymbol(v.name.c_str());
    ASSERT_EQ(range.errorKey, nullptr);
    EXPECT_EQ(range.start, v.address);
    EXPECT_EQ(range.end - range.start + 1, v.size);
    EXPECT_EQ(v.size / v.elementSize, static_cast<std::uint32_t>(v.writes));
  }
}

}  // namespace
