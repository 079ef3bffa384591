// Where the ".debug_info" reader meets the type construction
// (symbols/dwtype.h): the predefined types of a load, the type entries, and
// the few types the program structure makes itself (function types of
// subprograms, references, declaration records).
#include "symbols/dwinfoint.h"
#include "symbols/dwtype.h"
#include "symbols/ldelf.h"

// The predefined types must exist before the table is filled, because each role is looked up among
// them by slot number.
void DWARF_CreatePredefinedTypesOfLoad() {
  DWARF_CreatePredefinedTypes();
  // The basic types by role, for the producer detection.
  const bool metaware = ELF_Settings().metaware;
  // The position is the role's BasicType value, the number the predefined slot. Roles may share a
  // type: positions 2 and 3 both take slot 1.
  static constexpr std::uint32_t kSlots[kBasicTypeCount] = {20, 21, 1, 1, 4, 7, 10, 24, 3, 6, 9, 12, 25, 14, 15, 13, 13};
  BasicTypeTable table = {};
  for (int i = 0; i < kBasicTypeCount; ++i) table[i] = DWARF_PredefinedType(kSlots[i]);
  // Done after the loop, which would otherwise overwrite this role with its usual slot.
  if (metaware) table[static_cast<int>(BasicType::UnsignedLongLong)] = DWARF_PredefinedType(26);
  DWARF_PublishBasicTypes(table);
}

TypeRecord* DWARF_UnknownType() { return DWARF_PredefinedType(0); }
TypeRecord* DWARF_VoidType() { return DWARF_PredefinedType(20); }

void DWARF_ReadTypeEntry(const DwarfEntryContext& e) {
  const std::uint8_t* abbrev = e.abbrev.position;
  switch (e.abbrev.tag) {
    case 0x01: DWARF_ReadArrayType(e.work, e.workSize, abbrev, e.index); break;
    case 0x02:
    case 0x13:
    case 0x17: DWARF_ReadStructureType(e.work, e.workSize, abbrev, e.index); break;
    case 0x04: DWARF_ReadEnumerationType(e.work, e.workSize, abbrev, e.index); break;
    case 0x0f:
    case 0x10: DWARF_ReadPointerType(e.work, e.workSize, abbrev, e.index); break;
    case 0x15: DWARF_ReadSubroutineType(e.work, e.workSize, abbrev, e.index); break;
    case 0x16: DWARF_ReadTypedef(e.work, e.workSize, abbrev, e.index); break;
    case 0x1f: DWARF_ReadPointerToMemberType(e.work, e.workSize, abbrev, e.index); break;
    case 0x20: DWARF_ReadSetType(e.work, e.workSize, abbrev, e.index); break;
    case 0x21: DWARF_ReadSubrangeType(e.work, e.workSize, abbrev, e.index); break;
    case 0x24: DWARF_ReadBaseType(e.work, e.workSize, abbrev, e.index); break;
    case 0x39: DWARF_ReadNamespace(e.work, e.workSize, abbrev, e.index); break;
    // Any tag without a case lands here, so a new kind of type entry needs its own case above.
    default: DWARF_ReadQualifierType(e.work, e.workSize, abbrev, e.index); break;  // 0x26, 0x2d, 0x35, 0x3b
  }
}

TypeRecord* DWARF_FunctionTypeOfEntry(const DwarfEntryContext&) {
  // The type comes from the shared attribute state, not from the entry passed in, so this must be
  // called before another entry's attributes are read.
  return DWARF_FunctionTypeOf(DWARF_Attributes().type);
}

TypeRecord* DWARF_ReferenceTo(TypeRecord* type) { return DWARF_MakeReferenceType(type); }

TypeRecord* DWARF_StoreDeclaration(std::int64_t index, std::uint8_t kind, TypeRecord* type, const char* name,
                                   std::uint32_t length) {
  // Set on every call, also for a record that gets no slot.
  DWARF_Flags().declarationLinks = true;
  TypeRecord t;
  t.kind = kind;
  t.flags = kind == 28 ? 0x04 : 0;
  t.first = type;
  // Entry indices start at 1 here: zero or a negative index makes a record tied to no entry, while
  // index 5, say, is stored in slot 5. The test also keeps negative values from the unsigned cast
  // below.
  if (index <= 0) return DWARF_NewType(t, name, length);
  return DWARF_StoreType(static_cast<std::uint32_t>(index), t, name, length);
}
