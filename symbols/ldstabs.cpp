// The stabs reader: walks the 12-byte stab entries of ".stab" with their
// strings from ".stabstr" and enters compilation units, source and include
// files, functions, blocks, variables, labels and line records.  Types of
// the stab strings are parsed in symbols/ldstabtype.cpp.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "symbols/dwarf.h"
#include "symbols/ldelf.h"
#include "symbols/ldstabsint.h"
#include "symbols/ldtypes.h"
#include "symbols/load.h"
#include "symbols/srcpath.h"
#include "symbols/symbuild.h"
#include "symbols/symdemangle.h"
#include "symbols/symfold.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symtype.h"

namespace {

// Turns stab entries into modules, functions, blocks, variables and line records of the current
// program. STABS_Begin takes the tables over, and STABS_LoadStep then fetches entries with
// NextEntry and hands them to Dispatch until the table ends or the time is up; a caller without a
// table uses STABS_BeginStrings, STABS_EnterString and STABS_EndStrings instead. The state is in
// g_s: the current entry, a scope stack, and the type tables that the type parser reaches through
// the STABS_ functions. EndUnit closes what a unit left open, and EndOfTable completes types,
// sizes and externals, which need the whole table.
constexpr std::uint32_t kEntrySize = 12;
constexpr std::size_t kStringMax = 0x3FFFF;
constexpr std::size_t kScopeMax = 399;
constexpr std::size_t kIncludeMax = 200;
// A type number holds the header file above its low 20 bits and the index in them, so this is the
// largest file number in 12 bits.
constexpr std::uint32_t kHeaderFileMax = 4095;
constexpr std::uint32_t kTableMax = 1047576;
constexpr std::uint32_t kNameMax = 3996;
constexpr std::uint32_t kFrameRegister = 28;

// The types are even because the lowest bit is the external flag; Dispatch masks it off and passes
// it on for the plain symbols.
enum : std::uint8_t {
  kUndf = 0x00, kAbs = 0x02, kText = 0x04, kData = 0x06, kBss = 0x08, kIndr = 0x0A, kSetv = 0x1C,
  kGsym = 0x20, kFun = 0x24, kStsym = 0x26, kLcsym = 0x28, kOpt = 0x3C, kRsym = 0x40, kSline = 0x44,
  kSo = 0x64, kLsym = 0x80, kBincl = 0x82, kSol = 0x84, kPsym = 0xA0, kEincl = 0xA2, kLbrac = 0xC0,
  kExcl = 0xC2, kRbrac = 0xE0,
};

using Table = std::vector<TypeRecord*>;

// A module (4) lies at the bottom of the stack, above it a function (3), its body (1) and the open
// blocks (2). Without a module the function comes first.
struct Scope {
  SymbolRecord* record = nullptr;
  int kind = 0;  // 1 function body, 2 block, 3 function, 4 module
  SymbolRecord* pending = nullptr;
  SymbolRecord* localsBefore = nullptr;  // the local list's tail before a block
};

struct Reader {
  bool active = false;
  // The label the last global function without address took its address from.
  SymbolRecord* labelMatch = nullptr;
  std::vector<std::uint8_t> table;
  std::vector<char> strings;
  std::uint32_t read = 0;  // bytes of the table read
  std::uint32_t entryIndex = 0;
  // Start of the current object's strings within the table; the string offsets of entries count
  // from here.
  std::uint32_t base = 0;
  // The place behind the string read last, counted from base; FetchString tells the start of a new
  // object's strings by it.
  std::uint32_t remembered = 0;
  bool stringsEnded = false;
  // Type tables by header-file number; shared headers keep theirs.
  std::vector<std::shared_ptr<Table>> slots;
  std::size_t slotTotal = 0;  // slots of all tables made so far
  std::uint32_t headerNumber = 0;
  // The key is the entry's value and the character sum of HeaderKey, by which a later unit finds
  // the types of a header it leaves out.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::shared_ptr<Table>> headers;
  std::vector<Scope> scopes;
  std::vector<SourceFileRecord*> includes;
  ModuleRecord* global = nullptr;
  ModuleRecord* module = nullptr;
  FunctionRecord* function = nullptr;
  SymbolRecord* pendingBlock = nullptr;
  SymbolRecord* lastBlock = nullptr;
  SymbolRecord* lastBlockBefore = nullptr;
  SourceFileRecord* source = nullptr;
  LineRecord* lastLine = nullptr;
  // The highest code address known from closing braces and function sizes; 0 means none.
  std::uint32_t highest = 0;
  // 0 takes line addresses as offsets; 1 and 2 record that an absolute one was met outside or
  // inside a function. EndUnit sets it back.
  int lineMode = 0;
  std::uint32_t lastClose = 0;
  bool closedOutOfOrder = false;
  bool sizeSeen = false;
  bool gcc2 = false;
  bool anyGcc2 = false;
  bool forwardStructs = false;
  std::string baseDirectory;
  StabsBasicTypes basic;
  TypeRecord* lastArray = nullptr;
  std::uint32_t anonymous = 0;
  // Indexed by reference number: the local that the reference names and the code address noted for
  // it.
  std::vector<std::pair<LocalRecord*, std::uint32_t>> liveRanges;
  std::vector<LocalRecord*> staticRegisters;
  // How the code range of a register or frame local follows from its
  // block: 1 behind the block to the function's end (the result), 2 from
  // the function's start to the block (a parameter with a register copy),
  // 3 the block shifted by one (the copy); others the block itself.
  std::map<const SymbolRecord*, std::uint8_t> rangeWords;
  // The unit's records for the type merge of "PACK".
  SymbolRecord* unitGlobals = nullptr;
  SymbolRecord* unitLocals = nullptr;
  TypeRecord* unitTypes = nullptr;
  std::FILE* dump = nullptr;
  StabsRelocation relocation;
  // The current entry.
  std::uint8_t type = 0;
  std::uint16_t desc = 0;
  std::uint32_t value = 0;
};
Reader g_s;

void CloseDump() {
  if (g_s.dump) std::fclose(g_s.dump);
  g_s.dump = nullptr;
}

void ReaderReset() {
  CloseDump();
  g_s = Reader{};
}
KvnResetRegistration g_stabsReset(ReaderReset);

const ElfLoadSettings& ES() { return ELF_Settings(); }
LoadSettings& LS() { return LOAD_Settings(); }

std::uint32_t U32(const std::uint8_t* p) {
  // Put together from bytes, so neither the host's byte order nor alignment matters. The cast
  // keeps the top byte from being shifted into the sign bit of an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// ---- Strings -------------------------------------------------------------------------------------

std::string StringAt(std::uint64_t offset) {
  if (offset >= g_s.strings.size()) LOAD_ErrWrongItem();
  const char* from = g_s.strings.data() + offset;
  const std::size_t left = g_s.strings.size() - static_cast<std::size_t>(offset);
  const void* zero = std::memchr(from, 0, left);
  std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - from) : left;
  const std::size_t length = n;
  if (n > kStringMax) n = kStringMax;
  // For base 0 and "ab" at offset 1 this is 1 + 2 + 1 = 4. The full length counts even when the
  // text was cut.
  g_s.remembered = static_cast<std::uint32_t>(offset - g_s.base + length + 1);
  return std::string(from, n);
}

// With chained tables the strings of each object count from 1 again. An offset of 1 that does not
// follow the last string therefore starts the next table: with base 0 and 0x40 remembered, base
// becomes 0x40 and the string is read at 0x41.
std::string FetchString(std::uint32_t strx) {
  if (strx == 0) {
    // The empty string at the base ends the strings of entries without
    // one; the place behind the last string stays.
    if (g_s.stringsEnded) return {};
    const std::uint32_t behind = g_s.remembered;
    std::string s = StringAt(g_s.base);
    if (s.empty()) {
      g_s.stringsEnded = true;
      g_s.remembered = behind;
    }
    return s;
  }
  if (strx != g_s.remembered && ES().chainedStabs && strx == 1) {
    // A string at 1 in the second entry: the table is not chained.
    if (g_s.entryIndex == 2 && !g_s.stringsEnded) {
      ELF_Settings().chainedStabs = 0;
    } else {
      g_s.base += g_s.remembered;
      if (ES().chainedStabs == 2) g_s.base = (g_s.base + 3) & ~3u;
    }
  }
  // Added in 64 bits, so a large offset fails the bounds test of StringAt instead of wrapping to a
  // valid place.
  return StringAt(static_cast<std::uint64_t>(g_s.base) + strx);
}

void Dump(const std::string& text) {
  if (!g_s.dump) return;
  if (text.size() > 262144)
    std::fprintf(g_s.dump, "%02x %08x %04x %s\n", g_s.type, g_s.value, g_s.desc, "too long line");
  else
    std::fprintf(g_s.dump, "%02x %08x %04x %s\n", g_s.type, g_s.value, g_s.desc, text.c_str());
}

// Reads the entry at the reading position; false at the end of the table.
bool NextEntry(std::string* text) {
  if (g_s.table.size() - g_s.read < kEntrySize) return false;
  const std::uint8_t* e = g_s.table.data() + g_s.read;
  g_s.read += kEntrySize;
  ++g_s.entryIndex;
  LOAD_State().symbolDone += kEntrySize;
  g_s.type = e[4];
  g_s.desc = static_cast<std::uint16_t>(e[6] | (e[7] << 8));
  g_s.value = U32(e + 8);
  *text = FetchString(U32(e));
  Dump(*text);
  return true;
}

// The continuation strings of a text that ends in "\".
void Continue(std::string& text) {
  while (!text.empty() && text.back() == '\\') {
    text.pop_back();
    // NextEntry overwrites the current entry, but the joined text belongs to the first one, whose
    // type, value and desc are put back afterwards.
    const std::uint8_t type = g_s.type;
    const std::uint32_t value = g_s.value;
    const std::uint16_t desc = g_s.desc;
    std::string more;
    if (!NextEntry(&more)) break;
    text += more;
    g_s.type = type;
    g_s.value = value;
    g_s.desc = desc;
    if (text.size() > kStringMax) break;
  }
}

// ---- Scopes --------------------------------------------------------------------------------------

void Push(SymbolRecord* record, int kind, SymbolRecord* pending = nullptr) {
  if (g_s.scopes.size() >= kScopeMax) LOAD_ErrWrongItem();
  Scope s;
  s.record = record;
  s.kind = kind;
  s.pending = pending;
  g_s.scopes.push_back(s);
}

SymbolRecord* ParentScope() {
  if (g_s.function) return g_s.pendingBlock ? g_s.pendingBlock : g_s.function->bodyBlock;
  if (g_s.module) return g_s.module;
  return g_s.global;
}

AccessWord CodeAccess() { return g_s.module ? g_s.module->access : LS().codeAccess; }

std::uint32_t TypeSize(const TypeRecord* t) {
  // Kind 12 passes on to another type. Ten steps bound the walk, as damaged input can link such
  // types in a circle.
  for (int i = 0; t && t->kind == 12 && i < 10; ++i) t = static_cast<const TypeRecord*>(t->first);
  return t ? t->size : 0;
}

// ---- Blocks and functions ------------------------------------------------------------------------

// Gives the locals behind a block (up to the next block) the block as
// parent and register locals their code range.
void FinishBlock(SymbolRecord* block) {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p || !block) return;
  if (g_s.function && block == g_s.function->bodyBlock) {
    // The block of the last N_LBRAC holds nothing: it goes again.
    if (g_s.lastBlock && p->locals.tail == g_s.lastBlock && !g_s.strings.empty()) {
      // The block is the tail and nothing follows it, so cutting behind its predecessor removes
      // it. Without a predecessor it stays.
      SymbolRecord* before = g_s.lastBlockBefore;
      if (before) {
        before->next = nullptr;
        p->locals.tail = before;
        --p->locals.count;
      }
    }
    g_s.lastBlock = nullptr;
  }
  // Locals lie in the list behind their block, so the walk stops at the next block record. Callers
  // come here once the block's locals are in.
  for (SymbolRecord* r = block->next; r && r->kind != kSymKindBlock; r = r->next) {
    r->parent = block;
    if (r->kind == kSymKindVariable && (r->flags & (kSymFlagRegister | kSymFlagBased))) {
      auto* l = static_cast<LocalRecord*>(r);
      if (l->codeStart != 0 || l->codeEnd != 0) continue;
      const auto word = g_s.rangeWords.find(l);
      const FunctionRecord* f = g_s.function;
      // For a function 0x1000 to 0x10FF with a body 0x1010 to 0x10F7, the result is valid in
      // 0x10F8 to 0x10FF, a copied parameter in 0x1004 to 0x1010, its copy in 0x1011 to 0x10F8 and
      // another local in 0x1010 to 0x10F8.
      switch (word == g_s.rangeWords.end() || !f ? 0 : word->second) {
        case 1:
          l->codeStart = block->end + 1;
          l->codeEnd = f->end;
          break;
        case 2:
          l->codeStart = f->start + 4;
          l->codeEnd = block->start;
          break;
        case 3:
          l->codeStart = block->start + 1;
          l->codeEnd = block->end + 1;
          break;
        default:
          l->codeStart = block->start;
          l->codeEnd = block->end + 1;
          break;
      }
    }
  }
}

// The order matters: the function's end is set first, because an unset body range is taken from
// it, and FinishBlock needs both ranges and g_s.function, which is cleared at the end.
void CloseFunction(std::uint32_t address) {
  FunctionRecord* f = g_s.function;
  if (!f) return;
  // Adding 1 to both sides makes the address 0xFFFFFFFF, which stands for none, count as 0.
  if (address + 1 < g_s.lastClose + 1) g_s.closedOutOfOrder = true;
  g_s.lastClose = address;
  // (An address of 0xFFFFFFFF is none: the function keeps no size.)
  if ((f->end + 1 == f->start || f->end < f->start) && address != 0xFFFFFFFFu && address >= f->start) f->end = address;
  bool warned = false;
  // Blocks whose right brace did not come are dropped with a single warning; body and function
  // must then be on top.
  while (!g_s.scopes.empty() && g_s.scopes.back().kind == 2) {
    if (!warned) LOAD_WarnCompilerBug();
    warned = true;
    g_s.scopes.pop_back();
  }
  if (g_s.scopes.empty() || g_s.scopes.back().kind != 1) LOAD_ErrWrongItem();
  g_s.scopes.pop_back();
  SymbolRecord* body = f->bodyBlock;
  // end + 1 == start marks a body that got no braces. It takes the function's range less 4 bytes
  // at either end: 0x1000 to 0x1013 gives 0x1004 to 0x100F. Functions too short for that give
  // their full range.
  if (body && body->end + 1 == body->start) {
    body->start = f->start;
    body->end = f->end;
    if (f->end - f->start > 8) {
      body->start = f->start + 4;
      body->end = f->end - 4;
    }
  }
  FinishBlock(body);
  if (g_s.scopes.empty() || g_s.scopes.back().kind != 3) LOAD_ErrWrongItem();
  g_s.scopes.pop_back();
  g_s.function = nullptr;
  g_s.pendingBlock = nullptr;
}

// ---- Type merge of "PACK" ------------------------------------------------------------------------

struct Redirect {
  // map runs parallel to table: entry i holds the record that replaces table[i], or null when that
  // one stays. Pointers outside the table pass unchanged.
  TypeRecord* table;
  TypeRecord* const* map;
  std::uint32_t count;
  TypeRecord* operator()(TypeRecord* t) const {
    if (t >= table && t < table + count && map[t - table]) return map[t - table];
    return t;
  }
};

// Callback of SYMLOAD_TransferTypeTable. It redirects the pointers into the pool that are held by
// the unit's globals, locals and types behind the marks of MarkUnit, by the externals and by the
// type slots.
void RedirectAfterMerge(TypeRecord* table, TypeRecord* const* map, std::uint32_t count) {
  const Redirect to{table, map, count};
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p) return;
  // A null mark means that the list was empty when the unit began, so the walk starts at its head.
  for (SymbolRecord* r = g_s.unitGlobals ? g_s.unitGlobals->next : p->globals.head; r; r = r->next) {
    if (r->kind == kSymKindFunction) {
      auto* f = static_cast<FunctionRecord*>(r);
      f->type = to(f->type);
    } else if (r->kind == kSymKindVariable || r->kind == kSymKindLabel) {
      auto* g = static_cast<GlobalRecord*>(r);
      g->type = to(g->type);
    }
  }
  for (SymbolRecord* r = g_s.unitLocals ? g_s.unitLocals->next : p->locals.head; r; r = r->next)
    if (r->kind == kSymKindVariable) {
      auto* l = static_cast<LocalRecord*>(r);
      l->type = to(l->type);
    }
  for (SymbolRecord* r = SYMLOAD_Externals().head; r; r = r->next) {
    auto* l = static_cast<LocalRecord*>(r);
    l->type = to(l->type);
  }
  for (TypeRecord* t = g_s.unitTypes ? static_cast<TypeRecord*>(g_s.unitTypes->next) : p->types.head; t;
       t = static_cast<TypeRecord*>(t->next)) {
    // In these kinds first is a type; in others it can be something else, such as a class header,
    // and must stay.
    switch (t->kind) {
      case 1: case 11: case 12: case 17: case 20: case 30:
        t->first = to(static_cast<TypeRecord*>(t->first));
        break;
      case 22: case 23: case 25: case 26:
        t->first = to(static_cast<TypeRecord*>(t->first));
        t->containingClass = to(t->containingClass);
        break;
      default:
        break;
    }
  }
  // Tables of shared headers outlive the unit, so their slots must not keep pool addresses.
  for (auto& slot : g_s.slots)
    if (slot)
      for (TypeRecord*& t : *slot) t = to(t);
}

void MarkUnit() {
  ProgramRecord* p = SYM_CurrentProgram();
  g_s.unitGlobals = p ? p->globals.tail : nullptr;
  g_s.unitLocals = p ? p->locals.tail : nullptr;
  g_s.unitTypes = p ? p->types.tail : nullptr;
}

void MergeUnitTypes() {
  std::uint32_t count = 0;
  if (!STABS_Packing() || !SYMLOAD_TypeTableEntries(&count) || !count) return;
  SYMLOAD_ResolveTypeTableAliases();
  SYMLOAD_TransferTypeTable(&RedirectAfterMerge);
  SYMLOAD_ResetScratch();
}

void EndUnit(std::uint32_t address) {
  std::uint32_t at = address - 1;
  // The address of the next unit is used when it lies close behind the known code: with highest
  // 0x1040, an address of 0x1050 gives 0x104F, but 0x2000 gives 0x1040, as a gap of more than 32
  // bytes is not counted to the function.
  if (g_s.highest && (address < g_s.highest || address > g_s.highest + 32)) at = g_s.highest;
  CloseFunction(at);
  if (g_s.module && !g_s.scopes.empty() && g_s.scopes.back().kind == 4) {
    g_s.scopes.pop_back();
    if (g_s.highest > g_s.module->end || g_s.module->end + 1 == g_s.module->start)
      g_s.module->end = std::max(g_s.module->end, g_s.highest);
  }
  for (LocalRecord* l : g_s.staticRegisters)
    if (l->codeStart == 0 && l->codeEnd == 0 && l->parent) {
      l->codeStart = l->parent->start;
      l->codeEnd = l->parent->end + 1;
    }
  g_s.staticRegisters.clear();
  g_s.rangeWords.clear();
  // Comes before the slots are cleared, as the merge still redirects them.
  MergeUnitTypes();
  // The types of headers that are not shared end with the unit.
  g_s.slots.clear();
  g_s.slotTotal = 0;
  // The headers map keeps shared tables alive, so their slots go on counting towards the limit in
  // STABS_Slot.
  for (const auto& header : g_s.headers)
    if (header.second) g_s.slotTotal += header.second->size();
  g_s.headerNumber = 0;
  g_s.module = nullptr;
  g_s.source = nullptr;
  g_s.includes.clear();
  g_s.lineMode = 0;
  g_s.lastLine = nullptr;
  g_s.gcc2 = false;
  MarkUnit();
}

// ---- Symbols -------------------------------------------------------------------------------------

std::string StoredName(std::string name) {
  // A name over the limit is replaced by a numbered one such as @1 and not cut, so two long names
  // with a common beginning stay distinct.
  if (name.size() > kNameMax) name = "@" + std::to_string(++g_s.anonymous);
  return name;
}

// Goes by the ending: a final dot, a dot before one or two characters of which the last is a
// digit, ".o", or a dot before the last three or four characters. "crt0.o", "x.12" and "a.cpp"
// match; names under three characters do not.
bool LooksLikeFileName(const std::string& n) {
  const std::size_t k = n.size();
  if (k < 3) return false;
  const char last = n[k - 1];
  if (last == '.') return true;
  if (last >= '0' && last <= '9' && (n[k - 2] == '.' || n[k - 3] == '.')) return true;
  if (k >= 2 && n.compare(k - 2, 2, ".o") == 0) return true;
  if (last != '.' && !(last >= '0' && last <= '9') && last != 'o' && k >= 5 &&
      (n[k - 4] == '.' || n[k - 5] == '.'))
    return true;
  return false;
}

// A plain symbol can be a marker as well as a label: a name beginning with gcc2 and ending in a
// dot sets the compiler flags, and an object file name ends the unit in hand. Names that look like
// file names become labels when anySymbol is set, except those ending in a dot.
void AoutSymbol(const std::string& text, bool external, std::uint32_t value) {
  const std::string& n = text;
  if (n.size() >= 4 && n.compare(0, 4, "gcc2") == 0 && n.back() == '.') g_s.gcc2 = g_s.anyGcc2 = true;
  if (n.size() >= 2 && n.compare(n.size() - 2, 2, ".o") == 0) EndUnit(value);
  if (!ES().anySymbol && (LooksLikeFileName(n) || (ES().compiler == 2 && n.size() >= 3 && n[0] == '.'))) return;
  if (ES().anySymbol && n.size() >= 3 && LooksLikeFileName(n) && n.back() == '.') return;
  if (n.empty()) return;
  GlobalRecord g;
  g.kind = kSymKindLabel;
  g.start = value;
  g.end = value - 1;
  g.access = CodeAccess();
  const bool local = !external && g_s.module;
  g.flags = local ? 0x42 : 0x41;
  g.parent = local ? static_cast<SymbolRecord*>(g_s.module) : g_s.global;
  const std::string name = StoredName(n);
  SYMLOAD_AddGlobal(g, name.data(), static_cast<std::uint32_t>(name.size()));
}

// The position of the symbol colon; npos when there is none.
std::size_t SymbolColon(const std::string& s) {
  // In C++ a double colon is part of the name, and so is a colon inside angle brackets:
  // "A<B::C>::f:F1" is split at index 10, behind f.
  if (STABS_Cpp()) {
    int angle = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '<') ++angle;
      if (c == '>' && angle) --angle;
      if (c != ':' || angle) continue;
      if (i + 1 < s.size() && s[i + 1] == ':') {
        ++i;
        continue;
      }
      return i;
    }
    return std::string::npos;
  }
  if (s.size() > 1 && s[1] == ':') return 1;
  if (s.size() > 2 && s[2] == ':') return 2;
  if (s.size() <= 3) return s.empty() ? std::string::npos : 0;
  const std::size_t c = s.find(':', 3);
  return c;
}

void AddVariable(LocalRecord t, const std::string& name, bool local, bool alsoGlobal) {
  const auto length = static_cast<std::uint32_t>(name.size());
  if (local) {
    SymbolRecord* r = SYMLOAD_AddLocal(t, name.data(), length);
    // Both bits of 0x12 are set for a register variable outside a function, whose code range
    // EndUnit takes from its parent.
    if ((t.flags & 0x12) == 0x12 && r) g_s.staticRegisters.push_back(static_cast<LocalRecord*>(r));
    if (alsoGlobal) {
      GlobalRecord g;
      static_cast<SymbolRecord&>(g) = t;
      SymbolRecord* s = SYMLOAD_AddGlobal(g, name.data(), length);
      // SYMLOAD_AddGlobal is also called with a bare SymbolRecord, so the type is set on the
      // record it returns.
      static_cast<GlobalRecord*>(s)->type = t.type;
    }
    return;
  }
  // A global at address 0 has no address of its own yet; it waits among the externals until
  // EndOfTable resolves them.
  if (t.start == 0 && t.flags == 0x41) {
    SYMLOAD_AddExternal(t, name.data(), length);
    return;
  }
  GlobalRecord g;
  static_cast<SymbolRecord&>(g) = t;
  SymbolRecord* s = SYMLOAD_AddGlobal(g, name.data(), length);
  static_cast<GlobalRecord*>(s)->type = t.type;
}

void EnterFunction(const std::string& name, char letter, TypeRecord* returnType, bool builtin,
                   std::uint32_t value) {
  ProgramRecord* p = SYM_CurrentProgram();
  // A global function of an object file without its relocations: the
  // address is the label's.
  // The search goes on behind the label found last, wrapping once, so that
  // functions of one name take the labels of that name in their order.
  if (letter == 'F' && g_s.value == 0 && p) {
    const auto matches = [&](const SymbolRecord* r) {
      return r->kind == kSymKindLabel && r->nameLength == name.size() &&
             std::memcmp(r->name, name.data(), name.size()) == 0;
    };
    SymbolRecord* found = nullptr;
    // With labels f at 0x100 and f at 0x200, the first function f takes 0x100 and the second
    // 0x200, since the search resumes behind the first match.
    for (SymbolRecord* r = g_s.labelMatch ? g_s.labelMatch->next : p->globals.head; r && !found; r = r->next)
      if (matches(r)) found = r;
    // The second pass runs from the head up to and including the last match, so a name with one
    // label finds it again.
    if (g_s.labelMatch)
      for (SymbolRecord* r = p->globals.head; r && !found; r = r == g_s.labelMatch ? nullptr : r->next)
        if (matches(r)) found = r;
    if (found) {
      value = found->start;
      g_s.labelMatch = found;
    }
  }
  // The function before ends in front of this one.
  CloseFunction(value - 1);
  TypeRecord* type = g_s.basic.function;
  if (!builtin && returnType) {
    TypeRecord t;
    t.kind = 11;
    t.count = 1;
    t.first = returnType;
    type = STABS_NewType(t, {});
  }
  SymbolRecord head;
  head.kind = kSymKindFunction;
  head.start = value;
  head.end = value - 1;
  head.access = CodeAccess();
  head.flags = letter == 'F' ? 0x41 : 0x42;
  head.parent = g_s.module ? static_cast<SymbolRecord*>(g_s.module) : g_s.global;
  const std::string stored = StoredName(name);
  auto* f = static_cast<FunctionRecord*>(SYMLOAD_AddGlobal(head, stored.data(), static_cast<std::uint32_t>(stored.size())));
  f->type = type;
  auto* info = static_cast<FunctionInfoRecord*>(SYMLOAD_Alloc(sizeof(FunctionInfoRecord)));
  new (info) FunctionInfoRecord();
  info->words[2] = 0xFFFF;
  info->words[3] = 1;
  f->information = info;
  g_s.function = f;
  Push(f, 3);
  // The body copies the function's empty range; the first left brace or, without one,
  // CloseFunction gives it a real one.
  LocalRecord body;
  static_cast<SymbolRecord&>(body) = head;
  body.kind = kSymKindBlock;
  body.flags = 0x41;
  body.parent = f;
  f->bodyBlock = SYMLOAD_AddLocal(body, "", 0);
  g_s.pendingBlock = f->bodyBlock;
  g_s.lastBlock = nullptr;
  Push(f->bodyBlock, 1);
  const TypeRecord* r = returnType;
  for (int i = 0; r && r->kind == 12 && i < 10; ++i) r = static_cast<const TypeRecord*>(r->first);
  if (!builtin && r && r->kind != 13 && !g_s.strings.empty()) {
    LocalRecord ret;
    ret.kind = kSymKindVariable;
    ret.flags = 0x14;
    ret.type = returnType;
    // Kinds 6 and 7 are handed back by address, so the register gets a 4-byte type of kind 20 that
    // leads to the real one.
    if (r->kind == 6 || r->kind == 7) {
      TypeRecord t;
      t.kind = 20;
      t.size = 4;
      t.first = returnType;
      ret.type = STABS_NewType(t, {});
    }
    const std::uint32_t size = TypeSize(ret.type);
    // The result is in register 3, or in number 33 for kind 8 with an FPU. A register holds 4
    // bytes, so an 8-byte result from 3 on ends at 3 + 7 / 4 = 4.
    ret.start = (r->kind == 8 && ES().fpu) ? 33 : 3;
    ret.end = ret.start + (size ? (size - 1) / 4 : 0);
    ret.parent = f->bodyBlock;
    g_s.rangeWords[SYMLOAD_AddLocal(ret, "return", 6)] = 1;
  }
}

// Enters the symbol of a stab string; false when it has no symbol colon.
bool ParseSymbol(std::string text, std::uint32_t value) {
  const std::size_t colon = SymbolColon(text);
  if (colon == std::string::npos) return false;
  // Continuation strings are joined after the colon is found, so a plain symbol does not pull in
  // further entries.
  Continue(text);
  const std::string name = text.substr(0, colon);
  std::size_t at = colon + 1;
  char letter = 0;
  // A type number directly behind the colon means that there is no letter, as in "i:1"; "i:G1" has
  // one.
  if (at < text.size() && !(text[at] >= '0' && text[at] <= '9') && text[at] != '(' && text[at] != '-') {
    letter = text[at++];
    if (letter == ':') {
      LOAD_WarnCompilerBug();
      return true;
    }
    if (at < text.size() && text[at] == 't' && letter == 'T') ++at;
  }
  const std::string_view view(text);
  if (letter == 'T' || letter == 't') {
    std::size_t p = at;
    StabTypeNumber number = 0;
    if (!STABS_ReadTypeNumber(view, &p, &number) || number == 0xFFFFFFFFu) {
      LOAD_WarnWrongItem();
      return true;
    }
    // Without an equals sign the type exists under its number, and the text can just give it a
    // name.
    if (p >= text.size() || text[p] != '=') {
      if (letter != 't') return true;
      TypeRecord* existing = STABS_Lookup(number);
      if (!existing->nameLength) {
        STABS_SetName(existing, name);
        existing->flags |= kTypeFlagNamed;
      } else if (!STABS_Packing() && (existing->nameLength != name.size() ||
                                      std::memcmp(existing->name, name.data(), name.size()) != 0)) {
        // The type has another name already, so a named copy is made and both names stay usable.
        // With "PACK" this is left out.
        TypeRecord copy = *existing;
        // The copy is a new record: it must not count as pooled nor carry the link of the list the
        // original is in.
        copy.flags = static_cast<std::uint8_t>((copy.flags & ~kTypeFlagPooled) | 0x06);
        copy.next = nullptr;
        STABS_NewType(copy, name);
      }
      if (p != text.size()) LOAD_WarnWrongItem();
      return true;
    }
    const std::size_t end = STABS_ParseType(view, p + 1, number, name, letter == 't');
    if (end != text.size()) LOAD_WarnWrongItem();
    if (letter == 't' && name == "double") {
      TypeRecord* t = STABS_TypeOf(number);
      if (t && TypeSize(t) == 4 && g_s.basic.doubleType) {
        g_s.basic.doubleType->size = 4;
        g_s.basic.doubleType->count = 1;
      }
    }
    return true;
  }
  if (letter == 'c') return true;
  const bool isFunction = letter == 'F' || letter == 'f';
  bool builtin = false;
  if (at < text.size() && text[at] == '-') builtin = true;
  std::size_t p = at;
  TypeRecord* type = STABS_ReadTypeReference(view, &p);
  if (!type) {
    // A null type with the text used up means that the definition was refused; the symbol is
    // dropped without a warning here.
    if (p >= text.size() && at < text.size()) return true;  // refused definition
    LOAD_WarnWrongItem();
    return true;
  }
  if (isFunction) {
    EnterFunction(name, letter, type, builtin, value);
    return true;
  }
  if (p != text.size()) LOAD_WarnWrongItem();
  LocalRecord t;
  t.kind = kSymKindVariable;
  t.type = type;
  t.start = value;
  t.parent = ParentScope();
  bool local = true, alsoGlobal = false;
  const bool inFunction = g_s.function != nullptr;
  switch (letter) {
    case 0:
    case 'l':
      if (!inFunction && letter == 0) return true;
      t.flags = 0x24;
      t.access = kFrameRegister;
      break;
    case 'p':
      if (!inFunction) return true;
      t.flags = 0xA4;
      t.access = kFrameRegister;
      break;
    case 'v':
      t.flags = 0xA4;
      t.access = kFrameRegister;
      break;
    case 'r':
      t.flags = inFunction ? 0x14 : 0x12;
      break;
    case 'P':
      if (!inFunction) return true;
      t.flags = 0x94;
      break;
    case 'a': {
      t.flags = 0x94;
      TypeRecord r;
      r.kind = 20;
      r.size = 4;
      r.first = type;
      t.type = STABS_NewType(r, {});
      break;
    }
    case 'G':
      t.flags = 0x41;
      t.parent = g_s.module ? static_cast<SymbolRecord*>(g_s.module) : g_s.global;
      t.access = LS().dataAccess;
      local = false;
      break;
    case 'S':
      t.flags = g_s.module ? 0x42 : 0x41;
      t.parent = g_s.module ? static_cast<SymbolRecord*>(g_s.module) : g_s.global;
      t.access = LS().dataAccess;
      local = false;
      break;
    case 'V':
      t.access = LS().dataAccess;
      if (inFunction) {
        t.flags = 0x44;
        alsoGlobal = true;
      } else {
        t.flags = g_s.module ? 0x42 : 0x41;
        t.parent = g_s.module ? static_cast<SymbolRecord*>(g_s.module) : g_s.global;
        local = false;
      }
      break;
    default:
      LOAD_WarnWrongItem();
      return false;
  }
  const std::uint32_t size = TypeSize(t.type);
  // For registers, start and end are register numbers: 8 bytes from register 5 give 5 to 6. In
  // memory they are byte addresses, and SetVariableEnds computes those ends again when forward
  // types are complete.
  if (t.flags & kSymFlagRegister)
    t.end = t.start + (size ? (size - 1) / 4 : 0);
  else
    t.end = t.start + size - 1;
  // A stack or register local of the body block named as a parameter of it
  // is the parameter's copy.
  SymbolRecord* parameter = nullptr;
  if (inFunction && local && (t.flags == 0x24 || t.flags == 0x14) && g_s.pendingBlock == g_s.function->bodyBlock)
    for (SymbolRecord* r = g_s.function->bodyBlock->next; r; r = r->next)
      if (r->kind == kSymKindVariable && (r->flags & kSymFlagParameter) && r->nameLength == name.size() &&
          std::memcmp(r->name, name.data(), name.size()) == 0)
        parameter = r;
  ProgramRecord* program = SYM_CurrentProgram();
  // Compared with the tail after the add to see whether a local was really appended; a global
  // leaves the tail alone.
  SymbolRecord* before = program ? program->locals.tail : nullptr;
  AddVariable(t, StoredName(name), local, alsoGlobal);
  if (parameter && program && program->locals.tail != before) {
    // FinishBlock reads these words: the parameter is valid up to the block's start and the copy
    // from there on.
    g_s.rangeWords[parameter] = 2;
    g_s.rangeWords[program->locals.tail] = 3;
  }
  return true;
}

// ---- Live-range references -----------------------------------------------------------------------

std::pair<LocalRecord*, std::uint32_t>* LiveRange(StabTypeNumber n) {
  // Bounds the table, as the number comes from the file and the vector grows to twice the number:
  // reference 300 makes 600 places.
  if (n > 0xFFFFF) LOAD_Error("#load_typeov");
  if (n >= g_s.liveRanges.size())
    g_s.liveRanges.resize(std::max<std::size_t>(256, static_cast<std::size_t>(n) * 2), {nullptr, 0});
  return &g_s.liveRanges[n];
}

// "#n=" (the address of reference n), "#n=symbol" (the local of n) and
// "#n:...;l(#a,#b)" (a copy of the local of n over the addresses of a to b).
void LiveRangeReference(const std::string& text, std::uint32_t address) {
  const std::string_view view(text);
  std::size_t p = 1;
  StabTypeNumber n = 0;
  if (!STABS_ReadTypeNumber(view, &p, &n) || n == 0xFFFFFFFFu) {
    LOAD_WarnWrongItem();
    return;
  }
  if (p < text.size() && text[p] == '=') {
    if (p + 1 == text.size()) {
      LiveRange(n)->second = address;
      return;
    }
    ProgramRecord* program = SYM_CurrentProgram();
    SymbolRecord* before = program ? program->locals.tail : nullptr;
    // The tail shows whether ParseSymbol added a local; other symbols leave the reference without
    // one, and later copies of it are then skipped.
    if (ParseSymbol(text.substr(p + 1), g_s.value) && program && program->locals.tail != before &&
        program->locals.tail->kind == kSymKindVariable)
      LiveRange(n)->first = static_cast<LocalRecord*>(program->locals.tail);
    return;
  }
  if (p >= text.size() || text[p] != ':') {
    LOAD_WarnWrongItem();
    return;
  }
  const std::size_t semicolon = text.find(';', p);
  if (semicolon == std::string::npos || text.compare(semicolon + 1, 3, "l(#") != 0) return;
  std::size_t q = semicolon + 4;
  StabTypeNumber a = 0, b = 0;
  if (!STABS_ReadTypeNumber(view, &q, &a) || q + 1 >= text.size() || text[q] != ',' || text[q + 1] != '#') return;
  q += 2;
  if (!STABS_ReadTypeNumber(view, &q, &b)) return;
  if (a >= g_s.liveRanges.size() || b >= g_s.liveRanges.size() || n >= g_s.liveRanges.size()) return;
  LocalRecord* local = g_s.liveRanges[n].first;
  if (!local) return;
  LocalRecord* copy = SYMLOAD_InsertLocalAfter(local);
  copy->start = copy->end = g_s.value;
  // With reference 1 at 0x100 and reference 2 at 0x120 the copy is valid from 0x100 to 0x11F.
  // FinishBlock leaves this range as it is.
  copy->codeStart = g_s.liveRanges[a].second;
  copy->codeEnd = g_s.liveRanges[b].second - 1;
}

// ---- Lines, units and blocks ---------------------------------------------------------------------

std::uint32_t LineAddress(std::uint32_t value) {
  if (ES().absLines) return value;
  // A value from 0x40000000 up is taken as an address and not as an offset, and the first one
  // changes the mode of the unit.
  const bool high = (value & 0xC0000000u) != 0;
  if (!g_s.function) {
    if (g_s.lineMode == 0 && high) g_s.lineMode = 1;
    if (g_s.lineMode == 0 && g_s.module) return value + g_s.module->start;
    return value;
  }
  if (high && g_s.lineMode == 0) g_s.lineMode = 2;
  // With a function at 0x2000 the value 0x18 gives 0x2018, until a high value has set mode 2.
  return g_s.lineMode == 2 ? value : value + g_s.function->start;
}

void SourceLine(const std::string& text) {
  if (!g_s.source) return;
  const std::uint32_t address = LineAddress(g_s.value);
  if (g_s.desc == 0) {
    // The address of a line entry, as its line rows take it.
    if (!text.empty() && text[0] == '#') LiveRangeReference(text, address);
    return;
  }
  if (g_s.lastLine && g_s.lastLine->start == address) {
    g_s.lastLine->firstLine = g_s.lastLine->lastLine = g_s.desc;
    g_s.lastLine->source = g_s.source;
    return;
  }
  LineRecordColumns t;
  t.start = address;
  t.end = address - 1;
  t.firstLine = g_s.desc;
  t.lastLine = g_s.desc;
  t.textPosition = 0xFFFFFFFFu;
  t.source = g_s.source;
  t.access = CodeAccess();
  t.firstColumn = t.lastColumn = 0xFFFF;
  g_s.lastLine = SYMLOAD_AddLine(t);
}

SourceFileRecord* NewSource(SymbolRecord* owner, const std::string& path) {
  char translated[kPathBuffer];
  SPATH_TranslatePath(translated, path.c_str());
  char base[kPathBuffer];
  SPATH_BaseName(base, path.c_str());
  SourceFileRecord t;
  t.start = owner->start;
  t.end = owner->end;
  t.access = owner->access;
  t.kind = kSymKindRange;
  t.flags = 0x41;
  t.parent = owner;
  return SYMLOAD_GetSourceFile(t, base, translated);
}

std::string Expanded(const std::string& name) {
  if (g_s.baseDirectory.empty() || name.empty() || name[0] == '/' || name.size() >= kPathBuffer - 1) return name;
  char out[kPathBuffer];
  if (FILE_ExpandPath(out, name.c_str(), g_s.baseDirectory.c_str())) return name;
  return out;
}

void SourceFile(std::string text) {
  if (text.empty()) {
    // An empty name closes the unit: the value is the address behind it. The scopes stay open
    // until the next file or the end of the table.
    if (g_s.module) g_s.module->end = g_s.value - 1;
    return;
  }
  // Comes before the new file is looked at, because EndUnit still works on the old module and
  // clears the source and the includes.
  EndUnit(g_s.value);
  if (text.size() >= 250) LOAD_ErrWrongItem();
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) {
    if (!LS().stripPath) g_s.baseDirectory = text;
    // Directories: the next N_SO names the file.
    std::string next;
    // Without a further entry, as when strings are entered one by one, the directory is kept
    // unless stripPath is set, and the next call names the file.
    if (!NextEntry(&next)) return;
    if ((g_s.type & 0xFE) != kSo || next.empty()) {
      // The entry does not belong to the file name and is put back for the next NextEntry.
      g_s.read -= kEntrySize;
      --g_s.entryIndex;
      return;
    }
    if (next.size() >= 250) LOAD_ErrWrongItem();
    text = next;
  }
  const std::string path = Expanded(text);
  ProgramRecord* p = SYM_CurrentProgram();
  // A module of the same primary source is taken again.
  ModuleRecord* last = p ? p->modules.tail : nullptr;
  char translated[kPathBuffer];
  SPATH_TranslatePath(translated, path.c_str());
  if (last && last != g_s.global && last->primarySource &&
      DWARF_SamePath(last->primarySource->translatedPath, translated) == 0) {
    g_s.module = last;
  } else {
    char base[kPathBuffer];
    SPATH_BaseName(base, path.c_str());
    std::string name(base);
    // "main.c" becomes "main"; a dot at the very start stays, as the name would be empty.
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    ModuleRecord m;
    m.start = g_s.value;
    m.end = g_s.value - 1;
    m.kind = kSymKindModule;
    m.flags = 0x41;
    m.access = LS().codeAccess;
    m.parent = p;
    m.loadedFileIndex = SYMLOAD_LoadedFileIndex();
    g_s.module = SYMLOAD_AddModule(m, name.data(), static_cast<std::uint32_t>(name.size()));
    g_s.module->primarySource = NewSource(g_s.module, path);
  }
  Push(g_s.module, 4);
  g_s.source = g_s.module->primarySource;
  g_s.includes.assign(1, g_s.source);
  g_s.highest = 0;
}

void IncludedFile(const std::string& text) {
  if (text.size() >= 250) LOAD_ErrWrongItem();
  if (!text.empty() && (text.back() == '/' || text.back() == '\\')) {
    if (!LS().stripPath) g_s.baseDirectory = text;
    return;
  }
  char base[kPathBuffer];
  SPATH_BaseName(base, text.c_str());
  const std::string_view name(base);
  if (g_s.source && std::string_view(g_s.source->name, g_s.source->nameLength) == name) return;
  // Searched from the last one back: a known name means a return to that file, so those behind it
  // are dropped. From a.c, x.h, y.h the name a.c leaves just a.c.
  for (std::size_t i = g_s.includes.size(); i-- > 0;) {
    SourceFileRecord* s = g_s.includes[i];
    if (std::string_view(s->name, s->nameLength) == name) {
      g_s.includes.resize(i + 1);
      g_s.source = s;
      return;
    }
  }
  if (!LS().includes) {
    if (g_s.includes.empty()) g_s.source = nullptr;
    return;
  }
  if (g_s.includes.size() >= kIncludeMax) LOAD_ErrWrongItem();
  SymbolRecord* owner = g_s.module ? static_cast<SymbolRecord*>(g_s.module) : g_s.global;
  g_s.source = NewSource(owner, Expanded(text));
  g_s.includes.push_back(g_s.source);
}

// The variables of a block come before its brace, so the block they hang on exists already. The
// brace therefore gives its address to the pending block and appends an empty block as the new
// pending one, for the variables that follow.
void LeftBrace() {
  if (!g_s.module || !g_s.function) {
    LOAD_WarnCompilerBug();
    return;
  }
  const std::uint32_t address = g_s.value + (ES().absLines || g_s.lineMode == 2 ? 0 : g_s.function->start);
  SymbolRecord* pending = g_s.pendingBlock ? g_s.pendingBlock : g_s.function->bodyBlock;
  pending->start = address;
  ProgramRecord* p = SYM_CurrentProgram();
  LocalRecord b;
  b.kind = kSymKindBlock;
  b.flags = 0x41;
  b.start = address;
  b.end = address - 1;
  b.access = g_s.function->access;
  b.parent = pending;
  SymbolRecord* before = p ? p->locals.tail : nullptr;
  SymbolRecord* block = SYMLOAD_AddLocal(b, "", 0);
  Push(block, 2, pending);
  g_s.scopes.back().localsBefore = before;
  g_s.lastBlock = block;
  g_s.lastBlockBefore = before;
  g_s.pendingBlock = block;
}

void RightBrace() {
  if (!g_s.module || !g_s.function) {
    LOAD_WarnCompilerBug();
    return;
  }
  const std::uint32_t address = g_s.value + (ES().absLines || g_s.lineMode == 2 ? 0 : g_s.function->start) - 1;
  if (g_s.scopes.empty() || g_s.scopes.back().kind != 2) {
    // Three scopes are module, function and body with no block open: an extra brace, which is
    // passed over with a warning. Any other depth is an error.
    if (g_s.scopes.size() == 3) {
      LOAD_WarnCompilerBug();
      return;
    }
    LOAD_ErrWrongItem();
  }
  const Scope s = g_s.scopes.back();
  g_s.scopes.pop_back();
  // The scope's own record is the block opened for later variables; the one that ends here is the
  // block that was pending before the left brace.
  SymbolRecord* block = s.pending;
  block->end = address;
  g_s.highest = std::max(g_s.highest, address);
  g_s.pendingBlock = s.pending;
  // The body has to wait for CloseFunction, when the function's end is known.
  if (block != g_s.function->bodyBlock) FinishBlock(block);
}

// Headers are numbered in the order of their entries, left-out ones included, because type numbers
// refer to them by this count. The count goes up first, so 0 stays free for types outside these
// headers.
void HeaderFile(bool excluded) {
  ++g_s.headerNumber;
  if (g_s.headerNumber > kHeaderFileMax) LOAD_ErrWrongItem();
  if (g_s.slots.size() <= g_s.headerNumber) g_s.slots.resize(g_s.headerNumber + 1);
  const std::uint32_t checksum = g_s.value;
  if (!excluded) {
    if (!g_s.slots[g_s.headerNumber]) g_s.slots[g_s.headerNumber] = std::make_shared<Table>();
    return;
  }
  (void)checksum;
}

// The directory is cut off and small letters count as capitals: "inc/a.h" and "A.H" both have the
// sum 65 + 46 + 72 = 183.
void HeaderKey(const std::string& name, std::pair<std::uint32_t, std::uint32_t>* key) {
  std::size_t from = name.find_last_of("/\\");
  from = from == std::string::npos ? 0 : from + 1;
  std::uint32_t sum = 0;
  for (std::size_t i = from; i < name.size(); ++i)
    sum += static_cast<std::uint8_t>(name[i] >= 'a' && name[i] <= 'z' ? name[i] - 32 : name[i]);
  *key = {g_s.value, sum};
}

void Dispatch(std::string text) {
  const std::uint8_t kind = g_s.type & 0xFE;
  switch (kind) {
    case kUndf: case 0x0E: case 0x16: case 0x1E: case 0x2E: case 0x46: case 0x48: case 0x4E: case kEincl:
      return;
    case kAbs: case kText: case kData: case kBss: case kIndr: case kSetv:
      AoutSymbol(text, (g_s.type & 1) != 0, STABS_Relocate(kind, g_s.value));
      return;
    case kGsym: case kStsym: case kLcsym: {
      if (text.empty()) return;
      if (!ES().anySymbol && (text[0] == '#' || (ES().compiler == 2 && text.size() > 2 && text[0] == '.'))) return;
      const std::uint32_t value = STABS_Relocate(kind, g_s.value);
      if (!ParseSymbol(text, value)) AoutSymbol(text, true, value);
      return;
    }
    case kFun: {
      if (text.empty()) {
        if (g_s.function) {
          // An N_FUN without a name carries the size: start 0x1000 and value 0x40 give the end
          // 0x103F. CloseFunction leaves an end that is set.
          g_s.function->end = g_s.function->start + g_s.value - 1;
          g_s.highest = g_s.function->end;
          g_s.sizeSeen = true;
        }
        return;
      }
      const std::uint32_t value = STABS_Relocate(kind, g_s.value);
      g_s.highest = 0;
      FunctionRecord* before = g_s.function;
      if (!ParseSymbol(text, value)) {
        AoutSymbol(text, true, value);
        return;
      }
      // desc is the line of the function itself. SourceLine reads the value from g_s, so it is set
      // to 0, the offset of the first instruction, and put back afterwards.
      if (g_s.function && g_s.function != before && g_s.desc && g_s.source) {
        const std::uint32_t v = g_s.value;
        g_s.value = 0;
        SourceLine({});
        g_s.value = v;
      }
      return;
    }
    case kOpt: case kRsym: case kLsym: case kPsym:
      if (text.empty()) return;
      if (text[0] == '#') {
        LiveRangeReference(text, g_s.value);
        return;
      }
      if (!ParseSymbol(text, g_s.value)) AoutSymbol(text, true, g_s.value);
      return;
    case kSline:
      SourceLine(text);
      return;
    case kSo:
      // Stored back, because SourceFile reads the address from g_s.
      g_s.value = STABS_Relocate(kind, g_s.value);
      SourceFile(text);
      return;
    case kBincl: {
      HeaderFile(false);
      if (g_s.value) {
        // Shared header tables and the merge of "PACK" exclude each other, so the load stops here.
        if (STABS_Packing()) LOAD_Error("#load_onmatch");
        std::pair<std::uint32_t, std::uint32_t> key;
        HeaderKey(text, &key);
        g_s.headers[key] = g_s.slots[g_s.headerNumber];
      }
      return;
    }
    case kExcl: {
      HeaderFile(true);
      std::shared_ptr<Table> table;
      if (g_s.value) {
        std::pair<std::uint32_t, std::uint32_t> key;
        HeaderKey(text, &key);
        auto found = g_s.headers.find(key);
        if (found != g_s.headers.end()) {
          table = found->second;
        } else {
          // The header was not met so far. An empty table is registered, so that later units
          // leaving it out share the types made in it.
          table = std::make_shared<Table>();
          g_s.headers[key] = table;
        }
      } else {
        table = std::make_shared<Table>();
      }
      g_s.slots[g_s.headerNumber] = table;
      return;
    }
    case kSol:
      IncludedFile(text);
      return;
    case kLbrac:
      LeftBrace();
      return;
    case kRbrac:
      RightBrace();
      return;
    default:
      LOAD_ErrWrongItem();
  }
}

// ---- The end of the table ------------------------------------------------------------------------

void SetVariableEnds() {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p) return;
  for (SymbolRecord* r = p->globals.head; r; r = r->next)
    if (r->kind == kSymKindVariable) {
      // Computed again here, since a type that was a forward reference when the variable was
      // entered can have its size by now.
      const std::uint32_t size = TypeSize(static_cast<GlobalRecord*>(r)->type);
      r->end = r->start + size - 1;
    }
  for (SymbolRecord* r = p->locals.head; r; r = r->next)
    if (r->kind == kSymKindVariable && !(r->flags & kSymFlagRegister)) {
      const std::uint32_t size = TypeSize(static_cast<LocalRecord*>(r)->type);
      r->end = r->start + size - 1;
    }
}

void FixFunctionEnds() {
  // Ends are corrected when functions closed out of address order and no entry gave a size.
  if (!g_s.closedOutOfOrder || g_s.sizeSeen) return;
  std::vector<SymbolRecord*> functions;
  SYMLOAD_FunctionArray(functions);
  for (std::size_t i = 0; i < functions.size();) {
    std::size_t j = i;
    while (j < functions.size() && functions[j]->start == functions[i]->start) ++j;
    // Functions at one start are handled together: 0x1000, 0x1000 and 0x1200 give the first two
    // the end 0x11FF. A gap over 4095 bytes is left, as is the last group. This relies on the
    // array being in address order.
    if (j < functions.size() && functions[j]->start - functions[i]->start <= 4095)
      for (std::size_t k = i; k < j; ++k) functions[k]->end = functions[j]->start - 1;
    i = j;
  }
}

// A method type written without its class ("##" and the return type)
// belongs to the class whose method list holds it.
void MethodClasses() {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p) return;
  for (TypeRecord* t = p->types.head; t; t = static_cast<TypeRecord*>(t->next)) {
    if ((t->kind != 6 && t->kind != 7) || !(t->flags & kTypeFlagClassHeader) || !t->first) continue;
    const ClassHeader* h = SYM_ClassHeaderOf(t->first);
    for (std::uint16_t i = 0; h->methods && i < h->methodCount; ++i) {
      TypeRecord* m = h->methods[i].type;
      // A containing class equal to the return type in first is the mark for a class that was not
      // written.
      if (m && m->kind == 23 && m->containingClass == m->first) m->containingClass = t;
    }
  }
}

void EndOfTable() {
  // The last unit ends where its closing N_SO put the module's end.
  std::uint32_t end = g_s.highest ? g_s.highest + 1 : 0;
  if (g_s.module && g_s.module->end + 1 != g_s.module->start) end = std::max(end, g_s.module->end + 1);
  EndUnit(end);
  if (!g_s.scopes.empty()) LOAD_ErrWrongItem();
  if (g_s.anyGcc2 && SYM_DemangleSettings().style == 0x10) SYM_DemangleSettings().style = 48;
  if (ES().cfront) {
    SYM_CfrontTrimLocalNames();
    SYM_CfrontTrimEnumNames();
  }
  if (g_s.forwardStructs) ELF_TypeFlags().emptyStructure = true;
  MethodClasses();
  // Types come first, then the variable ends that depend on their sizes, then the externals and
  // function ends; the line index is built over the finished records.
  ELF_CompleteTypes();
  SetVariableEnds();
  SYMLOAD_ResolveExternals();
  SYMLOAD_ResolveStabsExternals();
  FixFunctionEnds();
  SYMLOAD_BuildLineIndex(LS().includes ? 2 : 0);
}

TypeRecord* Basic(const char* name, std::uint8_t kind, std::uint32_t size, std::uint32_t count = 0) {
  TypeRecord t;
  t.kind = kind;
  t.size = size;
  t.count = count;
  t.flags = kTypeFlagBasic | kTypeFlagNamed;
  return SYMLOAD_AddNamedType(t, name, static_cast<std::uint32_t>(std::strlen(name)));
}

void CreateBasicTypes() {
  const char* language = "GNU-C";
  std::uint32_t bits = 1;
  if (ES().chill) {
    language = "GNU-CHILL";
    bits = 0x80;
  } else if (ES().pascal) {
    language = "GNU-PASCAL";
    bits = 8;
  } else if (STABS_Cpp()) {
    language = "GNU-C++";
    bits = 2;
    SYM_EnableDemangling(true);
  }
  SYMLOAD_RegisterLoadedFile(language, bits);
  StabsBasicTypes& b = g_s.basic;
  b.voidType = Basic("void", 13, 0);
  TypeRecord* c = Basic("char", 2, 1);
  TypeRecord* s = Basic("short", 2, 2);
  b.intType = Basic("int", 2, 4);
  TypeRecord* l = Basic("long", 2, 4);
  TypeRecord* ll = Basic("long long", 2, 8);
  TypeRecord* uc = Basic("unsigned char", 3, 1);
  TypeRecord* us = Basic("unsigned short", 3, 2);
  b.unsignedInt = Basic("unsigned int", 3, 4);
  TypeRecord* ul = Basic("unsigned long", 3, 4);
  TypeRecord* ull = Basic("unsigned long long", 3, 8);
  b.floatType = Basic("float", 8, 4, 1);
  b.doubleType = Basic("double", 8, 8, 2);
  TypeRecord p;
  p.kind = 1;
  p.size = 4;
  p.first = b.voidType;
  p.flags = kTypeFlagBasic;
  b.voidPointer = SYMLOAD_AddType(p);
  p.count = 1;
  TypeRecord* languagePointer = SYMLOAD_AddType(p);
  TypeRecord f;
  f.kind = 11;
  f.first = b.voidType;
  f.count = 1;
  b.function = SYMLOAD_AddNamedType(f, "function", 8);
  if (LoadedFileEntry* e = SYM_CurrentLanguage()) {
    TypeRecord* table[kBasicTypeCount] = {b.voidType, c, c, c, s, b.intType, l, ll, uc, us, b.unsignedInt, ul, ull,
                                          b.floatType, b.doubleType, b.voidPointer, languagePointer};
    std::copy(std::begin(table), std::end(table), e->basicTypes);
  }
}

void BeginState() {
  SYMLOAD_InitExternals();
  ProgramRecord* p = SYM_CurrentProgram();
  // A reader that ran before may have made the global module; it is then used again instead of
  // adding a second one.
  if (!g_s.global && p) {
    for (ModuleRecord* m = p->modules.head; m; m = static_cast<ModuleRecord*>(m->next))
      if (m->nameLength == 6 && std::memcmp(m->name, "Global", 6) == 0) g_s.global = m;
    if (!g_s.global) g_s.global = SYMLOAD_AddGlobalModule();
  }
  // The pool must exist before the first type of a unit, or STABS_NewType would put the record
  // straight into the program.
  if (STABS_Packing()) {
    SYMLOAD_InitTypeTable(0);
    SYMLOAD_InitTypeHash(static_cast<std::uint32_t>(g_s.table.size() / 12), ES().packing == 2 ? 2 : 0);
  }
  // The mangling of the unit's compiler; with DWARF units the style their
  // reader chose stays.
  if (!DWARF_Flags().readDwarf2)
    SYM_DemangleSettings().style = ES().gcc3 ? 0x4000 : ES().cfront ? (ES().compiler == 2 ? 3 : 1) : 0x10;
  CreateBasicTypes();
  MarkUnit();
}

void EndState() {
  if (STABS_Packing()) {
    MergeUnitTypes();
    SYMLOAD_FreeTypeTable();
    SYMLOAD_FreeTypeHash();
  }
}

}  // namespace

// ---- Shared with the type parser -----------------------------------------------------------------

const StabsBasicTypes& STABS_Basic() { return g_s.basic; }

// Gives the place for a type number, making table and slot as needed: 0x300005 is index 5 of file
// 3. The reference does not survive a growth of the same table, so it must not be kept across
// other slot calls.
TypeRecord*& STABS_Slot(StabTypeNumber number) {
  const std::uint32_t file = number >> 20, index = number & 0xFFFFF;
  if (file > kHeaderFileMax || index >= kTableMax) LOAD_Error("#load_typeov");
  if (g_s.slots.size() <= file) g_s.slots.resize(file + 1);
  std::shared_ptr<Table>& t = g_s.slots[file];
  if (!t) t = std::make_shared<Table>();
  if (t->size() <= index) {
    // Doubles with a floor of 256 and a cap at kTableMax; index 600 in a table of 256 gives
    // max(512, 601) = 601.
    const std::size_t grown = std::min<std::size_t>(
        kTableMax, std::max<std::size_t>(256, std::max<std::size_t>(t->size() * 2, index + 1)));
    // Type numbers are given out in order: all tables together hold no more
    // slots than the strings could define types (a few bytes each).
    const std::size_t limit = std::max<std::size_t>(std::size_t{1} << 20, g_s.strings.size() * 2);
    // Tested before the resize, so that wild indexes in many files cannot add up to more slots
    // than the limit.
    if (g_s.slotTotal + grown - t->size() > limit) LOAD_Error("#load_typeov");
    g_s.slotTotal += grown - t->size();
    t->resize(grown);
  }
  return (*t)[index];
}

// A number used before its definition gets a record of kind 15, so that other types can point to
// it already.
TypeRecord* STABS_Lookup(StabTypeNumber number) {
  TypeRecord*& slot = STABS_Slot(number);
  if (!slot) {
    TypeRecord t;
    t.kind = 15;
    t.size = g_s.basic.voidPointer ? g_s.basic.voidPointer->size : 4;
    slot = STABS_NewType(t, {});
  }
  return slot;
}

// Looks without creating: an unknown number gives null, where STABS_Lookup would make a
// placeholder.
TypeRecord* STABS_TypeOf(StabTypeNumber number) {
  const std::uint32_t file = number >> 20, index = number & 0xFFFFF;
  if (file >= g_s.slots.size() || !g_s.slots[file] || index >= g_s.slots[file]->size()) return nullptr;
  return (*g_s.slots[file])[index];
}

TypeRecord* STABS_NewType(const TypeRecord& tmpl, std::string_view name) {
  std::uint32_t count = 0;
  if (STABS_Packing() && SYMLOAD_TypeTableEntries(&count))
    return SYMLOAD_AddTypeEntry(tmpl, name.data(), static_cast<std::uint32_t>(name.size()));
  return SYMLOAD_AddNamedType(tmpl, name.data(), static_cast<std::uint32_t>(name.size()));
}

// With "PACK" every record of the parser is a pool record, whose lists and
// names the merge copies out of the pool.
void* STABS_AllocList(std::uint32_t size) {
  std::uint32_t count = 0;
  if (STABS_Packing() && SYMLOAD_TypeTableEntries(&count)) return SYMLOAD_AllocTypeEntry(size);
  return SYMLOAD_Alloc(size);
}

std::uint16_t STABS_StoreName(const char** out, std::string_view name) {
  std::uint32_t count = 0;
  if (STABS_Packing() && SYMLOAD_TypeTableEntries(&count) && name.size() <= kNameMax) {
    auto* copy = static_cast<char*>(SYMLOAD_AllocTypeEntry(static_cast<std::uint32_t>(name.size()) + 1));
    std::memcpy(copy, name.data(), name.size());
    copy[name.size()] = 0;
    *out = copy;
    return static_cast<std::uint16_t>(name.size());
  }
  return SYMLOAD_StoreBytes(out, name.data(), static_cast<std::uint32_t>(name.size()));
}

void STABS_SetName(TypeRecord* type, std::string_view name) {
  // The name of a pool record lives in the pool as well, while that of a program record goes
  // through the loader.
  if (type->flags & kTypeFlagPooled) {
    auto* copy = static_cast<char*>(SYMLOAD_AllocTypeEntry(static_cast<std::uint32_t>(name.size()) + 1));
    std::memcpy(copy, name.data(), name.size());
    copy[name.size()] = 0;
    type->name = copy;
    type->nameLength = static_cast<std::uint16_t>(name.size());
    return;
  }
  SYMLOAD_SetTypeName(type, name.data(), static_cast<std::uint32_t>(name.size()));
}

bool STABS_Cpp() { return ES().cpp || ES().cfront || ES().gnu; }
bool STABS_Packing() { return ES().packing != 0; }
bool STABS_Gcc2() { return g_s.gcc2; }
void STABS_NoteForwardStructure() { g_s.forwardStructs = true; }
TypeRecord*& STABS_LastArray() { return g_s.lastArray; }

// ---- The reader ----------------------------------------------------------------------------------

void STABS_SetRelocation(const StabsRelocation& relocation) { g_s.relocation = relocation; }

// The entry type selects the offset of bss, data or text that is added. Register numbers and frame
// offsets come under other types and must not move.
std::uint32_t STABS_Relocate(std::uint8_t type, std::uint32_t value) {
  const StabsRelocation& r = g_s.relocation;
  if (!r.installed) return value;
  switch (type & 0xFE) {
    case 0x08: case 0x28: return value + r.bss;
    case 0x06: case 0x26: return value + r.data;
    case 0x24: case 0x44: case 0x64: case 0xC0: case 0xE0: return value + r.text;
    default: return value;
  }
}

void STABS_Begin(std::vector<std::uint8_t> table, std::vector<char> strings, bool bigEndian) {
  (void)bigEndian;
  // The relocation is set before STABS_Begin, so it has to survive the reset.
  const StabsRelocation relocation = g_s.relocation;
  ReaderReset();
  g_s.relocation = relocation;
  g_s.table = std::move(table);
  g_s.strings = std::move(strings);
  g_s.active = true;
  if (LS().diag) {
    char path[kPathBuffer];
    FILE_ExpandPathTemp(path, "diagdbx.kvn");
    g_s.dump = std::fopen(path, "w");
    if (!g_s.dump) LOAD_Error(std::strerror(errno));
  }
  BeginState();
}

int STABS_LoadStep() {
  const std::uint32_t deadline = OS_GetTimeMs() + LOAD_CurrentJob().progressInterval;
  for (int countdown = 20;;) {
    std::string text;
    if (!NextEntry(&text)) break;
    Dispatch(std::move(text));
    if (--countdown == 0) {
      countdown = 20;
      // The time is asked for after every 20 entries. The signed difference stays right when the
      // counter wraps, and the next call goes on from the state in g_s.
      if (static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0) return 1;
    }
  }
  EndOfTable();
  EndState();
  CloseDump();
  g_s.active = false;
  return 0;
}

int STABS_LoadElf(bool bigEndian) {
  (void)bigEndian;  // stabs are little-endian in every file
  return STABS_LoadStep();
}

int STABS_ResetOptions() {
  ReaderReset();
  return 0;
}

int STABS_Close() {
  // active is still set when the load was broken off; after a normal end EndState has freed the
  // tables already.
  if (g_s.active && STABS_Packing()) {
    SYMLOAD_FreeTypeTable();
    SYMLOAD_FreeTypeHash();
  }
  const bool wasActive = g_s.active;
  ReaderReset();
  if (wasActive) SYMLOAD_FreeExternals();
  return 0;
}

void STABS_BeginStrings() {
  ReaderReset();
  // One zero byte makes the string table non-empty, which the tests for the "return" local and the
  // empty last block ask for. The entry table stays empty, so NextEntry fails and a continuation
  // mark is just removed.
  g_s.strings.assign(1, '\0');
  g_s.active = true;
  BeginState();
}

// Fills in the current entry as NextEntry would, because the handlers read type, value and desc
// from g_s.
void STABS_EnterString(std::uint8_t type, std::uint32_t value, std::uint16_t desc, std::string_view text) {
  g_s.type = type;
  g_s.value = value;
  g_s.desc = desc;
  Dispatch(std::string(text));
}

void STABS_EndStrings() {
  // The same order as in STABS_LoadStep: EndOfTable still needs the type pool that EndState frees.
  EndOfTable();
  EndState();
  g_s.active = false;
}
