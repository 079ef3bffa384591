// What the display back end computes without a display: scroll-bar ranges,
// progress fills, the scroll codes of paging buttons, control and waveform
// glyph shapes and chart cells composed into an image in memory.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/x11/x11int.h"

namespace {

TEST(ScrollRange, ValuesOfTheCoreRange) {
  struct Case {
    int total, position, visible;
    X11ScrollValues expected;
  };
  const std::vector<Case> cases = {
      {10, 8, 5, {41060, 32768, 8192, 8, 2}},  // the visible part is cut at the end
      {10, 12, 5, {41060, 9 * 4096, 4096, 9, 1}},  // past the end: the last line, one visible
      {100, 0, 20, {409700, 0, 81920, 0, 20}},
      {0, 0, 0, {100, 0, 0, 0, 0}},
      {0, 3, 1, {100, 0, 4096, 0, 1}},  // an empty range keeps the position at 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(X11_ScrollRange(c.total, c.position, c.visible), c.expected) << c.total << " " << c.position;
}

TEST(ScrollRange, PagingButtonCodes) {
  EXPECT_EQ(X11_ArrowScrollCode(5), 20);           // left
  EXPECT_EQ(X11_ArrowScrollCode(5 + 0x200), 17);   // right
  EXPECT_EQ(X11_ArrowScrollCode(5 + 0x100), 24);   // up
  EXPECT_EQ(X11_ArrowScrollCode(5 + 0x300), 18);   // down
}

TEST(ProgressFill, SpansOfTheValues) {
  struct Case {
    int start, end, width;
    X11ProgressSpan expected;
  };
  const std::vector<Case> cases = {
      {50, 100, 400, {100, 200}},  // 254 with end 100 and start 50: the second quarter
      {-1, 200, 400, {0, 400}},
      {-1, 250, 400, {0, 400}},    // at most the width
      {-1, -1, 400, {0, 0}},       // off
      {-1, 1, 300, {0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(X11_ProgressSpanOf(c.start, c.end, c.width), c.expected) << c.end;
}

// The line of a shape list that lies on row y across x (horizontal lines).
bool HasHorizontal(const std::vector<X11Shape>& shapes, int y, int x1, int x2) {
  for (const X11Shape& s : shapes)
    if (s.kind == X11Shape::Kind::Line && s.y1 == y && s.y2 == y && s.x1 == x1 && s.x2 == x2) return true;
  return false;
}

TEST(WaveformGlyphs, EdgesJoinTheLevelsOfTheNextCell) {
  const int W = 8, H = 16, y = 32;
  const int cy = y + H / 2, f = H / 5, k = (H / 2 - H / 5) / 2;  // k = 2
  // "/" then "^": the rising edge ends k pixels inside the next cell at the
  // high level that "^" continues.
  const std::vector<X11Shape> rise = X11_ControlGlyph('/', 0, y, W, H, false, false);
  ASSERT_EQ(rise.size(), 2u);
  EXPECT_EQ(rise[1].x2, W + k);
  EXPECT_EQ(rise[1].y2, cy - 2 * k);
  const std::vector<X11Shape> high = X11_ControlGlyph('^', W, y, W, H, false, false);
  EXPECT_TRUE(HasHorizontal(high, cy - 2 * k, W + k + 1, 2 * W - 1));
  // "\" then "0": the falling edge ends on the low line of the next cell.
  const std::vector<X11Shape> fall = X11_ControlGlyph('\\', 0, y, W, H, false, false);
  EXPECT_EQ(fall[1].y2, cy + 2 * k);
  const std::vector<X11Shape> low = X11_ControlGlyph('0', W, y, W, H, false, false);
  EXPECT_TRUE(HasHorizontal(low, y + H - f - 1, W, 2 * W - 1));
  EXPECT_EQ(cy + 2 * k, y + H - f - 1);
  // "/" then "1": the edge reaches the high line's region (within a pixel).
  const std::vector<X11Shape> one = X11_ControlGlyph('1', W, y, W, H, false, false);
  EXPECT_TRUE(HasHorizontal(one, y + f, W, 2 * W - 1));
  EXPECT_LE(rise[1].y2 - (y + f), 1);
}

TEST(ControlGlyphs, TicksFacesAndSwatches) {
  // Level ticks double their step in cells wider than 8 pixels.
  EXPECT_EQ(X11_ControlGlyph(0x43, 0, 0, 8, 16, false, false)[0].x1, 3);
  EXPECT_EQ(X11_ControlGlyph(0x43, 0, 0, 10, 16, false, false)[0].x1, 6);
  // Row ticks double in cells higher than 16 pixels.
  EXPECT_EQ(X11_ControlGlyph(0x4A, 0, 0, 8, 16, false, false)[1].y1, 2);
  EXPECT_EQ(X11_ControlGlyph(0x4A, 0, 0, 8, 20, false, false)[1].y1, 4);
  // 0x21 with the face bit shows only the green face.
  const std::vector<X11Shape> face = X11_ControlGlyph(0x21, 0, 0, 8, 16, false, true);
  ASSERT_FALSE(face.empty());
  EXPECT_EQ(face[0].gc, X11GcRole::Green);
  for (const X11Shape& s : face) EXPECT_NE(s.gc, X11GcRole::Yellow);
  // Swatches: standard colours 64-71 and 72-79.
  EXPECT_EQ(X11_ControlGlyph(0xE3, 0, 0, 8, 16, false, false).back().palette, 67);
  EXPECT_EQ(X11_ControlGlyph(0xF5, 0, 0, 8, 16, false, false).back().palette, 77);
  // Unknown codes draw nothing.
  EXPECT_TRUE(X11_ControlGlyph(0xFE, 0, 0, 8, 16, false, false).empty());
}

// ---- Chart cells in memory ----------------------------------------------------------------------

class ChartImage : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = 0x1000 + static_cast<std::uint32_t>(i);
    buffer_.assign(256 * 32, 0xDEADBEEF);
    image_.data = reinterpret_cast<std::uint8_t*>(buffer_.data());
    image_.width = 256;
    image_.height = 32;
    image_.bytesPerLine = 256 * 4;
    image_.bitsPerPixel = 32;
    setup_.imagePixels = pixels_.data();
    setup_.background = pixels_[1];
  }
  std::uint32_t At(int x, int y) const { return buffer_[static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)]; }
  static std::uint32_t Entry(int i) { return 0x1000 + static_cast<std::uint32_t>(i); }

  std::array<std::uint32_t, 96> pixels_{};
  std::vector<std::uint32_t> buffer_;
  X11ImageBuffer image_;
  X11ChartSetup setup_;
};

TEST_F(ChartImage, PlaneCellsWithARepeat) {
  setup_.mode = 3;
  setup_.style = 0x40;
  // Plane 0: row record 0x10 takes 16 rows from row 1 (clipped at 15).
  std::vector<std::uint8_t> s = {0x41, 0x10};
  for (int i = 0; i < 16; ++i) s.push_back(0x80);  // column 0
  s.push_back(0xF0);
  // 0x03 0x05 and a plane-2 cell: five cells of colour 2 at column 7.
  s.insert(s.end(), {0x03, 0x05, 0x42, 0x00});
  for (int i = 0; i < 16; ++i) s.push_back(0x01);
  s.push_back(0xF0);
  s.push_back(0x01);  // ends the sequence
  const X11ChartResult r = X11_ComposeChartCells(s, 0, 1, setup_, image_);
  EXPECT_EQ(r.next, s.size() - 1);
  EXPECT_EQ(r.cells, 6);
  EXPECT_EQ(r.width, 48);
  EXPECT_EQ(At(0, 0), Entry(1));   // row 0 is not set
  EXPECT_EQ(At(0, 1), Entry(65));  // value 1: standard colour 65
  EXPECT_EQ(At(0, 15), Entry(65));
  EXPECT_EQ(At(1, 5), Entry(1));
  for (int cell = 1; cell <= 5; ++cell) {
    EXPECT_EQ(At(cell * 8 + 7, 3), Entry(66)) << cell;  // value 2: colour 66
    EXPECT_EQ(At(cell * 8 + 6, 3), Entry(1)) << cell;
  }
  EXPECT_EQ(At(48, 3), 0xDEADBEEFu);  // nothing past the sequence
}

TEST_F(ChartImage, PixelCellsClipAndClearTheirBackground) {
  setup_.mode = 1;
  // 130 pixels of one colour in an 8 x 16 cell of 128 pixels: the rest is dropped.
  std::vector<std::uint8_t> s = {0x05, 130, 0x11, 0x22, 0x33, 0, 0x05, 3, 0x44, 0x55, 0x66, 0, 0x02};
  const X11ChartResult r = X11_ComposeChartCells(s, 0, 1, setup_, image_);
  EXPECT_EQ(r.next, s.size() - 1);
  EXPECT_EQ(r.cells, 2);
  // Blue, green, red bytes make 0xRRGGBB words.
  EXPECT_EQ(At(7, 15), 0x332211u);
  EXPECT_EQ(At(8, 0), 0x665544u);
  EXPECT_EQ(At(11, 0), Entry(1));  // not covered: the background
  // On an image of 16 bits per pixel only the background is written.
  std::vector<std::uint32_t> put;
  X11ImageBuffer other;
  other.width = 64;
  other.height = 32;
  other.bitsPerPixel = 16;
  other.put = [&](int, int, std::uint32_t pixel) { put.push_back(pixel); };
  X11_ComposeChartCells(s, 0, 1, setup_, other);
  ASSERT_FALSE(put.empty());
  for (std::uint32_t p : put) EXPECT_EQ(p, Entry(1));
}

TEST_F(ChartImage, TimingOverlayShowsBothLevels) {
  setup_.mode = 22;
  setup_.style = 0x80;
  setup_.lineColour = 0x777;
  // Header bit 3 with bit 7: u = h, an overlay character in mode 22.
  std::vector<std::uint8_t> s = {0x88, 'Z', 0x02};
  const X11ChartResult r = X11_ComposeChartCells(s, 0, 1, setup_, image_);
  EXPECT_TRUE(r.overlay);
  EXPECT_EQ(r.overlayText, "Z");
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(At(x, 2), 0x777u) << x;
    EXPECT_EQ(At(x, 13), 0x777u) << x;
    EXPECT_EQ(At(x, 7), Entry(1)) << x;
  }
}

TEST_F(ChartImage, StreamsThatEndInsideACellReadNothingPast) {
  setup_.mode = 3;
  const std::vector<std::uint8_t> cut = {0x41, 0x10, 0x80, 0x80};
  EXPECT_EQ(X11_ComposeChartCells(cut, 0, 1, setup_, image_).next, kX11StreamCut);
  setup_.mode = 1;
  const std::vector<std::uint8_t> pixel = {0x85, 2, 1, 2};
  EXPECT_EQ(X11_ComposeChartCells(pixel, 0, 1, setup_, image_).next, kX11StreamCut);
  // A long sequence never writes beyond the image's width.
  setup_.mode = 1;
  std::vector<std::uint8_t> many;
  for (int i = 0; i < 40; ++i) many.insert(many.end(), {0x05, 128, 1, 1, 1, 0});
  many.push_back(0x02);
  image_.width = 100;
  const X11ChartResult r = X11_ComposeChartCells(many, 0, 1, setup_, image_);
  EXPECT_EQ(r.cells, 40);
  EXPECT_EQ(r.width, 100);
  EXPECT_EQ(At(100, 0), 0xDEADBEEFu);
}

}  // namespace
