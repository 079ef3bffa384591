#include "emu/emusym.h"

#include <string>

#include "core/state.h"

namespace {
struct SymState {
  int spaceMode = 0;
  std::string browsePattern;
};
SymState g_sym;
void SymReset() { g_sym = SymState{}; }
KvnResetRegistration g_symReset(SymReset);
}  // namespace

// Minimal for now: the symbol database is not there yet, so no name is found.
int SYM_CopySymbolName(char*, const AddressValue&, std::uint32_t, int, int) { return 0; }

// Minimal for now: no Java methods are loaded and the J: space is recognised
// by the decoder itself.
int JAVA_IsBytecodeAddress(const AddressValue&) { return 0; }

int SYM_SpaceMode() { return g_sym.spaceMode; }
void SYM_SetSpaceMode(int on) { g_sym.spaceMode = on ? 1 : 0; }

void SYM_EnumerateMatching(const char*, void (*)(const char*)) {}

void SYM_OpenBrowse(int, const char* pattern) { g_sym.browsePattern = pattern ? pattern : ""; }
const char* SYM_LastBrowsePattern() { return g_sym.browsePattern.c_str(); }
