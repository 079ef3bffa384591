// The entries of the location lists of local variables.
//
// To its readers a variable whose location list has several entries is
// one record per entry, in the list's order, each with its own code range
// and location.  The database keeps the first as the variable's record in
// the local list (and in the local index and the search list) and the
// others in compact form behind it (LocalRecord::entries); a record of such
// an entry is made when it is first asked for and kept with the program,
// so that an entry is always the same record.
#pragma once

#include <cstdint>

#include "symbols/symrec.h"

struct ProgramRecord;

// Whether the record (of the local list, or found by name) is a variable
// with further entries.
bool SYM_HasLocalEntries(const SymbolRecord* record);
// The number of its entries: 1 for every record without further ones.
std::uint32_t SYM_LocalEntryCount(const SymbolRecord* record);
// Entry index as a record (0: the record itself); null past the last, or
// when no room is left for it.
const SymbolRecord* SYM_LocalEntry(const SymbolRecord* record, std::uint32_t index);
// The code range of entry index of a local variable; false past the last.
bool SYM_LocalEntryRange(const SymbolRecord* record, std::uint32_t index, std::uint32_t* codeStart,
                         std::uint32_t* codeEnd);
// The first entry of a local variable whose code range holds the address;
// null when none does.
const SymbolRecord* SYM_LocalEntryAt(const SymbolRecord* record, std::uint32_t address);

// The local index as rows of one entry each (the entries of a location
// list kept as one record are rows of their own, behind it): the number of
// rows, the record of a row (null past the last), and the row of the first
// entry of an index position.
std::uint32_t SYM_LocalRowCount();
const SymbolRecord* SYM_LocalRow(std::uint32_t row);
std::uint32_t SYM_LocalRowOf(std::size_t position);
// The records of the search list, every entry of a location list counted
// (the room that a search of all of them needs).
std::size_t SYM_SearchListRowCount();

// Forgets the entry records made for a program (null: for every program);
// they go with its arena.
void SYMLOAD_ForgetLocalEntries(const ProgramRecord* program);
// After the compact entries of a program changed (relocation): the records
// made of them take their new values.
void SYMLOAD_RefreshLocalEntries(const ProgramRecord* program);
