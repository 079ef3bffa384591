// The cycle statistic: its counters over the flow traces of the QEMU runs
// of the reference programs against the instruction classes that
// fixtures/cycle_classes.py found in the same addresses (each decoded by
// nios2-elf-objdump -d; fixtures/make_cycle.sh), the class rules, idles,
// gaps, the analysed range, the walk in slices and after a read error, and
// the window's cells.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cpu/discache.h"
#include "tests/support/load_fixture.h"
#include "tests/trace/simrec_array.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/recording.h"
#include "tests/trace_stat/slice_clock.h"
#include "tests/trace_stat/window_text.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/methods/anasettings.h"
#include "trace/stat/statcycle.h"
#include "trace/stat/statcyclewin.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

using heldtrace::FlowTrace;
using statrecording::kTick;

std::map<std::string, std::uint64_t> Classes(const std::string& recording) {
  std::ifstream in(statrecording::Path(recording + ".cycle"));
  std::map<std::string, std::uint64_t> classes;
  std::string name;
  std::uint64_t count = 0;
  while (in >> name >> count) classes[name] = count;
  return classes;
}

// The flow records of the executed addresses as program fetches, closed by
// a record without instructions.
std::vector<TraceRecord> FlowRecordsOf(const std::vector<std::uint32_t>& pcs) {
  std::vector<TraceRecord> records = statrecording::FlowRecords(pcs);
  for (TraceRecord& r : records) heldtrace::ProgramAccess(r);
  records.push_back(heldtrace::ClosingRecord(pcs.back(), static_cast<std::int64_t>(pcs.size()) * kTick));
  return records;
}

int RunToEnd(CycleAnalysis& a, int* slices = nullptr) {
  int rc = 0, n = 0;
  do rc = STAT_CycleStep(a);
  while (rc == 2048 && ++n < 100000);
  if (slices) *slices = n;
  return rc;
}

class CycleRecordingTest : public flowref::CacheTest {
 protected:
  void Load(const std::string& recording) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path(recording + ".elf")), "") << Message();
    ANA_ResetCodeLines();
    DIS_ResetCache();
  }
};

void ExpectClasses(const CycleCounters& c, const std::map<std::string, std::uint64_t>& want, std::size_t records) {
  EXPECT_EQ(c.records, records);
  EXPECT_EQ(c.instructions, want.at("instructions"));
  EXPECT_EQ(c.executeCount, want.at("instructions"));
  EXPECT_EQ(c.executeBytes, 4 * want.at("instructions"));
  EXPECT_EQ(c.loadInstr, want.at("loads"));
  EXPECT_EQ(c.storeInstr, want.at("stores"));
  EXPECT_EQ(c.modifyInstr, 0u);
  EXPECT_EQ(c.readCycles, want.at("loads")) << "every load of these programs reads one word at most";
  EXPECT_EQ(c.writeCycles, want.at("stores"));
  EXPECT_EQ(c.flowCycles, c.executeCount + c.readCycles + c.writeCycles);
  EXPECT_EQ(c.failBranch, want.at("not-taken"));
  EXPECT_EQ(c.dirBranch, want.at("taken-cond") + want.at("direct"));
  EXPECT_EQ(c.indirBranch, want.at("indirect"));
  EXPECT_EQ(c.slotInstructions, 0u);
  EXPECT_EQ(c.passCond + c.failCond, 0u) << "NIOS II has no conditional instructions";
  EXPECT_EQ(c.interrupts, 0u);
}

TEST_F(CycleRecordingTest, ClassesEqualTheDecodedExecLog) {
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    Load(recording);
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
    const auto want = Classes(recording);
    ASSERT_EQ(want.size(), 7u);
    ASSERT_EQ(want.at("instructions"), pcs.size());
    const std::vector<TraceRecord> records = FlowRecordsOf(pcs);
    FlowTrace trace(records);
    CycleAnalysis a;
    a.slot = &trace.cell;
    ASSERT_EQ(STAT_CycleSetRange(a, true), 0);
    ASSERT_EQ(RunToEnd(a), 0);
    EXPECT_TRUE(a.done);
    ExpectClasses(a.counters, want, records.size());
    EXPECT_EQ(a.counters.time, static_cast<std::int64_t>(pcs.size()) * kTick - records.front().timestamp);
    EXPECT_EQ(a.counters.busCycles, 0u);

    // In slices that end at every chunk, and with a read error that
    // stops the walk once: the counts of one walk.
    for (const bool failing : {false, true}) {
      SCOPED_TRACE(failing ? "read error" : "slices");
      statclock::ClockGuard clock(&statclock::kTicking);
      CycleAnalysis b;
      b.slot = &trace.cell;
      ASSERT_EQ(STAT_CycleSetRange(b, true), 0);
      if (failing) heldtrace::Records().failAt = static_cast<std::int32_t>(records.size() / 2);
      int rc = 0, errors = 0, n = 0;
      do {
        rc = STAT_CycleStep(b);
        if (rc != 0 && rc != 2048) ++errors;
      } while (rc != 0 && ++n < 100000);
      EXPECT_EQ(errors, failing ? 1 : 0);
      ExpectClasses(b.counters, want, records.size());
    }
  }
}

// With the exception the trap raised recorded as an interrupt marker before
// the exception entry, each one counts as an interrupt; the classes of the
// instructions stay.
TEST_F(CycleRecordingTest, InterruptMarkersCountAsInterrupts) {
  constexpr std::uint32_t kExceptionEntry = 0x10000020;
  constexpr std::uint32_t kInterruptMarker = 0x20000;
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    Load(recording);
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
    std::vector<TraceRecord> records;
    std::uint64_t entries = 0;
    for (const TraceRecord& r : FlowRecordsOf(pcs)) {
      if (FLOW_Address(r).offset == kExceptionEntry && (r.flags & 0x10000) && FLOW_ExecutedBytes(r) != 0) {
        TraceRecord marker;
        TRACE_ClearRecord(marker);
        marker.flags = kInterruptMarker;
        marker.timestamp = r.timestamp;
        records.push_back(marker);
        ++entries;
      }
      records.push_back(r);
    }
    ASSERT_GT(entries, 0u);
    FlowTrace trace(records);
    CycleAnalysis a;
    a.slot = &trace.cell;
    ASSERT_EQ(STAT_CycleSetRange(a, true), 0);
    ASSERT_EQ(RunToEnd(a), 0);
    const auto want = Classes(recording);
    EXPECT_EQ(a.counters.interrupts, entries);
    EXPECT_EQ(a.counters.instructions, want.at("instructions"));
    EXPECT_EQ(a.counters.loadInstr, want.at("loads"));
    EXPECT_EQ(a.counters.storeInstr, want.at("stores"));
    // The trap is decided by the interrupt event, which the exception
    // reached by a jump.
    EXPECT_EQ(a.counters.failBranch, want.at("not-taken"));
    EXPECT_EQ(a.counters.dirBranch, want.at("taken-cond") + want.at("direct"));
    EXPECT_EQ(a.counters.indirBranch, want.at("indirect"));
  }
}

// ---- The class rules -----------------------------------------------------------------------------

constexpr std::uint8_t kCode[4] = {0, 0, 0, 0};
constexpr std::uint8_t kNone[2] = {0, 0};
constexpr std::uint8_t kLoad[4] = {1, 4, 0, 0};
constexpr std::uint8_t kLoadStore[6] = {1, 8, 2, 2, 0, 0};

struct Insn {
  std::uint32_t cls = 0;
  std::uint32_t branch = 0;
  std::int64_t time = 0;
  std::uint32_t length = 4;
  const std::uint8_t* accesses = kNone;
  bool code = true;
};

CycleCounters Feed(const std::vector<Insn>& insns, std::uint64_t frequency = 0) {
  CycleAnalysis a;
  a.coreFrequency = frequency;
  TracePosition p = 0;
  for (const Insn& i : insns)
    STAT_CycleInstruction(a, 0, i.length, i.code ? kCode : nullptr, i.accesses, p += 65536, i.time, i.cls, i.branch);
  return a.counters;
}

TEST(CycleRules, BranchesConditionsAndAccesses) {
  const std::uint32_t jumped = kCycleJumpedTo;
  struct Case {
    const char* name;
    std::vector<Insn> insns;
    std::uint64_t failBranch, dirBranch, indirBranch, passCond, failCond;
  };
  const std::vector<Case> cases = {
      {"a branch then the next address", {{0, 2}, {}}, 1, 0, 0, 0, 0},
      {"a branch then a jump target", {{0, 2}, {jumped}}, 0, 1, 0, 0, 0},
      {"an indirect jump", {{0, 4}, {jumped}}, 0, 0, 1, 0, 0},
      {"a conditional indirect jump", {{0, 8}, {jumped}}, 0, 0, 1, 0, 0},
      {"a conditional branch that fails", {{kCycleConditional, 2}, {jumped}}, 1, 0, 0, 0, 1},
      {"a conditional branch that passes", {{kCycleConditional | kCyclePassed, 1}, {}}, 0, 1, 0, 1, 0},
      {"a delay slot: the next instruction decides", {{0, 1}, {kCycleDelaySlot}, {jumped}}, 0, 1, 0, 0, 0},
      {"a delay slot, then no jump", {{0, 1}, {kCycleDelaySlot | jumped}, {}}, 1, 0, 0, 0, 0},
      {"the last branch stays open", {{}, {0, 1}}, 0, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const CycleCounters c = Feed(k.insns);
    EXPECT_EQ(c.failBranch, k.failBranch);
    EXPECT_EQ(c.dirBranch, k.dirBranch);
    EXPECT_EQ(c.indirBranch, k.indirBranch);
    EXPECT_EQ(c.passCond, k.passCond);
    EXPECT_EQ(c.failCond, k.failCond);
  }
  // Accesses: a load, a read-modify-write, the accesses of a failed
  // condition are not made; a 6-byte instruction on a 4-byte bus takes 2.
  Insn load;
  load.accesses = kLoad;
  Insn modify;
  modify.accesses = kLoadStore;
  Insn failed;
  failed.cls = kCycleConditional;
  failed.accesses = kLoad;
  Insn wide;
  wide.length = 6;
  const CycleCounters c = Feed({load, modify, failed, wide});
  EXPECT_EQ(c.loadInstr, 1u);
  EXPECT_EQ(c.modifyInstr, 1u);
  EXPECT_EQ(c.storeInstr, 0u);
  EXPECT_EQ(c.readCycles, 1u + 2u);
  EXPECT_EQ(c.readBytes, 12u);
  EXPECT_EQ(c.writeCycles, 1u);
  EXPECT_EQ(c.writeBytes, 2u);
  EXPECT_EQ(c.flowCycles, 1u + 1u + 1u + 2u + 3u + 1u);
  EXPECT_EQ(c.executeBytes, 18u);
  EXPECT_EQ(c.failCond, 1u);
  // An event without code is an interrupt and decides the open branch.
  Insn interrupt;
  interrupt.code = false;
  interrupt.cls = jumped;
  const CycleCounters i = Feed({{0, 2}, interrupt});
  EXPECT_EQ(i.interrupts, 1u);
  EXPECT_EQ(i.instructions, 1u);
  EXPECT_EQ(i.dirBranch, 1u);
}

// At 12.8 GHz a tick is one time unit.
constexpr std::uint64_t kTickFrequency = 12800000000ull;

TEST(CycleRules, IdlesGapsAndTicks) {
  struct Case {
    std::uint64_t frequency;
    std::int64_t distance;
    std::uint64_t idles;
  };
  for (const Case& k : {Case{kTickFrequency, 999, 0}, Case{kTickFrequency, 1000, 1}, Case{0, 5000, 0},
                        Case{kTickFrequency / 2, 1998, 0}, Case{kTickFrequency / 2, 2000, 1}}) {
    SCOPED_TRACE(k.distance);
    Insn first, second;
    first.time = 100;
    second.time = 100 + k.distance;
    const CycleCounters c = Feed({first, second}, k.frequency);
    EXPECT_EQ(c.cores[0].idleCount, k.idles);
    EXPECT_EQ(c.cores[0].idleTicks, k.idles ? static_cast<std::uint64_t>(STAT_CycleTicks(k.distance, k.frequency)) : 0);
    EXPECT_EQ(c.tickSum, static_cast<std::uint64_t>(STAT_CycleTicks(second.time, k.frequency) -
                                                    STAT_CycleTicks(first.time, k.frequency)));
    EXPECT_TRUE(c.cores[0].seen);
    EXPECT_EQ(c.instructions, 2u);
  }
  // A gap record counts the ticks since the core's last instruction and
  // leaves no branch open; without a frequency it counts nothing.
  for (const std::uint64_t frequency : {kTickFrequency, std::uint64_t{0}}) {
    CycleAnalysis a;
    a.coreFrequency = frequency;
    STAT_CycleInstruction(a, 0, 4, kCode, kNone, 65536, 10, 0, 2);
    STAT_CycleRecordEvent(a, 0, 0x2000000, 2 * 65536, 510);
    STAT_CycleInstruction(a, 0, 4, kCode, kNone, 3 * 65536, 520, 0, 0);
    EXPECT_EQ(a.counters.cores[0].gapCount, frequency ? 1u : 0u);
    EXPECT_EQ(a.counters.cores[0].gapTicks, frequency ? 500u : 0u);
    EXPECT_EQ(a.counters.failBranch + a.counters.dirBranch, 0u);
  }
  // Cores apart only on a multi-core trace; positions already seen are ignored.
  CycleAnalysis a;
  a.multiCore = true;
  STAT_CycleInstruction(a, 3, 4, kCode, kNone, 65536, 0, 0, 0);
  STAT_CycleInstruction(a, 12, 4, kCode, kNone, 65536, 0, 0, 0);
  STAT_CycleInstruction(a, 12, 4, kCode, kNone, 2 * 65536, 0, 0, 0);
  EXPECT_TRUE(a.counters.cores[3].seen);
  EXPECT_TRUE(a.counters.cores[8].seen) << "a core above the last slot goes to the last";
  EXPECT_FALSE(a.counters.cores[0].seen);
  EXPECT_EQ(a.counters.instructions, 2u);
  // Ticks are computed in 128 bits and saturate.
  EXPECT_EQ(STAT_CycleTicks(INT64_MAX, UINT64_MAX), INT64_MAX);
  EXPECT_EQ(STAT_CycleTicks(12800, 1000000000), 1000);
}

// ---- Bus records, the range and the window -------------------------------------------------------

TraceRecord Bus(std::uint32_t flags, std::uint8_t width, std::int64_t time) {
  TraceRecord r;
  TRACE_ClearRecord(r);
  r.flags = flags;
  r.width = width;
  r.timestamp = time;
  r.address = 0x20000000;
  r.addressValue = AddressValue{0x20000000, 0};
  return r;
}

// Reads of 4 and 2 bytes, writes of 4 bytes and a record without a cycle,
// one microsecond apart.
std::vector<TraceRecord> BusRecords() {
  std::vector<TraceRecord> r;
  for (int i = 0; i < 10; ++i) {
    const std::int64_t t = std::int64_t{i} * 12800;
    if (i % 5 == 4)
      r.push_back(Bus(0, 0, t));
    else if (i % 2 == 0)
      r.push_back(Bus(0x1, i % 4 == 0 ? 4 : 2, t));
    else
      r.push_back(Bus(0x41, 4, t));
  }
  return r;
}

TEST(CycleBus, BusCyclesAndTheAnalysedRange) {
  FlowTrace trace(BusRecords(), false);
  CycleAnalysis a;
  a.slot = &trace.cell;
  ASSERT_EQ(STAT_CycleSetRange(a, true), 0);
  ASSERT_EQ(RunToEnd(a), 0);
  const CycleCounters& c = a.counters;
  EXPECT_EQ(c.records, 10u);
  EXPECT_EQ(c.busCycles, 8u);
  EXPECT_EQ(c.busReadCount, 4u);
  EXPECT_EQ(c.busReadBytes, 4u + 2u + 4u + 2u);
  EXPECT_EQ(c.busWriteCount, 4u);
  EXPECT_EQ(c.busWriteBytes, 16u);
  EXPECT_EQ(c.time, 8 * 12800) << "from the first to the last record with a cycle";
  EXPECT_EQ(c.instructions, 0u);

  // The FIRST and LAST markers narrow the range, a time range more.
  TraceObject& o = trace.object;
  *o.statFirstCell = 2;
  *o.statLastCell = 8;
  ASSERT_EQ(STAT_CycleSetRange(a, true), 0);
  EXPECT_EQ(a.firstRecord, 2);
  EXPECT_EQ(a.lastRecord, 8);
  a.timeRange = true;
  a.rangeFrom = 3 * 12800 - 1;
  a.rangeTo = 6 * 12800 + 5;
  ASSERT_EQ(STAT_CycleSetRange(a, true), 0);
  EXPECT_EQ(a.firstRecord, 3);
  EXPECT_EQ(a.lastRecord, 6);
  ASSERT_EQ(RunToEnd(a), 0);
  EXPECT_EQ(a.counters.records, 4u);
  // A range reaching past both ends keeps the markers.
  a.rangeFrom = -100000;
  a.rangeTo = 100 * 12800;
  ASSERT_EQ(STAT_CycleSetRange(a, false), 0);
  EXPECT_EQ(a.firstRecord, 2);
  EXPECT_EQ(a.lastRecord, 8);
  EXPECT_EQ(a.counters.records, 4u) << "without reset the counters stay";
}

class CycleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WIN_SetDisplayMaximum(160, 60, 1, 1);
    WIN_SetScreenSize(160, 60);
    saved_ = ANA_Settings().coreClock;
  }
  void TearDown() override {
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == &STAT_CycleWindowDraw) WIN_Close(*w);
    WIN_SetDisplayMaximum(80, 24, 1, 1);
    WIN_SetScreenSize(80, 24);
    ANA_Settings().coreClock = saved_;
  }
  static void DrawToEnd(WindowRecord& w) {
    for (int passes = 0; passes < 1000; ++passes) {
      WIN_SetCurrent(&w);
      const int rc = w.draw(w);
      WIN_AfterDraw(w, rc);
      if (rc != kStatDrawAgain) break;
    }
  }
  std::uint64_t saved_ = 0;
};

TEST_F(CycleWindowTest, TheWindowShowsTheCountsSharesAndRates) {
  FlowTrace trace(BusRecords(), false);
  ANA_Settings().coreClock = 0;
  CycleRequest r;
  r.slot = &trace.cell;
  WindowRecord* w = STAT_OpenCycleWindow(r);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  const std::vector<std::string> text = stattext::Text(*w);
  ASSERT_GE(text.size(), 27u);
  // 8 bus cycles in 8 us: a read rate of 4 / 8us = 500 kHz.
  EXPECT_EQ(text[0], "             records:    10.                 flow cycles:0.");
  EXPECT_EQ(text[1], "             time:            8.000us        bus cycles: 8.");
  EXPECT_EQ(text[2], "             clocks:                   -     cpi:                      -");
  EXPECT_EQ(text[4], "            cycles          bytes           cycles/second   bytes/second");
  EXPECT_EQ(text[5].substr(0, 28), "flow execute         0.     ");
  // The rates and byte rates have their decimal points on one column.
  EXPECT_EQ(text[10], "    bus read         4.             12.      500.0KHz          1.5MB");
  EXPECT_EQ(text[11], "   bus write         4.             16.      500.0KHz          2.0MB");
  EXPECT_EQ(text[13], "       instr         0.                        0.Hz");
  EXPECT_EQ(text[25], "       idles         0.                        0.Hz                  0.");
  EXPECT_EQ(text[26].substr(0, 23), "  trace gaps         0.");
  EXPECT_EQ(w->contentHeight, 22) << "a single core without split shows no core rows";
}

TEST_F(CycleWindowTest, InitClearsAndTheCommandOpensTheWindow) {
  FlowTrace trace(BusRecords(), false);
  CycleRequest r;
  r.slot = &trace.cell;
  r.accumulate = true;
  WindowRecord* w = STAT_OpenCycleWindow(r);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  CycleAnalysis* a = STAT_CycleOf(*w);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->counters.records, 10u);
  EXPECT_EQ(stattext::Text(*w)[1].substr(0, 12), " ACCUMULATE ");
  // A changed trace with accumulation: the counters go on.
  w->redraw |= kStatUpdateRestart;
  DrawToEnd(*w);
  EXPECT_EQ(a->counters.records, 20u);
  WIN_SetCurrent(w);
  EXPECT_EQ(STAT_CycleInit(0), 1);
  EXPECT_EQ(a->counters.records, 0u);
  DrawToEnd(*w);
  EXPECT_EQ(a->counters.records, 10u);
}

// A change of the trace's records starts the walk again over the new
// range; without accumulation the counters begin anew.
TEST_F(CycleWindowTest, AChangedTraceRestartsTheWalk) {
  FlowTrace trace(BusRecords(), false);
  CycleRequest r;
  r.slot = &trace.cell;
  WindowRecord* w = STAT_OpenCycleWindow(r);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  CycleAnalysis* a = STAT_CycleOf(*w);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->counters.records, 10u);
  *trace.object.lastCell = 5;
  DrawToEnd(*w);
  EXPECT_EQ(a->counters.records, 6u);
  EXPECT_EQ(a->lastRecord, 5);
}

class CycleCommandTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
  }
  void TearDown() override {
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == &STAT_CycleWindowDraw) WIN_Close(*w);
    LoadTest::TearDown();
  }
  static WindowRecord* CycleWindow() {
    for (int i = 0; i < WIN_Count(); ++i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == &STAT_CycleWindowDraw) return w;
    return nullptr;
  }
};

// The command takes a time range and its options; without a loaded file
// the window shows only that.
TEST_F(CycleCommandTest, TheCommandOpensTheWindow) {
  EXPECT_EQ(Run("Trace.STATistic.CYcle 1.us--2.us /Accumulate /FULL"), "") << Message();
  WindowRecord* w = CycleWindow();
  ASSERT_NE(w, nullptr);
  const CycleAnalysis* a = STAT_CycleOf(*w);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->timeRange);
  EXPECT_EQ(a->rangeTo - a->rangeFrom, 12800);
  EXPECT_TRUE(a->accumulate);
  EXPECT_FALSE(a->incremental);
  WIN_Close(*w);
  EXPECT_EQ(Run("Trace.STATistic.CYcle /FILE"), "") << Message();
  w = CycleWindow();
  ASSERT_NE(w, nullptr);
  WIN_SetCurrent(w);
  EXPECT_EQ(w->draw(*w), kStatDrawNotReady);
  const std::vector<std::string> text = stattext::Text(*w);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(stattext::LineText(*w, 0).find("no file"), std::string::npos) << stattext::LineText(*w, 0);
  EXPECT_NE(Run("Trace.STATistic.CYcle 0x100"), "") << "a number is no time range";
  // The chart menu's Cycles entry.
  WIN_Close(*w);
  EXPECT_EQ(Run("Analyzer.STAT.CYcle (0.000020000s)--(0.000050000s)"), "") << Message();
  w = CycleWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(STAT_CycleOf(*w), nullptr);
  EXPECT_EQ(STAT_CycleOf(*w)->rangeTo - STAT_CycleOf(*w)->rangeFrom, 30 * 12800);
}

// ---- The simulator's bus-cycle recording -----------------------------------------------------------

// The array program run on the built-in simulator with the analyzer armed:
// the recorded reads and writes are the program's memory accesses, and
// the instructions decoded from the recorded fetches give the classes that
// fixtures/cycle_classes.py found in its executed addresses.
class CycleSimTest : public simrec::SimRecTraceTest {
 protected:
  void SetUp() override {
    SimRecTraceTest::SetUp();
    TRACE_SelectMethod(kTraceMethodAnalyzer);
  }
};

TEST_F(CycleSimTest, BusCyclesAreTheProgramsAccesses) {
  RunArray();
  TraceSource& source = ANA_Source();
  ASSERT_EQ(source.stateFn(&source, nullptr), 1);
  const std::vector<simrec::Cycle> cycles = Records();
  std::uint64_t fetches = 0, reads = 0, writes = 0;
  std::uint32_t lastFetch = 0;
  for (const simrec::Cycle& k : cycles) {
    if (k.flags == 2) {
      ++fetches;
      lastFetch = k.address;
    }
    if (k.flags == 1) ++reads;
    if (k.flags == 65) ++writes;
  }
  const auto want = Classes("array");
  TraceObject* cell = &source;
  CycleAnalysis a;
  a.slot = &cell;
  ASSERT_EQ(STAT_CycleSetRange(a, true), 0);
  ASSERT_EQ(RunToEnd(a), 0);
  const CycleCounters& c = a.counters;
  EXPECT_EQ(c.records, cycles.size());
  EXPECT_EQ(c.busFetchCount, fetches);
  EXPECT_EQ(c.busReadCount, reads);
  EXPECT_EQ(c.busWriteCount, writes);
  EXPECT_EQ(c.busReadCount, want.at("loads"));
  EXPECT_EQ(c.busWriteCount, want.at("stores"));
  EXPECT_EQ(c.busWriteBytes, 4 * want.at("stores")) << "the program writes words";
  EXPECT_EQ(c.busCycles, fetches + reads + writes);
  // The recording holds the fetch at "done" too, where the breakpoint
  // stopped the program, and that decides the return of main.
  EXPECT_EQ(lastFetch, simrec::kDone);
  EXPECT_EQ(c.instructions, want.at("instructions") + 1);
  EXPECT_EQ(c.busFetchCount, want.at("instructions") + 1);
  EXPECT_EQ(c.indirBranch, want.at("indirect") + 1);
  EXPECT_EQ(c.failBranch, want.at("not-taken"));
  EXPECT_EQ(c.dirBranch, want.at("taken-cond") + want.at("direct"));
  EXPECT_EQ(c.storeInstr, want.at("stores"));
  EXPECT_EQ(c.loadInstr, want.at("loads"));
  EXPECT_GT(c.time, 0);
}

}  // namespace
