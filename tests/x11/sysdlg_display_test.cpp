// The SYStem dialog on a real X server: the element window that "SYStem"
// opens is drawn through the display back end on Xvfb, and every redraw
// pass takes the current system mode into its radio buttons.
#include <gtest/gtest.h>

#include <cstring>

#include "core/cbf.h"
#include "emu/emusys.h"
#include "emu/emusysdlg.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winelem.h"

namespace {

using SystemDialogDisplayTest = DebuggerDisplayTest;

const ElementEntry* Radio(const char* label) {
  for (const ElementEntry* e = EMU_SystemDialogElements(SystemDialog::System); e->enable; ++e)
    if (e->kind == 2 && std::strcmp(WIN_ElementLabel(*e), label) == 0) return e;
  return nullptr;
}

TEST_F(SystemDialogDisplayTest, TheDialogIsShownAndEachRedrawTakesTheMode) {
  ASSERT_EQ(CBF_Execute("B::SYStem"), 1);
  WindowRecord* w = EMU_SystemDialogWindow(SystemDialog::System);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();
  ASSERT_NE(Radio("Up"), nullptr);
  EXPECT_EQ(WIN_ElementState(*Radio("Up")) & 1, 1);
  // The mode changes behind the window's back: the next pass shows it.
  EMU_System().systemState = kSysDown;
  WIN_DrawAll(1);
  WIN_RedrawPass();
  EXPECT_EQ(WIN_ElementState(*Radio("Down")) & 1, 1);
  EXPECT_EQ(WIN_ElementState(*Radio("Up")) & 1, 0);

  for (const auto& r : ScreenRecorder::Requests()) ASSERT_TRUE(player_.Send(r.stream));
  const x11test::Player::WindowInfo info = player_.Window(w->number);
  EXPECT_NE(info.shell, 0u);
}

}  // namespace
