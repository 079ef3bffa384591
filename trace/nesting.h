// Function and task nesting of a trace: the analysis that finds function
// entries and exits (and task switches) in the executed program flow, and
// the blocks it leaves for the windows that show call trees and durations.
//
// The nesting analysis itself is NEST_RunAnalysis (trace/stat/statnestrun.h)
// over a statistic context of the nesting kind that the window's nesting
// context holds; its entries and exits become the function blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "trace/bookmark.h"
#include "trace/core/tracemethod.h"
#include "trace/stat/statevent.h"

struct StatContext;
struct TraceObject;
struct TypeRecord;
struct WindowRecord;

// One block of the nesting analysis: a function entry or exit.  A block
// holds the positions from its start up to the start of the next block.
struct TraceNestingBlock {
  std::int64_t value = 0;              // duration (energy, count by the nesting kind)
  TracePosition start = 0;
  std::uint32_t identity = 0;
  const TraceNestingBlock* partner = nullptr;  // the exit of an entry, the entry of an exit
  std::uint8_t flags = 0;              // bit 0 entry, bit 1 exit; bits 2 and 7 the end glyphs
  std::uint8_t indent = 0;             // levels an exit closes
  std::uint16_t levels = 0;            // the depth of the function
  std::int64_t secondTime = 0;         // the function's second time ("ti.FUNCEX")
};

// One block of the chain of statistic marks: the positions after the end of
// the block before it up to and including its own end.  The time is the
// time of the block's mark (high word TRACE_UNSET: none); the flags bits 0
// to 3 are the mark classes A to D the block has.
struct TraceMarkBlock {
  std::int64_t time = kTraceTimeUnset;
  TracePosition end = 0;
  const TraceMarkBlock* next = nullptr;
  std::uint8_t flags = 0;
};

// One block of a chart's analysis: a change at a time and a position, in
// time order (the block that follows is the next one of the list).  A block
// is 32 bytes, whatever the chart: the time, the position, the flag and
// core bytes and one word, and one pointer into storage that outlives the
// block list (the analysis engine's events or the chart's value rows).
// Item charts: the item that becomes current on the block's core; with
// several cores the pointer names every core's current item (entries
// below 0 are empty).  Task-state charts: the packed 4-bit task states
// (task 2k in the low nibble of byte k).  Variable-state charts: the word
// counts the variables and the pointer names one 64-bit value per
// variable.
inline constexpr int kAnalysisMaxCores = 8;
struct TraceAnalysisBlock {
  std::int64_t time = 0;               // record mode: (record - first) x 256
  TracePosition position = 0;
  std::uint8_t flags = 0;              // bit 1: the current item ends; bits 0-2: the block's item becomes current
  std::uint8_t core = 0;
  std::int32_t item = -1;              // variable-state charts: the number of values

  // The item current on a core after the block.
  std::int32_t Item(int onCore) const { return data_ ? static_cast<const std::int32_t*>(data_)[onCore] : item; }
  const std::uint8_t* TaskStates() const { return static_cast<const std::uint8_t*>(data_); }
  const std::uint64_t* Values() const { return static_cast<const std::uint64_t*>(data_); }
  std::int32_t ValueCount() const { return data_ ? item : 0; }

  // Every core's item (the block's own core included) after the block.
  void SetCoreItems(const std::int32_t* items) {
    data_ = items;
    item = items ? items[core] : -1;
  }
  void SetTaskStates(const std::uint8_t* states) { data_ = states; }
  void SetValues(const std::uint64_t* values, std::int32_t count) {
    data_ = values;
    item = count;
  }

 private:
  const void* data_ = nullptr;
};
static_assert(sizeof(TraceAnalysisBlock) == 32, "a chart block is 32 bytes");

// The value of a variable without a known value in a block.
inline constexpr std::uint64_t kAnalysisNoValue = 0x7162432412345677ull;

// A variable of a variable-state chart.
struct TraceVarItem {
  AddressValue address{};
  std::uint32_t size = 0;
  std::uint32_t width = 0;             // value width 1, 2, 4 or 8 bytes; 0: no type
  std::uint32_t flags = 0;             // bit 1 character variable, bit 2 decode values given; bits 0, 1 repeat the label
  std::uint64_t decode[7] = {};
  std::int32_t validFrom = 0;          // the record from which the variable is valid
  std::uint64_t current = kAnalysisNoValue;
  std::uint64_t previous = kAnalysisNoValue;
  std::int32_t changes = 0;
  bool isSigned = false;
  TypeRecord* type = nullptr;          // the variable's type (formats the value labels of its bars)
};

// One object (row candidate) of a chart's analysis: a function, symbol,
// task or variable.  Its name is four consecutive parts: leading, marked
// and two trailing parts.
struct TraceAnalysisObject {
  std::string name;
  std::int32_t partLengths[4] = {0, 0, 0, 0};
  bool visible = false;
  bool hasRange = false;
  AddressValue address{};
  bool isTask = false;
  std::uint32_t task = 0;
  std::int32_t colour = 0;
  TraceVarItem var;
};

// One snapshot of a profile analysis: its time (record mode: (record -
// first) x 256 of the chart) and one cumulative counter per analysis object.
struct TraceProfileSample {
  std::int64_t time = 0;
  std::vector<std::uint64_t> counters;
};

// The state of the nesting analysis of one window.
struct TraceNestingContext {
  std::uint8_t nestingList = 0;        // the lines come from the context tracking
  std::uint8_t kind = 0;               // 0 function times, 1 energies, 2 benchmark counts
  std::int32_t errorCode = 0;          // 1 too many functions, 2 overflow, 3 underflow, 10+ memory overflow
  std::int32_t errorRecord = 0;
  std::int32_t analysedRecord = 0;     // the record up to which the analysis has progressed
  TraceSlot slot = nullptr;
  std::int32_t mode = 0;
  std::uint32_t engineFlags = 0;       // bit 0 nesting list, bit 1 energy, bit 2 benchmark counters
  bool running = false;
  // Chart analyses: the blocks in time order, the objects, the rows shown
  // (row to object index) and the analysis's state.
  std::vector<TraceAnalysisBlock> blocks;
  std::vector<TraceAnalysisObject> objects;
  std::vector<std::int32_t> rowToObject;
  std::uint32_t statKind = 0;
  std::int32_t coreCount = 1;          // cores counted per row in a multi-core analysis
  bool multiCore = false;              // split cores
  std::int32_t overflow = 0;           // positive: overflow, negative: misalign
  bool newData = false;                // the analysis saw new trace data
  // Profile analyses: the snapshots in time order, and whether the
  // analysis has built them.
  std::vector<TraceProfileSample> profileSamples;
  bool profileAvailable = false;
  // The function entries and exits found, in position order (the partner
  // links point into this list).
  std::vector<TraceNestingBlock> functionBlocks;
  // The chain of statistic mark blocks, in position order; filled by the
  // statistics over the marks A to D (with their next links set by
  // TRACE_LinkBlocks), empty until then.
  std::vector<TraceMarkBlock> markBlocks;
  // The analysis that finds the function blocks (none before
  // TRACE_InitNesting and after TRACE_FreeNesting).
  std::shared_ptr<StatContext> nestAnalysis;
};

void TRACE_InitNesting(TraceNestingContext& context, TraceSlot slot, std::int32_t mode, std::uint32_t engineFlags,
                       std::int32_t rangeFirst, std::int32_t rangeLast);
// 0 when finished; bits 0x2800 while more work remains.
int TRACE_NestingSlice(TraceObject* object, TraceNestingContext& context, bool printing);
int TRACE_NestingArgSlice(TraceObject* object, TraceNestingContext& context, std::int32_t argument);
// 0 when the restart was done.
int TRACE_RestartNesting(TraceNestingContext& context, int how);
// The function entry or exit that starts at a position; null when none.
const TraceNestingBlock* TRACE_FindBlock(const TraceNestingContext& context, TracePosition position);
// The block that holds a record: the first block that starts in the record
// (*exact set), else the block that holds the record's first position
// (*exact cleared); null when none.
const TraceNestingBlock* TRACE_FindNestingBlock(const TraceNestingContext& context, std::int32_t record,
                                                bool* exact);
// The event list of a statistic: the last event whose position is at or
// before a position (the first event when the list starts after it; none
// after the last event unless that one has exactly the position); with
// `activeBits` also the bitmap of the entries active after it.
StatEvent* TRACE_FindBlock(StatTimeLine& line, TracePosition position, std::vector<std::uint32_t>* activeBits);
// The last event whose record is at or before a record (*exact set when it
// belongs to the record itself); none as TRACE_FindBlock gives none.
StatEvent* TRACE_FindNestingBlock(StatTimeLine& line, std::int32_t record, bool* exact);
// The mark block that holds a position: the first block of the chain whose
// end is not before it; null after the last block.
const TraceMarkBlock* TRACE_FindMarkBlock(const TraceNestingContext& context, TracePosition position);
void TRACE_FreeNesting(TraceNestingContext& context);
// Blocks of a chart analysis: the last block at or before a time (time
// modes) or holding a position (record mode); null when none.  The mark
// blocks' next links are set by TRACE_LinkBlocks after the list is filled.
const TraceAnalysisBlock* TRACE_FindBlockByTime(const TraceNestingContext& context, std::int64_t time);
const TraceAnalysisBlock* TRACE_FindAnalysisBlock(const TraceNestingContext& context, TracePosition position);
void TRACE_LinkBlocks(TraceNestingContext& context);
// Profile snapshots: the index of the last one at or before a time (-1
// when none) and their count; the time of a snapshot; the counter of an
// object in a snapshot (0 for objects beyond the snapshot's counters and
// for indices outside the list).
std::int32_t TRACE_FindProfileSample(const TraceNestingContext& context, std::int64_t time, std::int32_t* count);
std::int64_t TRACE_ProfileSampleTime(const TraceNestingContext& context, std::int32_t index);
std::uint64_t TRACE_ProfileCounter(const TraceNestingContext& context, std::int32_t index, std::int32_t object);
// Rebuilds the row list from the visible objects.
void TRACE_UpdateRows(TraceNestingContext& context);
// The object's full-cycle flag byte: 0 when it delivers no full cycle
// records (charts use record mode, statistics keep the count columns).
int TRACE_GetCycleFlag(const TraceObject* object);
// Writes a block's value into an item column of the width, by the nesting
// kind: 0 a time, 1 an energy (each in seconds or joules with the full
// fraction from width 20, else in the 10-character unit form), 2 a count.
void TRACE_PrintNestingTime(std::int64_t value, int width, int kind);

// The statistic mark of a record: 0 used, 1 ignored, -1 no marks (the
// statistics are not built) or a record outside the trace.
std::int32_t TRACE_GetStatMark(const TraceObject* object, std::int32_t record);

// Opens the statistic configuration window "Chart Config" for a chart or
// statistic window (closing one that is open); trace/stat/statconfig.cpp.
void STAT_OpenChartConfig(WindowRecord& window);
