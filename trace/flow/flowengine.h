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
#include <span>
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
// The diagnostic cases of the last walk (trace/flow/flowclient.h): the flow
// errors it found, each shown as an information line with the diagnostic
// flag.
extern std::int32_t TRACE_FlowDiagnostics;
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

// ---- Annotate mode over the caller's buffers (the trace list) ---------------------------------
// The trace list runs the expansion and the grouping over its own record
// cache, slot array and code bytes, which are larger than the engine's
// buffer.  These calls share the engine's globals: they are refused while a
// reconstruction runs.

// A work area: records[0] a sentinel, the records from element 1, then a
// terminator (flags 0); slots has slotCapacity + 2 elements; the flow
// expansion uses byteCapacity code bytes, the bus expansion all of them but 8.
struct FlowArea {
  std::span<TraceRecord> records;
  std::span<FlowSlot> slots;
  std::span<std::uint8_t> code;
  std::size_t slotCapacity = 0;
  std::size_t byteCapacity = 0;
  std::span<std::uint32_t> taskValue;  // per record, for the per-record calls only
  std::span<std::int32_t> taskFlag;
};

// Reads look-ahead records from..limit into records[at...] (a terminator
// still fits behind them) with the 6 code-byte budget; the number read, a
// read error in *error.
int TRACE_ReadLookAhead(TraceObject* object, std::int32_t from, std::int32_t limit, std::span<TraceRecord> records,
                        std::size_t at, int* error);
// Expands records 1..count of the area (record `first` in element 1) into
// its slots, flow objects through ANA_ExpandFlowRecords; the slots are ended
// by one with flags 0 and *made gets their number.  0, 0x1000 when the next
// record does not fit whole (the slots end before it), an error of the flow
// expansion or kFlowRefusedReentry.
int TRACE_ExpandBusRecords(TraceObject* object, std::int32_t first, std::size_t count, FlowArea& area,
                           std::uint32_t mask, std::size_t* made);
// Groups the *count slots of the area into instructions in annotate mode
// (the report bits of mode are ignored): marker slots are inserted while the
// area has room (its slot capacity less 8) and *count grows by them.  The
// anomaly score in *score; 0 or kFlowRefusedReentry.
int TRACE_GroupInstructions(TraceObject* object, FlowArea& area, std::size_t* count, std::uint32_t mode, int* score);
// The record accessor of the task hook over a record cache: records
// firstRecord..lastRecord at records[0...]; others are read from the object.
void TRACE_SetFlowAccessorContext(TraceObject* object, const TraceRecord* records, std::int32_t firstRecord,
                                  std::int32_t lastRecord);
// The record under examination (records before it are read from the object).
void TRACE_SetFlowAccessorRecord(std::int32_t record);
const TraceRecord* TRACE_FlowRecordAccessor(std::int32_t record, TraceRecord* scratch);
