/*
 * Answers the target layer's questions about symbols, lines, inlined copies and frame rules.
 * SYM_RegisterTargetHooks fills one table of function pointers and hands it over; from then on
 * calls come in through that table. The adapters look up a symbol record and turn it into an Emu
 * value, which for functions and lines also carries the record pointer. Later questions, such as
 * the next line or the epilogue test, hand that pointer back, so such a value is usable only while
 * its records stay loaded. A failed lookup gives an empty value, null or false.
 */
#include "symbols/symautoload.h"
#include "symbols/symtarget.h"

#include <string>
#include <string_view>
#include <vector>

#include "emu/emubreakcmd.h"
#include "emu/emucore.h"
#include "emu/emusymhooks.h"
#include "hll/emucall.h"
#include "hll/hllinstall.h"
#include "symbols/emusym.h"
#include "symbols/framerule.h"
#include "symbols/inlscope.h"
#include "symbols/ldelfwalk.h"
#include "symbols/srclines.h"
#include "symbols/symbrowse.h"
#include "symbols/symbuild.h"
#include "symbols/symdisplay.h"
#include "symbols/symindex.h"
#include "symbols/syminline.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symovl.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "symbols/symsource.h"
#include "symbols/symstop.h"

namespace {

// A symbol wins over a line. SYM_PathResult holds what the resolution just made has left, so its
// line may be read only after SYM_ResolveSymbolPath returned null for this same path.
EmuPathTarget ResolvePath(const char* path) {
  // Returned untouched when the path gives neither a symbol nor a line.
  EmuPathTarget t;
  if (const SymbolRecord* r = SYM_ResolveSymbolPath(path)) {
    t.kind = EmuPathKind::Symbol;
    t.start = r->start;
    t.end = r->end;
    t.access = r->access;
    // A module or program counts as a scope, a function does not, so at most one of the flags
    // scope and function is set.
    t.scope = r->kind == kSymKindModule || r->kind == kSymKindProgram;
    t.function = r->kind == kSymKindFunction;
    t.inRegister = (r->flags & kSymFlagRegister) != 0;
  } else if (const LineRecord* l = SYM_PathResult().line) {
    t.kind = EmuPathKind::Line;
    t.start = l->start;
    t.end = l->end;
    t.firstLine = l->firstLine;
  }
  return t;
}

std::string NearestName(const AddressValue& address) {
  // The name is taken by its length, so it need not end in a zero byte.
  const SymbolRecord* r = SYM_FindNearestSymbol(address);
  return r ? std::string(r->name, r->nameLength) : std::string();
}

bool SourceLineAt(const AddressValue& address, std::uint32_t* line, std::string* file) {
  // Takes the record in force at the address, not the statement row of a stop, so where several
  // rows share an address the result can differ from StopLineAt. Both outputs stay unset on false.
  const LineRecord* l = SYM_FindLineRecord(address);
  if (!l) return false;
  *line = SYM_RecordSourceLine(l);
  *file = SYM_SourceFileName(l->source);
  return true;
}

std::uint32_t ElfForEachSymbol(BufferedFile* file, const EmuElfSymbolFunction& function) {
  // Of the record only the start address goes on to the callback, and the callback's result goes
  // back to the walk unchanged.
  return SYMLOAD_ElfForEachSymbol(file, [&function](const SymbolRecord& r, const char* name, const std::uint32_t* size) {
    return function(r.start, name, size);
  });
}

// OpenBrowse passes its kind on as a plain number, so both layers must use the same value.
static_assert(kEmuBrowseLabels == kBrowseLabels);

// ---- Functions and lines for the steppers ----

EmuSymbol SymbolOf(const SymbolRecord* r) { return r ? EmuSymbol{r, r->start, r->end, r->access} : EmuSymbol{}; }
EmuSymbol FunctionAt(const AddressValue& address) { return SymbolOf(SYM_FindSymbolAtAddress(address)); }

EmuLine LineOf(const LineRecord* l) {
  // Null gives an empty line, so the functions below can wrap a lookup without testing its result.
  if (!l) return EmuLine{};
  return EmuLine{l,
                 l->start,
                 l->end,
                 l->lastLine,
                 !(l->rowFlags & kLineRowNotStatement),
                 SYM_RecordSourceLine(l),
                 l->source,
                 SYM_LineRowRepeated(l)};
}
EmuLine LineAt(const AddressValue& address) { return LineOf(SYM_FindLineRecord(address)); }
EmuLine StopLineAt(const AddressValue& address) {
  const LineRecord* holding = SYM_FindLineRecord(address);
  EmuLine l = LineOf(SYM_FindStopLineRecord(address));
  if (l && holding) {
    l.start = SYM_LineRowFirst(holding)->start;
    l.end = holding->end;
  }
  return l;
}
EmuLine StatementAt(const AddressValue& address) { return LineOf(SYM_FindStatementAt(address)); }
// An empty line stays empty, so a walk over lines can run past its last record.
EmuLine NextLine(const EmuLine& line) { return line ? LineOf(SYM_NextLine(line.record)) : EmuLine{}; }
EmuLine PrecedingLine(const EmuLine& line) { return line ? LineOf(SYM_PrecedingLineRecord(line.record)) : EmuLine{}; }
std::uint32_t SourceLine(const EmuLine& line) { return SYM_RecordSourceLine(line.record); }

const SymbolRecord* InnermostCopyAt(const AddressValue& address) { return SYM_InnermostInlinedAt(address).scope; }
// Lists the copies at the address, including those a stop there still stands before.
// StateLineSymbol differs: it leaves them out.
std::vector<EmuInlinedCopy> InlinedCopiesAt(const AddressValue& address) {
  std::vector<EmuInlinedCopy> out;
  for (const InlinedFrame& f : SYM_InlinedFramesAt(address))
    out.push_back(EmuInlinedCopy{f.scope, f.callLine, f.entry, SYM_InlinedCopyLast(f.scope), SYM_InlinedCallSource(f),
                                 std::string(f.name, f.nameLength)});
  return out;
}

bool InEpilogue(const EmuSymbol& function, std::uint32_t offset) {
  return SYM_InEpilogueScope(function.record, offset) != 0;
}

std::vector<std::uint32_t> ReturnPoints(const SymbolRecord* function) {
  // Flattens the linked list in its own order, so the caller does not have to follow the records.
  std::vector<std::uint32_t> out;
  for (const ReturnPoint* r = SYM_ReturnPoints(function); r; r = r->next) out.push_back(r->address);
  return out;
}

// The rules only grow while registers get saved and the canonical frame
// address moves away from the stack pointer's rule of the entry (its offset
// does not shrink).
bool FrameRulesPrologueEnd(const EmuSymbol& f, std::uint32_t* end) {
  // Walks the frame rows of the function and ends at the last one that still adds to the frame.
  // With sp+0 at the entry, sp+16 at +4, fp+16 at +8 and sp+0 again at +0x40, the result is +8:
  // the row at +0x40 returns to the entry's register.
  const auto& rows = SYM_Indexes().frame.entries;
  const long first = SYM_FindFrameRow(AddressValue{f.start, EMU_CoreState().programAccessDefault});
  if (first < 0) return false;
  // Plain rules (saved at an offset from the frame address) lie outside the
  // special words.
  const auto saved = [](std::uint32_t rule) { return (rule & 0xF8000000u) != kFrameRuleUndefined; };
  std::uint32_t at = f.start;
  FrameRuleSet entry, before;
  bool have = false;
  for (auto i = static_cast<std::size_t>(first); i < rows.size() && rows[i]->address <= f.end; ++i) {
    FrameRuleSet rules;
    SYM_EvalFrameRows(static_cast<long>(i), &rules);
    if (rules.returnRegister == 0) break;
    // Rows up to the start describe the state at the entry; the last of them is the base that
    // later rows are compared with.
    if (rows[i]->address <= f.start) {
      entry = before = rules;
      continue;
    }
    // The offset may not fall while the register stays the same, and the entry's register may not
    // come back once another has taken over. Either one marks the frame being taken down.
    bool grows = !(rules.cfaRegister == before.cfaRegister && rules.cfaOffset < before.cfaOffset) &&
                 !(rules.cfaRegister == entry.cfaRegister && before.cfaRegister != entry.cfaRegister);
    for (std::size_t r = 0; grows && r < rules.rules.size(); ++r)
      if (saved(before.rules[r]) && !saved(rules.rules[r])) grows = false;
    // The first shrinking row ends the walk, so rules set up again after an early return do not
    // move the end.
    if (!grows) break;
    at = rows[i]->address;
    before = rules;
    have = true;
  }
  *end = at;
  // False when no row after the start has grown the frame; the end is then the function's start.
  return have;
}

// ---- Names of addresses ----

std::string StateLineSymbol(const AddressValue& address) {
  std::string text;
  // Copies the stop stands before are left out, so the name fits the source line shown, which is
  // that of the call. The first entry is the innermost copy and gives a text like "f (inlined in
  // g)".
  const std::vector<InlinedFrame> copies = SYM_InlinedFramesAtStop(address);
  const InlinedFrame inlined = copies.empty() ? InlinedFrame{} : copies.front();
  if (inlined.scope && inlined.nameLength) {
    text += SYM_DisplayName(std::string_view(inlined.name, inlined.nameLength));
    text += " (inlined in ";
    text += SYM_DisplayName(std::string_view(inlined.function->name, inlined.function->nameLength));
    text += ')';
  } else {
    char symbol[128];
    // One byte less than the buffer is offered, and a result of zero or less leaves the text
    // empty.
    const int m = SYM_CopySymbolName(symbol, address, address.offset, -1, static_cast<int>(sizeof symbol) - 1);
    if (m > 0) text.append(symbol, static_cast<std::size_t>(m));
  }
  return text;
}

bool InsideLine(const AddressValue& address) {
  // For a record starting at 0x100, address 0x104 within it gives true and 0x100 false. An address
  // without a line also gives false.
  return SYM_FindLineRecord(address) != nullptr && SYM_FindExactLineRecord(address) == nullptr;
}

EmuFunctionCode FunctionCodeOf(const std::string& path) {
  const FunctionCode code = SYM_FunctionCode(path);
  EmuFunctionCode out;
  out.function = code.function;
  out.name = code.name;
  for (const FunctionCodeLocation& l : code.locations) {
    out.locations.push_back(l.address);
    // Each location is listed, but only one outside any inlined copy can be the function's own
    // address; with several, the last one stays.
    if (!l.inlinedInto) out.own = l.address;
  }
  return out;
}

std::string InlinedInto(const AddressValue& address, const std::string& name) {
  const SymbolRecord* into = SYM_InlinedCopyAt(address, name);
  return into ? std::string(into->name, into->nameLength) : std::string();
}

void OpenBrowse(int kind, const char* pattern, const char* typePattern, void (*pick)(const char* path)) {
  SYM_OpenBrowse(kind, pattern, typePattern, pick);
}

}  // namespace

// Functions that already have the hook's signature are entered directly, the others through the
// adapters above.
void SYM_RegisterTargetHooks() {
  EmuSymbolHooks h;
  h.resolvePath = &ResolvePath;
  h.nearestName = &NearestName;
  h.sourceLineAt = &SourceLineAt;
  h.findFile = &SPATH_FindFileDefault;
  h.autoLoadDefine = &SYM_AutoLoadDefine;
  h.elfForEachSymbol = &ElfForEachSymbol;
  h.functionAt = &FunctionAt;
  h.symbolOf = &SymbolOf;
  h.lineAt = &LineAt;
  h.statementAt = &StatementAt;
  h.stopLineAt = &StopLineAt;
  h.nextLine = &NextLine;
  h.precedingLine = &PrecedingLine;
  h.sourceLine = &SourceLine;
  h.innermostCopyAt = &InnermostCopyAt;
  h.inlinedCopiesAt = &InlinedCopiesAt;
  h.copyInside = &SYM_InlinedCopyInside;
  h.copyHolds = &SYM_InlinedCopyHolds;
  h.inEpilogue = &InEpilogue;
  h.returnPointState = &SYM_ReturnPointState;
  h.setReturnPoints = &SYM_SetReturnPoints;
  h.returnPoints = &ReturnPoints;
  h.frameRulesPrologueEnd = &FrameRulesPrologueEnd;
  h.formatNearestSymbol = &SYM_FormatNearestSymbol;
  h.formatLineRecordText = &SYM_FormatLineRecordText;
  h.lineBreakPath = &SYM_LineBreakPath;
  h.copySymbolName = &SYM_CopySymbolName;
  h.stateLineSymbol = &StateLineSymbol;
  h.insideLine = &InsideLine;
  h.functionCode = &FunctionCodeOf;
  h.inlinedInto = &InlinedInto;
  h.spaceMode = &SYM_SpaceMode;
  h.activeOverlayAt = &SYM_ActiveOverlayAt;
  h.detectActiveOverlays = &SYM_DetectActiveOverlays;
  h.browseOnWildcard = &SYM_BrowseOnWildcard;
  h.enumerateMatching = &SYM_EnumerateMatching;
  h.openBrowse = &OpenBrowse;
  EMU_RegisterSymbolHooks(h);
  EMU_RegisterSymbolBreakRows(EMU_SymbolBreakRows);
  // The HLL services of the symbol layer (the demangler), and run control
  // for target calls from expressions.
  HLL_InstallServices();
  EMU_InstallTargetCalls();
}
