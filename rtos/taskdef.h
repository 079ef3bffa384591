// Task definition files: the loader, the loaded definition, how its
// programs run for each purpose, the commands and windows it adds, its four
// script functions, and TASK.MTXTRC.
//
// A file is a 40-byte header ("korvane task definition", 0x1A, 0x00, the
// number of command records it may hold) followed by records of
//   type (1), unused (1), length of the whole record (2), parameters (4),
//   payload
// up to an end record (type 0).  Programs are used in place in the loaded
// image: each is an image offset where the machine (rtos/taskmachine.h)
// starts.  The loader refuses a file ("#task_taskder") whose records do not
// lie wholly inside it, whose record length is below 8, whose names or
// programs reach past it, that holds a wrong type or too many command or
// function records, or that ends without an end record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "rtos/taskmachine.h"

struct TraceObject;

inline constexpr std::size_t kTaskDefinitionHeaderSize = 40;
inline constexpr std::size_t kTaskRecordHeaderSize = 8;
inline constexpr int kTaskUserFunctions = 4;
inline constexpr int kTaskHooks = 4;
inline constexpr std::size_t kTaskDataArea = 1024;

enum class TaskRecordType : std::uint8_t {
  End = 0,
  Command = 1,
  TaskId = 2,
  TaskName = 3,
  Function = 7,
  Hook0 = 8,
  Hook1 = 9,
  Hook2 = 10,
  Hook3 = 11,
  TaskList = 12,
};

struct TaskDefinitionCommand {
  std::string shortName;
  std::string longName;
  std::string label;
  std::size_t program = 0;
};

struct TaskDefinitionFunction {
  std::string name;
  std::uint8_t resultType = 0;
  std::uint8_t descriptor = 0;
  std::uint8_t firstType = 0;   // 0 none
  std::uint8_t secondType = 0;  // 0 none
  std::size_t program = 0;
  int ArgumentCount() const { return firstType == 0 ? 0 : secondType != 0 ? 2 : 1; }
};

struct TaskDefinition {
  std::vector<std::uint8_t> image;  // the whole file, header included
  std::size_t commandCapacity = 0;  // header byte 32
  std::vector<TaskDefinitionCommand> commands;
  std::optional<std::size_t> taskIdProgram;
  std::optional<std::size_t> taskNameProgram;
  std::optional<std::size_t> taskListProgram;
  std::array<std::optional<std::size_t>, kTaskHooks> hookEntry{};
  std::array<std::optional<std::size_t>, kTaskHooks> hookContinuation{};
  std::vector<TaskDefinitionFunction> functions;  // at most four
};

// Reads the records of a whole file into out; false when the file is refused.
bool TASK_ParseDefinition(std::vector<std::uint8_t> file, TaskDefinition& out);

// ---- The loaded definition -------------------------------------------------------------------
// Loads a whole file (TASK.CONFIG's loader): on failure the definition is
// reset and "#task_taskder" raised.
void TASK_LoadDefinition(const std::vector<std::uint8_t>& file);
// The loaded definition; null when none is loaded.
const TaskDefinition* TASK_LoadedDefinition();
// Frees the loaded definition and hides its commands (the definition's part
// of the definition reset).
void TASK_FreeDefinition();
// Counts every load and free of a definition (what was made for one
// definition is stale once it moved on).
std::uint32_t TASK_DefinitionLoadCount();
// A machine over the loaded image with the awareness' services.
TaskMachine TASK_DefinitionMachine();

// ---- Running its programs ---------------------------------------------------------------------
// Hook n over data (the trace reader and record for the hook's trace
// instructions); stores the continuation; false when hook n is not defined.
bool TASK_RunHook(std::span<std::uint8_t> data, int n, TraceObject* trace = nullptr,
                  std::int32_t record = TRACE_UNSET);
// Hook n of a trace analysis over data, its entry or (continuation) the
// continuation its entry left, with the analysis' record reader as the trace
// cursor from record on.  The cursor's final record goes to *finalRecord and
// the offset behind the RETURN that ended the run to *returned (none when
// the run ended any other way).  False when hook n (or its continuation) is
// not defined.
bool TASK_RunTraceHook(std::span<std::uint8_t> data, int n, bool continuation,
                       int (*reader)(std::int32_t record, TraceRecord* destination), std::int32_t record,
                       std::int32_t* finalRecord, std::optional<std::size_t>* returned);
// Runs the program at an image offset that a hook returned (the print part
// of hook 0) over data, drawing into the current output cursor; false when
// no definition is loaded.
bool TASK_RunHookPrinter(std::span<std::uint8_t> data, std::size_t program);
bool TASK_PrepareModuleList(std::span<std::uint8_t> data);
bool TASK_GetModuleList(std::span<std::uint8_t> data);
// One step of the task list: words 0..3 (magic, saved sp, stack high, stack
// low) into out; the next magic, or otherMagic at the end.
struct TaskEnumeration {
  std::uint32_t magic = 0;
  std::uint32_t sp = 0;
  std::uint32_t high = 0;
  std::uint32_t low = 0;
};
std::uint32_t TASK_EnumerateTask(std::uint32_t magic, TaskEnumeration& out);
// The task-id and task-name programs; memoryStatus as the machine left it.
bool TASK_DefinitionTaskId(std::uint32_t magic, std::int32_t& id, int& memoryStatus);
bool TASK_DefinitionTaskName(std::uint32_t magic, std::string& name, int& memoryStatus);

// An argument of a user function.
struct TaskFunctionArgument {
  bool present = false;
  bool text = false;
  std::uint64_t value = 0;
  std::string string;
};
// The result: a number, or a text for result type 7.
struct TaskFunctionResult {
  std::uint64_t value = 0;
  std::string text;
};
// Runs user function index (0-3); false when it has no program or the run
// gave no result (errorRaised tells that the program raised its error).
bool TASK_CallDefinitionFunction(int index, TaskFunctionResult& out, const TaskFunctionArgument& first,
                                 const TaskFunctionArgument& second, bool* errorRaised = nullptr);
// The user function of that name (e.g. "TASK.CONFIG"); -1 when none.
int TASK_FindDefinitionFunction(const char* name);
// The error text the last user function raised.
const std::string& TASK_DefinitionErrorText();

// ---- Commands and windows ---------------------------------------------------------------------
// The handler of every added command (value: the program's image offset).
int TASK_UserCommand(std::uintptr_t program);
// The command table of the added commands (with its end row); null when none.
CommandEntry* TASK_DefinitionCommands();
// The clickable fields of an added command's window.
const std::vector<TaskField>* TASK_WindowFields(const struct WindowRecord& window);

// TASK.MTXTRC: the window of the machine's instruction ring.
int TASK_CmdMtxtrc(std::uintptr_t);
TaskTraceRing& TASK_MachineTrace();

// ---- Script functions -------------------------------------------------------------------------
void TASK_FnUser0(void* result, const void* const* args);
void TASK_FnUser1(void* result, const void* const* args);
void TASK_FnUser2(void* result, const void* const* args);
void TASK_FnUser3(void* result, const void* const* args);

// ---- Start-up ---------------------------------------------------------------------------------
// Registers the definition as a task source and as TASK.CONFIG's loader.
void TASKDEF_Register();
