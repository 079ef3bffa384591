// Icon texts: the text-row reader, the built-in table and the compact-icon
// decoder, on plain memory.
#include <gtest/gtest.h>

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
