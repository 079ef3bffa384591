// Display formats of the variable views: the option record that says how
// values are shown, the "%" option words that set it, the system-wide
// default (SETUP.Var), the valid pointer ranges (SETUP.VarPtr), the return
// address of target calls (SETUP.VarCall), the per-line state arrays of a
// window and the change tracking that highlights values that changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/host/address.h"

struct ElementEntry;
struct WindowRecord;

// The 26 option bytes, one per option number, 0 = off.
struct VarFormatOptions {
  std::uint8_t plainRadix = 0;  // 0: set when none of bytes 1 to 4 is (VAR_NormalizeFormat)
  std::uint8_t decimal = 0;     // 1
  std::uint8_t hex = 0;         // 2
  std::uint8_t binary = 0;      // 3
  std::uint8_t ascii = 0;       // 4
  std::uint8_t dump = 0;        // 5
  std::uint8_t scaled = 0;      // 6
  std::uint8_t compact = 0;     // 7
  std::uint8_t fixed = 0;       // 8: 1 fixed field widths, 3 also the fixed column table
  std::uint8_t tree = 0;        // 9
  // 10: the open level 0 to 5; negative, the evaluation access mode instead
  // (-1 full access, -2 prepare a target call, -3 no side effects, -4 reads
  // through the host cache).
  std::int8_t open = 0;
  std::uint8_t string = 0;      // 11
  std::uint8_t wideString = 0;  // 12
  std::uint8_t symbol = 0;      // 13
  std::uint8_t pdump = 0;       // 14
  std::uint8_t recursive = 0;   // 15: pointer levels followed, 0 to 5
  std::uint8_t index = 0;       // 16
  std::uint8_t type = 0;        // 17
  std::uint8_t location = 0;    // 18
  std::uint8_t name = 0;        // 19
  std::uint8_t inherited = 0;   // 20
  std::uint8_t hidden = 0;      // 21
  std::uint8_t methods = 0;     // 22
  std::uint8_t spaces = 0;      // 23: blanks belong to the expression
  std::uint8_t e = 0;           // 24: target reads with the E access-class bit
  std::uint8_t spotlight = 0;   // 25: change tracking; forces tree and compact
};
inline constexpr int kVarOptionCount = 26;
static_assert(sizeof(VarFormatOptions) == kVarOptionCount);

// Option numbers.
inline constexpr int kVarOptPlainRadix = 0, kVarOptDecimal = 1, kVarOptHex = 2, kVarOptBinary = 3,
                     kVarOptAscii = 4, kVarOptDump = 5, kVarOptScaled = 6, kVarOptCompact = 7, kVarOptFixed = 8,
                     kVarOptTree = 9, kVarOptOpen = 10, kVarOptString = 11, kVarOptWideString = 12,
                     kVarOptSymbol = 13, kVarOptPdump = 14, kVarOptRecursive = 15, kVarOptIndex = 16,
                     kVarOptType = 17, kVarOptLocation = 18, kVarOptName = 19, kVarOptInherited = 20,
                     kVarOptHidden = 21, kVarOptMethods = 22, kVarOptSpaces = 23, kVarOptE = 24,
                     kVarOptSpotlight = 25;

// The option byte of an option number (0 to 25).
std::uint8_t& VAR_OptionByte(VarFormatOptions& options, int option);
std::uint8_t VAR_OptionByte(const VarFormatOptions& options, int option);

// The change history of one display line: a state byte per value column
// (0 never shown, 1 shown and unchanged, 2 to 5 changed recently, 5 just
// changed) and the value last shown in each column (low word, high word).
inline constexpr int kVarTrackColumns = 32;
struct VarLineHistory {
  std::array<std::uint8_t, kVarTrackColumns> state{};
  std::array<std::array<std::uint32_t, 2>, kVarTrackColumns> value{};
};
static_assert(sizeof(VarLineHistory) == 288);

// lineState byte of a line: bit 0 node open; bits 0 to 5 the display kind;
// bits 6 and 7 the radix override.
inline constexpr std::uint8_t kVarLineOpen = 0x01;
inline constexpr std::uint8_t kVarLineKindMask = 0x3F;
inline constexpr std::uint8_t kVarLineClosed = 2, kVarLineString = 4, kVarLineDump = 8, kVarLineContent = 10,
                              kVarLineFirst5 = 12, kVarLineDerived = 13, kVarLineFirst100 = 14;
inline constexpr std::uint8_t kVarLineRadixMask = 0xC0;
inline constexpr std::uint8_t kVarLineDecimal = 0x40, kVarLineHex = 0x80, kVarLineAscii = 0xC0;

// Lines from this one on are not tracked and get no per-line state (a
// window never shows that many).
inline constexpr std::int32_t kVarTrackLinesMax = 0x10000;

// The per-line arrays of a window's format; all cover the same count of
// lines (words only when the record has them).
struct VarFormatLines {
  std::vector<std::uint8_t> state;
  std::vector<VarLineHistory> history;
  std::vector<std::uint32_t> words;
  bool hasWords = false;
};

// The display-format record: the option bytes and the window's per-line
// arrays.  Copies share the arrays; the owning window frees them
// (VAR_FreeFormatLines), and a copy made before stays usable.
struct VarFormat : VarFormatOptions {
  std::shared_ptr<VarFormatLines> lines;

  std::uint32_t lineCount() const { return lines ? static_cast<std::uint32_t>(lines->state.size()) : 0; }
  const VarFormatOptions& options() const { return *this; }
  VarFormatOptions& options() { return *this; }
};

// The attribute words of the change states 0 to 5 (the colour fades from 5
// down to 2).
inline constexpr std::array<std::uint32_t, 6> VAR_ChangeAttributes = {0x2000000, 0x2000000, 0x2005800,
                                                                      0x2005A00, 0x2005C00, 0x2005E00};

// ---- The global records ----------------------------------------------------------------------
// The working record: option parsing writes it, the formatter reads it.
extern VarFormat VAR_CurrentFormat;
// The record every command starts from (SETUP.Var).
extern VarFormat VAR_DefaultFormat;
// plainRadix, scaled, compact, tree, name and inherited.
extern const VarFormat VAR_StandardFormat;
// The default with most details switched on (the "%ALL" word).
extern VarFormat VAR_AllFormat;

// The valid pointer ranges (SETUP.VarPtr): at most ten.
inline constexpr int kVarPointerRangesMax = 10;
struct VarPointerRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};
struct VarPointerRanges {
  int count = 0;
  std::array<VarPointerRange, kVarPointerRangesMax> range{};
};
const VarPointerRanges& VAR_PointerRanges();
// The return slot of target calls (SETUP.VarCall); offset and access 0: not set.
const AddressValue& VAR_CallReturnAddress();

// ---- Operations ----------------------------------------------------------------------------------
// VAR_CurrentFormat := VAR_DefaultFormat.
void VAR_UseDefaultFormat();
// A window's record becomes the working record; arrays that the formatter
// creates are given to the window's record as well.  Null: no window.
void VAR_UseWindowFormat(VarFormat* windowRecord);
// The "%" option words at the argument cursor into VAR_CurrentFormat.
// Flag bit 0: the command takes no variable; bit 1: "/" options may follow
// the variable.  0 for an empty command line, else 1.
inline constexpr int kVarParseNoVariable = 1;
inline constexpr int kVarParseOptions = 2;
int VAR_ParseFormatOptions(int flags);
// The completion of the variable argument that VAR_ParseFormatOptions
// offers while a command is typed (installed by its owner at start-up).
using VarCompletionFn = int (*)(const char* text, int* column);
void VAR_SetVarCompletion(VarCompletionFn completion);
// HLL_ScanExpressionArg for the variable of a command whose format options
// VAR_ParseFormatOptions read: in a line that is executed the expression
// becomes the token of the variable item, which a typed line hands to the
// HLL history.
std::int32_t VAR_ScanVariableArg(char** start);
// plainRadix from the radix bytes; spotlight forces tree, tree compact.
void VAR_NormalizeFormat(VarFormatOptions& record);
// Rebuilds VAR_AllFormat from VAR_DefaultFormat.
void VAR_BuildAllFormat();
// Default and ALL back to their start-up values (start-up and every reset
// of the symbol system).
void VAR_ResetDefaultFormat();
// Appends to dst the "%" words that reproduce the record on top of
// VAR_DefaultFormat (record null: only the blank test of the expression).
void VAR_FormatSpecString(std::string& dst, const VarFormatOptions* record, const char* exprText);
// The SpotLight byte of the default format, kept when the default changes.
int VAR_SpotLightDefault();

// The option dialog's Apply: the normalised options of edited go into
// record; the per-line arrays stay with the record and are freed when the
// open level was changed.
void VAR_ApplyFormatOptions(VarFormat& record, const VarFormatOptions& edited, bool openLevelChanged);

// ---- The format dialog ---------------------------------------------------------------------------
// The identifier of the one format dialog.
inline constexpr std::uint32_t kVarFormatDialogId = 0x57415455u;
// Opens the dialog on a copy of record (an open one closes first).  With an
// owner: a child of that window titled "Change Variable Format", whose
// Apply marks the window for a complete redraw; without: the SETUP.Var
// dialog, whose Apply rebuilds the ALL format.  The record must live as
// long as the owner (or for good without one).
void VAR_OpenFormatDialog(VarFormat& record, WindowRecord* owner);
// Apply: the normalised dialog copy into record, the per-line arrays kept
// (freed when the open level was chosen); then the owner's redraw or
// VAR_BuildAllFormat.
void VAR_ApplyFormatDialog(VarFormat& record);
// The open dialog (null when none), its copy, whether its open level was
// chosen, and its element list.
WindowRecord* VAR_FormatDialogWindow();
VarFormatOptions& VAR_FormatDialogCopy();
bool VAR_FormatDialogOpenChanged();
const ElementEntry* VAR_FormatDialogElements();

// ---- Per-line arrays -------------------------------------------------------------------------------
// 0 when the record has no lines, else frees them and answers 1.
int VAR_FreeFormatLines(VarFormat& record);
// The arrays of the working record (and of its window's record) grown to
// cover line (new count 2 * line + 100); 0 when that fails.
int VAR_GrowFormatLines(std::int32_t line);
// The arrays of a window's record grown to line + 150 entries when line is
// not covered; 0 when that fails.
int VAR_GrowWindowFormatLines(VarFormat& record, std::int32_t line);
// Gives the working record (and its window's) a words array; 0 on failure.
int VAR_AddLineWords();
// After a node at line opened (delta > 0 entries inserted after it) or
// closed (-delta entries removed after it).
void VAR_ShiftFormatLines(VarFormat& record, std::int32_t line, std::int32_t delta);

// ---- Change tracking -------------------------------------------------------------------------------
// Where the formatter stands: the value column (0 to 31 tracked), the line
// relative to the window's first line, the window's change fading and the
// attribute the value is drawn with otherwise.
struct VarTrackPosition {
  std::int32_t column = 0;
  std::int32_t line = 0;
  bool fading = false;
  std::uint32_t baseAttribute = 0;
};
VarTrackPosition& VAR_TrackPosition();
// The attribute of the value: the base attribute, with the change state's
// attribute when the working record has tree set.  The 64-bit form compares
// both words; a negative flag suppresses the tracking.
std::uint32_t VAR_TrackChange32(std::uint32_t value);
std::uint32_t VAR_TrackChange64(std::uint32_t low, std::uint32_t high, std::int32_t flag);

// ---- Pointers -----------------------------------------------------------------------------------------
// 1 when no ranges are set or the value lies in one of them, else 0.
int VAR_IsPointerValid(std::uint32_t pointerValue);

// ---- Start-up ------------------------------------------------------------------------------------------
// Registers SETUP.Var, SETUP.VarPtr and SETUP.VarCall and gives the
// evaluator its view of the working record.
void VAR_InstallFormats();
