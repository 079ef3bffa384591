// Conditional runs: Step.Change, Step.Till, Go.Change, Go.Till, Break.Pass
// and their Back forms.
//
// The condition itself (its expression, its reference value and the check
// at every stop) belongs to the variable views, which register their
// services at start-up.  Run control only forwards the commands to them,
// asks them at the end of every run whether the stop is to be reported or
// the target started again, and tells them when the user stops the target,
// the system mode changes or a reset of the target is seen.  Without the
// services the rows answer "##cbf_lockcomm".
#pragma once

#include <cstdint>

struct CommandEntry;

// Kinds of the command-expression forms (the row's value word).
inline constexpr int kChangeGo = 0;
inline constexpr int kChangeStep = 1;
inline constexpr int kChangeStepBack = 2;
inline constexpr int kTillPass = 0;
inline constexpr int kTillGo = 1;
inline constexpr int kTillStep = 2;
inline constexpr int kTillStepBack = 3;

struct RunConditionServices {
  // Step.Change, Go.Change (kind as above).
  int (*startChange)(int kind) = nullptr;
  // Step.Till, Go.Till and Break.Pass.
  int (*startTill)(int kind) = nullptr;
  // At the end of a run with the target stopped: 0 report the stop, 1 the
  // target was started again with Go, 2 it was stepped again.
  int (*check)(int stoppedByStep) = nullptr;
  // Cancels a pending condition: 0 when none was pending; else 1 when the
  // target is stopped after one poll, 0 while it runs.
  int (*complete)() = nullptr;
  // Whether a condition is pending, and whether it restarts with steps.
  std::uint32_t (*pending)() = nullptr;
};
void EMU_SetRunConditionServices(const RunConditionServices& services);

// The rows of the Step, Go and Break tables.
extern CommandEntry EMU_StepConditionRows[];
extern CommandEntry EMU_GoConditionRows[];
extern CommandEntry EMU_BreakConditionRows[];

// The stop handling of a run that ended with the target stopped
// (stoppedByStep: the run was a single step).  Answers non-zero when the
// condition started the target again: the stop is not reported then.
int EMU_HandleRunEnd(bool stoppedByStep);
// Cancels a pending condition (the user's break, a change of the system
// mode, a reset of the target); 1 when one was pending and the target is
// stopped.
int EMU_CompleteRunCondition();
// True while a condition keeps stepping the target: the target counts as
// running for scripts although it rests between the steps.
bool EMU_RunConditionStepping();

// The runs of a condition.  One single step (the trace engine or the
// simulator of VM mode step instead when they own run control), one step
// backwards through the trace engine, and a Go that sets the breakpoints
// and starts the target ("#emu_errvmact" / "#emu_errctsact" while the
// simulator or the trace engine owns run control).
void EMU_ConditionStep();
void EMU_ConditionStepBack();
void EMU_ConditionGo();
// The same without the refusals: a restart of a pending condition.
void EMU_ConditionRestartGo();
