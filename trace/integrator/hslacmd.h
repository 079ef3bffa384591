// The "INTEGRATOR" command group (short I), also the command table of the
// trace method Integrator, and the STOre writer of the integrator's
// settings.
#pragma once

#include <cstdint>

struct CommandEntry;

CommandEntry* HSLA_CommandTable();
// The group entered by its own name selects the integrator's objects; as
// the current trace method's table (viaTrace) METHOD stays valid.
int HSLA_GroupHandler(std::uintptr_t table);
bool* HSLA_ViaTraceCell();
// Writes the settings as I.* commands (nothing without a module).
int HSLA_StoreSetup(std::uintptr_t value);
// FLOWTRACE of I.MODE is offered only with the flow mode of the bus-cycle
// decoding.
void HSLA_LockFlowTrace(bool locked);
// The group and its STOre item follow the detection.
void HSLA_SetCommandsPresent(bool present);
// Registers the group, its STOre writer and the method's table.
void HSLA_RegisterCommands();

// Script functions: "I.REF"/"INTEGRATOR.REF" (after the upload), "I.GET"
// (a channel or word of a stopped module; "#ANA_NOTREAD" while it records)
// and "I.ANALOG" (bit i: analog slot i present and enabled).
void HSLA_FnRef(void* result, const void* const* arguments);
void HSLA_FnGet(void* result, const void* const* arguments);
void HSLA_FnAnalog(void* result, const void* const* arguments);
