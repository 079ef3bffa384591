// Inlined copies of functions: the blocks that the DWARF reader makes of
// an inlined subroutine, by the function they are a copy of, and the
// lookup of the copies that hold an address, innermost first.
//
// An inlined copy is one block in the function it is inlined into, or
// several when its code lies in several ranges; its parameters and locals
// hang off the block of its last range (the scope of the copy).  The
// reader notes every range's block here; the notes live as long as the
// program they belong to.
#pragma once

#include <cstdint>
#include <vector>

#include "core/host/address.h"
#include "symbols/symrec.h"

// Notes one range of an inlined copy while its program is loaded: the
// block of the range, the block that holds the copy's symbols, the record
// that names the inlined function (its declaration, completed by the end
// of the load) and the line of the call that the copy stands for (0: not
// known).
void SYMLOAD_NoteInlinedRange(const SymbolRecord* range, const SymbolRecord* scope, const TypeRecord* origin,
                              std::uint32_t callLine);
// Notes one range of a lexical block of several ranges: the block of the
// range and the block that holds the symbols (that of its last range).
void SYMLOAD_NoteBlockRange(const SymbolRecord* range, const SymbolRecord* scope);
// Forgets the notes of a program (of all programs when null) before its
// records are freed.
void SYMLOAD_ForgetInlinedCopies(const ProgramRecord* program);

// One inlined copy that holds an address.
struct InlinedFrame {
  const SymbolRecord* scope = nullptr;  // the block holding its parameters and locals
  const char* name = "";                // the inlined function's name
  std::uint16_t nameLength = 0;
  const SymbolRecord* function = nullptr;  // the function it is inlined into
  std::uint32_t callLine = 0;              // the line of its call (0: not known)
  std::uint32_t entry = 0;                 // the start of its first range
};

// The inlined copies whose ranges hold the address inside the function
// that holds it, innermost first; empty when the address lies in none.
std::vector<InlinedFrame> SYM_InlinedFramesAt(const AddressValue& address);
// The innermost of them (scope null when none).
InlinedFrame SYM_InnermostInlinedAt(const AddressValue& address);
// The block that holds the symbols of the inlined copy of which the block
// is a range; null when the block is no range of an inlined copy.
const SymbolRecord* SYM_InlinedScopeOf(const SymbolRecord* block);
// The innermost inlined copy that the record (a local or a block) lies in,
// as the scope of that copy; null when it lies directly in its function.
const SymbolRecord* SYM_EnclosingInlinedScope(const SymbolRecord* record);
// Whether the inlined copy (by its scope) lies inside the outer one, or
// when outer is null, whether it is a copy at all.
bool SYM_InlinedCopyInside(const SymbolRecord* copy, const SymbolRecord* outer);
// Whether the address lies in a range of the inlined copy of the scope.
bool SYM_InlinedCopyHolds(const SymbolRecord* scope, std::uint32_t offset);
// Whether the address lies in the block: in its own range, or in a range
// of the inlined copy or lexical block whose symbols it holds.
bool SYM_BlockHolds(const SymbolRecord* block, std::uint32_t offset);
// The last address of the ranges of the inlined copy of the scope (0 when
// the scope is no copy's).
std::uint32_t SYM_InlinedCopyLast(const SymbolRecord* scope);
