// The trigger programs of the analyzers: the stored trigger program is
// compiled into trigger memory images and downloaded.
//
// Minimal for now: the trigger-program compilers are not part of this build.
// The rebuild runs the compiler that an analyzer installed (none by default),
// so the breakpoint planner can already ask for a rebuild when the flag
// memory codes that trigger programs refer to change.
#pragma once

// Recompiles and downloads the stored trigger program; a failure raises
// its error (TrapJump).
void ANA_RebuildTriggerProgram();

// The compiler that a rebuild runs (null: nothing is stored, nothing to do).
using TriggerRebuildHook = void (*)();
void ANA_SetTriggerRebuildHook(TriggerRebuildHook hook);
// The number of rebuilds asked for since the last reset.
int ANA_TriggerRebuildCount();

// What the trigger-program compiler learned of the stored program: the
// level of the label START and the names of the used levels.  Until the
// compilers are part of this build there is no information (known false).
struct TriggerProgramInfo {
  bool known = false;
  int startLevel = 0;
  const char* levelNames[8] = {};  // null: the level is not used
};
const TriggerProgramInfo& ANA_TriggerProgramInfo();
