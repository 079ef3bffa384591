// Address groups of the trace display.
#include "trace/group.h"

#include "core/cbf.h"

// Placeholder bodies: the table comes next.
const char* const kGroupColourNames[kGroupColours] = {"NONE",   "BLACK", "MAROON", "GREEN",  "OLIVE",   "NAVY",
                                                      "PURPLE", "TEAL",  "SILVER", "GREY",   "RED",     "LIME",
                                                      "YELLOW", "BLUE",  "FUCHSIA", "AQUA",  "WHITE"};

namespace {
std::vector<GroupEntry*> g_list;
GroupEntry g_other;
}  // namespace

std::string GROUP_NameOfAddress(const AddressValue&) { return "none"; }
int GROUP_ColorOfAddress(const AddressValue&) { return -1; }
int GROUP_IndexOfAddress(const AddressValue&) { return -2; }
int GROUP_IsHiddenOrMerged(const AddressValue&) { return 0; }
int GROUP_IsShown(const AddressValue&) { return 1; }
void GROUP_GetKeyAddress(AddressValue* address) { *address = AddressValue{}; }
int GROUP_GetMemberRange(const AddressValue&, AddressValue*, AddressValue*) { return 0; }
void GROUP_SetColorOfAddress(const AddressValue&) {}
void GROUP_DefaultColor() {}
void GROUP_DefaultColorNoGroups() {}
int GROUP_AnyHidden() { return 0; }
const GroupEntry* GROUP_FindEntry(const AddressValue&) { return nullptr; }
std::string GROUP_NameOfTask(std::uint32_t) { return "none"; }
int GROUP_ColorOfTask(std::uint32_t) { return -1; }
std::uint32_t GROUP_IndexOfTask(std::uint32_t) { return 0; }
int GROUP_IsTaskDisabled(std::uint32_t) { return 0; }
void GROUP_SetColorOfTask(std::uint32_t) {}
const GroupEntry* GROUP_FindTaskEntry(std::uint32_t) { return nullptr; }
void GROUP_ColorOrder(std::uint32_t words[16]) {
  for (int i = 0; i < 16; ++i) words[i] = static_cast<std::uint32_t>(i);
}
std::string GROUP_ListAddressGroupNames() { return {}; }
int GROUP_Exists(const char*) { return 0; }
int GROUP_Ready() { return 0; }
const std::vector<GroupEntry*>& GROUP_List() { return g_list; }
GroupEntry& GROUP_Other() { return g_other; }
std::uint64_t GROUP_RebuildCount() { return 0; }
void GROUP_Rebuild(int) {}
void GROUP_Reset() {}
void GROUP_AddRange(const AddressValue&, const AddressValue&, const char*, int, int, int, int) {}
std::string GROUP_FormatTask(const GroupEntry&, GroupTextMode) { return {}; }
std::string GROUP_FormatRange(const GroupEntry&, GroupTextMode) { return {}; }
int GROUP_StoreSetup(std::uintptr_t) { return 1; }
CommandEntry GROUP_CommandTable[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
void GROUP_Register() {}
