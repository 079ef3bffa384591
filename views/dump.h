// The memory dump window (Data.dump): lines of an address, hexadecimal or
// decimal groups and an ASCII column, reread in every redraw pass, with
// changed-byte highlighting (SpotLight), tracking of the selection of other
// windows, selection of bytes and ranges, and the dialogs that build dump
// and data-setting commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"

struct CommandEntry;
struct DumpVarItems;
struct MarksColumn;
struct WindowRecord;

inline constexpr std::uint32_t kDumpMaxBytes = 8192;
inline constexpr std::size_t kDumpTextMax = 260;  // the address text with its terminator

// Pending options of one Data.dump or SETUP.DUMP command.
struct DumpOptions {
  int orient = 1;
  int requestedGroups = -1;  // 0 or less: fit to the window
  int ascii = 1;
  int groupWidth = 4;        // 0 (no hex column), 1, 2, 3, 4, 6, 8
  int numberFormat = 0;      // 0 hex, 1 unsigned decimal, 2 signed decimal
  int byteOrder = -1;        // -1 target, 0 big endian, 1 little endian
  int spotLight = 0;
  int track = 0;
  int dialog = 0;
  const MarksColumn* marks = nullptr;
  std::uint32_t markMask = 0;
};
struct DumpDefaults {
  int orient = 1;
  int ascii = 1;
  int groupWidth = 4;
};
DumpOptions& DATA_DumpOptions();
DumpDefaults& DATA_DumpDefaults();
void DATA_ResetDumpOptions();
// The group width of later dumps after a reset of the whole system (Long).
void DATA_SetDefaultDumpWidth();

// The data area of a dump window (zero-filled with the window; the two
// SpotLight buffers of 8192 bytes follow it when SpotLight is on).
struct DumpWindowData {
  std::int32_t tracking;          // 0 off, 1 /Track, 3 the DIALOG check box
  AddressValue tracked;
  std::int32_t requestedGroups;
  std::int32_t ascii;
  std::int32_t byteOrder;
  std::int32_t groupWidth;
  std::int32_t savedWidth;
  std::int32_t groupsPerLine;
  std::int32_t cellWidth;
  std::int32_t numberFormat;
  std::int32_t groupSize;
  std::int32_t bytesPerLine;
  std::int32_t fittedWidth;
  std::uint32_t markMask;
  std::uint32_t orient;           // bit 0 Orient, bit 1 the first layout
  std::int32_t rangeMode;
  const MarksColumn* marks;
  AddressValue start;
  AddressValue rangeStart;
  AddressValue rangeEnd;
  std::int32_t centre;
  std::int32_t listFill;
  std::int32_t mode;              // 0 Data, 1 Var, 2 APU
  std::int32_t spotState;         // 0 off, 1 take a reference copy, 2 comparing
  std::int32_t spotSize;
  std::uint32_t spotFirst;
  std::int32_t reevaluate;        // 0 keep, 1 before every redraw, 2 once
  std::int32_t trackFollow;
  char addressText[kDumpTextMax];
  // The window's scroll origin and first line address (offsets in the
  // start address's space), and whether the user scrolled.
  std::uint32_t scrollOrigin;
  std::uint32_t firstLine;
  std::int32_t userScrolled;
  std::int32_t targetRan;         // the target ran since the last redraw
  std::int32_t dialog;            // the DIALOG header is shown
  std::int32_t leftWidth;         // columns of the fixed left area
  // Selection: state 0 none, 1 single, 2 range, 3 range being extended.
  std::int32_t selState;
  std::uint32_t selAnchor;
  std::uint32_t selAddress;
  std::int32_t selUnit;           // bytes of the selection unit
  std::int32_t selHex;            // the selection is in the hex area
  std::int32_t visibleLines;      // of the last redraw
  // The body shows the memory read at this first line address (content
  // kept while the target runs and cannot be read).
  std::int32_t shown;
  std::uint32_t shownFirst;
  std::int32_t shownLines;
  // Mode 1: the expressions of Var.DUMP, owned by the window (freed through
  // the Var hooks when it closes).
  DumpVarItems* varItems;
};

// ---- Command and options ---------------------------------------------------------
int DATA_Dump(std::uintptr_t mode);
// The options of Data.dump at the argument cursor into DATA_DumpOptions()
// (reset them first with DATA_ResetDumpOptions).
void DATA_ParseDumpOptions();

// Where a new dump window starts: nothing given (the dialog opens unless
// /Track was given), an address or a range; the text the window was asked
// for; whether the address is evaluated again (0 keep, 1 before every
// redraw, 2 once more).
struct DumpWindowStart {
  bool given = false;
  bool range = false;
  AddressValue start{};
  AddressValue end{};
  int reevaluate = 0;
  std::string text;  // at most kDumpTextMax - 1 characters are kept
};
// Defines and opens a dump window of the mode (0 Data, 1 Var) with the
// pending DATA_DumpOptions(); the Var items become the window's (they are
// released at once when no window is made).  False when none was opened.
bool DATA_OpenDumpWindow(int mode, const DumpWindowStart& at, DumpVarItems* items);
// Gives back the Var item lists of every open dump window (at the end of the
// program, where windows are not closed one by one).
void DATA_ReleaseAllDumpItems();

// The Var items of Var.DUMP windows belong to the variable views: they
// evaluate them again (1 done with the first item's address in start, -1
// an evaluation error, another value a target error whose message is
// pending) and release them.
struct DumpVarHooks {
  int (*evaluate)(DumpVarItems* items, AddressValue* start) = nullptr;
  void (*release)(DumpVarItems* items) = nullptr;
  // The start addresses of the second and further items at their last
  // evaluation (those that evaluated); their groups are marked.
  void (*others)(const DumpVarItems* items, std::vector<std::uint32_t>& out) = nullptr;
};
void DATA_SetDumpVarHooks(const DumpVarHooks& hooks);
const DumpVarHooks& DATA_DumpVarHooks();
int DATA_SetupDump(std::uintptr_t value);
extern CommandEntry DATA_DumpOptionTable[];

// ---- Layout, drawing and window handlers ---------------------------------------------
DumpWindowData& DATA_DumpData(WindowRecord& window);
void DATA_LayoutDumpLine(WindowRecord& window, int width);
int DATA_DrawDumpWindow(WindowRecord& window);
void DATA_TrackDumpWindow(WindowRecord& window);
int DATA_ScrollDumpWindow(WindowRecord& window);
int DATA_DumpWindowEvent(WindowRecord& window, int code);
void DATA_DumpSelectionText(WindowRecord& window);
void DATA_CloseDumpWindow(WindowRecord& window);
// The address unit of the window's space (1 to 16).
int DATA_DumpAddressUnit(const DumpWindowData& data);

// Cell formatters: they write through the output vector and advance the
// tag byte of the current attribute by one per byte.
void DATA_FormatHexCells(const std::uint8_t* bytes, const std::uint8_t* status, const std::uint8_t* ages,
                         const std::uint32_t* flags, int groups, int width, int littleEndian, std::uint32_t markMask);
void DATA_FormatDecimalCells(const std::uint8_t* bytes, const std::uint8_t* status, const std::uint8_t* ages,
                             const std::uint32_t* flags, int groups, int width, int littleEndian, int isSigned,
                             int cellWidth, std::uint32_t markMask);
void DATA_FormatAsciiCells(const std::uint8_t* bytes, const std::uint8_t* status, const std::uint32_t* flags,
                           int count, std::uint32_t markMask);
void DATA_PadCells(int groups, int width);
void DATA_PadDecimalCells(int groups, int width, int cellWidth);
void DATA_BlankCells(int count);

// ---- Selection ---------------------------------------------------------------------------
// The address of a body cell (tag byte), or false for a cell without one.
bool DATA_PointToAddress(WindowRecord& window, int line, std::uint32_t cell, std::uint32_t* address, bool* hex);
// Reads the selected group with the window's width; its value in the
// window's byte order.
bool DATA_SelectDumpValue(WindowRecord& window, std::uint64_t* value);

// ---- Set here / Modify here and the dialogs -------------------------------------------------
// The argument text of "D.S " for a selection (see the dump window's menu);
// with apu that of "APU.D.S ": the address in APU units, the values read
// from the APU.
std::string DATA_BuildSetCommand(const AddressValue& selected, const AddressValue* rangeEnd, int unitWidth,
                                 bool hexArea, int byteOrder, int numberFormat, int cellWidth, int byteCount,
                                 bool modify, int* cursor, bool apu = false);
// Value 0 "Set here ...", 1 "Modify here ...".
int DATA_SetHereMenu(std::uintptr_t value);
extern CommandEntry DATA_DumpWindowMenu[];

// The Data.dump dialog.
struct DumpDialogState {
  std::string address;
  int hll = 0;
  int width = 0;      // 0 default, 1 Byte, 2 Word, 4 Long
  int accessE = 0;
  int track = 0;
  int orient = 1;
  int ascii = 1;
  int spotLight = 0;
  int flagRead = 0;
  int flagWrite = 0;
  int mode = 0;
};
DumpDialogState& DATA_DumpDialog();
void DATA_OpenDumpDialog(int mode);
// The command that "Ok" runs (empty: nothing to do).
std::string DATA_BuildDumpDialogCommand(const DumpDialogState& state);
int DATA_DumpDialogOk(std::uintptr_t value);
int DATA_DumpDialogCancel(std::uintptr_t value);
int DATA_DumpSymbolsButton(std::uintptr_t value);

// The DIALOG header of a dump window: a row of elements above the dump (the
// address field, Find..., Modify..., the group widths and the check boxes
// E, Track, Hex and Ascii).  Put into the window before it opens; dropped
// when it closes.
void DATA_PutDialogHeader(WindowRecord& window);
void DATA_DropDialogHeader(WindowRecord& window);
// The handlers behind the header's elements.
// Stores an edited address text (up to 255 characters); false when it does
// not evaluate.
bool DATA_DumpAddressField(WindowRecord& window, const char* text);
void DATA_DumpHeaderWidth(WindowRecord& window, int width);
void DATA_DumpHeaderHex(WindowRecord& window, bool on);
void DATA_DumpHeaderAscii(WindowRecord& window, bool on);
void DATA_DumpHeaderE(WindowRecord& window);
void DATA_DumpHeaderTrack(WindowRecord& window, bool on);

// Address fields of dialogs: an empty request copies the field text out, a
// text beginning with the byte 1 asks for the proposal list (entries
// separated by 0x01), any other text is stored.  Return the text out.
std::string DATA_AddressFieldHandler(std::string& field, const char* request);
std::string DATA_AddressFieldSingle(std::string& field, const char* request);
// The history list an address text goes to: 0 HLL, 2 when it holds "--" or
// "++" outside back-quoted text, else 1.
int DATA_AddressHistoryList(const std::string& text, bool hll);
