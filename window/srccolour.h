// The colours of the source display: the attributes of the four keyword
// classes and the dimmed attribute of the characters outside the columns
// of the current statement.  The tabulator width is WIN_TabWidth().
#pragma once

#include <cstdint>

struct WinSourceColours {
  // Cell attributes of keyword classes 1 to 4 (brackets take class 4).
  std::uint32_t keyword[4] = {0x2000, 0x2400, 0x2800, 0x2C00};
  std::uint32_t dimmed = 0x1000;
};
WinSourceColours& WIN_SourceColours();
