// The context-tracking analysis: pools, checkpoints, restore and the replay
// of the trace (see trace/cts/ctsanalysis.h).
#include "trace/cts/ctsanalysis.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "core/message.h"
#include "core/sys.h"
#include "cpu/cputarget.h"
#include "cpu/niossim.h"
#include "emu/emuquery.h"
#include "emu/emurun.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsservice.h"
#include "trace/cts/ctsstep.h"
#include "trace/cts/ctstiming.h"
#include "trace/cts/ctsviewfill.h"
#include "trace/flow/flowengine.h"
#include "views/javaframe.h"
#include "views/register.h"

namespace {

std::unique_ptr<CtsAnalysis> g_analysis;
std::unique_ptr<CtsAnalysis> g_background;
// The analysis whose pools the current context was made in.  The shown
// analysis and the one processed in the background share the one current
// context: whichever ran last left it.
const CtsAnalysis* g_contextOwner = nullptr;
TraceObject* g_traceObject = nullptr;
std::int32_t g_forcedShift = 0;
CtsIntervalBuffers g_buffers;

// All upper 32 bits set. CTS_LimitWindow uses the same value as a mask, so a position with these
// bits set counts as none whatever its low half holds.
constexpr std::int64_t kUnsetPosition = static_cast<std::int64_t>(0xFFFFFFFF00000000ull);

// A position carries the record number above its low 16 bits: 0x50003 lies in record 5.
std::int32_t Record(std::int64_t position) { return static_cast<std::int32_t>(position >> 16); }

// Counts in 64 bits so that the difference of the two record numbers cannot overflow. An empty
// trace with first 0 and last -1 gives 0, and so does a missing object.
std::int64_t RecordCount(TraceObject* object) {
  if (!object) return 0;
  return std::max<std::int64_t>(0, std::int64_t{object->Last()} - object->First() + 1);
}

// Shift and checkpoint count for the object, with a table of n + 1 slots.
void SetSpacing(CtsAnalysis& a, TraceObject* object) {
  CTS_ComputeSpacing(RecordCount(object), CTS_Options().mode == kCtsModeCache, &a.shift, &a.count);
  // The extra slot stays null, so interval number count can be looked up like the others and
  // simply reads as not built.
  a.checkpoints.assign(static_cast<std::size_t>(a.count) + 1, nullptr);
  // The interval lists are made again for the new shift.
  g_buffers = CtsIntervalBuffers{};
}

// Size 1 gives 0xFF and size 2 gives 0xFFFF. Sizes from 4 up take their own branch because a shift
// by 32 bits is undefined.
std::uint32_t SizeMask(std::uint32_t size) { return size >= 4 ? ~0u : (1u << (size * 8)) - 1; }

// The memory callbacks of the simulator on the hooks of the current context.
void SimLoad(void*, std::uint32_t address, std::uint32_t size, std::int32_t* value, std::int32_t addressValidity,
             std::int32_t* valueValidity) {
  std::uint32_t v = 0, known = 0;
  // With an unknown address the read is skipped and the result stays 0 and unknown. A value counts
  // as known only when all its bytes are: a halfword with the mask 0x00FF is unknown as a whole.
  if (addressValidity == kRegKnown) CTS_CurrentContext().modelInterface.readMemory(address, size, &v, -1, &known);
  *value = static_cast<std::int32_t>(v);
  *valueValidity = (known & SizeMask(size)) == SizeMask(size) ? kRegKnown : 0;
}
void SimStore(void*, std::uint32_t address, std::uint32_t size, std::int32_t value, std::int32_t addressValidity,
              std::int32_t valueValidity) {
  // Without a known address there is no place to write to, so the store leaves the memory model as
  // it is. An unknown value at a known address is still passed on, with a validity mask of 0.
  if (addressValidity != kRegKnown) return;
  CTS_CurrentContext().modelInterface.writeMemory(address, size, static_cast<std::uint32_t>(value), -1,
                                                  valueValidity == kRegKnown ? ~0u : 0u);
}

// The simulator state over the register block of the current context.
// Every field is set, so a state used before is as good as a fresh one;
// the register and validity blocks are copied as they are (both are words
// of the same count), as a replay loads and saves them for every
// instruction.
static_assert(sizeof(NiosSimState::registers) == sizeof(CtsModelInterface::registers) &&
              sizeof(NiosSimState::validity) == sizeof(CtsModelInterface::registerKnown));
void LoadSimState(NiosSimState& s) {
  const CtsModelInterface& m = CTS_CurrentContext().modelInterface;
  std::memcpy(s.registers, m.registers.data(), sizeof s.registers);
  std::memcpy(s.validity, m.registerKnown.data(), sizeof s.validity);
  s.load = &SimLoad;
  s.store = &SimStore;
  s.fetch = nullptr;
  s.context = nullptr;
  s.snapshot = static_cast<std::uint8_t>(m.simulator[0]);
  s.stackDelta = static_cast<std::int32_t>(m.simulator[1]);
  s.expectedLoadAddress = s.expectedStoreAddress = 0;
  s.storeDataFlag = 0;
  s.rebasedSp = 0;
  s.rebasedSpValidity = 0;
  s.exceptionTaken = 0;
  s.hooks = nullptr;
  // Runs last because it works on the filled state; a field set after it would escape it.
  NIOSSIM_AfterStateLoad(s);
}
void SaveSimState(NiosSimState& s) {
  // Must come before the copies below, so that what it changes in the state still reaches the
  // context.
  NIOSSIM_BeforeStateSave(s);
  CtsModelInterface& m = CTS_CurrentContext().modelInterface;
  std::memcpy(m.registers.data(), s.registers, sizeof s.registers);
  std::memcpy(m.registerKnown.data(), s.validity, sizeof s.validity);
  m.simulator[0] = s.snapshot;
  m.simulator[1] = static_cast<std::uint32_t>(s.stackDelta);
}

// The flow hooks of the replay, installed for its duration.
class FlowHookGuard {
 public:
  // The old hooks are copied in the initializer, before the body overwrites three of them. The
  // destructor puts the whole set back however the replay ends, so guards may nest.
  FlowHookGuard() : saved_(TRACE_FlowCtsHooks()) {
    FlowCtsHooks& hooks = TRACE_FlowCtsHooks();
    hooks.instruction = &CTS_InstructionStep;
    hooks.task = &CTS_FlowTaskSwitch;
    hooks.contextReset = &CTS_ClearSelectiveState;
  }
  ~FlowHookGuard() { TRACE_FlowCtsHooks() = saved_; }
  FlowHookGuard(const FlowHookGuard&) = delete;
  FlowHookGuard& operator=(const FlowHookGuard&) = delete;

 private:
  FlowCtsHooks saved_;
};

}  // namespace

std::unique_ptr<CtsAnalysis>& CTS_AnalysisCell() { return g_analysis; }
std::unique_ptr<CtsAnalysis>& CTS_BackgroundCell() { return g_background; }
TraceObject*& CTS_TraceObject() { return g_traceObject; }
std::int32_t& CTS_ForcedShift() { return g_forcedShift; }
void CTS_LoadSimulatorState(NiosSimState& state) { LoadSimState(state); }
void CTS_SaveSimulatorState(NiosSimState& state) { SaveSimState(state); }
CtsIntervalBuffers& CTS_IntervalBuffers() { return g_buffers; }

// One million records keep shift 10 and need 977 intervals, the last one only partly filled. The
// loop first raises the shift at 260 x 2^20 records, as 260 x 1928 is above 500000. No records
// give a count of 0.
void CTS_ComputeSpacing(std::int64_t records, bool cacheModel, std::int32_t* shift, std::int32_t* count) {
  std::int32_t s = 10;
  while ((records >> (s + 10)) * 1928 > 500000) ++s;
  if (cacheModel) s += 3;
  // Comes after the cache model's addition, so a forced shift is taken exactly as given.
  if (g_forcedShift > 0) s = g_forcedShift;
  *shift = s;
  *count = static_cast<std::int32_t>((records + (std::int64_t{1} << s) - 1) >> s);
}

// ---- Opening ------------------------------------------------------------------------------------

void CTS_OpenAnalysis(bool reduced) {
  CTS_FreeReadCache();
  TraceObject* object = g_traceObject;
  if (!g_analysis) {
    g_analysis = std::make_unique<CtsAnalysis>();
    SetSpacing(*g_analysis, object);
  } else if (RecordCount(object) > (std::int64_t{g_analysis->count} << g_analysis->shift)) {
    // The trace has grown past the checkpoint table: spacing and table as
    // for a new analysis, so that no interval lies beyond the table.
    SetSpacing(*g_analysis, object);
  }
  CtsAnalysis& a = *g_analysis;
  if (!a.replayPool) a.replayPool = MEM_PoolCreateOrDie(0, 0, false);
  if (!a.checkpointPool) a.checkpointPool = MEM_PoolCreateOrDie(0, 0, false);
  // The resets discard the blocks that the checkpoint slots and the current context may still
  // point to. Both are cleared further down, so neither may be followed before that.
  MEM_PoolReset(a.replayPool);
  MEM_PoolReset(a.checkpointPool);
  // While checkpoints are built, the current context allocates where they live, because they share
  // its blocks. Blocks from the replay pool would vanish under them at the next restore.
  CTS_CurrentPool() = &a.checkpointPool;

  CtsContext& current = CTS_CurrentContext();
  // A plain assignment, not CTS_CopyContext, so the memory hooks and simulator words go back to
  // their defaults too.
  current = CtsContext{};
  CTS_ResumeTiming(0);
  g_contextOwner = &a;
  // A context kept by CTS_SuspendContext would point into the pools just reset, so it must not be
  // resumed.
  a.suspendedKept = false;
  a.preparation = 0;
  // Options as they are now; later option commands leave the analysis alone.
  const CtsOptions& o = CTS_Options();
  const bool cacheMode = o.mode == kCtsModeCache;
  a.useVm = o.useVm;
  a.startSnapshot = static_cast<std::uint8_t>(object && ANA_HasStartSnapshot(object) ? 1 : 0);
  a.useConst = o.useConst;
  a.useMemory = o.useMemory;
  a.useRegister = o.useRegister;
  a.useCache = static_cast<std::uint8_t>(o.useCache && cacheMode);
  a.useReadCycle = o.useReadCycle;
  a.useWriteCycle = o.useWriteCycle;
  a.simulate = o.useSim;
  a.cacheMode = static_cast<std::uint8_t>(cacheMode);
  CTS_Engine().cacheModel = cacheMode;
  a.memoryMode = static_cast<std::uint8_t>(o.mode == kCtsModeMemory);
  a.reduced = static_cast<std::uint8_t>(reduced);
  // Overrides the options copied above. With memory, register and cache use all off, the choice
  // below ends at tracking level 0.
  if (reduced) {
    a.useVm = a.useConst = a.useMemory = a.useRegister = a.useCache = 0;
    a.useReadCycle = a.useWriteCycle = a.startSnapshot = a.simulate = 0;
  }
  // Register use decides between the upper cases: with it the level is 3 if there is a start
  // snapshot and 1 if not; memory or cache use alone gives 2.
  if (!a.useMemory && !a.useRegister && !a.useCache)
    a.trackingLevel = 0;
  else if (!a.useRegister)
    a.trackingLevel = 2;
  else
    a.trackingLevel = a.startSnapshot ? 3 : 1;

  const std::size_t interval = std::size_t{1} << a.shift;
  // Sized only when empty, which SetSpacing arranges whenever it sets a new shift. Shift 10 gives
  // room for 2048 items and 4 samples; a forced shift below 8 still gets one sample.
  if (g_buffers.items.empty()) g_buffers.items.resize(2 * interval);
  if (g_buffers.samples.empty()) g_buffers.samples.resize(std::max<std::size_t>(1, interval / 256));
  g_buffers.itemCount = g_buffers.sampleCount = g_buffers.groupChanges = 0;

  std::fill(a.checkpoints.begin(), a.checkpoints.end(), nullptr);
  a.progress = 0;
  a.stopState.fill(0);
  a.replay = CtsReplayState{};
  a.replay.positions[0] = kUnsetPosition;
  a.checkpointsBuilt = 0;
  a.storedItems = a.storedSamples = 0;
  CTS_MemoryUsage() = CtsMemoryUsage{};
  CTS_CheckpointsBuilt() = 0;
}

void CTS_PrepareAnalysis(bool reduced) {
  // The results go and the target state goes back to the target.
  CTS_DropResults();
  REG_FlushIfDirty();
  TraceObject* object = g_traceObject;
  if (!object) return;
  ANA_CheckLoaded(object);
  // The data generation of the object tells a new recording.
  const std::int32_t snapshot = object->generation;
  // A full analysis of the same data generation also serves a reduced request, but a reduced one
  // does not serve a full request and is opened again.
  if (g_analysis && g_analysis->snapshot == snapshot && (!g_analysis->reduced || reduced)) return;
  ANA_UpdateTimeRefs(object, 0);
  CTS_OpenAnalysis(reduced);
  CtsAnalysis& a = *g_analysis;
  a.snapshot = snapshot;
  a.firstRecord = a.windowStart = object->First();
  // The end is exclusive: a last record of 99 gives 100, and the position window ends at 100 <<
  // 16.
  a.endRecord = a.windowEnd = object->Last() + 1;
  a.windowStartPosition = std::int64_t{a.firstRecord} << 16;
  a.windowEndPosition = std::int64_t{a.endRecord} << 16;
  a.startTime = *object->firstTime;
  a.firstCheckpoint = 0;
  // The analysis starts out covering the whole trace; CTS_LimitWindow may narrow it afterwards.
  a.windowLimited = a.stackCheck = a.complete = 0;
}

std::int64_t CTS_LimitWindow(std::int64_t position, std::int32_t budget, bool reduced) {
  if (!g_analysis) return 0;
  CtsAnalysis& a = *g_analysis;
  const std::int32_t record = (position & kUnsetPosition) == kUnsetPosition ? a.windowEnd : Record(position);
  const std::int64_t intervals = (std::int64_t{a.endRecord} - a.firstRecord + 1) >> a.shift;
  // A trace shorter than one interval is never narrowed, and the division below would have a zero
  // divisor.
  if (intervals == 0) return a.endRecord - a.firstRecord;
  const std::int64_t q = std::int64_t{budget} * 8 / intervals;
  // The result has two meanings. With 100 intervals a budget of 50 gives q = 4 and returns the
  // count 3 with the analysis untouched; a budget of 10 gives q = 0 and goes on to narrow the
  // window.
  if (q > 1) return q - 1;
  // Reopening takes the switches from the options again, so those turned off by an earlier
  // narrowing do not carry over. It also has to precede the use of the shift, which it may change.
  CTS_OpenAnalysis(reduced);
  const std::int64_t p = (std::int64_t{record} - a.firstRecord + 1) >> a.shift;
  const auto clamp = [&](std::int64_t r) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, a.firstRecord, a.endRecord));
  };
  // With first record 0, shift 10, budget 10 and record 51200, p is 50: the window runs from
  // record 40960 to 53248 and the first checkpoint is 40. The clamp catches windows that reach
  // past either end of the trace.
  a.windowStart = clamp(a.firstRecord + ((p - budget) << a.shift));
  a.windowEnd = clamp(a.firstRecord + ((p + 2) << a.shift));
  // A window that ends before the trace does gives up tracking altogether and notes this in
  // windowCut.
  if (a.trackingLevel != 0 && a.windowEnd < a.endRecord) {
    a.windowCut = 1;
    a.trackingLevel = 0;
    a.useVm = a.useMemory = a.useRegister = a.useCache = 0;
  }
  // Processing no longer begins at the first record, so the start snapshot is not used.
  if (a.windowStart > a.firstRecord) {
    a.useVm = 0;
    a.startSnapshot = 0;
  }
  a.windowLimited = 1;
  a.firstCheckpoint = (a.windowStart - a.firstRecord) >> a.shift;
  a.windowStartPosition = std::int64_t{a.windowStart} << 16;
  a.windowEndPosition = std::int64_t{a.windowEnd} << 16;
  return a.windowEndPosition;
}

// ---- Contexts and checkpoints -----------------------------------------------------------------

void CTS_CopyContext(CtsContext* destination, const CtsContext* source) {
  const std::uint32_t word = destination->model.word;
  const CtsReadFn read = destination->modelInterface.readMemory;
  const CtsWriteFn write = destination->modelInterface.writeMemory;
  const auto further = destination->modelInterface.further;
  const auto simulator = destination->modelInterface.simulator;
  *destination = *source;
  destination->model.word = word;
  destination->modelInterface.readMemory = read;
  destination->modelInterface.writeMemory = write;
  destination->modelInterface.further = further;
  destination->modelInterface.simulator = simulator;
}

CtsContext* CTS_CreateCheckpoint(std::int32_t k) {
  if (!g_analysis) return nullptr;
  CtsAnalysis& a = *g_analysis;
  // Stricter than the restore: with a count of 3 the table has 4 slots, but only 0 to 2 may be
  // filled, which keeps the last one null.
  if (k < 0 || static_cast<std::size_t>(k) >= a.checkpoints.size() - 1) return nullptr;
  // Recorded before the copy, so that the checkpoint carries the position and time from which its
  // interval can be replayed.
  CTS_CurrentContext().interval.start = a.replay;
  // The pool returns raw memory. The object has to be constructed first because CTS_CopyContext
  // reads fields of its destination.
  auto* checkpoint = std::construct_at(static_cast<CtsContext*>(CTS_AllocCheckpointData(sizeof(CtsContext))));
  CTS_CopyContext(checkpoint, &CTS_CurrentContext());
  // The lists belong to the interval that starts here and are attached by CTS_StoreIntervalLists;
  // whatever the current context held must not appear as this interval's result.
  checkpoint->interval.itemCount = checkpoint->interval.sampleCount = 0;
  checkpoint->interval.items = nullptr;
  checkpoint->interval.samples = nullptr;
  a.checkpoints[static_cast<std::size_t>(k)] = checkpoint;
  ++a.checkpointsBuilt;
  ++CTS_CheckpointsBuilt();
  CTS_ContextNumber = k;
  return checkpoint;
}

bool CTS_RestoreCheckpoint(std::int32_t k) {
  if (!g_analysis) return false;
  CtsAnalysis& a = *g_analysis;
  if (k < 0 || static_cast<std::size_t>(k) >= a.checkpoints.size() || !a.checkpoints[static_cast<std::size_t>(k)])
    return false;
  // Drops the blocks of the previous replay. The checkpoint is unaffected, as its blocks lie in
  // the other pool, and changes made from here on go into the emptied one.
  MEM_PoolReset(a.replayPool);
  CTS_CurrentPool() = &a.replayPool;
  CTS_CopyContext(&CTS_CurrentContext(), a.checkpoints[static_cast<std::size_t>(k)]);
  // Needs the cycle counter just copied in, so it follows the copy.
  CTS_ResumeTiming(CTS_CurrentContext().counters.cycles);
  // Checkpoints are numbered from 0 and snapshots from -11 down, so -1 cannot match a block owned
  // by either, and the first change copies it.
  CTS_ContextNumber = -1;
  g_contextOwner = &a;
  return true;
}

bool CTS_ContextIsOf(const CtsAnalysis& a) { return g_contextOwner == &a; }

void CTS_SuspendContext(CtsAnalysis& a) {
  if (g_contextOwner != &a) return;
  // A full assignment, unlike CTS_CopyContext, so the hooks and simulator words are kept as well.
  // Pool and context number belong with it, since they decide where and when blocks are copied.
  a.suspended = CTS_CurrentContext();
  a.suspendedPool = CTS_CurrentPool();
  a.suspendedNumber = CTS_ContextNumber;
  a.suspendedKept = true;
}

void CTS_ResumeContext(CtsAnalysis& a) {
  if (!a.suspendedKept) return;
  a.suspendedKept = false;
  // When no other analysis has taken over the current context, it is at least as far on as the
  // kept copy, which is then dropped unused.
  if (g_contextOwner == &a) return;
  CTS_CurrentContext() = a.suspended;
  CTS_CurrentPool() = a.suspendedPool;
  CTS_ContextNumber = a.suspendedNumber;
  g_contextOwner = &a;
}

// Takes the pool through g_analysis without a test, so callers must have made sure that an
// analysis exists, as both callers here do.
void* CTS_AllocCheckpointData(std::size_t size) {
  void* block = MEM_PoolAlloc8(g_analysis->checkpointPool, size);
  if (!block) WIN_ErrMemory();
  return block;
}

// ---- Replay -------------------------------------------------------------------------------------

int CTS_ReplayInterval(TraceObject* object, const CtsReplayState& start, std::int64_t stopPosition,
                       std::int64_t intervalEnd, CtsMode engineMode, std::int64_t limitPosition,
                       CtsMode subMode, bool firstCall) {
  if (!g_analysis || !object) return 0;
  CtsAnalysis& a = *g_analysis;
  // One before the start, so that the instruction at the start position itself does not count as
  // processed yet.
  CTS_Engine().lastProcessedPosition = start.positions[0] - 1;
  CTS_Engine().lastProcessedTime = start.time;
  a.replay = start;
  CTS_Engine().stopPosition = stopPosition;
  CTS_Engine().limitPosition = limitPosition;
  CTS_Engine().mode = engineMode;
  CTS_Engine().pendingMode = subMode;
  // The stop condition applies to the two go-till modes only; in the others the count is 0.
  CTS_Engine().activeStopCount =
      (engineMode == CtsMode::GoTill || engineMode == CtsMode::BackGoTill) ? CTS_Engine().stopCondition : 0;
  {
    // The filled state is dropped at once; the load is done for the effect of
    // NIOSSIM_AfterStateLoad.
    NiosSimState s;
    LoadSimState(s);
  }

  std::uint32_t flowFlags = (CTS_Engine().building || subMode == CtsMode::Collect || subMode == CtsMode::Export) ? 0x2003 : 0x2001;
  if (subMode == CtsMode::Background) flowFlags |= 0x800;
  // Bit 0x100 is cleared once a pass has moved the position or the range is halved. It stays set
  // while a pass without progress is only repeated with a wider range.
  if (firstCall) flowFlags |= 0x100;
  const std::uint32_t readerFlags = a.memoryMode    ? kFlowModeCtsReplay
                                    : a.taskAwareness ? kFlowModeCtsExec | kFlowModeTaskSwitch
                                                      : kFlowModeCtsExec;

  FlowHookGuard hooks;
  const std::int32_t e = Record(intervalEnd) + 4;
  std::int32_t n = static_cast<std::int32_t>(TRACE_AllocFlowBuffer(object)) - 258;
  std::int32_t m = 4;
  int result = 0;
  for (;;) {
    const std::int32_t o = Record(a.replay.positions[0]);
    std::int32_t r = 0;
    if (o < e) {
      // A pass covers at most n records and ends m records beyond e. With o = 1000, n = 500, e =
      // 2000 and m = 4 it ends at 1500. Once o has reached e, each pass looks at least 50 records
      // ahead.
      r = std::min(o + n, e + m);
    } else {
      m = std::max(m, 50);
      r = o + m;
    }
    if (r >= a.windowEnd) {
      // There is nothing beyond the window to widen into, so m is set to its top value and a pass
      // without progress goes straight to the skip below.
      m = 256;
      r = a.windowEnd - 1;
    }
    const std::int64_t before = a.replay.positions[0];
    // The flow engine keeps its positions in globals. They are loaded before each pass and read
    // back after it, so the replay continues from its own state and not from what another
    // reconstruction left there.
    TRACE_FlowResumePos = a.replay.positions[0];
    TRACE_FlowMatchPos = a.replay.positions[1];
    TRACE_FlowEndPos = a.replay.positions[2];
    result = TRACE_ReconstructFlow(object, o, r, nullptr, readerFlags, flowFlags, nullptr, nullptr);
    a.replay.positions = {TRACE_FlowResumePos, TRACE_FlowMatchPos, TRACE_FlowEndPos};
    a.replay.time = CTS_Engine().lastProcessedTime;
    if (CTS_ModeStopped(CTS_Engine().mode)) break;
    // Reaching the stop position ends the loop only without a sub mode; with one, the replay runs
    // on until another exit is taken.
    if (a.replay.positions[0] >= stopPosition && subMode == CtsMode::None) break;
    if (result == 0) {
      if (a.replay.positions[0] != before) {
        flowFlags &= ~0x100u;
        continue;
      }
      // The first pass without progress is repeated with a look-ahead of 256 records; only if that
      // fails as well is the range skipped.
      if (m < 256) {
        m = 256;
        continue;
      }
      // Skips the whole range: after r = 1500 the replay goes on at record 1501. The position thus
      // grows even without any decoded flow, and the loop ends at the limit or at the window end.
      a.replay.positions[0] = std::int64_t{r + 1} << 16;
      if (a.replay.positions[0] >= limitPosition || r + 1 >= a.windowEnd) break;
      continue;
    }
    // The same place is tried again with half the records, for as long as n is above 16. After
    // that the result goes back to the caller.
    if (result == 0x1000 && n > 16) {
      flowFlags &= ~0x100u;
      n /= 2;
      continue;
    }
    break;
  }
  // The round trip passes the registers through both simulator hooks, so the context ends with the
  // state they leave.
  NiosSimState s;
  LoadSimState(s);
  SaveSimState(s);
  return result;
}

void CTS_StoreIntervalLists(std::int32_t k) {
  if (!g_analysis || k < 0 || static_cast<std::size_t>(k) >= g_analysis->checkpoints.size()) return;
  CtsAnalysis& a = *g_analysis;
  CtsContext* checkpoint = a.checkpoints[static_cast<std::size_t>(k)];
  if (!checkpoint) return;
  CtsIntervalLists& lists = checkpoint->interval;
  if (g_buffers.itemCount != 0) {
    // The warning already comes when the buffer is exactly full. With 2048 places, a count of 2048
    // stores every item and a count of 2100 stores the first 2048.
    if (g_buffers.itemCount >= g_buffers.items.size()) WIN_Warning("!!fatal cts error #1240");
    const std::uint32_t count = std::min<std::uint32_t>(g_buffers.itemCount, static_cast<std::uint32_t>(g_buffers.items.size()));
    auto* items = static_cast<CtsIntervalItem*>(CTS_AllocCheckpointData(count * sizeof(CtsIntervalItem)));
    std::uninitialized_copy_n(g_buffers.items.data(), count, items);
    lists.items = items;
    lists.itemCount = count;
    a.storedItems += count;
    CTS_MemoryUsage().storedItems += count;
  }
  if (g_buffers.sampleCount != 0) {
    // The samples not recorded stay empty.
    const auto count = static_cast<std::uint32_t>(g_buffers.samples.size());
    // The list is stored at full length: with 4 places and 3 samples recorded, the fourth is
    // written empty and the stored count is 4. Clearing it also keeps out samples left from an
    // earlier interval.
    std::fill(g_buffers.samples.begin() + std::min(g_buffers.sampleCount, count), g_buffers.samples.end(), CtsSample{});
    auto* samples = static_cast<CtsSample*>(CTS_AllocCheckpointData(count * sizeof(CtsSample)));
    std::uninitialized_copy_n(g_buffers.samples.data(), count, samples);
    lists.samples = samples;
    lists.sampleCount = count;
    a.storedSamples += count;
    CTS_MemoryUsage().storedSamples += count;
  }
  if (g_buffers.groupChanges != 0) lists.groupChange = 1;
  // Only the counts go back to 0; the vectors keep their size for the next interval.
  g_buffers.itemCount = g_buffers.sampleCount = g_buffers.groupChanges = 0;
}

void CTS_ClearSelectiveState() {
  if (!CTS_Options().selectiveTrace) return;
  CtsContext& c = CTS_CurrentContext();
  // The register values stay but none counts as known. The memory roots and model blocks are only
  // unlinked, so checkpoints that share them keep their contents.
  c.modelInterface.registerKnown.fill(0);
  c.roots.fill(nullptr);
  c.model = CtsModelBlocks{};
  c.fetch = CtsFetchState{};
  NiosSimState s;
  LoadSimState(s);
}

// ---- Snapshots ----------------------------------------------------------------------------------

void CTS_SaveSnapshot(CtsSnapshot* destination) {
  CtsModelInterface& m = CTS_CurrentContext().modelInterface;
  // Sets the hooks on the current context itself; the copy below does not carry them, as
  // CTS_CopyContext leaves its destination's hooks alone.
  if (m.readMemory != &CTS_ReadCheck || m.writeMemory != &CTS_WriteCheck) {
    m.readMemory = &CTS_ReadCheck;
    m.writeMemory = &CTS_WriteCheck;
  }
  CTS_CopyContext(&destination->context, &CTS_CurrentContext());
  MemoryPool* pool = CTS_CurrentPool() ? CTS_CurrentPool() : &CTS_Arena().pool;
  // Marks how far the pool is filled, so that a restore can give back everything allocated after
  // this point.
  destination->cursor = MEM_PoolCursor(*pool);
  destination->number = CTS_ContextNumber;
  // Each snapshot moves on to a new number, for example from -1 to -11 and then to -12, so that
  // later changes copy the shared blocks and the snapshot stays intact.
  CTS_ContextNumber = CTS_ContextNumber >= -10 ? -11 : CTS_ContextNumber - 1;
}

// The pool that was current at the save must be current again, since the cursor belongs to it.
// Nested snapshots have to be restored from the inside out, because going back to an outer one
// frees the blocks of the inner ones. The context number is left alone, so the same snapshot can
// be restored repeatedly.
void CTS_RestoreSnapshotState(const CtsSnapshot* snapshot) {
  MemoryPool* pool = CTS_CurrentPool() ? CTS_CurrentPool() : &CTS_Arena().pool;
  if (snapshot->cursor) MEM_PoolFreeTo(*pool, snapshot->cursor);
  CTS_CopyContext(&CTS_CurrentContext(), &snapshot->context);
  NiosSimState s;
  LoadSimState(s);
}

std::int32_t CTS_RestoreSnapshot(const CtsSnapshot* snapshot) {
  CTS_RestoreSnapshotState(snapshot);
  // Ends the snapshot: with its old number back, the context again changes its own blocks in
  // place.
  CTS_ContextNumber = snapshot->number;
  return snapshot->number;
}

void CTS_PublishState() {
  std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
  // Done only on the first publication. A second undo snapshot would save the model's registers in
  // place of the target's, so the flag is set once the switch is complete.
  if (!CTS_State().active) {
    // The target's registers come back when the results are dropped.
    REG_SaveUndoSnapshot();
    const CtsModelInterface& m = CTS_CurrentContext().modelInterface;
    std::copy(m.registers.begin(), m.registers.end(), context);
    EMU_LoadRegisterContext(context, m.registers.data());  // marks it valid
    EMU_InitCoreSpaces(context);
    // The cache, TLB and MMU views show the model from now on.
    CTS_RefreshModelViews();
    CTS_State().active = true;
  }
  // Whether the state stands in the Java VM, and its registers there.
  JAVA_ReadVmState(context);
}

// ---- Release ------------------------------------------------------------------------------------

void CTS_FreeAnalysis(std::unique_ptr<CtsAnalysis>& cell) {
  if (!cell) return;
  // Has to happen before the analysis is destroyed, while its pool addresses can still be
  // compared. If the other analysis owns the current context, that context is left untouched.
  if (CTS_CurrentPool() == &cell->replayPool || CTS_CurrentPool() == &cell->checkpointPool ||
      g_contextOwner == cell.get()) {
    // The current context points into the pools.
    CTS_CurrentPool() = nullptr;
    CTS_CurrentContext() = CtsContext{};
    g_contextOwner = nullptr;
  }
  cell.reset();
}

void CTS_StopBackground() {
  // The idle handler goes first, so that it cannot run on an analysis that has been freed.
  SYS_RemoveIdle(SYS_FindIdle(&CTS_BackgroundIdle));
  CTS_FreeAnalysis(g_background);
}

void CTS_ReleaseAll() {
  CTS_StopBackground();
  CTS_FreeAnalysis(g_analysis);
  CTS_Engine().cacheModel = false;
  CTS_FreeIntervalTable();
  // CTS_FreeAnalysis clears the context only when it belongs to the freed analysis; here it is
  // cleared in every case. The trace object and the forced shift are kept.
  CTS_CurrentPool() = nullptr;
  CTS_CurrentContext() = CtsContext{};
  g_contextOwner = nullptr;
  // Emptied buffers make the next CTS_OpenAnalysis size them for its own shift.
  g_buffers = CtsIntervalBuffers{};
}
