// The pulse generators and the exception pulses of the alternate debug
// system against the loopback box emulator: the PULSE2 width bounds, the
// argument forms of PULSE.Pulse, the lock of Single in periodic mode, the
// pulses that Single sends, a user break, the STOre lines read back by DO,
// and the groups outside the alternate system.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "core/sys.h"
#include "core/zev.h"
#include "emu/emupulse.h"
#include "tests/support/element_layout.h"
#include "tests/views/boxlink_fixture.h"
#include "window/win.h"

namespace {

constexpr std::uint32_t kAlternate = 0x40;
constexpr std::int64_t kUs = 12800;

class PulseTest : public BoxLinkTest {
 protected:
  PulseTest() : BoxLinkTest(kAlternate) {}
  void SetUp() override {
    BoxLinkTest::SetUp();
    EMU_ResetPulse();
    EMU_ResetPulse2();
    EMU_ResetException();
  }
  std::vector<LoopbackTap::Pulse> Pulses() { return Tap().pulses; }
  // Runs the script to its end; the key of its error ("" when none).
  static std::string Replay(const std::string& path) {
    if (!Run("DO " + path)) return Key();
    for (int i = 0; i < 100 && ZEV_IsRunning(); ++i) SYS_RunStep();
    return Key();
  }
  std::string Store(const std::string& items) {
    const std::string path = dir_ / "store.cmm";
    EXPECT_TRUE(Run("STOre " + path + " " + items + " ND")) << Key();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(PulseTest, Pulse2WidthIsWholeMicrosecondsFromOneToAMillion) {
  struct Case {
    const char* width;
    const char* key;
    std::int64_t stored;
  };
  const Case cases[] = {
      {"0.5us", "##cbf_valtoosmall", 10000 * kUs}, {"1s", "", 1000000 * kUs},
      {"1.000001s", "##cbf_valtoolarge", 10000 * kUs}, {"2.5us", "", 2 * kUs},
      {"1us", "", kUs},
  };
  for (const Case& c : cases) {
    EMU_ResetPulse2();
    EXPECT_EQ(Run(std::string("PULSE2.Width ") + c.width), c.key[0] == '\0') << c.width;
    EXPECT_EQ(Key(), c.key) << c.width;
    EXPECT_EQ(EMU_Pulse2().width, c.stored) << c.width;
  }
}

TEST_F(PulseTest, PulseTakesWidthPeriodAndPolarityInItsForms) {
  struct Case {
    const char* arguments;
    std::int64_t width;
    std::uint8_t periodic;
    std::int64_t period;
    std::uint8_t negative;
  };
  const Case cases[] = {
      {"-", kUs, 0, 1000 * kUs, 1},
      {"+", kUs, 0, 1000 * kUs, 0},
      {"5us OFF +", 5 * kUs, 0, 1000 * kUs, 0},
      {"5us 2ms -", 5 * kUs, 1, 2000 * kUs, 1},
      {"7us +", 7 * kUs, 0, 1000 * kUs, 0},
      {"3us ON", 3 * kUs, 1, 1000 * kUs, 1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Run("PULSE.RESet")) << Key();
    ASSERT_TRUE(Run(std::string("PULSE.Pulse ") + c.arguments)) << c.arguments << ": " << Key();
    const PulseSettings& p = EMU_Pulse();
    EXPECT_EQ(p.width, c.width) << c.arguments;
    EXPECT_EQ(p.periodic, c.periodic) << c.arguments;
    EXPECT_EQ(p.period, c.period) << c.arguments;
    EXPECT_EQ(p.negative, c.negative) << c.arguments;
  }
  // A wrong line changes nothing.
  ASSERT_TRUE(Run("PULSE.RESet")) << Key();
  EXPECT_FALSE(Run("PULSE.Pulse 9us 2ms + x"));
  EXPECT_EQ(EMU_Pulse().width, kUs);
  EXPECT_EQ(EMU_Pulse().periodic, 0);
}

TEST_F(PulseTest, APeriodLocksSingleUntilPeriodOff) {
  ASSERT_TRUE(Run("PULSE.PERiod 2ms")) << Key();
  EXPECT_EQ(EMU_Pulse().periodic, 1);
  EXPECT_FALSE(Run("PULSE.Single"));
  EXPECT_EQ(Key(), "##cbf_lockcomm");
  ASSERT_TRUE(Run("PULSE.PERiod OFF")) << Key();
  ASSERT_TRUE(Run("PULSE.Single")) << Key();
  EXPECT_EQ(Pulses().size(), 1u);
}

TEST_F(PulseTest, SingleSendsTheRepeatedPulsesOfEachGenerator) {
  ASSERT_TRUE(Run("PULSE.Single 3")) << Key();
  ASSERT_TRUE(Run("PULSE2.Width 250us")) << Key();
  ASSERT_TRUE(Run("PULSE2.Single 2")) << Key();
  const auto pulses = Pulses();
  ASSERT_EQ(pulses.size(), 5u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pulses[static_cast<std::size_t>(i)].sub, 1);
    EXPECT_EQ(pulses[static_cast<std::size_t>(i)].widthUs, 0u);
  }
  for (int i = 3; i < 5; ++i) {
    EXPECT_EQ(pulses[static_cast<std::size_t>(i)].sub, 2);
    EXPECT_EQ(pulses[static_cast<std::size_t>(i)].widthUs, 250u);
  }
}

TEST_F(PulseTest, EndlessSingleStopsAtTheUserBreak) {
  Feed({0x5000});
  ASSERT_TRUE(Run("PULSE.Single 0")) << Key();
  EXPECT_EQ(Pulses().size(), 1u);
}

TEST_F(PulseTest, StoreLinesSetTheGeneratorsAgain) {
  const std::string fresh = Store("PULSE PULSE2");
  EXPECT_NE(fresh.find("PULSE.PULSE    1.000us -"), std::string::npos) << fresh;
  EXPECT_NE(fresh.find("PULSE2.PULSE  10.000ms -"), std::string::npos) << fresh;
  ASSERT_TRUE(Run("PULSE.Pulse 5us 2ms +")) << Key();
  ASSERT_TRUE(Run("PULSE2.Pulse 20us +")) << Key();
  const std::string path = dir_ / "store.cmm";
  const std::string changed = Store("PULSE PULSE2");
  SCOPED_TRACE(changed);
  ASSERT_TRUE(Run("PULSE.RESet")) << Key();
  ASSERT_TRUE(Run("PULSE2.RESet")) << Key();
  ASSERT_EQ(Replay(path), "");
  EXPECT_EQ(EMU_Pulse().width, 5 * kUs);
  EXPECT_EQ(EMU_Pulse().period, 2000 * kUs);
  EXPECT_EQ(EMU_Pulse().periodic, 1);
  EXPECT_EQ(EMU_Pulse().negative, 0);
  EXPECT_EQ(EMU_Pulse2().width, 20 * kUs);
  EXPECT_EQ(EMU_Pulse2().negative, 0);
}

TEST_F(PulseTest, ExceptionPulsesNeedALineAndStoreTheirSettings) {
  EXPECT_FALSE(Run("eXception.Single"));
  EXPECT_EQ(Key(), "#emu_excpnopuls");
  ASSERT_TRUE(Run("eXception.Width 3us")) << Key();
  ASSERT_TRUE(Run("eXception.OFF")) << Key();
  const std::string text = Store("eXception");
  for (const char* line : {"EXCEPTION.RESET", "EXCEPTION.OFF", "EXCEPTION.WIDTH", "EXCEPTION.PERIOD OFF"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  ASSERT_EQ(Replay(dir_ / "store.cmm"), "");
  EXPECT_EQ(EMU_ExceptionPulse().width, 3 * kUs);
  EXPECT_EQ(EMU_ExceptionPulse().on, 0);
}

TEST_F(PulseTest, OutsideTheAlternateSystemTheGeneratorsAreNotOffered) {
  EMU_SelectMessageEntry(0x20);
  EMU_ResetPulse();
  EMU_ResetPulse2();
  EMU_ResetException();
  // PULSE then names the probe module's generator, whose group stays
  // locked without a probe.
  for (const auto& [command, key] : {std::pair{"PULSE.Single", "##cbf_lockcomm"}, std::pair{"PULSE2.Single", "##cbf_invcomm"}}) {
    EXPECT_FALSE(Run(command)) << command;
    EXPECT_EQ(Key(), key) << command;
  }
  EXPECT_FALSE(Run("eXception.Single"));
  EXPECT_EQ(Key(), "##cbf_lockcomm");
  EXPECT_EQ(Store("PULSE PULSE2 eXception").find("PULSE"), std::string::npos);
  EXPECT_TRUE(Pulses().empty());
}

TEST_F(PulseTest, TheStateWindowShowsTheSettingsAndFollowsThem) {
  ASSERT_TRUE(Run("PULSE.Pulse 5us 2ms +")) << Key();
  ASSERT_TRUE(Run("PULSE.state")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  ExpectControlsApart(w->geometry.elements, 1, 32, "the PULSE window");
  std::string text = ElementText(*w);
  for (const char* shown : {"Single", "5.000us", "2.000ms", "Pulse", "PERiod", "OFF", "ON"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  // A change redraws the window with the new width.
  ASSERT_TRUE(Run("PULSE.Width 7us")) << Key();
  text = ElementText(*w);
  EXPECT_NE(text.find("7.000us"), std::string::npos) << text;
}

}  // namespace
