// The trace state window on the built-in simulator and a real X server:
// "Trace.STATE" after "Trace.METHOD" shows the selected method (ART, as no
// trace hardware is present) and its state; the screenshot is kept in the
// build directory.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/host/os.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "trace/core/tracemethod.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winelem.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

class TraceStateDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseSimulator();
    ASSERT_EQ(simtest::Run("SYStem.Up"), "");
    ASSERT_NE(EMU_ModeFlags() & kEmuModeSimulator, 0u);
  }
  void TearDown() override {
    simtest::ReleaseSimulator();
    DebuggerDisplayTest::TearDown();
  }
  // The texts the window hands to the display: labels and the texts of its
  // text elements.
  static std::string Text(const WindowRecord& w) {
    std::string text;
    for (const ElementEntry* e = w.geometry.elements; e->enable; ++e) {
      if (!(e->enable & w.geometry.elementMask)) continue;
      if (e->text || e->entry) text += std::string(WIN_ElementLabel(*e)) + "|";
      if (e->value && e->kind == 11) {
        char buffer[64] = {};
        ElementValueArgs args;
        args.call = ElementCall::Text;
        args.buffer = buffer;
        args.capacity = sizeof buffer;
        e->value(*e, args);
        text += std::string(buffer) + "|";
      }
    }
    return text;
  }
};

TEST_F(TraceStateDisplayTest, TheWindowShowsTheMethodAndItsState) {
  ASSERT_EQ(simtest::Run("Trace.METHOD ART"), "");
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodArt);
  ASSERT_EQ(simtest::Run("Trace.STATE"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();
  const std::string text = Text(*w);
  for (const char* shown : {"method|ART|", "state", "DISable", "OFF", "Arm", "records|none|", "used|0.|"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  // The OFF radio button is the one set.
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e) {
    if (!e->entry || e->kind != 2) continue;
    const std::string label = WIN_ElementLabel(*e);
    EXPECT_EQ(WIN_ElementState(*e) & 1, label == "OFF" ? 1 : 0) << label;
  }
  for (const auto& r : ScreenRecorder::Requests()) ASSERT_TRUE(player_.Send(r.stream));
  std::this_thread::sleep_for(300ms);
  const x11test::Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.shell, 0u);
  EXPECT_GT(WaitForInk(info.shell, 1), 0);
  Screenshot("x11_trace_state.png");
}

}  // namespace
