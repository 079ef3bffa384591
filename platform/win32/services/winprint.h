// The "WINDOWS" printer of kvnview-win: a printer driver of the same kind
// as RAW, NEC and LJ that draws the print stream with GDI on the device
// context of the printer chosen in the print dialog, in thirteen print
// modes (font families and sizes) on a fixed grid of character cells, line
// glyphs and graphic cells drawn as shapes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/host/drvslot.h"

// The printer context: where the pages are drawn and the document and page
// calls around them.  By default the device context of the last print
// dialog with GDI's calls; a test puts a metafile context in its place.
// The start and page calls answer as GDI's do (above 0: done); `finish`
// runs after the end of the document, and the context is forgotten.
struct Win32PrinterContext {
  HDC (*context)() = nullptr;
  int (*startDocument)(HDC dc, const DOCINFOA& info) = nullptr;
  int (*startPage)(HDC dc) = nullptr;
  int (*endPage)(HDC dc) = nullptr;
  int (*endDocument)(HDC dc) = nullptr;
  void (*finish)(HDC dc) = nullptr;
};
void WIN32_SetPrinterContext(const Win32PrinterContext* seam);  // null: the print dialog's

// The driver entry (slot 8 and up, "PRINTER=" with the device "WINDOWS").
void WIN32_PrinterDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
// Makes the mode current, creates its fonts on the printer context and
// fills the page description of the print dialog: columns and lines per
// page (each at most 255), then the graphic cell geometry.
void WIN32_PrinterPageFormat(int mode, std::uint8_t out[8]);
// The fonts of the current mode on the printer context (or, without one, a
// context to measure on), the cell size and the page size.
void WIN32_PrinterCreateFonts();

// What the tests read back: the capability record, the print attribute
// word of an attribute byte, a character's translated value in one of the
// translation tables (0 standard, 1 dotted, 10 field glyphs), the cell
// size of the current mode and the face and height asked for its plain
// font.
std::string WIN32_PrinterCapability();
std::uint16_t WIN32_PrintAttribute(std::uint8_t attribute);
std::uint16_t WIN32_PrintTranslate(int table, std::uint8_t code);
struct Win32PrintCell {
  int width = 0, height = 0;
};
Win32PrintCell WIN32_PrinterCell();
std::string WIN32_PrinterFontFace();
int WIN32_PrinterFontHeight();

// The device joins the printer drivers at start-up.
void WIN32_RegisterPrinter();
