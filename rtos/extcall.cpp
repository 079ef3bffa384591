// The host side of an RTOS extension's routines: the task queries, the
// task-name and space-id caches, the module list of the symbol autoloader,
// the memory modification request, the analyzer services of the trace
// analyses with their trace cursor and task snapshot, and the extension's
// answers to the task core.
#include "rtos/extcall.h"

#include <algorithm>
#include <cstring>

#include "emu/emucore.h"
#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "rtos/taskext.h"
#include "rtos/taskint.h"
#include "trace/core/traceobj.h"
#include "trace/items/columns.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::int32_t kNoRecord = static_cast<std::int32_t>(0x80000000u);

bool Valid(std::uint32_t r3) { return r3 != 0 && r3 != kNone; }

std::uint32_t OtherMagic() { return TASK_State().otherMagic; }

// Sets the kind of a run for its length; a run that a service starts inside
// another routine gives the outer run its kind back.
class RunKind {
 public:
  explicit RunKind(std::uint8_t kind) : saved_(EXT_RunKind()) { EXT_RunKind() = kind; }
  ~RunKind() { EXT_RunKind() = saved_; }
  RunKind(const RunKind&) = delete;
  RunKind& operator=(const RunKind&) = delete;

 private:
  std::uint8_t saved_;
};

// Whether size bytes at address lie wholly inside one segment of the run.
bool InSegments(const ExtMemoryRecord& mem, std::uint32_t address, std::uint32_t size) {
  const std::uint64_t end = static_cast<std::uint64_t>(address) + size;
  if (address >= mem.dataLow && address < mem.dataHigh) return mem.dataImage != nullptr && end <= mem.dataHigh;
  return mem.textImage != nullptr && end <= mem.textEnd;
}

bool InData(const ExtMemoryRecord& mem, std::uint32_t address, std::uint32_t size) {
  const std::uint64_t end = static_cast<std::uint64_t>(address) + size;
  return mem.dataImage != nullptr && address >= mem.dataLow && end <= mem.dataHigh;
}

// One run over the loaded extension: on a fresh copy of its data image
// (dropped with the run), or on a caller's record.
class Call {
 public:
  Call() {
    TASK_ExtCopyCallData(own_);
    PPCSIM_InitContext(context_, EXT_LoadedRecord(), &own_, false);
  }
  Call(ExtMemoryRecord& caller, bool fresh) { PPCSIM_InitContext(context_, EXT_LoadedRecord(), &caller, fresh); }
  ~Call() { TASK_ExtFreeCallData(own_); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  std::uint32_t Run(std::uint32_t entry, std::uint8_t kind, const char* format = nullptr,
                    std::span<const ExtSimArg> args = {}) {
    RunKind k(kind);
    r3_ = PPCSIM_Run(context_, entry, format, args);
    return r3_;
  }
  std::uint32_t Run(std::uint32_t entry, std::uint8_t kind, std::uint32_t value) {
    const ExtSimArg arg[] = {value};
    return Run(entry, kind, "i", arg);
  }
  bool Failed() const { return context_.errorFlag != 0; }
  // The run ended normally with a valid r3.
  bool Good() const { return !Failed() && Valid(r3_); }
  std::uint32_t R3() const { return r3_; }
  // Word i of the block at address; false (reported once by the simulator)
  // when it lies outside both segments.
  bool Word(std::uint32_t address, std::uint32_t i, std::uint32_t& out) {
    const std::uint32_t at = address + 4 * i;
    if (!InSegments(context_.mem, at, 4)) {
      PPCSIM_ReadWord(context_, at);
      out = 0;
      return false;
    }
    out = PPCSIM_ReadWord(context_, at);
    return true;
  }
  std::uint32_t Word(std::uint32_t address, std::uint32_t i) {
    std::uint32_t w = 0;
    Word(address, i, w);
    return w;
  }
  // At most max characters of the text at address (up to its zero).
  std::string Text(std::uint32_t address, std::size_t max) {
    std::string text;
    if (!InSegments(context_.mem, address, 1)) {
      PPCSIM_HostPointer(context_, address);
      return text;
    }
    const std::uint8_t* p = PPCSIM_HostPointer(context_, address);
    while (text.size() < max && InSegments(context_.mem, address + static_cast<std::uint32_t>(text.size()), 1) &&
           p[text.size()] != 0)
      text.push_back(static_cast<char>(p[text.size()]));
    return text;
  }
  ExtSimContext& Context() { return context_; }
  // Hands the run's own data copy over to a record, which then owns it.
  void HandOver(ExtMemoryRecord& to) {
    if (to.dataImage != own_.dataImage) TASK_ExtFreeCallData(to);
    to = own_;
    own_.dataImage = nullptr;
  }

 private:
  ExtMemoryRecord own_;
  ExtSimContext context_;
  std::uint32_t r3_ = 0;
};

// Pairs of words into two arrays from index 0 until the pair whose first
// word is the end word (copied too) or the arrays are full; the pairs before
// it.
int ReadPairs(Call& call, std::uint32_t block, std::uint32_t end, std::array<std::uint32_t, kTaskListMax>& first,
              std::array<std::uint32_t, kTaskListMax>& second) {
  for (std::uint32_t i = 0; i < kTaskListMax; ++i) {
    std::uint32_t a = 0, b = 0;
    if (!call.Word(block, 2 * i, a) || !call.Word(block, 2 * i + 1, b)) {
      // A list that runs out of the segment ends there.
      first[i] = end;
      second[i] = 0;
      return static_cast<int>(i);
    }
    first[i] = a;
    second[i] = b;
    if (a == end) return static_cast<int>(i);
  }
  return static_cast<int>(kTaskListMax);
}

// ---- Kept between calls ------------------------------------------------------------------------------

struct SpaceIdCache {
  std::int64_t generation = -1;
  std::uint32_t magic = 0;
  std::uint32_t answer = 0;
};

struct ModuleContext {
  bool active = false;
  ExtMemoryRecord record;  // the context's own data copy
  std::uint32_t listRoutine = 0;
  std::uint32_t infoRoutine = 0;
  std::uint32_t argument = 0;
  std::vector<ExtModulePair> table{ExtModulePair{}};
  std::size_t count = 0;
  ExtModuleInfo info;
};

struct TraceCursor {
  std::int32_t current = 0;
  std::int32_t lastRead = kNoRecord;
  TaskRecordReader reader = nullptr;
  TraceRecord record{};
  bool recordValid = false;
};

struct Snapshot {
  std::vector<std::uint32_t> magics;
  std::vector<std::array<std::uint8_t, 4>> shadow;  // in target byte order
};

struct CallState {
  SpaceIdCache spaceId;
  ModuleContext modules;
  TraceCursor cursor;
  Snapshot snapshot;
  ExtAnalyzerRoutines routines;
};
CallState gCalls;

void EndModuleContext() {
  ModuleContext& m = gCalls.modules;
  TASK_ExtFreeCallData(m.record);
  m.active = false;
}

// ---- The trace cursor ---------------------------------------------------------------------------------

bool LittleEndianTarget() { return EMU_IsLittleEndian() != 0; }

// The record n of the walk (read once per record).
const TraceRecord* CursorRecord(std::int32_t n) {
  TraceCursor& c = gCalls.cursor;
  if (n != c.lastRead || !c.recordValid) {
    TRACE_ClearRecord(c.record);
    c.recordValid = c.reader != nullptr && c.reader(n, &c.record) == 0;
    c.lastRead = n;
  }
  return c.recordValid ? &c.record : nullptr;
}

std::uint8_t RecordByte(const TraceRecord& r, std::size_t at) { return reinterpret_cast<const std::uint8_t*>(&r)[at]; }

// The data width of a record in bytes; 0 without data.
std::uint32_t DataWidth(const TraceRecord& r) {
  if (static_cast<std::int32_t>(r.laneMask) < 0) return 0;
  return r.width;
}

std::uint32_t RecordAddress(const TraceRecord& r) {
  if (RecordByte(r, 102) & 4) return kNone;
  return r.logicalAddress.offset;
}

// A value of `bytes` bytes from this record and the ones after it, each
// giving its data width in target byte order.
std::uint32_t AssembleValue(std::uint32_t bytes) {
  TraceCursor& c = gCalls.cursor;
  std::uint64_t value = 0;
  std::uint32_t have = 0;
  for (std::int32_t n = c.current; have < bytes; ++n) {
    const TraceRecord* r = CursorRecord(n);
    if (!r) return 0;
    const std::uint32_t width = std::min<std::uint32_t>(DataWidth(*r), 8);
    if (width == 0) return 0;
    const std::int64_t data = ANA_RecordDataValue(*r);
    if (data < 0 && width < 8) return 0;
    const std::uint64_t part = width >= 8 ? static_cast<std::uint64_t>(data)
                                          : static_cast<std::uint64_t>(data) & ((std::uint64_t{1} << (8 * width)) - 1);
    if (LittleEndianTarget()) {
      if (have < 8) value |= part << (8 * have);
    } else {
      value = width >= 8 ? part : (value << (8 * width)) | part;
    }
    have += width;
  }
  const std::uint32_t mask = bytes >= 4 ? kNone : 0xFFFFu;
  // A big-endian value that collected more than it needs keeps its first bytes.
  if (!LittleEndianTarget() && have > bytes) value >>= 8 * (have - bytes);
  return static_cast<std::uint32_t>(value) & mask;
}

// ---- The task snapshot --------------------------------------------------------------------------------

void BeginSnapshot() {
  Snapshot& s = gCalls.snapshot;
  s.magics.assign(1, OtherMagic());
  s.shadow.clear();
}

void FinishSnapshot(const std::uint32_t* magics, int count) {
  Snapshot& s = gCalls.snapshot;
  if (count > 0) s.magics.assign(magics, magics + count);
  else s.magics.assign(1, OtherMagic());
  const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  s.shadow.assign(n, std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF});
}

std::size_t SnapshotCount() { return gCalls.snapshot.shadow.size(); }

void TakeTaskListSnapshot() {
  BeginSnapshot();
  if (EXT_Services().taskList == 0) {
    FinishSnapshot(nullptr, 0);
    return;
  }
  std::array<std::uint32_t, kTaskListMax> list{};
  FinishSnapshot(list.data(), TASK_ExtTaskList(list));
}

// The records a record-by-record routine read past the one it was given.
int Consumed(std::int32_t record) { return static_cast<int>(gCalls.cursor.current - record); }

// ---- Sources of the task core -------------------------------------------------------------------------

int SourceListMagics(std::vector<std::uint32_t>& out) {
  if (EXT_Services().taskList == 0) return 0;
  std::array<std::uint32_t, kTaskListMax> list{};
  const int n = TASK_ExtTaskList(list);
  if (n < 0) return -1;
  out.insert(out.end(), list.begin(), list.begin() + n);
  return n;
}

bool SourceTaskId(std::uint32_t magic, std::int32_t& id, int& memoryStatus) {
  memoryStatus = 0;
  if (EXT_Services().taskId == 0) return false;
  id = static_cast<std::int32_t>(TASK_ExtTaskId(magic));
  return true;
}

bool SourceTaskName(std::uint32_t magic, TaskNameAnswer& out, int& memoryStatus) {
  memoryStatus = 0;
  if (EXT_Services().taskName == 0) return false;
  std::string name;
  if (TASK_ExtTaskName(name, magic) <= 0) return false;
  out.found = true;
  out.name = name;
  out.quoted = true;
  return true;
}

bool SourceFindByName(const char* name, std::uint32_t& magic) {
  if (EXT_Services().taskList == 0) return false;
  magic = TASK_ExtFindTaskByName(name);
  return magic != OtherMagic();
}

int SourceMagicLocation(AddressValue& out) {
  const std::uint32_t size = TASK_ExtMagicLocation(out);
  return size >= 1 && size <= 4 ? static_cast<int>(size) : 0;
}

bool SourceTaskContext(std::uint32_t magic, std::vector<TaskRegisterValue>& out) {
  std::vector<ExtContextEntry> entries(kTaskContextMax);
  const int n = TASK_ExtTaskContext(magic, entries);
  for (int i = 0; i < n; ++i) {
    const ExtContextEntry& e = entries[static_cast<std::size_t>(i)];
    out.push_back(TaskRegisterValue{e.name, e.value, e.second});
  }
  return n > 0;
}

bool SourceHasContexts() { return EXT_IsLoaded() && EXT_Services().taskContext != 0; }

bool SourceStackBounds(std::uint32_t magic, std::uint32_t& sp, std::uint32_t& high, std::uint32_t& low) {
  if (EXT_Services().taskStack == 0) return false;
  const ExtStackWords w = TASK_ExtTaskStack(magic);
  if (w[0] != magic) return false;
  high = w[1];
  low = w[2];
  sp = w[3];
  return true;
}

bool SourceAnalysisActive() { return EXT_IsLoaded() && EXT_Services().analyzerStatInfo != 0; }

}  // namespace

// ---- Task queries -------------------------------------------------------------------------------------

int TASK_ExtTaskList(std::array<std::uint32_t, kTaskListMax>& list) {
  const std::uint32_t routine = EXT_Services().taskList;
  if (routine == 0) return 0;
  Call call;
  const std::uint32_t block = call.Run(routine, ext_run::kLists);
  if (!call.Good()) return -1;
  const std::uint32_t other = OtherMagic();
  std::size_t n = 0;
  for (; n < kTaskListMax; ++n) {
    std::uint32_t w = 0;
    if (!call.Word(block, static_cast<std::uint32_t>(n), w) || w == other) break;
    list[n] = w;
  }
  return static_cast<int>(n);
}

int TASK_ExtTaskNameRaw(char (&buffer)[kTaskShortNameMax], std::uint32_t magic) {
  const std::uint32_t routine = EXT_Services().taskName;
  if (routine == 0) return 0;
  Call call;
  const std::uint32_t text = call.Run(routine, ext_run::kTaskName, magic);
  if (call.Failed()) return -1;
  if (!Valid(text)) return 0;
  const std::string name = call.Text(text, kTaskShortNameMax - 1);
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  return static_cast<int>(name.size());
}

int TASK_ExtTaskName(std::string& out, std::uint32_t magic) {
  std::string cached;
  bool automatic = false;
  const bool known = TASK_LookupAlias(magic, cached, automatic);
  if (known && !automatic) {
    out = cached;
    return static_cast<int>(out.size());
  }
  const TaskAwareness& s = TASK_State();
  if (magic == s.otherMagic || magic == s.kernelMagic) {
    out = magic == s.otherMagic ? "(other)" : "(kernel)";
    return static_cast<int>(out.size());
  }
  char buffer[kTaskShortNameMax] = {};
  const int n = TASK_ExtTaskNameRaw(buffer, magic);
  if (n < 0) {
    if (!known) {
      out.clear();
      return -1;
    }
    out = cached;
    return static_cast<int>(out.size());
  }
  out.assign(buffer, static_cast<std::size_t>(n));
  if (n > 0) TASK_RememberAutomaticName(magic, out);
  return n;
}

std::uint32_t TASK_ExtTaskId(std::uint32_t magic) {
  const std::uint32_t routine = EXT_Services().taskId;
  if (routine == 0) return 0;
  Call call;
  const std::uint32_t r = call.Run(routine, ext_run::kTaskQuery, magic);
  return call.Failed() || r == kNone ? 0 : r;
}

std::uint32_t TASK_ExtTaskTraceId(std::uint32_t magic) {
  const std::uint32_t routine = EXT_Services().taskTraceId;
  if (routine == 0) return 0;
  Call call;
  const std::uint32_t r = call.Run(routine, ext_run::kTaskQuery, magic);
  return call.Failed() ? 0 : r;
}

std::uint32_t TASK_ExtGetSpaceId(std::uint32_t magic) {
  const std::uint32_t routine = EXT_Services().taskSpaceId;
  if (routine == 0) return 0;
  Call call;
  const std::uint32_t r = call.Run(routine, ext_run::kTaskQuery, magic);
  if (call.Failed()) return 0xFFFF;
  return r < 0xFFFF ? r : kNone;
}

std::uint32_t TASK_ExtCachedSpaceId(std::uint32_t magic) {
  SpaceIdCache& c = gCalls.spaceId;
  const std::int64_t generation = TASK_State().awarenessGeneration;
  if (c.generation != generation || c.magic != magic) {
    c.answer = TASK_ExtGetSpaceId(magic);
    c.magic = magic;
    c.generation = generation;
  }
  return c.answer;
}

void TASK_ExtInvalidateSpaceIdCache() { gCalls.spaceId.generation = -1; }

std::uint32_t TASK_ExtTaskHardwareThread(std::uint32_t magic) {
  const std::uint32_t routine = EXT_Services().hardwareThread;
  if (routine == 0) return 0;
  Call call;
  const std::uint32_t r = call.Run(routine, ext_run::kHardwareThread, magic);
  return call.Failed() ? 0 : r;
}

std::uint32_t TASK_ExtTaskTtb(std::uint32_t magic) {
  const std::uint32_t routine = EXT_Services().taskTtb;
  if (routine == 0) return 0;
  Call call;
  const std::uint32_t r = call.Run(routine, ext_run::kHardwareThread, magic);
  return call.Failed() ? 0 : r;
}

std::uint32_t TASK_ExtTaskHasStack(std::uint32_t magic) {
  const std::uint32_t routine = EXT_Services().taskHasStack;
  if (routine == 0) return 1;
  Call call;
  const std::uint32_t r = call.Run(routine, ext_run::kTaskQuery, magic);
  return call.Failed() ? 0 : r;
}

int TASK_ExtTaskContext(std::uint32_t magic, std::vector<ExtContextEntry>& entries) {
  const std::uint32_t routine = EXT_Services().taskContext;
  if (routine == 0) return 0;
  Call call;
  const std::uint32_t block = call.Run(routine, ext_run::kTaskQuery, magic);
  if (!call.Good()) return 0;
  std::size_t n = 0;
  for (; n < entries.size(); ++n) {
    const auto at = static_cast<std::uint32_t>(3 * n);
    std::uint32_t name = 0, value = 0, second = 0;
    if (!call.Word(block, at, name) || name == 0) break;
    if (!call.Word(block, at + 1, value) || !call.Word(block, at + 2, second)) break;
    ExtContextEntry& e = entries[n];
    const std::string text = call.Text(name, sizeof e.name - 1);
    std::memset(e.name, 0, sizeof e.name);
    std::memcpy(e.name, text.data(), text.size());
    e.value = value;
    e.second = second;
  }
  return static_cast<int>(n);
}

ExtStackWords TASK_ExtTaskStack(std::uint32_t magic) {
  ExtStackWords words{OtherMagic(), 0, 0, 0};
  const std::uint32_t routine = EXT_Services().taskStack;
  if (routine == 0) return words;
  Call call;
  const std::uint32_t block = call.Run(routine, ext_run::kTaskStack, magic);
  if (!call.Good()) return words;
  ExtStackWords got{};
  for (std::uint32_t i = 0; i < 4; ++i)
    if (!call.Word(block, i, got[i])) return words;
  return got;
}

ExtStackWords TASK_ExtStackExEntry(std::uint32_t magic, std::uint32_t value, ExtMemoryRecord& caller) {
  ExtStackWords words{OtherMagic(), 0, 0, 0};
  const std::uint32_t routine = gCalls.routines.stackEx;
  if (routine == 0 || !EXT_IsLoaded()) return words;
  Call call(caller, false);
  const ExtSimArg args[] = {magic, value};
  const std::uint32_t block = call.Run(routine, ext_run::kTaskStack, "ii", args);
  if (!call.Good()) return words;
  ExtStackWords got{};
  for (std::uint32_t i = 0; i < 4; ++i)
    if (!call.Word(block, i, got[i])) return words;
  return {got[0], got[2], got[1], got[3]};
}

int TASK_ExtStackExList(std::array<std::uint32_t, kTaskListMax>& first,
                        std::array<std::uint32_t, kTaskListMax>& second) {
  const std::uint32_t routine = EXT_Services().stackExList;
  if (routine == 0) {
    first[0] = OtherMagic();
    return 0;
  }
  Call call;
  const std::uint32_t block = call.Run(routine, ext_run::kLists);
  if (!call.Good()) return -1;
  return ReadPairs(call, block, OtherMagic(), first, second);
}

int TASK_ExtGetTranslationList(std::array<std::uint32_t, kTaskListMax>& first,
                               std::array<std::uint32_t, kTaskListMax>& second) {
  const std::uint32_t routine = EXT_Services().translationList;
  if (routine == 0) {
    first[0] = kNone;
    second[0] = 0;
    return 0;
  }
  Call call;
  const std::uint32_t block = call.Run(routine, ext_run::kLists);
  if (!call.Good()) return 0;
  return ReadPairs(call, block, kNone, first, second);
}

namespace {

std::uint32_t Location(std::uint32_t routine, AddressValue& out) {
  if (routine == 0) return 0;
  Call call;
  const std::uint32_t block = call.Run(routine, ext_run::kLocations);
  if (!call.Good()) return 0;
  std::uint32_t offset = 0, size = 0;
  if (!call.Word(block, 0, offset) || !call.Word(block, 1, size)) return 0;
  out = AddressValue{offset, kTaskDataAccess};
  return size;
}

// The magics that the lookups walk: the task core's own list while a
// monitor or agent answers, else the extension's task list.
bool LookupList(std::vector<std::uint32_t>& magics) {
  magics.clear();
  if (TASK_MonitorOrAgent()) {
    TASK_RefreshTaskList();
    return TASK_ListMagics(magics) >= 0;
  }
  if (EXT_Services().taskList == 0) return false;
  std::array<std::uint32_t, kTaskListMax> list{};
  const int n = TASK_ExtTaskList(list);
  if (n > 0) magics.assign(list.begin(), list.begin() + n);
  return true;
}

}  // namespace

std::uint32_t TASK_ExtSpaceIdLocation(AddressValue& out) { return Location(EXT_Services().spaceIdInfo, out); }
std::uint32_t TASK_ExtMagicLocation(AddressValue& out) { return Location(EXT_Services().magicInfo, out); }

std::uint32_t TASK_ExtFindTaskById(std::int32_t id) {
  std::vector<std::uint32_t> magics;
  if (LookupList(magics))
    for (std::uint32_t m : magics)
      if (TASK_GetTaskId(m) == id) return m;
  return OtherMagic();
}

std::uint32_t TASK_ExtFindTaskByName(const char* name) {
  std::vector<std::uint32_t> magics;
  if (LookupList(magics))
    for (std::uint32_t m : magics)
      if (TASK_FormatName(m) == name) return m;
  return OtherMagic();
}

// ---- Modules ------------------------------------------------------------------------------------------

namespace {

// The pairs of the module-list routine's answer up to the pair that starts
// with 0 or -1; false when the run failed or answered -1.
bool RunModuleList(std::vector<ExtModulePair>& pairs) {
  ModuleContext& m = gCalls.modules;
  pairs.clear();
  Call call(m.record, false);
  const std::uint32_t block = call.Run(m.listRoutine, EXT_RunKind(), m.argument);
  if (call.Failed() || call.R3() == kNone) return false;
  if (call.R3() == 0) return true;
  for (std::uint32_t i = 0; pairs.size() < kTaskListMax; ++i) {
    ExtModulePair p;
    if (!call.Word(block, 2 * i, p.first) || p.first == 0 || p.first == kNone) break;
    if (!call.Word(block, 2 * i + 1, p.second)) break;
    pairs.push_back(p);
  }
  return true;
}

}  // namespace

const std::vector<ExtModulePair>& TASK_ExtGetModules(std::uint32_t argument) {
  ModuleContext& m = gCalls.modules;
  m.info = ExtModuleInfo{};
  EndModuleContext();
  m.listRoutine = 0;
  m.infoRoutine = 0;
  m.table.assign(1, ExtModulePair{});
  m.count = 0;
  const std::uint32_t routine = EXT_Services().modules;
  if (routine == 0 || !EXT_IsLoaded()) return m.table;
  m.argument = argument;
  TASK_ExtCopyCallData(m.record);
  m.active = true;
  RunKind kind(ext_run::kModules);
  {
    Call call(m.record, false);
    const std::uint32_t block = call.Run(routine, ext_run::kModules);
    if (call.Failed() || call.R3() == kNone) return m.table;
    if (block != 0) {
      m.listRoutine = call.Word(block, 0);
      m.infoRoutine = call.Word(block, 1);
    }
  }
  if (m.listRoutine == 0) return m.table;
  std::vector<ExtModulePair> pairs;
  if (!RunModuleList(pairs) || pairs.empty()) return m.table;
  m.table = pairs;
  m.table.push_back(ExtModulePair{});
  m.count = pairs.size();
  return m.table;
}

int TASK_ExtModulesChanged() {
  ModuleContext& m = gCalls.modules;
  if (!m.active || m.listRoutine == 0 || !EXT_IsLoaded()) return 1;
  std::vector<ExtModulePair> pairs;
  if (!RunModuleList(pairs)) return 1;
  if (pairs.size() != m.count) return 1;
  if (m.count == 0) return 0;
  if (m.table.size() < m.count) return 1;
  return std::equal(pairs.begin(), pairs.end(), m.table.begin()) ? 0 : 1;
}

const ExtModuleInfo* TASK_ExtModuleInfo(std::uint32_t first) {
  ModuleContext& m = gCalls.modules;
  if (!m.active || m.infoRoutine == 0 || !EXT_IsLoaded()) return nullptr;
  const auto end = m.table.begin() + static_cast<std::ptrdiff_t>(m.count);
  const auto it = std::find_if(m.table.begin(), end, [&](const ExtModulePair& p) { return p.first == first; });
  if (it == end) return nullptr;
  Call call(m.record, false);
  const ExtSimArg args[] = {it->first, it->second};
  const std::uint32_t block = call.Run(m.infoRoutine, ext_run::kModules, "ii", args);
  if (call.Failed() || block == kNone) return nullptr;
  std::array<std::uint32_t, 8> w{};
  for (std::uint32_t i = 0; i < w.size(); ++i)
    if (!call.Word(block, i, w[i])) return nullptr;
  ExtModuleInfo info;
  info.word0 = w[0];
  info.word1 = w[1];
  info.start.offset = w[2];
  EXT_ServiceAddress(call.Context(), info.start);
  info.size = w[3];
  info.second.offset = w[4];
  EXT_ServiceAddress(call.Context(), info.second);
  info.word5 = w[5];
  info.spaceId = w[6];
  info.name = call.Text(w[7], kTaskNameMax);
  m.info = std::move(info);
  return &m.info;
}

bool TASK_ExtReadProcessList(std::vector<AutoLoadProcess>& out, bool* changed) {
  out.clear();
  if (changed) *changed = false;
  if (!EXT_IsLoaded() || EXT_Services().modules == 0) return false;
  const bool differs = TASK_ExtModulesChanged() != 0;
  if (differs) TASK_ExtGetModules(0);
  if (changed) *changed = differs;
  const ModuleContext& m = gCalls.modules;
  const std::vector<ExtModulePair> table(m.table.begin(), m.table.begin() + static_cast<std::ptrdiff_t>(m.count));
  for (const ExtModulePair& p : table) {
    const ExtModuleInfo* info = TASK_ExtModuleInfo(p.first);
    if (!info) continue;
    AutoLoadProcess process;
    process.space = info->spaceId;
    process.start = info->start.offset;
    process.size = info->size;
    process.kind = info->word5;
    process.extra = info->second.offset;
    process.name = info->name;
    out.push_back(std::move(process));
  }
  return true;
}

// ---- Memory modification requests ---------------------------------------------------------------------

int TASK_ExtMemModStatus(std::uint32_t& slots, std::uint32_t& word) {
  const ExtServiceEntries& e = EXT_Services();
  if (e.memModStatus == 0 || !EXT_IsLoaded()) return -1;
  Call call;
  const std::uint32_t r = call.Run(e.memModStatus, ext_run::kTaskQuery);
  if (call.Failed()) return -2;
  slots = e.memModSlots;
  word = r;
  return 0;
}

// The registered buffer is an extension address: every copy checks that the
// whole range lies in the data segment of the run.
int TASK_ExtMemModRead(std::uint8_t* buffer, std::uint32_t length) {
  const ExtServiceEntries& e = EXT_Services();
  if (e.memModRead == 0 || e.memModBuffer == 0 || !EXT_IsLoaded()) return -1;
  Call call;
  if (!InData(call.Context().mem, e.memModBuffer, length)) return -1;
  call.Run(e.memModRead, ext_run::kTaskQuery);
  if (call.Failed()) return -2;
  const ExtMemoryRecord& mem = call.Context().mem;
  if (length != 0) std::memcpy(buffer, mem.dataImage + (e.memModBuffer - mem.dataLow), length);
  return 0;
}

int TASK_ExtMemModWrite(const std::uint8_t* buffer, std::uint32_t length) {
  const ExtServiceEntries& e = EXT_Services();
  if (e.memModWrite == 0 || e.memModBuffer == 0 || !EXT_IsLoaded()) return -1;
  Call call;
  const ExtMemoryRecord& mem = call.Context().mem;
  if (!InData(mem, e.memModBuffer, length)) return -1;
  if (length != 0) std::memcpy(mem.dataImage + (e.memModBuffer - mem.dataLow), buffer, length);
  call.Run(e.memModWrite, ext_run::kTaskQuery);
  return call.Failed() ? -2 : 0;
}

int TASK_ExtMemoryModify(const std::uint8_t* buffer, std::uint32_t length) {
  return TASK_ExtMemModWrite(buffer, length);
}

// ---- The trace cursor and the task snapshot --------------------------------------------------------

void EXT_SetTraceCursor(std::int32_t record, TaskRecordReader reader) {
  TraceCursor& c = gCalls.cursor;
  c.current = record;
  c.lastRead = kNoRecord;
  c.reader = reader;
  c.recordValid = false;
}

std::uint32_t EXT_TraceQuery(std::uint32_t query) {
  TraceCursor& c = gCalls.cursor;
  if (query == 4 || query == 5) return AssembleValue(query == 4 ? 4 : 2);
  const TraceRecord* r = CursorRecord(c.current);
  if (!r) return 0;
  switch (query) {
    case 0:
      if ((r->flags & 0x80000003u) == 0) return 0;
      return (r->flags & 0x80000040u) != 0 ? 2 : 1;
    case 1: return RecordAddress(*r);
    case 2: return DataWidth(*r);
    case 3: return static_cast<std::uint32_t>(ANA_RecordDataValue(*r));
    case 6: return RecordByte(*r, 112);
    case 7: return RecordByte(*r, 0) >> 4;
    default: return 0;
  }
}

void EXT_TraceAdvance() {
  TraceCursor& c = gCalls.cursor;
  // Before any record was read the current one is the one to go past.
  c.current = (c.lastRead == kNoRecord ? c.current : c.lastRead) + 1;
}

void EXT_TraceStateField(ExtSimContext& context) {
  auto& g = context.regs.gpr;
  const std::uint32_t offset = g[3], size = g[4], buffer = g[5];
  g[3] = 0;
  const TraceRecord* r = CursorRecord(gCalls.cursor.current);
  if (!r || size == 0 || size > 4) return;
  const std::uint32_t address = RecordAddress(*r);
  if (address == kNone) return;
  const std::uint32_t at = address - offset;
  Snapshot& s = gCalls.snapshot;
  for (std::size_t i = 0; i < SnapshotCount(); ++i) {
    const std::uint32_t magic = s.magics[i];
    if (at - magic >= size) continue;
    const std::uint32_t place = at - magic;
    std::uint32_t width = DataWidth(*r);
    width = width >= 4 ? 4 : width >= 2 ? 2 : 1;
    const auto data = static_cast<std::uint32_t>(ANA_RecordDataValue(*r));
    const bool little = LittleEndianTarget();
    std::array<std::uint8_t, 4>& field = s.shadow[i];
    for (std::uint32_t b = 0; b < width && place + b < 4; ++b) {
      const std::uint32_t shift = little ? 8 * b : 8 * (width - 1 - b);
      field[place + b] = static_cast<std::uint8_t>(data >> shift);
    }
    std::uint32_t value = 0;
    for (std::uint32_t b = 0; b < size; ++b)
      value |= little ? std::uint32_t{field[b]} << (8 * b) : std::uint32_t{field[b]} << (8 * (size - 1 - b));
    if (!InData(context.mem, buffer, 8)) {
      PPCSIM_HostPointer(context, buffer);
      return;
    }
    std::uint8_t* out = PPCSIM_HostPointer(context, buffer);
    for (int b = 0; b < 4; ++b) {
      out[b] = static_cast<std::uint8_t>(magic >> (24 - 8 * b));
      out[4 + b] = static_cast<std::uint8_t>(value >> (24 - 8 * b));
    }
    g[3] = 1;
    return;
  }
}

bool TASK_ExtInSnapshot(std::uint32_t magic) {
  const Snapshot& s = gCalls.snapshot;
  return std::find(s.magics.begin(), s.magics.begin() + static_cast<std::ptrdiff_t>(SnapshotCount()), magic) !=
         s.magics.begin() + static_cast<std::ptrdiff_t>(SnapshotCount());
}

const std::vector<std::uint32_t>& TASK_ExtSnapshot() { return gCalls.snapshot.magics; }

// ---- Analyzer services --------------------------------------------------------------------------------

std::uint32_t TASK_ExtAnalyzerListInfo(ExtMemoryRecord& caller) {
  const std::uint32_t routine = EXT_Services().analyzerListInfo;
  if (routine == 0 || !EXT_IsLoaded()) return 0;
  Call call(caller, true);
  const std::uint32_t block = call.Run(routine, ext_run::kAnalyzerListInfo);
  if (call.Failed()) return 1;
  if (!Valid(block)) return 0;
  gCalls.routines.listFirst = call.Word(block, 0);
  gCalls.routines.listSecond = call.Word(block, 1);
  return gCalls.routines.listSecond;
}

std::uint32_t TASK_ExtAnalyzerListRecord(std::int32_t record, TaskRecordReader reader, ExtMemoryRecord& caller,
                                         std::uint32_t& output) {
  const std::uint32_t routine = gCalls.routines.listFirst;
  if (routine == 0 || !EXT_IsLoaded()) return 0;
  EXT_SetTraceCursor(record, reader);
  Call call(caller, false);
  const std::uint32_t block = call.Run(routine, ext_run::kAnalyzerListFirst);
  if (!call.Good()) return 0;
  output = call.Word(block, 1);
  return call.Word(block, 0);
}

std::uint32_t TASK_ExtAnalyzerListEntry(std::int32_t record, TaskRecordReader reader, ExtMemoryRecord& caller,
                                        std::uint32_t c, std::uint32_t d) {
  const std::uint32_t routine = gCalls.routines.listSecond;
  if (routine == 0 || !EXT_IsLoaded()) return 0;
  EXT_SetTraceCursor(record, reader);
  Call call(caller, false);
  const ExtSimArg args[] = {d, c};
  return call.Run(routine, ext_run::kAnalyzerListSecond, "t2", args);
}

bool TASK_ExtAnalyzerStatInfo(ExtMemoryRecord& caller, std::array<std::uint32_t, 4>& words) {
  const std::uint32_t routine = EXT_Services().analyzerStatInfo;
  if (routine == 0 || !EXT_IsLoaded()) return false;
  Call call(caller, true);
  const std::uint32_t block = call.Run(routine, ext_run::kAnalyzerStatInfo);
  if (!call.Good()) return false;
  std::array<std::uint32_t, 5> w{};
  for (std::uint32_t i = 0; i < w.size(); ++i)
    if (!call.Word(block, i, w[i])) return false;
  std::copy_n(w.begin(), 4, words.begin());
  gCalls.routines.statRecord = w[4];
  return true;
}

int TASK_ExtAnalyzerStatRecord(std::int32_t record, TaskRecordReader reader, ExtMemoryRecord& caller,
                               std::uint32_t& output) {
  const std::uint32_t routine = gCalls.routines.statRecord;
  output = 0;
  if (routine == 0 || !EXT_IsLoaded()) return 0;
  EXT_SetTraceCursor(record, reader);
  Call call(caller, false);
  const std::uint32_t r = call.Run(routine, ext_run::kAnalyzerStatRecord);
  output = call.Failed() || r == kNone ? 0 : r;
  return Consumed(record);
}

std::uint32_t TASK_ExtTaskStateInfo(ExtMemoryRecord& caller) {
  TakeTaskListSnapshot();
  const std::uint32_t routine = EXT_Services().taskStateInfo;
  if (routine == 0 || !EXT_IsLoaded()) return 0;
  Call call(caller, true);
  const std::uint32_t r = call.Run(routine, ext_run::kStateInfo);
  if (call.Failed()) return kNone;
  if (r != kNone) gCalls.routines.stateRecord = r;
  return r;
}

int TASK_ExtTaskStateRecord(std::int32_t record, TaskRecordReader reader, ExtMemoryRecord& caller,
                            std::uint32_t& task, std::uint32_t& state) {
  const std::uint32_t routine = gCalls.routines.stateRecord;
  if (routine == 0 || !EXT_IsLoaded()) return 0;
  EXT_SetTraceCursor(record, reader);
  Call call(caller, false);
  const std::uint32_t block = call.Run(routine, ext_run::kStateRecord);
  if (call.Good()) {
    task = call.Word(block, 0);
    state = call.Word(block, 1);
  }
  return Consumed(record);
}

std::uint32_t TASK_ExtStackExInfo(ExtMemoryRecord& caller) {
  const ExtServiceEntries& e = EXT_Services();
  if (e.stackExList != 0) {
    BeginSnapshot();
    std::array<std::uint32_t, kTaskListMax> first{}, second{};
    const int n = TASK_ExtStackExList(first, second);
    FinishSnapshot(first.data(), n);
  } else {
    TakeTaskListSnapshot();
  }
  if (e.stackExInfo == 0 || !EXT_IsLoaded()) return 0;
  Call call;
  const std::uint32_t r = call.Run(e.stackExInfo, ext_run::kStateInfo);
  if (!call.Failed() && r != kNone) gCalls.routines.stackEx = r;
  call.HandOver(caller);
  return call.Failed() ? kNone : r;
}

const ExtAnalyzerRoutines& EXT_AnalyzerRoutines() { return gCalls.routines; }

// ---- The unload ---------------------------------------------------------------------------------------

void EXT_ClearCalls() {
  EndModuleContext();
  gCalls.modules = ModuleContext{};
  gCalls.routines = ExtAnalyzerRoutines{};
  gCalls.spaceId = SpaceIdCache{};
  gCalls.cursor = TraceCursor{};
  gCalls.snapshot = Snapshot{};
  // The task list came from the extension's routines.
  TASK_InvalidateTaskListQuiet();
}

void EXT_FillTaskSource(TaskSource& s) {
  s.magicLocation = &SourceMagicLocation;
  s.listMagics = &SourceListMagics;
  s.taskId = &SourceTaskId;
  s.taskName = &SourceTaskName;
  s.findByName = &SourceFindByName;
  s.taskContext = &SourceTaskContext;
  s.hasContexts = &SourceHasContexts;
  s.stackBounds = &SourceStackBounds;
  s.callFunction = &EXT_InvokeNamedFunction;
  s.analysisActive = &SourceAnalysisActive;
}
