// Control and waveform glyphs in cell rows.
//
// Runs whose style has the control bit (bit 5) are not text: raised text
// fields, button faces, and control glyphs where every character code
// selects a drawing (arrow buttons, tree expanders, colour swatches, level
// and marker bars, the signal waveforms of a state display).  The glyphs are
// described as shapes, which the painter draws with the fixed graphics
// contexts of the palette.
#include <algorithm>
#include <array>

#include "platform/x11/x11priv.h"

namespace {

// Appends shapes to the caller's vector in call order, which is also the drawing order: a later
// shape covers an earlier one. The object holds only a reference, so the vector must outlive it.
class Shapes {
 public:
  explicit Shapes(std::vector<X11Shape>& out) : out_(out) {}
  void Line(X11GcRole gc, int x1, int y1, int x2, int y2, int palette = -1) {
    out_.push_back({X11Shape::Kind::Line, gc, palette, x1, y1, x2, y2, 0, 0});
  }
  void Fill(X11GcRole gc, int x, int y, int width, int height, int palette = -1) {
    // A Fill keeps its width and height in the fields that hold the end point of a Line. Empty
    // sizes are dropped here, for instance W - 5 in a cell five pixels wide, because DrawShapes
    // casts both to unsigned and a negative size would become a huge one.
    if (width > 0 && height > 0) out_.push_back({X11Shape::Kind::Fill, gc, palette, x, y, width, height, 0, 0});
  }
  void Triangle(X11GcRole gc, int x1, int y1, int x2, int y2, int x3, int y3, int palette = -1) {
    out_.push_back({X11Shape::Kind::Triangle, gc, palette, x1, y1, x2, y2, x3, y3});
  }
  // Raised edges of a cell: light top and left, dark bottom and right, one
  // pixel inside the corners.
  void Raised(int x0, int y, int W, int H) {
    Line(X11GcRole::Highlight, x0 + 1, y, x0 + W - 2, y);
    Line(X11GcRole::Highlight, x0, y + 1, x0, y + H - 2);
    Line(X11GcRole::Outline, x0 + 1, y + H - 1, x0 + W - 2, y + H - 1);
    Line(X11GcRole::Outline, x0 + W - 1, y + 1, x0 + W - 1, y + H - 2);
  }

 private:
  std::vector<X11Shape>& out_;
};

// The colour roles of the four marker variants in the order of their
// codes' high nibbles 9, A, B, C.
constexpr std::array<X11GcRole, 4> kMarkerRoles = {X11GcRole::Warning, X11GcRole::Error, X11GcRole::Shadowed,
                                                   X11GcRole::Blue};

}  // namespace

// Turns one character code into shapes in drawable coordinates, with x0, y as the top left pixel
// of the cell. It draws nothing itself. A code without a drawing gives an empty list, or just the
// button face when `face` is set.
std::vector<X11Shape> X11_ControlGlyph(std::uint8_t code, int x0, int y, int W, int H, bool inverse, bool face) {
  std::vector<X11Shape> out;
  Shapes d(out);
  // With W = 8, H = 16 and y = 0 this gives cy = 8, f = 3, k = 2 and q = 2.
  const int cy = y + H / 2, f = H / 5, k = (H / 2 - H / 5) / 2, q = W / 4;
  // u is W + 1 for even widths and W + 2 for odd ones, so it is odd in both cases (8 gives 9, 9
  // gives 11). A span from cy - u / 2 to cy + u / 2 is then exactly u pixels with cy in the
  // middle.
  const int u = (W + 1) % 2 == 0 ? W + 2 : W + 1;
  using R = X11GcRole;
  // The face goes in first so that the glyph lies on top of it. The three codes tested below end
  // with the bare face; 0x21 gets to its yellow case only when `face` is not set.
  if (face) {
    d.Fill(R::Green, x0 + 1, y + 1, W - 2, H - 2);
    d.Raised(x0, y, W, H);
    if (code == 0xFE || code == 0xFF || code == 0x21) return out;
  }
  auto third = [&](R role) {
    d.Fill(role, x0 + 2, y, (W - 2) / 3, H);
  };
  // At W = 8 the bar covers x0 + 1 to x0 + 3 and a third covers x0 + 2 to x0 + 3, so the bar must
  // be drawn before its third or it would hide it.
  auto bar = [&](int entry) { d.Fill(R::Bar, x0 + 1, y, (W + 1) / 3, H, entry); };
  auto vertical = [&] { d.Line(R::Text, x0 + W - 2, y, x0 + W - 2, y + H - 1); };
  auto marker = [&](R role) { d.Fill(role, x0 + W - 4, y + 1, 3, H - 1); };
  // Coloured bars of palette entries 42 to 46 with their third variants.
  struct BarGroup {
    int entry;
    std::array<std::uint8_t, 5> codes;  // plain-third error, shadowed, none, blue, warning
  };
  static constexpr std::array<BarGroup, 5> kBars = {{
      {42, {0x16, 0x17, 0x2E, 0x86, 0x87}},
      {43, {0x18, 0x19, 0x3A, 0x88, 0x89}},
      {44, {0x1A, 0x1B, 0x24, 0x8A, 0x8B}},
      {45, {0x1C, 0x1D, 0x23, 0x8C, 0x8D}},
      {46, {0x1E, 0x1F, 0x3E, 0x8E, 0x8F}},
  }};
  for (const BarGroup& b : kBars) {
    const auto at = std::find(b.codes.begin(), b.codes.end(), code);
    if (at == b.codes.end()) continue;
    bar(b.entry);
    static constexpr std::array<R, 5> kThirds = {R::Error, R::Shadowed, R::Text, R::Blue, R::Warning};
    // The position in `codes` picks the third's role: 0x86 is at position 3 of entry 42, a bar
    // with a blue third. Position 2 is the bar alone, so the Text role in that place is not used.
    const std::size_t i = static_cast<std::size_t>(at - b.codes.begin());
    if (i != 2) third(kThirds[i]);
    vertical();
    return out;
  }
  switch (code) {
    // A framed arrow pointing right. At W = 8 the frame runs from x0 to x0 + 4, and a = 2 puts the
    // tip at x0 + 3 and the base at x0 + 1. The inverse fills come first because they would cover
    // the frame and arrow.
    case 0x01: {
      if (inverse) {
        d.Fill(R::FaceFill, x0, y, W, H);
        d.Fill(R::DarkShadow, x0 + 1, y + 2, W - 5, H - 4);
      }
      d.Line(R::Outline, x0 + W - 2, y, x0 + W - 2, y + H - 1);
      d.Line(R::LightShadow, x0, y + 1, x0 + W - 4, y + 1);
      d.Line(R::LightShadow, x0, y + H - 2, x0 + W - 4, y + H - 2);
      d.Line(R::LightShadow, x0, y + 1, x0, y + H - 3);
      d.Line(R::LightShadow, x0 + W - 4, y + 1, x0 + W - 4, y + H - 2);
      const int a = W / 2 - 2;
      d.Triangle(R::Text, x0 + W - a - 3, cy, x0 + W - 2 * a - 3, cy - a, x0 + W - 2 * a - 3, cy + a);
      break;
    }
    // The counterpart pointing left: at W = 8 the frame runs from x0 + 2 to x0 + 6, with the tip
    // at x0 + 3 and the base at x0 + 5.
    case 0x04: {
      if (inverse) {
        d.Fill(R::FaceFill, x0, y, W, H);
        d.Fill(R::DarkShadow, x0 + 3, y + 2, W - 5, H - 4);
      }
      d.Line(R::LightShadow, x0 + 2, y + 1, x0 + W - 2, y + 1);
      d.Line(R::LightShadow, x0 + 2, y + H - 2, x0 + W - 2, y + H - 2);
      d.Line(R::LightShadow, x0 + 2, y + 1, x0 + 2, y + H - 3);
      d.Line(R::LightShadow, x0 + W - 2, y + 1, x0 + W - 2, y + H - 2);
      const int a = W / 2 - 2;
      d.Triangle(R::Text, x0 + W / 2 - 1, cy, x0 + 2 * a + 1, cy - a, x0 + 2 * a + 1, cy + a);
      break;
    }
    // Each code is one half of an arrow that spans two cells, a right triangle standing against
    // the shared cell border. 0x02 with 0x03 to its right gives an arrow pointing down, 0x08 with
    // 0x09 one pointing up.
    case 0x02: case 0x08: case 0x03: case 0x09: {
      const int entry = inverse ? 31 : 3;
      const bool right = code == 0x02 || code == 0x08;
      const bool top = code == 0x02 || code == 0x03;
      const int edge = right ? x0 + W - 1 : x0;
      const int inner = right ? x0 + W - 1 - 2 * q : x0 + 2 * q;
      const int angle = top ? cy - q : cy + q, other = top ? cy + q : cy - q;
      d.Triangle(R::Palette, edge, other, edge, angle, inner, angle, entry);
      break;
    }
    case 0x10: case 0x11: case 0x12: case 0x13: {
      static constexpr std::array<R, 4> kBoxes = {R::Blue, R::FaceFill, R::Error, R::Warning};
      d.Fill(kBoxes[code - 0x10], x0 + 2, y + 1, W - 4, H - 2);
      d.Raised(x0, y, W, H);
      break;
    }
    case 0x21:
      d.Fill(R::Yellow, x0 + 1, y + 1, W - 2, H - 2);
      d.Raised(x0, y, W, H);
      break;
    case 0x14: third(R::Error); vertical(); break;
    case 0x15: third(R::Shadowed); vertical(); break;
    case 0x84: third(R::Blue); vertical(); break;
    case 0x85: third(R::Warning); vertical(); break;
    // The right end of the box that 0x2B or 0x2D opens in the cell to the left. The edge sits at
    // x0 + 1 for even widths and x0 + 2 for odd ones, which makes the whole box u pixels wide and
    // u high.
    case 0x22: case 0x27: case 0x92: case 0x97: case 0xA2: case 0xA7: case 0xB2: case 0xB7: case 0xC2: case 0xC7: {
      // 0x22 and 0x27 must not get here, as their high nibble would give an index below zero. 0xA2
      // gives index 1, the error role.
      if (code >= 0x92) marker(kMarkerRoles[static_cast<std::size_t>((code >> 4) - 9)]);
      const int a = x0 + u - W;
      d.Line(R::Text, x0, cy - u / 2, a - 1, cy - u / 2);
      d.Line(R::Text, a, cy - u / 2, a, cy + u / 2);
      d.Line(R::Text, x0, cy + u / 2, a, cy + u / 2);
      // Only odd widths pass this test. They need one more pixel here to complete the horizontal
      // stroke begun in the left cell.
      if (x0 < a - 1) d.Line(R::Text, x0, cy, a - 2, cy);
      break;
    }
    case 0x28: case 0x98: case 0xA8: case 0xB8: case 0xC8:
      d.Fill(R::Text, x0 + W - 3, cy - 1, 3, 3);
      break;
    case 0x2B: case 0x2D: case 0xAB: case 0xAD: case 0xBB: case 0xBD: {
      d.Line(R::Text, x0 + 1, cy - u / 2, x0 + 1, cy + u / 2 - 1);
      d.Line(R::Text, x0 + 1, cy - u / 2, x0 + W - 1, cy - u / 2);
      d.Line(R::Text, x0 + 1, cy + u / 2, x0 + W - 1, cy + u / 2);
      d.Line(R::Text, x0 + 3, cy, x0 + std::min(u - 1, W) - 1, cy);
      // Codes ending in B get the vertical stroke that turns the minus into a plus. At W = 8 the
      // box spans x0 + 1 to x0 + 9, and the stroke stands in its middle at x0 + 5.
      if ((code & 0x0F) == 0x0B) d.Line(R::Text, x0 + u / 2 + 1, cy - u / 2 + 2, x0 + u / 2 + 1, cy + u / 2 - 2);
      break;
    }
    case '0': d.Line(R::Text, x0, y + H - f - 1, x0 + W - 1, y + H - f - 1); break;
    case '1': d.Line(R::Text, x0, y + f, x0 + W - 1, y + f); break;
    // The slope runs k pixels past the right cell border. '^' in the next cell starts k pixels
    // before its own left border and so draws the very same slope; '\\' pairs with '_' and 'x'
    // with 'X' in the same way.
    case '/':
      d.Line(R::Text, x0, cy + 2 * k, x0 + W - k - 1, cy + 2 * k);
      d.Line(R::Text, x0 + W - k, cy + 2 * k, x0 + W + k, cy - 2 * k);
      break;
    case '\\':
      d.Line(R::Text, x0, cy - 2 * k, x0 + W - k - 1, cy - 2 * k);
      d.Line(R::Text, x0 + W - k, cy - 2 * k, x0 + W + k, cy + 2 * k);
      break;
    case '^':
      d.Line(R::Text, x0 - k, cy + 2 * k, x0 + k, cy - 2 * k);
      d.Line(R::Text, x0 + k + 1, cy - 2 * k, x0 + W - 1, cy - 2 * k);
      break;
    case '_':
      d.Line(R::Text, x0 - k, cy - 2 * k, x0 + k, cy + 2 * k);
      d.Line(R::Text, x0 + k + 1, cy + 2 * k, x0 + W - 1, cy + 2 * k);
      break;
    case 'X':
      d.Line(R::Text, x0 - k, cy + 2 * k, x0 + k, cy - 2 * k);
      d.Line(R::Text, x0 - k, cy - 2 * k, x0 + k, cy + 2 * k);
      d.Line(R::Text, x0 + k + 1, cy - 2 * k, x0 + W - 1, cy - 2 * k);
      d.Line(R::Text, x0 + k + 1, cy + 2 * k, x0 + W - 1, cy + 2 * k);
      break;
    case 'x':
      d.Line(R::Text, x0, cy - 2 * k, x0 + W - k - 1, cy - 2 * k);
      d.Line(R::Text, x0, cy + 2 * k, x0 + W - k - 1, cy + 2 * k);
      d.Line(R::Text, x0 + W - k, cy + 2 * k, x0 + W + k, cy - 2 * k);
      d.Line(R::Text, x0 + W - k, cy - 2 * k, x0 + W + k, cy + 2 * k);
      break;
    case 0x5D: d.Fill(R::Text, x0, cy - 2, 1, 5); break;
    case 0x5B: case 0xDB: case 0xEB: d.Fill(R::Text, x0 + W - 4, cy - 2, 4, 5); break;
    case 0x99: case 0xA9: case 0xB9: case 0xC9: marker(kMarkerRoles[static_cast<std::size_t>((code >> 4) - 9)]); break;
    case 0xCD: case 0xDD: case 0xED: case 0xFD:
      // Here the high nibbles run from C to F, so the index is taken from 0xC instead of 9: 0xDD
      // gives 1, the error role.
      marker(kMarkerRoles[static_cast<std::size_t>((code >> 4) - 0xC)]);
      d.Fill(R::Text, x0, cy - 2, 1, 5);
      break;
    default:
      if (code >= 0x40 && code <= 0x47) {
        // The low three bits move the tick to the right, by double steps in cells wider than 8:
        // 0x43 stands at x0 + 3 when W = 8. Codes from 0x60 use the same positions with a tick
        // only k pixels high.
        const int dx = (code - 0x40) * (W > 8 ? 2 : 1);
        d.Line(R::Text, x0 + dx, y + H - 2, x0 + dx, y + H - H / 2 - 2);
      } else if (code >= 0x60 && code <= 0x67) {
        const int dx = (code - 0x60) * (W > 8 ? 2 : 1);
        d.Line(R::Text, x0 + dx, y + H - 2, x0 + dx, y + H - k - 2);
      } else if ((code >= 0x48 && code <= 0x57) || (code >= 0x68 && code <= 0x77)) {
        const bool longTick = code <= 0x57;
        // Sixteen tick positions down a vertical scale, doubled for cells higher than 16. With W =
        // 8 and H = 16, 0x4A gives r = 2 and a tick from x0 + 6 to x0 + 1, while the short form
        // 0x6A stops at x0 + 3.
        const int r = (code - (longTick ? 0x48 : 0x68)) * (H > 16 ? 2 : 1);
        d.Line(R::Outline, x0 + W - 2, y, x0 + W - 2, y + H - 1);
        d.Line(R::Outline, x0 + W - 2, y + r, longTick ? x0 + W - W / 2 - 3 : x0 + W - k - 3, y + r);
      } else if (code >= 0x79 && code <= 0x80) {
        // The bar grows from the left cell edge: at W = 8, 0x7C fills four pixels and 0x80 the
        // full width.
        const int w = (code - 0x78) * (W > 8 ? 2 : 1);
        if (inverse) d.Fill(R::Palette, x0, y, W, H, 30);
        d.Fill(R::Palette, x0, y + f, w, H / 2, inverse ? 31 : 0);
      } else if ((code >= 0xE0 && code <= 0xE7) || (code >= 0xF0 && code <= 0xF7)) {
        d.Line(R::DarkShadow, x0 + 2, y, x0 + 2, y + H - 1);
        d.Line(R::LightShadow, x0 + W - 2, y, x0 + W - 2, y + H - 1);
        // Bit 4 selects the upper eight of the entries 64 to 79: 0xF3 gives 64 + 3 + 8 = 75. These
        // lie above 63, the last entry a PALETTE line can set.
        d.Fill(R::Palette, x0 + 3, y, W - 5, H, 64 + (code & 7) + ((code & 0x10) ? 8 : 0));
      }
      break;
  }
  return out;
}

// ---- Drawing a control run -----------------------------------------------------------------------

namespace {

// The contexts are shared, not copies: a colour set on one stays for its next user. Text and
// Palette return the same context, which is why DrawShapes has to restore it.
GC RoleGc(X11GcRole role) {
  X11Gcs& g = X11_Gcs();
  switch (role) {
    case X11GcRole::Text: case X11GcRole::Palette: return g.text;
    case X11GcRole::Highlight: return g.highlight;
    case X11GcRole::Outline: return g.outline;
    case X11GcRole::Face: return g.face;
    case X11GcRole::FaceSelect: return g.faceSelect;
    case X11GcRole::FaceFill: return g.faceFill;
    case X11GcRole::DarkShadow: return g.darkShadow;
    case X11GcRole::LightShadow: return g.lightShadow;
    case X11GcRole::Shadowed: return g.shadowed;
    case X11GcRole::Error: return g.error;
    case X11GcRole::Green: return g.green;
    case X11GcRole::Yellow: return g.yellow;
    case X11GcRole::Blue: return g.blue;
    case X11GcRole::Warning: return g.warning;
    case X11GcRole::Bar: return g.bar;
  }
  return g.text;
}

void DrawShapes(Display* d, Drawable w, const std::vector<X11Shape>& shapes) {
  const X11PaintState& p = X11_Paint();
  for (const X11Shape& s : shapes) {
    GC gc = RoleGc(s.gc);
    if (s.palette >= 0) XSetForeground(d, gc, X11_PaletteEntry(s.palette).pixel);
    switch (s.kind) {
      case X11Shape::Kind::Line: XDrawLine(d, w, gc, s.x1, s.y1, s.x2, s.y2); break;
      case X11Shape::Kind::Fill:
        XFillRectangle(d, w, gc, s.x1, s.y1, static_cast<unsigned int>(s.x2), static_cast<unsigned int>(s.y2));
        break;
      case X11Shape::Kind::Triangle: {
        // The first point is repeated so that XDrawLines closes the outline. The fill takes only
        // three points and leaves out some border pixels by the X drawing rules; the outline adds
        // them.
        XPoint pts[4] = {{static_cast<short>(s.x1), static_cast<short>(s.y1)},
                         {static_cast<short>(s.x2), static_cast<short>(s.y2)},
                         {static_cast<short>(s.x3), static_cast<short>(s.y3)},
                         {static_cast<short>(s.x1), static_cast<short>(s.y1)}};
        XFillPolygon(d, w, gc, pts, 3, Convex, CoordModeOrigin);
        XDrawLines(d, w, gc, pts, 4, CoordModeOrigin);
        break;
      }
    }
    // Text shapes and later text use this same context and would otherwise appear in the palette
    // colour. The bar context is left changed, since each bar sets its own entry before drawing.
    if (s.palette >= 0 && s.gc == X11GcRole::Palette) XSetForeground(d, gc, p.cachedForeground);
  }
}

}  // namespace

// Draws a run of cells whose style has the control bit.
void X11_DrawControlRun(const std::uint8_t* chars, int count) {
  X11PaintState& p = X11_Paint();
  X11Session& s = X11_Session();
  X11Gcs& gcs = X11_Gcs();
  Display* d = s.display;
  const Drawable w = p.drawable;
  const int W = p.cellWidth, H = p.cellHeight;
  const std::uint32_t st = p.style;
  const bool inverse = st & 0x10;
  const int x2 = p.x + count * W - 1;
  const int baseline = p.y + p.ascent;
  const char* text = reinterpret_cast<const char*>(chars);
  // With bits 2 and 3 both clear the run is a text field, with bit 3 alone a button face. With bit
  // 2 set it is control glyphs, and bit 3 then asks for a face under each one.
  if (!(st & 0x04) && !(st & 0x08)) {
    // Text field: raised when bit 0 is set.
    if (st & 0x01) {
      XDrawImageString(d, w, inverse ? gcs.faceSelect : gcs.face, p.x, baseline, text, count);
      // Image strings also paint the background, so the edge lines must follow them. Inverse swaps
      // light and dark, which makes the field look pressed in.
      XDrawLine(d, w, inverse ? gcs.darkShadow : gcs.lightShadow, p.x, p.y, x2, p.y);
      XDrawLine(d, w, inverse ? gcs.lightShadow : gcs.darkShadow, p.x, p.y + H - 1, x2, p.y + H - 1);
    } else {
      XDrawImageString(d, w, gcs.text, p.x, baseline, text, count);
    }
    return;
  }
  if (!(st & 0x04)) {
    // Button face: blanks, the characters are not shown.
    std::string blanks(static_cast<std::size_t>(count), ' ');
    XDrawImageString(d, w, inverse ? gcs.faceSelect : gcs.face, p.x, baseline, blanks.data(), count);
    XDrawLine(d, w, inverse ? gcs.darkShadow : gcs.lightShadow, p.x, p.y, x2, p.y);
    XDrawLine(d, w, inverse ? gcs.lightShadow : gcs.darkShadow, p.x, p.y + H - 1, x2, p.y + H - 1);
    // Only the first character of the run is looked at: 8 adds the left edge and 14 the right one.
    // `count` must therefore be at least 1.
    if (chars[0] == 8) XDrawLine(d, w, inverse ? gcs.darkShadow : gcs.lightShadow, p.x, p.y, p.x, p.y + H - 1);
    if (chars[0] == 14) XDrawLine(d, w, inverse ? gcs.lightShadow : gcs.darkShadow, x2, p.y + 1, x2, p.y + H - 1);
    return;
  }
  // Control glyphs: the run's blank background, then cell by cell.
  std::string blanks(static_cast<std::size_t>(count), ' ');
  // The background is laid for the whole run at once. Clearing cell by cell would wipe out the
  // part of a waveform slope that reaches into the next cell.
  XDrawImageString(d, w, gcs.text, p.x, baseline, blanks.data(), count);
  if (st & 0x01) XDrawLine(d, w, gcs.text, p.x, p.y + H - 1, x2, p.y + H - 1);
  for (int i = 0; i < count; ++i)
    DrawShapes(d, w, X11_ControlGlyph(chars[i], p.x + i * W, p.y, W, H, inverse, st & 0x08));
}
