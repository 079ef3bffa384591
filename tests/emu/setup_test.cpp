// The SETUP options of the debugger and its event names.
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "emu/emucmd.h"
#include "tests/support/emu_fixture.h"

namespace {

// Each test drives the options as command text: Run executes a line, the test then reads the
// stored value from EMU_Setup() or a table, and the message by Key() or Line(). Settings carry
// over between the commands of a test, so later checks often rely on what an earlier command left.
class SetupTest : public EmuTest {
 protected:
  void SetUp() override {
    EmuTest::SetUp();
    DEV_InitAll();  // the debugger device with its own commands
  }
  static bool Run(const std::string& line) {
    // Cleared first, so that a message checked afterwards cannot be left over from the previous
    // command.
    WIN_ClearMessageLine();
    return CBF_Execute(("B::" + line).c_str()) == 1;
  }
  static std::string Line() {
    char text[300];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
};

TEST_F(SetupTest, OnOffOptions) {
  struct Case {
    const char* command;
    std::uint8_t EmuSetupSettings::*flag;
  };
  const Case cases[] = {
      {"SETUP.StepBreak", &EmuSetupSettings::stepBreak},
      {"SETUP.StepNoBreak", &EmuSetupSettings::stepNoBreak},
      {"SETUP.SBS", &EmuSetupSettings::stepByStep},
      {"SETUP.StepAutoAsm", &EmuSetupSettings::stepAutoAsm},
      {"SETUP.IMASKASM", &EmuSetupSettings::imaskAsm},
      {"SETUP.IMASKHLL", &EmuSetupSettings::imaskHll},
      {"SETUP.PROCESS", &EmuSetupSettings::process},
  };
  // ON and OFF are both checked, so whatever a flag starts with, it has to change at least once.
  for (const Case& c : cases) {
    EXPECT_TRUE(Run(std::string(c.command) + " ON")) << c.command;
    EXPECT_EQ(EMU_Setup().*c.flag, 1) << c.command;
    EXPECT_TRUE(Run(std::string(c.command) + " OFF")) << c.command;
    EXPECT_EQ(EMU_Setup().*c.flag, 0) << c.command;
  }
  // The surplus argument refuses the whole command: the flag keeps the 0 from the loop's last OFF.
  EXPECT_FALSE(Run("SETUP.StepBreak ON 3"));
  EXPECT_EQ(EMU_Setup().stepBreak, 0);
}

TEST_F(SetupTest, TimeoutFactorIsOneToFifteen) {
  EXPECT_TRUE(Run("SETUP.TIMEOUT 15."));
  EXPECT_EQ(EMU_Setup().timeoutFactor, 15u);
  EXPECT_FALSE(Run("SETUP.TIMEOUT 16."));
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
  EXPECT_FALSE(Run("SETUP.TIMEOUT 0"));
  EXPECT_EQ(Key(), "##cbf_valtoosmall");
  // Without an argument the factor stays. The 15 also shows that neither refused value, 16 nor 0,
  // was stored.
  EXPECT_TRUE(Run("SETUP.TIMEOUT"));
  EXPECT_EQ(EMU_Setup().timeoutFactor, 15u);
}

TEST_F(SetupTest, PrefetchAndAlignment) {
  EXPECT_TRUE(Run("SETUP.PreFetch 16. 4"));
  EXPECT_EQ(EMU_Setup().prefetch, 16u);
  EXPECT_EQ(EMU_Setup().alignment, 4u);
  EXPECT_TRUE(Run("SETUP.PreFetch 8."));
  EXPECT_EQ(EMU_Setup().alignment, 4u);
  EXPECT_FALSE(Run("SETUP.PreFetch 8. 33."));
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
  // The prefetch value 1 is acceptable by itself, yet the bad alignment keeps it from being
  // stored: the 8 set before remains.
  EXPECT_FALSE(Run("SETUP.PreFetch 1 0"));
  EXPECT_EQ(Key(), "##cbf_valtoosmall");
  EXPECT_EQ(EMU_Setup().prefetch, 8u);
}

TEST_F(SetupTest, ListClickTemplate) {
  EXPECT_TRUE(Run("SETUP.LISTCLICK \"Data.dump *\""));
  EXPECT_EQ(EMU_Setup().listClick, "Data.dump *");
  EXPECT_FALSE(Run("SETUP.LISTCLICK \"" + std::string(30, 'x') + "\""));
  EXPECT_EQ(Key(), "##cbf_serror");
  EXPECT_EQ(EMU_Setup().listClick, "Data.dump *");
}

TEST_F(SetupTest, EmuPathKeepsTheFirstTenCommands) {
  EXPECT_EQ(std::string(EMU_PathTable()[0].shortName), "S");
  EXPECT_EQ(std::string(EMU_PathTable()[7].label), "  Mode   ");
  std::string line = "SETUP.EMUPATH";
  // Builds eleven names, C0 to C10. The command still succeeds; C10 is dropped and row 10 stays
  // the end mark with flags 0.
  for (int i = 0; i < 11; ++i) line += " \"C" + std::to_string(i) + "\"";
  EXPECT_TRUE(Run(line));
  // The pointer is kept across the later commands, so they must refill the table in place.
  const CommandEntry* rows = EMU_PathTable();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(std::string(rows[i].shortName), "C" + std::to_string(i));
  EXPECT_EQ(rows[10].flags, 0u);
  // A label is nine characters wide: "[C0]" takes four, and the five spare blanks are split two
  // before and three after. "[Step.Over]" has eleven and is cut after nine.
  EXPECT_EQ(std::string(rows[0].label), "  [C0]   ");
  EXPECT_EQ(rows[0].flags, kCmdTextItem);
  EXPECT_TRUE(Run("SETUP.EMUPATH \"Step.Over\""));
  EXPECT_EQ(std::string(rows[0].label), "[Step.Ove");
  // Unlike SETUP.TIMEOUT, no argument here means an empty list: row 0 becomes the end mark.
  EXPECT_TRUE(Run("SETUP.EMUPATH"));
  EXPECT_EQ(rows[0].flags, 0u);
  EXPECT_FALSE(Run("SETUP.EMUPATH \"" + std::string(80, 'y') + "\""));
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
}

TEST_F(SetupTest, BreakTransferWithoutAClientSwitchesItselfOff) {
  // The command itself counts as successful; only the flag and the message tell that the option
  // did not stay on.
  EXPECT_TRUE(Run("SETUP.BreakTransfer ON"));
  EXPECT_EQ(EMU_Setup().breakTransfer, 0);
  EXPECT_EQ(Key(), "!!Eclipse plugin not connected. Disabling breakpoint transfer.");
}

TEST_F(SetupTest, OptionsShowTheirState) {
  CBF_SetTypedText("SETUP.StepBreak ON", -1);
  CBF_RunTypedLine();
  EXPECT_EQ(Line(), "step before go on breakpoint ON");
  CBF_SetTypedText("SETUP.IMASKHLL ON", -1);
  CBF_RunTypedLine();
  // One text reports both mask options, so setting HLL also shows the untouched ASM state.
  EXPECT_EQ(Line(), "software interrupt mask ASM:OFF HLL:ON");
  CBF_SetTypedText("SETUP.PreFetch 16. 2", -1);
  CBF_RunTypedLine();
  EXPECT_EQ(Line(), "Prefetch: 16. Alignment: 2.");
}

TEST_F(SetupTest, EventNames) {
  const char* names[] = {"SYSUP", "SYSDOWN", "TRIGGER", "PBREAK", "PBREAKAT",
                         "CORESWITCH", "RESET", "POWERUP", "POWERDOWN"};
  const CommandEntry* row = EMU_EventTable;
  // Row 0 is an accept entry, so name i stands in row i + 1: nine names fill rows 1 to 9 and row
  // 10 ends the table.
  EXPECT_EQ(CBF_Kind(row[0]), kCmdAccept);
  for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_STREQ(row[i + 1].shortName, names[i]);
  EXPECT_EQ(row[std::size(names) + 1].flags, 0u);
}

}  // namespace
