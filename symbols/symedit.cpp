// sYmbol.NEW, sYmbol.CREATE, sYmbol.Modify, sYmbol.Delete and sYmbol.RESet.
#include "symbols/symedit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emusystem.h"
#include "hll/hll.h"
#include "hll/hllvalue.h"
#include "symbols/symbrowse.h"
#include "symbols/symbuild.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symsettings.h"

namespace {

constexpr std::size_t kNameMax = 255;
constexpr std::size_t kSourcePathMax = 512;

struct EditState {
  bool immediate = true;
  // The evaluation contexts of the types given to symbols by hand: the
  // types built while evaluating live in their arenas, so they stay until
  // the database is reset.
  std::vector<std::unique_ptr<HllContext>> typeContexts;
};
EditState g_edit;

void DropTypeContexts() {
  HllContext* saved = HLL_CurrentContext;
  for (auto& c : g_edit.typeContexts) {
    HLL_CurrentContext = c.get();
    HLL_ExprContextFree();
  }
  HLL_CurrentContext = saved;
  g_edit.typeContexts.clear();
}
void ResetEdit() {
  DropTypeContexts();
  g_edit.immediate = true;
}
KvnResetRegistration g_editReset(ResetEdit);
struct ResetHookRegistration {
  ResetHookRegistration() { SYM_AddResetHook(&DropTypeContexts); }
} g_resetHook;

bool HasClass(AccessWord access) { return (access & 0xFFFF0000u) != 0; }

AddressValue WithClass(AddressValue a) {
  if (!HasClass(a.access)) a.access = kSymAllClasses | (a.access & kAccessSpaceMask);
  return a;
}

// " <name>  ": one word, backquotes group blanks ("``" inside is one "`").
std::string NameArgument() {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) CBF_Error("##cbf_morearg");
  const std::size_t start = CBF_ParseCursor();
  std::string name = SYM_UnquoteName(SYM_ReadPathArgument());
  if (name.size() > kNameMax) {
    CBF_SetParseCursor(start);
    CBF_ErrorAtArg("##cbf_toolongspec");
  }
  return name;
}

struct Span {
  AddressValue start;
  std::uint32_t end = 0;
  bool range = false;
};

// One address or a range; a single address ends one before its start.
Span AddressOrRange(bool rangeAllowed) {
  const int kind = CBF_GetAddressArgument(rangeAllowed ? 0x300 : 0x100);
  Span s;
  if (kind == static_cast<int>(kParAddressRange)) {
    s.start = WithClass(EMU_ResultAddress(0));
    s.end = EMU_ResultAddress(1).offset;
    s.range = true;
  } else if (kind == static_cast<int>(kParAddress)) {
    s.start = WithClass(EMU_ResultAddress(0));
    s.end = s.start.offset - 1;
  } else {
    CBF_Error("##cbf_morearg");
  }
  return s;
}

// The rest of the line without its trailing blanks.
std::string RestOfLine(std::size_t* start) {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  std::size_t c = CBF_ParseCursor();
  if (start) *start = c;
  const std::size_t from = c;
  while (text[c] && text[c] != '\n') ++c;
  std::string rest(text + from, c - from);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
  CBF_SetParseCursor(c);
  return rest;
}

void Commit() {
  if (g_edit.immediate) SYMLOAD_CommitChanges();
}

// The type of a type expression, evaluated in a context that is kept; on an
// error the pending evaluation error is reported at the type text.
const TypeRecord* EvaluateType(const std::string& text, std::size_t textStart, std::uint32_t* size) {
  auto context = std::make_unique<HllContext>();
  const std::size_t n = std::min(text.size(), sizeof context->text - 1);
  std::memcpy(context->text, text.data(), n);
  context->text[n] = 0;
  HllContext* saved = HLL_CurrentContext;
  HLL_CurrentContext = context.get();
  if (!HLL_ExprContextInit()) {
    HLL_CurrentContext = saved;
    MEM_FatalOutOfMemory();
  }
  HllValue* value = nullptr;
  const bool ok = HLL_Try([&] { value = HLL_ExprEvalTypeOnly(); });
  if (!ok || !value || !value->type) {
    const char* key = HLL_PendingErrorKey;
    HLL_ExprContextFree();
    HLL_CurrentContext = saved;
    CBF_SetParseCursor(textStart);
    if (key) {
      HLL_PendingErrorKey = key;
      HLL_ReportErrorAtCursor();
    }
    CBF_Error("##cbf_serror");
  }
  const TypeRecord* type = value->type;
  *size = value->size > 0 ? static_cast<std::uint32_t>(value->size) : type->size;
  HLL_CurrentContext = saved;
  g_edit.typeContexts.push_back(std::move(context));
  return type;
}

void MakeVariable(SymbolRecord* r, const TypeRecord* type, std::uint32_t size) {
  r->kind = kSymKindVariable;
  static_cast<GlobalRecord*>(r)->type = const_cast<TypeRecord*>(type);
  r->end = r->start + (size ? size : 1) - 1;
  SYM_InvalidateCaches();
}

// ---- NEW and CREATE --------------------------------------------------------------------------

int NewSymbol(std::uintptr_t kind) {
  const std::string name = NameArgument();
  const Span s = AddressOrRange(true);
  CBF_EndOfArgs();
  if (kind == 0) {
    if (s.range)
      SYM_NewLabel(s.start, s.end, name.c_str());
    else
      SYM_NewSymbol(s.start, name.c_str());
  } else if (kind == 1) {
    SYM_NewFunction(s.start, s.end, name.c_str());
  } else {
    SYM_NewModule(s.start, s.end, name.c_str());
  }
  Commit();
  return 1;
}

int NewVar(std::uintptr_t) {
  const std::string name = NameArgument();
  const Span s = AddressOrRange(false);
  std::size_t typeStart = 0;
  const std::string typeText = RestOfLine(&typeStart);
  CBF_EndOfArgs();
  SymbolRecord* r = SYM_NewSymbol(s.start, name.c_str());
  Commit();
  if (typeText.empty()) return 1;
  std::uint32_t size = 0;
  const TypeRecord* type = EvaluateType(typeText, typeStart, &size);
  MakeVariable(r, type, size);
  return 1;
}

int NewMacro(std::uintptr_t) {
  CBF_SkipBlanks();
  std::string name;
  if (!CBF_AtEnd()) name = NameArgument();
  const std::string body = RestOfLine(nullptr);
  CBF_EndOfArgs();
  if (name.empty()) return 1;
  SYMLOAD_NewMacro(body.c_str(), name.c_str());
  Commit();
  return 1;
}

std::uint32_t g_markerKind = 0;
int MarkerKind(std::uintptr_t value) {
  g_markerKind = static_cast<std::uint32_t>(value);
  return 1;
}
CommandEntry g_markerKinds[] = {
    {kCmdKeyword, "KENTRY", nullptr, " KENTRY  ", kMarkerKEntry, &MarkerKind, "emu:y.new.marker"},
    {kCmdKeyword, "KEXIT", nullptr, "  KEXIT  ", kMarkerKExit, &MarkerKind, "emu:y.new.marker"},
    {kCmdKeyword, "FENTRY", nullptr, " FENTRY  ", kMarkerFEntry, &MarkerKind, "emu:y.new.marker"},
    {kCmdKeyword, "FEXIT", nullptr, "  FEXIT  ", kMarkerFExit, &MarkerKind, "emu:y.new.marker"},
    {kCmdKeyword, "KBACKDOOR", nullptr, "KBACKDOOR", kMarkerKBackdoor, &MarkerKind, "emu:y.new.marker"},
    {kCmdKeyword, "FBACKDOOR", nullptr, "FBACKDOOR", kMarkerFBackdoor, &MarkerKind, "emu:y.new.marker"},
    {kCmdKeyword, "KBEGIN", nullptr, " KBEGIN  ", kMarkerKBegin, &MarkerKind, "emu:y.new.marker"},
    {kCmdKeyword, "KEND", nullptr, "  KEND   ", kMarkerKEnd, &MarkerKind, "emu:y.new.marker"},
    {kCmdKeyword, "CLEANUP", nullptr, " CLEANUP ", kMarkerCleanup, &MarkerKind, "emu:y.new.marker"},
    {kCmdKeyword, "FEXITINT", nullptr, "FEXITINT ", kMarkerFExitInt, &MarkerKind, "emu:y.new.marker"},
    {kCmdKeyword, "IGNORE", nullptr, " IGNORE  ", kMarkerIgnore, &MarkerKind, "emu:y.new.marker"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
// The attribute kinds of this processor: none.
CommandEntry g_attributeKinds[] = {
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int NewMarker(std::uintptr_t) {
  g_markerKind = 0;
  CBF_Keyword(g_markerKinds);
  const Span s = AddressOrRange(false);
  CBF_EndOfArgs();
  AddressValue at = s.start;
  const MmuCommonRanges& common = SYM_MmuCommonRanges();
  if (SYM_SpaceMode() && common.count > 0) {
    const bool inFirst = at.offset >= common.start1 && at.offset <= common.end1;
    const bool inSecond = common.count > 1 && at.offset >= common.start2 && at.offset <= common.end2;
    if (inFirst || inSecond) at.access &= ~kAccessSpaceMask;
  }
  MarkerEntry e;
  e.address = at.offset;
  e.flagWord = g_markerKind;
  e.fourth = at.access;
  SYM_NewMarker(e);
  Commit();
  return 1;
}

int NewAttribute(std::uintptr_t) {
  CBF_Keyword(g_attributeKinds);
  const Span s = AddressOrRange(false);
  CBF_EndOfArgs();
  AttributeEntry e;
  e.start = s.start.offset;
  e.access = s.start.access;
  SYM_NewAttribute(e);
  Commit();
  return 1;
}

int CreateDone(std::uintptr_t) {
  CBF_EndOfArgs();
  SYMLOAD_MergeProgram(1);
  return 1;
}

ProgramRecord* FindUser() {
  for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i)
    if (std::strcmp(p->programName, "User") == 0 && std::strncmp(p->formatTag, "(none)", 7) == 0) return p;
  return nullptr;
}

int UserReset(std::uintptr_t) {
  CBF_EndOfArgs();
  if (ProgramRecord* p = FindUser()) {
    if (SYM_UserProgram().open == p) SYMLOAD_CloseProgram();
    SYMLOAD_DeleteProgram(p);
  }
  return 1;
}

#define NEW_ROWS(prefix)                                                                                    \
  {kCmdSubCommand, "L", "LABEL", "  Label  ", 0, &NewSymbol, prefix "l"},                                  \
      {kCmdSubCommand, "F", "FUNCTION", "Function ", 1, &NewSymbol, prefix "f"},                            \
      {kCmdSubCommand, "V", "VAR", "   Var   ", 0, &NewVar, prefix "v"},                                    \
      {kCmdSubCommand, "MACRO", nullptr, "  MACRO  ", 0, &NewMacro, prefix "macro"},                        \
      {kCmdSubCommand, "M", "MODULE", " Module  ", 2, &NewSymbol, prefix "m"},                              \
      {kCmdSubCommand, "ATTR", "ATTRIBUTE", "ATTRibute", 0, &NewAttribute, prefix "attr"},                  \
      {kCmdSubCommand, "MARKER", nullptr, " MARKER  ", 0, &NewMarker, prefix "marker"},                     \
      {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &UserReset, prefix "res"}

CommandEntry g_newTable[] = {
    NEW_ROWS("emu:y.new."),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_createTable[] = {
    NEW_ROWS("emu:y.create."),
    {kCmdSubCommand, "D", "DONE", "  Done   ", 0, &CreateDone, "emu:y.create.d"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The two groups share their rows; they differ in when a new symbol is
// committed.  The value word is the group's sub-table, as for every group.
int NewGroup(std::uintptr_t table) {
  if (CBF_Executing()) g_edit.immediate = true;
  return CBF_SubCommand(table);
}
int CreateGroup(std::uintptr_t table) {
  if (CBF_Executing()) g_edit.immediate = false;
  return CBF_SubCommand(table);
}

// ---- Modify -----------------------------------------------------------------------------------

// A symbol argument that must resolve (the resolution's key at the
// argument otherwise).
SymbolRecord* SymbolArgument() {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) CBF_Error("##cbf_morearg");
  const std::size_t start = CBF_ParseCursor();
  const std::string path = SYM_ReadPathArgument();
  if (!CBF_Executing()) return nullptr;
  const SymbolRecord* r = SYM_ResolveSymbolPath(path.c_str());
  if (!r) {
    CBF_SetParseCursor(start);
    CBF_ErrorAtArg(SYM_PathResult().errorKey ? SYM_PathResult().errorKey : "##sym_notfnd");
  }
  return const_cast<SymbolRecord*>(r);
}

// A scope: a symbol (it and everything below it, anywhere) or an address range.
using Scope = SymScope;
Scope ScopeArgument() { return SYM_ParseRangeOrSymbolArg(); }

std::vector<SymbolRecord*> Globals() { return SYM_Indexes().address.entries; }

void Changed() {
  SYM_InvalidateCaches();
  SYMLOAD_BuildSearchList();
}

int ModAccess(std::uintptr_t) {
  CBF_GetAddressArgument(0x100);
  const AddressValue c = EMU_ResultAddress(0);
  const AccessWord cls = HasClass(c.access) ? (c.access & 0xFFFF0000u) : kSymAllClasses;
  const Scope s = ScopeArgument();
  CBF_EndOfArgs();
  const auto apply = [&](SymbolRecord* r) {
    if (!(r->flags & kSymFlagMemory) || !s.Holds(r)) return;
    if (r->start == 0xFFFFFFFFu && r->end == 0) return;
    r->access = (r->access & 0xFFFFu) | cls;
  };
  for (SymbolRecord* r : Globals()) apply(r);
  for (SymbolRecord* r : SYM_Indexes().local) apply(r);
  for (RangeRecord* r : SYM_Indexes().section.entries) apply(r);
  if (cls & kAccessProgram) {
    for (ModuleRecord* m : SYM_Indexes().module.entries) apply(m);
    for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i) apply(p);
  }
  Changed();
  return 1;
}

int ModAddress(std::uintptr_t) {
  SymbolRecord* r = SymbolArgument();
  const Span s = AddressOrRange(true);
  CBF_EndOfArgs();
  if (!r) return 1;
  if (s.range) {
    r->start = s.start.offset;
    r->end = s.end;
    r->access = s.start.access;
  } else {
    r->end = r->end - r->start + s.start.offset;
    r->start = s.start.offset;
    if (HasClass(EMU_ResultAddress(0).access)) r->access = s.start.access;
  }
  // The address order changed: the index is sorted again.
  SYM_ResortAfterEdit(r->kind == kSymKindModule);
  return 1;
}

int ModSource(std::uintptr_t) {
  SymbolRecord* r = SymbolArgument();
  CBF_SkipBlanks();
  const std::string file = RestOfLine(nullptr);
  if (file.size() > kSourcePathMax) CBF_ErrorAtArg("##cbf_toolongspec");
  CBF_EndOfArgs();
  if (!r) return 1;
  if (r->kind != kSymKindModule) CBF_Error("##sym_notmodul");
  auto* m = static_cast<ModuleRecord*>(r);
  SourceFileRecord* source = m->primarySource;
  if (!source) CBF_Error("##sym_nosource");
  auto* copy = static_cast<char*>(SYMLOAD_AllocInProgram(r, static_cast<std::uint32_t>(file.size() + 1)));
  std::memcpy(copy, file.c_str(), file.size() + 1);
  source->name = copy;
  source->nameLength = static_cast<std::uint16_t>(file.size());
  source->translatedPath[0] = 0;
  source->textWord = 0xFFFFFFFFu;
  SYM_InvalidateCaches();
  return 1;
}

int ModName(std::uintptr_t) {
  SymbolRecord* r = SymbolArgument();
  CBF_SkipBlanks();
  std::string name;
  if (!CBF_AtEnd()) name = NameArgument();
  CBF_EndOfArgs();
  if (!r || name.empty()) return 1;
  const SymbolRecord* root = r;
  while (root->parent) root = root->parent;
  if (root->kind != kSymKindProgram) return 1;
  auto* copy = static_cast<char*>(SYMLOAD_AllocInProgram(r, static_cast<std::uint32_t>(name.size() + 1)));
  std::memcpy(copy, name.c_str(), name.size() + 1);
  r->name = copy;
  r->nameLength = static_cast<std::uint16_t>(name.size());
  Changed();
  return 1;
}

int ModType(std::uintptr_t) {
  SymbolRecord* r = SymbolArgument();
  std::size_t typeStart = 0;
  const std::string typeText = RestOfLine(&typeStart);
  CBF_EndOfArgs();
  if (!r) return 1;
  if (r->kind != kSymKindVariable && r->kind != kSymKindLabel && r->kind != kSymKindAbsoluteLabel)
    CBF_Error("##cbf_serror");
  if (typeText.empty()) {
    r->kind = kSymKindLabel;
    r->end = r->start - 1;
    if (!(r->flags & (kSymFlagLocal | kSymFlagRegister | kSymFlagBased))) static_cast<GlobalRecord*>(r)->type = nullptr;
    SYM_InvalidateCaches();
    return 1;
  }
  std::uint32_t size = 0;
  const TypeRecord* type = EvaluateType(typeText, typeStart, &size);
  MakeVariable(r, type, size);
  return 1;
}

int ModCutFunction(std::uintptr_t) {
  const Scope s = ScopeArgument();
  CBF_EndOfArgs();
  for (SymbolRecord* f : SYM_Indexes().function.entries)
    if (s.Holds(f)) f->end = f->start - 1;
  SYM_InvalidateCaches();
  return 1;
}

int ModAlienFunction(std::uintptr_t) {
  const Scope s = ScopeArgument();
  CBF_EndOfArgs();
  for (SymbolRecord* f : SYM_Indexes().function.entries) {
    if (!s.Holds(f)) continue;
    auto* fn = static_cast<FunctionRecord*>(f);
    if (!fn->information) {
      fn->information = static_cast<FunctionInfoRecord*>(SYMLOAD_AllocInProgram(f, sizeof(FunctionInfoRecord)));
      if (!fn->information) continue;
      *fn->information = FunctionInfoRecord{};
    }
    fn->information->words[kFunctionInfoFlags] |= kFunctionFlagAlien;
  }
  // The frame rules of the range become empty.
  static const std::uint8_t kEmpty[1] = {0};
  for (FrameRow* row : SYM_Indexes().frame.entries) {
    const bool inside = s.any || s.symbol ? true : (row->address >= s.from.offset && row->address <= s.to);
    if (inside) row->code = kEmpty;
  }
  SYM_InvalidateCaches();
  return 1;
}

bool IsRangeLabel(const SymbolRecord* r) { return r->kind == kSymKindLabel && r->end + 1 != r->start; }

int ModRangeToAddress(std::uintptr_t) {
  const Scope s = ScopeArgument();
  CBF_EndOfArgs();
  for (SymbolRecord* r : Globals())
    if (IsRangeLabel(r) && s.Holds(r)) r->end = r->start - 1;
  SYM_InvalidateCaches();
  return 1;
}

int ModAddressToRange(std::uintptr_t) {
  const Scope s = ScopeArgument();
  CBF_EndOfArgs();
  const std::vector<SymbolRecord*> list = Globals();
  for (std::size_t i = 0; i < list.size(); ++i) {
    SymbolRecord* r = list[i];
    if (r->kind != kSymKindLabel || r->end + 1 != r->start || !s.Holds(r)) continue;
    for (std::size_t k = i + 1; k < list.size(); ++k)
      if (list[k]->start != r->start) {
        r->end = list[k]->start - 1;
        break;
      }
  }
  SYM_InvalidateCaches();
  return 1;
}

int ModRangeToFunction(std::uintptr_t) {
  const Scope s = ScopeArgument();
  CBF_EndOfArgs();
  bool any = false;
  for (SymbolRecord* r : Globals()) {
    if (!IsRangeLabel(r) || !(r->access & kAccessProgram) || !s.Holds(r)) continue;
    auto* f = static_cast<FunctionRecord*>(SYMLOAD_AllocInProgram(r, sizeof(FunctionRecord)));
    if (!f) MEM_FatalOutOfMemory();
    *f = FunctionRecord{};
    static_cast<SymbolRecord&>(*f) = *r;
    f->kind = kSymKindFunction;
    SYMLOAD_ReplaceGlobal(r, f);
    any = true;
  }
  if (any) SYMLOAD_BuildSearchList();
  SYM_InvalidateCaches();
  return 1;
}

CommandEntry g_modifyTable[] = {
    {kCmdSubCommand, "A", "ACCESS", " Access  ", 0, &ModAccess, "emu:y.m.a"},
    {kCmdSubCommand, "ADDR", "ADDRESS", " ADDRess ", 0, &ModAddress, "emu:y.m.addr"},
    {kCmdSubCommand, "SOURCE", nullptr, " SOURCE  ", 0, &ModSource, "emu:y.m.source"},
    {kCmdSubCommand, "NAME", nullptr, "  NAME   ", 0, &ModName, "emu:y.m.name"},
    {kCmdSubCommand, "TYPE", nullptr, "  TYPE   ", 0, &ModType, "emu:y.m.type"},
    {kCmdSubCommand, "CF", "CUTFUNCTION", "CutFunction", 0, &ModCutFunction, "emu:y.m.cf"},
    {kCmdSubCommand, "AF", "ALIENFUNCTION", "AlienFunction", 0, &ModAlienFunction, "emu:y.m.af"},
    {kCmdSubCommand, "RTA", "RANGETOADDRESS", "RangeToAddress", 0, &ModRangeToAddress, "emu:y.m.rta"},
    {kCmdSubCommand, "ATR", "ADDRESSTORANGE", "AddressToRange", 0, &ModAddressToRange, "emu:y.m.atr"},
    {kCmdSubCommand, "RTF", "RANGETOFUNCTION", "RangeToFunction", 0, &ModRangeToFunction, "emu:y.m.rtf"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- Delete and RESet ---------------------------------------------------------------------------

int CmdDelete(std::uintptr_t) {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    CBF_EndOfArgs();
    SYMLOAD_ResetDatabase();
    return 1;
  }
  const std::size_t start = CBF_ParseCursor();
  const std::string word = SYM_ReadPathArgument();
  const SymbolRecord* r = CBF_Executing() ? SYM_ResolveSymbolPath(word.c_str()) : nullptr;
  const ProgramRecord* program = nullptr;
  if (r) {
    program = SYM_ProgramOf(r);
    CBF_EndOfArgs();
  } else {
    CBF_SetParseCursor(start);
    CBF_GetAddressArgument(0x100);
    CBF_EndOfArgs();
    program = SYM_FindProgramAt(EMU_ResultAddress(0));
  }
  if (!program) return 1;
  auto* p = const_cast<ProgramRecord*>(program);
  if (SYM_UserProgram().open == p) SYMLOAD_CloseProgram();
  SYMLOAD_DeleteProgram(p);
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  SYM_Reset();
  EMU_ApplySystemSettings();
  return 1;
}

const CommandEntry kRows[] = {
    {kCmdGroup, "NEW", nullptr, "   NEW   ", CBF_TableValue(g_newTable), &NewGroup, "emu:y.new."},
    {kCmdGroup, "CREATE", nullptr, " CREATE  ", CBF_TableValue(g_createTable), &CreateGroup, "emu:y.create."},
    {kCmdGroup, "M", "MODIFY", " Modify  ", CBF_TableValue(g_modifyTable), &CBF_SubCommand, "emu:y.m."},
    {kCmdCommand, "D", "DELETE", " Delete  ", 0, &CmdDelete, "emu:y.d"},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:y.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

bool SYM_ImmediateCommit() { return g_edit.immediate; }

void SYM_Reset() {
  SYM_NameSettings() = SymNameSettings{};
  SYM_PathSettings() = SymPathSettings{};
  SYM_FrameSettings() = SymFrameSettings{};
  SYM_ResetKeywords();
  SYMLOAD_ResetDatabase();
}

bool SymScope::Holds(const SymbolRecord* r) const {
  if (any) return true;
  if (symbol) {
    for (const SymbolRecord* p = r; p; p = p->parent)
      if (p == symbol) return true;
    return false;
  }
  if (r->start < from.offset || r->start > to) return false;
  if (SYM_SpaceMode() && (r->access & kAccessSpaceMask) != (from.access & kAccessSpaceMask)) return false;
  return true;
}

SymScope SYM_ParseRangeOrSymbolArg() {
  SymScope s;
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    s.any = true;
    return s;
  }
  const std::size_t start = CBF_ParseCursor();
  const std::string word = SYM_ReadPathArgument();
  if (CBF_Executing())
    if (const SymbolRecord* r = SYM_ResolveSymbolPath(word.c_str())) {
      s.symbol = r;
      return s;
    }
  CBF_SetParseCursor(start);
  const int kind = CBF_GetAddressArgument(0x300);
  s.from = EMU_ResultAddress(0);
  s.to = kind == static_cast<int>(kParAddressRange) ? EMU_ResultAddress(1).offset : s.from.offset;
  return s;
}

void SYM_RegisterEditCommands() { SYM_RegisterCommandRows(kRows); }
