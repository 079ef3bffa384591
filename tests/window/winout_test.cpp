// The output vector: areas, clipping, the cursor operations, window
// furniture, scroll bars and the printing members of the formatter family.
#include <cstring>
#include <string>
#include <vector>

#include "core/dev.h"
#include "tests/support/screen_fixture.h"
#include "core/host/fmt.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// Exercises the output vector on one real window and reads the result back from that window's cell
// array. SetUp defines the window; a typical test then adjusts its geometry, picks a target with
// WIN_SelectArea, WIN_OutputToBuffer or WIN_OutputToCells, sets an attribute, moves the cursor and
// prints. The output target, attribute and cursor are shared state behind the WIN_ calls, so a
// print goes wherever the last selection pointed. Content positions passed to WIN_GoTo differ from
// buffer positions: the body's first visible cell lies at bufferLeft, bufferTop.
class OutputTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(120, 50, 8, 16);
    WIN_SetScreenSize(120, 50);
    DEV_SetCurrent(DEV_Debugger());
    WIN_SetDefiningCommand("Data.dump", "");
    window_ = WIN_Define(0, 6, 2, 6, 1, 0);
  }

  // The characters of a buffer line.
  std::string Line(int bufferLine, int first = 0, int count = -1) {
    // Cells are stored line after line, and the low byte of a cell is its character; the attribute
    // bits above it are masked off. A negative count means the rest of the line from first on.
    const WindowRecord& w = *window_;
    if (count < 0) count = w.bufferWidth - first;
    std::string text;
    for (int c = first; c < first + count; ++c)
      text.push_back(static_cast<char>(w.cells[static_cast<std::size_t>(bufferLine * w.bufferWidth + c)] & 0xFF));
    return text;
  }
  // Returns the whole cell, so a comparison covers attribute and tag bits as well as the
  // character. The position is in the buffer, headers and title line included.
  std::uint32_t CellAt(int bufferColumn, int bufferLine) {
    return window_->cells[static_cast<std::size_t>(bufferLine * window_->bufferWidth + bufferColumn)];
  }

  // Borrowed from WIN_Define; the fixture does not free it.
  WindowRecord* window_ = nullptr;
};

TEST_F(OutputTest, OnlyTheLinesAtTheScrollOriginReachTheBody) {
  WindowRecord& w = *window_;
  w.geometry.height = 21;  // one shown header line and 20 body lines
  w.geometry.shownTop = 1;
  w.geometry.width = 60;
  w.geometry.scrollLine = 500;
  // Snapshot for the count at the end, which finds stray writes anywhere in the buffer.
  std::vector<std::uint32_t> before = w.cells;
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrBody);
  for (int line = 0; line < 1000; ++line) {
    WIN_GoTo(0, line);
    char text[16];
    int n = FMT_Dec5Zero(text, static_cast<std::uint32_t>(line));
    WIN_PutText(text, n);
  }
  // Body line k of the buffer shows content line 500 + k, for k below 20.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(Line(w.bufferTop + k, w.bufferLeft, 5), "005" + std::to_string(k + 100).substr(1)) << k;
  // Comparing the whole buffer, headers included, shows that the 980 clipped lines did not land
  // somewhere else.
  int changedLines = 0;
  for (int line = 0; line < w.bufferHeight; ++line) {
    bool changed = false;
    for (int c = 0; c < w.bufferWidth; ++c) {
      std::size_t i = static_cast<std::size_t>(line * w.bufferWidth + c);
      changed = changed || w.cells[i] != before[i];
    }
    changedLines += changed;
  }
  EXPECT_EQ(changedLines, 20);
}

// A scroll origin near the end of the 32-bit range (an editor opened at line
// 0x80000000) shows the last lines a window can hold; no bound overflows.
TEST_F(OutputTest, AnOriginBeyondWhatAWindowHoldsIsClampedInEveryArea) {
  WindowRecord& w = *window_;
  w.geometry.height = 21;
  w.geometry.shownTop = 1;
  w.geometry.width = 60;
  // Adding the 20 body lines to this origin would pass the largest signed 32-bit value, and the
  // column origin is that value itself.
  w.geometry.scrollLine = 0x7FFFFFFE;
  w.geometry.scrollColumn = 0x7FFFFFFF;
  for (int area : {kAreaTopHeader, kAreaLeftHeader, kAreaBody, kAreaTopHeaderFull, kAreaLeftHeaderFull,
                   kAreaBodyFull}) {
    WIN_SelectArea(area);
    const OutputCursor& c = WIN_Cursor();
    // A bound that wrapped to a negative number would turn the range around and fail here.
    EXPECT_LE(c.firstLine, c.lastLine) << area;
    EXPECT_LE(c.firstColumn, c.lastColumn) << area;
    EXPECT_LE(c.lastLine, kWinScrollMax + w.bufferHeight) << area;
    EXPECT_LE(c.lastColumn, kWinScrollMax + w.bufferWidth) << area;
  }
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrBody);
  EXPECT_EQ(WIN_Cursor().firstLine, kWinScrollMax);
  EXPECT_EQ(WIN_Cursor().firstColumn, kWinScrollMax);
  // Clears from the second visible line, then writes on the first, so both operations run with the
  // cursor at the clamped origin. The text must appear in the first body cell.
  WIN_GoTo(kWinScrollMax, kWinScrollMax + 1);
  WIN_ClearToEnd();
  WIN_GoTo(kWinScrollMax, kWinScrollMax);
  WIN_PutString("top");
  EXPECT_EQ(Line(w.bufferTop, w.bufferLeft, 3), "top");
}

TEST_F(OutputTest, SetColumnPadsRightAndMovesLeftWithoutErasing) {
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrBody);
  WIN_GoTo(0, 0);
  WIN_PutString("abcdef");
  WIN_SetColumn(2);
  EXPECT_EQ(WIN_Cursor().column, 2);
  EXPECT_EQ(Line(window_->bufferTop, window_->bufferLeft, 6), "abcdef");
  WIN_PutString("X");
  // The cursor stands at 3 after the X, so 17 blanks are written up to column 19.
  WIN_SetColumn(20);  // more than 8 to the right: a filled run
  WIN_PutString("Y");
  WIN_SetColumn(24);  // a few blanks
  WIN_PutString("Z");
  std::string line = Line(window_->bufferTop, window_->bufferLeft, 25);
  EXPECT_EQ(line, "abX" + std::string(17, ' ') + "Y   Z");
  // Column 10 lies inside the filled run: its blanks carry the current attribute.
  EXPECT_EQ(CellAt(window_->bufferLeft + 10, window_->bufferTop), kAttrBody | ' ');
}

TEST_F(OutputTest, TextBufferOutputKeepsCountingPastItsEnd) {
  char buffer[16];
  std::memset(buffer, '.', sizeof buffer);
  // The limit is 10 although the array has 16 bytes; the dots behind it reveal a write past the
  // limit.
  WIN_OutputToBuffer(buffer, 10);
  WIN_PutString("0123456789ABCDE");
  EXPECT_EQ(std::string(buffer, 11), "0123456789.");
  // The column counts dropped characters too, so it gives the full length of the text.
  EXPECT_EQ(WIN_Cursor().column, 15);
  EXPECT_EQ(WIN_Output().kind, kOutputText);
  // The next area selection on a window brings cell output back.
  WIN_SelectArea(kAreaBody);
  EXPECT_EQ(WIN_Output().kind, kOutputClipped);
}

TEST_F(OutputTest, CellLinesAreClippedToTheirCount) {
  // Three cells more than the count passed below, to catch a write behind the end.
  std::uint32_t cells[8] = {};
  WIN_OutputToCells(cells, 5);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("abcdefg");
  EXPECT_EQ(cells[4], kAttrHeader | 'e');
  EXPECT_EQ(cells[5], 0u);
  WIN_GoTo(0, 1);  // there is only line 0
  WIN_PutChar('z');
  EXPECT_EQ(cells[0], kAttrHeader | 'a');
}

TEST_F(OutputTest, ScreenOutputIsClippedToTheScreenArray) {
  WIN_SelectArea(kAreaScreen);
  EXPECT_EQ(WIN_Output().kind, kOutputScreen);
  WIN_SetAttribute(kAttrBody);
  WIN_GoTo(118, 0);
  WIN_PutString("abcdef");
  // The first three characters fall left of the screen, so the exclamation mark lands in column 0.
  WIN_GoTo(-3, 49);
  WIN_PutString("xyz!");
  WIN_GoTo(5, 50);
  WIN_PutString("lost");
  WIN_FillRect(200, 200, 110, 45, kAttrHeader | '#');
  const std::uint32_t* screen = WIN_ScreenCells();
  EXPECT_EQ(screen[118], kAttrBody | 'a');
  EXPECT_EQ(screen[119], kAttrBody | 'b');
  EXPECT_EQ(screen[120], 0x20u);  // line 1, column 0: untouched
  EXPECT_EQ(screen[49 * 120], kAttrBody | '!');
  EXPECT_EQ(screen[49 * 120 + 119], kAttrHeader | '#');
}

TEST_F(OutputTest, FittedTextsShowTheirEndAfterATruncationMark) {
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrBody);
  WIN_GoTo(0, 0);
  // Eight characters in a field of five: the mark takes one cell and the last four characters
  // follow. A text of exactly five, as below, needs no mark.
  WIN_PrintFitted("abcdefgh", 5);
  WIN_PrintFitted("abc", 5);
  WIN_PrintFitted("12345", 5);
  std::string line = Line(window_->bufferTop, window_->bufferLeft, 15);
  EXPECT_EQ(line, std::string("\x1d") + "efghabc  12345");
  WIN_GoTo(0, 1);
  WIN_PrintPadded("abcdefgh", 3);
  EXPECT_EQ(WIN_Cursor().column, 3);
}

TEST_F(OutputTest, TitleLineAndLeftHeaderSeparator) {
  WindowRecord& w = *window_;
  w.geometry.height = 10;
  w.geometry.shownTop = 1;
  WIN_DrawTitleLine();
  EXPECT_EQ(Line(0, 0, 12), "B::Data.dump");
  EXPECT_EQ(CellAt(0, 0), kTagField | kAttrTitle | 'B');
  EXPECT_EQ(CellAt(20, 0), kTagField | kAttrTitle | ' ');
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 3);
  WIN_ClearRest();
  // The left header from body line 3 on: blanks and the separator glyph last.
  EXPECT_EQ(CellAt(w.bufferLeft - 1, w.bufferTop + 3), kAttrBody | kGlyphSeparator);
  EXPECT_EQ(CellAt(0, w.bufferTop + 3), kAttrBody | ' ');
  EXPECT_EQ(CellAt(w.bufferLeft, w.bufferTop + 3), 0x20u);
  EXPECT_EQ(CellAt(w.bufferLeft - 1, w.bufferTop + 2), kCellFiller);
}

TEST_F(OutputTest, DeferredNoticesOnlyMarkThemselves) {
  WindowRecord& w = *window_;
  w.geometry.height = 10;
  w.geometry.shownTop = 1;
  std::vector<std::uint32_t> before = w.cells;
  // With the last argument true the call just sets the freeze flag; the cells stay as they were.
  WIN_ShowContentNotice(w, "not loaded", true);
  EXPECT_EQ(w.freeze, kFreezeNotice);
  EXPECT_EQ(w.cells, before);
  WIN_ShowContentNotice(w, "not loaded", false);
  EXPECT_EQ(w.freeze, kFreezeNotice | kFreezeNoticeDrawn);
  EXPECT_EQ(Line(w.bufferTop, w.bufferLeft, 10), "not loaded");
  EXPECT_EQ(CellAt(w.bufferLeft, w.bufferTop), kAttrNotice | 'n');
  // Once a notice was drawn in this draw, deferred ones draw as well.
  WIN_ShowContentNotice(w, "changed", true);
  EXPECT_EQ(Line(w.bufferTop, w.bufferLeft, 7), "changed");
}

TEST_F(OutputTest, ScrollBarComputation) {
  struct Case {
    int total, first, visible;
    int barTotal, shift, position, size;
  };
  // Large totals are scaled by a right shift: 100000 >> 2 is 25000, and first and visible shrink
  // alike to 12500 and 5. A total of -1 stands for no content, -2 for everything visible. In the
  // 100003 row 99980 >> 2 is 24995, which with size 5 would reach the end, so the position steps
  // back to 24994. In the last row 100 >> 10 is 0 and the size is raised to 1.
  const Case cases[] = {
      {100000, 50000, 20, 25000, 2, 12500, 5},
      {100, 0, 100, -2, 0, 0, 0},
      {0, 0, 10, -1, 0, 0, 0},
      {100, 0, 20, 100, 0, 0, 20},
      {100, 80, 20, 100, 0, 80, 20},
      {100, 90, 20, 100, 0, 90, 10},      // cut at the end
      {100, -5, 200, -2, 0, 0, 0},        // everything visible from the top
      {100000, 1, 20, 25000, 2, 1, 5},    // a scrolled bar never shows at the top
      {100003, 99980, 20, 25000, 2, 24994, 5},  // a bar not at the end never touches it
      {20000000, 10000000, 100, 19531, 10, 9765, 1},
  };
  for (const Case& c : cases) {
    WIN_SetLineScrollRaw(c.total, c.first, c.visible);
    const WindowScrollBar& bar = window_->vBar;
    EXPECT_EQ(bar.total, c.barTotal) << c.total << " " << c.first << " " << c.visible;
    // Without a bar the remaining fields carry no meaning, and the zeros in the table are not
    // compared.
    if (c.barTotal < 0) continue;
    EXPECT_EQ(bar.shift, c.shift) << c.total;
    EXPECT_EQ(bar.position, c.position) << c.total << " " << c.first;
    EXPECT_EQ(bar.size, c.size) << c.total;
  }
  WIN_SetColumnScrollRaw(100000, 50000, 20);
  EXPECT_EQ(window_->hBar.total, 25000);
  WIN_NoColumnScroll(*window_);
  EXPECT_EQ(window_->hBar.total, -1);
}

TEST_F(OutputTest, PrintingMembersWriteAtTheCursor) {
  char buffer[64] = {};
  WIN_OutputToBuffer(buffer, 63);
  // Needs eleven characters with its sign, one more than the field, so the field fills with
  // asterisks.
  WIN_PrintSignedDecField10(-1000000000);
  WIN_PutChar('|');
  WIN_PrintSignedDecField10(-42);
  WIN_PutChar('|');
  // Prints one digit for the low four bits: 0xAB gives B.
  WIN_PrintHex4(0xAB);
  WIN_PrintOctal3(0x1FF);
  WIN_PutChar('|');
  WIN_PrintOctal11(0xFFFFFFFF);
  WIN_PutChar('|');
  WIN_PrintDec2Blank(7);
  WIN_PrintTime(12800000);
  EXPECT_EQ(std::string(buffer), "**********|       -42|B777|37777777777| 7   1.000ms");
}

TEST_F(OutputTest, ByteFormsShowEveryRadix) {
  char buffer[80] = {};
  WIN_OutputToBuffer(buffer, 79);
  // The decimal form shows the byte as 65 and as 65 - 256 = -191.
  WIN_PrintByteForms(0x41);
  EXPECT_EQ(std::string(buffer), "H:41, D:+065/-191, O:101, B:01000001, A:'A' ");
}

TEST_F(OutputTest, ALinearBarOfHalfOverTwentyCellsOfEightStepsIsTenFullCells) {
  WindowRecord& w = *window_;
  w.stepX = 8;
  w.geometry.height = 10;
  w.geometry.width = 60;
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 0);
  // The value 100000 is a full bar. Twenty cells of 8 steps make 160 steps, so one step is 625 and
  // 50000 gives 80 steps, or 10 cells. The cursor ends after the field of 22, not after the bar.
  WIN_DrawPercentBar(w, 50000, 20, 22, false);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(CellAt(w.bufferLeft + i, w.bufferTop), kTagField | kAttrBar | 128u) << i;
  EXPECT_EQ(CellAt(w.bufferLeft + 10, w.bufferTop), kTagField | ' ');
  EXPECT_EQ(WIN_Cursor().column, 22);
  WIN_GoTo(0, 1);
  WIN_DrawPercentBar(w, 1, 20, 22, false);  // too small for a step: the tiny mark
  EXPECT_EQ(CellAt(w.bufferLeft, w.bufferTop + 1), kTagField | kGlyphTiny);
  WIN_GoTo(0, 2);
  WIN_DrawPercentBar(w, 50000 + 625, 20, 22, false);  // 10 cells and one step
  // The glyph code is 120 plus the steps filled: 121 for one, 128 for a full cell.
  EXPECT_EQ(CellAt(w.bufferLeft + 10, w.bufferTop + 2), kTagField | kAttrBar | 121u);
}

TEST_F(OutputTest, BarScales) {
  WindowRecord& w = *window_;
  w.stepX = 8;
  char ticks[64];
  char labels[64];
  // Fifty cells have 51 tick positions, since both 0% and 100% get one.
  EXPECT_EQ(FMT_PercentBarScale(ticks, labels, w, 50, false), 51);
  EXPECT_STREQ(labels, "0%  10%  20%  30%  40%  50%  60%  70%  80%  90% 100");
  EXPECT_EQ(ticks[0], 64);
  EXPECT_EQ(ticks[1], 96);
  EXPECT_EQ(ticks[50], 64);
  // The logarithmic scale runs over two decades, 1% to 100%, which puts 10% in the middle.
  FMT_PercentBarScale(ticks, labels, w, 20, true);
  EXPECT_STREQ(labels, "1%      10%       100");
  EXPECT_EQ(ticks[0], 64);   // 1%
  EXPECT_EQ(ticks[50], 64);  // 100%
  int p = WIN_LogBarPosition(10000, 400);  // 10%: halfway
  EXPECT_EQ(ticks[p / 8], 64 + p % 8);
}


TEST_F(OutputTest, TextToCellsMarksInvalidAndMarkedBytes) {
  const std::uint8_t bytes[] = {'a', 'b', ' ', 'd'};
  const std::uint8_t validity[] = {1, 0, 1, 1};
  const std::uint8_t marks[] = {0, 0, 0, 1};
  std::uint32_t cells[4];
  // Byte b is marked invalid, so a question mark replaces it and 0x78 becomes the attribute byte,
  // 0x7800. Null arrays, as in the calls below, leave every byte valid and unmarked.
  EXPECT_EQ(WIN_TextToCells(cells, bytes, validity, marks, 4, kAttrBody, 0x78, 0x88, 0), 4);
  EXPECT_EQ(cells[0], kAttrBody | 'a');
  EXPECT_EQ(cells[1], 0x7800u | '?');
  EXPECT_EQ(cells[2], kAttrBody | ' ');
  EXPECT_EQ(cells[3], kAttrRaw | 'd');
  // A step raises the attribute from cell to cell.
  WIN_TextToCells(cells, bytes, nullptr, nullptr, 3, 0x100, 0, 0, 0x100);
  EXPECT_EQ(cells[2], 0x300u | ' ');
  // Showing blanks: a blank loses attribute bits 10 to 15.
  WIN_CharacterOptions().showBlanks = true;
  WIN_TextToCells(cells, bytes, nullptr, nullptr, 3, kAttrBody, 0, 0, 0);
  EXPECT_EQ(cells[0], kAttrBody | 'a');
  EXPECT_EQ(cells[2], 0x0000u | ' ');
}

TEST_F(OutputTest, ColumnSeparatorsAndUnusedCells) {
  WindowRecord& w = *window_;
  w.geometry.height = 6;  // one shown header line, five body lines
  w.geometry.shownTop = 1;
  w.geometry.width = 30;
  // Column widths up to the -1. The high bit is a flag and not part of the width: the second
  // column is 6 wide, so its separator, in the column's last cell, falls at 4 + 6 - 1 = 9.
  w.columns = {4, static_cast<std::int32_t>(0x80000000u | 6), -1};
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 0);
  WIN_DrawColumnSeparators();
  for (int line = 0; line < 5; ++line) {
    EXPECT_EQ(CellAt(w.bufferLeft + 3, w.bufferTop + line), kCellSeparator) << line;
    EXPECT_EQ(CellAt(w.bufferLeft + 9, w.bufferTop + line), kCellSeparator) << line;
    EXPECT_EQ(CellAt(w.bufferLeft + 4, w.bufferTop + line), 0x20u) << line;
  }
  // Graphic windows show the filler where the view does not reach.
  w.defineFlags |= kDefGraphic;
  // A known pattern everywhere tells cells that were filled from cells left alone.
  std::fill(w.cells.begin(), w.cells.end(), kAttrBody | 'x');
  WIN_FillUnusedCells();
  // The shown header lines sit directly above the body, so this is the buffer line where the view
  // begins.
  const int top = w.bufferTop - w.geometry.shownTop;
  // The view: the shown header columns and lines, then the body, 30 x 6 cells.
  EXPECT_EQ(CellAt(29, top + 5), kAttrBody | 'x');
  EXPECT_EQ(CellAt(30, top), kCellFiller);  // right of it
  EXPECT_EQ(CellAt(0, top + 6), kCellFiller);  // below it
  EXPECT_EQ(CellAt(0, 0), kAttrBody | 'x');  // the title line stays
}

}  // namespace
