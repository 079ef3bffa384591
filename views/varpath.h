// Variable elements at target addresses: the walk from the global variable
// that holds an address down through its type (arrays, structures, classes,
// unions) to the element that holds it, and the access path of that
// element ("table[3].count", "dev.regs.Ctrl::ctrl" for a member reached
// through the base class Ctrl, "flags.ready/busy" for bit fields that share
// the address, "+0x2" behind a path for an address inside the element).
//
// The names are the texts of breakpoint lists, trace and statistics
// displays, the memory views' variable column, the SYMBOL form of pointers
// in the value formatter and the Y.VARNAME script function.  None of the
// operations raises an error: an address in no variable gives no result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/host/address.h"

struct SymbolRecord;
struct TypeRecord;

// The working copy of a variable's head that the walk moves down: start
// advances to the start of the current element and type becomes its type.
// flags keeps the variable's flag byte.
struct VarSymbolCopy {
  const SymbolRecord* symbol = nullptr;  // the variable copied
  std::uint32_t start = 0;
  AccessWord access = 0;
  std::uint8_t flags = 0;
  TypeRecord* type = nullptr;
};
VarSymbolCopy VAR_CopySymbolHead(const SymbolRecord* symbol);

// The longest path the walk builds (longer paths are cut).
inline constexpr std::size_t kVarElementPathMax = 4096;

// The function or global variable whose address range holds the address;
// none otherwise (labels are not looked at).
const SymbolRecord* VAR_FindSymbolAt(const AddressValue& address);

// The element of the global variable that holds the address, walked down
// to a scalar: its path (display name and element path, terminated, cut to
// pathSize - 1), its type and its first address.  Any output may be null.
// 1 when the address lies in a global variable (outputs set); 0 otherwise,
// also for an address in a gap between members (outputs untouched).
// Unions and bit fields end the walk at the aggregate that holds them.
int VAR_ElementInfoAtAddress(const AddressValue& address, char* path, std::size_t pathSize, TypeRecord** elementType,
                             std::uint32_t* elementStart);

// The walk behind the names: writes the variable's display name (full path
// with fullPath) and the element path into output (terminated, cut to
// outputSize - 1) and answers the length; 0 when the address lies in no
// element.  Typedefs and modifiers are looked through.  An address in a
// gap goes to the next member; of a union the
// first member that reaches the address is taken, a later structure or
// union preferred to a scalar; bit fields that share the address are all
// named, joined by "/".  With a requestedSize the walk stops at an element
// of that size that starts at the address.  The copy's start and type are
// those of the element found.
int VAR_BuildElementPath(VarSymbolCopy& symbol, std::uint32_t requestedSize, const AddressValue& address, char* output,
                         std::size_t outputSize, bool fullPath);

// The name of the element at the address: the symbol's full path (program,
// module, name) with the element path and, for an address inside the
// element, "+0x" and the offset in short hex.  A function (or a variable
// whose walk finds no element) gives its path and the offset.  Written into
// output without a terminator (cut to outputSize); the length, 0 when no
// function or variable holds the address.
int VAR_FullNameAtAddress(char* output, std::size_t outputSize, std::uint32_t requestedSize,
                          const AddressValue& address);
// The same with the display name in place of the full path.
int VAR_NameAtAddress(char* output, std::size_t outputSize, std::uint32_t requestedSize, const AddressValue& address);
// What the last VAR_FullNameAtAddress or VAR_NameAtAddress found: the
// element's size in bytes (a function's length; 0 when nothing was found)
// and the offset of the address inside the element (0 at its start).
std::uint32_t VAR_LastElementSize();
std::uint32_t VAR_LastElementOffset();

// The HLL expression that names the variable element at the address
// (symbol and member path, as VAR_NameAtAddress writes it for an element
// of the length): its length, 0 when there is none.  *exact tells whether
// the element starts at the address and its size is the length.
int VAR_FormatRangeExpression(char* output, std::size_t outputSize, const AddressValue& address, std::uint32_t length,
                              bool* exact);

// Writes the VAR_NameAtAddress text at the output cursor (nothing when
// there is none).
void VAR_PrintNameAtAddress(std::uint32_t requestedSize, const AddressValue& address);

// Y.VARNAME(address): the name of the variable element at the address
// (empty when there is none).
void VAR_FuncVarName(void* result, const void* const* args);

// The variable column of the memory views: the element of the global
// variable that starts at the address, printed with its value (1); inside
// an element a blank and a continuation mark (character 12 on its last
// unit of unitSize bytes, else 10), past the variable's end two blanks (0).
// Bit fields that share the address are named without values; the
// alternatives of a union that reach the address are printed one after the
// other.  0 when no variable holds the address.
int VAR_PrintVariableAt(const AddressValue& address, std::uint32_t unitSize);
int VAR_PrintElementAt(VarSymbolCopy& symbol, const AddressValue& address, std::uint32_t unitSize);

// Flags of VAR_ForEachElement (the element walks of sYmbol.ForEach).
inline constexpr std::uint32_t kVarEachMembers = 0x1;
inline constexpr std::uint32_t kVarEachPointers = 0x2;
inline constexpr std::uint32_t kVarEachArrays = 0x4;
// The levels of nesting and of pointers the element walk descends.
inline constexpr int kVarEachDepth = 16;
inline constexpr int kVarEachPointerDepth = 1;

using VarElementCallback = std::function<void(std::string_view path)>;
// Calls the callback with the path of every leaf element of a variable
// (arrays expanded with kVarEachArrays, pointers followed with
// kVarEachPointers), the variable's path written as in the current program
// and module; any other symbol gives its path once.  Errors the callback
// raises end the walk.
void VAR_ForEachElement(const SymbolRecord* symbol, const VarElementCallback& callback, std::uint32_t flags);
