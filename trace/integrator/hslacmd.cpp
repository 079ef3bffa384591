// The "INTEGRATOR" command group: the set-up commands of both pod groups
// with their keywords, the trigger settings, the recording and file
// commands, the timing program with the compiler's function table, the
// generic trace commands run on the integrator's objects, and the STOre
// writer of the settings.  The same table is the command table of the
// trace method Integrator.
#include "trace/integrator/hslacmd.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/host/file.h"
#include "core/host/fmt.h"
#include "core/message.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "core/zevfunc.h"
#include "emu/emucmd.h"
#include "emu/emuvalue.h"
#include "tools/store.h"
#include "trace/analyzer/disconfig.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracesave.h"
#include "trace/display/names.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslafile.h"
#include "trace/integrator/hslaint.h"
#include "trace/integrator/hslascan.h"
#include "trace/integrator/hslawin.h"
#include "trace/items/channels.h"
#include "trace/items/signallist.h"
#include "trace/core/traceexport.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/anasettings.h"
#include "trace/methods/methodcmd.h"
#include "trace/methods/triggerdelay.h"
#include "trace/pod/pod.h"
#include "trace/tracecore.h"
#include "trace/trigger/zhta.h"

namespace {

using hslalive::S;
using hslalive::R;

// Ends each of the command tables here. AtLevels stops at the first row whose flags are 0, so a
// table that is scanned this way must keep this row last.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
// Combined by OR with kCbfFileOptional for LOAD and FILE and with kCbfFileRequired for the PLD
// files, so it shares one integer with those flag bits.
constexpr int kTraceFileKind = 6;  // ".ad"
constexpr const char* kDefaultProgram = "kvn.tap";
constexpr int kSignalListKind = 17;
constexpr int kCountListKind = 18;
constexpr std::int64_t kMaxPercent = 1000;

// True while the table runs for the trace method rather than under the INTEGRATOR group. It is set
// from outside through the pointer HSLA_ViaTraceCell hands out; HSLA_GroupHandler and CmdState
// choose their path by it.
bool g_viaTrace = false;

// Commands that take a keyword after a dot or a blank ("I.M.S", "I.M S").
int KeywordOf(CommandEntry* table) {
  // After a dot the keyword is parsed as a sub-command, which takes the table packed into an
  // integer value; otherwise it is parsed as an ordinary keyword argument from the table itself.
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}

// A recording setting changed: the sampling configuration follows, and
// the module gets the new set-up.
void SettingChanged() {
  // Callers must have written the changed setting before they come here, because both calls take
  // no arguments and can only work from the stored state. The configuration is derived first so
  // that HSLA_Prepare sends values that match it.
  HSLA_ApplyConfig();
  HSLA_Prepare();
}

// ---- MODE --------------------------------------------------------------------------------------

int ModeStack(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().stack = static_cast<std::uint8_t>(value);
  SettingChanged();
  return 1;
}

// FIFO/STACK and BUSTRACE/FLOWTRACE are two independent pairs in one table: this handler leaves
// the stack flag alone, and ModeStack leaves the flow flag alone, so each pair keeps its choice
// when the other changes.
int ModeFlow(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().flowTrace = static_cast<std::uint8_t>(value);
  SettingChanged();
  return 1;
}

CommandEntry g_modeTable[] = {
    {kCmdKeyword, "F", "FIFO", "  Fifo   ", 0, &ModeStack, "emu:i.m"},
    {kCmdKeyword, "S", "STACK", "  Stack  ", 1, &ModeStack, "emu:i.m"},
    {kCmdKeyword, "BT", "BUSTRACE", "BusTrace ", 0, &ModeFlow, "emu:i.m"},
    {kCmdKeyword, "FT", "FLOWTRACE", "FlowTrace", 1, &ModeFlow, "emu:i.m"},
    kEnd,
};
int CmdMode(std::uintptr_t) { return KeywordOf(g_modeTable); }

}  // namespace

// Looks the row up by its long name in g_modeTable, so renaming FLOWTRACE there has to be matched
// here. Only the keyword is locked; a flowTrace flag that is already set is not cleared.
void HSLA_LockFlowTrace(bool locked) { CBF_LockKeyword(g_modeTable, "FLOWTRACE", locked ? 1 : 0); }

namespace {

// ---- ABCDEF and JKLMNO ------------------------------------------------------------------------------

int g_side = 0;

// Handles the mode keywords of both pod groups. The group comes from g_side, because the handler's
// one argument already carries the mode. The two groups depend on each other: JKLMNO can hold a
// PLL mode only while ABCDEF holds one.
int SideMode(std::uintptr_t value) {
  CBF_EndOfArgs();
  HslaSettings& s = S();
  const auto mode = static_cast<std::uint8_t>(value);
  if (g_side == 0) {
    // DDR is accepted by SideEdge only while ABCDEF is in StatePLL, so changing to State or
    // StatePLLBoth turns a stored DDR into Rising. The edge of JKLMNO needs no such step, as
    // SideEdge never stores DDR for it.
    if ((mode == kHslaState || mode == kHslaStatePllBoth) && s.edge[0] == kHslaDdr) s.edge[0] = kHslaRising;
    // Taking ABCDEF out of the PLL modes takes JKLMNO with it. With both groups in StatePLL,
    // "ABCDEF 500MHZ" stores 500 MHz for the first and drops the second to 250 MHz.
    if (!(mode & kHslaPllModes) && (s.mode[1] & kHslaPllModes)) s.mode[1] = kHsla250Mhz;
  } else if (mode == kHslaStatePll && !(s.mode[0] & kHslaPllModes)) {
    // The other half of the dependency: StatePLL on JKLMNO without a PLL mode on ABCDEF is ignored
    // without an error, and no setting or pending flag changes.
    return 1;
  }
  s.mode[static_cast<std::size_t>(g_side)] = mode;
  // Set before SettingChanged so that the pending PLL work is already noted when the configuration
  // is applied. SideClock does the same; SideEdge and SideSample leave the flag alone.
  R().pllPending = true;
  NAME_ChannelNamesChanged() = true;
  SettingChanged();
  return 1;
}

int SideClock(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().clock[static_cast<std::size_t>(g_side)] = static_cast<std::uint8_t>(value);
  R().pllPending = true;
  SettingChanged();
  return 1;
}

int SideEdge(std::uintptr_t value) {
  CBF_EndOfArgs();
  HslaSettings& s = S();
  // A DDR request is dropped quietly unless it is for ABCDEF in exactly StatePLL; StatePLLBoth
  // does not qualify. The order of commands therefore matters: the mode has to be set before
  // "ABCDEF DDR" takes effect.
  if (value == kHslaDdr && (g_side != 0 || s.mode[0] != kHslaStatePll)) return 1;
  s.edge[static_cast<std::size_t>(g_side)] = static_cast<std::uint8_t>(value);
  SettingChanged();
  return 1;
}

// SAMPLE <time>: steps of 250 ps around the unshifted point 12, 0..36.
int SideSample(std::uintptr_t) {
  const int type = CBF_TypedArg(kParTime | kParIntKinds, " <time> ");
  const auto t = static_cast<std::int64_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
  if (type == static_cast<int>(kParEmpty)) return 1;
  // The range test comes before the arithmetic because t * 1000 could overflow 64 bits for a huge
  // time; at 2^40 the product is about 1.1e15. The code after it relies on the CBF_Err calls not
  // returning.
  if (t > (std::int64_t{1} << 40) || t < -(std::int64_t{1} << 40)) CBF_ErrValueTooLarge();
  // One step is 3.2 units of t. The constant 40000 is 12 * 3200 plus half a step, which centres
  // the scale on point 12 and rounds to the nearest step: t = 0 gives 40000 / 3200 = 12, t = 3
  // gives 43000 / 3200 = 13, and t = -3 gives 37000 / 3200 = 11.
  const std::int64_t point = (t * 1000 + 40000) / 3200;
  // Integer division truncates toward zero, so slightly negative numerators still count as point
  // 0: t = -43 gives -3000 / 3200 = 0, while t = -44 gives -1 and is refused.
  if (point < 0) CBF_ErrValueTooSmall();
  if (point > kHslaSamplePointMax) CBF_ErrValueTooLarge();
  S().samplePoint[static_cast<std::size_t>(g_side)] = static_cast<std::uint8_t>(point);
  SettingChanged();
  return 1;
}

CommandEntry g_abcdefTable[] = {
    {kCmdKeyword, "250MHZ", nullptr, " 250MHZ  ", kHsla250Mhz, &SideMode, "emu:i.abcdef"},
    {kCmdKeyword, "500MHZ", nullptr, " 500MHZ  ", kHsla500Mhz, &SideMode, "emu:i.abcdef"},
    {kCmdKeyword, "2GHZ", nullptr, "  2GHZ   ", kHsla2Ghz, &SideMode, "emu:i.abcdef"},
    {kCmdKeyword, "F500MHZ", "FIXED500MHZ", "F500MHZ  ", kHslaFixed500Mhz, &SideMode, "emu:i.abcdef"},
    {kCmdKeyword, "S", "STATE", "  State  ", kHslaState, &SideMode, "emu:i.abcdef"},
    {kCmdKeyword, "SPLL", "STATEPLL", "StatePLL ", kHslaStatePll, &SideMode, "emu:i.abcdef"},
    {kCmdKeyword, "SPLLB", "STATEPLLBOTH", "StatePLLBoth", kHslaStatePllBoth, &SideMode, "emu:i.abcdef"},
    {kCmdKeyword, "CLKA", nullptr, "  CLKA   ", kHslaClockA, &SideClock, "emu:i.abcdef"},
    {kCmdKeyword, "CLKB", nullptr, "  CLKB   ", kHslaClockB, &SideClock, "emu:i.abcdef"},
    {kCmdKeyword, "F", "FALLING", " Falling ", kHslaFalling, &SideEdge, "emu:i.abcdef"},
    {kCmdKeyword, "R", "RISING", " Rising  ", kHslaRising, &SideEdge, "emu:i.abcdef"},
    {kCmdKeyword, "DDR", nullptr, "   DDR   ", kHslaDdr, &SideEdge, "emu:i.abcdef"},
    {kCmdKeyword, "SAMPLE", nullptr, " SAMPLE  ", 0, &SideSample, "emu:i.abcdef"},
    kEnd,
};

// Shares its handlers with the ABCDEF table but offers fewer keywords: 500MHZ, 2GHZ, F500MHZ,
// StatePLLBoth and DDR are left out. CLKJ and CLKK store the same two codes as CLKA and CLKB, told
// apart by the side they are stored under.
CommandEntry g_jklmnoTable[] = {
    {kCmdKeyword, "250MHZ", nullptr, " 250MHZ  ", kHsla250Mhz, &SideMode, "emu:i.jklmno"},
    {kCmdKeyword, "S", "STATE", "  State  ", kHslaState, &SideMode, "emu:i.jklmno"},
    {kCmdKeyword, "SPLL", "STATEPLL", "StatePLL ", kHslaStatePll, &SideMode, "emu:i.jklmno"},
    {kCmdKeyword, "CLKJ", nullptr, "  CLKJ   ", kHslaClockA, &SideClock, "emu:i.jklmno"},
    {kCmdKeyword, "CLKK", nullptr, "  CLKK   ", kHslaClockB, &SideClock, "emu:i.jklmno"},
    {kCmdKeyword, "F", "FALLING", " Falling ", kHslaFalling, &SideEdge, "emu:i.jklmno"},
    {kCmdKeyword, "R", "RISING", " Rising  ", kHslaRising, &SideEdge, "emu:i.jklmno"},
    {kCmdKeyword, "SAMPLE", nullptr, " SAMPLE  ", 0, &SideSample, "emu:i.jklmno"},
    kEnd,
};

int CmdSide(std::uintptr_t side) {
  // Must be set before the keyword is parsed, since the SideMode, SideClock, SideEdge and
  // SideSample handlers run from inside KeywordOf and read it there.
  g_side = static_cast<int>(side);
  return KeywordOf(side ? g_jklmnoTable : g_abcdefTable);
}

// ---- SIZE -------------------------------------------------------------------------------------------

int CmdSize(std::uintptr_t) {
  if (CBF_LastValue(" <records> ") == static_cast<int>(kParEmpty)) return 1;
  std::int64_t value = static_cast<std::int32_t>(CBF_ArgResult().value);
  // The lower bound of 1 keeps the capacity from becoming zero and protects the division further
  // down when the configuration reports no samples per record.
  const int perRecord = std::max(HSLA_Config().samplesPerRecord, 1);
  // Widened to 64 bits before the multiplication, so that depth times samples per record cannot
  // wrap in 32 bits before it is compared with the request.
  const std::int64_t capacity = std::int64_t{S().depth} * perRecord;
  if (value > capacity) {
    WIN_Warning("#CBF_VALTRUNC");
    value = capacity;
  }
  // Zero or a negative number asks for the full capacity, without the truncation warning. This has
  // to come before the rounding below so that the full size is converted as well.
  if (value <= 0) value = capacity;
  // The new interface takes the size in records, rounded down to a multiple of 8. With 4 samples
  // per record a request of 1000 becomes 250 and then 248. Otherwise the size is passed on in
  // samples.
  if (R().newInterface) value = value / perRecord / 8 * 8;
  HSLA_SetSize(static_cast<std::int32_t>(value));
  SettingChanged();
  return 1;
}

// ---- Signal lists with conditions ----------------------------------------------------------------------

int g_keyword = -1;
// Hands the code of a matched condition row back to ReadConditions through g_keyword. The -1 set
// there before each parse means that no condition word was taken.
int TakeKeyword(std::uintptr_t value) {
  g_keyword = static_cast<int>(value);
  return 1;
}

// AtLevels compares the input with the short name of each row, so a new row here needs a non-null
// short name in capitals. The codes stored with the rows also index kConditions when the settings
// are written out.
CommandEntry g_conditionTable[] = {
    {kCmdKeyword, "LOW", nullptr, "   Low   ", kHslaLow, &TakeKeyword, "emu:i.tsync"},
    {kCmdKeyword, "HIGH", nullptr, "  High   ", kHslaHigh, &TakeKeyword, "emu:i.tsync"},
    {kCmdKeyword, "FALLING", nullptr, " Falling ", kHslaFallingCond, &TakeKeyword, "emu:i.tsync"},
    {kCmdKeyword, "RISING", nullptr, " Rising  ", kHslaRisingCond, &TakeKeyword, "emu:i.tsync"},
    kEnd,
};

// Matches a whole word regardless of the case of the input; name itself must be in capitals. A
// text that ends early fails at its terminating zero, so nothing past the end is read. The
// delimiter test keeps a signal name such as LOWER from being taken for LOW.
bool WordIs(const char* text, const char* name) {
  const std::size_t n = std::strlen(name);
  for (std::size_t k = 0; k < n; ++k)
    if (std::toupper(static_cast<unsigned char>(text[k])) != name[k]) return false;
  const char end = text[n];
  return end == '\0' || end == ' ' || end == ',' || end == '\n' || end == '\t';
}

// A condition word or a value comes next: the signals of an entry end.
bool AtLevels() {
  // Only peeks at the text: the cursor stays where it is, so the caller can still parse the word
  // or value.
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  // A digit at this point always starts a value, so a signal whose name begins with a digit cannot
  // be given in these lists.
  if (std::isdigit(static_cast<unsigned char>(*text))) return true;
  for (const CommandEntry* row = g_conditionTable; row->flags; ++row)
    if (WordIs(text, row->shortName)) return true;
  return false;
}

// Collects signals, also across several list items, until the input ends, a condition word or
// value follows, or the parser finds no further signal. The caller cannot tell these cases apart
// from the result; an empty vector means that no signal was read.
std::vector<std::int32_t> ReadSignals(int kind) {
  std::vector<std::int32_t> channels;
  std::array<std::int32_t, kHslaChannels> buffer{};
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd() || AtLevels()) break;
    const int n = ANA_ParseSignalList(kind, buffer);
    if (n <= 0) break;
    channels.insert(channels.end(), buffer.begin(), buffer.begin() + n);
  }
  return channels;
}

struct SignalCondition {
  std::int32_t channel;
  std::int32_t condition;
};

// Entries of signals followed by a condition word or a value/mask: a
// later entry of a channel replaces the earlier one, don't-care channels
// are dropped.
std::vector<SignalCondition> ReadConditions() {
  // With no arguments the loop ends at once and an empty list is returned, which TsyncSelect and
  // DselSelect use to clear their lists.
  std::vector<SignalCondition> entries;
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd()) break;
    const std::vector<std::int32_t> channels = ReadSignals(kSignalListKind);
    // Something is left on the line but it names no signal, for example a value with no signals in
    // front. Going on would consume a condition that belongs to nothing.
    if (channels.empty()) CBF_ErrSyntax();
    int condition = -1;
    std::uint64_t value = 0, mask = 0;
    g_keyword = -1;
    CBF_SkipBlanks();
    if (!CBF_AtEnd() && CBF_KeywordCall(g_conditionTable)) {
      condition = g_keyword;
    } else {
      if (CBF_TypedArg(kParBitmask | kParIntKinds, " <value> ") == static_cast<int>(kParEmpty)) CBF_ErrSyntax();
      value = CBF_ArgResult().value;
      mask = CBF_ArgResult().mask;
    }
    // Bit i of the value and mask belongs to the i-th listed channel.
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const std::int32_t channel = channels[i];
      // The erase comes before the don't-care test, so a later don't-care also removes an earlier
      // condition of the same channel. A channel that is given again moves to the end of the list.
      std::erase_if(entries, [channel](const SignalCondition& e) { return e.channel == channel; });
      int c = condition;
      if (c < 0) {
        // Value 5 with mask 2 on three signals gives bits 101 and 010: the first and third signal
        // become High and the second is dropped. The i < 64 tests keep the shifts defined; signals
        // beyond the 64th get Low.
        if (i < 64 && ((mask >> i) & 1u)) continue;
        c = i < 64 && ((value >> i) & 1u) ? kHslaHigh : kHslaLow;
      }
      entries.push_back({channel, c});
      if (entries.size() > static_cast<std::size_t>(kHslaChannels)) CBF_ErrValueTooLarge();
    }
  }
  CBF_EndOfArgs();
  return entries;
}

// Packs the entries from index 0 and fills the rest with -1. HSLA_StoreSetup takes the first -1 as
// the end of the list, so there must be no gaps. Both arrays are cleared first, so nothing of a
// longer earlier list remains.
template <std::size_t N, std::size_t M>
void StoreList(const std::vector<SignalCondition>& entries, std::array<std::int32_t, N>& list,
               std::array<std::int32_t, M>& cond) {
  list.fill(-1);
  cond.fill(0);
  for (std::size_t k = 0; k < entries.size() && k < M; ++k) {
    list[k] = entries[k].channel;
    cond[k] = entries[k].condition;
  }
}

int TsyncSelect(std::uintptr_t simple) {
  const std::vector<SignalCondition> entries = ReadConditions();
  HslaSettings& s = S();
  StoreList(entries, s.tsyncList, s.tsyncCond);
  // A plain SELECT without signals only empties the list and leaves the trigger source as it is.
  // With signals, or for SIMPLE in any case, TSYNC becomes a source and the timing program is
  // deselected, because the two exclude each other.
  if (!entries.empty() || simple) {
    s.tselTsync = 1;
    s.tselProgram = 0;
    R().programDownload = true;
  }
  // SIMPLE makes the signal condition the whole trigger: the BusA source, both delays, the width
  // and the count go back to neutral values. SELECT leaves all of these as they were.
  if (simple) {
    s.tselBusA = 0;
    s.tpredelayMode = kHslaDelayDefault;
    s.tdelayMode = kHslaDelayDefault;
    s.tpredelayTime = 0;
    s.tdelayTime = 0;
    s.twidth = 0;
    s.tcount = 0;
  }
  SettingChanged();
  return 1;
}

CommandEntry g_tsyncTable[] = {
    {kCmdSubCommand, "SEL", "SELECT", " SELect  ", 0, &TsyncSelect, "emu:i.tsync"},
    {kCmdSubCommand, "SIMPLE", nullptr, " SIMPLE  ", 1, &TsyncSelect, "emu:i.tsync"},
    kEnd,
};
int CmdTsync(std::uintptr_t) { return CBF_SubCommand(CBF_TableValue(g_tsyncTable)); }

int DselSelect(std::uintptr_t) {
  const std::vector<SignalCondition> entries = ReadConditions();
  StoreList(entries, S().dselList, S().dselCond);
  SettingChanged();
  return 1;
}

CommandEntry g_dselTable[] = {
    {kCmdSubCommand, "SEL", "SELECT", " SELect  ", 0, &DselSelect, "emu:i.dialogdsel"},
    kEnd,
};
int CmdDsel(std::uintptr_t) { return CBF_SubCommand(CBF_TableValue(g_dselTable)); }

// ---- TSELECT, TOUT, CSELECT ----------------------------------------------------------------------------

std::uint8_t* SourceFlag(std::uintptr_t index) {
  // Index 0 is TSYNC, 1 is BusA and any other value is the program, in line with the values in
  // g_tselectTable.
  HslaSettings& s = S();
  switch (index) {
    case 0: return &s.tselTsync;
    case 1: return &s.tselBusA;
    default: return &s.tselProgram;
  }
}

// The local copy starts from the current flag, normalised to 0 or 1, and the result is stored the
// same way. Switching the program on clears TSYNC and BusA; switching TSYNC on clears the program.
// Switching a source off changes no other flag.
int SourceSwitch(std::uintptr_t index) {
  std::uint8_t v = *SourceFlag(index) ? 1 : 0;
  CBF_LastOnOff(&v);
  HslaSettings& s = S();
  *SourceFlag(index) = v ? 1 : 0;
  if (v && index == 2) {
    s.tselTsync = 0;
    s.tselBusA = 0;
  }
  if (v && index == 0) s.tselProgram = 0;
  SettingChanged();
  return 1;
}

// The value words of the STOre lines point at the flags.
CommandEntry g_tselectTable[] = {
    {kCmdKeyword, "TSYNC", nullptr, "  TSYNC  ", 0, &SourceSwitch, "emu:i.ts"},
    {kCmdKeyword, "BA", "BUSA", "  BusA   ", 1, &SourceSwitch, "emu:i.ts"},
    {kCmdKeyword, "P", "PROGRAM", " Program ", 2, &SourceSwitch, "emu:i.ts"},
    kEnd,
};
int CmdTselect(std::uintptr_t) { return KeywordOf(g_tselectTable); }

// Carries the chosen word from TakeOutValue back to OutBusA; -1 stands for no word given.
int g_outValue = -1;
int TakeOutValue(std::uintptr_t value) {
  g_outValue = static_cast<int>(value);
  return 1;
}
CommandEntry g_outValueTable[] = {
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, &TakeOutValue, nullptr},
    {kCmdKeyword, "ON", nullptr, "   ON    ", 1, &TakeOutValue, nullptr},
    {kCmdKeyword, "+", nullptr, "    +    ", 1, &TakeOutValue, nullptr},
    {kCmdKeyword, "-", nullptr, "    -    ", 1, &TakeOutValue, nullptr},
    kEnd,
};

int OutBusA(std::uintptr_t) {
  g_outValue = -1;
  CBF_SkipBlanks();
  if (!CBF_AtEnd()) CBF_Keyword(g_outValueTable);
  else CBF_Push(g_outValueTable);
  CBF_EndOfArgs();
  // The keyword table is consulted before this test so that the argument is parsed in either case;
  // the setting itself changes only when the command is really executed.
  if (!CBF_Executing()) return 1;
  // Only an explicit OFF gives 0. "TOUT BUSA" with no word leaves g_outValue at -1 and so switches
  // the output on.
  S().toutBusA = g_outValue == 0 ? 0 : 1;
  SettingChanged();
  return 1;
}

CommandEntry g_toutTable[] = {
    {kCmdKeyword, "BA", "BUSA", "  BusA   ", 0, &OutBusA, "emu:i.to"},
    kEnd,
};
int CmdTout(std::uintptr_t) { return KeywordOf(g_toutTable); }

int CmdCselect(std::uintptr_t) {
  const std::vector<std::int32_t> channels = ReadSignals(kCountListKind);
  CBF_EndOfArgs();
  // Only the first signal of the list counts, and -1 means none. An empty argument therefore
  // clears the selection, which lets the bare "I.CSELECT" line written by HSLA_StoreSetup restore
  // that state.
  S().cselChannel = channels.empty() ? -1 : channels.front();
  SettingChanged();
  return 1;
}

// ---- TWIDTH, TCOUNT, TDELAY, TPREDELAY ---------------------------------------------------------------

constexpr TriggerDelayRules kRules = {
    .percent = DelayPercentForm::Digits,
    .maxPercent = 1000000000,  // the share's own limit is checked below
    .negativeTooSmall = false,
    .width = WidthLimit::Units64000,
};

int CmdTwidth(std::uintptr_t) {
  // The reader gets a copy of the current width, and the setting is written only after it reports
  // success, so a failed read leaves the old width in force. CmdTcount works the same way.
  std::int64_t width = S().twidth;
  if (!TRACE_ReadTriggerWidth(kRules, width)) return 1;
  S().twidth = width;
  SettingChanged();
  return 1;
}

int CmdTcount(std::uintptr_t) {
  std::int32_t count = static_cast<std::int32_t>(S().tcount);
  if (!TRACE_ReadTriggerCount(kRules, count)) return 1;
  S().tcount = static_cast<std::uint32_t>(count);
  SettingChanged();
  return 1;
}

// value 1: TPREDELAY.
int CmdDelay(std::uintptr_t pre) {
  TriggerDelay d;
  if (!TRACE_ReadTriggerDelay(kRules, d)) return 1;
  // The reader's own limit is set far higher in kRules, so this is the check that holds the share
  // to kMaxPercent: 1000 passes and 1001 is a syntax error. It stands before the settings are
  // touched, so neither mode nor time is half updated.
  if (d.mode > kMaxPercent) CBF_ErrSyntax();
  HslaSettings& s = S();
  (pre ? s.tpredelayMode : s.tdelayMode) = d.mode;
  (pre ? s.tpredelayTime : s.tdelayTime) = d.time;
  SettingChanged();
  return 1;
}

// ---- Timing program ----------------------------------------------------------------------------------

void SwitchToProgram() {
  // Leaves the program as the only trigger source, the same state that "TSELECT PROGRAM ON"
  // produces. It applies the configuration but, unlike SettingChanged, does not call HSLA_Prepare.
  HslaSettings& s = S();
  s.tselTsync = 0;
  s.tselBusA = 0;
  s.tselProgram = 1;
  HSLA_ApplyConfig();
}

int CmdProgram(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  SwitchToProgram();
  ZHTA_HV_OpenEditor(&HSLA_CompilerTable());
  return 1;
}

int CmdReProgram(std::uintptr_t) {
  // While the line is only being parsed, the file argument is handled but the trigger sources and
  // the function table stay untouched.
  if (!CBF_Executing())
    return FILE_GetFileArgument(1, kDefaultProgram, ZHTA_EditorKind(true), &ZHTA_HV_ReProgram, false);
  SwitchToProgram();
  // The function table is read before the file argument is processed, because that call is given
  // ZHTA_HV_ReProgram and the compile must find the table filled.
  COMHV_Read_And_Check_ExternalFunctionTable(&HSLA_CompilerTable());
  // Without a file the default program; a program that fails to compile
  // leaves the default program by itself.
  const int result = FILE_GetFileArgument(1, kDefaultProgram, ZHTA_EditorKind(true), &ZHTA_HV_ReProgram, false);
  if (result == kFileArgNone) ZHTA_HV_CompileDefault();
  return 1;
}

// ---- Recording ----------------------------------------------------------------------------------------

template <void (*Action)()>
int Recording(std::uintptr_t) {
  // The argument check comes before the action, so the recording state is not touched until the
  // line has been checked for its end.
  CBF_EndOfArgs();
  Action();
  return 1;
}

// OFF also drops the self-arm setting, so SELFARM has to be switched on again after it.
void Off() {
  S().selfArm = 0;
  HSLA_Off();
}
void Arm() { HSLA_Arm(0); }
void Init() {
  // Recording is stopped before the FPGA is loaded. The clock selection and HSLA_Prepare follow
  // the load because a freshly configured FPGA has lost its earlier register contents. The state
  // is polled last, so it reflects the finished set-up.
  HSLA_Off();
  HSLA_LoadFpga();
  HSLA_SelectPllClocks();
  S().selfArm = 0;
  HSLA_Prepare();
  HSLA_PollState(nullptr, nullptr, nullptr, kHslaStatusAll);
}
void Reset() {
  // HSLA_Prepare comes last so that the module receives the set-up as it stands after the reset.
  HSLA_Reset(0);
  HSLA_ActivityReset();
  HSLA_Prepare();
}

// One handler for the on/off options; the template argument names the settings member to change.
// These flags do not affect sampling, so the change is only marked and SettingChanged is not run.
// SELFARM and AUTOTEST are instantiated with the same member and are two names for one flag.
template <std::uint8_t HslaSettings::*Flag>
int ArmOption(std::uintptr_t) {
  std::uint8_t v = S().*Flag ? 1 : 0;
  CBF_LastOnOff(&v);
  S().*Flag = v ? 1 : 0;
  HSLA_MarkChanged();
  return 1;
}

// ---- Files --------------------------------------------------------------------------------------------

bool g_runSetup = false;
int TakeConfig(std::uintptr_t) {
  g_runSetup = true;
  return 1;
}
CommandEntry g_loadOptions[] = {
    {kCmdOption, "CONFIG", nullptr, " CONFIG  ", 0, &TakeConfig, nullptr},
    kEnd,
};

// value 0: the LOAD object, 1: the FILE object.
int CmdLoad(std::uintptr_t fileObject) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  // The flag is static and would keep the value of an earlier LOAD with the CONFIG option, so it
  // is cleared before the options are parsed.
  g_runSetup = false;
  CBF_Options(g_loadOptions);
  CBF_EndOfArgs();
  // The last argument is true for LOAD and false for FILE. Only a negative result is reported as a
  // failure; zero counts as success.
  const int result = HSLA_LoadFile(path, g_runSetup, fileObject == 0);
  return result < 0 ? 0 : 1;
}

int CmdLoadPld(std::uintptr_t target) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileRequired);
  CBF_EndOfArgs();
  return HSLA_LoadPldFile(path, static_cast<int>(target));
}

// ---- Generic rows ------------------------------------------------------------------------------------

// The trace core's and trace display's rows, run on the integrator's
// objects (the group handler made them current).
constexpr const char* kGenericRows[] = {"LIST",     "LISTNESTING", "TIMING",   "VIEW",   "CHART",      "PROFILECHART",
                                        "DRAW",     "COVERAGE",    "PROTOCOL", "METHOD", "XTRACK",     "REF",
                                        "BOOKMARK", "FIND",        "FINDALL",  "FINDCHANGE", "COMPARE", "GOTO"};
// The enumerators are indexes into kGenericRows and must stay in the same order: kTiming is 2 and
// selects "TIMING". A name added to one list without the other would make later rows run the wrong
// command.
enum GenericRow : std::uintptr_t {
  kList, kListNesting, kTiming, kView, kChart, kProfileChart, kDraw, kCoverage, kProtocol, kMethod, kXTrack, kRef,
  kBookmark, kFind, kFindAll, kFindChange, kCompare, kGoto
};

// There is no range check, so the value of a row that uses this handler must be one of the
// GenericRow enumerators.
int Generic(std::uintptr_t index) { return TRACE_RunGenericRow(kGenericRows[index]); }

int CmdGet(std::uintptr_t) { return TRACE_RunGenericRow("VIEW", 5); }


// STATE (value 0) and TVIEW (1): the integrator's state window; as the
// trace method's table the trace core's state window stands for it.
int CmdState(std::uintptr_t value) {
  // This test comes before CBF_EndOfArgs, so on the trace method's path the rest of the line is
  // left to TRACE_OpenStateWindow.
  if (g_viaTrace) return TRACE_OpenStateWindow(value);
  CBF_EndOfArgs();
  return HSLA_OpenStateWindow(static_cast<int>(value));
}

int CmdDselView(std::uintptr_t) {
  CBF_EndOfArgs();
  return HSLA_OpenDselWindow();
}

constexpr std::uint32_t kSub = kCmdSubCommand;

// The value column is handed to the row's handler, so its meaning depends on the handler: a pod
// group for CmdSide, an index for Generic, pre-delay or delay for CmdDelay. Nested rows have no
// handler and carry another table in it instead. HSLA_GroupHandler finds METHOD here by name.
CommandEntry g_rows[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kSub, nullptr, "STATE", "  state  ", 0, &CmdState, "emu:i."},
    {kSub, "L", "LIST", "  List   ", kList, &Generic, "emu:i.l"},
    {kSub, "LN", "LISTNESTING", "ListNesting", kListNesting, &Generic, "emu:i.ln"},
    {kSub, "T", "TIMING", " Timing  ", kTiming, &Generic, "emu:i.t"},
    {kSub, "V", "VIEW", "  View   ", kView, &Generic, "emu:i.v"},
    {kSub, "STAT", "STATISTIC", "STATistic", 0, &TRACE_StatisticCommands, "emu:i.stat"},
    {kSub, "C", "CHART", "  Chart  ", kChart, &Generic, "emu:i.c"},
    {kSub, "PROC", "PROFILECHART", "PROfileChart", kProfileChart, &Generic, "emu:i.proc"},
    {kSub, "DRAW", nullptr, "  DRAW   ", kDraw, &Generic, "emu:i.draw"},
    {kSub, "COV", "COVERAGE", "COVerage ", 0, &TRACE_CoverageCommands, "emu:i.cov"},
    {kSub, "PROTO", "PROTOCOL", "PROTOcol ", kProtocol, &Generic, "emu:i.proto"},
    {kSub, "G", "GET", "   Get   ", 5, &CmdGet, "emu:i.g"},
    {kSub, "METHOD", nullptr, " METHOD  ", 0, &TRACE_MethodCommand, "emu:t.method"},
    {kSub, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:i.m"},
    {kSub, "ABCDEF", nullptr, " ABCDEF  ", 0, &CmdSide, "emu:i.abcdef"},
    {kSub, "JKLMNO", nullptr, " JKLMNO  ", 1, &CmdSide, "emu:i.jklmno"},
    {kSub, "SIZE", nullptr, "  SIZE   ", 0, &CmdSize, "emu:i.size"},
    {kSub, "ACCESS", nullptr, " ACCESS  ", 0, &ANA_CmdAccess, "emu:i.access"},
    // DisConfig: the bus-cycle decoding of the integrator's records.
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(DISCONFIG_IntegratorRows), nullptr, nullptr},
    {kSub, "TV", "TVIEW", nullptr, 1, &CmdState, "emu:i."},
    {kSub, "TSYNC", nullptr, "  TSYNC  ", 0, &CmdTsync, "emu:i.tsync"},
    {kSub, "TS", "TSELECT", " TSelect ", 0, &CmdTselect, "emu:i.ts"},
    {kSub, "TW", "TWIDTH", " TWidth  ", 0, &CmdTwidth, "emu:i.tw"},
    {kSub, "TC", "TCOUNT", " TCount  ", 0, &CmdTcount, "emu:i.tc"},
    {kSub, "TD", "TDELAY", " TDelay  ", 0, &CmdDelay, "emu:i.td"},
    {kSub, "TPD", "TPREDELAY", "TPreDelay", 1, &CmdDelay, "emu:i.tpd"},
    {kSub, "TO", "TOUT", "  TOut   ", 0, &CmdTout, "emu:i.to"},
    {kSub, "CSEL", "CSELECT", " CSELect ", 0, &CmdCselect, "emu:i.csel"},
    {kSub, "XT", "XTRACK", " XTrack  ", kXTrack, &Generic, "emu:i.xt"},
    {kSub, "P", "PROGRAM", " Program ", 0, &CmdProgram, "emu:i.p"},
    {kSub, "RP", "REPROGRAM", "ReProgram", 0, &CmdReProgram, "emu:i.rp"},
    {kSub, "DIS", "DISABLE", " DISable ", 0, &Recording<&HSLA_Disable>, "emu:i.dis"},
    {kSub, "OFF", nullptr, "   OFF   ", 0, &Recording<&Off>, "emu:i.off"},
    {kSub, "A", "ARM", "   Arm   ", 0, &Recording<&Arm>, "emu:i.a"},
    {kSub, "TRIGGER", nullptr, " TRIGGER ", 0, &Recording<&HSLA_Trigger>, "emu:i.trigger"},
    {kSub, "B", "BREAK", "  Break  ", 0, &Recording<&HSLA_Break>, "emu:i.b"},
    {kSub, "I", "INIT", "  Init   ", 0, &Recording<&Init>, "emu:i.i"},
    {kSub, "SS", "SNAPSHOT", "SnapShot ", 0, &Recording<&HSLA_SnapShot>, "emu:i.ss"},
    {kSub, "TEST", nullptr, nullptr, 0, &Recording<&HSLA_SnapShot>, nullptr},
    {kSub, "AA", "AUTOARM", " AutoArm ", 0, &ArmOption<&HslaSettings::autoArm>, "emu:i.aa"},
    {kSub, "AI", "AUTOINIT", "AutoInit ", 0, &ArmOption<&HslaSettings::autoInit>, "emu:i.ai"},
    {kSub, "SA", "SELFARM", " SelfArm ", 0, &ArmOption<&HslaSettings::selfArm>, "emu:i.sa"},
    {kSub, "ATEST", "AUTOTEST", nullptr, 0, &ArmOption<&HslaSettings::selfArm>, nullptr},
    {kSub, "REF", nullptr, "   REF   ", kRef, &Generic, "emu:i.ref"},
    {kSub, "BM", "BOOKMARK", "BookMark ", kBookmark, &Generic, "emu:i.bm"},
    {kSub, "F", "FIND", "  Find   ", kFind, &Generic, "emu:i.f"},
    {kSub, "FA", "FINDALL", " FindAll ", kFindAll, &Generic, "emu:i.fa"},
    {kSub, "FC", "FINDCHANGE", "FindChange", kFindChange, &Generic, "emu:i.fc"},
    {kSub, "CP", "COMPARE", " ComPare ", kCompare, &Generic, "emu:i.cp"},
    {kSub, "GOTO", nullptr, "  GOTO   ", kGoto, &Generic, "emu:i.goto"},
    {kSub, "FLOWSTART", nullptr, "FLOWSTART", 0, &ANA_CmdFlowStart, "emu:i.flowstart"},
    {kSub, "FLOWPROCESS", nullptr, "FLOWPROCESS", 1, &ANA_CmdFlowStart, "emu:i.flowprocess"},
    {kSub, "SF", "SHOWFOCUS", "ShowFocus", 0, &HSLA_CmdShowFocus, "emu:i.sf"},
    {kSub, "TF", "TESTFOCUS", "TestFocus", 0, &HSLA_CmdTestFocus, "emu:i.tf"},
    {kSub, "TESTFOCUSRAW", nullptr, nullptr, 1, &HSLA_CmdTestFocus, "emu:i.tf"},
    {kSub, "SHV", "SHARNVALE", "Sharnvale", 0, &HSLA_CmdSharnvale, "emu:i.shv"},
    {kSub, "LOAD", nullptr, "  LOAD   ", 0, &CmdLoad, "emu:i.load"},
    {kSub, "FILE", nullptr, "  FILE   ", 1, &CmdLoad, "emu:i.file"},
    {kSub, "SAVE", nullptr, "  SAVE   ", 0, &ANA_CmdSave, "emu:i.save"},
    {kSub, "EXPORT", nullptr, " EXPORT  ", 1, &ANA_CmdExport, "emu:i.export"},
    {kSub, "RES", "RESET", "  RESet  ", 0, &Recording<&Reset>, "emu:i.res"},
    {kSub, "LOADAPEX", nullptr, nullptr, 0, &CmdLoadPld, nullptr},
    {kSub, "LOADACEX", nullptr, nullptr, 1, &CmdLoadPld, nullptr},
    // The timing compiler's diagnostic commands, hidden.
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(ZHTA_CommandTable()), nullptr, nullptr},
    {kSub, nullptr, "DIALOGDSEL_VIEW", nullptr, 0, &CmdDselView, ""},
    {kSub, "DIALOGDSEL", nullptr, nullptr, 0, &CmdDsel, "emu:i.dialogdsel"},
    kEnd,
};

// The group starts locked and becomes usable when HSLA_SetCommandsPresent(true) unlocks it. Its
// value is the command table, which reaches HSLA_GroupHandler as the argument.
CommandEntry g_rootRows[] = {
    {kCmdGroup | kCmdLocked, "I", "INTEGRATOR", "Integrator", CBF_TableValue(g_rows), &HSLA_GroupHandler, "emu:i"},
    kEnd,
};

int StoreRow(std::uintptr_t value) { return HSLA_StoreSetup(value); }
// The pods' lines of an integrator file's set-up script.
int StorePodRows(std::uintptr_t) {
  HSLA_StorePodSetup();
  return 1;
}

// ---- STOre ----------------------------------------------------------------------------------------

std::string ChannelName(std::int32_t channel) {
  // Gives an empty string when the channel has no name, which the callers use to leave it out of
  // the written line.
  char name[40] = {};
  if (!NAME_FindByBit(channel, name)) return {};
  return name;
}

// Indexed by condition code, so the order must follow kHslaLow, kHslaHigh, kHslaFallingCond and
// kHslaRisingCond. The leading blank separates the word from the signal name.
constexpr const char* kConditions[] = {" LOW", " HIGH", " FALLING", " RISING"};

// The rows of the ON/OFF lines with the value words at the flags.
struct FlagRow {
  const char* name;
  std::uint8_t HslaSettings::*flag;
};
// The names are the long keywords of g_tselectTable, because HSLA_StoreSetup builds commands from
// them that are parsed by that table when the script runs.
constexpr FlagRow kTselectFlags[] = {
    {"TSYNC", &HslaSettings::tselTsync}, {"BUSA", &HslaSettings::tselBusA}, {"PROGRAM", &HslaSettings::tselProgram}};

}  // namespace

CommandEntry* HSLA_CommandTable() { return g_rows; }
bool* HSLA_ViaTraceCell() { return &g_viaTrace; }

int HSLA_GroupHandler(std::uintptr_t table) {
  // Under the INTEGRATOR group the integrator's objects must be current before the sub-command
  // runs, as the generic rows work on the current objects. On the trace method's path this call is
  // skipped.
  if (!g_viaTrace) HSLA_SelectMethod(1);
  // The table is shared, so METHOD is switched again on every entry: available through the trace
  // method, disabled under INTEGRATOR.
  CBF_DisableKeyword(g_rows, "METHOD", g_viaTrace ? 0 : 1);
  return CBF_SubCommand(table);
}

// Writes the settings as a script of commands that recreate them when run. The order of the lines
// matters: RESET comes first so that the others build on a known state. Without an integrator
// nothing is written and the result is still 1.
int HSLA_StoreSetup(std::uintptr_t) {
  if (!HSLA_Present()) return 1;
  const HslaSettings& s = S();
  COM_StoreLine("I.RESET");
  COM_StoreLine(s.stack ? "I.MODE STACK" : "I.MODE FIFO");
  COM_StoreOnOff("I.AUTOARM", s.autoArm);
  COM_StoreOnOff("I.AUTOINIT", s.autoInit);
  COM_StoreOnOff("I.SELFARM", s.selfArm);
  COM_StoreDec("I.SIZE", s.size);
  COM_StoreNewline();
  std::string count;
  // The bus trigger is a special channel code and is written as a fixed word; other channels are
  // looked up by name. With -1 or an unnamed channel the argument stays empty, which clears the
  // selection when the script runs.
  if (s.cselChannel == kHslaWordBit) count = "BUSA";
  else if (s.cselChannel >= 0) count = ChannelName(s.cselChannel);
  COM_StoreLine(("I.CSELECT " + count).c_str());
  COM_StoreLine(("I.TPREDELAY " + TRACE_TriggerDelayText({s.tpredelayMode, s.tpredelayTime}, DelayTimeForm::Trimmed)).c_str());
  COM_StoreLine(("I.TWIDTH " + std::to_string(s.twidth) + ".").c_str());
  COM_StoreDec("I.TCOUNT", static_cast<std::int32_t>(s.tcount));
  COM_StoreLine(("I.TDELAY " + TRACE_TriggerDelayText({s.tdelayMode, s.tdelayTime}, DelayTimeForm::Trimmed)).c_str());
  std::string sync = "I.TSYNC.SELECT";
  // Stops at the first -1, as StoreList packs the entries from the start. Channels without a name
  // are skipped, and the & 3 keeps the index inside kConditions.
  for (std::size_t k = 0; k < s.tsyncCond.size() && s.tsyncList[k] != -1; ++k)
    if (const std::string name = ChannelName(s.tsyncList[k]); !name.empty())
      sync += " " + name + kConditions[s.tsyncCond[k] & 3];
  COM_StoreLine(sync.c_str());
  // These lines must follow I.TSYNC.SELECT, since running that command with signals switches TSYNC
  // on and the program off. If the program was selected while a signal list was still stored, the
  // later "TSYNC OFF" and "PROGRAM ON" lines put the sources right again.
  for (const FlagRow& row : kTselectFlags)
    COM_StoreOnOff((std::string("I.TSELECT ") + row.name).c_str(), s.*row.flag);
  COM_StoreOnOff("I.TOUT BUSA", s.toutBusA);
  COM_StoreNewline();
  return 1;
}

void HSLA_SetCommandsPresent(bool present) {
  // Presence shows in two tables: the command group is locked or unlocked, and the INTEGRATOR row
  // of the store table gets or loses its disabled bit. The bit is changed by mask so that the
  // row's other flags survive, and the table change is announced after both updates.
  EMU_LockRootRow("I", present ? 0 : 1);
  if (CommandEntry* row = CBF_FindByName(COM_DebuggerStoreTable, "INTEGRATOR")) {
    if (present) row->flags &= ~kCmdDisabled;
    else row->flags |= kCmdDisabled;
  }
  CBF_NoteTableChange();
}

void HSLA_RegisterCommands() {
  // The rows are registered first because the last call unlocks or locks the "I" row by name, and
  // it can only act on a row that is already there.
  EMU_RegisterRootRows(g_rootRows);
  if (CommandEntry* row = CBF_FindByName(COM_DebuggerStoreTable, "INTEGRATOR")) row->handler = &StoreRow;
  // Integrator files end with the set-up script.
  HSLA_SetStoreWriters(&HSLA_StoreSetup, &StorePodRows);
  EMU_SetStoreWriter(EmuStoreItem::Integrator, &StoreRow);
  HSLA_SetCommandsPresent(HSLA_Present());
}
