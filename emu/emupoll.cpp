// Status polling: the poll schedule, the status request, the decoding of the
// status block (fixed and tagged form), start and stop detection and the
// hardware's text lines.
#include "emu/emupoll.h"
#include "emu/emuhooks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/host/os.h"
#include "cpu/mmu.h"
#include "emu/litecache.h"
#include "drivers/rapi.h"
#include "core/host/diag.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emucores.h"
#include "emu/emudev.h"
#include "emu/emumsg.h"
#include "emu/emunios.h"
#include "emu/emuquery.h"
#include "emu/emurun.h"
#include "emu/emurunint.h"
#include "emu/emustatus.h"
#include "sr/pkgtree.h"
#include "sr/srclient.h"
#include "emu/emuvco.h"
#include "emu/emusys.h"
#include "emu/map.h"
#include "simul/simslice.h"

namespace {

constexpr std::uint32_t kSlowBackEnds = 0x8000000u | kEmuModeGdb;
constexpr std::uint32_t kAlwaysPolled = 0xE402000u;
constexpr std::uint32_t kReloadAtStop = 0xFD56230u;
constexpr std::uint32_t kStopWordBackEnds = 0x8002000u;
constexpr std::uint32_t kCoreReportBackEnds = 0x2400000u;
constexpr std::uint32_t kSpecialStateBackEnds = 0x400000u;
constexpr std::uint32_t kPowerQueryBackEnds = 0x18813A0u;
constexpr std::uint8_t kTaggedMark = 0xF7;
constexpr std::uint32_t kPollReplyLimit = 192;

struct PollState {
  std::uint32_t period = 0;
  bool continuous = false;
  std::uint32_t nextRegular = 0;
  bool active = false;
  bool suppressed = false;
  EmuHardwareStatus hardware;
  // A restart that the stop evaluation asked for, done when the poll has
  // ended (stepping off a breakpoint waits for a poll of its own).
  bool restartPending = false;
  std::uint32_t restartMode = 0;
  // The status of the last failed poll: the same failure poll after poll
  // is shown once, until a poll succeeds again.
  int failedStatus = 0;
};
PollState g_poll;
void PollReset() { g_poll = PollState{}; }
KvnResetRegistration g_pollReset(PollReset);

EmuSystemSettings& Sys() { return EMU_System(); }

bool TimePassed(std::uint32_t when) { return static_cast<std::int32_t>(OS_GetTimeMs() - when) >= 0; }

struct ActiveGuard {
  ActiveGuard() { g_poll.active = true; }
  ~ActiveGuard() { g_poll.active = false; }
  ActiveGuard(const ActiveGuard&) = delete;
  ActiveGuard& operator=(const ActiveGuard&) = delete;
};

// The state bits 1, 3 and 6 and the reset word from a state byte.
void ApplyStateByte(std::uint32_t state) {
  const std::uint8_t bits = static_cast<std::uint8_t>(state & 0x4A);
  EMU_TargetStatus().stateBits = bits;
  Sys().lastStateBits = bits;
  std::uint32_t& reset = EMU_TargetStatus().resetWord;
  reset = (reset & 2u) | ((state & 0x20) ? 3u : 0u);
  g_poll.hardware.thermalOverload = (state & 0x04) != 0;
  g_poll.hardware.powerReported = true;
}

bool RunningFromState(std::uint32_t state) {
  if (state & 0x08) return (state & 0x10) != 0;
  return (state & 0x01) != 0 && Sys().systemState != kSysDown;
}

void SetStateText(const std::uint8_t* text, std::size_t length) {
  const std::size_t n = std::min({length, kEmuStateTextMax, static_cast<std::size_t>(
                                      std::find(text, text + length, 0) - text)});
  g_poll.hardware.stateText.assign(reinterpret_cast<const char*>(text), n);
}

// One status byte of a list.
void StatusByte(std::uint8_t status, EmuPollOutcome& out) {
  if (status == 1) {
    if (Sys().systemState == kSysStandBy) out.kind = EmuPollOutcome::Kind::Attached;
    return;
  }
  EMU_RecordStatus(status, nullptr);
  WIN_SetSearchItem(EMU_PendingArgument());
  WIN_ShowError(EMU_PendingKey());
  if (status >= 128) {
    if (Sys().targetResetArmed && (status == 128 || status == 161)) {
      if (out.kind != EmuPollOutcome::Kind::Down) out.kind = EmuPollOutcome::Kind::Reset;
    } else {
      out.kind = EmuPollOutcome::Kind::Down;
    }
  }
}

void ThermalEntry(bool on) {
  if (on && !g_poll.hardware.thermalOverload) {
    WIN_FatalError("THERMAL OVERLOAD: Close all Glimscope instances.");
    DIAG_Printf("%s", "Please give the debugger a minute to cool down.");
    CBF_Execute("AREA");
  }
  g_poll.hardware.thermalOverload = on;
}

// A zero-terminated field from at; false when no terminator lies before end.
bool Terminated(const std::uint8_t* p, std::size_t at, std::size_t end, std::size_t* fieldEnd) {
  const std::uint8_t* zero = std::find(p + at, p + end, 0);
  if (zero == p + end) return false;
  *fieldEnd = static_cast<std::size_t>(zero - p);
  return true;
}

EmuPollOutcome DecodeFixed(const std::uint8_t* p, std::size_t length) {
  EmuPollOutcome out;
  const std::uint8_t state = p[0];
  ApplyStateByte(state);
  out.running = RunningFromState(state);
  out.runningKnown = true;
  if (length > 1) {
    EMU_Trace().analyzerStatus(p[1] & 0xF);
    EMU_Trace().jaxtelStatus((p[1] >> 4) & 3);
  }
  if (length > 2) g_poll.hardware.flagWord |= p[2];
  if (length <= 3) return out;
  const std::uint8_t present = p[3];
  std::size_t at = 4;
  if (present & 0x01) {
    if (at + 4 > length) return out;
    g_poll.hardware.stopAddress = LoadU32LE(p + at);
    g_poll.hardware.stopAddressValid = true;
    at += 4;
  }
  if (present & 0x02) {
    std::size_t end;
    if (!Terminated(p, at, length, &end)) return out;
    for (std::size_t i = at; i < end; ++i) StatusByte(p[i], out);
    at = end + 1;
  }
  if (present & 0x04) {
    std::size_t end;
    if (!Terminated(p, at, length, &end)) return out;
    SetStateText(p + at, end - at);
    at = end + 1;
  } else {
    g_poll.hardware.stateText.clear();
  }
  for (std::uint8_t bit : {std::uint8_t{0x08}, std::uint8_t{0x10}}) {
    if (!(present & bit)) continue;
    std::size_t end;
    if (!Terminated(p, at, length, &end)) return out;
    EMU_ShowMonitorLines(reinterpret_cast<const char*>(p + at), end - at, bit == 0x08);
    at = end + 1;
  }
  if (present & 0x20) ++g_poll.hardware.rereadStopState;
  return out;
}

EmuPollOutcome DecodeTagged(const std::uint8_t* p, std::size_t length) {
  EmuPollOutcome out;
  std::size_t at = 1;
  std::uint32_t core = Sys().currentCore;
  const auto current = [&] { return core == Sys().currentCore; };
  for (;;) {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    if (!EMU_ReadTaggedNumber(p, length, &at, &type) || type == 0) break;
    if (!EMU_ReadTaggedNumber(p, length, &at, &size)) break;
    // The entry carries its own length: one that runs past the reply ends
    // the decoding.
    if (size > length - at) break;
    const std::uint8_t* d = p + at;
    at += size;
    switch (type) {
      case 1:
        if (size >= 1) core = d[0];
        break;
      case 2:
        if (current() && size >= 4) {
          g_poll.hardware.stopAddress = LoadU32LE(d);
          g_poll.hardware.stopAddressValid = true;
        }
        break;
      case 3:
        for (std::uint32_t i = 0; i < size; ++i) StatusByte(d[i], out);
        break;
      case 4:
        if (current()) SetStateText(d, size);
        break;
      case 5:
        if (current()) ++g_poll.hardware.rereadStopState;
        break;
      case 6:
        if (current() && size >= 8) {
          const std::uint32_t state = LoadU32LE(d);
          const bool thermal = g_poll.hardware.thermalOverload;
          ApplyStateByte(state);
          g_poll.hardware.thermalOverload = thermal || (state & 0x04) != 0;
          g_poll.hardware.flagWord |= LoadU32LE(d + 4);
          out.running = RunningFromState(state);
          out.runningKnown = true;
        }
        break;
      case 9:
        if (size >= 1)
          EMU_ShowMonitorLines(reinterpret_cast<const char*>(d + 1), size - 1, (d[0] & 1) != 0);
        break;
      case 10:
        if (size >= 1) EMU_Trace().jaxtelStatus(d[0] & 3);
        break;
      case 11:
        if (size >= 1) EMU_Trace().analyzerStatus(d[0] & 0xF);
        break;
      case 13:
        if (size >= 1 && d[0] != 255) EMU_SetCurrentCore(d[0]);
        break;
      case 17:
        if (size >= 1) ThermalEntry(d[0] != 0);
        break;
      case 21: {
        // Shared-resource packages for the client.
        CPackageTreeReader packages;
        PKG_InitReader(packages, d, size);
        SR_ProcessPackages(packages);
        break;
      }
      default:
        // Trace-hardware states: no such hardware is attached in this build.
        break;
    }
  }
  return out;
}

// The work after a stop; 1 when the stop stands.
int StopProcessing(int options) {
  EmuStopEvaluation& e = EMU_StopEvaluation();
  if (options & 1) {
    e.lastResult = 1;
    return 1;
  }
  EMU_Views().runEpilogSequence();
  EMU_TraceRunStateHook();
  EMU_ResetStopEvaluation();
  EMU_EvaluateStopReason();
  const std::uint32_t pcBefore = EMU_RegisterImage().regs[kRegWordPc];
  // The variable log writes at stops (spot stops too, when it asks for them).
  EMU_Views().eventLog(kEmuEventStopping);
  if (EMU_EvaluateStop() != 0) {
    e.lastResult = 1;
    EMU_Views().eventLog(kEmuEventAtRest);
    return 1;
  }
  e.lastResult = 0;
  Sys().spotMarker = 1;
  Sys().spotDeadline = OS_GetTimeMs() + 1000;
  if (Sys().runState == 0) {
    const bool same = e.hitMark && EMU_RegisterImage().regs[kRegWordPc] == pcBefore;
    g_poll.restartMode = same ? 12 : 0x4000C;
    g_poll.restartPending = true;
  }
  return 0;
}

// The host-side state that a stop makes stale.
void DropHostCaches() {
  EMU_StopAnalyzers();
  LITECACHE_Flush();
  MMU_InvalidateTranslation(1);
}

// A start or a stop that the poll saw; the result of the poll.
int Transition(bool wasRunning, bool running, bool stateBit3Before, int options) {
  EmuSystemSettings& s = Sys();
  if (wasRunning && !running) {
    s.runState = 0;
    EMU_RecordStopTime(0);
    EMU_Views().noteNewLocation();  // the list windows record where it stopped
    DropHostCaches();
    EMU_SetRegisterBlockWritten(false);
    EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 6);
    if (EMU_StateBit(3)) EMU_PrepareCoreAfterStop();
    if (!(options & 4)) EMU_ReadRegisters();
    RAPI_NotifyStateChange();
    return StopProcessing(options);
  }
  if (!wasRunning && running) {
    EMU_SetRegisterBlockWritten(true);
    s.runState = 1;
    EMU_NotifyRunStateChange(11);
    EMU_ReadRunTimeTick();
    EMU_RecordStartTime();
    return 0;
  }
  if (!running && stateBit3Before && !EMU_StateBit(3)) {
    LITECACHE_Flush();
    MMU_InvalidateTranslation(1);
    EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 6);
    EMU_ReadRegisters();
  }
  return 0;
}

void ShowPollFailure(int status) {
  if (status == g_poll.failedStatus) return;
  g_poll.failedStatus = status;
  EMU_ShowLastError();
}

int PollQueueModes(int options) {
  EmuSystemSettings& s = Sys();
  if (s.runState >= 2) return 0;
  EmuMessage* m = EMU_NewRunMessage(2, 0);
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(16, kEmuHeaderSize + kEmuSlotPayload), 16);
  if (status == 123) {
    g_poll.hardware.stateText = "LOCKED";
    return 0;
  }
  if (status != 1) {
    ShowPollFailure(status);
    return 0;
  }
  g_poll.failedStatus = 0;
  const std::size_t length = std::min<std::size_t>(m->ReplyLength(), kEmuSlotPayload);
  std::vector<std::uint8_t> reply(m->Payload(), m->Payload() + length);
  const bool bit3Before = EMU_StateBit(3);
  EmuPollOutcome out = EMU_DecodeStatusBlock(reply.data(), reply.size());
  if (EMU_StateBit(3)) {
    if (EmuMessageExecutor gdb = EMU_RegisteredBackEnd(EmuBackEnd::GdbRemote)) {
      EmuMessage* q = EMU_NewRunMessage(2, 0);
      q->SetStatus(0);
      gdb(*q, EMU_LengthWord(16, kPollReplyLimit), MAP_HeaderParameter());
      if (q->Status() == 1) {
        out.running = q->Payload()[0] != 0;
        out.runningKnown = true;
        g_poll.hardware.flagWord |= q->Payload()[1];
      }
    }
  }
  switch (out.kind) {
    case EmuPollOutcome::Kind::Reset:
      EMU_HandleTargetReset(1);
      return 0;
    case EmuPollOutcome::Kind::Down:
      EMU_SystemDown();
      return 0;
    case EmuPollOutcome::Kind::Attached:
      EMU_HardwareAttached();
      return 0;
    case EmuPollOutcome::Kind::None:
      break;
  }
  const bool wasRunning = s.runState != 0;
  const bool running = out.runningKnown ? out.running : wasRunning;
  return Transition(wasRunning, running, bit3Before, options);
}

int PollOtherModes(int options) {
  EmuSystemSettings& s = Sys();
  const std::uint32_t flags = EMU_ModeFlags();
  if (!(s.runState != 0 || (flags & kAlwaysPolled))) return 0;
  if (s.runState == 2 || s.systemLock || s.systemState <= 4) return 0;
  const int sub = EMU_BreakState().breakRequested ? 1 : 0;
  EmuMessage* m = EMU_NewRunMessage(2, static_cast<std::uint8_t>(sub));
  const int header = EMU_FillMessageHeader(m);
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(static_cast<std::uint32_t>(header), kPollReplyLimit), header);
  if (status == 123) {
    g_poll.hardware.stateText = "LOCKED";
    return 0;
  }
  if (status != 1 && status != 6) {
    ShowPollFailure(status);
    return 0;
  }
  g_poll.failedStatus = 0;
  const std::uint8_t* p = m->Payload();
  const bool running = p[0] != 0;
  if ((flags & kCoreReportBackEnds) && EMU_CoreSelection().coreCount > 1 && s.runState != 0 && !running &&
      p[2] != s.currentCore)
    EMU_SetCurrentCore(p[2]);
  if (flags & kSpecialStateBackEnds) {
    if (p[3] == 1) {
      g_poll.hardware.stateText = "HALTED";
    } else if (p[3] != 0) {
      g_poll.hardware.stateText = "UNKNOWN";
    }
  }
  std::uint32_t stopWord = g_poll.hardware.stopWord;
  if (flags & kStopWordBackEnds) {
    g_poll.hardware.flagWord |= p[2];
    stopWord = LoadU16LE(p + 4);
  }
  const bool wasRunning = s.runState != 0;
  if (wasRunning && !running) {
    g_poll.hardware.stopWord = stopWord;
    s.runState = 0;
    EMU_RecordStopTime(0);
    EMU_Views().noteNewLocation();  // the list windows record where it stopped
    DropHostCaches();
    EMU_SetRegisterBlockWritten(false);
    EMU_PrepareCoreAfterStop();
    if ((flags & kReloadAtStop) && !(options & 4)) {
      EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 6);
      EMU_ReadRegisters();
    }
    RAPI_NotifyStateChange();
    return StopProcessing(options);
  }
  if (!wasRunning && running) {
    s.runState = 1;
    EMU_NotifyRunStateChange(11);
    EMU_InvalidateAfterStart();
    EMU_ReadRunTimeTick();
    EMU_RecordStartTime();
    return 0;
  }
  if (!running) {
    std::uint8_t bits = static_cast<std::uint8_t>(EMU_TargetStatus().stateBits);
    if (flags & kPowerQueryBackEnds) {
      EmuMessage* q = EMU_NewRunMessage(3, 0);
      if (EMU_ExecuteMessage(q, EMU_LengthWord(16, 32), 16) == 1) {
        bits |= 2;
      } else {
        bits &= static_cast<std::uint8_t>(~2u);
      }
    } else if (!(flags & kEmuModeMonitor)) {
      bits |= 2;
    }
    EMU_TargetStatus().stateBits = bits;
    Sys().lastStateBits = bits;
    g_poll.hardware.powerReported = true;
    EMU_Views().runTimerSequence();
  }
  return 0;
}

}  // namespace

// ---- Schedule ------------------------------------------------------------------------------------

bool EMU_StateBit(int bit) { return (EMU_TargetStatus().stateBits >> bit) & 1u; }

EmuHardwareStatus& EMU_HardwareStatus() { return g_poll.hardware; }

void EMU_SetPollPeriod(std::uint32_t ms) {
  g_poll.continuous = ms == kEmuPollContinuous;
  g_poll.period = g_poll.continuous ? 0 : ms;
}

std::uint32_t EMU_PollPeriod() {
  if (g_poll.continuous) return 0;
  // A slow back-end is not asked more often than this: each status request
  // is a round trip to its server.
  if (EMU_ModeFlags() & kSlowBackEnds) return std::max(g_poll.period, kEmuSlowPollPeriod);
  return g_poll.period;
}

void EMU_SuppressPolling(bool on) { g_poll.suppressed = on; }

int EMU_PollIfDue() {
  EmuSystemSettings& s = Sys();
  const std::uint32_t period = EMU_PollPeriod();
  const bool regularDue = period == 0 || TimePassed(g_poll.nextRegular);
  if (!s.pollDue && !regularDue) {
    if (!(s.spotMarker && s.runState != 0)) return 0;
  }
  if (s.pollDue) {
    if (s.pollDueAt == 0) {
      s.pollDue = false;
    } else {
      SYS_SetInputHandled(true);
      if (TimePassed(s.pollDueAt)) s.pollDue = false;
    }
  }
  g_poll.nextRegular = OS_GetTimeMs() + period;
  return EMU_PollStatus(0);
}

int EMU_PollStatus(int options) {
  if (g_poll.active || g_poll.suppressed) return 0;
  g_poll.restartPending = false;
  int result = 0;
  {
    ActiveGuard guard;
    result = EMU_QueueMode() ? PollQueueModes(options) : PollOtherModes(options);
  }
  EmuSystemSettings& s = Sys();
  if (s.spotMarker && TimePassed(s.spotDeadline)) {
    s.spotMarker = 0;
    s.spotDeadline = 0;
  }
  // The target that the stop evaluation lets go on is restarted outside the
  // poll: a breakpoint at the PC is stepped off first, and that step's stop
  // is seen by a poll.
  if (g_poll.restartPending) {
    g_poll.restartPending = false;
    if (s.runState == 0) EMU_UpdateBreakpointsInTarget(g_poll.restartMode);
  }
  // The simulator's deferred bus-map rebuild, and the go that another
  // instance sharing its resource requested.
  if ((EMU_ModeFlags() & kEmuModeSimulator) && s.runState == 0) SIMUL_UpdateBusMap();
  return result;
}

// ---- Status block ----------------------------------------------------------------------------------------

bool EMU_ReadTaggedNumber(const std::uint8_t* data, std::size_t end, std::size_t* at, std::uint32_t* value) {
  std::size_t i = *at;
  if (i >= end) return false;
  if (data[i] != 255) {
    *value = data[i];
    *at = i + 1;
    return true;
  }
  if (end - i < 3) return false;
  const std::uint16_t v16 = LoadU16LE(data + i + 1);
  if (v16 != 0xFFFF) {
    *value = v16;
    *at = i + 3;
    return true;
  }
  if (end - i < 7) return false;
  *value = LoadU32LE(data + i + 3);
  *at = i + 7;
  return true;
}

EmuPollOutcome EMU_DecodeStatusBlock(const std::uint8_t* payload, std::size_t length) {
  if (length == 0) return EmuPollOutcome{};
  return payload[0] == kTaggedMark ? DecodeTagged(payload, length) : DecodeFixed(payload, length);
}

// ---- Text lines of the hardware ----------------------------------------------------------------------------

std::size_t EMU_ShowMonitorLines(const char* text, std::size_t length, bool asErrors) {
  std::size_t at = 0;
  while (at < length && text[at] != '\0') {
    // A line ends at a line feed, or at a byte of 128 and above after its
    // first byte (which routes it).
    std::size_t end = at + 1;
    while (end < length && text[end] != '\0' && text[end] != '\n' && static_cast<std::uint8_t>(text[end]) < 128)
      ++end;
    const auto route = static_cast<std::uint8_t>(text[at]);
    const std::string rest(text + at + 1, end - at - 1);
    const std::string whole(text + at, end - at);
    // The hardware's texts are shown as they stand: never as a message key
    // or a format.
    const std::string literal = "!!" + rest;
    switch (route) {
      case 0xA0:
      case 0xA1:
      case 0xA2:
        g_poll.hardware.monitorText[route - 0xA0] = rest.substr(0, kEmuMonitorTextMax);
        break;
      case 0xB0:
        DIAG_PrintAreaLine(rest.c_str());
        break;
      case 0xC0:
        WIN_Warning(literal.c_str());
        break;
      case 0xC1:
        CBF_ReportError(literal.c_str());
        break;
      case 0xE0:
        WIN_ErrorStopScript(literal.c_str());
        WIN_Throw();
      case 0xE1:
        CBF_Error(literal.c_str());
      case 0xE2:
        WIN_FatalError(rest);
        break;
      default:
        if (asErrors) {
          WIN_FatalError(whole);
        } else {
          DIAG_PrintAreaLine(whole.c_str());
        }
        break;
    }
    at = end;
    if (at < length && text[at] == '\n') ++at;
  }
  return at + 1;
}

// ---- Transitions ----------------------------------------------------------------------------------------------

void EMU_HardwareAttached() {
  EmuSystemSettings& s = Sys();
  EMU_ResetCores();
  EMU_SetRegisterBlockWritten(true);
  s.systemState = kSysUpFromStandBy;
  s.runState = 1;
  EMU_BreakState().breakRequested = false;
  EMU_BreakState().breakSent = false;
  EMU_NotifyRunStateChange(11);
  EMU_ReadRunTimeTick();
  EMU_RecordStartTime();
  EMU_RunSysUpEvent();
}

void EMU_NotifyRunMode(int mode) {
  const int kind = mode & 0xF;
  EMU_StopEvaluation().stepFlag = kind == 2 || kind == 3;
  EMU_NotifyRunStateChange(static_cast<std::uint32_t>(mode));
  if (kind >= 1 && kind <= 3) EMU_MarkStateChanged();
}

void EMU_InvalidateAfterStart() {
  EMU_Views().eventLog(kEmuEventStarted);
  LITECACHE_Flush();
  MMU_InvalidateTranslation(1);
  EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 6);
  EMU_ClearFpuValidity();
}
