// Fixture of the tests of the debug box's own lines (JTAG, trigger bus,
// pulse generators): the views fixture with the module-bus driver
// connected to the loopback box emulator, messages going to its fake
// controller through the given queue mode, the system up.
#pragma once

#include <string>

#include "core/zevfunc.h"
#include "drivers/link.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"
#include "tests/views/views_fixture.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winelem.h"

class BoxLinkTest : public ViewsTest {
 protected:
  explicit BoxLinkTest(std::uint32_t mode) : mode_(mode) {}
  void SetUp() override {
    ViewsTest::SetUp();
    ASSERT_TRUE(box_.Start());
    ASSERT_EQ(linktest::ConnectEthernet(dir_.path(), box_.port()), "");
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

  // The lines of an element window as its cells show them (other than
  // printable characters as blanks).
  static std::string ElementText(WindowRecord& w) {
    WIN_DrawAll(1);
    WIN_SetCurrent(&w);
    WIN_DrawElementWindowCells();
    std::string text;
    for (int y = 0; y < w.bufferHeight - w.bufferTop; ++y) {
      for (int x = 0; x < w.bufferWidth - w.bufferLeft; ++x) {
        const char ch = static_cast<char>(w.Body()[static_cast<std::ptrdiff_t>(y) * w.bufferWidth + x] & 0xFF);
        text += (ch >= 0x20 && ch < 0x7F) ? ch : ' ';
      }
      text += '\n';
    }
    return text;
  }

  std::uint32_t mode_;
  LinkBoxEmulator box_;
};
