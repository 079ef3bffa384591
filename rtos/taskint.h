// What the files of the task awareness share among themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtos/task.h"

TaskDefinitionLoader TASK_DefinitionLoader();
TaskOrtiLoader TASK_OrtiLoader();
// A target monitor is active or the system runs through a target agent.
bool TASK_MonitorOrAgent();
// The one-entry cache of TASK_FormatNameCached is forgotten.
void TASK_InvalidateNameCache();

// The answers of the loaded descriptions (not the monitor) in their order.
int TASK_SourceListMagics(std::vector<std::uint32_t>& out);
bool TASK_SourceTaskId(TaskSourceKind kind, std::uint32_t magic, std::int32_t& id, int& memoryStatus);
bool TASK_SourceTaskName(TaskSourceKind kind, std::uint32_t magic, TaskNameAnswer& out, int& memoryStatus);
bool TASK_EqualsIgnoreCase(const std::string& a, const char* b);
// A magic as the lists show it: 8 hex digits.
std::string TASK_Hex8(std::uint32_t value);

// The entry of the task list cache with the id (null when none).
const TaskListEntry* TASK_FindEntryById(std::int32_t id);

// The monitor's task requests (code 34).
inline constexpr std::uint8_t kTaskMonitorCode = 34;
inline constexpr std::uint8_t kTaskSubFile = 248;
inline constexpr std::uint8_t kTaskSubList = 250;
inline constexpr std::uint8_t kTaskSubSelect = 252;
inline constexpr std::uint8_t kTaskSubDetach = 253;
// The selected task of the monitor or agent (-1 none).
std::int32_t& TASK_SelectedTask();
void TASK_MonitorSelectTask(std::int32_t id, std::int32_t space, const std::string& name);

// The command handlers of the monitor requests.
int TASK_CmdRun(std::uintptr_t);
int TASK_CmdKill(std::uintptr_t);
int TASK_CmdInstall(std::uintptr_t);
int TASK_CmdCopyUp(std::uintptr_t);
int TASK_CmdCopyDown(std::uintptr_t);
int TASK_CmdSelect(std::uintptr_t);
int TASK_CmdDetach(std::uintptr_t);
// TASK.List and the TASK.NAME group.
int TASK_CmdList(std::uintptr_t);
extern CommandEntry TASK_NameTable[];


// The name aliases (TASK.NAME): false when the name is too long.
struct TaskAliasLine {
  std::uint32_t magic = 0;
  std::string name;
  bool automatic = false;
};
bool TASK_SetAlias(std::uint32_t magic, const std::string& name);
void TASK_DeleteAlias(std::uint32_t magic);
std::vector<TaskAliasLine> TASK_AliasLines();
// The name list that the extension's task names share with the aliases:
// the name of a magic and whether it was remembered from a description
// (false: the user gave it); false when the magic has none.
bool TASK_LookupAlias(std::uint32_t magic, std::string& name, bool& automatic);
// Remembers a description's name of a task (a user's alias stays).
void TASK_RememberAutomaticName(std::uint32_t magic, const std::string& name);
// Whether the list was refilled since the last question.
bool TASK_TaskListRefilled();
// TASK.SELect without monitor: the register views show the task's registers.
int TASK_ShowTaskRegisters(std::uint32_t magic);
