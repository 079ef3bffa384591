// The input pods: the level conversion of the three kinds of pod, the
// front-end programming sequences, and the POD commands against the Jaxtel
// and the probe module of the loopback box emulator (the configuration
// blocks and front-end writes that reach them, the refused values, STOre and
// its replay).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "emu/emubox.h"
#include "tests/support/box_fixture.h"
#include "tests/trace_integrator/integrator_fixture.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/traceobj.h"
#include "trace/items/itemops.h"
#include "trace/jaxtel/jaxtel.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"
#include "trace/pod/pod.h"
#include "trace/probe/probe.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// One write to a front end, with its direction (0 or 1) and its payload. The defaulted comparison
// lets a test compare a whole recorded sequence with the wanted one in a single EXPECT_EQ.
struct Transfer {
  int direction;
  Bytes bytes;
  bool operator==(const Transfer&) const = default;
};
// gtest finds this by argument lookup and prints both sequences when a comparison fails. int{b}
// keeps a byte from being written as a character, and std::dec is restored so that the direction
// of the next transfer is not printed in hex.
std::ostream& operator<<(std::ostream& out, const Transfer& t) {
  out << t.direction << ":";
  for (std::uint8_t b : t.bytes) out << " " << std::hex << int{b} << std::dec;
  return out;
}

// The sequence of an analog front end that measures the channels of mask.
std::vector<Transfer> AnalogSequence(std::uint8_t mask) {
  // The mask appears in the fifth transfer alone. The other nine are the same for every choice of
  // channels, so a difference in a test points either at the mask or at the order of the steps.
  std::vector<Transfer> s = {{0, {0, 0, 0}}, {0, {0x04}}, {1, {0x41}}, {1, {0x01}}, {0, {mask}},
                             {1, {0x51}},    {1, {0x01}}, {0, {0x02, 0x01}}, {1, {0x41}}, {1, {0x01}}};
  // An empty mask ends after the ten transfers above. With channels to measure one more transfer
  // follows, and callers that expect a conversion to be started append {1, {0x91}} after it.
  if (mask != 0) s.push_back({1, {0x81}});
  return s;
}

// Builds a SoftFloat from decimal text, the form in which the commands take their numbers. The
// text has to be a number the parser accepts, because no parse error is passed on from here.
SoftFloat Volts(const char* text) {
  SoftFloat v;
  MATH_ParseFloat(text, &v);
  return v;
}

// The two scales are 25.6 steps per volt for the probe and 40 for the others, rounded to the
// nearest step: 1.2 * 25.6 = 30.72 gives 31, 5.1 * 40 = 204, and 0.01 * 40 = 0.4 gives 0.
TEST(PodLevels, VoltsBecomeStepsAndProbeThresholds) {
  struct Case {
    const char* volts;
    bool probe;
    std::int64_t steps;
  };
  const Case cases[] = {
      {"1.2", true, 31}, {"1.1", true, 28}, {"5.0", true, 128}, {"5.0", false, 200},
      {"5.1", false, 204}, {"1.6", false, 64}, {"0.01", false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(POD_LevelSteps(Volts(c.volts), c.probe), c.steps) << c.volts;
  // The probe has two thresholds and the change lies between 30 and 31 steps: 31 takes the upper
  // one, 30 and 28 the lower. In volts these are 36 / 25.6 = 1.40625 and 26 / 25.6 = 1.015625, the
  // values STOre writes further down.
  EXPECT_EQ(POD_ProbeThreshold(31), 36u);
  EXPECT_EQ(POD_ProbeThreshold(30), 26u);
  EXPECT_EQ(POD_ProbeThreshold(28), 26u);
}

// Pods 0x10 to 0x15 carry the letters A to F, and 0x18 to 0x1D carry J to O, so neither the codes
// nor the letters run on without a break. The flag is the SOC form of the probe: it renames pod 3
// but leaves the Jaxtel's name alone.
TEST(PodNames, IntegratorLettersSkipTheGap) {
  EXPECT_EQ(POD_Name(0x10, false), "A");
  EXPECT_EQ(POD_Name(0x15, false), "F");
  EXPECT_EQ(POD_Name(0x18, false), "J");
  EXPECT_EQ(POD_Name(0x1D, false), "O");
  EXPECT_EQ(POD_Name(3, false), "48-63");
  EXPECT_EQ(POD_Name(3, true), "SOC");
  EXPECT_EQ(POD_Name(kPodJaxtel, true), "IP");
}

// Runs POD_ConfigureFrontEnd without an emulator, with a callback that records what would be sent.
// POD_Setup hands out a reference to state that outlives the test, so the pod is put back to its
// defaults before and after.
class PodFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override { POD_Setup(kPod) = PodSetup{}; }
  void TearDown() override { POD_Setup(kPod) = PodSetup{}; }
  // Clears the record first, so sent_ holds the transfers of the latest call and nothing older.
  // The override is a channel mask that replaces the one derived from the set-up; 0 means no
  // override.
  int Configure(std::uint8_t override = 0) {
    sent_.clear();
    return POD_ConfigureFrontEnd(
        kPod,
        [this](int d, std::span<const std::uint8_t> b) {
          sent_.push_back({d, Bytes(b.begin(), b.end())});
          // A value chosen to be recognisable: a test that gets 7 back knows that the answer of
          // the callback was passed through, while 0 or the pod type come from
          // POD_ConfigureFrontEnd itself.
          return 7;
        },
        override);
  }
  static constexpr int kPod = 0x12;
  std::vector<Transfer> sent_;
};

TEST_F(PodFrontEnd, PowerChannelsMakeTheirCurrentAndVoltageActive) {
  PodSetup& p = POD_Setup(kPod);
  p.type = kPodAnalog;
  struct Case {
    const char* what;
    int channel;
    const char* value;  // of the channel, null: none
    const char* shunt;  // of the I channel four below, null: none
    std::uint8_t mask;
    // Full scale in millionths of V, A or W. A shunt of 0.25 ohm gives 0.125 / 0.25 = 0.5 A, so
    // 500000; P1 at 3.3 V over 0.5 ohm gives 3.3 * 0.25 = 0.825 W, so 825000. Without a shunt the
    // power has no scale and stays 0.
    std::uint32_t scale;  // of the channel
  };
  const Case cases[] = {
      {"P1 alone", 9, nullptr, nullptr, 0x22, 0},
      {"P1 with a fixed voltage", 9, "3.3", "0.5", 0x20, 825000},
      {"I2 with its shunt", 6, "0.25", nullptr, 0x40, 500000},
      {"V3", 3, nullptr, nullptr, 0x08, 5000000},
  };
  for (const Case& c : cases) {
    // p is a reference to the pod's set-up, and configuring writes the derived scales back into
    // it. Starting from a fresh PodSetup keeps the settings of one case out of the next.
    p = PodSetup{};
    p.type = kPodAnalog;
    const auto k = static_cast<std::size_t>(c.channel);
    p.adcEnable[k] = 1;
    if (c.value) p.adcValue[k] = Volts(c.value);
    // The current channel of a power lies four below it (P1 is 9, I1 is 5). A case with a shunt
    // must therefore name a power channel, otherwise the index lands on a voltage or wraps below
    // zero.
    if (c.shunt) p.adcValue[k - 4] = Volts(c.shunt);
    // Without an override the result is 0, although the callback answers 7 to each transfer.
    EXPECT_EQ(Configure(), 0) << c.what;
    EXPECT_EQ(sent_, AnalogSequence(c.mask)) << c.what;
    EXPECT_EQ(POD_ActiveMask(p), c.mask) << c.what;
    EXPECT_EQ(p.adcScale[k], c.scale) << c.what;
  }
  // An override measures its channels and starts a conversion.
  p = PodSetup{};
  p.type = kPodAnalog;
  // No channel is enabled here, so bit 2 in the mask can come from the override alone. The result
  // is now the callback's 7, and the sequence ends with the extra 0x91 transfer.
  EXPECT_EQ(Configure(0x04), 7);
  std::vector<Transfer> want = AnalogSequence(0x04);
  want.push_back({1, {0x91}});
  EXPECT_EQ(sent_, want);
}

TEST_F(PodFrontEnd, UsbFrontEndsGetTheirSpeedAndPacketFilter) {
  PodSetup& p = POD_Setup(kPod);
  p.type = kPodUsb;
  EXPECT_EQ(Configure(), 7);
  // With the default set-up all 16 packet types pass, hence the two 0xFF filter bytes. The third
  // byte, 0x04, stays the same in the cases below.
  EXPECT_EQ(sent_, (std::vector<Transfer>{{0, {0xEA}}, {0, {0x5A}}, {1, {0xFF, 0xFF, 0x04}}}));
  p.usbSpeed = 1;
  p.usbFilter[5] = 0;   // SOF
  p.usbFilter[10] = 0;  // NAK
  Configure();
  // usbFilter[n] is bit n of a 16-bit value sent low byte first: clearing 5 turns the first 0xFF
  // into 0xDF, and clearing 10 (bit 2 of the second byte) turns that into 0xFB. The speed clears
  // bit 1 of both command bytes, 0xEA to 0xE8 and 0x5A to 0x58.
  EXPECT_EQ(sent_, (std::vector<Transfer>{{0, {0xE8}}, {0, {0x58}}, {1, {0xDF, 0xFB, 0x04}}}));
  // A pod of plain inputs sends nothing and answers its type.
  p.type = 0x17;
  EXPECT_EQ(Configure(), 0x17);
  EXPECT_TRUE(sent_.empty());
}

// Runs one command line and returns an empty string on success, or the key of the error message.
// The message line is cleared first, so a key left by an earlier command cannot be taken for this
// one's.
std::string Exec(const std::string& line) {
  WIN_ClearMessageLine();
  return CBF_Execute(line.c_str()) ? std::string() : std::string(WIN_MessageHelpKey());
}

// Reads a file written by STOre and keeps the POD lines, without the one blank they may be
// indented by. Trailing blanks stay, which is why the wanted lines below end in "OFF " or "ON ". A
// file that cannot be opened gives an empty list.
std::vector<std::string> PodLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == ' ') line.erase(0, 1);
    if (line.rfind("POD.", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The Jaxtel with its analog front end.
class PodJaxtelTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    // An ASSERT in the base SetUp returns from that function alone, so this check keeps the rest
    // from running against a box that did not come up.
    if (HasFatalFailure()) return;
    {
      // The emulator's state is shared with the box side, so it is changed under its lock. The
      // block ends before the inventory is read, because that goes to the same box.
      auto lock = box_.Lock();
      box_.portAnalyzer.present = false;
      box_.jaxtel.present = true;
      box_.jaxtel.analogPresent = true;
      box_.boxInfo = {1, 85, 255};
    }
    // The order matters: the inventory has to see the modules set above, the detection works from
    // the inventory, and the resets after it need a Jaxtel that has been detected.
    EMU_ReadModuleInventory();
    ANA_DetectModules();
    ASSERT_TRUE(ANA_Hardware().jaxtel);
    ANAPROBE_Reset(0);
    ASSERT_EQ(Exec("JX.RESet"), "");
    ASSERT_EQ(ANAPROBE_Setup().analogId, kJxAnalogId);
    ASSERT_EQ(Exec("POD.RESet"), "");
    // The resets above may already have programmed the front end. Dropping those transfers lets
    // FrontEnd() show what the test itself caused.
    Clear();
  }
  void TearDown() override {
    // Pod set-ups and the hardware flags are process-wide, so a Jaxtel left marked as present
    // would be offered to the tests that follow.
    POD_Reset(0);
    ANA_Hardware().jaxtel = false;
    BoxEmulatorTest::TearDown();
  }
  void Clear() {
    auto lock = box_.Lock();
    box_.jaxtel.frontEnd.clear();
    box_.jaxtel.commands.clear();
  }
  // Copies the recorded writes under the lock into Transfer values, with the address as direction,
  // so the result can be compared with AnalogSequence after the lock is gone.
  std::vector<Transfer> FrontEnd() {
    auto lock = box_.Lock();
    std::vector<Transfer> out;
    for (const auto& w : box_.jaxtel.frontEnd) out.push_back({static_cast<int>(w.address), w.bytes});
    return out;
  }
  // Reads a little-endian 32-bit word of the configuration block the box received; at is a byte
  // offset. The tests use 52 for the level, 56 for the dividers and 60 for the trigger modes.
  std::uint32_t ConfigWord(std::size_t at) {
    auto lock = box_.Lock();
    return LoadU32LE(box_.jaxtel.configuration.data() + at);
  }
};

// The Jaxtel counts 40 steps per volt, so 1.2 V is 48. 5.1 V would be 204 steps, above the limit,
// and 0.01 V rounds to 0, below it. A refused value must leave both the set-up and the block in
// the box at 48.
TEST_F(PodJaxtelTest, LevelsReachTheConfigurationBlockAndBadValuesChangeNothing) {
  ASSERT_EQ(Exec("POD.Level IP 1.2"), "");
  EXPECT_EQ(POD_Setup(kPodJaxtel).threshold, 48u);
  EXPECT_EQ(ConfigWord(52), 48u);
  EXPECT_EQ(Exec("POD.Level IP 5.1"), "##cbf_valtoolarge");
  EXPECT_EQ(Exec("POD.Level IP 0.01"), "##cbf_valtoosmall");
  EXPECT_NE(Exec("POD.Level IP high"), "");
  EXPECT_EQ(POD_Setup(kPodJaxtel).threshold, 48u);
  EXPECT_EQ(ConfigWord(52), 48u);
  // No probe module and no integrator: their pods are not offered.
  EXPECT_NE(Exec("POD.Level 00-15 1.2"), "");
  EXPECT_NE(Exec("POD.Level A 1.2"), "");
}

TEST_F(PodJaxtelTest, AdcChannelsProgramTheFrontEndInOrder) {
  ASSERT_EQ(Exec("POD.ADC IP P1 ON"), "");
  // A reference, so the checks after later commands see the current set-up and not a copy of this
  // moment.
  const PodSetup& p = POD_Setup(kPodJaxtel);
  EXPECT_EQ(p.adcActive[5], 1);  // I1
  EXPECT_EQ(p.adcActive[1], 1);  // V1
  EXPECT_EQ(POD_ActiveMask(p), 0x22);
  EXPECT_EQ(FrontEnd(), AnalogSequence(0x22));
  EXPECT_EQ(ConfigWord(56), 0u);
  // The analog channels that the probe records follow the active ones.
  EXPECT_EQ(ANAPROBE_Setup().analogEnabled, 0x22u);

  Clear();
  ASSERT_EQ(Exec("POD.ADC IP V0 ON 16/1 Track"), "");
  // V0 joins the channels that P1 already made active: 0x22 | 0x01 = 0x23. The whole sequence is
  // sent again, not just the difference.
  EXPECT_EQ(FrontEnd(), AnalogSequence(0x23));
  EXPECT_EQ(ConfigWord(56), 4u);  // divider 16/1 of V0
  EXPECT_EQ(ConfigWord(60), 1u);  // Track of V0
  char shown[256] = {};
  WIN_CopyMessageText(shown, sizeof shown);
  // rfind with position 0 tests for a prefix; the time that follows it is left open.
  EXPECT_EQ(std::string(shown).rfind("Jaxtel recording time: ", 0), 0u) << shown;

  // A voltage takes no shunt; the refused line changes nothing.
  Clear();
  EXPECT_NE(Exec("POD.ADC IP V2 ON 0.1"), "");
  EXPECT_EQ(p.adcEnable[2], 0);
  EXPECT_TRUE(FrontEnd().empty());
}

TEST_F(PodJaxtelTest, StoreWritesTheLevelAndChannelsAndReplays) {
  ASSERT_EQ(Exec("POD.Level IP 2.5"), "");
  ASSERT_EQ(Exec("POD.ADC IP I0 ON 0.1"), "");
  ASSERT_EQ(Exec("POD.ADC IP P0 ON"), "");
  const std::string path = dir_ / "pod.cmm";
  ASSERT_EQ(Exec("STOre " + path + " ND POD"), "");
  const std::vector<std::string> lines = PodLines(path);
  // The lines carry what was enabled, not what is active as a result: P0 makes V0 and I0 active,
  // yet V0 is written as OFF. Shunts are written with three decimals, so 0.1 comes back as 0.100.
  const std::vector<std::string> want = {
      "POD.LEVEL IP 2.5",   "POD.ADC IP V0 OFF ", "POD.ADC IP V1 OFF ",     "POD.ADC IP V2 OFF ",
      "POD.ADC IP V3 OFF ", "POD.ADC IP I0 ON 0.100", "POD.ADC IP I1 OFF ", "POD.ADC IP I2 OFF ",
      "POD.ADC IP P0 ON ",  "POD.ADC IP P1 OFF ", "POD.ADC IP P2 OFF ",
  };
  EXPECT_EQ(lines, want);
  // This has to be a copy. POD_Setup returns a reference, and the reset on the next line would
  // clear the values the replay is compared with.
  const PodSetup before = POD_Setup(kPodJaxtel);
  ASSERT_EQ(Exec("POD.RESet"), "");
  EXPECT_EQ(POD_Setup(kPodJaxtel).threshold, kPodDefaultLevel);
  EXPECT_EQ(POD_ActiveMask(POD_Setup(kPodJaxtel)), 0);
  for (const std::string& line : lines) ASSERT_EQ(Exec(line), "") << line;
  const PodSetup& after = POD_Setup(kPodJaxtel);
  EXPECT_EQ(after.threshold, before.threshold);
  EXPECT_EQ(after.adcEnable, before.adcEnable);
  EXPECT_EQ(after.adcScale, before.adcScale);
  // 2.5 V * 40 steps per volt = 100, so the replayed level also reached the box and not just the
  // set-up.
  EXPECT_EQ(ConfigWord(52), 100u);
}

TEST_F(PodJaxtelTest, AnalogLevelsSelectEachActiveChannelAndKeepTheLargestReading) {
  ASSERT_EQ(Exec("POD.ADC IP P1 ON"), "");
  {
    auto lock = box_.Lock();
    // Group 0 of the live sample: a reading of I1 (tag 5).
    box_.jaxtel.live = {0x23, 0x51, 0x00};
  }
  Clear();
  std::array<std::int32_t, 8> values{};
  ASSERT_EQ(ANAPROBE_ReadAnalogLevels(0, values), 1);
  // -1 marks channels that are not active. V1 is active, but the sample carries the tag of I1, so
  // V1 ends with 0, while I1 gets 0x123 = 291.
  EXPECT_EQ(values, (std::array<std::int32_t, 8>{-1, 0, -1, -1, -1, 0x123, -1, -1}));
  // V1 selected, I1 selected, then the selection of the set-up again.
  std::vector<Transfer> want = AnalogSequence(0x02);
  // Selecting a channel for a reading ends with the transfer that starts a conversion. The last
  // sequence, which brings back the mask 0x22 of the set-up, does not.
  want.push_back({1, {0x91}});
  std::vector<Transfer> i1 = AnalogSequence(0x20);
  i1.push_back({1, {0x91}});
  want.insert(want.end(), i1.begin(), i1.end());
  const std::vector<Transfer> back = AnalogSequence(0x22);
  want.insert(want.end(), back.begin(), back.end());
  EXPECT_EQ(FrontEnd(), want);
  // A recording probe is not asked.
  ASSERT_EQ(Exec("JX.Arm"), "");
  EXPECT_EQ(ANAPROBE_ReadAnalogLevels(0, values), 0);
  ASSERT_EQ(Exec("JX.OFF"), "");
}

// Resetting the analyzers has to reach the pod's own set-up (level, enable of I1, its shunt) and
// also the level that the probe settings keep for themselves.
TEST_F(PodJaxtelTest, TheResetOfAllAnalyzersResetsThePods) {
  ASSERT_EQ(Exec("POD.Level IP 3.0"), "");
  ASSERT_EQ(Exec("POD.ADC IP I1 ON 0.2"), "");
  EMU_ResetAnalyzers(0);
  const PodSetup& p = POD_Setup(kPodJaxtel);
  EXPECT_EQ(p.threshold, kPodDefaultLevel);
  EXPECT_EQ(p.adcEnable[5], 0);
  EXPECT_TRUE(MATH_FloatIsZero(p.adcValue[5]));
  EXPECT_EQ(ANAPROBE_Setup().podLevel, kPodDefaultLevel);
}

// The Jaxtel without the analog front end takes the level only.
class PodPlainJaxtelTest : public PodJaxtelTest {
 protected:
  // Calls the SetUp of BoxEmulatorTest directly, because the one of PodJaxtelTest turns on the
  // analog front end and asserts that it is found. The helpers and the TearDown are still
  // inherited.
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.portAnalyzer.present = false;
      box_.jaxtel.present = true;
      box_.boxInfo = {1, 85, 255};
    }
    EMU_ReadModuleInventory();
    ANA_DetectModules();
    ANAPROBE_Reset(0);
    ASSERT_EQ(Exec("JX.RESet"), "");
    ASSERT_EQ(Exec("POD.RESet"), "");
    Clear();
  }
};

TEST_F(PodPlainJaxtelTest, AdcDoesNothingAfterParsing) {
  // The command succeeds but changes nothing when there is no analog front end. Its arguments are
  // still parsed first, so a channel name such as X9 is refused below.
  EXPECT_EQ(Exec("POD.ADC IP P1 ON"), "");
  EXPECT_EQ(POD_Setup(kPodJaxtel).adcEnable[9], 0);
  EXPECT_TRUE(FrontEnd().empty());
  EXPECT_NE(Exec("POD.ADC IP X9 ON"), "");
  // No integrator: POD.USB finds no pod to take.
  EXPECT_NE(Exec("POD.USB A ENABLE SOF"), "");
}

// The probe module: its pod levels reach byte 1 of its configuration block.
class PodProbeTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    Module(false);
  }
  // Empties the module list and the roles as well, so that later tests do not find a probe that
  // belongs to this fixture.
  void TearDown() override {
    POD_Reset(0);
    EMU_SetModuleList({});
    EMU_AssignModuleRoles({}, 0);
    BoxEmulatorTest::TearDown();
  }
  // Installs the probe module, plain or in its SOC form, and can be called again within a test to
  // change from one to the other. The emulator is set up first, then the modules are announced,
  // then the probe and the pods are initialised. The log is cleared before that, so LevelBits()
  // sees blocks from this set-up onwards.
  void Module(bool soc) {
    {
      auto lock = box_.Lock();
      box_.probe.records = 262144;
      box_.probe.largeBit = soc;
      box_.probe.soc = soc;
      box_.probe.Resize();
      box_.probe.log.clear();
    }
    const std::vector<std::uint8_t> types = {1, 0x50};
    EMU_SetModuleList(types);
    EMU_AssignModuleRoles(types, 0xFF);
    PROBE_Init(0);
    POD_Reset(0);
  }
  // Returns the level byte of the last configuration block sent. 0xEE stands for a missing or too
  // short block, so that it is not mistaken for 0x00, which is a valid answer.
  std::uint8_t LevelBits() {
    auto lock = box_.Lock();
    const std::vector<std::uint8_t> block = box_.probe.LastPayload(20);
    return block.size() > 1 ? block[1] : 0xEE;
  }
};

TEST_F(PodProbeTest, ThresholdsFollowTheStepsAndReachTheProbe) {
  struct Case {
    const char* line;
    int pod;
    std::uint32_t threshold;
    // Bit n is set while pod n uses the lower threshold.
    std::uint8_t bits;
  };
  // The cases build on each other. 1.1 V is 28 steps and sets bit 0; 1.2 V is 31 steps and clears
  // it again; 0.5 V is 13 steps on pod 3 and sets bit 3. The last byte is 0x08 and not 0x09
  // because the second case returned pod 0 to the upper threshold.
  const Case cases[] = {
      {"POD.Level 00-15 1.1", 0, 26, 0x01},
      {"POD.Level 00-15 1.2", 0, 36, 0x00},
      {"POD.L 48-63 0.5", 3, 26, 0x08},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Exec(c.line), "") << c.line;
    EXPECT_EQ(POD_Setup(c.pod).threshold, c.threshold) << c.line;
    EXPECT_EQ(LevelBits(), c.bits) << c.line;
  }
  EXPECT_EQ(Exec("POD.Level 16-31 5.1"), "##cbf_valtoolarge");
  EXPECT_EQ(POD_Setup(1).threshold, kPodProbeHigh);
  // Probe pods take levels only.
  EXPECT_NE(Exec("POD.ADC 00-15 V0 ON"), "");
}

// In the SOC form pods 2 and 3 act as one: a level sets both, the name 48-63 is no longer
// accepted, and STOre writes one line for the pair. 1.0 V becomes 26 steps, which is stored as 26
// / 25.6 = 1.015625.
TEST_F(PodProbeTest, SocModulesShareTheUpperPodsAndStoreThem) {
  Module(true);
  ASSERT_TRUE(PROBE_Config().soc);
  ASSERT_EQ(Exec("POD.Level SOC 1.0"), "");
  EXPECT_EQ(POD_Setup(2).threshold, kPodProbeLow);
  EXPECT_EQ(POD_Setup(3).threshold, kPodProbeLow);
  EXPECT_NE(Exec("POD.Level 48-63 1.0"), "");
  const std::string path = dir_ / "pods.cmm";
  ASSERT_EQ(Exec("STOre " + path + " ND POD"), "");
  EXPECT_EQ(PodLines(path), (std::vector<std::string>{"POD.LEVEL 00-15 1.40625", "POD.LEVEL 16-31 1.40625",
                                                       "POD.LEVEL SOC 1.015625"}));
}

}  // namespace

namespace {

// The integrator with an analog front end on pod A and a USB front end on
// pod B: the front ends take their sequences through the module memory of
// their slot, the levels go out in the setup block.
class PodIntegratorTest : public IntegratorTest {
 protected:
  void SetUp() override {
    IntegratorTest::SetUp();
    if (HasFatalFailure()) return;
    Module(false);
    {
      auto lock = box_.Lock();
      // Bits 0 and 1 announce the front ends of pods A and B. Their types are read from module
      // memory at 0x150000 plus 0x100000 for each slot, so both have to be in place before the
      // state is polled.
      box_.integrator.analogPresent = 0x3;
      box_.integrator.moduleMemory[0x150000] = kPodAnalog;
      box_.integrator.moduleMemory[0x250000] = kPodUsb;
    }
    HSLA_PollState(nullptr, nullptr, nullptr, kHslaStatusState);
    ASSERT_EQ(Exec("POD.RESet"), "");
    // Must come last, since POD.RESet can itself send blocks and front-end writes that the tests
    // would otherwise count.
    ClearLog();
  }
  void TearDown() override {
    POD_Reset(0);
    IntegratorTest::TearDown();
  }
  // The front-end transfers of a slot, in order: direction 0 or 1 by the
  // address written.
  std::vector<Transfer> FrontEnd(std::uint32_t slot) {
    std::vector<Transfer> out;
    for (const Entry& e : Sent(57)) {
      // For slot 1 this is 0x150000 + 0x100000 + 0x10 = 0x250010; a write there has direction 0
      // and one to 0x250011 has direction 1. Other module-memory writes are left out.
      const std::uint32_t base = 0x150000u + slot * 0x100000u + 0x10u;
      // words[2] is the number of data bytes, and the payload is cut to it before the comparison,
      // so padding after the data does not count.
      if (e.words[0] == base || e.words[0] == base + 1)
        out.push_back({static_cast<int>(e.words[0] - base), Bytes(e.payload.begin(), e.payload.begin() + e.words[2])});
    }
    return out;
  }
};

// The integrator counts 40 steps per volt: 5.0 V is 200 and 0.8 V is 32. The threshold index is
// the pod code less 0x10, so J (0x18) is entry 8. The refused 5.1 V must leave the 200 of pod A.
TEST_F(PodIntegratorTest, LevelsGoOutInTheSetupBlock) {
  ASSERT_EQ(Exec("POD.Level A 5.0"), "");
  EXPECT_EQ(HSLA_Settings().threshold[0], 200);
  // One command may send several setup blocks; the last one holds the state that counts.
  const std::vector<Entry> setups = Sent(50);
  ASSERT_FALSE(setups.empty());
  EXPECT_EQ(setups.back().payload[4], 200);
  ASSERT_EQ(Exec("POD.Level J 0.8"), "");
  EXPECT_EQ(HSLA_Settings().threshold[8], 32);
  EXPECT_EQ(Exec("POD.Level A 5.1"), "##cbf_valtoolarge");
  EXPECT_EQ(HSLA_Settings().threshold[0], 200);
}

TEST_F(PodIntegratorTest, FrontEndsTakeTheirSequences) {
  ASSERT_EQ(Exec("POD.ADC A P1 ON"), "");
  EXPECT_EQ(FrontEnd(0), AnalogSequence(0x22));
  ClearLog();
  ASSERT_EQ(Exec("POD.USB B DISABLE SOF"), "");
  // SOF is bit 5 of the filter, so disabling it gives 0xDF. The filter survives the change of
  // speed below, which alters just the two command bytes.
  EXPECT_EQ(FrontEnd(1), (std::vector<Transfer>{{0, {0xEA}}, {0, {0x5A}}, {1, {0xDF, 0xFF, 0x04}}}));
  ClearLog();
  ASSERT_EQ(Exec("POD.USB B USB2"), "");
  EXPECT_EQ(FrontEnd(1), (std::vector<Transfer>{{0, {0xE8}}, {0, {0x58}}, {1, {0xDF, 0xFF, 0x04}}}));
  // Pods without that front end do nothing after parsing; J to O take no USB.
  ClearLog();
  EXPECT_EQ(Exec("POD.USB A ENABLE SOF"), "");
  EXPECT_EQ(Exec("POD.ADC C V0 ON"), "");
  EXPECT_TRUE(Sent(57).empty());
  EXPECT_EQ(POD_Setup(0x12).adcEnable[0], 0);
  EXPECT_NE(Exec("POD.USB J USB2"), "");
}

TEST_F(PodIntegratorTest, StoreWritesEveryPodAndTheAnalogChannels) {
  ASSERT_EQ(Exec("POD.Level C 2.0"), "");
  ASSERT_EQ(Exec("POD.ADC A I2 ON 0.05"), "");
  const std::string path = dir_ / "pods.cmm";
  ASSERT_EQ(Exec("STOre " + path + " ND POD"), "");
  const std::vector<std::string> lines = PodLines(path);
  std::vector<std::string> want;
  // Levels come for all twelve pods, but ADC lines for pod A alone, as it has the analog front
  // end. Pod B, with its USB settings at their defaults, adds no line.
  for (const char* pod : {"A", "B", "C", "D", "E", "F", "J", "K", "L", "M", "N", "O"})
    want.push_back(std::string("POD.LEVEL ") + pod + (std::string(pod) == "C" ? " 2" : " 1.6"));
  for (const char* ch : {"V0", "V1", "V2", "V3", "I0", "I1", "I2", "P0", "P1", "P2"})
    want.push_back(std::string("POD.ADC A ") + ch + (std::string(ch) == "I2" ? " ON 0.050" : " OFF "));
  EXPECT_EQ(lines, want);
}

}  // namespace

namespace {

// The lines a window with elements shows.
std::vector<std::string> ElementWindowLines() {
  // Takes the first window that has elements, so a test using this should have no other such
  // window open.
  WindowRecord* w = nullptr;
  for (int i = 0; i < WIN_Count() && !w; ++i)
    if (WindowRecord* c = WIN_At(i); c && c->geometry.elements) w = c;
  std::vector<std::string> lines;
  if (!w) return lines;
  // Draws first, because the text is read from the window's buffer and would otherwise be the
  // state before the last command.
  WIN_DrawAll(1);
  // The buffer can be larger or smaller than the contents and may be scrolled; taking the smaller
  // size keeps the loops inside both.
  const int width = std::min(w->bufferWidth - w->bufferLeft, w->contentWidth);
  const int height = std::min(w->bufferHeight - w->bufferTop, w->contentHeight);
  for (int y = 0; y < height; ++y) {
    std::string text;
    // The low byte of a cell is its character; the bits above it are masked off. Rows are
    // bufferWidth cells apart, even when fewer columns are read.
    for (int x = 0; x < width; ++x) text += static_cast<char>(w->Body()[static_cast<std::ptrdiff_t>(y) * w->bufferWidth + x] & 0xFF);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lines.push_back(text);
  }
  return lines;
}

// 1.25 V is exactly 50 steps of 1/40 V, so the window shows the typed value unchanged. Two lines
// mean the heading and one pod.
TEST_F(PodJaxtelTest, TheWindowShowsThePodsPresentWithTheirThresholds) {
  ASSERT_EQ(Exec("POD.Level IP 1.25"), "");
  ASSERT_EQ(Exec("POD.state"), "");
  const std::vector<std::string> lines = ElementWindowLines();
  // The Jaxtel's pod alone: no probe or integrator rows.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("POD IP"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("1.25"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find("POD A"), std::string::npos) << lines[1];
}

// The thresholds 1.40625 and 1.015625 appear as 1.4 and 1.0. Five lines are the heading and four
// pods, which is why row i is compared with line i + 1.
TEST_F(PodProbeTest, TheWindowShowsTheProbePodsInTenths) {
  ASSERT_EQ(Exec("POD.Level 16-31 1.0"), "");
  ASSERT_EQ(Exec("POD.state"), "");
  const std::vector<std::string> lines = ElementWindowLines();
  ASSERT_EQ(lines.size(), 5u);
  const char* want[][2] = {{"POD 00-15", "1.4"}, {"POD 16-31", "1.0"}, {"POD 32-47", "1.4"}, {"POD 48-63", "1.4"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(lines[static_cast<std::size_t>(i + 1)].find(want[i][0]), std::string::npos) << lines[static_cast<std::size_t>(i + 1)];
    EXPECT_NE(lines[static_cast<std::size_t>(i + 1)].find(want[i][1]), std::string::npos) << lines[static_cast<std::size_t>(i + 1)];
  }
}

}  // namespace

// ---- ADC readings and analog values --------------------------------------------------------------

namespace {

// A soft-float value in billionths, rounded.
std::int64_t Nano(const SoftFloat& v) {
  // Turns a soft float into an integer, so that a mismatch shows readable numbers and rounding in
  // the last bits does not matter.
  return MATH_FloatRoundToInt64(MATH_FloatMul(v, MATH_Int64ToFloat(1000000000)));
}

// An analog pod with the channel settings given (shunts and fixed
// voltages by channel), its scales derived.
PodSetup AnalogPod(std::initializer_list<std::pair<int, const char*>> values, std::initializer_list<int> enabled = {}) {
  PodSetup p;
  p.type = kPodAnalog;
  for (const auto& [channel, value] : values) p.adcValue[static_cast<std::size_t>(channel)] = Volts(value);
  for (int channel : enabled) p.adcEnable[static_cast<std::size_t>(channel)] = 1;
  // Derives the scales from the values and enables, so it has to run after both loops.
  POD_DeriveChannels(p);
  return p;
}

TEST(PodAdcConversion, ReadingsBecomeValuesFullScalesAndResolutions) {
  struct Case {
    const char* what;
    PodSetup pod;
    int channel;
    PodAdcRaw raw;
    bool measured;
    std::int64_t value, fullScale, resolution;  // billionths of V, A, W
  };
  // -1 means that the channel was not read, unlike 0, which is a reading.
  const PodAdcRaw none = {-1, -1, -1, -1, -1, -1, -1, -1};
  const PodAdcRaw half = {2048, 2048, -1, -1, 4095, 2048, -1, -1};
  const Case cases[] = {
      {"a voltage at half scale", AnalogPod({}), 0, half, true, 2500000000, 4998779297, 1220703},
      {"a current through 0.5 ohm at full scale", AnalogPod({{4, "0.5"}}), 4, half, true, 249938965, 249938965, 61035},
      {"a power with a fixed voltage reads its current", AnalogPod({{5, "0.5"}, {9, "2.0"}}), 9, half, true, 250000000,
       499877930, 122070},
      {"a power of its voltage and current", AnalogPod({{5, "0.5"}}), 9, half, true, 312500000, 1249389723, 75},
      {"a current without a shunt measures nothing", AnalogPod({}), 5, half, true, 0, 0, 0},
      {"no reading", AnalogPod({}), 1, none, false, 0, 4998779297, 1220703},
      {"a power whose voltage was not read", AnalogPod({{6, "0.5"}}), 10, half, false, 0, 1249389723, 75},
  };
  for (const Case& c : cases) {
    const PodAdcReading r = POD_ConvertAdc(c.pod, c.channel, c.raw);
    EXPECT_TRUE(r.available) << c.what;
    EXPECT_EQ(r.measured, c.measured) << c.what;
    // Without a measurement the value is not checked, but full scale and resolution must be right
    // all the same, since they depend on the settings and not on the readings.
    if (c.measured) {
      EXPECT_EQ(Nano(r.value), c.value) << c.what;
    }
    EXPECT_EQ(Nano(r.fullScale), c.fullScale) << c.what;
    EXPECT_EQ(Nano(r.resolution), c.resolution) << c.what;
  }
  PodSetup plain = AnalogPod({});
  plain.type = 0x17;
  EXPECT_FALSE(POD_ConvertAdc(plain, 0, half).available);
}

// A record with one sample word in its channel area.
TraceRecord SampleRecord(std::uint8_t format, std::uint8_t flag, int offset, std::uint16_t word, std::int64_t time = 0) {
  TraceRecord r;
  // The record is cleared first, so that the sample word and the three fields set here are all
  // that distinguishes it.
  TRACE_ClearRecord(r);
  r.objectFlags = format;
  r.control[4] = flag;
  r.timestamp = time;
  // The channel area starts at byte 64 of the record; offset 0 is where the Jaxtel and pod A
  // samples go, 16 where those of pod J go.
  StoreU16LE(reinterpret_cast<std::uint8_t*>(&r) + 64 + offset, word);
  return r;
}

// Packs a sample as the hardware delivers it: the channel tag in the top four bits and a 12-bit
// reading below, so Sample(5, 2048) is 0x5800. A reading above 4095 would spill into the tag.
std::uint16_t Sample(int tag, int reading) { return static_cast<std::uint16_t>(tag << 12 | reading); }

class PodAnalogValue : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each pod has a different set-up: the Jaxtel has a shunt on I1, pod A has one on I0 plus a
    // fixed 2 V for P0, and pod J has neither.
    POD_Setup(kPodJaxtel) = AnalogPod({{5, "0.5"}});
    POD_Setup(0x10) = AnalogPod({{4, "0.5"}, {8, "2.0"}});
    POD_Setup(0x18) = AnalogPod({});
  }
  void TearDown() override {
    for (int pod : {kPodJaxtel, 0x10, 0x18}) POD_Setup(pod) = PodSetup{};
  }
};

// The Jaxtel's codes are the channel numbers. Those of the integrator are 256 + 16 * (pod - 0x10)
// + channel: I0 of pod A is 260, P0 is 264, V0 of pod J is 384. The result is cut, not rounded, so
// 249938.965 becomes 249938, and -1 says that the record holds no value for the channel.
TEST_F(PodAnalogValue, SamplesOfTheirChannelBecomeMillionthsOfTheUnit) {
  struct Case {
    const char* what;
    int pod, code;
    TraceRecord record;
    std::int64_t value;
  };
  constexpr std::uint8_t kJaxtel = 11, kSingle = 5;
  const Case cases[] = {
      {"Jaxtel V0", kPodJaxtel, 0, SampleRecord(kJaxtel, 0, 0, Sample(0, 2048)), 2500000},
      {"Jaxtel V0 with the tag of V1", kPodJaxtel, 0, SampleRecord(kJaxtel, 0, 0, Sample(1, 2048)), -1},
      {"Jaxtel I1", kPodJaxtel, 5, SampleRecord(kJaxtel, 0, 0, Sample(5, 4095)), 249938},
      {"integrator I0 of pod A", 0x10, 260, SampleRecord(kSingle, 0x01, 0, Sample(4, 4095)), 249938},
      {"integrator I0 without the sample flag", 0x10, 260, SampleRecord(kSingle, 0x10, 0, Sample(4, 4095)), -1},
      {"integrator V0 of pod J", 0x18, 384, SampleRecord(kSingle, 0x10, 16, Sample(0, 2048)), 2500000},
      {"integrator V0 of pod J with the flag of A to F", 0x18, 384, SampleRecord(kSingle, 0x01, 16, Sample(0, 2048)), -1},
      {"a record of two samples carries its sample", 0x18, 384, SampleRecord(37, 0, 16, Sample(0, 2048)), 2500000},
      {"a power with a fixed voltage takes its current's sample", 0x10, 264, SampleRecord(kSingle, 1, 0, Sample(4, 2048)),
       250000},
      {"a power does not take its voltage's sample", 0x10, 264, SampleRecord(kSingle, 1, 0, Sample(0, 2048)), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(POD_AnalogValue(c.pod, c.code, c.record, nullptr), c.value) << c.what;
}

// Records of the Jaxtel's pod held by the test, read through an object.
std::vector<TraceRecord>& Held() {
  // The read function is a plain function pointer and cannot capture the test's data, so the
  // records live in a static that both sides reach through this function.
  static std::vector<TraceRecord> records;
  return records;
}
// Answers 0 when the record was copied and 0x400 for a number outside the held records, which
// stops a backward search at the first one.
int ReadHeld(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  if (n < 0 || static_cast<std::size_t>(n) >= Held().size()) return 0x400;
  *out = Held()[static_cast<std::size_t>(n)];
  return 0;
}
int Ready(TraceObject*, const void*) { return 1; }

// P1 has no fixed voltage here, so the sample of I1 supplies the current and the trace is searched
// backwards for the latest V1: 2.5 V * 0.125 A = 0.3125 W, or 312500. Samples of other channels in
// between are passed over, and with no V1 before it the answer is -1.
TEST_F(PodAnalogValue, APowerWithoutItsOwnVoltageMultipliesTheVoltageBeforeIt) {
  TraceSource object;
  ANA_InitObject(&object);
  object.kind = TraceKind::Jaxtel;
  object.readFn = &ReadHeld;
  object.stateFn = &Ready;
  object.hasTimestamps = 1;
  struct Case {
    const char* what;
    std::vector<TraceRecord> records;  // the last is asked
    std::int64_t value;
  };
  constexpr std::uint8_t kJaxtel = 11;
  const std::uint16_t volts = Sample(1, 2048), amps = Sample(5, 2048), other = Sample(2, 100);
  const Case cases[] = {
      {"the voltage just before", {SampleRecord(kJaxtel, 0, 0, volts, 100), SampleRecord(kJaxtel, 0, 0, amps, 200)}, 312500},
      {"the voltage further back",
       {SampleRecord(kJaxtel, 0, 0, volts, 100), SampleRecord(kJaxtel, 0, 0, other, 150),
        SampleRecord(kJaxtel, 0, 0, amps, 200)},
       312500},
      {"no voltage before", {SampleRecord(kJaxtel, 0, 0, other, 100), SampleRecord(kJaxtel, 0, 0, amps, 200)}, -1},
  };
  for (const Case& c : cases) {
    Held() = c.records;
    *object.firstCell = 0;
    *object.lastCell = static_cast<std::int32_t>(c.records.size()) - 1;
    // The object is reused with other records in each case, so it has to be told that they
    // changed; otherwise anything it remembers from the previous case could be used.
    ANA_RecordsChanged(&object);
    EXPECT_EQ(POD_AnalogValue(kPodJaxtel, 9, c.records.back(), &object), c.value) << c.what;
  }
  // Without the trace the product is unknown.
  EXPECT_EQ(POD_AnalogValue(kPodJaxtel, 9, Held().back(), nullptr), -1);
  // The static outlives the test, so it is emptied here.
  Held().clear();
}

// ---- The pod windows ----------------------------------------------------------------------------------

// The window with elements titled so, or null.
WindowRecord* Titled(const std::string& title) {
  // Several pod windows can be open at once, and the title must match in full: "POD" does not find
  // "POD IP analog".
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* w = WIN_At(i); w && w->geometry.elements && w->title == title) return w;
  return nullptr;
}
std::vector<std::string> LinesOf(WindowRecord& w) {
  WIN_DrawAll(1);
  std::vector<std::string> lines;
  const int width = std::min(w.bufferWidth - w.bufferLeft, w.contentWidth);
  const int height = std::min(w.bufferHeight - w.bufferTop, w.contentHeight);
  for (int y = 0; y < height; ++y) {
    std::string text;
    for (int x = 0; x < width; ++x) text += static_cast<char>(w.Body()[static_cast<std::ptrdiff_t>(y) * w.bufferWidth + x] & 0xFF);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lines.push_back(text);
  }
  return lines;
}
// The commands the window's elements issue when clicked (a typed text for
// the fields).
std::vector<std::string> Commands(WindowRecord& w, const char* typed = "") {
  std::vector<std::string> out;
  // The element table ends at an entry whose enable is null. A handler that answers 1 has filled
  // in a command; the commands are collected here and not run, so asking for them leaves the
  // settings unchanged.
  for (const ElementEntry* e = w.geometry.elements; e->enable; ++e) {
    if (!e->value) continue;
    ElementValueArgs args;
    args.call = ElementCall::Command;
    std::string command;
    args.command = &command;
    args.text = typed;
    if (e->value(*e, args) == 1) out.push_back(command);
  }
  return out;
}
bool Has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST_F(PodJaxtelTest, TheAnalogWindowShowsTheReadingsAndSetsTheChannels) {
  ASSERT_EQ(Exec("POD.ADC IP V1 ON"), "");
  ASSERT_EQ(Exec("POD.ADC IP I1 ON 0.5"), "");
  {
    auto lock = box_.Lock();
    // Every live sample: group 0 reads V1 at half scale (tag 1).
    box_.jaxtel.live = {0x00, 0x18, 0x00};
  }
  ASSERT_EQ(Exec("POD.state IP"), "");
  WindowRecord* analog = Titled("POD IP analog");
  ASSERT_NE(analog, nullptr);
  ASSERT_NE(Titled("POD"), nullptr);
  const std::vector<std::string> lines = LinesOf(*analog);
  // One heading and ten channels. The line of V1 is 2 and that of I1 is 6: the heading, then V0 to
  // V3, I0 to I2 and P0 to P2.
  ASSERT_GE(lines.size(), 11u);
  // V1: the reading, its full scale and resolution; I1: its shunt.
  EXPECT_NE(lines[2].find("V1"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("2.500000V"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("4.999V"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("0.001220V"), std::string::npos) << lines[2];
  EXPECT_NE(lines[6].find("0.500"), std::string::npos) << lines[6];
  // I1 read no sample of its own tag (a reading of 0); its full scale.
  EXPECT_NE(lines[6].find("0.000000A"), std::string::npos) << lines[6];
  EXPECT_NE(lines[6].find("0.249A"), std::string::npos) << lines[6];
  // The typed text becomes the argument of each field, so the same 0.25 appears as a shunt for I1
  // and as a fixed voltage for P2. The buttons ignore it and offer the opposite of the present
  // state.
  const std::vector<std::string> commands = Commands(*analog, "0.25");
  for (const char* want : {"POD.ADC IP V1 OFF", "POD.ADC IP V0 ON", "POD.ADC IP I1 0.25", "POD.ADC IP P2 0.25",
                           "POD.ADC IP V0 0.25"})
    EXPECT_TRUE(Has(commands, want)) << want;
  // The choices of the divider and trigger-mode lists go to the same command.
  EXPECT_TRUE(Has(Commands(*analog, "16/1"), "POD.ADC IP V2 16/1"));
  ASSERT_EQ(Exec("POD.ADC IP V2 16/1 Track"), "");
  EXPECT_EQ(POD_AdcDividers()[2], 4);
  EXPECT_EQ(POD_AdcModes()[2], 1);
  EXPECT_NE(LinesOf(*analog)[3].find("16/1"), std::string::npos) << LinesOf(*analog)[3];
}

TEST_F(PodIntegratorTest, TheUsbWindowTogglesThePacketsAndTheSpeed) {
  // With SOF off and the other packets on, the window has to offer both directions below: ENABLE
  // for SOF and DISABLE for ACK.
  ASSERT_EQ(Exec("POD.USB B DISABLE SOF"), "");
  ASSERT_EQ(Exec("POD.state B"), "");
  WindowRecord* usb = Titled("POD B USB");
  ASSERT_NE(usb, nullptr);
  EXPECT_EQ(Titled("POD A USB"), nullptr);
  const std::vector<std::string> lines = LinesOf(*usb);
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  for (const char* text : {"packets", "mode", "SOF", "MDATA", "USB1", "USB2"})
    EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
  const std::vector<std::string> commands = Commands(*usb);
  for (const char* want : {"POD.USB B ENABLE SOF", "POD.USB B DISABLE ACK", "POD.USB B USB2"})
    EXPECT_TRUE(Has(commands, want)) << want;
  // The check boxes show the filter, the radio buttons the speed.
  int recorded = 0, speed = 0;
  for (const ElementEntry* e = usb->geometry.elements; e->enable; ++e) {
    if (!e->value) continue;
    ElementValueArgs args;
    args.call = ElementCall::State;
    const int state = e->value(*e, args);
    // Bit 0 of the state means checked. Entries of kind 1 are the check boxes and those of kind 7
    // the radio buttons: 16 packet types less SOF leave 15, and one of the two speeds is chosen.
    if (e->kind == 1 && (state & 1)) ++recorded;
    if (e->kind == 7 && (state & 1)) ++speed;
  }
  EXPECT_EQ(recorded, 15);
  EXPECT_EQ(speed, 1);
  // The analog pod opens its analog window, J to O none of USB.
  ASSERT_EQ(Exec("POD.state A"), "");
  EXPECT_NE(Titled("POD A analog"), nullptr);
}

TEST_F(PodJaxtelTest, ThePodRowShowsTheInputsAndOpensTheAnalogSettings) {
  {
    auto lock = box_.Lock();
    // The inputs are little-endian, 0x1234, shown as 0001001000110100 with the highest input on
    // the left. The third byte supplies the clock, the single digit after the blank.
    box_.jaxtel.live = {0x34, 0x12, 0x01};
  }
  ASSERT_EQ(Exec("POD.state"), "");
  WindowRecord* pods = Titled("POD");
  ASSERT_NE(pods, nullptr);
  const std::vector<std::string> lines = LinesOf(*pods);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("0001001000110100 1"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("Analog Settings"), std::string::npos) << lines[1];
  const std::vector<std::string> commands = Commands(*pods, "1.5");
  EXPECT_TRUE(Has(commands, "POD IP"));
  EXPECT_TRUE(Has(commands, "POD.L IP 1.5"));
  ASSERT_EQ(Exec("POD IP"), "");
  EXPECT_NE(Titled("POD IP analog"), nullptr);
}

TEST_F(PodIntegratorTest, ThePodButtonsOpenTheWindowsOfTheirFrontEnds) {
  {
    auto lock = box_.Lock();
    // Pod A's inputs 0x1234 and its clock (channel 256); pod B's clock.
    box_.integrator.levels[0] = 0x03;
    box_.integrator.levels[2] = 0x34;
    box_.integrator.levels[3] = 0x12;
  }
  ASSERT_EQ(Exec("POD.state"), "");
  WindowRecord* pods = Titled("POD");
  ASSERT_NE(pods, nullptr);
  // A and B have front ends: their buttons are usable, C's is not.
  std::map<std::string, int> states;
  for (const ElementEntry* e = pods->geometry.elements; e->enable; ++e) {
    if (!e->value || !e->command) continue;
    ElementValueArgs args;
    args.call = ElementCall::State;
    // Bit 1 of the state marks an element that cannot be used. Keying by command lets the checks
    // name a button without knowing its place in the table.
    states[e->command] = e->value(*e, args);
  }
  EXPECT_EQ(states["POD.state A"] & 2, 0);
  EXPECT_EQ(states["POD.state B"] & 2, 0);
  EXPECT_EQ(states["POD.state C"] & 2, 2);
  // Each row shows the pod's 16 inputs and its clock.
  const std::vector<std::string> lines = LinesOf(*pods);
  // A heading and twelve pods, A to F and J to O. Pod B shows that the clock is independent of the
  // inputs: its inputs are 0 while its clock is 1.
  ASSERT_GE(lines.size(), 13u);
  EXPECT_NE(lines[1].find("0001001000110100 1"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("0000000000000000 1"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("0000000000000000 0"), std::string::npos) << lines[3];
}

}  // namespace
