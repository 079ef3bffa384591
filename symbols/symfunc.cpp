// The script functions of the symbol database.
#include "symbols/symfunc.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "symbols/inlscope.h"
#include "symbols/srcpath.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symdisplay.h"


namespace {

// The address type of the results (a 32-bit offset with an access word).
constexpr std::uint32_t kAddressType = 32;

std::string PathArgument(const void* const* args) { return ZevRawName(ZevArgText(args, 0)); }

void WriteAddress(void* at, std::uint32_t offset, AccessWord access) {
  ParAddress a;
  a.type = kAddressType;
  a.offset = offset;
  a.access = access;
  PAR_WriteAdr(at, a);
}

// The result holds the count 2 in its first four bytes and the two addresses from byte 8 on. Bytes
// 4 to 7 are not written.
void WriteRange(void* result, std::uint32_t start, std::uint32_t end, AccessWord access) {
  const std::int32_t two = 2;
  std::memcpy(result, &two, sizeof two);
  auto* bytes = static_cast<unsigned char*>(result);
  WriteAddress(bytes + 8, start, access);
  WriteAddress(bytes + 8 + kParAdrSize, end, access);
}

// The start and end of a record, a record without size as start..start.
SymRange RangeOf(std::uint32_t start, std::uint32_t end, AccessWord access) {
  // A record without size has its end one before its start: start 0x2000 with end 0x1FFF becomes
  // 0x2000 to 0x2000. Start 0xFFFFFFFF with end 0 stands for a symbol without an address.
  SymRange r{start, end, access, nullptr};
  if (start == end + 1) r.end = start;
  if (start == 0xFFFFFFFFu && end == 0) r.errorKey = "##sym_noaddress";
  return r;
}

// The key picks one of two error calls. Neither may come back, since the function is declared not
// to return and its callers go on as if the value were good.
[[noreturn]] void Raise(const char* key) {
  const std::string k = key;
  if (k == "##sym_noaccess" || k == "##sym_noaddress") PAR_FunctionError(key);
  PAR_FunctionValueError(key);
}

// Turns an error key of SYM_RangeOfSymbol into a raised error, so the callers see only ranges
// without one.
SymRange Checked(const char* path) {
  SymRange r = SYM_RangeOfSymbol(path);
  if (r.errorKey) Raise(r.errorKey);
  return r;
}

const RangeRecord* Section(const void* const* args) {
  const RangeRecord* s = SYM_ResolveSectionPath(PathArgument(args).c_str());
  // SYM_PathResult describes the last resolution, so its key is read right after the call that
  // failed.
  if (!s) Raise(SYM_PathResult().errorKey ? SYM_PathResult().errorKey : "##sym_notfnd");
  return s;
}

// An address argument with the generic program access class resolved.
AddressValue ProgramAddress(const void* const* args) {
  ParAddress p;
  PAR_ReadAdr(args[0], p);
  AddressValue a{static_cast<std::uint32_t>(p.offset), p.access};
  EMU_ResolveProgramAccess(&a);
  return a;
}

// A null symbol is passed on to the formatter as it is, for instance when FunctionHolding finds no
// function.
void ScopedNameResult(void* result, const SymbolRecord* symbol) {
  char text[4096];
  const int n = SYM_FormatScopedName(text, sizeof text, symbol);
  ZevResultText(result, std::string_view(text, static_cast<std::size_t>(n)));
}

// The type aliases that "Y.IMPORT" has returned while executing; forgotten
// when the database changes.
struct ImportMarks {
  // The records are only compared by address here. The counter tells for which state of the
  // indexes the marks hold.
  std::unordered_set<const TypeRecord*> marked;
  std::uint32_t counter = 0;
};
ImportMarks g_import;
void ResetImportMarks() { g_import = ImportMarks{}; }
KvnResetRegistration g_importReset(ResetImportMarks);

}  // namespace

// Nothing is raised here: a failure comes back as errorKey, which callers must test before they
// use the range. A path that names a source line gives no symbol but leaves its line record in
// SYM_PathResult.
SymRange SYM_RangeOfSymbol(const char* path) {
  const SymbolRecord* r = SYM_ResolveSymbolPath(path);
  if (!r) {
    if (const LineRecord* l = SYM_PathResult().line)
      return RangeOf(l->start, l->end, SYM_LineRecordAccess(l) ? SYM_LineRecordAccess(l) : (l->source ? l->source->access : 0));
    SymRange failed;
    failed.errorKey = SYM_PathResult().errorKey ? SYM_PathResult().errorKey : "##sym_notfnd";
    return failed;
  }
  // A register variable has no address, so it fails with its own key before the frame variables
  // are tested.
  if (r->flags & kSymFlagRegister) return SymRange{0, 0, 0, "##sym_nolvalue"};
  // Frame variables need the registers of the stopped target and their
  // live range; their frame evaluation comes with the variable views.
  if ((r->flags & kSymFlagBased) && !(r->flags & kSymFlagMemory)) return SymRange{0, 0, 0, "##sym_noaccess"};
  return RangeOf(r->start, r->end, r->access);
}

// Reports by a code instead of raising: 0 with the address left in PAR_LastSymbol, or -1 with the
// key set as the lookup error.
void SYM_FnSymbol(void* result, const void* const* args) {
  std::int32_t out = -1;
  const std::string path = static_cast<const char*>(args[0]);
  const SymbolRecord* r = SYM_ResolveSymbolPath(path.c_str());
  const char* key = nullptr;
  std::uint32_t address = 0;
  AccessWord access = 0;
  if (r) {
    // Modules and programs are refused here, while SYM_RangeOfSymbol gives their range.
    if ((r->flags & kSymFlagRegister) || r->kind == kSymKindModule || r->kind == kSymKindProgram) {
      key = "##sym_nolvalue";
    } else if ((r->flags & kSymFlagBased) && !(r->flags & kSymFlagMemory)) {
      key = "##sym_noaccess";
    } else {
      address = r->start;
      access = r->access;
    }
  } else if (const LineRecord* l = SYM_PathResult().line) {
    address = l->start;
    access = SYM_LineRecordAccess(l) ? SYM_LineRecordAccess(l) : (l->source ? l->source->access : 0);
  } else {
    key = SYM_PathResult().errorKey ? SYM_PathResult().errorKey : "##sym_notfnd";
  }
  if (key) {
    PAR_SetLookupError(key);
  } else {
    ParLastSymbol& s = PAR_LastSymbol();
    s.addressType = kAddressType;
    s.address = address;
    s.access = access;
    out = 0;
  }
  std::memcpy(result, &out, sizeof out);
}

// Follows the protocol of SYM_FnSymbol: 0 with the start of the section in PAR_LastSymbol, or -1
// with a lookup error.
void SYM_FnSegment(void* result, const void* const* args) {
  std::int32_t out = -1;
  const RangeRecord* s = SYM_ResolveSectionPath(static_cast<const char*>(args[0]));
  if (!s) {
    PAR_SetLookupError(SYM_PathResult().errorKey ? SYM_PathResult().errorKey : "##sym_notfnd");
  } else {
    ParLastSymbol& last = PAR_LastSymbol();
    last.addressType = kAddressType;
    last.address = s->start;
    last.access = s->access;
    out = 0;
  }
  std::memcpy(result, &out, sizeof out);
}

// A path that leads only to a source line counts as not existing, because just the symbol is
// tested.
void SYM_FnExist(void* result, const void* const* args) {
  ZevResultBool(result, SYM_ResolveSymbolPath(PathArgument(args).c_str()) != nullptr);
}

void SYM_FnType(void* result, const void* const* args) {
  const SymbolRecord* r = SYM_ResolveSymbolPath(PathArgument(args).c_str());
  // The number stays 0 when the path names no symbol. A kind that is not listed below gives 4.
  std::uint64_t type = 0;
  if (r) {
    if (r->kind == kSymKindLabel || r->kind == kSymKindAbsoluteLabel)
      type = 1;
    else if (r->kind == kSymKindFunction)
      type = 2;
    else if (r->kind == kSymKindVariable)
      type = 3;
    else
      type = 4;
  }
  ZevResult64(result, type);
}

void SYM_FnRange(void* result, const void* const* args) {
  const SymRange r = Checked(PathArgument(args).c_str());
  WriteRange(result, r.start, r.end, r.access);
}

void SYM_FnPRange(void* result, const void* const* args) {
  SymRange r = Checked(PathArgument(args).c_str());
  // An alignment of 0 counts as 1, which avoids a division by zero below.
  const std::uint32_t a = EMU_Setup().alignment ? EMU_Setup().alignment : 1;
  const std::uint32_t f = EMU_Setup().prefetch;
  // The start is rounded up and the end down to whole alignment units, and the prefetch moves the
  // start further on. With alignment 4 and prefetch 0, 0x1001 to 0x100E gives 0x1004 to 0x100B.
  const std::uint32_t start = f + (r.start + a - 1) / a * a;
  const std::uint32_t end = (r.end + 1 - a) / a * a + a - 1;
  WriteRange(result, start, end, r.access);
}

void SYM_FnEnd(void* result, const void* const* args) {
  const SymRange r = Checked(PathArgument(args).c_str());
  WriteAddress(result, r.end, r.access);
}

void SYM_FnSizeOf(void* result, const void* const* args) {
  const SymRange r = Checked(PathArgument(args).c_str());
  // Both ends count, so 0x1000 to 0x1003 gives 4. A symbol without size gives 1, since RangeOf has
  // set its end to its start.
  ZevResult64(result, std::uint64_t{r.end} - r.start + 1);
}

void SYM_FnSecAddress(void* result, const void* const* args) {
  const RangeRecord* s = Section(args);
  WriteAddress(result, s->start, s->access);
}

void SYM_FnSecEnd(void* result, const void* const* args) {
  const RangeRecord* s = Section(args);
  // RangeOf makes the end of an empty section its start instead of the address before it.
  const SymRange r = RangeOf(s->start, s->end, s->access);
  WriteAddress(result, r.end, s->access);
}

void SYM_FnSecRange(void* result, const void* const* args) {
  const RangeRecord* s = Section(args);
  const SymRange r = RangeOf(s->start, s->end, s->access);
  WriteRange(result, r.start, r.end, r.access);
}

void SYM_FnSecPRange(void* result, const void* const* args) {
  const RangeRecord* s = Section(args);
  SymRange r = RangeOf(s->start, s->end, s->access);
  // A nonzero word 3 is both the sign that the loader words hold a range of their own and the
  // access word of that range.
  if (s->loaderWords[3] != 0) r = RangeOf(s->loaderWords[1], s->loaderWords[2], s->loaderWords[3]);
  WriteRange(result, r.start, r.end, r.access);
}

void SYM_FnLoadedBytes(void* result, const void* const*) { ZevResult64(result, SYM_LoadedBytes()); }

namespace {

// The function that holds the address: its function record, else the
// program's code symbol (an ELF function symbol of a function the debug
// information does not describe) whose range holds it; a code symbol without
// a size holds the addresses from it to the next symbol of its section.
const SymbolRecord* FunctionHolding(const AddressValue& a) {
  if (const SymbolRecord* f = SYM_FindSymbolAtAddress(a)) return f;
  const SymbolRecord* s = SYM_FindNearestCodeSymbol(a);
  // The nearest symbol may be of another kind, outside program memory or behind the address, and
  // none of these can hold it.
  if (!s || s->kind != kSymKindLabel || !(s->access & kAccessProgram) || s->start > a.offset) return nullptr;
  if (s->end >= s->start) return s->end >= a.offset ? s : nullptr;
  // As s is the nearest symbol, no other needs to be looked for in between. What is left to test
  // is that one section holds both the symbol and the address.
  for (const RangeRecord* section : SYM_Indexes().section.entries)
    if (section->start <= s->start && s->start <= section->end && section->start <= a.offset && a.offset <= section->end)
      return s;
  return nullptr;
}

}  // namespace

// In an inlined copy, the inlined function is named in the function it is
// inlined into, as a function nested in it would be: "\module\caller\helper"
// (and the copies around it between, outermost first).
void SYM_FnFunction(void* result, const void* const* args) {
  const AddressValue a = ProgramAddress(args);
  const std::vector<InlinedFrame> inlined = SYM_InlinedFramesAt(a);
  if (inlined.empty()) return ScopedNameResult(result, FunctionHolding(a));
  char text[4096];
  const int n = SYM_FormatScopedName(text, sizeof text, inlined.front().function);
  std::string path(text, static_cast<std::size_t>(std::max(n, 0)));
  // The frames come innermost first, so they are appended from the back: helper inlined in mid
  // inlined in main gives "\module\main\mid\helper".
  for (auto f = inlined.rbegin(); f != inlined.rend(); ++f) {
    path += '\\';
    path.append(f->name, f->nameLength);
  }
  ZevResultText(result, path);
}

void SYM_FnName(void* result, const void* const* args) {
  ScopedNameResult(result, SYM_FindNearestSymbol(ProgramAddress(args)));
}

void SYM_FnSourceFile(void* result, const void* const* args) {
  const LineRecord* l = SYM_FindLineRecord(ProgramAddress(args));
  const SourceFileRecord* s = l ? l->source : nullptr;
  // The length is bounded by the array, so a path that fills it completely needs no terminator.
  ZevResultText(result, s ? std::string_view(s->translatedPath, strnlen(s->translatedPath, sizeof s->translatedPath))
                          : std::string_view());
}

void SYM_FnSourceLine(void* result, const void* const* args) {
  const LineRecord* l = SYM_FindLineRecord(ProgramAddress(args));
  ZevResult64(result, l ? l->lastLine : 0);
}

void SYM_FnAttribute(void* result, const void* const* args) {
  const AttributeEntry* e = SYM_FindAttributeAt(ProgramAddress(args));
  ZevResult64(result, e ? e->value : 0);
}

void SYM_FnSearchFile(void* result, const void* const* args) {
  // The result is set first, so the early returns leave an empty text.
  ZevResultText(result, {});
  if (!CBF_Executing()) return;
  const std::string name = PathArgument(args);
  BufferedFile* f = SPATH_FindSourceFile(name.c_str(), nullptr, kFileRead);
  if (!f) return;
  // The path belongs to the open file and is copied before the close.
  const std::string path = f->path;
  FILE_Close(f);
  ZevResultText(result, path);
}

void SYM_FnImport(void* result, const void* const*) {
  ZevResultText(result, {});
  // After a change of the database a marked record may be gone and its address in use again, so
  // the marks are dropped.
  if (g_import.counter != SYM_Indexes().changeCounter) {
    g_import.marked.clear();
    g_import.counter = SYM_Indexes().changeCounter;
  }
  for (int i = 0; const ProgramRecord* p = SYM_ProgramAt(i); ++i) {
    if (p == SYM_CurrentProgram()) continue;  // still loading
    // The merge sets the next word of merged records to their program.
    for (const TypeRecord* t = p->typeAliases.head; t;
         t = t->next == p ? nullptr : static_cast<const TypeRecord*>(t->next)) {
      // An alias whose next word is its program ends the list as null does. Following that word
      // would read the program as a type.
      if (g_import.marked.count(t)) continue;
      // Outside of execution nothing is marked, so the same alias is given again by the next call.
      if (CBF_Executing()) g_import.marked.insert(t);
      ZevResultText(result, std::string_view(t->name, t->nameLength));
      return;
    }
  }
}
