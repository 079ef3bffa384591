// The breakpoint map: the read side of the breakpoint code.  A table of
// non-overlapping address ranges, each with a display word, rebuilt by every
// planning run from the plans and the main table.  Memory views, the
// disassembly and the run control ask it per byte whether and which
// breakpoint lies there.
//
// Display word (BreakpointMapWord):
//   bits 0-15   the type bits without 0x2 and 0x4; 0x4 marks EXclude
//   bits 16-23  the marks: 0x10000 plain, 0x20000 disabled, 0x40000 action or
//               named kind, 0x80000 conditional, 0x80001 pass/fail (single
//               addresses of program or named kinds); 0x100000 plain,
//               0x200000 disabled, 0x400000 action or named kind, 0x800000
//               data condition, 0x800001 pass/fail (all entries)
//   bits 24-27  the action code (1 Spot ... 9 BusCount, 15 several)
// An enabled entry carries its word in the type word and 0 in the option
// word; a disabled one carries only the marks in the type word and the
// whole word in the option word.
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "emu/emubreak.h"

BreakpointTable& EMU_BreakpointMap();

// The display word of an entry.
std::uint32_t EMU_BreakpointMapWord(const BreakpointEntry& entry);

// The map entry whose range holds the address (moving the map cursor), or null.
BreakpointEntry* EMU_FindBreakpoint(const AddressValue& address);
// Nonzero when trace displays mark breakpoint types in the cycle byte (the
// bits of the mask shifted right by one); set by run control.
std::uint32_t& EMU_BreakpointMarkMask();
// OR of the low 16 bits of the map words of the enabled map entries over n bytes.
std::uint32_t EMU_GetBreakpointFlags(const AddressValue& address, std::uint32_t count);

// Fills one word per byte into set (the map entry's type word) and, when
// given, into disabled (its option word); mode 2 or -2 keeps only the mark
// bits 16-23.  Returns 1.
int EMU_GetBreakpointMaps(std::uint32_t* set, std::uint32_t* disabled, const AddressValue* address,
                          std::uint32_t count, int mode);
int EMU_GetBreakpointMap(std::uint32_t* set, const AddressValue* address, std::uint32_t count, int mode);
int EMU_GetBreakpointFlagArray(std::uint32_t* set, const AddressValue* address, std::uint32_t count, int mode);
// Both words of one byte, all bits.
void EMU_GetBreakpointMarksAt(const AddressValue* address, std::uint32_t* set, std::uint32_t* disabled);
// The type word of the map entry that holds the byte (0 where none).
std::uint32_t EMU_GetBreakpointAt(const AddressValue& address);

// Building (used by the planning run).
void EMU_AddToBreakpointMap(const BreakpointTable& source, BreakpointTable& map, std::uint16_t stateMask,
                            std::uint32_t optionMask);
// Turns the table into non-overlapping ranges with OR-ed words; mode 0 merges
// only equal entries, 1 merges and reports differences, 2 merges always.
// Returns -1 when an incompatibility was noted, else 1 when anything
// changed, else 0.
int EMU_MergeOverlaps(BreakpointTable& table, std::uint32_t typeMask, int mode, BreakpointComparator final);
