// Names of HLL expressions: symbol lookups with their scope rules, host
// names (script variables and the built-in script functions), the values
// of symbols in a stack frame, and the small type nodes that the parser and
// the evaluator build in the evaluation arena.
#pragma once

#include <cstdint>
#include <string>

#include "core/host/address.h"

struct SymbolRecord;
struct TypeRecord;
struct LineRecord;
struct HllValue;
struct HllHostRecord;

// The register set of a stack frame: the words of a register context
// (r0-r31 and the control registers, the PC at 64, the frame's program
// counter at 80, its stack pointer at 81, the program and data access
// words at 84 and 85, valid at 86 and the status of the last fetch at 87;
// a frame of the VM keeps its program counter at 99 and its access word at
// 104 when word 105 is set).  Registers numbered from 0x4000 up are at
// position number - 0x3FA1.
inline constexpr int kSnapshotWords = 112;
struct RegisterSnapshot {
  std::uint32_t words[kSnapshotWords] = {};
};

// ---- Name lookups (symbol or null) --------------------------------------------------------------
// isMember, when given, becomes 1 when the name is a member of the class of
// "this" (the parser then reads it as this->name); scopeWord, when given,
// receives the frame level that the lookup found.
const SymbolRecord* HLL_LookupSymbol(const char* name, int* isMember, std::uint32_t* scopeWord);
// A name ending in "*" (written in back quotes) while the command is
// executed: the symbol browser opens on it, the command line is finished and
// the evaluation is abandoned without a message.  Otherwise nothing.
void HLL_BrowseWildcardName(const char* name);
const SymbolRecord* HLL_LookupScoped(const char* scope, const char* name, int* isMember);
const SymbolRecord* HLL_LookupSymbolPath(const char* name, std::uint32_t* scopeWord);
const SymbolRecord* HLL_LookupScopedSymbol(const TypeRecord* cls, const char* name, std::uint32_t* scopeWord);
const SymbolRecord* HLL_LookupInModule(const char* name, const char* module, std::uint32_t* scopeWord);
const SymbolRecord* HLL_LookupRootSymbol(const char* name);
HllValue* HLL_LookupQualifiedValue(const char* scope, const char* name);
HllValue* HLL_LookupTypeScopedValue(const TypeRecord* cls, const char* name);
TypeRecord* HLL_FindScopedType(const char* scope, const char* name);

// ---- Types by name ---------------------------------------------------------------------------------
// quiet: null instead of "#hll_nostype" when nothing is found.
TypeRecord* HLL_LookupType(const char* name, bool quiet);
// A C++ type name as written: with its template arguments in the spelling
// of the debug information, or a class named inside a namespace or class
// by its own name; null when no type fits.
TypeRecord* HLL_LookupWrittenType(const char* name);
// The template arguments of a type name in that spelling ("Buf<short,2>"
// is "Buf<short int, 2>"); other names as they are, blanks trimmed.
std::string HLL_SpellTypeName(const std::string& name);
TypeRecord* HLL_LookupEnumType(const char* name, bool quiet);
TypeRecord* HLL_LookupUnionType(const char* name, bool quiet);
TypeRecord* HLL_LookupStructType(const char* name, bool quiet);
TypeRecord* HLL_LookupUnsignedType(const char* name, bool quiet);
TypeRecord* HLL_FindBasicType(const char* name);
// The basic type of the current language at an index of the basic-type
// table (0 void .. 16 code pointer); "#hll_nolang" without basic types.
TypeRecord* HLL_BasicType(int index);
std::uint32_t HLL_FindEnumerator(const TypeRecord* enumeration, const char* text, std::uint32_t length);
// The enum type of the loaded programs that has an enumerator of that name
// (its value in *value), or null: a bare enumerator names its constant.
TypeRecord* HLL_FindEnumeratorType(const char* text, std::uint32_t length, std::uint32_t* value);
TypeRecord* HLL_FindMemberType(const TypeRecord* cls, const char* name, bool required);
// The tag name of a type (past "struct ", "union ", "enum "), or null.
const char* HLL_TypeTagName(const TypeRecord* type);
// The lookup name of a qualified or template type name, or null; its
// length is left in HLL_MangledTypeNameLength.
const char* HLL_MangleQualifiedTypeName(const char* name);
extern std::uint32_t HLL_MangledTypeNameLength;

// The array info of an array extract (type kind 21): the array's bounds and
// element type, its index type, and the bounds of the slice.
struct HllSliceInfo {
  std::int32_t lower = 0;
  std::int32_t upper = -1;
  TypeRecord* element = nullptr;
  TypeRecord* indexType = nullptr;
  std::int32_t first = 0;
  std::int32_t last = -1;
};

// ---- Type nodes in the arena ---------------------------------------------------------------------
TypeRecord* HLL_NewPointerType(TypeRecord* target);
TypeRecord* HLL_NewPointerTypeSized(TypeRecord* target);
TypeRecord* HLL_NewReferenceType(TypeRecord* target);
TypeRecord* HLL_NewArrayType(TypeRecord* element, std::uint32_t count);
TypeRecord* HLL_NewSliceType(TypeRecord* base, std::int32_t low, std::int32_t high);
TypeRecord* HLL_NewSetType(TypeRecord* element);
TypeRecord* HLL_NewRangeType(TypeRecord* base);
TypeRecord* HLL_NewFunctionType(TypeRecord* result);
TypeRecord* HLL_NewMemberPointerType(TypeRecord* member, TypeRecord* cls);
TypeRecord* HLL_NewMethodPointerType(TypeRecord* function, TypeRecord* cls);
TypeRecord* HLL_NewMethodPointerTypeSized(TypeRecord* function, TypeRecord* cls);
TypeRecord* HLL_NewNameNode(const char* text, std::uint32_t length);

// ---- Host names ------------------------------------------------------------------------------------
HllHostRecord* HLL_FindHostName(const char* name);
HllHostRecord* HLL_FindBuiltinFunction(const char* name);

// ---- Symbol values ---------------------------------------------------------------------------------
// The type of a symbol's value: its own for functions and variables, void otherwise.
TypeRecord* HLL_SymbolType(const SymbolRecord* symbol);
HllValue* HLL_SymbolValue(const SymbolRecord* symbol, std::int32_t frameLevel);
// validity: the register-validity array of the frame (-1 marks a register
// whose value is known); null when validity is not tracked.
void HLL_LocateSymbol(const SymbolRecord* symbol, HllValue* value, const RegisterSnapshot* snapshot,
                      const std::int32_t* validity, std::int32_t frameLevel);
HllValue* HLL_SymbolAddress(const SymbolRecord* symbol, std::int32_t frameLevel, std::int32_t add);
HllValue* HLL_LineAddress(const LineRecord* line);
HllValue* HLL_ThisValue();
HllValue* HLL_HostVariableValue(HllHostRecord* record);
HllValue* HLL_RangeValue(const LineRecord* line);
// Modes: 0 the literal (written to the target at address when one is
// given), 1 pointer == literal, 5 pointer != literal, 2 host array :=
// literal, 3 host array == literal, 4 host array != literal.
HllValue* HLL_StringLiteral(const char* text, std::uint32_t length, const AddressValue* address, HllValue* lvalue,
                            int mode);

// Whether a struct, class or union (behind pointers, references and
// typedefs) or one of its bases has a data member, method or destructor
// ("~" and the class name) of that name.
bool HLL_ClassHasMember(const TypeRecord* cls, const char* name);

