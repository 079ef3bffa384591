// The analyzer's settings, their reset and STOre block, the depth rules,
// the run hooks and the record tracking (see anasettings.h).
#include "trace/methods/anasettings.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/host/platform.h"
#include "core/host/state.h"
#include "core/message.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "emu/emusysfunc.h"
#include "tools/store.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/items/listitem.h"
#include "trace/methods/anahw.h"
#include "trace/trigger.h"
#include "trace/trigger/fanacmd.h"
#include "window/winhost.h"

namespace {

// Keeps the analyzer's settings and applies them to the trace state, the hardware record and the
// analyzer control. A reset brings the settings to their defaults and the hardware to rest, and
// the store block writes them out as commands. The go, stop and poll hooks consult the auto-arm,
// auto-init and self-arm settings to decide when to clear, arm or stop a recording. Record
// tracking reads one trace record and passes its time and addresses on. The settings live in
// g_set, while the mode, depth and state number belong to ANA_Analyzer().
struct SettingsState {
  AnalyzerSettings s;
  AnaStatisticsStoreFn statisticsStore = nullptr;
  AnaStatisticsResetFn statisticsReset = nullptr;
  IntercomPeer peer;
};
SettingsState g_set;

// The NaN class marks a threshold that has no value yet, which a plain 0.0 could not express.
SoftFloat NotSet() {
  SoftFloat f;
  f.cls = kFloatNaN;
  return f;
}

// The start-up values (the reset of all components sets the rest).
void Reset() {
  // The hooks are carried over by hand because the assignment below replaces the whole state and
  // would drop them.
  const AnaStatisticsStoreFn hook = g_set.statisticsStore;
  const AnaStatisticsResetFn reset = g_set.statisticsReset;
  g_set = SettingsState{};
  g_set.statisticsStore = hook;
  g_set.statisticsReset = reset;
  g_set.s.dataThreshold = g_set.s.clockThreshold = NotSet();
}
KvnResetRegistration g_reset(&Reset);

AnalyzerSettings& S() { return g_set.s; }
AnalyzerTraceState& A() { return ANA_Analyzer(); }
AnalyzerHardware& H() { return ANA_Hardware(); }

bool Recording() {
  const int s = ANA_StateValue();
  return s == 1 || s == 3;
}

bool TargetRunning() { return EMU_RunState() != 0; }

// Bytes in the system's decimal form, with the megabytes beside them.
std::string MemoryText(std::uint64_t bytes) {
  // Megabytes are rounded up, so 1048577 bytes show as 2 MB and a single byte as 1 MB.
  return std::to_string(bytes) + ". bytes (" + std::to_string((bytes + (1u << 20) - 1) >> 20) + ". MB)";
}

}  // namespace

AnalyzerSettings& ANA_Settings() { return S(); }

void ANA_MarkDisplays() { ++S().refreshMarks; }

// ---- Depth ----------------------------------------------------------------------------------

void ANA_SetTraceDepth(std::int32_t n) {
  ANA_MarkDisplays();
  // Either prestore bit, 0x40 or 0x400, is enough for the extra word, but only while prestore is
  // switched on.
  ANA_Source().hasExtraWord = (S().prestore && (H().features & 0x440)) ? 1 : 0;
  if ((H().features & 0x10) && n > H().maxDepth) {
    // The simulator keeps the records in host memory: a depth the host
    // cannot hold is refused, with what it would take.
    std::uint64_t needed = 0;
    if (!ANA_SimulatorTraceResize(n, &needed)) {
      WIN_SetMessageArg(0, MemoryText(needed));
      WIN_SetMessageArg(1, MemoryText(OS_HostMemoryLimit()));
      WIN_Error("##ana_hostmem");
    }
    H().maxDepth = n;
  }
  // On models with one of these bits a larger request raises the recorded maximum itself.
  if ((H().features & 0x1500200) && n > H().maxDepth) H().maxDepth = n;
  // A block size of 0 would divide by zero below, hence the lower bound of 1.
  std::int32_t unit = std::max(H().blockSize, 1);
  if (H().wideBlock) unit *= 8;
  // Rounds down to whole units, with one unit as the minimum. With blocks of 16, a request of 100
  // gives 96; with wide blocks the unit is 128, so 100 first gives 0 and then 128. Zero and
  // negative requests also end at one unit.
  std::int32_t depth = n > 0 ? n / unit * unit : 0;
  if (depth == 0) depth = unit;
  A().depth = depth;
  // The full and the prestore depth are remembered separately; only the one belonging to the
  // current mode is overwritten.
  if (S().prestore && (H().features & 0x400)) S().halfDepth = depth;
  else S().fullDepth = depth;
}

void ANA_SetDefaultDepth() {
  std::int32_t b = H().maxDepth;
  // Models without wide blocks or one of these bits give up one block: 0x10000 records with blocks
  // of 16 leave 65520.
  if (!H().wideBlock && !(H().features & 0x1100210)) b -= H().blockSize;
  S().fullDepth = b;
  S().halfDepth = b / 2 + 1;
  ANA_SetTraceDepth(b);
}

// The order of the steps matters. Prestore with bit 0x400 halves the maximum, but the 0x1100210
// models then replace the result with 0x10000000, so the halving has no effect on them. The block
// is taken off last: 0x10000 records with blocks of 16 give 65520, or 32752 when halved.
std::int32_t ANA_SizeLimit() {
  std::int32_t limit = H().maxDepth;
  if (S().prestore && (H().features & 0x400)) limit /= 2;
  if (H().features & 0x1100210) limit = 0x10000000;
  if (!H().wideBlock) limit -= H().blockSize;
  return limit;
}

// Must be paired with ANA_RestoreDepthAfterCalibration, as there is one save slot and a second
// save would overwrite the user's values. Depth and delay are saved before ANA_SetTraceDepth
// changes the depth, and the delay is then taken from the rounded depth rather than from the
// requested maximum.
void ANA_SaveDepthForCalibration() {
  S().savedDepth = A().depth;
  S().savedDelay = S().delay;
  ANA_SetTraceDepth(H().maxDepth);
  S().delay = A().depth;
  ANA_Init();
}

void ANA_RestoreDepthAfterCalibration() {
  ANA_SetTraceDepth(S().savedDepth);
  S().delay = S().savedDelay;
  ANA_Arm();
  ANA_Init();
}

// ---- Reset ----------------------------------------------------------------------------------

void ANA_ResetSettings() {
  ANA_MarkDisplays();
  const bool first = !S().firstResetDone;
  // Runs before the defaults are chosen, because the HT mode, auto-init and the depth below are
  // read from the hardware record.
  if (first) ANA_HardwareSetup();
  ANA_LoadPreprocessorImage();
  AnalyzerSettings& s = S();
  A().mode = 0;
  s.traceType = 0;
  s.slave = 1;
  s.prestore = 0;
  s.postTrace = 0;
  s.htMode = H().htUnit ? 1 : 0;
  s.accessVm = false;
  // The class has to be cleared before the update, which derives the access mode from it; class 0
  // gives mode 0.
  ANA_AccessClass() = 0;
  ANA_UpdateAccessMode();
  s.delay = 0;
  s.delaySet = false;
  s.autoArm = 1;
  s.autoInit = (H().features & 0x100000) ? 1 : 0;
  s.selfArm = 0;
  s.autoStart = 0;
  s.pc = 0;
  s.slaveRecordMask = 2;
  s.xtrack = false;
  s.xtrackPeer.clear();
  // The thresholds: VCC, both levels 0.0, option byte 1.
  s.thresholdAuto = 1;
  s.dataThreshold = s.clockThreshold = NotSet();
  ANA_StoreThresholds(1, MATH_IntToFloat(0), MATH_IntToFloat(0));
  ANA_Thresholds().option = 1;
  g_set.peer = IntercomPeer{};
  s.chartValid = false;
  s.ctsValid = false;
  // Relies on prestore having been cleared above: the default then goes into the full depth, and
  // the prestore depth keeps its own half-size value.
  ANA_SetDefaultDepth();
  ANA_ReinitTraceDepth();
  if (ANA_Present()) {
    // Analyzers with bit 0x100000 or several units are switched off and kept off; a single
    // ordinary unit is merely stopped and cleared.
    if ((H().features & 0x100000) || H().units > 1) {
      ANA_EnsureOff();
    } else {
      ANA_Off();
      ANA_Init();
    }
  }
  // The trigger program: the empty one, written to every allocated level.
  FANA_ResetProgram();
  // The tracked record and time are cleared by the first reset only, so later resets leave the
  // tracking position alone.
  if (first) {
    s.trackRecord = TRACE_UNSET;
    s.trackTime = kTraceTimeUnset;
    ANA_SetupListColumns();
    s.firstResetDone = true;
  }
  if (g_set.statisticsReset) g_set.statisticsReset();
  // Comes after the settings have their new values, since it brings the hardware in line with
  // them.
  ANA_UpdateState();
  ANA_CloseLoadedFile();
}

// ---- STOre ----------------------------------------------------------------------------------

namespace {
// Start-up registrations: they outlive the state resets.
std::array<AnaBackendResetFn, static_cast<std::size_t>(AnaBackend::Count)> g_backendResets{};
}  // namespace

// The enum value is the table index, so registering the same back-end again replaces its function;
// backend must be below Count.
void ANA_RegisterBackendReset(AnaBackend backend, AnaBackendResetFn reset) {
  g_backendResets[static_cast<std::size_t>(backend)] = reset;
}

// Runs the registered functions in enum order and passes level through unchanged; back-ends
// without a function are skipped.
void EMU_ResetAnalyzers(int level) {
  for (AnaBackendResetFn reset : g_backendResets)
    if (reset) reset(level);
}

void ANA_SetStatisticsStoreHook(AnaStatisticsStoreFn hook) { g_set.statisticsStore = hook; }
void ANA_SetStatisticsResetHook(AnaStatisticsResetFn hook) { g_set.statisticsReset = hook; }

int ANA_StoreSettings(std::uintptr_t) {
  if (!ANA_Present()) return 1;
  const AnalyzerSettings& s = S();
  // The guard makes the stored block a no-op when it is replayed without an analyzer. The RESET
  // inside it sets the defaults first, which is why a delay of 0 needs no line of its own.
  COM_StoreLine("IF ANALYZER()");
  COM_StoreLine("(");
  COM_StoreLine("ANALYZER.RESET");
  switch (A().mode) {
    case 0: COM_StoreLine("ANALYZER.MODE FIFO"); break;
    case 1: COM_StoreLine("ANALYZER.MODE STACK"); break;
    case 2: COM_StoreLine("ANALYZER.MODE LEASH"); break;
    default: break;
  }
  static const char* const kTypes[] = {"ANALYZER.MODE BUSTRACE", "ANALYZER.MODE CLOCKTRACE", "ANALYZER.MODE FLOWTRACE"};
  // The clamp keeps the index inside the table: a negative type is written as BUSTRACE, one above
  // 2 as FLOWTRACE.
  COM_StoreLine(kTypes[std::clamp(s.traceType, 0, 2)]);
  COM_StoreOnOff("ANALYZER.MODE.SLAVE", s.slave);
  if (!H().secondFamily) {
    COM_StoreOnOff("ANALYZER.MODE.POSTSTORE", s.prestore);
    COM_StoreOnOff("ANALYZER.MODE.POSTTRACE", s.postTrace);
  }
  if (s.accessVm) COM_StoreLine("ANALYZER.ACCESS VM:");
  else if (ANA_AccessClass() < 0) COM_StoreLine("ANALYZER.ACCESS E:");
  COM_StoreDec("ANALYZER.SIZE", A().depth);
  if (s.delay != 0) COM_StoreDec("ANALYZER.TDELAY", s.delay);
  COM_StoreOnOff("ANALYZER.AUTOARM", s.autoArm);
  COM_StoreOnOff("ANALYZER.AUTOINIT", s.autoInit);
  COM_StoreOnOff("ANALYZER.SELFARM", s.selfArm);
  COM_StoreOnOff("ANALYZER.AUTOSTART", s.autoStart);
  COM_StoreOnOff("ANALYZER.PC", s.pc);
  if (g_set.statisticsStore) g_set.statisticsStore();
  const std::string& program = ANA_TriggerProgramInfo().fileName;
  // A program name that is empty or begins with a parenthesis gets no REPROGRAM line.
  if (!program.empty() && program[0] != '(') {
    COM_StoreLine("IF A.CONFIG.JOZ()");
    COM_StoreLine((" ANALYZER.REPROGRAM " + program).c_str());
  }
  COM_StoreLine("ANALYZER.INIT");
  COM_StoreLine(")");
  COM_StoreNewline();
  return 1;
}

// ---- Run hooks ----------------------------------------------------------------------------------

int ANA_OnGoArmCheck() {
  AnalyzerSettings& s = S();
  // Returns 1 when arming is due, and notes that in armOnGo for ANA_OnGoArm. State 1 returns 0 and
  // leaves armOnGo as it was. In states 4 and 5, or without auto-arm, armOnGo is cleared and the
  // state itself is returned.
  s.runStart = true;
  const int state = ANA_StateValue();
  if (state != 4 && state != 5 && s.autoArm) {
    if (state != 1) {
      s.armOnGo = true;
      return 1;
    }
    return 0;
  }
  s.armOnGo = false;
  return state;
}

void ANA_OnGoArm(int, int b) {
  if (S().armOnGo) {
    // The state is read afresh because it may have changed since the check. The file bit is tested
    // on the raw byte, as ANA_StateValue strips it: with a file shown, arming goes ahead whatever
    // the state number.
    const int state = ANA_StateValue();
    if (state == 0 || state == 2 || (A().state & 0x10)) ANA_Arm(b);
  }
  // A second notice of the same start finds the target running already.
  if (!ANA_Control().targetRunning) ANA_TargetStarted();
}

void ANA_OnGoInit() {
  // States 4 and 5 are left alone, and a running recording is not cleared, so its records survive
  // a further go.
  const int state = ANA_StateValue();
  if (state != 4 && state != 5 && S().autoInit && !Recording()) ANA_Init();
}

void ANA_HookTargetStopped(int flag) {
  AnalyzerSettings& s = S();
  s.pendingStop = 0;
  // Sampled before the stop and the poll, both of which can change the state. Recording() is asked
  // again at the end, so ANA_Off runs only if the recording was active before and still is, and
  // only with auto-arm or self-arm on. Its hold argument is 1 only for flag 0 with a system state
  // above 4.
  const bool recording = Recording();
  if (ANA_Control().targetRunning) {
    // The hardware analyzer is polled by the stop itself.
    ANA_TargetStopped(0);
    if (recording && !ANA_IsGlandoverPath()) ANA_PollRecording();
  } else if (recording) {
    ANA_PollRecording();
  }
  // A recording that the poll found stopped keeps the state it stopped in.
  if (recording && Recording() && (s.autoArm || s.selfArm))
    ANA_Off(flag == 0 && EMU_System().systemState > 4 ? 1 : 0);
}

// Clearing comes first so that it cannot wipe the new recording, and the check must precede
// ANA_OnGoArm, which reads the armOnGo it sets.
void ANA_RunStart(int hold) {
  ANA_OnGoInit();
  ANA_OnGoArmCheck();
  ANA_OnGoArm(0, hold);
}

void ANA_HookPoll() {
  AnalyzerSettings& s = S();
  s.pollRequest = false;
  for (int& c : s.refreshCounters)
    if (c > 0) --c;
  if (Recording()) ANA_PollRecording();
  // Read after the poll, which may just have ended the recording. Self-arm value 2 means a display
  // is holding the trace, so only value 1 goes on to re-arm.
  const int state = ANA_StateValue();
  if (s.selfArm != 1 || state == 4 || state == 1 || s.rearmPending) return;
  const bool running = TargetRunning();
  // With the target stopped, only mode 2 (LEASH) continues.
  if (!running && A().mode != 2) return;
  if (s.autoInit) ANA_Init();
  // In this case the breakpoints are updated and ANA_Arm is not called here.
  if (s.autoArm && !running && A().mode == 2) EMU_UpdateBreakpointsInTarget(0);
  else ANA_Arm();
}

// Freezes the trace for a display: value 2 keeps ANA_HookPoll from re-arming until
// ANA_SelfArmRelease sets it back to 1. A repeated call finds 2 already and does not stop the
// analyzer again.
void ANA_SelfArmBeforeDisplay() {
  AnalyzerSettings& s = S();
  if (s.selfArm == 0) return;
  if (s.selfArm == 1 && TargetRunning()) {
    ANA_MarkDisplays();
    ANA_Off();
  }
  s.selfArm = 2;
}

void ANA_SelfArmRelease() {
  if (S().selfArm == 2) S().selfArm = 1;
}

// ---- Access class -------------------------------------------------------------------------------

void ANA_UpdateAccessMode() {
  // Class 0xe0000 is tested before the sign because it is positive and would otherwise end up as
  // mode 1. Thus 0 gives 0, 0xe0000 gives 3, a negative class 2 and any other positive one 1.
  const std::int32_t cls = ANA_AccessClass();
  AnalyzerSettings& s = S();
  s.accessIsE = cls == 0xe0000;
  if (cls == 0) s.accessMode = 0;
  else if (cls == 0xe0000) s.accessMode = 3;
  else if (cls < 0) s.accessMode = 2;
  else s.accessMode = 1;
}

// Forces class 0xe0000 and auto-arm until ANA_RestoreAccess. The two must alternate, since a
// second save would store the forced values as the user's own.
void ANA_AccessForCalibration() {
  S().savedAccess = ANA_AccessClass();
  S().savedAutoArm = S().autoArm;
  ANA_AccessClass() = 0xe0000;
  S().autoArm = 1;
  ANA_UpdateAccessMode();
  ANA_UpdateState();
}

void ANA_RestoreAccess() {
  ANA_AccessClass() = S().savedAccess;
  S().autoArm = S().savedAutoArm;
  ANA_UpdateAccessMode();
  ANA_UpdateState();
}

void ANA_SetChartWindow(std::int64_t first, std::int64_t second) {
  S().chartFirst = first;
  S().chartSecond = second;
  S().chartValid = true;
}

void ANA_SetTrackingTime(std::int64_t time) {
  S().trackTime = time;
  ANA_MarkDisplays();
}

void ANA_SetTrackWindow(std::int64_t first, std::int64_t last) { ANA_SetChartWindow(first, last); }

void ANA_SetTrackPosition(std::int64_t position) {
  S().trackPosition = position;
  ANA_MarkDisplays();
}

// Only the pointer is kept, so the object must outlive its use as target.
void ANA_SetCtsTarget(TraceObject* object, std::uint32_t first, std::int32_t second) {
  S().ctsObject = object;
  S().ctsFirst = first;
  S().ctsSecond = second;
  S().ctsValid = true;
}

// ---- Record tracking ---------------------------------------------------------------------------

void ANA_SendTimeMark(char code, std::int64_t time) {
  if (!S().xtrack) return;
  // Four header bytes are followed by the time, lowest byte first: 0x0102 puts 0x02 in m[4] and
  // 0x01 in m[5]. The unsigned copy keeps the shifts well defined for times before zero.
  std::uint8_t m[12] = {16, 1, static_cast<std::uint8_t>(code), 84};
  const auto t = static_cast<std::uint64_t>(time);
  for (int i = 0; i < 8; ++i) m[4 + i] = static_cast<std::uint8_t>(t >> (8 * i));
  IC_SendReply(m, sizeof m, g_set.peer);
}

// A new reference goes to the tracking peer, relative to the zero time.
void ANA_ReferenceChanged(std::int64_t reference) { ANA_SendTimeMark('T', reference - TRACE_ZeroTime); }

// XTrack: the peer the time marks go to.
IntercomPeer& ANA_TrackPeer() { return g_set.peer; }

void ANA_TrackRecord(TraceObject* o, std::int32_t n) {
  if (!o || !o->readFn) return;
  TraceRecord r;
  TRACE_ClearRecord(r);
  // A non-zero result means the record could not be read, and the tracking stays as it was.
  if (o->readFn(o, n, &r, kTraceReadAll) != 0) return;
  AnalyzerSettings& s = S();
  if (o->viewFlags & 0x2) {
    // The low 20 bits of the address count back from the last record: with last at 1000, an offset
    // of 0x100005 gives 5 and so record 995.
    s.trackRecord = A().last - static_cast<std::int32_t>(r.addressValue.offset & 0xfffffu);
    EMU_HardwareFacts().trackRecord = s.trackRecord;
    ANA_MarkDisplays();
  }
  if (!TRACE_TimeIsUnset(r.timestamp)) {
    std::int64_t t = r.timestamp;
    t = TRACE_LiveTime(o, t);
    s.trackTime = t;
    ANA_SetReference(t);
  }
  // The port and pattern records carry no address.
  if (o->kind != TraceKind::Port && o->kind != TraceKind::Pattern) ANA_TrackRecordAddresses(o, r);
}

// Unlike ANA_TrackRecord, this moves neither the time reference nor the tracked data address. The
// wanted cell is set before the read, so the cursor moves even when the record cannot be read.
void ANA_SetCursorRecord(TraceObject* o, std::int32_t n) {
  if (!o) return;
  if (o->wantedCell) *o->wantedCell = n;
  TraceRecord r;
  TRACE_ClearRecord(r);
  if (o->readFn && o->readFn(o, n, &r, kTraceReadAll) == 0) {
    if (!TRACE_TimeIsUnset(r.timestamp)) S().trackTime = TRACE_LiveTime(o, r.timestamp);
    // The record's program position becomes the tracked program address,
    // which the code lists that track follow.
    if (o->kind != TraceKind::Port && o->kind != TraceKind::Pattern) ANA_TrackRecordProgram(o, r);
  }
  ANA_MarkDisplays();
}

void ANA_TrackRecordAddresses(TraceObject* o, const TraceRecord& r) {
  if (r.control[0] & S().slaveRecordMask) return;
  // Bit 18 suppresses the data address alone; the program address is still followed.
  if (!(r.flags & (1u << 18))) EMU_SetTrackDataAddress(&r.addressValue);
  ANA_TrackRecordProgram(o, r);
}

// Uses the first source the record offers: the extra word, the logical address, then the flow
// address. If none applies, the tracked address stays. The mask test is repeated here because
// ANA_SetCursorRecord calls this directly.
void ANA_TrackRecordProgram(TraceObject* o, const TraceRecord& r) {
  if (r.control[0] & S().slaveRecordMask) return;
  // An upper half of 0xffffffff marks an extra word without an address. Otherwise the lower half
  // is the offset: 0x0000000100001234 gives 0x1234, with the access class taken from the record.
  if (o->hasExtraWord && static_cast<std::uint32_t>(static_cast<std::uint64_t>(r.extraWord) >> 32) != 0xffffffffu) {
    const AddressValue a{static_cast<std::uint32_t>(r.extraWord), r.addressValue.access};
    EMU_SetTrackProgramAddress(&a);
  } else if (r.flags & 0x1080002u) {
    EMU_SetTrackProgramAddress(&r.logicalAddress);
  } else if (r.flags & 0x10000u) {
    const AddressValue a{r.flowAddress[0], r.flowAddress[1]};
    EMU_SetTrackProgramAddress(&a);
  }
}
