// The profile window of the analyzer's counters on a real X server, fed by
// the loopback box: the emulated trace unit counts 37 events in every
// second of its time stamp, "Analyzer.PROfile EVENTS 1s 100." samples it
// once a second on the test's clock, and the window system's chart glyphs,
// painted by the display back end, show the curve in the pixel row of 37
// events per second; once the counter is redefined the window is invalid
// and its chart shows the invalid mark.  The same for the event counter of the
// debugger: "COUNT.PROfile 1s 800." plots the box's 37 counts a second in
// their row, and FREQUENCY mode leaves the window invalid and its chart
// hatched as the display shows filler cells: its invalid mark.
// Screenshots are kept in the build directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "drivers/link.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/box_emulator.h"
#include "tests/support/kvn_test.h"
#include "tests/support/link_session.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "tools/count.h"
#include "tools/profwin.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/methods/anahw.h"
#include "window/chart.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

constexpr int kRate = 37;  // events per second

class ProfileWindowDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(box_.Start());
    ASSERT_EQ(linktest::ConnectEthernet(dir_.path(), box_.port()), "");
    started_ = true;
    EMU_SelectMessageEntry(0x20);
    EMU_System().systemState = kSysUp;
    AnalyzerHardware& h = ANA_Hardware();
    h.present = h.hardwareAnalyzer = true;
    h.ombrelquin = true;
    h.qorn = false;
    ANA_Analyzer().state = 0;
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
    }
    ANA_CounterTables().ombrelquin[0] = {"EVENTS", 1};
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      if (LINK_Started()) linktest::TorvixStop();
      box_.Stop();
    }
    DebuggerDisplayTest::TearDown();
  }
  void Play() {
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }
  // One second of the unit and one pass of the window system.
  void Second() {
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.levels[0] += kRate;
      box_.analyzer.trace.levelWord += 1000000;
    }
    FakeClock::AdvanceMs(1000);
    WIN_DrawAll(1);
  }

  // The chart of the pane (right of the value axis, below the time axis):
  // the pixel rows with ink in each pixel column, once two looks agree.
  struct Chart {
    int width = 0, height = 0;
    std::vector<std::vector<int>> inkRows;  // by column
  };
  Chart Look(const Player::WindowInfo& info) {
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
    Chart last;
    for (int attempt = 0; attempt < 30 && d; ++attempt) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d.get(), info.pane, &a)) break;
      Chart c;
      const int left = 12 * info.cellWidth, top = 2 * info.cellHeight;
      c.width = a.width - left;
      c.height = a.height - top;
      if (c.width <= 0 || c.height <= 0) break;
      XImage* image = XGetImage(d.get(), info.pane, left, top, static_cast<unsigned>(c.width),
                                static_cast<unsigned>(c.height), AllPlanes, ZPixmap);
      if (!image) break;
      std::map<unsigned long, int> count;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) ++count[XGetPixel(image, x, y)];
      unsigned long paper = 0;
      int most = 0;
      for (const auto& [pixel, n] : count)
        if (n > most) most = n, paper = pixel;
      c.inkRows.assign(static_cast<std::size_t>(c.width), {});
      for (int x = 0; x < c.width; ++x)
        for (int y = 0; y < c.height; ++y)
          if (XGetPixel(image, x, y) != paper) c.inkRows[static_cast<std::size_t>(x)].push_back(y);
      XDestroyImage(image);
      if (attempt > 0 && c.inkRows == last.inkRows) return c;
      last = std::move(c);
      std::this_thread::sleep_for(100ms);
    }
    return last;
  }

  // The chart area as the server shows it, once two looks agree.
  struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;  // by row
    unsigned long At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  };
  Pixels Grab(const Player::WindowInfo& info) {
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
    Pixels last;
    for (int attempt = 0; attempt < 30 && d; ++attempt) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d.get(), info.pane, &a)) break;
      Pixels c;
      const int left = 12 * info.cellWidth, top = 2 * info.cellHeight;
      c.width = a.width - left;
      c.height = a.height - top;
      if (c.width <= 0 || c.height <= 0) break;
      XImage* image = XGetImage(d.get(), info.pane, left, top, static_cast<unsigned>(c.width),
                                static_cast<unsigned>(c.height), AllPlanes, ZPixmap);
      if (!image) break;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) c.pixels.push_back(XGetPixel(image, x, y));
      XDestroyImage(image);
      if (attempt > 0 && c.pixels == last.pixels) return c;
      last = std::move(c);
      std::this_thread::sleep_for(100ms);
    }
    return last;
  }
  // The invalid mark on the screen: the chart of the window's body (the
  // core's pixels, as the display scales them) shows the hatch that the
  // display paints for filler cells, in the filler's two colours (palette
  // entries 3 and 1), along diagonals, and nothing else: no curve.
  void ExpectHatchedChart(WindowRecord& w, const char* shot) {
    Play();
    Screenshot(shot);
    const Player::WindowInfo info = player_.Window(w.number);
    ASSERT_NE(info.pane, 0u);
    const int sx = info.cellWidth / CHART_CellWidth(w), sy = info.cellHeight / CHART_CellHeight(w);
    ASSERT_GE(sx, 1);
    ASSERT_GE(sy, 1);
    const int width = CHART_BodyPixelWidth(w) * sx, height = CHART_BodyPixelHeight(w) * sy;
    const Pixels c = Grab(info);
    ASSERT_GE(c.width, width);
    ASSERT_GE(c.height, height);
    const unsigned long ink = player_.PaletteEntry(3), paper = player_.PaletteEntry(1);
    ASSERT_NE(ink, paper);
    int inks = 0, papers = 0, pairs = 0;
    int down = 0, up = 0, across = 0, below = 0;  // neighbours of the same colour
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned long v = c.At(x, y);
        ASSERT_TRUE(v == ink || v == paper) << "pixel " << x << "," << y << " 0x" << std::hex << v;
        (v == ink ? inks : papers) += 1;
        if (x + 1 < width && y + 1 < height) {
          ++pairs;
          down += v == c.At(x + 1, y + 1);
          up += c.At(x, y + 1) == c.At(x + 1, y);
          across += v == c.At(x + 1, y);
          below += v == c.At(x, y + 1);
        }
      }
    }
    // Both colours in good part, lined up along one diagonal rather than in
    // rows or columns.
    EXPECT_GT(inks, width * height / 10);
    EXPECT_GT(papers, width * height / 10);
    EXPECT_EQ(std::max(down, up), pairs);
    EXPECT_LT(across, pairs * 9 / 10);
    EXPECT_LT(below, pairs * 9 / 10);
  }
  // The curve on the screen: ink only in the given chart pixel row (counted
  // in the core's pixels), in `samples` rates that end one sample left of
  // the right edge (the newest point pairs the newest and the oldest slot).
  void ExpectCurveInRow(WindowRecord& w, int row, int samples, const char* shot) {
    Play();
    Screenshot(shot);
    const Player::WindowInfo info = player_.Window(w.number);
    ASSERT_NE(info.pane, 0u);
    const int coreWidth = CHART_BodyPixelWidth(w);
    // The display may draw a cell larger than the core's cell: a core pixel
    // is sx by sy pixels of the server.
    const int sx = info.cellWidth / CHART_CellWidth(w), sy = info.cellHeight / CHART_CellHeight(w);
    ASSERT_GE(sx, 1);
    ASSERT_GE(sy, 1);
    const Chart c = Look(info);
    ASSERT_GE(c.width, coreWidth * sx);
    int inkColumns = 0;
    for (int x = 0; x < c.width; ++x) {
      const auto& rows = c.inkRows[static_cast<std::size_t>(x)];
      if (rows.empty()) continue;
      ++inkColumns;
      const int coreX = x / sx;
      EXPECT_GE(coreX, coreWidth - 1 - samples) << x;
      EXPECT_LE(coreX, coreWidth - 2) << x;
      for (int y : rows) EXPECT_EQ(y / sy, row) << "pixel " << x << "," << y;
    }
    EXPECT_EQ(inkColumns, samples * sx);
  }

  LinkBoxEmulator box_;
  bool started_ = false;
  std::size_t sent_ = 0;
};

TEST_F(ProfileWindowDisplayTest, TheCountPerSecondIsPlottedInItsRowAndAnInvalidSourceShowsTheInvalidMark) {
  // A window as wide as 64 chart columns, 120 pixel rows high.
  WinPendingDefinition& pending = WIN_PendingDefinition();
  pending.x = 0;
  pending.y = 100;
  pending.width = 12 + 64;
  pending.height = 2 + 10;
  DEV_SetCurrent(DEV_Debugger());
  ASSERT_EQ(CBF_Execute("Analyzer.PROfile EVENTS 1s 100."), 1);
  WindowRecord* w = nullptr;
  for (int i = 0; i < WIN_Count() && !w; ++i)
    if (PROF_State(*WIN_At(i))) w = WIN_At(i);
  ASSERT_NE(w, nullptr);
  FakeClock::AdvanceMs(1);
  for (int i = 0; i < 6; ++i) Second();
  const ProfileWindow& p = *PROF_State(*w);
  ASSERT_FALSE(WIN_InvalidMark(*w));
  ASSERT_EQ(p.plot[0][1022], kRate * 256);
  Play();
  Screenshot("x11_profile_window_rate.png");

  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  const int coreWidth = CHART_BodyPixelWidth(*w), coreHeight = CHART_BodyPixelHeight(*w);
  ASSERT_GT(coreHeight, kRate);
  // The display may draw a cell larger than the core's cell: a core pixel
  // is sx by sy pixels of the server.
  const int sx = info.cellWidth / CHART_CellWidth(*w), sy = info.cellHeight / CHART_CellHeight(*w);
  ASSERT_GE(sx, 1);
  ASSERT_GE(sy, 1);
  const Chart c = Look(info);
  ASSERT_GE(c.width, coreWidth * sx);
  // Five rates, at the core's columns width-6 to width-2, all in the row of
  // 37 events per second counted from the bottom row.
  const int row = coreHeight - 1 - kRate;
  int inkColumns = 0;
  for (int x = 0; x < c.width; ++x) {
    const auto& rows = c.inkRows[static_cast<std::size_t>(x)];
    if (rows.empty()) continue;
    ++inkColumns;
    const int coreX = x / sx;
    EXPECT_GE(coreX, coreWidth - 6) << x;
    EXPECT_LE(coreX, coreWidth - 2) << x;
    for (int y : rows) EXPECT_EQ(y / sy, row) << "pixel " << x << "," << y;
  }
  EXPECT_EQ(inkColumns, 5 * sx);

  // The counter is redefined: the window is invalid and shows its mark,
  // no curve.
  ANA_CounterTables().ombrelquin[0] = {"RENAMED", 1};
  Second();
  EXPECT_TRUE(WIN_InvalidMark(*w));
  ExpectHatchedChart(*w, "x11_profile_window_invalid.png");
}

// The debugger's event counter counts 37 in every second of its time
// stamp.  In an event mode "COUNT.PROfile 1s 800." plots that rate in its
// pixel row; in FREQUENCY mode the counter keeps no running total: the
// window is invalid and its chart shows the hatch of its invalid mark; the
// hatch goes and the plot comes back once an event mode is chosen again.
// An interval of 0.5 s is refused.
TEST_F(ProfileWindowDisplayTest, TheCounterRateIsPlottedInItsRowAndFrequencyModeShowsTheInvalidMark) {
  COUNT_Register();
  {
    auto lock = box_.Lock();
    box_.counter = LinkBoxEmulator::Counter{};
    box_.counter.on = true;
    box_.counter.eventStep = kRate;
    box_.counter.stampStep = 1000000;  // one second of the time stamp a reading
  }
  COUNT_Reset(CounterInstance::Debugger);
  ASSERT_TRUE(COUNT_Present());
  WinPendingDefinition& pending = WIN_PendingDefinition();
  pending.x = 0;
  pending.y = 100;
  pending.width = 12 + 64;
  pending.height = 2 + 10;
  DEV_SetCurrent(DEV_Debugger());
  auto run = [](const char* line) {
    WIN_ClearMessageLine();
    CBF_Execute(line);
    return std::string(WIN_MessageHelpKey());
  };
  // A second, then a pass of the window system and the screen's redraw, as
  // the main loop runs them.
  auto pass = [this] {
    FakeClock::AdvanceMs(1000);
    WIN_DrawAll(1);
    Play();
  };
  ASSERT_EQ(run("COUNT.MODE EH"), "");
  // The module-bus input reaches the counter divided by 8: 37 counts a
  // second are 296 events a second, and with a full scale of 800 a pixel
  // row is 8 events a second high.
  ASSERT_EQ(COUNT_GetFactor(CounterInstance::Debugger), 8);
  ASSERT_EQ(run("COUNT.PROfile 1s 800."), "");
  WindowRecord* w = nullptr;
  for (int i = 0; i < WIN_Count() && !w; ++i)
    if (PROF_State(*WIN_At(i))) w = WIN_At(i);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(run("COUNT.PROfile 0.5s"), "##cbf_invval");
  EXPECT_EQ(WIN_Count(), 1);
  FakeClock::AdvanceMs(1);
  for (int i = 0; i < 6; ++i) {
    pass();
  }
  ASSERT_FALSE(WIN_InvalidMark(*w));
  ASSERT_EQ(PROF_State(*w)->plot[0][1022], kRate * 8 * 256);
  // 296 events a second at 8 a pixel row: 37 rows above the bottom row.
  const int row = CHART_BodyPixelHeight(*w) - 1 - kRate;
  ExpectCurveInRow(*w, row, 5, "x11_profile_window_counter.png");

  ASSERT_EQ(run("COUNT.MODE F"), "");
  for (int i = 0; i < 2; ++i) {
    pass();
  }
  EXPECT_TRUE(WIN_InvalidMark(*w));
  ExpectHatchedChart(*w, "x11_profile_window_frequency.png");

  // Back in an event mode the hatch goes and the ring refills from empty.
  ASSERT_EQ(run("COUNT.MODE EH"), "");
  for (int i = 0; i < 4; ++i) {
    pass();
  }
  ASSERT_FALSE(WIN_InvalidMark(*w));
  ExpectCurveInRow(*w, row, 3, "x11_profile_window_counter_again.png");
}

}  // namespace

