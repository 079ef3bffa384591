// The shared resource of simulator plug-ins, the run slices of the
// simulated core and the go callbacks (see simul/simslice.h).
#include "simul/simslice.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/host/os.h"
#include "core/host/platform.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/winstatus.h"
#include "emu/emubreak.h"
#include "emu/emusynch.h"
#include "simul/simplugin.h"
#include "simul/simtime.h"
#include "simul/simul.h"
#include "window/scr.h"

namespace {

constexpr std::uint32_t kHeaderWords = kSimulSharedHeader / 4;

struct SliceState {
  std::uint8_t* block = nullptr;  // the shared block once attached
  std::uint32_t mapped = 0;       // its bytes that can be addressed
  int instance = -1;
  // The host timer that stops the core at the agreed stop time.
  SimulCallback stopTimer{};
  bool stopTimerMade = false;
  bool goPending = false;
  bool goRequested = false;
  bool sliceStarted = false;  // a slice began with the core running
  std::uint64_t sliceEndUs = 0;  // the end a sampler asked for, 0 none
};
SliceState g;

void SliceReset() {
  if (g.stopTimer.queued) SIMUL_StopTimer(&g.stopTimer);
  g = SliceState{};
}
KvnResetRegistration g_sliceReset(SliceReset);

// ---- The block -------------------------------------------------------------------------------

// A word of the header.  The header is the other instances' as much as
// ours: every index is checked against it.
std::uint32_t& Word(std::uint32_t index) {
  static std::uint32_t spare = 0;
  if (!g.block || index >= kHeaderWords) return spare = 0;
  return *reinterpret_cast<std::uint32_t*>(g.block + 4 * static_cast<std::size_t>(index));
}
std::int64_t Time(std::uint32_t low) {
  return static_cast<std::int64_t>(Word(low) | (static_cast<std::uint64_t>(Word(low + 1)) << 32));
}
void SetTime(std::uint32_t low, std::int64_t time) {
  Word(low) = static_cast<std::uint32_t>(time);
  Word(low + 1) = static_cast<std::uint32_t>(static_cast<std::uint64_t>(time) >> 32);
}
std::uint32_t Me() { return static_cast<std::uint32_t>(g.instance); }
// The instances that attached; another instance may have written anything.
std::uint32_t Count() { return std::min<std::uint32_t>(Word(kSharedWordCount), kSimulSharedInstances); }
// The block's size as it was created, no more than what can be addressed.
std::uint32_t BlockSize() { return std::min(Word(kSharedWordSize), g.mapped); }
std::int64_t UsableSize() { return std::int64_t{BlockSize()} - kSimulSharedReserve; }

void PublishTime() { SetTime(kSharedWordTime + 2 * Me(), SIMUL_Now()); }

const SynchState& Synch() { return SYNCH_State(); }
bool MasterGo() { return Synch().active[0] != 0; }
bool MasterBreak() { return Synch().active[1] != 0; }
bool SlaveGo() { return Synch().active[3] != 0; }
bool SlaveBreak() { return Synch().active[4] != 0; }

int StopAtAgreedTime(SimulApiTable*, SimulCallbackStruct*, void*) {
  SIMUL_CallBreakCallbacks();
  return 0;
}

// The acquisition gives up: the core stops.
bool GiveUp() {
  SIMUL_CallBreakCallbacks();
  return false;
}

bool Transfer(const char* service, int offset, int length, const void* source, void* destination) {
  if (!g.block) {
    SIMUL_Complain(std::string(service) + " without shared memory");
    return false;
  }
  const std::int64_t end = std::int64_t{offset} + length;
  if (offset < 0 || length < 0 || (length > 0 && !(source || destination)) || offset > UsableSize() ||
      end > UsableSize()) {
    SIMUL_Complain(std::string(service) + " out of range");
    return false;
  }
  if (!SIMUL_AcquireSharedResource()) return false;
  std::uint8_t* data = g.block + kSimulSharedHeader + offset;
  if (length > 0) {
    if (source)
      std::memcpy(data, source, static_cast<std::size_t>(length));
    else
      std::memcpy(destination, data, static_cast<std::size_t>(length));
  }
  SIMUL_ReleaseSharedResource();
  return true;
}

}  // namespace

// ---- Shared resource -------------------------------------------------------------------------

int SIMUL_CreateSharedResource(int size) {
  if (!SIMUL_PluginInInit()) {
    SIMUL_Complain("SIMUL_CreateSharedResource called from outside SIMUL_Init");
    return -1;
  }
  // The block holds the header and the data; a size the 32-bit size word
  // cannot hold is no block either.
  const std::int64_t wanted = std::int64_t{size} + kSimulSharedReserve;
  if (size < 0 || wanted > 0xFFFFFFFFll) {
    SIMUL_Complain("could not create shared memory");
    return -1;
  }
  if (!g.block) {
    std::uint32_t mapped = 0;
    std::uint8_t* block = SIMUL_SharedBlockOpen(static_cast<std::uint32_t>(wanted), &mapped);
    if (!block || mapped < kSimulSharedHeader) {
      SIMUL_Complain("could not create shared memory");
      return -1;
    }
    if (SIMUL_SharedBlockLock() < 0) {
      SIMUL_Complain("could access shared memory");
      return -1;
    }
    const std::uint32_t number = reinterpret_cast<std::uint32_t*>(block)[kSharedWordCount];
    // No more instances than the header has room for.
    if (number >= static_cast<std::uint32_t>(kSimulSharedInstances)) {
      SIMUL_SharedBlockUnlock();
      SIMUL_Complain("could not create shared memory");
      return -1;
    }
    reinterpret_cast<std::uint32_t*>(block)[kSharedWordCount] = number + 1;
    SIMUL_SharedBlockUnlock();
    g.block = block;
    g.mapped = mapped;
    g.instance = static_cast<int>(number);
  }
  if (!g.stopTimerMade) {
    g.stopTimer = SimulCallback{};
    g.stopTimer.kind = SIMUL_KIND_TIMER;
    g.stopTimer.fn = &StopAtAgreedTime;
    g.stopTimerMade = true;
  }
  if (BlockSize() >= wanted) return g.instance;
  SIMUL_Complain("trying to enlarge shared memory");
  return -1;
}

int SIMUL_ReadSharedResource(int offset, int length, void* destination) {
  return Transfer("SIMUL_ReadSharedResource", offset, length, nullptr, destination) ? length : -1;
}

int SIMUL_WriteSharedResource(int offset, int length, const void* source) {
  return Transfer("SIMUL_WriteSharedResource", offset, length, source, nullptr) ? length : -1;
}

bool SIMUL_AcquireSharedResource() {
  if (!g.block) return false;
  bool shown = false;
  for (;;) {
    if (SIMUL_SharedBlockLock() < 0) return GiveUp();
    Word(kSharedWordWaiting + Me()) = 1;
    PublishTime();
    if (!SIMUL_RunState().running) return true;
    if (Word(kSharedWordWake + Me())) {
      Word(kSharedWordWake + Me()) = 0;
      SIMUL_SharedBlockSignal(g.instance);
    }
    // The running instance that is behind this one in time is waited for;
    // among the waiting ones, the earliest (the first on ties) goes first.
    const std::int64_t mine = Time(kSharedWordTime + 2 * Me());
    int earliestWaiting = -1;
    int behind = -1;
    const std::uint32_t count = Count();
    for (std::uint32_t j = 0; j < count; ++j) {
      if (!Word(kSharedWordRunning + j)) continue;
      const std::int64_t time = Time(kSharedWordTime + 2 * j);
      if (Word(kSharedWordWaiting + j)) {
        if (earliestWaiting < 0 || time < Time(kSharedWordTime + 2 * static_cast<std::uint32_t>(earliestWaiting)))
          earliestWaiting = static_cast<int>(j);
      } else if (time < mine && behind < 0) {
        behind = static_cast<int>(j);
      }
    }
    int waitFor = behind;
    if (waitFor < 0) {
      if (earliestWaiting < 0 || earliestWaiting == g.instance) return true;
      waitFor = earliestWaiting;
    }
    Word(kSharedWordWake + static_cast<std::uint32_t>(waitFor)) = 1;
    SIMUL_SharedBlockUnlock();
    if (!shown) {
      WIN_StatusText(0, "Waiting for shared resource...");
      shown = true;
    }
    if (WIN_CheckBreak()) return GiveUp();
    if (SIMUL_SharedBlockWait(waitFor) < 0) return GiveUp();
  }
}

void SIMUL_ReleaseSharedResource() {
  if (!g.block) return;
  Word(kSharedWordWaiting + Me()) = 0;
  SIMUL_SharedBlockUnlock();
}

int SIMUL_SharedInstance() { return g.instance; }
bool SIMUL_GoPending() { return g.goPending; }
bool SIMUL_GoRequested() { return g.goRequested; }

// ---- Go and run slices -----------------------------------------------------------------------

void SIMUL_CallGoCallbacks() {
  SimulRunState& run = SIMUL_RunState();
  run.running = true;
  run.runFlag = 1;
  if (g.block && SIMUL_SharedBlockLock() >= 0) {
    const bool startOthers = !g.goRequested && MasterGo();
    const std::uint32_t count = Count();
    for (std::uint32_t i = 0; i < count; ++i) {
      Word(kSharedWordStop + i) = 0;
      Word(kSharedWordRunning + i) = 1;
      if (startOthers && i != Me()) Word(kSharedWordGo + i) = 1;
    }
    SIMUL_SharedBlockUnlock();
  }
  g.goRequested = false;
  g.goPending = true;
  SIMUL_CallPluginCallbacks(SIMUL_KIND_GO);
}

std::uint32_t SIMUL_BeginRunSlice() {
  SimulRunState& run = SIMUL_RunState();
  if (!run.running) {
    if (g.block) {
      SIMUL_StopTimer(&g.stopTimer);
      if (SIMUL_SharedBlockLock() >= 0) {
        if (g.goPending && MasterBreak()) {
          SetTime(kSharedWordStopTime, SIMUL_Now());
          const std::uint32_t count = Count();
          for (std::uint32_t i = 0; i < count; ++i) Word(kSharedWordStop + i) = 1;
        }
        Word(kSharedWordRunning + Me()) = 0;
        if (!g.goRequested && SlaveGo()) g.goRequested = Word(kSharedWordGo + Me()) != 0;
        Word(kSharedWordGo + Me()) = 0;
        SIMUL_SharedBlockUnlock();
      }
    }
    g.goPending = false;
    return 0;
  }
  std::uint32_t slice = SCR_UpdatePeriod();
  if (slice == 0) slice = 10;
  // The slice ends when an idle handler is due (a sampler's next sample),
  // so that it runs on time while the core runs.
  const std::uint64_t due = SYS_NextIdleDue();
  if (due != kNoIdleDue) {
    const std::uint64_t us = OS_GetMicros64();
    const std::uint64_t left = due > us ? (due - us + 999) / 1000 : 1;
    slice = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(left, 1, slice));
  }
  run.runFlag = 1;
  g.sliceStarted = true;
  bool stopNow = false;
  if (g.block && SIMUL_SharedBlockLock() >= 0) {
    PublishTime();
    if (Word(kSharedWordWake + Me())) {
      Word(kSharedWordWake + Me()) = 0;
      SIMUL_SharedBlockSignal(g.instance);
    }
    if (Word(kSharedWordStop + Me())) {
      Word(kSharedWordStop + Me()) = 0;
      if (SlaveBreak()) {
        const std::int64_t stopAt = Time(kSharedWordStopTime);
        if (stopAt > SIMUL_Now())
          SIMUL_StartTimer(&g.stopTimer, 0, static_cast<std::uint64_t>(stopAt));
        else
          stopNow = true;
      }
    }
    SIMUL_SharedBlockUnlock();
  }
  // The break callbacks run without the lock: they may touch the block.
  if (stopNow) SIMUL_CallBreakCallbacks();
  return OS_GetTimeMs() + slice;
}

void SIMUL_SetSliceEnd(std::uint64_t micros) { g.sliceEndUs = micros; }

std::uint64_t SIMUL_SliceEnd() { return g.sliceEndUs; }

void SIMUL_PaceRealTime() {
  // The simulation runs as fast as it can: after a slice in which the core
  // ran, the main loop refreshes the windows and the target state at once,
  // which starts the next slice (or shows the stop) without a pause.
  if (g.sliceStarted) SYS_RequestUpdate();
  g.sliceStarted = false;
}

void SIMUL_UpdateBusMap() {
  if (SIMUL_TakeBusMapRebuild()) SIMUL_RebuildCallbackTables();
  // A go that another instance asked for is not passed on to the others.
  if (g.goRequested) EMU_UpdateBreakpointsInTarget(0x100);
}
