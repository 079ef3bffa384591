// The alternate SYStem set of the emulator back-end (mode flag 0x40),
// against the fake controller of the tests' support.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "core/sys.h"
#include "emu/emualtsys.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "tests/support/core_fixture.h"
#include "tests/support/fake_controller.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"

namespace {

// Sends SYStem commands through the command interpreter to a fake second controller and checks the
// mode messages it receives together with the state the debugger keeps. The fixture starts the
// debugger, registers the fake, selects the alternate set and resets the system before a test
// begins. Commands then go through Run, and the tests read the recorded messages, EMU_System() and
// EMU_AltSystem() afterwards; one test also replays the drawn window.
class AltSystemTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartDebugger();
    // The fake must be current and registered before the reset, because the reset already talks to
    // the controller. The messages recorded up to then are dropped at the end, so a test finds
    // those of its own commands.
    FakeController::current = &controller_;
    EMU_RegisterBackEnd(EmuBackEnd::SecondController, &FakeController::Execute);
    EMU_SelectMessageEntry(0x40);
    EMU_ResetSystem(8);
    controller_.modeMessages.clear();
  }
  void TearDown() override {
    // The registration outlives the fixture, so it is taken back before controller_ is destroyed;
    // otherwise a later message would go to an object that is gone.
    EMU_RegisterBackEnd(EmuBackEnd::SecondController, nullptr);
    FakeController::current = nullptr;
    CoreTest::TearDown();
  }
  static bool Run(const std::string& line) {
    // With the line cleared first, a message found after the command belongs to that command. The
    // locked-mode check relies on this when it reads the help key.
    WIN_ClearMessageLine();
    return CBF_Execute(("B::" + line).c_str()) == 1;
  }
  std::vector<int> Subs() const {
    std::vector<int> subs;
    // The mode changes; the apply messages (0xFF) of the attach steps aside.
    for (const auto& m : controller_.modeMessages)
      if (m.sub != 0xFF) subs.push_back(m.sub);
    return subs;
  }
  FakeController controller_;
};

TEST_F(AltSystemTest, TheResetTakesTheAlternateTableAndItsDefaults) {
  EXPECT_TRUE(EMU_AltSystem().active);
  // The default equals 1 ms: a setting of 2ms is stored as 25600000, twice this value.
  EXPECT_EQ(EMU_AltSystem().timeReq, 12800000);
  EXPECT_EQ(EMU_AltSystem().memAccess, 0);
  EXPECT_TRUE(EMU_AltSystem().autoAccess);
  EXPECT_EQ(EMU_System().systemState, kSysDown);
  // Commands of the main set are not in the alternate one.
  EXPECT_FALSE(Run("SYStem.JtagClock 10MHz"));
  EXPECT_TRUE(Run("SYStem.TimeReq 2ms"));
}

TEST_F(AltSystemTest, UpGoesBackToTheLastModeChosen) {
  ASSERT_TRUE(Run("SYStem.Mode EmulExt"));
  EXPECT_EQ(EMU_System().systemState, 9);
  ASSERT_TRUE(Run("SYStem.Down"));
  EXPECT_EQ(EMU_System().systemState, kSysDown);
  ASSERT_TRUE(Run("SYStem.Up"));
  EXPECT_EQ(EMU_System().systemState, 9);
  // EmulExt sends 9, Down sends 0, and Up sends 9 again: going down does not replace the
  // remembered mode.
  EXPECT_EQ(Subs(), (std::vector<int>{9, 0, 9}));
  EXPECT_EQ(EMU_System().runState, 0);
}

TEST_F(AltSystemTest, ModesSendTheirKindAndSetTheirState) {
  struct Case {
    const char* keyword;
    int sub;
    int state;
    int runState;
  };
  const Case cases[] = {
      {"AloneInt", 6, 6, 0}, {"AloneExt", 7, 7, 0}, {"EmulInt", 8, 8, 0}, {"EmulExt", 9, 9, 0},
      {"Go", 2, 9, 1},  // Go runs the target without a separate go message
      {"RESet", 0, 0, 0},
  };
  for (const Case& c : cases) {
    controller_.modeMessages.clear();
    controller_.codes.clear();
    // Go leaves runState at 1, so it is put back before the next keyword; a value left over from
    // the row before could otherwise hide a wrong result.
    EMU_System().runState = 0;
    ASSERT_TRUE(Run(std::string("SYStem.Mode ") + c.keyword)) << c.keyword;
    ASSERT_FALSE(controller_.modeMessages.empty()) << c.keyword;
    EXPECT_EQ(Subs().back(), c.sub) << c.keyword;
    EXPECT_EQ(EMU_System().systemState, c.state) << c.keyword;
    EXPECT_EQ(EMU_System().runState, c.runState) << c.keyword;
    // No start message (44, or 34 for a start with conditions) goes out.
    for (std::uint8_t code : controller_.codes) EXPECT_TRUE(code != 44 && code != 34) << c.keyword;
  }
}

TEST_F(AltSystemTest, TheSettingsRecordCarriesTimeReqAndMemAccess) {
  ASSERT_TRUE(Run("SYStem.TimeReq 2ms"));
  ASSERT_FALSE(controller_.modeMessages.empty());
  // This reference points into the vector of messages, so it is read out before the next command,
  // which may add a message and move the elements.
  const auto& apply = controller_.modeMessages.back();
  EXPECT_EQ(apply.sub, 0xFF);
  EXPECT_EQ(apply.byte10, 0xFF);
  EXPECT_EQ(LoadU32LE(&apply.record[8]), 25600000u);
  EXPECT_EQ(LoadU32LE(&apply.record[12]), 0u);
  ASSERT_TRUE(Run("SYStem.MemAccess CPU"));
  EXPECT_EQ(controller_.modeMessages.back().record[2], 1);
  // The down message of a reset carries kind 256: sub-code 0, byte 10 1.
  controller_.modeMessages.clear();
  ASSERT_TRUE(Run("SYStem.RESet"));
  ASSERT_FALSE(controller_.modeMessages.empty());
  EXPECT_EQ(controller_.modeMessages.back().sub, 0);
  EXPECT_EQ(controller_.modeMessages.back().byte10, 1);
  EXPECT_EQ(EMU_AltSystem().timeReq, 12800000);
}

TEST_F(AltSystemTest, EmulationRamIsSummedAndListed) {
  std::vector<std::uint8_t> records(48, 0);
  const std::uint32_t sizes[] = {0x40000, 0x100000, 0x8000};
  // A record has 16 bytes: the size at 0, a second size at 4, two single bytes at 10 and 11 and a
  // third size at 12. For the first record 0x40000, 0x1000 and 0x2000 are listed as 256K, 4K and
  // 8K.
  for (std::size_t i = 0; i < 3; ++i) {
    StoreU32LE(&records[16 * i], sizes[i]);
    StoreU32LE(&records[16 * i + 4], 0x2000);
    records[16 * i + 10] = 2;
    records[16 * i + 11] = 3;
    StoreU32LE(&records[16 * i + 12], 0x1000);
  }
  controller_.emulationRam = records;
  controller_.emulationRamKind = 1;
  controller_.emulationRamNs = 7;
  EXPECT_EQ(EMU_EmulationRamSize(), 0x40000u + 0x100000u + 0x8000u);
  std::uint8_t result[8] = {};
  EMU_FnRamSize(result, nullptr);
  EXPECT_EQ(LoadU64LE(result), 0x148000u);
  std::vector<std::string> lines;
  ASSERT_EQ(EMU_ListEmulationRam(lines), 1);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "256K 4K\t256K 8K\t2 3\t          ZBT\t007ns");
  // No records, or a reply that ends inside a record: only whole records count.
  controller_.emulationRam.assign(20, 0xFF);
  EXPECT_EQ(EMU_EmulationRamSize(), 0xFFFFFFFFu);
  controller_.emulationRam.clear();
  EXPECT_EQ(EMU_EmulationRamSize(), 0u);
}

TEST_F(AltSystemTest, TheStateWindowShowsTheModeAndSettings) {
  ScreenRecorder::Install();
  SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities()));
  ASSERT_TRUE(Run("SYStem.Mode EmulExt"));
  ASSERT_TRUE(Run("SYStem.TimeReq 2ms"));
  ASSERT_TRUE(Run("SYStem.MemAccess CPU"));
  ASSERT_TRUE(Run("SYStem.CpuAccess Enable"));
  ASSERT_TRUE(Run("SYStem.state"));
  ASSERT_NE(WIN_Current(), nullptr);
  const int number = WIN_Current()->number;
  SYS_UpdateWindows(0);
  ScreenDecoder d;
  for (const auto& r : ScreenRecorder::Requests()) d.Apply(r.stream);
  EXPECT_TRUE(d.Errors().empty());
  std::vector<std::string> rows;
  for (int line = 0; line < 10; ++line) {
    std::string text = d.RowText(number, line);
    // On a blank row find_last_not_of returns npos, and npos + 1 is 0, so the whole row is erased
    // and becomes an empty string.
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  // Rows are searched by their full text, so the check does not depend on the line a setting is
  // drawn on.
  const auto shown = [&](const std::string& text) { return std::find(rows.begin(), rows.end(), text) != rows.end(); };
  EXPECT_TRUE(shown("mode       EMULEXT")) << rows[0];
  EXPECT_TRUE(shown("MemAccess  CPU"));
  EXPECT_TRUE(shown("CpuAccess  ENABLE"));
  EXPECT_TRUE(shown("AA         ON"));
  // While the system is up, Mode and CPU are locked.
  EXPECT_FALSE(Run("SYStem.Mode AloneInt"));
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "##cbf_lockcomm");
  ASSERT_TRUE(Run("SYStem.Down"));
  SYS_UpdateWindows(0);
  EXPECT_TRUE(Run("SYStem.Mode AloneInt"));
}

}  // namespace
