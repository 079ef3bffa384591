// Binding of interface libraries through the platform's dynamic loader.
#include "simul/dllbind.h"

#include <memory>
#include <string>

#include "core/message.h"
#include "core/host/state.h"
#include "core/host/platform.h"

namespace {

// The last interface result of each kind that keeps one.
struct DllResults {
  std::int32_t simul = 0;
  std::int32_t proto = 0;
  std::int32_t pipe = 0;
};
DllResults g_results;
void DllReset() { g_results = DllResults{}; }
KvnResetRegistration g_dllReset(DllReset);

struct LibraryCloser {
  void operator()(void* library) const { OS_LibraryClose(library); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

// Opens the library and looks its entry up; on failure the loader's text is
// shown as a fatal message and the library (if opened) closed again.
void* OpenEntry(const char* file, const char* entryName, Library& library) {
  library.reset(OS_LibraryOpen(file));
  void* entry = library ? OS_LibrarySymbol(library.get(), entryName) : nullptr;
  if (!entry) {
    WIN_FatalError(OS_LibraryError());
    library.reset();
  }
  return entry;
}

// Opens, calls the entry through call (which gives the entry's result) and
// keeps the library when that result is the accepting one.
template <typename Entry, typename Call>
void* Load(const char* file, const char* entryName, std::int32_t accepted, std::int32_t* result, Call call) {
  Library library;
  void* entry = OpenEntry(file, entryName, library);
  if (!entry) return nullptr;
  const std::int32_t r = call(reinterpret_cast<Entry>(entry));
  if (result) *result = r;
  return r == accepted ? library.release() : nullptr;
}

}  // namespace

void* DLL_LoadSimulPlugin(SimulApiTable* table, SimulCallbackStruct* record, const char* file) {
  return Load<DllSimulInterfaceFn>(file, kDllSimulEntry, 1, &g_results.simul,
                                   [&](DllSimulInterfaceFn fn) { return fn(table, record); });
}

std::int32_t DLL_SimulInterfaceResult() { return g_results.simul; }

void* DLL_LoadProtoPlugin(ProtoAnalysisState* state, std::int32_t word, const char* file) {
  return Load<DllProtoInterfaceFn>(file, kDllProtoEntry, 1, &g_results.proto,
                                   [&](DllProtoInterfaceFn fn) { return fn(state, word); });
}

std::int32_t DLL_ProtoInterfaceResult() { return g_results.proto; }

void* DLL_LoadPipePlugin(void* record, const char* file, std::int32_t word, void* list) {
  return Load<DllPipeInterfaceFn>(file, kDllPipeEntry, 0, &g_results.pipe,
                                  [&](DllPipeInterfaceFn fn) { return fn(record, word, list); });
}

std::int32_t DLL_PipeInterfaceResult() { return g_results.pipe; }

void* DLL_LoadApuPlugin(void* table, void* record, const char* file) {
  return Load<DllApuInterfaceFn>(file, kDllApuEntry, 1, nullptr,
                                 [&](DllApuInterfaceFn fn) { return fn(table, record); });
}

int DLL_Close(void* library) { return OS_LibraryClose(library); }
