// Value axes of graphic windows: the labels, ticks and grid-mark
// attributes of the vertical value scale and the horizontal value ruler,
// and the value scroll bars, written into a graphic window of 40 x 16 body
// cells of 8 x 16 pixels; and the value axis of the graphic window over a
// drawn ramp.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/host/fmt.h"
#include "core/wincmd.h"
#include "tests/window/draw_fixture.h"
#include "window/chart.h"
#include "window/chartaxis.h"
#include "window/graph.h"

namespace {

constexpr std::uint32_t kBase = 0x2000;
std::vector<std::uint8_t> g_memory;

bool ReadImage(const AddressValue& at, std::uint8_t* out, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t a = static_cast<std::uint64_t>(at.offset) + i;
    out[i] = a >= kBase && a - kBase < g_memory.size() ? g_memory[a - kBase] : 0;
  }
  return true;
}
bool Little() { return true; }

SoftFloat Value(const char* text) {
  SoftFloat f;
  MATH_ParseFloat(text, &f);
  return f;
}

constexpr int kLines = 16;
constexpr int kColumns = 40;
constexpr std::uint8_t kUntouched = 0xEE;

// One label as the scale must show it: its body line, its text and the
// pixel row of its tick counted from the line's top.
struct Label {
  int line;
  std::string text;
  int row;
};
// One label of the ruler: cell column, text, pixel in the cell.
struct Mark {
  int column;
  std::string text;
  int pixel;
};

class ChartAxisTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    g_memory.clear();
    GraphTargetServices s;
    s.read = &ReadImage;
    s.littleEndian = &Little;
    GRAPH_SetTargetServices(s);
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    GRAPH_SetTargetServices(GraphTargetServices{});
    DrawTest::TearDown();
  }

  // A graphic window of 40 x 16 body cells over 256 bytes from kBase.
  static WindowRecord* Open(std::uint32_t kind, const char* scale, const char* offset) {
    GraphOpenArgs a;
    a.starts = {AddressValue{kBase, 0}};
    a.end = AddressValue{kBase + 255, 0};
    a.scale = Value(scale);
    a.offset = Value(offset);
    a.kind = kind;
    WIN_SetDefiningCommand("GRAPH", "");
    WIN_PendingDefinition().width = 16 + kColumns;
    WIN_PendingDefinition().height = 2 + kLines;
    if (!GRAPH_OpenWindow(a)) return nullptr;
    WindowRecord* w = WIN_At(0);
    WIN_SetCurrent(w);
    return w;
  }

  // The window's cell at a column of the name column and a body line, or
  // of the header (line -2 and -1) over a body column.
  static std::uint32_t NameCell(const WindowRecord& w, int column, int line) {
    return VisibleCell(w, column, w.geometry.shownTop + line);
  }
  static std::uint32_t HeaderCell(const WindowRecord& w, int column, int line) {
    return VisibleCell(w, w.geometry.shownLeft + column, w.geometry.shownTop + line);
  }
  // The characters of the first 15 columns of a body line's name column.
  static std::string NameText(const WindowRecord& w, int line) {
    std::string text;
    for (int column = 0; column < 15; ++column) text += static_cast<char>(NameCell(w, column, line) & 0xFF);
    return text;
  }
  static std::string RightAligned(const std::string& text) {
    return std::string(15 - std::min<std::size_t>(text.size(), 15), ' ') + text;
  }

  // Checks every visible line of the scale against the labels.
  static void ExpectScale(const WindowRecord& w, const std::vector<Label>& labels,
                          const std::array<std::uint8_t, kGraphTickColumns>& rows) {
    for (int line = 0; line < kLines; ++line) {
      SCOPED_TRACE("line " + std::to_string(line));
      const Label* label = nullptr;
      for (const Label& l : labels)
        if (l.line == line) label = &l;
      const std::string text = label ? (label->text.size() <= 15 ? label->text : "") : "";
      EXPECT_EQ(NameText(w, line), RightAligned(text));
      for (int column = 0; column < 15; ++column) EXPECT_EQ(NameCell(w, column, line) >> 8, 0xC4u) << column;
      if (label) {
        // The tick glyph counts its pixel row from the line's bottom.
        EXPECT_EQ(NameCell(w, 15, line), 0x0C00u | static_cast<std::uint32_t>(0x67 + 16 - (15 - label->row)));
        EXPECT_EQ(rows[static_cast<std::size_t>(line)], 0x80 + label->row);
      } else {
        EXPECT_EQ(NameCell(w, 15, line), 0xC400u | ' ');
        EXPECT_EQ(rows[static_cast<std::size_t>(line)], 0);
      }
    }
    // Row attributes below the visible lines are left alone.
    EXPECT_EQ(rows[kLines], kUntouched);
  }
};

ChartAxisKind Axis(int bits, bool isSigned, bool decimal, bool log = false, bool time = false) {
  ChartAxisKind a;
  a.bits = bits;
  a.isSigned = isSigned;
  a.decimal = decimal;
  a.log = log;
  a.timeLabels = time;
  return a;
}

TEST_F(ChartAxisTest, ValueScaleLabelsTicksAndGridRows) {
  struct Case {
    const char* name;
    ChartAxisKind axis;
    const char* offset;
    const char* valuePerPixel;
    std::vector<Label> labels;
  };
  const Case cases[] = {
      // Two lines (32 pixels) span exactly 2: steps of 2, one every two lines
      // on the bottom pixel row.
      {"span 2", Axis(16, false, true), "0", "0.0625",
       {{15, "0.", 15}, {13, "2.", 15}, {11, "4.", 15}, {9, "6.", 15}, {7, "8.", 15}, {5, "10.", 15}, {3, "12.", 15},
        {1, "14.", 15}}},
      // 2.01: steps of 5 (5 lies 79.6 pixels up, 10 159.2, 15 238.8).
      {"span 2.01", Axis(16, false, true), "0", "0.0628125",
       {{15, "0.", 15}, {11, "5.", 0}, {6, "10.", 0}, {1, "15.", 1}}},
      // Zoomed far in, integers keep steps of 1: the one label in view is 4.
      {"integer zoomed in", Axis(16, false, true), "3.9", "0.0009765625", {{9, "4.", 9}}},
      {"hexadecimal zoomed in", Axis(16, false, false), "3.9", "0.0009765625", {{9, "0x4", 9}}},
      // Floats take the finer step: 0.05 (from 1/32), 0 written as 0.
      {"float zoomed in", Axis(0, false, true), "0", "0.0009765625",
       {{15, "0", 15}, {12, "0.05", 12}, {9, "0.1", 9}, {6, "0.15", 6}, {3, "0.2", 3}}},
      // Hexadecimal steps are powers of two: 32 pixels of 1 give 64.
      {"signed hexadecimal", Axis(8, true, false), "-128", "1",
       {{15, "-0x80", 15}, {11, "-0x40", 15}, {7, "0x0", 15}, {3, "0x40", 15}}},
      // Logarithmic axes label 10 to the power of the axis value.
      {"log integers", Axis(16, false, true, true), "0", "0.015625",
       {{15, "1.", 15}, {11, "10.", 15}, {7, "100.", 15}, {3, "1000.", 15}}},
      {"log floats", Axis(0, false, false, true), "0", "0.015625",
       {{15, "1.0", 15}, {11, "10.0", 15}, {7, "100.0", 15}, {3, "1000.0", 15}}},
      // A 20-digit decimal does not fit: its float form is not written
      // either when longer than 15, but the tick is.
      {"too long", Axis(64, true, true), "4611686018427387904", "0.0625",
       {{15, "", 15}, {13, "", 15}, {11, "", 15}, {9, "", 15}, {7, "", 15}, {5, "", 15}, {3, "", 15}, {1, "", 15}}},
      // Time labels: a value is 256 time units.
      {"time", Axis(32, false, true, false, true), "0", "1",
       {{15, "", 15}, {12, "", 13}, {9, "", 11}, {6, "", 9}, {3, "", 7}, {0, "", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRecord* w = Open(kGraphUnsigned, "1", "0");
    ASSERT_NE(w, nullptr);
    std::array<std::uint8_t, kGraphTickColumns> rows;
    rows.fill(kUntouched);
    CHART_DrawValueScale(*w, c.axis, Value(c.offset), Value(c.valuePerPixel), rows);
    std::vector<Label> labels = c.labels;
    if (std::string(c.name) == "time") {
      // The time form of each label value times 256.
      for (std::size_t i = 0; i < labels.size(); ++i) {
        char text[16];
        labels[i].text.assign(text, static_cast<std::size_t>(FMT_Time(text, static_cast<std::int64_t>(i) * 50 * 256)));
      }
    }
    ExpectScale(*w, labels, rows);
    WIN_Close(*w);
  }
}

TEST_F(ChartAxisTest, ValueRulerLabelsTicksAndGridColumns) {
  struct Case {
    const char* name;
    ChartAxisKind axis;
    const char* offset;
    const char* valuePerPixel;
    std::vector<Mark> marks;
  };
  const Case cases[] = {
      // Ten cells (80 pixels) span 10: steps of 20.
      {"decimal float", Axis(0, false, true), "0", "0.125", {{0, "0", 0}, {20, "20.0", 0}}},
      // Half a value off: 20 lies 156 pixels in, in pixel 4 of column 19.
      {"offset", Axis(0, false, true), "0.5", "0.125", {{19, "20.0", 4}, {39, "40.0", 4}}},
      // Labels of ten characters or more are left out, their ticks are not.
      {"long labels", Axis(32, false, true), "999999999", "0.125", {{1, "1000000000.", 0}, {21, "1000000020.", 0}}},
      {"hexadecimal", Axis(16, false, false), "0", "1", {{0, "0x0", 0}, {16, "0x80", 0}, {32, "0x100", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRecord* w = Open(kGraphUnsigned, "1", "0");
    ASSERT_NE(w, nullptr);
    std::array<std::uint8_t, kGraphTickColumns> columns;
    columns.fill(kUntouched);
    WIN_SelectArea(kAreaTopHeader);
    WIN_SetAttribute(0xC400);
    for (int line = 0; line < 2; ++line) {
      WIN_GoTo(0, line);
      WIN_ClearToEol(0xC400 | ' ');
    }
    CHART_DrawValueRuler(*w, c.axis, Value(c.offset), Value(c.valuePerPixel), columns);
    std::string top(kColumns, ' ');
    for (const Mark& m : c.marks) {
      if (m.text.size() >= 10) continue;
      // Centred on the column; what falls outside the header is dropped.
      const int start = m.column - static_cast<int>(m.text.size()) / 2;
      for (std::size_t i = 0; i < m.text.size(); ++i)
        if (start + static_cast<int>(i) >= 0 && start + static_cast<int>(i) < kColumns)
          top[static_cast<std::size_t>(start) + i] = m.text[i];
    }
    std::string shown;
    for (int column = 0; column < kColumns; ++column) shown += static_cast<char>(HeaderCell(*w, column, -2) & 0xFF);
    EXPECT_EQ(shown, top);
    for (int column = 0; column < kColumns; ++column) {
      SCOPED_TRACE("column " + std::to_string(column));
      const Mark* mark = nullptr;
      for (const Mark& m : c.marks)
        if (m.column == column) mark = &m;
      if (mark) {
        EXPECT_EQ(HeaderCell(*w, column, -1), 0xCA60u + static_cast<std::uint32_t>(mark->pixel));
        EXPECT_EQ(columns[static_cast<std::size_t>(column)], 8 + mark->pixel);
      } else {
        EXPECT_EQ(HeaderCell(*w, column, -1), 0xC400u | ' ');
        EXPECT_EQ(columns[static_cast<std::size_t>(column)], 0);
      }
    }
    EXPECT_EQ(columns[kColumns], kUntouched);
    WIN_Close(*w);
  }
}

TEST_F(ChartAxisTest, LabelStepsAndTexts) {
  struct Case {
    ChartAxisKind axis;
    const char* span;
    const char* step;
  };
  const Case cases[] = {
      {Axis(0, false, true), "2", "2"},        {Axis(0, false, true), "2.01", "5"},
      {Axis(0, false, true), "5", "5"},        {Axis(0, false, true), "5.5", "10"},
      {Axis(0, false, true), "0.3", "0.5"},    {Axis(0, false, true), "700", "1000"},
      {Axis(0, false, false), "0.5", "1"},     {Axis(0, false, false), "3", "4"},
      {Axis(0, false, false), "0.01", "0.015625"},
      {Axis(8, false, false), "0.01", "1"},    {Axis(8, false, true), "0.01", "1"},
      {Axis(8, false, true), "0", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span);
    const SoftFloat step = CHART_ValueLabelStep(c.axis, Value(c.span));
    // In millionths: the decimal steps below 1 are not exact binary values.
    EXPECT_EQ(MATH_FloatRoundToInt64(MATH_FloatMul(step, Value("1000000"))),
              MATH_FloatRoundToInt64(MATH_FloatMul(Value(c.step), Value("1000000"))));
  }
}

TEST_F(ChartAxisTest, ValueScrollBars) {
  struct Case {
    const char* name;
    bool vertical;
    int bits;
    const char* range;
    bool isSigned, noBar;
    const char* offset;
    int first, visible;  // the raw bar; first -1: the bar is left alone
  };
  // 256 pixels high and 320 wide at a quarter value per pixel: 64 and 80
  // values visible.
  const Case cases[] = {
      {"signed at the bottom", true, 8, "256", true, false, "-128", 750000, 250000},
      {"unsigned at the top", true, 8, "256", false, false, "192", 0, 250000},
      {"signed at the top", true, 8, "256", true, false, "64", 0, 250000},
      {"signed middle", true, 16, "65536", true, false, "0", 499023, 976},
      {"horizontal", false, 8, "256", false, false, "64", 250000, 312500},
      {"horizontal signed", false, 8, "256", true, false, "-128", 0, 312500},
      {"zero range", true, 8, "0", false, false, "0", -1, 0},
      {"infinite range", true, 8, "1e99999", false, false, "0", -1, 0},
      {"no bar", true, 8, "256", false, true, "0", -1, 0},
      {"horizontal no bar", false, 8, "256", false, true, "0", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRecord* w = Open(kGraphUnsigned, "1", "0");
    ASSERT_NE(w, nullptr);
    WindowScrollBar& bar = c.vertical ? w->vBar : w->hBar;
    const WindowScrollBar untouched{1234, 3, 77, 5};
    bar = untouched;
    SoftFloat range = Value(c.range);
    if (std::string(c.name) == "infinite range") range.cls = kFloatInf;
    if (c.vertical)
      CHART_SetValueScrollBar(*w, c.bits, range, c.isSigned, c.noBar, Value(c.offset), Value("0.25"));
    else
      CHART_SetValueHScroll(*w, c.bits, range, c.isSigned, c.noBar, Value(c.offset), Value("0.25"));
    const WindowScrollBar got = bar;
    WindowScrollBar want = untouched;
    if (c.first >= 0) {
      if (c.vertical)
        WIN_SetLineScrollRaw(1000000, c.first, c.visible);
      else
        WIN_SetColumnScrollRaw(1000000, c.first, c.visible);
      want = bar;
    }
    EXPECT_EQ(got.total, want.total);
    EXPECT_EQ(got.shift, want.shift);
    EXPECT_EQ(got.position, want.position);
    EXPECT_EQ(got.size, want.size);
    // A dragged thumb finds the offset the bar came from.
    if (c.first >= 0) {
      const SoftFloat back = CHART_ValueScrollOffset(*w, c.vertical, c.bits, range, c.isSigned, c.first, Value("0.25"));
      EXPECT_EQ(MATH_FloatRoundToInt64(back), MATH_FloatRoundToInt64(Value(c.offset)));
    }
    WIN_Close(*w);
  }
}

TEST_F(ChartAxisTest, TheGraphWindowLabelsItsValueAxisOverARamp) {
  // A ramp of bytes 0 to 255 at half a value per pixel row: 128 values over
  // the 256 pixel rows, labels every 32 values (64 pixels) on the bottom
  // pixel row of every fourth line, in hexadecimal.
  for (int i = 0; i < 256; ++i) g_memory.push_back(static_cast<std::uint8_t>(i));
  WindowRecord* w = Open(kGraphUnsigned, "0.5", "0");
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 1000 && w->draw(*w) != kGraphDrawDone; ++i) {
  }
  const GraphWindowContext& g = GRAPH_Context(*w);
  std::array<std::uint8_t, kGraphTickColumns> rows = g.rowTicks;
  rows[kLines] = kUntouched;
  ExpectScale(*w, {{15, "0x0", 15}, {11, "0x20", 15}, {7, "0x40", 15}, {3, "0x60", 15}}, rows);
  // The ramp passes a label's value on the tick's pixel row: value 0x20 lies
  // 64 rows up, in pixel row 15 of line 11.
  const int height = CHART_BodyPixelHeight(*w);
  int x = 0;
  while (x < CHART_BodyPixelWidth(*w) && !CHART_PixelSet(*w, x, height - 1 - 64, 0)) ++x;
  ASSERT_LT(x, CHART_BodyPixelWidth(*w));
  EXPECT_EQ((height - 1 - 64) / 16, 11);
  // The cells of a labelled line carry the grid mark of the tick's row
  // where the index ruler marks a column; other lines none.
  int marked = 0;
  for (int column = 0; column < kColumns; ++column) {
    const std::uint8_t ct = g.columnTicks[static_cast<std::size_t>(column)];
    const std::uint8_t* labelled = CHART_CellGlyph(*w, column, 11);
    const std::uint8_t* plain = CHART_CellGlyph(*w, column, 10);
    ASSERT_NE(labelled, nullptr);
    ASSERT_NE(plain, nullptr);
    const int grid = w->bytesPerCell - 12 + 1;
    EXPECT_EQ(labelled[grid], ct ? (ct & 0xF) | 0xF0 : 0) << column;
    EXPECT_EQ(plain[grid], 0) << column;
    marked += ct != 0;
  }
  EXPECT_GT(marked, 0);
  // The vertical bar shows the lower half of the range.
  const WindowScrollBar drawn = w->vBar;
  WIN_SetCurrent(w);
  WIN_SetLineScrollRaw(1000000, 500000, 500000);
  EXPECT_EQ(drawn.position, w->vBar.position);
  EXPECT_EQ(drawn.size, w->vBar.size);
  EXPECT_EQ(drawn.total, w->vBar.total);
}

TEST_F(ChartAxisTest, DraggingTheValueBarMovesTheVerticalAxis) {
  // Bytes at half a value per pixel row: 128 of the 256 values in view.
  struct Case {
    std::int64_t thumb;  // millionths from the top of the range
    int offset;          // the value at the bottom row afterwards
  };
  const Case cases[] = {{0, 128}, {250000, 64}, {500000, 0}, {1000000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thumb);
    WindowRecord* w = Open(kGraphUnsigned, "0.5", "0");
    ASSERT_NE(w, nullptr);
    WIN_ScrollRequest() = WinScrollRequest{0, 1, kScrollFromThumb};
    WIN_ThumbTarget() = c.thumb;
    w->scroll(*w);
    EXPECT_EQ(MATH_FloatRoundToInt64(GRAPH_Context(*w).offsetY), c.offset);
    WIN_Close(*w);
  }
}

}  // namespace
