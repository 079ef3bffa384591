// The counters and flags of the trace units as the script functions give
// them (the buffer state of the emulated Ombrelquin and QORN units), the
// small analyzer script functions, and the input thresholds: the levels of
// Analyzer.THreshold, their exchange with the trace unit and the voltage
// texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/softfloat.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "tests/support/sim_debugger.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracemethod.h"
#include "trace/flow/flowview.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/wininput.h"

namespace {

SoftFloat Volts(const char* text) {
  SoftFloat f;
  MATH_ParseFloat(text, &f);
  return f;
}

// An expression on the debugger: its value, or the help key of its error.
struct Evaluated {
  std::uint64_t value = 0;
  std::string error;
};
Evaluated Eval(const std::string& expression) {
  DEV_SetCurrent(DEV_Debugger());
  WIN_ClearMessageLine();
  Evaluated e;
  if (!CBF_Execute(("EVAL " + expression).c_str())) {
    e.error = WIN_MessageHelpKey();
    return e;
  }
  ZEV_GetEvalValue(&e.value);
  return e;
}

using Kind = AnalyzerEmulator::TraceKind;

class AnaCounterBoxTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    EMU_SelectMessageEntry(0x20);
    EMU_System().systemState = kSysUp;
    AnalyzerHardware& h = ANA_Hardware();
    h.present = h.hardwareAnalyzer = true;
    ANA_Analyzer().state = 0;
  }
  void Unit(Kind kind) {
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.kind = kind;
    }
    ANA_Hardware().ombrelquin = kind == Kind::Ombrelquin;
    ANA_Hardware().qorn = kind == Kind::Qorn;
  }
  AnalyzerEmulator::TraceUnit& Trace() { return box_.analyzer.trace; }
};

constexpr std::uint64_t kNotFound = ~std::uint64_t{0};  // the case expects "##ANA_CTRNFD"

// The Ombrelquin unit: three counter rows (row 1 a time counter), two
// flags; the first flag shares its name with counter row 2.
TEST_F(AnaCounterBoxTest, OmbrelquinCountersAndFlagsByName) {
  Unit(Kind::Ombrelquin);
  const std::string longName(40, 'L');
  AnalyzerCounterTables& t = ANA_CounterTables();
  t.ombrelquin[0] = {"EVENTS", 1};
  t.ombrelquin[1] = {"TIMER", kAnaTimeCounterToken};
  t.ombrelquin[2] = {"BOTH", 1};
  t.flags[0] = "BOTH";
  t.flags[1] = "READY";
  {
    auto lock = box_.Lock();
    Trace().levels[0] = 0x123456789ull;
    Trace().levels[1] = 12800;
    Trace().levels[2] = 7;
    Trace().stateBits = 0x02;
  }
  struct Case {
    const char* expression;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"A.COUNTER.EVENT(\"EVENTS\")", 0x123456789ull},
      {"A.COUNTER.EVENT(\"events\")", 0x123456789ull},
      {"A.COUNTER.TIME(\"TIMER\")", 12800},
      {"A.COUNTER.EVENT(\"TIMER\")", kNotFound},
      {"A.COUNTER.TIME(\"EVENTS\")", kNotFound},
      {"A.COUNTER.EVENT(\"BOTH\")", 7},
      {"A.FLAG(\"BOTH\")", kNotFound},
      {"A.FLAG(\"READY\")", 1},
      {"A.FLAG(\"EVENTS\")", kNotFound},
      {"A.COUNTER.EXTERN(\"EVENTS\")", kNotFound},
      {"A.COUNTER.EXTERN(\"TIMER\")", kNotFound},
      {"A.COUNTER.EVENT(\"NOSUCH\")", kNotFound},
  };
  for (const Case& c : cases) {
    const Evaluated e = Eval(c.expression);
    if (c.value == kNotFound) {
      EXPECT_EQ(e.error, "##ANA_CTRNFD") << c.expression;
    } else {
      EXPECT_EQ(e.error, "") << c.expression;
      EXPECT_EQ(e.value, c.value) << c.expression;
    }
  }
  // Flag 0 follows bit 0 of the state bits.
  {
    auto lock = box_.Lock();
    Trace().stateBits = 0x01;
  }
  t.flags[0] = "GO";
  EXPECT_EQ(Eval("A.FLAG(\"GO\")").value, 1u);
  EXPECT_EQ(Eval("A.FLAG(\"READY\")").value, 0u);
  // A name of 40 characters is never found, one of 39 is.
  t.ombrelquin[0].name = longName;
  EXPECT_EQ(Eval("A.COUNTER.EVENT(\"" + longName + "\")").error, "##ANA_CTRNFD");
  t.ombrelquin[0].name = longName.substr(1);
  EXPECT_EQ(Eval("A.COUNTER.EVENT(\"" + longName.substr(1) + "\")").value, 0x123456789ull);
  // A row that is not declared is not found by its name.
  t.ombrelquin[0] = {"EVENTS", 0};
  EXPECT_EQ(Eval("A.COUNTER.EVENT(\"EVENTS\")").error, "##ANA_CTRNFD");
}

// Until a trigger program declares them the tables are empty: no name is
// found, on either unit.
TEST_F(AnaCounterBoxTest, EmptyTablesFindNoName) {
  for (Kind kind : {Kind::Ombrelquin, Kind::Qorn, Kind::None}) {
    Unit(kind);
    for (const char* e : {"A.COUNTER.EVENT(\"A\")", "A.COUNTER.TIME(\"A\")", "A.COUNTER.EXTERN(\"A\")", "A.FLAG(\"A\")"})
      EXPECT_EQ(Eval(e).error, "##ANA_CTRNFD") << e;
  }
}

// The QORN analyzer: four rows, 0 and 1 time counters, 2 and 3 event
// counters of 32 bits; it has no flags.
TEST_F(AnaCounterBoxTest, QornCountersByRow) {
  Unit(Kind::Qorn);
  AnalyzerCounterTables& t = ANA_CounterTables();
  t.qorn[0] = {"T0", kAnaQornCounterToken304};
  t.qorn[2] = {"E2", kAnaQornCounterToken375};
  t.qorn[3] = {"E3", kAnaQornCounterToken304};
  t.flags[0] = "F";
  {
    auto lock = box_.Lock();
    Trace().levels[0] = 0x10000000005ull;
    Trace().levels[2] = 0x1FFFFFFFFull;  // the reply carries the low word
    Trace().levels[3] = 9;
    Trace().levelWord = 0xABCD;
  }
  EXPECT_EQ(Eval("A.COUNTER.TIME(\"t0\")").value, 0x10000000005ull);
  EXPECT_EQ(Eval("A.COUNTER.EVENT(\"E2\")").value, 0xFFFFFFFFull);
  EXPECT_EQ(Eval("A.COUNTER.EVENT(\"E3\")").value, 9u);
  EXPECT_EQ(Eval("A.COUNTER.EVENT(\"T0\")").error, "##ANA_CTRNFD");
  EXPECT_EQ(Eval("A.FLAG(\"F\")").error, "##ANA_CTRNFD");
  // The event-counter display's lookup.
  EXPECT_EQ(ANA_FindQornCounter(""), 261);
  EXPECT_EQ(ANA_FindQornCounter("T0"), 0x100);
  EXPECT_EQ(ANA_FindQornCounter("E2"), 0x202);
  EXPECT_EQ(ANA_FindQornCounter("X"), 0);
  std::uint32_t word = 0;
  EXPECT_EQ(ANA_ReadBufferState(&word), 0xABCD);
  EXPECT_EQ(word, 0xABCDu);
}

// A reply too short for the levels leaves the last values.
TEST_F(AnaCounterBoxTest, ShortBufferStateReplyKeepsTheLastValues) {
  Unit(Kind::Ombrelquin);
  {
    auto lock = box_.Lock();
    Trace().levels[0] = 42;
    Trace().bufferStateByte = 3;
  }
  std::int64_t v = 0;
  EXPECT_EQ(ANA_GetBufferValue(0, &v), kAnaEventCounter);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(ANA_GetBufferState(), 3);
  {
    auto lock = box_.Lock();
    Trace().levels[0] = 43;
    Trace().cutReply[86] = 20;
  }
  EXPECT_EQ(ANA_ReadBufferState(nullptr), -1);
  EXPECT_EQ(ANA_GetBufferValue(0, &v), kAnaEventCounter);
  EXPECT_EQ(v, 42);
  // No such counter on the unit.
  EXPECT_EQ(ANA_GetBufferValue(5, &v), 0);
  EXPECT_EQ(v, 0);
}

TEST_F(AnaCounterBoxTest, TriggerAndFlowFunctions) {
  EXPECT_EQ(Eval("A.TRIGGER.A()").value, ~std::uint64_t{0});
  EXPECT_EQ(Eval("A.TRIGGER.B()").value, ~std::uint64_t{0});
  // Without a program-flow view both flow counts are 0.
  ASSERT_EQ(ANA_FlowCacheOf(&ANA_FlowView()), nullptr);
  EXPECT_EQ(Eval("A.FLOW.ERRORS()").value, 0u);
  EXPECT_EQ(Eval("A.FLOW.FIFOFULL()").value, 0u);
  ASSERT_EQ(ANA_AllocFlowCache(&ANA_FlowView(), 512), 1);
  FlowViewCache* c = ANA_FlowCacheOf(&ANA_FlowView());
  ASSERT_NE(c, nullptr);
  c->errors = 3;
  c->errors2 = 2;
  EXPECT_EQ(Eval("A.FLOW.ERRORS()").value, 3u);
  EXPECT_EQ(Eval("A.FLOW.FIFOFULL()").value, 2u);
}

// ---- Thresholds --------------------------------------------------------------------------------

// The thresholds go to an Ombrelquin unit by message 81 sub-code 10; what
// the unit applied comes back.
TEST_F(AnaCounterBoxTest, ThresholdsGoToTheUnitAndComeBackAsApplied) {
  Unit(Kind::Ombrelquin);
  ANA_Thresholds().exchange = true;
  ANA_StoreThresholds(0, Volts("1.5"), Volts("2.0"));
  EXPECT_EQ(ANA_SetThreshold(), 1);
  {
    auto lock = box_.Lock();
    EXPECT_EQ(Trace().thresholdMessages, 1);
    EXPECT_EQ(Trace().thresholdMode, 0);
    EXPECT_EQ(Trace().thresholdOption, 1);
    EXPECT_EQ(Trace().thresholdMv[0], 1500);
    EXPECT_EQ(Trace().thresholdMv[1], 2000);
    Trace().applySet = true;
    Trace().appliedMv[0] = 1480;
    Trace().appliedMv[1] = -50;
  }
  EXPECT_EQ(ANA_SetThreshold(), 1);
  EXPECT_EQ(ANA_VoltsToMillivolts(ANA_Thresholds().threshold1), 1480);
  EXPECT_EQ(ANA_VoltsToMillivolts(ANA_Thresholds().threshold2), -50);
  EXPECT_EQ(MATH_FloatEqual(ANA_Threshold1(), ANA_MillivoltsToVolts(1480)), 1);
  // A reply too short leaves the thresholds as set.
  {
    auto lock = box_.Lock();
    Trace().appliedMv[0] = 100;
    Trace().cutReply[81] = 4;
  }
  ANA_SetThreshold();
  EXPECT_EQ(ANA_VoltsToMillivolts(ANA_Thresholds().threshold1), 1480);
}

TEST_F(AnaCounterBoxTest, ThresholdsAreNotSentWhenDisabledOrWithoutTheExchange) {
  struct Case {
    const char* what;
    Kind kind;
    bool exchange;
    int state;
    int sent;
  };
  const Case cases[] = {
      {"exchange", Kind::Ombrelquin, true, 0, 1},
      {"disabled (4)", Kind::Ombrelquin, true, 4, 0},
      {"disabled (5)", Kind::Ombrelquin, true, 5, 0},
      {"without the exchange", Kind::Qorn, false, 0, 0},
  };
  for (const Case& c : cases) {
    Unit(c.kind);
    ANA_Thresholds().exchange = c.exchange;
    ANA_Analyzer().state = c.state;
    {
      auto lock = box_.Lock();
      Trace().thresholdMessages = 0;
    }
    ANA_SetThreshold();
    auto lock = box_.Lock();
    EXPECT_EQ(Trace().thresholdMessages, c.sent) << c.what;
  }
}

// An eye scan steps the scanned threshold by 0.05 V and collects the eyes;
// broken by the user it ends early, and the thresholds come back either way.
TEST_F(AnaCounterBoxTest, EyeScanCollectsTheEyesAndRestoresTheThresholds) {
  Unit(Kind::Ombrelquin);
  ANA_Calibration().present = true;
  ANA_StoreThresholds(0, Volts("1.2"), Volts("0.8"));
  EXPECT_EQ(ANA_ScanDataEyes(0), -1);  // the last exchange applies the thresholds: no points
  {
    auto lock = box_.Lock();
    const auto& cal = Trace().calibrations;
    ASSERT_EQ(cal.size(), 2u * kScanSteps + 1);
    // Each step applies the scanned level (threshold 2), then scans.
    EXPECT_EQ(cal[0].kind, 1);
    EXPECT_EQ(cal[1].kind, 4);
    EXPECT_EQ(cal[2 * 10].mv2, 500);
    EXPECT_EQ(cal[2 * 10].mv1, 1200);
    EXPECT_EQ(cal[2 * 65].mv2, 3250);
    EXPECT_EQ(cal.back().kind, 1);
    EXPECT_EQ(cal.back().mv2, 800);
  }
  const InputCalibration& c = ANA_Calibration();
  ASSERT_EQ(c.dataScan.size(), std::size_t{kScanSteps} * kCalibrationChannels * kCalibrationPoints);
  EXPECT_EQ(c.dataScan[(65u * kCalibrationChannels + 63) * kCalibrationPoints + 7], 0x0F);
  EXPECT_EQ(c.dataScan[(65u * kCalibrationChannels + 63) * kCalibrationPoints + 8], 0);
  EXPECT_TRUE(c.clockScan.empty());
  EXPECT_EQ(ANA_Thresholds().mode, 0);

  // Broken at the first step.
  {
    auto lock = box_.Lock();
    Trace().calibrations.clear();
  }
  WIN_SetBreakFlag(true);
  ANA_ScanClockEyes(0);
  WIN_SetBreakFlag(false);
  {
    auto lock = box_.Lock();
    const auto& cal = Trace().calibrations;
    ASSERT_EQ(cal.size(), 3u);
    EXPECT_EQ(cal[0].mv1, 0);
    EXPECT_EQ(cal.back().mv1, 1200);
    EXPECT_EQ(cal.back().mv2, 800);
  }
  EXPECT_EQ(ANA_VoltsToMillivolts(ANA_Thresholds().threshold1), 1200);
  EXPECT_EQ(ANA_VoltsToMillivolts(ANA_Thresholds().threshold2), 800);
  EXPECT_EQ(ANA_Thresholds().mode, 0);
}

// Without input calibration a scan sends nothing and still restores.
TEST_F(AnaCounterBoxTest, EyeScanWithoutCalibrationSendsNothing) {
  Unit(Kind::Ombrelquin);
  ANA_StoreThresholds(0, Volts("1.2"), Volts("0.8"));
  ANA_Thresholds().mode = 2;
  EXPECT_EQ(ANA_ScanClockEyes(0), 0);
  {
    auto lock = box_.Lock();
    EXPECT_TRUE(Trace().calibrations.empty());
  }
  EXPECT_EQ(ANA_Thresholds().mode, 2);
  EXPECT_EQ(ANA_VoltsToMillivolts(ANA_Thresholds().threshold1), 1200);
}

// The sampling range of the calibration and a channel's sampling point.
TEST_F(AnaCounterBoxTest, SamplePointsFollowTheCalibration) {
  Unit(Kind::Ombrelquin);
  // Without calibration the value is given back and nothing is sent.
  EXPECT_EQ(ANA_SetSamplePoint(3, -650), -650);
  ANA_Calibration().present = true;
  {
    auto lock = box_.Lock();
    Trace().scanScale = 1000;  // ten points
  }
  ANA_InputCalibration(0);
  std::int32_t first = 0, last = 0;
  bool eye = true, dataEye = true, clockEye = true;
  ANA_SampleRange(&first, &last, &eye, &dataEye, &clockEye);
  EXPECT_EQ(first, -450);  // centre 4, step 100
  EXPECT_EQ(last, 450);    // 8 points
  EXPECT_FALSE(eye || dataEye || clockEye);
  // A point six steps early needs a maximum delay of 8 (-2 grown by ten
  // points); the unit takes at most points - centre - 1.
  ANA_SetSamplePoint(3, -650);
  EXPECT_EQ(ANA_Calibration().maxDelay, 0);  // as the unit reports it back
  auto lock = box_.Lock();
  const auto& sent = Trace().calibrations.back();
  EXPECT_EQ(sent.kind, 2);
  ASSERT_EQ(sent.delays.size(), 65u);
  EXPECT_EQ(sent.delays[0], 3);
  EXPECT_EQ(sent.delays[1 + 3], 4);  // min(centre, 8 - -6)
  EXPECT_EQ(sent.delays[1 + 2], 4);  // min(centre, 8 - 0)
}

TEST(AnaVoltage, MillivoltsAndTexts) {
  struct Volt {
    const char* volts;
    std::int32_t mv;
  };
  for (const Volt& v : {Volt{"1.5", 1500}, Volt{"0.0004", 0}, Volt{"0.0006", 1}, Volt{"3.3", 3300}, Volt{"0.0", 0},
                        Volt{"-0.05", -50}, Volt{"-0.0006", -1}, Volt{"-0.0004", 0}})
    EXPECT_EQ(ANA_VoltsToMillivolts(Volts(v.volts)), v.mv) << v.volts;
  EXPECT_EQ(MATH_FloatEqual(ANA_MillivoltsToVolts(1500), Volts("1.5")), 1);
  struct Text {
    std::int32_t mv;
    const char* text;
  };
  for (const Text& t : {Text{-50, "-0.050"}, Text{1234, "+1.234"}, Text{0, "+0.000"}, Text{3300, "+3.300"},
                        Text{-1500, "-1.500"}}) {
    char buffer[8] = {};
    EXPECT_EQ(ANA_FormatVoltage(buffer, t.mv), 6);
    EXPECT_STREQ(buffer, t.text);
  }
}

// The eye pictures of the focus windows: the scan byte of a listed channel
// at the point of time t marks it seen, and stable (no bits in the low
// half) or at an edge (none in the high half); outside the scan every
// mask byte is invalid.
TEST(AnaEyePicture, RowsAndColumnFromTheScans) {
  InputCalibration& c = ANA_Calibration();
  const InputCalibration saved = c;
  c.step = 100;
  c.centre = 4;
  c.points = 8;
  c.eye.assign(std::size_t{kCalibrationChannels} * kCalibrationPoints, 0);
  const auto eyeAt = [&](int channel, int point) -> std::uint8_t& {
    return c.eye[static_cast<std::size_t>(channel * kCalibrationPoints + point)];
  };
  eyeAt(2, 4) = 0xF0;  // stable
  eyeAt(5, 4) = 0x0F;  // edge
  eyeAt(7, 4) = 0x33;  // seen only
  eyeAt(2, 5) = 0x0F;  // the next point: not read at t = 0
  const AnaEyeChannel channels[] = {{64, 0x01}, {64, 0x02}, {65, 0x80}, {70, 0x04}, {0, 0}};
  const int numbers[] = {2, 5, 7, 9};
  TraceRecord seen{}, invalid{}, stable{}, edge{};
  const auto byte = [](const TraceRecord& r, int i) { return reinterpret_cast<const std::uint8_t*>(&r)[i]; };

  EXPECT_EQ(ANA_EyeColumn(channels, numbers, 0, &seen, &invalid, &stable, &edge), 4);
  EXPECT_EQ(byte(seen, 64), 0x03);
  EXPECT_EQ(byte(seen, 65), 0x80);
  EXPECT_EQ(byte(stable, 64), 0x01);
  EXPECT_EQ(byte(edge, 64), 0x02);
  EXPECT_EQ(byte(stable, 65) | byte(edge, 65) | byte(seen, 70), 0);
  for (int i = 64; i < 80; ++i) EXPECT_EQ(byte(invalid, i), 0) << i;

  // A time before the first point: everything invalid, nothing seen.
  EXPECT_EQ(ANA_EyeColumn(channels, numbers, -500, &seen, &invalid, &stable, &edge), -1);
  for (int i = 64; i < 80; ++i) {
    EXPECT_EQ(byte(invalid, i), 0xFF) << i;
    EXPECT_EQ(byte(seen, i) | byte(stable, i) | byte(edge, i), 0) << i;
  }

  // The data-eye scan gives 66 rows, one per threshold step; without the
  // clock-eye scan the clock rows stay invalid.
  c.dataScan.assign(std::size_t{kScanSteps} * kCalibrationChannels * kCalibrationPoints, 0);
  c.dataScan[(std::size_t{10} * kCalibrationChannels + 5) * kCalibrationPoints + 4] = 0xF0;
  std::vector<TraceRecord> rows(4 * kScanSteps);
  TraceRecord* r = rows.data();
  ANA_EyeRow(channels, numbers, 0, r, r + kScanSteps, r + 2 * kScanSteps, r + 3 * kScanSteps, false);
  for (int row = 0; row < kScanSteps; ++row) {
    EXPECT_EQ(byte(r[row], 64), row == 10 ? 0x02 : 0) << row;
    EXPECT_EQ(byte(r[2 * kScanSteps + row], 64), row == 10 ? 0x02 : 0) << row;
    EXPECT_EQ(byte(r[kScanSteps + row], 64), 0) << row;
  }
  ANA_EyeRow(channels, numbers, 0, r, r + kScanSteps, r + 2 * kScanSteps, r + 3 * kScanSteps, true);
  EXPECT_EQ(byte(r[kScanSteps + 10], 64), 0xFF);
  EXPECT_EQ(byte(r[10], 64), 0);
  c = saved;
}

// Analyzer.THreshold on the simulator: the levels and modes it stores.
class AnaThresholdCommandTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ANA_Hardware().present = true;
    TRACE_Hardware().analyzer = true;
    TRACE_Hardware().core = 1;
    TRACE_ResetMethod();
    ASSERT_EQ(TRACE_MethodIndex, kTraceMethodAnalyzer);
    ASSERT_EQ(Run("Analyzer.RESET"), "");
  }
};

TEST_F(AnaThresholdCommandTest, LevelsAndModes) {
  struct Case {
    const char* command;
    int mode;
    std::int32_t mv1, mv2;
  };
  const Case cases[] = {
      {"Analyzer.THreshold 1.5", 0, 1500, 1500},
      {"Analyzer.THreshold 0", 1, 0, 0},
      {"Analyzer.THreshold 1.5 2.0", 0, 1500, 2000},
      {"Analyzer.THreshold 1.5 0.0", 0, 1500, 1500},
      {"Analyzer.THreshold 0.0 2.0", 1, 0, 0},
      {"Analyzer.THreshold CLOCK", 2, 0, 0},
      {"Analyzer.THreshold 2.5", 0, 2500, 2500},
      {"Analyzer.THreshold VCC", 1, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.command), "") << c.command;
    const AnalyzerThresholds& t = ANA_Thresholds();
    EXPECT_EQ(t.mode, c.mode) << c.command;
    EXPECT_EQ(ANA_VoltsToMillivolts(t.threshold1), c.mv1) << c.command;
    EXPECT_EQ(ANA_VoltsToMillivolts(t.threshold2), c.mv2) << c.command;
    EXPECT_EQ(ANA_Settings().thresholdAuto, c.mode) << c.command;
  }
  ASSERT_EQ(Run("Analyzer.THreshold 1.5"), "");
  EXPECT_EQ(Run("EVAL A.THRESHOLD()==1.5"), "");
  std::uint64_t v = 0;
  ZEV_GetEvalValue(&v);
  EXPECT_EQ(v, 1u);
  // An analyzer reset: VCC with both levels 0.0 and option byte 1.
  ANA_Thresholds().option = 0;
  ASSERT_EQ(Run("Analyzer.RESET"), "");
  EXPECT_EQ(ANA_Thresholds().mode, 1);
  EXPECT_EQ(ANA_Thresholds().option, 1);
  EXPECT_EQ(MATH_FloatIsZero(ANA_Thresholds().threshold1), 1);
  EXPECT_EQ(ANA_Settings().thresholdAuto, 1);
}

}  // namespace
