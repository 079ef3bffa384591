// Task definition files: loader, program runs, added commands and windows,
// user functions and TASK.MTXTRC.
#include "rtos/taskdef.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "core/host/bytes.h"
#include "core/message.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "window/winsel.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "rtos/task.h"
#include "symbols/symdisplay.h"
#include "window/menu.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {


// A name field of a record: up to its zero or its full width.
std::string NameField(const std::uint8_t* p, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), width));
}

// Offsets inside the records.
constexpr std::size_t kCommandProgram = 38;   // behind three 10-byte names at 8
constexpr std::size_t kFunctionName = 8;
constexpr std::size_t kFunctionNameWidth = 20;
constexpr std::size_t kFunctionProgram = 28;
constexpr std::size_t kNameWidth = 10;

struct Loaded {
  TaskDefinition definition;
  // The command table handed to the TASK group (rows, then the end row).
  std::vector<CommandEntry> table;
};
std::unique_ptr<Loaded> gLoaded;
TaskTraceRing gTrace;
std::string gErrorText;

std::string FormatName(std::uint32_t magic) { return TASK_FormatName(magic); }

TaskMachine MachineOver(const TaskDefinition& d) {
  TaskMachine m;
  m.image = d.image;
  m.startAccess = TASK_GetMemoryAccess();
  m.configValues = TASK_State().configValues;
  m.services.formatName = &FormatName;
  m.services.parseTaskArg = &TASK_ParseTaskArg;
  m.trace = &gTrace;
  return m;
}

// A data area whose first word is the magic.
std::vector<std::uint8_t> MagicArea(std::uint32_t magic) {
  std::vector<std::uint8_t> data(kTaskDataArea);
  StoreU32LE(data.data(), magic);
  return data;
}

// Runs the task-id or task-name program over a data area whose first word
// is the magic; false when it is not defined, gave no result or could not
// read the target (a memory status of 2 or more).
bool RunForMagic(std::optional<std::size_t> TaskDefinition::*program, std::uint32_t magic,
                 std::vector<std::uint8_t>& data, int& memoryStatus) {
  memoryStatus = 0;
  if (!gLoaded || !(gLoaded->definition.*program)) return false;
  data = MagicArea(magic);
  TaskMachine m = MachineOver(gLoaded->definition);
  const auto r = TASK_RunProgram(m, *(gLoaded->definition.*program), data);
  memoryStatus = m.memoryStatus;
  return r && memoryStatus < 2;
}

// ---- The task source ------------------------------------------------------------------------
bool SourceActive() { return gLoaded != nullptr; }

bool SourceTaskId(std::uint32_t magic, std::int32_t& id, int& status) { return TASK_DefinitionTaskId(magic, id, status); }

bool SourceTaskName(std::uint32_t magic, TaskNameAnswer& out, int& status) {
  std::string name;
  if (!TASK_DefinitionTaskName(magic, name, status)) return false;
  out.found = true;
  out.name = std::move(name);
  out.quoted = true;
  return true;
}

int SourceListMagics(std::vector<std::uint32_t>& out) {
  if (!gLoaded || !gLoaded->definition.taskListProgram) return -1;
  // From magic 0 (the first task) along the next magics up to otherMagic.
  const std::uint32_t other = TASK_State().otherMagic;
  std::uint32_t magic = 0;
  int count = 0;
  for (std::size_t i = 0; i <= kTaskListMax; ++i) {
    TaskEnumeration e;
    const std::uint32_t next = TASK_EnumerateTask(magic, e);
    if (e.magic != magic) break;
    if (magic != other) {
      if (static_cast<std::size_t>(count) >= kTaskListMax) break;
      out.push_back(magic);
      ++count;
    }
    if (next == other) break;
    magic = next;
  }
  return count;
}

bool SourceStackBounds(std::uint32_t magic, std::uint32_t& sp, std::uint32_t& high, std::uint32_t& low) {
  if (!gLoaded || !gLoaded->definition.taskListProgram) return false;
  TaskEnumeration e;
  TASK_EnumerateTask(magic, e);
  if (e.magic != magic) return false;
  sp = e.sp;
  high = e.high;
  low = e.low;
  return true;
}

bool SourceCallFunction(const char* name, const char* argument, std::uint64_t& result) {
  const int index = TASK_FindDefinitionFunction(name);
  if (index < 0) return false;
  TaskFunctionArgument first;
  first.present = true;
  first.text = true;
  first.string = argument;
  TaskFunctionResult r;
  if (!TASK_CallDefinitionFunction(index, r, first, TaskFunctionArgument{})) return false;
  result = r.value;
  return true;
}

bool SourceAnalysisActive() { return gLoaded && gLoaded->definition.hookEntry[1].has_value(); }

void SourceReset() { TASK_FreeDefinition(); }

void Loader(const std::vector<std::uint8_t>& file) { TASK_LoadDefinition(file); }

// ---- Windows of added commands ----------------------------------------------------------------
struct CommandWindow {
  std::uint32_t continuation;  // image offset of the window record R
  std::uint32_t generation;
  std::uint8_t data[kTaskDataArea];
};
std::map<const WindowRecord*, std::vector<TaskField>> gWindowFields;

constexpr int kUnboundedWindowLines = 16;
constexpr int kEvMenu = 1;
constexpr int kEvSelect = 2;
constexpr int kEvDouble = 4;
constexpr int kEvTrack = 100;
constexpr int kEvMenuUnfocused = 114;

// The field under the pointer: its number is in the cell's tag.
const TaskField* PointedField(const WindowRecord& window) {
  const auto it = gWindowFields.find(&window);
  if (it == gWindowFields.end()) return nullptr;
  const std::uint32_t cell = WIN_Pointer().cell;
  const std::uint32_t number = cell >> 16;
  if (number < (kTaskFieldTagBase >> 16)) return nullptr;
  const std::size_t index = number - (kTaskFieldTagBase >> 16);
  return index < it->second.size() ? &it->second[index] : nullptr;
}

AddressValue FieldAddress(const TaskField& f) {
  return AddressValue{f.value.offset, f.value.access != 0 ? f.value.access : TASK_GetMemoryAccess()};
}

int CommandWindowEvent(WindowRecord& window, int code) {
  const TaskField* f = PointedField(window);
  if (!f) return 0;
  const AddressValue a = FieldAddress(*f);
  switch (code) {
    case kEvMenu:
    case kEvMenuUnfocused:
      EMU_SelectAddress(a, window.number);
      EMU_BuildAddressPopupMenu();
      window.localTables[0] = EMU_AddressPopupMenu;
      window.localMenus[0] = nullptr;
      if (!f->menu.empty()) {
        if (MenuEntry* menu = MENU_FindNamedMenu(("EMU:" + f->menu).c_str())) {
          window.localTables[0] = nullptr;
          window.localMenus[0] = menu;
        }
      }
      return 1;
    case kEvSelect:
      EMU_SelectAddress(a, window.number);
      WIN_SetInputFocus(window);
      return 1;
    case kEvDouble: {
      if (f->command.empty()) return 0;
      char text[128];
      std::snprintf(text, sizeof text, "%s 0x%X", f->command.c_str(), f->value.offset);
      WIN_ExecWindowCommand(text);
      return 1;
    }
    case kEvTrack:
      EMU_SetTrackDataAddress(&a);
      return 1;
    default: return 0;
  }
}

void CommandWindowClose(WindowRecord& window) { gWindowFields.erase(&window); }

void CommandWindowStatus() {
  const AddressValue& a = EMU_Selection().address;
  EMU_PrintAddress(a);
  WIN_PutString("  ");
  SYM_PrintAddressSymbol(a, 60);
}

int DrawCommandWindow(WindowRecord& window) {
  CommandWindow& w = window.PrivateAs<CommandWindow>();
  std::vector<TaskField>& fields = gWindowFields[&window];
  fields.clear();
  if (!gLoaded || w.generation != TASK_State().definitionGeneration ||
      w.continuation + 8 > gLoaded->definition.image.size()) {
    WIN_SelectArea(kAreaBody);
    WIN_ClearArea();
    return 0;
  }
  const TaskDefinition& d = gLoaded->definition;
  const std::uint8_t* r = d.image.data() + w.continuation;
  const std::size_t headers = r[4];
  if (headers != 0 && (window.redraw & (kRedrawFull | kRedrawPartial))) {
    WIN_SelectArea(kAreaTopHeader);
    std::size_t at = w.continuation + 8;
    for (std::size_t i = 0; i < headers && at < d.image.size(); ++i) {
      const std::size_t n = strnlen(reinterpret_cast<const char*>(d.image.data() + at), d.image.size() - at);
      WIN_GoTo(0, static_cast<int>(i));
      WIN_SetAttribute(i + 1 == headers ? kAttrTitle : kAttrHeader);
      WIN_PutText(reinterpret_cast<const char*>(d.image.data() + at), static_cast<int>(n));
      WIN_ClearToEol(' ');
      at += n + 1;
    }
  }
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(0);
  WIN_GoTo(0, WIN_Cursor().firstLine - window.geometry.scrollLine);
  TaskMachine m = MachineOver(d);
  m.output = true;
  m.fields = &fields;
  std::span<std::uint8_t> data(w.data, sizeof w.data);
  TASK_RunProgram(m, w.continuation + r[6], data);
  // A run that went past the last visible line has more to show than the
  // window holds: the content is at least a line longer, so that scrolling
  // (and a print, which scrolls through it) brings the rest.
  const bool more = WIN_Cursor().line > WIN_Cursor().lastLine;
  WIN_ClearToEol(' ');
  WIN_NewLine();
  WIN_ClearToEnd();
  const int lines = WIN_Cursor().line - (WIN_Cursor().firstLine - window.geometry.scrollLine);
  if (r[2] != 0) {
    window.contentHeight = r[2];
    return 1;
  }
  window.contentHeight = std::max(lines, 1);
  return more ? 2 : 1;
}

// ---- TASK.MTXTRC --------------------------------------------------------------------------------
constexpr std::uint32_t kMtxtrcWindow = 0x544D5458;
// Number, mnemonic with operands, accumulator.
constexpr int kMtxtrcColumns = 5 + 1 + 27 + 8;

int DrawMtxtrc(WindowRecord& window) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("command                    accu");
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrPlain);
  const int first = std::max(window.geometry.scrollLine, 0);
  const int y0 = WIN_Cursor().firstLine;
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  int line = 0;
  for (; line < visible && first + line < gTrace.count; ++line) {
    const std::size_t i = static_cast<std::size_t>(first + line);
    const TaskTraceEntry& e = gTrace.At(i);
    char text[96];
    std::snprintf(text, sizeof text, "%5zu %s%08X", i, TASK_TraceEntryText(e).c_str(), e.accumulator);
    WIN_GoTo(0, y0 + line);
    WIN_PutString(text);
    WIN_ClearToEol(' ');
  }
  WIN_GoTo(0, y0 + line);
  WIN_ClearRest();
  window.contentHeight = gTrace.count;
  return 1;
}

void UpdateMtxtrc(WindowRecord& window) { window.redraw |= kRedrawPartial; }

void FunctionRowsFrom(const TaskDefinition& d) {
  for (std::size_t i = 0; i < d.functions.size(); ++i) {
    ScriptFunctionEntry* row = TASK_UserFunctionRow(static_cast<int>(i));
    if (!row) continue;
    const TaskDefinitionFunction& f = d.functions[i];
    std::memset(row->name, 0, sizeof row->name);
    std::snprintf(row->name, sizeof row->name, "%s", f.name.c_str());
    row->resultType = f.resultType;
    row->argumentCount = static_cast<std::uint32_t>(f.ArgumentCount());
    row->argumentTypes[0] = f.firstType;
    row->argumentTypes[1] = f.secondType;
    row->rawArguments = 0;
    row->flags = 0;
  }
}

void UserFunction(int index, void* result, const void* const* args) {
  ScriptFunctionEntry* row = TASK_UserFunctionRow(index);
  TaskFunctionArgument argument[2];
  const int count = row ? static_cast<int>(row->argumentCount) : 0;
  for (int i = 0; i < count && i < 2; ++i) {
    argument[i].present = true;
    argument[i].text = row->argumentTypes[i] == kParTString;
    if (argument[i].text)
      argument[i].string = std::string(ZevArgText(args, i));
    else
      argument[i].value = ZevArg64(args, i);
  }
  // While ORTI is active, the first row answers through the ORTI
  // description ("magic", "magicsize", "magic_service").
  const TaskSource& orti = TASK_Source(TaskSourceKind::Orti);
  if (index == 0 && orti.active && orti.active() && orti.callFunction) {
    std::uint64_t value = 0;
    const std::string text = argument[0].text ? argument[0].string : std::string();
    if (!orti.callFunction("TASK.CONFIG", text.c_str(), value)) value = 0;
    ZevResult64(result, value);
    return;
  }
  TaskFunctionResult r;
  bool raised = false;
  if (!TASK_CallDefinitionFunction(index, r, argument[0], argument[1], &raised)) {
    if (raised) PAR_FunctionSyntaxErrorWithArgN("#task_usrferr", gErrorText.c_str(), 0);
    PAR_FunctionError("#task_fndef");
  }
  if (row && row->resultType == kParTString)
    ZevResultText(result, r.text);
  else
    ZevResult64(result, r.value);
}

}  // namespace

bool TASK_ParseDefinition(std::vector<std::uint8_t> file, TaskDefinition& out) {
  out = TaskDefinition{};
  if (file.size() < kTaskDefinitionHeaderSize || !TASK_IsDefinitionHeader(file.data(), file.size())) return false;
  out.commandCapacity = file[32];
  const std::size_t size = file.size();
  std::size_t at = kTaskDefinitionHeaderSize;
  for (;;) {
    if (at >= size || size - at < kTaskRecordHeaderSize) return false;
    const std::uint8_t* r = file.data() + at;
    const std::size_t length = LoadU16LE(r + 2);
    const auto type = static_cast<TaskRecordType>(r[0]);
    if (type == TaskRecordType::End) break;
    // A record lies wholly inside the file; its program begins inside it.
    if (length < kTaskRecordHeaderSize || length > size - at) return false;
    const auto program = [&](std::size_t offset) -> std::optional<std::size_t> {
      if (offset >= length) return std::nullopt;
      return at + offset;
    };
    switch (type) {
      case TaskRecordType::Command: {
        if (out.commands.size() >= out.commandCapacity) return false;
        const auto entry = program(kCommandProgram);
        if (!entry) return false;
        out.commands.push_back(TaskDefinitionCommand{NameField(r + 8, kNameWidth), NameField(r + 18, kNameWidth),
                                                     NameField(r + 28, kNameWidth), *entry});
        break;
      }
      case TaskRecordType::TaskId:
      case TaskRecordType::TaskName:
      case TaskRecordType::TaskList: {
        const auto entry = program(kTaskRecordHeaderSize);
        if (!entry) return false;
        (type == TaskRecordType::TaskId     ? out.taskIdProgram
         : type == TaskRecordType::TaskName ? out.taskNameProgram
                                            : out.taskListProgram) = entry;
        break;
      }
      case TaskRecordType::Function: {
        if (out.functions.size() >= kTaskUserFunctions) return false;
        const auto entry = program(kFunctionProgram);
        if (!entry) return false;
        TaskDefinitionFunction f;
        f.resultType = r[4];
        f.descriptor = r[5];
        f.firstType = r[6];
        f.secondType = r[7];
        f.name = NameField(r + kFunctionName, kFunctionNameWidth);
        f.program = *entry;
        out.functions.push_back(std::move(f));
        break;
      }
      case TaskRecordType::Hook0:
      case TaskRecordType::Hook1:
      case TaskRecordType::Hook2:
      case TaskRecordType::Hook3: {
        const auto entry = program(kTaskRecordHeaderSize);
        if (!entry) return false;
        out.hookEntry[static_cast<std::size_t>(r[0]) - static_cast<std::size_t>(TaskRecordType::Hook0)] = entry;
        break;
      }
      default: return false;
    }
    at += length;
  }
  out.image = std::move(file);
  return true;
}

namespace {
std::uint32_t gLoadCount = 0;
}  // namespace

std::uint32_t TASK_DefinitionLoadCount() { return gLoadCount; }

void TASK_LoadDefinition(const std::vector<std::uint8_t>& file) {
  ++gLoadCount;
  auto loaded = std::make_unique<Loaded>();
  if (!TASK_ParseDefinition(file, loaded->definition)) {
    TASK_ResetDefinition();
    TASK_FreeDefinition();
    WIN_Error("#task_taskder");
  }
  for (const TaskDefinitionCommand& c : loaded->definition.commands)
    loaded->table.push_back(CommandEntry{kCmdCommand, c.shortName.c_str(), c.longName.empty() ? nullptr : c.longName.c_str(),
                                         c.label.c_str(), c.program, &TASK_UserCommand, nullptr});
  loaded->table.push_back(CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr});
  gLoaded = std::move(loaded);
  FunctionRowsFrom(gLoaded->definition);
  TASK_SetOtherCommands(gLoaded->table.data());
}

const TaskDefinition* TASK_LoadedDefinition() { return gLoaded ? &gLoaded->definition : nullptr; }

void TASK_FreeDefinition() {
  ++gLoadCount;
  if (gLoaded && TASK_OtherCommands() == gLoaded->table.data()) TASK_SetOtherCommands(nullptr);
  gLoaded.reset();
}

TaskMachine TASK_DefinitionMachine() {
  static const TaskDefinition kEmpty;
  return MachineOver(gLoaded ? gLoaded->definition : kEmpty);
}

CommandEntry* TASK_DefinitionCommands() { return gLoaded ? gLoaded->table.data() : nullptr; }

bool TASK_RunHook(std::span<std::uint8_t> data, int n, TraceObject* trace, std::int32_t record) {
  if (!gLoaded || n < 0 || n >= kTaskHooks || !gLoaded->definition.hookEntry[static_cast<std::size_t>(n)]) return false;
  TaskDefinition& d = gLoaded->definition;
  TaskMachine m = MachineOver(d);
  m.traceObject = trace;
  m.currentRecord = record;
  d.hookContinuation[static_cast<std::size_t>(n)] = TASK_RunProgram(m, *d.hookEntry[static_cast<std::size_t>(n)], data);
  return true;
}

bool TASK_RunTraceHook(std::span<std::uint8_t> data, int n, bool continuation,
                       int (*reader)(std::int32_t record, TraceRecord* destination), std::int32_t record,
                       std::int32_t* finalRecord, std::optional<std::size_t>* returned) {
  if (!gLoaded || n < 0 || n >= kTaskHooks) return false;
  TaskDefinition& d = gLoaded->definition;
  const auto index = static_cast<std::size_t>(n);
  const std::optional<std::size_t> start = continuation ? d.hookContinuation[index] : d.hookEntry[index];
  if (!start) return false;
  TaskMachine m = MachineOver(d);
  m.recordReader = reader;
  m.currentRecord = record;
  const std::optional<std::size_t> end = TASK_RunProgram(m, *start, data);
  if (!continuation) d.hookContinuation[index] = end;
  if (finalRecord) *finalRecord = m.currentRecord;
  if (returned) *returned = end;
  return true;
}

bool TASK_RunHookPrinter(std::span<std::uint8_t> data, std::size_t program) {
  if (!gLoaded || program >= gLoaded->definition.image.size()) return false;
  TaskMachine m = MachineOver(gLoaded->definition);
  m.output = true;
  TASK_RunProgram(m, program, data);
  return true;
}

bool TASK_PrepareModuleList(std::span<std::uint8_t> data) { return TASK_RunHook(data, 3); }

bool TASK_GetModuleList(std::span<std::uint8_t> data) {
  if (!gLoaded || !gLoaded->definition.hookContinuation[3]) return false;
  TaskMachine m = MachineOver(gLoaded->definition);
  TASK_RunProgram(m, *gLoaded->definition.hookContinuation[3], data);
  return true;
}

std::uint32_t TASK_EnumerateTask(std::uint32_t magic, TaskEnumeration& out) {
  const std::uint32_t other = TASK_State().otherMagic;
  out = TaskEnumeration{};
  out.magic = magic + 1;  // differs from the magic until the program answers
  if (!gLoaded || !gLoaded->definition.taskListProgram) return other;
  std::vector<std::uint8_t> data = MagicArea(magic);
  TaskMachine m = MachineOver(gLoaded->definition);
  if (!TASK_RunProgram(m, *gLoaded->definition.taskListProgram, data)) return other;
  out.magic = LoadU32LE(data.data());
  out.sp = LoadU32LE(data.data() + 4);
  out.high = LoadU32LE(data.data() + 8);
  out.low = LoadU32LE(data.data() + 12);
  return out.magic == magic ? LoadU32LE(data.data() + 16) : other;
}

bool TASK_DefinitionTaskId(std::uint32_t magic, std::int32_t& id, int& memoryStatus) {
  std::vector<std::uint8_t> data;
  if (!RunForMagic(&TaskDefinition::taskIdProgram, magic, data, memoryStatus)) return false;
  id = static_cast<std::int32_t>(LoadU32LE(data.data()));
  return true;
}

bool TASK_DefinitionTaskName(std::uint32_t magic, std::string& name, int& memoryStatus) {
  std::vector<std::uint8_t> data;
  if (!RunForMagic(&TaskDefinition::taskNameProgram, magic, data, memoryStatus)) return false;
  name.assign(reinterpret_cast<const char*>(data.data()), strnlen(reinterpret_cast<const char*>(data.data()), kTaskNameMax));
  return true;
}

bool TASK_CallDefinitionFunction(int index, TaskFunctionResult& out, const TaskFunctionArgument& first,
                                 const TaskFunctionArgument& second, bool* errorRaised) {
  out = TaskFunctionResult{};
  if (errorRaised) *errorRaised = false;
  if (!gLoaded || index < 0 || static_cast<std::size_t>(index) >= gLoaded->definition.functions.size()) return false;
  const TaskDefinitionFunction& f = gLoaded->definition.functions[static_cast<std::size_t>(index)];
  // The area is not cleared between calls: a program may keep state in it.
  static std::vector<std::uint8_t> data(kTaskDataArea);
  const auto place = [&](const TaskFunctionArgument& a, std::size_t offset) {
    if (!a.present) return;
    if (a.text) {
      const std::size_t n = std::min(a.string.size(), kTaskDataArea - 9);
      std::memcpy(data.data() + 8, a.string.data(), n);
      data[8 + n] = 0;
    } else {
      StoreU32LE(data.data() + offset, static_cast<std::uint32_t>(a.value));
    }
  };
  place(first, 0);
  place(second, 4);
  TaskMachine m = MachineOver(gLoaded->definition);
  m.errorFlag = false;
  const auto r = TASK_RunProgram(m, f.program, data);
  if (m.errorFlag) {
    gErrorText = m.errorText;
    if (errorRaised) *errorRaised = true;
    return false;
  }
  if (!r) return false;
  if (f.resultType == kParTString)
    out.text.assign(reinterpret_cast<const char*>(data.data()), strnlen(reinterpret_cast<const char*>(data.data()), 256));
  else
    out.value = LoadU32LE(data.data());
  return true;
}

int TASK_FindDefinitionFunction(const char* name) {
  if (!gLoaded) return -1;
  const auto& fs = gLoaded->definition.functions;
  for (std::size_t i = 0; i < fs.size(); ++i)
    if (fs[i].name == name) return static_cast<int>(i);
  return -1;
}

const std::string& TASK_DefinitionErrorText() { return gErrorText; }

int TASK_UserCommand(std::uintptr_t program) {
  if (!gLoaded) return 1;
  const TaskDefinition& d = gLoaded->definition;
  std::vector<std::uint8_t> data(kTaskDataArea);
  TaskMachine m = MachineOver(d);
  m.arguments = true;
  m.targetChanges = CBF_Executing();
  const auto r = TASK_RunProgram(m, program, data);
  if (!r || *r + 8 > d.image.size()) return 1;
  const std::uint8_t* R = d.image.data() + *r;
  if (!CBF_Executing()) return 1;
  if (R[0] == 5) {
    char text[257] = {};
    WIN_OutputToBuffer(text, sizeof text - 1);
    TaskMachine mm = MachineOver(d);
    mm.output = true;
    TASK_RunProgram(mm, *r + 8, data);
    WIN_ResetOutput();
    WIN_Info(text);
  } else if (R[0] == 4) {
    WindowRecord* w = WIN_Define(kDefTextPane, 0, R[4], 0, R[4], sizeof(CommandWindow));
    if (!w) return 1;
    CommandWindow& cw = w->PrivateAs<CommandWindow>();
    cw.continuation = static_cast<std::uint32_t>(*r);
    cw.generation = TASK_State().definitionGeneration;
    std::memcpy(cw.data, data.data(), sizeof cw.data);
    w->draw = &DrawCommandWindow;
    w->elementCommand = &CommandWindowEvent;
    w->close = &CommandWindowClose;
    w->statusPainter = &CommandWindowStatus;
    w->contentWidth = R[3];
    // Unbounded content opens with the lines of a list window.
    w->contentHeight = R[2] != 0 ? R[2] : 1;
    w->requestedHeight = R[2] != 0 ? R[2] : kUnboundedWindowLines;
    WIN_Open();
  }
  return 1;
}

const std::vector<TaskField>* TASK_WindowFields(const WindowRecord& window) {
  const auto it = gWindowFields.find(&window);
  return it == gWindowFields.end() ? nullptr : &it->second;
}

int TASK_CmdMtxtrc(std::uintptr_t) {
  CBF_EndOfArgs();
  gTrace.Clear();
  gTrace.recording = true;
  WindowRecord* w = WIN_Recreate(kDefReusable | kDefTextPane, 0, 1, 0, 1, 0, kMtxtrcWindow);
  if (!w) return 1;
  w->draw = &DrawMtxtrc;
  w->update = &UpdateMtxtrc;
  w->contentWidth = kMtxtrcColumns;
  w->contentHeight = gTrace.count;
  w->requestedHeight = 24;
  WIN_Open();
  return 1;
}

TaskTraceRing& TASK_MachineTrace() { return gTrace; }

void TASK_FnUser0(void* result, const void* const* args) { UserFunction(0, result, args); }
void TASK_FnUser1(void* result, const void* const* args) { UserFunction(1, result, args); }
void TASK_FnUser2(void* result, const void* const* args) { UserFunction(2, result, args); }
void TASK_FnUser3(void* result, const void* const* args) { UserFunction(3, result, args); }

void TASKDEF_Register() {
  TaskSource s;
  s.active = &SourceActive;
  s.listMagics = &SourceListMagics;
  s.taskId = &SourceTaskId;
  s.taskName = &SourceTaskName;
  s.stackBounds = &SourceStackBounds;
  s.callFunction = &SourceCallFunction;
  s.reset = &SourceReset;
  s.analysisActive = &SourceAnalysisActive;
  TASK_RegisterSource(TaskSourceKind::Definition, s);
  TASK_RegisterDefinitionLoader(&Loader);
  EMU_FillRow(TASK_CommandTable, "MTXTRC", 0, &TASK_CmdMtxtrc);
  for (CommandEntry* row = TASK_CommandTable; row->flags != 0; ++row)
    if (row->shortName && std::strcmp(row->shortName, "MTXTRC") == 0) row->flags &= ~kCmdDisabled;
}
