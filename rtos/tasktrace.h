// What the trace analyses take from the task awareness before they walk a
// recording: the stack limits and task-switch addresses of the tasks, the
// preparation of the task-state query, and the identifiers that stand for
// the root task and the kernel.
//
// The stack limits and task states come from the task-aware trace hooks of
// an awareness (TASK_RegisterTraceHooks, the loaded awareness' own through
// TASK_RegisterTraceAnalysis); while none is registered, or no awareness is
// loaded, they answer "no tasks": the status stays unknown and the pending
// level is not raised.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rtos/taskext.h"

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

// How a trace hook reads the records of the walk that asks it: 0, or the
// error of the trace's read callback.
using TaskRecordReader = int (*)(std::int32_t record, TraceRecord* destination);

// The size of the data area of an analysis context: the data area of the
// hook programs of a task definition.
inline constexpr std::size_t kTaskHookDataArea = 1024;

// A task's STATE attribute that the task-state analysis watches (ORTI).
struct TaskStateWatch {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::uint32_t magic = 0;
};

// The context of one trace analysis that the hooks keep between records:
// the data area of the hook programs, the state byte and saved magic of the
// operating-system trace records, the stack limits, the continuation of
// hook 0 and the caller's copy of an extension's data segment (freed with
// the context).  A context belongs to one analysis and is not copied.
struct TaskExtCallData {
  std::array<std::uint8_t, kTaskHookDataArea> data{};
  std::uint8_t state = 0;
  std::uint32_t savedMagic = 0;
  TaskTraceData limits;
  ExtMemoryRecord record;
  std::vector<TaskStateWatch> stateWatches;
  std::int32_t stateType = 0;  // the ORTI type of the STATE attributes

  TaskExtCallData() = default;
  ~TaskExtCallData() { TASK_ExtFreeCallData(record); }
  TaskExtCallData(const TaskExtCallData&) = delete;
  TaskExtCallData& operator=(const TaskExtCallData&) = delete;
};
// Forgets what an analysis kept (a new analysis begins).
void TASK_ResetCallData(TaskExtCallData& context);

// The task-aware trace hooks of an awareness.  A hook that must still read
// the target raises TASK_PendingLevel above 1 and is asked again later.
struct TaskTraceHooks {
  void (*stackLimits)(TaskTraceData& data, TaskExtCallData* context) = nullptr;
  void (*prepareTaskStates)(TaskTraceData& data, TaskExtCallData* context) = nullptr;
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
void TASK_GetStackLimits(TaskTraceData& data, TaskExtCallData* context = nullptr);
// Lets the awareness prepare its task-state query (before the task-state
// analyses).
void TASK_PrepareTaskStates(TaskTraceData& data, TaskExtCallData* context = nullptr);
// The preparation of the task-service analyses: nothing to prepare.
void TASK_PrepareServices(const TraceObject* object, TaskTraceData& data);

// The identifier of the root task (no task known yet) and of the kernel.
std::uint32_t TASK_RootId();
std::uint32_t TASK_KernelId();

// The name of an RTOS service: ORTI's name while an ORTI description is
// active, else 8 hexadecimal digits.  Returns the length written into buffer (size > 8).
int TASK_FormatServiceName(char* buffer, std::size_t size, std::uint32_t service);

// Whether the records from record on (read through reader) describe a task
// state change: the number of records that belong to it, 0 for none, with
// the task identifier and its new state (0 undefined, 1 running, 2 ready, 3
// waiting, 4 suspended; larger values occur): TASK_GetTaskState once the
// hooks are registered (without an awareness, from the record kinds); while
// none is registered the answer is none.
int TASK_DecodeStateChange(std::int32_t record, TaskRecordReader reader, TaskExtCallData* callData,
                           std::uint32_t* taskId, std::uint32_t* state);

// The answer of the awareness extension's task query for a task identifier
// (non-zero: counted); 1 while no query is registered.
int TASK_ExtQueryTask(std::uint32_t task);

// ---- Task switches in the records of a nesting walk ------------------------------------------
// Whether the record (and the records after it, through reader) is a task
// switch the awareness recognises: the number of records it takes (0:
// none) with the task switched to: TASK_DetectTaskSwitch once the hooks are
// registered; while none is registered the answer is none.
int TASK_UnwindHook(std::int32_t record, TaskRecordReader reader, TaskExtCallData* callData, std::uint32_t* taskId);
// The same for the service analysis: whether the record of the trace
// object is a service entry or exit of ORTI's service variables
// (TASK_ClassifyServiceRecord): the records taken (0: no such record) with
// the service and the bits 16 (entry) or 32 (exit), or 0 for the current
// service.  Without a hook the answer is none.
int TASK_UnwindSwitchFrame(const TraceObject* object, std::int32_t record, TaskRecordReader reader,
                           TaskExtCallData* callData, std::uint32_t* service, std::uint32_t* bits);

// ---- The hooks of the loaded awareness ----------------------------------------------------------
// What the trace analyses ask of the awareness itself: from the hook
// programs of a task definition, else the analyzer services of an RTOS
// extension, else the ORTI description, else the operating-system trace
// records (kind in bits 4-6 of byte 0: 4 kernel entry, 6 return to the
// saved task, 7 task switch with the task in the data value).  The
// wrappers above and the tables of the flow engine and the trace list call
// them once TASK_RegisterTraceAnalysis has registered them.

// Record flags the hooks look at.
inline constexpr std::uint32_t kTaskRecordData = 0x1;       // a data access
inline constexpr std::uint32_t kTaskRecordWrite = 0x40;     // of a write
inline constexpr std::uint32_t kTaskRecordSkip = 0x40000;   // marked to be skipped
inline constexpr std::uint32_t kTaskRecordNoData = 0x80000000u;  // in the lane mask
// The operating-system record kinds.
inline constexpr std::uint8_t kTaskKindKernelEntry = 4;
inline constexpr std::uint8_t kTaskKindReturn = 6;
inline constexpr std::uint8_t kTaskKindSwitch = 7;

// Fills the stack limits of the analysis into data and the context.
void TASK_AwarenessStackLimits(TaskTraceData& data, TaskExtCallData* context);
// Whether the record is a task switch: the records it takes (0: none) and
// the task switched to.
int TASK_DetectTaskSwitch(std::int32_t number, TaskRecordReader reader, TaskExtCallData& context,
                          std::uint32_t& magic);
// A service entry (kind 16), exit (32) or current service (0) of ORTI's
// service variables; false for any other record or without ORTI.
bool TASK_ClassifyServiceRecord(TaskExtCallData& context, std::int32_t number, TaskRecordReader reader,
                                std::uint32_t& id, std::uint32_t& kind);
// Prepares the task-state analysis.
void TASK_PrepareTaskState(TaskExtCallData& context);
// A task state change at the record: the records it takes, the task and its
// state (1 running, 2 ready, 3 waiting, 4 suspended, 0 other).
int TASK_GetTaskState(std::int32_t number, TaskRecordReader reader, TaskExtCallData& context,
                      std::uint32_t& task, std::uint32_t& state);
// Prepares the task switches of a trace list.
void TASK_PrepareSwitchList(TaskExtCallData& context);
// The lines of a task switch at the record (0: no switch), its magic and
// the print part of the hook program that draws them (0: none, else the
// program's image offset + 1).
int TASK_GetSwitchInfo(std::int32_t number, TaskRecordReader reader, TaskExtCallData& context,
                       std::uint32_t& magic, std::uint32_t& printer);
// The texts of the switch lines of a record (at most count; the hook
// program's printer and the extension draw their lines themselves into the
// current output cursor and give none): "--- TASK = name ---" and
// "--- SERVICE = name entry ---" lines.
std::vector<std::string> TASK_SwitchLineTexts(std::uint32_t printer, std::int32_t number, TaskRecordReader reader,
                                              TaskExtCallData& context, int count, std::uint32_t magic);
// The count lines of a task switch in a listing: the cells of their tag
// column (the window's left header) carry the marker attribute and the
// switch tag, so that what reads a line by its tags sees a switch line.
inline constexpr std::uint32_t kTaskSwitchMarkAttribute = 0x0200;
inline constexpr std::uint32_t kTaskSwitchTag = 16;
// Marks the tag column of count lines from the output cursor's line on, up
// to the last visible line; the characters there stay, the cursor and the
// area it writes stay as they were.
void TASK_MarkSwitchLines(int count);
// Marks the count lines at the current output cursor and draws them there
// where the awareness draws them itself: true when it did (the hook
// program's printer, the extension's print routine).
bool TASK_PrintSwitchLine(std::uint32_t printer, std::int32_t number, TaskRecordReader reader,
                          TaskExtCallData& context, int count, std::uint32_t magic);
// The end of a statistics run.
void TASK_TraceAnalysisEnd();
// Registers the hooks of the loaded awareness with the trace analyses, the
// flow engine and the trace list (start-up).
void TASK_RegisterTraceAnalysis();
