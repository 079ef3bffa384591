// The timing diagram over a real recording of the built-in simulator,
// without a display: the UART plug-in's timer interrupts the ticker program
// (tests/program/fixtures/ticker/), whose handler writes the number of
// interrupts into ticks, and the analyzer keeps the first 2048 bus cycles.
// "Trace.Timing Address Data" opens zoomed to the whole recording by the
// rule of a zoom to a range; in the chart cells each row changes at the
// pixel columns of the records that change its value, shows the toggle
// layer alone where the value changes more than once in a column, and the
// characters in its bars spell the value it holds there.  Over the records
// around the counter's second write, the bar after the write says
// 00000002.  The same as the X test of the program shows on the screen
// (tests/x11/timing_program_test.cpp), read from the cells.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "simul/simrec.h"
#include "tests/program/timing_expect.h"
#include "tests/support/load_fixture.h"
#include "trace/core/analyzer.h"
#include "trace/display/chartwin.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasim.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

using timingexpect::Mark;
using timingexpect::Record;
using timingexpect::RowPicture;
using timingexpect::View;

const std::string kPlugin = std::string(KVN_BINARY_DIR) + "/tests/plugins/uartplugin.so";
const std::string kProgram = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/ticker/ticker.elf";

class TimingRecordingTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    // Cells of 8 x 16 pixels, as the X display's font gives them.
    WIN_SetDisplayMaximum(300, 60, 8, 16);
    WIN_SetScreenSize(300, 60);
    ANA_RegisterSimulatorLayers();
    Up();
    CHART_RegisterCommands();
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    ANA_RegisterSimulatorLayers();
    LoadTest::TearDown();
  }

  // Records the program's first bus cycles as the start-up script of the
  // program tests does (timingexpect::RecordingScript), the run stopped
  // once the analyzer's memory is full.
  void RecordRun() {
    for (const std::string& line :
         {"Data.LOAD.Elf " + kProgram, "SIM.LOAD " + kPlugin + " 0x100000 " +
                                           std::to_string(timingexpect::kPeriodCycles) + ".",
          std::string("Register.Set PC 0"), "Analyzer.SIZE " + std::to_string(timingexpect::kRecords) + ".",
          std::string("Analyzer.Mode Stack"), std::string("Analyzer.Init"), std::string("Analyzer.Arm"),
          std::string("Go")})
      ASSERT_EQ(Run(line), "") << line << ": " << Message();
    // The ring stops recording when it is full; the program runs on.
    auto recorded = [] {
      std::int32_t count = 0;
      SIMUL_BusTraceState(&count, nullptr);
      return count;
    };
    for (int i = 0; i < 400 && recorded() < timingexpect::kRecords; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(recorded(), timingexpect::kRecords);
    ASSERT_EQ(Run("Break"), "");
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
  }
  // The records of the analyzer's trace object, oldest first.
  static std::vector<Record> Records() {
    TraceSource& o = ANA_Source();
    EXPECT_NE(o.stateFn(&o, nullptr), -1);
    std::vector<Record> list;
    for (std::int32_t n = *o.firstCell; n <= *o.lastCell; ++n) {
      TraceRecord r;
      EXPECT_EQ(o.readFn(&o, n, &r, kTraceReadAll), 0);
      list.push_back({n, "", r.logicalAddress.offset, "", r.dataCopy[0], r.timestamp});
    }
    return list;
  }
  // Opens the chart and runs the window system's passes until it is drawn.
  static WindowRecord* Open(const std::string& line) {
    EXPECT_EQ(Run("WinPOS 0. 0. 120. 6."), "");
    const int before = WIN_Count();
    EXPECT_EQ(Run(line), "") << line << ": " << Message();
    if (WIN_Count() != before + 1) return nullptr;
    WindowRecord* w = WIN_At(0);
    for (int k = 0; k < 100; ++k) {
      WIN_SetDrawIncomplete(false);
      WIN_DrawPass();
      if (!WIN_DrawIncomplete()) break;
    }
    EXPECT_FALSE(WIN_DrawIncomplete());
    return w;
  }
  // A row of the chart cells: layers 0 and 1 without 2 are an edge, layer
  // 2 alone the toggle mark; a cell whose layers are clear holds a
  // character (a blank counts as none).
  static RowPicture Row(WindowRecord& w, int row) {
    RowPicture p;
    const int W = CHART_CellWidth(w), cells = CHART_AreaColumns(w);
    for (int c = 0; c < cells; ++c) {
      const std::uint8_t* cell = CHART_AreaCell(w, c, row);
      const bool text = cell && !cell[0] && !cell[1] && !cell[2] && !cell[3] && cell[kChartLayerCharacter];
      p.text.push_back(text && cell[kChartLayerCharacter] != ' ' ? static_cast<char>(cell[kChartLayerCharacter]) : 0);
      for (int x = 0; x < W; ++x) {
        const int bit = W - 1 - x;
        auto on = [&](int layer) { return cell && !text && (cell[layer] >> bit & 1); };
        p.marks.push_back(on(2) && !on(0) && !on(1) ? Mark::kToggle : on(0) && on(1) && !on(2) ? Mark::kChange
                                                                                            : Mark::kNone);
        p.marker.push_back(false);
      }
    }
    return p;
  }
  // The chart's view is the one the rule gives, and both rows show what the
  // records give under it.
  static RowPicture Expect(WindowRecord& w, const std::vector<Record>& records, const View& view) {
    const ChartWindowState* s = CHART_State(w);
    EXPECT_NE(s, nullptr);
    if (!s) return {};
    EXPECT_EQ(s->view.scaleCode, view.code);
    EXPECT_EQ(s->view.left, view.left);
    const int W = CHART_CellWidth(w), cells = CHART_AreaColumns(w);
    const RowPicture data = Row(w, 1);
    for (const auto& [name, row, value] :
         {std::tuple{"address", 0, &timingexpect::AddressOf}, std::tuple{"data", 1, &timingexpect::DataOf}})
      for (const std::string& p : timingexpect::Problems(Row(w, row), records, view, value, W, cells))
        ADD_FAILURE() << name << ": " << p;
    return data;
  }
};

TEST_F(TimingRecordingTest, RowsChangeAtTheRecordsPixelColumnsWithTheirValuesInTheBars) {
  ASSERT_NO_FATAL_FAILURE(RecordRun());
  const std::vector<Record> records = Records();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(timingexpect::kRecords));

  WindowRecord* whole = Open("Trace.Timing Address Data");
  ASSERT_NE(whole, nullptr);
  const int width = CHART_AreaPixelWidth(*whole);
  ASSERT_EQ(CHART_CellWidth(*whole), 8);
  ASSERT_EQ(width, (120 - 17) * 8);  // the window's width less the name column
  const View opened = timingexpect::ZoomToRange(records.front().time, records.back().time, width);
  Expect(*whole, records, opened);
  // The status line above the ruler gives the time of one cell: 2.000 us.
  ASSERT_EQ(8 * timingexpect::PerPixel16(opened.code) / 16, 2 * 12800);
  std::string header;
  for (int line = 0; line < whole->bufferHeight && line < 4; ++line) {
    for (int c = 0; c < whole->bufferWidth; ++c)
      header += static_cast<char>(whole->cells[static_cast<std::size_t>(line * whole->bufferWidth + c)] & 0xFF);
    header += '\n';
  }
  EXPECT_NE(header.find("scale:2.000us"), std::string::npos) << header;

  // Record numbers count from 1 in Stack mode: records[n - 1] is record n.
  const Record& write = records[811 - 1];
  ASSERT_EQ(write.address, timingexpect::kTicks);
  ASSERT_EQ(write.data, 2u);
  WindowRecord* range = Open("Trace.Timing (809.)--(813.) Address Data");
  ASSERT_NE(range, nullptr);
  const View view = timingexpect::ZoomToRange(records[809 - 1].time, records[813 - 1].time, width);
  const RowPicture data = Expect(*range, records, view);
  const std::int64_t x = view.Pixel(write.time);
  ASSERT_GE(x, 0);
  ASSERT_LT(x, static_cast<std::int64_t>(data.marks.size()));
  EXPECT_EQ(data.marks[static_cast<std::size_t>(x)], Mark::kToggle);
  bool written = false;
  for (const timingexpect::Word& w : timingexpect::Words(data.text))
    written |= w.text == "00000002" && w.cell * CHART_CellWidth(*range) > x;
  EXPECT_TRUE(written);
}

TEST_F(TimingRecordingTest, AWindowOpenedBeforeTheRecordingShowsItWholeOnceItStops) {
  ASSERT_EQ(Run("Analyzer.Init"), "");
  WindowRecord* w = Open("Trace.Timing Address Data");
  ASSERT_NE(w, nullptr);
  ASSERT_NO_FATAL_FAILURE(RecordRun());
  for (int k = 0; k < 100; ++k) {
    WIN_SetDrawIncomplete(false);
    WIN_DrawPass();
    if (!WIN_DrawIncomplete()) break;
  }
  const std::vector<Record> records = Records();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(timingexpect::kRecords));
  Expect(*w, records,
         timingexpect::ZoomToRange(records.front().time, records.back().time, CHART_AreaPixelWidth(*w)));
}

}  // namespace
