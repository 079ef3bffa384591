// The list and sort configuration of the statistic windows.
#include "trace/stat/statconfig.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "emu/emucore.h"
#include "trace/nesting.h"
#include "trace/stat/statbuttons.h"
#include "trace/stat/statcmd.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statsort.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr std::uint32_t kRefreshSort = 0x1000;
constexpr int kStatusWidth = 80;
// The rows of a keyword table before its column rows: accept, DEFault, ALL.
constexpr int kFirstColumnRow = 3;
constexpr const char* kStateSuffixes[5] = {".UND", ".RUN", ".RDY", ".WAIT", ".SUSP"};

StatConfigState g_config;
void ConfigReset() { g_config = StatConfigState{}; }
KvnResetRegistration g_configReset(ConfigReset);

bool IsOpen(const WindowRecord* window) {
  if (!window) return false;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WIN_At(i) == window) return true;
  return false;
}

WindowRecord* ConfigWindow() { return IsOpen(g_config.configWindow) ? g_config.configWindow : nullptr; }

StatContext* ContextOf(WindowRecord& window) {
  if (StatWindowState* s = STAT_WindowStateOf(window); s && s->context) return s->context;
  return STAT_FindWindowContext(window);
}

std::string Label(const CommandEntry& row) {
  std::string text;
  STR_AppendNoBlanks(text, row.label ? row.label : "");
  return text;
}

// The catalogue entries of a column list, in order.
std::vector<int> IndexesOf(const StatColumnList& columns) {
  std::vector<int> out;
  for (int i = 0; i < columns.count && i < kStatMaxColumns; ++i)
    out.push_back(columns.columns[static_cast<std::size_t>(i)].catalogueIndex);
  return out;
}

bool Has(const std::vector<int>& indexes, int index) {
  return std::find(indexes.begin(), indexes.end(), index) != indexes.end();
}

void Join(std::string& list, const std::string& item) {
  if (item.empty()) return;
  if (!list.empty()) list += ",";
  list += item;
}

// The label of the first row that produces a catalogue entry ("" none).
std::string ItemOf(const CommandEntry* table, int index) {
  for (const CommandEntry* row = table + kFirstColumnRow; row->flags != 0; ++row) {
    const auto value = static_cast<int>(row->value);
    switch (STAT_ColumnRowKind(*row)) {
      case StatColumnRowKind::Plain:
        if (value == index) return Label(*row);
        break;
      case StatColumnRowKind::Bar:
        if (value == index) return Label(*row) + ".LOG";
        if (value + 1 == index) return Label(*row) + ".LIN";
        break;
      case StatColumnRowKind::StateGroup:
        if (index >= value && index < value + 5) return Label(*row) + kStateSuffixes[index - value];
        break;
      case StatColumnRowKind::Other: break;
    }
  }
  return {};
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// An item of the lists as the column keywords of a command line: "BAR.LOG"
// is "BAR LOG".
std::string CommandItem(std::string item) {
  std::replace(item.begin(), item.end(), '.', ' ');
  return item;
}

std::string ListConfigLine(const std::vector<std::string>& items) {
  std::string line = "T.STAT.LISTCONFIG ";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) line += ' ';
    line += CommandItem(items[i]);
  }
  return line;
}

// Rebuilds both lists from the configured window.
void RebuildLists() {
  g_config.availableList.clear();
  g_config.selectedList.clear();
  WindowRecord* w = ConfigWindow();
  const StatWindowState* s = w ? STAT_WindowStateOf(*w) : nullptr;
  if (!s || !s->columns || !g_config.configTable) return;
  g_config.selectedList = STAT_SelectedColumnList(*g_config.configTable, *s->columns);
  g_config.availableList = STAT_AvailableColumnList(*g_config.configTable, *s->columns);
}

void RefreshDialog() {
  if (WindowRecord* dialog = WIN_FindByOwner(kStatConfigDialogId)) dialog->redraw |= kRedrawFull | kRedrawElements;
}

int Execute(const std::string& line) { return line.empty() ? 0 : CBF_Execute(line.c_str()); }

// ---- The dialogs' elements ---------------------------------------------------------------------

constexpr int kStatic = 0, kCheck = 1, kRadio = 2, kButton = 3, kList = 31;
enum Element : int { kSortFirst = 1, kWindowBox = 20, kAllWindows, kAvailable, kSelected, kAdd, kRemove };

// The sort buttons in their order, with the mode each selects.
struct SortButton {
  const char* keyword;
  std::int32_t mode;
};
constexpr std::array<SortButton, 8> kSortButtons = {{{"OFF", kStatSortOff},
                                                     {"N", kStatSortNesting},
                                                     {"A", kStatSortAddress},
                                                     {"Y", kStatSortSymbol},
                                                     {"IR", kStatSortInternal},
                                                     {"TR", kStatSortTotal},
                                                     {"R", kStatSortRatio},
                                                     {"C", kStatSortCount}}};

constexpr CommandEntry LabelRow(const char* label) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, nullptr, nullptr};
}
const CommandEntry kSortLabels[8] = {LabelRow("OFF"), LabelRow("N"),  LabelRow("A"), LabelRow("Y"),
                                     LabelRow("IR"),  LabelRow("TR"), LabelRow("R"), LabelRow("C")};
const CommandEntry kWindowLabel = LabelRow("Window");
const CommandEntry kAllWindowsLabel = LabelRow("All Windows");
const CommandEntry kAddLabel = LabelRow("  ->  ");
const CommandEntry kRemoveLabel = LabelRow("  <-  ");

const char* SortKeyword(std::int32_t mode) {
  for (const SortButton& b : kSortButtons)
    if (b.mode == mode) return b.keyword;
  return "OFF";
}

int DialogValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::Meter: return 0;
    case ElementCall::State:
      if (e.number >= kSortFirst && e.number < kSortFirst + 8)
        return kSortButtons[static_cast<std::size_t>(e.number - kSortFirst)].mode == g_config.dialogSortChoice ? 1 : 0;
      if (e.number == kWindowBox) return g_config.dialogWindowFlag ? 1 : 0;
      if (e.number == kAllWindows) return g_config.dialogAllWindows ? 1 : 0;
      return 0;
    case ElementCall::Text:
      switch (e.number) {
        case kAvailable: return WIN_PutElementText(args, g_config.availableList);
        case kSelected: return WIN_PutElementText(args, g_config.selectedList);
        default: return WIN_PutElementText(args, WIN_ElementLabel(e));
      }
    case ElementCall::Command: {
      const std::string text = args.text ? args.text : "";
      if (e.number >= kSortFirst && e.number < kSortFirst + 8) {
        const std::int32_t mode = kSortButtons[static_cast<std::size_t>(e.number - kSortFirst)].mode;
        g_config.dialogSortChoice = static_cast<std::uint8_t>(mode);
        Execute(STAT_SortButtonLine(mode));
        return 0;
      }
      switch (e.number) {
        case kWindowBox:
          g_config.dialogWindowFlag = g_config.dialogWindowFlag ? 0 : 1;
          Execute(STAT_WindowBoxLine());
          return 0;
        case kAllWindows: g_config.dialogAllWindows = g_config.dialogAllWindows ? 0 : 1; return 0;
        case kAvailable:
          if (!text.empty() && text[0] == ',')
            Execute(STAT_ColumnChangeLine(g_config.availablePick, true));
          else
            g_config.availablePick = text.substr(0, 323);
          return 0;
        case kSelected:
          if (!text.empty() && text[0] == ',')
            Execute(STAT_ColumnChangeLine(g_config.selectedPick, false));
          else if (text.find(',') != std::string::npos)
            Execute(STAT_ColumnListLine(text));
          else
            g_config.selectedPick = text.substr(0, 323);
          return 0;
        case kAdd: Execute(STAT_ColumnChangeLine(g_config.availablePick, true)); return 0;
        case kRemove: Execute(STAT_ColumnChangeLine(g_config.selectedPick, false)); return 0;
        default: return 0;
      }
    }
  }
  return 0;
}

ElementEntry Placed(int kind, int number, const char* text, const CommandEntry* label, int row, int column, int width,
                    std::uint32_t word = 0) {
  return WIN_PlacedElement(kind, number, text, row, column, width, label, kind == kStatic ? nullptr : &DialogValue,
                           word);
}

// The caption and the sort buttons, then "All Windows" and (charts) "Window".
void AddSortElements(std::vector<ElementEntry>& list, bool windowBox) {
  list.push_back(Placed(kStatic, 0, "   Sort", nullptr, 0, 0, 8));
  for (std::size_t i = 0; i < kSortButtons.size(); ++i)
    list.push_back(Placed(kRadio, kSortFirst + static_cast<int>(i), nullptr, &kSortLabels[i], 1,
                          static_cast<int>(i) * 6, 6, static_cast<std::uint32_t>(kSortButtons[i].mode)));
  list.push_back(Placed(kCheck, kAllWindows, nullptr, &kAllWindowsLabel, 2, 0, 14));
  if (windowBox) list.push_back(Placed(kCheck, kWindowBox, nullptr, &kWindowLabel, 2, 16, 10));
}

const std::vector<ElementEntry>& ChartElements() {
  static std::vector<ElementEntry> list;
  if (!list.empty()) return list;
  AddSortElements(list, true);
  list.push_back(ElementEntry{});
  return list;
}

const std::vector<ElementEntry>& StatisticElements() {
  static std::vector<ElementEntry> list;
  if (!list.empty()) return list;
  AddSortElements(list, false);
  list.push_back(Placed(kStatic, 0, "\tavailable             selected", nullptr, 4, 0, 44));
  ElementEntry available = Placed(kList, kAvailable, nullptr, nullptr, 5, 0, 18, 512);
  available.endRow = 16;
  list.push_back(available);
  list.push_back(Placed(kButton, kAdd, nullptr, &kAddLabel, 8, 19, 8));
  list.push_back(Placed(kButton, kRemove, nullptr, &kRemoveLabel, 11, 19, 8));
  ElementEntry selected = Placed(kList, kSelected, nullptr, nullptr, 5, 28, 18, 512);
  selected.endRow = 16;
  list.push_back(selected);
  list.push_back(ElementEntry{});
  return list;
}

void LoadDialogState(WindowRecord& window) {
  const StatSortDefaults& d = STAT_SortDefaults();
  const StatContext* c = ContextOf(window);
  const std::int32_t mode = c && c->sortMode >= 0 ? c->sortMode : d.mode;
  const std::int32_t grouping = c && c->groupInView >= 0 ? c->groupInView : d.groupInView;
  g_config.dialogSortChoice = static_cast<std::uint8_t>(std::clamp(mode, 0, kStatSortLastMode));
  g_config.dialogWindowFlag = grouping ? 1 : 0;
  g_config.dialogAllWindows = 0;
  g_config.availablePick.clear();
  g_config.selectedPick.clear();
}

void OpenDialog(WindowRecord& window, const char* title, const std::vector<ElementEntry>& elements, int height) {
  while (WindowRecord* open = WIN_FindByOwner(kStatConfigDialogId)) WIN_Close(*open);
  g_config.configWindow = &window;
  LoadDialogState(window);
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kStatConfigDialogId);
  if (!w) return;
  w->ownerTag = kStatConfigDialogId;
  w->geometry.elements = elements.data();
  w->geometry.elementMask = 1;
  w->title = title;
  WIN_LayoutHeight(*w);
  w->requestedWidth = std::max<int>(48, w->contentWidth);
  w->requestedHeight = std::max<int>(height, w->contentHeight);
  WIN_Open();
}

// Sets the window's own sort settings back to the global defaults.
void FollowGlobalDefaults() {
  WindowRecord* w = ConfigWindow();
  if (StatContext* c = w ? ContextOf(*w) : nullptr) {
    c->sortMode = -1;
    c->groupInView = -1;
  }
}

}  // namespace

StatConfigState& STAT_ConfigState() { return g_config; }

// ---- The lists ----------------------------------------------------------------------------------------

std::string STAT_SelectedColumnList(StatColumnTable table, const StatColumnList& columns) {
  const CommandEntry* keywords = STAT_ColumnKeywords(table);
  std::string list;
  for (int index : IndexesOf(columns)) Join(list, ItemOf(keywords, index));
  return list;
}

std::string STAT_AvailableColumnList(StatColumnTable table, const StatColumnList& columns) {
  const CommandEntry* keywords = STAT_ColumnKeywords(table);
  const std::vector<int> present = IndexesOf(columns);
  std::string list;
  for (const CommandEntry* row = keywords + kFirstColumnRow; row->flags != 0; ++row) {
    if (!row->label) continue;
    const auto value = static_cast<int>(row->value);
    switch (STAT_ColumnRowKind(*row)) {
      case StatColumnRowKind::Plain:
        if (!Has(present, value)) Join(list, Label(*row));
        break;
      case StatColumnRowKind::Bar:
        if (!Has(present, value)) Join(list, Label(*row) + ".LOG");
        if (!Has(present, value + 1)) Join(list, Label(*row) + ".LIN");
        break;
      case StatColumnRowKind::StateGroup:
        for (int s = 0; s < 5; ++s)
          if (!Has(present, value + s)) Join(list, Label(*row) + kStateSuffixes[s]);
        break;
      case StatColumnRowKind::Other: break;
    }
  }
  return list;
}

// ---- The lines of the dialogs -------------------------------------------------------------------------

std::string STAT_SortButtonLine(std::int32_t mode) {
  const std::string grouping = g_config.dialogWindowFlag ? "WINDOW " : "GLOBAL ";
  if (g_config.dialogAllWindows) {
    FollowGlobalDefaults();
    return "T.STAT.SORT " + grouping + SortKeyword(mode);
  }
  return "T.STAT.SORTCONFIG " + grouping + SortKeyword(mode);
}

std::string STAT_WindowBoxLine() {
  const std::string grouping = g_config.dialogWindowFlag ? "WINDOW" : "GLOBAL";
  if (g_config.dialogAllWindows) {
    FollowGlobalDefaults();
    return "T.STAT.SORT " + grouping;
  }
  return "T.STAT.SORTCONFIG " + grouping;
}

std::string STAT_ColumnChangeLine(const std::string& item, bool add) {
  if (item.empty()) return {};
  std::vector<std::string> items = Split(g_config.selectedList);
  if (add) {
    items.push_back(item);
  } else {
    const auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end()) return {};
    items.erase(it);
  }
  return ListConfigLine(items);
}

std::string STAT_ColumnListLine(const std::string& items) { return ListConfigLine(Split(items)); }

// ---- The commands -------------------------------------------------------------------------------------

int STAT_CmdListConfig(std::uintptr_t) {
  WindowRecord* w = ConfigWindow();
  // Without a configuration opened yet the line is checked against the
  // table of the symbol statistics.
  std::optional<StatColumnTable> table = g_config.configTable;
  if (!g_config.configWindow) table = StatColumnTable::Item;
  STAT_BeginColumns();
  if (table) STAT_ParseColumns(*table);
  CBF_EndOfArgs();
  StatWindowState* s = w ? STAT_WindowStateOf(*w) : nullptr;
  if (!s || !s->columns || !g_config.configTable) return 1;
  const TraceObject* object = s->slot ? *s->slot : nullptr;
  const bool countOnly = object && TRACE_GetCycleFlag(object) == 0;
  STAT_BuildColumnWidths(*w, *s->columns, countOnly);
  w->contentWidth = std::max(s->columns->lineLength, kStatusWidth);
  w->redraw |= kRedrawFull | kRedrawHeaderSizes;
  RebuildLists();
  RefreshDialog();
  return 1;
}

int STAT_CmdSortConfig(std::uintptr_t) {
  STAT_ReadSortKeywords(true);
  CBF_EndOfArgs();
  const StatSortArgs& a = STAT_SortArgs();
  WindowRecord* w = ConfigWindow();
  StatContext* c = w ? ContextOf(*w) : nullptr;
  if (!c) return 1;
  if (a.sortModeArg != -1) c->sortMode = a.sortModeArg;
  if (a.windowArg != -1) c->groupInView = a.windowArg;
  w->redraw |= kStatUpdateResort | kRedrawFull;
  EMU_SetPendingUpdateFlags(kRefreshSort);
  return 1;
}

// ---- Opening the dialogs ------------------------------------------------------------------------------

void STAT_OpenChartConfig(WindowRecord& window) {
  g_config.configTable.reset();
  g_config.availableList.clear();
  g_config.selectedList.clear();
  OpenDialog(window, "Chart Config", ChartElements(), 4);
}

void STAT_OpenStatisticConfig(WindowRecord& window, StatColumnTable table, const StatColumnList& columns) {
  g_config.selectedList = STAT_SelectedColumnList(table, columns);
  g_config.availableList = STAT_AvailableColumnList(table, columns);
  g_config.configTable = table;
  OpenDialog(window, "Statistic Config", StatisticElements(), 18);
}

void STAT_OpenWindowConfig(WindowRecord& window) {
  const StatWindowState* s = STAT_WindowStateOf(window);
  if (s && s->columns && s->columnTable >= 0)
    STAT_OpenStatisticConfig(window, static_cast<StatColumnTable>(s->columnTable), *s->columns);
  else
    STAT_OpenChartConfig(window);
}

void STAT_ForgetConfigWindow(const WindowRecord& window) {
  if (g_config.configWindow != &window) return;
  g_config = StatConfigState{};
  while (WindowRecord* open = WIN_FindByOwner(kStatConfigDialogId)) WIN_Close(*open);
}

int STAT_ConfigButton(std::uintptr_t) {
  WindowRecord* w = STAT_ButtonWindow();
  if (!w) return 0;
  STAT_OpenWindowConfig(*w);
  return 1;
}
