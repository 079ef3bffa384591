// The graphic-cell senders that the redraw pass calls, through the host
// driver to the recording screen driver, read back by the screen decoder.
#include "tests/window/chart_fixture.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/host/fmt.h"
#include "window/scrproto.h"

namespace {

TEST_F(ChartTest, BlankBodyTravelsAsOneGlyphWithARepeatAndOnlyChangedGlyphsFollow) {
  WindowRecord* w = OpenChart(40, 2);
  Update();
  // Each line of 40 blank cells: one glyph (no planes) repeated 40 times.
  const std::vector<std::uint8_t> blankRun{3, 40, 0x40};
  const auto& stream = LastRequestStream();
  int runs = 0;
  for (auto it = stream.begin(); (it = std::search(it, stream.end(), blankRun.begin(), blankRun.end())) != stream.end();
       ++it)
    ++runs;
  EXPECT_EQ(runs, 2);
  ScreenDecoder& d = Decode();
  for (int column = 0; column < 40; ++column) {
    const std::vector<std::uint8_t>* payload = d.GraphicPayload(w->number, column + 4, 1);
    ASSERT_NE(payload, nullptr) << column;
    EXPECT_EQ(*payload, std::vector<std::uint8_t>{0x40}) << column;
  }

  // A redraw without changes sends no glyph.
  ClearRecorded();
  w->redraw |= kRedrawFull;
  Update();
  EXPECT_TRUE(SentGlyphs(*w, 40, 2).empty());

  // One changed pixel: only its cell travels, with the pixel in it.
  ClearRecorded();
  g_picture = {{5 * 8 + 3, 16 + 2}};
  w->redraw |= kRedrawFull;
  Update();
  EXPECT_EQ(SentGlyphs(*w, 40, 2), (std::set<std::pair<int, int>>{{5, 1}}));
  const std::vector<std::uint8_t>* payload = Recent(*w).GraphicPayload(w->number, 5 + 4, 2);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(*payload, (std::vector<std::uint8_t>{0x41, 0x21, 0x10, 0xF0}));  // plane 0, row 2: column 3
  // The previous bitmap now holds what the display shows.
  EXPECT_EQ(w->graphicShown, w->graphicCurrent);
}

TEST_F(ChartTest, GlyphsBeyondOneRequestTravelInFollowingRequests) {
  // Every cell a different glyph: far more than one request holds.
  const int columns = 120, lines = 40;
  WindowRecord* w = OpenChart(columns, lines);
  for (int line = 0; line < lines; ++line)
    for (int column = 0; column < columns; ++column)
      for (int row = 0; row < 16; ++row)
        if ((column * 7 + line * 3 + row) % 5 != 0) g_picture.insert({column * 8 + (row + column) % 8, line * 16 + row});
  ClearRecorded();
  Update();
  ASSERT_GT(ScreenRecorder::Requests().size(), 2u);
  const ScreenDecoder& d = Recent(*w);
  for (int line = 0; line < lines; ++line)
    for (int column = 0; column < columns; ++column) {
      const std::vector<std::uint8_t>* payload = d.GraphicPayload(w->number, column + 4, line + 1);
      ASSERT_NE(payload, nullptr) << column << " " << line;
      std::uint8_t expected[256];
      const std::size_t n =
          SCR_EncodeBitmapCell(expected, sizeof expected, CHART_CellGlyph(*w, column, line), 0x81, 8, 16, 74);
      ASSERT_EQ(*payload, std::vector<std::uint8_t>(expected, expected + n)) << column << " " << line;
    }
}

}  // namespace

namespace {

// The payload that the display must hold for a body cell: the glyph of the
// current bitmap as the cell encoder writes it.
std::vector<std::uint8_t> ExpectedPayload(WindowRecord& w, int column, int line) {
  std::uint8_t out[2048];
  const std::size_t n = SCR_EncodeBitmapCell(out, sizeof out, CHART_CellGlyph(w, column, line), w.graphicDataCode,
                                             CHART_CellWidth(w), CHART_CellHeight(w), SCR_Display().level);
  return {out, out + n};
}

TEST_F(ChartTest, RedrawsSendOnlyChangedGlyphsAndFoldEqualOnes) {
  WindowRecord* w = OpenChart(40, 2);
  ASSERT_NE(w, nullptr);
  using Cells = std::set<std::pair<int, int>>;
  Cells all;
  for (int line = 0; line < 2; ++line)
    for (int column = 0; column < 40; ++column) all.insert({column, line});
  Pixels row3;  // pixel row 3 across cell columns 10 to 29
  for (int x = 80; x < 240; ++x) row3.insert({x, 3});
  struct Step {
    const char* what;
    Pixels picture;
    Cells sent;  // the cells whose glyphs travel
    int items;   // glyph payloads in the requests (a repeated one counts once)
  };
  const Step steps[] = {
      {"first drawing: 40 blank cells per line, one glyph each", {}, all, 2},
      {"unchanged redraw", {}, {}, 0},
      {"one pixel", {{17 * 8 + 2, 5}}, {{17, 0}}, 1},
      {"the same picture again", {{17 * 8 + 2, 5}}, {}, 0},
      {"a pixel gone, two far apart", {{5 * 8, 20}, {30 * 8 + 7, 31}}, {{17, 0}, {5, 1}, {30, 1}}, 3},
      {"twenty equal changed glyphs", row3, [] {
         Cells c = {{5, 1}, {30, 1}};
         for (int column = 10; column < 30; ++column) c.insert({column, 0});
         return c;
       }(), 3},
  };
  for (const Step& s : steps) {
    g_picture = s.picture;
    ClearRecorded();
    w->redraw |= kRedrawFull;
    Update();
    EXPECT_EQ(SentGlyphs(*w, 40, 2), s.sent) << s.what;
    EXPECT_EQ(Recent(*w).GraphicItems(w->number), s.items) << s.what;
    // What the display holds is the current picture.
    const ScreenDecoder& d = Decode();
    for (int line = 0; line < 2; ++line)
      for (int column = 0; column < 40; ++column) {
        const auto* payload = d.GraphicPayload(w->number, column + 4, line + 1);
        ASSERT_NE(payload, nullptr) << s.what;
        EXPECT_EQ(*payload, ExpectedPayload(*w, column, line)) << s.what << " " << column << "," << line;
      }
  }
}

TEST_F(ChartTest, LongRedrawsFlushBeforeTheRequestCouldOverflow) {
  // 150 x 50 cells whose glyphs differ by groups of three columns: far more
  // glyph bytes than one request holds.
  constexpr int kColumns = 150, kLines = 50;
  WindowRecord* w = OpenChart(kColumns, kLines);
  ASSERT_NE(w, nullptr);
  for (int line = 0; line < kLines; ++line)
    for (int column = 0; column < kColumns; ++column) {
      const int group = column / 3;
      for (int row = 0; row < 16; ++row)
        if ((group * 7 + line * 3 + row) % 5 != 0) g_picture.insert({column * 8 + (row + group) % 8, line * 16 + row});
    }
  ClearRecorded();
  Update();
  const auto& requests = ScreenRecorder::Requests();
  EXPECT_GT(requests.size(), 2u);
  std::size_t largestGlyph = 0;
  for (int line = 0; line < kLines; ++line)
    for (int column = 0; column < kColumns; ++column)
      largestGlyph = std::max(largestGlyph, ExpectedPayload(*w, column, line).size());
  for (const auto& r : requests) {
    // Every glyph found 1200 bytes of room: no request runs closer to the
    // limit than that, less the glyph itself and the items around it.
    EXPECT_LE(r.stream.size() + kScrRowReserve, kScrRequestLimit + largestGlyph + 16);
  }
  // Glyphs after every flush land at their place, in their attribute.
  const ScreenDecoder& d = Decode();
  int wrong = 0;
  for (int line = 0; line < kLines; ++line)
    for (int column = 0; column < kColumns; ++column) {
      const auto* payload = d.GraphicPayload(w->number, column + 4, line + 1);
      if (!payload || *payload != ExpectedPayload(*w, column, line)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  // Nothing changed: nothing goes.
  ClearRecorded();
  w->redraw |= kRedrawFull;
  Update();
  EXPECT_EQ(Recent(*w).GraphicItems(w->number), 0);
}

}  // namespace

namespace {

// What the ruler's draw handler passes and what it got back.
struct RulerCall {
  bool timeMode = true;
  std::uint32_t record = 0;
  std::int64_t left = 0, reference = 0, perPixel = 0;
  std::int32_t code = 0;
  std::int64_t result = -1;
  std::array<std::uint8_t, 255> ticks{};
};
RulerCall g_ruler;

int DrawRulerWindow(WindowRecord& w) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_SetAttribute(0xC800);
  WIN_ClearArea();
  g_ruler.result = CHART_DrawRuler(w, g_ruler.record, g_ruler.left, g_ruler.reference, g_ruler.code,
                                   g_ruler.perPixel, g_ruler.ticks, g_ruler.timeMode);
  return DrawPicture(w);
}

class ChartRulerTest : public ChartTest {
 protected:
  // A chart of `columns` x 4 body cells under a header of two lines (the
  // label line and the tick line).
  WindowRecord* OpenRuler(int columns) {
    WIN_SetDefiningCommand("RULER", "");
    WindowRecord* w = WIN_Define(kDefGraphic, 4, 3, 4, 2, 0);
    w->draw = &DrawRulerWindow;
    CHART_StandardHandlers(*w);
    WIN_PendingDefinition().width = columns + 4;
    WIN_PendingDefinition().height = 4 + 2;
    WIN_Open();
    w->stepX = 8;
    w->stepY = 16;
    g_word = CHART_BodyWord(*w, kChartOnePlane);
    decoder_.SetGraphicKind(w->number, ScreenDecoder::GraphicKind::BitmapPlanes4);
    return w;
  }
  // The header cells as the display shows them: line 0 labels, line 1 ticks.
  std::string Labels(const WindowRecord& w, int first, int count) { return Decode().RowText(w.number, 0, 4 + first, count); }
  std::uint32_t TickCell(const WindowRecord& w, int column) { return Decode().Cell(w.number, 4 + column, 1) & 0xFFFF; }
};

std::string Formatted(int (*format)(char*, std::int64_t), std::int64_t time) {
  char text[40] = {};
  const int n = format(text, time);
  return std::string(text, static_cast<std::size_t>(n));
}

TEST_F(ChartRulerTest, TimeRulersPlaceTicksAndLabelsAtMultiplesOfTheirStep) {
  constexpr std::int64_t kMicro = 12800;  // time units per microsecond
  struct Case {
    const char* what;
    std::int64_t left, reference, perPixel;
    std::int64_t minor;       // the result
    int firstMajorColumn;     // cell of a major tick, and its pixel offset
    int firstMajorOffset;
    std::int64_t labelTime;   // the label above it (relative to the reference)
    int minorTickCell;        // a cell with a minor tick and its offset
    int minorTickOffset;
  };
  // One microsecond per pixel: 8 us per cell, labels every 100 us (12.5
  // cells), minor ticks every 10 us (10 pixels).
  const Case cases[] = {
      {"from the reference", 0, 0, 16 * kMicro, 10 * kMicro, 12, 4, 100 * kMicro, 1, 2},
      {"left edge 50 us after it", 50 * kMicro, 0, 16 * kMicro, 10 * kMicro, 6, 2, 100 * kMicro, 0, 0},
      // Before the reference ticks round downward: the first one (-100 us)
      // lies 70 pixels left of the edge, so minor ticks fall on pixel 0.
      {"left edge 30 us before it", 70 * kMicro, 100 * kMicro, 16 * kMicro, 10 * kMicro, 3, 6, 0, 0, 0},
  };
  WindowRecord* w = OpenRuler(120);
  ASSERT_NE(w, nullptr);
  for (const Case& c : cases) {
    g_ruler = RulerCall{};
    g_ruler.left = c.left;
    g_ruler.reference = c.reference;
    g_ruler.perPixel = c.perPixel;
    w->redraw |= kRedrawFull;
    Update();
    EXPECT_EQ(g_ruler.result, c.minor) << c.what;
    EXPECT_EQ(TickCell(*w, c.firstMajorColumn), 0xCA40u + static_cast<std::uint32_t>(c.firstMajorOffset)) << c.what;
    EXPECT_EQ(g_ruler.ticks[static_cast<std::size_t>(c.firstMajorColumn)], 8 | c.firstMajorOffset) << c.what;
    EXPECT_EQ(TickCell(*w, c.minorTickCell), 0xCA60u + static_cast<std::uint32_t>(c.minorTickOffset)) << c.what;
    EXPECT_EQ(g_ruler.ticks[static_cast<std::size_t>(c.minorTickCell)], 8 | c.minorTickOffset) << c.what;
    const std::string label = Formatted(&FMT_Time, c.labelTime);
    if (c.firstMajorColumn >= 4) {
      EXPECT_EQ(Labels(*w, c.firstMajorColumn - 4, 10), label) << c.what;
    } else {
      EXPECT_EQ(Labels(*w, 0, 10 - (4 - c.firstMajorColumn)), label.substr(static_cast<std::size_t>(4 - c.firstMajorColumn)))
          << c.what;
    }
    // The next label, one major step on.
    const int next = (c.firstMajorColumn * 8 + c.firstMajorOffset + 100) / 8;
    EXPECT_EQ(Labels(*w, next - 4, 10), Formatted(&FMT_Time, c.labelTime + 100 * kMicro)) << c.what;
  }
}

TEST_F(ChartRulerTest, RepeatingShortLabelsFallBackToFullLabelsFurtherApart) {
  WindowRecord* w = OpenRuler(150);
  ASSERT_NE(w, nullptr);
  struct Case {
    const char* what;
    std::int64_t left, perPixel;
    std::int64_t minor;    // the result
    std::int64_t major;    // the step between the full labels
    int labelCells;        // cells between them
  };
  const Case cases[] = {
      // One time unit per cell: 12-unit steps (0.94 ns) read alike as
      // "0.008us" twice, so labels go 2 ns (25 units, 25 cells) apart.
      {"finest zoom", 0, 2, 13, 25, 25},
      // Five milliseconds and 20 ns steps: "5.000ms" from the start.
      // Five milliseconds on, 20 ns steps read "5.000ms" from the start:
      // labels 50 ns (640 units, 40 cells) apart.
      {"far from the reference", 5 * 12800000LL, 32, 128, 640, 40},
  };
  for (const Case& c : cases) {
    g_ruler = RulerCall{};
    g_ruler.left = c.left;
    g_ruler.perPixel = c.perPixel;
    w->redraw |= kRedrawFull;
    Update();
    EXPECT_EQ(g_ruler.result, c.minor) << c.what;
    // Full labels start 11 cells left of their tick; no short label is
    // left over.
    std::string line(150, ' ');
    for (int k = 0; k * c.labelCells < 150; ++k) {
      const std::string label = Formatted(&FMT_TimeFull, c.left + k * c.major);
      for (int i = 0; i < 20; ++i) {
        const int at = k * c.labelCells - 11 + i;
        if (at >= 0 && at < 150) line[static_cast<std::size_t>(at)] = label[static_cast<std::size_t>(i)];
      }
      EXPECT_EQ(TickCell(*w, k * c.labelCells), 0xCA40u) << c.what << " " << k;
    }
    EXPECT_EQ(Labels(*w, 0, 150), line) << c.what;
  }
}

TEST_F(ChartRulerTest, RecordRulersLabelRecordNumbers) {
  WindowRecord* w = OpenRuler(120);
  ASSERT_NE(w, nullptr);
  struct Case {
    const char* what;
    std::uint32_t record;
    std::int64_t fraction;
    std::int32_t code;
    int majorCell;          // a major tick and the label one cell left of it
    const char* label;      // (clipped at the left edge)
    int minorCell, minorOffset;
  };
  const Case cases[] = {
      // Code 0x80: one pixel per record; minor ticks every 10 records (one
      // cell or more), major ones every 100 (eight cells or more).
      {"one record per pixel", 1000, 0, 0x80, 12, "+1100", 1, 2},
      {"half a record in", 1000, 128, 0x80, 12, "+1100", 1, 1},
      // Code 0x40: 16 pixels per record; ticks on every record, labels on
      // every fifth; record 0 reads " T".
      {"sixteen pixels per record", 0, 0, 0x40, 10, "+5", 2, 0},
      {"record zero", 0, 0, 0x40, 0, "T", 4, 0},
      // Only the low 24 bits count.
      {"record number masked", 0x1000000 + 1000, 0, 0x80, 12, "+1100", 1, 2},
  };
  for (const Case& c : cases) {
    g_ruler = RulerCall{};
    g_ruler.timeMode = false;
    g_ruler.record = c.record;
    g_ruler.left = c.fraction;
    g_ruler.code = c.code;
    w->redraw |= kRedrawFull;
    Update();
    EXPECT_EQ(g_ruler.result, 0) << c.what;
    EXPECT_EQ(TickCell(*w, c.majorCell) & 0xFFF8, 0xCA40u) << c.what;
    const std::string label = c.label;
    const int at = std::max(0, c.majorCell - 1 + (label == "T" ? 1 : 0));
    EXPECT_EQ(Labels(*w, at, static_cast<int>(label.size())), label) << c.what;
    EXPECT_EQ(TickCell(*w, c.minorCell), 0xCA60u + static_cast<std::uint32_t>(c.minorOffset)) << c.what;
    EXPECT_EQ(g_ruler.ticks[static_cast<std::size_t>(c.minorCell)], 8 | c.minorOffset) << c.what;
  }
}

}  // namespace

namespace {

// Marker lines of a marker-cell window: (pixel column, marker number).
std::vector<std::pair<int, int>> g_markers;
std::uint32_t g_markerWord = 0;

int DrawMarkers(WindowRecord& w) {
  CHART_ClearBitmap(w);
  for (const auto& [x, marker] : g_markers) CHART_SetColumnPixels(w, x, 2, marker, true);
  g_markerWord ^= kChartToggle;
  CHART_FillBody(w, g_markerWord);
  return 1;
}

TEST_F(ChartTest, MarkerCellsTravelAsChartCellsOnlyWhenChanged) {
  WIN_SetDefiningCommand("MARKERS", "");
  WindowRecord* w = WIN_Define(kDefGraphic12, 4, 2, 4, 1, 0);
  ASSERT_NE(w, nullptr);
  w->draw = &DrawMarkers;
  CHART_StandardHandlers(*w);
  WIN_PendingDefinition().width = 40 + 4;
  WIN_PendingDefinition().height = 2 + 1;
  WIN_Open();
  w->stepX = 8;
  w->stepY = 16;
  ASSERT_EQ(w->bytesPerCell, 12);
  g_markerWord = CHART_BodyWord(*w, kChartOnePlane);
  const int chartMode = SCR_Display().chartMode;
  decoder_.SetGraphicKind(w->number, chartMode ? ScreenDecoder::GraphicKind::ChartExtended
                                               : ScreenDecoder::GraphicKind::ChartOneByte);
  using Cells = std::set<std::pair<int, int>>;
  Cells all;
  for (int line = 0; line < 2; ++line)
    for (int column = 0; column < 40; ++column) all.insert({column, line});
  struct Step {
    const char* what;
    std::vector<std::pair<int, int>> markers;
    Cells sent;
    int items;
  };
  const Step steps[] = {
      {"first drawing: blank lines of one cell each", {}, all, 2},
      {"unchanged redraw", {}, {}, 0},
      {"a marker line over both lines", {{17, 3}}, {{2, 0}, {2, 1}}, 2},
      {"the same again", {{17, 3}}, {}, 0},
      {"the line moves and another marker joins", {{18, 3}, {40, 5}}, {{2, 0}, {2, 1}, {5, 0}, {5, 1}}, 4},
  };
  for (const Step& s : steps) {
    g_markers = s.markers;
    ClearRecorded();
    w->redraw |= kRedrawFull;
    Update();
    ScreenDecoder recent;
    recent.SetGraphicKind(w->number, chartMode ? ScreenDecoder::GraphicKind::ChartExtended
                                               : ScreenDecoder::GraphicKind::ChartOneByte);
    for (const auto& r : ScreenRecorder::Requests()) recent.Apply(r.stream);
    EXPECT_TRUE(recent.Errors().empty()) << s.what;
    Cells sent;
    for (int line = 0; line < 2; ++line)
      for (int column = 0; column < 40; ++column)
        if (recent.GraphicPayload(w->number, column + 4, line + 1)) sent.insert({column, line});
    EXPECT_EQ(sent, s.sent) << s.what;
    EXPECT_EQ(recent.GraphicItems(w->number), s.items) << s.what;
    const ScreenDecoder& d = Decode();
    for (int line = 0; line < 2; ++line)
      for (int column = 0; column < 40; ++column) {
        std::uint8_t expected[32];
        const std::size_t n = SCR_EncodeChartCell(expected, CHART_CellGlyph(*w, column, line), chartMode, SCR_Display().level);
        const auto* payload = d.GraphicPayload(w->number, column + 4, line + 1);
        ASSERT_NE(payload, nullptr) << s.what;
        EXPECT_EQ(*payload, std::vector<std::uint8_t>(expected, expected + n)) << s.what << " " << column << "," << line;
      }
  }
}

}  // namespace
