// The value formatter of the variable views: one evaluated HLL value
// turned into text and coloured cells at the output cursor.  The type is
// walked recursively: numbers in the radix forms of the current display
// format (VAR_CurrentFormat), enumerations by name, pointers with an arrow
// to what they point to, arrays and structures in parentheses, classes with
// their bases and methods.  Only what falls into the visible lines of the
// output area is formatted and read; target failures are shown in place
// ("ERROR:BUSERROR" ...), never raised.
//
// Calling order: copy the display format into VAR_CurrentFormat, select an
// output area and move the cursor, set exprFirstLine to the current line,
// clear attributeIndex, set nestingOffset, install the evaluator's trap and
// call an entry point.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/host/address.h"

struct HllValue;
struct TypeRecord;
struct SymbolRecord;
struct RegisterSnapshot;

// ---- Display flags passed down the recursion ---------------------------------------------------
inline constexpr std::uint32_t kVarShowBases = 0x1;
inline constexpr std::uint32_t kVarViaBasedRef = 0x2;
inline constexpr std::uint32_t kVarStringSlice = 0x4;
inline constexpr std::uint32_t kVarAsString = 0x8;
inline constexpr std::uint32_t kVarNamedDerived = 0x10;
inline constexpr std::uint32_t kVarScaled = 0x20;
inline constexpr std::uint32_t kVarNoTreeMarkers = 0x100;
inline constexpr std::uint32_t kVarInPlace = 0x2000;
using VarDisplayFlags = std::uint32_t;
// Put behind the name of a value that is a parameter's value at its
// function's entry, where its current value is not known.
inline constexpr const char* kVarEntryValueMark = "@entry";

// The most elements an array shows by a count word read from the target
// (a larger count, up to 0xFFFFFFFF, is taken as this many), and the most
// the line counter counts.
inline constexpr std::int64_t kVarDynamicCountMax = std::int64_t{1} << 20;

// ---- Attribute tables -------------------------------------------------------------------------------
// Words 0 to 7 by attribute index (1 changed, 2 error, 4 character field),
// 8 type names and the "?" of a value without contents, 12 the nesting
// step, 13 non-zero: strings without quotes.
struct VarAttributeTable {
  std::array<std::uint32_t, 14> word{};
};
extern const VarAttributeTable VAR_WindowAttributes;
extern const VarAttributeTable VAR_PrintAttributes;
extern const VarAttributeTable VAR_LogAttributes;
extern const VarAttributeTable VAR_SymbolicAttributes;

inline constexpr std::uint32_t kVarAttrChanged = 1, kVarAttrError = 2, kVarAttrCharacter = 4;

// ---- Formatter state ----------------------------------------------------------------------------------
inline constexpr std::size_t kVarPrefixMax = 4096;
struct VarFormatterState {
  int indentColumn = 0;
  std::string pendingPrefix;  // at most kVarPrefixMax characters
  int exprFirstLine = 0;
  std::uint32_t attributeIndex = 0;
  std::uint32_t nestingOffset = 0;
  const VarAttributeTable* attributes = &VAR_WindowAttributes;
  int maxColumnReached = 0;
  int trackColumn = 0;  // the next value column of change tracking on the line
  bool errorSeen = false;  // something was shown in the error attribute
};
VarFormatterState& VAR_Formatter();

// The attribute of the next cells: the table word of the index with the
// nesting offset.
std::uint32_t VAR_CurrentAttribute();
// The nesting offset an expression line starts with (0x2010000 when the
// table's nesting step is not 0).
std::uint32_t VAR_LineNestingOffset();

// Set by the window copy while a window is copied as data: no member
// names, no parentheses, " " instead of " = ".
extern std::uint32_t VAR_DataCopyMode;

// The form separator (blank, 0x1B, blank) and the pointer arrow (blank,
// 0x05, 0x01, blank), in the base attribute and the nesting offset.
void VAR_PrintFormSeparator();
void VAR_PrintPointerArrow();

// ---- Entry points ---------------------------------------------------------------------------------------
int VAR_FormatValue(HllValue* value, std::int32_t offset, int open, int recursive, VarDisplayFlags flags);
int VAR_FormatMembers(HllValue* value, std::int32_t offset, bool forceOpen, int open, int recursive,
                      VarDisplayFlags flags, int memoryClass, int lastLine);
int VAR_FormatBaseObject(HllValue* value, std::int32_t offset, int open, int recursive, VarDisplayFlags flags);
// The value alone with an empty prefix, the current open and recursive
// levels (Var.PRINT, V.STRING, the TABle and CHAIN windows).
void VAR_PrintValue(HllValue* value, std::int32_t offset, VarDisplayFlags flags);
// One expression line: "text = value" (the expression entries of the Var
// windows call it with their text and evaluated value).
void VAR_FormatExprLine(const char* text, HllValue* value, int nameWidth);

// ---- Line counting and width estimation ------------------------------------------------------------
// Lines the value of the type takes at the line index (relative to
// exprFirstLine) with the open level and flags; at least 1.  Reads no
// target memory.
int VAR_CountValueLines(const TypeRecord* type, int lineIndex, int open, VarDisplayFlags flags);
int VAR_ValueLineCount(const TypeRecord* type);
// The tree node that begins at the line index target of a value of the
// type drawn from line index start with the open level and flags: its type
// and the open level and flags it is drawn with.  False when no node of its
// own begins there (a member shown on its pointer's line, a line past the
// value).  Reads no target memory.
struct VarLineItem {
  const TypeRecord* type = nullptr;
  int open = 0;
  VarDisplayFlags flags = 0;
};
bool VAR_FindLineItem(const TypeRecord* type, int start, int target, int open, VarDisplayFlags flags,
                      VarLineItem& item);
int VAR_MeasureValue(const TypeRecord* type, int open, int recursive, VarDisplayFlags flags);
int VAR_MeasureMembers(const TypeRecord* type, int open, int recursive, VarDisplayFlags flags);

// The place of a value in brackets: "[" class and address, "R" and the
// register, or "-", with "." and the bit of a bit field, "] ".
void VAR_PrintValueLocation(const HllValue* value);

// Loads VAR_Scaling() from a Scaled or RScaled record of the symbol (a
// sYmbol.AddInfo.Var record); false when it has none.
bool VAR_LoadSymbolScaling(const SymbolRecord* symbol);

// ---- Services for other views ------------------------------------------------------------------------
// The value of the bytes (at most 16, target byte order) as the type at
// the address, without name: the text's length in out (at least 256
// characters); "?" (length 1) for kinds that are not formatted.
int VAR_FormatValueAt(char* out, const AddressValue* address, TypeRecord* type, const std::uint8_t* bytes);
// The variable record and raw bytes: name, " = " and value at the cursor.
void VAR_FormatRawValue(const SymbolRecord* symbol, const std::uint8_t* bytes);
// The access path of the variable elements an access covers, with their
// values; 1 when an element was printed.
int VAR_FormatSymbolicAddress(const AddressValue& address, const char* name, int mode, const std::uint8_t* data,
                              int accessSize, int available, bool highlight);
// Registers the variable printer of the trace lists' "Var" column (once at
// start-up, after the columns' operations).
void VAR_InstallTraceColumns();
// The frame of the current registers that a symbol line is evaluated in:
// 0 their own, n their n-th caller (the levels of HLL_FrameSnapshot), so
// that the line's value is read as an expression in that frame reads it.
struct VarFrameContext {
  std::int32_t level = 0;
};
// One line "name = value" of a variable symbol: in the frame of the
// context, else in the frame of the register set (which then stands for
// itself), else in the current one.
void VAR_FormatSymbolLine(const SymbolRecord* symbol, const VarFrameContext* frame, const RegisterSnapshot* registers,
                          int nameWidth);
int VAR_FormatSymbolLineSafe(const SymbolRecord* symbol, const VarFrameContext* frame,
                             const RegisterSnapshot* registers, int nameWidth);
