// The graphic-cell senders that the redraw pass calls, through the host
// driver to the recording screen driver, read back by the screen decoder.
#include "tests/window/chart_fixture.h"

namespace {

TEST_F(ChartTest, BlankBodyTravelsAsOneGlyphWithARepeatAndOnlyChangedGlyphsFollow) {
  WindowRecord* w = OpenChart(40, 2);
  Update();
  // Each line of 40 blank cells: one glyph (no planes) repeated 40 times.
  const std::vector<std::uint8_t> blankRun{3, 40, 0x40};
  const auto& stream = LastRequestStream();
  int runs = 0;
  for (auto it = stream.begin(); (it = std::search(it, stream.end(), blankRun.begin(), blankRun.end())) != stream.end();
       ++it)
    ++runs;
  EXPECT_EQ(runs, 2);
  ScreenDecoder& d = Decode();
  for (int column = 0; column < 40; ++column) {
    const std::vector<std::uint8_t>* payload = d.GraphicPayload(w->number, column + 4, 1);
    ASSERT_NE(payload, nullptr) << column;
    EXPECT_EQ(*payload, std::vector<std::uint8_t>{0x40}) << column;
  }

  // A redraw without changes sends no glyph.
  ClearRecorded();
  w->redraw |= kRedrawFull;
  Update();
  EXPECT_TRUE(SentGlyphs(*w, 40, 2).empty());

  // One changed pixel: only its cell travels, with the pixel in it.
  ClearRecorded();
  g_picture = {{5 * 8 + 3, 16 + 2}};
  w->redraw |= kRedrawFull;
  Update();
  EXPECT_EQ(SentGlyphs(*w, 40, 2), (std::set<std::pair<int, int>>{{5, 1}}));
  const std::vector<std::uint8_t>* payload = Recent(*w).GraphicPayload(w->number, 5 + 4, 2);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(*payload, (std::vector<std::uint8_t>{0x41, 0x21, 0x10, 0xF0}));  // plane 0, row 2: column 3
  // The previous bitmap now holds what the display shows.
  EXPECT_EQ(w->graphicShown, w->graphicCurrent);
}

TEST_F(ChartTest, GlyphsBeyondOneRequestTravelInFollowingRequests) {
  // Every cell a different glyph: far more than one request holds.
  const int columns = 120, lines = 40;
  WindowRecord* w = OpenChart(columns, lines);
  for (int line = 0; line < lines; ++line)
    for (int column = 0; column < columns; ++column)
      for (int row = 0; row < 16; ++row)
        if ((column * 7 + line * 3 + row) % 5 != 0) g_picture.insert({column * 8 + (row + column) % 8, line * 16 + row});
  ClearRecorded();
  Update();
  ASSERT_GT(ScreenRecorder::Requests().size(), 2u);
  const ScreenDecoder& d = Recent(*w);
  for (int line = 0; line < lines; ++line)
    for (int column = 0; column < columns; ++column) {
      const std::vector<std::uint8_t>* payload = d.GraphicPayload(w->number, column + 4, line + 1);
      ASSERT_NE(payload, nullptr) << column << " " << line;
      std::uint8_t expected[256];
      const std::size_t n =
          SCR_EncodeBitmapCell(expected, sizeof expected, CHART_CellGlyph(*w, column, line), 0x81, 8, 16, 74);
      ASSERT_EQ(*payload, std::vector<std::uint8_t>(expected, expected + n)) << column << " " << line;
    }
}

}  // namespace
