// Task awareness: which tasks of a real-time operating system exist on the
// target, which one runs, their names, ids, address spaces, stacks and saved
// registers.
//
// Three descriptions can be loaded (a task definition by TASK.CONFIG, an
// RTOS extension, an ORTI file by TASK.ORTI); a target monitor or agent can
// report tasks by itself.  Every question is answered by the first of them
// that has an answer, always in this order: monitor or agent, definition,
// extension, ORTI.  The definition and the ORTI code plug in by registering a
// TaskSource (TASK_RegisterSource) at start-up; an entry left null means
// "this source has no answer to that question".
//
// The awareness state is one record (TASK_State).  Caches of task data are
// keyed by awarenessGeneration and by the register-state counter of run
// control; windows of a loaded description keep definitionGeneration and
// stop drawing when it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "symbols/symautoload.h"
#include <string>

#include "core/host/address.h"

struct CommandEntry;
struct ScriptFunctionEntry;

// ---- Task magics ------------------------------------------------------------------------------
// The magic identifies a task everywhere (lists, trace, breakpoints, register
// contexts).  Two values are reserved: "(other)" (no or unknown task) and
// "(kernel)"; they are 0 and 1, or 0x80000000 and 0x80000001 while an ORTI
// description is loaded.
inline constexpr std::uint32_t kTaskOtherMagicPlain = 0, kTaskKernelMagicPlain = 1;
inline constexpr std::uint32_t kTaskOtherMagicOrti = 0x80000000u, kTaskKernelMagicOrti = 0x80000001u;

inline constexpr int kTaskConfigValues = 20;
// The default access classes of task data (TASK_GetMemoryAccess).
inline constexpr AccessWord kTaskDataAccess = 0x21000000u;
inline constexpr AccessWord kTaskRunTimeAccess = 0xA1000000u;

// ---- The awareness state ----------------------------------------------------------------------
struct TaskAwareness {
  std::uint32_t otherMagic = kTaskOtherMagicPlain;
  std::uint32_t kernelMagic = kTaskKernelMagicPlain;
  // The numbers after the file name of TASK.CONFIG (missing ones 0); value 0
  // doubles as the address of the current-task variable.
  std::int32_t configValues[kTaskConfigValues] = {};
  // Published to the windows of a loaded description: TASK.CONFIG advances
  // definitionCounter (from 0), TASK.ORTI ortiCounter (from 0x80000000).
  std::uint32_t definitionGeneration = 0;
  std::uint32_t definitionCounter = 0;
  std::uint32_t ortiCounter = 0x80000000u;
  // Advanced by TASK.RESET and the extension reset; keys the task caches.
  std::uint32_t awarenessGeneration = 0;
  // TASK.ACCESS (0: the default rules of TASK_GetMemoryAccess).
  AccessWord accessClass = 0;
  // The extension came through TASK.CONFIG.
  bool extensionByConfig = false;
  // The current-task cache: generation (-1 invalid), run control's register
  // state when filled, result and the variable's address.
  std::int64_t currentGeneration = -1;
  std::uint32_t currentRegisterState = 0;
  int currentResult = 0;
  AddressValue currentAddress{};
  // The magic that TASK_ParseTaskArg gave last.
  std::uint32_t lastParsedTask = 0;
  // The space id of the current task that TASK_ReadCurrentTask found last
  // (low 16 bits; -1 unknown): what the MMU code reads.
  std::int32_t currentSpaceId = -1;
};
TaskAwareness& TASK_State();

// ---- Task list entries ------------------------------------------------------------------------
inline constexpr std::size_t kTaskListMax = 1024;
inline constexpr std::size_t kTaskNameMax = 255;
inline constexpr std::size_t kTaskShortNameMax = 32;

struct TaskListEntry {
  std::uint32_t magic = 0;
  std::int32_t id = -1;       // -1 unknown
  std::int32_t space = -1;    // address-space id, -1 unknown
  std::uint32_t traceId = 0;  // equal to magic unless the source gives another
  std::int32_t core = -1;     // hardware thread or core, -1 none
  std::uint32_t stop = 0;     // 1: the task is stopped
  std::uint32_t sel = 0;      // 1: the selected task
  char name[kTaskNameMax + 1] = {};
  char shortName[kTaskShortNameMax + 1] = {};
};

// One register of a task's saved context: its name as the register view
// knows it ("PC", "SP", "R16" ...), a value and a kind: 0 the value is the
// register's value; 1-4 the register is saved in target memory at the value
// as a byte, 16-bit, 24-bit or 32-bit word.
struct TaskRegisterValue {
  std::string name;
  std::uint64_t value = 0;
  std::uint32_t kind = 0;
};
inline constexpr std::size_t kTaskContextMax = 200;

// ---- Sources of task data ---------------------------------------------------------------------
enum class TaskSourceKind { Monitor = 0, Definition = 1, Extension = 2, Orti = 3 };
inline constexpr int kTaskSourceCount = 4;

// The result of a name question: found, with the name and whether it is shown
// in double quotes (names are, numbers are not).
struct TaskNameAnswer {
  bool found = false;
  std::string name;
  bool quoted = true;
};

struct TaskSource {
  // A description of this kind is loaded (the source answers at all).
  bool (*active)() = nullptr;
  // The location of the current-task variable: its size 1..4 and address,
  // 0 when this source does not know it (TASK_ResolveMagicLocation).
  int (*magicLocation)(AddressValue& out) = nullptr;
  // The magics of all tasks, appended to out; the count, -1 on failure.
  int (*listMagics)(std::vector<std::uint32_t>& out) = nullptr;
  // The id of a task; false when this source gives none.  memoryStatus
  // receives the memory-read status of a definition program (2 or more is
  // failure) and stays 0 for others.
  bool (*taskId)(std::uint32_t magic, std::int32_t& id, int& memoryStatus) = nullptr;
  // The name of a task.  For the definition: the task-name program; a
  // memoryStatus of 2 or more means the target could not be read.
  bool (*taskName)(std::uint32_t magic, TaskNameAnswer& out, int& memoryStatus) = nullptr;
  // A task by name (the string form of TASK_ParseTaskArg): true and its magic.
  bool (*findByName)(const char* name, std::uint32_t& magic) = nullptr;
  // The saved register context of a task; false when this source has none.
  bool (*taskContext)(std::uint32_t magic, std::vector<TaskRegisterValue>& out) = nullptr;
  // This source keeps saved contexts (TASK_HasContextService).
  bool (*hasContexts)() = nullptr;
  // Stack bounds of a task: saved sp (0 unknown), the upper and the lower
  // end; false when unknown.
  bool (*stackBounds)(std::uint32_t magic, std::uint32_t& sp, std::uint32_t& high, std::uint32_t& low) = nullptr;
  // A user function of this source by name ("TASK.CONFIG" asked with "magic"
  // and "magicsize"): true and its numeric result when it exists.
  bool (*callFunction)(const char* name, const char* argument, std::uint64_t& result) = nullptr;
  // The source's part of the definition reset / of TASK_ResetAll.
  void (*reset)() = nullptr;
  // Hook program 1 (the definition) or the analyzer-statistics service (the
  // extension) exists (TASK_IsAwarenessActive).
  bool (*analysisActive)() = nullptr;
};
// Replaces the whole record of a kind (called once at start-up).
void TASK_RegisterSource(TaskSourceKind kind, const TaskSource& source);
const TaskSource& TASK_Source(TaskSourceKind kind);

// ---- The TASK group ---------------------------------------------------------------------------
// The TASK command table and its handler (hung under "TASK" by
// TASK_RegisterDevice).
extern CommandEntry TASK_CommandTable[];
int TASK_CmdGroup(std::uintptr_t table);
// The nested "  other  " row: the commands a loaded description adds.  Null
// hides the row (flag 0x40); a table shows it.
void TASK_SetOtherCommands(CommandEntry* table);
CommandEntry* TASK_OtherCommands();

// The file reader of TASK.CONFIG hands a task definition to its loader: the
// whole file (header included).  The loader raises "#task_taskder" (after the
// definition reset) on failure.  Registered by the definition code.
using TaskDefinitionLoader = void (*)(const std::vector<std::uint8_t>& file);
void TASK_RegisterDefinitionLoader(TaskDefinitionLoader loader);
// TASK.ORTI hands the file name to the ORTI reader (which builds its
// commands and functions).
using TaskOrtiLoader = void (*)(const std::string& path);
void TASK_RegisterOrtiLoader(TaskOrtiLoader loader);

// The header text of task definition files and its test on the first 40 bytes.
inline constexpr char kTaskDefinitionHeader[] = "korvane task definition";
bool TASK_IsDefinitionHeader(const std::uint8_t* bytes, std::size_t length);

// ---- Resets -----------------------------------------------------------------------------------
// The definition reset: every source's reset, the other row hidden, the
// user-function rows named "TASK.F1".."TASK.F4" again, configValues 0-2 cleared.
void TASK_ResetDefinition();
// TASK.RESET, the system reset of run control.
void TASK_ResetAll();
// The user-function rows of the script-function table ("TASK.F1".."TASK.F4"):
// the definition code names them; the reset gives them their names back.
ScriptFunctionEntry* TASK_UserFunctionRow(int index);
void TASK_RestoreUserFunctionRows();

// ---- Services ---------------------------------------------------------------------------------
bool TASK_IsAwarenessActive();
AccessWord TASK_GetMemoryAccess();
int TASK_InvalidateCurrent();
int TASK_InvalidateTaskList();
void TASK_InvalidateTaskListQuiet();
int TASK_GetCurrentMagic(AddressValue& out);
int TASK_ResolveMagicLocation(AddressValue& out);
// The current task: true when known (read from the current-task variable).
// Also finds the current space id while the MMU has task tables, publishes
// it (TASK_CurrentSpaceId) and, given a register context, stores it there.
bool TASK_ReadCurrentTask(std::uint32_t& magic, std::uint32_t* context = nullptr);
// The space id published by the last TASK_ReadCurrentTask; -1 unknown.
std::int32_t TASK_CurrentSpaceId();
// The MMU code walks task tables: its translations are dropped and the
// current task and space id of the registers read again.
void TASK_UpdateMmuContext();
std::uint32_t TASK_ParseTaskArg();
bool TASK_GetTaskContext(std::uint32_t magic, std::vector<TaskRegisterValue>& out);
bool TASK_HasContextService();
// Predicates on registered extension services.
bool TASK_ExtHasSpacePageList();
bool TASK_ExtHasTaskHasStack();
bool TASK_ExtHasGetSpaceIdInfo();
bool TASK_ExtHasTaskSpaceId();
bool TASK_ExtHasTaskTraceId();
bool TASK_ExtHasHardwareThread();
bool TASK_ExtHasTaskTtb();
bool TASK_ExtHasMemModRequest();
// The process list of the extension for autoloading (its modules); false:
// no list.
bool TASK_ExtReadProcessList(std::vector<AutoLoadProcess>& out, bool* changed);

// ---- Task list and names ----------------------------------------------------------------------
void TASK_RefreshTaskList();
void TASK_MarkSelected();
// The cache (refreshed by TASK_RefreshTaskList); status 1 filled, -1 failed.
const std::vector<TaskListEntry>& TASK_TaskList();
int TASK_TaskListStatus();
int TASK_ListMagics(std::vector<std::uint32_t>& out);
int TASK_ListTaskMagics(std::vector<std::uint32_t>& out);
std::int32_t TASK_GetTaskId(std::uint32_t magic);
// The display name; quoted tells whether it is shown in double quotes.
std::string TASK_FormatName(std::uint32_t magic, bool* quoted = nullptr);
std::string TASK_FormatNameForSearch(std::uint32_t magic);
std::string TASK_FormatNameQuoted(std::uint32_t magic);
std::string TASK_FormatNameCached(std::uint32_t magic);
std::string TASK_BuildNameList(std::size_t size);
std::uint32_t TASK_FindMagicByName(const char* name);
std::int32_t TASK_FindSpaceIdByName(const char* name);
std::int32_t TASK_FindIdByName(const char* name);
std::int32_t TASK_FindIdByMagic(std::uint32_t magic);
std::string TASK_CopyListName(std::uint32_t magic);
// Name aliases (TASK.NAME).
void TASK_DropAliases();
// The Tasks menu of the state line's task field: kind 1 fills the list
// (one entry per task, the first 32, and "more..."), kind 4 runs
// "TASK.List"; 0 when nothing was built.
struct EmuPopupList;
int TASK_TasksPopup(int kind, EmuPopupList* list);

// ---- Start-up ---------------------------------------------------------------------------------
// Hangs the TASK group under the debugger device and registers the services
// that run control and the views call; called once after EMU_RegisterDevice.
void TASK_RegisterDevice();

// ---- Script functions and STOre -----------------------------------------------------------------
// TASK.MAGIC(name), TASK.SPACEID(name), TASK.ID(name), TASK() and
// TASK.NAME(magic) of the debugger's script-function table.
void TASK_FnMagic(void* result, const void* const* arguments);
void TASK_FnSpaceId(void* result, const void* const* arguments);
void TASK_FnId(void* result, const void* const* arguments);
void TASK_FnTask(void* result, const void* const* arguments);
void TASK_FnName(void* result, const void* const* arguments);
// The STOre writer of the TASK settings: "TASK.RESET" and an empty line.
int TASK_StoreSetup(std::uintptr_t);
