// Painting cell rows.
//
// The window system sends the changed cells of its windows as a RowStream
// of characters, attribute changes and positions.  The painter splits it
// into runs of equal attribute, selects each run's style, draws the run with
// XDrawImageString, adds underlines and overlines and draws the codes 0-31 of
// the line fonts as vector glyphs.
#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include "core/host/state.h"
#include "window/paintwalk.h"
#include "platform/x11/x11priv.h"

namespace {

struct PaintModule {
  X11PaintState state;
  X11PaintSink* sink = nullptr;
  std::vector<std::uint8_t> messageCopy;  // the message line's last stream, for exposes
  bool softkeysBlanked = false;
};

PaintModule g;

// Puts the whole module back to its initial values in one assignment: paint state, sink pointer,
// kept message stream and blanked flag. A field added to PaintModule is therefore reset as well,
// provided it has a default initializer.
void Reset() { g = PaintModule{}; }
KvnResetRegistration g_reset(&Reset);

X11PaintState& P() { return g.state; }

// A set sink rules out the display, and a drawable of 0 makes a text run draw nothing while the
// position still advances; X11_SetMessageLine uses that to measure a stream. The order matters:
// the graphics context is looked at after the display is known to be open.
bool CanDraw() { return !g.sink && P().drawable != 0 && X11_DisplayOpen() && X11_Gcs().text; }

// The chart painter of the current mode from the position of a cell.
std::size_t ChartCells(std::span<const std::uint8_t> s, std::size_t pos, int count) {
  int mode = P().chartMode;
  // Mode 1 and modes from 22 up have their own painters; every other value, 2 to 21 for instance,
  // falls through to the plane painter.
  if (mode == 1) return X11_PaintPixelCells(s, pos, count);
  if (mode >= 22) return X11_PaintTimingCells(s, pos, count);
  return X11_PaintPlaneCells(s, pos, count);
}

// ---- Drawing on the display -------------------------------------------------------------

struct Pen {
  Display* d;
  Drawable w;
  GC gc;
  bool bold;
  void Line(int x1, int y1, int x2, int y2) const { XDrawLine(d, w, gc, x1, y1, x2, y2); }
  // Sizes are signed here but unsigned in Xlib, so a zero or negative size must be dropped before
  // the cast, which would turn -1 into a huge rectangle.
  void Fill(int x, int y, int width, int height) const {
    if (width > 0 && height > 0)
      XFillRectangle(d, w, gc, x, y, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
  }
  // A horizontal or vertical stroke; three pixels wide in the bold font.
  void H(int x1, int x2, int y) const {
    // Both ends belong to the stroke and may come in either order. In bold, H(4, 7, 8) fills four
    // pixels from x 4 and the three rows 7 to 9, centred on y.
    if (x2 < x1) std::swap(x1, x2);
    if (bold) Fill(x1, y - 1, x2 - x1 + 1, 3);
    else Line(x1, y, x2, y);
  }
  void V(int x, int y1, int y2) const {
    if (y2 < y1) std::swap(y1, y2);
    if (bold) Fill(x - 1, y1, 3, y2 - y1 + 1);
    else Line(x, y1, x, y2);
  }
  // The fourth point repeats the first to close the outline. The outline is drawn as well as the
  // fill because an X polygon fill leaves out pixels on its right and lower edges.
  void Triangle(XPoint a, XPoint b, XPoint c) const {
    XPoint pts[4] = {a, b, c, a};
    XFillPolygon(d, w, gc, pts, 3, Convex, CoordModeOrigin);
    XDrawLines(d, w, gc, pts, 4, CoordModeOrigin);
  }
  void Char(int x, int y, char c) const { XDrawString(d, w, gc, x, y, &c, 1); }
};

XPoint Pt(int x, int y) { return XPoint{static_cast<short>(x), static_cast<short>(y)}; }

// Draws the glyph of chars[0] in the cell whose top left corner is x, y and returns the number of
// cells used up. That is 1 except for code 26, which may take several, so the caller must step by
// the result.
int DrawLineGlyphAt(const Pen& pen, int x, int y, const std::uint8_t* chars, int available) {
  const X11PaintState& p = P();
  const int W = p.cellWidth, H = p.cellHeight;
  const int cx = x + W / 2, cy = y + H / 2;
  const int right = x + W - 1, bottom = y + H - 1;
  // With an 8 by 16 cell at 0, 0 the join is cx 4, cy 8. The bold strokes of code 3 then start at
  // row 7 and column 3, which fills the square of columns 3 to 5 and rows 7 to 9. Without the
  // extra pixel its corner at 3, 7 would stay open.
  const int b = pen.bold ? 1 : 0;  // bold strokes reach one pixel past a join
  const int base = y + p.ascent;
  switch (chars[0]) {
    case 0: {
      XPoint pts[4] = {Pt(x, cy), Pt(cx, cy + W / 2), Pt(cx + W / 2, cy), Pt(cx, cy - W / 2)};
      XFillPolygon(pen.d, pen.w, pen.gc, pts, 4, Convex, CoordModeOrigin);
      break;
    }
    case 1:
      pen.H(x, cx, cy);
      pen.Triangle(Pt(cx + W / 2 - 1, cy), Pt(cx - 1, cy - W / 2), Pt(cx - 1, cy + W / 2));
      break;
    case 2:
      pen.V(cx, y, cy);
      pen.Triangle(Pt(cx, cy + W / 2 - 1), Pt(x, cy - 1), Pt(cx + W / 2, cy - 1));
      break;
    case 3: pen.V(cx, cy - b, bottom); pen.H(cx - b, right, cy); break;
    case 4:
      pen.H(cx, right, cy);
      pen.Triangle(Pt(x + 1, cy), Pt(cx + 1, cy - W / 2), Pt(cx + 1, cy + W / 2));
      break;
    case 5: pen.H(x, right, cy); break;
    case 6: pen.H(x, cx + b, cy); pen.V(cx, cy - b, bottom); break;
    case 7: pen.H(x, right, cy); pen.V(cx, cy, bottom); break;
    case 8:
      pen.V(cx, cy, bottom);
      pen.Triangle(Pt(cx, cy - W / 2 + 1), Pt(x, cy + 1), Pt(cx + W / 2, cy + 1));
      break;
    case 9: pen.V(cx, y, cy + b); pen.H(cx - b, right, cy); break;
    case 10: pen.V(cx, y, bottom); break;
    case 11: pen.V(cx, y, bottom); pen.H(cx, right, cy); break;
    case 12: pen.V(cx, y, cy + b); pen.H(x, cx + b, cy); break;
    case 13: pen.H(x, right, cy); pen.V(cx, y, cy); break;
    case 14: pen.V(cx, y, bottom); pen.H(x, cx, cy); break;
    case 15: pen.V(cx, y, bottom); pen.H(x, right, cy); break;
    case 16: pen.V(x + W - 2, y, bottom); break;  // the separator: bold is wider, like every stroke
    case 17:
      // Line is used directly here, so these two codes keep thin strokes in the bold font too,
      // unlike code 16.
      pen.Line(x + W - 2, y, x + W - 2, bottom);
      pen.Line(x + W - 4, cy, x + W - 3, cy);
      break;
    case 18:
      pen.Line(x + W - 2, y, x + W - 2, bottom);
      pen.Line(x, cy, x + W - 4, cy);
      break;
    case 19:
      pen.V(cx, y, cy - 3);
      pen.V(cx, cy + 3, bottom);
      pen.H(cx, right, cy - 2);
      pen.H(cx, right, cy + 2);
      break;
    // Nothing to add: the blank drawn by XDrawImageString already covers the cell.
    case 20: break;
    case 21: pen.Line(cx, bottom, cx, y + H - 3); break;
    case 22: pen.Line(cx, bottom, cx, y + 3); break;
    case 23: pen.Char(x, base, '+'); break;
    case 24: pen.Fill(x, cy - 1, W, 3); break;
    case 25: pen.Fill(cx - 1, y, 3, H); break;
    case 26: {
      // Neighbouring cells of this code are filled as one rectangle. For the codes 26 26 26 5 with
      // four cells available, n ends at 3 and the fill is 3 * W wide; code 5 is left to the next
      // call.
      int n = 1;
      while (n < available && chars[n] == 26) ++n;
      X11Session& s = X11_Session();
      if (s.slantRight) {
        XSetStipple(pen.d, pen.gc, s.slantRight);
        XSetFillStyle(pen.d, pen.gc, FillOpaqueStippled);
      }
      pen.Fill(x, y, n * W, H);
      // The context is shared with text drawing, so the solid fill style and the usual stipple are
      // put back before returning. Otherwise later fills would come out patterned.
      XSetFillStyle(pen.d, pen.gc, FillSolid);
      if (s.stipple50) XSetStipple(pen.d, pen.gc, s.stipple50);
      return n;
    }
    case 27:
      pen.Char(x, base, '=');
      pen.Line(cx, y, cx - W / 2 + 1, y + W / 2 - 1);
      pen.Line(cx, y, cx + W / 2 - 1, y + W / 2 - 1);
      break;
    case 28: pen.Char(x, base, '>'); break;
    case 29:
      pen.Char(x - W / 4, base, '.');
      pen.Char(x + W / 4, base, '.');
      break;
    case 30:
      pen.Char(x, base, '^');
      pen.Char(x, base + 1, '^');
      break;
    case 31: pen.Char(x, base, 'V'); break;
    default: break;
  }
  return 1;
}

void DrawRunOnDisplay(const std::uint8_t* chars, int count) {
  X11PaintState& p = P();
  X11Session& s = X11_Session();
  X11Gcs& gcs = X11_Gcs();
  Display* d = s.display;
  Drawable w = p.drawable;
  const int W = p.cellWidth, H = p.cellHeight;
  // Runs with this style bit are handed over whole; the line drawing further down does not apply
  // to them.
  if (p.style & 0x20) {
    X11_DrawControlRun(chars, count);
    return;
  }
  std::array<char, 256> text{};
  bool replaced = false;
  for (int i = 0; i < count; ++i) {
    auto c = static_cast<char>(chars[i]);
    if (p.fontKind == 1 && static_cast<signed char>(c) < 0x20) {
      c = ' ';
      replaced = true;
    }
    text[static_cast<std::size_t>(i)] = c;
  }
  // XDrawImageString paints the cell backgrounds along with the characters. It has to come before
  // the glyphs and the lines, which it would otherwise wipe out; the blanks put in for glyph codes
  // leave clean cells to draw on.
  XDrawImageString(d, w, gcs.text, p.x, p.y + p.ascent, text.data(), count);
  if (replaced) {
    Pen pen{d, w, gcs.text, p.bold};
    // The loop has no step of its own: a glyph moves i by the cells it used, anything else by one.
    // The original codes are tested, since the copy in text already holds blanks.
    for (int i = 0; i < count;) {
      if (chars[i] < 0x20) {
        i += DrawLineGlyphAt(pen, p.x + i * W, p.y, chars + i, count - i);
      } else {
        ++i;
      }
    }
  }
  std::uint32_t st = p.style;
  if (!(st & 0x600F)) return;
  // The last pixel inside the run: three cells of width 8 starting at x 20 end at 43.
  const int x2 = p.x + count * W - 1;
  const int top = p.y, bottom = p.y + H - 1;
  // Without colour, bits 0x01 and 0x02 give the lower and upper line in the text context. With
  // colour those two bits draw nothing here, and the other four bits take their place.
  if (!X11_ColourMode()) {
    if (st & 0x01) XDrawLine(d, w, gcs.text, p.x, bottom, x2, bottom);
    if (st & 0x02) XDrawLine(d, w, gcs.text, p.x, top, x2, top);
    return;
  }
  if (st & 0x2000) XDrawLine(d, w, gcs.markerLine, p.x, top, x2, top);
  if (st & 0x4000) XDrawLine(d, w, gcs.markerLine, p.x, bottom, x2, bottom);
  if (st & 0x04) XDrawLine(d, w, gcs.line, p.x, bottom, x2, bottom);
  if (st & 0x08) XDrawLine(d, w, gcs.line, p.x, top, x2, top);
}

}  // namespace

X11PaintState& X11_Paint() { return g.state; }
// The pointer is kept, not the object, so the sink must outlive its use here or be replaced by a
// null pointer first. While it is set, text runs go to it and not to the display.
void X11_SetPaintSink(X11PaintSink* sink) { g.sink = sink; }
void X11_SetSoftkeysBlanked(bool on) { g.softkeysBlanked = on; }
bool X11_SoftkeysBlanked() { return g.softkeysBlanked; }

// Must come before a stream is painted. It returns the position and the origin to 0, so an indent
// has to be set after this call. Cell sizes below 1 become 1.
void X11_BeginPaint(unsigned long drawable, int window, int cellWidth, int cellHeight) {
  X11PaintState& p = P();
  p.drawable = drawable;
  p.window = window;
  p.cellWidth = cellWidth > 0 ? cellWidth : 1;
  p.cellHeight = cellHeight > 0 ? cellHeight : 1;
  p.x = 0;
  p.y = 0;
  p.originX = 0;
  p.runLength = 0;
  X11_ResetStyleCache();
}

// Draws at the current position and moves it past the run, even when neither sink nor display
// takes the text. Walks without output thus keep correct positions.
void X11_DrawTextRun(const std::uint8_t* chars, int count) {
  X11PaintState& p = P();
  if (count <= 0) return;
  // The display side draws at most one run buffer at a time.
  constexpr int kPiece = static_cast<int>(std::tuple_size_v<decltype(p.run)>);
  // The recursive call advances p.x, so the next piece starts where the last one ended.
  while (count > kPiece) {
    X11_DrawTextRun(chars, kPiece);
    chars += kPiece;
    count -= kPiece;
  }
  if (g.sink) {
    g.sink->TextRun(p.x, p.y, p.style, std::string_view(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(count)));
  } else if (CanDraw()) {
    DrawRunOnDisplay(chars, count);
  }
  p.x += count * p.cellWidth;
}

// Returns true when a sink took the cells; false leaves the drawing to the caller.
bool X11_ShowChartCells(int cells, std::span<const std::uint8_t> bytes) {
  X11PaintState& p = P();
  if (!g.sink) return false;
  g.sink->ChartCells(p.x, p.y, p.chartMode, cells, bytes);
  return true;
}

int X11_DrawLineGlyph(int x, int y, const std::uint8_t* chars, int available) {
  // Answers 1 even when nothing can be drawn, so that a caller stepping by the result still moves
  // on.
  if (!CanDraw() || available <= 0) return 1;
  X11PaintState& p = P();
  Pen pen{X11_Session().display, p.drawable, X11_Gcs().text, p.bold};
  return DrawLineGlyphAt(pen, x, y, chars, available);
}

namespace {

// The X side of the stream walk: runs go through the character table of
// the style to the text painter, graphic cells to the chart painters.
class X11RowSink : public ScrPaintSink {
 public:
  void Run(std::span<const std::uint8_t> text) override {
    X11PaintState& p = P();
    std::array<std::uint8_t, kScrWalkRun> mapped{};
    // The table is applied before drawing, so it is the mapped code that decides between a
    // character and a line glyph. Without a table the bytes pass unchanged. The text must fit the
    // kScrWalkRun bytes of the buffer.
    for (std::size_t i = 0; i < text.size(); ++i) mapped[i] = p.table ? p.table[text[i]] : text[i];
    X11_DrawTextRun(mapped.data(), static_cast<int>(text.size()));
  }
  void Attribute(std::uint16_t attribute) override {
    // The high byte is kept whole, while the style uses the low nine bits: attribute 0x0345 stores
    // 3 and looks up style 0x145.
    P().highByte = attribute >> 8;
    X11_SelectStyle(X11_StyleWord(attribute & 0x1FF), attribute);
  }
  void Position(std::uint8_t column, std::uint8_t row) override {
    X11PaintState& p = P();
    // Columns count from the origin, not from the last run. With origin 8 and cells 8 wide, column
    // 5 lands at x 48.
    p.x = p.originX + column * p.cellWidth;
    p.y = row * p.cellHeight;
  }
  bool Graphic() const override { return P().chartMode != 0; }
  std::size_t Cells(std::span<const std::uint8_t> s, std::size_t at, int count) override {
    const std::size_t next = ChartCells(s, at, count);
    // The chart painters and the stream walk have separate marks for a cut stream, so the mark is
    // translated here and back again in X11_PaintRows.
    return next == kX11StreamCut ? kScrWalkCut : next;
  }
};

}  // namespace

std::size_t X11_PaintRows(std::span<const std::uint8_t> s, std::size_t pos) {
  X11PaintState& p = P();
  X11RowSink sink;
  // The attribute high byte outlives a single stream: it is loaded from the paint state here and
  // stored back after the walk.
  std::uint16_t high = static_cast<std::uint16_t>(p.highByte << 8);
  const std::size_t end = SCR_WalkPaintStream(s, pos, sink, high);
  p.highByte = high >> 8;
  p.runLength = 0;
  return end == kScrWalkCut ? kX11StreamCut : end;
}

// The byte at pos is the window number and the rows start behind it. The stream is walked even for
// an unknown window, because the caller needs the position after the rows.
std::size_t X11_PaintWindowRows(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos >= s.size()) return kX11StreamCut;
  int window = s[pos];
  XWindowRecord* rec = X11_WindowRecord(window);
  X11Session& session = X11_Session();
  const X11Metrics& m = X11_Metrics();
  if (!rec) {
    // No record for such a number: the rows are read and dropped.
    X11_BeginPaint(0, -1, m.cellWidth, m.cellHeight);
  } else if (rec->paneWindow) {
    X11_BeginPaint(rec->paneWindow, window, static_cast<int>(rec->cellWidth), static_cast<int>(rec->cellHeight));
  } else {
    X11_BeginPaint(session.mainPane ? XtWindow(session.mainPane) : 0, -1, m.cellWidth, m.cellHeight);
  }
  return X11_PaintRows(s, pos + 1);
}

std::size_t X11_PaintMainRows(std::span<const std::uint8_t> s, std::size_t pos) {
  X11Session& session = X11_Session();
  const X11Metrics& m = X11_Metrics();
  X11_BeginPaint(session.mainPane && X11_DisplayOpen() ? XtWindow(session.mainPane) : 0, -1, m.cellWidth,
                 m.cellHeight);
  std::size_t end = X11_PaintRows(s, pos);
  // A cut stream is not stored. The store is a sequence of complete streams, which
  // X11_RepaintMainArea relies on when it replays them one after another.
  if (end != kX11StreamCut) X11_AppendMainAreaStore(s.subspan(pos, end - pos));
  return end;
}

void X11_RepaintMainArea() {
  X11Session& session = X11_Session();
  if (!session.mainPane || !X11_DisplayOpen()) return;
  std::span<const std::uint8_t> store = X11_MainAreaStore();
  const X11Metrics& m = X11_Metrics();
  std::size_t pos = 0;
  while (pos < store.size()) {
    X11_BeginPaint(XtWindow(session.mainPane), -1, m.cellWidth, m.cellHeight);
    // This calls X11_PaintRows and not X11_PaintMainRows, which would append the replayed rows to
    // the store being read.
    pos = X11_PaintRows(store, pos);
    if (pos == kX11StreamCut) break;
  }
}

namespace {

void PaintMessageLine(unsigned long drawable, std::span<const std::uint8_t> stream) {
  X11PaintState& p = P();
  const X11Metrics& m = X11_Metrics();
  X11_BeginPaint(drawable, -1, m.cellWidth, m.cellHeight);
  // The line is indented by one cell, which stays blank; the columns of its
  // position items count from there.
  p.x = p.originX = m.cellWidth;
  // Gives text ahead of the stream's first attribute a defined style.
  X11_SelectStyle(X11_StyleWord(128), 128);
  X11_PaintRows(stream, 0);
  if (g.softkeysBlanked) {
    // Moving back to the left edge makes the fill below erase the whole line, including the text
    // just drawn.
    p.x = 0;
    X11_SelectStyle(X11_StyleWord(128), 128);
  }
  if (!CanDraw()) return;
  Display* d = X11_Session().display;
  GC gc = X11_Gcs().text;
  // XFillRectangle paints in the foreground colour, so the background is put there to erase. The
  // fill starts where the text ended: with cells 8 wide and ten characters from the indent, at x
  // 88. The last fill clears the indent cell.
  XSetForeground(d, gc, p.cachedBackground);
  p.cacheValid = false;  // the foreground no longer matches the cache
  XFillRectangle(d, drawable, gc, p.x, 0, static_cast<unsigned int>(256 * m.cellWidth),
                 static_cast<unsigned int>(m.cellHeight));
  XFillRectangle(d, drawable, gc, 0, 0, static_cast<unsigned int>(m.cellWidth), static_cast<unsigned int>(m.cellHeight));
}

}  // namespace

std::size_t X11_SetMessageLine(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos >= s.size()) return kX11StreamCut;
  ++pos;  // one byte not used
  g.softkeysBlanked = false;
  // Find the end of the stream without drawing, so the kept copy is exact.
  X11PaintSink* sink = g.sink;
  // With the sink put aside and a drawable of 0, this first walk sends no text anywhere. The sink
  // must be back before the line is painted for real.
  g.sink = nullptr;
  X11_BeginPaint(0, -1, 1, 1);
  std::size_t end = X11_PaintRows(s, pos);
  g.sink = sink;
  // On a cut stream the previous copy stays in place and nothing is repainted, though the blanked
  // flag is already cleared.
  if (end == kX11StreamCut) return kX11StreamCut;
  g.messageCopy.assign(s.begin() + static_cast<std::ptrdiff_t>(pos), s.begin() + static_cast<std::ptrdiff_t>(end));
  X11_MessageLineExpose();
  return end;
}

void X11_MessageLineExpose() {
  X11Session& session = X11_Session();
  // A drawable of 0 does not end the work here: the stream is still painted, so a sink gets its
  // text without a display.
  unsigned long drawable = session.messagePane && X11_DisplayOpen() ? XtWindow(session.messagePane) : 0;
  if (g.messageCopy.empty()) return;
  PaintMessageLine(drawable, g.messageCopy);
}
