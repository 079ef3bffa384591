// Context tracking: the instruction step of the replay (see trace/cts/ctsstep.h).
#include "trace/cts/ctsstep.h"

#include <algorithm>
#include <cstdint>

#include "core/host/state.h"
#include "cpu/mmu.h"
#include "cpu/niossim.h"
#include "emu/emuquery.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "trace/art.h"
#include "trace/core/traceobj.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscachemodel.h"
#include "trace/cts/ctsexport.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsservice.h"
#include "trace/cts/ctsstore.h"
#include "trace/cts/ctstiming.h"
#include "trace/cts/ctsvalues.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctsview.h"
#include "trace/flow/flowtypes.h"
#include "trace/group.h"
#include "trace/stat/statignore.h"
#include "trace/stat/stattracker.h"
#include "views/javamap.h"
#include "views/var.h"

namespace {

// Fields of the data entries.
constexpr std::uint32_t kEntryNoValue = 0x8000;      // no data value recorded
constexpr std::uint32_t kEntryNotApplied = 0x40000;  // not the access's own byte: no first address, no write data
// Bit 30 of the begin access word of a stop entry: the range is compared
// with the instruction address as the MMU model translates it.
constexpr AccessWord kStopLogical = 0x40000000u;
// The registers compared with a recorded register image.
constexpr int kImageRegisters = 65;
// Event kinds of the node marks (bits 5 to 7 of the event bits).
constexpr std::uint16_t kMarkInterrupt2 = 160;
constexpr std::uint16_t kMarkInterrupt = 64;

const std::uint32_t* ArtRegisterImage(TraceObject* object, std::int32_t record) {
  return object && object->kind == TraceKind::Art ? ART_RegistersOfRecord(record) : nullptr;
}

// An instruction the simulator left at the exception address: it took an
// interrupt when the trace goes on there with the next instruction.  (A
// simulator without the multiplier or divider of the recorded core enters
// the exception where the trace shows none.)
struct PendingException {
  bool set = false;
  TracePosition position = 0;
  std::int64_t time = 0;
  AddressValue address{};
  std::uint32_t entry = 0;  // the exception address
};

struct StepGlobals {
  CtsStepState state;
  CtsRegisterImageFn imageSource = &ArtRegisterImage;
  bool markedSinceSwitch = false;  // CTS_MarkNodeOnce
  PendingException exception;
};
StepGlobals g_step;
void StepReset() { g_step = StepGlobals{}; }
KvnResetRegistration g_stepReset(StepReset);

std::int32_t RecordOf(TracePosition position) { return TRACE_PositionRecord(position); }

bool Present(const FlowSlot& entry) { return !(entry.flags & kEntryNoValue); }
bool IsWrite(const FlowSlot& entry) { return (entry.flags & kFlowWrite) != 0; }

bool LineStartsAt(const AddressValue& address) { return SYM_FindExactLineRecord(address) != nullptr; }

// The checkpoint of the interval of a position, or null.
CtsContext* CheckpointOf(TracePosition position) {
  CtsAnalysis* a = CTS_AnalysisCell().get();
  if (!a) return nullptr;
  const std::int32_t k = a->IntervalOf(RecordOf(position));
  if (k < 0 || static_cast<std::size_t>(k) >= a->checkpoints.size()) return nullptr;
  return a->checkpoints[static_cast<std::size_t>(k)];
}

// Appends an interval item while the list has room.
void AppendItem(std::uint32_t address, AccessWord access, TracePosition position, std::int64_t time,
                std::uint32_t kind) {
  CtsIntervalBuffers& b = CTS_IntervalBuffers();
  if (b.itemCount >= b.items.size()) return;
  b.items[b.itemCount++] = CtsIntervalItem{address, access, position, time, kind};
}

// Whether an instruction address lies in an execute range of the stop
// table; a logical range compares the translated address and never holds an
// address that does not translate.
bool InStopRange(const CtsStopEntry& entry, const AddressValue& address) {
  std::uint32_t a = address.offset;
  if (entry.start.access & kStopLogical) {
    AddressValue physical{};
    std::uint32_t count = 0, start = 0;
    MMU_TranslateLogical(&address, &physical, &count, &start, 0);
    if (physical.access == 0) return false;
    a = physical.offset;
  }
  return entry.start.offset <= a && a <= entry.end.offset;
}
bool InAnyStopRange(const AddressValue& address) {
  const int n = std::min(CTS_Engine().activeStopCount, kCtsStopEntries);
  for (int i = 0; i < n; ++i) {
    const CtsStopEntry& entry = CTS_StopTable[static_cast<std::size_t>(i)];
    if ((entry.accessKind & kCtsCheckExecute) && InStopRange(entry, address)) return true;
  }
  return false;
}

bool AtStart(const AddressValue& address) {
  return static_cast<std::uint32_t>(CTS_Engine().startValue) == address.offset;
}

// The search found its instruction: the CTS state stands before it.
int Hit(const AddressValue& address, TracePosition position, std::int64_t time) {
  CtsEngine& e = CTS_Engine();
  e.position = position;
  e.time = time;
  e.stopPosition = position;
  CTS_FetchStep(address);
  e.mode = CtsMode::Hit;
  return 0;
}

// The register check against a register image of the trace.
void CheckRegisters(TracePosition position) {
  const std::uint32_t* image = g_step.imageSource(CTS_TraceObject(), RecordOf(position));
  if (!image) return;
  CtsModelInterface& m = CTS_CurrentContext().modelInterface;
  EMU_InitCoreSpaces(m.registers.data());
  for (int i = 0; i < kImageRegisters; ++i) {
    const auto r = static_cast<std::size_t>(i);
    if (m.registerKnown[r] == ~0u && m.registers[r] != image[r])
      CTS_ReportMismatch("wrong register value", image[r], m.registers[r]);
    m.registers[r] = image[r];
    m.registerKnown[r] = ~0u;
  }
}

// The pending mode becomes the engine mode at the target; false when the
// replay ends here.
bool ReachTarget(const AddressValue* address, TracePosition position, std::int64_t time) {
  CtsEngine& e = CTS_Engine();
  e.position = position;
  e.time = time;
  if (address) CTS_FetchStep(*address);
  if (e.pendingMode == CtsMode::None) {
    e.mode = CtsMode::LimitReached;
    return false;
  }
  e.mode = e.pendingMode;
  e.stopPosition = e.limitPosition;
  e.pendingMode = CtsMode::None;
  if (e.mode == CtsMode::GoTill || e.mode == CtsMode::BackGoTill) e.activeStopCount = e.stopCondition;
  if (position >= e.stopPosition) return false;
  e.position = kCtsNoPosition;
  e.time = kCtsNoTime;
  return true;
}

// The instruction in the result store of the views (mode Collect).
void CollectInstruction(const AddressValue& address, TracePosition position, std::int64_t time,
                        std::uint32_t accessFlags) {
  CtsAnalysis* a = CTS_AnalysisCell().get();
  // Instructions of a disabled group are left out of the lists.
  if (!GROUP_IsEnabled(address)) return;
  CtsViewNode* node = CTS_InsertNode(position);
  node->eventBits |= kCtsNodeInstruction;
  if (LineStartsAt(address)) node->eventBits |= kCtsNodeLineStart;
  node->accessFlags = static_cast<std::uint16_t>(accessFlags);
  node->time = time;
  node->address = address.offset;
  node->access = address.access;
  CTS_MarkTreeNode(*node);
  if (node->eventBits & (kCtsNodeLineStart | kCtsNodeEntry | kCtsNodeExit)) {
    const CtsViewStore& store = CTS_ViewStore();
    CTS_RecordLineValues(*node, store.collecting < 0 || CTS_IntervalOfPosition(position) == store.collecting);
  }
  if (!a) return;
  const std::int32_t group = GROUP_IndexOfAddress(address);
  if (group != a->groupIndex) {
    a->groupIndex = group;
    node->eventBits |= kCtsNodeGroupChange;
    if (CtsContext* checkpoint = CheckpointOf(position)) checkpoint->interval.groupChange = 1;
  }
}

// The stop rule of the engine mode before the instruction executes;
// true on a hit.
bool StopBeforeExecution(const AddressValue& address, TracePosition position, std::int64_t time,
                         std::uint32_t length, std::uint32_t instructionFlags, std::uint32_t accessFlags) {
  CtsEngine& e = CTS_Engine();
  CtsStepState& st = g_step.state;
  switch (e.mode) {
    case CtsMode::StepLine:
      if (AtStart(address)) {
        e.startValue = -1;
        return false;
      }
      return LineStartsAt(address);
    case CtsMode::StepOver:
      if (AtStart(address)) {
        e.startValue = -1;
        st.returnPoint = (instructionFlags & kCtsStepCall) ? static_cast<std::int32_t>(address.offset + length) : -1;
        return false;
      }
      return st.returnPoint == -1 || static_cast<std::uint32_t>(st.returnPoint) == address.offset;
    case CtsMode::StepOverLine: {
      if (AtStart(address)) {
        e.startValue = -1;
        st.startFunction = SYM_FindSymbolAtAddress(address);
        st.leftStart = 1;
        return false;
      }
      if (!LineStartsAt(address)) return false;
      if (SYM_FindSymbolAtAddress(address) == st.startFunction) return true;
      if (!st.leftStart) return false;
      CTS_FetchStep(address);
      std::uint32_t caller = 0, frame = 0;
      if (VAR_UnwindFrame(&caller, &frame) &&
          SYM_FindSymbolAtAddress(AddressValue{caller, address.access}) == st.startFunction) {
        st.leftStart = 0;  // a callee was entered
        return false;
      }
      return true;
    }
    case CtsMode::GoTill:
      if (e.stopFlag) return true;
      if (CTS_ContextNumber < -1) return false;
      if (AtStart(address)) {
        e.startValue = -1;
        return false;
      }
      return InAnyStopRange(address);
    case CtsMode::BackGoTill:
      if (e.stopFlag) {
        e.stopFlag = 0;
        e.lastMatch = position;
      }
      if (CTS_ContextNumber >= -1 && InAnyStopRange(address)) e.lastMatch = position;
      return false;
    case CtsMode::Collect:
      CollectInstruction(address, position, time, accessFlags);
      return false;
    case CtsMode::Export:
      // The records are written by CTS_InstructionStep, which has the opcode.
      return false;
    case CtsMode::StepBytecode:
      if (AtStart(address)) {
        e.startValue = -1;
        return false;
      }
      return JAVA_IsBytecodeBoundary(address) != 0;
    default:
      return false;
  }
}

// The read data of the bus cycles: the read byte list, the first read
// address, and the recorded bytes in the memory model with the compare of
// each access against what the model held.
void ApplyReadData(const FlowSlot* data, std::int32_t count, std::uint32_t accessFlags) {
  CtsBusData& bus = g_step.state.bus;
  CtsBusCompare& cmp = g_step.state.compare;
  cmp = CtsBusCompare{};
  for (std::int32_t i = 0; i < count; ++i) {
    const FlowSlot& entry = data[i];
    if (IsWrite(entry)) continue;
    const bool present = Present(entry);
    if (present && bus.readCount < kCtsBusBytes) bus.readBytes[bus.readCount++] = entry.data;
    if (!(entry.flags & kEntryNotApplied) && bus.firstRead == 0 && !(accessFlags & kCtsStepNoFirstAddress)) {
      bus.firstRead = entry.address.offset;
      if (bus.firstRead == 0) {
        bus.readCount = 0;
        break;
      }
    }
    if (!present) continue;
    if (entry.start & kSlotFirst) {
      if (cmp.pending) CTS_ReportBusMismatch(-1);
      cmp = CtsBusCompare{};
      cmp.offset = bus.readCount - 1;
    }
    if (cmp.count < kCtsBusBytes &&
        CTS_StoreRecordedByte(entry.address.offset, entry.data, &cmp.previous[cmp.count], &cmp.pending)) {
      ++cmp.count;
      ++cmp.length;
    }
  }
  if (cmp.pending) CTS_ReportBusMismatch(-1);
  cmp.pending = false;
}

// The write bytes and the first write address, before the instruction runs.
void CollectWriteData(const FlowSlot* data, std::int32_t count, std::uint32_t accessFlags) {
  CtsBusData& bus = g_step.state.bus;
  for (std::int32_t i = 0; i < count; ++i) {
    const FlowSlot& entry = data[i];
    if (!IsWrite(entry)) continue;
    if (Present(entry) && bus.writeCount < kCtsBusBytes) bus.writeBytes[bus.writeCount++] = entry.data;
    if (!(entry.flags & kEntryNotApplied) && bus.firstWrite == 0 && !(accessFlags & kCtsStepNoFirstAddress)) {
      bus.firstWrite = entry.address.offset;
      if (bus.firstWrite == 0) {
        bus.writeCount = 0;
        break;
      }
    }
  }
}

// The recorded write data after the instruction ran; a differing byte is
// reported only when the simulator wrote what the model holds.
void ApplyWriteData(const FlowSlot* data, std::int32_t count, bool simulated) {
  CtsBusCompare& cmp = g_step.state.compare;
  cmp = CtsBusCompare{};
  std::uint32_t index = 0;  // in the write byte list
  for (std::int32_t i = 0; i < count; ++i) {
    const FlowSlot& entry = data[i];
    if (!IsWrite(entry) || !Present(entry)) continue;
    ++index;
    if (entry.flags & kEntryNotApplied) continue;
    if (entry.start & kSlotFirst) {
      if (cmp.pending && simulated) CTS_ReportBusMismatch(-2);
      cmp = CtsBusCompare{};
      cmp.offset = index - 1;
    }
    if (cmp.count < kCtsBusBytes &&
        CTS_StoreRecordedByte(entry.address.offset, entry.data, &cmp.previous[cmp.count], &cmp.pending)) {
      ++cmp.count;
      ++cmp.length;
    }
  }
  if (cmp.pending && simulated) CTS_ReportBusMismatch(-2);
  cmp.pending = false;
}

// Runs the instruction; false when the preparation pass must restart.
// With branched, whether the simulator left the instruction elsewhere than
// at the next word; exception tells whether the instruction entered the
// exception address; timed, whether the step's cycles and stalls are
// booked (cache mode).
bool Execute(const CtsAnalysis* a, const AddressValue* address, std::uint32_t length, const std::uint8_t* code,
             bool* branched, bool* exception, bool timed) {
  CtsContext& c = CTS_CurrentContext();
  if (!address) return true;
  // The cache model needs the data accesses: it simulates.
  if (!a || !(a->simulate || a->cacheMode)) {
    CTS_StepWithoutSimulation(address->offset + length, c.modelInterface);
    return true;
  }
  const CtsBusData& bus = g_step.state.bus;
  // The load sets every field of the state: the one of the last step is
  // taken again rather than a fresh one cleared for every instruction.
  static NiosSimState s;
  CTS_LoadSimulatorState(s);
  s.registers[kNiosRegPc] = address->offset;
  s.validity[kNiosRegPc] = kRegKnown;
  s.expectedLoadAddress = bus.firstRead;
  s.expectedStoreAddress = bus.firstWrite;
  NiosSimGlobals& g = NIOSSIM_Globals();
  if (bus.writeCount == 4) {
    std::copy_n(bus.writeBytes.begin(), 4, g.storeData);
    s.storeDataFlag = 1;
  }
  // The simulator's address checks report through the hook registered at
  // start-up (CTS_RegisterServices).  The built-in simulator's own hooks
  // stay out: a replayed break, wrctl to the TLB or exception must not
  // reach the live core.
  NiosSimHooks replay{};
  replay.reportMismatch = g.hooks.reportMismatch;
  replay.rebaseHook = g.hooks.rebaseHook;
  replay.compareHook = g.hooks.compareHook;
  s.hooks = &replay;
  if (timed) CTS_ClearStepStalls(s, address->offset);
  const int result = NIOSSIM_StepInstruction(address->offset, code, s);
  *exception = s.exceptionTaken != 0;
  if (timed) CTS_EndStepStalls(s);
  if (branched)
    *branched = s.validity[kNiosRegPc] != kRegKnown || s.registers[kNiosRegPc] != address->offset + 4;
  s.expectedLoadAddress = s.expectedStoreAddress = 0;
  s.storeDataFlag = 0;
  s.hooks = nullptr;  // `replay` ends here
  CTS_SaveSimulatorState(s);
  if (result == -1) return false;
  if (result != 0) CTS_ReportWarning("unknown opcode", address->offset);
  return true;
}

// The nesting tracker, the interval items and the address group.
void CollectItems(CtsAnalysis& a, const AddressValue* address, std::uint32_t length, const std::uint8_t* code,
                  TracePosition position, std::int64_t time, std::uint32_t accessFlags,
                  std::uint32_t instructionFlags, std::uint32_t target) {
  if (code && address) {
    const std::uint16_t bits =
        NEST_TrackInstruction(a.tracker, position, time, *address, length, accessFlags, instructionFlags, target);
    if (bits != 0) AppendItem(address->offset, address->access, position, time, bits);
    a.lastInstruction = *address;
    const std::int32_t group = GROUP_IndexOfAddress(*address);
    if (group != a.groupIndex) {
      a.groupIndex = group;
      ++CTS_IntervalBuffers().groupChanges;
    }
    return;
  }
  const bool second = (instructionFlags & kCtsStepCall) != 0;
  STAT_TrackerInterruptEntry(a.tracker, second ? 1 : 0);
  const AddressValue at = address ? *address : AddressValue{};
  AppendItem(at.offset, at.access, position, time, second ? kCtsItemInterrupt2 : kCtsItemInterrupt);
}

// The instruction before this one (at previous) entered the exception
// address: when this one is there, the interrupt it took marks its node, and
// the function entered is an interrupt entry of the nesting.
void TakeException(CtsAnalysis* a, TracePosition previous, const AddressValue* address) {
  PendingException& p = g_step.exception;
  if (!p.set) return;
  p.set = false;
  if (p.position != previous || !address || address->offset != p.entry) return;
  CTS_MarkNodeInterrupt(p.position, p.time);
  if (!CTS_Engine().itemCollection || !a) return;
  STAT_TrackerInterruptEntry(a->tracker, 0);
  AppendItem(p.address.offset, p.address.access, p.position, p.time, kCtsItemInterrupt);
}

// What the backward searches record of the executed instruction.
void RecordAfterExecution(const AddressValue* address, std::uint32_t length, const std::uint8_t* code,
                          TracePosition position, std::uint32_t instructionFlags) {
  CtsEngine& e = CTS_Engine();
  const bool withCode = code && address;
  switch (e.mode) {
    case CtsMode::Step:
      e.stopPosition = position + 1;
      break;
    case CtsMode::BackStep:
      e.lastMatch = position;
      break;
    case CtsMode::BackStepLine:
      if (withCode && LineStartsAt(*address)) e.lastMatch = position;
      break;
    case CtsMode::BackStepOver:
      e.lastMatch = position;
      e.lastFlags = instructionFlags;
      if (withCode && (instructionFlags & kCtsStepCallKinds) &&
          address->offset + length == static_cast<std::uint32_t>(e.startValue))
        e.callSite = position;
      break;
    case CtsMode::BackStepOverLine: {
      if (!withCode) break;
      const SymbolRecord* function = SYM_FindSymbolAtAddress(*address);
      if (!function) break;
      const auto start = static_cast<std::uint32_t>(e.startValue);
      if (LineStartsAt(*address)) {
        if (function->start <= start && start <= function->end) e.lastMatch = position;
      } else if (address->offset == function->start) {
        e.lastMatch = position;
      }
      break;
    }
    case CtsMode::BackStepBytecode:
      if (withCode && JAVA_IsBytecodeBoundary(*address)) e.lastMatch = position;
      break;
    default:
      break;
  }
}

}  // namespace

void CTS_ReportBusMismatch(int direction) {
  const CtsStepState& s = g_step.state;
  const auto& recorded = direction == -1 ? s.bus.readBytes : s.bus.writeBytes;
  const std::uint32_t length = std::min<std::uint32_t>(s.compare.length, kCtsBusBytes - s.compare.offset);
  CTS_ReportBusMismatch(direction, recorded.data() + s.compare.offset, s.compare.previous.data(), length);
}

CtsStepState& CTS_StepState() { return g_step.state; }
void CTS_ResetStepState() {
  g_step.state = CtsStepState{};
  g_step.markedSinceSwitch = false;
  g_step.exception = PendingException{};
}
CtsRegisterImageFn& CTS_RegisterImageSource() { return g_step.imageSource; }

void CTS_FetchStep(const AddressValue& address) {
  // With or without the simulator the model's program counter is the
  // address: the simulator takes its registers from the model.
  CTS_StepWithoutSimulation(address.offset, CTS_CurrentContext().modelInterface);
}

int CTS_InstructionStep(const AddressValue* address, std::uint32_t length, const std::uint8_t* code,
                        TracePosition position, std::int64_t time, const FlowSlot* data, std::int32_t dataCount,
                        std::uint32_t accessFlags, std::uint32_t instructionFlags, std::uint32_t target) {
  CtsEngine& e = CTS_Engine();
  // 1. An instruction of a record read again for the next chunk.
  if (position <= e.lastProcessedPosition || (instructionFlags & kCtsStepSkip)) return 1;
  const TracePosition previous = e.lastProcessedPosition;
  e.lastProcessedPosition = position;
  e.lastProcessedTime = time;
  if (CTS_ModeStopped(e.mode)) return 0;
  CtsAnalysis* a = CTS_AnalysisCell().get();
  TakeException(a, previous, address);
  const bool withData = data && dataCount > 0;

  // 2. Registers recorded by the trace.
  if (withData) CheckRegisters(position);

  // 3. An exit found late by the pending-return check.
  if (code && address && a && e.itemCollection && a->tracker.pendingCheck != 0 &&
      NEST_CheckPendingReturn(a->tracker, *address, accessFlags))
    AppendItem(a->tracker.savedAddress.offset, a->tracker.savedAddress.access, a->tracker.savedPosition,
               a->tracker.savedTime, kCtsItemLateExit);

  // 4. The target.
  if (position >= e.stopPosition && !ReachTarget(address, position, time)) return 0;

  // 5. The stop rule of the mode; 6. interrupt markers.
  if (code && address) {
    g_step.state.currentAccess = address->access;
    if (StopBeforeExecution(*address, position, time, length, instructionFlags, accessFlags))
      return Hit(*address, position, time);
    if (e.mode == CtsMode::Export) CTS_ExportInstruction(*address, length, code, position, time);
  } else if (e.mode == CtsMode::Collect) {
    if (instructionFlags & kCtsStepCall)
      CTS_MarkNode(position, time, kMarkInterrupt2);
    else
      CTS_MarkNodeInterrupt(position, time);
  }

  // 7. and 8. The recorded bus data.
  CtsBusData& bus = g_step.state.bus;
  bus = CtsBusData{};
  bus.accessFlags = accessFlags;
  if (withData) {
    if (a ? a->useReadCycle != 0 : e.useReadCycle) ApplyReadData(data, dataCount, accessFlags);
    if (a ? a->useWriteCycle != 0 : e.useWriteCycle) CollectWriteData(data, dataCount, accessFlags);
  }

  // 9. Execution, in cache mode after the fetch through the instruction
  // cache.
  CtsContext& c = CTS_CurrentContext();
  if (a && a->cacheMode) CTS_TimeToCycles(time, CTS_CoreClockPeriod());
  const bool cached = a && a->cacheMode && address;
  if (cached) {
    CTS_BeginStepTiming(c.counters);
    CTS_CacheFetchStep(*address, code);
    CTS_SampleStep(position, time);
    if (code) CTS_Prefetch(*address, code);
  }
  bool branched = false;
  bool exception = false;
  if (!Execute(a, address, length, code, cached && code ? &branched : nullptr, &exception, cached && code)) {
    e.mode = CtsMode::Hit;
    return 0;
  }
  // The instruction entered the exception address: an interrupt taken when
  // the next instruction of the trace is there.
  if (exception) {
    const CtsModelInterface& m = c.modelInterface;
    g_step.exception = PendingException{true, position, time, *address, m.registers[kCtsPcWord]};
  }
  if (cached && code) CTS_ClassifyStep(instructionFlags, branched);
  if (a && a->cacheMode) {
    CTS_BookTiming(c.counters);
    // The figures of the instruction for the CTS lists.
    if (e.mode == CtsMode::Collect && code && address)
      if (CtsViewNode* node = CTS_FindNode(position, 0)) {
        node->figures = CTS_TakeCacheFigures(bus.firstRead != 0 || bus.firstWrite != 0);
        node->hasFigures = true;
      }
  }
  c.engine.position = position;
  c.engine.time = time;
  if (code) ++c.counters.instrs;

  // 10. The recorded write data.
  if (bus.firstWrite != 0) ApplyWriteData(data, dataCount, a && a->simulate);

  // 11. Items and groups.
  if (e.itemCollection && a) CollectItems(*a, address, length, code, position, time, accessFlags, instructionFlags, target);

  // 12. What the searches record.
  RecordAfterExecution(address, length, code, position, instructionFlags);
  return 1;
}

int CTS_RecordTaskSwitch(std::uint32_t word1, std::uint32_t word2, std::uint32_t recordFlags,
                         TracePosition position, std::int64_t time) {
  CtsEngine& e = CTS_Engine();
  CtsAnalysis* a = CTS_AnalysisCell().get();
  if (!a || position <= e.lastProcessedPosition || CTS_ModeStopped(e.mode)) return 1;
  if (word1 == a->lastTask[0] && word2 == word1) return 1;
  if (recordFlags & 1)
    a->acceptAllTasks = 0;
  else if (!a->acceptAllTasks)
    return 1;
  a->lastTask = {word1, word2};
  g_step.markedSinceSwitch = false;
  const bool collecting =
      e.mode == CtsMode::Collect || (e.pendingMode == CtsMode::Collect && position >= e.stopPosition);
  if (CTS_TraceObject() && collecting && position < e.limitPosition) {
    CtsViewNode* node = CTS_InsertNode(position);
    node->eventBits |= kCtsNodeTaskSwitch;
    node->eventWords = {word1, word2};
    if (node->time == 0) node->time = time;
  }
  if (CtsContext* checkpoint = CheckpointOf(position)) checkpoint->interval.taskSwitch = 1;
  if (e.itemCollection) {
    if (word2 != 0 || NEST_IsTaskCounted(a->tracker, word1))
      STAT_SelectTaskStack(a->tracker, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(word1)));
    AppendItem(word1, word2, position, time, kCtsItemTaskSwitch);
  }
  return 1;
}

int CTS_FlowTaskSwitch(std::uint32_t value, std::uint32_t valueFlag, TracePosition position, std::int64_t time) {
  return CTS_RecordTaskSwitch(value, valueFlag, 0, position, time);
}

// ---- Node marks ---------------------------------------------------------------------------------

CtsContext* CTS_MarkNode(TracePosition position, std::int64_t time, std::uint16_t bits) {
  CtsContext* checkpoint = CheckpointOf(position);
  if (CTS_Engine().mode != CtsMode::Collect) return checkpoint;
  CtsViewNode* node = CTS_InsertNode(position);
  node->eventBits |= bits;
  if (node->time == 0) node->time = time;
  if (checkpoint) checkpoint->interval.event = 1;
  return checkpoint;
}
CtsContext* CTS_MarkNodeInterrupt(TracePosition position, std::int64_t time) {
  return CTS_MarkNode(position, time, kMarkInterrupt);
}
CtsContext* CTS_MarkNode32(TracePosition position, std::int64_t time) {
  ++CTS_CurrentContext().counters.events[0];  // the kind-1 count
  return CTS_MarkNode(position, time, 32);
}
CtsContext* CTS_MarkNode96(TracePosition position, std::int64_t time) { return CTS_MarkNode(position, time, 96); }
CtsContext* CTS_MarkNode128(TracePosition position, std::int64_t time) { return CTS_MarkNode(position, time, 128); }
CtsContext* CTS_MarkNode192(TracePosition position, std::int64_t time) {
  ++CTS_CurrentContext().counters.events[1];  // the kind-6 count
  return CTS_MarkNode(position, time, 192);
}
CtsContext* CTS_MarkNodeOnce(TracePosition position, std::int64_t time) {
  if (g_step.markedSinceSwitch) return CheckpointOf(position);
  g_step.markedSinceSwitch = true;
  return CTS_MarkNode192(position, time);
}
