// Display texts of symbols: display names, backslash paths of module,
// function and local, name + distance texts of addresses, storage classes
// and line texts.
//
// Three rules hold throughout.  A name is shown demangled while demangling
// is on.  A distance behind a symbol is "+" and "0x" hexadecimal digits and
// is only written up to 0x3FFFF: further away there is no symbolic text at
// all, and the caller shows the plain address.  A text that does not fit
// its field is cut and the cut is marked by the character 0x1D.
//
// The Format and Copy operations write into a caller's buffer of the given
// size (always terminated, texts cut to size - 1) and return the length;
// the Print operations write through the window output (window/winout.h).
// None of them raises an error: no symbol gives length 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/host/address.h"
#include "symbols/symrec.h"

inline constexpr char kSymCutMark = '\x1D';
// The largest distance written behind a symbol.
inline constexpr std::uint32_t kSymMaxDistance = 0x3FFFF;
// Display names are at most this long.
inline constexpr std::size_t kSymDisplayNameMax = 256;

// The display settings of SETUP.sYmbol that the texts read.
struct SymDisplaySettings {
  bool fullPath = false;  // paths begin with the program
  int symbolWidth = 40;   // the symbol column of the symbol lists
  int typeWidth = 25;     // their type column
};
SymDisplaySettings& SYM_DisplaySettings();

// ---- Names ---------------------------------------------------------------------------------------
// The display form of a name: demangled, or without one leading prefix
// character (unless it is doubled) and without a trailing postfix
// character; at most 256 characters.
std::string SYM_DisplayName(std::string_view name);
int SYM_CopyDisplayName(char* destination, std::size_t size, const char* name);
void SYM_PrintDisplayName(const char* name, int length);
// A function's display name without the parameter list (and the
// qualifiers after it) that a C++ name carries, as a call shows it before
// its arguments.
std::string SYM_WithoutParameterList(std::string displayName);
void SYM_PrintFunctionName(const char* name, int length);
// The name, demangled when on, prefix kept.
void SYM_PrintRawName(const char* name, int length);
// The type name, demangled when on; no terminator is added.
int SYM_CopyDemangledName(char* destination, std::size_t size, const char* name, int length);
void SYM_PrintTypeName(const TypeRecord* type);
// Copies at most 256 characters of the text and terminates.
int SYM_CopyLimited(char* destination, std::size_t size, const char* text);

// ---- Paths ---------------------------------------------------------------------------------------
// Option of SYM_FormatScopedPath: a module with a source file is written as
// that file's name.
inline constexpr int kSymPathSourceNames = 1;
// "\module\function\local" (blocks passed over); with the full-path
// setting "\\program\module...".  *lastLength gets the length of the last
// element's name.
int SYM_FormatScopedPath(char* destination, std::size_t size, const SymbolRecord* symbol, int* lastLength,
                         int options);
int SYM_FormatScopedName(char* destination, std::size_t size, const SymbolRecord* symbol);
void SYM_PrintScopedName(const SymbolRecord* symbol);
// In a field of width columns, cut at its left end.
void SYM_PrintScopedNameField(const SymbolRecord* symbol, int width);
// The path from the program down, every element by its display name.
int SYM_FormatFullPath(char* destination, std::size_t size, const SymbolRecord* symbol);
// The shortest path that names the symbol from the scope address.
int SYM_FormatPathInScope(char* destination, std::size_t size, const SymbolRecord* symbol, const AddressValue& scope);
// The same for the current scope (any other scope: the scoped name),
// enclosed in backquotes when the path syntax needs it.
int SYM_FormatSymbolPath(char* destination, std::size_t size, const SymbolRecord* symbol);
int SYM_FormatSymbolPathFrom(char* destination, std::size_t size, const SymbolRecord* symbol,
                             const AddressValue& scope);
// Whether a name needs backquotes in a symbol path.
bool SYM_NameNeedsQuotes(std::string_view text);
// Encloses text[0, length) in backquotes in place when needed (backquotes
// inside doubled); the new length.  The buffer holds size bytes; a text
// that would not fit is left as it is.
int SYM_QuoteName(char* text, int length, std::size_t size);
// Copies a path text, enclosed in backquotes when a component needs it.
int SYM_QuotePathText(char* destination, std::size_t size, const char* text);

// ---- Addresses -----------------------------------------------------------------------------------
// The scoped path of the function that holds the address (else of the
// nearest symbol) and "+0x.." when the address lies above its start;
// *symbol and *pathLength (may be null) get the symbol and the path length.
int SYM_FormatAddressSymbol(char* destination, std::size_t size, const AddressValue& address,
                            const SymbolRecord** symbol, int* pathLength);
void SYM_PrintAddressSymbolField(const AddressValue& address, int width);
// The same with the nearest symbol only.
int SYM_FormatNearestSymbol(char* destination, std::size_t size, const AddressValue& address);
// The same with the shortest path in scope; 0 also for a symbol at 0 or at
// 0xFFFFFFFF.
int SYM_FormatNearestSymbolPath(char* destination, std::size_t size, const AddressValue& address);
// Prints SYM_FormatNearestSymbol in width columns, cut at its left end;
// the characters printed.  The padded form moves on to the field's end.
int SYM_PrintAddressSymbol(const AddressValue& address, int width);
int SYM_PrintAddressSymbolPadded(const AddressValue& address, int width);
// The symbol of an access of accessSize bytes (0 taken as 1): display name
// and "+0x.." above the symbol (up to 0x3FFFF) or "-0x.." below it.
int SYM_FormatRangeSymbol(char* destination, std::size_t size, const AddressValue& address,
                          std::uint32_t accessSize);
// The same with the program alignment rule and, with path set, the scoped
// name.  A null destination answers 1 when there is a symbol.
int SYM_FormatAccessSymbol(char* destination, std::size_t size, const AddressValue& address,
                           std::uint32_t accessSize, bool path);
// Prints SYM_FormatAccessSymbol, or the plain address when there is none.
void SYM_PrintAccessSymbol(const AddressValue& address, std::uint32_t accessSize, bool path);
void SYM_PrintSymbolField(const AddressValue& address, int width, std::uint32_t accessSize, bool path);
// For records that begin with an address: a physical address is shown as
// the logical one the MMU table gives (with space ids on) and a blank, then
// the symbol of the logical address in width columns; a physical address
// without a logical one prints nothing.
void SYM_PrintRecordSymbol(const AddressValue& address, int width);
// The name of the symbol starting at the address and ":", or blanks.
void SYM_PrintLabelColumn(const AddressValue& address, int width);

// The name of SYM_FindSymbolByValue (value, register index at the place of
// use) into destination with room for width characters; a longer name is
// cut to width - 1 characters and 0x1D.  No terminator is written.
int SYM_CopySymbolName(char* destination, const AddressValue& place, std::uint32_t value, int registerIndex,
                       int width);
void SYM_PrintSymbolName(const AddressValue& place, std::uint32_t value, int registerIndex, int width);
// Prints the storage class and the name of the variable found; 1 when
// there was one.
int SYM_PrintVariableByValue(const AddressValue& place, std::uint32_t value, int registerIndex);

// ---- Storage and location classes ----------------------------------------------------------------
// The storage-class text of a flag byte ("(auto ", "(static ", ...).
const char* SYM_StorageClassText(std::uint8_t flags);
// The type of a symbol, null when it has none.
const TypeRecord* SYM_SymbolType(const SymbolRecord* symbol);
// Storage class, type name and ")"; 0 for a symbol without type.
int SYM_FormatStorageClass(char* destination, std::size_t size, const SymbolRecord* symbol);
void SYM_PrintStorageClass(const SymbolRecord* symbol);
void SYM_PrintStorageClassField(const SymbolRecord* symbol, int width);

// The location of a variable element as the variable views describe it.
struct SymLocation {
  int kind = 0;  // 0 none, 1 memory, 2 register, 3 internal
  AddressValue address;
  const TypeRecord* type = nullptr;
  std::int32_t frameOffset = -1;  // -1: not on the stack
};
int SYM_FormatLocationClass(char* destination, std::size_t size, const SymLocation& location);
void SYM_PrintLocationClass(const SymLocation& location);
int SYM_LocationClassWidth(const SymLocation& location);

// ---- Line texts ------------------------------------------------------------------------------
// "\file\first--last" (with "\column" for extended records) and "+0x..".
int SYM_FormatLineRecordText(char* destination, std::size_t size, const AddressValue& address);
// The function's path and the line counted from the function's first
// line record, or SYM_FormatNearestSymbolPath.
int SYM_FormatLineAddress(char* destination, std::size_t size, const AddressValue& address);
// The label at the address: a symbol that starts there, else the function
// that holds it at most `distance` bytes above its start.  A null destination answers
// 1 when there is one, else 0; otherwise its display name with "+0x.." for
// an address above the start is written and its length returned (0 when
// there is none or the distance exceeds 0x3FFFF).
int SYM_LabelAtAddress(char* destination, std::size_t size, const AddressValue& address, std::uint32_t distance);
