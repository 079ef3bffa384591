// Symbol services of the processor support, answered from the symbol
// database (symbols/symlookup.h).  The overlay sections are minimal for
// now.  The list models of the list and tree
// windows are in symbols/symlist.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "symbols/symbrowse.h"
#include "symbols/symdisplay.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symovl.h"
#include "symbols/symrec.h"

// SYM_CopySymbolName, SYM_FormatNearestSymbol and the other display texts
// of symbols are in symbols/symdisplay.h.

// Calls the callback with the path of every symbol (labels included) that
// matches the wildcard path pattern.
void SYM_EnumerateMatching(const char* pattern, void (*callback)(const char* path));
// The symbol browser (symbols/symbrowse.h) for the callers that work with
// path texts: kind is the browse flag word; a choice in the window calls
// pick with the chosen symbol's path.
void SYM_OpenBrowse(int kind, const char* pattern);
void SYM_OpenBrowse(int kind, const char* pattern, const char* typePattern, void (*pick)(const char* path));
// The pattern of the newest browse window (empty when none is open), and a
// choice in it by path, as a double click on the symbol's row makes it.
const char* SYM_LastBrowsePattern();
void SYM_BrowsePick(const char* path);

// SYM_ActiveOverlayAt, the overlay id of the active overlay section that
// holds the address, is in symbols/symovl.h.
