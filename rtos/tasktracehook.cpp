// The task-aware trace hooks of the loaded awareness: where in a recording
// the running task changes, the task states, and the task-switch lines of
// the trace list.  The first source that is loaded answers: the hook
// programs of a task definition, the analyzer services of an RTOS
// extension, the ORTI description; without any of them the records that the
// trace hardware marks as operating-system events.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "core/host/bytes.h"
#include "emu/emucore.h"
#include "rtos/extsvc.h"
#include "rtos/orti.h"
#include "rtos/ortieval.h"
#include "rtos/task.h"
#include "rtos/taskdef.h"
#include "rtos/tasklisthook.h"
#include "rtos/tasktrace.h"
#include "trace/core/traceobj.h"
#include "trace/flow/flowtask.h"
#include "trace/items/columns.h"
#include "window/winout.h"

namespace {

constexpr int kHookSwitchList = 0;
constexpr int kHookSwitch = 1;
constexpr int kHookTaskState = 2;

const TaskDefinition* Definition() { return TASK_LoadedDefinition(); }
bool HasHook(int n) {
  const TaskDefinition* d = Definition();
  return d && d->hookEntry[static_cast<std::size_t>(n)].has_value();
}
bool HasContinuation(int n) {
  const TaskDefinition* d = Definition();
  return d && d->hookContinuation[static_cast<std::size_t>(n)].has_value();
}

std::uint32_t Word(const TaskExtCallData& c, int i) { return LoadU32LE(c.data.data() + 4 * i); }
void SetWord(TaskExtCallData& c, int i, std::uint32_t v) { StoreU32LE(c.data.data() + 4 * i, v); }

bool ReadRecord(TaskRecordReader reader, std::int32_t number, TraceRecord& out) {
  TRACE_ClearRecord(out);
  return reader && reader(number, &out) == 0;
}

bool HasData(const TraceRecord& r) { return (r.flags & kTaskRecordData) && !(r.laneMask & kTaskRecordNoData); }
bool Skipped(const TraceRecord& r) { return (r.flags & kTaskRecordSkip) != 0; }
std::uint8_t KindOf(const TraceRecord& r) { return static_cast<std::uint8_t>((r.control[0] >> 4) & 7); }
std::uint32_t DataValue(const TraceRecord& r) { return static_cast<std::uint32_t>(ANA_RecordDataValue(r)); }

// Whether a data record writes the variable.
bool Writes(const TraceRecord& r, const OrtiVariable& v) {
  return v.known && !Skipped(r) && HasData(r) && (r.flags & kTaskRecordWrite) && r.address == v.address;
}

// The value ORTI assembles from the records that write the current-task
// variable: the records used (0: none).
int OrtiCurrentTask(std::int32_t number, const TraceRecord& first, TaskRecordReader reader, std::uint32_t& magic) {
  std::uint64_t value = 0;
  const OrtiRecordReader next = [reader](std::int32_t record, TraceRecord* out) {
    TRACE_ClearRecord(*out);
    return reader(record, out) == 0;
  };
  const int used = ORTI_AssembleTraceValue(number, first, next, EMU_IsLittleEndian() != 0, &value);
  if (used > 0) magic = static_cast<std::uint32_t>(value);
  return used;
}

bool ExtensionLoaded() { return EXT_IsLoaded(); }

// The caller's own copy of the extension's data segment.
void FreshExtensionCopy(TaskExtCallData& c) {
  TASK_ExtFreeCallData(c.record);
  c.record = ExtMemoryRecord{};
  if (ExtensionLoaded()) TASK_ExtCopyCallData(c.record);
}

// ---- The registered tables ----------------------------------------------------------------------

void StackLimitsHook(TaskTraceData& data, TaskExtCallData* context) { TASK_AwarenessStackLimits(data, context); }

void PrepareTaskStatesHook(TaskTraceData& data, TaskExtCallData* context) {
  if (!context) return;
  TASK_PrepareTaskState(*context);
  data.status = kTaskTraceKnown;
}

int DecodeStateChangeHook(std::int32_t record, TaskRecordReader reader, TaskExtCallData* context,
                          std::uint32_t& task, std::uint32_t& state) {
  return context ? TASK_GetTaskState(record, reader, *context, task, state) : 0;
}

int UnwindHook(std::int32_t record, TaskRecordReader reader, TaskExtCallData* context, std::uint32_t& task) {
  return context ? TASK_DetectTaskSwitch(record, reader, *context, task) : 0;
}

int UnwindSwitchFrameHook(const TraceObject*, std::int32_t record, TaskRecordReader reader,
                          TaskExtCallData* context, std::uint32_t& service, std::uint32_t& bits) {
  if (!context) return 0;
  return TASK_ClassifyServiceRecord(*context, record, reader, service, bits) ? 1 : 0;
}

// The flow engine and the trace list read records through an accessor and
// hand an opaque context; each context gets its own analysis context here.
FlowRecordAccessor gAccessor = nullptr;
int ReadThroughAccessor(std::int32_t record, TraceRecord* out) {
  if (!gAccessor || !out) return -1;
  TraceRecord scratch;
  TRACE_ClearRecord(scratch);
  const TraceRecord* r = gAccessor(record, &scratch);
  if (!r) return -1;
  *out = *r;
  return 0;
}

class AccessorScope {
 public:
  explicit AccessorScope(FlowRecordAccessor accessor) : saved_(gAccessor) { gAccessor = accessor; }
  ~AccessorScope() { gAccessor = saved_; }
  AccessorScope(const AccessorScope&) = delete;
  AccessorScope& operator=(const AccessorScope&) = delete;

 private:
  FlowRecordAccessor saved_;
};

using ContextMap = std::unordered_map<const void*, std::unique_ptr<TaskExtCallData>>;
ContextMap& FlowContexts() {
  static ContextMap contexts;
  return contexts;
}
ContextMap& ListContexts() {
  static ContextMap contexts;
  return contexts;
}
// What the flow engine's analysis contexts were made for: another
// description loaded since makes them stale.
struct AwarenessIdentity {
  std::uint32_t generation = 0;
  std::uint32_t definition = 0;
  bool orti = false;
  bool extension = false;
  bool operator==(const AwarenessIdentity&) const = default;
};
AwarenessIdentity CurrentIdentity() {
  return {TASK_State().awarenessGeneration + TASK_State().definitionGeneration, TASK_DefinitionLoadCount(),
          ORTI_IsActive(), EXT_IsLoaded()};
}

// The flow engine's analysis context of a task context, with the stack
// limits of the loaded awareness.
TaskExtCallData& FlowContext(const void* key) {
  static std::unordered_map<const void*, AwarenessIdentity> identities;
  auto& slot = FlowContexts()[key];
  const AwarenessIdentity identity = CurrentIdentity();
  if (!slot || !(identities[key] == identity)) {
    slot = std::make_unique<TaskExtCallData>();
    identities[key] = identity;
    TaskTraceData limits;
    TASK_AwarenessStackLimits(limits, slot.get());
  }
  return *slot;
}

int FlowDetectSwitch(std::int32_t record, FlowRecordAccessor accessor, void* taskContext, std::uint32_t* magic) {
  if (!magic) return 0;
  const AccessorScope scope(accessor);
  std::uint32_t m = 0;
  const int n = TASK_DetectTaskSwitch(record, &ReadThroughAccessor, FlowContext(taskContext), m);
  if (n > 0) *magic = m;
  return n;
}

std::uint32_t FlowUnidentifiedMagic() { return TASK_State().otherMagic; }

// The trace list's context: prepared when the list resets it.
TaskExtCallData& ListContext(const void* key) {
  auto& slot = ListContexts()[key];
  if (!slot) {
    slot = std::make_unique<TaskExtCallData>();
    TASK_PrepareSwitchList(*slot);
  }
  return *slot;
}

int ListTaskSwitch(std::int32_t record, FlowRecordAccessor accessor, void* taskContext, std::uint32_t* magic,
                   std::uint32_t* extra) {
  if (!magic || !extra) return 0;
  const AccessorScope scope(accessor);
  std::uint32_t m = 0;
  std::uint32_t printer = 0;
  const int count = TASK_GetSwitchInfo(record, &ReadThroughAccessor, ListContext(taskContext), m, printer);
  if (count <= 0) return 0;
  *magic = m;
  *extra = printer;
  return count;
}

// The record a list row was made of, as record 0 of a reader.
const TraceRecord* gRowRecord = nullptr;
int ReadRowRecord(std::int32_t record, TraceRecord* out) {
  if (record != 0 || !gRowRecord || !out) return -1;
  *out = *gRowRecord;
  return 0;
}

int ListSwitchLines(const TraceRecord& record, void* taskContext, int count, std::uint32_t magic,
                    std::uint32_t extra, std::vector<std::string>& texts) {
  gRowRecord = &record;
  TaskExtCallData& context = ListContext(taskContext);
  int result = 0;
  if (TASK_PrintSwitchLine(extra, 0, &ReadRowRecord, context, count, magic)) {
    result = -1;
  } else {
    texts = TASK_SwitchLineTexts(extra, 0, &ReadRowRecord, context, count, magic);
    result = static_cast<int>(texts.size());
  }
  gRowRecord = nullptr;
  return result;
}

void ResetListContext(void* taskContext) {
  ListContexts().erase(taskContext);
}

}  // namespace

// ---- The analysis context -------------------------------------------------------------------------

void TASK_ResetCallData(TaskExtCallData& context) {
  context.data.fill(0);
  context.state = 0;
  context.savedMagic = 0;
  context.limits = TaskTraceData{};
  context.stateWatches.clear();
  context.stateType = 0;
  TASK_ExtFreeCallData(context.record);
  context.record = ExtMemoryRecord{};
}

// ---- Stack limits and task switches -------------------------------------------------------------------

void TASK_AwarenessStackLimits(TaskTraceData& data, TaskExtCallData* context) {
  TaskExtCallData scratch;
  TaskExtCallData& c = context ? *context : scratch;
  if (HasHook(kHookSwitch)) {
    c.data[0] = 2;
    TASK_RunTraceHook(c.data, kHookSwitch, false, nullptr, TRACE_UNSET, nullptr, nullptr);
    data.stackSize = Word(c, 0);
    data.stackBase = Word(c, 1);
    data.switchAddress[0] = Word(c, 2);
    data.switchAddress[1] = Word(c, 3);
  } else if (ExtensionLoaded() && EXT_Services().analyzerStatInfo) {
    FreshExtensionCopy(c);
    std::array<std::uint32_t, 4> words{};
    if (TASK_ExtAnalyzerStatInfo(c.record, words)) {
      data.stackSize = words[0];
      data.stackBase = words[1];
      data.switchAddress[0] = words[2];
      data.switchAddress[1] = words[3];
    }
  }
  data.status = data.stackSize != 0 ? kTaskTraceKnown : kTaskTraceUnknown;
  c.limits = data;
}

int TASK_DetectTaskSwitch(std::int32_t number, TaskRecordReader reader, TaskExtCallData& context,
                          std::uint32_t& magic) {
  const TaskAwareness& task = TASK_State();
  const bool hook = HasHook(kHookSwitch);
  const bool extension = !hook && ExtensionLoaded() && EXT_AnalyzerRoutines().statRecord != 0;
  TraceRecord r;
  if (hook || extension) {
    const TaskTraceData& l = context.limits;
    if (l.stackSize != 0) {
      if (!ReadRecord(reader, number, r) || Skipped(r) || !HasData(r)) return 0;
      if (r.address != l.switchAddress[0] && r.address != l.switchAddress[1]) {
        if (r.address < l.stackBase || r.address - l.stackBase >= l.stackSize) return 0;
        magic = task.otherMagic;
        return 1;
      }
    }
    if (hook) {
      if (!HasContinuation(kHookSwitch)) return 0;
      std::int32_t end = number;
      TASK_RunTraceHook(context.data, kHookSwitch, true, reader, number, &end, nullptr);
      magic = Word(context, 0);
      return end > number ? end - number : 0;
    }
    std::uint32_t output = 0;
    const int n = TASK_ExtAnalyzerStatRecord(number, reader, context.record, output);
    if (n > 0) magic = output;
    return n > 0 ? n : 0;
  }
  if (!ReadRecord(reader, number, r)) return 0;
  if (ORTI_IsActive()) {
    if (!Writes(r, ORTI_State().runningTask)) return 0;
    return OrtiCurrentTask(number, r, reader, magic);
  }
  switch (KindOf(r)) {
    case kTaskKindKernelEntry:
      context.state = 1;
      magic = task.kernelMagic;
      return 1;
    case kTaskKindReturn:
      if (context.state == 0) return 0;
      magic = context.savedMagic;
      if (context.state == 1) context.state = 0;
      return 1;
    case kTaskKindSwitch: {
      const std::uint32_t value = DataValue(r);
      magic = value;
      if (context.state != 0) {
        const bool saved = context.state == 2;
        context.savedMagic = value;
        magic = saved ? value : task.otherMagic;
      }
      return 1;
    }
    default: return 0;
  }
}

bool TASK_ClassifyServiceRecord(TaskExtCallData&, std::int32_t number, TaskRecordReader reader, std::uint32_t& id,
                                std::uint32_t& kind) {
  if (!ORTI_IsActive()) return false;
  TraceRecord r;
  if (!ReadRecord(reader, number, r)) return false;
  const OrtiState& s = ORTI_State();
  if (Writes(r, s.serviceTrace)) {
    const std::uint32_t value = DataValue(r);
    id = value & ~1u;
    kind = (value & 1u) ? 16 : 32;
    return true;
  }
  if (Writes(r, s.currentService)) {
    id = DataValue(r);
    kind = 0;
    return true;
  }
  return false;
}

// ---- Task states -------------------------------------------------------------------------------------

void TASK_PrepareTaskState(TaskExtCallData& context) {
  if (HasHook(kHookTaskState)) {
    TASK_RunTraceHook(context.data, kHookTaskState, false, nullptr, TRACE_UNSET, nullptr, nullptr);
  } else if (ExtensionLoaded() && EXT_Services().taskStateInfo) {
    FreshExtensionCopy(context);
    TASK_ExtTaskStateInfo(context.record);
  } else if (ORTI_IsActive()) {
    OrtiTaskStateTable table;
    ORTI_BuildTaskStateTable(&table);
    const OrtiItem* declaration = ORTI_Item(table.declaration);
    context.stateType = declaration ? declaration->link : 0;
    context.stateWatches.clear();
    // The table grows in steps of ten entries.
    context.stateWatches.reserve((table.entries.size() + 9) / 10 * 10);
    for (const OrtiTaskState& e : table.entries)
      context.stateWatches.push_back(TaskStateWatch{e.address, static_cast<std::uint32_t>(e.size), e.magic});
  }
}

int TASK_GetTaskState(std::int32_t number, TaskRecordReader reader, TaskExtCallData& context, std::uint32_t& task,
                      std::uint32_t& state) {
  if (HasHook(kHookTaskState)) {
    if (!HasContinuation(kHookTaskState)) return 0;
    std::int32_t end = number;
    TASK_RunTraceHook(context.data, kHookTaskState, true, reader, number, &end, nullptr);
    task = Word(context, 0);
    state = Word(context, 1);
    return end > number ? end - number : 0;
  }
  if (ExtensionLoaded() && EXT_AnalyzerRoutines().stateRecord != 0) {
    const int n = TASK_ExtTaskStateRecord(number, reader, context.record, task, state);
    return n > 0 ? n : 0;
  }
  TraceRecord r;
  if (!ReadRecord(reader, number, r)) return 0;
  if (!ORTI_IsActive()) {
    const std::uint8_t kind = KindOf(r);
    if (kind == 0) return 0;
    task = r.address;
    state = kind;
    return 1;
  }
  if (!(r.flags & kTaskRecordData) || !HasData(r)) return 0;
  if (Writes(r, ORTI_State().runningTask)) {
    std::uint32_t magic = 0;
    const int n = OrtiCurrentTask(number, r, reader, magic);
    if (n <= 0) return 0;
    task = magic;
    state = 1;
    return n;
  }
  for (const TaskStateWatch& w : context.stateWatches) {
    if (w.address != r.address) continue;
    const std::string text = ORTI_FormatValue(context.stateType, nullptr, DataValue(r));
    task = w.magic;
    state = text == "RUNNING" ? 1 : text == "READY" ? 2 : text == "WAITING" ? 3 : text == "SUSPENDED" ? 4 : 0;
    return 1;
  }
  return 0;
}

// ---- Task switches of the trace list --------------------------------------------------------------

void TASK_PrepareSwitchList(TaskExtCallData& context) {
  if (HasHook(kHookSwitchList)) {
    TASK_RunTraceHook(context.data, kHookSwitchList, false, nullptr, TRACE_UNSET, nullptr, nullptr);
  } else if (ExtensionLoaded() && EXT_Services().analyzerListInfo) {
    FreshExtensionCopy(context);
    TASK_ExtAnalyzerListInfo(context.record);
  }
}

int TASK_GetSwitchInfo(std::int32_t number, TaskRecordReader reader, TaskExtCallData& context, std::uint32_t& magic,
                       std::uint32_t& printer) {
  printer = 0;
  if (HasHook(kHookSwitchList)) {
    if (!HasContinuation(kHookSwitchList)) return 0;
    std::optional<std::size_t> returned;
    TASK_RunTraceHook(context.data, kHookSwitchList, true, reader, number, nullptr, &returned);
    if (returned) printer = static_cast<std::uint32_t>(*returned + 1);
    magic = Word(context, 1);
    return static_cast<int>(std::min<std::uint32_t>(Word(context, 0), 0xFFFF));
  }
  if (ExtensionLoaded() && EXT_AnalyzerRoutines().listFirst != 0) {
    std::uint32_t output = 0;
    const std::uint32_t count = TASK_ExtAnalyzerListRecord(number, reader, context.record, output);
    if (count == 0) return 0;
    magic = output;
    return static_cast<int>(std::min<std::uint32_t>(count, 0xFFFF));
  }
  TraceRecord r;
  if (!ReadRecord(reader, number, r)) return 0;
  if (ORTI_IsActive()) {
    const OrtiState& s = ORTI_State();
    if (Writes(r, s.runningTask)) return OrtiCurrentTask(number, r, reader, magic) > 0 ? 1 : 0;
    if (Writes(r, s.serviceTrace) || Writes(r, s.currentService)) {
      magic = DataValue(r);
      return 1;
    }
    return 0;
  }
  switch (KindOf(r)) {
    case kTaskKindKernelEntry: magic = TASK_State().kernelMagic; return 1;
    case kTaskKindSwitch: magic = DataValue(r); return 1;
    default: return 0;
  }
}

std::vector<std::string> TASK_SwitchLineTexts(std::uint32_t printer, std::int32_t number, TaskRecordReader reader,
                                              TaskExtCallData&, int count, std::uint32_t magic) {
  std::vector<std::string> lines;
  if (count <= 0 || printer != 0) return lines;
  if (HasHook(kHookSwitchList)) return lines;
  if (ExtensionLoaded() && EXT_AnalyzerRoutines().listSecond != 0) return lines;
  if (ORTI_IsActive()) {
    TraceRecord r;
    const bool read = ReadRecord(reader, number, r);
    const OrtiState& s = ORTI_State();
    if (read && Writes(r, s.serviceTrace)) {
      lines.push_back("--- SERVICE = " + ORTI_FormatServiceName(magic & ~1u) +
                      ((magic & 1u) ? " entry ---" : " exit ---"));
    } else if (read && Writes(r, s.currentService)) {
      lines.push_back("--- SERVICE = " + ORTI_FormatServiceName(magic) + " ---");
    } else {
      lines.push_back("--- TASK = " + ORTI_FormatTaskName(magic) + " ---");
    }
    return lines;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", magic);
  lines.push_back(std::string("--- TASK = ") + hex + " ---");
  return lines;
}

void TASK_MarkSwitchLines(int count) {
  if (count <= 0 || WIN_Output().kind != kOutputClipped) return;
  const WinSavedOutput saved = WIN_SaveOutput();
  const int line = WIN_Cursor().line;
  WIN_SelectArea(kAreaLeftHeader);
  const OutputCursor& tag = WIN_Cursor();
  const std::uint32_t mark = (kTaskSwitchTag << 24) | kTaskSwitchMarkAttribute;
  for (int i = 0; i < count && line + i <= tag.lastLine; ++i) {
    WIN_GoTo(tag.firstColumn, line + i);
    if (!tag.row) continue;
    const std::uint32_t* cells = tag.row;
    for (int c = tag.firstColumn; c <= tag.lastColumn; ++c) WIN_PutCell(mark | (cells[c - tag.firstColumn] & 0xFFu));
  }
  WIN_RestoreOutput(saved);
}

bool TASK_PrintSwitchLine(std::uint32_t printer, std::int32_t number, TaskRecordReader reader,
                          TaskExtCallData& context, int count, std::uint32_t magic) {
  if (count <= 0) return false;
  TASK_MarkSwitchLines(count);
  if (printer != 0) {
    SetWord(context, 0, static_cast<std::uint32_t>(count));
    SetWord(context, 1, magic);
    return TASK_RunHookPrinter(context.data, printer - 1);
  }
  if (!HasHook(kHookSwitchList) && !ORTI_IsActive() && ExtensionLoaded() && EXT_AnalyzerRoutines().listSecond != 0) {
    TASK_ExtAnalyzerListEntry(number, reader, context.record, static_cast<std::uint32_t>(count), magic);
    return true;
  }
  return false;
}

void TASK_TraceAnalysisEnd() {}

void TASK_RegisterTraceAnalysis() {
  TaskTraceHooks hooks = TASK_TraceHooks();
  hooks.stackLimits = &StackLimitsHook;
  hooks.prepareTaskStates = &PrepareTaskStatesHook;
  hooks.decodeStateChange = &DecodeStateChangeHook;
  hooks.unwindHook = &UnwindHook;
  hooks.unwindSwitchFrame = &UnwindSwitchFrameHook;
  TASK_RegisterTraceHooks(hooks);
  FlowTaskHooks& flow = TASK_FlowHooks();
  flow.detectSwitch = &FlowDetectSwitch;
  flow.unidentifiedMagic = &FlowUnidentifiedMagic;
  TaskListHooks& list = TASK_ListHooks();
  list.listTaskSwitch = &ListTaskSwitch;
  list.resetListContext = &ResetListContext;
  list.switchLines = &ListSwitchLines;
}
