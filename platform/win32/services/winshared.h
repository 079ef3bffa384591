// The simulator's block shared between the instances on one host: a named
// file mapping backed by the paging file, a named mutex and 256 named
// auto-reset events, one per instance index.
#pragma once

#include <cstdint>

// The block, created and mapped on first use (a new one cleared over size
// bytes, its first word the size; an existing one as it is, whatever size is
// asked); null on failure.
std::uint8_t* WIN32_SimSharedCreate(std::uint32_t size);
// The bytes the mapping can address (0 without a block).
std::uint32_t WIN32_SimSharedMappedSize();
void WIN32_SimSharedRelease();
// 1 when the lock was taken within 10000 ms, else -1.
int WIN32_SimSharedLock();
void WIN32_SimSharedUnlock();
// Pulses the event of the instance; waits up to 1000 ms for it: 1
// signalled, 0 not.
void WIN32_SimSharedSignal(int index);
int WIN32_SimSharedWait(int index);
// Makes these the shared-block operations of the simulator.
void WIN32_RegisterSimShared();
