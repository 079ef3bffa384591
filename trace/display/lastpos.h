// The last program position and the last access of the default trace, for
// the sampling profiler: it takes its samples from the trace instead of
// stopping the target.  Both probes stop the recording of the current trace
// method while they read, limit the analyzer to one block per request and
// start the recording again afterwards.
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "trace/flow/flowengine.h"

// The position of the first real instruction reconstructed from 1280
// records before the end of the default trace (from its first record in a
// shorter trace) into *out: 1 found, 0 not.  The recording is started again
// when a position was found or keepStopped is 0; a trace that holds no data
// leaves it stopped.
int TRACE_FindLastFlow(AddressValue* out, int keepStopped);
// The data value of the last access to *watched among the last 1024 records
// of the default trace into *value: 1 found, 0 not.
int TRACE_FindLastAccess(const AddressValue* watched, std::uint64_t* value);
// Frees the flow engine's work buffer (the profiler ends).
void TRACE_ReleaseFlowBuffer();

// The callbacks of the program-position probe: an instruction with code
// bytes is the position (stop), a pseudo-instruction is passed over.
int TRACE_LastFlowInstr(std::uint32_t core, const AddressValue* address, std::uint32_t length,
                        const std::uint8_t* code, TracePosition position, std::int64_t time, const FlowSlot* data,
                        std::int32_t dataCount, std::uint32_t discontinuity, std::uint32_t cls, std::uint32_t target);
int TRACE_LastFlowRecord(std::uint32_t core, std::uint32_t value, std::uint32_t valueFlag, std::uint32_t flags,
                         TracePosition position, std::int64_t time);

// Records before the end of the trace where the program-position probe starts.
inline constexpr std::int32_t kLastFlowDistance = 1280;
// Records the access probe reads at most.
inline constexpr std::int32_t kLastAccessRecords = 1024;
