// The integrator as the debugger finds it: the module on the box's module
// bus (type 82 the classic interface, 83 the newer one) is detected, the
// reset of all analyzers resets the back-end, and the script functions
// tell it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/bytes.h"
#include "core/zevfunc.h"
#include "emu/emubox.h"
#include "emu/verlist.h"
#include "trace/display/names.h"
#include "tests/trace_integrator/integrator_fixture.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/methods/anasettings.h"

namespace {

class IntegratorDetectTest : public IntegratorTest {
 protected:
  // The value of an expression, or the key of its error.
  static std::string Eval(const std::string& expression) {
    WIN_ClearMessageLine();
    if (!CBF_Execute(("EVAL " + expression).c_str())) return std::string(WIN_MessageHelpKey());
    std::uint64_t value = 0;
    ZEV_GetEvalValue(&value);
    return std::to_string(value);
  }
  static std::string Run(const std::string& line) {
    WIN_ClearMessageLine();
    CBF_Execute(line.c_str());
    return std::string(WIN_MessageHelpKey());
  }
  void Detect(std::uint8_t type, bool newer) {
    {
      auto lock = box_.Lock();
      // A box with analyzer hardware (a Glandover module) and the integrator.
      box_.boxInfo = box_.analyzer.Fit({21, type});
      box_.integrator.present = true;
      box_.integrator.newInterface = newer;
    }
    EMU_ReadModuleInventory();
    ANA_DetectModules();
    EMU_ResetAnalyzers(0);
  }
};

TEST_F(IntegratorDetectTest, TheModuleOnTheBusIsFoundWithItsGeneration) {
  struct Case {
    std::uint8_t type;
    bool newer;
    int integrator;
  };
  for (const Case& c : {Case{82, false, 1}, Case{83, true, 2}}) {
    Detect(c.type, c.newer);
    EXPECT_EQ(ANA_Hardware().integrator, c.integrator) << int{c.type};
    EXPECT_EQ(HSLA_StateByte(), kHslaOff) << int{c.type};
    EXPECT_EQ(HSLA_Runtime().newInterface, c.newer) << int{c.type};
    EXPECT_EQ(Eval("INTEGRATOR()"), "1") << int{c.type};
    EXPECT_EQ(Eval("HALVERMOORSTEAD()"), "1") << int{c.type};
    EXPECT_EQ(Eval("I.STATE()"), "0") << int{c.type};
    {
      auto lock = box_.Lock();
      EXPECT_GT(box_.integrator.Count(21), 0u) << int{c.type};
      box_.integrator.state = 3;
    }
    EXPECT_EQ(Eval("I.STATE()"), "3") << int{c.type};
    auto lock = box_.Lock();
    box_.integrator.state = 0;
    box_.integrator.log.clear();
  }
  // A box without the module.
  {
    auto lock = box_.Lock();
    box_.boxInfo = box_.analyzer.Fit({21});
  }
  EMU_ReadModuleInventory();
  ANA_DetectModules();
  EMU_ResetAnalyzers(0);
  EXPECT_EQ(HSLA_StateByte(), kHslaAbsent);
  EXPECT_EQ(Eval("INTEGRATOR()"), "0");
  EXPECT_EQ(Eval("I.STATE()"), "5");
  auto lock = box_.Lock();
  EXPECT_TRUE(box_.integrator.log.empty());
}

// VERSION.SOFTWARE shows the version text of the configuration file that
// the module's FPGA was loaded from (its header words at 0x40), for either
// generation; without the module there is no such line.
TEST_F(IntegratorDetectTest, TheSoftwareListShowsTheVersionOfTheConfigurationFile) {
  const std::string text = "HV 2.07 270101  ";
  linktest::Bytes file = linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {1000}), {});
  std::copy(text.begin(), text.end(), file.begin() + 0x40);
  char path[kPathBuffer] = {};
  FILE_ExpandSystemPath(path, "fcc.kvn");
  linktest::WriteBytes(path, file);
  const auto software = [] {
    EXPECT_TRUE(CBF_Execute("VERSION.SOFTWARE")) << WIN_MessageHelpKey();
    return COM_ListLines();
  };
  for (const auto& [type, newer] : {std::pair<std::uint8_t, bool>{82, false}, {83, true}}) {
    Detect(type, newer);
    HSLA_Arm(0);  // loads the configuration of the mode (missing here: a warning)
    const std::vector<std::string> lines = software();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "HV 2.07 270101   Halvermoorstead"), lines.end()) << int{type};
  }
  {
    auto lock = box_.Lock();
    box_.boxInfo = box_.analyzer.Fit({21});
  }
  EMU_ReadModuleInventory();
  ANA_DetectModules();
  EMU_ResetAnalyzers(0);
  for (const std::string& line : software()) EXPECT_EQ(line.find("Halvermoorstead"), std::string::npos) << line;
}

// With the module the NAME commands take the "I." prefix, and a name
// change reaches the integrator's name lists.
TEST_F(IntegratorDetectTest, ItsChannelsAreNamedAndTheNamesReachItsLists) {
  EXPECT_EQ(Run("NAME.Set I.A3 strobe"), "##cbf_lockcomm");
  Detect(82, false);
  HslaSettings& s = HSLA_Settings();
  s.tsyncList[0] = kHslaChannelBit + 3;
  s.tsyncCond[0] = kHslaFallingCond;
  s.dselList[0] = kHslaChannelBit + 16 * 8 + 1;
  s.dselCond[0] = kHslaHigh;
  ASSERT_EQ(Run("NAME.Set I.A3 strobe"), "");
  ASSERT_EQ(Run("NAME.Set I.J1 ready"), "");
  // The channel lists are rebuilt when a display or the arm asks for them.
  ClearLog();
  NAME_RefreshChannelLists();
  EXPECT_EQ(Sent(20).size(), 1u);
  const HslaConfig& c = HSLA_Config();
  EXPECT_EQ(c.tsyncNames, "i.STROBE FALLING");
  EXPECT_EQ(c.dselNames, "i.READY HIGH");
  // The dialogs offer the other channels.
  EXPECT_EQ(c.dialogNames.find("i.STROBE"), std::string::npos);
  EXPECT_NE(c.dialogNames.find("i.READY"), std::string::npos);
  EXPECT_NE(c.dialogNames.find("i.A0,"), std::string::npos) << c.dialogNames.substr(0, 80);
  EXPECT_NE(c.dselDialogNames.find("i.STROBE"), std::string::npos);
  EXPECT_EQ(c.dselDialogNames.find("i.READY"), std::string::npos);
}

// The count channel takes the module-bus notification with its name: the
// counter's answer sets the count mode, another component's claim drops it.
TEST_F(IntegratorDetectTest, TheCountChannelHoldsTheModuleBusNotification) {
  Detect(82, false);
  ASSERT_EQ(Run("NAME.Set I.C5 tick"), "");
  HslaSettings& s = HSLA_Settings();
  const auto block = [&] {
    const auto control = Sent(20);
    return control.empty() ? std::vector<std::uint8_t>{} : control.back().payload;
  };
  struct Case {
    std::int32_t bit;
    std::uint16_t code;
    const char* label;
  };
  for (const Case& c : {Case{kHslaChannelBit + 0x25, 0x205, "i.TICK"}, Case{kHslaAnalogItemBit + 3, 3 * 256 + 16, ""},
                        Case{kHslaWordBit, 0, "BUSA"}}) {
    s.cselChannel = c.bit;
    s.countMode = 0;
    ClearLog();
    HSLA_ApplyConfig();
    const auto b = block();
    ASSERT_EQ(b.size(), 257u);
    EXPECT_EQ(b[20], 1) << c.bit;
    EXPECT_EQ(b[21], 0) << c.bit;
    EXPECT_EQ(LoadU16LE(&b[22]), c.code) << c.bit;
    if (*c.label) {
      EXPECT_STREQ(DEV_TorvixLabel(), c.label) << c.bit;
    }
    EXPECT_EQ(DEV_TorvixValue(), 1u) << c.bit;
  }
  // The counter asks for the count mode: the block and the hook follow.
  ClearLog();
  DEV_CallTorvixHook(2);
  EXPECT_EQ(s.countMode, 1);
  EXPECT_EQ(block().at(21), 1);
  EXPECT_EQ(DEV_TorvixValue(), 16u);
  // Another component takes the notification: no count channel any more.
  ClearLog();
  DEV_SetTorvixHook(+[](std::uintptr_t) {}, 4, "other");
  EXPECT_EQ(s.cselChannel, -1);
  EXPECT_EQ(block().at(20), 0);
  EXPECT_STREQ(DEV_TorvixLabel(), "other");
  DEV_ClearTorvixHook();
}

}  // namespace
