// The drawn glyphs of text runs.
#include "platform/win32/display/winglyphs.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winstyles.h"

namespace win32glyph {
namespace {

Win32PaintState& P() { return WIN32_PaintState(); }

void FillBox(int left, int top, int right, int bottom, HBRUSH brush) {
  if (right <= left || bottom <= top) return;
  const RECT r{left, top, right, bottom};
  FillRect(P().dc, &r, brush);
}

// A polyline in a pen (its last point is not drawn, as GDI draws lines).
void Lines(HPEN pen, std::initializer_list<POINT> points) {
  HDC dc = P().dc;
  const HGDIOBJ old = SelectObject(dc, pen);
  Polyline(dc, points.begin(), static_cast<int>(points.size()));
  SelectObject(dc, old);
}

// A filled polygon with the outline in the same colour.
void Shape(HPEN pen, HBRUSH brush, std::initializer_list<POINT> points) {
  HDC dc = P().dc;
  const HGDIOBJ oldPen = SelectObject(dc, pen);
  const HGDIOBJ oldBrush = SelectObject(dc, brush);
  Polygon(dc, points.begin(), static_cast<int>(points.size()));
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

void Character(int x, int y, char c) { TextOutA(P().dc, x, y, &c, 1); }

// The straight lines of a line glyph, drawn in one call; for a bold slot
// each gets a parallel line one pixel to either side.
class Segments {
 public:
  void Add(int x0, int y0, int x1, int y1) {
    points_.push_back(POINT{x0, y0});
    points_.push_back(POINT{x1, y1});
  }
  void Draw(bool doubled) {
    if (doubled) {
      const std::size_t n = points_.size();
      for (std::size_t i = 0; i < n; i += 2) {
        const POINT a = points_[i], b = points_[i + 1];
        const bool across = a.y == b.y;
        for (int d : {-1, 1})
          Add(a.x + (across ? 0 : d), a.y + (across ? d : 0), b.x + (across ? 0 : d), b.y + (across ? d : 0));
      }
    }
    if (points_.empty()) return;
    std::vector<DWORD> counts(points_.size() / 2, 2);
    HDC dc = P().dc;
    const HGDIOBJ old = SelectObject(dc, WIN32_SelectTextPen());
    PolyPolyline(dc, points_.data(), counts.data(), static_cast<DWORD>(counts.size()));
    SelectObject(dc, old);
  }

 private:
  std::vector<POINT> points_;
};

void HatchedArea(int x, int y, int width) {
  Win32PaintState& p = P();
  const int h = p.cellHeight;
  HDC dc = p.dc;
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, x, y, x + width, y + h);
  const HGDIOBJ old = SelectObject(dc, WIN32_SelectTextPen());
  // The lines meet the rows at x + y of a multiple of 8, so that areas of
  // neighbouring rows and runs continue each other.
  for (int k = x - (y & 7) - (x & 7) - h; k < x + width; k += 8) {
    const POINT line[2] = {{k + h, y}, {k, y + h}};
    Polyline(dc, line, 2);
  }
  SelectObject(dc, old);
  RestoreDC(dc, saved);
}

// Field glyphs: "sel" is the selected form of the render word.
bool Selected() { return (P().word & 0x10) != 0; }
HPEN SelPen() { return WIN32_Pen(Selected() ? Win32Pen::P31 : Win32Pen::P3); }
HBRUSH SelBrush() { return WIN32_Brush(Selected() ? Win32Brush::P31 : Win32Brush::P3); }
HPEN LinePen() { return WIN32_Pen(Selected() ? Win32Pen::P31 : Win32Pen::P0); }
bool WideGrid() { return P().cellWidth > 8 || P().cellHeight > 16; }

// The fills of the strips, bar marks and boxes: P65 is hatched over.
enum class Fill : std::uint8_t { Hatched65, P24, P3, P68, P2 };
void FillWith(Fill f, int left, int top, int right, int bottom) {
  static constexpr Win32Brush kBrush[] = {Win32Brush::P65, Win32Brush::P24, Win32Brush::P3, Win32Brush::P68,
                                          Win32Brush::P2};
  FillBox(left, top, right, bottom, WIN32_Brush(kBrush[static_cast<int>(f)]));
  if (f == Fill::Hatched65) WIN32_HatchRect(RECT{left, top, right, bottom});
}

void Strip(int x, int y, Fill f) {
  const int w = P().cellWidth, h = P().cellHeight;
  FillWith(f, x + w - 4, y + 1, x + w - 1, y + h);
}

void RaisedEdges(int left, int top, int right, int bottom) {
  // Dark right and bottom edges, light top and left edges of the box.
  Lines(WIN32_Pen(Win32Pen::P0), {POINT{right - 1, top}, POINT{right - 1, bottom - 1}, POINT{left - 1, bottom - 1}});
  Lines(WIN32_Pen(Win32Pen::P1), {POINT{left, bottom - 2}, POINT{left, top}, POINT{right - 1, top}});
}

void BarMark(int x, int y, int code) {
  Win32PaintState& p = P();
  const int w = p.cellWidth, h = p.cellHeight, t = (w + 1) / 3 + x + 1;
  static constexpr Fill kMark[] = {Fill::P24, Fill::P3, Fill::P68, Fill::Hatched65};
  const int which = code >= 132 ? 2 + (code - 132) : code - 20;
  FillWith(kMark[which], x + 2, y, t, y + h);
  Lines(WIN32_SelectTextPen(), {POINT{x + w - 2, y}, POINT{x + w - 2, y + h}});
}

void TreeLeft(int x, int y, int code) {
  Win32PaintState& p = P();
  const int w = p.cellWidth, h = p.cellHeight, m = h / 2;
  const bool opened = (code & ~0x90) == 45;
  if (WIN32_System().visualStyles) {
    const int saved = SaveDC(p.dc);
    IntersectClipRect(p.dc, x, y, x + w, y + h);
    const int classic = WIN32_ThemeTreeGlyph(p.dc, RECT{x, y, x + 2 * w - 2, y + h}, opened ? 0 : 1);
    RestoreDC(p.dc, saved);
    if (!classic) return;
  }
  const int s = (w + 1) | 1, z = s / 2;
  const HPEN pen = SelPen();
  Lines(pen, {POINT{x + 1, y + m - z}, POINT{x + w, y + m - z}});
  Lines(pen, {POINT{x + 1, y + m - z}, POINT{x + 1, y + m + z + 1}});
  Lines(pen, {POINT{x + 1, y + m + z}, POINT{x + w, y + m + z}});
  Lines(pen, {POINT{x + 3, y + m}, POINT{x + w, y + m}});
  if (!opened) Lines(pen, {POINT{x + z + 1, y + m - z + 2}, POINT{x + z + 1, y + m + z - 1}});
}

void TreeRight(int x, int y, int code) {
  Win32PaintState& p = P();
  const int w = p.cellWidth, h = p.cellHeight, m = h / 2;
  switch (code) {
    case 146: case 151: Strip(x, y, Fill::Hatched65); break;
    case 162: case 167: Strip(x, y, Fill::P24); break;
    case 178: case 183: Strip(x, y, Fill::P3); break;
    case 194: case 199: Strip(x, y, Fill::P68); break;
    default: break;
  }
  const bool opened = (code & ~0x90) == 34;
  if (WIN32_System().visualStyles) {
    const int saved = SaveDC(p.dc);
    IntersectClipRect(p.dc, x, y, x + w - 2, y + h);
    const int classic = WIN32_ThemeTreeGlyph(p.dc, RECT{x - w, y, x + w - 2, y + h}, opened ? 0 : 1);
    RestoreDC(p.dc, saved);
    if (!classic) return;
  }
  const int s = (w + 1) | 1, z = s / 2, right = x + s - w;
  const HPEN pen = SelPen();
  Lines(pen, {POINT{x, y + m - z}, POINT{right, y + m - z}, POINT{right, y + m + z}, POINT{x - 1, y + m + z}});
  if (right - 1 > x) Lines(pen, {POINT{x, y + m}, POINT{right - 1, y + m}});
}

// Level bars: the grey shade and the bar mark drawn over it (0: only the
// line in the text colour).
struct LevelBar {
  std::uint8_t code, shade, mark;
};
constexpr LevelBar kLevelBars[] = {
    {22, 0, 20},  {23, 0, 21},  {134, 0, 132}, {135, 0, 133}, {46, 0, 0},   {24, 1, 20},  {25, 1, 21},
    {136, 1, 132}, {137, 1, 133}, {58, 1, 0},  {26, 2, 20},   {27, 2, 21},  {138, 2, 132}, {139, 2, 133},
    {36, 2, 0},   {28, 3, 20},  {29, 3, 21},   {140, 3, 132}, {141, 3, 133}, {35, 3, 0},  {30, 4, 20},
    {31, 4, 21},  {142, 4, 132}, {143, 4, 133}, {62, 4, 0},
};

}  // namespace
}  // namespace win32glyph

void WIN32_HatchRect(const RECT& r) {
  using namespace win32glyph;
  const int d = r.right - r.left, e = r.bottom - r.top, m = e / 2 - d / 2;
  HDC dc = P().dc;
  const HGDIOBJ old = SelectObject(dc, WIN32_Pen(Win32Pen::Hatch));
  for (int k : {m - 3, m, m + 3}) {
    const POINT line[2] = {{r.left, r.top + k}, {r.right, r.top + k + d}};
    Polyline(dc, line, 2);
  }
  SelectObject(dc, old);
}

int WIN32_PaintLineGlyph(const std::uint8_t* bytes, int n, int y, int x) {
  using namespace win32glyph;
  Win32PaintState& p = P();
  const int code = bytes[0];
  const int w = p.cellWidth, h = p.cellHeight;
  const int cx = x + (w - 1) / 2, cy = y + (h - 1) / 2, r = ((h - 1) / 2 - h / 5) / 2;
  Segments lines;
  const auto triangle = [&](std::initializer_list<POINT> points) {
    Shape(WIN32_SelectTextPen(), WIN32_TextBrush(), points);
  };
  const auto across = [&] { lines.Add(x, cy, x + w, cy); };
  const auto upright = [&] { lines.Add(cx, y, cx, y + h); };
  switch (code) {
    case 0: {
      HDC dc = p.dc;
      const HGDIOBJ oldPen = SelectObject(dc, WIN32_SelectTextPen());
      const HGDIOBJ oldBrush = SelectObject(dc, WIN32_TextBrush());
      Ellipse(dc, cx - w / 2 + 1, cy - w / 2, cx + w / 2 + 1, cy + w / 2);
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      break;
    }
    case 1:
      lines.Add(x, cy, cx, cy);
      triangle({POINT{cx + w / 2 - 1, cy}, POINT{cx - 1, cy - w / 2}, POINT{cx - 1, cy + w / 2}});
      break;
    case 2:
      lines.Add(cx, y, cx, cy);
      triangle({POINT{cx, cy + w / 2 - 1}, POINT{cx - w / 2, cy - 1}, POINT{cx + w / 2, cy - 1}});
      break;
    case 4:
      lines.Add(x + w - 1, cy, cx, cy);
      triangle({POINT{cx - w / 2 + 1, cy}, POINT{cx + 1, cy - w / 2}, POINT{cx + 1, cy + w / 2}});
      break;
    case 8:
      lines.Add(cx, cy, cx, y + h);
      triangle({POINT{cx, cy - w / 2 + 1}, POINT{cx - w / 2, cy + 1}, POINT{cx + w / 2, cy + 1}});
      break;
    case 3: case 6: case 9: case 12: {
      // From the right (3, 9) or the left edge to the middle, then down (3,
      // 6) or up to the cell's edge.
      const bool fromRight = code == 3 || code == 9, down = code == 3 || code == 6;
      lines.Add(fromRight ? x + w - 1 : x, cy, cx, cy);
      lines.Add(cx, cy, cx, down ? y + h : y - 1);
      break;
    }
    case 5: across(); break;
    case 10: upright(); break;
    case 7: across(); lines.Add(cx, cy, cx, y + h); break;
    case 13: across(); lines.Add(cx, y, cx, cy + 1); break;
    case 11: upright(); lines.Add(cx, cy, x + w, cy); break;
    case 14: upright(); lines.Add(x, cy, cx + 1, cy); break;
    case 15: upright(); across(); break;
    case 16: case 17: lines.Add(x + w - 2, y, x + w - 2, y + h); break;
    case 18:
      lines.Add(x + w - 2, y, x + w - 2, y + h);
      lines.Add(x, cy, x + w - 3, cy);
      break;
    case 19:
      lines.Add(cx, y, cx, cy - 2);
      lines.Add(cx, cy - 2, x + w, cy - 2);
      lines.Add(cx, y + h - 1, cx, cy + 2);
      lines.Add(cx, cy + 2, x + w, cy + 2);
      break;
    case 21: lines.Add(cx, y + h - 2, cx, y + h - r - 3); break;
    case 22: lines.Add(cx, y + h - 2, cx, y + r); break;
    case 23: Character(x, y, '+'); break;
    case 28: Character(x, y, '>'); break;
    case 24: FillBox(x, cy - 1, x + w, cy + 2, WIN32_TextBrush()); break;
    case 25: FillBox(cx - 1, y, cx + 2, y + h, WIN32_TextBrush()); break;
    case 26: {
      int run = 1;
      while (run < n && bytes[run] == 26) ++run;
      HatchedArea(x, y, run * w);
      return run;
    }
    case 27: {
      const int top = (w - 1) / 2;
      Character(x, w <= 7 ? y + 1 : y, '=');
      if (w >= 8)
        Lines(WIN32_SelectTextPen(), {POINT{x, y + top}, POINT{cx, y}, POINT{x + w - 1, y + top + 1}});
      else
        Lines(WIN32_SelectTextPen(), {POINT{x + 1, y + top}, POINT{cx + 1, y}, POINT{x + w, y + top + 1}});
      break;
    }
    case 29:
      Character(w >= 8 ? x - r : x - 1, y, '.');
      Character(w >= 8 ? x + r : x + 2, y, '.');
      break;
    case 30:
      for (int d = 0; d < 3; ++d) Character(x, y + d, '^');
      break;
    case 31:
      Lines(WIN32_SelectTextPen(), {POINT{x + 1, cy}, POINT{cx, y + h - 1}, POINT{x + w - 1, y + 1}});
      break;
    default: break;  // 20: nothing
  }
  lines.Draw(p.bold && ((code >= 1 && code <= 15) || code == 19));
  return 1;
}

void WIN32_PaintFieldGlyph(int x, int y, std::uint8_t code) {
  using namespace win32glyph;
  Win32PaintState& p = P();
  const int w = p.cellWidth, h = p.cellHeight;
  const int m = h / 2, f = h / 5, q = (m - f) / 2, t = (w + 1) / 3 + x + 1;
  const bool sel = Selected();
  const int wide = WideGrid() ? 2 : 1;
  if (p.word & 0x08) {
    FillBox(x + 1, y + 1, x + w - 1, y + h - 1, WIN32_Brush(Win32Brush::P40));
    RaisedEdges(x + 1, y + 1, x + w - 1, y + h - 1);
  }
  for (const LevelBar& bar : kLevelBars) {
    if (bar.code != code) continue;
    FillBox(x + 1, y, t, y + h, WIN32_GreyBrush(bar.shade));
    if (bar.mark) BarMark(x, y, bar.mark);
    else Lines(WIN32_SelectTextPen(), {POINT{x + w - 2, y}, POINT{x + w - 2, y + h}});
    return;
  }
  const int hi = y + m - 2 * q, lo = y + m + 2 * q;
  switch (code) {
    case 1:
    case 4: {
      // The arrow buttons, right (1) and left (4).
      const bool right = code == 1;
      if (sel) {
        FillBox(x, y, x + w, y + h, WIN32_Brush(Win32Brush::P2));
        if (right) FillBox(x + 1, y + 2, x + w - 4, y + h - 2, WIN32_Brush(Win32Brush::P3));
        else FillBox(x + 3, y + 1, x + w - 2, y + h - 2, WIN32_Brush(Win32Brush::P3));
      }
      const int half = w - 5, base = right ? x : x + w - 2, tip = right ? x + w - 5 : x + 3;
      Shape(WIN32_Pen(Win32Pen::P0), WIN32_Brush(Win32Brush::P0),
            {POINT{tip, y + m}, POINT{base, y + m - half}, POINT{base, y + m + half}});
      const int column = right ? x + w - 2 : x + 1;
      Lines(LinePen(), {POINT{column, y}, POINT{column, y + h}});
      RECT edge = right ? RECT{x, y + 1, x + w - 3, y + h - 1} : RECT{x + 2, y + 1, x + w - 1, y + h - 1};
      DrawEdge(p.dc, &edge, BDR_RAISEDOUTER, BF_FLAT | BF_RECT);
      break;
    }
    case 2: case 3: case 8: case 9: {
      const int a = w / 4, column = (code == 2 || code == 8) ? x + w - 1 : x;
      const int dir = (code == 2 || code == 8) ? -1 : 1;
      const int leg = (code == 2 || code == 3) ? y + m - a : y + m + a;
      Shape(SelPen(), SelBrush(), {POINT{column, y + m - a}, POINT{column, y + m + a}, POINT{column + dir * a, leg}});
      break;
    }
    case 16: case 17: case 18: case 19: {
      static constexpr Fill kBox[] = {Fill::P68, Fill::P2, Fill::P24, Fill::Hatched65};
      FillWith(kBox[code - 16], x + 2, y + 1, x + w - 2, y + h - 1);
      Lines(WIN32_Pen(Win32Pen::P0), {POINT{x + w - 2, y}, POINT{x + w - 2, y + h - 1}, POINT{x, y + h - 1}});
      Lines(WIN32_Pen(Win32Pen::P1), {POINT{x + 1, y + h - 2}, POINT{x + 1, y}, POINT{x + w - 2, y}});
      break;
    }
    case 20: case 21: case 132: case 133: BarMark(x, y, code); break;
    case 33:
      if (p.word & 0x08) break;
      FillBox(x + 1, y + 1, x + w - 1, y + h - 1, WIN32_Brush(Win32Brush::P75));
      RaisedEdges(x + 1, y + 1, x + w - 1, y + h - 1);
      break;
    case 40: case 168: case 184: FillBox(x + w - 3, y + m - 1, x + w, y + m + 2, SelBrush()); break;
    case 43: case 45: case 171: case 173: case 187: case 189: TreeLeft(x, y, code); break;
    case 34: case 39: case 146: case 151: case 162: case 167: case 178: case 183: case 194: case 199:
      TreeRight(x, y, code);
      break;
    case 47: Lines(LinePen(), {POINT{x, lo}, POINT{x + w - q, lo}, POINT{x + w + q, hi}}); break;
    case 92: Lines(LinePen(), {POINT{x, hi}, POINT{x + w - q, hi}, POINT{x + w + q, lo}}); break;
    case 94: Lines(LinePen(), {POINT{x + w - 1, hi}, POINT{x + q, hi}, POINT{x - q, lo}}); break;
    case 95: Lines(LinePen(), {POINT{x + w - 1, lo}, POINT{x + q, lo}, POINT{x - q, hi}}); break;
    case 88:
      Lines(LinePen(), {POINT{x + w, hi}, POINT{x + q, hi}, POINT{x - q, lo}});
      Lines(LinePen(), {POINT{x + w, lo}, POINT{x + q, lo}, POINT{x - q, hi}});
      break;
    case 120:
      Lines(LinePen(), {POINT{x, hi}, POINT{x + w - q, hi}, POINT{x + w + q, lo}});
      Lines(LinePen(), {POINT{x, lo}, POINT{x + w - q, lo}, POINT{x + w + q, hi}});
      break;
    case 48: Lines(LinePen(), {POINT{x, y + h - f - 1}, POINT{x + w, y + h - f - 1}}); break;
    case 49: Lines(LinePen(), {POINT{x, y + f}, POINT{x + w, y + f}}); break;
    case 91: case 219: case 235: FillBox(x + w - 4, y + m - 2, x + w, y + m + 3, SelBrush()); break;
    case 93: case 205: case 221: case 237: case 253:
      FillBox(x, y + m - 2, x + 1, y + m + 3, SelBrush());
      if (code == 205) Strip(x, y, Fill::Hatched65);
      if (code == 221) Strip(x, y, Fill::P24);
      if (code == 237) Strip(x, y, Fill::P3);
      if (code == 253) Strip(x, y, Fill::P68);
      break;
    case 153: Strip(x, y, Fill::Hatched65); break;
    case 169: Strip(x, y, Fill::P24); break;
    case 185: Strip(x, y, Fill::P3); break;
    case 201: Strip(x, y, Fill::P68); break;
    default:
      if ((code >= 64 && code <= 71) || (code >= 96 && code <= 103)) {
        // A tick at an offset, long (64-71) or short.
        const int a = (code & 7) * wide;
        Lines(LinePen(), {POINT{x + a, y + h - 2}, POINT{x + a, y + h - (code < 96 ? m : q) - 2}});
      } else if ((code >= 72 && code <= 87) || (code >= 104 && code <= 119)) {
        // A scale with a tick at a row, long (72-87) or short.
        const int a = (code - (code < 104 ? 72 : 104)) * wide;
        const int length = code < 104 ? w / 2 + 1 : q + 1;
        Lines(LinePen(), {POINT{x + w - 2, y}, POINT{x + w - 2, y + h}});
        Lines(LinePen(), {POINT{x + w - 2, y + a}, POINT{x + w - 2 - length, y + a}});
      } else if (code >= 121 && code <= 128) {
        const int a = (code - 120) * wide;
        if (sel) FillBox(x, y, x + w, y + h, WIN32_Brush(Win32Brush::P30));
        FillBox(x, y + m - f, x + a, y + m + f, WIN32_Brush(sel ? Win32Brush::P31 : Win32Brush::P0));
      } else if ((code >= 224 && code <= 231) || (code >= 240 && code <= 247)) {
        // A colour swatch of the standard colours.
        const int k = (code >= 240 ? 8 : 0) + (code & 7);
        Lines(WIN32_Pen(Win32Pen::P1), {POINT{x + w - 2, y}, POINT{x + w - 2, y + h}});
        Lines(WIN32_Pen(Win32Pen::P0), {POINT{x + 2, y}, POINT{x + 2, y + h}});
        FillBox(x + 3, y, x + w - 2, y + h,
                k > 14 ? WIN32_Brush(Win32Brush::White) : WIN32_StandardBrush(k));
      }
      break;
  }
}
