// The handlers of the run-time, synchronisation, image and graphic windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "emu/emusynch.h"
#include "emu/emuvco.h"
#include "tests/views/views_fixture.h"
#include "views/datawin.h"
#include "core/host/fmt.h"
#include "window/win.h"
#include "window/winelem.h"
#include "window/winout.h"

namespace {

// Drives the window handlers directly by setting the state they read and comparing text, return
// values or cell bytes. Run-time and synchronisation tests change that state through the
// references the accessors return, image tests go through the command parser, and marker tests
// build their own GraphMarkerRows. Parser failures come back as message keys, so a test can tell
// which check stopped it.
class WindowHandlerTest : public ViewsTest {
 protected:
  static std::string Cell(int first, int second) {
    ElementEntry cell;
    cell.valueWord = RT_CellWord(first, second);
    char text[64] = {};
    // One byte is held back, so the zeroed array keeps its terminator however long the output is.
    WIN_OutputToBuffer(text, sizeof text - 1);
    RT_FormatDifference(cell);
    return text;
  }
  // Runs the option table over the text as a command line would.
  static std::string Options(const char* text) {
    CBF_SetExecutionMode(kCbfExecute);
    CBF_SetParseText(text);
    WIN_ClearMessageLine();
    const int ok = CBF_TryCall(
        [](void*) {
          CBF_Options(DATA_ImageOptionTable);
          CBF_EndOfArgs();
        },
        nullptr);
    // CBF_TryCall returns 0 on an error instead of leaving the function, so preview mode is
    // restored on both paths.
    CBF_SetExecutionMode(kCbfPreview);
    return ok ? std::string() : Key();
  }
};

TEST_F(WindowHandlerTest, RunTimeCellsShowTheDifferenceOfSetPoints) {
  RunTimePoints& p = EMU_RunTimePoints();
  p.refA = -12800000;  // points are negated readings: A at 1 ms
  p.refB = kRunTimeNotSet;
  p.zero = 0;
  // A pair with an unset point shows a dash, whichever side the unset point B is on.
  EXPECT_EQ(Cell(1, 2), "     -    ");
  EXPECT_EQ(Cell(2, 0), "     -    ");
  char expected[64] = {};
  const int n = FMT_Time(expected, -12800000);
  EXPECT_EQ(Cell(1, 0), std::string(expected, static_cast<std::size_t>(n)));
  // A minus B is -12800000 + 38400000 = 25600000, which is 2 ms.
  p.refB = -3 * 12800000;
  const int m = FMT_Time(expected, 2 * 12800000);
  EXPECT_EQ(Cell(1, 2), std::string(expected, static_cast<std::size_t>(m)));
  ElementEntry cell;
  cell.valueWord = RT_CellWord(2, 1);
  EXPECT_EQ(RT_SelectCell(cell), 1);
  // The first point sits in the high byte and the second in the low one: 2 and 1 give 0x201.
  EXPECT_EQ(RT_SelectedPair(), 0x201u);
}

TEST_F(WindowHandlerTest, RunTimeWindowsAreCounted) {
  EXPECT_EQ(RT_WindowOpen(), 0);
  RT_WindowOpened();
  RT_WindowOpened();
  WindowRecord window;
  RT_WindowClosed(window);
  EXPECT_EQ(RT_WindowOpen(), 1);
  RT_WindowClosed(window);
  // Two opens meet three closes; the count stops at 0 rather than going negative.
  RT_WindowClosed(window);
  EXPECT_EQ(RT_WindowOpen(), 0);
}

TEST_F(WindowHandlerTest, SynchTextsNameTheConnectedInstances) {
  char text[64];
  SynchState& s = SYNCH_State();
  s.names = {"one:20000", "two:20001"};
  s.connected = false;
  EXPECT_EQ(SYNCH_FormatPeers(text, sizeof text), 0u);
  s.connected = true;
  // Each name is 9 characters plus a blank, so two make 20; the terminator is not counted.
  EXPECT_EQ(SYNCH_FormatPeers(text, sizeof text), 20u);
  EXPECT_STREQ(text, "one:20000 two:20001 ");
  // A small buffer gets what fits.
  EXPECT_EQ(SYNCH_FormatPeers(text, 5), 4u);
  EXPECT_STREQ(text, "one:");
  const std::size_t n = SYNCH_FormatPort(text, sizeof text);
  EXPECT_TRUE(n == 0 || std::string(text).rfind("localhost:", 0) == 0) << text;
}

TEST_F(WindowHandlerTest, ImageOptionsTakeStrideAndPalettes) {
  ASSERT_EQ(Options(" /STRIDE 0x140"), "");
  EXPECT_EQ(DATA_ImageOptions().stride, 0x140u);
  std::string values;
  for (int i = 0; i < 768; ++i) values += " " + std::to_string(i) + ".";
  ASSERT_EQ(Options((" /P256" + values).c_str()), "");
  EXPECT_EQ(DATA_ImageOptions().paletteMode, 3);
  ASSERT_EQ(DATA_ImageOptions().palette.size(), 768u);
  EXPECT_EQ(DATA_ImageOptions().palette[767], 767u);
  // At most 768 values: one more is left over.
  EXPECT_EQ(Options((" /PALETTE256" + values + " 1.").c_str()), "##cbf_nomorearg");
  EXPECT_EQ(DATA_ImageOptions().palette.size(), 768u);
  struct Case {
    const char* text;
    int format;
  };
  const Case cases[] = {{" /P256X6 D:0x1000", 1}, {" /P256X12 D:0x1000", 2}, {" /PALETTE256X24 D:0x1000", 4}};
  for (const Case& c : cases) {
    ASSERT_EQ(Options(c.text), "") << c.text;
    EXPECT_EQ(DATA_ImageOptions().paletteFormat, c.format) << c.text;
    EXPECT_EQ(DATA_ImageOptions().paletteAddress.offset, 0x1000u) << c.text;
    // The 768 values of the earlier step must not survive once the palette comes from an address.
    EXPECT_TRUE(DATA_ImageOptions().palette.empty()) << c.text;
  }
}

TEST_F(WindowHandlerTest, MarkerRowsOfBothCellForms) {
  struct Case {
    int cellSize;
    bool coloured;
    int result;
    std::vector<std::uint8_t> row;
  };
  const std::vector<std::uint8_t> twelve = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> sixteenColoured(32, 0);
  // Byte 16 - 11 = 5 takes the marker 5 with colour 3 in the upper four bits, 0x35.
  sixteenColoured[16 - 11] = 5 | 0x30;
  const Case cases[] = {
      {12, false, 0, twelve},
      {12, true, 0x30, twelve},
      {16, false, 0, std::vector<std::uint8_t>(32, 0)},
      {16, true, 0x30, sixteenColoured},
  };
  for (const Case& c : cases) {
    GraphMarkerRows w;
    w.cellSize = c.cellSize;
    w.markers = {9, 5, 0};
    if (c.coloured) w.colours = {0, 3};
    // The 0xEE fill shows up in the comparison if a byte of either cell is left unwritten.
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(c.cellSize) * 2, 0xEE);
    EXPECT_EQ(GRAPH_FillMarkerRow(w, cells.data(), 1, 1, 2), c.result) << c.cellSize;
    EXPECT_EQ(cells, c.row) << c.cellSize << " " << c.coloured;
  }
  GraphMarkerRows w;
  w.cellSize = 12;
  w.markers = {1, 2};
  w.columns = 2;
  w.lastRow = 1;
  // Two rows (0 to lastRow) of two 12-byte cells make 48 bytes. The marker is byte 11 of its cell,
  // so the second row's first marker is at 24 + 11 = 35.
  w.cells.assign(12 * 2 * 2, 0xEE);
  w.pending = true;
  GRAPH_FillMarkerRows(w);
  EXPECT_FALSE(w.pending);
  EXPECT_EQ(w.cells[11], 1);
  EXPECT_EQ(w.cells[23], 2);
  EXPECT_EQ(w.cells[35], 1);
  EXPECT_EQ(w.cells[0], 0);
}

}  // namespace
