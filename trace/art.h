// The step recorder (ART): the register history that Register.UNDO and
// Register.REDO step through.
//
// Minimal for now: only the register history is kept (a ring of register
// blocks noted before each change); the recording of executed steps comes
// with the trace methods.
#pragma once

#include <cstdint>

// The registers are about to change: the current block is noted.
void ART_NoteRegisterChange(int code);
// Steps back (0) or forward (1) through the history and writes the block
// found to the target; 0 at the end of the history.
int ART_StepRegisterHistory(int direction);
// The number of blocks held.
int ART_HistoryCount();
