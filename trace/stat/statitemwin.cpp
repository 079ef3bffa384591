// The item statistic window: its definition and its draw handler.
#include "trace/stat/statitemwin.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/wincmd.h"
#include "trace/display/listwin.h"
#include "trace/group.h"
#include "trace/methods/anasettings.h"
#include "emu/emuvalue.h"
#include "trace/nesting.h"
#include "trace/stat/statcmd.h"
#include "trace/stat/statconfig.h"
#include "trace/stat/statbuttons.h"
#include "trace/stat/statcolumn.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statsort.h"
#include "trace/stat/statstatus.h"
#include "trace/stat/statwindow.h"
#include "window/windef.h"
#include "window/win.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// The display interval of an incremental window.
constexpr std::uint32_t kDisplayIntervalMs = 1000;

// Attributes of the status line and of the name parts.
constexpr std::uint32_t kAttrProcessing = 0xCE00;
constexpr std::uint32_t kAttrDone = 0xC400;

// The header lines: the status line above the column headings.
constexpr int kStatusLine = 0;
constexpr int kHeadingLine = 1;
// The status line: samples, total at 20, the state or range at 42.
constexpr int kStatusWidth = 80;

// What an item window keeps besides the common state and its context.
struct ItemWindow {
  StatColumnList columns;
  std::vector<AddressValue> addresses;
  std::vector<ListItem> items;
  std::string itemText;
  std::string filterText;
  std::uint8_t timeFixed = 0;
  std::uint8_t clocks = 0;
  bool headingPending = true;
  std::shared_ptr<StatNamedEvents> named;
};

struct ItemEntry {
  const WindowRecord* window;
  std::unique_ptr<ItemWindow> item;
};
std::vector<ItemEntry>& Items() {
  static std::vector<ItemEntry> items;
  return items;
}
ItemWindow* ItemOf(const WindowRecord& window) {
  for (ItemEntry& e : Items())
    if (e.window == &window) return e.item.get();
  return nullptr;
}

// The accumulation marker handed to the context: only whether one is given counts.
const char kAccumulateMarker = 1;

std::uint32_t TimeFlags(std::uint32_t v) {
  if (v & 0x400) return kStatTimeEnergy;
  if (v & 0x800) return kStatTimeCounter;
  return 0;
}

StatWindowSource SourceOf(std::uint32_t v) {
  if (v & 0x400) return StatWindowSource::Energy;
  if (v & 0x800) return StatWindowSource::Counter;
  return StatWindowSource::Trace;
}

// ---- Toolbar and menu -----------------------------------------------------------------------------

// Runs a command of the window's trace: its method prefix, the suffix and,
// for the trace file, " /FILE".
int RunForWindow(const char* suffix) {
  WindowRecord* w = WIN_LastEventWindow() ? WIN_LastEventWindow() : WIN_Current();
  const StatWindowState* s = w ? STAT_WindowStateOf(*w) : nullptr;
  if (!s) return 0;
  std::string command = TRACE_SlotMethodName(s->slot) + suffix;
  const TraceObject* o = s->slot ? *s->slot : nullptr;
  if (o && o->role == kTraceRoleFile) command += " /FILE";
  return WIN_ExecWindowCommand(command.c_str());
}

int BtnSetup(std::uintptr_t) { return RunForWindow(".state"); }
int BtnGroups(std::uintptr_t) { return WIN_ExecWindowCommand("GROUP.List"); }
int BtnTree(std::uintptr_t) { return RunForWindow(".STATistic.TREE"); }

// "List all" and "Chart": the line of the window's own analysis.
int ItemLine(int form) {
  WindowRecord* w = STAT_ButtonWindow();
  StatButtonSource source;
  const ItemWindow* item = w ? ItemOf(*w) : nullptr;
  if (!item || !STAT_ButtonSourceOf(*w, &source)) return 0;
  source.itemText = item->itemText;
  source.filterText = item->filterText;
  return STAT_ExecuteButtonLine(STAT_ItemButtonLine(source, form));
}
int BtnListAll(std::uintptr_t) { return ItemLine(kStatListAll); }
int BtnChart(std::uintptr_t) { return ItemLine(kStatChart); }
int BtnInit(std::uintptr_t) {
  WindowRecord* w = STAT_ButtonWindow();
  if (!w || !STAT_WindowStateOf(*w)) return 0;
  STAT_InitWindow(*w);
  return 1;
}

}  // namespace

int STAT_ListAtSelection(std::uintptr_t which) {
  const StatSelection& sel = STAT_Selection();
  const std::int32_t records[3] = {sel.firstRecord, sel.lastRecord, sel.maxRecord};
  const std::int32_t record = records[which < 3 ? which : 0];
  if (record == TRACE_UNSET) return 0;
  WindowRecord* w = WIN_LastEventWindow() ? WIN_LastEventWindow() : WIN_Current();
  const StatWindowState* s = w ? STAT_WindowStateOf(*w) : nullptr;
  if (!s || !s->slot || !*s->slot) return 0;
  ANA_TrackRecord(*s->slot, record);
  return RunForWindow((".List " + std::to_string(record) + ".").c_str());
}

namespace {

constexpr CommandEntry Btn(const char* label, CommandHandler handler) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, handler, nullptr};
}
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_toolbar[] = {
    Btn("[:aconfig]Setup...", &BtnSetup), Btn("[:group]Groups...", &BtnGroups), Btn("[:wconfig]Config...", &STAT_ConfigButton),
    Btn("[:jumpto]Goto...", &STAT_OpenGoto), Btn("[:perf]List all", &BtnListAll), Btn("[:perf]TREE", &BtnTree),
    Btn("[:achart]Chart", &BtnChart),     Btn("[:init]Init", &BtnInit),         kEnd,
};
CommandEntry g_toolbarData[] = {
    Btn("[:aconfig]Setup...", &BtnSetup), Btn("[:wconfig]Config...", &STAT_ConfigButton), Btn("[:jumpto]Goto...", &STAT_OpenGoto),
    Btn("[:perf]List all", &BtnListAll), Btn("[:achart]Chart", &BtnChart), Btn("[:init]Init", &BtnInit), kEnd,
};

// After the title, the three rows of the positions that the menu enables
// by the selection.
CommandEntry g_menu[] = {
    CommandEntry{kPopupTitle, nullptr, nullptr, "Statistic", 0, nullptr, nullptr},
    CommandEntry{kPopupItem, nullptr, nullptr, "[:alist]List first", 0, &STAT_ListAtSelection, nullptr},
    CommandEntry{kPopupItem, nullptr, nullptr, "[:alist]List last", 1, &STAT_ListAtSelection, nullptr},
    CommandEntry{kPopupItem, nullptr, nullptr, "[:alist]List max", 2, &STAT_ListAtSelection, nullptr},
    kEnd,
};


// ---- Drawing ---------------------------------------------------------------------------------------

void DrawStatusLine(WindowRecord& w, const StatWindowState& s, const StatContext& c) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, kStatusLine);
  WIN_SetAttribute(s.processing ? kAttrProcessing : kAttrDone);
  WIN_PutString("samples: ");
  WIN_PrintSignedDec(c.processedCount);
  WIN_SetColumn(20);
  WIN_PutString("total: ");
  const StatTimeBase base = STAT_TimeBaseOf(c.Object());
  STAT_PrintTimeValue(c.rangeTotals[0], 10, c.timeMode, base, ItemOf(w) && ItemOf(w)->clocks);
  WIN_SetColumn(42);
  if (c.state == kStatStateRunning) {
    if (s.accumulate)
      WIN_PutString("ACCUMULATE");
    else
      STAT_DrawRange(c);
  } else {
    STAT_DrawErrorState(c);
  }
  WIN_ClearToEol(WIN_Cell(' ', s.processing ? kAttrProcessing : kAttrDone));
}

// The colour marker cell: the group colour of an entry with an address,
// else the default colour (a blank while no groups exist).
void DrawMarker(const StatEntry& e) {
  GROUP_DefaultColorNoGroups();
  if (e.entryKind == 1)
    GROUP_SetColorOfAddress(AddressValue{e.address, e.accessWord});
  else
    GROUP_DefaultColor();
  WIN_SetAttribute(kAttrDone);
}

int DrawLines(WindowRecord& w, StatWindowState& s, StatContext& c, ItemWindow& item) {
  w.contentHeight = c.shownCount;
  StatCellFormat format;
  format.window = &w;
  format.sourceKind = c.timeMode;
  format.timeBase = STAT_TimeBaseOf(c.Object());
  format.inClocks = item.clocks != 0;
  format.printed = w.kind == kWinKindPrint;
  format.countBase = c.processedCount > 0 ? c.processedCount : 1;
  WIN_SelectArea(kAreaBody);
  const int first = std::max(WIN_Cursor().firstLine, 0);
  const int last = WIN_Cursor().lastLine;
  int line = first;
  const int shown = std::min<int>(c.shownCount, static_cast<int>(c.order.size()));
  for (; line <= last && line < shown; ++line) {
    const std::int32_t index = c.order[static_cast<std::size_t>(line)];
    if (index < 0 || index >= c.entryCount || static_cast<std::size_t>(index) >= c.entries.size() ||
        !c.entries[static_cast<std::size_t>(index)])
      continue;
    const StatEntry& e = *c.entries[static_cast<std::size_t>(index)];
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, line);
    STAT_DrawEntryName(e, c.nameLimit);
    DrawMarker(e);
    WIN_ClearToEol(WIN_Cell(' ', kAttrDone));
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, line);
    WIN_SetAttribute(kAttrDone);
    STAT_DrawColumns(item.columns.columns.data(), e, format);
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
  if (s.followSelection && s.selectedLine >= 0)
    WIN_SetSelection(w, kSelNotSet, kSelNotSet, s.selectedLine);
  else if (w.highlight.selFirst >= 0)
    WIN_EndSelection(w);
  return full ? kStatDrawFull : kStatDrawDone;
}

}  // namespace

int STAT_RunForWindow(const char* suffix) { return RunForWindow(suffix); }

void STAT_DrawEntryName(const StatEntry& e, int nameLimit) {
  const int prefix = std::max(e.nameLength - e.displayLength - e.taskNameLength - e.coreNameLength, 0);
  const int shown = std::min<int>(e.nameLength, nameLimit);
  WIN_SetColumn(nameLimit - shown);
  const int skip = e.nameLength - shown;  // a name longer than the column shows its end
  auto put = [&](const char* text, int from, int count, std::uint32_t attribute) {
    // The parts are cut where the name begins in the column.
    const int start = std::max(from, skip);
    const int end = from + count;
    if (!text || end <= start) return;
    WIN_SetAttribute(attribute);
    WIN_PutText(text + (start - from), end - start);
  };
  put(e.displayBuffer, 0, prefix, kAttrProcessing);
  put(e.displayName, prefix, e.displayLength, kAttrDone);
  put(e.taskName, prefix + e.displayLength, e.taskNameLength, kAttrProcessing);
  put(e.coreName, prefix + e.displayLength + e.taskNameLength, e.coreNameLength, kAttrProcessing);
}

void STAT_FollowTrackedAddress(WindowRecord& w, StatWindowState& s, const StatContext& c) {
  if (!s.trackRequest) return;
  s.trackRequest = false;
  for (std::int32_t d = 0; d < c.shownCount && static_cast<std::size_t>(d) < c.order.size(); ++d) {
    const std::int32_t index = c.order[static_cast<std::size_t>(d)];
    if (index < 0 || index >= c.entryCount) continue;
    const StatEntry* e = c.entries[static_cast<std::size_t>(index)];
    if (e->address == s.trackedAddress.offset ||
        (e->name && reinterpret_cast<std::uintptr_t>(e->name) == s.trackedAddress.offset)) {
      s.selectedLine = d;
      const int visible = std::max(w.geometry.height - w.geometry.shownTop, 1);
      w.geometry.scrollLine = std::max(d - visible / 2, 0);
      return;
    }
  }
}


const char* STAT_ItemHeading(std::uint32_t analysisFlags) { return (analysisFlags & 0xFF) != 0 ? "address" : "  class"; }

// ---- Opening -----------------------------------------------------------------------------------------

WindowRecord* STAT_OpenItemWindow(const StatItemRequest& r) {
  TraceSlot slot = r.slot;
  TraceObject* object = slot ? *slot : nullptr;
  if (object && object->stateFn) object->stateFn(object, nullptr);
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefWideAttributes, kStatItemNameWidth, 3,
                               kStatItemNameWidth, 2, 0);
  if (!w) return nullptr;
  const std::uint32_t v = r.valueWord;
  const bool fullBar = (v & (0x1 | 0x20 | 0x80)) != 0;
  w->draw = &STAT_DrawItemWindow;
  w->close = &STAT_CloseItemWindow;
  w->elementCommand = &STAT_WindowEvent;
  w->update = &STAT_UpdateHook;
  w->statusPainter = &STAT_ShowTrackedAddress;
  w->helpKey = kHelpKeyTraceStatistic;
  w->buttonTable = fullBar ? g_toolbar : g_toolbarData;
  w->localTables[0] = g_menu;
  // The address sub-menu "here..." of the code, address and variable statistics.
  w->localTables[1] = fullBar ? EMU_AddressPopupMenu : nullptr;

  StatWindowState& s = STAT_MakeWindowState(*w);
  auto& items = Items();
  items.erase(std::remove_if(items.begin(), items.end(), [&](const ItemEntry& e) { return e.window == w; }), items.end());
  items.push_back(ItemEntry{w, std::make_unique<ItemWindow>()});
  ItemWindow& item = *items.back().item;

  // The context: kind word 1 with the window's trace (a record handed out
  // again starts from a context of its own).
  STAT_CloseStatWindow(*w);
  StatContext& c = STAT_WindowContext(*w);
  s.context = &c;
  s.slot = slot;
  s.source = SourceOf(v);
  if (r.options.source == kStatSourceCts) s.source = StatWindowSource::Cts;
  s.addressMenu = fullBar;
  s.accumulate = r.options.accumulate ? &kAccumulateMarker : nullptr;
  STAT_InitContext(c, slot, 1, s.accumulate, TimeFlags(v), r.options.sortMode, r.options.groupInView,
                   r.options.splitCore);
  if (v & 0x400) c.timeConvert = &STAT_EnergyTime;
  if (v & 0x800) c.timeConvert = &STAT_CounterTime;
  item.named = r.named;
  item.addresses = r.addresses;
  item.items = r.items;
  item.itemText = r.itemText;
  item.filterText = r.options.filter.text;
  c.itemAddresses = item.addresses;
  if (r.itemCount > 0 && !item.items.empty()) {
    c.itemList = item.items.data();
    c.itemCount = r.itemCount;
  }
  if (!r.options.filter.empty()) c.filterItems = r.options.filter.items;
  c.analysisFlags = v | static_cast<std::uint32_t>(r.options.recordSide);
  const bool countOnly = object && TRACE_GetCycleFlag(object) == 0;
  STAT_BuildColumnWidths(*w, item.columns, countOnly);
  s.columns = &item.columns;
  s.columnTable = static_cast<int>(StatColumnTable::Item);
  c.nameLimit = kStatItemNameWidth - 2;
  w->contentWidth = std::max(item.columns.lineLength, kStatusWidth);
  w->requestedWidth = kStatItemNameWidth + w->contentWidth;

  // The window state.
  s.incremental = r.options.incremental != 0;
  s.nextDisplay = OS_GetTimeMs() + kDisplayIntervalMs;
  s.track = r.options.track != 0;
  s.followSelection = s.track;
  s.progressColumn = kStatItemNameWidth - 13;
  w->redraw |= kStatUpdateRestart | kRedrawFull;
  TRACE_SetWindowState(*w, object);
  WIN_Open();
  return w;
}

void STAT_CloseItemWindow(WindowRecord& window) {
  auto& items = Items();
  items.erase(std::remove_if(items.begin(), items.end(), [&](const ItemEntry& e) { return e.window == &window; }),
              items.end());
  STAT_ReleaseWindowState(window);
  STAT_CloseStatWindow(window);
}

// ---- The draw handler -----------------------------------------------------------------------------------

int STAT_DrawItemWindow(WindowRecord& w) {
  StatWindowState* state = STAT_WindowStateOf(w);
  ItemWindow* item = ItemOf(w);
  if (!state || !item || !state->context) return kStatDrawNotReady;
  StatWindowState& s = *state;
  StatContext& c = *s.context;
  WIN_SetCurrent(&w);
  TraceObject* object = s.slot ? *s.slot : nullptr;
  // 1. A trace that is not there or still loading: its state and nothing else.
  if (STAT_CheckDataReady(object, w, 0, kStatusLine) != 0) return kStatDrawNotReady;
  // 2. The heading.
  w.redraw &= ~kStatUpdateAgain;
  // The corner above the names: the status line's state field and the
  // heading of the names, right-aligned where the names end.
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, w.bufferTop - w.headerLines + kStatusLine);
  WIN_SetAttribute(kAttrHeader);
  WIN_PrintRepeated(' ', w.bufferLeft);
  WIN_GoTo(0, w.bufferTop - w.headerLines + kHeadingLine);
  WIN_PrintRepeated(' ', std::max(w.bufferLeft - 2 - 7, 0));
  WIN_PutString(STAT_ItemHeading(c.analysisFlags));
  WIN_PrintRepeated(' ', 2);
  STAT_DrawHeading(w, item->columns, kHeadingLine);
  // The status line needs its room even beside a few narrow columns.
  if (w.contentWidth < kStatusWidth) {
    w.contentWidth = kStatusWidth;
    WIN_SetColumnScroll();
  }
  // 3, 4. A restart, then one slice; a window being printed runs to the
  // end here and shows the final table.
  // Named events are decoded first; new events start the analysis again.
  const StatNamedEventSource* names = nullptr;
  if (item->named) {
    if (item->named->Prepare(object) != 0) w.redraw |= kStatUpdateRestart;
    names = item->named->Source();
  }
  StatSliceSteps steps;
  steps.slice = [&] { return STAT_AnalyseStep(object, c, names); };
  steps.giveUp = [&] {
    // The walk ends before the record that cannot be read: the range is
    // cut there and the open intervals are closed at the last record
    // read, so the table and the range in the status line agree.
    if (TRACE_TimeIsUnset(c.currentTime)) return 0;
    c.lastRecord = c.resumeRecord - 1;
    return STAT_AnalyseStep(object, c, names);
  };
  steps.drawBusy = [&] { DrawStatusLine(w, s, c); };
  if (const int rc = STAT_DriveWindowAnalysis(w, s, c, object, steps); rc != 0) return rc;
  // 5. The status line.
  DrawStatusLine(w, s, c);
  // 6. The order (the analysis step sorts what it found; a change of the
  // sort settings sorts again).
  if (w.redraw & kStatUpdateResort) {
    w.redraw &= ~kStatUpdateResort;
    STAT_SortEntries(c);
  }
  // 7. Tracking.
  STAT_FollowTrackedAddress(w, s, c);
  // 8, 9. The entry lines.
  return DrawLines(w, s, c, *item);
}
