// Var.DRAW over the arrays of tests/views/fixtures/vardraw.elf (NIOS II C,
// see make_vardraw.sh) in the simulator's memory: the series it gives the
// graphic window, the pixels the window draws from target memory, and the
// errors of arrays that cannot be plotted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/emucore.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "views/varformat.h"
#include "window/chart.h"
#include "window/graph.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

std::string DrawFixture() { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/vardraw.elf"; }

// The simulator, the symbol table, the window list and VAR_CurrentFormat are global state, so
// SetUp prepares them for each test and TearDown puts them back. Tests can rely on the program
// being loaded and on the screen having the same size.
class VarDrawTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    SYM_Init();
    Up();
    // Has to come before the ASSERT below: when the load fails, the test body is skipped but
    // TearDown still runs and writes saved_ back.
    saved_ = VAR_CurrentFormat;
    ASSERT_EQ(Run("Data.LOAD.Elf " + DrawFixture()), "") << Message();
    EMU_CoreIdleStep();
    EMU_CoreIdleStep();
  }
  // A test that stopped at a failed ASSERT leaves its window open, so the loop closes index 0
  // until none is left. This happens while the symbols are still loaded; SYM_Init comes after it.
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    VAR_CurrentFormat = saved_;
    SYM_Init();
    LoadTest::TearDown();
  }

  // Needs the program loaded by SetUp and a name that it defines.
  static std::uint32_t Address(const char* name) { return SYM_ResolveSymbolPath(name)->start; }

  // The graphic window on top, drawn to the end.
  static WindowRecord* Drawn() {
    // Gives null when no window is open or the one at index 0 is no graphic window, so a test
    // checks the result before it reads pixels.
    WindowRecord* w = WIN_At(0);
    if (!w || !GRAPH_IsGraphWindow(*w)) return nullptr;
    WIN_SetCurrent(w);
    // One call of draw may do just a part of the work, so it is repeated until it reports the end.
    // The bound keeps a draw that never finishes from hanging the test; the pixel checks then run
    // on what was drawn.
    for (int i = 0; i < 1000; ++i)
      if (w->draw(*w) == kGraphDrawDone) break;
    return w;
  }

  VarFormat saved_;
};

TEST_F(VarDrawTest, SeriesOfArraysAndOfArraysOfStructures) {
  struct Case {
    const char* command;
    std::vector<std::uint32_t> starts;
    std::uint32_t step;
    std::uint32_t width;
    std::uint32_t kind;
    // One less than the number of entries: d_ramp has 32 ints, so 31, and as two interleaved
    // series it has 16 pairs, so 15.
    std::int64_t lastIndex;
    int bytesPerCell;  // one plane 28, three planes 60
  };
  const std::uint32_t ramp = Address("d_ramp");
  const std::uint32_t samples = Address("d_samples");
  // With two arrays the expected length is that of the first one named, not of the shorter or
  // longer: d_int10 before d_ramp ends at index 9, d_ramp before d_int10 at 31. Under /XY two
  // arrays need one plane, as together they make a single curve.
  const Case cases[] = {
      {"Var.DRAW d_ramp", {ramp}, 4, 4, kGraphSigned, 31, 28},
      {"Var.DRAW d_short10", {Address("d_short10")}, 2, 2, kGraphSigned, 9, 28},
      {"Var.DRAW d_int10 d_ramp", {Address("d_int10"), ramp}, 4, 4, kGraphSigned, 9, 60},
      // Three int members; the char array member is no number.
      {"Var.DRAW d_samples", {samples, samples + 4, samples + 8}, 16, 4, kGraphSigned, 3, 60},
      // One array as two interleaved series.
      {"Var.DRAW d_ramp /Alternate", {ramp, ramp + 4}, 8, 4, kGraphSigned, 15, 60},
      {"Var.DRAW d_ramp d_int10 /XY", {ramp, Address("d_int10")}, 4, 4, kGraphSigned, 31, 28},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.command), "") << c.command;
    WindowRecord* w = WIN_At(0);
    ASSERT_NE(w, nullptr) << c.command;
    ASSERT_TRUE(GRAPH_IsGraphWindow(*w)) << c.command;
    const GraphWindowContext& g = GRAPH_Context(*w);
    // Fatal, because the loop below indexes the window's series by the expected count.
    ASSERT_EQ(g.seriesCount, static_cast<int>(c.starts.size())) << c.command;
    for (std::size_t i = 0; i < c.starts.size(); ++i) EXPECT_EQ(g.starts[i].offset, c.starts[i]) << c.command;
    EXPECT_EQ(g.step, c.step) << c.command;
    EXPECT_EQ(g.width, c.width) << c.command;
    EXPECT_EQ(g.kind, c.kind) << c.command;
    // Positions along the index axis are in 1/256 of an entry, the unit GRAPH_IndexToPixel takes:
    // last index 31 gives 7936.
    EXPECT_EQ(g.entries, c.lastIndex * 256) << c.command;
    EXPECT_EQ(w->bytesPerCell, c.bytesPerCell) << c.command;
    WIN_Close(*w);
  }
}

TEST_F(VarDrawTest, ValueKindsFollowTheElementType) {
  struct Case {
    const char* command;
    std::uint32_t kind;
    std::uint32_t width;
  };
  const Case cases[] = {
      {"Var.DRAW d_bytes", kGraphSignedDecimal, 1},   // unsigned char
      {"Var.DRAW d_float", kGraphFloat | 1, 4},       // IEEE single
      {"Var.DRAW d_int10", kGraphSigned, 4},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.command), "") << c.command;
    WindowRecord* w = WIN_At(0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GRAPH_Context(*w).kind, c.kind) << c.command;
    EXPECT_EQ(GRAPH_Context(*w).width, c.width) << c.command;
    WIN_Close(*w);
  }
}

TEST_F(VarDrawTest, OptionsChooseStyleScaleAndMode) {
  struct Case {
    const char* command;
    GraphStyle style;
    bool log;
    GraphXY xy;
    // Power of two of the units per pixel row: 0.5 gives -1, and 3. is no power of two and goes up
    // to 4, so 2. Without a scale the int range of 2^32 at 2^24 a row takes 256 rows.
    int ky;
    // Value at the bottom row. It is the lowest int when no scale is given, but 0 when a scale is
    // given without an offset, or with /LOG.
    std::int64_t offset;
  };
  const Case cases[] = {
      {"Var.DRAW d_ramp", GraphStyle::Vector, false, GraphXY::Off, 24, -(std::int64_t{1} << 31)},  // the int range
      {"Var.DRAW d_ramp /Points", GraphStyle::Points, false, GraphXY::Off, 24, -(std::int64_t{1} << 31)},
      {"Var.DRAW d_ramp 3. /Steps", GraphStyle::Steps, false, GraphXY::Off, 2, 0},
      {"Var.DRAW d_ramp 0.5 -10. /I", GraphStyle::Impulses, false, GraphXY::Off, -1, -10},
      {"Var.DRAW d_ramp /LOG /Vector", GraphStyle::Vector, true, GraphXY::Off, -4, 0},
      {"Var.DRAW d_ramp d_int10 /YX /P", GraphStyle::Points, false, GraphXY::YX, 24, -(std::int64_t{1} << 31)},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.command), "") << c.command;
    WindowRecord* w = WIN_At(0);
    ASSERT_NE(w, nullptr);
    const GraphWindowContext& g = GRAPH_Context(*w);
    EXPECT_EQ(g.style, c.style) << c.command;
    EXPECT_EQ(g.log, c.log) << c.command;
    EXPECT_EQ(g.xy, c.xy) << c.command;
    EXPECT_EQ(g.ky, c.ky) << c.command;
    EXPECT_EQ(MATH_FloatToI64(g.offsetY), c.offset) << c.command;
    WIN_Close(*w);
  }
}

TEST_F(VarDrawTest, FloatingPointElementsDrawAtTheirValues) {
  // A quarter per pixel row, -4 at the bottom row.
  ASSERT_EQ(Run("Var.DRAW d_float 0.25 -4. /Points"), "");
  WindowRecord* w = Drawn();
  ASSERT_NE(w, nullptr);
  const GraphWindowContext& g = GRAPH_Context(*w);
  const int h = CHART_BodyPixelHeight(*w);
  // The values are 0.5, 1.5, -2, 4.25, 0 and 8; for example (4.25 + 4) * 4 = 33 rows above the
  // bottom. Pixel row 0 is at the top, hence h - 1 - quarters[i].
  const int quarters[] = {18, 22, 8, 33, 16, 48};  // (value + 4) * 4
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(CHART_PixelSet(*w, static_cast<int>(GRAPH_IndexToPixel(g, i * 256)), h - 1 - quarters[i], 0)) << i;
  // Scaled by 4 before the conversion to an integer so that quarters would not be lost: the
  // maximum 8 gives 32, the minimum -2 gives -8.
  EXPECT_EQ(MATH_FloatToI64(MATH_FloatMul(g.maxY, MATH_IntToFloat(4))), 32);
  EXPECT_EQ(MATH_FloatToI64(MATH_FloatMul(g.minY, MATH_IntToFloat(4))), -8);
}

TEST_F(VarDrawTest, ARampDrawsADiagonalFromTargetMemory) {
  // One value per pixel row, 0 at the bottom row.
  ASSERT_EQ(Run("Var.DRAW d_ramp 1. 0. /Points"), "");
  WindowRecord* w = Drawn();
  ASSERT_NE(w, nullptr);
  const GraphWindowContext& g = GRAPH_Context(*w);
  const int height = CHART_BodyPixelHeight(*w);
  const int width = CHART_BodyPixelWidth(*w);
  // Entry 31 lies 31 rows above the bottom one and must still be inside the body.
  ASSERT_GT(height, 32);
  // The full view spreads the 32 entries over the body.
  const std::int64_t lastX = GRAPH_IndexToPixel(g, 31 * 256);
  EXPECT_LT(lastX, width);
  EXPECT_GE(lastX, width / 2);
  int set = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) set += CHART_PixelSet(*w, x, y, 0);
  // One pixel per entry and nothing else in the plane; together with the loop below this rules out
  // stray pixels and connecting lines.
  EXPECT_EQ(set, 32);
  for (int i = 0; i < 32; ++i)
    EXPECT_TRUE(CHART_PixelSet(*w, static_cast<int>(GRAPH_IndexToPixel(g, i * 256)), height - 1 - i, 0)) << i;
  // The window reads the target again when it is redrawn.
  Fill(Address("d_ramp") + 4 * 5, {20, 0, 0, 0});
  w->redraw |= kRedrawPartial;
  Drawn();
  const int x5 = static_cast<int>(GRAPH_IndexToPixel(g, 5 * 256));
  // Entry 5 moves from row 5 to row 20, so the redraw has to erase the old pixel as well as set
  // the new one.
  EXPECT_FALSE(CHART_PixelSet(*w, x5, height - 1 - 5, 0));
  EXPECT_TRUE(CHART_PixelSet(*w, x5, height - 1 - 20, 0));
}

TEST_F(VarDrawTest, ThePointedEntryShowsItsAddressAndSymbol) {
  ASSERT_EQ(Run("Var.DRAW d_int10 1."), "");
  WindowRecord* w = Drawn();
  ASSERT_NE(w, nullptr);
  // Taken before the event and read after it, so it must refer to the window's own context and not
  // to a copy.
  const GraphWindowContext& g = GRAPH_Context(*w);
  // The pointer just right of the pixel column of entry 3.
  const int x = static_cast<int>(GRAPH_IndexToPixel(g, 3 * 256)) + 1;
  WinPointer& p = WIN_Pointer();
  // The pointer is shared state; clearing it first drops whatever an earlier use left in the
  // fields not set here.
  p = WinPointer{};
  p.column = x / CHART_CellWidth(*w);
  // The remainder within the chart cell is rescaled from chart pixels to the units of
  // w->cellWidth.
  p.subX = (x % CHART_CellWidth(*w)) * w->cellWidth / CHART_CellWidth(*w);
  p.line = 2;
  p.inside = true;
  ASSERT_EQ(GRAPH_Event(*w, 2), 1);
  // Entry 3 of 4-byte ints starts 12 bytes into the array, which is also the +0x0C in the text
  // below.
  EXPECT_EQ(g.pointedAddress.offset, Address("d_int10") + 12);
  char text[512] = {};
  // The size passed is one less than the array, whose last byte stays zero and ends the string.
  WIN_OutputToBuffer(text, sizeof text - 1);
  GRAPH_PaintPointerInfo();
  const std::string shown(text);
  EXPECT_NE(shown.find("SD:100011B0  \\vardraw\\d_int10+0x0C | "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" | index: 3."), std::string::npos) << shown;
}

TEST_F(VarDrawTest, StructureMembersDrawInTheirOwnColours) {
  // Four units per pixel row: 1 to 400 over 100 rows (a row is the value's
  // distance from the bottom row truncated: a quarter row up lies in the
  // row above the bottom one's top edge).
  ASSERT_EQ(Run("Var.DRAW d_samples 4. /Points"), "");
  WindowRecord* w = Drawn();
  ASSERT_NE(w, nullptr);
  const GraphWindowContext& g = GRAPH_Context(*w);
  const int height = CHART_BodyPixelHeight(*w);
  // Plane arguments of the three members in order. The step of 16 agrees with the cell sizes
  // above: 60 - 28 = 32 bytes for two more planes.
  const int planes[3] = {0, 16, 32};
  const int scale[3] = {1, 10, 100};
  for (int s = 0; s < 3; ++s)
    for (int i = 0; i < 4; ++i) {
      const int x = static_cast<int>(GRAPH_IndexToPixel(g, i * 256));
      const int value = (i + 1) * scale[s];
      // Adding 3 before the division rounds up to the next row: 1 to 4 all give row 1, 10 gives 3
      // and 400 gives 100. The three members fall on different rows at each index, so the check of
      // the other planes means something.
      EXPECT_TRUE(CHART_PixelSet(*w, x, height - 1 - (value + 3) / 4, planes[s])) << s << " " << i;
      // Each member in its own plane only.
      for (int other : planes) {
        if (other != planes[s]) {
          EXPECT_FALSE(CHART_PixelSet(*w, x, height - 1 - (value + 3) / 4, other)) << s;
        }
      }
    }
}

TEST_F(VarDrawTest, XYDrawsOneSeriesOverTheOther) {
  ASSERT_EQ(Run("Var.DRAW d_ramp d_ramp 1. /XY /Points"), "");
  WindowRecord* w = Drawn();
  ASSERT_NE(w, nullptr);
  const int height = CHART_BodyPixelHeight(*w);
  // Both axes take their position from the values, so entry i is expected at column i directly,
  // without GRAPH_IndexToPixel.
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(CHART_PixelSet(*w, i, height - 1 - i, 0)) << i;
  // Entry 0 belongs at column 0 of the bottom row; a pixel beside it would mean that the points
  // were joined or spread.
  EXPECT_FALSE(CHART_PixelSet(*w, 1, height - 1, 0));
}

TEST_F(VarDrawTest, ArraysThatCannotBeDrawnAreRefused) {
  struct Case {
    const char* command;
    const char* key;
  };
  const Case cases[] = {
      {"Var.DRAW d_int10 d_short10", "#hll_nonumber"},     // elements of different sizes
      {"Var.DRAW d_scalar", "#hll_noarray"},               // no array
      {"Var.DRAW d_mixed", "#hll_noarray"},                // members of different sizes
      {"Var.DRAW d_ramp d_samples", "#hll_noarray"},       // structures next to an array
      {"Var.DRAW d_ramp d_int10 /Alternate", "##cbf_serror"},
      {"Var.DRAW d_samples /Alternate", "##cbf_serror"},   // three series
      {"Var.DRAW d_ramp /XY", "##cbf_serror"},
      {"Var.DRAW d_ramp d_int10 d_ramp /YX", "##cbf_serror"},
      {"Var.DRAW no_such_array", "##sym_notfnd"},
  };
  for (const Case& c : cases) {
    // Run gives the key of the message and not its text, so the table tells apart the reasons for
    // a refusal.
    EXPECT_EQ(Run(c.command), c.key) << c.command;
    // A refused command must not leave a half-made window behind, which would also upset the count
    // for the next case.
    EXPECT_EQ(WIN_Count(), 0) << c.command;
  }
  // Nothing to draw.
  EXPECT_EQ(Run("Var.DRAW"), "");
  // Without arguments the command succeeds and opens no window, unlike the refusals above.
  EXPECT_EQ(WIN_Count(), 0);
}

}  // namespace
