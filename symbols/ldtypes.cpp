/*
 * Keeps two hash tables, one of labels and one of type names, that point at records of the current
 * program, and finishes the program's types after loading. Both tables use the same hash function
 * and probe step and live in one shared state, which also holds the loader's type flags. A table
 * has to be created before it is filled; looking in an absent one finds nothing. The completion
 * pass walks the type list several times, filling in structures and virtual bases before it
 * replaces aliases by the types they stand for.
 */
#include "symbols/ldtypes.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/host/state.h"
#include "symbols/dwarf.h"
#include "symbols/dwtype.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symtype.h"

namespace {

// Both table sizes are prime and larger than this step, so repeated steps reach every slot before
// one comes round again. A new size must keep that property.
constexpr std::uint32_t kProbeStep = 9337;
constexpr std::uint32_t kSmallTable = 32779;
constexpr std::uint32_t kLargeTable = 100003;
// A search for a type name gives up after this many occupied slots, which bounds the cost of a
// miss in a crowded table.
constexpr std::uint32_t kTypeNameProbes = 49;

struct TableState {
  // Empty means not built; DWARF_LabelTableBuilt relies on that.
  std::vector<SymbolRecord*> labels;
  // Second result of ProbeLabels, valid until the next probe.
  std::uint32_t labelMissSlot = 0;
  std::vector<TypeRecord*> typeNames;
  LoaderTypeFlags flags;
};
TableState g_tables;

void TablesReset() { g_tables = TableState{}; }
KvnResetRegistration g_tablesReset(TablesReset);

std::uint32_t Word(const char* p) {
  std::uint32_t w;
  // The copy allows a word to start at any byte of a name, which a direct 32-bit read would not.
  std::memcpy(&w, p, 4);
  return w;
}

bool SameName(const char* a, std::uint32_t aLength, const char* b, std::uint32_t bLength) {
  return aLength == bLength && std::memcmp(a, b, aLength) == 0;
}

template <class T>
void Allocate(std::vector<T*>& table, std::uint32_t size) {
  try {
    // Also clears a table that already had entries.
    table.assign(size, nullptr);
  } catch (const std::bad_alloc&) {
    LOAD_Error("#load_memov");
  }
}

std::uint32_t NextSlot(std::uint32_t slot, std::uint32_t size) {
  // From slot 30000 in the small table the next is 39337 - 32779 = 6558.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(slot) + kProbeStep) % size);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ContainsDoubleUnderscoreDigit(const char* name, std::uint32_t length) {
  // The bound keeps all three characters inside the name, which is counted and not read up to a
  // zero. "f__1A" matches at its second character.
  for (std::uint32_t i = 0; i + 2 < length; ++i)
    if (name[i] == '_' && name[i + 1] == '_' && IsDigit(name[i + 2])) return true;
  return false;
}

bool TakesLabel(LabelDecoration decoration, const char* n, std::uint32_t length) {
  switch (decoration) {
    case LabelDecoration::UnderscoreDigit:
      return length >= 2 && n[0] == '_' && IsDigit(n[1]);
    case LabelDecoration::Cfront:
      return length >= 1 && n[0] == '_' && ContainsDoubleUnderscoreDigit(n, length);
    case LabelDecoration::Sf:
      return length >= 5 && std::memcmp(n, "__sf_", 5) == 0;
    case LabelDecoration::DoubleUnderscore:
      return (length >= 3 && n[0] == '_' && n[1] == '_' && IsDigit(n[2])) ||
             ContainsDoubleUnderscoreDigit(n, length);
    case LabelDecoration::Itanium:
      // A nested name that ends in "E" has no parameter codes behind it: "_ZN1A1xE" is taken, the
      // function "_ZN1A1fEv" is not.
      return length >= 4 && std::memcmp(n, "_ZN", 3) == 0 && n[length - 1] == 'E';
  }
  return false;
}

// Probes the label table; null with the stopping slot kept on a miss.
SymbolRecord* ProbeLabels(const char* name, std::uint32_t length) {
  auto& table = g_tables.labels;
  const auto size = static_cast<std::uint32_t>(table.size());
  g_tables.labelMissSlot = 0;
  if (!size || !length) return nullptr;
  std::uint32_t slot = DWARF_NameHash(name, length, true) % size;
  // Tests all slots but one. If none is empty or matches, the slot kept is the untested one, so a
  // caller that wants to store there must check it first.
  for (std::uint32_t probe = 0; probe + 1 < size; ++probe) {
    SymbolRecord* s = table[slot];
    if (!s) break;
    if (SameName(s->name, s->nameLength, name, length)) return s;
    slot = NextSlot(slot, size);
  }
  g_tables.labelMissSlot = slot;
  return nullptr;
}

// ---- The completion pass -------------------------------------------------------------------

bool IsStructure(const TypeRecord* t) { return t->kind == 6 || t->kind == 7; }
bool HasMembers(const TypeRecord* t) { return t->first && t->count; }

TypeMember* Members(TypeRecord* t) { return static_cast<TypeMember*>(t->first); }

// The size of a type through its aliases.
std::uint32_t TypeSize(const TypeRecord* t) {
  for (int steps = 0; t && t->kind == 12 && steps < 30; ++steps) t = static_cast<const TypeRecord*>(t->first);
  return t ? t->size : 0;
}

void DropBitFieldSizes(ProgramRecord& p) {
  for (TypeRecord* t = p.types.head; t; t = static_cast<TypeRecord*>(t->next)) {
    if (!IsStructure(t) || !HasMembers(t)) continue;
    TypeMember* m = Members(t);
    for (std::uint32_t i = 0; i < t->count; ++i) {
      // Static members have no place inside the object, so their bit data is left alone.
      if (!m[i].bitSize || !m[i].type || (m[i].access & kMemberStatic)) continue;
      const TypeRecord* type = m[i].type;
      const std::uint8_t kind = type->kind;
      const int bits = m[i].bitSize < 0 ? -m[i].bitSize : m[i].bitSize;
      // A field as wide as its type and starting on a byte is an ordinary member: 16 bits at
      // position 32 of a two-byte type lose their bit size, while the same field at position 36
      // keeps it. Structure members lose it wherever they start.
      const bool whole = (static_cast<std::uint32_t>(bits) == TypeSize(type) * 8 || bits == 127) &&
                         m[i].bitPosition % 8 == 0;
      if (kind == 6 || kind == 7 || kind == 4 || whole) m[i].bitSize = 0;
    }
  }
}

void CompleteStructures(ProgramRecord& p) {
  DWARF_InitTypeNameTable(p.types.count);
  // All structures with members are entered first, so an empty one can find its definition even if
  // that comes later in the list.
  for (TypeRecord* t = p.types.head; t; t = static_cast<TypeRecord*>(t->next))
    if (IsStructure(t) && t->nameLength && HasMembers(t)) DWARF_LookupTypeName(t, t->name, t->nameLength, true);
  std::string prefixed;
  for (TypeRecord* t = p.types.head; t; t = static_cast<TypeRecord*>(t->next)) {
    if (!IsStructure(t) || !t->nameLength || HasMembers(t)) continue;
    TypeRecord* found = DWARF_LookupTypeName(t, t->name, t->nameLength, false);
    if (!found || !HasMembers(found)) {
      // The definition may be stored with the keyword in its name, so "node" is also tried as
      // "struct node".
      prefixed.assign("struct ");
      prefixed.append(t->name, t->nameLength);
      found = DWARF_LookupTypeName(t, prefixed.data(), static_cast<std::uint32_t>(prefixed.size()), false);
    }
    if (!found || !HasMembers(found)) continue;
    t->count = found->count;
    t->size = found->size;
    // The member list is shared and not copied: both records now point at the same members.
    t->first = found->first;
    // The low three flag bits stay the record's own and the rest come from the definition: 0x05
    // and 0x4A give 0x4D.
    t->flags = static_cast<std::uint8_t>((t->flags & 0x07) | (found->flags & 0xF8));
  }
  DWARF_FreeTypeNameTable();
}

// Gives the virtual bases of a class the members that reach them, in the
// member slots reserved behind its member list.
void AddVirtualBaseMembers(TypeRecord* t, bool gnu) {
  ClassHeader* header = SYM_ClassHeaderOf(t->first);
  TypeMember* m = Members(t);
  // New members are written directly behind the existing ones, so the reserved slots are a hard
  // limit.
  const std::uint32_t limit = t->count + header->extraSlots;
  const std::uint32_t pointerBits = DWARF_PointerSize() * 8;
  std::uint32_t offset = 0;
  // Leaves the bit position just behind the last non-static member, where added members go.
  for (std::uint32_t i = 0; i < t->count; ++i)
    if (!(m[i].access & kMemberStatic))
      offset = m[i].bitPosition + (m[i].type ? TypeSize(m[i].type) * 8 : 0);
  // Bases come first in the member list, so searches for ordinary members start behind them.
  const std::uint32_t baseCount = header->baseCount;
  const auto findMember = [&](auto matches) -> std::uint32_t {
    for (std::uint32_t j = baseCount; j < t->count; ++j)
      if (!(m[j].access & kMemberStatic) && matches(m[j])) return j;
    return 0xFFFFFFFFu;
  };
  const auto add = [&](const std::string& name, TypeRecord* type, std::uint32_t position) -> std::uint32_t {
    // With no slot left nothing is written and 0xFFFFFFFF is returned, which setLow ignores.
    if (t->count >= limit) return 0xFFFFFFFFu;
    TypeMember& n = m[t->count];
    n = TypeMember{};
    const char* copy = nullptr;
    // The name is built in a temporary string, so its bytes must be stored with the symbols before
    // the member can point at them.
    n.nameLength = SYMLOAD_StoreBytes(&copy, name.data(), static_cast<std::uint32_t>(name.size()));
    n.name = copy;
    n.bitPosition = position;
    n.access = 0x10;
    n.bitSize = 0;
    n.type = type;
    return t->count++;
  };
  const auto setLow = [](TypeMember& base, std::uint32_t index) {
    if (index != 0xFFFFFFFFu) base.bitPosition = (base.bitPosition & 0xFFFF0000u) | (index & 0xFFFFu);
  };
  for (std::uint32_t i = 0; i < baseCount && i < t->count; ++i) {
    if (!(m[i].access & 0x04) || !m[i].type) continue;
    TypeRecord* base = m[i].type;
    const std::string baseName(base->name, base->nameLength);
    // Here the base's position is that of a pointer member. If such a member exists, its index
    // goes into the low half of the position.
    if (m[i].access & 0x40) {
      const std::uint32_t position = m[i].bitPosition;
      const std::uint32_t at = findMember([&](const TypeMember& x) { return x.bitPosition == position; });
      if (at != 0xFFFFFFFFu)
        setLow(m[i], at);
      else
        add("__P_" + baseName, DWARF_MakePointerType(DWARF_PredefinedType(7)), offset);
      continue;
    }
    std::uint32_t position = m[i].bitPosition;
    // In this layout the base object is placed behind the members so far; otherwise the recorded
    // position is used.
    if (gnu) {
      position = offset;
      offset += TypeSize(base) * 8;
    }
    if (add("__O_" + baseName, base, position) == 0xFFFFFFFFu) break;
    // The position now packs two member indexes. With five members after the addition, 5 * 65536 -
    // 1 is 0x4FFFF: the high half, 4, is the new object member and the low half, 0xFFFF, means no
    // pointer yet. setLow fills in the pointer below.
    m[i].bitPosition = t->count * 65536u - 1;
    std::uint32_t pointer = 0xFFFFFFFFu;
    if (gnu) {
      const std::string vb = "_vb$" + baseName;
      // A pointer already present under this name is used instead of adding a second one.
      pointer = findMember([&](const TypeMember& x) { return SameName(x.name, x.nameLength, vb.data(), static_cast<std::uint32_t>(vb.size())); });
      if (pointer != 0xFFFFFFFFu) m[pointer].access |= 0x10;
    }
    if (pointer == 0xFFFFFFFFu) {
      pointer = add("__P_" + baseName, DWARF_MakePointerType(base), offset);
      offset += pointerBits;
    }
    setLow(m[i], pointer);
  }
  // Marks the class as done; ELF_CompleteTypes passes over classes without extra slots.
  header->extraSlots = 0;
}

void ResolveTypeChains(ProgramRecord& p) {
  for (TypeRecord* t = p.types.head; t; t = static_cast<TypeRecord*>(t->next)) {
    if (t->kind != 12 || !t->first) continue;
    const TypeRecord* end = static_cast<const TypeRecord*>(t->first);
    // The step limit ends the walk on aliases that form a circle. Those are recognised by still
    // being an alias, or the starting record, and are left unchanged.
    for (int steps = 1; end && end->kind == 12 && steps < 30; ++steps) end = static_cast<const TypeRecord*>(end->first);
    if (!end || end->kind == 12 || end == t) continue;
    // The alias record is overwritten in place, so pointers to it stay valid and now see the final
    // type. A named alias keeps its own name.
    t->kind = end->kind;
    t->size = end->size;
    t->count = end->count;
    t->first = end->first;
    t->link = end->link;
    t->flags = static_cast<std::uint8_t>((t->flags & 0x07) | (end->flags & 0xF8));
    if (!t->nameLength) {
      t->name = end->name;
      t->nameLength = end->nameLength;
      t->flags |= end->flags & kTypeFlagNamed;
    }
  }
}

}  // namespace

std::uint32_t DWARF_NameHash(const char* name, std::uint32_t n, bool label) {
  if (!n) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(name);
  std::uint32_t h = n * 31u + b[n - 1] * 683u;
  // Words are read just where the length allows it; names under four bytes add their first byte
  // instead. For "ab" the sum is 2 * 31 + 98 * 683 + 97 = 67093.
  h += n < 4 ? b[0] : Word(name);
  if (n > 7) h += Word(name + 4) + Word(name + n - 4);
  // For 20 characters this is the word at offset 8, near the middle. Storing and searching must
  // pass the same label flag, or longer names land in different slots.
  if (label && n > 11) h += Word(name + (n / 8) * 4);
  return h;
}

// ---- Labels --------------------------------------------------------------------------------

void DWARF_BuildLabelTable(LabelDecoration decoration) {
  // An existing table is kept, so calls for several decorations add to one table.
  if (g_tables.labels.empty()) Allocate(g_tables.labels, kSmallTable);
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p) return;
  for (SymbolRecord* s = p->globals.head; s; s = s->next) {
    if (s->kind != kSymKindLabel || !TakesLabel(decoration, s->name, s->nameLength)) continue;
    const char* name = s->name;
    std::uint32_t length = s->nameLength;
    // The table holds these names without their leading underscore, so searches must leave it out
    // too.
    if (decoration == LabelDecoration::Cfront) {
      ++name;
      --length;
    }
    // The first label of a name stays, and a later duplicate is neither entered nor renamed.
    if (ProbeLabels(name, length)) continue;
    if (decoration == LabelDecoration::Cfront) {
      // Renaming moves the record's pointer one byte on in the same stored text.
      s->name = name;
      s->nameLength = static_cast<std::uint16_t>(length);
    }
    const std::uint32_t slot = g_tables.labelMissSlot;
    if (g_tables.labels[slot])
      SYMLOAD_CountHashOverflow();
    else
      g_tables.labels[slot] = s;
  }
}

bool DWARF_LabelTableBuilt() { return !g_tables.labels.empty(); }

SymbolRecord* DWARF_FindLabel(const char* name, std::uint32_t length) { return ProbeLabels(name, length); }

void DWARF_ReplaceLabel(SymbolRecord* record) {
  auto& table = g_tables.labels;
  if (table.empty() || !record) return;
  const auto size = static_cast<std::uint32_t>(table.size());
  std::uint32_t slot = DWARF_NameHash(record->name, record->nameLength, true) % size;
  // Stops at the same name or the first free slot, so the record takes over the old one's place or
  // becomes a new entry. A table without either counts an overflow and stays as it was.
  for (std::uint32_t probe = 0; probe + 1 < size; ++probe) {
    SymbolRecord* s = table[slot];
    if (!s || SameName(s->name, s->nameLength, record->name, record->nameLength)) {
      table[slot] = record;
      return;
    }
    slot = NextSlot(slot, size);
  }
  SYMLOAD_CountHashOverflow();
}

// Swapping with an empty vector gives the memory back, which clearing would not do.
void DWARF_FreeLabelTable() { std::vector<SymbolRecord*>().swap(g_tables.labels); }

// ---- Types ---------------------------------------------------------------------------------

void DWARF_InitTypeNameTable(std::uint32_t typeCount) {
  Allocate(g_tables.typeNames, typeCount <= 50000 ? kSmallTable : kLargeTable);
}

void DWARF_FreeTypeNameTable() { std::vector<TypeRecord*>().swap(g_tables.typeNames); }

std::uint32_t DWARF_TypeNameTableSize() { return static_cast<std::uint32_t>(g_tables.typeNames.size()); }

TypeRecord* DWARF_LookupTypeName(TypeRecord* type, const char* name, std::uint32_t length, bool insert) {
  auto& table = g_tables.typeNames;
  const auto size = static_cast<std::uint32_t>(table.size());
  if (!size || !length) return nullptr;
  std::uint32_t slot = DWARF_NameHash(name, length) % size;
  for (std::uint32_t probe = 0; probe < kTypeNameProbes; ++probe) {
    TypeRecord* t = table[slot];
    if (!t) break;
    // The earlier entry wins and is returned, so inserting a second type of the same name changes
    // nothing. A miss returns null even when the type was inserted.
    if (SameName(t->name, t->nameLength, name, length)) return t;
    slot = NextSlot(slot, size);
  }
  if (insert) table[slot] = type;
  return nullptr;
}

TypeRecord* DWARF_MakePointerType(TypeRecord* type) {
  TypeRecord t;
  t.kind = 1;
  t.first = type;
  t.size = DWARF_PointerSize();
  // Makes a new record at each call; existing pointers to the same type are not searched for.
  return SYMLOAD_AddType(t);
}

// Zero means equal, as with strcmp, so the result must not be read as a truth value. Both slashes
// count as the same character, making "a\b" and "a/b" equal, but case matters.
int DWARF_SamePath(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto x = static_cast<unsigned char>(*a == '\\' ? '/' : *a);
    const auto y = static_cast<unsigned char>(*b == '\\' ? '/' : *b);
    if (x != y) return static_cast<int>(static_cast<unsigned char>(*a)) - static_cast<unsigned char>(*b);
    if (!x) return 0;
  }
}

LoaderTypeFlags& ELF_TypeFlags() { return g_tables.flags; }

void ELF_FreeTypeTables() {
  if (ELF_Settings().packing) {
    SYMLOAD_FreeTypeTable();
    SYMLOAD_FreeTypeHash();
  }
  DWARF_FreeLabelTable();
  DWARF_FreeTypeNameTable();
}

void ELF_CompleteTypes() {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p) return;
  const ElfLoadSettings& s = ELF_Settings();
  const DwarfLoadFlags& units = DWARF_Flags();
  if (s.compiler != 0 && units.adaUnit && s.bugfix) DropBitFieldSizes(*p);
  if (g_tables.flags.emptyStructure) CompleteStructures(*p);
  if (units.cppUnit && !s.cfront) {
    // Just classes that have a header with reserved slots qualify, since the new members have
    // nowhere else to go.
    for (TypeRecord* t = p->types.head; t; t = static_cast<TypeRecord*>(t->next))
      if (t->kind == 6 && (t->flags & kTypeFlagClassHeader) && t->first && SYM_ClassHeaderOf(t->first)->extraSlots)
        AddVirtualBaseMembers(t, s.gnu);
  }
  // Comes last because aliases copy size, count and member list by value; made earlier, the copies
  // would miss what the steps above add.
  ResolveTypeChains(*p);
}
