// Bytes a target program sends to a terminal, as the screen emulation takes
// them: the first byte chooses the mode (ASCII, RAW, VT100, STRING, HEX), the
// next two the columns and lines; then come the received pieces, each behind
// a 16-bit length.
#include <algorithm>

#include "core/host/bytes.h"
#include "drivers/term.h"
#include "drivers/termint.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  fuzz::StartCore();
  TerminalRecord t;
  t.mode = static_cast<TermMode>(data[0] % 5);
  t.columns = 1u + data[1] % 132u;
  t.lines = 1u + data[2] % 60u;
  t.cells.assign(static_cast<std::size_t>(t.columns) * t.lines, 0x20);
  for (std::size_t at = 3; at + 2 <= size;) {
    const std::size_t n = std::min<std::size_t>(LoadU16LE(data + at), size - at - 2);
    TERM_Display(t, data + at + 2, static_cast<int>(n));
    at += 2 + n;
  }
  for (int line = -static_cast<int>(t.lines) - 1; line <= static_cast<int>(t.lines); ++line) TERM_LineText(t, line);
  return 0;
}
