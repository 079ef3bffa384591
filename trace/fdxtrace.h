// The FDX trace method: the records of the trace channel as a trace
// source, the method's states, commands and files.
#pragma once

#include <cstdint>

struct CommandEntry;
struct TraceSource;
struct TraceObject;

void FDX_Reset();
void FDX_ClearTrace();
void FDX_Off();
void FDX_Init();
void FDX_Arm();
void FDX_DecodeTrace();
int FDX_StoreSettings(std::uintptr_t value);
// Registers the method with the trace core and its rows and decoder with
// the FDX group; part of the program's start-up.
void FDX_RegisterTraceMethod();
// The window handlers of the trace display.
void FDX_DisplayBegin();
void FDX_DisplayEnd();
void FDX_PeriodicCheck();
void FDX_StartHook();
void FDX_StopHook();
// "FDX" alone: the state window of the trace method.
int FDX_OpenStateWindow(std::uintptr_t value);
// The FDX group's rows of the trace method commands.
extern CommandEntry* const FDX_TraceRows;
// The FDX trace source, its LOAD and FILE objects, the state operation
// (1 records changed, 0 unchanged, -1 not readable) and the state byte.
TraceSource& FDX_Source();
TraceObject& FDX_LoadObject();
TraceObject& FDX_FileObject();
int FDX_TraceState();
std::uint8_t FDX_MethodState();
