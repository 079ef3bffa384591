// Context tracking: the processing driver (see trace/cts/ctsdriver.h).
#include "trace/cts/ctsdriver.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/host/address.h"
#include "core/host/diag.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/winstatus.h"
#include "cpu/niossim.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "rtos/task.h"
#include "rtos/tasktrace.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscachemodel.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsservice.h"
#include "trace/cts/ctsview.h"
#include "trace/display/tracesearch.h"
#include "trace/flow/flowengine.h"
#include "trace/methods/anasettings.h"
#include "trace/stat/statignore.h"
#include "trace/stat/stattracker.h"
#include "views/dislist.h"
#include "window/scr.h"

namespace {

std::uint32_t g_checkpointsBuilt = 0;
std::int32_t g_backgroundStepSize = 4;
void DriverReset() {
  g_checkpointsBuilt = 0;
  g_backgroundStepSize = 4;
}
KvnResetRegistration g_driverReset(DriverReset);

// A window position that asks for no limit (record part 0x80000000).
constexpr std::int64_t kNoWindowRecord = kCtsNoPosition >> 16;
// The largest position: the last instruction of the trace.
constexpr std::int64_t kLargestPosition = kCtsNoMatch;
// The instruction return flag of the flow reconstruction.
constexpr std::uint32_t kFlowReturnFlag = 0x10;

std::int64_t RecordOf(std::int64_t position) { return position >> 16; }
std::int64_t StartOfRecord(std::int64_t record) { return record << 16; }

// The flow work buffer of the CTS trace object while a processing runs.
class FlowBuffer {
 public:
  explicit FlowBuffer(TraceObject* object) { TRACE_AllocFlowBuffer(object); }
  ~FlowBuffer() { TRACE_FreeFlowBuffer(); }
  FlowBuffer(const FlowBuffer&) = delete;
  FlowBuffer& operator=(const FlowBuffer&) = delete;
};

bool BackwardMode(CtsMode mode) {
  switch (mode) {
    case CtsMode::BackStep:
    case CtsMode::BackStepLine:
    case CtsMode::BackStepOver:
    case CtsMode::BackStepOverLine:
    case CtsMode::BackGoTill:
    case CtsMode::BackStepBytecode:
      return true;
    default:
      return false;
  }
}

// The forward searches that go on in the next interval when the limit is
// reached without a hit.
bool ContinuingMode(CtsMode mode) {
  switch (mode) {
    case CtsMode::StepLine:
    case CtsMode::StepOver:
    case CtsMode::StepOverLine:
    case CtsMode::GoTill:
    case CtsMode::StepBytecode:
      return true;
    default:
      return false;
  }
}

// Whether processing needs the target (registers, memory or the cache
// capture): the analysis's bytes, or the options without an analysis.
bool NeedsTargetAccess() {
  if (const CtsAnalysis* a = CTS_AnalysisCell().get())
    return a->useMemory || a->useRegister || a->useCache;
  const CtsOptions& o = CTS_Options();
  return o.useMemory || o.useRegister || (o.useCache && o.mode == kCtsModeCache && CTS_CacheCaptureAvailable());
}
bool TargetBlocksProcessing() { return CTS_TargetBlocksProcessing(); }

CtsContext* Checkpoint(const CtsAnalysis& a, std::int32_t k) {
  if (k < 0 || static_cast<std::size_t>(k) >= a.checkpoints.size()) return nullptr;
  return a.checkpoints[static_cast<std::size_t>(k)];
}

// The start position of interval k of the analysis window.
std::int64_t IntervalStart(const CtsAnalysis& a, std::int32_t k) {
  return StartOfRecord((std::int64_t{k} << a.shift) + a.windowStart);
}

// The per-interval state the instruction step starts from.
void ClearIntervalCounts() {
  CtsIntervalBuffers& b = CTS_IntervalBuffers();
  b.itemCount = b.sampleCount = b.groupChanges = 0;
}

// The preparation phase of the simulator against the target's registers;
// at tracking level 3 the start snapshot's registers are loaded over them.
std::int32_t SnapshotRegisters(const CtsAnalysis& a, std::int32_t phase) {
  NiosSimState s;
  CTS_LoadSimulatorState(s);
  const std::int32_t next = NIOSSIM_SnapshotRegisters(s, phase, a.trackingLevel);
  NIOSSIM_AfterStateLoad(s);
  CTS_SaveSimulatorState(s);
  if (a.trackingLevel == 3) CTS_LoadRegisterSnapshot(CTS_CurrentContext().modelInterface);
  return next;
}

// A slice or user break: 1 when the processing must stop here.
bool SliceEnds(int progress, const char* text, std::uint32_t deadline) {
  if (deadline == 0) {
    WIN_SetProgress(progress < 0 ? -1 : progress / 2, text);
    return WIN_CheckBreak() != 0;
  }
  return OS_TimeoutReached(deadline) != 0;
}
// The progress of an interactive processing leaves the status line with it.
class ProgressShown {
 public:
  explicit ProgressShown(std::uint32_t deadline) : interactive_(deadline == 0) {}
  ~ProgressShown() {
    if (interactive_) WIN_SetProgress(0, nullptr);
  }
  ProgressShown(const ProgressShown&) = delete;
  ProgressShown& operator=(const ProgressShown&) = delete;

 private:
  bool interactive_;
};

// An interrupted preparation or build: the checkpoints stay, the analysis
// no longer stands anywhere.
int Interrupted(CtsAnalysis& a, int progress, std::uint32_t deadline) {
  if (deadline == 0) WIN_ErrInterrupted();
  a.replay.positions[0] = kCtsNoPosition;
  a.progress = progress;
  return 0;
}

// The start state: the registers of the target or of the start snapshot,
// then the preparation passes that the simulator asks for.  0 when the
// slice ended (the cursor keeps the pass's progress), 1 when the start
// state is ready.
int Prepare(CtsAnalysis& a, TraceObject* object, std::uint32_t deadline) {
  CtsEngine& e = CTS_Engine();
  CtsReplayState& cursor = CTS_CurrentContext().interval.start;
  if (a.preparation == 0) {
    e.itemCollection = false;
    e.exportSelection = 0;
    CTS_CurrentPool() = &a.checkpointPool;
    if (!a.memoryMode) a.preparation = SnapshotRegisters(a, 0);
    cursor.positions.fill(a.windowStartPosition);
    cursor.time = a.startTime;
    a.groupIndex = -2;
    a.groupEnabled = 1;
    // The tasks come from the switch records of the trace: until the first
    // one the root task runs, whatever task the target runs now.
    a.taskAwareness = TASK_IsAwarenessActive() ? 1 : 0;
    a.acceptAllTasks = 1;
    a.lastTask = {TASK_RootId(), 0};
    STAT_TrackerReset(a.tracker);
    if (a.taskAwareness && NEST_IsTaskCounted(a.tracker, a.lastTask[0]))
      STAT_SelectTaskStack(a.tracker, reinterpret_cast<const void*>(std::uintptr_t{a.lastTask[0]}));
    a.stackCheck = 1;
  }
  while (a.preparation != 0) {
    const std::int64_t next =
        std::min(StartOfRecord(RecordOf(cursor.positions[0]) + (std::int64_t{1} << a.shift)), a.windowEndPosition);
    e.itemCollection = false;
    e.exportSelection = 0;
    CTS_ContextNumber = -2;
    const CtsReplayState from = cursor;
    const int r = CTS_ReplayInterval(object, from, next, next, CtsMode::Prepare, next, CtsMode::None,
                                     from.positions[0] == a.windowStartPosition);
    // The replay ends with the stop position reached; the start registers
    // are complete when a pass ran to the end or the simulator found them.
    const bool found = e.mode == CtsMode::Hit;
    if (r != 0) return Interrupted(a, 0, deadline);
    if (next == a.windowEndPosition || found) {
      a.preparation = SnapshotRegisters(a, a.preparation);
      cursor.positions.fill(a.windowStartPosition);
      cursor.time = a.startTime;
      continue;
    }
    CTS_CurrentContext().interval.start = a.replay;
    const std::int64_t span = std::max<std::int64_t>(1, std::int64_t{a.windowEnd} - a.windowStart);
    const int progress = static_cast<int>((RecordOf(next) - a.windowStart) * 200 / span);
    if (SliceEnds(progress, "Preparing CTS...", deadline)) return Interrupted(a, progress, deadline);
  }
  a.replay.positions.fill(a.windowStartPosition);
  a.replay.time = a.startTime;
  return 1;
}

// The checkpoints from j up to i; 0 when the slice ended first.
int BuildCheckpoints(CtsAnalysis& a, TraceObject* object, std::int32_t j, std::int32_t i, std::uint32_t deadline) {
  CtsEngine& e = CTS_Engine();
  for (std::int32_t k = j;; ++k) {
    if (!Checkpoint(a, k)) {
      CTS_CurrentPool() = &a.checkpointPool;
      CTS_CreateCheckpoint(k);
    }
    if (k >= i) return 1;
    if (SliceEnds((k - j) * 200 / (i - j), "Processing CTS...", deadline)) return Interrupted(a, k * 200 / i, deadline);
    ClearIntervalCounts();
    e.exportSelection = 0;
    e.itemCollection = true;
    e.intervalStart = IntervalStart(a, k);
    CTS_ContextNumber = k;
    const std::int64_t end = IntervalStart(a, k + 1);
    e.building = true;
    const int r = CTS_ReplayInterval(object, Checkpoint(a, k)->interval.start, end, end, CtsMode::Goto, end,
                                     CtsMode::None, k == j);
    e.building = false;
    if (r != 0) return Interrupted(a, k * 200 / i, deadline);
    CTS_StoreIntervalLists(k);
  }
}

// The state of a new search in the final phase.
void ResetSearch(CtsAnalysis& a, CtsMode mode, std::int32_t i, std::int32_t value) {
  CtsEngine& e = CTS_Engine();
  a.progress = -1;
  CTS_CurrentPool() = &a.replayPool;
  ClearIntervalCounts();
  e.itemCollection = false;
  e.exportSelection = 0;
  if (mode == CtsMode::Background && !a.complete) {
    e.itemCollection = true;
    e.intervalStart = IntervalStart(a, i);
  }
  if (mode == CtsMode::Export) e.exportSelection = static_cast<std::uint8_t>(value);
  e.lastMatch = kCtsNoMatch;
  e.callSite = kCtsNoMatch;
  e.lastFlags = 0;
  e.position = kCtsNoPosition;
  e.stopFlag = 0;
  CTS_ContextNumber = -1;
  e.startValue = value;
  e.time = kCtsNoTime;
}

// Where the replay of a forward search may end at the latest.
std::int64_t ForwardLimit(const CtsAnalysis& a, CtsMode mode, std::int64_t target) {
  const std::int64_t next = RecordOf(target) + (std::int64_t{1} << a.shift);
  switch (mode) {
    case CtsMode::StepLine:
    case CtsMode::StepOver:
    case CtsMode::StepOverLine:
    case CtsMode::GoTill:
    case CtsMode::Export:
    case CtsMode::StepBytecode:
      return StartOfRecord(next);
    case CtsMode::Collect:
      return std::min(StartOfRecord(next + 10000), a.windowEndPosition);
    case CtsMode::Background:
      return a.windowEndPosition;
    default:
      return a.windowEndPosition - 1;
  }
}

enum class Step { Finish, Again, Back };

// One backward search over interval i; Back when the search must go on in
// the interval before.
Step SearchBackward(CtsAnalysis& a, TraceObject* object, CtsMode mode, std::int64_t target, std::int32_t i,
                    std::int32_t backsteps) {
  CtsEngine& e = CTS_Engine();
  CTS_RestoreCheckpoint(i);
  CTS_ReplayInterval(object, Checkpoint(a, i)->interval.start, target, target, mode, target, CtsMode::None, true);
  CTS_SaveDisplayPositions();
  if (mode == CtsMode::BackStepOver && (backsteps > 0 || (e.lastFlags & kFlowReturnFlag))) e.lastMatch = e.callSite;
  if (e.lastMatch == kCtsNoMatch) return i > 0 ? Step::Back : Step::Finish;
  const std::int64_t match = e.lastMatch;
  CTS_RestoreCheckpoint(i);
  CTS_ContextNumber = -1;
  CTS_ReplayInterval(object, Checkpoint(a, i)->interval.start, match, match, CtsMode::Goto, match, CtsMode::None,
                     true);
  CTS_SaveDisplayPositions();
  return i > 0 && e.position > match ? Step::Back : Step::Finish;
}

// One forward replay to the target, in the mode from the target on; Again
// when the search goes on in the next interval.
Step SearchForward(CtsAnalysis& a, TraceObject* object, CtsMode mode, std::int64_t target, std::int32_t i) {
  CtsEngine& e = CTS_Engine();
  CtsReplayState from;
  bool first = true;
  if (target != a.replay.positions[0] || e.itemCollection || !CTS_ContextIsOf(a)) {
    CTS_RestoreCheckpoint(i);
    from = Checkpoint(a, i)->interval.start;
  } else {
    // The current context stands at the target already.
    NiosSimState s;
    CTS_LoadSimulatorState(s);
    from = a.replay;
    first = false;
  }
  const std::int64_t limit = ForwardLimit(a, mode, target);
  const bool toLimit = mode == CtsMode::GoTill || mode == CtsMode::Collect || mode == CtsMode::Background ||
                       mode == CtsMode::Export;
  CTS_ReplayInterval(object, from, target, toLimit ? limit : target, CtsMode::Goto, limit,
                     mode == CtsMode::Goto ? CtsMode::None : mode, first);
  CTS_SaveDisplayPositions();
  CTS_StoreIntervalLists(i);
  if (e.mode != CtsMode::LimitReached || limit >= a.windowEndPosition || !ContinuingMode(mode)) return Step::Finish;
  return Step::Again;
}

}  // namespace

bool CTS_TargetBlocksProcessing() { return EMU_RunState() != 0 && NeedsTargetAccess(); }

std::int32_t& CTS_BackgroundStepSize() { return g_backgroundStepSize; }
int CTS_BackgroundIdle(int) { return CTS_BackgroundStep(); }

int CTS_Execute(CtsMode mode, std::int64_t position, std::int32_t value, std::int64_t windowPosition) {
  if (!CTS_TraceObject()) CTS_TraceObject() = TRACE_CurrentObject;
  // A trace that holds no record has nothing to replay: refused before the
  // results are dropped, rather than handing the state back in silence.
  if (TraceObject* o = CTS_TraceObject()) {
    ANA_CheckLoaded(o);
    if (o->firstCell && o->lastCell && o->Last() < o->First()) WIN_Error("#ana_notload");
  }
  if (TargetBlocksProcessing()) {
    EMU_ReportError(2);
    EMU_RaiseLastError();
  }
  CTS_Engine().undoPosition = CTS_Engine().position;
  return CTS_Run(mode, position, windowPosition, value, 0, false);
}

int CTS_Run(CtsMode mode, std::int64_t target, std::int64_t windowPosition, std::int32_t value,
            std::uint32_t deadline, bool reduced) {
  TraceObject* object = CTS_TraceObject();
  if (!object) return 1;
  int result = 0;
  {
    FlowBuffer buffer(object);
    CTS_PrepareAnalysis(reduced);
    CtsAnalysis* a = CTS_AnalysisCell().get();
    if (!a) return 1;
    reduced = reduced && a->reduced;
    // Incremental processing of a long trace: a window of intervals around
    // the position, unless the current window serves it.
    const bool wholeTrace = a->windowStart == a->firstRecord && a->windowEnd == a->endRecord && Checkpoint(*a, 0) &&
                            !a->windowCut;
    const bool inWindow = windowPosition >= a->windowStartPosition && windowPosition < a->windowEndPosition &&
                          RecordOf(windowPosition) < a->windowEnd &&
                          (windowPosition >= IntervalStart(*a, 1) || a->windowStart == a->firstRecord) &&
                          (Checkpoint(*a, 0) || a->preparation != 0);
    if (((std::int64_t{a->endRecord} - a->firstRecord) >> a->shift) > 4 && CTS_Options().incremental &&
        RecordOf(windowPosition) != kNoWindowRecord && !wholeTrace && !inWindow)
      CTS_LimitWindow(windowPosition, 4, reduced);
    result = CTS_Process(mode, target, value, deadline);
    if (result == 0) return 0;
  }
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  if (a && a->windowLimited) {
    const CtsAnalysis* b = CTS_BackgroundCell().get();
    if (b && (b->snapshot != a->snapshot || b->windowEnd < a->windowEnd || b->windowStart > a->windowStart))
      CTS_StopBackground();
    if (SYS_FindIdle(&CTS_BackgroundIdle) < 0) {
      g_backgroundStepSize = 4;
      SYS_AddIdle(&CTS_BackgroundIdle);
    }
  }
  return result;
}

int CTS_Process(CtsMode mode, std::int64_t target, std::int32_t value, std::uint32_t deadline) {
  CtsAnalysis* analysis = CTS_AnalysisCell().get();
  TraceObject* object = CTS_TraceObject();
  if (!analysis || !object) return 1;
  CtsAnalysis& a = *analysis;
  CtsEngine& e = CTS_Engine();
  // A trace without records has no interval.
  if (a.checkpoints.size() < 2) return 1;

  // The memory hooks of the simulator: in cache mode the data accesses run
  // through the cache model.
  CTS_SelectMemoryHooks(CTS_CurrentContext().modelInterface, a.cacheMode != 0);

  // A build abandoned by an error left its mark.
  e.building = false;
  const ProgressShown progress(deadline);

  if (target >= a.windowEndPosition) target = a.windowEndPosition - 1;
  if (target < a.windowStartPosition) target = a.windowStartPosition;
  e.mode = CtsMode::None;

  // The interval of the target, and the nearest checkpoint at or before it.
  const std::int32_t last = static_cast<std::int32_t>(a.checkpoints.size()) - 2;
  std::int32_t i = std::clamp(a.IntervalOf(static_cast<std::int32_t>(RecordOf(target))), 0, std::max(last, 0));
  std::int32_t j = i;
  while (j >= 0 && !Checkpoint(a, j)) --j;
  if (j < 0) {
    j = 0;
    if (Prepare(a, object, deadline) == 0) return 0;
  } else if (j < i) {
    CTS_CopyContext(&CTS_CurrentContext(), Checkpoint(a, j));
    CTS_CurrentPool() = &a.checkpointPool;
  }
  if (BuildCheckpoints(a, object, j, i, deadline) == 0) return 0;

  // The final phase: the replay to the target in the mode, continued
  // forwards or backwards over further intervals until it ends.
  int result = 1;
  for (std::int32_t backsteps = 0;;) {
    ResetSearch(a, mode, i, value);
    if (BackwardMode(mode)) {
      if (SearchBackward(a, object, mode, target, i, backsteps) == Step::Finish) break;
      ++backsteps;
      target = Checkpoint(a, i)->interval.start.positions[0];
      --i;
      if (SliceEnds(-1, "Backstepping...", 0)) {
        WIN_ErrInterrupted();
        result = 0;
        break;
      }
      continue;
    }
    const Step step = SearchForward(a, object, mode, target, i);
    if (step == Step::Again) {
      target = e.position;
      if (SliceEnds(-1, "Stepping...", 0)) {
        WIN_ErrInterrupted();
        result = 0;
      } else {
        continue;
      }
    }
    if (e.position == kCtsNoPosition) {
      e.position = e.lastProcessedPosition;
      e.time = kCtsNoTime;
    }
    break;
  }

  if (mode == CtsMode::Collect || mode == CtsMode::Background || mode == CtsMode::Export) {
    if (mode == CtsMode::Background) a.complete = 1;
    return 1;
  }
  CTS_PublishState();
  if (deadline != 0) return result;
  EMU_SetPendingUpdateFlags(kUpdRegisters);
  DIS_RecordLocation();
  TRACE_SeekRecord(object, static_cast<std::int32_t>(RecordOf(e.position)));
  ANA_SetTrackPosition(e.position);
  const AddressValue pc{CTS_CurrentContext().modelInterface.registers[kCtsPcWord], kAccessProgram};
  EMU_SetTrackProgramAddress(&pc);
  return result;
}

void CTS_RestorePosition() {
  const CtsForegroundPosition saved = CTS_ForegroundPosition();
  if (!saved.owned || !CTS_TraceObject()) return;
  CTS_PrepareAnalysis(false);
  FlowBuffer buffer(CTS_TraceObject());
  CTS_Process(CtsMode::Goto, saved.position, 0, OS_GetTimeMs() + 1000000);
}

int CTS_BackgroundStep() {
  if (CTS_ViewStore().busy) return 0;
  TraceObject* object = CTS_TraceObject();
  const CtsAnalysis* background = CTS_BackgroundCell().get();
  const bool shown = CTS_ViewStore().resultsSnapshot != -1 || CTS_State().active;
  if (!shown || !object || (object->stateFn && object->stateFn(object, nullptr) == -1) ||
      (background && background->snapshot != object->generation)) {
    CTS_StopBackground();
    return 0;
  }
  if (TargetBlocksProcessing()) return 0;

  CTS_MarkViewsCurrent();
  const bool fresh = background == nullptr;
  if (CTS_AnalysisCell()) CTS_SuspendContext(*CTS_AnalysisCell());
  std::swap(CTS_AnalysisCell(), CTS_BackgroundCell());
  if (CTS_AnalysisCell()) CTS_ResumeContext(*CTS_AnalysisCell());
  const bool reduced = CTS_BackgroundCell() && CTS_BackgroundCell()->reduced;
  CTS_PrepareAnalysis(reduced);
  if (fresh) {
    g_backgroundStepSize *= 16;
    CTS_LimitWindow(CTS_Engine().position, g_backgroundStepSize, reduced);
  }
  int r = 0;
  {
    FlowBuffer buffer(object);
    r = CTS_Process(CtsMode::Background, kLargestPosition, 0, OS_GetTimeMs() + 50);
  }
  if (r == 0) {
    if (CTS_AnalysisCell()) CTS_SuspendContext(*CTS_AnalysisCell());
    std::swap(CTS_AnalysisCell(), CTS_BackgroundCell());
    if (CTS_AnalysisCell()) CTS_ResumeContext(*CTS_AnalysisCell());
    CTS_RestorePosition();
    return 0;
  }
  // The processed analysis takes the place of the former one.
  CTS_FreeAnalysis(CTS_BackgroundCell());
  CTS_RestorePosition();
  WIN_InvalidateAll();
  CTS_ViewStore().stale = true;
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  if (a && (a->windowStart != a->firstRecord || a->windowEnd != a->endRecord)) return 0;
  CTS_StopBackground();
  return 0;
}

std::uint32_t& CTS_CheckpointsBuilt() { return g_checkpointsBuilt; }

void CTS_ReportMemoryUsage() {
  const CtsMemoryUsage& u = CTS_MemoryUsage();
  // The figures are 32-bit counters of the report.
  const auto n = [](std::uint64_t value) { return static_cast<int>(static_cast<std::uint32_t>(value)); };
  const std::uint64_t contexts = g_checkpointsBuilt;
  DIAG_Printf("Contexts:    %10d (%d)", n(contexts * 1928), n(contexts));
  DIAG_Printf("Cache Ctx:   %10d (%d)", n(u.modelBytes), n(u.modelBlocks));
  DIAG_Printf("Page tables: %10d (%d)", n(u.tables * 132), n(u.tables));
  DIAG_Printf("Pages:       %10d (%d)", n(u.pages * 104), n(u.pages));
  DIAG_Printf("Cache Pages: %10d (%d)", n(u.counterBytes), n(u.counterBlocks));
  DIAG_Printf("Functions:   %10d (%d)", n(u.storedItems * 28), n(u.storedItems));
  DIAG_Printf("Chart Info:  %10d (%d)", n(u.storedSamples * 188), n(u.storedSamples));
}
