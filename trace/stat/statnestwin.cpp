// The nesting statistic window: its command, its definition and its draw
// handler.
#include "trace/stat/statnestwin.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emuvalue.h"
#include "rtos/task.h"
#include "trace/cts.h"
#include "trace/display/listwin.h"
#include "trace/group.h"
#include "trace/methods/anasettings.h"
#include "trace/nesting.h"
#include "trace/stat/statcmd.h"
#include "trace/stat/statconfig.h"
#include "trace/stat/statbuttons.h"
#include "trace/stat/statcolumn.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statignore.h"
#include "trace/stat/statitemwin.h"
#include "trace/stat/statnestrun.h"
#include "trace/stat/statsort.h"
#include "trace/stat/statstatus.h"
#include "trace/stat/statwindow.h"
#include "window/windef.h"
#include "window/win.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr std::uint32_t kDisplayIntervalMs = 1000;

// Attributes of the status line, the name parts and the CTS state field.
constexpr std::uint32_t kAttrProcessing = 0xCE00;
constexpr std::uint32_t kAttrDone = 0xC400;
constexpr std::uint32_t kAttrWorking = 0xC500;

// The header lines: the status line, the line that says how the time of a
// call is measured, the column headings.
constexpr int kStatusLine = 0;
constexpr int kConventionLine = 1;
constexpr int kHeadingLine = 2;
constexpr int kHeaderLines = 3;
// A call is measured from its first instruction to its return instruction:
// the return itself, like every instruction after the exit, runs in the
// caller's time.  The instruction statistic books it to the function that
// holds it, so its function times are one instruction longer per call.
constexpr const char* kConvention =
    "call time: entry to return instruction; the return is the caller's";
// The status line: the count, the times at 20, the state at 56.
constexpr int kTotalColumn = 20;
constexpr int kStateColumn = 56;
constexpr int kStatusWidth = 100;
constexpr const char* kHeading = "range";

// The marker in front of the name of an interrupt routine.
constexpr char kInterruptMarker[2] = {0x05, 0x01};

// What a nesting window keeps besides the common state and its context.
struct NestWindow {
  StatColumnList columns;
};

StatWindowExtras<NestWindow>& Windows() {
  static StatWindowExtras<NestWindow> windows;
  return windows;
}
NestWindow* WindowOf(const WindowRecord& window) { return Windows().Of(window); }
void Forget(const WindowRecord& window) { Windows().Forget(window); }

// The accumulation marker handed to the context: only whether one is given counts.
const char kAccumulateMarker = 1;

bool IsTaskAnalysis(std::uint32_t v) { return (v & (kStatNestTasks | kStatNestKernel)) != 0; }

StatCommand CommandOf(std::uint32_t v) {
  if (v & kStatNestLinkage) return StatCommand::Linkage;
  if (v == kStatNestTasks) return StatCommand::Task;
  return StatCommand::Function;
}

StatColumnTable ColumnsOf(std::uint32_t v) {
  if (v & kStatNestLinkage) return StatColumnTable::Link;
  if (v & kStatNestTree) return StatColumnTable::Tree;
  if (v == kStatNestTasks) return StatColumnTable::Task;
  return StatColumnTable::Function;
}


// ---- Toolbars and menu -------------------------------------------------------------------------

int BtnSetup(std::uintptr_t) { return STAT_RunForWindow(".state"); }
int BtnGroups(std::uintptr_t) { return WIN_ExecWindowCommand("GROUP.List"); }
int NestLine(int form) {
  WindowRecord* w = STAT_ButtonWindow();
  StatButtonSource source;
  if (!w || !STAT_ButtonSourceOf(*w, &source)) return 0;
  return STAT_ExecuteButtonLine(STAT_NestButtonLine(source, form));
}
int BtnListAll(std::uintptr_t) { return NestLine(kStatListAll); }
int BtnChart(std::uintptr_t) { return NestLine(kStatChart); }
int BtnTaskChart(std::uintptr_t) { return NestLine(kStatChart); }
int BtnTaskProfile(std::uintptr_t) { return NestLine(kStatProfileChart); }
int BtnInit(std::uintptr_t) {
  WindowRecord* w = STAT_ButtonWindow();
  if (!w || !STAT_WindowStateOf(*w)) return 0;
  STAT_InitWindow(*w);
  return 1;
}


constexpr CommandEntry Btn(const char* label, CommandHandler handler) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, handler, nullptr};
}
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_toolbarTasks[] = {
    Btn("[:aconfig]Setup...", &BtnSetup),         Btn("[:group]Groups...", &BtnGroups),
    Btn("[:wconfig]Config...", &STAT_ConfigButton),               Btn("[:perf]List all", &BtnListAll),
    Btn("[:alistnest]Nesting", &STAT_OpenNestingList), Btn("[:achart]Task Chart", &BtnTaskChart),
    Btn("[:aprochart]Task Profile", &BtnTaskProfile), Btn("[:init]Init", &BtnInit),
    kEnd,
};
CommandEntry g_toolbarFunctions[] = {
    Btn("[:aconfig]Setup...", &BtnSetup),         Btn("[:group]Groups...", &BtnGroups),
    Btn("[:wconfig]Config...", &STAT_ConfigButton),               Btn("[:jumpto]Goto...", &STAT_OpenGoto),
    Btn("[:perf]List all", &BtnListAll),          Btn("[:alistnest]Nesting", &STAT_OpenNestingList),
    Btn("[:achartnest]Chart", &BtnChart),         Btn("[:init]Init", &BtnInit),
    kEnd,
};

// After the title, the three rows of the positions that the menu enables
// by the selection; the address sub-menu "here..." is the second local table.
CommandEntry g_menu[] = {
    CommandEntry{kPopupTitle, nullptr, nullptr, "Statistic", 0, nullptr, nullptr},
    CommandEntry{kPopupItem, nullptr, nullptr, "[:alist]List first", 0, &STAT_ListAtSelection, nullptr},
    CommandEntry{kPopupItem, nullptr, nullptr, "[:alist]List last", 1, &STAT_ListAtSelection, nullptr},
    CommandEntry{kPopupItem, nullptr, nullptr, "[:alist]List max", 2, &STAT_ListAtSelection, nullptr},
    CommandEntry{kPopupItem, nullptr, nullptr, "[:perf]Linkage Analysis", 0, &STAT_LinkageAnalysisAction, nullptr},
    CommandEntry{kPopupItem, nullptr, nullptr, "[:perf]Duration Analysis", 0, &STAT_DurationAnalysisAction, nullptr},
    kEnd,
};

// ---- Drawing -----------------------------------------------------------------------------------

void DrawHeading(WindowRecord& w, const NestWindow& nest, const StatContext& c) {
  // The corner above the names: the status line's state field and the
  // heading of the names, right-aligned where the names end.
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, w.bufferTop - w.headerLines + kStatusLine);
  WIN_SetAttribute(kAttrHeader);
  WIN_PrintRepeated(' ', w.bufferLeft);
  WIN_GoTo(0, w.bufferTop - w.headerLines + kHeadingLine);
  const int length = static_cast<int>(std::strlen(kHeading));
  WIN_PrintRepeated(' ', std::max(w.bufferLeft - 2 - length, 0));
  WIN_PutString(kHeading);
  WIN_PrintRepeated(' ', 2);
  STAT_DrawHeading(w, nest.columns, kHeadingLine);
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, w.bufferTop - w.headerLines + kConventionLine);
  WIN_SetAttribute(kAttrHeader);
  WIN_PrintRepeated(' ', w.bufferLeft);
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, kConventionLine);
  WIN_SetAttribute(kAttrHeader);
  // Task rows are measured from switch to switch: no return in them.
  if (c.variant < 2) WIN_PutString(kConvention);
  WIN_ClearToEol(WIN_Cell(' ', kAttrHeader));
  // The status line needs its room even beside a few narrow columns.
  if (w.contentWidth < kStatusWidth) {
    w.contentWidth = kStatusWidth;
    WIN_SetColumnScroll();
  }
}

// What the count of the status line counts.
const char* CountLabel(const StatContext& c) {
  switch (c.variant) {
    case 2:
    case 4: return "tasks: ";
    case 3: return "srvs:  ";
    default: return "funcs: ";
  }
}

// The entries shown as live: current ones (for LINKage only those measured).
std::uint32_t LiveEntries(const StatContext& c) {
  std::uint32_t n = 0;
  for (std::int32_t i = 0; i < c.entryCount && static_cast<std::size_t>(i) < c.entries.size(); ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (!e || e->newer || e->isRoot) continue;
    if (c.linkage && e->count == 0) continue;
    ++n;
  }
  return n;
}

void DrawStatusLine(const StatWindowState& s, const StatContext& c) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, kStatusLine);
  const std::uint32_t attribute = s.busy ? kAttrProcessing : kAttrDone;
  WIN_SetAttribute(attribute);
  char b[24];
  WIN_PutString(CountLabel(c));
  WIN_PutText(b, FMT_DecMark(b, LiveEntries(c)));
  const TraceObject* object = c.Object();
  if (TRACE_GetCycleFlag(object)) {
    const StatTimeBase base = STAT_TimeBaseOf(object);
    WIN_SetColumn(kTotalColumn);
    WIN_PutString("total: ");
    STAT_PrintTimeValue(c.rangeTotals[0], 10, c.timeMode, base, c.clocks != 0);
    if (c.rangeTotals[1] != 0) {
      WIN_PutString("  intr:");
      STAT_PrintTimeValue(c.rangeTotals[1], 10, c.timeMode, base, c.clocks != 0);
    }
  }
  WIN_SetColumn(kStateColumn);
  if (!STAT_DrawErrorState(c)) {
    if (s.accumulate)
      WIN_PutString("ACCUMULATE");
    else
      STAT_DrawRange(c);
  }
  WIN_ClearToEol(WIN_Cell(' ', attribute));
}

// The colour marker cell after the name: the group's colour of a group
// entry, the task group's of a task entry, else the default colour (a
// blank while no groups exist).
void DrawMarker(const StatContext& c, const StatEntry& e) {
  GROUP_DefaultColorNoGroups();
  const auto* task = static_cast<const StatTaskRecord*>(e.key);
  if (e.groupName)
    GROUP_SetColorOfAddress(AddressValue{e.address, e.accessWord});
  else if (c.variant >= 2 && task)
    GROUP_SetColorOfTask(task->taskId);
  else
    GROUP_DefaultColor();
  WIN_SetAttribute(kAttrDone);
}

// The name of an interrupt routine ends two cells further left, after the
// interrupt marker.
void DrawName(const StatContext& c, const StatEntry& e) {
  if (!e.interruptEntry) {
    STAT_DrawEntryName(e, c.nameLimit);
    return;
  }
  const int limit = std::max(c.nameLimit - 2, 2);
  const int shown = std::min<int>(e.nameLength, limit - 2);
  WIN_SetColumn(limit - shown - 2);
  WIN_SetAttribute(kAttrDone);
  WIN_PutText(kInterruptMarker, 2);
  STAT_DrawEntryName(e, limit);
  WIN_SetColumn(c.nameLimit);
}

int DrawLines(WindowRecord& w, StatWindowState& s, StatContext& c, NestWindow& nest) {
  w.contentHeight = c.shownCount;
  StatCellFormat format;
  format.window = &w;
  format.sourceKind = c.timeMode;
  format.timeBase = STAT_TimeBaseOf(c.Object());
  format.inClocks = c.clocks != 0;
  format.printed = w.kind == kWinKindPrint;
  format.countBase = 1;
  WIN_SelectArea(kAreaBody);
  const int first = std::max(WIN_Cursor().firstLine, 0);
  const int last = WIN_Cursor().lastLine;
  const int shown = std::min<int>(c.shownCount, static_cast<int>(c.order.size()));
  int line = first;
  for (; line <= last && line < shown; ++line) {
    const std::int32_t index = c.order[static_cast<std::size_t>(line)];
    const StatEntry* e = index >= 0 && index < c.entryCount && static_cast<std::size_t>(index) < c.entries.size()
                             ? c.entries[static_cast<std::size_t>(index)]
                             : nullptr;
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, line);
    if (e) {
      DrawName(c, *e);
      DrawMarker(c, *e);
    }
    WIN_ClearToEol(WIN_Cell(' ', kAttrDone));
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, line);
    WIN_SetAttribute(kAttrDone);
    if (e) STAT_DrawColumns(nest.columns.columns.data(), *e, format);
    WIN_ClearToEol(WIN_Cell(' ', kAttrDone));
  }
  const bool full = line > last;
  // 9. The lines below the entries.
  for (int rest = line; rest <= last; ++rest) {
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, rest);
    WIN_ClearToEol(WIN_Cell(' ', kAttrDone));
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, rest);
    WIN_ClearToEol(WIN_Cell(' ', kAttrDone));
  }
  if (s.selectedLine >= 0 && s.selectedLine < shown)
    WIN_SetSelection(w, kSelNotSet, kSelNotSet, s.selectedLine);
  else if (w.highlight.selFirst >= 0)
    WIN_EndSelection(w);
  return full ? kStatDrawFull : kStatDrawDone;
}

// The CTS state field at the right part of the status line.
void DrawCtsWorking(WindowRecord& w) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(kStateColumn, kStatusLine);
  WIN_SetAttribute(kAttrWorking);
  WIN_PutString("   WORKING  ");
  TRACE_SetWindowProgress(w, "Working...", CTS_GetProgress());
}

}  // namespace

std::uint32_t STAT_NestingKindWord(std::uint32_t v) {
  return ((v & 0xE) << 7) | ((v & kStatNestTree) ? kStatKindTree : 0u);
}

std::uint32_t STAT_NestingValueWord(std::uint32_t v, bool awareness) {
  if (awareness && (v == 0 || v == kStatNestTree)) v |= kStatNestInTasks;
  return v;
}

// ---- The command ---------------------------------------------------------------------------------

int STAT_CmdNestingStatistic(std::uintptr_t value) {
  StatNestingRequest request;
  std::uint32_t v = static_cast<std::uint32_t>(value);
  const StatCommand command = CommandOf(v);
  // The six interrupt options stay hidden for LINKage and TASK.
  STAT_BeginOptions(command);
  // 1. The function whose linkage is analysed.
  if (v & kStatNestLinkage) {
    CBF_GetAddressArgument(0x100 | 0x200);
    request.linkageFunction = EMU_ResultAddress(0);
  }
  // 2, 3. Columns, then the options.
  STAT_BeginColumns();
  const StatColumnTable table = ColumnsOf(v);
  const int columns = STAT_ParseColumns(table);
  STAT_ParseOptions(command);
  CBF_EndOfArgs();
  if (columns == 0) STAT_AddDefaultColumns(table);
  // 4. With an RTOS, functions and trees are analysed per task.
  v = STAT_NestingValueWord(v, TASK_IsAwarenessActive());
  request.valueWord = v;
  request.options = STAT_Options();
  request.slot = TRACE_CurrentSlot;
  STAT_OpenNestingWindow(request);
  return 1;
}

// ---- Opening -------------------------------------------------------------------------------------

WindowRecord* STAT_OpenNestingWindow(const StatNestingRequest& r) {
  TraceSlot slot = r.slot;
  TraceObject* object = slot ? *slot : nullptr;
  if (object && object->stateFn) object->stateFn(object, nullptr);
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefWideAttributes, kStatNestNameWidth, kHeaderLines + 1,
                               kStatNestNameWidth, kHeaderLines, 0);
  if (!w) return nullptr;
  const std::uint32_t v = r.valueWord;
  const bool tasks = IsTaskAnalysis(v);
  // 5. The handlers, toolbar and menu.
  w->draw = &STAT_DrawNestingWindow;
  w->close = &STAT_CloseNestingWindow;
  w->elementCommand = &STAT_WindowEvent;
  w->update = &STAT_UpdateHook;
  w->statusPainter = &STAT_ShowTrackedAddress;
  w->helpKey = kHelpKeyTraceStatistic;
  w->buttonTable = tasks ? g_toolbarTasks : g_toolbarFunctions;
  w->localTables[0] = tasks ? nullptr : g_menu;
  w->localTables[1] = tasks ? nullptr : EMU_AddressPopupMenu;

  StatWindowState& s = STAT_MakeWindowState(*w);
  NestWindow& nest = Windows().Make(*w);

  // 6. The context (a record handed out again starts from a context of its own).
  STAT_CloseStatWindow(*w);
  StatContext& c = STAT_WindowContext(*w);
  s.context = &c;
  s.slot = slot;
  std::uint32_t timeFlags = 0;
  switch (r.options.source) {
    case kStatSourceCts:
      s.source = StatWindowSource::Cts;
      timeFlags = kStatTimeFromCts;
      break;
    case kStatSourceEta:
      s.source = StatWindowSource::Energy;
      timeFlags = kStatTimeEnergy;
      break;
    case kStatSourceBmc:
      s.source = StatWindowSource::Counter;
      timeFlags = kStatTimeCounter;
      break;
    default: s.source = StatWindowSource::Trace; break;
  }
  s.taskVariant = tasks;
  s.addressMenu = !tasks;
  s.accumulate = r.options.accumulate ? &kAccumulateMarker : nullptr;
  STAT_InitContext(c, slot, STAT_NestingKindWord(v), s.accumulate, timeFlags, r.options.sortMode,
                   r.options.groupInView, 0);
  if (timeFlags & kStatTimeEnergy) c.timeConvert = &STAT_EnergyTime;
  if (timeFlags & kStatTimeCounter) c.timeConvert = &STAT_CounterTime;
  // 7. The nesting settings.
  c.analysisFlags = v & kStatNestLinkage;
  c.nestOptions = static_cast<std::uint32_t>(r.options.interruptMode);
  c.clocks = r.options.clocks ? 1 : 0;
  c.noMerge = r.options.noMerge;
  if (v & kStatNestLinkage) {
    c.linkage = 1;
    c.linkageAddress = r.linkageFunction.offset;
  }
  const bool countOnly = object && TRACE_GetCycleFlag(object) == 0;
  STAT_BuildColumnWidths(*w, nest.columns, countOnly);
  s.columns = &nest.columns;
  s.columnTable = static_cast<int>(ColumnsOf(v));
  c.nameLimit = kStatNestNameWidth - 2;
  w->contentWidth = std::max(nest.columns.lineLength, kStatusWidth);
  w->requestedWidth = kStatNestNameWidth + w->contentWidth;

  // The window state.
  s.incremental = r.options.incremental != 0;
  s.nextDisplay = OS_GetTimeMs() + kDisplayIntervalMs;
  s.track = r.options.track != 0;
  s.followSelection = s.track;
  s.progressColumn = kStatNestNameWidth - 13;
  w->redraw |= kStatUpdateRestart | kRedrawFull;
  TRACE_SetWindowState(*w, object);
  WIN_Open();
  return w;
}

void STAT_CloseNestingWindow(WindowRecord& window) {
  Forget(window);
  STAT_ReleaseWindowState(window);
  STAT_CloseStatWindow(window);
}

void STAT_RequestNestingAddress(WindowRecord& window, const AddressValue& address) {
  StatWindowState* s = STAT_WindowStateOf(window);
  if (!s) return;
  s->trackedAddress = address;
  s->trackRequest = true;
  window.redraw |= kRedrawFull;
}

// ---- The draw handler ------------------------------------------------------------------------------

int STAT_DrawNestingWindow(WindowRecord& w) {
  StatWindowState* state = STAT_WindowStateOf(w);
  NestWindow* nest = WindowOf(w);
  if (!state || !nest || !state->context) return kStatDrawNotReady;
  StatWindowState& s = *state;
  StatContext& c = *s.context;
  WIN_SetCurrent(&w);
  TraceObject* object = s.slot ? *s.slot : nullptr;
  const bool printing = w.kind == kWinKindPrint;
  // 1. A trace that is not there or still loading: its state and nothing
  // else.  Streaming is not available in this system.
  if (c.streaming) return kStatDrawNotReady;
  if (STAT_CheckDataReady(object, w, 0, kStatusLine) != 0) return kStatDrawNotReady;
  // 2. The heading.
  w.redraw &= ~kStatUpdateAgain;
  TRACE_SetWindowState(w, object);
  DrawHeading(w, *nest, c);
  // 3. Context tracking as the source: it runs first.
  if (s.source == StatWindowSource::Cts) {
    const int cts = CTS_UpdateForView(object, kTracePositionNone, 0);
    if (cts == 0) {
      DrawCtsWorking(w);
      w.redraw |= kStatUpdateAgain;
      return printing ? kStatDrawHeld : kStatDrawNotReady;
    }
    if (cts == 1) s.busy = s.processing = true;
  }
  // 4. The restart and one slice; a printed window owns the engine and is
  // drawn again until its analysis is done.
  const bool wasBusy = s.processing || (w.redraw & kStatUpdateRestart) != 0;
  StatSliceSteps steps;
  steps.slice = [&] { return NEST_RunAnalysis(object, c, printing); };
  steps.giveUp = [&] {
    // The walk ends before the record that cannot be read.
    c.lastRecord = c.resumeRecord - 1;
    return NEST_RunAnalysis(object, c, printing);
  };
  steps.drawBusy = [&] { DrawStatusLine(s, c); };
  steps.printRunsToEnd = false;
  if (const int rc = STAT_DriveWindowAnalysis(w, s, c, object, steps); rc != 0) return rc;
  // The analysis sorted what it found at its end.
  if (wasBusy && !s.processing) w.redraw &= ~kStatUpdateResort;
  // 5. The status line.
  DrawStatusLine(s, c);
  // 6. The order after a change of the sort settings.
  if (w.redraw & kStatUpdateResort) {
    w.redraw &= ~kStatUpdateResort;
    STAT_SortEntries(c);
  }
  // 7. The requested address.
  STAT_FollowTrackedAddress(w, s, c);
  // 8, 9. The entry lines.
  return DrawLines(w, s, c, *nest);
}
