// The port analyzer's set-up against the port-analyzer module of the
// loopback box emulator: the configuration message (101, operation 255) that
// sequences of PORT commands send, compared byte for byte with messages
// worked out by hand from the module's configuration table; the values the
// module answers with; the single operations; and the commands that fail,
// which send nothing and keep the set-up.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/dev.h"
#include "core/host/bytes.h"
#include "core/sys.h"
#include "core/zev.h"
#include "emu/emubox.h"
#include "emu/emumsg.h"
#include "tests/support/box_fixture.h"
#include "tests/support/sim_debugger.h"
#include "trace/items/listitem.h"
#include "trace/port/portrec.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/port/portsetup.h"

namespace {

using Config = std::array<std::uint8_t, PortEmulator::kConfigLength>;

// A field of the configuration message: offset, width in bytes, value.
struct Field {
  std::size_t offset;
  int width;
  std::uint64_t value;
};

void Put(Config& c, const Field& f) {
  for (int i = 0; i < f.width; ++i)
    c[f.offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(f.value >> (8 * i));
}

// The message after PORT.RESet and PORT.OFF, field by field from the table:
// TRANSIENT rate 50 MHz, size 65535, no control channel, the async patterns
// all don't-care with clock polarity "-", every sync bit don't-care, delay
// DEFAULT (65535 x 256 / 20 = 838848, percentage -1), no multiplexer bit
// taken, no SYNC attributes.
Config Baseline() {
  Config c{};
  for (const Field& f : std::initializer_list<Field>{
           {8, 1, 101}, {16, 1, 255}, {18, 1, 1}, {20, 4, 50000000}, {24, 4, 65535}, {30, 1, 0xFF},
           {32, 1, 0xFF}, {34, 1, 0xFF}, {37, 1, 1}, {48, 8, ~0ull}, {72, 8, 838848}, {100, 4, 0xFFFFFFFFu},
           {208, 8, ~0ull}})
    Put(c, f);
  for (std::size_t b = 0; b < 32; ++b) Put(c, {144 + 2 * b, 2, 0xFFFF});
  return c;
}

// Bytes 16 and up and the command code: the rest of the header belongs to
// the link.
std::string Differences(const Config& got, const Config& want) {
  std::string out;
  for (std::size_t i = 8; i < want.size(); ++i) {
    if (i > 8 && i < 16) continue;
    if (got[i] != want[i])
      out += " [" + std::to_string(i) + "] " + std::to_string(got[i]) + " want " + std::to_string(want[i]);
  }
  return out;
}

class PortBoxTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    // A box with the port-analyzer module (module code 7) after its debug
    // module.
    EMU_SetModuleList({1, 7});
    ASSERT_TRUE(PORT_Exists());
    // The reset of the trace methods finds it.
    PORT_Reset();
    ASSERT_EQ(Run("PORT.RESet"), "");
    ASSERT_EQ(Run("PORT.OFF"), "");
  }
  void TearDown() override {
    EMU_SetModuleList({});
    BoxEmulatorTest::TearDown();
  }
  static std::string Run(const std::string& line) { return simtest::Run(line); }
  Config Sent() {
    auto lock = box_.Lock();
    return box_.portAnalyzer.configuration;
  }
  int Configurations() {
    auto lock = box_.Lock();
    return box_.portAnalyzer.configurations;
  }
};

TEST_F(PortBoxTest, CommandSequencesSendTheConfigurationWorkedOutByHand) {
  struct Case {
    const char* what;
    std::vector<std::string> commands;
    std::vector<Field> fields;  // beside the baseline
  };
  const std::vector<Case> cases = {
      {"the reset, then OFF", {}, {}},
      {"SLAVE state records at a fixed rate", {"PORT.SLAVE"}, {{18, 1, 0}}},
      {"a rate in Hz is a fixed rate", {"PORT.Rate 25000000."}, {{18, 1, 0}, {20, 4, 25000000}}},
      {"a period gives its rate", {"PORT.Rate 100ns"}, {{18, 1, 0}, {20, 4, 10000000}}},
      {"a rate with its unit", {"PORT.Rate 25MHz"}, {{18, 1, 0}, {20, 4, 25000000}}},
      {"a rate with a fraction and a short unit", {"PORT.Rate 2.5M"}, {{18, 1, 0}, {20, 4, 2500000}}},
      {"a rate in kilohertz", {"PORT.Rate 500kHz"}, {{18, 1, 0}, {20, 4, 500000}}},
      {"a period in microseconds", {"PORT.Rate 4us"}, {{18, 1, 0}, {20, 4, 250000}}},
      {"the rate mode after a rate", {"PORT.Rate 5000000.", "PORT.Rate MUX"}, {{18, 1, 2}, {20, 4, 5000000}}},
      {"STACK, RUNNING", {"PORT.Mode STACK", "PORT.Enable Running"}, {{17, 1, 1}, {19, 1, 1}}},
      {"100MHZ and LATCH", {"PORT.Mode.100MHZ ON", "PORT.Mode.LATCH ON"}, {{28, 1, 1}, {29, 1, 1}}},
      {"the size, and the DEFAULT delay that follows it", {"PORT.SIZE 1000."}, {{24, 4, 1000}, {72, 8, 12800}}},
      // p.33 and p.65 share line 1, p.40 is line 8: sorted by line, the
      // order of the selection kept within a line.
      {"MUX with multiplexed channels",
       {"PORT.Rate MUX", "PORT.SELect p.40 p.33 p.65"},
       {{18, 1, 2}, {144, 2, 1}, {146, 2, 33}, {148, 2, 8}}},
      // The edge on p.34 takes multiplexer bit 0 (sample bit 32), p.33 bit 1;
      // the level on direct channel 3 is sample bit 3.
      {"TSYNC on an edge and a level",
       {"PORT.SELect p.33 p.34", "PORT.TSYNC.SELect p.34 RISING p.3 HIGH"},
       {{144, 2, 2}, {146, 2, 1}, {48, 8, ~((1ull << 32) | (1ull << 3))}, {56, 8, (1ull << 32) | (1ull << 3)},
        {92, 8, 1ull << 32}, {68, 1, 1}}},
      // Bit i of the value is the i-th channel: p.0 masked, p.1 low, p.2 high.
      {"TSYNC by value and mask",
       {"PORT.TSYNC.SELect p.0 p.1 p.2 0y010x"},
       {{48, 8, ~0b110ull}, {56, 8, 0b100ull}, {68, 1, 1}}},
      {"TSYNC with trigger select TSYNC OFF", {"PORT.TSYNC.SELect p.5 LOW", "PORT.TSelect TSYNC OFF"},
       {{48, 8, ~(1ull << 5)}}},
      {"a sync condition on a channel that 100MHZ does not record is dropped",
       {"PORT.TSYNC.SELect p.20 HIGH", "PORT.Mode.100MHZ ON"},
       {{28, 1, 1}}},
      {"TSYNC adds a multiplexed channel to the selection", {"PORT.TSYNC.SELect p.70 FALLING"},
       {{144, 2, 38}, {48, 8, ~(1ull << 32)}, {92, 8, 1ull << 32}, {68, 1, 1}}},
      {"a direct control channel", {"PORT.CSELect p.5"}, {{30, 1, 5}}},
      {"a multiplexed control channel joins the selection", {"PORT.CSELect p.40"}, {{30, 1, 32}, {144, 2, 8}}},
      {"ASYNC as control channel", {"PORT.CSELect ASYNC"}, {{30, 1, 64}}},
      {"a control channel left out of the selection is dropped",
       {"PORT.CSELect p.40", "PORT.SELect p.41"},
       {{144, 2, 9}}},
      {"the async trigger unit",
       {"PORT.ASYNC.Mode GLITCH", "PORT.ASYNC.Data 0y0101xxxx", "PORT.ASYNC.Clock 0y1xxxxxx0", "PORT.ASYNC.ClockPOL +",
        "PORT.ASYNC.DataPOL -", "PORT.ASYNC.Time 1us"},
       {{36, 1, 7}, {32, 1, 0x0F}, {33, 1, 0x50}, {34, 1, 0x7E}, {35, 1, 0x80}, {37, 1, 0}, {38, 1, 1},
        {40, 8, 12800}}},
      {"trigger sources", {"PORT.TSelect BusA ON", "PORT.TSelect BD ON", "PORT.TSelect ASYNC ON",
                           "PORT.TSelect Trigger ON", "PORT.TSelect Break ON"},
       {{64, 1, 1}, {67, 1, 1}, {69, 1, 1}, {104, 1, 1}, {105, 1, 1}}},
      {"trigger outputs", {"PORT.TOut BusB ON", "PORT.TOut Trigger ON"}, {{107, 1, 1}, {110, 1, 1}}},
      {"percentages", {"PORT.TPreDelay 30%", "PORT.TDelay 40%"}, {{70, 1, 30}, {72, 8, 0}, {100, 4, 40}}},
      {"a delay time, a pre-delay time", {"PORT.TDelay 10us", "PORT.TPreDelay 2us"}, {{72, 8, 128000}}},
      {"width and count", {"PORT.TWidth 1us", "PORT.TCount 25."}, {{80, 8, 12800}, {88, 4, 25}}},
      {"SIMPLE resets the other trigger settings",
       {"PORT.TSelect ASYNC ON", "PORT.TDelay 40%", "PORT.TWidth 1us", "PORT.TCount 3.", "PORT.TSYNC.SIMPLE p.2 LOW"},
       {{48, 8, ~(1ull << 2)}, {68, 1, 1}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("PORT.RESet"), "") << c.what;
    ASSERT_EQ(Run("PORT.OFF"), "") << c.what;
    for (const std::string& line : c.commands) ASSERT_EQ(Run(line), "") << c.what << ": " << line;
    Config want = Baseline();
    if ((PORT_Setup().state & 0x0F) == kPortStateSlave) Put(want, {18, 1, 0});
    for (const Field& f : c.fields) Put(want, f);
    EXPECT_EQ(Differences(Sent(), want), "") << c.what;
  }
}

// The module answers with the values in effect; the host takes the rate,
// the times and the count over, and the percentages where it gave them.
TEST_F(PortBoxTest, TheValuesInEffectAreTakenOver) {
  {
    auto lock = box_.Lock();
    std::uint8_t bytes[8];
    StoreU32LE(bytes, 10000000);
    for (int i = 0; i < 4; ++i) box_.portAnalyzer.inEffect[20 + static_cast<std::size_t>(i)] = bytes[i];
    StoreU64LE(bytes, 6400);
    for (int i = 0; i < 8; ++i) box_.portAnalyzer.inEffect[72 + static_cast<std::size_t>(i)] = bytes[i];
    box_.portAnalyzer.inEffect[70] = 25;
    box_.portAnalyzer.inEffect[88] = 9;
  }
  ASSERT_EQ(Run("PORT.TPreDelay 20%"), "");
  const PortSetup& s = PORT_Setup();
  EXPECT_EQ(s.rate, 10000000u);
  EXPECT_EQ(s.samplePeriod, 1280);
  EXPECT_EQ(s.preDelay.mode, 25);
  EXPECT_EQ(s.delay.mode, kPortDelayDefault);  // not a percentage: kept
  EXPECT_EQ(s.delay.time, 6400);
  EXPECT_EQ(s.triggerCount, 9);
}

// A configuration message that fails leaves the host's settings as they
// were.
TEST_F(PortBoxTest, AFailedConfigurationTakesNothingOver) {
  {
    auto lock = box_.Lock();
    box_.portAnalyzer.controlStatus = 6;
    box_.portAnalyzer.inEffect[88] = 9;
  }
  EXPECT_NE(PORT_UpdateConfig(), 0);
  EXPECT_EQ(PORT_Setup().triggerCount, 0);
  EXPECT_EQ(PORT_Setup().rate, 50000000u);
}

// The operations besides the set-up go out as 17 bytes with their code.
TEST_F(PortBoxTest, SingleOperationsSendTheirCode) {
  for (int operation : {0, 1, 2, 3, 4, 5}) {
    {
      auto lock = box_.Lock();
      box_.portAnalyzer.log.clear();
    }
    EXPECT_EQ(PORT_SendControl(operation), 0) << operation;
    auto lock = box_.Lock();
    ASSERT_EQ(box_.portAnalyzer.log.size(), 1u) << operation;
    const PortEmulator::Entry& e = box_.portAnalyzer.log.front();
    EXPECT_EQ(e.code, 101);
    EXPECT_EQ(e.operation, operation);
    EXPECT_EQ(e.bytes.size(), 17u) << operation;
  }
}

// Refused commands send nothing and keep the setting.
TEST_F(PortBoxTest, RefusedSettingsSendNothingAndKeepTheSetUp) {
  std::string many = "PORT.SELect";
  for (int c = 32; c < 65; ++c) many += " p." + std::to_string(c);
  std::string full = "PORT.SELect";
  for (int c = 32; c < 64; ++c) full += " p." + std::to_string(c);
  struct Case {
    std::vector<std::string> before;
    std::string command;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, "PORT.Rate 3000000.", "##cbf_serror"},
      {{}, "PORT.Rate 0ns", "##cbf_serror"},
      {{}, "PORT.Rate 3MHz", "##cbf_serror"},
      {{}, "PORT.SIZE 0.", "##cbf_valtoosmall"},
      {{}, "PORT.SIZE 65536.", "##cbf_valtoolarge"},
      {{}, "PORT.TWidth 5.1us", "##cbf_valtoolarge"},
      {{}, many, "##cbf_valtoolarge"},
      {{full}, "PORT.CSELect p.100", "#port_nofreemux"},
      {{full, "PORT.TSYNC.SELect p.32 HIGH"}, "PORT.TSYNC.SELect p.32 LOW p.100 HIGH", "#port_nofreemux"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("PORT.RESet"), "") << c.command;
    for (const std::string& line : c.before) ASSERT_EQ(Run(line), "") << line;
    const PortSetup before = PORT_Setup();
    const int sent = Configurations();
    EXPECT_EQ(Run(c.command), c.error) << c.command;
    EXPECT_EQ(Configurations(), sent) << c.command;
    const PortSetup& after = PORT_Setup();
    EXPECT_EQ(after.rate, before.rate) << c.command;
    EXPECT_EQ(after.size, before.size) << c.command;
    EXPECT_EQ(after.triggerWidth, before.triggerWidth) << c.command;
    EXPECT_EQ(after.selected, before.selected) << c.command;
    EXPECT_EQ(after.controlChannel, before.controlChannel) << c.command;
    ASSERT_EQ(after.sync.size(), before.sync.size()) << c.command;
    for (std::size_t i = 0; i < after.sync.size(); ++i) {
      EXPECT_EQ(after.sync[i].channel, before.sync[i].channel) << c.command;
      EXPECT_EQ(after.sync[i].condition, before.sync[i].condition) << c.command;
    }
  }
}

// A delay's percentage is the number before the "%" of its argument (any
// size); a negative time is too large, as is one beyond 2^31 x 1280 units.
// DEFAULT takes over the time the module uses (size x 256 / 20).
TEST_F(PortBoxTest, DelaysTakeAPercentageDefaultOrATime) {
  struct Case {
    const char* line;
    const char* key;
    PortDelay delay;
  };
  const PortDelay kept = {7, 0};
  const Case cases[] = {
      {"PORT.TDelay 30%", "", {30, 0}},
      {"PORT.TDelay 250%", "", {250, 0}},
      {"PORT.TDelay DEFAULT", "", {kPortDelayDefault, 65535 * 256 / 20}},
      {"PORT.TDelay 20us", "", {kPortDelayTime, 20 * 12800}},
      {"PORT.TDelay", "", kept},
      {"PORT.TDelay 2x%", "##cbf_serror", kept},
      {"PORT.TDelay -1us", "##cbf_valtoolarge", kept},
      {"PORT.TDelay 300s", "##cbf_valtoolarge", kept},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("PORT.TDelay 7%"), "");
    EXPECT_EQ(Run(c.line), c.key) << c.line;
    EXPECT_EQ(PORT_Setup().delay, c.delay) << c.line;
  }
  ASSERT_EQ(Run("PORT.TPreDelay 3us"), "");
  EXPECT_EQ(PORT_Setup().preDelay, (PortDelay{kPortDelayTime, 3 * 12800}));
  EXPECT_EQ(PORT_Setup().delay, kept);
}

// With 100MHZ or LATCH the direct channels 16 to 31 are not recorded; the
// timing display's queries follow the map and the control channel.
// In SLAVE state the main analyzer records the port inputs in its own
// records, in the 32-byte port-analyzer format.
TEST_F(PortBoxTest, TheAnalyzerRecordsThePortInputsOnlyInSlaveState) {
  struct Case {
    std::vector<std::string> commands;
    int setting;
  };
  const Case cases[] = {
      {{"PORT.SLAVE"}, 15},
      {{"PORT.SLAVE", "PORT.Mode.LATCH ON"}, 31},
      {{"PORT.SLAVE", "PORT.OFF"}, 0},
      {{"PORT.Arm"}, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("PORT.RESet"), "");
    for (const std::string& line : c.commands) ASSERT_EQ(Run(line), "") << line;
    EXPECT_EQ(ANA_PortSetting(), c.setting) << c.commands.back();
    EXPECT_EQ(ANA_QornPortFormat(), c.setting != 0) << c.commands.back();
  }
}

TEST_F(PortBoxTest, TheTimingQueriesFollowTheConfiguration) {
  ASSERT_EQ(Run("PORT.SELect p.40"), "");
  ASSERT_EQ(Run("PORT.CSELect p.40"), "");
  ASSERT_EQ(Run("PORT.TSYNC.SELect p.2 FALLING"), "");
  EXPECT_EQ(PORT_IsChannelUsed(20), 2);
  EXPECT_EQ(PORT_IsChannelUsed(40), 1);
  EXPECT_EQ(PORT_IsChannelUsed(41), 0);
  EXPECT_EQ(PORT_IsControlChannel(40), 1);
  EXPECT_EQ(PORT_IsControlChannel(41), 0);
  EXPECT_EQ(PORT_Config().map[20], PORT_DirectEntry(20));
  ASSERT_EQ(Run("PORT.Mode.LATCH ON"), "");
  EXPECT_EQ(PORT_Config().map[20], kPortUnmapped);
  EXPECT_EQ(PORT_Config().map[15], PORT_DirectEntry(15));
  EXPECT_EQ(PORT_Config().map[40], PORT_MuxEntry(0));
  ListItem channel2{};
  channel2.channel = 2;
  EXPECT_EQ(PORT_GetSyncCondition(&channel2), 2);
  ListItem channel3{};
  channel3.channel = 3;
  EXPECT_EQ(PORT_GetSyncCondition(&channel3), 5);
}

// A control channel claims the module-bus notification with its name; when
// another component takes the module bus, the channel is given up and the
// set-up sent again without it.
TEST_F(PortBoxTest, AControlChannelGivesWayWhenTheModuleBusIsTaken) {
  ASSERT_EQ(Run("PORT.CSELect p.5"), "");
  EXPECT_STREQ(DEV_TorvixLabel(), "p.5");
  EXPECT_EQ(Sent()[30], 5);
  // A second control channel keeps the claim: choosing it is no loss.
  ASSERT_EQ(Run("PORT.CSELect p.6"), "");
  EXPECT_EQ(PORT_Setup().controlChannel, 6);
  DEV_SetTorvixHook(+[](std::uintptr_t) {}, 16, "other");
  EXPECT_EQ(PORT_Setup().controlChannel, -1);
  EXPECT_EQ(Sent()[30], 0xFF);
  DEV_ClearTorvixHook();
}

// The STOre block of a set-up, run again after PORT.RESet, makes the same
// set-up and the same configuration message.
TEST_F(PortBoxTest, StoreAfterResetGivesTheSameSetUpAndConfiguration) {
  const std::string path = dir_ / "port.cmm";
  const auto store = [&] {
    EXPECT_EQ(Run("STOre " + path + " ND PORT"), "");
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] == ' ') line.erase(0, 1);
      if (line.rfind("PORT.", 0) == 0) lines.push_back(line);
    }
    return lines;
  };
  // The defaults after a reset.
  ASSERT_EQ(Run("PORT.RESet"), "");
  const std::vector<std::string> defaults = store();
  for (const char* line : {"PORT.RESET", "PORT.RATE 50000000.", "PORT.RATE TRANSIENT", "PORT.MODE FIFO",
                           "PORT.TSELECT TSYNC ON", "PORT.TSELECT ASYNC OFF", "PORT.TPREDELAY DEFAULT",
                           "PORT.TDELAY DEFAULT", "PORT.SIZE 65535.", "PORT.CSELECT ", "PORT.ASYNC.DATAPOL + ",
                           "PORT.ASYNC.CLOCKPOL - ", "PORT.ASYNC.DATA 0yxxxxxxxx"})
    EXPECT_NE(std::find(defaults.begin(), defaults.end(), line), defaults.end()) << line;
  EXPECT_EQ(defaults.front(), "PORT.RESET");

  const std::vector<std::string> commands = {
      "PORT.OFF", "PORT.AutoArm OFF", "PORT.SelfArm ON", "PORT.SIZE 4000.", "PORT.Rate 10000000.", "PORT.Rate MUX",
      "PORT.Mode STACK", "PORT.Mode.LATCH ON", "PORT.Enable Running", "PORT.SELect p.40 p.33 p.70",
      "PORT.CSELect p.33", "PORT.TSelect BusC ON", "PORT.TSelect ASYNC ON", "PORT.TPreDelay 30%",
      "PORT.TWidth 2us", "PORT.TCount 7.", "PORT.TDelay 20us", "PORT.TSYNC.SELect p.70 RISING p.1 LOW",
      "PORT.TOut BusA ON", "PORT.ASYNC.Mode SHORTER", "PORT.ASYNC.Time 3us", "PORT.ASYNC.Data 0y1x0x1x0x",
      "PORT.ASYNC.DataPOL -", "PORT.ASYNC.Clock 0y11110000", "PORT.ASYNC.ClockPOL +"};
  for (const std::string& line : commands) ASSERT_EQ(Run(line), "") << line;
  const Config before = Sent();
  const PortSetup setup = PORT_Setup();
  const std::vector<std::string> stored = store();
  EXPECT_NE(std::find(stored.begin(), stored.end(), "PORT.SELECT p.40 p.33 p.70"), stored.end());
  EXPECT_NE(std::find(stored.begin(), stored.end(), "PORT.TSYNC.SELECT p.70 RISING p.1 LOW"), stored.end());
  EXPECT_NE(std::find(stored.begin(), stored.end(), "PORT.TPREDELAY 30%"), stored.end());

  ASSERT_EQ(Run("PORT.RESet"), "");
  ASSERT_EQ(PORT_Setup().selected.size(), 0u);
  ASSERT_NE(Differences(Sent(), before), "");
  ASSERT_EQ(Run("DO " + path), "");
  for (int i = 0; i < 1000 && ZEV_IsRunning(); ++i) SYS_RunStep();
  ASSERT_FALSE(ZEV_IsRunning());
  // The state is the recording's, not the set-up's: the set-up came back
  // in SLAVE state, which sends a fixed rate.
  ASSERT_EQ(Run("PORT.OFF"), "");
  EXPECT_EQ(Differences(Sent(), before), "");
  const PortSetup& after = PORT_Setup();
  EXPECT_EQ(after.autoArm, setup.autoArm);
  EXPECT_EQ(after.selfArm, setup.selfArm);
  EXPECT_EQ(after.size, setup.size);
  EXPECT_EQ(after.rate, setup.rate);
  EXPECT_EQ(after.rateMode, setup.rateMode);
  EXPECT_EQ(after.stack, setup.stack);
  EXPECT_EQ(after.latch, setup.latch);
  EXPECT_EQ(after.enable, setup.enable);
  EXPECT_EQ(after.selected, setup.selected);
  EXPECT_EQ(after.controlChannel, setup.controlChannel);
  EXPECT_EQ(after.triggerSelect, setup.triggerSelect);
  EXPECT_EQ(after.triggerOut, setup.triggerOut);
  EXPECT_EQ(after.preDelay.mode, setup.preDelay.mode);
  EXPECT_EQ(after.delay.mode, setup.delay.mode);
  EXPECT_EQ(after.delay.time, setup.delay.time);
  EXPECT_EQ(after.triggerWidth, setup.triggerWidth);
  EXPECT_EQ(after.triggerCount, setup.triggerCount);
  ASSERT_EQ(after.sync.size(), setup.sync.size());
  for (std::size_t i = 0; i < after.sync.size(); ++i) {
    EXPECT_EQ(after.sync[i].channel, setup.sync[i].channel);
    EXPECT_EQ(after.sync[i].condition, setup.sync[i].condition);
  }
  EXPECT_EQ(after.asyncMode, setup.asyncMode);
  EXPECT_EQ(after.asyncTime, setup.asyncTime);
  EXPECT_EQ(after.asyncData.value, setup.asyncData.value);
  EXPECT_EQ(after.asyncData.mask, setup.asyncData.mask);
  EXPECT_EQ(after.asyncData.polarity, setup.asyncData.polarity);
  EXPECT_EQ(after.asyncClock.value, setup.asyncClock.value);
  EXPECT_EQ(after.asyncClock.mask, setup.asyncClock.mask);
  EXPECT_EQ(after.asyncClock.polarity, setup.asyncClock.polarity);
}

}  // namespace
