// Address groups of the trace display: named sets of address ranges and
// tasks with a colour and display rules (enabled, hidden, merged), by which
// the trace lists, charts, statistics and the other windows mark and fold
// the addresses they show.  Every address that no enabled group holds
// belongs to the pseudo group "other".
//
//   trace/group.cpp              the table, its lookup tables and queries, the
//                                GROUP commands, "GROUP.EXIST" and STOre
//   trace/display/grouplist.cpp  GROUP.List and the group dialog
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"

struct CommandEntry;

// One entry of the group table: an address range or a task of a group, a
// summary copy of a group (one per name, made by GROUP_Rebuild), or "other".
struct GroupEntry {
  AddressValue start{};  // task entries: the task magic in the offset, access 0
  AddressValue end{};    // inclusive; task entries: the magic again, access 0
  AddressValue key{};    // lowest start among the enabled entries of the name
  std::uint8_t summary = 0;    // 1 summary entries and "other"
  std::uint8_t treeState = 2;  // 1 summary (expanded), 0 collapsed, 2 members and "other"
  std::uint8_t inUse = 0;
  std::uint8_t enabled = 1;    // 2 in a summary whose members differ
  std::uint8_t colour = 0;     // 0..16 (kGroupColourNames)
  std::uint8_t hidden = 0;     // 2 in a summary whose members differ
  std::uint8_t merged = 0;     // 2 in a summary whose members differ
  std::uint8_t task = 0;       // 1 task entry
  char name[36] = {};
  std::uint32_t reserved = 0;
};

// Longest name the commands accept; names that symbols give are cut at the
// field (35 characters).
inline constexpr std::size_t kGroupNameMax = 32;
// Colour keywords by number, 0 "NONE" .. 16 "WHITE".
inline constexpr int kGroupColours = 17;
extern const char* const kGroupColourNames[kGroupColours];

// ---- Queries by address -----------------------------------------------------------------
// Without groups: "none", -1, -2, not hidden, shown.  An address in no
// enabled group answers as "other".
std::string GROUP_NameOfAddress(const AddressValue& address);
int GROUP_ColorOfAddress(const AddressValue& address);
int GROUP_IndexOfAddress(const AddressValue& address);
int GROUP_IsHiddenOrMerged(const AddressValue& address);
int GROUP_IsShown(const AddressValue& address);
// Whether the group that holds the address is enabled (1 without groups,
// and for an address that no group holds).
int GROUP_IsEnabled(const AddressValue& address);
void GROUP_GetKeyAddress(AddressValue* address);
int GROUP_GetMemberRange(const AddressValue& address, AddressValue* start, AddressValue* end);
// Writes one cell at the output cursor: the colour-marker cell of the group
// that holds the address, a blank for colour 0 or an unset address; nothing
// while no group exists (the cursor stays where it is).
void GROUP_SetColorOfAddress(const AddressValue& address);
// One blank while groups exist / while none exist; nothing otherwise.
void GROUP_DefaultColor();
void GROUP_DefaultColorNoGroups();
// 0 without groups; 1 when an enabled address group is hidden; else the
// hidden flag of "other".
int GROUP_AnyHidden();
// The enabled address-range entry that holds the address, else null.
const GroupEntry* GROUP_FindEntry(const AddressValue& address);

// ---- Queries by task -----------------------------------------------------------------------
std::string GROUP_NameOfTask(std::uint32_t magic);
int GROUP_ColorOfTask(std::uint32_t magic);
std::uint32_t GROUP_IndexOfTask(std::uint32_t magic);
int GROUP_IsTaskDisabled(std::uint32_t magic);
void GROUP_SetColorOfTask(std::uint32_t magic);
const GroupEntry* GROUP_FindTaskEntry(std::uint32_t magic);

// ---- Other operations ---------------------------------------------------------------------------
// The statistics' bar colour order (16 words).
void GROUP_ColorOrder(std::uint32_t words[16]);
// The address-group summary names in list order, "other" included, each in
// nothing but its own text, separated by 0x01.
std::string GROUP_ListAddressGroupNames();
// The names of the groups made (address and task groups, in list order; not
// "other"), each in double quotes and followed by the byte 0x01.
std::string GROUP_NameList();
// 1 when an enabled address-range entry has exactly this name.
int GROUP_Exists(const char* name);
// The ready flag: 1 after a rebuild that found an entry array.
int GROUP_Ready();
// The list in list order: summaries, members, "other", task groups (empty
// while no group table exists).  Pointers stay valid until the next rebuild.
const std::vector<GroupEntry*>& GROUP_List();
// The pseudo group "other".
GroupEntry& GROUP_Other();
// How many rebuilds ran (windows and dialogs compare it to drop stale
// selections).
std::uint64_t GROUP_RebuildCount();

void GROUP_Rebuild(int enableChanged);
void GROUP_Reset();
void GROUP_AddRange(const AddressValue& start, const AddressValue& end, const char* name, int enable, int colour,
                    int hide, int merge);

// Texts of an entry: symbolic (STOre default, dialog), plain (STOre HEX,
// menu targets) or display (the list window).
enum class GroupTextMode { Symbolic, Plain, Display };
std::string GROUP_FormatTask(const GroupEntry& entry, GroupTextMode mode);
std::string GROUP_FormatRange(const GroupEntry& entry, GroupTextMode mode);

// STOre writer of the "GROUP" keyword.
int GROUP_StoreSetup(std::uintptr_t value);
// The rows of the GROUP command group.
extern CommandEntry GROUP_CommandTable[];
// "GROUP.EXIST": one string argument, TRUE when GROUP_Exists.
void GROUP_FnExist(void* result, const void* const* args);
// The colour-marker cell of a group colour 1 to 16 (character 16 in the
// colour).
std::uint32_t GROUP_ColourCell(int colour);
// The list order: address groups, "other", task groups; names by their
// case-folding collation (the lower-case form first where only the case
// differs), then space, start and end, summaries before their members.
// Negative, 0 or positive.
int GROUP_CompareListOrder(const GroupEntry& a, const GroupEntry& b);
// Registers the GROUP command group, its STOre writer, the item columns'
// group services and the system reset (once at start-up).
void GROUP_Register();

// ---- List window and dialog (trace/display/grouplist.cpp) ----------------------------------------
// The list window's selection and the entry the dialog edits, cleared by
// every rebuild (the entries point into the table of that rebuild).
struct GroupListState {
  int selectedLine = -1;
  GroupEntry* selected = nullptr;
  int column = -1;        // -1 none, 0 name, 1 tree marker, 3 enable, 4 hide, 5 merge, 6 colour
  bool rangeSelected = false;
  AddressValue rangeStart{};  // the selected range (rangeSelected)
  AddressValue rangeEnd{};
  GroupEntry* edited = nullptr;  // the entry the dialog edits
  std::uint64_t stamp = 0;       // GROUP_RebuildCount() when they were taken
};
GroupListState& GROUP_ListState();

// The list window (window kind 80) and the group dialog (kind 81).
inline constexpr std::uint32_t kGroupDialogId = 0x57435257u;
inline constexpr int kGroupListKind = 80;
inline constexpr int kGroupDialogKind = 81;

int GROUP_ListCmd(std::uintptr_t value);
// Opens the group dialog: for an entry (Change) or a new group with the
// given name and range or task text.
void GROUP_OpenDialog(const GroupEntry* entry, const char* name, const char* text, bool isTask);
// Actions of the "Group" menu on the selected entry (0 Change .. 4 Merge);
// the result of the command run (0 without a selected entry).
int GROUP_ListMenuAction(int action);
// The dialog's Ok (0), Set (1) and Delete (2) buttons.
enum class GroupDialogButton { Ok, Set, Delete };
int GROUP_DialogButton(GroupDialogButton button);
