// The trigger-bus group against the loopback box emulator: the settings
// messages (code 17 on link channel 0) of each command, the pulse of
// TrBus.Trigger, the rows locked on a box without the connector, the
// signals by back-end and analyzer, and the reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/emutrbus.h"
#include "tests/views/boxlink_fixture.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::uint32_t kQueueMode = 0x20;

class TrBusTest : public BoxLinkTest {
 protected:
  TrBusTest() : BoxLinkTest(kQueueMode) {}
  void SetUp() override {
    BoxLinkTest::SetUp();
    EMU_TrBus() = TrBusState{};
    EMU_TrBusActivity() = TrBusActivity{};
  }
  // The sub-codes of the trigger-bus messages the box received.
  std::vector<int> SubCodes() {
    auto lock = box_.Lock();
    std::vector<int> subs;
    for (const auto& r : box_.channel0Records)
      if (r.data.size() > 9 && r.data[8] == 17) subs.push_back(r.data[9]);
    box_.channel0Records.clear();
    return subs;
  }
};

TEST_F(TrBusTest, WithoutTheConnectorOnlySetOutAndResetRun) {
  for (const char* command : {"TrBus.Mode Rising", "TrBus.Arm", "TrBus.Trigger", "TrBus.Connect In", "TrBus.POL +"}) {
    EXPECT_FALSE(Run(command)) << command;
    EXPECT_EQ(Key(), "##cbf_lockcomm") << command;
  }
  EXPECT_TRUE(SubCodes().empty());
  ASSERT_TRUE(Run("TrBus.RESet")) << Key();
  EXPECT_EQ(SubCodes(), std::vector<int>{0x24});
}

TEST_F(TrBusTest, EachCommandSendsTheSettings) {
  EMU_TrBusActivity().present = true;
  struct Case {
    const char* command;
    int sub;
  };
  // Sub-code: direction * 16 | (mode ^ 1) * 4 | 0x20 while not armed.
  const Case cases[] = {
      {"TrBus.Mode Rising", 0x28}, {"TrBus.Arm", 0x08},        {"TrBus.Connect In", 0x18},
      {"TrBus.POL -", 0x1C},       {"TrBus.Mode E", 0x1C},     {"TrBus.POL +", 0x18},
      {"TrBus.Mode L", 0x14},      {"TrBus.OFF", 0x34},        {"TB.C O", 0x24},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Run(c.command)) << c.command << ": " << Key();
    EXPECT_EQ(SubCodes(), std::vector<int>{c.sub}) << c.command;
  }
}

TEST_F(TrBusTest, TriggerPulsesAndLeavesTheBusAsSet) {
  EMU_TrBusActivity().present = true;
  ASSERT_TRUE(Run("TrBus.Arm")) << Key();
  SubCodes();
  ASSERT_TRUE(Run("TrBus.Trigger")) << Key();
  EXPECT_EQ(SubCodes(), (std::vector<int>{0x06, 0x04}));
}

TEST_F(TrBusTest, SignalsFollowTheBackEndAndTheAnalyzer) {
  ASSERT_TRUE(Run("TrBus.Set Break ON")) << Key();
  ASSERT_TRUE(Run("TrBus.Out Go ON")) << Key();
  EXPECT_EQ(EMU_TrBusSetMode(), 1);
  EXPECT_EQ(EMU_TrBusOutMode(), 8);
  // BUSA is Break under another name.
  ASSERT_TRUE(Run("TrBus.Out BUSA ON")) << Key();
  EXPECT_EQ(EMU_TrBusOutMode(), 9);
  // No analyzer: its signals are locked.
  EXPECT_FALSE(Run("TrBus.Set ATrigger ON"));
  EXPECT_FALSE(Run("TrBus.Out ABreak ON"));
  ASSERT_TRUE(Run("TrBus.RESet")) << Key();
  EXPECT_EQ(EMU_TrBusSetMode(), 0);
  EXPECT_EQ(EMU_TrBusOutMode(), 0);
  // A back-end without JTAG lines has no Break signal.
  EMU_SelectMessageEntry(0);
  EXPECT_FALSE(Run("TrBus.Set Break ON"));
  EXPECT_EQ(EMU_TrBusSetMode(), 0);
}

TEST_F(TrBusTest, TheStateWindowShowsTheConnectorRowsOnlyWhereThereIsOne) {
  struct Case {
    bool connector;
    bool shown;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    EMU_TrBusActivity().present = c.connector;
    EMU_TrBusActivity().history = "_-__-_--__";
    ASSERT_TRUE(Run("TrBus.state")) << Key();
    WindowRecord* w = Top();
    ASSERT_NE(w, nullptr);
    const std::string text = ElementText(*w);
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("level"), std::string::npos);
    EXPECT_NE(text.find("low"), std::string::npos);
    EXPECT_NE(text.find("_-__-_--__"), std::string::npos);
    for (const char* row : {"Rising", "Falling", "Trigger", "Arm"})
      EXPECT_EQ(text.find(row) != std::string::npos, c.shown) << row;
    WIN_Close(*w);
  }
}

}  // namespace
