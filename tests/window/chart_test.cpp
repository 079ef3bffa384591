// Chart bitmaps: pixel runs into the glyphs behind a window's graphic cells,
// and the graphic-cell senders that the redraw pass calls, read back by the
// screen decoder.
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "tests/window/draw_fixture.h"
#include "window/chart.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// The picture the draw handler puts into the bitmap: the pixels to set.
Pixels g_picture;
std::uint32_t g_word = 0;

int DrawPicture(WindowRecord& w) {
  CHART_ClearBitmap(w);
  for (const auto& [x, y] : g_picture) CHART_DrawVerticalRun(w, x, y, y, 0);
  g_word ^= kChartToggle;
  CHART_FillBody(w, g_word);
  return 1;
}

class ChartTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    g_picture.clear();
  }
  // A graphic window of one plane whose body is `columns` x `lines` cells.
  WindowRecord* OpenChart(int columns, int lines) {
    WIN_SetDefiningCommand("CHART", "");
    WindowRecord* w = WIN_Define(kDefGraphic, 4, 2, 4, 1, 0);
    w->draw = &DrawPicture;
    CHART_StandardHandlers(*w);
    WIN_PendingDefinition().width = columns + 4;
    WIN_PendingDefinition().height = lines + 1;
    WIN_Open();
    w->stepX = 8;
    w->stepY = 16;
    g_word = CHART_BodyWord(*w, kChartOnePlane);
    decoder_.SetGraphicKind(w->number, ScreenDecoder::GraphicKind::BitmapPlanes4);
    return w;
  }
  // The pixels set in the bitmap of the body (columns x lines cells).
  static Pixels SetPixels(WindowRecord& w, int columns, int lines) {
    Pixels set;
    for (int y = 0; y < lines * 16; ++y)
      for (int x = 0; x < columns * 8; ++x)
        if (CHART_PixelSet(w, x, y, 0)) set.insert({x, y});
    return set;
  }
  // A decoder of only the requests since ClearRecorded.
  const ScreenDecoder& Recent(const WindowRecord& w) {
    recent_ = std::make_unique<ScreenDecoder>();
    recent_->SetGraphicKind(w.number, ScreenDecoder::GraphicKind::BitmapPlanes4);
    for (const auto& r : ScreenRecorder::Requests()) recent_->Apply(r.stream);
    EXPECT_TRUE(recent_->Errors().empty());
    return *recent_;
  }
  std::unique_ptr<ScreenDecoder> recent_;
  // The body cells (column, line) that the requests since ClearRecorded
  // carried a glyph for.
  std::set<std::pair<int, int>> SentGlyphs(const WindowRecord& w, int columns, int lines) {
    const ScreenDecoder& d = Recent(w);
    std::set<std::pair<int, int>> sent;
    for (int line = 0; line < lines; ++line)
      for (int column = 0; column < columns; ++column)
        if (d.GraphicPayload(w.number, column + 4, line + 1)) sent.insert({column, line});
    return sent;
  }
};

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
