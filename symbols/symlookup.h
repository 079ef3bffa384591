// Lookups by address: the function, nearest symbol, variable, label, line
// record, stack description, frame row, attribute, marker and program of a
// target address.  Each is a binary search over a sorted index behind a
// one-entry cache; none allocates or raises an error: a miss answers none.
// While the indexes are unsorted (a postponed or interrupted sort) the
// lookups answer none.
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "symbols/symrec.h"

// The MMU's common address ranges: offsets inside them belong to all
// spaces and their symbols are kept under space id 0.  MMU.COMMON sets them
// and then calls SYM_InvalidateCaches.
struct MmuCommonRanges {
  int count = 0;
  std::uint32_t start1 = 0xFFFFFFFFu, end1 = 0;
  std::uint32_t start2 = 0xFFFFFFFFu, end2 = 0;
};
MmuCommonRanges& SYM_MmuCommonRanges();

// Drops every lookup cache; called by every change of the database.
void SYM_InvalidateCaches();
// Advances with every SYM_InvalidateCaches: caches of other lookups keep
// the generation they were filled in.
std::uint32_t SYM_CacheGeneration();

const SymbolRecord* SYM_FindSymbolAtAddress(const AddressValue& address);
const SymbolRecord* SYM_FindNearestSymbol(const AddressValue& address);
const SymbolRecord* SYM_FindNearestSymbolPos(const AddressValue& address, long* position);
const SymbolRecord* SYM_FindDataSymbolAt(const AddressValue& address);
const SymbolRecord* SYM_FindNearestCodeSymbol(const AddressValue& address);
const SymbolRecord* SYM_FindSymbolStartingAt(const AddressValue& address);
const StackEntry* SYM_FindFrameInfo(const AddressValue& address);
long SYM_FindFrameRow(const AddressValue& address);
const AttributeEntry* SYM_FindAttributeAt(const AddressValue& address);
const MarkerEntry* SYM_FindMarkerAt(const AddressValue& address);
const ProgramRecord* SYM_FindProgramAt(const AddressValue& address);
const ProgramRecord* SYM_FindProgramByName(const char* name);
int SYM_HasSourceAt(const AddressValue& address);
// Runs the load command of the autoload entry whose range holds the address
// when it has not run yet: 1 when it started a load, else 0 (also while the
// indexes are unsorted).
int SYM_AutoLoadAt(const AddressValue& address);
// The line record that gives the address its line and the lines that the
// records of its start cover (each capped at the limit; 0 for none).  Of
// several records of one start that is the one that no later row of its
// sequence supersedes, as addr2line answers.  The lines come from the line
// table also when the source text is not found.
const LineRecord* SYM_FindLineRecord(const AddressValue& address, std::uint32_t* lineCount = nullptr,
                                     std::uint32_t limit = 0);
const LineRecord* SYM_FindExactLineRecord(const AddressValue& address, std::uint32_t* lineCount = nullptr,
                                          std::uint32_t limit = 0);
// A record that begins a statement exactly at the address (the one that
// gives the address its line when that one does), or null: where line steps
// end and breakpoints by line go.
const LineRecord* SYM_FindStatementAt(const AddressValue& address);
// The last record sharing the start of the address's line record, and its
// successor in the line chain.
const LineRecord* SYM_FindLastLineRecordAt(const AddressValue& address, std::uint32_t* lineCount,
                                           std::uint32_t limit, const LineRecord** following);
std::uint32_t SYM_AddressSpaceKey(const AddressValue& address);

// The register settings of sYmbol.POINTER: the frame-pointer register
// (27 after a reset) and the static-base register (-1: none).
int& SYM_FramePointerRegister();
int& SYM_StaticBaseRegister();
// The owner of the registers answers their current values (false when it
// cannot); without one the static-base form finds nothing.
using SymRegisterReader = bool (*)(int reg, std::uint32_t* value);
// Answers the reader it replaces.
SymRegisterReader SYM_SetRegisterReader(SymRegisterReader reader);

// The symbol a value denotes at a place: register index -1 the symbol that
// starts at the value (none for 0, 1 and -1); -2 the local held in register
// value whose live range holds the place; the frame-pointer register the
// frame-based local at offset value; the static-base register the symbol
// at the register's value plus value; any other index as -1.
const SymbolRecord* SYM_FindSymbolByValue(const AddressValue& context, std::uint32_t value, int registerIndex);

// Steps by source lines from a line record.  Mode flag 1 walks the
// source's line table (line order) from the position (-1: looked up),
// else the line index from the record that the last line lookup found
// (address order).  The delta kStepFirstRecord selects the first record of
// the source, kStepLastRecord its last.  Result: the line offset + 1
// inside the record reached, 0 when the move ran out of records (the last
// record and position reached are stored all the same).  With mode flag 2
// clear, the positions of a line-table group count as their group start
// says (one line when it is expanded, else none).
inline constexpr std::int32_t kStepFirstRecord = static_cast<std::int32_t>(0xEFFFF000u);
inline constexpr std::int32_t kStepLastRecord = 0x10001000;
inline constexpr std::uint32_t kStepLineOrder = 1;
inline constexpr std::uint32_t kStepWholeGroups = 2;
std::int32_t SYM_StepLineRecord(const LineRecord* record, long position, std::int32_t delta, std::uint32_t mode,
                                const LineRecord** reached, long* reachedPosition);

// The line records in address order: the next one is the record's next
// word (the line chain); this answers the one before it in the line index,
// or null.
const LineRecord* SYM_PrecedingLineRecord(const LineRecord* record);
// 1 when the offset lies in an epilogue scope of the function: a block
// (kind 4) with flag 2 among the locals of its program below the function.
int SYM_InEpilogueScope(const SymbolRecord* function, std::uint32_t offset);
