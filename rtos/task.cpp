// The task awareness core: the shared state, the sources in their order of
// answering, the resets and the small services other parts call.
#include "rtos/task.h"

#include <array>
#include <cctype>
#include <cstring>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zevfunc.h"
#include "cpu/mmu.h"
#include "emu/emuquery.h"
#include "emu/emurun.h"
#include "emu/emuvco.h"
#include "emu/litecache.h"
#include "emu/mmuwalk.h"
#include "rtos/extcall.h"
#include "rtos/extsvc.h"
#include "rtos/taskdef.h"
#include "rtos/taskint.h"
#include "views/register.h"
#include "views/viewsdevice.h"

namespace {

// Answers questions about the target's tasks by asking the registered sources in a fixed order,
// and keeps the state record they share. Start-up fills gSources; later queries pass over a source
// whose callback for that question is null. The current task takes three steps:
// TASK_ResolveMagicLocation finds its variable, TASK_GetCurrentMagic caches that address, and
// TASK_ReadCurrentTask reads the value and adds the space id. The cached address holds only while
// awarenessGeneration is unchanged, so a reset has to advance that counter or call
// TASK_InvalidateCurrent.
TaskAwareness gState;
std::array<TaskSource, kTaskSourceCount> gSources{};
TaskDefinitionLoader gDefinitionLoader = nullptr;
TaskOrtiLoader gOrtiLoader = nullptr;

// Used by TASK_GetTaskContext and TASK_HasContextService only; the other loops spell out their own
// kinds, so a change here does not reach them.
constexpr TaskSourceKind kOrder[] = {TaskSourceKind::Monitor, TaskSourceKind::Definition,
                                     TaskSourceKind::Extension, TaskSourceKind::Orti};

// A null active callback counts as not loaded here, whereas the query functions further down take
// it as no restriction and go on to ask the source.
bool Active(TaskSourceKind kind) {
  const TaskSource& s = TASK_Source(kind);
  return s.active && s.active();
}

// The four user-function rows ("TASK.F1".."TASK.F4") that a definition
// names: the rows of the debugger's script-function table that carry the
// definition's handlers, so that a renamed row is found by its new name.
ScriptFunctionEntry* FindUserRow(int index) {
  // Rows are matched by handler, and the table ends at the first row with an empty name, so a user
  // row must never be given an empty name.
  static constexpr ScriptFunctionHandler kHandlers[4] = {&TASK_FnUser0, &TASK_FnUser1, &TASK_FnUser2, &TASK_FnUser3};
  for (ScriptFunctionEntry* row = EMU_DebuggerFunctions; row->name[0] != '\0'; ++row)
    if (row->handler == kHandlers[index]) return row;
  return nullptr;
}

void NameUserRow(ScriptFunctionEntry& row, int index) {
  // The handler is kept across the clearing because FindUserRow recognises the row by nothing
  // else; without it the row could not be found again. Index 2 gives "TASK.F3", 8 bytes with the
  // terminator.
  const ScriptFunctionHandler handler = row.handler;
  row = ScriptFunctionEntry{};
  const char name[] = {'T', 'A', 'S', 'K', '.', 'F', static_cast<char>('1' + index), '\0'};
  std::memcpy(row.name, name, sizeof name);
  row.handler = handler;
}


}  // namespace

TaskAwareness& TASK_State() { return gState; }

void TASK_RegisterSource(TaskSourceKind kind, const TaskSource& source) {
  gSources[static_cast<std::size_t>(kind)] = source;
}
const TaskSource& TASK_Source(TaskSourceKind kind) { return gSources[static_cast<std::size_t>(kind)]; }

void TASK_RegisterDefinitionLoader(TaskDefinitionLoader loader) { gDefinitionLoader = loader; }
void TASK_RegisterOrtiLoader(TaskOrtiLoader loader) { gOrtiLoader = loader; }
TaskDefinitionLoader TASK_DefinitionLoader() { return gDefinitionLoader; }
TaskOrtiLoader TASK_OrtiLoader() { return gOrtiLoader; }

// The 32 bytes are the 23-character header text padded with spaces to 30, then 0x1A at index 30
// and a zero at index 31. Checking the last zero first keeps strcmp inside the buffer; an earlier
// zero byte shortens the text and so fails the comparison.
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

bool TASK_MonitorOrAgent() { return EMU_MonitorActive(); }

// ---- Resets ------------------------------------------------------------------------------------

ScriptFunctionEntry* TASK_UserFunctionRow(int index) {
  if (index < 0 || index >= 4) return nullptr;
  return FindUserRow(index);
}

void TASK_RestoreUserFunctionRows() {
  for (int i = 0; i < 4; ++i)
    if (ScriptFunctionEntry* row = FindUserRow(i)) NameUserRow(*row, i);
}

// The extension is left alone here; its reset runs only from TASK_ResetAll. Clearing
// configValues[0] also removes the fallback address that TASK_ResolveMagicLocation would otherwise
// use.
void TASK_ResetDefinition() {
  for (TaskSourceKind kind : {TaskSourceKind::Definition, TaskSourceKind::Orti}) {
    const TaskSource& s = TASK_Source(kind);
    if (s.reset) s.reset();
  }
  TASK_SetOtherCommands(nullptr);
  TASK_RestoreUserFunctionRows();
  for (int i = 0; i < 3; ++i) gState.configValues[i] = 0;
  TASK_InvalidateTaskListQuiet();
}

void TASK_ResetAll() {
  TASK_ResetDefinition();
  TASK_DropAliases();
  REG_SetTaskBack(1);
  gState.extensionByConfig = false;
  gState.accessClass = 0;
  // The ORTI source has been reset by now, so the reserved magics return to 0 and 1 from the
  // values used with an ORTI description.
  gState.otherMagic = kTaskOtherMagicPlain;
  gState.kernelMagic = kTaskKernelMagicPlain;
  ++gState.awarenessGeneration;
  const TaskSource& ext = TASK_Source(TaskSourceKind::Extension);
  if (ext.reset) ext.reset();
  // Comes after the extension's reset, so that whatever its callback may have caused to be cached
  // is dropped as well.
  TASK_InvalidateCurrent();
  TASK_InvalidateTaskListQuiet();
}

// ---- Services ----------------------------------------------------------------------------------

bool TASK_IsAwarenessActive() {
  // A loaded definition or extension is not enough: its analysisActive callback must exist and
  // return true. ORTI counts as soon as it is loaded.
  for (TaskSourceKind kind : {TaskSourceKind::Definition, TaskSourceKind::Extension}) {
    const TaskSource& s = TASK_Source(kind);
    if (s.analysisActive && s.analysisActive()) return true;
  }
  return Active(TaskSourceKind::Orti);
}

AccessWord TASK_GetMemoryAccess() {
  // A class set in the state overrides the choice by run state.
  if (gState.accessClass != 0) return gState.accessClass;
  return EMU_RunState() != 0 ? kTaskRunTimeAccess : kTaskDataAccess;
}

int TASK_InvalidateCurrent() {
  // The generation is a 32-bit unsigned value widened to 64 bits for the comparison, so -1 can
  // never equal a real one.
  gState.currentGeneration = -1;
  TASK_InvalidateNameCache();
  TASK_ExtInvalidateSpaceIdCache();
  return -1;
}

int TASK_GetCurrentMagic(AddressValue& out) {
  // Only a positive result counts as a hit. A lookup that gave 0 is stored too, but the next call
  // resolves again, so a variable that becomes known later is found without a reset.
  if (gState.currentGeneration == static_cast<std::int64_t>(gState.awarenessGeneration) &&
      gState.currentResult > 0) {
    out = gState.currentAddress;
    return gState.currentResult;
  }
  AddressValue at;
  const int result = TASK_ResolveMagicLocation(at);
  gState.currentGeneration = gState.awarenessGeneration;
  gState.currentResult = result;
  gState.currentAddress = at;
  out = at;
  return result;
}

int TASK_ResolveMagicLocation(AddressValue& out) {
  out = AddressValue{};
  // ORTI's current-task variable comes first here: its description names it.
  if (Active(TaskSourceKind::Orti)) {
    const TaskSource& s = TASK_Source(TaskSourceKind::Orti);
    if (s.magicLocation) {
      const int size = s.magicLocation(out);
      if (size > 0) {
        // ORTI's address is always read with the default data class, while the extension's answer
        // below keeps the access class it came with.
        out.access = kTaskDataAccess;
        return size;
      }
    }
  }
  // The extension's "Get Magic Information".
  if (Active(TaskSourceKind::Extension)) {
    const TaskSource& s = TASK_Source(TaskSourceKind::Extension);
    if (s.magicLocation) {
      const int size = s.magicLocation(out);
      if (size > 0) return size;
      // Drops anything the callback wrote before it gave up, so the later steps start from an
      // empty address.
      out = AddressValue{};
    }
  }
  // A "TASK.CONFIG" function of the definition, then of the extension.
  for (TaskSourceKind kind : {TaskSourceKind::Definition, TaskSourceKind::Extension}) {
    const TaskSource& s = TASK_Source(kind);
    // No check for a loaded description here: the source is asked whenever it has the callback,
    // and a false result means that it has no such function.
    if (!s.callFunction) continue;
    std::uint64_t address = 0;
    if (!s.callFunction("TASK.CONFIG", "magic", address)) continue;
    if (address != 0) {
      out = AddressValue{static_cast<std::uint32_t>(address), kTaskDataAccess};
      std::uint64_t size = 0;
      if (s.callFunction("TASK.CONFIG", "magicsize", size) && size != 0) return static_cast<int>(size);
    }
    // The first source that has the function ends the search, even if its address or size is 0. A
    // definition answering address 0 therefore hides the extension's function, and only
    // configValues[0] is left to try.
    break;
  }
  if (gState.configValues[0] != 0) {
    out = AddressValue{static_cast<std::uint32_t>(gState.configValues[0]), kTaskDataAccess};
    // The command line gives no size, so the variable is taken to be a 32-bit word.
    return 4;
  }
  return 0;
}

namespace {

// The current task from its variable; false when it is not known (a failed
// read leaves the error of the hardware layer pending).
bool ReadCurrentMagic(std::uint32_t& magic) {
  if (TASK_MonitorOrAgent()) return false;
  AddressValue at;
  const int size = TASK_GetCurrentMagic(at);
  // Rejects an unknown size and the offsets 0 and 0xFFFFFFFF before the target is touched.
  if (size < 1 || size > 4 || at.offset == 0 || at.offset == 0xFFFFFFFFu) return false;
  std::uint32_t value = 0;
  int status = 0;
  switch (size) {
    case 1: status = LITECACHE_ReadByte(&at, &value); break;
    case 2: status = LITECACHE_ReadWord(&at, &value); break;
    case 3: status = LITECACHE_ReadTByte(&at, &value); break;
    default: status = LITECACHE_ReadLong(&at, &value); break;
  }
  // Only status 1 is a good read. On any other path magic is not written, so the caller's preset
  // value survives.
  if (status != 1) return false;
  magic = value;
  return true;
}

// The MMU keeps task tables: its space-id list names the page table of at
// least one address space.
bool MmuHasTaskTables() { return !MMU_ActiveSpaceIds().empty(); }

}  // namespace

bool TASK_ReadCurrentTask(std::uint32_t& magic, std::uint32_t* context) {
  // Preset to "(other)", which is what the caller gets when the current task cannot be read.
  magic = gState.otherMagic;
  const bool known = ReadCurrentMagic(magic);
  std::int32_t space = -1;
  if (MmuHasTaskTables()) {
    // Without the extension's "Task Space Id" service the MMU code names the
    // current space; with it the extension answers for a known task.
    if (!TASK_ExtHasTaskSpaceId()) {
      space = static_cast<std::int32_t>(MMU_SpaceIdOfTable(0, 0) & 0xFFFFu);
    } else if (known) {
      std::uint32_t id = 0;
      bool found = false;
      if (TASK_ExtHasGetSpaceIdInfo()) {
        // A location that holds the id (its size 1..4), or the id itself.
        AddressValue at;
        const std::uint32_t size = TASK_ExtSpaceIdLocation(at);
        // Sizes 1 to 4 mean that the id lies in target memory at this address. Any other nonzero
        // size means that the offset is the id: size 8 with offset 0x25 gives id 0x25 without a
        // read. Size 0 or a failed read falls back to the id cached for the magic.
        if (size >= 1 && size <= 4) {
          int status = 0;
          switch (size) {
            case 1: status = LITECACHE_ReadByte(&at, &id); break;
            case 2: status = LITECACHE_ReadWord(&at, &id); break;
            case 3: status = LITECACHE_ReadTByte(&at, &id); break;
            default: status = LITECACHE_ReadLong(&at, &id); break;
          }
          found = status == 1;
        } else if (size != 0) {
          id = at.offset;
          found = true;
        }
      }
      if (!found) id = TASK_ExtCachedSpaceId(magic);
      // Masking to 16 bits keeps the result at 0 or above, so -1 stays free to mean unknown; an id
      // of 0x12345 becomes 0x2345.
      space = static_cast<std::int32_t>(id & 0xFFFFu);
    }
  }
  // Stored even when it is -1, so that an id from an earlier call does not stay published.
  gState.currentSpaceId = space;
  // The context's word holds 16 bits; an unknown space leaves it as it is
  // (on a multi-core target it carries the core's space).
  if (context && space >= 0) context[kRegWordSpace] = static_cast<std::uint32_t>(space);
  // Speaks for the magic only. The space id can be valid although this is false, since the MMU
  // code can name it without a known task.
  return known;
}

std::int32_t TASK_CurrentSpaceId() { return gState.currentSpaceId; }

void TASK_UpdateMmuContext() {
  MMU_InvalidateTranslation(0);
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  // Not while another task's registers (or a caller's frame) stand in place
  // of the current ones.
  if (!EMU_ContextValid(regs) || REG_HoldsRegisters()) return;
  std::uint32_t magic = 0;
  // An unknown task leaves the owner word as it was, although the space word may already have been
  // updated by the call.
  if (TASK_ReadCurrentTask(magic, regs)) regs[kRegWordOwner] = magic;
  EMU_InitCoreSpaces(regs);
}

// Turns the command argument into a magic. A hex value or an address is the magic itself, while an
// integer or a name has to be looked up. Lookups are made only while the command executes;
// otherwise those two forms yield "(other)", as an empty argument does.
std::uint32_t TASK_ParseTaskArg() {
  const int type = CBF_TypedArg(kParHex | kParInteger | kParString | kParAddress | kParEmpty, " <magic> ");
  std::uint32_t magic = gState.otherMagic;
  const CbfArgResult& r = CBF_ArgResult();
  if (type == static_cast<int>(kParHex)) {
    magic = static_cast<std::uint32_t>(r.value);
  } else if (type == static_cast<int>(kParAddress)) {
    magic = static_cast<std::uint32_t>(r.address.offset);
  } else if (type == static_cast<int>(kParInteger)) {
    // A task id: among the tasks of the monitor or agent, else of the
    // extension's task list.
    const auto id = static_cast<std::int32_t>(r.value);
    if (CBF_Executing()) {
      if (TASK_MonitorOrAgent()) {
        TASK_RefreshTaskList();
        const TaskListEntry* e = TASK_FindEntryById(id);
        if (!e) WIN_Error("##task_nstask");
        magic = e->magic;
      } else if (Active(TaskSourceKind::Extension) && EXT_Services().taskList != 0) {
        magic = TASK_ExtFindTaskById(id);
        // The extension's search reports a missing id by returning the "(other)" magic.
        if (magic == gState.otherMagic) WIN_Error("##task_nstask");
      } else {
        WIN_Error("##task_nstask");
      }
    }
  } else if (type == static_cast<int>(kParString)) {
    // A task name: the display names of the list, then ORTI's names.
    const std::string name = PAR_Result().S();
    if (CBF_Executing()) {
      bool found = false;
      TASK_RefreshTaskList();
      // The comparison is exact, including case, and the first of several tasks with the same name
      // wins.
      for (const TaskListEntry& e : TASK_TaskList()) {
        if (name == e.name) {
          magic = e.magic;
          found = true;
          break;
        }
      }
      const TaskSource& orti = TASK_Source(TaskSourceKind::Orti);
      if (!found && Active(TaskSourceKind::Orti) && orti.findByName) found = orti.findByName(name.c_str(), magic);
      if (!found) WIN_Error("##task_nstask");
    }
  }
  gState.lastParsedTask = magic;
  return magic;
}

bool TASK_GetTaskContext(std::uint32_t magic, std::vector<TaskRegisterValue>& out) {
  out.clear();
  for (TaskSourceKind kind : kOrder) {
    const TaskSource& s = TASK_Source(kind);
    if (!s.taskContext || (s.active && !s.active())) continue;
    // A source that reports success but delivers no registers is treated as having no answer, and
    // the next one is asked.
    if (s.taskContext(magic, out) && !out.empty()) {
      if (out.size() > kTaskContextMax) out.resize(kTaskContextMax);
      return true;
    }
    // Removes registers left by a failed source, so that the result never mixes two sources.
    out.clear();
  }
  return false;
}

bool TASK_HasContextService() {
  for (TaskSourceKind kind : kOrder) {
    const TaskSource& s = TASK_Source(kind);
    if (s.hasContexts && s.hasContexts()) return true;
  }
  return false;
}

bool TASK_ExtHasSpacePageList() { return EXT_Services().spacePageList != 0; }
bool TASK_ExtHasTaskHasStack() { return EXT_Services().taskHasStack != 0; }
bool TASK_ExtHasGetSpaceIdInfo() { return EXT_Services().spaceIdInfo != 0; }
bool TASK_ExtHasTaskSpaceId() { return EXT_Services().taskSpaceId != 0; }
bool TASK_ExtHasTaskTraceId() { return EXT_Services().taskTraceId != 0; }
bool TASK_ExtHasHardwareThread() { return EXT_Services().hardwareThread != 0; }
bool TASK_ExtHasTaskTtb() { return EXT_Services().taskTtb != 0; }
bool TASK_ExtHasMemModRequest() {
  const ExtServiceEntries& e = EXT_Services();
  // All three services are required; one or two of them count as no support.
  return e.memModStatus != 0 && e.memModRead != 0 && e.memModWrite != 0;
}

// ---- Answers in the fixed order ------------------------------------------------------------------

int TASK_SourceListMagics(std::vector<std::uint32_t>& out) {
  // The first loaded source with a listMagics callback settles the answer, even with 0 or -1.
  // Unlike TASK_GetTaskContext, a failure here does not pass the question on.
  for (TaskSourceKind kind : {TaskSourceKind::Definition, TaskSourceKind::Extension, TaskSourceKind::Orti}) {
    const TaskSource& s = TASK_Source(kind);
    if (!s.listMagics || (s.active && !s.active())) continue;
    return s.listMagics(out);
  }
  return 0;
}

bool TASK_SourceTaskId(TaskSourceKind kind, std::uint32_t magic, std::int32_t& id, int& memoryStatus) {
  // Cleared before any early return, so a false result with status 0 means that the source gave no
  // id, not that the target could not be read.
  memoryStatus = 0;
  const TaskSource& s = TASK_Source(kind);
  if (!s.taskId || (s.active && !s.active())) return false;
  return s.taskId(magic, id, memoryStatus);
}

bool TASK_SourceTaskName(TaskSourceKind kind, std::uint32_t magic, TaskNameAnswer& out, int& memoryStatus) {
  memoryStatus = 0;
  const TaskSource& s = TASK_Source(kind);
  if (!s.taskName || (s.active && !s.active())) return false;
  return s.taskName(magic, out, memoryStatus);
}

bool TASK_EqualsIgnoreCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  // The casts matter because tolower is undefined for negative char values other than EOF.
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  // Both texts must end together: "abc" against "abcd" leaves the loop at 3 with 'd' still to
  // come, so they differ.
  return i == a.size() && b[i] == '\0';
}
