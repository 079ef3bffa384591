// The symbol-table pass of the COFF loader: the entries of the COFF symbol
// table become modules, functions, blocks, variables, labels and types; the
// end-of-table pass completes module ranges, function access words, the
// "return" variables, live ranges and the types.
//
// Counts and indexes of the table (tag indexes, auxiliary entries, the
// scope depth, the member lists) come from the file and are checked before
// they are used.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "symbols/ldcoff.h"
#include "symbols/ldcoffint.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/srcpath.h"
#include "symbols/symbuild.h"
#include "symbols/symdemangle.h"
#include "symbols/symfold.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symtype.h"

namespace coff {

// BeginSymbols sets up g_pass, the state the whole pass shares, and ReadSymbols then reads the
// table entry by entry and hands them to Entry, which picks the handler by storage class. Handlers
// talk through g_pass: the scope stack says where a symbol belongs, inHand carries a function from
// its symbol to its ".bf", and the tag fields gather members until the tag ends. The map, indexed
// by symbol number, joins tag references to types and line-number entries to their bases.
// EndSymbols needs the complete lists, and LineBaseOf works only until FreeSymbols empties the
// map.
int FixPendingTypeRefs(TypeRecord* table, TypeRecord* const* resolved, std::uint32_t count);

namespace {

constexpr std::uint32_t kSymbolNameMax = 4085;
constexpr std::uint32_t kFileNameMax = 511;
// Includes the unused slot 0 of the scope stack, so 99 real scopes can be open before Push raises
// an error.
constexpr int kScopeMax = 100;

// The nesting runs module, function, body, block. BeginFunction pushes two scopes, the function
// and its body block, and EndFunction pops them in reverse.
enum ScopeKind : std::uint8_t { kScopeBody = 1, kScopeBlock = 2, kScopeFunction = 3, kScopeModule = 4 };

// What line-number entries are counted from. The module is set only for a file entry and stays
// null for a function, which is how LineBaseOf tells the two apart.
struct LineBase {
  std::uint32_t line = 0;
  std::uint32_t address = 0;
  SourceFileRecord* source = nullptr;
  ModuleRecord* module = nullptr;
};

// What an index of the symbol table stands for.
struct MapEntry {
  // For a tag this may be a placeholder made by an earlier reference, before the tag's own entry
  // was read.
  TypeRecord* type = nullptr;
  // Stored under the index of the auxiliary entry when the symbol has one, so a function at entry
  // 40 has its base in slot 41.
  LineBase* base = nullptr;
};

struct Scope {
  SymbolRecord* record = nullptr;
  ScopeKind kind = kScopeModule;
};

enum Basic : int {
  kUnknown, kUnknownPointer, kChar, kShort, kInt, kLong, kUChar, kUShort, kUInt, kULong, kFloat, kDouble, kVoid,
  kBasicCount
};

struct Pass {
  std::vector<MapEntry> map;
  // Basic types of the C language entry. The assembler entry has its own set in asmBasic, while
  // pointerTo is shared and ends up with the C pointers.
  TypeRecord* basic[kBasicCount] = {};
  TypeRecord* pointerTo[kBasicCount] = {};
  TypeRecord* asmBasic[kBasicCount] = {};
  int asmEntry = -1, cEntry = -1;
  ModuleRecord* global = nullptr;
  std::vector<Scope> scopes;  // [0] unused
  // The function whose body is open. It is null between functions, and AddLocal drops its entry
  // then.
  FunctionRecord* current = nullptr;
  // The function added last, waiting for its ".bf" entry to open the body.
  FunctionRecord* inHand = nullptr;
  LineBase* inHandBase = nullptr;  // the line base record of inHand
  ModuleRecord* module = nullptr;
  // Low above high means that no address has been seen yet. AddExternal lowers the low end and
  // CloseBlock raises the high end.
  std::uint32_t moduleLow = 0xFFFFFFFFu, moduleHigh = 0;
  SourceFileRecord* source = nullptr;
  // Members of the tag in hand.
  TypeRecord* tag = nullptr;
  // The type kind EndTag will give the tag: 6 structure, 7 union, 9 enumeration, and 0 when none
  // is in hand.
  std::uint8_t gatherKind = 0;
  std::vector<TypeMember> members;
  std::vector<TypeEnumerator> enumerators;
  // Only a default: BeginSymbols overwrites it with the frame pointer register of the target.
  int frameRegister = 27;
  // The module in hand with "PACK": its first symbol index and the ends of
  // the program's lists when it began.
  std::uint32_t firstIndex = 0;
  // Null when the list was empty at that time. FixPendingTypeRefs then starts from the head of the
  // list instead of behind this record.
  SymbolRecord* globalsTail = nullptr;
  SymbolRecord* localsTail = nullptr;
};
Pass g_pass;

Load& L() { return State(); }
const CoffLoadSettings& CS() { return COFF_Settings(); }
LoadSettings& LS() { return LOAD_Settings(); }

bool IsCpp() { return CS().gnuCpp || CS().cfront; }

// Types go to the loader type pool with "PACK", merged at the end of each
// module; else straight into the program.
TypeRecord* NewType(const TypeRecord& t, std::string_view name = {}) {
  // Records made here live in the pool only until MergeModuleTypes. A pointer to one that is kept
  // elsewhere must be reachable by FixPendingTypeRefs, or it is not re-pointed.
  if (CS().pack) return SYMLOAD_AddTypeEntry(t, name.data(), static_cast<std::uint32_t>(name.size()));
  if (name.empty()) return SYMLOAD_AddType(t);
  return SYMLOAD_AddNamedType(t, name.data(), static_cast<std::uint32_t>(name.size()));
}

// ---- Basic types and languages -------------------------------------------------------------------

void CreateBasicTypes(TypeRecord** basic, TypeRecord** pointers) {
  // The basic types bypass NewType and go straight into the program even with "PACK", so pointers
  // to them lie outside the pool and survive a merge unchanged. The function also fills the basic
  // type list of the loaded file entry that is current when it runs.
  struct Row {
    int slot;
    const char* name;
    std::uint8_t kind;
    std::uint32_t size;
    std::uint32_t count;
  };
  // The options change only short and int. With both set, short takes 1 byte and int 2, while long
  // stays at 4.
  const std::uint32_t shortSize = CS().short8 ? 1 : 2, intSize = CS().int16 ? 2 : 4;
  const Row rows[] = {
      {kUnknown, "UNKNOWN TYPE", 0, 0, 0},
      {kChar, "char", 2, 1, 0},
      {kShort, "short", 2, shortSize, 0},
      {kInt, "int", 2, intSize, 0},
      {kLong, "long", 2, 4, 0},
      {kUChar, "unsigned char", 3, 1, 0},
      {kUShort, "unsigned short", 3, shortSize, 0},
      {kUInt, "unsigned int", 3, intSize, 0},
      {kULong, "unsigned long", 3, 4, 0},
      {kFloat, "float", 8, 4, 1},
      {kDouble, "double", 8, 8, 2},
      {kVoid, "void", 13, 0, 0},
  };
  for (const Row& r : rows) {
    TypeRecord t;
    t.kind = r.kind;
    t.size = r.size;
    t.count = r.count;
    t.flags = kTypeFlagNamed | kTypeFlagBasic;
    basic[r.slot] = SYMLOAD_AddNamedType(t, r.name, static_cast<std::uint32_t>(std::strlen(r.name)));
  }
  const auto pointer = [&](int base) {
    TypeRecord t;
    t.kind = 1;
    t.size = 4;
    t.first = basic[base];
    t.flags = kTypeFlagNamed | kTypeFlagBasic;
    std::string name = std::string(basic[base]->name, basic[base]->nameLength) + " *";
    return SYMLOAD_AddNamedType(t, name.data(), static_cast<std::uint32_t>(name.size()));
  };
  // The pointer to the unknown type sits in the basic table itself. It must exist before
  // pointers[kUnknown] copies it below.
  basic[kUnknownPointer] = pointer(kUnknown);
  for (int b : {kChar, kShort, kInt, kLong, kFloat, kDouble, kUChar, kUShort, kUInt, kULong, kVoid})
    pointers[b] = pointer(b);
  pointers[kUnknown] = basic[kUnknownPointer];
  LoadedFileEntry* e = SYM_LoadedFileAt(static_cast<int>(SYMLOAD_LoadedFileIndex()));
  if (!e) return;
  // One slot per basic type of the loaded file entry. A -1 stands for the pointer to void, which
  // is in the other table.
  const int slots[kBasicTypeCount] = {kVoid,   kChar, kChar,  kChar,  kShort, kInt,    kLong, kLong, kUChar,
                                      kUShort, kUInt, kULong, kULong, kFloat, kDouble, -1,    -1};
  for (int i = 0; i < kBasicTypeCount; ++i) e->basicTypes[i] = slots[i] >= 0 ? basic[slots[i]] : pointers[kVoid];
}

// The COFF basic type of the low four bits of a type word.
TypeRecord* BasicOf(std::uint32_t base, bool pointer) {
  // Numbers 8 to 11 have no basic type and give null. TypeOf handles 8 to 10 as tags and leaves 11
  // without a type.
  static const int kByNumber[16] = {kVoid, kVoid, kChar, kShort, kInt,   kLong,   kFloat, kDouble,
                                    -1,    -1,    -1,    -1,     kUChar, kUShort, kUInt,  kULong};
  const int b = kByNumber[base & 0xF];
  if (b < 0) return nullptr;
  return pointer ? g_pass.pointerTo[b] : g_pass.basic[b];
}

// ---- Scopes and modules ---------------------------------------------------------------------------------

void Push(SymbolRecord* record, ScopeKind kind) {
  // Depth comes from the file, so it is bounded here. The limit equals the capacity BeginSymbols
  // reserved, hence pushing never moves the stack.
  if (g_pass.scopes.size() >= kScopeMax) LOAD_ErrWrongItem();
  g_pass.scopes.push_back(Scope{record, kind});
}
// Slot 0 is a dummy, so a stack of size 1 counts as empty and gives null.
Scope* Top() { return g_pass.scopes.size() > 1 ? &g_pass.scopes.back() : nullptr; }
// Outside every scope the parent is the global module.
SymbolRecord* ScopeRecord() { return Top() ? Top()->record : g_pass.global; }

void MergeModuleTypes();

// Closes the module in hand. The types are merged first, even without a module, since entries
// before the first file entry can have pooled types too.
void EndModule() {
  MergeModuleTypes();
  if (!g_pass.module) return;
  // Without a function the range is still inverted, and the module's own range is left alone.
  if (g_pass.moduleHigh >= g_pass.moduleLow) {
    ModuleRecord* m = g_pass.module;
    // A module of the DWARF information keeps its range, widened.
    if (m->start <= m->end) {
      m->start = std::min(m->start, g_pass.moduleLow);
      m->end = std::max(m->end, g_pass.moduleHigh);
    } else {
      // The record still has the inverted range it was created with, so the gathered one replaces
      // it. Taking minimum and maximum would work on meaningless ends.
      m->start = g_pass.moduleLow;
      m->end = g_pass.moduleHigh;
    }
  }
  while (Top() && Top()->kind == kScopeModule) g_pass.scopes.pop_back();
  // Only module scopes were popped above. A function or block left open stays on the stack, and
  // EndSymbols then raises an error.
  g_pass.module = nullptr;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The file name of a file entry: from its auxiliary entry, else from the
// entry's own name, where ".file" (what every file entry is called) names
// no file.
std::string FileName(std::string_view own, const std::uint8_t* aux) {
  if (!aux) {
    LOAD_WarnWrongItem();
    return own == ".file" ? std::string() : std::string(own);
  }
  // A name that fills all 18 bytes has no zero byte, hence the bounded length.
  if (aux[0] != 0) return std::string(reinterpret_cast<const char*>(aux), strnlen(reinterpret_cast<const char*>(aux), 18));
  // A zero first byte means the name is in the string table. Its offset is taken from byte 4, or
  // from byte 14 when that word is zero.
  std::uint32_t offset = U32(aux + 4);
  if (offset == 0) offset = U32(aux + 14);
  return std::string(TableString(offset, kFileNameMax));
}

// A file entry at `index`; its line base goes to its auxiliary entry's
// index, or to its own without one.
void StartModule(std::uint32_t index, std::string_view own, const std::uint8_t* aux) {
  // The old module must be merged before BeginModule moves firstIndex and the list tails, because
  // the merge uses them to find what the old module added.
  EndModule();
  BeginModule();
  g_pass.moduleLow = 0xFFFFFFFFu;
  g_pass.moduleHigh = 0;
  std::string name = FileName(own, aux);
  if (name.size() > kFileNameMax) LOAD_ErrWrongItem();
  // The separators are changed in place, so the name goes through a writable copy with a zero
  // byte. Reading it back as a C string also cuts it at the first zero byte.
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  SPATH_NormalizeSeparators(path.data());
  name = path.data();
  const bool assembler = EndsWith(name, ".asm") || EndsWith(name, ".s");
  // Set before the module is made, as the new record takes its loaded file index from here.
  SYMLOAD_SetLoadedFileIndex(static_cast<std::uint32_t>(assembler ? g_pass.asmEntry : g_pass.cEntry));
  ModuleRecord* m = nullptr;
  // With DWARF the module may already exist under a name without extension, so "src/main" is tried
  // before "src/main.c". Finding it avoids a second module for the same source.
  if (HasDwarf()) {
    const std::size_t dot = name.rfind('.');
    const std::string bare = dot == std::string::npos ? name : name.substr(0, dot);
    m = SYMLOAD_FindModule(bare.data(), static_cast<std::uint32_t>(bare.size()));
  }
  if (!m) m = SYMLOAD_FindModule(name.data(), static_cast<std::uint32_t>(name.size()));
  if (!m) {
    ModuleRecord t;
    // An inverted range marks the module as empty, and EndModule then stores the gathered range
    // instead of widening this one.
    t.start = 0xFFFFFFFFu;
    t.end = 0;
    t.kind = kSymKindModule;
    t.flags = 0x41;
    t.access = LS().programAccess;
    t.parent = SYM_CurrentProgram();
    t.loadedFileIndex = SYMLOAD_LoadedFileIndex();
    m = SYMLOAD_AddModule(t, name.data(), static_cast<std::uint32_t>(name.size()));
  }
  g_pass.module = m;
  Push(m, kScopeModule);
  // A module found rather than made may already have its source file, which is kept.
  if (!m->primarySource) {
    SourceFileRecord t;
    t.start = 0xFFFFFFFFu;
    t.end = 0;
    t.access = m->access;
    t.kind = kSymKindRange;
    t.flags = 0x41;
    t.parent = m;
    SourceFileRecord* s = SYMLOAD_AddSourceFile(t, name.data(), static_cast<std::uint32_t>(name.size()));
    SPATH_TranslatePath(s->translatedPath, name.c_str());
    m->primarySource = s;
  }
  g_pass.source = m->primarySource;
  // Taken from the loader's allocator, not owned by g_pass. The map only points to it.
  auto* base = static_cast<LineBase*>(SYMLOAD_Alloc(sizeof(LineBase)));
  new (base) LineBase{0, 0, g_pass.source, m};
  // Index + 1 is a valid slot even for the last symbol, because the map has one slot more than the
  // table has entries.
  g_pass.map[aux ? index + 1 : index].base = base;
}

// ---- Types of the entries -----------------------------------------------------------------------------

TypeRecord* Placeholder() {
  // Kind 12 stands for a tag whose definition has not been read. EndTag later changes the kind in
  // the same record, so pointers handed out earlier see the finished type.
  TypeRecord t;
  t.kind = 12;
  return NewType(t);
}

// Kinds a tag reference may point to: structure, union, enumeration, or a placeholder still to be
// filled.
bool IsTagKind(std::uint8_t k) { return k == 6 || k == 7 || k == 9 || k == 12; }

// The type of a symbol entry; skip is set when the symbol is to be skipped.
TypeRecord* TypeOf(std::uint32_t index, std::uint32_t typeWord, const std::uint8_t* aux, bool* skip) {
  // A zero word means that nothing is known about the type, which is not the same as void. Callers
  // compare with this record to tell labels from variables.
  if (typeWord == 0) return g_pass.basic[kUnknown];
  // The low four bits name the base type and the rest holds two-bit derivations. In 0x64 the base
  // is 4 (int) and the groups are 2 then 1, a function returning a pointer to int.
  const std::uint32_t base = typeWord & 0xF;
  const std::uint32_t derived = typeWord >> 4;
  TypeRecord* t = nullptr;
  if (base >= 8 && base <= 10) {
    const std::uint32_t tag = aux ? U32(aux) : 0;
    // Without an auxiliary entry there is no tag index, so the type belongs to this entry. An
    // existing placeholder is reused because others may point to it.
    if (!aux) {
      if (!g_pass.map[index].type) g_pass.map[index].type = Placeholder();
      t = g_pass.map[index].type;
      t->size = 0;
    } else if (tag == 0 || tag == 0xFFFFFFFFu) {
      // A tag index of 0 or all ones refers to no other entry. The type is again this entry's own,
      // with its size from the auxiliary entry.
      if (!g_pass.map[index].type) g_pass.map[index].type = Placeholder();
      t = g_pass.map[index].type;
      t->size = U16(aux + 6);
    } else if (tag < L().symbolCount) {
      // The tag may stand later in the table. The placeholder is stored in the tag's slot, where
      // StartTag can pick it up through this function.
      TypeRecord*& slot = g_pass.map[tag].type;
      if (!slot) slot = Placeholder();
      // The index may lead to an entry that is no tag. Its type is then left alone and a separate
      // placeholder serves.
      t = IsTagKind(slot->kind) ? slot : Placeholder();
    } else {
      // A tag index outside the table would read past the map, so the symbol is dropped with a
      // warning.
      LOAD_WarnWrongItem();
      *skip = true;
      return nullptr;
    }
  } else if (base != 11) {
    // A single pointer to a basic type uses the record prepared by CreateBasicTypes, so no new
    // record is made per symbol.
    if (derived == 1) return BasicOf(base, true);
    t = BasicOf(base, false);
  }
  // The derived levels, innermost (last group) first.
  int levels[8];
  int n = 0;
  for (std::uint32_t d = derived; d && n < 8; d >>= 2) {
    // A zero group ends the derivations. The type word has 16 bits, so at most six groups follow
    // the base and the eight slots suffice.
    if ((d & 3) == 0) break;
    levels[n++] = static_cast<int>(d & 3);
  }
  int arrays = 0;
  for (int i = 0; i < n; ++i) arrays += levels[i] == 3;
  // The auxiliary entry lists the outer dimension first, but building starts with the inner one.
  // For int a[2][3] the inner array takes dimension 1 (3 elements, 12 bytes), then the outer takes
  // dimension 0 (2 elements, 24 bytes).
  int dimension = arrays - 1;
  for (int i = n - 1; i >= 0; --i) {
    // Base 11 has no type of its own. Something derived from it is built on int.
    if (!t) t = g_pass.basic[kInt];
    TypeRecord r;
    switch (levels[i]) {
      case 1:
        r.kind = 1;
        r.size = 4;
        r.first = t;
        break;
      case 2:
        r.kind = 11;
        r.first = t;
        break;
      default: {
        // Four counts fit in the auxiliary entry, from byte 8 on. Further dimensions, or a missing
        // entry, count as 0 elements and give size 0.
        const std::uint32_t count = (aux && dimension >= 0 && dimension < 4) ? U16(aux + 8 + 2 * dimension) : 0;
        --dimension;
        auto* d = static_cast<TypeDimension*>(SYMLOAD_Alloc(sizeof(TypeDimension)));
        new (d) TypeDimension();
        d->lower = 0;
        d->upper = count - 1;
        d->element = t;
        r.kind = 4;
        r.count = 1;
        r.first = d;
        r.size = count * t->size;
        break;
      }
    }
    t = NewType(r);
  }
  return t;
}

// ---- Names ---------------------------------------------------------------------------------------------

std::string_view Strip(std::string_view name) {
  // Takes off the underscore a compiler puts before C names, but leaves a double one: "_count"
  // becomes "count" and "__init" stays. A lone "_" becomes empty.
  if (name.size() > 1 && name[0] == '_' && name[1] != '_') return name.substr(1);
  if (name.size() == 1 && name[0] == '_') return name.substr(1);
  return name;
}
// Unlike Strip it also shortens a double underscore, so "__x" becomes "_x".
std::string_view PrefixStrip(std::string_view name) { return !name.empty() && name[0] == '_' ? name.substr(1) : name; }

// Looks like a file name (of a label).
bool LooksLikeFile(std::string_view n) {
  // The tests below look back up to three characters, so shorter names must leave here.
  if (n.size() <= 2) return false;
  const char last = n.back();
  const std::size_t z = n.size();
  if (last == '.') return true;
  // Catches endings of a point with one or two more characters, such as ".1" or ".s2".
  if (last >= '0' && last <= '9') return n[z - 2] == '.' || n[z - 3] == '.';
  if (last == 'o') return n[z - 2] == '.';
  // Accepts a point followed by four or five characters, as in "x.text".
  return z >= 5 && (n[z - 5] == '.' || (z >= 6 && n[z - 6] == '.'));
}

// ---- Entering symbols ------------------------------------------------------------------------------------

AccessWord AccessOfSection(std::uint32_t scnum) {
  // Section number 0xFFFF is -1, an absolute value in no section. Real sections count from 1, and
  // the number is checked before it indexes codeSection.
  if (scnum == 0xFFFF) return LS().codeAccess;
  if (scnum >= 1 && scnum <= L().sectionCount && L().codeSection[scnum]) return LS().programAccess;
  return LS().dataAccess;
}

// Adds a parameter or automatic variable of the open function. For a register variable the value
// is the register number in both start and end. Otherwise it is an offset from the frame register:
// -4 with a 4-byte type gives 0xFFFFFFFC to 0xFFFFFFFF.
void AddLocal(std::string_view name, std::uint32_t value, TypeRecord* type, std::uint8_t flags, bool reg) {
  if (!g_pass.current || type == g_pass.basic[kUnknown]) return;
  LocalRecord t;
  t.start = value;
  t.end = reg ? value : value + type->size - 1;
  t.access = reg ? 0 : static_cast<AccessWord>(g_pass.frameRegister);
  t.kind = kSymKindVariable;
  t.flags = flags;
  t.type = type;
  t.parent = ScopeRecord();
  // This full range is a marker, not a live range. EndSymbols replaces it once the block's end is
  // known.
  t.codeStart = 0;
  t.codeEnd = 0xFFFFFFFFu;
  const std::string_view n = PrefixStrip(name);
  SYMLOAD_AddLocal(t, n.data(), static_cast<std::uint32_t>(n.size()));
}

// Decides from type and section whether the entry is a function, a type name, a label or a
// variable. The order of the tests matters, as a function must be taken before the section and
// zero-value checks can drop it.
void AddExternal(std::uint32_t index, std::string_view name, std::uint32_t value, std::uint32_t scnum, TypeRecord* type,
                 const std::uint8_t* aux, std::uint8_t flags, SymbolRecord* parent) {
  SymbolRecord head;
  head.start = value;
  // Ends are inclusive, so value - 1 means empty. EndFunction recognises a function of unknown
  // size by this.
  head.end = value - 1;
  head.access = AccessOfSection(scnum);
  head.flags = flags;
  head.parent = parent;
  if (type && type->kind == 11) {
    if (value < g_pass.moduleLow) g_pass.moduleLow = value;
    // The auxiliary entry holds the size in bytes: a function at 0x1000 with size 0x20 ends at
    // 0x101F.
    if (aux) head.end = value - 1 + U32(aux + 4);
    head.kind = kSymKindFunction;
    // The top bit marks functions added by this pass. EndSymbols looks for it, adds their "return"
    // variable and puts the real access word in its place.
    head.access = 0x80000000u | (head.access & 0x600000u);
    auto* f =
        static_cast<FunctionRecord*>(SYMLOAD_AddGlobal(head, name.data(), static_cast<std::uint32_t>(name.size())));
    f->type = type;
    // The function's information and its line base come from one allocation.
    struct Block {
      FunctionInfoRecord info;
      LineBase base;
    };
    auto* b = static_cast<Block*>(SYMLOAD_Alloc(sizeof(Block)));
    new (b) Block();
    b->base.address = value;
    b->base.source = g_pass.source;
    f->information = &b->info;
    // The next ".bf" entry belongs to this function. BeginFunction takes both pointers from here.
    g_pass.inHand = f;
    g_pass.inHandBase = &b->base;
    g_pass.map[aux ? index + 1 : index].base = &b->base;
    return;
  }
  // Section number 0xFFFE is -2, a debugging entry without an address.
  if (scnum == 0xFFFE) return;
  // An absolute typed symbol with value 0 is treated as a type name: its type is copied under that
  // name and no symbol is made.
  if (scnum == 0xFFFF && value == 0) {
    if (type == g_pass.basic[kUnknown] || !type) return;
    TypeRecord t = *type;
    t.flags = kTypeFlagNamed;
    // The copy must not keep the list link of the record it was taken from.
    t.next = nullptr;
    g_pass.map[index].type = NewType(t, Strip(name));
    return;
  }
  if (!type || type == g_pass.basic[kUnknown]) {
    // Untyped names with a leading point, such as section names, are left out unless the option
    // asks for every symbol.
    if (!name.empty() && name[0] == '.' && !CS().anySymbol) return;
    head.kind = scnum == 0xFFFF ? kSymKindAbsoluteLabel : kSymKindLabel;
    type = nullptr;
  } else {
    head.kind = kSymKindVariable;
    head.end = value - 1 + type->size;
  }
  // Flags 0x44 mean a static inside a function. It is entered as a global and again as a local of
  // the current scope, with the same address in both.
  if (head.kind == kSymKindVariable && flags == 0x44) {
    const std::string_view n = PrefixStrip(name);
    auto* g = static_cast<GlobalRecord*>(SYMLOAD_AddGlobal(head, n.data(), static_cast<std::uint32_t>(n.size())));
    g->type = type;
    LocalRecord t;
    static_cast<SymbolRecord&>(t) = head;
    t.parent = ScopeRecord();
    t.type = type;
    SYMLOAD_AddLocal(t, n.data(), static_cast<std::uint32_t>(n.size()));
    return;
  }
  if (value == 0 && !CS().anySymbol) return;
  SymbolRecord* s = SYMLOAD_AddGlobal(head, name.data(), static_cast<std::uint32_t>(name.size()));
  if (head.kind == kSymKindVariable) static_cast<GlobalRecord*>(s)->type = type;
}

// Labels inside a function get flags 0x44, others 0x42. Names that look like files or sections,
// and value 0, are skipped unless "anySymbol" is set.
void AddLabel(std::string_view name, std::uint32_t value, std::uint32_t scnum) {
  if (!CS().anySymbol && (LooksLikeFile(name) || (!name.empty() && name[0] == '.'))) return;
  SymbolRecord head;
  head.start = value;
  head.end = value - 1;
  head.flags = g_pass.current ? 0x44 : 0x42;
  head.parent = ScopeRecord();
  head.access = AccessOfSection(scnum);
  head.kind = scnum == 0xFFFF ? kSymKindAbsoluteLabel : kSymKindLabel;
  if (value == 0 && !CS().anySymbol) return;
  SYMLOAD_AddGlobal(head, name.data(), static_cast<std::uint32_t>(name.size()));
}

// ---- Tags ----------------------------------------------------------------------------------------------

void StartTag(std::uint32_t index, std::uint8_t cls, std::uint32_t typeWord, std::string_view name,
              const std::uint8_t* aux) {
  // Class 10 is a structure, 12 a union and 15 an enumeration.
  const std::uint8_t kind = cls == 10 ? 6 : cls == 12 ? 7 : 9;
  if (typeWord == 0) {
    // Without a type word the tag gets its own base number, so that TypeOf takes the tag path
    // instead of answering the unknown type.
    typeWord = cls == 10 ? 8 : cls == 12 ? 9 : 10;
    g_pass.map[index].type = nullptr;
  }
  bool skip = false;
  TypeRecord* t = TypeOf(index, typeWord, aux, &skip);
  g_pass.map[index].type = t;
  if (skip || !t) return;
  std::string_view n = Strip(name);
  const char* prefix = kind == 7 ? "union" : kind == 6 ? "struct" : "enum";
  std::string text;
  bool own = true;
  const std::size_t dot = n.rfind('.');
  // A tag without a usable name is called just "struct", "union" or "enum" and does not get the
  // named flag.
  if (n.empty() || n[0] == '.') {
    if (kind == 9 && !aux) LOAD_ErrWrongItem();
    text = prefix;
    own = false;
  } else if (dot != std::string_view::npos && std::all_of(n.begin() + static_cast<std::ptrdiff_t>(dot) + 1, n.end(),
                                                          [](char c) { return c >= '0' && c <= '9'; })) {
    // A point with only digits behind it is a suffix and is cut: "node.3" becomes "struct node".
    // In the C++ modes a structure or enumeration stays plain "node", while a union keeps its
    // prefix.
    text = std::string(n.substr(0, dot));
    if (kind == 7 || !IsCpp()) text = std::string(prefix) + " " + text;
  } else {
    text = std::string(n);
  }
  SYMLOAD_SetTypeName(t, text.data(), static_cast<std::uint32_t>(text.size()));
  if (own) t->flags |= kTypeFlagNamed;
  if (kind == 9 && aux) t->size = U16(aux + 6);
  // From here on, member and enumerator entries are gathered until EndTag. ReadSymbols does not
  // end a slice while a tag is in hand.
  g_pass.tag = t;
  g_pass.gatherKind = kind;
  g_pass.members.clear();
  g_pass.enumerators.clear();
}

// Copies what was gathered into one permanent block and completes the type. An end without a tag
// in hand is ignored.
void EndTag() {
  TypeRecord* t = g_pass.tag;
  if (!t) return;
  if (g_pass.gatherKind == 9) {
    const std::size_t n = g_pass.enumerators.size();
    auto* list = static_cast<TypeEnumerator*>(SYMLOAD_Alloc(static_cast<std::uint32_t>(n * sizeof(TypeEnumerator))));
    std::copy(g_pass.enumerators.begin(), g_pass.enumerators.end(), list);
    t->first = list;
    t->count = static_cast<std::uint32_t>(n);
  } else {
    const std::size_t n = g_pass.members.size();
    // With "CFRONT" a structure is a class: a class header before its
    // members, with a reserved slot behind them for each "P" member.
    const bool cfrontClass = CS().cfront && n && g_pass.gatherKind == 6;
    std::size_t extra = 0;
    if (cfrontClass)
      for (const TypeMember& m : g_pass.members) extra += m.nameLength && m.name[0] == 'P';
    const std::size_t header = cfrontClass ? sizeof(ClassHeader) : 0;
    // Header, members and extra slots share a block, and the type's pointer goes to the first
    // member, behind the header. The class header flag tells readers that something precedes it.
    auto* block = static_cast<char*>(
        SYMLOAD_Alloc(static_cast<std::uint32_t>(header + (n + extra) * sizeof(TypeMember))));
    if (cfrontClass) {
      auto* h = new (block) ClassHeader();
      h->vptrIndex = 0xFFFF;
      h->mode = 8;
      // The field has 8 bits, so the number stored stops at 255 even when more slots were
      // allocated.
      h->extraSlots = static_cast<std::uint8_t>(std::min<std::size_t>(extra, 255));
    }
    auto* list = reinterpret_cast<TypeMember*>(block + header);
    for (std::size_t i = 0; i < n + extra; ++i) new (list + i) TypeMember(i < n ? g_pass.members[i] : TypeMember());
    t->first = list;
    t->count = static_cast<std::uint32_t>(n);
    if (CS().cfront && n) t->flags |= 0x30;
    if (cfrontClass) t->flags |= kTypeFlagClassHeader;
  }
  // Set only now. While members were gathered, references to the tag itself saw the placeholder,
  // and they now see the finished type through the same record.
  t->kind = g_pass.gatherKind;
  g_pass.tag = nullptr;
  g_pass.gatherKind = 0;
}

// Positions count in bits for every member. A bit size of 0 marks an ordinary member, whose width
// comes from its type.
void AddMember(std::string_view name, std::uint32_t bitPosition, std::int8_t bitSize, TypeRecord* type) {
  const std::string_view n = Strip(name);
  TypeMember m;
  m.bitPosition = bitPosition;
  SYMLOAD_StoreBytes(&m.name, n.data(), static_cast<std::uint32_t>(n.size()));
  m.nameLength = static_cast<std::uint16_t>(n.size());
  m.bitSize = bitSize;
  m.type = type;
  g_pass.members.push_back(m);
}

// ---- Functions and blocks -----------------------------------------------------------------------------------

// Moves the parameters behind a closed block to directly behind it.
void CloseBlock(SymbolRecord* block, std::uint32_t value) {
  // The value is the first address behind the block, so a ".eb" at 0x120 gives an end of 0x11F.
  // The module's high end grows with it, which EndModule relies on.
  block->end = value - 1;
  if (value - 1 > g_pass.moduleHigh || g_pass.moduleHigh == 0)
    g_pass.moduleHigh = std::max(g_pass.moduleHigh, value - 1);
}

// The block starts empty and gets its end from CloseBlock. It goes into the list of locals ahead
// of its variables, an order EndSymbols uses when it counts parameters.
SymbolRecord* MakeBlock(SymbolRecord* parent, std::uint32_t value) {
  LocalRecord t;
  t.start = value;
  t.end = value - 1;
  t.access = LS().programAccess;
  t.kind = kSymKindBlock;
  t.flags = 0x41;
  t.parent = parent;
  return SYMLOAD_AddLocal(t, "", 0);
}

// Handles ".bf": opens the function and its body for the function symbol read before. Without such
// a symbol the entry has no effect.
void BeginFunction(std::uint32_t index, std::uint32_t value, const std::uint8_t* aux) {
  FunctionRecord* f = g_pass.inHand;
  if (!f) return;
  // A function can begin only at module level. Scopes left open by a previous one are dropped with
  // a warning.
  if (Top() && Top()->kind != kScopeModule) {
    LOAD_WarnWrongItem();
    while (Top() && Top()->kind != kScopeModule) g_pass.scopes.pop_back();
  }
  // The function in hand already has a body, so this is a second ".bf" for one function symbol.
  if (f->bodyBlock) LOAD_ErrIncons();
  g_pass.current = f;
  Push(f, kScopeFunction);
  LineBase* base = g_pass.inHandBase;
  if (aux) base->line = U16(aux + 4);
  // With "funcLine" the base keeps the address of the function symbol instead of that of the ".bf"
  // entry.
  if (!CS().funcLine) base->address = value;
  // The same base is reachable from the ".bf" index too, so a line-number entry may refer to
  // either symbol.
  if (aux) g_pass.map[index + 1].base = base;
  SymbolRecord* body = MakeBlock(f, value);
  f->bodyBlock = body;
  Push(body, kScopeBody);
}

// Handles ".ef". Blocks still open are closed at this address with a warning, but a missing body
// or function scope is an error, as nothing sensible could be closed.
void EndFunction(std::uint32_t value) {
  if (!g_pass.current) LOAD_ErrIncons();
  while (Top() && Top()->kind == kScopeBlock) {
    LOAD_WarnWrongItem();
    CloseBlock(Top()->record, value);
    g_pass.scopes.pop_back();
  }
  if (!Top() || Top()->kind != kScopeBody) LOAD_ErrIncons();
  CloseBlock(Top()->record, value);
  g_pass.scopes.pop_back();
  if (!Top() || Top()->kind != kScopeFunction) LOAD_ErrIncons();
  auto* f = static_cast<FunctionRecord*>(Top()->record);
  g_pass.scopes.pop_back();
  // The size was unknown, so the end is taken as the last byte of the four at the ".ef" address:
  // 0x1040 gives 0x1043. The body itself ends at 0x103F.
  if (f->end == f->start - 1) f->end = value + 3;
  g_pass.current = nullptr;
  for (auto it = g_pass.scopes.rbegin(); it != g_pass.scopes.rend(); ++it) {
    if (it->kind == kScopeModule) break;
    if (it->kind == kScopeFunction) {
      g_pass.current = static_cast<FunctionRecord*>(it->record);
      break;
    }
  }
}

// ---- One entry -------------------------------------------------------------------------------------------

void Entry(std::uint32_t index, const std::uint8_t* e, const std::uint8_t* aux) {
  std::string_view name;
  std::string own;
  const std::uint8_t cls = e[16];
  // Four zero bytes mean the name is in the string table, at the offset in the next four.
  // Otherwise it stands in the entry, with no zero byte when it uses all eight.
  if (e[0] == 0 && e[1] == 0 && e[2] == 0 && e[3] == 0) {
    name = TableString(U32(e + 4), kSymbolNameMax);
  } else {
    name = std::string_view(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), 8));
  }
  const std::uint32_t scnum = U16(e + 12), typeWord = U16(e + 14);
  const std::uint32_t value = Relocated(scnum, U32(e + 8));
  // These classes are handled before TypeOf is called below, because it could make a placeholder
  // or skip the entry. StartTag calls it on its own terms.
  switch (cls) {
    case 10:
    case 12:
    case 15: StartTag(index, cls, typeWord, name, aux); return;
    case 102: EndTag(); return;
    case 103: StartModule(index, name, aux); return;
    case 5: return;
    default: break;
  }
  bool skip = false;
  TypeRecord* type = TypeOf(index, typeWord, aux, &skip);
  if (skip) return;
  // A zero type word must not overwrite the slot, which may hold a placeholder that an earlier
  // entry refers to.
  if (typeWord != 0) g_pass.map[index].type = type;
  switch (cls) {
    // Among the flags, 0x20 marks a frame variable, 0x10 a register variable and 0x80 a parameter.
    // EndSymbols tests these bits.
    case 1: AddLocal(name, value, type, 0x24, false); break;
    case 9: AddLocal(name, value, type, 0xA4, false); break;
    case 4: AddLocal(name, value, type, 0x14, true); break;
    case 17: AddLocal(name, value, type, 0x94, true); break;
    case 2: AddExternal(index, name, value, scnum, type, aux, 0x41, g_pass.global); break;
    case 114:
      if (value) AddExternal(index, name, value, scnum, type, aux, 0x41, g_pass.global);
      break;
    // A static is a global with flags 0x42 outside functions. Inside one it gets 0x44, which makes
    // AddExternal enter it twice.
    case 3: AddExternal(index, name, value, scnum, type, aux, g_pass.current ? 0x44 : 0x42, ScopeRecord()); break;
    case 6: AddLabel(name, value, scnum); break;
    case 8:
    case 11:
      // The value is a byte offset, so a member at offset 4 gets bit position 32.
      if (g_pass.tag) AddMember(name, value * 8, 0, type);
      break;
    case 18:
      if (g_pass.tag) {
        if (!aux) LOAD_ErrWrongItem();
        // For a bit field the value is already a bit position, and the width stands in the
        // auxiliary entry.
        AddMember(name, value, static_cast<std::int8_t>(aux[6]), type);
      }
      break;
    case 16:
      if (g_pass.tag) {
        const std::string_view n = Strip(name);
        TypeEnumerator en;
        en.value = value;
        SYMLOAD_StoreBytes(&en.name, n.data(), static_cast<std::uint32_t>(n.size()));
        en.nameLength = static_cast<std::uint16_t>(n.size());
        g_pass.enumerators.push_back(en);
      }
      break;
    case 13: {
      TypeRecord t;
      // A type name is a named copy of its type, so the original keeps its own name.
      if (type) t = *type;
      t.flags = kTypeFlagNamed;
      t.next = nullptr;
      const std::string_view n = Strip(name);
      NewType(t, n);
      break;
    }
    case 105:
      // The value is the index of another entry whose type this one shares, and it is checked
      // against the table before use.
      if (value < L().symbolCount && g_pass.map[value].type) {
        TypeRecord* target = g_pass.map[value].type;
        TypeRecord*& mine = g_pass.map[index].type;
        if (!mine) {
          mine = target;
        } else if (mine->kind == 12) {
          // Others may already point to this placeholder, so it is filled in place rather than
          // replaced. The name is not taken over.
          mine->kind = target->kind, mine->flags = target->flags, mine->first = target->first;
          mine->count = target->count, mine->size = target->size, mine->link = target->link;
        }
      } else {
        LOAD_WarnWrongItem();
      }
      break;
    case 100:
      if (name == ".bb") {
        Push(MakeBlock(ScopeRecord(), value), kScopeBlock);
      } else if (name == ".eb") {
        // An end without an open block is only warned about, since popping here would close the
        // function's body.
        if (!Top() || Top()->kind != kScopeBlock) {
          LOAD_WarnWrongItem();
        } else {
          CloseBlock(Top()->record, value);
          g_pass.scopes.pop_back();
        }
      }
      break;
    case 101:
      if (name == ".bf")
        BeginFunction(index, value, aux);
      else if (name == ".ef")
        EndFunction(value);
      break;
    // A class not listed here ends the load with an error.
    default: LOAD_ErrWrongItem();
  }
}

// Moves the pooled types of a module into the program. Aliases are resolved first, and the
// pointers are corrected in the callback, while the old table and the map to the new records are
// both at hand.
void MergeModuleTypes() {
  if (!CS().pack) return;
  std::uint32_t count = 0;
  if (SYMLOAD_TypeTableEntries(&count) && count) {
    SYMLOAD_ResolveTypeTableAliases();
    SYMLOAD_TransferTypeTable([](TypeRecord* table, TypeRecord* const* map, std::uint32_t n) {
      FixPendingTypeRefs(table, map, n);
    });
  }
  SYMLOAD_ResetScratch();
}

}  // namespace

// Re-points what the module holds of its pooled types (the symbol map of
// its indexes, the types of its new globals and locals) to the records the
// merge kept: a pointer into the table whose entry has a record in
// resolved.  Other pointers stay as they are.
int FixPendingTypeRefs(TypeRecord* table, TypeRecord* const* resolved, std::uint32_t count) {
  if (!table || !resolved || count == 0) return 0;
  const auto to = [&](TypeRecord* t) {
    // The upper bound is exclusive. A pointer in the table without a kept record also stays.
    if (t >= table && t < table + count && resolved[t - table]) return resolved[t - table];
    return t;
  };
  // The entry in hand counts as part of the module, hence the + 1, limited to the size of the map.
  const std::uint32_t mark = std::min<std::uint32_t>(L().index + 1, static_cast<std::uint32_t>(g_pass.map.size()));
  for (std::uint32_t i = g_pass.firstIndex; i < mark; ++i)
    if (g_pass.map[i].type) g_pass.map[i].type = to(g_pass.map[i].type);
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p) return 0;
  const auto retype = [&](SymbolRecord* r) {
    // Functions and variables keep the type in different records, so the kind must be tested
    // before the cast. Labels have no type to correct.
    if (r->kind == kSymKindFunction) {
      auto* f = static_cast<FunctionRecord*>(r);
      f->type = to(f->type);
    } else if (r->kind == kSymKindVariable) {
      auto* g = static_cast<GlobalRecord*>(r);
      g->type = to(g->type);
    }
  };
  for (SymbolRecord* r = g_pass.globalsTail ? g_pass.globalsTail->next : p->globals.head; r; r = r->next) retype(r);
  for (SymbolRecord* r = g_pass.localsTail ? g_pass.localsTail->next : p->locals.head; r; r = r->next) {
    // Blocks stand in the same list and are passed over.
    if (r->kind != kSymKindVariable) continue;
    auto* l = static_cast<LocalRecord*>(r);
    l->type = to(l->type);
  }
  if (g_pass.tag) g_pass.tag = to(g_pass.tag);
  return 0;
}

// Must run before entries are read. It discards the state of an earlier load, then makes the map,
// the language entries with their basic types, and the global module.
void BeginSymbols(std::uint32_t count) {
  g_pass = Pass{};
  if (IsCpp()) {
    SYM_DemangleSettings().style = CS().gcc3 ? 0x4000 : CS().gnuCpp ? 48 : 1;
    SYM_EnableDemangling(true);
  }
  g_pass.frameRegister = SYM_FramePointerRegister();
  SYM_StaticBaseRegister() = -1;
  try {
    // One slot more than the table has entries, so that index + 1 of the last symbol is still
    // inside. StartModule and BeginFunction depend on it.
    g_pass.map.assign(std::size_t{count} + 1, MapEntry{});
  } catch (const std::bad_alloc&) {
    LOAD_Error("#load_memov");
  }
  g_pass.scopes.reserve(kScopeMax);
  // The dummy that Top never returns.
  g_pass.scopes.push_back(Scope{});
  if (CS().pack) {
    SYMLOAD_InitTypeTable(0);
    SYMLOAD_InitTypeHash(count, 0);
  }
  g_pass.asmEntry = SYMLOAD_RegisterLoadedFile("COFF-ASM", 0x200);
  // Both calls write pointerTo. The C call below comes second, so its pointers are the ones the
  // pass uses.
  CreateBasicTypes(g_pass.asmBasic, g_pass.pointerTo);
  g_pass.cEntry = CS().mcs2 ? SYMLOAD_RegisterLoadedFile("COFF-M2", 4) : SYMLOAD_RegisterLoadedFile("COFF-C", 1);
  if (IsCpp()) g_pass.cEntry = SYMLOAD_RegisterLoadedFile("COFF-C++", 2);
  CreateBasicTypes(g_pass.basic, g_pass.pointerTo);
  g_pass.global = SYMLOAD_AddGlobalModule();
}

// Notes where the program's lists end now, so the merge at the module's end touches only what was
// added since. Without "PACK" there is nothing to note.
void BeginModule() {
  if (!CS().pack) return;
  // The DWARF readers release the pool at their end.
  std::uint32_t count = 0;
  if (!SYMLOAD_TypeTableEntries(&count)) {
    SYMLOAD_InitTypeTable(0);
    SYMLOAD_InitTypeHash(L().symbolCount, 0);
  }
  ProgramRecord* p = SYM_CurrentProgram();
  g_pass.firstIndex = L().index;
  g_pass.globalsTail = p->globals.tail;
  g_pass.localsTail = p->locals.tail;
}

// Expects the file to stand at entry l.index. That index lives in the load state, so the next
// slice goes on where this one stopped.
bool ReadSymbols() {
  Load& l = L();
  for (int countdown = 10; l.index < l.symbolCount;) {
    const std::uint32_t index = l.index;
    std::uint8_t e[kSymbolSize], aux[kSymbolSize];
    ReadExact(e, sizeof e);
    const std::uint8_t numaux = e[17];
    const bool hasAux = numaux == 1;
    // Counts of 0 and 255 both mean no auxiliary entry, and more than one is refused.
    if (numaux > 1 && numaux != 255) LOAD_ErrWrongItem();
    if (hasAux) {
      // The auxiliary entry counts as a table entry, so it must lie inside the table too.
      if (index + 1 >= l.symbolCount) LOAD_ErrWrongItem();
      ReadExact(aux, sizeof aux);
    }
    // Two file entries in a row: only the second makes a module.
    bool drop = false;
    if (e[16] == 103 && index + (hasAux ? 2 : 1) < l.symbolCount) {
      std::uint8_t next[kSymbolSize];
      // The next entry is only looked at. The position is restored, so the loop reads it again as
      // usual.
      const std::uint32_t keep = FILE_Tell(LOAD_CurrentJob().file);
      ReadExact(next, sizeof next);
      Seek(keep);
      drop = next[16] == 103;
    }
    if (!drop) Entry(index, e, hasAux ? aux : nullptr);
    l.index += hasAux ? 2 : 1;
    // Progress in bytes: the string table without its added zero byte, plus 18 for each entry, so
    // 100 entries add 1800.
    LOAD_State().symbolDone = (l.strings.size() - 1) + std::uint64_t{kSymbolSize} * l.index;
    if (--countdown == 0) {
      countdown = 10;
      // The clock is read once per ten symbols. A slice ends only between symbols and never inside
      // a tag.
      if (!g_pass.tag && l.index < l.symbolCount && DeadlinePassed()) return false;
    }
  }
  return true;
}

// Works on the complete lists, after the last module is closed. The "return" variables must be
// added before live ranges are set, since that loop replaces their marker too.
void EndSymbols() {
  EndModule();
  if (Top()) LOAD_ErrIncons();
  ProgramRecord* p = SYM_CurrentProgram();
  if (!CS().modulePath) {
    for (ModuleRecord* m = p->modules.head; m; m = static_cast<ModuleRecord*>(m->next)) {
      if (m == g_pass.global) continue;
      // Cuts path and extension: "src/uart.c" becomes "uart". Header names keep the extension, so
      // "uart.h" stays distinct from it.
      std::string n(m->name, m->nameLength);
      const std::size_t slash = n.find_last_of("/\\:");
      if (slash != std::string::npos) n = n.substr(slash + 1);
      const std::size_t dot = n.rfind('.');
      if (dot != std::string::npos) {
        const std::string ext = n.substr(dot);
        if (ext != ".h" && ext != ".H" && ext != ".inl" && ext != ".hpp" && ext != ".hxx") n.resize(dot);
      }
      SYMLOAD_StoreBytes(&m->name, n.data(), static_cast<std::uint32_t>(n.size()));
      m->nameLength = static_cast<std::uint16_t>(n.size());
    }
  }
  for (SymbolRecord* s = p->globals.head; s; s = s->next) {
    // The marker bit from AddExternal picks out the functions of this pass.
    if (s->kind != kSymKindFunction || !(s->access & 0x80000000u)) continue;
    s->access = LS().programAccess | (s->access & 0x600000u);
    auto* f = static_cast<FunctionRecord*>(s);
    const TypeRecord* returns = f->type ? static_cast<const TypeRecord*>(f->type->first) : nullptr;
    // Kind 13 is void, so such a function gets no "return" variable, nor does one whose ".bf" was
    // never seen.
    if (returns && returns->kind != 13 && f->bodyBlock) {
      LocalRecord t;
      t.kind = kSymKindVariable;
      t.flags = 0x14;
      t.type = const_cast<TypeRecord*>(returns);
      // The pair 1, 1 marks the variable for the loop below, as AddLocal's full range marks
      // ordinary locals.
      t.codeStart = t.codeEnd = 1;
      t.parent = f->bodyBlock;
      // Behind the body block's last parameter.
      SymbolRecord* after = f->bodyBlock;
      const auto parameter = [f](const SymbolRecord* q) {
        return q && q->parent == f->bodyBlock && q->kind == kSymKindVariable && (q->flags & 0x80);
      };
      while (parameter(after->next)) after = after->next;
      SYMLOAD_AddScopedLocal(t, "return", 6, after);
    }
  }
  // Live ranges of register and frame-relative locals from their blocks.
  // MCS2 returns a value behind the register and frame parameters of its
  // function: the count of those restarts at each function body.
  std::uint32_t parameters = 0;
  for (SymbolRecord* s = p->locals.head; s; s = s->next) {
    if (s->kind == kSymKindBlock && s->parent && s->parent->kind == kSymKindFunction) parameters = 0;
    // Statics have neither bit of 0x30 and need no live range.
    if (s->kind != kSymKindVariable || !(s->flags & 0x30) || !s->parent) continue;
    auto* v = static_cast<LocalRecord*>(s);
    const SymbolRecord* b = s->parent;
    if (v->codeStart == 0 && v->codeEnd == 0xFFFFFFFFu) {
      // A block from 0x1000 to 0x103F gives 0x1000 to 0x1040, or 0x1002 to 0x103E with "icc".
      v->codeStart = CS().icc ? b->start + 2 : b->start;
      v->codeEnd = CS().icc ? b->end - 1 : b->end + 1;
    } else if (v->codeStart == 1 && v->codeEnd == 1) {
      if (CS().mcs2) {
        v->codeStart = b->start;
        v->codeEnd = b->end + 1;
        // Each parameter counts four bytes, so behind two parameters the value moves by 8. The
        // variable was placed after the parameters, so the count is complete here.
        v->start += 4 * parameters;
        v->end += 4 * parameters;
      } else if (CS().icc) {
        v->codeStart = b->end;
        v->codeEnd = b->end + 1;
      } else {
        // The value is live from behind the body to the function's end. With a body ending at
        // 0x103F and a function at 0x1043 that is 0x1040 to 0x1043.
        v->codeStart = b->end + 1;
        v->codeEnd = b->parent ? b->parent->end : b->end + 1;
      }
    }
    if (s->flags & 0x80) ++parameters;
  }
  if (CS().cfront) {
    SYM_CfrontTrimLocalNames();
    SYM_CfrontTrimEnumNames();
  }
  SYMLOAD_SetLoadedFileIndex(static_cast<std::uint32_t>(g_pass.cEntry));
  SYMLOAD_CompleteTypes(0);
}

// With the map empty, LineBaseOf answers false for every index.
void FreeSymbols() { g_pass = Pass{}; }

// Looks one slot further because bases are stored under the auxiliary entry's index. On false the
// outputs are left untouched.
bool LineBaseOf(std::uint32_t index, SourceFileRecord** source, std::uint32_t* line, std::uint32_t* address,
                bool* function) {
  if (index >= L().symbolCount || index + 1 >= g_pass.map.size()) return false;
  const LineBase* b = g_pass.map[index + 1].base;
  if (!b) return false;
  *source = b->source;
  *line = b->line;
  *address = b->address;
  *function = b->module == nullptr;
  return true;
}

}  // namespace coff

// Gives code outside the namespace access to the same routine, which works on the module in
// g_pass.
int COFF_FixPendingTypeRefs(TypeRecord* table, TypeRecord* const* resolved, std::uint32_t count) {
  return coff::FixPendingTypeRefs(table, resolved, count);
}
