// Preprocessor macros of the loaded programs by name.
#include "symbols/symmacro.h"

#include <cstring>
#include <strings.h>

#include "symbols/symindex.h"

bool SYM_HaveMacros() { return !SYM_Indexes().macro.empty(); }

const MacroRecord* SYM_FindMacro(const char* name, std::int32_t length) {
  const std::vector<MacroRecord*>& macros = SYM_Indexes().macro;
  if (macros.empty() || !name || length <= 0) return nullptr;
  const auto n = static_cast<std::size_t>(length);
  const bool caseless = SYM_NameSettings().caseInsensitive;
  for (const MacroRecord* m : macros) {
    // The head is the name, for a function-like macro followed by its
    // parameter list.
    if (m->nameLength < n) continue;
    if (m->nameLength > n && m->name[n] != '(') continue;
    const int diff = caseless ? strncasecmp(m->name, name, n) : std::strncmp(m->name, name, n);
    if (diff == 0) return m;
  }
  return nullptr;
}
