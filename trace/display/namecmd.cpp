// The NAME commands: user names, polarity, transient detection and colour
// marks of the analyzer channels, words and groups of channels, their reset,
// the STOre lines and the refresh of the back-ends' channel configuration.
//
// The channel rows are the rows of the item keyword table's channel tables;
// the keyword table is built again from the item master rows whenever the
// analyzer configuration changes.  A user name therefore lives in the master
// row (its label, which lists and charts show) and, for the time until the
// next build, in the keyword row too; what a name replaces (the row's own
// keyword and label) and the settings of the channel are kept here, per
// channel, so that both survive the builds.
#include "trace/display/names.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/storewrite.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "tools/store.h"
#include "trace/core/tracemethod.h"
#include "trace/items/channels.h"
#include "trace/items/itemparse.h"
#include "trace/items/itemtable.h"
#include "trace/items/listitem.h"

namespace {

constexpr int kLabelWidth = 12;
constexpr int kNameMax = 12;
constexpr int kMaxItems = 800;
constexpr std::uint32_t kChangedNames = 0x10;
constexpr std::uint32_t kNoTransientSettings = 0x400;  // of the hardware flag word
constexpr int kJaxtel = 0x49;

// ---- What is kept of each channel ---------------------------------------------------------

struct ChannelKey {
  int prefix;
  ItemColumn column;
  std::intptr_t channel;
  bool operator<(const ChannelKey& other) const {
    return std::tie(prefix, column, channel) < std::tie(other.prefix, other.column, other.channel);
  }
};

struct ChannelState {
  std::string keyword;    // the row's own keyword ("0" of p.0)
  std::string home;       // the label the row had before its user name
  std::string userName;   // without prefix, upper case; empty: none
  std::string label;      // the label of the user name (12 characters)
  int polarity = 0;
  int transient = 1;
  int mark = 0;
};

struct NameState {
  std::map<ChannelKey, ChannelState> channels;
  NameDialogState dialog;
  std::string selection;
  std::vector<std::string> commandTexts;  // the selection list's entries as commands write them
  // The dialog's current row again after a build of the keyword table: by
  // the master item it stands for (channels) or by its label (definitions).
  std::uintptr_t currentValue = 0;
  std::string currentLabel;
};
NameState g_state;

// The back-ends register their rebuilds once at start-up; the resets keep them.
NameBackendHooks g_hooks;

// Names of keyword rows given at run time; kept for the life of the program
// (a retired keyword table may still point at them).
std::set<std::string> g_interned;
const char* Intern(const std::string& text) { return g_interned.insert(text).first->c_str(); }

void ResetState() { g_state = NameState{}; }
KvnResetRegistration g_nameReset(&ResetState);

// ---- Rows ------------------------------------------------------------------------------------

bool IsItemRow(const CommandEntry& row) { return row.value != 0 && row.handler == &ANA_ItemKeywordHandler; }
bool IsGroupRow(const CommandEntry& row) { return row.value != 0 && row.handler == &ANA_GroupKeywordHandler; }
ListItem* RowItem(const CommandEntry& row) { return reinterpret_cast<ListItem*>(row.value); }
bool IsDefinitionPrefix(int prefix) { return prefix == 'w' || prefix == 'g'; }

bool IsChannelRow(const CommandEntry& row, int prefix) {
  if (IsDefinitionPrefix(prefix)) return prefix == 'w' ? IsItemRow(row) : IsGroupRow(row);
  return IsItemRow(row) && RowItem(row)->byteCount == 0;
}

bool TakesSettings(int prefix);

// A channel takes polarity, transient and colour settings when it is a
// single input bit of a kind that has them (analog inputs and the pattern
// generator's outputs take none).
bool IsConfigurable(const CommandEntry& row, int prefix) {
  return TakesSettings(prefix) && IsChannelRow(row, prefix) && RowItem(row)->byteIndex != kItemAnalog;
}

std::string Trim(const char* text) {
  std::string s;
  for (const char* c = text ? text : ""; *c && *c != '\x01'; ++c) s += *c;
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool StartsWithNoCase(const std::string& text, const std::string& start) {
  if (text.size() < start.size()) return false;
  for (std::size_t k = 0; k < start.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(text[k])) != std::toupper(static_cast<unsigned char>(start[k])))
      return false;
  return true;
}

// The text of a label after its prefix ("DATA" of "p.DATA").
std::string AfterPrefix(const std::string& label) {
  const auto dot = label.find('.');
  return dot == std::string::npos ? label : label.substr(dot + 1);
}

ChannelKey KeyOf(const CommandEntry& row, int prefix) {
  const ListItem* item = RowItem(row);
  return {prefix, item->column, item->channel};
}

// The state kept for a channel row, null when none.  A state whose label the
// row no longer shows (the back-end built its channel rows again) is gone.
ChannelState* StateOf(const CommandEntry& row, int prefix) {
  if (!IsChannelRow(row, prefix) || IsDefinitionPrefix(prefix)) return nullptr;
  auto it = g_state.channels.find(KeyOf(row, prefix));
  if (it == g_state.channels.end()) return nullptr;
  if (!it->second.userName.empty() && Trim(RowItem(row)->name) != Trim(it->second.label.c_str())) {
    g_state.channels.erase(it);
    return nullptr;
  }
  return &it->second;
}

ChannelState& MakeState(const CommandEntry& row, int prefix) {
  if (ChannelState* state = StateOf(row, prefix)) return *state;
  ChannelState& state = g_state.channels[KeyOf(row, prefix)];
  state = ChannelState{};
  state.home = Trim(RowItem(row)->name);
  state.keyword = AfterPrefix(state.home);
  return state;
}

// The row's own keyword: for channels the name it had before its user name,
// for words and groups the defined name.
std::string OwnKeyword(const CommandEntry& row, int prefix) {
  if (const ChannelState* state = StateOf(row, prefix)) return state->keyword;
  return AfterPrefix(Trim(row.label));
}

// Writes the label into the master row and the keyword row: lists and
// charts show it, and the row is found by it until the next build.
void ApplyLabel(CommandEntry& row, const std::string& label) {
  ListItem* item = RowItem(row);
  std::memset(item->name, 0, sizeof item->name);
  std::memcpy(item->name, label.data(), std::min(label.size(), sizeof item->name - 1));
  row.label = item->name;
  // The short and long names as the keyword table's build makes them.
  const std::string text = AfterPrefix(Trim(item->name));
  std::string shortName, longName;
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) shortName += c;
    longName += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  row.shortName = shortName.empty() ? nullptr : Intern(shortName);
  row.longName = (longName.empty() || longName == shortName) ? nullptr : Intern(longName);
  CBF_NoteTableChange();
}

// ---- Presence and locking ---------------------------------------------------------------------

enum PrefixIndex { kRowWord, kRowGroup, kRowPort, kRowExt, kRowSoc, kRowIntegrator, kRowJaxtel, kRowPattern, kRowNode };

void LockPrefixRows() {
  CBF_UnlockTable(NAME_PrefixRows);
  const ItemConfig& c = ANA_ItemConfig();
  const bool noTransients = (EMU_HardwareFlags() & kNoTransientSettings) != 0;
  const bool locked[] = {false,
                         false,
                         !c.portAnalyzer,
                         noTransients || (!c.portAnalyzer && !c.probe),
                         !c.probe,
                         !c.integrator,
                         !c.jaxtel,
                         !c.patternGenerator,
                         false};
  for (int k = 0; k <= kRowNode; ++k)
    if (locked[k]) NAME_PrefixRows[k].flags |= kCmdLocked;
}

// The following command works on the analyzer's trace objects and item tables.
void SelectAnalyzerSlots() {
  if (const TraceMethodHooks* hooks = TRACE_MethodHooks(kTraceMethodAnalyzer); hooks && hooks->select)
    hooks->select();
}

int GroupHandler(std::uintptr_t table) {
  LockPrefixRows();
  SelectAnalyzerSlots();
  return CBF_SubCommand(table);
}

// ---- Arguments --------------------------------------------------------------------------------

// Reads a channel argument: the prefix, then the channel in the prefix's
// table (by its own keyword, else as the trace items find it).  False when
// no argument follows.
bool ReadChannel(NameRow& out) {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) return false;
  CBF_Push(NAME_PrefixRows);
  CBF_ScanKeyword();
  CommandEntry* prefixRow = CBF_FindEntry(NAME_PrefixRows);
  if (!prefixRow) {
    // A locked prefix is told apart from an unknown one.
    std::vector<std::uint32_t> flags;
    for (CommandEntry* row = NAME_PrefixRows; row->flags != 0; ++row) {
      flags.push_back(row->flags);
      row->flags &= ~kCmdLocked;
    }
    const bool known = CBF_FindEntry(NAME_PrefixRows) != nullptr;
    for (std::size_t k = 0; k < flags.size(); ++k) NAME_PrefixRows[k].flags = flags[k];
    if (known) CBF_ErrLocked();
    CBF_ErrSyntax();
  }
  CBF_Accept(prefixRow);
  const int prefix = static_cast<int>(prefixRow->value);
  CommandEntry* table = NAME_PrefixTable(prefix);
  if (!IsDefinitionPrefix(prefix) && table && !CBF_AtEnd()) {
    const std::size_t start = CBF_ParseCursor();
    CBF_ScanKeyword();
    const std::string token = CBF_KeywordToken();
    std::vector<NameRow> rows;
    NAME_CollectRows(table, prefix, rows);
    // A channel's own keyword comes before the user names of other channels.
    for (const NameRow& r : rows) {
      if (!(r.row->flags & kCmdDisabled) && Upper(OwnKeyword(*r.row, prefix)) == token) {
        CBF_Push(table);
        CBF_Accept(r.row);
        CBF_SkipBlanks();
        out = r;
        return true;
      }
    }
    CBF_SetParseCursor(start);
  }
  const CommandEntry* row = NAME_FindRowByPrefix(prefix);
  if (!row) return false;
  out.row = const_cast<CommandEntry*>(row);
  out.prefix = prefix;
  return true;
}

// The name given to a channel or definition: its prefix in front (unless
// it has it), upper case with the prefix in lower case.
std::string PrefixedName(std::string text, int prefix) {
  const std::string own = NAME_PrefixText(prefix);
  if (!StartsWithNoCase(text, own)) text = own + text;
  text = Upper(text);
  for (std::size_t k = 0; k < own.size(); ++k)
    text[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[k])));
  return text;
}

CommandEntry g_polarityRows[] = {
    {kCmdKeyword, "+", nullptr, "    +    ", 0, nullptr, nullptr},
    {kCmdKeyword, "-", nullptr, "    -    ", 1, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Transient kinds in the low byte, colour marks from 0x100.
constexpr std::uintptr_t kMarkRow = 0x100;
enum ConfigIndex { kCfgT, kCfgFt, kCfgRt, kCfgNt, kCfgSync, kCfgNormal, kCfgRed, kCfgMark };
CommandEntry g_configRows[] = {
    {kCmdKeyword, "T", "TRANSIENT", "Transient", 1, nullptr, nullptr},
    {kCmdKeyword, "FT", "FALLINGTRANSIENT", "FallingTransient", 4, nullptr, nullptr},
    {kCmdKeyword, "RT", "RISINGTRANSIENT", "RisingTransient", 5, nullptr, nullptr},
    {kCmdKeyword, "NT", "NOTRANSIENT", "NoTransient", 3, nullptr, nullptr},
    {kCmdKeyword, "S", "SYNC", "  Sync   ", 2, nullptr, nullptr},
    {kCmdKeyword, "N", "NORMAL", " Normal  ", kMarkRow | 0, nullptr, nullptr},
    {kCmdKeyword, "R", "RED", "   Red   ", kMarkRow | 1, nullptr, nullptr},
    {kCmdKeyword, "M", "MARK", "  Mark   ", kMarkRow | 2, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The transient keywords that the kind of channel accepts.
void LockConfigRows(int prefix) {
  CBF_UnlockTable(g_configRows);
  const bool none = (EMU_HardwareFlags() & kNoTransientSettings) != 0;
  const bool edges = prefix == 'i' || prefix == 'n';
  auto lock = [](int index, bool on) {
    if (on) g_configRows[index].flags |= kCmdLocked;
  };
  lock(kCfgT, none);
  lock(kCfgNt, none);
  lock(kCfgFt, none || !edges);
  lock(kCfgRt, none || !edges);
  lock(kCfgSync, none || prefix != 'x');
}

void LockTransientRows() {
  for (int k = kCfgT; k <= kCfgSync; ++k) g_configRows[k].flags |= kCmdLocked;
}

// An optional keyword of the table; null when none follows.
const CommandEntry* OptionalKeyword(CommandEntry* table) {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) return nullptr;
  CBF_TryKeyword(table);
  return CBF_FoundEntry();
}

bool TakesSettings(int prefix) {
  return prefix == 'x' || prefix == 's' || prefix == 'i' || prefix == kJaxtel || prefix == 'p' || prefix == 'n';
}

void NoteChange(bool changeBit) {
  if (changeBit) EMU_SetPendingUpdateFlags(kChangedNames);
  NAME_ChannelNamesChanged() = true;
}

// ---- The dialog's current row -------------------------------------------------------------------

void RememberCurrent() {
  const NameDialogState& d = g_state.dialog;
  g_state.currentValue = d.current ? d.current->value : 0;
  g_state.currentLabel = d.current ? Trim(d.current->label) : std::string();
}

// After a build of the keyword table the current row is looked up again.
void FindCurrentAgain() {
  NameDialogState& d = g_state.dialog;
  if (!d.current) return;
  d.current = nullptr;
  std::vector<NameRow> rows;
  NAME_CollectRows(NAME_PrefixTable(d.currentPrefix), d.currentPrefix, rows);
  for (const NameRow& r : rows) {
    const bool same = IsDefinitionPrefix(r.prefix) ? Trim(r.row->label) == g_state.currentLabel
                                                   : r.row->value == g_state.currentValue;
    if (same) {
      d.current = r.row;
      return;
    }
  }
}

void RebuildTables() {
  NAME_RebuildTables();
  FindCurrentAgain();
}

// ---- STOre ----------------------------------------------------------------------------------------

std::string UpperPrefix(int prefix) { return Upper(NAME_PrefixText(prefix)); }

void StoreChannel(const CommandEntry& row, int prefix) {
  const ChannelState* state = StateOf(row, prefix);
  const bool configurable = IsConfigurable(row, prefix);
  const ChannelState defaults;
  const ChannelState& s = state ? *state : defaults;
  const bool named = !s.userName.empty();
  const bool settings = configurable && (s.polarity != 0 || s.transient != 1 || s.mark != 0);
  if (!named && !settings) return;
  std::string line = "NAME.SET " + NAME_CommandPrefix(prefix) + OwnKeyword(row, prefix) + " ";
  line += named ? UpperPrefix(prefix) + s.userName : std::string(",");
  if (configurable) {
    line += " ";
    if (s.polarity == 1) line += " -";
    static const char* const kTransients[] = {"", "", " SYNC", " NOTRANSIENT", " FALLINGTRANSIENT",
                                              " RISINGTRANSIENT"};
    if (s.transient >= 2 && s.transient <= 5) line += kTransients[s.transient];
    if (s.mark == 1) line += " RED";
    if (s.mark == 2) line += " MARK";
  }
  COM_StoreLine(line.c_str());
}

std::string ChannelName(std::int32_t channel) {
  char name[32];
  NAME_FindByBit(channel, name);
  return name;
}

// The definition row of a word or group table with that label; null when none.
CommandEntry* FindDefinition(CommandEntry* table, const std::string& label) {
  for (CommandEntry* row = table; row && row->flags != 0; ++row) {
    if (row->flags & (kCmdDisabled | kCmdLocked)) continue;
    if (row->label && Upper(Trim(row->label)) == Upper(Trim(label.c_str()))) return row;
  }
  return nullptr;
}

// Calls fn for the rows of every channel prefix (not the words and groups),
// prefix by prefix, each prefix's rows in table order.
template <typename Fn>
void ForEachChannelRow(Fn&& fn) {
  for (const CommandEntry* p = NAME_PrefixRows; p->flags != 0; ++p) {
    const int prefix = static_cast<int>(p->value);
    if (IsDefinitionPrefix(prefix)) continue;
    std::vector<NameRow> rows;
    NAME_CollectRows(NAME_PrefixTable(prefix), prefix, rows);
    for (const NameRow& r : rows) fn(r);
  }
}

}  // namespace

// ---- Prefixes and labels --------------------------------------------------------------------------

CommandEntry NAME_PrefixRows[] = {
    {kCmdGroup, "W", "WORD", "  Word   ", 'w', nullptr, nullptr},
    {kCmdGroup, "G", "GROUP", "  Group  ", 'g', nullptr, nullptr},
    {kCmdGroup, "P", "PORT", "  Port   ", 'p', nullptr, nullptr},
    {kCmdGroup, "X", "EXT", "   eXt   ", 'x', nullptr, nullptr},
    {kCmdGroup, "S", "SOC", "   Soc   ", 's', nullptr, nullptr},
    {kCmdGroup, "I", "INTEGRATOR", "Integrator", 'i', nullptr, nullptr},
    {kCmdGroup, "JX", "JAXTEL", " Jaxtel  ", kJaxtel, nullptr, nullptr},
    {kCmdGroup, "P", "PATTERN", "Pattern ", 'P', nullptr, nullptr},
    {kCmdGroup, "N", "NODE", "  Node   ", 'n', nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry* NAME_PrefixTable(int prefix) {
  switch (prefix) {
    case 'w': return NAME_WordTable();
    case 'g': return NAME_GroupTable();
    case 'p': return ANA_ChannelKeywordTable(kTopPort);
    case 'x': return ANA_ChannelKeywordTable(kTopExt);
    case 's': return ANA_ChannelKeywordTable(kTopSoc);
    case 'i': return ANA_ChannelKeywordTable(kTopIntegrator);
    case kJaxtel: return ANA_ChannelKeywordTable(kTopJaxtel);
    case 'P': return ANA_ChannelKeywordTable(kTopPattern);
    case 'n': return ANA_ChannelKeywordTable(kTopNode);
    default: return nullptr;
  }
}

std::string NAME_PrefixText(int prefix) {
  switch (prefix) {
    case 'w': case 'g': case 'p': case 'x': case 's': case 'i': case 'n':
      return std::string(1, static_cast<char>(prefix)) + ".";
    case kJaxtel: return "jx.";
    case 'P': return "p.";
    default: return {};
  }
}

std::string NAME_CommandPrefix(int prefix) {
  // "P." reaches the port row, so pattern rows are written by their long prefix.
  if (prefix == 'P') return "PATTERN.";
  return Upper(NAME_PrefixText(prefix));
}

std::string NAME_FormatLabel(const std::string& text) {
  if (text.size() >= static_cast<std::size_t>(kLabelWidth)) return text.substr(0, kLabelWidth);
  const std::size_t left = (kLabelWidth - text.size()) / 2;
  return std::string(left, ' ') + text + std::string(kLabelWidth - text.size() - left, ' ');
}

void NAME_CheckName(const std::string& name, int prefix) {
  // The limits follow from the prefix the name was given, not from where
  // its text has a dot: ".A" after "p." is no three-letter prefix.
  const std::size_t length = NAME_PrefixText(prefix).size();
  const std::size_t least = length + 1, most = length == 0 ? 10 : 12;
  if (name.size() < least || name.size() > most) CBF_ErrSyntax();
  if (name.find_first_of("./", length) != std::string::npos) CBF_ErrSyntax();
}

void NAME_CollectRows(CommandEntry* table, int prefix, std::vector<NameRow>& out) {
  for (CommandEntry* row = table; row && row->flags != 0; ++row) {
    if (CBF_Kind(*row) == kCmdNested || row->handler == &ANA_SubTableKeywordHandler) {
      NAME_CollectRows(CBF_ValueTable(row->value), prefix, out);
      continue;
    }
    if (IsChannelRow(*row, prefix)) out.push_back({row, prefix});
  }
}

void NAME_ResetChannel(CommandEntry* row, int prefix) {
  if (!row || !IsChannelRow(*row, prefix) || IsDefinitionPrefix(prefix)) return;
  const ChannelState* state = StateOf(*row, prefix);
  if (!state) return;  // the row shows its own label and the defaults
  if (!state->userName.empty()) ApplyLabel(*row, NAME_FormatLabel(state->home));
  g_state.channels.erase(KeyOf(*row, prefix));
}

void NAME_Changed() {
  NoteChange(true);
  RebuildTables();
  ForEachChannelRow([](const NameRow& r) { NAME_ResetChannel(r.row, r.prefix); });
  g_state.channels.clear();
  NAME_DeleteWord(nullptr);
  NAME_DeleteGroup(nullptr);
  if (IsDefinitionPrefix(g_state.dialog.currentPrefix)) g_state.dialog.current = nullptr;
  NAME_RefreshChannelLists();
}

void NAME_RefreshChannelLists() {
  if (!NAME_ChannelNamesChanged()) return;
  struct Lists {
    std::string selection;
    std::vector<std::string> commands;
  } lists;
  NAME_EnumerateAll(
      [](const ListItem*, const char*, const CommandEntry* row, int prefix, void* context) {
        auto& l = *static_cast<Lists*>(context);
        const std::string keyword = OwnKeyword(*row, prefix);
        l.selection += NAME_PrefixText(prefix) + keyword + ",";
        l.commands.push_back(NAME_ChannelCommandText(prefix, keyword));
      },
      3, &lists);
  FindCurrentAgain();
  g_state.selection = std::move(lists.selection);
  g_state.commandTexts = std::move(lists.commands);
  NAME_ChannelNamesChanged() = false;
  if (g_hooks.portUpdateConfig) g_hooks.portUpdateConfig();
  if (g_hooks.hslaConfigChanged) g_hooks.hslaConfigChanged();
  if (g_hooks.hslaBuildConfig) g_hooks.hslaBuildConfig();
  if (g_hooks.probeUpdateConfig) g_hooks.probeUpdateConfig();
  if (g_hooks.anaprobeUpdateConfig) g_hooks.anaprobeUpdateConfig();
}

const std::string& NAME_ChannelSelectionList() { return g_state.selection; }

const std::vector<std::string>& NAME_ChannelCommandTexts() { return g_state.commandTexts; }

std::string NAME_ChannelCommandText(int prefix, const std::string& keyword) {
  // Only the pattern rows need their long prefix; the others keep the text
  // they show, which commands read in either case.
  return (prefix == 'P' ? NAME_CommandPrefix(prefix) : NAME_PrefixText(prefix)) + keyword;
}

void NAME_SetBackendHooks(const NameBackendHooks& hooks) { g_hooks = hooks; }
const NameBackendHooks& NAME_BackendHooks() { return g_hooks; }

NameDialogState& NAME_DialogState() { return g_state.dialog; }

void NAME_SetCurrent(CommandEntry* row, int prefix) {
  NameDialogState& d = g_state.dialog;
  d = NameDialogState{};
  d.current = row;
  d.currentPrefix = prefix;
  if (row) {
    d.channelText = NAME_PrefixText(prefix) + OwnKeyword(*row, prefix);
    d.kind = prefix;
    if (const ChannelState* state = StateOf(*row, prefix)) d.userName = state->userName;
    if (IsDefinitionPrefix(prefix)) d.userName = AfterPrefix(Trim(row->label));
    if (IsConfigurable(*row, prefix)) {
      const ChannelState* state = StateOf(*row, prefix);
      const ChannelState defaults;
      const ChannelState& s = state ? *state : defaults;
      d.polarity = s.polarity;
      d.transient = s.transient;
      d.mark = s.mark;
    }
  }
  RememberCurrent();
}

const NameChannelSettings* NAME_ChannelSettings(const CommandEntry* row, int prefix) {
  static NameChannelSettings settings;
  if (!row || !IsChannelRow(*row, prefix) || IsDefinitionPrefix(prefix)) return nullptr;
  const ChannelState* state = StateOf(*row, prefix);
  const ChannelState defaults;
  const ChannelState& s = state ? *state : defaults;
  settings = NameChannelSettings{};
  settings.keyword = state ? s.keyword : OwnKeyword(*row, prefix);
  settings.userName = s.userName;
  settings.configurable = IsConfigurable(*row, prefix);
  settings.polarity = s.polarity;
  settings.transient = s.transient;
  settings.mark = s.mark;
  return &settings;
}

const NameChannelSettings* NAME_ItemSettings(const ListItem& item) {
  static NameChannelSettings settings;
  for (const auto& [key, state] : g_state.channels) {
    if (key.column != item.column || key.channel != item.channel) continue;
    settings = NameChannelSettings{};
    settings.keyword = state.keyword;
    settings.userName = state.userName;
    settings.polarity = state.polarity;
    settings.transient = state.transient;
    settings.mark = state.mark;
    return &settings;
  }
  return nullptr;
}

// ---- Commands ----------------------------------------------------------------------------------------

CommandEntry NAME_CommandTable[] = {
    {kCmdCommand, "LIST", nullptr, "  list   ", 0, &NAME_ListCmd, "emu:name."},
    {kCmdCommand, "S", "SET", "   Set   ", 0, &NAME_SetCmd, "emu:name.s"},
    {kCmdCommand, "G", "GROUP", "  Group  ", 0, &NAME_GroupCmd, "emu:name.g"},
    {kCmdCommand, "W", "WORD", "  Word   ", 0, &NAME_WordCmd, "emu:name.w"},
    {kCmdCommand, "D", "DELETE", " Delete  ", 0, &NAME_DeleteCmd, "emu:name.d"},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &NAME_ResetCmd, "emu:name.res"},
    {kCmdCommand, "SEL", "SELECT", nullptr, 1, &NAME_SetCmd, "emu:name.sel"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int NAME_SetCmd(std::uintptr_t value) {
  NameRow channel;
  if (!ReadChannel(channel)) {
    CBF_EndOfArgs();
    return 1;
  }
  if (value == 1) {
    CBF_EndOfArgs();
    NAME_SetCurrent(channel.row, channel.prefix);
    return 1;
  }
  const int prefix = channel.prefix;
  std::string name, label;
  int polarity = -1, transient = -1, mark = -1;
  if (CBF_NameArg(" <name>  ", kNameMax, nullptr)) {
    name = CBF_KeywordBuffer();
    if (!name.empty() && name.back() == '-') {
      name.pop_back();
      polarity = 1;
    }
    name = PrefixedName(name, prefix);
    NAME_CheckName(name, prefix);
    label = NAME_FormatLabel(name);
  }
  if (TakesSettings(prefix)) {
    CBF_SkipBlanks();
    const char* text = CBF_ParseText();
    const std::size_t at = CBF_ParseCursor();
    const char c = text[at];
    if ((c == '+' || c == '-') && (text[at + 1] == '\0' || text[at + 1] == ' ' || text[at + 1] == '\t' ||
                                   text[at + 1] == '\n')) {
      CBF_Push(g_polarityRows);
      CBF_SetParseCursor(at + 1);
      CBF_Accept(&g_polarityRows[c == '-' ? 1 : 0]);
      CBF_SkipBlanks();
      polarity = c == '-' ? 1 : 0;
    }
    LockConfigRows(prefix);
    if (const CommandEntry* row = OptionalKeyword(g_configRows)) {
      if (row->value & kMarkRow) {
        mark = static_cast<int>(row->value & 0xFF);
      } else {
        transient = static_cast<int>(row->value);
        LockTransientRows();
        if (const CommandEntry* colour = OptionalKeyword(g_configRows)) mark = static_cast<int>(colour->value & 0xFF);
      }
    }
  }
  CBF_EndOfArgs();
  NAME_SetCurrent(channel.row, prefix);
  if (name.empty() && polarity < 0 && transient < 0 && mark < 0) {
    NAME_OpenNameDialog(channel.row, prefix);
    return 1;
  }
  if (IsDefinitionPrefix(prefix)) {
    // A word or group takes the name as its own.
    if (!name.empty()) {
      const std::string old = channel.row->label ? channel.row->label : "";
      if (prefix == 'w')
        NAME_RenameWord(old.c_str(), label.c_str());
      else
        NAME_RenameGroup(old.c_str(), label.c_str());
      NAME_SetCurrent(FindDefinition(NAME_PrefixTable(prefix), label), prefix);
      NoteChange(true);
    }
    return 1;
  }
  const bool configurable = IsConfigurable(*channel.row, prefix);
  if (!name.empty() || configurable) {
    ChannelState& state = MakeState(*channel.row, prefix);
    if (!name.empty()) {
      state.userName = AfterPrefix(name);
      state.label = label;
      ApplyLabel(*channel.row, label);
    }
    if (configurable) {
      if (polarity >= 0) state.polarity = polarity;
      if (transient >= 0) state.transient = transient;
      if (mark >= 0) state.mark = mark;
    }
  }
  NAME_SetCurrent(channel.row, prefix);
  NoteChange(true);
  return 1;
}

namespace {

int DefineCmd(bool isGroup) {
  const int prefix = isGroup ? 'g' : 'w';
  if (!CBF_NameArg(" <name>  ", kNameMax, nullptr)) {
    CBF_EndOfArgs();
    NAME_OpenDefineDialog(nullptr, nullptr, isGroup);
    return 1;
  }
  const std::string name = PrefixedName(CBF_KeywordBuffer(), prefix);
  NAME_CheckName(name, prefix);
  const std::string label = NAME_FormatLabel(name);
  std::vector<ListItem> items(kMaxItems + 2);
  const int count = ANA_ParseListItems(kItemArgsNone, kUseDisplay | kUseNameMode, items.data(), kMaxItems);
  CBF_EndOfArgs();
  if (count > 0) {
    if (isGroup) {
      std::vector<const ListItem*> members;
      for (int k = 0; k < count; ++k) members.push_back(items[static_cast<std::size_t>(k)].master);
      members.push_back(nullptr);
      NAME_DefineGroup(label.c_str(), members.data());
    } else {
      std::vector<std::int32_t> bits;
      for (int k = 0; k < count; ++k) {
        const ListItem& item = items[static_cast<std::size_t>(k)];
        if (item.column == ItemColumn::kUserWord) {
          for (const auto* b = reinterpret_cast<const std::int32_t*>(item.channel); b && *b != -1; ++b)
            bits.push_back(*b);
        } else {
          bits.push_back(static_cast<std::int32_t>(item.channel));
        }
      }
      bits.push_back(-1);
      NAME_DefineWord(label.c_str(), bits.data());
    }
    EMU_SetPendingUpdateFlags(kChangedNames);
  }
  CommandEntry* row = FindDefinition(NAME_PrefixTable(prefix), label);
  if (count > 0)
    NAME_RefreshDefineDialog(row);
  else
    NAME_OpenDefineDialog(row, row ? nullptr : name.c_str(), isGroup);
  return 1;
}

}  // namespace

int NAME_WordCmd(std::uintptr_t) { return DefineCmd(false); }
int NAME_GroupCmd(std::uintptr_t) { return DefineCmd(true); }

int NAME_DeleteCmd(std::uintptr_t) {
  NameRow channel;
  if (!ReadChannel(channel)) {
    CBF_EndOfArgs();
    return 1;
  }
  CBF_EndOfArgs();
  NAME_SetCurrent(channel.row, channel.prefix);
  if (IsDefinitionPrefix(channel.prefix)) {
    const std::string label = channel.row->label ? channel.row->label : "";
    // The definition row goes; the dialog keeps no row of it.
    g_state.dialog.current = nullptr;
    if (channel.prefix == 'w')
      NAME_DeleteWord(label.c_str());
    else
      NAME_DeleteGroup(label.c_str());
  } else {
    NAME_ResetChannel(channel.row, channel.prefix);
    NAME_SetCurrent(channel.row, channel.prefix);
  }
  NoteChange(true);
  return 1;
}

int NAME_ResetCmd(std::uintptr_t) {
  NameRow channel;
  const bool given = ReadChannel(channel);
  CBF_EndOfArgs();
  if (given) {
    NAME_SetCurrent(channel.row, channel.prefix);
    NAME_ResetChannel(channel.row, channel.prefix);
    NAME_SetCurrent(channel.row, channel.prefix);
    NoteChange(true);
  } else {
    NAME_Changed();
  }
  NAME_ChannelNamesChanged() = true;
  return 1;
}

int NAME_StoreSetup(std::uintptr_t) {
  COM_StoreLine("NAME.RESET");
  RebuildTables();
  ForEachChannelRow([](const NameRow& r) { StoreChannel(*r.row, r.prefix); });
  for (const CommandEntry* row = NAME_WordTable(); row->flags != 0; ++row) {
    if ((row->flags & kCmdDisabled) || !IsItemRow(*row)) continue;
    std::string line = "NAME.WORD " + Trim(row->label) + " ";
    for (const auto* b = reinterpret_cast<const std::int32_t*>(RowItem(*row)->channel); b && *b != -1; ++b)
      line += ChannelName(*b) + " ";
    COM_StoreLine(line.c_str());
  }
  for (const CommandEntry* row = NAME_GroupTable(); row->flags != 0; ++row) {
    if ((row->flags & kCmdDisabled) || !IsGroupRow(*row)) continue;
    std::string line = "NAME.GROUP " + Trim(row->label) + " ";
    for (const ListItem* const* m = NAME_GroupItems(row); m && *m; ++m) {
      const ListItem& member = **m;
      std::string word;
      if (member.column == ItemColumn::kUserWord || member.column == ItemColumn::kUserGroup) {
        const std::string header = Trim(member.name);
        word = header.substr(0, header.find(' '));
      } else {
        word = ChannelName(static_cast<std::int32_t>(member.channel));
        if (word.empty()) word = Trim(member.name);
      }
      line += word + " ";
    }
    COM_StoreLine(line.c_str());
  }
  COM_StoreNewline();
  return 1;
}

// ---- Registration ----------------------------------------------------------------------------------

namespace {

CommandEntry g_rootRows[] = {
    {kCmdGroup, "NAME", nullptr, "  NAME   ", CBF_TableValue(NAME_CommandTable), &GroupHandler, "emu:name"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

void NAME_Register() {
  EMU_RegisterRootRows(g_rootRows);
  if (CommandEntry* row = CBF_FindByName(COM_DebuggerStoreTable, "NAME")) {
    row->handler = &NAME_StoreSetup;
    row->flags &= ~kCmdLocked;
  }
  CBF_NoteTableChange();
}
