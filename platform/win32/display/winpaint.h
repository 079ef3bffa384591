// Painting the character cells of kvnview-win with GDI: the row streams of
// the core turned into text runs of colours, fonts and styles, with drawn
// pictures for control characters, the palette's brushes and pens, and the
// rows kept for exposes.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/win32/display/winoptions.h"

struct Win32PaintObjects {
  std::vector<HBRUSH> brushes;  // in the order they are made
  std::vector<HPEN> pens;
  HPEN underline = nullptr;     // palette colour 0
  HPEN textPen = nullptr;       // in the current text colour, on demand
  COLORREF textPenColour = CLR_INVALID;
  HBRUSH textBrush = nullptr;   // the same for filled shapes
  COLORREF textBrushColour = CLR_INVALID;
  // The colour table of 16- and 32-colour bitmaps: palette entries 64-95,
  // its entry 7 the button face.
  std::array<RGBQUAD, 32> bitmapColours{};
};

// The brushes in the order they are made (Pn: palette colour n).  After
// P27 come the standard set (S0-S11, an ochre one, S12-S15), the dark set
// (D1-D14 and a near-black one) and the grey shades P42-P46.
enum class Win32Brush : std::uint8_t {
  White, Black, P24, P49, P40, P75, P67, P68, P65, P70, P3, P48, Grey160, P2, P0, P36, P3Second, Blue, P31, P1, P7,
  P30, P27, Standard, Dark = Standard + 17, Grey = Dark + 15,
};
enum class Win32Pen : std::uint8_t {
  CaptionText, InactiveCaptionText, P0, P36, P3, P31, NearBlack, P1, P30, P3Second, Hatch,
};
HBRUSH WIN32_Brush(Win32Brush brush);
// S0-S15 (k of 0-15), D1-D14 (k of 1-14), the grey shades P42-P46 (0-4).
HBRUSH WIN32_StandardBrush(int k);
HBRUSH WIN32_DarkBrush(int k);
HBRUSH WIN32_GreyBrush(int shade);
HPEN WIN32_Pen(Win32Pen pen);
// The one-pixel pen and the brush of the current text colour, made again
// when the colour changed.
HPEN WIN32_SelectTextPen();
HBRUSH WIN32_TextBrush();

struct Win32PaintState {
  HDC dc = nullptr;
  int cellWidth = 8, cellHeight = 16, ascent = 13;
  int x = 0, y = 0;
  int lastRowY = -1;
  bool lastRow = false;
  std::uint32_t word = 0x01800000;
  std::uint16_t high = 0;  // the high attribute byte, bits 8-15
  // The colours and the font of the current attribute, and what the device
  // context holds now: it is given them only when a run is drawn and they
  // differ.
  COLORREF text = CLR_INVALID, background = CLR_INVALID;
  HFONT font = nullptr;
  COLORREF dcText = CLR_INVALID, dcBackground = CLR_INVALID;
  HFONT dcFont = nullptr;
  std::uint8_t graphicKind = 0;
  int fontKind = 0;
  bool bold = false;
  bool controlPictures = false;
  std::uint8_t charsetMode = 0;  // bit 0 lead bytes, bit 1 UTF-8, bit 2 control bytes as hex
  // The 256 palette brushes of the window being painted (its pixel cells of
  // kind 5), or null outside a window's rows.
  const HBRUSH* windowBrushes = nullptr;
};

Win32PaintState& WIN32_PaintState();
Win32PaintObjects& WIN32_PaintObjects();

// The live palette resolved from the system colours.
void WIN32_ComputePalette();
// Deletes and makes again every brush and pen from the palette.
void WIN32_CreatePaintObjects();
// A palette colour (indices 96-127 do not exist and give colour 0).
COLORREF WIN32_PaletteColour(int index);

// Takes a device context for painting with a cell size.
void WIN32_BeginPaintRows(HDC dc, int cellWidth, int cellHeight, int ascent, int lastRowY);
void WIN32_ResetPaintState();
void WIN32_SelectAttribute(std::uint32_t renderWord, std::uint16_t attribute16);
void WIN32_PaintTextRun(const std::uint8_t* text, int count);
// The band fill of the current render word's band bits over (x, y, w, h).
void WIN32_BandFill(int x, int y, int w, int h);
// Paints a row stream from `pos`; the position after its end byte, or
// kScrWalkCut.
std::size_t WIN32_PaintRows(std::span<const std::uint8_t> stream, std::size_t pos);

// The row requests: 5 the main window, 31 a window's rows (its number
// first), 37 the message line; each starts at its first argument.
void WIN32_PaintMainRows(std::span<const std::uint8_t> stream, std::size_t pos);
void WIN32_PaintWindowRows(std::span<const std::uint8_t> stream, std::size_t pos);
// Paints the rows kept for the main window again (its paint message).
void WIN32_RepaintMainRows(HWND window, HDC dc);
// Forgets the kept rows.
void WIN32_ForgetMainRows();

// The system's non-client metrics (the 340-byte record) and, on Windows XP
// and later, whether ClearType is on.
void WIN32_ReadNonClientMetrics();
const NONCLIENTMETRICSA& WIN32_NonClientMetrics();
bool WIN32_ClearTypeOn();
// Text drawn with DrawStateA, greyed when disabled.
void WIN32_DrawStateText(bool disabled, const RECT& r, HDC dc, const char* text, int length);
// The pointer position of a mouse event (x in the low 16 bits, y in the
// high 16 bits), or for -1 where the cursor is now.
void WIN32_SetPointerPosition(std::int32_t packed);
POINT WIN32_PointerPosition();
