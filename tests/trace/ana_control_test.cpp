// The analyzer control: what every entry does without an analyzer, arming
// and stopping on the built-in simulator (a test trace layer stands in for
// its recording), the run hooks of a Go, and the record ranges, trigger
// delay and polls of the hardware analyzers as the control decides them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/message.h"
#include "drivers/link.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emusys.h"
#include "emu/emutrbus.h"
#include "emu/emuhooks.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "tests/support/sim_debugger.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracemethod.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/winout.h"
#include "window/winsel.h"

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
  ANA_SetTriggered();
  ANA_PollRiscState();
  ANA_SyncHardwareState(2);
  ANA_UpdateTraceDepth(1);
  EXPECT_EQ(ANA_Analyzer().state, 4);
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
  // The status poll hands the code over from either form of the status
  // block: bits 0-3 of byte 1, or the tagged entry 11.
  const std::vector<std::uint8_t> fixed = {0x00, 0x43};
  const std::vector<std::uint8_t> tagged = {0xF7, 11, 1, 0x02, 0};
  AttachHardware(true, 1000);
  ANA_Analyzer().state = 1;
  EMU_DecodeStatusBlock(fixed.data(), fixed.size());
  EXPECT_EQ(ANA_Analyzer().state, 3);
  EMU_DecodeStatusBlock(tagged.data(), tagged.size());
  EXPECT_EQ(ANA_Analyzer().state, 2);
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

// The status line of the state window: the analyzer's state, its fill bar
// and record count; nothing while off or while a file is shown.  The trigger
// text names the level only when the trigger program gives one.
TEST_F(AnaControlTest, StateWindowStatusLineAndTriggerText) {
  AttachSimulator();
  ASSERT_EQ(Run("Analyzer.STATE"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->statusPainter, nullptr);
  const auto status = [&] {
    WIN_SetInputFocus(*w);
    char text[160] = {};
    WIN_OutputToBuffer(text, sizeof text - 1);
    w->statusPainter();
    WIN_ResetOutput();
    return std::string(text);
  };
  struct Case {
    const char* what;
    const char* command;
    std::int32_t written;
    std::string status;
  };
  const Case cases[] = {
      {"armed, half full", "Analyzer.Arm", 128, "analyzer Arm [##########          ] 128."},
      {"one record", nullptr, 1, "analyzer Arm [#                   ] 1."},
      {"one record short of full", nullptr, 255, "analyzer Arm [################### ] 255."},
      {"stopped full", "Analyzer.OFF", 256, "analyzer OFF [####################] 256."},
      {"disabled", "Analyzer.DISable", 256, ""},
  };
  for (const Case& c : cases) {
    Layer::written = c.written;
    if (c.command) {
      ASSERT_EQ(Run(c.command), "") << c.what;
    }
    ANA_Source().stateFn(&ANA_Source(), nullptr);
    EXPECT_EQ(status(), c.status) << c.what;
  }
  ASSERT_EQ(Run("Analyzer.Arm"), "");
  EXPECT_EQ(ANA_TriggerText(), "(00)");  // the reset's empty program runs in its level 0
  ANA_Hardware().reportsBreak = true;
  ANA_OffToBreak();
  EXPECT_EQ(ANA_TriggerText(), "BREAK");
  ANA_Analyzer().state |= 0x10;
  EXPECT_EQ(status(), "");
}

// The analyzer hardware of the loopback box: two Glandover modules 21 and
// the trace unit of the second channel, the host set up as the detection
// leaves it (Fifo, a memory of 1000 records).
class AnaControlBoxTest : public BoxEmulatorTest {
 protected:
  static constexpr std::int32_t kModuleDepth = 0x20000;
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.boxInfo = box_.analyzer.Fit({21, 21});
      LINK_ModuleAddresses().analyzerB = box_.analyzer.units[0].moduleAddress;
      LINK_ModuleAddresses().analyzer = box_.analyzer.units[1].moduleAddress;
    }
    EMU_SelectMessageEntry(0x20);
    EMU_System().systemState = kSysUp;
    AnalyzerHardware& h = ANA_Hardware();
    h.present = h.hardwareAnalyzer = true;
    h.glandoverId = 21;
    h.secondGlandover = 2;
    h.maxDepth = kModuleDepth;
    AnalyzerControl& c = ANA_Control();
    c.hardwareDepth = kModuleDepth;
    c.usableDepth = kModuleDepth - 1;
    c.recordsPerSample = 1;
    ANA_Analyzer().depth = 1000;
    ANA_Analyzer().state = 0;
  }
  void TearDown() override {
    LINK_ModuleAddresses() = LinkModuleAddresses{};
    BoxEmulatorTest::TearDown();
  }
  // The trace-delay messages taken, per unit.
  std::vector<AnalyzerEmulator::Entry> Sent(std::uint8_t code) {
    auto lock = box_.Lock();
    std::vector<AnalyzerEmulator::Entry> out;
    for (const AnalyzerEmulator::Entry& e : box_.analyzer.log)
      if (e.code == code) out.push_back(e);
    return out;
  }
  void ClearLog() {
    auto lock = box_.Lock();
    box_.analyzer.log.clear();
  }
};

TEST_F(AnaControlBoxTest, TriggerDelayGoesToBothUnitsInWholeSamples) {
  struct Case {
    std::int32_t delay, perSample;
    std::uint32_t samples;  // P0 without the wide-depth mark
    std::int32_t stored;
  };
  const Case cases[] = {
      {7, 2, 3, 6},      // rounded down to the samples it fills
      {8, 2, 4, 8},
      {1, 2, 0, 0},
      {7, 1, 7, 7},
      {5000, 1, 999, 5000},  // never beyond the analyzer size
  };
  for (const Case& c : cases) {
    ClearLog();
    ANA_Control().recordsPerSample = c.perSample;
    ANA_Settings().delay = c.delay;
    ANA_Control().adapterDirty = true;
    EXPECT_EQ(ANA_SendTriggerDelay(3), 3);
    EXPECT_EQ(ANA_Settings().delay, c.stored) << c.delay;
    EXPECT_EQ(ANA_Control().delaySent, c.stored) << c.delay;
    EXPECT_FALSE(ANA_Control().adapterDirty);
    const auto sent = Sent(kAnaMsgTriggerDelay);
    ASSERT_EQ(sent.size(), 2u) << c.delay;
    for (int unit = 0; unit < 2; ++unit) {
      EXPECT_EQ(sent[static_cast<std::size_t>(unit)].unit, unit);
      // The module is deeper than 65536 samples: the wide-depth mark.
      EXPECT_EQ(sent[static_cast<std::size_t>(unit)].p0, c.samples + 0x20000000u) << c.delay;
    }
    auto lock = box_.Lock();
    EXPECT_EQ(box_.analyzer.units[1].triggerDelay, c.samples + 0x20000000u);
  }
  // Nothing changed and no delay: nothing is sent.
  ClearLog();
  ANA_Control().delaySent = -5;
  ANA_Settings().delay = 0;
  ANA_SendTriggerDelay(0);
  EXPECT_TRUE(Sent(kAnaMsgTriggerDelay).empty());
  EXPECT_EQ(ANA_Control().delaySent, -5);
}

TEST_F(AnaControlBoxTest, DepthReadTakesThePreprocessorIdAndTheBusCycleReaders) {
  {
    auto lock = box_.Lock();
    box_.analyzer.units[0].preprocessorId = 0x47;
  }
  ClearLog();
  ANA_ReinitTraceDepth();
  EXPECT_EQ(ANA_Control().preprocessorId, 0x47);
  EXPECT_EQ(Sent(kAnaMsgPreprocessorId).size(), 1u);
  EXPECT_EQ(ANA_Control().recordsPerSample, 1);
  EXPECT_EQ(ANA_Control().usableDepth, kModuleDepth - 1);
  EXPECT_EQ(ANA_Source().stateFn, &ANA_RiscPairStateCallback);
}

// What Arm, a second Arm and Init send to the two modules: the write
// pointer (once the last range was read), the adapter switched on and off,
// the trace memory cleared.
TEST_F(AnaControlBoxTest, ArmAndInitMessagesOfTheModules) {
  struct Sent {
    int unit;
    std::uint8_t code, sub, value;
    std::uint32_t p0, p1;
    bool operator==(const Sent&) const = default;
  };
  const auto sent = [&] {
    std::vector<Sent> out;
    auto lock = box_.Lock();
    for (const AnalyzerEmulator::Entry& e : box_.analyzer.log) {
      if (e.code == kAnaMsgControlBit && (e.sub == 7 || e.sub == 15))
        out.push_back({e.unit, e.code, e.sub, e.value, 0, 0});
      else if (e.code == kAnaMsgWriteStopPointer)
        out.push_back({e.unit, e.code, 0, 0, e.p0, e.p1});
    }
    box_.analyzer.log.clear();
    return out;
  };
  constexpr std::uint8_t kBit = kAnaMsgControlBit, kPointer = kAnaMsgWriteStopPointer;
  constexpr std::uint32_t kWide = 0x20000000u;
  ANA_Settings().slave = 0;
  ANA_Control().firstArmDone = true;
  ANA_Control().stale = false;
  ANA_Control().counter[0].writeCounter = 0x11;  // bit 1 of 0x12 set: the stop pointer is 5 on
  ClearLog();
  ANA_Arm(1);
  EXPECT_EQ(sent(), (std::vector<Sent>{{0, kPointer, 0, 0, 0x11 + kWide, 0x16},
                                       {1, kPointer, 0, 0, 0x11 + kWide, 0x16},
                                       {0, kBit, 7, 1, 0, 0},
                                       {1, kBit, 7, 1, 0, 0}}));
  // Armed again before the range was read: stopped first, no pointer.
  ANA_Arm(1);
  EXPECT_EQ(sent(), (std::vector<Sent>{{0, kBit, 7, 0, 0, 0}, {1, kBit, 7, 0, 0, 0},
                                       {0, kBit, 7, 1, 0, 0}, {1, kBit, 7, 1, 0, 0}}));
  ANA_Init();
  EXPECT_EQ(sent(), (std::vector<Sent>{{0, kBit, 7, 0, 0, 0}, {1, kBit, 7, 0, 0, 0},
                                       {0, kBit, 15, 1, 0, 0}, {1, kBit, 15, 1, 0, 0},
                                       {0, kBit, 15, 0, 0, 0}, {1, kBit, 15, 0, 0, 0},
                                       {0, kPointer, 0, 0, kWide, 1}, {1, kPointer, 0, 0, kWide, 1}}));
  EXPECT_EQ(ANA_Analyzer().state, 0);
  // SLAVE: the adapter records only while the target runs.
  ANA_Settings().slave = 1;
  ANA_Control().targetRunning = false;
  ANA_Arm(1);
  const auto arm = sent();
  EXPECT_EQ(std::count(arm.begin(), arm.end(), Sent{0, kBit, 7, 1, 0, 0}), 0);
  ANA_TargetStarted();
  EXPECT_EQ(sent(), (std::vector<Sent>{{0, kBit, 7, 1, 0, 0}, {1, kBit, 7, 1, 0, 0}}));
  {
    auto lock = box_.Lock();
    box_.analyzer.units[0].recording = box_.analyzer.units[1].recording = true;
  }
  ANA_TargetStopped(0);
  const auto stop = sent();
  EXPECT_EQ(std::count(stop.begin(), stop.end(), Sent{0, kBit, 7, 0, 0, 0}), 1);
  EXPECT_FALSE(ANA_Control().targetRunning);
}

// UpdateState brings the module's control bits in line with the trigger
// bus options and the mode.
TEST_F(AnaControlBoxTest, UpdateStateSetsTheControlBitsOfTheSettings) {
  struct Case {
    const char* what;
    TrBusSignal signal;  // switched on (Count: none)
    int mode;
    std::uint32_t bits;  // of 9, 10, 2, 5 those set
  };
  constexpr std::uint32_t b9 = 1u << 9, b10 = 1u << 10, b2 = 1u << 2, b5 = 1u << 5;
  const Case cases[] = {
      {"Fifo, no trigger bus", TrBusSignal::Count, 0, 0},
      {"Stack", TrBusSignal::Count, 1, b5},
      {"TrBus.Out ATrigger", TrBusSignal::OutATrigger, 0, b9},
      {"TrBus.Out ABreak", TrBusSignal::OutABreak, 0, b10},
      {"TrBus.Set ATrigger, Leash", TrBusSignal::SetATrigger, 2, b2 | b5},
  };
  for (const Case& c : cases) {
    EMU_TrBus() = TrBusState{};
    if (c.signal != TrBusSignal::Count) EMU_TrBus().signals[static_cast<int>(c.signal)] = 1;
    ANA_Analyzer().mode = c.mode;
    ANA_UpdateState();
    auto lock = box_.Lock();
    for (const AnalyzerEmulator::Unit& u : box_.analyzer.units)
      EXPECT_EQ(u.control & (b9 | b10 | b2 | b5), c.bits) << c.what;
  }
  EMU_TrBus() = TrBusState{};
}

// The poll of an armed Glandover module: a recording that goes on stays
// armed until a Stack fills the analyzer size; one that the hardware ended
// is a break, unless it overflowed outside Fifo mode.
TEST_F(AnaControlBoxTest, PollOfTheModuleEndsTheRecording) {
  struct Case {
    const char* what;
    int mode;
    bool recording, overflow;
    std::uint32_t written;
    int state;
  };
  const Case cases[] = {
      {"Fifo recording", 0, true, false, 500, 1},
      {"Fifo recording past the size", 0, true, false, 1500, 1},
      {"Stack recording, not full", 1, true, false, 500, 1},
      {"Stack recording, full", 1, true, false, 1010, 0},
      {"Fifo ended by the trigger", 0, false, false, 500, 2},
      {"Stack ended by the trigger", 1, false, false, 500, 2},
      {"Stack overflowed", 1, false, true, 500, 0},
  };
  ANA_Hardware().secondGlandover = 0;
  for (const Case& c : cases) {
    {
      auto lock = box_.Lock();
      AnalyzerEmulator::Unit& u = box_.analyzer.units[0];
      u.recording = c.recording;
      u.overflow = c.overflow;
      u.writePosition = c.written;
    }
    ANA_Analyzer().mode = c.mode;
    ANA_Analyzer().state = 1;
    ANA_Control().targetRunning = true;
    ANA_PollRiscState();
    EXPECT_EQ(ANA_Analyzer().state, c.state) << c.what;
  }
  // A counter reply too short to read: the state stays.
  {
    auto lock = box_.Lock();
    box_.analyzer.units[0].recording = false;
    box_.analyzer.units[0].cutReply[kAnaMsgCounter] = 2;
  }
  ANA_Analyzer().state = 1;
  ANA_PollRiscState();
  EXPECT_EQ(ANA_Analyzer().state, 1);
  // SLAVE records only while the target runs: nothing is polled then.
  ClearLog();
  ANA_Analyzer().state = 1;
  ANA_Control().targetRunning = false;
  ANA_PollRiscState();
  EXPECT_EQ(ANA_Analyzer().state, 1);
  EXPECT_TRUE(Sent(kAnaMsgCounter).empty());
}

// The trace unit reports where the trigger lies; one at the delay that was
// sent means no trigger came, and a full Fifo overwrote the oldest records.
TEST_F(AnaControlBoxTest, TraceUnitRangeAfterAStop) {
  struct Case {
    const char* what;
    int mode;
    std::uint32_t count;
    bool full;
    std::uint32_t trigger;
    std::int32_t first, last;
    bool snapshotKept;
  };
  const Case cases[] = {
      {"trigger at the delay sent: no trigger, Fifo", 0, 50, false, 10, -50, -1, true},
      {"trigger at the delay sent: no trigger, Stack", 1, 50, false, 10, 1, 50, true},
      {"a trigger four records back", 0, 50, false, 4, -43, 6, true},
      {"full Fifo", 0, 0, true, 10, -1000, -1, false},
      {"full Stack", 1, 0, true, 10, 1, 1000, true},
  };
  for (const Case& c : cases) {
    {
      auto lock = box_.Lock();
      AnalyzerEmulator::TraceUnit& t = box_.analyzer.trace;
      t.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
      t.count = c.count;
      t.full = c.full;
      t.triggerPosition = c.trigger;
    }
    AnalyzerHardware& h = ANA_Hardware();
    h.ombrelquin = true;
    h.glandoverId = 0;
    h.secondGlandover = 0;
    ANA_Analyzer().mode = c.mode;
    ANA_Analyzer().state = 0;
    ANA_Settings().delay = 10;
    ANA_Control().delaySent = 10;
    ANA_Control().stale = true;
    ANA_Source().snapshotId = 5;
    EXPECT_EQ(ANA_OmbrelquinStateCallback(&ANA_Source(), nullptr), 1) << c.what;
    EXPECT_EQ(ANA_Source().First(), c.first) << c.what;
    EXPECT_EQ(ANA_Source().Last(), c.last) << c.what;
    EXPECT_EQ(ANA_Source().snapshotId == 5, c.snapshotKept) << c.what;
  }
}

}  // namespace
