// Terminal screen emulation: the screen buffer of a terminal (a ring of
// lines of 32-bit cells) and the copy of the output to WRITE files and
// output pipes.
#include <algorithm>

#include "core/file.h"
#include "drivers/termint.h"
#include "window/win.h"

namespace {

std::uint32_t* Line(TerminalRecord& t, int line) {
  const std::size_t row = static_cast<std::size_t>((t.topLine + line) % static_cast<int>(t.lines));
  return t.cells.data() + row * t.columns;
}

// Moves the cursor to the next line; at the bottom the screen scrolls by one
// line (the ring's top advances and the new line is blank).
void NewLine(TerminalRecord& t) {
  if (t.cursorLine + 1 < static_cast<int>(t.lines)) {
    ++t.cursorLine;
    return;
  }
  t.topLine = (t.topLine + 1) % static_cast<int>(t.lines);
  std::uint32_t* l = Line(t, t.cursorLine);
  std::fill(l, l + t.columns, 0x20u | t.attribute);
}

void PutCharacter(TerminalRecord& t, std::uint8_t c) {
  switch (c) {
    case 13: t.cursorColumn = 0; return;
    case 10: NewLine(t); return;
    case 8:
      if (t.cursorColumn > 0) --t.cursorColumn;
      return;
    default: break;
  }
  if (c < 0x20) return;
  if (t.cursorColumn >= static_cast<int>(t.columns)) {
    t.cursorColumn = 0;
    NewLine(t);
  }
  Line(t, t.cursorLine)[t.cursorColumn++] = t.attribute | c;
}

// The copy of the output: WRITE files and pipes get the bytes as they came.
void CopyOut(TerminalRecord& t, const std::uint8_t* data, int n) {
  if (t.writeFile) FILE_Write(t.writeFile, data, n);
  if (t.outPipe >= 0) FILE_HostWrite(t.outPipe, data, n);
}

}  // namespace

void TERM_Display(TerminalRecord& t, const std::uint8_t* data, int n) {
  for (int i = 0; i < n; ++i) PutCharacter(t, data[i]);
  CopyOut(t, data, n);
  if (t.window) t.window->redraw |= kRedrawFull;
}

void TERM_HandleReceived(TerminalRecord& t, const std::uint8_t* data, int n) { TERM_Display(t, data, n); }
