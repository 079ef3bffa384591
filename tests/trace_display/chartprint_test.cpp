// What a cell of a chart window's bitmap prints as in text: a row-chart
// cell by its drawing layers and its character byte (bars, edges and
// toggles are drawings; a bus value's or a note's characters print as
// themselves; marker lines and a connector that only passes through the
// row print nothing), a cell of the graphic kinds by whether anything is
// drawn in it at all.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/display/chartwin.h"
#include "window/win.h"

namespace {

struct Case {
  const char* name;
  std::vector<std::pair<int, std::uint8_t>> bytes;  // byte index, value
  int expected;
};

TEST(ChartPrintCharacter, RowChartCellsPrintTheirBarsAndTheirTextOnly) {
  WindowRecord w;
  w.bytesPerCell = kChartCellBytes;
  const Case cases[] = {
      {"nothing", {}, -1},
      {"marker lines and the column attribute", {{5, 0x80}, {6, 0x10}, {8, 0x01}, {9, 0x02}, {11, 0x3}}, -1},
      {"a low line", {{0, 0xFF}}, 0},
      {"a running bar", {{0, 0xF0}, {1, 0xF0}}, 0},
      {"a falling edge", {{0, 0x80}, {1, 0x80}, {3, 0x80}}, 0},
      {"a record mark", {{4, 0x0F}}, 0},
      {"a toggle mark", {{2, 0x08}}, 0},
      {"a connector that passes", {{2, 0x10}, {7, 0x10}}, -1},
      {"a connector's end in a bar", {{1, 0xFF}, {7, 0x10}}, 0},
      {"a character", {{7, 'A'}}, 'A'},
      {"a character under a marker line", {{7, '7'}, {6, 0x40}}, '7'},
      {"a blank before a value", {{7, ' '}}, ' '},
      {"the lower half of a connector alone", {{7, 0x80}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, kChartCellBytes> cell{};
    for (const auto& [at, value] : c.bytes) cell[static_cast<std::size_t>(at)] = value;
    EXPECT_EQ(CHART_PrintCharacter(w, cell.data()), c.expected);
  }
}

TEST(ChartPrintCharacter, PlaneCellsPrintWhetherAnythingIsDrawn) {
  WindowRecord w;
  w.bytesPerCell = 48;
  std::vector<std::uint8_t> cell(48, 0);
  EXPECT_EQ(CHART_PrintCharacter(w, cell.data()), -1);
  cell[40] = 0x04;  // one pixel in the third plane
  EXPECT_EQ(CHART_PrintCharacter(w, cell.data()), 0);
}

}  // namespace
