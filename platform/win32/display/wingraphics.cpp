// Painting the graphic cells.
#include "platform/win32/display/wingraphics.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/display/wincells.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winstyles.h"
#include "window/paintwalk.h"

namespace {

COLORREF P(int i) { return WIN32_PaletteColour(i); }

// The painter's brushes: Pn, the standard set S0-S15 (above 14 white), the
// dark set D1-D14 and the near-black one after it.
HBRUSH B(Win32Brush brush) { return WIN32_Brush(brush); }
HBRUSH S(int k) { return WIN32_StandardBrush(k); }
HBRUSH NearBlack() { return WIN32_Brush(static_cast<Win32Brush>(static_cast<int>(Win32Brush::Dark) + 14)); }
HBRUSH D(int k) { return k >= 1 && k <= 14 ? WIN32_DarkBrush(k) : NearBlack(); }
HBRUSH Ochre() { return WIN32_Brush(static_cast<Win32Brush>(static_cast<int>(Win32Brush::Standard) + 12)); }

void Fill(int x, int y, int w, int h, HBRUSH brush) {
  if (w <= 0 || h <= 0) return;
  const RECT r{x, y, x + w, y + h};
  FillRect(WIN32_PaintState().dc, &r, brush);
}

bool Selected() { return (WIN32_PaintState().word & 0x10) != 0; }

// The characters over a run of cells (blanks where a cell has none) at the
// pen: over pictures in the text font of the cell height (slot 0's at the
// normal height, the small or large sys font below or above it), over
// waveforms in the graphic-text font.
enum class OverlayFont { Text, Graphic };
void Overlay(const std::string& text, COLORREF colour, OverlayFont which, int dy = 0) {
  Win32PaintState& p = WIN32_PaintState();
  if (text.empty()) return;
  const Win32FontSet& f = WIN32_Fonts();
  const int size = p.cellHeight < f.medium.height ? 1 : (p.cellHeight > f.medium.height ? 2 : 0);
  const std::array<HFONT, 3> texts = {f.slots[0], f.smallSys, f.largeSys};
  HFONT font = which == OverlayFont::Text ? texts[static_cast<std::size_t>(size)]
                                          : f.graphicText[static_cast<std::size_t>(size)];
  const HGDIOBJ old = font ? SelectObject(p.dc, font) : nullptr;
  const COLORREF oldText = SetTextColor(p.dc, colour);
  const int oldMode = SetBkMode(p.dc, TRANSPARENT);
  TextOutA(p.dc, p.x, p.y + dy, text.data(), static_cast<int>(text.size()));
  SetBkMode(p.dc, oldMode);
  SetTextColor(p.dc, oldText);
  if (old) SelectObject(p.dc, old);
}

// The cells of a run that are drawn: those within the widest run.
template <typename Cell>
int Drawn(const Win32GraphicRun<Cell>& run) {
  const int w = std::max(WIN32_PaintState().cellWidth, 1);
  return std::min(run.Shown(), kWin32RunPixels / w);
}

// The position after a run, or kScrWalkCut when the stream ended inside it.
template <typename Cell>
std::size_t After(const Win32GraphicRun<Cell>& run) {
  return run.cut ? kScrWalkCut : run.end;
}

// ---- True-colour cells ---------------------------------------------------------------------

struct TrueColourImage {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  std::uint32_t* bits = nullptr;
};

TrueColourImage& Image() {
  static TrueColourImage image;
  if (!image.bitmap) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWin32TrueColourWidth;
    info.bmiHeader.biHeight = -kWin32TrueColourHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    image.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    image.bits = static_cast<std::uint32_t*>(bits);
  }
  return image;
}

}  // namespace

std::size_t WIN32_PaintTrueColourCells(std::span<const std::uint8_t> s, std::size_t at, int count) {
  Win32PaintState& p = WIN32_PaintState();
  const Win32CellGrid g = WIN32_CellGrid(p.cellWidth, p.cellHeight);
  const auto run = WIN32_ReadGraphicRun<Win32TrueColourCell>(
      s, at, count, [&](std::size_t from) { return WIN32_DecodeTrueColourCell(s, from, g); });
  const int shown = Drawn(run);
  TrueColourImage& im = Image();
  if (shown > 0 && im.bitmap && im.bits) {
    // The cells side by side in the DIB, one copy per part of at most its
    // 4096 columns and 32 rows.
    HDC memory = CreateCompatibleDC(p.dc);
    const HGDIOBJ old = SelectObject(memory, im.bitmap);
    const std::span<std::uint32_t> bits(im.bits, static_cast<std::size_t>(kWin32TrueColourWidth) *
                                                     static_cast<std::size_t>(kWin32TrueColourHeight));
    for (const Win32RunPart& part : WIN32_TrueColourParts(shown * p.cellWidth, p.cellHeight)) {
      GdiFlush();
      WIN32_FillTrueColourPart(run, g, p.cellWidth, part, bits, kWin32TrueColourWidth);
      BitBlt(p.dc, p.x + part.left, p.y + part.top, part.columns, part.rows, memory, 0, 0, SRCCOPY);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    Overlay(run.Overlay(), P(8), OverlayFont::Text);
  }
  p.x += run.Shown() * p.cellWidth;
  return After(run);
}

namespace {

// ---- Pixel cells -----------------------------------------------------------------------------

HBRUSH PixelColour(std::uint8_t kind, std::uint16_t s) {
  const bool sel = Selected() || (s & 0x4000);
  if (s & 0x2000) return B(Win32Brush::Blue);
  if (s & 0x1000) return S(3);
  if (s & 0x800) return S(2);
  if (s & 0x400) return S(1);
  if (s & 0x200) return B(Win32Brush::P3);
  const int i = s & 0xFF;
  if ((s & 0x100) && i == 0) return B(Win32Brush::P3);
  const HBRUSH background = sel ? B(Win32Brush::P27) : B(Win32Brush::P1);
  const HBRUSH foreground = sel ? NearBlack() : B(Win32Brush::P0);
  if (kind == 2) return i == 0 ? background : foreground;
  if (i == 0) return kind == 4 ? (sel ? NearBlack() : S(0)) : background;
  if (i <= 6) return sel ? D(i) : S(i);
  if (i == 7) return kind == 3 ? foreground : (sel ? D(7) : S(7));
  if (i <= 14) return sel ? D(i) : S(i);
  return kind == 4 ? (sel ? B(Win32Brush::P27) : B(Win32Brush::White)) : foreground;
}

// Kind 5 takes the window's palette brush of the colour index (where the
// window has none, the palette entry's colour).
HBRUSH PixelBrush(std::uint8_t kind, std::uint16_t s) {
  if (kind == 5) {
    const HBRUSH* window = WIN32_PaintState().windowBrushes;
    if (window && window[s & 0xFF]) return window[s & 0xFF];
    static std::map<COLORREF, HBRUSH> entries;
    HBRUSH& b = entries[P(s & 0x7F)];
    if (!b) b = CreateSolidBrush(P(s & 0x7F));
    return b;
  }
  return PixelColour(kind, s);
}

}  // namespace

std::size_t WIN32_PaintPixelCells(std::span<const std::uint8_t> s, std::size_t at, int count) {
  const std::uint8_t kind = WIN32_PaintState().graphicKind;
  Win32PaintState& p = WIN32_PaintState();
  const Win32CellGrid g = WIN32_CellGrid(p.cellWidth, p.cellHeight);
  const auto run = WIN32_ReadGraphicRun<Win32PixelCell>(
      s, at, count, [&](std::size_t from) { return WIN32_DecodePixelCell(s, from, kind, g); });
  const int shown = Drawn(run);
  if (shown > 0) {
    // The run's grid points in one grid: one rectangle per run of equal
    // words, whole rows merged downwards.
    const int columns = shown * g.columns;
    const std::vector<std::uint16_t> words = WIN32_PixelRunWords(run, g, shown);
    for (const Win32GridFill& f : WIN32_GridFills(words, columns, g.rows)) {
      const RECT r{p.x + f.column * g.unit, p.y + f.row * g.unit, p.x + (f.column + f.columns) * g.unit,
                   p.y + (f.row + f.rows) * g.unit};
      FillRect(p.dc, &r, PixelBrush(kind, f.word));
    }
    Overlay(run.Overlay(), P(8), OverlayFont::Text);
  }
  p.x += run.Shown() * p.cellWidth;
  return After(run);
}

// ---- Waveform cells ------------------------------------------------------------------------------

std::size_t WIN32_PaintWaveCells(std::span<const std::uint8_t> s, std::size_t at, int count) {
  const std::uint8_t kind = WIN32_PaintState().graphicKind;
  Win32PaintState& p = WIN32_PaintState();
  const int w = p.cellWidth, h = p.cellHeight;
  const auto run = WIN32_ReadGraphicRun<Win32WaveCell>(
      s, at, count, [&](std::size_t from) { return WIN32_DecodeWaveCell(s, from, kind, w); });
  const int shown = Drawn(run);
  if (shown <= 0) {
    p.x += run.Shown() * w;
    return After(run);
  }
  const std::uint32_t W = p.word;
  // The run's cells as one row of pixel columns.
  const Win32WaveRow row = WIN32_WaveRunRow(run, shown);
  const std::vector<std::uint16_t>& words = row.words;
  const std::uint16_t present = row.present;
  const int total = static_cast<int>(words.size());
  const int x = p.x, y = p.y;
  // 1. The background: the band fill of a top or bottom band, else plain.
  if (W & 0x6000) WIN32_BandFill(x, y, total, h);
  else Fill(x, y, total, h, B((W & 0x10) ? Win32Brush::P30 : (W & 0x04) ? Win32Brush::P7 : Win32Brush::P1));
  // Runs of equal masked words.
  const auto runs = [&](std::uint16_t mask, auto paint) {
    for (int i = 0; i < total;) {
      const std::uint16_t v = words[static_cast<std::size_t>(i)] & mask;
      int e = i + 1;
      while (e < total && (words[static_cast<std::size_t>(e)] & mask) == v) ++e;
      paint(i, e - i, v);
      i = e;
    }
  };
  // 2. The alternate-colour background.
  if (present & 0x400)
    runs(0x800, [&](int i, int n, std::uint16_t v) {
      if (v) Fill(x + i, y, n, h, B(Win32Brush::P27));
    });
  // 3. The fill layers.
  if (present & 0x6070)
    runs(0x370, [&](int i, int n, std::uint16_t v) {
      if (!v) return;
      const HBRUSH c = (v & 0x40)    ? B(Win32Brush::Blue)
                       : (v & 0x200) ? Ochre()
                       : (v & 0x100) ? S(10)
                       : (v & 0x20)  ? S(9)
                                     : B(Win32Brush::P3);
      Fill(x + i, y, n, h, c);
    });
  // 4. The levels by the kind.
  std::vector<POINT> points;
  std::vector<DWORD> counts;
  bool alternate = false;
  const auto flush = [&]() {
    if (counts.empty()) return;
    const Win32Pen pen = (W & 0x10)  ? Win32Pen::P31
                         : (W & 0x02) ? Win32Pen::P3
                         : (W & 0x01) ? Win32Pen::P36
                         : alternate  ? Win32Pen::NearBlack
                                      : Win32Pen::P0;
    const HGDIOBJ old = SelectObject(p.dc, WIN32_Pen(pen));
    PolyPolyline(p.dc, points.data(), counts.data(), static_cast<DWORD>(counts.size()));
    SelectObject(p.dc, old);
    points.clear();
    counts.clear();
  };
  const auto segment = [&](int i, int n, int row) {
    points.push_back(POINT{x + i, row});
    points.push_back(POINT{x + i + n, row});
    counts.push_back(2);
  };
  runs(0xBF7, [&](int i, int n, std::uint16_t v) {
    const bool alt = (v & 0x800) != 0;
    if (alt != alternate) {
      flush();
      alternate = alt;
    }
    const bool filled = (words[static_cast<std::size_t>(i)] & 0x370) != 0;
    const int style = v & 7;
    if (kind == 22) {
      switch (style) {
        case 1: segment(i, n, y + h - 3), segment(i, n, y + h - 4); break;
        case 2: segment(i, n, y + 2); break;
        case 3: {
          const HBRUSH c = (W & 0x10)  ? B(Win32Brush::P31)
                           : (W & 0x02) ? B(Win32Brush::P3)
                           : (W & 0x01) ? B(Win32Brush::P36)
                           : alt        ? NearBlack()
                                        : B(Win32Brush::P0);
          Fill(x + i, y + 2, n, h - 4, c);
          break;
        }
        case 4:
          segment(i, n, y + h - 3), segment(i, n, y + 2);
          if (!filled) Fill(x + i, y + 3, n, h - 6, alt ? D(8) : B(Win32Brush::P3));
          break;
        case 5:
          segment(i, n, y + h - 3);
          Fill(x + i, y + h - 6, n, 3, alt ? D(1) : S(1));
          break;
        case 6:
          segment(i, n, y + 2);
          Fill(x + i, y + 3, n, 3, alt ? D(1) : S(1));
          break;
        case 7: segment(i, n, y + h - 3), segment(i, n, y + 2); break;
        default: break;
      }
    } else if (kind == 23) {
      if (filled) return;
      const HBRUSH half = alt ? B(Win32Brush::Grey160) : B(Win32Brush::P48);
      if (v & 0x04) Fill(x + i, y + h / 2, n, h - h / 2, half);
      if (words[static_cast<std::size_t>(i)] & 0x80) Fill(x + i, y, n, h / 2, half);
      switch (v & 3) {
        case 1: segment(i, n, y + h / 2); break;
        case 2: Fill(x + i, y + 2, n, h - 4, alt ? D(8) : B(Win32Brush::P3)); break;
        case 3: Fill(x + i, y + 2, n, h - 4, alt ? NearBlack() : B(Win32Brush::P0)); break;
        default: break;
      }
    } else {
      if (filled) return;
      switch (style) {
        case 1: Fill(x + i, y + h / 2, n, 1, alt ? D(8) : B(Win32Brush::P3)); break;
        case 2:
          Fill(x + i, y + h / 2 - 1, n, 1, alt ? D(1) : S(1));
          Fill(x + i, y + h / 2 + 1, n, 1, alt ? D(1) : S(1));
          break;
        case 3: Fill(x + i, y + 2, n, h - 4, alt ? NearBlack() : B(Win32Brush::P0)); break;
        case 4: Fill(x + i, y + 3, n, h - 6, alt ? D(8) : B(Win32Brush::P3)); break;
        case 5: Fill(x + i, y + h / 2 - 1, n, 3, alt ? D(4) : S(4)); break;
        default: break;
      }
    }
  });
  flush();
  // 5. The overlay characters of kind 22.
  // (Two pixels lower while the text faces are replaced: the graphic-text
  // fonts are lower than the cell then.)
  if (kind == 22) Overlay(run.Overlay(), (W & 0x10) ? P(23) : P(8), OverlayFont::Graphic,
                          WIN32_Display().settings.facesReplaced ? 2 : 0);
  // 6. The underline layer.
  if (present & 0x8000)
    runs(0x400, [&](int i, int n, std::uint16_t v) {
      if (v) segment(i, n, y + h - 1);
    });
  if (!counts.empty()) {
    const HGDIOBJ old = SelectObject(p.dc, WIN32_Pen(Win32Pen::P3Second));
    PolyPolyline(p.dc, points.data(), counts.data(), static_cast<DWORD>(counts.size()));
    SelectObject(p.dc, old);
  }
  p.x += run.Shown() * w;
  return After(run);
}

std::size_t WIN32_PaintGraphicCells(std::span<const std::uint8_t> stream, std::size_t at, int count) {
  const std::uint8_t kind = WIN32_PaintState().graphicKind;
  if (kind == 1) return WIN32_PaintTrueColourCells(stream, at, count);
  if (kind >= 2 && kind <= 6) return WIN32_PaintPixelCells(stream, at, count);
  if (kind >= 22 && kind <= 25) return WIN32_PaintWaveCells(stream, at, count);
  return kScrWalkCut;
}

void WIN32_PaintSplashInto(HDC dc, const RECT& client) {
  const Win32FontSet& f = WIN32_Fonts();
  const int H = f.medium.height > 0 ? f.medium.height : 16, W = f.medium.width > 0 ? f.medium.width : 8;
  WIN32_BeginPaintRows(dc, W, H, f.medium.ascent, -1);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  WIN32_SelectAttribute(WIN32_Display().settings.renderWords[0], 0);
  SetBkColor(dc, RGB(255, 255, 255));
  const int B = client.bottom - 3 * H, L = B - 4;
  const HGDIOBJ old = SelectObject(dc, WIN32_SelectTextPen());
  MoveToEx(dc, client.left + 5, L, nullptr);
  LineTo(dc, client.right - 100, L);
  MoveToEx(dc, client.right - 30, L, nullptr);
  LineTo(dc, client.right - 5, L);
  SelectObject(dc, old);
  const auto text = [dc](int x, int y, std::string_view t) { TextOutA(dc, x, y, t.data(), static_cast<int>(t.size())); };
  text(client.left + 5, L - H, "KORVANE");
  text(client.left + 5, B, "Debugger and trace front-end");
  text(client.left + 5, B + H, "for NIOS II targets");
  text(client.left + 5, B + 2 * H, "on Windows");
  text(client.right - 65 - 5 * W, B + 14, "Korvane");
  text(client.right - 65 - 6 * W, B + 28, "Debug Tools");
  if (HBITMAP picture = LoadBitmapA(WIN32_Display().instance, MAKEINTRESOURCEA(300))) {
    HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ was = SelectObject(memory, picture);
    BitBlt(dc, client.right - 96, B - 55, 64, 64, memory, 0, 0, SRCCOPY);
    SelectObject(memory, was);
    DeleteDC(memory);
    DeleteObject(picture);
  }
}

void WIN32_PaintSplash() {
  const Win32DisplayState& d = WIN32_Display();
  HWND window = d.mdiClient ? d.mdiClient : d.frame;
  if (!window) return;
  RECT client{};
  GetClientRect(window, &client);
  HDC dc = GetDC(window);
  WIN32_PaintSplashInto(dc, client);
  ReleaseDC(window, dc);
}

namespace {
bool g_splashShown = false;
}  // namespace

void WIN32_PaintSplashOnce() {
  const Win32DisplayState& d = WIN32_Display();
  // (Not before the frame has its final layout: the picture belongs to the
  // window area as the user first sees it.)
  if (g_splashShown || d.layoutPending || !(d.mdiClient ? d.mdiClient : d.frame)) return;
  g_splashShown = true;
  WIN32_PaintSplash();
}

bool WIN32_SplashStays() {
  if (!g_splashShown) return false;
  for (int n = 0; n < kWin32WindowRecords; ++n)
    if (const Win32WindowRecord* r = WIN32_Record(n); r && r->frame) return false;
  return true;
}
