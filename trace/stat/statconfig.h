// The list and sort configuration of the statistic windows: the commands
// LISTCONFIG and SORTCONFIG of the STATistic group, and the dialogs
// "Statistic Config" (sort buttons, "All Windows", the lists of available
// and selected columns) and "Chart Config" (sort buttons, "All Windows" and
// "Window").  The dialogs change nothing themselves: every action builds a
// "T.STAT.LISTCONFIG ", "T.STAT.SORTCONFIG " or "T.STAT.SORT " line and
// executes it, so that it is handled and recorded like a typed command.
// LISTCONFIG and SORTCONFIG act on the window whose dialog was opened last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "trace/stat/statcolumn.h"

struct WindowRecord;

// The window identifier of the configuration dialogs.
inline constexpr std::uint32_t kStatConfigDialogId = 0x464E4F41u;  // "FNOA"

// The configuration state shared by the commands and the dialogs.
struct StatConfigState {
  WindowRecord* configWindow = nullptr;
  std::optional<StatColumnTable> configTable;  // none for Chart Config
  std::uint8_t dialogSortChoice = 0;
  std::uint8_t dialogWindowFlag = 0;
  std::uint8_t dialogAllWindows = 0;
  std::string availableList;  // comma-separated
  std::string selectedList;
  std::string availablePick;
  std::string selectedPick;
};
StatConfigState& STAT_ConfigState();

// STATistic.LISTCONFIG [<columns>] and STATistic.SORTCONFIG [Window|Global] [<mode>].
int STAT_CmdListConfig(std::uintptr_t value);
int STAT_CmdSortConfig(std::uintptr_t value);

// The dialogs for a window: Chart Config, and Statistic Config with the
// window's column keyword table and column list.
void STAT_OpenStatisticConfig(WindowRecord& window, StatColumnTable table, const StatColumnList& columns);
// (STAT_OpenChartConfig (window) is declared in trace/nesting.h for the charts.)
// The window closes or is defined again: the configuration dialog of it
// closes and LISTCONFIG and SORTCONFIG act on nothing.
void STAT_ForgetConfigWindow(const WindowRecord& window);
// The toolbar action "Config..." of a statistic window: Statistic Config
// for a window with a column list, else Chart Config.
void STAT_OpenWindowConfig(WindowRecord& window);
// The same as a button handler, for the window whose button is handled.
int STAT_ConfigButton(std::uintptr_t value);

// The two lists of the Statistic Config dialog for a column list read with
// a keyword table (items joined with ",", blanks of the labels dropped).
std::string STAT_SelectedColumnList(StatColumnTable table, const StatColumnList& columns);
std::string STAT_AvailableColumnList(StatColumnTable table, const StatColumnList& columns);

// The lines the dialog executes: a sort button (mode 0..7), the Window box
// (with "All Windows" on, both first set the configured window's own sort
// settings back to -1, so that it follows the defaults the Sort line sets),
// a column added to or removed from the selected list, several selected
// entries taken as the new list.
std::string STAT_SortButtonLine(std::int32_t mode);
std::string STAT_WindowBoxLine();
std::string STAT_ColumnChangeLine(const std::string& item, bool add);
std::string STAT_ColumnListLine(const std::string& items);
