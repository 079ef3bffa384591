// PERF.List: the result window of the performance analyser, one row per
// entry with its programmed range and the chosen value columns; its menus,
// the Goto and List Config dialogs and PERF.LISTCONFIG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"

struct CommandEntry;
struct WindowRecord;

// The item codes of the columns.
enum PerfListItem : int {
  kPerfItemName = 1,
  kPerfItemTime = 2,
  kPerfItemWatchTime = 3,
  kPerfItemAverage = 4,
  kPerfItemDAverage = 5,
  kPerfItemRatio = 6,
  kPerfItemDRatio = 7,
  kPerfItemBarLog = 8,
  kPerfItemBarLin = 9,
  kPerfItemDBarLog = 10,
  kPerfItemDBarLin = 11,
  kPerfItemPasses = 12,
  kPerfItemEntrys = 13,
  kPerfItemHits = 14,
  kPerfItemAddress = 15,
  kPerfItemBreak = 16,
};
inline constexpr int kPerfListItemsMax = 119;
inline constexpr std::uint32_t kPerfColumnFlag = 0x80000000u;

// The keyword table of PERF.List and PERF.LISTCONFIG.
extern CommandEntry PERF_ListItemTable[];

// The item name of a code ("Name", "BAR.LOG" ...), null for others.
const char* PERF_ListItemName(int code);
// The width of a column in cells (without its separator).
int PERF_ListItemWidth(int code);
// The items of the line at the parser (DEFault when none); /Track sets track.
std::vector<int> PERF_ParseListItems(int* track);
// The column table of a window for the items: widths with the flag on all
// but the name and the bars, ended by -1.
std::vector<std::int32_t> PERF_ColumnTable(const std::vector<int>& items);

// Opens the list window (track 1: it follows the track address).
WindowRecord* PERF_OpenListWindow(const std::vector<int>& items, int track);
// The items of an open list window (empty for other windows).
std::vector<int> PERF_ListWindowItems(const WindowRecord& window);
void PERF_SetListWindowItems(WindowRecord& window, const std::vector<int>& items);
// A goto request: the row of the address is brought into the middle.
void PERF_RequestGoto(WindowRecord& window, const AddressValue& address);
// The track flag of a list window (0 off, 1 /Track, 2 while its Goto dialog is open).
void PERF_SetListTracking(WindowRecord& window, int track);
int PERF_ListTracking(const WindowRecord& window);

// Sorts the display order by the sort setting.
void PERF_SortEntries();

// The entry selected in a list window (-1 none).
int PERF_SelectedEntry();
// The name of an entry in commands: its full name (display name when
// empty), or "0x" and its start in the modes without names.
std::string PERF_EntryCommandName(int index);
// The command of the local menu's Profile: the names of the first three
// rows with a range.
std::string PERF_ProfileCommand();

// Draw and tick of the list window.
int PERF_DrawList(WindowRecord& window);
void PERF_ListTick(WindowRecord& window);
int PERF_ListEvent(WindowRecord& window, int event);

// PERF.List [items] [/Track] and PERF.LISTCONFIG [items].
int PERF_CmdList(std::uintptr_t value);
int PERF_CmdListConfig(std::uintptr_t value);
