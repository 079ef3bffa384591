// Chart bitmaps: pixel runs into the glyphs behind a window's graphic cells.
#include "tests/window/chart_fixture.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/host/fmt.h"
#include "window/scrproto.h"

namespace {

TEST_F(ChartTest, RunsSetTheirPixelsAndContinueIntoTheNextCell) {
  WindowRecord* w = OpenChart(6, 3);
  ASSERT_EQ(w->bytesPerCell, 28);
  ASSERT_EQ(CHART_BodyPixelWidth(*w), 48);
  ASSERT_EQ(CHART_BodyPixelHeight(*w), 48);
  struct Case {
    bool vertical;
    int at, from, to;  // column x (vertical) or row y, and the run
    Pixels expected;
  };
  const Case cases[] = {
      {true, 3, 5, 2, {{3, 5}}},                                  // y2 < y: one pixel
      {true, 3, 5, 5, {{3, 5}}},
      {true, 9, 14, 17, {{9, 14}, {9, 15}, {9, 16}, {9, 17}}},    // into the cell below
      {false, 20, 6, 9, {{6, 20}, {7, 20}, {8, 20}, {9, 20}}},     // into the cell to the right
      {false, 20, 9, 6, {{9, 20}}},                               // x2 < x: one pixel
  };
  for (const Case& c : cases) {
    CHART_ClearBitmap(*w);
    if (c.vertical)
      CHART_DrawVerticalRun(*w, c.at, c.from, c.to, 0);
    else
      CHART_DrawHorizontalRun(*w, c.at, c.from, c.to, 0);
    EXPECT_EQ(SetPixels(*w, 6, 3), c.expected) << c.vertical << " " << c.at << " " << c.from << " " << c.to;
  }
  // The leftmost pixel of a cell is the highest bit of its plane byte.
  CHART_ClearBitmap(*w);
  CHART_DrawHorizontalRun(*w, 17, 8, 8, 0);
  EXPECT_EQ(CHART_CellGlyph(*w, 1, 1)[1], 0x80);
  // Pixels beyond the buffer are left alone.
  CHART_DrawVerticalRun(*w, -1, 0, 3, 0);
  CHART_DrawVerticalRun(*w, 100000, 0, 3, 0);
  EXPECT_EQ(SetPixels(*w, 6, 3).size(), 1u);
}

}  // namespace

namespace {

TEST(ChartScale, ScaleCodesMultiplyAndDivideByTheirFactor) {
  struct Case {
    std::int32_t code;
    std::int64_t value, scaled, unscaled;  // unscaled: value divided by the factor
  };
  const Case cases[] = {
      {0x18, 10, 30, 3},          // 24/16 * 2^1 = 3
      {0x0F, 16, 31, 8},          // 31/16
      {0x400, 5, 0, 0},           // exponent 64: nothing left
      {0x3F0, 1, INT64_MIN, 0},   // 2^63: the top bit alone
      {0x00, 5, 5, 5},
      {0x10, 5, 10, 2},
      {0x10, -7, -14, -4},        // arithmetic shifts round downward
      {0x01, 16, 17, 15},         // 17/16 below the octave
      {0x21, 1, 4, 0},            // (17 >> 2) with e = 2
      {0x51, 1, 34, 0},           // 17 << 1 with e = 5
      {0x18, -10, -30, -3},       // 16 * -10 / 24 truncates toward zero, then the shift
      {0x0F, -16, -31, -8},
      {0x441, 1, 0, 0},           // e - 4 = 64
      {0x431, 1, INT64_MIN, 0},   // 17 << 63 keeps only bit 63
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CHART_ScaleValue(c.code, c.value), c.scaled) << std::hex << c.code << " " << std::dec << c.value;
    EXPECT_EQ(CHART_UnscaleValue(c.code, c.value), c.unscaled) << std::hex << c.code << " " << std::dec << c.value;
  }
  EXPECT_EQ(CHART_UnscaleValue(0x18, 30), 10);
  EXPECT_EQ(CHART_UnscaleValue(0x0F, 31), 16);
  // Whole octaves go there and back exactly.
  for (std::int32_t code = 0; code <= 0x300; code += 0x10)
    EXPECT_EQ(CHART_UnscaleValue(code, CHART_ScaleValue(code, 12345)), 12345) << std::hex << code;
}

// The print slot of chart cells: the planes the data holds, ORed, the
// pixels moved to start at bit 7, and a printable character over them.
TEST(ChartPrint, CellsPrintTheirPlanesAsBitmapRows) {
  struct Written {
    std::vector<std::uint8_t> rows;
    int width = 0;
    std::vector<std::pair<int, std::uint8_t>> characters;
  } written;
  WinPrintCellOutput out;
  out.context = &written;
  out.bitmap = [](void* c, const std::uint8_t* rows, int width, int count) {
    auto* w = static_cast<Written*>(c);
    w->rows.assign(rows, rows + count);
    w->width = width;
  };
  out.character = [](void* c, int column, std::uint8_t ch) { static_cast<Written*>(c)->characters.push_back({column, ch}); };
  struct Case {
    int planeMask;
    int cellBytes;
    std::vector<std::uint8_t> expected;  // empty: nothing written
  };
  std::array<std::uint8_t, 76> data{};
  data[0] = 0b1010;   // plane 1, row 0
  data[17] = 0b0001;  // plane 2, row 1
  out.cellWidth = 4;
  out.cellHeight = 2;
  const Case cases[] = {
      {129, 28, {0xA0, 0x00}},  // one plane
      {135, 60, {0xA0, 0x10}},  // three planes
      {135, 12, {}},            // too little data for the planes
  };
  for (const Case& c : cases) {
    written = Written{};
    out.planeMask = c.planeMask;
    out.cellBytes = c.cellBytes;
    CHART_PrintCell(&out, 5, 0, 0xF000u | 'x', data.data());
    EXPECT_EQ(written.rows, c.expected) << c.planeMask << " " << c.cellBytes;
    if (!c.expected.empty()) {
      EXPECT_EQ(written.width, 4);
      ASSERT_EQ(written.characters.size(), 1u);
      EXPECT_EQ(written.characters[0], (std::pair<int, std::uint8_t>{5, 'x'}));
    }
  }
}

}  // namespace
