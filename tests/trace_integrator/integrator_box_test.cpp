// The integrator's recording control against the emulated module of the
// loopback box, on both interface generations: the reset, the setup block
// (compared field by field with blocks worked out from the block's table),
// the arm with its retry of the clock selection, the state follow-up of
// the poll, the status reply and the reply keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "emu/emuaux.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emutrbus.h"
#include "trace/core/tracemethod.h"
#include "trace/items/listitem.h"
#include "trace/tracecore.h"
#include "tests/support/message_line.h"
#include "tests/trace_integrator/integrator_fixture.h"

namespace {

class IntegratorBoxTest : public IntegratorTest, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Generations, IntegratorBoxTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Newer" : "Classic"; });

TEST_F(IntegratorTest, WithoutAModuleTheResetSendsNothingAndSettingsAreStillKept) {
  {
    auto lock = box_.Lock();
    box_.integrator.present = true;
  }
  ANA_Hardware().integrator = 0;
  HSLA_Reset(0);
  EXPECT_EQ(HSLA_StateByte(), kHslaAbsent);
  HSLA_SetSize(12800);
  HSLA_Arm(0);
  HSLA_Off();
  EXPECT_EQ(HSLA_StateByte(), kHslaAbsent);
  EXPECT_EQ(HSLA_Settings().size, 12800);
  EXPECT_TRUE(Codes().empty());
}

// On the built-in simulator a module made present for a file keeps its
// presence through resets, with every analog slot and the whole memory, and
// nothing is sent.
TEST_F(IntegratorTest, WithoutDebugHardwareItIsPresentForFilesOnly) {
  const std::uint32_t flags = EMU_ModeFlags();
  EMU_SelectMessageEntry(kEmuModeSimulator);
  HSLA_Runtime().offline = true;
  HSLA_Reset(0);
  EXPECT_EQ(HSLA_StateByte(), kHslaAbsent);
  EXPECT_TRUE(HSLA_Runtime().present);
  EXPECT_TRUE(HSLA_Runtime().offline);
  EXPECT_EQ(HSLA_Settings().analogPresent, 0xFFFF);
  EXPECT_EQ(HSLA_Settings().depth, 0x80000);
  EXPECT_TRUE(ANA_ItemConfig().integrator);
  HSLA_Arm(0);
  EXPECT_EQ(HSLA_StateByte(), kHslaAbsent);
  EMU_SelectMessageEntry(flags);
  // With debug hardware again the reset forgets it.
  HSLA_Reset(0);
  EXPECT_FALSE(HSLA_Runtime().present);
  EXPECT_FALSE(ANA_ItemConfig().integrator);
  EXPECT_TRUE(Codes().empty());
}

TEST_P(IntegratorBoxTest, ResetFindsTheModuleAndSendsItsDefaultSetup) {
  {
    auto lock = box_.Lock();
    box_.integrator.present = true;
    box_.integrator.newInterface = GetParam();
    box_.integrator.depth = 0x40000;
  }
  ANA_Hardware().integrator = GetParam() ? 2 : 1;
  ANA_Hardware().newInterface = GetParam();
  HSLA_Reset(0);
  EXPECT_EQ(HSLA_StateByte(), kHslaOff);
  // The newer module tells its depth; the classic one has the full memory.
  const std::int32_t depth = GetParam() ? 0x40000 : 0x80000;
  EXPECT_EQ(HSLA_Settings().depth, depth);
  EXPECT_EQ(HSLA_Settings().size, depth);
  // The control message of the configuration, the prepare and the off
  // setups, then the full status.
  const std::vector<std::uint8_t> codes = Codes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), 21);
  EXPECT_EQ(SetupModes(), (std::vector<int>{kHslaSetupPrepare, kHslaSetupOff}));
  const auto status = Sent(21);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].sub, kHslaStatusAll);
  EXPECT_EQ(status[0].length, GetParam() ? 208u : 16u);
  const auto setup = Sent(50);
  ASSERT_FALSE(setup.empty());
  EXPECT_EQ(setup.back().length, 144u + 257u);
  EXPECT_EQ(setup.back().payload[2], GetParam() ? 18 : 19);
  EXPECT_EQ(LoadU32LE(&setup.back().payload[76]), static_cast<std::uint32_t>(depth));
}

TEST_P(IntegratorBoxTest, SetupBlocksFollowTheSettings) {
  Module(GetParam());
  struct Field {
    std::size_t offset;
    int width;
    std::uint64_t value;
  };
  struct Case {
    const char* what;
    std::function<void(HslaSettings&)> set;
    std::vector<Field> fields;
  };
  const auto tsync = [](HslaSettings& s) {
    s.tsyncList[0] = kHslaChannelBit + 3;
    s.tsyncCond[0] = kHslaRisingCond;
  };
  const std::vector<Case> cases = {
      {"FIFO, 250 MHz, CLKA, rising edges, no trigger source",
       [](HslaSettings&) {},
       {{0, 1, 0}, {1, 1, 0}, {2, 1, 19}, {24, 1, 0x44}, {28, 1, 0}, {30, 1, 0xFF}, {31, 1, 0}, {32, 1, 0xFF},
        {33, 1, 0}, {36, 1, 0}, {37, 1, 0}, {44, 1, 5}, {45, 1, 0}, {50, 1, 5}, {57, 1, 0}, {76, 4, 0x80000}}},
      {"TDELAY DEFAULT with 12800 records is half of them in tens",
       [](HslaSettings& s) { s.size = 12800; },
       {{64, 4, 640}, {68, 4, 640}, {76, 4, 12800}, {57, 1, 0}}},
      {"shares of the size and a time",
       [](HslaSettings& s) {
         s.size = 12800;
         s.tdelayMode = 250;
         s.tpredelayMode = kHslaDelayTime;
         s.tpredelayTime = 51 * 10 * 300;
       },
       {{64, 4, 300}, {68, 4, 3200}, {57, 1, 0x04}}},
      {"TPREDELAY of no share is 0",
       [](HslaSettings& s) { s.tpredelayMode = 0; },
       {{64, 4, 0}, {57, 1, 0x08}}},
      {"STACK with a trigger width", [](HslaSettings& s) {
         s.stack = 1;
         s.twidth = 51 * 100;
       },
       {{1, 1, 2}, {60, 1, 100}}},
      {"TSYNC with a channel", tsync, {{28, 1, 1}, {30, 1, 0xFD}}},
      {"TSYNC selected without channels is no trigger source", [](HslaSettings&) {}, {{28, 1, 0}, {30, 1, 0xFF}}},
      {"BUSA and its output", [](HslaSettings& s) {
         s.tselTsync = 0;
         s.tselBusA = 1;
         s.toutBusA = 1;
       },
       {{28, 1, 1}, {30, 1, 0xEF}, {31, 1, 1}}},
      {"PROGRAM changes both clock paths", [](HslaSettings& s) {
         s.tselTsync = 0;
         s.tselProgram = 1;
       },
       {{28, 1, 1}, {30, 1, 0xF7}, {36, 1, 9}, {37, 1, 9}}},
      {"Fixed500MHZ samples two per record", [](HslaSettings& s) { s.mode[0] = kHslaFixed500Mhz; },
       {{0, 1, 1}, {36, 1, 7}, {37, 1, 4}}},
      {"StatePLL on falling CLKB edges with State on CLKK", [](HslaSettings& s) {
         s.mode[0] = kHslaStatePll;
         s.edge[0] = kHslaFalling;
         s.clock[0] = kHslaClockB;
         s.mode[1] = kHslaState;
         s.clock[1] = kHslaClockB;
         s.pllLow[0] = 37;
         s.pllHigh[0] = 105;
       },
       {{24, 1, 0x13}, {36, 1, 5}, {37, 1, 5}, {40, 2, 37 * 0x7FFF / 250}, {42, 2, 105 * 0x7FFF / 250},
        {44, 1, 9}, {45, 1, 1}, {50, 1, 9}, {51, 1, 0}}},
      {"StatePLL on both pod groups", [](HslaSettings& s) {
         s.mode[0] = kHslaStatePll;
         s.mode[1] = kHslaStatePll;
         s.pllLow[0] = 95;
         s.pllLow[1] = 43;
         s.pllHigh[1] = 13;
       },
       {{45, 1, 1}, {46, 2, 43 * 0x7FFF / 250}, {48, 2, 13 * 0x7FFF / 250}, {51, 1, 1}}},
      {"StatePLLBoth drives the JKLMNO path", [](HslaSettings& s) { s.mode[0] = kHslaStatePllBoth; },
       {{24, 1, 0x45}, {36, 1, 5}, {37, 1, 4}}},
      {"2GHZ", [](HslaSettings& s) { s.mode[0] = kHsla2Ghz; }, {{0, 1, 1}, {36, 1, 0}}},
      {"pod flags and thresholds", [](HslaSettings& s) {
         s.podFlag = {2, 0, 1, 1, 1, 1, 1, 2};
         s.threshold[0] = 0x21;
         s.threshold[15] = 0x7E;
       },
       {{32, 1, 0xFD}, {33, 1, 0x81}, {4, 1, 0x21}, {19, 1, 0x7E}}},
  };
  for (const Case& c : cases) {
    HSLA_Reset(0);
    c.set(HSLA_Settings());
    ClearLog();
    HSLA_ApplyConfig();
    // What the module received in the control message is the block.
    const auto control = Sent(20);
    ASSERT_EQ(control.size(), 1u) << c.what;
    EXPECT_EQ(control[0].length, 144u + 257u) << c.what;
    EXPECT_EQ(control[0].sub, 1) << c.what;  // the state is OFF
    const HslaSetupBlock built = HSLA_BuildSetupBlock();
    ASSERT_EQ(control[0].payload.size(), built.size()) << c.what;
    EXPECT_TRUE(std::equal(built.begin(), built.end(), control[0].payload.begin())) << c.what;
    for (const Field& f : c.fields) {
      std::uint64_t v = 0;
      for (int i = f.width - 1; i >= 0; --i) v = v << 8 | control[0].payload[f.offset + static_cast<std::size_t>(i)];
      EXPECT_EQ(v, f.value) << c.what << ": byte " << f.offset;
    }
  }
}

TEST_P(IntegratorBoxTest, ArmRetriesTheClockSelectionOnceAfterAFailingSetup) {
  Module(GetParam());
  HslaSettings& s = HSLA_Settings();
  s.mode[0] = kHslaStatePll;
  HSLA_ApplyConfig();
  {
    auto lock = box_.Lock();
    box_.integrator.clockMHz = {50, 0};
    box_.integrator.setupReplies = {2};
  }
  ClearLog();
  WIN_ClearMessageLine();
  HSLA_Arm(0);
  EXPECT_EQ(HSLA_StateByte(), kHslaArm);
  // The arm with PLL clocks, refused for a missing clock; the clocks are
  // measured and the ABCDEF PLL programmed again, and the second arm goes.
  const std::vector<std::uint8_t> codes = Codes();
  const auto first = std::find(codes.begin(), codes.end(), 50);
  ASSERT_NE(first, codes.end());
  std::vector<std::uint8_t> arms;
  for (const Entry& e : Sent(50)) arms.push_back(e.sub);
  EXPECT_EQ(arms, (std::vector<std::uint8_t>{kHslaSetupArmPll, kHslaSetupArmPll}));
  const auto afterFirst = std::vector<std::uint8_t>(first + 1, codes.end());
  EXPECT_NE(std::find(afterFirst.begin(), afterFirst.end(), 22), afterFirst.end());
  EXPECT_NE(std::find(afterFirst.begin(), afterFirst.end(), 24), afterFirst.end());
  EXPECT_EQ(Warned().find("hvmr"), std::string::npos);

  // Refused twice: the reply is reported and the module armed without PLL.
  HSLA_Off();
  {
    auto lock = box_.Lock();
    box_.integrator.setupReplies = {2, 3};
  }
  ClearLog();
  HSLA_Arm(0);
  arms.clear();
  for (const Entry& e : Sent(50)) arms.push_back(e.sub);
  EXPECT_EQ(arms, (std::vector<std::uint8_t>{kHslaSetupArmPll, kHslaSetupArmPll, kHslaSetupArm}));
  EXPECT_EQ(Warned(), "#hvmr_noclockjk");
  EXPECT_EQ(HSLA_StateByte(), kHslaArm);
}

TEST_P(IntegratorBoxTest, ThePollStopsAFullStackRecordingAndFollowsTheModule) {
  Module(GetParam());
  struct Case {
    const char* what;
    std::uint8_t stack;
    std::uint8_t moduleState;
    std::uint32_t written;
    std::uint8_t state;
    std::vector<int> setups;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a STACK recording that fills the memory", 1, 1, 0x80000, kHslaOff, {kHslaSetupOff}, ""},
      {"a FIFO recording runs on", 0, 1, 0x80000, kHslaArm, {}, ""},
      {"a STACK recording with room", 1, 1, 1000, kHslaArm, {}, ""},
      {"the module triggered", 0, 3, 10, kHslaTrigger, {}, "integrator triggered"},
      {"the module stopped", 0, 2, 10, kHslaBreak, {kHslaSetupBreak}, "integrator stopped"},
  };
  for (const Case& c : cases) {
    HSLA_Off();
    HSLA_Settings().stack = c.stack;
    HSLA_ApplyConfig();
    HSLA_Arm(0);
    ASSERT_EQ(HSLA_StateByte(), kHslaArm) << c.what;
    {
      auto lock = box_.Lock();
      box_.integrator.state = c.moduleState;
      box_.integrator.recordsPerStatus = c.written;
    }
    ClearLog();
    WIN_ClearMessageLine();
    HSLA_CheckState();
    {
      auto lock = box_.Lock();
      box_.integrator.recordsPerStatus = 0;
    }
    EXPECT_EQ(HSLA_StateByte(), c.state) << c.what;
    EXPECT_EQ(SetupModes(), c.setups) << c.what;
    EXPECT_EQ(msgline::Text(), c.message) << c.what;
  }
}

// While it records the module is asked at the polling period of the debug
// system (every time with period 0), while it is stopped once a second;
// each answered request moves the clock by a quarter of a second.
TEST_P(IntegratorBoxTest, ThePollAsksARecordingModuleAtThePollingPeriod) {
  Module(GetParam());
  const ExchangeClock clock(box_.integrator);
  struct PeriodGuard {
    ~PeriodGuard() { EMU_SetPollPeriod(0); }
  } guard;
  struct Case {
    const char* what;
    bool armed;
    std::uint32_t period;
    std::uint32_t sleepMs;  // between the second and the third poll
    std::size_t requests;   // status requests of the three polls
  };
  const Case cases[] = {
      {"recording, period 0", true, 0, 0, 3},
      {"recording, period 1000 ms", true, 1000, 0, 1},
      {"recording, period 1000 ms, a second later", true, 1000, 1000, 2},
      {"recording, period 100 ms", true, 100, 0, 3},
      {"stopped, period 0", false, 0, 0, 1},
      {"stopped, a second later", false, 0, 1000, 2},
  };
  for (const Case& c : cases) {
    HSLA_Off();
    if (c.armed) HSLA_Arm(0);
    EMU_SetPollPeriod(c.period);
    OS_SleepMs(2000);
    ClearLog();
    HSLA_CheckState();
    HSLA_CheckState();
    OS_SleepMs(c.sleepMs);
    HSLA_CheckState();
    EXPECT_EQ(Sent(kHslaMsgStatus).size(), c.requests) << c.what;
    EXPECT_EQ(HSLA_StateByte(), c.armed ? kHslaArm : kHslaOff) << c.what;
  }
}

// The re-arm step counts the source's seek cell down, which the displays'
// tracking of a record asked for waits on; in every state, the absent and
// disabled module included, and for the objects that share the cell.
TEST_P(IntegratorBoxTest, TheRearmStepCountsTheSeekRequestDown) {
  for (const bool present : {true, false}) {
    if (present) {
      Module(GetParam());
    } else {
      ANA_Hardware().integrator = 0;
      HSLA_Reset(0);
      ASSERT_EQ(HSLA_StateByte(), kHslaAbsent);
    }
    TraceSource& s = HSLA_Source();
    ASSERT_NE(s.seekCell, nullptr);
    EXPECT_EQ(HSLA_FileObject().seekCell, s.seekCell);
    EXPECT_EQ(HSLA_FlowObject().seekCell, s.seekCell);
    for (const std::uint8_t state : {kHslaOff, kHslaDisable}) {
      if (present && state == kHslaDisable) HSLA_Disable();
      *s.seekCell = 1;
      HSLA_RearmStep();
      EXPECT_EQ(*s.seekCell, 0) << present << " " << int{state};
      HSLA_RearmStep();
      EXPECT_EQ(*s.seekCell, -1) << present << " " << int{state};
    }
  }
}

TEST_P(IntegratorBoxTest, TheStatusReplyIsDecodedInTheLayoutOfTheGeneration) {
  Module(GetParam());
  {
    auto lock = box_.Lock();
    IntegratorEmulator& m = box_.integrator;
    m.state = 3;
    m.counter = 0x123456;
    m.full = true;
    m.activity = 0x15;
    m.triggerTicks = 0x12345678AB;
    m.tcount = 0xFFFFFF;
    m.tpredelay = 64;
    m.tdelay = -1;
    m.triggerTime = 0x0000BEEF0001;
    m.timeCounters = {~0ull, 5, 0x1FFFFFFFFFFFull};
    m.counterState = 7;
  }
  std::int32_t counts = 0, total = 0;
  int full = 0;
  EXPECT_EQ(HSLA_PollState(&counts, &total, &full, kHslaStatusAll), kHslaTrigger);
  const HslaStatus& s = HSLA_LastStatus();
  EXPECT_EQ(s.recordCounter, 0x123456u);
  EXPECT_TRUE(s.full);
  EXPECT_EQ(full, 1);
  EXPECT_EQ(counts, HSLA_Settings().size);
  EXPECT_EQ(total, 0x123456);
  EXPECT_EQ(s.activity, 0x15);
  EXPECT_EQ(s.triggerTicks, 0x12345678ABull * 128);
  EXPECT_EQ(s.tcount, -1);
  EXPECT_EQ(s.tpredelay, 64);
  EXPECT_EQ(s.tdelay, -1);
  // Classic: a 48-bit time in 100 ns; newer: the trigger's record offset.
  EXPECT_EQ(s.triggerTime, GetParam() ? 0xBEEF0001ll : 0x0000BEEF0001ll * 1280);
  EXPECT_EQ(s.timeCounters[0], (1ull << 45) - 1);
  EXPECT_EQ(s.timeCounters[1], 5u);
  EXPECT_EQ(s.timeCounters[2], (1ull << 45) - 1);
  EXPECT_EQ(s.counterState, 7);

  // The classic reply tells the states by their flags, the break first.
  {
    auto lock = box_.Lock();
    box_.integrator.state = 2;
  }
  EXPECT_EQ(HSLA_PollState(nullptr, nullptr, nullptr, kHslaStatusState), kHslaBreak);
  // A short reply leaves the last status.
  {
    auto lock = box_.Lock();
    box_.integrator.statusLength = 20;
    box_.integrator.state = 1;
  }
  EXPECT_EQ(HSLA_PollState(nullptr, nullptr, nullptr, kHslaStatusAll), kHslaBreak);
}

TEST_P(IntegratorBoxTest, AnalogSlotsThatAppearAreProbedAndEnabled) {
  Module(GetParam());
  {
    auto lock = box_.Lock();
    box_.integrator.analogPresent = 0x5;
    box_.integrator.moduleMemory[0x150000] = 0xAA;
    box_.integrator.moduleMemory[0x350000] = 0xAA;
  }
  ClearLog();
  HSLA_PollState(nullptr, nullptr, nullptr, kHslaStatusState);
  const auto reads = Sent(56);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].words[0], 0x150000u);
  EXPECT_EQ(reads[1].words[0], 0x350000u);
  EXPECT_EQ(HSLA_Settings().analogEnabled[0], 0xAA);
  EXPECT_EQ(HSLA_Settings().analogEnabled[1], 0);
  EXPECT_EQ(HSLA_Config().analogMask, 0x5);
  const auto control = Sent(20);
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(LoadU16LE(&control[0].payload[38]), 0x5);
  // The same mask again probes nothing.
  ClearLog();
  HSLA_PollState(nullptr, nullptr, nullptr, kHslaStatusState);
  EXPECT_TRUE(Sent(56).empty());
}

TEST_F(IntegratorTest, NonSuccessRepliesGiveTheirKeys) {
  Module(false);
  struct Case {
    int status;
    const char* key;
  };
  for (const Case& c : std::vector<Case>{{2, "#hvmr_noclockab"},
                                         {3, "#hvmr_noclockjk"},
                                         {133, "!!Halver Moorstead PLL clock selection failed"},
                                         {7, "#hvmr_faterr"}}) {
    WIN_ClearMessageLine();
    EXPECT_EQ(HSLA_ReportReply(c.status), c.status);
    EXPECT_EQ(Warned(), c.key) << c.status;
  }
  WIN_ClearMessageLine();
  EXPECT_EQ(HSLA_ReportReply(1), 0);
  EXPECT_EQ(Warned(), "");
  // The setup itself does not retry a PLL failure: it reports it.
  {
    auto lock = box_.Lock();
    box_.integrator.setupReplies = {133};
  }
  ClearLog();
  WIN_ClearMessageLine();
  EXPECT_EQ(HSLA_SendSetup(kHslaSetupArm), 1);
  EXPECT_EQ(Warned(), "!!Halver Moorstead PLL clock selection failed");
  EXPECT_EQ(Sent(50).size(), 1u);
}

// A refused setup reply of either generation: the missing clocks go back to
// the caller without a message, other statuses are reported.
TEST_P(IntegratorBoxTest, RefusedSetupsAreReturnedOrReported) {
  Module(GetParam());
  struct Case {
    std::uint8_t status;
    int result;
    const char* key;
  };
  for (const Case& c : std::vector<Case>{{2, 2, ""}, {3, 3, ""}, {133, 1, "!!Halver Moorstead PLL clock selection failed"}}) {
    {
      auto lock = box_.Lock();
      box_.integrator.setupReplies = {c.status};
    }
    WIN_ClearMessageLine();
    EXPECT_EQ(HSLA_SendSetup(kHslaSetupArm), c.result) << int{c.status};
    EXPECT_EQ(Warned(), c.key) << int{c.status};
  }
}

TEST_P(IntegratorBoxTest, TheSamplingModeDecidesTheChannelMap) {
  Module(GetParam());
  struct Case {
    std::uint8_t mode;
    std::uint8_t edge;
    std::uint8_t sampleMode;
    int samples;
    std::vector<int> mapped, unmapped;
  };
  const std::vector<Case> cases = {
      {kHsla250Mhz, kHslaRising, kHslaSample250, 1, {0, 127, 128, 255, 256, 271}, {}},
      {kHsla500Mhz, kHslaRising, kHslaSample500, 2, {0, 127, 256, 263}, {128, 255, 264, 271}},
      {kHslaStatePll, kHslaDdr, kHslaSample500, 2, {0, 263}, {128, 264}},
      {kHslaStatePll, kHslaRising, kHslaSample250, 1, {0, 271}, {}},
      {kHsla2Ghz, kHslaRising, kHslaSample2G, 96, {0, 3}, {4, 127, 256, 271}},
  };
  for (const Case& c : cases) {
    HslaSettings& s = HSLA_Settings();
    s.mode[0] = c.mode;
    s.edge[0] = c.edge;
    s.size = 1000;
    HSLA_ApplyConfig();
    const HslaConfig& cfg = HSLA_Config();
    EXPECT_EQ(cfg.sampleMode, c.sampleMode) << int{c.mode};
    EXPECT_EQ(cfg.totalSamples, 1000 * c.samples) << int{c.mode};
    EXPECT_EQ(cfg.recordFormat, c.samples < 2 ? kHslaFormatSingle : kHslaFormatMulti);
    EXPECT_EQ(cfg.samplePeriod, 51);
    for (int ch : c.mapped)
      EXPECT_EQ(cfg.channelMap[static_cast<std::size_t>(ch)], ch << 16 | (ch >> 3) << 8 | 1 << (ch & 7)) << ch;
    for (int ch : c.unmapped) EXPECT_EQ(cfg.channelMap[static_cast<std::size_t>(ch)], -1) << ch;
  }
  EXPECT_EQ(HSLA_Config().subSampleOffset[1], (500000 + 39062) / 78125);
  EXPECT_EQ(HSLA_Config().subSampleOffset[95], (95 * 500000 + 39062) / 78125);
  EXPECT_EQ(HSLA_Settings().ddrOffset, 6);
  HSLA_Settings().mode[0] = kHsla500Mhz;
  HSLA_ApplyConfig();
  EXPECT_EQ(HSLA_Settings().ddrOffset, 26);
}

// A changed TSYNC condition goes to the module's DSEL banks at the next arm,
// once.
TEST_P(IntegratorBoxTest, ArmDownloadsTheTriggerSelectionWhenTheConditionChanged) {
  Module(GetParam());
  HslaSettings& s = HSLA_Settings();
  s.tsyncList[0] = kHslaChannelBit + 5;
  s.tsyncCond[0] = kHslaHigh;
  HSLA_ApplyConfig();
  ClearLog();
  HSLA_Arm(0);
  std::vector<std::uint8_t> kinds;
  for (const Entry& e : Sent(41)) kinds.push_back(e.payload.at(0));
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{0, 1, 2, 3, 4}));
  for (const Entry& e : Sent(41)) EXPECT_EQ(e.length, e.payload[0] == 4 ? 384u + 145u : 9984u + 145u);
  // The trailer carries the simple-trigger bit (bit 0 of byte 2) in words
  // 96-127 whose index has bit 1 set and the transient bit (bit 1) in those
  // whose index has bit 2 set.
  const std::vector<std::uint8_t> trailer = Sent(41).back().payload;
  for (const int word : {96, 98, 100, 102, 127}) {
    const int expected = ((word >> 1) & 1) | ((word >> 2) & 1) << 1;
    EXPECT_EQ(trailer.at(1 + 3 * static_cast<std::size_t>(word) + 2) & 3, expected) << word;
  }
  HSLA_Off();
  ClearLog();
  HSLA_Arm(0);
  EXPECT_TRUE(Sent(41).empty());
  EXPECT_EQ(HSLA_StateByte(), kHslaArm);
}

// A snapshot prepares and arms the module and stops it once its memory is
// full (or it left ARM).
TEST_P(IntegratorBoxTest, ASnapShotRecordsUntilTheMemoryIsFull) {
  Module(GetParam());
  {
    auto lock = box_.Lock();
    box_.integrator.recordsPerStatus = 0x80000;
  }
  ClearLog();
  HSLA_SnapShot();
  EXPECT_EQ(HSLA_StateByte(), kHslaOff);
  EXPECT_EQ(SetupModes(), (std::vector<int>{kHslaSetupPrepare, kHslaSetupArm, kHslaSetupOff}));
  EXPECT_EQ(Sent(21).size(), 1u);
}

// The debug hardware's writes of the box flash above 0xFFFFFF go to the
// integrator's module memory, in as many requests as they need; a refused
// request gives its status.
TEST_P(IntegratorBoxTest, BoxFlashWritesAboveTheBoxGoToTheModuleMemory) {
  Module(GetParam());
  std::vector<std::uint8_t> data(20000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
  EXPECT_EQ(EMU_WriteBoxFlash(0x01000000u, data.data(), static_cast<std::uint32_t>(data.size())), 1);
  const std::vector<Entry> writes = Sent(57);
  ASSERT_GE(writes.size(), 2u);
  std::uint32_t next = 0x01000000u;
  for (const Entry& e : writes) {
    EXPECT_EQ(e.words[0], next);
    next += e.words[2];
  }
  EXPECT_EQ(next, 0x01000000u + data.size());
  {
    auto lock = box_.Lock();
    for (std::size_t i = 0; i < data.size(); ++i)
      ASSERT_EQ(box_.integrator.moduleMemory[0x01000000u + static_cast<std::uint32_t>(i)], data[i]) << i;
    box_.integrator.status = 4;
  }
  EXPECT_EQ(EMU_WriteBoxFlash(0x01800000u, data.data(), 16), 4);
  auto lock = box_.Lock();
  box_.integrator.status = 1;
}

// An arm from go asks the module to trigger at the go when the trigger bus
// is driven at go (TrBus.Out Go); other arms do not.
TEST_P(IntegratorBoxTest, ArmsFromGoTriggerOnGoWhenTheBusIsDrivenAtGo) {
  Module(GetParam());
  struct Case {
    bool fromGo;
    bool outGo;
    std::uint8_t mode;
    int setup;
  };
  const Case cases[] = {
      {true, true, kHsla250Mhz, kHslaSetupArm + kHslaSetupTriggerOnGo},
      {true, false, kHsla250Mhz, kHslaSetupArm},
      {false, true, kHsla250Mhz, kHslaSetupArm},
      {true, true, kHslaStatePll, kHslaSetupArmPll + kHslaSetupTriggerOnGo},
      {false, true, kHslaStatePll, kHslaSetupArmPll},
  };
  {
    auto lock = box_.Lock();
    box_.integrator.clockMHz = {50, 0};
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fromGo) + " " + std::to_string(c.outGo) + " " + std::to_string(c.mode));
    HSLA_Settings().mode[0] = c.mode;
    HSLA_ApplyConfig();
    EMU_TrBus().signals[static_cast<int>(TrBusSignal::OutGo)] = c.outGo ? 1 : 0;
    HSLA_Off();
    ClearLog();
    HSLA_Arm(c.fromGo ? 1 : 0);
    const std::vector<int> modes = SetupModes();
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.back(), c.setup);
    EXPECT_EQ(HSLA_StateByte(), kHslaArm);
  }
  EMU_TrBus().signals[static_cast<int>(TrBusSignal::OutGo)] = 0;
  // The go hook arms from go.
  EMU_TrBus().signals[static_cast<int>(TrBusSignal::OutGo)] = 1;
  HSLA_Off();
  ClearLog();
  HSLA_OnGo();
  EXPECT_EQ(SetupModes().back(), kHslaSetupArmPll + kHslaSetupTriggerOnGo);
  EMU_TrBus().signals[static_cast<int>(TrBusSignal::OutGo)] = 0;
}

TEST_P(IntegratorBoxTest, AutoArmAndSelfArmFollowRunControl) {
  Module(GetParam());
  HslaSettings& s = HSLA_Settings();
  HSLA_OnGo();
  EXPECT_EQ(HSLA_StateByte(), kHslaArm);
  EXPECT_EQ(HSLA_OffIfArmed(7), 0);
  EXPECT_EQ(HSLA_StateByte(), kHslaOff);
  s.autoArm = 0;
  HSLA_OnGo();
  EXPECT_EQ(HSLA_StateByte(), kHslaOff);
  EXPECT_EQ(HSLA_OffIfArmed(7), 7);
  // Self-arm: a display that reads the trace stops the recording and holds
  // the re-arm until it is done.
  s.selfArm = 1;
  HSLA_RearmStep();
  EXPECT_EQ(HSLA_StateByte(), kHslaArm);
  // Through the trace core: the method's display hooks, with the trace
  // core's read-hold bit set until the last reading display ends.
  TRACE_SelectMethod(kTraceMethodIntegrator);
  ASSERT_EQ(TRACE_CurrentMethod(), kTraceMethodIntegrator);
  TRACE_DisplayBegin();
  TRACE_DisplayBegin();
  EXPECT_EQ(HSLA_StateByte(), kHslaOff);
  EXPECT_EQ(s.selfArm, 2);
  EXPECT_TRUE(TRACE_SelfArmStopped());
  TRACE_DisplayEnd();
  EXPECT_TRUE(TRACE_SelfArmStopped());
  HSLA_RearmStep();
  EXPECT_EQ(HSLA_StateByte(), kHslaOff);
  TRACE_DisplayEnd();
  EXPECT_FALSE(TRACE_SelfArmStopped());
  EXPECT_EQ(s.selfArm, 1);
  HSLA_RearmStep();
  EXPECT_EQ(HSLA_StateByte(), kHslaArm);
  // A disabled module is not stopped by a reading display.
  HSLA_Disable();
  HSLA_ReadHold();
  EXPECT_FALSE(TRACE_SelfArmStopped());
  EXPECT_EQ(HSLA_StateByte(), kHslaDisable);
  HSLA_ReadRelease();
  HSLA_Off();
  HSLA_RearmStep();
  EXPECT_EQ(HSLA_StateByte(), kHslaArm);
  // No re-arm while any display still reads the last recording.
  HSLA_Off();
  TRACE_DisplayBegin();
  HSLA_RearmStep();
  EXPECT_EQ(HSLA_StateByte(), kHslaOff);
  TRACE_DisplayEnd();
  HSLA_RearmStep();
  EXPECT_EQ(HSLA_StateByte(), kHslaArm);
}

}  // namespace
