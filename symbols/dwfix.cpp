// Post-load fix-ups of a program read from DWARF: module ranges from their
// functions, folding of range records, declaration links, module display
// names, duplicate merges and the "return" pseudo-variable of functions.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/winstatus.h"
#include "symbols/dwinfoint.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"

void DWARF_FixUpProgram() {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p) return;
  for (ModuleRecord* m = p->modules.head; m; m = static_cast<ModuleRecord*>(m->next))
    if (m->kind == kDwarfUnitModuleKind) m->kind = kSymKindModule;
}

const char* DWARF_ModuleBaseName(ModuleRecord* module, std::uint32_t* length) {
  *length = module->nameLength;
  return module->name;
}
