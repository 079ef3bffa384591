// The PROBE command group of the probe module: the set-up commands with
// their keywords, the recording commands, the file commands, the timing
// program, and the generic trace commands run on the probe's objects; the
// STOre writer and the script functions.
#pragma once

#include <cstdint>

struct CommandEntry;
struct ZhExternalFunctionTable;

CommandEntry* PROBE_CommandTable();
// The group's handler: a non-zero value when reached as PROBE, 0 through
// the Trace group.
int PROBE_CommandGroup(std::uintptr_t table);
// Whether the group was last entered through the Trace group.
bool PROBE_ViaTrace();

// The probe's function table for the timing-analyser compiler (its name
// lookups, the module settings and the downloads), handed over before
// every compile.
const ZhExternalFunctionTable& PROBE_CompilerTable();

// Writes the set-up as the P.* commands that make it again (nothing
// without a probe).
int PROBE_StoreSetup(std::uintptr_t value);

// Unlocks the group, the STOre rows and the pulse generator once a probe is
// found (locks them again when it is lost).
void PROBE_SetCommandsPresent(bool present);
// Registers the group's root row and the STOre row's writer (once).
void PROBE_RegisterCommands();

// The script functions (rows of the debugger's script table).
void PROBE_FnPresent(void* result, const void* const* args);
void PROBE_FnTrackRecord(void* result, const void* const* args);
void PROBE_FnMaxSize(void* result, const void* const* args);
void PROBE_FnRecords(void* result, const void* const* args);
void PROBE_FnRef(void* result, const void* const* args);
void PROBE_FnState(void* result, const void* const* args);
void PROBE_FnGet(void* result, const void* const* args);
void PROBE_FnRecordData(void* result, const void* const* args);
void PROBE_FnRecordTime(void* result, const void* const* args);
