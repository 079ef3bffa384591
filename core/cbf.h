// Command execution and the parser trap.
//
// A command text is run with the current device's prompt in front of it,
// under a trap: an error raised inside a command returns to the innermost
// CBF_TryCall, so the calling code goes on after the call.  Errors outside
// any CBF_TryCall reach the system trap of the main loop.
#pragma once

// Execution modes and command sources.
inline constexpr int kCbfPreview = 0;
inline constexpr int kCbfExecute = 1;
inline constexpr int kCbfScript = 2;
inline constexpr int kCbfSourceTyped = 0;
inline constexpr int kCbfSourceProgram = 1;
inline constexpr int kCbfSourceTest = 2;

// Runs function(argument) under a new parser trap; 1 when it returned, 0 when
// an error returned to the trap.
using CbfTrapFn = void (*)(void* argument);
int CBF_TryCall(CbfTrapFn function, void* argument);
int CBF_TrapDepth();
void CBF_SetTrapDepth(int depth);

int CBF_Execute(const char* text);
void CBF_FinishLine(int mode);

int CBF_ExecutionMode();
int CBF_CommandSource();
// True while a command line is being executed (not only checked).
bool CBF_Executing();
