// The analysis commands of the STATistic groups that open item statistic
// windows (sYmbol, Address, Line, GROUP, Var, DatasYmbol, DistriB), the two
// settings commands of the group (Sort and PreFetch) and the STOre lines of
// those settings inside the Analyzer's STOre block.
#pragma once

#include <cstdint>
#include <string>

struct CommandEntry;

// The prefetch settings that the nesting analysis reads: the flag and the
// cycle count (0 to 10).
struct StatPrefetch {
  std::uint8_t on = 0;
  std::uint8_t cycles = 0;
};
StatPrefetch& STAT_Prefetch();
inline constexpr int kStatPrefetchMaxCycles = 10;

// The keywords of STATistic.Sort: the sort modes, Window and Global.
extern CommandEntry STAT_SortKeywords[];
// The keyword of a sort mode in that table (null for none).
const char* STAT_SortModeKeyword(std::int32_t mode);

// What the sort keywords of Sort, SORTCONFIG and the /Sort option gave:
// the mode and the grouping (-1 none; 1 Window, 0 Global) and, for Sort,
// the name patterns after the mode.
struct StatSortChoice {
  std::int32_t mode = -1;
  std::int32_t grouping = -1;
  std::string patterns;
};
// Reads the keywords: Window or Global (each once) and then one more, or a
// sort mode, which ends them; with patterns the mode takes the rest of the
// line.
StatSortChoice STAT_ReadSortKeywords(bool patterns);
// The choice of the last /Sort option or SORTCONFIG line.
StatSortChoice& STAT_SortOption();
// Gives a context the mode and grouping that a choice names.
struct StatContext;
void STAT_ApplySort(StatContext& context, const StatSortChoice& choice);
// The window that SORTCONFIG and LISTCONFIG act on (set when a configuration
// dialog opens for it; none: they only check their line).
struct WindowRecord;
void STAT_SetConfigWindow(WindowRecord* window);
WindowRecord* STAT_ConfigWindow();
// The column keyword table LISTCONFIG reads with (-1: none, the line takes
// no columns): a StatColumnTable.
void STAT_SetConfigTable(int table);
// STATistic.LISTCONFIG [<columns>]
int STAT_CmdListConfig(std::uintptr_t value);
// STATistic.SORTCONFIG [Window|Global] [<mode>]
int STAT_CmdSortConfig(std::uintptr_t value);

// STATistic.sYmbol and the other item kinds; value: the row's value word.
int STAT_CmdItemStatistic(std::uintptr_t value);
// STATistic.Sort [Window|Global] [<mode> [<patterns>]]
int STAT_CmdSort(std::uintptr_t value);
// STATistic.PreFetch [ON|OFF] [<cycles>]
int STAT_CmdPreFetch(std::uintptr_t value);

// The STOre lines of the sort defaults and the prefetch settings.
void STAT_StoreSettings();
// The defaults of the five settings (the reset of the analyzer settings).
void STAT_ResetSettings();
// The time conversions of the energy and benchmark-counter groups: the
// time of a record position becomes the energy value or the counter value
// there; 0, or -1 with the time unset and the context's state -1 when
// there is none.
struct StatContext;
int STAT_EnergyTime(StatContext& context, std::int64_t position, std::int64_t* time);
int STAT_CounterTime(StatContext& context, std::int64_t position, std::int64_t* time);

// Hangs the STOre writer and the reset on the analyzer settings.
void STAT_RegisterSettings();
