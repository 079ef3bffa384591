// The menu, tool-bar and tool-tip requests of kvnview-win, the item texts
// in them, the picture descriptions of their icons and the graphic cells of
// its rows: every reader stays inside the bytes it is given.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/win32/display/wincells.h"
#include "platform/win32/display/winmenutext.h"
#include "platform/win32/display/winpicture.h"

// The first byte modulo 6 picks a family of readers and the bytes after it are their input: menus,
// tool bars with tool tips, pictures, or one of three kinds of graphic cells. Results that break a
// promise end the run through __builtin_trap; results that are dropped still make the reader walk
// the input. The cell cases go over the same bytes twice, first cell by cell and then as a run
// that is laid out for painting.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> s(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(s.data()), s.size());
  switch (data[0] % 6) {
    case 0:
      if (const auto e = WIN32_ReadMenuEntries(s, 0))
        for (const Win32MenuEntry& entry : e->entries) {
          // The key text is read only when the item text holds one; the label is searched for its
          // mnemonic either way.
          const Win32ItemText t = WIN32_ItemText(entry.text, true);
          if (t.keyText) WIN32_ReadAcceleratorKey(*t.keyText);
          WIN32_Mnemonic(t.label);
          WIN32_TranslationFor(entry.text, "Cut");
        }
      break;
    case 1:
      if (const auto t = WIN32_ReadToolBarRequest(s, 0)) {
        // The limit is checked before the items are used, so a request announcing too many has to
        // be refused or shortened by the reader itself.
        if (t->items.size() > static_cast<std::size_t>(kWin32ToolBarItemsMax)) __builtin_trap();
        for (const Win32ToolBarItem& item : t->items)
          if (const auto p = WIN32_DescriptionText(item.picture)) WIN32_PictureBits(WIN32_PictureIndexes(*p, false), 4);
      }
      WIN32_ReadToolTipRequest(s, 0);
      break;
    case 2: {
      if (const auto p = WIN32_DescriptionText(text)) {
        const Win32PictureIndexes indexes = WIN32_PictureIndexes(*p, true);
        for (const auto& row : indexes)
          for (std::uint8_t v : row)
            if (v >= kWin32PictureColours) __builtin_trap();
        WIN32_MakeMask(*p);
      }
      WIN32_SplitButtonText(text);
      WIN32_LetterPicture(text, [](unsigned char c) {
        Win32LetterGlyph g{};
        g.fill(c);
        return g;
      });
      break;
    }
    default: {
      // The cell size and kind from the first bytes, then the cells.
      if (s.size() < 3) return 0;
      // Adding 1 after the remainder keeps the size from ever being zero: the width is 1 to 20 and
      // the height 1 to 40. A byte of 45 gives a width of 1 + 5 = 6.
      const int w = 1 + s[0] % 20, h = 1 + s[1] % 40;
      const std::uint8_t pick = s[2];
      const Win32CellGrid g = WIN32_CellGrid(w, h);
      const std::span<const std::uint8_t> cells = s.subspan(3);
      std::size_t at = 0;
      // At most 64 cells are decoded one after another, each starting where the last one ended.
      for (int n = 0; n < 64 && at < cells.size(); ++n) {
        std::size_t end = 0;
        if (data[0] % 6 == 3) {
          // The remainder keeps the kind within 2 to 6 here and within 22 to 25 for wave cells;
          // true-colour cells take no kind.
          const auto c = WIN32_DecodePixelCell(cells, at, static_cast<std::uint8_t>(2 + pick % 5), g);
          if (!c) break;
          end = c->end;
        } else if (data[0] % 6 == 4) {
          const auto c = WIN32_DecodeWaveCell(cells, at, static_cast<std::uint8_t>(22 + pick % 4), w);
          if (!c) break;
          end = c->end;
        } else {
          const auto c = WIN32_DecodeTrueColourCell(cells, at, g);
          if (!c) break;
          end = c->end;
        }
        // A decoded cell must use at least one byte, or the walk would stand still. Ending exactly
        // at the end of the bytes is allowed.
        if (end <= at || end > cells.size()) __builtin_trap();
        at = end;
      }
      // The same bytes read as one run and laid out as the painter lays
      // it out: every grid point filled once, every part inside the DIB.
      const int count = pick % 4;
      // A run without any cell is accepted only if it is marked as cut. The count shown is capped
      // at 64, which bounds the width of everything laid out below.
      const auto check = [&](const auto& run) {
        if (run.end > cells.size() || (run.cells.empty() && !run.cut)) __builtin_trap();
        return std::min(run.Shown(), 64);
      };
      if (data[0] % 6 == 3) {
        const std::uint8_t kind = static_cast<std::uint8_t>(2 + pick % 5);
        const auto run = WIN32_ReadGraphicRun<Win32PixelCell>(
            cells, 0, count, [&](std::size_t from) { return WIN32_DecodePixelCell(cells, from, kind, g); });
        const int shown = check(run);
        const auto words = WIN32_PixelRunWords(run, g, shown);
        long area = 0;
        // The areas of the rectangles must add up to the number of words, so a point left out or
        // filled twice changes the sum.
        for (const Win32GridFill& f : WIN32_GridFills(words, shown * g.columns, g.rows)) area += f.columns * f.rows;
        if (shown > 0 && area != static_cast<long>(words.size())) __builtin_trap();
      } else if (data[0] % 6 == 4) {
        const std::uint8_t kind = static_cast<std::uint8_t>(22 + pick % 4);
        const auto run = WIN32_ReadGraphicRun<Win32WaveCell>(
            cells, 0, count, [&](std::size_t from) { return WIN32_DecodeWaveCell(cells, from, kind, w); });
        const int shown = check(run);
        // The row has one word for each pixel column: 3 cells shown at a width of 8 need 24.
        if (WIN32_WaveRunRow(run, shown).words.size() != static_cast<std::size_t>(shown * w)) __builtin_trap();
      } else {
        const auto run = WIN32_ReadGraphicRun<Win32TrueColourCell>(
            cells, 0, count, [&](std::size_t from) { return WIN32_DecodeTrueColourCell(cells, from, g); });
        const int shown = check(run);
        // The bitmap is static so that it is allocated once; pixels of earlier inputs stay in it,
        // which is harmless because no check reads them.
        static std::vector<std::uint32_t> dib(static_cast<std::size_t>(kWin32TrueColourWidth) * kWin32TrueColourHeight);
        for (const Win32RunPart& part : WIN32_TrueColourParts(shown * w, h))
          WIN32_FillTrueColourPart(run, g, w, part, dib, kWin32TrueColourWidth);
      }
      break;
    }
  }
  return 0;
}
