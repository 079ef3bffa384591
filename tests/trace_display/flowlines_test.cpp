// The flow lines of the trace list over real programs: a bus trace and a
// flow trace of the QEMU runs of the fixture programs give instruction lines
// in the executed order, with source rows where the line table of the cross
// tools starts a statement and label rows at function entries; and the edge
// cases of the line builder (stretches outside the trace, source lines
// alone, hidden groups, task switches, hiding options, a full table).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/discache.h"
#include "rtos/tasklisthook.h"
#include "symbols/symdisplay.h"
#include "tests/support/decoded_lines.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_flow/flow_reference.h"
#include "tests/trace_flow/program_trace.h"
#include "trace/display/listwin.h"
#include "trace/flow/flowengine.h"
#include "trace/group.h"

namespace {

using flowref::ArrayTrace;
using flowref::kBase;

// The buffers of a list window: the record cache (element 0 a sentinel), the
// slots, the three byte arrays and the line table.
struct ListBuffers {
  std::vector<TraceListLine> lines;
  std::vector<TraceRecord> records;
  std::vector<FlowSlot> slots;
  std::vector<std::uint8_t> code, read, write;

  explicit ListBuffers(std::int32_t records = 8192, std::int32_t lines = 0)
      : lines(static_cast<std::size_t>(lines > 0 ? lines : 8 * records)),
        records(static_cast<std::size_t>(records) + 2),
        slots(static_cast<std::size_t>(8 * records + 80) + 2),
        code(static_cast<std::size_t>(8 * records)),
        read(code.size()),
        write(code.size()) {}

  int Build(TraceObject* object, std::int32_t first, std::int32_t last, std::uint32_t options,
            void* taskContext = nullptr) {
    return TRACE_BuildFlowLines(object, lines.data(), static_cast<std::int32_t>(lines.size()), records.data() + 1,
                                static_cast<std::int32_t>(records.size()) - 2, code.data(), read.data(),
                                write.data(), static_cast<std::int32_t>(code.size()), slots.data(),
                                static_cast<std::int32_t>(slots.size()) - 2, first, last, taskContext, options);
  }
  // The lines up to the end entry (which must be there).
  std::vector<TraceListLine> Built() const {
    std::vector<TraceListLine> out;
    for (const TraceListLine& l : lines) {
      if (l.flags == 0) return out;
      out.push_back(l);
    }
    ADD_FAILURE() << "no end entry";
    return out;
  }
};

// Instruction lines (with label and source rows) and breakpoint lines.
bool IsInstructionLine(const TraceListLine& l) {
  return (l.flags & kLineInstruction) != 0 || (l.flags & 0xFF) == kLineBreakpoint;
}

std::vector<std::uint32_t> InstructionAddresses(const std::vector<TraceListLine>& lines) {
  std::vector<std::uint32_t> out;
  for (const TraceListLine& l : lines)
    if (IsInstructionLine(l)) out.push_back(l.address.offset);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The addresses at which a row of the cross tools' line table of a fixture
// program (fixtures/<program>.lines) starts, statement or not, and the code
// those rows cover (of the program's own source file).
struct LineTable {
  std::set<std::uint32_t> starts;
  std::uint32_t low = 0xFFFFFFFFu, high = 0;
};
LineTable ProgramLines(const std::string& program) {
  LineTable t;
  for (const linetest::Row& r : linetest::DecodedRows(ReadFile(flowref::Fixtures() + program + ".lines"), true, true)) {
    if (r.file != program + ".c") continue;
    t.low = std::min(t.low, r.start);
    t.high = std::max(t.high, r.end);
    if (!(r.flags & kLineRowSuperseded)) t.starts.insert(r.start);
  }
  return t;
}

// The code symbols of a fixture program (functions and labels of .text in
// fixtures/<program>.syms, the cross tools' symbol table).
std::set<std::uint32_t> CodeSymbols(const std::string& program) {
  std::set<std::uint32_t> out;
  std::istringstream in(ReadFile(flowref::Fixtures() + program + ".syms"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::vector<std::string> w;
    for (std::string x; f >> x;) w.push_back(x);
    if (w.size() >= 8 && (w[3] == "FUNC" || w[3] == "NOTYPE") && w[6] == "1") out.insert(static_cast<std::uint32_t>(std::stoul(w[1], nullptr, 16)));
  }
  return out;
}

class FlowLinesTest : public flowref::CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    DIS_ResetCache();
  }
  void TearDown() override {
    TASK_ListHooks() = TaskListHooks{};
    GROUP_Reset();
    CacheTest::TearDown();
  }
};

// The instruction lines of a list of a program with debugging information
// (flow2) built with "Asm", "Hll" and "sYmbol": source rows exactly where a
// line of the program's own source starts, a label row exactly where a
// symbol starts at a resynchronisation (a function entered by a change of
// flow, or the first instruction of a build).
void ExpectSourcesAndLabels(const std::vector<TraceListLine>& lines, const std::string& program) {
  const LineTable table = ProgramLines(program);
  const std::set<std::uint32_t> functions = CodeSymbols(program);
  ASSERT_FALSE(table.starts.empty());
  ASSERT_FALSE(functions.empty());
  int sources = 0, labels = 0;
  std::uint32_t previous = 0;
  for (const TraceListLine& l : lines) {
    if (!IsInstructionLine(l) || l.flags == kLineBreakpoint) continue;
    const std::uint32_t a = l.address.offset;
    const bool source = table.starts.count(a) != 0;
    if (a >= table.low && a <= table.high) {
      ASSERT_EQ((l.flags & kLineSource) != 0, source) << std::hex << a;
    }
    // The grouping resynchronises after every change of flow: at least
    // wherever the flow did not run on from the instruction before.
    if (previous + 4 != a) {
      ASSERT_NE(l.flags & kLineResync, 0) << std::hex << a;
    }
    const bool entered = functions.count(a) != 0 && (l.flags & kLineResync);
    ASSERT_EQ((l.flags & kLineLabel) != 0, entered) << std::hex << a;
    const int rows = 1 + ((l.flags & kLineLabel) ? 1 : 0);
    if (source) {
      EXPECT_GT(l.lines, rows) << std::hex << a;
      EXPECT_LE(l.lines, rows + 10) << std::hex << a;
    } else {
      EXPECT_EQ(l.lines, rows) << std::hex << a;
    }
    sources += source;
    labels += entered;
    previous = a;
  }
  EXPECT_GT(sources, 100);
  EXPECT_GT(labels, 10);
}

// A bus trace of each program listed at once: the instruction lines are
// QEMU's program counters in order; every record has its one record line in
// order.  With "Hll" and "sYmbol" (flow2 has debugging information) an
// instruction has source rows exactly where a statement starts, and a label
// row exactly where a function is entered by a change of flow.
TEST_F(FlowLinesTest, BusTraceListsTheExecutedInstructionsWithSourcesAndLabels) {
  for (const char* program : {"flow", "flow2"}) {
    SCOPED_TRACE(program);
    ASSERT_EQ(Run("Data.LOAD.Elf " + flowref::Fixtures() + program + ".elf"), "") << Message();
    ArrayTrace t;
    const std::vector<flowref::Expected> expected = flowref::BuildProgramTrace(t, SIZE_MAX, program);
    std::vector<std::uint32_t> pcs;
    for (const flowref::Expected& e : expected) pcs.push_back(e.pc);
    ListBuffers b(static_cast<std::int32_t>(t.records.size()) + 8);
    ASSERT_EQ(b.Build(&t.object, 0, t.object.Last(), kListAsm), 0);
    std::vector<TraceListLine> lines = b.Built();
    EXPECT_EQ(InstructionAddresses(lines), pcs);
    std::vector<std::int32_t> records;
    for (const TraceListLine& l : lines)
      if (l.flags == kLineRecord) {
        records.push_back(l.Record());
        ASSERT_EQ(l.record, &b.records[static_cast<std::size_t>(l.Record()) + 1]);
        EXPECT_EQ(l.lines, 1);
      }
    ASSERT_EQ(records.size(), t.records.size());
    for (std::size_t n = 0; n < records.size(); ++n) ASSERT_EQ(records[n], static_cast<std::int32_t>(n));
    for (std::size_t i = 1; i < lines.size(); ++i) ASSERT_LE(lines[i - 1].position, lines[i].position) << i;

    // In stretches as the list builds them, the stretches together list
    // the same instructions.
    std::vector<std::uint32_t> stretches;
    ListBuffers small(1024);
    for (std::int32_t first = 0; first <= t.object.Last(); first += 500) {
      ASSERT_EQ(small.Build(&t.object, first, std::min(first + 499, t.object.Last()), kListAsm), 0);
      const std::vector<std::uint32_t> part = InstructionAddresses(small.Built());
      stretches.insert(stretches.end(), part.begin(), part.end());
    }
    EXPECT_EQ(stretches, pcs);
    if (std::string(program) != "flow2") continue;

    ASSERT_EQ(b.Build(&t.object, 0, t.object.Last(), kListAsm | kListHll | kListSymbol), 0);
    lines = b.Built();
    ASSERT_EQ(InstructionAddresses(lines), pcs);
    ExpectSourcesAndLabels(lines, program);
  }
}

// The flow traces of the reference runs (one record per basic block) in
// stretches as the list builds them: each stretch lists exactly the
// instructions of its records in QEMU's order, each after its record's line.
// The code bytes of a stretch do not all fit: the build stops with 0x1000
// before a record and the next one goes on from there.  flow2 is listed
// with its source and label rows as well.
TEST_F(FlowLinesTest, FlowTraceListsEachRecordsInstructionsAfterItsRecordLine) {
  struct Case {
    const char* program;
    std::uint32_t options;
  };
  for (const Case& k : {Case{"flow", kListAsm}, Case{"flow2", kListAsm | kListHll | kListSymbol}}) {
    SCOPED_TRACE(k.program);
    ASSERT_EQ(Run("Data.LOAD.Elf " + flowref::Fixtures() + k.program + ".elf"), "") << Message();
    // The code caches still hold the program loaded before.
    ANA_ResetCodeLines();
    DIS_ResetCache();
    const std::vector<std::uint32_t> pcs = flowref::ProgramCounters(k.program);
    ArrayTrace t;
    flowref::ReferenceFlowTrace(t, k.program);
    ListBuffers b(1024);
    std::vector<TraceListLine> seen;
    int stopped = 0;
    for (std::int32_t first = 0; first <= t.object.Last();) {
      const std::int32_t last = std::min(first + 699, t.object.Last());
      const int rc = b.Build(&t.object, first, last, k.options);
      ASSERT_TRUE(rc == 0 || rc == kListTableFull) << rc;
      stopped += rc != 0;
      std::int32_t record = first - 1;
      for (const TraceListLine& l : b.Built()) {
        if (l.flags == kLineRecord) {
          ASSERT_EQ(l.Record(), record + 1);
          record = l.Record();
        } else if (IsInstructionLine(l)) {
          ASSERT_EQ(l.Record(), record) << std::hex << l.address.offset;
          seen.push_back(l);
        }
      }
      if (rc == 0) {
        ASSERT_EQ(record, last);
      }
      ASSERT_GE(record, first);
      first = record + 1;
    }
    EXPECT_GT(stopped, 0);
    EXPECT_EQ(InstructionAddresses(seen), pcs);
    if (k.options & kListHll) ExpectSourcesAndLabels(seen, k.program);
  }
}

// A bus trace of single fetch records of flow2.bin at these addresses.
void FetchTrace(ArrayTrace& t, const std::vector<std::uint32_t>& addresses) {
  const std::vector<std::uint8_t> code = flowref::Code("flow2");
  for (std::uint32_t a : addresses) t.Add(0x2, a, &code[a - kBase], 4);
  t.Done();
}

int ThreeRowSwitchAtRecordTwo(std::int32_t record, FlowRecordAccessor accessor, void*, std::uint32_t* magic,
                              std::uint32_t*) {
  TraceRecord scratch;
  const TraceRecord* r = accessor(record, &scratch);
  if (record != 2 || r->addressValue.offset != kBase + 8) return 0;
  *magic = 0x77;
  return 3;
}


// Rows of a line that has source rows: as many as the line table gives.
constexpr std::uint16_t kSourceRows = 0xFFFF;

TEST_F(FlowLinesTest, EdgeCases) {
  // flow2.elf has a line for rotate (0x10000018), none for its start code.
  ASSERT_EQ(Run("Data.LOAD.Elf " + flowref::Fixtures() + "flow2.elf"), "") << Message();
  const std::vector<std::uint32_t> start = {kBase, kBase + 4, kBase + 8, kBase + 12};
  struct Case {
    const char* name;
    std::vector<std::uint32_t> fetches;
    std::int32_t first, last;
    std::uint32_t options;
    bool hiddenStartGroup;
    // The lines expected: flags and rows, in order.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> lines;
  };
  const std::uint16_t resync = kLineInstruction | kLineResync;
  const std::uint16_t group = kLineKindGroup << 8;
  const Case cases[] = {
      {"stretch before the trace", start, -2, 0, 0, false, {{kLineOutside, 1}, {kLineOutside, 1}, {kLineRecord, 1}}},
      {"stretch beyond the trace", start, 3, 5, 0, false, {{kLineRecord, 1}, {kLineOutside, 1}, {kLineOutside, 1}}},
      {"empty stretch", start, 2, 1, kListAsm, false, {}},
      // An instruction without data is listed behind its code; the last
      // one of the trace behind its record.
      {"instructions between records", start, 0, 3, kListAsm, false,
       {{kLineRecord, 1}, {resync, 1}, {kLineRecord, 1}, {kLineInstruction, 1}, {kLineRecord, 1},
        {kLineInstruction, 1}, {kLineRecord, 1}, {kLineInstruction, 1}}},
      // The start code has no source line: "Hll" alone makes no line for it.
      {"Hll alone", {kBase, kBase + 0x18}, 0, 1, kListHll, false,
       {{kLineRecord, 1}, {kLineRecord, 1}, {kLineSource, kSourceRows}}},
      // "HllOnly": source lines of the fetches, after their record lines.
      {"HllOnly", {kBase, kBase + 0x18}, 0, 1, kListHllOnly, false,
       {{kLineRecord, 1}, {kLineRecord, 1}, {kLineSource, kSourceRows}}},
      {"Hll with Asm", {kBase, kBase + 0x18}, 0, 1, kListHll | kListAsm, false,
       {{kLineRecord, 1}, {resync, 1}, {kLineRecord, 1}, {kLineInstruction | kLineSource, kSourceRows}}},
      // The first instruction lies in a hidden group: the lines before it
      // are hidden, the next group's instructions follow a group line.
      {"first group hidden", start, -2, 2, kListAsm, true,
       {{kLineOutside, 0}, {kLineOutside, 0}, {kLineRecord, 0}, {kLineRecord, 1}, {group, 1}, {kLineInstruction, 1},
        {kLineRecord, 1}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ArrayTrace t;
    FetchTrace(t, k.fetches);
    // A hidden group holds the first instruction only.
    GROUP_Reset();
    if (k.hiddenStartGroup) GROUP_AddRange(AddressValue{kBase, flowref::kCode}, AddressValue{kBase + 3, flowref::kCode}, "start", 1, 0, 1, 0);
    ListBuffers b(64);
    ASSERT_EQ(b.Build(&t.object, k.first, k.last, k.options), 0);
    const std::vector<TraceListLine> lines = b.Built();
    ASSERT_EQ(lines.size(), k.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const TraceListLine& l = lines[i];
      EXPECT_EQ(l.flags, k.lines[i].first) << i;
      if (k.lines[i].second == kSourceRows) {
        EXPECT_GE(l.lines, (l.flags & kLineInstruction) ? 2 : 1) << i;
      } else {
        EXPECT_EQ(l.lines, k.lines[i].second) << i;
      }
      ASSERT_NE(l.record, nullptr) << i;
      if (l.flags == kLineOutside) {
        EXPECT_TRUE(TRACE_TimeIsUnset(l.time)) << i;
      }
      if (l.flags == kLineRecord) {
        EXPECT_EQ(l.position, static_cast<TracePosition>(l.Record()) << 16);
      }
    }
  }
}

// A task switch that the task hook reports with three rows gives one task
// line of three rows; "TASK" reserves 256 lines before and after the built
// ones for the records around them.
TEST_F(FlowLinesTest, TaskSwitchLineAndReservedLines) {
  ArrayTrace t;
  FetchTrace(t, {kBase, kBase + 4, kBase + 8, kBase + 12});
  TASK_ListHooks().listTaskSwitch = &ThreeRowSwitchAtRecordTwo;
  ListBuffers b(64, 1024);
  ASSERT_EQ(b.Build(&t.object, 2, 2, kListTask | kListAsm), 0);
  const std::vector<TraceListLine> lines = b.Built();
  ASSERT_GT(lines.size(), 512u);
  std::vector<TraceListLine> tasks;
  for (std::size_t i = 256; i < lines.size() - 256; ++i) {
    EXPECT_EQ(lines[i].Record(), 2);
    if (lines[i].Kind() == kLineKindTask) tasks.push_back(lines[i]);
  }
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].lines, 3);
  EXPECT_EQ(tasks[0].value, 0x77u);
  for (std::size_t k = 0; k < 256; ++k) {
    SCOPED_TRACE(k);
    const std::int32_t before = 2 - 256 + static_cast<std::int32_t>(k);
    EXPECT_EQ(lines[k].Record(), before);
    EXPECT_EQ(lines[k].flags, before < 0 ? kLineOutside : kLinePlaceholder);
    const TraceListLine& after = lines[lines.size() - 256 + k];
    const std::int32_t n = 3 + static_cast<std::int32_t>(k);
    EXPECT_EQ(after.Record(), n);
    EXPECT_EQ(after.flags, n > 3 ? kLineOutside : kLinePlaceholder);
  }
}

// Records that mark the flow give their marker line before their record
// line; exceptions and breakpoints give their line in place of the
// instruction line.
TEST_F(FlowLinesTest, MarkerRecordsAndSpecialInstructions) {
  const std::vector<std::uint8_t> code = flowref::Code("flow2");
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::uint32_t options;
    std::vector<std::uint16_t> lines;  // the flags of the lines, in order
  };
  const auto kind = [](int k) { return static_cast<std::uint16_t>(k << 8); };
  const Case cases[] = {
      {"context marker", 0x2000008, kListAsm, {kind(kLineKindFifoOverflow), kLineRecord}},
      {"context marker with reset", 0x22000008, kListAsm, {kind(kLineKindJoin), kLineRecord}},
      {"context marker of lost flow", 0x2400008, kListAsm, {kind(kLineKindFlowUnknown), kLineRecord}},
      {"context marker at a break", 0x200000c, kListAsm, {kind(kLineKindFlowLost), kLineRecord}},
      {"trace enable", 0x20000008, kListAsm, {kind(kLineKindTraceEnable), kLineRecord}},
      {"go", 0x2000000c, kListAsm, {kind(kLineKindGo), kLineRecord}},
      {"decoding error", 0x200008, kListAsm, {kind(kLineKindFlowError), kLineRecord}},
      {"task value", 0x80000008, kListAsm | kListTask, {kind(kLineKindTaskValue), kLineRecord}},
      {"task value without TASK", 0x80000008, kListAsm, {kLineRecord}},
      {"exception entry", 0x20003, kListAsm, {kLineRecord, kind(kLineKindInterrupt)}},
      {"trap entry", 0x8020003, kListAsm, {kLineRecord, kind(kLineKindTrap)}},
      // Each lane of a breakpoint fetch is a breakpoint of one byte.
      {"breakpoint fetch", 0x12, kListAsm, {kLineRecord, kLineBreakpoint, kLineBreakpoint}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ArrayTrace t;
    t.Add(k.flags, kBase + 0x18, &code[0x18], 4);
    t.Done();
    ListBuffers b(64, 1024);
    ASSERT_EQ(b.Build(&t.object, 0, 0, k.options), 0);
    std::vector<std::uint16_t> got;
    for (const TraceListLine& l : b.Built())
      if (l.Record() == 0 && l.flags != kLinePlaceholder && l.flags != kLineOutside) {
        got.push_back(l.flags);
        EXPECT_EQ(l.record, &b.records[1]);
      }
    EXPECT_EQ(got, k.lines);
  }
}

// The hiding options give the record lines of cycle records (bit 1 of
// control byte 1) no rows; the lines stay in the table.
TEST_F(FlowLinesTest, HidingOptionsDropTheRowsOfCycleRecords) {
  const std::vector<std::uint8_t> code = flowref::Code("flow2");
  ArrayTrace t;
  struct Record {
    std::uint32_t flags;
    bool cycle;
  };
  const Record records[] = {{0x2, true}, {0x2, true}, {0x8, true}, {0x1, false}, {0x100, true}, {0x2, false}};
  for (const Record& r : records) {
    TraceRecord& added = t.Add(r.flags, kBase, code.data(), 4);
    if (r.cycle) added.control[1] = 2;
  }
  t.Done();
  struct Case {
    const char* name;
    std::uint32_t options;
    std::vector<std::uint16_t> rows;  // of the record lines 0..5
  };
  const Case cases[] = {
      {"none", kListAsm, {1, 1, 1, 1, 1, 1}},
      {"NoFetch", kListAsm | kListNoFetch, {0, 0, 1, 1, 1, 1}},
      {"NoDummy", kListAsm | kListNoDummy, {1, 1, 0, 1, 1, 1}},
      {"neutral cycles", kListAsm | 0x800, {1, 1, 1, 1, 0, 1}},
      {"condensed", 0x10000, {0, 0, 0, 1, 0, 1}},
      {"NoCycle", kListNoCycle, {1, 0, 0, 1, 0, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ListBuffers b(64, 1024);
    ASSERT_EQ(b.Build(&t.object, 0, t.object.Last(), k.options), 0);
    std::vector<std::uint16_t> rows;
    for (const TraceListLine& l : b.Built())
      if (l.flags == kLineRecord) rows.push_back(l.lines);
    EXPECT_EQ(rows, k.rows);
  }
}

// A table, record cache or slot array too small for the stretch: the build
// stops with 0x1000, writes nothing past the table and leaves the lines of
// the full build up to where it stopped, ended.
TEST_F(FlowLinesTest, TooSmallBuffersStopWithValidLines) {
  ArrayTrace t;
  flowref::BuildProgramTrace(t, 300, "flow2");
  ListBuffers whole(512);
  ASSERT_EQ(whole.Build(&t.object, 0, t.object.Last(), kListAsm), 0);
  const std::vector<TraceListLine> all = whole.Built();
  ASSERT_GT(all.size(), 400u);
  struct Case {
    const char* name;
    std::int32_t records, lines;
    std::uint32_t options;
  };
  const Case cases[] = {
      {"one entry", 512, 1, kListAsm},
      {"two entries", 512, 2, kListAsm},
      {"short table", 512, 100, kListAsm},
      {"table one short", 512, static_cast<std::int32_t>(all.size()), kListAsm},
      {"short reserve", 512, 2 * 256 + 1, kListAsm | kListTask},
      {"small cache", 40, 0, kListAsm},
  };
  constexpr std::uint16_t kGuard = 0xBEEF;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ListBuffers b(k.records, k.lines);
    const std::size_t capacity = b.lines.size();
    b.lines.resize(capacity + 8);
    for (std::size_t i = capacity; i < b.lines.size(); ++i) b.lines[i].flags = kGuard;
    const int rc = TRACE_BuildFlowLines(&t.object, b.lines.data(), static_cast<std::int32_t>(capacity),
                                        b.records.data() + 1, static_cast<std::int32_t>(b.records.size()) - 2,
                                        b.code.data(), b.read.data(), b.write.data(),
                                        static_cast<std::int32_t>(b.code.size()), b.slots.data(),
                                        static_cast<std::int32_t>(b.slots.size()) - 2, 0, t.object.Last(), nullptr,
                                        k.options);
    EXPECT_EQ(rc, kListTableFull);
    for (std::size_t i = capacity; i < b.lines.size(); ++i) ASSERT_EQ(b.lines[i].flags, kGuard) << i;
    std::vector<TraceListLine> got;
    for (std::size_t i = 0; i < capacity && b.lines[i].flags != 0; ++i) got.push_back(b.lines[i]);
    ASSERT_LT(got.size(), capacity);
    if (k.options & kListTask) continue;
    ASSERT_LE(got.size(), all.size());
    // A cut cache has no records after the cut: the instructions of its
    // last records are grouped without them.
    std::size_t same = got.size();
    if (k.lines == 0) {
      ASSERT_FALSE(got.empty());
      const std::int32_t cut = got.back().Record();
      ASSERT_LT(cut, k.records);
      while (same > 0 && got[same - 1].Record() >= cut - 4) --same;
      ASSERT_GT(same, 20u);
    }
    for (std::size_t i = 0; i < same; ++i) {
      ASSERT_EQ(got[i].flags, all[i].flags) << i << " of " << same << " cut " << got.back().Record() << " rec " << got[i].Record();
      ASSERT_EQ(got[i].position, all[i].position) << i;
      ASSERT_EQ(got[i].address.offset, all[i].address.offset) << i;
    }
  }
}

// A record that cannot be read ends the build with the read error and an
// empty table: in the stretch, before it and in the look-ahead after it.
TEST_F(FlowLinesTest, ReadErrorIsTheResult) {
  ArrayTrace t;
  FetchTrace(t, {kBase, kBase + 4, kBase + 8, kBase + 12});
  struct Case {
    const char* name;
    std::int32_t first, last, unreadableFirst;
    std::uint32_t options;
  };
  const Case cases[] = {
      {"in the stretch", 0, 3, 2, 0},
      {"in the look-back", 2, 3, 1, kListAsm},
      {"in the look-ahead", 0, 1, 2, kListAsm},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The reader fails from this record on.
    ArrayTrace failing;
    failing.records.assign(t.records.begin(), t.records.begin() + k.unreadableFirst);
    failing.object.own.first = 0;
    failing.object.own.last = 3;
    ListBuffers b(64);
    for (TraceListLine& l : b.lines) l.flags = kLineRecord;
    EXPECT_EQ(b.Build(&failing.object, k.first, k.last, k.options), 0x55);
    EXPECT_EQ(b.lines[0].flags, 0);
  }
}

// "Var" copies the lane bytes of each data access, in lane order, into the
// read or the write array and counts the bytes of the run of accesses of
// one direction that go on where the one before ended.
TEST_F(FlowLinesTest, VarCopiesTheDataOfAccessRuns) {
  struct Access {
    const char* name;
    std::uint32_t flags;
    std::uint32_t address;
    std::uint32_t lanes;
    std::uint8_t cycle;    // control byte 0
    int array;             // 0 read, 1 write, -1 none
    std::int32_t offset;   // where its bytes are in that array
    int run;
  };
  const Access accesses[] = {
      {"read", 0x1, 0x100, 0xf, 0, 0, 0, 4},
      {"read going on", 0x1, 0x104, 0x5, 0, 0, 4, 6},
      {"write", 0x41, 0x200, 0x2, 0, 1, 0, 1},
      {"read elsewhere", 0x1, 0x300, 0x1, 0, 0, 6, 1},
      {"fetch", 0x2, 0x400, 0xf, 0, -1, 0, 0},
      {"data without lanes", 0x1, 0x500, 0, 0, -1, 0, 0},
      {"not an access", 0x1, 0x600, 0xf, 0x2, -1, 0, 0},
      {"write going on", 0x41, 0x201, 0x80, 0, 1, 1, 2},
  };
  ArrayTrace t;
  for (const Access& a : accesses) {
    std::uint8_t bytes[8];
    for (int k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(a.address + k);
    TraceRecord& r = t.Add(a.flags, a.address, bytes, 8);
    r.laneMask = a.lanes;
    r.control[0] = a.cycle;
  }
  t.Done();
  ListBuffers b(64);
  ASSERT_EQ(b.Build(&t.object, 0, t.object.Last(), kListVar), 0);
  for (std::size_t n = 0; n < std::size(accesses); ++n) {
    const Access& a = accesses[n];
    SCOPED_TRACE(a.name);
    const TraceRecord& r = b.records[n + 1];
    if (a.array < 0) {
      EXPECT_EQ(TRACE_VarData(r), nullptr);
      EXPECT_EQ(TRACE_VarRunLength(r), 0);
      continue;
    }
    const std::vector<std::uint8_t>& array = a.array ? b.write : b.read;
    EXPECT_EQ(TRACE_VarData(r), array.data() + a.offset);
    EXPECT_EQ(TRACE_VarRunLength(r), a.run);
    std::int32_t at = a.offset;
    for (int lane = 0; lane < 8; ++lane) {
      if (a.lanes & (1u << lane)) {
        EXPECT_EQ(array[static_cast<std::size_t>(at++)], r.data[lane]) << lane;
      }
    }
  }
}

// A long run is counted up to 240 bytes; accesses that no longer fit in the
// byte array get no copy.
TEST_F(FlowLinesTest, VarRunsAreCappedAndTheArraysNotOverrun) {
  ArrayTrace t;
  const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (std::uint32_t k = 0; k < 40; ++k) t.Add(0x1, 0x1000 + 8 * k, bytes, 8);
  t.Done();
  ListBuffers b(64);
  b.read.assign(8 * 35, 0);
  ASSERT_EQ(TRACE_BuildFlowLines(&t.object, b.lines.data(), static_cast<std::int32_t>(b.lines.size()),
                                 b.records.data() + 1, static_cast<std::int32_t>(b.records.size()) - 2, b.code.data(),
                                 b.read.data(), b.write.data(), static_cast<std::int32_t>(b.read.size()),
                                 b.slots.data(), static_cast<std::int32_t>(b.slots.size()) - 2, 0, t.object.Last(),
                                 nullptr, kListVar),
            0);
  for (std::size_t n = 0; n < 40; ++n) {
    const TraceRecord& r = b.records[n + 1];
    if (n < 35) {
      EXPECT_EQ(TRACE_VarData(r), b.read.data() + 8 * n) << n;
      EXPECT_EQ(TRACE_VarRunLength(r), std::min<int>(8 * static_cast<int>(n + 1), 240)) << n;
    } else {
      EXPECT_EQ(TRACE_VarData(r), nullptr) << n;
    }
  }
}

// Fetch records made on demand, of a trace whose records run up to the
// largest record number: the four start instructions of flow2 over and over.
int ReadEndless(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  static const std::vector<std::uint8_t> code = flowref::Code("flow2");
  const std::uint32_t a = kBase + 4 * static_cast<std::uint32_t>(n & 3);
  TRACE_ClearRecord(*out);
  out->flags = kFlowFetch;
  out->address = a;
  out->addressValue = out->logicalAddress = AddressValue{a, flowref::kCode};
  out->laneMask = 0xf;
  out->width = 4;
  std::memcpy(out->data, &code[a - kBase], 4);
  return 0;
}

TEST_F(FlowLinesTest, StretchAtTheLargestRecordNumber) {
  TraceObject object;
  object.readFn = &ReadEndless;
  object.firstCell = &object.own.first;
  object.lastCell = &object.own.last;
  object.own.first = INT32_MAX - 1000;
  object.own.last = INT32_MAX;
  for (const std::uint32_t options : {0u, kListAsm, kListAsm | kListTask}) {
    SCOPED_TRACE(options);
    ListBuffers b(64, 1024);
    ASSERT_EQ(b.Build(&object, INT32_MAX - 20, INT32_MAX, options), 0);
    std::vector<std::int32_t> records;
    for (const TraceListLine& l : b.Built())
      if (l.flags == kLineRecord) records.push_back(l.Record());
    ASSERT_EQ(records.size(), 21u);
    EXPECT_EQ(records.front(), INT32_MAX - 20);
    EXPECT_EQ(records.back(), INT32_MAX);
  }
}

// The label of an address: a symbol that starts there (a function, or a
// label of the symbol table), else the function that holds it within the
// distance, with the offset.
TEST_F(FlowLinesTest, LabelAtAddress) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + flowref::Fixtures() + "flow2.elf"), "") << Message();
  struct Case {
    std::uint32_t address, distance;
    const char* text;  // null: none
  };
  const Case cases[] = {
      {0x10000018, 0, "rotate"},      {0x1000001c, 0, nullptr},   {0x1000001c, 4, "rotate+0x4"},
      {0x1000001c, 3, nullptr},       {0x10000014, 0, "done"},    {0x10000348, 0, "__umodsi3"},
      {0x10000168, 0x40000, "run+0x4"}, {0x00000100, 0x40000, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.address);
    const AddressValue a{k.address, flowref::kCode};
    char text[64] = "x";
    const int n = SYM_LabelAtAddress(text, sizeof text, a, k.distance);
    EXPECT_EQ(SYM_LabelAtAddress(nullptr, 0, a, k.distance), k.text ? 1 : 0);
    if (!k.text) {
      EXPECT_EQ(n, 0);
      continue;
    }
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(n)), k.text);
    EXPECT_EQ(std::strlen(text), std::strlen(k.text));
  }
  // A short buffer takes what fits, ended.
  char shortText[4];
  EXPECT_EQ(SYM_LabelAtAddress(shortText, sizeof shortText, AddressValue{0x10000018, flowref::kCode}, 0), 3);
  EXPECT_STREQ(shortText, "rot");
}

}  // namespace
