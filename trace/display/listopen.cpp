// Opening a trace list window: the List and ListNesting rows of the trace
// methods, the item list and options of the command, the window state and
// its areas, handlers, toolbar and popup menu, the initial position, and the
// close and change handlers.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/wincmd.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "rtos/task.h"
#include "trace/core/tracemethod.h"
#include "trace/cts.h"
#include "trace/cts/ctsservice.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/nestitems.h"
#include "trace/display/tracesearch.h"
#include "trace/group.h"
#include "trace/items/itemparse.h"
#include "trace/methods/anagroup.h"
#include "trace/nesting.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// The identifier of windows that run a nesting analysis.
constexpr std::uint32_t kNestingOwnerTag = 0x414E41;  // "ANA"
// Lines and records a find-result list holds at least.
constexpr std::int32_t kFindListMinimum = 10020;
// The smallest content width of lists that show program flow or nesting.
constexpr std::int32_t kFlowContentWidth = 70;

// The flags of the options of the running list command.
struct OpenOptions {
  bool track = false;
};
OpenOptions g_open;

}  // namespace

// The /Track option of the list commands.
int TRACE_OptTrack(std::uintptr_t) {
  g_open.track = true;
  return 1;
}

namespace {

// FILE, HT, FT and BT repoint the current trace slot (the trace selection
// options of every trace command); Track and Mark are the list's own.
CommandEntry g_listOptions[] = {
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(TRACE_SelectOptions), nullptr, nullptr},
    {kCmdOption, "T", "TRACK", "  Track  ", 0, &TRACE_OptTrack, "emu:t.track"},
    {kCmdOption, "M", "MARK", "  Mark   ", 0, &TRACE_ParseMarkOption, "emu:t.mark"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- Toolbar and popup menu ---------------------------------------------------------------------

// The rows of the toolbars and the popup menu: each runs the command line
// of its handler as a command of the window (trace/display/listbuttons.cpp).
constexpr CommandEntry Btn(const char* label, CommandHandler handler, std::uintptr_t value = 0) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, value, handler, nullptr};
}

constexpr CommandEntry kSetup = Btn("[:aconfig]Setup...", &TRACE_BtnSetup);
constexpr CommandEntry kGoto = Btn("[:jumpto]Goto...", &TRACE_BtnGoto);
constexpr CommandEntry kFind = Btn("[:find]Find...", &TRACE_BtnFind);
constexpr CommandEntry kChart = Btn("[:achart]Chart", &TRACE_BtnChart);
constexpr CommandEntry kTree = Btn("[:perf]TREE", &TRACE_BtnStatTree);
constexpr CommandEntry kMore = Btn("[:zoominx]More", &TRACE_BtnMoreLess, 0);
constexpr CommandEntry kLess = Btn("[:zoomoutx]Less", &TRACE_BtnMoreLess, 1);
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_barFew[] = {kSetup, kGoto, kFind, kEnd};
CommandEntry g_barArt[] = {kSetup,
                           kGoto,
                           kFind,
                           kChart,
                           Btn("[:undo]Undo", &TRACE_BtnUndoRedo, 0),
                           Btn("[:redo]Redo", &TRACE_BtnUndoRedo, 1),
                           kEnd};
CommandEntry g_barPlain[] = {kSetup, kGoto, kFind, kChart, kMore, kLess, kEnd};
CommandEntry g_barCts[] = {kSetup,
                           Btn("[:ctsconfig]CTS...", &TRACE_BtnCts),
                           kGoto,
                           kFind,
                           Btn("[:perf]TREE", &TRACE_BtnCtsStatTree),
                           Btn("[:achart]Chart", &TRACE_BtnCtsChart),
                           Btn("[:achartnest]Chart", &TRACE_BtnCtsChartFunc),
                           kMore,
                           kLess,
                           kEnd};
CommandEntry g_barProtocol[] = {kSetup, kGoto, kFind, kChart, kMore, kLess, kEnd};
CommandEntry g_barNesting[] = {kSetup, kGoto, kFind, kTree, kMore, kLess, kEnd};

CommandEntry* Toolbar(TraceListKind kind, const TraceObject* object) {
  switch (kind) {
    case TraceListKind::Plain: {
      const TraceKind k = object ? object->kind : TraceKind::Analyzer;
      if (k == TraceKind::Port || k == TraceKind::Pattern || k == TraceKind::Jaxtel) return g_barFew;
      return k == TraceKind::Art ? g_barArt : g_barPlain;
    }
    case TraceListKind::Cts:
    case TraceListKind::Energy:
    case TraceListKind::Benchmark: return g_barCts;
    case TraceListKind::Protocol: return g_barProtocol;
    case TraceListKind::Nesting: return g_barNesting;
    default: return nullptr;
  }
}

int Icon(TraceListKind kind) {
  switch (kind) {
    case TraceListKind::Cts: return 57;
    case TraceListKind::FindAll: return 46;
    case TraceListKind::Energy:
    case TraceListKind::Benchmark:
    case TraceListKind::Nesting: return 92;
    default: return 16;
  }
}

// The entries act on the record under the cursor.
constexpr CommandEntry Item(const char* label, CommandHandler handler, std::uintptr_t value = 0) {
  return CommandEntry{kPopupItem, nullptr, nullptr, label, value, handler, nullptr};
}
constexpr CommandEntry kSeparator{kPopupSeparator, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The menu title: the method of the window the menu opens for.
std::array<char, 40> g_menuTitle{"Trace"};

CommandEntry g_popupMenu[] = {
    {kPopupTitle, nullptr, nullptr, g_menuTitle.data(), 0, nullptr, nullptr},
    Item("[:setref]Set Ref", &TRACE_MenuSetRef),
    Item("[:setzero]Set Zero", &TRACE_MenuSetZero),
    Item("[:abookmark]Toggle Bookmark", &TRACE_MenuToggleBookmark),
    Item("[:cts]Set CTS", &TRACE_BtnSetCts, 1),
    kSeparator,
    Item("[:aview]View", &TRACE_MenuOpenAt, 0),
    Item("[:alist]List", &TRACE_MenuOpenAt, 1),
    Item("[:atiming]Timing", &TRACE_MenuOpenAt, 2),
    kSeparator,
    Item("Ignore in Statistic", &TRACE_MenuStatMark, 0),
    Item("Use in Statistic", &TRACE_MenuStatMark, 1),
    Item("[:first]First in Statistic", &TRACE_MenuStatMark, 2),
    Item("[:last]Last in Statistic", &TRACE_MenuStatMark, 3),
    // The window system adds a separator and the address menu "here" (the
    // window's second local table).
    kEnd,
};

void SetMenuTitle(const TraceWindowState& state) {
  const std::string title = TRACE_GetMethodTitle(state);
  const std::size_t n = std::min(title.size(), g_menuTitle.size() - 1);
  std::memcpy(g_menuTitle.data(), title.data(), n);
  g_menuTitle[n] = 0;
}

// The status-line painter of the window the user points in.
void PaintStatus() {
  if (WindowRecord* w = WIN_FocusWindow()) TRACE_ListStatusLine(*w);
}

// ---- Items --------------------------------------------------------------------------------------

// The display option of a keyword of the "List" sub-table (option codes in
// the table's order: Asm, Mix, Hll, HllOnly, ADDRESS, CODE, Label, EXEC,
// sYmbol, Comment, NoFetch, NoCycle, Reorder, TIme, TASK, STALLS, DIAG,
// NoDummy).
constexpr std::uint32_t kKeywordOptions[] = {
    0,           kListAsm,   kListAsm | kListHll, kListHll,     kListHllOnly, kListAddress, kListCode,
    kListLabel,  kListExec,  kListSymbol,         kListComment, kListNoFetch, kListNoCycle, kListReorder,
    kListTime,   kListTask,  kListStalls,         kListDiag,    kListNoDummy,
};

std::uint32_t KeywordOption(const ListItem& item) {
  return item.byteIndex < std::size(kKeywordOptions) ? kKeywordOptions[item.byteIndex] : 0;
}

bool IsKeyword(const ListItem& item) { return item.column == ItemColumn::kListOption; }

// The keywords that make a column: the flow text (instructions and source)
// starts there.
bool IsFlowText(const ListItem& item) {
  return IsKeyword(item) && (KeywordOption(item) & (kListAsm | kListHll | kListHllOnly)) != 0;
}

bool IsFunctionItem(const ListItem& item) {
  switch (item.column) {
    case ItemColumn::kFunc:
    case ItemColumn::kFuncReturn:
    case ItemColumn::kTimeFunc:
    case ItemColumn::kTimeFuncEx:
    case ItemColumn::kTimeFuncIn: return true;
    default: return false;
  }
}

bool IsEnergyItem(const ListItem& item) { return item.byteIndex == 0x25; }

// Keywords set options and widths, column items go
// into the item table; the running column finds where the flow text starts.
void TakeItems(TraceWindowState& s, const TraceObject* object, const std::vector<ListItem>& parsed, int count) {
  const std::uint32_t objectOptions = object ? object->options : 0;
  std::int32_t column = -1;
  bool recordColumns = false;
  s.items.clear();
  for (int i = 0; i < count; ++i) {
    const ListItem& item = parsed[static_cast<std::size_t>(i)];
    if (item.flags == 0 && item.flagsHigh == 0) break;
    if (IsKeyword(item)) {
      const std::uint32_t option = KeywordOption(item);
      s.options |= option;
      if (option & kListAsm) s.mnemonicWidth = item.width;
      if (option & kListLabel) s.labelWidth = item.width;
      if (option & kListCode) s.codeWidth = item.width;
      if (!IsFlowText(item)) continue;
      s.textColumn = std::max(s.textColumn, column + 1);
    } else {
      if (item.column == ItemColumn::kFuncVar) {
        if ((objectOptions & 0x1D) != 0) continue;
        s.options |= kListVar;
        s.nestingMode = 2;
      } else if (IsFunctionItem(item)) {
        if ((objectOptions & 0x3) != 0) continue;
        s.nestingMode = 2;
      } else if (item.column == ItemColumn::kTimeMark) {
        // The analysis takes the argument of the last mark item; the
        // window shows the classes of all of them.
        if ((objectOptions & 0x3) != 0) continue;
        s.nestingMode = 3;
        s.nestingArgument = item.activeMask;
        s.markSelection |= item.activeMask;
      } else if (IsEnergyItem(item)) {
        s.energySlot = TRACE_CurrentSlot;
      }
      // Items that need the program flow (times, energies, nesting) keep
      // the list without record columns.
      if (!(item.flags & kItemTime)) recordColumns = true;
    }
    s.items.push_back(item);
    column += item.width + 1;
  }
  s.hasRecordColumns = recordColumns;
  s.itemCount = static_cast<std::int32_t>(s.items.size());
  // The end row and room for two more.
  s.items.resize(s.items.size() + 3);
}

void BuildColumnTable(TraceWindowState& s) {
  constexpr std::uint32_t kFixed = 0x80000000u;
  s.columns.clear();
  s.columns.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(s.gutterWidth) | kFixed));
  for (int i = 0; i < s.itemCount; ++i) {
    const ListItem& item = s.items[static_cast<std::size_t>(i)];
    std::uint32_t entry = static_cast<std::uint32_t>(item.width + 1);
    if (!(item.flags & kItemLen)) entry |= kFixed;
    s.columns.push_back(static_cast<std::int32_t>(entry));
  }
  s.columns.push_back(-1);
}

int VisibleLines(const WindowRecord& w) {
  return std::max(0, std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop));
}

bool IsNestingKind(TraceListKind kind) {
  return kind == TraceListKind::Cts || kind == TraceListKind::Energy || kind == TraceListKind::Benchmark ||
         kind == TraceListKind::Nesting;
}

bool IsDefaultSlot(TraceSlot slot) {
  return slot == &TRACE_CurrentObject || slot == &TRACE_BusObject || slot == &TRACE_FlowObject;
}

// Sets the row's handler and unlocks it.
void HangOn(CommandEntry* table, const char* name, CommandHandler handler) {
  if (CommandEntry* row = CBF_FindByName(table, name)) {
    row->handler = handler;
    row->flags &= ~kCmdLocked;
  }
}

}  // namespace

// ---- Command rows -------------------------------------------------------------------------------

int TRACE_List(std::uintptr_t value) {
  TRACE_OpenListWindow(static_cast<TraceListKind>(value), nullptr, 0);
  return 1;
}

int TRACE_ListNesting(std::uintptr_t value) {
  TRACE_OpenListWindow(value == 0 ? TraceListKind::Nesting : static_cast<TraceListKind>(value), nullptr, 0);
  return 1;
}

WindowRecord* TRACE_OpenFindList(const void* data, std::size_t length) {
  return TRACE_OpenListWindow(TraceListKind::FindAll, data, length);
}

void TRACE_RegisterListCommands() {
  // Every method group without List rows of its own nests the generic rows.
  for (CommandEntry* table : {TRACE_GenericCommands, ANA_CommandTable}) {
    HangOn(table, "LIST", &TRACE_List);
    HangOn(table, "LISTNESTING", &TRACE_ListNesting);
  }
  CBF_NoteTableChange();
  TRACE_InstallIgnoreItem();
  TRACE_InstallNestingItems();
}

// ---- Names --------------------------------------------------------------------------------------

std::string TRACE_GetObjectName(const TraceObject* object) { return TRACE_GetMethodName(object); }

std::string TRACE_GetMethodName(const TraceWindowState& state) { return TRACE_SlotMethodName(state.slot); }

std::string TRACE_SlotMethodName(TraceSlot slot) {
  if (IsDefaultSlot(slot)) return "Trace";
  return TRACE_GetObjectName(slot ? *slot : nullptr);
}

std::string TRACE_GetMethodTitle(const TraceWindowState& state) {
  std::string name = TRACE_GetMethodName(state);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    name[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return name;
}

// ---- Opening ------------------------------------------------------------------------------------

WindowRecord* TRACE_OpenListWindow(TraceListKind kind, const void* extra, std::size_t length) {
  // 1. An empty mark list for /Mark, no /Track.
  TRACE_PendingMarkList().assign(kMarkListSlots, ListItem{});
  g_open = OpenOptions{};

  // 2, 3. Range and items.
  std::vector<ListItem> parsed(kListMaxItems + 2);
  int count = ANA_ParseListItems(kItemArgsRangeRecord, kUseDisplay, parsed.data(), kListMaxItems);
  // The default set goes into this parse's array (the /Mark option parses
  // items of its own).
  if (count == 0) count = ANA_DefaultItemCount();
  std::int32_t start = ANA_ItemParseOutputs().rangeFirst;
  std::int32_t end = ANA_ItemParseOutputs().rangeLast;
  if (start == TRACE_UNSET) end = TRACE_UNSET;

  // 4. Options.
  ANA_UpdateCommandFlags(TRACE_SelectOptions, 1);
  CBF_Options(g_listOptions);
  CBF_EndOfArgs();

  // 5. The trace.
  TraceSlot slot = TRACE_CurrentSlot;
  TraceObject* object = slot ? *slot : nullptr;
  if (!object) WIN_Error("#ana_notload");
  const int numberWidth = TRACE_RecordNumberWidth(object);

  // 6. Capacities.
  bool hllOnly = false;
  for (int i = 0; i < count; ++i)
    if (IsKeyword(parsed[static_cast<std::size_t>(i)]) && (KeywordOption(parsed[static_cast<std::size_t>(i)]) & kListHllOnly))
      hllOnly = true;
  std::int32_t records = GROUP_AnyHidden() || hllOnly ? 32768 : 8192;
  if (WIN_PrintState() != 0) records *= 4;
  std::int32_t lineCapacity = 8 * records;
  std::int32_t recordCapacity = records;
  if (kind == TraceListKind::FindAll) {
    lineCapacity = std::max(lineCapacity, kFindListMinimum);
    recordCapacity = std::max(recordCapacity, kFindListMinimum);
  }

  // 7. The window (a replaced one hands its view over below).
  WindowRecord* replaced = WIN_Replacement();
  WindowRecord* w = WIN_Define(kDefTextPane | kDefReusable | kDefWideAttributes, numberWidth + 2, 2, numberWidth + 2, 1, sizeof(void*));
  if (!w) return nullptr;
  TraceWindowState& s = TRACE_CreateListState(*w);
  *static_cast<TraceWindowState**>(w->Private()) = &s;
  // The background processing formats symbols as this window does.
  CTS_CopySymbolSettings();

  // 8. Extra data and slots.
  if (extra && length) {
    const auto* bytes = static_cast<const std::uint8_t*>(extra);
    s.extra.assign(bytes, bytes + length);
  }
  s.energySlot = nullptr;
  s.slot = slot;

  // 9. The first, last and REF records; the start.
  if (object->stateFn) object->stateFn(object, nullptr);
  const bool printing = w->kind == kWinKindPrint;
  if (start == TRACE_UNSET && kind != TraceListKind::FindAll) {
    if (printing) {
      // A print pages from the first record down.
      start = object->First();
      end = object->Last();
    } else {
      start = object->Last();
      s.followLast = true;
    }
  }
  s.kind = kind;
  s.anchor = static_cast<TracePosition>(start == TRACE_UNSET ? 0 : start) << 16;
  s.rangeStart = s.followLast ? TRACE_UNSET : start;
  s.rangeEnd = s.followLast ? TRACE_UNSET : end;

  // 10. Help, handlers, menus, toolbar and icon.
  w->helpKey = kHelpKeyTraceList;
  w->draw = &TRACE_ListDraw;
  w->elementCommand = &TRACE_ListEvent;
  w->scroll = &TRACE_ListScrollHandler;
  w->close = &TRACE_ListClose;
  w->update = &TRACE_ListCheckChanges;
  w->statusPainter = &PaintStatus;
  w->localTables[0] = g_popupMenu;
  w->localTables[1] = EMU_AddressPopupMenu;  // the address menu "here"
  w->buttonTable = Toolbar(kind, object);
  w->icon = Icon(kind);
  // The lists of the context tracking start its view afresh.
  if (kind == TraceListKind::Cts || kind == TraceListKind::Energy || kind == TraceListKind::Benchmark)
    CTS_ResetView(0);

  // 11. Header, capacities and areas.
  s.lineCapacity = lineCapacity;
  s.recordCapacity = recordCapacity;
  s.slotCapacity = 8 * records + 80;
  s.byteCapacity = 8 * records;
  s.lines.assign(static_cast<std::size_t>(lineCapacity) + 1, TraceListLine{});
  s.records.resize(static_cast<std::size_t>(recordCapacity) + 2);
  s.slots.resize(static_cast<std::size_t>(s.slotCapacity) + 2);
  s.codeBytes.assign(static_cast<std::size_t>(s.byteCapacity), 0);
  s.readBytes.assign(static_cast<std::size_t>(s.byteCapacity), 0);
  s.writeBytes.assign(static_cast<std::size_t>(s.byteCapacity), 0);

  // 12. Nesting and the kind flags.  The lists of the context tracking take
  // their lines from it; the methods' ListNesting shows the program flow
  // with its function rows, from the flow line builder.
  const bool nestingList = IsNestingKind(kind);
  s.nesting.nestingList = nestingList && kind != TraceListKind::Nesting ? 1 : 0;
  s.nestingMode = nestingList ? 2 : 0;
  std::uint32_t engineFlags = 0;
  if (kind == TraceListKind::Energy) {
    engineFlags = 3;
    s.energySlot = slot;
  } else if (kind == TraceListKind::Benchmark) {
    engineFlags = 5;
  } else if (kind == TraceListKind::Cts || kind == TraceListKind::Nesting) {
    engineFlags = 1;
  }
  s.findList = kind == TraceListKind::FindAll;
  s.protocolList = kind == TraceListKind::Protocol;
  s.kind6 = kind == TraceListKind::Kind6;
  s.nestingKind = static_cast<int>(kind) >= 4 && static_cast<int>(kind) <= 7;
  s.nestingGutter = nestingList;
  s.gutterWidth = nestingList ? 4 : 0;

  // 13, 14. Items, text column and column table.
  TakeItems(s, object, parsed, count);
  if (nestingList) s.textColumn += s.gutterWidth;
  BuildColumnTable(s);
  w->columns = s.columns;

  // 15. Mark list, options and widths.
  s.markList = TRACE_PendingMarkList();
  if (!s.hasRecordColumns) s.options |= kListCondense2 | kListNoRecordColumns;
  if (s.options & kListNoFetch) s.options |= kListNoDummy;
  TRACE_UpdateColumnWidths(*w);

  // 16. Task switches, content width, nesting analysis.
  if (s.nestingMode == 2 && ((s.options & kListTask) || TASK_IsAwarenessActive())) s.nestingMode = 258;
  std::int32_t width = s.contentWidth;
  if ((s.options & (kListTask | kListAsm | kListHll | kListHllOnly)) || nestingList)
    width = std::max(width, kFlowContentWidth);
  w->contentWidth = width;
  if (s.nestingMode != 0) {
    w->ownerTag = kNestingOwnerTag;
    TRACE_InitNesting(s.nesting, slot, s.nestingMode, engineFlags, TRACE_UNSET, TRACE_UNSET);
  }

  // 17. Tracking, state and opening.
  s.taskCallData.clear();
  s.trackMode = g_open.track ? 1 : 0;
  if (g_open.track && object->wantedCell && *object->wantedCell != TRACE_UNSET) {
    s.trackedRecord = *object->wantedCell;
    s.anchor = static_cast<TracePosition>(s.trackedRecord) << 16;
    start = end = TRACE_UNSET;
    s.rangeStart = s.rangeEnd = TRACE_UNSET;
    s.followLast = false;
  }
  if (s.findList) s.anchor = 0;
  s.drawn = false;
  s.nestingPending = false;
  s.selectedDepth = -1;
  s.trackKind = 0;
  s.rowOffset = 0;
  s.busy = false;
  s.refAtDraw = object->refCell ? object->Ref() : TRACE_UNSET;
  SetMenuTitle(s);
  TRACE_SetWindowState(*w, object);
  w->redraw |= kRedrawFull | kListFlagNestingRebuild;
  // A window that replaces a list of the same command takes over its view
  // (opening closes the replaced window).
  const bool tookView =
      replaced && replaced != w && TRACE_ListState(*replaced) && TRACE_CopyListView(*w, *replaced) == 0;
  WIN_Open();

  // 18. The first redraw shows a single record in the middle and a range
  // from its first record on the top row; a window that took over the view
  // of the one it replaces stays where that one was.
  if (!tookView && start != TRACE_UNSET && !s.followLast && kind != TraceListKind::FindAll) {
    const int visible = VisibleLines(*w);
    s.pendingScroll = end != TRACE_UNSET ? visible - 1 : (visible - 1) / 2;
  }
  if (printing) s.printedRow = w->geometry.scrollLine;
  return w;
}

// ---- Close and change handlers ----------------------------------------------------------------

void TRACE_ListClose(WindowRecord& window) {
  TraceWindowState* s = TRACE_ListState(window);
  if (!s) return;
  TRACE_ReleaseCursorWindow(window);
  if (s->nestingMode != 0) TRACE_FreeNesting(s->nesting);
  s->taskCallData.clear();
  s->extra.clear();
  s->findAll.reset();
  TRACE_ReleaseListState(window);
}

void TRACE_ListCheckChanges(WindowRecord& window) {
  TraceWindowState* s = TRACE_ListState(window);
  if (!s) return;
  // The change word: 0x10 channel names, 0x20 trace data, 0x2000 groups,
  // 0x4000 group enabling, 0x8000 bookmarks.
  const std::uint32_t changes = EMU_UpdateFlags();
  constexpr std::uint32_t kRedraw = kRedrawFull;
  if (changes & 0x10) {
    window.redraw |= kRedraw | kListFlagNestingRebuild;
    s->drawn = false;
  }
  if ((changes & kUpdTrace) || (IsNestingKind(s->kind) && (changes & 0x20000))) {
    window.redraw |= kRedraw | kListFlagNestingRebuild | kListFlagCtsReset0;
    s->drawn = false;
  }
  if (changes & 0x4000) {
    window.redraw |= kRedraw | kListFlagNestingRebuild | kListFlagCtsResetAll;
    s->drawn = false;
  }
  if (changes & 0x2000) {
    window.redraw |= kRedraw | kListFlagNestingRebuild | kListFlagCtsReset1;
    s->drawn = false;
  }
  // Bookmarks, and a run that may have added records, only redraw.
  if (changes & (0x8000 | kUpdRan)) window.redraw |= kRedraw;
  const TraceObject* object = s->Object();
  const std::int32_t ref = object && object->refCell ? object->Ref() : TRACE_UNSET;
  if (ref != s->refAtDraw || s->findList) window.redraw |= kRedraw;
  // A tracking window goes to the record the trace selected, but for the
  // cursor window, which selected it: that one only notes it.
  if (s->trackMode != 0 && object && object->wantedCell && TRACE_IsCursorWindow(window)) {
    s->trackedRecord = *object->wantedCell;
  } else if (s->trackMode != 0 && object && object->wantedCell && *object->wantedCell != TRACE_UNSET &&
             *object->wantedCell != s->trackedRecord) {
    s->trackKind = 1;
    s->trackedRecord = *object->wantedCell;
    window.redraw |= kRedraw;
  }
  if (&window == WIN_FocusWindow()) SetMenuTitle(*s);
}

// ---- The popup menu ---------------------------------------------------------------------------

CommandEntry* TRACE_ListPopupMenu() { return g_popupMenu; }

void TRACE_SetListPopupTitle(const TraceWindowState& state) { SetMenuTitle(state); }
