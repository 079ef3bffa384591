#include "symbols/emusym.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/state.h"
#include "emu/emurun.h"
#include "symbols/symentry.h"
#include "symbols/symindex.h"
#include "symbols/sympath.h"

namespace {
struct SymState {
  std::string browsePattern;
};
SymState g_sym;
void SymReset() { g_sym = SymState{}; }
KvnResetRegistration g_symReset(SymReset);

// Plain symbol names are resolved in the scope of the program counter while
// the registers are known; in a caller's frame, that of the call.
bool ProgramCounterScope(AddressValue* scope) {
  const std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
  if (!context || !EMU_ContextValid(context)) return false;
  *scope = AddressValue{context[kRegWordPc] - (context[kRegWordCallerFrame] ? 1u : 0u), kAccessProgram};
  return true;
}
// Of the frames at that place, the one the register set shows.
int InlineLevelOfScope() {
  const std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
  if (!context || !EMU_ContextValid(context)) return 0;
  return static_cast<int>(context[kRegWordInlineLevel]);
}
struct ScopeRegistration {
  ScopeRegistration() {
    SYM_SetScopeProvider(&ProgramCounterScope);
    SYM_SetScopeInlineProvider(&InlineLevelOfScope);
  }
} g_scopeRegistration;

// The symbol database reads the registers of the current core (the
// static-base form of its lookups) through this.
bool ReadCurrentRegister(int reg, std::uint32_t* value) {
  const std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
  if (reg < 0 || reg >= kRegWordStatus || !EMU_ContextValid(context)) return false;
  *value = context[reg];
  return true;
}
struct RegisterReaderRegistration {
  RegisterReaderRegistration() { SYM_SetRegisterReader(&ReadCurrentRegister); }
};
RegisterReaderRegistration g_registerReader;
}  // namespace

void SYM_EnumerateMatching(const char* pattern, void (*callback)(const char* path)) {
  std::string parts[kSymPathComponents];
  const int n = SYM_SplitSymbolPath(pattern, parts);
  if (n <= 0 || !callback) return;
  std::vector<const SymbolRecord*> found(SYM_SearchListRowCount());
  const std::size_t count =
      SYM_FindMatchingSymbols(parts, n, found.data(), nullptr, kSymMatchLabels, found.size());
  // The path as typed up to its last component, then the symbol's name.
  const std::string text(pattern);
  const std::size_t slash = text.rfind('\\');
  const std::string head = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string path = head + std::string(found[i]->name, found[i]->nameLength);
    callback(path.c_str());
  }
}

void SYM_OpenBrowse(int kind, const char* pattern) {
  SYM_OpenBrowse(static_cast<std::uint32_t>(kind), pattern, nullptr, SymBrowseCallback());
}

void SYM_OpenBrowse(int kind, const char* pattern, const char* typePattern, void (*pick)(const char* path)) {
  SymBrowseCallback callback;
  if (pick)
    callback = [pick](const SymbolRecord* r) {
      char text[kSymPathComponentMax];
      const int n = SYM_FormatSymbolPath(text, sizeof text, r);
      pick(std::string(text, static_cast<std::size_t>(std::max(n, 0))).c_str());
    };
  SYM_OpenBrowse(static_cast<std::uint32_t>(kind), pattern, typePattern, std::move(callback));
}

const char* SYM_LastBrowsePattern() {
  g_sym.browsePattern = SYM_NewestBrowsePattern();
  return g_sym.browsePattern.c_str();
}

void SYM_BrowsePick(const char* path) {
  if (!path) return;
  if (const SymbolRecord* r = SYM_ResolveSymbolPath(path)) SYM_BrowseChoose(r);
}
