// Where the ".debug_info" reader meets the type construction: the
// predefined types of a load, the type entries, and the few types the
// program structure makes itself (function types of subprograms,
// references, declaration records).
#include <cstring>

#include "symbols/dwinfoint.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"

namespace {

TypeRecord* g_unknown = nullptr;
TypeRecord* g_void = nullptr;

TypeRecord* Named(std::uint8_t kind, const char* name) {
  TypeRecord t;
  t.kind = kind;
  t.flags = kTypeFlagNamed | kTypeFlagBasic;
  return SYMLOAD_AddNamedType(t, name, static_cast<std::uint32_t>(std::strlen(name)));
}

// Completes a placeholder in place or makes a new record for a slot.
TypeRecord* StoreInSlot(std::int64_t index, const TypeRecord& tmpl, const char* name, std::uint32_t length) {
  TypeRecord* slot = index > 0 ? DWARF_EntrySlot(index) : nullptr;
  if (slot && slot->kind == 15) {
    SYMLOAD_SetTypeName(slot, name, length);
    slot->kind = tmpl.kind;
    slot->flags |= tmpl.flags;
    slot->first = tmpl.first;
    slot->count = tmpl.count;
    slot->size = tmpl.size;
    slot->link = tmpl.link;
    return slot;
  }
  TypeRecord* t = SYMLOAD_AddNamedType(tmpl, name, length);
  if (index > 0) DWARF_SetEntrySlot(index, t);
  return t;
}

}  // namespace

void DWARF_CreatePredefinedTypesOfLoad() {
  g_unknown = Named(13, "UNKNOWN");
  g_void = Named(13, "void");
}

TypeRecord* DWARF_UnknownType() {
  if (!g_unknown) DWARF_CreatePredefinedTypesOfLoad();
  return g_unknown;
}

TypeRecord* DWARF_VoidType() {
  if (!g_void) DWARF_CreatePredefinedTypesOfLoad();
  return g_void;
}

void DWARF_ReadTypeEntry(const DwarfEntryContext& e) {
  DWARF_ResetAttributes();
  DWARF_ReadAttributes(e.abbrev.attributes);
  if (e.abbrev.hasChildren) {
    DwarfScope s;
    s.kind = kScopeOther;
    DWARF_PushScope(s);
  }
}

TypeRecord* DWARF_FunctionTypeOfEntry(const DwarfEntryContext&) {
  TypeRecord t;
  t.kind = 11;
  TypeRecord* result = DWARF_Attributes().type;
  t.first = result ? result : DWARF_VoidType();
  return SYMLOAD_AddType(t);
}

TypeRecord* DWARF_ReferenceTo(TypeRecord* type) {
  TypeRecord t;
  t.kind = 20;
  t.size = 4;
  t.first = type;
  return SYMLOAD_AddType(t);
}

TypeRecord* DWARF_StoreDeclaration(std::int64_t index, std::uint8_t kind, TypeRecord* type, const char* name,
                                   std::uint32_t length) {
  DWARF_Flags().declarationLinks = true;
  TypeRecord t;
  t.kind = kind;
  t.flags = kind == 28 ? 0x04 : 0;
  t.first = type;
  return StoreInSlot(index, t, name, length);
}
