// The analyzer state window on the built-in simulator with an analyzer
// attached (its records come from a test trace layer) and a real X server:
// "Analyzer.STATE" shows the state, the record count and the depth, and its
// fill bar stops one step short of its end until the trace memory is full.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/host/os.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "trace/methods/anahw.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracemethod.h"
#include "trace/methods/anagroup.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winelem.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

struct Recording {
  static inline std::int32_t written = 0;
  static inline std::int64_t total = 0;
  static int Fill(std::int32_t* w, std::int64_t* t) {
    *w = written;
    *t = total;
    return 0;
  }
  static void Read(std::int32_t distance, TraceRecord* out) { out->address = 0x100u + 4u * static_cast<std::uint32_t>(distance); }
};

class AnalyzerStateDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseSimulator();
    ASSERT_EQ(simtest::Run("SYStem.Up"), "");
    AnalyzerTraceLayer layer;
    layer.fillLevel = &Recording::Fill;
    layer.readRecord = &Recording::Read;
    ANA_SetTraceLayer(layer);
    ANA_Hardware().present = true;
    ASSERT_EQ(simtest::Run("Analyzer.RESET"), "");
  }
  void TearDown() override {
    ANA_SetTraceLayer(AnalyzerTraceLayer{});
    simtest::ReleaseSimulator();
    DebuggerDisplayTest::TearDown();
  }
  static std::string Text(const WindowRecord& w) {
    std::string text;
    for (const ElementEntry* e = w.geometry.elements; e->enable; ++e) {
      if (!(e->enable & w.geometry.elementMask)) continue;
      if (e->text || e->entry) text += std::string(WIN_ElementLabel(*e)) + "|";
      if (e->value && (e->kind == 11 || e->kind == 5)) {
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
  // Draws and sends the window, then reads the gauge's middle row once the
  // wanted last column shows (or after about five seconds).
  struct Row {
    std::vector<unsigned long> pixels;
    x11test::Player::DialogGauge gauge;
  };
  Row GaugeRow(WindowRecord& w, bool lastFilled) {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    for (const auto& r : ScreenRecorder::Requests()) EXPECT_TRUE(player_.Send(r.stream));
    ScreenRecorder::Clear();
    Row row;
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
    if (!d) return row;
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(100ms);
      row.gauge = player_.FirstGauge(w.number);
      if (!row.gauge.window || row.gauge.width < 10) continue;
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d.get(), row.gauge.window, &a) || a.map_state != IsViewable) continue;
      XImage* image = XGetImage(d.get(), row.gauge.window, 0, a.height / 2, static_cast<unsigned>(a.width), 1,
                                AllPlanes, ZPixmap);
      if (!image) continue;
      row.pixels.assign(static_cast<std::size_t>(a.width), 0);
      for (int x = 0; x < a.width; ++x) row.pixels[static_cast<std::size_t>(x)] = XGetPixel(image, x, 0);
      XDestroyImage(image);
      const bool filled = row.pixels.back() == row.gauge.bottom;
      if (row.pixels.front() != row.gauge.background && filled == lastFilled) break;
    }
    return row;
  }
};

TEST_F(AnalyzerStateDisplayTest, FillBarAndTexts) {
  ASSERT_EQ(simtest::Run("Analyzer.SIZE 256."), "");
  ASSERT_EQ(simtest::Run("Analyzer.Arm"), "");
  Recording::written = 255;
  Recording::total = 255;
  ASSERT_EQ(simtest::Run("Analyzer.STATE"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  const std::string text = Text(*w);
  for (const char* shown : {"   state|", " DISable |", "   OFF   |", "   Arm   |", " trigger |", "  break  |",
                            "   used|", "255.|", "A.SIZE|", "256.|", "0%|", "   Mode|", "Fifo|", "Stack|",
                            "  RESet  |", "[:snapshot]SnapShot |", " AutoArm |", "  TDelay|"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  // The Arm radio button is the one set.
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e) {
    if (!(e->enable & w->geometry.elementMask) || !e->entry || e->kind != 2) continue;
    const std::string label = WIN_ElementLabel(*e);
    if (label == " DISable " || label == "   OFF   " || label == "   Arm   ") {
      EXPECT_EQ(WIN_ElementState(*e) & 1, label == "   Arm   " ? 1 : 0) << label;
    }
  }
  // 255 of 256 records: the bar stops one step short of the end.
  Row row = GaugeRow(*w, false);
  ASSERT_GT(row.pixels.size(), 10u);
  const std::size_t n = row.pixels.size();
  EXPECT_EQ(row.pixels[0], row.gauge.bottom);
  EXPECT_EQ(row.pixels[n / 2], row.gauge.bottom);
  EXPECT_EQ(row.pixels[n - 3], row.gauge.bottom);
  EXPECT_EQ(row.pixels[n - 1], row.gauge.background);
  // Full, wrapped at a quarter: the whole bar, and the wrap marker.
  Recording::written = 256;
  Recording::total = 256 + 64;
  row = GaugeRow(*w, true);
  ASSERT_EQ(row.pixels.size(), n);
  EXPECT_EQ(row.pixels[n - 1], row.gauge.bottom);
  const std::size_t marker = static_cast<std::size_t>(50 * (static_cast<int>(n) - 1) / 200);
  EXPECT_EQ(row.pixels[marker], row.gauge.top) << marker;
  EXPECT_EQ(row.pixels[marker + 2], row.gauge.bottom);
  EXPECT_NE(Text(*w).find("256.|"), std::string::npos);
  Screenshot("x11_analyzer_state.png");
}

// Using an element of the window makes it the input focus: the status line
// then shows the analyzer's state, its fill bar and the record count.
TEST_F(AnalyzerStateDisplayTest, UsingTheWindowShowsItsStatusLine) {
  ASSERT_EQ(simtest::Run("Analyzer.SIZE 256."), "");
  ASSERT_EQ(simtest::Run("Analyzer.Arm"), "");
  Recording::written = 128;
  Recording::total = 128;
  ASSERT_EQ(simtest::Run("Analyzer.STATE"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->elementCommand, nullptr);
  w->elementCommand(*w, kElementUsed);
  WIN_DrawAll(1);
  WIN_RedrawPass();
  ScreenDecoder d;
  for (const auto& r : ScreenRecorder::Requests()) {
    EXPECT_TRUE(player_.Send(r.stream));
    d.Apply(r.stream);
  }
  const std::string status = d.statusFields[0].second;
  EXPECT_NE(status.find("analyzer Arm [##########          ] 128."), std::string::npos) << status;
}

}  // namespace
