// Where a stop of the target stands in the source, as the line steps and
// the windows of a stop take it.
//
// Of several rows of the line table at one address, the last gives the
// address its line (SYM_FindLineRecord), but a stop there stands on the
// last of them that begins a statement: the compiler lists the statements
// that begin at the address first and may end with a row of other code
// that only continues there.  The line reader notes these addresses.
//
// A line step that comes to the entry of an inlined copy stops at the call
// first, in the code around the copy, and goes into the copy with the next
// step (run control counts the copies a stop stands before,
// EMU_StopInlinedCalls); the frames of such a stop leave those copies out.
#pragma once

#include <cstdint>
#include <vector>

#include "core/host/address.h"
#include "symbols/inlscope.h"
#include "symbols/symrec.h"

// Notes, while a program loads, that the row last stored at its address
// (so far the row in force there) is not the one a stop there stands on:
// that is the earlier statement row given; null drops the note (the rows
// there cover no address).
void SYMLOAD_NoteStopRow(const LineRecord* last, const LineRecord* statement);
// Notes, while a program loads, that the row continues the line of the
// earlier row first, which begins that line: gdb drops such a row (one of
// its line and file after another, in a line whose rows carry
// discriminators), so that a line step reaching it is in the middle of the
// line.
void SYMLOAD_NoteLineContinued(const LineRecord* row, const LineRecord* first);
// Forgets the notes of a program (of all programs when null).
void SYMLOAD_ForgetStopRows(const ProgramRecord* program);

// The line record a stop at the address stands on: of the records that
// start where the one holding the address starts, the last statement row,
// else the record holding the address; null where the address has no line.
// The range (start, end) is that of the record holding the address.
const LineRecord* SYM_FindStopLineRecord(const AddressValue& address);

// Whether the record stands for several rows at its address (the reader
// keeps one record for rows repeated there): the compiler marks a function
// without prologue so.
bool SYM_LineRowRepeated(const LineRecord* row);
// The row that begins the line the row continues (the row itself when it
// continues none).
const LineRecord* SYM_LineRowFirst(const LineRecord* row);

// The source line a stop at the address stands on and its source file:
// before inlined copies (at the stopped target's PC), the line of the call
// of the outermost; else that of SYM_FindStopLineRecord.  False where the
// address has no line.
bool SYM_StopSourceLine(const AddressValue& address, std::uint32_t* line, const SourceFileRecord** source);
// The source file of the code an inlined copy is inlined into (the call's
// own file is not recorded: that of the module of the function).
const SourceFileRecord* SYM_InlinedCallSource(const InlinedFrame& copy);

// The inlined copies that the frames of a stop at the address show,
// innermost first: those of SYM_InlinedFramesAt less the ones the stop
// stands before when the address is the stopped target's PC.
std::vector<InlinedFrame> SYM_InlinedFramesAtStop(const AddressValue& address);
