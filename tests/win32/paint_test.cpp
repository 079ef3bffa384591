// The text cells of kvnview-win as GDI paints them from row streams, with
// the faces of the program's font file: colours of the palette and of the
// configuration, glyphs, bands and underlines, hex nibbles, control
// pictures and UTF-8 cells; the fonts and their cell test.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/platform.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"
#include "platform/win32/display/winstyles.h"
#include "tests/win32/win_program.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Exited {
  int code;
};
std::vector<std::string> g_boxes;
int RecordBox(Win32BoxKind, const std::string& text) {
  g_boxes.push_back(text);
  return 1;
}
void ThrowExit(int code) { throw Exited{code}; }

// A bitmap to paint into, cleared to one colour.
class Canvas {
 public:
  Canvas(int width, int height, COLORREF clear = RGB(255, 0, 255)) : width_(width), height_(height) {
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
    HBRUSH brush = CreateSolidBrush(clear);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  HDC dc() const { return dc_; }
  // 0x00RRGGBB
  std::uint32_t At(int x, int y) const {
    GdiFlush();
    return static_cast<const std::uint32_t*>(bits_)[y * width_ + x] & 0xFFFFFF;
  }
  // The pixels of a rectangle that have a colour, as a picture of rows.
  std::vector<std::string> Ink(int left, int top, int w, int h, COLORREF colour) const {
    std::vector<std::string> rows;
    for (int y = top; y < top + h; ++y) {
      std::string row;
      for (int x = left; x < left + w; ++x)
        row += (x >= 0 && x < width_ && y >= 0 && y < height_ && At(x, y) == wintest::Rgb(colour)) ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

class Win32Paint : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    WIN32_SetBoxHook(&RecordBox);
    OS_SetExitHook(&ThrowExit);
    Win32DisplayState& d = WIN32_Display();
    d.settings = Win32DisplaySettings{};
    WIN32_PaintState() = Win32PaintState{};
  }
  void TearDown() override {
    WIN32_RemoveFontFile();
    WIN32_SetBoxHook(nullptr);
    OS_SetExitHook(nullptr);
  }
  // The fonts and the paint objects as the frame's creation makes them.
  void MakeFonts() {
    WIN32_CreateFonts(nullptr);
    WIN32_BindSystemFunctions();
  }
  static void Configure(const std::string& line) {
    Bytes reply(64, 0);
    WIN32_ScreenConfigLine(line, DrvRecord(reply));
    ASSERT_EQ(reply[0] | reply[1] << 8, 0) << line;
  }
  // Paints a stream at the normal cell into the canvas.
  static void Paint(const Canvas& c, const Bytes& stream) {
    const Win32Cell cell = WIN32_Fonts().medium;
    WIN32_BeginPaintRows(c.dc(), cell.width, cell.height, cell.ascent, -1);
    ASSERT_EQ(WIN32_PaintRows(stream, 0), stream.size());
  }
  static COLORREF Palette(int i) { return WIN32_PaletteColour(i); }
};

TEST_F(Win32Paint, TheFontFileGivesEveryFaceItsCell) {
  MakeFonts();
  const Win32FontSet& f = WIN32_Fonts();
  EXPECT_NE(f.fontFileAdded, 0) << "the faces come from the program's font file";
  EXPECT_EQ(f.medium.width, 8);
  EXPECT_EQ(f.medium.height, 16);
  EXPECT_EQ(f.small.width, 6);
  EXPECT_EQ(f.small.height, 9);
  // Every slot's font has the cell, the bold ones included.
  HDC dc = GetDC(nullptr);
  for (int slot : {0, 1, 2, 9, 10, 13, 14, 15}) {
    SelectObject(dc, f.slots[static_cast<std::size_t>(slot)]);
    TEXTMETRICA t{};
    GetTextMetricsA(dc, &t);
    char face[64] = {};
    GetTextFaceA(dc, sizeof face, face);
    EXPECT_EQ(face, WIN32_Display().settings.faces[static_cast<std::size_t>(slot)].face) << slot;
    EXPECT_TRUE(WIN32_CellFits(t.tmHeight, t.tmAveCharWidth, t.tmMaxCharWidth, 8, 16, false)) << slot;
  }
  ReleaseDC(nullptr, dc);
  // The capability record carries the cells.
  Bytes reply(600, 0);
  ASSERT_EQ(WIN32_ScreenCapabilities(DrvRecord(reply)), 370u);
  EXPECT_EQ(reply[2 + 66], 8);
  EXPECT_EQ(reply[2 + 67], 16);
  EXPECT_EQ(reply[2 + 88], 6);
  EXPECT_EQ(reply[2 + 89], 9);
  EXPECT_EQ(reply[2 + 64], std::min(255, GetSystemMetrics(SM_CXFULLSCREEN) / 6));
}

// On a screen wider than 255 small cells the screen's columns stop at 255,
// unless the configuration gives them; "COLUMNS=253" gives 0 in eight bits,
// which the screen's width replaces.  The X server of the other tests is
// 1280 pixels wide: this one runs again on a wider one (win32.wide).
TEST_F(Win32Paint, AWideScreenCapsTheColumnsAt255) {
  const int width = GetSystemMetrics(SM_CXFULLSCREEN), height = GetSystemMetrics(SM_CYFULLSCREEN);
  MakeFonts();
  if (width / WIN32_Fonts().small.width <= 255) {
    WIN32_RemoveFontFile();
    GTEST_SKIP() << "a screen of " << width << " pixels holds 255 small cells or fewer";
  }
  struct Case {
    const char* line;
    int columns;
  };
  for (const Case& k : {Case{nullptr, 255}, Case{"COLUMNS=253", 255}, Case{"COLUMNS=81", 84}}) {
    WIN32_Display().settings = Win32DisplaySettings{};
    if (k.line) Configure(k.line);
    MakeFonts();
    const Win32FontSet& f = WIN32_Fonts();
    ASSERT_GT(width / f.small.width, 255) << "a screen " << width << " pixels wide";
    Bytes reply(600, 0);
    ASSERT_EQ(WIN32_ScreenCapabilities(DrvRecord(reply)), 370u);
    EXPECT_EQ(reply[2 + 64], k.columns) << (k.line ? k.line : "no line");
    EXPECT_EQ(reply[2 + 65], std::min(255, height / f.small.height));
    EXPECT_EQ(reply[2 + 92] | reply[2 + 93] << 8, width);
    EXPECT_EQ(reply[2 + 94] | reply[2 + 95] << 8, height);
    WIN32_RemoveFontFile();
  }
}

TEST_F(Win32Paint, SmallFontsGiveTheSmallDialogGrid) {
  Configure("FONT=SMALL");
  MakeFonts();
  const Win32FontSet& f = WIN32_Fonts();
  EXPECT_EQ(f.medium.width, 7);
  EXPECT_EQ(f.medium.height, 13);
  EXPECT_EQ(f.dialogCharWidth, 8);
  EXPECT_EQ(f.dialogLineHeight, 20);
  EXPECT_EQ(f.buttonWidth, 67);
  EXPECT_EQ(f.statusBarHeight, 19);
}

TEST_F(Win32Paint, CellsTakeTheirPaletteColoursAndTheFontsGlyphs) {
  MakeFonts();
  Canvas c(200, 64);
  // Attribute 0: palette colour 0 on 1; 400: standard colour 80 behind
  // colour 71; a configured palette entry behind a configured attribute.
  Configure("PALETTE 33 = 10,200,30");
  Configure("ATTR 20 = 553648128");  // 0x21000000: colour 0 on 33
  Paint(c, {1, 0, 'A', 'g', 1, 247, 144, 1, 'A', 1, 247, 20, 0, 'A', 2, 0, 2, 1, 0, ' ', 4});
  struct Expect {
    int cell;
    COLORREF background, text;
  };
  for (const Expect& e : {Expect{0, Palette(1), Palette(0)}, Expect{2, RGB(192, 128, 0), RGB(192, 192, 192)},
                          Expect{3, RGB(10, 200, 30), Palette(0)}}) {
    EXPECT_EQ(c.At(e.cell * 8, 0), wintest::Rgb(e.background)) << e.cell;
    // The glyph of "A" in the program's own face, in the text colour.
    Canvas glyph(8, 16, e.background);
    SelectObject(glyph.dc(), WIN32_Fonts().slots[0]);
    SetTextColor(glyph.dc(), e.text);
    SetBkColor(glyph.dc(), e.background);
    TextOutA(glyph.dc(), 0, 0, "A", 1);
    EXPECT_EQ(c.Ink(e.cell * 8, 0, 8, 16, e.text), glyph.Ink(0, 0, 8, 16, e.text)) << e.cell;
    int ink = 0;
    for (const std::string& row : glyph.Ink(0, 0, 8, 16, e.text)) ink += static_cast<int>(std::count(row.begin(), row.end(), '#'));
    EXPECT_GT(ink, 10) << "the face has a glyph for A";
  }
  // Row 2 starts with a blank in colour 1.
  EXPECT_EQ(c.At(3, 2 * 16 + 5), wintest::Rgb(Palette(1)));
}

TEST_F(Win32Paint, BandsUnderlinesAndTheHighByte) {
  MakeFonts();
  WIN32_Display().settings.renderWords[7] = 0x01800004;  // underlined plain text
  Canvas c(100, 32);
  // Attribute 4 with 0x1000: a band at the bottom; 5 (selected) has none;
  // then 7 underlined with the high byte kept (0x1007).
  Paint(c, {1, 247, 4, 0x10, ' ', 1, 247, 5, 0x10, ' ', 1, 7, ' ', 4});
  const std::uint32_t band = wintest::Rgb(Palette(47));
  EXPECT_EQ(c.At(3, 14), band);
  EXPECT_EQ(c.At(3, 15), band);
  EXPECT_NE(c.At(3, 13), band);
  EXPECT_NE(c.At(8 + 3, 15), band);
  // 0x1007 modulo 512 is 7: underlined, and with the band bit of 0x1000.
  EXPECT_EQ(c.At(16 + 3, 15), wintest::Rgb(Palette(0)));
  EXPECT_EQ(c.At(16 + 3, 14), band);
}

TEST_F(Win32Paint, CodeCellsShowHexNibblesAndControlPictures) {
  MakeFonts();
  Canvas c(120, 48);
  const COLORREF text = Palette(0);
  // Attribute 2: the code font's slot (1), colour 0 on 1.
  WIN32_Display().settings.renderWords[2] = 0x01800100;
  Paint(c, {1, 2, 0x1F, 0xB1, 0xBF, 0x05, 4});
  // 0x1F: the glyph 0xB1 of the face in the upper half (moved up 6 and left
  // 1), 0xBF in the lower half; 0x05 is the face's own glyph.
  const auto upper = c.Ink(0, 16 / 8, 8, 16 / 2 - 16 / 8, text);
  const auto lowerRef = c.Ink(16, 8, 8, 8, text);
  EXPECT_EQ(c.Ink(0, 8, 8, 8, text), lowerRef) << "low nibble F";
  // The cell of 0xB1 drawn one pixel further left: compare its columns 1-7
  // with columns 0-6 of the high nibble.
  for (std::size_t r = 0; r < upper.size(); ++r)
    EXPECT_EQ(upper[r].substr(0, 7), c.Ink(8 + 1, 16 / 8 + 6 + static_cast<int>(r), 7, 1, text)[0]) << r;
  int ink = 0;
  for (const std::string& row : lowerRef) ink += static_cast<int>(std::count(row.begin(), row.end(), '#'));
  EXPECT_GT(ink, 5) << "the face's nibble glyphs are there";

  // With the control pictures (as under the Lucida faces): 0x05 as "EQ",
  // 0xE9 as "E" and "9", a blank as a bracket; with mode bit 2, 0x0A as "0A".
  WIN32_Display().settings.lucida = 1;
  Canvas p(120, 48, Palette(1));
  Paint(p, {1, 2, 0x05, 0xE9, ' ', 4});
  const Win32Cell cell = WIN32_Fonts().medium;
  const int a = cell.ascent;
  // The bracket: both sides and the bottom line in the text colour (each
  // line stops before its end point, as GDI draws them).
  for (int y = a - 3; y <= a - 1; ++y) EXPECT_EQ(p.At(16 + 1, y), wintest::Rgb(text)) << y;
  for (int x = 1; x <= 6; ++x) EXPECT_EQ(p.At(16 + x, a - 1), wintest::Rgb(text)) << x;
  for (int y = a - 3; y <= a - 1; ++y) EXPECT_EQ(p.At(16 + 6, y), wintest::Rgb(text)) << y;
  EXPECT_NE(p.At(16 + 3, a - 3), wintest::Rgb(text));
  // The pictures are the code face's letters at their places.
  const auto letters = [&](const char* two, int cellX) {
    Canvas ref(8, 16, Palette(1));
    SelectObject(ref.dc(), WIN32_Fonts().reducedCode[0]);
    SetTextColor(ref.dc(), text);
    SetBkMode(ref.dc(), TRANSPARENT);
    const RECT clip{0, 0, 8, 16};
    ExtTextOutA(ref.dc(), 0, -1, ETO_CLIPPED, &clip, &two[0], 1, nullptr);
    ExtTextOutA(ref.dc(), 8 / 3, -1 + 8, ETO_CLIPPED, &clip, &two[1], 1, nullptr);
    EXPECT_EQ(p.Ink(cellX, 0, 8, 16, text), ref.Ink(0, 0, 8, 16, text)) << two;
  };
  letters("EQ", 0);
  letters("E9", 8);
  WIN32_PaintState().charsetMode = 4;
  Canvas h(120, 48, Palette(1));
  Paint(h, {1, 2, 0x0A, 4});
  Canvas lf(120, 48, Palette(1));
  WIN32_PaintState().charsetMode = 0;
  Paint(lf, {1, 2, 0x0A, 4});
  EXPECT_NE(h.Ink(0, 0, 8, 16, text), lf.Ink(0, 0, 8, 16, text)) << "0A, not LF";
}

TEST_F(Win32Paint, AThreeByteUtf8SequenceTakesThreeCells) {
  MakeFonts();
  WIN32_PaintState().charsetMode = 2;
  WIN32_Display().settings.renderWords[2] = 0x01800100;
  Canvas c(120, 32, RGB(255, 0, 255));
  // "a", U+20AC in three bytes and "b", in the code slot.
  Paint(c, {1, 2, 'a', 0xE2, 0x82, 0xAC, 'b', 4});
  const std::uint32_t back = wintest::Rgb(Palette(1));
  // Nothing of the canvas is left in the five cells, and the cells after
  // the euro sign's glyph are cleared to the background.
  for (int x = 0; x < 5 * 8; ++x)
    for (int y = 0; y < 16; ++y) ASSERT_NE(c.At(x, y), 0xFF00FFu) << x << "," << y;
  for (int x = 2 * 8; x < 4 * 8; ++x)
    for (int y = 0; y < 16; ++y) EXPECT_EQ(c.At(x, y), back) << x << "," << y;
  // "b" lands in the fifth cell.
  int ink = 0;
  for (const std::string& row : c.Ink(4 * 8, 0, 8, 16, Palette(0))) ink += static_cast<int>(std::count(row.begin(), row.end(), '#'));
  EXPECT_GT(ink, 5);
}

TEST_F(Win32Paint, LongRunsArePaintedInPieces) {
  MakeFonts();
  Canvas c(8 * 300, 16);
  Bytes s = {1, 0};
  s.insert(s.end(), 300, 'x');
  s.push_back(4);
  Paint(c, s);
  EXPECT_EQ(WIN32_PaintState().x, 300 * 8);
  EXPECT_NE(c.At(299 * 8 + 3, 0), 0xFF00FFu);
}

// The main window's rows take the small cell while it holds fewer than 75 x
// 25 normal cells; the rows of a window without a Win32 window of its own
// show there at the normal cell all the same.
TEST_F(Win32Paint, MainWindowRowsTakeTheSmallCellInASmallWindow) {
  MakeFonts();
  Win32DisplayState& d = WIN32_Display();
  HWND main = CreateWindowA("STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 120, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(main, nullptr);
  const HWND savedClient = d.mdiClient;
  d.mdiClient = main;
  const Win32Cell small = WIN32_Fonts().small, normal = WIN32_Fonts().medium;
  const std::uint32_t orange = wintest::Rgb(RGB(192, 128, 0));
  // Attribute 400: background colour 80; three blank cells at column 0, row
  // 0 (main rows) and at column 0, row 2 (window 5 has no record).
  WIN32_PaintMainRows(Bytes{1, 247, 0x90, 1, ' ', ' ', ' ', 4}, 0);
  WIN32_PaintWindowRows(Bytes{5, 2, 0, 2, 1, 247, 0x90, 1, ' ', ' ', ' ', 4}, 0);
  HDC dc = GetDC(main);
  const wintest::Pixels shot = wintest::CopyPixels(dc, 0, 0, 300, 120);
  ReleaseDC(main, dc);
  EXPECT_EQ(shot.At(3 * small.width - 1, small.height - 1), orange);
  EXPECT_NE(shot.At(3 * small.width + 1, 1), orange);
  EXPECT_NE(shot.At(1, small.height + 1), orange);
  EXPECT_EQ(shot.At(3 * normal.width - 1, 2 * normal.height + normal.height - 1), orange);
  EXPECT_NE(shot.At(3 * normal.width + 1, 2 * normal.height + 1), orange);
  WIN32_ForgetMainRows();
  d.mdiClient = savedClient;
  DestroyWindow(main);
}

// "NOGRADIENT" leaves GradientFill unbound; the other optional functions
// are bound all the same.
TEST_F(Win32Paint, NoGradientLeavesOnlyGradientFillUnbound) {
  Win32SystemFunctions& system = WIN32_System();
  const Win32SystemFunctions saved = system;
  for (const bool noGradient : {false, true}) {
    WIN32_Display().settings = Win32DisplaySettings{};
    if (noGradient) Configure("NOGRADIENT");
    system = Win32SystemFunctions{};
    WIN32_BindSystemFunctions();
    EXPECT_EQ(system.gradientFill == nullptr, noGradient);
    EXPECT_NE(system.memoryStatus, nullptr) << noGradient;
    EXPECT_NE(system.setLayered, nullptr) << noGradient;
    EXPECT_NE(system.arrow, nullptr) << noGradient;
    if (system.clip != saved.clip) DeleteObject(system.clip);
  }
  system = saved;
}

// The colour table of the bitmaps: the standard colours of palette entries
// 64-95, with the button face in place of the light grey of entry 71.
TEST_F(Win32Paint, BitmapColourTableHasTheStandardColoursAndTheButtonFace) {
  WIN32_ComputePalette();
  const auto& table = WIN32_PaintObjects().bitmapColours;
  const auto rgb = [](const RGBQUAD& q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); };
  EXPECT_EQ(rgb(table[0]), RGB(0, 0, 0));
  EXPECT_EQ(rgb(table[9]), RGB(255, 0, 0));
  EXPECT_EQ(rgb(table[15]), RGB(255, 255, 255));
  EXPECT_EQ(rgb(table[16]), RGB(192, 128, 0));
  EXPECT_EQ(rgb(table[31]), RGB(192, 255, 255));
  EXPECT_EQ(rgb(table[7]), GetSysColor(COLOR_BTNFACE));
  for (const RGBQUAD& q : table) EXPECT_EQ(q.rgbReserved, 0);
}

// The runs of a stream are drawn font by font; what they show is what
// drawing them one by one in stream order shows, a run drawn again over
// cells of an earlier one in another font included.
TEST_F(Win32Paint, RunsGroupedByFontShowWhatTheStreamOrderShows) {
  MakeFonts();
  // Slots 0, 10 (bold), 13 and 1 (code) in turn, with control bytes in the
  // code slot, colours and a band; row 1 is written again from column 3.
  WIN32_Display().settings.renderWords[6] = 0x01830100;
  const std::vector<Bytes> pieces = {
      {2, 0, 0, 1, 247, 0, 0, 'a', 'b', 'c', 'd'},
      {1, 247, 2, 0, 'E', 'F', 'G'},
      {1, 247, 48, 0, 'h', 'i', 'j', 'k'},
      {1, 247, 6, 0, 'M', 0x1F, 'N', 0x9A},
      {2, 0, 1, 1, 247, 0, 0x20, 'p', 'q', 'r', 's', 't', 'u'},
      {1, 247, 1, 0, 'V', 'W'},
      {2, 3, 1, 1, 247, 2, 0, 'X', 'Y', 'Z'},
      {1, 247, 48, 0, '!', '?'},
      {2, 0, 1, 1, 247, 6, 0, 'o'},
  };
  Bytes whole;
  for (const Bytes& p : pieces) whole.insert(whole.end(), p.begin(), p.end());
  whole.push_back(4);
  Canvas grouped(16 * 8, 3 * 16);
  Paint(grouped, whole);
  const std::uint32_t endWord = WIN32_PaintState().word;
  const int endX = WIN32_PaintState().x;
  Canvas inOrder(16 * 8, 3 * 16);
  const Win32Cell cell = WIN32_Fonts().medium;
  WIN32_BeginPaintRows(inOrder.dc(), cell.width, cell.height, cell.ascent, -1);
  for (Bytes p : pieces) {
    p.push_back(4);
    ASSERT_EQ(WIN32_PaintRows(p, 0), p.size());
  }
  EXPECT_EQ(WIN32_PaintState().word, endWord);
  EXPECT_EQ(WIN32_PaintState().x, endX);
  int differ = 0;
  for (int y = 0; y < 3 * 16; ++y)
    for (int x = 0; x < 16 * 8; ++x) differ += grouped.At(x, y) != inOrder.At(x, y);
  EXPECT_EQ(differ, 0);
  // Row 1 shows "XYZ" in slot 10 from column 3, "o" over its first cell.
  Canvas xyz(8, 16, Palette(1));
  SelectObject(xyz.dc(), WIN32_Fonts().slots[10]);
  SetTextColor(xyz.dc(), WIN32_PaletteColour(0x0E));
  SetBkColor(xyz.dc(), Palette(7));
  TextOutA(xyz.dc(), 0, 0, "X", 1);
  EXPECT_EQ(grouped.Ink(3 * 8, 16, 8, 16, WIN32_PaletteColour(0x0E)), xyz.Ink(0, 0, 8, 16, WIN32_PaletteColour(0x0E)));
}

// Control codes in a sys-font slot are drawn as line pictures in the text
// colour over a blank cell (8 x 16: the middle column 3, the middle row 7).
TEST_F(Win32Paint, ControlCodesOfSysSlotsAreLinePictures) {
  MakeFonts();
  WIN32_Display().settings.renderWords[2] = 0x01800000;  // slot 0, kind sys
  WIN32_Display().settings.renderWords[4] = 0x01800A00;  // slot 10, bold
  const std::uint32_t text = wintest::Rgb(Palette(0));
  struct Case {
    std::uint8_t attribute, code;
    bool (*ink)(int x, int y);
  };
  const Case cases[] = {
      {2, 5, [](int, int y) { return y == 7; }},
      {4, 5, [](int, int y) { return y >= 6 && y <= 8; }},
      {2, 10, [](int x, int) { return x == 3; }},
      {4, 10, [](int x, int) { return x >= 2 && x <= 4; }},
      {2, 3, [](int x, int y) { return (y == 7 && x >= 3) || (x == 3 && y >= 7); }},
      {2, 12, [](int x, int y) { return (y == 7 && x <= 3) || (x == 3 && y <= 7); }},
      {2, 15, [](int x, int y) { return y == 7 || x == 3; }},
      {2, 16, [](int x, int) { return x == 6; }},
      {2, 18, [](int x, int y) { return x == 6 || (y == 7 && x <= 4); }},
      {2, 24, [](int, int y) { return y >= 6 && y <= 8; }},
      {2, 25, [](int x, int) { return x >= 2 && x <= 4; }},
      {2, 20, [](int, int) { return false; }},
  };
  for (const Case& k : cases) {
    Canvas c(24, 16);
    Paint(c, {1, k.attribute, 'x', 0, k.code, 'x', 4});
    std::vector<std::string> want;
    for (int y = 0; y < 16; ++y) {
      std::string row;
      for (int x = 0; x < 8; ++x) row += k.ink(x, y) ? '#' : '.';
      want.push_back(row);
    }
    EXPECT_EQ(c.Ink(8, 0, 8, 16, Palette(0)), want) << "code " << int{k.code} << " attribute " << int{k.attribute};
    // The rest of the cell is the background.
    for (int y = 0; y < 16; ++y)
      for (int x = 8; x < 16; ++x)
        if (c.At(x, y) != text) {
          ASSERT_EQ(c.At(x, y), wintest::Rgb(Palette(1))) << int{k.code} << " " << x << "," << y;
        }
  }
  // An arrow: the shaft from the left edge and a filled head to the right.
  Canvas arrow(8, 16);
  Paint(arrow, {1, 2, 0, 1, 4});
  EXPECT_EQ(arrow.At(0, 7), text);
  EXPECT_EQ(arrow.At(5, 7), text);
  EXPECT_EQ(arrow.At(2, 4), text) << "the head is filled";
  EXPECT_NE(arrow.At(0, 4), text);

  // Five 26s are one hatched area five cells wide; its lines meet the rows
  // where x + y is a multiple of 8, so they continue from row to row.
  // (At column 1 of rows 0 and 1: "x", five 26s in columns 2-6, "x".)
  Canvas h(8 * 8, 2 * 16);
  Paint(h, {2, 1, 0, 1, 2, 'x', 3, 5, 26, 'x', 2, 1, 1, 'x', 3, 5, 26, 'x', 4});
  for (int y = 0; y < 2 * 16; ++y)
    for (int x = 2 * 8; x < 7 * 8; ++x)
      ASSERT_EQ(h.At(x, y) == text, (x + y) % 8 == 0) << x << "," << y;
}

// Field glyph runs (render words with 0x20 and 0x04) draw pictures over
// their background in the classic forms (8 x 16: m 8, f 3, q 2).
TEST_F(Win32Paint, FieldGlyphsDrawTheirClassicForms) {
  MakeFonts();
  WIN32_System().visualStyles = false;
  WIN32_Display().settings.renderWords[2] = 0x01800024;
  const auto rgb = [](COLORREF c) { return wintest::Rgb(c); };
  const std::uint32_t back = rgb(Palette(1)), line = rgb(Palette(0)), grey = rgb(Palette(3));
  struct Probe {
    int x, y;
    std::uint32_t colour;
  };
  struct Case {
    std::uint8_t code;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      // A raised box in colour 75, dark right and bottom, light top and left.
      {33, {{3, 5, rgb(Palette(75))}, {6, 5, line}, {3, 14, line}, {1, 5, back}, {3, 1, back}, {0, 0, back}}},
      // The boxes of 16 (colour 68) and 17 (colour 2).
      {16, {{4, 8, rgb(Palette(68))}, {6, 8, line}, {1, 8, back}}},
      {17, {{4, 8, rgb(Palette(2))}}},
      // A swatch of standard colour 3 between two lines.
      {227, {{4, 8, 0x808000}, {2, 8, line}, {6, 8, back}, {0, 8, back}}},
      {247, {{4, 8, 0xFFFFFF}}},
      // A bar of 4 pixels, h/5 each side of the middle row.
      {124, {{0, 5, line}, {3, 10, line}, {4, 8, back}, {0, 4, back}, {0, 11, back}}},
      // Closed and opened halves of a tree box: the plus line on column 5.
      {43, {{1, 4, grey}, {1, 12, grey}, {5, 7, grey}, {5, 8, grey}, {7, 4, grey}}},
      {45, {{1, 4, grey}, {5, 7, back}, {5, 8, grey}}},
      // Low and high levels; a rising edge from the low level.
      {48, {{0, 12, line}, {7, 12, line}, {0, 3, back}}},
      {49, {{0, 3, line}, {7, 3, line}, {0, 12, back}}},
      {47, {{0, 12, line}, {5, 12, line}, {7, 10, line}}},
      // A level bar: shade 42 then the mark in colour 24 and the text line.
      {22, {{1, 8, rgb(Palette(42))}, {3, 8, rgb(Palette(24))}, {6, 8, line}, {5, 8, back}}},
  };
  for (const Case& k : cases) {
    Canvas c(16, 16);
    Paint(c, {1, 2, k.code, 4});
    for (const Probe& p : k.probes)
      EXPECT_EQ(c.At(p.x, p.y), p.colour) << "code " << int{k.code} << " at " << p.x << "," << p.y;
  }
}

// Field runs of buttons: the ends (0x08) get their edge on the left, top and
// bottom when the first character is 8, else on the top, right and bottom,
// and show no characters; the middle (0x01) gets the top and bottom edges
// and its text over them.
TEST_F(Win32Paint, ButtonFieldRunsDrawTheirEdges) {
  MakeFonts();
  WIN32_Display().settings.renderWords[2] = 0x01800028;  // the ends, raised
  WIN32_Display().settings.renderWords[4] = 0x01800021;  // the middle
  const std::uint32_t back = wintest::Rgb(Palette(1));
  const auto edged = [&](const Canvas& c, int x, int y) { return c.At(x, y) != back; };
  Canvas left(16, 16), right(16, 16), middle(24, 16);
  Paint(left, {1, 2, 8, 'x', 4});
  Paint(right, {1, 2, 'x', 8, 4});
  Paint(middle, {1, 4, 'A', 'A', 'A', 4});
  for (int y = 3; y < 13; ++y) {
    EXPECT_FALSE(edged(left, 15, y)) << y;
    EXPECT_TRUE(edged(right, 15, y)) << y;
    EXPECT_FALSE(edged(middle, 23, y)) << y;
  }
  for (int x = 2; x < 14; ++x) {
    EXPECT_TRUE(edged(left, x, 15)) << x;
    EXPECT_TRUE(edged(right, x, 15)) << x;
    EXPECT_TRUE(edged(middle, x, 15)) << x;
  }
  // No characters at the ends: between the edges only the background.
  for (const Canvas* c : {&left, &right})
    for (int y = 3; y < 13; ++y)
      for (int x = 3; x < 13; ++x) ASSERT_FALSE(edged(*c, x, y)) << x << "," << y;
  // The middle shows its text in the text colour.
  int ink = 0;
  for (const std::string& row : middle.Ink(8, 0, 8, 16, Palette(0))) ink += static_cast<int>(std::count(row.begin(), row.end(), '#'));
  EXPECT_GT(ink, 10);
}

// With the visual styles the tree boxes are the tree view's theme glyph,
// opened for 45 and 34 (with or without their bits 0x10 and 0x80), else
// closed; a theme that does not draw leaves the classic box.
struct ThemeCall {
  int part, state;
  RECT r;
};
std::vector<ThemeCall> g_themeCalls;
HRESULT g_themeAnswer = S_OK;
HRESULT WINAPI RecordThemeDraw(HANDLE, HDC, int part, int state, const RECT* r, const RECT*) {
  g_themeCalls.push_back(ThemeCall{part, state, *r});
  return g_themeAnswer;
}

TEST_F(Win32Paint, TreeBoxesAreThemeGlyphsWithTheVisualStyles) {
  MakeFonts();
  Win32SystemFunctions& system = WIN32_System();
  const Win32SystemFunctions saved = system;
  const Win32Themes savedThemes = WIN32_Themes();
  system.visualStyles = true;
  system.drawTheme = &RecordThemeDraw;
  WIN32_Themes().treeView = reinterpret_cast<HANDLE>(1);
  WIN32_Display().settings.renderWords[2] = 0x01800024;
  struct Case {
    std::uint8_t code;
    int state;  // 2 opened, 1 closed
    RECT r;     // for the cell at x 8
  };
  const RECT left{8, 0, 8 + 14, 16}, right{0, 0, 14, 16};
  for (const Case& k : {Case{45, 2, left}, Case{43, 1, left}, Case{173, 2, left}, Case{187, 1, left},
                        Case{162, 2, right}, Case{178, 2, right}, Case{146, 1, right}, Case{194, 1, right},
                        Case{34, 2, right}, Case{39, 1, right}}) {
    g_themeCalls.clear();
    g_themeAnswer = S_OK;
    Canvas c(24, 16);
    Paint(c, {2, 1, 0, 1, 2, k.code, 4});
    ASSERT_EQ(g_themeCalls.size(), 1u) << int{k.code};
    EXPECT_EQ(g_themeCalls[0].part, 2) << int{k.code};
    EXPECT_EQ(g_themeCalls[0].state, k.state) << int{k.code};
    EXPECT_EQ(g_themeCalls[0].r.left, k.r.left) << int{k.code};
    EXPECT_EQ(g_themeCalls[0].r.right, k.r.right) << int{k.code};
    // Drawn by the theme: no classic lines in the cell's left half (the
    // right half may carry a strip).
    EXPECT_EQ(c.Ink(8, 0, 4, 16, Palette(3)), Canvas(4, 16).Ink(0, 0, 4, 16, Palette(3))) << int{k.code};
  }
  g_themeAnswer = E_FAIL;
  Canvas classic(24, 16);
  Paint(classic, {2, 1, 0, 1, 2, 43, 4});
  EXPECT_EQ(classic.At(8 + 5, 7), wintest::Rgb(Palette(3))) << "the plus line of the classic box";
  system = saved;
  WIN32_Themes() = savedThemes;
}

TEST(Win32InputDrivers, KeyboardAnswersItsCapabilityRecordMouseNothing) {
  struct Case {
    void (*driver)(DrvRecord, DrvRecord, std::uint32_t&);
    std::uint8_t operation;
    std::size_t length;
  };
  const Case cases[] = {{&WIN32_KeyboardDriver, 3, 120}, {&WIN32_KeyboardDriver, 0, 0}, {&WIN32_KeyboardDriver, 1, 0},
                        {&WIN32_MouseDriver, 3, 0},    {&WIN32_MouseDriver, 0, 0}};
  for (const Case& c : cases) {
    Bytes request = {1, 0, c.operation};
    Bytes reply(300, 0xEE);
    std::uint32_t state = 0;
    c.driver(DrvRecord(request), DrvRecord(reply), state);
    ASSERT_EQ(static_cast<std::size_t>(reply[0] | reply[1] << 8), c.length) << int(c.operation);
    if (c.length == 0) continue;
    const Bytes data(reply.begin() + 2, reply.begin() + 2 + 120);
    EXPECT_EQ(data[0], 0x21);
    EXPECT_EQ(data[1], 0x10);
    EXPECT_EQ(data[2], 0x10);
    EXPECT_EQ(std::string(data.begin() + 3, data.begin() + 15), "WINDOWS KEYB");
    for (std::size_t i = 15; i < 120; ++i) EXPECT_EQ(data[i], i >= 97 && i <= 103 ? 1 : 0) << i;
  }
}

}  // namespace
