// Run control of the target: waiting for a stop, breaking, starting,
// stepping, sampling the PC and the short stops around spot accesses.
#include "emu/emurun.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/state.h"
#include "core/winstatus.h"
#include "core/zevfunc.h"
#include "core/host/os.h"
#include "emu/vmmode.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emuchange.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emunios.h"
#include "emu/emupoll.h"
#include "emu/emuquery.h"
#include "emu/emurunint.h"
#include "emu/emustatus.h"
#include "emu/emuvco.h"
#include "emu/simcore.h"
#include "emu/emusymhooks.h"
#include "emu/emusynch.h"
#include "emu/emusys.h"
#include "core/message.h"
#include "cpu/mmu.h"
#include "emu/litecache.h"
#include "emu/map.h"
#include "emu/emustep.h"
#include "emu/emuhooks.h"
#include "emu/zovmod.h"

namespace {

constexpr std::uint32_t kStartRequest = 40;
constexpr std::uint32_t kStartReplyLimit = 1168;
constexpr std::size_t kStartReplyMax = 1024;
constexpr std::uint32_t kSlowBackEnds = 0x8000000u | kEmuModeGdb;
constexpr std::uint32_t kStopStateBackEnds = 0x808060u;
constexpr std::uint32_t kSamplingBackEnds = 0x808070u;
constexpr std::uint32_t kSelfTimedBackEnds = 0x1808260u;
constexpr std::uint32_t kMonitorModes = 0x6u;
constexpr std::uint32_t kProgramClass = 0x11100000u;
// The polls a sample waits at most for the simulator to reach its end.
constexpr int kSampleEndRounds = 100;

struct RunState {
  EmuBreakState breaks;
  std::vector<std::uint8_t> startReply;
  std::uint32_t nextSampleUs = 0;
  bool sampleTimeSet = false;
};
RunState g_run;
void RunReset() { g_run = RunState{}; }
KvnResetRegistration g_runReset(RunReset);

EmuSystemSettings& Sys() { return EMU_System(); }

// Reports the status as the pending error and abandons the command.
[[noreturn]] void Raise(int status) {
  EMU_ReportError(status);
  EMU_RaiseLastError();
  WIN_Error(EMU_StatusKey(status));  // not reached: the pending error is raised above
}

bool StateBit3() { return EMU_StateBit(3); }

// Waits until the microsecond clock reaches the time (compared by signed
// difference: the clock wraps).
void WaitUntilUs(std::uint32_t whenUs) {
  while (static_cast<std::int32_t>(whenUs - OS_GetTimeUs()) > 0) OS_SleepUs(99);
}

// Step 2 and 4 of the sampling: the host times the next sample.
void TimeSample(std::uint32_t interval) {
  const std::uint32_t now = OS_GetTimeUs();
  if (g_run.sampleTimeSet) {
    const auto ahead = static_cast<std::int32_t>(g_run.nextSampleUs - now);
    if (ahead > 0 && ahead < 100000) WaitUntilUs(g_run.nextSampleUs);
  }
  g_run.nextSampleUs = EMU_NextSampleTime(OS_GetTimeUs(), interval);
  g_run.sampleTimeSet = true;
}

// Reads the data word of a sample by width (2 word, 3 three bytes, 4 long,
// else byte) with the emulation class bit.
int ReadSampleData(const AddressValue* dataAddress, int width, std::uint32_t* dataOut) {
  if (!dataAddress || !dataOut) return 1;
  AddressValue a = *dataAddress;
  a.access |= kAccessE;
  int st;
  switch (width) {
    case 2: {
      std::uint16_t v = 0;
      st = EMU_ReadWord(&a, &v);
      *dataOut = v;
      break;
    }
    case 3:
      st = EMU_ReadTByte(&a, dataOut);
      break;
    case 4:
      st = EMU_ReadLong(&a, dataOut);
      break;
    default: {
      std::uint8_t v = 0;
      st = EMU_ReadByte(&a, &v);
      *dataOut = v;
      break;
    }
  }
  return st;
}

// The message of the caller (bytes 8 to length - 1) around an operation that
// uses the message buffers itself.
class SavedMessage {
 public:
  SavedMessage(EmuMessage* message, std::size_t length) : message_(message) {
    if (!message_) return;
    length = std::min(length, sizeof message_->bytes);
    if (length > kEmuCode) bytes_.assign(message_->bytes + kEmuCode, message_->bytes + length);
  }
  void Restore() {
    if (message_ && !bytes_.empty()) std::memcpy(message_->bytes + kEmuCode, bytes_.data(), bytes_.size());
  }

 private:
  EmuMessage* message_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

// ---- Shared -------------------------------------------------------------------------------------

int EMU_RunState() { return Sys().runState; }
void EMU_SetRunState(int state) { Sys().runState = static_cast<std::uint8_t>(state); }
EmuBreakState& EMU_BreakState() { return g_run.breaks; }

EmuMessage* EMU_NewRunMessage(std::uint8_t code, std::uint8_t sub) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(code);
  m->SetSub(sub);
  m->bytes[kEmuCore] = Sys().currentCore;
  return m;
}

int EMU_SendRunControl(EmuMessage* m, std::uint32_t lengthWord, int headerLength, bool direct) {
  EmuMessageExecutor gdb = EMU_RegisteredBackEnd(EmuBackEnd::GdbRemote);
  if (direct && StateBit3() && gdb) {
    m->SetStatus(0);
    gdb(*m, lengthWord, MAP_HeaderParameter());
    int status = m->Status();
    if (status == 0) status = 255;
    if (status != 1) EMU_RecordStatus(status, m);
    return status;
  }
  const int status = EMU_ExecuteMessage(m, lengthWord, headerLength);
  return status == 0 ? EMU_ReportError(255) : status;
}

void EMU_WaitRound(std::uint32_t elapsedMs) {
  WIN_Service();
  OS_WaitHook();
  // The first rounds follow the target closely, later ones leave the
  // back-end room: a GDB server is asked at most every 10 ms.
  OS_SleepMs(elapsedMs < 20 ? 0 : 9);  // plus one unit: 1 or 10 ms
}

// ---- Waiting and breaking -------------------------------------------------------------------------

int EMU_WaitWhileRunning(std::uint32_t ms, int pollOptions) {
  if (EMU_RunState() != 0) {
    const std::uint32_t start = OS_GetTimeMs();
    std::uint32_t budget = ms;
    if (EMU_ModeFlags() & kSlowBackEnds) budget += 200;
    bool stopped = false;
    while (OS_GetTimeMs() - start < budget) {
      EMU_PollStatus(pollOptions);
      if (EMU_RunState() == 0) {
        stopped = true;
        break;
      }
      EMU_WaitRound(OS_GetTimeMs() - start);
    }
    if (!stopped) {
      EMU_PollStatus(pollOptions);
      if (EMU_RunState() != 0) return 1;
    }
  }
  if (pollOptions & 8) return 0;
  EMU_RemoveSoftwareBreakpoints(1);
  EMU_ReadRegisters();
  return 0;
}

int EMU_WaitForStop(std::uint32_t ms) { return EMU_WaitWhileRunning(ms, 0); }
int EMU_WaitForStopQuick(std::uint32_t ms) { return EMU_WaitWhileRunning(ms, 8); }

int EMU_Break(int how) {
  EmuSystemSettings& s = Sys();
  EmuBreakState& b = g_run.breaks;
  // A pending synchronised start is dropped.
  if (s.runState == 3) s.runState = 0;
  // A service the stopped target called takes the stop.
  if (const int taken = EMU_StopServicesTakeBreak()) return taken;
  // A pending condition ends; when the target rests already, so does the break.
  if (EMU_CompleteRunCondition() == 1) return 1;
  if (s.systemState == kSysDown) Raise(4);
  if (s.runState == 0) {
    if (b.breakWhileStopped || b.stopAction != -1) {
      b.breakWhileStopped = false;
      b.stopAction = -1;
      return -1;
    }
    Raise(3);
  }
  b.breakRequested = true;
  if (how == -1 || (EMU_ModeFlags() & kSlowBackEnds)) {
    // A sampler's break, or a slow back-end's: the status is looked at once
    // (the margin of a slow back-end's wait would hold every break for it).
    EMU_PollStatus(9);
  } else if (!(EMU_ModeFlags() & kEmuModeSimulator)) {
    // A target that is about to stop by itself is given a moment.  The
    // built-in simulator runs only while it is polled: the wait would run
    // it for a slice or two, and the break stops it at once.
    EMU_WaitForStop(s.spotMarker ? 100 : 10);
  }
  if (s.runState == 0) {
    b.breakWhileStopped = false;
    b.stopAction = -1;
    return -1;
  }
  b.breakSent = true;
  if (s.runState == 2) SYNCH_ReleaseStart();
  SYNCH_NotifyStart('B');
  // A target attached through the ROM modules may be stopped by an NMI.
  if ((EMU_ModeFlags() & kEmuModeMonitor) && ZOV_BreakByNmi()) return 1;
  EmuMessage* m = EMU_NewRunMessage(45, 0);
  const int header = EMU_FillMessageHeader(m);
  const int status = EMU_SendRunControl(m, EMU_LengthWord(kStartRequest, 0), header, true);
  if (status != 1) EMU_RaiseLastError();
  return 1;
}

// ---- Starting ------------------------------------------------------------------------------------------

void EMU_Go() {
  if (VM_IsOn()) {
    VM_GoUntil(nullptr, 0);
    EMU_VmRunEnded();
    return;
  }
  EMU_Views().flushRegisters();
  EMU_Views().clearLocationHistory();
  EMU_UpdateBreakpointsInTarget(0);
}

int EMU_StartTarget(std::uint32_t goWord) {
  // In VM mode a start executes one instruction in the simulator.
  if (VM_IsOn()) return VM_StepOnce();
  EmuSystemSettings& s = Sys();
  EmuBreakState& b = g_run.breaks;
  std::uint32_t* regs = EMU_RegisterImage().regs;
  const int mode = static_cast<int>(goWord & 0xF);
  const bool step = mode == 2 || mode == 3;

  b.breakRequested = false;
  b.breakSent = false;
  b.traceStop = false;
  b.stepFlag = step;
  EMU_Tasks().invalidateCurrent();
  EMU_NotifyRunStateChange(goWord);
  if (mode >= 1 && mode <= 3) EMU_MarkStateChanged();

  // The interrupts of a monitor-style system are masked for the start only.
  const bool imask = (mode == 1 && EMU_Setup().imaskHll) || (step && EMU_Setup().imaskAsm);
  if (mode != 8) {
    if (imask && (EMU_ModeFlags() & kMonitorModes) && (regs[kRegWordStatus] & 1)) {
      b.interruptsMasked = true;
      regs[kRegWordStatus] &= ~1u;
    } else {
      b.interruptsMasked = false;
    }
  }

  EMU_FlushPendingRegisters();
  if (s.runState != 0) Raise(2);
  if (s.systemState == kSysDown) Raise(4);

  EMU_ArmAnalyzers(goWord);
  if (s.systemState == kSysDown) Raise(4);
  // Starts that connected instances follow (a start that a master asked for
  // carries 0x100 and is not sent on).
  if (!(goWord & 0x500u)) {
    const char letter = mode == 0 ? 'G' : mode == 1 ? 'H' : step ? 'T' : '\0';
    if (letter != '\0' && SYNCH_NotifyStart(letter)) goWord |= 0x1000u;
  }
  SYNCH_PrepareStart(goWord);

    std::uint8_t code = mode == 3 ? 41 : 44;
  if ((goWord & 0x4000) && mode != 3 && mode != 7 && mode != 8 && mode != 9) code = 34;
  std::uint8_t options = 0;
  if (imask || (mode == 9 && !StateBit3())) options |= 0x01;
  if (mode == 3 && (goWord & 0x2000)) options |= 0x10;
  if (goWord & 0x800) options |= 0x20;

  EMU_InvalidateAfterStart();
  // The run-time counters take the start of this run as the last start.
  EMU_RecordStartTime();
  s.runState = (code == 42 || code == 60) ? 2 : 1;
  EmuMessage* m = EMU_NewRunMessage(code, options);
  const int header = EMU_FillMessageHeader(m);
  m->SetWord(kEmuParam0, 0);
  // The GDB back-end runs a step to the successor that the processor layer
  // computed.
  if (code == 41 && ((EMU_ModeFlags() & kEmuModeGdb) || StateBit3())) m->SetWord(kEmuParam0, EMU_StepSuccessor());
  const int status = EMU_SendRunControl(m, EMU_LengthWord(kStartRequest, kStartReplyLimit), header, true);
  if (status != 1) {
    // The target did not start: the run state must not claim it runs, nor
    // the host-timed counter count on.
    s.runState = 0;
    EMU_RecordStopTime(0);
    EMU_RaiseLastError();
  }
  SYNCH_WaitAfterStart();

  if (EMU_ModeFlags() & kStopStateBackEnds) {
    const std::uint16_t replyLength = m->ReplyLength();
    if (code == 41 && replyLength != 0) {
      // The step has already ended: the reply carries the register image.
      s.runState = 0;
      EMU_Views().noteNewLocation();
      std::uint32_t block[kRegBlockWords];
      for (int i = 0; i < kRegBlockWords; ++i) block[i] = m->Word(kEmuPayload + 4u * static_cast<unsigned>(i));
      if (!(goWord & 0x8000)) EMU_StopAnalyzers();
      LITECACHE_Flush();
      MMU_InvalidateTranslation(1);
      EMU_Views().runEpilogSequence();
      EMU_LoadRegisterContext(regs, block);
      EMU_SetRegisterBlockWritten(false);
      EMU_EvaluateStopReason();
      if (!(goWord & 0x8000)) EMU_NotifyTraceMethods(0);
    } else if (code == 42 || code == 60) {
      if (replyLength == 0) {
        s.runState = 1;
      } else if (replyLength > kStartReplyMax) {
        Raise(157);
      } else {
        g_run.startReply.assign(m->Payload(), m->Payload() + replyLength);
      }
    }
  }
  return 0;
}

int EMU_SingleStep(std::uint32_t stepWord) {
  if (VM_IsOn()) return VM_StepOnce();
  if (EMU_BreakpointChangesPending() && EMU_WriteBreakpointChanges() != 1) EMU_RaiseLastError();
  if (EMU_RunState() == 0 && EMU_Views().runPrologSequence()) EMU_ApplyOnchipPlan();
  // A step out of flash that holds collected writes: from a copy of the
  // instruction, else after the flash was programmed.
  const bool fromCopy = EMU_Flash().updateBeforeStep() == 1;
  EMU_Tasks().invalidateCurrent();
  g_run.breaks.stepFlag = true;
  EMU_StepNios(stepWord);
  g_run.breaks.breakWhileStopped = false;
  if (EMU_WaitForStopQuick(100)) Raise(2);
  if (fromCopy) EMU_UndoFlashCopy();
  if (!(stepWord & 0x8000)) EMU_NotifyTraceMethods(0);
  return EMU_StopEvaluation().lastResult;
}

int EMU_StepOnce() { return EMU_SingleStep(3); }
int EMU_StepOffBreakpoint() { return EMU_SingleStep(0x2403); }

const std::uint8_t* EMU_StartReply(std::size_t* length) {
  if (length) *length = g_run.startReply.size();
  return g_run.startReply.data();
}

// ---- Sampling ------------------------------------------------------------------------------------------

std::uint32_t EMU_NextSampleTime(std::uint32_t nowUs, std::uint32_t intervalUs) {
  const std::uint32_t spread = intervalUs / 5;
  std::uint32_t jitter = 0;
  if (spread != 0) {
    const auto r = static_cast<std::int64_t>(MATH_Random());
    const std::uint64_t magnitude = r < 0 ? static_cast<std::uint64_t>(-(r + 1)) + 1 : static_cast<std::uint64_t>(r);
    jitter = static_cast<std::uint32_t>(magnitude % spread);
  }
  return nowUs + intervalUs - intervalUs / 10 + jitter;
}

int EMU_SamplePc(AddressValue* pcOut, int sampleKind, int noHardware, std::uint32_t* dataOut,
                 const AddressValue* dataAddress, int width, std::uint32_t interval) {
  EmuSystemSettings& s = Sys();
  const std::uint32_t flags = EMU_ModeFlags();
  if (sampleKind == 0) {
    s.spotMarker = 2;
    s.spotDeadline = OS_GetTimeMs() + 1000;
  }
  if ((flags & kSamplingBackEnds) && !noHardware && !dataOut) {
    std::uint32_t sent = interval;
    if (interval && !(flags & kSelfTimedBackEnds)) {
      TimeSample(interval);
      sent = 0;
    }
    EmuMessage* m = EMU_NewRunMessage(38, static_cast<std::uint8_t>(sampleKind));
    const int header = EMU_FillMessageHeader(m);
    m->SetWord(kEmuPayload, sent);
    const int status = EMU_SendRunControl(m, EMU_LengthWord(148, 184), header, false);
    if (status == 1) {
      const std::uint8_t* p = m->bytes;
      const std::uint32_t pc = (static_cast<std::uint32_t>(p[152]) << 24) | (static_cast<std::uint32_t>(p[153]) << 16) |
                               (static_cast<std::uint32_t>(p[154]) << 8) | p[155];
      // With overlays in use the sample names the overlay active at the PC.
      if (pcOut) *pcOut = AddressValue{pc, kProgramClass + EMU_Symbols().activeOverlayAt(pc)};
      return 1;
    }
    if (status != 6) EMU_ShowLastError();
    return 0;
  }
  if (flags & kEmuModeSimulator) {
    if (interval) {
      TimeSample(interval);
      while (static_cast<std::int32_t>(g_run.nextSampleUs - OS_GetTimeUs()) > 0) {
        EMU_PollStatus(0);
        OS_SleepUs(99);
      }
    }
    EMU_PollStatus(0);
    // The sample falls where the core has run the instructions of the
    // sampler's end, however the host's time went meanwhile (a loaded host
    // ends a slice by its deadline before that).
    for (int round = 0; round < kSampleEndRounds && SIMCORE_SampleEndPending() && s.runState != 0; ++round)
      EMU_PollStatus(0);
  } else if (interval) {
    TimeSample(interval);
  }
  if (sampleKind != 0 || (s.cpuAccess == kCpuAccessDenied && !pcOut)) {
    if (pcOut) {
      EMU_ReportError(10);
      return 0;
    }
    return ReadSampleData(dataAddress, width, dataOut) == 1 ? 1 : 0;
  }
  if (s.cpuAccess == kCpuAccessNonstop) {
    WIN_Warning("#emu_nonstop");
    return 0;
  }
  EMU_PollStatus(0);
  if (s.runState == 0) return 0;
  EMU_Break(-1);
  if (EMU_WaitWhileRunning(100, pcOut ? 9 : 13)) return 0;
  if (pcOut) *pcOut = AddressValue{EMU_RegisterImage().regs[kRegWordPc], kProgramClass};
  ReadSampleData(dataAddress, width, dataOut);
  EMU_StartTarget(12);
  return 1;
}

// ---- Spot accesses -------------------------------------------------------------------------------------

int EMU_SpotStop(EmuMessage* message, std::size_t length) {
  SavedMessage saved(message, length);
  EMU_Break(-1);
  const int running = EMU_WaitWhileRunning(100, 13);
  saved.Restore();
  if (!running) {
    ++Sys().spotStops;
    return 0;
  }
  EMU_ReportError(6);
  if (message) message->SetStatus(6);
  return 1;
}

void EMU_SpotRestart(EmuMessage* message, std::size_t length) {
  SavedMessage saved(message, length);
  EmuSystemSettings& s = Sys();
  if (s.spotStops > 0) --s.spotStops;
  s.spotMarker = 2;
  s.spotDeadline = OS_GetTimeMs() + 1000;
  EMU_StartTarget(12);
  saved.Restore();
}
