// Function and task nesting of a trace: the analysis that finds function
// entries and exits (and task switches) in the executed program flow, and
// the blocks it leaves for the windows that show call trees and durations.
//
// For now the analysis finishes at once and finds no blocks: windows that
// ask for nesting open and show their records with empty function rows.
#pragma once

#include <cstdint>

#include "trace/bookmark.h"
#include "trace/core/tracemethod.h"

struct TraceObject;

// One block of the nesting analysis: a function entry or exit.
struct TraceNestingBlock {
  std::int64_t value = 0;              // duration (energy, count by the nesting kind)
  TracePosition start = 0;
  std::uint32_t identity = 0;
  const TraceNestingBlock* partner = nullptr;  // the exit of an entry, the entry of an exit
  std::uint8_t flags = 0;              // bit 0 entry, bit 1 exit; bits 2 and 7 the end glyphs
  std::uint8_t indent = 0;             // levels an exit closes
  std::uint16_t levels = 0;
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
};

void TRACE_InitNesting(TraceNestingContext& context, TraceSlot slot, std::int32_t mode, std::uint32_t engineFlags,
                       std::int32_t rangeFirst, std::int32_t rangeLast);
// 0 when finished; bits 0x2800 while more work remains.
int TRACE_NestingSlice(TraceObject* object, TraceNestingContext& context, bool printing);
int TRACE_NestingArgSlice(TraceObject* object, TraceNestingContext& context, std::int32_t argument);
// 0 when the restart was done.
int TRACE_RestartNesting(TraceNestingContext& context, int how);
// The block that holds a position; null when none.
const TraceNestingBlock* TRACE_FindBlock(const TraceNestingContext& context, TracePosition position);
const TraceNestingBlock* TRACE_FindNestingBlock(const TraceNestingContext& context, std::int32_t record,
                                                bool* exact);
void TRACE_FreeNesting(TraceNestingContext& context);
// Writes a block's value into an item column of the width.
void TRACE_PrintNestingTime(std::int64_t value, int width, int kind);
