// What the debugger's windows and data commands share beyond plain
// addresses: the value lists of data-setting and search commands, the float
// script function D.F, the STOre items DEFAULT and ALL, the system's current
// selection with the context menus built on it and the commands they run,
// and the fixed-width address fields that windows print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "core/host/softfloat.h"

struct CommandEntry;

// ---- Value lists ---------------------------------------------------------------------
inline constexpr std::size_t kDataValueMax = 1024;
// The room of a long list (kValLongList): the bit strings of JTAG shifts.
inline constexpr std::size_t kDataValueLongMax = 4096;

// The one value list of the system, filled by CBF_ParseDataValueList.
struct DataValueList {
  std::uint8_t data[kDataValueLongMax] = {};
  // Per data byte the bits that count: 0xFF for plain values; a bit mask
  // value ("0y1x0x") clears its don't-care bits here.
  std::uint8_t mask[kDataValueLongMax] = {};
  int length = 0;
  bool maskUsed = false;  // some value had a mask other than all ones
  // -1 before the first value; then the width of the values when all had
  // the same one, else 0.
  int width = -1;
};
const DataValueList& CBF_DataValueList();

// Flag bits of CBF_ParseDataValueList.
inline constexpr std::uint32_t kValOptionEnds = 0x1;   // "/option" ends the list
inline constexpr std::uint32_t kValOnePass = 0x2;      // no line-feed report, blanks skipped
inline constexpr std::uint32_t kValBigEndian = 0x4;
inline constexpr std::uint32_t kValLittleEndian = 0x8;
inline constexpr std::uint32_t kValOneValue = 0x10;    // stop after one value
inline constexpr std::uint32_t kValContinue = 0x20;    // add to the current list
inline constexpr std::uint32_t kValMasks = 0x40;       // bit-mask values allowed
inline constexpr std::uint32_t kValFormatsOnly = 0x80; // only "%" switches are read
inline constexpr std::uint32_t kValLongList = 0x100;   // up to kDataValueLongMax bytes

// Parses the value list at the parse position into the list (values,
// strings, addresses, floats, bit masks and "%" format switches); returns
// the byte length.  "##cbf_toolongspec" beyond 1024 bytes (4096 with
// kValLongList).  The address is
// the one the list is for (may be null).
int CBF_ParseDataValueList(std::uint32_t flags, const AddressValue* address);
// Appends one value of the current width with its mask of bits that count.
void CBF_AppendDataValue(std::uint32_t low, std::uint32_t high, std::uint32_t maskLow, std::uint32_t maskHigh);
// A float value ("1.5") after the parse position: 8 when one was read,
// 0x8000 when absent ("/", ",", the end); "##emu_floatsy" when malformed.
int CBF_ParseFloatValue(SoftFloat* value);

// The script functions D.F and DATA.FLOAT (format name, address).
void DATA_FloatFunction(void* result, const void* const* arguments);

// ---- STOre DEFAULT and ALL -------------------------------------------------------------
// The components whose settings DEFAULT and ALL write, in their order.  The
// analyzer back-ends stand together, from Port to Pod, in the order of
// EMU_StoreAnalyzers (PulseP is the probe's pulse generator).
enum class EmuStoreItem : int {
  Vco, Map, System, Name, Rtos, Synch, Exception, TrOnchip, TrPod, JtagTrBus, Pulse, Pulse2,
  Perf, Analyzer, Port, Integrator, SystemTrace, Jaxtel, PulseP, Probe, Pod,
  Snoop, Logger, Fdx, Art, Onchip, Pattern, Registers,
  // ALL only, after DEFAULT:
  Break, Flag, Spath, ListSetup, Windows,
  Count
};
using EmuStoreWriter = int (*)(std::uintptr_t value);
// Components plug in their STOre writer (null removes it).  Items without a
// writer write nothing.  Run control's own writers (VCO, SYStem, SYnch,
// FLAG) are set from the start; the registers, the list settings, the
// trace methods and the window layout set theirs at start-up.
void EMU_SetStoreWriter(EmuStoreItem item, EmuStoreWriter writer);
EmuStoreWriter EMU_StoreWriter(EmuStoreItem item);
int EMU_StoreDefault(std::uintptr_t value);
// The STOre writers of the analyzer back-ends alone, in their order.
int EMU_StoreAnalyzers(std::uintptr_t value);
int EMU_StoreAll(std::uintptr_t value);

// ---- The selection -------------------------------------------------------------------
inline constexpr int kSelNone = 0;
inline constexpr int kSelSingle = 1;
inline constexpr int kSelRange = 2;
inline constexpr int kSelList = 3;

struct SelectedAddress {
  int state = kSelNone;
  AddressValue address;     // the selected address (the range start in state 2)
  AddressValue rangeStart;  // state 2
  AddressValue rangeEnd;
  std::vector<AddressValue> list;  // state 3: the first entry is the selected address
  int window = -1;          // number of the window that made the selection, -1 none
  AddressValue last;        // the last address ever selected
  bool lastValid = false;
  std::string registerName; // the register of a register-window selection
};
SelectedAddress& EMU_Selection();
// Publishes a selection of one address or of a range (window -1: none).
void EMU_SelectAddress(const AddressValue& address, int window);
void EMU_SelectRange(const AddressValue& start, const AddressValue& end, int window);
void EMU_ClearSelection();

// ---- Context menus -------------------------------------------------------------------
// Menu row kinds and flags (rows of CommandEntry form).
inline constexpr std::uint32_t kPopupTitle = 0x13;
inline constexpr std::uint32_t kPopupItem = 0x0C;
inline constexpr std::uint32_t kPopupSub = 0x07;
inline constexpr std::uint32_t kPopupSeparator = 0x12;
inline constexpr std::uint32_t kPopupChecked = 0x20;
inline constexpr std::uint32_t kPopupHidden = 0x40;
inline constexpr std::uint32_t kPopupDisabled = 0x80;

// The breakpoint kinds of the menus (0 Program ... 25 ProgramFail).
inline constexpr int kBpKinds = 26;
const char* EMU_BreakpointKindOption(int kind);

extern CommandEntry EMU_AddressPopupMenu[];
extern CommandEntry EMU_RegisterPopupMenu[];
// Rows of the address menu.
enum AddressMenuRow : int {
  kAmTitle, kAmGoBackTill, kAmGoTill, kAmGoTill2, kAmBreakpointDialog, kAmBreakpoints, kAmDisplay,
  kAmBookmark, kAmSetPc, kAmEditSource, kAmViewInfo, kAmRows
};

// Prepares the address menu for the selection; the breakpoint marks of the
// selected address.
std::uint32_t EMU_BuildAddressPopupMenu();
void EMU_SetupPopupEntries(std::uint32_t marks, CommandEntry* breakpointEntries, CommandEntry* goTillEntries,
                           CommandEntry* breakpointsRow, CommandEntry* goTillRow);
// True when the marks hold a breakpoint of the kind; the option text of the
// kind goes to out when given.
bool EMU_HasBreakpointKind(int kind, std::uint32_t marks, std::string* out, bool programMenu = true);
// Runs command + address (or range) + suffix for the selection as a window
// command; the result of the last run (0 without a selection).  Of a
// selection of several addresses (a source line's locations) a Go command
// goes till any of them, every other command takes the selected address.
int EMU_ExecSelectionCommand(const char* command, const char* suffix);
int EMU_PopupBreakpointEntry(std::uintptr_t value);
// A click into column 0-9 of the breakpoint marks column.
int EMU_SelectionBreakpointCommand(int column);
// "EDIT "file" line." for Edit Source; false (nothing built) for a name with
// control characters.
bool EMU_BuildEditCommand(std::string& out, const char* file, std::uint32_t line);

// ---- Address texts and fields --------------------------------------------------------------
// An address or range for commands (source references when the symbol layer
// shows source lines); returns the length.
int EMU_FormatSelectionText(char* buffer, const AddressValue& start, const AddressValue& end, bool range);
// The fixed-width fields through the output vector.
void EMU_PrintAddress(const AddressValue& address);
void EMU_PrintAddressRange(const AddressValue& start, const AddressValue& end);
// A value in the width of an address field: blanks, then 8 hex digits.
int EMU_FormatHex32(char* buffer, std::uint32_t value);
void EMU_ShowHex32(std::uint32_t value);
