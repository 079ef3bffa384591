// The trigger-bus group against the loopback box emulator: the settings
// messages (code 17 on link channel 0) of each command, the pulse of
// TrBus.Trigger, the rows locked on a box without the connector, the
// signals by back-end and analyzer, the reset, and the activity poll
// (code 18) with the history and level that the state window draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/sys.h"
#include "core/zev.h"
#include "core/zevint.h"
#include "emu/emusystem.h"
#include "emu/emutrbus.h"
#include "tests/support/kvn_test.h"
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
  // The trigger-bus line of the box: activity since its last poll, level.
  void SetLine(bool active, bool level) {
    auto lock = box_.Lock();
    box_.trBus.active = active;
    box_.trBus.level = level;
  }
  int Polls() {
    auto lock = box_.Lock();
    return box_.trBus.polls;
  }
  static std::string Mark() { return std::string(1, kTrBusActivityMark); }
  // Main-loop steps while a script runs (bounded).
  static void RunScripts() {
    for (int i = 0; i < 200 && ZEV_IsRunning(); ++i) SYS_RunStep();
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

TEST_F(TrBusTest, ThePollTakesTheBoxBitsAndRefusesAShortReply) {
  EMU_TrBusActivity().present = true;
  EMU_System().currentCore = 1;
  struct Case {
    const char* name;
    bool active, level;
    std::size_t replyBytes;
    bool taken;
    bool activeAfter, levelAfter, latchedAfter;
  };
  const Case cases[] = {
      // The first poll after the reset only clears the activity bit.
      {"first poll", true, true, 144, true, false, true, false},
      {"activity", true, false, 144, true, true, false, true},
      {"quiet", false, true, 144, true, false, true, true},
      // A reply that ends at the header's status words leaves the state.
      {"reply cut before its byte", true, false, 16, false, false, true, true},
      {"reply of the byte alone", true, false, 17, true, true, false, true},
  };
  for (const Case& c : cases) {
    SetLine(c.active, c.level);
    {
      auto lock = box_.Lock();
      box_.trBus.replyBytes = c.replyBytes;
    }
    EXPECT_EQ(EMU_PollTrBusActivity(), c.taken) << c.name;
    const TrBusActivity& a = EMU_TrBusActivity();
    EXPECT_EQ(a.active, c.activeAfter) << c.name;
    EXPECT_EQ(a.level, c.levelAfter) << c.name;
    EXPECT_EQ(a.latched, c.latchedAfter) << c.name;
  }
  {
    auto lock = box_.Lock();
    EXPECT_EQ(box_.trBus.polls, 5);
    EXPECT_EQ(box_.trBus.core, 1);
  }
  // The activity raised the trigger flag of the target events.
  EXPECT_TRUE(EMU_SystemConfig().triggerFlag);
  EMU_SystemConfig().triggerFlag = false;
  // Without the connector the box is not asked.
  EMU_TrBusActivity().present = false;
  EXPECT_FALSE(EMU_PollTrBusActivity());
  EXPECT_EQ(Polls(), 5);
}

TEST_F(TrBusTest, TheHistoryStepsEveryHalfSecond) {
  EMU_TrBusActivity().present = true;
  ASSERT_TRUE(EMU_PollTrBusActivity());  // the first poll sets the time of the first step
  SetLine(true, false);
  ASSERT_TRUE(EMU_PollTrBusActivity());
  FakeClock::AdvanceMs(499);
  ASSERT_TRUE(EMU_PollTrBusActivity());
  EXPECT_EQ(EMU_TrBusActivity().history, std::string(10, ' '));
  FakeClock::AdvanceMs(1);
  ASSERT_TRUE(EMU_PollTrBusActivity());
  EXPECT_EQ(EMU_TrBusActivity().history, std::string(9, ' ') + Mark());
  EXPECT_FALSE(EMU_TrBusActivity().latched);
  // Quiet for a step, then active again.
  FakeClock::AdvanceMs(500);
  ASSERT_TRUE(EMU_PollTrBusActivity());
  SetLine(true, false);
  FakeClock::AdvanceMs(500);
  ASSERT_TRUE(EMU_PollTrBusActivity());
  EXPECT_EQ(EMU_TrBusActivity().history, std::string(7, ' ') + Mark() + ' ' + Mark());
}

TEST_F(TrBusTest, TheStateWindowPollsAndDrawsTheLevelAndTheHistory) {
  EMU_TrBusActivity().present = true;
  SetLine(true, false);
  ASSERT_TRUE(Run("TrBus.state")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  // The first drawing polls: the activity latched before is not taken.
  std::string text = ElementText(*w);
  const int first = Polls();
  ASSERT_GE(first, 1);
  EXPECT_NE(text.find("level   low"), std::string::npos) << text;
  SetLine(true, true);
  text = ElementText(*w);
  EXPECT_GT(Polls(), first);
  EXPECT_NE(text.find("level   high"), std::string::npos) << text;
  // Half a second later the history shows the activity at its end.
  FakeClock::AdvanceMs(500);
  ElementText(*w);
  std::string monitor;
  for (int y = 0; y < w->bufferHeight - w->bufferTop && monitor.empty(); ++y) {
    std::string row;
    for (int x = 0; x < w->bufferWidth - w->bufferLeft; ++x)
      row += static_cast<char>(w->Body()[static_cast<std::ptrdiff_t>(y) * w->bufferWidth + x] & 0xFF);
    if (const std::size_t at = row.find("monitor"); at != std::string::npos) monitor = row.substr(at);
  }
  EXPECT_NE(monitor.find(std::string(9, ' ') + Mark()), std::string::npos) << monitor;
  WIN_Close(*w);
}

TEST_F(TrBusTest, AScriptWaitingForTheTriggerRunsWhenTheBusWasActive) {
  EMU_TrBusActivity().present = true;
  const std::string script = dir_ / "trig.cmm";
  std::ofstream(script) << "TrBus.Arm\nENDDO\n";
  // Without a script waiting for it the bus is not polled.
  EMU_MonitorTargetPower();
  EXPECT_EQ(Polls(), 0);
  // A script waits for the event at the command level.
  ScriptEvent* event = ZEV_AddEvent(0, "TRIGGER");
  event->action = kZevActionDo;
  std::snprintf(event->command, sizeof event->command, "%s", script.c_str());
  EMU_PollTrBusActivity();  // past the first poll, which takes no activity
  SubCodes();
  SetLine(true, false);
  EMU_MonitorTargetPower();
  RunScripts();
  EXPECT_GE(Polls(), 2);
  EXPECT_FALSE(EMU_SystemConfig().triggerFlag);
  // The script armed the bus (Low, armed), once.
  EXPECT_EQ(SubCodes(), std::vector<int>{0x04});
}

}  // namespace
