// The predefined basic types of a DWARF load and the types derived from them.
#include <array>
#include <cstring>

#include "core/host/state.h"
#include "symbols/dwarf.h"
#include "symbols/dwtype.h"
#include "symbols/ldelf.h"
#include "symbols/ldtypes.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"

namespace {

// Builds the type records for the fundamental type codes once per load and hands them out by code.
// DWARF_CreatePredefinedTypes fills three parallel tables in g_pre, the types, the pointers to
// them and the functions returning them, which are indexed by the same code. It has to run first,
// because the lookups give null until then. Types derived later go through DWARF_NewType, which
// chooses between the loader type pool and the program's arena, while the predefined ones are
// entered in the arena directly.
constexpr std::uint32_t kSlots = 40;
constexpr std::uint32_t kVoid = 20;

// Slots that hold the same type also hold the same pointer and function record. The struct only
// refers to the records, so resetting it frees none of them.
struct Predefined {
  std::array<TypeRecord*, kSlots> types{};
  std::array<TypeRecord*, kSlots> pointers{};
  std::array<TypeRecord*, kSlots> functions{};
  TypeRecord* defaultFunction = nullptr;
  TypeRecord* memberFunction = nullptr;
  TypeRecord* vtablePointer = nullptr;
};
Predefined g_pre;

void PredefinedReset() { g_pre = Predefined{}; }
KvnResetRegistration g_preReset(PredefinedReset);

struct SlotType {
  std::uint32_t slot;
  const char* name;
  std::uint8_t kind;
  std::uint32_t size;
  std::uint32_t count;
};

bool Packing() { return ELF_Settings().packing != 0; }

TypeRecord Template(std::uint8_t kind, std::uint32_t size, void* first = nullptr, std::uint32_t count = 0) {
  TypeRecord t;
  t.kind = kind;
  t.size = size;
  t.first = first;
  t.count = count;
  return t;
}

}  // namespace

// With "PACK"/"FASTPACK" the records of a unit are built in the loader type
// pool; the end of the unit merges them into the program's types
// (symbols/dwprogtypes.cpp), equal types once.
TypeRecord* DWARF_NewType(const TypeRecord& tmpl, const char* name, std::uint32_t length) {
  std::uint32_t count = 0;
  // Both conditions have to hold: without a type table the record goes to the arena even with
  // packing on. Only the result of the call decides; the stored count is not used.
  if (Packing() && SYMLOAD_TypeTableEntries(&count)) return SYMLOAD_AddTypeEntry(tmpl, name, length);
  return SYMLOAD_AddNamedType(tmpl, name, length);
}

// The predefined types live in the program's arena also with "PACK": the
// loader type pool is emptied at every unit, they serve the whole load.
void DWARF_CreatePredefinedTypes() {
  g_pre = Predefined{};
  // A new load: nothing of the tables of the last one is kept.
  ELF_TypeFlags() = LoaderTypeFlags{};
  DWARF_FreeLabelTable();
  const bool metaware = ELF_Settings().metaware;
  // Rows with the same name have to stay next to each other, since the loop below compares a name
  // only with the row before it. Slots without a row stay "UNKNOWN" unless they are filled further
  // down.
  static const SlotType kTable[] = {
      {1, "char", 2, 1, 0},           {2, "char", 2, 1, 0},
      {3, "unsigned char", 3, 1, 0},  {4, "short", 2, 2, 0},
      {5, "short", 2, 2, 0},          {6, "unsigned short", 3, 2, 0},
      {7, "int", 2, 4, 0},            {8, "int", 2, 4, 0},
      {9, "unsigned int", 3, 4, 0},   {10, "long", 2, 4, 0},
      {11, "long", 2, 4, 0},          {12, "unsigned long", 3, 4, 0},
      {14, "float", 8, 4, 1},         {15, "double", 8, 8, 2},
      {16, "double", 8, 8, 2},        {20, "void", 13, 0, 0},
      {21, "bool", 19, 1, 0},         {24, "long long", 2, 8, 0},
  };
  const auto make = [](const char* name, std::uint8_t kind, std::uint32_t size, std::uint32_t count) {
    TypeRecord t = Template(kind, size, nullptr, count);
    t.flags = kTypeFlagBasic;
    return SYMLOAD_AddNamedType(t, name, static_cast<std::uint32_t>(std::strlen(name)));
  };
  TypeRecord* unknown = make("UNKNOWN", 13, 0, 0);
  g_pre.types.fill(unknown);
  const char* previous = nullptr;
  TypeRecord* shared = nullptr;
  for (const SlotType& s : kTable) {
    // Slots of the same name share one record.
    if (!previous || std::strcmp(previous, s.name) != 0) shared = make(s.name, s.kind, s.size, s.count);
    previous = s.name;
    g_pre.types[s.slot] = shared;
  }
  // With metaware, code 25 is a second signed "long long" and 26 the unsigned one; otherwise 25 is
  // the unsigned one and 26 stays "UNKNOWN".
  if (metaware) {
    g_pre.types[25] = g_pre.types[24];
    g_pre.types[26] = make("unsigned long long", 3, 8, 0);
  } else {
    g_pre.types[25] = make("unsigned long long", 3, 8, 0);
  }
  // Slot 13 is the unnamed pointer to "void".
  TypeRecord pointer = Template(1, 4, g_pre.types[kVoid]);
  // The flag lets DWARF_FunctionTypeOf look this pointer up among the slots.
  pointer.flags = kTypeFlagBasic;
  g_pre.types[13] = SYMLOAD_AddType(pointer);
  // The first slot with a given record makes its pointer and function, later slots copy them. Slot
  // 8 finds "int" already in slot 7 and takes over pointers[7] and functions[7].
  for (std::uint32_t i = 0; i < kSlots; ++i) {
    TypeRecord* type = g_pre.types[i];
    std::uint32_t same = 0;
    while (same < i && g_pre.types[same] != type) ++same;
    if (same < i) {
      g_pre.pointers[i] = g_pre.pointers[same];
      g_pre.functions[i] = g_pre.functions[same];
      continue;
    }
    g_pre.pointers[i] = SYMLOAD_AddType(Template(1, 4, type));
    g_pre.functions[i] = SYMLOAD_AddType(Template(11, 0, type));
  }
  // Needs the finished loop, which made the function returning "void"; the member function pointer
  // and the virtual-table pointer are then built on it in turn.
  g_pre.defaultFunction = g_pre.functions[kVoid];
  TypeRecord member = Template(26, 8, g_pre.defaultFunction);
  const char kMemberFunction[] = "void (void::*)()";
  // sizeof counts the closing zero byte, so the length passed is 17 - 1 = 16.
  g_pre.memberFunction = SYMLOAD_AddNamedType(member, kMemberFunction, sizeof kMemberFunction - 1);
  g_pre.vtablePointer = SYMLOAD_AddType(Template(1, 4, g_pre.memberFunction));
}

// Codes from 40 on get slot 0, which has no table row and therefore holds "UNKNOWN".
TypeRecord* DWARF_PredefinedType(std::uint32_t code) { return code < kSlots ? g_pre.types[code] : g_pre.types[0]; }
TypeRecord* DWARF_PredefinedPointerType(std::uint32_t code) {
  return code < kSlots ? g_pre.pointers[code] : g_pre.pointers[0];
}
TypeRecord* DWARF_PredefinedFunctionType(std::uint32_t code) {
  return code < kSlots ? g_pre.functions[code] : g_pre.functions[0];
}
TypeRecord* DWARF_DefaultFunctionType() { return g_pre.defaultFunction; }
TypeRecord* DWARF_VirtualTablePointerType() { return g_pre.vtablePointer; }

// The fallback of 4 serves calls made before the predefined types exist.
std::uint32_t DWARF_PointerSize() {
  const TypeRecord* p = g_pre.types[13];
  return p ? p->size : 4;
}

TypeRecord* DWARF_FunctionTypeOf(TypeRecord* returnType) {
  if (!returnType || returnType == g_pre.types[kVoid]) return g_pre.defaultFunction;
  // Kind 11 is already a function and is not wrapped again; kinds 28 and 31 pass through in the
  // same way.
  if (returnType->kind == 11 || returnType->kind == 28 || returnType->kind == 31) return returnType;
  // Without packing, a basic return type takes its ready function: "int" is found in slot 7 and
  // gives functions[7]. With packing a new record is made instead.
  if (!Packing() && (returnType->flags & kTypeFlagBasic)) {
    for (std::uint32_t i = 0; i < kSlots; ++i)
      if (g_pre.types[i] == returnType) return g_pre.functions[i];
  }
  return DWARF_NewType(Template(11, 0, returnType), "", 0);
}

TypeRecord* DWARF_MakeReferenceType(TypeRecord* target) {
  return DWARF_NewType(Template(20, DWARF_PointerSize(), target), "", 0);
}

// DWARF_CreatePredefinedTypes resets the flag, so the answer covers the current load.
bool DWARF_SawEmptyStructure() { return ELF_TypeFlags().emptyStructure; }
