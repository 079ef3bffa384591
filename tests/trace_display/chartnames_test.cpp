// The names of a channel chart's rows: a channel named with the NAME group
// shows its polarity ("-") and its mark ("#") behind its name, and the rows
// of bit channels marked Red or Mark reach the display with their mark in
// the tag (512 and 1024 above the chart's own).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/sim_debugger.h"
#include "tests/trace_display/chart_window.h"
#include "tests/trace_display/test_trace.h"
#include "trace/display/chartwin.h"
#include "trace/display/names.h"
#include "trace/items/channels.h"
#include "trace/items/itemtable.h"
#include "trace/items/listitem.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// Fixture that puts the name and item modules' shared settings into a known state, then lets a
// test fill a chart window's state by hand, draw it and read back its screen cells.
class ChartNamesTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    NAME_SetBackendHooks(NameBackendHooks{});
    ANA_ItemConfig() = ItemConfig{};
    ANA_ItemConfig().variantFlags = 0x10;
    ANA_ItemConfig().portAnalyzer = true;
    ANA_SetupListColumns();
    charttest::InitScreen();
  }
  // The chart is closed first, while the hooks and item settings it was drawn with are still in
  // place; resetting them afterwards keeps them from reaching the next test.
  void TearDown() override {
    charttest::CloseChartWindow(window_);
    NAME_SetBackendHooks(NameBackendHooks{});
    ANA_ItemConfig() = ItemConfig{};
    SimDebuggerTest::TearDown();
  }
  // Returns a copy; an unknown bit fails the test but still yields an empty item, so the caller
  // never dereferences null.
  static ListItem Channel(std::int32_t bit) {
    char name[32];
    const ListItem* item = NAME_FindByBit(bit, name);
    EXPECT_NE(item, nullptr) << bit;
    return item ? *item : ListItem{};
  }
  // The low byte of a cell is its character; the bits above it are dropped here.
  std::string Line(int line, int column, int count) const {
    std::string s;
    for (int i = 0; i < count; ++i)
      s += static_cast<char>(window_->cells[static_cast<std::size_t>(line) * window_->bufferWidth + column + i] & 0xFF);
    return s;
  }
  // The whole cell word, tag included, at the first column right of the names; row 0 is the first
  // line below the header.
  std::uint32_t BodyWord(int row) const {
    return window_->cells[static_cast<std::size_t>(window_->bufferTop + row) * window_->bufferWidth +
                          window_->bufferLeft];
  }

  WindowRecord* window_ = nullptr;
  // The chart state holds this pointer's address and the window stays open until TearDown, so it
  // must outlive the test body.
  TraceObject* slot_ = nullptr;
};

TEST_F(ChartNamesTest, NamedChannelsShowTheirMarksInTheNameAndTheTag) {
  ASSERT_EQ(Run("NAME.Set P.3 data- MARK"), "");
  ASSERT_EQ(Run("NAME.Set P.4 strobe RED"), "");
  listtest::TestTrace trace(0, 99);
  slot_ = &trace.object;
  WIN_SetDefiningCommand("Trace.Timing", "");
  window_ = charttest::DefineGraphicWindow(kDefGraphic12, 17, 4, 20, 3);
  ASSERT_NE(window_, nullptr);
  ChartWindowState& s = CHART_CreateState(*window_);
  s.traceSlot = &slot_;
  s.items = {Channel(3), Channel(4), Channel(5)};
  s.itemCount = 3;
  s.view.perPixel16 = CHART_ZoomFactor(0);
  s.view.follow = kChartFollowNone;
  s.traceGeneration = trace.object.generation;
  s.analysisState = 0;
  // Results 1 and 3 ask for another pass, any other ends the loop; the cap of 40 stops a chart
  // that never settles.
  for (int i = 0; i < 40; ++i) {
    const int result = CHART_DrawWindow(*window_);
    if (result >= 1 && result <= 3) window_->redraw &= ~0xFFFFu;
    if (result != 1 && result != 3) break;
  }
  struct Row {
    const char* name;
    std::string text;
    std::uint32_t tagAbovePlain;
  };
  const Row rows[] = {
      {"inverted and marked", "p.DATA-#   ", 1024},
      {"red", "p.STROBE   ", 512},
  };
  // Channel 5 has no NAME.Set here, so its row is the reference: the red row's word must be
  // exactly this plus 512.
  const std::uint32_t plain = BodyWord(2);
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(rows[r].name);
    EXPECT_EQ(Line(window_->bufferTop + r, 2, 11), rows[r].text);
    EXPECT_EQ(BodyWord(r), plain + rows[r].tagAbovePlain);
  }
}

}  // namespace
