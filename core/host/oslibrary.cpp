// The loader of shared libraries of the platform interface: the dynamic
// loader of the host (the Windows form is the Windows layer's).
#ifndef _WIN32
#include <dlfcn.h>

#include "core/host/platform.h"

namespace {

std::string g_lastError;

void KeepError(const char* fallback) {
  const char* text = dlerror();
  g_lastError = text ? text : fallback;
}

}  // namespace

void* OS_LibraryOpen(const char* fileName) {
  if (!fileName || !*fileName) {
    g_lastError = "no library file name";
    return nullptr;
  }
  void* library = dlopen(fileName, RTLD_NOW | RTLD_GLOBAL);
  if (!library) KeepError("cannot open library");
  return library;
}

void* OS_LibrarySymbol(void* library, const char* name) {
  if (!library || !name) {
    g_lastError = "no library";
    return nullptr;
  }
  dlerror();
  void* entry = dlsym(library, name);
  if (!entry) KeepError("symbol not found");
  return entry;
}

int OS_LibraryClose(void* library) {
  if (!library) return -1;
  const int result = dlclose(library);
  if (result != 0) KeepError("cannot close library");
  return result;
}

std::string OS_LibraryError() { return g_lastError; }
#endif
