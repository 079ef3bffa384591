// The variable-state analysis behind the VarState chart: for every data
// access of the trace it finds the variable accessed, keeps the variable's
// current value in the value area of its entry and appends a snapshot of
// the values of all variables to the event list, so that the chart can draw
// each variable's value over time.
//
// The analysis runs in slices of about 100 ms over resumeRecord ..
// lastRecord of a context whose entry table and hash index exist:
//
//   STAT_InitContext(c, slot, kind, ...);  STAT_ResetAnalysis(c, 1);
//   c.littleEndianTarget = EMU_IsLittleEndian() != 0;
//   while ((rc = STAT_RunVarState(object, c)) == kStatSliceAgain) { ... redraw ... }
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "trace/core/traceobj.h"
#include "trace/stat/statctx.h"

// The contents of a value area that has no value yet.
inline constexpr std::uint64_t kStatNoValue = 0x7162432412345678ull;

// One slice: 0 when the range is done (the entries are sorted then),
// kStatSliceAgain (2048) when the slice's time was used up, or the error of
// the trace read (resumeRecord stays at the record that failed).
int STAT_RunVarState(TraceObject* object, StatContext& context);

// The data entry of the variable that holds an address: found through the
// hash index (and the entry table), else created.  Null when the table is
// full or memory ran out (state 1 or 10 set).
StatEntry* STAT_FindVarEntry(StatContext& context, const AddressValue& address, std::int32_t record);

// Stores a written value of `width` bytes into an entry's value areas at
// byte offset `offset` from the entry's start, in the target's byte order
// (bytes beyond the eighth continue in the second area, bytes beyond the
// sixteenth are dropped).
void STAT_StoreVarValue(StatEntry& entry, std::uint32_t offset, std::uint64_t value, int width, bool littleEndian);

// The 64-bit contents of a value area (its bytes in memory order, read as
// a little-endian number).
std::uint64_t STAT_ValueAreaWord(const std::uint8_t area[8]);
