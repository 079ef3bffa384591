// Data.DRAW, Data.DRAWXY, Data.DRAWFFT and Data.GOTO on the built-in
// simulator with tests/views/fixtures/vardraw.elf loaded (NIOS II C, see
// make_vardraw.sh; vardraw.gdb.txt holds what nios2-elf-gdb prints of it):
// the description each command gives the graphic window, the errors that
// leave no window, the picture drawn from target memory, Goto, Find and
// track following, and Var.DRAW of a member array.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/wincmd.h"
#include "emu/emucore.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "views/dump.h"
#include "views/varformat.h"
#include "window/chart.h"
#include "window/graph.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

namespace {

std::string FixtureDir() { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/"; }

// A free area of the simulator's memory for the series of the tests.
constexpr std::uint32_t kArea = 0x10010000;

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}
// "D:<from>--<to>" over count bytes from the address.
std::string Range(std::uint32_t from, std::uint32_t count) { return "D:" + Hex(from) + "--" + Hex(from + count - 1); }

// The lines of vardraw.gdb.txt by their first word.
std::string GdbLine(const std::string& word) {
  std::ifstream in(FixtureDir() + "vardraw.gdb.txt");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, word.size() + 1, word + " ") == 0) return line.substr(word.size() + 1);
  ADD_FAILURE() << "vardraw.gdb.txt has no line " << word;
  return "";
}

class DataDrawTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    SYM_Init();
    Up();
    saved_ = VAR_CurrentFormat;
    ASSERT_EQ(Run("Data.LOAD.Elf " + FixtureDir() + "vardraw.elf"), "") << Message();
    EMU_CoreIdleStep();
    EMU_CoreIdleStep();
    // A rising ramp of 256 bytes.
    std::vector<std::uint8_t> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    Fill(kArea, ramp);
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    VAR_CurrentFormat = saved_;
    SYM_Init();
    LoadTest::TearDown();
  }

  static std::uint32_t Address(const char* name) { return SYM_ResolveSymbolPath(name)->start; }

  static WindowRecord* Graph() {
    WindowRecord* w = WIN_At(0);
    return w && GRAPH_IsGraphWindow(*w) ? w : nullptr;
  }
  // The graphic window on top, drawn to the end.
  static WindowRecord* Drawn() {
    WindowRecord* w = Graph();
    if (!w) return nullptr;
    WIN_SetCurrent(w);
    for (int i = 0; i < 1000; ++i)
      if (w->draw(*w) == kGraphDrawDone) return w;
    ADD_FAILURE() << "the drawing never completed";
    return w;
  }
  // Draw passes of the window system (update handlers first) until the
  // graphic window's picture is complete again.
  static void Passes(WindowRecord& w) {
    for (int i = 0; i < 50; ++i) {
      WIN_DrawPass();
      const GraphWindowContext& g = GRAPH_Context(w);
      if (g.drawState == kGraphComplete && !g.trackPending && !(w.redraw & (kRedrawFull | kRedrawPartial))) return;
    }
  }
  static void PressToolbar(WindowRecord& w, const std::string& label) {
    WIN_SetCurrent(&w);
    for (const CommandEntry* row = w.buttonTable; row && row->flags; ++row)
      if (row->label == label) {
        row->handler(row->value);
        return;
      }
    ADD_FAILURE() << "no toolbar row " << label;
  }
  // The topmost ink row of a pixel column in plane 0 (-1 none).
  static int InkRow(WindowRecord& w, int x) {
    for (int y = 0; y < CHART_BodyPixelHeight(w); ++y)
      if (CHART_PixelSet(w, x, y, 0)) return y;
    return -1;
  }

  VarFormat saved_;
};

TEST_F(DataDrawTest, CommandsDescribeTheirGraph) {
  struct Case {
    std::string command;
    std::vector<std::uint32_t> starts;
    std::uint32_t step, width, kind;
    std::int64_t lastIndex;
    GraphStyle style;
    GraphXY xy;
    bool log, autoScale;
    int fftLength;
    GraphFftWindow window;
    bool complex;
  };
  const std::string ramp = Range(kArea, 256), second = Range(kArea + 0x100, 256);
  const GraphFftWindow none = GraphFftWindow::None;
  const Case cases[] = {
      // Without a format: bytes, shown unsigned.
      {"Data.DRAW " + ramp, {kArea}, 1, 1, 1, 255, GraphStyle::Vector, GraphXY::Off, false, true, 0, none, false},
      {"Data.DRAW %Long " + ramp, {kArea}, 4, 4, 0, 63, GraphStyle::Vector, GraphXY::Off, false, true, 0, none, false},
      {"Data.DRAW %Decimal.Word " + ramp + " " + second + " /Points", {kArea, kArea + 0x100}, 2, 2, 2, 127,
       GraphStyle::Points, GraphXY::Off, false, true, 0, none, false},
      {"Data.DRAW %DecimalU " + ramp + " 2. 10. /Steps", {kArea}, 1, 1, 5, 255, GraphStyle::Steps, GraphXY::Off,
       false, false, 0, none, false},
      {"Data.DRAW " + ramp + " 4 /Impulses /LOG /Track", {kArea}, 1, 1, 1, 255, GraphStyle::Impulses, GraphXY::Off,
       true, false, 0, none, false},
      // Interleaved samples: two series stepping two elements.
      {"Data.DRAW %Word " + ramp + " /Alternate", {kArea, kArea + 2}, 4, 2, 0, 63, GraphStyle::Vector, GraphXY::Off,
       false, true, 0, none, false},
      {"Data.DRAWXY " + ramp + " " + second, {kArea, kArea + 0x100}, 1, 1, 1, 255, GraphStyle::Vector, GraphXY::XY,
       false, true, 0, none, false},
      {"Data.DRAW " + ramp + " /Alternate /YX", {kArea, kArea + 1}, 2, 1, 1, 127, GraphStyle::Vector, GraphXY::YX,
       false, true, 0, none, false},
      {"Data.DRAWFFT " + ramp, {kArea}, 1, 1, 1, 1024, GraphStyle::Vector, GraphXY::Off, false, true, 1024, none, false},
      {"Data.DRAWFFT %Long " + ramp + " 8. 64. /HANN /COMPLEX", {kArea}, 4, 4, 0, 64, GraphStyle::Vector,
       GraphXY::Off, false, true, 64, GraphFftWindow::Hann, true},
      {"Data.DRAWFFT " + ramp + " 1. 16. /REAL /BLACKMAN", {kArea}, 1, 1, 1, 16, GraphStyle::Vector, GraphXY::Off,
       false, true, 16, GraphFftWindow::Blackman, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(Run(c.command), "");
    WindowRecord* w = Graph();
    ASSERT_NE(w, nullptr);
    const GraphWindowContext& g = GRAPH_Context(*w);
    ASSERT_EQ(g.seriesCount, static_cast<int>(c.starts.size()));
    for (std::size_t i = 0; i < c.starts.size(); ++i) EXPECT_EQ(g.starts[i].offset, c.starts[i]);
    EXPECT_EQ(g.step, c.step);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.kind, c.kind);
    EXPECT_EQ(g.entries, c.lastIndex * 256);
    EXPECT_EQ(g.style, c.style);
    EXPECT_EQ(g.xy, c.xy);
    EXPECT_EQ(g.log, c.log);
    EXPECT_EQ(g.autoScale, c.autoScale);
    EXPECT_EQ(g.fftLength, c.fftLength);
    EXPECT_EQ(g.fftWindow, c.window);
    EXPECT_EQ(g.complex, c.complex);
    EXPECT_EQ(g.windowKind, kGraphKindData);
    if (c.fftLength) {
      EXPECT_EQ(g.fftBytes, 256u);
    }
    WIN_Close(*w);
  }
  // A scale and offset of Data.DRAW; the scale of Data.DRAWFFT is the
  // sampling frequency.
  ASSERT_EQ(Run("Data.DRAW " + ramp + " 2. 10."), "");
  EXPECT_EQ(GRAPH_Context(*Graph()).ky, 1);
  EXPECT_EQ(MATH_FloatToI64(GRAPH_Context(*Graph()).offsetY), 10);
  WIN_Close(*Graph());
  ASSERT_EQ(Run("Data.DRAWFFT " + ramp + " 8."), "");
  EXPECT_EQ(MATH_FloatToI64(GRAPH_Context(*Graph()).samplingFrequency), 8);
  // Six ranges, each in its colour (three planes).
  std::string six = "Data.DRAW";
  for (std::uint32_t i = 0; i < 6; ++i) six += " " + Range(kArea + 16 * i, 16);
  WIN_Close(*Graph());
  ASSERT_EQ(Run(six), "");
  EXPECT_EQ(GRAPH_Context(*Graph()).seriesCount, 6);
  EXPECT_EQ(Graph()->bytesPerCell, 60);
}

TEST_F(DataDrawTest, ArgumentErrorsOpenNoWindow) {
  struct Case {
    std::string command;
    const char* key;
  };
  const std::string ramp = Range(kArea, 256), second = Range(kArea + 0x100, 256);
  const Case cases[] = {
      {"Data.DRAW " + ramp + " " + second + " /Alternate", "##cbf_serror"},
      {"Data.DRAWXY " + ramp + " " + second + " " + ramp, "##cbf_serror"},
      {"Data.DRAWXY " + ramp, "##cbf_serror"},
      {"Data.DRAW " + ramp + " " + second + " " + ramp + " /YX", "##cbf_serror"},
      {"Data.DRAWFFT " + ramp + " 1. 48.", "##cbf_serror"},
      {"Data.DRAWFFT " + ramp + " 1. 2048.", "##cbf_valtoolarge"},
      {"Data.DRAWFFT " + ramp + " 1. 8.", "##cbf_valtoosmall"},
      {"Data.DRAWFFT " + ramp + " 1. 0x30", "##cbf_serror"},
      {"Data.DRAWFFT " + ramp + " /BLACKMAN /HANN", "##cbf_lockcomm"},
      {"Data.DRAWFFT " + ramp + " /REAL /COMPLEX", "##cbf_lockcomm"},
      {"Data.DRAW %Ascii " + ramp, "##cbf_lockcomm"},
      {"Data.DRAWFFT %Var " + ramp, "##cbf_lockcomm"},
      {"Data.DRAW %Octal " + ramp, "##cbf_lockcomm"},
      {"Data.DRAW %BINary " + ramp, "##cbf_lockcomm"},
      {"Data.DRAWXY %DUMP " + ramp + " " + second, "##cbf_lockcomm"},
      {"Data.DRAW %sYmbol " + ramp, "##cbf_lockcomm"},
      // The count of ranges is checked without any range too.
      {"Data.DRAW /Alternate", "##cbf_serror"},
      {"Data.DRAWXY", "##cbf_serror"},
      {"Data.DRAW /YX", "##cbf_serror"},
      {"Data.DRAWFFT " + ramp + " 1. -16.", "##cbf_valtoosmall"},
      {"Data.DRAWFFT " + ramp + " 1. 0.", "##cbf_valtoosmall"},
      {"Data.DRAWFFT " + ramp + " 1. 0x100000000", "##cbf_valtoolarge"},
      {"Data.DRAWFFT " + ramp + " /HAMMING /COMPLEX /HANN", "##cbf_lockcomm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.command), c.key) << c.command;
    EXPECT_EQ(WIN_Count(), 0) << c.command;
  }
  // The locks of one command line do not stay for the next.
  EXPECT_EQ(Run("Data.DRAWFFT " + ramp + " /HANN"), "");
  EXPECT_EQ(GRAPH_Context(*Graph()).fftWindow, GraphFftWindow::Hann);
  WIN_Close(*Graph());
  EXPECT_EQ(Run("Data.DRAW %Hex " + ramp), "");
  EXPECT_EQ(WIN_Count(), 1);
  // Nothing to draw.
  WIN_Close(*Graph());
  EXPECT_EQ(Run("Data.DRAW"), "");
  EXPECT_EQ(WIN_Count(), 0);
}

TEST_F(DataDrawTest, ARampRisesColumnByColumnOverTheWholeHeight) {
  ASSERT_EQ(Run("Data.DRAW " + Range(kArea, 256)), "");
  WindowRecord* w = Drawn();
  ASSERT_NE(w, nullptr);
  const GraphWindowContext& g = GRAPH_Context(*w);
  const int height = CHART_BodyPixelHeight(*w);
  const int last = static_cast<int>(GRAPH_IndexToPixel(g, 255 * 256));
  ASSERT_GT(last, 16);
  // The ink rises (its row falls) from the first entry to the last.
  int previous = height;
  for (int x = 0; x <= last; ++x) {
    const int row = InkRow(*w, x);
    ASSERT_GE(row, 0) << x;
    EXPECT_LE(row, previous) << x;
    previous = row;
  }
  // Fitted to the values at once: 0 to 255 take more than half the height.
  const int bottom = InkRow(*w, 0), top = InkRow(*w, last);
  EXPECT_GT(bottom - top, height / 2) << bottom << " " << top;
  EXPECT_FALSE(g.autoScale);
  EXPECT_EQ(MATH_FloatToI64(g.minY), 0);
  EXPECT_EQ(MATH_FloatToI64(g.maxY), 255);
}

TEST_F(DataDrawTest, TheValueAxisLabelsTheRampWhereItsValuesAreDrawn) {
  // One value per pixel row: two lines of 16 pixels span 32 values, so the
  // decimal labels step by 50, each on the pixel row of its value.
  ASSERT_EQ(Run("Data.DRAW %DecimalU " + Range(kArea, 256) + " 1. 0."), "");
  WindowRecord* w = Drawn();
  ASSERT_NE(w, nullptr);
  const GraphWindowContext& g = GRAPH_Context(*w);
  ASSERT_EQ(CHART_CellHeight(*w), 16);
  const int height = CHART_BodyPixelHeight(*w), lines = height / 16;
  ASSERT_GE(lines, 8);
  // The first 15 columns of the name column on a body line, and its 16th.
  auto name = [&](int line, int column) {
    const int row = line + w->bufferTop;
    const int at = column + w->bufferLeft - w->geometry.shownLeft;
    return w->cells[static_cast<std::size_t>(row * w->bufferWidth + at)] & 0xFFFF;
  };
  for (int line = 0; line < lines; ++line) {
    SCOPED_TRACE(line);
    // The label whose value lies in this line: 50 k at 50 k pixels up.
    const int fromBottom = (lines - 1 - line) * 16;
    int value = -1;
    for (int v = 0; v < height; v += 50)
      if (v >= fromBottom && v < fromBottom + 16) value = v;
    std::string text;
    for (int column = 0; column < 15; ++column) text += static_cast<char>(name(line, column) & 0xFF);
    if (value < 0) {
      EXPECT_EQ(text, std::string(15, ' '));
      EXPECT_EQ(g.rowTicks[static_cast<std::size_t>(line)], 0);
      continue;
    }
    const std::string label = std::to_string(value) + ".";
    EXPECT_EQ(text, std::string(15 - label.size(), ' ') + label);
    const int rowFromTop = 15 - (value - fromBottom);
    EXPECT_EQ(name(line, 15), 0x0C00u | static_cast<std::uint32_t>(0x67 + 16 - (value - fromBottom)));
    EXPECT_EQ(g.rowTicks[static_cast<std::size_t>(line)], 0x80 + rowFromTop);
    // The ramp holds the value: its ink crosses the tick's pixel row.
    if (value > 255) continue;
    const int y = height - 1 - value;
    EXPECT_EQ(y / 16, line);
    EXPECT_EQ(y % 16, rowFromTop);
    bool inked = false;
    for (int x = 0; x < CHART_BodyPixelWidth(*w) && !inked; ++x) inked = CHART_PixelSet(*w, x, y, 0);
    EXPECT_TRUE(inked);
  }
}

TEST_F(DataDrawTest, AnIntArrayFillsTheHeightWithoutFull) {
  // d_int10 holds -8 to 9; Var.DRAW and Data.DRAW fit it at the first drawing.
  const std::uint32_t a = Address("d_int10");
  for (const std::string& command : {std::string("Var.DRAW d_int10"), "Data.DRAW %Decimal.Long " + Range(a, 40)}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(Run(command), "");
    WindowRecord* w = Drawn();
    ASSERT_NE(w, nullptr);
    const GraphWindowContext& g = GRAPH_Context(*w);
    const int height = CHART_BodyPixelHeight(*w);
    int top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < CHART_BodyPixelWidth(*w); ++x)
        if (CHART_PixelSet(*w, x, y, 0)) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    EXPECT_GT(bottom - top, height / 2) << top << " " << bottom;
    EXPECT_EQ(MATH_FloatToI64(g.offsetY), -8);
    WIN_Close(*w);
  }
}

TEST_F(DataDrawTest, GotoMovesTheViewToTheEntry) {
  ASSERT_EQ(Run("Data.DRAW " + Range(kArea, 256) + " 1. /Points"), "");
  WindowRecord* w = Drawn();
  ASSERT_NE(w, nullptr);
  GraphWindowContext& g = GRAPH_Context(*w);
  EXPECT_EQ(g.origin, 0);
  // Zoomed in to 8 pixels per entry: entry 200 lies far right of the body.
  g.zoomCode = 48;
  g.zoom = GRAPH_ZoomFactor(48);
  g.completeRedraw = true;
  Drawn();
  const int width = CHART_BodyPixelWidth(*w);
  ASSERT_GT(GRAPH_IndexToPixel(g, 200 * 256), width);
  struct Case {
    const char* how;
    std::int64_t index;
  };
  const Case cases[] = {{"toolbar", 200}, {"command", 100}, {"toolbar", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string address = "D:" + Hex(kArea + static_cast<std::uint32_t>(c.index));
    if (std::string(c.how) == "toolbar") {
      // The command line gets "D.GOTO " in the window's context; the user
      // completes it.
      PressToolbar(*w, "[:jumpto]Goto...");
      EXPECT_EQ(g.gotoState, 2);
      EXPECT_EQ(CBF_TypedText(), "D.GOTO ");
      EXPECT_EQ(CBF_HoldingWindow(), w);
      CBF_SetTypedText("D.GOTO " + address, -1);
      // Return: the line runs and the command line is given back.
      CBF_SetRunFlag(true);
      ASSERT_EQ(CBF_LineOperation1(), 1);
      CBF_RestoreCommandLine();
    } else {
      // Data.GOTO typed elsewhere moves the window during a goto of its own.
      g.gotoState = 2;
      g.gotoHeld = false;
      ASSERT_EQ(Run("Data.GOTO " + address), "");
    }
    Passes(*w);
    Drawn();
    // The entry in the middle of the body, under the cursor.
    const std::int64_t x = GRAPH_IndexToPixel(g, c.index * 256);
    EXPECT_GE(x, 0);
    EXPECT_LT(x, width);
    EXPECT_LE(std::abs(x - width / 2), 2 * CHART_CellWidth(*w)) << x;
    EXPECT_EQ(g.cursorX, x);
    EXPECT_EQ(g.currentIndex, c.index * 256);
    EXPECT_EQ(g.pointedAddress.offset, kArea + c.index);
    EXPECT_TRUE(CHART_PixelSet(*w, static_cast<int>(x), CHART_BodyPixelHeight(*w) - 1 - static_cast<int>(c.index), 0));
  }
  // The goto of the toolbar ended with its command.
  g.gotoState = 0;
  const std::int64_t origin = g.origin;
  const AddressValue elsewhere{kArea + 10, g.starts[0].access};
  EMU_SetTrackDataAddress(&elsewhere);
  Passes(*w);
  EXPECT_EQ(g.origin, origin);
  // Data.GOTO without an address does nothing.
  EXPECT_EQ(Run("Data.GOTO"), "");
  EXPECT_EQ(Run("Data.GOTO D:0x10 D:0x20"), "##cbf_nomorearg");
}

TEST_F(DataDrawTest, FindPlacesTheCursorOnTheFirstEntryHoldingTheValue) {
  // d_search holds 77 first at the index that gdb's find reports.
  const std::uint32_t search = Address("d_search");
  ASSERT_EQ(Hex(search), "0x" + [] {
    std::string s = GdbLine("search");
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  }());
  const std::int64_t gdbIndex = (std::stoll(GdbLine("found"), nullptr, 16) - search) / 4;
  EXPECT_EQ(gdbIndex, 41);
  ASSERT_EQ(Run("Data.DRAW %Decimal.Long " + Range(search, 256)), "");
  WindowRecord* w = Drawn();
  ASSERT_NE(w, nullptr);
  GraphWindowContext& g = GRAPH_Context(*w);
  PressToolbar(*w, "[:find]Find...");
  // The memory search opens over the first series.
  WindowRecord* dialog = WIN_At(0);
  ASSERT_NE(dialog, w);
  EXPECT_EQ(dialog->title, "Find in Memory");
  ASSERT_EQ(Run("Data.Find " + Range(search, 256) + " %Long 77."), "") << Message();
  Passes(*w);
  Drawn();
  EXPECT_EQ(g.currentIndex, gdbIndex * 256);
  EXPECT_EQ(g.cursorX, GRAPH_IndexToPixel(g, gdbIndex * 256));
  EXPECT_EQ(g.pointedAddress.offset, search + 4 * gdbIndex);
  // The next hit moves it on.
  ASSERT_EQ(Run("Data.Find"), "") << Message();
  Passes(*w);
  EXPECT_EQ(g.currentIndex, 50 * 256);
}

TEST_F(DataDrawTest, TrackFollowingMovesWithTheTrackAddress) {
  ASSERT_EQ(Run("Data.DRAW " + Range(kArea, 256) + " 1."), "");
  WindowRecord* w = Drawn();
  ASSERT_NE(w, nullptr);
  GraphWindowContext& g = GRAPH_Context(*w);
  ASSERT_EQ(Run("Data.dump " + Range(kArea, 256)), "");
  WindowRecord* dump = WIN_At(0);
  ASSERT_NE(dump, w);
  // The dump's cursor on a byte publishes it as the data track address.
  auto cursorAt = [&](std::uint32_t index) {
    DumpWindowData& d = DATA_DumpData(*dump);
    d.selState = 1;
    d.selAddress = kArea + index;
    WIN_SetCurrent(dump);
    ASSERT_EQ(DATA_DumpWindowEvent(*dump, 100), 1);
    ASSERT_EQ(EMU_CoreState().trackData.address.offset, kArea + index);
  };
  // Without a goto or find of its own the window stays.
  cursorAt(77);
  Passes(*w);
  EXPECT_FALSE(g.pointed);
  // Following: the dump's cursor becomes the graph's.
  g.gotoState = 2;
  for (std::uint32_t index : {33u, 140u, 250u}) {
    cursorAt(index);
    Passes(*w);
    EXPECT_EQ(g.currentIndex, static_cast<std::int64_t>(index) * 256) << index;
    EXPECT_EQ(g.cursorX, GRAPH_IndexToPixel(g, static_cast<std::int64_t>(index) * 256)) << index;
  }
  AddressValue at{kArea, g.starts[0].access};
  // An address outside the series leaves the cursor.
  at.offset = kArea + 0x400;
  EMU_SetTrackDataAddress(&at);
  Passes(*w);
  EXPECT_EQ(g.currentIndex, 250 * 256);
  // The window's own entry becomes the track address (window event 100).
  g.currentIndex = 12 * 256;
  g.pointedAddress = AddressValue{kArea + 12, g.starts[0].access};
  ASSERT_EQ(GRAPH_Event(*w, 100), 1);
  EXPECT_EQ(EMU_CoreState().trackData.address.offset, kArea + 12);
  EXPECT_EQ(EMU_CoreState().trackProgram.address.offset, kArea + 12);
}

TEST_F(DataDrawTest, VarDrawOfAMemberArrayDrawsTheArray) {
  // gdb's address and values of the member array 8 bytes into its structure.
  const std::uint32_t values = static_cast<std::uint32_t>(std::stoul(GdbLine("holder.values"), nullptr, 16));
  EXPECT_EQ(values, Address("d_holder") + 8);
  std::vector<int> expected;
  std::istringstream in(GdbLine("values"));
  for (int v; in >> v;) expected.push_back(v);
  ASSERT_EQ(expected.size(), 10u);
  ASSERT_EQ(Run("Var.DRAW d_holder.values 1. /Points"), "");
  WindowRecord* w = Drawn();
  ASSERT_NE(w, nullptr);
  const GraphWindowContext& g = GRAPH_Context(*w);
  EXPECT_EQ(g.windowKind, kGraphKindVar);
  EXPECT_EQ(g.starts[0].offset, values);
  EXPECT_EQ(g.entries, 9 * 256);
  EXPECT_EQ(g.width, 2u);
  const int height = CHART_BodyPixelHeight(*w);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int x = static_cast<int>(GRAPH_IndexToPixel(g, static_cast<std::int64_t>(i) * 256));
    EXPECT_EQ(InkRow(*w, x), height - 1 - expected[i]) << i;
  }
  EXPECT_EQ(MATH_FloatToI64(g.maxY), 9);
  EXPECT_EQ(MATH_FloatToI64(g.minY), 1);
}

}  // namespace

namespace {

TEST_F(DataDrawTest, VarDrawStartsAtTheFirstElementOfTheArrayType) {
  // d_int10 given a type whose elements start 8 bytes into the value (the
  // count word's second byte: 8 + 1), eight of them.
  auto* global = const_cast<GlobalRecord*>(static_cast<const GlobalRecord*>(SYM_ResolveSymbolPath("d_int10")));
  ASSERT_NE(global, nullptr);
  TypeRecord* original = global->type;
  ASSERT_EQ(original->kind, 4);
  TypeDimension dim;
  dim.lower = 0;
  dim.upper = 7;
  dim.element = static_cast<TypeDimension*>(original->first)->element;
  TypeRecord headed;
  headed.kind = 4;
  headed.first = &dim;
  headed.count = 9u << 8;
  headed.size = 40;
  global->type = &headed;
  const std::string result = Run("Var.DRAW d_int10 1. 0. /Points");
  WindowRecord* w = result.empty() ? Drawn() : nullptr;
  global->type = original;
  ASSERT_EQ(result, "");
  ASSERT_NE(w, nullptr);
  const GraphWindowContext& g = GRAPH_Context(*w);
  EXPECT_EQ(g.starts[0].offset, Address("d_int10") + 8);
  EXPECT_EQ(g.entries, 7 * 256);
  // d_int10[2] on: 7, 0, 2, -8 ...
  const int height = CHART_BodyPixelHeight(*w);
  EXPECT_EQ(InkRow(*w, static_cast<int>(GRAPH_IndexToPixel(g, 0))), height - 1 - 7);
  EXPECT_EQ(InkRow(*w, static_cast<int>(GRAPH_IndexToPixel(g, 256))), height - 1);
  EXPECT_EQ(MATH_FloatToI64(g.maxY), 9);
  EXPECT_EQ(MATH_FloatToI64(g.minY), -8);
}

}  // namespace

// ---- Byte orders --------------------------------------------------------------------------------

namespace {

// drawvalues.txt (make_drawvalues.py): 48 bytes and what struct.unpack
// reads from them in each prefix.
struct DrawValues {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<std::string, std::vector<std::string>>> draws;
  std::map<std::string, double> ffts;
  const std::vector<std::string>& Of(const std::string& prefix) const {
    for (const auto& [p, values] : draws)
      if (p == prefix) return values;
    ADD_FAILURE() << "drawvalues.txt has no " << prefix;
    static const std::vector<std::string> none;
    return none;
  }
};

DrawValues ReadDrawValues() {
  DrawValues d;
  std::ifstream in(FixtureDir() + "drawvalues.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, first;
    words >> kind >> first;
    if (kind == "bytes") {
      for (std::size_t i = 0; i + 1 < first.size(); i += 2)
        d.bytes.push_back(static_cast<std::uint8_t>(std::stoul(first.substr(i, 2), nullptr, 16)));
    } else if (kind == "draw") {
      std::vector<std::string> values;
      for (std::string v; words >> v;) values.push_back(v);
      d.draws.emplace_back(first, values);
    } else if (kind == "fft") {
      double v = 0;
      words >> v;
      d.ffts[first] = v;
    }
  }
  return d;
}

bool IsFloatText(const std::string& v) { return v.find_first_of(".e") != std::string::npos; }

// A value as the graph holds it: integers exactly, floats from their bits.
SoftFloat ValueOf(const std::string& text) {
  if (!IsFloatText(text)) return MATH_Int64ToFloat(std::stoll(text));
  const double d = std::stod(text);
  if (d == 0) return MATH_IntToFloat(0);
  int e = 0;
  const double m = std::frexp(std::fabs(d), &e);
  SoftFloat f;
  f.SetMantissa(static_cast<std::uint64_t>(std::ldexp(m, 64)));
  f.exponent = static_cast<std::int16_t>(e - 64);
  f.sign = d < 0 ? 1 : 0;
  f.cls = kFloatPrecText;
  return f;
}

// Whether the graph's value is the one written (exactly).
::testing::AssertionResult SameValue(const SoftFloat& shown, const std::string& text) {
  if (!IsFloatText(text)) {
    if (MATH_FloatToI64(shown) == std::stoll(text)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << MATH_FloatToI64(shown) << " is not " << text;
  }
  const double d = shown.cls == kFloatZero ? 0.0
                                           : (shown.sign ? -1 : 1) * std::ldexp(static_cast<double>(shown.Mantissa()),
                                                                               shown.exponent);
  if (d == std::stod(text)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << d << " is not " << text;
}

// The smallest and the largest of the values.
std::pair<std::string, std::string> Extremes(const std::vector<std::string>& values) {
  const auto less = [](const std::string& a, const std::string& b) {
    return IsFloatText(a) ? std::stod(a) < std::stod(b) : std::stoll(a) < std::stoll(b);
  };
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end(), less);
  return {*lo, *hi};
}

class DataDrawOrderTest : public DataDrawTest {
 protected:
  void SetUp() override {
    DataDrawTest::SetUp();
    values_ = ReadDrawValues();
    ASSERT_EQ(values_.bytes.size(), 48u);
    // The words written as a user does, and read back with Data.dump.
    std::string set = "Data.Set " + Hex(kArea) + " %Byte";
    for (std::uint8_t b : values_.bytes) set += " " + Hex(b);
    ASSERT_EQ(Run(set), "") << Message();
    ASSERT_EQ(Run("WinPOS 0. 0. 120. 20."), "");
    ASSERT_EQ(Run("Data.dump " + Range(kArea, 48) + " /Byte /NoAscii"), "") << Message();
    WindowRecord* dump = WIN_At(0);
    ASSERT_NE(dump, nullptr);
    dump->redraw |= kRedrawFull;
    WIN_DrawAll(1);
    std::vector<std::uint8_t> read;
    for (int line = 0; line < 3; ++line) {
      const std::uint32_t* row = dump->Body() + static_cast<std::ptrdiff_t>(line) * dump->bufferWidth;
      std::string text;
      for (int i = 0; i < dump->bufferWidth - dump->bufferLeft; ++i) {
        const auto c = static_cast<unsigned char>(row[i] & 0xFF);
        text += std::isxdigit(c) ? static_cast<char>(c) : ' ';
      }
      std::istringstream cells(text);
      for (std::string cell; cells >> cell;)
        if (cell.size() == 2) read.push_back(static_cast<std::uint8_t>(std::stoul(cell, nullptr, 16)));
    }
    EXPECT_EQ(read, values_.bytes);
    WIN_Close(*dump);
  }
  DrawValues values_;
};

TEST_F(DataDrawOrderTest, EveryElementIsDrawnInThePrefixsByteOrder) {
  for (const auto& [prefix, values] : values_.draws) {
    SCOPED_TRACE(prefix);
    ASSERT_EQ(Run("Data.DRAW " + prefix + " " + Range(kArea, 48) + " /Points"), "") << Message();
    WindowRecord* w = Drawn();
    ASSERT_NE(w, nullptr);
    const GraphWindowContext& g = GRAPH_Context(*w);
    ASSERT_EQ(g.entries / 256 + 1, static_cast<std::int64_t>(values.size()));
    const auto [lo, hi] = Extremes(values);
    EXPECT_TRUE(SameValue(g.minY, lo));
    EXPECT_TRUE(SameValue(g.maxY, hi));
    // Each entry's point stands on the row of its value.
    const int height = CHART_BodyPixelHeight(*w);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const int x = static_cast<int>(GRAPH_IndexToPixel(g, static_cast<std::int64_t>(i) * 256));
      const int row = GRAPH_FloatToPixel(GRAPH_ValueToRow(g, ValueOf(values[i]), height));
      EXPECT_EQ(InkRow(*w, x), std::clamp(row, 0, height - 1)) << i << ": " << values[i];
    }
    WIN_Close(*w);
  }
}

TEST_F(DataDrawOrderTest, EachChannelKeepsTheByteOrderGivenBeforeIt) {
  const std::vector<std::string>& be = values_.Of("%Decimal.Long.BE");
  const std::vector<std::string>& le = values_.Of("%Decimal.Long.LE");
  ASSERT_EQ(be.size(), 12u);
  ASSERT_EQ(le.size(), 12u);
  // One word in each order: the two values are the extremes.
  ASSERT_EQ(Run("Data.DRAW %Decimal.Long.BE " + Range(kArea, 4) + " %Decimal.Long.LE " + Range(kArea + 4, 4)), "");
  WindowRecord* w = Drawn();
  ASSERT_NE(w, nullptr);
  const auto [lo, hi] = Extremes({be[0], le[1]});
  EXPECT_TRUE(SameValue(GRAPH_Context(*w).minY, lo));
  EXPECT_TRUE(SameValue(GRAPH_Context(*w).maxY, hi));
  WIN_Close(*w);
  // The order stays in force for the next channel until another is given.
  ASSERT_EQ(Run("Data.DRAW %Decimal.Long.BE " + Range(kArea, 4) + " " + Range(kArea + 4, 4)), "");
  w = Drawn();
  ASSERT_NE(w, nullptr);
  const auto [lo2, hi2] = Extremes({be[0], be[1]});
  EXPECT_TRUE(SameValue(GRAPH_Context(*w).minY, lo2));
  EXPECT_TRUE(SameValue(GRAPH_Context(*w).maxY, hi2));
  WIN_Close(*w);
  // XY: the horizontal axis has the first channel's values, the vertical
  // one the second's.
  ASSERT_EQ(Run("Data.DRAWXY %Decimal.Long.BE " + Range(kArea, 48) + " %Decimal.Long.LE " + Range(kArea, 48)), "");
  w = Drawn();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(SameValue(GRAPH_Context(*w).minX, Extremes(be).first));
  EXPECT_TRUE(SameValue(GRAPH_Context(*w).maxX, Extremes(be).second));
  EXPECT_TRUE(SameValue(GRAPH_Context(*w).minY, Extremes(le).first));
  EXPECT_TRUE(SameValue(GRAPH_Context(*w).maxY, Extremes(le).second));
  WIN_Close(*w);
  // Alternate: both curves of the interleaved words in the prefix's order.
  ASSERT_EQ(Run("Data.DRAW %Float.IEEE.BE " + Range(kArea, 48) + " /Alternate"), "");
  w = Drawn();
  ASSERT_NE(w, nullptr);
  const std::vector<std::string>& floats = values_.Of("%Float.IEEE.BE");
  EXPECT_TRUE(SameValue(GRAPH_Context(*w).minY, Extremes(floats).first));
  EXPECT_TRUE(SameValue(GRAPH_Context(*w).maxY, Extremes(floats).second));
}

TEST_F(DataDrawOrderTest, TheTransformReadsItsInputInThePrefixsByteOrder) {
  ASSERT_FALSE(values_.ffts.empty());
  for (const auto& [prefix, largest] : values_.ffts) {
    SCOPED_TRACE(prefix);
    ASSERT_EQ(Run("Data.DRAWFFT " + prefix + " " + Range(kArea, 48) + " 1. 16."), "") << Message();
    WindowRecord* w = Drawn();
    ASSERT_NE(w, nullptr);
    const SoftFloat m = GRAPH_Context(*w).maxY;
    const double shown = std::ldexp(static_cast<double>(m.Mantissa()), m.exponent);
    EXPECT_NEAR(shown, largest, largest * 1e-9);
    WIN_Close(*w);
  }
}

}  // namespace
