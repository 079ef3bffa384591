// ORTI's answers to the task core.
#include "rtos/ortitask.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/zevfunc.h"
#include "rtos/orti.h"
#include "rtos/ortieval.h"
#include "rtos/task.h"
#include "rtos/taskstack.h"

namespace {

// Answers both the active and the analysisActive slot of the source, so the two agree.
bool Active() { return ORTI_IsActive(); }

// Passes on a size of 1 to 4 bytes. Any other result, such as 8 or a negative one, becomes 0; out
// is handed to ORTI before that check, so use it only with a nonzero size.
int MagicLocation(AddressValue& out) {
  const std::int32_t size = ORTI_CurrentTaskVariable(&out);
  return size >= 1 && size <= 4 ? size : 0;
}

// Appends to out and leaves earlier entries in place. -1 means that the enumeration failed, while
// 0 is a valid empty list.
int ListMagics(std::vector<std::uint32_t>& out) {
  std::vector<std::uint32_t> magics;
  if (!ORTI_ListTasks(&magics)) return -1;
  out.insert(out.end(), magics.begin(), magics.end());
  return static_cast<int>(magics.size());
}

bool TaskName(std::uint32_t magic, TaskNameAnswer& out, int& memoryStatus) {
  memoryStatus = 0;
  if (!ORTI_State().runningTask.known) return false;
  out.found = true;
  out.name = ORTI_FormatTaskName(magic);
  // A name from the enumeration is quoted; a number is not.
  std::vector<std::uint32_t> magics;
  // The name has to lead back to this very magic: where two tasks share a name, at most one of
  // them is quoted.
  out.quoted = ORTI_ListTasks(&magics) && ORTI_FindTaskByName(out.name) == magic && out.name.rfind("0x", 0) != 0;
  return true;
}

bool FindByName(const char* name, std::uint32_t& magic) {
  // kOrtiOtherMagic doubles as "no such task", and magic holds it when the answer is false.
  magic = ORTI_FindTaskByName(name);
  return magic != kOrtiOtherMagic;
}

bool TaskContext(std::uint32_t magic, std::vector<TaskRegisterValue>& out) {
  std::vector<OrtiContextEntry> entries;
  std::vector<std::string> names;
  if (ORTI_GetTaskContextNamed(magic, &entries, &names) == 0) return false;
  // names runs parallel to entries. The cap counts what out already held, and surplus registers
  // are dropped without an error.
  for (std::size_t i = 0; i < entries.size() && out.size() < kTaskContextMax; ++i)
    out.push_back({names[i], entries[i].value, 0});
  return true;
}

bool HasContexts() { return ORTI_HasContexts(); }

bool StackBounds(std::uint32_t magic, std::uint32_t& sp, std::uint32_t& high, std::uint32_t& low) {
  OrtiStackBounds bounds;
  ORTI_StackBounds(static_cast<std::int32_t>(magic), &bounds);
  // The bounds are wider than 32 bits, so a high end that would be cut by the cast below counts as
  // no answer.
  if (bounds.magic == kOrtiOtherMagic || bounds.high > 0xFFFFFFFFu) return false;
  sp = 0;
  high = static_cast<std::uint32_t>(bounds.high);
  low = static_cast<std::uint32_t>(bounds.low);
  return true;
}

bool CallFunction(const char* name, const char* argument, std::uint64_t& result) {
  // False leaves the name to others; result is then untouched.
  if (!ORTI_IsActive() || std::strcmp(name, "TASK.CONFIG") != 0) return false;
  result = static_cast<std::uint64_t>(ORTI_ConfigValue(argument ? argument : ""));
  return true;
}

void Reset() { ORTI_Reset(); }

std::uint32_t LoadCounter() { return TASK_State().definitionGeneration; }

}  // namespace

void ORTI_Load(const std::string& path) {
  // The file comes first: the commands are built from what it defines, and
  // ORTI_SetupConfigFunction does nothing unless ORTI is active by then.
  ORTI_ReadFile(path.c_str());
  TASK_SetOtherCommands(ORTI_BuildCommands());
  ORTI_SetupConfigFunction();
}

void ORTI_SetupConfigFunction() {
  if (!ORTI_IsActive()) return;
  ScriptFunctionEntry* row = TASK_UserFunctionRow(0);
  if (!row) return;
  // Clears the whole field, so no tail of a longer earlier name stays behind; the copy below
  // brings its own terminating zero.
  std::memset(row->name, 0, sizeof row->name);
  std::memcpy(row->name, "TASK.CONFIG", sizeof "TASK.CONFIG");
  row->resultType = 3;
  row->argumentCount = 1;
  row->argumentTypes[0] = 7;
  for (int i = 1; i < kScriptFunctionMaxArgs; ++i) row->argumentTypes[i] = 0;
}

void ORTI_Register() {
  TaskSource source;
  source.active = &Active;
  source.magicLocation = &MagicLocation;
  source.listMagics = &ListMagics;
  source.taskName = &TaskName;
  source.findByName = &FindByName;
  source.taskContext = &TaskContext;
  source.hasContexts = &HasContexts;
  source.stackBounds = &StackBounds;
  source.callFunction = &CallFunction;
  source.reset = &Reset;
  source.analysisActive = &Active;
  TASK_RegisterSource(TaskSourceKind::Orti, source);
  TASK_RegisterOrtiLoader(&ORTI_Load);
  ORTI_SetGenerationSource(&LoadCounter);
  ORTI_SetPatternSetter(&TASK_SetStackPattern);
  // TASK.STacK, whose row the task group keeps for it.
  for (CommandEntry* row = TASK_CommandTable; row->flags != 0; ++row)
    if (row->shortName && std::strcmp(row->shortName, "STK") == 0) {
      row->value = CBF_TableValue(TASK_StackTable);
      row->handler = &CBF_SubCommand;
      row->flags &= ~kCmdDisabled;
    }
}
