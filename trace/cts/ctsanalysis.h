// Context tracking: the analysis of one trace object, its two pools, the
// checkpoint every 2^shift records, and the replay of the trace from a
// checkpoint through the flow reconstruction.
//
// The current context is the arena's (trace/cts/ctsmodel.h); a checkpoint
// is a copy of it in the checkpoint pool that shares every table, page and
// model block with it until one of them is changed (copy on write).
//
// The instruction step of the replay is trace/cts/ctsstep.h, the
// processing driver trace/cts/ctsdriver.h.
//
// The samples of the model statistics are trace/cts/ctscachestat.h.  Not
// here yet: the task-awareness call data of the analysis.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/host/mem.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctsmodel.h"
#include "trace/stat/stattracker.h"

struct TraceObject;
struct FlowSlot;
struct NiosSimState;

// One item of the interval list: a task switch, nesting event or interrupt
// entry of the replay, with the address of the instruction (of a task
// switch: the task word) and the kind bits of the event.
struct CtsIntervalItem {
  std::uint32_t address = 0;
  AccessWord access = 0;
  std::int64_t position = 0;
  std::int64_t time = 0;
  std::uint32_t kind = 0;
};

struct CtsAnalysis {
  std::int32_t shift = 10;
  std::int32_t preparation = 0;
  std::int32_t count = 0;      // checkpoints n
  std::int32_t snapshot = -1;  // data generation of the trace object it was built for
  // State bytes.
  std::uint8_t windowCut = 0;
  std::uint8_t trackingLevel = 0;
  std::uint8_t useVm = 0;
  std::uint8_t startSnapshot = 0;
  std::uint8_t useConst = 0;
  std::uint8_t useMemory = 0;
  std::uint8_t useRegister = 0;
  std::uint8_t useCache = 0;
  std::uint8_t useReadCycle = 0;
  std::uint8_t useWriteCycle = 0;
  std::uint8_t simulate = 0;
  std::uint8_t cacheMode = 0;
  std::uint8_t simulatorByte = 0;
  std::uint8_t memoryMode = 0;
  std::uint8_t windowLimited = 0;
  std::uint8_t taskAwareness = 0;
  std::uint8_t stackCheck = 0;
  std::uint8_t complete = 0;
  std::uint8_t reduced = 0;
  // The replay state the current context has reached; its first position
  // is the analysis's current position.
  CtsReplayState replay;
  MemoryPool replayPool;
  MemoryPool checkpointPool;
  std::vector<std::uint8_t> privateBuffer;
  std::int32_t progress = 0;
  // Record window.
  std::int32_t firstCheckpoint = 0;
  std::int32_t firstRecord = 0;
  std::int32_t endRecord = 0;  // last record + 1
  std::int32_t windowStart = 0;
  std::int32_t windowEnd = 0;
  // Position window.
  std::int64_t windowStartPosition = 0;
  std::int64_t windowEndPosition = 0;
  std::int64_t startTime = 0;
  // Counts of the memory-usage report.
  std::int32_t checkpointsBuilt = 0;
  std::uint64_t storedItems = 0;
  std::uint64_t storedSamples = 0;
  std::array<std::int32_t, 4> stopState{};
  // Slot i: the checkpoint at the start of interval i (null: not built);
  // count + 1 slots, the last always null.
  std::vector<CtsContext*> checkpoints;
  // The instruction step: the nesting tracker of the replay, the last
  // instruction, the address group (-2: none known yet) and the task words.
  NestTracker tracker;
  AddressValue lastInstruction{};
  std::int32_t groupIndex = -2;
  std::uint8_t groupEnabled = 1;
  std::uint8_t acceptAllTasks = 1;  // set at the start of the preparation
  std::array<std::uint32_t, 2> lastTask{};
  // The current context as this analysis left it when the other one (shown
  // or background) was processed: its pool and context number with it.
  CtsContext suspended;
  MemoryPool* suspendedPool = nullptr;
  std::int32_t suspendedNumber = -1;
  bool suspendedKept = false;

  // The checkpoint interval of a record.
  std::int32_t IntervalOf(std::int32_t record) const { return (record - windowStart) >> shift; }
};

// The analysis of the CTS trace object and the background analysis.
std::unique_ptr<CtsAnalysis>& CTS_AnalysisCell();
std::unique_ptr<CtsAnalysis>& CTS_BackgroundCell();
// The trace object the CTS commands work on.
TraceObject*& CTS_TraceObject();

// Checkpoint spacing for a record count: shift from 10 up while
// (records >> (shift + 10)) x 1928 > 500000, 3 more with the cache model;
// n the intervals needed.  A forced shift (tests; 0 none) replaces the rule.
void CTS_ComputeSpacing(std::int64_t records, bool cacheModel, std::int32_t* shift, std::int32_t* count);
std::int32_t& CTS_ForcedShift();

// The per-interval lists while an interval is replayed.
struct CtsIntervalBuffers {
  std::vector<CtsIntervalItem> items;  // capacity 2 << shift
  std::uint32_t itemCount = 0;
  std::vector<CtsSample> samples;      // (2^shift) / 256
  std::uint32_t sampleCount = 0;
  std::uint32_t groupChanges = 0;
};
CtsIntervalBuffers& CTS_IntervalBuffers();


// Opens (or reopens) the analysis of the CTS trace object; nothing is
// checked.  See CTS_PrepareAnalysis.
void CTS_OpenAnalysis(bool reduced);
// Makes sure an analysis exists for the trace object as it is now: its
// error ("#ana_isarmed", "#ana_notload") abandons the command first.
void CTS_PrepareAnalysis(bool reduced);
// Narrows the analysis to a window of intervals around a position for
// incremental processing; a count while the whole trace fits the budget,
// else the window end position.
std::int64_t CTS_LimitWindow(std::int64_t position, std::int32_t budget, bool reduced);

// Copies a context but the fields of one context only (the word after the
// model pointers, the memory hooks, the simulator words).
void CTS_CopyContext(CtsContext* destination, const CtsContext* source);
// Checkpoint k: a copy of the current context in the checkpoint pool that
// shares all blocks with it; the current context goes on as number k, so
// that its next change of any block copies it.
CtsContext* CTS_CreateCheckpoint(std::int32_t k);
// The current context back at checkpoint k: the replay pool is reset and
// becomes current, the context number is -1.  False when k is not built.
bool CTS_RestoreCheckpoint(std::int32_t k);
// Whether the current context was made for the analysis a (by its opening
// or one of its checkpoints), so that its processing may go on from it.
bool CTS_ContextIsOf(const CtsAnalysis& a);
// The shown analysis and the one processed in the background take turns
// with the one current context: the one that stops keeps the context it
// made (suspend), the one that goes on gets its own back (resume), so that
// neither goes on from, or shares the blocks of, the other's.
void CTS_SuspendContext(CtsAnalysis& a);
void CTS_ResumeContext(CtsAnalysis& a);
// A block of the checkpoint pool of the analysis, whichever pool is current.
void* CTS_AllocCheckpointData(std::size_t size);

// Replays the trace from a start state up to the stop position (the first
// instruction at or after it is not executed) or the limit; the last
// result of the flow reconstruction, 0 for a normal end.
int CTS_ReplayInterval(TraceObject* object, const CtsReplayState& start, std::int64_t stopPosition,
                       std::int64_t intervalEnd, CtsMode engineMode, std::int64_t limitPosition,
                       CtsMode subMode, bool firstCall);
struct NiosSimState;
// The instruction simulator over the register block of the current
// context (with the memory hooks of the context), and back; the snapshot
// byte and the stack correction of the simulator live in the context's
// simulator words, so that a preparation pass keeps them between steps.
void CTS_LoadSimulatorState(NiosSimState& state);
void CTS_SaveSimulatorState(NiosSimState& state);

// At the end of interval k while checkpoints are built.
void CTS_StoreIntervalLists(std::int32_t k);
// At a gap of the trace with SelectiveTrace: registers, memory and models
// become unknown.
void CTS_ClearSelectiveState();

// A saved state for a later restore, with the pool cursor and context
// number of the moment.
struct CtsSnapshot {
  CtsContext context;
  void* cursor = nullptr;
  std::int32_t number = 0;
};
void CTS_SaveSnapshot(CtsSnapshot* destination);
std::int32_t CTS_RestoreSnapshot(const CtsSnapshot* snapshot);
void CTS_RestoreSnapshotState(const CtsSnapshot* snapshot);

// Makes the current context the target state the debugger shows.
void CTS_PublishState();

void CTS_FreeAnalysis(std::unique_ptr<CtsAnalysis>& cell);
void CTS_StopBackground();
void CTS_ReleaseAll();
// Frees the view store's interval table (trace/cts/ctsview.h).
void CTS_FreeIntervalTable();
