// The base addresses of the target's trace modules (system trace module,
// its simpler SDTI predecessor and the OCP watchpoint unit), set by
// SYStem.CONFIG and 0 after a system reset.  The trace set-up above this
// folder registers a hook that runs whenever a base changes.
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct CommandEntry;

struct EmuTraceModuleBases {
  AddressValue stm;   // access word 0: not set
  AddressValue sdti;
  AddressValue ocp;
};
EmuTraceModuleBases& EMU_TraceModuleBases();

// Back to "no module": called by the reset of the SYStem settings.
void EMU_ResetTraceModuleBases();

using EmuTraceBasesHook = void (*)();
// Adds a hook run after a base changed (at most four; a hook is added once).
void EMU_AddTraceModuleBasesHook(EmuTraceBasesHook hook);

// Handler of the SYStem.CONFIG base rows: value 0 STM, 1 SDTI, 2 OCP.
int EMU_CmdTraceModuleBase(std::uintptr_t which);
