// The compilation units of the entry reader as the line reader sees them,
// and the load's unit tables that merge units named after header files.
#include <cstring>
#include <string_view>

#include "symbols/dwarf.h"
#include "symbols/dwline.h"
#include "symbols/ldtypes.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"

namespace {

// Takes a unit out of the chain of the module it was chained to.
void Unchain(ModuleRecord* unit) {
  ModuleRecord* first = unit->primaryPiece;
  if (!first) return;
  for (ModuleRecord* r = first; r; r = r->nextPiece) {
    if (r->nextPiece == unit) {
      r->nextPiece = unit->nextPiece;
      break;
    }
  }
  unit->nextPiece = nullptr;
  unit->primaryPiece = nullptr;
}

void SetOwner(ModuleRecord* unit, ModuleRecord* owner) {
  if (!unit->primaryPiece) {
    // The records chained behind the unit under its old name stay
    // together: the first of them becomes the owner of the later ones.
    ModuleRecord* first = nullptr;
    for (ModuleRecord* r = unit->nextPiece; r; r = r->nextPiece) {
      if (r->primaryPiece != unit) continue;
      r->primaryPiece = first;
      if (!first) first = r;
    }
    unit->nextPiece = nullptr;
  } else {
    Unchain(unit);
  }
  ModuleRecord* tail = owner;
  for (int guard = 0; tail->nextPiece && guard < 1000000; ++guard) tail = tail->nextPiece;
  tail->nextPiece = unit;
  unit->primaryPiece = owner;
}

void SetFullPath(ModuleRecord* unit, const char* path) {
  DwarfModule* d = DWARF_AsUnit(unit);
  if (!d) return;
  const char* stored = nullptr;
  SYMLOAD_StoreBytes(&stored, path, static_cast<std::uint32_t>(std::string_view(path).size()));
  d->unit.fullPath = stored;
}

}  // namespace

std::vector<DwarfLineUnit> DWARF_CollectLineUnits(ModuleRecord* first) {
  std::vector<DwarfLineUnit> units;
  for (ModuleRecord* m = first; m; m = static_cast<ModuleRecord*>(m->next)) {
    const DwarfModule* d = DWARF_AsUnit(m);
    if (!d || d->unit.lineTableOffset == 0xFFFFFFFFu) continue;
    DwarfLineUnit u;
    u.module = m;
    u.owner = m->primaryPiece;
    u.lineOffset = d->unit.lineTableOffset;
    if (d->unit.compDir) u.compDir = d->unit.compDir;
    if (d->unit.fullPath) u.fullPath = d->unit.fullPath;
    u.placedAtZero = d->unit.placedAtZero != 0;
    u.read = d->unit.one != 0;
    if (const LoadedFileEntry* e = SYM_LoadedFileAt(static_cast<int>(m->loadedFileIndex)))
      u.producer.assign(e->text, strnlen(e->text, sizeof e->text));
    for (const DwarfDeclLine* l = d->unit.declLines; l; l = l->next)
      u.declarations.push_back(DwarfDeclarationLine{l->address, l->file, l->line});
    units.push_back(std::move(u));
  }
  return units;
}

DwarfLineModuleServices DWARF_LineModuleServices() {
  DwarfLineModuleServices s;
  s.findByName = &DWARF_FindModule;
  s.findByPath = &DWARF_FindModuleByPath;
  s.enterByName = &DWARF_EnterModule;
  s.enterByPath = &DWARF_EnterModuleByPath;
  s.setOwner = &SetOwner;
  s.setFullPath = &SetFullPath;
  s.markMerged = [] { DWARF_Flags().unitsMerged = true; };
  return s;
}

int DWARF_LoadLineTables(bool bigEndian) {
  DwarfLineSection section = DWARF_LineSection();
  section.bigEndian = bigEndian;
  DWARF_SetLineSection(section);
  std::uint64_t bytes = 0;
  if (DWARF_ReadLineTables(&bytes)) return 1;
  ELF_FreeTypeTables();
  ELF_CompleteTypes();
  DWARF_FixUpProgram();
  return 0;
}
