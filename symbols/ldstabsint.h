// What the stabs reader (symbols/ldstabs.cpp) and its type-string parser
// (symbols/ldstabtype.cpp) share.
#pragma once

#include <cstdint>
#include <string_view>

#include "symbols/ldstabs.h"
#include "symbols/symrec.h"

// The basic types of the load.
struct StabsBasicTypes {
  TypeRecord* voidType = nullptr;
  TypeRecord* intType = nullptr;
  TypeRecord* unsignedInt = nullptr;
  TypeRecord* floatType = nullptr;
  TypeRecord* doubleType = nullptr;
  TypeRecord* voidPointer = nullptr;
  TypeRecord* function = nullptr;  // the default function type
};
const StabsBasicTypes& STABS_Basic();

// The slot of a type number in the type tables of the unit ("#load_typeov"
// beyond their bounds).
TypeRecord*& STABS_Slot(StabTypeNumber number);
// The record of a type number; a placeholder (kind 15) when it has none.
TypeRecord* STABS_Lookup(StabTypeNumber number);

// The type allocator: the program's arena, or the loader type pool with
// "PACK"/"FASTPACK".
TypeRecord* STABS_NewType(const TypeRecord& tmpl, std::string_view name);
void* STABS_AllocList(std::uint32_t size);
// A name of a type's side record (members, enumerators, methods).
std::uint16_t STABS_StoreName(const char** out, std::string_view name);
void STABS_SetName(TypeRecord* type, std::string_view name);

bool STABS_Cpp();           // C++ names ("CPP", "CFRONT", "GNUCPP")
bool STABS_Packing();       // "PACK" or "FASTPACK"
bool STABS_Gcc2();          // a "gcc2" marker was seen in the unit
// A structure was named before its definition (completion at the end).
void STABS_NoteForwardStructure();
// The defined type of the last directly written array.
TypeRecord*& STABS_LastArray();
