// The common options of Data.LOAD and Data.SAVE, the load offset and the
// permitted range, and the entry registers that a load records and writes
// into the target at its end.
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "symbols/emusym.h"
#include "emu/emusys.h"
#include "symbols/load.h"
#include "symbols/loaddiff.h"

namespace {

struct OptState {
  LoadSettings settings;
  std::vector<LoadEntryPoint> entries;
  bool entryOverflowWarned = false;
};
OptState g_opt;
void OptReset() { g_opt = OptState{}; }
KvnResetRegistration g_optReset(OptReset);

LoadSettings& S() { return g_opt.settings; }

int SetVerify(std::uintptr_t mode) {
  S().verifyMode = static_cast<int>(mode);
  return 1;
}
int SetPartialVerify(std::uintptr_t) {
  S().partialVerify = 15;
  return 1;
}
int SetNoVerify(std::uintptr_t) {
  S().verifyMode = 0;
  S().noWriteVerify = true;
  return 1;
}
int SetNoClear(std::uintptr_t) {
  S().keepSymbols = false;
  return 1;
}
int SetNoCode(std::uintptr_t) {
  S().code = false;
  return 1;
}
int SetNoReg(std::uintptr_t) {
  S().setRegisters = false;
  return 1;
}
int SetNoBreak(std::uintptr_t) {
  S().breakHook = false;
  return 1;
}
int SetNoSymbol(std::uintptr_t) {
  S().symbols = false;
  S().keepSymbols = false;
  return 1;
}
int SetMultiFile(std::uintptr_t) {
  S().multiFile = true;
  return 1;
}
int SetDualPort(std::uintptr_t) {
  S().dualPort = true;
  return 1;
}
int SetVmMode(std::uintptr_t mode) {
  S().vmMode = static_cast<int>(mode);
  return 1;
}
int SetUnit(std::uintptr_t unit) {
  S().accessUnit = static_cast<int>(unit);
  return 1;
}
int SetAlign(std::uintptr_t) {
  if (CBF_StdValueArg() == static_cast<int>(kParEmpty)) return 1;
  const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
  if (v < 0) CBF_ErrValueTooSmall();
  if (v > 1024) CBF_ErrValueTooLarge();
  S().accessUnit = static_cast<int>(v);
  return 1;
}

// An optional value argument: true with the value, false when absent.
bool OptionalValue(std::int64_t* value) {
  if (CBF_StdValueArg() == static_cast<int>(kParEmpty)) return false;
  *value = static_cast<std::int64_t>(CBF_ArgResult().value);
  return true;
}

int SetSplit(std::uintptr_t) {
  std::int64_t period = 0, offset = 0, width = 1;
  const bool hasPeriod = OptionalValue(&period);
  if (hasPeriod && period < 2) CBF_ErrValueTooSmall();
  const bool hasOffset = OptionalValue(&offset);
  if (hasOffset) {
    if (offset < 0) CBF_ErrValueTooSmall();
    if (offset > period - 1) CBF_ErrValueTooLarge();
  }
  const bool hasWidth = OptionalValue(&width);
  if (hasWidth) {
    if (width <= 0) CBF_ErrValueTooSmall();
    if (width > period) CBF_ErrValueTooLarge();
  }
  if (hasPeriod) {
    S().splitPeriod = static_cast<std::uint32_t>(period);
    S().splitOffset = static_cast<std::uint32_t>(offset);
    S().splitWidth = static_cast<std::uint32_t>(hasWidth ? width : 1);
  }
  return 1;
}

int SetSwap(std::uintptr_t) {
  S().splitPeriod = 2;
  S().splitOffset = 0;
  S().splitWidth = 1;
  S().swap = true;
  return 1;
}

int SetSourcePath(std::uintptr_t) {
  char path[kPathBuffer] = {};
  if (!CBF_DirArg(path)) std::strcpy(path, FILE_CurrentDir().c_str());
  S().sourceDirectory = path;
  return 1;
}
int AddPath(std::uintptr_t) {
  char path[kPathBuffer] = {};
  if (!CBF_DirArg(path)) std::strcpy(path, FILE_CurrentDir().c_str());
  S().pathList += path;
  S().pathList += '\x01';
  return 1;
}
int SetPathFlag(std::uintptr_t which) {
  switch (which) {
    case 0: S().stripPath = true; break;
    case 1: S().cutPath = true; break;
    case 2: S().lowerPath = true; break;
    case 3: S().fixPath = true; break;
    default: S().cygdrive = true; break;
  }
  return 1;
}
int SetStripPart(std::uintptr_t) {
  const int kind = CBF_GetAddressArgument(0x4C);
  if (kind == static_cast<int>(kParString)) {
    const char* text = PAR_Result().S();
    const std::size_t n = strnlen(text, 4096);
    if (n > 255) CBF_ErrValueTooLarge();
    S().stripPartText.assign(text, n);
  } else if (kind != static_cast<int>(kParEmpty)) {
    S().stripPartCount = static_cast<std::uint32_t>(PAR_Result().I());
  }
  return 1;
}
int AcceptOnly(std::uintptr_t) { return 1; }
int SetFlag(std::uintptr_t which) {
  switch (which) {
    case 0: S().macros = true; break;
    case 1: S().frames = true; break;
    case 2: S().frames = false; break;
    case 3: S().columns = true; break;
    case 4: S().includes = true; break;
    case 5: S().singleLine = true; break;
    case 6: S().multiLine = true; break;
    case 7: S().go = true; break;
    case 8: S().mapRanges = true; break;
    case 9: S().mapRanges = false; break;
    default: S().diag = true; break;
  }
  return 1;
}
int SetTypeMax(std::uintptr_t) {
  std::int64_t v = 0;
  if (OptionalValue(&v)) S().typeMax = static_cast<std::uint32_t>(v);
  return 1;
}
int SetTask(std::uintptr_t) {
  std::int64_t v = 0;
  S().taskMagic = OptionalValue(&v) ? static_cast<std::uint32_t>(v) : 0;
  return 1;
}
int SetName(std::uintptr_t) {
  if (CBF_NameArg(" <name>  ", 127, nullptr)) {
    S().programName.assign(CBF_KeywordBuffer(), strnlen(CBF_KeywordBuffer(), 127));
  } else {
    S().programName.clear();
  }
  return 1;
}

#define OPT(shortName, longName, label, value, handler) \
  CommandEntry { kCmdOption, shortName, longName, label, value, handler, nullptr }

}  // namespace

CommandEntry LOAD_LoadOptionTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    OPT("V", "VERIFY", " Verify  ", 1, &SetVerify),
    OPT("PV", "PVERIFY", " PVerify ", 0, &SetPartialVerify),
    OPT("NV", "NOVERIFY", "NoVerify ", 0, &SetNoVerify),
    OPT("CP", "COMPARE", " ComPare ", 2, &SetVerify),
    OPT("DIFF", nullptr, "  DIFF   ", 3, &SetVerify),
    OPT("NC", "NOCLEAR", " NoClear ", 0, &SetNoClear),
    OPT("NOCODE", nullptr, " NOCODE  ", 0, &SetNoCode),
    OPT("NR", "NOREG", "  NOREG  ", 0, &SetNoReg),
    OPT("NB", "NOBREAK", " NoBreak ", 0, &SetNoBreak),
    OPT("NY", "NOSYMBOL", "NosYmbol ", 0, &SetNoSymbol),
    OPT("MF", "MULTIFILE", nullptr, 0, &SetMultiFile),
    OPT("M", "MORE", "  More   ", 0, &SetMultiFile),
    OPT("DP", "DUALPORT", "DualPort ", 0, &SetDualPort),
    OPT("VM", nullptr, "   VM    ", 1, &SetVmMode),
    OPT("PVM", "PLUSVM", " PlusVM  ", 2, &SetVmMode),
    OPT("B", "BYTE", "  Byte   ", 1, &SetUnit),
    OPT("W", "WORD", "  Word   ", 2, &SetUnit),
    OPT("L", "LONG", "  Long   ", 4, &SetUnit),
    OPT("Q", "QUAD", "  Quad   ", 8, &SetUnit),
    OPT("TB", "TBYTE", "  TByte  ", 3, &SetUnit),
    OPT("TW", "TWORD", "  TWord  ", 6, &SetUnit),
    OPT("ALIGN", nullptr, "  ALIGN  ", 0, &SetAlign),
    OPT("BSPLIT", nullptr, " BSPLIT  ", 0, &SetSplit),
    OPT("SWAP", nullptr, "  SWAP   ", 0, &SetSwap),
    OPT("SOURCEPATH", nullptr, "SOURCEPATH", 0, &SetSourcePath),
    OPT("PATH", nullptr, "  PATH   ", 0, &AddPath),
    OPT("SPATH", "STRIPPATH", "StripPATH", 0, &SetPathFlag),
    OPT("SPART", "STRIPPART", "StripPART", 0, &SetStripPart),
    OPT("CPATH", "CUTPATH", " CutPATH ", 1, &SetPathFlag),
    OPT("LPATH", "LOWERPATH", "LowerPATH", 2, &SetPathFlag),
    OPT("FIXPATH", "FIXPATH", " FIXPATH ", 3, &SetPathFlag),
    OPT("CYGDRIVE", nullptr, "CYGDRIVE ", 4, &SetPathFlag),
    OPT("NS", "NOSOURCE", nullptr, 0, &AcceptOnly),
    OPT("MACRO", nullptr, "  MACRO  ", 0, &SetFlag),
    OPT("FRAME", nullptr, "  FRAME  ", 1, &SetFlag),
    OPT("NOFRAME", nullptr, " NOFRAME ", 2, &SetFlag),
    OPT("COL", "COLUMNS", " COLumns ", 3, &SetFlag),
    OPT("I", "INCLUDE", " Include ", 4, &SetFlag),
    OPT("SL", "SINGLELINE", "SingleLine", 5, &SetFlag),
    OPT("ML", "MULTILINE", "MultiLine", 6, &SetFlag),
    OPT("TYPEMAX", nullptr, " TYPEMAX ", 0, &SetTypeMax),
    OPT("GO", nullptr, "   GO    ", 7, &SetFlag),
    OPT("TASK", nullptr, "  TASK   ", 0, &SetTask),
    OPT("NAME", nullptr, "  NAME   ", 0, &SetName),
    OPT("MAP", nullptr, nullptr, 8, &SetFlag),
    OPT("NOMAP", nullptr, "  NOMAP  ", 9, &SetFlag),
    OPT("DIAG", nullptr, "  DIAG   ", 10, &SetFlag),
    OPT("HIPERLOAD", nullptr, "HIPERLOAD", 0, &LOAD_OptHiperload),
    OPT("DIFFLOAD", nullptr, "DIFFLOAD ", 0, &LOAD_OptDiffload),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry LOAD_SaveOptionTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    OPT("BSPLIT", nullptr, " BSPLIT  ", 0, &SetSplit),
    OPT("SWAP", nullptr, "  SWAP   ", 0, &SetSwap),
    OPT("B", "BYTE", "  Byte   ", 1, &SetUnit),
    OPT("W", "WORD", "  Word   ", 2, &SetUnit),
    OPT("L", "LONG", "  Long   ", 4, &SetUnit),
    OPT("Q", "QUAD", "  Quad   ", 8, &SetUnit),
    OPT("TB", "TBYTE", "  TByte  ", 3, &SetUnit),
    OPT("TW", "TWORD", "  TWord  ", 6, &SetUnit),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

LoadSettings& LOAD_Settings() { return g_opt.settings; }

void LOAD_ResetLoadOptions() {
  // The offset and range belong to the job's start (LOAD_InitJob).
  const AddressValue offset = S().offset, start = S().rangeStart, end = S().rangeEnd;
  S() = LoadSettings{};
  S().offset = offset;
  S().rangeStart = start;
  S().rangeEnd = end;
  LOAD_State().failed = false;
}

namespace {

void TakeRange(const AddressValue& start, const AddressValue& end) {
  AddressValue a = start, b = end;
  if (a.access == 0) a.access = 0x3F100000u;
  if (b.access == 0) b.access = 0x3F100000u;
  if (b.offset < a.offset) CBF_ErrValueTooSmall();
  S().rangeStart = a;
  S().rangeEnd = b;
  S().offset.access = a.access;
}

}  // namespace

void LOAD_ParseAddressArgs(int) {
  const int kind = CBF_GetAddressArgument(LOAD_State().saving ? 0x203200u : 0xB300u);
  if (kind == static_cast<int>(kParEmpty)) {
    const AddressValue a = EMU_ResultAddress();
    if (a.access != 0) S().offset.access = a.access;
    return;
  }
  if (kind == static_cast<int>(kParAddressRange)) {
    TakeRange(EMU_ResultAddress(0), EMU_ResultAddress(1));
    return;
  }
  if (kind == static_cast<int>(kParAddress)) {
    S().offset = EMU_ResultAddress();
  } else {
    S().offset.offset = static_cast<std::uint32_t>(PAR_Result().I());
  }
  if (CBF_GetAddressArgument(0xB200u) == static_cast<int>(kParAddressRange))
    TakeRange(EMU_ResultAddress(0), EMU_ResultAddress(1));
}

bool LOAD_RangeGiven() { return S().rangeEnd.access != 0; }

void LOAD_ResolveRange() {
  EMU_ResolveProgramAccess(&S().offset);
  if (LOAD_RangeGiven()) {
    EMU_ResolveProgramAccess(&S().rangeStart);
    EMU_ResolveProgramAccess(&S().rangeEnd);
  } else {
    S().rangeStart = S().offset;
  }
  LOAD_CurrentJob().cursor = S().rangeStart.offset;
}

void LOAD_SetSymbolAccess() {
  S().codeAccess = 0x3F100000u;
  S().programAccess = 0x11100000u;
  S().dataAccess = 0x21100000u;
  if (SYM_SpaceMode()) {
    const AccessWord space = S().offset.access & kAccessSpaceMask;
    S().codeAccess += space;
    S().programAccess += space;
    S().dataAccess += space;
  }
  AddressValue a = S().offset;
  EMU_ResolveDataAccess(&a);
  S().offsetAccess = a.access;
}

int LOAD_ClipToRange(std::uint32_t* address, std::uint32_t* length, const std::uint8_t** data) {
  std::uint32_t a = *address + S().offset.offset;
  std::uint32_t n = *length;
  *address = a;
  if (!LOAD_RangeGiven()) return n > 0 ? 1 : 0;
  if (n == 0) return 0;
  const std::uint32_t start = S().rangeStart.offset;
  const std::uint32_t end = S().rangeEnd.offset;
  // The last byte, kept below the top of the address space.
  const std::uint64_t last = static_cast<std::uint64_t>(a) + n - 1;
  if (a < start) {
    if (last < start) return 0;
    const std::uint32_t d = start - a;
    if (data && *data) *data += d;
    n -= d;
    a = start;
    *address = a;
    *length = n;
    if (n == 0) return 0;
  }
  if (static_cast<std::uint64_t>(a) + n - 1 <= end) return n > 0 ? 1 : 0;
  if (a > end) return 0;
  n = end - a + 1;
  *length = n;
  return n > 0 ? 1 : 0;
}

// ---- Entry registers -----------------------------------------------------------------------------

int LOAD_AddEntryPoint(int registerIndex, std::uint32_t value) {
  if (!S().code || S().vmMode == 1 || !S().setRegisters || EMU_System().systemState < 5 || LOAD_State().forApu)
    return 1;
  if (LOAD_State().failed) return -1;
  if (g_opt.entries.size() >= kLoadEntryPointMax) {
    // The table is full: the entry is dropped, with one warning per load.
    if (!g_opt.entryOverflowWarned) {
      g_opt.entryOverflowWarned = true;
      LOAD_WarnEntryOverflow();
    }
    return 1;
  }
  g_opt.entries.push_back(LoadEntryPoint{registerIndex, value});
  return 1;
}

void LOAD_ClearEntryPoints() {
  g_opt.entries.clear();
  g_opt.entryOverflowWarned = false;
}

std::size_t LOAD_EntryPointCount() { return g_opt.entries.size(); }
const LoadEntryPoint& LOAD_EntryPointAt(std::size_t i) { return g_opt.entries.at(i); }

void LOAD_ApplyEntryPoints() {
  if (LOAD_State().failed) g_opt.entries.clear();
  for (const LoadEntryPoint& e : g_opt.entries) {
    if (EMU_WriteRegister(kRegCurrent, e.index, 0xFFFFFFFFu, e.value) != 1) LOAD_WarnTargetError();
  }
}

int LOAD_CmdReloadRegisters(std::uintptr_t) {
  CBF_EndOfArgs();
  LOAD_ApplyEntryPoints();
  return 1;
}

void LOAD_StartIfGo() {
  if (!S().go) return;
  S().go = false;
  EMU_UpdateBreakpointsInTarget(0);
}

void LOAD_WarnTargetError() {
  const char* key = EMU_PendingKey();
  WIN_SetSearchItem(EMU_PendingArgument() ? EMU_PendingArgument() : "");
  LOAD_Warning(key && *key ? key : "#emu_errfatal");
}

void LOAD_WarnEntryOverflow() {
  WIN_SetMessageArg(1, std::to_string(kLoadEntryPointMax));
  LOAD_Warning("#load_entryov");
}

void LOAD_WarnOverlap(const AddressValue& aStart, const AddressValue& aEnd, const AddressValue& bStart,
                      const AddressValue& bEnd, const char* text) {
  if (!S().code) return;
  char a[128], b[128];
  const int na = EMU_FormatAddressRange(a, &aStart, &aEnd);
  const int nb = EMU_FormatAddressRange(b, &bStart, &bEnd);
  WIN_SetMessageArg(0, text ? text : "");
  WIN_SetMessageArg(1, std::string(a, static_cast<std::size_t>(na > 0 ? na : 0)) + "/" +
                           std::string(b, static_cast<std::size_t>(nb > 0 ? nb : 0)));
  LOAD_Warning("#load_overlap");
}
