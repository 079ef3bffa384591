// BookMark.List and the bookmark dialog.
//
// The list shows one line per bookmark in creation order: a marker cell
// (trace or address bookmark), the name, the address or trace position,
// the expression text or the time, the source file or the trace, and the
// source line.  Its toolbar, context menu, clicks, drops and drags act on
// the bookmarks only by running BookMark (and other) commands as commands
// of the window, so that every action is also a command a script can give.
// The dialog creates a bookmark from a name and an address text, or renames
// or deletes the bookmark it was opened for.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "symbols/emusym.h"
#include "symbols/symdisplay.h"
#include "tools/hist.h"
#include "trace/bookmark.h"
#include "trace/core/traceobj.h"
#include "trace/display/listwin.h"
#include "trace/methods/anasettings.h"
#include "views/varsel.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Window kinds (the icons the display shows) and the dialog's identifier.
constexpr int kListKind = 85;
constexpr int kDialogKind = 86;
constexpr std::uint32_t kDialogId = 0x424F4F4Du;  // "BOOM"

constexpr int kMinLines = 5;

// Event codes of the window system.
constexpr int kEvMenu = 1;
constexpr int kEvMenuUnfocused = 114;  // the context menu while the list has no input focus
constexpr int kEvPoint = 2;
constexpr int kEvOpen = 4;
constexpr int kEvDelete = 16;
constexpr int kEvPaste = 17;
constexpr int kEvDeleteKey = 18;
constexpr int kEvChange = 20;
constexpr int kEvAccepted = 100;
constexpr int kEvDrop = 106;
constexpr int kEvDragText = 107;

// The change bit of the bookmarks in the window system's change word.
constexpr std::uint32_t kBookmarksChanged = 0x8000;

// Cells of the list: the header attribute, the separators of the header
// and of the body, and the two marker cells.
constexpr std::uint32_t kAttrListHeader = 0xC800;
constexpr std::uint32_t kCellHeaderSeparator = 0xCC10;
constexpr std::uint32_t kCellBodySeparator = 0x7E10;
constexpr std::uint32_t kCellTraceMarker = 0xC610;
constexpr std::uint32_t kCellAddressMarker = 0xC710;

// The column table: widths with their separator cell; the marker column and
// the address column keep their width, the others can be dragged.
constexpr std::int32_t kFixed = static_cast<std::int32_t>(0x80000000u);
enum Column : int { kColMarker, kColName, kColPlace, kColText, kColSource, kColLine, kColumns };
constexpr std::array<std::int32_t, kColumns> kInitialColumns = {
    (2 + 1) | kFixed, 11 + 1, (13 + 1) | kFixed, 33 + 1, 33 + 1, 8 + 1,
};
constexpr std::array<const char*, kColumns> kTitles = {"", "bookmark", "addr/record", "symbol/time", "source",
                                                       "line"};
// Up to this width the time column shows the short unit form.
constexpr int kShortTimeWidth = 20;

// The selected line of the list; valid while the table has not been
// rebuilt since it was selected.
struct ListState {
  int selected = -1;
  std::uint64_t rebuild = 0;
  std::int64_t zeroDrawn = 0;  // the zero point the list was last drawn with
};
ListState g_list;

// The dialog's fields and the bookmark it edits (an index into the table,
// valid while the table has not been rebuilt since the dialog opened).
struct DialogState {
  std::string name;
  std::string address;
  std::string history;  // the address history, entries separated by 0x01
  bool editing = false;
  int index = -1;
  std::uint64_t rebuild = 0;
  std::vector<ElementEntry> elements;
};
DialogState g_dialog;

void ResetState() {
  g_list = ListState{};
  g_dialog = DialogState{};
}
KvnResetRegistration g_reset(&ResetState);

// ---- Helpers ------------------------------------------------------------------------------------

// A name as a string argument: in double quotes, inner quotes doubled.
std::string Quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

bool IsTraceBookmark(const BookmarkEntry& b) { return b.hasRecord || b.hasTime; }
bool IsAddressBookmark(const BookmarkEntry& b) { return b.hasAddress || b.hasText || b.hasSource; }

const BookmarkEntry* Selected() {
  if (g_list.selected < 0 || g_list.rebuild != BOOKMARK_RebuildCount()) return nullptr;
  return BOOKMARK_At(g_list.selected);
}

std::string AddressText(const AddressValue& address) {
  std::array<char, 96> text{};
  const int n = EMU_FormatAddress(text.data(), &address);
  return std::string(text.data(), static_cast<std::size_t>(std::max(n, 0)));
}

// The list window: the one whose draw handler is the list's.
int ListDraw(WindowRecord& window);
WindowRecord* ListWindow() {
  WindowRecord* w = WIN_LastEventWindow();
  if (w && w->draw == &ListDraw) return w;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* v = WIN_At(i); v && v->draw == &ListDraw) return v;
  return nullptr;
}

// Runs a command line as a command of the list window.
int RunCommand(const std::string& line) {
  if (WindowRecord* w = ListWindow()) WIN_SetCurrent(w);
  return WIN_ExecWindowCommand(line.c_str());
}

// ---- Menu actions -------------------------------------------------------------------------------

std::string ShowCommand(const BookmarkEntry& b) {
  if (b.hasAddress) return "Data.List " + Quoted(b.name);
  if (b.hasRecord) return TRACE_GetObjectName(b.trace) + ".List " + Quoted(b.name);
  if (b.hasTime) return "Trace.List " + Quoted(b.name);
  return {};
}

int MenuChange(std::uintptr_t) {
  if (const BookmarkEntry* b = Selected()) BOOKMARK_OpenDialog(b, nullptr);
  return 1;
}

int MenuDelete(std::uintptr_t) {
  if (const BookmarkEntry* b = Selected()) RunCommand("BOOKMARK.DELETE " + Quoted(b->name));
  return 1;
}

int MenuShow(std::uintptr_t) {
  if (const BookmarkEntry* b = Selected()) {
    const std::string line = ShowCommand(*b);
    if (!line.empty()) RunCommand(line);
  }
  return 1;
}

int MenuListAddress(std::uintptr_t) {
  if (const BookmarkEntry* b = Selected(); b && IsAddressBookmark(*b)) RunCommand("Data.List " + Quoted(b->name));
  return 1;
}

int MenuListRecord(std::uintptr_t) {
  if (const BookmarkEntry* b = Selected(); b && b->hasRecord)
    RunCommand(TRACE_GetObjectName(b->trace) + ".List " + Quoted(b->name));
  return 1;
}

int MenuListTime(std::uintptr_t) {
  if (const BookmarkEntry* b = Selected(); b && b->hasTime) RunCommand("Trace.List " + Quoted(b->name));
  return 1;
}

int MenuEdit(std::uintptr_t) {
  const BookmarkEntry* b = Selected();
  if (!b || !b->hasSource) return 1;
  // The file in double quotes when it holds blanks; the line with its point.
  std::vector<char> file(2 * sizeof b->file + 3, 0);
  const int n = STR_QuoteIfBlank(file.data(), b->file);
  char line[16];
  const int m = FMT_Dec(line, static_cast<std::uint32_t>(b->line));
  RunCommand("EDIT " + std::string(file.data(), static_cast<std::size_t>(std::max(n, 0))) + " " +
             std::string(line, static_cast<std::size_t>(std::max(m, 0))) + ".");
  return 1;
}

constexpr CommandEntry Entry(const char* label, CommandHandler handler) {
  return CommandEntry{kPopupItem, nullptr, nullptr, label, 0, handler, nullptr};
}
constexpr CommandEntry kMenuSeparator{kPopupSeparator, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

enum MenuRow : int {
  kRowTitle, kRowChange, kRowDelete, kRowSep1, kRowShow, kRowList, kRowListRecord, kRowListTime, kRowEdit,
  kRowSep2, kRowHere, kRowEnd, kMenuRows
};
CommandEntry g_menu[kMenuRows] = {
    {kPopupTitle, nullptr, nullptr, "Bookmark", 0, nullptr, nullptr},
    Entry("[:newbookmark]Change...", &MenuChange),
    Entry("[:remove]Delete", &MenuDelete),
    kMenuSeparator,
    Entry("[:view]Show", &MenuShow),
    Entry("[:list]List", &MenuListAddress),
    Entry("[:alist]List", &MenuListRecord),
    Entry("[:alist]Trace List", &MenuListTime),
    Entry("[:edit]Edit", &MenuEdit),
    kMenuSeparator,
    {kPopupSub, nullptr, nullptr, "here", CBF_TableValue(EMU_AddressPopupMenu), nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void Enable(MenuRow row, bool on) {
  if (on)
    g_menu[row].flags &= ~kPopupDisabled;
  else
    g_menu[row].flags |= kPopupDisabled;
}

// Enables the entries for the selected bookmark and prepares the address
// menu "here" for its address.
void PrepareMenu() {
  const BookmarkEntry* b = Selected();
  Enable(kRowList, b && IsAddressBookmark(*b));
  Enable(kRowListRecord, b && b->hasRecord);
  Enable(kRowListTime, b && b->hasTime);
  Enable(kRowEdit, b && b->hasSource);
  Enable(kRowHere, b && b->hasAddress);
  if (b && b->hasAddress) {
    if (WindowRecord* w = ListWindow()) EMU_SelectAddress(b->address, w->number);
    EMU_BuildAddressPopupMenu();
  }
}

// ---- Toolbar ------------------------------------------------------------------------------------

// A button without a handler runs its short name as a command of the window.
CommandEntry g_toolbar[] = {
    {kCmdCommand, "BookMark.RESet", nullptr, "[:removeall]Delete All", 0, nullptr, nullptr},
    {kCmdCommand, "STOre * BookMark", nullptr, "[:save]Store...", 0, nullptr, nullptr},
    {kCmdCommand, "DO *", nullptr, "[:load]Load...", 0, nullptr, nullptr},
    {kCmdCommand, "BookMark.Create", nullptr, "[:newbookmark]Create...", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- Drawing ------------------------------------------------------------------------------------

int ColumnWidth(const WindowRecord& w, int column) {
  const std::size_t i = static_cast<std::size_t>(column);
  const std::int32_t entry = i < w.columns.size() && w.columns[i] != -1 ? w.columns[i] : kInitialColumns[i];
  return std::max((entry & 0x7FFFFFFF) - 1, 0);
}

// Writes text in a field of width columns (cut or padded) and its separator.
void PutField(std::string_view text, int width, std::uint32_t separator) {
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(width));
  WIN_PutTextView(text.substr(0, n));
  WIN_PrintRepeated(' ', width - static_cast<int>(n));
  WIN_PutCell(separator);
}

std::string TimeText(std::int64_t time, int width) {
  std::array<char, 64> text{};
  const std::int64_t shown = time - TRACE_ZeroTime;
  const int n = width <= kShortTimeWidth ? FMT_Time(text.data(), shown) : FMT_TimeFull(text.data(), shown);
  return std::string(text.data(), static_cast<std::size_t>(std::max(n, 0)));
}

void DrawHeader(const WindowRecord& w) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_SetAttribute(kAttrListHeader);
  WIN_GoTo(0, 0);
  for (int c = 0; c < kColumns; ++c) PutField(kTitles[static_cast<std::size_t>(c)], ColumnWidth(w, c), kCellHeaderSeparator);
  WIN_ClearToEol(WIN_Cell(' ', kAttrListHeader));
}

void DrawLine(const WindowRecord& w, const BookmarkEntry& b) {
  WIN_SetAttribute(kAttrPlain);
  // The marker column: a blank and the marker cell.
  WIN_PutChar(' ');
  WIN_PutCell(IsTraceBookmark(b) ? kCellTraceMarker : kCellAddressMarker);
  WIN_PrintRepeated(' ', ColumnWidth(w, kColMarker) - 2);
  WIN_PutCell(kCellBodySeparator);
  PutField(Quoted(b.name), ColumnWidth(w, kColName), kCellBodySeparator);

  std::string place;
  if (b.hasAddress) {
    std::array<char, 64> field{};
    const int n = EMU_FormatAddressField(field.data(), b.address);
    place.assign(field.data(), static_cast<std::size_t>(std::max(n, 0)));
  } else if (b.hasRecord) {
    place = TRACE_FormatPositionShort(b.position);
  }
  PutField(place, ColumnWidth(w, kColPlace), kCellBodySeparator);

  const int textWidth = ColumnWidth(w, kColText);
  std::string text;
  if (b.hasText)
    text = b.text;
  else if (b.hasTime)
    text = TimeText(b.time, textWidth);
  PutField(text, textWidth, kCellBodySeparator);

  std::string source;
  if (b.hasSource)
    source = b.file;
  else if (b.hasRecord && b.trace)
    source = TRACE_GetObjectName(b.trace);
  PutField(source, ColumnWidth(w, kColSource), kCellBodySeparator);

  std::string line;
  if (b.hasSource) {
    char number[16];
    const int n = FMT_Dec(number, static_cast<std::uint32_t>(b.line));
    line.assign(number, static_cast<std::size_t>(std::max(n, 0)));
  }
  PutField(line, ColumnWidth(w, kColLine), kCellBodySeparator);
  WIN_ClearToEol(' ');
}

int ListDraw(WindowRecord& w) {
  BOOKMARK_RefreshTraces();
  const int count = BOOKMARK_Count();
  w.contentHeight = count;
  int width = 0;
  for (int c = 0; c < kColumns; ++c) width += ColumnWidth(w, c) + 1;
  w.contentWidth = width;
  g_list.zeroDrawn = TRACE_ZeroTime;
  DrawHeader(w);
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  const int first = std::max(c.firstLine, 0);
  const int last = c.lastLine;
  for (int line = first; line <= last; ++line) {
    WIN_GoTo(0, line);
    if (const BookmarkEntry* b = line < count ? BOOKMARK_At(line) : nullptr)
      DrawLine(w, *b);
    else
      WIN_ClearToEol(' ');
  }
  if (!Selected())
    WIN_EndSelection(w);  // a selection the table forgot shows no longer
  else if (g_list.selected >= first && g_list.selected <= last)
    WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), g_list.selected);
  return last + 1 < count ? 2 : 1;
}

void ListUpdate(WindowRecord& w) {
  if ((EMU_UpdateFlags() & kBookmarksChanged) || g_list.zeroDrawn != TRACE_ZeroTime) w.redraw |= kRedrawFull;
}

void ListStatus() {
  const BookmarkEntry* b = Selected();
  if (!b || !b->hasAddress) return;
  std::array<char, 512> symbol{};
  const int n = SYM_FormatNearestSymbol(symbol.data(), symbol.size(), b->address);
  WIN_PutTextView(AddressText(b->address) + "  " +
                  std::string(symbol.data(), static_cast<std::size_t>(std::max(n, 0))));
}

void ListClosed(WindowRecord&) { g_list.selected = -1; }

// ---- Events -------------------------------------------------------------------------------------

int Point(WindowRecord& w) {
  const WinPointer& p = WIN_Pointer();
  w.redraw |= kRedrawFull;
  if (p.outside || p.contentLine < 0 || p.contentLine >= BOOKMARK_Count()) {
    g_list.selected = -1;
    return 0;
  }
  g_list.selected = p.contentLine;
  g_list.rebuild = BOOKMARK_RebuildCount();
  if (const BookmarkEntry* b = Selected(); b && b->hasAddress) EMU_SelectAddress(b->address, w.number);
  WIN_SetInputFocus(w);
  return 1;
}

int Accepted() {
  const BookmarkEntry* b = Selected();
  if (!b) return 0;
  if (b->hasAddress) EMU_SetTrackProgramAddress(&b->address);
  if (b->hasRecord && b->trace) {
    TraceObject* object = b->trace;
    if (object->wantedCell) *object->wantedCell = static_cast<std::int32_t>(b->position >> 16);
    if (object->seekCell) *object->seekCell = 1;
  }
  if (b->hasTime) ANA_SetTrackingTime(b->time);
  return 1;
}

// A text that is not one of the ":" forms: an unnamed bookmark at what it
// names, the text itself when it is an expression or symbol, else the
// address of the text.
void CreateFromText(const std::string& text) {
  const std::string kept = VAR_SelectionExpression();
  VAR_SetSelectionText(text);
  const bool parses = VAR_ParseSelection() != kSelNothing;
  VAR_SetSelectionText(kept);
  RunCommand(parses ? "bm.c , " + text : "bm.c , v.address(" + Quoted(text) + ")");
}

void Dropped(const std::string& text) {
  if (text.starts_with(":T")) {
    const std::int64_t tracked = ANA_Settings().trackTime;
    if (TRACE_TimeIsUnset(tracked)) return;
    std::array<char, 64> buffer{};
    const int n = FMT_TimeFullPlain(buffer.data(), tracked - TRACE_ZeroTime);
    std::string time(buffer.data(), static_cast<std::size_t>(std::max(n, 0)));
    time.erase(0, time.find_first_not_of(' '));
    RunCommand("bm.c , " + time);
    return;
  }
  if (!text.empty() && text[0] == ':') {
    const bool address = text.size() > 1 && (text[1] == 'A' || (text.size() > 2 && text[2] == 'A'));
    const SelectedAddress& s = EMU_Selection();
    if (address && s.state != kSelNone) RunCommand("bm.c , " + AddressText(s.address));
    return;
  }
  if (!text.empty()) CreateFromText(text);
}

std::string PickedText() {
  std::vector<char> text(4200, 0);
  const std::size_t n = WIN_GetLastPickedText(text.data(), text.size());
  return std::string(text.data(), std::min(n, text.size()));
}

int DragStarts() {
  const BookmarkEntry* b = Selected();
  if (!b) return 0;
  if (b->hasAddress)
    SCR_StartDrag(0, ":A:");
  else if (b->hasTime)
    SCR_StartDrag(0, ":T:");
  // The drag (if any) is started here, not from the window's text.
  return 0;
}

int ListEvent(WindowRecord& w, int code) {
  WIN_SetLastEventWindow(&w);
  switch (code) {
    case kEvMenu:
    case kEvMenuUnfocused:
      PrepareMenu();
      return 1;
    case kEvPoint: return Point(w);
    case kEvAccepted: return Accepted();
    case kEvOpen: return MenuShow(0);
    case kEvDelete:
    case kEvDeleteKey: return MenuDelete(0);
    case kEvChange: return MenuChange(0);
    case kEvPaste: {
      SCR_PasteClipboard();
      const std::string text = PickedText();
      if (!text.empty()) CreateFromText(text);
      return 1;
    }
    case kEvDrop:
      Dropped(PickedText());
      return 1;
    case kEvDragText: return DragStarts();
    default: return 0;
  }
}

// ---- Dialog -------------------------------------------------------------------------------------

enum DialogElement : int { kElName = 1, kElAddress, kElSymbols, kElOk, kElSet, kElDelete, kElCancel };

const CommandEntry kLabelSymbols{kCmdCommand, nullptr, nullptr, "[:symbols]", 0, nullptr, nullptr};
const CommandEntry kLabelOk{kCmdCommand, nullptr, nullptr, "Ok", 0, nullptr, nullptr};
const CommandEntry kLabelSet{kCmdCommand, nullptr, nullptr, "Set", 0, nullptr, nullptr};
const CommandEntry kLabelDelete{kCmdCommand, nullptr, nullptr, "Delete", 0, nullptr, nullptr};
const CommandEntry kLabelCancel{kCmdCommand, nullptr, nullptr, "Cancel", 0, nullptr, nullptr};

// Element kinds: a frame with a title, an edit field, an edit field with a
// list (the address history), a button and the default button.
constexpr int kKindFrame = 4;
constexpr int kKindField = 5;
constexpr int kKindHistoryField = 42;
constexpr int kKindButton = 14;
constexpr int kKindDefaultButton = 27;

constexpr std::size_t kNameField = 40;
constexpr std::size_t kAddressField = 4096;
constexpr int kDialogWidth = 48;

void CloseDialog() {
  while (WindowRecord* w = WIN_FindByOwner(kDialogId)) WIN_Close(*w);
}

// The edited bookmark while the table has not been rebuilt since the
// dialog opened (else null).
const BookmarkEntry* Edited() {
  if (!g_dialog.editing || g_dialog.rebuild != BOOKMARK_RebuildCount()) return nullptr;
  return BOOKMARK_At(g_dialog.index);
}

void PickSymbol(const char* path) {
  if (path && !g_dialog.editing) g_dialog.address = path;
}

// Ok, Set and Delete.  False when the dialog stays open.
bool Press(int element) {
  if (!g_dialog.address.empty())
    HIST_Add(kHistListAddress, g_dialog.address.c_str(), static_cast<int>(g_dialog.address.size()));
  bool keepOpen = false;
  if (g_dialog.editing) {
    if (const BookmarkEntry* b = Edited()) {
      if (g_dialog.name != b->name) {
        const int count = BOOKMARK_Count();
        BOOKMARK_Rename(g_dialog.index, g_dialog.name.c_str());
        // A rename drops no bookmark: the entry keeps its place.
        if (BOOKMARK_Count() == count) {
          g_dialog.rebuild = BOOKMARK_RebuildCount();
          // An empty name became a number name: the dialog names the entry by it.
          if (const BookmarkEntry* renamed = BOOKMARK_At(g_dialog.index)) g_dialog.name = renamed->name;
        }
      }
    } else {
      keepOpen = true;
    }
  }
  std::string line;
  if (element == kElDelete)
    line = "BookMark.Delete " + Quoted(g_dialog.name) + " " + g_dialog.address;
  else if (!g_dialog.editing && !g_dialog.address.empty())
    line = "BookMark.Create " + Quoted(g_dialog.name) + " " + g_dialog.address;
  if (!line.empty()) {
    if (WindowRecord* w = WIN_FindByOwner(kDialogId)) WIN_SetCurrent(w);
    if (!WIN_ExecWindowCommand(line.c_str())) keepOpen = true;
  }
  return !keepOpen;
}


bool Greyed(int number) { return g_dialog.editing && (number == kElAddress || number == kElSymbols); }

int DialogValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State: return Greyed(e.number) ? 2 : 0;
    case ElementCall::Text:
      if (Greyed(e.number)) args.state |= 2;
      if (e.number == kElName) return WIN_PutElementText(args, g_dialog.name);
      if (e.number == kElAddress) return WIN_PutElementText(args, g_dialog.address);
      return WIN_PutElementText(args, WIN_ElementLabel(e));
    case ElementCall::Command: {
      const std::string text = args.text ? args.text : "";
      switch (e.number) {
        case kElName: g_dialog.name = text.substr(0, kNameField); break;
        case kElAddress:
          if (!g_dialog.editing) g_dialog.address = text.substr(0, kAddressField - 1);
          break;
        case kElSymbols: {
          if (g_dialog.editing) break;
          const bool pattern = g_dialog.address.find_first_of("*?") != std::string::npos;
          // A button press runs no command: the browser is named here, so
          // that it is not taken for the window of the last command (the
          // list, whose window would be raised instead).
          WIN_SetDefiningCommand(pattern ? "sYmbol.Browse " + g_dialog.address : "sYmbol.Browse", "");
          SYM_OpenBrowse(2, pattern ? g_dialog.address.c_str() : "", nullptr, &PickSymbol);
          break;
        }
        case kElOk:
          if (Press(kElOk)) CloseDialog();
          break;
        case kElSet:
        case kElDelete: Press(e.number); break;
        case kElCancel: CloseDialog(); break;
        default: break;
      }
      // Every command has run already.
      return 0;
    }
    default: return 0;
  }
}

ElementEntry Placed(int kind, int number, const char* text, int row, int column, int width,
                    const CommandEntry* label, std::uint32_t word = 0) {
  return WIN_PlacedElement(kind, number, text, row, column, width, label, number ? &DialogValue : nullptr, word);
}

void BuildElements() {
  std::vector<ElementEntry>& l = g_dialog.elements;
  l.clear();
  l.push_back(Placed(kKindFrame, 0, "name", 0, 0, kDialogWidth, nullptr));
  l.back().endRow = 2;
  l.push_back(Placed(kKindField, kElName, nullptr, 1, 1, kDialogWidth - 2, nullptr, kNameField));
  l.push_back(Placed(kKindFrame, 0, "address / symbol", 3, 0, kDialogWidth, nullptr));
  l.back().endRow = 5;
  l.push_back(Placed(kKindHistoryField, kElAddress, g_dialog.history.c_str(), 4, 1, kDialogWidth - 14, nullptr,
                     kAddressField));
  l.push_back(Placed(kKindButton, kElSymbols, nullptr, 4, kDialogWidth - 12, 11, &kLabelSymbols));
  l.push_back(Placed(kKindDefaultButton, kElOk, nullptr, 7, 0, 10, &kLabelOk));
  l.push_back(Placed(kKindButton, kElSet, nullptr, 7, 12, 10, &kLabelSet));
  l.push_back(Placed(kKindButton, kElDelete, nullptr, 7, 24, 10, &kLabelDelete));
  l.push_back(Placed(kKindButton, kElCancel, nullptr, 7, 36, 10, &kLabelCancel));
  l.push_back(ElementEntry{});
}

}  // namespace

int BOOKMARK_ListCmd(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefTextPane | kDefReusable, 0, 2, 0, 1, 0);
  if (!w) return 1;
  w->icon = kListKind;
  w->draw = &ListDraw;
  w->elementCommand = &ListEvent;
  w->update = &ListUpdate;
  w->close = &ListClosed;
  w->statusPainter = &ListStatus;
  w->localTables[0] = g_menu;
  w->buttonTable = g_toolbar;
  w->columns.assign(kInitialColumns.begin(), kInitialColumns.end());
  w->columns.push_back(-1);
  w->requestedHeight = std::max(kMinLines, BOOKMARK_Count());
  g_list.selected = -1;
  int width = 0;
  for (std::int32_t c : kInitialColumns) width += c & 0x7FFFFFFF;
  w->contentWidth = width;
  w->contentHeight = BOOKMARK_Count();
  WIN_Open();
  return 1;
}

void BOOKMARK_OpenDialog(const BookmarkEntry* bookmark, const char* name) {
  CloseDialog();
  DialogState& d = g_dialog;
  d.editing = false;
  d.index = -1;
  d.name.clear();
  d.address.clear();
  for (int i = 0; bookmark && i < BOOKMARK_Count(); ++i)
    if (BOOKMARK_At(i) == bookmark) d.index = i;
  if (d.index >= 0) {
    d.editing = true;
    d.name = bookmark->name;
    if (bookmark->hasText) d.address = bookmark->text;
  } else if (name) {
    d.name = std::string(name).substr(0, kNameField);
  }
  d.rebuild = BOOKMARK_RebuildCount();
  HIST_GetListText(kHistListAddress, d.history);
  BuildElements();
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kDialogId);
  if (!w) return;
  w->ownerTag = kDialogId;
  w->icon = kDialogKind;
  if (d.editing) w->title = "Change Bookmark";
  w->update = &WIN_KeepUpdating;
  w->geometry.elements = d.elements.data();
  w->geometry.elementMask = 0xFFFFFFFFu;
  WIN_LayoutHeight(*w);
  w->requestedWidth = std::max(w->contentWidth, kDialogWidth);
  w->requestedHeight = std::max(w->contentHeight, 8);
  WIN_Open();
}
