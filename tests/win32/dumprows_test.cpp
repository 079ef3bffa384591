// The dump window of a start-up script in kvnview-win under wine: the
// screen shows its rows in the cells that kvnview shows them in on X
// (tests/x11/dumprows_program_test.cpp), each character in the glyph of the
// program's own font file and in the palette colours of its attribute.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winoptions.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winrecords.h"
#include "tests/support/dump_rows.h"
#include "tests/win32/win_program.h"
#include "window/rendertable.h"

namespace {

std::string TempDirectory(const std::string& name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + name + "_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// The first descendant of a window with a class (and a text, when given).
HWND Descendant(HWND parent, const std::string& className, const std::string& text = {}) {
  struct Search {
    std::string className, text;
    HWND found = nullptr;
  } search{className, text};
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        Search& s = *reinterpret_cast<Search*>(data);
        if (wintest::ClassOf(window) != s.className) return TRUE;
        if (!s.text.empty() && wintest::TextOf(window) != s.text) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// What the client area of a window shows.
wintest::Pixels ClientShot(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  return wintest::Screenshot(RECT{origin.x, origin.y, origin.x + r.right, origin.y + r.bottom});
}

// The glyphs of the printable characters in the fonts of the text slots:
// per character the pixels its glyph sets in a cell.
struct Glyphs {
  int width = 0, height = 0;
  std::vector<std::pair<char, std::vector<bool>>> masks;
};

Glyphs FontGlyphs(const Win32FontSet& fonts) {
  Glyphs g;
  g.width = fonts.medium.width;
  g.height = fonts.medium.height;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, g.width, g.height);
  const HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  std::vector<HFONT> seen;
  for (int slot : {0, 1, 2, 9, 10, 13, 14, 15}) {
    const HFONT font = fonts.slots[static_cast<std::size_t>(slot)];
    bool known = false;
    for (HFONT f : seen) known = known || f == font;
    if (known || !font) continue;
    seen.push_back(font);
    const HGDIOBJ oldFont = SelectObject(memory, font);
    for (char c = '!'; c <= '~'; ++c) {
      const RECT cell{0, 0, g.width, g.height};
      SetTextColor(memory, RGB(0, 0, 0));
      SetBkColor(memory, RGB(255, 255, 255));
      ExtTextOutA(memory, 0, 0, ETO_OPAQUE | ETO_CLIPPED, &cell, &c, 1, nullptr);
      const wintest::Pixels p = wintest::CopyPixels(memory, 0, 0, g.width, g.height);
      std::vector<bool> mask;
      for (std::uint32_t v : p.rgb) mask.push_back(v == 0);
      g.masks.emplace_back(c, mask);
    }
    SelectObject(memory, oldFont);
  }
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return g;
}

// A cell of the screen: its character (' ' for one colour only, '?' for no
// glyph of the fonts), the colour most of it has and the other one.
struct Cell {
  char c = ' ';
  std::uint32_t paper = 0, ink = 0;
};

Cell ReadCell(const wintest::Pixels& shot, const Glyphs& g, int column, int line) {
  Cell cell;
  std::map<std::uint32_t, int> count;
  const int x0 = column * g.width, y0 = line * g.height;
  for (int y = y0; y < y0 + g.height; ++y)
    for (int x = x0; x < x0 + g.width; ++x) ++count[shot.At(x, y)];
  int most = -1;
  for (const auto& [colour, n] : count)
    if (n > most) cell.paper = colour, most = n;
  if (count.size() < 2) return cell;
  std::vector<bool> ink;
  for (int y = y0; y < y0 + g.height; ++y)
    for (int x = x0; x < x0 + g.width; ++x) {
      const std::uint32_t v = shot.At(x, y);
      ink.push_back(v != cell.paper);
      if (v != cell.paper) cell.ink = v;
    }
  cell.c = '?';
  for (const auto& [c, mask] : g.masks)
    if (mask == ink) {
      cell.c = c;
      break;
    }
  return cell;
}

std::vector<std::vector<Cell>> ReadCells(const wintest::Pixels& shot, const Glyphs& g) {
  std::vector<std::vector<Cell>> lines;
  for (int line = 0; (line + 1) * g.height <= shot.height; ++line) {
    std::vector<Cell> row;
    for (int column = 0; (column + 1) * g.width <= shot.width; ++column) row.push_back(ReadCell(shot, g, column, line));
    lines.push_back(row);
  }
  return lines;
}

std::string TextOf(const std::vector<Cell>& row) {
  std::string text;
  for (const Cell& c : row) text += c.c;
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

bool ShowsCells(const std::vector<std::vector<Cell>>& cells) {
  for (const dumprows::Cells& c : dumprows::kCells) {
    if (static_cast<int>(cells.size()) <= c.line) return false;
    const std::string line = TextOf(cells[static_cast<std::size_t>(c.line)]);
    const std::string want = c.text;
    if (line.size() < c.column + want.size() || line.compare(c.column, want.size(), want) != 0) return false;
  }
  return true;
}

TEST(Win32DumpRows, TheScriptsDumpWindowShowsItsRowsInTheFontsGlyphsAndColours) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  WIN32_CreateFonts(nullptr);
  const Win32FontSet& fonts = WIN32_Fonts();
  ASSERT_NE(fonts.fontFileAdded, 0) << "the glyphs are those of the program's font file";
  const Glyphs glyphs = FontGlyphs(fonts);

  const std::string dir = TempDirectory("kvn_dumprows");
  // Palette entries 0, 1 and 2, and 8, 9, 11 and 12 in colours of their own.
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\nPALETTE 0 = 20,20,60,255,255,230,250,240,200\n"
                                     "PALETTE 8 = 0,90,0,0,91,0\nPALETTE 11 = 0,92,0,0,93,0\n\n"
                                     "MOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
  std::ofstream(dir + "\\kvn.cmm") << dumprows::kScript;
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND rows = nullptr;
  std::vector<std::vector<Cell>> cells;
  const bool shown = run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    HWND dump = frames.empty() ? nullptr : Descendant(frames[0], "KVNCHILD", dumprows::kTitle);
    rows = dump ? Descendant(dump, "KVNDATA") : nullptr;
    if (!rows) return false;
    cells = ReadCells(ClientShot(rows), glyphs);
    return ShowsCells(cells);
  }, 60000);
  std::string text;
  for (const std::vector<Cell>& row : cells) text += TextOf(row) + "\n";
  EXPECT_TRUE(shown) << (rows ? "" : "no dump window\n") << text << run.Output();
  // The cells of the attributes, in the colours that the configuration gave
  // their palette entries: the addresses on the button face (2), the data
  // in the text colour (0) on the window colour (1), the characters in 11.
  struct Colours {
    int line, column, count;
    std::uint32_t ink, paper;
  };
  for (const Colours& k : {Colours{1, 2, 10, 0x14143C, 0xFAF0C8}, Colours{1, 14, 35, 0x14143C, 0xFFFFE6},
                           Colours{3, 50, 16, 0x005C00, 0xFFFFE6}}) {
    ASSERT_LT(k.line, static_cast<int>(cells.size()));
    const std::vector<Cell>& row = cells[static_cast<std::size_t>(k.line)];
    ASSERT_LE(k.column + k.count, static_cast<int>(row.size()));
    for (int c = k.column; c < k.column + k.count; ++c) {
      const Cell& cell = row[static_cast<std::size_t>(c)];
      EXPECT_EQ(cell.paper, k.paper) << k.line << "," << c;
      if (cell.c != ' ') {
        EXPECT_EQ(cell.ink, k.ink) << k.line << "," << c << " '" << cell.c << "'";
      }
    }
  }
  if (!shown) {
    const wintest::Pixels shot = ClientShot(rows ? rows : GetDesktopWindow());
    std::ofstream out(dir + "\\rows.ppm", std::ios::binary);
    out << "P6 " << shot.width << " " << shot.height << " 255\n";
    for (std::uint32_t v : shot.rgb) out.put(static_cast<char>(v >> 16)).put(static_cast<char>(v >> 8)).put(static_cast<char>(v));
    return;
  }
  WIN32_RemoveFontFile();
  WIN32_Fonts() = Win32FontSet{};
  for (const char* name : {"cfg.kvn", "kvn.cmm", "rows.ppm"}) DeleteFileA((dir + "\\" + name).c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
