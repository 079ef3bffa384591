// The value views of the Data group (Data.View, Data.TABle, Data.BDTAB,
// Data.CHAIN, Data.REF and Data.Print) share one column model, one line
// painter and one event handler: every line shows the marks column, the
// address, the element's bytes as hex cells, its value in the column's
// format and the symbol at the address.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "views/dataview.h"

struct MarksColumn;
struct WindowRecord;

inline constexpr int kRecordColumnMax = 20;
inline constexpr int kRecordLineMax = 255;
// The marks column: ten characters and a blank.
inline constexpr int kRecordMarksWidth = 11;
inline constexpr int kRecordDataWidth = 13;
inline constexpr int kRecordValueWidth = 17;
inline constexpr int kRecordSymbolWidth = 40;
// One request per column and record or node.
inline constexpr std::uint32_t kRecordReadMax = 4096;

// One column: its first and last byte (an offset inside the record or node
// for TABle, BDTAB and CHAIN; an address for REF, Print and View), its
// display kind, element size and count, and its byte order (-1 the
// target's, 0 big-endian, 1 little-endian).  A column of REF may name a
// register instead (registerNumber >= 0).
struct RecordColumn {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  AccessWord access = 0;
  std::uint32_t kind = kViewAscii;
  std::uint32_t size = 1;
  std::uint32_t count = 1;
  int order = -1;
  int registerNumber = -1;
};

// What one line of a window shows: its address and the column drawn there
// (null on label lines and lines without content), the cells its value
// took and the address whose symbol goes behind the value (none for a Var
// column).
struct RecordLine {
  AddressValue address{};
  const RecordColumn* column = nullptr;
  int valueLength = 0;
  bool hasSymbol = false;
  AddressValue symbol{};
};

// The visible lines of a window as last drawn, indexed from the top line.
struct RecordLineMap {
  int lines = 0;
  std::array<RecordLine, kRecordLineMax> line{};
  void Clear() { lines = 0; }
  // Records the line at the given visible row (rows beyond the map are not kept).
  void Set(int row, const RecordLine& l);
  const RecordLine* At(int row) const;
};

// How the lines of a window are laid out and marked.  The value column is
// valueWidth wide or as wide as its widest value; valueShown is the width
// it took in the last drawing (DATA_FinishRecordLines; -1 before).
struct RecordLayout {
  const MarksColumn* marks = nullptr;
  std::uint32_t markMask = 0;
  int dataWidth = kRecordDataWidth;
  int valueWidth = kRecordValueWidth;
  int valueShown = -1;
};

// The format word of a column: kind in bits 0-11, element size in bits 12-15.
inline std::uint32_t DATA_FormatKind(std::uint32_t format) { return format & 0xFFF; }
inline std::uint32_t DATA_FormatSize(std::uint32_t format) {
  const std::uint32_t s = (format >> 12) & 0xF;
  return s == 0 ? 1 : s;
}

// A column of the given first and last byte in the format (format word 0:
// one-byte ASCII): the end moved to whole elements and the element count.
RecordColumn DATA_MakeColumn(std::uint32_t start, std::uint32_t end, bool single, AccessWord access,
                             const ViewFormat& format);

// Parses up to 20 column arguments at the parse cursor: each an optional
// "%<format>" prefix (in force for the following columns too) and an
// offset, offset range, address or address range.  Adds them to columns
// and returns the sum of their element counts.
std::uint32_t DATA_ParseColumns(std::vector<RecordColumn>& columns, ViewFormat& format);

// The value text of an element of one of the number kinds (not Var) from
// its bytes in memory order.
std::string DATA_ElementValueText(std::uint32_t kind, const std::uint8_t* bytes, std::uint32_t size, bool little);
// The text shown for an element whose byte has the status: "BUSERR",
// "DTACKERR" or "???".
const char* DATA_ByteStatusText(std::uint8_t status);
// The element's bytes as a number (little: least significant first).
std::uint64_t DATA_ElementValue(const std::uint8_t* bytes, std::uint32_t size, bool little);
// The column's byte order resolved to the target's where it is -1.
bool DATA_ColumnLittleEndian(const RecordColumn& column);

// Reads count bytes with a status per byte in the element's width; 1, or
// the status of a failed request (pending).
int DATA_ReadWithStatus(const AddressValue& address, std::uint32_t count, std::uint32_t size, std::uint8_t* bytes,
                        std::uint8_t* status);

// The width of the address field and the column where the bytes begin.
int DATA_RecordAddressWidth();
int DATA_RecordDataColumn();
// The header line: the marks column's title, "address", " data" (when the
// data column has a width), "value" and "symbol" (over the value column as
// wide as it was last drawn).
void DATA_DrawRecordHeader(const RecordLayout& layout);

// Paints count elements of the column from the element at first, on the
// content lines from line on; the visible row of each line is line - top.
// The bytes are read in one request (more than 4096 shows "too large").
// The symbols come with DATA_FinishRecordLines, once every column of the
// drawing is painted.  1 when drawn, -1 after a failed request (the pending
// emulator message is shown), 0 when too large.
int DATA_DrawRecordColumn(const RecordLayout& layout, const RecordColumn& column, const AddressValue& first,
                          std::uint32_t count, int line, int top, RecordLineMap& map);

// Ends the drawing of the lines of the map (visible row r on the content
// line top + r): the value column takes the widest value on them (and a
// blank), at least the layout's value width; where that reaches past the
// window's right edge the column ends at the edge and a longer value ends
// with the cut mark 0x1D in the edge's cell.  Then the symbol column behind
// it on every line, and the header over both.  Sets layout.valueShown.
void DATA_FinishRecordLines(RecordLayout& layout, RecordLineMap& map, int top);

// The width of a window's content: the columns up to the symbol column's end.
int DATA_RecordContentWidth(const RecordLayout& layout);

// A label line with the index of a record or node: "0x" short hex, " (",
// decimal with ".", ")".
void DATA_DrawIndexLabel(std::uint64_t index, int line);

// The "D.S " text that a double click offers for a line of the column:
// the address, the byte order and the format ("" for a Var column, which
// offers "V " instead).
std::string DATA_SetCommandText(const RecordColumn& column, const AddressValue& address);

// The events of the windows of the family for the line under the pointer
// (null: none): context menu, press (select), release (the value as the
// pointer's text), a click in the breakpoint marks column, the double
// click.  1 when handled.
int DATA_RecordWindowEvent(WindowRecord& window, int code, const RecordLine* line);
// The line under the pointer in a window that drew the map.
const RecordLine* DATA_PointedRecordLine(WindowRecord& window, const RecordLineMap& map);
// The address that a window in track mode follows: the address selected
// in another window, else the last one selected.  False when there is none
// or this window set it itself.
bool DATA_TrackedAddress(WindowRecord& window, AddressValue* address);
// The status text of the focus window's selected line: its address and the
// symbol there.
void DATA_RecordStatusPainter();
