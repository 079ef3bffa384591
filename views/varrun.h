// Variable-driven run control: run or step until an expression changes
// ("Change"), until a condition becomes true ("Till"), or let breakpoints
// pass while a condition holds (Break.Pass).
//
// Each exists twice: in the Step, Go and Break groups the condition is a
// command expression (the standard parser), in Var.Step, Var.Go and
// Var.Break an expression of the program's language.  One condition exists
// at a time; at every stop run control asks VAR_CheckRunCondition whether
// the stop is reported or the target starts again.  Var.Go and Var.Break
// also set breakpoints on the memory of a variable.
#pragma once

#include <cstddef>
#include <cstdint>

// Bits of the condition word.
inline constexpr std::uint32_t kRunCondOneShot = 0x001;  // Change and Till: ends at the stop
inline constexpr std::uint32_t kRunCondPass = 0x002;     // Break.Pass: stays armed
inline constexpr std::uint32_t kRunCondChange = 0x004;
inline constexpr std::uint32_t kRunCondCommand = 0x010;  // a command expression
inline constexpr std::uint32_t kRunCondHll = 0x020;      // an expression of the program's language
inline constexpr std::uint32_t kRunCondGo = 0x100;       // restart with Go
inline constexpr std::uint32_t kRunCondStep = 0x200;     // restart with a single step
inline constexpr std::uint32_t kRunCondStepBack = 0x400;

// The text of a command-expression condition holds at most this many characters.
inline constexpr std::size_t kRunCondTextMax = 287;
// The value of a change condition holds at most this many bytes.
inline constexpr std::int32_t kRunCondValueMax = 128;

// The condition word (0: none pending).
std::uint32_t VAR_RunCondition();

// Step.Change (kind 1), Step.BackChange (2), Go.Change (0).
int VAR_StartChangeCommand(int kind);
// Break.Pass (kind 0), Go.Till (1), Step.Till (2), Step.BackTill (3).
int VAR_StartTillCommand(int kind);
// Var.Go.Change (0), Var.Step.Change (1), Var.Step.BackChange (2).
int VAR_StartHllChangeCommand(std::uintptr_t value);
// Var.Break.Pass (0), Var.Go.Till (1), Var.Step.Till (2), Var.Step.BackTill (3).
int VAR_StartHllTillCommand(std::uintptr_t value);
// Breakpoints on a variable: 0 Var.Break.Set, 1 Var.Break.Delete, 2 Var.Go,
// 3 Var.Break, 4 Var.Go.Back.
int VAR_BreakOnVariableCommand(std::uintptr_t value);

// At a stop: 0 report it, 1 the target was started again with Go, 2 it
// was stepped again.
int VAR_CheckRunCondition(int stoppedByStep);
// Cancels the pending condition: 0 when none was pending; else 1 when the
// target is stopped after one poll of the status.
int VAR_CompletePendingAction();

// Registers the Var.Step, Var.Go and Var.Break groups and the services of
// run control (start-up).
void VAR_InstallRunControl();
