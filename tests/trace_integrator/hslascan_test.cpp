// The integrator's sample-point scan against the emulated module, whose
// channel levels per delay step the test scripts: the classes the
// evaluation gives, the scan's requests and what it restores, the raw
// scan, the modes without a scan, and the step Sharnvale chooses with the
// trace core's condition evaluation.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dev.h"
#include "core/message.h"
#include "tests/support/integrator_emulator_scan.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_integrator/integrator_fixture.h"
#include "trace/integrator/hslascan.h"
#include "trace/items/itemops.h"
#include "trace/items/listitem.h"

namespace {

void NoPause(std::uint32_t) {}

int LevelBit(const HslaScanRow& row, int channel) { return (row[static_cast<std::size_t>(channel / 8)] >> (channel % 8)) & 1; }

class HslaScanTest : public IntegratorTest {
 protected:
  void SetUp() override {
    IntegratorTest::SetUp();
    if (HasFatalFailure()) return;
    HSLA_SetScanPause(&NoPause);
    Generation(false);
  }
  // A module of the generation in StatePLL at a clock of 100 MHz, the
  // sample points at 5 and 7.
  void Generation(bool newer) {
    Module(newer);
    HslaSettings& s = HSLA_Settings();
    s.mode[0] = kHslaStatePll;
    s.samplePoint = {5, 7};
    {
      auto lock = box_.Lock();
      box_.integrator.clockMHz = {100, 0};  // a quarter period of 10 steps
    }
    HSLA_ScanTables() = HslaScanTables{};
    ClearLog();
  }
  void TearDown() override {
    HSLA_SetScanPause(nullptr);
    {
      auto lock = box_.Lock();
      box_.integrator.beforeLevels = nullptr;
    }
    IntegratorTest::TearDown();
  }
  void Script(const IntegratorScanScript& script) {
    auto lock = box_.Lock();
    script.Install(box_.integrator);
  }
  int SampleTests() {
    int n = 0;
    for (int mode : SetupModes()) n += (mode & 0x0F) == kHslaSetupSampleTest ? 1 : 0;
    return n;
  }
  // Class of a channel at a step from the two tables: 1, 2 or 0.
  static int ClassAt(int channel, int step) {
    const HslaScanTables& t = HSLA_ScanTables();
    if (LevelBit(t.level[static_cast<std::size_t>(step)], channel)) return 1;
    return LevelBit(t.unsure[static_cast<std::size_t>(step)], channel) ? 2 : 0;
  }
};

struct ChannelCase {
  const char* what;
  int channel;
  int rise;  // high from rise to the step before fall
  int fall;
  std::vector<int> classes;  // by step, 37 entries
};

std::vector<int> Classes(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<int> out;
  for (const auto& [value, count] : runs) out.insert(out.end(), static_cast<std::size_t>(count), value);
  return out;
}

TEST_F(HslaScanTest, ScriptedLevelsGiveTheSafeRegionClasses) {
  const std::vector<ChannelCase> cases = {
      {"always high", 0, 0, 37, Classes({{1, 37}})},
      {"always low", 1, 37, 37, Classes({{0, 37}})},
      {"rises once", 2, 20, 37, Classes({{0, 20}, {1, 17}})},
      // High until 15, low until 30: the high region ends a quarter period
      // before the fall, the low region reaches up to the rise.
      {"falls, then rises", 3, 0, 15, Classes({{1, 5}, {0, 25}, {1, 7}})},
      {"falls once", 4, 0, 25, Classes({{1, 15}, {0, 22}})},
      {"extra word channel high", 260, 0, 37, Classes({{1, 37}})},
  };
  IntegratorScanScript script;
  for (const ChannelCase& c : cases) script.Pulse(c.channel, c.rise, c.fall);
  script.Pulse(3, 0, 15);
  for (int k = 30; k < 37; ++k) script.Set(3, k, 1);
  for (const bool newer : {false, true}) {
    SCOPED_TRACE(newer ? "newer interface" : "classic interface");
    Generation(newer);
    Script(script);

    HSLA_TestFocus(0);

    EXPECT_EQ(SampleTests(), kHslaScanSteps);
    EXPECT_TRUE(HSLA_ScanTables().scanned);
    EXPECT_FALSE(HSLA_Runtime().focus);
    EXPECT_EQ(HSLA_Settings().samplePoint, (std::array<std::uint8_t, 2>{5, 7}));
    for (const ChannelCase& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<int> got;
      for (int k = 0; k < kHslaScanSteps; ++k) got.push_back(ClassAt(c.channel, k));
      EXPECT_EQ(got, c.classes);
    }
  }
}

TEST_F(HslaScanTest, RawScanKeepsTheLevelsAndRowsBeyondTheScanStayEmpty) {
  IntegratorScanScript script;
  script.Pulse(9, 4, 11);
  Script(script);

  HSLA_TestFocus(1);

  const HslaScanTables& t = HSLA_ScanTables();
  EXPECT_TRUE(t.scanned);
  for (int k = 0; k < kHslaScanSteps; ++k) EXPECT_EQ(LevelBit(t.level[static_cast<std::size_t>(k)], 9), k >= 4 && k < 11) << k;
  for (std::size_t k = kHslaScanSteps; k < kHslaScanRows; ++k) EXPECT_EQ(t.level[k], HslaScanRow{}) << k;
}

TEST_F(HslaScanTest, ModesWithoutPllDoNotScan) {
  for (std::uint8_t mode : {kHsla250Mhz, kHsla500Mhz, kHslaState}) {
    SCOPED_TRACE(static_cast<int>(mode));
    HSLA_Settings().mode[0] = mode;
    HSLA_ScanTables().scanned = true;
    ClearLog();
    HSLA_TestFocus(0);
    EXPECT_FALSE(HSLA_ScanTables().scanned);
    EXPECT_TRUE(Codes().empty());
  }
}

TEST_F(HslaScanTest, TheGroupsRowsScanOnlyInThePllModes) {
  struct Case {
    const char* line;
    std::uint8_t mode;
    int sampleTests;
  };
  const std::vector<Case> cases = {
      {"I.TestFocus", kHsla250Mhz, 0},
      {"I.TestFocus", kHslaStatePll, kHslaScanSteps},
      {"I.TestFocus", kHslaStatePllBoth, kHslaScanSteps},
      {"I.TESTFOCUSRAW", kHslaStatePll, kHslaScanSteps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    HSLA_Settings().mode[0] = c.mode;
    HSLA_ScanTables().scanned = true;
    ClearLog();
    EXPECT_EQ(simtest::Run(c.line), "");
    EXPECT_EQ(SampleTests(), c.sampleTests);
    EXPECT_EQ(HSLA_ScanTables().scanned, c.sampleTests > 0);
    if (c.sampleTests == 0) {
      EXPECT_TRUE(Codes().empty());
    }
  }
}

TEST_F(HslaScanTest, SharnvaleTriesTheMiddleStepTwiceThenOutwards) {
  const auto order = HSLA_SharnvaleOrder();
  const std::vector<int> head(order.begin(), order.begin() + 8);
  EXPECT_EQ(head, (std::vector<int>{12, 12, 13, 11, 14, 10, 15, 9}));
  EXPECT_EQ(order[22], 23);
  EXPECT_EQ(order[23], 1);
  EXPECT_EQ(order[24], 24);
  EXPECT_EQ(order.back(), 36);
}

// An item of the condition list that holds where the channel's bit of the
// record (a safe high sample after the evaluation) is set.
int SafeHigh(const TraceRecord& record, const ListItem& item, const ListItem&, TraceObject*, std::int32_t) {
  const auto* r = reinterpret_cast<const std::uint8_t*>(&record);
  const auto c = static_cast<int>(item.channel);
  return (r[64 + c / 8] >> (c % 8)) & 1 ? 0 : 1;
}

std::vector<ListItem> SafeHighItems(const std::vector<int>& channels) {
  std::vector<ListItem> items;
  for (int c : channels) {
    ListItem item;
    item.flags = kItemIntegrator;
    item.compare = &SafeHigh;
    item.channel = c;
    items.push_back(item);
    items.emplace_back();  // the condition slot
    items.back().flags = kItemIntegrator;
  }
  items.emplace_back();
  return items;
}

TEST_F(HslaScanTest, SharnvaleChoosesTheFirstQualifyingStepInItsOrder) {
  struct Case {
    const char* what;
    std::vector<int> channels;
    int step;  // -1: none qualifies
  };
  // Channel 20 safe high at 0..14, channel 21 at 11..36 (rises at 11),
  // channel 22 at 0..10 (falls at 21), channel 23 never.
  IntegratorScanScript script;
  script.Pulse(20, 0, 25);
  script.Pulse(21, 11, 37);
  script.Pulse(22, 0, 21);
  script.Pulse(23, 37, 37);
  Script(script);
  const std::vector<Case> cases = {
      {"the middle step first", {20}, 12},
      {"outward from the middle", {22}, 10},
      {"both", {20, 21}, 12},
      {"never", {23}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HSLA_Settings().samplePoint = {3, 4};
    const std::vector<ListItem> items = SafeHighItems(c.channels);
    WIN_ClearMessageLine();
    const bool found = HSLA_Sharnvale(items.data());
    EXPECT_EQ(found, c.step >= 0);
    if (c.step >= 0) {
      const auto step = static_cast<std::uint8_t>(c.step);
      EXPECT_EQ(HSLA_Settings().samplePoint, (std::array<std::uint8_t, 2>{step, step}));
      char text[80] = {};
      WIN_CopyMessageText(text, sizeof text);
      EXPECT_EQ(std::string(text), "Sample point set to " + HSLA_FormatSampleTime(c.step * 250 - 3000));
    } else {
      EXPECT_EQ(HSLA_Settings().samplePoint, (std::array<std::uint8_t, 2>{3, 4}));
      EXPECT_EQ(Warned(), "!!no valid sample point found");
    }
  }
}

TEST_F(HslaScanTest, FocusRecordsGiveTheRowsOfATimeAndOnesOutsideTheScan) {
  IntegratorScanScript script;
  script.Pulse(0, 0, 37);
  script.Pulse(265, 0, 37);
  script.Pulse(40, 20, 37);
  Script(script);
  HSLA_TestFocus(0);
  std::vector<TraceRecordSlot> slots(4);
  auto record = [&](std::size_t n) { return &slots[n].record; };
  auto byte = [&](std::size_t n, int offset) { return reinterpret_cast<const std::uint8_t*>(record(n))[offset]; };
  struct Case {
    std::int32_t ps;
    int level0, level40, level265, unsure0;  // -1: the record outside the scan
  };
  const std::vector<Case> cases = {
      {-3000, 1, 0, 1, 0},  // step 0
      {2249, 1, 1, 1, 0},   // step 20 (times within a step round down)
      {6000, 1, 1, 1, 0},   // step 36
      {6250, 0, 0, 0, 0},   // step 37: the empty rows after the scan
      {-3250, -1, 0, 0, 0}, // before the scan
      {7000, -1, 0, 0, 0},  // after the rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ps);
    for (std::size_t n = 0; n < 4; ++n) std::memset(static_cast<void*>(&slots[n]), 0x5A, sizeof slots[n]);
    HSLA_FocusRecords(c.ps, record(0), record(1), record(2), record(3));
    for (std::size_t n = 0; n < 4; ++n) EXPECT_EQ(byte(n, 1), kHslaFormatSingle);
    EXPECT_EQ(byte(2, 64), 0);
    EXPECT_EQ(byte(3, 64), 0);
    if (c.level0 < 0) {
      EXPECT_EQ(byte(0, 64), 0);
      EXPECT_EQ(byte(1, 64), 0xFF);
      EXPECT_EQ(byte(1, 113), 0xFF);
      continue;
    }
    EXPECT_EQ(byte(0, 64) & 1, c.level0);
    EXPECT_EQ(byte(0, 69) & 1, c.level40);
    EXPECT_EQ((byte(0, 113) >> 1) & 1, c.level265);
    EXPECT_EQ(byte(1, 64) & 1, c.unsure0);
  }
}

TEST(HslaFocusData, TimesStepsAndSamplePoints) {
  struct Case {
    std::int32_t ps;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{-3000, "-3.000ns"}, {0, "0.000ns"}, {250, "0.250ns"}, {6000, "6.000ns"}})
    EXPECT_EQ(HSLA_FormatSampleTime(c.ps), c.text);
  HSLA_Settings().samplePoint = {0, 36};
  EXPECT_EQ(HSLA_FocusSamplePoint(127), -3000);
  EXPECT_EQ(HSLA_FocusSamplePoint(128), 6000);
  std::int32_t first = 0, last = 0;
  bool line = true, data = true, clock = true;
  HSLA_ScanTables().scanned = false;
  HSLA_FocusRange(&first, &last, &line, &data, &clock);
  EXPECT_EQ(first, -3125);
  EXPECT_EQ(last, 6125);
  EXPECT_FALSE(line || data || clock);
  HSLA_Settings().samplePoint = {kHslaSamplePointNone, kHslaSamplePointNone};
}

// The focus windows move the sample points through the SAMPLE commands:
// every step's time, as the move writes it, names that step; a relative
// move adds its steps to the group's point.
TEST_F(HslaScanTest, FocusMovesNameEveryStepInTheFormTheSampleCommandReads) {
  DEV_SetCurrent(DEV_Debugger());
  for (int step = 0; step < kHslaScanSteps; ++step) {
    SCOPED_TRACE(HSLA_SampleCommandTime(step * kHslaStepPs - 3000));
    WIN_ClearMessageLine();
    HSLA_FocusMove(0, step * kHslaStepPs - 3000, 2);
    HSLA_FocusMove(200, step * kHslaStepPs - 3000, 2);
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), "");
    EXPECT_EQ(HSLA_Settings().samplePoint, (std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(step),
                                                                        static_cast<std::uint8_t>(step)}));
  }
  HSLA_Settings().samplePoint = {12, 20};
  HSLA_FocusMove(5, -1, 1);
  HSLA_FocusMove(130, 3, 1);
  EXPECT_EQ(HSLA_Settings().samplePoint, (std::array<std::uint8_t, 2>{11, 23}));
}

}  // namespace
