// The command lines of the statistic windows' buttons.
#include "trace/stat/statbuttons.h"

#include <utility>

#include "core/cbf.h"
#include "trace/core/traceobj.h"
#include "trace/display/listwin.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statwindow.h"
#include "views/datamem.h"
#include "window/win.h"

namespace {

// These bits lie above the low byte that ItemKind looks at, so they can be combined with any kind.
constexpr std::uint32_t kBefore = 0x100;
constexpr std::uint32_t kAll = 0x200;
constexpr std::uint32_t kAddressBit = 0x20;

// Sets listKind for the kinds whose full list is requested with the /List option instead of a
// column word. Values not named here fall to DistriB.
const char* ItemKind(std::uint32_t flags, bool* listKind) {
  *listKind = false;
  switch (flags & 0xFF) {
    case 0x03: return ".Line";
    case 0x07: return ".sYmbol";
    case 0x21: *listKind = true; return ".Address";
    case 0x46: return ".DatasYmbol";
    default: *listKind = true; return ".DistriB";
  }
}

void File(std::string& line, const StatButtonSource& s) {
  if (s.fileTrace) line += " /FILE";
}

}  // namespace

// The time mode is tested before fromCts: with mode 2 and fromCts set, "List all" gives BMC while
// the chart gives CTS.
std::string STAT_ButtonPrefix(const StatButtonSource& s, int form) {
  if (form == kStatListAll && s.timeMode == 2) return "BMC";
  if (form == kStatListAll && s.timeMode == 1) return "ETA";
  if (s.fromCts) return "CTS";
  return s.methodPrefix;
}

// Every form except "List all" builds a chart line. For "List all" with prefix X and flags 0x207
// the result is "X.STAT.sYmbol ALL /ALL"; with 0x321 it is "X.STAT.Address /BEFORE /List ALL", as
// bit 0x20 suppresses /ALL.
std::string STAT_ItemButtonLine(const StatButtonSource& s, int form) {
  std::string line = STAT_ButtonPrefix(s, form) + (form == kStatListAll ? ".STAT" : ".Chart");
  bool listKind = false;
  line += ItemKind(s.analysisFlags, &listKind);
  if (!s.itemText.empty()) line += " " + s.itemText;
  // The column word goes before the options: the command takes no
  // columns after them.
  if (form == kStatListAll && !listKind) line += " ALL";
  if (form == kStatListAll) {
    if (s.analysisFlags & kBefore) line += " /BEFORE";
    if ((s.analysisFlags & kAll) && !(s.analysisFlags & kAddressBit)) line += " /ALL";
  }
  if (!s.filterText.empty()) line += " /Filter " + s.filterText;
  if (form == kStatListAll) {
    if (listKind) line += " /List ALL";
    if (s.accumulate) line += " /Accumulate";
  }
  File(line, s);
  return line;
}

// Uses the method's own prefix directly, so the time mode and fromCts have no effect here.
std::string STAT_TaskStateButtonLine(const StatButtonSource& s, int form) {
  std::string line = s.methodPrefix + (form == kStatListAll ? ".STAT" : ".Chart") + ".TASKSTATE";
  if (form == kStatListAll) {
    line += " ALL";
    if (s.accumulate) line += " /Accumulate";
  }
  File(line, s);
  return line;
}

std::string STAT_NestButtonLine(const StatButtonSource& s, int form) {
  std::string line = STAT_ButtonPrefix(s, form);
  line += form == kStatListAll ? ".STAT" : form == kStatChart ? ".Chart" : ".PROfileChart";
  // Charts have no tree variant: a tree window of variant 1 gives TASKTREE for "List all" but
  // TASKFUNC for its charts.
  const bool tree = form == kStatListAll && s.analysisKind == kStatTreeKind;
  switch (s.variant) {
    case 1: line += tree ? ".TASKTREE" : ".TASKFUNC"; break;
    case 2: line += ".TASK"; break;
    case 3: line += ".TASKSRV"; break;
    case 4: line += ".TASKKERNEL"; break;
    default: line += tree ? ".TREE" : ".FUNC"; break;
  }
  if (form == kStatListAll) {
    line += " ALL";
    if (s.accumulate) line += " /Accumulate";
  }
  File(line, s);
  return line;
}

// On success the whole of *out is replaced, with the item and filter texts empty, so a caller must
// fill those in after this call. On failure *out is left as it was.
bool STAT_ButtonSourceOf(const WindowRecord& window, StatButtonSource* out) {
  const StatWindowState* s = STAT_WindowStateOf(window);
  if (!s) return false;
  StatButtonSource source;
  source.methodPrefix = TRACE_SlotMethodName(s->slot);
  const TraceObject* object = s->slot ? *s->slot : nullptr;
  source.fileTrace = object && object->role == kTraceRoleFile;
  source.accumulate = s->accumulate != nullptr;
  // Without a context the analysis fields keep their zero defaults, which the builders turn into a
  // plain distribution or function line.
  if (const StatContext* c = s->context) {
    source.analysisFlags = c->analysisFlags;
    source.variant = c->variant;
    source.analysisKind = c->analysisKind;
    source.timeMode = c->timeMode;
    source.fromCts = c->fromCts != 0;
  }
  *out = std::move(source);
  return true;
}

// The window of the last event comes first because the current window may be a different one while
// a button is handled.
WindowRecord* STAT_ButtonWindow() { return WIN_LastEventWindow() ? WIN_LastEventWindow() : WIN_Current(); }

int STAT_ExecuteButtonLine(const std::string& line) {
  if (line.empty()) return 0;
  return CBF_Execute(line.c_str());
}

int STAT_OpenGoto(std::uintptr_t) {
  DATA_OpenGotoDialog(nullptr, AddressValue{});
  return 1;
}

void STAT_InitWindow(WindowRecord& window) {
  // The bits are added to those already pending, so other requested updates are kept.
  window.redraw |= kStatUpdateRestart | kStatUpdateResort | kStatUpdateAgain | kRedrawFull;
}
