// The task query of an awareness extension: asked by the task variants of
// the nesting analysis whether a task identifier is counted.  An extension
// that provides the query registers it; until one does, every task counts.
#pragma once

#include <cstdint>

// The extension's query "i" for a task identifier: its answer (non-zero:
// the task is counted), 0 when the call fails.
using TaskQueryHook = int (*)(std::uint32_t task);
// Replaces the query (null: none loaded).
void TASK_RegisterTaskQuery(TaskQueryHook query);

// Runs the query for a task identifier and returns its answer; 1 when no
// query is loaded.
int TASK_ExtQueryTask(std::uint32_t task);
