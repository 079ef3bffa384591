// Binding of interface libraries: libraries built outside the program that
// export one entry symbol.  A load opens the library by its file name (all
// symbols bound at once and made global), looks its entry up, calls it with
// what the feature passes and keeps the library only when the entry accepts.
// Every feature that binds such a library goes through here: simulator
// plug-ins, protocol-analysis plug-ins, pipe decoders, back ends of the
// auxiliary-processor debugger and the data-format converter.
//
// A missing library or entry shows the loader's text as a fatal message and
// gives null; an entry that refuses has its library closed without a
// message, and the feature decides what to report.
#pragma once

#include <cstddef>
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
// The value that the "PROTO_Interface" of the last load returned (0 before
// any, and after a load that could not call it).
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


// The data-format converter: one conversion with a library that exports
// "InitDformatAPI", "SetPrintfFunction", "SetProgressFunction" and
// "DFormatEntry", and optionally "InitDformatBlockAPI" and "MsysEntry".  The
// host callbacks the caller gives for it:
struct DllConverterHost {
  void (*writeWord)(std::uint32_t address, std::uint32_t value) = nullptr;  // a 16-bit word of target memory
  int (*readWord)(std::uint32_t address) = nullptr;                         // -1 on failure
  void (*writeWords)(std::uint32_t address, const std::uint16_t* source, std::uint32_t count) = nullptr;
  void (*readWords)(std::uint32_t address, std::uint16_t* destination, std::uint32_t count) = nullptr;
  int (*progress)(int total, int done) = nullptr;  // 0, or -1 when the user breaks
  void (*spare)() = nullptr;                        // kept, never handed to the library
};
// Entry points of a converter library.
using DllWordWriter = void (*)(std::uint32_t address, std::uint16_t value);
using DllWordReader = std::uint16_t (*)(std::uint32_t address);
using DllBlockWriter = void (*)(std::uint32_t address, const std::uint16_t* source, std::uint32_t count);
using DllBlockReader = void (*)(std::uint32_t address, std::uint16_t* destination, std::uint32_t count);
using DllPrintfFn = int (*)(const char* format, ...);
using DllProgressFn = int (*)(int total, int done);
using DllInitApiFn = void (*)(DllWordWriter write, DllWordReader read);
using DllInitBlockApiFn = void (*)(DllBlockWriter write, DllBlockReader read);
using DllSetPrintfFn = void (*)(DllPrintfFn printf);
using DllSetProgressFn = void (*)(DllProgressFn progress);
using DllConverterEntryFn = int (*)(const char* arguments);
// Binds the library, hands it the host adapters and runs "MsysEntry" with
// the argument text when it has one, else "DFormatEntry"; the library is
// closed again.  The converter's result, 0 when it could not be bound.  The
// status text (capacity bytes, at least 1) receives a converter text whose
// format is "%s...", which is also shown in the status line.
int DLL_RunConverter(const char* file, const char* arguments, char* statusText, std::size_t capacity,
                     const DllConverterHost& host);
// The converter's text output: formatted with a bound (4095 characters)
// and printed into message area 0 line by line.
int DLL_ConverterPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
