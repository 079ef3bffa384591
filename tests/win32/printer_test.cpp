// The "WINDOWS" printer under wine: the print stream of a dump window drawn
// on an enhanced-metafile printer context, played into a bitmap and read
// back cell by cell; the texts and places of its text runs; the request
// stream's answers; the fonts of the print modes.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/host/bytes.h"
#include "platform/win32/services/winprint.h"
#include "tests/support/dump_rows.h"
#include "tests/win32/win_program.h"

namespace {

// ---- A metafile as the printer ----------------------------------------------------------------------

struct MetafilePrinter {
  HDC dc = nullptr;
  HENHMETAFILE picture = nullptr;
  int width = 0, height = 0;  // the page in pixels of the reference (the screen)
  int pages = 0, documents = 0;
  bool failPage = false;
};
MetafilePrinter g_meta;

HDC MetaContext() { return g_meta.dc; }
int MetaStartDocument(HDC, const DOCINFOA& info) {
  ++g_meta.documents;
  return info.cbSize == 20 && std::string(info.lpszDocName) == "KORVANE Printout" && !info.lpszOutput ? 1 : -1;
}
int MetaStartPage(HDC) { return g_meta.failPage ? 0 : ++g_meta.pages; }
int MetaEndPage(HDC) { return 1; }
int MetaEndDocument(HDC) { return 1; }
void MetaFinish(HDC dc) {
  g_meta.picture = CloseEnhMetaFile(dc);
  g_meta.dc = nullptr;
}
const Win32PrinterContext kMetaSeam{&MetaContext, &MetaStartDocument, &MetaStartPage,
                                    &MetaEndPage, &MetaEndDocument,   &MetaFinish};

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override { Begin(); }
  void TearDown() override { End(); }
  // A new metafile as the printer.
  void Begin() {
    HDC screen = GetDC(nullptr);
    g_meta = MetafilePrinter{};
    g_meta.width = GetDeviceCaps(screen, HORZRES);
    g_meta.height = GetDeviceCaps(screen, VERTRES);
    // The frame is the whole reference page, so that playing it back into
    // a bitmap of that size keeps every pixel in its place.
    const RECT frame{0, 0, GetDeviceCaps(screen, HORZSIZE) * 100, GetDeviceCaps(screen, VERTSIZE) * 100};
    g_meta.dc = CreateEnhMetaFileA(screen, nullptr, &frame, nullptr);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(g_meta.dc, nullptr);
    WIN32_SetPrinterContext(&kMetaSeam);
  }
  void End() {
    WIN32_SetPrinterContext(nullptr);
    if (g_meta.dc) DeleteEnhMetaFile(CloseEnhMetaFile(std::exchange(g_meta.dc, nullptr)));
    if (g_meta.picture) DeleteEnhMetaFile(std::exchange(g_meta.picture, nullptr));
  }
};

// A driver request of the operation bytes; the reply's bytes.
std::vector<std::uint8_t> Call(const std::vector<std::uint8_t>& ops) {
  std::vector<std::uint8_t> request(ops.size() + 2);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(ops.size()));
  std::copy(ops.begin(), ops.end(), request.begin() + 2);
  std::vector<std::uint8_t> reply(2 + 4096, 0);
  std::uint32_t state = 0;
  WIN32_PrinterDriver(request, reply, state);
  const std::size_t n = LoadU16LE(reply.data());
  return std::vector<std::uint8_t>(reply.begin() + 2, reply.begin() + 2 + static_cast<std::ptrdiff_t>(n));
}

// One piece of a printed line: its attribute byte and characters.
struct Piece {
  std::uint8_t attribute;
  std::string text;
};
using PrintLine = std::vector<Piece>;

// The page as the print code sends it: the attribute when it changes, a
// character repeated three times or more as one repeat, codes 0-4 escaped,
// and a line end after each line.
std::vector<std::uint8_t> PageStream(const std::vector<PrintLine>& lines) {
  std::vector<std::uint8_t> ops{6, 5};
  int attribute = -1;
  for (const PrintLine& line : lines) {
    for (const Piece& p : line) {
      if (p.attribute != attribute) {
        attribute = p.attribute;
        ops.insert(ops.end(), {1, p.attribute});
      }
      for (std::size_t i = 0; i < p.text.size();) {
        std::size_t n = 1;
        while (i + n < p.text.size() && p.text[i + n] == p.text[i] && n < 255) ++n;
        const auto ch = static_cast<std::uint8_t>(p.text[i]);
        if (n >= 3) {
          ops.insert(ops.end(), {3, static_cast<std::uint8_t>(n), ch});
        } else {
          for (std::size_t k = 0; k < n; ++k) {
            if (ch <= 4) ops.push_back(0);
            ops.push_back(ch);
          }
        }
        i += n;
      }
    }
    ops.push_back(2);
  }
  ops.insert(ops.end(), {4, 7, 0});
  return ops;
}

// Prints the pages in the mode: the document, its pages, its end.
void PrintDocument(int mode, const std::vector<std::vector<std::uint8_t>>& pages) {
  ASSERT_TRUE(Call({10, static_cast<std::uint8_t>(mode), 8, 0}).empty());
  for (const auto& page : pages) ASSERT_TRUE(Call(page).empty());
  ASSERT_TRUE(Call({9, 0}).empty());
}

// ---- Reading the page back ------------------------------------------------------------------------

struct Bitmap {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  bool Dark(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const std::uint32_t p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(x)];
    return ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 96;
  }
  // The dark pixels in a rectangle.
  int DarkIn(int left, int top, int right, int bottom) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += Dark(x, y);
    return n;
  }
};

// The picture played on white into a bitmap of the page.
Bitmap Play(HENHMETAFILE picture, int width, int height) {
  Bitmap b;
  b.width = width;
  b.height = height;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, dib);
  const RECT all{0, 0, width, height};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  PlayEnhMetaFile(memory, picture, &all);
  GdiFlush();
  const auto* p = static_cast<const std::uint32_t*>(bits);
  b.pixels.assign(p, p + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  return b;
}

// The pixels a character sets in a cell of the font, drawn alone.
std::vector<bool> GlyphMask(HFONT font, char ch, int w, int h) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ oldBitmap = SelectObject(memory, dib);
  const HGDIOBJ oldFont = SelectObject(memory, font);
  const RECT all{0, 0, w, h};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(memory, TRANSPARENT);
  TextOutA(memory, 0, 0, &ch, 1);
  GdiFlush();
  std::vector<bool> mask(static_cast<std::size_t>(w * h));
  const auto* p = static_cast<const std::uint32_t*>(bits);
  for (int i = 0; i < w * h; ++i) {
    const std::uint32_t v = p[i];
    mask[static_cast<std::size_t>(i)] = ((v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF)) < 3 * 96;
  }
  SelectObject(memory, oldFont);
  SelectObject(memory, oldBitmap);
  DeleteObject(dib);
  DeleteDC(memory);
  return mask;
}

// The text records of a picture: text and reference point.
struct TextRecord {
  std::string text;
  int x, y;
};

std::vector<TextRecord> Texts(HENHMETAFILE picture) {
  std::vector<TextRecord> texts;
  EnumEnhMetaFile(
      nullptr, picture,
      [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM data) -> int {
        auto& out = *reinterpret_cast<std::vector<TextRecord>*>(data);
        if (r->iType != EMR_EXTTEXTOUTA && r->iType != EMR_EXTTEXTOUTW) return 1;
        const auto* t = reinterpret_cast<const EMREXTTEXTOUTA*>(r);
        const auto* base = reinterpret_cast<const std::uint8_t*>(r);
        std::string text;
        for (DWORD i = 0; i < t->emrtext.nChars; ++i) {
          if (r->iType == EMR_EXTTEXTOUTA) {
            text += static_cast<char>(base[t->emrtext.offString + i]);
          } else {
            const auto* w = reinterpret_cast<const std::uint16_t*>(base + t->emrtext.offString);
            text += static_cast<char>(w[i] & 0xFF);
          }
        }
        out.push_back({text, t->emrtext.ptlReference.x, t->emrtext.ptlReference.y});
        return 1;
      },
      &texts, nullptr);
  return texts;
}

// The line of a dump window over 0x1000-0x102F as its print shows it: the
// address and hexadecimal columns, then the bytes as characters (dump text
// attribute, unprintable bytes as dots).
std::vector<PrintLine> DumpLines() {
  std::vector<PrintLine> lines(4);
  for (const dumprows::Cells& c : dumprows::kCells) {
    PrintLine& l = lines[static_cast<std::size_t>(c.line)];
    std::size_t column = 0;
    for (const Piece& p : l) column += p.text.size();
    const std::uint8_t attribute = c.column >= 50 ? 0x70 : 0;
    if (static_cast<std::size_t>(c.column) > column)
      l.push_back({0, std::string(static_cast<std::size_t>(c.column) - column, ' ')});
    l.push_back({attribute, c.text});
  }
  lines[2].push_back({0, " "});
  lines[2].push_back({0x70, std::string("\x44\x33\x22\x11\x88\x77\x66\x55", 8)});
  return lines;
}

// Checks that the text stands in its cells of the page from the column
// on: blanks stay white; a character sets its glyph's pixels in its own
// cell (a pixel of rounding either way allowed).  The font is the printer's
// plain font, made here.
void ExpectTextInCells(const Bitmap& page, HFONT font, const Win32PrintCell& cell, const std::string& text,
                       int firstColumn, int line) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int column = firstColumn + static_cast<int>(i);
    SCOPED_TRACE("line " + std::to_string(line) + " column " + std::to_string(column) + " '" +
                 std::string(1, text[i]) + "'");
    const int x = column * cell.width, y = line * cell.height;
    const std::vector<bool> mask = GlyphMask(font, text[i], cell.width, cell.height);
    int expected = 0, matching = 0;
    for (int dy = 0; dy < cell.height; ++dy)
      for (int dx = 0; dx < cell.width; ++dx) {
        const bool want = mask[static_cast<std::size_t>(dy * cell.width + dx)];
        expected += want;
        matching += want == page.Dark(x + dx, y + dy);
      }
    if (expected == 0) {
      EXPECT_EQ(page.DarkIn(x + 1, y + 1, x + cell.width - 1, y + cell.height - 1), 0);
    } else {
      EXPECT_GE(matching, cell.width * cell.height - expected / 4);
    }
  }
}

HFONT PrinterFont() {
  return CreateFontA(WIN32_PrinterFontHeight(), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_MODERN | FIXED_PITCH,
                     WIN32_PrinterFontFace().c_str());
}

TEST_F(PrinterTest, TheDumpRowsShowOnTheCellGridOfThePage) {
  constexpr int kMode = 9;  // Courier 12 points
  PrintDocument(kMode, {PageStream(DumpLines())});
  ASSERT_NE(g_meta.picture, nullptr);
  EXPECT_EQ(g_meta.pages, 1);
  const Win32PrintCell cell = WIN32_PrinterCell();
  ASSERT_GT(cell.width, 3);
  ASSERT_GT(cell.height, 8);
  const Bitmap page = Play(g_meta.picture, g_meta.width, g_meta.height);

  // The same font, drawn here, gives each character's pixels in its cell.
  HFONT font = PrinterFont();
  ASSERT_NE(font, nullptr);
  const std::vector<PrintLine> lines = DumpLines();
  for (std::size_t line = 0; line < lines.size(); ++line) {
    std::string text;
    for (const Piece& p : lines[line]) {
      for (char ch : p.text) {
        const auto b = static_cast<std::uint8_t>(ch);
        text += p.attribute == 0x70 && (b < 32 || b >= 127) ? '.' : ch;
      }
    }
    ExpectTextInCells(page, font, cell, text, 0, static_cast<int>(line));
  }
  // Nothing below the last row.
  EXPECT_EQ(page.DarkIn(0, 4 * cell.height + 1, g_meta.width, g_meta.height), 0);
  DeleteObject(font);
}

TEST_F(PrinterTest, RunsStartOnTheirCellsAndCodesPrintTheirGlyphs) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> stream;  // page-stream bytes before its end
    std::vector<std::pair<std::string, int>> texts;  // runs: text (without padding) and column
  };
  const Case cases[] = {
      {"blanks split runs", {1, 0, 'a', 'b', ' ', ' ', 'c', 'd'}, {{"ab  ", 0}, {"cd", 4}}},
      {"a repeat is one run", {1, 0, 3, 5, 'X'}, {{"XXXXX", 0}}},
      {"26 prints a slash", {1, 0, 'a', 26, 'b'}, {{"a/b", 0}}},
      {"dump text shows dots", {1, 0x70, 'o', 0, 1, 'k', 200}, {{"o.k.", 0}}},
      {"a code is drawn after blanks", {1, 0, 'a', 31, 'b'}, {{"a", 0}, {" ", 1}, {"b", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    End();
    Begin();
    std::vector<std::uint8_t> page{6, 5};
    page.insert(page.end(), c.stream.begin(), c.stream.end());
    page.insert(page.end(), {4, 7, 0});
    PrintDocument(1, {page});
    const Win32PrintCell cell = WIN32_PrinterCell();
    const std::vector<TextRecord> texts = Texts(g_meta.picture);
    ASSERT_EQ(texts.size(), c.texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Runs are padded with blanks up to their cells.
      EXPECT_EQ(texts[i].text.substr(0, c.texts[i].first.size()), c.texts[i].first);
      EXPECT_EQ(texts[i].text.find_first_not_of(' ', c.texts[i].first.size()), std::string::npos);
      EXPECT_EQ(texts[i].x, c.texts[i].second * cell.width);
      EXPECT_EQ(texts[i].y, 0);
    }
  }
}

TEST_F(PrinterTest, GlyphsAndPixelCellsAreDrawnInTheirCells) {
  // Line 0: "a", the check mark (31), "b"; line 1: under attribute 248 one
  // pixel cell whose rows 0-11 are all dots.
  std::vector<std::uint8_t> page{6, 5, 1, 0, 'a', 31, 'b', 2, 1, 248, 0x80, 0x01, 12, 0};
  for (int k = 0; k < 12; ++k) page.insert(page.end(), {0xFF, 0xFF, 0xFF, 0x00});
  page.insert(page.end(), {0x00, 0xFF, 4, 7, 0});
  PrintDocument(9, {page});
  const Win32PrintCell cell = WIN32_PrinterCell();
  const Bitmap shot = Play(g_meta.picture, g_meta.width, g_meta.height);
  const int w = cell.width, h = cell.height;
  // The check mark's strokes: inside its cell, the left part lower than
  // the right end.
  EXPECT_GT(shot.DarkIn(w, 0, 2 * w, h), 0);
  EXPECT_GT(shot.DarkIn(w, h / 2, w + w / 2, h), 0);
  EXPECT_GT(shot.DarkIn(w + w / 2, 0, 2 * w, h / 2), 0);
  // The pixel cell: its upper half black, its lower half white.
  EXPECT_EQ(shot.DarkIn(1, h + 1, w - 1, h + h / 2 - 1), (w - 2) * (h / 2 - 2));
  EXPECT_EQ(shot.DarkIn(0, h + h / 2 + 1, w, 2 * h), 0);
}

TEST_F(PrinterTest, WaveformCellsDrawTheBandsOfTheirStyle) {
  struct Case {
    const char* name;
    std::uint8_t attribute;
    std::uint8_t header;  // the layers present (short form)
    int from, to;         // the black band, in 24ths of the cell height
  };
  const Case cases[] = {
      {"low level", 240, 0x09, 18, 20},
      {"high level", 240, 0x0A, 4, 6},
      {"thin mark, style 3", 243, 0x0B, 4, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    End();
    Begin();
    std::vector<std::uint8_t> page{6, 5, 1, c.attribute, 0x80, c.header};
    for (int layer = 0; layer < 3; ++layer)
      if (c.header & (1 << layer)) page.insert(page.end(), {0xFF, 0xFF, 0xFF, 0x00});
    page.insert(page.end(), {4, 7, 0});
    PrintDocument(9, {page});
    const Win32PrintCell cell = WIN32_PrinterCell();
    const int w = cell.width, h = cell.height;
    const Bitmap shot = Play(g_meta.picture, g_meta.width, g_meta.height);
    const int top = (c.from * h + 23) / 24, bottom = c.to * h / 24;
    ASSERT_LT(top, bottom);
    // The band over the whole cell width, and nothing else in the cell.
    EXPECT_EQ(shot.DarkIn(0, top, w, bottom), w * (bottom - top));
    EXPECT_EQ(shot.DarkIn(0, 0, w, h), w * (bottom - top));
  }
}

TEST_F(PrinterTest, TheRequestStreamAnswers) {
  // Configuration lines: "syntax error" in a reply of 32 bytes.
  const std::vector<std::uint8_t> config = Call({2, 'D', 'E', 'V', '=', 'x', 0});
  ASSERT_EQ(config.size(), 32u);
  EXPECT_EQ(config[0], 0);
  EXPECT_EQ(config[1], 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(config.data() + 2), "syntax error");
  // The capability record: the device and the thirteen modes.
  const std::vector<std::uint8_t> cap = Call({3});
  ASSERT_EQ(cap.size(), 897u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cap.data() + 3)), "Windows Printer");
  const char* names[] = {"WIN",   "WINS6", "WINS8", "WINS10", "WINS12", "WINC6", "WINC8",
                         "WINC10", "WINC12", "WINL6", "WINL8",  "WINL10", "WINL12"};
  for (int m = 0; m < 13; ++m) {
    const std::uint8_t* e = cap.data() + 64 + 64 * m;
    EXPECT_EQ(e[0], m + 1);
    EXPECT_EQ(e[1], m == 0 ? 0x81 : 0x80);
    EXPECT_EQ(std::vector<std::uint8_t>(e + 2, e + 11),
              (std::vector<std::uint8_t>{92, 64, 24, 24, 24, 1, 24, 24, 0xFF}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + 16)), names[m]);
  }
  EXPECT_EQ(cap.back(), 0);
  // The acknowledgement, then the request goes on to its end.
  EXPECT_EQ(Call({11, 13}), std::vector<std::uint8_t>{0});
  // A failing page call fails the request with FF FF.
  ASSERT_TRUE(Call({10, 1, 8, 0}).empty());
  g_meta.failPage = true;
  EXPECT_EQ(Call({6, 5, 'x', 4, 7, 0}), (std::vector<std::uint8_t>{0xFF, 0xFF}));
  g_meta.failPage = false;
  ASSERT_TRUE(Call({9, 0}).empty());
  // Without a printer context the document does not start.
  EXPECT_EQ(Call({8, 0}), (std::vector<std::uint8_t>{0xFF, 0xFF}));
}

TEST_F(PrinterTest, EachModeAsksForItsFont) {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  struct Case {
    int mode;
    const char* face;
    int points;  // 0: the default height
  };
  const Case cases[] = {{0, "Courier", 0},   {1, "Courier", 0},         {2, "Swiss", 6},
                        {5, "Swiss", 12},    {6, "Courier", 6},         {9, "Courier", 12},
                        {10, "Lucida Console", 6}, {13, "Lucida Console", 12}, {14, "Courier", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::uint8_t format[8] = {};
    WIN32_PrinterPageFormat(c.mode, format);
    EXPECT_EQ(WIN32_PrinterFontFace(), c.face);
    EXPECT_EQ(WIN32_PrinterFontHeight(), c.points ? -MulDiv(c.points, dpi, 72) : 0);
    const Win32PrintCell cell = WIN32_PrinterCell();
    EXPECT_EQ(format[0], std::min(g_meta.width / cell.width, 255));
    EXPECT_EQ(format[1], std::min(g_meta.height / cell.height, 255));
    EXPECT_EQ(std::vector<std::uint8_t>(format + 2, format + 8), (std::vector<std::uint8_t>{24, 24, 24, 1, 24, 24}));
  }
}

// kvnview-win prints a dump window to the "WINDOWS" printer: the printout
// waits for the print dialog, whose accepting makes the printer context
// (a metafile in this build of the program) that the printer draws the
// page on; the page shows the dump's rows on the cell grid of the mode.
TEST_F(PrinterTest, TheProgramPrintsADumpWindowOnTheContextOfThePrintDialog) {
  // The cells and the font of the mode, on a metafile of the same screen.
  constexpr int kMode = 9;  // WINC12: Courier 12 points
  std::uint8_t format[8] = {};
  WIN32_PrinterPageFormat(kMode, format);
  const Win32PrintCell cell = WIN32_PrinterCell();
  HFONT font = PrinterFont();
  ASSERT_NE(font, nullptr);
  std::string setup = dumprows::kScript;
  setup.erase(setup.find("Data.dump"));
  struct Case {
    const char* name;
    const char* print;  // the lines that print the dump window
  };
  const Case cases[] = {
      {"print prefix", "WinPrint.Data.dump 0x1000--0x102F\n"},
      {"window print", "Data.dump 0x1000--0x102F\nWINPRT\n"},
  };
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + "kvn_printdlg_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"printed.emf", "printlog.txt"}) DeleteFileA((dir + "\\" + name).c_str());
    std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\nPRINTER=WINDOWS\n";
    // The dialog's answer is taken once the script has ended.
    std::ofstream(dir + "\\kvn.cmm") << setup << "PRT.SELECT WINC12\n" << c.print;
    {
      wintest::WinProgram run("-c cfg.kvn", dir, "kvnview-win-metafile.exe");
      ASSERT_TRUE(run.Started());
      const std::string printed = dir + "\\printed.emf";
      ASSERT_TRUE(run.WaitFor([&] { return GetFileAttributesA(printed.c_str()) != INVALID_FILE_ATTRIBUTES; }, 60000))
          << run.Output();
      EXPECT_TRUE(run.Boxes().empty()) << run.Boxes()[0].text;
      // Closed as a user closes it (the quit question answered Yes).
      const std::vector<HWND> frames = run.Windows("KVN");
      ASSERT_FALSE(frames.empty());
      PostMessageA(frames[0], WM_CLOSE, 0, 0);
      EXPECT_EQ(run.Wait(), 0) << run.Output();
    }
    std::ifstream log(dir + "\\printlog.txt");
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged, "dialog context\ndocument KORVANE Printout\npage\n");
    HENHMETAFILE picture = GetEnhMetaFileA((dir + "\\printed.emf").c_str());
    ASSERT_NE(picture, nullptr);
    // The rows stand where the first address is printed: its cell gives
    // the place of the others.
    const std::vector<TextRecord> texts = Texts(picture);
    const TextRecord* first = nullptr;
    std::string all;
    for (const TextRecord& t : texts) {
      all += t.text + "|";
      if (!first && t.text.rfind(dumprows::kCells[0].text, 0) == 0) first = &t;
    }
    ASSERT_NE(first, nullptr) << all;
    EXPECT_EQ(first->x % cell.width, 0);
    EXPECT_EQ(first->y % cell.height, 0);
    const int columnOffset = first->x / cell.width - dumprows::kCells[0].column;
    const int lineOffset = first->y / cell.height - dumprows::kCells[0].line;
    const Bitmap page = Play(picture, g_meta.width, g_meta.height);
    for (const dumprows::Cells& row : dumprows::kCells)
      ExpectTextInCells(page, font, cell, row.text, row.column + columnOffset, row.line + lineOffset);
    DeleteEnhMetaFile(picture);
  }
  DeleteObject(font);
  for (const char* name : {"cfg.kvn", "kvn.cmm", "printed.emf", "printlog.txt"}) DeleteFileA((dir + "\\" + name).c_str());
  RemoveDirectoryA(dir.c_str());
}

// In kvnview-win a "PRINTER=" section with the device "WINDOWS" puts the
// printer into a slot, whose modes the PRinTer commands then select; the
// device takes no configuration lines.
TEST(Win32PrinterDevice, AConfigurationSectionMakesItAPrinterOfTheProgram) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + "kvn_print_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string base = "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\nPRINTER=WINDOWS\n";
  std::ofstream(dir + "\\kvn.cmm") << "PRT.SELECT WINC12\nOPEN #1 selected.txt /Create\nCLOSE #1\nQUIT 7\n";
  {
    std::ofstream(dir + "\\cfg.kvn") << base;
    wintest::WinProgram run("-c cfg.kvn", dir);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Wait(), 7) << run.Output();
    EXPECT_TRUE(run.Boxes().empty()) << run.Boxes()[0].text;
    EXPECT_NE(GetFileAttributesA((dir + "\\selected.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  }
  {
    std::ofstream(dir + "\\cfg.kvn") << base << "DEV=LPT1\n";
    wintest::WinProgram run("-c cfg.kvn", dir);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Wait(), 2) << run.Output();
    ASSERT_EQ(run.Boxes().size(), 1u);
    EXPECT_EQ(run.Boxes()[0].text.rfind("DEV=LPT1 (error:syntax error)\nCONFIG: cfg.kvn", 0), 0u) << run.Boxes()[0].text;
  }
  for (const char* name : {"cfg.kvn", "kvn.cmm", "selected.txt"}) DeleteFileA((dir + "\\" + name).c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
