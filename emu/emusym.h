// Symbol services of the processor support, answered from the symbol
// database (symbols/symlookup.h).  The symbol browser and the overlay
// sections are minimal for now.  The list models of the list and tree
// windows are in symbols/symlist.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "symbols/symdisplay.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symovl.h"
#include "symbols/symrec.h"

// SYM_CopySymbolName, SYM_FormatNearestSymbol and the other display texts
// of symbols are in symbols/symdisplay.h.

// Nonzero when the address holds Java byte code.
int JAVA_IsBytecodeAddress(const AddressValue& address);

// Calls the callback with the path of every symbol (labels included) that
// matches the wildcard path pattern.
void SYM_EnumerateMatching(const char* pattern, void (*callback)(const char* path));
// Opens the symbol browser for a pattern.  Minimal for now: the symbol
// commands come later; the pattern is remembered.
void SYM_OpenBrowse(int kind, const char* pattern);
const char* SYM_LastBrowsePattern();
// The same with a filter and a callback that receives the path of the symbol
// the user chooses (SYM_BrowsePick).  Minimal for now: the browser window
// comes with the symbol commands; SYM_BrowsePick stands for its choice.
using SymBrowseCallback = void (*)(const char* path);
void SYM_OpenBrowse(int kind, const char* pattern, const char* filter, SymBrowseCallback callback);
void SYM_BrowsePick(const char* path);

// SYM_ActiveOverlayAt, the overlay id of the active overlay section that
// holds the address, is in symbols/symovl.h.
