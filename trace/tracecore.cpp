// Trace core: the calls into the registered trace methods by run control,
// the display counter, the time zero and the generic command rows.
#include "trace/tracecore.h"
#include "trace/stat/codeextract.h"
#include "trace/stat/coverage.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/lzw.h"
#include "core/message.h"
#include "core/host/state.h"
#include "trace/stm.h"

namespace {

// Passes events such as reset, start, stop and display reading on to the hooks of the registered
// trace methods, and keeps the little state they share. Most calls go through ForAll, which skips
// rows and hooks that are not set. Display reads are counted between a begin and an end call, and
// the end must name the same method as the begin. The generic command table at the end refuses its
// display rows until their handlers are replaced.
struct TraceCoreState {
  // Begin calls not yet matched by an end; several displays may read at once.
  int displaysReading = 0;
  int startsNoted = 0;
  std::uint32_t displayFlags = 0;  // kTraceSelfArmStopped
  // Set by TRACE_NoteMoreWork and cleared by whoever takes it.
  bool moreWork = false;
};
TraceCoreState g_trace;

void Reset() { g_trace = TraceCoreState{}; }
// Hands Reset over during static construction; nothing else here calls it.
KvnResetRegistration g_reset(&Reset);

// The order in which the general reset resets the methods.
constexpr int kResetOrder[] = {kTraceMethodAnalyzer, kTraceMethodArt,    kTraceMethodLogger, kTraceMethodSnooper,
                               kTraceMethodFdx,      kTraceMethodOnchip, kTraceMethodWexlantor,
                               kTraceMethodIntegrator, kTraceMethodProbe, kTraceMethodLa};

// Calls one hook, given as a member pointer, on each row in index order. The hooks take no
// arguments and their results are dropped.
template <class Member>
void ForAll(Member member) {
  for (int i = 0; i < TRACE_MethodRowCount(); ++i)
    if (const TraceMethodHooks* m = TRACE_MethodHooks(i); m && m->*member) (m->*member)();
}

// The rows of the trace displays: until a display takes them, they refuse.
int RefuseLocked(std::uintptr_t) {
  // The function has no return statement, so it depends on WIN_Error not coming back.
  WIN_Error("##cbf_lockcomm");
}

}  // namespace

// The caller owns the returned file and must close it. The packed file stays open in every case,
// with its position changed.
BufferedFile* ANA_UnpackToTemp(BufferedFile* packed, const UnpackBound* bound, bool* checked) {
  std::string name;
  BufferedFile* temp = FILE_CreateTempFile(&name, kFileRead | kFileWrite | kFileCreate | kFileStartEmpty |
                                                      kFileTemporary);
  if (!temp) {
    WIN_ShowError(FILE_LastErrorKey());
    return nullptr;
  }
  FILE_SetPosition(packed, 0);
  // Only a result of 1 counts as success; otherwise the partly filled temporary file is closed and
  // null is returned.
  if (LZW_UnpackFile(packed, temp, bound, checked) != 1) {
    FILE_Close(temp);
    return nullptr;
  }
  // Unpacking leaves the position behind the written data, and readers expect the start.
  FILE_SetPosition(temp, 0);
  return temp;
}

// ---- Calls into the methods -----------------------------------------------------------------

int TRACE_CurrentMethod() { return TRACE_MethodIndex < kTraceMethodCount ? TRACE_MethodIndex : -1; }

// Methods in the table follow kResetOrder, not their index, so a new table method must be added
// there to be reset. STM and the method selection come last, after every reset hook has run.
void TRACE_ResetAll() {
  for (int index : kResetOrder)
    if (const TraceMethodHooks* m = TRACE_MethodHooks(index); m && m->reset) m->reset();
  // The methods registered past the table (the port analyzer), in their order.
  for (int index = kTraceMethodCount; index < TRACE_MethodRowCount(); ++index)
    if (const TraceMethodHooks* m = TRACE_MethodHooks(index); m && m->reset) m->reset();
  STM_Reset();
  TRACE_ResetMethod();
}

void TRACE_ClearAll() { ForAll(&TraceMethodHooks::clear); }
void TRACE_OffCurrent() { TRACE_OffMethod(); }
void TRACE_InitArmCurrent() { TRACE_InitMethod(); }

void TRACE_NotifyStart() {
  // Counted before the hooks run, so a hook that asks TRACE_StartsNoted already sees the new run.
  ++g_trace.startsNoted;
  // A separate pass: every autoInit hook has finished before the first start hook is called.
  ForAll(&TraceMethodHooks::autoInit);
  ForAll(&TraceMethodHooks::start);
}
int TRACE_StartsNoted() { return g_trace.startsNoted; }

void TRACE_NotifyStop() { ForAll(&TraceMethodHooks::stop); }
void TRACE_PeriodicCheck() { ForAll(&TraceMethodHooks::periodic); }

void TRACE_DisplayBegin() { TRACE_DisplayBeginFor(nullptr); }
// Looks up the current method again, so it matches TRACE_DisplayBegin only if the selection did
// not change in between.
void TRACE_DisplayEnd() { TRACE_DisplayEndFor(TRACE_CurrentMethod()); }

// Climbs the parent links to the root and compares it with the source of each method. A view made
// from a view of method 3's source thus gives 3; the first match wins.
int TRACE_MethodReading(const TraceObject* object) {
  if (!object) return -1;
  while (object->parent) object = object->parent;
  for (int i = 0; i < TRACE_MethodRowCount(); ++i)
    if (const TraceMethodHooks* m = TRACE_MethodHooks(i); m && m->source && m->source() == object) return i;
  return -1;
}

// Counts the display before calling the hook, which can therefore see it in TRACE_DisplaysReading.
// The caller must keep the result for TRACE_DisplayEndFor, since the selected method may change
// meanwhile.
int TRACE_DisplayBeginFor(const TraceObject* object) {
  ++g_trace.displaysReading;
  const int reading = TRACE_MethodReading(object);
  const int method = reading >= 0 ? reading : TRACE_CurrentMethod();
  if (const TraceMethodHooks* m = TRACE_MethodHooks(method); m && m->displayBegin) m->displayBegin();
  return method;
}

void TRACE_DisplayEndFor(int method) {
  // Stops at zero, so an end without a begin cannot make the count negative.
  if (g_trace.displaysReading > 0) --g_trace.displaysReading;
  // With two displays open, the first end leaves a count of 1 and keeps the bit; the second clears
  // it, before its displayEnd hook runs.
  if (g_trace.displaysReading == 0) g_trace.displayFlags &= ~kTraceSelfArmStopped;
  if (const TraceMethodHooks* m = TRACE_MethodHooks(method); m && m->displayEnd) m->displayEnd();
}

int TRACE_DisplaysReading() { return g_trace.displaysReading; }

void TRACE_NoteSelfArmStopped() { g_trace.displayFlags |= kTraceSelfArmStopped; }
bool TRACE_SelfArmStopped() { return (g_trace.displayFlags & kTraceSelfArmStopped) != 0; }

void TRACE_NoteMoreWork() { g_trace.moreWork = true; }
// Reads and clears in one step: after one note the first caller gets true and the next false.
bool TRACE_TakeMoreWork() { return std::exchange(g_trace.moreWork, false); }

// Returns a reference, so callers can also set the time zero through it.
std::int64_t& TRACE_TimeZero() { return TRACE_ZeroTime; }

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
    {kCmdSubCommand, "ECODE", "EXTRACTCODE", "ExtractCODE", 0, &COV_CmdExtractCode, "emu:a.ecode"},
    {kCmdSubCommand, "CPCODE", "COMPARECODE", "ComPareCODE", 1, &COV_CmdExtractCode, "emu:a.cpcode"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The STATistic group of the trace methods: the analysis source is the
// trace, then the analysis keyword.
int TRACE_StatisticCommands(std::uintptr_t value) { return STAT_TraceGroup(value); }
// The COVerage group of the trace methods.
int TRACE_CoverageCommands(std::uintptr_t value) { return COV_Commands(value); }
