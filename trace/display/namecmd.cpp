// The NAME commands.
#include "trace/display/names.h"

#include "core/cbf.h"

namespace {
NameDialogState g_dialog;
std::string g_selection;
}  // namespace

CommandEntry NAME_PrefixRows[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
CommandEntry* NAME_PrefixTable(int) { return nullptr; }
std::string NAME_PrefixText(int) { return {}; }
std::string NAME_FormatLabel(const std::string& text) { return text; }
void NAME_CheckName(const std::string&) {}
void NAME_CollectRows(CommandEntry*, int, std::vector<NameRow>&) {}
void NAME_ResetChannel(CommandEntry*, int) {}
void NAME_Changed() {}
void NAME_RefreshChannelLists() {}
const std::string& NAME_ChannelSelectionList() { return g_selection; }
void NAME_SetBackendHooks(const NameBackendHooks&) {}
NameDialogState& NAME_DialogState() { return g_dialog; }
void NAME_SetCurrent(CommandEntry*, int) {}
CommandEntry NAME_CommandTable[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
int NAME_SetCmd(std::uintptr_t) { return 1; }
int NAME_WordCmd(std::uintptr_t) { return 1; }
int NAME_GroupCmd(std::uintptr_t) { return 1; }
int NAME_DeleteCmd(std::uintptr_t) { return 1; }
int NAME_ResetCmd(std::uintptr_t) { return 1; }
int NAME_StoreSetup(std::uintptr_t) { return 1; }
void NAME_Register() {}
