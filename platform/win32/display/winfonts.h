// The fonts of kvnview-win: the fixed fonts of the text cells (checked to
// have the requested cell), the dialog fonts and metrics, the program's own
// font file and the values of the screen capability record.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

struct Win32Cell {
  int width = 8, height = 16, ascent = 13;
};

struct Win32FontSet {
  Win32Cell small{6, 9, 7}, medium{8, 16, 13}, large{8, 16, 13}, message{8, 16, 13};
  bool trueType = false;  // the Lucida faces in use
  bool smallDialog = false;
  // Dialog grid and bars.
  int dialogCharWidth = 9, dialogLineHeight = 22, margin = 2, buttonWidth = 75, barHeight = 22,
      statusBarHeight = 23;
  int commandLineHeight = 18;
  std::array<std::string, 6> dialogFaces;
  std::array<int, 6> dialogHeights{};  // main, bold, serif and the three fallbacks
  // The fixed-font slots (empty slots share the font of slot 0) and the
  // other text fonts.
  std::array<HFONT, 18> slots{};
  HFONT smallSys = nullptr, smallAlternate = nullptr, largeSys = nullptr, largeAlternate = nullptr;
  std::array<HFONT, 3> reducedCode{};   // normal and bold at the normal cell, one at the small cell
  std::array<HFONT, 3> graphicText{};   // at the normal, small and large cells
  HFONT otherSize = nullptr;            // any other cell size
  HFONT messageLine = nullptr;
  std::array<HFONT, 4> dialog{};        // the dialog font and its three fallbacks
  HFONT dialogItalic = nullptr, dialogBold = nullptr, dialogSerif = nullptr, dialogLargeBold = nullptr;
  std::array<std::uint8_t, 256> leadBytes{};
  int screenColumns = 0, screenLines = 0;
  int fullWidth = 0, fullHeight = 0;
  // The program's font file.
  int fontFileAdded = 0;
  bool fontChanging = false;
};

Win32FontSet& WIN32_Fonts();
// Creates every font and sets every metric (frame creation and font
// changes); a fixed font without its cell ends the program.
void WIN32_CreateFonts(HWND frame);
// Makes sure that the faces of the program's font file are there.
void WIN32_LoadFontResource(HWND frame);
// Takes the program's font file out of the system's font table again.
void WIN32_RemoveFontFile();
// The full path of the program's font file.
std::string WIN32_FontFilePath();
// Whether ClearType font smoothing is on.
bool WIN32_DetectClearType();
// Writes the bytes of the 113-byte capability record that the fonts give.
void WIN32_FontCapabilities(std::uint8_t* record);
// The checks of the cell test: a font whose height, average and largest
// widths were read back has the requested cell.
bool WIN32_CellFits(int height, int average, int maximum, int cellWidth, int cellHeight, bool japanese);
