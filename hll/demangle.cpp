// Demangling by compiler style: the entries, the work area and the names of
// the Itanium C++ ABI (decoded by libiberty).
#include "hll/demangle.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#ifdef KVN_DEMANGLE_CXXABI
#include <cxxabi.h>
#else
// libiberty's header declares basename() unless told that the C library
// already does.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>
#endif

#include "hll/demangleint.h"
#include "hll/demanglelegacy.h"
#include "symbols/symdemangle.h"

std::int32_t DemangledLength = 0;

namespace {

constexpr char kReturnOf[] = "return of ";
constexpr std::size_t kReturnOfLength = sizeof kReturnOf - 1;

// The work area: allocated once, kept for the life of the program.
struct DemangleWork {
  std::vector<char> area;
};
DemangleWork g_work;

#ifdef KVN_DEMANGLE_CXXABI
// The C++ runtime's demangler has no options: names come with their
// parameter lists and the standard abbreviations.
char* DemangleText(const char* name, int) {
  int status = 0;
  return abi::__cxa_demangle(name, nullptr, nullptr, &status);
}
#else
// libiberty's options: c++filt shows names with DMGL_VERBOSE (the standard
// abbreviations written out); the parameter list only on request.
int ItaniumOptions(int args) {
  const int base = DMGL_ANSI | DMGL_VERBOSE;
  return args >= 0 ? (base | DMGL_PARAMS) : base;
}
char* DemangleText(const char* name, int args) { return cplus_demangle(name, ItaniumOptions(args)); }
#endif

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

const char* DemangleItanium(const char* name, int args) {
  char* out = HLL_DemangleWorkArea();
  std::size_t used = 0;
  if (std::strncmp(name, kReturnOf, kReturnOfLength) == 0) {
    std::memcpy(out, kReturnOf, kReturnOfLength);
    used = kReturnOfLength;
    name += kReturnOfLength;
  }
  if (name[0] == '_' && name[1] == '_' && name[2] == 'Z') ++name;
  if (name[0] != '_' || name[1] != 'Z') return nullptr;
  const std::unique_ptr<char, FreeDeleter> text(DemangleText(name, args));
  if (!text) return nullptr;
  const std::size_t n = std::strlen(text.get());
  if (n >= kDemangleOutputSize - used) return nullptr;
  std::memcpy(out + used, text.get(), n + 1);
  DemangledLength = static_cast<std::int32_t>(used + n);
  return out;
}

std::uint32_t Style() { return SYM_DemangleSettings().style; }

}  // namespace

char* HLL_DemangleWorkArea() {
  if (g_work.area.empty()) {
    g_work.area.assign(kDemangleWorkSize, 0);
    HLL_InitOperatorTables();
    // Slots 0 and 1 of the lookup names start in buffer A.
    SymLookupNames& names = SYM_LookupNames();
    names.slot[0].text = g_work.area.data() + kCandidateBufferA + 1;
    names.slot[1].text = g_work.area.data() + kCandidateBufferA;
  }
  return g_work.area.data();
}

void HLL_EnableDemangling() {
  // libiberty's Itanium demangler needs no preparation of its own.
  HLL_DemangleWorkArea();
  HLL_InitOperatorTables();
  SYM_DemangleSettings().enabled = true;
}

const char* HLL_DemangleSymbol(const char* name, int args) {
  DemangledLength = 0;
  if (!name) return nullptr;
  HLL_DemangleWorkArea();
  const std::uint32_t style = Style();
  const char* result = (style & kDemangleItanium) ? DemangleItanium(name, args)
                                                  : HLL_DemangleLegacySymbol(name, args, style);
  if (!result) DemangledLength = 0;
  return result;
}

const char* HLL_DemangleTypeName(const char* name, int args) {
  DemangledLength = 0;
  const std::uint32_t style = Style();
  if (style & kDemangleItanium) return nullptr;
  if (!name || !*name || !(style & kDemangleArm)) return nullptr;
  HLL_DemangleWorkArea();
  const char* result = HLL_DemangleLegacyTypeName(name, args, style);
  if (!result) DemangledLength = 0;
  return result;
}

int HLL_DemangleOperatorName(char* buffer, int length, std::size_t capacity) {
  if (!buffer || length <= 0 || capacity == 0) return length < 0 ? 0 : length;
  HLL_DemangleWorkArea();
  return HLL_DemangleLegacyOperatorName(buffer, length, capacity, Style());
}

// The names live with the settings of the symbol database, whose state
// text shows them.
const char* HLL_DemangleStyleName(std::uint32_t style) { return SYM_DemangleStyleName(style); }
