// Binding of interface libraries: libraries built outside the program that
// export one entry symbol.  A load opens the library by its file name (all
// symbols bound at once and made global), looks its entry up, calls it with
// what the feature passes and keeps the library only when the entry accepts.
// Every feature that binds such a library goes through here: simulator
// plug-ins, protocol-analysis plug-ins, pipe decoders, back ends of the
// auxiliary-processor debugger.
//
// A missing library or entry shows the loader's text as a fatal message and
// gives null; an entry that refuses has its library closed without a
// message, and the feature decides what to report.
#pragma once

#include <cstdint>

struct ProtoAnalysisState;
struct SimulApiTable;
struct SimulCallbackStruct;

// Simulator plug-ins: "SIMUL_Interface" (table, record); 1 accepts.
inline constexpr const char* kDllSimulEntry = "SIMUL_Interface";
using DllSimulInterfaceFn = int (*)(SimulApiTable* table, SimulCallbackStruct* record);
void* DLL_LoadSimulPlugin(SimulApiTable* table, SimulCallbackStruct* record, const char* file);
// The value that the last "SIMUL_Interface" called returned (0 before any).
std::int32_t DLL_SimulInterfaceResult();

// Protocol-analysis plug-ins: "PROTO_Interface" (state, word) is called with
// the state (whose first words are its service table) and the word as
// given; 1 accepts.  The library handle, or null.
inline constexpr const char* kDllProtoEntry = "PROTO_Interface";
using DllProtoInterfaceFn = std::int32_t (*)(ProtoAnalysisState* state, std::int32_t word);
void* DLL_LoadProtoPlugin(ProtoAnalysisState* state, std::int32_t word, const char* file);
// The value that the last "PROTO_Interface" called returned (0 before any).
std::int32_t DLL_ProtoInterfaceResult();

// Pipe decoders: "PIPE_Interface" (record, word, list) with what the caller
// gives; 0 accepts (the caller checks the version the decoder wrote into
// its record).
inline constexpr const char* kDllPipeEntry = "PIPE_Interface";
using DllPipeInterfaceFn = std::int32_t (*)(void* record, std::int32_t word, void* list);
void* DLL_LoadPipePlugin(void* record, const char* file, std::int32_t word, void* list);
std::int32_t DLL_PipeInterfaceResult();

// Back ends of the auxiliary-processor debugger: "APU_Interface" (table,
// record); 1 accepts.
inline constexpr const char* kDllApuEntry = "APU_Interface";
using DllApuInterfaceFn = std::int32_t (*)(void* table, void* record);
void* DLL_LoadApuPlugin(void* table, void* record, const char* file);

// Closes a library of a load; the loader's result (0 done).
int DLL_Close(void* library);

