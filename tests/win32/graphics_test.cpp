// The graphic cells of kvnview-win's rows as GDI paints them: a pixel cell
// with its layer list, waveform lanes at their levels, true-colour runs and
// a read past without a device context.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/platform.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/wingraphics.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"
#include "tests/win32/win_program.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Canvas {
 public:
  Canvas(int width, int height) : width_(width) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  HDC dc() const { return dc_; }
  std::uint32_t At(int x, int y) const {
    GdiFlush();
    return static_cast<const std::uint32_t*>(bits_)[y * width_ + x] & 0xFFFFFF;
  }

 private:
  int width_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

std::vector<std::string> g_boxes;
int RecordBox(Win32BoxKind, const std::string& text) {
  g_boxes.push_back(text);
  return 1;
}

class Win32Graphics : public ::testing::Test {
 protected:
  void SetUp() override {
    WIN32_SetBoxHook(&RecordBox);
    WIN32_Display().settings = Win32DisplaySettings{};
    WIN32_PaintState() = Win32PaintState{};
    WIN32_CreateFonts(nullptr);
    WIN32_BindSystemFunctions();
    // Attributes 20 to 22 draw pixel cells (sixteen colours on the window
    // background), waveform levels and true-colour cells.
    Configure("ATTR 20 = 25165920");  // 0x01800060
    Configure("ATTR 21 = 25165952");  // 0x01800080
    Configure("ATTR 22 = 25165924");  // 0x01800064
  }
  void TearDown() override {
    WIN32_RemoveFontFile();
    WIN32_SetBoxHook(nullptr);
  }
  static void Configure(const std::string& line) {
    Bytes reply(64, 0);
    WIN32_ScreenConfigLine(line, DrvRecord(reply));
    ASSERT_EQ(reply[0] | reply[1] << 8, 0) << line;
  }
  static void Paint(const Canvas& c, const Bytes& stream) {
    WIN32_BeginPaintRows(c.dc(), 8, 16, 13, -1);
    ASSERT_EQ(WIN32_PaintRows(stream, 0), stream.size());
  }
  static std::uint32_t Colour(int palette) { return wintest::Rgb(WIN32_PaletteColour(palette)); }
};

TEST_F(Win32Graphics, APixelCellShowsItsLayerRows) {
  Canvas c(32, 16);
  // Layer 0 in all columns of rows 3 to 6 (one byte at row 3, repeated for
  // three rows), shown twice by the repeat count.
  Paint(c, {1, 20, 3, 2, 0x41, 0x31, 0xFF, 0xF3, 0xF0, 4});
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 16; ++y)
      EXPECT_EQ(c.At(x, y), y >= 3 && y <= 6 ? Colour(65) : Colour(1)) << x << "," << y;
}

TEST_F(Win32Graphics, WaveformLanesAtTheirLevels) {
  Canvas c(24, 16);
  // A low level over one cell, a high level over the next, then a bus.
  Paint(c, {1, 21, 0x09, 0xFF, 0x0A, 0xFF, 0x0B, 0xFF, 0xFF, 4});
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(c.At(x, 16 - 3), Colour(0)) << x;
    EXPECT_EQ(c.At(x, 16 - 4), Colour(0)) << x;
    EXPECT_EQ(c.At(x, 2), Colour(1)) << x;
    EXPECT_EQ(c.At(x + 8, 2), Colour(0)) << x;
    EXPECT_EQ(c.At(x + 8, 16 - 3), Colour(1)) << x;
    EXPECT_EQ(c.At(x + 8, 8), Colour(1)) << x;
    EXPECT_EQ(c.At(x + 16, 8), Colour(0)) << x;  // the bus: rows 2 to 13 filled
    EXPECT_EQ(c.At(x + 16, 1), Colour(1)) << x;
  }
}

// Under a waveform the attribute's band bits give the band fill; the
// pixel cells of kind 5 take the palette brushes of the window painted.
TEST_F(Win32Graphics, WaveformBandsAndWindowPaletteCells) {
  Canvas c(16, 16);
  // A high level with the bottom band of the 16-bit attribute (0x1000).
  Paint(c, {1, 247, 21, 0x10, 0x0A, 0xFF, 4});
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(c.At(x, 15), Colour(47)) << x;
    EXPECT_EQ(c.At(x, 14), Colour(47)) << x;
    EXPECT_EQ(c.At(x, 13), Colour(1)) << x;
    EXPECT_EQ(c.At(x, 2), Colour(0)) << x;
  }
  Configure("ATTR 24 = 25165932");  // 0x0180006C: the window's 256 colours
  HBRUSH brushes[256] = {};
  brushes[0] = CreateSolidBrush(RGB(1, 2, 3));
  brushes[1] = CreateSolidBrush(RGB(200, 100, 50));
  // Colour index 1 in columns 0 to 3 of every row, 0 elsewhere (the header
  // 1 is below 5: it comes after a 0).
  Bytes cells = {1, 24, 0, 0x01, 0x00};
  for (int r = 0; r < 16; ++r) cells.push_back(0xF0);
  cells.insert(cells.end(), {0xF0, 4});
  WIN32_BeginPaintRows(c.dc(), 8, 16, 13, -1);
  WIN32_PaintState().windowBrushes = brushes;
  EXPECT_EQ(WIN32_PaintRows(cells, 0), cells.size());
  for (int y : {0, 7, 15}) {
    EXPECT_EQ(c.At(1, y), 0xC86432u) << y;
    EXPECT_EQ(c.At(6, y), 0x010203u) << y;
  }
  WIN32_PaintState().windowBrushes = nullptr;
  DeleteObject(brushes[0]);
  DeleteObject(brushes[1]);
}

TEST_F(Win32Graphics, TrueColourCells) {
  Canvas c(16, 16);
  // 100 pixels of one colour from the top left, the rest of another.
  Paint(c, {1, 22, 0x05, 100, 0x10, 0x20, 0x30, 28, 0x00, 0x00, 0xFF, 0, 4});
  EXPECT_EQ(c.At(0, 0), 0x302010u);
  EXPECT_EQ(c.At(3, 12), 0x302010u);  // pixel 99
  EXPECT_EQ(c.At(4, 12), 0xFF0000u);  // pixel 100
  EXPECT_EQ(c.At(7, 15), 0xFF0000u);
}

// A true-colour run of 500 cells of 10 x 40 pixels is 5000 pixels wide and
// 40 high, more than the run's bitmap holds: it is drawn in parts, each
// where it belongs.
TEST_F(Win32Graphics, ATrueColourRunPastTheBitmapIsDrawnInParts) {
  const int w = 10, h = 40, cells = 500;
  Canvas c(cells * w, h);
  // The wide grid: 5 x 20 units of 2 x 2 pixels.  Each unit row has its
  // first unit in one colour and the rest in another; the lowest four
  // unit rows take two more colours.  Two cells, 300 and 200 times.
  const auto cell = [](std::uint8_t tone) {
    Bytes b = {0x05};
    for (int r = 0; r < 20; ++r) {
      const std::uint8_t low = r >= 16 ? 0x80 : 0x00;
      b.insert(b.end(), {1, tone, low, 0x11});
      b.insert(b.end(), {4, tone, low, 0x22});
    }
    b.push_back(0);
    return b;
  };
  Bytes stream = {1, 22, 3, 255};
  const Bytes first = cell(0x40), second = cell(0xC0);
  stream.insert(stream.end(), first.begin(), first.end());
  stream.insert(stream.end(), {3, 45});
  stream.insert(stream.end(), first.begin(), first.end());
  stream.insert(stream.end(), {3, 200});
  stream.insert(stream.end(), second.begin(), second.end());
  stream.push_back(4);
  WIN32_BeginPaintRows(c.dc(), w, h, 13, -1);
  ASSERT_EQ(WIN32_PaintRows(stream, 0), stream.size());
  const auto expected = [&](int x, int y) -> std::uint32_t {
    const std::uint32_t red = (x % w) / 2 == 0 ? 0x11 : 0x22;
    const std::uint32_t green = y / 2 >= 16 ? 0x80 : 0x00;
    const std::uint32_t blue = x / w < 300 ? 0x40 : 0xC0;
    return red << 16 | green << 8 | blue;
  };
  for (int y : {0, 1, 30, 31, 32, 33, 38, 39})
    for (int x : {0, 1, 2, 3, 2998, 2999, 3000, 3001, 3002, 4089, 4090, 4095, 4096, 4097, 4099, 4100, 4101, 4990,
                  4998, 4999})
      EXPECT_EQ(c.At(x, y), expected(x, y)) << x << "," << y;
}

TEST_F(Win32Graphics, LineGlyphsAndHatchingAcrossRows) {
  Canvas c(48, 48);
  // A bar (24) and a vertical bar (25), then two rows of five hatched cells.
  Paint(c, {1, 0, 24, 25, 2, 0, 1, 26, 26, 26, 26, 26, 2, 0, 2, 26, 26, 26, 26, 26, 4});
  const std::uint32_t ink = Colour(0), paper = Colour(1);
  // The bar: rows cy - 1 to cy + 1 of the first cell (cy = 7).
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(c.At(x, 6), ink) << x;
    EXPECT_EQ(c.At(x, 8), ink) << x;
    EXPECT_EQ(c.At(x, 10), paper) << x;
  }
  for (int y = 0; y < 16; ++y) EXPECT_EQ(c.At(8 + 3, y), ink) << y;  // cx - 1 to cx + 1 of the second cell
  // Hatching: diagonals every 8 pixels, going on from one row to the next.
  const auto on = [&](int x, int y) { return c.At(x, y) == ink; };
  EXPECT_TRUE(on(8, 16 + 8));
  EXPECT_TRUE(on(20, 16 + 4));
  EXPECT_FALSE(on(9, 16 + 8));
  // A line of the first row reaches its bottom where one of the second
  // row begins.
  EXPECT_TRUE(on(17, 31));
  EXPECT_TRUE(on(16, 32));
  EXPECT_FALSE(on(16, 31));
}

TEST_F(Win32Graphics, FieldGlyphs) {
  Configure("ATTR 23 = 25165860");  // 0x01800024: field glyphs
  Canvas c(48, 16);
  // A bar of 8 pixels, a swatch of standard colour 1, a raised box, the
  // closed left half of a tree box.
  Paint(c, {1, 23, 128, 225, 16, 43, 4});
  const int m = 8, f = 3;
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(c.At(x, m - f), Colour(0)) << x;
    EXPECT_EQ(c.At(x, m + f - 1), Colour(0)) << x;
    EXPECT_NE(c.At(x, m + f), Colour(0)) << x;
  }
  EXPECT_EQ(c.At(8 + 4, 8), Colour(65));
  EXPECT_EQ(c.At(8 + 2, 8), Colour(0));  // its dark left line
  EXPECT_EQ(c.At(16 + 4, 8), Colour(68));
  EXPECT_EQ(c.At(16 + 1, 8), Colour(1));  // light left edge
  // The tree box: its left side on column x + 1, the minus and the plus.
  const int z = 9 / 2;
  EXPECT_EQ(c.At(24 + 1, m), Colour(3));
  EXPECT_EQ(c.At(24 + 5, m), Colour(3));
  EXPECT_EQ(c.At(24 + z + 1, m - 1), Colour(3));
}

TEST_F(Win32Graphics, TheStartPicture) {
  Canvas c(400, 300);
  WIN32_PaintSplashInto(c.dc(), RECT{0, 0, 400, 300});
  const std::uint32_t white = 0xFFFFFF, ink = Colour(0);
  const int B = 300 - 3 * 16, L = B - 4;
  EXPECT_EQ(c.At(200, 100), white);
  // The rule with its gap on the right.
  for (int x : {5, 100, 299, 370, 394}) EXPECT_EQ(c.At(x, L), ink) << x;
  for (int x : {301, 350, 369, 396}) EXPECT_EQ(c.At(x, L), white) << x;
  // The product name above the rule, the tagline below it.
  const auto inkIn = [&](int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += c.At(x, y) == ink ? 1 : 0;
    return n;
  };
  EXPECT_GT(inkIn(5, L - 16, 5 + 7 * 8, L), 20);
  EXPECT_GT(inkIn(5, B, 200, B + 48), 60);
  EXPECT_EQ(inkIn(5, 0, 400, L - 16), 0);
}

}  // namespace
