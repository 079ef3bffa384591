// The address argument of the debugger's commands, address texts and fixed
// fields, completion of symbol names, and the debugger's script events.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/zev.h"
#include "emu/emuaddr.h"
#include "emu/emuhooks.h"
#include "emu/emucore.h"
#include "emu/emusymhooks.h"
#include "emu/emusys.h"
#include "core/host/fmt.h"
#include "window/winout.h"

namespace {

// The prompt items of the argument and the flag bits that enable them.
enum PromptRow {
  kRowOk, kRowString, kRowAddressRange, kRowAddress, kRowTime, kRowRange, kRowValue, kRowFloat,
  kRowTimeRange, kRowBitmask, kRowFormat, kRowOptions, kPromptRows
};
constexpr std::uint32_t kRowBits[kPromptRows] = {0x8000, 0x40,  0x200, 0x100,  0x400,   0x80,
                                                 0x0C,   0x10,  0x800, 0x4000, 0x10000, 0x1000};

CommandEntry ArgumentPromptTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdValueItem, nullptr, nullptr, "<string> ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <range> ", kCbfHistoryRange, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, "<address>", kCbfHistoryAddress, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <time>  ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <range> ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <value> ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <float> ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, "<timerange>", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, "<bitmask>", 0, nullptr, nullptr},
    {kCmdOptionsItem, "%", nullptr, " format  ", 0, nullptr, nullptr},
    {kCmdOptionsItem, "/", nullptr, " options ", 0, nullptr, "_cbf_options"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

struct AddrArgState {
  bool evaluatingText = false;  // inside CBF_EvaluateAddressText: no symbol browser
  std::size_t typedLength = 0;  // completion: the typed part after its last "\"
};
AddrArgState g_arg;
void AddrArgReset() { g_arg = AddrArgState{}; }
KvnResetRegistration g_addrArgReset(AddrArgReset);

constexpr std::uint32_t kTypeBits = 0x0000FFFFu;

std::uint32_t DescriptorType() {
  const AddressTypeDescriptor* d = PAR_AddressDescriptor();
  return d ? d->addressType : PAR_Type32Descriptor.addressType;
}

bool SpaceIdsInUse() { return EMU_Symbols().spaceMode() != 0; }

[[noreturn]] void ErrorAt(std::size_t start, const char* key) {
  CBF_SetParseCursor(start);
  CBF_Error(key);
}

char At(std::size_t c) {
  const char* t = CBF_ParseText();
  return c < std::strlen(t) ? t[c] : '\0';
}

void Accept(bool nested, int row) {
  if (!nested) CBF_Accept(&ArgumentPromptTable[row]);
}

// Fixes the class of an address when space ids are in use, and gives it the
// program default's space id when the expression named none.
void ApplySpaceIds(AddressValue& a, std::uint32_t flags, bool namedSpace) {
  if (!SpaceIdsInUse()) return;
  if (flags & 0x200000) {
    EMU_ResolveDataAccess(&a);
  } else if (flags & 0x100000) {
    EMU_ResolveProgramAccess(&a);
  }
  if (!namedSpace && (flags & 0x300000) && !(a.access & kAccessA))
    a.access = (a.access & ~kAccessSpaceMask) | (EMU_CoreState().programAccessDefault & kAccessSpaceMask);
}

ParAddress ToPar(const AddressValue& a, std::uint32_t type) {
  ParAddress p;
  p.type = type;
  p.offset = a.offset;
  p.access = a.access;
  return p;
}

AddressValue FromPar(const ParAddress& p) {
  return AddressValue{static_cast<std::uint32_t>(p.offset), p.access};
}

// The "*" pattern of step 4: true when the argument was a symbol pattern
// (consumed while previewing; when executing, the browse list of a typed
// line is opened and a choice in it runs the line again with the symbol,
// and the command is abandoned).
bool SymbolPattern(std::size_t start) {
  std::size_t end = start;
  for (char c = At(end); c != '\0'; c = At(++end)) {
    if (c == '"') return false;
    if (static_cast<unsigned char>(c) <= ' ') break;
  }
  if (end == start || At(end - 1) != '*') return false;
  if (g_arg.evaluatingText) return false;
  if (CBF_ExecutionMode() == kCbfPreview) {
    CBF_SetParseCursor(end);
    return true;
  }
  const std::string pattern(CBF_ParseText() + start, end - start);
  // The place of the argument in the typed line (the parse text has the
  // prompt in front of it).
  const std::size_t parsed = std::strlen(CBF_ParseText());
  const std::size_t typed = CBF_TypedText().size();
  const std::size_t position = parsed >= typed ? start - std::min(start, parsed - typed) : start;
  if (EMU_Symbols().browseOnWildcard(pattern.c_str(), pattern.size(), position, kEmuBrowseLabels) == 2) CBF_FinishLine(0);
  CBF_Abort();
}

void AddSymbolCompletion(const char* path) {
  std::string text(path);
  const std::size_t slash = text.rfind('\\');
  std::size_t from = (slash == std::string::npos ? 0 : slash + 1) + g_arg.typedLength;
  if (from > text.size()) from = text.size();
  const std::size_t paren = text.find('(', from);
  const std::size_t scope = text.find("::", from);
  if (scope != std::string::npos && (paren == std::string::npos || scope < paren)) {
    text.resize(scope + 2);
    if (!text.empty() && text[0] == '`' && (text.size() < 2 || text[1] != '`')) text.erase(0, 1);
  }
  CBF_AddCompletionUnique(text.c_str());
}

}  // namespace

AddressValue EMU_ResultAddress(int entry) {
  const ParserResult& r = PAR_Result();
  if (r.type == kParAddressRange) return FromPar(r.AdrElem(entry));
  return FromPar(r.Adr());
}

int CBF_GetAddressArgument(std::uint32_t flags) {
  const bool nested = (flags & kAdrNested) != 0;
  CBF_SkipBlanks();
  if (!nested) {
    for (int row = 0; row < kPromptRows; ++row) {
      if (flags & kRowBits[row]) {
        ArgumentPromptTable[row].flags &= ~kCmdDisabled;
      } else {
        ArgumentPromptTable[row].flags |= kCmdDisabled;
      }
    }
    if (flags & 0x100) {
      CBF_PushWithCallback(ArgumentPromptTable, &CBF_AddressCompletion);
    } else {
      CBF_Push(ArgumentPromptTable);
    }
  }
  const std::size_t start = CBF_ParseCursor();
  const char first = At(start);
  if ((first == '/' && (flags & kAdrOption)) || (first == '%' && (flags & kAdrFormat))) {
    CBF_RangeArg(flags | kAdrNested);  // leaves the Empty result
    Accept(nested, first == '/' ? kRowOptions : kRowFormat);
    return static_cast<int>(kParEmpty);
  }

  std::uint32_t evaluate = (flags & ~(kAdrProgram | kAdrData | kAdrQuiet)) | kAdrNested;
  if (flags & 0x100) {
    evaluate |= 0x40;
    if (SymbolPattern(start)) return static_cast<int>(kParEmpty);
  }

  if (flags & kAdrQuiet) {
    // An argument that parses but cannot be evaluated gives the kind of its
    // syntax pass, without a value.
    std::uint32_t mask = evaluate & kTypeBits & ~(0x1000u | 0x2000u);
    if (flags & 0x200) mask |= 0x80;
    if (flags & 0x100) mask |= 0x0C;
    if (flags & 0x400) mask |= 0x18;
    const std::uint32_t t = PAR_ParseStandardArgument(mask | kParEmpty, kStdSwNoCheck | kParSwQuiet);
    CBF_SetParseCursor(start);
    if (t == kParError) return static_cast<int>(PAR_ParseStandardArgument(mask | kParEmpty, kStdSwCheckOnly));
  }

  std::uint32_t type = static_cast<std::uint32_t>(CBF_RangeArg(evaluate));
  ParserResult& r = PAR_Result();
  const bool namedSpace = r.scaninfo.s_segment_scanned != 0;
  const std::uint32_t addressType = DescriptorType();

  if (type == kParString && !(flags & 0x40) && (flags & 0x100)) {
    AddressValue mark;
    if (!EMU_Trace().findBookmark(r.S(), &mark)) ErrorAt(start, "##emu_bmnotfound");
    r.type = kParAddress;
    r.SetAdr(ToPar(mark, addressType));
    r.length = 16;
    type = kParAddress;
  }

  switch (type) {
    case kParEmpty:
      Accept(nested, kRowOk);
      break;
    case kParAddressRange: {
      const int n = r.Count();
      for (int k = 0; k + 1 < n; k += 2) {
        AddressValue a = FromPar(r.AdrElem(k));
        AddressValue b = FromPar(r.AdrElem(k + 1));
        EMU_AddressRangeHook(&a, &b);
        ApplySpaceIds(a, flags, namedSpace);
        ApplySpaceIds(b, flags, namedSpace);
        r.SetAdrElem(k, ToPar(a, r.AdrElem(k).type));
        r.SetAdrElem(k + 1, ToPar(b, r.AdrElem(k + 1).type));
      }
      Accept(nested, kRowAddressRange);
      break;
    }
    case kParAddress: {
      AddressValue a = FromPar(r.Adr());
      EMU_NoOp(&a);
      ApplySpaceIds(a, flags, namedSpace);
      r.SetAdr(ToPar(a, r.Adr().type));
      Accept(nested, kRowAddress);
      break;
    }
    case kParTime: Accept(nested, kRowTime); break;
    case kParTimeRange: Accept(nested, kRowTimeRange); break;
    case kParRange: Accept(nested, kRowRange); break;
    case kParFloat: Accept(nested, kRowFloat); break;
    case kParString: Accept(nested, kRowString); break;
    case kParBitmask: Accept(nested, kRowBitmask); break;
    default: Accept(nested, kRowValue); break;
  }
  return static_cast<int>(type);
}

namespace {
struct EvalArgs {
  std::uint32_t flags;
  int kind;
};
void EvaluateTrapped(void* p) {
  auto* a = static_cast<EvalArgs*>(p);
  a->kind = CBF_GetAddressArgument(a->flags | kAdrNested);
}
}  // namespace

int CBF_EvaluateAddressText(const char* text, std::uint32_t flags) {
  SystemDevice* previous = DEV_Current();
  const std::string savedText = CBF_ParseText();
  const std::size_t savedCursor = CBF_ParseCursor();
  const bool savedEvaluating = g_arg.evaluatingText;
  DEV_SetCurrent(DEV_Debugger());
  DEV_SelectServices();
  const int savedMode = CBF_ExecutionMode();
  CBF_SetParseText(text);
  CBF_SetExecutionMode(kCbfExecute);
  g_arg.evaluatingText = true;
  EvalArgs args{flags, 0};
  const int ok = CBF_TryCall(&EvaluateTrapped, &args);
  g_arg.evaluatingText = savedEvaluating;
  CBF_SetExecutionMode(savedMode);
  WIN_SetParseErrorFlag(0);
  CBF_SetParseText(savedText.c_str());
  CBF_SetParseCursor(savedCursor);
  DEV_SetCurrent(previous);
  DEV_SelectServices();
  return ok ? args.kind : 0;
}

int CBF_AddressCompletion(const char* text, int* column) {
  const std::size_t length = std::strlen(text);
  std::size_t from = 0;
  for (std::size_t i = length; i > 0; --i) {
    const char c = text[i - 1];
    if (c == '!' || c == '(' || c == '|' || c == '-' || c == '.') {
      from = i;
      break;
    }
  }
  if (column) *column += static_cast<int>(from);
  if (from == length) return 1;  // nothing typed: the history list offers itself
  std::string pattern(text + from);
  const std::size_t slash = pattern.rfind('\\');
  g_arg.typedLength = pattern.size() - (slash == std::string::npos ? 0 : slash + 1);
  pattern += '*';
  EMU_Symbols().enumerateMatching(pattern.c_str(), &AddSymbolCompletion);
  return 1;
}

// ---- Address texts ------------------------------------------------------------------------------

// With space ids the text shows the space id on its own, so the prefix is
// the one of the class without it.
static AccessWord PrefixWord(AccessWord access) {
  return SpaceIdsInUse() ? (access & ~kAccessSpaceMask) : access;
}

int EMU_FormatAddress(char* buffer, const AddressValue* address) {
  int n = EMU_FormatClassPrefix(buffer, PrefixWord(address->access));
  if (SpaceIdsInUse() && !(address->access & kAccessA) && address->access != kAccessDBG) {
    n += FMT_HexPrefixed(buffer + n, address->access & kAccessSpaceMask);
    buffer[n++] = ':';
  }
  n += FMT_HexPrefixed(buffer + n, address->offset);
  return n;
}

int EMU_FormatAddressRange(char* buffer, const AddressValue* start, const AddressValue* end) {
  int n = EMU_FormatAddress(buffer, start);
  buffer[n++] = '-';
  buffer[n++] = '-';
  n += FMT_HexPrefixed(buffer + n, end->offset);
  return n;
}

void EMU_ShowAddress(const AddressValue* address) {
  char text[64];
  const int n = EMU_FormatAddress(text, address);
  WIN_PutText(text, n);
}

void EMU_ShowAddressRange(const AddressValue* start, const AddressValue* end) {
  char text[96];
  const int n = EMU_FormatAddressRange(text, start, end);
  WIN_PutText(text, n);
}

int EMU_FormatAddressField(char* buffer, const AddressValue& address) {
  const char* prefix = EMU_AccessClassPrefix(PrefixWord(address.access)) + 1;  // the last four characters
  int n = 0;
  if (SpaceIdsInUse()) {
    if (!(address.access & kAccessA) && address.access != kAccessDBG) {
      std::memcpy(buffer, prefix, 4);
      n = 4;
      n += FMT_Hex16(buffer + n, address.access & kAccessSpaceMask);
      buffer[n++] = ':';
    } else {
      std::memcpy(buffer, "     ", 5);
      std::memcpy(buffer + 5, prefix, 4);
      n = 9;
    }
  } else {
    std::memcpy(buffer, prefix, 4);
    n = 4;
  }
  n += FMT_Hex32(buffer + n, address.offset);
  return n;
}

int EMU_FormatAddressRangeField(char* buffer, const AddressValue& start, const AddressValue& end) {
  int n = EMU_FormatAddressField(buffer, start);
  buffer[n++] = '-';
  buffer[n++] = '-';
  n += FMT_Hex32(buffer + n, end.offset);
  return n;
}

// ---- Script events ---------------------------------------------------------------------------------

void EMU_RunResetEvent() { ZEV_RunEventAction("RESET"); }
void EMU_RunTriggerEvent() { ZEV_RunEventAction("TRIGGER"); }
void EMU_RunCoreSwitchEvent() { ZEV_RunEventAction("CORESWITCH"); }
void EMU_RunAnalyzerBreakEvent() { ZEV_RunEventAction("ABREAK"); }
void EMU_RunPowerDownEvent() { ZEV_RunEventAction("POWERDOWN"); }
void EMU_RunPowerUpEvent() { ZEV_RunEventAction("POWERUP"); }
void EMU_RunSysDownEvent() { ZEV_RunEventAction("SYSDOWN"); }
void EMU_RunSysUpEvent() { ZEV_RunEventAction("SYSUP"); }

void EMU_RunBreakpointEvent() {
  if (EMU_System().systemState <= 4) return;
  char name[32] = "PBREAKAT ";
  const int n = FMT_HexPrefixed(name + 9, EMU_RegisterImage().regs[64]);
  name[9 + n] = '\0';
  if (!ZEV_RunEventAction(name)) ZEV_RunEventAction("PBREAK");
}
