// The "PROBE" command group (see trace/probe/probecmd.h): the set-up
// commands with their keywords, the recording and file commands, the timing
// program with the compiler's function table, the generic trace commands
// run on the probe's objects, and the STOre writer.
#include "trace/probe/probecmd.h"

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
#include "core/winstatus.h"
#include "core/zevfuncint.h"
#include "emu/emucmd.h"
#include "emu/emucpu.h"
#include "emu/emuvalue.h"
#include "tools/edit.h"
#include "tools/store.h"
#include "trace/analyzer/disconfig.h"
#include "trace/core/traceexport.h"
#include "trace/core/tracemethod.h"
#include "trace/display/names.h"
#include "trace/items/channels.h"
#include "trace/items/signallist.h"
#include "trace/methods/anasettings.h"
#include "trace/methods/methodcmd.h"
#include "trace/methods/triggerdelay.h"
#include "trace/probe/probeint.h"
#include "trace/probe/probepulse.h"
#include "trace/probe/probewin.h"
#include "trace/tracecore.h"
#include "trace/pod/pod.h"
#include "trace/trigger/zhta.h"

namespace {

// Ends a command table: the loops in this code walk the rows until one has zero flags. A keyword
// table written out here needs this row last, or such a walk runs past the array.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
// Time values count 12.8 units per nanosecond, so 10 ns is 128 units and 1 us is 12800. CmdRate
// divides this constant by a period to get a rate in Hz.
constexpr std::int64_t kUnitsPerSecond = 12800000000ll;
constexpr int kTraceFileKind = 6;  // ".ad"
constexpr const char* kDefaultProgram = "kvn.tap";

ProbeSetup& S() { return PROBE_Setup(); }
ProbeConfig& C() { return PROBE_Config(); }

// Written from outside through the pointer that PROBE_RegisterCommands puts into the method hooks;
// the code here just reads it. It tells whether the group was reached as "Trace" or under its own
// name.
bool g_viaTrace = false;

// Commands that take a keyword after a dot or a blank ("P.M.S", "P.M S").
int KeywordOf(CommandEntry* table) {
  // The delimiter already consumed decides the parser: after a dot the keyword is read as a
  // further sub-command, and the table travels as an integer because that entry point has the
  // signature of a command handler.
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}

// The trigger settings clear the activity display before the update.
void UpdateTrigger() {
  PROBE_ClearActivity();
  PROBE_UpdateConfig();
}

// ---- Channel lists ------------------------------------------------------------------------------

// Reads signal specifications of the list kind until the line, or a word
// that no specification takes, ends them.
std::vector<std::int32_t> ReadChannels(int kind, bool (*stop)()) {
  // Order and duplicates are kept as typed. CmdSelect drops the duplicates itself, and
  // ReadSyncGroups depends on the order because it pairs channel i with bit i of a value.
  std::vector<std::int32_t> channels;
  std::array<std::int32_t, kProbeChannelCount> buffer{};
  for (;;) {
    CBF_SkipBlanks();
    // The stop test runs before each specification, after the blanks are skipped, so it looks at
    // the first character of the next word. It may be null, in which case the parser's own result
    // ends the list.
    if (CBF_AtEnd() || (stop && stop())) break;
    const int n = ANA_ParseSignalList(kind, buffer);
    // A word that is no signal is not reported here. It ends the list, and the caller's
    // CBF_EndOfArgs or next parse step has to deal with it.
    if (n <= 0) break;
    channels.insert(channels.end(), buffer.begin(), buffer.begin() + n);
  }
  return channels;
}

// The direct channels come first in the numbering; from kProbeSocDirectChannels on, an input needs
// a place in the select list to be recorded in SOC mode.
bool SocInput(std::int32_t channel) { return channel >= kProbeSocDirectChannels && channel < kProbeChannelCount; }

// An SOC input that is not among the first 32 places of the select list
// takes the first free one ("#port_nofreemux" when none is free); true
// when it was added.
bool AddToSelection(std::vector<std::int32_t>& selected, std::int32_t channel) {
  if (!C().soc || !SocInput(channel)) return false;
  // The MUX clock mode permits a list longer than the lanes, so the search is limited to the first
  // 32 places. With 40 entries and the channel at place 35 it counts as not found, and the size
  // check then raises the error.
  const std::size_t places = std::min<std::size_t>(selected.size(), kProbeLanes);
  if (std::find(selected.begin(), selected.begin() + static_cast<std::ptrdiff_t>(places), channel) !=
      selected.begin() + static_cast<std::ptrdiff_t>(places))
    return false;
  // The callers pass a copy of the setup's list, so when this error ends the command the stored
  // selection is still the old one.
  if (selected.size() >= kProbeLanes) CBF_ErrorAtArg("#port_nofreemux");
  selected.push_back(channel);
  return true;
}

// ---- Groups of channels with conditions --------------------------------------------------------

struct GroupLevels {
  // Either condition holds a ProbeCondition number that applies to the whole group, or it is -1
  // and value and mask give one bit per channel, with bit 0 for the first channel of the group.
  int condition = -1;  // -1: by value and mask
  std::uint64_t value = 0;
  std::uint64_t mask = 0;
};

// Carries the value of the matched row from the table handler back to the reader. ReadLevels and
// ReadEdge share it, so each sets its own default before the keyword call; without that, a line
// with no keyword would take over the previous command's choice.
int g_keyword = -1;
int TakeKeyword(std::uintptr_t value) {
  g_keyword = static_cast<int>(value);
  return 1;
}

// The row values are ProbeCondition numbers and also index kConditions in the STOre writer. They
// differ from the edge numbers of g_edgeTable: RISING is 3 here and 1 there.
CommandEntry g_conditionTable[] = {
    {kCmdKeyword, "L", "LOW", "   Low   ", 0, &TakeKeyword, "emu:p.tsync.sel"},
    {kCmdKeyword, "H", "HIGH", "  High   ", 1, &TakeKeyword, "emu:p.tsync.sel"},
    {kCmdKeyword, "F", "FALLING", " Falling ", 2, &TakeKeyword, "emu:p.tsync.sel"},
    {kCmdKeyword, "R", "RISING", " Rising  ", 3, &TakeKeyword, "emu:p.tsync.sel"},
    kEnd,
};

// Compares without regard to case, provided name is in upper case. The loop stops at the first
// difference, so it does not read beyond the end of a short text.
bool WordIs(const char* text, const char* name) {
  const std::size_t n = std::strlen(name);
  for (std::size_t k = 0; k < n; ++k)
    if (std::toupper(static_cast<unsigned char>(text[k])) != name[k]) return false;
  // The word has to end here, so "HIGH" and "HIGH," match but "HIGHER" does not, and a channel
  // whose name merely begins with L or H is not taken for a condition.
  const char end = text[n];
  return end == '\0' || end == ' ' || end == ',' || end == '\n' || end == '\t';
}

// A condition word or a value comes next: the channel list of a group ends.
bool AtLevels() {
  // Peeks at the input without moving the cursor, since ReadLevels parses the same text
  // afterwards. A digit counts as the start of a value, which means that inside a TSYNC group a
  // word beginning with a digit ends the channel list.
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  if (std::isdigit(static_cast<unsigned char>(*text))) return true;
  for (const CommandEntry* row = g_conditionTable; row->flags; ++row)
    for (const char* name : {row->shortName, row->longName})
      if (name && WordIs(text, name)) return true;
  return false;
}

GroupLevels ReadLevels() {
  GroupLevels g;
  g_keyword = -1;
  CBF_SkipBlanks();
  // A condition word is tried first; when none matches, the same text is parsed as a number or bit
  // mask below.
  if (!CBF_AtEnd() && CBF_KeywordCall(g_conditionTable)) {
    g.condition = g_keyword;
    return g;
  }
  // A group without levels is a syntax error: the channels before it would have no condition.
  if (CBF_TypedArg(kParBitmask | kParIntKinds, " <value> ") == static_cast<int>(kParEmpty)) CBF_ErrSyntax();
  g.value = CBF_ArgResult().value;
  g.mask = CBF_ArgResult().mask;
  return g;
}

// The channels with their conditions of a sequence of groups; a later
// entry of a channel replaces the earlier one, masked channels are dropped.
std::vector<ProbeSyncEntry> ReadSyncGroups() {
  std::vector<ProbeSyncEntry> entries;
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd()) break;
    const std::vector<std::int32_t> channels = ReadChannels(33, &AtLevels);
    // Also catches a line that starts with a level instead of a channel. It guarantees progress
    // too, because each pass of the loop consumes at least one channel.
    if (channels.empty()) CBF_ErrSyntax();
    const GroupLevels g = ReadLevels();
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const std::int32_t channel = channels[i];
      // Removing the earlier entry first keeps a channel unique in the list. It happens before the
      // mask test, so naming a channel again with a don't-care bit takes it out altogether.
      std::erase_if(entries, [channel](const ProbeSyncEntry& e) { return e.channel == channel; });
      int condition = g.condition;
      if (condition < 0) {
        // For channels a, b, c with value binary 101 and mask binary 010, a gets bit 0 and becomes
        // HIGH, b is masked and dropped, and c gets bit 2 and becomes HIGH. Channels from the 65th
        // on have no bit and become LOW.
        if (i < 64 && ((g.mask >> i) & 1u)) continue;
        condition = i < 64 && ((g.value >> i) & 1u) ? 1 : 0;
      }
      entries.push_back({channel, static_cast<ProbeCondition>(condition)});
      // Checked after each push, so the list passes the limit by one entry at most before the
      // error. The list is local, and the setup is not touched.
      if (entries.size() > kProbeMaxSync) CBF_ErrValueTooLarge();
    }
  }
  return entries;
}

// ---- SIZE, Mode, Rate -----------------------------------------------------------------------------

int CmdSize(std::uintptr_t) {
  // A bare SIZE leaves the setting and the recording as they are.
  if (CBF_LastValue(" <records> ") == static_cast<int>(kParEmpty)) return 1;
  // The argument is taken as a signed 32-bit number, so 0xFFFFFFFF becomes -1 and selects the full
  // size further down.
  std::int64_t value = static_cast<std::int32_t>(CBF_ArgResult().value);
  // The user counts records as displayed, while the setup counts memory records, each holding 1 <<
  // shift of them. With maxRecords 1024 and shift 2 the capacity is 1023 * 4 = 4092; an entry of
  // 5000 is cut to 4092 with a warning and 1023 is stored.
  const std::int64_t capacity = (std::int64_t{C().maxRecords} - 1) << C().shift;
  if (value > capacity) {
    WIN_Warning("#CBF_VALTRUNC");
    value = capacity;
  }
  // Zero and negative numbers ask for the largest size, without a warning.
  if (value <= 0) value = capacity;
  PROBE_SetSize(static_cast<std::int32_t>(value >> C().shift));
  PROBE_UpdateConfig();
  PROBE_InitRecording();
  return 1;
}

// The configuration is derived from the setup first and the recording is restarted on it
// afterwards. The mode handlers therefore write their setup field before they call this.
void ModeChanged() {
  PROBE_UpdateConfig();
  PROBE_InitRecording();
}

int ModeMemory(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().stack = static_cast<std::uint8_t>(value);
  ModeChanged();
  return 1;
}

int ModeSpeed(std::uintptr_t value) {
  CBF_EndOfArgs();
  // The row value is the ProbeSpeed number, which also indexes kSpeeds in the STOre writer.
  S().speed = static_cast<ProbeSpeed>(value);
  // The flag is raised before ModeChanged, so the channel names count as outdated by the time the
  // new configuration is worked out.
  NAME_ChannelNamesChanged() = true;
  ModeChanged();
  return 1;
}

int ModeSoc(std::uintptr_t value) {
  CBF_EndOfArgs();
  // Stores the two-part code from the mode table unchanged; SocModeKeyword turns it back into the
  // keyword for STOre.
  S().socMode = static_cast<std::uint8_t>(value);
  NAME_ChannelNamesChanged() = true;
  ModeChanged();
  return 1;
}

// The high digit of the code is the width divided by 8, the low digit the power of two in front of
// the X. 4X32 is 0x40 + 2 = 0x42 and 32X16 is 0x20 + 5 = 0x25. SocModeKeyword relies on this
// layout.
#define PROBE_SOC_ROWS(W, hex)                                                                                  \
  {kCmdKeyword, "1X" #W, nullptr, "  1X" #W "   ", hex + 0, &ModeSoc, "emu:p.m.1x32"},                        \
      {kCmdKeyword, "2X" #W, nullptr, "  2X" #W "   ", hex + 1, &ModeSoc, "emu:p.m.1x32"},                    \
      {kCmdKeyword, "4X" #W, nullptr, "  4X" #W "   ", hex + 2, &ModeSoc, "emu:p.m.1x32"},                    \
      {kCmdKeyword, "8X" #W, nullptr, "  8X" #W "   ", hex + 3, &ModeSoc, "emu:p.m.1x32"},                    \
      {kCmdKeyword, "16X" #W, nullptr, "  16X" #W "  ", hex + 4, &ModeSoc, "emu:p.m.1x32"},                   \
      {kCmdKeyword, "32X" #W, nullptr, "  32X" #W "  ", hex + 5, &ModeSoc, "emu:p.m.1x32"}

CommandEntry g_modeTable[] = {
    {kCmdKeyword, "F", "FIFO", "  Fifo   ", 0, &ModeMemory, "emu:p.m.f"},
    {kCmdKeyword, "S", "STACK", "  Stack  ", 1, &ModeMemory, "emu:p.m.s"},
    {kCmdKeyword, "50MHZ", nullptr, "  50MHZ  ", 0, &ModeSpeed, "emu:p.m.50mhz"},
    {kCmdKeyword, "100MHZ", nullptr, " 100MHZ  ", 1, &ModeSpeed, "emu:p.m.100mhz"},
    {kCmdKeyword, "200MHZ", nullptr, " 200MHZ  ", 2, &ModeSpeed, "emu:p.m.200mhz"},
    {kCmdKeyword, "400MHZ", nullptr, " 400MHZ  ", 3, &ModeSpeed, "emu:p.m.400mhz"},
    PROBE_SOC_ROWS(32, 0x40),
    PROBE_SOC_ROWS(16, 0x20),
    PROBE_SOC_ROWS(8, 0x10),
    kEnd,
};
#undef PROBE_SOC_ROWS

int CmdMode(std::uintptr_t) { return KeywordOf(g_modeTable); }

// Unlike a mode change, this stops the running recording before the new clock takes effect, and
// then starts over with an empty one.
void RateChanged() {
  PROBE_Stop();
  PROBE_UpdateConfig();
  PROBE_InitRecording();
}

int RateMode(std::uintptr_t value) {
  CBF_EndOfArgs();
  // Changes the clock mode and leaves the sample rate alone, so a rate set earlier is still there
  // when FIX is chosen again.
  S().clockMode = static_cast<ProbeClockMode>(value);
  RateChanged();
  return 1;
}

// The values are ProbeClockMode numbers, which is why MUX has 2 although it stands second. The two
// item rows have no handler: they stand for a typed frequency or time, which CmdRate parses
// itself.
CommandEntry g_rateTable[] = {
    {kCmdKeyword, "F", "FIX", "   Fix   ", 0, &RateMode, "emu:p.r"},
    {kCmdKeyword, "M", "MUX", "   Mux   ", 2, &RateMode, "emu:p.r"},
    {kCmdKeyword, "T", "TRANSIENT", "Transient", 1, &RateMode, "emu:p.r"},
    {kCmdValueItem, nullptr, nullptr, " <freq>  ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <time>  ", 0, nullptr, nullptr},
    kEnd,
};

// The argument is a frequency with its unit ("25MHz", "500K"): digits, then
// K, M or H, then the end of the word or the "Hz" of K and M.
bool FrequencyWithUnit() {
  // Works on a local index and leaves the parse cursor alone, so CmdRate can hand the same text to
  // whichever argument parser fits.
  const char* text = CBF_ParseText();
  std::size_t q = CBF_ParseCursor();
  const std::size_t start = q;
  while (text[q] == '.' || std::isdigit(static_cast<unsigned char>(text[q]))) ++q;
  if (q == start) return false;
  const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(text[q])));
  if (unit != 'K' && unit != 'M' && unit != 'H') return false;
  const char next = static_cast<char>(std::toupper(static_cast<unsigned char>(text[q + 1])));
  // The character behind the unit separates frequencies from times: "25MHz" has M and then H and
  // is a frequency, while "10ms" has M and then S and falls through to the time parser, as does
  // "100ns" by its unit.
  return next == 'H' || next == 'Z' || next == '\0' || next == ' ' || next == '\t' || next == '\n';
}

// The fixed clock divides the 100-MHz base: no rate above it, and none of
// 0 Hz, has a divider.
constexpr std::uint64_t kBaseRate = 100000000;

int CmdRate(std::uintptr_t) {
  // MUX needs the SOC inputs, so the keyword is locked again here according to the current
  // configuration before the argument is matched against the table.
  CBF_LockKeyword(g_rateTable, "M", C().soc ? 0 : 1);
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    CBF_Push(g_rateTable);
    return 1;
  }
  if (CBF_KeywordCall(g_rateTable)) return 1;
  std::uint64_t rate = 0;
  // Preset so that the frequency branch, which has no type of its own, passes the tests for an
  // empty argument and for a time.
  int type = static_cast<int>(kParInteger);
  if (FrequencyWithUnit()) {
    CBF_FrequencyArg(&rate);
  } else {
    type = CBF_TypedArg(kParTime | kParIntKinds, " <freq> ");
    rate = CBF_ArgResult().value;
  }
  CBF_EndOfArgs();
  if (type == static_cast<int>(kParEmpty)) return 1;
  // A time is a period and is turned into a rate: 1 us is 12800 units, and 12800000000 / 12800
  // gives 1000000 Hz. The division needs a nonzero period, so the check before it counts on
  // WIN_Error not returning.
  if (type == static_cast<int>(kParTime)) {
    if (rate == 0) WIN_Error("##cbf_serror");
    rate = static_cast<std::uint64_t>(kUnitsPerSecond) / rate;
  }
  // The shortest period that passes is 128 units, which gives exactly 100 MHz; 127 units would
  // give 100787401 Hz and is refused.
  if (rate > 0x7FFFFFFFull || rate > kBaseRate) CBF_ErrValueTooLarge();
  // Reached with a rate of 0 Hz and also with a period above one second, for which the integer
  // division gives 0.
  if (rate == 0) CBF_ErrValueTooSmall();
  // A numeric rate always selects the fixed clock. The STOre writer has to allow for this and
  // writes TRANSIENT or MUX after the number.
  S().clockMode = ProbeClockMode::Fix;
  PROBE_SetSampleRate(static_cast<std::int32_t>(rate));
  RateChanged();
  return 1;
}

// ---- SELect, CSELect, TSYNC ---------------------------------------------------------------------------

int CmdSelect(std::uintptr_t) {
  // The limit follows the active configuration: the MUX clock can serve more inputs than there are
  // lanes. It is applied to the channels as typed, before duplicates and direct channels are
  // dropped.
  const std::size_t limit = C().clockMode == ProbeClockMode::Mux ? kProbeMaxSelected : kProbeLanes;
  const std::vector<std::int32_t> channels = ReadChannels(32, nullptr);
  CBF_EndOfArgs();
  if (channels.size() > limit) CBF_ErrValueTooLarge();
  if (C().soc) {
    std::vector<std::int32_t> selected;
    for (std::int32_t channel : channels) {
      // Direct channels take no place in the select list, so naming them is accepted and has no
      // effect on it.
      if (!SocInput(channel)) continue;
      if (std::find(selected.begin(), selected.end(), channel) != selected.end()) continue;
      selected.push_back(channel);
    }
    S().selected = std::move(selected);
    PROBE_UpdateConfig();
  }
  PROBE_InitRecording();
  return 1;
}

int CmdClockSelect(std::uintptr_t) {
  std::vector<std::int32_t> channels = ReadChannels(34, nullptr);
  CBF_EndOfArgs();
  // One channel can be the clock; further ones on the line are ignored. An empty list gives -1,
  // meaning no clock channel, and the STOre writer produces that form as a bare P.CSELECT.
  const std::int32_t channel = channels.empty() ? -1 : channels.front();
  // The clock input has to be routed like a recorded one, so it is added to a copy of the
  // selection. If no place is free, the error comes before the setup changes.
  std::vector<std::int32_t> selected = S().selected;
  const bool added = channel >= 0 && AddToSelection(selected, channel);
  S().selected = std::move(selected);
  S().clockSelect = channel;
  PROBE_UpdateConfig();
  // The set-up is sent to the module right away when the clock input took a new place in the
  // selection, because the routing has then changed.
  if (added) PROBE_SendSetup(1);
  return 1;
}

// TSYNC.SELECT and TSYNC.SIMPLE.
int SyncSelect(std::uintptr_t simple) {
  // The groups, the end of the line and the places in the selection are checked before the setup
  // is written, so a faulty command leaves the old trigger in force.
  std::vector<ProbeSyncEntry> entries = ReadSyncGroups();
  CBF_EndOfArgs();
  std::vector<std::int32_t> selected = S().selected;
  for (const ProbeSyncEntry& e : entries) AddToSelection(selected, e.channel);
  ProbeSetup& s = S();
  s.selected = std::move(selected);
  // Noted before the move, which leaves entries without usable content.
  const bool any = !entries.empty();
  s.sync = std::move(entries);
  if (simple) {
    // SIMPLE makes TSYNC the sole trigger source and clears the delays, the width and the count,
    // so that the condition alone decides when the probe triggers.
    s.triggerSelect.fill(0);
    s.source(ProbeTriggerSource::Tsync) = 1;
    s.preDelay = ProbeDelay{};
    s.delay = ProbeDelay{};
    s.triggerWidth = 0;
    s.triggerCount = 0;
  } else if (any) {
    s.source(ProbeTriggerSource::Tsync) = 1;
    s.source(ProbeTriggerSource::Program) = 0;
  }
  UpdateTrigger();
  return 1;
}

CommandEntry g_syncTable[] = {
    {kCmdSubCommand, "SEL", "SELECT", " SELect  ", 0, &SyncSelect, "emu:p.tsync.sel"},
    {kCmdSubCommand, "SIMPLE", nullptr, " SIMPLE  ", 1, &SyncSelect, "emu:p.tsync.simple"},
    kEnd,
};
int CmdSync(std::uintptr_t) { return CBF_SubCommand(CBF_TableValue(g_syncTable)); }

// ---- TSelect, TOut ----------------------------------------------------------------------------------

int SourceFlag(std::uintptr_t index) {
  ProbeSetup& s = S();
  // The current state is handed to the parser as the starting value, and the result is normalised
  // to 0 or 1. The index is the row value of g_sourceTable, which has to match ProbeTriggerSource.
  std::uint8_t v = s.triggerSelect[index];
  CBF_LastOnOff(&v);
  s.triggerSelect[index] = v ? 1 : 0;
  const auto source = static_cast<ProbeTriggerSource>(index);
  // The timing program and the hardware sources exclude each other. Turning PROGRAM on clears the
  // other four; turning it off restores none of them.
  if (v && source == ProbeTriggerSource::Program) {
    for (ProbeTriggerSource other : {ProbeTriggerSource::Tsync, ProbeTriggerSource::Async, ProbeTriggerSource::BusA,
                                     ProbeTriggerSource::Pattern})
      s.source(other) = 0;
  }
  if (v && source == ProbeTriggerSource::Tsync) s.source(ProbeTriggerSource::Program) = 0;
  UpdateTrigger();
  return 1;
}

CommandEntry g_sourceTable[] = {
    {kCmdKeyword, "TSYNC", nullptr, "  TSYNC  ", 0, &SourceFlag, "emu:p.ts"},
    {kCmdKeyword, "ASYNC", nullptr, "  ASYNC  ", 1, &SourceFlag, "emu:p.ts"},
    {kCmdKeyword, "BA", "BUSA", "  BusA   ", 2, &SourceFlag, "emu:p.ts"},
    {kCmdKeyword, "PATTERN", nullptr, " PATTERN ", 3, &SourceFlag, "emu:p.ts"},
    {kCmdKeyword, "P", "PROGRAM", " Program ", 4, &SourceFlag, "emu:p.ts"},
    kEnd,
};
int CmdTriggerSelect(std::uintptr_t) { return KeywordOf(g_sourceTable); }

// Takes the matched value from the table back to OutValue; -1 means that no keyword was given.
int g_outValue = -1;
int TakeOutValue(std::uintptr_t value) {
  g_outValue = static_cast<int>(value);
  return 1;
}
CommandEntry g_outValueTable[] = {
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", kProbeOutOff, &TakeOutValue, nullptr},
    {kCmdKeyword, "ON", nullptr, "   ON    ", kProbeOutOn, &TakeOutValue, nullptr},
    {kCmdKeyword, "+", nullptr, "    +    ", kProbeOutOn, &TakeOutValue, nullptr},
    {kCmdKeyword, "-", nullptr, "    -    ", kProbeOutNegative, &TakeOutValue, nullptr},
    kEnd,
};

int OutValue(std::uintptr_t index) {
  ProbeSetup& s = S();
  // The bus line has no polarity, so it takes a plain ON or OFF, whereas lines A to F can also be
  // negative.
  if (static_cast<ProbeTriggerOut>(index) == ProbeTriggerOut::BusA) {
    std::uint8_t v = s.triggerOut[index] ? 1 : 0;
    CBF_LastOnOff(&v);
    s.triggerOut[index] = v ? kProbeOutOn : kProbeOutOff;
  } else {
    g_outValue = -1;
    CBF_SkipBlanks();
    if (!CBF_AtEnd()) CBF_Keyword(g_outValueTable);
    else CBF_Push(g_outValueTable);
    CBF_EndOfArgs();
    // An output named without a value is switched on, with the same result as ON or "+".
    s.triggerOut[index] = static_cast<std::uint8_t>(g_outValue < 0 ? kProbeOutOn : g_outValue);
  }
  PROBE_UpdateConfig();
  return 1;
}

CommandEntry g_outTable[] = {
    {kCmdKeyword, "A", nullptr, "    A    ", 0, &OutValue, "emu:p.to"},
    {kCmdKeyword, "B", nullptr, "    B    ", 1, &OutValue, "emu:p.to"},
    {kCmdKeyword, "C", nullptr, "    C    ", 2, &OutValue, "emu:p.to"},
    {kCmdKeyword, "D", nullptr, "    D    ", 3, &OutValue, "emu:p.to"},
    {kCmdKeyword, "E", nullptr, "    E    ", 4, &OutValue, "emu:p.to"},
    {kCmdKeyword, "F", nullptr, "    F    ", 5, &OutValue, "emu:p.to"},
    {kCmdKeyword, "BA", "BUSA", "  BusA   ", 6, &OutValue, "emu:p.to"},
    kEnd,
};
int CmdTriggerOut(std::uintptr_t) { return KeywordOf(g_outTable); }

// ---- TWidth, TCount, TDelay, TPreDelay ------------------------------------------------------------------

// TWidth, TCount and TPreDelay clear the activity history; TDelay does not.
constexpr TriggerDelayFields<ProbeSetup> kDelays = {
    .of = &PROBE_Setup,
    .width = &ProbeSetup::triggerWidth,
    .count = &ProbeSetup::triggerCount,
    .preDelay = &ProbeSetup::preDelay,
    .delay = &ProbeSetup::delay,
    .triggerChanged = &UpdateTrigger,
    .delayChanged = &PROBE_UpdateConfig,
    .rules = {.percent = DelayPercentForm::Digits, .maxPercent = 100},
};

// ---- SyncClock ------------------------------------------------------------------------------------

CommandEntry g_edgeTable[] = {
    {kCmdKeyword, "N", "NONE", "  None   ", 0, &TakeKeyword, "emu:p.sc"},
    {kCmdKeyword, "R", "RISING", " Rising  ", 1, &TakeKeyword, "emu:p.sc"},
    {kCmdKeyword, "F", "FALLING", " Falling ", 2, &TakeKeyword, "emu:p.sc"},
    {kCmdKeyword, "B", "BOTH", "  Both   ", 3, &TakeKeyword, "emu:p.sc"},
    kEnd,
};

// An edge keyword or nothing (NONE).
ProbeEdge ReadEdge() {
  // NONE is both the default for a missing keyword and value 0 of the table, so "SCLK0" alone
  // switches that clock line off.
  g_keyword = 0;
  CBF_SkipBlanks();
  if (!CBF_AtEnd()) CBF_KeywordCall(g_edgeTable);
  else CBF_Push(g_edgeTable);
  // Ends the command line too, which means ReadEdge has to be the last parse step of its callers.
  CBF_EndOfArgs();
  return static_cast<ProbeEdge>(g_keyword & 3);
}

int SyncClockLine(std::uintptr_t index) {
  if (index < 4) {
    const ProbeEdge edge = ReadEdge();
    S().syncClock[index] = edge;
  } else {
    // The word clock takes a pattern and then an edge. Value and mask are copied out before
    // ReadEdge goes on parsing, and the setup is written once both have been accepted.
    const int type = CBF_TypedArg(kParBitmask | kParIntKinds, " <value> ");
    if (type == static_cast<int>(kParEmpty)) CBF_ErrSyntax();
    const std::uint64_t value = CBF_ArgResult().value;
    // A plain number has no don't-care bits, so its mask is 0 and the full byte is compared.
    const std::uint64_t mask = type == static_cast<int>(kParBitmask) ? CBF_ArgResult().mask : 0;
    const ProbeEdge edge = ReadEdge();
    // The low 8 bits count: 0x1A5 is stored as 0xA5 without an error, unlike the ASYNC patterns,
    // which refuse values above 0xFF.
    S().wordValue = static_cast<std::uint8_t>(value & 0xFF);
    S().wordMask = static_cast<std::uint8_t>(mask & 0xFF);
    S().wordEdge = edge;
  }
  PROBE_UpdateConfig();
  return 1;
}

CommandEntry g_syncClockTable[] = {
    {kCmdKeyword, "SCLK0", nullptr, "  SCLK0  ", 0, &SyncClockLine, "emu:p.sc"},
    {kCmdKeyword, "SCLK1", nullptr, "  SCLK1  ", 1, &SyncClockLine, "emu:p.sc"},
    {kCmdKeyword, "SCLK2", nullptr, "  SCLK2  ", 2, &SyncClockLine, "emu:p.sc"},
    {kCmdKeyword, "SCLK3", nullptr, "  SCLK3  ", 3, &SyncClockLine, "emu:p.sc"},
    {kCmdKeyword, "WORD", nullptr, "  WORD   ", 4, &SyncClockLine, "emu:p.sc"},
    kEnd,
};
int CmdSyncClock(std::uintptr_t) { return KeywordOf(g_syncClockTable); }

// ---- ASYNC ------------------------------------------------------------------------------------------

constexpr const char* kAsyncModeNames[] = {"DATA", "CLOCK", "SYNC", "LONGER", "SHORTER", "GLITCH+", "GLITCH-", "GLITCH"};

int AsyncModeValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().asyncMode = static_cast<ProbeAsyncMode>(value);
  UpdateTrigger();
  return 1;
}

// The values 0 to 7 are ProbeAsyncMode numbers and have to stay in the order of kAsyncModeNames,
// which the state message and the STOre writer index with them.
CommandEntry g_asyncModeTable[] = {
    {kCmdKeyword, "DATA", nullptr, "  DATA   ", 0, &AsyncModeValue, "emu:p.async.m.data"},
    {kCmdKeyword, "CLOCK", nullptr, "  CLOCK  ", 1, &AsyncModeValue, "emu:p.async.m.clock"},
    {kCmdKeyword, "SYNC", nullptr, "  SYNC   ", 2, &AsyncModeValue, "emu:p.async.m.sync"},
    {kCmdKeyword, "LONGER", nullptr, " LONGER  ", 3, &AsyncModeValue, "emu:p.async.m.longer"},
    {kCmdKeyword, "SHORTER", nullptr, " SHORTER ", 4, &AsyncModeValue, "emu:p.async.m.shorter"},
    {kCmdKeyword, "GLITCH+", nullptr, " GLITCH+ ", 5, &AsyncModeValue, "emu:p.async.m.glitch+"},
    {kCmdKeyword, "GLITCH-", nullptr, " GLITCH- ", 6, &AsyncModeValue, "emu:p.async.m.glitch-"},
    {kCmdKeyword, "GLITCH", nullptr, " GLITCH  ", 7, &AsyncModeValue, "emu:p.async.m.glitch"},
    kEnd,
};

int CmdAsyncMode(std::uintptr_t) {
  WIN_StateMessage(std::string("mode: ") + kAsyncModeNames[static_cast<int>(S().asyncMode) & 7]);
  CBF_SkipBlanks();
  // A bare "P.ASYNC.M" offers the modes and changes nothing. After a dot the keyword is still to
  // come, so that case goes on to the parser.
  if (CBF_AtEnd() && CBF_DelimiterCode() != kCbfDelimDot) {
    CBF_Push(g_asyncModeTable);
    return 1;
  }
  return KeywordOf(g_asyncModeTable);
}

// ASYNC.DATA and ASYNC.CLOCK: an 8-bit pattern with don't-care bits.
int CmdAsyncPattern(std::uintptr_t which) {
  const int type = CBF_TypedArg(kParBitmask | kParIntKinds, " <value> ");
  const std::uint64_t value = CBF_ArgResult().value;
  // A plain number compares the full byte. A bit mask supplies the don't-care bits, of which the
  // low 8 are kept.
  const std::uint64_t mask = type == static_cast<int>(kParBitmask) ? CBF_ArgResult().mask : 0;
  CBF_EndOfArgs();
  // Without an argument the pattern stays as it is, while ASYNC.Time without an argument resets
  // the time to zero.
  if (type == static_cast<int>(kParEmpty)) return 1;
  if (value > 0xFF) CBF_ErrValueTooLarge();
  ProbeAsyncPattern& p = which ? S().asyncClock : S().asyncData;
  p.value = static_cast<std::int32_t>(value);
  p.mask = static_cast<std::int32_t>(mask & 0xFF);
  UpdateTrigger();
  return 1;
}

// Points to the polarity that the next "+" or "-" goes to. CmdAsyncPolarity has to set it before
// the keyword is parsed, because PolarityValue receives the sign but not the line it belongs to.
std::uint8_t* g_polarity = nullptr;
int PolarityValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  *g_polarity = static_cast<std::uint8_t>(value);
  UpdateTrigger();
  return 1;
}
CommandEntry g_polarityTable[] = {
    {kCmdKeyword, "+", nullptr, "    +    ", 0, &PolarityValue, nullptr},
    {kCmdKeyword, "-", nullptr, "    -    ", 1, &PolarityValue, nullptr},
    kEnd,
};
int CmdAsyncPolarity(std::uintptr_t which) {
  g_polarity = which ? &S().asyncClock.polarity : &S().asyncData.polarity;
  return CBF_Keyword(g_polarityTable);
}

int CmdAsyncTime(std::uintptr_t) {
  const int type = CBF_TypedArg(kParTime | kParIntKinds, " <time> ");
  const auto time = static_cast<std::int64_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
  // The time is kept in the units of kUnitsPerSecond; a missing argument means zero.
  S().asyncTime = type == static_cast<int>(kParEmpty) ? 0 : time;
  UpdateTrigger();
  return 1;
}

int CmdAsyncState(std::uintptr_t) {
  CBF_EndOfArgs();
  return PROBE_OpenAsyncWindow();
}

CommandEntry g_asyncTable[] = {
    {kCmdSubCommand, "VIEW", "STATE", "  state  ", 0, &CmdAsyncState, "emu:p.async."},
    {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &CmdAsyncMode, "emu:p.async.m"},
    {kCmdSubCommand, "D", "DATA", "  Data   ", 0, &CmdAsyncPattern, "emu:p.async.d"},
    {kCmdSubCommand, "DPOL", "DATAPOL", " DataPOL ", 0, &CmdAsyncPolarity, "emu:p.async.dpol"},
    {kCmdSubCommand, "C", "CLOCK", "  Clock  ", 1, &CmdAsyncPattern, "emu:p.async.c"},
    {kCmdSubCommand, "CPOL", "CLOCKPOL", "ClockPOL ", 1, &CmdAsyncPolarity, "emu:p.async.cpol"},
    {kCmdSubCommand, "T", "TIME", "  Time   ", 0, &CmdAsyncTime, "emu:p.async.t"},
    kEnd,
};
int CmdAsync(std::uintptr_t) { return CBF_SubCommand(CBF_TableValue(g_asyncTable)); }

// ---- Arming options and the recording ---------------------------------------------------------------

template <void (*Action)()>
int Recording(std::uintptr_t) {
  // Turns a function without arguments into a command handler. The end of the line is checked
  // first, so trailing text raises an error before the recording is touched.
  CBF_EndOfArgs();
  Action();
  return 1;
}

void Off() {
  // Self-arming is cleared before the stop, so that the probe does not arm itself again after the
  // user switched it off. The compiler's SwitchOff stops the probe without this step, which keeps
  // the user's option.
  S().selfArm = 0;
  PROBE_Stop();
}
void Init() {
  S().selfArm = 0;
  PROBE_InitRecording();
}
void Reset() {
  // The settings go back to their defaults first, so the recording is initialised with them and
  // not with the old ones.
  PROBE_Init(0);
  PROBE_InitRecording();
}

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  return PROBE_OpenStateWindow(false);
}
int CmdTriggerView(std::uintptr_t) {
  CBF_EndOfArgs();
  return PROBE_OpenStateWindow(true);
}

// ---- Files -------------------------------------------------------------------------------------------

bool g_runSetup = false;
int TakeConfig(std::uintptr_t) {
  g_runSetup = true;
  return 1;
}
CommandEntry g_loadOptions[] = {
    {kCmdOption, "C", "CONFIG", " Config  ", 0, &TakeConfig, nullptr},
    kEnd,
};

int CmdLoad(std::uintptr_t fileObject) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  g_runSetup = false;
  // LOAD and FILE share this handler; the row value 1 of FILE marks the file as an object of its
  // own. A negative result from the loader is the failure case and becomes 0 for the command
  // parser.
  CBF_Options(g_loadOptions);
  CBF_EndOfArgs();
  const int result = PROBE_LoadFile(path, g_runSetup, fileObject != 0);
  return result < 0 ? 0 : 1;
}

ProbeFilePacking g_packing = ProbeFilePacking::Plain;
int TakePacking(std::uintptr_t value) {
  g_packing = static_cast<ProbeFilePacking>(value);
  return 1;
}
CommandEntry g_saveOptions[] = {
    {kCmdOption, "ZIP", nullptr, "   ZIP   ", static_cast<std::uintptr_t>(ProbeFilePacking::Gzip), &TakePacking,
     nullptr},
    {kCmdOption, "PACK", nullptr, "  PACK   ", static_cast<std::uintptr_t>(ProbeFilePacking::Lzw), &TakePacking,
     nullptr},
    kEnd,
};

int CmdSave(std::uintptr_t) {
  char path[kPathBuffer] = {};
  const int named = CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  // The object is fetched before the range is parsed, and the same one is used to the end, so
  // range, check and defaults refer to one set of records.
  TraceObject* object = PROBE_CurrentObject();
  std::int32_t first = TRACE_UNSET, last = TRACE_UNSET;
  ANA_GetSaveRangeArgs(object, &first, &last);
  // Reset for each command, or a former ZIP or PACK would carry over to a save without an option.
  g_packing = ProbeFilePacking::Plain;
  CBF_Options(g_saveOptions);
  CBF_EndOfArgs();
  // The dialog opens once the full line has been parsed, so a faulty range or option is still
  // reported when the name is missing.
  if (!named || !path[0]) {
    TRACE_OpenSaveDialog(0);
    return 1;
  }
  WIN_Service();
  ANA_CheckLoaded(object);
  // Limits the user left out are filled in first and the result is then clipped to the records
  // that exist; clipping an unset limit would make no sense.
  ANA_DefaultRange(object, &first, &last);
  ANA_ClipRange(object, &first, &last);
  return PROBE_SaveFile(path, first, last, g_packing);
}

int CmdLoadPld(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileRequired);
  CBF_EndOfArgs();
  return PROBE_LoadPldFile(path);
}

// PLOAD: an Intel HEX file of the trigger memory; its first 4096 bytes
// go to the module, a shorter image is padded with zero bytes.  A file with
// a bad record sends nothing; a wrong checksum only warns.
int CmdPload(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileRequired);
  CBF_EndOfArgs();
  BufferedFile* file = FILE_Open(path, kFileRead);
  if (!file) WIN_Error(FILE_LastErrorKey());
  const auto length = static_cast<long>(FILE_GetLength(file));
  // A negative length gives an empty buffer instead of a huge allocation, and the read is skipped
  // for a length of zero or less.
  std::vector<std::uint8_t> text(static_cast<std::size_t>(std::max<long>(length, 0)));
  const long n = length > 0 ? FILE_Read(file, text.data(), length) : 0;
  FILE_Close(file);
  if (n < 0) WIN_Error(FILE_LastErrorKey());
  // Cuts the buffer to the bytes actually read, so that a short read leaves no zero bytes for the
  // parser.
  text.resize(static_cast<std::size_t>(n));
  std::vector<std::uint8_t> image;
  IntelHexImageOptions options;
  // Records with a wrong checksum are kept and counted, which is what allows the warning further
  // down in place of a refusal.
  options.keepBadSums = true;
  // A byte takes two hex digits, so half the text length is a limit that no valid image exceeds. A
  // file of 1000 characters can describe 500 bytes at the very most.
  const std::string refusal = EMU_ParseIntelHex(text.data(), text.size(), text.size() / 2, image, &options);
  if (!refusal.empty()) WIN_Error(refusal.c_str());
  if (options.badSums > 0) WIN_Warning("!!wrong checksum");
  // Both cuts a longer image and pads a shorter one: the download takes no length and expects a
  // buffer of exactly this size.
  image.resize(kProbeTriggerRamBytes, 0);
  PROBE_DownloadTriggerRam(image.data());
  return 1;
}

// ---- The timing program -----------------------------------------------------------------------------

// The module settings as the compiler reads them (entry 4).
void ReadSettings(int* soc, int* fast, int* pack200, int* pack400) {
  // The flags arrive as bytes and are widened to the compiler's int fields.
  std::uint8_t v[4] = {};
  PROBE_ModeFlags(&v[0], &v[1], &v[2], &v[3]);
  *soc = v[0];
  *fast = v[1];
  *pack200 = v[2];
  *pack400 = v[3];
}

// The name at the input pointer: letters, digits and '_'; the cursor moves
// behind it when it is known.
std::string NameAt(const char* p) {
  // The name is returned in upper case for the lookup, with as many characters as the input has.
  // The pointer here is a copy; callers move their own cursor by the length of the returned name.
  std::string name;
  while (*p && (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_'))
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
  return name;
}

// The line name after the input kind ("X.12": "12"): the channel table's
// row of that kind, else a name the NAME commands gave.
const ListItem* ItemAt(const char** cursor, const char* prefix, std::string* name) {
  *name = NameAt(*cursor);
  if (name->empty()) return nullptr;
  // The prefixed name wins over a user-defined one: with prefix "X.", the input "12" is looked up
  // as "X.12" and then as plain "12". The cursor stays put, because the caller still has to check
  // whether the item is of the right kind.
  if (const ListItem* item = NAME_Lookup((prefix + *name).c_str())) return item;
  return NAME_Lookup(name->c_str());
}

// A single channel in [low, high]: its number, -1 when the name is none.
int LineIn(const char** cursor, const char* prefix, std::int32_t low, std::int32_t high) {
  std::string name;
  const ListItem* item = ItemAt(cursor, prefix, &name);
  // A byte count of zero marks a single channel; words and channels of the other input kind are
  // refused. The cursor is then unchanged, so the compiler can try another meaning for the same
  // text.
  if (!item || item->byteCount != 0 || item->channel < low || item->channel > high) return -1;
  *cursor += name.size();
  return static_cast<int>(item->channel);
}

int ParseExternalLine(const char** cursor, int) { return LineIn(cursor, "X.", 0, kProbeDirectChannels - 1); }
int ParseSocLine(const char** cursor, int) {
  return LineIn(cursor, "S.", kProbeSocDirectChannels, kProbeChannelCount - 1);
}

int ParseGroup(const char** cursor, int) {
  std::string name;
  const ListItem* item = ItemAt(cursor, "G.", &name);
  // Item flags of 16 and above are not accepted as a group. The result just says whether a group
  // was read; the item itself is not passed on.
  if (!item || item->flags >= 16) return 0;
  *cursor += name.size();
  return 1;
}

const std::int32_t* ParseWord(const char** cursor, int) {
  std::string name;
  const ListItem* item = ItemAt(cursor, "W.", &name);
  // For a word, the channel field holds the address of its channel array instead of a number,
  // hence the cast below. A single channel has byte count 0 and has to be refused first, or its
  // number would be used as a pointer. The array belongs to the name tables and is not copied.
  if (!item || item->byteCount == 0 || item->channel == 0) return nullptr;
  *cursor += name.size();
  return reinterpret_cast<const std::int32_t*>(item->channel);
}

int PrepareLookup() {
  // The lists are rebuilt before the compiler looks up names, so that a change of mode or a NAME
  // command is taken into account.
  NAME_RefreshChannelLists();
  return 0;
}

int SwitchOff() {
  PROBE_Stop();
  return 1;
}
int TakeOver() {
  PROBE_InitRecording();
  return 1;
}
int Arm(int) {
  PROBE_Arm();
  return 1;
}
int DownloadRam(const std::uint8_t* image, std::size_t length) {
  // The driver call takes no length and reads the full trigger memory size, so a shorter image is
  // copied into a zero-filled buffer first. With 100 bytes given, the rest of the memory is
  // written as zeros.
  if (length < kProbeTriggerRamBytes) {
    std::vector<std::uint8_t> padded(kProbeTriggerRamBytes, 0);
    std::copy(image, image + length, padded.begin());
    return PROBE_DownloadTriggerRam(padded.data());
  }
  return PROBE_DownloadTriggerRam(image);
}
int ProgramCounters(int k0, int k1, int k2, std::uint32_t l0, std::uint32_t h0, std::uint32_t l1, std::uint32_t h1,
                    std::uint32_t l2, std::uint32_t h2, int usage, int a, int b, int c) {
  // The driver reads the settings by position: three counter values, three low and high pairs, the
  // usage word and the three final values. The casts keep the bit patterns of the unsigned limits.
  const std::int32_t values[13] = {k0,
                                   k1,
                                   k2,
                                   static_cast<std::int32_t>(l0),
                                   static_cast<std::int32_t>(h0),
                                   static_cast<std::int32_t>(l1),
                                   static_cast<std::int32_t>(h1),
                                   static_cast<std::int32_t>(l2),
                                   static_cast<std::int32_t>(h2),
                                   usage,
                                   a,
                                   b,
                                   c};
  return PROBE_ProgramCounters(values);
}
int WriteProgramData(const std::uint8_t* image, std::size_t length) {
  // Same padding as for the trigger memory: the write takes no length, so the buffer has to be of
  // full size.
  if (length < kProbeProgramDataBytes) {
    std::vector<std::uint8_t> padded(kProbeProgramDataBytes, 0);
    std::copy(image, image + length, padded.begin());
    return PROBE_WriteProgramData(padded.data());
  }
  return PROBE_WriteProgramData(image);
}

}  // namespace

const ZhExternalFunctionTable& PROBE_CompilerTable() {
  // Built once at the first call. The softkey lists are stored as pointers to the name tables, so
  // those tables have to stay in place as long as the compiler uses them.
  static ZhExternalFunctionTable table = [] {
    ZhExternalFunctionTable t{};
    t.switchOff = &SwitchOff;
    t.takeOver = &TakeOver;
    t.arm = &Arm;
    t.isArmed = &PROBE_IsArmed;
    t.readSettings = &ReadSettings;
    t.prepareSelectorLookup = &PrepareLookup;
    t.prepareConditionLookup = &PrepareLookup;
    t.parseExternalLine = &ParseExternalLine;
    t.parseSocLine = &ParseSocLine;
    t.parseGroup = &ParseGroup;
    t.parseWord = &ParseWord;
    t.softkeyLists[0] = NAME_PrefixTable('x');
    t.softkeyLists[1] = NAME_PrefixTable('s');
    t.softkeyLists[2] = NAME_WordTable();
    t.softkeyLists[3] = NAME_GroupTable();
    t.downloadRam = &DownloadRam;
    t.programCounters = &ProgramCounters;
    t.writeProgramData = &WriteProgramData;
    return t;
  }();
  // The lane of every channel, byte 2 of its map entry.
  table.socTable = reinterpret_cast<const std::uint8_t*>(PROBE_Config().map.data());
  return table;
}

namespace {

// Makes the program the one trigger source and brings the configuration up to date before the
// table goes to the compiler, because the channel map in the table is taken from that
// configuration.
void PrepareProgram() {
  ProbeSetup& s = S();
  s.triggerSelect.fill(0);
  s.source(ProbeTriggerSource::Program) = 1;
  PROBE_UpdateConfig();
  COMZHRN_Read_And_Check_ExternalFunctionTable(&PROBE_CompilerTable());
  std::uint8_t flags[4] = {};
  PROBE_ModeFlags(&flags[0], &flags[1], &flags[2], &flags[3]);
}

int CmdProgram(std::uintptr_t) {
  CBF_EndOfArgs();
  PrepareProgram();
  const std::string& file = ZHTA_State().fileName[0];
  FileKind& kind = const_cast<FileKind&>(ZHTA_EditorKind(false));
  // The shared kind object is changed in place before the window opens; which of the two words it
  // gets depends on whether a program file is already known.
  kind.kindWord = file.empty() ? 0x50F : 0x70F;
  EDIT_OpenSourceWindow(kind, file.empty() ? "" : file.c_str());
  return 1;
}

int CmdReProgram(std::uintptr_t) {
  // While the line is not being executed, the file argument is merely parsed. The trigger sources
  // and the module stay untouched.
  if (!CBF_Executing()) {
    const int r = FILE_GetFileArgument(1, kDefaultProgram, ZHTA_EditorKind(false), &ZHTA_ZH_ReProgram, false);
    return r;
  }
  // Has to come before the file argument, because that call is given the compile function and may
  // run it for the file found.
  PrepareProgram();
  const int result =
      FILE_GetFileArgument(1, kDefaultProgram, ZHTA_EditorKind(false), &ZHTA_ZH_ReProgram, false);
  // Neither a named nor the default file was used, so the built-in default program is compiled
  // instead.
  if (result != kFileArgNamed && result != kFileArgDefault) ZHTA_ZH_CompileDefault();
  return 1;
}

// ---- Generic rows -----------------------------------------------------------------------------------

// The trace core's and trace display's rows, run on the probe's objects
// (the group handler made them current).
constexpr const char* kGenericRows[] = {"LIST",     "LISTNESTING", "TIMING",   "VIEW",   "CHART",      "PROFILECHART",
                                        "DRAW",     "COVERAGE",    "PROTOCOL", "METHOD", "XTRACK",     "REF",
                                        "BOOKMARK", "FIND",        "FINDALL",  "FINDCHANGE", "COMPARE", "GOTO"};
// The order has to match kGenericRows, since Generic uses the row value as an index: kFind is 13
// and entry 13 is "FIND". A new row has to go into both at the same place.
enum GenericRow : std::uintptr_t {
  kList, kListNesting, kTiming, kView, kChart, kProfileChart, kDraw, kCoverage, kProtocol, kMethod, kXTrack, kRef,
  kBookmark, kFind, kFindAll, kFindChange, kCompare, kGoto
};

int Generic(std::uintptr_t index) { return TRACE_RunGenericRow(kGenericRows[index]); }

// GET is the VIEW row run with a value of its own, which Generic cannot pass on.
int CmdGet(std::uintptr_t) { return TRACE_RunGenericRow("VIEW", 6); }

constexpr std::uint32_t kSub = kCmdSubCommand;

// The state commands, arming options and RESet the trace methods share;
// TRIGGER and Break stand between Arm and Init.
constexpr MethodActions kActions = {
    .disable = &PROBE_Disable,
    .off = &Off,
    .arm = &PROBE_Arm,
    .init = &Init,
    .snapshot = &PROBE_SnapShot,
    .reset = &Reset,
    .optionChanged = &PROBE_MarkSetupChanged,
};
constexpr MethodRowNames kNames = {.help = "emu:p."};
// Built once and used in two slices: rows 0 to 2 stand before TRIGGER and Break, rows 3 to 6 after
// them.
const auto g_stateRows = TRACE_MethodStateRows<&S, kActions>(kNames);

// The joined table is not const, because the METHOD, P and RP rows are disabled or locked at run
// time. Its address goes into the root row and the method hooks, so it has to stay one fixed
// object.
auto g_rows = TRACE_JoinRows(std::to_array<CommandEntry>({
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kSub, nullptr, "STATE", "  state  ", 0, &CmdState, "emu:p."},
    {kSub, "TV", "TVIEW", nullptr, 1, &CmdTriggerView, "emu:p."},
    {kSub, "L", "LIST", "  List   ", kList, &Generic, "emu:p.l"},
    {kSub, "LN", "LISTNESTING", "ListNesting", kListNesting, &Generic, "emu:p.ln"},
    {kSub, "T", "TIMING", " Timing  ", kTiming, &Generic, "emu:p.t"},
    {kSub, "V", "VIEW", "  View   ", kView, &Generic, "emu:p.v"},
    {kSub, "STAT", "STATISTIC", "STATistic", 0, &TRACE_StatisticCommands, "emu:p.c"},
    {kSub, "C", "CHART", "  Chart  ", kChart, &Generic, "emu:p.c"},
    {kSub, "PROC", "PROFILECHART", "PROfileChart", kProfileChart, &Generic, "emu:p.proc"},
    {kSub, "DRAW", nullptr, "  DRAW   ", kDraw, &Generic, "emu:p.draw"},
    {kSub, "COV", "COVERAGE", "COVerage ", kCoverage, &Generic, "emu:p.cov"},
    {kSub, "PROTO", "PROTOCOL", "PROTOcol ", kProtocol, &Generic, "emu:p.proto"},
    {kSub, "G", "GET", "   Get   ", 6, &CmdGet, "emu:p.g"},
    {kSub, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:p.m"},
    {kSub, "SIZE", nullptr, "  SIZE   ", 0, &CmdSize, "emu:p.size"},
    {kSub, "SEL", "SELECT", " SELect  ", 0, &CmdSelect, "emu:p.sel"},
    {kSub, "R", "RATE", "  Rate   ", 0, &CmdRate, "emu:p.r"},
    {kSub, "SC", "SYNCCLOCK", "SyncClock", 0, &CmdSyncClock, "emu:p.sc"},
    {kSub, "CSEL", "CSELECT", " CSELect ", 0, &CmdClockSelect, "emu:p.cs"},
    {kSub, "ASYNC", nullptr, "  ASYNC  ", 0, &CmdAsync, "emu:p.async"},
    {kSub, "TSYNC", nullptr, "  TSYNC  ", 0, &CmdSync, "emu:p.tsync"},
    {kSub, "TS", "TSELECT", " TSelect ", 0, &CmdTriggerSelect, "emu:p.ts"},
                             }),
                             TRACE_TriggerDelayRows<kDelays>(kSub, "emu:p."),
                             std::to_array<CommandEntry>({
    {kSub, "TO", "TOUT", "  TOut   ", 0, &CmdTriggerOut, "emu:p.to"},
    {kSub, "P", "PROGRAM", " Program ", 0, &CmdProgram, "emu:p.p"},
    {kSub, "RP", "REPROGRAM", "ReProgram", 0, &CmdReProgram, "emu:p.rp"},
    {kSub, "METHOD", nullptr, " METHOD  ", kMethod, &Generic, "emu:t.method"},
    // DisConfig: the bus-cycle decoding of the probe's records.
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(DISCONFIG_ProbeRows), nullptr, nullptr},
    {kSub, "XT", "XTRACK", " XTrack  ", kXTrack, &Generic, "emu:p.xt"},
                             }),
                             TRACE_SliceRows<0, 3>(g_stateRows),
                             std::to_array<CommandEntry>({
    {kSub, "TRIGGER", nullptr, " TRIGGER ", 0, &Recording<&PROBE_Trigger>, "emu:p.trigger"},
    {kSub, "B", "BREAK", "  Break  ", 0, &Recording<&PROBE_Break>, "emu:p.b"},
                             }),
                             TRACE_SliceRows<3, 7>(g_stateRows),
                             std::to_array<CommandEntry>({
    {kSub, "REF", nullptr, "   REF   ", kRef, &Generic, "emu:p.ref"},
    {kSub, "BM", "BOOKMARK", "BookMark ", kBookmark, &Generic, "emu:p.bm"},
    {kSub, "F", "FIND", "  Find   ", kFind, &Generic, "emu:p.f"},
    {kSub, "FA", "FINDALL", " FindAll ", kFindAll, &Generic, "emu:p.fa"},
    {kSub, "FC", "FINDCHANGE", "FindChange", kFindChange, &Generic, "emu:p.fc"},
    {kSub, "CP", "COMPARE", " ComPare ", kCompare, &Generic, "emu:p.cp"},
    {kSub, "GOTO", nullptr, "  GOTO   ", kGoto, &Generic, "emu:p.goto"},
    {kSub, "LOAD", nullptr, "  LOAD   ", 0, &CmdLoad, "emu:p.load"},
    {kSub, "FILE", nullptr, "  FILE   ", 1, &CmdLoad, "emu:p.file"},
    {kSub, "SAVE", nullptr, "  SAVE   ", 0, &CmdSave, "emu:p.save"},
    {kSub, "EXPORT", nullptr, " EXPORT  ", 1, &ANA_CmdExport, "emu:p.export"},
                             }),
                             TRACE_MethodResetRow<kActions>(kNames),
                             std::to_array<CommandEntry>({
    {kSub, "LOADPLD", nullptr, nullptr, 0, &CmdLoadPld, "emu:p.loadpld"},
    {kSub, "PLOAD", "PLOAD", nullptr, 0, &CmdPload, "emu:a.res"},
    // The timing compiler's diagnostic commands, hidden.
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(ZHTA_CommandTable()), nullptr, nullptr},
                             }));

// Starts locked, so PROBE cannot be entered until PROBE_SetCommandsPresent has reported a module
// and unlocked the row.
CommandEntry g_rootRows[] = {
    {kCmdGroup | kCmdLocked, "P", "PROBE", "  Probe  ", CBF_TableValue(g_rows.data()), &PROBE_CommandGroup,
     "emu:probe"},
    kEnd,
};

int StoreRow(std::uintptr_t value) { return PROBE_StoreSetup(value); }

// ---- STOre ------------------------------------------------------------------------------------------------

std::string ChannelName(std::int32_t channel) {
  char name[40] = {};
  // A channel without a name gives an empty string, and the STOre writer leaves such channels out
  // instead of writing a line that could not be read back.
  if (!NAME_FindByBit(channel, name)) return {};
  return name;
}

std::string Time(std::int64_t time) {
  char buffer[40] = {};
  const int n = FMT_Time(buffer, time);
  // A length of zero or less from the formatter gives an empty text.
  return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

std::string Pattern(std::uint32_t value, std::uint32_t mask) {
  char buffer[48] = {};
  FMT_BinMaskedPrefixed(buffer, value, mask);
  return buffer;
}

// These texts are indexed by the stored setup values, so their order has to follow the keyword
// tables above: kEdges follows g_edgeTable, kConditions follows g_conditionTable and kOuts follows
// g_outTable.
constexpr const char* kSpeeds[] = {"P.MODE 50MHZ", "P.MODE 100MHZ", "P.MODE 200MHZ", "P.MODE 400MHZ"};
constexpr const char* kEdges[] = {"NONE", "RISING", "FALLING", "BOTH"};
constexpr const char* kConditions[] = {" LOW", " HIGH", " FALLING", " RISING"};
constexpr const char* kOuts[] = {"A", "B", "C", "D", "E", "F", "BUSA"};
constexpr const char* kOutValues[] = {"OFF", "ON", "-"};

std::string SocModeKeyword(std::uint8_t code) {
  // Reverses the code of PROBE_SOC_ROWS: 0x42 gives 4 * 8 = 32 and 1 << 2 = 4, hence "4X32".
  const int width = (code >> 4) * 8;
  return std::to_string(1 << (code & 0x0F)) + "X" + std::to_string(width);
}

}  // namespace

CommandEntry* PROBE_CommandTable() { return g_rows.data(); }
bool PROBE_ViaTrace() { return g_viaTrace; }

int PROBE_CommandGroup(std::uintptr_t table) {
  // Entered as "P." the command makes the probe the current trace method first, so that the
  // generic rows work on its objects. By way of "Trace" the method is already selected.
  if (!g_viaTrace) {
    if (const TraceMethodHooks* h = TRACE_MethodHooks(kTraceMethodProbe); h && h->select) h->select();
  }
  // METHOD has a meaning only below "Trace". This and the MUX lock have to be set before the
  // sub-command is looked up, as the lookup works on these row flags.
  CBF_DisableKeyword(g_rows.data(), "METHOD", g_viaTrace ? 0 : 1);
  CBF_LockKeyword(g_rateTable, "M", C().soc ? 0 : 1);
  return CBF_SubCommand(table);
}

int PROBE_StoreSetup(std::uintptr_t) {
  // Without a probe nothing is written, and the store as a whole still succeeds.
  if (!PROBE_Present()) return 1;
  const ProbeSetup& s = S();
  const ProbeConfig& c = C();
  // The output is a script that is run line by line, so the order matters. The reset comes first,
  // to start from known defaults.
  COM_StoreLine("P.RESET");
  // The number comes before the clock mode because P.RATE with a number selects the fixed clock;
  // written the other way round, TRANSIENT or MUX would be lost on reading back.
  COM_StoreDec("P.RATE", s.rate);
  if (s.clockMode == ProbeClockMode::Transient) COM_StoreLine("P.RATE TRANSIENT");
  if (s.clockMode == ProbeClockMode::Mux) COM_StoreLine("P.RATE MUX");
  COM_StoreLine(kSpeeds[static_cast<int>(s.speed) & 3]);
  COM_StoreLine(s.stack ? "P.MODE STACK" : "P.MODE FIFO");
  if (c.soc) COM_StoreLine(("P.MODE " + SocModeKeyword(s.socMode)).c_str());
  COM_StoreOnOff("P.AUTOARM", s.autoArm);
  COM_StoreOnOff("P.SELFARM", s.selfArm);
  // Converts back to the records the user counts: a stored 1000 with shift 2 is written as 4000,
  // and CmdSize shifts that down to 1000 again. The widening comes before the shift, so the shift
  // itself cannot overflow.
  COM_StoreDec("P.SIZE", static_cast<std::int32_t>(std::int64_t{s.size} << c.shift));
  COM_StoreNewline();
  // Written before P.CSELECT and P.TSYNC.SELECT, which add missing inputs to the selection. Coming
  // later, this line would replace what they added.
  if (c.soc) {
    std::string line = "P.SELECT";
    for (std::int32_t channel : s.selected)
      if (const std::string name = ChannelName(channel); !name.empty()) line += " " + name;
    COM_StoreLine(line.c_str());
  }
  for (int k = 0; k < 4; ++k)
    COM_StoreLine(("P.SYNCCLOCK SCLK" + std::to_string(k) + " " + kEdges[static_cast<int>(s.syncClock[k]) & 3]).c_str());
  COM_StoreLine(("P.SYNCCLOCK WORD " + Pattern(s.wordValue, s.wordMask) + " " +
                 kEdges[static_cast<int>(s.wordEdge) & 3])
                    .c_str());
  // With no clock channel the command is written without an argument, which CmdClockSelect reads
  // as -1.
  COM_StoreLine(("P.CSELECT " + (s.clockSelect < 0 ? std::string() : c.clockName)).c_str());
  COM_StoreLine(("P.TPREDELAY " + TRACE_TriggerDelayText(s.preDelay, DelayTimeForm::Full)).c_str());
  COM_StoreTime("P.TWIDTH", s.triggerWidth);
  COM_StoreDec("P.TCOUNT", s.triggerCount);
  COM_StoreLine(("P.TDELAY " + TRACE_TriggerDelayText(s.delay, DelayTimeForm::Full)).c_str());
  // Comes before the P.TSELECT lines, because reading back a non-empty list turns TSYNC on and
  // PROGRAM off. The lines that follow then set the sources to their stored state.
  std::string sync = "P.TSYNC.SELECT";
  for (const ProbeSyncEntry& e : s.sync)
    if (const std::string name = ChannelName(e.channel); !name.empty())
      sync += " " + name + kConditions[static_cast<int>(e.condition) & 3];
  COM_StoreLine(sync.c_str());
  for (CommandEntry* row = g_sourceTable; row->flags; ++row) {
    // Sources that the present module does not offer are skipped, since their keywords would be
    // refused on reading back.
    if (row->flags & (kCmdDisabled | kCmdLocked)) continue;
    const char* name = row->longName ? row->longName : row->shortName;
    COM_StoreOnOff((std::string("P.TSELECT ") + name).c_str(), s.triggerSelect[row->value]);
  }
  // The stored value is limited to the last entry of kOutValues. "+" was stored as on, so it comes
  // back as ON.
  for (int k = 0; k < kProbeTriggerOuts; ++k)
    COM_StoreLine((std::string("P.TOUT ") + kOuts[k] + " " + kOutValues[std::min<int>(s.triggerOut[k], 2)]).c_str());
  COM_StoreLine((std::string("P.ASYNC.MODE ") + kAsyncModeNames[static_cast<int>(s.asyncMode) & 7]).c_str());
  COM_StoreLine(("P.ASYNC.TIME " + Time(s.asyncTime)).c_str());
  COM_StoreLine(("P.ASYNC.DATA " + Pattern(static_cast<std::uint32_t>(s.asyncData.value),
                                           static_cast<std::uint32_t>(s.asyncData.mask)))
                    .c_str());
  COM_StoreLine(s.asyncData.polarity ? "P.ASYNC.DATAPOL - " : "P.ASYNC.DATAPOL + ");
  COM_StoreLine(("P.ASYNC.CLOCK " + Pattern(static_cast<std::uint32_t>(s.asyncClock.value),
                                            static_cast<std::uint32_t>(s.asyncClock.mask)))
                    .c_str());
  COM_StoreLine(s.asyncClock.polarity ? "P.ASYNC.CLOCKPOL - " : "P.ASYNC.CLOCKPOL + ");
  COM_StoreNewline();
  return 1;
}

void PROBE_SetCommandsPresent(bool present) {
  EMU_LockRootRow("PROBE", present ? 0 : 1);
  // The group also serves the pods of the other modules.
  if (present) EMU_LockRootRow("POD", 0);
  else POD_UpdatePresence();
  // The program commands need a LARGE module; in these calls 0 unlocks a row and 1 locks it.
  CBF_LockKeyword(g_rows.data(), "P", present && C().large ? 0 : 1);
  CBF_LockKeyword(g_rows.data(), "RP", present && C().large ? 0 : 1);
  // TSelect PATTERN and PROGRAM need the program part of a LARGE module.
  CBF_LockKeyword(g_sourceTable, "PATTERN", present && C().large ? 0 : 1);
  CBF_LockKeyword(g_sourceTable, "P", present && C().large ? 0 : 1);
  // The row in the STOre table may be missing, so it is looked up and tested first.
  if (CommandEntry* row = CBF_FindByName(COM_DebuggerStoreTable, "PROBE")) {
    if (present) row->flags &= ~kCmdDisabled;
    else row->flags |= kCmdDisabled;
  }
  PULSE_SetPresent(present);
  // Comes last, after the row flags have been set, so that whoever reacts to the change sees the
  // final state.
  CBF_NoteTableChange();
}

void PROBE_RegisterCommands() {
  EMU_RegisterRootRows(g_rootRows);
  if (CommandEntry* row = CBF_FindByName(COM_DebuggerStoreTable, "PROBE")) row->handler = &StoreRow;
  PULSE_RegisterCommands();
  // "Trace" reaches this group while the probe is the trace method.
  if (const TraceMethodHooks* registered = TRACE_MethodHooks(kTraceMethodProbe)) {
    // The registered hooks are copied, completed with the command group and registered again,
    // which keeps the fields filled in elsewhere. The method has to be registered before this
    // runs; otherwise "Trace" gets no link to this group.
    TraceMethodHooks h = *registered;
    h.groupHandler = &PROBE_CommandGroup;
    h.groupTable = g_rows.data();
    h.viaTrace = &g_viaTrace;
    TRACE_RegisterMethod(h);
  }
  PROBE_SetStoreWriter(&PROBE_StoreSetup);
  // Their places in STOre DEFAULT and in the reset of all analyzers.
  EMU_SetStoreWriter(EmuStoreItem::Probe, &StoreRow);
  EMU_SetStoreWriter(EmuStoreItem::PulseP, &PULSE_StoreSetup);
  // The plus sign turns the lambda into a plain function pointer; it captures nothing, so that is
  // possible.
  ANA_RegisterBackendReset(AnaBackend::Pulse, +[](int) { PULSE_Reset(); });
  // At every initialisation: the rows follow the detection, the pulse
  // generator gets its defaults, and a LARGE module the default program.
  PROBE_SetPresenceHook(+[](bool present, bool large) {
    // The rows are locked or unlocked first, then the pulse generator is reset, and the default
    // program follows just for a LARGE module, the kind that has the program part.
    PROBE_SetCommandsPresent(present);
    PULSE_Reset();
    if (large) ZHTA_ZH_Reset(&PROBE_CompilerTable());
  });
  ZEV_ProvideCommonFunction("ZARNHOLLOW", &PROBE_FnPresent);
  CBF_NoteTableChange();
}

// ---- Script functions ----------------------------------------------------------------------------------

namespace {

// A state query first, as the displays make one.
void Query() {
  if (PROBE_Present()) PROBE_GetState(&PROBE_Source(), nullptr);
}

// A record of the object, after the state query a display makes first (a
// recording that runs, or a read-out not yet made, holds no records).
bool ReadObjectRecord(TraceObject* o, std::int64_t n, TraceRecord& out) {
  if (!o || !o->readFn || !o->firstCell) return false;
  // The query may change the range of records, so it has to come before First and Last are read. A
  // result of -1 means that there is nothing to read; an object without a state function skips
  // this step.
  if (o->stateFn && o->stateFn(o, nullptr) == -1) return false;
  // An empty object has Last below First. The range is checked on the 64-bit number before the
  // cast below, so 4294967301 is refused and does not wrap round to record 5.
  if (o->Last() < o->First() || n < o->First() || n > o->Last()) return false;
  TRACE_ClearRecord(out);
  return o->readFn(o, static_cast<std::int32_t>(n), &out, kTraceReadAll) == 0;
}

std::string UpperName(const void* const* args, int n) {
  std::string name(ZevArgText(args, n));
  // The lambda takes an unsigned char because toupper is undefined for negative values, which
  // plain characters above 127 can have.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  return name;
}

const ListItem* ChannelItem(const void* const* args, int n) {
  // A missing probe and an unknown name lead to the same error. The callers dereference the result
  // without a test, so they count on that error call not returning.
  const ListItem* item = PROBE_Present() ? NAME_Lookup(UpperName(args, n).c_str()) : nullptr;
  if (!item) PAR_FunctionError("##ANA_NOSCHAN");
  return item;
}

std::int64_t ItemValue(const TraceRecord& record, const ListItem& item, TraceObject* object) {
  // A byte count of zero is a single channel and is read as one bit; otherwise the item is a word
  // and its channels form the value.
  return item.byteCount == 0 ? NAME_GetChannelBit(record, item, object) : NAME_GetChannelValue(record, item, object);
}

}  // namespace

void PROBE_FnPresent(void* result, const void* const*) { ZevResultBool(result, PROBE_Present()); }

void PROBE_FnTrackRecord(void* result, const void* const*) {
  const TraceSource& s = PROBE_Source();
  // Without a tracking cell the result is 0. The record number is widened with its sign, so
  // negative records stay negative in the 64-bit result.
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(s.wantedCell ? *s.wantedCell : 0)));
}

void PROBE_FnMaxSize(void* result, const void* const*) {
  // The same formula as the capacity in CmdSize, so this is the largest value SIZE takes without a
  // warning.
  ZevResult64(result, static_cast<std::uint64_t>((std::int64_t{C().maxRecords} - 1) << C().shift));
}

void PROBE_FnRecords(void* result, const void* const*) {
  if (!PROBE_Present()) return ZevResult64(result, 0);
  // The query comes before the object is looked at, so the count belongs to the recording as it is
  // now.
  Query();
  const TraceObject* o = PROBE_CurrentObject();
  // Both ends count, so records -10 to 0 are 11. The sum is done in 64 bits, and a range that is
  // empty or reversed ends up as 0.
  const std::int64_t n = o && o->firstCell ? std::int64_t{o->Last()} - o->First() + 1 : 0;
  ZevResult64(result, static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0)));
}

void PROBE_FnRef(void* result, const void* const*) {
  const TraceObject* o = PROBE_CurrentObject();
  // With no object or no reference cell the result is TRACE_UNSET and not 0, because 0 can be a
  // real record number.
  const std::int32_t ref = o && o->refCell ? o->Ref() : TRACE_UNSET;
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(ref)));
}

void PROBE_FnState(void* result, const void* const*) {
  if (!PROBE_Present()) return ZevResult64(result, 0);
  Query();
  ZevResult64(result, PROBE_StateByte());
}

void PROBE_FnGet(void* result, const void* const* args) {
  // The name is checked before the inputs are read, so a wrong channel is reported without
  // touching the module.
  const ListItem* item = ChannelItem(args, 0);
  std::array<TraceRecordSlot, 2> slots{};
  if (PROBE_ReadInputs(slots.data()) != 0) PAR_FunctionError("#ANA_NOTREAD");
  // The record was read straight from the inputs and not from the recording, so the value is
  // decoded against the probe's own source object.
  ZevResult64(result, static_cast<std::uint64_t>(ItemValue(slots[0].record, *item, &PROBE_Source())));
}

void PROBE_FnRecordData(void* result, const void* const* args) {
  const ListItem* item = ChannelItem(args, 1);
  TraceObject* o = PROBE_CurrentObject();
  std::array<TraceRecordSlot, 2> slots{};
  // A record that cannot be read gives 0, while an unknown channel has already ended in an error.
  // A script therefore cannot tell a missing record from a low level by this value.
  if (!ReadObjectRecord(o, ZevArgSigned(args, 0), slots[0].record)) return ZevResult64(result, 0);
  ZevResult64(result, static_cast<std::uint64_t>(ItemValue(slots[0].record, *item, o)));
}

void PROBE_FnRecordTime(void* result, const void* const* args) {
  TraceObject* o = PROBE_Present() ? PROBE_CurrentObject() : nullptr;
  std::array<TraceRecordSlot, 2> slots{};
  // A record without a time stamp gives 0, the same as one that lies exactly on the zero point.
  if (!ReadObjectRecord(o, ZevArgSigned(args, 0), slots[0].record) || TRACE_TimeIsUnset(slots[0].record.timestamp))
    return ZevResult64(result, 0);
  // Time is counted from the zero point: a stamp of 5000 with the zero time at 5600 gives -600,
  // which the cast carries as its 64-bit pattern.
  ZevResult64(result, static_cast<std::uint64_t>(slots[0].record.timestamp - TRACE_ZeroTime));
}
