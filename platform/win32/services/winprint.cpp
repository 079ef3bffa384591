// The "WINDOWS" printer: the request stream of the print code drawn with
// GDI on the printer context.
#include "platform/win32/services/winprint.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/display/windefer.h"
#include "platform/win32/display/winfonts.h"
#include "tools/prt.h"

namespace {

// ---- Modes and capability -----------------------------------------------------------------------

struct PrintModeRow {
  const char* shortName;
  const char* longName;
  const char* face;
  int points;  // 0: the printer's default height
  BYTE pitchFamily;
};

constexpr BYTE kFixedModern = FF_MODERN | FIXED_PITCH;
constexpr PrintModeRow kModes[] = {
    {"WIN", "Windows Default", "Courier", 0, kFixedModern},
    {"WINS6", "Windows Swiss 6pt", "Swiss", 6, FF_SWISS},
    {"WINS8", "Windows Swiss 8pt", "Swiss", 8, FF_SWISS},
    {"WINS10", "Windows Swiss 10pt", "Swiss", 10, FF_SWISS},
    {"WINS12", "Windows Swiss 12pt", "Swiss", 12, FF_SWISS},
    {"WINC6", "Windows Courier 6pt", "Courier", 6, kFixedModern},
    {"WINC8", "Windows Courier 8pt", "Courier", 8, kFixedModern},
    {"WINC10", "Windows Courier 10pt", "Courier", 10, kFixedModern},
    {"WINC12", "Windows Courier 12pt", "Courier", 12, kFixedModern},
    {"WINL6", "Windows Lucida 6pt", "Lucida Console", 6, kFixedModern},
    {"WINL8", "Windows Lucida 8pt", "Lucida Console", 8, kFixedModern},
    {"WINL10", "Windows Lucida 10pt", "Lucida Console", 10, kFixedModern},
    {"WINL12", "Windows Lucida 12pt", "Lucida Console", 12, kFixedModern},
};
constexpr std::uint8_t kGeometry[6] = {24, 24, 24, 1, 24, 24};
constexpr int kColumns = 92, kLines = 64;
constexpr std::size_t kRunMax = 512;

int ModeIndex(int mode) { return mode >= 2 && mode <= 13 ? mode - 1 : 0; }

// ---- Attribute and translation tables -------------------------------------------------------------

constexpr std::uint16_t kUnderline = 1, kItalic = 2, kBold = 4;

using WordTable = std::array<std::uint16_t, 256>;

WordTable MakeAttributes() {
  WordTable t{};
  t[1] = kUnderline;
  t[2] = kBold;
  t[3] = kBold | kUnderline;
  t[12] = 0xA10;
  // The text columns of dump windows show their bytes: the unprintable
  // ones as dots.
  for (int a = 0x70; a <= 0x77; ++a) t[static_cast<std::size_t>(a)] = 0x100;
  for (int a = 240; a <= 247; ++a) t[static_cast<std::size_t>(a)] = 0x80;
  for (int a = 248; a <= 251; ++a) t[static_cast<std::size_t>(a)] = 0x40;
  for (int a = 252; a <= 255; ++a) t[static_cast<std::size_t>(a)] = 0x60;
  return t;
}

constexpr std::uint16_t kGlyphBullet = 544, kGlyphBox = 545, kGlyphCheck = 546;

WordTable StandardTable() {
  WordTable t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(c);
  t[20] = 32;
  t[23] = 177;
  t[26] = 47;
  t[27] = 61;
  t[28] = 187;
  t[29] = 133;
  t[30] = 94;
  t[31] = kGlyphCheck;
  return t;
}

WordTable DottedTable() {
  WordTable t{};
  for (int c = 0; c < 256; ++c)
    t[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(c < 32 || c >= 127 ? '.' : c);
  return t;
}

WordTable FieldTable() {
  WordTable t{};
  t.fill(32);
  for (int c : {1, 35, 36, 46, 58, 62}) t[static_cast<std::size_t>(c)] = 16;
  t[2] = 2;
  t[8] = 8;
  for (int c = 16; c <= 31; ++c) t[static_cast<std::size_t>(c)] = kGlyphBox;
  t[33] = kGlyphBox;
  for (int c = 132; c <= 143; ++c) t[static_cast<std::size_t>(c)] = kGlyphBox;
  for (int c = 64; c <= 71; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(272 + c - 64);
  for (int c = 72; c <= 87; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(304 + c - 72);
  for (int c = 96; c <= 103; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(256 + c - 96);
  for (int c = 104; c <= 119; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(288 + c - 104);
  t[128] = 24;
  for (int c : {146, 151, 153, 162, 167, 169, 178, 183, 185, 194, 199, 201, 205, 221, 237, 253})
    t[static_cast<std::size_t>(c)] = kGlyphBullet;
  return t;
}

const WordTable& Attributes() {
  static const WordTable t = MakeAttributes();
  return t;
}

const WordTable& Translation(int table) {
  static const WordTable standard = StandardTable(), dotted = DottedTable(), fields = FieldTable();
  return table == 1 ? dotted : table == 10 ? fields : standard;
}

// ---- Vector glyphs --------------------------------------------------------------------------------
// Points in per cent of the cell from its top left corner; a line per
// list, lists of a glyph separated.

struct GlyphLine {
  int glyph;
  std::vector<POINT> points;
};

const std::vector<GlyphLine>& GlyphLines() {
  static const std::vector<GlyphLine> lines = {
      {1, {{0, 50}, {30, 50}, {30, 80}, {80, 50}, {30, 20}, {30, 50}}},
      {2, {{50, 0}, {50, 30}, {80, 30}, {50, 80}, {20, 30}, {50, 30}}},
      {4, {{100, 50}, {70, 50}, {70, 80}, {20, 50}, {70, 20}, {70, 50}}},
      {8, {{50, 100}, {50, 70}, {80, 70}, {50, 20}, {20, 70}, {50, 70}}},
      {3, {{100, 50}, {50, 50}, {50, 100}}},
      {5, {{0, 50}, {100, 50}}},
      {6, {{0, 50}, {50, 50}, {50, 100}}},
      {7, {{0, 50}, {100, 50}, {50, 50}, {50, 100}}},
      {9, {{50, 0}, {50, 50}, {100, 50}}},
      {10, {{50, 0}, {50, 100}}},
      {16, {{50, 0}, {50, 100}}},
      {11, {{50, 0}, {50, 100}, {50, 50}, {100, 50}}},
      {12, {{50, 0}, {50, 50}, {0, 50}}},
      {13, {{50, 0}, {50, 50}, {0, 50}, {100, 50}}},
      {14, {{50, 0}, {50, 100}, {50, 50}, {0, 50}}},
      {15, {{50, 0}, {50, 100}, {50, 50}, {0, 50}, {100, 50}}},
      {17, {{50, 0}, {50, 100}, {50, 50}, {30, 50}}},
      {18, {{50, 0}, {50, 100}, {50, 50}, {15, 50}}},
      {19, {{50, 0}, {50, 40}, {100, 40}}},
      {19, {{50, 100}, {50, 60}, {100, 60}}},
      {21, {{50, 60}, {50, 100}}},
      {22, {{50, 30}, {50, 100}}},
      {32, {{20, 0}, {50, 0}, {50, 100}, {20, 100}, {20, 0}}},
      {33, {{20, 0}, {50, 0}, {50, 100}, {20, 100}, {20, 0}}},
      {34, {{15, 50}, {50, 80}, {85, 20}}},
  };
  return lines;
}

// ---- GDI objects ----------------------------------------------------------------------------------

template <typename Handle>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(Handle h) : h_(h) {}
  ~GdiObject() { Reset(); }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  GdiObject(GdiObject&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  GdiObject& operator=(GdiObject&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  void Reset(Handle h = nullptr) {
    if (h_) DeleteObject(h_);
    h_ = h;
  }
  Handle get() const { return h_; }

 private:
  Handle h_ = nullptr;
};

// ---- Printer state ---------------------------------------------------------------------------------

struct PrinterState {
  const Win32PrinterContext* seam = nullptr;
  HDC dc = nullptr;        // the document's context, between operations 8 and 9
  HDC measure = nullptr;   // a context to measure on without one
  int mode = 1;
  std::array<GdiObject<HFONT>, 8> fonts;
  int cellWidth = 8, cellHeight = 16;
  int pageWidth = 0, pageHeight = 0;
  int x = 0, y = 0;
  std::uint16_t attribute = 0;
  int font = -1;  // the style selected, none
  int table = 0;
  int graphic = 0;  // 0 none, 1 waveform, 2 and 3 pixel cells
  std::uint8_t waveStyle = 0;
  GdiObject<HBRUSH> white, black, grey, silver;
  GdiObject<HPEN> pen;
  std::string fontFace;
  int fontHeight = 0;
};

PrinterState& State() {
  static PrinterState s;
  return s;
}

HDC DialogContext() { return WIN32_Deferred().printerContext; }
int DialogStartDocument(HDC dc, const DOCINFOA& info) { return StartDocA(dc, &info); }
void DialogFinish(HDC dc) {
  DeleteDC(dc);
  if (WIN32_Deferred().printerContext == dc) WIN32_Deferred().printerContext = nullptr;
}
const Win32PrinterContext kDialogContext{&DialogContext, &DialogStartDocument, &StartPage,
                                         &EndPage,       &EndDoc,             &DialogFinish};

const Win32PrinterContext& Seam() {
  const PrinterState& s = State();
  return s.seam ? *s.seam : kDialogContext;
}

// The context the fonts are made on: the document's, else the dialog's,
// else one to measure on.
HDC FontContext() {
  PrinterState& s = State();
  if (s.dc) return s.dc;
  if (HDC dc = Seam().context ? Seam().context() : nullptr) return dc;
  if (!s.measure) s.measure = CreateCompatibleDC(nullptr);
  return s.measure;
}

bool Drawing() { return State().dc != nullptr; }

void SelectStyle(int style) {
  PrinterState& s = State();
  if (style == s.font) return;
  s.font = style;
  SelectObject(FontContext(), s.fonts[static_cast<std::size_t>(style & 7)].get());
}

int TextWidth(const char* text, int n) {
  SIZE size{};
  GetTextExtentPoint32A(FontContext(), text, n, &size);
  return size.cx;
}

void Fill(int left, int top, int right, int bottom, HBRUSH brush) {
  if (!Drawing() || right <= left || bottom <= top) return;
  RECT r{left, top, right, bottom};
  FillRect(State().dc, &r, brush);
}

// ---- Text and glyphs --------------------------------------------------------------------------------

struct Run {
  std::array<char, kRunMax> text{};
  std::size_t n = 0;
};

void PaintRun(Run& run) {
  PrinterState& s = State();
  if (run.n == 0) return;
  const int cells = static_cast<int>(run.n);
  std::array<char, kRunMax> padded = run.text;
  std::size_t length = run.n;
  while (length < kRunMax && TextWidth(padded.data(), static_cast<int>(length)) < cells * s.cellWidth)
    padded[length++] = ' ';
  if (Drawing()) TextOutA(s.dc, s.x, s.y, padded.data(), static_cast<int>(length));
  s.x += cells * s.cellWidth;
  run.n = 0;
}

void Line(std::span<const POINT> points) {
  PrinterState& s = State();
  if (!Drawing() || points.empty()) return;
  auto at = [&](const POINT& p) {
    return POINT{s.x + p.x * s.cellWidth / 100, s.y + p.y * s.cellHeight / 100};
  };
  const POINT first = at(points[0]);
  MoveToEx(s.dc, first.x, first.y, nullptr);
  for (std::size_t i = 1; i < points.size(); ++i) {
    const POINT p = at(points[i]);
    LineTo(s.dc, p.x, p.y);
  }
}

void Tick(int x, int y0, int x1, int y1) {
  PrinterState& s = State();
  if (!Drawing()) return;
  MoveToEx(s.dc, x, y0, nullptr);
  LineTo(s.dc, x1, y1);
}

// A glyph value drawn into the cell at the pen, which moves by one cell.
void PaintGlyph(std::uint16_t value) {
  PrinterState& s = State();
  const int x = s.x, y = s.y, w = s.cellWidth, h = s.cellHeight;
  int g = value >= 320 ? (value & 0xFF) : value;
  const Win32Cell& screen = WIN32_Fonts().medium;
  const int ws = std::max(screen.width, 1), hs = std::max(screen.height, 1);
  if (g >= 256 && g <= 319) {
    if (g < 272) Tick(x + (g & 7) * w / ws, y + h, x + (g & 7) * w / ws, y + h - h / 4);
    else if (g < 288) Tick(x + (g & 7) * w / ws, y + h, x + (g & 7) * w / ws, y + h - h / 2);
    else if (g < 304) Tick(x + w, y + (g & 15) * h / hs, x + w - w / 2, y + (g & 15) * h / hs);
    else Tick(x + w, y + (g & 15) * h / hs, x, y + (g & 15) * h / hs);
  } else if (g == 0) {
    if (Drawing()) {
      const int r = 7 * std::min(w, h) / 20;
      Ellipse(s.dc, x + w / 2 - r, y + h / 2 - r, x + w / 2 + r, y + h / 2 + r);
    }
  } else if (g == 24) {
    Fill(x, y + h / 2 - h / 10, x + w, y + h / 2 + h / 10, s.black.get());
  } else if (g == 25) {
    Fill(x + w / 2 - w / 5, y, x + w / 2 + w / 5, y + h, s.black.get());
  } else {
    for (const GlyphLine& l : GlyphLines())
      if (l.glyph == g) Line(l.points);
  }
  s.x += w;
}

// A value that is not a character: blanks over its cell, then the glyph.
void PaintGlyphCell(std::uint16_t value) {
  PrinterState& s = State();
  std::array<char, kRunMax> blanks;
  blanks.fill(' ');
  int n = 1;
  while (n < static_cast<int>(kRunMax) && TextWidth(blanks.data(), n) < s.cellWidth) ++n;
  if (Drawing()) TextOutA(s.dc, s.x, s.y, blanks.data(), n);
  PaintGlyph(value);
}

void SelectAttribute(std::uint8_t attribute) {
  PrinterState& s = State();
  s.attribute = Attributes()[attribute];
  s.table = (s.attribute >> 8) & 0x0F;
  const bool wave = (s.attribute & 0x80) != 0, pixels = (s.attribute & 0x40) != 0;
  s.graphic = pixels ? ((s.attribute & 0x20) ? 3 : 2) : wave ? 1 : 0;
  SelectStyle(s.attribute & 7);
}

// ---- Graphic cells ----------------------------------------------------------------------------------

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b, std::size_t at) : b_(b), at_(at) {}
  bool More() const { return at_ < b_.size(); }
  std::uint8_t Byte() {
    if (at_ >= b_.size()) {
      ok_ = false;
      return 0;
    }
    return b_[at_++];
  }
  std::uint16_t Word16() {
    const std::uint16_t lo = Byte();
    return static_cast<std::uint16_t>(lo | Byte() << 8);
  }
  std::uint32_t Word32() {
    std::uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w |= static_cast<std::uint32_t>(Byte()) << (8 * k);
    return w;
  }
  std::uint8_t Peek() const { return at_ < b_.size() ? b_[at_] : 0; }
  std::size_t at() const { return at_; }
  bool ok() const { return ok_; }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t at_;
  bool ok_ = true;
};

int Band(int a, int h) { return (a * h + 23) / 24; }

// Pixel cells: 24 rows of 24 dots, layers ORed, then an overlay character.
void PaintPixelCell(Reader& in, int repeat) {
  PrinterState& s = State();
  const std::uint8_t header = in.Byte();
  std::array<std::uint32_t, 24> rows{};
  for (int layer = 0; layer < 6 && in.ok(); ++layer) {
    if (!(header & (1 << layer))) continue;
    int row = 0;
    std::uint32_t last = 0;
    for (int guard = 0; guard < 1024 && in.ok(); ++guard) {
      const std::uint16_t w = in.Word16();
      if (w == 0xFF00) break;
      if (w > 0xFF00) {
        for (int k = 0; k < (w & 0xFF); ++k, ++row)
          if (row >= 0 && row < 24) rows[static_cast<std::size_t>(row)] |= last;
        continue;
      }
      row = w >> 8;
      for (int k = 0; k < (w & 0xFF) && in.ok(); ++k, ++row) {
        last = in.Word32() & 0xFFFFFF;
        if (row < 24) rows[static_cast<std::size_t>(row)] |= last;
      }
    }
  }
  const std::uint8_t overlay = (header & 0x80) ? in.Byte() : 0;
  const int w = s.cellWidth, h = s.cellHeight;
  for (int copy = 0; copy < repeat; ++copy) {
    const int x = s.x;
    for (int r = 0; r < 24;) {
      int end = r + 1;
      while (end < 24 && rows[static_cast<std::size_t>(end)] == rows[static_cast<std::size_t>(r)]) ++end;
      const int top = s.y + r * h / 24, bottom = s.y + (end * h + 23) / 24;
      const std::uint32_t bits = rows[static_cast<std::size_t>(r)];
      if (bits == 0 || bits == 0xFFFFFF) {
        Fill(x, top, x + w, bottom, bits ? s.black.get() : s.white.get());
      } else {
        for (int c = 0; c < 24; ++c) {
          const bool dot = (bits >> (23 - c)) & 1;
          Fill(x + c * w / 24, top, x + ((c + 1) * w + 23) / 24, bottom, dot ? s.black.get() : s.white.get());
        }
      }
      r = end;
    }
    if (overlay) {
      const std::uint16_t v = Translation(s.table)[overlay];
      if (v >= 32 && v <= 255) {
        const char c = static_cast<char>(v);
        if (Drawing()) TextOutA(s.dc, x, s.y, &c, 1);
      }
    }
    s.x += w;
  }
}

// Waveform cells: per dot column a state word of twelve layers.
void PaintWaveCell(Reader& in, int repeat) {
  PrinterState& s = State();
  std::array<std::uint32_t, 12> layers{};
  auto layer = [&](int k) { layers[static_cast<std::size_t>(k)] = in.Word32() & 0xFFFFFF; };
  const bool levels = (s.waveStyle & 1) == 0;
  std::uint8_t header = in.Byte();
  for (int k = 0; k < 3; ++k)
    if (header & (1 << k)) layer(k);
  std::uint8_t rest = header;
  if (!(header & 0x08)) {
    for (int k = 0; k < 3; ++k)
      if (header & (0x20 << k)) layer(8 + k);
    rest = 0;
    if (header & 0x10) {
      rest = in.Byte();
      if (rest & 0x04) layer(11);
    }
  }
  for (int k = 0; k < 3; ++k)
    if (rest & (0x10 << k)) layer(4 + k);
  std::uint8_t overlay = 0;
  if (rest & 0x80) {
    if (levels) overlay = in.Byte();
    else layer(7);
  }
  std::array<std::uint16_t, 24> state{};
  for (int c = 0; c < 24; ++c)
    for (int k = 0; k < 12; ++k)
      if ((layers[static_cast<std::size_t>(k)] >> (23 - c)) & 1)
        state[static_cast<std::size_t>(c)] |= static_cast<std::uint16_t>(1u << k);
  if (overlay && levels)
    for (std::uint16_t& st : state) st = static_cast<std::uint16_t>((st & ~7u) | 7u);

  const int w = s.cellWidth, h = s.cellHeight;
  for (int copy = 0; copy < repeat; ++copy) {
    const int x0 = s.x, y = s.y;
    Fill(x0, y, x0 + w, y + h, s.white.get());
    auto band = [&](int left, int right, int a, int b, HBRUSH brush) {
      Fill(left, y + Band(a, h), right, y + b * h / 24, brush);
    };
    for (int c = 0; c < 24;) {
      int end = c + 1;
      while (end < 24 && state[static_cast<std::size_t>(end)] == state[static_cast<std::size_t>(c)]) ++end;
      const std::uint16_t st = state[static_cast<std::size_t>(c)];
      const int left = x0 + c * w / 24, right = x0 + (end * w + 23) / 24;
      HBRUSH black = s.black.get(), grey = s.grey.get();
      const int style = st & 7;
      if (levels) {
        switch (style) {
          case 1: band(left, right, 18, 20, black); break;
          case 2: band(left, right, 4, 6, black); break;
          case 3: band(left, right, 4, 20, black); break;
          case 4:
            band(left, right, 18, 20, black);
            band(left, right, 4, 6, black);
            band(left, right, 6, 18, grey);
            break;
          case 5:
            band(left, right, 18, 20, black);
            band(left, right, 12, 18, grey);
            break;
          case 6:
            band(left, right, 4, 6, black);
            band(left, right, 6, 12, grey);
            break;
          case 7:
            band(left, right, 18, 20, black);
            band(left, right, 4, 6, black);
            break;
          default: break;
        }
      } else if (s.waveStyle == 241) {
        if (st & 0x04) band(left, right, 12, 24, s.silver.get());
        if (st & 0x80) band(left, right, 0, 12, s.silver.get());
        switch (style & 3) {
          case 1: band(left, right, 12, 14, black); break;
          case 2: band(left, right, 4, 22, grey); break;
          case 3: band(left, right, 4, 22, black); break;
          default: break;
        }
      } else {
        switch (style) {
          case 1: band(left, right, 12, 14, grey); break;
          case 2:
            band(left, right, 10, 12, grey);
            band(left, right, 14, 16, grey);
            break;
          case 3: band(left, right, 4, 22, black); break;
          case 4: band(left, right, 6, 20, grey); break;
          case 5: band(left, right, 10, 16, black); break;
          default: break;
        }
      }
      c = end;
    }
    if (overlay) {
      const std::uint16_t v = Translation(s.table)[overlay];
      if (v >= 32 && v <= 255 && Drawing()) {
        const char ch = static_cast<char>(v);
        TextOutA(s.dc, x0, y, &ch, 1);
      }
    }
    for (int c = 0; c < 24;) {
      const std::uint16_t st = state[static_cast<std::size_t>(c)];
      int end = c + 1;
      while (end < 24 && (state[static_cast<std::size_t>(end)] & 0x770) == (st & 0x770)) ++end;
      const int left = x0 + c * w / 24, right = x0 + (end * w + 23) / 24;
      if (st & 0x400) band(left, right, 23, 24, s.black.get());
      if (st & 0x370) Fill(left, y, right, y + h, (st & 0x40) ? s.black.get() : s.grey.get());
      c = end;
    }
    s.x += w;
  }
}

// ---- The page stream --------------------------------------------------------------------------------

// Paints a page stream from `at`; the position after its end byte.
std::size_t PaintPage(std::span<const std::uint8_t> b, std::size_t at) {
  PrinterState& s = State();
  Run run;
  auto flush = [&] { PaintRun(run); };
  auto add = [&](std::uint16_t v) {
    if (v >= 32 && v <= 255) {
      if (run.n > 0 && static_cast<std::uint8_t>(run.text[run.n - 1]) <= 32 && v > 32) flush();
      if (run.n == kRunMax) flush();
      run.text[run.n++] = static_cast<char>(v);
      return;
    }
    flush();
    PaintGlyphCell(v);
  };
  // A cell (or a character) that begins with the byte, n times.
  auto cell = [&](Reader& in, std::uint8_t first, int n) {
    if (s.graphic != 0) {
      flush();
      if (s.graphic == 1) PaintWaveCell(in, n);
      else PaintPixelCell(in, n);
      (void)first;
      return;
    }
    const std::uint16_t v = Translation(s.table)[first];
    for (int i = 0; i < n; ++i) add(v);
  };
  Reader in(b, at);
  while (in.More() && in.ok()) {
    const std::uint8_t op = in.Byte();
    switch (op) {
      case 0: cell(in, in.Byte(), 1); break;
      case 1: {
        flush();
        const std::uint8_t a = in.Byte();
        SelectAttribute(a);
        s.waveStyle = a;
        break;
      }
      case 2:
        flush();
        s.y += s.cellHeight;
        s.x = 0;
        break;
      case 3: {
        const int n = in.Byte();
        cell(in, in.Byte(), n);
        break;
      }
      case 4: flush(); return in.at();
      default: cell(in, op, 1); break;
    }
  }
  flush();
  return in.at();
}

// ---- Document ---------------------------------------------------------------------------------------

void CreateFonts() {
  PrinterState& s = State();
  HDC dc = FontContext();
  const PrintModeRow& m = kModes[ModeIndex(s.mode)];
  const int height = m.points ? -MulDiv(m.points, GetDeviceCaps(dc, LOGPIXELSY), 72) : 0;
  SelectObject(dc, GetStockObject(SYSTEM_FONT));  // the old fonts can go
  for (int style = 0; style < 8; ++style) {
    s.fonts[static_cast<std::size_t>(style)].Reset(
        CreateFontA(height, 0, 0, 0, (style & kBold) ? FW_BOLD : FW_NORMAL, (style & kItalic) ? TRUE : FALSE,
                    (style & kUnderline) ? TRUE : FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, m.pitchFamily, m.face));
  }
  s.font = -1;
  SelectStyle(0);
  SIZE size{};
  GetTextExtentPoint32A(dc, "XXXXXXXXXX", 10, &size);
  s.cellWidth = std::max<int>(size.cx / 10, 1);
  s.cellHeight = std::max<int>(size.cy, 1);
  s.pageWidth = GetDeviceCaps(dc, HORZRES);
  s.pageHeight = GetDeviceCaps(dc, VERTRES);
  LOGFONTA asked{};
  GetObjectA(s.fonts[0].get(), sizeof asked, &asked);
  s.fontFace = asked.lfFaceName;
  s.fontHeight = asked.lfHeight;
}

bool StartDocument() {
  PrinterState& s = State();
  const Win32PrinterContext& seam = Seam();
  HDC dc = seam.context ? seam.context() : nullptr;
  DOCINFOA info{};
  info.cbSize = 20;
  info.lpszDocName = "KORVANE Printout";
  if (!dc || !seam.startDocument || seam.startDocument(dc, info) <= 0) return false;
  s.dc = dc;
  CreateFonts();
  s.white.Reset(CreateSolidBrush(RGB(255, 255, 255)));
  s.black.Reset(CreateSolidBrush(RGB(0, 0, 0)));
  s.grey.Reset(CreateSolidBrush(RGB(128, 128, 128)));
  s.silver.Reset(CreateSolidBrush(RGB(192, 192, 192)));
  s.pen.Reset(CreatePen(PS_SOLID, (s.cellWidth + s.cellHeight) / 20, RGB(0, 0, 0)));
  SelectObject(dc, s.black.get());
  SelectObject(dc, s.pen.get());
  SetBkMode(dc, TRANSPARENT);
  s.font = -1;
  s.attribute = 0;
  s.table = 0;
  s.graphic = 0;
  return true;
}

bool EndDocument() {
  PrinterState& s = State();
  const Win32PrinterContext& seam = Seam();
  HDC dc = std::exchange(s.dc, nullptr);
  if (!dc) return false;
  // The fonts and drawing objects leave the context before it ends.
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  const bool ended = seam.endDocument && seam.endDocument(dc) > 0;
  if (seam.finish) seam.finish(dc);
  s.font = -1;
  return ended;
}

bool PageCall(int (*call)(HDC)) {
  PrinterState& s = State();
  return s.dc && call && call(s.dc) > 0;
}

void FailReply(DrvRecord reply) {
  if (DrvReplySet(reply, 2)) {
    DrvReplyData(reply)[0] = 0xFF;
    DrvReplyData(reply)[1] = 0xFF;
  }
}

void ErrorReply(DrvRecord reply, std::string_view text) {
  constexpr std::size_t kErrorLength = 32;
  if (!DrvReplySet(reply, kErrorLength)) return;
  std::uint8_t* r = DrvReplyData(reply);
  std::memset(r, 0, kErrorLength);
  std::memcpy(r + 2, text.data(), std::min(text.size(), kErrorLength - 3));
}

// The page of the printer just chosen, in the mode the core prints in.
void Describe(HDC, int mode, std::uint8_t out[8]) { WIN32_PrinterPageFormat(mode, out); }

}  // namespace

void WIN32_SetPrinterContext(const Win32PrinterContext* seam) { State().seam = seam; }

std::string WIN32_PrinterCapability() {
  std::string record(64 + 64 * std::size(kModes) + 1, '\0');
  record[0] = 0x30;
  record[1] = 0x12;
  record[2] = 0x12;
  std::memcpy(record.data() + 3, "Windows Printer", 15);
  for (std::size_t i = 0; i < std::size(kModes); ++i) {
    char* e = record.data() + 64 + 64 * i;
    e[0] = static_cast<char>(i + 1);
    e[1] = static_cast<char>(i == 0 ? 0x81 : 0x80);
    e[2] = static_cast<char>(kColumns);
    e[3] = static_cast<char>(kLines);
    for (int k = 0; k < 6; ++k) e[4 + k] = static_cast<char>(kGeometry[k]);
    e[10] = static_cast<char>(0xFF);
    std::memcpy(e + 16, kModes[i].shortName, std::strlen(kModes[i].shortName));
    std::memcpy(e + 32, kModes[i].longName, std::strlen(kModes[i].longName));
  }
  return record;
}

std::uint16_t WIN32_PrintAttribute(std::uint8_t attribute) { return Attributes()[attribute]; }
std::uint16_t WIN32_PrintTranslate(int table, std::uint8_t code) { return Translation(table)[code]; }
Win32PrintCell WIN32_PrinterCell() { return {State().cellWidth, State().cellHeight}; }
std::string WIN32_PrinterFontFace() { return State().fontFace; }
int WIN32_PrinterFontHeight() { return State().fontHeight; }

void WIN32_PrinterCreateFonts() { CreateFonts(); }

void WIN32_PrinterPageFormat(int mode, std::uint8_t out[8]) {
  PrinterState& s = State();
  s.mode = mode;
  CreateFonts();
  out[0] = static_cast<std::uint8_t>(std::min(s.pageWidth / s.cellWidth, 255));
  out[1] = static_cast<std::uint8_t>(std::min(s.pageHeight / s.cellHeight, 255));
  std::copy(std::begin(kGeometry), std::end(kGeometry), out + 2);
}

void WIN32_PrinterDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  DrvReplyEmpty(reply);
  PrinterState& s = State();
  const int length = DrvRequestLength(request);
  if (length < 1) return;
  const std::span<const std::uint8_t> b(request.data() + 2, static_cast<std::size_t>(length));
  std::size_t at = 0;
  while (at < b.size()) {
    const std::uint8_t op = b[at++];
    switch (op) {
      case 2: ErrorReply(reply, "syntax error"); return;
      case 3: {
        const std::string cap = WIN32_PrinterCapability();
        if (DrvReplySet(reply, cap.size())) std::memcpy(DrvReplyData(reply), cap.data(), cap.size());
        return;
      }
      case 4: at += 5; break;
      case 5:
      case 15: at = PaintPage(b, at); break;
      case 6:
        if (!PageCall(Seam().startPage)) return FailReply(reply);
        s.x = s.y = 0;
        break;
      case 7:
        if (!PageCall(Seam().endPage)) return FailReply(reply);
        break;
      case 8:
        if (!StartDocument()) return FailReply(reply);
        break;
      case 9:
        if (!EndDocument()) return FailReply(reply);
        break;
      case 10:
        if (at < b.size()) s.mode = b[at++];
        break;
      case 11:
        if (DrvReplySet(reply, 1)) DrvReplyData(reply)[0] = 0;
        break;
      default: return;  // 0, 1, 13, 14 and what the device does not take
    }
  }
}

void WIN32_RegisterPrinter() {
  static const DrvSelection kRows[] = {{8, "WINDOWS", &WIN32_PrinterDriver}};
  DRV_RegisterSelections(kRows);
  PRT_RegisterPrinterDriver(&WIN32_PrinterDriver);
  WIN32_SetPageDescriber(&Describe);
}
