// The options of the statistic analysis commands: the values every command
// starts from, the option tables the commands offer and the rows each of
// them hides.
//
// An analysis handler writes the defaults, hides the rows that do not
// apply, parses its positional arguments and its options, ends the argument
// list and only then copies the values into the window it opens:
//
//   int CmdDuration(std::uintptr_t value) {
//     STAT_BeginOptions(StatCommand::Duration);
//     ... positional arguments ...
//     STAT_ParseOptions(StatCommand::Duration);
//     CBF_EndOfArgs();
//     const StatOptions& o = STAT_Options();   // act
//   }
//
// Nothing of a command survives into the next one except `source`, which
// the STATistic group sets before every dispatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/items/listitem.h"

struct CommandEntry;

// Filter items per list.
inline constexpr int kStatFilterItems = 20;
// Classes of a distribution when "Number" is not given, and their limit.
inline constexpr std::int32_t kStatDefaultBuckets = 16;
inline constexpr std::int32_t kStatMaxBuckets = 256;

// The sources of an analysis.
inline constexpr std::int32_t kStatSourceTrace = 0;
inline constexpr std::int32_t kStatSourceCts = 1;
inline constexpr std::int32_t kStatSourceEta = 2;
inline constexpr std::int32_t kStatSourceBmc = 4;

// recordSide bits.
inline constexpr std::int32_t kStatSideBefore = 0x100;
inline constexpr std::int32_t kStatSideAll = 0x200;

// A filter: its items (ended by an empty item) and the text they were
// parsed from (offset and length in the command line, and a copy).
struct StatFilter {
  std::vector<ListItem> items;
  std::size_t textStart = 0;
  std::size_t textLength = 0;
  std::string text;

  bool empty() const { return items.empty() || (items.front().flags == 0 && items.front().flagsHigh == 0); }
  void clear();
};

struct StatOptions {
  std::int32_t source = kStatSourceTrace;
  std::int32_t accumulate = 0;
  std::int32_t incremental = 1;
  std::int32_t track = 0;
  std::uint8_t noMerge = 0;
  std::int32_t recordSide = 0;
  std::int32_t splitCore = 0;
  std::int32_t interruptMode = 1;  // bit 0 INTRROOT; bit 1 task, bit 2 interrupt nesting included
  std::int32_t clocks = 0;
  std::int32_t edgePair = 0x10;  // low nibble start marker, high nibble stop marker (A=0 .. D=3)
  std::int32_t logScale = 1;
  std::int32_t bucketCount = kStatDefaultBuckets;
  // /Sort: the window's own sort mode and grouping (-1: the global default).
  std::int32_t sortMode = -1;
  std::int32_t groupInView = -1;
  StatFilter filter;   // Filter and FilterA
  StatFilter filterB;  // FilterB
};

// The record marker mask of an edgePair nibble (A 0x10 .. D 0x80).
inline std::uint32_t STAT_MarkerMask(std::int32_t nibble) { return 16u << (nibble & 0xF); }
inline std::uint32_t STAT_StartMarker(const StatOptions& o) { return STAT_MarkerMask(o.edgePair & 0xF); }
inline std::uint32_t STAT_StopMarker(const StatOptions& o) { return STAT_MarkerMask((o.edgePair >> 4) & 0xF); }

// The options of the running (or last) statistic command.
StatOptions& STAT_Options();
// The defaults of every command; `source` stays.
void STAT_ResetOptions();

// The commands by the option rows they offer.
enum class StatCommand {
  Cycle,            // CYcle
  Measure,          // Measure
  Duration,         // DURation
  AddressDuration,  // AddressDURation
  Distance,         // DIStance
  AddressDistance,  // AddressDIStance
  Item,             // sYmbol, Address, Line, GROUP, Var, DatasYmbol, DistriB
  TaskState,        // TASKState
  Function,         // Func, TREE, TASKFunc, TASKTREE, TASKKernel, TASKSRV
  Linkage,          // LINKage
  Task,             // TASK
};

// The option table of a command (rows hidden as the last STAT_BeginOptions left them).
CommandEntry* STAT_OptionTable(StatCommand command);
// Writes the defaults and shows exactly the rows the command offers.
void STAT_BeginOptions(StatCommand command);
// Parses the command's option switches into STAT_Options().
void STAT_ParseOptions(StatCommand command);

// The option tables.
extern CommandEntry STAT_CycleOptions[];     // CYcle, Measure
extern CommandEntry STAT_DurationOptions[];  // DURation, DIStance and their address forms
extern CommandEntry STAT_ItemOptions[];
extern CommandEntry STAT_TaskStateOptions[];
extern CommandEntry STAT_FunctionOptions[];
