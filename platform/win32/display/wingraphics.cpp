// Painting the graphic cells.
#include "platform/win32/display/wingraphics.h"

#include <algorithm>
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

// Solid brushes and pens by colour, made when first needed and kept.
HBRUSH BrushOf(COLORREF c) {
  static std::map<COLORREF, HBRUSH> brushes;
  HBRUSH& b = brushes[c];
  if (!b) b = CreateSolidBrush(c);
  return b;
}
HPEN PenOf(COLORREF c) {
  static std::map<COLORREF, HPEN> pens;
  HPEN& p = pens[c];
  if (!p) p = CreatePen(PS_SOLID, 1, c);
  return p;
}

COLORREF P(int i) { return WIN32_PaletteColour(i); }
// The standard set (the 16 colours of the pictures) and the dark set.
COLORREF Standard(int k) { return k >= 0 && k < 16 ? P(64 + k) : RGB(255, 255, 255); }
COLORREF Dark(int k) {
  static constexpr std::uint8_t kDark[14][3] = {{64, 0, 0},   {0, 64, 0},    {64, 64, 0},  {0, 0, 64},   {64, 0, 64},
                                                {0, 64, 64},  {128, 128, 128}, {64, 64, 64}, {192, 0, 0}, {0, 192, 0},
                                                {192, 192, 0}, {0, 0, 192},   {192, 0, 192}, {0, 192, 192}};
  if (k < 1 || k > 14) return RGB(32, 32, 32);
  const auto& c = kDark[k - 1];
  return RGB(c[0], c[1], c[2]);
}
constexpr COLORREF kNearBlack = RGB(32, 32, 32);

void Fill(int x, int y, int w, int h, COLORREF c) {
  if (w <= 0 || h <= 0) return;
  const RECT r{x, y, x + w, y + h};
  FillRect(WIN32_PaintState().dc, &r, BrushOf(c));
}

bool Selected() { return (WIN32_PaintState().word & 0x10) != 0; }

// The characters over a run of cells (blanks where a cell has none).
void Overlay(const std::vector<int>& characters, COLORREF colour, int dy = 0) {
  Win32PaintState& p = WIN32_PaintState();
  if (std::none_of(characters.begin(), characters.end(), [](int c) { return c >= 0; })) return;
  std::string text;
  for (int c : characters) text += c >= 0 ? static_cast<char>(c) : ' ';
  const Win32FontSet& f = WIN32_Fonts();
  HFONT font = f.graphicText[p.cellHeight < f.medium.height ? 1 : (p.cellHeight > f.medium.height ? 2 : 0)];
  const HGDIOBJ old = font ? SelectObject(p.dc, font) : nullptr;
  const COLORREF oldText = SetTextColor(p.dc, colour);
  const int oldMode = SetBkMode(p.dc, TRANSPARENT);
  TextOutA(p.dc, p.x, p.y + dy, text.data(), static_cast<int>(text.size()));
  SetBkMode(p.dc, oldMode);
  SetTextColor(p.dc, oldText);
  if (old) SelectObject(p.dc, old);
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

std::size_t TrueColour(std::span<const std::uint8_t> s, std::size_t at, int count) {
  Win32PaintState& p = WIN32_PaintState();
  const Win32CellGrid g = WIN32_CellGrid(p.cellWidth, p.cellHeight);
  const auto cell = WIN32_DecodeTrueColourCell(s, at, g);
  if (!cell) return kScrWalkCut;
  TrueColourImage& im = Image();
  if (count > 0 && im.bitmap && im.bits) {
    const int width = count * p.cellWidth, height = p.cellHeight;
    HDC memory = CreateCompatibleDC(p.dc);
    const HGDIOBJ old = SelectObject(memory, im.bitmap);
    // In parts of at most 4096 columns and 32 rows of the image.
    for (int top = 0; top < height; top += kWin32TrueColourHeight) {
      const int rows = std::min(kWin32TrueColourHeight, height - top);
      for (int left = 0; left < width; left += kWin32TrueColourWidth) {
        const int columns = std::min(kWin32TrueColourWidth, width - left);
        GdiFlush();
        for (int y = 0; y < rows; ++y)
          for (int x = 0; x < columns; ++x) {
            const int px = (left + x) % p.cellWidth, py = top + y;
            const int gx = px / g.unit, gy = py / g.unit;
            const std::uint32_t c = gx < g.columns && gy < g.rows
                                        ? cell->pixels[static_cast<std::size_t>(gy * g.columns + gx)]
                                        : 0;
            im.bits[static_cast<std::size_t>(y) * kWin32TrueColourWidth + static_cast<std::size_t>(x)] = c;
          }
        BitBlt(p.dc, p.x + left, p.y + top, columns, rows, memory, 0, 0, SRCCOPY);
      }
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    Overlay(std::vector<int>(static_cast<std::size_t>(count), cell->overlay), P(8));
  }
  p.x += count * p.cellWidth;
  return cell->end;
}

// ---- Pixel cells -----------------------------------------------------------------------------

COLORREF PixelColour(std::uint8_t kind, std::uint16_t s) {
  const bool sel = Selected() || (s & 0x4000);
  if (s & 0x2000) return RGB(0, 0, 255);
  if (s & 0x1000) return Standard(3);
  if (s & 0x800) return Standard(2);
  if (s & 0x400) return Standard(1);
  if (s & 0x200) return P(3);
  const int i = s & 0xFF;
  if ((s & 0x100) && i == 0) return P(3);
  const COLORREF background = sel ? P(27) : P(1);
  const COLORREF foreground = sel ? kNearBlack : P(0);
  if (kind == 2) return i == 0 ? background : foreground;
  if (i == 0) return kind == 4 ? (sel ? kNearBlack : Standard(0)) : background;
  if (i <= 6) return sel ? Dark(i) : Standard(i);
  if (i == 7) return kind == 3 ? foreground : (sel ? Dark(7) : Standard(7));
  if (i <= 14) return sel ? Dark(i) : Standard(i);
  return kind == 4 ? (sel ? P(27) : RGB(255, 255, 255)) : foreground;
}

std::size_t Pixels(std::span<const std::uint8_t> s, std::size_t at, int count, std::uint8_t kind) {
  Win32PaintState& p = WIN32_PaintState();
  const Win32CellGrid g = WIN32_CellGrid(p.cellWidth, p.cellHeight);
  const auto cell = WIN32_DecodePixelCell(s, at, kind, g);
  if (!cell) return kScrWalkCut;
  for (int n = 0; n < count; ++n) {
    const int x0 = p.x + n * p.cellWidth;
    // One rectangle per run of equal words; a row equal to the one above
    // over the whole cell extends that row's rectangles.
    for (int r = 0; r < g.rows;) {
      int rows = 1;
      while (r + rows < g.rows &&
             std::equal(cell->words.begin() + (r + rows) * g.columns, cell->words.begin() + (r + rows + 1) * g.columns,
                        cell->words.begin() + r * g.columns))
        ++rows;
      for (int c = 0; c < g.columns;) {
        const std::uint16_t v = cell->At(g, r, c);
        int e = c + 1;
        while (e < g.columns && cell->At(g, r, e) == v) ++e;
        COLORREF colour = PixelColour(kind, v);
        if (kind == 5) {
          // The window's 256 palette brushes: the palette entries by index.
          colour = P(v & 0x7F);
        }
        Fill(x0 + c * g.unit, p.y + r * g.unit, (e - c) * g.unit, rows * g.unit, colour);
        c = e;
      }
      r += rows;
    }
  }
  if (count > 0) Overlay(std::vector<int>(static_cast<std::size_t>(count), cell->overlay), P(8));
  p.x += count * p.cellWidth;
  return cell->end;
}

// ---- Waveform cells ------------------------------------------------------------------------------

std::size_t Waves(std::span<const std::uint8_t> s, std::size_t at, int count, std::uint8_t kind) {
  Win32PaintState& p = WIN32_PaintState();
  const int w = p.cellWidth, h = p.cellHeight;
  const auto cell = WIN32_DecodeWaveCell(s, at, kind, w);
  if (!cell) return kScrWalkCut;
  if (count <= 0) return cell->end;
  const std::uint32_t W = p.word;
  std::vector<std::uint16_t> words;
  for (int n = 0; n < count; ++n) words.insert(words.end(), cell->words.begin(), cell->words.end());
  const int total = static_cast<int>(words.size());
  const int x = p.x, y = p.y;
  // 1. The background.
  Fill(x, y, total, h, (W & 0x10) ? P(30) : (W & 0x04) ? P(7) : P(1));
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
  if (cell->present & 0x400)
    runs(0x800, [&](int i, int n, std::uint16_t v) {
      if (v) Fill(x + i, y, n, h, P(27));
    });
  // 3. The fill layers.
  if (cell->present & 0x6070)
    runs(0x370, [&](int i, int n, std::uint16_t v) {
      if (!v) return;
      const COLORREF c = (v & 0x40)    ? RGB(0, 0, 255)
                         : (v & 0x200) ? RGB(192, 192, 0)
                         : (v & 0x100) ? Standard(10)
                         : (v & 0x20)  ? Standard(9)
                                       : P(3);
      Fill(x + i, y, n, h, c);
    });
  // 4. The levels by the kind.
  std::vector<POINT> points;
  std::vector<DWORD> counts;
  bool alternate = false;
  const auto flush = [&]() {
    if (counts.empty()) return;
    const COLORREF c = (W & 0x10) ? P(31) : (W & 0x02) ? P(3) : (W & 0x01) ? P(36) : alternate ? kNearBlack : P(0);
    const HGDIOBJ old = SelectObject(p.dc, PenOf(c));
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
          const COLORREF c = (W & 0x10) ? P(31) : (W & 0x02) ? P(3) : (W & 0x01) ? P(36) : alt ? kNearBlack : P(0);
          Fill(x + i, y + 2, n, h - 4, c);
          break;
        }
        case 4:
          segment(i, n, y + h - 3), segment(i, n, y + 2);
          if (!filled) Fill(x + i, y + 3, n, h - 6, alt ? Dark(8) : P(3));
          break;
        case 5:
          segment(i, n, y + h - 3);
          Fill(x + i, y + h - 6, n, 3, alt ? Dark(1) : Standard(1));
          break;
        case 6:
          segment(i, n, y + 2);
          Fill(x + i, y + 3, n, 3, alt ? Dark(1) : Standard(1));
          break;
        case 7: segment(i, n, y + h - 3), segment(i, n, y + 2); break;
        default: break;
      }
    } else if (kind == 23) {
      if (filled) return;
      const COLORREF half = alt ? RGB(160, 160, 160) : P(48);
      if (v & 0x04) Fill(x + i, y + h / 2, n, h - h / 2, half);
      if (words[static_cast<std::size_t>(i)] & 0x80) Fill(x + i, y, n, h / 2, half);
      switch (v & 3) {
        case 1: segment(i, n, y + h / 2); break;
        case 2: Fill(x + i, y + 2, n, h - 4, alt ? Dark(8) : P(3)); break;
        case 3: Fill(x + i, y + 2, n, h - 4, alt ? kNearBlack : P(0)); break;
        default: break;
      }
    } else {
      if (filled) return;
      switch (style) {
        case 1: Fill(x + i, y + h / 2, n, 1, alt ? Dark(8) : P(3)); break;
        case 2:
          Fill(x + i, y + h / 2 - 1, n, 1, alt ? Dark(1) : Standard(1));
          Fill(x + i, y + h / 2 + 1, n, 1, alt ? Dark(1) : Standard(1));
          break;
        case 3: Fill(x + i, y + 2, n, h - 4, alt ? kNearBlack : P(0)); break;
        case 4: Fill(x + i, y + 3, n, h - 6, alt ? Dark(8) : P(3)); break;
        case 5: Fill(x + i, y + h / 2 - 1, n, 3, alt ? Dark(4) : Standard(4)); break;
        default: break;
      }
    }
  });
  flush();
  // 5. The overlay characters of kind 22.
  if (kind == 22)
    Overlay(std::vector<int>(static_cast<std::size_t>(count), cell->overlay), (W & 0x10) ? P(23) : P(8));
  // 6. The underline layer.
  if (cell->present & 0x8000)
    runs(0x400, [&](int i, int n, std::uint16_t v) {
      if (v) segment(i, n, y + h - 1);
    });
  if (!counts.empty()) {
    const HGDIOBJ old = SelectObject(p.dc, PenOf(P(3)));
    PolyPolyline(p.dc, points.data(), counts.data(), static_cast<DWORD>(counts.size()));
    SelectObject(p.dc, old);
  }
  p.x += total;
  return cell->end;
}

}  // namespace

std::size_t WIN32_PaintGraphicCells(std::span<const std::uint8_t> stream, std::size_t at, int count) {
  const std::uint8_t kind = WIN32_PaintState().graphicKind;
  if (kind == 1) return TrueColour(stream, at, count);
  if (kind >= 2 && kind <= 6) return Pixels(stream, at, count, kind);
  if (kind >= 22 && kind <= 25) return Waves(stream, at, count, kind);
  return kScrWalkCut;
}

void WIN32_HatchRect(const RECT& r) {
  Win32PaintState& p = WIN32_PaintState();
  const int d = r.right - r.left, e = r.bottom - r.top;
  const int m = e / 2 - d / 2;
  const HGDIOBJ old = SelectObject(p.dc, PenOf(P(75)));
  for (int k : {m - 3, m, m + 3}) {
    MoveToEx(p.dc, r.left, r.top + k, nullptr);
    LineTo(p.dc, r.right, r.top + k + d);
  }
  SelectObject(p.dc, old);
}

namespace {

// Lines of the text colour, doubled one pixel to each side for a bold slot.
void Lines(std::initializer_list<POINT> points, bool doubled) {
  Win32PaintState& p = WIN32_PaintState();
  const std::vector<POINT> v(points);
  const HGDIOBJ old = SelectObject(p.dc, PenOf(p.text));
  Polyline(p.dc, v.data(), static_cast<int>(v.size()));
  if (doubled && p.bold) {
    for (int d : {-1, 1}) {
      std::vector<POINT> shifted = v;
      // Vertical strokes move sideways, horizontal ones up and down.
      for (std::size_t i = 0; i < shifted.size(); ++i) {
        const POINT a = v[i], b = v[i + 1 < v.size() ? i + 1 : (i > 0 ? i - 1 : i)];
        if (a.x == b.x) shifted[i].x += d;
        else shifted[i].y += d;
      }
      Polyline(p.dc, shifted.data(), static_cast<int>(shifted.size()));
    }
  }
  SelectObject(p.dc, old);
}

void Triangle(POINT a, POINT b, POINT c) {
  Win32PaintState& p = WIN32_PaintState();
  const POINT points[3] = {a, b, c};
  const HGDIOBJ oldPen = SelectObject(p.dc, PenOf(p.text));
  const HGDIOBJ oldBrush = SelectObject(p.dc, BrushOf(p.text));
  Polygon(p.dc, points, 3);
  SelectObject(p.dc, oldBrush);
  SelectObject(p.dc, oldPen);
}

void Character(int x, int y, char c) {
  Win32PaintState& p = WIN32_PaintState();
  const int mode = SetBkMode(p.dc, TRANSPARENT);
  TextOutA(p.dc, x, y, &c, 1);
  SetBkMode(p.dc, mode);
}

}  // namespace

int WIN32_PaintLineGlyph(const std::uint8_t* bytes, int available, int x) {
  Win32PaintState& p = WIN32_PaintState();
  if (available <= 0) return 1;
  const int w = p.cellWidth, h = p.cellHeight, y = p.y;
  const int cx = x + (w - 1) / 2, cy = y + (h - 1) / 2;
  const int r = ((h - 1) / 2 - h / 5) / 2;
  const int right = x + w - 1, bottom = y + h - 1;
  switch (bytes[0]) {
    case 0: {
      const HGDIOBJ oldPen = SelectObject(p.dc, PenOf(p.text));
      const HGDIOBJ oldBrush = SelectObject(p.dc, BrushOf(p.text));
      Ellipse(p.dc, cx - w / 2 + 1, cy - w / 2, cx + w / 2 + 1, cy + w / 2);
      SelectObject(p.dc, oldBrush);
      SelectObject(p.dc, oldPen);
      break;
    }
    case 1:
      Lines({{x, cy}, {cx, cy}}, true);
      Triangle({cx + w / 2 - 1, cy}, {cx - 1, cy - w / 2}, {cx - 1, cy + w / 2});
      break;
    case 2:
      Lines({{cx, y}, {cx, cy}}, true);
      Triangle({cx, cy + w / 2 - 1}, {cx - w / 2, cy - 1}, {cx + w / 2, cy - 1});
      break;
    case 4:
      Lines({{right, cy}, {cx, cy}}, true);
      Triangle({cx - w / 2 + 1, cy}, {cx + 1, cy - w / 2}, {cx + 1, cy + w / 2});
      break;
    case 8:
      Lines({{cx, cy}, {cx, y + h}}, true);
      Triangle({cx, cy - w / 2 + 1}, {cx - w / 2, cy + 1}, {cx + w / 2, cy + 1});
      break;
    case 3: Lines({{x + w, cy}, {cx, cy}, {cx, y + h}}, true); break;
    case 6: Lines({{x - 1, cy}, {cx, cy}, {cx, y + h}}, true); break;
    case 9: Lines({{x + w, cy}, {cx, cy}, {cx, y - 1}}, true); break;
    case 12: Lines({{x - 1, cy}, {cx, cy}, {cx, y - 1}}, true); break;
    case 5: Lines({{x, cy}, {x + w, cy}}, true); break;
    case 10: Lines({{cx, y}, {cx, y + h}}, true); break;
    case 7:
      Lines({{x, cy}, {x + w, cy}}, true);
      Lines({{cx, cy}, {cx, y + h}}, true);
      break;
    case 13:
      Lines({{x, cy}, {x + w, cy}}, true);
      Lines({{cx, y}, {cx, cy}}, true);
      break;
    case 11:
      Lines({{cx, y}, {cx, y + h}}, true);
      Lines({{cx, cy}, {x + w, cy}}, true);
      break;
    case 14:
      Lines({{cx, y}, {cx, y + h}}, true);
      Lines({{x, cy}, {cx, cy}}, true);
      break;
    case 15:
      Lines({{cx, y}, {cx, y + h}}, true);
      Lines({{x, cy}, {x + w, cy}}, true);
      break;
    case 16:
    case 17: Lines({{x + w - 2, y}, {x + w - 2, y + h}}, false); break;
    case 18:
      Lines({{x + w - 2, y}, {x + w - 2, y + h}}, false);
      Lines({{x, cy}, {x + w - 3, cy}}, false);
      break;
    case 19:
      Lines({{cx, y}, {cx, cy - 2}, {x + w, cy - 2}}, true);
      Lines({{cx, bottom}, {cx, cy + 2}, {x + w, cy + 2}}, true);
      break;
    case 21: Lines({{cx, y + h - 2}, {cx, y + h - r - 3}}, false); break;
    case 22: Lines({{cx, y + h - 2}, {cx, y + r}}, false); break;
    case 23: Character(x, y, '+'); break;
    case 28: Character(x, y, '>'); break;
    case 24: Fill(x, cy - 1, w, 3, p.text); break;
    case 25: Fill(cx - 1, y, 3, h, p.text); break;
    case 26: {
      // One hatched area over the run; its lines continue those of the
      // neighbouring rows and runs.
      int n = 1;
      while (n < available && bytes[n] == 26) ++n;
      const int end = x + n * w;
      const int saved = SaveDC(p.dc);
      IntersectClipRect(p.dc, x, y, end, y + h);
      const HGDIOBJ old = SelectObject(p.dc, PenOf(p.text));
      for (int k = x - (y & 7) - (x & 7) - h; k < end; k += 8) {
        MoveToEx(p.dc, k + h, y, nullptr);
        LineTo(p.dc, k, y + h);
      }
      SelectObject(p.dc, old);
      RestoreDC(p.dc, saved);
      return n;
    }
    case 27:
      Character(x, w <= 7 ? y + 1 : y, '=');
      if (w >= 8) Lines({{x, y + (w - 1) / 2}, {cx, y}, {right, y + (w - 1) / 2 + 1}}, false);
      else Lines({{x + 1, y + (w - 1) / 2}, {cx + 1, y}, {x + w, y + (w - 1) / 2 + 1}}, false);
      break;
    case 29:
      if (w >= 8) {
        Character(x - r, y, '.');
        Character(x + r, y, '.');
      } else {
        Character(x - 1, y, '.');
        Character(x + 2, y, '.');
      }
      break;
    case 30:
      for (int d = 0; d < 3; ++d) Character(x, y + d, '^');
      break;
    case 31: Lines({{x + 1, cy}, {cx, bottom}, {right, y + 1}}, false); break;
    default: break;
  }
  return 1;
}

void WIN32_PaintSplashInto(HDC dc, const RECT& client) {
  const Win32FontSet& f = WIN32_Fonts();
  const int H = f.medium.height > 0 ? f.medium.height : 16, W = f.medium.width > 0 ? f.medium.width : 8;
  WIN32_BeginPaintRows(dc, W, H, f.medium.ascent, -1);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  WIN32_SelectAttribute(WIN32_Display().settings.renderWords[0], 0);
  SetBkColor(dc, RGB(255, 255, 255));
  const int B = client.bottom - 3 * H, L = B - 4;
  const HGDIOBJ old = SelectObject(dc, PenOf(WIN32_PaintState().text));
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

// A polyline in a pen of one colour.
void PenLine(COLORREF c, std::initializer_list<POINT> points) {
  Win32PaintState& p = WIN32_PaintState();
  const std::vector<POINT> v(points);
  const HGDIOBJ old = SelectObject(p.dc, PenOf(c));
  Polyline(p.dc, v.data(), static_cast<int>(v.size()));
  SelectObject(p.dc, old);
}

void FilledTriangle(COLORREF c, POINT a, POINT b, POINT d) {
  Win32PaintState& p = WIN32_PaintState();
  const POINT points[3] = {a, b, d};
  const HGDIOBJ oldPen = SelectObject(p.dc, PenOf(c));
  const HGDIOBJ oldBrush = SelectObject(p.dc, BrushOf(c));
  Polygon(p.dc, points, 3);
  SelectObject(p.dc, oldBrush);
  SelectObject(p.dc, oldPen);
}

// A rectangle from corner to corner filled, hatched over when asked.
void Area(int left, int top, int right, int bottom, COLORREF c, bool hatched = false) {
  Fill(left, top, right - left, bottom - top, c);
  if (hatched) WIN32_HatchRect(RECT{left, top, right, bottom});
}

// The fills of the strips and bar marks: P65 hatched, P24, P3, P68.
void StripFill(int left, int top, int right, int bottom, int which) {
  static constexpr int kColours[4] = {65, 24, 3, 68};
  Area(left, top, right, bottom, P(kColours[which & 3]), (which & 3) == 0);
}

// A box with light top and left edges and dark right and bottom edges.
void RaisedEdges(int left, int top, int right, int bottom) {
  PenLine(P(1), {{left, bottom - 1}, {left, top}, {right, top}});
  PenLine(P(0), {{right - 1, top}, {right - 1, bottom - 1}, {left - 1, bottom - 1}});
}

// The classic tree box halves; with the visual styles the theme draws them
// when it can.
bool ThemedTree(int left, int top, int right, int bottom, RECT clip, bool opened) {
  if (!WIN32_System().visualStyles) return false;
  Win32PaintState& p = WIN32_PaintState();
  const int saved = SaveDC(p.dc);
  IntersectClipRect(p.dc, clip.left, clip.top, clip.right, clip.bottom);
  const int drawn = WIN32_ThemeTreeGlyph(p.dc, RECT{left, top, right, bottom}, opened ? 0 : 1);
  RestoreDC(p.dc, saved);
  return drawn != 0;
}

}  // namespace

void WIN32_PaintFieldGlyph(int x, int y, std::uint8_t code) {
  Win32PaintState& p = WIN32_PaintState();
  const int w = p.cellWidth, h = p.cellHeight;
  const std::uint32_t W = p.word;
  const bool sel = (W & 0x10) != 0;
  const bool wide = w > 8 || h > 16;
  const int m = h / 2, f = h / 5, q = (m - f) / 2, T = (w + 1) / 3 + x + 1;
  const COLORREF line = sel ? P(31) : P(0), tree = sel ? P(31) : P(3);
  if (W & 0x08) {
    Area(x + 1, y + 1, x + w - 1, y + h - 1, P(40));
    RaisedEdges(x + 1, y + 1, x + w - 1, y + h - 1);
  }
  const auto barMark = [&](int which) {
    StripFill(x + 2, y, T, y + h, which);
    PenLine(p.text, {{x + w - 2, y}, {x + w - 2, y + h}});
  };
  const auto treeSize = [&]() {
    int s = w + 1;
    if (s % 2 == 0) ++s;
    return std::pair{s, s / 2};
  };
  const int c = code;
  if (c == 1 || c == 4) {
    const bool right = c == 1;
    if (sel) {
      Area(x, y, x + w, y + h, P(2));
      if (right) Area(x + 1, y + 2, x + w - 4, y + h - 2, P(3));
      else Area(x + 3, y + 1, x + w - 2, y + h - 2, P(3));
    }
    const int tipX = right ? x + w - 5 : x + 3, baseX = right ? x : x + w - 2;
    FilledTriangle(P(0), {tipX, y + m}, {baseX, y + m - (w - 5)}, {baseX, y + m + (w - 5)});
    const int column = right ? x + w - 2 : x + 1;
    PenLine(P(0), {{column, y}, {column, y + h}});
    RECT edge = right ? RECT{x, y + 1, x + w - 3, y + h - 1} : RECT{x + 2, y + 1, x + w - 1, y + h - 1};
    DrawEdge(p.dc, &edge, BDR_RAISEDOUTER, BF_FLAT | BF_RECT);
    return;
  }
  if (c == 2 || c == 3 || c == 8 || c == 9) {
    const int a = w / 4;
    const bool rightSide = c == 2 || c == 8, upper = c == 2 || c == 3;
    const int edge = rightSide ? x + w - 1 : x, inward = rightSide ? edge - a : edge + a;
    const int legY = upper ? y + m - a : y + m + a;
    FilledTriangle(tree, {edge, y + m - a}, {edge, y + m + a}, {inward, legY});
    return;
  }
  if (c >= 16 && c <= 19) {
    static constexpr int kBox[4] = {68, 2, 24, 65};
    Area(x + 2, y + 1, x + w - 2, y + h - 1, P(kBox[c - 16]), c == 19);
    PenLine(P(0), {{x + w - 2, y}, {x + w - 2, y + h - 1}, {x, y + h - 1}});
    PenLine(P(1), {{x + 1, y + h - 1}, {x + 1, y}, {x + w - 2, y}});
    return;
  }
  // Bar marks and level bars.
  const auto markOf = [](int mark) { return mark == 20 ? 1 : mark == 21 ? 2 : mark == 132 ? 3 : 0; };
  if (c == 20 || c == 21 || c == 132 || c == 133) {
    barMark(markOf(c));
    return;
  }
  int shade = -1, mark = -1;
  if (c >= 22 && c <= 31) shade = 42 + (c - 22) / 2, mark = 20 + (c - 22) % 2;
  if (c >= 134 && c <= 143) shade = 42 + (c - 134) / 2, mark = 132 + (c - 134) % 2;
  if (c == 46) shade = 42;
  if (c == 58) shade = 43;
  if (c == 36) shade = 44;
  if (c == 35) shade = 45;
  if (c == 62) shade = 46;
  if (shade >= 0) {
    Area(x + 1, y, T, y + h, P(shade));
    if (mark >= 0) barMark(markOf(mark));
    else PenLine(p.text, {{x + w - 2, y}, {x + w - 2, y + h}});
    return;
  }
  switch (c) {
    case 33:
      if (!(W & 0x08)) {
        Area(x + 1, y + 1, x + w - 1, y + h - 1, P(75));
        RaisedEdges(x + 1, y + 1, x + w - 1, y + h - 1);
      }
      return;
    case 40: case 168: case 184: Area(x + w - 3, y + m - 1, x + w, y + m + 2, tree); return;
    case 43: case 45: case 171: case 173: case 187: case 189: {
      const bool opened = (c & ~0x90) == 45;
      if (ThemedTree(x, y, x + 2 * w - 2, y + h, RECT{x, y, x + w, y + h}, opened)) return;
      const auto [s, z] = treeSize();
      (void)s;
      PenLine(tree, {{x + w, y + m - z}, {x + 1, y + m - z}, {x + 1, y + m + z}, {x + w, y + m + z}});
      PenLine(tree, {{x + 3, y + m}, {x + w, y + m}});
      if (!opened) PenLine(tree, {{x + z + 1, y + m - z + 2}, {x + z + 1, y + m + z - 1}});
      return;
    }
    case 34: case 39: case 146: case 151: case 162: case 167: case 178: case 183: case 194: case 199: {
      if (c >= 146) StripFill(x + w - 4, y + 1, x + w - 1, y + h, c < 162 ? 0 : c < 178 ? 1 : c < 194 ? 2 : 3);
      const bool opened = (c & ~0x90) == 34;
      if (ThemedTree(x - w, y, x + w - 2, y + h, RECT{x, y, x + w - 2, y + h}, opened)) return;
      const auto [s, z] = treeSize();
      PenLine(tree, {{x, y + m - z}, {x + s - w, y + m - z}, {x + s - w, y + m + z}, {x - 1, y + m + z}});
      if (x + s - w - 1 > x) PenLine(tree, {{x, y + m}, {x + s - w - 1, y + m}});
      return;
    }
    case 47: PenLine(line, {{x, y + m + 2 * q}, {x + w - q, y + m + 2 * q}, {x + w + q, y + m - 2 * q}}); return;
    case 92: PenLine(line, {{x, y + m - 2 * q}, {x + w - q, y + m - 2 * q}, {x + w + q, y + m + 2 * q}}); return;
    case 94: PenLine(line, {{x + w - 1, y + m - 2 * q}, {x + q, y + m - 2 * q}, {x - q, y + m + 2 * q}}); return;
    case 95: PenLine(line, {{x + w - 1, y + m + 2 * q}, {x + q, y + m + 2 * q}, {x - q, y + m - 2 * q}}); return;
    case 88:
      PenLine(line, {{x + w, y + m - 2 * q}, {x + q, y + m - 2 * q}, {x - q, y + m + 2 * q}});
      PenLine(line, {{x + w, y + m + 2 * q}, {x + q, y + m + 2 * q}, {x - q, y + m - 2 * q}});
      return;
    case 120:
      PenLine(line, {{x, y + m - 2 * q}, {x + w - q, y + m - 2 * q}, {x + w + q, y + m + 2 * q}});
      PenLine(line, {{x, y + m + 2 * q}, {x + w - q, y + m + 2 * q}, {x + w + q, y + m - 2 * q}});
      return;
    case 48: PenLine(line, {{x, y + h - f - 1}, {x + w, y + h - f - 1}}); return;
    case 49: PenLine(line, {{x, y + f}, {x + w, y + f}}); return;
    case 91: case 219: case 235: Area(x + w - 4, y + m - 2, x + w, y + m + 3, tree); return;
    case 93: case 205: case 221: case 237: case 253:
      Area(x, y + m - 2, x + 1, y + m + 3, tree);
      if (c != 93) StripFill(x + w - 4, y + 1, x + w - 1, y + h, (c - 205) / 16);
      return;
    case 153: case 169: case 185: case 201: StripFill(x + w - 4, y + 1, x + w - 1, y + h, (c - 153) / 16); return;
    default: break;
  }
  if ((c >= 64 && c <= 71) || (c >= 96 && c <= 103)) {
    int a = c - (c >= 96 ? 96 : 64);
    if (wide) a *= 2;
    PenLine(line, {{x + a, y + h - 2}, {x + a, y + h - (c >= 96 ? q : m) - 2}});
    return;
  }
  if ((c >= 72 && c <= 87) || (c >= 104 && c <= 119)) {
    int a = c - (c >= 104 ? 104 : 72);
    if (wide) a *= 2;
    const int length = (c >= 104 ? q : w / 2) + 1;
    PenLine(line, {{x + w - 2, y}, {x + w - 2, y + h}});
    PenLine(line, {{x + w - 2, y + a}, {x + w - 2 - length, y + a}});
    return;
  }
  if (c >= 121 && c <= 128) {
    int a = c - 120;
    if (wide) a *= 2;
    if (sel) Area(x, y, x + w, y + h, P(30));
    Area(x, y + m - f, x + a, y + m + f, sel ? P(31) : P(0));
    return;
  }
  if ((c >= 224 && c <= 231) || (c >= 240 && c <= 247)) {
    const int k = (c & 7) + (c >= 240 ? 8 : 0);
    PenLine(P(1), {{x + w - 2, y}, {x + w - 2, y + h}});
    PenLine(P(0), {{x + 2, y}, {x + 2, y + h}});
    Area(x + 3, y, x + w - 2, y + h, k > 14 ? RGB(255, 255, 255) : Standard(k));
  }
}
