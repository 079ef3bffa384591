// The "PORT" command group: the set-up commands with their keywords, the
// state commands of the recording, the file commands and the generic trace
// commands run on the port analyzer's objects.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emucmd.h"
#include "emu/emuvalue.h"
#include "simul/simplugin.h"
#include "tools/store.h"
#include "trace/core/traceexport.h"
#include "trace/display/names.h"
#include "trace/items/signallist.h"
#include "trace/methods/methodcmd.h"
#include "trace/methods/triggerdelay.h"
#include "trace/port/portrec.h"
#include "trace/port/portsetup.h"
#include "trace/port/portwin.h"
#include "trace/tracecore.h"
#include "window/scr.h"

namespace {

// Parses the PORT command group and writes the results into the shared setup that PORT_Setup
// returns. Tables of CommandEntry rows name the words, and CBF calls the handler of the matching
// row with the number in that row. Since a handler gets no other argument, a few file-level
// variables carry the rest between an outer command and its keyword handler, and they must be set
// before the table is entered. A setting handler typically reads its arguments, checks for the end
// of the line, stores into the setup and then calls PORT_UpdateConfig, some with PORT_Init after
// it. The group handler refreshes the row locks and selects the port objects before it dispatches.
PortSetup& S() { return PORT_Setup(); }

// Compares the low four bits alone, so flags in the upper half of the state byte do not disturb
// the test.
bool Slave() { return (S().state & 0x0F) == kPortStateSlave; }

// Commands that take a keyword after a dot or a blank ("P.M.S", "P.M S").
int KeywordOf(CommandEntry* table) {
  // After a dot the word is looked up as a subcommand, otherwise as a keyword argument. Both ways
  // run the same rows, so one table serves both spellings.
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}

// The trigger settings clear the activity display before the update.
void UpdateTrigger() {
  PORT_ClearActivity();
  PORT_UpdateConfig();
}

// A recorder in the slave state is left as it is; in other states recording is switched off before
// a setting that must not change under it.
void OffUnlessSlave() {
  if (!Slave()) PORT_Off();
}

// ---- Channel lists ------------------------------------------------------------------------------

// Reads channel specifications of the signal-list kind until the line, or
// a word that no specification takes, ends them.
std::vector<std::int32_t> ReadChannels(int kind, bool (*stop)()) {
  // Channels are returned in typed order with duplicates kept, because ReadGroups ties value bits
  // to positions in the list. Callers deal with duplicates themselves, and must check what follows
  // the list, since the stopping word stays unread.
  std::vector<std::int32_t> channels;
  std::array<std::int32_t, 2 * kPortChannelCount> buffer{};
  for (;;) {
    CBF_SkipBlanks();
    // The stop test comes before each parse, so a word such as H that begins the levels is not
    // tried as a channel name first.
    if (CBF_AtEnd() || (stop && stop())) break;
    const int n = ANA_ParseSignalList(kind, buffer);
    // A count of zero or less means that the next word is no channel specification, which ends the
    // list without an error here.
    if (n <= 0) break;
    channels.insert(channels.end(), buffer.begin(), buffer.begin() + n);
  }
  return channels;
}

// Adds a multiplexed channel to the selection; "#port_nofreemux" when all
// places are taken.
void AddToSelection(std::int32_t channel) {
  // Direct channels and the ASYNC pseudo channel take no multiplexer place. The test also drops
  // the -1 that CmdControlSelect passes for "no channel".
  if (channel < kPortDirectChannels || channel == kPortAsyncChannel) return;
  std::vector<std::int32_t>& selected = S().selected;
  if (std::find(selected.begin(), selected.end(), channel) != selected.end()) return;
  // The limit is tested after the duplicate search, so naming a channel that is already selected
  // succeeds even when all places are taken. The push below relies on WIN_Error not returning.
  if (static_cast<int>(selected.size()) >= kPortMaxSelected) WIN_Error("#port_nofreemux");
  selected.push_back(channel);
}

// ---- Groups of channels with levels or conditions -------------------------------------------------

// What a group of TSYNC.SELECT, TSYNC.SIMPLE or SET gives its channels: a
// condition (or level) for all of them, or a value with a mask bit per
// channel (a set mask bit removes the channel).
struct GroupLevels {
  // Bit i of value and mask belongs to the i-th channel as typed, not to channel number i. With
  // channels 40, 41 and 42 and the value 5, channels 40 and 42 become high and 41 low.
  int condition = -1;  // -1: by value and mask
  std::uint64_t value = 0;
  std::uint64_t mask = 0;
};

// Carries the row number from TakeKeyword to ReadLevels, which resets it to -1 before each lookup.
int g_keyword = -1;
int TakeKeyword(std::uintptr_t value) {
  g_keyword = static_cast<int>(value);
  return 1;
}

// The row numbers are cast to PortCondition in ReadGroups. Low must stay 0 and High 1, because
// value bits are turned into the same two numbers there. The closing row with flags 0 ends the
// scan in AtLevels.
CommandEntry g_conditionTable[] = {
    {kCmdKeyword, "L", "LOW", "   Low   ", 0, &TakeKeyword, "emu:p.sync.sel"},
    {kCmdKeyword, "H", "HIGH", "  High   ", 1, &TakeKeyword, "emu:p.sync.sel"},
    {kCmdKeyword, "F", "FALLING", " Falling ", 2, &TakeKeyword, "emu:p.sync.sel"},
    {kCmdKeyword, "R", "RISING", " Rising  ", 3, &TakeKeyword, "emu:p.sync.sel"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
// Input levels have no edges, so the two edge words are left out and count as channel text in SET.
CommandEntry g_levelTable[] = {
    {kCmdKeyword, "L", "LOW", "   Low   ", 0, &TakeKeyword, "emu:p.set"},
    {kCmdKeyword, "H", "HIGH", "  High   ", 1, &TakeKeyword, "emu:p.set"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// AtLevels is passed as a plain function pointer without context, so ReadGroups leaves the table
// in use here before it reads the first group.
CommandEntry* g_levels = g_conditionTable;

// A condition word or a value comes next: the channel list of a group ends.
bool AtLevels() {
  // Looks at the text without moving the cursor, so that ReadLevels can parse the same word again.
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  // A digit always starts a value here, which means that inside a group a channel specification
  // after a blank cannot begin with one.
  if (std::isdigit(static_cast<unsigned char>(*text))) return true;
  for (const CommandEntry* row = g_levels; row->flags; ++row)
    for (const char* name : {row->shortName, row->longName}) {
      if (!name) continue;
      const std::size_t n = std::strlen(name);
      // The word has to end right after the name. Otherwise a channel whose name merely begins
      // with L or H would end the list.
      if (std::strncmp(text, name, n) == 0 && (text[n] == '\0' || text[n] == ' ' || text[n] == ',' || text[n] == '\n'))
        return true;
      // Lower-case words too.
      bool same = true;
      // The loop stops at the first difference, so a short text is not read past its terminator:
      // "l" against LOW fails at the second character. text[n] below is looked at after n
      // characters have matched.
      for (std::size_t k = 0; k < n && same; ++k)
        same = std::toupper(static_cast<unsigned char>(text[k])) == name[k];
      if (same && (text[n] == '\0' || text[n] == ' ' || text[n] == ',' || text[n] == '\n')) return true;
    }
  return false;
}

// Tries a condition word first and then a value. A word sets condition and leaves value and mask
// at 0; a value leaves condition at -1, which tells ReadGroups to go bit by bit.
GroupLevels ReadLevels() {
  GroupLevels g;
  g_keyword = -1;
  CBF_SkipBlanks();
  if (!CBF_AtEnd() && CBF_KeywordCall(g_levels)) {
    g.condition = g_keyword;
    return g;
  }
  // Channels without any level after them are a syntax error, not a default level.
  if (CBF_TypedArg(kParBitmask | kParIntKinds, " <value> ") == static_cast<int>(kParEmpty)) CBF_ErrSyntax();
  g.value = CBF_ArgResult().value;
  g.mask = CBF_ArgResult().mask;
  return g;
}

// The channels with their conditions of a sequence of groups; later entries
// of a channel replace earlier ones, masked channels are dropped.
std::vector<PortSyncCondition> ReadGroups(int kind, CommandEntry* levels, std::size_t limit) {
  // Must be set before ReadChannels runs, since AtLevels compares against this table.
  g_levels = levels;
  std::vector<PortSyncCondition> entries;
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd()) break;
    const std::vector<std::int32_t> channels = ReadChannels(kind, &AtLevels);
    // Text that is neither a channel nor the end of the line ends up here, which also keeps the
    // loop from running on without progress.
    if (channels.empty()) CBF_ErrSyntax();
    const GroupLevels g = ReadLevels();
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const std::int32_t channel = channels[i];
      // The old entry goes before the mask is looked at, so a masked channel also cancels what an
      // earlier group gave it. If channel 40 was set high and a later group masks it, it is
      // missing from the result.
      std::erase_if(entries, [channel](const PortSyncCondition& p) { return p.channel == channel; });
      int condition = g.condition;
      if (condition < 0) {
        // Value and mask hold 64 bits, so shifts are limited to the first 64 channels of a group.
        // Later ones are unmasked and get condition 0.
        if (i < 64 && ((g.mask >> i) & 1u)) continue;
        condition = i < 64 && ((g.value >> i) & 1u) ? 1 : 0;
      }
      entries.push_back({channel, static_cast<PortCondition>(condition)});
      // Tested after the push, so exactly limit entries are accepted. A repeated channel counts
      // once because its old entry was erased first.
      if (entries.size() > limit) CBF_ErrValueTooLarge();
    }
  }
  return entries;
}

// ---- Setting commands -----------------------------------------------------------------------------

int CmdSize(std::uintptr_t) {
  // Without an argument nothing is changed and the recording is not initialized.
  if (CBF_LastValue(" <records> ") == static_cast<int>(kParEmpty)) return 1;
  // The detour over 32 signed bits turns 0x80000000 into a negative number, which the lower limit
  // then refuses.
  const auto value = static_cast<std::int64_t>(static_cast<std::int32_t>(CBF_ArgResult().value));
  const int shift = PORT_Config().shift;
  // The size has to fill at least one unit of 2 to the power of shift records. With a shift of 1,
  // a size of 1 gives 0 and is refused, while 2 gives 1 and passes.
  if ((value >> shift) < 1) CBF_ErrValueTooSmall();
  if ((value >> shift) > (std::int64_t{S().depth} - 1) << shift) CBF_ErrValueTooLarge();
  S().size = static_cast<std::int32_t>(value);
  PORT_UpdateConfig();
  // Init comes after the update so that it starts from the new configuration; the mode and rate
  // commands keep the same order.
  PORT_Init();
  return 1;
}

// The argument is the row number, 0 for FIFO and 1 for STACK. The end of the line is checked
// before the store, so trailing text leaves the mode alone.
int ModeStack(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().stack = static_cast<std::uint8_t>(value);
  PORT_UpdateConfig();
  PORT_Init();
  return 1;
}

// The flag's member pointer is a template argument, so each flag gets its own plain function that
// fits into a command row.
template <std::uint8_t PortSetup::*Flag>
int ModeFlag(std::uintptr_t) {
  // Works on a copy that starts with the present value; the setup is written after the argument
  // has been parsed, and then as exactly 0 or 1.
  std::uint8_t v = S().*Flag;
  CBF_LastOnOff(&v);
  S().*Flag = v ? 1 : 0;
  PORT_UpdateConfig();
  PORT_Init();
  return 1;
}

CommandEntry g_modeTable[] = {
    {kCmdKeyword, "F", "FIFO", "  Fifo   ", 0, &ModeStack, "emu:p.m.f"},
    {kCmdKeyword, "S", "STACK", "  Stack  ", 1, &ModeStack, "emu:p.m.s"},
    {kCmdKeyword | kCmdLockGroup1, "100MHZ", nullptr, " 100MHZ  ", 0, &ModeFlag<&PortSetup::mhz100>, "emu:p.m.100mhz"},
    {kCmdKeyword | kCmdLockGroup1, "LATCH", nullptr, "  LATCH  ", 0, &ModeFlag<&PortSetup::latch>, "emu:p.m.latch"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int CmdMode(std::uintptr_t) { return KeywordOf(g_modeTable); }

// Switches the recorder off before the new rate reaches the configuration, then initializes. A
// slave keeps its state.
void RateChanged() {
  OffUnlessSlave();
  PORT_UpdateConfig();
  PORT_Init();
}

// Changes the mode alone; rate and sample period keep their last values.
int RateMode(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().rateMode = static_cast<PortRateMode>(value);
  RateChanged();
  return 1;
}

// The numbers are PortRateMode values and not row positions, hence 2 for MUX before 1 for
// TRANSIENT. The two value rows have no handler, as CmdRate parses the number itself once the
// keyword lookup has failed.
CommandEntry g_rateTable[] = {
    {kCmdKeyword, "F", "FIX", "   Fix   ", 0, &RateMode, "emu:p.r"},
    {kCmdKeyword, "M", "MUX", "   Mux   ", 2, &RateMode, "emu:p.r"},
    {kCmdKeyword, "T", "TRANSIENT", "Transient", 1, &RateMode, "emu:p.r"},
    {kCmdValueItem, nullptr, nullptr, " <freq>  ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <time>  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Any other rate is refused. Each of these divides kUnitsPerSecond without a remainder, so the
// sample period is exact: 50 MHz gives 256 units and 250 kHz gives 51200.
constexpr std::uint32_t kRates[] = {50000000, 25000000, 10000000, 5000000, 2500000, 1000000, 500000, 250000};
// Time arguments and sample periods are counted in these units; 20 ns are 256 of them.
constexpr std::uint64_t kUnitsPerSecond = 12800000000ull;

// The argument is a frequency with its unit ("25MHz", "500K"): digits, then
// K, M or H, then the end of the word or the "Hz" of K and M.
bool FrequencyWithUnit() {
  // Works on the text without moving the cursor, so either parser in CmdRate can start at the same
  // place.
  const char* text = CBF_ParseText();
  std::size_t q = CBF_ParseCursor();
  const std::size_t start = q;
  while (text[q] == '.' || std::isdigit(static_cast<unsigned char>(text[q]))) ++q;
  if (q == start) return false;
  const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(text[q])));
  // Plain numbers stop here, as "25000000" has no unit letter, and so do times like "100ns" and
  // "10us".
  if (unit != 'K' && unit != 'M' && unit != 'H') return false;
  const char next = static_cast<char>(std::toupper(static_cast<unsigned char>(text[q + 1])));
  // The second letter tells M for mega from milliseconds: "10MHz" has an H after the M and is a
  // frequency, "10ms" has an S and is left to the time parser. The Z is for a plain "Hz".
  return next == 'H' || next == 'Z' || next == '\0' || next == ' ' || next == '\t' || next == '\n';
}

int CmdRate(std::uintptr_t) {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) return 1;
  // A mode word is carried out completely by RateMode, so nothing is left to do.
  if (CBF_KeywordCall(g_rateTable)) return 1;
  std::uint64_t rate = 0;
  int type = static_cast<int>(kParInteger);
  if (FrequencyWithUnit()) {
    CBF_FrequencyArg(&rate);
  } else {
    // Stays kParInteger for a frequency with a unit, so that just a typed time is converted below.
    type = CBF_TypedArg(kParTime | kParIntKinds, " <freq> ");
    rate = CBF_ArgResult().value;
  }
  CBF_EndOfArgs();
  if (type == static_cast<int>(kParEmpty)) return 1;
  if (type == static_cast<int>(kParTime)) {
    // Guards the division in the next step.
    if (rate == 0) WIN_Error("##cbf_serror");
    // A period becomes a rate: 40 ns are 512 units and give 25000000. 30 ns are 384 units and give
    // 33333333, which the table below refuses.
    rate = kUnitsPerSecond / rate;
  }
  if (rate > 0xFFFFFFFFull) CBF_ErrValueTooLarge();
  // This also refuses a typed rate of 0, which keeps the division for the sample period valid.
  if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates)) WIN_Error("##cbf_serror");
  S().rate = static_cast<std::uint32_t>(rate);
  // Giving a rate leaves the MUX or TRANSIENT mode.
  S().rateMode = PortRateMode::Fix;
  S().samplePeriod = static_cast<std::int64_t>(kUnitsPerSecond / rate);
  RateChanged();
  return 1;
}

// The new condition is stored with the recorder already off, except on a slave.
int EnableValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  OffUnlessSlave();
  S().enable = static_cast<PortEnable>(value);
  PORT_UpdateConfig();
  WIN_StateMessage(value ? "enable: RUNNING" : "enable: ALWAYS");
  return 1;
}

CommandEntry g_enableTable[] = {
    {kCmdKeyword, "AL", "ALWAYS", " ALways  ", 0, &EnableValue, "emu:p.e"},
    {kCmdKeyword, "R", "RUNNING", " Running ", 1, &EnableValue, "emu:p.e"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int CmdEnable(std::uintptr_t) { return KeywordOf(g_enableTable); }

// Replaces the whole selection, so the command without channels clears it.
int CmdSelect(std::uintptr_t) {
  std::vector<std::int32_t> channels = ReadChannels(0, nullptr);
  CBF_EndOfArgs();
  std::vector<std::int32_t> selected;
  for (std::int32_t channel : channels) {
    // Direct channels and numbers past the last channel are passed over silently, so a group that
    // mixes both kinds can be given.
    if (channel < kPortDirectChannels || channel >= kPortChannelCount) continue;
    if (std::find(selected.begin(), selected.end(), channel) != selected.end()) continue;
    selected.push_back(channel);
  }
  // Counted after filtering, so skipped and repeated channels use no place. The old selection
  // survives an error because the new list is stored last.
  if (static_cast<int>(selected.size()) > kPortMaxSelected) CBF_ErrValueTooLarge();
  S().selected = std::move(selected);
  PORT_UpdateConfig();
  return 1;
}

bool g_asyncNamed = false;
int TakeAsync(std::uintptr_t) {
  g_asyncNamed = true;
  return 1;
}
CommandEntry g_asyncNameTable[] = {
    {kCmdKeyword, "ASYNC", nullptr, "  ASYNC  ", 0, &TakeAsync, "emu:p.csel"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Without an argument the control channel becomes -1, meaning none. From a list of several
// channels the first one is taken.
int CmdControlSelect(std::uintptr_t) {
  std::int32_t channel = -1;
  g_asyncNamed = false;
  CBF_SkipBlanks();
  if (!CBF_AtEnd() && CBF_KeywordCall(g_asyncNameTable)) {
    channel = kPortAsyncChannel;
  } else {
    const std::vector<std::int32_t> channels = ReadChannels(2, nullptr);
    if (!channels.empty()) channel = channels.front();
  }
  CBF_EndOfArgs();
  if (channel >= kPortChannelCount && channel != kPortAsyncChannel) CBF_ErrInvalidValue();
  // A multiplexed control channel needs a place in the selection; direct channels, ASYNC and -1
  // pass through without effect.
  AddToSelection(channel);
  S().controlChannel = channel;
  PORT_UpdateConfig();
  return 1;
}

// TSYNC.SELECT and TSYNC.SIMPLE.
void SetSync(bool simple) {
  // The whole line is parsed before the setup is touched, so a syntax error leaves the old
  // conditions in force.
  std::vector<PortSyncCondition> entries = ReadGroups(1, g_conditionTable, kPortMaxSync);
  CBF_EndOfArgs();
  // Multiplexed channels used in a condition also have to be in the selection.
  for (const PortSyncCondition& p : entries) AddToSelection(p.channel);
  PortSetup& s = S();
  s.sync = std::move(entries);
  // SIMPLE makes the sync condition the one trigger source and clears the delays, width and count
  // that earlier commands may have left.
  if (simple) {
    s.triggerSelect.fill(0);
    s.select(PortTriggerSource::Tsync) = 1;
    s.preDelay = PortDelay{};
    s.delay = PortDelay{};
    s.triggerWidth = 0;
    s.triggerCount = 0;
  }
  UpdateTrigger();
}

int SyncSelect(std::uintptr_t value) {
  SetSync(value != 0);
  return 1;
}

// Both words share SyncSelect; the 1 in the second row asks for the simple form.
CommandEntry g_syncTable[] = {
    {kCmdSubCommand | kCmdLockGroup1, "SEL", "SELECT", " SELect  ", 0, &SyncSelect, "emu:p.sync.sel"},
    {kCmdSubCommand | kCmdLockGroup1, "SIMPLE", nullptr, " SIMPLE  ", 1, &SyncSelect, "emu:p.sync.sel"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int CmdSync(std::uintptr_t) { return CBF_SubCommand(CBF_TableValue(g_syncTable)); }

// TSELECT and TOUT: an item and ON or OFF.
int g_itemTable = 0;  // 0 TSELECT, 1 TOUT
// The row number is the index into the array that g_itemTable picks, so rows and array elements
// must stay in step.
int ItemFlag(std::uintptr_t index) {
  PortSetup& s = S();
  std::uint8_t& flag = g_itemTable == 0 ? s.triggerSelect[index] : s.triggerOut[index];
  std::uint8_t v = flag;
  CBF_LastOnOff(&v);
  flag = v ? 1 : 0;
  // Trigger sources clear the activity display, while the outputs just update the configuration.
  if (g_itemTable == 0) UpdateTrigger();
  else PORT_UpdateConfig();
  return 1;
}

CommandEntry g_triggerSelectTable[] = {
    {kCmdKeyword, "BA", "BUSA", "  BusA   ", 0, &ItemFlag, "emu:p.ts"},
    {kCmdKeyword, "BB", "BUSB", "  BusB   ", 1, &ItemFlag, "emu:p.ts"},
    {kCmdKeyword, "BC", "BUSC", "  BusC   ", 2, &ItemFlag, "emu:p.ts"},
    {kCmdKeyword, "BD", "BUSD", "  BusD   ", 3, &ItemFlag, "emu:p.ts"},
    {kCmdKeyword, "TSYNC", nullptr, "  TSYNC  ", 4, &ItemFlag, "emu:p.ts"},
    {kCmdKeyword, "ASYNC", nullptr, "  ASYNC  ", 5, &ItemFlag, "emu:p.ts"},
    {kCmdKeyword, "T", "TRIGGER", " Trigger ", 6, &ItemFlag, "emu:p.ts"},
    {kCmdKeyword, "B", "BREAK", "  Break  ", 7, &ItemFlag, "emu:p.ts"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
// TRIGGER has index 4 here but 6 in TSELECT, so rows cannot be copied between the two tables
// unchanged.
CommandEntry g_triggerOutTable[] = {
    {kCmdKeyword, "BA", "BUSA", "  BusA   ", 0, &ItemFlag, "emu:p.to"},
    {kCmdKeyword, "BB", "BUSB", "  BusB   ", 1, &ItemFlag, "emu:p.to"},
    {kCmdKeyword, "BC", "BUSC", "  BusC   ", 2, &ItemFlag, "emu:p.to"},
    {kCmdKeyword, "BD", "BUSD", "  BusD   ", 3, &ItemFlag, "emu:p.to"},
    {kCmdKeyword, "T", "TRIGGER", " Trigger ", 4, &ItemFlag, "emu:p.to"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int CmdTriggerSelect(std::uintptr_t) {
  // Has to be set before the lookup, because ItemFlag runs inside it.
  g_itemTable = 0;
  return KeywordOf(g_triggerSelectTable);
}
int CmdTriggerOut(std::uintptr_t) {
  g_itemTable = 1;
  return KeywordOf(g_triggerOutTable);
}

// TWidth, TCount and TPreDelay also clear the activity display; TDelay does not.
constexpr TriggerDelayFields<PortSetup> kDelays = {
    .of = &PORT_Setup,
    .width = &PortSetup::triggerWidth,
    .count = &PortSetup::triggerCount,
    .preDelay = &PortSetup::preDelay,
    .delay = &PortSetup::delay,
    .triggerChanged = &UpdateTrigger,
    .delayChanged = +[] { PORT_UpdateConfig(); },
    .rules = {.percent = DelayPercentForm::Argument,
              .maxPercent = 0x7FFFFFFF,
              .negativeTooSmall = false,
              .countPrompt = " <count> "},
};

// ---- ASYNC -------------------------------------------------------------------------------------

constexpr const char* kAsyncModeNames[] = {"DATA",    "CLOCK",   "SYNC",    "LONGER",
                                           "SHORTER", "GLITCH+", "GLITCH-", "GLITCH"};

// The row number serves as the PortAsyncMode value and as the index into kAsyncModeNames, so the
// table, the enum and the names share one order. Number 5 reports "mode: GLITCH+".
int AsyncModeValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().asyncMode = static_cast<PortAsyncMode>(value);
  UpdateTrigger();
  WIN_StateMessage(std::string("mode: ") + kAsyncModeNames[value & 7]);
  return 1;
}

CommandEntry g_asyncModeTable[] = {
    {kCmdKeyword, "DATA", nullptr, "  DATA   ", 0, &AsyncModeValue, "emu:p.async.m"},
    {kCmdKeyword, "CLOCK", nullptr, "  CLOCK  ", 1, &AsyncModeValue, "emu:p.async.m"},
    {kCmdKeyword, "SYNC", nullptr, "  SYNC   ", 2, &AsyncModeValue, "emu:p.async.m"},
    {kCmdKeyword, "LONGER", nullptr, " LONGER  ", 3, &AsyncModeValue, "emu:p.async.m"},
    {kCmdKeyword, "SHORTER", nullptr, " SHORTER ", 4, &AsyncModeValue, "emu:p.async.m"},
    {kCmdKeyword, "GLITCH+", nullptr, " GLITCH+ ", 5, &AsyncModeValue, "emu:p.async.m"},
    {kCmdKeyword, "GLITCH-", nullptr, " GLITCH- ", 6, &AsyncModeValue, "emu:p.async.m"},
    {kCmdKeyword, "GLITCH", nullptr, " GLITCH  ", 7, &AsyncModeValue, "emu:p.async.m"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int CmdAsyncMode(std::uintptr_t) { return KeywordOf(g_asyncModeTable); }

// ASYNC.DATA and ASYNC.CLOCK: an 8-bit pattern with don't-care bits.
int CmdAsyncPattern(std::uintptr_t which) {
  const int type = CBF_TypedArg(kParBitmask | kParIntKinds, " <value> ");
  const std::uint64_t value = CBF_ArgResult().value;
  // The mask is taken for a bitmask argument; a plain number compares all eight bits.
  const std::uint64_t mask = type == static_cast<int>(kParBitmask) ? CBF_ArgResult().mask : 0;
  CBF_EndOfArgs();
  // Left empty, the command keeps the pattern and does not update the trigger.
  if (type == static_cast<int>(kParEmpty)) return 1;
  if (value > 0xFF) CBF_ErrValueTooLarge();
  PortAsyncPattern& p = which ? S().asyncClock : S().asyncData;
  p.value = static_cast<std::uint8_t>(value);
  p.mask = static_cast<std::uint8_t>(mask);
  UpdateTrigger();
  return 1;
}

// Points to the polarity byte that PolarityValue writes. CmdAsyncPolarity sets it just before the
// lookup, so the handler must not be reached by another way.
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
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int CmdAsyncPolarity(std::uintptr_t which) {
  g_polarity = which ? &S().asyncClock.polarity : &S().asyncData.polarity;
  return CBF_Keyword(g_polarityTable);
}

int CmdAsyncTime(std::uintptr_t) {
  const int type = CBF_TypedArg(kParTime | kParIntKinds, " <time> ");
  const auto time = static_cast<std::int64_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
  // Unlike an empty pattern, an empty time is stored, as 0.
  S().asyncTime = type == static_cast<int>(kParEmpty) ? 0 : time;
  UpdateTrigger();
  return 1;
}

int CmdAsyncState(std::uintptr_t) {
  CBF_EndOfArgs();
  return PORT_OpenAsyncWindow();
}

// In the rows for pattern and polarity the number picks the target: 0 is the data pattern, 1 the
// clock pattern.
CommandEntry g_asyncTable[] = {
    {kCmdSubCommand | kCmdLockGroup1, "VIEW", "STATE", "  state  ", 0, &CmdAsyncState, "emu:p.async."},
    {kCmdSubCommand | kCmdLockGroup1, "M", "MODE", "  Mode   ", 0, &CmdAsyncMode, "emu:p.async.m"},
    {kCmdSubCommand | kCmdLockGroup1, "D", "DATA", "  Data   ", 0, &CmdAsyncPattern, "emu:p.async.d"},
    {kCmdSubCommand | kCmdLockGroup1, "DPOL", "DATAPOL", " DataPOL ", 0, &CmdAsyncPolarity, "emu:p.async.dpol"},
    {kCmdSubCommand | kCmdLockGroup1, "C", "CLOCK", "  Clock  ", 1, &CmdAsyncPattern, "emu:p.async.c"},
    {kCmdSubCommand | kCmdLockGroup1, "CPOL", "CLOCKPOL", "ClockPOL ", 1, &CmdAsyncPolarity, "emu:p.async.cpol"},
    {kCmdSubCommand | kCmdLockGroup1, "T", "TIME", "  Time   ", 0, &CmdAsyncTime, "emu:p.async.td"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int CmdAsync(std::uintptr_t) { return CBF_SubCommand(CBF_TableValue(g_asyncTable)); }

// ---- Arming options, SET ------------------------------------------------------------------------

template <std::uint8_t PortSetup::*Flag>
int ArmOption(std::uintptr_t) {
  // Differs from ModeFlag in what follows the store: the windows are redrawn, but the
  // configuration is not updated and the recording is not initialized.
  std::uint8_t v = S().*Flag;
  CBF_LastOnOff(&v);
  S().*Flag = v ? 1 : 0;
  WIN_InvalidateAll();
  return 1;
}

// SET: the simulated input levels.
int CmdSet(std::uintptr_t) {
  constexpr std::size_t kMaxLevels = 256;
  // All groups are collected first, so a channel named twice reaches the simulator once, with its
  // last level.
  const std::vector<PortSyncCondition> entries = ReadGroups(4, g_levelTable, kMaxLevels);
  CBF_EndOfArgs();
  std::vector<int> bits;
  std::vector<std::uint8_t> values;
  for (const PortSyncCondition& p : entries) {
    bits.push_back(p.channel);
    values.push_back(static_cast<std::uint8_t>(static_cast<int>(p.condition) & 1));
  }
  // The two arrays run in parallel and end with this function, so the simulator can use the
  // pointers during the call alone. An empty line passes a count of 0.
  SIMUL_SetPortList(bits.data(), values.data(), static_cast<int>(bits.size()));
  return 1;
}

int CmdLongState(std::uintptr_t) {
  CBF_EndOfArgs();
  return PORT_OpenStateWindow(true);
}

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  return PORT_OpenStateWindow(false);
}

// ---- Generic rows -------------------------------------------------------------------------------

// The trace core's and trace display's rows, run on the port analyzer's
// objects (the group handler made them current).
constexpr const char* kGenericRows[] = {"LIST", "TIMING", "VIEW", "CHART", "PROFILECHART", "DRAW", "PROTOCOL",
                                        "REF", "BOOKMARK", "FIND", "FINDALL", "COMPARE", "GOTO"};
// These values index kGenericRows, so the order of both lists must be the same.
enum GenericRow : std::uintptr_t { kList, kTiming, kView, kChart, kProfileChart, kDraw, kProtocol, kRef, kBookmark,
                                   kFind, kFindAll, kCompare, kGoto };

int Generic(std::uintptr_t index) { return TRACE_RunGenericRow(kGenericRows[index]); }

// GET: the record view of the live sample.
int CmdGet(std::uintptr_t) { return TRACE_RunGenericRow("VIEW", 2); }

// Flags of the set-up rows; the lock group lets PORT_CommandGroup switch them together.
constexpr std::uint32_t kSet = kCmdSubCommand | kCmdLockGroup1;

// Several words share a handler: TEST runs the snapshot command, and AUTOTEST sets the same flag
// as SELFARM. SET starts locked until PORT_SetCommandsPresent finds the simulator.
auto g_rows = TRACE_JoinRows(std::to_array<CommandEntry>({
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "STATE", "  state  ", 0, &CmdState, "emu:p."},
    {kCmdSubCommand, "L", "LIST", "  List   ", kList, &Generic, "emu:p.l"},
    {kCmdSubCommand, "T", "TIMING", " Timing  ", kTiming, &Generic, "emu:p.t"},
    {kCmdSubCommand, "V", "VIEW", "  View   ", kView, &Generic, "emu:p.v"},
    {kCmdSubCommand, "STAT", "STATISTIC", "STATistic", 0, &TRACE_StatisticCommands, "emu:p.stat"},
    {kCmdSubCommand, "C", "CHART", "  Chart  ", kChart, &Generic, "emu:p.c"},
    {kCmdSubCommand, "PROC", "PROFILECHART", "PROfileChart", kProfileChart, &Generic, "emu:p.proc"},
    {kCmdSubCommand, "DRAW", nullptr, "  DRAW   ", kDraw, &Generic, "emu:p.draw"},
    {kCmdSubCommand, "PROTO", "PROTOCOL", "PROTOcol ", kProtocol, &Generic, "emu:p.proto"},
    {kCmdSubCommand, "G", "GET", "   Get   ", 2, &CmdGet, "emu:p.g"},
    {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", 0, &CmdSize, "emu:p.size"},
    // FIFO and STACK go to the simulator's recorder too; 100MHZ and LATCH
    // are the module's.
    {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:p.m"},
    {kSet, "SEL", "SELECT", " SELect  ", 0, &CmdSelect, "emu:p.sel"},
    {kSet, "R", "RATE", "  Rate   ", 0, &CmdRate, "emu:p.r"},
    {kSet, "E", "ENABLE", " Enable  ", 0, &CmdEnable, "emu:p.e"},
    {kSet, "TV", "TVIEW", nullptr, 0, &CmdLongState, "emu:p."},
    {kSet, "ASYNC", nullptr, "  ASYNC  ", 0, &CmdAsync, "emu:p.async"},
    {kSet, "TSYNC", nullptr, "  TSYNC  ", 0, &CmdSync, "emu:p.tsync"},
    {kSet, "TS", "TSELECT", " TSelect ", 0, &CmdTriggerSelect, "emu:p.ts"},
                             }),
                             TRACE_TriggerDelayRows<kDelays>(kSet, "emu:p."),
                             std::to_array<CommandEntry>({
    {kSet, "TO", "TOUT", "  TOut   ", 0, &CmdTriggerOut, "emu:p.to"},
    {kSet, "CSEL", "CSELECT", " CSELect ", 0, &CmdControlSelect, "emu:p.csel"},
    {kCmdSubCommand, "SLAVE", nullptr, "  SLAVE  ", 0, &PORT_CmdSlave, "emu:p.slave"},
    {kCmdSubCommand, "OFF", nullptr, "   OFF   ", 0, &PORT_CmdOff, "emu:p.off"},
    {kCmdSubCommand, "A", "ARM", "   Arm   ", 0, &PORT_CmdArm, "emu:p.a"},
    {kSet, "TRIGGER", nullptr, " TRIGGER ", 0, &PORT_CmdTrigger, "emu:p.trigger"},
    {kSet, "B", "BREAK", "  Break  ", 0, &PORT_CmdBreak, "emu:p.b"},
    {kCmdSubCommand, "I", "INIT", "  Init   ", 0, &PORT_CmdInit, "emu:p.i"},
    {kCmdSubCommand, "SS", "SNAPSHOT", "SnapShot ", 0, &PORT_CmdSnapShot, "emu:p.ss"},
    {kCmdSubCommand, "TEST", nullptr, nullptr, 0, &PORT_CmdSnapShot, nullptr},
    {kCmdSubCommand, "AA", "AUTOARM", " AutoArm ", 0, &ArmOption<&PortSetup::autoArm>, "emu:p.aa"},
    {kCmdSubCommand, "SA", "SELFARM", " SelfArm ", 0, &ArmOption<&PortSetup::selfArm>, "emu:p.sa"},
    {kCmdSubCommand, "ATEST", "AUTOTEST", nullptr, 0, &ArmOption<&PortSetup::selfArm>, nullptr},
    {kCmdSubCommand, "REF", nullptr, "   REF   ", kRef, &Generic, "emu:p.ref"},
    {kCmdSubCommand, "BM", "BOOKMARK", "BookMark ", kBookmark, &Generic, "emu:p.bm"},
    {kCmdSubCommand, "F", "FIND", "  Find   ", kFind, &Generic, "emu:p.f"},
    {kCmdSubCommand, "FA", "FINDALL", " FindAll ", kFindAll, &Generic, "emu:p.fa"},
    {kCmdSubCommand, "CP", "COMPARE", " ComPare ", kCompare, &Generic, "emu:p.cp"},
    {kCmdSubCommand, "GOTO", nullptr, "  GOTO   ", kGoto, &Generic, "emu:p.goto"},
    {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, &PORT_CmdLoad, "emu:p.load"},
    {kCmdSubCommand, "FILE", nullptr, "  FILE   ", 1, &PORT_CmdFile, "emu:p.file"},
    {kCmdSubCommand, "SAVE", nullptr, "  SAVE   ", 0, &PORT_CmdSave, "emu:p.save"},
    {kCmdSubCommand, "EXPORT", nullptr, " EXPORT  ", 1, &ANA_CmdExport, "emu:p.export"},
    {kCmdSubCommand | kCmdLocked, "SET", nullptr, "   SET   ", 0, &CmdSet, "emu:p.set"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &PORT_CmdReset, "emu:p.res"},
                             }));

// Takes the address of g_rows while it is initialized, so g_rows must stay defined above it. The
// row starts locked and is opened by PORT_SetCommandsPresent.
CommandEntry g_rootRows[] = {
    {kCmdGroup | kCmdLocked, "P", "PORT", "  Port   ", CBF_TableValue(g_rows.data()), &PORT_CommandGroup, "emu:p"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Gives PORT_StoreSetup the signature of a command handler, so that the store table and the store
// writer can both use it.
int StoreRow(std::uintptr_t) {
  PORT_StoreSetup();
  return 1;
}

}  // namespace

CommandEntry* PORT_CommandTable() { return g_rows.data(); }

int PORT_CommandGroup(std::uintptr_t table) {
  // Set anew on each PORT command, so the locks follow a change between simulator and hardware.
  CBF_LockFlag100Entries(g_rows.data(), PORT_OnSimulator() ? 1 : 0);
  // These tables hold lock-group rows of their own, which the call for the main table is not
  // given.
  for (CommandEntry* t : {g_asyncTable, g_syncTable, g_modeTable})
    CBF_LockFlag100Entries(t, PORT_OnSimulator() ? 1 : 0);
  // Must come before the dispatch, because the generic trace rows work on whatever objects are
  // current.
  PORT_SelectObjects();
  return CBF_SubCommand(table);
}

// Keeps three places in step: the root command, the PORT row of the store table and the SET
// command. SET opens when the analyzer is present and runs on the simulator; otherwise it is
// locked.
void PORT_SetCommandsPresent(bool present) {
  EMU_LockRootRow("PORT", present ? 0 : 1);
  if (CommandEntry* row = CBF_FindByName(COM_DebuggerStoreTable, "PORT")) {
    if (present) row->flags &= ~kCmdDisabled;
    else row->flags |= kCmdDisabled;
  }
  CBF_LockKeyword(g_rows.data(), "SET", present && PORT_OnSimulator() ? 0 : 1);
  CBF_NoteTableChange();
}

void PORT_RegisterCommands() {
  EMU_RegisterRootRows(g_rootRows);
  // A store table without a PORT row is accepted, and then no handler is set there.
  if (CommandEntry* row = CBF_FindByName(COM_DebuggerStoreTable, "PORT")) row->handler = &StoreRow;
  EMU_SetStoreWriter(EmuStoreItem::Port, &StoreRow);
  NameBackendHooks hooks;
  hooks.portUpdateConfig = +[] { PORT_UpdateConfig(); };
  NAME_SetBackendHooks(hooks);
  CBF_NoteTableChange();
}
