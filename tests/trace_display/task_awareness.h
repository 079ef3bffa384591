// An RTOS extension whose analysis service is there, for as long as the
// object lives: TASK_IsAwarenessActive() answers true meanwhile.
#pragma once

#include "rtos/task.h"

namespace listtest {

struct TaskAwareness {
  TaskSource saved = TASK_Source(TaskSourceKind::Extension);
  TaskAwareness() {
    TaskSource aware = saved;
    aware.analysisActive = [] { return true; };
    TASK_RegisterSource(TaskSourceKind::Extension, aware);
  }
  ~TaskAwareness() { TASK_RegisterSource(TaskSourceKind::Extension, saved); }
  TaskAwareness(const TaskAwareness&) = delete;
  TaskAwareness& operator=(const TaskAwareness&) = delete;
};

}  // namespace listtest
