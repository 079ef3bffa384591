// The task query of an awareness extension.
#include "rtos/taskquery.h"

namespace {
TaskQueryHook gQuery = nullptr;
}  // namespace

void TASK_RegisterTaskQuery(TaskQueryHook query) { gQuery = query; }

int TASK_ExtQueryTask(std::uint32_t task) { return gQuery ? gQuery(task) : 1; }
