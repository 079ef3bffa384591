// The OCP command group: settings of the OCP watchpoint unit, its
// watchpoint definitions, the programming of its registers and the state
// window.
#include "trace/ocp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/wincmd.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emutracebases.h"
#include "trace/items/channels.h"
#include "trace/items/listitem.h"
#include "trace/methods/methodwin.h"
#include "trace/stm.h"
#include "views/per.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

// The keyword tables call their handlers without a way to return a value, so the handlers leave
// what they read in the parsed fields here and the running command picks it up. These fields keep
// the last command's values, so a command clears the ones it uses before it reads its arguments.
struct OcpState {
  OcpSettings settings;
  OcpDecoderTables tables;
  OcpHooks hooks;
  // While a command's arguments are read.
  std::uint32_t parsedQualifier = 0;
  int parsedEmu = -1;
  std::uint32_t parsedMask[2] = {0, 0};
  bool parsedAny = false;
  std::uint32_t parsedValue = 0;
};
OcpState g_ocp;

// Replaces the whole state, hooks and decoder tables included, so a hook set before this runs has
// to be set again afterwards.
void ResetAtStart() { g_ocp = OcpState{}; }
KvnResetRegistration g_ocpReset(&ResetAtStart);

OcpSettings& S() { return g_ocp.settings; }

constexpr std::uint32_t kRegRevision = 0x000;
constexpr std::uint32_t kRegAutoIdle = 0x010;
constexpr std::uint32_t kRegOwnership = 0x024;
constexpr std::uint32_t kRegLockAccess = 0xFB0;
constexpr std::uint32_t kRegLockStatus = 0xFB4;
constexpr std::uint32_t kRegPeripheralId0 = 0xFE0;
constexpr std::uint32_t kLockKey = 0xC5ACCE55u;
constexpr std::uint32_t kClaim = 0x60000000u;
constexpr std::uint32_t kEnable = 0xA0000000u;

const AddressValue& Base() { return EMU_TraceModuleBases().ocp; }

// The value starts at 0 and the outcome of the access is not looked at, so a read that stores
// nothing gives 0. OCP_Apply builds on this: it takes a revision of 0 as no module.
std::uint32_t Read(std::uint32_t offset) {
  std::uint32_t v = 0;
  TRACE_ModuleRegisterRead(Base(), offset, &v);
  return v;
}
void Write(std::uint32_t offset, std::uint32_t value) { TRACE_ModuleRegisterWrite(Base(), offset, value); }

// Both conditions count: the register access must be available and the module must have a base
// address. Without either, OCP_Apply only rebuilds the decoder tables and the settings wait in
// memory.
bool Reachable() { return TRACE_ModuleRegistersReachable() && Base().access != 0; }

// Needs s.ownership to hold the debug port already, because the claim bits are added to it. The
// read-back is reduced to bits 31, 30 and 28, and exactly one of bits 31 and 30 must be left:
// 0x60000003 gives 0x40000000 and passes, while 0xC0000000 or 0 is reported.
void Claim() {
  OcpSettings& s = S();
  Write(kRegOwnership, s.ownership | kClaim);
  const std::uint32_t back = Read(kRegOwnership) & 0xD0000000u;
  if (back != 0x40000000u && back != 0x80000000u) WIN_Error("!!cannot get OCP ownership");
}

// ---- Initiator names -----------------------------------------------------------------------

int InitiatorName(std::uintptr_t value);

// The value packs a run of initiator numbers: the low byte is the first number, the byte above it
// how many follow in sequence, with 0 meaning just the one. SDMA_RD, 0x0412, stands for 0x12 to
// 0x15. 0xFFFF is kept apart for all initiators. Rows with a count are groups for typing only; the
// displays take their names from the rows without one. The row with flags 0 ends the table.
CommandEntry g_initiatorTable[] = {
    {kCmdKeyword, "ALL", nullptr, "   ALL   ", 0xFFFF, &InitiatorName, nullptr},
    {kCmdKeyword, "ARM9", nullptr, "  ARM9   ", 0x0200, &InitiatorName, nullptr},
    {kCmdKeyword, "ARM9_INST", nullptr, "ARM9_INST", 0x00, &InitiatorName, nullptr},
    {kCmdKeyword, "ARM9_DATA", nullptr, "ARM9_DATA", 0x01, &InitiatorName, nullptr},
    {kCmdKeyword, "SDMA_RD", nullptr, " SDMA_RD ", 0x0412, &InitiatorName, nullptr},
    {kCmdKeyword, "SDMA_RD0", nullptr, "SDMA_RD0 ", 0x12, &InitiatorName, nullptr},
    {kCmdKeyword, "SDMA_RD1", nullptr, "SDMA_RD1 ", 0x13, &InitiatorName, nullptr},
    {kCmdKeyword, "SDMA_RD2", nullptr, "SDMA_RD2 ", 0x14, &InitiatorName, nullptr},
    {kCmdKeyword, "SDMA_RD3", nullptr, "SDMA_RD3 ", 0x15, &InitiatorName, nullptr},
    {kCmdKeyword, "SDMA_WR", nullptr, " SDMA_WR ", 0x0216, &InitiatorName, nullptr},
    {kCmdKeyword, "SDMA_WR0", nullptr, "SDMA_WR0 ", 0x16, &InitiatorName, nullptr},
    {kCmdKeyword, "SDMA_WR1", nullptr, " SDMA_WR1 ", 0x17, &InitiatorName, nullptr},
    {kCmdKeyword, "DISPLAY", nullptr, " DISPLAY ", 0x28, &InitiatorName, nullptr},
    {kCmdKeyword, "CAMERA", nullptr, " CAMERA  ", 0x29, &InitiatorName, nullptr},
    {kCmdKeyword, "DAP", nullptr, "   DAP   ", 0x2A, &InitiatorName, nullptr},
    {kCmdKeyword, "DSP", nullptr, "   DSP   ", 0x0230, &InitiatorName, nullptr},
    {kCmdKeyword, "DSP0", nullptr, "  DSP0   ", 0x30, &InitiatorName, nullptr},
    {kCmdKeyword, "DSP1", nullptr, "  DSP1   ", 0x31, &InitiatorName, nullptr},
    {kCmdKeyword, "USB_HS", nullptr, " USB_HS  ", 0x32, &InitiatorName, nullptr},
    {kCmdKeyword, "M_DMA_RD", nullptr, "M_DMA_RD ", 0x0433, &InitiatorName, nullptr},
    {kCmdKeyword, "M_DMA_RD0", nullptr, "M_DMA_RD0", 0x33, &InitiatorName, nullptr},
    {kCmdKeyword, "M_DMA_RD1", nullptr, "M_DMA_RD1", 0x34, &InitiatorName, nullptr},
    {kCmdKeyword, "M_DMA_RD2", nullptr, "M_DMA_RD2", 0x35, &InitiatorName, nullptr},
    {kCmdKeyword, "M_DMA_RD3", nullptr, "M_DMA_RD3", 0x36, &InitiatorName, nullptr},
    {kCmdKeyword, "M_DMA_WR", nullptr, "M_DMA_WR ", 0x0237, &InitiatorName, nullptr},
    {kCmdKeyword, "M_DMA_WR0", nullptr, "M_DMA_WR0", 0x37, &InitiatorName, nullptr},
    {kCmdKeyword, "M_DMA_WR1", nullptr, "M_DMA_WR1", 0x38, &InitiatorName, nullptr},
    {kCmdKeyword, "USB_FS", nullptr, " USB_FS  ", 0x39, &InitiatorName, nullptr},
    {kCmdKeyword, "SDIO", nullptr, "  SDIO   ", 0x3A, &InitiatorName, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Numbers 0 to 63 are spread over two words, so 0x2A (42) becomes bit 10 of the second word.
// Larger numbers are dropped without a message; callers that want an error check the range first.
void SelectNumber(std::uint32_t n) {
  if (n < 64) g_ocp.parsedMask[n / 32] |= 1u << (n % 32);
}

int InitiatorName(std::uintptr_t value) {
  g_ocp.parsedAny = true;
  // Must come before the value is split: read as a run, 0xFFFF would start at 255 and SelectNumber
  // would drop every number of it.
  if (value == 0xFFFF) {
    g_ocp.parsedMask[0] = g_ocp.parsedMask[1] = 0xFFFFFFFFu;
    return 1;
  }
  // For M_DMA_RD, 0x0433, this is first 0x33 and count 4, which sets bits 19 to 22 of the second
  // word. Names add to the mask, so several can be given in one command.
  const std::uint32_t first = value & 0xFF;
  const std::uint32_t count = (value >> 8) & 0xFF;
  for (std::uint32_t i = 0; i < std::max<std::uint32_t>(count, 1); ++i) SelectNumber(first + i);
  return 1;
}

// The names of the initiators that the displays show: single initiators.
std::vector<std::string> SelectedInitiatorNames(const std::uint32_t mask[2]) {
  std::vector<std::string> names;
  // Counts selected bits, whether or not a name belongs to them. The default mask of 64 ones
  // therefore ends up as "all", and a selection of up to 16 is listed by name in table order. A
  // selected number that has no row of its own adds no name.
  int selected = std::popcount(mask[0]) + std::popcount(mask[1]);
  if (selected > 16) {
    names.emplace_back("all");
  } else {
    for (const CommandEntry* row = g_initiatorTable; row->flags; ++row) {
      if (row->value == 0xFFFF || (row->value >> 8) != 0) continue;
      const std::uint32_t n = row->value & 0xFF;
      if (mask[n / 32] & (1u << (n % 32))) names.emplace_back(row->shortName);
    }
  }
  // Added in both cases, so the list is not empty even when no selected initiator has a name.
  names.emplace_back("\b<other>");
  return names;
}

// ---- Argument readers ----------------------------------------------------------------------

// The text of the command's arguments (for the state window).
std::string ArgumentText() {
  // Has to be called before the command reads its first argument, since it copies from the parse
  // cursor onwards; later it would miss what was already consumed. The min keeps the start inside
  // the text when the cursor lies beyond its end.
  const char* text = CBF_ParseText();
  std::size_t at = std::min(CBF_ParseCursor(), std::strlen(text));
  std::string t(text + at);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\n' || t.back() == '\r')) t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  // Cut after trimming, so that surrounding blanks do not use up the length kept for display.
  if (t.size() > kOcpTextMax) t.resize(kOcpTextMax);
  return t;
}

// Compares as signed 64-bit numbers, so that -1 is reported as too small instead of turning into a
// large unsigned value. The cast at the end is right only because the error calls before it do not
// come back.
std::uint32_t RangeValue(const char* label, std::uint32_t low, std::uint32_t high) {
  const int type = CBF_ValueArg(label);
  if (type == static_cast<int>(kParEmpty)) CBF_ErrSyntax();
  const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
  if (v < static_cast<std::int64_t>(low)) CBF_ErrValueTooSmall();
  if (v > static_cast<std::int64_t>(high)) CBF_ErrValueTooLarge();
  return static_cast<std::uint32_t>(v);
}

// Qualifier keywords: the value (a keyword of its table or a number) in the
// field and the field's valid bit.
struct QualifierField {
  // The field's lowest bit, then the bit that marks the field as used, then the largest value. The
  // maximum doubles as the field's mask in QualifierKeyword and so has to be of the form 2^n - 1.
  int shift;
  int valid;
  std::uint32_t maximum;
};
// Indexed by the value of the g_qualifierTable rows, so both must keep the same order. Entry 4,
// for instance, has its value in bits 14 and 15 and its valid bit at 16. The named bits of
// g_requestInfoTable (7, 10, 13, 17, 20) lie between these fields, because both end up in the same
// register.
constexpr QualifierField kFields[] = {{0, 3, 7}, {5, 6, 1}, {8, 9, 1}, {11, 12, 1}, {14, 16, 3}, {18, 19, 1}, {21, 25, 15}};

// The value is good only directly after a CBF_KeywordCall that matched; the next keyword with this
// handler overwrites it.
int ValueKeyword(std::uintptr_t value) {
  g_ocp.parsedValue = static_cast<std::uint32_t>(value);
  return 1;
}

// Names for the first qualifier field. Their values go into the field without a further check, so
// none may exceed that field's maximum of 7.
CommandEntry g_commandValues[] = {
    {kCmdKeyword, "IDLE", nullptr, "  IDLE   ", 0, &ValueKeyword, nullptr},
    {kCmdKeyword, "WR", "WRITE", "  WRite  ", 1, &ValueKeyword, nullptr},
    {kCmdKeyword, "RD", "READ", "  ReaD   ", 2, &ValueKeyword, nullptr},
    {kCmdKeyword, "RDEX", "READEX", " ReaDEX  ", 3, &ValueKeyword, nullptr},
    {kCmdKeyword, "RDL", "READLINKED", "ReaDLinked", 4, &ValueKeyword, nullptr},
    {kCmdKeyword, "WRNP", "WRITENONPOST", "WRiteNonPost", 5, &ValueKeyword, nullptr},
    {kCmdKeyword, "WRC", "WRITECONDITIONAL", "WRiteConditional", 6, &ValueKeyword, nullptr},
    {kCmdKeyword, "BCST", "BROADCAST", "BroadCaST", 7, &ValueKeyword, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_typeValues[] = {
    {kCmdKeyword, "D", "DATA", "  Data   ", 0, &ValueKeyword, nullptr},
    {kCmdKeyword, "I", "INST", "  Inst   ", 1, &ValueKeyword, nullptr},
    {kCmdKeyword, "DMA", nullptr, "   DMA   ", 2, &ValueKeyword, nullptr},
    {kCmdKeyword, "O", "OTHER", "  Other  ", 3, &ValueKeyword, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Only the fields 0 and 4 have value names; the others take a number. A missing value also goes to
// RangeValue, which refuses it as a syntax error.
int QualifierKeyword(std::uintptr_t index) {
  const QualifierField& f = kFields[index];
  CommandEntry* names = index == 0 ? g_commandValues : index == 4 ? g_typeValues : nullptr;
  std::uint32_t v = 0;
  if (names && !CBF_AtEnd() && CBF_KeywordCall(names)) {
    v = g_ocp.parsedValue;
  } else {
    v = RangeValue(" <value> ", 0, f.maximum);
  }
  std::uint32_t& q = g_ocp.parsedQualifier;
  // The old value is cleared before the new one goes in, so a qualifier given twice counts as last
  // given rather than as a mix of both. The valid bit tells a value of 0 from a field that was not
  // named: MC IDLE gives 0x8, and MRT DMA gives 2 << 14 plus bit 16, which is 0x18000.
  q &= ~((f.maximum << f.shift) | (1u << f.valid));
  q |= (v << f.shift) | (1u << f.valid);
  return 1;
}

CommandEntry g_qualifierTable[] = {
    {kCmdKeyword, "MC", "MCMD", "  MCmd   ", 0, &QualifierKeyword, nullptr},
    {kCmdKeyword, "MRSEC", "MREQSECURE", "MReqSECure", 1, &QualifierKeyword, nullptr},
    {kCmdKeyword, "MRS", "MREQSUPERVISOR", "MReqSupervisor", 2, &QualifierKeyword, nullptr},
    {kCmdKeyword, "MRC", "MREQCACHEABLE", "MReqCacheable", 3, &QualifierKeyword, nullptr},
    {kCmdKeyword, "MRT", "MREQTYPE", "MReqType", 4, &QualifierKeyword, nullptr},
    {kCmdKeyword, "MRM", "MREQMODEM", "MReqModeM", 5, &QualifierKeyword, nullptr},
    {kCmdKeyword, "MAS", "MADDRSPACE", "MAddrSpace", 6, &QualifierKeyword, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int EmuKeyword(std::uintptr_t value) {
  g_ocp.parsedEmu = static_cast<int>(value);
  return 1;
}
// One table per input with a single name each, so that CmdDefinition can offer EMU0 to the ON
// kinds and EMU1 to the OFF kinds, and the other name is not accepted.
CommandEntry g_emuTables[2][2] = {
    {{kCmdKeyword, "EMU0", nullptr, "  EMU0   ", 0, &EmuKeyword, nullptr}, {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}},
    {{kCmdKeyword, "EMU1", nullptr, "  EMU1   ", 1, &EmuKeyword, nullptr}, {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}},
};

// ---- Commands ------------------------------------------------------------------------------

enum Flag : int {
  kFlagOn, kFlagAutoIdle, kFlagEventTrace, kFlagTrace, kFlagDmaProfiling, kFlagDmaRelax, kFlagCompress,
  kFlagByteEnable, kFlagBurstError, kFlagRequest, kFlagResponse,
};

// Returns a reference into the settings, so CmdFlag writes through the same lookup that FlagShown
// reads. A number without a case here ends up at the on switch, so a new flag needs its own case.
bool& FlagOf(std::uintptr_t which) {
  OcpSettings& s = S();
  switch (which) {
    case kFlagAutoIdle: return s.autoIdle;
    case kFlagEventTrace: return s.eventTrace;
    case kFlagTrace: return s.trace;
    case kFlagDmaProfiling: return s.dmaProfiling;
    case kFlagDmaRelax: return s.dmaProfilingRelax;
    case kFlagCompress: return s.traceCompress;
    case kFlagByteEnable: return s.traceByteEnable;
    case kFlagBurstError: return s.traceBurstError;
    case kFlagRequest: return s.traceRequest;
    case kFlagResponse: return s.traceResponse;
    default: return s.on;
  }
}

int CmdFlag(std::uintptr_t which) {
  bool& flag = FlagOf(which);
  std::uint8_t v = flag ? 1 : 0;
  CBF_OnOffKeywordArg(&v);
  CBF_EndOfArgs();
  // Written only once the arguments have been read to the end, so a command refused before this
  // leaves the setting as it was.
  flag = v != 0;
  // Bus trace and DMA profiling exclude each other.
  if (flag && which == kFlagTrace) S().dmaProfiling = false;
  // Only switching one on clears the other. Switching one off leaves the other alone, so both can
  // be off.
  if (flag && which == kFlagDmaProfiling) S().trace = false;
  OCP_Apply();
  return 1;
}

int CmdOnOff(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().on = value != 0;
  OCP_Apply();
  return 1;
}

int DebugPortKeyword(std::uintptr_t value) {
  g_ocp.parsedValue = static_cast<std::uint32_t>(value);
  return 1;
}
CommandEntry g_debugPortTable[] = {
    {kCmdKeyword, "GPMC", nullptr, "  GPMC   ", 0, &DebugPortKeyword, nullptr},
    {kCmdKeyword, "L4_2G", nullptr, "  L4_2G  ", 1, &DebugPortKeyword, nullptr},
    {kCmdKeyword, "L4_3G", nullptr, "  L4_3G  ", 2, &DebugPortKeyword, nullptr},
    {kCmdKeyword, "SDRC", nullptr, "  SDRC   ", 3, &DebugPortKeyword, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Without an argument the port becomes 0, the same as GPMC. A number need not be in the table; the
// state window then shows it as a decimal.
int CmdDebugPort(std::uintptr_t) {
  std::uint32_t port = 0;
  if (!CBF_AtEnd() && CBF_KeywordCall(g_debugPortTable)) {
    port = g_ocp.parsedValue;
  } else {
    const int type = CBF_ValueArg(" <port> ");
    if (type != static_cast<int>(kParEmpty)) port = static_cast<std::uint32_t>(CBF_ArgResult().value);
  }
  CBF_EndOfArgs();
  S().debugPort = port;
  OCP_Apply();
  return 1;
}

// Each digit names a byte lane, so "013" gives 0x0B; order and repeats make no difference. An
// empty word leaves the mask at 0, which selects no lane. The upper-casing matters only for ALL.
int CmdTraceBytes(std::uintptr_t) {
  char lanes[16] = {};
  CBF_WordArgToBuffer(" <lanes> ", lanes, sizeof lanes, 8, nullptr);
  CBF_EndOfArgs();
  std::uint8_t mask = 0;
  std::string upper(lanes);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (upper == "ALL") {
    mask = 0xFF;
  } else {
    for (const char ch : upper) {
      if (ch < '0' || ch > '7') CBF_ErrSyntax();
      mask = static_cast<std::uint8_t>(mask | (1u << (ch - '0')));
    }
  }
  S().traceBytes = mask;
  OCP_Apply();
  return 1;
}

int CmdEventTraceWindow(std::uintptr_t) {
  const int type = CBF_ValueArg(" <cycles> ");
  std::int64_t v = 0;
  if (type != static_cast<int>(kParEmpty)) {
    v = static_cast<std::int64_t>(CBF_ArgResult().value);
    // The range is checked on the wide value, before the cast to 8 bits; afterwards 256 would pass
    // as 0. No argument sets the window to 0.
    if (v < 0) CBF_ErrValueTooSmall();
    if (v > 255) CBF_ErrValueTooLarge();
  }
  CBF_EndOfArgs();
  S().eventTraceWindow = static_cast<std::uint8_t>(v);
  OCP_Apply();
  return 1;
}

int RequestInfoKeyword(std::uintptr_t bit) {
  g_ocp.parsedMask[0] |= 1u << bit;
  return 1;
}
// The value is the bit number itself, in the register word that also holds the watchpoint
// qualifiers.
CommandEntry g_requestInfoTable[] = {
    {kCmdKeyword, "MRSEC", "MREQSECURE", "MReqSECure", 7, &RequestInfoKeyword, nullptr},
    {kCmdKeyword, "MRS", "MREQSUPERVISOR", "MReqSupervisor", 10, &RequestInfoKeyword, nullptr},
    {kCmdKeyword, "MRC", "MREQCACHEABLE", "MReqCacheable", 13, &RequestInfoKeyword, nullptr},
    {kCmdKeyword, "MRT", "MREQTYPE", "MReqType", 17, &RequestInfoKeyword, nullptr},
    {kCmdKeyword, "MRM", "MREQMODEM", "MReqModeM", 20, &RequestInfoKeyword, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Goes before the first keyword or number of a selection: SelectNumber and the keyword handlers
// only add bits, so without it the previous command's selection would still be in the mask.
void BeginSelection() {
  g_ocp.parsedMask[0] = g_ocp.parsedMask[1] = 0;
  g_ocp.parsedAny = false;
}

// Names and bit numbers can be mixed; MRSEC MRT gives bits 7 and 17, 0x20080. Unlike the initiator
// and DMA channel commands, no argument here means that nothing is selected, not everything.
int CmdRequestInfo(std::uintptr_t) {
  const std::string text = ArgumentText();
  BeginSelection();
  while (!CBF_AtEnd()) {
    if (CBF_KeywordCall(g_requestInfoTable)) continue;
    const std::uint32_t v = RangeValue(" <bit> ", 0, 31);
    g_ocp.parsedMask[0] |= 1u << v;
  }
  CBF_EndOfArgs();
  S().requestInfo = g_ocp.parsedMask[0];
  S().requestInfoText = text;
  OCP_Apply();
  return 1;
}

int CmdInitiators(std::uintptr_t) {
  // Taken ahead of the parsing loop, which moves the cursor that ArgumentText starts from.
  const std::string text = ArgumentText();
  BeginSelection();
  while (!CBF_AtEnd()) {
    if (CBF_KeywordCall(g_initiatorTable)) continue;
    SelectNumber(RangeValue(" <initiator> ", 0, 63));
  }
  CBF_EndOfArgs();
  OcpSettings& s = S();
  // An empty selection stands for all initiators, so the command without arguments lifts the
  // restriction and leaves an empty text in the state window. SDMA_RD DAP, by contrast, gives the
  // words 0x003C0000 and 0x00000400.
  const bool none = (g_ocp.parsedMask[0] | g_ocp.parsedMask[1]) == 0;
  s.initiators[0] = none ? 0xFFFFFFFFu : g_ocp.parsedMask[0];
  s.initiators[1] = none ? 0xFFFFFFFFu : g_ocp.parsedMask[1];
  s.initiatorsText = text;
  OCP_Apply();
  return 1;
}

int AllChannels(std::uintptr_t) {
  g_ocp.parsedMask[0] = g_ocp.parsedMask[1] = 0xFFFFFFFFu;
  return 1;
}
CommandEntry g_dmaTable[] = {
    {kCmdKeyword, "ALL", nullptr, "   ALL   ", 0, &AllChannels, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdDmaChannels(std::uintptr_t) {
  const std::string text = ArgumentText();
  BeginSelection();
  while (!CBF_AtEnd()) {
    if (CBF_KeywordCall(g_dmaTable)) continue;
    const auto type = static_cast<std::uint32_t>(CBF_RangeArg(kParEmpty | kParRange | kParHex | kParInteger));
    const CbfArgResult& r = CBF_ArgResult();
    // A single number is treated as a range of one; the two ends are replaced only when a range
    // was typed.
    std::uint64_t first = r.value, last = r.value;
    if (type == kParRange) {
      first = r.from;
      last = r.to;
    } else if (type == kParEmpty) {
      // Leaves the loop when nothing readable is left, as another round would find the same.
      // CBF_EndOfArgs then deals with whatever remains.
      break;
    }
    // A range typed backwards is turned round, so 7 to 4 selects channels 4 to 7, mask 0xF0. After
    // that only the upper end needs checking, and the check must stand before the loop, whose
    // length it limits.
    if (first > last) std::swap(first, last);
    if (last > 63) CBF_ErrValueTooLarge();
    for (std::uint64_t n = first; n <= last; ++n) SelectNumber(static_cast<std::uint32_t>(n));
  }
  CBF_EndOfArgs();
  OcpSettings& s = S();
  const bool none = (g_ocp.parsedMask[0] | g_ocp.parsedMask[1]) == 0;
  s.dmaChannels[0] = none ? 0xFFFFFFFFu : g_ocp.parsedMask[0];
  s.dmaChannels[1] = none ? 0xFFFFFFFFu : g_ocp.parsedMask[1];
  s.dmaChannelsText = text;
  OCP_Apply();
  return 1;
}

// TRIGGEROUT0 .. TRACEENABLE.
int CmdDefinition(std::uintptr_t kind) {
  // Copied before any argument is read. The state window shows this text, and its button runs it
  // again behind the kind's command.
  const std::string text = ArgumentText();
  OcpRequest q;
  q.kind = static_cast<int>(kind);
  q.text = text;
  g_ocp.parsedEmu = -1;
  // Cleared here and not just ahead of the qualifier loop, because the search for a second address
  // may already read the first qualifier.
  g_ocp.parsedQualifier = 0;
  // The EMU input a kind may name.
  int emuTable = -1;
  if (kind == kOcpEventTraceOn || kind == kOcpTraceOn) emuTable = 0;
  if (kind == kOcpEventTraceOff || kind == kOcpTraceOff) emuTable = 1;
  // The name is optional: if it does not match, parsedEmu stays at -1 and the same argument is
  // read as an address below.
  if (emuTable >= 0 && !CBF_AtEnd()) CBF_KeywordCall(g_emuTables[emuTable]);
  q.emu = g_ocp.parsedEmu;
  // An EMU input takes the place of address and qualifiers, so none of them are read after it;
  // anything left over falls to CBF_EndOfArgs.
  if (q.emu < 0) {
    const std::uint32_t forms = kParAddress | kParAddressRange | kAdrEmpty;
    const int type = CBF_AtEnd() ? static_cast<int>(kParEmpty) : CBF_GetAddressArgument(forms);
    if (type == static_cast<int>(kParAddressRange)) {
      q.hasAddress = true;
      q.form = kOcpFormRange;
      // The comparison works on 32-bit words, so the two low address bits are dropped: 0x48000010
      // becomes 0x12000004. Addresses within the same word cannot be told apart.
      q.first = EMU_ResultAddress(0).offset >> 2;
      q.second = EMU_ResultAddress(1).offset >> 2;
    } else if (type == static_cast<int>(kParAddress)) {
      if (kind == kOcpTraceEnable) CBF_ErrSyntax();  // a range only
      q.hasAddress = true;
      q.first = EMU_ResultAddress(0).offset >> 2;
      // An optional second address.
      if (!CBF_AtEnd() && !CBF_KeywordCall(g_qualifierTable)) {
        // Reached only when the next argument is not a qualifier keyword, so here it has to be an
        // address.
        if (CBF_GetAddressArgument(kParAddress) != static_cast<int>(kParAddress)) CBF_ErrSyntax();
        q.form = kOcpFormTwo;
        // The second address is the first result of a new read, hence index 0 again. It replaces
        // the earlier result, which is why q.first had to be taken before.
        q.second = EMU_ResultAddress(0).offset >> 2;
      }
    } else if (type != static_cast<int>(kParEmpty)) {
      CBF_ErrSyntax();
    }
    // The qualifier keywords build a new qualifier word.
    while (!CBF_AtEnd()) CBF_RequireKeyword(g_qualifierTable);
    q.qualifier = g_ocp.parsedQualifier;
  }
  CBF_EndOfArgs();
  OcpSettings& s = S();
  // With neither an address nor an EMU input the request carries no text, even if qualifiers were
  // typed.
  if (!q.hasAddress && q.emu < 0) q.text.clear();
  // The kinds share the unit's few resources, so placing one definition can push out another; a
  // true result says so. The warning comes before the registers are written with the new set.
  if (OCP_PlaceDefinition(s.resources, q)) WIN_Warning("!!Warning: existing watchpoint definition removed");
  OCP_Apply();
  return 1;
}

int CmdInit(std::uintptr_t) {
  CBF_EndOfArgs();
  OcpSettings& s = S();
  // Done only for a unit that is switched on and was recognised earlier. Ownership is given up,
  // taken again for the present debug port and enabled, in that order, since Claim adds its bits
  // to s.ownership. In other cases the command amounts to OCP_Apply.
  if (Reachable() && s.revision != 0 && s.on) {
    Write(kRegOwnership, s.ownership);  // release
    s.ownership = s.debugPort;
    Claim();
    Write(kRegOwnership, s.ownership | kEnable);
  }
  OCP_Apply();
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  OcpSettings& s = S();
  // This also puts the noted base and the revision back to their initial values, so
  // OCP_UpdatePresence below compares the base afresh. Hooks and decoder tables are not part of
  // the settings and stay.
  s = OcpSettings{};
  // The defaults that differ from a plain OcpSettings go in before OCP_UpdatePresence, because
  // that may already program the unit with them.
  s.traceCompress = s.traceByteEnable = s.traceBurstError = true;
  s.traceBytes = 0xFF;
  s.initiators[0] = s.initiators[1] = 0xFFFFFFFFu;
  s.dmaChannels[0] = s.dmaChannels[1] = 0xFFFFFFFFu;
  OCP_UpdatePresence();
  Write(kRegAutoIdle, (s.autoIdle ? 1u : 0u) | 2u);
  OCP_Apply();
  return 1;
}

int CmdRegister(std::uintptr_t) { return PER_View(10, nullptr); }

// ---- State window ---------------------------------------------------------------------------------

struct DefinitionRow {
  int kind;
  const char* label;
  const char* command;
};
// The commands end in a blank because the definition's text is appended directly. Rows are found
// by their kind, so their order is free.
constexpr DefinitionRow kDefinitionRows[] = {
    {kOcpTraceOn, "TraceON", "OCP.TON "},         {kOcpTraceOff, "TraceOFF", "OCP.TOFF "},
    {kOcpTraceEnable, "TraceEnable", "OCP.TE "},  {kOcpEventTraceOn, "EventTraceON", "OCP.ETON "},
    {kOcpEventTraceOff, "EventTraceOFF", "OCP.ETOFF "}, {kOcpTriggerOut0, "TriggerOut0", "OCP.TO0 "},
    {kOcpTriggerOut1, "TriggerOut1", "OCP.TO1 "},
};
// A kind without a row falls back to the first one, and its button would then issue TraceON; every
// kind used with kDefinition therefore needs a row. It is constexpr because kDefinition is built
// from it at compile time.
constexpr const DefinitionRow& DefinitionOf(int kind) {
  for (const DefinitionRow& d : kDefinitionRows)
    if (d.kind == kind) return d;
  return kDefinitionRows[0];
}

template <int Kind>
std::string DefinitionText() {
  return S().resources.defs[static_cast<std::size_t>(Kind)].text;
}
// The button runs the definition's text as its command.
template <int Kind>
std::string RunDefinition() {
  // When the kind has no definition the text is empty, and the button issues the bare command.
  return DefinitionOf(Kind).command + DefinitionText<Kind>();
}
// The definition's command goes into the command line for editing; the
// button issues nothing itself.
template <int Kind>
std::string EditDefinition() {
  // Puts the command with the present text into the command line. The empty string returned makes
  // the window's handler issue nothing, so the definition changes only when the user enters the
  // line.
  CBF_ExecuteIn(DefinitionOf(Kind).command, DefinitionText<Kind>().c_str(), -1);
  return {};
}
// A definition's row: its button, its text (editing it runs the text as the
// definition's command) and the edit button.
template <int Kind>
constexpr std::array<StateRow, 3> kDefinition = {
    StateRow::Button(0, 0, 16, DefinitionOf(Kind).label, DefinitionOf(Kind).command).Issuing(&RunDefinition<Kind>),
    StateRow::Field(0, 17, 40, 64, DefinitionOf(Kind).command, &DefinitionText<Kind>),
    StateRow::Button(0, 58, 5, "...", DefinitionOf(Kind).command).Issuing(&EditDefinition<Kind>),
};

template <std::string OcpSettings::*Text>
std::string SettingText() {
  // The getters of a StateRow are plain function pointers and cannot carry data, so the setting is
  // picked by the template argument.
  return S().*Text;
}
template <int Flag>
int FlagShown() {
  // Returns only bit 0, set or not; bit 1 would make the check box inactive. The handler uses the
  // same bit to choose between ON and OFF.
  return FlagOf(Flag) ? 1 : 0;
}

std::string DebugPortText() {
  for (const CommandEntry* row = g_debugPortTable; row->flags; ++row)
    if (row->value == S().debugPort) return row->shortName;
  return std::to_string(S().debugPort) + ".";
}

// The reverse of CmdTraceBytes: 0x0B is shown as 013 and 0xFF as 01234567, which the command reads
// back to the same mask.
std::string LaneText() {
  std::string t;
  for (int i = 0; i < 8; ++i)
    if (S().traceBytes & (1u << i)) t += static_cast<char>('0' + i);
  return t;
}

// The high part is the major and the low four bits the minor number, so 0x21 shows as Rev 2.1.
// Nothing is shown while the revision is 0, which is also the case after the unit was switched
// off.
std::string RevisionText() {
  const OcpSettings& s = S();
  if (s.revision == 0) return {};
  return "Rev " + std::to_string(s.revision >> 4) + "." + std::to_string(s.revision & 0xF);
}

using R = StateRow;
// The commands are written out in full, as the form has no prefix. A prefix would also appear
// before the "..." label of the edit buttons, since that starts with a dot. The rows have to stay
// in static storage, because the built window keeps pointers to them.
const StateRow kStateRows[] = {
    R::Rows(0, kDefinition<kOcpTraceOn>),
    R::Rows(1, kDefinition<kOcpTraceOff>),
    R::Rows(2, kDefinition<kOcpTraceEnable>),
    R::Rows(3, kDefinition<kOcpEventTraceOn>),
    R::Rows(4, kDefinition<kOcpEventTraceOff>),
    R::Rows(5, kDefinition<kOcpTriggerOut0>),
    R::Rows(6, kDefinition<kOcpTriggerOut1>),
    R::Label(7, 0, 16, "TraceReqInfo"),
    R::Field(7, 17, 40, 64, "OCP.TRI ", &SettingText<&OcpSettings::requestInfoText>),
    R::Label(8, 0, 16, "TraceInitiators"),
    R::Field(8, 17, 40, 64, "OCP.TI ", &SettingText<&OcpSettings::initiatorsText>),
    R::Label(9, 0, 16, "TraceDMAChannels"),
    R::Field(9, 17, 40, 64, "OCP.TDMAC ", &SettingText<&OcpSettings::dmaChannelsText>),
    R::Check(10, 0, 19, "Trace", "OCP.T", &FlagShown<kFlagTrace>),
    R::Check(10, 20, 19, "TraceCompress", "OCP.TC", &FlagShown<kFlagCompress>),
    R::Check(10, 40, 19, "TraceBurstError", "OCP.TBE", &FlagShown<kFlagBurstError>),
    R::Check(11, 0, 19, "DMAProfiling", "OCP.DMAP", &FlagShown<kFlagDmaProfiling>),
    R::Check(11, 20, 19, "DMAProfilingRelax", "OCP.DMAPR", &FlagShown<kFlagDmaRelax>),
    R::Check(11, 40, 19, "EventTrace", "OCP.ET", &FlagShown<kFlagEventTrace>),
    R::Label(12, 0, 10, "DebugPort"),
    R::Field(12, 10, 8, 64, "OCP.DP ", &DebugPortText),
    R::Label(12, 20, 11, "TraceBytes"),
    R::Field(12, 31, 9, 64, "OCP.TB ", &LaneText),
    R::Label(12, 41, 17, "EventTraceWindow"),
    R::Field(12, 58, 6, 64, "OCP.ETW ", +[] { return std::to_string(S().eventTraceWindow) + "."; }),
    R::Button(13, 0, 13, "List", "OCPT.List OCP TIME L.ND"),
    R::Button(13, 14, 13, "List all", "OCPT.List"),
    R::Button(13, 28, 13, "Timing", "OCPT.Timing OCP"),
    R::Button(13, 42, 13, "Chart", "OCPT.Chart.DB OCPMINIT"),
    R::Button(13, 56, 13, "ProfileChart", "OCPT.PROfileChart.DB OCPMINIT"),
    R::Button(14, 0, 13, "Statistic", "OCPT.STAT.DB OCPMINIT"),
    R::Button(14, 14, 13, "Nodes", "OCPT.List %highlow NODE"),
    R::Button(14, 28, 13, "Node timing", "OCPT.Timing NODE"),
    R::Button(14, 42, 13, "Names", "NAME"),
    R::Button(15, 0, 10, "RESet", "OCP.RES"),
    R::Button(15, 11, 12, "[:chip]Register", "OCP.Register"),
    R::Button(15, 24, 16, "[:aconfig]SystemTrace  ", "SystemTrace"),
    R::Button(15, 41, 10, "   OFF   ", "OCP.OFF"),
    R::Button(15, 52, 10, "   ON    ", "OCP.ON"),
    R::Text(15, 63, 10, 0, &RevisionText),
};
// The address identifies the form: its elements are built at the first opening and found again by
// it, so there must be one lasting object.
const StateForm kStateForm{.rows = kStateRows, .title = "  ocp"};

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  return TRACE_OpenStateForm(kStateForm);
}

int CmdGroup(std::uintptr_t table) { return CBF_SubCommand(table); }

// OCP_UpdatePresence locks and unlocks this row by the name "OCP", so the two must match.
CommandEntry g_rootRows[] = {
    {kCmdGroup, "OCP", nullptr, "   OCP   ", CBF_TableValue(OCP_CommandTable), &CmdGroup, "emu:ocp"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void BasesChanged() { OCP_UpdatePresence(); }

void BuildDecoderTables() {
  const OcpSettings& s = S();
  OcpDecoderTables& t = g_ocp.tables;
  // Starts from empty tables each time, as everything below only adds to them.
  t = OcpDecoderTables{};
  for (int k = 0; k < 16; ++k) {
    // The attribute decides which of two lists a channel joins: 1 both, 5 the first, 4 the second,
    // any other neither. The event mask mirrors this, with the first list in its low half and the
    // second in its high half; channel 3 with attribute 1 sets 0x00080008.
    switch (NAME_GetNodeAttributes(k)) {
      case 1:
        t.eventMask |= (1u << k) | (1u << (k + 16));
        t.channelLists[0].push_back(k);
        t.channelLists[1].push_back(k);
        break;
      case 4:
        t.eventMask |= 1u << (k + 16);
        t.channelLists[1].push_back(k);
        break;
      case 5:
        t.eventMask |= 1u << k;
        t.channelLists[0].push_back(k);
        break;
      default: break;
    }
  }
  // The table turns a 16-bit sample into event bits with one lookup. It exists only while event
  // trace is on and is empty otherwise, so a reader must not index it without checking.
  if (s.eventTrace) {
    t.sampleTable.assign(65536, 0);
    for (std::uint32_t sample = 0; sample < 65536; ++sample) {
      std::uint32_t bits = 0;
      // The sample interleaves the lists: bit 2l belongs to entry l of the first, bit 2l+1 to
      // entry l of the second. With channels 2 and 5 in the first list, sample 0x0004 has l = 1
      // and gives 1 << 5. Only the first eight entries of a list have a place in the sample.
      for (std::size_t l = 0; l < 8; ++l) {
        if (l < t.channelLists[0].size() && (sample >> (2 * l)) & 1) bits |= 1u << t.channelLists[0][l];
        if (l < t.channelLists[1].size() && (sample >> (2 * l + 1)) & 1) bits |= 1u << (t.channelLists[1][l] + 16);
      }
      t.sampleTable[sample] = bits;
    }
  }
  t.initiatorNames = SelectedInitiatorNames(s.initiators);
  for (int bit = 0; bit < 32; ++bit)
    if (s.requestInfo & (1u << bit)) t.requestInfoFields.push_back(bit);
}

}  // namespace

// The number in a row means what its handler takes it for: a Flag for CmdFlag, a definition kind
// for CmdDefinition, on or off for CmdOnOff. Handler and number must be changed together.
CommandEntry OCP_CommandTable[] = {
    {kCmdSubCommand, "VIEW", "STATE", "  state  ", 0, &CmdState, "emu:ocp."},
    {kCmdSubCommand, "ON", nullptr, "   ON    ", 1, &CmdOnOff, "emu:ocp.on"},
    {kCmdSubCommand, "OFF", nullptr, "   OFF   ", 0, &CmdOnOff, "emu:ocp.off"},
    {kCmdSubCommand, "I", "INIT", "  Init   ", 0, &CmdInit, "emu:ocp.i"},
    {kCmdSubCommand, "AIDLE", "AUTOIDLE", "AutoIDLE", kFlagAutoIdle, &CmdFlag, "emu:ocp.aidle"},
    {kCmdSubCommand, "R", "REGISTER", "Register ", 0, &CmdRegister, "emu:ocp.r"},
    {kCmdSubCommand, "TO0", "TRIGGEROUT0", "TriggerOut0", kOcpTriggerOut0, &CmdDefinition, "emu:ocp.to0"},
    {kCmdSubCommand, "TO1", "TRIGGEROUT1", "TriggerOut1", kOcpTriggerOut1, &CmdDefinition, "emu:ocp.to1"},
    {kCmdSubCommand, "ET", "EVENTTRACE", "EventTrace", kFlagEventTrace, &CmdFlag, "emu:ocp.et"},
    {kCmdSubCommand, "ETON", "EVENTTRACEON", "EventTraceON", kOcpEventTraceOn, &CmdDefinition, "emu:ocp.eton"},
    {kCmdSubCommand, "ETOFF", "EVENTTRACEOFF", "EventTraceOFF", kOcpEventTraceOff, &CmdDefinition, "emu:ocp.etoff"},
    {kCmdSubCommand, "ETW", "EVENTTRACEWINDOW", "EventTraceWindow", 0, &CmdEventTraceWindow, "emu:ocp.etw"},
    {kCmdSubCommand, "T", "TRACE", "  Trace  ", kFlagTrace, &CmdFlag, "emu:ocp.t"},
    {kCmdSubCommand, "TON", "TRACEON", " TraceON ", kOcpTraceOn, &CmdDefinition, "emu:ocp.ton"},
    {kCmdSubCommand, "TOFF", "TRACEOFF", "TraceOFF", kOcpTraceOff, &CmdDefinition, "emu:ocp.toff"},
    {kCmdSubCommand, "TE", "TRACEENABLE", "TraceEnable", kOcpTraceEnable, &CmdDefinition, "emu:ocp.te"},
    {kCmdSubCommand, "TRI", "TRACEREQINFO", "TraceReqInfo", 0, &CmdRequestInfo, "emu:ocp.tri"},
    {kCmdSubCommand, "TI", "TRACEINITIATORS", "TraceInitiators", 0, &CmdInitiators, "emu:ocp.ti"},
    {kCmdSubCommand, "TDMAC", "TRACEDMACHANNELS", "TraceDMAChannels", 0, &CmdDmaChannels, "emu:ocp.tdmac"},
    {kCmdSubCommand, "TC", "TRACECOMPRESS", "TraceCompress", kFlagCompress, &CmdFlag, "emu:ocp.tc"},
    {kCmdSubCommand, "TMBE", "TRACEMBYTEEN", "TraceMByteEn", kFlagByteEnable, &CmdFlag, "emu:ocp.tmbe"},
    {kCmdSubCommand, "TBE", "TRACEBURSTERROR", "TraceBurstError", kFlagBurstError, &CmdFlag, "emu:ocp.tbe"},
    {kCmdSubCommand, "TREQ", "TRACEREQUEST", "TraceREQuest", kFlagRequest, &CmdFlag, "emu:ocp.treq"},
    {kCmdSubCommand, "TRESP", "TRACERESPONSE", "TraceRESPonse", kFlagResponse, &CmdFlag, "emu:ocp.tresp"},
    {kCmdSubCommand, "DP", "DEBUGPORT", "DebugPort", 0, &CmdDebugPort, "emu:ocp.dp"},
    {kCmdSubCommand, "TB", "TRACEBYTES", "TraceBytes", 0, &CmdTraceBytes, "emu:ocp.tb"},
    {kCmdSubCommand, "DMAP", "DMAPROFILING", "DMAProfiling", kFlagDmaProfiling, &CmdFlag, "emu:ocp.dmap"},
    {kCmdSubCommand, "DMAPR", "DMAPROFILINGRELAX", "DMAProfilingRelax", kFlagDmaRelax, &CmdFlag, "emu:ocp.dmattr"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:ocp.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Changing a setting through this reference does not reach the unit or the decoder tables until
// OCP_Apply is called.
OcpSettings& OCP_Settings() { return g_ocp.settings; }
// OCP_Apply rebuilds these tables, so pointers or iterators into their vectors must not be kept
// across it.
const OcpDecoderTables& OCP_DecoderTables() { return g_ocp.tables; }
OcpHooks& OCP_Hooks() { return g_ocp.hooks; }

// Entry i is the register at 0x10 + 4 * i, so 0x03C is entry 11. Entries 1 to 4 stay 0, and
// OCP_Apply does not write them or entry 5 from here. The event mask comes from the decoder
// tables, which must have been built for the present settings first.
std::array<std::uint32_t, 16> OCP_RegisterImage() {
  const OcpSettings& s = S();
  const OcpResources& r = s.resources;
  std::array<std::uint32_t, 16> w{};
  w[0] = s.autoIdle ? 1u : 0u;              // 0x010
  w[5] = s.ownership;                       // 0x024
  w[6] = r.comparator[0];                   // 0x028
  w[7] = r.comparator[1];                   // 0x02C
  w[8] = s.initiators[0];                   // 0x030
  w[9] = s.initiators[1];                   // 0x034
  w[10] = s.dmaChannels[0];                 // 0x038
  w[11] = r.qualifier | s.requestInfo;      // 0x03C
  // The burst error bit works the other way round: bit 8 is set when burst errors are not traced.
  // With compression and burst errors on, relaxed profiling off and all lanes selected, the word
  // is 0x2FF.
  w[12] = (s.dmaProfilingRelax ? 1u << 10 : 0u) | (s.traceCompress ? 1u << 9 : 0u) |
          (s.traceBurstError ? 0u : 1u << 8) | s.traceBytes;  // 0x040
  w[13] = OCP_ControlWord(r);               // 0x044
  w[14] = s.eventTrace ? g_ocp.tables.eventMask : 0u;  // 0x048
  w[15] = s.eventTraceWindow;               // 0x04C
  return w;
}

void OCP_Apply() {
  // Comes before the test for the hardware, so the tables follow the settings without a reachable
  // unit too, and because the register image takes its event mask from them.
  BuildDecoderTables();
  if (!Reachable()) return;
  OcpSettings& s = S();
  // Revision 0 means that the unit has not been identified since it was last released. The
  // identification check and the unlocking are done once after switching on, not at every change
  // of a setting.
  if (s.revision == 0) {
    if (s.on) {
      const std::uint32_t id[3] = {Read(kRegPeripheralId0), Read(kRegPeripheralId0 + 4), Read(kRegPeripheralId0 + 8)};
      if (id[0] != 0x20 || id[1] != 0x71 || (id[2] & 0xF) != 9) WIN_Warning("!!Coresight OCPWP Identification register wrong");
      bool locked = true;
      // The lock status is read before each write of the key, so a unit that is already open gets
      // no key, and each further round sees whether the last key worked. After six rounds a
      // warning is given, and the programming is still tried.
      for (int i = 0; i < 6 && locked; ++i) {
        locked = (Read(kRegLockStatus) & 2u) != 0;
        if (locked) Write(kRegLockAccess, kLockKey);
      }
      if (locked) WIN_Warning("!!Coresight OCPWP unlock not working");
    }
    s.revision = Read(kRegRevision);
    // The revision stays 0 here, so the next call goes through identification again.
    if (s.revision == 0) return;
  }
  // The settings can be written only with ownership, so the port goes in first, then the claim,
  // then the registers. This also holds while the unit is off: it is claimed, written and released
  // again.
  s.ownership = s.debugPort;
  Claim();
  const std::array<std::uint32_t, 16> image = OCP_RegisterImage();
  for (std::uint32_t i = 0; i < 16; ++i) {
    const std::uint32_t offset = 0x10 + 4 * i;
    if (offset > 0x10 && offset < 0x28) continue;  // 0x014 .. 0x024 are not settings
    Write(offset, image[i]);
  }
  if (s.on) {
    // Enabling comes last, so the unit does not start with half of its settings written.
    Write(kRegOwnership, s.ownership | kEnable);
  } else {
    Write(kRegOwnership, s.ownership);  // release
    // Forgets the unit after its release, so the next ON checks the identification and the lock
    // anew.
    s.revision = 0;
  }
}

void OCP_UpdatePresence() {
  OcpSettings& s = S();
  const AddressValue& base = Base();
  const std::int64_t noted = base.access ? std::int64_t{base.offset} : 0;
  if (noted != s.notedBase) {
    // Noted before the hook and OCP_Apply run, so a call back into this function from there finds
    // no change and does not repeat the work.
    s.notedBase = noted;
    if (g_ocp.hooks.rebuildChannelLists) g_ocp.hooks.rebuildChannelLists();
    if (base.access) ANA_ItemConfig().dataBusBytes = 8;  // the bus trace's 64-bit data
    // With the base gone this only rebuilds the decoder tables, as the registers are no longer
    // reachable.
    OCP_Apply();
  }
  // Outside the comparison, so the lock state of the command group is set at each call, even when
  // the base is the same.
  EMU_LockRootRow("OCP", base.access ? 0 : 1);
}

void OCP_Register() {
  // The row goes in before the hook, because the hook ends by locking or unlocking that row.
  EMU_RegisterRootRows(g_rootRows);
  EMU_AddTraceModuleBasesHook(&BasesChanged);
}
