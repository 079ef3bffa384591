// The shared resource of simulator plug-ins and the run slices of the
// simulated core.
//
// Several instances of the program on one host can share a block of memory
// (the platform's shared block, core/host/platform.h) in which their
// plug-ins exchange data and the instances keep their simulated times in
// step.  Its header holds the block size, the number of instances that
// attached, the agreed stop time and, for each instance, its simulation time
// and its waiting, wake, go, stop and running flags; the plug-ins' data
// follows.  The data is touched only by the instance that is furthest behind
// in simulated time among the running ones.  Without a block (the platform
// offers none) the shared resource cannot be created.
//
// The run slices (SIMUL_CallGoCallbacks, SIMUL_BeginRunSlice,
// SIMUL_PaceRealTime in simul/simul.h) publish this instance's time in the
// block, take the go and stop requests of the other instances and run the
// go callbacks of the plug-ins.
#pragma once

#include <cstdint>

// Layout of the block: 32-bit words in host byte order.
inline constexpr int kSimulSharedInstances = 256;
inline constexpr std::uint32_t kSimulSharedHeader = 7184;   // bytes before the plug-ins' data
inline constexpr std::uint32_t kSimulSharedReserve = 7188;  // the block size less the usable size
inline constexpr std::uint32_t kSharedWordSize = 0;
inline constexpr std::uint32_t kSharedWordCount = 1;
inline constexpr std::uint32_t kSharedWordStopTime = 2;  // and 3
inline constexpr std::uint32_t kSharedWordTime = 4;      // 4 + 2 i and 5 + 2 i
inline constexpr std::uint32_t kSharedWordWaiting = 516;
inline constexpr std::uint32_t kSharedWordWake = 772;
inline constexpr std::uint32_t kSharedWordGo = 1028;
inline constexpr std::uint32_t kSharedWordStop = 1284;
inline constexpr std::uint32_t kSharedWordRunning = 1540;

// The services of the plug-in table (slots 32 to 34): the instance number,
// or the length; -1 refused (with its warning).
int SIMUL_CreateSharedResource(int size);
int SIMUL_ReadSharedResource(int offset, int length, void* destination);
int SIMUL_WriteSharedResource(int offset, int length, const void* source);
// Waits until this instance may touch the shared data: true with the lock
// held; false without a block, or when the core was stopped while waiting
// (a user break, a failed wait).
bool SIMUL_AcquireSharedResource();
// Clears this instance's waiting flag and gives the lock back.
void SIMUL_ReleaseSharedResource();

// This instance's number in the block, -1 while it has none.
int SIMUL_SharedInstance();
// The run flags of this instance: it started a run since its last stopped
// slice; another instance asked it to go.
bool SIMUL_GoPending();
bool SIMUL_GoRequested();

// Called by the run control in simulator mode when it updates the target
// state: rebuilds the bus map when it was marked for it, then starts the
// go that another instance requested.
void SIMUL_UpdateBusMap();
