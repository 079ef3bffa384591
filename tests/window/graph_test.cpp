// The shared graphic window on a memory image of its own: the value of
// target bytes, the axes and zoom codes, and the pixels of each drawing
// style in the chart bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/wincmd.h"
#include "tests/window/draw_fixture.h"
#include "window/chart.h"
#include "window/graph.h"

namespace {

constexpr std::uint32_t kBase = 0x1000;
std::vector<std::uint8_t> g_memory;
bool g_readFails = false;
int g_readErrors = 0;

bool ReadImage(const AddressValue& at, std::uint8_t* out, std::uint32_t count) {
  if (g_readFails) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t a = static_cast<std::uint64_t>(at.offset) + i;
    out[i] = a >= kBase && a - kBase < g_memory.size() ? g_memory[a - kBase] : 0;
  }
  return true;
}
void ReadError() { ++g_readErrors; }
bool Little() { return true; }
// IEEE single precision images only (finite values).
SoftFloat Single(std::uint32_t, const std::uint8_t* image) {
  std::uint32_t bits;
  std::memcpy(&bits, image, 4);
  const int exponent = static_cast<int>((bits >> 23) & 0xFF);
  const std::uint32_t fraction = bits & 0x7FFFFF;
  const SoftFloat m = MATH_IntToFloat(static_cast<std::int32_t>(exponent ? fraction | 0x800000 : fraction));
  const SoftFloat v = MATH_FloatLdexp(std::max(exponent, 1) - 150, m);
  return bits >> 31 ? MATH_FloatNegate(v) : v;
}

SoftFloat Value(const char* text) {
  SoftFloat f;
  MATH_ParseFloat(text, &f);
  return f;
}

// A float as a rounded integer of thousandths.
std::int64_t Milli(const SoftFloat& f) { return MATH_FloatRoundToInt64(MATH_FloatMul(f, MATH_IntToFloat(1000))); }

class GraphTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    g_memory.clear();
    g_readFails = false;
    g_readErrors = 0;
    GraphTargetServices s;
    s.read = &ReadImage;
    s.showReadError = &ReadError;
    s.littleEndian = &Little;
    s.convertFloat = &Single;
    GRAPH_SetTargetServices(s);
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    GRAPH_SetTargetServices(GraphTargetServices{});
    DrawTest::TearDown();
  }

  // 32-bit little-endian values from kBase on.
  static void Store(const std::vector<std::int32_t>& values) {
    g_memory.clear();
    for (std::int32_t v : values)
      for (int b = 0; b < 4; ++b) g_memory.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
  }

  // A window of 40 x 16 body cells (320 x 256 pixels) over `count` 32-bit
  // entries per series, one value per pixel row.
  static WindowRecord* Open(int count, GraphStyle style, int series = 1, GraphXY xy = GraphXY::Off) {
    GraphOpenArgs a;
    for (int i = 0; i < series; ++i) a.starts.push_back(AddressValue{kBase + 4u * static_cast<std::uint32_t>(i), 0});
    a.end = AddressValue{kBase + 4u * static_cast<std::uint32_t>(count * series) - 1, 0};
    a.scale = MATH_IntToFloat(1);
    a.step = 4u * static_cast<std::uint32_t>(series);
    a.width = 4;
    a.kind = kGraphSigned;
    a.style = style;
    a.xy = xy;
    WIN_SetDefiningCommand("GRAPH", "");
    WIN_PendingDefinition().width = 16 + 40;
    WIN_PendingDefinition().height = 2 + 16;
    if (!GRAPH_OpenWindow(a)) return nullptr;
    WindowRecord* w = WIN_At(0);
    return w;
  }
  static void DrawToEnd(WindowRecord& w) {
    WIN_SetCurrent(&w);
    for (int i = 0; i < 1000; ++i)
      if (w.draw(w) == kGraphDrawDone) return;
    ADD_FAILURE() << "the drawing never completed";
  }
  static std::set<std::pair<int, int>> Pixels(WindowRecord& w, int plane = 0) {
    std::set<std::pair<int, int>> set;
    for (int y = 0; y < CHART_BodyPixelHeight(w); ++y)
      for (int x = 0; x < CHART_BodyPixelWidth(w); ++x)
        if (CHART_PixelSet(w, x, y, plane)) set.insert({x, y});
    return set;
  }
};

// ---- Values and scales ---------------------------------------------------------------------------

TEST_F(GraphTest, EntryValuesFromTargetBytes) {
  struct Case {
    std::uint32_t kind;
    std::uint32_t width;
    std::vector<std::uint8_t> bytes;
    bool little;
    bool log;
    std::int64_t milli;  // the value in thousandths
  };
  const Case cases[] = {
      {kGraphUnsigned, 1, {0xFF}, true, false, 255000},
      {kGraphSigned, 1, {0xFF}, true, false, -1000},
      {kGraphSignedDecimal, 1, {0xFF}, true, false, 255000},  // decimal, not signed
      {kGraphSigned, 2, {0xFE, 0xFF}, true, false, -2000},
      {kGraphSigned, 2, {0xFF, 0xFE}, false, false, -2000},
      {kGraphUnsigned, 2, {0x34, 0x12}, true, false, 4660000},
      {kGraphSigned, 3, {0x00, 0x00, 0x80}, true, false, -8388608000},
      {kGraphSigned, 4, {0x00, 0x00, 0x00, 0x80}, true, false, -2147483648000},
      {kGraphUnsigned, 4, {0x00, 0x00, 0x00, 0x80}, true, false, 2147483648000},
      {kGraphSigned, 6, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, false, -1000},
      {kGraphUnsigned, 6, {0, 0, 0, 0, 0, 0x80}, true, false, (std::int64_t{1} << 47) * 1000},
      {kGraphSigned, 8, {0, 0, 0, 0, 0, 1, 0, 0}, false, false, (std::int64_t{1} << 16) * 1000},
      {kGraphSigned, 5, {0x80, 1, 2, 3, 4}, true, false, -128000},  // other widths: the first byte
      {kGraphFloat | 1, 4, {0x00, 0x00, 0xC0, 0x3F}, true, false, 1500},
      {kGraphFloat | 1, 4, {0x3F, 0xC0, 0x00, 0x00}, false, false, 1500},
      {kGraphUnsigned, 2, {0xE8, 0x03}, true, true, 3000},  // LOG: 1000 shows as 3
  };
  for (const Case& c : cases) {
    GraphWindowContext g{};
    g.kind = c.kind;
    g.width = c.width;
    g.isSigned = c.kind == kGraphSigned;
    g.log = c.log;
    const SoftFloat v = GRAPH_EntryValue(g, c.bytes.data(), c.little);
    EXPECT_EQ(Milli(v), c.milli) << c.kind << " " << c.width << " " << c.milli;
  }
}

TEST_F(GraphTest, ScaleExponentsAndZoomCodes) {
  const std::pair<const char*, int> exponents[] = {
      {"1", 0}, {"3", 2}, {"4", 2}, {"0.5", -1}, {"0.3", -1}, {"1e30", 56}, {"1e-30", -56},
  };
  for (const auto& [scale, k] : exponents) EXPECT_EQ(GRAPH_ScaleExponent(Value(scale)), k) << scale;
  // Zoom factor Z in 1/256 entries per pixel, times 256.
  const std::pair<int, std::int64_t> codes[] = {
      {32, 1024},  // 64 pixels per entry
      {33, 1024},  // below e = 4 only the top two bits of m count
      {36, 1280}, {48, 2048}, {52, 2560}, {64, 4096}, {65, 4352},
      {240, 8388608},  // 128 entries per pixel
  };
  for (const auto& [code, z] : codes) EXPECT_EQ(GRAPH_ZoomFactor(code), z) << code;
  // The pixel of an entry inverts the zoom.
  GraphWindowContext g{};
  for (int code : {32, 36, 65, 100, 240}) {
    g.zoomCode = code;
    g.zoom = GRAPH_ZoomFactor(code);
    g.origin = 512;
    EXPECT_EQ(GRAPH_IndexToPixel(g, GRAPH_PixelToIndex(g, 40)), 40) << code;
  }
}

TEST_F(GraphTest, ZoomStepsAndTheFullView) {
  Store(std::vector<std::int32_t>(64, 0));
  WindowRecord* w = Open(64, GraphStyle::Vector);
  ASSERT_NE(w, nullptr);
  GraphWindowContext& g = GRAPH_Context(*w);
  struct Case {
    int from;
    void (*zoom)(WindowRecord&);
    int to;
  };
  const Case cases[] = {
      {32, &GRAPH_ZoomInXStep, 32}, {240, &GRAPH_ZoomOutXStep, 240}, {37, &GRAPH_ZoomInX, 32},
      {48, &GRAPH_ZoomInX, 32},     {33, &GRAPH_ZoomOutX, 48},      {100, &GRAPH_ZoomOutXStep, 101},
  };
  for (const Case& c : cases) {
    g.zoomCode = c.from;
    g.zoom = GRAPH_ZoomFactor(c.from);
    c.zoom(*w);
    EXPECT_EQ(g.zoomCode, c.to) << c.from;
    EXPECT_EQ(g.zoom, GRAPH_ZoomFactor(c.to)) << c.from;
  }
  // The full view of 100,000 entries over 320 pixels: the smallest code
  // whose span covers them.
  g.entries = 100000LL * 256;
  GRAPH_FullX(*w);
  const int width = CHART_BodyPixelWidth(*w);
  ASSERT_EQ(width, 320);
  EXPECT_GE(width * GRAPH_ZoomFactor(g.zoomCode) / 256, g.entries);
  EXPECT_LT(width * GRAPH_ZoomFactor(g.zoomCode - 1) / 256, g.entries);
  EXPECT_EQ(g.origin, 0);
  // The zoom in the pointer information.
  GRAPH_ResetZoom(g);
  EXPECT_NE(GRAPH_PointerInfo(*w).find("| 64 pixels/entry"), std::string::npos) << GRAPH_PointerInfo(*w);
  g.zoomCode = 240;
  g.zoom = GRAPH_ZoomFactor(240);
  EXPECT_NE(GRAPH_PointerInfo(*w).find("| 128 entries/pixel"), std::string::npos) << GRAPH_PointerInfo(*w);
}

// Runs the toolbar row of the window with that label.
void PressToolbar(WindowRecord& w, const std::string& label) {
  WIN_SetCurrent(&w);
  for (const CommandEntry* row = w.buttonTable; row && row->flags; ++row)
    if (row->label == label) {
      row->handler(row->value);
      return;
    }
  ADD_FAILURE() << "no toolbar row " << label;
}

TEST_F(GraphTest, ToolbarRowsZoomTheirAxis) {
  Store(std::vector<std::int32_t>(64, 3));
  WindowRecord* w = Open(64, GraphStyle::Vector);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  GraphWindowContext& g = GRAPH_Context(*w);
  const int fullCode = g.zoomCode;
  struct Case {
    const char* label;
    int codeBefore;
    int code;  // the zoom code after the row
    int ky;    // the vertical exponent after it (from 0)
  };
  const Case cases[] = {
      {"[:zoomin]In", 48, 32, 0},     {"[:zoomout]Out", 33, 48, 0},   {"[:zoomfull]Full", 100, fullCode, 0},
      {"[:zoominx]In", 48, 48, -1},   {"[:zoomoutx]Out", 48, 48, 1},
  };
  for (const Case& c : cases) {
    g.zoomCode = c.codeBefore;
    g.zoom = GRAPH_ZoomFactor(c.codeBefore);
    g.ky = 0;
    g.scaleY = MATH_IntToFloat(1);
    PressToolbar(*w, c.label);
    EXPECT_EQ(g.zoomCode, c.code) << c.label;
    EXPECT_EQ(g.ky, c.ky) << c.label;
    EXPECT_TRUE(g.completeRedraw) << c.label;
    g.completeRedraw = false;
  }
  WIN_Close(*w);
  // XY windows zoom both axes at once.
  std::vector<std::int32_t> pairs;
  for (int i = 0; i < 16; ++i) {
    pairs.push_back(100 + i);
    pairs.push_back(100 + 40 * i);
  }
  Store(pairs);
  w = Open(16, GraphStyle::Points, 2, GraphXY::XY);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  GraphWindowContext& xy = GRAPH_Context(*w);
  PressToolbar(*w, "[:rightleftdrag]Out");
  EXPECT_EQ(xy.kx, 1);
  EXPECT_EQ(xy.ky, 1);
  // The full view of both: the range of both series, 100 to 700, over the height.
  PressToolbar(*w, "[:rightleftdrag]Full");
  EXPECT_EQ(xy.kx, 2);
  EXPECT_EQ(xy.ky, 2);
  EXPECT_EQ(Milli(xy.offsetX), 100000);
  EXPECT_EQ(Milli(xy.offsetY), 100000);
}

TEST_F(GraphTest, ScrollingMovesTheAxesWithinTheirRanges) {
  // Signed bytes at half a value per row: 128 values in the 256 rows.
  g_memory.assign(600, 0);
  GraphOpenArgs a;
  a.starts = {AddressValue{kBase, 0}};
  a.end = AddressValue{kBase + 599, 0};
  a.scale = MATH_FloatLdexp(-1, MATH_IntToFloat(1));
  a.offset = MATH_IntToFloat(-128);
  a.step = a.width = 1;
  a.kind = kGraphSigned;
  WIN_SetDefiningCommand("GRAPH", "");
  WIN_PendingDefinition().width = 16 + 40;
  WIN_PendingDefinition().height = 2 + 16;
  ASSERT_NE(GRAPH_OpenWindow(a), 0);
  WindowRecord* w = WIN_At(0);
  DrawToEnd(*w);
  GraphWindowContext& g = GRAPH_Context(*w);
  // One entry per pixel.
  g.zoomCode = 128;
  g.zoom = GRAPH_ZoomFactor(128);
  ASSERT_EQ(g.zoom, 256 * 256);
  struct Case {
    std::int32_t columns;
    std::int32_t lines;
    std::int64_t origin;  // in entries
    int offset;           // the value at the bottom row
  };
  const Case cases[] = {
      {2, 0, 16, -128},                                  // two cells of eight pixels
      {-1, 0, 8, -128},
      {-5, 0, 0, -128},                                  // not left of the first entry
      {0, -10, 0, -48},                                  // up: higher values
      {0, -100, 0, 0},                                   // at most 128 minus the visible span
      {0, 3, 0, -24},
      {0, kScrollToEnd, 0, -128},                          // the lowest values
      {0, kScrollToStart, 0, 0},  // the highest
      {kScrollToEnd, 0, 599 - 319, 0},                // the last entries
      {kScrollToStart, 0, 0, 0},
  };
  for (const Case& c : cases) {
    WIN_SetCurrent(w);
    WIN_ScrollRequest() = WinScrollRequest{c.columns, c.lines, kScrollFromStep};
    g.completeRedraw = false;
    EXPECT_EQ(w->scroll(*w), 1);
    EXPECT_EQ(g.origin, c.origin * 256) << c.columns << " " << c.lines;
    EXPECT_EQ(Milli(g.offsetY), c.offset * 1000) << c.columns << " " << c.lines;
    // Whole cells sideways move the drawn columns, whole lines up or down
    // the drawn rows; a move cut by the value range draws anew.
    EXPECT_TRUE(g.completeRedraw || (c.lines == 0 && g.pendingShift == c.columns) ||
                (c.columns == 0 && g.pendingRowShift == c.lines))
        << c.columns << " " << c.lines;
    g.pendingShift = 0;
    g.pendingRowShift = 0;
  }
  // The picture follows: entry 40 (value 7) at the left edge.
  g_memory[40] = 7;
  WIN_ScrollRequest() = WinScrollRequest{5, 0, kScrollFromStep};
  w->scroll(*w);
  DrawToEnd(*w);
  EXPECT_EQ(g.origin, 40 * 256);
  EXPECT_TRUE(CHART_PixelSet(*w, 0, CHART_BodyPixelHeight(*w) - 1 - 14, 0));
}

// Puts the pointer on a body pixel (8 x 16 cells).
void PointAt(int x, int y) {
  WinPointer& p = WIN_Pointer();
  p = WinPointer{};
  p.column = x / 8;
  p.line = y / 16;
  p.inside = true;
}

TEST_F(GraphTest, ThePointerSetsTheCursorAndSelectsARange) {
  std::vector<std::int32_t> values(320, 0);
  Store(values);
  WindowRecord* w = Open(320, GraphStyle::Points);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  GraphWindowContext& g = GRAPH_Context(*w);
  // One entry per pixel.
  g.zoomCode = 128;
  g.zoom = GRAPH_ZoomFactor(128);
  g.completeRedraw = true;
  DrawToEnd(*w);
  // A press: the cursor, its entry and address; the marker lines follow.
  PointAt(96, 48);
  EXPECT_EQ(GRAPH_Event(*w, 2), 1);
  EXPECT_TRUE(g.pointed);
  EXPECT_EQ(g.cursorX, 96);
  EXPECT_EQ(g.cursorY, 48);
  EXPECT_EQ(g.currentIndex, 96 * 256);
  EXPECT_EQ(g.pointedAddress.offset, kBase + 4 * 96);
  DrawToEnd(*w);
  const int overlay = w->bytesPerCell - 12;
  for (int row = 0; row < 16; ++row) EXPECT_EQ(CHART_CellGlyph(*w, 12, row)[overlay + 6], 0x80) << row;
  // Pixel row 48: row 0 of cell row 3, bit 0 of overlay byte 7.
  for (int column = 0; column < 40; ++column) {
    EXPECT_EQ(CHART_CellGlyph(*w, column, 3)[overlay + 7], 0x01) << column;
    EXPECT_EQ(CHART_CellGlyph(*w, column, 3)[overlay + 8], 0x00) << column;
    EXPECT_EQ(CHART_CellGlyph(*w, column, 2)[overlay + 7], 0x00) << column;
  }
  // Outside the body nothing happens.
  WinPointer& p = WIN_Pointer();
  p.outside = true;
  EXPECT_EQ(GRAPH_Event(*w, 2), 0);
  // A sideways drag selects entries 96 to 160; a press inside ends it and
  // the 64 entries fill the body.
  PointAt(96, 48);
  GRAPH_Event(*w, 2);
  PointAt(98, 48);
  GRAPH_Event(*w, 8);
  EXPECT_FALSE(g.selectXPending);  // two pixels start nothing
  PointAt(160, 50);
  GRAPH_Event(*w, 8);
  EXPECT_TRUE(g.selectXPending);
  EXPECT_EQ(g.selectXFirst, 96);
  DrawToEnd(*w);
  EXPECT_TRUE(g.highlightShown);
  // The local menu's "Zoom Window" is offered while the selection is pending.
  ASSERT_EQ(w->localTables[0], GRAPH_LocalMenu());
  EXPECT_EQ(GRAPH_Event(*w, 1), 0);
  EXPECT_EQ(GRAPH_LocalMenu()[0].flags & kCmdLocked, 0u);
  EXPECT_EQ(CHART_CellGlyph(*w, 15, 0)[overlay + 9], 0xFF);  // pixels 120..127
  EXPECT_EQ(CHART_CellGlyph(*w, 11, 0)[overlay + 9], 0x00);  // pixels 88..95
  PointAt(120, 50);
  EXPECT_EQ(GRAPH_Event(*w, 2), 0);
  EXPECT_FALSE(g.selectXPending);
  GRAPH_Event(*w, 1);
  EXPECT_EQ(GRAPH_LocalMenu()[0].flags & kCmdLocked, kCmdLocked);
  EXPECT_GE(320 * g.zoom / 256, 64 * 256);
  EXPECT_LT(320 * GRAPH_ZoomFactor(g.zoomCode - 1) / 256, 64 * 256);
  EXPECT_LE(g.origin, 96 * 256);
  EXPECT_GE(GRAPH_IndexToPixel(g, 160 * 256), 300);
  // The pointer information: the entry, the value at the cursor row and the
  // zoom.
  PointAt(80, 240);  // 15 rows above the bottom row
  GRAPH_Event(*w, 2);
  EXPECT_NE(GRAPH_PointerInfo(*w).find(" | index: "), std::string::npos);
  g.offsetY = MATH_IntToFloat(-20);
  EXPECT_NE(GRAPH_PointerInfo(*w).find(" | C:-5. | "), std::string::npos) << GRAPH_PointerInfo(*w);
  // The wheel zooms: a notch towards the user four steps out.
  const int before = g.zoomCode;
  WIN_ScrollRequest() = WinScrollRequest{0, 3, kScrollFromWheel};
  w->scroll(*w);
  EXPECT_EQ(g.zoomCode, before + 4);
}

TEST_F(GraphTest, ScrollingByACellKeepsTheDrawnColumns) {
  std::vector<std::int32_t> values;
  for (int i = 0; i < 400; ++i) values.push_back((i * 7) % 200);
  Store(values);
  WindowRecord* w = Open(400, GraphStyle::Vector);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  GraphWindowContext& g = GRAPH_Context(*w);
  g.zoomCode = 128;  // one entry per pixel
  g.zoom = GRAPH_ZoomFactor(128);
  g.completeRedraw = true;
  DrawToEnd(*w);
  // A mark that no drawing makes, in cell column 5.
  CHART_DrawVerticalRun(*w, 44, 250, 250, 0);
  ASSERT_TRUE(CHART_PixelSet(*w, 44, 250, 0));
  // One cell to the right, as the scroll bar's arrow asks.
  WIN_SetCurrent(w);
  w->redraw |= kRedrawFull;
  WIN_ScrollRequest() = WinScrollRequest{1, 0, kScrollFromStep};
  w->scroll(*w);
  EXPECT_EQ(g.origin, 8 * 256);
  EXPECT_FALSE(g.completeRedraw);
  WIN_SetCurrent(w);
  EXPECT_EQ(w->draw(*w), kGraphDrawDone);
  // The mark moved with its column: that column was not drawn again.
  EXPECT_TRUE(CHART_PixelSet(*w, 36, 250, 0));
  // Apart from the mark the picture is the one drawn from scratch (whose
  // first pixel column holds only the clipped end of the line that comes
  // in from the left).
  auto withoutEdge = [](std::set<std::pair<int, int>> set) {
    std::erase_if(set, [](const std::pair<int, int>& p) { return p.first == 0 || p == std::pair<int, int>{36, 250}; });
    return set;
  };
  const auto kept = withoutEdge(Pixels(*w));
  g.completeRedraw = true;
  DrawToEnd(*w);
  EXPECT_EQ(kept, withoutEdge(Pixels(*w)));
}

TEST_F(GraphTest, ScrollingByALineKeepsTheDrawnRows) {
  std::vector<std::int32_t> values;
  for (int i = 0; i < 64; ++i) values.push_back(20 + (i * 13) % 200);
  Store(values);
  for (GraphStyle style : {GraphStyle::Vector, GraphStyle::Points, GraphStyle::Steps, GraphStyle::Impulses}) {
  SCOPED_TRACE(static_cast<int>(style));
  WindowRecord* w = Open(64, style);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  GraphWindowContext& g = GRAPH_Context(*w);
  struct Case {
    std::int32_t lines;  // positive: lower values come in at the bottom
    int offset;          // the value at the bottom row after the scroll
  };
  const Case cases[] = {{-1, 16}, {-3, 64}, {2, 32}, {1, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // Marks that no drawing makes, one in every cell column, in cell row 6
    // (or 10 on the way down).
    const int markRow = c.lines < 0 ? 100 : 170;
    const int columns = CHART_BodyPixelWidth(*w) / 8;
    for (int k = 0; k < columns; ++k) CHART_DrawVerticalRun(*w, 8 * k + 3, markRow, markRow, 0);
    WIN_SetCurrent(w);
    WIN_ScrollRequest() = WinScrollRequest{0, c.lines, kScrollFromStep};
    w->scroll(*w);
    EXPECT_FALSE(g.completeRedraw);
    EXPECT_EQ(Milli(g.offsetY), c.offset * 1000);
    DrawToEnd(*w);
    // The marks moved with their row: the rows were kept, not drawn anew.
    // Lines drawn clipped at the upper or lower edge are drawn anew in the
    // columns where they cross it (and the marks there go).
    const int moved = markRow - 16 * c.lines;
    int kept = 0;
    for (int k = 0; k < columns; ++k) kept += CHART_PixelSet(*w, 8 * k + 3, moved, 0);
    const bool lines = style == GraphStyle::Vector || style == GraphStyle::Steps;
    EXPECT_GE(kept, lines ? columns / 3 : columns);
    // Apart from the marks the picture is the one drawn from scratch.
    auto withoutMarks = [&](std::set<std::pair<int, int>> set) {
      for (int k = 0; k < columns; ++k) set.erase({8 * k + 3, moved});
      return set;
    };
    const auto shifted = withoutMarks(Pixels(*w));
    g.completeRedraw = true;
    DrawToEnd(*w);
    EXPECT_EQ(shifted, withoutMarks(Pixels(*w)));
  }
  // A move as large as the body draws anew.
  WIN_SetCurrent(w);
  WIN_ScrollRequest() = WinScrollRequest{0, -16, kScrollFromStep};
  w->scroll(*w);
  DrawToEnd(*w);
  const auto whole = Pixels(*w);
  g.completeRedraw = true;
  DrawToEnd(*w);
  EXPECT_EQ(whole, Pixels(*w));
  WIN_Close(*w);
  }
}

TEST_F(GraphTest, WithoutAScaleTheFirstDrawingFitsTheValues) {
  struct Case {
    std::vector<std::int32_t> values;
    int k;  // as the full view of the values gives it
    std::int64_t offset;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, -4, 0},
      {{40, 240, 50, 100, 150, 60, 70, 80}, 0, 40},
      {{-100, -50, -10, -20, -30, -40, 0, -27}, -1, -100},
      {{5, 5, 5, 5}, 24, -(std::int64_t{1} << 31)},  // one value: the kind's range stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values[1]);
    Store(c.values);
    GraphOpenArgs a;
    a.starts = {AddressValue{kBase, 0}};
    a.end = AddressValue{kBase + 4u * static_cast<std::uint32_t>(c.values.size()) - 1, 0};
    a.step = a.width = 4;
    a.kind = kGraphSigned;
    a.style = GraphStyle::Points;
    WIN_SetDefiningCommand("GRAPH", "");
    WIN_PendingDefinition().width = 16 + 40;
    WIN_PendingDefinition().height = 2 + 16;
    ASSERT_NE(GRAPH_OpenWindow(a), 0);
    WindowRecord* w = WIN_At(0);
    GraphWindowContext& g = GRAPH_Context(*w);
    EXPECT_TRUE(g.autoScale);
    DrawToEnd(*w);
    EXPECT_FALSE(g.autoScale);
    if (c.values[0] == c.values[1]) {
      // The full view of equal values is the unit scale.
      EXPECT_EQ(g.ky, 0);
      EXPECT_EQ(Milli(g.offsetY), 0);
    } else {
      EXPECT_EQ(g.ky, c.k);
      EXPECT_EQ(Milli(g.offsetY), c.offset * 1000);
      // The least value on the bottom row, the picture drawn at the new scale.
      const int height = CHART_BodyPixelHeight(*w);
      const auto least = std::min_element(c.values.begin(), c.values.end()) - c.values.begin();
      EXPECT_TRUE(CHART_PixelSet(*w, static_cast<int>(GRAPH_IndexToPixel(g, least * 256)), height - 1, 0));
    }
    // Later drawings keep the axis.
    const int k = g.ky;
    Store(std::vector<std::int32_t>(c.values.size(), 1000));
    w->redraw |= kRedrawPartial;
    DrawToEnd(*w);
    EXPECT_EQ(g.ky, k);
    WIN_Close(*w);
  }
}

TEST_F(GraphTest, ToolbarInAndOutChangeThePointerInformationByOctaves) {
  Store(std::vector<std::int32_t>(64, 3));
  WindowRecord* w = Open(64, GraphStyle::Vector);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  GraphWindowContext& g = GRAPH_Context(*w);
  struct Case {
    int codeBefore;
    const char* label;
    const char* zoom;  // the end of the pointer information after the row
  };
  const Case cases[] = {
      {113, "[:zoomin]In", " | 2 pixels/entry"},   {112, "[:zoomin]In", " | 4 pixels/entry"},
      {96, "[:zoomout]Out", " | 2 pixels/entry"},  {128, "[:zoomout]Out", " | 2 entries/pixel"},
      {33, "[:zoomin]In", " | 64 pixels/entry"},   {32, "[:zoomin]In", " | 64 pixels/entry"},
      {239, "[:zoomout]Out", " | 128 entries/pixel"}, {240, "[:zoomout]Out", " | 128 entries/pixel"},
  };
  for (const Case& c : cases) {
    g.zoomCode = c.codeBefore;
    g.zoom = GRAPH_ZoomFactor(c.codeBefore);
    PressToolbar(*w, c.label);
    const std::string info = GRAPH_PointerInfo(*w);
    ASSERT_GE(info.size(), std::strlen(c.zoom)) << info;
    EXPECT_EQ(info.substr(info.size() - std::strlen(c.zoom)), c.zoom) << c.codeBefore << " " << c.label;
  }
}

TEST_F(GraphTest, ToolbarsOfTheThreeModes) {
  struct Case {
    GraphXY xy;
    int fft;
    std::vector<std::string> labels;
  };
  const std::vector<std::string> zoom = {"[:zoomin]In",   "[:zoomout]Out", "[:zoomfull]Full",
                                         "[:zoominx]In",  "[:zoomoutx]Out", "[:zoomfullx]Full"};
  auto with = [&](std::vector<std::string> first) {
    first.insert(first.end(), zoom.begin(), zoom.end());
    return first;
  };
  const Case cases[] = {
      {GraphXY::Off, 0, with({"[:jumpto]Goto...", "[:find]Find..."})},
      {GraphXY::XY, 0,
       with({"[:jumpto]Goto...", "[:find]Find...", "[:rightleftdrag]In", "[:rightleftdrag]Out",
             "[:rightleftdrag]Full"})},
      {GraphXY::Off, 64, zoom},
  };
  for (const Case& c : cases) {
    GraphWindowContext g{};
    g.xy = c.xy;
    g.fftLength = c.fft;
    std::vector<std::string> labels;
    for (const CommandEntry* row = GRAPH_Toolbar(g); row && row->flags; ++row) labels.push_back(row->label);
    EXPECT_EQ(labels, c.labels) << static_cast<int>(c.xy) << " " << c.fft;
  }
}

TEST_F(GraphTest, AWindowNeverDrawnGetsTheUnitScaleFromItsFullView) {
  Store(std::vector<std::int32_t>(8, 100));
  WindowRecord* w = Open(8, GraphStyle::Vector);
  ASSERT_NE(w, nullptr);
  GraphWindowContext& g = GRAPH_Context(*w);
  g.ky = 5;
  g.offsetY = MATH_IntToFloat(7);
  GRAPH_FullY(*w);
  EXPECT_EQ(g.ky, 0);
  EXPECT_TRUE(MATH_FloatIsZero(g.offsetY));
  // After a drawing the values from the least on fill more than half of the
  // 256 rows: 40 to 240 at one value per row, 40 to 1000 at four, a span of
  // 100 at half a value per row.
  struct Case {
    std::vector<std::int32_t> values;
    int k;
  };
  const Case cases[] = {
      {{40, 240, 50, 100, 150, 60, 70, 80}, 0},
      {{40, 1000, 50, 100, 150, 60, 70, 80}, 2},
      {{-100, -50, -10, -20, -30, -40, 0, -27}, -1},
  };
  for (const Case& c : cases) {
    Store(c.values);
    g.completeRedraw = true;
    DrawToEnd(*w);
    GRAPH_FullY(*w);
    EXPECT_EQ(g.ky, c.k) << c.values[1];
    EXPECT_EQ(Milli(g.offsetY), 1000LL * *std::min_element(c.values.begin(), c.values.end())) << c.values[1];
  }
}

// ---- Drawing ------------------------------------------------------------------------------------------

TEST_F(GraphTest, EachStyleDrawsTheRampAsItsShape) {
  std::vector<std::int32_t> ramp;
  for (int i = 0; i < 32; ++i) ramp.push_back(i * 4);
  Store(ramp);
  const GraphStyle styles[] = {GraphStyle::Points, GraphStyle::Vector, GraphStyle::Steps, GraphStyle::Impulses};
  for (GraphStyle style : styles) {
    WindowRecord* w = Open(32, style);
    ASSERT_NE(w, nullptr);
    DrawToEnd(*w);
    const GraphWindowContext& g = GRAPH_Context(*w);
    const int h = CHART_BodyPixelHeight(*w);
    std::vector<int> xs;
    for (int i = 0; i < 32; ++i) xs.push_back(static_cast<int>(GRAPH_IndexToPixel(g, i * 256)));
    ASSERT_GT(xs[1] - xs[0], 2);  // the full view spreads the entries
    const auto set = Pixels(*w);
    auto has = [&set](int x, int y) { return set.count({x, y}) != 0; };
    const auto style_ = static_cast<int>(style);
    switch (style) {
      case GraphStyle::Points:
        EXPECT_EQ(set.size(), 32u);
        for (int i = 0; i < 32; ++i) EXPECT_TRUE(has(xs[i], h - 1 - 4 * i)) << i;
        break;
      case GraphStyle::Vector:
        // A diagonal: every column from the first entry to the last has ink,
        // and the ink never falls from left to right.
        for (int i = 0; i < 32; ++i) EXPECT_TRUE(has(xs[i], h - 1 - 4 * i)) << i;
        for (int x = xs[0], previousTop = h; x <= xs[31]; ++x) {
          int top = h;
          for (int y = 0; y < h; ++y)
            if (has(x, y)) {
              top = y;
              break;
            }
          ASSERT_LT(top, h) << x;
          EXPECT_LE(top, previousTop) << x;
          previousTop = top;
        }
        break;
      case GraphStyle::Steps:
        // Horizontal runs at each value, a vertical step at the next entry.
        for (int i = 0; i + 1 < 32; ++i) {
          for (int x = xs[i]; x <= xs[i + 1]; ++x) EXPECT_TRUE(has(x, h - 1 - 4 * i)) << i << " " << x;
          for (int y = h - 1 - 4 * (i + 1); y <= h - 1 - 4 * i; ++y) EXPECT_TRUE(has(xs[i + 1], y)) << i;
          EXPECT_FALSE(has(xs[i] + 1, h - 1 - 4 * i - 1)) << i;
        }
        break;
      case GraphStyle::Impulses:
        // Vertical runs from the zero line (the bottom row) up to each value.
        EXPECT_EQ(set.size(), static_cast<std::size_t>(32 + 4 * (31 * 32 / 2)));
        for (int i = 0; i < 32; ++i)
          for (int y = h - 1 - 4 * i; y < h; ++y) EXPECT_TRUE(has(xs[i], y)) << i;
        break;
    }
    (void)style_;
    WIN_Close(*w);
  }
}

TEST_F(GraphTest, ManyEntriesPerPixelDrawTheLinesBetweenAllOfThem) {
  // 4000 entries over 320 pixels: a vector curve is every line from one
  // entry to the next, as drawn one by one.
  std::vector<std::int32_t> values;
  for (int i = 0; i < 4000; ++i) values.push_back((i * 7919) % 300 - 20);  // some beyond the body
  Store(values);
  WindowRecord* w = Open(4000, GraphStyle::Vector);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  const GraphWindowContext& g = GRAPH_Context(*w);
  ASSERT_GT(g.zoom, 256 * 256 * 8);  // more than eight entries per pixel
  const auto drawn = Pixels(*w);
  // The lines one by one, in a window of the same axes over values that
  // draw nothing (all above the body).
  Store(std::vector<std::int32_t>(4000, 100000));
  WindowRecord* reference = Open(4000, GraphStyle::Vector);
  ASSERT_NE(reference, nullptr);
  DrawToEnd(*reference);
  ASSERT_TRUE(Pixels(*reference).empty());
  const GraphWindowContext& r = GRAPH_Context(*reference);
  ASSERT_EQ(r.zoom, g.zoom);
  const int height = CHART_BodyPixelHeight(*reference);
  for (int i = 1; i < 4000; ++i)
    CHART_DrawLine(*reference, static_cast<int>(GRAPH_IndexToPixel(r, (i - 1) * 256)), height - 1 - values[i - 1],
                   static_cast<int>(GRAPH_IndexToPixel(r, i * 256)), height - 1 - values[i], 0);
  EXPECT_EQ(drawn, Pixels(*reference));
}

TEST_F(GraphTest, ImpulsesRunFromTheZeroLine) {
  // Zero in the middle: a negative value runs downward from it.
  Store({10, -10, 0});
  GraphOpenArgs a;
  a.starts = {AddressValue{kBase, 0}};
  a.end = AddressValue{kBase + 11, 0};
  a.scale = MATH_IntToFloat(1);
  a.offset = MATH_IntToFloat(-128);
  a.step = a.width = 4;
  a.kind = kGraphSigned;
  a.style = GraphStyle::Impulses;
  WIN_SetDefiningCommand("GRAPH", "");
  WIN_PendingDefinition().width = 16 + 40;
  WIN_PendingDefinition().height = 2 + 16;
  ASSERT_NE(GRAPH_OpenWindow(a), 0);
  WindowRecord* w = WIN_At(0);
  DrawToEnd(*w);
  const GraphWindowContext& g = GRAPH_Context(*w);
  const int h = CHART_BodyPixelHeight(*w);
  const int zero = h - 1 - 128;
  struct Case {
    int index;
    int top;
    int bottom;
  };
  const Case cases[] = {{0, zero - 10, zero}, {1, zero, zero + 10}, {2, zero, zero}};
  const auto set = Pixels(*w);
  for (const Case& c : cases) {
    const int x = static_cast<int>(GRAPH_IndexToPixel(g, c.index * 256));
    int n = 0;
    for (int y = 0; y < h; ++y) n += set.count({x, y}) ? 1 : 0;
    EXPECT_EQ(n, c.bottom - c.top + 1) << c.index;
    for (int y = c.top; y <= c.bottom; ++y) EXPECT_TRUE(set.count({x, y})) << c.index << " " << y;
  }
  // A zero line below the body: the impulse starts at the bottom row.
  GraphWindowContext& gm = GRAPH_Context(*w);
  gm.offsetY = MATH_IntToFloat(5);
  gm.completeRedraw = true;
  DrawToEnd(*w);
  const int x0 = static_cast<int>(GRAPH_IndexToPixel(gm, 0));
  for (int y = h - 1 - 5; y < h; ++y) EXPECT_TRUE(CHART_PixelSet(*w, x0, y, 0)) << y;
  EXPECT_FALSE(CHART_PixelSet(*w, x0, h - 1 - 6, 0));
}

TEST_F(GraphTest, SeriesDrawInTheirPlanes) {
  // Three interleaved series of constant values.
  std::vector<std::int32_t> values;
  for (int i = 0; i < 8; ++i)
    for (int s = 0; s < 3; ++s) values.push_back(10 * (s + 1));
  Store(values);
  WindowRecord* w = Open(8, GraphStyle::Points, 3);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->bytesPerCell, 60);  // three planes
  DrawToEnd(*w);
  const int h = CHART_BodyPixelHeight(*w);
  const int planes[3] = {0, 16, 32};
  for (int s = 0; s < 3; ++s) {
    const auto set = Pixels(*w, planes[s]);
    EXPECT_EQ(set.size(), 8u) << s;
    for (const auto& [x, y] : set) EXPECT_EQ(y, h - 1 - 10 * (s + 1)) << s;
  }
}

TEST_F(GraphTest, ADrawingInSlicesEqualsOneDrawing) {
  std::vector<std::int32_t> values;
  for (int i = 0; i < 200; ++i) values.push_back((i * 37) % 250);
  Store(values);
  WindowRecord* w = Open(200, GraphStyle::Vector);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  const auto whole = Pixels(*w);
  // The same picture when the drawing stops after every few columns: the
  // first columns are marked drawn and the rest is left to later calls.
  GraphWindowContext& g = GRAPH_Context(*w);
  for (int k = 10; k < 40; ++k) g.columnDone[static_cast<std::size_t>(k)] = 0;
  g.drawState = kGraphIncomplete;
  w->redraw = 0;
  for (int x = 80; x < 320; ++x)
    for (int y = 0; y < 256; ++y) CHART_DrawVerticalRun(*w, x, y, y, 0);  // stale ink the drawing must clear
  DrawToEnd(*w);
  EXPECT_EQ(Pixels(*w), whole);
}

TEST_F(GraphTest, AFailedReadStopsTheDrawing) {
  Store({1, 2, 3, 4});
  WindowRecord* w = Open(4, GraphStyle::Vector);
  ASSERT_NE(w, nullptr);
  g_readFails = true;
  WIN_SetCurrent(w);
  EXPECT_EQ(w->draw(*w), kGraphDrawDone);
  EXPECT_EQ(g_readErrors, 1);
  EXPECT_EQ(GRAPH_Context(*w).drawState, kGraphRestart);
  EXPECT_TRUE(Pixels(*w).empty());
  // The next redraw starts over.
  g_readFails = false;
  DrawToEnd(*w);
  EXPECT_EQ(Pixels(*w).size() > 4, true);
}

TEST_F(GraphTest, YXDrawsTheMirrorOfXY) {
  std::vector<std::int32_t> values;
  for (int i = 0; i < 16; ++i) {
    values.push_back(3 * i);   // first series
    values.push_back(i * i / 2);  // second series
  }
  std::set<std::pair<int, int>> xy, yx;
  for (GraphXY mode : {GraphXY::XY, GraphXY::YX}) {
    Store(values);
    WindowRecord* w = Open(16, GraphStyle::Points, 2, mode);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->draw, &GRAPH_DrawXYFFT);
    DrawToEnd(*w);
    const int h = CHART_BodyPixelHeight(*w);
    for (const auto& [x, y] : Pixels(*w)) (mode == GraphXY::XY ? xy : yx).insert({x, h - 1 - y});
    // The horizontal value axis: ten cells span 80 values (one per pixel),
    // so decimal labels step by 100, centred on their tick: 0 at pixel 0
    // (its "0" lies left of the header), 100 at pixel 4 of cell 12, 200 at
    // cell 25.
    std::string header;
    for (int k = 0; k < 30; ++k) header += static_cast<char>(w->cells[static_cast<std::size_t>(w->bufferWidth + w->bufferLeft + k)] & 0xFF);
    EXPECT_EQ(header.substr(0, 1), ".") << header;
    EXPECT_EQ(header.substr(10, 4), "100.") << header;
    EXPECT_EQ(header.substr(23, 4), "200.") << header;
    const GraphWindowContext& g = GRAPH_Context(*w);
    EXPECT_EQ(g.columnTicks[0], 8);
    EXPECT_EQ(g.columnTicks[12], 8 + 4);
    EXPECT_EQ(g.columnTicks[25], 8);
    EXPECT_EQ(g.columnTicks[24], 0);
    WIN_Close(*w);
  }
  ASSERT_EQ(xy.size(), 16u);
  std::set<std::pair<int, int>> mirrored;
  for (const auto& [x, y] : yx) mirrored.insert({y, x});
  EXPECT_EQ(mirrored, xy);
  EXPECT_TRUE(xy.count({45, 112}));
}

TEST_F(GraphTest, XYPointsOutsideTheBodySetNothing) {
  Store({-5, 10, 400, 10, 10, -3, 10, 300});
  WindowRecord* w = Open(4, GraphStyle::Points, 2, GraphXY::XY);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  EXPECT_TRUE(Pixels(*w).empty());
}

// ---- FFT --------------------------------------------------------------------------------------------

TEST_F(GraphTest, TheSpectrumOfAConstantIsOneImpulseAtBinZero) {
  // Sixteen ones, real, no window: bin 0 has the magnitude 16.
  Store(std::vector<std::int32_t>(16, 1));
  GraphOpenArgs a;
  a.starts = {AddressValue{kBase, 0}};
  a.end = AddressValue{kBase + 63, 0};
  a.scale = MATH_IntToFloat(1);
  a.step = a.width = 4;
  a.kind = kGraphSigned;
  a.style = GraphStyle::Impulses;
  a.fftLength = 16;
  a.samplingFrequency = MATH_IntToFloat(128);  // bin i at frequency 8 i: eight pixels apart
  WIN_SetDefiningCommand("GRAPH", "");
  WIN_PendingDefinition().width = 16 + 40;
  WIN_PendingDefinition().height = 2 + 16;
  ASSERT_NE(GRAPH_OpenWindow(a), 0);
  WindowRecord* w = WIN_At(0);
  GRAPH_Context(*w).offsetX = MATH_IntToFloat(0);
  DrawToEnd(*w);
  const int h = CHART_BodyPixelHeight(*w);
  for (int y = h - 1 - 16; y < h; ++y) EXPECT_TRUE(CHART_PixelSet(*w, 0, y, 0)) << y;
  EXPECT_FALSE(CHART_PixelSet(*w, 0, h - 1 - 17, 0));
  for (int bin = 1; bin < 8; ++bin) EXPECT_FALSE(CHART_PixelSet(*w, 8 * bin, h - 2, 0)) << bin;
  EXPECT_EQ(Milli(GRAPH_Context(*w).maxY), 16000);
  // A shorter range is padded with zeros: eight ones give 8.
  WIN_Close(*w);
  a.end = AddressValue{kBase + 31, 0};
  WIN_SetDefiningCommand("GRAPH8", "");
  ASSERT_NE(GRAPH_OpenWindow(a), 0);
  w = WIN_At(0);
  DrawToEnd(*w);
  EXPECT_EQ(Milli(GRAPH_Context(*w).maxY), 8000);
}

TEST_F(GraphTest, TheSpectrumOfACosineHasItsPeakAtItsFrequency) {
  // Two periods of 100 cos(x) in sixteen samples: bin 2 has about 16 * 100 / 2.
  Store({100, 71, 0, -71, -100, -71, 0, 71, 100, 71, 0, -71, -100, -71, 0, 71});
  GraphOpenArgs a;
  a.starts = {AddressValue{kBase, 0}};
  a.end = AddressValue{kBase + 63, 0};
  a.scale = MATH_IntToFloat(8);
  a.step = a.width = 4;
  a.kind = kGraphSigned;
  a.fftLength = 16;
  a.samplingFrequency = MATH_IntToFloat(8 * 8 * 16);  // bin i at pixel column 8 i
  WIN_SetDefiningCommand("GRAPH", "");
  WIN_PendingDefinition().width = 16 + 40;
  WIN_PendingDefinition().height = 2 + 16;
  ASSERT_NE(GRAPH_OpenWindow(a), 0);
  WindowRecord* w = WIN_At(0);
  DrawToEnd(*w);
  const GraphWindowContext& g = GRAPH_Context(*w);
  EXPECT_GT(Milli(g.maxY), 795000);
  EXPECT_LT(Milli(g.maxY), 810000);
  const int h = CHART_BodyPixelHeight(*w);
  EXPECT_TRUE(CHART_PixelSet(*w, 16, h - 1 - 99, 0));
  for (int bin : {0, 1, 3, 4, 5, 7}) EXPECT_FALSE(CHART_PixelSet(*w, 8 * bin, h - 2, 0)) << bin;
}

TEST_F(GraphTest, WindowFunctionsWeighEverySampleOnce) {
  const auto owned = std::make_unique<GraphWindowContext>();
  GraphWindowContext& g = *owned;
  struct Case {
    GraphFftWindow window;
    std::int64_t first;  // weight of sample 0 in millionths
  };
  const Case cases[] = {
      {GraphFftWindow::Hamming, 76720},
      {GraphFftWindow::Hann, 0},
      {GraphFftWindow::Blackman, 0},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 32; ++i) g.samples[static_cast<std::size_t>(i)] = MATH_IntToFloat(1);
    g.fftWindow = c.window;
    GRAPH_ApplyWindowFunction(g, 16);
    const auto micro = [](const SoftFloat& f) {
      return MATH_FloatRoundToInt64(MATH_FloatMul(f, MATH_IntToFloat(1000000)));
    };
    EXPECT_EQ(micro(g.samples[0]), c.first) << static_cast<int>(c.window);
    // Symmetric: sample N-1 has the weight of sample 0, both parts alike.
    EXPECT_EQ(micro(g.samples[30]), micro(g.samples[0]));
    EXPECT_EQ(micro(g.samples[1]), micro(g.samples[0]));
    // Weighted once: the middle samples stay below one.
    EXPECT_LT(micro(g.samples[14]), 1000000);
    EXPECT_GT(micro(g.samples[14]), 900000);
  }
}

// ---- Lines --------------------------------------------------------------------------------------------

TEST_F(GraphTest, LinesAreClippedToTheBody) {
  Store({0});
  WindowRecord* w = Open(1, GraphStyle::Points);
  ASSERT_NE(w, nullptr);
  struct Case {
    int x0, y0, x1, y1;
    std::set<std::pair<int, int>> expected;
  };
  const Case cases[] = {
      {-10, 5, -3, 20, {}},                                   // both left of the body
      {-5, 10, 3, 10, {{0, 10}, {1, 10}, {2, 10}, {3, 10}}},  // starts at x = 0
      {7, 7, 7, 7, {{7, 7}}},                                 // zero length: one pixel
      {2, 0, 5, 3, {{2, 0}, {3, 1}, {4, 2}, {5, 3}}},
      {-3000000, 4, 2, 4, {{0, 4}, {1, 4}, {2, 4}}},          // far end points are clamped
      // Clipping moves the far end onto the edges in integer steps.
      {319, 254, 330, 265, {{319, 254}}},
  };
  for (const Case& c : cases) {
    CHART_ClearBitmap(*w);
    CHART_DrawLine(*w, c.x0, c.y0, c.x1, c.y1, 0);
    EXPECT_EQ(Pixels(*w), c.expected) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
  }
}

TEST_F(GraphTest, MarkerPrimitivesChangeOnlyWhatTheyMark) {
  Store({0});
  WindowRecord* w = Open(1, GraphStyle::Points);
  ASSERT_NE(w, nullptr);
  const int overlay = w->bytesPerCell - 12;
  auto snapshot = [&] { return w->graphicCurrent; };
  CHART_ClearBitmap(*w);
  const auto clear = snapshot();
  // Beyond the last pixel column, or a row below the body: nothing.
  CHART_SetColumnPixels(*w, 320, 16, 6, true);
  CHART_SetMarkerRow(*w, 256, 40, true);
  CHART_SetColumnPixels(*w, -1, 16, 6, true);
  EXPECT_EQ(snapshot(), clear);
  // Marker 4 lies in overlay byte 2, marker 10 in byte 9.
  CHART_SetColumnPixels(*w, 17, 2, 4, true);
  EXPECT_EQ(CHART_CellGlyph(*w, 2, 0)[overlay + 2], 0x40);
  EXPECT_EQ(CHART_CellGlyph(*w, 2, 1)[overlay + 2], 0x40);
  EXPECT_EQ(CHART_CellGlyph(*w, 2, 2)[overlay + 2], 0x00);
  CHART_SetColumnPixels(*w, 17, 2, 4, false);
  CHART_SetMarkerRow(*w, 9, 3, true);  // row 9: bit 1 of byte 8
  EXPECT_EQ(CHART_CellGlyph(*w, 2, 0)[overlay + 8], 0x02);
  EXPECT_EQ(CHART_CellGlyph(*w, 3, 0)[overlay + 8], 0x00);
  CHART_SetMarkerRow(*w, 9, 3, false);
  EXPECT_EQ(snapshot(), clear);
  // A highlight cuts every cell it touches; whole cells get 0xFF.
  CHART_SetHighlight(*w, 6, 14, 17, 33);
  const std::uint8_t* a = CHART_CellGlyph(*w, 0, 0) + overlay;
  const std::uint8_t* b = CHART_CellGlyph(*w, 1, 1) + overlay;
  const std::uint8_t* c = CHART_CellGlyph(*w, 2, 2) + overlay;
  EXPECT_EQ((std::vector<int>{a[9], a[10], a[11]}), (std::vector<int>{0x03, 0x00, 0xC0}));
  EXPECT_EQ((std::vector<int>{b[9], b[10], b[11]}), (std::vector<int>{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ((std::vector<int>{c[9], c[10], c[11]}), (std::vector<int>{0xC0, 0x03, 0x00}));
  CHART_ClearHighlight(*w);
  EXPECT_EQ(snapshot(), clear);
  WIN_Close(*w);

  // Marker cells: no rows; a highlight lower than a cell changes nothing.
  WIN_SetDefiningCommand("MARKERS", "");
  WindowRecord* m = WIN_Define(kDefGraphic12, 4, 2, 4, 1, 0);
  WIN_PendingDefinition().width = 4 + 10;
  WIN_PendingDefinition().height = 1 + 4;
  WIN_Open();
  ASSERT_EQ(m->bytesPerCell, 12);
  CHART_ClearBitmap(*m);
  const auto empty = m->graphicCurrent;
  CHART_SetMarkerRow(*m, 5, 4, true);
  CHART_SetHighlight(*m, 0, 0, 20, 2);
  EXPECT_EQ(m->graphicCurrent, empty);
  CHART_SetHighlight(*m, 4, 0, 11, 15);
  EXPECT_EQ(CHART_CellGlyph(*m, 0, 0)[10], 0x0F);
  EXPECT_EQ(CHART_CellGlyph(*m, 1, 0)[10], 0xF0);
  CHART_SetColumnPixels(*m, 9, 2, 3, true);
  EXPECT_EQ(CHART_CellGlyph(*m, 1, 1)[3], 0x40);
}

TEST_F(GraphTest, OddDescriptionsDrawWithoutHarm) {
  g_memory.assign(256, 0x5A);
  struct Case {
    const char* what;
    std::uint32_t endOffset;  // from kBase
    std::uint32_t step;
    std::uint32_t width;
    std::uint32_t kind;
    int series;
    GraphXY xy;
    int fft;
  };
  const Case cases[] = {
      {"end before start", 0, 4, 4, kGraphSigned, 1, GraphXY::Off, 0},
      {"zero step and width", 255, 0, 0, kGraphUnsigned, 1, GraphXY::Off, 0},
      {"wide integers", 255, 100, 100, kGraphSigned, 2, GraphXY::Off, 0},
      {"twelve-byte floats", 255, 12, 12, kGraphFloat | 3, 1, GraphXY::Off, 0},
      {"seven series", 255, 4, 4, kGraphSigned, 7, GraphXY::Off, 0},
      {"XY of one", 255, 4, 4, kGraphSigned, 1, GraphXY::XY, 0},
      {"FFT beyond the range", 3, 4, 4, kGraphSigned, 1, GraphXY::Off, 1024},
      {"FFT of an odd length", 255, 1, 1, kGraphUnsigned, 1, GraphXY::Off, 100},
  };
  for (const Case& c : cases) {
    GraphOpenArgs a;
    for (int i = 0; i < c.series; ++i) a.starts.push_back(AddressValue{kBase + static_cast<std::uint32_t>(i), 0});
    a.end = AddressValue{kBase + c.endOffset, 0};
    a.step = c.step;
    a.width = c.width;
    a.kind = c.kind;
    a.xy = c.xy;
    a.fftLength = c.fft;
    WIN_SetDefiningCommand(c.what, "");
    ASSERT_NE(GRAPH_OpenWindow(a), 0) << c.what;
    WindowRecord* w = WIN_At(0);
    DrawToEnd(*w);
    EXPECT_EQ(GRAPH_Context(*w).drawState, kGraphComplete) << c.what;
    EXPECT_LE(GRAPH_Context(*w).seriesCount, kGraphSeriesMax) << c.what;
    WIN_Close(*w);
  }
}

}  // namespace
