// The services of the task awareness for the trace analyses.
#include "rtos/tasktrace.h"

#include <cstdio>
#include <string>

#include "core/host/state.h"
#include "rtos/ortieval.h"
#include "rtos/task.h"

namespace {

TaskTraceHooks gHooks;
int gPendingLevel = 0;

void ResetPendingLevel() { gPendingLevel = 0; }
KvnResetRegistration gPendingReset(ResetPendingLevel);

}  // namespace

// Copies the whole table over the old one, so a hook left null here is switched off even if an
// earlier registration had set it.
void TASK_RegisterTraceHooks(const TaskTraceHooks& hooks) { gHooks = hooks; }
const TaskTraceHooks& TASK_TraceHooks() { return gHooks; }

int& TASK_PendingLevel() { return gPendingLevel; }

void TASK_GetStackLimits(TaskTraceData& data, TaskExtCallData* context) {
  // Cleared before the hook runs, so without an awareness or a hook the caller gets zero limits
  // and an unknown status.
  data = TaskTraceData{};
  if (context) TASK_ResetCallData(*context);
  if (TASK_IsAwarenessActive() && gHooks.stackLimits) gHooks.stackLimits(data, context);
  // Copied last, so the context's limits equal data and replace whatever the hook wrote there
  // itself.
  if (context) context->limits = data;
}

void TASK_PrepareTaskStates(TaskTraceData& data, TaskExtCallData* context) {
  // Only the status is reset; stack limits already in data survive this call.
  data.status = kTaskTraceUnknown;
  if (context) TASK_ResetCallData(*context);
  if (TASK_IsAwarenessActive() && gHooks.prepareTaskStates) gHooks.prepareTaskStates(data, context);
}

void TASK_PrepareServices(const TraceObject*, TaskTraceData&) {}

std::uint32_t TASK_RootId() { return TASK_State().otherMagic; }
std::uint32_t TASK_KernelId() { return TASK_State().kernelMagic; }

int TASK_FormatServiceName(char* buffer, std::size_t size, std::uint32_t service) {
  if (!buffer || size == 0) return 0;
  const std::string name = ORTI_IsActive() ? ORTI_FormatServiceName(service) : std::string{};
  const int n = name.empty() ? std::snprintf(buffer, size, "%08X", service)
                             : std::snprintf(buffer, size, "%s", name.c_str());
  // snprintf returns the untruncated length, so it is cut to what fits before the terminator: a
  // 12-character name with size 9 gives 8.
  return n < 0 ? 0 : static_cast<int>(n < static_cast<int>(size) ? n : static_cast<int>(size) - 1);
}

int TASK_DecodeStateChange(std::int32_t record, TaskRecordReader reader, TaskExtCallData* callData,
                           std::uint32_t* taskId, std::uint32_t* state) {
  // Tests the hook but not whether an awareness is active, because state changes can also come
  // from the record kinds alone.
  if (!gHooks.decodeStateChange || !reader || !taskId || !state) return 0;
  std::uint32_t id = 0;
  std::uint32_t s = 0;
  const int n = gHooks.decodeStateChange(record, reader, callData, id, s);
  // The caller's outputs stay untouched unless records were taken.
  if (n <= 0) return 0;
  *taskId = id;
  *state = s;
  return n;
}

int TASK_ExtQueryTask(std::uint32_t task) {
  const TaskTraceHooks& hooks = TASK_TraceHooks();
  return hooks.queryTask ? hooks.queryTask(task) : 1;
}

int TASK_UnwindHook(std::int32_t record, TaskRecordReader reader, TaskExtCallData* callData, std::uint32_t* taskId) {
  // Cleared before the checks, so unlike in TASK_DecodeStateChange a miss leaves 0 here.
  if (taskId) *taskId = 0;
  if (!gHooks.unwindHook || !reader || !taskId) return 0;
  std::uint32_t id = 0;
  const int n = gHooks.unwindHook(record, reader, callData, id);
  if (n <= 0) return 0;
  *taskId = id;
  return n;
}

int TASK_UnwindSwitchFrame(const TraceObject* object, std::int32_t record, TaskRecordReader reader,
                           TaskExtCallData* callData, std::uint32_t* service, std::uint32_t* bits) {
  if (service) *service = 0;
  if (bits) *bits = 0;
  // Bits of 0 can also accompany a recognised switch, so callers must test the returned count to
  // tell a miss.
  if (!gHooks.unwindSwitchFrame || !reader || !service || !bits) return 0;
  std::uint32_t address = 0;
  std::uint32_t kind = 0;
  const int n = gHooks.unwindSwitchFrame(object, record, reader, callData, address, kind);
  if (n <= 0) return 0;
  *service = address;
  *bits = kind;
  return n;
}
