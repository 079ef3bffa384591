// Channel names: the NAME commands that give the input channels of the
// logic-analyzer back-ends user names, polarity, transient detection and a
// colour mark, define words and groups of channels, write them back as
// STOre lines and let the back-ends rebuild their channel configuration;
// and the windows of the NAME group.  The channel tables themselves, their
// lookup and rebuilding are the trace items' (trace/items/channels.h).
//
//   trace/display/namecmd.cpp   the NAME commands, the prefix table, labels,
//                               the reset, the refresh and STOre
//   trace/display/namewin.cpp   NAME.LIST, the "Change Name" and the
//                               "Define Word/Group" dialogs
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandEntry;
namespace traceitems {
struct ListItem;
}
using traceitems::ListItem;

// ---- Prefixes and labels (namecmd.cpp) --------------------------------------------------------
// The prefix table through which every channel argument is parsed: W, G, P
// (port), X, S, I, JX, P (pattern), N; each row's value is its prefix
// character ('w', 'g', 'p', 'x', 's', 'i', 0x49 Jaxtel, 'P', 'n').
extern CommandEntry NAME_PrefixRows[];
// The channel table of a prefix character (null when it has none).
CommandEntry* NAME_PrefixTable(int prefix);
// The lower-case prefix with its dot as names show it ("p.", "jx.").
std::string NAME_PrefixText(int prefix);
// The text centred in 12 characters.
std::string NAME_FormatLabel(const std::string& text);
// The prefix as commands and STOre lines write it: upper case, and
// "PATTERN." for the pattern rows (whose "P." would reach the port row).
std::string NAME_CommandPrefix(int prefix);
// Raises "##cbf_serror" when the name, given the prefix of that prefix
// character, is not a valid user name.
void NAME_CheckName(const std::string& prefixedName, int prefix);

// A channel or definition row of a channel table, with its prefix.
struct NameRow {
  CommandEntry* row = nullptr;
  int prefix = 0;
};
// Appends every channel and definition row of the table and of its included
// tables, in table order.
void NAME_CollectRows(CommandEntry* table, int prefix, std::vector<NameRow>& out);
// Label, user name and settings of one channel back to their defaults.
void NAME_ResetChannel(CommandEntry* row, int prefix);
// Resets every name and deletes every word and group.
void NAME_Changed();
// Rebuilds the channel selection list and the back-ends' channel
// configuration when the names changed since the last call.
void NAME_RefreshChannelLists();
// The channel selection list: every channel and definition keyword with
// its lower-case prefix and dot, each followed by a comma.
const std::string& NAME_ChannelSelectionList();
// The entries of the channel selection list, in its order, as a command
// names them: the pattern rows by "PATTERN." and their keyword.
const std::vector<std::string>& NAME_ChannelCommandTexts();
// The channel text of a row of that prefix and keyword as a command names it.
std::string NAME_ChannelCommandText(int prefix, const std::string& keyword);

// What is kept of a channel row (null for words, groups and rows that are
// no channel): its own keyword, the user name and, when the channel is
// configurable, polarity (0 "+", 1 "-"), transient kind (1 Transient, 2
// Sync, 3 NoTransient, 4 FallingTransient, 5 RisingTransient) and mark (0
// Normal, 1 Red, 2 Mark).  Valid until the next call.
struct NameChannelSettings {
  std::string keyword;
  std::string userName;
  bool configurable = false;
  int polarity = 0;
  int transient = 1;
  int mark = 0;
};
const NameChannelSettings* NAME_ChannelSettings(const CommandEntry* row, int prefix);
// The settings of the channel that a list or chart item shows (the channel
// of the same column and number); null when the channel has none.
const NameChannelSettings* NAME_ItemSettings(const ListItem& item);

// The back-ends' rebuilds of their channel configuration, called in this
// order by NAME_RefreshChannelLists; null entries do nothing.
struct NameBackendHooks {
  void (*portUpdateConfig)() = nullptr;       // PORT_UpdateConfig
  void (*hslaConfigChanged)() = nullptr;      // sets the Halvermoorstead's configuration-changed flag
  void (*hslaBuildConfig)() = nullptr;        // HSLA_BuildConfig
  void (*probeUpdateConfig)() = nullptr;      // PROBE_UpdateConfig
  void (*anaprobeUpdateConfig)() = nullptr;   // ANAPROBE_UpdateConfig
};
void NAME_SetBackendHooks(const NameBackendHooks& hooks);
const NameBackendHooks& NAME_BackendHooks();

// The dialog state shared by NAME.Set, NAME.SELect and the "Change Name"
// dialog.
struct NameDialogState {
  CommandEntry* current = nullptr;  // the row made current last
  int currentPrefix = 0;
  std::string channelText;          // "p.DATA0"
  int kind = 0;                     // prefix character of the row's label, 0 none
  std::string userName;
  bool nameEdited = false;
  int polarity = 255;               // 0/1, 255 not configurable
  int transient = 255;              // 1..5
  int mark = 255;                   // 0..2
};
NameDialogState& NAME_DialogState();
// Makes the row the dialog's current channel.
void NAME_SetCurrent(CommandEntry* row, int prefix);

// ---- Commands (namecmd.cpp) ---------------------------------------------------------------------
extern CommandEntry NAME_CommandTable[];
int NAME_SetCmd(std::uintptr_t value);  // Set 0, SELect 1
int NAME_WordCmd(std::uintptr_t value);
int NAME_GroupCmd(std::uintptr_t value);
int NAME_DeleteCmd(std::uintptr_t value);
int NAME_ResetCmd(std::uintptr_t value);
int NAME_StoreSetup(std::uintptr_t value);
// Registers the NAME command group, its STOre writer and the system reset
// (once at start-up).
void NAME_Register();

// ---- Windows (namewin.cpp) ---------------------------------------------------------------------
int NAME_ListCmd(std::uintptr_t value);
// The "Change Name" dialog on a row.
void NAME_OpenNameDialog(CommandEntry* row, int prefix);
// The "Define Word/Group" dialog: for a definition row, or a new one with
// the name (either may be null).
void NAME_OpenDefineDialog(CommandEntry* row, const char* name, bool isGroup);
// Refreshes an open definition dialog from the row; false when none is open.
bool NAME_RefreshDefineDialog(CommandEntry* row);
// The name field of the "Change Name" dialog for the next channel: a last
// digit counts up ("D7" "D8", "D19" "D20", "D9" "D10"), a name without one
// is emptied.
std::string NAME_AdvanceName(const std::string& name);
// The line the dialog's "Set" (or "Clear") runs for the dialog state.
std::string NAME_NameDialogLine(bool clear);
