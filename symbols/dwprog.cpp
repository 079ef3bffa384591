// The program structure of ".debug_info": a module for every compilation
// unit, functions with their body blocks, blocks and inlined subroutines,
// variables, parameters and constants with their locations and location
// lists, labels and enumeration constants.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/host/file.h"
#include "symbols/dwinfoint.h"
#include "symbols/inlscope.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symcallsite.h"

static_assert(sizeof(DwarfModule) == sizeof(ModuleRecord) + sizeof(DwarfUnitData));

void DWARF_SetCurrentModule(DwarfModule* module);

namespace {

std::array<char, kDwarfNameBufferSize + 1> g_producer{};
std::array<char, kDwarfNameBufferSize + 1> g_compDir{};
DwarfSubprogramInfo g_subprogram;
// The unit's low address (the base of its location lists).
std::uint32_t g_unitLow = 0xFFFFFFFFu;
// The address ranges (inclusive) of the unit's blocks that have more than
// one, or that stand for an inlined copy: the scope of the block's symbols.
using Spans = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
std::unordered_map<const SymbolRecord*, Spans> g_scopeSpans;

ElfLoadSettings& ES() { return ELF_Settings(); }
LoadSettings& LS() { return LOAD_Settings(); }

SymbolRecord* ScopeRecord() { return DWARF_TopScope().record; }

AccessWord ModuleAccess() {
  const DwarfModule* m = DWARF_CurrentModule();
  return m ? m->access : LS().codeAccess;
}

std::uint32_t ListBase() {
  if (ES().absLifetimes) return 0;
  return g_unitLow == 0xFFFFFFFFu ? 0 : g_unitLow;
}

// The pairs of a ".debug_ranges" list: calls take(start, end) for each
// range (end exclusive); false when the offset is outside the section.
template <class Take>
bool ReadRanges(std::uint32_t offset, std::uint32_t base, Take take) {
  const DwarfSpan& r = DWARF_RangesSection();
  if (!r.present || offset >= r.size) {
    LOAD_WarnWrongItem();
    return false;
  }
  const bool big = DWARF_Sections().bigEndian;
  for (std::uint32_t at = offset; r.size - at >= 8; at += 8) {
    const std::uint32_t start = DWARF_U32(r.data + at, big), end = DWARF_U32(r.data + at + 4, big);
    if (start == 0 && end == 0) break;
    if (start == 0xFFFFFFFFu) {
      base = end;
      continue;
    }
    take(base + start, base + end);
  }
  return true;
}

DwarfModule* NewUnitModule(const ModuleRecord& tmpl, const char* name, std::uint32_t length) {
  ModuleRecord* r = SYMLOAD_AddModuleCopy(tmpl, name, length, sizeof(DwarfUnitData));
  auto* m = static_cast<DwarfModule*>(r);
  new (&m->unit) DwarfUnitData();
  return m;
}

// Appends a record to the chain of the first record of its name.
void JoinChain(ModuleRecord* first, ModuleRecord* record) {
  ModuleRecord* tail = first;
  for (int guard = 0; tail->nextPiece && guard < 1000000; ++guard) tail = tail->nextPiece;
  tail->nextPiece = record;
  record->primaryPiece = first;
}

// A further range record of a module (same name, in its chain).
DwarfModule* AddRangeRecord(DwarfModule* module, std::uint32_t start, std::uint32_t end) {
  ModuleRecord tmpl = *module;
  tmpl.start = start;
  tmpl.end = end;
  DwarfModule* r = NewUnitModule(tmpl, module->name, module->nameLength);
  r->unit.language = module->unit.language;
  r->unit.compDir = module->unit.compDir;
  r->unit.fullPath = module->unit.fullPath;
  r->unit.hasRange = 1;
  JoinChain(module->primaryPiece ? module->primaryPiece : module, r);
  return r;
}

std::uint32_t LanguageBit(std::uint32_t language) {
  switch (language) {
    case 1: case 2: case 12: return kDwarfLangC;
    case 3: case 13: case 0xDDC1:
      DWARF_Flags().adaUnit = true;
      return kDwarfLangAda;
    case 4:
      DWARF_Flags().cppUnit = true;
      return kDwarfLangCpp;
    case 9: return kDwarfLangPascal;
    case 10: return kDwarfLangModula2;
    case 11:
      DWARF_Flags().cppUnit = true;
      return kDwarfLangJava;
    default: return kDwarfLangOther;
  }
}

char* CopyToArena(const char* text, std::uint32_t length) {
  const char* out = nullptr;
  SYMLOAD_StoreBytes(&out, text, length);
  return const_cast<char*>(out);
}

}  // namespace

const DwarfSubprogramInfo& DWARF_LastSubprogram() { return g_subprogram; }

// ---- Compilation units ----

void DWARF_ReadCompileUnit(const DwarfEntryContext& e) {
  DWARF_ResetAttributes();
  DwarfEntryAttributes& a = DWARF_Attributes();
  a.lowAddress = 0xFFFFFFFFu;
  a.highAddress = 1;
  a.access = LS().codeAccess;
  g_producer[0] = 0;
  g_compDir[0] = 0;
  a.producerBuffer = g_producer.data();
  a.compDirBuffer = g_compDir.data();
  a.linkageBuffer = nullptr;
  DWARF_ReadAttributes(e.abbrev.attributes);
  a.producerBuffer = nullptr;
  a.compDirBuffer = nullptr;

  std::string name(a.nameBuffer, a.nameLength);
  if (name.empty()) name = "unnamed";
  std::replace(name.begin(), name.end(), '\\', '/');
  DWARF_Place().unit = name;
  const auto nameLength = static_cast<std::uint32_t>(name.size());

  if (ES().packing != 0) DWARF_StartModuleTypes(e.index, name.c_str());
  const std::uint32_t bit = LanguageBit(a.language);
  DWARF_SetProducer(bit, a.producerLength ? g_producer.data() : nullptr);

  ModuleRecord tmpl;
  tmpl.kind = kDwarfUnitModuleKind;
  tmpl.flags = 0x41;
  tmpl.start = a.lowAddress;
  tmpl.end = a.highAddress - 1;
  tmpl.access = a.access;
  tmpl.parent = SYM_CurrentProgram();
  DwarfModule* m = NewUnitModule(tmpl, name.c_str(), nameLength);
  m->unit.lineTableOffset = a.stmtList;
  m->unit.macroOffset = a.macroInfo;
  m->unit.language = a.language;
  m->unit.lowAddress = a.lowAddress;
  m->unit.one = 1;
  g_unitLow = a.lowAddress;
  g_scopeSpans.clear();

  if (a.compDirLength && !ES().relPath) {
    std::string dir(g_compDir.data(), a.compDirLength);
    std::replace(dir.begin(), dir.end(), '\\', '/');
    m->unit.compDir = CopyToArena(dir.c_str(), static_cast<std::uint32_t>(dir.size()));
  }

  if (ModuleRecord* first = DWARF_FindModule(m->name, m->nameLength)) {
    DWARF_Flags().unitsMerged = true;
    JoinChain(first->primaryPiece ? first->primaryPiece : first, m);
  } else {
    DWARF_EnterModule(m);
  }
  if (m->unit.compDir && m->unit.compDir[0]) {
    std::array<char, 4096> full{};
    if (nameLength < 2048 && std::strlen(m->unit.compDir) < 2048) {
      FILE_ExpandPath(full.data(), name.c_str(), m->unit.compDir);
      const auto fullLength = static_cast<std::uint32_t>(strnlen(full.data(), full.size() - 1));
      m->unit.fullPath = CopyToArena(full.data(), fullLength);
      if (!DWARF_FindModuleByPath(full.data(), fullLength)) DWARF_EnterModuleByPath(m);
    }
  }
  DWARF_SetCurrentModule(m);

  bool scoped = true;
  if (a.rangesOffset != 0xFFFFFFFFu) {
    bool any = false;
    DwarfModule* last = m;
    // The variables of the unit without a place are there over every
    // range of the unit.
    Spans& spans = g_scopeSpans[m];
    scoped = ReadRanges(a.rangesOffset, 0, [&](std::uint32_t start, std::uint32_t end) {
      if (end > start) spans.emplace_back(start, end - 1);
      if (!any) {
        m->start = start;
        m->end = end - 1;
        m->unit.hasRange = 1;
        any = true;
      } else if (start == last->end + 1) {
        last->end = end - 1;
      } else {
        last = AddRangeRecord(m, start, end - 1);
      }
    });
    if (!any && m->start == 0 && m->end == 0) {
      m->start = 0xFFFFFFFFu;
      m->end = 0;
      m->unit.hasRange = 0;
    }
  }
  if (a.language != 0 && m->start == 0 && !ES().keepZero) m->unit.placedAtZero = 1;

  if (e.abbrev.hasChildren) {
    DwarfScope s;
    s.kind = kScopeUnit;
    s.record = (scoped && !m->unit.placedAtZero) ? m : nullptr;
    DWARF_PushScope(s);
  }
}

// ---- Modules ----

void DWARF_ReadModuleEntry(const DwarfEntryContext& e) {
  DWARF_ResetAttributes();
  DWARF_ReadAttributes(e.abbrev.attributes);
  if (DWARF_Attributes().specification >= 0) {
    DwarfModule* m = DWARF_CurrentModule();
    if (!m) LOAD_ErrWrongItem();
    if (m->nameLength) const_cast<char*>(m->name)[0] = 'X';
  }
  if (e.abbrev.hasChildren) {
    DwarfScope s;
    s.kind = kScopeOther;
    DWARF_PushScope(s);
  }
}

// ---- Functions ----

FunctionRecord* DWARF_AddFunction(const SymbolRecord& tmpl, const char* name, std::uint32_t length,
                                  TypeRecord* functionType) {
  SymbolRecord head = tmpl;
  head.kind = kSymKindFunction;
  if (head.start != head.end + 1 && head.end - head.start > 0xFFFFFFu) {
    head.end = head.start - 1;
    LOAD_WarnCompilerBug();
  }
  auto* f = static_cast<FunctionRecord*>(SYMLOAD_AddGlobal(head, name, length));
  f->type = functionType;
  auto* info = static_cast<FunctionInfoRecord*>(SYMLOAD_Alloc(sizeof(FunctionInfoRecord)));
  new (info) FunctionInfoRecord();
  info->words[2] = 254;
  info->words[3] = 1;
  f->information = info;
  DWARF_SetCurrentFunction(f);
  LocalRecord body;
  static_cast<SymbolRecord&>(body) = head;
  body.kind = kSymKindBlock;
  body.flags = 65;
  body.parent = f;
  body.end = f->end;
  f->bodyBlock = SYMLOAD_AddLocal(body, "", 0);
  // Declaration lines of the GNU and GHS producers go to the line rows.
  const DwarfEntryAttributes& a = DWARF_Attributes();
  DwarfModule* m = DWARF_CurrentModule();
  if ((ES().compiler != 0 || ES().gnu) && a.declLine != 0 && m) {
    auto* line = static_cast<DwarfDeclLine*>(SYMLOAD_Alloc(sizeof(DwarfDeclLine)));
    new (line) DwarfDeclLine();
    line->address = f->bodyBlock->start;
    line->file = a.declFile;
    line->line = a.declLine;
    line->next = m->unit.declLines;
    m->unit.declLines = line;
  }
  return f;
}

void DWARF_ReadSubprogram(const DwarfEntryContext& e) {
  DWARF_ResetAttributes();
  DwarfEntryAttributes& a = DWARF_Attributes();
  a.lowAddress = 0xFFFFFFFFu;
  a.highAddress = 0;
  a.access = ModuleAccess();
  a.linkageBuffer = DWARF_LinkageNameBuffer();
  a.linkageBuffer[0] = 0;
  DWARF_ReadAttributes(e.abbrev.attributes);
  a.linkageBuffer = nullptr;

  g_subprogram = DwarfSubprogramInfo{};
  SymbolRecord tmpl;
  tmpl.flags = a.external ? 0x41 : 0x42;
  tmpl.parent = ScopeRecord();
  tmpl.start = a.lowAddress;
  tmpl.end = a.highAddress - 1;
  tmpl.access = a.access;

  const char* name = a.nameBuffer;
  std::uint32_t nameLength = a.nameLength;
  TypeRecord* functionType = nullptr;
  if (a.abstractOrigin) {
    functionType = a.abstractOrigin;
    if (!DWARF_EntrySlot(e.index)) DWARF_SetEntrySlot(e.index, a.abstractOrigin);
    name = "?";
    nameLength = 1;
  } else {
    functionType = DWARF_FunctionTypeOfEntry(e);
  }
  g_subprogram.functionType = functionType;
  g_subprogram.accessBits = a.accessBits;
  g_subprogram.accessGiven = a.accessGiven;
  g_subprogram.vtableSlot = a.vtableSlot;
  g_subprogram.objectPointer = a.objectPointer;

  FunctionRecord* made = nullptr;
  const bool hasCode =
      a.highAddress != 0 && a.lowAddress != 0xFFFFFFFFu && (a.lowAddress != 0 || ES().keepZero);
  if (hasCode) {
    // The target of the call sites that name this entry or its origin.
    SYMLOAD_NoteFunctionEntry(e.index, a.lowAddress);
    SYMLOAD_NoteFunctionEntry(a.originIndex, a.lowAddress);
  } else if (a.external && (a.linkageLength || a.nameLength)) {
    // A function of another unit, called there by its symbol's name.
    if (a.linkageLength)
      SYMLOAD_NoteFunctionDeclaration(e.index, DWARF_LinkageNameBuffer(), a.linkageLength);
    else
      SYMLOAD_NoteFunctionDeclaration(e.index, a.nameBuffer, a.nameLength);
  }
  if (!ScopeRecord()) {
    DWARF_SetCurrentFunction(nullptr);
  } else if (hasCode) {
    if (a.specification >= 0) {
      made = DWARF_AddFunction(tmpl, "", 0, functionType);
      TypeRecord* declared = DWARF_EntrySlot(a.specification);
      if (!declared) {
        TypeRecord t;
        t.kind = 11;
        t.first = functionType;
        t.size = static_cast<std::uint32_t>(a.specification);
        declared = SYMLOAD_AddType(t);
        DWARF_SetEntrySlot(a.specification, declared);
      }
      made->type = declared;
    } else if (nameLength || a.linkageLength) {
      const char* symbolName = a.linkageLength ? DWARF_LinkageNameBuffer() : name;
      const std::uint32_t symbolLength = a.linkageLength ? a.linkageLength : nameLength;
      made = DWARF_AddFunction(tmpl, symbolName, symbolLength, functionType);
      g_subprogram.name = made->name;
      g_subprogram.nameLength = nameLength;
      g_subprogram.linkageName = made->name;
      g_subprogram.linkageNameLength = made->nameLength;
      if (a.linkageLength) {
        g_subprogram.name = CopyToArena(name, nameLength);
      }
    } else {
      DWARF_SetCurrentFunction(nullptr);
    }
  }
  if (!hasCode) {
    TypeRecord* slot = DWARF_EntrySlot(e.index);
    if (!(slot && slot->kind == 31)) {
      if (a.specification >= 0) {
        TypeRecord* r = DWARF_StoreDeclaration(e.index, 31, functionType, "", 0);
        r->count = 0;
        r->containingClass = DWARF_EntrySlot(a.specification);
      } else if (a.linkageLength) {
        const TypeRecord* declared =
            DWARF_StoreDeclaration(e.index, 28, functionType, DWARF_LinkageNameBuffer(), a.linkageLength);
        g_subprogram.name = CopyToArena(name, nameLength);
        g_subprogram.nameLength = nameLength;
        // A method declared in its class keeps its linkage name (the name
        // of the declaration record).
        if (declared) {
          g_subprogram.linkageName = declared->name;
          g_subprogram.linkageNameLength = declared->nameLength;
        }
      } else if (!a.abstractOrigin) {
        DWARF_StoreDeclaration(e.index, 28, functionType, name, nameLength);
      } else {
        DWARF_StoreDeclaration(e.index, 28, functionType, "", 0);
      }
    }
  }
  if (e.abbrev.hasChildren) {
    DwarfScope s;
    if (made) {
      s.record = made->bodyBlock;
      s.function = made;
      s.kind = kScopeFunction;
      if (a.inlineCode == 1 || a.inlineCode == 3) made->bodyBlock->flags |= 0x02;
    } else {
      s.kind = a.inlineCode >= 0 ? kScopeInlineNoCode : kScopeFunctionNoCode;
    }
    DWARF_PushScope(s);
  } else if (made) {
    DWARF_SetCurrentFunction(DWARF_TopScope().function);
  }
}

// ---- Blocks ----

void DWARF_ReadBlock(const DwarfEntryContext& e) {
  DWARF_ResetAttributes();
  DwarfEntryAttributes& a = DWARF_Attributes();
  a.lowAddress = 0xFFFFFFFFu;
  a.highAddress = 1;
  a.access = ModuleAccess();
  DWARF_ReadAttributes(e.abbrev.attributes);
  SymbolRecord* scope = ScopeRecord();
  if (!scope) {
    if (e.abbrev.hasChildren) {
      DwarfScope s = DWARF_TopScope();
      s.record = nullptr;
      s.savedPrefixLength = 0;
      if (s.kind == kScopeNamespace) s.kind = kScopeOther;
      DWARF_PushScope(s);
    }
    return;
  }
  LocalRecord t;
  t.kind = kSymKindBlock;
  t.flags = e.abbrev.tag == 0x1d ? 0x42 : 0x41;
  t.start = a.lowAddress;
  t.end = a.highAddress - 1;
  t.access = a.access;
  t.parent = scope;
  SymbolRecord* block = nullptr;
  const bool inlined = e.abbrev.tag == 0x1d;
  std::vector<SymbolRecord*> ranges;  // of an inlined copy
  Spans spans;
  if (a.rangesOffset != 0xFFFFFFFFu) {
    // Block ranges are relative to the unit's low address, also with
    // ABSLIFETIMES.
    const std::uint32_t base = g_unitLow == 0xFFFFFFFFu ? 0 : g_unitLow;
    ReadRanges(a.rangesOffset, base, [&](std::uint32_t start, std::uint32_t end) {
      if (end > start) {
        if (!spans.empty() && start == spans.back().second + 1)
          spans.back().second = end - 1;
        else
          spans.emplace_back(start, end - 1);
      }
      if (block && start == block->end + 1) {
        block->end = end - 1;
        return;
      }
      t.start = start;
      t.end = end - 1;
      block = SYMLOAD_AddLocal(t, "", 0);
      ranges.push_back(block);
    });
  }
  if (!block) {
    block = SYMLOAD_AddLocal(t, "", 0);
    ranges.push_back(block);
  }
  if (a.rangesOffset != 0xFFFFFFFFu) g_scopeSpans[block] = std::move(spans);
  // The ranges of an inlined copy are noted with the function it copies,
  // those of a lexical block of several ranges with the block; the
  // symbols go to the block of the last range.
  for (const SymbolRecord* r : ranges) {
    if (inlined)
      SYMLOAD_NoteInlinedRange(r, block, a.abstractOrigin, a.callLine);
    else if (ranges.size() > 1)
      SYMLOAD_NoteBlockRange(r, block);
  }
  if (e.abbrev.hasChildren) {
    DwarfScope s;
    s.kind = kScopeOther;
    s.record = block;
    s.function = DWARF_CurrentFunction();
    DWARF_PushScope(s);
  }
}

// ---- Variables, parameters and constants ----

namespace {

bool IsLocalScope() {
  const SymbolRecord* scope = ScopeRecord();
  return scope && scope->kind == kSymKindBlock;
}

// The lifetime of a non-list symbol in its scope.
void ScopeLifetime(LocalRecord& t) {
  const SymbolRecord* scope = ScopeRecord();
  const DwarfEntryAttributes& a = DWARF_Attributes();
  t.codeStart = scope ? scope->start + a.startScope : 0;
  t.codeEnd = scope ? scope->end : 0xFFFFFFFFu;
}

void ProgramLifetime(LocalRecord& t) {
  const ProgramRecord* p = SYM_CurrentProgram();
  if (!p || p->start == 0xFFFFFFFFu) {
    t.codeStart = (p && p->end != 0) ? 0xFFFFFFFFu : 0;
    t.codeEnd = (p && p->end != 0) ? p->end : 0xFFFFFFFFu;
  } else {
    t.codeStart = p->start;
    t.codeEnd = p->end;
  }
}

AccessWord AccessOfClass(std::uint8_t kind) {
  return kind == kDwarfLocAddress ? LS().dataAccess : 0;
}

// Stores one variable symbol: locals and register variables in the local
// list, address variables of a function also as globals, other address
// variables as globals.
// With named, the record of the local list takes the name of the record
// there (when one is given) and becomes it.
void StoreVariable(LocalRecord& t, const char* name, std::uint32_t length, bool local, std::uint8_t kind,
                   const SymbolRecord** named = nullptr) {
  if (local || kind != kDwarfLocAddress) {
    SymbolRecord* r = named && *named ? SYMLOAD_AddLocal(t, **named) : SYMLOAD_AddLocal(t, name, length);
    if (named) *named = r;
    if (local && kind == kDwarfLocAddress) {
      GlobalRecord g;
      static_cast<SymbolRecord&>(g) = t;
      SymbolRecord* s = SYMLOAD_AddGlobal(g, name, length);
      static_cast<GlobalRecord*>(s)->type = t.type;
    }
    return;
  }
  SymbolRecord* s = SYMLOAD_AddGlobal(t, name, length);
  static_cast<GlobalRecord*>(s)->type = t.type;
}

void DeclarationRecord(const DwarfEntryContext& e) {
  DwarfEntryAttributes& a = DWARF_Attributes();
  TypeRecord* type = a.type;
  if (!type && a.specification >= 0) type = DWARF_EntrySlot(a.specification);
  if (!type) return;
  if (a.nameLength)
    DWARF_StoreDeclaration(e.index, 28, type, a.nameBuffer, a.nameLength);
  else
    DWARF_StoreDeclaration(e.index, 28, type, "unnamed", 7);
}

// The addresses of the current scope (its ranges, else its block's),
// from the start scope on; empty without a scope or for an empty one.
// (In a buffer kept from one variable to the next.)
const Spans& ScopeSpans() {
  const SymbolRecord* scope = ScopeRecord();
  static Spans spans;
  spans.clear();
  if (!scope) return spans;
  if (const auto it = g_scopeSpans.find(scope); it != g_scopeSpans.end())
    spans = it->second;
  else if (scope->end >= scope->start)
    spans.emplace_back(scope->start, scope->end);
  const std::uint32_t startScope = DWARF_Attributes().startScope;
  if (!spans.empty() && startScope) {
    const std::uint32_t first = spans.front().first + startScope;
    while (!spans.empty() && spans.front().second < first) spans.erase(spans.begin());
    if (!spans.empty()) spans.front().first = std::max(spans.front().first, first);
  }
  return spans;
}

// The addresses of the spans that none of the covered ranges holds.
// (The covered ranges are sorted; the gaps are in a buffer kept from one
// variable to the next.)
const Spans& Gaps(const Spans& scope, Spans& covered) {
  std::sort(covered.begin(), covered.end());
  static Spans gaps;
  gaps.clear();
  for (auto [from, to] : scope) {
    std::uint64_t at = from;
    for (const auto& [low, high] : covered) {
      if (high < at || low > to) continue;
      if (low > at) gaps.emplace_back(static_cast<std::uint32_t>(at), low - 1);
      at = std::uint64_t{high} + 1;
      if (at > to) break;
    }
    if (at <= to) gaps.emplace_back(static_cast<std::uint32_t>(at), to);
  }
  return gaps;
}

// A variable without a place where the program counter is: a location
// that locates nothing; for a parameter of the function itself whose
// value arrived in a register, its value at the function's entry (found
// through the call site of the caller), marked as the entry value.
DwarfLocation GapLocation(bool entryValue, std::uint32_t entryRegister) {
  return entryValue ? DWARF_EntryValueOnlyLocation(entryRegister) : DWARF_NotAvailableLocation();
}

// What a location list belongs to, for the place of its faults.
// (Its kind and name.)
std::string_view ListSubjectKind(const LocalRecord& t) {
  return (t.flags & kSymFlagParameter) ? "parameter " : "variable ";
}
std::string_view ListSubjectName(const char* name, std::uint32_t length) {
  // An inlined instance is named by its origin.
  const TypeRecord* origin = DWARF_Attributes().abstractOrigin;
  if (length == 0 && origin && origin->nameLength) return std::string_view(origin->name, origin->nameLength);
  return std::string_view(name, length);
}

// The entries of a variable of a function: kept as one record with its
// further entries in compact form while every entry is in a register, in
// the frame or a constant with the variable's type; from the first entry
// that is not, each entry is a record of its own (as a variable of a file's
// scope always is).
class ListEntries {
 public:
  ListEntries(const LocalRecord& t, const char* name, std::uint32_t length, bool local)
      : t_(t), name_(name), length_(length), local_(local), compact_(local && (t.flags & kSymFlagLocal)) {
    entries_.clear();
  }
  ListEntries(const ListEntries&) = delete;
  ListEntries& operator=(const ListEntries&) = delete;
  ~ListEntries() = default;

  void AddConstant(const ConstantRecord& c) {
    if (compact_) {
      entries_.push_back(LocalEntry{c.codeStart, c.codeEnd, c.value[0], c.value[1], 0, c.flags});
      return;
    }
    named_ = named_ ? SYMLOAD_AddConstant(c, *named_) : SYMLOAD_AddConstant(c, name_, length_);
  }
  void Add(LocalRecord& s, std::uint8_t kind) {
    if (compact_ && (kind == kDwarfLocAddress || s.type != t_.type)) Spill();
    if (compact_) {
      entries_.push_back(LocalEntry{s.codeStart, s.codeEnd, s.start, s.end, s.access, s.flags});
      return;
    }
    StoreVariable(s, name_, length_, local_, kind, &named_);
  }
  // The variable's record, where its entries are kept together.
  void Close() {
    if (compact_ && !entries_.empty())
      SYMLOAD_AddLocalList(t_, name_, length_, entries_.data(), static_cast<std::uint32_t>(entries_.size()));
    entries_.clear();
  }

 private:
  // The entries so far become records of their own.
  void Spill() {
    compact_ = false;
    for (const LocalEntry& e : entries_) {
      if ((e.flags & 0x70) == 0) {
        ConstantRecord c;
        static_cast<LocalRecord&>(c) = t_;
        c.start = 0xFFFFFFFFu;
        c.end = 0;
        c.access = 0;
        c.flags = e.flags;
        c.codeStart = e.codeStart;
        c.codeEnd = e.codeEnd;
        c.value[0] = e.start;
        c.value[1] = e.end;
        AddConstant(c);
        continue;
      }
      LocalRecord s = t_;
      s.start = e.start;
      s.end = e.end;
      s.access = e.access;
      s.flags = e.flags;
      s.codeStart = e.codeStart;
      s.codeEnd = e.codeEnd;
      StoreVariable(s, name_, length_, local_, static_cast<std::uint8_t>(e.flags & 0x70), &named_);
    }
    entries_.clear();
  }

  const LocalRecord& t_;
  const char* name_;
  std::uint32_t length_;
  bool local_;
  bool compact_;
  // The records of the list share one copy of the name.
  const SymbolRecord* named_ = nullptr;
  // Reused from variable to variable.
  static inline std::vector<LocalEntry> entries_;
};

// The symbols of a location list: one for each entry, over the entry's
// addresses.  An entry whose expression is refused costs only itself: the
// value is not available over its addresses.
void LocationList(LocalRecord t, const char* name, std::uint32_t length, bool local) {
  const DwarfEntryAttributes& a = DWARF_Attributes();
  const DwarfSpan& loc = DWARF_LocSection();
  if (!loc.present || a.locationListOffset >= loc.size) return;
  const bool big = DWARF_Sections().bigEndian;
  std::uint32_t base = ListBase();
  DwarfPlaceScope place(DwarfSection::Loc, a.locationListOffset, ListSubjectKind(t), ListSubjectName(name, length));
  // The entries' addresses, and for a parameter of the function itself the
  // register its value is in at the function's entry.
  static Spans covered;
  covered.clear();
  const SymbolRecord* function = DWARF_CurrentFunction();
  const bool ownParameter = (t.flags & kSymFlagParameter) && local && function &&
                            ScopeRecord() == static_cast<const FunctionRecord*>(function)->bodyBlock;
  bool entryRegisterKnown = false;
  std::uint32_t entryRegister = 0;
  ListEntries entries(t, name, length, local);
  for (std::uint32_t at = a.locationListOffset; loc.size - at >= 8;) {
    DWARF_Place().offset = at;
    const std::uint32_t start = DWARF_U32(loc.data + at, big), end = DWARF_U32(loc.data + at + 4, big);
    at += 8;
    if (start == 0 && end == 0) break;
    if (start == 0xFFFFFFFFu) {
      base = end;
      continue;
    }
    if (loc.size - at < 2) break;
    const std::uint32_t exprLength = DWARF_U16(loc.data + at, big);
    at += 2;
    if (exprLength == 0) break;
    if (exprLength > loc.size - at) {
      LOAD_WarnWrongLocation();
      break;
    }
    const std::uint8_t* expression = loc.data + at;
    at += exprLength;
    LocalRecord s = t;
    // The entry's end is the first address past it, the lifetime's end is
    // inclusive: otherwise an entry that starts where another ends (a
    // callee's result in r2 right behind the call) would also claim the
    // last address of the one before.
    s.codeStart = base + start;
    s.codeEnd = end > start ? base + end - 1 : base + start - 1;
    if (end > start) covered.emplace_back(s.codeStart, s.codeEnd);
    std::uint64_t value = 0;
    DwarfLocation l;
    DwarfLocationFault fault;
    if (!DWARF_TranslateLocation(expression, expression + exprLength, big, &l, &fault)) {
      if (DWARF_StackValueConstant(expression, expression + exprLength, big, &value)) {
        if (ES().noConstants) continue;
        ConstantRecord c;
        static_cast<LocalRecord&>(c) = s;
        c.start = 0xFFFFFFFFu;
        c.end = 0;
        c.access = 0;
        c.value[0] = static_cast<std::uint32_t>(value);
        c.value[1] = static_cast<std::uint32_t>(value >> 32);
        entries.AddConstant(c);
        continue;
      }
      DWARF_WarnRefusedLocation(fault);
      l = DWARF_NotAvailableLocation();
    } else if (fault.piecesLost) {
      DWARF_WarnRefusedLocation(fault);
    }
    if (ownParameter && l.kind == kDwarfLocRegister && l.value < 32 && !l.indirection && end > start &&
        function->start >= s.codeStart && function->start <= s.codeEnd) {
      entryRegisterKnown = true;
      entryRegister = l.value;
    }
    s.start = l.value;
    s.end = s.start - 1;
    s.access = AccessOfClass(l.kind);
    s.flags = static_cast<std::uint8_t>(t.flags | l.kind);
    if (l.kind == kDwarfLocBased) s.access = l.reg;
    if (l.indirection == 1) s.type = DWARF_ReferenceTo(s.type);
    entries.Add(s, l.kind);
  }
  // Where no entry holds the address the variable is in its scope all the
  // same, without a value there.
  if (local) {
    for (const auto& [from, to] : Gaps(ScopeSpans(), covered)) {
      const DwarfLocation l = GapLocation(entryRegisterKnown, entryRegister);
      LocalRecord s = t;
      s.codeStart = from;
      s.codeEnd = to;
      s.start = l.value;
      s.end = s.start - 1;
      s.access = 0;
      s.flags = static_cast<std::uint8_t>(t.flags | l.kind);
      entries.Add(s, l.kind);
    }
  }
  entries.Close();
}

// The name and type of a variable's entry: its own, else (without a name)
// those of its abstract origin, whose slot the entry takes, or, where
// bySpecification, of the declaration it specifies.  False where it has
// neither.
bool VariableNaming(const DwarfEntryContext& e, bool bySpecification, const char** name, std::uint32_t* nameLength,
                    TypeRecord** type) {
  const DwarfEntryAttributes& a = DWARF_Attributes();
  *name = a.nameBuffer;
  *nameLength = a.nameLength;
  *type = a.type;
  if (*nameLength) return true;
  *name = "";
  if (a.abstractOrigin) {
    *type = a.abstractOrigin;
    if (!DWARF_EntrySlot(e.index)) DWARF_SetEntrySlot(e.index, a.abstractOrigin);
    return true;
  }
  if (bySpecification && a.specification >= 0) {
    *type = DWARF_EntrySlot(a.specification);
    return true;
  }
  return false;
}

// A variable of a function or a file without a location: one symbol over
// its scope (a function's block, the unit's range) that locates nothing.
void NotAvailableVariable(const DwarfEntryContext& e) {
  const char* name = nullptr;
  std::uint32_t nameLength = 0;
  TypeRecord* type = nullptr;
  if (!VariableNaming(e, false, &name, &nameLength, &type)) return;
  SymbolRecord* scope = ScopeRecord();
  if (!scope || !type || scope->end < scope->start) return;
  const bool local = IsLocalScope();
  LocalRecord t;
  t.kind = kSymKindVariable;
  t.parent = scope;
  t.type = type;
  const DwarfLocation l = DWARF_NotAvailableLocation();
  t.flags = static_cast<std::uint8_t>((local ? 0x04 : 0x02) | (e.abbrev.tag == 0x05 ? 0x80 : 0) | l.kind);
  t.start = l.value;
  t.end = l.value - 1;
  t.access = 0;
  ListEntries entries(t, name, nameLength, local);
  for (const auto& [from, to] : ScopeSpans()) {
    LocalRecord s = t;
    s.codeStart = from;
    s.codeEnd = to;
    entries.Add(s, l.kind);
  }
  entries.Close();
}

}  // namespace

void DWARF_ReadVariable(const DwarfEntryContext& e) {
  DWARF_ResetAttributes();
  DwarfEntryAttributes& a = DWARF_Attributes();
  // C++ compilers give static members and namespace variables a linkage
  // name: it is read (and not used) rather than refused.
  a.linkageBuffer = DWARF_LinkageNameBuffer();
  DWARF_ReadAttributes(e.abbrev.attributes);
  a.linkageBuffer = nullptr;
  if (e.abbrev.hasChildren) LOAD_ErrWrongItem();
  const std::uint8_t scopeKind = DWARF_TopScope().kind;
  const bool declarationCase = scopeKind == kScopeInlineNoCode || a.declaration == 1 ||
                               (a.nameLength && scopeKind == kScopeFunctionNoCode);
  if (!a.hasLocation) {
    if (a.external && a.nameLength && ScopeRecord() && a.type && !ES().noExternals) {
      LocalRecord t;
      t.kind = kSymKindVariable;
      t.flags = 0x01;
      t.start = 0;
      t.end = 0xFFFFFFFFu;
      t.access = LS().dataAccess;
      t.parent = ScopeRecord();
      t.type = a.type;
      SYMLOAD_AddExternal(t, a.nameBuffer, a.nameLength);
    }
    if (declarationCase) {
      DeclarationRecord(e);
      return;
    }
    // A variable the compiler left without a place (optimised away): it is
    // there, in its scope, without a value, so that its name is not taken
    // for another one (a file's static for another file's).
    if (!a.external) NotAvailableVariable(e);
    return;
  }
  if (a.locationClass == kDwarfLocConstant && declarationCase) {
    DeclarationRecord(e);
    return;
  }
  const char* name = nullptr;
  std::uint32_t nameLength = 0;
  TypeRecord* type = nullptr;
  if (!VariableNaming(e, true, &name, &nameLength, &type)) return;
  SymbolRecord* scope = ScopeRecord();
  if (!scope) return;
  const bool local = IsLocalScope();
  std::uint8_t flags = a.external ? 0x01 : (local ? 0x04 : 0x02);
  if (e.abbrev.tag == 0x05) flags |= 0x80;
  LocalRecord t;
  t.kind = kSymKindVariable;
  t.parent = scope;
  t.type = type;
  t.flags = flags;

  if (a.locationClass == kDwarfLocConstant) {
    if (ES().noConstants || !type) return;
    ConstantRecord c;
    static_cast<LocalRecord&>(c) = t;
    c.start = 0xFFFFFFFFu;
    c.end = 0;
    c.access = 0;
    c.value[0] = a.constant[0];
    c.value[1] = a.constant[1];
    if (local)
      ScopeLifetime(c);
    else
      ProgramLifetime(c);
    SYMLOAD_AddConstant(c, name, nameLength);
    return;
  }
  if (a.locationClass == kDwarfLocList) {
    if (!type) return;
    LocationList(t, name, nameLength, local);
    return;
  }
  const DwarfLocation& l = a.location;
  if (!type) return;
  if (l.kind == kDwarfLocAddress && l.value == 0 && !ES().keepZero) return;
  t.start = l.value;
  t.end = l.value - 1;
  t.access = AccessOfClass(l.kind);
  if (l.kind == kDwarfLocBased) t.access = l.reg;
  t.flags = static_cast<std::uint8_t>(flags | l.kind);
  if (l.indirection == 1) t.type = DWARF_ReferenceTo(t.type);
  if (!local && l.kind != kDwarfLocAddress) {
    ProgramLifetime(t);
  } else {
    ScopeLifetime(t);
  }
  StoreVariable(t, name, nameLength, local, l.kind);
}

// ---- Labels ----

void DWARF_ReadLabel(const DwarfEntryContext& e) {
  DWARF_ResetAttributes();
  DwarfEntryAttributes& a = DWARF_Attributes();
  a.access = ModuleAccess();
  DWARF_ReadAttributes(e.abbrev.attributes);
  if (e.abbrev.hasChildren) LOAD_ErrWrongItem();
  if (!a.nameLength) return;
  if (a.hasLocation && a.locationClass != kDwarfLocList && a.locationClass != kDwarfLocConstant)
    a.lowAddress = a.location.value;
  SymbolRecord* scope = ScopeRecord();
  if (!scope) return;
  SymbolRecord t;
  t.kind = kSymKindLabel;
  t.flags = DWARF_CurrentFunction() ? 0x44 : 0x42;
  t.start = a.lowAddress;
  t.end = a.lowAddress - 1;
  t.access = a.access;
  t.parent = scope;
  SYMLOAD_AddGlobal(t, a.nameBuffer, a.nameLength);
}

// ---- Enumeration constants ----

SymbolRecord* DWARF_AddEnumConstants(const TypeEnumerator* enumerators, std::uint32_t count, bool isUnsigned,
                                     SymbolRecord* scope) {
  SymbolRecord* last = nullptr;
  const BasicTypeTable& basic = DWARF_PublishedBasicTypes();
  TypeRecord* type = basic[static_cast<int>(isUnsigned ? BasicType::UnsignedInt : BasicType::Int)];
  for (std::uint32_t i = 0; i < count; ++i) {
    ConstantRecord c;
    c.kind = kSymKindVariable;
    c.flags = scope && scope->kind == kSymKindBlock ? 4 : 2;
    c.start = 0xFFFFFFFFu;
    c.end = 0;
    c.access = 0;
    c.parent = scope;
    c.type = type;
    c.codeStart = scope ? scope->start : 0;
    c.codeEnd = scope ? scope->end : 0;
    c.value[0] = enumerators[i].value;
    c.value[1] = 0;
    last = SYMLOAD_AddConstant(c, enumerators[i].name, enumerators[i].nameLength);
  }
  return last;
}

void DWARF_ReadEnumerator(const DwarfEntryContext& e) {
  DWARF_ResetAttributes();
  DwarfEntryAttributes& a = DWARF_Attributes();
  DWARF_ReadAttributes(e.abbrev.attributes);
  if (e.abbrev.hasChildren) LOAD_ErrWrongItem();
  if (!ES().enumConstants || !a.nameLength) return;
  TypeEnumerator en;
  en.value = a.constant[0];
  en.name = a.nameBuffer;
  en.nameLength = static_cast<std::uint16_t>(a.nameLength);
  SymbolRecord* scope = ScopeRecord();
  if (!scope) scope = SYM_CurrentProgram() ? SYM_CurrentProgram()->modules.head : nullptr;
  DWARF_AddEnumConstants(&en, 1, false, scope);
}

// ---- Frame base lists ----

namespace {

// The packed frame word of a stack entry: offset in bits 0-26, base
// register in bits 27-31 (register 27 is stored as 0, 31: no register).
std::uint32_t FrameWord(std::uint32_t reg, std::uint32_t offset) {
  std::uint32_t field = reg >= 32 ? 31 : reg;
  if (field == 27) field = 0;
  return (offset & 0x07FFFFFFu) | field << 27;
}

// One frame-base expression of a list: false when it cannot be decoded.
bool FrameExpression(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t* word) {
  std::uint32_t reg = 31, offset = 0;
  bool any = false;
  while (p < end) {
    const std::uint8_t op = *p++;
    if (op == 0x96) continue;
    if (any) return false;
    any = true;
    if (op == 0x03) {
      if (end - p < 4) return false;
      offset = DWARF_U32(p, DWARF_Sections().bigEndian);
      p += 4;
    } else if (op == 0x23) {
      if (!DWARF_DecodeULEB128(p, end, &offset)) return false;
    } else if (op >= 0x70 && op <= 0x8f) {
      std::int32_t o = 0;
      if (!DWARF_DecodeSLEB128(p, end, &o)) return false;
      reg = op - 0x70u;
      offset = static_cast<std::uint32_t>(o);
    } else if (op == 0x92) {
      std::int32_t o = 0;
      if (!DWARF_DecodeULEB128(p, end, &reg) || !DWARF_DecodeSLEB128(p, end, &o)) return false;
      offset = static_cast<std::uint32_t>(o);
    } else if (op >= 0x50 && op <= 0x6f) {
      reg = op - 0x50u;
      offset = 0;
    } else {
      return false;
    }
  }
  *word = FrameWord(reg, offset);
  return true;
}

}  // namespace

void DWARF_ReadFrameBaseList(std::uint32_t offset, AccessWord access) {
  const DwarfSpan& loc = DWARF_LocSection();
  const bool big = DWARF_Sections().bigEndian;
  std::uint32_t base = ListBase();
  for (std::uint32_t at = offset; at <= loc.size && loc.size - at >= 8;) {
    const std::uint32_t start = DWARF_U32(loc.data + at, big), end = DWARF_U32(loc.data + at + 4, big);
    at += 8;
    if (start == 0 && end == 0) return;
    if (start == 0xFFFFFFFFu) {
      base = end;
      continue;
    }
    if (loc.size - at < 2) break;
    std::uint32_t length = DWARF_U16(loc.data + at, big);
    at += 2;
    if (length > 256) {
      // A one-byte length: the expression starts one byte earlier.
      length = loc.data[at - 2];
      --at;
    }
    std::uint32_t word = 0;
    if (length > loc.size - at || !FrameExpression(loc.data + at, loc.data + at + length, &word)) break;
    at += length;
    ProgramRecord* p = SYM_CurrentProgram();
    if (p && p->stack.tail && p->stack.tail->address == base + start) {
      p->stack.tail->frameWord = word;
      continue;
    }
    StackEntry s;
    s.address = base + start;
    s.frameWord = word;
    s.access = access;
    SYMLOAD_AddStackEntry(s);
  }
  LOAD_WarnWrongLocation();
}

// ---- Call sites ----

void DWARF_ReadCallSite(const DwarfEntryContext& e) {
  DWARF_ResetAttributes();
  DwarfEntryAttributes& a = DWARF_Attributes();
  a.lowAddress = 0xFFFFFFFFu;
  DWARF_ReadAttributes(e.abbrev.attributes);
  if (e.abbrev.hasChildren) {
    DwarfScope s;
    s.kind = kScopeOther;
    DWARF_PushScope(s);
  }
  // DW_AT_low_pc is the return address of the call.
  if (a.lowAddress == 0xFFFFFFFFu || a.lowAddress == 0 || !SYM_CurrentProgram()) {
    SYMLOAD_CloseCallSite();
    return;
  }
  const SymbolRecord* function = DWARF_CurrentFunction();
  SYMLOAD_AddCallSite(a.lowAddress, a.originIndex, a.tailCall, function ? function->start : 0);
}

void DWARF_ReadCallSiteParameter(const DwarfEntryContext& e) {
  DWARF_ResetAttributes();
  DwarfEntryAttributes& a = DWARF_Attributes();
  DWARF_ReadAttributes(e.abbrev.attributes);
  if (e.abbrev.hasChildren) LOAD_ErrWrongItem();
  if (!a.callValue || a.callValueLength == 0) return;
  // The parameter in a register, or a declared parameter of the callee
  // (which the callee's expressions name by DW_OP_GNU_parameter_ref).
  std::uint32_t key = 0;
  if (a.hasLocation && a.locationClass == kDwarfLocRegister && a.location.value < 32) {
    key = a.location.value;
  } else if (!a.hasLocation && a.originIndex >= 0 && a.originIndex < kCallSiteParameterRef) {
    key = kCallSiteParameterRef | static_cast<std::uint32_t>(a.originIndex);
  } else {
    return;
  }
  const bool big = DWARF_Sections().bigEndian;
  static std::vector<std::uint8_t> code;  // kept from one parameter to the next
  // A value this reader cannot compute is left out: the parameter's entry
  // value is then not available.
  if (DWARF_TranslateValue(a.callValue, a.callValue + a.callValueLength, big, &code))
    SYMLOAD_AddCallSiteParameter(key, code.data(), static_cast<std::uint32_t>(code.size()));
  if (a.callDataValue && a.callDataValueLength && key < 32 &&
      DWARF_TranslateValue(a.callDataValue, a.callDataValue + a.callDataValueLength, big, &code))
    SYMLOAD_AddCallSiteParameter(key | kCallSiteDataValue, code.data(), static_cast<std::uint32_t>(code.size()));
}
