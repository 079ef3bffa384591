// Icon texts: the text-row reader, the built-in table and the compact-icon
// decoder, on plain memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "window/icontext.h"

namespace {

// Builds the symbols of a compact icon from bit fields.
class CompactWriter {
 public:
  CompactWriter& Bits(int value, int count) {
    for (int i = 0; i < count; ++i) bits_.push_back((value >> i) & 1);
    return *this;
  }
  std::string Symbols() const {
    std::string out;
    for (std::size_t i = 0; i < bits_.size(); i += 6) {
      int v = 0;
      for (std::size_t k = 0; k < 6 && i + k < bits_.size(); ++k) v |= bits_[i + k] << k;
      if (v < 10) out += static_cast<char>('0' + v);
      else if (v == 10) out += '@';
      else if (v < 37) out += static_cast<char>('A' + v - 11);
      else if (v < 63) out += static_cast<char>('a' + v - 37);
      else out += '/';
    }
    return out;
  }

 private:
  std::vector<int> bits_;
};

std::string Row(const std::string& rows, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = rows.find(',', start) + 1;
  return rows.substr(start, rows.find(',', start) - start);
}

TEST(IconText, RunsAndCounts) {
  struct Case {
    const char* rows;
    int width, height;
    std::vector<int> pixels;
  };
  const int B = kIconBackground;
  const std::vector<Case> cases = {
      {"3R", 4, 1, {73, 73, 73, B}},          // a count before the letter
      {"R3", 4, 1, {73, B, B, B}},            // a trailing count is dropped
      {"E@Ss", 4, 1, {B, kIconInk, kIconLight, kIconDark}},  // E has no colour
      {"X,,W", 1, 3, {64, B, 79}},            // an empty row still takes a row
      {"X\nW]r", 1, 3, {64, 79, B}},          // newline rows, "]" ends
      {"20X", 3, 1, {64, 64, 64}},            // clipped at the picture's edge
      {"0X1X", 3, 1, {64, 64, B}},            // counts 0 and 1 paint one pixel
  };
  for (const Case& c : cases) EXPECT_EQ(X11_RenderIconText(c.rows, c.width, c.height), c.pixels) << c.rows;
}

TEST(IconText, BuiltinTable) {
  EXPECT_EQ(X11_BuiltinIconCount(), 252);
  EXPECT_EQ(X11_BuiltinIconName(0), "DUMP");
  EXPECT_EQ(X11_BuiltinIconName(9), "KVN");
  EXPECT_EQ(X11_BuiltinIconName(251), "EMPTY");
  const std::string dump(X11_BuiltinIcon("DUMP"));
  EXPECT_EQ(dump.rfind("[15W,15WX,", 0), 0u) << dump;
  EXPECT_EQ(X11_BuiltinIcon("EMPTY"), "[ ]");
  EXPECT_TRUE(X11_IconExists("uppage1"));
  EXPECT_EQ(X11_BuiltinIcon("uppage1"), X11_BuiltinIcon("UPPAGE1"));
  EXPECT_FALSE(X11_IconExists("NOSUCHICON"));
  EXPECT_TRUE(X11_BuiltinIcon("NOSUCHICON").empty());
  // Names are compared on their first 39 characters.
  const std::string long40 = "DUMP" + std::string(36, 'X');
  EXPECT_FALSE(X11_IconExists(long40));
  EXPECT_FALSE(X11_IconExists(std::string(39, 'A') + "B"));
  // Every icon fits 16 x 16 and every one but EMPTY and COLORNONE's inside has ink.
  for (int i = 0; i < X11_BuiltinIconCount(); ++i) {
    int rows = 0;
    bool ink = false;
    X11_ReadIconText(X11_BuiltinIconText(i).substr(1), [&](const IconRun& r) {
      EXPECT_LE(r.x + r.count, 16) << X11_BuiltinIconName(i);
      rows = std::max(rows, r.y + 1);
      ink = true;
    });
    EXPECT_LE(rows, 16) << X11_BuiltinIconName(i);
    if (X11_BuiltinIconName(i) != "EMPTY") {
      EXPECT_TRUE(ink) << X11_BuiltinIconName(i);
    }
  }
  // The swatches show their standard colour inside the frame.
  const std::vector<int> red = X11_RenderIconText(X11_BuiltinIcon("colorred").substr(1), 16, 16);
  EXPECT_EQ(red[8 * 16 + 8], 73);
  EXPECT_EQ(red[2 * 16 + 2], 64);
  // The program icon: 48 rows of 48.
  const std::vector<int> program = X11_RenderIconText(X11_ProgramIconText(), 48, 48);
  EXPECT_EQ(program[2 * 48 + 2], 64);
}

TEST(IconText, IconForms) {
  EXPECT_EQ(X11_IconRows("[:dump]"), std::string(X11_BuiltinIcon("DUMP").substr(1)));
  EXPECT_EQ(X11_IconRows("[:nothing]"), "");
  EXPECT_EQ(X11_IconRows("[3R,X]"), "3R,X");
  EXPECT_EQ(X11_IconRows("[=0]").size(), 16u * 17u);
}

TEST(CompactIcon, SymbolsAndBits) {
  EXPECT_EQ(X11_CompactSymbolValue('0'), 0);
  EXPECT_EQ(X11_CompactSymbolValue('9'), 9);
  EXPECT_EQ(X11_CompactSymbolValue('@'), 10);
  EXPECT_EQ(X11_CompactSymbolValue('A'), 11);
  EXPECT_EQ(X11_CompactSymbolValue('Z'), 36);
  EXPECT_EQ(X11_CompactSymbolValue('a'), 37);
  EXPECT_EQ(X11_CompactSymbolValue('z'), 62);
  EXPECT_EQ(X11_CompactSymbolValue('/'), 63);
  const std::vector<std::uint8_t> digits = {0b101101, 0b000011};
  std::size_t pos = 0;
  EXPECT_EQ(X11_ReadBits(digits, pos, 1), 1u);
  EXPECT_EQ(X11_ReadBits(digits, pos, 7), 0b1110110u);  // across the digit boundary
  EXPECT_EQ(pos, 8u);
  EXPECT_EQ(X11_ReadBits(digits, pos, 8), 0u);  // past the end: zeros
}

TEST(CompactIcon, WithoutColourTableOnePlane) {
  // Rows 2..3, columns 4..6: row 2 set 1 0 1, row 3 copies row 2.
  CompactWriter w;
  w.Bits(0, 1);                       // no colour table: blank and "@"
  w.Bits(0, 1).Bits(2, 4).Bits(4, 4);  // rows; elements 4..6
  w.Bits(1, 4).Bits(2, 4);            // lines 2..3
  w.Bits(0, 1).Bits(1, 1).Bits(0, 1).Bits(1, 1);  // line 2: pixel bits
  w.Bits(1, 1).Bits(0, 1);            // line 3: copy of line 2
  const std::string rows = X11_DecodeCompactIcon(w.Symbols() + "]");
  ASSERT_EQ(rows.size(), 16u * 17u);
  EXPECT_EQ(Row(rows, 2), "    @ @         ");
  EXPECT_EQ(Row(rows, 3), "    @ @         ");
  EXPECT_EQ(Row(rows, 1), std::string(16, ' '));
  EXPECT_EQ(Row(rows, 4), std::string(16, ' '));
}

TEST(CompactIcon, ColourTableColumnsAndNamedSource) {
  // Three colours: value 1 "R", 2 "b"; plane 1 in column 0 rows 0..1,
  // plane 2 in row 5, and row 6 copied from the named row 5.
  CompactWriter w;
  w.Bits(1, 1).Bits(3, 5).Bits(' ', 7).Bits('R', 7).Bits('b', 7);
  w.Bits(1, 1).Bits(1, 4).Bits(0, 4).Bits(0, 4).Bits(0, 4);  // columns; elements 0..1; line 0
  w.Bits(0, 1).Bits(1, 1).Bits(1, 1);                         // column 0: rows 0 and 1
  w.Bits(0, 1).Bits(2, 4).Bits(0, 4).Bits(1, 4).Bits(5, 4);   // rows; elements 0..2; lines 5..6
  w.Bits(0, 1).Bits(1, 1).Bits(1, 1).Bits(0, 1);              // row 5: columns 0, 1 set
  w.Bits(1, 1).Bits(1, 1).Bits(5, 4);                         // row 6: copy of the named row 5
  const std::string rows = X11_DecodeCompactIcon(w.Symbols());
  EXPECT_EQ(Row(rows, 0), "R               ");
  EXPECT_EQ(Row(rows, 1), "R               ");
  EXPECT_EQ(Row(rows, 5), "bb              ");
  EXPECT_EQ(Row(rows, 6), "bb              ");
}

TEST(CompactIcon, RangesPastTheEdgeAreClipped) {
  // Elements 14..28 and lines 15..29, all set, then a copy of line -1.
  CompactWriter w;
  w.Bits(0, 1).Bits(0, 1).Bits(14, 4).Bits(14, 4).Bits(14, 4).Bits(15, 4);
  for (int j = 0; j < 15; ++j) {
    w.Bits(0, 1);
    for (int k = 0; k < 15; ++k) w.Bits(1, 1);
  }
  const std::string rows = X11_DecodeCompactIcon(w.Symbols());
  ASSERT_EQ(rows.size(), 16u * 17u);
  EXPECT_EQ(Row(rows, 15), std::string(14, ' ') + "@@");
  EXPECT_EQ(Row(rows, 14), std::string(16, ' '));
  // A copy of the line before line 0 copies nothing.
  CompactWriter c;
  c.Bits(0, 1).Bits(0, 1).Bits(15, 4).Bits(0, 4).Bits(0, 4).Bits(1, 1).Bits(0, 1);
  EXPECT_EQ(Row(X11_DecodeCompactIcon(c.Symbols()), 0), std::string(16, ' '));
}

}  // namespace

// ---- Writing icons -----------------------------------------------------------------------

namespace {

// The bits of a bit buffer from a position, as '0' and '1' in stream order.
std::string StreamBits(const std::vector<std::uint8_t>& buffer, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t p = from; p < to; ++p) {
    std::size_t at = p;
    out += ICONED_ReadBits(buffer, at, 1) ? '1' : '0';
  }
  return out;
}

IconPixels Pixels(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + ",";
  return ICONED_PixelsFromRows(text);
}

// The colours the display paints for an icon text (its rows after "[").
std::vector<int> Painted(std::string_view rows) { return X11_RenderIconText(rows, 16, 16); }

std::string RowsOf(const IconPixels& icon) {
  std::string text;
  for (const auto& row : icon) text += std::string(row.begin(), row.end()) + ",";
  return text;
}

// Writes the icon in compact form and reads it back through the display's
// decoder.
std::vector<int> ThroughCompact(const IconPixels& icon) {
  const std::string compact = ICONED_CompactForm(icon);
  if (compact.empty()) return Painted("");
  EXPECT_EQ(compact[0], '=');
  return Painted(X11_IconRows("[" + compact + "]"));
}

}  // namespace

TEST(IconWriter, BitFieldsAcrossSymbolBoundaries) {
  struct Field {
    std::size_t at;
    std::uint32_t value;
    int count;
  };
  const Field fields[] = {{0, 1, 1}, {4, 0x1B, 5}, {5, 0x7F, 7}, {11, 0x5A5, 12}, {17, 0, 3}, {29, 0xFFFFF, 20}};
  for (const Field& f : fields) {
    std::vector<std::uint8_t> buffer;
    std::size_t position = f.at;
    ICONED_WriteBits(buffer, position, f.value | ~0u << f.count, f.count);  // bits above count are not written
    EXPECT_EQ(position, f.at + static_cast<std::size_t>(f.count));
    for (std::uint8_t b : buffer) EXPECT_LT(b, 64);
    std::size_t read = f.at;
    EXPECT_EQ(ICONED_ReadBits(buffer, read, f.count), f.value) << f.at;
    EXPECT_EQ(read, position);
    std::size_t before = 0;
    EXPECT_EQ(ICONED_ReadBits(buffer, before, static_cast<int>(std::min<std::size_t>(f.at, 32))), 0u);
  }
}

TEST(IconWriter, PlaneRecordsReferToEqualLines) {
  // Plane of bit 1 (value 1 = "r"): lines 2 and 3 equal, line 5 equal to both (the nearer is named).
  const IconPixels icon = Pixels({"", "", "  rr", "  rr", "  r ", "  rr"});
  const char colours[] = {' ', 'r'};
  std::vector<std::uint8_t> buffer;
  std::size_t position = 0;
  ICONED_EncodePlane(buffer, position, icon, 0, colours, 1);
  // o, d = 1, g = 2, e = 3, f = 2; line 2 literal, 3 = previous, 4 literal, 5 = line 3.
  const std::string expected = std::string("0") + "1000" + "0100" + "1100" + "0100" + "0" + "11" + "10" + "0" + "10" +
                               "11" + "1100";
  EXPECT_EQ(StreamBits(buffer, 0, position), expected);

  // A plane spanning all 16 elements and all 16 lines writes no starts.
  IconPixels full = Pixels({"r", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "15 r"});
  buffer.clear();
  position = 0;
  ICONED_EncodePlane(buffer, position, full, 1, colours, 1);
  EXPECT_EQ(StreamBits(buffer, 0, 9), "1" "1111" "1111");
}

TEST(IconWriter, EqualOrientationsWriteRows) {
  // A symmetric picture is as long by columns as by rows.
  const IconPixels icon = Pixels({"r", " r", "  r", "   r"});
  const char colours[] = {' ', 'r'};
  std::vector<std::uint8_t> buffer;
  std::size_t position = 0;
  ICONED_EncodeIcon(buffer, position, icon, colours);
  EXPECT_EQ(StreamBits(buffer, 0, 1), "0");
  // A tall bar is shorter by columns.
  const IconPixels bar = Pixels({"r", "r", "r", "r", "r", "r", "r", "r", "r"});
  buffer.clear();
  position = 0;
  ICONED_EncodeIcon(buffer, position, bar, colours);
  EXPECT_EQ(StreamBits(buffer, 0, 1), "1");
}

TEST(IconWriter, InkOnlyIconHasNoColourTable) {
  const IconPixels icon = Pixels({"@ @", "", "   @@"});
  const std::string compact = ICONED_CompactForm(icon);
  ASSERT_GT(compact.size(), 1u);
  std::vector<std::uint8_t> digits;
  for (char c : compact.substr(1)) digits.push_back(X11_CompactSymbolValue(c));
  std::size_t position = 0;
  EXPECT_EQ(X11_ReadBits(digits, position, 1), 0u);
  const std::string rows = X11_DecodeCompactIcon(compact.substr(1));
  EXPECT_EQ(Row(rows, 0), "@ @             ");
  EXPECT_EQ(Row(rows, 1), std::string(16, ' '));
  EXPECT_EQ(Row(rows, 2), "   @@           ");
}

TEST(IconWriter, SingleLetterIcons) {
  EXPECT_EQ(ICONED_CompactForm(Pixels({})), "");
  const IconPixels red = ICONED_PixelsFromRows("16R,16R,16R,16R,16R,16R,16R,16R,16R,16R,16R,16R,16R,16R,16R,16R");
  const std::string compact = ICONED_CompactForm(red);
  EXPECT_EQ(X11_DecodeCompactIcon(compact.substr(1)), RowsOf(red));
}

TEST(IconWriter, OrderSearchKeepsTheFirstShortestOrder) {
  const std::vector<std::vector<std::string>> icons = {
      {"rrgg", "rrgg", "bbbb"},
      {"r g b", " y ", "rrrrr", "gggg"},
      {"XrXr", "rXrX", "  gg", "bbmm"},
      {"rgbym", "mybgr", "rrrrr", "ggggg"},
  };
  for (const auto& rows : icons) {
    const IconPixels icon = Pixels(rows);
    std::vector<char> colours;
    for (const auto& row : icon)
      for (char c : row)
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    std::sort(colours.begin(), colours.end());
    // Every order, by character code, the first strictly shortest kept.
    std::vector<char> best;
    std::size_t bestLength = ~std::size_t{0};
    std::vector<char> order = colours;
    int orders = 0;
    do {
      ++orders;
      std::vector<std::uint8_t> buffer;
      std::size_t length = 0;
      ICONED_EncodeIcon(buffer, length, icon, order);
      if (length < bestLength) bestLength = length, best = order;
    } while (std::next_permutation(order.begin(), order.end()));
    IconOrderSearch search;
    ICONED_BestOrder(search, icon, colours, 0);
    EXPECT_EQ(search.bestOrder, best) << rows[0];
    EXPECT_EQ(search.bestLength, bestLength);
  }
}

TEST(IconWriter, CompactFormKeepsThePixels) {
  std::vector<std::string> texts;
  std::ifstream fixture(std::string(KVN_SOURCE_DIR) + "/tests/window/fixtures/icons.txt");
  for (std::string line; std::getline(fixture, line);)
    if (!line.empty()) texts.push_back(line);
  EXPECT_GE(texts.size(), 5u);
  // The icons that the shipped menu and dialog files name.
  for (const char* file : {"/sys/kvn.men", "/sys/kvn.dlg"}) {
    std::ifstream in(std::string(KVN_SOURCE_DIR) + file);
    ASSERT_TRUE(in) << file;
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    for (std::size_t at = text.find("\"["); at != std::string::npos; at = text.find("\"[", at + 1)) {
      const std::size_t end = text.find(']', at);
      if (end != std::string::npos) texts.push_back(text.substr(at + 1, end - at));
    }
  }
  for (int i = 0; i < X11_BuiltinIconCount(); ++i) texts.emplace_back(X11_BuiltinIconText(i));
  for (const std::string& text : texts) {
    const std::string rows = X11_IconRows(text);
    const IconPixels icon = ICONED_PixelsFromRows(rows);
    EXPECT_EQ(ThroughCompact(icon), Painted(RowsOf(icon))) << text;
    EXPECT_EQ(ThroughCompact(icon), Painted(rows)) << text;
  }
}

TEST(IconWriter, ManyColoursTakeABoundedSearch) {
  // 31 distinct letters with the blank: as many as the table holds.
  const IconPixels icon = Pixels({"XrgybmcxwRGYBMCW", "oiptduzaOIPTDU", "DUoi"});
  EXPECT_EQ(X11_DecodeCompactIcon(ICONED_CompactForm(icon).substr(1)), RowsOf(icon));
  // Nine colours: beyond the full search, still the same pixels.
  const IconPixels nine = Pixels({"rgbymcwxR", "Rxwcmybgr", "rrrrggggbbbb"});
  EXPECT_EQ(X11_DecodeCompactIcon(ICONED_CompactForm(nine).substr(1)), RowsOf(nine));
}

TEST(IconWriter, LetterRanksAndRunForm) {
  const std::pair<char, int> ranks[] = {{'X', 0}, {'r', 1}, {'W', 15}, {'o', 16}, {'A', 31}, {' ', 32},
                                        {'@', 33}, {'s', 34}, {'S', 35}, {'q', -1}, {'\0', -1}, {',', -1}};
  for (const auto& [letter, rank] : ranks) EXPECT_EQ(ICONED_LetterRank(letter), rank) << letter;
  const std::pair<const char*, const char*> runs[] = {
      {"rr", "2r"}, {"rrr  gX         ", "3r2 gX"}, {"                ", ""}, {"rgb", "rgb"}, {"rrrrrrrrrrrrrrrr", "16r"}};
  for (const auto& [row, form] : runs) EXPECT_EQ(ICONED_RunForm(row), form) << row;
  EXPECT_EQ(ICONED_PixelsFromRows("3r2 gX")[0], (std::array<char, 16>{'r', 'r', 'r', ' ', ' ', 'g', 'X', ' ', ' ', ' ',
                                                                        ' ', ' ', ' ', ' ', ' ', ' '}));
  for (int v = 0; v < 64; ++v) EXPECT_EQ(X11_CompactSymbolValue(ICONED_SymbolChar(static_cast<std::uint8_t>(v))), v);
}
