// Fixture of the tests of the debug box's own lines (JTAG, trigger bus,
// pulse generators): the views fixture with the module-bus driver
// connected to the loopback box emulator, messages going to its fake
// controller through the given queue mode, the system up.
#pragma once

#include <string>

#include "core/zevfunc.h"
#include "drivers/cfg.h"
#include "drivers/link.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"
#include "tests/views/views_fixture.h"

class BoxLinkTest : public ViewsTest {
 protected:
  explicit BoxLinkTest(std::uint32_t mode) : mode_(mode) {}
  void SetUp() override {
    ViewsTest::SetUp();
    ASSERT_TRUE(box_.Start());
    ASSERT_TRUE(CFG_SetDirectory(CfgDir::Firmware, dir_.path()));
    linktest::WriteBytes(dir_ / "fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {1000})));
    for (std::string line : {std::string("NET"), std::string("NODE=127.0.0.1"), "PORT=" + std::to_string(box_.port())})
      ASSERT_EQ(linktest::TorvixSetting(line), "") << line;
    ASSERT_EQ(linktest::TorvixStart(), "");
    EMU_SelectMessageEntry(mode_);
    EMU_System().systemState = kSysUp;
  }
  void TearDown() override {
    EMU_SetPayloadLimit(kEmuDefaultPayloadLimit);
    if (LINK_Started()) linktest::TorvixStop();
    box_.Stop();
    ViewsTest::TearDown();
  }
  // A copy of the box's JTAG lines and pulse outputs, and a change of them.
  LoopbackTap Tap() {
    auto lock = box_.Lock();
    return box_.controller.tap;
  }
  template <typename F>
  void WithTap(F f) {
    auto lock = box_.Lock();
    f(box_.controller.tap);
  }
  static std::uint64_t Eval(const std::string& expression) {
    std::uint64_t v = 0x5555;
    EXPECT_TRUE(Run("EVAL " + expression)) << expression << ": " << Key();
    ZEV_GetEvalValue(&v);
    return v;
  }

  std::uint32_t mode_;
  LinkBoxEmulator box_;
};
