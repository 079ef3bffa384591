// The symbol layer's answers to the target layer: the record of
// emu/emusymhooks.h and the HLL services that run control and the
// evaluator exchange.
#pragma once

struct CommandEntry;

// Break.SetSec, Break.SetHll, Break.SetLine and Break.SetFunc
// (symbols/emubreaksym.cpp).
extern CommandEntry EMU_SymbolBreakRows[];
// While breakpoints of Break.SetFunc mark function entries and exits, the
// trace analyses take the nesting from the marks in the records.
bool SYM_FunctionMarksPlanned();

// Registers them; called once at start-up after EMU_RegisterDevice.
void SYM_RegisterTargetHooks();
