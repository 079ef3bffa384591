// The analyzer control: what every entry does without an analyzer, arming
// and stopping on the built-in simulator (a test trace layer stands in for
// its recording), the run hooks of a Go, and the record ranges, trigger
// delay and polls of the hardware analyzers as the control decides them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emuhooks.h"
#include "tests/support/sim_debugger.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracemethod.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"
#include "trace/tracecore.h"

namespace {

// The simulator's recording: its fill level, whether it ended by itself,
// and the set-ups the control asked for (true: recording).
struct Layer {
  static inline std::int32_t written = 0;
  static inline bool ended = false;
  static inline std::vector<bool> setups;
  static int Fill(std::int32_t* w, std::int64_t* t) {
    *w = written;
    *t = written;
    return ended ? 1 : 0;
  }
  static void Read(std::int32_t distance, TraceRecord* out) {
    out->address = 0x1000u + 4u * static_cast<std::uint32_t>(distance);
  }
  static void Setup(bool recording, int, std::int32_t) { setups.push_back(recording); }
};

class AnaControlTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    Layer::written = 0;
    Layer::ended = false;
    Layer::setups.clear();
    AnalyzerTraceLayer layer;
    layer.fillLevel = &Layer::Fill;
    layer.readRecord = &Layer::Read;
    layer.setup = &Layer::Setup;
    ANA_SetTraceLayer(layer);
  }
  void TearDown() override {
    ANA_SetTraceLayer(AnalyzerTraceLayer{});
    SimDebuggerTest::TearDown();
  }
  // The simulator's analyzer, reset, with a memory of 256 records.
  void AttachSimulator() {
    ANA_Hardware().present = true;
    TRACE_Hardware().analyzer = true;
    TRACE_Hardware().core = 1;
    TRACE_ResetMethod();
    ASSERT_EQ(Run("Analyzer.RESET"), "");
    ASSERT_EQ(Run("Analyzer.SIZE 256."), "");
    Layer::setups.clear();
  }
  // A hardware analyzer as the detection leaves it, without sending
  // anything: state off, the given depth.
  static void AttachHardware(bool ombrelquin, std::int32_t depth) {
    AnalyzerHardware& h = ANA_Hardware();
    h.present = true;
    h.hardwareAnalyzer = true;
    h.ombrelquin = ombrelquin;
    h.glandoverId = ombrelquin ? 0 : 21;
    h.maxDepth = depth;
    ANA_Control().hardwareDepth = depth;
    ANA_Control().usableDepth = depth;
    ANA_Analyzer().depth = depth;
    ANA_Analyzer().state = 0;
  }
  static std::int32_t First() { return ANA_Source().First(); }
  static std::int32_t Last() { return ANA_Source().Last(); }
};

TEST_F(AnaControlTest, WithoutAnAnalyzerEveryEntryReturnsAtOnce) {
  ANA_Hardware().present = false;
  ANA_Analyzer().state = 4;
  struct Case {
    const char* entry;
    std::int64_t (*call)();
    std::int64_t result;
  };
  const Case cases[] = {
      {"Arm", [] { return std::int64_t{ANA_Arm(0)}; }, static_cast<std::int32_t>(0x80000000u)},
      {"Arm held", [] { return std::int64_t{ANA_Arm(1)}; }, static_cast<std::int32_t>(0x80000000u)},
      {"Off", [] { return std::int64_t{ANA_Off(0)}; }, 0},
      {"Init", [] { return std::int64_t{ANA_Init()}; }, 0},
      {"UpdateState", [] { return std::int64_t{ANA_UpdateState()}; }, 0},
      {"EnsureOff", [] { return std::int64_t{ANA_EnsureOff(7)}; }, 7},
      {"SendTriggerDelay", [] { return std::int64_t{ANA_SendTriggerDelay(9)}; }, 9},
      {"TargetStopped", [] { return std::int64_t{ANA_TargetStopped(11)}; }, 11},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.result) << c.entry;
    EXPECT_EQ(ANA_Analyzer().state, 4) << c.entry;
    EXPECT_TRUE(Layer::setups.empty()) << c.entry;
  }
  ANA_OffToBreak();
  ANA_PollRiscState();
  ANA_SyncHardwareState(2);
  EXPECT_TRUE(Layer::setups.empty());
}

TEST_F(AnaControlTest, ArmWhileArmedStopsFirstAndArmFromDisabledReinitialises) {
  AttachSimulator();
  ASSERT_EQ(Run("Analyzer.Arm"), "");
  EXPECT_EQ(ANA_Analyzer().state, 1);
  EXPECT_EQ(Layer::setups, (std::vector<bool>{true}));
  // Armed again: the recording stops before the new one starts.
  Layer::setups.clear();
  ASSERT_EQ(Run("Analyzer.Arm"), "");
  EXPECT_EQ(ANA_Analyzer().state, 1);
  EXPECT_EQ(Layer::setups, (std::vector<bool>{false, true}));
  // Stopped with records, then disabled: arming clears the memory first.
  Layer::written = 10;
  ASSERT_EQ(Run("Analyzer.OFF"), "");
  ANA_Source().stateFn(&ANA_Source(), nullptr);
  ASSERT_EQ(Last() - First() + 1, 10);
  ASSERT_EQ(Run("Analyzer.DISable"), "");
  ASSERT_EQ(ANA_Analyzer().state, 4);
  ANA_Control().hardwareDepth = 0;
  Layer::setups.clear();
  EXPECT_EQ(ANA_Arm(1), static_cast<std::int32_t>(0x80000000u));
  EXPECT_EQ(ANA_Analyzer().state, 1);
  EXPECT_EQ(ANA_Control().hardwareDepth, 0x20000);  // the depth was read again
  EXPECT_EQ(Last() - First() + 1, 0);               // and the memory cleared
  ASSERT_FALSE(Layer::setups.empty());
  EXPECT_TRUE(Layer::setups.back());
  EXPECT_GE(Layer::setups.size(), 3u);  // stopped, cleared, then recording
}

TEST_F(AnaControlTest, SimulatorRecordingThatEndedByItselfStopsAsABreak) {
  AttachSimulator();
  ASSERT_EQ(Run("Analyzer.Mode Stack"), "");
  ASSERT_EQ(Run("Analyzer.Arm"), "");
  // Still recording: the poll leaves it.
  Layer::written = 100;
  ANA_PollRecording();
  EXPECT_EQ(ANA_Analyzer().state, 1);
  Layer::written = 256;
  Layer::ended = true;
  ANA_PollRecording();
  EXPECT_EQ(ANA_Analyzer().state, 2);
  ANA_Source().stateFn(&ANA_Source(), nullptr);
  EXPECT_EQ(First(), 1);
  EXPECT_EQ(Last(), 256);
}

TEST_F(AnaControlTest, AGoArmsOnceThroughBothRunHooks) {
  AttachSimulator();
  // The start notice of the trace methods and the Go of run control both
  // reach the analyzer; the second finds it armed.
  TRACE_NotifyStart();
  EMU_Trace().analyzerStart(0);
  EXPECT_EQ(Layer::setups, (std::vector<bool>{true}));
  EXPECT_TRUE(ANA_Control().targetRunning);
  Layer::written = 5;
  EMU_Trace().analyzerStop();
  TRACE_NotifyStop();
  EXPECT_EQ(Layer::setups, (std::vector<bool>{true, false}));
  EXPECT_FALSE(ANA_Control().targetRunning);
  EXPECT_EQ(ANA_Analyzer().state, 0);
  ANA_Source().stateFn(&ANA_Source(), nullptr);
  EXPECT_EQ(Last() - First() + 1, 5);
}

TEST_F(AnaControlTest, GlandoverRangeAfterAStopByMode) {
  struct Case {
    const char* what;
    int mode;   // 0 Fifo, 1 Stack
    int state;  // 0 stopped, 2 break
    std::int32_t samples;
    std::int32_t delay;
    std::int32_t first, last;
  };
  const Case cases[] = {
      {"Fifo", 0, 0, 40, 0, -40, -1},
      {"Stack", 1, 0, 40, 0, 1, 40},
      {"break: record 0 at the trigger, the last at the delay", 0, 2, 40, 10, -29, 10},
      {"break in Stack mode", 1, 2, 40, 10, -29, 10},
      {"more samples than the memory holds", 0, 0, 5000, 0, -1000, -1},
  };
  for (const Case& c : cases) {
    AttachHardware(false, 1000);
    ANA_Control().recordsPerSample = 1;
    ANA_Analyzer().mode = c.mode;
    ANA_Settings().delay = c.delay;
    ANA_Analyzer().state = static_cast<std::uint8_t>(c.state);
    ANA_Control().counter[0].samples = c.samples;
    ANA_Control().stale = true;
    EXPECT_EQ(ANA_RiscStateCallback(&ANA_Source(), nullptr), 1) << c.what;
    EXPECT_EQ(First(), c.first) << c.what;
    EXPECT_EQ(Last(), c.last) << c.what;
    EXPECT_EQ(ANA_Control().validSamples, std::min(c.samples, 1000)) << c.what;
    // Read once: the range stands until the next recording.
    EXPECT_EQ(ANA_RiscStateCallback(&ANA_Source(), nullptr), 0) << c.what;
  }
}

TEST_F(AnaControlTest, GlandoverRangeWhileRecordingAndDisabled) {
  AttachHardware(false, 1000);
  ANA_Control().recordsPerSample = 2;
  ANA_Analyzer().state = 1;
  ANA_Control().counter[0].samples = 300;
  ANA_Control().counter[0].writePosition = 700;
  EXPECT_EQ(ANA_RiscStateCallback(&ANA_Source(), nullptr), -1);
  EXPECT_EQ(First(), -600);
  EXPECT_EQ(Last(), -1);
  EXPECT_EQ(ANA_Control().overflowRecord, 1400 % 1000);
  ANA_Analyzer().state = 4;
  EXPECT_EQ(ANA_RiscStateCallback(&ANA_Source(), nullptr), -1);
  EXPECT_EQ(First(), 0);
  EXPECT_EQ(Last(), -1);
}

TEST_F(AnaControlTest, PairOfUnitsThatDisagreeWarnsAndTakesTheFirst) {
  AttachHardware(false, 1000);
  ANA_Hardware().secondGlandover = 2;
  ANA_Analyzer().state = 0;
  ANA_Control().counter[0].samples = 30;
  ANA_Control().counter[1].samples = 31;
  ANA_Control().stale = true;
  EXPECT_EQ(ANA_RiscPairStateCallback(&ANA_Source(), nullptr), 1);
  EXPECT_EQ(WIN_MessageHelpKey(), "#ana_cntoffs");
  EXPECT_EQ(First(), -30);
  EXPECT_EQ(Last(), -1);
}

TEST_F(AnaControlTest, TriggerDelayIsReducedToWholeSamples) {
  struct Case {
    std::int32_t delay;
    std::int32_t perSample;
    std::int32_t stored;
  };
  const Case cases[] = {{7, 2, 6}, {6, 2, 6}, {1, 2, 0}, {7, 1, 7}};
  for (const Case& c : cases) {
    AttachHardware(false, 1000);
    ANA_Control().recordsPerSample = c.perSample;
    ANA_Settings().delay = c.delay;
    ANA_Control().adapterDirty = true;
    EXPECT_EQ(ANA_SendTriggerDelay(3), 3);
    EXPECT_EQ(ANA_Settings().delay, c.stored) << c.delay << "/" << c.perSample;
    EXPECT_EQ(ANA_Control().delaySent, c.stored) << c.delay << "/" << c.perSample;
    EXPECT_FALSE(ANA_Control().adapterDirty);
  }
  // Nothing to send: no delay and the adapter as it was.
  ANA_Control().delaySent = -5;
  ANA_Settings().delay = 0;
  ANA_SendTriggerDelay(0);
  EXPECT_EQ(ANA_Control().delaySent, -5);
}

TEST_F(AnaControlTest, HardwareStateCodesMoveTheTraceUnitState) {
  struct Case {
    int from;
    int code;
    int to;
  };
  const Case cases[] = {
      {1, 3, 3},      // the trigger came
      {1, 2, 2},      // stopped after the delay: a break
      {3, 2, 2},
      {1, 0, 0},      // stopped
      {2, 0, 2},      // a break stays a break
      {1, 0x11, 1},   // the same code: nothing
      {4, 2, 4},      // disabled: nothing
      {0x10, 1, 0x10} // a file shown: nothing
  };
  for (const Case& c : cases) {
    AttachHardware(true, 1000);
    ANA_Analyzer().state = static_cast<std::uint8_t>(c.from);
    ANA_SyncHardwareState(c.code);
    EXPECT_EQ(ANA_Analyzer().state, c.to) << c.from << " code " << c.code;
  }
  // The Glandover module reports nothing through the status poll.
  AttachHardware(false, 1000);
  ANA_Analyzer().state = 1;
  ANA_SyncHardwareState(2);
  EXPECT_EQ(ANA_Analyzer().state, 1);
}

TEST_F(AnaControlTest, SelectReadersTakesTheFullRecordFormOfBusCycleSamples) {
  AttachHardware(false, 1000);
  ANA_SelectReaders();
  EXPECT_EQ(ANA_Control().recordsPerSample, 1);
  EXPECT_FALSE(ANA_Control().halfRecords);
  EXPECT_EQ(ANA_Control().listColumns, 3);
  EXPECT_EQ(ANA_Control().flowMode, 2);
  EXPECT_EQ(ANA_Hardware().portCode, 7);
  EXPECT_EQ(ANA_Source().stateFn, &ANA_RiscStateCallback);
  EXPECT_EQ(ANA_Source().readFn, &ANA_RiscReadSingle);
  ANA_Hardware().secondGlandover = 2;
  ANA_SelectReaders();
  EXPECT_EQ(ANA_Source().stateFn, &ANA_RiscPairStateCallback);
  EXPECT_EQ(ANA_Source().readFn, &ANA_RiscReadPair);
}

}  // namespace
