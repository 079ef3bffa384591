// Input focus, selection, line markers and the screen image.
#include <string>
#include <vector>

#include "core/wincmd.h"
#include "tests/window/draw_fixture.h"
#include "window/winsel.h"

namespace {

class HighlightTest : public DrawTest {
 protected:
  // Points at a visible body cell of the window.
  void PointAt(WindowRecord& w, int column, int line) {
    WinPointer& p = WIN_Pointer();
    p.column = column;
    p.line = line;
    p.inside = true;
    p.outside = false;
    p.contentColumn = column + w.geometry.scrollColumn;
    p.contentLine = line + w.geometry.scrollLine;
    p.cell = w.cells[static_cast<std::size_t>((w.bufferTop + line) * w.bufferWidth + w.bufferLeft + column)];
    p.cellUpper = p.cell >> 16;
  }
  void PutBody(WindowRecord& w, int column, int line, const std::string& text, std::uint32_t attribute) {
    WIN_SetCurrent(&w);
    WIN_SelectArea(kAreaBody);
    WIN_SetAttribute(attribute);
    WIN_GoTo(column + w.geometry.scrollColumn, line + w.geometry.scrollLine);
    WIN_PutTextView(text);
  }
  std::string Text(WindowRecord& w) {
    char buffer[300];
    WIN_GetPointedText(w, buffer, sizeof buffer);
    return buffer;
  }
};

TEST(MarkerColours, EachMappingIsItsOwnInverseAndMovesTheListedRanges) {
  for (int mode = 0; mode <= 1; ++mode) {
    for (std::uint32_t a = 0; a < 0x200; ++a) {
      std::uint32_t cell = 0x55000000u | (a << 8) | 'x';
      std::uint32_t once = WIN_MarkerMapCell(cell, mode);
      EXPECT_EQ(once & 0xFF0000FFu, cell & 0xFF0000FFu);
      EXPECT_EQ(WIN_MarkerMapCell(once, mode), cell) << mode << " " << a;
    }
  }
  struct Case {
    int mode;
    std::uint32_t from;
    std::uint32_t to;
  };
  for (const Case& c : {Case{0, 0x24, 0x34}, Case{0, 0x04, 0xB4}, Case{0, 0x0D, 0xDD}, Case{0, 0xB1, 0xB3},
                        Case{0, 0xC4, 0xD4}, Case{0, 0xCE, 0xDE}, Case{0, 0x40, 0x40}, Case{1, 0x024, 0x174},
                        Case{1, 0x0B0, 0x180}, Case{1, 0x0C5, 0x185}, Case{1, 0x0CF, 0x15F}, Case{1, 0x100, 0x100}}) {
    EXPECT_EQ((WIN_MarkerMapCell(c.from << 8, c.mode) >> 8) & 0x1FF, c.to) << c.mode << " " << std::hex << c.from;
  }
}

TEST_F(HighlightTest, TakingTheFocusElsewhereDropsThePreviousOne) {
  WindowRecord* a = OpenText("A", 40, 10);
  WindowRecord* b = OpenText("B", 40, 10);
  a->redraw = b->redraw = 0;
  a->statusPainter = [] { WIN_PutString("A's status"); };
  WIN_SetInputFocus(*a);
  EXPECT_EQ(a->highlight.pointerState, 1u);
  EXPECT_EQ(WIN_FocusStatusPainter(), a->statusPainter);
  EXPECT_TRUE(a->redraw & kRedrawPartial2);
  a->redraw = 0;
  WIN_SetInputFocus(*b);
  EXPECT_EQ(a->highlight.pointerState, 0u);
  EXPECT_TRUE(a->redraw & kRedrawPartial2);
  EXPECT_EQ(b->highlight.pointerState, 1u);
  EXPECT_EQ(WIN_FocusStatusPainter(), &WIN_DefaultStatusPainter);  // B has no painter of its own
  WIN_ClearInputFocus();
  EXPECT_EQ(b->highlight.pointerState, 0u);
  EXPECT_EQ(WIN_FocusWindow(), nullptr);
  // A closed focus window is forgotten.
  WIN_SetInputFocus(*a);
  WIN_Close(*a);
  EXPECT_EQ(WIN_FocusWindow(), nullptr);
  EXPECT_EQ(WIN_FocusStatusPainter(), &WIN_DefaultStatusPainter);
}

TEST_F(HighlightTest, SelectionsAreConvertedToTheBufferOrCleared) {
  WindowRecord* w = OpenText("A", 40, 10);
  w->geometry.scrollColumn = 10;
  w->geometry.scrollLine = 100;
  WIN_SetSelection(*w, 12, 20, 103);
  EXPECT_EQ(w->highlight.selFirst, w->bufferLeft + 2);
  EXPECT_EQ(w->highlight.selLast, w->bufferLeft + 10);
  EXPECT_EQ(w->highlight.selLine, w->bufferTop + 3);
  EXPECT_TRUE(w->redraw & kRedrawCells);
  // The first column is never left of the body; "not set" means the header start.
  WIN_SetSelection(*w, 2, 20, 103);
  EXPECT_EQ(w->highlight.selFirst, w->bufferLeft);
  WIN_SetSelection(*w, kSelNotSet, kSelNotSet, 103);
  EXPECT_EQ(w->highlight.selFirst, 0);
  EXPECT_EQ(w->highlight.selLast, w->bufferLeft - w->geometry.shownLeft + w->geometry.width - 1);
  // A last column left of the body, or a line above it, clears the selection.
  WIN_SetSelection(*w, 2, 5, 103);
  EXPECT_EQ(w->highlight.selFirst, -1);
  WIN_SetSelection(*w, 12, 20, 99);
  EXPECT_EQ(w->highlight.selFirst, -1);
}

TEST_F(HighlightTest, TheSelectingWindowUsesTheGlobalRange) {
  WindowRecord* w = OpenText("A", 40, 10);
  WIN_SetSelectionRangeInside(*w, 4, 6, 2);
  EXPECT_EQ(WIN_SelectingWindow(), w);
  WIN_SetSelection(*w, 0, 0, 0);
  EXPECT_EQ(w->highlight.selFirst, w->bufferLeft + 4);
  EXPECT_EQ(w->highlight.selLast, w->bufferLeft + 6);
  EXPECT_EQ(w->highlight.selLine, w->bufferTop + 2);
  PointAt(*w, 5, 2);
  EXPECT_EQ(WIN_IsPointInSelection(*w), 1);
  PointAt(*w, 7, 2);
  EXPECT_EQ(WIN_IsPointInSelection(*w), 0);
  w->highlight.pointerState = 2;
  PointAt(*w, 5, 2);
  EXPECT_EQ(WIN_IsPointInSelection(*w), 0);
  WIN_EndSelection(*w);
  EXPECT_EQ(WIN_SelectingWindow(), nullptr);
  EXPECT_EQ(w->highlight.selFirst, -1);
}

TEST_F(HighlightTest, SelectingAFieldTakesTheRunOfItsTag) {
  WindowRecord* w = OpenText("A", 40, 10);
  WIN_DrawAll(1);
  PutBody(*w, 0, 3, "plain", kAttrBody);
  PointAt(*w, 2, 3);
  EXPECT_EQ(WIN_SelectField(*w), 0u);
  EXPECT_EQ(WIN_SelectingWindow(), nullptr);

  PutBody(*w, 3, 4, "field", 0x3000000u | kAttrBody);
  PointAt(*w, 5, 4);
  EXPECT_EQ(WIN_SelectField(*w), 0x300u);  // tag 3, attribute high byte 0
  EXPECT_EQ(WIN_SelectionRange().firstColumn, 3);
  EXPECT_EQ(WIN_SelectionRange().lastColumn, 7);
  EXPECT_EQ(WIN_SelectionRange().line, 4);
  EXPECT_EQ(Text(*w), "field");
  char last[32];
  WIN_GetLastPickedText(last, sizeof last);
  EXPECT_STREQ(last, "field");

  // Cells whose bits under the mask match.
  PutBody(*w, 0, 5, "ab", 0x11C800);
  PutBody(*w, 2, 5, "cdef", 0x12CA00);
  PointAt(*w, 3, 5);
  EXPECT_EQ(WIN_SelectMaskedField(*w, 0x0200), 0x12u);
  EXPECT_EQ(Text(*w), "cdef");
  EXPECT_EQ(WIN_SelectMaskedField(*w, 0x0100), 0u);
}

TEST_F(HighlightTest, PointedTextOfTheWindowSelectionOrNothingOutside) {
  WindowRecord* w = OpenText("A", 40, 10);
  WIN_DrawAll(1);
  PutBody(*w, 0, 1, "hello world", kAttrBody);
  WIN_SetSelection(*w, 6, 10, 1);
  EXPECT_EQ(Text(*w), "world");
  WIN_SetSelectionRange(*w, 0, 4, 500);  // a line outside the view
  EXPECT_EQ(Text(*w), "");
  char last[32];
  WIN_GetLastPickedText(last, sizeof last);
  EXPECT_STREQ(last, "world");
}

TEST_F(HighlightTest, TheSelectionLineFollowsAScroll) {
  WindowRecord* w = OpenText("A", 40, 10);
  WIN_StartSelection(*w);
  WIN_SetSelection(*w, 0, 5, 4);
  w->highlight.selFirst = w->bufferLeft;
  w->highlight.selLast = w->bufferLeft + 5;
  w->highlight.selLine = w->bufferTop + 4;
  WIN_ScrollRequest().lineStep = 3;
  WIN_ShiftPointedLine(*w);
  EXPECT_EQ(w->highlight.selLine, w->bufferTop + 1);
}

TEST_F(HighlightTest, LineMarkerRangeAndPriority) {
  WindowRecord* w = OpenText("A", 40, 10);
  w->geometry.scrollLine = 50;
  WIN_SetLineMarker(*w, -1, -1, 52, 7, 0, 1);
  EXPECT_EQ(w->highlight.markFirst, 0);
  EXPECT_EQ(w->highlight.markLast, -1);
  EXPECT_EQ(w->highlight.markLine, w->bufferTop + 2);
  EXPECT_EQ(w->highlight.markColour, 1);
  WIN_SetLineMarker(*w, 0, 3, 49, 7, 0, 1);  // above the body
  EXPECT_EQ(w->highlight.markFirst, -1);

  // The marker window of the screen image: a higher priority, a value, the
  // same columns as marked in the last image, no windows opened since.
  WIN_SetLineMarker(*w, 2, 5, 52, 7, 0, 0);
  WIN_GlobalRedraw() = 0;
  WIN_ComposeScreenImage();
  ASSERT_NE(w->highlight.imageLine, 0xFFFF);
  WIN_SetLineMarker(*w, 2, 5, 53, 7, 3, 0);
  EXPECT_EQ(WIN_MarkerWindow(), w);
  EXPECT_EQ(WIN_MarkerPriority(), 3);
  WIN_SetLineMarker(*w, 2, 5, 53, 7, 2, 0);  // never lowered
  EXPECT_EQ(WIN_MarkerPriority(), 3);
  WIN_ResetMarkerPriority();
  EXPECT_EQ(WIN_MarkerPriority(), 0);
}

TEST_F(HighlightTest, ScreenImageFramesWindowsAndClipsAtTheEdge) {
  WindowRecord* w = OpenText("A", 10, 4);
  WIN_DrawAll(1);
  w->geometry.column = 0;  // the frame's left and top would lie off the screen
  w->geometry.line = 0;
  w->geometry.shownTop = 0;  // a header line hidden for the copy
  const int height = w->geometry.height;
  WIN_SetLineMarker(*w, 0, 2, 1, 1, 0, 0);
  WIN_ComposeScreenImage();
  const WinScreenImage& im = WIN_ScreenImage();
  ASSERT_EQ(im.columns, 160);
  ASSERT_EQ(im.lines, 60);
  ASSERT_EQ(im.cells.size(), 160u * 60u + 1);
  // The header line is shown in full during the copy: the height grows by one.
  const int shownHeight = height + 1;
  EXPECT_EQ(im.At(10, 0), 0xC00Au);           // right side
  EXPECT_EQ(im.At(10, shownHeight), 0xC00Cu); // bottom-right corner
  EXPECT_EQ(im.At(0, shownHeight), 0xC005u);  // bottom line
  // The first line of the copy is the hidden header line (buffer line 1).
  EXPECT_EQ(im.At(3, 0), w->cells[static_cast<std::size_t>(w->bufferWidth + 3)]);
  EXPECT_EQ(im.At(3, 1), w->cells[static_cast<std::size_t>(2 * w->bufferWidth + 3)]);
  // The marker on content line 1 (image line 2, below the header) sets bit 8
  // of its visible cells, from the first body column.
  const int markLine = 1 + 1;
  const int bodyColumn = w->geometry.shownLeft;
  EXPECT_TRUE(im.At(bodyColumn, markLine) & 0x100);
  EXPECT_TRUE(im.At(bodyColumn + 2, markLine) & 0x100);
  EXPECT_FALSE(im.At(bodyColumn + 3, markLine) & 0x100);
  // The window's own geometry is back.
  EXPECT_EQ(w->geometry.height, height);
  EXPECT_EQ(w->geometry.shownTop, 0);
  WIN_FreeScreenImage();
  EXPECT_TRUE(WIN_ScreenImage().cells.empty());
}

}  // namespace
