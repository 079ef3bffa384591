// Data.View: one address or range of target memory as a column of typed
// values, one element per line, scrolled by elements through memory; and
// the "%<format>" prefix that names the element's kind, size and byte order.
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct WindowRecord;

// The display kinds of a format word (bits 0-11); the element size in
// bytes stands in bits 12-15 (0 means 1).
inline constexpr std::uint32_t kViewHex = 0;
inline constexpr std::uint32_t kViewAscii = 1;
inline constexpr std::uint32_t kViewDecimal = 2;
inline constexpr std::uint32_t kViewBinary = 3;
inline constexpr std::uint32_t kViewVar = 4;
inline constexpr std::uint32_t kViewDecimalU = 5;
inline constexpr std::uint32_t kViewDump = 6;
inline constexpr std::uint32_t kViewSymbol = 7;
inline constexpr std::uint32_t kViewOctal = 8;
// A format word of 0 is "not set": one-byte elements shown as ASCII.
inline constexpr std::uint32_t kViewDefaultFormat = 0x1001;
// Float without one of its formats: IEEE single precision.  The float
// formats are 0x100 plus their code, with their size in bits 12-15.
inline constexpr std::uint32_t kViewFloatDefault = 0x4101;

// The format that a "%<format>" prefix gave: the format word and the byte
// order (-1 the target's, 0 big-endian, 1 little-endian).
struct ViewFormat {
  std::uint32_t word = 0;
  int order = -1;
};

// Parses the prefix at the parse cursor when it stands at a "%": one
// keyword chain of a kind (Decimal, DecimalU, Hex, Octal, Ascii, BINary,
// DUMP, sYmbol, Var, or Float and one of its formats), a size (DEFault, Byte, Word, TByte, Long, TWord,
// Quad) and a byte order (DEFault, BE, LE), or of a size and a byte order;
// a float format, which carries its size, may be followed by a byte order.
// With lock set, Octal, Ascii, BINary, DUMP, sYmbol and Var are refused as
// locked.  1 when a prefix was read (the format changes), else 0.
int DATA_ParseFormatPrefix(ViewFormat& format, bool lock);

// The value format of a trace chart's item list: the "%" prefix at the
// parse cursor, read with the formats a chart cannot show locked (lock
// set), into the format word of the running command.
void DATA_ItemValueFormat(int lock);

// The options of all value views (Mark, Track, COVerage, CTS, Flag and
// the cache columns), what they left, and their reset before a command.
struct CommandEntry;
CommandEntry* DATA_RecordOptions();
void DATA_ResetRecordOptions();
bool DATA_PendingTrack();

// The command: Data.View [%<format>] [<address> | <range>] [/options].
int DATA_ViewCommand(std::uintptr_t value);

// The window's draw handler (names the window kind).
int DATA_DrawViewWindow(WindowRecord& w);
// The address of a line of the window as last drawn (false: none).
bool DATA_ViewLineAddress(WindowRecord& w, int line, AddressValue* address);
