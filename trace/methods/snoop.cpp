// The SNOOP sampler: the ring of samples, the host sampler (idle handler or
// blocking loop), the debug hardware's configuration, status and sample
// fetch messages, the trace source over the ring, the run-control hooks and
// the script functions.  Commands, files and windows are in snoopgroup.cpp.
#include "trace/methods/snoop.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/host/bytes.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/winstatus.h"
#include "core/zevfuncint.h"
#include "core/host/os.h"
#include "drivers/term.h"
#include "core/cbf.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emuvco.h"
#include "trace/methods/snoopstate.h"
#include "trace/tracecore.h"
#include "window/scr.h"

namespace {

// One object holds the whole sampler. SNOOP_Arm registers the idle handler, whose passes fill the
// ring. SNOOP_Poll turns the run status into the state byte, and SNOOP_Refresh and
// SNOOP_ReadRecord present the ring as numbered trace records.
SnoopMethod g_snoop;

constexpr std::uint32_t kProgramAccess = 0x11100000u;
constexpr std::uint32_t kRunAccessBit = 0x80000000u;
constexpr std::uint32_t kHardwareSamplingFeatures = 0x808060u;
constexpr std::uint32_t kPcSamplingBackEnds = 0x808070u;

SnoopMethod& S() { return g_snoop; }

void ResetAtStart() {
  g_snoop.source.fileCache.reset();
  g_snoop.fileObject.fileCache.reset();
  g_snoop.loadObject.fileCache.reset();
  // The assignment puts every member back to its default, so the objects and hooks have to be made
  // after it; whatever they had stored here before would be wiped.
  g_snoop = SnoopMethod{};
  SNOOP_MakeObjects();
  SNOOP_RegisterHooks();
}
KvnResetRegistration g_snoopReset(&ResetAtStart);

// The run control reads the target state again one second later.
void RefreshStateLater() {
  EmuDeviceState& d = EMU_DeviceState();
  d.runningRefresh = OS_GetTimeMs();
  d.runningRefreshSet = true;
}

bool NonStop() { return EMU_System().cpuAccess == kCpuAccessNonstop; }
bool TargetRunning() { return EMU_RunState() != 0; }
bool Little() { return EMU_IsLittleEndian() != 0; }

// The PC-sampling capability of the target: 0 none, 1 PC, 2 PC with MMU space.
int PcSamplingCapability() { return (EMU_ModeFlags() & kPcSamplingBackEnds) ? 1 : 0; }

std::uint32_t LoadTarget32(const std::uint8_t* p) { return Little() ? LoadU32LE(p) : LoadU32BE(p); }
// Sample data stays in the target's byte order, as a memory read delivers it. PC values go through
// this too, so LoadTarget32 can read them back from a record.
void StoreTarget32(std::uint8_t* p, std::uint32_t v) {
  if (Little()) StoreU32LE(p, v);
  else StoreU32BE(p, v);
}

// ---- Run statistics ------------------------------------------------------------------------

void ClearRunStatistics() {
  SnoopMethod& s = S();
  s.statsStarted = false;
  s.totalD = s.totalUs = 0;
}

// The first call after a clear only takes the baselines. When the run time has not moved, the
// function returns without touching them, so the host time of that interval is added together with
// the next difference and is not lost.
void UpdateRunStatistics() {
  SnoopMethod& s = S();
  const std::int64_t now = EMU_GetRunTime();
  const std::uint64_t us = OS_GetMicros64();
  // 12800 run-time units make one microsecond, which puts totalD and totalUs in the same unit for
  // the ratio in SNOOP_RunPercent.
  const std::int64_t d = (s.previousRunTime - now) / 12800;
  if (d == 0 && s.statsStarted) return;
  if (s.statsStarted) {
    s.totalD += static_cast<std::uint32_t>(d);
    s.totalUs += us - s.previousUs;
  }
  s.statsStarted = true;
  s.previousRunTime = now;
  s.previousUs = us;
}

// ---- Idle handler and the blocking loop --------------------------------------------------------

int SampleIdle(int);

// How far the sampler may fall behind before it gives up the missed samples.
constexpr std::uint64_t kSnoopSlackUs = 100000;

// Does nothing when the handler is not registered, so SNOOP_Off and SNOOP_Poll can both call it
// for the same recording.
void RemoveIdle() {
  const int slot = SYS_FindIdle(&SampleIdle);
  if (slot >= 0) SYS_RemoveIdle(slot);
}

bool Sampling() { return S().runStatus == kSnoopRunSampling || S().runStatus == kSnoopRunTriggered; }

// The sampler runs from the idle handler at every rate, so the main loop
// and a running script go on between samples.  When the loop comes round
// less often than the rate asks for, it samples at the pace it can and
// says so once.
int SampleIdle(int) {
  SnoopMethod& s = S();
  if (!Sampling() || (s.state != kSnoopArm && s.state != kSnoopTrigger)) return 0;
  if (s.slave && !TargetRunning()) return 0;
  if (s.timingMode != 0) SYS_RequestUpdate();
  const std::uint64_t now = OS_GetMicros64();
  // Not due yet. The second half of the test covers a clock that reads earlier than the last
  // sample: it samples at once and does not wait for the old due time.
  if (now < s.next && now >= s.last) {
    SYS_IdleDueAt(s.next);
    return 0;
  }
  s.largest = std::max(s.largest, now - s.last);
  s.last = now;
  // The due time advances by one period from the previous due time, not from now, so a late pass
  // does not shift the schedule and small delays are caught up by the following calls.
  s.next += s.periodUs;
  // The slack is ten periods but at least 100 ms. At 1000 samples per second ten periods are 10
  // ms, so 100 ms applies; at 10 per second it is one second. Beyond it the missed samples are
  // dropped and the schedule restarts from now.
  const std::uint64_t slack = std::max<std::uint64_t>(10ull * s.periodUs, kSnoopSlackUs);
  if (now > s.next + slack) {
    s.next = now + s.periodUs;
    if (!s.slowShown) {
      s.slowShown = true;
      WIN_Info("SNOOP cannot sample at " + std::to_string(s.rate) + " per second here: it samples as often as it can");
    }
  }
  SNOOP_SamplePass();
  SYS_IdleDueAt(s.next);
  return 1;
}

// ---- Sampling --------------------------------------------------------------------------------------

void StoreSample(const std::uint8_t* data, std::uint64_t time, std::uint32_t extra, std::size_t entry) {
  SnoopMethod& s = S();
  SnoopSample& out = s.ring[s.write];
  out.time = time;
  std::memcpy(out.data, data, 8);
  out.extra = extra;
  out.entry = static_cast<std::uint8_t>(entry);
  ++s.write;
}

// Wraps a full ring: false when STACK ends the pass.
bool WrapIfFull() {
  SnoopMethod& s = S();
  if (s.write < s.size) return true;
  if (s.stack) {
    s.runStatus = kSnoopRunStopped;
    return false;
  }
  s.write = 0;
  s.wrapped = true;
  return true;
}

// Only tout 0 changes the run status, so SNOOP_Poll sees a trigger just in that case. The trigger
// delay runs for the other actions too, because it depends on triggerPosition.
void TriggerAction() {
  SnoopMethod& s = S();
  switch (s.tout) {
    case 0: s.runStatus = kSnoopRunTriggered; break;
    case 1:
      if (NonStop()) {
        WIN_Warning("#emu_nonstop");
        break;
      }
      if (TargetRunning()) CBF_TryCall([](void*) { EMU_Break(-1); }, nullptr);
      break;
    case 2: {
      // One pulse of the pulse generator.
      EmuMessage* m = EMU_NewMessage();
      m->SetCode(9);
      m->SetSub(1);
      m->SetWord(kEmuParam1, 0);
      if (EMU_ExecuteMessage(m, EMU_LengthWord(20, 20), 0) != 1) EMU_ShowLastError();
      break;
    }
    default: break;  // BUSA: the trigger bus has no line A to drive in this build
  }
}

// Reads entry i: true with the data and the time.
bool ReadEntry(const SnoopSelectionEntry& e, std::uint8_t* data, std::uint32_t* extra, std::uint64_t* time) {
  SnoopMethod& s = S();
  // All eight bytes are compared and stored whatever the width, so the unused ones must have a
  // fixed value.
  std::memset(data, 0, 8);
  *extra = 0;
  bool ok = false;
  switch (s.sourceMode) {
    case kSnoopMemory: ok = EMU_ReadMemory(&e.address, data, e.width) == 1; break;
    case kSnoopDcc: ok = TERM_ReadDcc(data, e.width) == 1; break;
    default: {
      AddressValue pc{};
      if (SNOOP_SamplePc(&pc) == 1) {
        StoreTarget32(data, pc.offset);
        // The access word is written in target byte order and loaded as little endian, which keeps
        // its bytes in target order inside extra. SNOOP_ReadRecord undoes this with StoreU32LE and
        // LoadTarget32.
        std::uint8_t access[4];
        StoreTarget32(access, pc.access ? pc.access : kProgramAccess);
        *extra = LoadU32LE(access);
        ok = true;
      }
      break;
    }
  }
  *time = OS_GetTimebaseTicks();
  return ok;
}

}  // namespace

SnoopMethod& SNOOP_Method() { return g_snoop; }

// Takes at most one reading per selected entry. A failed read leaves no record and does not count
// towards the trigger delay.
void SNOOP_SamplePass() {
  SnoopMethod& s = S();
  if (s.ring.empty() || s.size == 0) return;
  bool stopped = false;
  // Bit 0 of the sampling mode means the target has to be halted for the access. It is stopped
  // once for the whole pass, not per entry, and the PC sources skip this step. If the stop fails,
  // the pass ends without a sample.
  if (TargetRunning() && (s.samplingMode & 1) && s.sourceMode != kSnoopPc && s.sourceMode != kSnoopPcMmu) {
    const bool ok = CBF_TryCall([](void*) { EMU_Break(-1); }, nullptr) != 0 && !EMU_WaitWhileRunning(100, 13);
    if (!ok) {
      EMU_ReportError(6);
      EMU_ShowLastError();
      return;
    }
    stopped = true;
  }
  // Inside this loop the exits are break, not return, because the code after it restarts a target
  // that was halted above. A sendCount of 0 makes the pass read nothing.
  for (std::size_t i = 0; i < s.selection.size() && i < s.sendCount; ++i) {
    SnoopSelectionEntry& e = s.selection[i];
    if (!WrapIfFull()) break;
    std::uint8_t data[8];
    std::uint32_t extra = 0;
    std::uint64_t time = 0;
    if (!ReadEntry(e, data, &extra, &time)) continue;
    // The delay counts successful readings, not passes or stored records: unchanged readings
    // dropped below count as well. With tdelay 2 the two readings after the trigger are processed
    // and the third ends the recording.
    if (s.triggerPosition >= 0) {
      if (s.delayCounter == 0) {
        s.runStatus = kSnoopRunDelayOver;
        break;
      }
      --s.delayCounter;
    } else if (e.triggerEnabled) {
      bool hit = true;
      // Set mask bits are ignored, and the first four data bytes take part. With value 0x12 and
      // mask 0x0F, a data byte 0x1A differs in 0x08 only, which the mask removes, so the byte
      // matches.
      for (int b = 0; b < 4; ++b)
        if ((e.triggerValue[b] ^ data[b]) & ~e.triggerMask[b]) hit = false;
      if (hit) {
        s.triggerPosition = s.write;
        TriggerAction();
      }
    }
    // Stores the first and the last reading of each run of equal values. Readings 5, 5, 5, 7 at
    // times 10, 20, 30, 40 give the records 5 at 10, 5 at 30 and 7 at 40. The record at 30 is
    // written only once the 7 arrives.
    if (s.changes) {
      if (std::memcmp(data, e.previous, 8) == 0) {
        e.pendingTime = time;
        continue;
      }
      if (e.pendingTime != 0) {
        StoreSample(e.previous, e.pendingTime, extra, i);
        // A change can store two samples in one step, so the ring is checked again before the
        // second. In STACK mode the new value is dropped if the old one took the last slot.
        if (s.write >= s.size && !WrapIfFull()) break;
      }
      std::memcpy(e.previous, data, 8);
      e.pendingTime = 0;
    }
    StoreSample(data, time, extra, i);
  }
  if (stopped) {
    CBF_TryCall([](void*) { EMU_StartTarget(12); }, nullptr);
    RefreshStateLater();
  }
}

int SNOOP_SamplePc(AddressValue* address) {
  const int capability = PcSamplingCapability();
  if (capability == 0 && NonStop()) return 0;
  AddressValue pc{};
  if (EMU_SamplePc(&pc, 0, 0, nullptr, nullptr, 0, 0) != 1) return 0;
  if (S().sourceMode != kSnoopPcMmu || capability < 2) pc.access = kProgramAccess;
  if (address) *address = pc;
  return 1;
}

// ---- Configuration and state ------------------------------------------------------------------

void SNOOP_SendState(int code) {
  SnoopMethod& s = S();
  s.refreshWindows = true;
  // The bus display follows the loaded file while the loaded bit is set, otherwise the live ring.
  s.busCell = (s.state & kSnoopLoaded) ? &s.loadObject : static_cast<TraceObject*>(&s.source);
  s.hardware = (EMU_HardwareFlags() & kHardwareSamplingFeatures) != 0;
  s.samplingMode = NonStop() ? 2 : (s.stopAndGo ? 1 : 0);
  s.sendCount = s.selection.size();
  switch (s.sourceMode) {
    case kSnoopMemory:
      for (SnoopSelectionEntry& e : s.selection) {
        // An entry whose address already allows access during run needs nothing. Otherwise the bit
        // is added, except when the CPU access setting is Enable: then mode 3, with bit 0 set,
        // makes each pass halt the target.
        if (e.hwAddress.access & kRunAccessBit) continue;
        if (NonStop() || EMU_System().cpuAccess != kCpuAccessEnable) e.hwAddress.access |= kRunAccessBit;
        else s.samplingMode = 3;
      }
      break;
    case kSnoopDcc:
      s.samplingMode = 2;
      // The channel has no address, so an empty selection gets one four-byte entry to carry the
      // readings. sendCount was taken before this and has to be corrected.
      if (s.selection.empty()) {
        SnoopSelectionEntry e;
        e.width = 4;
        s.selection.push_back(e);
        s.sendCount = 1;
      }
      break;
    default: {
      if (s.selection.empty()) s.selection.emplace_back();
      // A PC source replaces the user's selection by a single four-byte entry without address or
      // trigger; entries selected for memory sampling are gone afterwards.
      SnoopSelectionEntry& e = s.selection.front();
      e = SnoopSelectionEntry{};
      e.width = 4;
      s.selection.resize(1);
      const int capability = PcSamplingCapability();
      // The MMU variant is sampled by the host even if the hardware could sample.
      if (s.sourceMode == kSnoopPcMmu) s.hardware = false;
      if ((s.sourceMode == kSnoopPcMmu && capability == 2) || (s.sourceMode == kSnoopPc && capability >= 1) ||
          (s.sourceMode == kSnoopPcMmu && capability == 1)) {
        s.sendCount = 1;
      } else if (NonStop()) {
        // Without PC sampling the target would have to stop, which non-stop access forbids, so
        // nothing is sampled.
        s.sendCount = 0;
      } else {
        s.samplingMode = 3;
        s.sendCount = 1;
      }
      break;
    }
  }
  if (s.hardware) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(91);
    m->SetSub(static_cast<std::uint8_t>(code));
    std::uint32_t length = 16;
    if (code == -1) {
      std::uint8_t* p = m->Payload();
      // The count is limited to 16, which bounds the payload written here to 16 + 48 * 16 = 784
      // bytes.
      const std::size_t n = std::min(s.sendCount, kSnoopMaxSelection);
      p[0] = static_cast<std::uint8_t>(n);
      p[1] = s.tout;
      // Three flag bits with the source mode above them: STACK with changes and the PC source (3)
      // gives 1 + 2 + 24 = 27.
      p[2] = static_cast<std::uint8_t>((s.stack ? 1 : 0) | (s.changes ? 2 : 0) | (s.slave ? 4 : 0) | (s.sourceMode << 3));
      p[3] = s.samplingMode & 1;
      StoreU32LE(p + 4, s.tdelay);
      StoreU32LE(p + 8, s.size);
      StoreU32LE(p + 12, s.rate);
      for (std::size_t i = 0; i < n; ++i) {
        const SnoopSelectionEntry& e = s.selection[i];
        std::uint8_t* q = p + 16 + 48 * i;
        std::memset(q, 0, 48);
        q[0] = e.width;
        q[1] = e.triggerEnabled;
        StoreU32LE(q + 4, e.hwAddress.offset);
        StoreU32LE(q + 12, e.hwAddress.access);
        StoreU32LE(q + 16, e.hwExtra[0]);
        StoreU32LE(q + 24, e.hwExtra[1]);
        std::memcpy(q + 32, e.triggerValue, 8);
        std::memcpy(q + 40, e.triggerMask, 8);
      }
      length = static_cast<std::uint32_t>(160 + 48 * n);
    }
    if (EMU_ExecuteMessage(m, EMU_LengthWord(length, 16), 0) != 1) EMU_ShowLastError();
  }
  // Codes -1 and 5 leave the state as it is. Storing 0, 1 or 4 also clears the loaded bit, and it
  // happens even if the message failed. Break and trigger are set by SNOOP_Poll.
  if (code == 0 || code == 1 || code == 4) s.state = static_cast<std::uint8_t>(code);
}

void SNOOP_SetRate(std::uint32_t rate) {
  SnoopMethod& s = S();
  // The lower limit keeps the divisions below defined, and the upper one keeps periodUs at 1 or
  // more. periodMs does become 0 above 1000 samples per second.
  s.rate = std::clamp<std::uint32_t>(rate, 1, kSnoopMaxRate);
  s.periodUnits = 12800000000ull / s.rate;
  s.periodMs = 1000 / s.rate;
  s.periodUs = 1000000 / s.rate;
}

void SNOOP_SetBufferSize(std::uint32_t size) {
  SnoopMethod& s = S();
  s.size = std::min(size, kSnoopMaxSize);
  // Swapping with an empty vector releases the memory, which clear() would not, so SIZE 0 really
  // frees the ring.
  std::vector<SnoopSample>().swap(s.ring);
  std::vector<std::uint8_t>().swap(s.fetched);
  if (s.size == 0) return;
  // Hardware samples arrive in aligned groups of 1024. With 1023 spare slots the group that holds
  // the last sample fits as a whole. A size of 1000 gives 2023 slots and 2023 / 128 + 1 = 16
  // fetched flags.
  s.ring.resize(std::size_t{s.size} + kSnoopSpareSamples);
  s.fetched.resize((std::size_t{s.size} + kSnoopSpareSamples) / 128 + 1);
  s.write = 0;
  s.wrapped = false;
}

void SNOOP_Off() {
  SnoopMethod& s = S();
  // The handler goes first, so no pass can run while the state and the file are taken down.
  RemoveIdle();
  if (s.state & kSnoopLoaded) SNOOP_CloseFile();
  if (!s.selection.empty() && s.size > 0) {
    s.runStatus = kSnoopRunStopped;
    SNOOP_SendState(0);
  } else {
    // With no selection or no ring there is nothing to switch off in the hardware, and the state
    // byte keeps its value.
    s.runStatus = kSnoopRunNothing;
  }
}

void SNOOP_Init() {
  SnoopMethod& s = S();
  s.refreshWindows = true;
  // Sampling must have ended before the write position is reset below. The old samples stay in
  // memory, but write 0 without the wrapped flag makes the count 0.
  SNOOP_Off();
  s.recordsChanged = true;
  s.largest = 0;
  s.largestUnits = 0;
  ANA_ClearObject(&s.source);
  s.triggerPosition = -1;
  s.wrapped = false;
  s.write = 0;
  SNOOP_SendState(5);
  ClearRunStatistics();
}

void SNOOP_Arm() {
  SnoopMethod& s = S();
  ClearRunStatistics();
  // Without a selection or a ring the call returns silently and the state does not change.
  if (s.selection.empty() || s.size == 0) return;
  // Without AutoInit only Off runs: the write position survives and the new samples follow the old
  // ones in the ring. Both paths go through SNOOP_SendState, so s.hardware is up to date for the
  // test below.
  if (s.autoInit) SNOOP_Init();
  else SNOOP_Off();
  if (s.hardware) {
    s.recordsChanged = true;
    SNOOP_SendState(1);
    return;
  }
  for (SnoopSelectionEntry& e : s.selection) {
    // Makes the first reading count as a change. A reading shorter than eight bytes is padded with
    // zeros and so can never equal this pattern.
    std::memset(e.previous, 0xFF, sizeof e.previous);
    e.pendingTime = 0;
  }
  // Any mode but 0 makes the idle handler request updates. Up to 100 samples per second the period
  // is 10 ms or more and is compared with the screen period; from 101 on it is 9 ms or less and
  // mode 2 applies.
  if (s.periodMs > 9) s.timingMode = 10 * s.periodMs < SCR_UpdatePeriod() ? 1 : 0;
  else s.timingMode = 2;
  s.triggerPosition = -1;
  s.recordsChanged = true;
  s.runStatus = kSnoopRunSampling;
  s.delayCounter = s.tdelay;
  // The state must be Arm before the handler runs, since SampleIdle returns at once in any state
  // but Arm and trigger.
  SNOOP_SendState(1);
  // Due time and last sample are both now, so the first idle call takes a sample without waiting a
  // period.
  s.next = s.last = OS_GetMicros64();
  s.slowShown = false;
  if (SYS_FindIdle(&SampleIdle) < 0) SYS_AddIdle(&SampleIdle);
  SYS_IdleDueAt(s.next);
}

void SNOOP_Rearm() {
  if (S().state != kSnoopOff) SNOOP_Off();
  SNOOP_Init();
  SNOOP_Arm();
}

// ---- Status ---------------------------------------------------------------------------------------

int SNOOP_ReadStatus(std::uint32_t* count, std::int32_t* triggerRecord) {
  // Both branches return a value on the scale of the state byte, which SNOOP_Poll compares and
  // stores directly. The trigger record is the number of samples newer than the trigger, or -1. A
  // failed hardware request reports 0 records and state 0.
  SnoopMethod& s = S();
  if (s.hardware) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(92);
    m->SetSub(0);
    // The reply carries 24 bytes after the header.
    if (EMU_ExecuteMessage(m, EMU_LengthWord(16, kEmuHeaderSize + 24), 0) != 1) {
      *count = 0;
      *triggerRecord = -1;
      return 0;
    }
    const std::uint8_t* p = m->Payload();
    *count = std::min(LoadU32LE(p), s.size);
    const std::uint32_t t = LoadU32LE(p + 8);
    *triggerRecord = t < *count ? static_cast<std::int32_t>(t) : -1;
    s.largestUnits = LoadU64LE(p + 16);
    int state = 4;
    // The hardware numbers break and trigger the other way round than the state byte, so 2 and 3
    // are exchanged; unknown codes become 4.
    switch (p[5]) {
      case 0: state = 0; break;
      case 1: state = 1; break;
      case 2: state = 3; break;
      case 3: state = 2; break;
      default: break;
    }
    if (state == 1 || state == 3) {
      UpdateRunStatistics();
      if (TargetRunning() && (s.samplingMode & 1)) RefreshStateLater();
    }
    return state;
  }
  *count = s.wrapped ? s.size : std::min(s.write, s.size);
  // Distance from the newest sample back to the trigger, across the wrap. With size 100, write 5
  // and trigger position 95 it is (100 + 5 - 95 - 1) % 100 = 9: slots 96 to 99 and 0 to 4 are
  // newer.
  if (s.triggerPosition >= 0 && s.size > 0) {
    const std::int64_t size = s.size;
    *triggerRecord = static_cast<std::int32_t>(((size + s.write - s.triggerPosition - 1) % size + size) % size);
  } else {
    *triggerRecord = -1;
  }
  s.largestUnits = s.largest * 12800u;
  UpdateRunStatistics();
  // The run status codes are numbered like the states (0 off, 1 arm, 2 break, 3 trigger, 4
  // disable), so no translation is needed.
  return s.runStatus;
}

std::uint32_t SNOOP_Used() {
  std::uint32_t count = 0;
  std::int32_t t = -1;
  if ((S().state & 0x0F) == kSnoopDisable || S().size == 0) return 0;
  SNOOP_ReadStatus(&count, &t);
  return count;
}

std::uint32_t SNOOP_RunPercent() {
  const SnoopMethod& s = S();
  if (s.totalUs == 0) return 0;
  // The result is in thousandths of a percent: 250 us of run time in 1000 us give 25000, and
  // 100000 is the cap.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(s.totalD * 100000 / s.totalUs, 100000));
}

// Returns -1 while recording or while a file is loaded, 1 when the record range was renewed and 0
// when it was still valid. During recording the range is renumbered on every call.
int SNOOP_Refresh(TraceObject*, const void*) {
  SnoopMethod& s = S();
  TraceSource& src = s.source;
  std::uint32_t count = 0;
  std::int32_t t = -1;
  switch (s.state) {
    case kSnoopArm:
    case kSnoopTrigger:
      SNOOP_ReadStatus(&count, &t);
      *src.firstCell = -static_cast<std::int32_t>(count);
      *src.lastCell = -1;
      return -1;
    case kSnoopOff:
    case kSnoopBreak:
    case kSnoopDisable:
      if (!s.recordsChanged) return 0;
      SNOOP_ReadStatus(&count, &t);
      // The numbering counts back from the newest sample, so blocks fetched for an earlier
      // recording no longer fit and must be requested again.
      std::fill(s.fetched.begin(), s.fetched.end(), 0);
      // Puts the trigger at record 0. With 100 samples, 9 of them newer than the trigger, the
      // records run from -90 to 9. Without a trigger STACK counts up from 0, and the other mode
      // ends at -1.
      if (t >= 0) {
        *src.lastCell = t;
        *src.firstCell = t - static_cast<std::int32_t>(count) + 1;
      } else if (s.stack) {
        *src.firstCell = 0;
        *src.lastCell = static_cast<std::int32_t>(count) - 1;
      } else {
        *src.firstCell = -static_cast<std::int32_t>(count);
        *src.lastCell = -1;
      }
      s.recordsChanged = false;
      ANA_RecordsChanged(&src);
      return 1;
    default: return -1;
  }
}

// ---- Samples from the hardware ----------------------------------------------------------------

bool SNOOP_DecodeSampleBlock(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
  // The planes are decoded completely before out is written, so a false result leaves out
  // untouched. Input left over after the last plane byte is ignored.
  constexpr std::size_t kTotal = 128 * 16;
  std::uint8_t planes[kTotal];
  std::size_t at = 0, put = 0;
  // The repeat codes repeat the last byte put out; at the very start that is 0.
  std::uint8_t c = 0;
  auto emit = [&](std::uint8_t v) {
    if (put >= kTotal) return false;
    planes[put++] = v;
    c = v;
    return true;
  };
  while (put < kTotal) {
    if (at >= length) return false;
    const std::uint8_t d = in[at++];
    // Below 0x80 the code announces d + 1 literal bytes, from 0x80 to 0xBF it repeats the last
    // byte, and from 0xC0 it does both. The bytes C5 0A 0B mean two literals and two repeats: 0A
    // 0B 0B 0B.
    if (d < 0x80) {
      const std::size_t n = std::size_t{d} + 1;
      if (at + n > length) return false;
      for (std::size_t i = 0; i < n; ++i)
        if (!emit(in[at++])) return false;
    } else if (d < 0xC0) {
      const int n = (d & 0x3F) + 1;
      for (int i = 0; i < n; ++i)
        if (!emit(c)) return false;
    } else {
      const std::size_t n = std::size_t{d & 3u} + 1;
      if (at + n > length) return false;
      for (std::size_t i = 0; i < n; ++i)
        if (!emit(in[at++])) return false;
      const int repeat = ((d >> 2) & 0xF) + 1;
      for (int i = 0; i < repeat; ++i)
        if (!emit(c)) return false;
    }
  }
  // Plane p holds byte p of every sample.
  for (int sample = 0; sample < 128; ++sample)
    for (int p = 0; p < 16; ++p) out[sample * 16 + p] = planes[p * 128 + sample];
  return true;
}

namespace {

void TakeRawSamples(std::uint32_t firstSample, const std::uint8_t* raw) {
  SnoopMethod& s = S();
  for (std::uint32_t i = 0; i < 128; ++i) {
    const std::size_t slot = std::size_t{firstSample} + i;
    if (slot >= s.ring.size()) break;
    const std::uint8_t* r = raw + 16 * i;
    SnoopSample& out = s.ring[slot];
    std::memcpy(out.data, r, 8);
    out.entry = r[15];
    std::uint8_t t[8] = {};
    // The time takes seven bytes, and the eighth byte of its half holds the entry number. The
    // zeroed buffer supplies the missing top byte.
    std::memcpy(t, r + 8, 7);
    out.time = LoadU64LE(t);
    out.extra = 0;
  }
}

void FetchHardwareBlock(std::uint32_t k) {
  SnoopMethod& s = S();
  // Fetches the whole aligned group of 1024 around k in eight parts, since a display usually reads
  // neighbours next. For k = 1500 the parts start at 1024, 1152 and so on up to 1920.
  const std::uint32_t base = k & ~1023u;
  EmuMessage* pending = nullptr;
  std::uint32_t pendingFirst = 0;
  auto finish = [&](EmuMessage* m, std::uint32_t firstSample) {
    EMU_WaitMessage(m);
    // A failed or undecodable reply leaves the fetched flag clear, so the next read of such a
    // sample asks again.
    if (EMU_CompleteMessage(m) == 1) {
      std::uint8_t raw[128 * 16];
      const std::size_t reply = m->ReplyLength();
      const std::size_t room = sizeof m->bytes - kEmuPayload;
      if (SNOOP_DecodeSampleBlock(m->Payload(), std::min(reply, room), raw)) {
        TakeRawSamples(firstSample, raw);
        const std::size_t flag = firstSample / 128;
        if (flag < s.fetched.size()) s.fetched[flag] = 1;
      }
    }
  };
  for (std::uint32_t part = 0; part < 8; ++part) {
    const std::uint32_t firstSample = base + 128 * part;
    if (firstSample >= s.ring.size()) break;
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(90);
    m->SetSub(1);
    m->SetWord(kEmuParam1, firstSample);
    m->SetWord(kEmuParam2, 128);
    // The reply's length depends on the code: no bound but the message.
    EMU_SendMessageFlagged(m, EMU_LengthWord(24, 0), 0);
    // With a single message slot the next request would take this reply's
    // buffer: it is decoded first.
    if (EMU_QueueSlotCount() < 2) {
      finish(m, firstSample);
      continue;
    }
    // The previous reply is taken only after the next request is on its way, which keeps two
    // requests in flight. The last one is collected after the loop.
    if (pending) finish(pending, pendingFirst);
    pending = m;
    pendingFirst = firstSample;
  }
  if (pending) finish(pending, pendingFirst);
}

// The slot of the sample k places before the newest, or null.
const SnoopSample* FetchSample(std::uint32_t k) {
  SnoopMethod& s = S();
  if (s.size == 0 || k >= s.size) return nullptr;
  // The host ring is indexed by write position, the hardware ring by distance from the newest
  // sample. With size 100 and write 30 the host finds k = 0 in slot 29 and k = 40 in slot 89,
  // while the hardware's sample 40 is in slot 40.
  if (!s.hardware) return &s.ring[(std::size_t{s.size} + s.write - k - 1) % s.size];
  if (k / 128 < s.fetched.size() && !s.fetched[k / 128]) FetchHardwareBlock(k);
  return &s.ring[k];
}

}  // namespace

int SNOOP_ReadRecord(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  SnoopMethod& s = S();
  TraceRecord& r = *out;
  TRACE_ClearRecord(r);
  // Record numbers become distances from the newest sample, so the range set by SNOOP_Refresh must
  // be current. A number outside the ring returns 0 as well and leaves the record cleared.
  const std::int64_t k = std::int64_t{*s.source.lastCell} - n;
  if (k < 0 || k >= s.size) return 0;
  const SnoopSample* sample = FetchSample(static_cast<std::uint32_t>(k));
  if (!sample) return 0;
  SnoopSelectionEntry entry;
  // Address and width come from the present selection, not from the sample. An index beyond it
  // falls back to a default entry.
  if (sample->entry < s.selection.size()) entry = s.selection[sample->entry];
  r.timestamp = static_cast<std::int64_t>(sample->time);
  r.address = entry.address.offset;
  r.addressValue = entry.address;
  std::memcpy(r.data, sample->data, 8);
  switch (entry.width) {
    case 2: r.width = 2; r.laneMask = 3; break;
    case 3: r.width = 3; r.laneMask = 7; break;
    case 4: r.width = 4; r.laneMask = 15; break;
    case 8: r.width = 8; r.laneMask = 255; break;
    default: r.width = 1; r.laneMask = 1; break;
  }
  // Here the sampled value itself serves as the address. Bytes are joined from the most
  // significant one: little endian 34 12 with width 2 gives 0x1234.
  if (s.addressTrace && entry.width >= 2 && entry.width <= 4) {
    std::uint32_t v = 0;
    for (int i = 0; i < entry.width; ++i) {
      const int at = Little() ? entry.width - 1 - i : i;
      v = (v << 8) | sample->data[at];
    }
    r.addressValue.offset = v;
  }
  r.flags = 0x41;
  r.logicalAddress = r.addressValue;
  // For the PC sources the sample is an address and carries no data, so this overrides the
  // address, width and lanes set above.
  if (s.sourceMode == kSnoopPc || s.sourceMode == kSnoopPcMmu) {
    const std::uint32_t pc = LoadTarget32(sample->data);
    std::uint32_t access = kProgramAccess;
    if (s.sourceMode == kSnoopPcMmu) {
      std::uint8_t b[4];
      StoreU32LE(b, sample->extra);
      access = LoadTarget32(b);
    }
    r.address = pc;
    r.addressValue = AddressValue{pc, access};
    r.logicalAddress = r.addressValue;
    r.width = 0;
    r.laneMask = 0;
    r.flags = 2;
  }
  r.control[0] = 1;
  r.control[1] = 0x6F;
  r.objectFlags = 2;
  return 0;
}

// ---- Run-control hooks ---------------------------------------------------------------------------

// Run control tells the trace methods of a start once, before the target
// runs: the start hook serves host sampling and hardware sampling alike.
void SNOOP_NotifyStart() {
  SnoopMethod& s = S();
  if (s.hardware) {
    SNOOP_NotifyRunStateChange();
    return;
  }
  // A recording already armed is not restarted, and a loaded file is kept: SNOOP_Arm would close
  // it through SNOOP_Off.
  if (!s.autoArm || s.state == kSnoopDisable || s.state == kSnoopArm) return;
  if (s.state & kSnoopLoaded) return;
  SNOOP_Arm();
}

void SNOOP_NotifyRunStateChange() {
  SnoopMethod& s = S();
  // Does nothing for host sampling, so a start arms the host sampler once, through
  // SNOOP_NotifyStart. For the hardware the Arm test stops a second arming.
  if (!s.autoArm || !s.hardware || s.state == kSnoopDisable || s.state == kSnoopArm) return;
  if (s.state & kSnoopLoaded) return;
  SNOOP_Arm();
}

void SNOOP_NotifyStop() {
  SnoopMethod& s = S();
  if (s.autoArm && s.state == kSnoopArm) SNOOP_Off();
}

void SNOOP_Poll() {
  SnoopMethod& s = S();
  if (s.seek > 0) --s.seek;
  if (s.state == kSnoopDisable) return;
  // Self-arm starts the next recording as soon as no display is reading; SNOOP_DisplayHold sets 2
  // to keep this from happening.
  if (s.selfArm == 1 && TRACE_DisplaysReading() == 0 && s.state != kSnoopArm) SNOOP_Rearm();
  if (s.state != kSnoopArm && s.state != kSnoopTrigger) return;
  std::uint32_t count = 0;
  std::int32_t t = -1;
  const int st = SNOOP_ReadStatus(&count, &t);
  // The state byte follows the sampler here, not in the sample pass. A trigger keeps the idle
  // handler for the remaining delay; any other new state removes it.
  if (st == s.state) return;
  s.refreshWindows = true;
  s.state = static_cast<std::uint8_t>(st);
  s.recordsChanged = true;
  if (st != kSnoopArm && st != kSnoopTrigger) RemoveIdle();
  // With self-arm on, recordings end over and over, so the messages are left out.
  if (s.selfArm) return;
  // A full STACK ring ends the recording as well (state OFF): it is told
  // like every other end.
  if (st == kSnoopTrigger) WIN_Message("snoop triggered");
  else WIN_Message("snoop stopped");
}

// Stops a self-arming recording so the records stay still while a display reads them. The value 2
// remembers that self-arm is on, and SNOOP_DisplayRelease turns it back to 1.
void SNOOP_DisplayHold() {
  SnoopMethod& s = S();
  if (s.selfArm == 1) {
    SNOOP_Off();
    s.selfArm = 2;
  } else if (s.selfArm != 0) {
    s.selfArm = 2;
  }
}

void SNOOP_DisplayRelease() {
  if (S().selfArm != 0) S().selfArm = 1;
}

// ---- Script functions ------------------------------------------------------------------------------

void SNOOP_FnRecords(void* result, const void* const*) {
  SnoopMethod& s = S();
  SNOOP_Refresh(&s.source, nullptr);
  // An empty range such as first 0 and last -1 gives 0. The 64-bit sum avoids overflow, and the
  // clamp keeps a negative count from turning into a huge unsigned result.
  const std::int64_t n = std::int64_t{s.source.Last()} - s.source.First() + 1;
  ZevResult64(result, static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0)));
}

void SNOOP_FnRef(void* result, const void* const*) {
  SnoopMethod& s = S();
  SNOOP_Refresh(&s.source, nullptr);
  // Widened with its sign first, so a negative reference stays negative when the result is read as
  // a signed 64-bit number.
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(s.source.Ref())));
}

void SNOOP_FnState(void* result, const void* const*) {
  SnoopMethod& s = S();
  SNOOP_Refresh(&s.source, nullptr);
  // The loaded bit 0x10 is not masked out, so with a file loaded the value is 16 or more.
  ZevResult64(result, s.state);
}

// ---- Accessors ---------------------------------------------------------------------------------------

TraceSource& SNOOP_Source() { return S().source; }
// The references stay valid across ResetAtStart, which assigns into the same static object; only
// the contents change.
TraceObject& SNOOP_FileObject() { return S().fileObject; }
TraceObject& SNOOP_LoadObject() { return S().loadObject; }
std::uint8_t SNOOP_State() { return S().state; }
std::uint8_t SNOOP_RunStatus() { return S().runStatus; }
std::uint32_t SNOOP_Size() { return S().size; }
std::uint32_t SNOOP_Rate() { return S().rate; }
std::uint32_t SNOOP_TriggerDelay() { return S().tdelay; }
std::size_t SNOOP_SelectionCount() { return S().selection.size(); }
const std::string& SNOOP_SelectionText() { return S().selectionText; }
const std::string& SNOOP_TriggerValueText() { return S().tvalueText; }
std::uint8_t SNOOP_SourceMode() { return S().sourceMode; }
bool SNOOP_HardwareSampling() { return S().hardware; }
bool SNOOP_PcDisplay() { return S().pcDisplay; }
