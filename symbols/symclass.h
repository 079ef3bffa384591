// Types by name and the C++ class services built on them: finishing class
// types that the loaders left in a compiler's naming scheme, the position
// of a base class inside a class, the class of the function at the scope
// address, and the most-derived class of an object read through its
// virtual-table pointer.
//
// Nothing here raises an error: a failed lookup answers none (-1 for
// offsets); SYM_FindTypeByName leaves "##sym_notfnd" in the path result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/host/address.h"
#include "symbols/symrec.h"

// With kTypeFlagComplete (the type still needs completion): the member
// names still carry the compiler's names.
inline constexpr std::uint8_t kTypeFlagCompilerNames = 0x20;

// Modes of a class header: the member names are in the marker form
// ("__b_", "__p_", "__v_", "__vptr") or in the qualified form ("name__5Cls",
// "P", "O" members).
inline constexpr std::uint8_t kClassModeMarkers = 0x04;
inline constexpr std::uint8_t kClassModeQualified = 0x08;

// Member access bits used by the class services.
inline constexpr std::uint8_t kMemberVirtualBase = 0x04;  // a virtual-base entry
inline constexpr std::uint8_t kMemberHidden = 0x10;       // artificial or hidden
inline constexpr std::uint8_t kMemberVirtualDwarf = 0x40;  // a virtual base located through the virtual table

// The first type of the name (one with members preferred over a bare
// declaration of the same kind); the search position is kept for
// SYM_FindTypeNext, which answers the next type of the same name.
TypeRecord* SYM_FindTypeFirst(const char* name);
TypeRecord* SYM_FindTypeNext();
// SYM_FindTypeFirst, "##sym_notfnd" in the path result when there is none.
TypeRecord* SYM_FindTypeByName(const char* name);
// Finishes a type that still needs completion (at most once).
void SYM_CompleteType(TypeRecord* type);
// The byte offset of the named base class inside the class, counted from
// start; -1 when it is no base class of it.
long SYM_FindBaseClassOffset(TypeRecord* type, const char* name, std::size_t length, long start);
// The class of the function at the current scope address, none outside a
// member function.
TypeRecord* SYM_GetFunctionClass();
// The most-derived class of an object of the type at the address, found
// through its virtual-table pointer; the address is moved back to the start
// of that object.  None when it cannot be told.
TypeRecord* SYM_ResolveDynamicType(TypeRecord* type, AddressValue* address);

// AddInfo lookups: the head of the chain of entries for a name (pattern
// entries match names that fit them), and the first entry of a chain
// attached to a symbol, to a type, of a whole kind word, or naming a member.
struct AddInfoEntry;
const AddInfoEntry* SYM_FindAddInfoChain(const char* name, std::size_t length);
const AddInfoEntry* SYM_FindSymbolAddInfo(const SymbolRecord* symbol);
const AddInfoEntry* SYM_FindTypeAddInfo(const TypeRecord* type);
const AddInfoEntry* SYM_FindTypeAddInfoKind(const TypeRecord* type, std::uint32_t kindWord);
const AddInfoEntry* SYM_FindMemberAddInfo(const AddInfoEntry* chain, const TypeMember& member);
// Selections of SYM_CollectTypes.
inline constexpr int kTypeSelectAll = 0;
inline constexpr int kTypeSelectEnumerations = 1;
inline constexpr int kTypeSelectStructures = 2;
inline constexpr int kTypeSelectClasses = 3;
// Stores the named types of the selection whose names match the pattern
// (empty or "*": all), one per name, up to capacity; their number.
std::size_t SYM_CollectTypes(const char* pattern, TypeRecord** output, std::size_t capacity, int selection);
