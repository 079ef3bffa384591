// Chart bitmaps: pixel runs into the glyphs behind a window's graphic cells.
#include "tests/window/chart_fixture.h"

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
