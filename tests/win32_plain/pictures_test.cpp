// The plain parts of kvnview-win's menus, tool bar, status bar and graphic
// cells: picture descriptions into colour indexes and masks, item texts and
// accelerator key names, the menu, tool-bar and tool-tip request layouts,
// the status fields' edges and the decoding of graphic cells.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/display/wincells.h"
#include "platform/win32/display/winmenutext.h"
#include "platform/win32/display/winpicture.h"
#include "window/icontext.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Pictures -----------------------------------------------------------------------------

TEST(Win32Picture, LetterTable) {
  const std::string_view letters[32] = {"@X", "r", "g", "y", "b", "m", "c", "w", "sx", "R", "G",
                                        "Y",  "B", "M", "C", "SW", "o", "i", "p", "t", "d", "u",
                                        "z",  "a", "O", "I", "P", "T", "D", "U", "Z", "A"};
  for (int i = 0; i < 32; ++i)
    for (char c : letters[i]) EXPECT_EQ(WIN32_PictureLetterIndex(c), i) << c;
  for (char c : std::string_view(" .-#0Q\n"))
    EXPECT_EQ(WIN32_PictureLetterIndex(c), -1) << static_cast<int>(c);
  // 16 colours: 16 to 31 stand for the nearest of the first 16.
  const int folded[16] = {5, 2, 5, 2, 3, 6, 6, 6, 13, 10, 13, 10, 11, 14, 14, 14};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(WIN32_FoldPictureIndex(i), i);
    EXPECT_EQ(WIN32_FoldPictureIndex(16 + i), folded[i]);
  }
}

TEST(Win32Picture, RowsCountsAndBackground) {
  // "3r,2g": three pixels of index 1 on top, two of index 2 below them.
  const Win32PictureIndexes p = WIN32_PictureIndexes("3r,2g", false);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      int want = 7;
      if (r == 0 && c < 3) want = 1;
      if (r == 1 && c < 2) want = 2;
      EXPECT_EQ(p[r][c], want) << r << "," << c;
    }
  EXPECT_EQ(WIN32_PictureIndexes("3r,2g", true)[5][5], 0);  // masked pictures on index 0
  // Rows past 16 pixels are cut, rows past the 16th ignored, "]" ends.
  const Win32PictureIndexes cut = WIN32_PictureIndexes("20B\n" + std::string(16, ',') + "9R", false);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(cut[0][c], 12);
  for (int r = 1; r < 16; ++r) EXPECT_EQ(cut[r][0], 7);
  EXPECT_EQ(WIN32_PictureIndexes("r]g", false)[0][1], 7);
  // A line feed separates rows as "," does; another character is background.
  const Win32PictureIndexes lf = WIN32_PictureIndexes("r\n.g", false);
  EXPECT_EQ(lf[1][0], 7);
  EXPECT_EQ(lf[1][1], 2);
}

TEST(Win32Picture, MaskClearsEveryNonBlank) {
  const Win32PictureMask m = WIN32_MakeMask("2 r.,,10 3G");
  EXPECT_EQ(m[0], 0xFF & ~0x20 & ~0x10);  // columns 2 and 3: "r" and "."
  EXPECT_EQ(m[1], 0xFF);
  EXPECT_EQ(m[2], 0xFF);
  EXPECT_EQ(m[3], 0xFF);
  EXPECT_EQ(m[4], 0xFF);
  EXPECT_EQ(m[5], 0xFF & ~0x20 & ~0x10 & ~0x08);  // row 2, columns 10-12
  for (std::size_t i = 6; i < m.size(); ++i) EXPECT_EQ(m[i], 0xFF) << i;
}

TEST(Win32Picture, DescriptionsNamedAndCompressed) {
  // Names in any case; an unknown one gives no picture.
  const auto stop = WIN32_DescriptionText(":stop");
  ASSERT_TRUE(stop);
  EXPECT_EQ(*stop, X11_BuiltinIcon("STOP").substr(1));
  EXPECT_TRUE(WIN32_IsNamedIcon("Stop"));
  EXPECT_FALSE(WIN32_DescriptionText(":nosuchicon"));
  EXPECT_FALSE(WIN32_IsNamedIcon("nosuchicon"));
  EXPECT_EQ(X11_BuiltinIconCount(), 252);
  // The compressed form: the icon editor's encoding read back.
  IconPixels icon;
  for (auto& row : icon) row.fill(' ');
  for (int i = 0; i < 16; ++i) icon[i][i] = 'R', icon[i][15 - i] = 'b';
  const std::string compact = ICONED_CompactForm(icon);
  ASSERT_EQ(compact.front(), '=');
  const auto text = WIN32_DescriptionText(compact);
  ASSERT_TRUE(text);
  const Win32PictureIndexes p = WIN32_PictureIndexes(*text, false);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c)
      EXPECT_EQ(p[r][c], c == 15 - r ? 4 : c == r ? 9 : 7) << r << "," << c;
}

TEST(Win32Picture, BitmapBitsBottomUp) {
  Win32PictureIndexes p = WIN32_PictureIndexes("rg,", false);
  p[0][2] = 20;  // folds to 3
  const std::string eight = WIN32_PictureBits(p, 8);
  ASSERT_EQ(eight.size(), 256u);
  EXPECT_EQ(eight[15 * 16 + 0], 1);  // the top row is the last row of the bits
  EXPECT_EQ(eight[15 * 16 + 1], 2);
  EXPECT_EQ(eight[15 * 16 + 2], 20);
  EXPECT_EQ(eight[0], 7);
  const std::string four = WIN32_PictureBits(p, 4);
  ASSERT_EQ(four.size(), 128u);
  EXPECT_EQ(static_cast<std::uint8_t>(four[15 * 8]), 0x12);  // the even column in the high half
  EXPECT_EQ(static_cast<std::uint8_t>(four[15 * 8 + 1]), 0x37);
}

TEST(Win32Picture, ButtonTexts) {
  struct Case {
    std::string_view description;
    std::optional<std::string> picture;
    std::string label;
  };
  const Case cases[] = {
      {"[:stop]Stop", ":stop", "Stop"},
      {"[[x]", std::nullopt, "[x]"},
      {"Plain", std::nullopt, "Plain"},
      {"[3r", "3r", ""},
  };
  for (const Case& c : cases) {
    const Win32ButtonText t = WIN32_SplitButtonText(c.description);
    EXPECT_EQ(t.picture, c.picture) << c.description;
    EXPECT_EQ(t.label, c.label) << c.description;
  }
}

TEST(Win32Picture, LetterPictures) {
  // A glyph of one full column at its right edge and a mark in its top row.
  const auto glyph = [](unsigned char c) {
    Win32LetterGlyph g{};
    if (c == ' ') return g;
    for (auto& row : g) row = 0x01;
    g[0] = 0x80;
    return g;
  };
  const Win32PictureIndexes one = WIN32_LetterPicture("A,R", glyph);
  EXPECT_EQ(one[0][4], 9);    // the glyph's left column at 4
  EXPECT_EQ(one[5][11], 9);   // its right edge at 11
  EXPECT_EQ(one[15][11], 7);  // 15 glyph rows only
  EXPECT_EQ(one[5][10], 7);
  const Win32PictureIndexes two = WIN32_LetterPicture("AB,q", glyph);  // not a colour letter: index 8
  EXPECT_EQ(two[3][7], 8);
  EXPECT_EQ(two[3][15], 8);
  EXPECT_EQ(two[0][8], 8);
  const Win32PictureIndexes plain = WIN32_LetterPicture("ABC", glyph);  // no ",": index 0, third letter left out
  EXPECT_EQ(plain[3][15], 0);
  EXPECT_EQ(plain[3][14], 7);
  // A named icon behind the letter.
  const Win32PictureIndexes behind = WIN32_LetterPicture("\x01,G,stop", glyph);
  EXPECT_EQ(behind, WIN32_PictureIndexes(*WIN32_DescriptionText(":stop"), false));
}

// ---- Item texts and accelerators ----------------------------------------------------------

TEST(Win32MenuText, AcceleratorKeyNames) {
  struct Case {
    std::string_view text;
    std::uint8_t flags;
    std::uint16_t key;
  };
  constexpr std::uint8_t V = kWin32AccelVirtKey, C = kWin32AccelControl, S = kWin32AccelShift, A = kWin32AccelAlt;
  const Case cases[] = {
      {"CTRL+O", V | C, 'O'},     {"ctrl+o", V | C, 'O'},       {"F1", V, 0x70},
      {"F9", V, 0x78},            {"F10", V, 0x79},             {"F12", V, 0x7B},
      {"F19", V, 0x82},           {"F0", V, 0},                 {"F20", V, 0},
      {"SHIFT+F5", V | S, 0x74},  {"ALT+CTRL+SHIFT+7", V | A | C | S, '7'},
      {"CTRL+", V | C, 0},        {"CTRL+OO", V | C, 0},        {"DEL", V, 0},
      {"", V, 0},                 {"CTRL+ O", V | C, 0},
  };
  for (const Case& c : cases) {
    const Win32AccelEntry e = WIN32_ReadAcceleratorKey(c.text);
    EXPECT_EQ(e.flags, c.flags) << c.text;
    EXPECT_EQ(e.key, c.key) << c.text;
  }
}

TEST(Win32MenuText, ItemTexts) {
  struct Case {
    std::string_view text;
    bool accelerators;
    std::string icon, label;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"[:load]&Open..., CTRL+O", true, ":load", "&Open...\tCTRL+O", "CTRL+O"},
      {"[:load]&Open..., CTRL+O", false, ":load", "&Open..., CTRL+O", std::nullopt},
      {"[[x] item;Alt+X", true, "", "[x] item\tAlt+X", std::nullopt},
      {"Plain", true, "", "Plain", std::nullopt},
      {"[noclose", false, "noclose", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const Win32ItemText t = WIN32_ItemText(c.text, c.accelerators);
    EXPECT_EQ(t.icon, c.icon) << c.text;
    EXPECT_EQ(t.label, c.label) << c.text;
    EXPECT_EQ(t.keyText, c.key) << c.text;
  }
  EXPECT_EQ(WIN32_Mnemonic("Cu&t\tCtrl+X"), 'T');
  EXPECT_EQ(WIN32_Mnemonic("A&&B"), '&');  // only the first "&" counts
  EXPECT_EQ(WIN32_Mnemonic("None"), 0);
  EXPECT_EQ(WIN32_Mnemonic("End&"), 0);
}

TEST(Win32MenuText, MenuRequestEntries) {
  // A pop-up "File" (special 1) with an item, its end, a separator, the
  // translation of an Edit item, and the end of a continued list.
  Bytes s = {5, 0, 0, 1};
  for (char c : std::string_view("&File")) s.push_back(static_cast<std::uint8_t>(c));
  s.insert(s.end(), {0, 0x83, 7, 0});
  for (char c : std::string_view("[:load]Open, CTRL+O")) s.push_back(static_cast<std::uint8_t>(c));
  s.insert(s.end(), {0, 8, 0, 0, 0, 16, 0xFF, 0xFF, 0, 10, 0, 0, 'C', 'u', 't', 1, 'S', 'c', 'h', 0, 255});
  const auto e = WIN32_ReadMenuEntries(s, 0);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->complete);
  ASSERT_EQ(e->entries.size(), 5u);
  EXPECT_EQ(WIN32_MenuEntryKind(e->entries[0].entryByte), Win32MenuEntryKind::Popup);
  EXPECT_EQ(e->entries[0].special, 1);
  EXPECT_EQ(e->entries[0].text, "&File");
  EXPECT_EQ(WIN32_MenuEntryKind(e->entries[1].entryByte), Win32MenuEntryKind::Command);
  EXPECT_EQ(e->entries[1].identifier, 7);
  EXPECT_EQ(WIN32_MenuCommandId(e->entries[1].identifier), 519);
  EXPECT_EQ(e->entries[1].entryByte & kWin32MenuGreyed, kWin32MenuGreyed);
  EXPECT_EQ(WIN32_MenuEntryKind(e->entries[2].entryByte), Win32MenuEntryKind::EndPopup);
  EXPECT_EQ(WIN32_MenuEntryKind(e->entries[3].entryByte), Win32MenuEntryKind::Separator);
  EXPECT_EQ(WIN32_MenuCommandId(e->entries[3].identifier), 208);
  EXPECT_EQ(WIN32_MenuEntryKind(e->entries[4].entryByte), Win32MenuEntryKind::Translation);
  EXPECT_EQ(WIN32_TranslationFor(e->entries[4].text, "Cut"), "Sch");
  EXPECT_FALSE(WIN32_TranslationFor(e->entries[4].text, "Cu"));
  EXPECT_FALSE(WIN32_TranslationFor(e->entries[4].text, "Copy"));
  // Cut anywhere before the end: nothing.
  for (std::size_t n = 0; n < s.size(); ++n)
    EXPECT_FALSE(WIN32_ReadMenuEntries(std::span(s).first(n), 0)) << n;
}

TEST(Win32MenuText, BuiltinTables) {
  std::vector<int> ids;
  for (const Win32BuiltinItem* i = kWin32EditItems; i->identifier; ++i) ids.push_back(i->identifier);
  EXPECT_EQ(ids, (std::vector<int>{91, 1, 89, 88, 90, 87, 1, 94, 95, 84, 83, 1, 85, 86, 1}));
  ids.clear();
  for (const Win32BuiltinItem* i = kWin32WindowItems; i->identifier; ++i) ids.push_back(i->identifier);
  EXPECT_EQ(ids, (std::vector<int>{97, 98, 99, 100, 1}));
  // Every icon they name is a named icon.
  for (const Win32BuiltinItem* table : {kWin32EditItems, kWin32WindowItems})
    for (const Win32BuiltinItem* i = table; i->identifier; ++i) {
      if (*i->icon) {
        EXPECT_TRUE(WIN32_IsNamedIcon(i->icon + 1)) << i->icon;
      }
    }
}

TEST(Win32MenuText, ToolBarRequest) {
  Bytes s = {255, 2, 3, 0};
  for (char c : std::string_view("Go")) s.push_back(static_cast<std::uint8_t>(c));
  s.push_back(0);
  for (char c : std::string_view("[:go]")) s.push_back(static_cast<std::uint8_t>(c));
  s.insert(s.end(), {0, 16, 0, 0, 0, 0, 2, 0xFF, 0xFF, 'B', 0, '3', 'r', 0, 0});
  const auto t = WIN32_ReadToolBarRequest(s, 0);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->add);
  ASSERT_EQ(t->items.size(), 3u);
  EXPECT_TRUE(t->items[0].Button());
  EXPECT_EQ(t->items[0].command, 515);
  EXPECT_EQ(t->items[0].tip, "Go");
  EXPECT_EQ(t->items[0].picture, ":go");
  EXPECT_TRUE(t->items[1].Separator());
  EXPECT_EQ(t->items[2].command, 208);  // the break button
  EXPECT_EQ(t->items[2].picture, "3r");
  for (std::size_t n = 0; n + 1 < s.size(); ++n) EXPECT_FALSE(WIN32_ReadToolBarRequest(std::span(s).first(n), 0)) << n;
  // At most 500 items are read.
  Bytes many = {1};
  for (int i = 0; i < 600; ++i) many.insert(many.end(), {16, 0, 0, 0, 0});
  EXPECT_EQ(WIN32_ReadToolBarRequest(many, 0)->items.size(), 500u);
}

TEST(Win32MenuText, ToolTipRequest) {
  const Bytes s = {4, 3, 9, 1, 2, 0, 'h', 'i', 0, 99};
  const auto t = WIN32_ReadToolTipRequest(s, 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->first.window, 4);
  EXPECT_EQ(t->first.flags, 3);
  EXPECT_EQ(t->first.right, 9);
  EXPECT_EQ(t->first.bottom, 1);
  EXPECT_EQ(t->first.left, 2);
  EXPECT_EQ(t->first.top, 0);
  EXPECT_EQ(t->first.text, "hi");
  EXPECT_EQ(t->second, 9u);
  EXPECT_FALSE(WIN32_ReadToolTipRequest(std::span(s).first(8), 0));
}

// ---- Status fields ------------------------------------------------------------------------

TEST(Win32StatusFields, EdgesFromWidthCodes) {
  // 7 pixels a character: the width of the sample's first n characters.
  const auto measure = [](std::string_view t) { return static_cast<int>(t.size()) * 7; };
  // Field 0 (its code unused) and fields of 10, 20 and 5 characters.
  const Bytes codes = {255, 10, 20, 5};
  const auto e = WIN32_StatusFieldEdges(codes, 1000, measure);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[3], (Win32FieldEdges{1000 - 20 - 35 - 8, 980}));
  EXPECT_EQ(e[2], (Win32FieldEdges{e[3].left - 2 - 140 - 8, e[3].left - 2}));
  EXPECT_EQ(e[1], (Win32FieldEdges{e[2].left - 2 - 70 - 8, e[2].left - 2}));
  EXPECT_EQ(e[0], (Win32FieldEdges{0, e[1].left - 2}));
  // No field defined: one field over the width less 20 pixels.
  EXPECT_EQ(WIN32_StatusFieldEdges({}, 300, measure), (std::vector<Win32FieldEdges>{{0, 280}}));
  // Codes above 60 are limited to the sample's length.
  const Bytes wide = {0, 200};
  EXPECT_EQ(WIN32_StatusFieldEdges(wide, 1000, measure)[1].left, 980 - 60 * 7 - 8);
  // A width that cannot be measured: the field starts at 0, and so does the rest.
  const auto unknown = WIN32_StatusFieldEdges(codes, 1000, [](std::string_view) { return -1; });
  EXPECT_EQ(unknown[3], (Win32FieldEdges{0, 980}));
  EXPECT_EQ(unknown[0], (Win32FieldEdges{0, 0}));
  EXPECT_EQ(WIN32_StatusFieldText(std::string(5000, 'a'), 0).size(), 4095u);
  EXPECT_EQ(WIN32_StatusFieldText(std::string(5000, 'a'), 1).size(), 255u);
}

// ---- Graphic cells ------------------------------------------------------------------------

TEST(Win32Cells, Grids) {
  struct Case {
    int w, h, unit, columns, rows, bits;
  };
  const Case cases[] = {{8, 16, 1, 8, 16, 8}, {7, 14, 1, 7, 14, 7}, {6, 12, 1, 6, 12, 6}, {5, 10, 1, 5, 10, 5},
                        {16, 32, 2, 8, 16, 8}, {10, 20, 2, 5, 10, 5}, {8, 18, 2, 4, 9, 5}};
  for (const Case& c : cases) {
    const Win32CellGrid g = WIN32_CellGrid(c.w, c.h);
    EXPECT_EQ(g.unit, c.unit) << c.w << "x" << c.h;
    EXPECT_EQ(g.columns, c.columns) << c.w << "x" << c.h;
    EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h;
    EXPECT_EQ(g.bitColumns, c.bits) << c.w << "x" << c.h;
  }
  std::vector<std::uint16_t> row(8, 0);
  WIN32_SetColumnBits(row, 5, 0x10, 0x11);  // bits 4 and 0: columns 0 and 4
  EXPECT_EQ(row, (std::vector<std::uint16_t>{0x10, 0, 0, 0, 0x10, 0, 0, 0}));
}

TEST(Win32Cells, PixelCellLayerLists) {
  const Win32CellGrid g = WIN32_CellGrid(8, 16);
  // Layer 0: one byte at row 3, repeated for three rows; no extra marks.
  const Bytes s = {0x41, 0x31, 0xFF, 0xF3, 0xF0, 7};
  const auto c = WIN32_DecodePixelCell(s, 0, 3, g);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->end, 5u);
  for (int r = 0; r < 16; ++r)
    for (int col = 0; col < 8; ++col) EXPECT_EQ(c->At(g, r, col), r >= 3 && r <= 6 ? 1 : 0) << r << "," << col;
  // A control byte 0x30 announces 16 bytes for rows 3 onwards (past the
  // 16th row dropped); layer 1 with the marker and the overlay.
  Bytes t = {0x52 | 0x80, 0x30};
  for (int i = 0; i < 16; ++i) t.push_back(0x80);
  t.insert(t.end(), {0xF0, 'A', 0x25});
  const auto d = WIN32_DecodePixelCell(t, 0, 2, g);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->end, t.size());
  EXPECT_EQ(d->overlay, 'A');
  for (int r = 0; r < 16; ++r) EXPECT_EQ(d->At(g, r, 0), r >= 3 ? 2 : 0) << r;
  EXPECT_EQ(d->At(g, 2, 5), 0x100);
  // Extra marks: stripes of 0x400 and the row mask of 0x4000.
  const Bytes u = {0x00, 0x01 | 0x10, 0x01, 0x40, 0x05, 0x00};
  const auto m = WIN32_DecodePixelCell(u, 0, 3, g);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->At(g, 9, 7), 0x400);
  EXPECT_EQ(m->At(g, 0, 1), 0x4000);
  EXPECT_EQ(m->At(g, 2, 1), 0x4000);
  EXPECT_EQ(m->At(g, 1, 1), 0);
  // Kind 5: eight layers, no flags.
  const Bytes k5 = {0x80, 0x01, 0x01, 0xF0};
  const auto five = WIN32_DecodePixelCell(k5, 0, 5, g);
  ASSERT_TRUE(five);
  EXPECT_EQ(five->At(g, 0, 7), 0x80);
  EXPECT_EQ(five->end, 4u);
  for (std::size_t n = 0; n < t.size(); ++n) EXPECT_FALSE(WIN32_DecodePixelCell(std::span(t).first(n), 0, 2, g));
}

TEST(Win32Cells, TrueColourRuns) {
  const Win32CellGrid g = WIN32_CellGrid(4, 2);
  const Bytes s = {0x80, 3, 0x10, 0x20, 0x30, 255, 1, 2, 3, 0, 'x'};
  const auto c = WIN32_DecodeTrueColourCell(s, 0, g);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->end, s.size());
  EXPECT_EQ(c->overlay, 'x');
  ASSERT_EQ(c->pixels.size(), 8u);
  EXPECT_EQ(c->pixels[0], 0x302010u);
  EXPECT_EQ(c->pixels[2], 0x302010u);
  EXPECT_EQ(c->pixels[3], 0x030201u);  // the long run stops at the cell's end
  EXPECT_EQ(c->pixels[7], 0x030201u);
  for (std::size_t n = 0; n < s.size(); ++n) EXPECT_FALSE(WIN32_DecodeTrueColourCell(std::span(s).first(n), 0, g));
}

TEST(Win32Cells, WaveformLanes) {
  // Width 10: each of the lanes 4 to 0 takes two pixel columns.
  const Bytes s = {0x01 | 0x08, 0b10100};
  const auto c = WIN32_DecodeWaveCell(s, 0, 23, 10);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->words, (std::vector<std::uint16_t>{1, 1, 0, 0, 1, 1, 0, 0, 0, 0}));
  for (int w : {8, 7, 6}) EXPECT_EQ(WIN32_WaveBit(w, 0), w - 1);
  EXPECT_EQ(WIN32_WaveBit(9, 4), 0);
  EXPECT_EQ(WIN32_WaveBit(9, 5), -1);
  // Kind 22: an overlay character makes every pixel style 7.
  const Bytes o = {0x01 | 0x08 | 0x80, 0x80, 'Q'};
  const auto d = WIN32_DecodeWaveCell(o, 0, 22, 8);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->overlay, 'Q');
  for (std::uint16_t v : d->words) EXPECT_EQ(v & 7, 7);
  EXPECT_EQ(d->present, 0x80);
  // The long form: layers 8-10, the extension byte with layer 11 and 4-7.
  const Bytes l = {0x10 | 0x20 | 0x80, 0xF0, 0x0F, 0x04 | 0x40, 0x01, 0x80};
  const auto e = WIN32_DecodeWaveCell(l, 0, 24, 8);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->end, l.size());
  EXPECT_EQ(e->words[0], 0x100 | 0x40);
  EXPECT_EQ(e->words[3], 0x100);
  EXPECT_EQ(e->words[4], 0x400);
  EXPECT_EQ(e->words[7], 0x400 | 0x800);
  EXPECT_EQ(e->present, 0x1000 | 0x2000 | 0x8000 | 0x400 | 0x40);
  for (std::size_t n = 0; n < l.size(); ++n) EXPECT_FALSE(WIN32_DecodeWaveCell(std::span(l).first(n), 0, 24, 8));
}

// A run: the cells that follow directly or after "3 n", up to another byte
// below 5; the stream's end inside a cell cuts it.
TEST(Win32Cells, GraphicRunsEndAtTheNextByteBelowFive) {
  const Win32CellGrid g = WIN32_CellGrid(2, 1);
  // True-colour cells of two pixels: header, one run of two, the end.
  const auto cell = [](std::uint8_t red) { return Bytes{0x05, 2, 0, 0, red, 0}; };
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  struct Case {
    const char* what;
    Bytes stream;
    int count;
    std::vector<std::pair<std::uint32_t, int>> cells;  // red << 16 and how often shown
    std::size_t end;
    bool cut;
  };
  const Case cases[] = {
      {"one cell, then the end byte", join({cell(1), {4}}), 1, {{0x010000, 1}}, 6, false},
      {"cells side by side", join({cell(1), cell(2), {1, 0}}), 2, {{0x010000, 2}, {0x020000, 1}}, 12, false},
      {"a repeat between cells", join({cell(1), {3, 7}, cell(2), {2, 0, 0}}), 1, {{0x010000, 1}, {0x020000, 7}}, 14,
       false},
      {"a repeat of none", join({cell(1), {3, 0}, cell(2), {4}}), 1, {{0x010000, 1}, {0x020000, 0}}, 14, false},
      {"a zero byte ends it", join({cell(1), {0}, cell(2)}), 1, {{0x010000, 1}}, 6, false},
      {"a repeat cut at the stream's end stays the stream's", join({cell(1), {3, 2}}), 1, {{0x010000, 1}}, 6, false},
      {"the stream's end", cell(3), 1, {{0x030000, 1}}, 6, false},
      {"a cell cut", join({cell(1), {0x05, 2, 0}}), 1, {{0x010000, 1}}, 6, true},
  };
  for (const Case& c : cases) {
    const std::span<const std::uint8_t> s(c.stream);
    const auto run = WIN32_ReadGraphicRun<Win32TrueColourCell>(
        s, 0, c.count, [&](std::size_t at) { return WIN32_DecodeTrueColourCell(s, at, g); });
    std::vector<std::pair<std::uint32_t, int>> got;
    for (const auto& [tc, n] : run.cells) got.emplace_back(tc.pixels[0], n);
    EXPECT_EQ(got, c.cells) << c.what;
    EXPECT_EQ(run.end, c.end) << c.what;
    EXPECT_EQ(run.cut, c.cut) << c.what;
  }
  // The overlay characters of a run, a blank for each cell shown without one.
  Win32GraphicRun<Win32TrueColourCell> run;
  run.cells = {{Win32TrueColourCell{{}, 'A', 0}, 2}, {Win32TrueColourCell{{}, -1, 0}, 1},
               {Win32TrueColourCell{{}, 'B', 0}, 0}, {Win32TrueColourCell{{}, 'C', 0}, 1}};
  EXPECT_EQ(run.Overlay(), "AA C");
  EXPECT_EQ(run.Shown(), 4);
  run.cells = {{Win32TrueColourCell{{}, -1, 0}, 3}};
  EXPECT_EQ(run.Overlay(), "");
}

// A true-colour run wider than 4096 or higher than 32 pixels goes through
// the DIB in parts; each part lands where it belongs and nothing is
// written past the DIB.
TEST(Win32Cells, TrueColourRunsGoThroughTheBitmapInParts) {
  struct PartsCase {
    int width, height;
    std::vector<Win32RunPart> parts;
  };
  const PartsCase partCases[] = {
      {80, 16, {{0, 0, 80, 16}}},
      {4096, 32, {{0, 0, 4096, 32}}},
      {4100, 40, {{0, 0, 4096, 32}, {4096, 0, 4, 32}, {0, 32, 4096, 8}, {4096, 32, 4, 8}}},
      {0, 16, {}},
  };
  for (const PartsCase& c : partCases)
    EXPECT_EQ(WIN32_TrueColourParts(c.width, c.height), c.parts) << c.width << " x " << c.height;

  // Cells 10 x 40 pixels (the wide grid, 5 x 20 units): column 0 of each
  // unit row in one colour and the rest in another, the lowest four unit
  // rows in two more; 300 of one cell, then 200 of a second.
  const Win32CellGrid g = WIN32_CellGrid(10, 40);
  ASSERT_EQ(g.unit, 2);
  const auto picture = [&](std::uint32_t base) {
    Win32TrueColourCell c;
    for (int r = 0; r < g.rows; ++r)
      for (int col = 0; col < g.columns; ++col)
        c.pixels.push_back(base + (r >= 16 ? 2u : 0u) + (col == 0 ? 1u : 0u));
    return c;
  };
  Win32GraphicRun<Win32TrueColourCell> run;
  run.cells = {{picture(0x100), 300}, {picture(0x200), 200}};
  const int width = run.Shown() * 10, height = 40;
  constexpr std::size_t kGuard = 64;
  constexpr std::uint32_t kUntouched = 0xDEADBEEF;
  const std::size_t size = static_cast<std::size_t>(kWin32TrueColourWidth) * kWin32TrueColourHeight;
  std::vector<std::uint32_t> dib(size + 2 * kGuard, kUntouched);
  const std::span<std::uint32_t> bits = std::span(dib).subspan(kGuard, size);
  const auto expected = [&](int x, int y) {
    const std::uint32_t base = x / 10 < 300 ? 0x100 : 0x200;
    return base + (y / 2 >= 16 ? 2u : 0u) + ((x % 10) / 2 == 0 ? 1u : 0u);
  };
  int checked = 0;
  for (const Win32RunPart& part : WIN32_TrueColourParts(width, height)) {
    WIN32_FillTrueColourPart(run, g, 10, part, bits, kWin32TrueColourWidth);
    for (int y = 0; y < part.rows; ++y)
      for (int x = 0; x < part.columns; ++x) {
        const std::uint32_t got = bits[static_cast<std::size_t>(y) * kWin32TrueColourWidth + x];
        if (got != expected(part.left + x, part.top + y)) {
          ADD_FAILURE() << "pixel " << part.left + x << "," << part.top + y;
          return;
        }
        ++checked;
      }
  }
  EXPECT_EQ(checked, width * height);
  // A part larger than the DIB is cut to it.
  WIN32_FillTrueColourPart(run, g, 10, Win32RunPart{0, 0, width, height}, bits, kWin32TrueColourWidth);
  for (std::size_t i = 0; i < kGuard; ++i) {
    EXPECT_EQ(dib[i], kUntouched) << "before the DIB, " << i;
    EXPECT_EQ(dib[kGuard + size + i], kUntouched) << "after the DIB, " << i;
  }
}

// The rectangles of a grid of pixel-cell states: runs of equal words per
// row, whole-width rows merged with the equal rows below them.
TEST(Win32Cells, GridFillsMergeWholeRowsDownwards) {
  struct Case {
    const char* what;
    int columns, rows;
    std::vector<std::uint16_t> words;
    std::vector<Win32GridFill> fills;
  };
  const Case cases[] = {
      {"all equal", 3, 2, {5, 5, 5, 5, 5, 5}, {{0, 0, 3, 2, 5}}},
      {"runs in a row", 4, 1, {1, 1, 2, 1}, {{0, 0, 2, 1, 1}, {2, 0, 1, 1, 2}, {3, 0, 1, 1, 1}}},
      {"a whole row, then another", 2, 3, {1, 1, 1, 1, 2, 2}, {{0, 0, 2, 2, 1}, {0, 2, 2, 1, 2}}},
      // Equal rows that are not one run each stay one row high.
      {"equal mixed rows", 2, 2, {1, 2, 1, 2}, {{0, 0, 1, 1, 1}, {1, 0, 1, 1, 2}, {0, 1, 1, 1, 1}, {1, 1, 1, 1, 2}}},
      {"too few words", 2, 2, {1, 1, 1}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(WIN32_GridFills(c.words, c.columns, c.rows), c.fills) << c.what;
  // The cells of a run side by side, repeats copied.
  const Win32CellGrid g = WIN32_CellGrid(2, 2);
  Win32GraphicRun<Win32PixelCell> run;
  run.cells = {{Win32PixelCell{{1, 2, 3, 4}, -1, 0}, 2}, {Win32PixelCell{{5, 6, 7, 8}, -1, 0}, 1}};
  EXPECT_EQ(WIN32_PixelRunWords(run, g, 3), (std::vector<std::uint16_t>{1, 2, 1, 2, 5, 6, 3, 4, 3, 4, 7, 8}));
  EXPECT_EQ(WIN32_PixelRunWords(run, g, 1), (std::vector<std::uint16_t>{1, 2, 3, 4}));
  // A waveform run: one row of pixel columns; what its shown cells hold.
  Win32GraphicRun<Win32WaveCell> waves;
  waves.cells = {{Win32WaveCell{{1, 2}, 0x10, -1, 0}, 2}, {Win32WaveCell{{3, 3}, 0x8000, -1, 0}, 0},
                 {Win32WaveCell{{4, 4}, 0x400, -1, 0}, 1}};
  const Win32WaveRow row = WIN32_WaveRunRow(waves, 3);
  EXPECT_EQ(row.words, (std::vector<std::uint16_t>{1, 2, 1, 2, 4, 4}));
  EXPECT_EQ(row.present, 0x10 | 0x400);
}

}  // namespace
