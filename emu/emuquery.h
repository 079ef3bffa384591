// Query functions of the hardware, the set-up of a core's register context,
// text accessors, the trace-memory access callbacks, and the hooks and
// command handlers that exist in every build but do nothing in this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CommandEntry;

// ---- Script functions ---------------------------------------------------------------------
void EMU_FnIdCodeNumber(void* result, const void* const* args);
void EMU_FnIdCode(void* result, const void* const* args);
void EMU_FnVersionSerialPrepro(void* result, const void* const* args);
// The identification codes of the last JTAG chain scan.
std::vector<std::uint32_t>& EMU_IdCodes();

// ---- Core context -------------------------------------------------------------------------------
// The address words of the context from its PC (64) and SP (27), with the
// core's space id on multicore targets.
void EMU_InitCoreSpaces(std::uint32_t* context);
// Loads a 73-word register block into the context and marks it valid.
void EMU_LoadRegisterContext(std::uint32_t* context, const std::uint32_t* block);
void EMU_SetDefaultContextSpaces(std::uint32_t* context);
// -2 for -2, 0 for -3, 1 for anything else.
int EMU_CoreSelectorIndex(int selector);

// ---- Texts ---------------------------------------------------------------------------------------
// 1 and the hardware state text (at most capacity - 1 characters, ended),
// or 0 when it is empty.
int EMU_CopyHardwareStateText(char* buffer, std::size_t capacity);
void EMU_CopySystemDirectory(char* buffer, std::size_t capacity);
// The name expanded against the system directory; the destination is
// written only when the expansion succeeds.  1 when it did.
int EMU_ExpandSystemPath(char* destination, std::size_t capacity, const char* name);
// 1 when the host configuration's "key:value" words hold the key; the value
// (up to the next blank) goes to the buffer.
int EMU_LookupKeyValue(const char* key, char* buffer, std::size_t capacity);
void EMU_DebugPrint(const char* text);
void EMU_DebugPrintInt(const char* format, int value);

// ---- Trace memory ----------------------------------------------------------------------------------
// Bits 24-30 of the address select the memory, bits 0-23 the offset.
// Minimal for now: no trace memory is attached in this build; a read clears
// the destination and a write does nothing.
int EMU_WriteTraceMemory(std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
int EMU_ReadTraceMemory(std::uint32_t address, std::uint8_t* destination, std::uint32_t length);

// ---- Hooks that do nothing in this build -------------------------------------------------------------
void EMU_RunTimeCounterHook();
void EMU_ComponentResetHook();
void EMU_IdleNoOpHook();
void EMU_TraceRunStateHook();
void EMU_CoreStateHook();
void EMU_StoppedStateHook();
int EMU_PredicateTrue();
int EMU_PredicateFalse();
int EMU_PredicateMinusOne();

// ---- Command stubs ------------------------------------------------------------------------------------
// REFresh, SPot and SHADOW (locked rows), the hidden EEPROMICE and EEPROMHA:
// accepted and ignored.
int EMU_CmdIgnored(std::uintptr_t value);
// The debugger's root rows of the stubs (nested into the root table).
extern CommandEntry EMU_StubCommands[];
// The TASK group until the RTOS awareness hangs its own table in its place
// at start-up (TASK_RegisterDevice).
extern CommandEntry EMU_TaskTable[];
