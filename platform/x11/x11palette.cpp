// Colour palette, attribute styles and the fixed graphics contexts.
//
// Every cell attribute code names a style word in the attribute style
// table; the style word names foreground and background entries of the
// 96-entry palette, a font slot and decorations.  The palette's defaults are
// derived from the colours the toolkit gave the command line and the status
// bar.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/host/state.h"
#include "platform/x11/x11console.h"
#include "platform/x11/x11priv.h"
#include "window/rendertable.h"

namespace {

// Fixed colours 64-95.
const std::uint16_t kFixed[32][3] = {
    {0x0000, 0x0000, 0x0000}, {0x8000, 0x0000, 0x0000}, {0x0000, 0x8000, 0x0000}, {0x8000, 0x8000, 0x0000},
    {0x0000, 0x0000, 0x8000}, {0x8000, 0x0000, 0x8000}, {0x0000, 0x8000, 0x8000}, {0x8000, 0x8000, 0x8000},
    {0xc000, 0xc000, 0xc000}, {0xffff, 0x0000, 0x0000}, {0x0000, 0xffff, 0x0000}, {0xffff, 0xffff, 0x0000},
    {0x0000, 0x0000, 0xffff}, {0xffff, 0x0000, 0xffff}, {0x0000, 0xffff, 0xffff}, {0xffff, 0xffff, 0xffff},
    {0xc000, 0x8000, 0x0000}, {0x8000, 0xc000, 0x0000}, {0xc000, 0x8000, 0x8000}, {0x8000, 0xc000, 0x8000},
    {0xc000, 0xc000, 0x8000}, {0x0000, 0x8000, 0xc000}, {0xc000, 0xc000, 0xc000}, {0xc000, 0x8000, 0xffff},
    {0xf000, 0x8200, 0x0000}, {0xc000, 0xffff, 0x0000}, {0xffff, 0xc000, 0xc000}, {0xc000, 0xffff, 0xc000},
    {0xffff, 0xffff, 0x8000}, {0x8000, 0xc000, 0xffff}, {0xc000, 0xc000, 0xffff}, {0xc000, 0xffff, 0xffff},
};

int FallbackOf(int i) {
  if (i <= 1) return -1;
  static const int kLow[] = {-1, -1, 30, 0, 29, 25, 1, 22, 5, 8, 11, 20, 19, 2, 2, 2,
                             15, 14, 3, 12, 19, 20, 23, 9, 8, 26, 24, 3, 3, 2, 2, 0,
                             2, 1, 1, 1, 7, 0, 0, 0, 0, 8, 1, 1, 1, 1, 1, 1, 3, 24};
  // kLow has exactly 50 elements, for entries 0 to 49. The ranges below cover the rest, so this
  // bound and the table must change together.
  if (i < 50) return kLow[i];
  if (i <= 71) return 0;
  if (i == 72) return 27;
  if (i <= 79) return 1;
  return 0;
}

// All state of the palette code in one object, so that Reset can put it back by assigning a fresh
// value.
struct PaletteModule {
  std::array<X11PaletteEntry, kX11PaletteEntries> entries;
  // One style word per attribute code. X11_StyleWord and X11_SetStyleWord index it with nine bits,
  // so it has to hold 512 words.
  std::array<std::uint32_t, kX11AttributeCodes> styles{};
  bool colour = true;
  // Set by X11_DerivePaletteColours when the text colour is light. It chooses between the two
  // colours of DeriveIf and between the entries SetGcColours uses for green, yellow and blue.
  bool bright = false;
  std::vector<unsigned long> cells;  // colours obtained from the display, freed by "PALETTE"
  // The entries' pixels in the form in which they lie in image memory, which can differ from the
  // pixel value in byte order. X11_AllocatePalette fills them as its last step.
  std::array<std::uint32_t, kX11PaletteEntries> imagePixels{};
  X11Gcs gcs;
  XImage* scratch = nullptr;
};

PaletteModule g;

void InitialStyles() {
  for (std::size_t i = 0; i < g.styles.size(); ++i) g.styles[i] = SCR_DefaultRenderWord(static_cast<int>(i));
}

// Start state of the palette: entries 0 to 51 are to be derived, 52 to 63 are spare, and 64 to 95
// take the fixed colours. Entry 73, for example, takes kFixed[9], full red.
void Reset() {
  g = PaletteModule{};
  InitialStyles();
  for (int i = 0; i < kX11PaletteEntries; ++i) {
    X11PaletteEntry& e = g.entries[static_cast<std::size_t>(i)];
    if (i >= 64) {
      e.state = X11PaletteState::Set;
      e.rgb = X11Rgb{kFixed[i - 64][0], kFixed[i - 64][1], kFixed[i - 64][2]};
    } else {
      e.state = i >= 52 ? X11PaletteState::Spare : X11PaletteState::Derive;
    }
  }
}

// Fills the palette during static initialisation. It has to stand after g, because objects in one
// source file are constructed in the order of their definition.
struct Init {
  Init() { Reset(); }
} g_init;
KvnResetRegistration g_reset(&Reset);

// Does no range check; i must lie in 0 to 95. The public functions check or replace an index
// before they come here.
X11PaletteEntry& E(int i) { return g.entries[static_cast<std::size_t>(i)]; }
bool Derive(int i) { return E(i).state == X11PaletteState::Derive; }

// Weighted mean for each channel, rounded down. The divisor is passed separately and isn't checked
// against the weights; it must not be zero. With weights 25 and 75 over 100, channels 0xffff and 0
// give 65535 * 25 / 100 = 16383.
X11Rgb Mix(std::initializer_list<std::pair<std::uint32_t, X11Rgb>> parts, std::uint32_t divisor) {
  std::uint64_t r = 0, gr = 0, b = 0;
  for (const auto& [w, c] : parts) {
    r += static_cast<std::uint64_t>(w) * c.red;
    gr += static_cast<std::uint64_t>(w) * c.green;
    b += static_cast<std::uint64_t>(w) * c.blue;
  }
  return X11Rgb{static_cast<std::uint32_t>(r / divisor), static_cast<std::uint32_t>(gr / divisor),
                static_cast<std::uint32_t>(b / divisor)};
}

// The change to state set has two effects: AllocateColours will obtain a colour for the entry, and
// a later derivation leaves it alone until X11_ResetPaletteStates. An entry that stays in derive
// gets no colour of its own and can only take a pixel from the copy table in X11_AllocatePalette.
void SetDerived(int i, X11Rgb rgb) {
  E(i).rgb = rgb;
  E(i).state = X11PaletteState::Set;
}
// Sets an entry in state derive to the first colour, or the second with BrightText.
void DeriveIf(int i, X11Rgb normal, X11Rgb bright) {
  if (Derive(i)) SetDerived(i, g.bright ? bright : normal);
}
X11Rgb Grey(std::uint32_t v) { return X11Rgb{v, v, v}; }
// Brightness as the plain sum of the channels, 0 to 196605 for 16-bit values.
std::uint32_t Sum(const X11Rgb& c) { return c.red + c.green + c.blue; }
// Distance of two unsigned values; a plain subtraction would wrap when b is the larger.
std::uint32_t Diff(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

// ---- Display side ---------------------------------------------------------------------

X11Rgb QueryColour(Pixel pixel) {
  X11Session& s = X11_Session();
  XColor c{};
  c.pixel = pixel;
  XQueryColor(s.display, DefaultColormap(s.display, s.screen), &c);
  return X11Rgb{c.red, c.green, c.blue};
}

// Obtains a shared read-only cell, whose colour may be only the nearest one the display can show.
// Each success is recorded in g.cells, even if the pixel is already there, because the server
// counts every allocation and wants one free for each.
bool AllocShared(Colormap map, const X11Rgb& rgb, unsigned long& pixel) {
  XColor c{};
  c.red = static_cast<unsigned short>(rgb.red);
  c.green = static_cast<unsigned short>(rgb.green);
  c.blue = static_cast<unsigned short>(rgb.blue);
  c.flags = DoRed | DoGreen | DoBlue;
  if (!XAllocColor(X11_Session().display, map, &c)) return false;
  pixel = c.pixel;
  g.cells.push_back(c.pixel);
  return true;
}

// Allocates the colours of the entries in state set (step 5); false when
// colour mode had to be given up.
bool AllocateColours(Colormap map) {
  Display* d = X11_Session().display;
  std::vector<int> set;
  for (int i = 0; i < kX11PaletteEntries; ++i)
    if (E(i).state == X11PaletteState::Set) set.push_back(i);
  std::vector<unsigned long> cells(set.size());
  // First choice: private writable cells for the whole set, which are granted all together or not
  // at all. On a visual with a fixed colormap, such as TrueColor, the request fails and the shared
  // branch below does the work.
  if (!set.empty() &&
      XAllocColorCells(d, map, False, nullptr, 0, cells.data(), static_cast<unsigned int>(set.size()))) {
    for (std::size_t k = 0; k < set.size(); ++k) {
      X11PaletteEntry& e = E(set[k]);
      XColor c{};
      c.pixel = cells[k];
      c.red = static_cast<unsigned short>(e.rgb.red);
      c.green = static_cast<unsigned short>(e.rgb.green);
      c.blue = static_cast<unsigned short>(e.rgb.blue);
      c.flags = DoRed | DoGreen | DoBlue;
      XStoreColor(d, map, &c);
      e.pixel = static_cast<std::uint32_t>(cells[k]);
      g.cells.push_back(cells[k]);
    }
  } else {
    for (int i : set) {
      X11PaletteEntry& e = E(i);
      unsigned long pixel = 0;
      if (AllocShared(map, e.rgb, pixel)) {
        e.pixel = static_cast<std::uint32_t>(pixel);
        continue;
      }
      // The wanted colour was refused, so the colours along the fallback chain are tried. Entry 3,
      // for example, tries the colour of entry 0, and if that fails too the chain ends and colour
      // mode is given up.
      bool done = false;
      int next = i;
      // The step limit ends the search when the chain runs in a loop, as it does for entry 12.
      for (int step = 0; step < 10 && !done; ++step) {
        next = FallbackOf(next);
        // The cells obtained so far stay listed in g.cells, so X11_FreePaletteCells can still
        // return them.
        if (next < 0) return false;
        X11Rgb other = E(next).rgb;
        if (AllocShared(map, other, pixel)) {
          e.pixel = static_cast<std::uint32_t>(pixel);
          // The entry takes on the colour it really shows, so a later entry that falls back to
          // this one tries a colour that was granted.
          e.rgb = other;
          done = true;
        }
      }
      if (done) continue;
      // Reached only when ten steps in a loop found nothing. The grey has the mean of the three
      // channels: {0xffff, 0xc000, 0x8000} gives 147455 / 3 = 49151.
      X11Rgb grey = Grey(Sum(e.rgb) / 3);
      if (!AllocShared(map, grey, pixel)) return false;
      e.pixel = static_cast<std::uint32_t>(pixel);
    }
  }
  for (int i = 0; i < kX11PaletteEntries; ++i)
    if (E(i).state == X11PaletteState::Spare) E(i).pixel = E(0).pixel;
  return true;
}

void SetGcColours() {
  X11Session& s = X11_Session();
  Display* d = s.display;
  X11Gcs& c = g.gcs;
  // Without graphics contexts there is nothing to colour, so X11_CreateGcs has to run before
  // X11_AllocatePalette for the colours to arrive.
  if (!c.text) return;
  auto fg = [&](GC gc, unsigned long p) { XSetForeground(d, gc, p); };
  auto bg = [&](GC gc, unsigned long p) { XSetBackground(d, gc, p); };
  fg(c.highlight, WhitePixel(d, s.screen));
  fg(c.status, s.statusForeground);
  bg(c.status, s.statusBackground);
  fg(c.face, s.statusForeground);
  bg(c.face, s.statusBackground);
  fg(c.faceSelect, s.statusForeground);
  bg(c.faceSelect, s.statusSelect);
  fg(c.faceFill, s.statusBackground);
  fg(c.darkShadow, s.statusBottomShadow);
  fg(c.lightShadow, s.statusTopShadow);
  fg(c.bar, E(5).pixel);
  fg(c.outline, E(0).pixel);
  fg(c.line, E(0).pixel);
  fg(c.markerLine, E(47).pixel);
  fg(c.shadowed, E(3).pixel);
  fg(c.error, E(5).pixel);
  // Entries 74 to 76 are the full-strength versions of 66 to 68, chosen when the text is light.
  fg(c.green, E(g.bright ? 74 : 66).pixel);
  fg(c.yellow, E(g.bright ? 75 : 67).pixel);
  fg(c.blue, E(g.bright ? 76 : 68).pixel);
  // This context needs both colours, because X11_CreateGcs may give it an opaque stipple, which
  // paints the gaps in the background colour.
  fg(c.warning, E(65).pixel);
  bg(c.warning, E(75).pixel);
  fg(c.signal, E(8).pixel);
  Font font0 = static_cast<Font>(X11_FontSlot(0).fontId);
  if (font0) {
    for (GC gc : {c.text, c.status, c.face, c.faceSelect, c.faceFill, c.darkShadow, c.lightShadow, c.bar, c.outline})
      XSetFont(d, gc, font0);
  }
  // The font of the text context was set behind the cache's back, and the palette pixels may be
  // new. Without this, X11_SelectStyle could skip a change that is needed.
  X11_ResetStyleCache();
}

// Finds the value to store directly in image memory for a pixel, by letting Xlib write it at the
// image's first position and reading the bytes back. If the image's byte order differs from the
// host's, pixel 0x123456 comes back as 0x56341200 in 32 bits. With no image, or another pixel
// size, the pixel is returned unchanged.
std::uint32_t RawImagePixel(XImage* image, unsigned long pixel) {
  if (!image) return static_cast<std::uint32_t>(pixel);
  XPutPixel(image, 0, 0, pixel);
  if (image->bits_per_pixel == 8) return static_cast<std::uint8_t>(image->data[0]);
  if (image->bits_per_pixel == 32) {
    std::uint32_t word = 0;
    std::memcpy(&word, image->data, 4);
    return word;
  }
  return static_cast<std::uint32_t>(pixel);
}

}  // namespace

// ---- Palette data ----------------------------------------------------------------------------

const X11PaletteEntry& X11_PaletteEntry(int index) {
  // An index out of range reads entry 0, whereas X11_SetPaletteColour ignores it.
  return g.entries[static_cast<std::size_t>(index >= 0 && index < kX11PaletteEntries ? index : 0)];
}

void X11_SetPaletteColour(int index, X11Rgb rgb) {
  if (index < 0 || index >= kX11PaletteEntries) return;
  E(index).rgb = rgb;
  // State set shields a configured colour from the DeriveIf and single-entry rules and from the
  // copy table.
  E(index).state = X11PaletteState::Set;
}

void X11_ResetPaletteStates() {
  // Only the states change; the stored colours stay until they are derived or set again.
  for (int i = 0; i < kX11PaletteEntries; ++i) E(i).state = i < 64 ? X11PaletteState::Derive : X11PaletteState::Set;
}

bool X11_ColourMode() { return g.colour; }
void X11_SetColourMode(bool on) { g.colour = on; }
bool X11_BrightText() { return g.bright; }
std::uint32_t X11_ImagePixel(int index) {
  return g.imagePixels[static_cast<std::size_t>(index >= 0 && index < kX11PaletteEntries ? index : 0)];
}
int X11_FallbackNext(int index) { return FallbackOf(index); }

// Works on the seeds and stored entries alone, without the display. The order of the steps counts:
// 10 and 47 read entry 8, 10 and 48 read entry 3, 50 reads 27, and 51 reads 18.
bool X11_DerivePaletteColours(const X11PaletteSeeds& seeds) {
  // a and b are the normal text and background colours: a configured entry 0 or 1 wins over the
  // toolkit's colour. If still in derive, the two entries keep that state and later take the
  // toolkit's pixels directly.
  const X11Rgb a = Derive(0) ? seeds.commandForeground : E(0).rgb;
  const X11Rgb b = Derive(1) ? seeds.commandBackground : E(1).rgb;
  X11Rgb c;
  // A configured entry 27 is used as it is. The toolkit's shadow fits only the toolkit's own
  // colours, so once entry 0 or 1 is configured the midpoint of text and background replaces it.
  if (!Derive(27)) {
    c = E(27).rgb;
  } else if (Derive(0) && Derive(1)) {
    c = seeds.commandBottomShadow;
  } else {
    c = Mix({{1, a}, {1, b}}, 2);
  }
  const X11Rgb d = seeds.statusBackground;
  // 0x18000 is 98304, a mean of 0x8000 per channel, and the text must be above it. White text,
  // 196605, counts as bright; mid grey {0x8000, 0x8000, 0x8000} hits the limit exactly and
  // doesn't.
  g.bright = Sum(a) > 0x18000;

  DeriveIf(3, Grey(0x8000), Grey(0xc000));
  DeriveIf(4, {0x3700, 0x8800, 0x8800}, {0x8000, 0xe000, 0xe000});
  DeriveIf(41, {0xa000, 0xc000, 0xc000}, {0x6000, 0xa000, 0xa000});
  DeriveIf(8, {15000, 15000, 40000}, {58000, 58000, 65535});
  if (Derive(10)) SetDerived(10, Mix({{1, E(8).rgb}, {1, E(3).rgb}}, 2));
  if (Derive(47)) SetDerived(47, Mix({{1, E(8).rgb}, {9, b}}, 10));
  if (Derive(48)) SetDerived(48, Mix({{1, E(3).rgb}, {8, b}}, 10));
  DeriveIf(13, {30000, 30000, 5000}, {65535, 65535, 54000});
  DeriveIf(5, {40000, 18000, 10000}, {65535, 35000, 25000});
  // With bright text, entries 27 and 18 stay in derive and later copy the pixels of the command
  // and status bottom shadows.
  if (!g.bright && Derive(27)) SetDerived(27, Mix({{1, b}, {1, c}}, 2));
  if (!g.bright && Derive(18)) SetDerived(18, Mix({{1, d}, {1, seeds.statusBottomShadow}}, 2));
  if (Derive(50)) {
    SetDerived(50, X11Rgb{Sum(b) / 3, (E(27).rgb.green + 2 * b.green) / 3, (E(27).rgb.blue + 2 * b.blue) / 3});
  }
  if (Derive(51)) {
    SetDerived(51, X11Rgb{Sum(d) / 3, (E(18).rgb.green + 2 * d.green) / 3, (E(18).rgb.blue + 2 * d.blue) / 3});
  }
  if (Derive(24)) SetDerived(24, {0x8000, 0, 0});
  if (Derive(15)) SetDerived(15, {0xffff, 0xffff, 0xffff});
  if (Derive(49)) SetDerived(49, {0x8000, 0x6000, 0});
  // Only a light background, with a mean above 57344 per channel, gets this pale yellow. Otherwise
  // the entry stays in derive and takes the pixel of the command line's top shadow.
  if (Derive(7) && Sum(b) > 0x2a000) SetDerived(7, {0xffff, 0xffff, 0xa000});
  // Entries 32 to 35 are treated as a group: one of them in derive is enough to compute all four.
  if (Derive(32) || Derive(33) || Derive(34) || Derive(35)) {
    // Sum of the channel distances between the background and orange {0xffff, 0x9999, 0x3333}.
    // Near orange the group turns to cyan and blue so that it still stands out. For a white
    // background the sum is 0 + 26214 + 52428 = 78642, above the limit, so the yellow and orange
    // pair is used.
    std::uint32_t dist = Diff(b.red, 0xffff) + Diff(b.green, 0x9999) + Diff(b.blue, 0x3333);
    X11Rgb x = dist <= 49999 ? X11Rgb{0x6666, 0xffff, 0xffff} : X11Rgb{0xffff, 0xffff, 0x6666};
    X11Rgb y = dist <= 49999 ? X11Rgb{0x3333, 0x9999, 0xffff} : X11Rgb{0xffff, 0x9999, 0x3333};
    SetDerived(32, Mix({{25, x}, {75, b}}, 100));
    SetDerived(33, Mix({{60, b}, {20, x}, {20, y}}, 100));
    SetDerived(34, Mix({{20, x}, {50, y}, {30, b}}, 100));
    SetDerived(35, y);
  }
  if (Derive(42) || Derive(43) || Derive(44) || Derive(45)) {
    // Four steps from the status background towards the text colour, with 15, 30, 45 and 60
    // percent text. Black text on a channel of 0xc000 gives 41779 in entry 42 and 19660 in entry
    // 45.
    SetDerived(42, Mix({{15, a}, {85, d}}, 100));
    SetDerived(43, Mix({{30, a}, {70, d}}, 100));
    SetDerived(44, Mix({{45, a}, {55, d}}, 100));
    SetDerived(45, Mix({{60, a}, {40, d}}, 100));
  }
  DeriveIf(36, {0xc000, 0, 0x6000}, {0xffff, 0xc000, 0x8000});
  DeriveIf(37, {15000, 15000, 0xffff}, {0x8000, 0xc000, 0xffff});
  DeriveIf(38, {0, 40000, 0}, {0xc000, 0xffff, 0xc000});
  DeriveIf(39, {40000, 0, 30000}, {0xffff, 0x8000, 0xffff});
  if (Derive(40)) SetDerived(40, {0, 0x8000, 0});
  return g.bright;
}

// Only the low nine bits of the code count, so 0x241 reads the word of 0x41.
std::uint32_t X11_StyleWord(int code) { return g.styles[static_cast<std::size_t>(code & 0x1FF)]; }
void X11_SetStyleWord(int code, std::uint32_t style) { g.styles[static_cast<std::size_t>(code & 0x1FF)] = style; }

// Maps style bits to a chart mode, 0 meaning ordinary text. Bit 0x40 is tested first and so wins
// over 0x80. Examples: 0x40 gives 2, 0x64 gives 1, 0x6C gives 5, and 0x80 alone gives 22.
int X11_ChartModeOf(std::uint32_t style) {
  bool b2 = style & 0x04, b3 = style & 0x08, b5 = style & 0x20, b6 = style & 0x40, b7 = style & 0x80;
  if (b6) {
    if (!b5) return b3 ? 6 : 2;
    if (b2) return b3 ? 5 : 1;
    return b3 ? 4 : 3;
  }
  if (b7) {
    if (!b5) return 22;
    if (b2) return 25;
    return b3 ? 24 : 23;
  }
  return 0;
}

// ---- Style selection -----------------------------------------------------------------------------

void X11_SelectStyle(std::uint32_t style, std::uint32_t attribute) {
  // Turns a style word into paint state (colours, glyph table, font, decorations) and then brings
  // the text context into line with it, sending only what has changed.
  X11PaintState& p = X11_Paint();
  // Palette indexes beyond the 96 entries (a configured style word can name
  // them) fall back to Normal Text and Normal Background.
  auto entry = [](std::uint32_t index, int fallback) {
    return X11_PaletteEntry(index < kX11PaletteEntries ? static_cast<int>(index) : fallback).pixel;
  };
  std::uint32_t fg, bg;
  if (g.colour) {
    fg = entry((style >> 16) & 0x7F, 0);
    bg = entry((style >> 24) & 0x7F, 1);
  } else {
    fg = E(0).pixel;
    bg = E(1).pixel;
    // Without colour the style's palette entries are ignored, and bit 0x10 shows as exchanged
    // foreground and background.
    if (style & 0x10) std::swap(fg, bg);
  }
  p.chartMode = X11_ChartModeOf(style);
  if (p.chartMode != 0) {
    // The line colour comes as an image pixel, not as a display pixel. The first matching bit
    // decides: 0x10 before 0x01 before 0x02.
    int source = (style & 0x10) ? 1 : (style & 0x01) ? 36 : (style & 0x02) ? 3 : 0;
    p.chartLineColour = X11_ImagePixel(source);
  }
  int f = static_cast<int>((style >> 8) & 0x1F);
  if (f >= kX11FontSlots) f = 0;
  const int defaultHeight = X11_Metrics().cellHeight;
  int used;
  // The style's own font is used only at the default cell height. Smaller cells draw with slot 19
  // and larger ones with slot 21, and charts at default height with slot 0, while the glyph table
  // still comes from the style's slot f.
  if (p.cellHeight == defaultHeight) {
    p.table = X11_FontSlot(f).glyphA;
    used = p.chartMode != 0 ? 0 : f;
  } else {
    p.table = X11_FontSlot(f).glyphB;
    used = p.cellHeight < defaultHeight ? 19 : 21;
  }
  if (!p.table) p.table = X11_IdentityGlyphs();
  const X11FontSlot& slot = X11_FontSlot(used);
  p.fontSlot = used;
  p.fontKind = slot.kind;
  p.ascent = slot.ascent;
  p.bold = used == 10;
  // Kept before the attribute bits are merged in, so that X11_ResetStyleCache can select the style
  // again without carrying over old decorations.
  p.baseStyle = style;
  // Attribute bits 0x1000 and 0x2000 add decorations 0x4000 and 0x2000, except in styles that have
  // 0x10 or 0x8000.
  if ((attribute & 0x3000) && !(style & 0x10) && !(style & 0x8000)) {
    if (attribute & 0x1000) style |= 0x4000;
    if (attribute & 0x2000) style |= 0x2000;
  }
  p.style = style;
  p.attribute = attribute;

  // The paint state above is complete even with no display; only the requests to the server are
  // left out.
  if (!X11_DisplayOpen() || !g.gcs.text) return;
  Display* d = X11_Session().display;
  if (!p.cacheValid || fg != p.cachedForeground) {
    XSetForeground(d, g.gcs.text, fg);
    ++p.gcChanges;
  }
  if (!p.cacheValid || bg != p.cachedBackground) {
    XSetBackground(d, g.gcs.text, bg);
    ++p.gcChanges;
  }
  if (slot.fontId && (!p.cacheValid || slot.fontId != p.cachedFont)) {
    XSetFont(d, g.gcs.text, slot.fontId);
    ++p.gcChanges;
  }
  p.cachedForeground = fg;
  p.cachedBackground = bg;
  // With no font in the slot the context keeps its previous font, so the cache has to go on naming
  // that one.
  p.cachedFont = slot.fontId ? slot.fontId : p.cachedFont;
  p.cacheValid = true;
}

void X11_ResetStyleCache() {
  X11PaintState& p = X11_Paint();
  // Makes the next selection send both colours, and the font if the slot has one, whatever the
  // cache holds.
  p.cacheValid = false;
  p.highByte = 0;
  // The mask drops the decoration bits 0x3000 from the last attribute.
  X11_SelectStyle(p.baseStyle, p.attribute & 0xFF);
}

// ---- Graphics contexts, palette allocation, images ---------------------------------------------

X11Gcs& X11_Gcs() { return g.gcs; }
XImage* X11_ScratchImage() { return g.scratch; }

void X11_CreateGcs() {
  X11Gcs& c = g.gcs;
  for (GC* gc : {&c.text, &c.highlight, &c.status, &c.face, &c.faceSelect, &c.faceFill, &c.darkShadow,
                 &c.lightShadow, &c.bar, &c.outline, &c.line, &c.markerLine, &c.shadowed, &c.error, &c.green,
                 &c.yellow, &c.blue, &c.warning, &c.signal})
    *gc = X11_CreateLineGC();
  X11Session& s = X11_Session();
  if (s.slantLeft) {
    XSetStipple(s.display, c.warning, s.slantLeft);
    XSetFillStyle(s.display, c.warning, FillOpaqueStippled);
  }
}

// Makes an image in client memory with a zeroed buffer. Each pixel gets four bytes for depths of 1
// to 32: 4096 by 32 at depth 24 takes 4096 * 1 * 32 * 4 + 4 = 524292 bytes. Returns null if either
// step fails; otherwise the caller owns the image.
XImage* X11_CreateImage(int width, int height) {
  X11Session& s = X11_Session();
  Visual* visual = DefaultVisual(s.display, s.screen);
  std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>((s.depth + 31) / 32) *
                          static_cast<std::size_t>(height) * 4 +
                      4;
  // XDestroyImage releases the buffer with free().
  char* data = static_cast<char*>(std::calloc(bytes, 1));
  if (!data) return nullptr;
  XImage* image = XCreateImage(s.display, visual, static_cast<unsigned int>(s.depth), ZPixmap, 0, data,
                               static_cast<unsigned int>(width), static_cast<unsigned int>(height), 32, 0);
  // The image takes over the buffer only if it was created, so on failure it has to be freed here.
  if (!image) std::free(data);
  return image;
}

// Returns every recorded allocation to the server. X11_AllocatePalette only adds to the list, so
// cells of an earlier run are held until this is called. With the display closed there is nothing
// to return and only the list is emptied.
void X11_FreePaletteCells() {
  if (!X11_DisplayOpen() || g.cells.empty()) {
    g.cells.clear();
    return;
  }
  X11Session& s = X11_Session();
  XFreeColors(s.display, DefaultColormap(s.display, s.screen), g.cells.data(), static_cast<int>(g.cells.size()), 0);
  g.cells.clear();
}

void X11_AllocatePalette() {
  X11Session& s = X11_Session();
  if (!X11_DisplayOpen()) return;
  Display* d = s.display;
  Colormap map = DefaultColormap(d, s.screen);
  X11PaletteSeeds seeds;
  // The session holds the widget colours as pixels; the derivation needs their channel values, so
  // the server is asked for them.
  seeds.commandForeground = QueryColour(s.commandForeground);
  seeds.commandBackground = QueryColour(s.commandBackground);
  seeds.commandBottomShadow = QueryColour(s.commandBottomShadow);
  seeds.statusBackground = QueryColour(s.statusBackground);
  seeds.statusBottomShadow = QueryColour(s.statusBottomShadow);
  X11_DerivePaletteColours(seeds);

  // Failure here turns colour mode off for good, until X11_SetColourMode or a reset turns it on,
  // and the block below supplies black and white.
  if (g.colour && !AllocateColours(map)) g.colour = false;
  if (!g.colour) {
    unsigned long black = BlackPixel(d, s.screen), white = WhitePixel(d, s.screen);
    for (int i : {0, 5, 8}) E(i).pixel = static_cast<std::uint32_t>(black);
    for (int i = 64; i <= 71; ++i) E(i).pixel = static_cast<std::uint32_t>(black);
    for (int i : {1, 24}) E(i).pixel = static_cast<std::uint32_t>(white);
    for (int i = 72; i <= 79; ++i) E(i).pixel = static_cast<std::uint32_t>(white);
  }
  struct Copy {
    int entry;
    int from;  // an entry, or one of the widget colours below
  };
  constexpr int kCmdFg = -1, kCmdBg = -2, kStatusBg = -3, kCmdTop = -4, kStatusBottom = -5, kCmdBottom = -6;
  // Pixels for entries still in derive after the derivation. The order matters where a row copies
  // an entry: 0 and 1 come first because many rows read them, and 9 takes the pixel of 8 before 12
  // takes that of 9.
  static const Copy kCopies[] = {
      {0, kCmdFg},  {1, kCmdBg},  {2, kStatusBg}, {6, 5},   {7, kCmdTop}, {9, 8},   {11, 8},
      {12, 9},      {14, 0},      {31, 1},        {30, 0},  {29, 0},      {28, 1},  {27, kCmdBottom},
      {26, 1},      {25, 1},      {23, 1},        {22, 1},  {21, 1},      {20, 1},  {19, 1},
      {18, kStatusBottom}, {17, 8}, {16, kStatusBottom}, {46, kCmdFg},
  };
  for (const Copy& c : kCopies) {
    if (!Derive(c.entry)) continue;
    Pixel p = 0;
    switch (c.from) {
      case kCmdFg: p = s.commandForeground; break;
      case kCmdBg: p = s.commandBackground; break;
      case kStatusBg: p = s.statusBackground; break;
      case kCmdTop: p = s.commandTopShadow; break;
      case kStatusBottom: p = s.statusBottomShadow; break;
      case kCmdBottom: p = s.commandBottomShadow; break;
      default: p = E(c.from).pixel; break;
    }
    E(c.entry).pixel = static_cast<std::uint32_t>(p);
  }
  SetGcColours();
  if (s.commandLine) {
    X11Args a;
    // Gives the command line the final pixels of entries 0 and 1, so that configured colours show
    // there too.
    a.Set(XmNbackground, E(1).pixel).Set(XmNforeground, E(0).pixel);
    XtSetValues(s.commandLine, a.list(), a.count());
  }
  if (!g.scratch) g.scratch = X11_CreateImage(4096, 32);
  // Has to come last, when every pixel is final. The scratch image is made once and reused, and
  // each conversion overwrites its first pixel.
  for (int i = 0; i < kX11PaletteEntries; ++i) g.imagePixels[static_cast<std::size_t>(i)] = RawImagePixel(g.scratch, E(i).pixel);
}
