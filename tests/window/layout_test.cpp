// Element layout and the cell drawing of element lists.
#include <string>
#include <vector>

#include "core/cbf.h"
#include "tests/window/draw_fixture.h"
#include "window/winelem.h"

namespace {

std::uint8_t g_set = 1;
int g_meterA = 0;
int g_meterB = 0;

int Meter(const ElementEntry&, ElementValueArgs& args) {
  if (args.call != ElementCall::Meter) return 0;
  args.first = g_meterA;
  args.second = g_meterB;
  return 1;
}

int Draw(WindowRecord&) { return 1; }

class LayoutTest : public DrawTest {
 protected:
  WindowRecord* Plain() {
    WindowRecord* w = OpenText("List", 60, 20);
    w->draw = &Draw;
    WIN_SetCurrent(w);
    WIN_SelectArea(kAreaBody);
    WIN_ClearArea();
    return w;
  }
  std::string BodyText(const WindowRecord& w, int line, int column, int count) {
    std::string text;
    for (int c = column; c < column + count; ++c)
      text.push_back(static_cast<char>(w.cells[static_cast<std::size_t>((w.bufferTop + line) * w.bufferWidth + w.bufferLeft + c)]));
    return text;
  }
  std::uint32_t BodyCell(const WindowRecord& w, int line, int column) {
    return w.cells[static_cast<std::size_t>((w.bufferTop + line) * w.bufferWidth + w.bufferLeft + column)];
  }
};

TEST_F(LayoutTest, RelativeEntriesFollowTheEndOfThePreviousEntry) {
  static const ElementEntry list[] = {
      {.enable = 1, .endColumn = 10, .endRow = 2, .column = 1, .row = 0, .valueWord = 0xC400, .text = "first"},
      // Mode 1: one line below the previous end row, two columns right of its end column.
      {.enable = 1, .endColumn = 4, .endRow = 1, .column = 0x4002, .row = 0x4001, .valueWord = 0xC800,
       .text = "second"},
      // Hidden: nothing drawn, but its row part is taken over.
      {.enable = 1, .endColumn = -1, .endRow = 5, .column = -1, .row = 0x4000, .text = "hidden"},
      {.enable = 1, .endColumn = -1, .endRow = -1, .column = 0, .row = 0x4001, .text = "third"},
      {},
  };
  WindowRecord* w = Plain();
  WIN_SetElementMask(0xFFFFFFFFu);
  WIN_GoTo(0, 0);
  WIN_DrawElements(list);
  EXPECT_EQ(BodyText(*w, 0, 1, 5), "first");
  EXPECT_EQ(BodyText(*w, 3, 12, 6), "second");
  EXPECT_EQ((BodyCell(*w, 3, 12) >> 8) & 0xFF, 0xC8u);
  EXPECT_EQ(BodyText(*w, 8, 0, 5), "third");  // one below the hidden entry's end row 7
  for (int line = 0; line < 12; ++line) EXPECT_EQ(BodyText(*w, line, 0, 40).find("hidden"), std::string::npos);
  EXPECT_EQ(WIN_ElementExtent().endRow, 8);
}

TEST_F(LayoutTest, EntriesOutsideTheVisibleAreaAreNotDrawn) {
  static int calls = 0;
  static const ElementEntry list[] = {
      {.enable = 1, .endColumn = 5, .endRow = 0, .row = 1, .draw = [](const ElementEntry&) { ++calls; }},
      {.enable = 1, .endColumn = 5, .endRow = 0, .row = 400, .draw = [](const ElementEntry&) { ++calls; }},
      {},
  };
  calls = 0;
  Plain();
  WIN_GoTo(0, 0);
  WIN_DrawElements(list);
  EXPECT_EQ(calls, 1);
}

TEST_F(LayoutTest, DefaultAreaDrawsBitZeroEntriesOnFullRedrawsOnly) {
  static const ElementEntry list[] = {
      {.enable = 1, .endColumn = 8, .endRow = 0, .row = 0, .valueWord = 0xC400, .text = "static"},
      {.enable = 3, .endColumn = 8, .endRow = 0, .row = 1, .valueWord = 0xC400, .text = "dynamic"},
      {},
  };
  WindowRecord* w = Plain();
  w->redraw = kRedrawPartial;
  WIN_DrawElementAreaDefault(list);
  EXPECT_EQ(BodyText(*w, 0, 0, 6), "      ");
  EXPECT_EQ(BodyText(*w, 1, 0, 7), "dynamic");
  w->redraw = kRedrawFull;
  WIN_DrawElementAreaDefault(list);
  EXPECT_EQ(BodyText(*w, 0, 0, 6), "static");
}

struct Visit {
  std::vector<int> rows;
};
void Collect(const ElementPlace& p, void* context) { static_cast<Visit*>(context)->rows.push_back(p.row); }

TEST_F(LayoutTest, FlowingEntriesTakeTheNextFreeRow) {
  static const ElementEntry children[] = {{.enable = 1, .endRow = 0}, {.enable = 1, .endRow = 0}, {}};
  static const ElementEntry list[] = {
      {.enable = 1, .endRow = 0},   // one line: the next starts below
      {.enable = 1, .endRow = -1},  // no extent: the next stays on its line
      {.enable = 1, .endRow = 1},   // two lines
      {.enable = 1 | kElemGroup, .endRow = 2, .children = children},
      {.enable = 1, .endRow = 0, .row = 0},  // positioned at the origin row
      {.enable = 1, .endRow = 0},
      {},
  };
  Visit v;
  WIN_WalkElementLayout(list, 0xFFFFFFFFu, 0, 0, 1, &Collect, &v);
  // The list does not begin with a group: its running row starts one line down.
  EXPECT_EQ(v.rows, (std::vector<int>{1, 2, 2, 4, 5, 6, 0, 1}));
}

TEST_F(LayoutTest, LayoutHeightAndBand) {
  static const ElementEntry wide[] = {{.enable = 1, .endColumn = 30, .endRow = 0},
                                      {.enable = 1, .endColumn = 12, .endRow = 2},
                                      {}};
  static const ElementEntry narrow[] = {{.enable = 1, .endRow = 0}, {}};
  WIN_SetDefiningCommand("Dialog", "");
  WindowRecord* w = WIN_Define(kDefElements, 0, 1, 0, 0, 0);
  w->openElements = wide;
  w->openElementMask = 0xFFFFFFFFu;
  EXPECT_EQ(WIN_LayoutHeight(*w), 5);  // rows 1, 2-4
  EXPECT_EQ(w->contentWidth, 31);
  EXPECT_EQ(WIN_ElementBandHeight(*w), 5);
  EXPECT_EQ(w->elementBand, 5);
  w->openElements = narrow;
  WIN_LayoutHeight(*w);
  EXPECT_EQ(w->contentWidth, 13);
  // In half columns and quarter lines.
  w->defineFlags |= kDefHalfCoordinates;
  w->openElements = wide;
  EXPECT_EQ(WIN_LayoutHeight(*w), 2);  // quarter lines 4 and 5-7
  EXPECT_EQ(w->contentWidth, 16);
}

TEST_F(LayoutTest, ElementWindowCellForms) {
  static const CommandEntry row = {kCmdCommand, "X", "X", "Box", 0, nullptr, nullptr};
  static const ElementEntry list[] = {
      {.enable = 1, .endColumn = 8, .endRow = 0, .kind = 1, .valueWord = 1, .entry = &row, .state = &g_set},
      {.enable = 1, .endColumn = 12, .endRow = 2, .kind = 4, .text = "Frame"},
      {.enable = 1, .endColumn = 11, .endRow = 0, .kind = 18, .value = &Meter},
      {},
  };
  WIN_SetDefiningCommand("Dialog", "");
  WindowRecord* w = WIN_Define(kDefElements, 0, 1, 0, 0, 0);
  w->openElements = list;
  w->openElementMask = 0xFFFFFFFFu;
  w->geometry.width = 40;
  w->geometry.height = 10;
  const ScrGlyphSet& g = SCR_Glyphs();
  auto meter = [&](int a, int b) {
    g_meterA = a;
    g_meterB = b;
    WIN_SetCurrent(w);
    WIN_DrawElementWindowCells();
    std::string cells;
    for (int c = 0; c < 10; ++c) cells.push_back(BodyCell(*w, 5, c) == 0x6005u ? '#' : '.');
    return cells;
  };
  EXPECT_EQ(meter(0, 0), "..........");
  EXPECT_EQ(meter(0, 1), "#.........");
  EXPECT_EQ(meter(1, 200), ".#########");
  EXPECT_EQ(meter(100, 120), "....##....");
  EXPECT_EQ(meter(200, 200), ".........#");  // p = 9, q = 10
  EXPECT_EQ(BodyCell(*w, 5, 10) & 0xFFFF, 0x6E00u | g.endEdge);
  // A set check box: the box cell, the label and the set edge.
  EXPECT_EQ(BodyCell(*w, 1, 0), 0x601Fu);
  EXPECT_EQ(BodyCell(*w, 1, 1), 0x2006C00u | 'B');
  EXPECT_EQ(BodyCell(*w, 1, 7), 0x6E00u | g.setEdge);
  // The frame: corners, title and its left side.
  EXPECT_EQ(BodyCell(*w, 2, 0), 0x6E01u);
  EXPECT_EQ(BodyText(*w, 2, 1, 5), "Frame");
  EXPECT_EQ(BodyCell(*w, 2, 11), 0x6E03u);
  EXPECT_EQ(BodyCell(*w, 3, 0), 0x6E18u);
  EXPECT_EQ(BodyCell(*w, 4, 0), 0x6E10u);
  EXPECT_EQ(BodyCell(*w, 4, 5), 0x6E11u);
  EXPECT_EQ(BodyCell(*w, 4, 11), 0x6E12u);
}

}  // namespace
