// What the trace analyses take from the task awareness before they walk a
// recording: the stack limits and task-switch addresses of the tasks, the
// preparation of the task-state query, and the identifiers that stand for
// the root task and the kernel.
//
// The stack limits and task states come from the task-aware trace hooks of
// an awareness (TASK_RegisterTraceHooks); while none is registered, or no
// awareness is loaded, they answer "no tasks": the status stays unknown and
// the pending level is not raised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TraceObject;
struct TraceRecord;

// Status of TaskTraceData: this or below, the data are known.
inline constexpr int kTaskTraceKnown = 1;
inline constexpr int kTaskTraceUnknown = 2;

// The awareness data of one task analysis.
struct TaskTraceData {
  std::uint32_t stackSize = 0;
  std::uint32_t stackBase = 0;
  std::uint32_t switchAddress[2] = {};
  int status = kTaskTraceUnknown;
};

// The per-call copy of an awareness extension's data segment that the trace
// hooks work on (empty while no extension with a data segment is loaded).
struct TaskExtCallData {
  std::vector<std::uint8_t> segment;
};

// How a trace hook reads the records of the walk that asks it: 0, or the
// error of the trace's read callback.
using TaskRecordReader = int (*)(std::int32_t record, TraceRecord* destination);

// The task-aware trace hooks of an awareness.  A hook that must still read
// the target raises TASK_PendingLevel above 1 and is asked again later.
struct TaskTraceHooks {
  void (*stackLimits)(TaskTraceData& data) = nullptr;
  void (*prepareTaskStates)(TaskTraceData& data) = nullptr;
  // Recognises a task state change in the records from record on: the
  // number of records it takes (0: none) with the task and its state.
  int (*decodeStateChange)(std::int32_t record, TaskRecordReader reader, TaskExtCallData* callData,
                           std::uint32_t& taskId, std::uint32_t& state) = nullptr;
  // The extension's query "i" for a task identifier: non-zero when the
  // task is counted by the task variants of the nesting analysis.
  int (*queryTask)(std::uint32_t task) = nullptr;
  // Recognises a task switch in the records from record on: the number of
  // records it takes (0: none) with the task switched to.
  int (*unwindHook)(std::int32_t record, TaskRecordReader reader, TaskExtCallData* callData,
                    std::uint32_t& taskId) = nullptr;
  // Recognises a service entry or exit of the service analysis: the number
  // of records it takes (0: none) with the service address and the bits 16
  // (entry), 32 (exit) or 0 (a switch without service event).
  int (*unwindSwitchFrame)(const TraceObject* object, std::int32_t record, TaskRecordReader reader,
                           TaskExtCallData* callData, std::uint32_t& service, std::uint32_t& bits) = nullptr;
};
// Replaces the hooks (an awareness registers them; empty ones: no tasks).
void TASK_RegisterTraceHooks(const TaskTraceHooks& hooks);
const TaskTraceHooks& TASK_TraceHooks();

// The level the services raise above 1 while their data are still being
// fetched; a caller clears it before it asks and tests it afterwards.
int& TASK_PendingLevel();

// Fetches the stack size and base and the two task-switch addresses into
// data (before the task analyses).
void TASK_GetStackLimits(TaskTraceData& data);
// Lets the awareness prepare its task-state query (before the task-state
// analyses).
void TASK_PrepareTaskStates(TaskTraceData& data);
// The preparation of the task-service analyses: nothing to prepare.
void TASK_PrepareServices(const TraceObject* object, TaskTraceData& data);

// The identifier of the root task (no task known yet) and of the kernel.
std::uint32_t TASK_RootId();
std::uint32_t TASK_KernelId();

// The name of an RTOS service: 8 hexadecimal digits (the awareness gives no
// service names).  Returns the length written into buffer (size > 8).
int TASK_FormatServiceName(char* buffer, std::size_t size, std::uint32_t service);

// Whether the records from record on (read through reader) describe a task
// state change: the number of records that belong to it, 0 for none, with
// the task identifier and its new state (0 undefined, 1 running, 2 ready, 3
// waiting, 4 suspended; larger values occur).  Without an awareness, or
// while none has registered its hook, the answer is none.
int TASK_DecodeStateChange(std::int32_t record, TaskRecordReader reader, TaskExtCallData* callData,
                           std::uint32_t* taskId, std::uint32_t* state);

// The answer of the awareness extension's task query for a task identifier
// (non-zero: counted); 1 while no query is registered.
int TASK_ExtQueryTask(std::uint32_t task);

// ---- Task switches in the records of a nesting walk ------------------------------------------
// Whether the record (and the records after it, through reader) is a task
// switch the awareness recognises: the number of records it takes (0:
// none) with the task switched to.  Without an awareness, or while none has
// registered its hook, the answer is none.
int TASK_UnwindHook(std::int32_t record, TaskRecordReader reader, TaskExtCallData* callData, std::uint32_t* taskId);
// The same for the service analysis: whether the record of the trace
// object is a service entry or exit at the service addresses of the task
// definition: the records taken (0: no such record) with the service
// address and the bits 16 (entry) or 32 (exit), or 0 for a switch without
// service event.  Without a hook the answer is none.
int TASK_UnwindSwitchFrame(const TraceObject* object, std::int32_t record, TaskRecordReader reader,
                           TaskExtCallData* callData, std::uint32_t* service, std::uint32_t* bits);
