// The SYStem, SYStem.CONFIG and SYnch dialogs: each element builds the
// command of its setting as the window would run it when the display
// reports the element used; the commands are run here and their effect on
// the settings checked, so a dialog can never do what the command refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/cbf.h"
#include "emu/emucpu.h"
#include "emu/emumsg.h"
#include "emu/emusynch.h"
#include "emu/emusys.h"
#include "emu/emusysdlg.h"
#include "emu/emusystem.h"
#include "tests/support/run_fixture.h"
#include "tests/support/element_layout.h"
#include "window/win.h"
#include "window/winelem.h"
#include "window/winhost.h"

namespace {

// Works the three dialogs through their element tables: Element finds an entry by label, CommandOf
// builds the command its use would give, and the tests run that command and compare the settings.
// Shown, Selected and Disabled then read the element back, in the SYStem dialog after
// EMU_UpdateSystemDialog has refreshed it. Use switches the back-end, which decides the field set
// and the modes on offer. ResolveHere replaces name lookup for the SYnch commands: it ignores the
// host part, so "a:1" and "b:2" differ only in their text and in ports 1 and 2. A last test checks
// the layout of the tables alone.
int ResolveHere(const char* text, IntercomPeer& peer) {
  const char* colon = std::strchr(text, ':');
  // Without a colon there is no port to read; -1 reports the failure and leaves the peer
  // untouched.
  if (!colon) return -1;
  peer.text = text;
  peer.handle = 0x7F000001;
  peer.port = static_cast<std::uint16_t>(std::atoi(colon + 1));
  return 0;
}

class SystemDialogTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    EMU_SetupCpu();
    // Has to be in place before a test runs SY.C, whose peer names such as "a" exist on no
    // network.
    SYNCH_SetResolver(&ResolveHere);
  }
  void TearDown() override {
    // Use may have registered RunTarget::Execute. Taking it out before the base class tears down
    // keeps a later test from finding it; this is also done when Use never ran.
    EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, nullptr);
    RunTest::TearDown();
  }
  // Puts the run target behind the GdbRemote back-end, selects the message entry by the flags and
  // sets the CPU up again. A dialog mask fetched earlier belongs to the previous entry, so callers
  // ask for it after this call.
  void Use(std::uint32_t flags) {
    EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, &RunTarget::Execute);
    EMU_SelectMessageEntry(flags);
    EMU_SetupCpu();
  }
  // The nth element (from 0) of a dialog whose label or item list is the text.
  static const ElementEntry* Element(SystemDialog which, const char* label, int nth = 0) {
    // The table ends at the entry whose enable mask is 0, so that value cannot be used for a real
    // element.
    for (const ElementEntry* e = EMU_SystemDialogElements(which); e->enable; ++e) {
      const char* l = WIN_ElementLabel(*e);
      // The count drops only on a matching label, because && stops before nth-- otherwise. With
      // nth 1, the first "Up" compares 1 with 0 and lowers nth to 0, and the second "Up" is
      // returned.
      if (l && std::strcmp(l, label) == 0 && nth-- == 0) return e;
    }
    return nullptr;
  }
  // The command the window runs when the element is used (text: what a
  // field or list returned); empty when it runs none.
  static std::string CommandOf(const ElementEntry* e, const char* text = "") {
    EXPECT_NE(e, nullptr);
    // EXPECT_NE records the failure but goes on, so a missing element has to leave here before it
    // is dereferenced.
    if (!e) return {};
    bool run = false;
    return WIN_BuildElementCommand(*e, text, &run);
  }
  static std::string Shown(const ElementEntry* e) {
    EXPECT_NE(e, nullptr);
    return e ? WIN_ElementValueText(*e, 256, nullptr, false) : std::string();
  }
  // The state is a bit set: value 2 means greyed and value 1 means selected, so an element can be
  // both.
  static bool Disabled(const ElementEntry* e) { return (WIN_ElementState(*e) & 2) != 0; }
  static bool Selected(const ElementEntry* e) { return (WIN_ElementState(*e) & 1) != 0; }
};

TEST_F(SystemDialogTest, SystemOpensTheDialogWhoseElementsRunTheSettingCommands) {
  ASSERT_EQ(Run("SYStem"), "");
  ASSERT_NE(EMU_SystemDialogWindow(SystemDialog::System), nullptr);
  // Held as a reference, so the checks further down see what the commands have changed in the
  // meantime.
  const EmuSystemConfig& c = EMU_SystemConfig();
  // Label and nth pick the element, returned is what a field or list hands back (empty for
  // switches), and command is the exact text expected from it.
  struct Case {
    const char* label;
    int nth;
    const char* returned;
    const char* command;
  };
  // The CPU first: selecting a CPU puts every setting back to its default.
  for (const Case& k : {Case{"NiosIIF", 0, "", "SYStem.CPU NiosIIF"},
                        Case{"BTM", 0, "", "SYStem.Option BTM OFF"},
                        Case{"IMASKASM", 0, "", "SYStem.Option IMASKASM ON"},
                        Case{"Enable", 0, "", "SYStem.CpuAccess Enable"},
                        Case{"jtagclock", 1, "2MHz", "SYStem.JtagClock 2MHz"},
                        Case{"10.0Mhz,5.0Mhz,2.5Mhz,1.25Mhz,612Khz", 0, "2.5Mhz", "SYStem.Option CFGCLK 2500000."},
                        Case{"DEFault,FAST,CONTinuous,OFF,SLOW", 0, "SLOW", "SYStem.POLLING SLOW"},
                        Case{"Little,Big,AUTO", 0, "Big", "SYStem.Option Endianess Big"}}) {
    // Each command is built and run before the next one is built, because a switch forms its
    // command from the present setting: BTM is on at this point and so offers OFF.
    const std::string command = CommandOf(Element(SystemDialog::System, k.label, k.nth), k.returned);
    EXPECT_EQ(command, k.command) << k.label;
    EXPECT_EQ(Run(command), "") << command;
  }
  EXPECT_EQ(c.btm, 0);
  EXPECT_EQ(EMU_CpuNumber(), 3);
  EXPECT_EQ(EMU_System().cpuAccess, kCpuAccessEnable);
  EXPECT_EQ(c.jtagClock, 2000000u);
  // The setting holds the position in the list, not the frequency: 2.5Mhz is the third item, so 2.
  // In the same way Big, the second item, gives 1 for the endianess.
  EXPECT_EQ(c.cfgClk, 2);
  EXPECT_EQ(c.polling, kPollingSlow);
  EXPECT_EQ(c.endianess, 1);
  // The elements show the settings as they are now.
  EMU_UpdateSystemDialog(SystemDialog::System);
  // The field shows the stored clock in its own format, not the typed text: "2MHz" comes back as
  // "2.000MHz".
  EXPECT_EQ(Shown(Element(SystemDialog::System, "jtagclock", 1)), "2.000MHz");
  EXPECT_EQ(Shown(Element(SystemDialog::System, "10.0Mhz,5.0Mhz,2.5Mhz,1.25Mhz,612Khz")), "2.5Mhz");
  EXPECT_TRUE(Selected(Element(SystemDialog::System, "NiosIIF")));
  EXPECT_FALSE(Selected(Element(SystemDialog::System, "NiosII")));
  EXPECT_FALSE(Selected(Element(SystemDialog::System, "BTM")));
  EXPECT_TRUE(Selected(Element(SystemDialog::System, "IMASKASM")));
  // A typed clock out of range is refused by the command, not by the dialog.
  EXPECT_EQ(Run(CommandOf(Element(SystemDialog::System, "jtagclock", 1), "999.")), "##cbf_valtoosmall");
  // The refused command left the 2 MHz from above in place.
  EXPECT_EQ(c.jtagClock, 2000000u);
}

TEST_F(SystemDialogTest, ModesFollowTheSystemAndTheBackEnd) {
  // Brings the system into a known mode, so the selections below do not depend on what the fixture
  // set up.
  EMU_SystemDown();
  ASSERT_EQ(Run("SYStem"), "");
  EMU_UpdateSystemDialog(SystemDialog::System);
  // "Up" and "Down" occur twice in the table: number 0 is the mode choice and number 1 the button.
  EXPECT_TRUE(Selected(Element(SystemDialog::System, "Down")));
  EXPECT_FALSE(Disabled(Element(SystemDialog::System, "Up")));
  EXPECT_TRUE(Disabled(Element(SystemDialog::System, "Down", 1)));  // the button
  // The modes this back-end cannot serve are greyed like the locked keywords.
  EXPECT_TRUE(Disabled(Element(SystemDialog::System, "Attach")));
  EXPECT_TRUE(Disabled(Element(SystemDialog::System, "StandBy")));
  EXPECT_FALSE(Disabled(Element(SystemDialog::System, "UP(StandBy)")));
  // TracePortEna stays locked until the debug hardware unlocks it.
  EXPECT_TRUE(Disabled(Element(SystemDialog::System, "TracePortEna")));

  Use(kEmuModeGdb);
  ASSERT_EQ(Run(CommandOf(Element(SystemDialog::System, "Up"))), "");
  EMU_UpdateSystemDialog(SystemDialog::System);
  EXPECT_TRUE(Selected(Element(SystemDialog::System, "Up")));
  // The buttons mirror the mode: once the system is up, Up is greyed and Down can be used, the
  // reverse of the state above.
  EXPECT_TRUE(Disabled(Element(SystemDialog::System, "Up", 1)));
  EXPECT_FALSE(Disabled(Element(SystemDialog::System, "Down", 1)));
  EXPECT_FALSE(Disabled(Element(SystemDialog::System, "Attach")));
  EXPECT_EQ(Shown(Element(SystemDialog::System, "mode")), "UP");
  const std::string standBy = CommandOf(Element(SystemDialog::System, "UP(StandBy)"));
  EXPECT_EQ(standBy, "SYStem.Mode UP(StandBy)");
  // The command text has to be accepted as it stands, with the parentheses as part of the keyword.
  ASSERT_EQ(Run(standBy), "");
  EMU_UpdateSystemDialog(SystemDialog::System);
  EXPECT_TRUE(Selected(Element(SystemDialog::System, "UP(StandBy)")));
  EXPECT_EQ(Shown(Element(SystemDialog::System, "mode")), "UP(StandBy)");
}

TEST_F(SystemDialogTest, TheFieldSetFollowsTheBackEnd) {
  // For each set of back-end flags, tells whether the port field and the simulator's EXCADDR field
  // belong to the dialog.
  struct Case {
    std::uint32_t flags;
    bool port, simulator;
  };
  for (const Case& k : {Case{0x100, false, false}, Case{kEmuModeGdb, true, false},
                        Case{kEmuModeSimulator, false, true}}) {
    Use(k.flags);
    const std::uint32_t mask = EMU_SystemDialogMask();
    const ElementEntry* port = Element(SystemDialog::System, "port", 1);
    const ElementEntry* excAddr = Element(SystemDialog::System, "EXCADDR", 1);
    ASSERT_NE(port, nullptr);
    ASSERT_NE(excAddr, nullptr);
    // An element is part of the field set when its enable mask shares at least one bit with the
    // dialog mask. It stays in the table either way, so Element finds it under each back-end.
    EXPECT_EQ((port->enable & mask) != 0, k.port) << k.flags;
    EXPECT_EQ((excAddr->enable & mask) != 0, k.simulator) << k.flags;
  }
  // An open dialog takes the new field set on its next redraw.
  Use(0x100);
  ASSERT_EQ(Run("SYStem"), "");
  WindowRecord* w = EMU_SystemDialogWindow(SystemDialog::System);
  ASSERT_NE(w, nullptr);
  // Kept from the 0x100 entry, to show that the redraw after the switch really replaces the mask
  // of the open window.
  const std::uint32_t before = w->openElementMask;
  Use(kEmuModeGdb);
  EMU_UpdateSystemDialog(SystemDialog::System);
  EXPECT_NE(w->openElementMask, before);
  EXPECT_EQ(w->openElementMask, EMU_SystemDialogMask());
  ASSERT_EQ(Run(CommandOf(Element(SystemDialog::System, "port", 1), "tcp:127.0.0.1:3333")), "");
  EXPECT_EQ(EMU_SystemConfig().port, "tcp:127.0.0.1:3333");
  EXPECT_EQ(Shown(Element(SystemDialog::System, "port", 1)), "tcp:127.0.0.1:3333");
}

TEST_F(SystemDialogTest, ConfigFieldsRunSysMcWithTheirKeyword) {
  ASSERT_EQ(Run("SYS.CONFIG"), "");
  ASSERT_NE(EMU_SystemDialogWindow(SystemDialog::Config), nullptr);
  const EmuSystemConfig& c = EMU_SystemConfig();
  // A list element is found by its whole item string, so this text has to match the table exactly.
  // Positions count from 0: Select-DR-Scan, the value shown at first, is 7 and Run-Test/Idle is
  // 12.
  const char* taps =
      "Exit2-DR,Exit1-DR,Shift-DR,Pause-DR,Select-IR-Scan,Update-DR,Capture-DR,Select-DR-Scan,Exit2-IR,"
      "Exit1-IR,Shift-IR,Pause-IR,Run-Test/Idle,Update-IR,Capture-IR,Test-Logic Reset";
  EXPECT_EQ(Shown(Element(SystemDialog::Config, taps)), "Select-DR-Scan");
  EXPECT_EQ(Shown(Element(SystemDialog::Config, "CORE", 1)), "1. 1.");
  struct Case {
    const char* label;
    const char* returned;
    const char* command;
  };
  for (const Case& k : {Case{taps, "Run-Test/Idle", "SYS.MC TAPS 12."}, Case{"IRPRE", "10.", "SYS.MC IRPRE 10."},
                        Case{"TriState", "", "SYS.MC TriState ON"}, Case{"CORE", "3.", "SYS.MC CORE 3."},
                        Case{"0,1", "1", "SYS.MC TCKL 1"}, Case{"NONE,RAW,XTIv2,SDTI,STP", "SDTI", "SYS.MC STM SDTI"}}) {
    // IRPRE and CORE appear twice under the same label and the second entry is the one that takes
    // a value; the other labels are met at their first entry.
    const ElementEntry* e = Element(SystemDialog::Config, k.label, std::strcmp(k.label, "IRPRE") == 0 ||
                                                                     std::strcmp(k.label, "CORE") == 0 ? 1 : 0);
    const std::string command = CommandOf(e, k.returned);
    EXPECT_EQ(command, k.command) << k.label;
    EXPECT_EQ(Run(command), "") << command;
  }
  // TAPS was sent as a number and STM as a keyword, yet both settings store the list position: 12
  // for Run-Test/Idle and 3 for SDTI.
  EXPECT_EQ(c.tapState, 12);
  EXPECT_EQ(c.irPre, 10);
  EXPECT_EQ(c.triState, 1);
  EXPECT_EQ(c.coreNumber, 3u);
  EXPECT_EQ(c.tckLevel, 1);
  EXPECT_EQ(c.stm, 3);
  EXPECT_EQ(Shown(Element(SystemDialog::Config, "IRPRE", 1)), "10.");
  EXPECT_TRUE(Selected(Element(SystemDialog::Config, "TriState")));
  // The range checks of the command hold for the dialog too.
  EXPECT_EQ(Run(CommandOf(Element(SystemDialog::Config, "CORE", 1), "0")), "##cbf_valtoosmall");
}

TEST_F(SystemDialogTest, SynchDialogBindsItsSwitchesToTheirCommands) {
  // Gives the connect field two peers to show; the test resolver supplies their ports.
  ASSERT_EQ(Run("SY.C a:1 b:2"), "");
  ASSERT_EQ(Run("SYnch"), "");
  ASSERT_NE(EMU_SystemDialogWindow(SystemDialog::Synch), nullptr);
  EXPECT_EQ(Shown(Element(SystemDialog::Synch, "connect", 1)), "a:1 b:2");
  // This command is only built and compared, never run, so the peers stay as they are.
  EXPECT_EQ(CommandOf(Element(SystemDialog::Synch, "connect", 1), "c:3"), "SY.C c:3");
  EXPECT_EQ(Shown(Element(SystemDialog::Synch, "local port")), "local port " + std::to_string(IC_OwnPort()));
  const ElementEntry* step = Element(SystemDialog::Synch, "MasterStep");
  // The pointer to the element stays in use while its state is asked for anew each time, so the
  // switch follows the setting without an update call in between.
  EXPECT_FALSE(Selected(step));
  const std::string on = CommandOf(step);
  EXPECT_EQ(on, "SYnch.MasterStep ON");
  ASSERT_EQ(Run(on), "");
  EXPECT_TRUE(Selected(step));
  EXPECT_EQ(CommandOf(step), "SYnch.MasterStep OFF");
  EXPECT_EQ(SYNCH_State().on, 1);
  // The blanks around " OFF " belong to the label; without them the exact comparison in Element
  // would find nothing.
  ASSERT_EQ(Run(CommandOf(Element(SystemDialog::Synch, " OFF "))), "");
  EXPECT_EQ(SYNCH_State().on, 0);
  ASSERT_EQ(Run(CommandOf(Element(SystemDialog::Synch, " RESet "))), "");
  EXPECT_EQ(SYNCH_State().masterStep, 0);
  // After the reset SlaveGo is off, so the switch offers ON.
  EXPECT_EQ(CommandOf(Element(SystemDialog::Synch, " SlaveGo ")), "SYnch.SlaveGo ON");
}

}  // namespace

namespace {

// Bit 0x01 is combined with one back-end bit at a time, for example 0x03 for the first. Rows of
// different back-ends are therefore never compared with each other, and may share a place.
TEST(SystemDialogLayout, ControlsLieApartWithinEachDialog) {
  // The SYStem dialog shows the rows of one back-end at a time.
  for (std::uint32_t backEnd : {0x02u, 0x04u, 0x08u, 0x10u, 0x20u, 0x40u})
    ExpectControlsApart(EMU_SystemDialogElements(SystemDialog::System), 0x01u | backEnd, 64,
                        "SYStem mask " + std::to_string(backEnd));
  // These two dialogs are tested with bit 0x01 alone, in a single pass each.
  ExpectControlsApart(EMU_SystemDialogElements(SystemDialog::Config), 0x01u, 40, "SYStem.CONFIG");
  ExpectControlsApart(EMU_SystemDialogElements(SystemDialog::Synch), 0x01u, 50, "SYnch");
}

}  // namespace
