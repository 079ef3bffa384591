// The task awareness core: the shared state, the sources in their order of
// answering, the resets and the small services other parts call.
#include "rtos/task.h"

#include <array>
#include <cstring>

#include "core/cbf.h"
#include "core/zevfunc.h"

namespace {

TaskAwareness gState;
std::array<TaskSource, kTaskSourceCount> gSources{};
TaskDefinitionLoader gDefinitionLoader = nullptr;
TaskOrtiLoader gOrtiLoader = nullptr;
CommandEntry* gOther = nullptr;

}  // namespace

TaskAwareness& TASK_State() { return gState; }

void TASK_RegisterSource(TaskSourceKind kind, const TaskSource& source) {
  gSources[static_cast<std::size_t>(kind)] = source;
}
const TaskSource& TASK_Source(TaskSourceKind kind) { return gSources[static_cast<std::size_t>(kind)]; }

void TASK_RegisterDefinitionLoader(TaskDefinitionLoader loader) { gDefinitionLoader = loader; }
void TASK_RegisterOrtiLoader(TaskOrtiLoader loader) { gOrtiLoader = loader; }

bool TASK_IsDefinitionHeader(const std::uint8_t* bytes, std::size_t length) {
  if (length < 32) return false;
  char text[32];
  std::memcpy(text, bytes, sizeof text);
  if (text[31] != '\0') return false;
  std::string expected = kTaskDefinitionHeader;
  expected.resize(30, ' ');
  expected += '\x1A';
  return std::strcmp(text, expected.c_str()) == 0;
}

CommandEntry TASK_CommandTable[] = {
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int TASK_CmdGroup(std::uintptr_t table) { return CBF_SubCommand(table); }
void TASK_SetOtherCommands(CommandEntry* table) { gOther = table; }
CommandEntry* TASK_OtherCommands() { return gOther; }

void TASK_ResetDefinition() {}
void TASK_ResetAll() {}
ScriptFunctionEntry* TASK_UserFunctionRow(int) { return nullptr; }
void TASK_RestoreUserFunctionRows() {}

bool TASK_IsAwarenessActive() { return false; }
AccessWord TASK_GetMemoryAccess() { return gState.accessClass != 0 ? gState.accessClass : kTaskDataAccess; }
int TASK_InvalidateCurrent() { return -1; }
int TASK_InvalidateTaskList() { return 0; }
void TASK_InvalidateTaskListQuiet() {}
int TASK_GetCurrentMagic(AddressValue&) { return 0; }
int TASK_ResolveMagicLocation(AddressValue&) { return 0; }
bool TASK_ReadCurrentTask(std::uint32_t& magic) {
  magic = gState.otherMagic;
  return false;
}
std::uint32_t TASK_ParseTaskArg() { return gState.otherMagic; }
bool TASK_GetTaskContext(std::uint32_t, std::vector<TaskRegisterValue>&) { return false; }
bool TASK_HasContextService() { return false; }
bool TASK_ExtHasSpacePageList() { return false; }
bool TASK_ExtHasTaskHasStack() { return false; }
bool TASK_ExtHasGetSpaceIdInfo() { return false; }
bool TASK_ExtHasTaskSpaceId() { return false; }
bool TASK_ExtHasTaskTraceId() { return false; }
bool TASK_ExtHasHardwareThread() { return false; }
bool TASK_ExtHasTaskTtb() { return false; }
bool TASK_ExtHasMemModRequest() { return false; }

void TASK_RefreshTaskList() {}
void TASK_MarkSelected() {}
const std::vector<TaskListEntry>& TASK_TaskList() {
  static const std::vector<TaskListEntry> empty;
  return empty;
}
int TASK_TaskListStatus() { return 0; }
int TASK_ListMagics(std::vector<std::uint32_t>&) { return 0; }
int TASK_ListTaskMagics(std::vector<std::uint32_t>&) { return 0; }
std::int32_t TASK_GetTaskId(std::uint32_t) { return -1; }
std::string TASK_FormatName(std::uint32_t, bool*) { return std::string(); }
std::string TASK_FormatNameForSearch(std::uint32_t) { return std::string(); }
std::string TASK_FormatNameQuoted(std::uint32_t) { return std::string(); }
std::string TASK_FormatNameCached(std::uint32_t) { return std::string(); }
std::string TASK_BuildNameList(std::size_t) { return std::string(); }
std::uint32_t TASK_FindMagicByName(const char*) { return gState.otherMagic; }
std::int32_t TASK_FindSpaceIdByName(const char*) { return -1; }
std::int32_t TASK_FindIdByName(const char*) { return 0; }
std::int32_t TASK_FindIdByMagic(std::uint32_t) { return -1; }
std::string TASK_CopyListName(std::uint32_t) { return std::string(); }
void TASK_DropAliases() {}

void TASK_RegisterDevice() {}
