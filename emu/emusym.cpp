#include "emu/emusym.h"

#include <algorithm>
#include <string>

#include "core/state.h"

namespace {
struct SymState {
  int spaceMode = 0;
  std::string browsePattern;
  std::vector<SymLineRecord> lines;  // sorted by start
  std::vector<SymFunction> functions;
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

void SYM_AddLineRecord(const SymLineRecord& record) {
  auto& v = g_sym.lines;
  auto at = std::upper_bound(v.begin(), v.end(), record.start,
                             [](std::uint32_t a, const SymLineRecord& r) { return a < r.start; });
  v.insert(at, record);
}
void SYM_AddFunction(const SymFunction& function) { g_sym.functions.push_back(function); }
void SYM_ClearProgram() {
  g_sym.lines.clear();
  g_sym.functions.clear();
}

const SymLineRecord* SYM_FindLineRecord(std::uint32_t address) {
  const SymLineRecord* empty = nullptr;
  for (const SymLineRecord& r : g_sym.lines) {
    if (r.end + 1 == r.start) {
      if (r.start == address && !empty) empty = &r;
      continue;
    }
    if (address >= r.start && address <= r.end) return &r;
  }
  return empty;
}

const SymLineRecord* SYM_FindExactLineRecord(std::uint32_t address) {
  for (const SymLineRecord& r : g_sym.lines)
    if (r.start == address) return &r;
  return nullptr;
}

const SymLineRecord* SYM_NextLineRecord(const SymLineRecord* record) {
  if (!record) return nullptr;
  const auto& v = g_sym.lines;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (&v[i] == record) return i + 1 < v.size() ? &v[i + 1] : nullptr;
  return nullptr;
}

SymFunction* SYM_FindSymbolAtAddress(std::uint32_t address) {
  for (SymFunction& f : g_sym.functions)
    if (address >= f.start && address <= f.end) return &f;
  return nullptr;
}
