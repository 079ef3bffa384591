// The dump window of the EPROM simulator tool (Data.DUMP on "ZOV::"): lines
// of ZOV memory read through the tool's memory service (the map and the
// module halves; unmapped space reads DE AD), each with its address, the
// elements in hexadecimal and an ASCII column.
//
//   ZOV::Data.DUMP E1L:0x100 /Word /WIDTH 8.
//
// Word and long elements show their bytes in little-endian order (the
// highest byte first).  A read that the system being up refuses keeps the
// content that the window showed before.
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct WindowRecord;

// Element formats: no hexadecimal column, bytes, little-endian words and
// little-endian longs.
inline constexpr int kZovDumpNoHex = 0;
inline constexpr int kZovDumpByte = 1;
inline constexpr int kZovDumpWord = 5;
inline constexpr int kZovDumpLong = 6;
// The most bytes that one draw reads.
inline constexpr std::uint32_t kZovDumpMaxBytes = 4096;

// The bytes of an element of the format (1 without hexadecimal column).
int ZOV_DumpElementSize(int format);

struct ZovDumpLayout {
  int elementSize = 1;
  int elementChars = 0;  // 2 x size + 1, 0 without hexadecimal column
  int elements = 1;      // per line
  int bytesPerLine = 1;
  int lineWidth = 0;     // characters of a line right of the address
  bool automatic = true;
};
// The line layout for a window body of the given width: the requested
// number of elements (0 or less: automatic) when it gives at most 128 bytes
// and 254 characters a line, else the most of 128, 64, 32 ... elements
// that fit the width in fewer than 255 characters (at least one).
ZovDumpLayout ZOV_DumpLayout(int format, bool ascii, int requestedElements, int windowWidth);

// Data.DUMP [<address>] [/NoHex | /Byte | /Word | /Long] [/NoAscii] [/WIDTH [<elements>]]
int ZOV_DataDump(std::uintptr_t value);

// The draw handler of the window.
int ZOV_DumpDraw(WindowRecord& window);
// A failed read of the window: statuses 6 (system up) and 13 keep the
// content and only mark the window's notice flag, which the next good draw
// clears; other statuses show their text as the window's notice, and from
// 128 on their message as an error.
void ZOV_ShowStatusInWindow(WindowRecord& window, int status);

// The window's cursor (the element the pointer placed it on) and the first
// address it shows.
struct ZovDumpCursor {
  AddressValue address;
  bool ascii = false;
};
ZovDumpCursor ZOV_DumpCursor(WindowRecord& window);
AddressValue ZOV_DumpFirstLine(WindowRecord& window);
ZovDumpLayout ZOV_DumpWindowLayout(WindowRecord& window);

// Asks every open dump window to read its memory again (after a command).
void ZOV_RefreshDumpWindows();
