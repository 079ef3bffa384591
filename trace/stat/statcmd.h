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

// What the Sort keywords of the last reading gave: the mode and the
// grouping (1 Window, 0 Global; -1 none), the name patterns after the mode,
// and whether the patterns were left alone (SORTCONFIG and /Sort).
struct StatSortArgs {
  std::int32_t sortModeArg = -1;
  std::int32_t windowArg = -1;
  std::string patternArg;
  bool noPatterns = false;
};
StatSortArgs& STAT_SortArgs();
// Reads Window or Global (each once) and then a mode at the parse cursor;
// the arguments are not ended.
void STAT_ReadSortKeywords(bool noPatterns);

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
