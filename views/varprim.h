// Number and string display primitives of the variable views: the decimal
// and hexadecimal printers with their fixed widths, the reader and printer
// of character strings in target memory, the scaled form of a value, the
// byte-dump cells, the open and closed markers of the tree layout, the
// width counters of the value measurer, the fixed column table and the
// index column of the table and chain windows.
//
// Everything is written through the window output (window/winout.h) at
// the output cursor, in the attributes of the value formatter's current
// attribute table (views/varfmt.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/host/address.h"
#include "core/host/softfloat.h"

struct WindowRecord;

// ---- Numbers ------------------------------------------------------------------------------------
// size: the byte size of the value's type (1, 2, 3, 4, 6, 8; other sizes
// take the widest form); fixed: right-aligned fields by size.
void VAR_PrintSigned64(std::uint32_t low, std::uint32_t high, int size, bool fixed);
void VAR_PrintSigned32(std::int32_t value, int size, bool fixed);
void VAR_PrintUnsigned64(std::uint32_t low, std::uint32_t high, int size, bool fixed);
void VAR_PrintUnsigned32(std::uint32_t value, int size, bool fixed);
void VAR_PrintHex32(std::uint32_t value, int size, bool fixed);
void VAR_PrintHex64(std::uint32_t low, std::uint32_t high, int size, bool fixed);

// The texts of the printers (for measuring and for buffers of their own).
std::string VAR_Signed64Text(std::uint32_t low, std::uint32_t high, int size, bool fixed);
std::string VAR_Signed32Text(std::int32_t value, int size, bool fixed);
std::string VAR_Unsigned64Text(std::uint32_t low, std::uint32_t high, int size, bool fixed);
std::string VAR_Unsigned32Text(std::uint32_t value, int size, bool fixed);
std::string VAR_Hex32Text(std::uint32_t value, int size, bool fixed);
std::string VAR_Hex64Text(std::uint32_t low, std::uint32_t high, int size, bool fixed);

// ---- Strings in target memory -----------------------------------------------------------------
// fieldWidth -1: no field; maxChars -1: up to the terminating 0; charSize
// 1, 2 or 3 bytes.  With endAtZero a 0 also ends a string of at most
// maxChars characters (a character array: its length bounds the read).
// A failed read raises the evaluator's error with the read's key.
void VAR_PrintTargetString(const AddressValue& address, int fieldWidth, int charSize, int maxChars,
                           bool endAtZero = false);

// ---- Scaled form ----------------------------------------------------------------------------------
struct VarScaling {
  SoftFloat factor = MATH_IntToFloat(1);
  SoftFloat offset{};
  bool divide = false;
  std::string format;  // "U=%6.2 V": prefix, %width.precision, suffix
};
VarScaling& VAR_Scaling();
void VAR_PrintScaled(const SoftFloat& value, int size);

// ---- Dump cells -------------------------------------------------------------------------------------
// At most 32 bytes: two hex digit cells and a blank cell per byte; a byte
// whose mark word shares a bit with markMask (non-zero) in the changed
// attribute.
void VAR_PrintDumpCells(const std::uint8_t* bytes, const std::uint32_t* marks, int count, std::uint32_t markMask);

// ---- Tree markers ---------------------------------------------------------------------------------
inline constexpr std::uint32_t kVarOpenMarkerCell = 0xFF00562Du;    // "-"
inline constexpr std::uint32_t kVarClosedMarkerCell = 0xFF00562Bu;  // "+"
// The colour cells of the node kinds 1 to 4 and of all other kinds
// (index 0), ORed with 0xFF005600.
std::array<std::uint32_t, 5>& VAR_MarkerColourWords();
void VAR_PrintOpenMarker(int kind);
void VAR_PrintClosedMarker(int kind);

// ---- Width estimate of the value measurer ------------------------------------------------------
extern int VAR_WidthEstimate;
void VAR_AddTypeWidth(int size);
void VAR_AddWidth(int n);

// ---- Fixed column table (FixedTABle and FixedCHAIN windows) ----------------------------------
inline constexpr int kVarFixedColumns = 256;
inline constexpr std::uint32_t kVarColumnMeasured = 0x80000000u;
inline constexpr std::uint32_t kVarColumnUnmeasured = 0x7FFFFFFFu;
struct VarFixedColumnTable {
  std::array<std::uint32_t, kVarFixedColumns> word{};
  int current = 0;  // the column being drawn (0 to 255)
  // While the header is built (fixed option 2): the header text and the
  // start of the previous column.
  std::string header;
  int previousStart = 0;
};
inline constexpr std::size_t kVarHeaderMax = 4095;
VarFixedColumnTable& VAR_FixedColumnTable();
int VAR_FixedColumnWidth();
int VAR_TakeFixedColumnWidth();

// ---- Index column of table and chain windows --------------------------------------------------
inline constexpr std::uint32_t kVarIndexSeparatorCell = 0xC410u;
inline constexpr std::uint32_t kVarIndexAttribute = 0xC400u;
inline constexpr int kVarIndexColumnEnd = 29;
void VAR_PrintIndexHeader(std::int32_t index);
void VAR_PrintIndexRangeHeader(std::int32_t first, std::int32_t last);
// The elements whose lines lie between fromLine and toLine, going up from
// index by elementLines lines per element: their headers and "...".
void VAR_PrintSkippedElements(WindowRecord* window, std::int32_t index, int fromLine, int toLine, int elementLines);

// 1 when a > b, -1 when a < b, 0 when equal (unsigned).
int VAR_CompareUnsigned(std::uint32_t a, std::uint32_t b);
