// Task definition files handed to the definition loader as TASK.CONFIG
// does, then every program of a loaded file run by the machine: the task
// list from magic 0, the id and name of each task, the user functions with a
// number and with a text, and the hooks.
#include <vector>

#include "core/cbf.h"
#include "rtos/task.h"
#include "rtos/taskdef.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  fuzz::Guarded([] { CBF_Execute("SYStem.Up"); });
  const std::vector<std::uint8_t> file(data, data + size);
  fuzz::Guarded([&] {
    TASK_LoadDefinition(file);
    const TaskDefinition* d = TASK_LoadedDefinition();
    if (!d) return;
    std::uint32_t magic = 0;
    for (int i = 0; i < 8; ++i) {
      TaskEnumeration e;
      const std::uint32_t next = TASK_EnumerateTask(magic, e);
      std::int32_t id = 0;
      int status = 0;
      std::string name;
      TASK_DefinitionTaskId(magic, id, status);
      TASK_DefinitionTaskName(magic, name, status);
      if (next == magic) break;
      magic = next;
    }
    for (int f = 0; f < kTaskUserFunctions; ++f) {
      TaskFunctionArgument number{true, false, 0x10000000, {}};
      TaskFunctionArgument text{true, true, 0, "magic"};
      TaskFunctionResult r;
      TASK_CallDefinitionFunction(f, r, number, number);
      TASK_CallDefinitionFunction(f, r, text, TaskFunctionArgument{});
    }
    std::vector<std::uint8_t> area(kTaskDataArea);
    for (int h = 0; h < kTaskHooks; ++h) TASK_RunHook(area, h);
    TASK_GetModuleList(area);
  });
  TASK_FreeDefinition();
  return 0;
}
