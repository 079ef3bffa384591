// PERF.List: the list window of the performance analyser.
#include "trace/perf/perflist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "emu/emuvalue.h"
#include "symbols/symdisplay.h"
#include "symbols/symindex.h"
#include "symbols/symlist.h"
#include "trace/perf/perf.h"
#include "trace/perf/perflistdlg.h"
#include "trace/stat/istat.h"
#include "trace/stat/istatview.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Runs the PERF list window: it parses the column items, keeps a record per open window, and
// samples, evaluates and draws the entries. PERF_CmdList parses the line and PERF_OpenListWindow
// attaches the callbacks, after which the window system drives tick, draw, event and close. The
// tick samples and requests a redraw; PERF_DrawList updates the entry table, evaluates, sorts and
// paints; PERF_ListEvent turns pointer actions into selection, tracking and commands. The windows
// share g_list with its single selection, while the entries belong to the state from
// PERF_GetState, which has to be fetched again after a rebuild.
constexpr int kRangeWidth = 22;              // the address-range field
constexpr int kLeftWidth = kRangeWidth + 1;  // and its separator
constexpr int kStatusLine = 0;
constexpr int kHeadingLine = 1;
constexpr int kStatusWidth = 80;
constexpr std::uint32_t kAttrOther = 0xCE00;  // highlight: the "(other)" row of the symbolic modes

// Events of the window.
constexpr int kEvMenu = 1;
constexpr int kEvSelect = 2;
constexpr int kEvOpen = 4;
constexpr int kEvTrack = 100;
constexpr int kEvTreeToggle = 102;

// The width includes the separator cell at the right, so a column of 11 has 10 cells for its text.
// DrawCell and the headings both count on this.
struct ItemInfo {
  int code;
  const char* name;
  int width;
  const char* heading;  // null: the bar scale
};
constexpr ItemInfo kItems[] = {
    {kPerfItemName, "Name", 41, "name"},         {kPerfItemTime, "TIme", 11, "time  "},
    {kPerfItemWatchTime, "WatchTIme", 11, "watchtime"}, {kPerfItemAverage, "AVeRage", 11, "average"},
    {kPerfItemDAverage, "DAVeRage", 11, "daverage"}, {kPerfItemRatio, "Ratio", 9, "ratio "},
    {kPerfItemDRatio, "DRatio", 9, "dratio"},     {kPerfItemBarLog, "BAR.LOG", 52, nullptr},
    {kPerfItemBarLin, "BAR.LIN", 52, nullptr},    {kPerfItemDBarLog, "DBAR.LOG", 52, nullptr},
    {kPerfItemDBarLin, "DBAR.LIN", 52, nullptr},  {kPerfItemPasses, "Passes", 11, "passes"},
    {kPerfItemEntrys, "Entrys", 11, "entrys"},    {kPerfItemHits, "Hits", 11, "hits  "},
    {kPerfItemAddress, "Address", kLeftWidth, "address"}, {kPerfItemBreak, "Break", 11, "break "},
};

const ItemInfo* InfoOf(int code) {
  for (const ItemInfo& i : kItems)
    if (i.code == code) return &i;
  // An unknown code gives null, from which PERF_ListItemWidth makes 0, and the drawing code then
  // leaves the column out.
  return nullptr;
}

// Relies on the four bar codes being consecutive, from kPerfItemBarLog to kPerfItemDBarLin; a code
// inserted between them would count as a bar.
bool IsBar(int code) { return code >= kPerfItemBarLog && code <= kPerfItemDBarLin; }

// What a list window keeps.
struct ListWindow {
  // Item codes from left to right. Duplicates are allowed and give the same column twice.
  std::vector<int> items;
  int track = 0;  // 0 off, 1 /Track, 2 while the Goto dialog is open
  // A request that a later draw fulfils. It is cleared before the row is searched, so an address
  // without a row is tried once and not at each draw.
  bool gotoPending = false;
  AddressValue gotoAddress{};
  AddressValue trackedAddress{0xffffffffu, 0};  // the track address last followed
};
// The window pointer serves as the lookup key. The list lives on the heap, so a pointer from
// ListOf stays valid while the vector grows or loses the entry of another window.
struct ListEntry {
  const WindowRecord* window;
  std::unique_ptr<ListWindow> list;
};
// State common to the list windows. The parsed items and the track option are scratch fields for
// the keyword handlers, which return just a status; PERF_ParseListItems clears them first and
// copies them out at the end.
struct ListGlobals {
  std::vector<ListEntry> windows;
  // The selection of the list windows: the entry and its address.
  const WindowRecord* trackSetter = nullptr;  // the list window that set the track address last
  AddressValue trackSet{};                    // and the address it set
  // An index into PerfState::entries and not a row number, so a new sort order leaves the
  // selection on the same entry. It is -1 when nothing is selected.
  int selected = -1;
  AddressValue selectedAddress{};
  // Tells whether selectedAddress may be used as a program address: tracking, the address popup
  // and opening the source list all depend on it.
  bool selectedProgram = false;
  // The tree item of the row being drawn (TREE mode), else null.
  const ListItem* treeItem = nullptr;
  // Items parsed by the keyword handlers.
  std::vector<int> parsed;
  int track = 0;
};
ListGlobals g_list;
// Assigning a fresh object resets the fields together, so a field added later is covered without a
// change here.
void ListReset() { g_list = ListGlobals{}; }
KvnResetRegistration g_listReset(ListReset);

// The measurement goes on while the target runs and a list is open, also
// when no window is redrawn meanwhile (a script waiting with the screen on):
// the main loop's idle pass samples as the list's tick does.
int ListSampler(int) {
  // ISTAT mode is left out here because its samples do not belong to the list's entries.
  if (g_list.windows.empty() || EMU_System().runState == 0 || PERF_Settings().mode == PerfMode::Istat) return 0;
  PERF_Update();
  return 0;
}

// Keeps the idle slot in step with the window list and has to run after each change of it. The
// slot is looked up first, so a second window does not register the sampler twice, and it is
// removed when the last window goes.
void UpdateSamplerRegistration() {
  const int slot = SYS_FindIdle(&ListSampler);
  if (g_list.windows.empty()) {
    if (slot >= 0) SYS_RemoveIdle(slot);
  } else if (slot < 0) {
    SYS_AddIdle(&ListSampler);
  }
}

// Null marks a window that is not a PERF list; callers use this as their check before they touch
// it.
ListWindow* ListOf(const WindowRecord& w) {
  for (ListEntry& e : g_list.windows)
    if (e.window == &w) return e.list.get();
  return nullptr;
}

// ---- Item keywords ----------------------------------------------------------------------

void AddItem(int code) {
  // Items beyond kPerfListItemsMax are dropped without an error, and the first ones stay.
  if (static_cast<int>(g_list.parsed.size()) < kPerfListItemsMax) g_list.parsed.push_back(code);
}
int ItemKey(std::uintptr_t value) {
  AddItem(static_cast<int>(value));
  return 1;
}
int BarKey(std::uintptr_t value) {
  AddItem(static_cast<int>(value));
  return 1;
}

CommandEntry g_barTable[] = {
    {kCmdKeyword, "LOG", nullptr, "   log   ", kPerfItemBarLog, &BarKey, nullptr},
    {kCmdKeyword, "LIN", "LINEAR", " LINear  ", kPerfItemBarLin, &BarKey, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_dbarTable[] = {
    {kCmdKeyword, "LOG", nullptr, "   log   ", kPerfItemDBarLog, &BarKey, nullptr},
    {kCmdKeyword, "LIN", "LINEAR", " LINear  ", kPerfItemDBarLin, &BarKey, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// BAR and DBAR: the logarithmic bar unless ".LINear" follows.
int BarGroup(std::uintptr_t value) {
  // The value of the group row does two jobs: it tells BAR from DBAR, and, being the logarithmic
  // code, it is the item added when no dot follows. With a dot, BarKey adds the item from the
  // sub-table.
  CommandEntry* table = value == kPerfItemBarLog ? g_barTable : g_dbarTable;
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubKeyword(table);
  AddItem(static_cast<int>(value));
  return 1;
}

int SetKey(std::uintptr_t value) {
  // The values 0, 1 and 2 come from the DEFault, DYNamic and ALL rows. The sets append like single
  // items, so "DEFault Hits" gives Name, Ratio, BAR.LOG and Hits.
  switch (value) {
    case 0:
      for (int c : {kPerfItemName, kPerfItemRatio, kPerfItemBarLog}) AddItem(c);
      break;
    case 1:
      for (int c : {kPerfItemName, kPerfItemDRatio, kPerfItemDBarLog}) AddItem(c);
      break;
    default:
      for (int c : {kPerfItemName, kPerfItemTime, kPerfItemWatchTime, kPerfItemRatio, kPerfItemDRatio, kPerfItemAddress})
        AddItem(c);
      // Chosen when the command is parsed; a later change of the method does not alter the columns
      // of an open window.
      AddItem(PERF_Settings().method == PerfMethod::Hardware ? kPerfItemBreak : kPerfItemHits);
      break;
  }
  return 1;
}

int TrackOption(std::uintptr_t) {
  g_list.track = 1;
  return 1;
}

CommandEntry g_listOptions[] = {
    {kCmdOption, "T", "TRACK", " Track   ", 0, &TrackOption, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

constexpr CommandEntry Item(const char* shortName, const char* longName, const char* label, int code) {
  return CommandEntry{kCmdKeyword, shortName, longName, label, static_cast<std::uintptr_t>(code), &ItemKey, nullptr};
}

}  // namespace

CommandEntry PERF_ListItemTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "DEF", "DEFAULT", " DEFault ", 0, &SetKey, nullptr},
    {kCmdKeyword, "DYN", "DYNAMIC", " DYNamic ", 1, &SetKey, nullptr},
    {kCmdKeyword, "ALL", nullptr, "   ALL   ", 2, &SetKey, nullptr},
    Item("N", "NAME", "  Name   ", kPerfItemName),
    Item("TI", "TIME", "  TIme   ", kPerfItemTime),
    Item("WTI", "WATCHTIME", "WatchTIme", kPerfItemWatchTime),
    Item("AVR", "AVERAGE", " AVeRage ", kPerfItemAverage),
    Item("DAVR", "DAVERAGE", "DAVeRage ", kPerfItemDAverage),
    Item("R", "RATIO", "  Ratio  ", kPerfItemRatio),
    Item("DR", "DRATIO", " DRatio  ", kPerfItemDRatio),
    {kCmdGroup, "BAR", nullptr, "   BAR   ", kPerfItemBarLog, &BarGroup, nullptr},
    {kCmdGroup, "DBAR", nullptr, "  DBAR   ", kPerfItemDBarLog, &BarGroup, nullptr},
    Item("P", "PASSES", " Passes  ", kPerfItemPasses),
    Item("E", "ENTRYS", " Entrys  ", kPerfItemEntrys),
    Item("H", "HITS", "  Hits   ", kPerfItemHits),
    Item("A", "ADDRESS", " Address ", kPerfItemAddress),
    Item("B", "BREAK", "  Break  ", kPerfItemBreak),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

const char* PERF_ListItemName(int code) {
  const ItemInfo* i = InfoOf(code);
  return i ? i->name : nullptr;
}

int PERF_ListItemWidth(int code) {
  const ItemInfo* i = InfoOf(code);
  return i ? i->width : 0;
}

std::vector<int> PERF_ParseListItems(int* track) {
  // The keyword handlers append, so what an earlier command left behind has to go first.
  g_list.parsed.clear();
  g_list.track = 0;
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd()) break;
    const char* text = CBF_ParseText();
    // The options end the line: the loop stops after them, so items have to be typed before
    // "/Track".
    if (text && text[CBF_ParseCursor()] == '/') {
      CBF_Options(g_listOptions);
      break;
    }
    CBF_Keyword(PERF_ListItemTable);
  }
  CBF_EndOfArgs();
  if (track) *track = g_list.track;
  std::vector<int> items = g_list.parsed;
  // A line without items shows the same columns as DEFault.
  if (items.empty()) items = {kPerfItemName, kPerfItemRatio, kPerfItemBarLog};
  return items;
}

std::vector<std::int32_t> PERF_ColumnTable(const std::vector<int>& items) {
  std::vector<std::int32_t> table;
  for (int code : items) {
    const int width = PERF_ListItemWidth(code);
    if (width <= 0) continue;
    const bool plain = code == kPerfItemName || IsBar(code);
    // Name and the bars go in as plain widths, other items with kPerfColumnFlag ORed in, and -1
    // ends the table. The default items give 41, 9 with the flag, 52 and -1.
    table.push_back(plain ? width : static_cast<std::int32_t>(static_cast<std::uint32_t>(width) | kPerfColumnFlag));
  }
  table.push_back(-1);
  return table;
}

// ---- Sorting ------------------------------------------------------------------------------

void PERF_SortEntries() {
  PerfState* st = PERF_GetState();
  if (!st || st->count <= 1) return;
  const PerfSettings& s = PERF_Settings();
  auto begin = st->displayOrder.begin();
  // Bounded by the entry count and by the size of displayOrder, so a shorter order vector is not
  // overrun.
  auto end = begin + std::min<std::ptrdiff_t>(st->count, static_cast<std::ptrdiff_t>(st->displayOrder.size()));
  // Sorting moves just the indexes in displayOrder. The entries stay in place, which keeps entry
  // indexes such as g_list.selected meaningful.
  const std::vector<PerfEntry>& e = st->entries;
  auto at = [&](int i) -> const PerfEntry& { return e[static_cast<std::size_t>(i)]; };
  switch (s.sort) {
    case PerfSortOrder::Symbol:
      std::sort(begin, end, [&](int a, int b) { return std::strcmp(at(a).displayName, at(b).displayName) < 0; });
      break;
    case PerfSortOrder::Address:
      std::sort(begin, end, [&](int a, int b) {
        // With mmuSpaces on, the low 16 bits of the access rank before the address: 0x2000 with 1
        // in those bits comes before 0x1000 with 2.
        if (s.mmuSpaces && (at(a).startAccess & 0xffff) != (at(b).startAccess & 0xffff))
          return (at(a).startAccess & 0xffff) < (at(b).startAccess & 0xffff);
        return at(a).start < at(b).start;
      });
      break;
    case PerfSortOrder::Ratio:
      std::sort(begin, end, [&](int a, int b) {
        // Highest ratio first. Equal ratios fall back to the address, because std::sort is not
        // stable and rows with the same value could otherwise change places from draw to draw.
        if (at(a).ratio != at(b).ratio) return at(a).ratio > at(b).ratio;
        return at(a).start < at(b).start;
      });
      break;
    default:
      break;
  }
}

// ---- Names in commands ------------------------------------------------------------------

std::string PERF_EntryCommandName(int index) {
  const PerfState* st = PERF_GetState();
  // An index out of range gives an empty name, so a popup command without a selection is run
  // without an argument.
  if (!st || index < 0 || index >= st->count) return {};
  const PerfEntry& e = st->entries[static_cast<std::size_t>(index)];
  // In the modes listed here the command gets the start value of the entry in hex; the other modes
  // use the full name, or the display name when the full one is empty.
  switch (PERF_Settings().mode) {
    case PerfMode::Level: case PerfMode::Flags: case PerfMode::Label: case PerfMode::Range:
    case PerfMode::Distribution: case PerfMode::Task: case PerfMode::VarState: {
      char text[16];
      std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(e.start));
      return text;
    }
    default:
      return e.fullName[0] ? e.fullName : e.displayName;
  }
}

std::string PERF_ProfileCommand() {
  std::string command = "PERF.PROfile";
  const PerfState* st = PERF_GetState();
  if (!st) return command;
  int names = 0;
  // Walks the display order, so with the ratio sort the command names the entries with the highest
  // ratios. Entries without a range are passed over and do not count towards the three.
  for (int p = 0; p < st->count && names < 3; ++p) {
    const int index = st->displayOrder[static_cast<std::size_t>(p)];
    if (index < 0 || index >= st->count || !st->entries[static_cast<std::size_t>(index)].HasRange()) continue;
    command += " " + PERF_EntryCommandName(index);
    ++names;
  }
  return command;
}

// Without a measurement state the stored index has nothing to refer to, so -1 is returned whatever
// it holds.
int PERF_SelectedEntry() { return PERF_GetState() ? g_list.selected : -1; }

namespace {

// ---- Menus --------------------------------------------------------------------------------

int RunCommand(const std::string& command) { return WIN_ExecWindowCommand(command.c_str()); }

int MenuSetup(std::uintptr_t) { return RunCommand("PERF"); }
int MenuConfig(std::uintptr_t) {
  // The window of the last event is preferred, and the current window stands in when there is
  // none. ListOf then makes sure that it is a list before the dialog gets it.
  WindowRecord* w = WIN_LastEventWindow() ? WIN_LastEventWindow() : WIN_Current();
  if (w && ListOf(*w)) PERF_OpenListConfig(*w);
  return 1;
}
int MenuGoto(std::uintptr_t) {
  WindowRecord* w = WIN_LastEventWindow() ? WIN_LastEventWindow() : WIN_Current();
  if (w && ListOf(*w)) PERF_OpenGotoDialog(*w);
  return 1;
}
int MenuListAll(std::uintptr_t) { return RunCommand("PERF.List ALL"); }
int MenuViewTrack(std::uintptr_t) { return RunCommand("PERF.View /Track"); }
int MenuProfile(std::uintptr_t) { return RunCommand(PERF_ProfileCommand()); }
int MenuInit(std::uintptr_t) { return RunCommand("PERF.INIT"); }
int MenuOff(std::uintptr_t) { return RunCommand("PERF.MODE OFF"); }
int PopupView(std::uintptr_t) { return RunCommand("PERF.View " + PERF_EntryCommandName(g_list.selected)); }
int PopupProfile(std::uintptr_t) { return RunCommand("PERF.PROfile " + PERF_EntryCommandName(g_list.selected)); }

constexpr CommandEntry Button(const char* label, CommandHandler handler) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, handler, nullptr};
}
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_localMenu[] = {
    Button("[:pconfig]Setup...", &MenuSetup), Button("[:wconfig]Config...", &MenuConfig),
    Button("[:jumpto]Goto...", &MenuGoto),    Button("[:pperf]List all", &MenuListAll),
    Button("[:aview]View", &MenuViewTrack),   Button("[:aprofile]Profile", &MenuProfile),
    Button("[:init]Init", &MenuInit),         Button("[:off]Off", &MenuOff),
    kEnd,
};

CommandEntry g_popupMenu[] = {
    CommandEntry{kPopupTitle, nullptr, nullptr, "PERF", 0, nullptr, nullptr},
    CommandEntry{kPopupItem, nullptr, nullptr, "[:aview]View", 0, &PopupView, nullptr},
    CommandEntry{kPopupItem, nullptr, nullptr, "[:aprofile]Profile", 0, &PopupProfile, nullptr},
    CommandEntry{kPopupItem, nullptr, nullptr, "[:pperf]List all", 0, &MenuListAll, nullptr},
    CommandEntry{kPopupSeparator, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
    kEnd,
};

// ---- Drawing --------------------------------------------------------------------------------

bool HasValues(const PerfEntry& e, int index) { return e.state == kPerfMeasured && (e.HasRange() || index == 0); }

void Blank(int width) { WIN_PrintRepeated(' ', width); }

void PrintCount(std::int64_t value, int width) {
  char text[32];
  // Right-aligned with the decimal point in the last cell: 42 in a field of 10 is seven blanks,
  // "42" and ".".
  const int n = std::snprintf(text, sizeof text, "%*lld.", width - 1, static_cast<long long>(value));
  // snprintf returns the full length, so the minimum keeps a number that is too wide from running
  // into the separator.
  WIN_PutText(text, std::min(n, width));
}

void DrawCell(const WindowRecord& w, int code, int width, const PerfEntry& e, int index) {
  const bool values = HasValues(e, index);
  const int field = width - 1;
  switch (code) {
    case kPerfItemName:
      // DrawRows sets treeItem for the row being drawn in TREE mode; the tree's own drawing then
      // replaces the plain name.
      if (g_list.treeItem) {
        SYMLIST_DrawItemPrefix(*g_list.treeItem, field);
        return;
      }
      WIN_PrintFitted(e.displayName, field);
      return;
    case kPerfItemTime:
      if (values) WIN_PrintTime(e.time); else Blank(field);
      return;
    case kPerfItemAverage:
      if (values) WIN_PrintTime(e.average); else Blank(field);
      return;
    case kPerfItemDAverage:
      // daverage is kept in units of 12800 time units, unlike time and average. It is widened
      // first, since a value of 200000 would already exceed 32 signed bits after the
      // multiplication.
      if (values) WIN_PrintTime(static_cast<std::int64_t>(e.daverage) * 12800); else Blank(field);
      return;
    case kPerfItemWatchTime:
      if (values && e.state != kPerfNew) WIN_PrintTime(e.watchTime); else Blank(field);
      return;
    case kPerfItemRatio:
      if (values) WIN_PrintPercent(e.ratio); else Blank(field);
      return;
    case kPerfItemDRatio:
      if (values) WIN_PrintPercent(e.dratio); else Blank(field);
      return;
    case kPerfItemBarLog: case kPerfItemBarLin:
      // Without values the bar is still drawn, with a ratio of 0, where the number columns are
      // blanked.
      WIN_DrawPercentBar(w, values ? e.ratio : 0, 50, field, code == kPerfItemBarLog);
      return;
    case kPerfItemDBarLog: case kPerfItemDBarLin:
      WIN_DrawPercentBar(w, values ? e.dratio : 0, 50, field, code == kPerfItemDBarLog);
      return;
    // Both items show the same counter; they differ in their heading.
    case kPerfItemPasses: case kPerfItemHits:
      if (values) PrintCount(e.hits, field); else Blank(field);
      return;
    case kPerfItemEntrys:
      // An entry without an entry size gets a blank field and not a count of 0.
      if (values && e.entrySize != 0) PrintCount(e.entrys, field); else Blank(field);
      return;
    case kPerfItemAddress:
      // Shows the programmed range, not the entry's own start and end, and stays blank until the
      // entry is programmed.
      if (e.IsProgrammed() && e.HasRange())
        EMU_PrintAddressRange(AddressValue{e.programmedStart, e.programmedStartAccess},
                              AddressValue{e.programmedEnd, e.programmedEndAccess});
      else
        Blank(field);
      return;
    default:
      Blank(field);
      return;
  }
}

void DrawColumns(const WindowRecord& w, const ListWindow& list, const PerfEntry* e, int index) {
  int start = 0;
  for (int code : list.items) {
    const int width = PERF_ListItemWidth(code);
    if (width <= 0) continue;
    WIN_SetColumn(start);
    // A null entry still gets its blanks and separators, so the column lines run on through rows
    // without an entry.
    if (e)
      DrawCell(w, code, width, *e, index);
    else
      Blank(width - 1);
    // Positioned again, because a cell may have printed fewer characters than its field holds.
    WIN_SetColumn(start + width - 1);
    WIN_PutCell(kCellSeparator);
    start += width;
  }
}

int LineLength(const ListWindow& list) {
  int n = 0;
  for (int code : list.items) n += std::max(PERF_ListItemWidth(code), 0);
  return n;
}

void DrawHeadings(WindowRecord& w, const ListWindow& list) {
  WIN_SelectArea(kAreaRaw);
  // The raw area is addressed from the top of the buffer, so the header line is found by going
  // back headerLines from bufferTop.
  WIN_GoTo(0, w.bufferTop - w.headerLines + kHeadingLine);
  WIN_SetAttribute(kAttrHeader);
  // 17 blanks and the five letters of "range" fill the 22 cells of the range field, which puts the
  // separator right behind it.
  WIN_PrintRepeated(' ', kRangeWidth - 5);
  WIN_PutString("range");
  WIN_PutCell(WIN_Cell(kGlyphSeparator, kAttrTitle));
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, kHeadingLine);
  WIN_SetAttribute(kAttrHeader);
  int start = 0;
  for (int code : list.items) {
    const ItemInfo* info = InfoOf(code);
    if (!info) continue;
    WIN_SetColumn(start);
    if (info->heading) {
      WIN_PutString(info->heading);
    } else {
      char labels[64] = {};
      // A bar column shows a scale instead of a word. Its length of 50 and the choice of
      // logarithmic or linear must match the call in DrawCell, or the marks would not fit the
      // bars.
      FMT_PercentBarScale(nullptr, labels, w, 50, code == kPerfItemBarLog || code == kPerfItemDBarLog);
      WIN_PutString(labels);
    }
    WIN_SetColumn(start + info->width - 1);
    WIN_PutCell(WIN_Cell(kGlyphSeparator, kAttrTitle));
    start += info->width;
  }
  WIN_ClearToEol(WIN_Cell(' ', kAttrHeader));
}

void PutPercentAt(int column, const char* label, std::int64_t value) {
  WIN_SetColumn(column);
  WIN_PutString(label);
  char text[16];
  // 100000 stands for 100 percent; values outside 0 to 100000 are clamped before they are narrowed
  // to 32 bits.
  FMT_Percent(text, static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, 100000)));
  WIN_PutText(text, 8);
}

void DrawStatus(WindowRecord& w, const PerfSettings& s, const PerfState& st) {
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, w.bufferTop - w.headerLines + kStatusLine);
  WIN_SetAttribute(kAttrHeader);
  WIN_ClearToEol(WIN_Cell(' ', kAttrHeader));
  WIN_GoTo(0, w.bufferTop - w.headerLines + kStatusLine);
  const bool symbolic = PERF_IsSymbolic(s.mode);
  // The scan field appears when the entry table is filled up to its limit and the rows are sorted;
  // with sort off the entries follow the scroll position instead.
  if (symbolic && s.sort != PerfSortOrder::Off && st.count >= st.limit) {
    WIN_PutString("scan:");
    if (s.scan && st.scanTotal > 0) {
      char text[32];
      std::snprintf(text, sizeof text, "%5d. ", static_cast<int>(st.scansDone));
      WIN_PutString(text);
      // Widened before the multiplication. With scanFirst 100, scanNext 300 and scanTotal 800 the
      // progress is 200 * 100000 / 800 = 25000, which is 25 percent.
      const std::int64_t progress =
          static_cast<std::int64_t>(st.scanNext - st.scanFirst) * 100000 / std::max(st.scanTotal, 1);
      char percent[16];
      FMT_Percent(percent, static_cast<std::int32_t>(std::clamp<std::int64_t>(progress, 0, 100000)));
      WIN_PutText(percent, 8);
    } else {
      WIN_PutString(" stop          ");
    }
  }
  // Entry 0 is the "(other)" row in these modes, so what is missing there is covered by symbols: a
  // dratio of 20000 gives a coverage of 80000, or 80 percent.
  if (symbolic && s.runTime > 0 && st.count > 0)
    PutPercentAt(kLeftWidth + 22, "coverage: ", 100000 - st.entries[0].dratio);
  // The product is formed in 128 bits, because runTime * 100000 leaves the signed 64-bit range
  // once runTime passes about 9.2e13.
  if (s.method == PerfMethod::StopAndGo && s.runTime > 0 && s.hostTime > 0)
    PutPercentAt(kLeftWidth + 42, "runtime: ",
                 static_cast<std::int64_t>(static_cast<__int128>(s.runTime) * 100000 / s.hostTime));
  if (s.fails > 0) {
    WIN_SetColumn(kLeftWidth + 42);
    WIN_PutString(("fails: " + std::to_string(s.fails) + ".").c_str());
  }
}

// The entry shown in a row, or -1.
int EntryOfRow(const PerfState& st, const PerfSettings& s, int row) {
  if (s.mode == PerfMode::Tree) {
    if (row < 0 || row >= st.treeModel.Count()) return -1;
    // In TREE mode the line field of a tree item holds its entry index. A negative one is passed
    // through, and callers take it as no entry.
    const int index = st.treeModel.items[static_cast<std::size_t>(row)].line;
    return index < st.count ? index : -1;
  }
  const bool scrolled = PERF_IsSymbolic(s.mode) && s.mode != PerfMode::Tree && s.sort == PerfSortOrder::Off;
  int position = row;
  // Row 0 is "(other)" and row r stands for symbol scanFirst + r - 1, but the entries begin at
  // symbol windowFirst. With scanFirst 100 and windowFirst 150, row 51 is symbol 150 and lands on
  // position 1, the first one behind "(other)".
  if (scrolled && row > 0) position = row + st.scanFirst - st.windowFirst;
  if (scrolled && row == 0) position = 0;
  if (position < 0 || position >= st.count || static_cast<std::size_t>(position) >= st.displayOrder.size()) return -1;
  // Position 0 belongs to "(other)" alone. In the example above row 50, the symbol just before the
  // window, would come out as 0 and show the wrong entry.
  if (scrolled && row > 0 && position == 0) return -1;
  const int index = st.displayOrder[static_cast<std::size_t>(position)];
  return index >= 0 && index < st.count ? index : -1;
}

int RowCount(const PerfState& st, const PerfSettings& s) {
  if (s.mode == PerfMode::Tree) return st.treeModel.Count();
  const bool scrolled = PERF_IsSymbolic(s.mode) && s.mode != PerfMode::Tree && s.sort == PerfSortOrder::Off;
  // Counts the symbols that have no entry at the moment too, plus one for "(other)", so that the
  // window can be scrolled over the whole range and the entries can follow.
  return scrolled ? std::max(st.count, st.scanTotal + 1) : st.count;
}

// Sort OFF in the symbolic modes: the measured rows follow the rows shown.
void FollowVisibleRows(WindowRecord& w, ListWindow& list, PerfState& st) {
  if (list.gotoPending) {
    list.gotoPending = false;
    const int symbol = PERF_EntryPosition(list.gotoAddress);
    const int row = symbol - st.scanFirst + 1;
    const int visible = std::max(w.geometry.height - w.geometry.shownTop, 1);
    w.geometry.scrollLine = std::max(row - visible / 2, 0);
  }
  // Row 0 has no symbol, so the visible symbols are counted from row 1 on.
  const int first = std::max(w.geometry.scrollLine, 1);
  const int visible = std::max(w.geometry.height - w.geometry.shownTop, 1);
  const int firstSymbol = st.scanFirst + first - 1;
  const int lastSymbol = firstSymbol + visible - 1;
  // One of the limit entries is "(other)", which leaves limit - 1 symbols: windowFirst 100 with
  // limit 65 reaches symbol 163.
  const int shownLast = st.windowFirst + st.limit - 2;
  // A negative distance moves the entries up, a positive one down. Moving down requires a full
  // table, as one below its limit has no further symbols to bring in.
  if (firstSymbol < st.windowFirst)
    PERF_ScrollEntries(firstSymbol - st.windowFirst);
  else if (lastSymbol > shownLast && st.count >= st.limit)
    PERF_ScrollEntries(lastSymbol - shownLast);
  PERF_ProgramShownRows();
}

void GotoRow(WindowRecord& w, ListWindow& list, const PerfState& st, const PerfSettings& s) {
  // With sort off in the symbolic modes FollowVisibleRows has already used up the request, so the
  // search serves the other cases. It takes the first row whose range holds the offset; without a
  // match the scroll position stays.
  if (!list.gotoPending) return;
  list.gotoPending = false;
  for (int row = 0; row < RowCount(st, s); ++row) {
    const int index = EntryOfRow(st, s, row);
    if (index < 0) continue;
    const PerfEntry& e = st.entries[static_cast<std::size_t>(index)];
    if (e.HasRange() && list.gotoAddress.offset >= e.start && list.gotoAddress.offset <= e.end) {
      const int visible = std::max(w.geometry.height - w.geometry.shownTop, 1);
      w.geometry.scrollLine = std::max(row - visible / 2, 0);
      return;
    }
  }
}

void DrawRows(WindowRecord& w, ListWindow& list, const PerfState& st, const PerfSettings& s) {
  const int rows = RowCount(st, s);
  w.contentHeight = rows;
  // At least the width of the status line: the default items need 41 + 9 + 52 = 102 cells, while
  // Name alone needs 41 and gets 80.
  w.contentWidth = std::max(LineLength(list), kStatusWidth);
  const bool values = PERF_IsValueMode(s.mode);
  const bool symbolic = PERF_IsSymbolic(s.mode);
  WIN_SelectArea(kAreaBody);
  const int first = std::max(WIN_Cursor().firstLine, 0);
  const int last = WIN_Cursor().lastLine;
  int trackedRow = -1;
  for (int row = first; row <= last; ++row) {
    // Lines below the last row are drawn as well, without an entry, so that nothing of an earlier
    // and longer list stays on the screen.
    const int index = row < rows ? EntryOfRow(st, s, row) : -1;
    const PerfEntry* e = index >= 0 ? &st.entries[static_cast<std::size_t>(index)] : nullptr;
    const std::uint32_t attribute = e && index == 0 && symbolic ? kAttrOther : kAttrBody;
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, row);
    WIN_SetAttribute(attribute);
    if (e && values && e->HasRange()) {
      char text[16];
      std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(e->start));
      // 14 blanks and 8 hex digits fill the 22 cells of the range field.
      WIN_PrintRepeated(' ', kRangeWidth - 8);
      WIN_PutText(text, 8);
    } else if (e && e->HasRange() && e->IsProgrammed()) {
      EMU_PrintAddressRange(AddressValue{e->programmedStart, e->programmedStartAccess},
                            AddressValue{e->programmedEnd, e->programmedEndAccess});
    } else {
      Blank(kRangeWidth);
    }
    WIN_SetColumn(kRangeWidth);
    WIN_PutCell(kCellSeparator);
    WIN_ClearToEol(WIN_Cell(' ', attribute));
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, row);
    WIN_SetAttribute(attribute);
    // Set around this one call, because DrawCell reads it from g_list. It points into the tree
    // model and must not outlive the row, as the model's items can change when a branch opens or
    // closes.
    g_list.treeItem = s.mode == PerfMode::Tree && e ? &st.treeModel.items[static_cast<std::size_t>(row)] : nullptr;
    DrawColumns(w, list, e, index);
    g_list.treeItem = nullptr;
    WIN_ClearToEol(WIN_Cell(' ', attribute));
    // With tracking on, the window's selection follows the selected entry when sorting moves it to
    // another row; the first row that shows the entry counts.
    if (list.track && e && e->HasRange() && trackedRow < 0 && index == g_list.selected) trackedRow = row;
  }
  if (trackedRow >= 0) WIN_SetSelection(w, kSelNotSet, kSelNotSet, trackedRow);
}

// The status line of the window: the selected program address with its
// access class and its symbol, or the selected value.
void ShowSelection() {
  if (g_list.selected < 0 || !PERF_GetState()) return;
  // A program address is printed with its access and symbol, any other selection as a bare 32-bit
  // value.
  if (g_list.selectedProgram) {
    const AddressValue a = g_list.selectedAddress;
    EMU_PrintAddress(a);
    WIN_PutString("  ");
    SYM_PrintAddressSymbol(a, 60);
    return;
  }
  WIN_PrintHex32(g_list.selectedAddress.offset);
}

void CloseList(WindowRecord& w) {
  // Forgotten, since a window opened later may get the same record and would then be taken for the
  // one that set the track address.
  if (g_list.trackSetter == &w) g_list.trackSetter = nullptr;
  auto& ws = g_list.windows;
  ws.erase(std::remove_if(ws.begin(), ws.end(), [&](const ListEntry& e) { return e.window == &w; }), ws.end());
  // Must follow the erase, because it looks at whether the window list is empty.
  UpdateSamplerRegistration();
  PERF_CloseListDialogs(w);
}

}  // namespace

int PERF_DrawList(WindowRecord& w) {
  ListWindow* list = ListOf(w);
  if (!list) return 0;
  WIN_SetCurrent(&w);
  PerfSettings& s = PERF_Settings();
  if (!PERF_GetState()) {
    // Nothing can be drawn yet. The full redraw stays requested, so that the whole window is
    // painted once a state exists.
    w.redraw |= kRedrawFull;
    return 0;
  }
  if (s.mode == PerfMode::Istat) {
    WIN_ShowContentNotice(w, "ISTAT mode, use PERF.ISTAT viewers", false);
    return 1;
  }
  PerfState* st = PERF_GetState();
  if (s.mode == PerfMode::Level || s.mode == PerfMode::Flags) {
    // Ties the refill to full redraws, which PERF_ListTick requests in these two modes when the
    // update flags call for it.
    if (w.redraw & kRedrawFull) PERF_FillLevels();
  } else if (s.mode == PerfMode::Tree) {
    // The tree is built once and then kept, so branches that the user has opened survive a redraw.
    // The entries are taken from the finished model, hence the order of the calls.
    if (!st->treeFilled) {
      SYMLIST_InitListModel(st->treeModel, kListModelTree);
      SYMLIST_FillModel(st->treeModel, &s.rangeStart, &s.rangeEnd);
      PERF_FillFromTree();
      st->treeFilled = 1;
    }
  } else if (st->symbolGeneration != static_cast<std::int32_t>(SYM_SymbolGeneration())) {
    // The symbols have changed since the entries were built, so their names and addresses are made
    // anew.
    PERF_Rebuild();
  }
  // The calls above may have replaced or dropped the state, so the old pointer is not used
  // further; the same holds after the evaluation.
  st = PERF_GetState();
  if (!st) return 0;
  if (PERF_EvaluateForWindow() == -1) return 1;
  st = PERF_GetState();
  if (!st) return 0;
  // Sorting needs the ratios from the evaluation, and the rows are looked up through the sorted
  // displayOrder, so these steps cannot change places.
  PERF_SortEntries();
  DrawStatus(w, s, *st);
  if (PERF_IsSymbolic(s.mode) && s.mode != PerfMode::Tree && s.sort == PerfSortOrder::Off)
    FollowVisibleRows(w, *list, *st);
  else if (s.scan)
    PERF_ScanStep();
  GotoRow(w, *list, *st, s);
  DrawHeadings(w, *list);
  DrawRows(w, *list, *st, s);
  WIN_SetColumnScroll();
  WIN_SetLineScroll();
  return 1;
}

void PERF_ListTick(WindowRecord& w) {
  const PerfSettings& s = PERF_Settings();
  // With the hardware method the tick takes no sample and just requests the redraw.
  if (PERF_GetState() && s.method != PerfMethod::Hardware) PERF_Update();
  const bool full = (s.mode == PerfMode::Level || s.mode == PerfMode::Flags) && (s.updateFlags & 0x400);
  w.redraw |= full ? kRedrawFull : kRedrawPartial;
  // Tracking: a new program track address is brought into view, unless
  // this window set it.
  ListWindow* list = ListOf(w);
  const TrackAddress& t = EMU_CoreState().trackProgram;
  if (!list || !list->track || !t.valid) return;
  // A click in this window that set the track address must not scroll the clicked row away; other
  // lists with tracking on still follow it.
  if (g_list.trackSetter == &w && t.address.offset == g_list.trackSet.offset) return;
  // Without this test the list would jump back at each tick, and the user could not scroll away
  // from the tracked address.
  if (t.address.offset == list->trackedAddress.offset && t.address.access == list->trackedAddress.access) return;
  list->trackedAddress = t.address;
  list->gotoPending = true;
  list->gotoAddress = t.address;
  w.redraw |= kRedrawFull;
}

int PERF_ListEvent(WindowRecord& w, int event) {
  ListWindow* list = ListOf(w);
  PerfState* st = PERF_GetState();
  if (!list) return 0;
  switch (event) {
    case kEvMenu:
      // Null takes the address popup away again when the selection is not a program address.
      w.localTables[1] = g_list.selectedProgram ? EMU_AddressPopupMenu : nullptr;
      if (g_list.selectedProgram) {
        EMU_SetTrackProgramAddress(&g_list.selectedAddress);
        EMU_BuildAddressPopupMenu();
      }
      return 1;
    case kEvSelect: {
      // Cleared first, so that a click on a line without an entry removes the selection.
      g_list.selected = -1;
      g_list.selectedProgram = false;
      if (st) {
        const int index = EntryOfRow(*st, PERF_Settings(), WIN_Pointer().contentLine);
        if (index >= 0) {
          const PerfEntry& e = st->entries[static_cast<std::size_t>(index)];
          g_list.selected = index;
          // An entry in state kPerfShownOnly supplies its address through shownRange and not
          // through start.
          g_list.selectedAddress = e.state == kPerfShownOnly ? AddressValue{e.shownRange[0], e.shownRange[1]}
                                                              : AddressValue{e.start, e.startAccess};
          g_list.selectedProgram = PERF_Settings().modeClass == 1 && e.HasRange();
        }
      }
      WIN_SetInputFocus(w);
      return 1;
    }
    case kEvTreeToggle:
    case kEvOpen:
      if (st && PERF_Settings().mode == PerfMode::Tree) {
        // A tree line opens or closes; the entries follow the tree.
        const int row = WIN_Pointer().contentLine;
        // The pointer can be below the last tree line, where there is nothing to open.
        if (row >= 0 && row < st->treeModel.Count()) {
          SYMLIST_ExpandItems(st->treeModel, row, 0);
          PERF_FillFromTree();
          w.redraw |= kRedrawFull;
        }
        return 1;
      }
      // Outside TREE mode there is nothing to toggle, while the open event goes on to show the
      // code at the selected address.
      if (event == kEvTreeToggle) return 1;
      if (g_list.selectedProgram) {
        char text[64] = {};
        // A copy, so that the access bit added for the running target does not stay in the shared
        // selection.
        AddressValue a = g_list.selectedAddress;
        if (EMU_RunState() != 0) a.access |= 0x80000000u;  // the run-time access while the target runs
        const int n = EMU_FormatAddress(text, &a);
        RunCommand("d.l " + std::string(text, static_cast<std::size_t>(std::max(n, 0))));
      }
      return 1;
    case kEvTrack:
      if (g_list.selectedProgram) {
        EMU_SetTrackProgramAddress(&g_list.selectedAddress);
        EMU_SetTrackDataAddress(&g_list.selectedAddress);
        // Window and address are remembered together, so that PERF_ListTick can recognise a track
        // address that this window set itself.
        g_list.trackSetter = &w;
        g_list.trackSet = g_list.selectedAddress;
      }
      return 1;
    default:
      return 0;
  }
}

// ---- Opening ------------------------------------------------------------------------------

std::vector<int> PERF_ListWindowItems(const WindowRecord& window) {
  const ListWindow* list = ListOf(window);
  return list ? list->items : std::vector<int>{};
}

void PERF_SetListWindowItems(WindowRecord& window, const std::vector<int>& items) {
  ListWindow* list = ListOf(window);
  if (!list) return;
  list->items = items;
  // Column table and content width are derived from the items and have to be renewed with them, or
  // drawing and scrolling would use the old layout.
  window.columns = PERF_ColumnTable(items);
  window.contentWidth = std::max(LineLength(*list), kStatusWidth);
  window.redraw |= kRedrawFull | kRedrawHeaderSizes;
}

void PERF_RequestGoto(WindowRecord& window, const AddressValue& address) {
  ListWindow* list = ListOf(window);
  if (!list) return;
  // Just notes the request; the next draw scrolls to the row, and a second request before that
  // replaces the first.
  list->gotoPending = true;
  list->gotoAddress = address;
}

void PERF_SetListTracking(WindowRecord& window, int track) {
  if (ListWindow* list = ListOf(window)) {
    list->track = track;
    window.redraw |= kRedrawFull;
  }
}

int PERF_ListTracking(const WindowRecord& window) {
  const ListWindow* list = ListOf(window);
  return list ? list->track : 0;
}

WindowRecord* PERF_OpenListWindow(const std::vector<int>& items, int track) {
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefWideAttributes, kLeftWidth, 3, kLeftWidth, 2, 0);
  if (!w) return nullptr;
  auto& ws = g_list.windows;
  // A reusable window may come back with a record that already served a list. Its old entry has to
  // go, because ListOf returns the first match and would find the old one ahead of the new.
  ws.erase(std::remove_if(ws.begin(), ws.end(), [&](const ListEntry& e) { return e.window == w; }), ws.end());
  ws.push_back(ListEntry{w, std::make_unique<ListWindow>()});
  UpdateSamplerRegistration();
  ListWindow& list = *ws.back().list;
  list.items = items;
  list.track = track;
  w->draw = &PERF_DrawList;
  w->update = &PERF_ListTick;
  w->close = &CloseList;
  w->elementCommand = &PERF_ListEvent;
  w->statusPainter = &ShowSelection;
  w->helpKey = kHelpKeyPerfList;
  w->buttonTable = g_localMenu;
  w->localTables[0] = g_popupMenu;
  w->columns = PERF_ColumnTable(items);
  w->contentWidth = std::max(LineLength(list), kStatusWidth);
  // The left header adds its 23 cells: the default items ask for 23 + 102 = 125.
  w->requestedWidth = kLeftWidth + w->contentWidth;
  w->redraw |= kRedrawFull;
  // Comes last, so that the list record, the callbacks and the column table are in place before
  // the window is opened.
  WIN_Open();
  return w;
}

int PERF_CmdList(std::uintptr_t) {
  if (PERF_Settings().mode == PerfMode::Istat) {
    // The instruction statistic's list of the samples, with the rest of the line.
    ISTAT_State().commandSource = kIstatSourcePerf;
    return ISTAT_OpenList(0);
  }
  int track = 0;
  const std::vector<int> items = PERF_ParseListItems(&track);
  PERF_OpenListWindow(items, track);
  return 1;
}

int PERF_CmdListConfig(std::uintptr_t) {
  // Uses the same parser as PERF.List; with the null pointer a "/Track" on the line is accepted
  // but its value is not passed on.
  const std::vector<int> items = PERF_ParseListItems(nullptr);
  PERF_ApplyListConfig(items);
  return 1;
}
