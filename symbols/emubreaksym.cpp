// Breakpoints by symbol: Break.SetSec (access breakpoints outside the rights
// of the program's sections), Break.SetHll and Break.SetLine (one breakpoint
// per source line of a range) and Break.SetFunc (entry and exit marks of
// every function of a range).
//
// These commands set many breakpoints at once: every breakpoint is entered
// without planning, and the hardware resources are planned once at the end.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "cpu/dis.h"
#include "cpu/discache.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "emu/emustep.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symtarget.h"

namespace {

// Turns symbol information into breakpoints, either around the sections of the program or on the
// source lines and functions of a range. The line and function commands first parse a range or
// symbol, then their options into the shared state g_sb, and then walk a symbol index and enter a
// breakpoint for each suitable record. SetUnplanned applies g_sb and defers the planning, so a
// command has to finish with EMU_CheckBreakpoints. Break.SetFunc picks one of four ways to find
// the exits of a function, from name tags to a scan of its decoded code.
constexpr std::uint32_t kEntryIntr = kBpAlpha | kBpCharly;
constexpr std::uint32_t kEntryIntrOnlyAb = kBpAlpha | kBpBeta;
constexpr std::size_t kSymbolPathMax = 255;
constexpr std::size_t kReturnPointMax = 1024;
// A block has to stay larger than the margin plus the 64 bytes that a refill steps back, otherwise
// a refill might still not cover the address asked for.
constexpr std::uint32_t kScanBlock = 4088;
constexpr std::uint32_t kScanMargin = 66;

enum class FuncMode { ReturnPoints, Tags, AllReturns, Simple };

// The options of one command. Break.SetLine and Break.SetFunc reset it before they parse, so
// prefetch, alignment, mode and flags do not carry over from the command before.
struct SymBreakState {
  std::uint32_t prefetch = 0;
  std::uint32_t align = 1;
  std::uint32_t lineKind = kBpAlpha;
  FuncMode mode = FuncMode::ReturnPoints;
  bool intr = false;
  bool noIntr = false;
  bool onlyAb = false;
  bool odd = false;
  // The breakpoint options of the last Break.SetFunc; Break.SetLine sets its
  // breakpoints with them.
  std::uint32_t options = 0;
};
SymBreakState g_sb;
void SymBreakReset() { g_sb = SymBreakState{}; }
KvnResetRegistration g_sbReset(SymBreakReset);

void TakeSetupPrefetch() {
  g_sb.prefetch = EMU_Setup().prefetch;
  // The alignment is a divisor in RoundUp and RoundDown, so a setup value of 0 becomes 1.
  g_sb.align = std::max<std::uint32_t>(EMU_Setup().alignment, 1);
}

// ---- Options -------------------------------------------------------------------------------

int OptNoPrefetch(std::uintptr_t) {
  g_sb.prefetch = 0;
  g_sb.align = 1;
  return 1;
}

// Starts from the setup values and then replaces those given; an empty argument keeps its setup
// value. The alignment must be 1 to 32.
int OptPrefetch(std::uintptr_t) {
  TakeSetupPrefetch();
  if (CBF_ValueArg(" <fetch> ") != static_cast<int>(kParEmpty))
    g_sb.prefetch = static_cast<std::uint32_t>(CBF_ArgResult().value);
  if (CBF_ValueArg(" <align> ") != static_cast<int>(kParEmpty)) {
    const std::uint64_t v = CBF_ArgResult().value;
    if (v == 0) CBF_ErrValueTooSmall();
    if (v > 32) CBF_ErrValueTooLarge();
    g_sb.align = static_cast<std::uint32_t>(v);
  }
  return 1;
}

int OptKind(std::uintptr_t value) {
  g_sb.lineKind = static_cast<std::uint32_t>(value);
  return 1;
}

int OptMode(std::uintptr_t value) {
  g_sb.mode = static_cast<FuncMode>(value);
  return 1;
}

int OptFlag(std::uintptr_t value) {
  // The values match the OptFlag rows of g_funcOptions. INTR and NOINTR cancel each other, so the
  // last one given wins; the other two flags can only be switched on.
  switch (value) {
    case 0: g_sb.intr = true, g_sb.noIntr = false; break;
    case 1: g_sb.noIntr = true, g_sb.intr = false; break;
    case 2: g_sb.onlyAb = true; break;
    default: g_sb.odd = true; break;
  }
  return 1;
}

#define OPT(shortName, longName, label, value, handler) \
  {kCmdOption, shortName, longName, label, value, handler, nullptr}
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_lineOptions[] = {
    OPT("NPF", "NPREFETCH", "NPreFetch", 0, &OptNoPrefetch),
    OPT("PF", "PREFETCH", "PreFetch ", 0, &OptPrefetch),
    OPT("A", "ALPHA", "  Alpha  ", kBpAlpha, &OptKind),
    OPT("B", "BETA", "  Beta   ", kBpBeta, &OptKind),
    OPT("C", "CHARLY", " Charly  ", kBpCharly, &OptKind),
    OPT("D", "DELTA", "  Delta  ", kBpDelta, &OptKind),
    OPT("E", "ECHO", "  Echo   ", kBpEcho, &OptKind),
    kEnd,
};

// The value column depends on the handler: a FuncMode for OptMode, a case number for OptFlag. If
// several modes are given the last one holds, and without one the mode stays ReturnPoints.
CommandEntry g_funcOptions[] = {
    OPT("TAGS", nullptr, "  TAGS   ", static_cast<std::uintptr_t>(FuncMode::Tags), &OptMode),
    OPT("ALLRET", nullptr, " ALLRET  ", static_cast<std::uintptr_t>(FuncMode::AllReturns), &OptMode),
    OPT("SIMPLE", nullptr, " SIMPLE  ", static_cast<std::uintptr_t>(FuncMode::Simple), &OptMode),
    OPT("NPF", "NPREFETCH", "NPreFetch", 0, &OptNoPrefetch),
    OPT("PF", "PREFETCH", "PreFetch ", 0, &OptPrefetch),
    OPT("INTR", nullptr, "  INTR   ", 0, &OptFlag),
    OPT("NOINTR", nullptr, " NOINTR  ", 1, &OptFlag),
    OPT("ONLYAB", nullptr, " ONLYAB  ", 2, &OptFlag),
    OPT("ODD", nullptr, "   ODD  ", 3, &OptFlag),
    kEnd,
};

// ---- The range argument ----------------------------------------------------------------------

struct SymRange {
  AddressValue from{0, 0};
  AddressValue to{0xFFFFFFFFu, 0};
};

// An address or range, or a symbol path standing for the symbol's range;
// the whole address space when nothing is given.
SymRange ParseRangeOrSymbol() {
  SymRange r;
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  const std::size_t at = CBF_ParseCursor();
  std::size_t end = at;
  while (text[end] && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '/') ++end;
  // A symbol path is tried before an address. The word ends at a blank or at the '/' of an option,
  // and the cursor moves only on success, so the address parser below starts at the same word if
  // no symbol fits.
  if (end > at && end - at <= kSymbolPathMax) {
    const std::string word(text + at, end - at);
    if (const SymbolRecord* s = SYM_ResolveSymbolPath(word.c_str()); s && s->end >= s->start) {
      CBF_SetParseCursor(end);
      r.from = AddressValue{s->start, s->access};
      r.to = AddressValue{s->end, s->access};
      return r;
    }
  }
  const int kind = CBF_GetAddressArgument(0x108300 | kAdrOption);
  if (kind == static_cast<int>(kParAddressRange)) {
    r.from = EMU_ResultAddress(0);
    r.to = EMU_ResultAddress(1);
  } else if (kind == static_cast<int>(kParAddress)) {
    // A plain address is a range of one address, unless a symbol starts exactly there.
    r.from = r.to = EMU_ResultAddress(0);
    // A function or module named by address stands for its whole range.
    if (const SymbolRecord* s = SYM_FindSymbolStartingAt(r.from); s && s->end >= s->start) r.to.offset = s->end;
  }
  return r;
}

// Only the start of a record is tested: with a range of 0x1000 to 0x1FFF, a function from 0x1FF0
// to 0x2010 counts as inside. The low 16 bits of the access word are compared only while space ids
// are in use.
bool InRange(const SymRange& r, std::uint32_t start, AccessWord access) {
  if (start < r.from.offset || start > r.to.offset) return false;
  if (EMU_SpaceIdsInUse() && (access & 0xFFFF) != (r.from.access & 0xFFFF)) return false;
  return true;
}

AddressValue ProgramAddress(std::uint32_t offset, AccessWord access) {
  AddressValue a{offset, access};
  EMU_ResolveProgramAccess(&a);
  return a;
}

// The caller has to run EMU_CheckBreakpoints after its last call, since kBpArgNoPlan leaves the
// hardware planning out.
void SetUnplanned(const AddressValue& at, std::uint32_t types, const AddressValue* end = nullptr) {
  BreakpointSetArgs a;
  a.start = at;
  a.end = end ? *end : at;
  a.hasEnd = end != nullptr;
  a.types = types;
  a.options = g_sb.options | kBpArgNoPlan;
  EMU_SetBreakpoint(a);
}

// With an alignment of 4, 0x1002 becomes 0x1004 and 0x1004 stays. The alignment must not be 0.
std::uint32_t RoundUp(std::uint32_t v, std::uint32_t align) {
  const std::uint32_t rest = v % align;
  return rest ? v + (align - rest) : v;
}
std::uint32_t RoundDown(std::uint32_t v, std::uint32_t align) { return v - v % align; }

// /ODD: a breakpoint at an odd address repeats its Alpha and Beta bits three
// places higher.
std::uint32_t OddKind(std::uint32_t kind, std::uint32_t address) {
  if (!g_sb.odd || !(address & 1)) return kind;
  return kind | ((kind & (kBpAlpha | kBpBeta)) << 3);
}

// ---- Break.SetSec -------------------------------------------------------------------------------

int CmdSetSec(std::uintptr_t) {
  CBF_EndOfArgs();
  constexpr std::uint32_t kAll = kBpProgram | kBpRead | kBpWrite;
  // Indexed by the low three bits of the section's first loader word. Each set bit takes one part
  // out of 25: bit 0 takes 8, bit 1 takes 16 and bit 2 takes 1. Index 5 thus gives 25 - 8 - 1 =
  // 16, and index 7 gives 0, which sets nothing.
  static constexpr std::uint32_t kByRights[8] = {25, 17, 9, 1, 24, 16, 8, 0};
  AddressValue base{0, 0};
  EMU_ResolveDataAccess(&base);
  const AccessWord access = base.access;
  const auto set = [access](std::uint32_t from, std::uint32_t to, std::uint32_t types) {
    const AddressValue a{from, access}, b{to, access};
    BreakpointSetArgs args;
    args.start = a;
    args.end = b;
    args.hasEnd = true;
    args.types = types;
    args.options = kBpArgNoPlan;
    EMU_SetBreakpoint(args);
  };
  // The first address not yet covered by a section. The walk relies on entries ordered by start:
  // sections 0x1000-0x1FFF and 0x3000-0x3FFF leave the gaps 0-0xFFF and 0x2000-0x2FFF and the rest
  // from 0x4000, which get all access kinds.
  std::uint32_t next = 0;
  bool wrapped = false;
  for (const RangeRecord* s : SYM_Indexes().section.entries) {
    if (s->start == s->end + 1) continue;
    if (!wrapped && s->start > next) set(next, s->start - 1, kAll);
    const std::uint32_t types = kByRights[s->loaderWords[0] & 7];
    if (types) set(s->start, s->end, types);
    // A section reaching the last address leaves no gap behind it. The flag also keeps end + 1
    // from overflowing to 0.
    if (s->end == 0xFFFFFFFFu) wrapped = true;
    // next only grows, so a section lying inside an earlier one does not reopen a covered area.
    if (!wrapped && s->end + 1 > next) next = s->end + 1;
  }
  // The range ends at 0xFFFFFFFE, so a next of 0xFFFFFFFF would put its start above its end.
  if (!wrapped && next != 0xFFFFFFFFu) set(next, 0xFFFFFFFEu, kAll);
  EMU_CheckBreakpoints();
  return 1;
}

// ---- Break.SetHll and Break.SetLine ----------------------------------------------------------------

void SetLines(const SymRange& range, bool hll) {
  std::size_t done = 0;
  bool any = false;
  std::uint32_t last = 0;
  for (const LineRecord* l : SYM_Indexes().line.entries) {
    if (!InRange(range, l->start, SYM_LineRecordAccess(l) ? SYM_LineRecordAccess(l) : range.from.access)) continue;
    // A user break is looked for after every 256 records in the range; breakpoints entered before
    // it stay.
    if ((++done & 0xFF) == 0 && WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      CBF_Abort();
    }
    if (hll) {
      // Only neighbouring records are compared, so equal addresses have to follow each other in
      // the index. The flag any keeps a first record at address 0 from matching the initial value
      // of last.
      if (any && l->start == last) continue;
      SetUnplanned(ProgramAddress(l->start, range.from.access), kBpH);
      any = true;
      last = l->start;
      continue;
    }
    // Records of several lines at one address get one breakpoint.
    const std::uint32_t at = g_sb.prefetch + RoundUp(l->start, g_sb.align);
    if (at >= l->end || (any && at == last)) continue;
    SetUnplanned(ProgramAddress(at, range.from.access), g_sb.lineKind);
    any = true;
    last = at;
  }
}

int CmdSetHll(std::uintptr_t) {
  const SymRange range = ParseRangeOrSymbol();
  CBF_EndOfArgs();
  SetLines(range, true);
  EMU_CheckBreakpoints();
  return 1;
}

int CmdSetLine(std::uintptr_t) {
  const std::uint32_t options = g_sb.options;
  g_sb = SymBreakState{};
  g_sb.options = options;
  // The setup values have to be taken before the options are parsed, because NPREFETCH and
  // PREFETCH override them. Breakpoints are entered only after the whole command line has been
  // read.
  TakeSetupPrefetch();
  const SymRange range = ParseRangeOrSymbol();
  CBF_Options(g_lineOptions);
  CBF_EndOfArgs();
  SetLines(range, false);
  EMU_CheckBreakpoints();
  return 1;
}

// ---- Break.SetFunc ---------------------------------------------------------------------------------

struct FuncKinds {
  std::uint32_t entry = kBpAlpha;
  std::uint32_t exit = kBpBeta;
};

// Reads the flags, so it must run after the options are parsed. INTR adds Charly to the entry
// kind, or Beta when ONLYAB is given too; the exit kind is Beta in either case.
FuncKinds Kinds() {
  FuncKinds k;
  if (g_sb.intr) k.entry = g_sb.onlyAb ? kEntryIntrOnlyAb : kEntryIntr;
  return k;
}

// A start of 0xFFFFFFFF together with an end of 0 marks a symbol without an address.
bool HasAddress(const SymbolRecord* s) { return s->start != 0xFFFFFFFFu || s->end != 0; }

std::vector<const SymbolRecord*> FunctionsIn(const SymRange& range) {
  std::vector<const SymbolRecord*> out;
  for (const SymbolRecord* f : SYM_Indexes().function.entries)
    if (HasAddress(f) && InRange(range, f->start, f->access)) out.push_back(f);
  return out;
}

// After every 16 functions the window system is serviced; a user break ends
// the command (the breakpoints set so far stay).
void Service(std::size_t handled) {
  if (handled % 16 != 0) return;
  if (WIN_CheckBreak()) {
    WIN_ErrInterrupted();
    CBF_Abort();
  }
}

void SetTags(const SymRange& range, const FuncKinds& k) {
  const char prefix = SYM_NameSettings().prefix;
  if (!prefix) return;
  std::size_t handled = 0;
  for (const SymbolRecord* s : SYM_Indexes().address.entries) {
    if (!HasAddress(s) || !InRange(range, s->start, s->access)) continue;
    // A tag is a symbol whose name starts with the configured prefix followed by "r_"; with the
    // prefix '_' that is "_r_". Without a prefix no tags can be recognised and the function
    // returns early.
    if (s->nameLength < 3 || s->name[0] != prefix || s->name[1] != 'r' || s->name[2] != '_') continue;
    AddressValue a{s->start, s->access};
    EMU_ResolveDataAccess(&a);
    SetUnplanned(a, OddKind(k.entry, a.offset));
    // The exit mark lies two bytes after the entry mark: a tag at 0x2000 gives 0x2000 and 0x2002.
    // Both use data access, unlike the marks of the other modes.
    AddressValue b{a.offset + 2, a.access};
    SetUnplanned(b, OddKind(k.exit, b.offset));
    Service(++handled);
  }
}

// The code of the functions, read in blocks and decoded instruction by
// instruction: every return gets the exit kind.
class CodeScanner {
 public:
  // limit: the last address the scan reaches.
  CodeScanner(AccessWord access, std::uint32_t limit) : access_(access), limit_(limit) {}
  // The decoded instruction at the address; raises the target error when the
  // memory cannot be read.
  const DecodedInstruction& At(std::uint32_t address) {
    // Reads memory only when the present block does not cover the address, so stepping forward
    // through a function causes few target reads.
    if (!Holds(address)) Fill(address);
    const AddressValue a{address, access_};
    return *DIS_CacheLookup(a, buffer_.data() + (address - start_), kDisRequestNoText);
  }

 private:
  bool Holds(std::uint32_t address) const {
    // At least 66 bytes from the address on have to be in the buffer, so that the decoder does not
    // run past the data read. A block of 4088 bytes at 0x1000 serves addresses up to 0x1FB6. The
    // sums are 64 bits wide because they may pass the top of the address space.
    return length_ && address >= start_ && std::uint64_t{address} + kScanMargin <= std::uint64_t{start_} + length_;
  }
  void Fill(std::uint32_t address) {
    // The first block starts at the address itself, later ones up to 64 bytes before it, but not
    // below 0. The start is then rounded down to a multiple of 4: a refill for 0x1FB8 starts at
    // 0x1F78.
    std::uint32_t start = first_ ? address : (address >= 64 ? address - 64 : 0);
    start &= ~3u;
    first_ = false;
    // The extra 81 bytes exceed the margin, so Holds also accepts an address at the limit. With
    // 256 bytes up to the limit the length is 337, rounded up to 340, and it is capped at one
    // block.
    std::uint64_t length = std::uint64_t{limit_ >= start ? limit_ - start : 0} + 81;
    length = std::min<std::uint64_t>((length + 3) & ~3ull, kScanBlock);
    const AddressValue from{start, access_};
    if (EMU_ReadMemoryForDisplay(from, buffer_.data(), static_cast<std::uint32_t>(length)) != 1) {
      EMU_RaiseLastError();
      WIN_Error("#emu_errbuserr");
    }
    // Set only after a successful read, since Holds judges the buffer by these two values.
    start_ = start;
    length_ = static_cast<std::uint32_t>(length);
  }
  AccessWord access_;
  std::uint32_t limit_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kScanBlock + 16);
  std::uint32_t start_ = 0;
  std::uint32_t length_ = 0;
  bool first_ = true;
};

void SetAllReturns(const std::vector<const SymbolRecord*>& functions, const FuncKinds& k) {
  std::size_t handled = 0;
  for (const SymbolRecord* f : functions) {
    // The entry is moved past the prefetch and the alignment; a function too short for that gets
    // no entry mark here, but its returns are still scanned below.
    const std::uint32_t entry = g_sb.prefetch + RoundUp(f->start, g_sb.align);
    if (entry <= f->end) {
      const AddressValue a = ProgramAddress(entry, f->access);
      SetUnplanned(a, OddKind(k.entry, entry));
    }
    Service(++handled);
  }
  // The entry marks are planned before the scan starts, so a memory error or user break during the
  // scan leaves them in effect.
  EMU_CheckBreakpoints();
  if (functions.empty()) return;
  std::uint32_t limit = 0;
  for (const SymbolRecord* f : functions) limit = std::max(limit, f->end);
  // One scanner serves all functions, with the access of the first one and the highest end as
  // limit, so neighbouring functions can share a block.
  CodeScanner scan(ProgramAddress(functions.front()->start, functions.front()->access).access, limit);
  handled = 0;
  for (const SymbolRecord* f : functions) {
    std::uint32_t at = f->start;
    while (at <= f->end) {
      const DecodedInstruction& d = scan.At(at);
      const std::uint32_t flags = d.flags;
      // An instruction of length 0 is stepped over as 4 bytes, otherwise the loop would stand
      // still.
      const std::uint32_t length = d.length ? d.length : 4;
      // With ONLYAB a return that is the first instruction of its function gets no exit mark, as
      // it would share the address of the entry.
      if ((flags & kDisFlagReturn) && !(g_sb.onlyAb && at == f->start))
        SetUnplanned(ProgramAddress(at, f->access), OddKind(k.exit, at));
      // Stops when the address wraps: 0xFFFFFFFE + 4 gives 2, which would still be below the end
      // of the function.
      if (at + length < at) break;
      at += length;
    }
    Service(++handled);
  }
}

void SetSimple(const std::vector<const SymbolRecord*>& functions, const FuncKinds& k) {
  std::size_t handled = 0;
  for (const SymbolRecord* f : functions) {
    Service(++handled);
    const std::uint32_t entry = g_sb.prefetch + RoundUp(f->start, g_sb.align);
    // The last aligned unit lying wholly inside the function: with an alignment of 4, an end of
    // 0x1013 gives 0x1010 and an end of 0x1012 gives 0x100C. No code is read; the exit is assumed
    // to be there.
    const std::uint32_t last = RoundDown(f->end - (g_sb.align - 1), g_sb.align);
    // The second test catches an end smaller than align - 1, where the subtraction wraps and last
    // becomes very large.
    if (entry >= last || entry > f->end) continue;
    const AddressValue a = ProgramAddress(entry, f->access);
    SetUnplanned(a, OddKind(k.entry, entry));
    // With ONLYAB, entry and exit must be more than one alignment unit apart. At an alignment of 4
    // and an entry of 0x1000, a last of 0x1004 removes the entry mark just set, while 0x1008 keeps
    // it. NOINTR limits the removal to Alpha.
    if (g_sb.onlyAb && entry + g_sb.align >= last) {
      EMU_DeleteBreakpoint(a, nullptr, g_sb.noIntr ? kBpAlpha : (kBpAlpha | kBpBeta), kBpDelNoPlan);
      continue;
    }
    SetUnplanned(ProgramAddress(last, f->access), OddKind(k.exit, last));
  }
}

void SetReturnPoints(const std::vector<const SymbolRecord*>& functions, const FuncKinds& k) {
  std::size_t handled = 0;
  std::vector<std::uint32_t> points;
  for (const SymbolRecord* f : functions) {
    Service(++handled);
    // Has to come before the list of return points is read. A function whose returns are unknown
    // is left out with a warning.
    const int state = EMU_FunctionReturnPoint(f);
    if (state == static_cast<int>(kReturnsUnknown)) {
      WIN_Warning("#emu_undefret");
      continue;
    }
    points.clear();
    bool tooMany = false;
    for (const ReturnPoint* p = SYM_ReturnPoints(f); p; p = p->next) {
      if (points.size() >= kReturnPointMax) {
        tooMany = true;
        break;
      }
      points.push_back(p->address);
    }
    // A function with more than 1024 return points is skipped as a whole, so it does not end up
    // with marks on only part of its exits.
    if (tooMany) {
      WIN_Warning("#emu_undefret");
      continue;
    }
    const std::uint32_t entry = g_sb.prefetch + RoundUp(f->start, g_sb.align);
    const std::uint32_t last = RoundDown(f->end - (g_sb.align - 1), g_sb.align);
    bool skip = false;
    for (std::uint32_t& p : points) {
      // Each return point is rounded down to the alignment and kept at or below the last aligned
      // unit.
      p = std::min(RoundDown(p, g_sb.align), last);
      // One exit too close to the entry drops the whole function. With ONLYAB, an alignment of 4
      // and an entry of 0x1000, an exit at 0x1004 is too close and one at 0x1008 is not. Since
      // this is decided before anything is set, nothing has to be removed again.
      if (p < entry || (g_sb.onlyAb && p <= entry + g_sb.align)) skip = true;
    }
    if (skip) continue;
    SetUnplanned(ProgramAddress(entry, f->access), OddKind(k.entry, entry));
    for (const std::uint32_t p : points) SetUnplanned(ProgramAddress(p, f->access), OddKind(k.exit, p));
  }
}

int CmdSetFunc(std::uintptr_t) {
  g_sb = SymBreakState{};
  TakeSetupPrefetch();
  const SymRange range = ParseRangeOrSymbol();
  CBF_Options(g_funcOptions);
  CBF_EndOfArgs();
  // The kinds depend on the INTR and ONLYAB flags and are fixed here for all modes.
  const FuncKinds k = Kinds();
  EMU_NoteFunctionMarks();
  // The breakpoints set so far stay when the command ends early; they are
  // planned with the next change of the table.
  switch (g_sb.mode) {
    case FuncMode::Tags: SetTags(range, k); break;
    case FuncMode::AllReturns: SetAllReturns(FunctionsIn(range), k); break;
    case FuncMode::Simple: SetSimple(FunctionsIn(range), k); break;
    case FuncMode::ReturnPoints: SetReturnPoints(FunctionsIn(range), k); break;
  }
  EMU_CheckBreakpoints();
  return 1;
}

}  // namespace

bool SYM_FunctionMarksPlanned() { return EMU_FunctionMarksPlanned(); }

CommandEntry EMU_SymbolBreakRows[] = {
    {kCmdCommand, "SS", "SETSEC", " SetSec  ", 0, &CmdSetSec, "emu:b.ss"},
    {kCmdCommand, "SH", "SETHLL", " SetHll  ", 0, &CmdSetHll, "emu:b.sh"},
    {kCmdCommand, "SL", "SETLINE", " SetLine ", 0, &CmdSetLine, "emu:b.sl"},
    {kCmdCommand, "SF", "SETFUNC", " SetFunc ", 0, &CmdSetFunc, "emu:b.sf"},
    kEnd,
};
