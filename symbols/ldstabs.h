// The stabs reader of the ELF loader: the ".stab" entries and their
// ".stabstr" strings become modules, source files, functions, blocks,
// variables, labels, types and line records of the current program.  It
// runs as a time-sliced step of the ELF loader's step function.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Prepares a load of the stab table and its strings (both in memory, read
// by the ELF loader; the strings have already been checked against the
// file).  bigEndian is noted only: stabs are little-endian.
void STABS_Begin(std::vector<std::uint8_t> table, std::vector<char> strings, bool bigEndian);
// One slice: 1 while entries remain, 0 when the table and the passes at its
// end are done.
int STABS_LoadStep();
int STABS_LoadElf(bool bigEndian);
// Forgets every state of the reader (a new load).
int STABS_ResetOptions();
// Releases what the reader holds.
int STABS_Close();

// The relocation of stab values of a placed load: the offsets added to the
// values of text, data and bss stabs (none installed: values stay).
struct StabsRelocation {
  bool installed = false;
  std::uint32_t text = 0, data = 0, bss = 0;
};
void STABS_SetRelocation(const StabsRelocation& relocation);
// The value of a stab of the type (without its external bit) after the
// relocation.
std::uint32_t STABS_Relocate(std::uint8_t type, std::uint32_t value);

// ---- The type strings (symbols/ldstabtype.cpp) ---------------------------------------------
// A type number: index + (header file << 20).
using StabTypeNumber = std::uint32_t;

// Parses the type definition at text[position] (the text after "=") for
// the number; name is the stab's symbol name (empty for nested ones),
// typedefName true for "t" definitions.  Answers the position behind the
// definition.  A malformed definition warns "#load_wwrongitem" and answers
// the string's length (the rest is cut off).
std::size_t STABS_ParseType(std::string_view text, std::size_t position, StabTypeNumber number,
                            std::string_view name, bool typedefName);
// Reads a type reference (a number, or a number with its definition) at
// text[*position]; null and *position unchanged when none is there.
struct TypeRecord;
// A type number alone at text[*position] (false: none).
bool STABS_ReadTypeNumber(std::string_view text, std::size_t* position, StabTypeNumber* number);
TypeRecord* STABS_ReadTypeReference(std::string_view text, std::size_t* position);

// For the fuzz target and the tests: a reader state on the current program
// without a table (types, basic types, settings of the options), and one
// stab string entered as the reader enters a stab of the type.
void STABS_BeginStrings();
void STABS_EnterString(std::uint8_t type, std::uint32_t value, std::uint16_t desc, std::string_view text);
void STABS_EndStrings();
// The record of a type number in the current unit (null: none).
TypeRecord* STABS_TypeOf(StabTypeNumber number);
