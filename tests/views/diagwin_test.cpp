// The diagnostic windows of the DIAG group as they are drawn (the colour and
// character-set tables, the parser, main-loop and window-record states),
// UDIAG's timed redraw and the input log of QDIAG.
#include <fstream>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "tests/views/views_fixture.h"
#include "window/win.h"
#include "window/wininput.h"

namespace {

class DiagWindowTest : public ViewsTest {
 protected:
  // Reads through BodyLine, which gives the text already drawn, so DrawAll has to run before this.
  static std::vector<std::string> Rows(WindowRecord& w, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(BodyLine(w, i));
    return out;
  }
  // The row whose text begins with the label.
  static std::string RowOf(WindowRecord& w, const std::string& label) {
    // Only the first 40 body rows are searched and the first match wins, so a label further down
    // counts as missing.
    for (int i = 0; i < 40; ++i) {
      const std::string row = BodyLine(w, i);
      // rfind with position 0 tests the start of the row alone; a label in the middle of a row
      // does not match.
      if (row.rfind(label, 0) == 0) return row;
    }
    // The opening parenthesis keeps this text from beginning with the label, so a caller's prefix
    // check fails and its message names the missing row.
    return "(no " + label + ")";
  }
};

TEST_F(DiagWindowTest, ColorShowsEachAttributeNumberInItsOwnAttribute) {
  ASSERT_TRUE(Run("COLOR")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  EXPECT_EQ(HeaderLine(*w).substr(0, 53), "      00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  const std::vector<std::string> rows = Rows(*w, 16);
  EXPECT_EQ(rows[0], "0000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  EXPECT_EQ(rows[2], "0020  20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F");
  EXPECT_EQ(rows[15], "");  // every sixteenth row stays empty
  // "2A" on row 2 is drawn in attribute 0x2A (the upper byte of the attribute word).
  const std::vector<std::uint32_t> cells = BodyCells(*w, 2);
  // Six characters of row address and blanks, then three per column: column 0x0A starts at cell 36
  // and its second digit is cell 37, hence the size check.
  const std::size_t at = 6 + 3 * 10;
  ASSERT_GT(cells.size(), at + 1);
  EXPECT_EQ(cells[at] & 0xFF, static_cast<std::uint32_t>('2'));
  EXPECT_EQ((cells[at] >> 16) & 0xFF, 0x2Au);
  EXPECT_EQ((cells[at + 1] >> 16) & 0xFF, 0x2Au);
}

TEST_F(DiagWindowTest, ChsetShowsEveryCodeInEveryAttribute) {
  ASSERT_TRUE(Run("CHSET")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->contentHeight, 3840);
  DrawAll();
  const std::vector<std::string> rows = Rows(*w, 5);
  // Row 4 of attribute 0 holds the codes 0x40 to 0x4F.
  EXPECT_EQ(rows[4], "00/40  @ A B C D E F G H I J K L M N O");
  // The prefix "00/40  " takes seven cells, so cell 7 holds the first code of the row, 4 x 16 =
  // 0x40.
  const std::vector<std::uint32_t> cells = BodyCells(*w, 4);
  ASSERT_GT(cells.size(), 8u);
  EXPECT_EQ(cells[7] & 0xFF, 0x40u);
}

TEST_F(DiagWindowTest, TheStateWindowsShowTheirLabels) {
  // Set before the window is drawn; the rows below show them from column 16 as eight hex digits,
  // so 0x1234 reads 00001234.
  DIAG_SetValue(1, 0x1234);
  DIAG_SetValue(2, 0xABCD);
  ASSERT_TRUE(Run("XDIAG")) << Key();
  DrawAll();
  WindowRecord* x = Top();
  for (const char* label : {"Queue", "Token", "Help-S", "Message-S", "Timer", "HsTimer", "Hardware"})
    EXPECT_EQ(RowOf(*x, label).rfind(label, 0), 0u) << label;
  EXPECT_EQ(RowOf(*x, "_Value1"), "_Value1         00001234");
  EXPECT_EQ(RowOf(*x, "_Value2"), "_Value2         0000ABCD");
  EXPECT_EQ(RowOf(*x, "Hardware"), "Hardware        " + std::string(64, '0'));

  ASSERT_TRUE(Run("PDIAG")) << Key();
  DrawAll();
  WindowRecord* p = Top();
  // The blank in "Item " matters: without it the search could stop at the "Items" row.
  for (const char* label : {"Cmdline", "Localline", "Cursors", "CBF-Line", "Pointer", "Items", "Item "})
    EXPECT_EQ(RowOf(*p, label).rfind(label, 0), 0u) << label;
  EXPECT_NE(RowOf(*p, "Item ").find("A Bottom"), std::string::npos) << RowOf(*p, "Item ");

  ASSERT_TRUE(Run("WDIAG")) << Key();
  DrawAll();
  WindowRecord* r = Top();
  for (const char* label : {"x         y", "hidden  lockupd", "para.size", "limit.scale"})
    EXPECT_EQ(RowOf(*r, label).rfind(label, 0), 0u) << label;
}

TEST_F(DiagWindowTest, UdiagTimesOneRedrawOfTheTopWindow) {
  ASSERT_TRUE(Run("COLOR")) << Key();
  // A start value that the redraw must replace: the final comparison fails if UDIAG stores no
  // timing of its own.
  DIAG_SetLastTiming(999999);
  ASSERT_TRUE(Run("UDIAG")) << Key();
  const std::string text = MessageText();
  // For a shorter text, size() - 6 would wrap around and substr would throw.
  ASSERT_GE(text.size(), 6u);
  EXPECT_EQ(text.substr(text.size() - 6), " msec.") << text;
  EXPECT_LT(DIAG_LastTiming(), 999999u);
}

TEST_F(DiagWindowTest, QdiagLogsTheInputWordsUntilItIsEndedWithoutAFile) {
  const std::string path = tempDir_ + "/input.log";
  ASSERT_TRUE(Run("QDIAG " + path)) << Key();
  Feed({0x0041, 0x0042});
  SYS_NextInputWord();
  SYS_NextInputWord();
  ASSERT_TRUE(Run("QDIAG")) << Key();
  // This word is taken after the log has ended, so it must not add a third line.
  Feed({0x0043});
  SYS_NextInputWord();
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("time: ", 0), 0u);
  // The blanks on both sides make the four hex digits match as a whole field, not as part of a
  // longer number.
  EXPECT_NE(lines[0].find(" 0041 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" 0042 "), std::string::npos) << lines[1];
}

}  // namespace
