// The local menu and the channel menus of chart windows.  Every entry acts
// on the current chart window and ends by running a command line as a
// command of the window (the method prefix, a sub-command, its arguments
// and " /FILE" for a loaded trace), so that what the user clicks is also a
// command that scripts can give and that reaches the command history.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/wincmd.h"
#include "emu/emuvalue.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/integrator/hslawin.h"
#include "trace/items/channels.h"
#include "trace/jaxtel/jaxtel.h"
#include "trace/nesting.h"
#include "trace/port/portsetup.h"
#include "trace/probe/probewin.h"
#include "window/chart.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winsel.h"

namespace {

// ---- Menu tables ---------------------------------------------------------------------------------

constexpr CommandEntry Row(const char* label, std::uintptr_t value, CommandHandler handler) {
  return CommandEntry{kPopupItem, nullptr, nullptr, label, value, handler, nullptr};
}
constexpr CommandEntry kSeparator{kPopupSeparator, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The header of the chart menu shows the method prefix of the window it
// opens for.
std::array<char, 40> g_menuHeader{"Trace"};

int ZoomWindowEntry(std::uintptr_t);

// Rows of the chart menu whose locks change with the window.
enum ChartMenuRow : int {
  kRowHeader,
  kRowZoomWindow,
  kRowCloneWindow,
  kRowMeasure,
  kRowCycles,
  kRowSetCts = 9,
};

CommandEntry g_chartMenu[] = {
    {kPopupTitle, nullptr, nullptr, g_menuHeader.data(), 0, nullptr, nullptr},
    Row("[:zoomin]Zoom Window", 0, &ZoomWindowEntry),
    Row("[:copy]Clone Window", 0, &CHART_MenuCloneWindow),
    Row("[:ameasure]Measure", 0, &CHART_MenuMeasureWindow),
    Row("[:ameasure]Cycles", 0, &CHART_MenuCycles),
    kSeparator,
    Row("[:setref]Set Ref", 0, &CHART_MenuSetMark),
    Row("[:setzero]Set Zero", 1, &CHART_MenuSetMark),
    Row("[:abookmark]Toggle Bookmark", 2, &CHART_MenuSetMark),
    Row("[:cts]Set CTS", 0, &CHART_MenuSetCts),
    kSeparator,
    Row("[:aview]View", 0, &CHART_MenuOpenView),
    Row("[:alist]List", 1, &CHART_MenuOpenView),
    Row("[:atiming]Timing", 2, &CHART_MenuOpenView),
    kSeparator,
    Row("[:first]First in Statistic", 2, &CHART_MenuStatMark),
    Row("[:last]Last in Statistic", 3, &CHART_MenuStatMark),
    kEnd,
};

// The channel menus of the analyzer back-ends: their common rows, then the
// trigger rows (the condition is the row's value).  The port analyzer's has
// "Select" in addition; the Jaxtel probe, the Halvermoorstead and the
// Zarnhollow module have one menu each, as the row states are set for the
// row a menu opens for.
using PortMenu = std::array<CommandEntry, 12>;
using ModuleMenu = std::array<CommandEntry, 11>;

constexpr PortMenu MakePortMenu() {
  return {{
      Row("[:namenew]Change Name", 0, &CHART_MenuChangeName),
      Row("[:remove]Remove Channel", 0, &CHART_MenuRemoveChannel),
      Row("Select", 0, &CHART_MenuSelect),
      Row("[:compound]Count", 0, &CHART_MenuCount),
      Row("[:ameasure]Measure", 0, &CHART_MenuMeasureItem),
      kSeparator,
      Row("[:STATICLOW]Low", 0, &CHART_MenuTrigger),
      Row("[:STATICHIGH]High", 1, &CHART_MenuTrigger),
      Row("[:FALLINGEDGE]Falling", 2, &CHART_MenuTrigger),
      Row("[:RISINGEDGE]Rising", 3, &CHART_MenuTrigger),
      Row("No Trigger", 4, &CHART_MenuTrigger),
      kEnd,
  }};
}

constexpr ModuleMenu MakeModuleMenu() {
  return {{
      Row("[:namenew]Change Name", 0, &CHART_MenuChangeName),
      Row("[:remove]Remove Channel", 0, &CHART_MenuRemoveChannel),
      Row("[:compound]Count", 0, &CHART_MenuCount),
      Row("[:ameasure]Measure", 0, &CHART_MenuMeasureItem),
      kSeparator,
      Row("[:STATICLOW]Low", 0, &CHART_MenuTrigger),
      Row("[:STATICHIGH]High", 1, &CHART_MenuTrigger),
      Row("[:FALLINGEDGE]Falling", 2, &CHART_MenuTrigger),
      Row("[:RISINGEDGE]Rising", 3, &CHART_MenuTrigger),
      Row("No Trigger", 4, &CHART_MenuTrigger),
      kEnd,
  }};
}

PortMenu g_portMenu = MakePortMenu();
ModuleMenu g_jaxtelMenu = MakeModuleMenu();
ModuleMenu g_integratorMenu = MakeModuleMenu();
ModuleMenu g_probeMenu = MakeModuleMenu();

CommandEntry g_otherMenu[] = {
    Row("[:remove]Remove Channel", 0, &CHART_MenuRemoveChannel),
    Row("[:ameasure]Measure", 0, &CHART_MenuMeasureItem),
    kEnd,
};

void SetLocked(CommandEntry& row, bool locked) {
  if (locked) {
    row.flags |= kCmdLocked;
  } else {
    row.flags &= ~kCmdLocked;
  }
}

// ---- The window of an entry ------------------------------------------------------------------

// The current window when it is a chart window, else the one of the last
// window event.
WindowRecord* MenuWindow() {
  WindowRecord* w = WIN_Current();
  if (!w || !CHART_State(*w)) w = WIN_LastEventWindow();
  return w && CHART_State(*w) ? w : nullptr;
}

bool IsLoadedFile(const ChartWindowState& s) {
  const TraceObject* o = s.Object();
  return o && o->role == kTraceRoleFile;
}

std::string Prefix(const ChartWindowState& s) { return TRACE_SlotMethodName(s.traceSlot); }
std::string FileSuffix(const ChartWindowState& s) { return IsLoadedFile(s) ? " /FILE" : ""; }

void DropFocus(WindowRecord& window) {
  if (WIN_FocusWindow() == &window) WIN_ClearInputFocus();
}

int Run(WindowRecord& window, const std::string& line) {
  WIN_SetCurrent(&window);
  return WIN_ExecWindowCommand(line.c_str());
}

std::string RecordText(std::int32_t record) { return std::to_string(record) + "."; }

// A chart time relative to the zero point of the displays (of live data,
// or of the files for a loaded file).
std::int64_t DisplayTime(const ChartWindowState& s, std::int64_t time) {
  const std::int64_t zero = TRACE_DisplayZeroTime(s.Object());
  return TRACE_TimeIsUnset(zero) ? time : time - zero;
}

std::string PlainTime(const ChartWindowState& s, std::int64_t time) {
  char text[32];
  const int n = FMT_TimeFullPlain(text, DisplayTime(s, time));
  return std::string(text, static_cast<std::size_t>(n));
}

std::string TrimmedTime(const ChartWindowState& s, std::int64_t time) {
  char text[32];
  const int n = FMT_TimeFullTrim(text, DisplayTime(s, time));
  return std::string(text, static_cast<std::size_t>(n));
}

// The time window being marked as the range argument of a command:
// "(t1)--(t2)" with the times relative to the displays' zero point; a chart
// in record positions gives the records there, "(r1.)--(r2.)".  False when
// the records cannot be found.
bool RangeText(WindowRecord& window, const ChartWindowState& s, std::int64_t t1, std::int64_t t2, std::string* text) {
  if (s.timestampMode != 0) {
    *text = "(" + TrimmedTime(s, t1) + ")--(" + TrimmedTime(s, t2) + ")";
    return true;
  }
  std::int32_t first = TRACE_UNSET;
  std::int32_t last = TRACE_UNSET;
  if (CHART_RecordAtTime(window, t1, &first) != 0 || CHART_RecordAtTime(window, t2, &last) != 0) return false;
  if (first == TRACE_UNSET || last == TRACE_UNSET) return false;
  *text = "(" + std::to_string(first) + ".)--(" + std::to_string(last) + ".)";
  return true;
}

// The time window being marked: t1 the earlier, t2 the later of its two
// corners; false when a corner is not set.
bool TimeWindow(const ChartWindowState& s, std::int64_t* t1, std::int64_t* t2) {
  if (TRACE_TimeIsUnset(s.selectTime) || TRACE_TimeIsUnset(s.markTime)) return false;
  *t1 = std::min(s.selectTime, s.markTime);
  *t2 = std::max(s.selectTime, s.markTime);
  return true;
}

// The name of an item as its row shows it: up to a character 0 or 1,
// without the blanks around it.
std::string ItemName(const ListItem& item) {
  std::string name;
  for (char c : item.name) {
    if (c == '\0' || c == '\1') break;
    name += c;
  }
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

// The item of the selected channel row; null without one.
const ListItem* SelectedItem(const ChartWindowState& s) {
  const std::int32_t row = s.selectedRow;
  if (row < 0 || row >= s.itemCount || static_cast<std::size_t>(row) >= s.items.size()) return nullptr;
  return &s.items[static_cast<std::size_t>(row)];
}

int ZoomWindowEntry(std::uintptr_t) {
  WindowRecord* w = MenuWindow();
  if (!w) return 0;
  CHART_ZoomWindow(*w);
  return 1;
}

// ---- Channel rows and the analyzer back-ends -------------------------------------------------

// The trace-object kinds whose channel menus ask an analyzer back-end.
bool HasChannelBackEnd(TraceKind kind) {
  return kind == TraceKind::Port || kind == TraceKind::Jaxtel || kind == TraceKind::Integrator ||
         kind == TraceKind::Probe;
}

// What a back-end tells of a single channel: whether it can be selected and
// counted, whether it is, and its simple trigger condition (0 Low, 1 High,
// 2 Falling, 3 Rising, 4 or 5 none); -1 where the back-end cannot say.
struct ChannelState {
  int selected = -1;   // -1 cannot be chosen, 0 not used, 1 used
  int counted = -1;    // -1 cannot be counted, 0 not counted, 1 counted
  int trigger = -1;
};

// The port analyzer tells whether a channel is recorded (direct channels
// always are and cannot be chosen), whether it is the control channel and
// its sync condition; the probe whether the channel is its clock-select
// channel and its trigger-sync condition; the Jaxtel whether it is the
// trigger channel and its TSYNC level.  The Halvermoorstead back-end is not
// part of this build: its channels can be neither chosen, nor counted, nor
// given a trigger condition through the menu.
ChannelState QueryChannel(TraceKind kind, const ListItem& item) {
  if (kind == TraceKind::Probe)
    return ChannelState{-1, PROBE_IsClockSelect(static_cast<std::int32_t>(item.channel)), PROBE_TriggerCondition(item)};
  if (kind == TraceKind::Jaxtel)
    return ChannelState{-1, ANAPROBE_IsTriggerChannel(static_cast<std::int32_t>(item.channel)),
                        ANAPROBE_TsyncLevelOf(item)};
  if (kind != TraceKind::Port) return ChannelState{};
  const auto channel = static_cast<std::int32_t>(item.channel);
  const int used = PORT_IsChannelUsed(channel);
  return ChannelState{used == 2 ? -1 : used, PORT_IsControlChannel(channel), PORT_GetSyncCondition(&item)};
}

// The port analyzer's name of the selected channel of a menu's window.
std::string PortChannelName(const ChartWindowState& s, const ListItem& item) {
  const TraceObject* o = s.Object();
  if (!o || o->kind != TraceKind::Port) return {};
  char name[32] = {};
  if (!NAME_FindByBit(static_cast<std::int32_t>(item.channel), name)) return {};
  return name;
}

// A single channel of the probe's (or the Jaxtel's) object.
bool ProbeChannel(const ChartWindowState& s, const ListItem& item, TraceKind kind = TraceKind::Probe) {
  const TraceObject* o = s.Object();
  return o && o->kind == kind && item.byteCount == 0;
}

void SetChannelRows(CommandEntry* menu, TraceKind kind, const ListItem& item) {
  const bool bus = item.byteCount != 0;
  const ChannelState state = bus ? ChannelState{} : QueryChannel(kind, item);
  for (CommandEntry* row = menu; row->flags; ++row) {
    if (CBF_Kind(*row) != kPopupItem) continue;
    row->flags &= ~(kCmdChecked | kCmdLocked);
    if (bus) {
      row->flags |= kCmdLocked;
      continue;
    }
    if (row->handler == &CHART_MenuSelect) {
      if (state.selected < 0) row->flags |= kCmdLocked;
      if (state.selected > 0) row->flags |= kCmdChecked;
    } else if (row->handler == &CHART_MenuCount) {
      if (state.counted < 0) row->flags |= kCmdLocked;
      if (state.counted > 0) row->flags |= kCmdChecked;
    } else if (row->handler == &CHART_MenuTrigger) {
      const int condition = state.trigger == 5 ? 4 : state.trigger;
      if (condition < 0) row->flags |= kCmdLocked;
      if (condition >= 0 && row->value == static_cast<std::uintptr_t>(condition)) row->flags |= kCmdChecked;
    }
  }
}

}  // namespace

// ---- The menus ---------------------------------------------------------------------------------

CommandEntry* CHART_ChartMenu() { return g_chartMenu; }

CommandEntry* CHART_ChannelMenu(int objectKind) {
  switch (static_cast<TraceKind>(objectKind)) {
    case TraceKind::Port: return g_portMenu.data();
    case TraceKind::Jaxtel: return g_jaxtelMenu.data();
    case TraceKind::Integrator: return g_integratorMenu.data();
    case TraceKind::Probe: return g_probeMenu.data();
    default: return g_otherMenu;
  }
}

int CHART_PrepareChartMenu(WindowRecord& window) {
  WIN_ClearPending();
  ChartWindowState* s = CHART_State(window);
  if (!s) return 0;
  const std::string header = Prefix(*s);
  const std::size_t n = std::min(header.size(), g_menuHeader.size() - 1);
  std::memcpy(g_menuHeader.data(), header.data(), n);
  g_menuHeader[n] = 0;
  window.localTables[0] = g_chartMenu;
  window.localTables[1] = nullptr;

  const bool marked = s->selectState == 1;
  const bool timing = s->graphicKind == kChartGraphicNone && s->statKind == 0;
  SetLocked(g_chartMenu[kRowZoomWindow], !marked);
  SetLocked(g_chartMenu[kRowCloneWindow], !marked);
  SetLocked(g_chartMenu[kRowMeasure], !marked || !timing);
  SetLocked(g_chartMenu[kRowCycles], !marked || s->statKind == 0);
  const TraceObject* o = s->Object();
  const bool ctsKind = o && TRACE_CtsObject &&
                       (static_cast<std::uint32_t>(o->kind) & 0x7F) == (static_cast<std::uint32_t>(TRACE_CtsObject->kind) & 0x7F);
  SetLocked(g_chartMenu[kRowSetCts], !ctsKind);
  return 0;
}

int CHART_PrepareChannelMenu(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return 0;
  const TraceObject* o = s->Object();
  const ListItem* item = SelectedItem(*s);
  if (!o || !item || o->role == kTraceRoleFile) return 0;
  CommandEntry* menu = CHART_ChannelMenu(static_cast<int>(o->kind));
  if (HasChannelBackEnd(o->kind)) SetChannelRows(menu, o->kind, *item);
  window.localTables[0] = menu;
  window.localTables[1] = nullptr;
  return 1;
}

// ---- Entries of the chart menu -------------------------------------------------------------------

int CHART_MenuCloneWindow(std::uintptr_t) {
  WindowRecord* w = MenuWindow();
  if (!w) return 0;
  ChartWindowState& s = *CHART_State(*w);
  if (s.selectState == 0) {
    // The first corner of the time window to clone.
    CHART_ZoomWindow(*w);
    return 1;
  }
  DropFocus(*w);
  std::int64_t t1 = 0;
  std::int64_t t2 = 0;
  if (!TimeWindow(s, &t1, &t2)) return 0;
  std::int32_t first = TRACE_UNSET;
  std::int32_t last = TRACE_UNSET;
  if (CHART_RecordAtTime(*w, t1, &first) != 0 || CHART_RecordAtTime(*w, t2, &last) != 0) return 0;
  if (first == TRACE_UNSET || last == TRACE_UNSET) return 0;

  // The window's command (its title after the device prompt, which the
  // command gets again when it runs): its word (for protocol charts
  // everything up to the options), then its arguments without the range
  // it had.
  const std::string& text = w->title;
  std::size_t start = 0;
  if (const std::size_t prompt = text.find("::"); prompt != std::string::npos && prompt < text.find(' '))
    start = prompt + 2;
  std::size_t end = s.protocolChart ? text.find(" /", start) : text.find(' ', start);
  if (end == std::string::npos) end = text.size();
  std::string word = text.substr(start, end - start);
  while (!word.empty() && word.back() == ' ') word.pop_back();
  std::size_t rest = end;
  while (rest < text.size() && text[rest] == ' ') ++rest;
  if (rest < text.size()) {
    const char c = text[rest];
    if (c == ',') {
      ++rest;
    } else if (c == '(' || c == '-' || (c >= '0' && c <= '9')) {
      while (rest < text.size() && text[rest] != ' ' && text[rest] != ',') ++rest;
      if (rest < text.size()) ++rest;
      while (rest < text.size() && text[rest] == ' ') ++rest;
    }
  }
  const std::string line =
      word + " (" + std::to_string(first) + ".)--(" + std::to_string(last) + ".) " + text.substr(rest);
  return Run(*w, line);
}

int CHART_MenuMeasureWindow(std::uintptr_t) {
  WindowRecord* w = MenuWindow();
  if (!w) return 0;
  ChartWindowState& s = *CHART_State(*w);
  if (s.graphicKind != kChartGraphicNone || s.statKind != 0) {
    DropFocus(*w);
    return 0;
  }
  const std::int32_t areaRow = WIN_PointPixelY(*w) / CHART_CellHeight(*w);
  const std::int32_t row = areaRow + s.firstRow;
  if (areaRow < 0 || row >= s.itemCount || static_cast<std::size_t>(row) >= s.items.size()) return 0;
  std::int64_t t1 = 0;
  std::int64_t t2 = 0;
  if (!TimeWindow(s, &t1, &t2)) return 0;
  s.selectAux = 1;
  s.selectAuxRow = areaRow;
  w->redraw |= kChartUpdateCursor;
  std::string range;
  const bool found = RangeText(*w, s, t1, t2, &range);
  DropFocus(*w);
  if (!found) return 0;
  return Run(*w, Prefix(s) + ".STAT.Measure " + range + " " + ItemName(s.items[static_cast<std::size_t>(row)]) +
                     FileSuffix(s));
}

int CHART_MenuCycles(std::uintptr_t) {
  WindowRecord* w = MenuWindow();
  if (!w) return 0;
  ChartWindowState& s = *CHART_State(*w);
  std::int64_t t1 = 0;
  std::int64_t t2 = 0;
  if (s.statKind == 0 || !TimeWindow(s, &t1, &t2)) {
    DropFocus(*w);
    return 0;
  }
  std::string range;
  const bool found = RangeText(*w, s, t1, t2, &range);
  DropFocus(*w);
  if (!found) return 0;
  return Run(*w, Prefix(s) + ".STAT.CYcle " + range + FileSuffix(s));
}

int CHART_MenuSetMark(std::uintptr_t value) {
  WindowRecord* w = MenuWindow();
  if (!w || value > 2) return 0;
  ChartWindowState& s = *CHART_State(*w);
  s.selectState = 0;
  std::string line;
  switch (value) {
    case 0: line = Prefix(s) + ".REF "; break;
    case 1: line = "ZERO "; break;
    default: line = Prefix(s) + ".BM , "; break;
  }
  if (s.timestampMode != 0) {
    if (TRACE_TimeIsUnset(s.markTime)) return 0;
    line += PlainTime(s, s.markTime);
  } else {
    if (s.markRecord == TRACE_UNSET) return 0;
    line += RecordText(s.markRecord);
  }
  return Run(*w, line + FileSuffix(s));
}

int CHART_MenuSetCts(std::uintptr_t) {
  WindowRecord* w = MenuWindow();
  if (!w) return 0;
  ChartWindowState& s = *CHART_State(*w);
  s.selectState = 0;
  if (WIN_FocusWindow() != w) return Run(*w, "CTS.ON");
  if (s.markRecord == TRACE_UNSET) return 0;
  return Run(*w, "CTS.GOTO " + RecordText(s.markRecord) + FileSuffix(s));
}

int CHART_MenuOpenView(std::uintptr_t value) {
  static constexpr char kLetters[] = {'V', 'L', 'T'};
  WindowRecord* w = MenuWindow();
  if (!w || value > 2) return 0;
  ChartWindowState& s = *CHART_State(*w);
  s.selectState = 0;
  if (s.markRecord == TRACE_UNSET) return 0;
  WIN_SetCurrent(w);
  return TRACE_OpenViewAt(s.markRecord, kLetters[value]);
}

int CHART_MenuStatMark(std::uintptr_t value) {
  WindowRecord* w = MenuWindow();
  if (!w) return 0;
  const std::int32_t record = CHART_State(*w)->markRecord;
  if (record == TRACE_UNSET) return 0;
  WIN_SetCurrent(w);
  return TRACE_StatMarkCommand(record, static_cast<int>(value));
}

// ---- Entries of the channel menus ------------------------------------------------------------

void CHART_ChangeName(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return;
  DropFocus(window);
  if (const ListItem* item = SelectedItem(*s)) Run(window, "NAME.S " + ItemName(*item));
}

int CHART_MenuChangeName(std::uintptr_t) {
  WindowRecord* w = MenuWindow();
  if (!w) return 0;
  CHART_ChangeName(*w);
  return 1;
}

int CHART_RemoveRow(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s || !SelectedItem(*s)) return 0;
  const std::int32_t row = s->selectedRow;
  const bool last = row == s->itemCount - 1;
  s->items.erase(s->items.begin() + row);
  --s->itemCount;
  s->lineCount = s->itemCount;
  s->rowCount = s->itemCount;
  if (s->itemCount == 0) DropFocus(window);
  if (last) s->selectedRow = s->itemCount - 1;
  window.redraw |= kChartFullRedraw;
  return 1;
}

int CHART_MenuRemoveChannel(std::uintptr_t) {
  WindowRecord* w = MenuWindow();
  return w ? CHART_RemoveRow(*w) : 0;
}

int CHART_MenuMeasureItem(std::uintptr_t) {
  WindowRecord* w = MenuWindow();
  if (!w) return 0;
  ChartWindowState& s = *CHART_State(*w);
  DropFocus(*w);
  const ListItem* item = SelectedItem(s);
  if (!item) return 0;
  return Run(*w, Prefix(s) + ".STAT.Measure " + ItemName(*item) + FileSuffix(s));
}

// The channel rows below need the analyzer back-end of the trace (see
// QueryChannel): without one their rows are locked and they change nothing.

int CHART_MenuSelect(std::uintptr_t) {
  WindowRecord* w = MenuWindow();
  return w && SelectedItem(*CHART_State(*w)) ? 1 : 0;
}

int CHART_MenuCount(std::uintptr_t) {
  WindowRecord* w = MenuWindow();
  const ListItem* item = w ? SelectedItem(*CHART_State(*w)) : nullptr;
  if (!item) return 0;
  // The port analyzer routes the channel out as its control channel, the
  // probe takes it as its clock-select channel.
  if (const std::string name = PortChannelName(*CHART_State(*w), *item); !name.empty())
    return CBF_Execute(("P.CSEL " + name).c_str());
  if (ProbeChannel(*CHART_State(*w), *item)) return PROBE_TimingSetClock(static_cast<std::int32_t>(item->channel));
  // The Jaxtel takes it as its trigger channel.
  if (ProbeChannel(*CHART_State(*w), *item, TraceKind::Jaxtel))
    return ANAPROBE_TimingCsel(static_cast<std::int32_t>(item->channel));
  // The integrator counts it.
  if (ProbeChannel(*CHART_State(*w), *item, TraceKind::Integrator))
    return HSLA_CountFromChart(static_cast<std::int32_t>(item->channel));
  return Run(*w, "Count");
}

int CHART_MenuTrigger(std::uintptr_t value) {
  WindowRecord* w = MenuWindow();
  const ListItem* item = w ? SelectedItem(*CHART_State(*w)) : nullptr;
  if (!item || value > 4) return 0;
  // The port analyzer triggers on the channel's level or edge alone.
  constexpr const char* kConditions[] = {" LOW", " HIGH", " FALLING", " RISING"};
  if (const std::string name = PortChannelName(*CHART_State(*w), *item); !name.empty() && value < 4)
    return Run(*w, "P.TSYNC.SIMPLE " + name + kConditions[value]);
  if (ProbeChannel(*CHART_State(*w), *item) && value < 4)
    return PROBE_TimingSetTrigger(static_cast<std::int32_t>(item->channel), static_cast<int>(value));
  if (ProbeChannel(*CHART_State(*w), *item, TraceKind::Jaxtel))
    return ANAPROBE_TimingTsync(static_cast<std::int32_t>(item->channel), static_cast<int>(value));
  if (ProbeChannel(*CHART_State(*w), *item, TraceKind::Integrator))
    return HSLA_SelectFromChart(static_cast<std::int32_t>(item->channel), static_cast<int>(value));
  return 1;
}

int CHART_ConfigWindow(std::uintptr_t) {
  WindowRecord* w = MenuWindow();
  if (!w) return 0;
  STAT_OpenChartConfig(*w);
  return 1;
}
