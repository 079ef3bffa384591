// The task list cache, the display names of tasks with the user's aliases,
// the lookups by name and the script functions built on them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/host/bytes.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "rtos/task.h"
#include "rtos/taskint.h"

namespace {

struct Alias {
  std::uint32_t magic = 0;
  std::string name;  // at most 32 characters
  bool automatic = false;
};

struct ListCache {
  std::vector<TaskListEntry> entries;
  bool valid = false;
  int status = 0;
  bool refilled = false;
};

ListCache gList;
std::vector<Alias> gAliases;
std::int32_t gSelected = -1;
// TASK_FormatNameCached: one entry.
struct NameCache {
  std::int64_t generation = -1;
  std::uint32_t magic = 0;
  std::string name;
} gNameCache;
bool gNameRunning = false;
bool gSearchRunning = false;

void CopyName(TaskListEntry& e, const std::string& name) {
  const std::size_t n = std::min(name.size(), kTaskNameMax);
  std::memcpy(e.name, name.data(), n);
  e.name[n] = '\0';
  const std::size_t s = std::min(n, kTaskShortNameMax);
  std::memcpy(e.shortName, name.data(), s);
  e.shortName[s] = '\0';
}

void AppendShort(TaskListEntry& e, const char* suffix) {
  std::size_t n = std::strlen(e.shortName);
  for (const char* p = suffix; *p && n < kTaskShortNameMax; ++p) e.shortName[n++] = *p;
  e.shortName[n] = '\0';
}

// Entries of the monitor's list reply: magic, id, 16-bit space, stop flag,
// a count of bytes to skip, then the zero-terminated name.  Only entries
// that lie inside the reply are taken.
void FillFromMonitor() {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kTaskMonitorCode);
  m->SetSub(kTaskSubList);
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(kEmuHeaderSize, kEmuDefaultPayloadLimit), kEmuHeaderSize);
  gList.status = status == 1 || m->Status() == 1 ? 1 : -1;
  const std::size_t length = std::min<std::size_t>(m->ReplyLength(), kEmuSlotPayload);
  const std::uint8_t* p = m->Payload();
  std::size_t at = 0;
  while (at + 12 <= length && gList.entries.size() < kTaskListMax) {
    TaskListEntry e;
    e.magic = LoadU32LE(p + at);
    e.id = static_cast<std::int32_t>(LoadU32LE(p + at + 4));
    e.space = LoadU16LE(p + at + 8);
    e.stop = p[at + 10];
    const std::size_t skip = p[at + 11];
    std::size_t name = at + 12 + skip;
    if (name > length) break;
    std::size_t end = name;
    while (end < length && p[end] != 0) ++end;
    CopyName(e, std::string(reinterpret_cast<const char*>(p + name), end - name));
    e.traceId = e.magic;
    e.core = -1;
    gList.entries.push_back(e);
    at = end + 1;
  }
}

void FillFromAwareness() {
  std::vector<std::uint32_t> magics;
  const int count = TASK_ListMagics(magics);
  if (count < 0) {
    gList.status = -1;
    return;
  }
  gList.status = 1;
  std::uint32_t current = 0;
  const bool known = TASK_ReadCurrentTask(current);
  for (std::size_t i = 0; i < magics.size() && gList.entries.size() < kTaskListMax; ++i) {
    TaskListEntry e;
    e.magic = magics[i];
    CopyName(e, TASK_FormatNameForSearch(e.magic));
    e.id = TASK_GetTaskId(e.magic);
    e.space = -1;
    e.traceId = e.magic;
    // One core: the current task runs on it.
    if (known && e.magic == current) {
      e.core = 0;
      AppendShort(e, ";*");
    }
    gList.entries.push_back(e);
  }
}

// A name matches an entry's name up to its end or up to a ':' in it.
bool NameMatches(const char* text, const char* name) {
  const std::size_t n = std::strlen(text);
  if (std::strncmp(text, name, n) != 0) return false;
  return name[n] == '\0' || name[n] == ':';
}

const TaskListEntry* FindByName(const char* text) {
  TASK_RefreshTaskList();
  for (const TaskListEntry& e : gList.entries)
    if (NameMatches(text, e.name)) return &e;
  return nullptr;
}

const TaskListEntry* FindByMagic(std::uint32_t magic) {
  for (const TaskListEntry& e : gList.entries)
    if (e.magic == magic) return &e;
  return nullptr;
}

void RememberAutomatic(std::uint32_t magic, const std::string& name) {
  const std::string shortName = name.substr(0, kTaskShortNameMax);
  for (Alias& a : gAliases) {
    if (a.magic != magic) continue;
    if (a.automatic) a.name = shortName;
    return;
  }
  gAliases.push_back(Alias{magic, shortName, true});
}

// A name of the id form ("12."), which is shown without quotes.
bool IsNumberName(const char* name) {
  std::size_t n = std::strlen(name);
  if (n < 2 || name[n - 1] != '.') return false;
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

}  // namespace

// ---- The cache ----------------------------------------------------------------------------------

void TASK_RefreshTaskList() {
  if (!gList.valid) {
    if (gList.entries.capacity() < kTaskListMax) gList.entries.reserve(kTaskListMax);
    gList.entries.clear();
    if (TASK_MonitorOrAgent()) {
      FillFromMonitor();
    } else {
      FillFromAwareness();
    }
    std::stable_sort(gList.entries.begin(), gList.entries.end(),
                     [](const TaskListEntry& a, const TaskListEntry& b) { return a.id < b.id; });
    gList.valid = true;
    gList.refilled = true;
  }
  TASK_MarkSelected();
}

void TASK_MarkSelected() {
  const std::uint32_t stopped = EMU_RunState() == 0 ? 1u : 0u;
  if (TASK_MonitorOrAgent()) {
    for (TaskListEntry& e : gList.entries) e.sel = 0;
    return;
  }
  std::uint32_t shown = 0;
  const bool known = TASK_ReadCurrentTask(shown) && shown != TASK_State().otherMagic;
  for (TaskListEntry& e : gList.entries) {
    e.stop = stopped;
    e.sel = known && e.magic == shown ? 1u : 0u;
  }
}

const std::vector<TaskListEntry>& TASK_TaskList() { return gList.entries; }
int TASK_TaskListStatus() { return gList.status; }
bool TASK_TaskListRefilled() {
  const bool r = gList.refilled;
  gList.refilled = false;
  return r;
}

int TASK_InvalidateTaskList() {
  gList.valid = false;
  return 0;
}
void TASK_InvalidateTaskListQuiet() { gList.valid = false; }

std::int32_t& TASK_SelectedTask() { return gSelected; }

const TaskListEntry* TASK_FindEntryById(std::int32_t id) {
  for (const TaskListEntry& e : gList.entries)
    if (e.id == id) return &e;
  return nullptr;
}

int TASK_ListMagics(std::vector<std::uint32_t>& out) {
  out.clear();
  if (TASK_MonitorOrAgent()) {
    for (const TaskListEntry& e : gList.entries)
      out.push_back(e.magic == TASK_State().otherMagic ? static_cast<std::uint32_t>(e.id) : e.magic);
    return static_cast<int>(out.size());
  }
  const int n = TASK_SourceListMagics(out);
  if (out.size() > kTaskListMax) out.resize(kTaskListMax);
  return n < 0 ? -1 : static_cast<int>(out.size());
}

int TASK_ListTaskMagics(std::vector<std::uint32_t>& out) {
  const int n = TASK_ListMagics(out);
  return n < 0 ? 0 : n;
}

std::int32_t TASK_GetTaskId(std::uint32_t magic) {
  const TaskAwareness& s = TASK_State();
  if (magic == s.otherMagic || magic == s.kernelMagic) return -1;
  if (TASK_MonitorOrAgent()) {
    const TaskListEntry* e = FindByMagic(magic);
    return e ? e->id : -1;
  }
  // The list answers as long as it is valid (no run, reload or write since).
  if (gList.valid)
    if (const TaskListEntry* e = FindByMagic(magic)) return e->id;
  std::int32_t id = -1;
  int status = 0;
  if (TASK_SourceTaskId(TaskSourceKind::Definition, magic, id, status) && status < 2) return id;
  if (TASK_SourceTaskId(TaskSourceKind::Extension, magic, id, status) && id != 0) return id;
  if (TASK_SourceTaskId(TaskSourceKind::Orti, magic, id, status)) return id;
  return -1;
}

// ---- Names ----------------------------------------------------------------------------------------

namespace {

// The steps of TASK_FormatName; search: the form of the list (no id
// fallback, an empty name at the end).
std::string FormatName(std::uint32_t magic, bool* quoted, bool search) {
  bool q = true;
  const TaskAwareness& s = TASK_State();
  const Alias* automatic = nullptr;
  for (const Alias& a : gAliases) {
    if (a.magic != magic) continue;
    if (!a.automatic) {
      if (quoted) *quoted = true;
      return a.name;
    }
    automatic = &a;
    break;
  }
  const auto done = [&](std::string name) {
    if (quoted) *quoted = q;
    return name;
  };
  if (magic == s.otherMagic) return done("(other)");
  if (magic == s.kernelMagic) return done("(kernel)");
  if (TASK_MonitorOrAgent() && !search) {
    if (const TaskListEntry* e = FindByMagic(magic); e && e->name[0] != '\0') {
      RememberAutomatic(magic, e->name);
      return done(e->name);
    }
  }
  // The names of the valid list were found by the same steps.
  if (!search && gList.valid) {
    if (const TaskListEntry* e = FindByMagic(magic); e && e->name[0] != '\0') {
      q = !IsNumberName(e->name);
      return done(e->name);
    }
  }
  bool& running = search ? gSearchRunning : gNameRunning;
  if (!running) {
    running = true;
    TaskNameAnswer answer;
    int status = 0;
    const bool found = TASK_SourceTaskName(TaskSourceKind::Definition, magic, answer, status);
    running = false;
    if (found && status < 2 && !answer.name.empty()) {
      RememberAutomatic(magic, answer.name);
      q = answer.quoted;
      return done(answer.name);
    }
    if (found && status >= 2 && automatic) return done(automatic->name);
  }
  std::int32_t id = -1;
  int status = 0;
  if (!search && TASK_SourceTaskId(TaskSourceKind::Definition, magic, id, status) && status <= 1) {
    q = false;
    return done(std::to_string(id) + ".");
  }
  TaskNameAnswer answer;
  if (TASK_SourceTaskName(TaskSourceKind::Extension, magic, answer, status) && !answer.name.empty()) {
    q = answer.quoted;
    return done(answer.name);
  }
  if (TASK_SourceTaskId(TaskSourceKind::Extension, magic, id, status) && id != 0) {
    q = false;
    return done(std::to_string(id) + ".");
  }
  if (TASK_SourceTaskName(TaskSourceKind::Orti, magic, answer, status) && !answer.name.empty()) {
    q = answer.quoted;
    return done(answer.name);
  }
  q = false;
  return done(search ? std::string() : TASK_Hex8(magic));
}

}  // namespace

std::string TASK_FormatName(std::uint32_t magic, bool* quoted) { return FormatName(magic, quoted, false); }
std::string TASK_FormatNameForSearch(std::uint32_t magic) { return FormatName(magic, nullptr, true); }

std::string TASK_FormatNameQuoted(std::uint32_t magic) {
  bool quoted = false;
  const std::string name = TASK_FormatName(magic, &quoted);
  return quoted ? "\"" + name + "\"" : name;
}

std::string TASK_FormatNameCached(std::uint32_t magic) {
  const std::int64_t generation = TASK_State().awarenessGeneration;
  if (gNameCache.generation != generation || gNameCache.magic != magic) {
    gNameCache.name = TASK_FormatName(magic);
    gNameCache.magic = magic;
    gNameCache.generation = generation;
  }
  return gNameCache.name;
}

void TASK_InvalidateNameCache() { gNameCache.generation = -1; }

std::string TASK_Hex8(std::uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

std::string TASK_BuildNameList(std::size_t size) {
  std::string out;
  std::vector<std::uint32_t> magics;
  TASK_ListTaskMagics(magics);
  for (std::uint32_t m : magics) {
    const std::string name = TASK_FormatNameQuoted(m);
    const std::size_t need = (out.empty() ? 0 : 1) + name.size();
    if (out.size() + need + 3 > size) break;
    if (!out.empty()) out += '\x01';
    out += name;
  }
  return out;
}

std::uint32_t TASK_FindMagicByName(const char* name) {
  const TaskListEntry* e = FindByName(name);
  return e ? e->magic : TASK_State().otherMagic;
}
std::int32_t TASK_FindSpaceIdByName(const char* name) {
  const TaskListEntry* e = FindByName(name);
  return e ? e->space : -1;
}
std::int32_t TASK_FindIdByName(const char* name) {
  const TaskListEntry* e = FindByName(name);
  return e ? e->id : 0;
}
std::int32_t TASK_FindIdByMagic(std::uint32_t magic) {
  TASK_RefreshTaskList();
  for (const TaskListEntry& e : gList.entries) {
    if (e.magic == TASK_State().otherMagic && static_cast<std::uint32_t>(e.id) == magic) return e.id;
    if (e.magic == magic) return e.id;
  }
  return -1;
}
std::string TASK_CopyListName(std::uint32_t magic) {
  TASK_RefreshTaskList();
  const TaskListEntry* e = FindByMagic(magic);
  return e ? std::string(e->name) : std::string();
}

// ---- Aliases --------------------------------------------------------------------------------------

void TASK_DropAliases() { gAliases.clear(); }

bool TASK_SetAlias(std::uint32_t magic, const std::string& name) {
  if (name.size() >= kTaskShortNameMax) return false;
  for (Alias& a : gAliases) {
    if (a.magic != magic) continue;
    a.name = name;
    a.automatic = false;
    return true;
  }
  gAliases.push_back(Alias{magic, name, false});
  return true;
}

void TASK_DeleteAlias(std::uint32_t magic) {
  const auto it = std::find_if(gAliases.begin(), gAliases.end(), [&](const Alias& a) { return a.magic == magic; });
  if (it != gAliases.end()) gAliases.erase(it);
}

bool TASK_LookupAlias(std::uint32_t magic, std::string& name, bool& automatic) {
  for (const Alias& a : gAliases) {
    if (a.magic != magic) continue;
    name = a.name;
    automatic = a.automatic;
    return true;
  }
  return false;
}

void TASK_RememberAutomaticName(std::uint32_t magic, const std::string& name) { RememberAutomatic(magic, name); }

std::vector<TaskAliasLine> TASK_AliasLines() {
  std::vector<TaskAliasLine> lines;
  for (const Alias& a : gAliases) lines.push_back(TaskAliasLine{a.magic, a.name, a.automatic});
  return lines;
}

// ---- Script functions ----------------------------------------------------------------------------

namespace {

void StringResult(void* result, const std::string& text) {
  char* out = static_cast<char*>(result);
  const std::size_t n = std::min<std::size_t>(text.size(), kTaskNameMax);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

std::string TextArgument(const void* const* arguments) { return std::string(ZevArgText(arguments, 0)); }

}  // namespace

void TASK_FnMagic(void* result, const void* const* arguments) {
  ZevResult64(result, TASK_FindMagicByName(TextArgument(arguments).c_str()));
}

void TASK_FnSpaceId(void* result, const void* const* arguments) {
  ZevResult64(result, static_cast<std::uint64_t>(
                          static_cast<std::int64_t>(TASK_FindSpaceIdByName(TextArgument(arguments).c_str()))));
}

void TASK_FnId(void* result, const void* const* arguments) {
  ZevResult64(result,
              static_cast<std::uint64_t>(static_cast<std::int64_t>(TASK_FindIdByName(TextArgument(arguments).c_str()))));
}

// The task selected in the monitor or agent; without one the current task.
void TASK_FnTask(void* result, const void* const*) {
  std::string name;
  if (TASK_MonitorOrAgent()) {
    TASK_RefreshTaskList();
    if (const TaskListEntry* e = gSelected >= 0 ? TASK_FindEntryById(gSelected) : nullptr)
      name = TASK_FormatName(e->magic);
  } else if (std::uint32_t magic = 0; TASK_ReadCurrentTask(magic)) {
    name = TASK_FormatName(magic);
  }
  StringResult(result, name);
}

void TASK_FnName(void* result, const void* const* arguments) {
  StringResult(result, TASK_FormatName(static_cast<std::uint32_t>(ZevArg64(arguments, 0))));
}
