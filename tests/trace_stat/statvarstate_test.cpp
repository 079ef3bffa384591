// The variable-state analysis: over the built-in simulator's bus-cycle
// recording of the fixture programs (fixtures/array.elf: values[i] = i;
// fixtures/narrow.elf: bytes[i] = 0x21 + i, halves[i] = 0x31 + i) each
// variable's value history in the snapshots equals the program's writes;
// on hand-made records the byte order of a big-endian target, the writes
// to an address without symbol, slices and a read error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "symbols/symlife.h"
#include "tests/trace/simrec_array.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/slice_clock.h"
#include "tests/trace_stat/recording.h"
#include "trace/core/tracemethod.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statvarstate.h"

namespace {

// The analysis kind of the VarState chart: entries and events.
constexpr std::uint32_t kVarStateKind = 9;

// The value areas of one entry over the snapshots, each change once.
std::vector<std::uint64_t> History(const StatContext& c, std::int32_t entry) {
  std::vector<std::uint64_t> values;
  for (const StatEvent* e = c.eventHead; e; e = e->next) {
    if (entry >= e->entry) continue;  // the entry did not exist yet
    const auto v = static_cast<std::uint64_t>(e->Values()[entry]);
    if (values.empty() || values.back() != v) values.push_back(v);
  }
  return values;
}

// The value area after the bytes were written from offset 0 on (little
// endian), the rest without value.
std::uint64_t Written(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t v = kStatNoValue;
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) {
    v &= ~(0xFFull << (8 * i));
    v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  }
  return v;
}

// The history of a variable whose elements of `width` bytes get the values
// first, first + 1 ... one after the other (the entry comes with its first
// write; the area holds the first eight bytes).
std::vector<std::uint64_t> ProgramHistory(std::uint32_t first, int width, int elements) {
  std::vector<std::uint64_t> history;
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < elements && static_cast<int>(bytes.size()) < 8; ++i) {
    const std::uint32_t value = first + static_cast<std::uint32_t>(i);
    for (int b = 0; b < width; ++b) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    history.push_back(Written(bytes));
  }
  return history;
}

int RunToEnd(TraceObject* object, StatContext& c) {
  int rc = 0;
  for (int slices = 0; (rc = STAT_RunVarState(object, c)) == kStatSliceAgain && slices < 10000; ++slices) {
  }
  return rc;
}

class VarStateRecordingTest : public simrec::SimRecTraceTest {
 protected:
  void SetUp() override {
    SimRecTraceTest::SetUp();
    TRACE_SelectMethod(kTraceMethodAnalyzer);
  }
  void TearDown() override {
    SYM_Init();
    SimRecTraceTest::TearDown();
  }
  // Records a program of the fixtures with its symbols ("done" where the
  // array program has it).
  void Record(const std::string& elf) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path(elf)), "") << Message();
    ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
    ASSERT_EQ(Run("Break.Set 0x1000000C"), "") << Message();
    ASSERT_EQ(Run("Analyzer.SIZE 4096."), "") << Message();
    ASSERT_EQ(Run("Analyzer.Init"), "") << Message();
    ASSERT_EQ(Run("Analyzer.Arm"), "") << Message();
    ASSERT_EQ(Run("Go"), "") << Message();
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
    ASSERT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], simrec::kDone);
    if (ANA_StateValue() == 1) {
      ASSERT_EQ(Run("Analyzer.OFF"), "");
    }
    ASSERT_EQ(ANA_Source().stateFn(&ANA_Source(), nullptr), 1);
    cycles_ = Records();
  }
  void Analyse(StatContext& c) {
    STAT_InitContext(c, &cell_, kVarStateKind, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(c.state, kStatStateRunning);
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    c.nameLimit = 60;
    ASSERT_EQ(RunToEnd(&ANA_Source(), c), 0);
    EXPECT_EQ(c.state, kStatStateRunning);
  }
  // The entry of the variable starting at the address.
  static std::int32_t EntryOf(const StatContext& c, std::uint32_t address) {
    for (std::int32_t i = 0; i < c.entryCount; ++i)
      if (c.entries[static_cast<std::size_t>(i)]->address == address && c.entries[static_cast<std::size_t>(i)]->info)
        return i;
    return -1;
  }
  TraceObject* cell_ = &ANA_Source();
  std::vector<simrec::Cycle> cycles_;
};

TEST_F(VarStateRecordingTest, EachVariableHoldsTheValuesTheProgramWrote) {
  struct Case {
    const char* program;
    std::vector<std::uint32_t> firstValues;  // by variable, in the order of the .vars file
  };
  const Case cases[] = {{"narrow", {0x21, 0x31}}, {"array", {0}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.program);
    Record(std::string(k.program) + ".elf");
    const std::vector<statrecording::Variable> vars = statrecording::Variables(k.program);
    ASSERT_EQ(vars.size(), k.firstValues.size());
    StatContext c;
    Analyse(c);
    // One snapshot per data access of the recording.
    std::int32_t accesses = 0;
    for (const simrec::Cycle& cycle : cycles_) accesses += (cycle.flags & 0x1) ? 1 : 0;
    EXPECT_EQ(c.processedCount, accesses);
    EXPECT_EQ(c.eventCount, accesses);
    for (std::size_t i = 0; i < vars.size(); ++i) {
      const statrecording::Variable& v = vars[i];
      SCOPED_TRACE(v.name);
      const std::int32_t e = EntryOf(c, v.address);
      ASSERT_GE(e, 0);
      const StatEntry& entry = *c.entries[static_cast<std::size_t>(e)];
      EXPECT_EQ(entry.endAddress, v.address + v.size - 1);
      EXPECT_EQ(entry.entryKind, 2);
      const std::string name(entry.displayBuffer, entry.nameLength);
      EXPECT_NE(name.find(v.name), std::string::npos) << name;
      EXPECT_EQ(History(c, e), ProgramHistory(k.firstValues[i], static_cast<int>(v.elementSize),
                                              static_cast<int>(v.writes)));
    }
    // The entries are sorted and shown.
    EXPECT_EQ(c.orderCount, c.entryCount);
  }
}

// ---- Hand-made records -----------------------------------------------------------------------

TraceRecord DataWrite(std::int64_t time, std::uint32_t address, int width, std::uint64_t value) {
  TraceRecord r;
  TRACE_ClearRecord(r);
  r.timestamp = time;
  r.flags = 0x41;
  r.width = static_cast<std::uint8_t>(width);
  r.laneMask = (1u << width) - 1;
  for (int i = 0; i < width; ++i) r.data[i] = static_cast<std::uint8_t>(value >> (8 * i));
  r.addressValue = AddressValue{address, kAccessData};
  return r;
}

TraceRecord Fetch(std::int64_t time, std::uint32_t address) {
  TraceRecord r;
  TRACE_ClearRecord(r);
  r.timestamp = time;
  r.flags = 0x2;
  r.width = 4;
  r.addressValue = AddressValue{address, kAccessProgram};
  return r;
}

class VarStateRecordsTest : public simrec::SimRecTraceTest {
 protected:
  void TearDown() override {
    SYM_Init();
    SimRecTraceTest::TearDown();
  }
};

TEST_F(VarStateRecordsTest, BigEndianWritesAndAddressesWithoutSymbol) {
  // A 4-byte variable of its own in the data of the narrow program.
  ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path("narrow.elf") + " /NoCODE"), "") << Message();
  ASSERT_EQ(Run("sYmbol.NEW.Var be32 0x10002000 unsigned int"), "") << Message();
  heldtrace::FlowTrace trace({Fetch(0, 0x10000000), DataWrite(10, 0x10002001, 2, 0xABCD), DataWrite(20, 0x20000000, 4, 7),
                              DataWrite(30, 0x20000000, 4, 8), DataWrite(40, 0x10002000, 1, 0x11)},
                             false);
  StatContext c;
  STAT_InitContext(c, &trace.cell, kVarStateKind, nullptr, 0, -1, -1, 0);
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  c.littleEndianTarget = 0;
  c.nameLimit = 60;
  ASSERT_EQ(RunToEnd(trace.cell, c), 0);
  ASSERT_EQ(c.entryCount, 2);
  const StatEntry& var = *c.entries[0];
  EXPECT_EQ(var.address, 0x10002000u);
  EXPECT_EQ(var.endAddress, 0x10002003u);
  // The high byte at offset 1, the low byte at offset 2.
  ASSERT_EQ(c.eventCount, 4);
  const StatEvent* first = c.eventHead;
  const auto* area = reinterpret_cast<const std::uint8_t*>(&first->Values()[0]);
  EXPECT_EQ(area[1], 0xAB);
  EXPECT_EQ(area[2], 0xCD);
  EXPECT_EQ(first->position, TracePosition{1} << 16);
  EXPECT_EQ(first->time, 10);
  EXPECT_EQ(var.valueArea[0], 0x11);
  EXPECT_EQ(var.valueArea[1], 0xAB);
  EXPECT_EQ(var.valueArea[2], 0xCD);
  EXPECT_EQ(var.valueArea[3], static_cast<std::uint8_t>(kStatNoValue >> 24));
  // An address outside the variables: no value is stored, its value area
  // counts the writes.
  const StatEntry& other = *c.entries[1];
  EXPECT_EQ(other.info, nullptr);
  EXPECT_EQ(other.address, 0x20000000u);
  EXPECT_EQ(STAT_ValueAreaWord(other.valueArea), 2u);
  // Each snapshot holds the entries there at its time.
  const StatEvent* second = first->next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->entry, 2);
  EXPECT_EQ(static_cast<std::uint64_t>(second->Values()[1]), 1u);
}

TEST_F(VarStateRecordsTest, AWriteWithoutAnySymbolIsNamedByItsAddress) {
  SYM_Init();
  heldtrace::FlowTrace trace({DataWrite(0, 0x30000010, 4, 1), DataWrite(5, 0x30000010, 4, 2)}, false);
  StatContext c;
  STAT_InitContext(c, &trace.cell, kVarStateKind, nullptr, 0, -1, -1, 0);
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  c.nameLimit = 60;
  ASSERT_EQ(RunToEnd(trace.cell, c), 0);
  ASSERT_EQ(c.entryCount, 1);
  const std::string name(c.entries[0]->displayBuffer, c.entries[0]->nameLength);
  EXPECT_NE(name.find("30000010"), std::string::npos) << name;
  EXPECT_EQ(STAT_ValueAreaWord(c.entries[0]->valueArea), 2u);
}

TEST_F(VarStateRecordsTest, AReadErrorKeepsTheResumePoint) {
  SYM_Init();
  heldtrace::FlowTrace trace({DataWrite(0, 0x30000010, 4, 1), DataWrite(5, 0x30000014, 4, 2), DataWrite(9, 0x30000010, 4, 3)},
                             false);
  heldtrace::Records().failAt = 1;
  StatContext c;
  STAT_InitContext(c, &trace.cell, kVarStateKind, nullptr, 0, -1, -1, 0);
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  EXPECT_EQ(STAT_RunVarState(trace.cell, c), 7);
  EXPECT_EQ(c.resumeRecord, 1);
  EXPECT_EQ(c.eventCount, 1);
  // Again from there: the record that failed is read once more.
  EXPECT_EQ(STAT_RunVarState(trace.cell, c), 0);
  EXPECT_EQ(c.eventCount, 3);
  EXPECT_EQ(c.entryCount, 2);
  EXPECT_EQ(c.processedCount, 3);
}

TEST_F(VarStateRecordsTest, SlicesGiveTheSnapshotsOfOneWalk) {
  SYM_Init();
  std::vector<TraceRecord> records;
  for (int i = 0; i < 3000; ++i)
    records.push_back(i % 3 == 0 ? Fetch(i, 0x10000000) : DataWrite(i, 0x30000000 + 4 * (i % 7), 4, i));
  heldtrace::FlowTrace trace(records, false);
  int slices = 0;
  StatContext c;
  {
    statclock::ClockGuard guard(&statclock::kTicking);
    STAT_InitContext(c, &trace.cell, kVarStateKind, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    int rc = 0;
    while ((rc = STAT_RunVarState(trace.cell, c)) == kStatSliceAgain && slices < 1000) ++slices;
    EXPECT_EQ(rc, 0);
  }
  EXPECT_GE(slices, 5);
  EXPECT_EQ(c.eventCount, 2000);
  EXPECT_EQ(c.entryCount, 7);
  // The snapshots in time order, each with the entries made by then.
  std::int64_t last = -1;
  for (const StatEvent* e = c.eventHead; e; e = e->next) {
    EXPECT_GT(e->time, last);
    last = e->time;
  }
  // Every address counted its writes.
  std::uint64_t writes = 0;
  for (std::int32_t i = 0; i < c.entryCount; ++i) writes += STAT_ValueAreaWord(c.entries[static_cast<std::size_t>(i)]->valueArea);
  EXPECT_EQ(writes, 2000u);
}

}  // namespace
