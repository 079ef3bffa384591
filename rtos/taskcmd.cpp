// The TASK command group: loading and resetting descriptions, the access
// class, the task list and name windows, the monitor commands, and the
// start-up registration of the awareness with run control.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/openpath.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "core/wincmd.h"
#include "cpu/mmu.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emucores.h"
#include "emu/emudev.h"
#include "emu/emuhooks.h"
#include "emu/emurun.h"
#include "emu/emuvco.h"
#include "rtos/extcall.h"
#include "rtos/ppcsim.h"
#include "rtos/task.h"
#include "rtos/tasktrace.h"
#include "rtos/taskext.h"
#include "rtos/taskint.h"
#include "views/register.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Task definition files are small; a larger file is no task definition.
constexpr std::size_t kFileMax = 16u << 20;

CommandEntry gEmptyOther[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
CommandEntry* gOther = nullptr;

void Publish(std::uint32_t& counter) {
  ++counter;
  TASK_State().definitionGeneration = counter;
}

// The whole file; the file layer raises its error when it cannot be opened.
std::vector<std::uint8_t> ReadWholeFile(const char* path) {
  BufferedFile* f = COM_OpenOnPath(path, kFileRead);
  // Else the system directory, by the name as on the search path: the
  // argument was expanded against the current directory.
  if (!f) f = FILE_OpenSystemFile(STR_BaseName(path), kFileRead | kFileErrorMask);
  if (!f) WIN_Error(FILE_LastErrorKey());
  std::vector<std::uint8_t> data;
  std::uint8_t block[4096];
  for (;;) {
    const long n = FILE_Read(f, block, sizeof block);
    if (n <= 0) break;
    if (data.size() + static_cast<std::size_t>(n) > kFileMax) {
      FILE_Close(f);
      WIN_Error("#task_taskder");
    }
    data.insert(data.end(), block, block + n);
  }
  FILE_Close(f);
  return data;
}

int CmdConfig(std::uintptr_t) {
  EXT_RefuseWhileRunning();
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCbfFileRequired);
  std::int32_t values[kTaskConfigValues] = {};
  for (int i = 0; i < kTaskConfigValues; ++i) {
    if (CBF_ValueArg(" <value> ") == static_cast<int>(kParEmpty)) break;
    values[i] = static_cast<std::int32_t>(CBF_ArgResult().value);
  }
  CBF_EndOfArgs();
  TaskAwareness& s = TASK_State();
  const std::vector<std::uint8_t> file = ReadWholeFile(path);
  if (file.size() >= 40 && TASK_IsDefinitionHeader(file.data(), file.size())) {
    Publish(s.definitionCounter);
    TASK_ResetDefinition();
    TASK_DropAliases();
    if (TaskDefinitionLoader load = TASK_DefinitionLoader()) load(file);
  } else if (file.size() >= 5 && std::memcmp(file.data(), "KVNM", 5) == 0) {
    // An RTOS extension: loaded after the full reset, and unloaded by the
    // next one.
    TASK_ResetAll();
    std::array<std::uint32_t, kExtParameters> parameters{};
    std::transform(std::begin(values), std::end(values), parameters.begin(),
                   [](std::int32_t v) { return static_cast<std::uint32_t>(v); });
    EXT_LoadFile(path, parameters);
    s.extensionByConfig = EXT_IsLoaded();
  } else {
    WIN_Error("#task_invmagic");
  }
  Publish(s.definitionCounter);
  std::copy(std::begin(values), std::end(values), s.configValues);
  TASK_InvalidateCurrent();
  TASK_InvalidateTaskList();
  return 1;
}

int CmdOrti(std::uintptr_t) {
  EXT_RefuseWhileRunning();
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCbfFileRequired);
  CBF_EndOfArgs();
  TaskAwareness& s = TASK_State();
  Publish(s.ortiCounter);
  TASK_ResetDefinition();
  TASK_DropAliases();
  const TaskSource& ext = TASK_Source(TaskSourceKind::Extension);
  if (ext.reset) ext.reset();
  s.otherMagic = kTaskOtherMagicOrti;
  s.kernelMagic = kTaskKernelMagicOrti;
  TASK_InvalidateCurrent();
  TASK_InvalidateTaskList();
  if (TaskOrtiLoader load = TASK_OrtiLoader()) load(path);
  Publish(s.ortiCounter);
  for (int i = 0; i < 3; ++i) s.configValues[i] = 0;
  return 1;
}

int CmdAccess(std::uintptr_t) {
  const int type = CBF_TypedArg(kParAddress | kParHex | kParInteger | kParEmpty, "<address>");
  CBF_EndOfArgs();
  if (type == static_cast<int>(kParEmpty)) {
    TASK_State().accessClass = 0;
    return 1;
  }
  const CbfArgResult& r = CBF_ArgResult();
  AddressValue a;
  if (type == static_cast<int>(kParAddress)) {
    a = AddressValue{static_cast<std::uint32_t>(r.address.offset), r.address.access};
  } else {
    a = AddressValue{static_cast<std::uint32_t>(r.value), 0};
  }
  TASK_State().accessClass = EMU_ResolveDataAccess(&a);
  TASK_InvalidateCurrent();
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  EXT_RefuseWhileRunning();
  TASK_ResetAll();
  EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 0);
  if (EMU_RunState() == 0) EMU_ReadRegisters();
  return 1;
}

// ---- TASK.NAME ------------------------------------------------------------------------------------

int CmdNameSet(std::uintptr_t) {
  const std::uint32_t magic = TASK_ParseTaskArg();
  CBF_QuotedWordArg(" <name>  ", 255 | kCbfWordRequired, nullptr);
  const std::string name = CBF_KeywordBuffer();
  CBF_EndOfArgs();
  if (!TASK_SetAlias(magic, name)) WIN_Info("too long task name");
  TASK_InvalidateNameCache();
  return 1;
}

int CmdNameDelete(std::uintptr_t) {
  const std::uint32_t magic = TASK_ParseTaskArg();
  CBF_EndOfArgs();
  TASK_DeleteAlias(magic);
  TASK_InvalidateNameCache();
  return 1;
}

int CmdNameReset(std::uintptr_t) {
  CBF_EndOfArgs();
  TASK_DropAliases();
  TASK_InvalidateNameCache();
  return 1;
}

std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

void PutLine(int y, const std::string& text, std::uint32_t attribute) {
  WIN_GoTo(0, y);
  WIN_SetAttribute(attribute);
  WIN_PutTextView(text);
  WIN_ClearToEol(attribute | ' ');
}

int DrawNames(WindowRecord& w) {
  WIN_SelectArea(kAreaTopHeader);
  PutLine(0, "   magic  " + Pad("name", 33) + "flag", kAttrHeader);
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  const std::vector<TaskAliasLine> lines = TASK_AliasLines();
  w.contentHeight = static_cast<int>(std::min<std::size_t>(lines.size(), 255));
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const auto row = static_cast<std::size_t>(y);
    if (row < lines.size() && row < 255) {
      const TaskAliasLine& a = lines[row];
      PutLine(y, TASK_Hex8(a.magic) + "  " + Pad(a.name, 33) + (a.automatic ? "a" : "m"), kAttrBody);
    } else {
      PutLine(y, "", kAttrBody);
    }
  }
  return 1;
}

int CmdNameView(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 2, 0, 1, 0);
  if (!w) return 1;
  w->draw = &DrawNames;
  WIN_Open();
  return 1;
}

// ---- TASK.List ------------------------------------------------------------------------------------

// A target monitor or agent, or a loaded description, answers for tasks.
bool AnyTaskSource() {
  if (TASK_MonitorOrAgent()) return true;
  for (int k = 0; k < kTaskSourceCount; ++k) {
    const TaskSource& s = TASK_Source(static_cast<TaskSourceKind>(k));
    if (s.active && s.active()) return true;
  }
  return false;
}

int DrawList(WindowRecord& w) {
  TASK_MarkSelected();
  const std::vector<TaskListEntry>& list = TASK_TaskList();
  WIN_SelectArea(kAreaTopHeader);
  if (TASK_TaskListStatus() < 0) {
    PutLine(0, "cannot get task list", kAttrNotice);
    WIN_SelectArea(kAreaBody);
    w.contentHeight = 0;
    return 1;
  }
  PutLine(0, "   magic  " + Pad("name", 33) + "id    space         traceid core sel  stop ", kAttrHeader);
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  if (list.empty()) {
    // An empty list says why: the loaded description found no task, or none
    // is loaded.
    PutLine(c.firstLine, AnyTaskSource() ? "no tasks found" : "no task awareness loaded (TASK.CONFIG, TASK.ORTI)",
            kAttrNotice);
    for (int y = c.firstLine + 1; y <= c.lastLine; ++y) PutLine(y, "", kAttrBody);
    w.contentHeight = 1;
    return 1;
  }
  w.contentHeight = static_cast<int>(list.size());
  const std::uint32_t other = TASK_State().otherMagic;
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const auto row = static_cast<std::size_t>(y);
    if (row >= list.size()) {
      PutLine(y, "", kAttrBody);
      continue;
    }
    const TaskListEntry& e = list[row];
    std::string line = (e.magic == other ? std::string(8, ' ') : TASK_Hex8(e.magic)) + "  ";
    line += Pad(e.name, 33);
    line += e.id == -1 ? std::string(6, ' ') : Pad(std::to_string(e.id) + ".", 6);
    if (e.space < 0) {
      line += std::string(14, ' ');
    } else {
      char text[24];
      std::snprintf(text, sizeof text, "%d. 0x%04X", e.space, static_cast<unsigned>(e.space) & 0xFFFF);
      line += Pad(text, 14);
    }
    line += e.traceId == e.magic ? std::string(8, ' ') : TASK_Hex8(e.traceId);
    line += e.core == -1 ? std::string(5, ' ') : std::string("  \x1F  ");
    line += e.sel ? std::string("  \x1F  ") : std::string(5, ' ');
    line += e.stop ? std::string("  *  ") : std::string(5, ' ');
    PutLine(y, line, e.sel ? kAttrBodyMarked : kAttrBody);
  }
  return 1;
}

// Events of the list: a press selects the pointed task, a double click
// selects it for the debugger (TASK.SELect).
constexpr int kEvPress = 2, kEvDouble = 4;

// The line that selects a task for the debugger: by id for the "other"
// entry, else by magic.
std::string SelectLine(const TaskListEntry& e) {
  char line[48];
  if (e.magic == TASK_State().otherMagic) {
    std::snprintf(line, sizeof line, "TASK.SEL %d.", e.id);
  } else {
    std::snprintf(line, sizeof line, "TASK.SEL 0x%X", e.magic);
  }
  return line;
}

int ListEvent(WindowRecord& w, int code) {
  WIN_SetLastEventWindow(&w);
  const std::vector<TaskListEntry>& list = TASK_TaskList();
  const int index = WIN_Pointer().contentLine - 1;
  if (index < 0 || index >= static_cast<int>(list.size())) return 0;
  const TaskListEntry& e = list[static_cast<std::size_t>(index)];
  switch (code) {
    case kEvPress:
      WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), index + 1);
      return 1;
    case kEvDouble:
      WIN_ExecWindowCommand(SelectLine(e).c_str());
      return 1;
    default:
      return 0;
  }
}

}  // namespace

int TASK_CmdList(std::uintptr_t) {
  CBF_EndOfArgs();
  TASK_InvalidateTaskList();
  TASK_RefreshTaskList();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 2, 0, 1, 0);
  if (!w) return 1;
  w->requestedWidth = 90;
  w->draw = &DrawList;
  w->elementCommand = &ListEvent;
  WIN_Open();
  return 1;
}

CommandEntry TASK_NameTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "VIEW", "  view   ", 0, &CmdNameView, "emu:task.name."},
    {kCmdSubCommand, "S", "SET", "   Set   ", 0, &CmdNameSet, "emu:task.name.set"},
    {kCmdSubCommand, "DEL", "DELETE", " DELete  ", 0, &CmdNameDelete, "emu:task.name.del"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdNameReset, "emu:task.name.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Rows without a handler belong to the parts of the awareness that fill
// them at start-up (the stack coverage and the machine's trace window).
CommandEntry TASK_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, "CONFIG", nullptr, " CONFIG  ", 0, &CmdConfig, "emu:task.config"},
    {kCmdSubCommand, "ORTI", nullptr, "  ORTI   ", 0, &CmdOrti, "emu:task.orti"},
    {kCmdSubCommand, "ACCESS", nullptr, " ACCESS  ", 0, &CmdAccess, "emu:task.access"},
    {kCmdGroup | kCmdDisabled, "STK", "STACK", "  STacK  ", CBF_TableValue(gEmptyOther), &CBF_SubCommand,
     "emu:task.stk"},
    {kCmdGroup, "NAME", nullptr, "  NAME   ", CBF_TableValue(TASK_NameTable), &CBF_SubCommand, "emu:task.name"},
    {kCmdSubCommand, "L", "LIST", "  List   ", 0, &TASK_CmdList, "emu:task.l"},
    {kCmdSubCommand, "SEL", "SELECT", " SELect  ", 0, &TASK_CmdSelect, "emu:task.sel"},
    {kCmdSubCommand, "RUN", nullptr, "   RUN   ", 0, &TASK_CmdRun, "emu:task.run"},
    {kCmdSubCommand, "KILL", nullptr, "  KILL   ", 0, &TASK_CmdKill, "emu:task.kill"},
    {kCmdSubCommand, "INSTALL", nullptr, " INSTALL ", 0, &TASK_CmdInstall, "emu:task.install"},
    {kCmdSubCommand, "COPYUP", nullptr, " COPYUP  ", 0, &TASK_CmdCopyUp, "emu:task.copyup"},
    {kCmdSubCommand, "COPYDOWN", nullptr, "COPYDOWN ", 0, &TASK_CmdCopyDown, "emu:task.copydown"},
    {kCmdSubCommand | kCmdDisabled, "MTXTRC", nullptr, nullptr, 0, nullptr, "emu:task.mtxtrc"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:task.res"},
    {kCmdSubCommand, "DETACH", nullptr, "  DETACH  ", 0, &TASK_CmdDetach, "emu:task.det"},
    {kCmdNested | kCmdDisabled, nullptr, nullptr, "  other  ", CBF_TableValue(gEmptyOther), nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

namespace {

CommandEntry& OtherRow() {
  CommandEntry* row = TASK_CommandTable;
  while (!(CBF_Kind(*row) == kCmdNested && row->label && std::strcmp(row->label, "  other  ") == 0)) ++row;
  return *row;
}

}  // namespace

void TASK_SetOtherCommands(CommandEntry* table) {
  gOther = table;
  CommandEntry& row = OtherRow();
  row.value = CBF_TableValue(table ? table : gEmptyOther);
  if (table) {
    row.flags &= ~kCmdDisabled;
  } else {
    row.flags |= kCmdDisabled;
  }
  CBF_NoteTableChange();
}

CommandEntry* TASK_OtherCommands() { return gOther; }

int TASK_CmdGroup(std::uintptr_t table) {
  // The monitor's requests need a monitor or agent.
  const bool monitor = TASK_MonitorOrAgent();
  for (const char* name : {"RUN", "KILL", "INSTALL", "COPYUP", "COPYDOWN", "DETACH"})
    CBF_DisableKeyword(TASK_CommandTable, name, monitor ? 0 : 1);
  return CBF_SubCommand(table);
}

int TASK_ShowTaskRegisters(std::uint32_t magic) { return REG_ShowTaskContext(magic); }

int TASK_StoreSetup(std::uintptr_t) {
  COM_StoreLine("TASK.RESET");
  COM_StoreNewline();
  return 1;
}

// ---- Start-up -------------------------------------------------------------------------------------

namespace {

bool SavedPc(std::uint32_t magic, std::uint32_t* value, std::uint32_t* kind) {
  std::vector<TaskRegisterValue> context;
  if (!TASK_GetTaskContext(magic, context)) return false;
  for (const TaskRegisterValue& r : context) {
    if (!TASK_EqualsIgnoreCase(r.name, "pc") && !TASK_EqualsIgnoreCase(r.name, "ip")) continue;
    *value = static_cast<std::uint32_t>(r.value);
    *kind = r.kind;
    return true;
  }
  return false;
}

// ---- Tasks menu ------------------------------------------------------------------------------

constexpr std::size_t kMenuTasks = 32;

void SelectFromMenu(int index) {
  const std::vector<TaskListEntry>& list = TASK_TaskList();
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
    CBF_Execute("TASK.List");
    return;
  }
  CBF_Execute(SelectLine(list[static_cast<std::size_t>(index)]).c_str());
}

// The field is shown while an awareness names a current-task variable.
bool StateField(std::string* name) {
  if (AddressValue at{}; TASK_GetCurrentMagic(at) <= 0) return false;
  name->clear();
  if (std::uint32_t magic = 0; TASK_ReadCurrentTask(magic)) *name = TASK_FormatNameCached(magic);
  return true;
}

void ResetState() {
  TASK_State() = TaskAwareness{};
  TASK_DropAliases();
  TASK_InvalidateTaskListQuiet();
  TASK_InvalidateNameCache();
  TASK_SelectedTask() = -1;
  TASK_RestoreUserFunctionRows();
  TASK_SetOtherCommands(nullptr);
}
KvnResetRegistration gReset(ResetState);

}  // namespace

void TASK_RegisterDevice() {
  EMU_FillRow(EMU_RunControlRows, "TASK", CBF_TableValue(TASK_CommandTable), &TASK_CmdGroup);
  EXT_Register();
  TASK_RegisterTraceAnalysis();
  EmuTaskHooks hooks;
  // A run or a register reload may have changed the tasks as well.
  hooks.invalidateCurrent = [] {
    TASK_InvalidateCurrent();
    TASK_InvalidateTaskListQuiet();
  };
  hooks.invalidateTaskList = [] { TASK_InvalidateTaskListQuiet(); };
  hooks.readCurrentTask = [](std::uint32_t* magic, std::uint32_t* context) {
    return TASK_ReadCurrentTask(*magic, context);
  };
  hooks.parseTaskArg = [] { return TASK_ParseTaskArg(); };
  hooks.savedPc = &SavedPc;
  hooks.currentMagic = [](AddressValue* out) { return TASK_GetCurrentMagic(*out); };
  hooks.nameQuoted = [](std::uint32_t magic) { return TASK_FormatNameQuoted(magic); };
  hooks.resetAll = [] { TASK_ResetAll(); };
  hooks.stateField = &StateField;
  hooks.popup = [](int kind) { return TASK_TasksPopup(kind, nullptr); };
  hooks.selectProcess = [](std::int32_t id, std::int32_t space, const std::string& name) {
    TASK_MonitorSelectTask(id, space, name);
  };
  hooks.extensionDebugRequest = &PPCSIM_DebugRequest;
  // The extension may keep the pager's table of software breakpoints.
  hooks.handlesMemoryModifications = &TASK_ExtHasMemModRequest;
  hooks.memoryModifyStatus = [](std::uint32_t* slots, std::uint32_t* table) {
    return TASK_ExtMemModStatus(*slots, *table);
  };
  hooks.memoryModifyRead = &TASK_ExtMemModRead;
  hooks.memoryModify = &TASK_ExtMemoryModify;
  EMU_RegisterTaskHooks(hooks);
  // The MMU code reads the current space id again when translation is
  // switched or before it walks task tables.
  MmuHooks mmu = MMU_Hooks();
  mmu.updateContext = &TASK_UpdateMmuContext;
  MMU_SetHooks(mmu);
}

int TASK_TasksPopup(int kind, EmuPopupList* list) {
  if (kind == 4) return CBF_Execute("TASK.List");
  if (kind != 1 || !list) return 0;
  TASK_RefreshTaskList();
  TASK_MarkSelected();
  if (TASK_TaskListStatus() == -1) return 0;
  const std::vector<TaskListEntry>& tasks = TASK_TaskList();
  list->kind = 19;
  list->title = "Tasks";
  list->entries.clear();
  for (std::size_t i = 0; i < tasks.size() && i < kMenuTasks; ++i)
    list->entries.push_back({tasks[i].sel ? 44u : 12u, std::string(tasks[i].name), static_cast<int>(i),
                             &SelectFromMenu});
  if (tasks.size() > kMenuTasks) list->entries.push_back({12u, "more...", -1, &SelectFromMenu});
  list->entries.push_back({0, "", 0, nullptr});
  return 1;
}
