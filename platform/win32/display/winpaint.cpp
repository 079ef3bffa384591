// Painting the text cells of kvnview-win.
#include "platform/win32/display/winpaint.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <utility>

#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winglyphs.h"
#include "platform/win32/display/wingraphics.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winrequest.h"
#include "platform/win32/display/winstyles.h"
#include "window/paintwalk.h"

namespace {

// Holds the state that every painting step below shares: the device context, the pen position, the
// cell size, the current attribute, and a record of the colours and font the device context
// already holds. WIN32_BeginPaintRows sets it up for one device context, WIN32_SelectAttribute
// changes only this record, and the next text run passes the differences on to Windows. There is
// one such state, so one painting pass must end before another begins.
Win32PaintState g_paint;
Win32PaintObjects g_objects;
NONCLIENTMETRICSA g_metrics{};
bool g_clearType = false;
POINT g_pointer{};

// The rows of the main window since its last clear, for its paint message;
// the oldest go when they exceed the limit.
constexpr std::size_t kKeptBytes = 1 << 20;
// Each with whether it keeps the normal cell (rows of a window without a
// Win32 window of its own) or takes the small one in a small main window.
struct KeptRows {
  std::vector<std::uint8_t> bytes;
  bool normalCell;
};
std::deque<KeptRows> g_mainRows;
std::size_t g_mainBytes = 0;

// Indexed by the byte itself, 0 to 31. A space as the third character means that the name has two
// letters and ControlPicture draws just those.
constexpr const char kControlNames[32][4] = {
    "NU ", "SH ", "SX ", "EX ", "ET ", "EQ ", "AK ", "BL ", "BS ", "HT ", "LF ", "VT ", "FF/", "CR ", "SO ", "SI ",
    "DL ", "C1T", "C2T", "C3T", "C4T", "NK ", "SY ", "EBT", "CN ", "EM ", "SC ", "ECS", "FS ", "GS ", "RS ", "US ",
};

Win32DisplaySettings& Settings() { return WIN32_Display().settings; }

COLORREF Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return RGB(r, g, b); }

constexpr std::uint32_t kBands = 0xE000;

// The gradients of the bands are drawn with the visual styles only.
bool Visual() { return WIN32_System().visualStyles; }

}  // namespace

// Chooses the gradient from bits 13 to 15 of the render word: 0x6000 gives D, 0x2000 alone C,
// 0x4000 alone B, and anything else, such as 0x8000 alone, A. D, C and B shade with palette entry
// 47 and the current background; A uses the background and entry 1.
void WIN32_BandFill(int x, int y, int w, int h) {
  Win32PaintState& p = g_paint;
  const COLORREF a = WIN32_PaletteColour(47);
  const COLORREF b = p.background;
  const std::uint32_t bands = p.word & kBands;
  // Both bits have to be tested together first, since either of the single tests after it would
  // also accept 0x6000.
  if ((bands & 0x6000) == 0x6000) WIN32_ShadeBandD(p.dc, x, y, w, h, a, b, Visual());
  else if (bands & 0x2000) WIN32_ShadeBandC(p.dc, x, y, w, h, a, b, Visual());
  else if (bands & 0x4000) WIN32_ShadeBandB(p.dc, x, y, w, h, a, b, Visual());
  else WIN32_ShadeBandA(p.dc, x, y, w, h, b, WIN32_PaletteColour(1), Visual());
}

namespace {

void BandFill(int x, int y, int w, int h) { WIN32_BandFill(x, y, w, h); }

// Gives the device context a font unless it holds it already.
void UseFont(HFONT font) {
  Win32PaintState& p = g_paint;
  // A null font leaves the current one in place. The test trusts dcFont, so code that selects a
  // font into this device context by another way has to update dcFont too, or a needed change is
  // skipped here.
  if (!font || font == p.dcFont) return;
  SelectObject(p.dc, font);
  p.dcFont = font;
}

// Gives the device context the colours and the font of the current
// attribute where they differ from what it holds.
void ApplyAttribute() {
  Win32PaintState& p = g_paint;
  if (p.text != p.dcText) {
    SetTextColor(p.dc, p.text);
    p.dcText = p.text;
  }
  if (p.background != p.dcBackground) {
    SetBkColor(p.dc, p.background);
    p.dcBackground = p.background;
  }
  UseFont(p.font);
}

HPEN TextPen() { return WIN32_SelectTextPen(); }

// Puts the previous pen back after drawing, so that no pen of ours stays selected.
// WIN32_SelectTextPen and WIN32_CreatePaintObjects delete pens, and GDI does not delete an object
// that a device context still holds.
void Line(HPEN pen, std::initializer_list<POINT> points) {
  Win32PaintState& p = g_paint;
  const HGDIOBJ old = SelectObject(p.dc, pen);
  std::vector<POINT> v(points);
  Polyline(p.dc, v.data(), static_cast<int>(v.size()));
  SelectObject(p.dc, old);
}

// Draws `text` with the current colours into R, opaque or over the band fill.
void DrawText(const char* text, int n, const RECT& r) {
  // Without bands one opaque call fills the cells and draws the text. Over a band the fill comes
  // first and the text is drawn transparently, because an opaque background would cover the
  // gradient. The mode goes back to OPAQUE, which the other runs expect.
  Win32PaintState& p = g_paint;
  if (!(p.word & kBands)) {
    ExtTextOutA(p.dc, r.left, r.top, ETO_OPAQUE | ETO_CLIPPED, &r, text, static_cast<UINT>(n), nullptr);
    return;
  }
  BandFill(r.left, r.top, r.right - r.left, r.bottom - r.top);
  SetBkMode(p.dc, TRANSPARENT);
  ExtTextOutA(p.dc, r.left, r.top, ETO_CLIPPED, &r, text, static_cast<UINT>(n), nullptr);
  SetBkMode(p.dc, OPAQUE);
}

// Draws on the lowest pixel row of the cells when either bit of 0x0C is set: with the row at y 32
// and cells 16 high, at y 47.
void Underline(int x, int n) {
  Win32PaintState& p = g_paint;
  if (!(p.word & 0x0C)) return;
  const int y = p.y + p.cellHeight - 1;
  Line(g_objects.underline, {POINT{x, y}, POINT{x + n * p.cellWidth, y}});
}

// At the small cell height or below there is one reduced font for bold and plain alike; above it,
// bold decides.
HFONT CodeFont() {
  const Win32FontSet& f = WIN32_Fonts();
  if (g_paint.cellHeight <= f.small.height) return f.reducedCode[2];
  return f.reducedCode[g_paint.bold ? 1 : 0];
}

// Draws into one cell whose background is already painted, and expects the transparent mode
// PlainRun sets. It may leave the reduced code font in the device context; UseFont records that,
// so the next run selects its own font again.
void ControlPicture(int x, std::uint8_t byte) {
  Win32PaintState& p = g_paint;
  const int w = p.cellWidth, h = p.cellHeight, y = p.y, a = p.ascent;
  // A space becomes an open tray below the text: with a cell 8 wide and an ascent of 12 the line
  // runs through (1,9), (1,11), (6,11) and (6,8). Bold adds a second line one pixel further in.
  if (byte == ' ') {
    const HPEN pen = TextPen();
    Line(pen, {POINT{x + 1, y + a - 3}, POINT{x + 1, y + a - 1}, POINT{x + w - 2, y + a - 1}, POINT{x + w - 2, y + a - 4}});
    if (p.bold)
      Line(pen, {POINT{x + 2, y + a - 3}, POINT{x + 2, y + a - 2}, POINT{x + w - 3, y + a - 2}, POINT{x + w - 3, y + a - 4}});
    return;
  }
  char c[3];
  // Bytes from 0x20 up have no entry in the name table and are shown as two hex digits, 0x9F as
  // "9" and "F". Bit 4 of the character-set mode shows the control bytes that way too.
  if (byte >= 0x20 || (p.charsetMode & 4)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    c[0] = kHex[byte >> 4];
    c[1] = kHex[byte & 15];
    c[2] = ' ';
  } else {
    std::copy_n(kControlNames[byte], 3, c);
  }
  UseFont(CodeFont());
  const RECT cell{x, y, x + w, y + h};
  ExtTextOutA(p.dc, x, y - 1, ETO_CLIPPED, &cell, &c[0], 1, nullptr);
  // The characters step diagonally down the cell. In an 8 by 16 cell the second starts 2 pixels
  // right and 7 down, and the third, drawn between the two, 1 right and 3 down.
  ExtTextOutA(p.dc, x + w / 3, y - 1 + h / 2, ETO_CLIPPED, &cell, &c[1], 1, nullptr);
  if (c[2] != ' ') ExtTextOutA(p.dc, x + (w + 2) / 6, y - 1 + h / 4, ETO_CLIPPED, &cell, &c[2], 1, nullptr);
}

// Shows the byte as two characters from 0xB0 to 0xBF, one for each half: 0x9F gives 0xB9 above and
// 0xBF below. Each is clipped to its own part of the cell. Unlike ControlPicture it selects no
// font, so it draws with the one PlainRun has just used.
void HexNibbles(int x, std::uint8_t byte) {
  Win32PaintState& p = g_paint;
  const int w = p.cellWidth, h = p.cellHeight, y = p.y;
  const char high = static_cast<char>(0xB0 + (byte >> 4));
  const char low = static_cast<char>(0xB0 + (byte & 15));
  const RECT upper{x, y + h / 8, x + w, y + h / 2};
  const RECT lower{x, y + h / 2, x + w, y + h};
  ExtTextOutA(p.dc, x - 1, y - 6, ETO_CLIPPED, &upper, &high, 1, nullptr);
  ExtTextOutA(p.dc, x, y, ETO_CLIPPED, &lower, &low, 1, nullptr);
}

// What PlainRun draws over a cell once the text of the run is on the screen.
enum class Mark : std::uint8_t { None, Hex, Picture, Line };

// One run of a font kind (0 plain, 1 sys, 2 code) at the pen, in a font
// (null: the attribute's); the pen moves.
void PlainRun(const std::uint8_t* text, int n, int kind, HFONT font = nullptr) {
  // Works in two passes. The first draws the whole run in one call with blanks where a mark
  // belongs, which also paints the background of those cells; the second draws the marks over
  // them.
  Win32PaintState& p = g_paint;
  UseFont(font ? font : p.font);
  std::array<char, 512> shown{};
  std::array<Mark, 512> marks{};
  // Keeps the loops inside the two arrays of 512 entries.
  n = std::min(n, static_cast<int>(shown.size()));
  for (int i = 0; i < n; ++i) {
    const std::uint8_t b = text[i];
    char c = static_cast<char>(b);
    Mark m = Mark::None;
    if (kind == 2) {
      // Without control pictures the bytes 16 to 31 and 127 to 159 become hex marks, while 0 to 15
      // keep the glyph of the font. With them everything outside '!' to '~' becomes a picture, the
      // space included.
      if (!p.controlPictures && ((b >= 16 && b <= 31) || (b >= 127 && b <= 159))) m = Mark::Hex;
      if (p.controlPictures && !(b >= '!' && b <= '~')) m = Mark::Picture;
    } else if (kind == 1 && b < 0x20) {
      m = Mark::Line;
    }
    if (m != Mark::None) c = ' ';
    shown[static_cast<std::size_t>(i)] = c;
    marks[static_cast<std::size_t>(i)] = m;
  }
  const RECT r{p.x, p.y, p.x + n * p.cellWidth, p.y + p.cellHeight};
  DrawText(shown.data(), n, r);
  Underline(p.x, n);
  bool marked = false;
  for (int i = 0; i < n; ++i) marked = marked || marks[static_cast<std::size_t>(i)] != Mark::None;
  if (marked) {
    // The marks must not paint a background of their own, or they would wipe out a band fill
    // beneath them.
    SetBkMode(p.dc, TRANSPARENT);
    for (int i = 0; i < n; ++i) {
      const int x = p.x + i * p.cellWidth;
      switch (marks[static_cast<std::size_t>(i)]) {
        case Mark::Hex: HexNibbles(x, text[i]); break;
        case Mark::Picture: ControlPicture(x, text[i]); break;
        // One call may take several bytes, and the loop's own step accounts for the last of them:
        // a result of 3 adds 2 here and 1 in the loop. The result has to be at least 1, or the
        // loop would stay on the same cell.
        case Mark::Line: i += WIN32_PaintLineGlyph(text + i, n - i, p.y, x) - 1; break;
        default: break;
      }
    }
    SetBkMode(p.dc, OPAQUE);
  }
  p.x += n * p.cellWidth;
}

// The font with the face of slot 2 at the current cell size.
HFONT WideFont() {
  const Win32FontSet& f = WIN32_Fonts();
  const Win32PaintState& p = g_paint;
  if (p.cellHeight < f.medium.height) return f.smallAlternate;
  if (p.cellHeight > f.medium.height) return f.largeAlternate;
  return f.slots[2];
}

void WithFont(HFONT font, const std::uint8_t* text, int n) { PlainRun(text, n, 0, font); }

// The bytes take one cell each, however many characters they encode: a character of three bytes
// covers three cells, 24 pixels at a cell width of 8. The pen therefore stays in step with the
// byte count of the stream.
void Utf8Run(const std::uint8_t* bytes, int n) {
  Win32PaintState& p = g_paint;
  std::array<wchar_t, 512> wide{};
  const int count = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes), n, wide.data(),
                                        static_cast<int>(wide.size()));
  UseFont(WideFont());
  const RECT r{p.x, p.y, p.x + n * p.cellWidth, p.y + p.cellHeight};
  if (p.word & kBands) {
    BandFill(r.left, r.top, r.right - r.left, r.bottom - r.top);
    SetBkMode(p.dc, TRANSPARENT);
    TextOutW(p.dc, p.x, p.y, wide.data(), count);
    SetBkMode(p.dc, OPAQUE);
  } else {
    SIZE size{};
    GetTextExtentPoint32W(p.dc, wide.data(), count, &size);
    ExtTextOutW(p.dc, p.x, p.y, ETO_OPAQUE | ETO_CLIPPED, &r, wide.data(), static_cast<UINT>(count), nullptr);
    if (size.cx < r.right - r.left)
      ExtTextOutA(p.dc, p.x + size.cx, p.y, ETO_OPAQUE | ETO_CLIPPED, &r, "      ", 6, nullptr);
  }
  Underline(p.x, n);
  p.x += n * p.cellWidth;
}

// Answers how many bytes a sequence should have by its first byte, the old forms of five and six
// bytes included. Continuation bytes, 0xFE and 0xFF give 0, which never equals a length found in
// the text.
int Utf8Length(std::uint8_t lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  if ((lead & 0xFC) == 0xF8) return 5;
  if ((lead & 0xFE) == 0xFC) return 6;
  return 0;
}

// A sequence is drawn as a character only when the continuation bytes found match what its first
// byte announces. In E2 82 41 three bytes are announced and two found, so E2 and 82 are each drawn
// as a code cell and 41 as ordinary text.
void Utf8Cells(const std::uint8_t* t, int n) {
  for (int i = 0; i < n;) {
    const std::uint8_t b = t[i];
    if (b >= 0xC0) {
      int end = i + 1;
      while (end < n && t[end] >= 0x80 && t[end] <= 0xBF) ++end;
      if (Utf8Length(b) == end - i) {
        Utf8Run(t + i, end - i);
        i = end;
        continue;
      }
    }
    // Neighbouring ASCII bytes go out as one run. The space is left out, so it reaches the code
    // run below, where it can get its picture.
    if (b >= '!' && b <= 0x7F) {
      int end = i + 1;
      while (end < n && t[end] >= '!' && t[end] <= 0x7F) ++end;
      WithFont(WideFont(), t + i, end - i);
      i = end;
      continue;
    }
    PlainRun(t + i, 1, 2);
    ++i;
  }
}

void LeadByteCells(const std::uint8_t* t, int n) {
  const Win32FontSet& f = WIN32_Fonts();
  for (int i = 0; i < n;) {
    const std::uint8_t b = t[i];
    // A lead byte counts as half of a pair only when a byte other than zero follows in the same
    // run. At the end of the run or before a zero it is drawn alone as a code cell.
    if (f.leadBytes[b] && i + 1 < n && t[i + 1] != 0) {
      WithFont(WideFont(), t + i, 2);
      i += 2;
    } else if (!f.leadBytes[b] && b >= '!') {
      WithFont(WideFont(), t + i, 1);
      ++i;
    } else {
      PlainRun(t + i, 1, 2);
      ++i;
    }
  }
}

// Splits the run at bytes outside 0x20 to 0x7E and draws each of these by itself: "ab", 0x05, "cd"
// become three runs. Each run starts at its own cell, so a glyph of another width cannot shift the
// text after it.
void CodeCells(const std::uint8_t* t, int n) {
  if (n < 2) return PlainRun(t, n, 2);
  int start = 0;
  for (int i = 0; i < n; ++i) {
    if (t[i] >= 0x20 && t[i] <= 0x7E) continue;
    if (i > start) PlainRun(t + start, i - start, 2);
    PlainRun(t + i, 1, 2);
    start = i + 1;
  }
  if (start < n) PlainRun(t + start, n - start, 2);
}

// Bits of the render word choose the form, and their order counts: 0x04 (field glyphs) wins over
// 0x08 (an end piece), which wins over 0x01 (text between a top and a bottom edge). With none of
// them it is plain opaque text. The caller makes sure that n is at least 1, since text[0] is read.
void FieldRun(const std::uint8_t* text, int n) {
  Win32PaintState& p = g_paint;
  const std::uint32_t w = p.word;
  RECT r{p.x, p.y, p.x + n * p.cellWidth, p.y + p.cellHeight};
  const std::string blanks(static_cast<std::size_t>(n), ' ');
  const UINT edge = (w & 0x10) ? EDGE_SUNKEN : EDGE_RAISED;
  if (w & 0x04) {
    if (w & kBands) BandFill(r.left, r.top, r.right - r.left, r.bottom - r.top);
    else ExtTextOutA(p.dc, r.left, r.top, ETO_OPAQUE | ETO_CLIPPED, &r, blanks.data(), static_cast<UINT>(n), nullptr);
    SetBkMode(p.dc, TRANSPARENT);
    if (w & 0x01) Underline(p.x, n);
    for (int i = 0; i < n; ++i) WIN32_PaintFieldGlyph(p.x + i * p.cellWidth, p.y, text[i]);
    SetBkMode(p.dc, OPAQUE);
  } else if (w & 0x08) {
    ExtTextOutA(p.dc, r.left, r.top, ETO_OPAQUE | ETO_CLIPPED, &r, blanks.data(), static_cast<UINT>(n), nullptr);
    // The byte 8 selects the left end, open to the right; any other byte selects the right end,
    // open to the left. Middle pieces with just top and bottom edges can thus join them without a
    // seam.
    DrawEdge(p.dc, &r, edge, text[0] == 8 ? BF_LEFT | BF_TOP | BF_BOTTOM : BF_TOP | BF_RIGHT | BF_BOTTOM);
  } else if (w & 0x01) {
    ExtTextOutA(p.dc, r.left, r.top, ETO_OPAQUE | ETO_CLIPPED, &r, blanks.data(), static_cast<UINT>(n), nullptr);
    DrawEdge(p.dc, &r, edge, BF_TOP | BF_BOTTOM);
    // The text goes over the edges already drawn; an opaque background would erase them.
    SetBkMode(p.dc, TRANSPARENT);
    ExtTextOutA(p.dc, r.left, r.top, ETO_CLIPPED, &r, reinterpret_cast<const char*>(text), static_cast<UINT>(n), nullptr);
    SetBkMode(p.dc, OPAQUE);
  } else {
    ExtTextOutA(p.dc, r.left, r.top, ETO_OPAQUE | ETO_CLIPPED, &r, reinterpret_cast<const char*>(text),
                static_cast<UINT>(n), nullptr);
  }
  p.x += n * p.cellWidth;
}

// The text runs of one stream, kept until the stream ends and then drawn
// font by font: selecting a font into a device context costs far more than
// a run, and the runs of a row change fonts often.  A run covers only its
// own cells (everything it draws is clipped to them), so runs that share no
// cell may be drawn in any order; a run over a cell of a kept one, and
// whatever draws outside its cells, first draws the kept runs.
class RunBatch {
 public:
  // Keeps the run at the pen with the current attribute; false when it must
  // be drawn now.
  bool Keep(std::span<const std::uint8_t> text) {
    // Field runs, the multibyte kinds 3 and 4, and runs that start off the cell grid are refused.
    // The cover map counts in whole cells and could not tell what such runs touch.
    const Win32PaintState& p = g_paint;
    const int n = static_cast<int>(text.size());
    if (p.word & 0x20 || p.fontKind >= 3 || p.x % p.cellWidth || p.y % p.cellHeight) return false;
    const int row = p.y / p.cellHeight, column = p.x / p.cellWidth;
    if (row < 0 || row >= kRows || column < 0 || column + n > kColumns) return false;
    // A run over cells already covered must appear on top. Drawing the kept runs first keeps that
    // order, which the sorting by font would otherwise lose.
    if (Covered(row, column, n)) Draw();
    Cover(row, column, n);
    // The text is remembered by its offset in bytes_, not by a pointer, because the vector may
    // move its storage as it grows.
    runs_.push_back(Kept{p.x, p.y, p.word, p.text, p.background, p.font, p.fontKind, p.bold, p.controlPictures,
                         bytes_.size(), text.size()});
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return true;
  }

  // Draws the kept runs, those in the font the device context holds first,
  // and leaves the current attribute and the pen as they were.
  void Draw() {
    if (runs_.empty()) return;
    Win32PaintState& p = g_paint;
    // The kept runs are drawn through the shared state, so the live attribute and pen are saved
    // here and put back afterwards.
    const Win32PaintState live = p;
    order_.resize(runs_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    // Sorts false before true, so the font already selected comes first and saves a change. The
    // others are grouped by handle, and the stable sort leaves runs of one font in the order they
    // came.
    const auto key = [&](std::size_t i) {
      const HFONT f = runs_[i].font;
      return std::pair<bool, std::uintptr_t>(f != p.dcFont, reinterpret_cast<std::uintptr_t>(f));
    };
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    for (std::size_t i : order_) {
      const Kept& k = runs_[i];
      p.x = k.x;
      p.y = k.y;
      p.word = k.word;
      p.text = k.text;
      p.background = k.background;
      p.font = k.font;
      p.fontKind = k.fontKind;
      p.bold = k.bold;
      p.controlPictures = k.controlPictures;
      WIN32_PaintTextRun(bytes_.data() + k.at, static_cast<int>(k.n));
    }
    // These three describe the device context as it is now, after drawing, and must survive the
    // restore. With the old values UseFont and ApplyAttribute could skip a change that is needed.
    const HFONT dcFont = p.dcFont;
    const COLORREF dcText = p.dcText, dcBackground = p.dcBackground;
    p = live;
    p.dcFont = dcFont;
    p.dcText = dcText;
    p.dcBackground = dcBackground;
    runs_.clear();
    bytes_.clear();
    // Clears just the rows that were used instead of the whole map.
    for (int row : touched_) cover_[static_cast<std::size_t>(row)].fill(0);
    touched_.clear();
  }

 private:
  static constexpr int kRows = 256, kColumns = 1024;
  // All that WIN32_PaintTextRun needs to draw the run later as if its attribute were still
  // current.
  struct Kept {
    int x, y;
    std::uint32_t word;
    COLORREF text, background;
    HFONT font;
    int fontKind;
    bool bold, controlPictures;
    std::size_t at, n;
  };
  using Row = std::array<std::uint64_t, kColumns / 64>;

  // One bit stands for a cell: column 70 is bit 6 of word 1.
  bool Covered(int row, int column, int n) const {
    const Row& r = cover_[static_cast<std::size_t>(row)];
    for (int c = column; c < column + n; ++c)
      if (r[static_cast<std::size_t>(c >> 6)] >> (c & 63) & 1) return true;
    return false;
  }
  void Cover(int row, int column, int n) {
    // The check for an empty row has to come before the bits are set, since it decides whether the
    // row joins the list that Draw clears.
    Row& r = cover_[static_cast<std::size_t>(row)];
    bool was = false;
    for (const std::uint64_t w : r) was = was || w != 0;
    if (!was) touched_.push_back(row);
    for (int c = column; c < column + n; ++c) r[static_cast<std::size_t>(c >> 6)] |= std::uint64_t{1} << (c & 63);
  }

  std::vector<Kept> runs_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> order_;
  // 256 rows of 1024 bits, 32 KB in all, allocated once with the batch.
  std::vector<Row> cover_ = std::vector<Row>(kRows, Row{});
  std::vector<int> touched_;
};

RunBatch g_batch;

// The Windows side of the stream walk.
class GdiRowSink : public ScrPaintSink {
 public:
  void Run(std::span<const std::uint8_t> text) override {
    // When the batch refuses a run, the kept ones are drawn first, as this one may cover their
    // cells. Without a device context nothing is kept and WIN32_PaintTextRun merely moves the pen.
    if (!g_paint.dc || !g_batch.Keep(text)) {
      g_batch.Draw();
      WIN32_PaintTextRun(text.data(), static_cast<int>(text.size()));
      return;
    }
    // A kept run moves the pen at once, because the next run takes its position from it.
    g_paint.x += static_cast<int>(text.size()) * g_paint.cellWidth;
  }
  // The render word is found by the low nine bits, but the full attribute is passed on for its
  // band bits: 0x1005 uses entry 5 and adds a band.
  void Attribute(std::uint16_t a) override { WIN32_SelectAttribute(Settings().renderWords[a % 512], a); }
  void Position(std::uint8_t column, std::uint8_t row) override {
    Win32PaintState& p = g_paint;
    p.x = column * p.cellWidth;
    p.y = row * p.cellHeight;
    // Once set, lastRow stays set until the next WIN32_BeginPaintRows. A lastRowY of -1 never
    // matches, as the pen's y is not negative here.
    if (p.y == p.lastRowY) p.lastRow = true;
  }
  bool Graphic() const override { return g_paint.graphicKind != 0; }
  std::size_t Cells(std::span<const std::uint8_t> s, std::size_t at, int count) override {
    // Graphic cells may draw outside their own cells, so the kept text has to be on the screen
    // before them.
    g_batch.Draw();
    // The graphic cells are read past; each takes its cells on the row.
    if (g_paint.dc) return WIN32_PaintGraphicCells(s, at, count);
    const auto next = WIN32_GraphicCellEnd(s, at, g_paint.graphicKind);
    if (!next) return kScrWalkCut;
    g_paint.x += count * g_paint.cellWidth;
    return *next;
  }
};

void Keep(std::span<const std::uint8_t> rows, bool normalCell) {
  g_mainRows.push_back(KeptRows{std::vector<std::uint8_t>(rows.begin(), rows.end()), normalCell});
  g_mainBytes += rows.size();
  // Even a single stream above the limit is kept: the newest entry is never dropped.
  while (g_mainBytes > kKeptBytes && g_mainRows.size() > 1) {
    g_mainBytes -= g_mainRows.front().bytes.size();
    g_mainRows.pop_front();
  }
}

HWND MainWindow() {
  const Win32DisplayState& d = WIN32_Display();
  return d.mdiClient ? d.mdiClient : d.frame;
}

// Paints a stream into a window (null: read only) at the normal cell size,
// or at the small one when the window holds fewer than 75 x 25 normal cells
// (unless `normalCell`).
std::size_t PaintInto(HWND window, std::span<const std::uint8_t> s, std::size_t pos, bool normalCell,
                      HDC given = nullptr) {
  const Win32FontSet& f = WIN32_Fonts();
  Win32Cell cell = f.medium;
  if (window && !normalCell) {
    RECT client{};
    GetClientRect(window, &client);
    // With a normal cell of 8 by 16 the small one is used below 600 pixels of width or 400 of
    // height.
    if (client.right < 75 * f.medium.width || client.bottom < 25 * f.medium.height) cell = f.small;
  }
  // A device context passed in belongs to the caller and is not released here; one taken with
  // GetDC is.
  HDC dc = given ? given : (window ? GetDC(window) : nullptr);
  std::size_t end = kScrWalkCut;
  if (dc) {
    WIN32_BeginPaintRows(dc, cell.width, cell.height, cell.ascent, -1);
    end = WIN32_PaintRows(s, pos);
    if (!given) ReleaseDC(window, dc);
  } else {
    // Without a window the stream is still read to its end, so the callers know how much of it to
    // keep for a later repaint.
    end = WIN32_PaintStreamEnd(s, pos).value_or(kScrWalkCut);
  }
  return end;
}

}  // namespace

Win32PaintState& WIN32_PaintState() { return g_paint; }

// An index outside the list, as for any brush before WIN32_CreatePaintObjects has run, gives the
// stock black brush. The brushes belong to g_objects and callers must not delete them.
HBRUSH WIN32_Brush(Win32Brush brush) {
  const std::size_t i = static_cast<std::size_t>(brush);
  return i < g_objects.brushes.size() ? g_objects.brushes[i] : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
}

HBRUSH WIN32_StandardBrush(int k) {
  k = std::clamp(k, 0, 15);
  // From 12 on one entry is stepped over: k 11 leads to offset 11, k 12 to offset 13. In the
  // standard colours offset 12 is (192, 192, 0), an extra one that this numbering does not reach.
  const int ochre = k >= 12 ? 1 : 0;
  return WIN32_Brush(static_cast<Win32Brush>(static_cast<int>(Win32Brush::Standard) + k + ochre));
}

HBRUSH WIN32_DarkBrush(int k) {
  return WIN32_Brush(static_cast<Win32Brush>(static_cast<int>(Win32Brush::Dark) + std::clamp(k, 1, 14) - 1));
}

HBRUSH WIN32_GreyBrush(int shade) {
  return WIN32_Brush(static_cast<Win32Brush>(static_cast<int>(Win32Brush::Grey) + std::clamp(shade, 0, 4)));
}

HPEN WIN32_Pen(Win32Pen pen) {
  const std::size_t i = static_cast<std::size_t>(pen);
  return i < g_objects.pens.size() ? g_objects.pens[i] : static_cast<HPEN>(GetStockObject(BLACK_PEN));
}

// Keeps one pen and makes a new one only when the text colour has changed. That deletes the old
// pen, so a caller must not hold the handle across a change of attribute or leave it selected.
HPEN WIN32_SelectTextPen() {
  Win32PaintObjects& o = g_objects;
  if (!o.textPen || o.textPenColour != g_paint.text) {
    if (o.textPen) DeleteObject(o.textPen);
    o.textPen = CreatePen(PS_SOLID, 1, g_paint.text);
    o.textPenColour = g_paint.text;
  }
  return o.textPen;
}

HBRUSH WIN32_TextBrush() {
  Win32PaintObjects& o = g_objects;
  if (!o.textBrush || o.textBrushColour != g_paint.text) {
    if (o.textBrush) DeleteObject(o.textBrush);
    o.textBrush = CreateSolidBrush(g_paint.text);
    o.textBrushColour = g_paint.text;
  }
  return o.textBrush;
}
Win32PaintObjects& WIN32_PaintObjects() { return g_objects; }

void WIN32_ComputePalette() {
  Win32Palette& palette = Settings().palette;
  WIN32_ComputePalette(palette, [](Win32SysColour c) -> std::uint32_t { return GetSysColor(static_cast<int>(c)); });
  for (std::size_t i = 0; i < g_objects.bitmapColours.size(); ++i) {
    // Entries 64 and up supply the bitmap colours. RGBQUAD lists blue first, the reverse of a
    // COLORREF.
    const Win32PaletteEntry& e = palette[64 + i];
    g_objects.bitmapColours[i] = RGBQUAD{static_cast<BYTE>(e.blue), static_cast<BYTE>(e.green),
                                         static_cast<BYTE>(e.red), 0};
  }
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // Has to follow the loop, which also fills entry 7, so that this one shows the system's button
  // face.
  g_objects.bitmapColours[7] = RGBQUAD{GetBValue(face), GetGValue(face), GetRValue(face), 0};
}

COLORREF WIN32_PaletteColour(int index) {
  // Dropping the higher bits lets callers pass a shifted render word as it is: for 0x2F010000 a
  // shift by 16 gives 0x2F01, which becomes entry 1. Values from 96 to 127 fall back to entry 0.
  index &= 0x7F;
  if (index >= kWin32PaletteEntries) index = 0;
  return Settings().palette[static_cast<std::size_t>(index)].colour;
}

// Remakes every brush and pen. The colours come from the resolved palette, so WIN32_ComputePalette
// goes first. Handles given out earlier are invalid afterwards.
void WIN32_CreatePaintObjects() {
  Win32PaintObjects& o = g_objects;
  for (HBRUSH b : o.brushes) DeleteObject(b);
  for (HPEN p : o.pens) DeleteObject(p);
  o.brushes.clear();
  o.pens.clear();
  if (o.textPen) DeleteObject(o.textPen);
  o.textPen = nullptr;
  if (o.textBrush) DeleteObject(o.textBrush);
  o.textBrush = nullptr;
  const auto P = [](int i) { return WIN32_PaletteColour(i); };
  // The order of these lists is the numbering that WIN32_Brush and WIN32_Pen use. An entry
  // inserted or moved changes the colour of those after it, unless the enumerations change with
  // it.
  for (COLORREF c : {RGB(255, 255, 255), RGB(0, 0, 0), P(24), P(49), P(40), P(75), P(67), P(68), P(65), P(70), P(3),
                     P(48), RGB(160, 160, 160), P(2), P(0), P(36), P(3), RGB(0, 0, 255), P(31), P(1), P(7), P(30),
                     P(27)})
    o.brushes.push_back(CreateSolidBrush(c));
  static constexpr std::uint8_t kStandard[17][3] = {
      {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
      {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
      {192, 192, 0}, {0, 0, 255},   {255, 0, 255}, {0, 255, 255},   {255, 255, 255}};
  for (const auto& c : kStandard) o.brushes.push_back(CreateSolidBrush(Rgb(c[0], c[1], c[2])));
  static constexpr std::uint8_t kDark[15][3] = {
      {64, 0, 0},  {0, 64, 0},  {64, 64, 0},  {0, 0, 64},   {64, 0, 64},   {0, 64, 64},   {128, 128, 128}, {64, 64, 64},
      {192, 0, 0}, {0, 192, 0}, {192, 192, 0}, {0, 0, 192}, {192, 0, 192}, {0, 192, 192}, {32, 32, 32}};
  for (const auto& c : kDark) o.brushes.push_back(CreateSolidBrush(Rgb(c[0], c[1], c[2])));
  for (int i : {42, 43, 44, 45, 46}) o.brushes.push_back(CreateSolidBrush(P(i)));
  for (COLORREF c : {GetSysColor(COLOR_CAPTIONTEXT), GetSysColor(COLOR_INACTIVECAPTIONTEXT), P(0), P(36), P(3), P(31),
                     RGB(32, 32, 32), P(1), P(30), P(3), P(75)})
    o.pens.push_back(CreatePen(PS_SOLID, 1, c));
  // Shares the third pen, the one with palette entry 0, and so is not deleted separately.
  o.underline = o.pens[2];
}

void WIN32_BeginPaintRows(HDC dc, int cellWidth, int cellHeight, int ascent, int lastRowY) {
  Win32PaintState& p = g_paint;
  p.dc = dc;
  // At least 1, because the batch divides by the cell size.
  p.cellWidth = cellWidth > 0 ? cellWidth : 1;
  p.cellHeight = cellHeight > 0 ? cellHeight : 1;
  p.ascent = ascent;
  p.x = p.y = 0;
  p.lastRowY = lastRowY;
  p.lastRow = false;
  p.windowBrushes = nullptr;
  // Comes last, as choosing the font depends on the device context and the cell size set above.
  WIN32_ResetPaintState();
}

void WIN32_ResetPaintState() {
  Win32PaintState& p = g_paint;
  if (!p.dc) return;
  SetBkMode(p.dc, OPAQUE);
  SetTextAlign(p.dc, TA_LEFT | TA_TOP);
  // No real colour equals CLR_INVALID and no font is recorded, so the next run sets both colours
  // and its font whatever the device context held before.
  p.text = p.background = p.dcText = p.dcBackground = CLR_INVALID;
  p.font = p.dcFont = nullptr;
  p.high = 0;
  WIN32_SelectAttribute(p.word, 0);
}

// Takes the render word apart: in 0x2F010205 the background is entry 47, the text entry 1, the
// slot 2, and the low byte 0x05 holds the drawing bits. Nothing reaches Windows here, so
// attributes that no text follows cost nothing.
void WIN32_SelectAttribute(std::uint32_t w, std::uint16_t a16) {
  Win32PaintState& p = g_paint;
  const Win32DisplaySettings& s = Settings();
  const Win32FontSet& f = WIN32_Fonts();
  // 1. The colours (the device context gets them with the next run).
  p.text = WIN32_PaletteColour(static_cast<int>(w >> 16));
  p.background = WIN32_PaletteColour(static_cast<int>(w >> 24));
  // 2. The slot.
  const int slot = static_cast<int>(w >> 8) & 0x1F;
  const bool hasSlot = slot < 18;
  const Win32FaceSlot& face = s.faces[static_cast<std::size_t>(hasSlot ? slot : 0)];
  // Slots from 18 up name no face: kind and weight stay as the previous attribute left them.
  p.fontKind = hasSlot ? face.kind : p.fontKind;
  p.bold = hasSlot ? face.bold : p.bold;
  HFONT font = nullptr;
  const bool normal = p.cellWidth == f.medium.width && p.cellHeight == f.medium.height;
  // 3. Graphic cells.
  p.graphicKind = WIN32_GraphicKindOf(w);
  if (p.graphicKind) {
    font = f.graphicText[p.cellHeight < f.medium.height ? 1 : (p.cellHeight > f.medium.height ? 2 : 0)];
  } else if (normal) {
    // 4. Text at the normal cell: the slot's own font.
    if (hasSlot) font = f.slots[static_cast<std::size_t>(slot)];
    p.controlPictures = s.lucida == 1;
  } else {
    if (p.cellWidth == f.small.width && p.cellHeight == f.small.height)
      font = face.secondCharset ? f.smallAlternate : f.smallSys;
    else if (p.cellWidth == f.large.width && p.cellHeight == f.large.height)
      font = face.secondCharset ? f.largeAlternate : f.largeSys;
    else
      font = f.otherSize;
    p.controlPictures = true;
  }
  // 5. The code font in the character-set modes.
  if (p.fontKind == 2 && (p.charsetMode & 2)) p.fontKind = 4;
  else if (p.fontKind == 2 && (p.charsetMode & 1)) p.fontKind = 3;
  // 6. The render word with the band bits of the attribute.
  p.word = w;
  // A word with 0x8000 or 0x10 set takes no bands from the attribute. Otherwise 0x1000 turns into
  // 0x4000 and 0x2000 stays as it is, so 0x3000 gives 0x6000, gradient D in WIN32_BandFill.
  if ((a16 & 0x3000) && !(w & 0x8010)) {
    if (a16 & 0x1000) p.word |= 0x4000;
    if (a16 & 0x2000) p.word |= 0x2000;
  }
  // 7. The font (a slot without one keeps the current font).
  if (font) p.font = font;
}

void WIN32_PaintTextRun(const std::uint8_t* text, int n) {
  Win32PaintState& p = g_paint;
  // Without a device context the run still moves the pen, so positions stay right while a stream
  // is only read.
  if (n <= 0 || !p.dc) {
    p.x += std::max(0, n) * p.cellWidth;
    return;
  }
  ApplyAttribute();
  if (p.word & 0x20) return FieldRun(text, n);
  switch (p.fontKind) {
    case 4: Utf8Cells(text, n); break;
    case 3: LeadByteCells(text, n); break;
    case 2: CodeCells(text, n); break;
    default: PlainRun(text, n, p.fontKind == 1 ? 1 : 0); break;
  }
}

std::size_t WIN32_PaintRows(std::span<const std::uint8_t> s, std::size_t pos) {
  GdiRowSink sink;
  const std::size_t end = SCR_WalkPaintStream(s, pos, sink, g_paint.high);
  // The batch outlives this call, so it has to be emptied while the device context is still valid.
  // Otherwise its runs would be drawn into the next window painted.
  g_batch.Draw();
  return end;
}

void WIN32_PaintMainRows(std::span<const std::uint8_t> s, std::size_t pos) {
  WIN32_PaintSplashOnce();
  const std::size_t end = PaintInto(MainWindow(), s, pos, false);
  // Only a stream read to its proper end is kept; replaying a cut one would stop at the same
  // place.
  if (end != kScrWalkCut) Keep(s.subspan(pos, end - pos), false);
}

void WIN32_PaintWindowRows(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos >= s.size()) return;
  // The first byte names the window, so its rows begin at pos + 1.
  const Win32WindowRecord* record = WIN32_Record(s[pos]);
  HWND target = record ? (record->contentArea ? record->contentArea : record->frame) : nullptr;
  if (record && target && record->cellWidth > 0) {
    HDC dc = GetDC(target);
    RECT client{};
    GetClientRect(target, &client);
    // The last row is the one that ends exactly at the bottom: a client height of 400 with cells
    // 16 high gives y 384.
    WIN32_BeginPaintRows(dc, record->cellWidth, record->cellHeight, record->fontAscent,
                         client.bottom - record->cellHeight);
    // Must follow WIN32_BeginPaintRows, which clears this pointer.
    g_paint.windowBrushes = record->paletteBrushes;
    WIN32_PaintRows(s, pos + 1);
    ReleaseDC(target, dc);
    return;
  }
  // A window without its own Win32 window shows in the main window, at
  // the normal cell.
  const std::size_t end = PaintInto(MainWindow(), s, pos + 1, true);
  if (end != kScrWalkCut) Keep(s.subspan(pos + 1, end - pos - 1), true);
}

void WIN32_RepaintMainRows(HWND window, HDC dc) {
  // The first paint of the main window shows the start picture; until a
  // window opens it is drawn again when the area is (a later layout moves
  // the area's bottom).
  if (WIN32_SplashStays() && g_mainRows.empty()) {
    RECT client{};
    GetClientRect(window, &client);
    WIN32_PaintSplashInto(dc, client);
  } else {
    WIN32_PaintSplashOnce();
  }
  // Replays the streams in the order they came, so later rows cover earlier ones. Each picks its
  // cell size again from the present size of the window.
  for (const KeptRows& rows : g_mainRows) PaintInto(window, rows.bytes, 0, rows.normalCell, dc);
}

void WIN32_ForgetMainRows() {
  g_mainRows.clear();
  g_mainBytes = 0;
}

void WIN32_ReadNonClientMetrics() {
  g_metrics = NONCLIENTMETRICSA{};
  g_metrics.cbSize = 340;  // the record without the padded border width of later systems
  // If the call with the shorter size fails, it is repeated with the full size of the structure.
  if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, g_metrics.cbSize, &g_metrics, 0)) {
    g_metrics.cbSize = sizeof g_metrics;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, g_metrics.cbSize, &g_metrics, 0);
  }
  g_clearType = WIN32_Display().isXpOrLater && WIN32_DetectClearType();
}

const NONCLIENTMETRICSA& WIN32_NonClientMetrics() { return g_metrics; }
bool WIN32_ClearTypeOn() { return g_clearType; }

void WIN32_DrawStateText(bool disabled, const RECT& r, HDC dc, const char* text, int length) {
  // The text pointer and its length travel in the two message parameters, as DST_TEXT requires. A
  // length of 0 makes Windows count up to the terminating zero.
  DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(text), static_cast<WPARAM>(length), r.left, r.top,
             r.right - r.left, r.bottom - r.top, DST_TEXT | (disabled ? DSS_DISABLED : 0));
}

void WIN32_SetPointerPosition(std::int32_t packed) {
  if (packed == -1) {
    GetCursorPos(&g_pointer);
    return;
  }
  // The halves are signed, since screens left of or above the main one have negative coordinates:
  // 0xFFF0000A is x 10, y -16. The point (-1, -1) cannot be passed this way, because its packed
  // form asks for the current position.
  g_pointer.x = static_cast<std::int16_t>(packed & 0xFFFF);
  g_pointer.y = static_cast<std::int16_t>(static_cast<std::uint32_t>(packed) >> 16);
}

POINT WIN32_PointerPosition() { return g_pointer; }
