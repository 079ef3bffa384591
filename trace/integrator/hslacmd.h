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
// (a channel or word of a stopped module; "#ANA_NOTREAD" while it records),
// "I.ADC.ENABLE" and "I.ADC.SHUNT" (the pod's ADC channel of an analog
// input named by a channel), "I.ANALOG" (bit i: analog slot i present and
// enabled), "I.DIALOGDSEL" (a selection text with the channel modes .XL,
// .XH, .LH and .HL made the DSEL selection: 0, or -1 no text, -2 too long,
// -4 an unsupported channel mode, -6 a command too long) and
// "I.DIALOGDSELGET" (the selection in that form).
void HSLA_FnRef(void* result, const void* const* arguments);
void HSLA_FnGet(void* result, const void* const* arguments);
void HSLA_FnAdcEnable(void* result, const void* const* arguments);
void HSLA_FnAdcShunt(void* result, const void* const* arguments);
void HSLA_FnAnalog(void* result, const void* const* arguments);
void HSLA_FnDialogDsel(void* result, const void* const* arguments);
void HSLA_FnDialogDselGet(void* result, const void* const* arguments);
