// GROUP.List and the group dialog.
//
// The list shows the group table as a tree: a summary line per group name
// with its members below it, "other" after the address groups, then the task
// groups.  Clicks, menus, the toolbar and the dialog's buttons change the
// table by running GROUP commands as commands of their window, so that every
// change reaches the command processor's error reporting and STOre; the only
// direct change is the dialog's removal of the entry it edits before Ok
// creates its replacement.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "rtos/task.h"
#include "symbols/symbrowse.h"
#include "symbols/symdisplay.h"
#include "symbols/sympath.h"
#include "tools/hist.h"
#include "trace/group.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// ---- List window ------------------------------------------------------------------------------

// Window events.
constexpr int kEvMenu = 1;
constexpr int kEvMenuUnfocused = 114;  // the context menu of a window without the input focus
constexpr int kEvSelect = 2;
constexpr int kEvOpen = 4;
constexpr int kEvDelete = 16;
constexpr int kEvDelete2 = 18;
constexpr int kEvChange = 20;
constexpr int kEvAccepted = 100;
constexpr int kEvField = 102;

// Column categories of the state.
constexpr int kColNone = -1;
constexpr int kColName = 0;
constexpr int kColMarker = 1;
// The three flag columns hold consecutive values, and ListEvent relies on it: a category minus
// kColEnable plus 2 is the action number of GROUP_ListMenuAction. Hide is 4, so 4 - 3 + 2 gives
// action 3.
constexpr int kColEnable = 3;  // hide 4, merge 5
constexpr int kColMerge = 5;
constexpr int kColColour = 6;

// Widths of the columns, separators included.
constexpr int kLeftWidth = 2;
constexpr int kNameWidth = 33;
constexpr int kFlagWidth = 7;
// Top bit or-ed into a width in the column table that GROUP_ListCmd sets up. NameWidth masks it
// off before it uses a width as a number of cells.
constexpr std::int32_t kFixedColumn = static_cast<std::int32_t>(0x80000000u);

// Cells.
constexpr std::uint32_t kHeaderSeparator = 0xCC10;
constexpr std::uint32_t kBodySeparator = 0x7E10;
constexpr std::uint32_t kMarkerEnd = 0xC410;
constexpr std::uint32_t kBlankCell = 0x7E20;
constexpr std::uint32_t kExpanded = 0x0300562D;
constexpr std::uint32_t kCollapsed = 0x0300562B;
constexpr std::uint32_t kTreeLine = 0x03005627;
constexpr std::uint32_t kAttrDisabled = 0x7E00;
constexpr std::uint8_t kCheckMark = 0x1F;

constexpr int kMinLines = 5;

// Shared by drawing, events, menus and the dialog. Its entry pointers are valid for one build of
// the table, so the code here reaches it through State(), which drops them when the table was
// rebuilt.
GroupListState g_state;

void ResetList() { g_state = GroupListState{}; }
KvnResetRegistration g_listReset(ResetList);

// The state as of the current table: a rebuild since the selection was
// taken makes the selection and the edited entry point at nothing.
GroupListState& State() {
  if (g_state.stamp != GROUP_RebuildCount()) {
    // The stored range keeps its old addresses here; rangeSelected is the guard that readers must
    // test before they use rangeStart or rangeEnd.
    g_state.selected = nullptr;
    g_state.edited = nullptr;
    g_state.selectedLine = -1;
    g_state.column = kColNone;
    g_state.rangeSelected = false;
    g_state.stamp = GROUP_RebuildCount();
  }
  return g_state;
}

// All three tests are needed: a member that carries the name "other" is no summary, and a summary
// of that name with a different treeState is treated as an ordinary group.
bool IsOther(const GroupEntry& e) { return e.summary && std::strcmp(e.name, "other") == 0 && e.treeState == 2; }

// Serves both as display text and as a command argument; the quotes mark where the name ends when
// more text follows on the command line.
std::string Quoted(const GroupEntry& e) { return '"' + std::string(e.name) + '"'; }

std::string EntryText(const GroupEntry& e, GroupTextMode mode) {
  return e.task ? GROUP_FormatTask(e, mode) : GROUP_FormatRange(e, mode);
}

// The target of a menu action: the group for a summary line, else the
// member's range or task.
std::string Target(const GroupEntry& e) { return e.summary ? Quoted(e) : EntryText(e, GroupTextMode::Plain); }

int ListCount() { return static_cast<int>(GROUP_List().size()); }

// Gives null for a line above or below the table, which happens in normal use: the window can be
// taller than the list, and a click can land on an empty line.
GroupEntry* EntryAt(int line) {
  const auto& list = GROUP_List();
  if (line < 0 || line >= static_cast<int>(list.size())) return nullptr;
  return list[static_cast<std::size_t>(line)];
}

// Includes the separator. With no stored width the default 33 applies; otherwise the fixed-width
// bit is removed and the result is at least 1, so that callers can subtract the separator without
// going negative.
int NameWidth(const WindowRecord& w) {
  if (w.columns.empty() || w.columns[0] == -1) return kNameWidth;
  return std::max<int>(w.columns[0] & 0x7FFFFFFF, 1);
}

int FlagsStart(const WindowRecord& w) { return NameWidth(w); }
// With the default name width the flags take columns 33 to 53 and the colour starts at 33 + 3 * 7
// = 54.
int ColourStart(const WindowRecord& w) { return NameWidth(w) + 3 * kFlagWidth; }

int ListDraw(WindowRecord& w);
void ListUpdate(WindowRecord& w);
int ListEvent(WindowRecord& w, int code);
void ListStatus();

// The draw function identifies a list window, so several of them can be open and be recognised
// without comparing names.
bool IsListWindow(const WindowRecord* w) { return w && w->draw == &ListDraw; }

int Run(const std::string& command) { return WIN_ExecWindowCommand(command.c_str()); }

// The list window a menu entry or toolbar button belongs to becomes current
// for its command.
void MakeListCurrent() {
  // A list that is already current stays so. Otherwise the list that got the last event takes
  // over, which is why ListEvent records its window before doing anything else. If neither is a
  // list, the current window is left as it is.
  WindowRecord* w = WIN_Current();
  if (IsListWindow(w)) return;
  if (WindowRecord* last = WIN_LastEventWindow(); IsListWindow(last)) WIN_SetCurrent(last);
}

// The toolbar: each button runs its command.
const char* const kToolbarCommands[] = {"GROUP.Delete", "GROUP.DISable", "GROUP.ENable", "GROUP.HIDE",
                                        "GROUP.SHOW",   "STOre * GROUP", "DO *",          "GROUP.Create",
                                        "GROUP.CreateTask"};

int ToolbarButton(std::uintptr_t index) {
  // The index is a position in kToolbarCommands, so that table and the numbers in g_toolbar have
  // to be changed together.
  if (index >= std::size(kToolbarCommands)) return 0;
  MakeListCurrent();
  return Run(kToolbarCommands[index]);
}

CommandEntry Button(const char* label, std::uintptr_t index) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, index, &ToolbarButton, nullptr};
}

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_toolbar[] = {
    Button("[:removeall]Delete All", 0), Button("[:off]Disable All", 1),      Button("[:on]Enable All", 2),
    Button("[:off]Hide All", 3),         Button("[:on]Show All", 4),          Button("[:save]Store...", 5),
    Button("[:load]Load...", 6),         Button("[:newgroup]Create...", 7),   Button("[:newgroup]Create Task...", 8),
    kEnd,
};

// The context menus.
int MenuAction(std::uintptr_t action) {
  // GROUP_ListMenuAction runs its commands in the current window, so the list has to be made
  // current before the call.
  MakeListCurrent();
  return GROUP_ListMenuAction(static_cast<int>(action));
}

// The value of the menu row, not its label, picks the name from kGroupColourNames. The command
// names the group, so choosing a colour on a member's line addresses the whole group.
int MenuColour(std::uintptr_t colour) {
  MakeListCurrent();
  const GroupEntry* e = State().selected;
  if (!e || colour >= static_cast<std::uintptr_t>(kGroupColours)) return 0;
  return Run("GROUP.COLOR " + Quoted(*e) + " " + kGroupColourNames[colour]);
}

CommandEntry Item(const char* label, CommandHandler handler, std::uintptr_t value) {
  return CommandEntry{kPopupItem, nullptr, nullptr, label, value, handler, nullptr};
}

// Rows of the "Group" menu.
enum GroupMenuRow : int { kRowTitle, kRowChange, kRowDelete, kRowEnable, kRowHide, kRowMerge };

// The window system adds a separator and the address menu "here" (the
// window's second local table).
CommandEntry g_groupMenu[] = {
    {kPopupTitle, nullptr, nullptr, "Group", 0, nullptr, nullptr},
    Item("[:newgroup]Change...", &MenuAction, 0),
    Item("[:remove]Delete", &MenuAction, 1),
    Item("Enable", &MenuAction, 2),
    Item("Hide", &MenuAction, 3),
    Item("Merge", &MenuAction, 4),
    kEnd,
};

// The row values 0 to 16 are indexes into kGroupColourNames; MenuColour rejects a value outside
// that table.
CommandEntry g_colourMenu[] = {
    {kPopupTitle, nullptr, nullptr, "Group Color", 0, nullptr, nullptr},
    Item("[:colornone]NONE", &MenuColour, 0),
    Item("[:colorblack]BLACK", &MenuColour, 1),
    Item("[:colormaroon]MAROON", &MenuColour, 2),
    Item("[:colorgreen]GREEN", &MenuColour, 3),
    Item("[:colorolive]OLIVE", &MenuColour, 4),
    Item("[:colornavy]NAVY", &MenuColour, 5),
    Item("[:colorpurple]PURLE", &MenuColour, 6),
    Item("[:colorteal]TEAL", &MenuColour, 7),
    Item("[:colorsilver]SILVER", &MenuColour, 8),
    Item("[:colorgrey]GREY", &MenuColour, 9),
    Item("[:colorred]RED", &MenuColour, 10),
    Item("[:colorlime]LIME", &MenuColour, 11),
    Item("[:coloryellow]YELLOW", &MenuColour, 12),
    Item("[:colorblue]BLUE", &MenuColour, 13),
    Item("[:colorfuchsia]FUCHSIA", &MenuColour, 14),
    Item("[:coloraqua]AQUA", &MenuColour, 15),
    Item("[:colorwhite]WHITE", &MenuColour, 16),
    kEnd,
};

// Clearing matters as much as setting: the menu tables are static and still hold the check marks
// of the entry they were last opened for.
void SetChecked(CommandEntry& row, bool on) {
  row.flags = on ? (row.flags | kPopupChecked) : (row.flags & ~kPopupChecked);
}

// ---- Drawing ----------------------------------------------------------------------------------

// A text in a field of width cells (the separator not included): cut at
// the field's end, padded with blanks.
void Field(std::string_view text, int width) {
  // A column narrowed to its separator leaves no room and writes nothing. In a field of 32 cells
  // "group" is followed by 27 blanks, while a text of 40 characters loses its last 8.
  if (width <= 0) return;
  const int n = std::min(static_cast<int>(text.size()), width);
  WIN_PutTextView(text.substr(0, static_cast<std::size_t>(n)));
  WIN_PrintRepeated(' ', width - n);
}

void Header(WindowRecord& w) {
  // The titles belong to the top header area, which does not cover the marker column; the blanks
  // above that column are written separately through the raw area.
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, 1);
  WIN_SetAttribute(kAttrHeader);
  WIN_PrintRepeated(' ', kLeftWidth);
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  // The width includes the separator, so the text gets one cell less and the separator cell
  // completes the column. BodyLine divides its columns the same way, which keeps titles and values
  // aligned.
  const auto title = [](const char* text, int width) {
    Field(text, width - 1);
    WIN_PutCell(kHeaderSeparator);
  };
  title("group", NameWidth(w));
  title("enable", kFlagWidth);
  title("hide  ", kFlagWidth);
  title("merge ", kFlagWidth);
  title("color ", kFlagWidth);
  WIN_ClearToEol(kAttrHeader | ' ');
}

// The name column of an entry: the tree cells and the name of a summary,
// the indented range or task of a member.
void NameCells(const GroupEntry& e, int width) {
  std::vector<std::uint32_t> cells;
  // This test has to come before the one for summaries, because "other" is a summary too but gets
  // blanks in place of the tree cells.
  if (IsOther(e)) {
    cells = {kBlankCell, kBlankCell};
  } else if (e.summary) {
    cells = e.treeState == 0 ? std::vector<std::uint32_t>{kCollapsed, kTreeLine}
                             : std::vector<std::uint32_t>{kExpanded, kTreeLine};
  } else {
    // Four blanks indent a member two cells deeper than a summary's name, which starts after two
    // tree cells.
    cells = {kBlankCell, kBlankCell, kBlankCell, kBlankCell};
  }
  const std::string text = e.summary ? Quoted(e) : EntryText(e, GroupTextMode::Display);
  // In a very narrow column the tree cells themselves are cut: with width 3 a member gets three
  // blanks, and Field is left with width 0 and writes nothing.
  const int lead = std::min(static_cast<int>(cells.size()), width);
  WIN_PutCells(cells.data(), lead);
  Field(text, width - lead);
}

void FlagField(int value) {
  // Three blanks, the mark and two blanks fill the same six cells as the unset case, so the
  // separator stays in place.
  if (value) {
    WIN_PutString("   ");
    WIN_PutChar(kCheckMark);
    WIN_PutString("  ");
  } else {
    WIN_PrintRepeated(' ', kFlagWidth - 1);
  }
  WIN_PutCell(kBodySeparator);
}

// A null entry still draws its separators with empty columns, so the grid continues below the last
// entry and text left there from an earlier draw is overwritten.
void BodyLine(WindowRecord& w, const GroupEntry* e) {
  const std::uint32_t attribute = e && e->enabled == 0 ? kAttrDisabled : kAttrPlain;
  WIN_SetAttribute(attribute);
  const int nameWidth = NameWidth(w);
  if (e)
    NameCells(*e, nameWidth - 1);
  else
    WIN_PrintRepeated(' ', nameWidth - 1);
  WIN_PutCell(kBodySeparator);
  FlagField(e ? e->enabled : 0);
  FlagField(e ? e->hidden : 0);
  FlagField(e ? e->merged : 0);
  // Colour 0 is shown as an empty cell instead of its name, and an index outside the table is
  // shown the same way.
  const char* colour = e && e->colour > 0 && e->colour < kGroupColours ? kGroupColourNames[e->colour] : "";
  WIN_PutString(colour);
  WIN_PrintRepeated(' ', kFlagWidth - 1 - static_cast<int>(std::strlen(colour)));
  WIN_PutCell(kBodySeparator);
  // Back to plain before the rest of the line is cleared, so that the attribute of a disabled
  // entry ends with its last column.
  WIN_SetAttribute(kAttrPlain);
  WIN_ClearToEol(' ');
}

void MarkerCell(const GroupEntry* e) {
  WIN_SetAttribute(kAttrPlain);
  // A task entry is looked up by the offset of its start, an address entry by the full start
  // address.
  if (e && e->task)
    GROUP_SetColorOfTask(e->start.offset);
  else if (e)
    GROUP_SetColorOfAddress(e->start);
  else
    WIN_PutChar(' ');
  // The column is set explicitly, so the end cell lands in column 1 whatever the branch above has
  // written.
  WIN_SetColumn(kLeftWidth - 1);
  WIN_PutCell(kMarkerEnd);
}

int ListDraw(WindowRecord& w) {
  // Taken first, so that a selection from before a table rebuild is dropped before the highlight
  // is decided below.
  GroupListState& s = State();
  const int count = ListCount();
  // The sizes are set anew on each draw because a command may have changed the table. An empty
  // table counts as one line, which is drawn blank.
  w.contentHeight = std::max(count, 1);
  w.contentWidth = NameWidth(w) + 4 * kFlagWidth;
  Header(w);
  WIN_SelectArea(kAreaBody);
  const int first = std::max(WIN_Cursor().firstLine, 0);
  // Not limited to the table's length: lines past the end get a null entry and are drawn empty.
  const int last = WIN_Cursor().lastLine;
  for (int line = first; line <= last; ++line) {
    const GroupEntry* e = EntryAt(line);
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, line);
    MarkerCell(e);
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, line);
    BodyLine(w, e);
  }
  // A selection in the name column highlights the whole line. One in the colour column covers that
  // field without its separator, columns 54 to 59 at the default widths. In the marker and flag
  // columns nothing is highlighted, and a highlight left from before is removed.
  if (s.selected && s.selectedLine >= 0 && s.column == kColName)
    WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), s.selectedLine);
  else if (s.selected && s.selectedLine >= 0 && s.column == kColColour)
    WIN_SetSelection(w, ColourStart(w), ColourStart(w) + kFlagWidth - 2, s.selectedLine);
  else if (w.highlight.selFirst >= 0)
    WIN_EndSelection(w);
  return last < count - 1 ? 2 : 1;
}

void ListUpdate(WindowRecord& w) {
  if (EMU_UpdateFlags() & 0x6000u) w.redraw |= kRedrawFull;
}

// ---- Events -----------------------------------------------------------------------------------

int ColumnCategory(const WindowRecord& w, int column) {
  if (column < 2) return kColMarker;
  if (column < NameWidth(w)) return kColName;
  // Integer division maps the column to a flag. At the default width column 45 gives (45 - 33) / 7
  // = 1, the hide column; from column 54 on the quotient is 3 or more and counts as colour.
  const int flag = (column - FlagsStart(w)) / kFlagWidth;
  if (flag < 3) return kColEnable + flag;
  return kColColour;
}

// Selects the pointed line; false when it holds no entry.
bool SelectPointed(WindowRecord& w) {
  // Entry, line and column are replaced together, and a click on an empty line clears all of them,
  // so later events and menu actions do not work on the previous entry.
  GroupListState& s = State();
  const WinPointer& p = WIN_Pointer();
  GroupEntry* e = EntryAt(p.contentLine);
  s.selected = e;
  s.selectedLine = e ? p.contentLine : -1;
  s.column = e ? ColumnCategory(w, p.contentColumn) : kColNone;
  s.rangeSelected = false;
  w.redraw |= kRedrawFull;
  if (!e) return false;
  // Task entries and "other" have no address range of their own. For the rest, summaries included,
  // the entry's start and end become the range used by the status line, the tracking and the
  // address menu.
  if (!e->task && !IsOther(*e)) {
    s.rangeSelected = true;
    s.rangeStart = e->start;
    s.rangeEnd = e->end;
    EMU_SelectRange(e->start, e->end, w.number);
  }
  return true;
}

// Prepares the context menu of the pointed column.
void ChooseMenu(WindowRecord& w) {
  GroupListState& s = State();
  // Cleared first, because a click on a flag, on the marker or on an empty line sets no table and
  // would otherwise bring up the menu of the previous click.
  w.localTables[0] = nullptr;
  w.localTables[1] = nullptr;
  if (s.column == kColName && s.selected) {
    // The address menu is built anew before rows are disabled: the loop below sets the disabled
    // bit, and nothing here clears it again.
    EMU_BuildAddressPopupMenu();
    // Without a range, as for a task or "other", the rows from kAmGoBackTill on have no address to
    // work with.
    if (!s.rangeSelected)
      for (int r = kAmGoBackTill; r < kAmRows; ++r) EMU_AddressPopupMenu[r].flags |= kPopupDisabled;
    SetChecked(g_groupMenu[kRowEnable], s.selected->enabled != 0);
    SetChecked(g_groupMenu[kRowHide], s.selected->hidden != 0);
    SetChecked(g_groupMenu[kRowMerge], s.selected->merged != 0);
    w.localTables[0] = g_groupMenu;
    w.localTables[1] = EMU_AddressPopupMenu;
  } else if (s.column == kColColour && s.selected) {
    w.localTables[0] = g_colourMenu;
  }
}

std::string AddressText(const AddressValue& a) {
  char text[96];
  const int n = EMU_FormatAddress(text, &a);
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

int ListEvent(WindowRecord& w, int code) {
  // Has to precede the event itself: menu and toolbar handlers run later, without a window
  // argument, and find their list through this record.
  WIN_SetLastEventWindow(&w);
  switch (code) {
    case kEvMenu:
    case kEvMenuUnfocused:
      // The result is ignored on purpose: a menu event on an empty line counts as handled, and
      // ChooseMenu then leaves both tables null.
      SelectPointed(w);
      ChooseMenu(w);
      return 1;
    case kEvSelect:
      // A click below the last entry reports 0 and does not take the input focus, though the old
      // selection is gone by then.
      if (!SelectPointed(w)) return 0;
      WIN_SetInputFocus(w);
      return 1;
    case kEvAccepted: {
      GroupListState& s = State();
      if (!s.rangeSelected) return 0;
      EMU_SetTrackProgramAddress(&s.rangeStart);
      return 1;
    }
    case kEvField: {
      // Pressing a flag toggles it through the action of the "Group" menu. The marker, name and
      // colour columns are refused here; name and colour have their own handling under kEvOpen.
      const int column = State().column;
      if (column < kColEnable || column > kColMerge || !State().selected) return 0;
      GROUP_ListMenuAction(column - kColEnable + 2);
      return 1;
    }
    case kEvOpen: {
      GroupListState& s = State();
      if (!s.selected) return 0;
      if (s.column == kColName && s.rangeSelected) {
        Run("Data.List " + AddressText(s.rangeStart));
        return 1;
      }
      if (s.column == kColColour) {
        // Opening the colour field steps to the next colour: 3 becomes 4, and the last one wraps
        // to 0, which is no colour.
        const int next = s.selected->colour >= kGroupColours - 1 ? 0 : s.selected->colour + 1;
        // The command can rebuild the table and so invalidate the selected entry; the complete
        // text is built before the call, and the entry is not touched after it.
        Run("GROUP.COLOR " + Quoted(*s.selected) + " " + kGroupColourNames[next]);
        return 1;
      }
      return 0;
    }
    case kEvDelete:
    case kEvDelete2:
      // Deletion needs the name column, so a delete key pressed while a flag or the colour is
      // selected removes nothing.
      if (State().column != kColName || !State().selected) return 0;
      GROUP_ListMenuAction(1);
      return 1;
    case kEvChange:
      if ((State().column != kColName && State().column != kColColour) || !State().selected) return 0;
      GROUP_ListMenuAction(0);
      return 1;
    default: return 0;
  }
}

// The selected range and the symbol at its start.
void ListStatus() {
  // The status line belongs to the window with the focus; without this test a list in the
  // background would write its range there.
  if (!IsListWindow(WIN_FocusWindow())) return;
  const GroupListState& s = State();
  if (!s.rangeSelected) return;
  EMU_PrintAddressRange(s.rangeStart, s.rangeEnd);
  WIN_PutString("  ");
  SYM_PrintAddressSymbol(s.rangeStart, 60);
}

// ---- Dialog -----------------------------------------------------------------------------------

enum DialogElement : int {
  // These numbers tell DialogValue which element is calling. They start at 1 because frames are
  // built with number 0 and have no value callback.
  kElName = 1,
  kElRange,
  kElSymbols,
  kElTask,
  kElEnable,
  kElHide,
  kElMerge,
  kElColour,
  kElOk,
  kElSet,
  kElDelete,
  kElCancel,
};

// Element kinds: a titled frame, a text field, an edit field with a list
// (the history, the task names), a pull-down list, a check box, buttons and
// the default button.
constexpr int kKindFrame = 4;
constexpr int kKindField = 5;
constexpr int kKindRangeField = 44;
constexpr int kKindTaskField = 38;
constexpr int kKindPullDown = 20;
constexpr int kKindCheck = 1;
constexpr int kKindButton = 3;
constexpr int kKindDefault = 27;

// Enable bits of the elements: always, address groups, task groups.
constexpr std::uint16_t kShowAlways = 1;
// Address and task elements occupy the same rows of the dialog. GROUP_OpenDialog puts one of these
// two bits into the window's mask, so one set is shown at a time.
constexpr std::uint16_t kShowAddress = 2;
constexpr std::uint16_t kShowTask = 4;

constexpr std::size_t kNameFieldMax = 40;
constexpr std::size_t kRangeTextMax = 4096;
constexpr std::size_t kAppendLimit = 4100;
constexpr std::size_t kTaskNamesMax = 4094;
constexpr int kDialogWidth = 53;
constexpr int kDialogHeight = 11;

// The elements keep pointers into colourList, historyList and taskList, and the window points at
// the elements, so none of these may change while the dialog is open. The name and text are
// fetched through DialogValue on demand and can change at any time.
struct DialogState {
  std::string name;
  std::string text;  // ranges, or the tasks of a task group
  bool enable = true;
  bool hide = false;
  bool merge = false;
  int colour = 0;
  bool task = false;
  std::string colourList;
  std::string historyList;
  std::string taskList;
  std::vector<ElementEntry> elements;
};
DialogState g_dlg;
void ResetDialog() { g_dlg = DialogState{}; }
KvnResetRegistration g_dialogReset(ResetDialog);

// Carries a text and no handler; a press on the element arrives at DialogValue instead.
CommandEntry Label(const char* text) { return CommandEntry{kCmdCommand, nullptr, nullptr, text, 0, nullptr, nullptr}; }

struct DialogLabels {
  CommandEntry symbols = Label("[:symbols]");
  CommandEntry enable = Label("Enable"), hide = Label("Hide"), merge = Label("Merge");
  CommandEntry ok = Label("Ok"), set = Label("Set"), del = Label("Delete"), cancel = Label("Cancel");
};
// Static because the elements store the addresses of these labels for as long as the dialog is
// open.
DialogLabels g_labels;

WindowRecord* DialogWindow() { return WIN_FindByOwner(kGroupDialogId); }

void CloseDialog() {
  if (WindowRecord* w = DialogWindow()) WIN_Close(*w);
}

void RedrawDialog() {
  if (WindowRecord* w = DialogWindow()) w->redraw |= kRedrawFull;
}


// Null means that the element is no check box; DialogValue uses that as its test before it reads
// or toggles a flag.
bool* FlagOf(int number) {
  switch (number) {
    case kElEnable: return &g_dlg.enable;
    case kElHide: return &g_dlg.hide;
    case kElMerge: return &g_dlg.merge;
    default: return nullptr;
  }
}

bool TaskFieldEnabled() { return TASK_HasContextService(); }

// The symbol browser appends the path of each chosen symbol.
void AppendSymbol(const SymbolRecord* symbol) {
  if (!symbol) return;
  char path[kSymPathComponentMax];
  const int n = SYM_FormatSymbolPath(path, sizeof path, symbol);
  if (n <= 0) return;
  // The new text is assembled in a copy, so a symbol that would make it too long is dropped whole
  // and the field keeps its contents, without a path cut in the middle.
  std::string text = g_dlg.text;
  if (!text.empty()) text += ' ';
  text.append(path, static_cast<std::size_t>(n));
  if (text.size() >= kAppendLimit) return;
  g_dlg.text = std::move(text);
  RedrawDialog();
}

void OpenSymbolBrowser() {
  SymBrowseRequest q;
  q.flags = kBrowseModules;
  // A text with a wildcard serves as the search pattern. Any other text is taken as a list under
  // construction, and the browser starts without a pattern.
  if (g_dlg.text.find_first_of("*?") != std::string::npos) q.pattern = g_dlg.text;
  q.callback = &AppendSymbol;
  // A button press runs no command: the browse window is named here, so
  // that it is not taken for the window of the command that ran last.
  WIN_SetDefiningCommand(q.pattern.empty() ? "sYmbol.Browse" : "sYmbol.Browse " + q.pattern, q.helpKey);
  SYM_Browse(q);
}

void ChooseTask(const std::string& chosen) {
  // The field returning its present text changes nothing; otherwise the choice is added after a
  // blank, so "A" and the choice "B" give "A B".
  if (chosen == g_dlg.text) return;
  g_dlg.text += ' ';
  g_dlg.text += chosen;
  if (g_dlg.text.size() > kRangeTextMax) g_dlg.text.resize(kRangeTextMax);
}

// The comparison is exact, including case. For an unknown keyword the result is -1, and the dialog
// keeps its present colour.
int ColourIndex(std::string_view keyword) {
  for (int i = 0; i < kGroupColours; ++i)
    if (keyword == kGroupColourNames[i]) return i;
  return -1;
}

// One callback serves all elements except the frames: it reports state and text when asked, and
// carries out the input or press on a command call. The task field is the one element that can be
// disabled, and it then ignores input.
int DialogValue(const ElementEntry& e, ElementValueArgs& args) {
  if (args.call == ElementCall::Query) return 1;
  const int disabled = e.number == kElTask && !TaskFieldEnabled() ? 2 : 0;
  switch (args.call) {
    case ElementCall::State:
      if (bool* f = FlagOf(e.number)) return *f ? 1 : 0;
      return disabled;
    case ElementCall::Text:
      if (disabled) args.state = 3;
      switch (e.number) {
        case kElName: return WIN_PutElementText(args, g_dlg.name);
        case kElRange:
        case kElTask: return WIN_PutElementText(args, g_dlg.text);
        case kElColour: return WIN_PutElementText(args, kGroupColourNames[std::clamp(g_dlg.colour, 0, kGroupColours - 1)]);
        default: return WIN_PutElementText(args, WIN_ElementLabel(e));
      }
    case ElementCall::Command: {
      if (disabled) return 0;
      // A call may come without a text; it is then treated as an empty one, which clears the name
      // or range field.
      const std::string text = args.text ? args.text : "";
      switch (e.number) {
        case kElName: g_dlg.name = text.substr(0, kNameFieldMax); return 0;
        case kElRange: g_dlg.text = text.substr(0, kRangeTextMax); return 0;
        case kElTask: ChooseTask(text); return 0;
        case kElColour:
          if (const int i = ColourIndex(text); i >= 0) g_dlg.colour = i;
          return 0;
        case kElSymbols: OpenSymbolBrowser(); return 0;
        case kElOk: GROUP_DialogButton(GroupDialogButton::Ok); return 0;
        case kElSet: GROUP_DialogButton(GroupDialogButton::Set); return 0;
        case kElDelete: GROUP_DialogButton(GroupDialogButton::Delete); return 0;
        case kElCancel: CloseDialog(); return 0;
        default:
          // A press carries no new value for a check box, so the flag is inverted.
          if (bool* f = FlagOf(e.number)) *f = !*f;
          return 0;
      }
    }
    default: return 0;
  }
}

ElementEntry El(const CommandEntry* label, int kind, int number, int row, int column, int width,
                std::uint32_t word = 0, std::uint16_t enable = kShowAlways) {
  ElementEntry e = WIN_PlacedElement(kind, number, nullptr, row, column, width, label, &DialogValue, word);
  e.enable = enable;
  // Marks an element without a last row of its own; Frame replaces it with the row where its
  // border ends.
  e.endRow = -1;
  return e;
}

ElementEntry Frame(const char* title, int row, int lastRow, std::uint16_t enable = kShowAlways) {
  ElementEntry e = El(nullptr, kKindFrame, 0, row, 0, kDialogWidth, 0, enable);
  e.value = nullptr;
  e.text = title;
  e.endRow = static_cast<std::int16_t>(lastRow);
  return e;
}

// The list texts must be complete before this runs, because their c_str() pointers are stored here
// and a later change to a string could leave them dangling.
void BuildElements() {
  std::vector<ElementEntry>& l = g_dlg.elements;
  DialogLabels& t = g_labels;
  l.clear();
  l.push_back(Frame("name", 0, 2));
  l.push_back(El(nullptr, kKindField, kElName, 1, 1, 40, kNameFieldMax));

  l.push_back(Frame("addressrange(s)", 3, 5, kShowAddress));
  ElementEntry range = El(nullptr, kKindRangeField, kElRange, 4, 1, 46, kRangeTextMax, kShowAddress);
  range.text = g_dlg.historyList.c_str();
  l.push_back(range);
  l.push_back(El(&t.symbols, kKindButton, kElSymbols, 4, 48, 4, 0, kShowAddress));

  l.push_back(Frame("task(s)", 3, 5, kShowTask));
  ElementEntry task = El(nullptr, kKindTaskField, kElTask, 4, 1, 51, kRangeTextMax, kShowTask);
  task.text = g_dlg.taskList.c_str();
  l.push_back(task);

  l.push_back(Frame("options", 6, 8));
  l.push_back(El(&t.enable, kKindCheck, kElEnable, 7, 1, 10));
  l.push_back(El(&t.hide, kKindCheck, kElHide, 7, 12, 10));
  l.push_back(El(&t.merge, kKindCheck, kElMerge, 7, 23, 10));
  ElementEntry colour = El(nullptr, kKindPullDown, kElColour, 7, 36, 14);
  colour.text = g_dlg.colourList.c_str();
  l.push_back(colour);

  l.push_back(El(&t.ok, kKindDefault, kElOk, 10, 1, 12));
  l.push_back(El(&t.set, kKindButton, kElSet, 10, 14, 12));
  l.push_back(El(&t.del, kKindButton, kElDelete, 10, 27, 12));
  l.push_back(El(&t.cancel, kKindButton, kElCancel, 10, 40, 12));
  // The empty element ends the table: the window gets just a pointer to the first element and no
  // count.
  l.push_back(ElementEntry{});
}

// The history of the range field: addresses and ranges.
std::string HistoryList() {
  std::string out, ranges;
  HIST_GetListText(kHistListAddress, out);
  // The byte 1 separates the two lists and is added when there are addresses before it, so the
  // result does not start with a separator.
  if (HIST_GetListText(kHistListRange, ranges)) out += (out.empty() ? "" : "\x01") + ranges;
  return out;
}

// A single range operator anywhere makes the whole text a range: "0x1000--0x1FFF" goes to the
// range history, "main" to the address history.
bool HoldsRange(const std::string& text) {
  return text.find("--") != std::string::npos || text.find("++") != std::string::npos ||
         text.find("..") != std::string::npos;
}

// The texts of the members of a summary's group, each followed by a blank.
std::string MemberTexts(const GroupEntry& summary) {
  // The task field is compared along with the name, so an address group and a task group of the
  // same name stay apart. Members "a" and "b" give "a b ".
  std::string text;
  for (const GroupEntry* e : GROUP_List())
    if (e && !e->summary && e->task == summary.task && std::strcmp(e->name, summary.name) == 0)
      text += EntryText(*e, GroupTextMode::Symbolic) + ' ';
  return text;
}

}  // namespace

GroupListState& GROUP_ListState() { return State(); }

int GROUP_ListCmd(std::uintptr_t) {
  CBF_EndOfArgs();
  const int count = ListCount();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefWideAttributes, kLeftWidth, 2, kLeftWidth, 1, 0);
  if (!w) return 1;
  w->draw = &ListDraw;
  w->update = &ListUpdate;
  w->elementCommand = &ListEvent;
  w->statusPainter = &ListStatus;
  w->buttonTable = g_toolbar;
  w->localTables[0] = nullptr;
  w->localTables[1] = nullptr;
  w->icon = kGroupListKind;
  // The name column has no fixed-width bit, while the three flags and the colour do; -1 ends the
  // table. The sum is 33 + 4 * 7 = 61 cells.
  w->columns = {kNameWidth,          kFixedColumn | kFlagWidth, kFixedColumn | kFlagWidth,
                kFixedColumn | kFlagWidth, kFixedColumn | kFlagWidth, -1};
  w->contentWidth = kNameWidth + 4 * kFlagWidth;
  w->contentHeight = std::max(count, 1);
  w->requestedHeight = std::max(count, kMinLines);
  // Header writes through window calls that take no window argument, so the new window must be
  // current first.
  WIN_SetCurrent(w);
  Header(*w);
  WIN_Open();
  return 1;
}

// The action numbers are those of the rows in g_groupMenu, and the key and click events of the
// list use them too. Each toggle reads the entry's present value to choose between a command and
// its opposite.
int GROUP_ListMenuAction(int action) {
  GroupListState& s = State();
  GroupEntry* e = s.selected;
  if (!e) return 0;
  switch (action) {
    case 0:
      GROUP_OpenDialog(e, nullptr, nullptr, e->task != 0);
      return 1;
    // On a summary this names the whole group, on a member just its range or task; enabling and
    // disabling work the same way.
    case 1: return Run("GROUP.DELETE " + Target(*e));
    case 2: return Run((e->enabled ? "GROUP.DISABLE " : "GROUP.ENABLE ") + Target(*e));
    // Hiding and merging address the group by name, even when the selected line is a member.
    case 3: return Run((e->hidden ? "GROUP.SHOW " : "GROUP.HIDE ") + Quoted(*e));
    case 4: return Run((e->merged ? "GROUP.SEPARATE " : "GROUP.MERGE ") + Quoted(*e));
    default: return 0;
  }
}

void GROUP_OpenDialog(const GroupEntry* entry, const char* name, const char* text, bool isTask) {
  // The open dialog goes first: its elements point into the texts below.
  CloseDialog();
  // 1. Defaults.
  DialogState& d = g_dlg;
  d.colourList.clear();
  for (int i = 0; i < kGroupColours; ++i) {
    if (i) d.colourList += ',';
    d.colourList += kGroupColourNames[i];
  }
  d.name.clear();
  d.text.clear();
  d.enable = true;
  d.hide = false;
  d.merge = false;
  d.colour = 0;
  d.task = isTask;
  GroupListState& s = State();
  s.edited = nullptr;
  // 2. Change: the entry's values; a summary brings the texts of its members.
  if (entry) {
    // The pointer is kept for later removal only if it is found in the current list or is the
    // "other" entry; with any other pointer the dialog still shows the values, but has no entry to
    // remove.
    for (GroupEntry* e : GROUP_List())
      if (e == entry) s.edited = e;
    if (entry == &GROUP_Other()) s.edited = &GROUP_Other();
    d.enable = entry->enabled != 0;
    d.hide = entry->hidden != 0;
    d.merge = entry->merged != 0;
    d.colour = std::clamp<int>(entry->colour, 0, kGroupColours - 1);
    // The entry's own kind overrides the isTask argument, which decides for a new group.
    d.task = entry->task != 0;
    d.name = entry->name;
    // "other" has no ranges to edit, so its text stays empty; GROUP_DialogButton accepts that for
    // this name.
    if (std::strcmp(entry->name, "other") != 0)
      d.text = entry->summary ? MemberTexts(*entry) : EntryText(*entry, GroupTextMode::Symbolic);
  } else if (name && *name) {
    // 3. A new group with the name and text given.
    d.name = name;
    d.text = text ? text : "";
  }
  if (d.text.size() > kRangeTextMax) d.text.resize(kRangeTextMax);
  d.historyList = HistoryList();
  const std::string names = TASK_BuildNameList(kTaskNamesMax);
  d.taskList = names.empty() ? " " : " \x01" + names;
  // 4. The window.
  BuildElements();
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kGroupDialogId);
  if (!w) return;
  w->ownerTag = kGroupDialogId;
  w->icon = kGroupDialogKind;
  if (entry) w->title = "Change Group";
  w->geometry.elements = d.elements.data();
  // The mask is 1 | 4 = 5 for a task group and 1 | 2 = 3 for an address group.
  w->geometry.elementMask = kShowAlways | (d.task ? kShowTask : kShowAddress);
  w->requestedWidth = kDialogWidth;
  w->requestedHeight = kDialogHeight;
  WIN_Open();
}

int GROUP_DialogButton(GroupDialogButton button) {
  DialogState& d = g_dlg;
  const bool other = d.name == "other";
  // Delete is content with a name or a text. Ok and Set need both, except for "other", which is
  // complete without a text.
  const bool acts = button == GroupDialogButton::Delete ? !d.name.empty() || !d.text.empty()
                                                        : !d.name.empty() && (!d.text.empty() || other);
  // 1.
  if (!acts) {
    // Ok with nothing to create closes the dialog, unless a text was entered without a name: then
    // it stays open, so that the text is not lost. Set and Delete do nothing here.
    if (button == GroupDialogButton::Ok && !(d.name.empty() && !d.text.empty())) CloseDialog();
    return 0;
  }
  // 2.
  if (!d.task && !d.text.empty()) {
    if (HoldsRange(d.text))
      HIST_AddRangeText(d.text.c_str(), -1);
    else
      HIST_AddAddressText(d.text.c_str(), -1);
  }
  // 3. The edited entry goes (for a summary line its copy, so the members stay).
  GroupListState& s = State();
  // Set skips the removal and leaves the edited entry in the table, so it can be used repeatedly
  // to create further groups.
  if (s.edited && button != GroupDialogButton::Set) {
    s.edited->inUse = 0;
    GROUP_Rebuild(1);
    // The rebuild has made the old entry pointers invalid. This call notices the new rebuild count
    // and clears the selection as well; the command below is built from the dialog's own copies of
    // name and text.
    GroupListState& now = State();
    now.edited = nullptr;
    now.column = kColNone;
    // The entry is already gone, so no command is needed. GROUP.Delete by name is left for a
    // dialog that has no edited entry.
    if (button == GroupDialogButton::Delete) return 1;
  }
  // 4.
  std::string line;
  if (button == GroupDialogButton::Delete) {
    line = "GROUP.Delete \"" + d.name + "\" ";
  } else {
    // Only settings that differ from the defaults become options. Name "g", text "0x100--0x1FF"
    // and hide set give: GROUP.Create "g" 0x100--0x1FF /HIDE.
    line = (d.task ? "GROUP.CreateTask \"" : "GROUP.Create \"") + d.name + "\" ";
    if (!other) line += d.text;
    if (!d.enable) line += " /DISable";
    if (d.hide) line += " /HIDE";
    if (d.merge) line += " /MERGE";
    if (d.colour > 0 && d.colour < kGroupColours) line += std::string(" /") + kGroupColourNames[d.colour];
  }
  if (WindowRecord* w = DialogWindow()) WIN_SetCurrent(w);
  const int result = Run(line);
  // After a failed command the dialog stays open with its texts, so the input can be corrected and
  // Ok pressed again.
  if (!result) return 0;
  // 5.
  if (button == GroupDialogButton::Ok) CloseDialog();
  return result;
}
