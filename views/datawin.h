// Handlers of neighbouring windows that sit among the data commands: the
// cells of the run-time meter window, the texts of the synchronisation
// window, the options of Data.IMAGE and the marker rows of the graphic
// window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/host/address.h"

struct CommandEntry;
struct ElementEntry;
struct WindowRecord;

// ---- RunTime -----------------------------------------------------------------------------------
// Reference points of a cell: 0 zero, 1 A, 2 B, 3 the start of the last run,
// 4 the actual counter.  The cell's value word holds the first index in its
// high byte and the second in its low byte.
inline constexpr std::uint32_t RT_CellWord(int first, int second) {
  return static_cast<std::uint32_t>(first) << 8 | static_cast<std::uint32_t>(second);
}
// Prints first - second at the output cursor, or "     -    " while one of
// the two points is not set.
void RT_FormatDifference(const ElementEntry& cell);
// Remembers the cell's pair as the selected one; 1.
int RT_SelectCell(const ElementEntry& cell);
std::uint32_t RT_SelectedPair();
// Open RunTime windows: counted up by their opening, down by their close
// handler (which sends the polling settings again).
void RT_WindowOpened();
void RT_WindowClosed(WindowRecord& window);
int RT_WindowOpen();
int RT_WindowCount();
// RunTime (RunTime.state, RunTime.VIEW): opens a RunTime window; 0 when
// none was made, else the result of sending the polling settings again.
int RUNTIME_StateCommand(std::uintptr_t value);
// The RunTime group: its sub-commands, and the root rows that lead to them
// (with PERFTEST).
extern CommandEntry RUNTIME_CommandTable[];
extern CommandEntry RUNTIME_GroupRows[];
// RUNTIME.ACTUAL, .LAST, .LASTRUN, .REFA, .REFB (times from the zero point,
// LASTRUN from the last start to the actual counter) and .ACCURACY; each
// refreshes the counters first and gives 0 for a point that is not set.
void RT_FnActual(void* result, const void* const* arguments);
void RT_FnLast(void* result, const void* const* arguments);
void RT_FnLastRun(void* result, const void* const* arguments);
void RT_FnRefA(void* result, const void* const* arguments);
void RT_FnRefB(void* result, const void* const* arguments);
void RT_FnAccuracy(void* result, const void* const* arguments);
// PERFTEST <address>: the rates of the link to the target with the memory at
// the address (refused while the target runs).
int RT_CmdPerfTest(std::uintptr_t value);

// ---- SYnch ----------------------------------------------------------------------------------------
// "localhost:" and the InterCom port ("" without a port); the length.
std::size_t SYNCH_FormatPort(char* buffer, std::size_t capacity);
// While connected, the connected instances, each followed by a blank.
std::size_t SYNCH_FormatPeers(char* buffer, std::size_t capacity);

// ---- Data.IMAGE options ----------------------------------------------------------------------------
inline constexpr std::size_t kImagePaletteMax = 768;
struct ImageOptions {
  std::uint32_t stride = 0;       // line stride; 0 none given
  int paletteMode = 0;            // 3: a palette of 256 entries
  int paletteFormat = 0;          // 1 X6, 2 X12, 4 X24; 0 values given in the command
  std::vector<std::uint32_t> palette;  // the values of "Palette256"
  AddressValue paletteAddress;    // the palette in target memory (the X forms)
  int format = 0;                 // pixel format code (views/dataimage.h)
  bool grey = false;              // GS8: the grey ramp
  bool bottomUp = false;
  bool fullUpdate = false;
};
ImageOptions& DATA_ImageOptions();
// The option rows (the formats, "BOTTOMUP", "FULLUPDATE", "STRIDE", "P256",
// "P256X6" ...) for the command's
// CBF_Options.
extern CommandEntry DATA_ImageOptionTable[];

// ---- Graphic window marker rows ------------------------------------------------------------------------
// What the two fillers read of a graphic window.
struct GraphMarkerRows {
  int cellSize = 12;                   // 12: the twelve-byte cell form
  std::vector<std::uint8_t> markers;   // the marker byte of each column
  std::vector<std::uint8_t> colours;   // the colour of each row; empty: no colours
  std::vector<std::uint8_t> cells;     // rows x columns cells
  int columns = 0;
  int lastRow = -1;
  bool pending = false;                // marker rows are to be filled
};
// Fills count cells of a row from the first column; answers colour x 16.
int GRAPH_FillMarkerRow(GraphMarkerRows& window, std::uint8_t* rowCells, int firstColumn, int row, int count);
void GRAPH_FillMarkerRows(GraphMarkerRows& window);
