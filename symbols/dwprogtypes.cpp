// Module type ranges: with PACK or FASTPACK the types of one module are
// collected in the builder's scratch type table; these calls mark where a
// module's entries begin and end.
#include "emu/diag.h"
#include "symbols/dwinfoint.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"

namespace {

struct ModuleTypes {
  std::int64_t first = 0;  // 0: no range open
  std::int64_t last = 0;
};
ModuleTypes g_range;

bool Packing() { return ELF_Settings().packing != 0; }

}  // namespace

void DWARF_StartModuleTypes(std::uint32_t firstIndex, const char* moduleName) {
  if (!Packing() || g_range.first != 0) return;
  if (LOAD_Settings().diag) DIAG_Printf("Start Module Types %d %s\n", static_cast<int>(firstIndex), moduleName);
  SYMLOAD_ResetScratch();
  g_range.first = firstIndex;
  g_range.last = static_cast<std::int64_t>(firstIndex) - 1;
}

void DWARF_EndModuleTypes(std::uint32_t indexAfterModule) {
  if (!Packing()) return;
  if (LOAD_Settings().diag)
    DIAG_Printf("End Module Types %d,%d\n", static_cast<int>(indexAfterModule), static_cast<int>(g_range.last));
  if (g_range.last < static_cast<std::int64_t>(indexAfterModule)) {
    g_range.last = static_cast<std::int64_t>(indexAfterModule) - 1;
  } else if (ELF_Settings().globalTypes != 1) {
    LOAD_ErrWrongItem();
  }
  // The types of the range stay where the type construction put them.
  g_range = ModuleTypes{};
}
