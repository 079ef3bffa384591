// The analyzer control: the state and the modes of the analyzer, arming,
// stopping and clearing it, its depth and readers, the trigger delay, the
// polls and the run-control hooks (see trace/analyzer/anacontrol.h and
// trace/methods/anahw.h).
//
// Every operation dispatches over the analyzer variant the detection found:
// the Glandover module (one or two units), the Ombrelquin trace unit, the
// QORN analyzer, and the host back-ends when the debug box has no analyzer
// of its own (the simulator first).  Without an analyzer every entry
// returns at once.
#include "trace/analyzer/anacontrol.h"

#include <algorithm>
#include <cstdint>

#include "core/host/os.h"
#include "core/message.h"
#include "emu/emudev.h"
#include "emu/emumsg.h"
#include "emu/emutrbus.h"
#include "trace/analyzer/anaoq2.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracefile.h"
#include "trace/core/traceobj.h"
#include "trace/flow/flowview.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"

namespace {

constexpr std::uint8_t kFileShown = 0x10;
// The result of Arm and Off when the caller keeps the trace-enable control.
constexpr std::int32_t kControlHeld = static_cast<std::int32_t>(0x80000000u);
// Depths above this carry the wide-depth mark in the pointer and delay messages.
// The back-ends whose usable depth is their whole depth.
constexpr std::uint32_t kWholeDepthBackEnds = 0x1100210u;

AnalyzerControl& C() { return ANA_Control(); }
AnalyzerHardware& H() { return ANA_Hardware(); }
AnalyzerTraceState& A() { return ANA_Analyzer(); }
AnalyzerSettings& S() { return ANA_Settings(); }

int State() { return ANA_StateValue(); }
void SetState(int value) { A().state = static_cast<std::uint8_t>((A().state & kFileShown) | value); }
bool Disabled() {
  const int s = State();
  return s == 4 || s == 5;
}
bool Fifo() { return A().mode == 0; }
std::int32_t Now() { return static_cast<std::int32_t>(OS_GetTimeMs()); }

enum class Variant { None, Glandover, Ombrelquin, Qorn, Host };

Variant Kind() {
  if (!ANA_Present()) return Variant::None;
  if (H().ombrelquin) return Variant::Ombrelquin;
  if (H().qorn) return Variant::Qorn;
  if (H().hardwareAnalyzer) return Variant::Glandover;
  return Variant::Host;
}

std::int32_t RecordsPerSample() { return std::max(C().recordsPerSample, 1); }

// ---- Host back-ends ----------------------------------------------------------------------------------

// What the control asks of a host back-end.
enum class BackEndStep { Arm, Stop, Init, Update };

bool SimulatorFlag() {
  return (H().flagWord & kAnaFlagSimulator) != 0 || (EMU_ModeFlags() & kEmuModeSimulator) != 0;
}

// The built-in simulator records through its trace layer: a recording starts
// empty, a stop leaves the records for the state callback to take.
void SimulatorBackEnd(BackEndStep step, int stateBefore) {
  switch (step) {
    case BackEndStep::Arm:
      A().dataPending = false;
      ANA_SimulatorTraceSetup(true, A().mode, A().depth);
      break;
    case BackEndStep::Stop:
      if (stateBefore == 1 || stateBefore == 3 || stateBefore == 2) A().dataPending = true;
      ANA_SimulatorTraceSetup(false, A().mode, A().depth);
      break;
    case BackEndStep::Init:
      A().dataPending = false;
      A().wrapPosition = -1;
      A().storedRecords = -1;
      A().readError = 0;
      ANA_SimulatorTraceSetup(false, A().mode, A().depth);
      break;
    case BackEndStep::Update:
      break;
  }
}

// The back-ends of the MDI, GDI, VAST and further interfaces: none of them
// is part of this system, so their hooks do nothing.
void MdiBackEnd(BackEndStep, int) {}
void GdiBackEnd(BackEndStep, int) {}
void VastBackEnd(BackEndStep, int) {}
void FurtherBackEnd(BackEndStep, int) {}

struct BackEnd {
  bool (*selected)();
  void (*run)(BackEndStep step, int stateBefore);
  bool onUpdate;  // called by ANA_UpdateState
};
const BackEnd kBackEnds[] = {
    {&SimulatorFlag, &SimulatorBackEnd, true},
    {[] { return (H().flagWord & kAnaFlagMdi) != 0; }, &MdiBackEnd, true},
    {[] { return (H().flagWord & kAnaFlagGdi24) != 0; }, &GdiBackEnd, true},
    {[] { return (H().flagWord & kAnaFlagGdi9) != 0; }, &GdiBackEnd, false},
    {[] { return (H().flagWord & kAnaFlagVast) != 0; }, &VastBackEnd, true},
    {[] { return (H().flagWord & kAnaFlagBit22) != 0; }, &FurtherBackEnd, true},
};

// Runs the first host back-end whose flag is set.
void RunBackEnd(BackEndStep step, int stateBefore = 0) {
  for (const BackEnd& b : kBackEnds) {
    if (!b.selected()) continue;
    if (step != BackEndStep::Update || b.onUpdate) b.run(step, stateBefore);
    return;
  }
}

// ---- Glandover messages -----------------------------------------------------------------------------

// The write pointer before a recording (the last write counter read).
void SendWritePointer(std::uint32_t pointer) {
  if (H().glandoverId == 0 || H().glandoverId == 19)
    ANA_SetWritePointer(pointer);
  else
    ANA_SetWriteAndStopPointer(pointer);
}

// The preprocessor id (message 17); -1 when the reply holds none.
int QueryPreprocessor() {
  EmuMessage* m = EMU_NewAnalyzerMessage();
  if (!m) return -1;
  m->SetCode(kAnaMsgPreprocessorId);
  m->SetSub(0);
  if (ANA_ExecuteUnit(0, m, 16, kEmuHeaderSize + 16) != 1 || ANA_ReplyPayload(m) < 1) return -1;
  return m->bytes[kEmuPayload];
}

}  // namespace

// ---- Variant questions ------------------------------------------------------------------------------

bool ANA_IsGlandoverPath() { return Kind() == Variant::Glandover; }
bool ANA_HasGlandoverModule() { return ANA_IsGlandoverPath() && H().glandoverId != 0; }

// ---- Arm, Off, Init, DISable -------------------------------------------------------------------------

std::int32_t ANA_Arm(int hold) {
  const Variant v = Kind();
  if (v == Variant::None) return kControlHeld;
  ANA_MarkDisplays();
  // A loaded file stands aside for the recording.
  if (A().state & kFileShown) ANA_CloseLoadedFile();
  if (State() != 0) ANA_Off(hold);
  COUNT_ReadHardware();
  ANA_EnableTimeOrigin(0);
  ANA_SendTriggerDelay(0);
  ANA_RefreshConfiguration();
  if (v == Variant::Glandover && !C().stale) SendWritePointer(C().counter[0].writeCounter);
  C().stale = true;
  ANA_TakeStartSnapshot(&ANA_Source(), 1);
  SetState(1);
  C().streamPending = true;
  C().armTime = Now() - C().timeOrigin;
  switch (v) {
    case Variant::Host: RunBackEnd(BackEndStep::Arm); break;
    case Variant::Qorn:
    case Variant::Ombrelquin:
      if (!(hold && C().hardwareSwitched)) ANA_SendConfiguration(0);
      break;
    case Variant::Glandover:
      if (!(S().slave && !C().targetRunning)) ANA_AdapterOn();
      break;
    case Variant::None: break;
  }
  // The time marks of the last recording do not hold for the new one.
  *ANA_Source().refTime = kTraceTimeUnset;
  S().trackTime = kTraceTimeUnset;
  S().trackRecord = TRACE_UNSET;
  if (hold) return kControlHeld;
  return EMU_TraceControlOn();
}

namespace {

int StopRecording(int hold) {
  ANA_MarkDisplays();
  const int before = State();
  const int result = hold ? kControlHeld : EMU_TraceControlOff();
  SetState(0);
  C().stopTime = Now() - C().timeOrigin;
  C().streamPending = true;
  switch (Kind()) {
    case Variant::Host: RunBackEnd(BackEndStep::Stop, before); break;
    case Variant::Qorn:
    case Variant::Ombrelquin:
      if (!(hold && C().hardwareSwitched)) ANA_SendConfiguration(0);
      break;
    case Variant::Glandover: ANA_AdapterOff(); break;
    case Variant::None: break;
  }
  return result;
}

}  // namespace

void ANA_StopRecording(int hold) { StopRecording(hold); }

std::int32_t ANA_Off(int hold) {
  if (A().state == kFileShown) ANA_CloseLoadedFile();
  if (Kind() == Variant::None) return 0;
  if (State() == 4) {
    // Leaving the disabled state sets the analyzer up again.
    const int result = StopRecording(hold);
    ANA_Init();
    ANA_ReinitTraceDepth();
    ANA_SetThreshold();
    return result;
  }
  return StopRecording(hold);
}

std::int32_t ANA_Init() {
  const Variant v = Kind();
  if (v == Variant::None) return 0;
  ANA_MarkDisplays();
  ANA_Off(0);
  switch (v) {
    case Variant::Qorn:
    case Variant::Ombrelquin: ANA_SendConfiguration(1); break;
    case Variant::Glandover:
      // Clears the trace memory; the next recording starts at 0.
      ANA_SetControlBit(15, 1);
      ANA_SetControlBit(15, 0);
      C().counter[0].writeCounter = 0;
      C().counter[1].writeCounter = 0;
      SendWritePointer(0);
      break;
    case Variant::Host: RunBackEnd(BackEndStep::Init); break;
    case Variant::None: break;
  }
  C().stale = true;
  ANA_UpdateState();
  ANA_ClearObject(&ANA_Source());
  return 1;
}

std::intptr_t ANA_EnsureOff(std::intptr_t value) {
  if (Kind() == Variant::None || State() == 4) return value;
  ANA_Off(0);
  SetState(4);
  ANA_UpdateState();
  return value;
}

void ANA_OffToBreak() {
  if (Kind() == Variant::None) return;
  ANA_Off(0);
  SetState(2);
}

void ANA_SetTriggered() {
  if (Kind() != Variant::None) SetState(3);
}

// ---- State and settings -----------------------------------------------------------------------------

void ANA_SelectCurrentObject() {
  TraceObject* current = &ANA_Source();
  if (A().state & kFileShown)
    current = &ANA_LoadObject();
  else if (C().flowMode == 2 || C().diagFlowFile)
    current = &ANA_FlowView();
  C().current = current;
  // The source's record count is taken from its range again.
  if (ANA_Present()) A().storedRecords = -1;
}

std::int32_t ANA_UpdateState() {
  ANA_SelectCurrentObject();
  switch (Kind()) {
    case Variant::None: return 0;
    case Variant::Host: RunBackEnd(BackEndStep::Update); break;
    case Variant::Qorn: ANA_SendConfiguration(0); break;
    case Variant::Ombrelquin: ANA_ConfigureHardware(); break;
    case Variant::Glandover: {
      if (C().diagMemoryAccess) {
        ANA_ConfigureAdapter(0, 2);
        C().memoryAccessMode = true;
        break;
      }
      C().memoryAccessMode = false;
      const TrBusState& bus = EMU_TrBus();
      const auto signal = [&](TrBusSignal s) { return bus.signals[static_cast<int>(s)] ? 1 : 0; };
      ANA_SetControlBit(9, signal(TrBusSignal::OutATrigger));
      ANA_SetControlBit(10, signal(TrBusSignal::OutABreak));
      ANA_SetControlBit(2, signal(TrBusSignal::SetATrigger));
      ANA_SetControlBit(5, Fifo() ? 0 : 1);
      break;
    }
  }
  return 1;
}

std::intptr_t ANA_SendTriggerDelay(std::intptr_t value) {
  if (!ANA_IsGlandoverPath()) return value;
  if (S().delay == 0 && !C().adapterDirty) return value;
  const std::int32_t n = RecordsPerSample();
  const std::int32_t delay = S().delay / n * n;
  S().delay = delay;
  C().delaySent = delay;
  std::int32_t samples = delay / n;
  samples = std::max(0, std::min(samples, A().depth / n - 1));
  const std::uint32_t p0 = static_cast<std::uint32_t>(samples) + ANA_WideAddressMark();
  for (int unit = 0; unit < ANA_UnitCount(); ++unit) {
    EmuMessage* m = EMU_NewAnalyzerMessage();
    if (!m) break;
    m->SetCode(kAnaMsgTriggerDelay);
    m->SetSub(0);
    m->SetWord(kEmuParam0, p0);
    ANA_ExecuteUnit(unit, m, kEmuParam0 + 4, kEmuHeaderSize);
  }
  C().adapterDirty = false;
  return value;
}

void ANA_SelectReaders() {
  AnalyzerControl& c = C();
  AnalyzerHardware& h = H();
  h.portCode = 7;
  h.readMode = 15;
  c.listColumns = 3;
  ANA_Thresholds().exchange = h.ombrelquin;
  // The NIOS II adapter of the Glandover module records one bus cycle per
  // sample, so a sample is one record; the half-record form with two
  // records per sample belongs to adapters that record program-flow frames.
  constexpr bool kBusCycleSamples = true;
  if (c.diagRawTrace || kBusCycleSamples) {
    c.recordsPerSample = 1;
    c.halfRecords = false;
  } else {
    c.recordsPerSample = 2;
    c.halfRecords = true;
  }
  c.decoder = c.diagRawTrace ? &ANA_MinimalDecoder : &ANA_DefaultRecordDecoder;
  // The raw-trace diagnostic leaves the program-flow view without records;
  // without it the view reads what its parent gives again.
  TraceObject& view = ANA_FlowView();
  if (c.diagRawTrace)
    view.readFn = &ANA_ReadNoRecord;
  else if (view.readFn == &ANA_ReadNoRecord)
    view.readFn = c.diagFlowFile ? &ANA_ReadFlowFramesView : &ANA_ReadParentRecord;
  if (c.flowMode == 0) c.flowMode = 2;
  TraceSource& source = ANA_Source();
  if (ANA_HasGlandoverModule() && ANA_UnitCount() == 2) {
    source.stateFn = &ANA_RiscPairStateCallback;
    source.readFn = &ANA_RiscReadPair;
  } else if (ANA_HasGlandoverModule()) {
    source.stateFn = &ANA_RiscStateCallback;
    source.readFn = &ANA_RiscReadSingle;
  } else {
    source.stateFn = &ANA_OmbrelquinStateCallback;
    if (h.ombrelquin) source.readFn = c.recordsPerSample == 1 ? &ANA_Oq2RawRead : &ANA_Oq2Read;
  }
}

void ANA_UpdateTraceDepth(int force) {
  AnalyzerControl& c = C();
  const std::int32_t perSampleBefore = c.recordsPerSample;
  c.adapterDirty = true;
  c.decoder = &ANA_MinimalDecoder;
  const Variant v = Kind();
  std::int32_t depth = H().maxDepth;
  switch (v) {
    case Variant::Qorn:
      c.preprocessorId = -1;
      depth = c.qornDepth * RecordsPerSample();
      break;
    case Variant::Ombrelquin: {
      ANA_SelectReaders();
      const std::int64_t d = std::int64_t{H().maxDepth} * RecordsPerSample();
      depth = d > 0x7FFF0000 ? 0x7FFF0000 : static_cast<std::int32_t>(d);
      break;
    }
    case Variant::Glandover: {
      c.preprocessorId = QueryPreprocessor();
      if (c.hardwareDepth <= 0) c.hardwareDepth = H().maxDepth;
      ANA_SelectReaders();
      depth = c.hardwareDepth * RecordsPerSample();
      const int port = H().portCode;
      ANA_SetControlBit(0, port == 1 || port == 7 ? 1 : 0);
      ANA_SetControlBit(1, port == 3 || port == 7 ? 1 : 0);
      break;
    }
    case Variant::Host:
      if (SimulatorFlag() && c.hardwareDepth <= 0) c.hardwareDepth = 0x20000;
      if (SimulatorFlag() && c.diagFlowFile) {
        c.preprocessorId = c.diagFlowFileHead;
        ANA_SelectReaders();
        depth = H().maxDepth * RecordsPerSample();
      } else {
        c.preprocessorId = -1;
      }
      break;
    case Variant::None: c.preprocessorId = -1; break;
  }
  bool changed = false;
  if (depth > 0 && depth != H().maxDepth) {
    H().maxDepth = depth;
    ANA_SetDefaultDepth();
    changed = true;
  }
  const bool whole = v == Variant::Ombrelquin || (H().flagWord & kWholeDepthBackEnds) != 0;
  if (v != Variant::None) c.usableDepth = whole ? H().maxDepth : H().maxDepth - RecordsPerSample();
  if (c.recordsPerSample == perSampleBefore && force == 0 && !changed)
    ANA_UpdateState();
  else if (!Disabled())
    ANA_Init();
}

void ANA_RefreshTraceDepth() { ANA_UpdateTraceDepth(0); }
void ANA_ReinitTraceDepth() { ANA_UpdateTraceDepth(1); }

// ---- Polls ------------------------------------------------------------------------------------------

void ANA_SyncHardwareState(int code) {
  const Variant v = Kind();
  if (v != Variant::Ombrelquin && v != Variant::Qorn) return;
  if ((A().state & kFileShown) || Disabled()) return;
  const int now = code & 0xF;
  if (now == State()) return;
  if (now == 0 && State() != 2)
    ANA_Off(0);
  else if (now == 3 && State() == 1)
    SetState(3);
  else if (now == 2)
    ANA_OffToBreak();
}

void ANA_PollRiscState() {
  const Variant v = Kind();
  if (v == Variant::Host) {
    // The simulator stops a Stack or Leash recording by itself when full.
    if (SimulatorFlag() && State() == 1 && ANA_SimulatorRecordingEnded()) ANA_OffToBreak();
    return;
  }
  if (v != Variant::Glandover) return;
  // A second Ombrelquin unit is polled by the debug hardware's own poll.
  if (H().secondOmbrelquin) return;
  if (State() != 1 || (S().slave && !C().targetRunning)) return;
  // A counter that cannot be read leaves the state as it is.
  if (ANA_ReadCounter(0) < 0) return;
  const AnalyzerControl::Counter& counter = C().counter[0];
  const std::uint32_t s = counter.status;
  if ((s & 0x18) == 0x10 || (s & 0x18) == 0x18) {
    // Still recording: a Stack or Leash memory that is full ends it.
    if (!Fifo() && std::int64_t{counter.samples} * RecordsPerSample() >= A().depth) ANA_Off(0);
    return;
  }
  if (!Fifo() && (s & 0x100))
    ANA_Off(0);
  else
    ANA_OffToBreak();
}

void ANA_PollRecording() { ANA_PollRiscState(); }

// The analyzers of this system report no status beyond their counters.
void ANA_ReadStatus() {}

void ANA_HardwareSetup() {
  // The default readers first: the start-up installs those of the hardware it finds.
  ANA_InstallSourceCallbacks();
  ANA_StartAnalyzer();
}

void ANA_TargetStarted() {
  C().targetRunning = true;
  if (ANA_IsGlandoverPath() && State() == 1) ANA_AdapterOn();
}

std::intptr_t ANA_TargetStopped(std::intptr_t value) {
  const bool glandover = ANA_IsGlandoverPath();
  if (glandover) ANA_PollRiscState();
  C().targetRunning = false;
  if (glandover && S().slave && State() != 0) ANA_AdapterOff();
  return value;
}
