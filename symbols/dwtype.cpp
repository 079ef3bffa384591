// DWARF type entries into type records.
#include "symbols/dwtype.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "symbols/dwarf.h"
#include "symbols/ldelf.h"
#include "symbols/ldtypes.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"

namespace {

// Tags read by the handlers themselves.
constexpr std::uint32_t kTagMember = 0x0d;
// These match the tag values of the DWARF standard, so they are compared directly with the tag of
// a decoded abbreviation.
constexpr std::uint32_t kTagInheritance = 0x1c;
constexpr std::uint32_t kTagSubrange = 0x21;
constexpr std::uint32_t kTagEnumerator = 0x28;
constexpr std::uint32_t kTagSubprogram = 0x2e;
constexpr std::uint32_t kTagTemplateType = 0x2f;
constexpr std::uint32_t kTagTemplateValue = 0x30;
constexpr std::uint32_t kTagVariable = 0x34;
constexpr std::uint32_t kTagClass = 0x02;
constexpr std::uint32_t kTagStructure = 0x13;
constexpr std::uint32_t kTagUnion = 0x17;

// Predefined slots used here.
constexpr std::uint32_t kChar = 1;
// Indexes for DWARF_PredefinedType. The record behind a slot carries the size that OfSize compares
// with the size of an entry.
constexpr std::uint32_t kUnsignedChar = 3;
constexpr std::uint32_t kShort = 4;
constexpr std::uint32_t kUnsignedShort = 6;
constexpr std::uint32_t kInt = 7;
constexpr std::uint32_t kUnsignedInt = 9;
constexpr std::uint32_t kLong = 10;
constexpr std::uint32_t kUnsignedLong = 12;
constexpr std::uint32_t kFloat = 14;
constexpr std::uint32_t kDouble = 15;
constexpr std::uint32_t kVoid = 20;
constexpr std::uint32_t kBool = 21;
constexpr std::uint32_t kLongLong = 24;
constexpr std::uint32_t kUnsignedLongLong = 25;

constexpr std::uint32_t kDimensionMax = 12;
constexpr std::size_t kNameMax = kDwarfNameBufferSize;
// Stands for "no virtual table pointer found yet" where otherwise an index into the member list is
// held, so index 0 stays usable.
constexpr std::uint16_t kNoVptr = 0xFFFF;
// Method access bit: a static method.
constexpr std::uint8_t kMethodStaticFlag = 0x08;

// While this is true the handlers do not share records: a base type, qualifier or typedef gets a
// record of its own even when an equal one exists.
bool Packing() { return ELF_Settings().packing != 0; }

// Handlers that read their children themselves nest without the scope
// stack; they are held to its depth all the same.
int g_nesting = 0;
// Scoped counter for one level of handler recursion. Declare it first in a handler, so that every
// way out, early returns included, counts the level down again.
class Nesting {
 public:
  Nesting() {
    // The test comes before the increment because a constructor left by an exception runs no
    // destructor, and the count would then stay one too high.
    if (g_nesting >= kDwarfScopeMax) LOAD_ErrWrongItem();
    ++g_nesting;
  }
  ~Nesting() { --g_nesting; }
  // A copy would count down a second time for a single count up.
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
};
TypeRecord* Void() { return DWARF_PredefinedType(kVoid); }

// The attributes of the entry at abbrev, read after every field was reset.
DwarfAbbrev BeginEntry(const std::uint8_t* abbrev) {
  // The order is fixed: decode and reset here, then the handler sets its own defaults, then
  // ReadAttributes. Defaults set before the reset would be lost, and those set after the read
  // would overwrite what the entry states.
  DwarfAbbrev a = DWARF_DecodeAbbrev(abbrev);
  DWARF_ResetAttributes();
  return a;
}
// Fills the shared attribute fields. Reading a child entry overwrites them, so handlers copy what
// they still need before they go on to the children.
void ReadAttributes(const DwarfAbbrev& a) { DWARF_ReadAttributes(a.attributes); }
void NoChildren(const DwarfAbbrev& a) {
  // The handlers that call this never walk a child list, so an entry that has one is refused
  // instead of being left half read.
  if (a.hasChildren) LOAD_ErrWrongItem();
}

// Copies the name out of the shared buffer, so the result outlives the next entry. The stated
// length can exceed the capacity of the buffer; then only the part that fits is taken.
std::string EntryName() {
  const DwarfEntryAttributes& at = DWARF_Attributes();
  if (!at.nameBuffer || !at.nameLength) return {};
  return std::string(at.nameBuffer, at.nameLength < at.nameCapacity ? at.nameLength : at.nameCapacity);
}

// A null type matches nothing. Two empty names do match, so an unnamed qualifier over an unnamed
// target counts as having the same name as its target.
bool SameName(const TypeRecord* t, const std::string& name) {
  return t && t->nameLength == name.size() && std::memcmp(t->name, name.data(), name.size()) == 0;
}

std::uint32_t Length(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }

// Names of records and side records: in the arena, or with the type pool
// for pool records.
const char* StoreName(const char* name, std::uint32_t length, bool pooled, std::uint16_t* stored) {
  // An empty name becomes a static empty string and not null, so a stored name can be read without
  // a test.
  if (!length) {
    *stored = 0;
    return "";
  }
  if (pooled) {
    // The extra byte holds the terminating zero, which is not part of the stored length.
    auto* copy = static_cast<char*>(SYMLOAD_AllocTypeEntry(length + 1));
    std::memcpy(copy, name, length);
    copy[length] = 0;
    *stored = static_cast<std::uint16_t>(length);
    return copy;
  }
  // The length to keep is the one SYMLOAD_StoreBytes returns, not the one asked for.
  const char* copy = nullptr;
  *stored = SYMLOAD_StoreBytes(&copy, name, length);
  return copy;
}
// Side records stay in the arena also with "PACK": the records made in
// place (placeholders of the arena among them) point at them.
bool PoolActive() { return false; }

// Side records of types: in the arena with their records.
void* TypeList(std::uint32_t size) { return SYMLOAD_Alloc(size); }

// Completes a placeholder (or an alias of the same name) in place.
void CompleteInPlace(TypeRecord* r, const TypeRecord& tmpl, const char* name, std::uint32_t length) {
  // The record keeps its address, which is the point of this step: pointers taken while it was a
  // placeholder now see the finished type. Flags are added and not replaced, so the record's own
  // pooled bit survives.
  std::uint16_t stored = 0;
  // The pooled bit of the record being completed decides where the name goes, so a name lives in
  // the same storage as its record.
  r->name = StoreName(name, length, (r->flags & kTypeFlagPooled) != 0, &stored);
  r->nameLength = stored;
  r->first = tmpl.first;
  r->count = tmpl.count;
  r->size = tmpl.size;
  r->link = tmpl.link;
  r->flags |= tmpl.flags;
  r->kind = tmpl.kind;
}

TypeRecord Template(std::uint8_t kind, std::uint32_t size = 0, void* first = nullptr, std::uint32_t count = 0,
                    std::uint8_t flags = 0) {
  // Builds a record on the stack for the store step. The name is passed separately, and fields not
  // set here, such as link and containingClass, keep the defaults of the record type.
  TypeRecord t;
  t.kind = kind;
  t.size = size;
  t.first = first;
  t.count = count;
  t.flags = flags;
  return t;
}

// Lets the slot of an entry take an existing type (no record made); a
// placeholder there is completed from it so that earlier references see it.
void TakeType(std::uint32_t index, TypeRecord* type) {
  // An empty slot simply shares the existing record. A slot of kind 15 cannot be swapped, since
  // others already point at it, so it receives a copy of the contents. A slot of another kind is
  // left alone.
  TypeRecord* slot = DWARF_EntrySlot(index);
  if (!slot) {
    DWARF_SetEntrySlot(index, type);
  } else if (slot->kind == 15) {
    CompleteInPlace(slot, *type, type->name, type->nameLength);
    // CompleteInPlace merged the flags of both records. They are set again here so that all come
    // from the source except the pooled bit, which tells where this very record lives.
    slot->flags = static_cast<std::uint8_t>((slot->flags & kTypeFlagPooled) | (type->flags & ~kTypeFlagPooled));
  }
}

bool SlotEmpty(std::uint32_t index) { return DWARF_EntrySlot(index) == nullptr; }

// Reads the children of an entry whose children have no meaning here.
void SkipChildren(std::uint8_t* buffer, std::uint32_t size) {
  // The children must be read even though nothing is kept, because the reader only gets past the
  // list by consuming it up to the null code.
  std::uint32_t child = 0;
  while (const std::uint8_t* code = DWARF_ReadChildCode(&child)) DWARF_ProcessSubtree(buffer, size, code, child);
}

// Looks through one level of alias (kind 12), whose own size is stored as 0. A missing type gives
// 0, which the caller replaces with a default.
std::uint32_t StorageSize(const TypeRecord* type) {
  if (type && type->kind == 12 && type->first) type = static_cast<const TypeRecord*>(type->first);
  return type ? type->size : 0;
}

// ---- Base types ----------------------------------------------------------------------------

struct BaseChoice {
  // What a base type entry turns into: the kind, size count and target for a new record, the name
  // for an unnamed entry, and in candidate a predefined record that may be shared instead. A null
  // candidate means a new record is needed.
  std::uint8_t kind = 0;
  const char* canonical = "undef";
  TypeRecord* candidate = nullptr;
  std::uint32_t count = 0;
  void* first = nullptr;
};

// The slot must exist, as its record is read without a test. Null means the predefined type has
// another size on this target.
TypeRecord* OfSize(std::uint32_t slot, std::uint32_t size) {
  TypeRecord* t = DWARF_PredefinedType(slot);
  return t->size == size ? t : nullptr;
}

// "int" or "long" (or their unsigned forms) of the entry's size.
TypeRecord* IntOrLong(std::uint32_t intSlot, std::uint32_t longSlot, std::uint32_t size, const std::string& name) {
  // Int and long can have the same size. With both at 4 bytes, int wins unless the entry's name
  // equals that of the long record; with int at 4 and long at 8, a size of 4 can only give int.
  TypeRecord* i = OfSize(intSlot, size);
  TypeRecord* l = OfSize(longSlot, size);
  if (l && (!i || SameName(l, name))) return l;
  return i;
}

// The size is passed by reference because an address or bool entry without one receives its
// default here, and the caller stores the changed value.
BaseChoice ChooseBase(std::uint32_t encoding, std::uint32_t& size, const std::string& name) {
  BaseChoice c;
  switch (encoding) {
    case 0:
      c = {13, "void", Void()};
      break;
    case 1:
      c = {1, "address", nullptr, 0, Void()};
      if (!size) size = DWARF_PointerSize();
      break;
    case 2:
      if (!size) size = 1;
      c = {19, "bool", OfSize(kBool, size)};
      break;
    case 4:
      // Floating types use count to tell the two forms apart: 1 for a 4-byte float, 2 for all
      // other sizes. A 16-byte type is thus stored as kind 8 with count 2 and size 16. The
      // predefined record must carry the same count to be shared.
      if (size == 4) {
        c = {8, "float", OfSize(kFloat, 4), 1};
        if (c.candidate && c.candidate->count != 1) c.candidate = nullptr;
      } else {
        c = {8, "double", OfSize(kDouble, size), 2};
        if (c.candidate && c.candidate->count != 2) c.candidate = nullptr;
      }
      // Returns early because the check at the end rejects candidates with a nonzero count, which
      // would throw out every floating type.
      return c;
    case 5:
    case 6:
      // Size decides the type, not the encoding: a plain signed and a signed char entry of 1 byte
      // both become char. Size 0 is taken as void, and a size with no case of its own falls to the
      // int branch, where the candidate is null if neither int nor long fits.
      if (size == 0)
        c = {13, "void", Void()};
      else if (size == 1)
        c = {2, "char", OfSize(kChar, 1)};
      else if (size == 2)
        c = {2, "short", OfSize(kShort, 2) ? OfSize(kShort, 2) : OfSize(kChar, 2)};
      else if (size == 8)
        c = {2, "long long", OfSize(kLongLong, 8)};
      else
        c = {2, "int", IntOrLong(kInt, kLong, size, name)};
      break;
    case 7:
    case 8:
      // Mirrors the signed case with kind 3, except that size 0 has no branch of its own and ends
      // up as unsigned int.
      if (size == 1)
        c = {3, "unsigned char", OfSize(kUnsignedChar, 1)};
      else if (size == 2)
        c = {3, "unsigned short", OfSize(kUnsignedShort, 2) ? OfSize(kUnsignedShort, 2) : OfSize(kUnsignedChar, 2)};
      else if (size == 8)
        c = {3, "unsigned long long", OfSize(kUnsignedLongLong, 8)};
      else
        c = {3, "unsigned int", IntOrLong(kUnsignedInt, kUnsignedLong, size, name)};
      break;
    default:
      c = {0, "undef", nullptr};
      break;
  }
  // For the integer-like kinds a nonzero count marks a record that is something other than the
  // plain type, so it is not shared.
  if (c.candidate && c.candidate->count != 0) c.candidate = nullptr;
  return c;
}

// ---- Structures ------------------------------------------------------------------------------

struct StructureBuild {
  // Working state of one structure while its children are read; the final records are laid out
  // once all of them are known. The first entries of members, as many as bases says, are the base
  // classes, and methods and methodThis run in parallel.
  std::uint8_t kind = 6;
  std::string name;     // as stored ("struct S" in C)
  std::string tagName;  // the entry's own name
  bool cUnit = false;
  // Members and bases without a stated access are public, except in a C++
  // class.
  bool publicByDefault = true;
  bool basesPublicByDefault = true;
  std::vector<TypeMember> members;
  std::vector<MethodEntry> methods;
  std::vector<bool> methodThis;  // per method: it has an object pointer
  std::uint32_t bases = 0;
  // Index into members, not an offset. It has to be moved whenever something is inserted in front
  // of it.
  std::uint16_t vptr = kNoVptr;
  std::uint8_t flags = 0;
  bool templateOpen = false;
};

void SetName(TypeMember& m, const std::string& name) {
  std::uint16_t stored = 0;
  m.name = StoreName(name.data(), Length(name), PoolActive(), &stored);
  m.nameLength = stored;
}

// Searching backwards from position 0 can only match at the start, so the rest of the string is
// not scanned.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A member location: the byte offset, or fallback.
std::int64_t MemberOffset(std::int64_t fallback) {
  // Must be called before another entry is read, as it works on the shared attribute fields. A
  // register location gives a warning and the fallback; with no location the fallback is returned
  // silently. ReadMember passes -1 to recognise static members by it.
  const DwarfEntryAttributes& at = DWARF_Attributes();
  if (at.locationClass == kDwarfLocRegister) {
    LOAD_WarnWrongItem();
    return fallback;
  }
  if (at.locationClass == kDwarfLocList) return at.locationListOffset;
  if (at.locationClass == kDwarfLocAddress) return at.location.value;
  return fallback;
}

std::string Decimal(std::uint64_t v) { return std::to_string(v); }

// The linkage name of a static data member.
std::string StaticMemberLinkage(const StructureBuild& s, const std::string& member) {
  // Two naming schemes. For owner "A::B" and member "x" the first gives "_ZN1A1B1xE", with each
  // part of the owner preceded by its length. The second gives "x__4A::B", with one length for the
  // whole owner.
  if (DWARF_Flags().gcc3) {
    std::string out = "_ZN";
    std::size_t from = 0;
    const std::string& owner = s.tagName;
    for (;;) {
      const std::size_t at = owner.find("::", from);
      const std::string part = owner.substr(from, at == std::string::npos ? std::string::npos : at - from);
      out += Decimal(part.size()) + part;
      if (at == std::string::npos) break;
      // Skips the two colons, so the next part starts at its first letter.
      from = at + 2;
    }
    return out + Decimal(member.size()) + member + "E";
  }
  return member + "__" + Decimal(s.tagName.size()) + s.tagName;
}

SymbolRecord* FindGlobalLabel(const std::string& name) {
  // The table is built at the first lookup. The decoration is chosen then and must agree with the
  // scheme StaticMemberLinkage uses, which tests the same flag.
  if (!DWARF_LabelTableBuilt())
    DWARF_BuildLabelTable(DWARF_Flags().gcc3 ? LabelDecoration::Itanium : LabelDecoration::DoubleUnderscore);
  return DWARF_FindLabel(name.data(), Length(name));
}

// A new global variable of a static member (at start) that takes the place
// of the label of its linkage name.
SymbolRecord* NewStaticVariable(std::uint32_t start, AccessWord access, const std::string& name, TypeRecord* type,
                                bool external) {
  SymbolRecord head;
  head.start = start;
  head.end = start - 1;
  head.access = access;
  head.kind = kSymKindVariable;
  DwarfModule* module = DWARF_CurrentModule();
  // A variable is marked local (0x42) only if it is not external and a current module exists to
  // own it; without a module it gets the external value 0x41.
  head.flags = (external || !module) ? 0x41 : 0x42;
  head.parent = module;
  SymbolRecord* v = SYMLOAD_AddGlobal(head, name.data(), Length(name));
  // The type is set after the record has been added, through a cast that relies on
  // SYMLOAD_AddGlobal handing back a global record.
  static_cast<GlobalRecord*>(v)->type = type;
  return v;
}

// The variable of a static member found as a global symbol: the symbol
// itself when it is a variable, else a new global variable in its place.
SymbolRecord* StaticMemberVariable(SymbolRecord* found, const std::string& linkage, TypeRecord* type,
                                   bool external) {
  // A symbol that is a variable already is used as it is, and its type is left unchanged.
  if (found->kind == kSymKindVariable) return found;
  SymbolRecord* v = NewStaticVariable(found->start, found->access, linkage, type, external);
  // The label gives way to the variable, so that a later lookup of the same linkage name can end
  // at the test above instead of making a second variable.
  DWARF_ReplaceLabel(v);
  return v;
}

// A declaration record (kind 31) in the slot of an entry; a declaration
// already there stays.
void StoreDeclaration(std::uint32_t index, TypeRecord* type, const std::string& name) {
  // The flag is set even when the slot already holds a declaration. That early return also lets
  // callers store the same entry twice without reaching the error in DWARF_StoreType.
  DWARF_Flags().declarationLinks = true;
  const TypeRecord* slot = DWARF_EntrySlot(index);
  if (slot && slot->kind == 31) return;
  DWARF_StoreType(index, Template(31, 0, type), name.data(), Length(name));
}

void ReadMember(StructureBuild& s, std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                std::uint32_t index);

void AddDataMember(StructureBuild& s, const std::string& name, TypeRecord* type, std::int64_t offset,
                   std::uint32_t bitOffset, std::uint32_t bitSize, std::uint32_t byteSize, std::uint8_t access) {
  TypeMember m;
  SetName(m, name);
  m.type = type;
  m.access = access;
  // An ordinary member just has its byte offset turned into bits: offset 12 gives position 96.
  if (!bitSize) {
    m.bitPosition = static_cast<std::uint32_t>(offset * 8);
  } else {
    // The size ends up in a signed 8-bit field whose sign has a meaning of its own, so 127 is the
    // largest width that fits.
    if (bitSize > 127) bitSize = 127;
    // The storage unit is the size stated by the entry, else that of the type, else 4 bytes. The
    // little-endian formula needs it because the entry counts bit offsets from the most
    // significant end of the unit.
    std::uint32_t storage = byteSize ? byteSize : StorageSize(type);
    if (!storage) storage = 4;
    if (DWARF_Sections().bigEndian) {
      m.bitPosition = static_cast<std::uint32_t>(offset * 8 + bitOffset);
      m.bitSize = static_cast<std::int8_t>(bitSize);
    } else {
      // Turns the offset from the top into a position from the bottom. A 3-bit field with bit
      // offset 29 in a 4-byte unit at offset 0 gives (4 + 0) * 8 - 29 - 3 = 0, the lowest bits.
      // The negative size marks this numbering; big-endian sizes stay positive.
      m.bitPosition = static_cast<std::uint32_t>((storage + offset) * 8 - bitOffset - bitSize);
      m.bitSize = static_cast<std::int8_t>(-static_cast<int>(bitSize));
    }
  }
  // The virtual table pointer is recognised by its name alone. Finding one here also stops
  // DWARF_ReadStructureType from adding its own.
  if (name == "__VPTR" || name == "__vptr" || StartsWith(name, "_vptr.") || StartsWith(name, "_vptr$")) {
    m.access |= 0x10;
    // Taken before the push below, so the current count is the index this member will get.
    s.vptr = static_cast<std::uint16_t>(s.members.size());
  } else if (StartsWith(name, "__b_") || StartsWith(name, "__v_")) {
    m.access |= 0x10;
  }
  s.members.push_back(m);
}

void ReadMember(StructureBuild& s, std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                std::uint32_t index) {
  const Nesting nesting;
  const DwarfAbbrev a = BeginEntry(abbrev);
  DwarfEntryAttributes& at = DWARF_Attributes();
  // The default goes in before the attributes are read, so a stated access replaces it: 0 is
  // public, 2 is private.
  at.accessBits = s.publicByDefault ? 0 : 2;
  at.type = nullptr;
  ReadAttributes(a);
  const std::string name = EntryName();
  TypeRecord* type = at.type;
  // A missing location means different things by kind. In a union each member starts at 0, so the
  // fallback is 0 and the member is ordinary data. In a structure the fallback is -1, which sends
  // the member to the static branch below.
  const std::int64_t offset = MemberOffset(s.kind == 7 ? 0 : -1);
  const std::uint8_t access = at.accessBits;
  if (offset != -1) {
    AddDataMember(s, name, type, offset, at.bitOffset, at.bitSize, at.byteSize, access);
  } else {
    // A static data member, declared here and defined as a global symbol.
    if (at.declaration == 1) StoreDeclaration(index, type, name);
    const std::string linkage = StaticMemberLinkage(s, name);
    const bool external = at.external != 0;
    // A static member joins the list only when its symbol exists. Without one the type has no such
    // member, though a declaration may have been stored above.
    if (SymbolRecord* found = FindGlobalLabel(linkage)) {
      TypeMember m;
      SetName(m, name);
      m.type = type;
      m.access = static_cast<std::uint8_t>(access | kMemberStatic);
      m.staticVariable = StaticMemberVariable(found, linkage, type, external);
      s.members.push_back(m);
      // Stored whether or not the entry called itself a declaration. If the call above has already
      // done it, this one changes nothing.
      StoreDeclaration(index, type, name);
    }
  }
  if (!a.hasChildren) return;
  std::uint32_t child = 0;
  while (const std::uint8_t* code = DWARF_ReadChildCode(&child)) {
    // Nested members are added to the same structure, so they appear as members of it and not of
    // their parent entry.
    if (DWARF_DecodeAbbrev(code).tag == kTagMember)
      ReadMember(s, buffer, size, code, child);
    else
      DWARF_ProcessSubtree(buffer, size, code, child);
  }
}

void ReadInheritance(StructureBuild& s, const std::uint8_t* abbrev) {
  const DwarfAbbrev a = BeginEntry(abbrev);
  NoChildren(a);
  DwarfEntryAttributes& at = DWARF_Attributes();
  at.accessBits = s.basesPublicByDefault ? 0 : 2;
  at.type = nullptr;
  ReadAttributes(a);
  TypeMember m;
  m.type = at.type;
  m.access = at.accessBits;
  // A location with an indirection of 2 identifies a virtual base: its place has to be looked up
  // at run time, so no fixed position can be stored.
  const bool virtualBase = at.locationClass != kDwarfLocNone && at.locationClass != kDwarfLocList &&
                           at.location.indirection == 2;
  const std::int64_t offset = MemberOffset(0);
  if (virtualBase) {
    m.bitPosition = 0;
    m.access |= 0x40;
    // For a virtual base bitSize does not hold a width but the offset used to find the base.
    m.bitSize = static_cast<std::int8_t>(at.location.virtualBaseOffset);
  } else {
    m.bitPosition = static_cast<std::uint32_t>(offset * 8);
  }
  s.flags |= kTypeFlagComplete;
  // Bases go behind those already there and in front of all data, whatever the order of the
  // entries. This keeps the rule that the first s.bases members are the bases.
  s.members.insert(s.members.begin() + s.bases, m);
  ++s.bases;
  // The insertion has moved the table pointer by one place: found at index 0, it is at index 1
  // after the first base.
  if (s.vptr != kNoVptr) ++s.vptr;
}

void ReadTemplateParameter(StructureBuild& s, const std::uint8_t* abbrev) {
  const DwarfAbbrev a = BeginEntry(abbrev);
  NoChildren(a);
  DwarfEntryAttributes& at = DWARF_Attributes();
  at.type = nullptr;
  ReadAttributes(a);
  // The argument list is built up in the stored name. With "S" and the parameters "T" and "U" it
  // grows to "S<T," and then "S<T,U,"; DWARF_ReadStructureType turns the last comma into ">". A
  // trailing comma therefore means that the list is open.
  std::string& n = s.name;
  // A name that carries its template arguments already stays as it is.
  if (!n.empty() && n.back() == '>') return;
  if (n.empty() || n.back() != ',') n += '<';
  const std::string name = EntryName();
  // The text for an argument is the parameter's own name if it has one, else its nonzero value,
  // else the name of its type, else X.
  const auto value = static_cast<std::int32_t>(at.constant[0]);
  if (!name.empty())
    n += name;
  else if (value != 0)
    n += std::to_string(value);
  else if (at.type && at.type->nameLength)
    n.append(at.type->name, at.type->nameLength);
  else
    n += 'X';
  n += ',';
  s.templateOpen = true;
}

// A static data member in the form of a variable entry.
void ReadStaticVariable(StructureBuild& s, const std::uint8_t* abbrev, std::uint32_t index) {
  const DwarfAbbrev a = BeginEntry(abbrev);
  NoChildren(a);
  DwarfEntryAttributes& at = DWARF_Attributes();
  at.external = 0;
  // Neither 0 nor 1, so an entry that does not mention the attribute is not taken for a
  // declaration.
  at.declaration = -1;
  at.type = nullptr;
  at.accessBits = s.publicByDefault ? 0 : 2;
  // The linkage name is only collected when a buffer is supplied, and the length is cleared so
  // that a name from an earlier entry cannot show through.
  at.linkageBuffer = DWARF_LinkageNameBuffer();
  at.linkageLength = 0;
  ReadAttributes(a);
  const std::string name = EntryName();
  TypeRecord* type = at.type;
  // From here the result depends on the location and the linkage name. Without both a name and a
  // type nothing is recorded.
  if (name.empty() || !type) return;
  const std::string linkage =
      at.linkageBuffer && at.linkageLength ? std::string(at.linkageBuffer, at.linkageLength) : std::string();
  const bool declared = at.declaration == 1;
  const bool external = at.external != 0;
  const std::uint8_t access = at.accessBits;
  if (at.locationClass == kDwarfLocList) {
    LOAD_WarnWrongItem();
    return;
  }
  // A constant value has no storage, so there is no variable to make; at most the declaration is
  // kept.
  if (at.locationClass == kDwarfLocConstant) {
    if (declared) StoreDeclaration(index, type, name);
    return;
  }
  const bool hasAddress = at.locationClass == kDwarfLocAddress;
  const std::uint32_t address = at.location.value;
  // With an address but no linkage name the entry gives a global variable under its own name, and
  // no member is added to the structure.
  if (hasAddress && linkage.empty()) {
    NewStaticVariable(address, 0, name, type, external);
    return;
  }
  if (declared) StoreDeclaration(index, type, name);
  if (!hasAddress && linkage.empty()) {
    if (!declared) return;
    // Declared only: the member points at its qualified name.
    const std::string qualified = s.tagName + "::" + name;
    // This form has no variable to point at. The qualified name, such as "S::x", is stored for a
    // later lookup, and bitSize carries its length, capped at 127 to fit the signed 8-bit field.
    TypeMember m;
    SetName(m, name);
    const char* copy = nullptr;
    const std::uint16_t length = SYMLOAD_StoreBytes(&copy, qualified.data(), Length(qualified));
    m.qualifiedName = copy;
    m.bitSize = static_cast<std::int8_t>(length > 127 ? 127 : length);
    m.access = static_cast<std::uint8_t>(access | 0x28);
    m.type = type;
    s.members.push_back(m);
    s.flags |= kTypeFlagComplete;
    return;
  }
  SymbolRecord* found = FindGlobalLabel(linkage);
  // With neither an address nor a symbol a static member would have no variable to refer to, so it
  // is left out.
  if (!hasAddress && !found) return;
  TypeMember m;
  SetName(m, name);
  m.type = type;
  m.access = static_cast<std::uint8_t>(access | kMemberStatic);
  if (found)
    m.staticVariable = StaticMemberVariable(found, linkage, type, external);
  else
    m.staticVariable = NewStaticVariable(address, 0, linkage, type, external);
  s.members.push_back(m);
}

void AddMethod(StructureBuild& s) {
  // Reads the result of the subprogram processed last, so it must be called right after
  // DWARF_ProcessSubtree for that child. A subprogram without a function type or a name adds no
  // method.
  const DwarfSubprogramInfo& sub = DWARF_LastSubprogram();
  if (!sub.functionType || !sub.nameLength) return;
  MethodEntry e;
  const char* copy = nullptr;
  e.nameLength = SYMLOAD_StoreBytes(&copy, sub.name, sub.nameLength);
  e.name = copy;
  if (sub.linkageNameLength) {
    e.linkageNameLength = SYMLOAD_StoreBytes(&copy, sub.linkageName, sub.linkageNameLength);
    e.linkageName = copy;
  }
  e.access = sub.accessBits;
  // The two low bits hold the access. They are cleared to public when the entry stated none and
  // the structure's default is public; the other bits, such as the virtual bit, stay.
  if (!sub.accessGiven && s.publicByDefault) e.access &= static_cast<std::uint8_t>(~3u);
  e.vtableSlot = static_cast<std::uint16_t>(sub.vtableSlot);
  e.type = sub.functionType;
  s.methods.push_back(e);
  // Pushed together with the method to keep both lists the same length; the static marking later
  // pairs them by index.
  s.methodThis.push_back(sub.objectPointer);
}

// Limits a name to kNameMax characters. It is used again after template arguments have been added,
// since they can make a name longer.
std::string Cut(std::string name) {
  if (name.size() > kNameMax) name.resize(kNameMax);
  return name;
}

}  // namespace

// ---- The common store step -----------------------------------------------------------------

TypeRecord* DWARF_StoreType(std::uint32_t index, const TypeRecord& tmpl, const char* name, std::uint32_t length) {
  // Every handler that makes a type record for its entry ends here, and the state of the slot
  // decides how: empty takes a new record, a placeholder is filled in place, an alias is replaced
  // or redirected. Any other kind means the entry already has a type, which is an error.
  TypeRecord* slot = DWARF_EntrySlot(index);
  if (!slot) {
    TypeRecord* r = DWARF_NewType(tmpl, name, length);
    DWARF_SetEntrySlot(index, r);
    return r;
  }
  if (slot->kind == 15) {
    CompleteInPlace(slot, tmpl, name, length);
    return slot;
  }
  if (slot->kind == 12) {
    // An alias with the same name becomes the type itself, so all references to it stay valid
    // without a detour.
    if (slot->nameLength == length && std::memcmp(slot->name, name, length) == 0) {
      CompleteInPlace(slot, tmpl, name, length);
      return slot;
    }
    TypeRecord* r = DWARF_NewType(tmpl, name, length);
    // An alias under another name stays as a record but now leads to the new type, so old
    // references still arrive there. The slot takes the new record, so later references skip the
    // alias.
    slot->first = r;
    DWARF_SetEntrySlot(index, r);
    return r;
  }
  // There is no return after this call, so it must not come back.
  LOAD_ErrWrongItem();
}

void DWARF_DeclareMember(std::uint32_t index) {
  // Works on the attributes of the entry read last, so the caller must not have read another one
  // in between.
  const DwarfEntryAttributes& at = DWARF_Attributes();
  StoreDeclaration(index, at.type, EntryName());
}

bool DWARF_HasDeclarations() { return DWARF_Flags().declarationLinks; }
void DWARF_NoteDeclaration() { DWARF_Flags().declarationLinks = true; }

// ---- Handlers ------------------------------------------------------------------------------

void DWARF_ReadBaseType(std::uint8_t*, std::uint32_t, const std::uint8_t* abbrev, std::uint32_t index) {
  const DwarfAbbrev a = BeginEntry(abbrev);
  NoChildren(a);
  DwarfEntryAttributes& at = DWARF_Attributes();
  // An entry that states no encoding is treated as void, the choice for encoding 0.
  at.encoding = 0;
  at.byteSize = 0;
  ReadAttributes(a);
  const std::string name = EntryName();
  std::uint32_t size = at.byteSize;
  const BaseChoice c = ChooseBase(at.encoding, size, name);
  // An unnamed base type may share a predefined record on kind and size alone. Otherwise its new
  // record gets the standard name but not the named flag.
  if (name.empty()) {
    if (!Packing() && c.candidate) {
      TakeType(index, c.candidate);
      return;
    }
    DWARF_StoreType(index, Template(c.kind, size, c.first, c.count), c.canonical,
                    static_cast<std::uint32_t>(std::strlen(c.canonical)));
    return;
  }
  // A named one needs the same name as well. Sharing on size alone would make the type appear
  // under a name the program did not use.
  if (!Packing() && c.candidate && SameName(c.candidate, name)) {
    TakeType(index, c.candidate);
    return;
  }
  DWARF_StoreType(index, Template(c.kind, size, c.first, c.count, kTypeFlagNamed), name.data(), Length(name));
}

void DWARF_ReadPointerType(std::uint8_t*, std::uint32_t, const std::uint8_t* abbrev, std::uint32_t index) {
  const DwarfAbbrev a = BeginEntry(abbrev);
  NoChildren(a);
  DwarfEntryAttributes& at = DWARF_Attributes();
  at.byteSize = DWARF_PointerSize();
  // A pointer entry without a type is a pointer to void, so that is the default.
  at.type = Void();
  ReadAttributes(a);
  const std::string name = EntryName();
  // Tag 0x10 is the DWARF reference type and gets kind 20; the other tags sent here become plain
  // pointers.
  const std::uint8_t kind = a.tag == 0x10 ? 20 : 1;
  DWARF_StoreType(index, Template(kind, at.byteSize, at.type, 0, name.empty() ? 0 : kTypeFlagNamed), name.data(),
                  Length(name));
}

void DWARF_ReadQualifierType(std::uint8_t*, std::uint32_t, const std::uint8_t* abbrev, std::uint32_t index) {
  const DwarfAbbrev a = BeginEntry(abbrev);
  NoChildren(a);
  DwarfEntryAttributes& at = DWARF_Attributes();
  at.type = Void();
  ReadAttributes(a);
  const std::string name = EntryName();
  TypeRecord* target = at.type ? at.type : Void();
  // If nothing would change in name, the slot takes the target and no alias is made. This is
  // possible only while the slot is empty: a placeholder there already has references and must be
  // completed through DWARF_StoreType.
  if (!Packing() && SameName(target, name) && SlotEmpty(index)) {
    DWARF_SetEntrySlot(index, target);
    return;
  }
  const std::uint8_t flags = name.empty() ? kTypeFlagResolved : (kTypeFlagResolved | kTypeFlagNamed);
  DWARF_StoreType(index, Template(12, 0, target, 0, flags), name.data(), Length(name));
}

void DWARF_ReadTypedef(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev, std::uint32_t index) {
  const Nesting nesting;
  const DwarfAbbrev a = BeginEntry(abbrev);
  DwarfEntryAttributes& at = DWARF_Attributes();
  at.type = Void();
  ReadAttributes(a);
  const std::string name = EntryName();
  TypeRecord* target = at.type ? at.type : Void();
  // Done after name and target were copied, because the children overwrite the shared fields. The
  // slot is tested afterwards, so a placeholder made in the meantime is seen.
  if (a.hasChildren) SkipChildren(buffer, size);
  // Typical for a C++ "typedef struct S S", where both names are "S". In C the structure is stored
  // as "struct S", so the typedef keeps an alias record.
  if (!Packing() && SameName(target, name) && SlotEmpty(index)) {
    DWARF_SetEntrySlot(index, target);
    return;
  }
  DWARF_StoreType(index, Template(12, 0, target, 0, kTypeFlagResolved | kTypeFlagNamed), name.data(), Length(name));
}

void DWARF_ReadSubroutineType(std::uint8_t*, std::uint32_t, const std::uint8_t* abbrev, std::uint32_t index) {
  const DwarfAbbrev a = BeginEntry(abbrev);
  DwarfEntryAttributes& at = DWARF_Attributes();
  at.type = Void();
  ReadAttributes(a);
  const std::string name = EntryName();
  DWARF_StoreType(index, Template(11, 0, at.type ? at.type : Void()), name.data(), Length(name));
  if (a.hasChildren) {
    // The children are not read here. Pushing a scope hands them to the general walk, which is why
    // this handler needs no Nesting guard.
    DwarfScope scope;
    scope.kind = kScopeFunctionNoCode;
    DWARF_PushScope(scope);
  }
}

void DWARF_ReadPointerToMemberType(std::uint8_t*, std::uint32_t, const std::uint8_t* abbrev, std::uint32_t index) {
  const DwarfAbbrev a = BeginEntry(abbrev);
  NoChildren(a);
  DwarfEntryAttributes& at = DWARF_Attributes();
  at.type = Void();
  at.containingType = 0;
  ReadAttributes(a);
  const std::string name = EntryName();
  TypeRecord* target = at.type ? at.type : Void();
  // A pointer to a member function is the code pointer and the
  // this-adjustment (an odd code pointer: a virtual function's offset in the
  // virtual table plus one), layout 2 in bits 3-6 of the flags.
  const bool function = target->kind == 11;
  // With 8-byte pointers a pointer to a member function takes 16 bytes and a pointer to a data
  // member 8.
  TypeRecord t = Template(function ? 26 : 25, function ? 2 * DWARF_PointerSize() : DWARF_PointerSize(), target);
  if (function) t.flags = 2 << 3;
  t.containingClass = at.containingType ? DWARF_TypeAtOffset(DWARF_ReferenceIndex(at.containingType)) : nullptr;
  DWARF_StoreType(index, t, name.data(), Length(name));
}

void DWARF_ReadSetType(std::uint8_t*, std::uint32_t, const std::uint8_t* abbrev, std::uint32_t index) {
  const DwarfAbbrev a = BeginEntry(abbrev);
  NoChildren(a);
  DwarfEntryAttributes& at = DWARF_Attributes();
  at.type = Void();
  at.byteSize = 0;
  ReadAttributes(a);
  const std::string name = EntryName();
  DWARF_StoreType(index, Template(17, at.byteSize, at.type ? at.type : Void(), 0, name.empty() ? 0 : kTypeFlagNamed),
                  name.data(), Length(name));
}

void DWARF_ReadSubrangeType(std::uint8_t*, std::uint32_t, const std::uint8_t* abbrev, std::uint32_t index) {
  const DwarfAbbrev a = BeginEntry(abbrev);
  NoChildren(a);
  DwarfEntryAttributes& at = DWARF_Attributes();
  at.type = DWARF_PredefinedType(kInt);
  at.byteSize = 0;
  at.lowerBound = 0;
  // All ones stands for an unknown upper bound and stays if the entry gives neither a bound nor a
  // count.
  at.upperBound = 0xFFFFFFFFu;
  at.count = 0;
  at.hasCount = false;
  ReadAttributes(a);
  const std::string name = EntryName();
  auto* bounds = static_cast<TypeBounds*>(TypeList(sizeof(TypeBounds)));
  // A count takes precedence over stated bounds. Ten elements give the range 0 to 9.
  if (at.hasCount) {
    bounds->lower = 0;
    bounds->upper = at.count - 1;
  } else {
    bounds->lower = at.lowerBound;
    bounds->upper = at.upperBound;
  }
  bounds->indexType = at.type ? at.type : DWARF_PredefinedType(kInt);
  DWARF_StoreType(index, Template(14, at.byteSize, bounds, 1, name.empty() ? 0 : kTypeFlagNamed), name.data(),
                  Length(name));
}

void DWARF_ReadArrayType(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev, std::uint32_t index) {
  const Nesting nesting;
  const DwarfAbbrev a = BeginEntry(abbrev);
  DwarfEntryAttributes& at = DWARF_Attributes();
  at.type = DWARF_PredefinedType(kChar);
  at.byteSize = 0;
  ReadAttributes(a);
  const std::string name = EntryName();
  // Element type, name and size are copied now, since the subranges read below put their own
  // values into the same fields.
  TypeRecord* element = at.type ? at.type : DWARF_PredefinedType(kChar);
  const std::uint32_t byteSize = at.byteSize;
  const std::uint8_t named = name.empty() ? 0 : kTypeFlagNamed;
  // Creates a dimension without an element type; that is filled in once all dimensions are known.
  auto newDimension = [](std::uint32_t lower, std::uint32_t upper) {
    auto* d = static_cast<TypeDimension*>(TypeList(sizeof(TypeDimension)));
    *d = TypeDimension{lower, upper, nullptr, 0};
    return d;
  };
  // An array entry without subranges becomes a single dimension of unknown length.
  if (!a.hasChildren) {
    TypeDimension* d = newDimension(0, 0xFFFFFFFFu);
    d->element = element;
    DWARF_StoreType(index, Template(4, byteSize, d, 1, named), name.data(), Length(name));
    return;
  }
  std::vector<TypeDimension*> dimensions;
  bool warned = false;
  std::uint32_t child = 0;
  while (const std::uint8_t* code = DWARF_ReadChildCode(&child)) {
    DwarfEntryAttributes& c = DWARF_Attributes();
    c.count = 0;
    c.hasCount = false;
    c.lowerBound = 0;
    c.upperBound = 0xFFFFFFFFu;
    // The tag has to be read first, but the bounds are taken after the child has been processed:
    // the subrange handler leaves them in the shared fields. It must therefore not clear them when
    // it finishes.
    const bool subrange = DWARF_DecodeAbbrev(code).tag == kTagSubrange;
    DWARF_ProcessSubtree(buffer, size, code, child);
    // Tested after the child has been processed, so that the reader moves past dropped dimensions
    // too.
    if (dimensions.size() >= kDimensionMax) {
      // Only 12 dimensions are kept; the rest are dropped.
      if (!warned) LOAD_WarnWrongItem();
      warned = true;
      continue;
    }
    const DwarfEntryAttributes& r = DWARF_Attributes();
    if (!subrange)
      dimensions.push_back(newDimension(0, 0xFFFFFFFFu));
    else if (r.hasCount)
      dimensions.push_back(newDimension(0, r.count - 1));
    else
      dimensions.push_back(newDimension(r.lowerBound, r.upperBound));
  }
  // Guarantees at least one dimension, which the uses of back and front and the loop's start at
  // size minus one all need.
  if (dimensions.empty()) dimensions.push_back(newDimension(0, 0xFFFFFFFFu));
  dimensions.back()->element = element;
  // Works from the innermost dimension outwards, as each array record needs the one inside it. For
  // "int a[2][3]" the range 0 to 2 gets int as its element, an unnamed array is made of it, and
  // that becomes the element of the range 0 to 1, which the entry itself takes.
  for (std::size_t i = dimensions.size() - 1; i > 0; --i)
    dimensions[i - 1]->element = DWARF_NewType(Template(4, 0, dimensions[i], 1), "", 0);
  DWARF_StoreType(index, Template(4, 0, dimensions.front(), 1, named), name.data(), Length(name));
}

void DWARF_ReadEnumerationType(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                               std::uint32_t index) {
  const Nesting nesting;
  const DwarfAbbrev a = BeginEntry(abbrev);
  DwarfEntryAttributes& at = DWARF_Attributes();
  at.byteSize = 1;
  ReadAttributes(a);
  const std::string entryName = EntryName();
  const std::uint32_t byteSize = at.byteSize;
  std::string name;
  if (entryName.empty())
    name = "enum";
  else
    name = Cut(DWARF_Flags().cLanguage ? "enum " + entryName : entryName);
  const std::uint8_t flags = entryName.empty() ? 0 : kTypeFlagNamed;
  std::vector<TypeEnumerator> list;
  // Taken as unsigned until one enumerator proves otherwise; a single signed value is enough for
  // the whole type.
  bool isUnsigned = true;
  if (a.hasChildren) {
    std::uint32_t child = 0;
    while (const std::uint8_t* code = DWARF_ReadChildCode(&child)) {
      const DwarfAbbrev ca = DWARF_DecodeAbbrev(code);
      if (ca.tag != kTagEnumerator) {
        DWARF_ProcessSubtree(buffer, size, code, child);
        continue;
      }
      NoChildren(ca);
      DWARF_ResetAttributes();
      DwarfLoadFlags& f = DWARF_Flags();
      // The flag is shared by the whole load. It is cleared to see whether this one enumerator
      // uses a signed form, then combined with its old value so that nothing noted earlier is
      // lost.
      const bool signedBefore = f.signedFormSeen;
      f.signedFormSeen = false;
      DWARF_ReadAttributes(ca.attributes);
      const bool signedForm = f.signedFormSeen;
      f.signedFormSeen = signedBefore || signedForm;
      const DwarfEntryAttributes& e = DWARF_Attributes();
      const std::uint32_t value = e.constant[0];
      if (signedForm) isUnsigned = false;
      // Catches negative values that were sign-extended without a signed form. In a 1-byte
      // enumeration 0xFFFFFFFF equals its low byte extended from -1, so the type is signed, while
      // 200 is within 255 and proves nothing.
      if (byteSize == 1 && value > 255 && value == static_cast<std::uint32_t>(static_cast<std::int8_t>(value & 0xFF)))
        isUnsigned = false;
      if (byteSize == 2 && value > 0xFFFF &&
          value == static_cast<std::uint32_t>(static_cast<std::int16_t>(value & 0xFFFF)))
        isUnsigned = false;
      TypeEnumerator en;
      en.value = value;
      const std::string n = EntryName();
      en.name = StoreName(n.data(), Length(n), PoolActive(), &en.nameLength);
      list.push_back(en);
    }
  }
  TypeEnumerator* stored = nullptr;
  // The list is copied into one block because its length is only known at the end. An empty
  // enumeration keeps a null pointer.
  if (!list.empty()) {
    stored = static_cast<TypeEnumerator*>(
        TypeList(static_cast<std::uint32_t>(list.size() * sizeof(TypeEnumerator))));
    for (std::size_t i = 0; i < list.size(); ++i) stored[i] = list[i];
  }
  // The count shares its field with the unsigned flag, so readers must mask the flag off before
  // using it as a number. The constants below are given the plain list size instead.
  const auto count = static_cast<std::uint32_t>(list.size()) | (isUnsigned ? kEnumUnsigned : 0u);
  DWARF_StoreType(index, Template(9, byteSize, stored, count, flags), name.data(), Length(name));
  if (ELF_Settings().enumConstants && stored)
    DWARF_AddEnumConstants(stored, static_cast<std::uint32_t>(list.size()), isUnsigned, DWARF_TopScope().record);
}

void DWARF_ReadStructureType(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                             std::uint32_t index) {
  const Nesting nesting;
  const DwarfAbbrev a = BeginEntry(abbrev);
  DwarfEntryAttributes& at = DWARF_Attributes();
  at.byteSize = 0;
  // -1 means that the entry completes no earlier declaration. The field is wider than an index, so
  // index 0 remains a valid value.
  at.specification = -1;
  ReadAttributes(a);
  StructureBuild s;
  s.kind = a.tag == kTagUnion ? 7 : 6;
  s.cUnit = DWARF_Flags().cLanguage;
  // DWARF 2 states every access but public; later versions leave out the
  // default of the kind: private in a class, public elsewhere.
  // Bases without one are private in DWARF 2.
  s.publicByDefault = s.cUnit || a.tag != kTagClass || DWARF_Flags().unitVersion == 2;
  s.basesPublicByDefault = s.cUnit || (a.tag != kTagClass && DWARF_Flags().unitVersion > 2);
  // Name, size and specification are saved before the child loop, which overwrites the shared
  // fields.
  const std::string entryName = EntryName();
  const std::int64_t specification = at.specification;
  std::uint32_t byteSize = at.byteSize;
  const char* fixed = a.tag == kTagStructure ? "struct" : a.tag == kTagUnion ? "union" : "class";
  if (entryName.empty()) {
    s.name = fixed;
  } else {
    s.flags |= kTypeFlagNamed;
    if (a.tag == kTagStructure)
      s.name = s.cUnit ? "struct " + entryName
                       : std::string(DWARF_NamespacePrefix(), DWARF_NamespacePrefixLength()) + entryName;
    else if (a.tag == kTagUnion)
      s.name = s.cUnit ? "union " + entryName : entryName;
    else
      s.name = entryName;
    s.name = Cut(s.name);
  }
  // The owner part of static member linkage names: namespaces included.
  s.tagName = s.cUnit || entryName.empty()
                  ? entryName
                  : std::string(DWARF_NamespacePrefix(), DWARF_NamespacePrefixLength()) + entryName;
  // With no children there is nothing to lay out. The type is stored with size 0, whatever size
  // the entry states.
  if (!a.hasChildren) {
    ELF_TypeFlags().emptyStructure = true;
    DWARF_StoreType(index, Template(s.kind, 0, nullptr, 0, s.flags), s.name.data(), Length(s.name));
  } else {
    std::uint32_t child = 0;
    // Members, bases, template parameters and static variables are read by helpers that add to s.
    // Everything else goes through the general walk, which also handles types nested in this one.
    while (const std::uint8_t* code = DWARF_ReadChildCode(&child)) {
      const std::uint32_t tag = DWARF_DecodeAbbrev(code).tag;
      switch (tag) {
        case kTagMember:
          ReadMember(s, buffer, size, code, child);
          break;
        case kTagInheritance:
          ReadInheritance(s, code);
          break;
        case kTagSubprogram:
          // Processed even when methods are not wanted, as the reader has to get past the entry in
          // either case.
          DWARF_ProcessSubtree(buffer, size, code, child);
          if (!ELF_Settings().noMethods) AddMethod(s);
          break;
        case kTagTemplateType:
        case kTagTemplateValue:
          ReadTemplateParameter(s, code);
          break;
        case kTagVariable:
          ReadStaticVariable(s, code, child);
          break;
        default:
          DWARF_ProcessSubtree(buffer, size, code, child);
          break;
      }
    }
    // Closes the list left open by ReadTemplateParameter: "S<T,U," becomes "S<T,U>".
    if (s.templateOpen && !s.name.empty() && s.name.back() == ',') s.name.back() = '>';
    s.name = Cut(s.name);
    std::uint32_t virtualBases = 0;
    for (std::uint32_t i = 0; i < s.bases; ++i)
      if (s.members[i].access & 0x04) ++virtualBases;
    const int compiler = ELF_Settings().compiler;
    // Some input has virtual methods but no entry for the table pointer. One is added if a method
    // is virtual and no non-static data member already sits at bit 0, where the pointer would go.
    // Bases are not part of that test.
    if (compiler != 0 && !s.methods.empty() && s.vptr == kNoVptr) {
      bool anyVirtual = false;
      for (const MethodEntry& m : s.methods) anyVirtual = anyVirtual || (m.access & 0x04);
      bool dataAtZero = false;
      for (std::size_t i = s.bases; i < s.members.size(); ++i)
        if (!(s.members[i].access & kMemberStatic) && s.members[i].bitPosition == 0) dataAtZero = true;
      if (anyVirtual && !dataAtZero) {
        TypeMember m;
        SetName(m, "__vptr");
        m.access = 0x10;
        m.type = DWARF_VirtualTablePointerType();
        s.vptr = static_cast<std::uint16_t>(s.members.size());
        s.members.push_back(m);
      }
    }
    // Where the producer names the object pointer of methods, a method
    // without one is static.
    if (std::find(s.methodThis.begin(), s.methodThis.end(), true) != s.methodThis.end())
      for (std::size_t i = 0; i < s.methods.size() && i < s.methodThis.size(); ++i)
        if (!s.methodThis[i]) s.methods[i].access |= kMethodStaticFlag;
    // Counted only now, because the step above may have added the table pointer as one more
    // member.
    const auto count = static_cast<std::uint32_t>(s.members.size());
    const std::uint32_t extra = virtualBases * 2;
    void* first = nullptr;
    if (s.bases || !s.methods.empty()) {
      // Header and members share one block, with the members directly behind the header. The
      // record points at the first member, so the header is found by stepping back from there;
      // kTypeFlagClassHeader tells readers that it exists.
      const auto bytes = static_cast<std::uint32_t>(sizeof(ClassHeader) + (count + extra) * sizeof(TypeMember));
      auto* block = static_cast<std::uint8_t*>(TypeList(bytes));
      auto* header = reinterpret_cast<ClassHeader*>(block);
      *header = ClassHeader{};
      header->baseCount = static_cast<std::uint16_t>(s.bases);
      header->methodCount = static_cast<std::uint16_t>(s.methods.size());
      header->vptrIndex = s.vptr;
      header->extraSlots = static_cast<std::uint8_t>(extra > 255 ? 255 : extra);
      if (!s.methods.empty()) {
        auto* methods = static_cast<MethodEntry*>(
            SYMLOAD_Alloc(static_cast<std::uint32_t>(s.methods.size() * sizeof(MethodEntry))));
        for (std::size_t i = 0; i < s.methods.size(); ++i) methods[i] = s.methods[i];
        header->methods = methods;
      }
      auto* members = reinterpret_cast<TypeMember*>(block + sizeof(ClassHeader));
      for (std::uint32_t i = 0; i < count; ++i) members[i] = s.members[i];
      first = members;
      s.flags |= kTypeFlagClassHeader;
    } else if (count) {
      // Without bases and methods the members stand alone, and the missing header flag says that
      // nothing lies in front of them.
      auto* members = static_cast<TypeMember*>(TypeList(count * static_cast<std::uint32_t>(sizeof(TypeMember))));
      for (std::uint32_t i = 0; i < count; ++i) members[i] = s.members[i];
      first = members;
    } else {
      // A structure with no contents at all is stored with size 0, even if the entry states 1 as
      // C++ does for empty classes.
      byteSize = 0;
    }
    // Stored only after the children were read. A child that refers back to this structure, such
    // as a pointer to it, may have left a placeholder in the slot, and this call completes it in
    // place.
    DWARF_StoreType(index, Template(s.kind, byteSize, first, count, s.flags), s.name.data(), Length(s.name));
  }
  if (specification >= 0) {
    // Read after the store step, so the slot holds the finished record of this entry.
    TypeRecord* self = DWARF_EntrySlot(index);
    TypeRecord* declared = DWARF_EntrySlot(static_cast<std::uint32_t>(specification));
    // Only a declared structure (or an entry not read yet) becomes an alias.
    if (declared && declared != self && !(declared->flags & kTypeFlagBasic) &&
        (declared->kind == 6 || declared->kind == 7 || declared->kind == 15)) {
      // Turns the earlier declaration into an alias, so that types which refer to it reach the
      // full definition. Predefined records are excluded above because many types share them. If
      // the declared entry is read only later, DWARF_StoreType finds this alias in its slot and
      // deals with it there.
      declared->kind = 12;
      declared->first = self;
      declared->flags |= kTypeFlagResolved;
      DWARF_Flags().declarationLinks = true;
    }
  }
}

void DWARF_ReadNamespace(std::uint8_t*, std::uint32_t, const std::uint8_t* abbrev, std::uint32_t index) {
  const DwarfAbbrev a = BeginEntry(abbrev);
  ReadAttributes(a);
  const std::string name = EntryName();
  std::string stored = name;
  if (a.hasChildren) {
    DwarfScope scope;
    scope.record = DWARF_TopScope().record;
    scope.function = DWARF_TopScope().function;
    scope.kind = kScopeNamespace;
    // The old length is saved in the scope before the prefix grows, so that the end of the
    // namespace can cut it back to this point.
    const std::uint32_t prefixLength = DWARF_NamespacePrefixLength();
    scope.savedPrefixLength = prefixLength;
    DWARF_PushScope(scope);
    // At most 253 characters, two colons and the final zero make 256 bytes. A longer prefix is not
    // extended, and the namespace is then stored under its own short name.
    if (prefixLength + name.size() < 254) {
      char* prefix = DWARF_NamespacePrefix();
      std::memcpy(prefix + prefixLength, name.data(), name.size());
      std::memcpy(prefix + prefixLength + name.size(), "::", 2);
      const auto length = static_cast<std::uint32_t>(prefixLength + name.size() + 2);
      prefix[length] = 0;
      DWARF_SetNamespacePrefixLength(length);
      // The stored name is the full path without the last colons: prefix "A::" and name "B" make
      // the prefix "A::B::" of length 6 and the name "A::B".
      stored.assign(prefix, length - 2);
    }
  }
  const std::uint8_t flags = name.empty() ? kTypeFlagResolved : (kTypeFlagResolved | kTypeFlagNamed);
  DWARF_StoreType(index, Template(10, 0, nullptr, 0, flags), stored.data(), Length(stored));
}
