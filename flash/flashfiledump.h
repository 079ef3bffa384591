// The dump window of the flash device (FLASHFILE.DUMP): its state, the line
// layout and the scrolling, apart from the drawing so that they can be
// checked on their own.
#pragma once

#include <cstdint>
#include <string>

struct FlashDumpState {
  bool spare = false;       // the spare area, else the main area
  std::uint64_t base = 0;   // device offsets
  std::uint64_t top = 0;    // of the first line
  int rangeMode = 0;
  std::uint64_t rangeStart = 0;
  std::uint64_t rangeEnd = 0;
  int elementWidth = 1;     // 0: no hex or decimal column
  int savedWidth = 1;       // the width the Hex check box brings back
  int radix = 0;            // 0 hex, 1 unsigned decimal, 2 signed decimal
  int byteOrder = -1;       // -1 the target's, 0 big endian, 1 little endian
  bool ascii = true;
  bool orient = true;
  int requested = 0;        // elements per line; 0 or less: as many as fit
  int track = 0;
  std::uint64_t tracked = ~std::uint64_t{0};
  // The layout.
  int elementSize = 1;
  int cellWidth = 3;
  int elements = 16;
  int bytesPerLine = 16;
  int lineWidth = 0;
  int fittedWidth = 0;
  int visibleLines = 0;
  int failed = 0;
  // The selection: 0 none, 1 an element, 2 a range; the element's address
  // (the range's anchor and far end) and its size in bytes, and whether it
  // lies in the hex part.
  int selState = 0;
  std::uint64_t selAnchor = 0;
  std::uint64_t selAddress = 0;
  int selUnit = 1;
  bool selHex = false;
  // The address argument as typed, evaluated again before drawing: 0 no
  // more, 1 at every draw (it names variables), 2 once; not after the user
  // scrolled.
  char addressText[256] = {};
  int reevaluate = 0;
  int userScrolled = 0;
};

// The device offset of a body cell (its tag byte) on a line of the window;
// false for a cell that shows no byte.
bool FLASHFILE_DumpCellAddress(const FlashDumpState& state, int line, std::uint32_t cell, std::uint64_t* address,
                               bool* hex);
// The status text of a selection: "0x" and the address, or start "--" end.
std::string FLASHFILE_DumpSelectionText(const FlashDumpState& state);

// Elements per line, cell width and bytes per line for the available
// columns.
void FLASHFILE_DumpLayout(FlashDumpState& state, int available);
// Moves the first line by whole lines (never below 0); a step of 0x10000000
// or more goes to the start or the end of the range.
void FLASHFILE_DumpScroll(FlashDumpState& state, std::int32_t lines);
