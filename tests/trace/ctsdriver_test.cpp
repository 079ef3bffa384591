// The context-tracking processing driver on the QEMU reference recordings:
// positioning against one straight replay, the clamping of targets, the
// time slices of the checkpoint build, the continuation from the analysis
// position, the forward and backward searches as far as the instruction
// step decides them, and the memory-usage report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "core/host/os.h"
#include "core/host/trap.h"
#include "core/message.h"
#include "cpu/cputarget.h"
#include "cpu/niossim.h"
#include "emu/emurun.h"
#include "tests/trace/cts_fixture.h"
#include "tests/trace/cts_replay_fixture.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsservice.h"
#include "trace/ctsrun.h"
#include "views/javamap.h"

using namespace ctsreplay;

namespace {

// A clock whose milliseconds are the checkpoints built so far.
std::uint64_t CheckpointClock() { return std::uint64_t{CTS_CheckpointsBuilt()} * 1000; }
std::uint64_t Wall() { return 0; }
void Sleep(std::uint64_t) {}
const OsClockHooks kCheckpointClock{&CheckpointClock, &Wall, &Sleep};
// A clock whose milliseconds are the records replayed so far.
std::uint64_t RecordClock() {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, CTS_Engine().lastProcessedPosition >> 16)) * 1000;
}
const OsClockHooks kRecordClock{&RecordClock, &Wall, &Sleep};

// The lines the memory-usage report prints now.
std::vector<std::string> ReportLines() {
  const std::size_t before = DIAG_OutputLines().size();
  ANA_DiagSwitch(0x1131, 0);
  const auto& lines = DIAG_OutputLines();
  return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(before, lines.size())), lines.end()};
}

std::string Line(const char* label, std::uint64_t bytes, std::uint64_t count) {
  char text[80];
  std::snprintf(text, sizeof text, "%s%10d (%d)", label, static_cast<int>(bytes), static_cast<int>(count));
  return text;
}

}  // namespace

class CtsDriverTest : public CtsReplayTest {
 protected:
  void SetUp() override {
    CtsReplayTest::SetUp();
    CTS_RegisterServices();
    // The start registers come from the target alone: no target access.
    CtsOptions& o = CTS_Options();
    o.useMemory = o.useRegister = o.useCache = 0;
    // The whole trace is one window.
    o.incremental = 0;
  }
  void TearDown() override {
    OS_SetClockHooks(nullptr);
    CTS_Reset();
    CTS_State().active = false;
    CtsReplayTest::TearDown();
  }
  // Loads a recording with 16 records per interval and makes it the CTS
  // trace object.
  void Open(const std::string& recording) {
    Load(recording);
    pcs_ = statrecording::Pcs(recording);
    // One held trace at a time: the former one goes first.
    trace_.reset();
    trace_ = std::make_unique<FlowTrace>(pcs_);
    CTS_TraceObject() = &trace_->object;
    CTS_ForcedShift() = 4;
    records_ = trace_->object.recordCount;
  }
  // The states of one replay from the target's registers that stops at each
  // of the positions in turn; the analysis is released afterwards.
  std::map<std::int64_t, State> Straight(std::vector<std::int64_t> positions) {
    std::sort(positions.begin(), positions.end());
    SetTargetRegisters(pcs_.front());
    CTS_PrepareAnalysis(false);
    CtsAnalysis* a = CTS_AnalysisCell().get();
    CTS_CurrentPool() = &a->replayPool;
    CTS_ContextNumber = -1;
    NiosSimState s;
    CTS_LoadSimulatorState(s);
    NIOSSIM_SnapshotRegisters(s, 0, 0);
    CTS_SaveSimulatorState(s);
    std::map<std::int64_t, State> states;
    CtsReplayState at = StartOf(0);
    for (std::int64_t p : positions) {
      ReplayTo(at, p);
      at = a->replay;
      states[p] = Capture();
    }
    CTS_ReleaseAll();
    SetTargetRegisters(pcs_.front());
    return states;
  }
  std::int64_t End() const { return std::int64_t{records_} << 16; }

  std::vector<std::uint32_t> pcs_;
  std::unique_ptr<FlowTrace> trace_;
  std::int32_t records_ = 0;
};

// A Goto to any position, in any order, gives the state that one replay
// from the start has there; the state is published and stands at the
// target's instruction.
TEST_F(CtsDriverTest, GotoEqualsTheStraightReplay) {
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    Open(recording);
    std::mt19937 random(31);
    std::vector<std::int64_t> positions(60);
    for (std::int64_t& p : positions)
      p = std::int64_t{std::uniform_int_distribution<std::int32_t>(0, records_ - 1)(random)} << 16;
    positions.push_back(End() - 1);
    const std::map<std::int64_t, State> straight = Straight(positions);
    ASSERT_GT(straight.rbegin()->second.bytes.size(), 0u) << "the program wrote memory";
    for (std::int64_t p : positions) {
      SCOPED_TRACE(p >> 16);
      ASSERT_EQ(CTS_Execute(CtsMode::Goto, p, 0), 1);
      EXPECT_TRUE(Capture() == straight.at(p));
      // The last record closes the trace and holds no instruction.
      if ((p >> 16) < records_ - 1) {
        EXPECT_GE(CTS_Engine().position, p);
        EXPECT_LT(CTS_Engine().position, p + 0x10000);
      } else {
        EXPECT_EQ(CTS_Engine().position, CTS_Engine().lastProcessedPosition);
      }
      EXPECT_TRUE(CTS_State().active);
      EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], CTS_CurrentContext().modelInterface.registers[kCtsPcWord]);
    }
    CTS_State().active = false;
    CTS_ReleaseAll();
  }
}

// A target beyond the end is the last position of the trace: every
// instruction is executed and the position is the last one processed; a
// target before the start is the start, where nothing has run yet.
TEST_F(CtsDriverTest, TargetsAreClampedAtBothEnds) {
  Open("stat_O0");
  const std::map<std::int64_t, State> straight = Straight({0, End() - 1});
  struct Case {
    std::int64_t target;
    std::int64_t as;
  };
  for (const Case& c : {Case{End() + (std::int64_t{500} << 16), End() - 1}, Case{kCtsNoMatch, End() - 1},
                        Case{-(std::int64_t{3} << 16), 0}, Case{End() - 1, End() - 1}}) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(CTS_Execute(CtsMode::Goto, c.target, 0), 1);
    EXPECT_TRUE(Capture() == straight.at(c.as));
    if (c.as == 0) {
      EXPECT_EQ(CTS_CurrentContext().counters.instrs, 0u);
      EXPECT_EQ(CTS_Engine().position >> 16, 0);
    } else {
      EXPECT_EQ(CTS_Engine().position, CTS_Engine().lastProcessedPosition);
      EXPECT_EQ(CTS_Engine().time, kCtsNoTime);
    }
  }
}

// A time slice that ends while checkpoints are built returns 0 with the
// progress k * 200 / i; the next call goes on at checkpoint k and builds
// every checkpoint once.
TEST_F(CtsDriverTest, TheBuildLoopResumesAfterATimeSlice) {
  Open("stat_O2");
  // Four records per interval.
  CTS_ForcedShift() = 2;
  const std::int32_t i = 10;
  const std::int64_t target = std::int64_t{(i << 2) + 1} << 16;
  ASSERT_LT(target, End());
  const std::map<std::int64_t, State> straight = Straight({target});
  OS_SetClockHooks(&kCheckpointClock);
  CTS_PrepareAnalysis(false);
  // The slice ends once the fourth checkpoint is built (k = 3).
  EXPECT_EQ(CTS_Run(CtsMode::Goto, target, target, 0, 3, false), 0);
  CtsAnalysis* a = CTS_AnalysisCell().get();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->progress, 3 * 200 / i);
  EXPECT_EQ(CTS_CheckpointsBuilt(), 4u);
  for (std::int32_t k = 0; k <= i; ++k) EXPECT_EQ(a->checkpoints[static_cast<std::size_t>(k)] != nullptr, k <= 3) << k;
  EXPECT_FALSE(CTS_State().active);

  EXPECT_EQ(CTS_Run(CtsMode::Goto, target, target, 0, 1000, false), 1);
  EXPECT_EQ(CTS_CheckpointsBuilt(), static_cast<std::uint32_t>(i + 1));
  EXPECT_TRUE(Capture() == straight.at(target));
  EXPECT_TRUE(CTS_State().active);
}

// With the target's registers to be discovered, the preparation replays
// the trace in passes; a time slice that ends in a pass keeps its cursor,
// and the next call goes on from there and builds the checkpoints.
TEST_F(CtsDriverTest, APreparationPassResumesAtItsCursorAfterATimeSlice) {
  Open("stat_O2");
  CTS_Options().useRegister = 1;
  SetTargetRegisters(pcs_.front());
  OS_SetClockHooks(&kRecordClock);
  CTS_PrepareAnalysis(false);
  CtsAnalysis* a = CTS_AnalysisCell().get();
  ASSERT_EQ(a->trackingLevel, 1);
  // The first pass stops once record 20 is behind it, at the end of the
  // interval that holds it.
  EXPECT_EQ(CTS_Run(CtsMode::Goto, End() - 1, End() - 1, 0, 20, false), 0);
  EXPECT_NE(a->preparation, 0);
  EXPECT_EQ(a->checkpoints[0], nullptr);
  EXPECT_EQ(a->replay.positions[0], kCtsNoPosition);
  EXPECT_EQ(a->progress, 32 * 200 / records_);
  EXPECT_EQ(CTS_CurrentContext().interval.start.positions[0] >> 16, 32) << "the cursor";

  OS_SetClockHooks(nullptr);
  EXPECT_EQ(CTS_Run(CtsMode::Goto, End() - 1, End() - 1, 0, OS_GetTimeMs() + 100000, false), 1);
  EXPECT_EQ(a->preparation, 0);
  EXPECT_EQ(CTS_CheckpointsBuilt(), static_cast<std::uint32_t>(a->count));
  EXPECT_EQ(CTS_Engine().position, CTS_Engine().lastProcessedPosition);
  EXPECT_TRUE(CTS_State().active);
}

// A Goto to the position the analysis stands at goes on from the current
// context: nothing is restored, so the replay copies nothing again.
TEST_F(CtsDriverTest, TheAnalysisPositionLetsAForwardGotoContinueWithoutARestore) {
  Open("stat_O0");
  const std::int64_t target = std::int64_t{records_ / 2} << 16;
  const std::map<std::int64_t, State> straight = Straight({target});
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, target, 0), 1);
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  ASSERT_EQ(a->replay.positions[0], CTS_Engine().position);
  const CtsMemoryUsage before = CTS_MemoryUsage();
  const std::size_t blocks = a->replayPool.BlockCount();
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, CTS_Engine().position, 0), 1);
  EXPECT_EQ(CTS_MemoryUsage().pages, before.pages);
  EXPECT_EQ(CTS_MemoryUsage().tables, before.tables);
  EXPECT_EQ(a->replayPool.BlockCount(), blocks);
  EXPECT_TRUE(Capture() == straight.at(target));
  // Another target restores its checkpoint.
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, target + 0x10000, 0), 1);
  EXPECT_GT(CTS_MemoryUsage().pages, before.pages);
}

// A forward search that finds nothing in the target's interval goes on
// interval by interval up to the end of the trace.
TEST_F(CtsDriverTest, AForwardSearchWithoutAHitContinuesToTheEnd) {
  Open("stat_O0");
  const std::map<std::int64_t, State> straight = Straight({std::int64_t{3} << 16, End() - 1});
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, std::int64_t{3} << 16, 0), 1);
  // A Go without stop ranges, violations or warnings never stops.
  CTS_Engine().stopCondition = 0;
  ASSERT_EQ(CTS_Execute(CtsMode::GoTill, CTS_Engine().position, 1), 1);
  EXPECT_TRUE(Capture() == straight.at(End() - 1));
  EXPECT_EQ(CTS_Engine().position, CTS_Engine().lastProcessedPosition);
  EXPECT_EQ(CTS_Engine().undoPosition >> 16, 3);
}

// Without the Java awareness no instruction starts a byte code: a byte-code
// step back finds none before the position and leaves the state where it
// was, and a byte-code step runs to the end of the trace.
TEST_F(CtsDriverTest, ByteCodeStepsWithoutJavaAwarenessFindNoByteCode) {
  Open("stat_O0");
  ASSERT_EQ(JAVA_AwarenessOn(), 0);
  const std::int64_t start = std::int64_t{3} << 16;
  const std::map<std::int64_t, State> straight = Straight({start, End() - 1});
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, start, 0), 1);
  const std::int64_t at = CTS_Engine().position;
  ASSERT_EQ(CTS_BackStep(false, true), 1);
  EXPECT_TRUE(Capture() == straight.at(start));
  EXPECT_EQ(CTS_Engine().position, at);
  ASSERT_EQ(CTS_StepSingle(false, true), 1);
  EXPECT_TRUE(Capture() == straight.at(End() - 1));
  EXPECT_EQ(CTS_Engine().position, CTS_Engine().lastProcessedPosition);
}

// Step.Back at the first instruction of the trace finds nothing before it
// and leaves the state as it was, with result 1.
TEST_F(CtsDriverTest, ABackStepAtTheFirstInstructionLeavesTheStateUnchanged) {
  Open("stat_O0");
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, 0, 0), 1);
  const State at = Capture();
  const std::int64_t position = CTS_Engine().position;
  for (CtsMode mode : {CtsMode::BackStep, CtsMode::BackStepOver, CtsMode::BackGoTill}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ASSERT_EQ(CTS_Execute(mode, position, static_cast<std::int32_t>(pcs_.front())), 1);
    EXPECT_TRUE(Capture() == at);
    EXPECT_EQ(CTS_Engine().position, position);
  }
}

// A trace without records is refused with "#ana_notload" before anything
// changes: the state CTS owns stays as it was.
TEST_F(CtsDriverTest, ATraceWithoutRecordsIsRefusedAndTheStateStays) {
  Open("stat_O0");
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, 0, 0), 1);
  ASSERT_TRUE(CTS_State().active);
  const std::int64_t position = CTS_Engine().position;
  TraceSource empty;
  ANA_InitObject(&empty);
  empty.stateFn = &CtsTestLoadedState;
  *empty.firstCell = 0;
  *empty.lastCell = -1;
  TraceObject* const recording = CTS_TraceObject();
  CTS_TraceObject() = &empty;
  std::string key = "not refused";
  try {
    CTS_Execute(CtsMode::Goto, 0, 0);
  } catch (const TrapJump& e) {
    key = e.key.empty() ? std::string(WIN_MessageHelpKey()) : e.key;
  }
  CTS_TraceObject() = recording;
  EXPECT_EQ(key, "#ana_notload");
  EXPECT_TRUE(CTS_State().active);
  EXPECT_EQ(CTS_Engine().position, position);
}

// While the target runs, a processing that needs the target is refused
// with "#emu_errrun" before anything is processed; one that needs no target
// access runs.
TEST_F(CtsDriverTest, ARunningTargetRefusesAProcessingThatNeedsTargetAccess) {
  Open("stat_O0");
  EMU_SetRunState(1);
  CTS_Options().useMemory = 1;
  std::string key = "not refused";
  try {
    CTS_Execute(CtsMode::Goto, 0, 0);
  } catch (const TrapJump& e) {
    key = e.key.empty() ? std::string(WIN_MessageHelpKey()) : e.key;
  }
  EXPECT_EQ(key, "#emu_errrun");
  EXPECT_EQ(CTS_AnalysisCell(), nullptr);
  CTS_Options().useMemory = 0;
  EXPECT_EQ(CTS_Execute(CtsMode::Goto, 0, 0), 1);
  EXPECT_TRUE(CTS_State().active);
  EMU_SetRunState(0);
}

// The background mode processes the window to its end and marks the
// analysis complete without publishing the state.
TEST_F(CtsDriverTest, TheBackgroundModeCompletesTheAnalysis) {
  Open("stat_O2");
  CTS_PrepareAnalysis(false);
  EXPECT_EQ(CTS_Process(CtsMode::Background, kCtsNoMatch, 0, OS_GetTimeMs() + 100000), 1);
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  EXPECT_EQ(a->complete, 1);
  EXPECT_EQ(CTS_CheckpointsBuilt(), static_cast<std::uint32_t>(a->count));
  EXPECT_FALSE(CTS_State().active);
}

// Without an analysis every figure is 0; after a processing the figures
// count what was made, copies by copy-on-write included.
TEST_F(CtsDriverTest, TheMemoryUsageReportCountsWhatWasMadeAndCopied) {
  const std::vector<std::string> none = ReportLines();
  const std::vector<std::string> zero{Line("Contexts:    ", 0, 0), Line("Cache Ctx:   ", 0, 0),
                                      Line("Page tables: ", 0, 0), Line("Pages:       ", 0, 0),
                                      Line("Cache Pages: ", 0, 0), Line("Functions:   ", 0, 0),
                                      Line("Chart Info:  ", 0, 0)};
  EXPECT_EQ(none, zero);
  EXPECT_EQ(none[0], "Contexts:             0 (0)");

  Open("stat_O2");
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, End() - 1, 0), 1);
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  const CtsMemoryUsage& u = CTS_MemoryUsage();
  std::uint64_t live = 0;
  ForEachPage(CTS_CurrentContext(), [&](const CtsPage*) { ++live; });
  EXPECT_GT(u.pages, live) << "the copies of the checkpoints count";
  const std::vector<std::string> lines = ReportLines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], Line("Contexts:    ", std::uint64_t(a->count) * 1928, a->count));
  EXPECT_EQ(lines[2], Line("Page tables: ", u.tables * 132, u.tables));
  EXPECT_EQ(lines[3], Line("Pages:       ", u.pages * 104, u.pages));
  EXPECT_EQ(lines[5], Line("Functions:   ", u.storedItems * 28, u.storedItems));
  EXPECT_EQ(lines[6], Line("Chart Info:  ", u.storedSamples * 188, u.storedSamples));

  // Opening the analysis again clears the counters.
  CTS_OpenAnalysis(false);
  EXPECT_EQ(ReportLines(), zero);
}
