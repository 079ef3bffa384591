// Program-flow reconstruction over bus traces: the program counters QEMU
// executed for tests/trace_core/fixtures/flow.elf (flow.pcs) and for the -O2
// program flow2.elf (flow2.pcs: calls through pointers, a jump table, byte,
// half and word accesses) written as fetch records with the opcode bytes of
// flow.bin or flow2.bin and one data record after each load and store, read
// back through the engine in chunks; and the small
// cases of the grouping (breakpoint fetches, pseudo-instructions, unaligned
// fetches, dropped data patterns, refused re-entry).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu/dis.h"
#include "cpu/discache.h"
#include "tests/support/kvn_test.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_flow/flow_reference.h"
#include "tests/trace_flow/program_trace.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowclient.h"
#include "trace/flow/flowengine.h"
#include "trace/flow/flowtask.h"

namespace {

using flowref::ArrayTrace;
using flowref::BuildProgramTrace;
using flowref::Code;
using flowref::Expected;
using flowref::kBase;
using flowref::kCode;

struct Seen {
  std::uint32_t pc;
  std::uint32_t opcode;
  std::uint32_t cls;
  std::uint32_t length;
  std::vector<std::uint8_t> data;  // the first data byte of each matched slot
  bool write;
  bool pseudo;
};

class Collect : public FlowClient {
 public:
  std::vector<Seen> seen;
  std::vector<FlowRecordValue> values;
  bool Instruction(const FlowInstruction& i) override {
    Seen s{i.address.offset, 0, i.cls, i.length, {}, false, i.code == nullptr};
    if (i.code)
      for (std::uint32_t k = 0; k < std::min<std::uint32_t>(i.length, 4); ++k) s.opcode |= std::uint32_t{i.code[k]} << (8 * k);
    for (int k = 0; k < i.dataCount; ++k) {
      s.data.push_back(i.data[k].data);
      s.write = (i.data[k].flags & 0x40) != 0;
    }
    seen.push_back(std::move(s));
    return true;
  }
  bool Record(const FlowRecordValue& v) override {
    values.push_back(v);
    return true;
  }
};

void ExpectSequence(const std::vector<Expected>& expected, const std::vector<Seen>& seen, const std::string& what) {
  ASSERT_EQ(seen.size(), expected.size()) << what;
  for (std::size_t n = 0; n < expected.size(); ++n) {
    const Expected& e = expected[n];
    const Seen& s = seen[n];
    ASSERT_EQ(s.pc, e.pc) << what << " instruction " << n;
    ASSERT_EQ(s.opcode, e.opcode) << what << " instruction " << n;
    ASSERT_EQ(s.length, 4u);
    if (e.access == 0) {
      ASSERT_TRUE(s.data.empty()) << what << " instruction " << n;
      continue;
    }
    ASSERT_EQ(s.data.size(), static_cast<std::size_t>(e.width)) << what << " instruction " << n;
    ASSERT_EQ(s.data[0], e.tag) << what << " instruction " << n;
    ASSERT_EQ(s.write, e.access == kDisAccessWrite) << what << " instruction " << n;
  }
}

class FlowEngineTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    DIS_ResetCache();
  }
  void TearDown() override {
    TRACE_FreeFlowBuffer();
    KvnTest::TearDown();
  }
};

TEST_F(FlowEngineTest, ProgramTraceGivesQemuSequenceWithOpcodesAndData) {
  // flow2 is the -O2 program: it must also have reached its calls through a
  // pointer (callr), its jump table (jmp) and byte, half and word accesses.
  struct Program {
    const char* name;
    bool optimised;
  };
  const Program programs[] = {{"flow", false}, {"flow2", true}};
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    ArrayTrace t;
    const std::vector<Expected> expected = BuildProgramTrace(t, SIZE_MAX, program.name);
    Collect c;
    ASSERT_EQ(TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeStatistics, 0x2003, c), 0);
    ExpectSequence(expected, c.seen, std::string(program.name) + " whole trace");
    int loads = 0, stores = 0, callr = 0, jmp = 0;
    int widths[5] = {};
    for (const Expected& e : expected) {
      (e.access == kDisAccessRead ? loads : stores) += e.access != 0;
      if (e.access != 0 && e.width >= 0 && e.width <= 4) ++widths[e.width];
      const bool rType = (e.opcode & 0x3f) == 0x3a;
      callr += rType && ((e.opcode >> 11) & 0x3f) == 0x1d;
      jmp += rType && ((e.opcode >> 11) & 0x3f) == 0x0d;
    }
    EXPECT_GT(loads, 0);
    EXPECT_GT(stores, 0);
    if (program.optimised) {
      EXPECT_GT(callr, 0);
      EXPECT_GT(jmp, 0);
      EXPECT_GT(widths[1], 0);
      EXPECT_GT(widths[2], 0);
      EXPECT_GT(widths[4], 0);
    }
    EXPECT_EQ(TRACE_FlowBuffer(), nullptr);
  }
}

TEST_F(FlowEngineTest, ChunkSeamsAtEveryRecordBoundaryChangeNothing) {
  ArrayTrace t;
  const std::vector<Expected> expected = BuildProgramTrace(t, 400);
  for (std::int32_t span = 0; span <= kFlowChunkSpan; ++span) {
    Collect c;
    ASSERT_EQ(TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeCoverage, 0x2001, c, nullptr, span), 0);
    ExpectSequence(expected, c.seen, "span " + std::to_string(span));
  }
}

TEST_F(FlowEngineTest, ChunkEndingInsideAnInstructionReportsItWhole) {
  // Two-byte fetch records: every instruction spans two records, so most
  // chunk ends cut one; its last bytes come from the look-ahead.
  ArrayTrace t;
  const std::vector<std::uint8_t> code = Code();
  std::vector<std::uint32_t> pcs;
  for (std::uint32_t pc = kBase; pc < kBase + 16; pc += 4) {
    t.Add(0x2, pc, &code[pc - kBase], 2);
    t.Add(0x2, pc + 2, &code[pc - kBase + 2], 2);
    pcs.push_back(pc);
  }
  t.Done();
  for (std::int32_t span = 0; span < 8; ++span) {
    Collect c;
    ASSERT_EQ(TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeCoverage, 1, c, nullptr, span), 0);
    ASSERT_EQ(c.seen.size(), pcs.size()) << span;
    for (std::size_t n = 0; n < pcs.size(); ++n) EXPECT_EQ(c.seen[n].pc, pcs[n]) << span;
  }
}

TEST_F(FlowEngineTest, SpecialFetchesAndPatterns) {
  const std::vector<std::uint8_t> code = Code();
  const std::uint8_t* nop = &code[0];  // first instruction of the program
  const std::uint8_t zero[4] = {0, 0, 0, 0};
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::uint32_t address;
    std::uint32_t wantPc;
    std::uint32_t wantClass;
    std::uint32_t wantLength;
    bool pseudo;
    std::size_t count;
  };
  const Case cases[] = {
      {"breakpoint fetch", 0x12, kBase, kBase, 0x108, 1, false, 2},
      {"pseudo-instruction", 0x20003, kBase, kBase, 0x8004, 0, true, 1},
      {"pseudo-instruction with call bit", 0x8020003, kBase, kBase, 0x8044, 0, true, 1},
      {"unaligned fetch starts nothing", 0x2, kBase + 2, 0, 0, 0, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ArrayTrace t;
    t.Add(k.flags, k.address, (k.flags & 0x10) ? zero : nop, 4);
    t.Done();
    Collect c;
    ASSERT_EQ(TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeCoverage, 1, c), 0);
    ASSERT_EQ(c.seen.size(), k.count);
    if (k.count == 0) continue;
    EXPECT_EQ(c.seen[0].pc, k.wantPc);
    EXPECT_EQ(c.seen[0].cls, k.wantClass);
    EXPECT_EQ(c.seen[0].length, k.wantLength);
    EXPECT_EQ(c.seen[0].pseudo, k.pseudo);
  }
}

TEST_F(FlowEngineTest, WriteOptionDropsStoreDataAndTaskValuesReachTheClient) {
  ArrayTrace full;
  const std::vector<Expected> expected = BuildProgramTrace(full, 300);
  ArrayTrace t;
  t.records = full.records;
  t.object.options = 0x40;
  // A task value on the first record.
  t.records[0].flags |= 0x80000000u;
  t.Done();
  Collect c;
  ASSERT_EQ(TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeStatistics, 1, c), 0);
  ASSERT_EQ(c.seen.size(), expected.size());
  int stores = 0;
  for (std::size_t n = 0; n < expected.size(); ++n) {
    if (expected[n].access == kDisAccessWrite) {
      ++stores;
      EXPECT_TRUE(c.seen[n].data.empty()) << n;
    } else if (expected[n].access == kDisAccessRead) {
      EXPECT_EQ(c.seen[n].data.size(), static_cast<std::size_t>(expected[n].width)) << n;
    }
  }
  EXPECT_GT(stores, 0);
  ASSERT_EQ(c.values.size(), 1u);
  EXPECT_EQ(c.values[0].position, 0);
}

TEST_F(FlowEngineTest, LargeModeBufferIsTenTimesLargerAndReplacesTheNormalOne) {
  TraceObject normal;
  TraceObject large;
  large.options = kFlowOptionLarge;
  EXPECT_EQ(TRACE_AllocFlowBuffer(&normal), 512u);
  ASSERT_NE(TRACE_FlowBuffer(), nullptr);
  EXPECT_FALSE(TRACE_FlowBuffer()->large);
  const std::size_t slots = TRACE_FlowBuffer()->slotCapacity;
  const std::size_t bytes = TRACE_FlowBuffer()->byteCapacity;
  EXPECT_EQ(TRACE_AllocFlowBuffer(&large), 512u);
  EXPECT_TRUE(TRACE_FlowBuffer()->large);
  EXPECT_EQ(TRACE_FlowBuffer()->slotCapacity, 10 * slots);
  EXPECT_EQ(TRACE_FlowBuffer()->byteCapacity, 10 * bytes);
}

// A client that starts a second reconstruction from its callback.
class Reentering : public FlowClient {
 public:
  TraceObject* object = nullptr;
  int nested = -1;
  bool Instruction(const FlowInstruction&) override {
    nested = TRACE_ReconstructFlow(object, 0, 0, nullptr, kFlowModeCoverage, 1, nullptr, nullptr);
    return false;
  }
};

TEST_F(FlowEngineTest, ReconstructionFromAClientCallbackIsRefused) {
  ArrayTrace t;
  BuildProgramTrace(t, 20);
  Reentering r;
  r.object = &t.object;
  const int readsBefore = t.reads;
  ASSERT_EQ(TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeCoverage, 1, r), 0);
  EXPECT_EQ(r.nested, kFlowRefusedReentry);
  EXPECT_GT(t.reads, readsBefore);
  Collect c;
  EXPECT_EQ(TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeCoverage, 1, c), 0);
  EXPECT_EQ(c.seen.size(), 20u);
}

TEST_F(FlowEngineTest, ReadErrorEndsTheWalkWithItsCode) {
  ArrayTrace t;
  BuildProgramTrace(t, 20);
  t.object.own.last += 5;  // records past the array fail to read
  Collect c;
  EXPECT_EQ(TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeCoverage, 1, c), 0x55);
}

TEST_F(FlowEngineTest, AnnotateModeMarksTheDataOfEachInstruction) {
  // stw, then an instruction without data, then the store's data cycle.
  ArrayTrace t;
  const std::uint8_t stw[4] = {0x15, 0x00, 0x80, 0x18};  // stw r2, 0(r3)
  const std::uint8_t addi[4] = {0x44, 0x00, 0x80, 0x10};  // addi r2, r2, 1
  const std::uint8_t value[4] = {9, 0, 0, 0};
  t.Add(0x2, kBase, stw, 4);
  t.Add(0x41, 0x2000, value, 4);
  t.Add(0x2, kBase + 4, addi, 4);
  t.Add(0x2, kBase + 8, addi, 4);
  t.Done();
  TRACE_FlowResumePos = TRACE_FlowMatchPos = 0;
  TRACE_AllocFlowBuffer(&t.object);
  ASSERT_EQ(TRACE_ReconstructFlow(&t.object, 0, t.object.Last(), nullptr, 0, 1, nullptr, nullptr), 0);
  const FlowWorkBuffer& b = *TRACE_FlowBuffer();
  std::vector<std::pair<TracePosition, std::uint32_t>> markers;
  for (std::size_t i = 0; i < b.slots.size() && b.slots[i].flags != 0; ++i) {
    const FlowSlot& s = b.slots[i];
    if (!(s.flags & 0x20)) continue;
    ASSERT_NE(s.instruction, nullptr);
    markers.emplace_back(s.position, s.instruction->address.offset);
  }
  // The store's data slot carries its marker; the next instruction's marker
  // is the fetch of the one after it; the last one gets an inserted marker.
  ASSERT_GE(markers.size(), 2u);
  EXPECT_EQ(markers[0], (std::pair<TracePosition, std::uint32_t>{TracePosition{1} << 16, kBase}));
  EXPECT_EQ(markers[1].second, kBase + 4);
  EXPECT_EQ(markers.back().second, kBase + 8);
}

TEST_F(FlowEngineTest, AnomaliesRaiseTheScoreOnly) {
  const std::vector<std::uint8_t> code = Code();
  const std::uint8_t* first = &code[0];
  struct Case {
    const char* name;
    std::vector<std::uint32_t> addresses;  // two-byte fetches
    int score;
    std::size_t reported;
  };
  // Two-byte fetch records of the program's first words.  A jump inside an
  // instruction abandons it (+10); the bytes up to the next word boundary
  // start nothing and each passed-over byte leaves the expected address
  // behind (+2 for the next one, +2 for the word after them).
  const Case cases[] = {
      {"in order", {kBase, kBase + 2, kBase + 4, kBase + 6}, 0, 2},
      {"jump inside an instruction", {kBase, kBase + 6, kBase + 8, kBase + 10}, 14, 1},
      {"unexpected fetch address", {kBase, kBase + 2, kBase + 8, kBase + 10}, 2, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ArrayTrace t;
    for (std::uint32_t a : k.addresses) t.Add(0x2, a, first + (a - kBase) % 8, 2);
    t.Done();
    Collect c;
    ASSERT_EQ(TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeCoverage, 1, c), 0);
    EXPECT_EQ(TRACE_FlowAnomalyScore, k.score);
    EXPECT_EQ(c.seen.size(), k.reported);
  }
}

int SwitchAtWrites(std::int32_t record, FlowRecordAccessor accessor, void*, std::uint32_t* magic) {
  TraceRecord scratch;
  const TraceRecord* r = accessor(record, &scratch);
  if (!(r->flags & 0x40)) return 0;
  *magic = 0x1000 + static_cast<std::uint32_t>(record);
  return 1;
}

TEST_F(FlowEngineTest, TaskSwitchHookMarksRecordsForTheRecordCallback) {
  ArrayTrace t;
  const std::vector<Expected> expected = BuildProgramTrace(t, 200);
  std::vector<std::uint32_t> writes;
  for (std::size_t n = 0; n < t.records.size(); ++n)
    if (t.records[n].flags == 0x41) writes.push_back(0x1000 + static_cast<std::uint32_t>(n));
  ASSERT_FALSE(writes.empty());
  // Without a registered hook no record is a task switch.
  Collect none;
  ASSERT_EQ(TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeStatistics | kFlowModeTaskSwitch, 1, none), 0);
  EXPECT_TRUE(none.values.empty());
  TASK_FlowHooks().detectSwitch = &SwitchAtWrites;
  Collect c;
  const int rc = TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeStatistics | kFlowModeTaskSwitch, 1, c, nullptr, 50);
  TASK_FlowHooks() = FlowTaskHooks{};
  ASSERT_EQ(rc, 0);
  ExpectSequence(expected, c.seen, "task switches");
  std::vector<std::uint32_t> magics;
  for (const FlowRecordValue& v : c.values) magics.push_back(v.value);
  EXPECT_EQ(magics, writes);
}

// The same program on the simulator with flow.elf loaded, so that the code
// the trace leaves out comes from target memory.
class FlowEngineMemoryTest : public flowref::CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    DIS_ResetCache();
    ASSERT_EQ(Run("Data.LOAD.Elf " + flowref::Fixtures() + "flow.elf"), "") << Message();
  }
  void TearDown() override {
    TRACE_FreeFlowBuffer();
    CacheTest::TearDown();
  }
};

// A walk that leaves the recorded code unchecked: what the expansion alone
// reads of target memory.
class CollectUnchecked : public Collect {
 public:
  bool ChecksCode() const override { return false; }
};

// Fetch records without their opcode bytes (lanes hold a marker byte) take
// the code from the code lookup cache: records flagged as missing their
// code, and in a view object every fetch whose cycle bit 0 is clear.  Bit 0
// set keeps the recorded bytes.  The two lines of code are read once each.
TEST_F(FlowEngineMemoryTest, FetchesWithoutOpcodeBytesTakeTheCodeFromTargetMemory) {
  struct Case {
    const char* name;
    std::uint32_t fetchFlags;
    std::int32_t viewFlags;  // outside the flow bits: still a bus trace
    std::uint8_t cycle;
    bool recorded;  // the fetches keep their recorded (true) bytes
  };
  const Case cases[] = {
      {"code-missing flag", 0x8002, 0, 0, false},
      {"view object, cycle bit 0 clear", 0x2, 0x1, 0, false},
      {"view object, cycle bit 0 set", 0x2, 0x1, 1, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TRACE_ClearLookupCache();
    ArrayTrace t;
    const std::vector<Expected> expected = BuildProgramTrace(t);
    t.object.viewFlags = k.viewFlags;
    for (TraceRecord& r : t.records) {
      if (!(r.flags & kFlowFetch)) continue;
      r.flags = k.fetchFlags;
      r.control[0] = k.cycle;
      if (!k.recorded) std::fill(std::begin(r.data), std::end(r.data), std::uint8_t{0xEE});
    }
    const std::uint64_t reads = ANA_CodeCacheReads();
    CollectUnchecked c;
    ASSERT_EQ(TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeStatistics, 0x2003, c), 0);
    ExpectSequence(expected, c.seen, k.name);
    EXPECT_EQ(ANA_CodeCacheReads() - reads, k.recorded ? 0u : 2u);
  }
}

// Recorded code that is not the program's code in target memory is a flow
// error of the walk: each reported instruction at a changed word counts
// once (also across the chunk seams), the count goes to the trace object's
// figures, and code taken from memory never differs.  The program's code
// read back: the two lines once each.
TEST_F(FlowEngineMemoryTest, RecordedCodeThatDiffersFromTheProgramIsAFlowError) {
  struct Case {
    const char* name;
    bool change;      // one instruction word of the program changed in memory
    bool fromMemory;  // the fetches carry no code bytes
  };
  const Case cases[] = {
      {"the program's code", false, false},
      {"an instruction changed", true, false},
      {"code taken from memory", true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(Run("Data.LOAD.Elf " + flowref::Fixtures() + "flow.elf"), "") << Message();
    ArrayTrace t;
    const std::vector<Expected> expected = BuildProgramTrace(t);
    ASSERT_GT(expected.size(), 100u);
    const std::uint32_t at = expected[100].pc;
    std::uint32_t wanted = 0;
    if (k.change) {
      char line[64];
      std::snprintf(line, sizeof line, "Data.Set P:0x%x %%Long 0x%x", at, ~expected[100].opcode);
      ASSERT_EQ(Run(line), "") << Message();
      if (!k.fromMemory)
        for (const Expected& e : expected) wanted += e.pc == at ? 1 : 0;
      ASSERT_GT(wanted + k.fromMemory, 0u);
    }
    if (k.fromMemory)
      for (TraceRecord& r : t.records)
        if (r.flags & kFlowFetch) r.flags |= 0x8000;
    Collect c;
    ASSERT_EQ(TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeStatistics, 0x2003, c, nullptr, 40), 0);
    EXPECT_EQ(TRACE_FlowDiagnostics, static_cast<std::int32_t>(wanted));
    EXPECT_EQ(TRACE_ErrorFigures(&t.object).errorCount, wanted);
    EXPECT_EQ((TRACE_ErrorFigures(&t.object).states & kTraceErrorStates) != 0, wanted != 0);
  }
}

// An analyzer that cannot tell fetches from data reads marks every read
// ambiguous; a breakpoint fetch (two bytes: the breakpoint takes one more
// fetch byte) stands before some instructions.
// Under the prefetch filter the reads resolve into fetches and loads again:
// each breakpoint fetch is reported as such and the program's instructions
// follow in QEMU's order with their data, also across every chunk seam.
TEST_F(FlowEngineMemoryTest, BreakpointFetchesAndAmbiguousReadsUnderThePrefetchFilter) {
  ArrayTrace plain;
  const std::vector<Expected> expected = BuildProgramTrace(plain, 600);
  const std::uint8_t breakCode[4] = {0x3a, 0x68, 0x3b, 0x00};
  ArrayTrace t;
  t.object.options = 0x2;
  std::vector<std::size_t> breaks;  // instructions preceded by a breakpoint fetch
  std::size_t instruction = 0;
  for (std::size_t n = 0; n < plain.records.size(); ++n) {
    TraceRecord r = plain.records[n];
    if (r.flags & kFlowFetch) {
      if (instruction % 97 == 5) {
        breaks.push_back(instruction);
        t.Add(0x12, r.addressValue.offset, breakCode, 2);
      }
      ++instruction;
    }
    // The last record stays a plain fetch: the filter never changes it.
    if (!(r.flags & kFlowWrite) && n + 1 < plain.records.size()) r.flags = kFlowAmbiguous | kFlowData;
    t.records.push_back(r);
  }
  t.Done();
  ASSERT_FALSE(breaks.empty());
  for (const std::int32_t span : {kFlowChunkSpan, 1, 2, 3, 7, 50}) {
    SCOPED_TRACE(span);
    Collect c;
    ASSERT_EQ(TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeStatistics, 0x2003, c, nullptr, span), 0);
    std::vector<Seen> program;
    std::vector<std::size_t> seenBreaks;
    for (const Seen& s : c.seen) {
      if (s.cls == 0x108) {
        EXPECT_EQ(s.length, 1u);
        EXPECT_EQ(s.pc, expected[program.size()].pc);
        seenBreaks.push_back(program.size());
        continue;
      }
      program.push_back(s);
    }
    EXPECT_EQ(seenBreaks, breaks);
    ExpectSequence(expected, program, "filtered");
  }
}

// A flow trace of the reference run (one flow record per basic block, a
// timestamp on every third) walked through the engine in chunks gives the
// executed instructions with the opcodes of target memory.
TEST_F(FlowEngineMemoryTest, FlowRecordTraceGivesQemuSequence) {
  const std::vector<std::uint32_t> pcs = flowref::Pcs();
  ArrayTrace t;
  flowref::ReferenceFlowTrace(t);
  const std::vector<std::uint8_t> code = Code();
  for (const std::int32_t span : {kFlowChunkSpan, 1, 5}) {
    SCOPED_TRACE(span);
    Collect c;
    ASSERT_EQ(TRACE_WalkFlow(&t.object, 0, t.object.Last(), kFlowModeStatistics, 0x2003, c, nullptr, span), 0);
    ASSERT_EQ(c.seen.size(), pcs.size());
    for (std::size_t n = 0; n < pcs.size(); ++n) {
      ASSERT_EQ(c.seen[n].pc, pcs[n]) << n;
      ASSERT_EQ(c.seen[n].length, 4u) << n;
      ASSERT_EQ(c.seen[n].opcode, LoadU32LE(&code[pcs[n] - kBase])) << n;
    }
  }
}

}  // namespace
