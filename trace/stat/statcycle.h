// The cycle statistic: over a record range of a trace, the cycles and
// bytes of the instruction fetches, data reads and writes seen on the bus
// records and derived from the reconstructed program flow, the executed
// instructions by class, the idle phases of each core and the trace gaps.
//
// A CycleAnalysis holds the counters and the state of its walk; the cycle
// window (statcyclewin.h) owns one and advances it one slice per redraw.
#pragma once

#include <array>
#include <cstdint>

#include "trace/bookmark.h"
#include "trace/core/tracemethod.h"

struct TraceObject;

inline constexpr int kCycleCores = 9;
// Two instructions of a core at least this many clock ticks apart leave an idle.
inline constexpr std::int64_t kCycleIdleTicks = 1000;
// The bus width in bytes when the trace names none.
inline constexpr std::uint32_t kCycleBusWidth = 4;

struct CycleCore {
  std::uint64_t idleCount = 0;
  std::uint64_t idleTicks = 0;
  std::uint64_t gapCount = 0;
  std::uint64_t gapTicks = 0;
  std::int64_t lastTick = 0;
  bool hasLastTick = false;
  bool seen = false;
};

struct CycleCounters {
  std::uint64_t records = 0;
  std::uint64_t busCycles = 0;
  std::uint64_t busFetchCount = 0, busFetchBytes = 0;
  std::uint64_t busReadCount = 0, busReadBytes = 0;
  std::uint64_t busWriteCount = 0, busWriteBytes = 0;
  std::uint64_t executeCount = 0, executeBytes = 0;
  std::uint64_t readCycles = 0, readBytes = 0;
  std::uint64_t writeCycles = 0, writeBytes = 0;
  std::uint64_t flowCycles = 0;
  std::uint64_t instructions = 0;
  std::uint64_t slotInstructions = 0;
  std::uint64_t passCond = 0, failCond = 0;
  std::uint64_t dirBranch = 0, indirBranch = 0, failBranch = 0;
  std::uint64_t interrupts = 0;
  std::uint64_t loadInstr = 0, storeInstr = 0, modifyInstr = 0;
  std::int64_t time = 0;
  std::uint64_t clockTicks = 0;
  std::array<CycleCore, kCycleCores> cores{};
  std::uint64_t tickSum = 0;
};

// The class flags of an instruction event (beside the branch bits, the
// transfer kinds of the disassembler).
inline constexpr std::uint32_t kCycleFailed = 0x2;
inline constexpr std::uint32_t kCyclePassed = 0x4;
inline constexpr std::uint32_t kCycleDelaySlot = 0x8;
inline constexpr std::uint32_t kCycleConditional = 0x1000;
inline constexpr std::uint32_t kCycleJumpedTo = 0x2000;
inline constexpr std::uint32_t kCycleBranchBits = 0xF;
inline constexpr std::uint32_t kCycleIndirectBits = 0xC;
// The record flags of a trace gap.
inline constexpr std::uint32_t kCycleGapFlags = 0x22000000;

struct CycleAnalysis {
  CycleCounters counters;
  TraceSlot slot = nullptr;
  // A time range given with the command (live times), or none.
  bool timeRange = false;
  std::int64_t rangeFrom = 0, rangeTo = 0;
  // The analysed range and the walk.
  std::int32_t firstRecord = 0, lastRecord = -1;
  std::int32_t resumeRecord = 0;
  std::int64_t firstTime = 0, lastTime = 0, firstTick = 0;
  bool hasFirstTime = false;
  TracePosition lastPosition = -1;
  std::uint32_t pendingBranch = 0;
  TracePosition resumePositions[3] = {};
  bool multiCore = false;
  bool accumulate = false;
  bool incremental = true;
  std::uint32_t nextUpdate = 0;
  bool loading = false;
  bool done = false;
  // The bus width in bytes and the core frequency in Hz (0: no clock ticks).
  std::uint32_t busWidth = kCycleBusWidth;
  std::uint64_t coreFrequency = 0;
  // The records the trace held at the last range set-up (a change restarts).
  std::int32_t seenFirst = TRACE_UNSET, seenLast = TRACE_UNSET;

  TraceObject* Object() const { return slot ? *slot : nullptr; }
};

// Computes the analysed range and restarts the walk; with reset the
// counters are cleared too.  0, or the error of the time refresh.
int STAT_CycleSetRange(CycleAnalysis& analysis, bool reset);
// One slice of at most 100 ms: 0 when the range is done, 2048 when the
// slice's time is used up, or an error of the flow reconstruction or the
// read callback (the walk resumes there).
int STAT_CycleStep(CycleAnalysis& analysis);
// The clock ticks of a trace time at a core frequency (128-bit product,
// saturated); 0 without a frequency.
std::int64_t STAT_CycleTicks(std::int64_t time, std::uint64_t frequency);

// The event entries of the walk, for tests of the class rules: one
// instruction (code null: an interrupt event), one per-record event.
void STAT_CycleInstruction(CycleAnalysis& analysis, std::uint32_t core, std::uint32_t length, const std::uint8_t* code,
                           const std::uint8_t* accesses, TracePosition position, std::int64_t time,
                           std::uint32_t classFlags, std::uint32_t branchBits);
void STAT_CycleRecordEvent(CycleAnalysis& analysis, std::uint32_t core, std::uint32_t flags, TracePosition position,
                           std::int64_t time);
