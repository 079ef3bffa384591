// Binding of interface libraries through the platform's dynamic loader.
#include "simul/dllbind.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/area.h"
#include "core/message.h"
#include "core/winstatus.h"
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

// What one conversion keeps: the status text and the host callbacks.
struct ConverterBinding {
  char* statusText = nullptr;
  std::size_t capacity = 0;
  DllConverterHost host;
};
ConverterBinding g_converter;

void DllReset() {
  g_results = DllResults{};
  g_converter = ConverterBinding{};
}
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

// The adapters that the converter calls.
void ConverterWriteWord(std::uint32_t address, std::uint16_t value) {
  if (g_converter.host.writeWord) g_converter.host.writeWord(address, value);
}
std::uint16_t ConverterReadWord(std::uint32_t address) {
  return static_cast<std::uint16_t>(g_converter.host.readWord ? g_converter.host.readWord(address) : -1);
}
void ConverterWriteWords(std::uint32_t address, const std::uint16_t* source, std::uint32_t count) {
  if (g_converter.host.writeWords) g_converter.host.writeWords(address, source, count);
}
void ConverterReadWords(std::uint32_t address, std::uint16_t* destination, std::uint32_t count) {
  if (g_converter.host.readWords) g_converter.host.readWords(address, destination, count);
}
int ConverterProgress(int total, int done) {
  if (!g_converter.host.progress) return 0;
  return g_converter.host.progress(static_cast<std::uint16_t>(total), static_cast<std::uint16_t>(done));
}

}  // namespace

void* DLL_LoadSimulPlugin(SimulApiTable* table, SimulCallbackStruct* record, const char* file) {
  return Load<DllSimulInterfaceFn>(file, kDllSimulEntry, 1, &g_results.simul,
                                   [&](DllSimulInterfaceFn fn) { return fn(table, record); });
}

std::int32_t DLL_SimulInterfaceResult() { return g_results.simul; }

void* DLL_LoadProtoPlugin(ProtoAnalysisState* state, std::int32_t word, const char* file) {
  g_results.proto = 0;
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

int DLL_ConverterPrintf(const char* format, ...) {
  if (!format) return 0;
  char text[4096];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return 0;
  if (std::strcmp(format, "%s...") == 0 && g_converter.statusText && g_converter.capacity > 0) {
    std::snprintf(g_converter.statusText, g_converter.capacity, "%s", text);
    WIN_StatusText(-2, g_converter.statusText);
  }
  // Line by line; a last line without a line feed is printed too.
  for (const char* line = text; *line;) {
    const char* end = std::strchr(line, '\n');
    const std::string part = end ? std::string(line, end) : std::string(line);
    AREA_PrintString(0, part.c_str());
    if (!end) break;
    line = end + 1;
  }
  AREA_RefreshWindows();
  return n;
}

int DLL_RunConverter(const char* file, const char* arguments, char* statusText, std::size_t capacity,
                     const DllConverterHost& host) {
  g_converter = ConverterBinding{statusText, capacity, host};
  Library library(OS_LibraryOpen(file));
  // The four entries every converter has, in this order; the first one
  // missing ends the look-up with the loader's text.
  void* required[4] = {};
  const char* names[4] = {"InitDformatAPI", "SetPrintfFunction", "SetProgressFunction", "DFormatEntry"};
  bool bound = library != nullptr;
  for (int i = 0; i < 4 && bound; ++i) {
    required[i] = OS_LibrarySymbol(library.get(), names[i]);
    bound = required[i] != nullptr;
  }
  if (!bound) {
    WIN_FatalError(OS_LibraryError());
    return 0;
  }
  void* blockApi = OS_LibrarySymbol(library.get(), "InitDformatBlockAPI");
  void* msys = OS_LibrarySymbol(library.get(), "MsysEntry");
  reinterpret_cast<DllInitApiFn>(required[0])(&ConverterWriteWord, &ConverterReadWord);
  if (blockApi) reinterpret_cast<DllInitBlockApiFn>(blockApi)(&ConverterWriteWords, &ConverterReadWords);
  reinterpret_cast<DllSetPrintfFn>(required[1])(&DLL_ConverterPrintf);
  reinterpret_cast<DllSetProgressFn>(required[2])(&ConverterProgress);
  const int result = reinterpret_cast<DllConverterEntryFn>(msys ? msys : required[3])(arguments ? arguments : "");
  return result;
}
