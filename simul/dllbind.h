// Binding of interface libraries: libraries built outside the program that
// export one entry symbol.  A load opens the library by its file name (all
// symbols bound at once and made global), looks its entry up, calls it with
// what the feature passes and keeps the library only when the entry accepts.
//
// A missing library or entry shows the loader's text as a fatal message and
// gives null; an entry that refuses has its library closed without a
// message, and the feature decides what to report.
#pragma once

#include <cstdint>

struct ProtoAnalysisState;

// Protocol-analysis plug-ins: "PROTO_Interface" (state, word) is called with
// the state (whose first words are its service table) and the word as
// given; 1 accepts.  The library handle, or null.
inline constexpr const char* kDllProtoEntry = "PROTO_Interface";
using DllProtoInterfaceFn = std::int32_t (*)(ProtoAnalysisState* state, std::int32_t word);
void* DLL_LoadProtoPlugin(ProtoAnalysisState* state, std::int32_t word, const char* file);
// The value that the last "PROTO_Interface" called returned (0 before any).
std::int32_t DLL_ProtoInterfaceResult();

// Closes a library of a load; the loader's result (0 done).
int DLL_Close(void* library);
