// Moving the lists of one program.
#include "symbols/symreloc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "symbols/symbuild.h"
#include "symbols/symedit.h"
#include "symbols/symentry.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

void MoveRecord(SymbolRecord* r, std::uint32_t offset) {
  const bool empty = r->end == r->start - 1;
  r->start += offset;
  r->end = empty ? r->start - 1 : r->end + offset;
}

template <class T>
void MoveRecords(T* head, std::uint32_t count, std::uint32_t offset) {
  SymbolRecord* r = head;
  for (std::uint32_t i = 0; r && i < count; ++i, r = r->next) MoveRecord(r, offset);
}

// The code ranges of the further entries of a variable of a function that
// are in a register or the frame, as those of such a record itself.
bool MoveEntryLifetimes(SymbolRecord* l, std::uint32_t offset) {
  if (l->kind != kSymKindVariable || !(l->flags & kSymFlagLocal)) return false;
  LocalEntries* entries = static_cast<LocalRecord*>(l)->entries;
  if (!entries) return false;
  for (LocalEntry& e : *entries)
    if (e.flags & (kSymFlagRegister | kSymFlagBased)) {
      e.codeStart += offset;
      e.codeEnd += offset;
    }
  return true;
}

}  // namespace

void SYM_RelocateProgram(ProgramRecord* program, std::uint32_t offset, AccessWord classWord) {
  if (!program || offset == 0) return;
  SYM_InvalidateCaches();
  const bool code = (classWord & kAccessProgram) != 0;
  if (code && program->end >= program->start) {
    program->start += offset;
    program->end += offset;
  }
  MoveRecords(program->globals.head, program->globals.count, offset);
  MoveRecords(static_cast<SymbolRecord*>(program->sections.head), program->sections.count, offset);
  SymbolRecord* l = program->locals.head;
  for (std::uint32_t i = 0; l && i < program->locals.count; ++i, l = l->next) {
    if (code) MoveEntryLifetimes(l, offset);
    if (l->kind == kSymKindVariable && (l->flags & (kSymFlagRegister | kSymFlagBased))) {
      if (code) {
        auto* local = static_cast<LocalRecord*>(l);
        local->codeStart += offset;
        local->codeEnd += offset;
      }
    } else if (l->kind != kSymKindVariable || (l->flags & kSymFlagMemory)) {
      if (code || l->kind == kSymKindVariable) MoveRecord(l, offset);
    }
  }
  if (!code) return;
  SYMLOAD_RefreshLocalEntries(program);
  MoveRecords(static_cast<SymbolRecord*>(program->modules.head), program->modules.count, offset);
  MoveRecords(static_cast<SymbolRecord*>(program->sources.head), program->sources.count, offset);
  LineRecord* line = program->lines.head;
  for (std::uint32_t i = 0; line && i < program->lines.count; ++i, line = SYM_NextLine(line)) {
    const bool empty = line->end == line->start - 1;
    line->start += offset;
    line->end = empty ? line->start - 1 : line->end + offset;
  }
  StackEntry* s = program->stack.head;
  for (std::uint32_t i = 0; s && i < program->stack.count; ++i, s = s->next) s->address += offset;
  for (FrameRow* f : SYMLOAD_FrameRowsOf(program)) f->address += offset;
  AttributeEntry* a = program->attributes.head;
  for (std::uint32_t i = 0; a && i < program->attributes.count; ++i, a = a->next) a->start += offset;
}

// ---- Relocation of the whole database --------------------------------------------------------------

namespace {

struct RelocationFields {
  std::uint32_t codeBase = 0;
  std::uint32_t dataBase = 0;
  std::uint32_t magic = 0;
  bool autoPlaced = false;
};

struct RelocationState {
  std::unordered_map<const ProgramRecord*, RelocationFields> programs;
  std::uint32_t passiveCode = 0;
  std::uint32_t passiveData = 0;
  bool autoOn = false;
};

RelocationState g_reloc;


bool Placed(const SymbolRecord* r) { return !(r->start == 0xFFFFFFFFu && r->end == 0); }
// A record whose access word names every class belongs to the code unless
// it is a variable.
AccessWord RecordClass(const SymbolRecord* r) {
  const AccessWord c = r->access & kRelocClassMask;
  if (c != kRelocClassMask) return c;
  return r->kind == kSymKindVariable ? kAccessData : kAccessProgram;
}
bool InClass(const SymbolRecord* r, AccessWord classWord) { return (RecordClass(r) & classWord) != 0; }
AccessWord WithSpace(AccessWord access, AccessWord classWord) {
  return (access & ~kAccessSpaceMask) | (classWord & kAccessSpaceMask);
}

bool InRange(std::uint32_t address, const SymScope& scope) {
  if (scope.any) return true;
  if (scope.symbol) {
    const SymbolRecord* s = scope.symbol;
    return s->end >= s->start && address >= s->start && address <= s->end;
  }
  return address >= scope.from.offset && address <= scope.to;
}

void MoveSymbol(SymbolRecord* r, std::uint32_t offset, AccessWord classWord) {
  MoveRecord(r, offset);
  r->access = WithSpace(r->access, classWord);
  if (r->kind != kSymKindFunction) return;
  const FunctionInfoRecord* info = static_cast<FunctionRecord*>(r)->information;
  if (!info || info->words[0] != kReturnsKnown) return;
  for (ReturnPoint* p = info->returnPoints; p; p = p->next) p->address += offset;
}

template <class T>
void MoveList(const std::vector<T*>& list, std::uint32_t offset, AccessWord classWord, const SymScope& scope) {
  for (T* r : list)
    if (Placed(r) && InClass(r, classWord) && scope.Holds(r)) MoveSymbol(r, offset, classWord);
}

// Side entries (stack, frame rows, attributes) move with the code.
template <class T, class Address>
void MoveSide(const std::vector<T*>& list, std::uint32_t offset, AccessWord classWord, const SymScope& scope,
              Address address, bool space) {
  for (T* e : list) {
    std::uint32_t& a = address(e);
    if (!InRange(a, scope)) continue;
    a += offset;
    if (space) e->access = WithSpace(e->access, classWord);
  }
}

}  // namespace

void SYM_RelocateScope(AccessWord classWord, const SymScope& scope, std::uint32_t offset) {
  SYM_InvalidateCaches();
  if (offset == 0) return;
  const bool code = (classWord & kAccessProgram) != 0;
  const bool spaces = SYM_SpaceMode() != 0;
  const SymIndexes& x = SYM_Indexes();
  MoveList(x.address.entries, offset, classWord, scope);
  MoveList(x.section.entries, offset, classWord, scope);
  bool entriesMoved = false;
  for (SymbolRecord* l : x.local) {
    if (!scope.Holds(l)) continue;
    if (code && MoveEntryLifetimes(l, offset)) entriesMoved = true;
    if (l->kind == kSymKindVariable && (l->flags & (kSymFlagRegister | kSymFlagBased))) {
      if (!code) continue;
      auto* local = static_cast<LocalRecord*>(l);
      local->codeStart += offset;
      local->codeEnd += offset;
    } else if (l->kind == kSymKindVariable && (l->flags & kSymFlagMemory)) {
      if (Placed(l) && InClass(l, classWord)) MoveSymbol(l, offset, classWord);
    } else if (code && l->kind != kSymKindVariable && Placed(l)) {
      MoveRecord(l, offset);
    }
  }
  if (entriesMoved) SYMLOAD_RefreshLocalEntries(nullptr);
  if (code) {
    MoveList(x.module.entries, offset, classWord, scope);
    MoveList(x.source, offset, classWord, scope);
    for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i)
      if (p->end >= p->start && Placed(p) && (scope.any || scope.Holds(p) || InRange(p->start, scope))) {
        p->start += offset;
        p->end += offset;
      }
    for (LineRecord* l : x.line.entries) {
      if (!InRange(l->start, scope)) continue;
      const bool empty = l->end == l->start - 1;
      l->start += offset;
      l->end = empty ? l->start - 1 : l->end + offset;
      if (spaces) SYM_SetLineRecordAccess(l, WithSpace(SYM_LineRecordAccess(l), classWord));
    }
    MoveSide(x.stack.entries, offset, classWord, scope, [](StackEntry* e) -> std::uint32_t& { return e->address; },
             spaces);
    MoveSide(x.frame.entries, offset, classWord, scope, [](FrameRow* e) -> std::uint32_t& { return e->address; },
             true);
    MoveSide(x.attribute.entries, offset, classWord, scope,
             [](AttributeEntry* e) -> std::uint32_t& { return e->start; }, spaces);
  }
  if (scope.symbol && scope.symbol->kind == kSymKindProgram) {
    RelocationFields& f = g_reloc.programs[static_cast<const ProgramRecord*>(scope.symbol)];
    (code ? f.codeBase : f.dataBase) += offset;
  } else if (scope.any) {
    for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i) {
      RelocationFields& f = g_reloc.programs[p];
      (code ? f.codeBase : f.dataBase) += offset;
    }
  }
}

void SYM_ResetRelocation() { g_reloc = RelocationState{}; }

void SYM_BeginRelocation(AccessWord) {}

void SYM_EndRelocation(AccessWord classWord) { SYM_ResortAfterRelocation((classWord & kAccessProgram) != 0); }

SymRelocationInfo SYM_RelocationOf(const ProgramRecord* program) {
  const auto at = g_reloc.programs.find(program);
  if (at == g_reloc.programs.end()) return {};
  return {at->second.codeBase, at->second.dataBase, at->second.magic, at->second.autoPlaced};
}

namespace {


// The offset with its access class: none gives all classes.
std::pair<std::uint32_t, AccessWord> OffsetArgument() {
  const int kind = CBF_GetAddressArgument(0x10C);
  if (kind == static_cast<int>(kParEmpty)) CBF_Error("##cbf_morearg");
  const AddressValue a = EMU_ResultAddress(0);
  AccessWord classWord = kind == static_cast<int>(kParAddress) ? a.access : 0;
  if (classWord < 0x10000u) classWord = kSymAllClasses;
  return {kind == static_cast<int>(kParAddress) ? a.offset : static_cast<std::uint32_t>(PAR_Result().I()),
          classWord};
}

int CmdShift(std::uintptr_t) {
  const auto [offset, classWord] = OffsetArgument();
  const SymScope scope = SYM_ParseRangeOrSymbolArg();
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  SYM_BeginRelocation(classWord);
  SYM_RelocateScope(classWord, scope, offset);
  SYM_EndRelocation(classWord);
  return 1;
}

// Base (value 0) and Magic (value 1) of the programs in scope.
int CmdBaseOrMagic(std::uintptr_t which) {
  const auto [address, classWord] = OffsetArgument();
  const SymScope scope = SYM_ParseRangeOrSymbolArg();
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i) {
    if (!scope.any && !(scope.symbol ? scope.symbol == p : InRange(p->start, scope))) continue;
    RelocationFields& f = g_reloc.programs[p];
    if (which == 1) {
      f.magic = address;
      continue;
    }
    if (classWord & kAccessProgram) f.codeBase = address;
    if (classWord & kAccessData) f.dataBase = address;
  }
  return 1;
}

int CmdPassive(std::uintptr_t) {
  const auto [address, classWord] = OffsetArgument();
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  (classWord == kRelocCodeClass ? g_reloc.passiveCode : g_reloc.passiveData) = address;
  return 1;
}

// The target's table of load addresses comes from an RTOS extension; none
// is loaded in this build, so the automatic relocation finds nothing to do.
int CmdAuto(std::uintptr_t) {
  std::uint8_t flag = 0;
  const int given = CBF_OnOffKeywordArg(&flag);
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  SYM_InvalidateCaches();
  if (given) g_reloc.autoOn = given == 1;
  return 1;
}

std::string Hex8(std::uint32_t v) {
  char b[12];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

int DrawRelocationList(WindowRecord& w) {
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("   magic");
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("  prog     data  active name");
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaBody);
  const int y0 = std::max(WIN_Cursor().firstLine, 0);
  const int y1 = WIN_Cursor().lastLine;
  const int count = SYM_ProgramCount();
  for (int i = y0; i <= y1; ++i) {
    const ProgramRecord* p = SYM_ProgramAt(i);
    const SymRelocationInfo r = SYM_RelocationOf(p);
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, i);
    WIN_SetAttribute(kAttrBody);
    if (p) {
      WIN_PutString(Hex8(r.magic).c_str());
      WIN_PutChar(kGlyphSeparator);
    }
    WIN_ClearToEol(kAttrBody | ' ');
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, i);
    WIN_SetAttribute(kAttrPlain);
    if (p) {
      WIN_PutString((Hex8(r.codeBase) + " " + Hex8(r.dataBase)).c_str());
      WIN_PutChar(kGlyphSeparator);
      if (r.autoPlaced) {
        WIN_PutString("  ");
        WIN_PutChar(0x1F);
        WIN_PutString("  ");
      } else {
        WIN_PutString("     ");
      }
      WIN_PutChar(kGlyphSeparator);
      WIN_PutTextView(std::string(p->programName, strnlen(p->programName, 20)));
    }
    WIN_ClearToEol(' ');
  }
  w.contentHeight = std::max(count, 1);
  return y1 >= count - 1 ? 1 : 2;
}

int CmdList(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 9, 1, 9, 1, 0);
  if (!w) return 1;
  w->draw = &DrawRelocationList;
  w->columns = {9, -1};
  w->contentWidth = 50;
  w->contentHeight = std::max(SYM_ProgramCount(), 1);
  WIN_Open();
  return 1;
}

CommandEntry g_relocTable[] = {
    {kCmdSubCommand, nullptr, "SHIFT", "  shift  ", 0, &CmdShift, "emu:y.reloc."},
    {kCmdSubCommand, "L", "LIST", "  List   ", 0, &CmdList, "emu:y.reloc.list"},
    {kCmdSubCommand, "B", "BASE", "  Base   ", 0, &CmdBaseOrMagic, "emu:y.reloc.base"},
    {kCmdSubCommand, "M", "MAGIC", "  Magic  ", 1, &CmdBaseOrMagic, "emu:y.reloc.magic"},
    {kCmdSubCommand, "P", "PASSIVE", " Passive ", 0, &CmdPassive, "emu:y.reloc.passive"},
    {kCmdSubCommand, "A", "AUTO", "  Auto   ", 0, &CmdAuto, "emu:y.reloc.auto"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

CommandEntry SYM_RelocationCommandRows[] = {
    {kCmdGroup, "RELOC", "RELOCATE", "RELOCate ", CBF_TableValue(g_relocTable), &CBF_SubCommand, "emu:y.reloc."},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
