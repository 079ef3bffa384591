/*
 * Draws the run-time meter as a triangle of time differences and serves its clicks, commands and
 * functions; it also holds the image option handlers, two text formatters and the marker row
 * fillers. A meter cell travels as one word holding two point indexes: drawing, hit testing, the
 * pointer text and the double-click command build or split that word, and PointAt turns each half
 * into a time. The draw handler, the press event and the functions refresh the points with
 * EMU_UpdateRunTime(0) before reading them. The selected pair, the count of open meter windows and
 * the image options share one record, g_win.
 */
#include "views/datawin.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/wincmd.h"
#include "core/zevfuncint.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emusynch.h"
#include "emu/emusystem.h"
#include "emu/emuvco.h"
#include "core/host/fmt.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winhost.h"
#include "window/winout.h"

namespace {

struct WindowHandlers {
  std::uint32_t selectedPair = 0;
  int runTimeWindows = 0;
  ImageOptions image;
};
WindowHandlers g_win;
void WindowHandlersReset() { g_win = WindowHandlers{}; }
// g_win is defined above this object, and objects of one file are constructed in order, so the
// record exists before the reset can be run.
KvnResetRegistration g_windowHandlersReset(WindowHandlersReset);

// An unknown index leaves *value untouched, but a point that is not set has already been copied
// into it when false comes back. Use the value only after true.
bool PointAt(int index, std::int64_t* value) {
  const RunTimePoints& p = EMU_RunTimePoints();
  switch (index) {
    case 0: *value = p.zero; break;
    case 1: *value = p.refA; break;
    case 2: *value = p.refB; break;
    case 3: *value = p.lastStart; break;
    case 4: *value = p.actual; break;
    default: return false;
  }
  return RunTimePointSet(*value);
}

// Cuts the text to capacity - 1 characters and returns the length stored, not the length wanted:
// "localhost:20000" into 8 bytes gives "localho" and 7. A null buffer or a capacity of 0 gives 0
// and writes nothing.
std::size_t Put(char* buffer, std::size_t capacity, const std::string& text) {
  if (!buffer || capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

// ---- Data.IMAGE options ----

int OptStride(std::uintptr_t) {
  // An empty argument keeps the stride that was set before.
  if (CBF_GetAddressArgument(12) != static_cast<int>(kParEmpty)) {
    g_win.image.stride = static_cast<std::uint32_t>(CBF_ArgResult().value);
  }
  return 1;
}

int OptPalette(std::uintptr_t) {
  ImageOptions& o = g_win.image;
  // The palette options and GS8 share format 3 and differ in grey, paletteFormat and palette, so
  // each of them sets all three and the last one given decides.
  o.paletteMode = 3;
  o.format = 3;
  o.grey = false;
  o.paletteFormat = 0;
  o.palette.clear();
  while (o.palette.size() < kImagePaletteMax) {
    CBF_SkipBlanks();
    // Blanks are skipped first, or one standing before the "/" of the next option would hide it
    // here and the slash would be parsed as a palette value.
    if (CBF_AtEnd() || CBF_ParseText()[CBF_ParseCursor()] == '/') break;
    if (CBF_GetAddressArgument(0x900C | kAdrNested) == static_cast<int>(kParEmpty)) break;
    o.palette.push_back(static_cast<std::uint32_t>(CBF_ArgResult().value));
  }
  return 1;
}

int OptPaletteAt(std::uintptr_t format) {
  ImageOptions& o = g_win.image;
  o.paletteMode = 3;
  o.format = 3;
  o.grey = false;
  o.paletteFormat = static_cast<int>(format);
  // Values left by an earlier Palette256 are dropped, since the X forms take the palette from
  // target memory.
  o.palette.clear();
  CBF_GetAddressArgument(0x200100);
  AddressValue a = EMU_ResultAddress();
  EMU_ResolveDataAccess(&a);
  o.paletteAddress = a;
  return 1;
}

// The argument is the pixel format code from the option row, so one handler serves all the plain
// formats.
int OptFormat(std::uintptr_t format) {
  g_win.image.format = static_cast<int>(format);
  return 1;
}

int OptGrey(std::uintptr_t) {
  ImageOptions& o = g_win.image;
  o.format = 3;
  o.grey = true;
  o.paletteFormat = 0;
  o.palette.clear();
  return 1;
}

int OptBottomUp(std::uintptr_t) {
  g_win.image.bottomUp = true;
  return 1;
}

int OptFullUpdate(std::uintptr_t) {
  g_win.image.fullUpdate = true;
  return 1;
}

}  // namespace

// ---- RunTime ----

void RT_FormatDifference(const ElementEntry& cell) {
  WIN_SetAttribute(kTagField);
  std::int64_t first = 0;
  std::int64_t second = 0;
  // The shift binds tighter than the mask, so 0x0104 splits into first 1 (ref A) and second 4
  // (actual).
  const bool set = PointAt(static_cast<int>(cell.valueWord >> 8 & 0xFF), &first) &&
                   PointAt(static_cast<int>(cell.valueWord & 0xFF), &second);
  if (!set) {
    // Ten columns wide, the same width that PointedCell accepts as the clickable part of a cell.
    WIN_PutString("     -    ");
    return;
  }
  // First minus second, as in CellPointerText and RunTimeResult, so the window, the pointer text
  // and the functions agree in sign.
  WIN_PrintTime(first - second);
}

int RT_SelectCell(const ElementEntry& cell) {
  g_win.selectedPair = cell.valueWord;
  return 1;
}

std::uint32_t RT_SelectedPair() { return g_win.selectedPair; }

void RT_WindowOpened() { ++g_win.runTimeWindows; }

void RT_WindowClosed(WindowRecord&) {
  // The reset of g_win also zeroes this count, so a window closed after it must not take the count
  // below 0. The count drops before the settings are sent, so RT_WindowOpen already gives the new
  // state by then.
  if (g_win.runTimeWindows > 0) --g_win.runTimeWindows;
  EMU_SendPollingSettings();
}

int RT_WindowOpen() { return g_win.runTimeWindows > 0 ? 1 : 0; }
int RT_WindowCount() { return g_win.runTimeWindows; }

namespace {

constexpr std::uint32_t kRunTimeTag = 0x52540000;  // "RT"
// Nine label characters and the line glyph.
constexpr int kRunTimeLabelColumns = 10;
// Ten columns of time and two of gap. The heading text is spaced by hand to the same 12 columns,
// and the requested width of 48 is four of these cells, so the three change together.
constexpr int kRunTimeCellColumns = 12;
constexpr std::uint32_t kRunTimeHeaderAttribute = 0xC8;
constexpr std::uint32_t kRunTimeLineGlyph = 0xCC10;

// The labels of the four lines (the reference point each cell starts at).
constexpr const char* kRunTimeLabels[] = {"zero     ", "ref A    ", "ref B    ", "laststart"};

// The labels, the heading and one cell for each point and each later one.
int DrawRunTime(WindowRecord& w) {
  // One refresh before the loop lets all ten cells show differences of the same reading.
  EMU_UpdateRunTime(0);
  if (w.redraw & kRedrawFull) {
    WIN_SelectArea(kAreaTopHeader);
    WIN_GoTo(0, 0);
    WIN_SetAttribute(kRunTimeHeaderAttribute << 8);
    WIN_PutString("ref A       ref B       laststart   actual");
    WIN_ClearToEol(kAttrHeader | ' ');
  }
  for (int r = 0; r < 4; ++r) {
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, r);
    WIN_SetAttribute(kAttrHeader);
    WIN_PutString(kRunTimeLabels[r]);
    WIN_PutCell(kRunTimeLineGlyph);
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, r);
    WIN_SetAttribute(kAttrBody);
    for (int c = 1; c <= 4; ++c) {
      WIN_SetColumn((c - 1) * kRunTimeCellColumns);
      // A point against itself, or a pair already shown the other way round, is blanked: the ref B
      // line (r = 2) leaves the ref A and ref B columns empty and shows laststart and actual.
      if (c <= r) {
        WIN_PrintRepeated(' ', kRunTimeCellColumns);
        continue;
      }
      ElementEntry cell;
      cell.valueWord = RT_CellWord(r, c);
      RT_FormatDifference(cell);
      // RT_FormatDifference leaves the field attribute set, so the body attribute is restored for
      // what is written next.
      WIN_SetAttribute(kAttrBody);
    }
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

// The cell of the RunTime window under the pointer: its pair of points
// (row, column) in a cell word; false between and outside the cells.
bool PointedCell(std::uint32_t* word) {
  const WinPointer& p = WIN_Pointer();
  if (!p.inside || p.contentLine < 0 || p.contentLine > 3 || p.contentColumn < 0) return false;
  const int row = p.contentLine;
  const int column = p.contentColumn / kRunTimeCellColumns + 1;
  // Applies the same triangle rule as the drawing, and drops the two gap columns: content column
  // 34 leaves 34 % 12 = 10 and is no cell.
  if (column > 4 || column <= row || p.contentColumn % kRunTimeCellColumns >= 10) return false;
  *word = RT_CellWord(row, column);
  return true;
}

// The pointer text of a cell: the time in seconds with its full fraction,
// and the accuracy of the counter after the length of the last run.
std::string CellPointerText(std::uint32_t word) {
  std::int64_t first = 0;
  std::int64_t second = 0;
  if (!PointAt(static_cast<int>(word >> 8 & 0xFF), &first) || !PointAt(static_cast<int>(word & 0xFF), &second))
    return "     -    ";
  char text[64] = {};
  // The formatter fills text while the arguments are evaluated, before the constructor copies it.
  // The string then owns its characters, so the buffer can be reused for the accuracy.
  std::string out(text, static_cast<std::size_t>(FMT_TimeFullTrim(text, first - second)));
  const std::int64_t accuracy = EMU_RunTimePoints().accuracy;
  if (word == RT_CellWord(3, 4) && RunTimePointSet(accuracy)) {
    const int n = FMT_TimeTrim(text, accuracy);
    out += " (+0/-" + std::string(text, static_cast<std::size_t>(n)) + ")";
  }
  return out;
}

// The command of a double click on a cell: the reference that the cell ends
// at (or starts at, towards actual) is set again; zero to actual resets all.
const char* CellCommand(std::uint32_t word) {
  const int row = static_cast<int>(word >> 8 & 0xFF);
  const int column = static_cast<int>(word & 0xFF);
  // For example 0x0102 ends at ref B and gives RT.B, while 0x0104 runs from ref A to actual and
  // gives RT.A. Cells that end at laststart, and laststart to actual, have no command.
  if (column == 1 || (row == 1 && column == 4)) return "RT.A";
  if (column == 2 || (row == 2 && column == 4)) return "RT.B";
  if (row == 0 && column == 4) return "RT.RES";
  return nullptr;
}

constexpr int kEvPress = 2;
constexpr int kEvDouble = 4;

int RunTimeEvent(WindowRecord& w, int code) {
  std::uint32_t word = 0;
  // Other events and positions outside the cells leave before the selection or the last event
  // window changes.
  if ((code != kEvPress && code != kEvDouble) || !PointedCell(&word)) return 0;
  WIN_SetLastEventWindow(&w);
  ElementEntry cell;
  cell.valueWord = word;
  RT_SelectCell(cell);
  if (code == kEvPress) {
    // The pointer text is built from a fresh reading, so it can differ from the time last drawn in
    // the cell.
    EMU_UpdateRunTime(0);
    WIN_SetPending(w, CellPointerText(word), 0, 1000, WIN_Pointer().contentLine, 0, WIN_Pointer().contentLine);
    return 1;
  }
  const char* command = CellCommand(word);
  if (!command) return 0;
  WIN_ExecWindowCommand(command);
  w.redraw |= kRedrawFull;
  return 1;
}

// refA, refB: the reference at the actual counter.
int CmdRunTimeRef(std::uintptr_t mask) {
  CBF_EndOfArgs();
  EMU_UpdateRunTime(static_cast<int>(mask));
  return 1;
}

// Init, RESet.
int CmdRunTimeInit(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_ResetRunTime();
  return 1;
}

// The time from point first to point second after a refresh; 0 while
// either is not set (and outside the execution pass).
void RunTimeResult(void* result, int first, int second) {
  // Stored first so that each early exit leaves a defined result. A negative difference later
  // keeps its bit pattern through the unsigned cast: -5 becomes 0xFFFFFFFFFFFFFFFB.
  ZevResult64(result, 0);
  if (!CBF_Executing()) return;
  EMU_UpdateRunTime(0);
  std::int64_t a = 0;
  std::int64_t b = 0;
  if (PointAt(first, &a) && PointAt(second, &b)) ZevResult64(result, static_cast<std::uint64_t>(a - b));
}

}  // namespace

void RT_FnActual(void* result, const void* const*) { RunTimeResult(result, 0, 4); }
void RT_FnLast(void* result, const void* const*) { RunTimeResult(result, 0, 3); }
void RT_FnLastRun(void* result, const void* const*) { RunTimeResult(result, 3, 4); }
void RT_FnRefA(void* result, const void* const*) { RunTimeResult(result, 0, 1); }
void RT_FnRefB(void* result, const void* const*) { RunTimeResult(result, 0, 2); }
// The accuracy has no index in PointAt, so the steps of RunTimeResult are repeated here for this
// one value.
void RT_FnAccuracy(void* result, const void* const*) {
  ZevResult64(result, 0);
  if (!CBF_Executing()) return;
  EMU_UpdateRunTime(0);
  const std::int64_t accuracy = EMU_RunTimePoints().accuracy;
  if (RunTimePointSet(accuracy)) ZevResult64(result, static_cast<std::uint64_t>(accuracy));
}

int RUNTIME_StateCommand(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(0x8000B, kRunTimeLabelColumns, 2, kRunTimeLabelColumns, 1, 0);
  if (!w) return 0;
  // Counted only once the window exists, because the matching decrement is in its close handler,
  // and before the polling settings are sent at the end.
  RT_WindowOpened();
  w->ownerTag = kRunTimeTag;
  w->draw = &DrawRunTime;
  w->close = &RT_WindowClosed;
  w->elementCommand = &RunTimeEvent;
  w->requestedWidth = 48;
  w->requestedHeight = 4;
  // The corner of the heading line.
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, 1);
  WIN_SetAttribute(kRunTimeHeaderAttribute << 8);
  // Nine blanks put the glyph in the same column as the one after each label, so the vertical line
  // runs on through the heading.
  WIN_PrintRepeated(' ', kRunTimeLabelColumns - 1);
  WIN_PutCell(kRunTimeLineGlyph);
  WIN_ClearToEol(kRunTimeHeaderAttribute << 8 | ' ');
  WIN_Open();
  return EMU_SendPollingSettings();
}

// The number in each row is the argument its handler receives. The table is passed on without a
// length, so the all-zero row must stay last.
CommandEntry RUNTIME_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, "VIEW", "STATE", "  state  ", 0, &RUNTIME_StateCommand, "emu:rt."},
    {kCmdSubCommand, "A", "REFA", "  refA   ", 2, &CmdRunTimeRef, "emu:rt.a"},
    {kCmdSubCommand, "B", "REFB", "  refB   ", 4, &CmdRunTimeRef, "emu:rt.b"},
    {kCmdSubCommand, "I", "INIT", "  Init   ", 0, &CmdRunTimeInit, "emu:rt.i"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdRunTimeInit, "emu:rt.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry RUNTIME_GroupRows[] = {
    {kCmdGroup, "RT", "RUNTIME", " RunTime ", CBF_TableValue(RUNTIME_CommandTable), &CBF_SubCommand, "emu:rt"},
    {kCmdCommand, "PERFTEST", nullptr, nullptr, 0, &RT_CmdPerfTest, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- SYnch ----

std::size_t SYNCH_FormatPort(char* buffer, std::size_t capacity) {
  // Read once, so the test and the text use the same port.
  const std::uint16_t port = IC_OwnPort();
  if (port == 0) return Put(buffer, capacity, "");
  return Put(buffer, capacity, "localhost:" + std::to_string(port));
}

std::size_t SYNCH_FormatPeers(char* buffer, std::size_t capacity) {
  const SynchState& s = SYNCH_State();
  std::string text;
  // Names still held after a disconnect are not shown. The blank after the last name stays: two
  // names A and B give "A B ", length 4.
  if (s.connected) {
    for (const std::string& name : s.names) text += name + " ";
  }
  return Put(buffer, capacity, text);
}

// ---- Data.IMAGE ----

ImageOptions& DATA_ImageOptions() { return g_win.image; }

// The number is the pixel format code for OptFormat and the palette format for OptPaletteAt; the
// other handlers ignore it. Handlers write only the fields they concern, so values from an earlier
// command stay unless the caller resets DATA_ImageOptions first.
CommandEntry DATA_ImageOptionTable[] = {
    {kCmdOption, "MONO", nullptr, "  MONO   ", 0, &OptFormat, nullptr},
    {kCmdOption, "RGB", "RGB111", "   RGB   ", 1, &OptFormat, nullptr},
    {kCmdOption, "CGA", nullptr, "   CGA   ", 2, &OptFormat, nullptr},
    {kCmdOption, "GS8", "GRAYSCALE8", "GrayScale8", 3, &OptGrey, nullptr},
    {kCmdOption, "RGB24", "RGB888", " RGB888  ", 4, &OptFormat, nullptr},
    {kCmdOption, "BGR24", "RGB888LE", "RGB888LE ", 5, &OptFormat, nullptr},
    {kCmdOption, "RGB32", "RGBX888", " RGBX888 ", 6, &OptFormat, nullptr},
    {kCmdOption, "BGR32", "RGBX888LE", "RGBX888LE", 7, &OptFormat, nullptr},
    {kCmdOption, "RGB555", nullptr, " RGB555  ", 12, &OptFormat, nullptr},
    {kCmdOption, "RGB555LE", nullptr, "RGB555LE ", 13, &OptFormat, nullptr},
    {kCmdOption, "RGB565", nullptr, " RGB565  ", 14, &OptFormat, nullptr},
    {kCmdOption, "RGB565LE", nullptr, "RGB565LE ", 15, &OptFormat, nullptr},
    {kCmdOption, "YUV420", nullptr, " YUV420  ", 9, &OptFormat, nullptr},
    {kCmdOption, "YUV422", nullptr, " YUV422  ", 8, &OptFormat, nullptr},
    {kCmdOption, "YUV422W", nullptr, " YUV422W ", 16, &OptFormat, nullptr},
    {kCmdOption, "YUV422WS", nullptr, "YUV422WS ", 17, &OptFormat, nullptr},
    {kCmdOption, "YUV422P", nullptr, " YUV422P ", 10, &OptFormat, nullptr},
    {kCmdOption, "YUV422PS", nullptr, "YUV422PS ", 11, &OptFormat, nullptr},
    {kCmdOption, "JPEG", nullptr, "  JPEG   ", 18, &OptFormat, nullptr},
    {kCmdOption, "BU", "BOTTOMUP", "BottomUp ", 0, &OptBottomUp, nullptr},
    {kCmdOption, "FA", "FULLUPDATE", "FullUpdate", 0, &OptFullUpdate, nullptr},
    {kCmdOption, "STRIDE", nullptr, "  STRIDE  ", 0, &OptStride, nullptr},
    {kCmdOption, "P256", "PALETTE256", "Palette256", 0, &OptPalette, nullptr},
    {kCmdOption, "P256X6", "PALETTE256X6", "Palette256X6", 1, &OptPaletteAt, nullptr},
    {kCmdOption, "P256X12", "PALETTE256X12", "Palette256X12", 2, &OptPaletteAt, nullptr},
    {kCmdOption, "P256X24", "PALETTE256X24", "Palette256X24", 4, &OptPaletteAt, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- Graphic window ----

int GRAPH_FillMarkerRow(GraphMarkerRows& w, std::uint8_t* rowCells, int firstColumn, int row, int count) {
  // The caller must provide count x cellSize writable bytes at rowCells; nothing here can check
  // that.
  const auto size = static_cast<std::size_t>(w.cellSize);
  const bool coloured = row >= 0 && static_cast<std::size_t>(row) < w.colours.size();
  // The colour goes into the high four bits and the marker into the low ones: colour 3 gives 48,
  // and with marker 5 the byte is 0x35.
  const int colour = coloured ? w.colours[static_cast<std::size_t>(row)] * 16 : 0;
  for (int i = 0; i < count; ++i) {
    std::uint8_t* cell = rowCells + static_cast<std::size_t>(i) * size;
    // The whole cell is cleared, so a column without a marker also erases what an earlier fill
    // left there.
    std::memset(cell, 0, size);
    const int column = firstColumn + i;
    // Columns before the first or past the last marker count as 0, so firstColumn may be negative
    // or lie beyond the data.
    const std::uint8_t marker =
        column >= 0 && static_cast<std::size_t>(column) < w.markers.size() ? w.markers[static_cast<std::size_t>(column)] : 0;
    // The twelve-byte form takes the bare marker in its last byte, whether or not the row has a
    // colour.
    if (w.cellSize == 12) {
      cell[size - 1] = marker;
    } else if (coloured && marker != 0 && size >= 11) {
      // Other sizes need a colour and a marker, and the test for 11 keeps the unsigned index from
      // wrapping; with 16-byte cells this is byte 5.
      cell[size - 11] = static_cast<std::uint8_t>(marker | colour);
    }
  }
  return colour;
}

void GRAPH_FillMarkerRows(GraphMarkerRows& w) {
  const auto rowBytes = static_cast<std::size_t>(w.columns) * static_cast<std::size_t>(w.cellSize);
  // lastRow is included, and its default of -1 fills nothing.
  for (int row = 0; row <= w.lastRow; ++row) {
    const std::size_t at = static_cast<std::size_t>(row) * rowBytes;
    // Only whole rows are filled: 80 columns of 12 bytes make 960 a row, so 2000 bytes take rows 0
    // and 1, and row 2, which would end at 2880, stops the loop.
    if (at + rowBytes > w.cells.size()) break;
    GRAPH_FillMarkerRow(w, w.cells.data() + at, 0, row, w.columns);
  }
  w.pending = false;
}
