// The number and string display primitives of the variable views: the
// decimal and hexadecimal printers with their fixed widths, the scaled
// form, the dump cells with change marks, the tree markers, the width
// counters and the fixed column table.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/views/views_fixture.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/varprim.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// The cells one call writes into a line of 120 cells from column 0.
std::vector<std::uint32_t> Cells(const std::function<void()>& print) {
  static std::vector<std::uint32_t> line;
  line.assign(120, 0);
  WIN_OutputToCells(line.data(), static_cast<int>(line.size()));
  WIN_GoTo(0, 0);
  WIN_SetAttribute(0);
  print();
  line.resize(static_cast<std::size_t>(std::min(WIN_Cursor().column, 120)));
  return line;
}

std::string Text(const std::function<void()>& print) {
  std::string s;
  for (std::uint32_t c : Cells(print)) s += static_cast<char>(c & 0xFF ? c & 0xFF : ' ');
  return s;
}

class VarPrimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = VAR_CurrentFormat;
    VAR_CurrentFormat = VarFormat{};
    VAR_Formatter() = VarFormatterState{};
  }
  void TearDown() override {
    VAR_CurrentFormat = saved_;
    VAR_Formatter() = VarFormatterState{};
    VAR_Scaling() = VarScaling{};
  }
  VarFormat saved_;
};

TEST_F(VarPrimTest, NumberPrintersByTypeSizeAndFixedWidth) {
  struct Case {
    std::function<void()> print;
    const char* text;
  } cases[] = {
      {[] { VAR_PrintSigned32(-5, 1, true); }, "  -5"},
      {[] { VAR_PrintSigned32(200, 1, false); }, "200"},
      {[] { VAR_PrintSigned32(-1234, 2, true); }, " -1234"},
      {[] { VAR_PrintSigned32(-100000, 3, true); }, "  -100000"},
      {[] { VAR_PrintSigned32(-2147483647 - 1, 4, true); }, "-2147483648"},
      {[] { VAR_PrintSigned32(7, 4, true); }, "          7"},
      // A value too wide for its field keeps its last characters.
      {[] { VAR_PrintSigned32(-100000, 1, true); }, "0000"},
      {[] { VAR_PrintUnsigned32(200, 1, true); }, "200"},
      {[] { VAR_PrintUnsigned32(54321, 2, true); }, "54321"},
      {[] { VAR_PrintUnsigned32(5, 3, true); }, "       5"},
      {[] { VAR_PrintUnsigned32(0xDEADBEEF, 4, true); }, "3735928559"},
      {[] { VAR_PrintUnsigned32(0xDEADBEEF, 4, false); }, "3735928559"},
      {[] { VAR_PrintUnsigned64(0, 1, 8, true); }, "          4294967296"},
      {[] { VAR_PrintUnsigned64(0, 1, 8, false); }, "4294967296"},
      {[] { VAR_PrintUnsigned64(5, 0, 6, true); }, "              5"},
      {[] { VAR_PrintSigned64(0xFFFFFFFF, 0xFFFFFFFF, 8, false); }, "-1"},
      {[] { VAR_PrintSigned64(0xFFFFFFFF, 0xFFFFFFFF, 8, true); }, "                   -1"},
      {[] { VAR_PrintSigned64(0xFFFFFFFB, 0xFFFFFFFF, 6, true); }, "              -5"},
      {[] { VAR_PrintSigned64(0xFFFFFFFB, 0xFFFFFFFF, 2, true); }, "    -5"},
      {[] { VAR_PrintSigned64(0, 0x80000000, 8, false); }, "-9223372036854775808"},
      {[] { VAR_PrintHex32(7, 4, false); }, "0x7"},
      {[] { VAR_PrintHex32(7, 4, true); }, "0x00000007"},
      {[] { VAR_PrintHex32(10, 4, false); }, "0x0A"},
      {[] { VAR_PrintHex32(0x100, 4, false); }, "0x0100"},
      {[] { VAR_PrintHex32(0x12345, 3, false); }, "0x012345"},
      {[] { VAR_PrintHex32(0x12345, 4, false); }, "0x00012345"},
      {[] { VAR_PrintHex32(0xAB, 1, true); }, "0xAB"},
      {[] { VAR_PrintHex32(0xAB, 2, true); }, "0x00AB"},
      {[] { VAR_PrintHex32(0xAB, 3, true); }, "0x0000AB"},
      {[] { VAR_PrintHex64(1, 1, 6, true); }, "0x000100000001"},
      {[] { VAR_PrintHex64(1, 1, 6, false); }, "0x000100000001"},
      {[] { VAR_PrintHex64(1, 1, 8, false); }, "0x0000000100000001"},
      {[] { VAR_PrintHex64(0x55, 0, 8, false); }, "0x55"},
      {[] { VAR_PrintHex64(0x55, 0, 8, true); }, "0x0000000000000055"},
      {[] { VAR_PrintHex64(0x55, 0, 2, true); }, "0x0055"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.print), c.text) << c.text;
}

TEST_F(VarPrimTest, ScaledFormByItsFormatText) {
  struct Case {
    int factor;
    bool divide;
    int offset;
    const char* format;
    int value;
    int fixed;
    const char* text;
  } cases[] = {
      {2, false, 0, "U=%6.2 V", 5, 0, "U=10.00 V"},
      {2, false, 1, "%4.0mV", 5, 0, "11mV"},
      {4, true, 0, "%3.0", 10, 0, "3"},       // 2.5 rounded half away from zero
      {3, false, 0, "x%2.0y", 5, 1, "x  15y"},  // fixed: 3 x size + 1 characters of the integer
      {1, false, 0, "", 7, 0, "7.0"},  // no width: the free float form
      {1, false, 0, " units", 7, 0, "7.0 units"},
  };
  for (const Case& c : cases) {
    VarScaling& s = VAR_Scaling();
    s.factor = MATH_IntToFloat(c.factor);
    s.divide = c.divide;
    s.offset = MATH_IntToFloat(c.offset);
    s.format = c.format;
    VAR_CurrentFormat.fixed = static_cast<std::uint8_t>(c.fixed);
    EXPECT_EQ(Text([&] { VAR_PrintScaled(MATH_IntToFloat(c.value), 1); }), c.text) << c.format;
  }
}

TEST_F(VarPrimTest, DumpCellsMarkChangedBytes) {
  VAR_Formatter().attributes = &VAR_WindowAttributes;
  const std::uint8_t bytes[] = {0x12, 0xAB, 0x00};
  const std::uint32_t marks[] = {0, 2, 1};
  const std::vector<std::uint32_t> cells = Cells([&] { VAR_PrintDumpCells(bytes, marks, 3, 2); });
  ASSERT_EQ(cells.size(), 9u);
  std::string text;
  for (std::uint32_t c : cells) text += static_cast<char>(c & 0xFF);
  EXPECT_EQ(text, "12 AB 00 ");
  EXPECT_EQ(cells[0] & ~0xFFu, 0x4000u);
  EXPECT_EQ(cells[3] & ~0xFFu, 0x4200u);  // the marked byte in the changed attribute
  EXPECT_EQ(cells[4] & ~0xFFu, 0x4200u);
  EXPECT_EQ(cells[5] & ~0xFFu, 0x4000u);  // and back after it
  EXPECT_EQ(cells[6] & ~0xFFu, 0x4000u);
  // Without a mask nothing is marked; at most 32 bytes.
  std::vector<std::uint8_t> many(40, 0x11);
  std::vector<std::uint32_t> manyMarks(40, 0xFFFFFFFF);
  const std::vector<std::uint32_t> all = Cells([&] { VAR_PrintDumpCells(many.data(), manyMarks.data(), 40, 0); });
  EXPECT_EQ(all.size(), 96u);
  for (std::uint32_t c : all) EXPECT_EQ(c & ~0xFFu, 0x4000u);
}

TEST_F(VarPrimTest, MarkersAndWidthCounters) {
  const std::vector<std::uint32_t> open = Cells([] { VAR_PrintOpenMarker(1); });
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0], 0xFF00562Du);
  EXPECT_EQ(open[1] & 0xFFFFFF00u, 0xFF005600u);
  const std::vector<std::uint32_t> closed = Cells([] { VAR_PrintClosedMarker(7); });
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[0], 0xFF00562Bu);

  struct Case {
    int size;
    int width;
  } widths[] = {{1, 4}, {2, 6}, {3, 8}, {4, 10}, {5, 10}, {6, 14}, {8, 18}, {16, 10}};
  for (const Case& c : widths) {
    VAR_WidthEstimate = 0;
    VAR_AddTypeWidth(c.size);
    EXPECT_EQ(VAR_WidthEstimate, c.width) << c.size;
  }
  VAR_WidthEstimate = 0;
  VAR_AddWidth(-1);
  VAR_AddWidth(3);
  EXPECT_EQ(VAR_WidthEstimate, 67);

  EXPECT_EQ(VAR_CompareUnsigned(0x80000000u, 1), 1);
  EXPECT_EQ(VAR_CompareUnsigned(1, 0x80000000u), -1);
  EXPECT_EQ(VAR_CompareUnsigned(5, 5), 0);
}

TEST_F(VarPrimTest, FixedColumnTable) {
  VarFixedColumnTable& t = VAR_FixedColumnTable();
  const VarFixedColumnTable saved = t;
  t.word.fill(kVarColumnUnmeasured);
  t.current = 3;
  VAR_CurrentFormat.fixed = 1;
  EXPECT_EQ(VAR_FixedColumnWidth(), -1);
  VAR_CurrentFormat.fixed = 3;
  EXPECT_EQ(VAR_FixedColumnWidth(), 25);  // not measured
  t.word[3] = 12;
  EXPECT_EQ(VAR_FixedColumnWidth(), 12);
  t.word[3] = kVarColumnMeasured | 17;
  EXPECT_EQ(VAR_FixedColumnWidth(), 25);  // negative word
  EXPECT_EQ(VAR_TakeFixedColumnWidth(), 17);
  EXPECT_EQ(t.word[3], 17u);
  t.word[3] = kVarColumnUnmeasured;
  EXPECT_EQ(VAR_TakeFixedColumnWidth(), 25);
  EXPECT_EQ(t.word[3], 25u);
  t.current = 256;
  EXPECT_EQ(VAR_FixedColumnWidth(), -1);
  t.current = -1;
  EXPECT_EQ(VAR_TakeFixedColumnWidth(), -1);
  t = saved;
}

// ---- The index column of table windows -----------------------------------------------------------

class VarIndexColumnTest : public ViewsTest {};

int g_indexLines = 0;

int DrawIndexed(WindowRecord&) {
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(0);
  WIN_PutString("first");
  VAR_PrintIndexHeader(-3);
  WIN_PutString(" value");  // the value area goes on where it was
  WIN_GoTo(0, 1);
  VAR_PrintIndexRangeHeader(16, 31);
  WIN_PutString("same");
  // Elements 7 and 8 of two lines each end at line 5: their headers and "...".
  WIN_GoTo(4, 2);
  VAR_PrintSkippedElements(nullptr, 8, 2, 5, 2);
  g_indexLines = WIN_Cursor().line;
  return 1;
}

TEST_F(VarIndexColumnTest, HeadersEndAtColumn29WithTheSeparator) {
  WIN_SetDefiningCommand("Var.TABle", "");
  WindowRecord* w = WIN_Define(kDefTextPane, 31, 0, 31, 0, 0);
  ASSERT_NE(w, nullptr);
  w->draw = &DrawIndexed;
  w->contentWidth = 40;
  w->contentHeight = 8;
  WIN_Open();
  DrawAll();
  // The text of a row as written: unwritten (filler) cells as blanks.
  auto text = [&](const std::vector<std::uint32_t>& cells) {
    std::string t;
    for (std::uint32_t c : cells) t += c == kCellFiller ? ' ' : static_cast<char>(c & 0xFF);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  auto left = [&](int line) {
    const std::uint32_t* row = w->Body() + static_cast<std::ptrdiff_t>(line) * w->bufferWidth - w->headerColumns;
    return std::vector<std::uint32_t>(row, row + 31);
  };
  EXPECT_EQ(text(BodyCells(*w, 0)), "first value");
  // "0x", the short hex form, " (", signed decimal, ")" ending at column 29.
  EXPECT_EQ(text(left(0)), std::string(14, ' ') + "0x0FFFFFFFD (-3)\x10");
  EXPECT_EQ(left(0)[30], kVarIndexSeparatorCell);
  EXPECT_EQ(left(0)[29] & 0xFF, static_cast<std::uint32_t>(')'));
  EXPECT_EQ(left(0)[29] & 0xFF00, kVarIndexAttribute & 0xFF00);
  EXPECT_EQ(text(BodyCells(*w, 1)), "same");
  EXPECT_EQ(text(left(1)), std::string(11, ' ') + "0x10..0x1F (16..31)\x10");
  EXPECT_EQ(text(BodyCells(*w, 2)), "...");
  EXPECT_EQ(text(left(2)), std::string(23, ' ') + "0x7 (7)\x10");
  EXPECT_EQ(text(BodyCells(*w, 3)), "");
  EXPECT_EQ(left(3)[30], kVarIndexSeparatorCell);  // an element's further line
  EXPECT_EQ(text(BodyCells(*w, 4)), "...");
  EXPECT_EQ(text(left(4)), std::string(23, ' ') + "0x8 (8)\x10");
  EXPECT_EQ(g_indexLines, 2);  // the output line is restored
}

}  // namespace
