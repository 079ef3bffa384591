// Program-flow reconstruction.
//
// TRACE_ReconstructFlow turns a range of records of any TraceObject into the
// instructions that were executed: bus records become one slot per byte
// lane, flow records one slot per executed instruction; code-byte slots are
// grouped into NIOS II instructions through the disassembler cache, and the
// data cycles an instruction made are attached to it.  The client gets one
// callback per record that carries a task or context value and one per
// instruction; the annotate mode (the trace list) inserts marker slots
// instead and reports nothing.
//
// The engine keeps its state in globals and one FlowWorkBuffer: it is not
// re-entrant.  A long trace is walked in chunks of at most 255 records;
// resume positions in globals let a chunk continue where the previous one
// stopped.  trace/flow/flowclient.h wraps that chunk contract for clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "trace/flow/flowtypes.h"

// Mode words of TRACE_ReconstructFlow: the client that calls it.
inline constexpr std::uint32_t kFlowModeCoverage = 0x20000;
inline constexpr std::uint32_t kFlowModeIstat = 0x40000;
inline constexpr std::uint32_t kFlowModeCtsExec = 0x80000;
inline constexpr std::uint32_t kFlowModeCtsReplay = 0x400000;
inline constexpr std::uint32_t kFlowModeLastFlow = 0x800000;
inline constexpr std::uint32_t kFlowModeNesting = 0x2000000;
inline constexpr std::uint32_t kFlowModeTaskSwitch = 0x4000000;
inline constexpr std::uint32_t kFlowModeStatistics = 0x8000000;
// Modes with per-record callbacks and with per-instruction reports; a mode
// with neither is the annotate mode.
inline constexpr std::uint32_t kFlowModeRecordCalls = 0xa080000;
inline constexpr std::uint32_t kFlowModeReports = 0xa8e0000;

// Slot flags that may begin an instruction or make a record callback due.
inline constexpr std::uint32_t kFlowCandidateMask = 0xa2420012;
inline constexpr std::uint32_t kFlowMarker = 0x20;
inline constexpr std::uint32_t kFlowPseudo = 0x20000;
inline constexpr std::uint32_t kFlowTaskValue = 0x80000000;
inline constexpr std::uint32_t kFlowContextMarkers = 0x22000000;
inline constexpr std::uint32_t kFlowKeepReported = 0x2000000;
inline constexpr std::uint32_t kFlowCtsReset = 0x20000000;

// Result of a call made while a reconstruction runs (from a client
// callback): refused, the running one is left alone.
inline constexpr int kFlowRefusedReentry = 0x601;

// Sizes of the work buffer, normal and large mode (object option bit 2).
inline constexpr std::uint32_t kFlowOptionLarge = 0x4;
inline constexpr std::size_t kFlowRecordArray = 518;
inline constexpr std::size_t kFlowSlotCount = 4176;
inline constexpr std::size_t kFlowByteCount = 4096;
inline constexpr int kFlowLargeFactor = 10;
// What TRACE_AllocFlowBuffer returns; a chunk ends at start + 512 - 258.
inline constexpr std::uint32_t kFlowChunkRecords = 512;
inline constexpr std::int32_t kFlowChunkSpan = 512 - 258;
inline constexpr std::int32_t kFlowLookAheadRecords = 246;
inline constexpr int kFlowLookAheadBytes = 6;

// The single work area: the records of one chunk (element 0 a sentinel,
// then the records, then a terminator), the slots made from them (ended by
// a slot with flags 0) and the copied code bytes the slots point to.
struct FlowWorkBuffer {
  bool large = false;
  std::vector<TraceRecord> records;
  std::vector<std::uint32_t> taskValue;  // per record: the task value and its flag
  std::vector<std::int32_t> taskFlag;
  std::vector<FlowSlot> slots;
  std::vector<std::uint8_t> code;
  std::size_t slotCapacity = 0;  // slots that may be made (the array has two more)
  std::size_t byteCapacity = 0;  // code bytes the flow expansion may use
};

// Client callbacks; a result of 0 stops the reconstruction.
using FlowInstrFn = int (*)(std::uint32_t core, const AddressValue* address, std::uint32_t length,
                            const std::uint8_t* code, TracePosition position, std::int64_t time,
                            const FlowSlot* data, std::int32_t dataCount, std::uint32_t discontinuity,
                            std::uint32_t cls, std::uint32_t target);
using FlowRecordFn = int (*)(std::uint32_t core, std::uint32_t value, std::uint32_t valueFlag,
                             std::uint32_t flags, TracePosition position, std::int64_t time);

// Allocates the work buffer for the object's size mode (a buffer of the
// other size is replaced) and returns the chunk size, 512.
std::uint32_t TRACE_AllocFlowBuffer(TraceObject* object);
void TRACE_FreeFlowBuffer();
// The buffer, null when none is allocated (for tests).
FlowWorkBuffer* TRACE_FlowBuffer();

// Reconstructs records first..last; 0, an error code of the read callback,
// 0x1000 (the buffer filled up: continue from TRACE_FlowResumePos) or
// kFlowRefusedReentry.
int TRACE_ReconstructFlow(TraceObject* object, std::int32_t first, std::int32_t last, void* taskContext,
                          std::uint32_t mode, std::uint32_t mask, FlowInstrFn instrFn, FlowRecordFn recordFn);

// Records after its start that the last-flow probe asks for.
inline std::int32_t TRACE_FlowProbeLength() { return 6; }

// Globals of the engine, set by the clients between chunks.
extern TracePosition TRACE_FlowResumePos;
extern TracePosition TRACE_FlowMatchPos;
extern TracePosition TRACE_FlowEndPos;
extern std::uint32_t TRACE_FlowNextAddr;
extern std::int32_t TRACE_FlowAnomalyScore;
extern bool TRACE_FlowVerbose;

// The context-tracking operations of the CTS modes, registered by context
// tracking; null entries do nothing (and answer "go on").
struct FlowCtsHooks {
  void (*contextReset)() = nullptr;
  int (*instruction)(const AddressValue* address, std::uint32_t length, const std::uint8_t* code,
                     TracePosition position, std::int64_t time, const FlowSlot* data, std::int32_t dataCount,
                     std::uint32_t branch, std::uint32_t cls, std::uint32_t target) = nullptr;
  int (*task)(std::uint32_t value, std::uint32_t valueFlag, TracePosition position, std::int64_t time) = nullptr;
  int (*replay)(const FlowSlot* group, std::int32_t count, TracePosition position, std::int64_t time) = nullptr;
};
FlowCtsHooks& TRACE_FlowCtsHooks();
