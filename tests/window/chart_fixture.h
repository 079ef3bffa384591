// Fixture for the chart tests: a graphic window of one plane whose draw
// handler sets the pixels of a picture, and readers of its bitmap and of the
// glyphs that the requests carried.
#pragma once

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

}  // namespace
