// Binding of interface libraries through the platform's dynamic loader.
#include "simul/dllbind.h"

#include <memory>
#include <string>

#include "core/message.h"
#include "core/host/state.h"
#include "core/host/platform.h"

namespace {

std::int32_t g_protoResult = 0;
void DllReset() { g_protoResult = 0; }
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

}  // namespace

void* DLL_LoadProtoPlugin(ProtoAnalysisState* state, std::int32_t word, const char* file) {
  Library library;
  void* entry = OpenEntry(file, kDllProtoEntry, library);
  if (!entry) return nullptr;
  g_protoResult = reinterpret_cast<DllProtoInterfaceFn>(entry)(state, word);
  return g_protoResult == 1 ? library.release() : nullptr;
}

std::int32_t DLL_ProtoInterfaceResult() { return g_protoResult; }

int DLL_Close(void* library) { return OS_LibraryClose(library); }
