// Finding and creating the task records of the task analyses.
#include "trace/stat/stattask.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/host/fmt.h"
#include "rtos/task.h"
#include "rtos/tasktrace.h"
#include "trace/stat/statitem.h"

namespace {

// Finds the record of a task by scanning taskRecords and, on a miss, builds a new one in memory
// from the entry pool, names it and appends it. The position in taskRecords is stored in the
// record as recordIndex, so other per-task tables can be addressed by it. A context without nest
// stacks but with entries also gets an entry for the new task. Existing records come back
// unchanged: their name and times are not touched.
void NameTask(const StatContext& c, StatTaskRecord& t, std::uint32_t id, int unnamed, const char* groupName) {
  char* text = t.taskText;
  const std::size_t room = sizeof t.taskText;
  if (unnamed) {
    char hex[16] = {};
    FMT_HexPrefixed(hex, id);
    std::snprintf(text, room, "unknown:%s", hex);
  } else if (groupName) {
    std::snprintf(text, room, "group \"%s\"", groupName);
  } else if (id == TASK_RootId()) {
    std::snprintf(text, room, "(root)");
  } else if (id == TASK_KernelId()) {
    std::snprintf(text, room, "(kernel)");
  } else if (c.variant == 3) {
    TASK_FormatServiceName(text, room, id);
  } else {
    std::snprintf(text, room, "%s", TASK_FormatName(id).c_str());
  }
}

// An analysis without frame stacks but with an entry table (the task-state
// statistic) gives the task an entry of its own, and the task has been
// undefined from the start of the range up to its first appearance.
void AddTaskEntry(StatContext& c, StatTaskRecord& t, const char* groupName, std::int64_t time,
                  std::int64_t startTime) {
  t.taskEntry = STAT_FindOrAddNestEntry(c, nullptr, groupName, &t, nullptr, 0, 0, 0, kTracePositionUnset);
  if (t.taskEntry) {
    t.taskEntry->address = t.taskId;
    if (c.variant < 2 || c.variant > 4) ++t.taskEntry->openStartCount;
  }
  StatStateTime& undefined = t.stateTimes[kStatTaskUndefined];
  // The stay is counted even if one of the times is unset; its length then remains zero. A task
  // first met at 500 in a range starting at 200 gets total and longest 300.
  undefined.count = 1;
  if (!TRACE_TimeIsUnset(time) && !TRACE_TimeIsUnset(startTime))
    undefined.total = undefined.longest = time - startTime;
}

}  // namespace

StatTaskRecord* STAT_FindOrAddTask(StatContext& c, int, std::uint32_t id, int unnamed, const char* groupName,
                                   std::int64_t time, std::int64_t startTime) {
  // Bounded by the vector's size as well as by taskLimit, so no index below can leave taskRecords.
  const std::int32_t limit = std::min<std::int32_t>(c.taskLimit, static_cast<std::int32_t>(c.taskRecords.size()));
  const std::int32_t count = std::min(c.taskRecordCount, limit);
  if (id != TASK_RootId() || unnamed) {
    for (std::int32_t i = 0; i < count; ++i) {
      StatTaskRecord* t = c.taskRecords[static_cast<std::size_t>(i)];
      if (t && t->taskId == id) return t;
    }
  } else if (count > 0 && c.taskRecords[0]) {
    return c.taskRecords[0];
  }
  if (count >= limit || !c.entryPool) return nullptr;
  void* memory = MEM_PoolAlloc(c.entryPool, sizeof(StatTaskRecord));
  if (!memory) return nullptr;
  // Constructed in place: the memory belongs to the pool, so the record must not be deleted on its
  // own.
  auto* t = new (memory) StatTaskRecord();
  NameTask(c, *t, id, unnamed, groupName);
  t->taskId = id;
  t->stateSince = time;
  t->recordIndex = count;
  // Each record owns kStatStackFrames consecutive places; record 2 starts at 2 * kStatStackFrames.
  t->stackBase = count * kStatStackFrames;
  c.taskRecords[static_cast<std::size_t>(count)] = t;
  c.taskRecordCount = count + 1;
  if (c.nestStacks.empty() && c.HasEntries()) AddTaskEntry(c, *t, groupName, time, startTime);
  return t;
}
