// Trace core: sources and objects, the registered trace methods and the
// calls into them, the time zero and the generic command rows.
#include "trace/tracecore.h"

#include <algorithm>
#include <vector>

#include "core/cbf.h"
#include "core/file.h"
#include "core/lzw.h"
#include "core/message.h"
#include "core/state.h"

namespace {

struct TraceCoreState {
  std::vector<TraceMethodHooks> methods;
  int current = -1;
  int displaysReading = 0;
  std::int64_t timeZero = 0;
};
TraceCoreState g_trace;

// Methods stay registered across resets of the program state; the
// selection, the display counter and the time zero do not.
void Reset() {
  g_trace.current = g_trace.methods.empty() ? -1 : 0;
  g_trace.displaysReading = 0;
  g_trace.timeZero = 0;
}
KvnResetRegistration g_reset(&Reset);

TraceMethodHooks* Current() {
  if (g_trace.current < 0 || g_trace.current >= static_cast<int>(g_trace.methods.size())) return nullptr;
  return &g_trace.methods[static_cast<std::size_t>(g_trace.current)];
}

template <class Member>
void ForAll(Member member) {
  for (const TraceMethodHooks& m : g_trace.methods)
    if (m.*member) (m.*member)();
}

// The rows of the trace displays: until a display takes them, they refuse.
int RefuseLocked(std::uintptr_t) {
  WIN_Error("##cbf_lockcomm");
}

}  // namespace

// ---- Objects --------------------------------------------------------------------------------

void ANA_InitFromDescriptor(TraceObject& object, TraceSource& source, bool load) {
  ANA_FreeObjectBuffers(object);
  object = TraceObject{};
  object.source = &source;
  object.fromFile = true;
  object.load = load;
}

void ANA_FreeObjectBuffers(TraceObject& object) {
  if (object.file) FILE_Close(object.file);
  object.file = nullptr;
  object.first = 0;
  object.last = -1;
  object.ref = TRACE_UNSET;
}

void ANA_ClearObject(TraceSource& source) {
  source.first = 0;
  source.last = -1;
  source.ref = TRACE_UNSET;
  source.changed = true;
}

void ANA_RecordsChanged(TraceSource& source) { source.changed = true; }

void ANA_ResetTimeRefs(TraceObject& object) { object.timeZero = 0; }

bool ANA_ClipRange(std::int32_t presentFirst, std::int32_t presentLast, std::int32_t& first, std::int32_t& last) {
  if (presentLast < presentFirst) return false;
  first = std::max(first, presentFirst);
  last = std::min(last, presentLast);
  return first <= last;
}

BufferedFile* ANA_UnpackToTemp(BufferedFile* packed) {
  std::string name;
  BufferedFile* temp = FILE_CreateTempFile(&name, kFileRead | kFileWrite | kFileCreate | kFileStartEmpty |
                                                      kFileTemporary);
  if (!temp) {
    WIN_ShowError(FILE_LastErrorKey());
    return nullptr;
  }
  FILE_SetPosition(packed, 0);
  if (LZW_UnpackFile(packed, temp) != 1) {
    FILE_Close(temp);
    return nullptr;
  }
  FILE_SetPosition(temp, 0);
  return temp;
}

int ANA_ReadRecord(TraceObject& object, std::int32_t record, TraceRecord& out) {
  out = TraceRecord{};
  if (object.fromFile) return object.readFile ? object.readFile(object, record, out) : 0;
  if (!object.source || !object.source->read) return 0;
  return object.source->read(record, out);
}

// ---- Methods ---------------------------------------------------------------------------------

int TRACE_RegisterMethod(const TraceMethodHooks& hooks) {
  for (std::size_t i = 0; i < g_trace.methods.size(); ++i)
    if (g_trace.methods[i].name == hooks.name) return static_cast<int>(i);
  g_trace.methods.push_back(hooks);
  if (g_trace.current < 0) g_trace.current = 0;
  return static_cast<int>(g_trace.methods.size() - 1);
}

void TRACE_SelectMethod(int method) {
  if (method >= 0 && method < static_cast<int>(g_trace.methods.size())) g_trace.current = method;
}

int TRACE_CurrentMethod() { return g_trace.current; }

int TRACE_GetMethodState() {
  const TraceMethodHooks* m = Current();
  return m && m->state ? m->state() : -1;
}

void TRACE_ResetAll() { ForAll(&TraceMethodHooks::reset); }
void TRACE_ClearAll() { ForAll(&TraceMethodHooks::clear); }

void TRACE_OffCurrent() {
  if (TraceMethodHooks* m = Current(); m && m->off) m->off();
}

void TRACE_InitArmCurrent() {
  TraceMethodHooks* m = Current();
  if (!m) return;
  if (m->init) m->init();
  if (m->arm) m->arm();
}

void TRACE_NotifyStart() { ForAll(&TraceMethodHooks::start); }
void TRACE_NotifyStop() { ForAll(&TraceMethodHooks::stop); }
void TRACE_PeriodicCheck() { ForAll(&TraceMethodHooks::periodic); }

void TRACE_DisplayBegin() {
  ++g_trace.displaysReading;
  if (TraceMethodHooks* m = Current(); m && m->displayBegin) m->displayBegin();
}

void TRACE_DisplayEnd() {
  if (g_trace.displaysReading > 0) --g_trace.displaysReading;
  if (TraceMethodHooks* m = Current(); m && m->displayEnd) m->displayEnd();
}

int TRACE_DisplaysReading() { return g_trace.displaysReading; }

std::int64_t& TRACE_TimeZero() { return g_trace.timeZero; }

// ---- Generic command rows --------------------------------------------------------------------

CommandEntry TRACE_GenericCommands[] = {
    {kCmdSubCommand | kCmdLocked, "L", "LIST", "  List   ", 0, &RefuseLocked, "ana:list"},
    {kCmdSubCommand | kCmdLocked, "LN", "LISTNESTING", "ListNesting", 0, &RefuseLocked, "ana:listnesting"},
    {kCmdSubCommand | kCmdLocked, "T", "TIMING", " Timing  ", 0, &RefuseLocked, "ana:timing"},
    {kCmdSubCommand | kCmdLocked, "V", "VIEW", "  View   ", 0, &RefuseLocked, "ana:view"},
    {kCmdSubCommand | kCmdLocked, "C", "CHART", "  Chart  ", 0, &RefuseLocked, "ana:chart"},
    {kCmdSubCommand | kCmdLocked, "PROC", "PROFILECHART", "PROfileChart", 0, &RefuseLocked, "ana:profilechart"},
    {kCmdSubCommand | kCmdLocked, "DRAW", nullptr, "  DRAW   ", 0, &RefuseLocked, "ana:draw"},
    {kCmdSubCommand | kCmdLocked, "REF", nullptr, "   REF   ", 0, &RefuseLocked, "ana:ref"},
    {kCmdSubCommand | kCmdLocked, "BM", "BOOKMARK", "BookMark ", 0, &RefuseLocked, "ana:bookmark"},
    {kCmdSubCommand | kCmdLocked, "F", "FIND", "  Find   ", 0, &RefuseLocked, "ana:find"},
    {kCmdSubCommand | kCmdLocked, "FA", "FINDALL", " FindAll ", 0, &RefuseLocked, "ana:findall"},
    {kCmdSubCommand | kCmdLocked, "FC", "FINDCHANGE", "FindChange", 0, &RefuseLocked, "ana:findchange"},
    {kCmdSubCommand | kCmdLocked, "CP", "COMPARE", " ComPare ", 0, &RefuseLocked, "ana:compare"},
    {kCmdSubCommand | kCmdLocked, "GOTO", nullptr, "  GOTO   ", 0, &RefuseLocked, "ana:goto"},
    {kCmdSubCommand | kCmdLocked, "PROTO", "PROTOCOL", "PROTOcol ", 0, &RefuseLocked, "ana:protocol"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int TRACE_StatisticCommands(std::uintptr_t) { WIN_Error("##cbf_lockcomm"); }
int TRACE_CoverageCommands(std::uintptr_t) { WIN_Error("##cbf_lockcomm"); }
